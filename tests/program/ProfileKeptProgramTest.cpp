// What the reader changes is kept from one start to the next, through the
// real road only: the viewer opens the fixture archive's launch file, the
// reader creates a layout, puts "Cine tools" on the bottom toolbar through
// Tools -> "Customize ..." and switches the orientation cube, the viewer
// ends (a termination signal, the frame's close button and then the
// program's own close, or the close alone), and a new start on the same
// archive and folders shows all three again. Nothing goes from one viewer
// to the next but through the archive's profile and the file the viewer
// keeps locally.
//
// The archive: a new user (it answers "!", none yet), a user whose profile
// an earlier start put there, an archive whose profile download fails at
// the first start, and an archive that refuses every upload while the
// changes are made and at the exit.

#include <dcmtk/config/osconfig.h>
#include <dcmtk/oflog/oflog.h>
#include <signal.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "app/dialogs/HPCreatorWnd.h"
#include "app/program/ProgramHanging.h"
#include "app/program/ProgramProfile.h"
#include "app/shell/DisplaySwitches.h"
#include "app/dialogs/NotificationCenter.h"
#include "commands/Command.h"
#include "commands/CommandsContainer.h"
#include "platform/DisplayBackend.h"
#include "platform/Registry.h"
#include "tests/program/ActivePanelSupport.h"
#include "tests/program/CustomizeSteps.h"
#include "tests/program/ProgramTestSupport.h"
#include "tests/program/ToolbarsWalk.h"

namespace {

using namespace program_test;

class ProfileKeptProgramTest : public ArchiveProgramTest {
public:
    static void SetUpTestSuite() {
        // A termination signal sent to this process reaches only the
        // viewer's own signal thread: blocked before any thread starts, as
        // the program's main does.
        BlockTerminationSignals();
        StartArchive(nullptr);
    }
};

constexpr const char* kLayout = "Kept layout";
constexpr const char* kProfilePath = "/cases/viewer/putprofilexml.jsp";
constexpr const char* kDownloadPath = "/cases/viewer/getuserconfig.jsp";

enum class EArchive { NewUser, EarlierProfile, FirstDownloadFails, RefusesUploads };
enum class EExit { Signal, CloseButtonThenClose, Close };

// What one start showed of the reader's changes.
struct SKeptState {
    int cube = -1;
    int imageInfo = -1;
    bool layoutListed = false;
    bool cineToolsBelow = false;  // "Cine tools" on the bottom toolbar, with its separator
};

SKeptState StateOf(CProgram& program) {
    SKeptState state;
    state.cineToolsBelow = customize_steps::BottomCineToolbar(program) != nullptr &&
                           customize_steps::CineToolsHaveASeparatorSecond();
    state.cube = program.App().DisplaySwitches().Value(kSwitchOrientationCube);
    state.imageInfo = program.App().DisplaySwitches().Value(kSwitchShowImageInfo);
    state.layoutListed = program.Protocols() && program.Protocols()->Protocols().Manager().Find(kLayout).has_value();
    return state;
}

// The name editor of "Create layout", answered as the reader does: the name
// typed, then Ok.
// Other windows (the toolbar manager) are answered by the steps.
void AnswerNameEditor(CProgram&, CTQFloatingWindow& window) {
    auto* dialog = dynamic_cast<CHPCreatorWnd*>(&window);
    if (!dialog) return;
    ClickWindow(dialog->ControlWindow(CHPCreatorWnd::kName));
    platform_detail::InjectText(U"Kept layout");
    ClickWindow(dialog->ControlWindow(1));
}

void RunCommand(CProgram& program, const char* name) {
    Corvane::ICommand* command = program.App().Commands()->FindByName(name);
    if (!command) command = program.App().Commands()->BuiltIn(name);
    ASSERT_NE(command, nullptr) << name;
    command->Run(nullptr);
    InputsDrain(program);
}

// The viewer ends by the chosen road.
void EndViewer(CProgram& program, EExit exit) {
    switch (exit) {
        case EExit::Signal: kill(getpid(), SIGTERM); break;
        case EExit::CloseButtonThenClose:
            // The frame's close button is "Quit", which puts the viewer into
            // standby (the settings are saved); the program's close ends it.
            PostMessage(program.Frames().MasterFrameWindow(), WM_CLOSE, 0, 0);
            program.Post([&program] { PostMessage(program.App().MessageWindow()->Handle(), WM_CLOSE, 0, 0); });
            break;
        case EExit::Close: PostMessage(program.App().MessageWindow()->Handle(), WM_CLOSE, 0, 0); break;
    }
}

std::string FileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The viewers' log lines about the profile, for a failure's message.
std::string ProfileLogLines(const fs::path& root) {
    std::string lines;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root / "XDG_STATE_HOME", ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        std::ifstream in(it->path());
        for (std::string line; std::getline(in, line);)
            if (line.find("Profile") != std::string::npos || line.find("profile") != std::string::npos ||
                line.find("termination") != std::string::npos || line.find("exit") != std::string::npos)
                lines += line + "\n";
    }
    return lines;
}

