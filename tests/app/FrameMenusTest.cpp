// The card frames' menus as data: the copy keeps positions, separators and
// submenus to any depth; the right click's pop-up puts the frame's own items
// before "Cancel"; the choice menu gets the items with their lines.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/frames/CardFrame.h"
#include "app/frames/FrameFactory.h"
#include "app/frames/FrameMenus.h"

namespace {

// "id:text" per item, "-" a separator, "text[...]" a submenu.
std::string Describe(const SMenu& menu) {
    std::string out;
    for (const SMenuItem& item : menu) {
        if (!out.empty()) out += ' ';
        if (!item.submenu.empty())
            out += item.text + "[" + Describe(item.submenu) + "]";
        else if (item.text.empty())
            out += "-";
        else
            out += std::to_string(item.id) + ":" + item.text;
    }
    return out;
}

std::string Describe(const std::vector<CTQChoiceMenu::SEntry>& entries) {
    std::string out;
    for (const auto& e : entries) out += std::string(out.empty() ? "" : " ") + (e.separatorBefore ? "|" : "") + e.text;
    return out;
}

}  // namespace

TEST(FrameMenus, ACopyKeepsPositionsSeparatorsAndSubmenusToAnyDepth) {
    const SMenu deep{{0, "Outer", {{1, "One", {}}, {0, "Inner", {{2, "Two", {}}, {}, {3, "Three", {}}}}}}};
    struct SCase {
        const char* name;
        SMenu source, target;
        std::string expected;
    };
    const SCase cases[] = {
        {"into an empty menu", {{5, "A", {}}, {}, {6, "B", {}}}, {}, "5:A - 6:B"},
        {"in front of what the target holds", {{5, "A", {}}, {6, "B", {}}}, {{9, "Z", {}}}, "5:A 6:B 9:Z"},
        {"an empty source changes nothing", {}, {{9, "Z", {}}}, "9:Z"},
        {"submenus to any depth", deep, {{9, "Z", {}}}, "Outer[1:One Inner[2:Two - 3:Three]] 9:Z"},
        // A separator's id is not copied.
        {"a separator keeps no id", {{77, "", {}}}, {}, "-"},
    };
    for (const SCase& c : cases) {
        SMenu target = c.target;
        CopyMenu(c.source, target);
        EXPECT_EQ(Describe(target), c.expected) << c.name;
        if (!target.empty() && target.front().text.empty()) {
            EXPECT_EQ(target.front().id, 0u) << c.name;
        }
    }
    // The copy owns its items: changing the source afterwards leaves it.
    SMenu source = deep, target;
    CopyMenu(source, target);
    source[0].submenu[1].submenu[0].text = "changed";
    EXPECT_EQ(Describe(target), "Outer[1:One Inner[2:Two - 3:Three]]");
}

TEST(FrameMenus, TheRightClicksPopupPutsTheFramesOwnItemsBeforeCancel) {
    struct SCase {
        int menuId;
        std::string popup, entries;
    };
    const SCase cases[] = {
        {kInfoFrameMenu, "33000:Keep on top 33010:Close - 32990:Cancel", "Keep on top Close |Cancel"},
        {kGenericFrameMenu, "33000:Keep on top 33010:Close - 32990:Cancel", "Keep on top Close |Cancel"},
        {kTranscribeFrameMenu, "33000:Keep on top 33010:Close - 32990:Cancel", "Keep on top Close |Cancel"},
        // A resource the frames lack: only "Cancel", no line.
        {kPatientFolderMenu, "32990:Cancel", "Cancel"},
        {12345, "32990:Cancel", "Cancel"},
    };
    for (const SCase& c : cases) {
        const SMenu popup = CardFramePopup(CardFrameMenu(c.menuId));
        EXPECT_EQ(Describe(popup), c.popup) << c.menuId;
        EXPECT_EQ(Describe(ChoiceEntriesOf(popup)), c.entries) << c.menuId;
    }
    EXPECT_EQ(CardFramePopup(CardFrameMenu(kInfoFrameMenu)).back().id, kCmdCancelMenu);
    // A submenu shows its items in its place, between lines.
    const SMenu nested{{1, "A", {}}, {0, "Sub", {{2, "B", {}}, {3, "C", {}}}}, {4, "D", {}}};
    EXPECT_EQ(Describe(ChoiceEntriesOf(CardFramePopup(nested))), "A |B C |D |Cancel");
}
