#include "app/shell/QVApp.h"
#include "app/shell/WaitWindow.h"

#include "tests/common/MessagePump.h"
#include "tests/common/UserFolders.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <deque>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "Resources.h"
#include "dicom/SeriesDescriptor.h"
#include "platform/Display.h"
#include "platform/Folders.h"
#include "platform/MessageQueue.h"
#include "platform/Registry.h"
#include "settings/AppMessages.h"
#include "settings/Scheduler.h"
#include "commands/CommandManager.h"
#include "commands/CommandsContainer.h"
#include "commands/Macro.h"
#include "settings/PropertyManager.h"
#include "settings/ModalityTable.h"
#include "dicom/DicomObjectImport.h"
#include "dicom/ImageRecordServices.h"
#include "tests/common/RecordingNotifications.h"

extern char** environ;

namespace {

struct CFakeSpeech : ISpeechServices {
    bool CreateAudioControl() override { return audioOk; }
    void LoadSpeechWrapper() override {}
    bool ExportDictationCommands() override { return ++exports, true; }
    bool audioOk = true;
    int exports = 0;
};
// The idle passes, in order: "frames" (their update) and "plug-ins".
std::vector<std::string> g_idlePasses;
struct CFakePlugins : IPluginHost {
    bool CreatePluginList() override { return ok; }
    void IdleAll() override {
        g_idlePasses.push_back("plug-ins");
        if (onIdle) onIdle();
    }
    bool ok = true;
    std::function<void()> onIdle;
};
struct CFakeFrames : IFrameManager {
    bool CreateMainFrames() override { return ok; }
    void ShowAllFrames() override { ++shown; }
    void CloseAllFrames() override { ++closed; }
    void SavePanelSettings() override { ++panelSaves; }
    void IdleUpdate() override { g_idlePasses.push_back("frames"); }
    void DisplayChanged() override { ++displayChanges; }
    HWND MasterFrameWindow() override { return master; }
    void SaveWindowLayout(int) override { ++layoutSaves; }
    void HideFramesForStandby() override { standbyCalls.push_back("hide"); }
    void ShowFramesAfterStandby(bool keepHidden) override { standbyCalls.push_back(keepHidden ? "place" : "show"); }
    bool ok = true;
    int displayChanges = 0;
    int shown = 0, closed = 0, panelSaves = 0, layoutSaves = 0;
    HWND master = nullptr;
    std::vector<std::string> standbyCalls;
};
struct CFakeDocuments : IDocumentManager {
    void OpenFile(const std::string& path) override { opened.push_back(path); }
    bool CloseAll() override {
        if (onClose) onClose();
        return ++closeTries, mayClose;
    }
    std::function<void()> onClose;
    int CurrentDocumentId() override { return current; }
    std::vector<int> CurrentDocumentModalities() override { return modalities; }
    void SetSplitLengthModality(int m) override { splitModalities.push_back(m); }
    bool ExecuteDdeCommand(const std::string& command) override {
        commands.push_back(command);
        return true;
    }
    int current = -1;
    std::vector<std::string> commands;
    std::vector<int> modalities, splitModalities;
    std::vector<std::string> opened;
    bool mayClose = true;
    int closeTries = 0;
};
struct CFakeMessageBox : IMessageBox {
    int Show(const std::string& text, const std::string&, EButtons, EIcon) override {
        texts.push_back(text);
        return answer;
    }
    int answer = IDYES;
    std::vector<std::string> texts;
};

// Every test gets its own per-user folders, so tests and viewers never meet.
class QVAppTest : public ::testing::Test {
public:
    void SetUp() override {
        char dir[] = "/tmp/qvappXXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_dir = dir;
        m_folders.emplace(m_dir);
        m_registry = std::make_unique<CRegistryStore>(m_dir / "registry.ini");
    }
    void TearDown() override {
        m_folders.reset();
        std::filesystem::remove_all(m_dir);
    }

    SAppServices Services() {
        SAppServices s;
        s.speech = &m_speech;
        s.plugins = &m_plugins;
        s.frames = &m_frames;
        s.documents = &m_documents;
        s.messageBox = &m_box;
        return s;
    }
    // Starts the application on the fixture's registry file.
    ::testing::AssertionResult Start(CQVApp& app, const std::vector<std::string>& args = {"qvstation", "a.dcm"}) {
        app.SetRegistryStore(m_registry.get());
        if (app.InitInstance(args)) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << app.FailureText();
    }
    std::unique_ptr<CQVApp> MakeApp() {
        auto app = std::make_unique<CQVApp>(Services());
        app->SetRegistryStore(m_registry.get());
        return app;
    }
    static constexpr const char* kSetupKey = "HKLM\\Software\\Corvane\\Corvane PACS Viewer v7 Setup";
    void PutCacheSizeMB(uint32_t mb) {
        const uint64_t bytes = uint64_t{mb} << 20;
        m_registry->WriteDword(kSetupKey, "csizeh", static_cast<uint32_t>(bytes >> 32));
        m_registry->WriteDword(kSetupKey, "csizel", static_cast<uint32_t>(bytes));
    }

