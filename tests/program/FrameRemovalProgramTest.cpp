// A main frame that goes while one of its dialogs is open, in the running
// viewer on two headless monitors: the reader opens "Monitor calibration"
// on the second monitor's frame (its command 33111), and while that dialog
// runs the machine-local settings turn the second monitor's frame off. The
// dialog is closed before its frame goes, its run ends as a cancel, and the
// viewer goes on with the master frame alone and no dialog left.

#include <dcmtk/config/osconfig.h>
#include <dcmtk/oflog/oflog.h>

#include <vector>

#include "app/dialogs/ModalManager.h"
#include "app/frames/MainFrames.h"
#include "app/settings/MachineSettings.h"
#include "app/shell/AppShell.h"
#include "app/shell/QVApp.h"
#include "platform/Display.h"
#include "platform/Window.h"
#include "settings/PropertyManager.h"
#include "tests/program/ProgramTestSupport.h"
#include "widgets/FloatingWindow.h"

namespace {

using namespace program_test;

class FrameRemovalProgramTest : public HeadlessProgramTest {};

constexpr UINT kCommand = 0x0111;  // WM_COMMAND
constexpr UINT kCalibrateMonitorCommand = 33111;

// The viewer's visible top-level windows that reach into `area`.
std::vector<HWND> ShownWindowsOver(const RECT& area) {
    std::vector<HWND> found;
    EnumWindows([&](HWND hwnd) {
        RECT r{};
        if (IsWindowVisible(hwnd) && GetWindowRect(hwnd, &r) && r.left < area.right && area.left < r.right &&
            r.top < area.bottom && area.top < r.bottom)
            found.push_back(hwnd);
        return TRUE;
    });
    return found;
}

}  // namespace

TEST_F(FrameRemovalProgramTest, AFrameTurnedOffWhileItsDialogIsOpenClosesTheDialogFirst) {
    // The frame switched off is written to the profile: this run's own folders.
    const CViewerHome home;
    HWND second = nullptr, master = nullptr, dialogWindow = nullptr;
    RECT secondMonitor{};
    int runs = 0;
    bool removed = false, checked = false;
    SViewerHooks hooks;
    hooks.atStart = [&](CProgram& program) {
        if (program.App().IsStandby()) program.App().ToggleStandby();
        program.App().ShowAllFrames();
        CAppShell* shell = program.Frames().Shell();
        ASSERT_NE(shell, nullptr);
        CMainFrames& frames = shell->Frames();
        ASSERT_EQ(frames.Records().size(), 2u);
        master = frames.MasterFrame();
        second = frames.Records()[1]->frame;
        secondMonitor = frames.Records()[1]->monitorRect;
        ASSERT_NE(second, nullptr);
        ASSERT_NE(second, master);
        // The frame's menu command; its dialog runs inside this call.
        SendMessage(second, kCommand, kCalibrateMonitorCommand, 0);
        EXPECT_EQ(runs, 1) << "the calibration dialog ran";
        EXPECT_TRUE(removed);
        // Back from the dialog: nothing of it is left, and the frame is gone.
        EXPECT_EQ(program.App().Modal().GetTopModalDialog(), nullptr);
        EXPECT_EQ(CModalManager::ModalDepth(), 0);
        EXPECT_FALSE(IsWindow(dialogWindow));
        EXPECT_FALSE(IsWindow(second));
        EXPECT_EQ(frames.Records()[1]->frame, nullptr);
        EXPECT_EQ(frames.Records()[1]->declined, 1) << "the calibration ended as cancelled";
        EXPECT_EQ(frames.Records()[1]->calibrated, 0);
        // The master frame stands, takes input again and nothing of ours shows on the second monitor.
        EXPECT_TRUE(IsWindow(master));
        EXPECT_TRUE(IsWindowEnabled(master));
        EXPECT_EQ(program.Frames().MainFrameWindows(), std::vector<HWND>{master});
        EXPECT_TRUE(ShownWindowsOver(secondMonitor).empty());
        checked = true;
        PostMessage(CloseTarget(), WM_CLOSE, 0, 0);
    };
    hooks.onDialog = [&](CProgram& program, CTQFloatingWindow& dialog) {
        ++runs;
        dialogWindow = dialog.GetSafeHwnd();
        IModalDialog* top = program.App().Modal().GetTopModalDialog();
        ASSERT_NE(top, nullptr);
        EXPECT_EQ(top->ParentFrame(), second) << "the dialog belongs to the second frame";
        EXPECT_FALSE(IsWindowEnabled(second)) << "its frame waits for it";
        // The settings that turn the second monitor's frame off come into force.
        program.App().Settings().SetInt("Local/Frames/Frame2/Enabled", 0, false);
        program.Frames().Shell()->MachineSettings().LoadLocalSettings(true);
        removed = !IsWindow(second);
        EXPECT_TRUE(removed);
        // The dialog was told to close before its frame went; its run ends.
        EXPECT_EQ(program.App().Modal().GetTopModalDialog(), nullptr) << "no dialog is listed open";
    };
    const SViewerRun run = RunViewer({}, EUntil::ProgramEnds, {}, hooks);
    EXPECT_FALSE(run.timedOut) << run.AllMessages();
    EXPECT_TRUE(checked);
}
