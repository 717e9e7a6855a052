#include "app/shell/AppShell.h"

#include "app/frames/CursorArtwork.h"
#include "app/frames/FrameToolbars.h"
#include "app/frames/MainFrame.h"

#include "platform/Registry.h"
#include "platform/Window.h"
#include "settings/AppMessages.h"
#include "settings/PropertyManager.h"

CAppShell::CAppShell(IPropertyManager& tree, CRegistryStore& store, IFrameFactory& factory, IAppShellHooks* hooks,
                     IMainFrameHooks* frameHooks, IPanelFrameHooks* panelHooks, ILocalSettingsHooks* settingsHooks)
    : m_hooks(hooks ? hooks : &m_noHooks),
      m_profile(store, tree),
      m_frames(m_profile, tree, factory, frameHooks),
      m_panels(m_frames, tree, panelHooks),
      m_machine(m_frames, tree, m_profile, settingsHooks) {
    m_frames.SetPanelFrames(&m_panels);
}

CAppShell::~CAppShell() { CloseAllFrames(); }

bool CAppShell::CreateMainFrames() {
    if (m_frames.MasterFrame()) return true;
    m_panels.RegisterPanelDefaults(m_frames.Tree());
    m_panels.LoadPanelSettings();
    if (m_frames.Records().empty()) m_frames.InitMonitors(m_setup);
    if (!m_frames.CreateMainFrames()) return false;
    m_panels.LoadPanelSettings();
    m_images.LoadImages();
    // Drawn for the master monitor, where the pointer starts.
    const CMainFrmInfo* master = m_frames.MasterRecord();
    m_images.LoadCursors(CursorArtworkAt(master && master->monitor ? static_cast<int>(master->monitor->effectiveDpiX) : 96));
    return true;
}

void CAppShell::InstallStartupSwitches(CViewerSettings& viewer, SOptionSwitchHooks hooks) {
    if (m_switches) return;
    if (!hooks.toolTipFrames)
        hooks.toolTipFrames = [this] {
            std::vector<HWND> frames;
            for (const auto& record : m_frames.Records())
                if (record->frame) frames.push_back(record->frame);
            for (SCardFrame* card : {&m_panels.Info(), &m_panels.Report(), &m_panels.Fourth()})
                if (card->hwnd) frames.push_back(card->hwnd);
            return frames;
        };
    // The main frames' toolbars; the card frames have none.
    if (!hooks.setToolTips)
        hooks.setToolTips = [](HWND frame, bool on) {
            auto* main = dynamic_cast<CQVMainFrm*>(CWindowObject::FromHandle(frame));
            if (auto* toolbars = main ? dynamic_cast<CFrameToolbarManager*>(main->Toolbars()) : nullptr)
                toolbars->SetTipsEnabled(on ? 1 : 0);
        };
    m_switches = std::make_unique<CStartupSwitches>(m_frames.Tree(), viewer, m_machine, std::move(hooks));
    m_switches->Install();
}

void CAppShell::CloseAllFrames() {
    m_panels.DestroyPanelFrames();
    m_frames.CloseAllFrames();
}

bool CAppShell::CloseForExit() {
    if (!m_hooks->ConfirmExit()) return false;
    const bool sessionEnding = m_hooks->IsSessionEnding();
    if (m_hooks->MouseToolMode() == kMouseToolCalibration) {
        if (!sessionEnding) return false;
        m_hooks->LeaveMouseToolMode();
    }
    bool result = false;
    if (!(m_hooks->IsCloseBlocked() && !sessionEnding)) {
        if (!m_hooks->IsStandby()) m_hooks->SaveWindowLayout();
        m_closing = m_documentsClosing = true;
        if (m_hooks->CloseDocument()) {
            CloseAllFrames();
            result = true;
        } else {
            m_closing = m_exitRequested = false;
        }
        m_documentsClosing = false;
    }
    m_hooks->ResetSpeechEngine();
    if (m_hooks->ClearCacheOnExit()) m_hooks->ClearCacheAndTempFiles();
    return result;
}

bool CAppShell::ToggleStandby() {
    if (m_hooks->MouseToolMode() == kMouseToolCalibration) return false;
    if (m_frames.MasterFrame()) {
        const bool entering = !m_hooks->IsStandby();
        if (m_hooks->SetStandby(entering) && !entering && m_hooks->HasSessionBookmarks())
            m_hooks->OfferSessionBookmarks();
    }
    return true;
}

void CAppShell::RefreshSession() {
    // Deferred as a command the message window routes back here.
    if (m_hooks->IsNestedPumpOrDdeRunning()) {
        m_hooks->PostToMessageWindow(kCommandMessage, appmsg::kCmdReloadStudies, 0);
        return;
    }
    m_refreshSaving = m_refreshRestoring = true;
    m_hooks->SaveSessionBookmark();
    m_refreshSaving = false;
    if (m_hooks->IsStandby()) m_hooks->SetStandby(false);
    m_hooks->RestoreNewestBookmark();
    m_refreshRestoring = false;
}

std::vector<HWND> CAppShell::MainFrameWindows() {
    std::vector<HWND> frames;
    for (const auto& record : m_frames.Records())
        if (record->frame) frames.push_back(record->frame);
    return frames;
}

std::vector<std::pair<HWND, char>> CAppShell::CardFrameWindows() {
    std::vector<std::pair<HWND, char>> cards;
    for (SCardFrame* card : {&m_panels.Info(), &m_panels.Report(), &m_panels.PatientFolder(), &m_panels.Fourth()})
        if (card->hwnd) cards.emplace_back(card->hwnd, card->letter);
    return cards;
}

HWND CAppShell::ActiveFrameWindow() {
    // A card frame is marked active while it is the active window.
    HWND active = GetActiveWindow();
    if (m_panels.Info().hwnd && m_panels.Info().hwnd == active) return active;
    for (SCardFrame* card : {&m_panels.Report(), &m_panels.Transcribe(), &m_panels.PatientFolder()})
        if (card->hwnd && IsWindowVisible(card->hwnd)) return card->hwnd;
    if (m_panels.Fourth().hwnd && m_panels.Fourth().hwnd == active) return active;
    HWND frame = m_frames.ActiveFrame();
    return frame && IsWindow(frame) ? frame : nullptr;
}

const IToolbarMetrics* CAppShell::MetricsFor(HWND window) {
    if (window) return m_frames.GetToolbarMetricsFor(window);
    return m_frames.GetToolbarMetricsForRect(RECT{0, 0, 0, 0});
}

void CAppShell::SaveWindowLayout(int inputTargetKind) {
    IFrameFactory& factory = m_frames.Factory();
    auto visible = [](HWND h) { return h && IsWindowVisible(h) && !IsIconic(h); };
    if (inputTargetKind == 7) return;
    if (inputTargetKind == kTranscriptionTarget) {
        if (visible(m_panels.Transcribe().hwnd)) factory.SavePlacement(m_panels.Transcribe().hwnd);
        return;
    }
    for (const auto& record : m_frames.Records()) {
        if (!record->frame) continue;
        // A slave frame on an excluded monitor keeps what it recorded last.
        if (record->frame != m_frames.MasterFrame() && record->monitor && record->monitor->disabled) continue;
        factory.SavePlacement(record->frame);
    }
    if (visible(m_panels.Report().hwnd)) factory.SavePlacement(m_panels.Report().hwnd);
    for (SCardFrame* card : {&m_panels.PatientFolder(), &m_panels.Fourth()})
        if (card->hwnd) factory.SavePlacement(card->hwnd);
}