    std::filesystem::path m_dir;
    std::optional<CUserFolders> m_folders;
    std::unique_ptr<CRegistryStore> m_registry;
    CFakeSpeech m_speech;
    CFakePlugins m_plugins;
    CFakeFrames m_frames;
    CFakeDocuments m_documents;
    CFakeMessageBox m_box;
};

// The hand-over to the upgrade program: its two values are always left in
// the user's key ("NoRestart" y only while the viewer closes for its exit);
// a program that is missing, outside the plug-ins folder or not checkable is
// never started, the reader is told why and the viewer stays.
TEST_F(QVAppTest, TheUpgradeLaunchLeavesItsValuesAndRefusesWhatItCannotTrust) {
    const std::string userKey = "HKCU\\Software\\Corvane\\Corvane PACS Viewer v7";
    const std::filesystem::path plugins = PluginsFolder();
    std::filesystem::create_directories(plugins);
    const auto write = [](const std::filesystem::path& file) {
        std::ofstream(file) << "#!/bin/sh\nexit 0\n";
        std::filesystem::permissions(file, std::filesystem::perms::owner_all);
        return file.string();
    };
    const std::string inside = write(plugins / "qvpatch.run"), outside = write(m_dir / "qvpatch.run");
    const struct {
        const char* name;
        std::string program, pending;
        bool closing;
        const char* noRestart;
        std::string fileToOpen, told;
    } cases[] = {
        {"nothing installed", "", "", false, "n", "NONE", "The upgrade program is not installed."},
        {"a file that is not there", (plugins / "qvpatch.gone").string(), "/data/next.qvs", false, "n",
         "/data/next.qvs", "The upgrade program is not installed: " + (plugins / "qvpatch.gone").string() + "."},
        {"outside the plug-ins folder", outside, "", false, "n", "NONE",
         "The upgrade program is not in the plug-ins folder: " + outside + "."},
        {"a path that climbs out and back", (plugins / ".." / "plugins" / "qvpatch.run").string(), "", false, "n",
         "NONE", "The upgrade program is not in the plug-ins folder: " + (plugins / ".." / "plugins" / "qvpatch.run").string() + "."},
        {"no trust installed", inside, "", false, "n", "NONE",
         "The upgrade program's signature cannot be checked: " + inside + "."},
        {"while closing for the exit", inside, "/data/next.qvs", true, "y", "/data/next.qvs",
         "The upgrade program's signature cannot be checked: " + inside + "."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_box.texts.clear();
        CQVApp app(Services());
        ASSERT_TRUE(Start(app));
        app.SetUpgradeTrust(signature::InstalledTrust(m_dir / "no-install"));
        app.SetUpgradeProgram(c.program);
        app.SetPendingLaunchFile(c.pending);
        bool started = true;
        if (c.closing) {
            m_documents.onClose = [&] { started = app.LaunchUpgrade(); };
            app.ExitViewer();
            m_documents.onClose = nullptr;
        } else {
            started = app.LaunchUpgrade();
        }
        EXPECT_FALSE(started);
        EXPECT_TRUE(app.UpgradeStarted());
        std::string noRestart, fileToOpen;
        EXPECT_TRUE(m_registry->ReadString(userKey, "NoRestart", noRestart));
        EXPECT_TRUE(m_registry->ReadString(userKey, "QVSFileToOpen", fileToOpen));
        EXPECT_EQ(noRestart, c.noRestart);
        EXPECT_EQ(fileToOpen, c.fileToOpen);
        EXPECT_EQ(m_box.texts, std::vector<std::string>{c.told});
        // The viewer was not told to end (a refused program restarts nothing).
        MSG message;
        bool exitPosted = false;
        while (PeekMessage(&message, nullptr, 0, 0, PM_REMOVE))
            if (message.message == appmsg::kExitViewer) exitPosted = true;
        EXPECT_FALSE(exitPosted);
        app.ExitInstance();
    }
}

TEST_F(QVAppTest, FailureExitTable) {
    struct SCase {
        const char* name;
        std::function<void(QVAppTest&)> arrange;
        std::vector<std::string> args;
        int code;
        const char* failure;  // the start of FailureText, empty for a quiet end
    } cases[] = {
        {"runtime folder is a file",
         [](QVAppTest& t) {
             std::ofstream(t.m_dir / "runfile") << "x";
             setenv("XDG_RUNTIME_DIR", (t.m_dir / "runfile").c_str(), 1);
         },
         {"qvstation"}, kExitRuntimeFolder, "start-up step 26"},
        {"cache folder under a file",
         [](QVAppTest& t) {
             std::ofstream(t.m_dir / "cachefile") << "x";
             setenv("XDG_CACHE_HOME", (t.m_dir / "cachefile").c_str(), 1);
         },
         {"qvstation"}, kExitCacheFolder, "start-up step 44"},
        {"cache too small, kept",
         [](QVAppTest& t) {
             t.PutCacheSizeMB(64);
             t.m_box.answer = IMessageBox::IDNO;
         },
         {"qvstation"}, kExitCacheSize, "start-up step 44"},
        {"audio control", [](QVAppTest& t) { t.m_speech.audioOk = false; }, {"qvstation"}, kExitServices,
         "start-up step 16"},
        {"plug-in list", [](QVAppTest& t) { t.m_plugins.ok = false; }, {"qvstation"}, kExitServices,
         "start-up step 51"},
        {"main frames", [](QVAppTest& t) { t.m_frames.ok = false; }, {"qvstation"}, kExitServices,
         "start-up step 52"},
        {"setup flag", [](QVAppTest&) {}, {"qvstation", "-setup"}, kExitOk, ""},
        {"one-shot word", [](QVAppTest&) {}, {"qvstation", "-dc"}, kExitOk, ""},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        m_speech = {};
        m_plugins = {};
        m_frames = {};
        m_box = {};
        c.arrange(*this);
        auto app = MakeApp();
        EXPECT_FALSE(app->InitInstance(c.args));
        EXPECT_EQ(app->ExitCode(), c.code);
        EXPECT_EQ(app->FailureText().rfind(c.failure, 0), 0u) << app->FailureText();
        app->ExitInstance();
    }
    EXPECT_EQ(m_speech.exports, 1);  // "-dc" ran its job
}

TEST_F(QVAppTest, OneShotWordWritesNoLog) {
    auto app = MakeApp();
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(m_dir);
    EXPECT_FALSE(app->InitInstance({"qvstation", "-defaultprofile"}));
    std::filesystem::current_path(cwd);
    EXPECT_EQ(app->ExitCode(), kExitOk);
    EXPECT_TRUE(std::filesystem::exists(m_dir / "default_profile.xml"));
    EXPECT_FALSE(std::filesystem::exists(m_dir / "XDG_STATE_HOME" / "qvstation" / "logs"));
    // The file reads back as defaults without an error.
    std::ifstream in(m_dir / "default_profile.xml");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    CPropertyManager tree;
    EXPECT_EQ(tree.LoadDefaults(text), 0);
}

TEST_F(QVAppTest, SmallCacheGrowsToTheMinimumOnYes) {
    PutCacheSizeMB(64);
    m_registry->WriteDword(kSetupKey, "clearcacheonoff", 1);
    auto app = MakeApp();
    ASSERT_TRUE(app->InitInstance({"qvstation"})) << app->FailureText();
    ASSERT_EQ(m_box.texts.size(), 1u);
    EXPECT_EQ(m_box.texts[0], kMinimumCacheText);
    EXPECT_EQ(app->CacheSize(), kMinimumCacheSize);
    EXPECT_EQ(app->GetCacheSafetySize(), app->GetCacheSafetyForSize(kMinimumCacheSize));
    // The grown size is the machine's size from now on.
    uint32_t high = 1, low = 0;
    EXPECT_TRUE(m_registry->ReadDword(kSetupKey, "csizeh", high));
    EXPECT_TRUE(m_registry->ReadDword(kSetupKey, "csizel", low));
    EXPECT_EQ(high, 0u);
    EXPECT_EQ(low, 128u << 20);
    // The older clear-cache value became the mode the transfers see.
    EXPECT_EQ(app->ClearCacheMode(), 2);
    app->ExitInstance();
}

TEST_F(QVAppTest, NormalStartOpensTheFileAndListsWhatIsMissing) {
    auto app = MakeApp();
    ASSERT_TRUE(app->InitInstance({"qvstation", "a.dcm"})) << app->FailureText();
    EXPECT_FALSE(app->IsStandby());  // a file was given
    EXPECT_TRUE(app->TrayIconAdded());
    EXPECT_NE(app->GetHttpScheduler(), nullptr);
    EXPECT_NE(app->GetImageScheduler(), nullptr);
    EXPECT_NE(app->GetDownloadScheduler(), nullptr);
    EXPECT_EQ(app->GetHttpScheduler()->GetLevel(3), 590);
    EXPECT_EQ(ConnectApp(), app.get());
    std::string skipped;
    for (const auto& line : app->SkippedSteps()) skipped += line + "\n";
    for (const char* missing : {"cache manager",
                                "hanging-protocol layouts", "stream scheduler", "session-bookmark store"})
        EXPECT_NE(skipped.find(missing), std::string::npos) << missing;
    EXPECT_EQ(skipped.find("main frames"), std::string::npos);
    // The registry's shortcut manager serves the tables: the context tables
    // and the built-in ones, "Default" active.
    EXPECT_EQ(skipped.find("shortcut manager"), std::string::npos);
    ASSERT_NE(app->Commands(), nullptr);
    const CShortcutManager& shortcuts = app->Commands()->GetShortcuts();
    for (int32_t id : {1, 3, 4, 5, 8, 2, 7}) EXPECT_NE(shortcuts.FindTable(id), nullptr) << id;
    ASSERT_FALSE(shortcuts.ActiveTables().empty());
    EXPECT_EQ(shortcuts.ActiveTables().front()->m_id, 1);
    app->SetShortcutTableActive(7, true);
    EXPECT_EQ(shortcuts.ActiveTables().back()->m_id, 7);
    app->SetShortcutTableActive(7, false);
    EXPECT_EQ(shortcuts.ActiveTables().back()->m_id, 1);
    // Only members the registry does not hold are left out of the groups.
    for (const std::string& name : app->CommandGroups().missing) EXPECT_EQ(app->Commands()->FindByName(name), nullptr);
    // Without a view session the session group holds its commands; StudyPrev
    // and StudyNext are held twice (group and single item).
    ASSERT_NE(app->Commands(), nullptr);
    auto holds = [&](const char* name) { return app->Commands()->FindByName(name)->GetDisableCount(); };
    EXPECT_EQ(holds("StudyOpen"), 1);
    EXPECT_EQ(holds("StudyNext"), 2);
    EXPECT_EQ(holds("ShowTileMatrix"), 2);  // session and image; the tile group is enabled
    // A command in two groups stays disabled while either holds it.
    UpdateSessionGroup(app->CommandGroups(), "session-1");
    EXPECT_EQ(holds("StudyOpen"), 0);
    EXPECT_EQ(holds("FitToWindow"), 1);  // the image group still holds it
    EXPECT_EQ(holds("StudyNext"), 1);
    app->CommandGroups().image.EnableAll();
    EXPECT_EQ(holds("FitToWindow"), 0);
    UpdateSessionGroup(app->CommandGroups(), "");
    EXPECT_EQ(holds("FitToWindow"), 1);
    // Import errors of worker threads reach the user on this thread.
    EXPECT_EQ(ImportMessages(), app.get());
    std::thread([] { PostImportError("Import", "object 3 cannot be read"); }).join();
    // The pixel pipeline reaches the application for profile texts and the
    // user-interface thread.
    EXPECT_EQ(&ImagingHost(), app.get());
    EXPECT_TRUE(ImagingHost().IsUserInterfaceThread());
    std::thread([] { EXPECT_FALSE(ImagingHost().IsUserInterfaceThread()); }).join();
    m_registry->WriteString("HKCU\\Software\\Corvane\\Corvane PACS Viewer v7\\Special", "Renderer", "cairo");
    EXPECT_EQ(ImagingHost().GetProfileString("Special", "Renderer"), "cairo");
    std::thread([] { EXPECT_EQ(ImagingHost().GetProfileString("Special", "Renderer"), "cairo"); }).join();
    EXPECT_FALSE(ImagingHost().IsBacklightProcessing());
    // The study model reaches the application's message window; a study
    // attached to a document that is not open is dropped there (ASan: freed).
    EXPECT_EQ(&StudyModelServices(), app.get());
    EXPECT_TRUE(StudyModelServices().IsUserInterfaceThread());
    EXPECT_EQ(StudyModelServices().GetModalityId("CT"), StudyModelServicesDefaults().GetModalityId("CT"));
    std::thread([] { StudyModelServices().PostStudyAttached(7, nullptr); }).join();
    // A finished processing run's record is handed over and released there.
    CRefPtr<SImageProcessingData> completion(new SImageProcessingData);
    completion->AddRef();  // the reference the run hands over
    std::thread([&] { app->PostProcessingDone(completion.Get()); }).join();
    ASSERT_NE(app->GeneratorStore(), nullptr);
    EXPECT_EQ(TheGeneratorStore(), app->GeneratorStore());
    EXPECT_GT(app->GeneratorStore()->GetGeneratorCount(), 0);
    // Message 40960 opens the command-line file once the loop runs.
    RunModalLoop([&] { return m_documents.opened.empty(); });
    EXPECT_EQ(m_documents.opened, std::vector<std::string>{"a.dcm"});
    RunModalLoop([&] { return m_box.texts.empty() || completion->GetRefCount() != 1; });
    EXPECT_EQ(m_box.texts, std::vector<std::string>{"object 3 cannot be read"});
    // The exit command: a refused document close keeps the viewer running.
    m_documents.mayClose = false;
    app->ExitViewer();
    EXPECT_FALSE(app->IsClosing());
    m_documents.mayClose = true;
    PostMessage(app->MessageWindow()->Handle(), WM_CLOSE, 0, 0);
    EXPECT_EQ(RunMessageLoop(), 0);  // WM_CLOSE ends the loop
    EXPECT_EQ(m_frames.closed, 1);
    app->ExitInstance();
    EXPECT_EQ(ConnectApp(), nullptr);
    EXPECT_NE(ImportMessages(), app.get());
    EXPECT_NE(&ImagingHost(), static_cast<IImagingHost*>(app.get()));
    EXPECT_NE(&StudyModelServices(), static_cast<IStudyModelServices*>(app.get()));
}

TEST_F(QVAppTest, StartsInStandbyWithoutAFile) {
    auto app = MakeApp();
    ASSERT_TRUE(app->InitInstance({"qvstation"})) << app->FailureText();
    EXPECT_TRUE(app->IsStandby());
    EXPECT_TRUE(HeadlessTrayIcon().State().shown);
    // Opening the command line without a file: in standby nothing changes;
    // otherwise the general settings come into force.
    app->SetCurrentModality(kModalityCT);
    app->OpenCommandLineFiles();
    EXPECT_EQ(app->Viewer().CurrentModality(), kModalityCT);
    app->ToggleStandby();
    EXPECT_TRUE(app->IsStandby()) << "without a master frame the tray leaves standby alone";
    m_frames.master = app->MessageWindowHandle();  // any window stands for the frame
    app->ToggleStandby();
    ASSERT_FALSE(app->IsStandby());
    app->OpenCommandLineFiles();
    EXPECT_EQ(app->Viewer().CurrentModality(), kModalityDefault);
    app->ExitInstance();
    EXPECT_FALSE(HeadlessTrayIcon().State().shown);
}

TEST(QVAppMemory, DefaultLimits) {
    int64_t map = 0, big = 0;
    ComputeMemoryDefaults(uint64_t{8} << 30, map, big);
    EXPECT_EQ(map, 8064);
    EXPECT_EQ(big, 1024);
    ComputeMemoryDefaults(uint64_t{143} << 20, map, big);
    EXPECT_LT(map, 16);
}

// Runs the real program; returns its exit status.
int RunProgram(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, QVSTATION_BIN, nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(QVAppTest, SecondStartHandsOverAndEnds) {
    auto app = MakeApp();
    ASSERT_TRUE(app->InitInstance({"qvstation", "a.dcm"})) << app->FailureText();
    // A real second process: it finds the lock taken, hands its file to this
    // viewer over the channel and ends with 0 once the viewer took it. This
    // thread runs the viewer's loop meanwhile.
    std::atomic<int> second{-2};
    const DWORD uiThread = GetCurrentThreadId();
    std::thread starter([&] {
        second = RunProgram({QVSTATION_BIN, "b.dcm"});
        PostThreadMessage(uiThread, WM_NULL, 0, 0);  // wakes the loop
    });
    RunModalLoop([&] { return second.load() == -2 || m_documents.commands.empty(); });
    starter.join();
    EXPECT_EQ(second.load(), 0);
    ASSERT_EQ(m_documents.commands.size(), 1u);
    EXPECT_EQ(m_documents.commands[0], "[open(\"" + (std::filesystem::current_path() / "b.dcm").string() + "\")]");
    // The documents bring the frames forward when they carry the request
    // out (one waiting behind a dialog leaves them): not the window.
    EXPECT_EQ(m_frames.shown, 0);
    // The snapshot word reaches the running viewer the same way and ends with 0.
    EXPECT_EQ(RunProgram({QVSTATION_BIN, "-csh"}), 0);
    app->ExitInstance();
    // With the viewer gone, a start takes the lock again.
    CLockFile lock;
    EXPECT_EQ(lock.TryTake(ViewerLockPath()), CLockFile::kTaken);
}

TEST_F(QVAppTest, HandOverFailsWhenTheHolderDoesNotAnswer) {
    std::filesystem::create_directories(folders::RuntimeFolder());
    CLockFile holder;
    ASSERT_EQ(holder.TryTake(ViewerLockPath()), CLockFile::kTaken);
    auto app = MakeApp();
    EXPECT_FALSE(app->InitInstance({"qvstation"}));
    EXPECT_EQ(app->ExitCode(), kExitHandOverFailed);
    app->ExitInstance();
}

TEST_F(QVAppTest, SigtermClosesTheViewer) {
    BlockTerminationSignals();  // before any thread starts, as main does
    auto app = MakeApp();
    ASSERT_TRUE(app->InitInstance({"qvstation"})) << app->FailureText();
    kill(getpid(), SIGTERM);
    EXPECT_EQ(app->Run(), 0);
    EXPECT_EQ(m_frames.closed, 1);
    app->ExitInstance();
}

}  // namespace

namespace {
struct CFakeMappedViews : IMappedViewList {
    bool AdjustToMemory(uint64_t minimumBytes) override {
        asked.push_back(minimumBytes);
        return canGive;
    }
    void UnmapAll() override { ++unmapped; }
    bool canGive = true;
    std::vector<uint64_t> asked;
    int unmapped = 0;
};
struct CFakeCrashRecorder : ICrashRecorder {
    void WriteCrashRecord(const std::string& reason) override { reasons.push_back(reason); }
    std::vector<std::string> reasons;
};
int g_endCode = -1;
void RecordEnd(int code) { g_endCode = code; }
}  // namespace

TEST(QVAppMemory, OutOfMemoryRetriesWhileViewsCanBeGivenUp) {
    CFakeMappedViews views;
    CFakeCrashRecorder crash;
    SAppServices services;
    services.mappedViews = &views;
    services.crashRecorder = &crash;
    CQVApp app(services);
    app.SetProcessEnd(&RecordEnd);
    g_endCode = -1;
    EXPECT_EQ(app.OnOutOfMemory(4096), 1);
    EXPECT_EQ(views.asked, std::vector<uint64_t>{4096});
    EXPECT_EQ(views.unmapped, 0);
    EXPECT_EQ(g_endCode, -1);
    // Nothing left to give: every view goes, the crash record is written
    // and the process ends with its own code.
    views.canGive = false;
    EXPECT_EQ(app.OnOutOfMemory(1 << 20), 0);
    EXPECT_EQ(views.unmapped, 1);
    EXPECT_EQ(crash.reasons, std::vector<std::string>{"out of memory"});
    EXPECT_EQ(g_endCode, kExitOutOfMemory);
}

TEST(QVAppMemory, OutOfMemoryWithoutMappedViewsEndsAtOnce) {
    CFakeCrashRecorder crash;
    SAppServices services;
    services.crashRecorder = &crash;
    CQVApp app(services);
    app.SetProcessEnd(&RecordEnd);
    g_endCode = -1;
    EXPECT_EQ(app.OnOutOfMemory(1), 0);
    EXPECT_EQ(crash.reasons.size(), 1u);
    EXPECT_EQ(g_endCode, kExitOutOfMemory);
}

namespace {
// Frames that note what the application asks of the information and
// transcription frames.
struct CPanelRequestFrames : IFrameManager {
    bool CreateMainFrames() override { return true; }
    void ShowAllFrames() override {}
    void CloseAllFrames() override {}
    void RefreshInfoPanel() override { ++refreshes; }
    void OfferDisplayModeWord(int word) override { offered.push_back(word); }
    int refreshes = 0;
    std::vector<int> offered;
};
}  // namespace

// The report display mode is the input target less one; a word outside
// 1-3 is offered to the frames first, and the mode read last is kept.
TEST(QVAppReportDisplayMode, TheWordLessOneWithWordsOutsideOneToThreeOffered) {
    const struct {
        int word, mode;
        bool offered;
    } cases[] = {{0, -1, true}, {1, 0, false}, {2, 1, false}, {3, 2, false}, {4, 3, true}, {6, 5, true}, {9, 8, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        CPanelRequestFrames frames;
        SAppServices services;
        services.frames = &frames;
        CQVApp app(services);
        app.Focus().SetInputTarget(c.word, false);
        EXPECT_EQ(app.GetReportDisplayMode(), c.mode);
        EXPECT_EQ(app.ReportDisplayMode(), c.mode);
        EXPECT_EQ(frames.offered, c.offered ? std::vector<int>{c.word} : std::vector<int>{});
        EXPECT_EQ(frames.refreshes, 0);
    }
    // Without frames the mode is still the word less one.
    CQVApp bare;
    bare.Focus().SetInputTarget(6, false);
    EXPECT_EQ(bare.GetReportDisplayMode(), 5);
}

namespace {
struct CFakeUploader : IProfileUploader {
    void UploadProfile(CPropertyManager&, bool) override { ++uploads; }
    int uploads = 0;
};
}  // namespace

TEST_F(QVAppTest, ViewerSwitchesFollowTheCurrentModality) {
    auto app = MakeApp();
    ASSERT_TRUE(app->InitInstance({"qvstation", "a.dcm"})) << app->FailureText();
    EXPECT_EQ(app->GetModalityId(" mg "), kModalityMG);
    // The study model's per-modality answers come from the loaded switches.
    EXPECT_EQ(app->PerModalityValue("Settings/AxialOrdering", kModalityCT), 4);
    EXPECT_EQ(app->PerModalityValue("AutoSplitThreshold", 0), 5);
    EXPECT_EQ(app->PerModalityValue("Settings/SplitLength", kModalityCR), 8);
    EXPECT_EQ(app->GetModalitySwitchByName("CT", 0), 2);

    m_documents.current = 3;
    app->SetCurrentModalityByName("SR\\MG");
    EXPECT_EQ(app->Viewer().CurrentModality(), kModalityMG);
    EXPECT_TRUE(app->IsBiRadsEnabled());
    EXPECT_EQ(app->Viewer().CurrentZoomFit(), 4096);
    EXPECT_EQ(app->Viewer().CurrentSplitLength(), 12);  // the built-in profile's own MG value
    app->SetCurrentModalityByName("CT");
    EXPECT_EQ(app->Viewer().CurrentSplitLength(), 0);    // CT follows the general value
    app->SetCurrentModalityByName("CR");
    EXPECT_FALSE(app->IsBiRadsEnabled());
    EXPECT_EQ(m_documents.splitModalities, (std::vector<int>{kModalityMG, 0, kModalityCR}));
    // Studies being appended keep the modality as it is.
    app->SetAppendPending(true);
    app->SetCurrentModality(kModalityCT);
    EXPECT_EQ(app->Viewer().CurrentModality(), kModalityCR);
    app->SetAppendPending(false);

    // The image records read the same switches.
    EXPECT_EQ(GetImageHost(), &app->ImageHost());
    EXPECT_EQ(app->ImageHost().GetModalitySetting(EImageSetting::WLFilter, kModalityUS), 100);
    EXPECT_EQ(app->ImageHost().GetModalitySetting(EImageSetting::ZoomFit, kModalityMG), 4097);
    EXPECT_EQ(app->ImageHost().GetCurrentModality(), kModalityCR);

    // The focus order names the card frame that boxes activate again.
    EXPECT_EQ(app->FocusText(), "0");
    app->Focus().SetFocusKey('R');
    EXPECT_EQ(app->FocusText(), "R");
    app->SpeechEngine().SetByName("Fluency Direct");
    EXPECT_EQ(app->GetSpeechEngineKind(), "fd");

    m_documents.modalities = {kModalityCT, kModalityCR, kModalityCT, 99, kModalityMR};
    app->CollectDocumentModalities();
    EXPECT_EQ(app->DocumentModalities(), (std::vector<int>{kModalityCR, kModalityCT, kModalityMR}));
    m_documents.current = -1;
    app->CollectDocumentModalities();
    EXPECT_TRUE(app->DocumentModalities().empty());
}

TEST_F(QVAppTest, SaveSettingsWritesTheProfileAndUploadsOnlyOnChange) {
    CFakeUploader uploader;
    SAppServices services = Services();
    services.profileUploader = &uploader;
    CQVApp app(services);
    ASSERT_TRUE(Start(app));
    const std::string user = "HKCU\\Software\\Corvane\\Corvane PACS Viewer v7\\";
    m_registry->WriteDword(user + "Special", "SpeechMikeType", 5);
    app.Viewer().Value(kVkGridMode, kModalityCT) = 4;
    app.SaveSettings(false);
    EXPECT_EQ(uploader.uploads, 0);
    EXPECT_EQ(m_frames.panelSaves, 1);
    std::string text;
    ASSERT_TRUE(m_registry->ReadString(user + "Special", "SpeechMikeType", text));
    EXPECT_EQ(text, "Push buttons");
    ASSERT_TRUE(m_registry->ReadString(user + "Special", "ForcedBigPixel", text));
    EXPECT_EQ(text, "2.500000");
    uint32_t value = 0;
    EXPECT_TRUE(m_registry->ReadDword(user + "Prefetch\\Modality\\XC", "PrefetchImgQuality", value));
    EXPECT_TRUE(m_registry->ReadDword("HKLM\\Software\\Corvane\\Corvane PACS Viewer v7 Setup", "PrefetchTime", value));
    EXPECT_EQ(value, 5u);
    EXPECT_TRUE(m_registry->ReadDword(user + "Special", "PriorityBoundNormalCpu", value));
    EXPECT_EQ(value, 500u);
    // The HTTP bounds are written only with a cache.
    EXPECT_FALSE(m_registry->ReadDword(user + "Special", "PriorityBoundNormal", value));
    int32_t grid = 0;
    ASSERT_TRUE(app.Settings().GetInt("Settings/Modality/CT/GridMode", grid, false));
    EXPECT_EQ(grid, 4);
    std::string presets;
    EXPECT_TRUE(app.Settings().GetXML("Settings/ImageEnhancing", presets, false));

    app.SaveSettings(true);
    EXPECT_EQ(uploader.uploads, 1);
    for (const char* c : {"Frame", "Report", "Settings", "Input", "HangingProtocol"}) app.Settings().ClearDirty(c);
    app.SaveSettings(true);
    EXPECT_EQ(uploader.uploads, 1);
    app.Viewer().Value(kVkGridMode, kModalityCT) = 2;
    app.SaveSettings(true);
    EXPECT_EQ(uploader.uploads, 2);
}

namespace {
struct CAnsweringKit : IMessageBoxKit {
    bool HasMetrics(HWND) override { return true; }
    int Run(const SMessageBoxSetup& setup) override {
        texts.push_back(setup.text);
        return kIdNo;
    }
    std::vector<std::string> texts;
};
}  // namespace

TEST_F(QVAppTest, BoxesFromWorkersGoThroughTheMessageWindow) {
    CAnsweringKit kit;
    SAppServices services = Services();
    services.messageBoxKit = &kit;
    CQVApp app(services);
    ASSERT_TRUE(Start(app));
    std::atomic<bool> done{false};
    int answer = 0;
    std::thread worker([&] {
        answer = app.Modal().ShowMessageBox(nullptr, "Delete the study?", "Question", kMbYesNo);
        done = true;
        app.PostToMessageWindow(WM_NULL, 0, 0);
    });
    RunModalLoop([&] { return !done.load(); });
    worker.join();
    EXPECT_EQ(answer, kIdNo);
    EXPECT_EQ(kit.texts, std::vector<std::string>{"Delete the study?"});
}

namespace {
struct CCacheFolderRecorder : ICacheManager {
    bool Create(const std::string& folder, int64_t size, int64_t) override {
        folders.push_back(folder);
        sizes.push_back(size);
        return true;
    }
    void LoadIndex() override {}
    void EmptyQuietly() override {}
    std::vector<std::string> folders;
    std::vector<int64_t> sizes;
};
}  // namespace

// The study cache is made on the machine's cache folder ("cache" of the setup
// key): the viewer's own folder under the XDG cache folder when none is set,
// the configured one after the user agreed to create it, the fall-back when
// it cannot be used.
TEST_F(QVAppTest, TheStudyCacheFollowsTheCacheFolderSetting) {
    struct SCase {
        const char* name;
        std::function<std::string(QVAppTest&)> arrange;  // the "cache" value, empty: none
        int answer;
        std::string expected;  // below m_dir; empty: start-up fails
        size_t questions;
    } cases[] = {
        {"none set", [](QVAppTest&) { return std::string(); }, IMessageBox::IDYES,
         "XDG_CACHE_HOME/qvstation/QVCache/", 0},
        {"a folder of the user's", [](QVAppTest& t) { return (t.m_dir / "mine").string(); }, IMessageBox::IDYES,
         "mine/", 1},
        {"from the environment",
         [](QVAppTest& t) {
             setenv("QV_TEST_CACHE_ROOT", t.m_dir.c_str(), 1);
             return std::string("%QV_TEST_CACHE_ROOT%/env");
         },
         IMessageBox::IDYES, "env/", 1},
        {"a relative path is refused", [](QVAppTest&) { return std::string("relative/cache"); }, IMessageBox::IDYES,
         "XDG_CACHE_HOME/qvstation/QVCache/", 0},
        {"a folder under a file falls back",
         [](QVAppTest& t) {
             std::ofstream(t.m_dir / "afile") << "x";
             return (t.m_dir / "afile" / "cache").string();
         },
         IMessageBox::IDYES, "XDG_CACHE_HOME/qvstation/Cache/", 0},
        {"creation declined", [](QVAppTest& t) { return (t.m_dir / "declined").string(); }, IMessageBox::IDNO, "", 1},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        m_box = {};
        m_box.answer = c.answer;
        const std::string value = c.arrange(*this);
        if (!value.empty()) m_registry->WriteString(kSetupKey, "cache", value);
        CCacheFolderRecorder cache;
        SAppServices services = Services();
        services.cache = &cache;
        CQVApp app(services);
        app.SetRegistryStore(m_registry.get());
        const bool started = app.InitInstance({"qvstation", "a.dcm"});
        EXPECT_EQ(m_box.texts.size(), c.questions);
        if (c.expected.empty()) {
            EXPECT_FALSE(started);
            EXPECT_EQ(app.ExitCode(), kExitCacheFolder);
            EXPECT_TRUE(cache.folders.empty());
            EXPECT_FALSE(std::filesystem::exists(m_dir / "declined"));
            continue;
        }
        ASSERT_TRUE(started) << app.FailureText();
        const std::string expected = (m_dir / c.expected).string();
        EXPECT_EQ(app.CacheFolder(), expected);
        ASSERT_EQ(cache.folders, std::vector<std::string>{expected});
        EXPECT_TRUE(std::filesystem::is_directory(expected));
        // The size the machine holds, 20 GiB when it names none.
        EXPECT_EQ(cache.sizes[0], int64_t{20} << 30);
        if (c.questions == 1 && c.answer == IMessageBox::IDYES && c.expected[0] != 'X') {
            EXPECT_EQ(m_box.texts[0], "The specified cache directory\n" + expected + "\ndoesn't exist.\nCreate it?");
        }
    }
    unsetenv("QV_TEST_CACHE_ROOT");
}

namespace {
struct CProfileCatcher : IProfileUploader {
    void UploadProfile(CPropertyManager& tree, bool) override { text = tree.SaveProfile(); }
    std::string text;
};
// The overlay templates as the application sees them: what a load handed
// over, and the changes a save asks for.
struct CTemplateSetDouble : IOverlayTemplateSet {
    void LoadTemplates(const std::string& defaultXml, const std::string& userXml) override {
        loads.push_back({defaultXml, userXml});
    }
    std::string WriteTemplateChanges() override { return changes; }
    std::vector<std::pair<std::string, std::string>> loads;
    std::string changes;
};
}  // namespace

// What SaveSettings writes as XML values (toolbars, shortcuts, overlay
// templates, macros) comes back equal in a fresh application that loads the
// uploaded profile.
TEST_F(QVAppTest, SavedXmlSettingsReadBackIntoAFreshApplication) {
    CProfileCatcher uploader;
    CTemplateSetDouble templatesA;
    templatesA.changes = "<TCS><Prec>2</Prec><CT><Top-Left>\xCE\x91\xCE\xB2 \xE6\x96\x87</Top-Left></CT></TCS>";
    std::string layout, shortcuts, macros;
    {
        SAppServices services = Services();
        services.profileUploader = &uploader;
        services.overlayTemplates = &templatesA;
        CQVApp app(services);
        ASSERT_TRUE(Start(app));
        // The application's own command manager is the process's.
        ASSERT_NE(app.CommandManager(), nullptr);
        ASSERT_EQ(GetCommandManager(), app.CommandManager());
        CCommandManager& manager = *app.CommandManager();
        // A toolbar group of the user's, placed on the bottom toolbar.
        auto* group = new SToolbarItemContainer();
        group->m_id = manager.NewItemGroupId();
        group->m_kind = 3;
        group->m_name = "Reading \xE9\x81\x93\xE5\x85\xB7";
        group->m_itemIds = {941, -1, 943};
        manager.AddItemGroup(group);
        manager.AddDefinitionEntry(101001, group->m_id, 2.5f);
        // Ctrl+Shift+F5 in the viewer's own table.
        Corvane::ICommand* command = app.Commands()->FindByName("AnnotationRuler");
        ASSERT_NE(command, nullptr);
        CShortcutManager& keys = app.Commands()->GetShortcuts();
        keys.FindTable(kShortcutTableMainFrame)->Add(new Corvane::SCommandShortcutKey(command, VK_F5, true, true, false, false));
        // A macro of the user's.
        auto data = std::make_unique<Corvane::CMacroData>();
        data->m_name = "Ruler twice";
        data->AddStep(command, nullptr);
        data->AddStep(command, nullptr);
        app.Commands()->AddCommand(new CCM_Macro("RulerTwice", app.Commands()->NewAutoId(), std::move(data)));
        app.Commands()->AddMacro("RulerTwice");

        app.SaveSettings(true);
        ASSERT_FALSE(uploader.text.empty());
        layout = manager.WriteLayoutText();
        shortcuts = keys.WriteText();
        ASSERT_TRUE(app.Settings().GetXML("Settings/Macros", macros, false));
        EXPECT_NE(macros.find("RulerTwice"), std::string::npos);
        for (const char* path : {"Frame/Toolbars", "Input/Shortcuts", "Settings/Tags"})
            EXPECT_TRUE(app.Settings().HasUserValues(path)) << path;
        app.ExitInstance();
    }
    CTemplateSetDouble templatesB;
    SAppServices services = Services();
    services.overlayTemplates = &templatesB;
    CQVApp fresh(services);
    ASSERT_TRUE(Start(fresh));
    CCommandManager& freshManager = *fresh.CommandManager();
    EXPECT_NE(freshManager.WriteLayoutText(), layout);
    fresh.SetServerProfileText("\n " + uploader.text);
    EXPECT_EQ(fresh.LoadUserProfile(kProfileServer), 0);
    EXPECT_EQ(freshManager.WriteLayoutText(), layout);
    EXPECT_EQ(fresh.Commands()->GetShortcuts().WriteText(), shortcuts);
    Corvane::ICommandShortcut* key =
        fresh.Commands()->GetShortcuts().FindTable(kShortcutTableMainFrame)->Find(VK_F5 | kShortcutShift | kShortcutCtrl);
    ASSERT_NE(key, nullptr);
    ASSERT_NE(key->GetCommand(), nullptr);
    EXPECT_EQ(key->GetCommand()->GetName(), "AnnotationRuler");
    ASSERT_FALSE(templatesB.loads.empty());
    EXPECT_EQ(templatesB.loads.back().second, templatesA.changes);
    EXPECT_NE(fresh.Commands()->FindByName("RulerTwice"), nullptr);
    std::string freshMacros;
    fresh.Commands()->SaveMacros(&fresh.Settings());
    ASSERT_TRUE(fresh.Settings().GetXML("Settings/Macros", freshMacros, false));
    EXPECT_EQ(freshMacros, macros);
}

namespace {
// The kit's box answering from a script, in order (Yes when it runs out).
struct CScriptedBoxKit : IMessageBoxKit {
    bool HasMetrics(HWND) override { return true; }
    int Run(const SMessageBoxSetup& setup) override {
        texts.push_back(setup.text);
        if (answers.empty()) return kIdYes;
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }
    std::deque<int> answers;
    std::vector<std::string> texts;
};
struct CMovableCache : CCacheFolderRecorder {
    bool ChangeFolder(const std::string& folder) override {
        moves.push_back(folder);
        return true;
    }
    void SetLimits(int64_t size, int64_t safety) override { limits.push_back({size, safety}); }
    void CheckDiskSpace() override { ++spaceChecks; }
    std::vector<std::string> moves;
    std::vector<std::pair<int64_t, int64_t>> limits;
    int spaceChecks = 0;
};
const char kCloseStudyQuestion[] =
    "If you change the cache directory\nthe loaded study will be closed\nDo you want to do this?";
}  // namespace

// The options page changes the running cache: the folder moves only when
// the user lets the open study close, limits follow, and what was applied
// is what the next start reads.
TEST_F(QVAppTest, CacheOptionsApplyToTheRunningCache) {
    struct SCase {
        const char* name;
        int document;               // -1: none open
        bool mayClose;
        std::deque<int> answers;
        const char* folder;         // below m_dir
        int64_t sizeGiB, safetyMB;
        bool moved;
        size_t documentCloses;
    } cases[] = {
        {"new folder, no study", -1, true, {}, "moved", 20, 100, true, 0},
        {"study open, the user keeps it", 3, true, {kIdNo}, "moved", 20, 100, false, 0},
        {"study open, closes", 3, true, {kIdYes, kIdYes}, "moved", 20, 100, true, 1},
        {"study open, refuses to close", 3, false, {kIdYes, kIdYes}, "moved", 20, 100, false, 1},
        {"creation declined", -1, true, {kIdNo}, "declined", 20, 100, false, 0},
        {"nothing changes", -1, true, {}, "", 20, 100, false, 0},
        {"limits only", -1, true, {}, "", 30, 0, false, 0},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        m_documents = {};
        m_documents.current = c.document;
        m_documents.mayClose = c.mayClose;
        CScriptedBoxKit kit;
        kit.answers = c.answers;
        CMovableCache cache;
        SAppServices services = Services();
        services.cache = &cache;
        services.messageBoxKit = &kit;
        CQVApp app(services);
        ASSERT_TRUE(Start(app));
        const std::string before = app.CacheFolder();
        const std::string target = *c.folder ? (m_dir / c.folder).string() : before;
        const bool changed = app.ApplyCacheSettings(target, c.sizeGiB, c.safetyMB);
        EXPECT_EQ(m_documents.closeTries, static_cast<int>(c.documentCloses));
        const std::string expected = c.moved ? target + "/" : before;
        EXPECT_EQ(app.CacheFolder(), expected);
        EXPECT_EQ(cache.moves, c.moved ? std::vector<std::string>{expected} : std::vector<std::string>{});
        if (c.moved) {
            EXPECT_TRUE(std::filesystem::is_directory(expected));
        }
        if (std::string(c.name) == "study open, the user keeps it") {
            ASSERT_FALSE(kit.texts.empty());
            EXPECT_EQ(kit.texts[0], kCloseStudyQuestion);
        }
        const bool limits = c.sizeGiB != 20 || c.safetyMB != 100;
        EXPECT_EQ(cache.limits.size(), limits ? 1u : 0u);
        EXPECT_EQ(changed, c.moved || limits);
        EXPECT_EQ(cache.spaceChecks, changed ? 1 : 0);
        if (limits) {
            // A safety of 0 MiB is the machine's share of the cache size.
            EXPECT_EQ(cache.limits[0].first, c.sizeGiB << 30);
            EXPECT_EQ(cache.limits[0].second, app.GetCacheSafetyForSize(c.sizeGiB << 30));
        }
        // The next start reads what was applied.
        std::string stored;
        ASSERT_TRUE(m_registry->ReadString(kSetupKey, "cache", stored));
        EXPECT_EQ(stored, expected);
        uint32_t low = 0, high = 0;
        ASSERT_TRUE(m_registry->ReadDword(kSetupKey, "csizeh", high));
        ASSERT_TRUE(m_registry->ReadDword(kSetupKey, "csizel", low));
        EXPECT_EQ((uint64_t{high} << 32) | low, uint64_t(c.sizeGiB) << 30);
        app.ExitInstance();
    }
}

namespace {
struct CMasterOnly : CFakeFrames {
    HWND MasterFrameWindow() override { return master; }
    HWND master = nullptr;
};
}  // namespace

// Clearing the cache shows one progress notification on the master frame;
// it ends with its final text.
TEST_F(QVAppTest, ClearingTheCacheShowsItsProgress) {
    CMasterOnly frames;
    SAppServices services = Services();
    services.frames = &frames;
    CQVApp app(services);
    ASSERT_TRUE(Start(app));
    SRecordingNotifications queue(77);
    SetNotificationQueue(&queue);
    app.ShowCacheClearNotification(true);  // no master frame: nothing
    EXPECT_FALSE(app.IsCacheClearNotificationShown());
    EXPECT_TRUE(queue.records.empty());
    frames.master = app.MessageWindowHandle();  // any window stands for the frame
    app.ShowCacheClearNotification(true);
    app.ShowCacheClearNotification(true);  // one is open already
    ASSERT_EQ(queue.records.size(), 1u);
    EXPECT_EQ(queue.records[0].title, "Cache clear");
    EXPECT_EQ(queue.records[0].text, "Clearing Cache...");
    EXPECT_EQ(queue.records[0].progress, 0);
    app.SetCacheClearProgress(250);
    ASSERT_EQ(queue.records.size(), 2u);
    EXPECT_EQ(queue.records[1].id, 77u);
    EXPECT_EQ(queue.records[1].progress, 100);
    app.ShowCacheClearNotification(false);
    EXPECT_FALSE(app.IsCacheClearNotificationShown());
    ASSERT_EQ(queue.records.size(), 3u);
    EXPECT_EQ(queue.records[2].text, "Completed...");
    app.SetCacheClearProgress(10);  // closed: nothing more
    EXPECT_EQ(queue.records.size(), 3u);
    SetNotificationQueue(nullptr);
}

// A cache folder on another file system gets no more than that one's
// default size (20 GiB, less when it holds less), and at least 1 GiB.
TEST_F(QVAppTest, ACacheMovedToAnotherFileSystemIsSizedForIt) {
    struct stat here {}, there {};
    if (::stat(m_dir.c_str(), &here) != 0 || ::stat("/dev/shm", &there) != 0 || here.st_dev == there.st_dev)
        GTEST_SKIP() << "no second file system at /dev/shm";
    char name[] = "/dev/shm/qvcacheXXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    const std::filesystem::path other = name;
    PutCacheSizeMB(40 << 10);  // 40 GiB here
    CScriptedBoxKit kit;
    CMovableCache cache;
    SAppServices services = Services();
    services.cache = &cache;
    services.messageBoxKit = &kit;
    CQVApp app(services);
    ASSERT_TRUE(Start(app));
    EXPECT_TRUE(app.ApplyCacheSettings((other / "cache").string(), 100000, 100));
    const uint64_t available = std::filesystem::space(other).available;
    const int64_t expected = std::max<int64_t>(std::min<int64_t>(int64_t{20} << 30, static_cast<int64_t>(available)),
                                               int64_t{1} << 30);
    EXPECT_EQ(app.CacheSize(), expected);
    ASSERT_EQ(cache.limits.size(), 1u);
    EXPECT_EQ(cache.limits[0].first, expected);
    app.ExitInstance();
    std::filesystem::remove_all(other);
}

namespace {
struct CExitUploader : IProfileUploader {
    void UploadProfile(CPropertyManager& tree, bool exiting) override {
        ++uploads;
        exited = exiting;
        text = tree.SaveProfile();
    }
    int uploads = 0;
    bool exited = false;
    std::string text;
};
}  // namespace

// The window's close message runs the exit road: the document closes, the
// frames close through their manager, and the exit saves (and uploads) every
// setting once, with what the user changed.
TEST_F(QVAppTest, TheExitRoadSavesEverySettingOnce) {
    CExitUploader uploader;
    SAppServices services = Services();
    services.profileUploader = &uploader;
    CQVApp app(services);
    ASSERT_TRUE(Start(app));
    app.Settings().SetInt("Settings/ShowTickMarks", 1, false);
    PostMessage(app.MessageWindow()->Handle(), WM_CLOSE, 0, 0);
    EXPECT_EQ(RunMessageLoop(), 0);
    EXPECT_EQ(m_documents.closeTries, 1);
    EXPECT_EQ(m_frames.closed, 1);
    app.ExitInstance();
    EXPECT_EQ(uploader.uploads, 1);
    EXPECT_TRUE(uploader.exited) << "the exit's upload is told the program ends";
    EXPECT_NE(uploader.text.find("ShowTickMarks"), std::string::npos) << uploader.text;
    app.ExitInstance();
    EXPECT_EQ(uploader.uploads, 1) << "a second exit saved again";
}

namespace {
// The end's steps as the doubles see them, in one list.
std::vector<std::string> g_exitSteps;
struct COrderFrames : CFakeFrames {
    void SaveWindowLayout(int) override { g_exitSteps.push_back("layout"); }
};
struct COrderUploader : IProfileUploader {
    void UploadProfile(CPropertyManager&, bool) override { g_exitSteps.push_back("settings"); }
};
struct COrderCache : ICacheManager {
    bool Create(const std::string&, int64_t, int64_t) override { return true; }
    void LoadIndex() override {}
    void EmptyQuietly() override {}
    void WriteState() override { g_exitSteps.push_back("cache"); }
};
}  // namespace

// The end in its order: the layout (not in standby) and the settings while
// everything lives, then the hidden documents' transfers, the cache's index,
// then every document's transfers; the schedulers are drained. A second end
// does nothing.
TEST_F(QVAppTest, TheEndSavesFirstThenStopsTheTransfersInOrder) {
    for (bool standby : {false, true}) {
        SCOPED_TRACE(standby ? "standby" : "shown");
        g_exitSteps.clear();
        COrderFrames frames;
        COrderUploader uploader;
        COrderCache cache;
        SAppServices services = Services();
        services.frames = &frames;
        services.profileUploader = &uploader;
        services.cache = &cache;
        CQVApp app(services);
        ASSERT_TRUE(Start(app));
        frames.master = app.MessageWindow()->Handle();  // a master frame: standby may be entered
        if (standby) {
            ASSERT_TRUE(app.SetStandby(true));
            g_exitSteps.clear();
        }
        app.BeginExit();
        SExitWaits waits;
        waits.turn = [] { ExitWaitTurn(); };
        EXPECT_TRUE(app.EndTransfers(waits, [](int selector) { g_exitSteps.push_back("stop " + std::to_string(selector)); }));
        const std::vector<std::string> expected =
            standby ? std::vector<std::string>{"settings", "stop -3", "cache", "stop -1"}
                    : std::vector<std::string>{"layout", "settings", "stop -3", "cache", "stop -1"};
        EXPECT_EQ(g_exitSteps, expected);
        g_exitSteps.clear();
        app.ExitInstance();
        EXPECT_TRUE(g_exitSteps.empty()) << "saved once";
    }
}

// What the import reads follows the profile (load switches, coercion
// rules) and the launch text's attachment visibility; the exit takes it back.
TEST_F(QVAppTest, ImportSettingsFollowTheProfileAndTheLaunchText) {
    auto app = MakeApp();
    ASSERT_TRUE(app->InitInstance({"qvstation", "a.dcm"})) << app->FailureText();
    std::shared_ptr<const SDicomImportSettings> settings = GetDicomImportSettings();
    EXPECT_FALSE(settings->showForProcessing);
    EXPECT_EQ(settings->coercion, nullptr);
    EXPECT_TRUE(static_cast<bool>(settings->postNotification));
    app->Settings().SetInt("Settings/Load/ShowForProc", 1, false);
    app->Settings().SetString("Server/coercion", "(0010,0010)=\"A\"\n(0010,0020)=\"B\"", false);
    app->LoadUserProfile(kProfileApplyOnly);
    settings = GetDicomImportSettings();
    EXPECT_TRUE(settings->showForProcessing);
    ASSERT_NE(settings->coercion, nullptr);
    EXPECT_EQ(settings->coercion->assignments.size(), 2u);
    app->SetAttachmentVisibility("report:NO|scan:HIDDEN");
    EXPECT_EQ(GetDicomImportSettings()->attachmentVisibility, "report:NO|scan:HIDDEN");
    EXPECT_EQ(GetDicomImportSettings()->coercion, settings->coercion) << "the rules were built again";
    app->ExitInstance();
    EXPECT_EQ(GetDicomImportSettings()->coercion, nullptr);
    EXPECT_TRUE(GetDicomImportSettings()->attachmentVisibility.empty());
}

// Tab in a dialog moves the focus through its visible, enabled controls in
// their z-order (the reading order the loop gave them), round the end.
TEST_F(QVAppTest, TabInADialogMovesTheFocusThroughItsControls) {
    auto app = MakeApp();
    WNDCLASS wc{};
    wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProc(h, m, w, l); };
    wc.lpszClassName = "QvAppTestDialog";
    WNDCLASS existing;
    if (!GetClassInfo(wc.lpszClassName, &existing)) {
        ASSERT_TRUE(RegisterClass(&wc));
    }
    HWND dialog = CreateWindowEx(0, wc.lpszClassName, "Dictionary", WS_VISIBLE, 0, 0, 300, 200, nullptr, 0, nullptr);
    ASSERT_NE(dialog, nullptr);
    std::vector<HWND> controls;
    for (int i = 0; i < 4; ++i)
        controls.push_back(CreateWindowEx(0, wc.lpszClassName, "", WS_CHILD | (i == 2 ? 0 : WS_VISIBLE), 10, 10 + 30 * i,
                                          100, 20, dialog, 0, nullptr));
    // The loop's reading-order step leaves the controls in this z-order.
    for (HWND control : controls) SetWindowPos(control, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    SetFocus(controls[0]);
    MSG tab{};
    tab.hwnd = controls[0];
    tab.message = WM_KEYDOWN;
    tab.wParam = VK_TAB;
    EXPECT_TRUE(app->DialogMessage(dialog, tab));
    EXPECT_EQ(GetFocus(), controls[1]);
    EXPECT_TRUE(app->DialogMessage(dialog, tab));
    EXPECT_EQ(GetFocus(), controls[3]) << "the hidden control took the focus";
    EXPECT_TRUE(app->DialogMessage(dialog, tab));
    EXPECT_EQ(GetFocus(), controls[0]);
    MSG other = tab;
    other.wParam = 'A';
    EXPECT_FALSE(app->DialogMessage(dialog, other));
    DestroyWindow(dialog);
}

// The viewer's own loop: once the queue is empty the frames bring their
// toolbars up to date, then the plug-ins get their idle time; a message
// that arrives starts the passes again.
TEST_F(QVAppTest, IdleTimeUpdatesTheFramesFirstThenThePlugins) {
    CQVApp app(Services());
    ASSERT_TRUE(Start(app, {"qvstation"}));
    g_idlePasses.clear();
    const HWND window = app.MessageWindow()->Handle();
    int rounds = 0;
    m_plugins.onIdle = [&] { PostMessage(window, ++rounds == 1 ? WM_NULL : WM_CLOSE, 0, 0); };
    EXPECT_EQ(app.Run(), 0);
    EXPECT_EQ(g_idlePasses, (std::vector<std::string>{"frames", "plug-ins", "frames", "plug-ins"}));
    m_plugins.onIdle = nullptr;
    app.ExitInstance();
}

// A change of the desktop's monitors reaches the frames through the
// application's message window.
TEST_F(QVAppTest, AMonitorChangeReachesTheFrames) {
    CQVApp app(Services());
    ASSERT_TRUE(Start(app, {"qvstation"}));
    ASSERT_TRUE(SetVirtualMonitorsFromText("1920x1080+0+0*;1280x1024+1920+0"));
    // The change is posted at once: the queue as it stands carries it.
    DrainThreadMessages();
    EXPECT_EQ(m_frames.displayChanges, 1);
    SetVirtualMonitors({});
    app.ExitInstance();
}

namespace {
struct CStandbyUploader : IProfileUploader {
    void UploadProfile(CPropertyManager&, bool) override { ++uploads; }
    int uploads = 0;
};
}  // namespace

// The standby switch: entering closes the document, saves the settings and
// the window layout and hides the frames behind the tray icon; a document
// that refuses keeps everything as it was; leaving shows the frames (or only
// places them); asking twice changes nothing.
TEST_F(QVAppTest, StandbyClosesSavesAndHidesAndARefusingDocumentKeepsTheViewer) {
    CStandbyUploader uploader;
    SAppServices services = Services();
    services.profileUploader = &uploader;
    CQVApp app(services);
    ASSERT_TRUE(Start(app));
    ASSERT_FALSE(app.IsStandby());
    m_frames.master = app.MessageWindowHandle();
    int modesCleared = 0, ddeRuns = 0;
    bool modes = false;
    app.standbyHooks.inputModes = [&] { return modes; };
    app.standbyHooks.clearInputModes = [&] { ++modesCleared; };
    app.standbyHooks.runPendingDde = [&] { return ++ddeRuns, true; };

    // A document that refuses to close: nothing hidden, nothing saved.
    m_documents.mayClose = false;
    app.Settings().SetInt("Settings/ShowTickMarks", 1, false);
    EXPECT_FALSE(app.SetStandby(true));
    EXPECT_FALSE(app.IsStandby());
    EXPECT_TRUE(m_frames.standbyCalls.empty());
    EXPECT_EQ(uploader.uploads, 0);
    EXPECT_EQ(ddeRuns, 0);

    m_documents.mayClose = true;
    const int layoutsBefore = m_frames.layoutSaves;
    EXPECT_TRUE(app.SetStandby(true));
    EXPECT_TRUE(app.IsStandby());
    EXPECT_EQ(m_documents.closeTries, 2);
    EXPECT_EQ(m_frames.layoutSaves, layoutsBefore + 1) << "the layout is stored before the document closes";
    EXPECT_EQ(uploader.uploads, 1) << "the changed settings were saved and uploaded";
    EXPECT_EQ(modesCleared, 1);
    EXPECT_EQ(ddeRuns, 1) << "a waiting execute string runs once standby is in";
    EXPECT_TRUE(HeadlessTrayIcon().State().shown);
    EXPECT_EQ(m_frames.standbyCalls, (std::vector<std::string>{"hide"}));
    // Twice: nothing more.
    EXPECT_TRUE(app.SetStandby(true));
    EXPECT_EQ(m_documents.closeTries, 2);

    EXPECT_TRUE(app.SetStandby(false));
    EXPECT_FALSE(app.IsStandby());
    EXPECT_EQ(m_frames.standbyCalls, (std::vector<std::string>{"hide", "show"}));

    // In a report-only mode the layout is not stored; leaving with the frames
    // kept hidden only places them.
    modes = true;
    const int layouts = m_frames.layoutSaves;
    EXPECT_TRUE(app.SetStandby(true));
    EXPECT_EQ(m_frames.layoutSaves, layouts);
    app.SetKeepFramesHidden(true);
    EXPECT_TRUE(app.SetStandby(false));
    EXPECT_EQ(m_frames.standbyCalls.back(), "place");

    // With an exit requested, entering standby ends the viewer instead of
    // running what waits.
    app.SetKeepFramesHidden(false);
    app.SetExitRequested();
    const int runs = ddeRuns;
    EXPECT_TRUE(app.SetStandby(true));
    EXPECT_EQ(ddeRuns, runs);
    MSG msg{};
    bool exitPosted = false;
    while (PeekMessage(&msg, app.MessageWindowHandle(), 0, 0, PM_REMOVE))
        if (msg.message == appmsg::kExitViewer) exitPosted = true;
    EXPECT_TRUE(exitPosted);
    app.ExitInstance();
}

// The CPU priority bounds reach the image and the study download schedulers,
// the HTTP bounds only the HTTP scheduler; levels are kept ascending.
TEST_F(QVAppTest, SchedulerPriorityBoundsReachTheImageAndDownloadSchedulers) {
    CQVApp app(Services());
    ASSERT_TRUE(Start(app));
    CScheduler* images = app.GetImageScheduler();
    CScheduler* downloads = app.GetDownloadScheduler();
    ASSERT_TRUE(images && downloads);
    const int32_t levels[6] = {10, 20, 30, 40, 50, 60};
    app.SetSchedulerPriorityBounds(levels, 410, 60);
    for (CScheduler* scheduler : {images, downloads})
        for (int i = 0; i < 6; ++i) EXPECT_EQ(scheduler->GetLevel(i), levels[i]) << scheduler->GetId() << " " << i;
    const int32_t descending[6] = {600, 500, 400, 300, 200, 100};
    app.SetSchedulerPriorityBounds(descending, 410, 60);
    for (int i = 1; i < 6; ++i) EXPECT_GE(downloads->GetLevel(i), downloads->GetLevel(i - 1));
    app.ExitInstance();
}

// "-osdk" writes the built-in keyword model; a site that puts the file in
// its configuration folder gets the same model as the built-in text gives.
TEST_F(QVAppTest, SeriesKeywordsWordWritesTheBuiltInModel) {
    auto app = MakeApp();
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(m_dir);
    EXPECT_FALSE(app->InitInstance({"qvstation", "-osdk"}));
    std::filesystem::current_path(cwd);
    EXPECT_EQ(app->ExitCode(), kExitOk);
    const auto written = m_dir / "series_description_keywords.xml";
    std::ifstream in(written, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, SeriesDescriptionKeywordsResource());
    CSeriesDescriptor builtin(std::string(SeriesDescriptionKeywordsResource()), "", "");
    builtin.LoadKeywords(std::string());
    CSeriesDescriptor site("", written, "");
    site.LoadKeywords("<from-the-profile/>");
    const auto a = builtin.Model(), b = site.Model();
    ASSERT_GT(a->keywords.size(), 100u);
    EXPECT_EQ(a->keywords.size(), b->keywords.size());
    for (const auto& [word, info] : a->keywords) {
        ASSERT_TRUE(b->keywords.count(word)) << word;
        EXPECT_EQ(b->keywords.at(word).category, info.category) << word;
        EXPECT_EQ(b->keywords.at(word).weight, info.weight) << word;
    }
    EXPECT_EQ(a->synonyms, b->synonyms);
    EXPECT_EQ(a->categories.size(), b->categories.size());
}

namespace {

// The prefetch worker as the tick sees it: how often a run was asked for
// and cancelled; a started run stays running until the test ends it.
class CRecordingPrefetchWork final : public IPrefetchWork {
public:
    bool StartRun() override {
        ++starts;
        return startSucceeds;
    }
    void CancelRun() override { ++cancels; }
    int starts = 0, cancels = 0;
    bool startSucceeds = true;
};

}  // namespace

// The prefetch tick: a run only while prefetching is on, in standby when it
// is limited to standby, and none is going; a run that cannot start leaves
// the flag clear. Cancelling raises the stop request, which the next tick
// clears.
TEST_F(QVAppTest, ThePrefetchTickStartsARunOnlyWhenOnAndIdle) {
    struct SCase {
        const char* name;
        int enable, standbyOnly;
        bool standby, running, startSucceeds;
        int starts;
        bool activeAfter;
    } cases[] = {
        {"off", 0, 0, false, false, true, 0, false},
        {"on", 1, 0, false, false, true, 1, true},
        {"a run is going", 1, 0, false, true, true, 0, true},
        {"the run cannot start", 1, 0, false, false, false, 1, false},
        {"standby only, shown", 1, 1, false, false, true, 0, false},
        {"standby only, in standby", 1, 1, true, false, true, 1, true},
    };
    CRecordingPrefetchWork work;
    SAppServices services = Services();
    services.prefetch = &work;
    CQVApp app(services);
    ASSERT_TRUE(Start(app));
    m_frames.master = app.MessageWindow()->Handle();  // a master frame: standby may be entered
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        work = CRecordingPrefetchWork();
        work.startSucceeds = c.startSucceeds;
        app.Settings().SetInt("Local/Prefetch/Enable", c.enable, false);
        app.Settings().SetInt("Local/Prefetch/StandBy", c.standbyOnly, false);
        ASSERT_TRUE(app.SetStandby(c.standby));
        app.SetPrefetchActive(c.running);
        app.OnPrefetchTimer();
        EXPECT_EQ(work.starts, c.starts);
        EXPECT_EQ(app.PrefetchActive(), c.activeAfter);
        app.CancelPrefetchWork(false);
        EXPECT_TRUE(app.PrefetchStopRequested());
        EXPECT_EQ(work.cancels, 1);
        app.SetPrefetchActive(false);  // the worker's last step
        app.OnPrefetchTimer();
        EXPECT_FALSE(app.PrefetchStopRequested());
        app.SetPrefetchActive(false);
    }
    ASSERT_TRUE(app.SetStandby(false));
    m_frames.master = nullptr;
    app.ExitInstance();
}

// Leaving standby ends a run limited to standby (its cancellation counts,
// so the run stops though the next tick clears the stop request); a run
// that may go on while the viewer is shown goes on.
TEST_F(QVAppTest, LeavingStandbyEndsARunLimitedToStandby) {
    struct SCase {
        const char* name;
        int standbyOnly;
        bool running;
        int cancels;
    } cases[] = {
        {"limited to standby", 1, true, 1},
        {"not limited", 0, true, 0},
        {"no run going", 1, false, 0},
    };
    CRecordingPrefetchWork work;
    SAppServices services = Services();
    services.prefetch = &work;
    CQVApp app(services);
    ASSERT_TRUE(Start(app));
    m_frames.master = app.MessageWindow()->Handle();
    app.Settings().SetInt("Local/Prefetch/Enable", 1, false);
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        app.Settings().SetInt("Local/Prefetch/StandBy", c.standbyOnly, false);
        ASSERT_TRUE(app.SetStandby(true));
        work = CRecordingPrefetchWork();
        app.SetPrefetchActive(c.running);
        const uint32_t before = app.PrefetchCancels();
        ASSERT_TRUE(app.SetStandby(false));
        EXPECT_EQ(work.cancels, c.cancels);
        EXPECT_EQ(app.PrefetchCancels() - before, uint32_t(c.cancels));
        app.SetPrefetchActive(false);
    }
    m_frames.master = nullptr;
    app.ExitInstance();
}

// What a waiting run asks between its studies: it stops while prefetching
// is off, while it is limited to standby and the reader works, while the
// viewer enters standby, and once the viewer ends.
TEST_F(QVAppTest, AWaitingRunStopsWhenPrefetchingMayNotGoOn) {
    struct SCase {
        const char* name;
        int enable, standbyOnly;
        bool standby, mustStop;
    } cases[] = {
        {"on, shown", 1, 0, false, false},
        {"on, in standby", 1, 0, true, false},
        {"off", 0, 0, false, true},
        {"standby only, shown", 1, 1, false, true},
        {"standby only, in standby", 1, 1, true, false},
    };
    CRecordingPrefetchWork work;
    SAppServices services = Services();
    services.prefetch = &work;
    CQVApp app(services);
    ASSERT_TRUE(Start(app));
    m_frames.master = app.MessageWindow()->Handle();
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        app.Settings().SetInt("Local/Prefetch/Enable", c.enable, false);
        app.Settings().SetInt("Local/Prefetch/StandBy", c.standbyOnly, false);
        ASSERT_TRUE(app.SetStandby(c.standby));
        app.OnPrefetchTimer();
        EXPECT_EQ(app.PrefetchMustStop(), c.mustStop);
        app.SetPrefetchActive(false);
    }
    // While the viewer enters standby (its documents closing), a run stops.
    ASSERT_TRUE(app.SetStandby(false));
    app.Settings().SetInt("Local/Prefetch/Enable", 1, false);
    app.Settings().SetInt("Local/Prefetch/StandBy", 0, false);
    app.OnPrefetchTimer();
    bool stopWhileEntering = false;
    app.standbyHooks.inputModes = [&] {
        stopWhileEntering = app.PrefetchMustStop();
        return false;
    };
    ASSERT_TRUE(app.SetStandby(true));
    app.standbyHooks.inputModes = nullptr;
    EXPECT_TRUE(stopWhileEntering);
    EXPECT_FALSE(app.PrefetchMustStop()) << "in standby the run may go on";
    ASSERT_TRUE(app.SetStandby(false));
    app.SetExitRequested();
    EXPECT_TRUE(app.PrefetchMustStop()) << "the viewer ends";
    m_frames.master = nullptr;
    app.ExitInstance();
}

