/*
 * Runs a small pop-up window around one content panel, hides it instead of destroying it on close,
 * and keeps its position in the profile. Messages enter through WindowProc, which deals with frame
 * matters and passes the rest to the base class; a size change lets PlaceBands take its share
 * before the content layout gets the remaining area. The close command and the system close meet
 * in CloseCard, which hides the frame and hands on the focus. Questions to the application go
 * through m_host. CInfoFrame builds on this and needs its window before it can restore the
 * placement or create the panel.
 */
#include "app/frames/CardFrame.h"

#include <algorithm>

#include "app/settings/ProfileAccess.h"
#include "app/frames/FrameMenus.h"
#include "app/frames/WindowPlacement.h"
#include "layout/InfoPanel.h"
#include "platform/Display.h"
#include "platform/Graphics.h"
#include "platform/SessionEnd.h"
#include "platform/Window.h"
#include "widgets/ChoiceMenu.h"

const char* const kCollaborationKeepOnTopText = "During collaboration this panel is always set to \"Keep on top\"";

namespace {
constexpr const char* kCardFrameClass = "QvCardFrame";
constexpr UINT kCommand = 0x0111;  // WM_COMMAND
constexpr int kCollaborationCaption = 40100;
constexpr int kSmallCaptionMetric = 51;  // SM_CYSMCAPTION
}  // namespace

// A null host is replaced by the built-in m_noHost with its default answers, so the methods use
// m_host without a test.
CCardFrame::CCardFrame(char focusKey, std::string section, CProfileAccess* profile, ICardFrameHost* host,
                       bool collaborative)
    : m_profile(profile), m_host(host ? host : &m_noHost), m_section(std::move(section)), m_focusKey(focusKey),
      m_collaborative(collaborative) {
    SetCoveredWindow(this);
}

CCardFrame::~CCardFrame() {
    while (GetInactiveCount() > 0) SetInactive(false);
    DestroyWindow();
}

bool CCardFrame::Create(const RECT& rect, HWND owner) {
    EnsureClass(kCardFrameClass, 0, LoadCursor(nullptr, IDC_ARROW));
    // Hidden, and a tool window: it has no place of its own in a task bar.
    return CreateEx(WS_EX_TOOLWINDOW, kCardFrameClass, "", WS_POPUP | WS_CLIPCHILDREN, rect, owner);
}

int CCardFrame::CaptionHeight() const { return GetSystemMetrics(kSmallCaptionMetric) + GetSystemMetrics(SM_CYFRAME); }

RECT CCardFrame::ContentArea() const {
    RECT area = GetClientRect();
    // In a client area lower than the caption band the top stops at the bottom, giving an empty
    // area and not an inverted one.
    area.top = std::min(area.bottom, area.top + CaptionHeight());
    return area;
}

void CCardFrame::SetContentLayout(std::function<void(const RECT& area)> layout) {
    m_contentLayout = std::move(layout);
    // With a window already there the layout runs at once; otherwise the first WM_SIZE runs it. A
    // null layout detaches the content.
    if (m_contentLayout && GetSafeHwnd()) m_contentLayout(PlaceBands(ContentArea()));
}

