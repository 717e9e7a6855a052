/*
 * Creates, paints, drags, sizes and runs a popup window that hosts toolbar widgets. Create fixes
 * the size and place first, then makes the window, its caption buttons and the minimum size; after
 * that WM_SIZE is what keeps m_currentWidth and m_currentHeight, the caption and the control grid
 * in step. Mouse handlers share m_hit, m_zone and m_dragState: a press picks a move or a size
 * drag, moves carry it out, and loss of capture ends it. Painting goes through a back buffer that
 * m_backDirty marks as stale. A modal and a modeless run share m_running and both end in
 * EndModalLoop, but only the modeless one reports back through a posted message.
 */
#include "widgets/FloatingWindow.h"

#include <algorithm>

#include "platform/Display.h"
#include "platform/MessageQueue.h"
#include "settings/AppMessages.h"
#include "widgets/Button.h"
#include "widgets/IconManager.h"
#include "widgets/Label.h"
#include "widgets/MultiImageButton.h"
#include "widgets/StateButton.h"
#include "widgets/ToolbarMetrics.h"
#include "widgets/WidgetServices.h"

namespace {

constexpr int kCancelled = 2;  // IDCANCEL
// Posted to itself by a window whose modeless run ended.
constexpr UINT kModelessEndedMessage = WM_USER + 0x54;

float F(int v) { return static_cast<float>(v); }

// weightA counts in 256ths and the result is opaque whatever the alphas of a and b. With weight
// 205, channels 200 and 100 give (200 * 205 + 100 * 51) >> 8 = 180, so about four fifths of a.
// Keep the weight within 0 to 256, or a channel can leave the byte range.
gfx::Color Blend(gfx::Color a, gfx::Color b, int weightA) {
    auto ch = [weightA](int x, int y) { return static_cast<BYTE>((x * weightA + y * (256 - weightA)) >> 8); };
    return gfx::Color(255, ch(a.R(), b.R()), ch(a.G(), b.G()), ch(a.B(), b.B()));
}

}  // namespace

// The window registers itself as the one its inactive overlay covers. metrics must not be null, as
// the paddings are scaled from it right here.
CTQFloatingWindow::CTQFloatingWindow(IToolbarMetrics* metrics) : CTQFloatingToolbar(metrics) {
    SetCoveredWindow(this);
    m_itemKind = kToolbarDialog;
    m_frame = true;
    // Light at the top, as the caption tab is.
    m_alignment = kTopAtAnchor;
    m_leftPad = m_rightPad = metrics->Scale(0.5f);
    m_topPad = m_bottomPad = metrics->Scale(0.1f);
}

CTQFloatingWindow::~CTQFloatingWindow() {
    // The overlay and the widgets go before the declarations they show.
    SetInactive(false);
    while (GetInactiveCount() > 0) SetInactive(false);
    // These calls must stay in the destructor's body: m_closeItem and m_pinItem are members and
    // die after it, while the widgets built on them have to be gone by then. Virtual calls made
    // from here reach this class's versions, since any derived part is already destroyed.
    HideTipNow();
    DestroyWindow();
    RemoveAllItems();
}

int CTQFloatingWindow::CalcHeight() { return m_metrics->Scale(GetTopOffset() + 2 * m_margin); }

int CTQFloatingWindow::CalcWidth() { return m_metrics->Scale(2 * m_margin); }

void CTQFloatingWindow::GetAnchor(HWND parent, int* x, int* y, int* alignment) {
    RECT r{};
    // A minimised parent has its rectangle off screen, so the monitor's work area stands in for
    // it. The frame inset below is equal on opposite sides and so leaves the centre where it was.
    if (parent && ::IsWindow(parent) && !IsIconic(parent)) {
        GetWindowRect(parent, &r);
        const int fx = GetSystemMetrics(SM_CXFRAME), fy = GetSystemMetrics(SM_CYFRAME);
        r = RECT{r.left + 2 * fx, r.top + 2 * fy, r.right - 2 * fx, r.bottom - 2 * fy};
    } else {
        SMonitorInfo info{};
        HMONITOR monitor = parent ? MonitorFromWindow(parent, MONITOR_DEFAULTTONEAREST)
                                  : MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
        if (GetMonitorInfo(monitor, &info)) r = info.rcWork;
    }
    *x = (r.left + r.right) / 2;
    *y = (r.top + r.bottom) / 2;
    *alignment = 0;
}

