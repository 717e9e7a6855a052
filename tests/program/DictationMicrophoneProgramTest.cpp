// A dictation microphone at the running viewer: the machine's microphone
// setting names a pipe that stands in for the device's input node, the test
// writes the key records a push-button microphone sends into it, and the
// recorder records into the sample study's report, with the start and stop
// sounds played on the ALSA file device. The one-shot word that writes the
// voice command file runs as a real process.

#include <fcntl.h>
#include <linux/input.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/dialogs/QVDialog.h"
#include "app/dialogs/RecordListDialog.h"
#include "app/frames/PanelFrames.h"
#include "app/program/ProgramAudio.h"
#include "app/shell/AppShell.h"
#include "app/shell/AppReports.h"
#include "app/shell/QVApp.h"
#include "app/shell/ReportWindow.h"
#include "commands/CommandsContainer.h"
#include "dicom/DcvStudy.h"
#include "documents/DicomDoc.h"
#include "reports/dictation/DictationCommands.h"
#include "reports/dictation/Microphone.h"
#include "reports/dictation/WaitingAllReports.h"
#include "settings/PropertyManager.h"
#include "widgets/FileChooser.h"
#include "tests/common/PseudoTerminal.h"
#include "tests/program/ActivePanelSupport.h"
#include "tests/program/ProgramTestSupport.h"
#include "tests/reports/AudioRig.h"

namespace dictation_microphone_program {

using namespace program_test;
namespace fs = std::filesystem;

class DictationMicrophoneProgramTest : public ArchiveProgramTest {};

template <class F>
bool ServeUntil(F done) {
    MSG m;
    while (!TimedOut() && !done() && GetMessage(&m, nullptr, 0, 0)) {
        TranslateMessage(&m);
        DispatchMessage(&m);
    }
    return done();
}

// A press and its release of one key, as the microphone's node sends them,
// into the node's other end.
void WriteKey(int fd, uint16_t code) {
    std::vector<input_event> records(4);
    records[0].type = EV_KEY, records[0].code = code, records[0].value = 1;
    records[1].type = EV_SYN;
    records[2].type = EV_KEY, records[2].code = code, records[2].value = 0;
    records[3].type = EV_SYN;
    const ssize_t size = ssize_t(records.size() * sizeof(input_event));
    EXPECT_EQ(write(fd, records.data(), size_t(size)), size);
}

void PressKey(const std::string& pipe, uint16_t code) {
    const int fd = open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0) << "the viewer reads the microphone's node";
    WriteKey(fd, code);
    close(fd);
}

// The program's recorder, on the recorder tests' own devices, and its
// microphone; false (a failure) without them.
bool RecorderAndMicrophone(CProgram& program, CAudioControl*& control, CDictationMicrophone*& microphone) {
    control = program.Audio() ? program.Audio()->Control() : nullptr;
    microphone = program.Audio() ? program.Audio()->Microphone() : nullptr;
    EXPECT_TRUE(control && microphone);
    if (!control || !microphone) return false;
    control->SetDeviceNames({"qvcapture", "qvplayback"});
    return true;
}

// The machine's microphone setting naming `devices` and its sound device; a
// push-button microphone in "Toggle to talk" (and what `more` sets) in the
// reader's profile, loaded from the archive; then the launch file opened.
void StartOnAPushButtonMicrophone(CProgram& program, CFixtureServer& archive, const std::string& devices,
                                  const std::string& launch,
                                  const std::function<void(CPropertyManager&)>& more = {}) {
    CQVApp& app = program.App();
    app.Settings().SetString("Local/Audio/MicrophoneDevices", devices, false);
    app.Settings().SetString("Local/Audio/PlaybackDevice", "qvsounds", false);
    app.Settings().SetInt("Settings/Audio/SpeechMikeType", 1, false);
    app.Settings().SetInt("Settings/Audio/SpeechMikeMode", 1, false);
    if (more) more(app.Settings());
    archive.SetUserProfile(app.Settings().SaveProfile());
    EXPECT_EQ(app.LoadUserProfile(kProfileBuiltIn), 0);
    EXPECT_TRUE(program.ExecuteDdeCommand("[open(\"" + launch + "\")]"));
}