void CCardFrame::RestorePlacement(const RECT& defaultRect) {
    WINDOWPLACEMENT p;
    p.flags = 0;
    p.showCmd = SW_SHOWNORMAL;
    p.ptMinPosition = POINT{-1, -1};
    p.ptMaxPosition = POINT{-1, -1};
    p.rcNormalPosition = defaultRect;
    HWND h = GetSafeHwnd();
    if (h) {
        WINDOWPLACEMENT stored;
        if (m_profile && ReadWindowPlacement(*m_profile, m_section, stored)) {
            p = stored;
            // The caption band must lie on a main frame's work area by at
            // least its own height, or the user could not grab it.
            const RECT& r = stored.rcNormalPosition;
            const int band = CaptionHeight();
            bool reachable = false;
            for (const RECT& work : m_host->MainFrameWorkAreas()) {
                const int left = std::max(r.left, work.left), right = std::min(r.right, work.right);
                const int top = std::max(r.top, work.top), bottom = std::min(r.top + band, work.bottom);
                // Sideways the overlap must be at least one band height, while vertically a single
                // pixel is enough. With a band of 22 and a work area ending at x 1920, a frame
                // starting at 1900 overlaps by 20 and is rejected; one starting at 1890 overlaps
                // by 30 and is kept. Without any work area the default rectangle is used.
                if (right - left >= band && bottom > top) reachable = true;
            }
            if (!reachable) p.rcNormalPosition = defaultRect;
        }
        // Replaces the stored show state, as SetWindowPlacement would otherwise make the frame
        // visible.
        p.showCmd = SW_HIDE;
    }
    p.flags = 0;
    p.length = sizeof(WINDOWPLACEMENT);
    if (h) SetWindowPlacement(h, &p);
}

bool CCardFrame::SavePlacement(bool force) {
    HWND h = GetSafeHwnd();
    if (!h) return false;
    const bool visible = IsWindowVisible(h) != 0;
    if (!force && (!visible || IsIconic(h))) return false;
    WINDOWPLACEMENT p;
    if (!GetWindowPlacement(h, &p)) return false;
    p.flags = 0;
    if (m_profile) WriteWindowPlacement(*m_profile, m_section, p);
    SaveFrameState(visible);
    m_versionMatches = 1;
    return true;
}

void CCardFrame::Hide() {
    // Has to come before the window is hidden: an unforced save skips an invisible frame, and the
    // position would be lost.
    SavePlacement(false);
    OnHide();
    m_active = 0;
    ShowWindow(GetSafeHwnd(), SW_HIDE);
}

void CCardFrame::Show() {
    ShowWindow(GetSafeHwnd(), SW_SHOW);
    OnShown();
}

void CCardFrame::SetCaption(const std::string& text) {
    if (text == m_caption) return;
    m_caption = text;
    SetWindowText(GetSafeHwnd(), text.c_str());
    // The frame paints its caption itself, so new window text shows only once the band is
    // invalidated.
    const RECT band{0, 0, GetClientRect().right, CaptionHeight()};
    InvalidateRect(GetSafeHwnd(), &band, FALSE);
}

