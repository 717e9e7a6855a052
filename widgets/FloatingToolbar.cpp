#include "widgets/FloatingToolbar.h"

#include <algorithm>

#include "widgets/IconManager.h"
#include "widgets/Menu.h"
#include "widgets/ToolbarMetrics.h"
#include "widgets/ToolbarTip.h"
#include "widgets/WidgetServices.h"

namespace {
float F(int v) { return static_cast<float>(v); }
}  // namespace

CTQFloatingToolbar::CTQFloatingToolbar(IToolbarMetrics* metrics)
    : SMiniContainerHolder(metrics, this), CTQToolbar(m_mini.get()) {
    m_metrics = metrics;
    const int m = metrics->Scale(0.03125f);
    m_leftPad = m_topPad = m_rightPad = m_bottomPad = m;
    m_itemGap = 1;
    m_tipsEnabled = false;
}

CTQFloatingToolbar::~CTQFloatingToolbar() {
    HideTipNow();
    m_tip.reset();
    DestroyWindow();
    RemoveAllItems();
}

bool CTQFloatingToolbar::Create(HWND owner, POINT anchor, int alignment) {
    if (!m_metrics) return false;
    m_anchor = anchor;
    m_alignment = alignment;
    if (!EnsureClass(kClassName, CS_DROPSHADOW, LoadCursor(nullptr, IDC_ARROW))) return false;
    m_currentWidth = m_metrics->Scale(1.0f) + m_leftPad + m_rightPad;
    m_currentHeight = m_metrics->Scale(1.0f) + m_topPad + m_bottomPad;
    m_naturalWidth = m_currentWidth;
    m_naturalHeight = m_currentHeight;
    m_storedWidth = static_cast<float>(m_currentWidth);
    const RECT r{anchor.x, anchor.y, anchor.x + m_currentWidth, anchor.y + m_currentHeight};
    if (!CreateEx(WS_EX_NOACTIVATE | WS_EX_COMPOSITED | WS_EX_LAYERED, kClassName, "",
                  WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, r, owner))
        return false;
    if (m_alpha < 255) SetLayeredWindowAttributes(GetSafeHwnd(), 0, static_cast<BYTE>(m_alpha), LWA_ALPHA);
    TRACKMOUSEEVENT tme{TME_LEAVE, GetSafeHwnd(), 0};
    TrackMouseEvent(&tme);
    return true;
}

void CTQFloatingToolbar::NewItemRow() {
    m_runX = 0;
    m_runY += m_metrics->Scale(1.0f) + m_itemGap;
}

