#include "widgets/Menu.h"

#include <algorithm>

#include "platform/Display.h"
#include "platform/MessageQueue.h"
#include "settings/ListData.h"
#include "widgets/IconManager.h"
#include "widgets/ToolbarMetrics.h"

namespace {

float F(int v) { return static_cast<float>(v); }

int BodyKindOf(int type) {
    switch (type) {
    case kMenuSide:
        return kBodySide;
    case kMenuStrip:
        return kBodyStrip;
    default:
        return kBodyDropDown;
    }
}

// Resting on an arrow moves the rows half a row every 50 ms.
constexpr UINT_PTR kArrowTimer = 1;
constexpr UINT kArrowStepMs = 50;

}  // namespace

// --- CTQMenuBody::CScrollArrow -------------------------------------------------

class CTQMenuBody::CScrollArrow final : public CWindowObject {
public:
    static constexpr const char* kClassName = "TQMenuScrollArrow";
    CScrollArrow(CTQMenuBody& body, int direction) : m_body(body), m_direction(direction) {}

    bool Create(const RECT& r) {
        return EnsureClass(kClassName, 0, LoadCursor(nullptr, IDC_ARROW)) &&
               CreateEx(0, kClassName, "", WS_CHILD | WS_VISIBLE, r, m_body.GetSafeHwnd());
    }
    void Place(const RECT& r) {
        SetWindowPos(GetSafeHwnd(), HWND_TOP, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOACTIVATE);
        InvalidateRect(GetSafeHwnd(), nullptr, TRUE);
    }

protected:
    void OnPaint(HDC hdc, const PAINTSTRUCT&) override {
        gfx::CGraphics g(hdc);
        if (!g.Ok() || !m_body.m_metrics) return;
        const RECT r = GetClientRect();
        const float w = F(r.right), h = F(r.bottom);
        const gfx::Color back = m_body.m_background;
        g.FillRectangle(back, {0, 0, w, h});
        // At the end of the rows the arrow fades towards the background.
        gfx::Color ink = KitColor(*m_body.m_metrics, kToolbarTextColor);
        if (!m_body.CanScroll(m_direction)) {
            auto mix = [](int t, int b) { return static_cast<BYTE>((3 * t + 5 * b) / 8); };
            ink = gfx::Color(mix(ink.R(), back.R()), mix(ink.G(), back.G()), mix(ink.B(), back.B()));
        }
        const float t = h * 0.35f, cx = w / 2, cy = h / 2, tip = m_direction < 0 ? -t / 2 : t / 2;
        const gfx::PointF points[3] = {{cx - t, cy - tip}, {cx + t, cy - tip}, {cx, cy + tip}};
        g.FillPolygon(ink, points, 3);
    }
    void OnMouseMove(WPARAM, POINT) override {
        if (m_tracking) return;
        TRACKMOUSEEVENT tme;
        tme.dwFlags = TME_LEAVE;
        tme.hwndTrack = GetSafeHwnd();
        TrackMouseEvent(&tme);
        m_tracking = true;
        if (Step()) SetTimer(GetSafeHwnd(), kArrowTimer, kArrowStepMs, nullptr);
    }
    void OnMouseLeave() override {
        m_tracking = false;
        KillTimer(GetSafeHwnd(), kArrowTimer);
    }
    void OnTimer(UINT_PTR id) override {
        if (id == kArrowTimer && !Step()) KillTimer(GetSafeHwnd(), kArrowTimer);
    }
    // A click moves a page: the rows between the arrows.
    void OnLButtonDown(WPARAM, POINT) override {
        const RECT body = m_body.GetClientRect();
        const int page = std::max(1, int(body.bottom) - 2 * (m_body.GetBorder() + m_body.ArrowHeight()));
        m_body.ScrollRowsBy(m_direction * page);
    }

private:
    bool Step() { return m_body.ScrollRowsBy(m_direction * std::max(1, m_body.m_metrics->Scale(0.5f))); }

    CTQMenuBody& m_body;
    const int m_direction;   // -1 up, 1 down
    bool m_tracking = false;
};

// --- CTQMenuBody ---------------------------------------------------------------

CTQMenuBody::CTQMenuBody(int kind, ITQToolbarContainer* container, IToolbarMetrics* metrics)
    : CTQBaseToolbar(container), m_kind(kind) {
    if (metrics) m_metrics = metrics;
    m_itemKind = kToolbarMenuStyle;
    m_displayFlags = kShowText | kShowIcon;
    m_textAlign = kAlignNear;
    if (m_metrics) m_topPad = m_bottomPad = m_metrics->Scale(0.03125f);
    m_contentWidth = m_leftPad + m_rightPad;
    m_contentHeight = m_topPad + m_bottomPad;
}

