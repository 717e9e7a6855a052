/*
 * Runs a main viewer window that has no system caption or frame: it stacks a strip, toolbars and a
 * splitter inside border bands it paints and hit-tests itself. Create builds these children and
 * leaves the window hidden; the first Placed call shows it, and later ones fit it to a new work
 * area, DPI or metrics. RecalcLayout carries size changes down to the children. WindowProc routes
 * messages to the frame's own handlers and to the host, which carries out application commands.
 * m_placement holds the show state shared by saving, hiding, standby and the group minimise.
 */
#include "app/frames/MainFrame.h"

#include <algorithm>
#include <cstdio>

#include "app/settings/CineSpeedBinder.h"
#include "app/settings/ShortcutTables.h"
#include "app/frames/FrameClient.h"
#include "app/frames/DisplayBoard.h"
#include "app/frames/FrameHooks.h"
#include "app/frames/FrameStrip.h"
#include "app/frames/StudyViewTabs.h"
#include "app/frames/SplitterWnd.h"
#include "app/frames/WindowPlacement.h"
#include "layout/CellPanel.h"
#include "layout/GridCell.h"
#include "layout/GridCollection.h"
#include "layout/GridPage.h"
#include "platform/Display.h"
#include "platform/SessionEnd.h"
#include "viewport/ThumbnailPanelManager.h"
#include "widgets/ToolbarMetrics.h"

namespace {
constexpr UINT kFrameCommandMessage = 0x0111;  // WM_COMMAND

constexpr const char* kMainFrameClass = "QVMainFrame";
constexpr const char* kProductTitle = "Corvane PACS Viewer";

// The name is the key under which the placement is stored in the profile, so changing it loses
// saved positions. Index 2 of a frame that is not the master gives "SlaveFrame2".
std::string WindowNameFor(EFrameKind kind, int index) {
    if (kind == EFrameKind::kMasterFrame) return "MasterFrame";
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "SlaveFrame%d", index);
    return buffer;
}

// Tests for equal edges, so a rectangle with swapped edges does not count as empty.
bool IsEmpty(const RECT& r) { return r.left == r.right || r.top == r.bottom; }

}  // namespace

CQVMainFrm::CQVMainFrm(const SFrameRequest& request, const SContext& context)
    : m_context(context),
      m_index(request.index),
      m_pageNumber(request.number),
      m_split(request.split),
      m_work(request.rect),
      m_dpi(request.dpi),
      m_metrics(request.metrics),
      m_windowName(WindowNameFor(request.kind, request.index)),
      m_thumbnails(request.thumbnails) {
    SetCoveredWindow(this);
    // Maximised on its monitor until a stored placement says otherwise.
    m_placement.length = sizeof(WINDOWPLACEMENT);
    m_placement.flags = 0;
    m_placement.showCmd = SW_SHOWMAXIMIZED;
    m_placement.ptMinPosition = {-1, -1};
    m_placement.ptMaxPosition = {-1, -1};
    // An empty normal rectangle means that none is stored; ApplyPlacement then puts the work area
    // in its place.
    m_placement.rcNormalPosition = RECT{};
}

// The order matters: cine stops while the splitter still gives access to the client, and the study
// tabs go before the strip because they were built on the strip's tab control. The window goes
// last, so its WM_DESTROY handler finds no client and just saves the placement.
CQVMainFrm::~CQVMainFrm() {
    if (CQVClient* client = Client()) client->StopCine();
    if (m_holdsCineSpeed) CCineSpeedBinder::Release();
    while (GetInactiveCount() > 0) SetInactive(false);
    m_attached.reset();
    m_splitter.reset();
    m_toolbars.reset();
    m_studyTabs.reset();
    m_strip.reset();
    DestroyWindow();
}

// Gives null for a handle whose window object is of another class, so callers can pass any root
// window and test the result.
CQVMainFrm* CQVMainFrm::FromWindow(HWND hwnd) { return dynamic_cast<CQVMainFrm*>(CWindowObject::FromHandle(hwnd)); }

CQVClient* CQVMainFrm::Client() const { return m_splitter ? m_splitter->Client() : nullptr; }

