#include "widgets/ContainerPage.h"

#include <algorithm>

#include "platform/Display.h"
#include "widgets/IconManager.h"
#include "widgets/ToolbarMetrics.h"

namespace {

constexpr int kShadowStartAlpha = 32;

float F(int v) { return static_cast<float>(v); }

gfx::Color PanelColor(const IToolbarMetrics& metrics, BYTE alpha = 255) {
    const gfx::Color light = KitColor(metrics, kToolbarBackgroundLightColor);
    const gfx::Color text = KitColor(metrics, kToolbarTextColor);
    auto mix = [](int l, int t) { return static_cast<BYTE>((l * 205 + t * 51) / 256); };
    return gfx::Color(alpha, mix(light.R(), text.R()), mix(light.G(), text.G()), mix(light.B(), text.B()));
}

}  // namespace

CTQContainerPage::CTQContainerPage(ITQToolbarContainer* container) : CTQToolbar(container) { InitPads(); }

CTQContainerPage::CTQContainerPage(IToolbarMetrics* metrics) : CTQToolbar(nullptr) {
    m_metrics = metrics;
    InitPads();
}

void CTQContainerPage::InitPads() {
    m_itemKind = kToolbarDialog;
    m_leftPad = m_topPad = m_rightPad = m_bottomPad = 0;
    m_scroll.metrics = m_metrics;
    m_scroll.SetRowHeight(1);
}

CTQContainerPage::~CTQContainerPage() {
    // The widgets go before the declarations they show.
    HideTipNow();
    DestroyWindow();
    RemoveAllItems();
}

bool CTQContainerPage::Create(HWND parent, POINT position, SIZE size, IBackgroundDrawer* background) {
    if (!m_metrics) return false;
    m_background = background;
    m_x = position.x, m_y = position.y;
    m_width = size.cx, m_height = size.cy;
    if (!EnsureClass(kClassName, CS_PARENTDC, LoadCursor(nullptr, IDC_ARROW))) return false;
    const RECT r{position.x, position.y, position.x + size.cx, position.y + size.cy};
    return CreateEx(0, kClassName, "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_TABSTOP, r,
                    parent);
}

