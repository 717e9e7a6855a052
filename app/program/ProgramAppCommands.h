#pragma once
// The application's command map as the program runs it: the guards read
// the application's modes, the DDE depth, the shared-session control and the
// mouse buttons; named commands run through the registry; the own actions
// work on the card frames. Also the body of "ShowPatientFolder".

#include <functional>
#include <string>

#include "commands/AppCommandMap.h"

class CQVApp;
class CShellFrames;

class CProgramAppCommands final : public IAppCommandServices {
public:
    CProgramAppCommands(CQVApp& app, CShellFrames& frames) : m_app(app), m_frames(frames) {}

    // The frames' and the message window's last stop; "ShowPatientFolder".
    void Install();
    void Uninstall();
    // The map's entry, else the registry's command of that number, which
    // runs without an argument (those that need one do nothing). False when
    // neither knows the id.
    bool Run(unsigned id);

    std::function<bool()> ddeRunning;
    // The program's parts the own actions reach (unset: that action does
    // nothing): an empty study view for a new document (57600); the proxy
    // switch taken by the server connection (32971); every measurement's
    // text made again (32975); the calibration rulers' switch (33021); the
    // cells of the active pages drawn again.
    // 33013: the information frame turns over (the viewer commands' toggle).
    std::function<void()> toggleInfoPanel;
    std::function<void()> newDocument;
    std::function<void(bool on)> useProxy;
    std::function<void()> remeasure;
    std::function<bool()> calibrationRulersShown;
    std::function<void(bool shown)> showCalibrationRulers;
    std::function<void()> repaintActivePages;

    bool InDictationOrTranscriptionMode() override;
    bool DdeCommandRunning() override { return ddeRunning && ddeRunning(); }
    bool CheckCollaborationControl() override;
    bool MouseButtonHeld() override;
    int RunNoArgument(const std::string& name) override;
    int RunInt(const std::string& name, int32_t argument) override;
    int RunDouble(const std::string& name, double argument) override;
    int32_t ReadVariable(int32_t id) override;
    void FlipSetting(const std::string& key) override;
    void RunHostAction(EAppHostAction action) override;

private:
    void FlipToolTips();
    void FlipAutoSplit();
    void FlipAutoLinkOnLoad();
    void ShowCalibrationRulers();

    CQVApp& m_app;
    CShellFrames& m_frames;
};
