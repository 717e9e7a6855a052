/*
 * Builds a one-line toolbar from item ids, fits it to a given width and handles its tip and its
 * resize grip. Create adds the items through AllocItemRect, which extends the content to the right
 * and so defines the natural size; SetWidth then shows the items that fit and hands the ids of the
 * rest to the overflow button. The user's width is kept in units, apart from the current pixel
 * width, so a temporary squeeze does not overwrite it. Mouse handling shares a counter of hovers
 * that keeps the tip open, and a grip drag can carry over to earlier toolbars of the row.
 */
#include "widgets/ToolbarRow.h"

#include <algorithm>

#include "platform/Display.h"
#include "widgets/Button.h"
#include "widgets/IconManager.h"
#include "widgets/Menu.h"
#include "widgets/ToolbarMetrics.h"
#include "widgets/ToolbarTip.h"

namespace {

// Per channel (wa × a + (256 - wa) × b) / 256, opaque.
gfx::Color Mix(COLORREF a, COLORREF b, int weightOfA) {
    // With a weight from 0 to 256 the result stays within a byte. Weight 205 of 200 and 100:
    // (41000 + 5100) / 256 = 180.
    auto ch = [weightOfA](int x, int y) { return static_cast<BYTE>((weightOfA * x + (256 - weightOfA) * y) / 256); };
    return gfx::Color(ch(GetRValue(a), GetRValue(b)), ch(GetGValue(a), GetGValue(b)), ch(GetBValue(a), GetBValue(b)));
}

}  // namespace

CTQToolbar::CTQToolbar(ITQToolbarContainer* container) : CTQBaseToolbar(container) {
    // Without metrics all sizes stay 0, and Create refuses to make a window.
    if (!m_metrics) return;
    m_leftPad = m_metrics->Scale(0.125f);
    m_topPad = m_metrics->Scale(0.03125f);
    m_rightPad = m_metrics->Scale(0.1875f);
    m_bottomPad = m_metrics->Scale(0.03125f);
    m_contentHeight = m_metrics->Scale(1.0f);
    // An empty toolbar is just its padding: at unit 32 it is 4 + 6 = 10 wide and 1 + 1 + 32 = 34
    // high.
    m_naturalWidth = m_leftPad + m_rightPad;
    m_naturalHeight = m_topPad + m_bottomPad + m_contentHeight;
    m_currentWidth = m_requestedWidth = m_naturalWidth;
    m_currentHeight = m_naturalHeight;
    m_visibleHeight = m_contentHeight;
}

CTQToolbar::~CTQToolbar() {
    if (m_hoverTimer && GetSafeHwnd()) KillTimer(GetSafeHwnd(), kHideTipTimer);
    m_hoverTimer = false;
    if (m_tip) {
        // The host is told before the tip goes, so that it does not go on treating this toolbar as
        // the one with the tip.
        if (m_container && m_container->GetTipping()) m_container->GetTipping()->ReleaseTippingToolbar(this);
        m_tip.reset();
    }
    // The overflow button's window is a child of ours: destroy it with the
    // object before the window goes.
    m_overflowButton.reset();
}