int CQVMainFrm::BorderWidth() const {
    if (IsWindow() && IsZoomed(GetSafeHwnd())) return 0;
    // Twice the sizing frame, grown with the monitor's DPI.
    return static_cast<int>(2 * GetSystemMetrics(SM_CXFRAME) * std::max<UINT>(m_dpi, 96) / 96);
}

int CQVMainFrm::StripHeight() const { return m_metrics ? m_metrics->Scale(1.0f) : 32; }

bool CQVMainFrm::Create() {
    EnsureClass(kMainFrameClass);
    // No system caption and no system frame: the window is all client area
    // and the frame draws its border bands itself. Hidden until placed.
    const DWORD style = WS_POPUP;
    if (!CreateEx(0, kMainFrameClass, kProductTitle, style | WS_CLIPCHILDREN, m_work, nullptr)) return false;
    m_strip = std::make_unique<CFrameStrip>(m_metrics);
    // The one-pixel rectangles here and for the splitter are placeholders; RecalcLayout below sets
    // the real ones once the children exist.
    if (!m_strip->Create(GetSafeHwnd(), RECT{0, 0, 1, 1})) return false;
    if (m_context.studyViews && m_strip->Tabs())
        m_studyTabs = std::make_unique<CStudyViewTabs>(*m_strip->Tabs(), *m_context.studyViews);
    if (m_context.toolbars && m_metrics) m_toolbars = m_context.toolbars->MakeToolbars(GetSafeHwnd(), *m_metrics);
    m_splitter = std::make_unique<CQVSplitterWnd>(m_context.host, m_metrics);
    const int thumbnailSize = m_thumbnails && m_metrics ? m_metrics->GetThumbnailSize() : 0;
    // The strip on the side of the grid the stored setting keeps.
    const CThumbnailPanelManager* strips = GetThumbnailPanelManager();
    const int orientation = strips && strips->AboveGrid() ? CQVSplitterWnd::kStacked : 0;
    if (!m_splitter->CreatePanes(GetSafeHwnd(), RECT{0, 0, 1, 1}, orientation, m_pageNumber, thumbnailSize,
                                 m_context.thumbnails) ||
        !m_splitter->Client()) {
        // Dropping the splitter makes Client() return null again, so the destructor works on a
        // frame whose creation stopped here.
        m_splitter.reset();
        return false;
    }
    RecalcLayout();
    // Every frame holds the shared cine speed binder (none without the value item).
    m_holdsCineSpeed = CCineSpeedBinder::Acquire() != nullptr;
    m_splitter->Client()->JoinCollection(m_context.collection, m_context.panels);
    // The stored placement is read first and then applied with its show state parked, so the
    // window stays hidden until Placed reveals it.
    RestoreSavedPlacement();
    ApplyPlacement(true);
    QueryBoard();
    return true;
}

void CQVMainFrm::RecalcLayout() {
    // A minimised window has no useful client area; laying out then would squeeze the children to
    // nothing.
    if (!IsWindow() || IsIconic(GetSafeHwnd())) return;
    const RECT client = GetClientRect();
    const int border = BorderWidth();
    // There is no band at the top, where the strip reaches the edge. A client area of 1000 by 800
    // with a border of 8 gives 8 to 992 across and 0 to 792 down. The maximums keep a tiny window
    // from producing a negative size.
    const RECT inner{client.left + border, client.top, std::max(client.left + border, client.right - border),
                     std::max(client.top, client.bottom - border)};
    const int strip = std::min(StripHeight(), inner.Height());
    if (m_strip)
        MoveWindow(m_strip->GetSafeHwnd(), inner.left, inner.top, inner.Width(), strip, TRUE);
    m_toolbarArea = RECT{inner.left, inner.top + strip, inner.right, inner.bottom};
    // The toolbars must be laid out before the splitter moves, because their result is the
    // splitter's rectangle. Without toolbars it takes the whole area.
    m_splitterArea = m_toolbars ? m_toolbars->Layout(m_toolbarArea) : m_toolbarArea;
    if (m_splitter)
        MoveWindow(m_splitter->GetSafeHwnd(), m_splitterArea.left, m_splitterArea.top, m_splitterArea.Width(),
                   m_splitterArea.Height(), TRUE);
    InvalidateRect(GetSafeHwnd(), nullptr, FALSE);
}

