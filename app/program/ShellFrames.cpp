/*
 * Owns the application shell with its main, card and panel frames, and joins it to the application
 * object. Calls from the program go through CShellFrames to the shell; calls from the frames come
 * back through the nested host and hook structures, which forward them to the application. The
 * shell exists from the first CreateMainFrames until Release, and outside that time the methods do
 * nothing or answer empty. The nested structures test their application pointer in the same way,
 * and the answer they give without one is chosen for each question.
 */
#include "app/program/ShellFrames.h"

#include "app/frames/MainFrames.h"
#include "app/frames/MonitorCalibration.h"

#include "app/frames/FrameStrip.h"
#include "app/frames/FrameClient.h"
#include "app/frames/MainFrame.h"
#include "app/shell/QVApp.h"
#include "commands/CommandManager.h"
#include "commands/CommandsContainer.h"
#include "platform/Display.h"
#include "platform/Registry.h"
#include "platform/SessionEnd.h"
#include "platform/WindowObject.h"
#include "reports/panels/ReportFrame.h"
#include "viewport/ImagePanel.h"
#include "viewport/ImagePanelHost.h"
#include "StringTable.h"

CShellFrames::CShellFrames() : m_factory(Context()) {
    m_cardHost.contextToolbars = &m_host.contextToolbars;
    // The function runs anew for each request, so it lists the frames that exist at that moment
    // and needs no update when one opens or closes.
    m_toolbars.SetFrameToolbars([this] {
        std::vector<IFrameToolbars*> toolbars;
        for (HWND window : MainFrameWindows())
            if (CQVMainFrm* frame = CQVMainFrm::FromWindow(window)) toolbars.push_back(frame->Toolbars());
        // The report frame's toolbars hold the layout's items too: left with
        // the items of a layout that went, they would paint freed items.
        if (m_shell)
            if (auto* report = dynamic_cast<CReportFrame*>(CWindowObject::FromHandle(m_shell->Panels().Report().hwnd));
                report && report->Toolbars())
                toolbars.push_back(report->Toolbars());
        // So do the patient folder's, on its own thread.
        if (m_folderPages)
            if (IFrameToolbars* folder = m_folderPages->Toolbars()) toolbars.push_back(folder);
        return toolbars;
    });
}

CShellFrames::~CShellFrames() { Release(); }

// Called from the constructor's initializer list, before the constructor body has run. It takes
// addresses only and reads no member, and must stay that way.
CQVMainFrm::SContext CShellFrames::Context() {
    CQVMainFrm::SContext context;
    context.collection = &m_collection;
    context.toolbars = &m_toolbarSource;
    context.cards = &m_cardHost;
    return context;
}

// The shell is built and wired once; making the frames is tried at each call. When that fails the
// shell stays, so a second call goes straight to the frames without installing the toolbars again.
bool CShellFrames::CreateMainFrames() {
    CQVApp* app = m_host.app;
    if (!app) return false;
    if (!m_shell) {
        if (CCommandManager* commands = app->CommandManager()) m_toolbars.Install(*commands);
        m_shell = std::make_unique<CAppShell>(app->Settings(), CRegistryStore::Default(), m_factory, &m_shellHooks,
                                              &m_frameHooks, &m_panelHooks, &m_localHooks);
        // The profile belongs to the shell's frames, so the factory can get it only now, and must
        // have it before the frames are made below.
        m_factory.SetProfile(&m_shell->Frames().Profile());
        m_factory.SetHost(&m_host);
        m_host.shell = m_cardHost.shell = m_shell.get();
        // Monitor setup and panel suppliers are handed over while no main frame exists yet, so
        // that the first frames are already made with them.
        SMonitorSetup setup;
        setup.layoutText = app->Special().usedMonitors;
        setup.splitColumns = app->Special().splitMonitors;
        setup.splitRows = app->Special().splitMonitorsV;
        setup.baseSize = app->Special().frameBaseSize;
        m_shell->SetMonitorSetup(setup);
        m_shell->Panels().SetReportStudies(m_reportStudies);
        m_shell->Panels().SetTabFrameOwner(m_tabOwner);
        m_shell->Panels().ReportPanels().SetFactory(m_reportPanelFactory);
        m_shell->Panels().ReportPanels().SetHooks(m_reportPanelHooks);
        m_shell->Panels().SetFolderPages(m_folderPages);
    }
    if (!m_shell->CreateMainFrames()) return false;
    // Follows the frames: a failed creation returns above and leaves the startup switches
    // uninstalled.
    m_shell->InstallStartupSwitches(app->Viewer());
    // One single-cell page per frame until a study hangs its protocol.
    if (m_collection.GetVirtualHPCount() == 0) m_collection.Reset();
    return true;
}

