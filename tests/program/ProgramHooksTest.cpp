// The application's hooks in the running viewer, on the sample study of the
// fixture archive: the user's profile is downloaded from the archive when the
// viewer has signed in (its server data read) and replaces the user settings,
// and a changed setting goes back up with the exit's save; with the study shown, the wheel finds the image panel under the
// pointer, the active frame heads the focus order and the application knows
// its state.

#include "app/program/ProgramProfile.h"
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

// The archive keeps the user's profile; the viewer downloads it when it signs
// in and it replaces the user settings only then. Each load of a profile
// reloads the toolbar layout under the frames' toolbars, which are built again.
TEST_F(ProgramHooksTest, TheArchiveProfileComesIntoForceWhenTheViewerSignsIn) {
    const std::string launch = LaunchFile("profile.qvs");
    int32_t defaults = -1, beforeSignIn = -1, afterSignIn = -1;
    size_t buttonsBefore = 0, buttonsAfter = 0;
    bool uploadedMark = false;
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
        Archive().SetUserProfile(app.Settings().SaveProfile());
        ASSERT_NE(program.Frames().MasterFrameWindow(), nullptr);
        buttonsBefore = buttons(program);
        ASSERT_EQ(app.LoadUserProfile(kProfileBuiltIn), 0);
        ASSERT_EQ(TickMarks(app), defaults);
        beforeSignIn = TickMarks(app);
        program.OpenFile(launch);
    };
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        afterSignIn = TickMarks(program.App());
        buttonsAfter = buttons(program);
        const CProgramServerProfile* profile = program.ServerProfile();
        uploadedMark = profile && profile->Profile() && profile->Profile()->Uploaded();
        return true;
    };
    const SViewerRun run = RunViewer({}, EUntil::Loaded, {}, hooks);
    ASSERT_FALSE(run.timedOut) << run.AllMessages();
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_EQ(beforeSignIn, defaults) << "the profile came into force before the sign-in";
    EXPECT_EQ(afterSignIn, defaults == 0 ? 1 : 0);
    EXPECT_TRUE(uploadedMark) << "what the archive sent counts as held by it";
    // Both loads rebuilt the frames' toolbars from the same stored layout.
    EXPECT_GE(buttonsBefore, 24u);
    EXPECT_EQ(buttonsAfter, buttonsBefore);
}

// A setting the user changes goes up with the exit's save, and a viewer
// started in a fresh configuration folder on another machine signs in to it.
// An archive that holds no profile for the user yet answers "!": the
// settings stay as they are, and the change goes up with the exit's save.
TEST_F(ProgramHooksTest, AChangedSettingFollowsTheUserToAFreshViewer) {
    int32_t defaults = -1, inFreshViewer = -1, afterRefusal = -1;
    const uint64_t uploadsBefore = Archive().ProfileUploads();
    // A new user: the archive's profile is empty.
    Archive().SetUserProfile("");
    {
        SViewerHooks hooks;
        hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
            CQVApp& app = program.App();
            defaults = TickMarks(app);
            app.Settings().SetInt("Settings/ShowTickMarks", defaults == 0 ? 1 : 0, false);
            // The user closes the viewer.
            PostMessage(app.MessageWindow()->Handle(), WM_CLOSE, 0, 0);
            return false;
        };
        const SViewerRun run = RunViewer({LaunchFile("first.qvs")}, EUntil::Loaded, {}, hooks);
        ASSERT_FALSE(run.timedOut) << run.AllMessages();
        ASSERT_TRUE(run.loaded) << run.AllMessages();
    }
    ASSERT_EQ(Archive().ProfileUploads() - uploadsBefore, 1u) << "the exit's save posts the profile once";
    EXPECT_FALSE(Archive().ProfileUploadUser().empty());
    EXPECT_NE(Archive().UserProfile().find("ShowTickMarks"), std::string::npos) << Archive().UserProfile();
    {
        CViewerHome fresh;
        std::string error;
        const std::string launch = (fresh.Root() / "fresh.qvs").string();
        ASSERT_TRUE(Archive().WriteLaunchText(launch, error)) << error;
        SViewerHooks hooks;
        hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
            inFreshViewer = TickMarks(program.App());
            return true;
        };
        const SViewerRun run = RunViewer({launch}, EUntil::Loaded, {}, hooks);
        ASSERT_TRUE(run.loaded) << run.AllMessages();
    }
    EXPECT_EQ(inFreshViewer, defaults == 0 ? 1 : 0);
    const uint64_t uploadsBeforeRefusal = Archive().ProfileUploads();
    {
        CViewerHome fresh;
        Archive().SetUserProfile("!profile locked");
        std::string error;
        const std::string launch = (fresh.Root() / "refused.qvs").string();
        ASSERT_TRUE(Archive().WriteLaunchText(launch, error)) << error;
        SViewerHooks hooks;
        hooks.atStart = [&](CProgram& program) {
            program.App().Settings().SetInt("Settings/ShowTickMarks", 7, false);
            program.OpenFile(launch);
        };
        hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
            afterRefusal = TickMarks(program.App());
            return true;
        };
        const SViewerRun run = RunViewer({}, EUntil::Loaded, {}, hooks);
        ASSERT_TRUE(run.loaded) << run.AllMessages();
    }
    EXPECT_EQ(afterRefusal, 7) << "a \"!\" reply replaced the settings";
    // "!" is the archive's "none yet": the changed setting went up.
    EXPECT_GT(Archive().ProfileUploads(), uploadsBeforeRefusal);
    EXPECT_NE(Archive().UserProfile().find("ShowTickMarks"), std::string::npos) << Archive().UserProfile();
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
