// The main menu of the default profile as the reader finds it on the running
// viewer, against the fixture archive's sample study, with injected clicks:
// the Session menu carries the report commands and "Sign Off", the Help menu
// the uploads of the error reports and the session logs, the View menu
// "Actual size", the Layout menu "Reset HP rules". Session > "Sign Off" asks
// first: "No" keeps the session, "Yes" closes the study, ends the session on
// the archive and says good-bye. Escape closes an open sub-menu, then its
// menu.

#include <algorithm>
#include <string>
#include <vector>

#include "app/program/AppDocuments.h"
#include "app/program/Program.h"
#include "documents/MultiDicomDocManager.h"
#include "server/ServerConnection.h"
#include "tests/program/ActivePanelSupport.h"
#include "tests/program/ProgramTestSupport.h"
#include "tests/program/ToolbarsWalk.h"
#include "widgets/Button.h"
#include "widgets/Menu.h"
#include "widgets/MessageBox.h"

namespace menu_entries_program {

using namespace program_test;

class MenuEntriesProgramTest : public ArchiveProgramTest {};

constexpr int32_t kSessionMenu = 11001, kViewMenu = 11002, kLayoutMenu = 11011, kHelpMenu = 11007;

TEST_F(MenuEntriesProgramTest, TheDefaultProfilesMenusCarryTheirEntries) {
    struct Case {
        int32_t menu;
        int32_t item;
        const char* text;
    };
    const Case cases[] = {
        {kSessionMenu, 1648, "Upload report"},   {kSessionMenu, 1649, "Download report"},
        {kSessionMenu, 1650, "Save report locally"},     {kSessionMenu, 1651, "Restore report"},
        {kSessionMenu, 40005, "Sign Off"},       {kHelpMenu, 33113, "Send error reports"},
        {kHelpMenu, 33114, "Send session logs"}, {kViewMenu, 1242, "Actual size (Ctrl+Shift+A)"},
        {kLayoutMenu, 1577, "Reset HP rules"},   {kSessionMenu, 33140, "Collaboration..."},
    };
    int checked = 0;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        ResetInput();
        const HWND master = program.Frames().MasterFrameWindow();
        CHeadlessHand hand(program);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.text);
            CTQButton* entry = toolbars_walk::OpenMenuEntry(hand, master, c.menu, c.item);
            EXPECT_NE(entry, nullptr) << "menu " << c.menu << " holds item " << c.item;
            if (entry) {
                EXPECT_EQ(entry->GetItem()->GetName(), c.text);
                EXPECT_TRUE(IsWindowVisible(entry->GetSafeHwnd()));
                ++checked;
            }
            // A click on the menu's own button closes it again.
            if (CTQMenu* menu = toolbars_walk::MenuOfGroup(master, c.menu); menu && menu->IsOpen())
                toolbars_walk::Click(hand, toolbars_walk::Centre(menu->GetSafeHwnd()), VK_LBUTTON);
        }
        ResetInput();
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("menus.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_EQ(checked, int(std::size(cases)));
}

void PressEscape(CProgram& program) {
    InjectKey(VK_ESCAPE, true);
    InjectKey(VK_ESCAPE, false);
    PumpAsProgram(program);
    InputsDrain(program);
}

