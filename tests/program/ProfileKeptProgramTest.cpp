// What the reader changes is kept from one start to the next, through the
// real road only: the viewer opens the fixture archive's launch file, the
// reader creates a layout (Layout -> "Create layout") and keeps it ten
// seconds (the program's test clock), so that the study is learned for it,
// puts "Cine tools" on the bottom toolbar through Tools -> "Customize ...",
// switches the orientation cube (View menu), the viewer ends (a
// termination signal, the frame's close button and then the program's own
// close, or the close alone), and a new start on the same archive and
// folders shows all four again: the study opens on the learned layout.
// Nothing goes from one viewer to the next but through the archive's
// profile and the files the viewer keeps locally.
//
// The archive: a new user (it answers "!", none yet), a user whose profile
// an earlier start put there, an archive whose profile download fails at
// the first start, and an archive that refuses every upload while the
// changes are made and at the exit. What is kept locally belongs to one
// archive and user: another user or another archive never gets it.

#include <dcmtk/config/osconfig.h>
#include <dcmtk/oflog/oflog.h>
#include <signal.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "app/dialogs/HPCreatorWnd.h"
#include "app/program/ProgramHanging.h"
#include "app/program/ProgramProfile.h"
#include "app/settings/KeptProfiles.h"
#include "app/shell/DisplaySwitches.h"
#include "app/dialogs/NotificationCenter.h"
#include "commands/Command.h"
#include "commands/CommandsContainer.h"
#include "platform/DisplayBackend.h"
#include "platform/Registry.h"
#include "server/ServerConnection.h"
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
// The View menu with its switches, the Layout menu with "Create layout".
constexpr int32_t kViewMenu = 11002, kLayoutMenu = 11011;
constexpr int32_t kOrientationCubeItem = 976, kImageInfoItem = 964, kCreateLayoutItem = 1260;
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
    bool ruleLearned = false;     // a rule names the created layout
    std::string openedOn;         // the layout the study is shown on
};

SKeptState StateOf(CProgram& program) {
    SKeptState state;
    state.cineToolsBelow = customize_steps::BottomCineToolbar(program) != nullptr &&
                           customize_steps::CineToolsHaveASeparatorSecond();
    state.cube = program.App().DisplaySwitches().Value(kSwitchOrientationCube);
    state.imageInfo = program.App().DisplaySwitches().Value(kSwitchShowImageInfo);
    state.layoutListed = program.Protocols() && program.Protocols()->Protocols().Manager().Find(kLayout).has_value();
    if (CProgramHanging* hanging = program.Protocols()) {
        for (const auto& rule : hanging->Protocols().Rules().Rules()) state.ruleLearned |= rule->layout == kLayout;
        state.openedOn = hanging->Protocols().currentLayout;
    }
    return state;
}

// A menu entry picked as the reader does: a click on the menu of the
// master frame, one on the entry.
void PickMenu(CProgram& program, int32_t menu, int32_t item) {
    ResetInput();
    CHeadlessHand hand(program);
    ASSERT_TRUE(toolbars_walk::PickMenuEntry(hand, program.Frames().MasterFrameWindow(), menu, item))
        << "menu " << menu << " item " << item;
    InputsDrain(program);
    ResetInput();
}

// The clock of the program's timers stands still while this lives; the
// test moves it.
struct SDrivenClock {
    SDrivenClock() { SetDrivenClock(true); }
    ~SDrivenClock() { SetDrivenClock(false); }
};