CTQMenuBody::~CTQMenuBody() {
    if (m_openSubmenu) {
        ITQMenuManager* submenu = m_openSubmenu;
        m_openSubmenu = nullptr;
        submenu->CloseMenu();
    }
}

int CTQMenuBody::GetBorder() const { return m_metrics ? std::max(1, m_metrics->Scale(0.03125f)) : 1; }

bool CTQMenuBody::Create(HWND parent, ITQMenuManager* owner, gfx::Color background, POINT screen,
                         const std::vector<int32_t>& ids, int displayFlags, float itemWidth) {
    if (!m_metrics) return false;
    m_owner = owner;
    m_background = background;
    m_itemWidth = itemWidth;
    m_automaticWidth = itemWidth < 0;
    m_displayFlags = displayFlags;
    if (m_kind == kBodyStrip) m_itemKind = kToolbarPlain;
    if (owner && owner->GetMenuType() == kMenuDropDown && parent) SetFocus(parent);
    if (!EnsureClass(kClassName, CS_DROPSHADOW | CS_OWNDC, LoadCursor(nullptr, IDC_ARROW))) return false;
    m_x = screen.x;
    m_y = screen.y;
    const RECT r{screen.x, screen.y, screen.x + m_leftPad + m_rightPad,
                 screen.y + m_metrics->Scale(1.0f) + m_topPad + m_bottomPad};
    // The overflow strip stays in the normal band: it is not topmost.
    const DWORD topmost = m_kind == kBodyStrip ? 0 : WS_EX_TOPMOST;
    if (!CreateEx(topmost | WS_EX_COMPOSITED | WS_EX_NOACTIVATE, kClassName, "", WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                  r, parent))
        return false;
    IToolbarItemLookup* lookup = GetToolbarItemLookup();
    for (int32_t id : ids) {
        if (id < 1) AddSeparator();
        else if (IToolbarWidgetFactory* item = lookup ? lookup->FindToolbarItem(id) : nullptr) AddItem(item);
    }
    return true;
}

void CTQMenuBody::AddSeparator() {
    RECT r{};
    if (IsVertical()) {
        AllocItemRect(1.0f, 19.0f / 96.0f, &r);
        m_separators.push_back((r.top + r.bottom) / 2 + m_scrolled);
    } else {
        AllocItemRect(19.0f / 96.0f, 1.0f, &r);
        m_separators.push_back((r.left + r.right) / 2);
    }
}

int CTQMenuBody::AllocItemRect(float w, float h, RECT* out) {
    const int b = GetBorder();
    RECT r{};
    if (!IsVertical()) {
        const int sw = m_metrics->Scale(w), sh = m_metrics->Scale(h);
        r = {m_leftPad + m_usedWidth + b, m_topPad, m_leftPad + m_usedWidth + b + sw, m_topPad + sh};
        m_usedWidth += b + sw;
        m_contentWidth = m_leftPad + m_usedWidth + m_rightPad;
        if (sh > m_usedHeight) {
            m_usedHeight = sh;
            m_contentHeight = m_topPad + m_usedHeight + m_bottomPad;
        }
    } else {
        float d = m_itemWidth;
        if (ShowsText() && d < w) d = m_automaticWidth ? std::max(m_minimumAutomaticWidth, w) : w;
        if (d < 0) d = ShowsText() ? 10.0f : 1.0f;
        const int sd = m_metrics->Scale(d), sh = m_metrics->Scale(h);
        r = {b + m_leftPad, b + m_topPad + m_usedHeight, b + m_leftPad + sd, b + m_topPad + m_usedHeight + sh};
        m_usedHeight += b + sh;
        m_contentHeight = m_topPad + m_usedHeight + m_bottomPad;
        const bool grew = sd > m_usedWidth;
        if (grew) m_usedWidth = sd;
        if (ShowsText()) r.right = r.left + m_usedWidth;
        if (grew) {
            m_contentWidth = m_leftPad + m_usedWidth + m_rightPad;
            // Every row takes the width of the widest.
            if (m_itemKind == kToolbarMenuStyle)
                for (ITQToolbarItem* item : m_items)
                    if (item) item->SetPlacement({0, 0}, {r.right - r.left, item->GetHeight()}, 2);
        }
    }
    Reposition();
    // Rows added while the others are moved up take their place among them.
    if (IsVertical()) {
        r.top -= m_scrolled;
        r.bottom -= m_scrolled;
    }
    if (out) *out = r;
    return m_itemKind;
}

