/*
 * Covers a window with a darkened picture of itself and disables it while it is inactive.
 * SetInactive counts nested requests: the overlay is made when there is none yet, and the last
 * matching release enables the window again and destroys the overlay. Create takes the picture
 * first, then puts the overlay just above the covered window and that window's visible owned
 * windows below it. The OnOwner methods keep position, size and visibility in step with the
 * covered window.
 */
#include "widgets/InactiveWnd.h"

#include "platform/Display.h"
#include "platform/Gdi.h"
#include "platform/Graphics.h"

// Scales each channel by kDimLevel / 255, rounded down, and sets full alpha whatever the captured
// pixel had there.
uint32_t CTQInactiverWnd::Dim(uint32_t rgb) {
    const uint32_t r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    return 0xFF000000u | (r * kDimLevel / 255) << 16 | (g * kDimLevel / 255) << 8 | (b * kDimLevel / 255);
}

bool CTQInactiverWnd::Create(HWND covered, const RECT& r) {
    m_covered = covered;
    if (!EnsureClass(kClassName)) return false;
    // What the screen shows there now (the window and its floating windows;
    // the modal window comes later), before the overlay hides it.
    if (const std::shared_ptr<CPixelSurface> screen = CaptureScreen(); screen && r.right > r.left && r.bottom > r.top) {
        // The capture starts at the corner of the virtual screen, which is negative with a monitor
        // left of or above the primary one. With an origin of -1920, a window at -100 begins in
        // column 1820.
        const int x0 = GetSystemMetrics(SM_XVIRTUALSCREEN), y0 = GetSystemMetrics(SM_YVIRTUALSCREEN);
        m_dimmed = std::make_unique<gfx::CBitmap>(r.right - r.left, r.bottom - r.top);
        CPixelSurface& out = *m_dimmed->Surface();
        for (int y = 0; y < out.Height(); ++y)
            for (int x = 0; x < out.Width(); ++x) out.SetPixelValue(x, y, Dim(screen->Pixel(r.left - x0 + x, r.top - y0 + y)));
    }
    if (!CreateEx(WS_EX_NOACTIVATE, kClassName, "", WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, r, covered))
        return false;
    HWND self = GetSafeHwnd();
    // SetWindowPos puts a window below the one named, so naming the window just above the covered
    // one places the overlay directly over it. With none above, it goes to the top.
    HWND before = GetWindow(covered, GW_HWNDPREV);
    SetWindowPos(self, before ? before : HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE);
    // The covered window's own floating windows and pop-ups go under the
    // overlay; windows shown later (the modal window) stay above it.
    EnumWindows([&](HWND h) {
        // The windows are only collected here and moved afterwards, so the order is not changed
        // while it is being enumerated.
        if (h != self && (GetWindowLongPtr(h, GWL_STYLE) & WS_VISIBLE) && GetWindow(h, GW_OWNER) == covered)
            m_owned.push_back(h);
        return TRUE;
    });
    for (HWND h : m_owned) SetWindowPos(h, self, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE);
    // Over a hidden window the overlay stays hidden too; FollowVisibility shows it later.
    if (IsWindowVisible(covered)) {
        ShowWindow(self, SW_SHOWNOACTIVATE);
        UpdateWindow(self);
    }
    return true;
}

void CTQInactiverWnd::OnPaint(HDC hdc, const PAINTSTRUCT&) {
    gfx::CGraphics g(hdc);
    if (!g.Ok()) return;
    // Where the window grew past what was captured: its dimmed dark grey.
    g.Clear(gfx::Color(uint8_t(64 * kDimLevel / 255), uint8_t(64 * kDimLevel / 255), uint8_t(64 * kDimLevel / 255)));
    if (m_dimmed) g.DrawImage(*m_dimmed, 0.0f, 0.0f);
}

CTQInactiveWnd::~CTQInactiveWnd() { m_overlay.reset(); }

void CTQInactiveWnd::SetInactive(bool inactive) {
    HWND covered = m_covered ? m_covered->GetSafeHwnd() : nullptr;
    if (inactive) {
        if (!m_overlay && covered) {
            // Remembered so that the last release can make the window topmost again; while covered
            // it ranks among the ordinary windows.
            m_wasTopmost = (GetWindowLongPtr(covered, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
            if (m_wasTopmost) SetWindowPos(covered, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE);
            RECT r{};
            GetWindowRect(covered, &r);
            auto overlay = std::make_unique<CTQInactiverWnd>();
            // If the overlay cannot be made, the covered window stays enabled but the request is
            // still counted, so releases keep matching. A later request tries again.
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
    // Inner releases only lower the count. When no overlay was ever made, there is nothing to
    // undo.
    if (--m_count > 0 || !m_overlay) return;
    if (covered) EnableWindow(covered, TRUE);
    m_overlay.reset();
    if (m_wasTopmost && covered) SetWindowPos(covered, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE);
}

// Needs an existing overlay, which the callers check. It acts only when the two states differ, so
// repeated moves and sizes do not show or repaint it again.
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
    // Only the window is resized; the picture stays as captured, anchored at the top left.
    SetWindowPos(m_overlay->GetSafeHwnd(), nullptr, 0, 0, cx, cy, SWP_NOACTIVATE | SWP_NOZORDER | SWP_NOMOVE);
    FollowVisibility(m_covered && IsWindowVisible(m_covered->GetSafeHwnd()));
}

void CTQInactiveWnd::OnOwnerShown(bool shown) {
    if (!m_overlay || !m_overlay->GetSafeHwnd()) return;
    // The given flag is used here, while the move and size handlers ask the covered window itself.
    FollowVisibility(shown);
}
