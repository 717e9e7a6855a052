/*
 * Runs a self-deleting pop-up whose toolbars flow into rows and whose optional menu body belongs
 * to the same window. Create makes a hidden, empty window; AddToolbar places a toolbar as it
 * comes, and Layout flows them all again and ends in ShowAt, which takes the window's size from
 * the rows. Frame events and clicks on plain items become kCloseKitPopupMessage, which leads to
 * CloseMenu and the end of the object. The ways out share m_closing, so that the object is deleted
 * only once.
 */
#include "widgets/ContextToolbarContainer.h"

#include <algorithm>

#include "widgets/IconManager.h"
#include "widgets/ToolbarMetrics.h"
#include "widgets/WidgetServices.h"

CTQContextToolbarContainer::CTQContextToolbarContainer(IToolbarTipping* tipping, IToolbarMetrics* metrics)
    : ITQToolbarContainer(tipping) {
    m_metrics = metrics;
}

CTQContextToolbarContainer::~CTQContextToolbarContainer() {
    // Set before anything else: DestroyWindow below sends WM_DESTROY while this class's WindowProc
    // still answers, and with the flag clear that would delete the object a second time.
    m_closing = true;
    if (m_notifier) m_notifier->RemoveFrameNotify(this);
    m_notifier = nullptr;
    delete m_menu;
    m_menu = nullptr;
    DeleteAllToolbars();
    DestroyWindow();
}

bool CTQContextToolbarContainer::Create(HWND owner, POINT anchor, const std::vector<int32_t>* menuIds) {
    if (!m_metrics) return false;
    m_anchor = anchor;
    m_rows.Reset({m_metrics->Scale(0.125f), 0}, m_metrics->Scale(0.125f));
    if (!EnsureClass(kClassName, CS_DROPSHADOW | CS_OWNDC, LoadCursor(nullptr, IDC_ARROW))) return false;
    // An empty rectangle one unit above the anchor: the size is known only once the toolbars are
    // in, and ShowAt sets it. Without WS_VISIBLE nothing appears until then.
    const int top = anchor.y - m_metrics->Scale(1.0f);
    if (!CreateEx(WS_EX_TOPMOST | WS_EX_COMPOSITED | WS_EX_NOACTIVATE, kClassName, "",
                  WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, {anchor.x, top, anchor.x, top}, owner))
        return false;
    if (menuIds) {
        m_menu = new CTQMenuBody(kBodyContext, this, m_metrics);
        m_menu->Create(GetSafeHwnd(), this, KitColor(*m_metrics, kToolbarBackgroundLightColor), anchor, *menuIds,
                       kShowIcon | kShowText, -1.0f);
    }
    return true;
}

void CTQContextToolbarContainer::DrawBackground(const SBackgroundPaint& p) {
    if (m_metrics) DrawContainerGradient(*m_metrics, p, GetClientRect().bottom);
}

gfx::Color CTQContextToolbarContainer::GetBackgroundColor(gfx::Color fill, POINT at) {
    return m_metrics ? ContainerGradientColor(*m_metrics, at.y, GetClientRect().bottom, true) : fill;
}

ITQToolbarContainer::Position CTQContextToolbarContainer::AddToolbar(ITQToolbar* toolbar, int rowStart, int index) {
    if (!toolbar) return nullptr;
    Position at = InsertRecord(toolbar, rowStart, index);
    // The index does not reach the rows here; Layout is what flows the toolbars in the order of
    // their records.
    const POINT p = m_rows.Place(rowStart, toolbar->GetWidth(), toolbar->GetHeight());
    if (HWND hwnd = toolbar->GetWnd()) {
        if (GetParent(hwnd) != GetSafeHwnd()) SetParent(hwnd, GetSafeHwnd());
        MoveWindow(hwnd, p.x, p.y, toolbar->GetWidth(), toolbar->GetHeight(), TRUE);
    }
    toolbar->m_x = p.x;
    toolbar->m_y = p.y;
    return at;
}

void CTQContextToolbarContainer::Layout() {
    // Starts the rows afresh, so that places from an earlier pass do not count towards the size
    // ShowAt reads from them.
    m_rows.Reset({m_metrics->Scale(0.125f), 0}, m_metrics->Scale(0.125f));
    for (SToolbarData& entry : m_toolbars) {
        const POINT p = m_rows.Place(entry.rowStart, entry.toolbar->GetWidth(), entry.toolbar->GetHeight());
        MoveWindow(entry.toolbar->GetWnd(), p.x, p.y, entry.toolbar->GetWidth(), entry.toolbar->GetHeight(), TRUE);
        entry.toolbar->m_x = p.x;
        entry.toolbar->m_y = p.y;
    }
    ShowAt();
}

