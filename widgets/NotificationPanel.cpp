/*
 * Shows one notification as a floating panel whose size follows its text, progress bar and
 * collapsed state. Setters that change the content recompute the size, place the window from the
 * anchor and repaint; they also work before the window exists, when just the fields change.
 * Clicks, the close timer and the window's destruction all lead to one removal request, after
 * which the owner may already have deleted the panel, so code following it must not touch members.
 */
#include "widgets/NotificationPanel.h"

#include <algorithm>

#include "settings/NotificationMessage.h"
#include "widgets/IconManager.h"
#include "widgets/ToolbarMetrics.h"
#include "widgets/WidgetServices.h"

namespace {

// Entry 2 of the application's cursor table.
constexpr int kPanelCursor = kCursorOverSegment;

float F(int v) { return static_cast<float>(v); }

gfx::Color HalfBlend(gfx::Color a, gfx::Color b) {
    return gfx::Color(255, static_cast<BYTE>((a.R() + b.R()) / 2), static_cast<BYTE>((a.G() + b.G()) / 2),
                      static_cast<BYTE>((a.B() + b.B()) / 2));
}

// Measuring needs a graphics object but no window, so a one-pixel bitmap lends one. The box is ten
// units wide, as in PaintOverlay, so that lines wrap at the same width.
gfx::RectF Measure(const IToolbarMetrics& metrics, const std::string& text) {
    gfx::CBitmap scratch(1, 1);
    gfx::CGraphics g(scratch);
    gfx::StringFormat format;
    format.align = gfx::StringAlignment::Center;
    const float box = 10.0f * F(metrics.Scale(1.0f));
    return g.MeasureString(text, metrics.GetFont(), {0, 0, box, box}, format);
}

}  // namespace

CTQNotificationPanel::CTQNotificationPanel(IToolbarMetrics* metrics, uint32_t notificationId)
    : CTQFloatingWindow(metrics), m_id(notificationId) {}

CTQNotificationPanel::~CTQNotificationPanel() {
    if (m_icon) m_icon->Release();
    m_icon = nullptr;
}

void CTQNotificationPanel::SetKind(int kind) {
    if (kind == m_kind) return;
    m_kind = kind;
    if (m_icon) m_icon->Release();
    m_icon = nullptr;
    // The picture is sized from the panel's height, so a height must be known before the icon is
    // asked for.
    if (m_currentHeight <= 0) m_currentHeight = CalcHeight();
    m_kindPicture = (kind == 2 || kind == 3) ? 1425u : kind == 4 ? 1426u : 1424u;
    m_hasKindIcon = kind >= 2 && kind <= 4;
    if (CIconManager* icons = GetIconManager()) {
        float width = 0;
        m_icon = icons->GetIcon(m_kindPicture, &width, 1.25f * m_metrics->Unscale(m_currentHeight), *m_metrics, true);
    }
    if (GetSafeHwnd()) InvalidateRect(GetSafeHwnd(), nullptr, TRUE);
}

void CTQNotificationPanel::SetCollapsed(bool collapsed) {
    // A panel that is not collapsible ignores expanding as well as collapsing.
    if (!m_collapsible || collapsed == m_collapsed) return;
    m_collapsed = collapsed;
    Refit();
}

void CTQNotificationPanel::SetMessage(const std::string& text) {
    if (text == m_text) return;
    m_text = text;
    Refit();
}

void CTQNotificationPanel::SetHasProgress(bool has) {
    if (has == m_hasProgress) return;
    m_hasProgress = has;
    Refit();
}

