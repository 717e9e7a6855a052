#pragma once
// The dictation recorder of the program: made once the command table exists,
// given to the dictation devices and the microphone's texts, its toolbar
// binding and its five commands installed; taken down at exit.

#include <memory>

#include "reports/dictation/AudioBinding.h"

class CCommandManager;
class CDictationDevices;
class CDictationMicrophone;
class CLocalSpeechEngine;
class CQVApp;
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
    // The local speech engine runs while the usable engine is the one that
    // takes the microphone's commands (engine 2); called at each profile load.
    void SwitchLocalEngine(bool on);
    bool LocalEngineRunning() const;
    CTQAudioControl& Binding() { return m_binding; }

    // IAudioControlHost
    int Setting(const char* path, int fallback) override;
    int64_t NowMs() override;
    bool ConfirmDeleteRest(CQVReport& report) override;
    void ShowNoRecordedAudio(const std::string& reason) override;
    void ShowRecordingLost(const std::string& path) override;
    bool ApplicationClosing() override { return m_closing; }
    void PrepareDictation(CQVReport* report) override;

private:
    void Tell(const std::string& caption, const std::string& text, int ms);

    CQVApp& m_app;
    std::unique_ptr<CAudioControl> m_control;
    std::unique_ptr<CDictationMicrophone> m_microphone;
    std::unique_ptr<CLocalSpeechEngine> m_engine;
    CTQAudioControl m_binding;
    ITQCom* m_registry = nullptr;
    CDictationDevices* m_devices = nullptr;
    bool m_closing = false;
};