TEST_F(ProfileKeptProgramTest, TheReadersChangesComeBackAtTheNextStart) {
    struct SCase {
        const char* name;
        EArchive archive;
        EExit exit;
    } cases[] = {
        {"a new user, ended by a termination signal", EArchive::NewUser, EExit::Signal},
        {"an earlier profile, ended by the close button and the close", EArchive::EarlierProfile,
         EExit::CloseButtonThenClose},
        {"the first download fails, ended by the close", EArchive::FirstDownloadFails, EExit::Close},
        {"the archive refuses uploads, ended by a termination signal", EArchive::RefusesUploads, EExit::Signal},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        CViewerHome caseHome;
        Archive().ForgetUserProfile();
        Archive().FailNext(0, 0);
        const fs::path kept = caseHome.Root() / "XDG_CONFIG_HOME" / "qvstation" / "profile.xml";
        const auto launch = [&](const char* name) {
            const fs::path path = caseHome.Root() / name;
            std::string error;
            EXPECT_TRUE(Archive().WriteLaunchText(path.string(), error)) << error;
            return path.string();
        };

        // An earlier start of this user switched the image information
        // off and ended: the archive holds that profile.
        int imageInfoBefore = -1;
        if (c.archive == EArchive::EarlierProfile) {
            const uint64_t uploads = Archive().ProfileUploads();
            SViewerHooks hooks;
            hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
                imageInfoBefore = StateOf(program).imageInfo;
                RunCommand(program, "ToggleShowImageInfo");
                EXPECT_NE(StateOf(program).imageInfo, imageInfoBefore);
                EndViewer(program, EExit::Close);
                return false;
            };
            const SViewerRun run = RunViewer({launch("earlier.qvs")}, EUntil::Loaded, {}, hooks);
            ASSERT_TRUE(run.loaded) << run.AllMessages();
            ASSERT_FALSE(run.timedOut) << run.AllMessages();
            ASSERT_GT(Archive().ProfileUploads(), uploads) << "the earlier start's profile reached the archive";
            CRegistryStore::Default().Reload();
        }
        if (c.archive == EArchive::FirstDownloadFails) Archive().FailNext(503, 50, kDownloadPath);

        // The start in which the reader changes things.
        const uint64_t uploadsBefore = Archive().ProfileUploads();
        SKeptState changed, before;
        bool changesMade = false;
        SViewerHooks hooks;
        hooks.onDialog = AnswerNameEditor;
        // The reader's steps, each once the input before it was handled:
        // a layout created (saved as it is made), "Cine tools" put on the
        // bottom toolbar with a separator through Tools -> "Customize ...",
        // the orientation cube switched (it goes with the exit's save).
        customize_steps::CPostedSteps steps;
        steps.steps = {
            [&](CProgram& program) {
                if (c.archive == EArchive::RefusesUploads) Archive().FailNext(503, 1000, kProfilePath);
                before = StateOf(program);
                RunCommand(program, "CreateLayout");
                customize_steps::RunCustomize(program);
            },
            [&](CProgram& program) {
                CToolbarManagerWnd* manager = customize_steps::ChooseCineToolsForTheBottom();
                ASSERT_NE(manager, nullptr);
                customize_steps::PutCineToolsWithASeparatorOnTheBottom(
                    *manager, [](HWND button) { ClickWindow(button); },
                    [&program](const std::function<bool()>& done) { return PumpUntil(program, done); });
            },
            [&](CProgram& program) {
                EXPECT_TRUE(toolbars_walk::Shown<CToolbarManagerWnd>().empty()) << "Ok closes the toolbar manager";
                RunCommand(program, "ToggleOrientationCube");
                changed = StateOf(program);
                changesMade = true;
                EndViewer(program, c.exit);
            },
        };
        hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
            steps.RunFrom(program, 0);
            return false;
        };
        SViewerRun run = RunViewer({launch("change.qvs")}, EUntil::Loaded, {}, hooks);
        ResetInput();
        ASSERT_TRUE(run.loaded) << run.AllMessages();
        ASSERT_FALSE(run.timedOut) << run.AllMessages() << ProfileLogLines(caseHome.Root());
        ASSERT_TRUE(changesMade);
        ASSERT_NE(changed.cube, before.cube) << "the orientation cube switch changed";
        ASSERT_TRUE(changed.layoutListed) << "the layout was created";
        ASSERT_FALSE(before.layoutListed);
        ASSERT_TRUE(changed.cineToolsBelow) << "the toolbar was changed";
        ASSERT_FALSE(before.cineToolsBelow);
        switch (c.archive) {
            case EArchive::NewUser:
            case EArchive::EarlierProfile:
                EXPECT_GT(Archive().ProfileUploads(), uploadsBefore) << "the changes went up";
                EXPECT_NE(Archive().UserProfile().find("ShowOrientCube"), std::string::npos)
                    << ProfileLogLines(caseHome.Root());
                EXPECT_NE(Archive().UserProfile().find(kLayout), std::string::npos);
                EXPECT_FALSE(fs::exists(kept)) << "nothing is kept locally once the archive took it";
                break;
            case EArchive::FirstDownloadFails:
                // The archive's profile was never read: nothing went over it.
                EXPECT_EQ(Archive().ProfileUploads(), uploadsBefore);
                EXPECT_NE(FileText(kept).find(kLayout), std::string::npos) << "the changes are kept locally";
                break;
            case EArchive::RefusesUploads:
                EXPECT_EQ(Archive().ProfileUploads(), uploadsBefore);
                EXPECT_NE(FileText(kept).find(kLayout), std::string::npos) << "the changes are kept locally";
                EXPECT_NE(FileText(kept).find("ShowOrientCube"), std::string::npos) << "the exit's save is kept";
                break;
        }
        Archive().FailNext(0, 0);
        CRegistryStore::Default().Reload();

        // A new start on the same archive and folders.
        SKeptState again;
        SViewerHooks next;
        next.onLoaded = [&](CProgram& program, CDicomDoc&) {
            again = StateOf(program);
            // The kept changes go up once the archive's profile was read;
            // the file goes when the archive has taken them.
            EXPECT_TRUE(PumpUntil(program, [&] { return !fs::exists(kept); })) << "the kept changes stayed local";
            return true;
        };
        run = RunViewer({launch("again.qvs")}, EUntil::Loaded, {}, next);
        ASSERT_TRUE(run.loaded) << run.AllMessages();
        EXPECT_EQ(again.cube, changed.cube) << "the orientation cube came back as the reader left it";
        EXPECT_TRUE(again.layoutListed) << "the created layout came back";
        EXPECT_TRUE(again.cineToolsBelow) << "the toolbar change came back";
        if (c.archive == EArchive::EarlierProfile) {
            EXPECT_NE(again.imageInfo, imageInfoBefore) << "the archive's earlier value stayed";
        }
        // The changes kept locally reached the archive at this start.
        EXPECT_NE(Archive().UserProfile().find(kLayout), std::string::npos) << Archive().UserProfile();
    }
}