void CTQContextToolbarContainer::ShowAt() {
    HWND hwnd = GetSafeHwnd();
    if (!hwnd) return;
    const int width = m_rows.MaxX(), height = m_rows.NextRow().y;
    const int c = m_metrics->Scale(0.0625f);
    RECT work{};
    if (!m_metrics->GetMonitorWorkArea(m_anchor, &work)) work = {m_anchor.x, m_anchor.y, m_anchor.x + width, m_anchor.y};
    int x = m_anchor.x;
    if (x < work.left) x = work.left;
    else if (x + width > work.right) x = work.right - width;
    // With the anchor at y 300, a height of 60 and a gap of 2, the top is 238. With the anchor at
    // 40 it would be -22, and a work area starting at 0 moves it to 0.
    int y = m_anchor.y - height - c;
    if (y < work.top) y = work.top;
    else if (work.bottom < y + height) y = work.bottom - height;
    if (GetCapture()) ReleaseCapture();
    SetWindowPos(hwnd, nullptr, x, y, width, height, SWP_NOACTIVATE | SWP_NOZORDER);
    ShowWindow(hwnd, SW_SHOWNOACTIVATE);
    if (m_menu && m_menu->GetSafeHwnd()) {
        // The window is placed and visible by now, so GetAnchorRect answers with its final
        // rectangle and not with the bare anchor point.
        m_menu->Reposition();
        ShowWindow(m_menu->GetSafeHwnd(), SW_SHOWNOACTIVATE);
    }
    if (!m_notifier) {
        m_notifier = FindFrameNotifier(hwnd);
        if (m_notifier) m_notifier->AddFrameNotify(this);
    }
}

bool CTQContextToolbarContainer::HandleItemClick(ITQToolbarItem* item) {
    if (!item || dynamic_cast<CTQMenu*>(item)) return false;
    // Sent, not posted: CloseMenu may have deleted this object by the time the call returns, so no
    // member may be touched after it.
    SendMessage(GetSafeHwnd(), kCloseKitPopupMessage, 0, 0);
    return true;
}

bool CTQContextToolbarContainer::IsRedrawDeferred() const {
    HWND hwnd = GetSafeHwnd();
    return hwnd && WidgetServices().IsWindowInBatchUpdate(GetAncestor(hwnd, GA_ROOT));
}

bool CTQContextToolbarContainer::InsideMenu(HWND hwnd) const {
    if (!m_menu) return false;
    // For a pop-up GetParent gives the owner, so windows owned by the menu body count as inside it
    // too.
    for (HWND h = hwnd; h; h = GetParent(h))
        if (h == m_menu->GetSafeHwnd()) return true;
    return false;
}

void CTQContextToolbarContainer::OnFrameClick(CWindowObject* window, const POINT*) {
    if (InsideMenu(window ? window->GetSafeHwnd() : nullptr)) return;
    // Posted, so that the object is not deleted in the middle of the notifier's call to it.
    PostMessage(GetSafeHwnd(), kCloseKitPopupMessage, 0, 0);
}

void CTQContextToolbarContainer::OnFrameActivate(UINT state, HWND other, bool) {
    // State 0 is WA_INACTIVE. Only a loss of activation closes the pop-up, and not one in favour
    // of the pop-up itself.
    if (other == GetSafeHwnd() || state != 0) return;
    if (InsideMenu(other)) return;
    PostMessage(GetSafeHwnd(), kCloseKitPopupMessage, 0, 0);
}

void CTQContextToolbarContainer::CloseMenu() {
    if (m_closing) return;
    m_closing = true;
    if (m_notifier) m_notifier->RemoveFrameNotify(this);
    m_notifier = nullptr;
    delete m_menu;
    m_menu = nullptr;
    delete this;
}

void CTQContextToolbarContainer::GetAnchorRect(RECT* out) {
    HWND hwnd = GetSafeHwnd();
    if (hwnd && IsWindowVisible(hwnd)) GetWindowRect(hwnd, out);
    else *out = {m_anchor.x, m_anchor.y, m_anchor.x, m_anchor.y};
}

void CTQContextToolbarContainer::OnPaint(HDC hdc, const PAINTSTRUCT&) {
    gfx::CGraphics g(hdc);
    if (!g.Ok()) return;
    if (CIconManager* icons = GetIconManager()) icons->SetHighQuality(g);
    const RECT r = GetClientRect();
    DrawBackground({&g, 0, 0, r.right, r.bottom, 0, 0});
}

LRESULT CTQContextToolbarContainer::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_MOUSEACTIVATE:
        return MA_NOACTIVATE;
    case kCloseKitPopupMessage:
        CloseMenu();
        return 0;
    case WM_PARENTNOTIFY:
        // The frame's other pop-ups close; this one stays.
        TellOtherPopupsOfClick(m_notifier, this, GetSafeHwnd(), wParam, lParam);
        return 0;
    case WM_DESTROY:
        if (!m_closing) {
            // The window is being destroyed from outside. The base class must see the message
            // before the object goes, and its result waits in a local because no member can be
            // read after the delete.
            const LRESULT r = CWindowObject::WindowProc(msg, wParam, lParam);
            m_closing = true;
            delete this;
            return r;
        }
        break;
    default:
        break;
    }
    return CWindowObject::WindowProc(msg, wParam, lParam);
}
