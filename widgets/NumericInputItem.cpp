/*
 * Hosts a numeric or time input, with an optional label on its left, as one item of a toolbar or
 * menu. Create measures the label, has the toolbar allot a rectangle, and makes the outer window
 * before the control that becomes its child. The label width fixed there later drives both the
 * control's placement on a resize and the label painting. Mouse events of the outer window and
 * hover calls for the control merge into a single hover state, which the toolbar hears about only
 * when it changes.
 */
#include "widgets/NumericInputItem.h"

#include <algorithm>

#include "widgets/DrawContext.h"
#include "widgets/IconManager.h"
#include "widgets/NumericInput.h"
#include "widgets/ToolbarMetrics.h"
#include "widgets/WidgetServices.h"

CTQToolbarNumericInput::CTQToolbarNumericInput() = default;

CTQToolbarNumericInput::~CTQToolbarNumericInput() {
    // The control first: its window is a child of this one.
    m_control.reset();
    DestroyWindow();
}

// False leaves the item unusable: the drawer must also be a toolbar and have metrics, and both
// windows must come up.
bool CTQToolbarNumericInput::Create(INumericInputItem& item, IBackgroundDrawer& drawer, bool timeMode) {
    m_drawer = &drawer;
    m_toolbar = dynamic_cast<ITQToolbar*>(&drawer);
    m_item = &item;
    IToolbarMetrics* metrics = drawer.GetMetrics();
    if (!m_toolbar || !metrics) return false;
    const float u = static_cast<float>(metrics->Scale(1.0f));
    float labelUnits = 0.0f;
    const std::string name = item.GetName();
    if (!name.empty()) {
        gfx::CBitmap scratch(1, 1);
        gfx::CGraphics g(scratch);
        gfx::StringFormat centred;
        centred.align = gfx::StringAlignment::Center;
        centred.lineAlign = gfx::StringAlignment::Center;
        // Pixels divided by pixels per unit, plus 0.4 unit of air: a 50 pixel label at u = 20
        // gives 2.9 units.
        labelUnits = g.MeasureString(name, metrics->GetFont(), {}, centred).Width / u + 0.4f;
    }
    RECT r{};
    m_toolbar->AllocItemRect(labelUnits + item.GetWidth(), item.GetHeight(), &r);
    // Measured back from the right edge, so rounding in the allotted width ends up in the label
    // part. At u = 20 a width of 3 units puts the control 60 pixels before r.right; without a name
    // it fills the whole item.
    const int controlLeft =
        name.empty() ? r.left : r.right - static_cast<int>(u * item.GetWidth() + 0.5f);
    if (!EnsureClass(kClassName, CS_PARENTDC, LoadCursor(nullptr, IDC_ARROW))) return false;
    if (!CreateEx(WS_EX_COMPOSITED, kClassName, "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_TABSTOP,
                  r, m_toolbar->GetWnd()))
        return false;
    m_width = r.right - r.left;
    m_height = r.bottom - r.top;
    m_x = r.left;
    m_y = r.top;
    m_labelWidth = std::max(0, controlLeft - static_cast<int>(r.left));
    m_clientHeight = m_height;

    // In a menu a click must not take the focus from the menu.
    const bool clickTakesFocus = m_toolbar->m_itemKind != kToolbarMenuStyle;
    if (timeMode) {
        auto time = std::make_unique<CTimeInput>(clickTakesFocus);
        time->SetTimeFormat("%d:%02d:%02d");
        m_control = std::move(time);
    } else {
        m_control = std::make_unique<CNumericInput>(clickTakesFocus);
    }
    m_control->SetMetrics(metrics);
    // The cast holds because timeMode chose CTimeInput above. Format and no-value text are set
    // before the control's Create binds the value.
    if (timeMode) static_cast<CTimeInput*>(m_control.get())->SetTimeFormat(item.GetDisplayFormat());
    else m_control->SetDisplayFormat(item.GetDisplayFormat());
    m_control->SetNaNText(item.GetNoValueText());
    return m_control->Create(item.GetNumericValue(), ControlRect(), GetSafeHwnd());
}

// In client coordinates of the outer window. The max calls keep the rectangle from turning inside
// out: label 40, inset 2 and width 30 give left = right = 42, an empty control.
RECT CTQToolbarNumericInput::ControlRect() const {
    const int s = m_drawer && m_drawer->GetMetrics() ? m_drawer->GetMetrics()->Scale(0.125f) : 0;
    // Right of the label, also after a resize: the label stays readable.
    const int left = m_labelWidth + s;
    return RECT{left, s, std::max(left, m_width - s), std::max(s, m_height - s)};
}

void CTQToolbarNumericInput::Repaint() {
    HWND hwnd = GetSafeHwnd();
    if (!hwnd) return;
    InvalidateRect(hwnd, nullptr, FALSE);
    ITQToolbarContainer* container = m_toolbar ? m_toolbar->GetContainer() : nullptr;
    // Paints at once, unless the container defers redraws; then the invalidated area waits for a
    // later paint.
    if (!container || !container->IsRedrawDeferred()) UpdateWindow(hwnd);
}