void CShellFrames::ShowAllFrames() {
    if (m_shell) m_shell->ShowAllFrames();
}

void CShellFrames::CloseAllFrames() {
    if (m_shell) m_shell->CloseAllFrames();
}

// With a shell `closeDocument` is not called from here, because the shell has a CloseDocument hook
// of its own. Without one the base class does the closing and uses the callback.
bool CShellFrames::CloseFramesForExit(const std::function<bool()>& closeDocument) {
    return m_shell ? m_shell->CloseForExit() : IFrameManager::CloseFramesForExit(closeDocument);
}

void CShellFrames::ApplySystemColours() {
    if (m_shell) m_shell->ApplySystemColours();
}

std::vector<HWND> CShellFrames::MainFrameWindows() { return m_shell ? m_shell->MainFrameWindows() : std::vector<HWND>{}; }

HWND CShellFrames::MasterFrameWindow() { return m_shell ? m_shell->MasterFrameWindow() : nullptr; }

void CShellFrames::ShowLoadText(const std::string& text) {
    CQVMainFrm* frame = CQVMainFrm::FromWindow(MasterFrameWindow());
    if (!frame) return;
    frame->SetTitleSuffix(text);
    if (CFrameStrip* strip = frame->Strip()) strip->SetStatusText(text);
}

std::vector<std::pair<HWND, char>> CShellFrames::CardFrameWindows() {
    return m_shell ? m_shell->CardFrameWindows() : std::vector<std::pair<HWND, char>>{};
}

HWND CShellFrames::ImagePanelAt(POINT screen) { return m_shell ? m_shell->Frames().GetImagePanelAtPoint(screen) : nullptr; }

HWND CShellFrames::ActiveFrameWindow() { return m_shell ? m_shell->ActiveFrameWindow() : nullptr; }

const IToolbarMetrics* CShellFrames::SCardHost::MetricsFor(HWND frame) { return shell ? shell->MetricsFor(frame) : nullptr; }

const IToolbarMetrics* CShellFrames::MetricsFor(HWND window) { return m_shell ? m_shell->MetricsFor(window) : nullptr; }

const IToolbarMetrics* CShellFrames::MetricsAtPoint(POINT screen) {
    return m_shell ? m_shell->MetricsAtPoint(screen) : nullptr;
}

void CShellFrames::SaveWindowLayout(int inputTargetKind) {
    if (m_shell) m_shell->SaveWindowLayout(inputTargetKind);
}

void CShellFrames::SavePanelSettings() {
    if (m_shell) m_shell->Panels().SavePanelSettings();
}

// Covers the main frames only; the toolbars of the report frame and the patient folder are not
// refreshed here.
void CShellFrames::IdleUpdate() {
    for (HWND window : MainFrameWindows())
        if (CQVMainFrm* frame = CQVMainFrm::FromWindow(window); frame && frame->Toolbars())
            frame->Toolbars()->RefreshStates();
}

// A display change that arrives before there is a master frame is ignored.
void CShellFrames::DisplayChanged() {
    if (m_shell && m_shell->MasterFrameWindow()) m_shell->Frames().ReReadMonitors();
}

void CShellFrames::FramesChanged() {
    if (!m_shell) return;
    CMainFrames& frames = m_shell->Frames();
    // Disabled monitors are left out: of three monitors with one disabled the total is 2, and each
    // view gets its own record's number together with that same 2.
    int inUse = 0;
    for (const auto& monitor : frames.Monitors())
        if (!monitor->disabled) ++inUse;
    // Each view under its record's number, its page strip with the monitors in use.
    for (const auto& record : frames.Records())
        if (record->frame)
            if (CQVMainFrm* frame = m_factory.Find(record->frame)) {
                frame->UpdatePageNumber(record->number, inUse);
                if (CQVClient* client = frame->Client()) {
                    client->PositionPage();
                    client->LayoutTabs();
                }
            }
    // Once for all views, after the loop has placed their pages and tabs.
    m_collection.ShowActivePages(nullptr);
}

