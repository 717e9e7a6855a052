#pragma once
// The in-process speech engine of the viewer: the engine control over the
// local engine's objects, with the application as its host (settings,
// questions, the dictated report page, timers on the interface's thread).

#include <functional>
#include <memory>
#include <string>

#include "platform/WindowObject.h"
#include "reports/dictation/LocalEngineObjects.h"
#include "reports/dictation/SpeechEngineControl.h"

class CQVApp;
class IMessageBox;

class CSpeechEngineService final : public CWindowObject, public ISpeechEngineHost {
public:
    CSpeechEngineService(CQVApp& app, IMessageBox* box);
    ~CSpeechEngineService() override;

    CSpeechEngineControl& Control() { return *m_control; }
    CLocalEngineObjects& Objects() { return *m_objects; }
    // The engine's control exists (the engine was started).
    bool Ready() const { return m_control->HasEngine(); }

    // ISpeechEngineHost
    bool EngineUsable() override;
    int InstalledVersion() override { return 11; }
    // A profile without the engine's user name takes the local engine's one speaker.
    std::string ConfiguredUser() override;
    void StoreConfiguredUser(const std::string& name) override;
    int ListenCommand() override;
    void ShowMessage(const std::string& text, const std::string& caption) override;
    bool Ask(const std::string& text, const std::string& caption, EAsk kind) override;
    IDictatedPage* DictationPage() override;
    bool Closing() override;
    void StartTimer(int milliseconds, std::function<void()> done) override;
    void KillTimer() override;
    int64_t NowMs() override;
    void PumpFor(int milliseconds) override;
    void Log(const std::string& line) override;

protected:
    void OnTimer(UINT_PTR id) override;

private:
    class CPage;
    CQVApp& m_app;
    IMessageBox* m_box;
    std::unique_ptr<CLocalEngineObjects> m_objects;
    std::unique_ptr<CSpeechEngineControl> m_control;
    std::unique_ptr<CPage> m_page;
    std::function<void()> m_timer;
};