// The low two bits of the alignment say which edge lies on the anchor vertically (1 top, 2
// bottom), the next two horizontally (4 left, 8 right); other values centre. With anchor (500,
// 400), size 300 x 200 and alignment 0 the window starts at (350, 300). The size comes from
// m_currentWidth and m_currentHeight, which must be set before the call.
void CTQFloatingWindow::CalcWindowRect(HWND parent, RECT* out) {
    const int W = m_currentWidth, H = m_currentHeight;
    int ax = 0, ay = 0, a = 0;
    GetAnchor(parent, &ax, &ay, &a);
    const int vertical = a & 3, horizontal = a & 12;
    const int top = vertical == 1 ? ay : vertical == 2 ? ay - H : ay - H / 2;
    const int left = horizontal == 4 ? ax : horizontal == 8 ? ax - W : ax - W / 2;
    RECT r{left, top, left + W, top + H};
    SMonitorInfo info{};
    if (GetMonitorInfo(MonitorFromRect(&r, MONITOR_DEFAULTTONEAREST), &info)) {
        const RECT& m = info.rcMonitor;
        // Right is corrected before left, and bottom before top, so a window larger than the
        // monitor keeps its top left corner in view. On a monitor from 0 to 1920, a window 2000
        // wide at -40 first moves to -80, then to 0.
        if (r.right > m.right) r = OffsetRectBy(r, m.right - r.right, 0);
        if (r.left < m.left) r = OffsetRectBy(r, m.left - r.left, 0);
        if (r.bottom > m.bottom) r = OffsetRectBy(r, 0, m.bottom - r.bottom);
        if (r.top < m.top) r = OffsetRectBy(r, 0, m.top - r.top);
    }
    *out = r;
}

bool CTQFloatingWindow::Create(HWND parent, int flags) {
    if (!m_metrics) return false;
    m_flags = flags;
    // A window made again (a dialog's next run) gets caption buttons of its
    // own: those of the last window went with its items.
    m_closeButton = m_pinButton = nullptr;
    // The size has to be known before CalcWindowRect, which centres the window by it.
    m_currentHeight = m_naturalHeight = CalcHeight();
    m_currentWidth = m_naturalWidth = CalcWidth();
    RECT r{};
    CalcWindowRect(parent, &r);
    if (!EnsureClass(kClassName, CS_DROPSHADOW, LoadCursor(nullptr, IDC_ARROW))) return false;
    if (!CreateEx(WS_EX_COMPOSITED | WS_EX_LAYERED, kClassName, m_title.c_str(),
                  WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, r, parent))
        return false;
    m_windowPos = POINT{r.left, r.top};
    if (flags & kCloseButton) {
        const float c = m_captionRatio;
        m_closeItem = std::make_unique<SUIItemData>(EUIControlKind::Button, std::string(), kCloseItemId, c, c);
        m_closeItem->iconId = kCloseItemId;
        m_closeItem->action = [this](int32_t v) {
            if (v == 1) OnCloseCommand();
        };
        // The place 0, 0 is provisional: LayoutCaption below puts both caption buttons where they
        // belong, and does so again on each WM_SIZE.
        m_closeButton = CreateItemWidget(*m_closeItem, c, c, 0, 0);
        if (auto* button = dynamic_cast<CTQButton*>(m_closeButton)) button->SetNoTint(true);
    }
    if (flags & kPinButton) {
        const float c = m_captionRatio;
        m_pinItem = std::make_unique<SUIItemData>(EUIControlKind::StateButton, std::string(), kCloseItemId, c, c);
        m_pinItem->iconId = static_cast<int32_t>(kUnpinnedIcon);
        m_pinItem->images = {kUnpinnedIcon, kPinnedIcon};
        m_pinItem->action = [this](int32_t) { OnPinCommand(); };
        m_pinButton = CreateItemWidget(*m_pinItem, c, c, 0, 0);
        if (auto* button = dynamic_cast<CTQButton*>(m_pinButton)) button->SetNoTint(true);
    }
    LayoutCaption();
    if (m_restAlpha < 255) SetLayeredAlpha(m_restAlpha);
    // No smaller than the controls need.
    m_grid.Measure(false);
    // This overwrites minima set before Create, so a caller with minima of its own calls
    // SetSizeLimits afterwards. A grid of 6 x 3 units gives 2 * 0.5 + 6 = 7 units of width and
    // 0.95 + 1 + 3 = 4.95 of height.
    m_minWidth = 2 * m_margin + m_grid.ColumnAxis().total;
    m_minHeight = GetTopOffset() + 2 * m_margin + m_grid.RowAxis().total;
    return true;
}

void CTQFloatingWindow::UpdateLayoutArea() {
    // The controls' area: inside the margins, below the caption, above the bottom gap.
    const float width = m_metrics->Unscale(m_currentWidth) - 2 * GetMargin();
    // Only one margin is taken off here, with the small bottom gap in place of the second. A
    // window 4.95 units high leaves 4.95 - 0.95 - 0.5 - 0.1 = 3.4 for the controls. A very small
    // window would give a negative room, hence the clamp to 0 below.
    const float height = m_metrics->Unscale(m_currentHeight) - GetTopOffset() - GetMargin() - m_bottomGap;
    SetAvailableSize(std::max(0.0f, width), std::max(0.0f, height));
    Relayout();
}