namespace {

// A run that ends when it has been told to stop `endAfter` times, as the
// worker ends at its next look at the stop request.
class CEndingPrefetchWork final : public IPrefetchWork {
public:
    bool StartRun() override { return true; }
    void CancelRun() override {
        if (++cancels == endAfter && app) app->SetPrefetchActive(false);
    }
    CQVApp* app = nullptr;
    int cancels = 0, endAfter = 0;
};

class CWaitWindowDouble final : public IWaitWindow {
public:
    void SetWaitText(const std::string& shown) override { text = shown; }
    bool GetProgressRange(int& l, int& h) override {
        l = low;
        h = high;
        return bar;
    }
    void SetProgressPosition(int position) override { positions.push_back(position); }
    bool bar = true;
    int low = 0, high = 2;
    std::string text;
    std::vector<int> positions;
};

}  // namespace

// Stopping the prefetch and waiting for its run: the window shows "Stop
// Prefetching" and its bar moves a step every 100 rounds of the wait, from
// its low end to its high end and back; a window without a bar only gets
// the text; without a wait, or with no run going, the window is left alone.
TEST_F(QVAppTest, AWaitedPrefetchStopShowsItsTextAndBouncesTheWindowsBar) {
    struct SCase {
        const char* name;
        bool wait, running, bar;
        int low, high;
        std::vector<int> positions;
        std::string text;
    } cases[] = {
        {"waited, a bar of three places", true, true, true, 0, 2, {0, 1, 2, 1, 0, 1, 2}, "Stop Prefetching"},
        {"waited, a bar of one place", true, true, true, 5, 5, {5, 5, 5, 5, 5, 5, 5}, "Stop Prefetching"},
        {"waited, no bar", true, true, false, 0, 2, {}, "Stop Prefetching"},
        {"not waited", false, true, true, 0, 2, {}, ""},
        {"no run going", true, false, true, 0, 2, {}, ""},
    };
    CEndingPrefetchWork work;
    SAppServices services = Services();
    services.prefetch = &work;
    CQVApp app(services);
    ASSERT_TRUE(Start(app));
    work.app = &app;
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The call before the wait, then one a round: the run ends in round 650.
        work.cancels = 0;
        work.endAfter = 651;
        CWaitWindowDouble window;
        window.bar = c.bar;
        window.low = c.low;
        window.high = c.high;
        app.SetPrefetchActive(c.running);
        app.StopPrefetch(c.wait, &window);
        EXPECT_EQ(window.text, c.text);
        EXPECT_EQ(window.positions, c.positions);
        if (c.wait && c.running) {
            EXPECT_FALSE(app.PrefetchActive());
            EXPECT_EQ(work.cancels, 652) << "once more after the run ended";
        }
        app.SetPrefetchActive(false);
    }
    app.ExitInstance();
}

