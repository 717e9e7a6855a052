// The dictation recorder in the running viewer against the fixture archive,
// on ALSA's file devices (capture reads a tone made by sox, playback writes a
// file the test reads): the audio commands follow the recorder, the
// microphone's texts reach it, and a dictation recorded into the sample
// study's report goes to the archive with the report.

#include <algorithm>
#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/program/ProgramAudio.h"
#include "app/shell/AppReports.h"
#include "app/shell/QVApp.h"
#include "app/shell/ReportWindow.h"
#include "commands/CommandData.h"
#include "commands/CommandsContainer.h"
#include "commands/ViewerCommands.h"
#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "dicom/DcvStudy.h"
#include "dicom/QVReport.h"
#include "dicom/WaveFile.h"
#include "platform/LocalChannel.h"
#include "reports/dictation/MicrophoneTopics.h"
#include "reports/dictation/SpeechEngineService.h"
#include "settings/TextHelpers.h"
#include "tests/program/ActivePanelSupport.h"
#include "tests/program/ProgramTestSupport.h"
#include "tests/reports/AudioRig.h"

namespace dictation_audio_program {

using namespace program_test;

class DictationAudioProgramTest : public ArchiveProgramTest {};

template <class F>
bool ServeUntil(F done) {
    MSG m;
    while (!TimedOut() && !done() && GetMessage(&m, nullptr, 0, 0)) {
        TranslateMessage(&m);
        DispatchMessage(&m);
    }
    return done();
}

int RunAudio(CProgram& program, const char* name, int value = -2) {
    auto* command = program.App().Commands()->FindByName(name);
    EXPECT_NE(command, nullptr) << name;
    if (!command) return -2;
    return command->Run(value == -2 ? nullptr : new Corvane::CCD_Data<int32_t>(value));
}

// Which of Record, Play, Delete, Seek to start and Seek to end are not held.
std::string Enabled(CProgram& program) {
    std::string on;
    const std::pair<const char*, const char*> commands[] = {{"R", "SetAudioRecord"},
                                                            {"P", "SetAudioPlay"},
                                                            {"D", "DeleteRecordedAudio"},
                                                            {"S", "SeekToStartOfAudio"},
                                                            {"E", "SeekToEndOfAudio"}};
    for (const auto& [letter, name] : commands) {
        auto* command = program.App().Commands()->FindByName(name);
        on += command && !command->GetDisableGroup().IsHeld() ? letter : "-";
    }
    return on;
}

TEST_F(DictationAudioProgramTest, ADictationRecordedIntoTheReportIsPlayedAndUploadedWithIt) {
    audiorig::Rig();  // the ALSA test devices, before the viewer opens any
    const std::vector<int16_t> tone = audiorig::Tone(30.0);
    audiorig::WriteCaptureSource(tone);
    std::string groupsIdle, groupsAttached, groupsRecording, groupsAfter;
    int lengthBefore = -1;
    int modeForward = -1, modeAfterStop = -1, recordedMs = 0, uploadResult = -1, recordingFormat = 0;
    double playedSeconds = 0;
    std::string upload;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc& document) {
        CAudioControl* control = program.Audio() ? program.Audio()->Control() : nullptr;
        EXPECT_NE(control, nullptr) << "the program made its recorder";
        if (!control) return true;
        control->SetDeviceNames({"qvcapture", "qvplayback"});
        groupsIdle = Enabled(program);
        // The microphone driver's texts reach the recorder's device commands.
        program.App().HandleExternalCommand("{speechmike 4}");
        modeForward = control->DeviceMode();
        program.App().HandleExternalCommand("{speechmike 0x2}");
        modeAfterStop = control->DeviceMode();

        CQVAppReports* reports = program.Reports();
        CDcvStudy* study = document.GetStudyAt(0);
        if (!reports || !study) return true;
        if (!ServeUntil([&] { return (reports->ReadState(study) & kReportUsable) != 0; })) return true;
        CQVReport* report = reports->ReportOf(study);
        if (!report) return true;
        // The recorder follows the current report study's current
        // interpretation by itself, with the dictation the report's read brought.
        ServeUntil([&] {
            int length = 0;
            control->GetPosition(nullptr, &length);
            return control->AttachedReport() == report && length > 0;
        });
        EXPECT_EQ(control->AttachedReport(), report) << "the recorder is bound to the report";
        recordingFormat = ReportHooks().RecordingFormat().formatTag;
        groupsAttached = Enabled(program);
        control->GetPosition(nullptr, &lengthBefore);
        EXPECT_EQ(RunAudio(program, "SetAudioRecord", 1), 0);
        groupsRecording = Enabled(program);
        EXPECT_TRUE(control->IsRecording());
        ServeUntil([&] { return control->GetPosition(nullptr, nullptr) >= 3000; });
        EXPECT_EQ(RunAudio(program, "SetAudioRecord", 0), 0);
        EXPECT_FALSE(control->IsRecording());
        groupsAfter = Enabled(program);
        const CReportInterpretation* item = report->FindInterpretation(report->CurrentInterpretation(), false);
        recordedMs = item ? item->dictationLength : 0;

        EXPECT_EQ(RunAudio(program, "SeekToStartOfAudio"), 0);
        EXPECT_EQ(RunAudio(program, "SetAudioPlay", 1), 0);
        ServeUntil([&] { return control->State() == CAudioPlayRecord::kStopped; });
        playedSeconds = double(audiorig::ReadRaw16(audiorig::Rig().playbackFile).size()) / 11025;

        const uint64_t before = Archive().ReportUploads();
        uploadResult = RunAudio(program, "UploadCurrentReport");
        ServeUntil([&] { return Archive().ReportUploads() > before; });
        upload = Archive().LastReportUpload();
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("dictation.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_EQ(groupsIdle, "R----") << "nothing attached: only Record";
    EXPECT_EQ(modeForward, kDeviceForwardHeld);
    EXPECT_EQ(modeAfterStop, kDeviceIdle);
    // The sample report comes with a dictation of its own.
    ASSERT_GT(lengthBefore, 0);
    EXPECT_EQ(groupsAttached, "RPDSE");
    EXPECT_EQ(groupsRecording, "R----");
    EXPECT_EQ(groupsAfter, "RPDSE");
    EXPECT_GE(recordedMs, 3000);
    EXPECT_NEAR(playedSeconds, recordedMs / 1000.0, 0.05);
    EXPECT_EQ(uploadResult, 0);
    // The report's record text carries the whole dictation: the former
    // one, then the recording (inserted at its end, where the
    // interpretation was left).
    const size_t at = upload.find("int0_sound=");
    ASSERT_NE(at, std::string::npos) << upload.substr(0, 400);
    const size_t end = upload.find('&', at);
    const std::vector<uint8_t> wave =
        DecodeText6Bit(UrlDecode(upload.substr(at + 11, end == std::string::npos ? std::string::npos : end - at - 11)));
    const std::string path = (audiorig::Rig().folder / "uploaded.wav").string();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(wave.data()), std::streamsize(wave.size()));
    CWaveFile uploaded;
    ASSERT_TRUE(uploaded.OpenRead(path));
    EXPECT_NEAR(uploaded.GetLengthMs(), recordedMs, 1);
    uploaded.Close();
    const std::vector<int16_t> decoded = audiorig::SoxDecode(path);
    const size_t from = size_t(lengthBefore) * 11025 / 1000;
    ASSERT_GT(decoded.size(), from + 3 * 11025);
    const std::vector<int16_t> recorded(decoded.begin() + long(from), decoded.end());
    // New sound is coded in GSM 6.10, the dictation format: it keeps the
    // tone's shape, not its samples (the codec's own tests allow as much).
    EXPECT_EQ(recordingFormat, 0x31) << "new dictation is GSM";
    EXPECT_LT(audiorig::RelativeError(tone, recorded), 0.5) << "sox hears the tone that was recorded";
}

// What the microphone's driver sends on the local channel, answered by the
// viewer while the test serves its messages: 1 taken, 0 not, negative: no answer.
int SendMicrophoneText(uint32_t topic, const std::string& text, std::string* reason = nullptr) {
    std::atomic<int> answer{-1};
    std::string because;
    std::thread sender([&] {
        SChannelFrame reply;
        const EChannelRequestResult sent =
            SendChannelRequest(DefaultChannelPath(), {kFrameDdeExecute, topic, text}, reply, 20000);
        because = reply.payload;
        answer = sent == kAnswered ? int(reply.argument) : -2 - int(sent);
    });
    ServeUntil([&] { return answer.load() != -1; });
    sender.join();
    if (reason) *reason = because;
    return answer;
}

TEST_F(DictationAudioProgramTest, TheMicrophonesControlTopicIsTakenOnlyWithItsEngineAndOtherTopicsAreRefused) {
    int withoutEngine = -5, setupStop = -5, otherTopic = -5, modeAfter = -5;
    std::string reason;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        CAudioControl* control = program.Audio() ? program.Audio()->Control() : nullptr;
        EXPECT_NE(control, nullptr);
        // The sample user dictates with no engine that drives the
        // microphone through the control topic.
        withoutEngine = SendMicrophoneText(kExecuteTopicControl, "{speechmike 4}", &reason);
        setupStop = SendMicrophoneText(kExecuteTopicSetupStop, "{speechmike 4}");
        otherTopic = SendMicrophoneText(9, "{speechmike 4}");
        if (control) modeAfter = control->DeviceMode();
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("dictation.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_EQ(withoutEngine, 0) << "answered, not taken";
    EXPECT_FALSE(reason.empty()) << "the driver hears why";
    EXPECT_EQ(setupStop, 0);
    EXPECT_EQ(otherTopic, 0);
    EXPECT_EQ(modeAfter, kDeviceIdle) << "nothing reached the recorder";
}

TEST_F(DictationAudioProgramTest, WithTheLocalEngineRunningTheMicrophonesControlTopicReachesTheRecorder) {
    audiorig::Rig();
    audiorig::WriteCaptureSource({});  // the engine hears nothing
    int taken = -5, mode = -5;
    bool engineControl = false;
    const std::string launch = LaunchFile("dictation.qvs");
    SViewerHooks hooks;
    hooks.atStart = [&](CProgram& program) {
        CQVApp& app = program.App();
        // The reader's engine is the one that takes the microphone's
        // commands (engine 2); the settings page that picks it is not
        // there yet, so the test picks it.
        app.SpeechEngine().SetById(2);
        app.Settings().SetString("Local/SpeechRecog/CaptureDevice", "qvcapture", false);
        EXPECT_EQ(app.LoadUserProfile(kProfileBuiltIn), 0);
        EXPECT_TRUE(program.ExecuteDdeCommand("[open(\"" + launch + "\")]"));
    };
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        CAudioControl* control = program.Audio() ? program.Audio()->Control() : nullptr;
        if (!control) return true;
        engineControl = program.Audio()->LocalEngineRunning();
        taken = SendMicrophoneText(kExecuteTopicControl, "{speechmike 4}");
        mode = control->DeviceMode();
        return true;
    };
    const SViewerRun run = RunViewer({}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_TRUE(engineControl) << "the local engine runs for engine 2";
    EXPECT_EQ(taken, 1) << "taken with the engine";
    EXPECT_EQ(mode, kDeviceForwardHeld) << "the text reached the recorder";
}

// espeak-ng speaks the phrase as 16 kHz samples, the local engine's rate.
std::vector<int16_t> Spoken(const std::string& phrase) {
    const auto wav = audiorig::Rig().folder / "voice.wav";
    const auto raw = audiorig::Rig().folder / "voice.raw";
    audiorig::Run("espeak-ng -w " + wav.string() + " \"" + phrase + "\" 2>&1");
    audiorig::Run("sox " + wav.string() + " -r 16000 -c 1 -b 16 -e signed -t raw " + raw.string() + " pad 0.5 0.5 2>&1");
    return audiorig::ReadRaw16(raw);
}

TEST_F(DictationAudioProgramTest, ASpokenRecordStartsTheRecorderThroughTheControlTopic) {
    audiorig::Rig();
    audiorig::WriteCaptureSource({});
    bool recording = false;
    const std::string launch = LaunchFile("dictation.qvs");
    SViewerHooks hooks;
    hooks.atStart = [&](CProgram& program) {
        CQVApp& app = program.App();
        // As above: the test picks engine 2, which the settings page would;
        // the reader's profile has the engine listen for commands always
        // (with "While dictating" its microphone sleeps until a dictation
        // starts).
        app.SpeechEngine().SetById(2);
        app.Settings().SetString("Local/SpeechRecog/CaptureDevice", "qvcapture", false);
        app.Settings().SetInt("Settings/SpeechRecog/ListenCommand", 2, false);
        Archive().SetUserProfile(app.Settings().SaveProfile());
        EXPECT_EQ(app.LoadUserProfile(kProfileBuiltIn), 0);
        EXPECT_TRUE(program.ExecuteDdeCommand("[open(\"" + launch + "\")]"));
    };
    hooks.onLoaded = [&](CProgram& program, CDicomDoc& document) {
        CAudioControl* control = program.Audio() ? program.Audio()->Control() : nullptr;
        CQVAppReports* reports = program.Reports();
        if (!control || !reports) return true;
        control->SetDeviceNames({"qvcapture", "qvplayback"});
        if (!ServeUntil([&] {
                return control->AttachedReport() && (reports->ReadState(document.GetStudyAt(0)) & kReportUsable) != 0;
            }))
            return true;
        // The reader says "record" into the engine's microphone.
        audiorig::WriteCaptureSource(Spoken("record"));
        recording = ServeUntil([&] { return control->IsRecording(); });
        if (recording) RunAudio(program, "SetAudioRecord", 0);
        return true;
    };
    const SViewerRun run = RunViewer({}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_TRUE(recording) << "the spoken command ran the record command";
}

// The engine listens for commands always: "next frame" said into its
// microphone moves the active panel's image on by one, through the viewer's
// control topic as an outside client's text; with "While dictating" the
// same words are not taken until a dictation starts.
TEST_F(DictationAudioProgramTest, ASpokenNextFrameMovesTheActivePanelsImageOnlyWhileTheEngineListens) {
    for (const int listen : {kListenAlways, kListenWhileDictating}) {
        SCOPED_TRACE(listen);
        audiorig::Rig();
        audiorig::WriteCaptureSource({});
        CDcvImage *before = nullptr, *after = nullptr, *next = nullptr;
        bool prepared = false;
        const std::string launch = LaunchFile("dictation.qvs");
        SViewerHooks hooks;
        hooks.atStart = [&](CProgram& program) {
            CQVApp& app = program.App();
            app.SpeechEngine().SetById(2);
            app.Settings().SetString("Local/SpeechRecog/CaptureDevice", "qvcapture", false);
            app.Settings().SetInt("Settings/SpeechRecog/ListenCommand", listen, false);
            Archive().SetUserProfile(app.Settings().SaveProfile());
            EXPECT_EQ(app.LoadUserProfile(kProfileBuiltIn), 0);
            EXPECT_TRUE(program.ExecuteDdeCommand("[open(\"" + launch + "\")]"));
        };
        hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
            CSpeechEngineService* engine = program.Audio() ? program.Audio()->SpeechEngine() : nullptr;
            CImagePanel* ct = InputsSeriesPanel(program, true);
            EXPECT_NE(engine, nullptr);
            EXPECT_NE(ct, nullptr);
            if (!engine || !ct) return true;
            InputsActivate(program, *ct);
            EXPECT_EQ(program.PanelHost()->GetActivePanel(), ct);
            // The speaker is taken and prepared as the engine's own events say.
            prepared = ServeUntil([&] { return engine->Control().ListenMode() == listen; });
            CTileImg* tile = ct->GetFirstViewTile();
            EXPECT_NE(tile, nullptr);
            if (!tile || !tile->GetGroup()) return true;
            before = tile->GetImage();
            const std::vector<CDcvImage*> images = tile->GetGroup()->GetImages();
            auto at = std::find(images.begin(), images.end(), before);
            next = at != images.end() && at + 1 != images.end() ? *(at + 1) : nullptr;
            audiorig::WriteCaptureSource(Spoken("next frame"));
            // The engine hears the words to their end; taken, they come back
            // through the control topic and move the image.
            ServeUntil([&] { return engine->Objects().Utterances() >= 1; });
            if (listen == kListenAlways) ServeUntil([&] { return ct->GetFirstViewTile()->GetImage() != before; });
            InputsDrain(program);
            after = ct->GetFirstViewTile()->GetImage();
            return true;
        };
        const SViewerRun run = RunViewer({}, EUntil::Loaded, {}, hooks);
        ASSERT_TRUE(run.loaded) << run.AllMessages();
        EXPECT_TRUE(prepared) << "the engine took its speaker and listen mode";
        ASSERT_NE(before, nullptr);
        ASSERT_NE(next, nullptr);
        if (listen == kListenAlways) EXPECT_EQ(after, next) << "the next image shows";
        else EXPECT_EQ(after, before) << "the sleeping microphone takes no command";
    }
}

// "set state read" said while the engine listens sets the report of the
// report study to 50 through the report panel, as the "Read" entry of the
// report fields does; the reader has the report panel open (after the
// profile load of the run's start, so its toolbars are the new layout's).
TEST_F(DictationAudioProgramTest, ASpokenSetStateReadPutsFiftyIntoTheReportStudysStatus) {
    audiorig::Rig();
    audiorig::WriteCaptureSource({});
    std::string before = "?", after = "?";
    bool prepared = false, reportOpened = false;
    const std::string launch = LaunchFile("dictation.qvs");
    SViewerHooks hooks;
    hooks.atStart = [&](CProgram& program) {
        CQVApp& app = program.App();
        app.SpeechEngine().SetById(2);
        app.Settings().SetString("Local/SpeechRecog/CaptureDevice", "qvcapture", false);
        app.Settings().SetInt("Settings/SpeechRecog/ListenCommand", kListenAlways, false);
        Archive().SetUserProfile(app.Settings().SaveProfile());
        EXPECT_EQ(app.LoadUserProfile(kProfileBuiltIn), 0);
        EXPECT_TRUE(program.ExecuteDdeCommand("[open(\"" + launch + "\")]"));
    };
    hooks.onLoaded = [&](CProgram& program, CDicomDoc& document) {
        CSpeechEngineService* engine = program.Audio() ? program.Audio()->SpeechEngine() : nullptr;
        CQVAppReports* reports = program.Reports();
        if (!engine || !reports) return true;
        reportOpened = ServeUntil([&] { return program.App().ReportWindow().FirstReportDone(); });
        Corvane::ICommand* show = program.App().Commands()->FindById(kCommandShowReport);
        if (show) show->Run(nullptr);
        prepared = ServeUntil([&] { return engine->Control().ListenMode() == kListenAlways; });
        CQVReport* report = reports->ReportOf(document.GetStudyAt(0));
        if (!report) return true;
        before = report->StatusText();
        audiorig::WriteCaptureSource(Spoken("set state read"));
        ServeUntil([&] { return report->StatusText() == "50"; });
        after = report->StatusText();
        return true;
    };
    const SViewerRun run = RunViewer({}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_TRUE(reportOpened);
    EXPECT_TRUE(prepared);
    EXPECT_NE(before, "50");
    EXPECT_EQ(after, "50") << "the spoken command set the report's status";
}

}  // namespace dictation_audio_program