// Escape closes the innermost open menu, one level a press: the Tools menu's
// "Cine tools" sub-menu first, then the Tools menu itself.
TEST_F(MenuEntriesProgramTest, EscapeClosesTheOpenSubMenuThenTheMenu) {
    constexpr int32_t kToolsMenu = 11004, kCineTools = 10017;
    bool checked = false;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        ResetInput();
        const HWND master = program.Frames().MasterFrameWindow();
        CHeadlessHand hand(program);
        CTQMenu* tools = toolbars_walk::MenuOfGroup(master, kToolsMenu);
        EXPECT_NE(tools, nullptr) << "the main menu's Tools";
        if (!tools) return true;
        toolbars_walk::Click(hand, toolbars_walk::Centre(tools->GetSafeHwnd()), VK_LBUTTON);
        EXPECT_TRUE(tools->IsOpen() && tools->GetMenuBody()) << "Tools opens";
        if (!tools->GetMenuBody()) return true;
        CTQMenu* cine = toolbars_walk::MenuOfGroup(tools->GetMenuBody()->GetSafeHwnd(), kCineTools);
        EXPECT_NE(cine, nullptr) << "Tools > Cine tools";
        if (!cine) return true;
        toolbars_walk::Click(hand, toolbars_walk::Centre(cine->GetSafeHwnd()), VK_LBUTTON);
        EXPECT_TRUE(cine->IsOpen()) << "the sub-menu opens";
        PressEscape(program);
        EXPECT_FALSE(cine->IsOpen()) << "the first Escape closes the sub-menu";
        EXPECT_TRUE(tools->IsOpen()) << "and leaves its menu open";
        PressEscape(program);
        EXPECT_FALSE(tools->IsOpen()) << "the second closes the menu";
        // With nothing open, Escape changes nothing of the menus.
        PressEscape(program);
        EXPECT_FALSE(tools->IsOpen());
        checked = true;
        ResetInput();
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("escape.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_TRUE(checked);
}

TEST_F(MenuEntriesProgramTest, SessionSignOffAsksThenEndsTheSessionAndSaysGoodBye) {
    // The reader's answers to the question, in turn: "No", then "Yes".
    std::vector<int> answers{kMbIdNo, kMbIdYes};
    std::vector<std::string> questions, others;
    SViewerHooks hooks;
    hooks.onBox = [&](CProgram&, CTQMessageBox& box) {
        const std::vector<int> yesNo{kMbIdYes, kMbIdNo};
        if (box.ButtonIds() == yesNo && !answers.empty()) {
            questions.push_back(box.GetText());
            const int answer = answers.front();
            answers.erase(answers.begin());
            box.OnButton(answer);
            return;
        }
        others.push_back(box.GetText());
        box.OnButton(box.ButtonIds().front());
    };
    std::string user, userAfterNo, userAfterYes;
    uint64_t signOffsAfterNo = 0, signOffsAfterYes = 0;
    bool documentAfterNo = false, signedOff = false;
    const uint64_t before = Archive().Count(EFixtureKind::SignOff);
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        ResetInput();
        const HWND master = program.Frames().MasterFrameWindow();
        CHeadlessHand hand(program);
        user = program.Connection().UserName();
        EXPECT_TRUE(toolbars_walk::PickMenuEntry(hand, master, kSessionMenu, 40005)) << "Session > Sign Off";
        InputsDrain(program);
        userAfterNo = program.Connection().UserName();
        signOffsAfterNo = Archive().Count(EFixtureKind::SignOff) - before;
        documentAfterNo = program.Documents().Manager().CurrentDocument() != nullptr;
        EXPECT_TRUE(toolbars_walk::PickMenuEntry(hand, master, kSessionMenu, 40005)) << "Session > Sign Off";
        signedOff = PumpUntil(program, [&] {
            return program.Connection().UserName().empty() && Archive().Count(EFixtureKind::SignOff) > before;
        });
        userAfterYes = program.Connection().UserName();
        signOffsAfterYes = Archive().Count(EFixtureKind::SignOff) - before;
        ResetInput();
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("sign-off.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    ASSERT_FALSE(user.empty()) << "the launch signed a reader in";
    ASSERT_EQ(questions.size(), 2u) << run.AllMessages();
    EXPECT_EQ(questions[0], "Hi, " + user + "!\nAre you sure you want to sign off?");
    // "No": nothing changes.
    EXPECT_EQ(userAfterNo, user);
    EXPECT_EQ(signOffsAfterNo, 0u);
    EXPECT_TRUE(documentAfterNo) << "the study stays open";
    // "Yes": the session ends on the archive, the reader is told good-bye.
    EXPECT_TRUE(signedOff) << run.AllMessages();
    EXPECT_EQ(userAfterYes, "");
    EXPECT_EQ(signOffsAfterYes, 1u);
    EXPECT_NE(std::find(others.begin(), others.end(), "Good bye " + user + "!"), others.end()) << run.AllMessages();
}

}  // namespace menu_entries_program
