// The Audio toolbar of the report frame, clicked and typed into as the
// reader does on the server's screen, on the audio streams' paced test
// device (capture gives a tone made by sox at a microphone's pace, playback
// sounds into a file the test reads): Record shows
// the input level on the meter while the tone comes in, "Playback speed"
// typed as 1.5 plays the dictation in two thirds of its time, Delete asks
// before it drops new dictation after the position, and "Upload report"
// sends what is left as the report's audio/wav part, which sox decodes to
// the recording.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "app/dialogs/KitNotificationPanel.h"
#include "app/frames/PanelFrames.h"
#include "app/program/Program.h"
#include "app/program/ProgramAudio.h"
#include "app/shell/AppReports.h"
#include "app/shell/AppShell.h"
#include "app/shell/QVApp.h"
#include "commands/Command.h"
#include "commands/CommandsContainer.h"
#include "dicom/DcvStudy.h"
#include "dicom/QVReport.h"
#include "dicom/WaveFile.h"
#include "reports/dictation/AudioBinding.h"
#include "reports/dictation/AudioControl.h"
#include "reports/panels/ReportPanel.h"
#include "widgets/Menu.h"
#include "widgets/MessageBox.h"
#include "widgets/NumericInput.h"
#include "widgets/NotificationPanel.h"
#include "widgets/NumericInputItem.h"
#include "widgets/ToolbarRow.h"
#include "tests/reports/AudioRig.h"
#include "tests/program/NotificationSupport.h"
#include "tests/program/x11/X11ProgramSupport.h"

namespace dictation_toolbar_x11 {

using namespace x11_program;
namespace fs = std::filesystem;

// The launch file `launch` for a site whose archive takes multipart reports
// (a dictation goes up as a WAV file of its own), written into `folder`.
std::string MultipartLaunchOf(const std::string& launch, const fs::path& folder) {
    std::ifstream in(launch, std::ios::binary);
    std::string text{std::istreambuf_iterator<char>(in), {}};
    const size_t at = text.find("#ViewSessionID:");
    EXPECT_NE(at, std::string::npos);
    if (at != std::string::npos) text.insert(at, "#MultiPart: Yes\r\n");
    const std::string path = (folder / "multipart.qvs").string();
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    return path;
}

class DictationToolbarX11 : public X11ProgramTest {
protected:
    std::string MultipartLaunch() { return MultipartLaunchOf(launch, home.Root()); }
};

// The number input of the value item `id` shown under `root`, or null.
CTQToolbarNumericInput* NumberInputIn(HWND root, int32_t id) {
    CTQToolbarNumericInput* found = nullptr;
    EnumChildWindows(root, [&](HWND child) {
        auto* item = dynamic_cast<CTQToolbarNumericInput*>(CWindowObject::FromHandle(child));
        if (item && IsWindowVisible(child) && item->GetControl() && item->GetControl()->GetData() &&
            item->GetControl()->GetData()->GetId() == static_cast<uint32_t>(id))
            found = item;
        return found ? FALSE : TRUE;
    });
    return found;
}

// The visible button of the item `id` on the frame's toolbars (not in a menu).
CTQButton* ToolbarButton(HWND frame, int32_t id) {
    CTQButton* button = toolbars_walk::ButtonOfItem(frame, id);
    return button && IsWindowVisible(button->GetSafeHwnd()) ? button : nullptr;
}

// Where the reader finds the item `id` of the Audio toolbar: on the toolbar,
// or, when the frame is too narrow for it, behind the toolbar's "More"
// button, which a click opens. Null when it is in neither.
HWND ReachAudioItem(CXTestHand& hand, HWND frame, int32_t id) {
    auto shownIn = [id](HWND root) -> HWND {
        if (CTQButton* button = toolbars_walk::ButtonOfItem(root, id)) return button->GetSafeHwnd();
        if (CTQToolbarNumericInput* input = NumberInputIn(root, id)) return input->GetSafeHwnd();
        return nullptr;
    };
    CTQToolbar* audio = nullptr;
    EnumChildWindows(frame, [&](HWND child) {
        auto* bar = dynamic_cast<CTQToolbar*>(CWindowObject::FromHandle(child));
        if (bar && IsWindowVisible(child) && bar->GetGroup() && bar->GetGroup()->GetName() == "Audio Toolbar")
            audio = bar;
        return audio ? FALSE : TRUE;
    });
    if (!audio) return nullptr;
    if (HWND shown = shownIn(audio->GetSafeHwnd())) return shown;
    const std::vector<int32_t>& hidden = audio->GetOverflowIds();
    if (std::find(hidden.begin(), hidden.end(), id) == hidden.end()) return nullptr;
    auto* more = dynamic_cast<CTQMenu*>(audio->GetOverflowButton());
    if (!more || !IsWindowVisible(more->GetSafeHwnd())) return nullptr;
    if (!more->IsOpen()) toolbars_walk::Click(hand, toolbars_walk::Centre(more->GetSafeHwnd()), VK_LBUTTON);
    if (!hand.Until([&] { return more->IsOpen() && more->GetMenuBody(); })) return nullptr;
    return shownIn(more->GetMenuBody()->GetSafeHwnd());
}

// The whole of a file (empty when it cannot be read).
std::string DictationBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string{std::istreambuf_iterator<char>(in), {}};
}

