// The speech wrapper from the archive in the running viewer. The fixture
// archive offers the signed test wrapper as its plug-in "fd" (file FD.so),
// signed at start under a test authority of its own whose trust files the
// viewer takes from QVSTATION_TRUST, as scripts/run.sh's fixture offers its
// sample tool: nothing is handed to the viewer. The reader's Extensions ->
// "Update plugins..." installs it by the plug-in road; it is checked and
// loaded as the speech wrapper (never as a viewer plug-in), told that the
// archive offers it, and signed in for the wrapper's engine. After exit and
// a new start it is checked and loaded at the start; a recording gives it the
// report page's window, and its callback "exit viewer" ends the viewer. A
// copy changed after its install is refused at the next start, said to the
// reader, and none of its code runs.

#include <dlfcn.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "app/program/ProgramAudio.h"
#include "app/program/ProgramPluginTools.h"
#include "app/shell/AppFolders.h"
#include "app/shell/AppReports.h"
#include "app/shell/QVApp.h"
#include "app/shell/ReportWindow.h"
#include "commands/CommandData.h"
#include "commands/CommandsContainer.h"
#include "commands/ViewerCommands.h"
#include "dicom/DcvStudy.h"
#include "pluginhost/PluginList.h"
#include "pluginhost/PluginMenuTree.h"
#include "reports/dictation/DictationServices.h"
#include "reports/dictation/SpeechEngineService.h"
#include "tests/program/ActivePanelSupport.h"
#include "tests/program/ProgramTestSupport.h"
#include "tests/program/ToolbarsWalk.h"
#include "tests/reports/AudioRig.h"
#include "tools/FixtureTools.h"