// Takes over the frame's work area, DPI and metrics, then adjusts the window according to its
// state. The metrics object must outlive its use here, since the frame keeps the pointer and hands
// it to its children. A null pointer leaves the previous metrics in force.
void CQVMainFrm::Placed(const RECT& work, UINT dpi, const IToolbarMetrics* metrics) {
    m_work = work;
    m_dpi = dpi;
    if (metrics && metrics != m_metrics) {
        m_metrics = metrics;
        if (m_strip) m_strip->SetMetrics(metrics);
        if (m_toolbars) m_toolbars->SetMetrics(*metrics);
        if (m_splitter) m_splitter->SetMetrics(metrics);
    }
    HWND h = GetSafeHwnd();
    // The first call reveals the window with the placement that Create prepared; the branches
    // below apply to later calls.
    if (!m_shownOnce) {
        m_shownOnce = true;
        ApplyPlacement(false);
    } else if (m_split) {
        // A frame on a cell stands on the whole cell, never maximised.
        if (IsZoomed(h) || IsIconic(h)) ShowWindow(h, SW_RESTORE);
        MoveWindow(h, work.left, work.top, work.Width(), work.Height(), TRUE);
    } else if (IsZoomed(h)) {
        // Maximised again on the monitor it now belongs to.
        WINDOWPLACEMENT p;
        GetWindowPlacement(h, &p);
        p.rcNormalPosition = KeepRectOnWorkArea(p.rcNormalPosition, work);
        ShowWindow(h, SW_RESTORE);
        p.showCmd = SW_SHOWMAXIMIZED;
        SetWindowPlacement(h, &p);
    } else if (!IsIconic(h)) {
        RECT now{};
        GetWindowRect(h, &now);
        const RECT kept = KeepRectOnWorkArea(now, work);
        // A window already inside the work area stays exactly where the user put it.
        if (!(kept == now)) MoveWindow(h, kept.left, kept.top, kept.Width(), kept.Height(), TRUE);
    }
    // Shows the window without activating it, so placing several frames does not move the focus
    // between them.
    if (!IsIconic(h)) ShowWindow(h, SW_SHOWNA);
    // Needed even when the window kept its size, because the border and strip height depend on the
    // DPI and metrics set above.
    RecalcLayout();
}

void CQVMainFrm::UpdatePageNumber(int pageNumber, int monitorsInUse) {
    m_pageNumber = pageNumber;
    if (CQVClient* client = Client()) client->UpdatePageNumber(pageNumber, monitorsInUse);
}

// Hiding parks the show state in the placement flags, and showing takes it out again. A maximised
// frame becomes SW_HIDE with WPF_RESTORETOMAXIMIZED and later returns as SW_SHOWMAXIMIZED; another
// state leaves the flag clear and returns as SW_SHOW.
void CQVMainFrm::ApplyPlacement(bool hidden) {
    // Without a stored rectangle the restored frame covers the work area,
    // its border inside: no part of it hangs off the monitor.
    if (IsEmpty(m_placement.rcNormalPosition)) m_placement.rcNormalPosition = m_work;
    if (hidden) {
        // A second hide must change nothing: it would record SW_HIDE as the state to return to and
        // clear the maximised flag.
        if (m_placement.showCmd != SW_HIDE) {
            m_hiddenShowCmd = m_placement.showCmd;
            m_placement.flags = m_placement.showCmd == SW_SHOWMAXIMIZED ? WPF_RESTORETOMAXIMIZED : 0;
            m_placement.showCmd = SW_HIDE;
        }
    } else if (m_placement.showCmd == SW_HIDE) {
        m_placement.showCmd = (m_placement.flags & WPF_RESTORETOMAXIMIZED) ? SW_SHOWMAXIMIZED : SW_SHOW;
        m_placement.flags = 0;
    }
    if (IsWindow()) SetWindowPlacement(GetSafeHwnd(), &m_placement);
}

// Refuses a hidden or minimised window, so the last placement worth returning to survives. On
// success both m_placement and the profile hold the new one; without a profile the memory copy
// alone is updated.
bool CQVMainFrm::SavePlacement() {
    HWND h = GetSafeHwnd();
    if (!h || !IsWindowVisible(h) || IsIconic(h)) return false;
    WINDOWPLACEMENT p;
    if (!GetWindowPlacement(h, &p)) return false;
    p.flags = 0;
    m_placement = p;
    if (m_context.profile) WriteWindowPlacement(*m_context.profile, m_windowName, p);
    return true;
}