void CTQNotificationPanel::Refit() {
    // A collapsed panel is a thin strip of the panel's height.
    m_currentHeight = CalcHeight();
    // The sizes are stored before the window test, so a panel without a window already has them
    // when it is created.
    m_currentWidth = m_collapsed ? m_metrics->Scale(0.25f) : CalcWidth();
    HWND h = GetSafeHwnd();
    if (!h) return;
    RECT r{};
    CalcWindowRect(GetParent(h), &r);
    // The move itself draws nothing; RedrawWindow below then paints frame, content and children
    // once, at the final size.
    SetWindowPos(h, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
    RedrawWindow(h, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
}

void CTQNotificationPanel::SetClosable(bool closable) {
    if (closable == m_closable) return;
    // A click on a closable panel asks for removal instead of expanding it, so a collapsed one is
    // opened first. This must come before the flag changes.
    if (closable && m_collapsed && m_collapsible) SetCollapsed(false);
    m_closable = closable;
    for (const auto& control : Controls()) control->value.SetEnabled(closable);
}

void CTQNotificationPanel::SetProgress(int percent) {
    m_progress = std::clamp(percent, 0, 100);
    if (GetSafeHwnd()) InvalidateRect(GetSafeHwnd(), nullptr, FALSE);
}

void CTQNotificationPanel::SetAnchorPoint(int x, int y) {
    m_anchorX = x;
    m_anchorY = y;
    if (HWND h = GetSafeHwnd()) {
        RECT r{};
        CalcWindowRect(GetParent(h), &r);
        // SWP_NOSIZE makes Windows ignore the two zeros given as the size.
        SetWindowPos(h, nullptr, r.left, r.top, 0, 0, SWP_NOZORDER | SWP_NOSIZE | SWP_NOACTIVATE);
    }
}

void CTQNotificationPanel::SetAutoClose(int milliseconds) {
    HWND h = GetSafeHwnd();
    // The timer belongs to the window, so a call before creation has no effect. Each later call
    // starts the wait anew.
    if (!h) return;
    KillTimer(h, kAutoCloseTimer);
    if (milliseconds > 0) SetTimer(h, kAutoCloseTimer, static_cast<UINT>(milliseconds), nullptr);
}

int CTQNotificationPanel::CalcHeight() {
    int height = CTQFloatingWindow::CalcHeight() + m_metrics->Scale(0.25f) +
                 static_cast<int>(Measure(*m_metrics, m_text).Height);
    // Half a unit is the height of the bar that DrawBackground paints; the two must change
    // together.
    if (m_hasProgress) height += m_metrics->Scale(1.0f) / 2;
    return height;
}

int CTQNotificationPanel::CalcWidth() { return m_metrics->Scale(2 * m_margin) + m_metrics->Scale(10.0f); }

void CTQNotificationPanel::GetAnchor(HWND, int* x, int* y, int* alignment) {
    *x = m_anchorX;
    *y = m_anchorY;
    *alignment = 9;  // the top-right corner on the anchor
}

void CTQNotificationPanel::PaintOverlay(gfx::CGraphics& g) {
    if (m_collapsed) return;
    gfx::StringFormat format;
    const float unit = F(m_metrics->Scale(1.0f));
    g.DrawString(m_text, m_metrics->GetFont(),
                 {F(m_leftPad), (GetTopOffset() + 0.25f) * unit + F(m_topPad), 10 * unit, 10 * unit}, format,
                 KitColor(*m_metrics, kToolbarTextColor));
}

void CTQNotificationPanel::DrawBackground(const SBackgroundPaint& p) {
    CTQFloatingWindow::DrawBackground(p);
    // Rectangles below are worked out in panel coordinates, then moved by the offset of the
    // surface being painted.
    const float ox = F(p.offsetX), oy = F(p.offsetY);
    if (m_icon && m_icon->bitmap) {
        const int w = m_icon->bitmap->Width(), h = m_icon->bitmap->Height();
        gfx::ColorMatrix faint;
        faint.m[3][3] = 0.025f;
        // The picture hangs over the left and lower edges: for a panel 80 high and a bitmap 100
        // high it starts at x = -25, y = -5, so 15 pixels fall below the panel.
        p.graphics->DrawImage(*m_icon->bitmap,
                              {F(-static_cast<int>(0.25f * h)) - ox, F(m_currentHeight - static_cast<int>(0.85f * h)) - oy,
                               F(w), F(h)},
                              faint);
    }
    if (!m_hasProgress) return;
    const int w = std::max(1, m_metrics->Scale(0.03125f)), u = m_metrics->Scale(1.0f);
    const int W = m_currentWidth, H = m_currentHeight;
    const gfx::Color light = KitColor(*m_metrics, kToolbarBackgroundLightColor);
    const gfx::Color done = HalfBlend(KitColor(*m_metrics, kToolbarTextColor), light);
    if (m_collapsed) {
        p.graphics->FillRectangle(light, {F(w) - ox, F(w) - oy, F(W), F(H)});
        // The strip fills from the bottom up. With H = 104, w = 2 and 50 percent, 50 pixels are
        // filled, from y = 52 to 102.
        const float filled = F(m_progress) * F(H - 2 * w) / 100.0f;
        p.graphics->FillRectangle(done, {F(w) - ox, F(H - w) - filled - oy, F(W - 2 * w), filled});
        return;
    }
    const float left = F(w + u), right = F(W - u - w), top = F(H - u - w), height = F(u / 2);
    p.graphics->FillRectangle(gfx::Color(255, 0, 0, 0), {left - ox, top - oy, right - left, height});
    p.graphics->FillRectangle(light, {left + F(w) - ox, top + F(w) - oy, right - left - 2 * F(w), height - 2 * F(w)});
    // The frame's two edges come off the filled length. With W = 248, u = 22 and w = 2 the bar is
    // 200 wide: 50 percent fills 96, 100 percent the whole inner 196, and 1 percent would give -2
    // and is held at 0.
    const float filled = std::max(0.0f, F(m_progress) * F(W - 2 * (w + u)) / 100.0f - 2 * F(w));
    p.graphics->FillRectangle(done, {left + F(w) - ox, top + F(w) - oy, filled, height - 2 * F(w)});
}

void CTQNotificationPanel::AskRemoval() {
    if (m_removalAsked) return;
    // Set before the call, because deleting the panel can destroy its window, and WM_DESTROY comes
    // back here.
    m_removalAsked = true;
    // The owner may delete this panel now.
    if (m_remove) {
        // A local copy keeps the function alive while it runs, even when the call deletes the
        // panel and m_remove with it.
        const std::function<void(uint32_t)> remove = m_remove;
        remove(m_id);
    }
}

void CTQNotificationPanel::Close() {
    if (m_closable) AskRemoval();
}

bool CTQNotificationPanel::SetArrowCursor() {
    WidgetServices().SetCursorEntry(kPanelCursor);
    return true;
}

LRESULT CTQNotificationPanel::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_LBUTTONUP:
        // The release that ends a drag is no click and goes to the base class. Otherwise a
        // callback comes first, then closing, then collapsing.
        if (m_dragState != 0) break;
        if (m_callback) {
            m_callback->OnAction();
            return 0;
        }
        if (m_closable) {
            AskRemoval();
            return 0;
        }
        SetCollapsed(!m_collapsed);
        return 0;
    case WM_SETCURSOR:
        // The whole panel answers a click (close, collapse or its callback).
        return SetArrowCursor();
    case WM_TIMER:
        if (wParam == kAutoCloseTimer) {
            // The timer would repeat, so it is stopped first, while the panel surely still exists.
            // The request does not pass through Close, so a panel that is not closable goes too.
            KillTimer(GetSafeHwnd(), kAutoCloseTimer);
            AskRemoval();
            return 0;
        }
        break;
    case WM_DESTROY: {
        // Destroyed with its parent: the owner, told last, may delete this
        // panel at once, so nothing of it is touched afterwards.
        KillTimer(GetSafeHwnd(), kAutoCloseTimer);
        const LRESULT result = CTQFloatingWindow::WindowProc(msg, wParam, lParam);
        AskRemoval();
        return result;
    }
    default:
        break;
    }
    return CTQFloatingWindow::WindowProc(msg, wParam, lParam);
}