bool CCardFrame::IsTopmostFrame() const {
    return GetSafeHwnd() && (GetWindowLongPtr(GetSafeHwnd(), GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
}

void CCardFrame::SetTopmost(bool on, bool activate) {
    if (!GetSafeHwnd() || IsTopmostFrame() == on) return;
    UINT flags = SWP_NOMOVE | SWP_NOSIZE;
    if (!activate) flags |= SWP_NOACTIVATE;
    SetWindowPos(GetSafeHwnd(), on ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0, flags);
}

bool CCardFrame::MayAct() { return !m_collaborative || m_host->HasCollaborationControl(); }

void CCardFrame::OnCommand(UINT id) {
    switch (id) {
    case kCmdKeepOnTop:
        if (m_collaborative && m_host->InCollaborationSession()) {
            m_host->ShowMessage(kCollaborationCaption, kCollaborationKeepOnTopText);
            return;
        }
        // Both arguments are read before the change: putting the frame on top also activates it,
        // taking it down leaves the activation alone.
        SetTopmost(!IsTopmostFrame(), !IsTopmostFrame());
        return;
    case kCmdCloseCard:
        // The menu's own close: no collaboration check.
        CloseCard();
        return;
    default:
        m_host->RunMappedCommand(id);
        return;
    }
}

void CCardFrame::CloseCard() {
    // A frame that is already hidden must not pull the focus to its key a second time.
    if (!IsWindowVisible(GetSafeHwnd())) return;
    Hide();
    m_host->FocusKey(m_focusKey);
}

void CCardFrame::ShowContextMenu(int, HWND, POINT screen, IToolbarMetrics* metrics) {
    if (!GetSafeHwnd() || !metrics || m_openMenu) return;
    const std::vector<CTQChoiceMenu::SEntry> entries = ChoiceEntriesOf(CardFramePopup(CardFrameMenu(m_menuId)));
    CTQChoiceMenu menu(metrics);
    // The menu lives on this stack frame, so the pointer is valid only during Run. While it is
    // set, a further request returns at the top and no second menu opens.
    m_openMenu = &menu;
    const int32_t chosen = menu.Run(GetSafeHwnd(), screen, entries);
    m_openMenu = nullptr;
    // Runs after m_openMenu is cleared, so the command finds no menu open. Zero, negative answers
    // and the cancel entry do nothing.
    if (chosen > 0 && chosen != kCmdCancelMenu) OnCommand(static_cast<UINT>(chosen));
}

bool CCardFrame::PreTranslateCardMessage(MSG& msg) {
    if (msg.message != WM_RBUTTONDOWN && msg.message != WM_RBUTTONUP) return false;
    // The click may be in any child window, so the card frame is looked up from the root window.
    // Other kinds of root fail the cast and are left alone.
    HWND root = msg.hwnd ? GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
    auto* frame = root ? dynamic_cast<CCardFrame*>(CWindowObject::FromHandle(root)) : nullptr;
    if (!frame || frame->m_host->IsModalOpen()) return false;
    if (msg.message == WM_RBUTTONDOWN) {
        frame->m_host->SetPendingRightClick(true);
    } else if (frame->m_host->PendingRightClick()) {
        // Cleared before the menu opens, so messages handled while it runs do not find the old
        // press still pending.
        frame->m_host->SetPendingRightClick(false);
        frame->m_host->ShowContextMenu(msg.hwnd, msg.pt);
    }
    return false;
}

void CCardFrame::OnPaint(HDC hdc, const PAINTSTRUCT&) {
    gfx::CGraphics g(hdc);
    if (!g.Ok()) return;
    const RECT client = GetClientRect();
    const int band = CaptionHeight();
    // Paints the whole client area, because OnEraseBkgnd reports the background as done without
    // drawing it.
    g.Clear(gfx::Color(30, 30, 30));
    g.FillRectangle(gfx::Color(m_active ? 70 : 50, m_active ? 70 : 50, m_active ? 76 : 54),
                    {0, 0, static_cast<float>(client.right), static_cast<float>(band)});
    gfx::CFont font("Microsoft Sans Serif", 11.0f);
    gfx::StringFormat format;
    format.lineAlign = gfx::StringAlignment::Center;
    format.noWrap = true;
    format.ellipsis = true;
    g.DrawString(m_caption, font, {6, 0, static_cast<float>(std::max(0, client.right - 12)), static_cast<float>(band)},
                 format, gfx::Color(220, 220, 220));
}

void CCardFrame::OnLButtonDown(WPARAM, POINT p) {
    POINT screen = p;
    ClientToScreen(GetSafeHwnd(), &screen);
    // Told before the area and control checks, so presses that start no drag are reported as well.
    NotifyNcClick(2, screen);
    if (p.y >= CaptionHeight()) {
        Default();
        return;
    }
    // A move in a collaboration session needs control.
    if (!MayAct()) return;
    m_dragging = true;
    // The anchor is kept in screen coordinates, since client coordinates shift along with the
    // window being dragged.
    m_anchor = screen;
    // With the capture the frame goes on getting mouse moves when the cursor leaves it.
    SetCapture(GetSafeHwnd());
}

void CCardFrame::OnMouseMove(WPARAM, POINT p) {
    if (!m_dragging) {
        Default();
        return;
    }
    POINT screen = p;
    ClientToScreen(GetSafeHwnd(), &screen);
    RECT r{};
    GetWindowRect(GetSafeHwnd(), &r);
    // Moves by the distance since the last anchor: anchor (500, 300) and cursor (512, 295) take a
    // frame at (100, 80) to (112, 75). The anchor must then follow the cursor, or the same
    // distance would be added again on the next move.
    SetWindowPos(GetSafeHwnd(), nullptr, r.left + screen.x - m_anchor.x, r.top + screen.y - m_anchor.y, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    m_anchor = screen;
}

void CCardFrame::OnLButtonUp(WPARAM, POINT) {
    if (!m_dragging) {
        Default();
        return;
    }
    // Cleared first, because ReleaseCapture sends WM_CAPTURECHANGED, which reaches
    // OnCaptureChanged before this call returns.
    m_dragging = false;
    ReleaseCapture();
}

void CCardFrame::OnCaptureChanged(HWND) {
    // When another window takes the capture, the button release may never arrive here, so the drag
    // ends now.
    m_dragging = false;
    Default();
}

// A case that breaks still reaches the base class at the end; a case that returns keeps the
// message from it.
LRESULT CCardFrame::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_ACTIVATE: {
        size_t at = GetHeadPosition();
        // The listeners are copied before any is called, so one that changes the list during its
        // call does not disturb the walk.
        std::vector<IFrameNotify*> listeners;
        while (IFrameNotify* l = GetNext(at)) listeners.push_back(l);
        const UINT state = LOWORD(static_cast<uintptr_t>(wParam));
        for (IFrameNotify* l : listeners)
            l->OnFrameActivate(state, reinterpret_cast<HWND>(lParam), HIWORD(static_cast<uintptr_t>(wParam)) != 0);
        // During exit the listeners are still told, but the input target, the active mark and
        // hiding on deactivation are left as they are.
        if (m_host->IsExiting()) break;
        if (state != WA_INACTIVE) {
            m_host->SelectInputTargetFromPanel(GetSafeHwnd());
            m_active = 1;
        } else {
            if (m_hideOnDeactivate) Hide();
            m_active = 0;
        }
        const RECT band{0, 0, GetClientRect().right, CaptionHeight()};
        InvalidateRect(GetSafeHwnd(), &band, FALSE);
        break;
    }
    case WM_SYSCOMMAND:
        // Windows uses the low four bits of the command itself, so they are masked off: 0xF063
        // still counts as SC_CLOSE, 0xF060.
        if ((wParam & 0xFFF0) == SC_CLOSE) {
            // Closing only hides; in a session it needs control.
            if (MayAct()) CloseCard();
            return 0;
        }
        break;
    // The wait cursor and the session's end as the main frames have them.
    case WM_SETCURSOR:
        if (m_host->HoldsWaitCursor()) return TRUE;
        break;
    case WM_QUERYENDSESSION: return m_host->QueryEndSession();
    case WM_ENDSESSION:
        if (CSessionEnd::TakeEnd()) break;
        return 0;
    case WM_GETMINMAXINFO: {
        auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
        if (info) info->ptMinTrackSize = POINT{kMinTrackWidth, kMinTrackHeight};
        return 0;
    }
    case WM_MOVE:
        // These macros keep the sign, which matters for positions left of or above the primary
        // monitor.
        OnOwnerMoved(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        break;
    case WM_SIZE:
        OnOwnerSized(LOWORD(static_cast<uintptr_t>(lParam)), HIWORD(static_cast<uintptr_t>(lParam)));
        // PlaceBands runs in both branches, so a derived frame's bands are placed even when no
        // content layout is set.
        if (m_contentLayout) m_contentLayout(PlaceBands(ContentArea()));
        else PlaceBands(ContentArea());
        break;
    case WM_SHOWWINDOW:
        OnOwnerShown(wParam != 0);
        break;
    case WM_PARENTNOTIFY:
        NotifyParentClick(LOWORD(static_cast<uintptr_t>(wParam)), lParam);
        break;
    case kCommand:
        OnCommand(LOWORD(static_cast<uintptr_t>(wParam)));
        return 0;
    case 0x03E0:  // WM_DDE_INITIATE
        return 0;
    default:
        break;
    }
    return CWindowObject::WindowProc(msg, wParam, lParam);
}

// A work area of (0, 0, 1920, 1040) gives (100, 130, 1660, 810). Without one, the start rectangle
// shrinks to (100, 130, 460, 270) and the minimum size then widens it to (100, 130, 820, 630). The
// minimum grows right and down, so on a small work area the frame can reach past its edge.
RECT CInfoFrame::DefaultRect(const RECT* primaryWork) {
    RECT r = primaryWork ? *primaryWork : RECT{0, 0, 720, 500};
    r = RECT{r.left + 100, r.top + 130, r.right - 100 - 160, r.bottom - 130 - 100};
    if (r.right - r.left < 720) r.right = r.left + 720;
    if (r.bottom - r.top < 500) r.bottom = r.top + 500;
    return r;
}

void CCardFrame::ActivateFromPanel() {
    if (!GetSafeHwnd()) return;
    if (!IsWindowVisible(GetSafeHwnd())) Show();
    SetForegroundWindow(GetSafeHwnd());
    // Windows may refuse the foreground change, so the active mark and the input target are set
    // here without waiting for WM_ACTIVATE.
    m_active = 1;
    m_host->SelectInputTargetFromPanel(GetSafeHwnd());
}

CInfoFrame::CInfoFrame(CProfileAccess* profile, ICardFrameHost* host, const IToolbarMetrics* metrics)
    : CCardFrame('I', kSection, profile, host, true), m_metrics(metrics) {}

CInfoFrame::~CInfoFrame() {
    // The panel goes with its window, before the frame's.
    SetContentLayout(nullptr);
    // The layout is detached before this, so no size change can reach a panel that is going away.
    m_panel.reset();
}

// Fails only when the window cannot be made. If just the panel fails, the frame stays, empty, and
// m_panel is null, which is why the other methods test it.
bool CInfoFrame::Create(const RECT& primaryWork, HWND owner) {
    const RECT rect = DefaultRect(&primaryWork);
    if (!CCardFrame::Create(rect, owner)) return false;
    if (m_profile) m_versionMatches = m_profile->GetProfileString(m_section, "FrameVer", "") == kVersion ? 1 : 0;
    RestorePlacement(rect);
    // The panel is the frame's only content; it is filled (empty until an
    // image is active), named, and then no longer busy.
    m_panel = std::make_unique<CInfoPanel>(m_metrics);
    m_panel->SetFrame(this);
    if (!m_panel->Create(GetSafeHwnd(), ContentArea())) {
        m_panel.reset();
        return true;
    }
    // Set once the panel exists, because this call already runs the layout.
    SetContentLayout([this](const RECT& area) {
        if (m_panel) m_panel->Place(area);
    });
    m_panel->Fill();
    m_panel->UpdateCaption();
    m_panel->SetBusy(false);
    return true;
}

void CInfoFrame::BindActiveTile(SInputData<CTileImg*>* tile) {
    if (m_panel) m_panel->BindActiveTile(tile);
}

LRESULT CInfoFrame::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    // The base class handles the message first, so its own show notification is done before the
    // panel is refreshed.
    const LRESULT result = CCardFrame::WindowProc(msg, wParam, lParam);
    // Shown: the panel lists the image active now, through the application
    // when it answers.
    if (msg == WM_SHOWWINDOW && wParam && m_panel && !(m_host && m_host->RefreshInfoPanel())) RefreshPanel();
    return result;
}

void CInfoFrame::RefreshPanel() {
    if (m_panel) m_panel->OnActiveViewChanged(true);
}

void CInfoFrame::SaveFrameState(bool visible) {
    if (!m_profile || m_section.empty()) return;
    // Create compares this value at the next start to decide whether VersionMatches holds.
    m_profile->WriteProfileString(m_section, "FrameVer", kVersion);
    m_profile->WriteProfileInt(m_section, "Visible", visible ? 1 : 0);
}