// The distance from either side at which the caption tab begins. At 40 pixels a unit it is 40
// without buttons, 60 with one and 80 with both. It applies to the left side too, which keeps the
// tab and title centred. Painting and HitTest both use it, so the visible tab and the area that
// drags the window stay together.
int CTQFloatingWindow::CaptionIndent() const {
    const int u = m_metrics->Scale(1.0f);
    return u + ((m_flags & kCloseButton) ? u / 2 : 0) + ((m_flags & kPinButton) ? u / 2 : 0);
}

// Places the buttons from the right edge inward. At 40 pixels a unit and a width of 400, b is 1
// and c is 34, so the close button starts at 365 and the pin button at 331. The close button's
// slot stays free when there is none.
void CTQFloatingWindow::LayoutCaption() {
    const int b = std::max(1, m_metrics->Scale(0.03125f)), c = m_metrics->Scale(m_captionRatio);
    if (m_closeButton) m_closeButton->SetPlacement(POINT{m_currentWidth - c - b, b}, SIZE{c, c}, 3);
    if (m_pinButton) m_pinButton->SetPlacement(POINT{m_currentWidth - 2 * c - b, b}, SIZE{c, c}, 3);
    m_backDirty = true;
}

void CTQFloatingWindow::SetSizeLimits(float minWidth, float maxWidth, float minHeight, float maxHeight) {
    m_minWidth = minWidth, m_maxWidth = maxWidth, m_minHeight = minHeight, m_maxHeight = maxHeight;
}

void CTQFloatingWindow::SetLayeredAlpha(int alpha) {
    m_shownAlpha = alpha;
    if (GetSafeHwnd()) SetLayeredWindowAttributes(GetSafeHwnd(), 0, static_cast<BYTE>(alpha), LWA_ALPHA);
}

// While the pointer is over the window (m_leaveTracked) it stays opaque, and OnMouseLeave applies
// the new value later. Without a window the value is just kept, and Create applies it.
void CTQFloatingWindow::SetRestAlpha(int alpha) {
    m_restAlpha = std::clamp(alpha, 0, 255);
    if (GetSafeHwnd() && m_shownAlpha != m_restAlpha && !m_leaveTracked) SetLayeredAlpha(m_restAlpha);
}