// Bit 1 of flags applies the position, bit 2 the size. Returns false when nothing asked for
// differs from the stored placement.
bool CTQToolbarNumericInput::SetPlacement(POINT position, SIZE size, int flags) {
    if (!m_toolbar || !GetSafeHwnd()) return false;
    const bool resize = (flags & 2) && (size.cx != m_width || size.cy != m_height);
    const bool move = (flags & 1) && (position.x != m_x || position.y != m_y);
    if (!resize && !move) return false;
    if (resize) {
        // A size that is zero or negative keeps the old one, per axis: 0 x 30 changes only the
        // height.
        if (size.cx > 0) m_width = size.cx;
        if (size.cy > 0) m_height = size.cy;
        m_clientHeight = m_height;
    }
    if (move) {
        m_x = position.x;
        m_y = position.y;
    }
    UINT swp = SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER;
    if (!(flags & 2)) swp |= SWP_NOSIZE;
    if (!(flags & 1)) swp |= SWP_NOMOVE;
    SetWindowPos(GetSafeHwnd(), nullptr, m_x, m_y, m_width, m_height, swp);
    // The label width stays as it was, so the control absorbs the whole change in width.
    if (resize && m_control && m_control->GetSafeHwnd()) {
        const RECT c = ControlRect();
        SetWindowPos(m_control->GetSafeHwnd(), nullptr, c.left, c.top, c.right - c.left, c.bottom - c.top,
                     SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
    }
    return true;
}

void CTQToolbarNumericInput::Show(bool show) { ShowItemWindow(GetSafeHwnd(), show); }

void CTQToolbarNumericInput::SetFocus() {
    // The child gets the focus, not this window. Without the :: the name would find this method.
    if (m_control && m_control->GetSafeHwnd()) ::SetFocus(m_control->GetSafeHwnd());
}

void CTQToolbarNumericInput::UpdateAreaHover() {
    bool inside = m_hovered || m_childHovers > 0;
    if (!inside) {
        // The leave of one window may come before the move into the other:
        // where the pointer is now decides.
        POINT at{};
        GetCursorPos(&at);
        HWND under = WindowFromPoint(at);
        inside = under && (under == GetSafeHwnd() || (m_control && under == m_control->GetSafeHwnd()));
    }
    if (inside == m_toldHover) return;
    // Set before Repaint, which may paint synchronously: OnPaint reads this flag to choose the
    // highlight.
    m_toldHover = inside;
    Repaint();
    if (!m_toolbar) return;
    if (inside) m_toolbar->OnItemHover(m_item, true);
    else m_toolbar->OnItemHoverEnd();
}

void CTQToolbarNumericInput::OnMouseMove(WPARAM, POINT) {
    // TME_LEAVE reports one leave and must then be requested again, so the first move after each
    // leave arms it.
    if (!m_hovered) {
        TRACKMOUSEEVENT track{};
        track.dwFlags = TME_LEAVE;
        track.hwndTrack = GetSafeHwnd();
        track.dwHoverTime = 0;
        TrackMouseEvent(&track);
        m_hovered = true;
        UpdateAreaHover();
    }
    Default();
}

void CTQToolbarNumericInput::OnMouseLeave() {
    Default();
    if (!m_hovered) return;
    m_hovered = false;
    UpdateAreaHover();
}

void CTQToolbarNumericInput::OnChildHoverEnter() {
    ++m_childHovers;
    UpdateAreaHover();
}

void CTQToolbarNumericInput::OnChildHoverLeave() {
    if (m_childHovers == 0) return;  // a leave without its enter
    --m_childHovers;
    UpdateAreaHover();
}

void CTQToolbarNumericInput::OnPaint(HDC hdc, const PAINTSTRUCT&) {
    gfx::CGraphics g(hdc);
    if (!g.Ok() || !m_drawer || !m_drawer->GetMetrics()) return;
    CIconManager* icons = GetIconManager();
    if (icons) icons->SetHighQuality(g);
    m_drawer->DrawBackground(SBackgroundPaint{&g, 0, 0, m_width, m_height, m_x, m_y});
    const IToolbarMetrics& metrics = *m_drawer->GetMetrics();
    // Drawn over the background and under the label, so the order of these steps matters.
    if (m_toldHover && icons)
        icons->DrawStateBackground(kIconHovered, SDrawContext{&g, 0, 0, m_width, m_height, m_x, m_y});
    const std::string name = m_item ? m_item->GetName() : std::string();
    if (name.empty()) return;
    gfx::StringFormat f;
    f.lineAlign = gfx::StringAlignment::Center;
    f.noWrap = true;
    gfx::PointF at;
    if (m_toolbar && m_toolbar->m_itemKind != kToolbarMenuStyle) {
        f.align = gfx::StringAlignment::Center;
        // The anchor is the middle of the label part, not of the item: a label width of 60 centres
        // the text on x = 30.
        at = {m_labelWidth * 0.5f, m_clientHeight * 0.5f};
    } else {
        // Lined up with the texts of menu entries.
        f.align = gfx::StringAlignment::Near;
        at = {static_cast<float>(metrics.Scale(1.0f)) + 3.0f, m_clientHeight * 0.5f};
    }
    g.DrawStringAt(name, metrics.GetFont(), at, f, KitColor(metrics, kToolbarTextColor));
}
