#include "widgets/InactiveWnd.h"

#include "platform/Graphics.h"

bool CTQInactiverWnd::Create(HWND covered, const RECT& r) {
    m_covered = covered;
    if (!EnsureClass(kClassName)) return false;
    if (!CreateEx(WS_EX_NOACTIVATE | WS_EX_COMPOSITED | WS_EX_LAYERED, kClassName, "",
                  WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, r, covered))
        return false;
    HWND self = GetSafeHwnd();
    SetLayeredWindowAttributes(self, 0, kAlpha, LWA_ALPHA);
    HWND before = GetWindow(covered, GW_HWNDPREV);
    SetWindowPos(self, before ? before : HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE);
    // The covered window's own floating windows and pop-ups go under the
    // overlay; windows shown later (the modal window) stay above it.
    EnumWindows([&](HWND h) {
        if (h != self && (GetWindowLongPtr(h, GWL_STYLE) & WS_VISIBLE) && GetWindow(h, GW_OWNER) == covered)
            m_owned.push_back(h);
        return TRUE;
    });
    for (HWND h : m_owned) SetWindowPos(h, self, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE);
    if (IsWindowVisible(covered)) {
        ShowWindow(self, SW_SHOWNOACTIVATE);
        UpdateWindow(self);
    }
    return true;
}

void CTQInactiverWnd::OnPaint(HDC hdc, const PAINTSTRUCT&) {
    gfx::CGraphics g(hdc);
    if (g.Ok()) g.Clear(gfx::Color(64, 64, 64));  // the stock dark grey
}

CTQInactiveWnd::~CTQInactiveWnd() { m_overlay.reset(); }

void CTQInactiveWnd::SetInactive(bool inactive) {
    HWND covered = m_covered ? m_covered->GetSafeHwnd() : nullptr;
    if (inactive) {
        if (!m_overlay && covered) {
            m_wasTopmost = (GetWindowLongPtr(covered, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
            if (m_wasTopmost) SetWindowPos(covered, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE);
            RECT r{};
            GetWindowRect(covered, &r);
            auto overlay = std::make_unique<CTQInactiverWnd>();
            if (overlay->Create(covered, r)) {
                EnableWindow(overlay->GetSafeHwnd(), FALSE);
                m_overlay = std::move(overlay);
                EnableWindow(covered, FALSE);
            }
        }
        ++m_count;
        return;
    }
    // An unmatched call must not leave the count below 0, or the next cover
    // would never show.
    if (m_count == 0) return;
    if (--m_count > 0 || !m_overlay) return;
    if (covered) EnableWindow(covered, TRUE);
    m_overlay.reset();
    if (m_wasTopmost && covered) SetWindowPos(covered, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE);
}

void CTQInactiveWnd::FollowVisibility(bool coveredVisible) {
    HWND overlay = m_overlay->GetSafeHwnd();
    const bool visible = IsWindowVisible(overlay) != FALSE;
    if (coveredVisible && !visible) {
        ShowWindow(overlay, SW_SHOWNOACTIVATE);
        UpdateWindow(overlay);
    } else if (!coveredVisible && visible) {
        ShowWindow(overlay, SW_HIDE);
    }
}

void CTQInactiveWnd::OnOwnerMoved(int x, int y) {
    if (!m_overlay || !m_overlay->GetSafeHwnd()) return;
    SetWindowPos(m_overlay->GetSafeHwnd(), nullptr, x, y, 0, 0, SWP_NOACTIVATE | SWP_NOZORDER | SWP_NOSIZE);
    FollowVisibility(m_covered && IsWindowVisible(m_covered->GetSafeHwnd()));
}

void CTQInactiveWnd::OnOwnerSized(int cx, int cy) {
    if (!m_overlay || !m_overlay->GetSafeHwnd()) return;
    SetWindowPos(m_overlay->GetSafeHwnd(), nullptr, 0, 0, cx, cy, SWP_NOACTIVATE | SWP_NOZORDER | SWP_NOMOVE);
    FollowVisibility(m_covered && IsWindowVisible(m_covered->GetSafeHwnd()));
}

void CTQInactiveWnd::OnOwnerShown(bool shown) {
    if (!m_overlay || !m_overlay->GetSafeHwnd()) return;
    FollowVisibility(shown);
}