// The hanging rules of a profile text as the archive keeps it.
std::string RulesOf(const std::string& profile) {
    const size_t at = profile.find("<Rules>");
    const size_t end = at == std::string::npos ? std::string::npos : profile.find("</Rules>", at);
    return end == std::string::npos ? std::string() : profile.substr(at, end - at);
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

// Where the layer kept for that archive and user lives below the viewer's
// folders.
fs::path KeptFile(const fs::path& root, CFixtureServer& archive, const std::string& user = "reader") {
    return root / "XDG_CONFIG_HOME" / "qvstation" / "kept-profiles" /
           CKeptProfiles::FileName({"127.0.0.1", archive.Port(), user});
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
        const fs::path kept = KeptFile(caseHome.Root(), Archive());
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
                PickMenu(program, kViewMenu, kImageInfoItem);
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
        SKeptState changed, before, created;
        bool changesMade = false, learningStarted = false, learnedBeforeTenSeconds = true;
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
                {
                    // The reader keeps the created layout ten seconds: the
                    // study is learned for it.
                    SDrivenClock clock;
                    PickMenu(program, kLayoutMenu, kCreateLayoutItem);
                    CProgramHanging& hanging = *program.Protocols();
                    learningStarted = hanging.IsLearningPending();
                    AdvanceDrivenClock(CProgramHanging::kLearningDelayMs - 1000);
                    PumpAsProgram(program);
                    learnedBeforeTenSeconds = StateOf(program).ruleLearned;
                    AdvanceDrivenClock(1000);
                    EXPECT_TRUE(PumpUntil(program, [&] { return !hanging.IsLearningPending(); }));
                    created = StateOf(program);
                }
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
                PickMenu(program, kViewMenu, kOrientationCubeItem);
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
        ASSERT_FALSE(before.ruleLearned);
        ASSERT_TRUE(learningStarted) << "a created layout starts the wait";
        EXPECT_FALSE(learnedBeforeTenSeconds) << "nothing is learned before ten seconds";
        ASSERT_TRUE(created.ruleLearned) << "the study was learned for the created layout";
        ASSERT_TRUE(changed.ruleLearned);
        ASSERT_TRUE(changed.cineToolsBelow) << "the toolbar was changed";
        ASSERT_FALSE(before.cineToolsBelow);
        switch (c.archive) {
            case EArchive::NewUser:
            case EArchive::EarlierProfile:
                EXPECT_GT(Archive().ProfileUploads(), uploadsBefore) << "the changes went up";
                EXPECT_NE(Archive().UserProfile().find("ShowOrientCube"), std::string::npos)
                    << ProfileLogLines(caseHome.Root());
                EXPECT_NE(Archive().UserProfile().find(kLayout), std::string::npos);
                EXPECT_NE(RulesOf(Archive().UserProfile()).find(kLayout), std::string::npos)
                    << "the learned rule went up: " << RulesOf(Archive().UserProfile());
                EXPECT_FALSE(fs::exists(kept)) << "nothing is kept locally once the archive took it";
                break;
            case EArchive::FirstDownloadFails:
                // The archive's profile was never read: nothing went over it.
                EXPECT_EQ(Archive().ProfileUploads(), uploadsBefore);
                EXPECT_NE(FileText(kept).find(kLayout), std::string::npos) << "the changes are kept locally";
                EXPECT_NE(RulesOf(FileText(kept)).find(kLayout), std::string::npos) << "the learned rule is kept";
                break;
            case EArchive::RefusesUploads:
                EXPECT_EQ(Archive().ProfileUploads(), uploadsBefore);
                EXPECT_NE(FileText(kept).find(kLayout), std::string::npos) << "the changes are kept locally";
                EXPECT_NE(RulesOf(FileText(kept)).find(kLayout), std::string::npos) << "the learned rule is kept";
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
        EXPECT_TRUE(again.ruleLearned) << "the learned rule came back";
        EXPECT_EQ(again.openedOn, kLayout) << "the study opened on the layout learned for it";
        if (c.archive == EArchive::EarlierProfile) {
            EXPECT_NE(again.imageInfo, imageInfoBefore) << "the archive's earlier value stayed";
        }
        // The changes kept locally reached the archive at this start.
        EXPECT_NE(Archive().UserProfile().find(kLayout), std::string::npos) << Archive().UserProfile();
        EXPECT_NE(RulesOf(Archive().UserProfile()).find(kLayout), std::string::npos);
    }
}

// An upload the archive does not take is told to the reader once, with a
// notification, and the layer stays kept; a second one that fails is not
// told again, and nothing counts as saved.
TEST_F(ProfileKeptProgramTest, AFailedUploadIsToldOnceAndKept) {
    const fs::path kept = KeptFile(home.Root(), Archive());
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
    // The run's transfer clock, to read the pauses of the two uploads (the
    // kept layer is tried again as the viewer ends).
    CTestTransferClock clock;
    SProgramOptions options;
    options.transferClock = &clock;
    std::vector<uint32_t> pauses;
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
        pauses = clock.Pauses();
        noticesAfterSecond = center.PanelCount() + center.PendingCount();
        failed = profile->FailedUploads();
        told = profile->FailuresTold();
        uploaded = profile->Profile() && profile->Profile()->Uploaded();
        return true;
    };
    const uint64_t uploads = Archive().ProfileUploads();
    const SViewerRun run = RunViewer({LaunchFile("refused.qvs")}, EUntil::Loaded, options, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_EQ(names, 2);
    EXPECT_EQ(failed, 2);
    EXPECT_EQ(told, 1) << "the reader is told once";
    EXPECT_EQ(noticesAfterFirst, notices + 1) << "the first failure shows a notification";
    EXPECT_EQ(noticesAfterSecond, noticesAfterFirst) << "the second failure is not told again";
    EXPECT_FALSE(uploaded) << "a refused profile counts as saved";
    EXPECT_EQ(Archive().ProfileUploads(), uploads);
    // Each upload is tried three times, pausing 300 ms and then 2 s between.
    // How many uploads have been through their pauses when the second
    // failure is counted depends on the upload thread (a change made while
    // an upload retries goes with it), so the rhythm is what is checked.
    ASSERT_GE(pauses.size(), 2u);
    for (size_t i = 0; i < pauses.size(); ++i) EXPECT_EQ(pauses[i], i % 2 == 0 ? 300u : 2000u) << "pause " << i;
    EXPECT_NE(FileText(kept).find("Second kept"), std::string::npos) << "the refused layer is kept";
}

// What one archive's user left kept on this computer goes to that archive
// and user only. The reader's first download fails, so the created layout
// stays kept; an unkeyed "profile.xml" an earlier version kept lies beside
// it. A second reader on the same archive, then the reader on another
// archive, each start, change a display switch and end: neither sees the
// layout nor sends it. The reader's next start on the first archive gets
// it back and sends it there.
TEST_F(ProfileKeptProgramTest, AKeptLayerGoesOnlyToItsOwnArchiveAndUser) {
    struct SLaunchUserBack {
        CFixtureServer& archive;
        ~SLaunchUserBack() { archive.SetLaunchUser(""); }
    } back{Archive()};
    SFixtureOptions options;
    options.folder = QV_BUILT_SAMPLES;
    CFixtureServer other(options);
    std::string error;
    ASSERT_TRUE(other.Start(error)) << error;
    const fs::path kept = KeptFile(home.Root(), Archive());
    const fs::path unkeyed = home.Root() / "XDG_CONFIG_HOME" / "qvstation" / "profile.xml";
    const auto launch = [&](CFixtureServer& archive, const char* name) {
        const fs::path path = home.Root() / name;
        EXPECT_TRUE(archive.WriteLaunchText(path.string(), error)) << error;
        return path.string();
    };
    struct SStart {
        SKeptState state;
        std::string user;
    };
    // One start: what it showed and the user it signed in as; `change`
    // runs once loaded, then the viewer closes.
    const auto start = [&](const std::string& file, const std::function<void(CProgram&)>& change) {
        SStart seen;
        SViewerHooks hooks;
        hooks.onDialog = AnswerNameEditor;
        hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
            seen.state = StateOf(program);
            seen.user = program.Connection().UserName();
            change(program);
            EndViewer(program, EExit::Close);
            return false;
        };
        const SViewerRun run = RunViewer({file}, EUntil::Loaded, {}, hooks);
        ResetInput();
        EXPECT_TRUE(run.loaded) << run.AllMessages();
        EXPECT_FALSE(run.timedOut) << run.AllMessages();
        CRegistryStore::Default().Reload();
        return seen;
    };

    // The reader on the first archive, whose profile cannot be read: the layout stays kept.
    Archive().FailNext(503, 50, kDownloadPath);
    const SStart first = start(launch(Archive(), "first.qvs"), [](CProgram& program) {
        PickMenu(program, kLayoutMenu, kCreateLayoutItem);
    });
    Archive().FailNext(0, 0);
    EXPECT_EQ(first.user, "reader");
    ASSERT_NE(FileText(kept).find(kLayout), std::string::npos) << "the layout is kept for the reader on this archive";
    EXPECT_EQ(Archive().UserProfile().find(kLayout), std::string::npos);
    // What an earlier version kept without naming archive or user.
    fs::copy_file(kept, unkeyed);

    // A second reader on the same archive: a new user there ("!").
    Archive().SetLaunchUser("second");
    const uint64_t uploads = Archive().ProfileUploads();
    const SStart second = start(launch(Archive(), "second.qvs"), [](CProgram& program) {
        PickMenu(program, kViewMenu, kOrientationCubeItem);
    });
    EXPECT_EQ(second.user, "second");
    EXPECT_FALSE(second.state.layoutListed) << "the first reader's kept layout reached the second reader";
    EXPECT_GT(Archive().ProfileUploads(), uploads) << "the second reader's change went up";
    EXPECT_NE(Archive().UserProfile("second").find("ShowOrientCube"), std::string::npos)
        << Archive().UserProfile("second");
    EXPECT_EQ(Archive().UserProfile("second").find(kLayout), std::string::npos)
        << "the first reader's layout went up as the second reader's";
    EXPECT_EQ(Archive().UserProfile("reader").find(kLayout), std::string::npos);
    EXPECT_TRUE(fs::exists(kept)) << "the first reader's kept layer stays until their archive takes it";

    // The reader on another archive.
    Archive().SetLaunchUser("");
    const SStart elsewhere = start(launch(other, "other.qvs"), [](CProgram& program) {
        PickMenu(program, kViewMenu, kImageInfoItem);
    });
    EXPECT_EQ(elsewhere.user, "reader");
    EXPECT_FALSE(elsewhere.state.layoutListed) << "the layout kept for the first archive reached another";
    EXPECT_GT(other.ProfileUploads(), 0u) << "the change went up to the other archive";
    EXPECT_EQ(other.UserProfile().find(kLayout), std::string::npos) << "the other archive got the kept layout";
    EXPECT_TRUE(fs::exists(kept));

    // The reader back on the first archive: the kept layout comes back and goes up there.
    const SStart back2 = start(launch(Archive(), "again.qvs"), [&](CProgram& program) {
        EXPECT_TRUE(PumpUntil(program, [&] { return !fs::exists(kept); })) << "the kept layer stayed local";
    });
    EXPECT_TRUE(back2.state.layoutListed) << "the reader's kept layout came back on their archive";
    EXPECT_NE(Archive().UserProfile("reader").find(kLayout), std::string::npos) << "it reached the reader's profile";
    EXPECT_EQ(Archive().UserProfile("second").find(kLayout), std::string::npos);
    EXPECT_EQ(other.UserProfile().find(kLayout), std::string::npos);
    EXPECT_TRUE(fs::exists(unkeyed)) << "the unkeyed file is left as it was";
    other.Stop();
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
    size_t ordersBeforeSwitch = 0;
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
            ordersBeforeSwitch = Archive().RequestOrder().size();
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
    EXPECT_GT(Archive().LockRequests(), locksBeforeSwitch)
        << "the first study's report unlock reached its archive; the second archive heard " << second.LockRequests()
        << " lock requests, the last \"" << second.LastLockRequest() << "\"";
    EXPECT_EQ(Archive().LastLockRequest(), "cStudy=" + firstStudy + "&cOp=Unlock&cClose=true");
    {
        // In order: the report given back while the session holds, then the sign-off.
        const std::vector<std::string> order = Archive().RequestOrder();
        const auto from = order.begin() + std::min(order.size(), ordersBeforeSwitch);
        const auto unlock = std::find(from, order.end(), "/cases/lockstudy.jsp");
        const auto signOff = std::find(from, order.end(), "/main/signoff.jsp");
        EXPECT_NE(signOff, order.end());
        EXPECT_TRUE(unlock < signOff) << "the unlock came after the sign-off";
    }
    EXPECT_GT(second.Count(EFixtureKind::Profile), 0u) << "the second archive's profile was read";
    second.Stop();
}

}  // namespace