// An upload the archive does not take is told to the reader once, with a
// notification, and the layer stays kept; a second one that fails is not
// told again, and nothing counts as saved.
TEST_F(ProfileKeptProgramTest, AFailedUploadIsToldOnceAndKept) {
    const fs::path kept = home.Root() / "XDG_CONFIG_HOME" / "qvstation" / "profile.xml";
    int names = 0;
    SViewerHooks hooks;
    hooks.onDialog = [&](CProgram&, CTQFloatingWindow& window) {
        auto* dialog = dynamic_cast<CHPCreatorWnd*>(&window);
        ASSERT_NE(dialog, nullptr) << window.GetTitle();
        ClickWindow(dialog->ControlWindow(CHPCreatorWnd::kName));
        platform_detail::InjectText(++names == 1 ? U"First kept" : U"Second kept");
        ClickWindow(dialog->ControlWindow(1));
    };
    int failed = -1, told = -1;
    size_t notices = 0, noticesAfterFirst = 0, noticesAfterSecond = 0;
    bool uploaded = true;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        const CProgramServerProfile* profile = program.ServerProfile();
        EXPECT_NE(profile, nullptr);
        if (!profile) return true;
        CNotificationCenter& center = program.App().Notifications();
        notices = center.PanelCount() + center.PendingCount();
        // Every post of the profile is answered 503 from here on.
        Archive().FailNext(503, 1000, kProfilePath);
        RunCommand(program, "CreateLayout");
        EXPECT_TRUE(PumpUntil(program, [&] { return profile->FailedUploads() == 1; }));
        noticesAfterFirst = center.PanelCount() + center.PendingCount();
        RunCommand(program, "CreateLayout");
        EXPECT_TRUE(PumpUntil(program, [&] { return profile->FailedUploads() == 2; }));
        noticesAfterSecond = center.PanelCount() + center.PendingCount();
        failed = profile->FailedUploads();
        told = profile->FailuresTold();
        uploaded = profile->Profile() && profile->Profile()->Uploaded();
        return true;
    };
    const uint64_t uploads = Archive().ProfileUploads();
    const SViewerRun run = RunViewer({LaunchFile("refused.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_EQ(names, 2);
    EXPECT_EQ(failed, 2);
    EXPECT_EQ(told, 1) << "the reader is told once";
    EXPECT_EQ(noticesAfterFirst, notices + 1) << "the first failure shows a notification";
    EXPECT_EQ(noticesAfterSecond, noticesAfterFirst) << "the second failure is not told again";
    EXPECT_FALSE(uploaded) << "a refused profile counts as saved";
    EXPECT_EQ(Archive().ProfileUploads(), uploads);
    EXPECT_NE(FileText(kept).find("Second kept"), std::string::npos) << "the refused layer is kept";
}

// A second launch file for another archive, handed to the running viewer:
// the first archive gets the reader's changed settings and the sign-off,
// and the study comes from the second archive (never asked of the first).
TEST_F(ProfileKeptProgramTest, ASecondLaunchForAnotherArchiveSignsOffTheFirstAndOpensTheSecondsStudy) {
    SFixtureOptions options;
    options.folder = QV_BUILT_SAMPLES;
    CFixtureServer second(options);
    std::string error;
    ASSERT_TRUE(second.Start(error)) << error;
    const fs::path firstLaunch = home.Root() / "a.qvs", secondLaunch = home.Root() / "b.qvs";
    ASSERT_TRUE(Archive().WriteLaunchText(firstLaunch.string(), error)) << error;
    ASSERT_TRUE(second.WriteLaunchText(secondLaunch.string(), error)) << error;
    const uint64_t signOffs = Archive().Count(EFixtureKind::SignOff);
    const uint64_t unknown = Archive().Count(EFixtureKind::Unknown);
    uint64_t firstStudies = 0, uploadsBeforeSwitch = 0, locksBeforeSwitch = 0;
    std::string firstStudy;
    int loads = 0;
    uint16_t secondPort = 0;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc& document) {
        ++loads;
        if (loads == 1) {
            EXPECT_EQ(document.server.port, Archive().Port());
            RunCommand(program, "ToggleOrientationCube");
            firstStudies = Archive().Count(EFixtureKind::Study);
            uploadsBeforeSwitch = Archive().ProfileUploads();
            locksBeforeSwitch = Archive().LockRequests();
            if (CDcvStudy* study = document.GetStudyAt(0)) firstStudy = study->studyInstanceUid;
            // What a second "qvstation b.qvs" hands over.
            program.Post([&program, &secondLaunch] {
                EXPECT_TRUE(program.ExecuteDdeCommand("[open(\"" + secondLaunch.string() + "\")]"));
            });
            return false;
        }
        secondPort = document.server.port;
        return true;
    };
    const SViewerRun run = RunViewer({firstLaunch.string()}, EUntil::Loaded, {}, hooks);
    ASSERT_FALSE(run.timedOut) << run.AllMessages();
    ASSERT_EQ(loads, 2) << run.AllMessages();
    EXPECT_EQ(secondPort, second.Port()) << "the second study came from the second archive";
    EXPECT_GT(second.Count(EFixtureKind::Study), 0u);
    EXPECT_EQ(Archive().Count(EFixtureKind::Study), firstStudies) << "the first archive was asked for the study";
    EXPECT_EQ(Archive().Count(EFixtureKind::Unknown), unknown);
    EXPECT_GT(Archive().ProfileUploads(), uploadsBeforeSwitch) << "the changed settings went to the first archive";
    EXPECT_NE(Archive().UserProfile().find("ShowOrientCube"), std::string::npos);
    EXPECT_GT(Archive().Count(EFixtureKind::SignOff), signOffs) << "the first archive heard the sign-off";
    EXPECT_GT(Archive().LockRequests(), locksBeforeSwitch) << "the first study's report unlock reached its archive";
    EXPECT_EQ(Archive().LastLockRequest(), "cStudy=" + firstStudy + "&cOp=Unlock&cClose=true");
    EXPECT_GT(second.Count(EFixtureKind::Profile), 0u) << "the second archive's profile was read";
    second.Stop();
}

}  // namespace
