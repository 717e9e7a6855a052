/*
 * Builds the dictation recorder, connects it to the audio commands, the dictation devices, the
 * microphone and the report window, and then serves as the recorder's host. Button events travel
 * from the application or the microphone into the recorder, which calls back here to read
 * settings, ask questions, start or stop dictation and show notices. Uninstall, which the
 * destructor also runs, detaches callbacks before destroying the recorder they use. The speech
 * engine has its own start, separate from Install, but ends in the same teardown.
 */
#include "app/program/ProgramAudio.h"

#include <chrono>

#include "app/shell/DictationDevices.h"
#include "app/shell/QVApp.h"
#include "app/shell/ReportWindow.h"
#include "dicom/QVReport.h"
#include "reports/dictation/SpeechEngineService.h"
#include "reports/dictation/Microphone.h"
#include "reports/dictation/MicrophoneTopics.h"
#include "reports/dictation/WaitingAllReports.h"
#include "settings/LogWriter.h"
#include "settings/NotificationMessage.h"

CProgramAudio::CProgramAudio(CQVApp& app) : m_app(app) {}

CProgramAudio::~CProgramAudio() { Uninstall(); }

bool CProgramAudio::Install(ITQCom& registry, CCommandManager* manager, CDictationDevices& devices) {
    m_control = CAudioControl::Create(this);
    // Leaving here, before any callback or command is set, means a failed Install leaves nothing
    // to undo.
    if (!m_control) return false;
    SAudioDeviceNames names;
    std::string device;
    if (m_app.Settings().GetString("Local/Audio/CaptureDevice", device, false) && !device.empty())
        names.capture = device;
    // Cleared so that the capture device's name cannot carry over into the playback read. A
    // missing or empty setting leaves that member of `names` at its default.
    device.clear();
    if (m_app.Settings().GetString("Local/Audio/PlaybackDevice", device, false) && !device.empty())
        names.playback = device;
    m_control->SetDeviceNames(names);
    m_binding.notify = [this](const std::string& caption, const std::string& text, int ms) {
        Tell(caption, text, ms);
    };
    m_binding.chooseStudy = [this] { return m_app.ChooseRecordingStudy() != 0; };
    m_binding.Bind(*m_control, registry, manager);
    InstallAudioCommands(registry, &m_binding);
    // Registry and devices are kept as plain pointers only so that Uninstall can detach from them;
    // both must outlive the installed state.
    m_registry = &registry;
    m_devices = &devices;
    // The devices get a raw pointer while m_control keeps ownership, so Uninstall has to take it
    // back before the recorder is destroyed.
    devices.SetRecorder(m_control.get());
    m_app.microphoneEvent = [this](uint32_t code) {
        if (m_control) m_control->OnDeviceCommand(int(code));
    };
    // The machine's dictation microphones, switched on for the user's type.
    m_microphone = std::make_unique<CDictationMicrophone>(m_app, devices, *m_control);
    devices.SetMicrophone(m_microphone.get());
    // The microphone's buttons reach "Select study for recording": its
    // confirmation ends it, a recording asks it first.
    m_microphone->seams.recordListActive = [this] { return m_app.RecordChoice().Showing(); };
    m_microphone->seams.recordListWindow = [this]() -> HWND {
        CRecordListDialog* list = m_app.RecordChoice().Current();
        return list != nullptr ? list->GetSafeHwnd() : nullptr;
    };
    m_microphone->seams.confirmFromMicrophone = [this] { m_app.RecordChoice().ConfirmFromMicrophone(); };
    m_microphone->seams.chooseStudy = [this] { return m_app.ChooseRecordingStudy(); };
    // Pressed before the reports are in: the wait shows on its own thread,
    // reading the reports-ready flag there.
    m_waiting = std::make_unique<CReportsWaitThread>(
        [this] { return const_cast<IToolbarMetrics*>(&m_app.DialogMetrics(m_app.MasterFrame())); },
        [this] { return m_app.ReportWindow().FirstReportDone(); }, [] { return CQVApp::GetProductTitle(); });
    m_microphone->seams.showWaitingForReports = [this] { m_waiting->Show(); };
    // Switched on only after the recorder, the seams and the waiting window exist, because a
    // button press may need any of them. Type 0 is used when the setting cannot be read.
    m_microphone->Switch(Setting("Settings/Audio/SpeechMikeType", 0), false);
    m_app.SetMicrophoneTopics([this](uint32_t topic, const std::string& payload, const DdeReply& reply) {
        AnswerMicrophoneTopic(m_app, topic, payload, reply);
    });
    return true;
}