void CTQMenuBody::Reposition() {
    HWND hwnd = GetSafeHwnd();
    if (!hwnd || !m_metrics) return;
    const int b = GetBorder();
    const int w = m_contentWidth + 2 * b, h = m_contentHeight + 2 * b;
    int x = m_x, y = m_y;
    RECT work{};
    if (!m_metrics->GetMonitorWorkArea({x, y}, &work)) work = {x, y, x + w, y + h};
    RECT owner{x, y, x, y};
    if (m_owner) m_owner->GetAnchorRect(&owner);
    bool moved = false;
    if (m_kind == kBodyContext && y < owner.bottom) {
        y = owner.bottom;
        moved = true;
    }
    if (x + w > work.right) {
        if (m_kind == kBodySide && work.right - x < owner.left - work.left) x = owner.left - w;
        else x = work.right - w;
        moved = true;
    }
    if (y + h > work.bottom) {
        if (m_kind != kBodySide && work.bottom - y < y - work.top) y = owner.top - h;
        else y = work.bottom - h;
        moved = true;
    }
    // Taller than the work area: the body fills the area's height and opens
    // with its first rows under the top arrow.
    int shownHeight = h;
    const bool wasOverflowing = m_overflow > 0;
    m_overflow = IsVertical() ? std::max(0, h - static_cast<int>(work.bottom - work.top)) : 0;
    if (m_overflow > 0) {
        y = work.top;
        shownHeight = work.bottom - work.top;
        moved = true;
        const int a = ArrowHeight();
        ScrollContentTo(wasOverflowing ? std::clamp(m_scrolled, -a, m_overflow + a) : -a);
    } else {
        ScrollContentTo(0);
    }
    UINT flags = SWP_NOACTIVATE | SWP_FRAMECHANGED | SWP_NOCOPYBITS | SWP_NOOWNERZORDER;
    if (!moved) flags |= SWP_NOMOVE;
    SetWindowPos(hwnd, m_kind == kBodyStrip ? HWND_TOP : HWND_TOPMOST, x, y, w, shownHeight, flags);
    PlaceScrollArrows(m_overflow > 0 ? shownHeight : 0);
}

int CTQMenuBody::ArrowHeight() const { return m_metrics ? m_metrics->Scale(0.5f) : 0; }

bool CTQMenuBody::CanScroll(int direction) const {
    if (m_overflow <= 0) return false;
    return direction < 0 ? m_scrolled > -ArrowHeight() : m_scrolled < m_overflow + ArrowHeight();
}

bool CTQMenuBody::ScrollRowsBy(int by) {
    if (m_overflow <= 0) return false;
    const int a = ArrowHeight();
    const int to = std::clamp(m_scrolled + by, -a, m_overflow + a);
    if (to == m_scrolled) return false;
    ScrollContentTo(to);
    return true;
}

void CTQMenuBody::PlaceScrollArrows(int shownHeight) {
    if (shownHeight <= 0) {
        for (auto& arrow : m_arrows) arrow.reset();
        return;
    }
    const int b = GetBorder(), a = ArrowHeight();
    const RECT places[2] = {{b, b, b + m_contentWidth, b + a},
                            {b, shownHeight - b - a, b + m_contentWidth, shownHeight - b}};
    for (int i = 0; i < 2; ++i) {
        if (!m_arrows[i]) {
            m_arrows[i] = std::make_unique<CScrollArrow>(*this, i == 0 ? -1 : 1);
            if (!m_arrows[i]->Create(places[i])) {
                m_arrows[i].reset();
                continue;
            }
        }
        m_arrows[i]->Place(places[i]);
    }
}

