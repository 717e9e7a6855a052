#pragma once
// The viewer's place on the desktop, as one object: the main frames per
// monitor, the card frames, the embedded images and the machine-local
// settings, and the requests that go through all of them: show all frames,
// close for exit, toggle standby, refresh the session. It is the
// application's frame manager.

#include <functional>
#include <memory>
#include <string>

#include "app/shell/AppServices.h"
#include "app/shell/EmbeddedImages.h"
#include "app/settings/MachineSettings.h"
#include "app/frames/MainFrames.h"
#include "app/frames/PanelFrames.h"
#include "app/settings/ProfileAccess.h"
#include "app/settings/StartupSwitches.h"

class CRegistryStore;
class IPropertyManager;

// What the shell's requests need of the rest of the viewer; each default is
// the answer of a viewer without that subsystem.
class IAppShellHooks {
public:
    virtual ~IAppShellHooks() = default;
    virtual bool ConfirmExit() { return true; }
    virtual int MouseToolMode() { return 0; }
    virtual void LeaveMouseToolMode() {}
    virtual bool IsSessionEnding() { return false; }
    virtual bool IsCloseBlocked() { return false; }
    virtual bool IsStandby() { return false; }
    virtual void SaveWindowLayout() {}
    // False when the document refuses to close.
    virtual bool CloseDocument() { return true; }
    virtual void ResetSpeechEngine() {}
    virtual bool ClearCacheOnExit() { return false; }
    virtual void ClearCacheAndTempFiles() {}
    virtual bool SetStandby(bool on) { (void)on; return true; }
    virtual bool HasSessionBookmarks() { return false; }
    virtual void OfferSessionBookmarks() {}
    // Session refresh.
    virtual bool IsNestedPumpOrDdeRunning() { return false; }
    virtual void SaveSessionBookmark() {}
    virtual void RestoreNewestBookmark() {}
    virtual bool PostToMessageWindow(UINT msg, WPARAM wParam, LPARAM lParam) {
        (void)msg, (void)wParam, (void)lParam;
        return false;
    }
};

constexpr UINT kCommandMessage = 0x0111;   // WM_COMMAND
constexpr int kMouseToolCalibration = 14;

class CAppShell : public IFrameManager {
public:
    // `tree` and `store` outlive the shell; `factory` too. Hooks may be null.
    CAppShell(IPropertyManager& tree, CRegistryStore& store, IFrameFactory& factory, IAppShellHooks* hooks = nullptr,
              IMainFrameHooks* frameHooks = nullptr, IPanelFrameHooks* panelHooks = nullptr,
              ILocalSettingsHooks* settingsHooks = nullptr);
    ~CAppShell() override;

    // The monitor set of this start; before CreateMainFrames.
    void SetMonitorSetup(const SMonitorSetup& setup) { m_setup = setup; }

    // IFrameManager
    bool CreateMainFrames() override;
    void ShowAllFrames() override { m_frames.ShowAllFrames(); }
    void CloseAllFrames() override;
    // Tool bitmaps and card frames follow; the background follows the
    // workspace colour when the colour set asks to (null: no colour set).
    void ApplySystemColours() override { m_images.ApplySystemColours(m_colors, m_followWorkspace, &m_frames, &m_panels); }
    std::vector<HWND> MainFrameWindows() override;
    HWND MasterFrameWindow() override { return m_frames.MasterFrame(); }
    std::vector<std::pair<HWND, char>> CardFrameWindows() override;
    HWND ActiveFrameWindow() override;
    const IToolbarMetrics* MetricsFor(HWND window) override;
    const IToolbarMetrics* MetricsAtPoint(POINT screen) override { return m_frames.GetToolbarMetricsAtPoint(screen); }
    void SaveWindowLayout(int inputTargetKind) override;
    void HideFramesForStandby() override {
        m_panels.HideReportAndFolderFrames();
        m_frames.HideForStandby();
    }
    void ShowFramesAfterStandby(bool keepHidden) override { m_frames.ShowAfterStandby(keepHidden); }
    void SetColourSet(ColorSet* colors, bool followWorkspace) {
        m_colors = colors;
        m_followWorkspace = followWorkspace;
    }

    // True when the viewer may end; false leaves it running.
    bool CloseForExit();
    bool ToggleStandby();
    void RefreshSession() override;
    bool IsClosing() const { return m_closing; }
    bool IsExitRequested() const { return m_exitRequested; }
    void SetExitRequested() { m_exitRequested = true; }

    CMainFrames& Frames() { return m_frames; }
    CPanelFrames& Panels() { return m_panels; }
    CEmbeddedImages& Images() { return m_images; }
    CMachineSettings& MachineSettings() { return m_machine; }

    // Once the main frames exist: the profile's switches and the local
    // settings come into force (see CStartupSwitches). Without a tool-tip
    // frame list the main frames and the card frames but the transcribe
    // frame take it.
    void InstallStartupSwitches(CViewerSettings& viewer, SOptionSwitchHooks hooks = {});
    CStartupSwitches* Switches() { return m_switches.get(); }

private:
    IAppShellHooks m_noHooks;
    IAppShellHooks* m_hooks;
    CProfileAccess m_profile;
    SMonitorSetup m_setup;
    CMainFrames m_frames;
    CPanelFrames m_panels;
    CEmbeddedImages m_images;
    CMachineSettings m_machine;
    std::unique_ptr<CStartupSwitches> m_switches;
    bool m_closing = false, m_documentsClosing = false, m_exitRequested = false;
    bool m_refreshSaving = false, m_refreshRestoring = false;
    ColorSet* m_colors = nullptr;
    bool m_followWorkspace = false;
};
