// The selected-image localizer switches of the running viewer: "Show on
// selected image" and its hash-mark twin set their flag on every image the
// active panel shows, and on no other; run again with "toggle" they clear it.

#include "commands/CommandData.h"
#include "commands/CommandsContainer.h"
#include "dicom/DcvImage.h"
#include "layout/GridCell.h"
#include "tests/program/HungPanels.h"
#include "tests/program/ProgramTestSupport.h"
#include "viewport/ImagePanel.h"
#include "viewport/TileImg.h"

namespace {

using namespace program_test;

class SelectedImageFlagsProgramTest : public ArchiveProgramTest {};

}  // namespace

TEST_F(SelectedImageFlagsProgramTest, TheSwitchesMarkEveryImageOfTheActivePanelAndNoOther) {
    // Tallies for one switch, filled by two counts: panelOn after switching on, panelOff after
    // toggling. With four tiles a pass ends at 4, 4, 0, 4.
    struct SSeen {
        int panelOn = 0, panelOff = 0, othersOn = 0, tiles = 0;
    };
    SSeen localizer, hash;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        CImagePanel* panel = ActivateHungCtPanel(program);
        // Leaves the tallies at zero, so the check on the tile count after the run fails instead
        // of passing on 0 == 0.
        if (panel == nullptr) return true;
        auto run = [&](const char* name, int32_t argument) {
            EXPECT_EQ(program.App().Commands()->FindByName(name)->Run(new Corvane::CCD_Data<int32_t>(argument)), 0);
            DrainQueue();
        };
        // `on` is the state expected now, and picks which panel tally grows.
        auto count = [&](bool hashMarks, SSeen& seen, bool on) {
            // Restarted because both counts share one tally; a running sum would be twice what
            // panelOn and panelOff can reach.
            seen.tiles = 0;
            for (CTileImg* tile : panel->GetTiles()) {
                // Adds 1 only on an exact match: a flag of 2 would count neither as on nor as off.
                const int flag = hashMarks ? tile->GetImage()->GetHashMarkFlag() : tile->GetImage()->GetReferenceLineFlag();
                (on ? seen.panelOn : seen.panelOff) += flag == (on ? 1 : 0);
                ++seen.tiles;
            }
            program.Documents().Manager().ForEachDocumentImage([&](CDcvImage* image) {
                // An image belongs to the panel when one of its tiles points to that same object.
                bool mine = false;
                for (CTileImg* tile : panel->GetTiles()) mine = mine || tile->GetImage() == image;
                const int flag = hashMarks ? image->GetHashMarkFlag() : image->GetReferenceLineFlag();
                // Not reset between the counts, so a stray mark seen after either run still fails
                // the test.
                if (!mine && flag != 0) ++seen.othersOn;
            });
        };
        for (const bool hashMarks : {false, true}) {
            const char* name = hashMarks ? "LocalizersShowHashOnSelImage" : "LocalizersShowOnSelImage";
            SSeen& seen = hashMarks ? hash : localizer;
            run(name, 1);
            count(hashMarks, seen, true);
            // -1 toggles, which clears here only because the run before it set the flag.
            run(name, -1);
            count(hashMarks, seen, false);
        }
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("shown.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    for (const SSeen* seen : {&localizer, &hash}) {
        // At least three tiles are needed, so that "every image" means more than the one in front.
        ASSERT_GT(seen->tiles, 2);
        EXPECT_EQ(seen->panelOn, seen->tiles) << "every image of the panel marked";
        EXPECT_EQ(seen->panelOff, seen->tiles) << "and cleared again";
        EXPECT_EQ(seen->othersOn, 0) << "no other image";
    }
}
