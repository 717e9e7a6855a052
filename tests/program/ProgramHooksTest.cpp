// The application's hooks in the running viewer, on the sample study of the
// fixture archive: the user's profile from the archive waits until the
// viewer has signed in (its server data read), then replaces the user
// settings; with the study shown, the wheel finds the image panel under the
// pointer, the active frame heads the focus order and the application knows
// its state.

#include "app/shell/AppRecords.h"
#include "app/settings/ProfileLoader.h"
#include "settings/AppMessages.h"
#include "settings/PropertyManager.h"
#include "platform/Window.h"
#include "viewport/ImagePanel.h"
#include "viewport/ImagePanelHost.h"
#include "tests/program/ProgramTestSupport.h"
#include "tests/program/ToolbarsWalk.h"

namespace {

using namespace program_test;

class ProgramHooksTest : public ArchiveProgramTest {};

int32_t TickMarks(CQVApp& app) {
    int32_t value = -1;
    app.Settings().GetInt("Settings/ShowTickMarks", value, false);
    return value;
}

// Nothing posts the archive's profile to the running viewer yet: the test
// hands it over as the download would. Each load of a profile reloads the
// toolbar layout under the frames' toolbars, which are built again.
TEST_F(ProgramHooksTest, TheArchiveProfileComesIntoForceWhenTheViewerSignsIn) {
    const std::string launch = LaunchFile("profile.qvs");
    int32_t defaults = -1, beforeSignIn = -1, afterSignIn = -1;
    size_t buttonsBefore = 0, buttonsAfter = 0;
    // The buttons of the master frame's toolbars, with pictures or texts.
    auto buttons = [](CProgram& program) {
        return toolbars_walk::ButtonsIn(program.Frames().MasterFrameWindow()).size();
    };
    SViewerHooks hooks;
    hooks.atStart = [&](CProgram& program) {
        CQVApp& app = program.App();
        defaults = TickMarks(app);
        // The user's profile as the archive keeps it: tick marks switched.
        app.Settings().SetInt("Settings/ShowTickMarks", defaults == 0 ? 1 : 0, false);
        const std::string profile = app.Settings().SaveProfile();
        ASSERT_NE(program.Frames().MasterFrameWindow(), nullptr);
        buttonsBefore = buttons(program);
        ASSERT_EQ(app.LoadUserProfile(kProfileBuiltIn), 0);
        ASSERT_EQ(TickMarks(app), defaults);
        auto* record = new CProfileMessageData;
        record->hasProfile = 1;
        record->data = profile;
        SendMessage(app.MessageWindow()->Handle(), appmsg::kProfileData, 0, reinterpret_cast<LPARAM>(record));
        beforeSignIn = TickMarks(app);
        program.OpenFile(launch);
    };
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        afterSignIn = TickMarks(program.App());
        buttonsAfter = buttons(program);
        return true;
    };
    const SViewerRun run = RunViewer({}, EUntil::Loaded, {}, hooks);
    ASSERT_FALSE(run.timedOut) << run.AllMessages();
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_EQ(beforeSignIn, defaults) << "the profile came into force before the sign-in";
    EXPECT_EQ(afterSignIn, defaults == 0 ? 1 : 0);
    // Both loads rebuilt the frames' toolbars from the same stored layout.
    EXPECT_GE(buttonsBefore, 24u);
    EXPECT_EQ(buttonsAfter, buttonsBefore);
}

TEST_F(ProgramHooksTest, TheShownStudyAnswersTheWheelTheFocusOrderAndTheState) {
    int state = -1;
    bool found = false, activeBefore = true, activeAfter = false, focused = false;
    std::string order;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        CQVApp& app = program.App();
        state = app.AppState();
        HWND master = program.Frames().MasterFrameWindow();
        if (!master) return true;
        SetForegroundWindow(master);
        order = app.Focus().Order();
        RECT r{};
        GetWindowRect(master, &r);
        const POINT centre{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        if (IImagePanelHost* host = GetImagePanelHost()) host->SetActivePanel(nullptr);
        found = app.ImagePanelAt(centre, activeBefore);
        app.ActivateImagePanelAt(centre);
        app.ImagePanelAt(centre, activeAfter);
        const IImagePanelHost* host = GetImagePanelHost();
        // The panel or the view inside it holds the keyboard focus.
        HWND panel = host && host->GetActivePanel() ? host->GetActivePanel()->GetSafeHwnd() : nullptr;
        for (HWND w = GetFocus(); w && !focused; w = GetParent(w)) focused = w == panel;
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("hooks.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_FALSE(run.timedOut) << run.AllMessages();
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_GE(state, 2) << "the document's state did not reach the application";
    ASSERT_FALSE(order.empty());
    EXPECT_EQ(order[0], '0') << order;
    EXPECT_TRUE(found) << "no image panel under the master frame's centre";
    EXPECT_FALSE(activeBefore);
    EXPECT_TRUE(activeAfter);
    EXPECT_TRUE(focused);
}

}  // namespace
