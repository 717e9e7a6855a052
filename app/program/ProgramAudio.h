#pragma once
// The dictation recorder of the program: made once the command table exists,
// given to the dictation devices and the microphone's texts, its toolbar
// binding and its five commands installed; taken down at exit.

#include <memory>

#include "reports/dictation/AudioBinding.h"

class CCommandManager;
class CDictationDevices;
class CDictationMicrophone;
class CSpeechEngineService;
class IMessageBox;
class CQVApp;
class CReportsWaitThread;
class ITQCom;

class CProgramAudio final : public IAudioControlHost {
public:
    explicit CProgramAudio(CQVApp& app);
    ~CProgramAudio();
    // False when the recorder's hidden windows cannot be made (the
    // commands then stay without bodies).
    bool Install(ITQCom& registry, CCommandManager* manager, CDictationDevices& devices);
    void Uninstall();
    CAudioControl* Control() const { return m_control.get(); }
    CDictationMicrophone* Microphone() const { return m_microphone.get(); }
    // The in-process speech engine starts while the usable engine is the one
    // that takes the microphone's commands (engine 2), and stops otherwise;
    // called at each profile load. Its questions go to `box`.
    void StartSpeechEngine(IMessageBox* box);
    // The engine's control exists.
    bool EngineControlReady() const;
    // The local engine listens on its capture device.
    bool LocalEngineRunning() const;
    CSpeechEngineService* SpeechEngine() const { return m_speech.get(); }
    // "Waiting to load all reports" of the microphone's buttons.
    CReportsWaitThread* WaitingForReports() const { return m_waiting.get(); }
    CTQAudioControl& Binding() { return m_binding; }

    // IAudioControlHost
    int Setting(const char* path, int fallback) override;
    int64_t NowMs() override;
    bool ConfirmDeleteRest(CQVReport& report) override;
    void ShowNoRecordedAudio(const std::string& reason) override;
    void ShowRecordingLost(const std::string& path) override;
    bool ApplicationClosing() override { return m_closing; }
    void PrepareDictation(CQVReport* report) override;
    bool WrapperAllowsRecording() override;
    void BringReportForward() override;
    void DictationStarted() override;
    void DictationStopped() override;

private:
    void Tell(const std::string& caption, const std::string& text, int ms);

    CQVApp& m_app;
    std::unique_ptr<CAudioControl> m_control;
    std::unique_ptr<CDictationMicrophone> m_microphone;
    std::unique_ptr<CSpeechEngineService> m_speech;
    std::unique_ptr<CReportsWaitThread> m_waiting;
    CTQAudioControl m_binding;
    ITQCom* m_registry = nullptr;
    CDictationDevices* m_devices = nullptr;
    bool m_closing = false;
};
