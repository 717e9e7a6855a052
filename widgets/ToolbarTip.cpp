#include "widgets/ToolbarTip.h"

#include <algorithm>

#include "platform/Display.h"
#include "settings/ListData.h"
#include "widgets/IconManager.h"
#include "widgets/ToolbarMetrics.h"

bool CTQToolbarTip::ShowTip(HWND parent, const RECT& anchor, gfx::Color base, int side, const IDescriptionInfo* source,
                            bool useDescription, int minimumWidth, int height, ITQToolbarTipCustomDrawer* drawer) {
    if (!m_metrics || GetSafeHwnd()) return false;
    m_side = side;
    m_source = source;
    m_useDescription = useDescription;
    m_base = base;
    m_drawer = drawer;
    m_dark = ShadeColor(base, -0.1f);
    const gfx::Color text = KitColor(*m_metrics, kToolbarTextColor);
    auto mean = [](int x, int y) { return static_cast<BYTE>(((x + y) * 128) >> 8); };
    m_border = gfx::Color(base.A(), mean(base.R(), text.R()), mean(base.G(), text.G()), mean(base.B(), text.B()));

    gfx::CBitmap scratch(1, 1);
    gfx::CGraphics g(scratch);
    gfx::StringFormat centred;
    centred.align = centred.lineAlign = gfx::StringAlignment::Center;
    const int lineHeight = static_cast<int>(g.MeasureString("Aj", m_metrics->GetFont(), {}, centred).Height + 0.5f);

    if (!EnsureClass(kClassName, CS_DROPSHADOW | CS_OWNDC, LoadCursor(nullptr, IDC_ARROW))) return false;
    int width = anchor.right - anchor.left;
    m_leftExtension = m_rightExtension = 0;
    if (minimumWidth > 0) {
        const int e = std::max(0, (minimumWidth - width) / 2);
        m_leftExtension = m_rightExtension = e;
        width += 2 * e;
    }
    const int h = height > 0 ? height : lineHeight;
    int x = anchor.left - m_leftExtension;
    const int y = side == 1 ? anchor.top - h : anchor.top;
    RECT work{};
    if (m_metrics->GetMonitorWorkArea(POINT{anchor.left, anchor.bottom}, &work)) {
        if (work.left > x) {
            const int d = work.left - x;
            x += d;
            m_leftExtension -= d;
            m_rightExtension += d;
        } else if (work.right < x + width) {
            const int d = x + width - work.right;
            x -= d;
            m_leftExtension += d;
            m_rightExtension -= d;
        }
    }
    if (!CreateEx(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_COMPOSITED | WS_EX_NOACTIVATE, kClassName, "", WS_POPUP,
                  RECT{x, y, x + width, y + h}, parent))
        return false;
    ShowWindow(GetSafeHwnd(), SW_SHOWNOACTIVATE);
    return true;
}

void CTQToolbarTip::SetText(const IDescriptionInfo* source, bool useDescription) {
    if (source == m_source) return;
    m_source = source;
    m_useDescription = useDescription;
    if (!GetSafeHwnd()) return;
    InvalidateRect(GetSafeHwnd(), nullptr, FALSE);
    UpdateWindow(GetSafeHwnd());
}

void CTQToolbarTip::OnPaint(HDC hdc, const PAINTSTRUCT&) {
    gfx::CGraphics g(hdc);
    if (!g.Ok() || !m_metrics) return;
    if (CIconManager* icons = GetIconManager()) icons->SetHighQuality(g);
    const RECT client = GetClientRect();
    const float W = static_cast<float>(client.right), H = static_cast<float>(client.bottom);
    const int b = std::max(1, m_metrics->Scale(0.03125f));
    const float fb = static_cast<float>(b);
    const float open = m_side == 1 ? H - fb : 0, far = m_side == 0 ? H - fb : 0;
    g.FillRectangleGradient({0, 0, W, H}, {0, open}, m_base, {0, far}, m_dark);
    g.FillRectangle(m_border, {0, 0, fb, H - fb});
    g.FillRectangle(m_border, {W - fb, 0, fb, H - fb});
    g.FillRectangle(m_border, {0, far, W, fb});
    // Only the parts beyond the anchor close the open edge: tip and item read
    // as one shape.
    if (m_leftExtension > 0) g.FillRectangle(m_border, {fb, open, static_cast<float>(m_leftExtension - b), fb});
    if (m_rightExtension > 0)
        g.FillRectangle(m_border, {W - static_cast<float>(m_rightExtension), open, static_cast<float>(m_rightExtension - b), fb});
    if (!m_source) return;
    if (m_drawer) {
        m_drawer->Draw(g, b, b, client.right - 2 * b, client.bottom - 2 * b, m_source);
        return;
    }
    gfx::StringFormat f;
    f.align = gfx::StringAlignment::Center;
    const std::string text = m_useDescription ? m_source->GetDescription() : m_source->GetName();
    g.DrawStringAt(text, m_metrics->GetSmallFont(), {W / 2, m_side == 1 ? fb : 0.0f}, f,
                   KitColor(*m_metrics, kToolbarTextColor));
}