// The factory's thumbnails are redone even without a shell. The report's study tabs are brought in
// line only when the shell, the report studies and the tab sheet are all there. UpdateThumbnails
// follows the same pattern.
void CShellFrames::RefreshThumbnails() {
    m_factory.RefreshThumbnails();
    if (!m_shell || !m_reportStudies) return;
    if (CTabSheet* tabs = m_shell->Panels().ReportTabs()) m_reportStudies->Sync(*tabs);
}

void CShellFrames::UpdateThumbnails() {
    m_factory.UpdateThumbnails();
    if (!m_shell || !m_reportStudies) return;
    if (CTabSheet* tabs = m_shell->Panels().ReportTabs()) m_reportStudies->Sync(*tabs);
}

void CShellFrames::ShowReportStudy(const std::string& title) {
    if (!m_shell) return;
    if (CCardFrame* report = m_factory.FindCard(m_shell->Panels().Report().hwnd)) report->SetCaption(title);
}

// The shell goes first, while the hosts, hooks and page collection its frames point to still
// exist. `m_shell` already reads null while the shell is being destroyed, so a call that comes
// back into CShellFrames meanwhile is answered as if there were none. A second call, such as the
// destructor's after an earlier release, finds nothing left of the shell.
void CShellFrames::Release() {
    m_shell.reset();
    m_toolbars.Uninstall();
    m_host.shell = m_cardHost.shell = nullptr;
    m_collection.RemoveAllVirtualHPs();
}

// Two ways lead to the end: the "Quit" command, and a WM_CLOSE to the message window when the
// command is missing or its run gives -1. The message is posted rather than sent, so the closing
// frame's own handler returns before the viewer starts to end.
void CShellFrames::SFrameHost::QuitApplication() {
    // A frame's close is "Quit".
    if (CommandsContainer* commands = app ? app->Commands() : nullptr)
        if (Corvane::ICommand* quit = commands->FindByName("Quit"); quit && quit->Run(nullptr) != -1) return;
    // A held "Quit" does not keep the viewer from ending.
    if (app && app->MessageWindow()) PostMessage(app->MessageWindow()->Handle(), WM_CLOSE, 0, 0);
}

void CShellFrames::SFrameHost::FrameActivated(HWND frame) {
    if (!shell) return;
    // The shell learns of the active frame even when there is no application to move the focus.
    shell->Frames().SetActiveFrame(frame);
    // The frame heads the focus order and takes the input.
    if (!app) return;
    // The focus order knows main frames by record number, not by window; a window without a record
    // changes nothing in it.
    for (const auto& record : shell->Frames().Records())
        if (record->frame == frame) app->Focus().OnMainFrameActivated(record->number);
}

void CShellFrames::SFrameHost::SetShortcutTableActive(int tableId, bool active) {
    if (app) app->SetShortcutTableActive(tableId, active);
}

void CShellFrames::SFrameHost::NoteUserActivity(const MSG&) {
    if (app) app->NoteUserActivity();
}

bool CShellFrames::SFrameHost::IsModalOpen() { return app && !app->IsModalStateFree(); }

bool CShellFrames::SFrameHost::IsStandby() { return app && app->IsStandby(); }

int CShellFrames::SFrameHost::InteractionMode() { return app ? app->InteractionMode() : 0; }

// Only a stored 0 turns this off. If GetInt returns false the answer is yes, and with a value of 3
// it is yes as well.
bool CShellFrames::SFrameHost::WheelChangesMode() {
    int32_t step = 1;
    return app && !(app->Settings().GetInt("Settings/MiddleButtonStep", step, false) && step == 0);
}

// Dictation-only counts as transcription for the frames, although the focus keeps the two modes
// apart.
bool CShellFrames::SFrameHost::IsTranscriptionMode() {
    return app && (app->Focus().IsDictationOnly() || app->Focus().IsTranscriptionMode());
}

void CShellFrames::SFrameHost::CycleInteractionMode(int steps) {
    if (CInteractionModes* modes = app ? app->InteractionModes() : nullptr) modes->CycleInteractionMode(steps);
}

void CShellFrames::SFrameHost::SendLogFiles(bool sessionLogs) {
    if (!app) return;
    if (sessionLogs) app->SendSessionLogs();
    else app->SendLogFiles();
}

void CShellFrames::SMainFrameHooks::CloseModalDialogsOfFrame(HWND frame) {
    if (app) app->Modal().CloseModalDialogsOfFrame(frame);
}