// What the reader's Record and Stop on the report frame's Audio toolbar left.
struct SRecordedAtStop {
    CDcvStudy* study = nullptr;  // the report's study
    CAudioControl* control = nullptr;
    bool keptBeforeStop = true;  // the study had a report kept on this machine before Record
    int recordedMs = -1;
    std::string stoppedBytes;  // the recorder's file right after the Stop
    bool kept = false;         // the study's report was kept on this machine after it
};

// The reader opens the report frame from the Session menu, records the
// paced tone from the Audio toolbar for 2.5 s and stops it with a second
// click; the steps wait for the recorder's posted save.
SRecordedAtStop RecordAndStop(Display* dpy, CProgram& program) {
    SRecordedAtStop recorded;
    CAudioControl* control = program.Audio() ? program.Audio()->Control() : nullptr;
    CAppShell* shell = program.Frames().Shell();
    EXPECT_TRUE(control && shell);
    if (!control || !shell) return recorded;
    recorded.control = control;
    CXTestHand hand(dpy, program);
    const HWND frame = shell->Panels().Report().hwnd;
    EXPECT_TRUE(toolbars_walk::PickMenuEntry(hand, program.Frames().MasterFrameWindow(), 11001, 985));
    EXPECT_TRUE(X11LoopUntil(program, [&] { return IsWindowVisible(frame) != 0; }));
    SetWindowPos(frame, HWND_TOP, 10, 100, 1900, 700, SWP_SHOWWINDOW);
    CReportPanel* panel = nullptr;
    EXPECT_TRUE(X11LoopUntil(program, [&] {
        panel = dynamic_cast<CReportPanel*>(shell->Panels().ReportPanels().CurrentPanel(false));
        return panel && panel->Report() && control->AttachedReport() == panel->Report();
    }));
    CQVReport* report = panel ? panel->Report() : nullptr;
    CDcvStudy* study = report ? report->Study() : nullptr;
    EXPECT_NE(study, nullptr);
    if (!study) return recorded;
    recorded.study = study;
    auto click = [&](int32_t id) {
        const HWND button = ReachAudioItem(hand, frame, id);
        EXPECT_NE(button, nullptr) << "item " << id << " on the Audio toolbar";
        if (button) toolbars_walk::Click(hand, toolbars_walk::Centre(button), VK_LBUTTON);
    };
    recorded.keptBeforeStop = study->HasLocalReportFile();
    click(CTQAudioControl::kRecordCommand);
    EXPECT_TRUE(X11LoopUntil(program, [&] { return control->IsRecording(); })) << "recording";
    EXPECT_TRUE(X11LoopUntil(program, [&] { return control->GetPosition(nullptr, nullptr) >= 2500; }));
    click(CTQAudioControl::kRecordCommand);
    EXPECT_TRUE(X11LoopUntil(program, [&] { return !control->IsRecording(); })) << "a second click stops";
    control->GetPosition(nullptr, &recorded.recordedMs);
    recorded.stoppedBytes = DictationBytes(control->AttachedPath());
    // Kept once the recorder's posted save ran.
    recorded.kept = X11LoopUntil(program, [&] { return study->HasLocalReportFile(); });
    EXPECT_TRUE(recorded.kept) << "kept on this machine";
    return recorded;
}