void CTQMenuBody::ScrollContentTo(int scrolled) {
    const int by = scrolled - m_scrolled;
    m_scrolled = scrolled;
    HWND hwnd = GetSafeHwnd();
    if (by == 0 || !hwnd) return;
    const HWND up = m_arrows[0] ? m_arrows[0]->GetSafeHwnd() : nullptr;
    const HWND down = m_arrows[1] ? m_arrows[1]->GetSafeHwnd() : nullptr;
    for (HWND arrow : {up, down})
        if (arrow) InvalidateRect(arrow, nullptr, TRUE);
    EnumChildWindows(hwnd, [hwnd, by, up, down](HWND child) {
        if (GetParent(child) != hwnd || child == up || child == down) return TRUE;
        RECT r{};
        GetWindowRect(child, &r);
        POINT at{r.left, r.top};
        ScreenToClient(hwnd, &at);
        SetWindowPos(child, nullptr, at.x, at.y - by, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        return TRUE;
    });
    InvalidateRect(hwnd, nullptr, TRUE);
}

void CTQMenuBody::DrawBackground(const SBackgroundPaint& p) {
    p.graphics->FillRectangle(m_background, {F(p.x), F(p.y), F(p.width), F(p.height)});
}

int CTQMenuBody::TopEdgeStart() {
    if (!m_owner) return 0;
    const int b = GetBorder();
    const int anchor = m_owner->GetAnchorWidth();
    // Where the body meets its wider-or-equal owner the edge stays open.
    return m_contentWidth + b >= anchor - b ? anchor - b : m_contentWidth + b;
}

void CTQMenuBody::OnPaint(HDC hdc, const PAINTSTRUCT&) {
    gfx::CGraphics g(hdc);
    if (!g.Ok() || !m_metrics) return;
    if (CIconManager* icons = GetIconManager()) icons->SetHighQuality(g);
    const int b = GetBorder();
    // Rows that run past the monitor: the frame goes round what shows.
    const int W = m_contentWidth, H = m_overflow > 0 ? std::max(0, int(GetClientRect().bottom) - 2 * b) : m_contentHeight;
    SBackgroundPaint paint{&g, b, b, W, H, 0, 0};
    if (m_kind == kBodyDropDown || m_kind == kBodyStrip) {
        paint.y = 0;
        paint.height = H + b;
    } else if (m_kind == kBodySide) {
        paint.x = 0;
        paint.width = W + b;
    }
    DrawBackground(paint);
    const gfx::Color light = KitColor(*m_metrics, kToolbarBackgroundLightColor);
    const gfx::Color text = KitColor(*m_metrics, kToolbarTextColor);
    auto mix = [](int l, int t) { return static_cast<BYTE>((192 * l + 64 * t) / 256); };
    const gfx::Color frame(255, mix(light.R(), text.R()), mix(light.G(), text.G()), mix(light.B(), text.B()));
    g.FillRectangle(frame, {0, F(H + b), F(W + 2 * b), F(b)});
    g.FillRectangle(frame, {F(W + b), F(b), F(b), F(H)});
    if (m_kind == kBodySide || m_kind == kBodyContext) {
        g.FillRectangle(frame, {0, 0, F(W + 2 * b), F(b)});
    } else {
        const int x0 = TopEdgeStart();
        g.FillRectangle(frame, {F(x0), 0, F(W + 2 * b), F(b)});
    }
    if (m_kind == kBodyDropDown || m_kind == kBodyStrip) g.FillRectangle(frame, {0, 0, F(b), F(H + b)});
    else if (m_kind == kBodySide) g.FillRectangle(frame, {0, F(m_metrics->Scale(1.0f) - b), F(b), F(H)});
    else g.FillRectangle(frame, {0, F(b), F(b), F(H)});
    for (int s : m_separators) {
        if (IsVertical()) g.FillRectangle(frame, {F(3 * b), F(s - m_scrolled - b / 2), F(W - 4 * b), F(b)});
        else g.FillRectangle(frame, {F(s - b / 2), F(3 * b), F(b), F(H - 4 * b)});
    }
}

void CTQMenuBody::OnItemEnter(ITQToolbarItem* item) {
    auto* menu = dynamic_cast<CTQMenu*>(item);
    if (menu && m_openSubmenu == menu) return;
    if (m_openSubmenu) {
        ITQMenuManager* open = m_openSubmenu;
        m_openSubmenu = nullptr;
        open->CloseMenu();
    }
    if (!menu) return;
    m_openSubmenu = menu;
    POINT p;
    int type;
    if (!IsVertical()) {
        p = {item->GetX(), item->GetY() + item->GetHeight()};
        type = kMenuDropDown;
    } else {
        p = {item->GetWidth() - m_metrics->Scale(0.125f), item->GetY()};
        type = kMenuSide;
    }
    ClientToScreen(GetSafeHwnd(), &p);
    menu->OpenMenu(type, m_background, p, false);
}

bool CTQMenuBody::HandleItemClick(ITQToolbarItem* item) {
    if (dynamic_cast<CTQMenu*>(item)) return false;
    // Closes at once; the clicked button learns that it went with the menu.
    if (!m_container || !m_container->HandleItemClick(item)) SendMessage(GetSafeHwnd(), kCloseKitPopupMessage, 0, 0);
    return true;
}

void CTQMenuBody::CloseCascade() {
    CTQMenuBody* current = this;
    while (current->m_owner && current->m_owner->GetParentBody()) current = current->m_owner->GetParentBody();
    if (current->m_owner) current->m_owner->CloseMenu();
}

LRESULT CTQMenuBody::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_MOUSEACTIVATE:
        return MA_NOACTIVATE;
    case kCloseKitPopupMessage:
        CloseCascade();
        return 0;
    case WM_MOUSEWHEEL: {
        if (m_forwardingWheel) return 0;
        POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        ScreenToClient(GetSafeHwnd(), &p);
        HWND child = ChildWindowFromPoint(GetSafeHwnd(), p);
        LRESULT r = 0;
        if (child && child != GetSafeHwnd()) {
            m_forwardingWheel = true;
            r = SendMessage(child, WM_MOUSEWHEEL, wParam, lParam);
            m_forwardingWheel = false;
        }
        // An item that takes no wheel: a body taller than its monitor moves
        // three rows a notch.
        if (r == 0 && m_overflow > 0 && m_metrics) {
            const int notches = GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA;
            ScrollRowsBy(-notches * 3 * m_metrics->Scale(1.0f));
        }
        return r;
    }
    case WM_ACTIVATE: {
        HWND other = reinterpret_cast<HWND>(lParam);
        if (m_kind == kBodyDropDown && m_owner && LOWORD(static_cast<uintptr_t>(wParam)) == WA_INACTIVE &&
            (!other || (other != GetSafeHwnd() && !IsChild(GetSafeHwnd(), other)))) {
            ITQMenuManager* owner = m_owner;
            m_owner = nullptr;
            owner->CloseMenu();
            return 0;
        }
        break;
    }
    default:
        break;
    }
    return CTQBaseToolbar::WindowProc(msg, wParam, lParam);
}