namespace speech_wrapper_program {

using namespace program_test;

class SpeechWrapperProgramTest : public ArchiveProgramTest {
protected:
    // The test wrapper under the file name the archive lists for "fd".
    void OfferWrapper() {
        const fs::path offer = home.Root() / "offer";
        fs::create_directories(offer);
        fs::copy_file(QV_SIGNED_SPEECH_WRAPPER, offer / "FD.so", fs::copy_options::overwrite_existing);
        std::string error;
        ASSERT_TRUE(OfferSignedTools(Archive(), {offer / "FD.so"}, home.Root() / "fixture-trust", error)) << error;
        setenv("QVSTATION_TRUST", (home.Root() / "fixture-trust").c_str(), 1);
    }
    ~SpeechWrapperProgramTest() override { unsetenv("QVSTATION_TRUST"); }
};

template <class F>
bool ServeUntil(F done) {
    MSG m;
    while (!TimedOut() && !done() && GetMessage(&m, nullptr, 0, 0)) {
        TranslateMessage(&m);
        DispatchMessage(&m);
    }
    return done();
}

CSpeechWrapperLaunchpad& Wrapper(CProgram& program) { return program.Speech()->Wrapper(); }

// What the test wrapper wrote down of the viewer's calls.
std::string WrapperLog(CProgram& program) {
    void* module = Wrapper(program).ModuleForTests();
    auto log = module ? reinterpret_cast<const char* (*)()>(::dlsym(module, "qvTestWrapperLog")) : nullptr;
    return log ? log() : "(not loaded)";
}

int RunCommand(CProgram& program, const char* name, int value = -2) {
    Corvane::ICommand* command = program.App().Commands()->FindByName(name);
    EXPECT_NE(command, nullptr) << name;
    if (!command) return -2;
    return command->Run(value == -2 ? nullptr : new Corvane::CCD_Data<int32_t>(value));
}

std::string ListedEngines(CProgram& program) {
    RunCommand(program, "UpdateSpeechRecogEngines");
    std::string listed;
    program.App().Settings().GetString("Local/SpeechRecog/Engines", listed, false);
    return listed;
}

// The wrapper's engine as the reader picked it on the Dictation page (the
// settings page's own test covers that choice).
void PickWrapperEngine(CProgram& program) { program.App().SpeechEngine().SetById(4); }

struct SInstall {
    bool clicked = false, loaded = false, asViewerPlugin = true;
    std::string log, engines;
};

// The reader's Extensions -> "Update plugins..."; the wrapper comes by the
// archive's list.
SInstall InstallFromArchive(CProgram& program) {
    SInstall install;
    PickWrapperEngine(program);
    CProgramPluginTools* tools = program.PluginTools();
    if (!tools) return install;
    CHeadlessHand hand(program);
    install.clicked = toolbars_walk::PickMenuEntry(hand, program.Frames().MasterFrameWindow(), kExtensionsGroup,
                                                   kCommandUpdatePlugins);
    install.loaded = PumpUntil(program, [&] { return Wrapper(program).Wrapper() != nullptr; });
    install.asViewerPlugin = false;
    for (const auto& plugin : program.Plugins().Plugins())
        if (plugin->FileName() == "FD.so") install.asViewerPlugin = true;
    install.log = WrapperLog(program);
    install.engines = ListedEngines(program);
    return install;
}

TEST_F(SpeechWrapperProgramTest, TheArchivesWrapperInstallsAsPluginFdAndAfterARestartDictatesIntoTheReportPage) {
    OfferWrapper();
    audiorig::Rig();  // the ALSA test devices, before the viewer opens any
    audiorig::WriteCaptureSource(audiorig::Tone(30.0));
    std::string enginesBefore;
    SInstall install;
    SViewerHooks first;
    first.onLoaded = [&](CProgram& program, CDicomDoc&) {
        enginesBefore = ListedEngines(program);
        install = InstallFromArchive(program);
        return true;
    };
    const SViewerRun installRun = RunViewer({LaunchFile("wrapper.qvs")}, EUntil::Loaded, {}, first);
    ResetInput();
    ASSERT_TRUE(installRun.loaded) << installRun.AllMessages();
    EXPECT_FALSE(installRun.timedOut);
    EXPECT_EQ(enginesBefore.find(";4;Fluency;"), std::string::npos) << "no wrapper yet: " << enginesBefore;
    ASSERT_TRUE(install.clicked) << "\"Update plugins...\" under Extensions";
    ASSERT_TRUE(install.loaded) << installRun.AllMessages();
    EXPECT_FALSE(install.asViewerPlugin) << "the wrapper is no viewer plug-in";
    EXPECT_TRUE(fs::is_regular_file(PluginsFolder() / "FD.so"));
    EXPECT_TRUE(fs::is_regular_file(PluginsFolder() / "FD.so.p7s"));
    // Loaded from the checked copy, told the archive offers it, then signed
    // in for the engine the reader picked.
    EXPECT_EQ(install.log.rfind("initDll=" + PluginsFolder().string() + ";GetSpeechWrapper;SetAvailable(1);", 0), 0u)
        << install.log;
    EXPECT_NE(install.log.find("Prepare;HasSession;SignIn;"), std::string::npos) << install.log;
    EXPECT_NE(install.engines.find(";4;Fluency;Fluency/;"), std::string::npos) << install.engines;

    // A new start: the wrapper in the plug-ins folder is checked and loaded.
    std::string startLog, dictationLog, field;
    uintptr_t page = 0;
    bool recorded = false, fired = false;
    const std::string launch = LaunchFile("wrapper-dictation.qvs");
    SViewerHooks second;
    second.atStart = [&](CProgram& program) {
        startLog = WrapperLog(program);
        // The engines start again with the reader's engine, as a profile
        // that holds the choice starts them.
        PickWrapperEngine(program);
        Archive().SetUserProfile(program.App().Settings().SaveProfile());
        EXPECT_EQ(program.App().LoadUserProfile(kProfileBuiltIn), 0);
        EXPECT_TRUE(program.ExecuteDdeCommand("[open(\"" + launch + "\")]"));
    };
    second.onLoaded = [&](CProgram& program, CDicomDoc& document) {
        CAudioControl* control = program.Audio() ? program.Audio()->Control() : nullptr;
        CQVAppReports* reports = program.Reports();
        if (!control || !reports) return true;
        control->SetDeviceNames({"qvcapture", "qvplayback"});
        if (!ServeUntil([&] {
                return control->AttachedReport() && (reports->ReadState(document.GetStudyAt(0)) & kReportUsable) != 0;
            }))
            return true;
        const size_t before = WrapperLog(program).size();
        // The reader records: the wrapper is asked first, then the report
        // comes forward and the recording starts into it.
        RunCommand(program, "SetAudioRecord", 1);
        recorded = ServeUntil([&] { return control->IsRecording(); });
        page = reinterpret_cast<uintptr_t>(program.App().ReportWindow().GetDictationTarget(field));
        RunCommand(program, "SetAudioRecord", 0);
        ServeUntil([&] { return !control->IsRecording(); });
        dictationLog = WrapperLog(program).substr(before);
        // The wrapper hears "exit viewer" on a thread of its own.
        void* module = Wrapper(program).ModuleForTests();
        auto fire = module ? reinterpret_cast<int (*)(int, const uint16_t*)>(::dlsym(module, "qvTestWrapperFire"))
                           : nullptr;
        if (!fire) return true;
        std::thread engine([&] {
            const std::u16string text = u"exit viewer";
            fired = fire(1, reinterpret_cast<const uint16_t*>(text.c_str())) == 1;
        });
        engine.join();
        // The viewer ends by itself: nothing here closes it.
        return false;
    };
    const SViewerRun dictationRun = RunViewer({}, EUntil::ProgramEnds, {}, second);
    ResetInput();
    ASSERT_TRUE(dictationRun.loaded) << dictationRun.AllMessages();
    EXPECT_EQ(startLog.rfind("initDll=" + PluginsFolder().string() + ";GetSpeechWrapper;", 0), 0u)
        << "loaded at the start: " << startLog;
    ASSERT_TRUE(recorded);
    // The headless display has no web engine, so the report page has no
    // window of its own here and the target is the report window's answer
    // (none); the X11 suite's run has the page's window.
    EXPECT_TRUE(field.empty()) << field;
    // In order (each call is guarded by the wrapper's session, which the
    // log shows as "HasSession;" in between).
    const size_t asked = dictationLog.find("StartDictation;");
    const size_t target = dictationLog.find("SetTarget(" + std::to_string(page) + ");");
    const size_t stopped = dictationLog.find("StopDictation;");
    EXPECT_NE(asked, std::string::npos) << dictationLog;
    EXPECT_NE(target, std::string::npos) << dictationLog;
    EXPECT_NE(stopped, std::string::npos) << dictationLog;
    EXPECT_LT(asked, target) << dictationLog;
    EXPECT_LT(target, stopped) << dictationLog;
    EXPECT_EQ(dictationLog.find("SetTarget("), dictationLog.rfind("SetTarget(")) << "one target: " << dictationLog;
    EXPECT_TRUE(fired) << "the wrapper had its callback from the dictation target";
    EXPECT_FALSE(dictationRun.timedOut) << "\"exit viewer\" did not end the viewer\n" << dictationRun.AllMessages();
}

// A wrapper changed in the plug-ins folder after its install (damaged, or
// swapped by someone) is refused at the next start with a sentence for the
// reader; the wrapper's engine is not offered.
TEST_F(SpeechWrapperProgramTest, AWrapperChangedAfterItsInstallIsRefusedAtTheNextStartAndSaidToTheReader) {
    OfferWrapper();
    SInstall install;
    SViewerHooks first;
    first.onLoaded = [&](CProgram& program, CDicomDoc&) {
        install = InstallFromArchive(program);
        return true;
    };
    const SViewerRun installRun = RunViewer({LaunchFile("wrapper.qvs")}, EUntil::Loaded, {}, first);
    ResetInput();
    ASSERT_TRUE(install.loaded) << installRun.AllMessages();

    {
        const fs::path installed = PluginsFolder() / "FD.so";
        std::string bytes;
        {
            std::ifstream in(installed, std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), {});
        }
        ASSERT_FALSE(bytes.empty());
        bytes[bytes.size() / 2] ^= 1;
        std::ofstream(installed, std::ios::binary | std::ios::trunc) << bytes;
    }
    bool loaded = true;
    std::string refusal, engines;
    size_t notices = 0;
    SViewerHooks second;
    second.onLoaded = [&](CProgram& program, CDicomDoc&) {
        loaded = Wrapper(program).Loaded();
        refusal = Wrapper(program).Refusal();
        notices = program.App().Notifications().PanelCount() + program.App().Notifications().PendingCount();
        PickWrapperEngine(program);
        engines = ListedEngines(program);
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("wrapper.qvs")}, EUntil::Loaded, {}, second);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_FALSE(loaded) << "a changed wrapper is never loaded";
    EXPECT_EQ(refusal, "The speech wrapper FD.so is not loaded: its signature does not verify.");
    EXPECT_GE(notices, 1u) << "said to the reader";
    EXPECT_EQ(engines.find(";4;Fluency;"), std::string::npos) << engines;
}

}  // namespace speech_wrapper_program