// Sign changes a second of 16-bit samples at `rate`, halved: the tone's pitch.
double Pitch(const std::vector<int16_t>& samples, unsigned rate) {
    if (samples.size() < rate) return 0;
    size_t crossings = 0;
    for (size_t i = 1; i < samples.size(); ++i) crossings += (samples[i - 1] < 0) != (samples[i] < 0);
    return double(crossings) / 2.0 / (double(samples.size()) / rate);
}

std::vector<int16_t> Head(const std::vector<int16_t>& samples, size_t count) {
    return std::vector<int16_t>(samples.begin(), samples.begin() + long(std::min(count, samples.size())));
}

// The sound devices are the audio streams' paced test device (ALSA's file
// device hands a file over at once and then endless frames, so a recording
// there runs to hundreds of seconds in a few): the capture gives the tone
// at a microphone's pace, the playback sounds into a file in real time.
TEST_F(DictationToolbarX11, RecordShowsTheLevelTheTempoPlaysFasterDeleteAsksAndTheUploadCarriesTheRecording) {
    audiorig::Rig();
    const std::vector<int16_t> tone = audiorig::Tone(5.0);
    const audiorig::SPacedDevice device(tone);
    const fs::path recordingCopy = audiorig::Rig().folder / "toolbar-recording.wav";
    const fs::path uploadedCopy = audiorig::Rig().folder / "toolbar-uploaded.wav";
    const char* shots = std::getenv("QV_AUDIO_SHOT_DIR");

    bool checked = false;
    std::vector<std::string> questions;
    bool answerYes = false;
    int recordedMs = 0, keptMs = 0;
    size_t playedSamples = 0;
    double playedPitch = 0;
    std::string upload;
    SViewerHooks hooks;
    hooks.onBox = [&](CProgram&, CTQMessageBox& box) {
        questions.push_back(box.GetText());
        box.OnButton(answerYes ? kIdYes : kIdNo);
    };
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        CAudioControl* control = program.Audio() ? program.Audio()->Control() : nullptr;
        EXPECT_NE(control, nullptr);
        if (!control) return true;
        CAppShell* shell = program.Frames().Shell();
        if (!shell) return true;
        CXTestHand hand(dpy, program);
        // The reader opens the report frame from the Session menu.
        const HWND frame = shell->Panels().Report().hwnd;
        EXPECT_TRUE(toolbars_walk::PickMenuEntry(hand, program.Frames().MasterFrameWindow(), 11001, 985));
        EXPECT_TRUE(X11LoopUntil(program, [&] { return IsWindowVisible(frame) != 0; })) << "the frame shows";
        SetWindowPos(frame, HWND_TOP, 10, 100, 1900, 700, SWP_SHOWWINDOW);
        X11LoopUntil(program, [&] { return false; }, 300);
        CReportPanel* panel = nullptr;
        EXPECT_TRUE(X11LoopUntil(program, [&] {
            panel = dynamic_cast<CReportPanel*>(shell->Panels().ReportPanels().CurrentPanel(false));
            return panel && panel->Report() && control->AttachedReport() == panel->Report();
        })) << "the recorder follows the shown report";
        if (!panel) return true;
        CQVReport* report = panel->Report();

        if (shots) {
            RECT whole{};
            GetWindowRect(frame, &whole);
            toolbars_walk::RedrawAll();
            SavePixelsPng(SyncedScreenPixels(dpy, whole), whole.right - whole.left, whole.bottom - whole.top,
                          std::string(shots) + "/report-frame-audio.png");
        }
        // The Audio toolbar: the meter, the five commands and both values,
        // looked up at each use (the toolbars may be laid out anew).
        for (const int32_t id : {CTQAudioControl::kLevelMeter, CTQAudioControl::kRecordCommand,
                                 CTQAudioControl::kPlayCommand, CTQAudioControl::kSeekStartCommand,
                                 CTQAudioControl::kSeekEndCommand, CTQAudioControl::kDeleteCommand,
                                 CTQAudioControl::kPositionValue, CTQAudioControl::kTempoValue})
            EXPECT_NE(ReachAudioItem(hand, frame, id), nullptr) << "item " << id << " on the Audio toolbar";
        Corvane::ICommand* deleteCommand = program.App().Commands()->FindById(CTQAudioControl::kDeleteCommand);
        EXPECT_NE(deleteCommand, nullptr);
        if (!deleteCommand) return true;
        auto click = [&](int32_t id) {
            const HWND button = ReachAudioItem(hand, frame, id);
            EXPECT_NE(button, nullptr) << "item " << id << " on the Audio toolbar";
            if (button) toolbars_walk::Click(hand, toolbars_walk::Centre(button), VK_LBUTTON);
        };
        auto clickDelete = [&] {
            EXPECT_TRUE(X11LoopUntil(program, [&] { return !deleteCommand->GetDisableGroup().IsHeld(); }))
                << "Delete is on";
            click(CTQAudioControl::kDeleteCommand);
        };
        const int32_t record = CTQAudioControl::kRecordCommand, play = CTQAudioControl::kPlayCommand,
                      seekStart = CTQAudioControl::kSeekStartCommand;
        auto lengthMs = [&] {
            int length = -1;
            control->GetPosition(nullptr, &length);
            return length;
        };

        // The sample's own dictation goes first: from the start, Delete
        // leaves nothing once the reader says Yes.
        click(seekStart);
        EXPECT_TRUE(X11LoopUntil(program, [&] { return control->GetPosition(nullptr, nullptr) == 0; }));
        EXPECT_GT(lengthMs(), 0) << "the sample's report brings a dictation";
        answerYes = true;
        clickDelete();
        EXPECT_TRUE(X11LoopUntil(program, [&] { return lengthMs() == 0; })) << "the sample's dictation goes";
        EXPECT_EQ(questions.size(), 1u);
        questions.clear();
        answerYes = false;

        // Record: the meter's pixels while nothing comes in, then while the
        // tone does.
        RECT meterRect{};
        GetWindowRect(ReachAudioItem(hand, frame, CTQAudioControl::kLevelMeter), &meterRect);
        toolbars_walk::RedrawAll();
        const std::vector<uint32_t> quiet = SyncedScreenPixels(dpy, meterRect);
        if (shots)
            SavePixelsPng(quiet, meterRect.right - meterRect.left, meterRect.bottom - meterRect.top,
                          std::string(shots) + "/level-quiet.png");
        click(record);
        EXPECT_TRUE(X11LoopUntil(program, [&] { return control->IsRecording(); })) << "recording";
        std::vector<uint32_t> loud;
        size_t changed = 0;
        EXPECT_TRUE(X11LoopUntil(program, [&] {
            loud = SyncedScreenPixels(dpy, meterRect);
            changed = 0;
            for (size_t i = 0; i < std::min(loud.size(), quiet.size()); ++i) changed += loud[i] != quiet[i];
            return changed > 10;
        })) << "the meter shows the tone's level: " << changed << " pixels changed, strength "
            << control->InputStrength().GetValue() << ", position " << control->GetPosition(nullptr, nullptr)
            << ", recording " << control->IsRecording() << ", questions " << questions.size();
        EXPECT_GT(control->InputStrength().GetValue(), 0);
        if (shots)
            SavePixelsPng(loud, meterRect.right - meterRect.left, meterRect.bottom - meterRect.top,
                          std::string(shots) + "/level-loud.png");
        EXPECT_TRUE(X11LoopUntil(program, [&] { return control->GetPosition(nullptr, nullptr) >= 3500; }));
        click(record);
        EXPECT_TRUE(X11LoopUntil(program, [&] { return !control->IsRecording(); })) << "a second click stops";
        recordedMs = lengthMs();
        // After each recording the attached file holds the sound.
        std::error_code error;
        fs::copy_file(control->AttachedPath(), recordingCopy, fs::copy_options::overwrite_existing, error);
        EXPECT_FALSE(error) << control->AttachedPath() << ": " << error.message();
        X11LoopUntil(program, [&] { return control->InputStrength().GetValue() == 0; }, 2000);
        toolbars_walk::RedrawAll();
        const std::vector<uint32_t> after = SyncedScreenPixels(dpy, meterRect);
        EXPECT_EQ(after, quiet) << "the meter falls back when the recording ends";

        // "Playback speed": clicked, emptied, 1.5 typed and Enter (inside
        // the "More" menu the input takes the keys through the key hook).
        const HWND speedWindow = ReachAudioItem(hand, frame, CTQAudioControl::kTempoValue);
        auto* speed = dynamic_cast<CTQToolbarNumericInput*>(CWindowObject::FromHandle(speedWindow));
        EXPECT_NE(speed, nullptr) << "\"Playback speed\" on the Audio toolbar";
        if (!speed) return true;
        CNumericInput& input = *speed->GetControl();
        toolbars_walk::Click(hand, toolbars_walk::Centre(input.GetSafeHwnd()), VK_LBUTTON);
        EXPECT_TRUE(hand.Until([&] {
            return GetFocus() == input.GetSafeHwnd() || CNumericInput::KeyHookOwner() == &input;
        })) << "a click gives the input the keys";
        PressKey(dpy, XK_Home);
        for (size_t i = input.GetText().size(); i > 0; --i) PressKey(dpy, XK_Delete);
        EXPECT_TRUE(hand.Until([&] { return input.GetText().empty(); })) << "left: " << input.GetText();
        for (KeySym key : {XK_1, XK_period, XK_5}) PressKey(dpy, key);
        PressKey(dpy, XK_Return);
        EXPECT_TRUE(X11LoopUntil(program, [&] { return program.Audio()->Binding().Tempo() == 1.5; }))
            << "the speed takes the typed value; the input shows " << input.GetText();
        if (input.IsHookMode()) PressKey(dpy, XK_Escape);
        toolbars_walk::RedrawAll();

        // Seek to start and Play: the device hears the dictation at 1.5x.
        click(seekStart);
        EXPECT_TRUE(X11LoopUntil(program, [&] { return control->GetPosition(nullptr, nullptr) == 0; }));
        click(play);
        EXPECT_TRUE(X11LoopUntil(program, [&] { return control->State() == CAudioPlayRecord::kPlaying; }))
            << "playing";
        EXPECT_TRUE(
            X11LoopUntil(program, [&] { return control->State() == CAudioPlayRecord::kStopped; }, 60000));
        const std::vector<int16_t> played = audiorig::ReadRaw16(device.playbackFile);
        playedSamples = played.size();
        playedPitch = Pitch(played, 11025);

        // Played again from the start and stopped after a while: Delete
        // asks before it drops the new sound after the position; No keeps
        // it, Yes leaves what lies before.
        click(seekStart);
        EXPECT_TRUE(X11LoopUntil(program, [&] { return control->GetPosition(nullptr, nullptr) == 0; }));
        click(play);
        EXPECT_TRUE(X11LoopUntil(program, [&] { return control->GetPosition(nullptr, nullptr) >= 1200; }));
        click(play);
        EXPECT_TRUE(X11LoopUntil(program, [&] { return control->State() == CAudioPlayRecord::kStopped; }));
        const int position = control->GetPosition(nullptr, nullptr);
        EXPECT_GT(position, 1000);
        EXPECT_LT(position, recordedMs - 500);
        clickDelete();
        EXPECT_TRUE(X11LoopUntil(program, [&] { return questions.size() == 1; })) << "Delete asks";
        X11LoopUntil(program, [&] { return false; }, 300);
        EXPECT_EQ(lengthMs(), recordedMs) << "No keeps the dictation";
        answerYes = true;
        clickDelete();
        EXPECT_TRUE(X11LoopUntil(program, [&] { return questions.size() == 2; })) << "Delete asks again";
        EXPECT_TRUE(X11LoopUntil(program, [&] { return lengthMs() < recordedMs; })) << "Yes shortens it";
        keptMs = lengthMs();
        EXPECT_NEAR(keptMs, position, 30) << "what lay before the position stays";

        // "Upload report" from the frame's Report Tools menu.
        const uint64_t before = fixture->ReportUploads();
        const uint64_t answers = program.Reports() ? program.Reports()->SentResultsTaken() : 0;
        EXPECT_TRUE(toolbars_walk::PickMenuEntry(hand, frame, 11106, 1648));
        EXPECT_TRUE(X11LoopUntil(program, [&] { return fixture->ReportUploads() > before; })) << "an upload";
        upload = fixture->LastReportUpload();
        // The archive's answer taken in, the report is sent: the end asks nothing.
        EXPECT_TRUE(X11LoopUntil(program, [&] { return program.Reports()->SentResultsTaken() > answers; }))
            << "the upload's answer";
        EXPECT_NE(report, nullptr);
        checked = true;
        return true;
    };
    const SViewerRun run = RunViewer({MultipartLaunch()}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(checked) << run.AllMessages();

    // Played at 1.5x: two thirds of the recording's samples, within a GSM
    // block, at the tone's own pitch (the tempo keeps the pitch).
    EXPECT_GE(recordedMs, 3000);
    const double expected = recordedMs / 1000.0 * 11025 / 1.5;
    EXPECT_NEAR(double(playedSamples), expected, 320.0) << playedSamples << " samples for " << recordedMs << " ms";
    EXPECT_NEAR(playedPitch, 440.0, 15.0);

    ASSERT_EQ(questions.size(), 2u);
    for (const std::string& question : questions) EXPECT_EQ(question, "Do you want to delete the rest of the dictation?");

    // The upload: one multipart body whose audio/wav part sox decodes to the
    // recording's first `keptMs`.
    ASSERT_EQ(upload.rfind("\r\n--", 0), 0u) << upload.substr(0, 200);
    const std::string boundary = upload.substr(4, upload.find("\r\n", 4) - 4);
    std::map<std::string, std::string> parts;
    for (auto& [name, content] : ReadFormParts(upload, boundary)) parts[name] = content;
    ASSERT_TRUE(parts.count("int0_sound")) << upload.substr(0, 600);
    EXPECT_NE(upload.find("name=\"int0_sound\"; filename=\"report_0.wav\"\r\nContent-Type: audio/wav\r\n"),
              std::string::npos);
    std::ofstream(uploadedCopy, std::ios::binary) << parts["int0_sound"];
    CWaveFile uploaded;
    ASSERT_TRUE(uploaded.OpenRead(uploadedCopy.string()));
    EXPECT_NEAR(uploaded.GetLengthMs(), keptMs, 30);
    uploaded.Close();
    const std::vector<int16_t> sent = audiorig::SoxDecode(uploadedCopy.string());
    const std::vector<int16_t> recording = audiorig::SoxDecode(recordingCopy.string());
    const size_t kept = size_t(keptMs) * 11025 / 1000;
    EXPECT_NEAR(double(sent.size()), double(kept), 320.0);
    EXPECT_LT(audiorig::RelativeError(Head(recording, kept), sent), 0.05) << "the recording's own blocks";
    EXPECT_LT(audiorig::RelativeError(Head(tone, kept), sent), 0.5) << "sox hears the tone that was recorded";
}