int CTQFloatingToolbar::AllocItemRect(float w, float h, RECT* out) {
    const int wpx = m_metrics->Scale(w), hpx = m_metrics->Scale(h);
    const RECT r{m_leftPad + m_runX, m_topPad + m_runY, m_leftPad + m_runX + wpx, m_topPad + m_runY + hpx};
    if (out) *out = r;
    m_runX += wpx + m_itemGap;
    m_currentWidth = std::max(m_currentWidth, static_cast<int>(r.right) + m_rightPad);
    m_currentHeight = m_topPad + m_bottomPad + m_metrics->Scale(1.0f) + m_runY;
    m_naturalWidth = m_currentWidth;
    m_naturalHeight = m_currentHeight;
    const int vertical = m_alignment & 3, horizontal = m_alignment & 12;
    int y = vertical == kTopAtAnchor      ? m_anchor.y
            : vertical == kBottomAtAnchor ? m_anchor.y - m_currentHeight
                                          : m_anchor.y - m_currentHeight / 2;
    int x = horizontal == kLeftAtAnchor    ? m_anchor.x
            : horizontal == kRightAtAnchor ? m_anchor.x - m_currentWidth
                                           : m_anchor.x - m_currentWidth / 2;
    OnWidthChanged();
    if (GetSafeHwnd())
        SetWindowPos(GetSafeHwnd(), nullptr, x, y, m_currentWidth, m_currentHeight,
                     SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
    return m_itemKind;
}

void CTQFloatingToolbar::GradientEnds(gfx::PointF* from, gfx::PointF* to) const {
    const float w = F(m_currentWidth), h = F(m_currentHeight);
    *from = {0, 0};
    *to = {w, h};
    if ((m_alignment & 3) == kBottomAtAnchor) std::swap(from->Y, to->Y);
    const int horizontal = m_alignment & 12;
    if (horizontal == kRightAtAnchor) std::swap(from->X, to->X);
    else if (horizontal != kLeftAtAnchor) from->X = to->X = w / 2;
}

void CTQFloatingToolbar::DrawBackground(const SBackgroundPaint& p) {
    const gfx::Color light = KitColor(*m_metrics, kToolbarBackgroundLightColor);
    const gfx::Color dark = KitColor(*m_metrics, kToolbarBackgroundDarkColor);
    const gfx::Color end(255, static_cast<BYTE>(light.R() - (light.R() - dark.R()) / 2),
                         static_cast<BYTE>(light.G() - (light.G() - dark.G()) / 2),
                         static_cast<BYTE>(light.B() - (light.B() - dark.B()) / 2));
    gfx::PointF from, to;
    GradientEnds(&from, &to);
    // In the item's coordinates: the item shows its slice of the window's.
    const float ox = F(p.offsetX), oy = F(p.offsetY);
    p.graphics->FillRectangleGradient({F(p.x), F(p.y), F(p.width), F(p.height)}, {from.X - ox, from.Y - oy}, light,
                                      {to.X - ox, to.Y - oy}, end);
}

gfx::Color CTQFloatingToolbar::GetBackgroundColor(gfx::Color, POINT at) {
    const gfx::Color light = KitColor(*m_metrics, kToolbarBackgroundLightColor);
    const gfx::Color dark = KitColor(*m_metrics, kToolbarBackgroundDarkColor);
    gfx::PointF from, to;
    GradientEnds(&from, &to);
    const float dx = to.X - from.X, dy = to.Y - from.Y, len = dx * dx + dy * dy;
    const float t = len > 0 ? std::clamp(((F(at.x) - from.X) * dx + (F(at.y) - from.Y) * dy) / len, 0.0f, 1.0f) : 0.0f;
    auto ch = [t](int l, int d) { return static_cast<BYTE>(l - (l - (l - (l - d) / 2)) * t); };
    return gfx::Color(255, ch(light.R(), dark.R()), ch(light.G(), dark.G()), ch(light.B(), dark.B()));
}

bool CTQFloatingToolbar::IsRedrawDeferred() const {
    HWND hwnd = GetSafeHwnd();
    return hwnd && WidgetServices().IsWindowInBatchUpdate(GetAncestor(hwnd, GA_ROOT));
}

void CTQFloatingToolbar::OnPaint(HDC hdc, const PAINTSTRUCT&) {
    gfx::CGraphics g(hdc);
    if (!g.Ok()) return;
    if (CIconManager* icons = GetIconManager()) icons->SetHighQuality(g);
    const int W = m_currentWidth, H = m_currentHeight;
    m_mini->DrawBackground({&g, 0, 0, W, H, 0, 0});
    if (!m_frame) return;
    const int b = std::max(1, m_metrics->Scale(0.03125f));
    g.FillRectangle(m_frameColor, {F(b), 0, F(m_gapStart), F(b)});
    g.FillRectangle(m_frameColor, {F(W - m_gapEnd - b), 0, F(m_gapEnd), F(b)});
    g.FillRectangle(m_frameColor, {0, 0, F(b), F(H - b)});
    g.FillRectangle(m_frameColor, {0, F(H - b), F(W), F(b)});
    g.FillRectangle(m_frameColor, {F(W - b), 0, F(b), F(H - b)});
}

// --- CTQSDFloatingToolbar ------------------------------------------------------

CTQSDFloatingToolbar::CTQSDFloatingToolbar(IToolbarMetrics* metrics) : CTQFloatingToolbar(metrics) {
    m_leftPad = m_rightPad = metrics->Scale(0.09375f);
    m_topPad = m_bottomPad = metrics->Scale(0.0625f);
    m_tipsEnabled = true;
}

CTQSDFloatingToolbar::~CTQSDFloatingToolbar() { Unregister(); }

bool CTQSDFloatingToolbar::Create(HWND owner, const RECT& anchor, int alignment, bool registerWithFrame) {
    m_anchorWidth = anchor.right - anchor.left;
    m_gapStart = m_gapEnd = 0;
    m_frame = true;
    if (!CTQFloatingToolbar::Create(owner, {anchor.left, anchor.bottom}, alignment)) return false;
    const gfx::Color dark = KitColor(*m_metrics, kToolbarBackgroundDarkColor);
    const gfx::Color text = KitColor(*m_metrics, kToolbarTextColor);
    m_frameColor = gfx::Color(255, static_cast<BYTE>((dark.R() + text.R()) >> 1),
                              static_cast<BYTE>((dark.G() + text.G()) >> 1), static_cast<BYTE>((dark.B() + text.B()) >> 1));
    OnWidthChanged();
    if (registerWithFrame) {
        m_notifier = FindFrameNotifier(owner ? owner : GetSafeHwnd());
        // The owner itself may be the frame.
        if (!m_notifier && owner) m_notifier = dynamic_cast<IFrameNotifier*>(CWindowObject::FromHandle(owner));
        if (m_notifier) m_notifier->AddFrameNotify(this);
    }
    return true;
}

void CTQSDFloatingToolbar::Unregister() {
    if (m_notifier) m_notifier->RemoveFrameNotify(this);
    m_notifier = nullptr;
}

void CTQSDFloatingToolbar::OnWidthChanged() { m_gapEnd = std::max(0, m_currentWidth - m_anchorWidth); }

bool CTQSDFloatingToolbar::HandleItemClick(ITQToolbarItem* item) {
    if (dynamic_cast<CTQMenu*>(item)) return false;
    SendMessage(GetSafeHwnd(), kCloseKitPopupMessage, 0, 0);
    return true;
}

void CTQSDFloatingToolbar::DrawBackground(const SBackgroundPaint& p) {
    if (!m_solid) {
        CTQFloatingToolbar::DrawBackground(p);
        return;
    }
    p.graphics->FillRectangle(m_solidColor, {F(p.x), F(p.y), F(p.width), F(p.height)});
}

gfx::Color CTQSDFloatingToolbar::GetBackgroundColor(gfx::Color fill, POINT at) {
    return m_solid ? m_solidColor : CTQFloatingToolbar::GetBackgroundColor(fill, at);
}

void CTQSDFloatingToolbar::OnFrameClick(CWindowObject*, const POINT*) {
    PostMessage(GetSafeHwnd(), kCloseKitPopupMessage, 0, 0);
}

void CTQSDFloatingToolbar::OnFrameActivate(UINT state, HWND other, bool) {
    if (state != 0 || other == GetSafeHwnd()) return;
    PostMessage(GetSafeHwnd(), kCloseKitPopupMessage, 0, 0);
}

LRESULT CTQSDFloatingToolbar::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_MOUSEACTIVATE:
        return MA_NOACTIVATE;
    case kCloseKitPopupMessage:
        Unregister();
        delete this;
        return 0;
    case WM_PARENTNOTIFY:
        // The frame's other pop-ups close; this one stays.
        TellOtherPopupsOfClick(m_notifier, this, GetSafeHwnd(), wParam, lParam);
        return 0;
    default:
        break;
    }
    return CTQFloatingToolbar::WindowProc(msg, wParam, lParam);
}
