/*
 * Lays a text out as a child window of a toolbar and paints it over that toolbar's own background.
 * Create asks the toolbar for a slot and keeps its place and size, and OnPaint draws from those.
 * The text comes through the virtual GetText both for measuring and for painting, so the dynamic
 * label needs no more than a repaint when its value changes.
 */
#include "widgets/Label.h"

#include "platform/Display.h"
#include "settings/ListData.h"
#include "widgets/IconManager.h"
#include "widgets/ToolbarMetrics.h"

bool CTQLabel::Create(const IDescriptionInfo& item, const SLabelStyle& style, ITQToolbar& toolbar, float w, float h) {
    m_item = &item;
    m_style = style;
    m_toolbar = &toolbar;
    IToolbarMetrics* metrics = toolbar.GetMetrics();
    if (!metrics) return false;
    if (w < 0) {
        // No window exists yet, so the text is measured on a one-pixel bitmap. With text 30 pixels
        // wide and 20 pixels to the unit, the width becomes 30 / 20 + 0.4 = 1.9 units.
        gfx::CBitmap scratch(1, 1);
        gfx::CGraphics g(scratch);
        const float text = g.MeasureString(GetText(), metrics->GetFont(), {}, {}).Width;
        // Sized like a button's text: the text and 0.4 units of room.
        w = text / static_cast<float>(metrics->Scale(1.0f)) + 0.4f;
    }
    RECT r{};
    toolbar.AllocItemRect(w, h, &r);
    m_width = r.right - r.left;
    m_height = r.bottom - r.top;
    // The place within the toolbar is kept so that OnPaint can ask for the matching part of the
    // background.
    m_x = r.left;
    m_y = r.top;
    if (!EnsureClass(kClassName, CS_PARENTDC, LoadCursor(nullptr, IDC_ARROW))) return false;
    return CreateEx(0, kClassName, "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_TABSTOP, r,
                    toolbar.GetWnd());
}

std::string CTQLabel::GetText() const { return m_item ? m_item->GetName() : std::string(); }

void CTQLabel::Repaint() {
    if (!GetSafeHwnd()) return;
    InvalidateRect(GetSafeHwnd(), nullptr, FALSE);
    UpdateWindow(GetSafeHwnd());
}

bool CTQLabel::SetPlacement(POINT position, SIZE size, int flags) {
    if (!m_toolbar || !GetSafeHwnd()) return false;
    return PlaceItemWindow(GetSafeHwnd(), position, size, flags) != kPlacedNothing;
}

void CTQLabel::Show(bool show) { ShowItemWindow(GetSafeHwnd(), show); }

void CTQLabel::OnPaint(HDC hdc, const PAINTSTRUCT&) {
    gfx::CGraphics g(hdc);
    if (!g.Ok() || !m_toolbar || !m_toolbar->GetMetrics()) return;
    if (CIconManager* icons = GetIconManager()) icons->SetHighQuality(g);
    m_toolbar->DrawBackground(SBackgroundPaint{&g, 0, 0, m_width, m_height, m_x, m_y});
    const IToolbarMetrics& metrics = *m_toolbar->GetMetrics();
    const gfx::Color brush = KitColor(metrics, kToolbarTextColor);
    const float eighth = static_cast<float>(metrics.Scale(0.125f));
    const float W = static_cast<float>(m_width), H = static_cast<float>(m_height);
    gfx::StringFormat f;
    // For DrawStringAt the point is the edge or centre named by the alignment, so x and y change
    // along with f.
    float x, y;
    if (m_style.horizontalAlign == 0) {
        f.align = gfx::StringAlignment::Near;
        x = eighth;
    } else if (m_style.horizontalAlign == 2) {
        f.align = gfx::StringAlignment::Far;
        x = W;
    } else {
        f.align = gfx::StringAlignment::Center;
        x = W * 0.5f - eighth;
    }
    if (m_style.verticalAlign == 3) {
        f.lineAlign = gfx::StringAlignment::Near;
        y = 0;
    } else if (m_style.verticalAlign == 4) {
        f.lineAlign = gfx::StringAlignment::Far;
        y = H;
    } else {
        f.lineAlign = gfx::StringAlignment::Center;
        y = H * 0.5f;
    }
    const gfx::CFont& font = m_style.bold ? metrics.GetBoldFont() : m_style.small ? metrics.GetSmallFont() : metrics.GetFont();
    if (m_style.wrap) {
        // Wrapped text gets a rectangle instead, with an eighth of a unit left free on both sides.
        g.DrawString(GetText(), font, {eighth, 0, W - static_cast<float>(metrics.Scale(0.25f)), H}, f, brush);
    } else {
        f.noWrap = true;
        g.DrawStringAt(GetText(), font, {x, y}, f, brush);
    }
}

void CTQDynamicLabel::OnInputDataChanged(uint32_t id) {
    if (!IsOwnThread()) {
        // The same call is made again on the window's thread, where IsOwnThread holds and the
        // repaint follows.
        RunOnWindowThread([this, id] { OnInputDataChanged(id); });
        return;
    }
    Repaint();
}