// --- CTQMenu -------------------------------------------------------------------

namespace {

// Posted to an open menu's button by Escape.
constexpr UINT kCloseOnEscapeMessage = WM_USER + 0x53;

}  // namespace

void CTQMenu::OnEscapeKey() {
    // Only the innermost: its parents wait for their own press.
    if (m_open && m_body && !m_body->GetOpenSubmenu() && GetSafeHwnd())
        PostMessage(GetSafeHwnd(), kCloseOnEscapeMessage, 0, 0);
}

void CTQMenu::StopWatchingKeys() {
    if (m_keyHook) UnhookThreadKey(m_keyHook);
    m_keyHook = 0;
}

LRESULT CTQMenu::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == kCloseOnEscapeMessage) {
        if (m_open && m_body && !m_body->GetOpenSubmenu()) CloseMenu();
        return 0;
    }
    return CTQButton::WindowProc(msg, wParam, lParam);
}

CTQMenu::~CTQMenu() {
    StopWatchingKeys();
    CloseMenu();
    if (m_open && m_body) {
        // Closing waited for a click being delivered; the button goes now, so
        // its body must go with it.
        if (CTQMenuBody* parent = GetParentBody()) parent->ForgetSubmenu(this);
        delete m_body;
        m_body = nullptr;
        m_open = false;
    }
    if (m_notifier) m_notifier->RemoveFrameNotify(this);
    m_notifier = nullptr;
}

void CTQMenu::OnClick() {
    if (!m_open && m_toolbar && m_toolbar->GetMetrics()) {
        const int below = m_toolbar->GetMetrics()->Scale(0.96875f);
        POINT p{0, below};
        ClientToScreen(GetSafeHwnd(), &p);
        const gfx::Color color =
            m_toolbar->GetBackgroundColor(KitColor(*m_toolbar->GetMetrics(), kToolbarBackgroundLightColor), {0, below});
        OpenMenu(m_menuType, color, p, m_menuType != kMenuSide);
    }
    m_state = m_registered ? kButtonPressed : kButtonHover;
}

void CTQMenu::OnEnter() {
    if (!m_registered && m_toolbar) {
        ITQToolbarItem* active = m_toolbar->GetActiveMenu();
        if ((active || m_toolbar->OpensMenusOnHover()) && active != this) {
            if (auto* other = dynamic_cast<ITQMenuManager*>(active)) other->CloseMenu();
            m_toolbar->SetActiveMenu(this);
            OnClick();
            Repaint();
        }
    }
    if (m_toolbar) m_toolbar->OnItemEnter(this);
}

