// The print window on the X server: Session > Print > "Add series to print
// panel" clicked with the server's pointer opens it over the frame, and the
// server's screen shows it with its preview as the reference picture does
// (tests/data/screens/print-window-x11.png, looked at by a person).

#include <gtest/gtest.h>

#include <string>

#include "app/program/Program.h"
#include "print/PrintManager.h"
#include "print/PrintWindow.h"
#include "tests/print/PrivateCups.h"
#include "tests/program/ScreenReference.h"
#include "tests/program/x11/X11ProgramSupport.h"
#include "widgets/Menu.h"

namespace {

using namespace program_test;
using namespace x11_program;

TEST_F(ProgramX11, ThePrintWindowAndItsPreviewAreDrawnOnTheServer) {
    if (!testcups::CPrivateCups::Available()) GTEST_SKIP() << "cupsd is not installed (scripts/setup-debian.sh)";
    // A printer of the test's own: the window names it, whatever the
    // machine has.
    testcups::CPrivateCups cups({{"qvx11", true}});
    ASSERT_TRUE(cups.Started());
    bool shown = false, compared = false;
    size_t listed = 0;
    SViewerHooks hooks;
    hooks.onDialog = [&](CProgram& program, CTQFloatingWindow& window) {
        auto* print = dynamic_cast<CPrintWnd*>(&window);
        ASSERT_NE(print, nullptr) << window.GetTitle();
        shown = true;
        listed = program.PrintManager() != nullptr ? program.PrintManager()->PrintList().size() : 0;
        RunDialogSteps(program, print->GetSafeHwnd(), {[this, print, &compared] {
                           toolbars_walk::RedrawAll();
                           XSync(dpy, False);
                           RECT r{};
                           GetWindowRect(print->GetSafeHwnd(), &r);
                           EXPECT_TRUE(MatchesScreenReference(r, "print-window-x11", 24));
                           compared = true;
                           // Closing is not what is looked at here.
                           print->EndDialog(kIdCancel);
                       }});
    };
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        CXTestHand hand(dpy, program);
        const HWND master = program.Frames().MasterFrameWindow();
        CTQMenu* session = toolbars_walk::MenuOfGroup(master, 11001);
        EXPECT_NE(session, nullptr) << "the Session menu";
        if (session == nullptr) return true;
        toolbars_walk::Click(hand, toolbars_walk::Centre(session->GetSafeHwnd()), VK_LBUTTON);
        EXPECT_TRUE(hand.Until([&] { return session->IsOpen() && session->GetMenuBody(); })) << "Session opens";
        if (!session->GetMenuBody()) return true;
        CTQMenu* printMenu = toolbars_walk::MenuOfGroup(session->GetMenuBody()->GetSafeHwnd(), 10032);
        EXPECT_NE(printMenu, nullptr) << "Session > Print";
        if (printMenu == nullptr) return true;
        toolbars_walk::Click(hand, toolbars_walk::Centre(printMenu->GetSafeHwnd()), VK_LBUTTON);
        EXPECT_TRUE(hand.Until([&] { return printMenu->IsOpen() && printMenu->GetMenuBody(); }));
        if (!printMenu->GetMenuBody()) return true;
        CTQButton* entry = toolbars_walk::ButtonOfItem(printMenu->GetMenuBody()->GetSafeHwnd(), 42732);
        EXPECT_NE(entry, nullptr) << "Session > Print > Add series to print panel";
        if (entry == nullptr) return true;
        toolbars_walk::Click(hand, toolbars_walk::Centre(entry->GetSafeHwnd()), VK_LBUTTON);
        EXPECT_TRUE(hand.Until([&] { return compared; })) << "the print window opens";
        return true;
    };
    const SViewerRun run = RunViewer({launch}, EUntil::Loaded, {}, hooks);
    EXPECT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_TRUE(shown);
    EXPECT_GT(listed, 0u);
    EXPECT_TRUE(compared);
}

}  // namespace