// The letter carries two meanings. Anything but a digit is an ordinary focus key; a digit reports
// that the main frame of that number has gone, so '3' ends in MainFrameGone(3). In standby the
// active view is left as it is, even when its window is hidden.
void CShellFrames::SMainFrameHooks::FocusKey(char letter) {
    if (!app) return;
    if (letter < '0' || letter > '9') {
        app->Focus().HandleFocusKey(letter);
        return;
    }
    // A main frame went. Its page is hidden now: when the active view was
    // on it, no view is active any more, so that the information frame,
    // the strip's selection and the image commands follow no view the
    // reader cannot see.
    if (IImagePanelHost* panels = GetImagePanelHost(); panels && !app->IsStandby())
        if (CImagePanel* active = panels->GetActivePanel();
            active && active->GetSafeHwnd() && !IsWindowVisible(active->GetSafeHwnd()))
            panels->SetActivePanel(nullptr);
    // The frames behind it move down with its digit.
    app->Focus().MainFrameGone(letter - '0');
}

void CShellFrames::SMainFrameHooks::MainFramesMoved(int from, int by) {
    if (app) app->Focus().MoveMainFrames(from, by);
}

void CShellFrames::SFrameHost::CalibrateMonitor(int frameIndex) {
    if (!app || !shell) return;
    CMainFrames& frames = shell->Frames();
    HWND frame = frames.GetMainFrameAt(frameIndex);
    CMainFrmInfo* record = nullptr;
    // The null test matters: an index without a frame gives a null window, which would otherwise
    // match a record whose frame has not been made.
    for (const auto& r : frames.Records())
        if (r->frame != nullptr && r->frame == frame) record = r.get();
    if (record == nullptr) return;
    SMonitorCalibrationRun run;
    run.modal = &app->Modal();
    run.profile = &frames.Profile();
    // The run takes a non-const pointer while the application hands out const metrics, hence the
    // cast.
    run.metrics = const_cast<IToolbarMetrics*>(&app->DialogMetrics(record->frame));
    run.showDisclaimer = app->Confirmations().ShowCalibrationDisclaimer();
    // A local copy lets the lambda hold the application itself instead of this host. `frames` is
    // captured by reference and belongs to the shell, so the lambda must not be called after the
    // shell has gone.
    CQVApp* owner = app;
    run.acceptDisclaimer = [owner, &frames] { owner->Confirmations().AcceptCalibrationDisclaimer(frames.Profile()); };
    // The hook hears of a calibration only when CalibrateFrameRecord returns true; a run that
    // returns false passes without notice.
    if (CalibrateFrameRecord(*record, 1, run) && monitorCalibrated) monitorCalibrated();
}

// All four edges must be equal, so the caller has to pass the whole rectangle stored in the
// record. For a record of 0,0,1920,1080 a work area of 0,0,1920,1040 finds nothing.
CMainFrmInfo* CShellFrames::RecordOnScreen(const RECT& screen) {
    if (!m_shell) return nullptr;
    for (const auto& r : m_shell->Frames().Records()) {
        const RECT& m = r->monitorRect;
        if (m.left == screen.left && m.top == screen.top && m.right == screen.right && m.bottom == screen.bottom)
            return r.get();
    }
    return nullptr;
}

// On false both pitches are left untouched, so the caller needs values of its own for an unknown
// or uncalibrated monitor.
bool CShellFrames::MonitorPitch(const RECT& screen, double& pitchX, double& pitchY) {
    const CMainFrmInfo* record = RecordOnScreen(screen);
    if (!record || !record->calibrated) return false;
    pitchX = record->calibX;
    pitchY = record->calibY;
    return true;
}

void CShellFrames::SFrameHost::EnterStandby() {
    // The application refuses it in its calibration mode.
    if (app && !app->IsStandby() && app->InteractionMode() != kMouseToolCalibration) app->SetStandby(true);
}

// With no application there is nothing to hold the session back, so the answer is yes.
bool CShellFrames::SFrameHost::ExitForSessionEnd() {
    if (!app) return true;
    app->ExitViewer();
    // A document that refused to close keeps the viewer (and the session) going.
    return app->IsClosing();
}