namespace {
CTQMenu::OpeningListener& MenuOpeningListener() {
    static CTQMenu::OpeningListener listener;
    return listener;
}
}  // namespace

void CTQMenu::SetOpeningListener(OpeningListener listener) { MenuOpeningListener() = std::move(listener); }

void CTQMenu::OpenMenu(int type, gfx::Color background, POINT screen, bool registerWithFrame) {
    if (m_open || !m_toolbar || !m_toolbar->GetMetrics()) return;
    m_menuType = type;
    std::vector<int32_t> ids;
    if (m_itemList) {
        ids = *m_itemList;
    } else {
        IToolbarItemLookup* lookup = GetToolbarItemLookup();
        if (!m_item || !lookup || !lookup->FindItemGroup(m_item->GetId(), &ids)) return;
    }
    if (const OpeningListener& opening = MenuOpeningListener()) opening(ids);
    ITQToolbarContainer* container = m_toolbar->GetContainer();
    if (container && container->GetTipping()) container->GetTipping()->EnableTips(false);
    auto* body = new CTQMenuBody(BodyKindOf(type), container, m_toolbar->GetMetrics());
    m_body = body;
    m_open = true;
    m_registered = false;
    const int flags = type == kMenuStrip ? kShowIcon : kShowIcon | kShowText;
    if (!body->Create(GetSafeHwnd(), this, background, screen, ids, flags, -1.0f)) {
        m_body = nullptr;
        m_open = false;
        delete body;
        if (container && container->GetTipping()) container->GetTipping()->EnableTips(true);
        return;
    }
    ShowWindow(body->GetSafeHwnd(), SW_SHOWNOACTIVATE);
    if (!m_keyHook)
        m_keyHook = SetThreadKeyHook([this](UINT vk, LPARAM) {
            if (vk == VK_ESCAPE) OnEscapeKey();
        });
    if (registerWithFrame) {
        if (IFrameNotifier* notifier = FindFrameNotifier(GetSafeHwnd())) {
            m_notifier = notifier;
            notifier->AddFrameNotify(this);
            m_registered = true;
            m_toolbar->SetActiveMenu(this);
        }
    }
}

void CTQMenu::CloseMenu() {
    if (!m_open || LastClickedItem()) return;
    StopWatchingKeys();
    ITQToolbarContainer* container = m_toolbar ? m_toolbar->GetContainer() : nullptr;
    if (container && container->GetTipping()) container->GetTipping()->EnableTips(true);
    m_open = false;
    if (m_body) {
        if (CTQMenuBody* parent = GetParentBody()) parent->ForgetSubmenu(this);
        CTQMenuBody* body = m_body;
        m_body = nullptr;
        body->DestroyWindow();
        delete body;
    }
    if (m_registered) {
        if (m_notifier) m_notifier->RemoveFrameNotify(this);
        m_notifier = nullptr;
        m_registered = false;
        if (m_toolbar) m_toolbar->SetActiveMenu(nullptr);
    }
    if (GetSafeHwnd() && (m_state == kButtonPressed || m_state == kButtonHover)) {
        m_state = kButtonNormal;
        Repaint();
    }
}

void CTQMenu::GetAnchorRect(RECT* out) {
    RECT r{0, 0, m_width, m_height};
    if (HWND hwnd = GetSafeHwnd()) {
        POINT a{0, 0};
        ClientToScreen(hwnd, &a);
        r = OffsetRectBy(r, a.x, a.y);
    }
    *out = r;
}

CTQMenuBody* CTQMenu::GetParentBody() { return dynamic_cast<CTQMenuBody*>(m_toolbar); }

bool CTQMenu::InsideBody(HWND hwnd) const {
    if (!m_body) return false;
    for (HWND h = hwnd; h; h = GetParent(h))
        if (h == m_body->GetSafeHwnd()) return true;
    return false;
}

void CTQMenu::OnFrameClick(CWindowObject* window, const POINT*) {
    if (!m_registered) return;
    if (InsideBody(window ? window->GetSafeHwnd() : nullptr)) return;
    if (m_body) CloseMenu();
}

void CTQMenu::OnFrameActivate(UINT state, HWND other, bool) {
    if (!m_registered || state != WA_INACTIVE) return;
    if (InsideBody(other)) return;
    CloseMenu();
}