bool CTQToolbar::Create(const IDescriptionInfo* description, const std::vector<int32_t>& ids, float storedWidth,
                        int definitionId, int entryIndex) {
    if (!m_metrics || !m_container) return false;
    m_definitionId = definitionId;
    m_entryIndex = entryIndex;
    m_storedWidth = storedWidth;
    if (!EnsureClass(kClassName, CS_PARENTDC)) return false;
    const RECT r{m_x, m_y, m_x + m_currentWidth, m_y + m_currentHeight};
    if (!CreateEx(WS_EX_NOACTIVATE, kClassName, "", WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, r, m_container->GetWnd()))
        return false;

    // While suspended, AllocItemRect only adds up sizes and does not move or resize the window for
    // each item.
    m_layoutSuspended = true;
    m_description = description;
    IToolbarItemLookup* lookup = GetToolbarItemLookup();
    for (int32_t id : ids) {
        IToolbarWidgetFactory* item = id >= 0 && lookup ? lookup->FindToolbarItem(id) : nullptr;
        // Unknown ids are stored as -1 like separators, so the non-negative entries of m_ids
        // follow the order of the items. SetWidth relies on this to find the first hidden id.
        m_ids.push_back(item ? id : -1);
        AddItem(item);
    }
    m_layoutSuspended = false;

    // Creating the overflow button also goes through this toolbar as its parent and can widen the
    // content, so the widths of the real items are saved first and put back below.
    const int naturalWidth = m_naturalWidth, contentWidth = m_contentWidth;
    m_overflowItem = std::make_unique<SOverflowItem>();
    m_overflowItem->name = "More " + (description ? description->GetName() : std::string());
    m_overflowValue = std::make_unique<SInputData<int32_t>>(kOverflowId, 0);
    // "More " opens the hidden items as a strip of icons.
    auto overflow = std::make_unique<CTQMenu>();
    overflow->SetMenuType(kMenuStrip);
    // The menu gets the address of m_overflowIds; SetWidth refills that same vector in place.
    overflow->SetItemList(&m_overflowIds);
    m_overflowButton = std::move(overflow);
    const int flags = m_displayFlags;
    // The button is created as an icon without text, whatever the toolbar's own flags say; they
    // are restored right after.
    m_displayFlags = kShowIcon;
    m_overflowButton->Create(*m_overflowItem, m_overflowValue.get(), *this, EButtonItemKind::Menu);
    m_displayFlags = flags;
    m_overflowButton->Show(false);

    // The overflow button's slot does not count.
    m_naturalWidth = naturalWidth;
    m_contentWidth = contentWidth;
    m_currentWidth = m_naturalWidth;
    m_visibleWidth = m_contentWidth;
    m_visibleHeight = m_contentHeight;
    m_requestedWidth = m_naturalWidth;
    SetWindowPos(GetSafeHwnd(), nullptr, 0, 0, m_naturalWidth, m_currentHeight,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);

    if (storedWidth >= 0) {
        // Reverses the formula in SetStoredWidth. At unit 32 with a gap of 1 and a 32-pixel
        // button, 5 stored units become 160 + 3 = 163, and the toolbar is 32 + 6 + 163 + 4 = 205
        // wide.
        const int m = m_metrics->Scale(storedWidth) + 3 * m_itemGap;
        SetWidth(m_overflowButton->GetWidth() + m_rightPad + m + m_leftPad, true);
    }
    ShowWindow(GetSafeHwnd(), SW_SHOWNOACTIVATE);
    return true;
}

void CTQToolbar::DrawBackground(const SBackgroundPaint& paint) {
    if (!m_container) return;
    SBackgroundPaint p = paint;
    // Shifts the offsets by the toolbar's place in the container, so the container's background
    // runs on under it without a break.
    p.offsetX += m_x;
    p.offsetY += m_y;
    m_container->DrawBackground(p);
}

gfx::Color CTQToolbar::GetBackgroundColor(gfx::Color fill, POINT at) {
    if (!m_container) return fill;
    return m_container->GetBackgroundColor(fill, POINT{at.x + m_x, at.y + m_y});
}

int CTQToolbar::AllocItemRect(float widthUnits, float heightUnits, RECT* out) {
    const int w = m_metrics->Scale(widthUnits), h = m_metrics->Scale(heightUnits);
    // The gap goes before each item, the first included. At unit 32 a first item of one unit spans
    // 5 to 37, the content becomes 33 and the natural width 43; the next item starts at 38.
    const int left = m_leftPad + m_contentWidth + m_itemGap;
    if (out) *out = RECT{left, m_topPad, left + w, m_topPad + h};
    m_contentWidth += m_itemGap + w;
    m_naturalWidth = m_leftPad + m_contentWidth + m_rightPad;
    // The row only grows in height: one taller item raises it for all, and lower ones leave it
    // alone.
    if (h > m_contentHeight) {
        m_contentHeight = h;
        m_naturalHeight = m_topPad + h + m_bottomPad;
    }
    m_currentWidth = m_naturalWidth;
    m_currentHeight = m_naturalHeight;
    m_visibleWidth = m_contentWidth;
    m_visibleHeight = m_contentHeight;
    if (!m_layoutSuspended) PlaceWindow();
    return m_itemKind;
}