void CTQContainerPage::MoveTo(POINT position, SIZE size) {
    m_x = position.x, m_y = position.y;
    if (GetSafeHwnd())
        SetWindowPos(GetSafeHwnd(), nullptr, position.x, position.y, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
}

void CTQContainerPage::AddBackgroundPanel(float x, float y, float width, float height) {
    m_panels.push_back({F(m_metrics->Scale(x)), F(m_metrics->Scale(y)), F(m_metrics->Scale(width)),
                        F(m_metrics->Scale(height))});
}

void CTQContainerPage::Layout() {
    CUIControlContainer::Layout();
    // The content reaches down to the lowest control.
    int bottom = 0;
    for (const std::unique_ptr<SUIItemData>& item : Controls())
        if (item->widget) bottom = std::max(bottom, item->widget->GetY() + item->widget->GetHeight());
    m_contentHeight = bottom + m_scroll.offset;
    SetPageSize(m_width, m_height);
}

int CTQContainerPage::BarWidth() const { return m_metrics->Scale(0.5f); }

void CTQContainerPage::SetPageSize(int width, int height) {
    m_width = std::max(0, width), m_height = std::max(0, height);
    m_scroll.SetViewLength(m_height, BarWidth());
    m_scroll.SetRowCount(m_metrics->Scale(0.5f) + m_contentHeight);
    // A resized page returns to its top.
    ScrollTo(0);
    SetAvailableSize(m_metrics->Unscale(m_width), m_metrics->Unscale(m_height));
    Relayout();
    if (GetSafeHwnd()) InvalidateRect(GetSafeHwnd(), nullptr, FALSE);
}

ITQToolbarItem* CTQContainerPage::CreateItemWidget(SUIItemData& item, float width, float height, float x, float y) {
    // Content coordinates, shifted by what is scrolled away.
    m_next.left = x < 0 ? m_next.right + m_metrics->Scale(0.03125f) : m_metrics->Scale(x);
    if (y >= 0) m_next.top = m_metrics->Scale(y) - m_scroll.offset;
    m_next.right = width > 0 ? m_next.left + m_metrics->Scale(width) : m_next.left;
    m_next.bottom = height > 0 ? m_next.top + m_metrics->Scale(height) : m_next.top;
    ITQToolbarItem* widget = BuildDeclaredWidget(item, *this, width, height);
    if (widget) m_items.push_back(widget);
    return widget;
}

int CTQContainerPage::AllocItemRect(float widthUnits, float heightUnits, RECT* out) {
    if (out) *out = CompleteItemRect(m_next, widthUnits, heightUnits, *m_metrics);
    return m_itemKind;
}

int CTQContainerPage::TopEdgeAlpha() const {
    if (!m_scroll.Scrolls() || m_scroll.offset <= 0) return 0;
    const int ramp = m_metrics->Scale(4.0f);
    return m_scroll.offset >= ramp ? 255 : m_scroll.offset * 256 / ramp;
}

int CTQContainerPage::BottomEdgeAlpha() const {
    const int rest = m_scroll.MaxOffset() - m_scroll.offset;
    if (!m_scroll.Scrolls() || rest <= 0) return 0;
    const int ramp = m_metrics->Scale(4.0f);
    return rest >= ramp ? 255 : rest * 256 / ramp;
}

void CTQContainerPage::PaintEdge(gfx::CGraphics& g, const SBackgroundPaint& p, bool top, int alpha) {
    if (alpha < 1) return;
    const float line = F(m_metrics->Scale(0.03125f));
    const float shadow = F(alpha * m_metrics->Scale(1.0f) / 256);
    const float ox = F(p.offsetX), oy = F(p.offsetY);
    const float edge = top ? 0.0f : F(m_height) - line;
    g.FillRectangle(PanelColor(*m_metrics, static_cast<BYTE>(std::min(alpha, 255))),
                    {-ox, edge - oy, F(m_width), line});
    if (shadow <= 0) return;
    const float from = top ? line : F(m_height) - line;
    const float to = top ? line + shadow : F(m_height) - line - shadow;
    const gfx::RectF band{-ox, std::min(from, to) - oy, F(m_width), shadow};
    g.FillRectangleGradient(band, {0, from - oy}, PanelColor(*m_metrics, kShadowStartAlpha), {0, to - oy},
                            PanelColor(*m_metrics, 0));
}

void CTQContainerPage::DrawBackground(const SBackgroundPaint& p) {
    if (m_background) {
        SBackgroundPaint shifted = p;
        shifted.offsetX += m_x;
        shifted.offsetY += m_y;
        m_background->DrawBackground(shifted);
    }
    gfx::CGraphics& g = *p.graphics;
    const gfx::Color panel = PanelColor(*m_metrics);
    const float ox = F(p.offsetX), oy = F(p.offsetY + m_scroll.offset);
    for (const gfx::RectF& r : m_panels) g.FillRectangle(panel, {r.X - ox, r.Y - oy, r.Width, r.Height});
    // Owner-painted cells with id 1 are panels too; their rectangles are
    // in the page's unscrolled pixels.
    ForEachRect([&](int id, const RECT& r) {
        if (id == 1) g.FillRectangle(panel, {F(r.left) - ox, F(r.top) - oy, F(r.Width()), F(r.Height())});
    });
    if (!m_scroll.Scrolls()) return;
    PaintEdge(g, p, true, TopEdgeAlpha());
    PaintEdge(g, p, false, BottomEdgeAlpha());
}

gfx::Color CTQContainerPage::GetBackgroundColor(gfx::Color fill, POINT at) {
    if (!m_background) return fill;
    return m_background->GetBackgroundColor(fill, POINT{at.x + m_x, at.y + m_y});
}

void CTQContainerPage::OnPaint(HDC hdc, const PAINTSTRUCT&) {
    gfx::CGraphics g(hdc);
    if (!g.Ok()) return;
    if (CIconManager* icons = GetIconManager()) icons->SetHighQuality(g);
    DrawBackground({&g, 0, 0, m_width, m_height, 0, 0});
    if (m_scroll.Scrolls())
        m_scroll.DrawThumb(g, POINT{m_width - BarWidth(), 0}, KitColor(*m_metrics, kToolbarBackgroundLightColor));
}

bool CTQContainerPage::OnThumb(POINT pt) const {
    if (pt.x < m_width - BarWidth() || pt.x >= m_width) return false;
    const int top = std::max(1, m_metrics->Scale(0.03125f)) + m_scroll.thumbPosition;
    return pt.y >= top && pt.y < top + m_scroll.thumbLength;
}

void CTQContainerPage::SetThumbState(int state) {
    if (m_scroll.thumbState == state) return;
    m_scroll.thumbState = state;
    const RECT bar{m_width - BarWidth(), 0, m_width, m_height};
    if (GetSafeHwnd()) InvalidateRect(GetSafeHwnd(), &bar, FALSE);
}

void CTQContainerPage::ScrollTo(int position) {
    const int before = m_scroll.offset;
    if (!m_scroll.SetOffset(position, false)) return;
    const int change = m_scroll.offset - before;
    // The controls move with the content.
    for (ITQToolbarItem* item : m_items) {
        if (!item) continue;
        item->SetPlacement(POINT{item->GetX(), item->GetY() - change}, SIZE{item->GetWidth(), item->GetHeight()}, 1);
    }
    if (GetSafeHwnd()) {
        InvalidateRect(GetSafeHwnd(), nullptr, FALSE);
        UpdateWindow(GetSafeHwnd());
    }
}

void CTQContainerPage::OnMouseMove(WPARAM, POINT pt) {
    if (!m_leaveTracked) {
        TRACKMOUSEEVENT track;
        track.dwFlags = TME_LEAVE;
        track.hwndTrack = GetSafeHwnd();
        m_leaveTracked = TrackMouseEvent(&track) != FALSE;
    }
    if (!m_scroll.Scrolls()) return;
    if (m_drag == kThumbDrag) {
        // The thumb follows the pointer, also outside the window while captured.
        const long long moved = static_cast<long long>(pt.y - m_pressPoint.y) * m_scroll.content;
        ScrollTo(m_pressPosition + static_cast<int>(m_height > 0 ? moved / m_height : 0));
        return;
    }
    if (pt.x >= m_width - BarWidth()) SetThumbState(OnThumb(pt) ? SScrollModel::kThumbHot : SScrollModel::kThumbNormal);
    else if (m_scroll.thumbState == SScrollModel::kThumbHot) SetThumbState(SScrollModel::kThumbNormal);
}

void CTQContainerPage::OnMouseLeave() {
    m_leaveTracked = false;
    if (m_scroll.thumbState == SScrollModel::kThumbHot) SetThumbState(SScrollModel::kThumbNormal);
}

void CTQContainerPage::OnLButtonDown(WPARAM, POINT pt) {
    ::SetFocus(GetSafeHwnd());
    SetCapture(GetSafeHwnd());
    m_pressPoint = pt;
    m_pressPosition = m_scroll.offset;
    if (!m_scroll.Scrolls() || pt.x < m_width - BarWidth()) {
        m_drag = kContentDrag;
    } else if (OnThumb(pt)) {
        m_drag = kThumbDrag;
        SetThumbState(SScrollModel::kThumbPressed);
    }
}

void CTQContainerPage::OnLButtonUp(WPARAM, POINT pt) {
    const bool thumb = m_drag == kThumbDrag;
    m_drag = kNoDrag;
    ReleaseCapture();
    if (thumb) SetThumbState(OnThumb(pt) ? SScrollModel::kThumbHot : SScrollModel::kThumbNormal);
}

void CTQContainerPage::OnCaptureChanged(HWND) { m_drag = kNoDrag; }

void CTQContainerPage::OnMouseWheel(WPARAM, int delta, POINT) {
    if (!m_scroll.Scrolls()) return;
    // One notch (120) scrolls one unit; finer wheels add up.
    m_wheelRemainder += m_metrics->Scale(1.0f) * delta;
    const int notches = m_wheelRemainder / 120;
    m_wheelRemainder %= 120;
    if (notches != 0) ScrollTo(m_scroll.offset - notches);
}

LRESULT CTQContainerPage::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_SIZE) {
        SetPageSize(LOWORD(static_cast<uintptr_t>(lParam)), HIWORD(static_cast<uintptr_t>(lParam)));
        return 0;
    }
    return CTQToolbar::WindowProc(msg, wParam, lParam);
}
