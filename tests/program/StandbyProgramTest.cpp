// Standby in the running viewer: the tray's "Standby" (32935) closes the
// loaded study, saves the settings and hides every frame behind the tray
// icon; the next launch of the same launch file brings the same frames back
// with the study. A study whose close is refused keeps the viewer as it was.

#include <string>
#include <vector>

#include "app/shell/AppShell.h"
#include "app/shell/QVApp.h"
#include "app/window/QVWnd.h"
#include "documents/DicomDoc.h"
#include "documents/MultiDicomDocManager.h"
#include "platform/TrayIcon.h"
#include "platform/Window.h"
#include "settings/AppMessages.h"
#include "settings/PropertyManager.h"
#include "tests/program/ProgramTestSupport.h"

namespace standby_program {

using namespace program_test;

class StandbyProgramTest : public ArchiveProgramTest {};

std::vector<HWND> VisibleFrames(CProgram& program) {
    std::vector<HWND> shown;
    for (HWND frame : program.Frames().MainFrameWindows())
        if (IsWindowVisible(frame)) shown.push_back(frame);
    return shown;
}

TEST_F(StandbyProgramTest, TheTraysStandbyHidesTheViewerAndTheNextLaunchBringsItBack) {
    const std::string launch = LaunchFile("standby.qvs");
    // The web study list writes a launch file for every start.
    const std::string again = LaunchFile("standby-again.qvs");
    int loads = 0;
    std::vector<HWND> framesBefore, framesAfter;
    bool standbyChecked = false;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        if (++loads == 2) {
            framesAfter = VisibleFrames(program);
            EXPECT_FALSE(program.App().IsStandby());
            return true;
        }
        framesBefore = VisibleFrames(program);
        EXPECT_FALSE(framesBefore.empty());
        program.Post([&, again] {
            CQVApp& app = program.App();
            // A value the user changed while reading; standby saves it.
            app.Options().dragAreaSize = 123;
            const HWND window = app.MessageWindow()->Handle();
            SendMessage(window, kCommandMessage, appmsg::kCmdStandby, 0);
            EXPECT_TRUE(app.IsStandby());
            EXPECT_TRUE(VisibleFrames(program).empty()) << "every main frame hidden";
            CAppShell* shell = program.Frames().Shell();
            ASSERT_NE(shell, nullptr);
            EXPECT_FALSE(IsWindowVisible(shell->Panels().Report().hwnd));
            CDicomDoc* current = program.Documents().Manager().CurrentDocument();
            EXPECT_TRUE(current == nullptr || !current->IsReal()) << "the study was closed";
            EXPECT_TRUE(HeadlessTrayIcon().State().shown);
            EXPECT_EQ(GetWindowTextString(window), CQVWnd::kTitle);
            int32_t saved = 0;
            EXPECT_TRUE(app.Settings().GetInt("Frame/DragAreaSize", saved, false));
            EXPECT_EQ(saved, 123) << "the settings were saved";
            standbyChecked = true;
            // The second launch of the launch file.
            EXPECT_TRUE(program.ExecuteDdeCommand("[open(\"" + again + "\")]"));
        });
        return false;
    };
    const SViewerRun run = RunViewer({launch}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_TRUE(standbyChecked);
    EXPECT_EQ(loads, 2);
    EXPECT_EQ(framesAfter, framesBefore) << "the same frames are shown again";
}

}  // namespace standby_program
