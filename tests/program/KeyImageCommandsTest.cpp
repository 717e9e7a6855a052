// The update rules of the key-image menus' commands: what the active panel
// shows, its tiles and the user's rights decide which of 33115-33118 a menu
// offers, and 33131 follows the key image under the menu.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "app/program/KeyImageCommands.h"

namespace {

const int kCommands[] = {33115, 33116, 33117, 33118, 33131};

std::set<int> Enabled(const SMadeImageFacts& facts) {
    std::set<int> out;
    for (const int command : kCommands)
        if (IsKeyImageCommandEnabled(command, facts)) out.insert(command);
    return out;
}

}  // namespace

TEST(KeyImageCommands, TheUpdateRulesFollowTheActivePanelItsTilesAndTheRights) {
    struct SCase {
        const char* what;
        SMadeImageFacts facts;
        std::set<int> enabled;
    };
    SMadeImageFacts none;
    SMadeImageFacts menuOnly;
    menuOnly.keyImageUnderMenu = true;
    // An active panel with its window, two tiles of images made here, the right to send.
    SMadeImageFacts all;
    all.panel = all.window = all.currentMadeHere = all.currentSendable = all.mayUpload = true;
    all.tiles = all.tilesMadeHere = all.tilesSendable = 2;
    SMadeImageFacts noRights = all;
    noRights.mayUpload = false;
    // One tile of an image made here, one of an archive image.
    SMadeImageFacts mixed = all;
    mixed.tilesMadeHere = mixed.tilesSendable = 1;
    // A panel without window or tiles.
    SMadeImageFacts bare;
    bare.panel = bare.mayUpload = true;
    // The current image made here is on its way already.
    SMadeImageFacts queued = all;
    queued.currentSendable = false;
    queued.tilesSendable = 1;
    // The current image came from the archive.
    SMadeImageFacts archive = all;
    archive.currentMadeHere = archive.currentSendable = false;
    archive.tilesMadeHere = archive.tilesSendable = 1;
    const SCase cases[] = {
        {"nothing active", none, {}},
        {"only the key image under the menu", menuOnly, {33131}},
        {"all made here, may send", all, {33115, 33116, 33117, 33118}},
        {"without the right to send", noRights, {33117, 33118}},
        {"one tile of an archive image", mixed, {33115, 33117}},
        {"no window, no tiles", bare, {33116, 33118}},
        {"current image queued", queued, {33117, 33118}},
        {"current image from the archive", archive, {}},
    };
    for (const SCase& c : cases) EXPECT_EQ(Enabled(c.facts), c.enabled) << c.what;
    EXPECT_FALSE(IsKeyImageCommandEnabled(33114, all)) << "an id of no rule here";
    EXPECT_FALSE(IsKeyImageCommandEnabled(0, all));
}