// What every opening of the sounds device played, in order.
std::vector<uint8_t> PlayedSounds() {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(audiorig::Rig().folder))
        if (entry.path().filename().string().rfind("sounds.raw", 0) == 0) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    std::vector<uint8_t> all;
    for (const fs::path& file : files) {
        std::ifstream in(file, std::ios::binary);
        all.insert(all.end(), std::istreambuf_iterator<char>(in), {});
    }
    return all;
}

TEST_F(DictationMicrophoneProgramTest, RecordPressedTwiceOnAPushButtonMicrophoneRecordsAndStopsWithBothSounds) {
    audiorig::Rig();  // the ALSA test devices, before the viewer opens any
    audiorig::WriteCaptureSource(audiorig::Tone(30.0));
    for (const auto& entry : fs::directory_iterator(audiorig::Rig().folder))
        if (entry.path().filename().string().rfind("sounds.raw", 0) == 0) fs::remove(entry.path());
    const std::string pipe = (audiorig::Rig().folder / "microphone-event").string();
    fs::remove(pipe);
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const std::string launch = LaunchFile("dictation.qvs");
    bool recordingAfterFirst = false, recordingAfterSecond = true, reportShown = false, reportHiddenBefore = false;
    int recordedMs = 0, devices = 0;
    SViewerHooks hooks;
    hooks.atStart = [&](CProgram& program) {
        CQVApp& app = program.App();
        // The machine's microphone and sound device; the sample user's
        // profile, as scripts/run.sh's archive offers it, picks a
        // push-button microphone in "Toggle to talk" with the record sounds
        // (and the click, on by default).
        app.Settings().SetString("Local/Audio/MicrophoneDevices", pipe + "#6174", false);
        app.Settings().SetString("Local/Audio/PlaybackDevice", "qvsounds", false);
        Archive().SetUserProfile(CFixtureServer::SpeechDropProfile(home.Root().string()));
        EXPECT_EQ(app.LoadUserProfile(kProfileBuiltIn), 0);
        EXPECT_TRUE(program.ExecuteDdeCommand("[open(\"" + launch + "\")]"));
    };
    hooks.onLoaded = [&](CProgram& program, CDicomDoc& document) {
        CAudioControl* control = program.Audio() ? program.Audio()->Control() : nullptr;
        CDictationMicrophone* microphone = program.Audio() ? program.Audio()->Microphone() : nullptr;
        EXPECT_NE(control, nullptr);
        EXPECT_NE(microphone, nullptr);
        if (!control || !microphone) return true;
        // The recorder's own devices, as the recorder's test gives them.
        control->SetDeviceNames({"qvcapture", "qvplayback"});
        devices = int(microphone->Devices().size());
        int32_t type = -1;
        program.App().Settings().GetInt("Settings/Audio/SpeechMikeType", type, false);
        EXPECT_EQ(type, 1) << "the reader's microphone type came with the profile";
        EXPECT_TRUE(microphone->Active()) << "the microphone takes events";
        EXPECT_TRUE(microphone->DocumentWithStudies());
        if (!ServeUntil([&] {
                // The study's report was read and the recorder is bound to it.
                return control->AttachedReport() && (program.Reports()->ReadState(document.GetStudyAt(0)) & kReportUsable) != 0;
            }))
            return true;
        CAppShell* shell = program.Frames().Shell();
        const HWND reportFrame = shell ? shell->Panels().Report().hwnd : nullptr;
        reportHiddenBefore = !reportFrame || !IsWindowVisible(reportFrame);
        PressKey(pipe, KEY_RECORD);
        recordingAfterFirst = ServeUntil([&] { return control->IsRecording(); });
        // The record command brought the report forward for the dictation.
        reportShown = shell && shell->Panels().Report().hwnd && IsWindowVisible(shell->Panels().Report().hwnd);
        ServeUntil([&] { return control->GetPosition(nullptr, nullptr) >= 1500; });
        PressKey(pipe, KEY_RECORD);
        ServeUntil([&] { return !control->IsRecording(); });
        recordingAfterSecond = control->IsRecording();
        recordedMs = control->GetPosition(nullptr, nullptr);
        return true;
    };
    const SViewerRun run = RunViewer({}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_EQ(devices, 1) << "the pipe is the one microphone";
    EXPECT_TRUE(recordingAfterFirst) << "toggle to talk: the first press and release records";
    EXPECT_TRUE(reportHiddenBefore);
    EXPECT_TRUE(reportShown) << "the report frame came forward for the dictation";
    EXPECT_FALSE(recordingAfterSecond) << "the second stops";
    EXPECT_GE(recordedMs, 1500);
    // Each press clicks; the first release starts with its sound, the second
    // stops with its own.
    std::vector<uint8_t> expected;
    for (int sound : {2, 0, 2, 1}) {
        const std::vector<uint8_t> part = MicrophoneSound(sound);
        expected.insert(expected.end(), part.begin(), part.end());
    }
    const std::vector<uint8_t> played = PlayedSounds();
    EXPECT_EQ(played.size(), expected.size());
    EXPECT_TRUE(played == expected) << "click, record start, click, record stop";
}

// The indicator records written so far that set LED_MISC (the recording
// light): its values in order.
void ReadRecordingLight(test_terminal::STerminal& node, std::vector<int>& values) {
    while (node.HasRecords())
        for (const input_event& e : node.Read(1))
            if (e.type == EV_LED && e.code == LED_MISC) values.push_back(e.value);
}

// The site's key table ("Settings/Audio/MicrophoneKeyMap", from the user's
// profile) makes Play the record button of a push-button microphone whose
// node takes indicator records ("+led": a pseudo-terminal stands in for it).
// Play, the default table's play button, pressed records and the node's
// recording light goes on; pressed again it stops, and the light goes off.
TEST_F(DictationMicrophoneProgramTest, TheSitesKeyTableDrivesTheRecorderAndTheRecordingLightFollowsIt) {
    audiorig::Rig();
    audiorig::WriteCaptureSource(audiorig::Tone(30.0));
    test_terminal::STerminal node;
    ASSERT_FALSE(node.path.empty());
    const std::string launch = LaunchFile("dictation.qvs");
    bool recordingAfterPlay = false, recordingAfterSecond = true;
    size_t devices = 0;
    std::vector<int> lightWhenRecording, lightWhenStopped;
    SViewerHooks hooks;
    hooks.atStart = [&](CProgram& program) {
        StartOnAPushButtonMicrophone(program, Archive(), node.path + "#6174+led", launch, [](CPropertyManager& settings) {
            settings.SetString("Settings/Audio/MicrophoneKeyMap", std::to_string(KEY_PLAY) + "=6", false);
        });
    };
    hooks.onLoaded = [&](CProgram& program, CDicomDoc& document) {
        CAudioControl* control = nullptr;
        CDictationMicrophone* microphone = nullptr;
        if (!RecorderAndMicrophone(program, control, microphone)) return true;
        devices = microphone->Devices().size();
        if (!ServeUntil([&] {
                return control->AttachedReport() && (program.Reports()->ReadState(document.GetStudyAt(0)) & kReportUsable) != 0;
            }))
            return true;
        std::vector<int> before;
        ReadRecordingLight(node, before);  // what the start wrote (every light off)
        WriteKey(node.master, KEY_PLAY);
        recordingAfterPlay = ServeUntil([&] { return control->IsRecording(); });
        ServeUntil([&] {
            ReadRecordingLight(node, lightWhenRecording);
            return !lightWhenRecording.empty() && lightWhenRecording.back() == 1;
        });
        ServeUntil([&] { return control->GetPosition(nullptr, nullptr) >= 500; });
        WriteKey(node.master, KEY_PLAY);
        ServeUntil([&] { return !control->IsRecording(); });
        recordingAfterSecond = control->IsRecording();
        ServeUntil([&] {
            ReadRecordingLight(node, lightWhenStopped);
            return !lightWhenStopped.empty() && lightWhenStopped.back() == 0;
        });
        return true;
    };
    const SViewerRun run = RunViewer({}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_EQ(devices, 1u) << "the terminal is the one microphone";
    EXPECT_TRUE(recordingAfterPlay) << "Play is the site's record button";
    ASSERT_FALSE(lightWhenRecording.empty());
    EXPECT_EQ(std::count(lightWhenRecording.begin(), lightWhenRecording.end(), 1), ptrdiff_t(lightWhenRecording.size()))
        << "the recording light went on and stayed on";
    EXPECT_FALSE(recordingAfterSecond) << "toggle to talk: the second press stops";
    ASSERT_FALSE(lightWhenStopped.empty());
    EXPECT_EQ(lightWhenStopped.back(), 0) << "and the light went off";
}


TEST_F(DictationMicrophoneProgramTest, TheOneShotWordWritesTheVoiceCommandFileIntoTheCurrentFolder) {
    const fs::path folder = fs::temp_directory_path() / ("qvdc-" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    int status = -1;
    const std::string out =
        ToolOutput("cd " + folder.string() + " && " + std::string(QV_VIEWER_PROGRAM) + " -dc", status);
    EXPECT_EQ(status, 0) << out;
    std::ifstream in(folder / "dragon_commands.xml", std::ios::binary);
    const std::string written{std::istreambuf_iterator<char>(in), {}};
    fs::remove_all(folder);
    EXPECT_EQ(written, DictationCommandFileText());
}

// "Download voice commands" (the settings page's button): the file chooser
// offers "dragon_commands.xml" among XML files; the file lands where the
// reader chose, and nothing is written when the reader cancels. The
// chooser is answered by a double (the kit's chooser has its own tests).
struct SVoiceCommandsChooser final : IFileChooser {
    std::vector<SFileChooserRequest> asked;
    std::string answer;  // empty: cancelled
    bool ChooseFile(HWND, const SFileChooserRequest& request, SFileChooserAnswer* out) override {
        asked.push_back(request);
        if (answer.empty()) return false;
        out->path = answer;
        return true;
    }
};

TEST_F(DictationMicrophoneProgramTest, DownloadVoiceCommandsSavesTheFileWhereTheReaderChooses) {
    const fs::path folder = fs::temp_directory_path() / ("qvvoice-" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    SVoiceCommandsChooser chooser;
    bool held = true;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        Corvane::ICommand* command = program.App().Commands()->FindByName("DownloadDNSCommands");
        EXPECT_NE(command, nullptr);
        if (!command) return true;
        held = command->GetDisableGroup().IsHeld();
        SetFileChooser(&chooser);
        command->Run(nullptr);  // cancelled
        chooser.answer = (folder / "mine").string();  // the default extension is added
        command->Run(nullptr);
        SetFileChooser(nullptr);
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("report.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_FALSE(held) << "the command is released";
    ASSERT_EQ(chooser.asked.size(), 2u);
    EXPECT_TRUE(chooser.asked[0].save);
    EXPECT_EQ(chooser.asked[0].name, "dragon_commands.xml");
    ASSERT_FALSE(chooser.asked[0].types.empty());
    EXPECT_EQ(chooser.asked[0].types[0].patterns, "*.xml");
    std::ifstream in(folder / "mine.xml", std::ios::binary);
    const std::string written{std::istreambuf_iterator<char>(in), {}};
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path().filename().string());
    fs::remove_all(folder);
    EXPECT_EQ(files, std::vector<std::string>{"mine.xml"}) << "the cancelled choice wrote nothing";
    EXPECT_EQ(written, DictationCommandFileText());
}

// The reports arrive after the document finished loading (the archive
// reads them on their own road): the report study's report still comes
// forward the moment the last one is read, so that the microphone, the
// report commands and the report frame find it without a press of their own.
TEST_F(DictationMicrophoneProgramTest, AReportReadAfterLoadingEndedBringsTheReportStudysReportForward) {
    bool doneAtLoad = true, allRead = false, doneWhenRead = false;
    CDcvStudy* reportStudy = nullptr;
    CDcvStudy* firstStudy = nullptr;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc& document) {
        CReportWindow& window = program.App().ReportWindow();
        CQVAppReports* reports = program.Reports();
        if (!reports) return true;
        doneAtLoad = window.FirstReportDone();
        firstStudy = document.GetStudyAt(0);
        allRead = ServeUntil([&] {
            for (CDcvStudy* study : document.Studies())
                if ((reports->ReadState(study) & kReportUsable) == 0) return false;
            return true;
        });
        // Nothing else ran in between: the read itself brought it forward.
        doneWhenRead = window.FirstReportDone();
        reportStudy = window.Host() ? window.Host()->ReportStudy() : nullptr;
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("report.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_FALSE(doneAtLoad) << "the reports were still being read when loading ended";
    ASSERT_TRUE(allRead);
    EXPECT_TRUE(doneWhenRead) << "the last report read opened the first study's report";
    EXPECT_EQ(reportStudy, firstStudy);
}

// The microphone's Record pressed twice while the document's reports are
// still being read: nothing is recorded, one "Waiting to load all reports"
// shows on its own thread, and it ends by itself (answer 1) once the reports
// are in.
TEST_F(DictationMicrophoneProgramTest, PressedBeforeTheReportsAreInItWaitsForThemInOneWindowOfItsOwn) {
    audiorig::Rig();
    const std::string pipe = (audiorig::Rig().folder / "microphone-wait").string();
    fs::remove(pipe);
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const std::string launch = LaunchFile("report.qvs");
    bool readyAtLoad = true, recording = true;
    std::atomic<int> shown{0}, answer{0};
    std::atomic<bool> otherThread{false};
    std::string title;
    SViewerHooks hooks;
    hooks.atStart = [&](CProgram& program) {
        // A push-button microphone on the pipe, as the first test's site has it.
        StartOnAPushButtonMicrophone(program, Archive(), pipe + "#6174", launch);
    };
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        CAudioControl* control = program.Audio() ? program.Audio()->Control() : nullptr;
        CDictationMicrophone* microphone = program.Audio() ? program.Audio()->Microphone() : nullptr;
        CReportsWaitThread* waiting = program.Audio() ? program.Audio()->WaitingForReports() : nullptr;
        EXPECT_TRUE(control && microphone && waiting);
        if (!control || !microphone || !waiting) return true;
        control->SetDeviceNames({"qvcapture", "qvplayback"});
        EXPECT_TRUE(microphone->Active());
        readyAtLoad = program.App().ReportWindow().FirstReportDone();
        if (readyAtLoad) return true;
        const std::thread::id interfaceThread = std::this_thread::get_id();
        // Told on the dialog's thread.
        waiting->shown = [&, interfaceThread](CWaitingAllReports& dialog) {
            otherThread = std::this_thread::get_id() != interfaceThread;
            title = dialog.GetTitle();
            ++shown;
        };
        waiting->ended = [&](int result) { answer = result; };
        PressKey(pipe, KEY_RECORD);
        PressKey(pipe, KEY_RECORD);
        EXPECT_TRUE(ServeUntil([&] { return answer.load() != 0; })) << "the wait ends";
        recording = control->IsRecording();
        return true;
    };
    const SViewerRun run = RunViewer({}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    ASSERT_FALSE(readyAtLoad) << "the reports were still being read when loading ended";
    EXPECT_EQ(shown.load(), 1) << "two presses, one dialog";
    EXPECT_TRUE(otherThread.load()) << "on a thread of its own";
    EXPECT_EQ(title, CQVApp::GetProductTitle());
    EXPECT_EQ(answer.load(), CWaitingAllReports::kReady) << "the reports came in";
    EXPECT_FALSE(recording) << "the presses were not acted on";
}

}  // namespace dictation_microphone_program

namespace dictation_microphone_program {

// The sample study and a prior CT of the sample patient: two studies to
// record for.
class DictationMicrophoneTwoStudiesTest : public ArchiveProgramTest {
public:
    static void SetUpTestSuite() { StartArchiveWithPriorCT(4, 7, 64); }
};

// The image panel of a series of the study that the grid shows, or null.
CImagePanel* ShownPanelOf(CProgram& program, CDcvStudy* study) {
    for (const SDocumentSeries& series : program.Hanging()->Source().ListSeries()) {
        if (series.study != study) continue;
        CGridCell* cell = program.Hanging()->FindCell(series.studyId, series.series);
        auto* content = cell ? dynamic_cast<CImageCellPanel*>(cell->GetContent()) : nullptr;
        if (content && content->Panel().GetFirstView()) return &content->Panel();
    }
    return nullptr;
}

// The sound rig with a tone to capture and a fresh folder of watched
// microphones holding one, "mic-1" (a FIFO).
fs::path FreshMicrophoneFolder(const std::string& name) {
    audiorig::Rig();
    audiorig::WriteCaptureSource(audiorig::Tone(30.0));
    const fs::path folder = audiorig::Rig().folder / name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    EXPECT_EQ(mkfifo((folder / "mic-1").c_str(), 0600), 0);
    return folder;
}

// Once both reports are read, the reader clicks the prior's images and
// presses Record on the microphone `first`: served until a dialog came
// (`dialogs` lists the hook's). The recorder, or null when the run cannot
// go on.
CAudioControl* RecordOverThePrior(CProgram& program, CDicomDoc& document, const fs::path& first,
                                  const std::vector<std::string>& dialogs) {
    CAudioControl* control = nullptr;
    CDictationMicrophone* microphone = nullptr;
    if (!RecorderAndMicrophone(program, control, microphone)) return nullptr;
    EXPECT_TRUE(ServeUntil([&] { return document.StudyCount() == 2; }));
    const std::vector<CDcvStudy*> studies = document.Studies();
    if (studies.size() != 2) return nullptr;
    EXPECT_TRUE(ServeUntil([&] {
        for (CDcvStudy* study : studies)
            if ((program.Reports()->ReadState(study) & kReportUsable) == 0) return false;
        return control->AttachedReport() != nullptr;
    })) << "both reports read";
    CImagePanel* prior = ShownPanelOf(program, studies[1]);
    EXPECT_NE(prior, nullptr) << "the prior is shown";
    if (!prior) return nullptr;
    // The reader clicks the prior's images.
    InputsActivate(program, *prior);
    PressKey(first.string(), KEY_RECORD);
    EXPECT_TRUE(ServeUntil([&] { return !dialogs.empty(); })) << "the record list came";
    InputsDrain(program);
    return control;
}

// A microphone connected or removed while a dialog is open closes only the
// record list: the reader looks at the prior's images, the main study's
// report is the report study, so the microphone's Record asks "Select study
// for recording"; a second microphone plugged in meanwhile closes it, and
// nothing is recorded. Then, in the save-image window, that microphone
// pulled out again leaves the window open.
TEST_F(DictationMicrophoneTwoStudiesTest, AMicrophoneComingOrGoingClosesOnlyTheRecordList) {
    const fs::path folder = FreshMicrophoneFolder("microphones");
    const fs::path first = folder / "mic-1", second = folder / "mic-2";
    ASSERT_TRUE(fs::exists(first));
    const std::string launch = LaunchFile("two-studies.qvs");
    std::vector<std::string> dialogs;
    bool recordListOpenAfterPlug = false, saveOpenAfterUnplug = false, recording = true;
    size_t devicesWithSecond = 0, devicesAfterUnplug = 0;
    SViewerHooks hooks;
    hooks.atStart = [&](CProgram& program) {
        StartOnAPushButtonMicrophone(program, Archive(), (folder / "mic-*").string() + "#6174", launch);
    };
    hooks.onDialog = [&](CProgram& program, CTQFloatingWindow& window) {
        dialogs.push_back(window.GetTitle());
        CDictationMicrophone* microphone = program.Audio() ? program.Audio()->Microphone() : nullptr;
        auto* dialog = dynamic_cast<CQVDialog*>(&window);
        if (!microphone || !dialog) {
            window.EndModalLoop(2);
            return;
        }
        const bool recordList = dynamic_cast<CRecordListDialog*>(&window) != nullptr;
        std::vector<std::function<void()>> steps;
        steps.push_back([&, recordList, microphone] {
            // Plugged in (the record list) or pulled out (the other window):
            // served until the microphone has sorted its devices again.
            if (recordList) ASSERT_EQ(mkfifo(second.c_str(), 0600), 0);
            else fs::remove(second);
            const size_t expected = recordList ? 2 : 1;
            ServeUntil([&] { return microphone->ListedDevices().size() == expected; });
            InputsDrain(program);
            (recordList ? devicesWithSecond : devicesAfterUnplug) = microphone->ListedDevices().size();
        });
        // Reached only while the window is still there.
        steps.push_back([&, recordList, dialog] {
            (recordList ? recordListOpenAfterPlug : saveOpenAfterUnplug) = true;
            dialog->EndDialog(2);
        });
        RunDialogSteps(program, dialog->GetSafeHwnd(), std::move(steps));
    };
    hooks.onLoaded = [&](CProgram& program, CDicomDoc& document) {
        CAudioControl* control = RecordOverThePrior(program, document, first, dialogs);
        if (control == nullptr) return true;
        recording = control->IsRecording();
        if (auto* save = program.App().Commands()->FindByName("SaveImage")) save->Run(nullptr);
        return true;
    };
    const SViewerRun run = RunViewer({}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    ASSERT_EQ(dialogs.size(), 2u) << run.AllMessages();
    EXPECT_EQ(dialogs[0], "Select study for recording");
    EXPECT_EQ(devicesWithSecond, 2u);
    EXPECT_FALSE(recordListOpenAfterPlug) << "the microphone plugged in closed the record list";
    EXPECT_FALSE(recording) << "nothing was chosen, nothing recorded";
    EXPECT_EQ(dialogs[1], "Save image");
    EXPECT_EQ(devicesAfterUnplug, 1u);
    EXPECT_TRUE(saveOpenAfterUnplug) << "any other dialog stays";
    fs::remove_all(folder);
}

// A box over the record list when a microphone comes: the list is what the
// microphone closes, and the box over it goes with it (before, the box was
// closed and the list stayed). The program shows no box over the list on
// this road by itself; any box may come over it (one from another thread,
// for one), so the test shows one over the list through the program's modal
// manager.
TEST_F(DictationMicrophoneTwoStudiesTest, AMicrophoneComingWhileABoxIsOverTheRecordListClosesTheListWithTheBox) {
    const fs::path folder = FreshMicrophoneFolder("microphones-box");
    const fs::path first = folder / "mic-1", second = folder / "mic-2";
    ASSERT_TRUE(fs::exists(first));
    const std::string launch = LaunchFile("two-studies.qvs");
    std::vector<std::string> dialogs;
    bool boxRanAfterPlug = true, listRanAfterBox = true, boxShown = false, recording = true;
    size_t devicesWithSecond = 0;
    SViewerHooks hooks;
    hooks.atStart = [&](CProgram& program) {
        StartOnAPushButtonMicrophone(program, Archive(), (folder / "mic-*").string() + "#6174", launch);
    };
    hooks.onBox = [&](CProgram& program, CTQMessageBox& box) {
        boxShown = true;
        CDictationMicrophone* microphone = program.Audio() ? program.Audio()->Microphone() : nullptr;
        if (microphone != nullptr && mkfifo(second.c_str(), 0600) == 0) {
            ServeUntil([&] { return microphone->ListedDevices().size() == 2; });
            InputsDrain(program);
            devicesWithSecond = microphone->ListedDevices().size();
        }
        boxRanAfterPlug = box.IsRunningModal();
        if (boxRanAfterPlug) box.OnButton(box.ButtonIds().front());
    };
    hooks.onDialog = [&](CProgram& program, CTQFloatingWindow& window) {
        dialogs.push_back(window.GetTitle());
        auto* list = dynamic_cast<CRecordListDialog*>(&window);
        if (list == nullptr) {
            window.EndModalLoop(2);
            return;
        }
        std::vector<std::function<void()>> steps;
        steps.push_back([&, list] {
            program.App().Modal().ShowMessageBox(list->GetSafeHwnd(), "A message over the list", "Notice", kMbOk);
            listRanAfterBox = list->IsRunningModal();
            if (listRanAfterBox) list->EndDialog(2);
        });
        RunDialogSteps(program, list->GetSafeHwnd(), std::move(steps));
    };
    hooks.onLoaded = [&](CProgram& program, CDicomDoc& document) {
        CAudioControl* control = RecordOverThePrior(program, document, first, dialogs);
        if (control == nullptr) return true;
        recording = control->IsRecording();
        return true;
    };
    const SViewerRun run = RunViewer({}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    ASSERT_EQ(dialogs.size(), 1u) << run.AllMessages();
    EXPECT_EQ(dialogs[0], "Select study for recording");
    ASSERT_TRUE(boxShown) << run.AllMessages();
    EXPECT_EQ(devicesWithSecond, 2u);
    EXPECT_FALSE(boxRanAfterPlug) << "the box over the list went with it";
    EXPECT_FALSE(listRanAfterBox) << "the microphone plugged in closed the record list";
    EXPECT_FALSE(recording) << "nothing was chosen, nothing recorded";
    fs::remove_all(folder);
}

}  // namespace dictation_microphone_program