void CTQToolbar::PlaceWindow() {
    if (GetSafeHwnd())
        SetWindowPos(GetSafeHwnd(), nullptr, m_x, m_y, m_currentWidth, m_currentHeight, SWP_NOZORDER | SWP_NOACTIVATE);
}

bool CTQToolbar::HandleItemClick(ITQToolbarItem* item) { return m_container && m_container->HandleItemClick(item); }

void CTQToolbar::OnItemHover(const IDescriptionInfo* item, bool useDescription) {
    IToolbarTipping* host = m_container ? m_container->GetTipping() : nullptr;
    if (!m_tipsEnabled || !host || !m_metrics) return;
    if (!host->CanShowTips()) {
        // When the host allows no tips, open hovers are forgotten as well; their later ends find a
        // count of 0 and do nothing.
        m_tipCount = 0;
        m_tip.reset();
        return;
    }
    if (m_tip) {
        m_tip->SetText(item, useDescription);
    } else {
        // The anchor lies along the toolbar's lower edge and is turned into screen coordinates
        // corner by corner.
        RECT anchor{0, m_naturalHeight - m_bottomPad, m_currentWidth, m_currentHeight - m_bottomPad};
        POINT corners[2] = {{anchor.left, anchor.top}, {anchor.right, anchor.bottom}};
        ClientToScreen(GetSafeHwnd(), &corners[0]);
        ClientToScreen(GetSafeHwnd(), &corners[1]);
        anchor = RECT{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
        const gfx::Color base = GetBackgroundColor(KitColor(*m_metrics, kToolbarBackgroundLightColor),
                                                   POINT{0, m_naturalHeight - m_bottomPad});
        m_tip = std::make_unique<CTQToolbarTip>(m_metrics);
        m_tip->ShowTip(GetSafeHwnd(), anchor, base, 0, item, useDescription, m_metrics->Scale(6.0f), 0);
        host->SetTippingToolbar(this);
    }
    // Counts this hover even if the tip was already showing; each needs one OnItemHoverEnd to
    // balance it.
    ++m_tipCount;
}

void CTQToolbar::OnItemHoverEnd() {
    if (m_tipCount == 0) return;
    // The timer stands for one pending end. If a second end arrives before the tick, the first is
    // settled at once and the timer is left for the second.
    if (m_hoverTimer) {
        HideTipNow();
        return;
    }
    SetTimer(GetSafeHwnd(), kHideTipTimer, 10, nullptr);
    m_hoverTimer = true;
}

void CTQToolbar::OnTimer(UINT_PTR id) {
    if (id != kHideTipTimer) {
        Default();
        return;
    }
    // Windows timers repeat until killed, and one tick must settle just one hover.
    KillTimer(GetSafeHwnd(), kHideTipTimer);
    // A late tick of a timer already stopped changes nothing.
    if (!m_hoverTimer) return;
    m_hoverTimer = false;
    HideTipNow();
}

void CTQToolbar::HideTipNow() {
    IToolbarTipping* host = m_container ? m_container->GetTipping() : nullptr;
    if (!m_tipsEnabled || !host || m_tipCount <= 0) return;
    // The tip goes with the last hover. Moving from one item to the next: the end starts the timer
    // at count 1, the new hover makes it 2, and the tick brings it back to 1, so the tip stays.
    if (--m_tipCount > 0) return;
    host->ReleaseTippingToolbar(this);
    m_tip.reset();
}

ITQToolbarItem* CTQToolbar::AddItem(IToolbarWidgetFactory* item) {
    if (item) return CTQBaseToolbar::AddItem(item);
    RECT r{};
    AllocItemRect(0.2f, 1.0f, &r);
    // Separators take up 0.2 units and keep only the x of their middle for OnPaint; they are not
    // in m_items.
    m_separators.push_back((r.left + r.right) / 2);
    return nullptr;
}

// Returns the width actually taken, which can differ from the request at both ends: not above the
// natural width, and not below the padding plus the overflow button. The resize drag uses the
// difference. Before the overflow button exists nothing changes.
int CTQToolbar::SetWidth(int width, bool store) {
    if (!m_overflowButton) return m_currentWidth;
    if (width >= m_naturalWidth) {
        if (store) SetStoredWidth(width);
        m_currentWidth = m_naturalWidth;
        m_currentHeight = m_naturalHeight;
        m_visibleWidth = m_contentWidth;
        m_visibleHeight = m_contentHeight;
        m_overflowIndex = -1;
        m_overflowButton->Show(false);
        m_overflowIds.clear();
        for (ITQToolbarItem* item : m_items) item->Show(true);
        return m_naturalWidth;
    }
    const int buttonWidth = m_overflowButton->GetWidth();
    // Clamped before storing, so that the remembered width is one the toolbar can really have.
    width = std::max(width, m_leftPad + buttonWidth + m_rightPad);
    if (store) SetStoredWidth(width);
    m_currentWidth = width;
    m_overflowButton->Show(true);
    const int buttonX = width - buttonWidth - m_rightPad;
    m_overflowButton->SetPlacement(POINT{buttonX, m_overflowButton->GetY()}, SIZE{0, 0}, 1);
    const int limit = buttonX - m_metrics->Scale(0.03125f);
    m_overflowIndex = -1;
    m_visibleWidth = 0;
    m_visibleHeight = 0;
    const int originX = m_items.empty() ? 0 : m_items.front()->GetX();
    const int originY = m_items.empty() ? 0 : m_items.front()->GetY();
    for (size_t i = 0; i < m_items.size(); ++i) {
        ITQToolbarItem* item = m_items[i];
        // After the first item that does not fit, all later ones are hidden too, even narrower
        // ones. The hidden items are thus one unbroken tail in their original order.
        const bool fits = m_overflowIndex < 0 && item->GetX() + item->GetWidth() <= limit;
        if (fits) {
            item->Show(true);
            m_visibleWidth = std::max(m_visibleWidth, item->GetX() + item->GetWidth() - originX);
            m_visibleHeight = std::max(m_visibleHeight, item->GetY() + item->GetHeight() - originY);
        } else {
            if (m_overflowIndex < 0) m_overflowIndex = static_cast<int>(i);
            item->Show(false);
        }
    }
    m_overflowIds.clear();
    if (m_overflowIndex >= 0) {
        // Skip the ids of the shown items (and the separators among them).
        size_t at = 0;
        // With ids 10, -1, 11, 12 and one item shown, the loop stops at position 1, so the
        // overflow list is -1, 11, 12.
        for (int shown = 0; at < m_ids.size() && shown < m_overflowIndex; ++at)
            if (m_ids[at] >= 0) ++shown;
        m_overflowIds.assign(m_ids.begin() + static_cast<ptrdiff_t>(at), m_ids.end());
    }
    SetWindowPos(GetSafeHwnd(), nullptr, 0, 0, m_currentWidth, m_currentHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    return GetWidth();
}

void CTQToolbar::SetStoredWidth(int pixels) {
    m_requestedWidth = pixels;
    // A width at or above the natural one is stored as -1, so the toolbar follows its natural
    // width from then on.
    if (pixels >= m_naturalWidth) {
        m_storedWidth = -1.0f;
    } else {
        const int buttonWidth = m_overflowButton ? m_overflowButton->GetWidth() : 0;
        // A toolbar dragged to its minimum stores 0, not a negative width
        // that would bring it back at its natural width.
        m_storedWidth = std::max(0.0f, m_metrics->Unscale(pixels - 3 * m_itemGap - m_rightPad - m_leftPad - buttonWidth));
    }
    // Toolbars without a definition or entry index keep their width in memory only.
    if (m_definitionId != -1 && m_entryIndex != -1)
        if (IToolbarWidthStore* store = GetToolbarWidthStore()) store->StoreToolbarWidth(m_definitionId, m_entryIndex, m_storedWidth);
}

// Gives the width the user asked for, not the current one, so a toolbar narrowed with store false
// can get its wish back later.
int CTQToolbar::GetPreferredWidth() const { return m_storedWidth < 0 ? m_naturalWidth : m_requestedWidth; }

RECT CTQToolbar::GripRect() const {
    const int f = m_rightPad - m_topPad;
    return RECT{m_currentWidth - f, m_topPad, m_currentWidth, m_naturalHeight - m_bottomPad};
}

void CTQToolbar::OnPaint(HDC hdc, const PAINTSTRUCT&) {
    gfx::CGraphics g(hdc);
    if (!g.Ok() || !m_metrics) return;
    if (CIconManager* icons = GetIconManager()) icons->SetHighQuality(g);
    DrawBackground(SBackgroundPaint{&g, 0, 0, m_currentWidth, m_naturalHeight, 0, 0});
    const int w = std::max(1, m_metrics->Scale(0.03125f));
    const COLORREF light = KitColorRef(*m_metrics, kToolbarBackgroundLightColor);
    const COLORREF text = KitColorRef(*m_metrics, kToolbarTextColor);
    const gfx::Color separator = Mix(light, text, 205);
    gfx::Color a, b;
    // A locked container takes precedence over the hot state and gives the grip faint colours
    // close to the background.
    if (m_container && m_container->IsLocked()) {
        a = Mix(light, text, 192);
        b = Mix(light, text, 243);
    } else if (m_gripHot) {
        a = b = Mix(KitColorRef(*m_metrics, kToolbarHotColor), light, 205);  // 0.8 hot + 0.2 light
    } else {
        a = Mix(text, light, 102);  // 0.4 text + 0.6 light
        b = Mix(text, light, 51);   // 0.2 text + 0.8 light
    }
    const float f = static_cast<float>(m_rightPad - m_topPad);
    const float W = static_cast<float>(m_currentWidth), H = static_cast<float>(m_naturalHeight);
    const float bp = static_cast<float>(m_bottomPad), tp = static_cast<float>(m_topPad);
    // A trapezoid, taller at the right edge than at the left. At unit 32 and height 34 it runs
    // from 2 to 31 on the right and from 7 to 26 five pixels further left.
    const gfx::PointF grip[] = {{W, H - 2 * bp - 1}, {W - f, H - 2 * bp - f - 1}, {W - f, 2 * tp + f}, {W, 2 * tp}};
    g.SetSmoothingMode(gfx::SmoothingMode::AntiAlias);
    g.FillPolygonGradient(grip, 4, {W, 0}, a, {W - f, 0}, b);
    g.SetSmoothingMode(gfx::SmoothingMode::None);
    for (int x : m_separators) {
        // Separators that would fall under the right padding of a narrowed toolbar are left out,
        // as the grip is there.
        if (x >= m_currentWidth - m_rightPad) continue;
        g.FillRectangle(separator, {static_cast<float>(x - w / 2), static_cast<float>(4 * w), static_cast<float>(w),
                                    H - static_cast<float>(8 * w)});
    }
}

void CTQToolbar::SetGripHot(bool hot) {
    if (hot == m_gripHot) return;
    m_gripHot = hot;
    const RECT r = GripRect();
    InvalidateRect(GetSafeHwnd(), &r, FALSE);
    // Repaints the grip at once for quick feedback, unless the container is holding back redraws.
    if (!m_container || !m_container->IsRedrawDeferred()) UpdateWindow(GetSafeHwnd());
}

void CTQToolbar::OnMouseMove(WPARAM, POINT pt) {
    if (m_resizing) {
        int remaining = pt.x - m_dragStart.x;
        bool asked = false;
        ITQToolbarContainer::Position at = m_container ? m_container->FindToolbar(this) : nullptr;
        // Passes on what this toolbar cannot take to the ones before it in the row. For a drag of
        // -50 where this one shrinks by 30, the remaining -20 go to the previous toolbar.
        while (at && remaining != 0) {
            ITQToolbar* toolbar = at->toolbar;
            const int before = toolbar->GetWidth();
            const int after = toolbar->SetWidth(before + remaining, true);
            asked = true;
            remaining -= after - before;
            // Mouse positions are relative to this window, so its own change of width moves the
            // grip under the pointer and the start must follow. Changes to earlier toolbars shift
            // the window itself when the container lays out again, which already alters the next
            // position.
            if (toolbar == this) m_dragStart.x += after - before;
            at = m_container->GetPosition(at, ITQToolbarContainer::kPreviousInRow);
        }
        if (asked) m_container->Layout();
        return;
    }
    const bool inContent = pt.x >= m_leftPad && pt.x <= m_leftPad + m_visibleWidth && pt.y >= m_topPad &&
                           pt.y <= m_topPad + m_visibleHeight;
    if (!m_hoverStarted) {
        m_hoverStarted = true;
        // The toolbar itself holds one count while the pointer is inside, and the leave handler
        // gives it back. Over the content it is counted without a tip, since the items report
        // their own hovers.
        if (inContent) ++m_tipCount;
        else OnItemHover(m_description, false);
    }
    // Coming back from an item to the padding or the grip, an open tip changes to the toolbar's
    // own text.
    if (!inContent && m_tip && m_tip->GetTextSource() != m_description) m_tip->SetText(m_description, false);
    // Leave tracking ends with each leave message, so it is asked for again on the first move
    // after one.
    if (!m_tracked) {
        TRACKMOUSEEVENT tme;
        tme.dwFlags = TME_LEAVE;
        tme.hwndTrack = GetSafeHwnd();
        TrackMouseEvent(&tme);
        m_tracked = true;
    }
    const bool locked = m_container && m_container->IsLocked();
    // In a locked container the grip does not become hot, and a press starts a drag only on a hot
    // grip.
    SetGripHot(!locked && pt.x > m_currentWidth - m_rightPad);
    SetCursor(LoadCursor(nullptr, m_gripHot ? IDC_SIZEWE : IDC_ARROW));
    Default();
}

void CTQToolbar::OnMouseLeave() {
    if (m_tracked) {
        OnItemHoverEnd();
        m_hoverStarted = false;
        m_tracked = false;
        SetGripHot(false);
    }
    Default();
}

void CTQToolbar::OnLButtonDown(WPARAM, POINT pt) {
    if (m_gripHot) {
        SetCapture(GetSafeHwnd());
        SetCursor(LoadCursor(nullptr, IDC_SIZEWE));
        m_dragStart = pt;
        m_resizing = true;
        // Gives back the toolbar's own hover for the drag; the first move afterwards starts a new
        // one.
        OnItemHoverEnd();
        m_hoverStarted = false;
    }
    Default();
}

void CTQToolbar::OnLButtonUp(WPARAM, POINT) {
    if (m_resizing) {
        // Cleared before ReleaseCapture, which sends the capture change at once: OnCaptureChanged
        // then sees no drag and skips its clean-up for an interrupted one.
        m_resizing = false;
        ReleaseCapture();
    }
    Default();
}

void CTQToolbar::OnCaptureChanged(HWND) {
    const bool wasResizing = m_resizing;
    m_resizing = false;
    if (wasResizing) {
        // Capture was taken away in mid-drag. The flag is set so that OnMouseLeave does its full
        // work and the grip does not stay hot.
        m_tracked = true;
        OnMouseLeave();
        return;
    }
    Default();
}

LRESULT CTQToolbar::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    // Reads the position back from the window, so m_x and m_y are right whoever moved it; the
    // background offsets depend on them.
    if (msg == WM_MOVE) {
        // The window's place in the container.
        RECT r{};
        GetWindowRect(GetSafeHwnd(), &r);
        POINT p{r.left, r.top};
        if (HWND parent = GetParent(GetSafeHwnd())) ScreenToClient(parent, &p);
        m_x = p.x;
        m_y = p.y;
    }
    return CTQBaseToolbar::WindowProc(msg, wParam, lParam);
}
