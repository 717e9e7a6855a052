/*
 * Presents the in-process recogniser CLocalSpeechEngine through the speech engine interface. The
 * calls build on each other: CreateEngine, then SelectSpeaker and CreateMicrophone, and only then
 * can SetMicState start capture; calls made too early return kEngineFailed. Recognised commands
 * reach m_hooks.heard only while the microphone is on, not idle and the recognition mode is 0. The
 * speaker event takes another way, posted through Tell.
 */
#include "reports/dictation/LocalEngineObjects.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#ifndef QV_SPHINX_MODEL_DIR
// Used only when the build does not define the folder; SpeakerReadiness looks for the model there.
#define QV_SPHINX_MODEL_DIR "/usr/share/pocketsphinx/model"
#endif

// The flag is cleared first, so events already posted but not yet run find it false and do not
// touch this object.
CLocalEngineObjects::~CLocalEngineObjects() {
    *m_alive = false;
    StopCapture();
}

// The account's name, else USER, else a fixed word, so it is never empty; SetMicState relies on
// that, as an empty m_speaker means none selected.
std::string CLocalEngineObjects::AccountSpeaker() {
    if (const passwd* account = getpwuid(getuid()); account && account->pw_name && *account->pw_name)
        return account->pw_name;
    const char* user = std::getenv("USER");
    return user && *user ? user : "reader";
}

void CLocalEngineObjects::Tell(std::function<void()> event) {
    if (!m_hooks.post) return;
    // The event shares ownership of the flag, which therefore outlives this object. Without a post
    // hook the event is dropped.
    m_hooks.post([alive = m_alive, event = std::move(event)] {
        if (*alive) event();
    });
}

void CLocalEngineObjects::StopCapture() {
    if (m_engine) m_engine->Stop();
    m_engine.reset();
}

// Uses the same three conditions as the handler in SetMicState; keep both in step.
bool CLocalEngineObjects::TakesCommands() const {
    return Listening() && m_micState == kMicOn && !m_idle && m_mode == 0;
}

EngineStatus CLocalEngineObjects::CreateEngine(int) {
    m_created = true;
    return kEngineOk;
}

// Forgets the speaker too, so one must be selected again before the microphone can be turned on.
void CLocalEngineObjects::ReleaseEngine() {
    StopCapture();
    m_created = false;
    m_speaker.clear();
}

EngineStatus CLocalEngineObjects::AdviseEngineEvents(ISpeechEngineEvents* sink) {
    if (!m_created) return kEngineFailed;
    m_engineSink = sink;
    return kEngineOk;
}

void CLocalEngineObjects::UnadviseEngineEvents() { m_engineSink = nullptr; }

EngineStatus CLocalEngineObjects::Speakers(std::vector<std::string>& names) {
    if (!m_created) return kEngineFailed;
    names = {AccountSpeaker()};
    return kEngineOk;
}

EngineStatus CLocalEngineObjects::CurrentSpeaker(std::string& name) {
    if (!m_created) return kEngineFailed;
    name = m_speaker;
    return kEngineOk;
}

EngineStatus CLocalEngineObjects::SelectSpeaker(const std::string& name) {
    if (!m_created || name != AccountSpeaker()) return kEngineFailed;
    m_speaker = name;
    // As the engine does: the new speaker is reported by event, later.
    Tell([this] {
        // The sink is looked up when the event runs, so one unadvised in the meantime is not
        // called.
        if (m_engineSink) m_engineSink->OnSpeakerCheck();
    });
    return kEngineOk;
}

EngineStatus CLocalEngineObjects::SpeakerReadiness(bool& audioWizardDone, bool& calibrated, int& trained) {
    if (!m_created || m_speaker.empty()) return kEngineFailed;
    // Trained: the speaker-independent model is there. Calibrated: the
    // station names the capture device the engine listens on. Nothing else
    // needs setting up.
    std::error_code error;
    // The error_code form does not throw; a folder that cannot be examined counts as untrained.
    trained = std::filesystem::exists(std::string(QV_SPHINX_MODEL_DIR) + "/en-us/en-us", error) ? 1 : 0;
    calibrated = m_hooks.captureDevice && !m_hooks.captureDevice().empty();
    audioWizardDone = true;
    return kEngineOk;
}