// The prefetch timer on the driven clock: the first tick after the seconds
// asked for, then one per "Local/Prefetch/CycleTime" minutes; stopping kills it.
TEST_F(QVAppTest, ThePrefetchTimerTicksFirstAfterItsDelayThenOncePerCycle) {
    CRecordingPrefetchWork work;
    SAppServices services = Services();
    services.prefetch = &work;
    CQVApp app(services);
    ASSERT_TRUE(Start(app));
    app.Settings().SetInt("Local/Prefetch/Enable", 1, false);
    app.Settings().SetInt("Local/Prefetch/CycleTime", 5, false);
    SetDrivenClock(true);
    // Each run ends at once, as a run over an empty list does.
    auto advance = [&](unsigned ms) {
        AdvanceDrivenClock(ms);
        DrainThreadMessages();
        app.SetPrefetchActive(false);
    };
    app.StartPrefetchTimer(1);
    advance(999);
    EXPECT_EQ(work.starts, 0);
    advance(1);
    EXPECT_EQ(work.starts, 1);
    advance(299999);
    EXPECT_EQ(work.starts, 1);
    advance(1);
    EXPECT_EQ(work.starts, 2);
    advance(300000);
    EXPECT_EQ(work.starts, 3);
    EXPECT_TRUE(app.StopPrefetch(false));
    advance(600000);
    EXPECT_EQ(work.starts, 3);
    EXPECT_FALSE(app.StopPrefetch(false)) << "no timer was running";
    SetDrivenClock(false);
    app.ExitInstance();
}