namespace speech_engine_menu_program {

using namespace program_test;

class SpeechEngineMenuProgramTest : public ArchiveProgramTest {};

template <class F>
bool ServeUntil(F done) {
    MSG m;
    while (!TimedOut() && !done() && GetMessage(&m, nullptr, 0, 0)) {
        TranslateMessage(&m);
        DispatchMessage(&m);
    }
    return done();
}

constexpr int32_t kToolsMenu = 11004, kSpeechMenu = 10034;

// Tools -> Speech Recognition -> the entry `id`, by clicks on the master
// frame's menu; false when a step is missing.
bool PickSpeechEntry(CProgram& program, int32_t id, std::string& name) {
    CHeadlessHand hand(program);
    CTQMenu* tools = toolbars_walk::MenuOfGroup(program.Frames().MasterFrameWindow(), kToolsMenu);
    if (!tools) return false;
    if (!tools->IsOpen()) toolbars_walk::Click(hand, toolbars_walk::Centre(tools->GetSafeHwnd()), VK_LBUTTON);
    if (!tools->IsOpen() || !tools->GetMenuBody()) return false;
    CTQButton* entry = toolbars_walk::OpenMenuEntry(hand, tools->GetMenuBody()->GetSafeHwnd(), kSpeechMenu, id);
    if (!entry) return false;
    name = entry->GetItem()->GetName();
    toolbars_walk::Click(hand, toolbars_walk::Centre(entry->GetSafeHwnd()), VK_LBUTTON);
    return true;
}

// The default profile's Tools menu holds the engine's menu: its dialogs
// answer as the local engine has them ("Dialog is not supported."), and
// "Close User" closes the engine's speaker.
TEST_F(SpeechEngineMenuProgramTest, TheToolsMenusSpeechEntriesReachTheLocalEngine) {
    audiorig::Rig();
    audiorig::WriteCaptureSource({});
    const std::string launch = LaunchFile("speech-menu.qvs");
    std::vector<std::string> names;
    bool started = false, closedUser = false, picked = true;
    SViewerHooks hooks;
    hooks.atStart = [&](CProgram& program) {
        // The local engine as the reader picked it on the Dictation page.
        CQVApp& app = program.App();
        app.SpeechEngine().SetById(2);
        app.Settings().SetString("Local/SpeechRecog/CaptureDevice", "qvcapture", false);
        Archive().SetUserProfile(app.Settings().SaveProfile());
        EXPECT_EQ(app.LoadUserProfile(kProfileBuiltIn), 0);
        EXPECT_TRUE(program.ExecuteDdeCommand("[open(\"" + launch + "\")]"));
    };
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        ResetInput();
        CSpeechEngineService* engine = program.Audio() ? program.Audio()->SpeechEngine() : nullptr;
        if (!engine) return true;
        started = ServeUntil([&] { return engine->Control().HasEngine() && engine->Control().SpeakerOpen(); });
        // Each dialog entry: the engine's answer shows in a box.
        for (const int32_t id : {33420, 33410, 33422}) {
            std::string name;
            picked = PickSpeechEntry(program, id, name) && picked;
            names.push_back(name);
            InputsDrain(program);
        }
        std::string name;
        picked = PickSpeechEntry(program, 33414, name) && picked;
        names.push_back(name);
        closedUser = ServeUntil([&] { return !engine->Control().SpeakerOpen(); });
        ResetInput();
        return true;
    };
    const SViewerRun run = RunViewer({}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    ASSERT_TRUE(started) << "the local engine took its speaker";
    EXPECT_TRUE(picked) << "Tools > Speech Recognition and its entries";
    EXPECT_EQ(names, (std::vector<std::string>{"Options", "My Commands", "Audio Setup Wizard", "Close User"}));
    size_t unsupported = 0;
    for (const std::string& box : run.boxes)
        if (box == "Dialog is not supported.") ++unsupported;
    EXPECT_EQ(unsupported, 3u) << run.AllMessages();
    EXPECT_TRUE(closedUser) << "\"Close User\" closed the engine's speaker";
}

}  // namespace speech_engine_menu_program