// What the reader recorded and stopped is kept on this machine at once, as
// a locally saved report with its dictation (written beside and renamed,
// so a viewer that dies after the stop leaves it whole, and the next start
// offers it as any locally saved report): the reader records the tone from
// the Audio toolbar and stops, and the study's saved report holds the
// recording the recorder stopped before anything else runs.
TEST_F(DictationToolbarX11, ARecordingIsKeptOnThisMachineAtItsStop) {
    audiorig::Rig();
    const std::vector<int16_t> tone = audiorig::Tone(5.0);
    const audiorig::SPacedDevice device(tone);
    SRecordedAtStop recorded;
    std::string keptBytes, attachedBytes;
    SViewerHooks first;
    first.onLoaded = [&](CProgram& program, CDicomDoc&) {
        recorded = RecordAndStop(dpy, program);
        if (!recorded.kept) return true;
        keptBytes = DictationBytes(recorded.study->GetDictationFilePath(0));
        attachedBytes = DictationBytes(recorded.control->AttachedPath());
        return true;
    };
    const SViewerRun firstRun = RunViewer({MultipartLaunch()}, EUntil::Loaded, {}, first);
    ASSERT_TRUE(firstRun.loaded) << firstRun.AllMessages();
    ASSERT_TRUE(recorded.kept);
    EXPECT_FALSE(recorded.keptBeforeStop) << "nothing was kept before the recording";
    ASSERT_GE(recorded.recordedMs, 2500);
    EXPECT_FALSE(keptBytes.empty());
    EXPECT_EQ(keptBytes, attachedBytes) << "the kept dictation is the one the recorder stopped";
    EXPECT_EQ(recorded.stoppedBytes, keptBytes);
}