void CShellFrames::SFrameHost::SetPendingRightClick(bool pending) {
    // Where the press happened is noted here, because ShowContextMenu later compares its own point
    // with it to tell a click from a drag. The base class is told of both press and release of the
    // pending state.
    if (pending) {
        POINT at{};
        GetCursorPos(&at);
        contextToolbars.NoteRightPress(at);
    }
    IMainFrameHost::SetPendingRightClick(pending);
}

// Opens nothing unless IsRightClick accepts the point against the noted press. The metrics come
// from the top-level window, since `window` may be a child of the frame, and they also go into
// that test.
void CShellFrames::SFrameHost::ShowContextMenu(HWND window, POINT screen) {
    if (!shell || !window) return;
    HWND root = GetAncestor(window, GA_ROOT);
    const IToolbarMetrics* metrics = shell->MetricsFor(root);
    if (!metrics || !contextToolbars.IsRightClick(screen, *metrics)) return;
    // The main frame's toolbar is the default, kept when the root is no card frame. A card frame
    // replaces both ids or, with a menu of its own, returns before the toolbar is shown.
    int32_t definition = kMainContextDefinition, popup = kMainContextPopupDefinition;
    if (auto* card = dynamic_cast<CCardFrame*>(CWindowObject::FromHandle(root))) {
        // The report frame and the patient folder have context toolbars of
        // their own; the other card frames their own small menu.
        switch (card->ContextMenuId()) {
        case kReportFrameMenu:
            definition = kReportContextDefinition;
            popup = kReportContextPopupDefinition;
            break;
        case kPatientFolderMenu:
            definition = kFolderContextDefinition;
            popup = kFolderContextPopupDefinition;
            break;
        default:
            card->ShowContextMenu(card->ContextMenuId(), window, screen, const_cast<IToolbarMetrics*>(metrics));
            return;
        }
    }
    contextToolbars.ShowAtCursor(GetCommandManager(), metrics, window, definition, popup);
}

// Unlike SFrameHost::ShowContextMenu this makes no click test; the caller has already decided. A
// window destroyed in the meantime is dropped by IsWindow.
void CShellFrames::ShowFolderContextMenu(HWND window) {
    if (!m_shell || !window || !IsWindow(window)) return;
    const IToolbarMetrics* metrics = m_shell->MetricsFor(GetAncestor(window, GA_ROOT));
    // When the shell has no metrics for the folder's window, the toolbar takes its sizes from the
    // master frame.
    if (!metrics) metrics = m_shell->MetricsFor(MasterFrameWindow());
    m_host.contextToolbars.ShowAtCursor(GetCommandManager(), metrics, window, kFolderContextDefinition,
                                        kFolderContextPopupDefinition);
}

void CShellFrames::SCardHost::ShowMessage(int captionId, const std::string& text) {
    if (app) app->ShowMessage(std::string(LoadStringText(captionId)), text);
}

void CShellFrames::SCardHost::FocusKey(char letter) {
    if (app) app->Focus().HandleFocusKey(letter);
}

// Turns a panel's window into the kind and focus letter the focus order works with. A window that
// matches none of the three frames still goes on, as kind 0 with a blank key.
void CShellFrames::SCardHost::SelectInputTargetFromPanel(HWND frame) {
    if (!app || !shell) return;
    CPanelFrames& panels = shell->Panels();
    int kind = 0;
    char key = ' ';
    // The information frame's panel is of kind 4; it is made with its frame.
    constexpr int kInfoPanelKind = 4;
    // `frame` is tested first so that a null window cannot match a panel frame that does not exist
    // and has a null handle. The report and transcription frames must also have a current panel; a
    // bare frame ends as kind 0.
    if (frame && frame == panels.Info().hwnd) {
        kind = kInfoPanelKind;
        key = panels.Info().letter;
    } else if (frame && frame == panels.Report().hwnd && panels.ReportPanels().CurrentPanel(false)) {
        kind = static_cast<int>(EReportPanelKind::kReport);
        key = panels.Report().letter;
    } else if (frame && frame == panels.Transcribe().hwnd && panels.ReportPanels().CurrentPanel(true)) {
        kind = static_cast<int>(EReportPanelKind::kTranscribe);
        key = panels.Transcribe().letter;
    }
    app->Focus().SelectInputTargetFromPanel(kind, key);
}

// True means that the application was there to be asked, not that the panel changed.
bool CShellFrames::SCardHost::RefreshInfoPanel() {
    if (!app) return false;
    app->RefreshInfoPanel();
    return true;
}

