#pragma once
// The local speech engine as the engine objects the control drives: one
// speaker (the account's; the model is speaker-independent), no dialogs
// (each answers "not supported"), the microphone button starting and
// stopping the capture, and the recognition mode chosen by script command.
// A command heard while the microphone is on and awake, in the mode that
// takes commands, goes to the viewer's control topic.

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "reports/dictation/LocalSpeechEngine.h"
#include "reports/dictation/SpeechEngineControl.h"

class CLocalEngineObjects final : public ISpeechEngineObjects {
public:
    struct SHooks {
        // Runs on the user-interface thread, later (the engine's events).
        std::function<void(std::function<void()>)> post;
        // "Local/SpeechRecog/CaptureDevice"; empty: none configured.
        std::function<std::string()> captureDevice;
        // The text of a command heard, from the engine's thread.
        std::function<void(const SVoiceCommand&)> heard;
        std::function<void(const std::string&)> log;
    };
    explicit CLocalEngineObjects(SHooks hooks) : m_hooks(std::move(hooks)) {}
    ~CLocalEngineObjects() override;

    // The speaker the engine knows: the account's name.
    static std::string AccountSpeaker();
    bool Listening() const { return m_engine && m_engine->Running(); }
    // A command heard now would be carried out.
    bool TakesCommands() const;
    // Utterances the listening capture heard to their end.
    int Utterances() const { return m_engine ? m_engine->Utterances() : 0; }

    EngineStatus CreateEngine(int version) override;
    void ReleaseEngine() override;
    EngineStatus RegisterEngine(int) override { return m_created ? kEngineOk : kEngineFailed; }
    EngineStatus AdviseEngineEvents(ISpeechEngineEvents* sink) override;
    void UnadviseEngineEvents() override;
    EngineStatus Speakers(std::vector<std::string>& names) override;
    EngineStatus CurrentSpeaker(std::string& name) override;
    EngineStatus SelectSpeaker(const std::string& name) override;
    EngineStatus SpeakerReadiness(bool& audioWizardDone, bool& calibrated, int& trained) override;
    EngineStatus DialogStatus(int dialog, int& status) override;
    EngineStatus ShowDialog(int) override { return kEngineFailed; }
    EngineStatus SetCompatibilityModule(int module, int value, bool on) override;
    EngineStatus CloseSpeaker() override;
    EngineStatus Busy(bool& busy) override;

    EngineStatus CreateMicrophone() override;
    void ReleaseMicrophone() override;
    EngineStatus RegisterMicrophone(int) override { return m_micCreated ? kEngineOk : kEngineFailed; }
    void UnregisterMicrophone() override {}
    EngineStatus MicState(int& state) override;
    EngineStatus SetMicState(int state) override;
    EngineStatus MicIdle(bool& idle) override;
    EngineStatus SetMicOption(int option, bool value) override;

    EngineStatus CreateDictation() override { return m_created ? kEngineOk : kEngineFailed; }
    void ReleaseDictation() override { m_dictationSink = nullptr; }
    EngineStatus RegisterDictation(int) override { return kEngineOk; }
    EngineStatus AdviseDictationEvents(IDictationEvents* sink) override;
    void UnadviseDictationEvents() override { m_dictationSink = nullptr; }
    EngineStatus SetActivateWindow(intptr_t) override { return kEngineOk; }
    EngineStatus SetDictationActive(bool) override { return kEngineOk; }
    // The local engine keeps no text of its own to take back.
    EngineStatus TakeBackTextChange(int, int, const std::string&) override { return kEngineOk; }

    EngineStatus CreateCommands() override { return m_created ? kEngineOk : kEngineFailed; }
    void ReleaseCommands() override {}
    EngineStatus RegisterCommands(const std::string&, int) override { return kEngineOk; }
    // "SetRecognitionMode 0" (commands and dictation) or "… 1" (dictation only).
    EngineStatus ExecuteScript(const std::string& script) override;

    bool MicrophoneOption() const { return m_option; }
    int RecognitionMode() const { return m_mode; }

private:
    void Tell(std::function<void()> event);
    void StopCapture();

    SHooks m_hooks;
    bool m_created = false, m_micCreated = false;
    ISpeechEngineEvents* m_engineSink = nullptr;
    IDictationEvents* m_dictationSink = nullptr;
    std::string m_speaker;
    std::atomic<int> m_micState{kMicOff};
    std::atomic<bool> m_idle{false};
    std::atomic<int> m_mode{0};
    bool m_option = false;
    std::unique_ptr<CLocalSpeechEngine> m_engine;
    // Events posted but not yet run see whether the objects still stand.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