// A viewer killed (SIGKILL: no handler, no exit code of its own runs) right
// after the reader stopped a recording loses none of it: the next start
// offers the report kept at the stop, and taking the offer brings back the
// dictation the recorder stopped, byte for byte.
//
// The killed viewer is a child of this test program, made before anything
// here opened the display or started a thread (the fork copies neither
// the display connection nor a lock another thread holds); the archive
// then starts in this process, tells the child its launch file through a
// pipe, and serves both viewers. The next start runs here, on a
// connection of its own.
class DictationKilledX11 : public ::testing::Test {};

TEST_F(DictationKilledX11, ARecordingStoppedOutlivesTheViewersKillAndTheNextStartBringsItBack) {
    auto& server = qvtest::CXvfbServer::Get();
    if (!server.Ok()) GTEST_SKIP() << "X11 backend not tested: " << server.Error();
    OFLog::configure(OFLogger::FATAL_LOG_LEVEL);
    setenv("QV_VIRTUAL_MONITORS", kMonitors, 1);
    CViewerHome home;
    audiorig::Rig();
    const std::vector<int16_t> tone = audiorig::Tone(5.0);
    const audiorig::SPacedDevice device(tone);
    const fs::path atStop = home.Root() / "dictation-at-stop.wav";
    int launchPipe[2];
    ASSERT_EQ(pipe(launchPipe), 0);
    const pid_t viewer = fork();
    ASSERT_GE(viewer, 0);
    if (viewer == 0) {
        close(launchPipe[1]);
        std::string launchPath;
        char c;
        while (read(launchPipe[0], &c, 1) == 1) launchPath.push_back(c);
        close(launchPipe[0]);
        if (launchPath.empty()) _exit(3);
        Display* own = XOpenDisplay(server.Name().c_str());
        if (!own || std::string(DisplayBackendName()) != "x11") _exit(4);
        SViewerHooks first;
        first.onLoaded = [&](CProgram& program, CDicomDoc&) {
            const SRecordedAtStop recorded = RecordAndStop(own, program);
            if (!recorded.kept || recorded.recordedMs < 2500 || recorded.keptBeforeStop) _exit(5);
            // What the recorder stopped, for the next start to be held against.
            const fs::path part = atStop.string() + ".part";
            std::ofstream(part, std::ios::binary | std::ios::trunc) << recorded.stoppedBytes;
            fs::rename(part, atStop);
            kill(getpid(), SIGKILL);
            return true;
        };
        RunViewer({launchPath}, EUntil::Loaded, {}, first);
        _exit(6);  // the viewer ended before the kill
    }
    close(launchPipe[0]);

    SFixtureOptions options;
    options.folder = QV_BUILT_SAMPLES;
    CFixtureServer archive(options);
    std::string error;
    ASSERT_TRUE(archive.Start(error)) << error;
    const std::string plain = (home.Root() / "x11.qvs").string();
    ASSERT_TRUE(archive.WriteLaunchText(plain, error)) << error;
    const std::string launch = MultipartLaunchOf(plain, home.Root());
    ASSERT_EQ(write(launchPipe[1], launch.data(), launch.size()), ssize_t(launch.size()));
    close(launchPipe[1]);
    // The child ends by the kill once the recording is kept; one that hangs
    // is killed here at the bound and fails the test by its status.
    const int handle = int(syscall(SYS_pidfd_open, viewer, 0));
    ASSERT_GE(handle, 0);
    pollfd ended{handle, POLLIN, 0};
    const bool inTime = poll(&ended, 1, 240000) > 0;
    close(handle);
    if (!inTime) kill(viewer, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(viewer, &status, 0), viewer);
    ASSERT_TRUE(inTime) << "the first viewer did not record, stop and keep in 240 s";
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the first viewer ended otherwise: " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    const std::string stopped = DictationBytes(atStop.string());
    ASSERT_GT(stopped.size(), 2500u * 11025 / 1000) << "2.5 s of dictation at least";

    ASSERT_STREQ(DisplayBackendName(), "x11");
    Display* dpy = XOpenDisplay(server.Name().c_str());
    ASSERT_NE(dpy, nullptr);
    std::string notice, before, restored;
    bool offered = false, taken = false;
    SViewerHooks second;
    second.onLoaded = [&](CProgram& program, CDicomDoc& document) {
        CQVAppReports* reports = program.Reports();
        CDcvStudy* study = document.GetStudyAt(0);
        EXPECT_TRUE(reports && study);
        if (!reports || !study) return true;
        offered = study->HasLocalReportFile();
        // The offer, once the archive's report was read with its lock.
        CTQNotificationPanel* panel = nullptr;
        X11LoopUntil(program, [&] {
            const auto shown = NotificationPanelsHolding(program, "Locally saved report file found.");
            panel = shown.empty() ? nullptr : shown.front();
            return panel != nullptr;
        }, 60000);
        EXPECT_NE(panel, nullptr) << "the kept report is offered";
        if (!panel) return true;
        notice = panel->GetMessage();
        if (CQVReport* report = reports->ReportOf(study)) before = DictationBytes(report->GetDictationFile(0));
        // The reader's click on it; the question's first button, Yes, takes it.
        CXTestHand hand(dpy, program);
        toolbars_walk::Click(hand, toolbars_walk::Centre(panel->GetSafeHwnd()), VK_LBUTTON);
        taken = X11LoopUntil(program, [&] { return !study->HasLocalReportFile(); });
        if (CQVReport* report = reports->ReportOf(study)) restored = DictationBytes(report->GetDictationFile(0));
        return true;
    };
    // The viewer takes its launch file away once read: the archive's study
    // list writes a new one for the next start.
    ASSERT_TRUE(archive.WriteLaunchText(plain, error)) << error;
    const SViewerRun again = RunViewer({MultipartLaunchOf(plain, home.Root())}, EUntil::Loaded, {}, second);
    XCloseDisplay(dpy);
    ASSERT_TRUE(again.loaded) << again.AllMessages();
    EXPECT_TRUE(offered) << "the report kept at the stop is on this machine at the next start";
    ASSERT_TRUE(taken) << again.AllMessages();
    ASSERT_EQ(again.boxes.size(), 1u) << again.AllMessages();
    EXPECT_NE(again.boxes[0].find("Are you sure you want to overwrite the current report?"), std::string::npos)
        << again.boxes[0];
    EXPECT_NE(notice.find("Locally saved report file found."), std::string::npos) << notice;
    EXPECT_NE(before, stopped) << "the archive's report came first, without the new dictation";
    EXPECT_EQ(restored.size(), stopped.size());
    EXPECT_TRUE(restored == stopped) << "the dictation the recorder stopped comes back whole";
}

}  // namespace dictation_toolbar_x11