void CProgramAudio::Uninstall() {
    // Set before anything is dropped, so that ApplicationClosing already answers true to whatever
    // the recorder asks during the teardown.
    m_closing = true;
    m_app.microphoneEvent = nullptr;
    m_app.SetMicrophoneTopics(nullptr);
    m_speech.reset();
    // The microphone goes before m_waiting and m_control: its showWaitingForReports seam
    // dereferences m_waiting, and it was built on a reference to the recorder.
    m_microphone.reset();
    // A wait still showing ends (as its Cancel) before the recorder goes.
    m_waiting.reset();
    if (m_devices) m_devices->SetRecorder(nullptr);
    m_devices = nullptr;
    // A null binding takes back what Install registered. The null tests here and above let a
    // second call, such as the destructor's after an explicit Uninstall, pass without touching the
    // registry or the devices again.
    if (m_registry) InstallAudioCommands(*m_registry, nullptr);
    m_registry = nullptr;
    m_binding.Unbind();
    m_control.reset();
}

void CProgramAudio::StartSpeechEngine(IMessageBox* box) {
    // The service is made on the first call and keeps that call's box; later calls reuse it and
    // only run InitDragonEngine again.
    if (!m_speech) m_speech = std::make_unique<CSpeechEngineService>(m_app, box);
    m_speech->Control().InitDragonEngine();
}

bool CProgramAudio::EngineControlReady() const { return m_speech && m_speech->Ready(); }

bool CProgramAudio::LocalEngineRunning() const { return m_speech && m_speech->Objects().Listening(); }

int CProgramAudio::Setting(const char* path, int fallback) {
    int32_t value = fallback;
    // The value counts only when GetInt reports success, so a failed read gives the caller's
    // fallback whatever happened to `value`.
    return m_app.Settings().GetInt(path, value, false) ? value : fallback;
}

// Taken from the steady clock, so differences stay right when the system time is changed. The
// number is no calendar time and should only be compared with other results of this method.
int64_t CProgramAudio::NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool CProgramAudio::ConfirmDeleteRest(CQVReport& report) {
    // Only new dictation after the position is worth a question.
    if (!report.HasNewDictation()) return true;
    return m_app.Confirmations().AskYesNo("Do you want to delete the rest of the dictation?", "Audio recording", "");
}

bool CProgramAudio::WrapperAllowsRecording() {
    IReportWindowHost* host = m_app.ReportWindow().Host();
    // The tests run in this order because the host may be null. Without a host, with another
    // engine, or with a wrapper that is not ready and active, recording goes ahead; otherwise the
    // wrapper is started and a result of 0 refuses the recording.
    if (!host || host->UsableSpeechEngine() != kSpeechEngineWrapper || !host->WrapperReadyAndActive()) return true;
    return host->StartWrapperRecording() != 0;
}

void CProgramAudio::BringReportForward() { m_app.ReportWindow().ShowOrDictateReport(); }

void CProgramAudio::DictationStarted() { m_app.ReportWindow().StartDictation(); }

void CProgramAudio::DictationStopped() { m_app.ReportWindow().StopDictation(); }

void CProgramAudio::PrepareDictation(CQVReport* report) {
    // The file-drop engines of trigger "R" write their login message.
    if (report && report->Study()) m_app.StartFileDictation(report->Study());
}

void CProgramAudio::Tell(const std::string& caption, const std::string& text, int ms) {
    SNotificationMsgData record;
    record.title = caption;
    record.text = text;
    record.timerMs = ms;
    // The record is posted first and the layout requested afterwards, so that the new notice is
    // there to be laid out.
    m_app.Notifications().PostNotification(record, 0);
    m_app.Notifications().RequestNotificationLayout();
}

// Goes to the log only; the user sees no notice, unlike a lost recording, which is shown for 5000
// ms.
void CProgramAudio::ShowNoRecordedAudio(const std::string& reason) {
    LogPerfEvent(("dictation: nothing played: " + reason).c_str());
}

void CProgramAudio::ShowRecordingLost(const std::string& path) {
    Tell("Audio recording", "The recording could not be written:\n" + path, 5000);
}