void CQVMainFrm::RestoreSavedPlacement() {
    WINDOWPLACEMENT stored;
    if (m_context.profile && ReadWindowPlacement(*m_context.profile, m_windowName, stored)) {
        const int show = static_cast<int>(stored.showCmd);
        // Stored states are turned into ones that suit a start. A frame stored as minimised comes
        // back maximised or restored, depending on its flag, so it does not start out of sight.
        if (show == -1 || show == SW_SHOWNORMAL) stored.showCmd = SW_SHOW;
        else if (show == SW_SHOWMINIMIZED)
            stored.showCmd = (stored.flags & WPF_RESTORETOMAXIMIZED) ? SW_SHOWMAXIMIZED : SW_RESTORE;
        m_placement = stored;
    }
    // Maximising would cover the whole monitor, so a frame on a cell becomes a normal window with
    // the cell's rectangle.
    if (m_placement.showCmd == SW_SHOWMAXIMIZED && m_split) {
        m_placement.rcNormalPosition = m_work;
        m_placement.showCmd = SW_SHOWNORMAL;
        m_placement.flags = 0;
    } else if (!IsEmpty(m_placement.rcNormalPosition)) {
        // Any stored rectangle (also of a normal frame) comes back onto the
        // frame's monitor: a frame off every monitor could not be reached.
        m_placement.rcNormalPosition = KeepRectOnWorkArea(m_placement.rcNormalPosition, m_work);
    }
    // In standby the frame stays hidden; its state waits for the return.
    if (m_context.host && m_context.host->IsStandby() && m_placement.showCmd != SW_HIDE) {
        // The same parking as in ApplyPlacement, whose hidden call in Create then finds SW_HIDE
        // and leaves this state alone.
        m_hiddenShowCmd = m_placement.showCmd;
        m_placement.flags = m_placement.showCmd == SW_SHOWMAXIMIZED ? WPF_RESTORETOMAXIMIZED : 0;
        m_placement.showCmd = SW_HIDE;
    }
}

void CQVMainFrm::QueryBoard() {
    // Stands in when the context has no board library, so the query below runs the same way in
    // both cases.
    CNoDisplayBoard none;
    IDisplayBoardLibrary& library = m_context.board ? *m_context.board : none;
    SMonitorInfo monitor{};
    // The monitor is found from the assigned work area, not from the window's current position.
    if (!GetMonitorInfo(MonitorFromRect(&m_work, MONITOR_DEFAULTTONEAREST), &monitor)) return;
    HDC dc = GetDC(GetSafeHwnd());
    const int board = QueryDisplayBoard(library, dc, monitor.rcMonitor);
    if (dc) ReleaseDC(GetSafeHwnd(), dc);
    if (m_context.host) m_context.host->SetMonitorBoardFlag(m_index, board);
}

// Looks the id up in three steps: the frame's own cases, the dictation table, then the host's
// command map. An id added to an earlier step therefore hides the same id in a later one. Without
// a host, commands are dropped.
void CQVMainFrm::OnCommand(UINT id) {
    IMainFrameHost* host = m_context.host;
    if (!host) return;
    // The dictation engine's dialogs: (dialog, flag); -1 closes the user.
    static const std::pair<UINT, std::pair<int, int>> kSpeech[] = {
        {33413, {7, 1}},  {33416, {6, 1}},  {33414, {-1, 0}}, {33417, {54, 1}}, {33418, {37, 1}},
        {33422, {1, 1}},  {33412, {2, 1}},  {33411, {16, 1}}, {33419, {14, 1}}, {33410, {34, 1}},
        {33415, {32, 0}}, {33421, {28, 1}}, {33420, {18, 1}},
    };
    switch (id) {
    case 3391:
    case 3394: host->ShowReportFrame(); return;
    case 3393: host->HideReportFrame(); return;
    case 33000:
    case 33010:
        if (HWND card = host->ActiveCardFrame()) SendMessage(card, kFrameCommandMessage, id, 0);
        return;
    case 32990: host->ClearPendingRightClick(); return;
    case 33111: host->CalibrateMonitor(m_index); return;
    case 33113:
    // One call serves both ids; the argument is true for 33114 and false for 33113.
    case 33114: host->SendLogFiles(id == 33114); return;
    case 33120: host->RequestPluginList(); return;
    case 33115:
    case 33116:
    case 33117:
    case 33118:
    case 33131: host->RunKeyImageCommand(static_cast<int>(id)); return;
    case 33442: host->EnterStandby(); return;
    case 33445: host->StreamCurrentImage(); return;
    default: break;
    }
    // For example, 33417 calls SpeechEngineDialog(54, 1). The return keeps a matched id from also
    // reaching the host's map.
    for (const auto& [command, call] : kSpeech)
        if (command == id) {
            host->SpeechEngineDialog(call.first, call.second);
            return;
        }
    // Whatever the frame does not take goes to the application's map.
    host->RunMappedCommand(id);
}