EngineStatus CLocalEngineObjects::DialogStatus(int, int& status) {
    if (!m_created) return kEngineFailed;
    status = kDialogNotSupported;
    return kEngineOk;
}

EngineStatus CLocalEngineObjects::SetCompatibilityModule(int module, int, bool) {
    // The modules are the engine's own concern; numbers it does not have are refused.
    return m_created && module >= 0 && module <= 9 ? kEngineOk : kEngineFailed;
}

EngineStatus CLocalEngineObjects::CloseSpeaker() {
    if (!m_created) return kEngineFailed;
    StopCapture();
    m_speaker.clear();
    return kEngineOk;
}

EngineStatus CLocalEngineObjects::Busy(bool& busy) {
    if (!m_created) return kEngineFailed;
    // Without a running engine this is false, not a failure.
    busy = m_engine && m_engine->Hearing();
    return kEngineOk;
}

EngineStatus CLocalEngineObjects::CreateMicrophone() {
    if (!m_created) return kEngineFailed;
    m_micCreated = true;
    return kEngineOk;
}

void CLocalEngineObjects::ReleaseMicrophone() {
    StopCapture();
    m_micCreated = false;
    m_micState = kMicOff;
    m_idle = false;
}

EngineStatus CLocalEngineObjects::MicState(int& state) {
    if (!m_micCreated) return kEngineFailed;
    state = m_micState;
    return kEngineOk;
}

EngineStatus CLocalEngineObjects::SetMicState(int state) {
    if (!m_micCreated || m_speaker.empty()) return kEngineFailed;
    switch (state) {
    case kMicOff:
        StopCapture();
        m_micState = kMicOff;
        m_idle = false;
        return kEngineOk;
    case kMicOn: {
        // Turning on a microphone that is already listening keeps the running engine and does not
        // lift idle; kMicActive does that.
        if (!Listening()) {
            const std::string device = m_hooks.captureDevice ? m_hooks.captureDevice() : std::string();
            auto engine = std::make_unique<CLocalSpeechEngine>();
            std::string reason;
            // Heard on the engine's thread: only what the microphone's state
            // lets through is handed on.
            auto heard = [this](const SVoiceCommand& command) {
                // Idle and mode 1 leave capture running and only hold commands back here, so
                // returning from them needs no new start.
                if (m_micState == kMicOn && !m_idle && m_mode == 0 && m_hooks.heard) m_hooks.heard(command);
            };
            // An empty device name, or no hook to ask for one, means "default".
            if (!engine->Start(LocalEngineCommands(), device.empty() ? "default" : device, heard, &reason)) {
                if (m_hooks.log) m_hooks.log("local speech engine not started: " + reason);
                return kEngineFailed;
            }
            // Taken over only after a successful start; on failure the local engine is destroyed
            // and the microphone state stays as it was.
            m_engine = std::move(engine);
        }
        m_micState = kMicOn;
        return kEngineOk;
    }
    case kMicIdle:
    case kMicActive:
        // Idle and active are substates of on: m_micState remains kMicOn and only m_idle changes,
        // so MicState still reports on while idle.
        if (m_micState != kMicOn) return kEngineFailed;
        m_idle = state == kMicIdle;
        return kEngineOk;
    default: return kEngineFailed;
    }
}

EngineStatus CLocalEngineObjects::MicIdle(bool& idle) {
    if (!m_micCreated) return kEngineFailed;
    idle = m_idle;
    return kEngineOk;
}

EngineStatus CLocalEngineObjects::SetMicOption(int option, bool value) {
    if (!m_micCreated || option != 1) return kEngineFailed;
    m_option = value;
    return kEngineOk;
}

EngineStatus CLocalEngineObjects::AdviseDictationEvents(IDictationEvents* sink) {
    if (!m_created) return kEngineFailed;
    m_dictationSink = sink;
    return kEngineOk;
}

EngineStatus CLocalEngineObjects::ExecuteScript(const std::string& script) {
    // Only these two exact texts are understood; the last character gives the mode, '1' - '0'
    // being 1. Other scripts are refused.
    if (script == "SetRecognitionMode 0" || script == "SetRecognitionMode 1") {
        m_mode = script.back() - '0';
        return kEngineOk;
    }
    return kEngineFailed;
}