void CTQFloatingWindow::Recenter() {
    HWND hwnd = GetSafeHwnd();
    if (!hwnd) return;
    RECT r{};
    // For a popup GetParent answers the owner, which is the parent given to Create. The size is
    // taken from m_currentWidth and m_currentHeight, so a caller that wants a new size sets those
    // first.
    CalcWindowRect(GetParent(hwnd), &r);
    m_backDirty = true;
    // Drawing is held back during the change, so the window is painted once, by the RedrawWindow
    // below, with its final size and place.
    SetWindowPos(hwnd, nullptr, r.left, r.top, r.Width(), r.Height(), SWP_NOACTIVATE | SWP_NOREDRAW | SWP_NOZORDER);
    RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

ITQToolbarItem* CTQFloatingWindow::CreateItemWidget(SUIItemData& item, float width, float height, float x, float y) {
    const int px = m_metrics->Scale(x), py = m_metrics->Scale(y);
    // m_placed must be set before the widget is built, because AllocItemRect answers from it. A
    // declaration that yields no widget gives null and adds nothing to m_items.
    m_placed = RECT{px, py, px + m_metrics->Scale(width), py + m_metrics->Scale(height)};
    ITQToolbarItem* widget = BuildDeclaredWidget(item, *this, width, height);
    if (widget) m_items.push_back(widget);
    return widget;
}

int CTQFloatingWindow::AllocItemRect(float widthUnits, float heightUnits, RECT* out) {
    if (out) *out = CompleteItemRect(m_placed, widthUnits, heightUnits, *m_metrics);
    return m_itemKind;
}

void CTQFloatingWindow::DrawBackground(const SBackgroundPaint& p) {
    CTQFloatingToolbar::DrawBackground(p);
    const int W = m_currentWidth, u = m_metrics->Scale(1.0f), b = std::max(1, m_metrics->Scale(0.03125f));
    // The tab is a trapezoid with slanted sides. At 40 pixels a unit, width 400 and no buttons, t
    // is 40, b is 1 and g is 36: the top runs from 39 to 361 at y -1, the bottom from 76 to 324 at
    // y 36. PaintWindow computes the same shape, so change both together.
    const int t = CaptionIndent(), g = static_cast<int>(F(u) * m_captionRatio) + 2 * b;
    const gfx::Color light = KitColor(*m_metrics, kToolbarBackgroundLightColor);
    const gfx::Color text = KitColor(*m_metrics, kToolbarTextColor);
    const float ox = F(p.offsetX), oy = F(p.offsetY);
    gfx::PointF tab[4] = {{F(W - t + b), F(-b)}, {F(W - t - g), F(g)}, {F(t + g), F(g)}, {F(t - b), F(-b)}};
    if (m_flags & kWideCaption) {
        tab[0] = {F(W - b), F(-b)};
        tab[1] = {F(W - b), F(g)};
    }
    // The shape is computed in window coordinates; taking off the offset moves it, and the
    // gradient's end points below, into the origin of whoever asked for a piece of the background.
    for (gfx::PointF& pt : tab) pt = {pt.X - ox, pt.Y - oy};
    p.graphics->SetClip({F(p.x), F(p.y), F(p.width), F(p.height)});
    p.graphics->FillPolygonGradient(tab, 4, {0, -oy}, Blend(light, text, 205), {0, F(g) - oy}, light);
    p.graphics->ResetClip();
}

gfx::Color CTQFloatingWindow::GetBackgroundColor(gfx::Color fill, POINT at) {
    return CTQFloatingToolbar::GetBackgroundColor(fill, at);
}

void CTQFloatingWindow::OnPaint(HDC hdc, const PAINTSTRUCT& ps) {
    const int W = m_currentWidth, H = m_currentHeight;
    if (W <= 0 || H <= 0) return;
    // A change of content invalidates the whole window (or marks the buffer
    // dirty); a partial repaint (an uncovered strip) reuses the picture.
    const RECT& u = ps.rcPaint;
    // An update covering the whole window counts as a change of content, so invalidating
    // everything is enough to get a new picture. A change that invalidates only a part must set
    // m_backDirty as well, as WM_ACTIVATE does.
    const bool whole = u.left <= 0 && u.top <= 0 && u.right >= W && u.bottom >= H;
    if (!m_backBuffer || m_backDirty || whole || m_backBuffer->Width() != W || m_backBuffer->Height() != H) {
        // The picture covers the whole window: a buffer of the right size is
        // drawn over as it is.
        if (!m_backBuffer || m_backBuffer->Width() != W || m_backBuffer->Height() != H)
            m_backBuffer = std::make_unique<gfx::CBitmap>(W, H);
        gfx::CGraphics back(*m_backBuffer);
        if (!back.Ok()) return;
        if (CIconManager* icons = GetIconManager()) icons->SetHighQuality(back);
        PaintWindow(back);
        m_backDirty = false;
        ++m_backBuilds;
    }
    gfx::CGraphics g(hdc);
    if (g.Ok()) g.DrawImage(*m_backBuffer, 0.0f, 0.0f);
}

void CTQFloatingWindow::PaintWindow(gfx::CGraphics& g) {
    const int W = m_currentWidth, H = m_currentHeight;
    const int u = m_metrics->Scale(1.0f), b = std::max(1, m_metrics->Scale(0.03125f));
    const int t = CaptionIndent(), gy = static_cast<int>(F(u) * m_captionRatio) + 2 * b;
    DrawBackground({&g, 0, 0, W, H, 0, 0});
    // The four strips are all b thick. The side strips stop at H - b, where the bottom one takes
    // over.
    g.FillRectangle(m_frameColor, {0, 0, F(W), F(b)});
    g.FillRectangle(m_frameColor, {0, 0, F(b), F(H - b)});
    g.FillRectangle(m_frameColor, {0, F(H - b), F(W), F(b)});
    g.FillRectangle(m_frameColor, {F(W - b), 0, F(b), F(H - b)});
    // The tab's outline over the frame's top line.
    const gfx::Color light = KitColor(*m_metrics, kToolbarBackgroundLightColor);
    const gfx::Color text = KitColor(*m_metrics, kToolbarTextColor);
    const gfx::Color dark = KitColor(*m_metrics, kToolbarBackgroundDarkColor);
    gfx::PointF tab[4] = {{F(W - t + b), F(-b)}, {F(W - t - gy), F(gy)}, {F(t + gy), F(gy)}, {F(t - b), F(-b)}};
    if (m_flags & kWideCaption) {
        tab[0] = {F(W - b), F(-b)};
        tab[1] = {F(W - b), F(gy)};
    }
    // DrawBackground has painted this tab already, but the frame's top strip was drawn across it
    // since, so it is filled once more.
    g.FillPolygonGradient(tab, 4, {0, 0}, Blend(light, text, 205), {0, F(gy)}, light);
    g.SetSmoothingMode(gfx::SmoothingMode::AntiAlias);
    // The outline lies halfway between the frame's colour and the light background, with the
    // frame's alpha.
    const gfx::Color outline(m_frameColor.A(), static_cast<BYTE>((light.R() + m_frameColor.R()) / 2),
                             static_cast<BYTE>((light.G() + m_frameColor.G()) / 2),
                             static_cast<BYTE>((light.B() + m_frameColor.B()) / 2));
    const float pen = std::max(1.0f, F(m_metrics->Scale(0.03125f)));
    // Three of the four sides are drawn: right, bottom and left. The top side lies above the
    // window at y -b and is left out.
    for (int i = 0; i < 3; ++i) g.DrawLine(outline, pen, tab[i], tab[i + 1]);
    g.SetSmoothingMode(gfx::SmoothingMode::None);
    gfx::StringFormat format;
    format.align = gfx::StringAlignment::Center;
    format.lineAlign = gfx::StringAlignment::Center;
    format.noWrap = true;
    format.ellipsis = true;
    // An inactive window shows its title half faded towards the dark background colour; one with
    // the wide caption keeps the full text colour in both states.
    const gfx::Color titleColor = (m_active || (m_flags & kWideCaption)) ? text : Blend(text, dark, 128);
    const float left = F(t + gy);
    // The same space is kept free on both sides, so the title is centred in the window. With t 40,
    // gy 36 and a width of 400 it gets 400 - 2 * 76 = 248 pixels. A window too narrow for that
    // gets a width of 0 rather than a negative one.
    g.DrawString(m_title, m_metrics->GetBoldFont(), {left, F(b), std::max(0.0f, F(W) - 2 * left), F(u) * m_captionRatio - F(b)},
                 format, titleColor);
    PaintOverlay(g);
}

void CTQFloatingWindow::TellListenersOfClick(CWindowObject* window, POINT screen) {
    // The listeners are collected before the first is called, since a handler may remove itself
    // from the list and upset a walk still under way.
    size_t at = GetHeadPosition();
    std::vector<IFrameNotify*> listeners;
    while (IFrameNotify* l = GetNext(at)) listeners.push_back(l);
    for (IFrameNotify* l : listeners) l->OnFrameClick(window, &screen);
}

// Borders are tested first, then the caption, which may override them. At 40 pixels a unit d is
// 10, so in a window of 400 x 300 the point (15, 295) is near two edges and within 10 of the
// bottom: kBottomLeft. The point (15, 285) is near both but close to neither, and hits nothing.
int CTQFloatingWindow::HitTest(POINT pt, int* zone) const {
    const int W = m_currentWidth, H = m_currentHeight;
    const int d = m_metrics->Scale(m_borderZone), c = m_metrics->Scale(m_captionRatio), t = CaptionIndent();
    int hit = 0;
    *zone = kNoZone;
    if (m_flags & kResizable) {
        const bool nearLeft = pt.x < 2 * d, nearRight = pt.x > W - 2 * d;
        const bool nearTop = pt.y < 2 * d, nearBottom = pt.y > H - 2 * d;
        if ((nearLeft || nearRight) && (nearTop || nearBottom)) {
            // A corner counts only close to one of its two edges.
            const bool onEdge = (nearLeft ? pt.x < d : pt.x > W - d) || (nearTop ? pt.y < d : pt.y > H - d);
            if (onEdge) *zone = nearTop ? (nearLeft ? kTopLeft : kTopRight) : (nearLeft ? kBottomLeft : kBottomRight);
        } else if (pt.x < d) {
            *zone = kLeft;
        } else if (pt.x > W - d) {
            *zone = kRight;
        } else if (pt.y < d) {
            *zone = kTop;
        } else if (pt.y > H - d) {
            *zone = kBottom;
        }
        if (*zone != kNoZone) hit = 2;
    }
    // The caption wins over a top zone.
    if ((m_flags & kMovable) && pt.y < c && pt.x > t && pt.x < W - t) hit = 1;
    // When the caption won, *zone may still hold kTop from the border test. The handlers therefore
    // look at m_hit before they use m_zone.
    return hit;
}

bool CTQFloatingWindow::SetArrowCursor() {
    WidgetServices().SetCursorEntry(kCursorArrow);
    return true;
}

bool CTQFloatingWindow::ShowZoneCursor() {
    if (m_hit != 2) return SetArrowCursor();
    uintptr_t shape = IDC_ARROW;
    switch (m_zone) {
    case kLeft:
    case kRight:
        shape = IDC_SIZEWE;
        break;
    case kTop:
    case kBottom:
        shape = IDC_SIZENS;
        break;
    case kTopLeft:
    case kBottomRight:
        shape = IDC_SIZENWSE;
        break;
    case kBottomLeft:
    case kTopRight:
        shape = IDC_SIZENESW;
        break;
    default:
        break;
    }
    SetCursor(LoadCursor(nullptr, shape));
    return true;
}

bool CTQFloatingWindow::OnSetCursor(HWND window, UINT, UINT) {
    // A child's own shape (a text field's beam) stays its own.
    if (window != GetSafeHwnd()) return Default() != 0;
    return ShowZoneCursor() || Default() != 0;
}

void CTQFloatingWindow::SizeTo(POINT p) {
    RECT r{};
    GetWindowRect(GetSafeHwnd(), &r);
    const int minW = m_metrics->Scale(m_minWidth), minH = m_metrics->Scale(m_minHeight);
    // A negative maximum means no limit and is passed on as -1 instead of being scaled.
    const int maxW = m_maxWidth < 0 ? -1 : m_metrics->Scale(m_maxWidth);
    const int maxH = m_maxHeight < 0 ? -1 : m_metrics->Scale(m_maxHeight);
    const int z = m_zone;
    const bool leftEdge = z == kLeft || z == kTopLeft || z == kBottomLeft;
    const bool rightEdge = z == kRight || z == kBottomRight || z == kTopRight;
    const bool topEdge = z == kTop || z == kTopLeft || z == kTopRight;
    const bool bottomEdge = z == kBottom || z == kBottomRight || z == kBottomLeft;
    // The moving edge keeps its distance to the pointer from the press on,
    // so the limits hold exactly wherever in the zone the press was.
    const int ex = p.x - m_grabOffset.x, ey = p.y - m_grabOffset.y;
    RECT n = r;
    // Only the dragged edge moves; the opposite one is the fixed point. With the right edge at 500
    // and a minimum of 280, a pointer asking for 260 gets left = 220. The maximum is applied last,
    // so it wins if it is smaller than the minimum.
    if (leftEdge) {
        n.left = std::min(ex, r.right - minW);
        if (maxW >= 0) n.left = std::max(n.left, r.right - maxW);
    } else if (rightEdge) {
        n.right = std::max(ex, r.left + minW);
        if (maxW >= 0) n.right = std::min(n.right, r.left + maxW);
    }
    if (topEdge) {
        n.top = std::min(ey, r.bottom - minH);
        if (maxH >= 0) n.top = std::max(n.top, r.bottom - maxH);
    } else if (bottomEdge) {
        n.bottom = std::max(ey, r.top + minH);
        if (maxH >= 0) n.bottom = std::min(n.bottom, r.top + maxH);
    }
    m_lastPoint = p;
    // Held against a limit, the rectangle no longer changes, and the repaint is spared.
    if (n.left == r.left && n.top == r.top && n.right == r.right && n.bottom == r.bottom) return;
    UINT flags = SWP_NOZORDER | SWP_NOREDRAW | SWP_FRAMECHANGED | SWP_NOCOPYBITS;
    if (n.left == r.left && n.top == r.top) flags |= SWP_NOMOVE;
    // The size change sends WM_SIZE before this call returns, so caption and controls are laid out
    // anew by the time RedrawWindow paints.
    SetWindowPos(GetSafeHwnd(), nullptr, n.left, n.top, n.Width(), n.Height(), flags);
    RedrawWindow(GetSafeHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

// Drags are followed in screen coordinates, because client coordinates shift with the window that
// is being moved. During a drag the hit is not tested again, so the zone chosen by the press stays
// in force.
void CTQFloatingWindow::OnMouseMove(WPARAM, POINT pt) {
    POINT screen = pt;
    ClientToScreen(GetSafeHwnd(), &screen);
    if (m_dragState == 1) {
        m_windowPos.x += screen.x - m_lastPoint.x;
        m_windowPos.y += screen.y - m_lastPoint.y;
        SetWindowPos(GetSafeHwnd(), nullptr, m_windowPos.x, m_windowPos.y, 0, 0, SWP_NOZORDER | SWP_NOSIZE);
        m_lastPoint = screen;
        return;
    }
    if (m_dragState == 2) {
        SizeTo(screen);
        return;
    }
    m_hit = HitTest(pt, &m_zone);
    ShowZoneCursor();
    // The flag also stands for "the pointer is over the window". Windows reports a leave once per
    // request, so OnMouseLeave clears the flag and the next move asks again.
    if (!m_leaveTracked) {
        TRACKMOUSEEVENT track;
        track.dwFlags = TME_LEAVE;
        track.hwndTrack = GetSafeHwnd();
        m_leaveTracked = TrackMouseEvent(&track) != FALSE;
    }
    if (m_shownAlpha != 255) SetLayeredAlpha(255);
    Default();
}

void CTQFloatingWindow::OnMouseLeave() {
    m_leaveTracked = false;
    // SizeTo still needs the zone during a drag, so it is forgotten only when none is running.
    if (m_dragState == 0) m_hit = 0, m_zone = kNoZone;
    if (m_shownAlpha != m_restAlpha) SetLayeredAlpha(m_restAlpha);
    CTQFloatingToolbar::OnMouseLeave();
}

void CTQFloatingWindow::OnTimer(UINT_PTR id) {
    // The notification panel's closing timer is its own business.
    if (id == 2001) return;
    CTQFloatingToolbar::OnTimer(id);
}

void CTQFloatingWindow::OnRButtonDown(WPARAM, POINT pt) {
    ClientToScreen(GetSafeHwnd(), &pt);
    TellListenersOfClick(this, pt);
    Default();
}

void CTQFloatingWindow::OnMButtonDown(WPARAM, POINT pt) {
    ClientToScreen(GetSafeHwnd(), &pt);
    TellListenersOfClick(this, pt);
    Default();
}

void CTQFloatingWindow::OnLButtonDown(WPARAM, POINT pt) {
    POINT screen = pt;
    ClientToScreen(GetSafeHwnd(), &screen);
    TellListenersOfClick(this, screen);
    m_hit = HitTest(pt, &m_zone);
    if ((m_flags & kMovable) && m_hit == 1) {
        RECT r{};
        GetWindowRect(GetSafeHwnd(), &r);
        // The position is read afresh, as the window may have been moved by other means, such as
        // Recenter, since the last drag.
        m_windowPos = POINT{r.left, r.top};
        m_lastPoint = screen;
        m_dragState = 1;
        SetCapture(GetSafeHwnd());
        WidgetServices().SetCursorEntry(kCursorMove);
        return;
    }
    if ((m_flags & kResizable) && m_hit == 2) {
        RECT r{};
        GetWindowRect(GetSafeHwnd(), &r);
        const bool left = m_zone == kLeft || m_zone == kTopLeft || m_zone == kBottomLeft;
        const bool top = m_zone == kTop || m_zone == kTopLeft || m_zone == kTopRight;
        // The distance from pointer to moving edge at the press. A right edge at 500 pressed at
        // 494 gives -6, and a pointer at 520 then puts the edge at 526, so the edge doesn't jump
        // to the pointer.
        m_grabOffset = POINT{screen.x - (left ? r.left : r.right), screen.y - (top ? r.top : r.bottom)};
        m_lastPoint = screen;
        m_dragState = 2;
        SetCapture(GetSafeHwnd());
        ShowZoneCursor();
    }
    Default();
}

void CTQFloatingWindow::OnLButtonUp(WPARAM, POINT) {
    if (m_dragState != 0) {
        // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED at once and so runs
        // OnCaptureChanged inside that call.
        m_dragState = 0;
        ReleaseCapture();
        SetArrowCursor();
        return;
    }
    Default();
}

// Also ends a drag when another window takes the capture. The state is reset first so that
// OnMouseLeave clears the hit and zone too; the next mouse move sets them and the full alpha
// again.
void CTQFloatingWindow::OnCaptureChanged(HWND) {
    m_dragState = 0;
    OnMouseLeave();
}

LRESULT CTQFloatingWindow::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_MOVE:
        OnOwnerMoved(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        break;
    case WM_SIZE:
        OnOwnerSized(LOWORD(static_cast<uintptr_t>(lParam)), HIWORD(static_cast<uintptr_t>(lParam)));
        // The popup has no system border, so the client size in the message is the window size.
        // Both values must be stored before LayoutCaption and UpdateLayoutArea, which work from
        // them.
        m_currentWidth = LOWORD(static_cast<uintptr_t>(lParam));
        m_currentHeight = HIWORD(static_cast<uintptr_t>(lParam));
        LayoutCaption();
        UpdateLayoutArea();
        break;
    case WM_SHOWWINDOW:
        OnOwnerShown(wParam != 0);
        break;
    case WM_ACTIVATE: {
        size_t at = GetHeadPosition();
        std::vector<IFrameNotify*> listeners;
        while (IFrameNotify* l = GetNext(at)) listeners.push_back(l);
        const UINT state = LOWORD(static_cast<uintptr_t>(wParam));
        for (IFrameNotify* l : listeners)
            l->OnFrameActivate(state, reinterpret_cast<HWND>(lParam), HIWORD(static_cast<uintptr_t>(wParam)) != 0);
        const bool active = state != WA_INACTIVE;
        // Windows can send WM_ACTIVATE without a change of state, for instance from WA_ACTIVE to
        // WA_CLICKACTIVE; the caption is redrawn only on a real change.
        if (active != m_active) {
            m_active = active;
            m_backDirty = true;
            // Only the caption band changes.
            const int b = std::max(1, m_metrics->Scale(0.03125f));
            const RECT caption{0, b, m_currentWidth, static_cast<int>(F(m_metrics->Scale(1.0f)) * m_captionRatio)};
            InvalidateRect(GetSafeHwnd(), &caption, TRUE);
            UpdateWindow(GetSafeHwnd());
        }
        break;
    }
    case kModelessEndedMessage:
        // The handler may take the window apart, so nothing of the object is touched after it and
        // the message isn't passed on to the base.
        OnModelessEnded(static_cast<int>(wParam));
        return 0;
    case appmsg::kCancelModalDialog:
        // The application ends every running dialog this way (exit, a
        // request from outside).
        EndModalLoop(kCancelled);
        return 0;
    case WM_PARENTNOTIFY:
        // Presses on child windows come to the parent as WM_PARENTNOTIFY, with the mouse message
        // in the low word.
        NotifyParentClick(LOWORD(static_cast<uintptr_t>(wParam)), lParam);
        break;
    default:
        break;
    }
    return CTQFloatingToolbar::WindowProc(msg, wParam, lParam);
}

void CTQFloatingWindow::OnCloseCommand() {
    if (m_closeItem && m_closeItem->value.GetValue() == 1) Close();
}

void CTQFloatingWindow::OnPinCommand() {
    if (!m_pinItem || !GetSafeHwnd()) return;
    // Values other than 0 and 1 leave the window's place in the stacking order alone.
    const int32_t v = m_pinItem->value.GetValue();
    if (v != 0 && v != 1) return;
    SetWindowPos(GetSafeHwnd(), v == 1 ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void CTQFloatingWindow::Close() { EndModalLoop(kCancelled); }

// For a modal run clearing m_running is enough: the condition in RunOwnLoop turns false and
// DoModal hides the window. For a modeless run m_modeless is cleared before anything else, so a
// second call posts no second message. The result travels in wParam and is cast back to int, so
// negative values survive.
void CTQFloatingWindow::EndModalLoop(int result) {
    m_modalResult = result;
    m_running = false;
    if (!m_modeless) return;
    m_modeless = false;
    if (HWND hwnd = GetSafeHwnd()) {
        ShowWindow(hwnd, SW_HIDE);
        PostMessage(hwnd, kModelessEndedMessage, static_cast<WPARAM>(result), 0);
    }
}

bool CTQFloatingWindow::ShowModeless() {
    HWND hwnd = GetSafeHwnd();
    // A window already running, modally or not, is refused, since both kinds of run share
    // m_running and m_modalResult.
    if (!hwnd || m_running) return false;
    EnableWindow(hwnd, TRUE);
    SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    ShowWindow(hwnd, SW_SHOW);
    SetForegroundWindow(hwnd);
    if (!m_items.empty() && m_items.front()) m_items.front()->SetFocus();
    m_running = true;
    m_modeless = true;
    m_modalResult = 0;
    WidgetServices().ModelessWindowShown(*this);
    return true;
}

HWND CTQFloatingWindow::ModalOwner() {
    HWND hwnd = GetSafeHwnd();
    return hwnd ? GetParent(hwnd) : nullptr;
}

// Answers -1 when there is no window, otherwise what the runner returns; the window is left as it
// is when that is -1 too.
int CTQFloatingWindow::DoModal() {
    HWND hwnd = GetSafeHwnd();
    if (!hwnd) return -1;
    HWND formerActive = GetActiveWindow();
    const int result = WidgetServices().RunModalWindow(*this);
    // Activation goes back before the window hides, as hiding the active window would let the
    // system pick the next one. Either window may have been destroyed during the run, hence the
    // IsWindow checks.
    if (formerActive && formerActive != hwnd && ::IsWindow(formerActive)) SetActiveWindow(formerActive);
    if (result != -1 && ::IsWindow(hwnd)) ShowWindow(hwnd, SW_HIDE);
    return result;
}

int CTQFloatingWindow::RunOwnLoop() {
    HWND hwnd = GetSafeHwnd();
    if (!hwnd) return -1;
    EnableWindow(hwnd, TRUE);
    SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    ShowWindow(hwnd, SW_SHOW);
    SetForegroundWindow(hwnd);
    if (!m_items.empty() && m_items.front()) m_items.front()->SetFocus();
    m_running = true;
    m_modalResult = 0;
    // A WM_QUIT ends the loop too; it is posted again for the outer loop.
    if (!RunModalLoop([this] { return m_running; })) m_modalResult = kCancelled;
    // After WM_QUIT the loop ends with m_running still set; left so, a later ShowModeless would
    // refuse to start.
    m_running = false;
    return m_modalResult;
}