// The panel hooks reach the application through the card host's pointer, so setting that one
// pointer serves both.
bool CShellFrames::SPanelHooks::IsMessageBoxBusy() { return cards.app && cards.app->Modal().IsShowingMessageBox(); }

void CShellFrames::SPanelHooks::FatalError(const std::string& text) {
    if (cards.app) cards.app->Modal().FatalError(text);
}

int CShellFrames::SPanelHooks::InputTarget() { return cards.app ? cards.app->Focus().InputTarget() : 0; }

void CShellFrames::SPanelHooks::SetInputTarget(int target, bool show) {
    if (cards.app) cards.app->Focus().SetInputTarget(target, show);
}

void CShellFrames::SPanelHooks::SetDictationModes(bool dictationOnly, bool transcription) {
    if (!cards.app) return;
    cards.app->Focus().SetDictationOnly(dictationOnly);
    cards.app->Focus().SetTranscriptionMode(transcription);
}

void CShellFrames::SPanelHooks::SaveWindowLayout() {
    if (cards.app) cards.app->SaveWindowLayout();
}

// Without an application there is no collaboration to guard, so the action may go ahead.
bool CShellFrames::SCardHost::CheckCollaborationControl() {
    return !app || app->Confirmations().CheckCollaborationControl(false);
}

// Success needs both: SetStandby must accept the request, and the application must really be in
// standby afterwards.
bool CShellFrames::SCardHost::EnterStandby() { return app && app->SetStandby(true) && app->IsStandby(); }

bool CShellFrames::SCardHost::ShowContextToolbar(HWND view, const IToolbarMetrics* metrics, int definition,
                                                 int popup) {
    return contextToolbars && contextToolbars->ShowAtCursor(GetCommandManager(), metrics, view, definition, popup);
}

// Already true from the request to exit, before the closing itself has begun.
bool CShellFrames::SCardHost::IsExiting() { return app && (app->IsExitRequested() || app->IsClosing()); }

// Here and in CloseDocument a missing application answers yes, so that it cannot block the exit.
// The questions that would start more work, such as ClearCacheOnExit, answer no.
bool CShellFrames::SShellHooks::ConfirmExit() { return !app || app->Confirmations().ConfirmCloseCollaboration(false); }

int CShellFrames::SShellHooks::MouseToolMode() { return app ? app->InteractionMode() : 0; }

void CShellFrames::SShellHooks::LeaveMouseToolMode() {
    if (CInteractionModes* modes = app ? app->InteractionModes() : nullptr) modes->SetMouseToolMode(0);
}

bool CShellFrames::SShellHooks::IsSessionEnding() { return CSessionEnd::IsEnding(); }

void CShellFrames::SShellHooks::SaveWindowLayout() {
    if (app) app->SaveWindowLayout();
}

bool CShellFrames::SShellHooks::CloseDocument() { return !app || app->CloseDocumentForExit(); }

void CShellFrames::SShellHooks::ResetSpeechEngine() {
    // The selected engine is forgotten (no engine, no name).
    if (!app) return;
    app->SpeechEngine().SetByName("None");
}

bool CShellFrames::SShellHooks::ClearCacheOnExit() { return app && app->ClearCacheMode() != 0; }

void CShellFrames::SShellHooks::ClearCacheAndTempFiles() {
    if (app) app->ClearCacheForExit();
}

bool CShellFrames::SShellHooks::IsStandby() { return app && app->IsStandby(); }

bool CShellFrames::SShellHooks::SetStandby(bool on) { return app && app->SetStandby(on); }

// False covers both a missing application and a message that could not be posted.
bool CShellFrames::SShellHooks::PostToMessageWindow(UINT msg, WPARAM wParam, LPARAM lParam) {
    return app && app->PostToMessageWindow(msg, wParam, lParam);
}

// These hooks keep no application pointer but read `m_host.app` at each call, so they follow the
// one the frame host has at that moment, and do nothing while it is null.
void CShellFrames::SLocalSettingsHooks::StartPrefetch() {
    if (CQVApp* app = frames->m_host.app) app->StartPrefetchTimer(5);
}

void CShellFrames::SLocalSettingsHooks::CancelPrefetch() {
    if (CQVApp* app = frames->m_host.app) app->CancelPrefetchWork(false);
}

void CShellFrames::SLocalSettingsHooks::PrefetchStandbyChanged() {
    if (CQVApp* app = frames->m_host.app) app->ApplyPrefetchStandbySwitch();
}