void CQVMainFrm::BringToTop() {
    HWND h = GetSafeHwnd();
    if (!h) return;
    if (IsIconic(h)) ShowWindow(h, SW_RESTORE);
    // Raises the window in the z-order without activating it, so the keyboard focus stays where it
    // is.
    SetWindowPos(h, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void CQVMainFrm::SetTitleSuffix(const std::string& text) {
    const std::string title = text.empty() ? std::string(kProductTitle) : std::string(kProductTitle) + " - " + text;
    SetWindowText(GetSafeHwnd(), title.c_str());
}

void CQVMainFrm::ShowFromGroupMinimise() {
    HWND h = GetSafeHwnd();
    if (!h) return;
    // A frame on a cell never maximises.
    ShowWindow(h, m_split ? SW_RESTORE : SW_SHOWMAXIMIZED);
}

void CQVMainFrm::OnSize(UINT kind, int cx, int cy) {
    (void)cx, (void)cy;
    // Works on a copy of the list, since showing or minimising a peer runs that peer's own
    // handlers before the loop goes on.
    const std::vector<CQVMainFrm*> peers = m_context.group ? *m_context.group : std::vector<CQVMainFrm*>{};
    if (kind == SIZE_MINIMIZED) {
        m_placement.showCmd = SW_MINIMIZE;
        for (CQVMainFrm* peer : peers)
            if (peer != this && peer->IsWindow() && !IsIconic(peer->GetSafeHwnd()))
                ShowWindow(peer->GetSafeHwnd(), SW_MINIMIZE);
    } else if (m_placement.showCmd == SW_MINIMIZE) {
        // Marked first, so the frames shown now do not come back to this one.
        m_placement.showCmd = kind == SIZE_MAXIMIZED ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
        for (CQVMainFrm* peer : peers)
            if (peer != this && peer->m_placement.showCmd == SW_MINIMIZE) {
                // The peer's mark is cleared before it is shown. Its own OnSize then no longer
                // sees SW_MINIMIZE and does not start another round through the group.
                peer->m_placement.showCmd = m_split ? SW_SHOWNORMAL : SW_SHOWMAXIMIZED;
                peer->ShowFromGroupMinimise();
            }
    }
    Default();
    RecalcLayout();
}

void CQVMainFrm::OnSysCommand(WPARAM command) {
    HWND h = GetSafeHwnd();
    // Windows uses the low four bits of the command internally, so they are masked off before the
    // comparison.
    switch (command & 0xFFF0) {
        case SC_MAXIMIZE:
            // For a frame on a cell, maximising means filling the cell's rectangle as a normal
            // window.
            if (m_split) {
                // SendMessage returns after the restore has been handled, so the rectangle read
                // next is that of the restored window.
                if (IsIconic(h)) SendMessage(h, WM_SYSCOMMAND, SC_RESTORE, 0);
                RECT now{};
                GetWindowRect(h, &now);
                if (!(now == m_work))
                    SetWindowPos(h, nullptr, m_work.left, m_work.top, m_work.Width(), m_work.Height(),
                                 SWP_NOZORDER | SWP_NOACTIVATE);
                return;
            }
            // Windows maximises onto the monitor that holds most of the window. Bringing the
            // window back onto its work area first makes that the frame's own monitor.
            if (!IsIconic(h)) {
                RECT now{};
                GetWindowRect(h, &now);
                const RECT kept = KeepRectOnWorkArea(now, m_work);
                if (!(kept == now))
                    SetWindowPos(h, nullptr, kept.left, kept.top, kept.Width(), kept.Height(),
                                 SWP_NOZORDER | SWP_NOACTIVATE);
            }
            Default();
            return;
        case SC_MINIMIZE:
            // Must come before Default, because SavePlacement refuses a window that is already
            // minimised.
            SavePlacement();
            Default();
            return;
        default: Default(); return;
    }
}

// A case that returns has settled the message, with Default called where the system's handling is
// still wanted. A case that breaks only adds something and lets the base class process the message
// as usual.
LRESULT CQVMainFrm::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_SYSCOMMAND: OnSysCommand(wParam); return 0;
        case WM_GETMINMAXINFO: {
            // The system's values go in first, and then the minimum size alone is replaced.
            Default();
            if (auto* info = reinterpret_cast<MINMAXINFO*>(lParam)) info->ptMinTrackSize = {kMinFrameWidth, kMinFrameHeight};
            return 0;
        }
        case WM_CLOSE:
            // Closing a main frame ends the viewer; the application decides.
            if (m_context.host) m_context.host->QuitApplication();
            else Default();
            return 0;
        case WM_PARENTNOTIFY:
            NotifyParentClick(static_cast<UINT>(wParam), lParam);
            return Default();
        case WM_SETCURSOR:
            // A lengthy operation keeps its wait cursor over the whole frame.
            if (m_context.host ? m_context.host->HoldsWaitCursor() : CAppWaitCursor::Count() > 0) return TRUE;
            break;
        case WM_QUERYENDSESSION: return QueryEndSession(m_context.host);
        case WM_ENDSESSION:
            if (CSessionEnd::TakeEnd()) return Default();
            return 0;
        // No palettes here: the display is true-colour, so WM_PALETTECHANGED
        // and WM_QUERYNEWPALETTE never come and nothing needs realising.
        case WM_NCHITTEST: return HitTest(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        // The border never shows an active or inactive look.
        case WM_NCACTIVATE: return TRUE;
        case WM_NCLBUTTONDOWN:
        case WM_NCRBUTTONDOWN:
        case WM_NCMBUTTONDOWN:
            // Listeners hear of the click before Default, which for a press on a sizing border
            // runs the sizing loop and returns when that ends.
            NotifyNcClick(static_cast<UINT>(wParam), POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
            return Default();
        case WM_NCXBUTTONDOWN:
            // For the extra buttons wParam holds two values: the button in the high word and the
            // hit-test code in the low word.
            NotifyNcXClick(HIWORD(static_cast<uintptr_t>(wParam)), LOWORD(static_cast<uintptr_t>(wParam)),
                           POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
            return Default();
        case WM_ACTIVATE: {
            for (size_t at = GetHeadPosition(); IFrameNotify* listener = GetNext(at);)
                listener->OnFrameActivate(LOWORD(wParam), reinterpret_cast<HWND>(lParam), HIWORD(wParam) != 0);
            const bool active = LOWORD(wParam) != WA_INACTIVE;
            // The main frames' keys work while any main frame is active.
            if (m_context.host) m_context.host->SetShortcutTableActive(kShortcutTableMainFrame, active);
            if (m_strip) m_strip->SetActive(active);
            if (active && m_context.host) m_context.host->FrameActivated(GetSafeHwnd());
            return Default();
        }
        case WM_DESTROY:
            // The window still exists at this point, so its placement can still be read.
            SavePlacement();
            // No cine timer may outlive the frame's panels.
            if (CQVClient* client = Client()) client->StopCine();
            break;
        case kFrameCommandMessage:
            OnCommand(LOWORD(static_cast<uintptr_t>(wParam)));
            return 0;
        case kFrameTitleSuffixMessage: {
            // The message hands over ownership of the string: the sender allocates it with new and
            // must not touch it after delivery. A null pointer resets the title to the plain
            // product name.
            std::unique_ptr<std::string> text(reinterpret_cast<std::string*>(lParam));
            SetTitleSuffix(text ? *text : std::string());
            return 0;
        }
        // The overlay that covers the frame while a modal window runs follows it.
        case WM_MOVE: OnOwnerMoved(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)); break;
        case WM_SIZE:
            OnOwnerSized(LOWORD(static_cast<uintptr_t>(lParam)), HIWORD(static_cast<uintptr_t>(lParam)));
            break;
        case WM_SHOWWINDOW: OnOwnerShown(wParam != 0); break;
        default: break;
    }
    return CWindowObject::WindowProc(msg, wParam, lParam);
}

// Needs no frame, just the host. Without a host it agrees to the end of the session; otherwise the
// documents and speech engine are dealt with before ExitForSessionEnd decides. FALSE tells Windows
// that the viewer objects.
LRESULT CQVMainFrm::QueryEndSession(IMainFrameHost* host) {
    return CSessionEnd::Query([host]() -> LRESULT {
        if (!host) return TRUE;
        host->MarkSessionEnding();
        host->MarkDocumentInterrupted();
        host->CloseSpeechEngine();
        return host->ExitForSessionEnd() ? TRUE : FALSE;
    });
}

void CQVMainFrm::SetAttachedWindow(std::unique_ptr<CWindowObject> window) {
    // The previous window goes before the new one takes its place.
    m_attached.reset();
    m_attached = std::move(window);
}

// Chooses the panel window of the maximised cell as owner. If a link in the chain is null, or the
// panel has no window, the frame itself is the owner.
HWND CQVMainFrm::GetDialogOwnerWindow() const {
    CQVClient* client = Client();
    CGridPage* page = client ? client->GetShownPage() : nullptr;
    CGridCell* zoomed = page ? page->GetMaximizedCell() : nullptr;
    ICellPanel* panel = zoomed ? zoomed->GetShownPanel() : nullptr;
    if (panel && panel->GetHwnd()) return panel->GetHwnd();
    return GetSafeHwnd();
}

CGridCell* CQVMainFrm::HitTestPanelAt(POINT screen) const {
    CQVClient* client = Client();
    CGridPage* page = client ? client->GetShownPage() : nullptr;
    HWND pageWindow = page ? page->GetSafeHwnd() : nullptr;
    if (!pageWindow) return nullptr;
    RECT r{};
    GetWindowRect(pageWindow, &r);
    // The size test also protects the divisions below from a zero width or height.
    if (!r.Contains(screen) || r.Width() <= 0 || r.Height() <= 0) return nullptr;
    // A maximised cell takes the place of the grid, so a point anywhere on the page belongs to it.
    if (CGridCell* zoomed = page->GetMaximizedCell()) return zoomed;
    POINT p = screen;
    ScreenToClient(pageWindow, &p);
    // The page takes fractions of its size: on a page of 1200 by 800, the point (300, 600) becomes
    // 0.25 and 0.75.
    return page->CellAtFraction(static_cast<double>(p.x) / r.Width(), static_cast<double>(p.y) / r.Height());
}

// Starts from the topmost window under the point, so a frame covered there by another top-level
// window gives null.
CGridCell* CQVMainFrm::CellAtScreenPoint(POINT screen) {
    HWND under = WindowFromPoint(screen);
    CQVMainFrm* frame = under ? FromWindow(GetAncestor(under, GA_ROOT)) : nullptr;
    return frame ? frame->HitTestPanelAt(screen) : nullptr;
}

CGridCell* CQVMainFrm::ActiveCell() {
    CQVClient* client = Client();
    CGridPage* page = client ? client->GetShownPage() : nullptr;
    if (!page || page->Cells().empty()) return nullptr;
    for (const auto& cell : page->Cells())
        if (cell->IsActive()) return cell.get();
    // With no active cell the first one stands in, so callers get null just when there is no page
    // or it has no cells.
    return page->Cells().front().get();
}

// Finds the frame through the root window, so messages for its child windows pass through the
// frame's filter too.
bool CQVMainFrm::PreTranslateFrameMessage(MSG& msg) {
    HWND root = msg.hwnd ? GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
    CQVMainFrm* frame = root ? FromWindow(root) : nullptr;
    return frame && frame->PreTranslateMessage(msg);
}

// Returning true swallows the message. While a modal window is open nothing is filtered or noted
// here.
bool CQVMainFrm::PreTranslateMessage(MSG& msg) {
    IMainFrameHost* host = m_context.host;
    if (host && host->IsModalOpen()) return false;
    const UINT m = msg.message;
    // Bit 30 of lParam is set when the key was already down, so this block handles auto-repeat and
    // leaves the first press alone.
    if ((m == WM_KEYDOWN || m == WM_SYSKEYDOWN) && (msg.lParam & (LPARAM{1} << 30))) {
        const WPARAM vk = msg.wParam;
        if (vk >= 0x70 && vk <= 0x87) return true;  // F1-F24
        const bool typing = (vk >= 0x30 && vk <= 0x39) || (vk >= 0x41 && vk <= 0x5A) || (vk >= 0x60 && vk <= 0x6F);
        const bool ctrl = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
        // Bit 29 means Alt is held. Holding Ctrl+C therefore runs its command once, while a plain
        // held letter still repeats. Swallowed repeats also skip the activity note below.
        if (typing && ((msg.lParam & (LPARAM{1} << 29)) || ctrl)) return true;
    }
    if (host) {
        // The press is only remembered; the menu opens on release if the mark is still set.
        // Command 32990 clears it in between, which cancels the menu.
        if (m == WM_RBUTTONDOWN) {
            host->SetPendingRightClick(true);
        } else if (m == WM_RBUTTONUP && host->PendingRightClick()) {
            host->SetPendingRightClick(false);
            host->ShowContextMenu(msg.hwnd, msg.pt);
        }
    }
    if (m == WM_MBUTTONDOWN && m_context.collection && m_context.collection->IsEditMode())
        m_context.collection->SetEditMode(false);
    // The range from WM_LBUTTONDOWN to WM_MBUTTONDBLCLK covers presses, releases and double clicks
    // of the left, right and middle buttons.
    const bool activity = m == WM_KEYDOWN || m == WM_KEYUP || m == WM_SYSKEYUP || m == WM_MOUSEMOVE ||
                          (m >= WM_LBUTTONDOWN && m <= WM_MBUTTONDBLCLK) ||
                          (m == WM_MOUSEWHEEL && GET_WHEEL_DELTA_WPARAM(msg.wParam) != 0);
    if (activity && host) host->NoteUserActivity(msg);
    return false;
}

LRESULT CQVMainFrm::HitTest(POINT screen) const {
    // The border bands size the frame; a frame on a cell or maximised has
    // none to offer (the strip moves it).
    const int band = BorderWidth();
    // HTCLIENT gives such a frame no sizing edges at all.
    if (band <= 0 || m_split || !IsWindow()) return HTCLIENT;
    RECT r{};
    GetWindowRect(GetSafeHwnd(), &r);
    if (screen.x < r.left || screen.x >= r.right || screen.y < r.top || screen.y >= r.bottom) return HTNOWHERE;
    // Right and bottom edges are exclusive. For a window from 100 to 900 with a band of 8, the
    // left band is 100 to 107 and the right one 892 to 899.
    const bool left = screen.x < r.left + band, right = screen.x >= r.right - band;
    const bool bottom = screen.y >= r.bottom - band;
    // The corners reach a little along the bottom so they can be grabbed.
    const int corner = 2 * band;
    // The corners are tested before the plain edges, which would otherwise claim their points.
    // With that band a corner is 16 pixels wide along the bottom.
    if (bottom && screen.x < r.left + corner) return HTBOTTOMLEFT;
    if (bottom && screen.x >= r.right - corner) return HTBOTTOMRIGHT;
    if (bottom) return HTBOTTOM;
    if (left) return HTLEFT;
    if (right) return HTRIGHT;
    return HTCLIENT;
}

void CQVMainFrm::OnPaint(HDC hdc, const PAINTSTRUCT&) {
    // The border bands, and whatever the toolbars leave of their area (the
    // children clip themselves out).
    const RECT c = GetClientRect();
    // The fixed colour serves a frame that was given no metrics.
    const COLORREF dark = m_metrics ? KitColorRef(*m_metrics, kToolbarBackgroundDarkColor) : RGB(16, 13, 11);
    HBRUSH brush = CreateSolidBrush(dark);
    FillRect(hdc, &c, brush);
    // The brush is made anew for each paint, so it must be deleted here or GDI handles would run
    // out over time.
    DeleteObject(brush);
}
