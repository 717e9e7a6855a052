/*
 * Keeps a row of tabs, paints it into an off-screen bitmap and lets the pointer select, close,
 * scroll and reorder the tabs. Changes mark the bitmap dirty; OnPaint rebuilds it when needed and
 * copies it to the window. A tab's home place is m_margin plus m_scrollOffset plus the widths
 * before it, so widths must be measured first, and xOffset is a passing displacement on top of
 * that. A press sets m_mode, which decides what moves mean until EndMouseMode, and AnimateHover
 * advances fades and slides by the time elapsed.
 */
#include "widgets/TabControl.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "platform/Display.h"
#include "widgets/ToolbarMetrics.h"

namespace {

constexpr const char* kClassName = "CorvaneTabControlWindow";

// A steady clock does not follow changes of the system time, so a later reading is never smaller
// than an earlier one.
double SteadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The alpha sits in the top byte: 0xb0ffffff is white with an alpha of 176.
gfx::Color Argb(uint32_t argb) {
    return gfx::Color(static_cast<BYTE>(argb >> 24), static_cast<BYTE>(argb >> 16), static_cast<BYTE>(argb >> 8),
                      static_cast<BYTE>(argb));
}

}  // namespace

CTabControl::CTabControl() : m_clock(SteadySeconds) {
    for (gfx::Color& c : m_colors) c = Argb(0xff000000);
}

CTabControl::~CTabControl() {
    // The tabs go first, so a message sent while the window is being destroyed finds an empty row
    // and no selection.
    RemoveAllTabs();
    DestroyWindow();
}

bool CTabControl::Create(const RECT& rect, HWND parent) {
    if (!EnsureClass(kClassName, CS_OWNDC)) return false;
    static const uint32_t kDefaults[kColorCount] = {0xff808080, 0xff404040, 0xffffffff, 0xffdfdfdf,
                                                    0xffffffff, 0xff000000, 0xff000000, 0xffc0c0ff};
    // All colours are overwritten here, so a SetColor made before Create is lost.
    for (int i = 0; i < kColorCount; ++i) m_colors[i] = Argb(kDefaults[i]);
    if (!CreateEx(WS_EX_COMPOSITED, kClassName, "", WS_CHILD | WS_VISIBLE | WS_TABSTOP, rect, parent)) return false;
    const RECT client = GetClientRect();
    // Builds the bitmap and the font, without which nothing is painted or measured. If a size
    // message has already brought the same size, this returns at once.
    Resize(client.right - client.left, client.bottom - client.top);
    TRACKMOUSEEVENT tme;
    tme.dwFlags = TME_LEAVE;
    tme.hwndTrack = GetSafeHwnd();
    m_tracking = TrackMouseEvent(&tme) != FALSE;
    UpdateWindow(GetSafeHwnd());
    return true;
}

// ---------------------------------------------------------------- the list

CTabControl::TabList::iterator CTabControl::Find(TabPosition tab) {
    // Compares addresses only and never reads through the given pointer, so null or a tab no
    // longer in the list simply gives end().
    return std::find_if(m_tabs.begin(), m_tabs.end(), [tab](const auto& t) { return t.get() == tab; });
}
CTabControl::TabList::const_iterator CTabControl::Find(TabPosition tab) const {
    return std::find_if(m_tabs.begin(), m_tabs.end(), [tab](const auto& t) { return t.get() == tab; });
}

// With three tabs, index 1 inserts before the second, while 3 or -1 appends. The returned pointer
// stays good until the tab is removed, because moving a tab in the list moves its owner and not
// the data.
TabPosition CTabControl::AddTab(int index, int id, const std::string& text, ITabCallback* callback, bool movable,
                                bool closable, int minWidth, int maxWidth) {
    auto tab = std::make_unique<STabData>();
    tab->text = text;
    tab->id = id;
    tab->callback = callback;
    tab->movable = movable;
    tab->closable = closable;
    tab->minWidth = minWidth == -1 ? 10 : minWidth;
    tab->maxWidth = maxWidth;
    TabPosition added = tab.get();
    if (index < 0 || index >= GetTabCount())
        m_tabs.push_back(std::move(tab));
    else
        m_tabs.insert(std::next(m_tabs.begin(), index), std::move(tab));
    // The first tab is selected at once. Its callback is told, but unlike in SetHotItem its answer
    // is not asked for.
    if (m_tabs.size() == 1) {
        m_selected = added;
        if (callback) callback->OnTabSelect(id, added);
    }
    MarkDirty();
    return added;
}

void CTabControl::RemoveTab(TabPosition tab, bool force) {
    auto it = Find(tab);
    if (it == m_tabs.end() || (!tab->closable && !force)) return;
    // The selection moves while the tab is still in the list, so its OnTabDeselect receives a live
    // tab. With A, B, C and D, removing C asks B, then A, then D.
    if (tab == m_selected) {
        // The nearest neighbour on the left, else on the right, that takes
        // the selection; none when all refuse. The removed tab never stays
        // selected.
        bool moved = false;
        for (auto left = it; left != m_tabs.begin() && !moved;) moved = SetHotItem((--left)->get());
        for (auto right = std::next(it); right != m_tabs.end() && !moved; ++right) moved = SetHotItem(right->get());
        if (!moved) SetHotItem(nullptr);
    }
    // No member may keep pointing at the tab once it is erased, and a close press on it ends here
    // because its release would have nothing to close.
    if (m_anchor == tab) m_anchor = nullptr;
    if (m_middleTab == tab) m_middleTab = nullptr;
    if (m_closeTab == tab) {
        m_closeTab = nullptr;
        if (m_mode == kClosePress) {
            m_mode = kIdle;
            ReleaseCapture();
        }
    }
    if (tab->callback) tab->callback->OnTabRemoved(tab->id, tab);
    // A negative width means the tab was never measured and so never added to the total.
    m_totalWidth -= std::max(tab->width, 0);
    // The callback may have changed the list; look the tab up again.
    it = Find(tab);
    if (it != m_tabs.end()) m_tabs.erase(it);
    MarkDirty();
}

// Drops every tab, closable or not, without calling OnTabDeselect or OnTabRemoved.
void CTabControl::RemoveAllTabs() {
    m_tabs.clear();
    m_selected = m_anchor = m_middleTab = nullptr;
    m_totalWidth = 0;
    if (m_mode == kDragging) m_mode = kIdle;
    MarkDirty();
}

void CTabControl::SetTabText(TabPosition tab, const std::string& text) {
    if (tab && tab->text != text) {
        tab->text = text;
        // A negative width makes MeasureTab measure the new text; setting the same text again
        // costs nothing.
        tab->textWidth = -1;
        MarkDirty();
    }
}

TabPosition CTabControl::GetFirstTab() const { return m_tabs.empty() ? nullptr : m_tabs.front().get(); }

// Gives null after the last tab and also for a tab that is not in the list, so a walk from
// GetFirstTab ends by itself.
TabPosition CTabControl::GetNextTab(TabPosition tab) const {
    auto it = Find(tab);
    if (it == m_tabs.end() || ++it == m_tabs.end()) return nullptr;
    return it->get();
}

TabPosition CTabControl::GetTabAt(int index) const {
    if (index < 0 || index >= GetTabCount()) return nullptr;
    return std::next(m_tabs.begin(), index)->get();
}

int CTabControl::IndexOf(TabPosition tab) const {
    auto it = Find(tab);
    return it == m_tabs.end() ? -1 : static_cast<int>(std::distance(m_tabs.begin(), it));
}

// Returns true only when the selection changed. False means either that the tab was already
// selected or that its callback refused, so a caller that must tell these apart compares
// m_selected, as OnLButtonDown does. The new tab is asked before anything changes; the old one is
// told afterwards, when m_selected already names the new one. Null clears the selection and cannot
// be refused.
bool CTabControl::SetHotItem(TabPosition tab) {
    if (tab == m_selected) return false;
    if (tab && tab->callback && !tab->callback->OnTabSelect(tab->id, tab)) return false;
    TabPosition old = m_selected;
    m_selected = tab;
    if (old && old->callback) old->callback->OnTabDeselect(old->id, old);
    if (tab) tab->hovered = false;
    MarkDirty();
    return true;
}

void CTabControl::SelectTab(TabPosition tab) {
    // SetHotItem only marks the row dirty; the forced step brings the change to the screen at
    // once.
    if (SetHotItem(tab)) AnimateHover(true);
}

// A null anchor, or one not in the list, puts the tab at the end.
void CTabControl::MoveTabBefore(TabPosition tab, TabPosition anchor) {
    if (tab == anchor) return;
    auto it = Find(tab);
    if (it == m_tabs.end()) return;
    std::unique_ptr<STabData> moving = std::move(*it);
    m_tabs.erase(it);
    // The anchor is looked up only after the erase, so its place is the one in the shortened list.
    m_tabs.insert(anchor ? Find(anchor) : m_tabs.end(), std::move(moving));
    MarkDirty();
}

// A null anchor puts the tab at the front, which is how a drag to the first place arrives here; an
// anchor not in the list puts it at the end. Moving A after C in A, B, C first leaves B, C and
// then gives B, C, A.
void CTabControl::MoveTabAfter(TabPosition tab, TabPosition anchor) {
    if (tab == anchor) return;
    auto it = Find(tab);
    if (it == m_tabs.end()) return;
    std::unique_ptr<STabData> moving = std::move(*it);
    m_tabs.erase(it);
    auto at = m_tabs.begin();
    if (anchor) {
        at = Find(anchor);
        if (at != m_tabs.end()) ++at;
    }
    m_tabs.insert(at, std::move(moving));
    MarkDirty();
}

void CTabControl::Redraw() {
    if (!m_dirty || !IsWindow()) return;
    InvalidateRect(GetSafeHwnd(), nullptr, FALSE);
    UpdateWindow(GetSafeHwnd());
}

void CTabControl::EndUpdate() {
    // Unlocking must come first: Redraw paints before it returns, and OnPaint does not rebuild the
    // bitmap while the lock is set.
    m_updateLocked = false;
    Redraw();
}

int CTabControl::SetColor(int index, gfx::Color color) {
    if (index >= 0 && index < kColorCount) {
        m_colors[index] = color;
        MarkDirty();
    }
    return index;
}

// ---------------------------------------------------------------- geometry

void CTabControl::Resize(int width, int height) {
    // The test for m_buffer lets the first call through even when the size is still 0 by 0.
    if (width == m_width && height == m_height && m_buffer) return;
    m_width = width;
    m_height = height;
    m_buffer = std::make_unique<gfx::CBitmap>(std::max(width, 1), std::max(height, 1));
    const float oldScale = m_scale;
    // Measures are given in units of 1/24 of the height. A height of 36 gives a scale of 1.5, a
    // margin of 8, a scroll step of 12 and a slide speed of 1152 pixels a second.
    m_scale = height / 24.0f;
    m_margin = static_cast<int>(m_scale * 5 + 0.5f);
    // The offset is in pixels, so it is scaled to keep the same tabs in view: -40 at height 24
    // becomes -60 at height 36.
    if (oldScale > 0 && m_scale > 0) m_scrollOffset = static_cast<int>(m_scrollOffset / oldScale * m_scale);
    m_slideSpeed = static_cast<int>(m_scale * 768);
    m_scrollStep = static_cast<int>(m_scale * 8);
    m_font = std::make_unique<gfx::CFont>("Segoe UI", std::max(1.0f, height * 0.55f));
    // A new font size: every text is measured again.
    for (auto& tab : m_tabs) tab->textWidth = -1;
    if (IsWindow()) InvalidateRect(GetSafeHwnd(), nullptr, FALSE);
    MarkDirty();
}

// Needs the bitmap and font made by Resize. The minimum is applied after the maximum and so wins
// over it. At scale 1 a text 63.4 wide gives a natural width of 74; a maximum of 60 cuts that to
// 60, and a minimum of 80 would raise it to 80.
void CTabControl::MeasureTab(STabData& tab) {
    // A negative maxWidth allows a tab as wide as the whole strip.
    const float maximum = tab.maxWidth < 0 ? static_cast<float>(m_width) : tab.maxWidth * m_scale;
    // The text's extent is the costly part, and it changes only with the
    // text or the font: it is kept until one of them does.
    if (tab.textWidth < 0) {
        gfx::CGraphics g(*m_buffer);
        gfx::StringFormat format;
        format.align = gfx::StringAlignment::Far;
        format.lineAlign = gfx::StringAlignment::Center;
        format.noWrap = true;
        tab.textWidth = g.MeasureString(tab.text, *m_font, {0, 0, 1e6f, float(m_height - 1)}, format).Width;
        ++m_textMeasures;
    }
    tab.naturalWidth = static_cast<int>(m_scale * 10 + tab.textWidth) + 1;
    int width = tab.naturalWidth;
    if (width > maximum) width = static_cast<int>(maximum);
    width = std::max(width, static_cast<int>(tab.minWidth * m_scale));
    // Only the difference is added, so the total stays the sum of the measured widths: going from
    // 50 to 60 adds 10, and a first measurement adds the full width.
    m_totalWidth += width - std::max(tab.width, 0);
    tab.width = width;
}

void CTabControl::MeasureAll() {
    for (auto& tab : m_tabs) MeasureTab(*tab);
}

// Gives the home place, without xOffset, so the result does not waver while tabs slide.
int CTabControl::GetTabX(TabPosition tab) {
    MeasureAll();
    int x = m_margin + m_scrollOffset;
    for (auto& t : m_tabs) {
        if (t.get() == tab) return x;
        x += t->width;
    }
    return -1;
}

TabPosition CTabControl::TabAt(int x) {
    // The arrows lie over the tabs, so a point on an arrow belongs to no tab.
    if (InLeftArrowArea(x) || InRightArrowArea(x)) return nullptr;
    int left = m_margin + m_scrollOffset;
    for (auto& t : m_tabs) {
        if (t->width < 0) MeasureTab(*t);
        // The right edge is exclusive, so a point on the border of two neighbours belongs to the
        // right one only.
        if (x >= left && x < left + t->width) return t.get();
        left += t->width;
    }
    return nullptr;
}

// ---------------------------------------------------------------- painting

gfx::Color CTabControl::Blend(gfx::Color fill, int a) const {
    // The weight a runs from 0 for the plain fill to 256 for the full hover colour. With fill 200,
    // hover 100 and a = 64 the result is (200 * 192 + 100 * 64) / 256 = 175.
    if (a <= 0) return fill;
    const gfx::Color h = m_colors[kHover];
    auto mix = [a](int f, int o) { return static_cast<BYTE>((f * (256 - a) + o * a) / 256); };
    return gfx::Color(255, mix(fill.R(), h.R()), mix(fill.G(), h.G()), mix(fill.B(), h.B()));
}

void CTabControl::DrawTab(gfx::CGraphics& g, const STabData& tab, int rowX, bool selected) {
    const float s = m_scale;
    const int top = static_cast<int>(2 * s);
    float x = static_cast<float>(rowX + tab.xOffset), y = static_cast<float>(top);
    float w = static_cast<float>(tab.width - 1), h = static_cast<float>(m_height - top - 1);
    // The selected tab grows to the left and upwards and reaches over the bottom line, so that it
    // opens onto what lies below. At height 24 it covers rows 1 to 24, the others rows 2 to 23.
    // PaintBuffer must therefore draw it after the line and its neighbours.
    if (selected) {
        const int t = static_cast<int>(s + 0.5f);
        x -= t;
        w += t;
        y -= t;
        h = m_height - y;  // over the bottom line
    }
    const gfx::Color fill = selected ? m_colors[kSelectedFill] : Blend(m_colors[kFill], tab.hoverAlpha);
    g.FillRectangle(fill, {x, y, w, h});
    // A text that fits is centred; a cut one starts at the left, so that the
    // beginning of a name shows and the rest fades out at the right.
    gfx::StringFormat format;
    format.align = tab.width < tab.naturalWidth ? gfx::StringAlignment::Near : gfx::StringAlignment::Center;
    format.lineAlign = gfx::StringAlignment::Center;
    format.noWrap = true;
    g.SetClip({x, y, w, h});
    g.DrawString(tab.text, *m_font, {x + 4 * s, y + s, w - 8 * s, h}, format,
                 m_colors[selected ? kSelectedText : kText]);
    // A cut text fades out towards the tab's right edge.
    if (tab.width < tab.naturalWidth) {
        // The fade lays lines of the fill colour over the text, starting at the right. At scale 1
        // there are 20 of them: the first has alpha 255 and hides the text, the eleventh 128, the
        // last 13.
        const int count = std::max(1, static_cast<int>(20 * s));
        const float right = x + w - static_cast<int>(4 * s);
        for (int i = 0; i < count; ++i) {
            const int alpha = 255 - i * 255 / count;
            g.DrawLine(gfx::Color(static_cast<BYTE>(alpha), fill.R(), fill.G(), fill.B()), 1.0f,
                       {right - i + 0.5f, y + 1}, {right - i + 0.5f, y + h - 1});
        }
    }
    // The clip ends here because the borders lie partly outside the area of the text.
    g.ResetClip();
    const gfx::Color border = m_colors[selected ? kSelectedBorder : kBorder];
    const float left = selected ? x : x - 1;
    g.DrawLine(border, s, {left, y + 0.5f}, {x + w, y + 0.5f});
    g.DrawLine(border, s, {x + w - 0.5f, y}, {x + w - 0.5f, y + h});
    g.DrawLine(border, s, {left + 0.5f, y}, {left + 0.5f, y + h});
    if (selected && tab.closeShown) {
        const float H = static_cast<float>(m_height);
        // The disc is centred a third of the height from the right edge. OnCloseButton tests a
        // circle of nearly the same place and size, so the two must change together.
        const gfx::PointF c{x + w - H / 3, y + h / 2};
        const float r = 2 * H / 7, half = H / 7;
        g.FillEllipse(Argb(0xb0ffffff), {c.X - r, c.Y - r, 2 * r, 2 * r});
        const gfx::Color pen = Argb(tab.closeHot ? 0xff000000 : 0xff707070);
        g.DrawLine(pen, 2 * s, {c.X - half, c.Y - half}, {c.X + half, c.Y + half});
        g.DrawLine(pen, 2 * s, {c.X - half, c.Y + half}, {c.X + half, c.Y - half});
    }
}

void CTabControl::DrawArrow(gfx::CGraphics& g, bool left) {
    const float s = m_scale;
    const int lines = static_cast<int>(m_height * 0.8f);
    const gfx::Color bg = m_colors[kBackground];
    // The background colour covers the row at the edge and thins out inwards along a parabola, so
    // tabs fade away under the arrow. At height 24 there are 19 lines, with alpha falling from 255
    // to 28.
    for (int i = 0; i < lines; ++i) {
        const int l = i * 256 / std::max(lines, 1);
        const int alpha = std::min(255, 256 - l * l / 256);
        const float x = left ? i + 0.5f : m_width - i - 0.5f;
        g.DrawLine(gfx::Color(static_cast<BYTE>(alpha), bg.R(), bg.G(), bg.B()), 1.0f, {x, 0}, {x, float(m_height)});
    }
    // Half the triangle's height, rounded down to an even number; at height 24 it is 6, giving an
    // arrow 6 wide and 12 high.
    int m = (m_height - static_cast<int>(12 * s)) / 2;
    m -= m % 2;
    const float tipX = left ? 3 * s : m_width - 3 * s, midY = m_height / 2.0f;
    const float baseX = left ? tipX + m : tipX - m;
    const gfx::PointF triangle[3] = {{tipX, midY}, {baseX, midY - m}, {baseX, midY + m}};
    g.FillPolygon(Blend(m_colors[kFill], left ? m_leftAlpha : m_rightAlpha), triangle, 3);
    g.DrawPolygon(m_colors[kSelectedBorder], s, triangle, 3);
}

void CTabControl::PaintBuffer() {
    if (!m_buffer || !m_font) return;
    gfx::CGraphics g(*m_buffer);
    g.Clear(m_colors[kBackground]);
    MeasureAll();
    // The row is walked by home places. The selected tab's place is only noted here, since that
    // tab is drawn later, on top.
    int x = m_margin + m_scrollOffset, selectedX = 0;
    for (auto& tab : m_tabs) {
        const int w = tab->width;
        if (x + tab->xOffset + w > 0 && x + tab->xOffset < m_width) {
            if (tab.get() == m_selected)
                selectedX = x;
            else
                DrawTab(g, *tab, x, false);
        }
        x += w;
    }
    g.DrawLine(m_colors[kSelectedBorder], m_scale, {0, m_height - 0.5f}, {float(m_width), m_height - 0.5f});
    if (m_selected) DrawTab(g, *m_selected, selectedX, true);
    if (LeftArrowShown()) {
        DrawArrow(g, true);
    } else {
        // An arrow that has gone from view loses its hover state, so it comes back unlit.
        m_leftHot = false;
        m_leftAlpha = 0;
    }
    if (RightArrowShown()) DrawArrow(g, false);
    // Cleared only after a full paint; the early return above leaves the row dirty.
    m_dirty = false;
}

void CTabControl::OnPaint(HDC hdc, const PAINTSTRUCT&) {
    // While updates are locked, the window keeps showing the last finished bitmap.
    if (m_dirty && !m_updateLocked) PaintBuffer();
    if (!m_buffer) return;
    gfx::CGraphics g(hdc);
    g.DrawImage(*m_buffer, 0.0f, 0.0f);
}

void CTabControl::OnSize(UINT, int cx, int cy) {
    if (cx != m_width || cy != m_height) Resize(cx, cy);
}

// ---------------------------------------------------------------- animation

void CTabControl::StartAnimationTimer() {
    if (m_timerRunning || !IsWindow()) return;
    SetTimer(GetSafeHwnd(), kAnimationTimer, 20, nullptr);
    m_timerRunning = true;
    // The time counts from now; otherwise the first step would include the whole idle time before
    // it and the animation would jump to its end.
    m_lastStep = Now();
}

void CTabControl::AnimateHover(bool forced) {
    const double now = Now();
    const double dt = now - m_lastStep;
    // A step that comes too early leaves m_lastStep alone, so its time counts in the next one.
    // Forced calls skip this test because their caller wants the row painted now.
    if (!forced && dt < 0.01) return;
    m_lastStep = now;
    bool changed = false;
    auto fade = [&](bool hot, int& alpha) {
        const int before = alpha;
        alpha = hot ? std::min(256, alpha + static_cast<int>(m_fadeIn * dt))
                    : std::max(0, alpha - static_cast<int>(m_fadeOut * dt));
        changed |= alpha != before;
    };
    for (auto& tab : m_tabs) {
        fade(tab->hovered, tab->hoverAlpha);
        if (tab->xOffset != tab->targetOffset) {
            // At scale 1 a step of 20 ms moves a tab by 768 * 0.02, cut to 15 pixels. A gap no
            // larger than that is closed exactly, so a tab cannot swing past its target.
            const int step = static_cast<int>(m_slideSpeed * dt);
            const int gap = tab->targetOffset - tab->xOffset;
            if (std::abs(gap) <= step) {
                tab->xOffset = tab->targetOffset;
                tab->sliding = false;
            } else {
                tab->xOffset += gap > 0 ? step : -step;
            }
            changed = true;
        }
    }
    fade(m_rightHot, m_rightAlpha);
    fade(m_leftHot, m_leftAlpha);
    bool sliding = false;
    for (auto& tab : m_tabs) sliding |= tab->xOffset != tab->targetOffset;
    // The timer stops only after a step that changed nothing and found nothing left to paint or
    // slide, so the last picture of an animation is shown first.
    const bool settled = !changed && !m_dirty && !sliding;
    if (settled) {
        if (m_timerRunning && IsWindow()) KillTimer(GetSafeHwnd(), kAnimationTimer);
        m_timerRunning = false;
        return;
    }
    MarkDirty();
    if (IsWindow()) {
        InvalidateRect(GetSafeHwnd(), nullptr, FALSE);
        UpdateWindow(GetSafeHwnd());
    }
}

// The offset is 0 at the start of the row and negative further on. With a step of 8 it goes from
// -20 to -12, -4 and 0, and then the result is false.
bool CTabControl::ScrollLeftStep() {
    const int before = m_scrollOffset;
    if (m_scrollOffset < -m_scrollStep)
        m_scrollOffset += m_scrollStep;
    else if (m_scrollOffset < 0)
        m_scrollOffset = 0;
    if (m_scrollOffset == before) return false;
    MarkDirty();
    AnimateHover(true);
    return true;
}

bool CTabControl::ScrollRightStep() {
    // The right limit depends on m_totalWidth, which is right only after every tab has been
    // measured.
    MeasureAll();
    const int before = m_scrollOffset;
    const int visible = m_width - 2 * m_margin;
    // The last step is shortened so that the row ends at the right margin. With 290 visible, 310
    // in total and steps of 8, the offset goes 0, -8, -16, -20. A row that fits does not move.
    if (visible + m_scrollStep < m_totalWidth + m_scrollOffset)
        m_scrollOffset -= m_scrollStep;
    else if (visible < m_totalWidth + m_scrollOffset)
        m_scrollOffset = visible - m_totalWidth;
    if (m_scrollOffset == before) return false;
    MarkDirty();
    AnimateHover(true);
    return true;
}

void CTabControl::OnTimer(UINT_PTR id) {
    switch (id) {
    case kAnimationTimer:
        AnimateHover(false);
        break;
    case kLeftArrowTimer:
        // The repeat ends by itself when the row's end is reached and the arrow goes; m_mode stays
        // until the button is released.
        if (LeftArrowShown())
            ScrollLeftStep();
        else
            KillTimer(GetSafeHwnd(), id);
        break;
    case kRightArrowTimer:
        if (RightArrowShown())
            ScrollRightStep();
        else
            KillTimer(GetSafeHwnd(), id);
        break;
    default:
        Default();
    }
}

// ---------------------------------------------------------------- the mouse

LRESULT CTabControl::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_MBUTTONDOWN:
        // While the middle button holds the mode, left presses and hovering are ignored, because
        // those handlers go on only from kIdle.
        if (m_mode == kIdle) {
            m_middleTab = TabAt(GET_X_LPARAM(lParam));
            SetCapture(GetSafeHwnd());
            m_mode = kMiddle;
        }
        return 0;
    case WM_MBUTTONUP:
        if (m_mode == kMiddle) {
            m_mode = kIdle;
            ReleaseCapture();
        }
        return 0;
    default:
        return CWindowObject::WindowProc(msg, wParam, lParam);
    }
}

bool CTabControl::OnCloseButton(TabPosition tab, POINT p) {
    if (!tab || !tab->closable || TabAt(p.x) != tab) return false;
    const int tabRight = GetTabX(tab) + tab->width;
    // At height 24 the radius is 7. For a tab ending at x = 200 the centre is (192, 12), so (196,
    // 16) hits with 32 < 49, and (199, 12) just misses with 49.
    const int r = (m_height - static_cast<int>(2 * m_scale) - 1) / 3;
    const int dx = p.x - (tabRight - m_height / 3), dy = p.y - (m_height - m_height / 2);
    return dx * dx + dy * dy < r * r;
}

void CTabControl::OnMouseMove(WPARAM, POINT p) {
    // Windows drops the tracking request once it has sent a leave message, so the first move after
    // a leave asks again.
    if (!m_tracking) {
        TRACKMOUSEEVENT tme;
        tme.dwFlags = TME_LEAVE;
        tme.hwndTrack = GetSafeHwnd();
        m_tracking = TrackMouseEvent(&tme) != FALSE;
    }
    if (m_mode == kDragging) return Drag(p);
    if (m_mode == kClosePress) {
        // The button shows whether a release here would close the tab.
        const bool hot = OnCloseButton(m_closeTab, p);
        if (m_closeTab && hot != m_closeTab->closeHot) {
            m_closeTab->closeHot = hot;
            MarkDirty();
            AnimateHover(true);
        }
        return;
    }
    if (m_mode != kIdle) return;
    // Where the two areas overlap in a narrow strip, the left arrow wins, so both are never lit
    // together.
    const bool left = InLeftArrowArea(p.x), right = !left && InRightArrowArea(p.x);
    if (left != m_leftHot || right != m_rightHot) {
        m_leftHot = left;
        m_rightHot = right;
        StartAnimationTimer();
    }
    TabPosition under = TabAt(p.x);
    // All other tabs lose their hover and close button. Over an arrow there is no tab under the
    // pointer, so this clears every one.
    for (auto& t : m_tabs) {
        STabData& tab = *t;
        if (&tab == under) continue;
        if (tab.hovered || tab.closeShown) {
            tab.hovered = false;
            tab.closeShown = tab.closeHot = false;
            MarkDirty();
            StartAnimationTimer();
        }
    }
    if (!under) return;
    if (under->closable) {
        const bool hot = OnCloseButton(under, p);
        if (!under->closeShown || hot != under->closeHot) {
            under->closeShown = true;
            under->closeHot = hot;
            MarkDirty();
            StartAnimationTimer();
        }
    }
    // The selected tab is not marked as hovered, since DrawTab paints it without the hover colour.
    if (under != m_selected && !under->hovered) {
        under->hovered = true;
        StartAnimationTimer();
    }
}

// The order of the tests decides who gets the press: arrows, then the empty background, then a lit
// close button, and last selecting and dragging a tab.
void CTabControl::OnLButtonDown(WPARAM flags, POINT p) {
    if (m_mode != kIdle) return;
    if (InLeftArrowArea(p.x)) {
        m_mode = kLeftArrow;
        // The first step comes at once; the timer repeats it every 20 ms while the button is held.
        ScrollLeftStep();
        SetTimer(GetSafeHwnd(), kLeftArrowTimer, 20, nullptr);
        SetCapture(GetSafeHwnd());
        return;
    }
    if (InRightArrowArea(p.x)) {
        m_mode = kRightArrow;
        ScrollRightStep();
        SetTimer(GetSafeHwnd(), kRightArrowTimer, 20, nullptr);
        SetCapture(GetSafeHwnd());
        return;
    }
    TabPosition tab = TabAt(p.x);
    if (!tab) {
        if (m_owner) {
            POINT screen = p;
            ClientToScreen(GetSafeHwnd(), &screen);
            m_owner->OnTabStripBackgroundPress(static_cast<UINT>(flags), screen);
        }
        return;
    }
    // The press only arms the close button. The tab is closed in OnLButtonUp, so the user can
    // still move off it and let go.
    if (tab == m_selected && tab->closeShown && tab->closeHot) {
        m_mode = kClosePress;
        m_closeTab = tab;
        SetCapture(GetSafeHwnd());
        return;
    }
    bool changed = tab->closeShown;
    tab->closeShown = tab->closeHot = false;
    changed |= SetHotItem(tab);
    // The result of SetHotItem cannot be used here, as it is also false for a tab that was already
    // selected and may be dragged.
    if (m_selected != tab) {
        if (changed) AnimateHover(true);
        return;  // refused
    }
    m_mode = kDragging;
    m_pressX = p.x;
    // A tab as its own anchor means no move, so a plain click leaves the order alone.
    m_anchor = tab;
    const int x = GetTabX(tab);
    m_dragCentre = x + tab->width / 2;
    // The pressed tab comes wholly into view.
    int shift = 0;
    // In a strip 300 wide with margin 5, a tab 80 wide at x = 250 ends at 330 and is shifted by
    // -35. A tab wider than the view is shifted only until its left edge meets the margin, so its
    // beginning shows.
    if (x < m_margin)
        shift = m_margin - x;
    else if (x + tab->width > m_width - m_margin)
        shift = std::max(m_width - m_margin - (x + tab->width), -(x - m_margin));
    if (shift != 0) {
        m_scrollOffset = std::min(0, m_scrollOffset + shift);
        m_dragCentre = GetTabX(tab) + tab->width / 2;
        changed = true;
    }
    SetCapture(GetSafeHwnd());
    if (changed) {
        MarkDirty();
        AnimateHover(true);
    }
}

// Tabs slide aside for the dragged one; where it would drop follows its
// centre. The walk keeps no state between moves: each tab's target follows
// from where the dragged tab is now.
void CTabControl::Drag(POINT p) {
    TabPosition dragged = m_selected;
    if (!dragged || !dragged->movable) return;
    MeasureAll();
    const int t = dragged->width;
    // Offset and target are set together, so the dragged tab sticks to the pointer and
    // AnimateHover does not slide it.
    dragged->xOffset = dragged->targetOffset = p.x - m_pressX;
    // The range the tab may move in: between the nearest fixed tabs.
    auto self = Find(dragged);
    int rangeStart = m_margin + m_scrollOffset, rangeEnd = m_margin + m_scrollOffset;
    TabList::iterator first = m_tabs.begin(), last = m_tabs.end();
    {
        // The start is the right edge of the last fixed tab before the dragged one, and the end is
        // the left edge of the first fixed tab after it. Without such tabs the range reaches to
        // the ends of the row.
        int x = m_margin + m_scrollOffset;
        bool before = true;
        for (auto it = m_tabs.begin(); it != m_tabs.end(); ++it) {
            if (it == self) before = false;
            if (!(*it)->movable) {
                if (before) {
                    rangeStart = x + (*it)->width;
                    first = std::next(it);
                } else if (last == m_tabs.end()) {
                    rangeEnd = x;
                    last = it;
                }
            }
            x += (*it)->width;
            if (last == m_tabs.end()) rangeEnd = x;
        }
    }
    // Keep the dragged tab inside the range.
    int c = m_dragCentre + dragged->xOffset;
    // The halves t / 2 and (t + 1) / 2 add up to t for odd widths too: 81 splits into 40 and 41.
    if (c - t / 2 < rangeStart) dragged->xOffset = dragged->targetOffset = rangeStart + t / 2 - m_dragCentre;
    if (c + (t + 1) / 2 > rangeEnd) dragged->xOffset = dragged->targetOffset = rangeEnd - (t + 1) / 2 - m_dragCentre;
    c = m_dragCentre + dragged->xOffset;
    // Scroll when an edge leaves the visible row; the pointer moves with it.
    int scroll = 0;
    if (c - t / 2 < m_margin && m_scrollOffset < 0)
        scroll = std::min(m_margin - (c - t / 2), -m_scrollOffset);
    else if (c + (t + 1) / 2 > m_width - m_margin && RightArrowShown())
        scroll = -std::min(c + (t + 1) / 2 - (m_width - m_margin), m_totalWidth + 2 * m_margin + m_scrollOffset - m_width);
    if (scroll != 0) {
        // Press point and home centre shift with the row, so the tab's offset from its home still
        // matches the pointer that was moved along.
        m_scrollOffset += scroll;
        m_pressX += scroll;
        m_dragCentre += scroll;
        POINT cursor{};
        if (GetCursorPos(&cursor)) SetCursorPos(cursor.x + scroll, cursor.y);
        dragged->xOffset = dragged->targetOffset = p.x + scroll - m_pressX;
        c = m_dragCentre + dragged->xOffset;
    }
    // Targets of the others, and the tab the dragged one goes after.
    const int leftEdge = c - t / 2, rightEdge = c + (t + 1) / 2;
    // Homes are compared with the dragged tab's edges, not its centre. Take A, B and C, each 100
    // wide, with homes centred at 55, 155 and 255. Dragging A right by 60 puts its right edge at
    // 165, past B, so B goes 100 to the left and becomes the anchor. Dragging C left by 120 puts
    // its left edge at 85, so B goes right and A is the anchor.
    int x = m_margin + m_scrollOffset;
    bool before = true, anchorSet = false;
    TabPosition previous = nullptr;
    m_anchor = dragged;
    for (auto it = m_tabs.begin(); it != m_tabs.end(); ++it) {
        STabData& tab = **it;
        const int home = x + tab.width / 2;
        x += tab.width;
        if (it == self) {
            before = false;
            continue;
        }
        int target = 0;
        const bool inRange = std::distance(m_tabs.begin(), it) >= std::distance(m_tabs.begin(), first) &&
                             (last == m_tabs.end() ||
                              std::distance(m_tabs.begin(), it) < std::distance(m_tabs.begin(), last));
        if (inRange && tab.movable) {
            if (before && home > leftEdge) {
                target = t;
                // To the left, the first tab passed decides and the anchor is the one before it,
                // null at the front. To the right, the last tab passed decides, so there the
                // anchor is simply overwritten.
                if (!anchorSet) {
                    m_anchor = previous;
                    anchorSet = true;
                }
            } else if (!before && home < rightEdge) {
                target = -t;
                m_anchor = &tab;
            }
        }
        if (target != tab.targetOffset) {
            tab.targetOffset = target;
            tab.sliding = tab.targetOffset != tab.xOffset;
            StartAnimationTimer();
        }
        previous = &tab;
    }
    MarkDirty();
    AnimateHover(true);
}

void CTabControl::EndDrag() {
    ReleaseCapture();
    TabPosition dragged = m_selected;
    m_mode = kIdle;
    if (!dragged) return;
    // If the order does not change, this alone lets the tab slide back home.
    dragged->targetOffset = 0;
    if (m_anchor != dragged && dragged->movable) {
        // Every tab keeps its place on the screen and slides home from there.
        MeasureAll();
        // With the example in Drag, A dropped after B is drawn at 65 while its new home is 105, so
        // it gets the offset -40 and slides right from where it was let go.
        std::vector<std::pair<STabData*, int>> screen;
        int x = m_margin + m_scrollOffset;
        for (auto& tab : m_tabs) {
            screen.emplace_back(tab.get(), x + tab->xOffset);
            x += tab->width;
        }
        MoveTabAfter(dragged, m_anchor);
        x = m_margin + m_scrollOffset;
        for (auto& tab : m_tabs) {
            for (const auto& [which, was] : screen)
                if (which == tab.get()) tab->xOffset = was - x;
            tab->targetOffset = 0;
            tab->sliding = tab->xOffset != 0;
            x += tab->width;
        }
        // Called when order and offsets are final, so the index passed is the new one.
        if (dragged->callback) dragged->callback->OnTabMoved(dragged->id, dragged, IndexOf(dragged));
    }
    m_anchor = nullptr;
    bool away = false;
    for (auto& tab : m_tabs) away |= tab->xOffset != 0;
    MarkDirty();
    // Starting the timer resets m_lastStep if it was not running. The forced step below then
    // counts almost no time, and the tabs slide instead of jumping home.
    if (away) StartAnimationTimer();
    AnimateHover(true);
}

// The common end of every mode, reached from a button release and from the pointer leaving; in
// kIdle it does nothing.
void CTabControl::EndMouseMode() {
    switch (m_mode) {
    case kDragging:
        EndDrag();
        break;
    case kLeftArrow:
    case kRightArrow:
        KillTimer(GetSafeHwnd(), m_mode == kLeftArrow ? kLeftArrowTimer : kRightArrowTimer);
        m_mode = kIdle;
        ReleaseCapture();
        break;
    case kMiddle:
    case kClosePress:
        m_mode = kIdle;
        m_closeTab = nullptr;
        ReleaseCapture();
        break;
    case kIdle:
        break;
    }
}

void CTabControl::OnLButtonUp(WPARAM, POINT p) {
    if (m_mode == kClosePress) {
        // Copied first, because EndMouseMode clears m_closeTab.
        TabPosition tab = m_closeTab;
        EndMouseMode();
        // The tab closes only if the release is on the button too and the tab is still the
        // selected one.
        if (tab && tab == m_selected && OnCloseButton(tab, p)) {
            RemoveTab(tab, false);
            Redraw();
        }
        return;
    }
    // A left release does not end a middle press, which ends with its own button.
    if (m_mode != kMiddle) EndMouseMode();
}

void CTabControl::OnMouseLeave() {
    m_tracking = false;
    EndMouseMode();
    for (auto& tab : m_tabs) {
        tab->hovered = false;
        tab->closeShown = tab->closeHot = false;
    }
    m_leftHot = m_rightHot = false;
    MarkDirty();
    // The hover flags go at once, but the colours fade out through the timer.
    StartAnimationTimer();
}

namespace {

// The share is out of 256: with a = 0, b = 255 and a share of 205 the result is 255 * 51 / 256 =
// 50.
gfx::Color BlendShare(gfx::Color a, int shareOfA, gfx::Color b) {
    const auto mix = [&](BYTE x, BYTE y) { return static_cast<BYTE>((x * shareOfA + y * (256 - shareOfA)) / 256); };
    return gfx::Color(mix(a.R(), b.R()), mix(a.G(), b.G()), mix(a.B(), b.B()));
}

}  // namespace

void ColourTabStripAsPage(CTabControl& strip, const IToolbarMetrics& metrics) {
    const gfx::Color a = KitColor(metrics, kToolbarTextColor), b = KitColor(metrics, kToolbarBackgroundLightColor);
    // Background, fill and selected fill all take this middle tone, so tabs stand out only by
    // their text, borders and hover colour. Call this after Create, which resets the colours.
    const gfx::Color page = BlendShare(b, 128, KitColor(metrics, kToolbarBackgroundDarkColor));
    strip.SetColor(CTabControl::kBackground, page);
    strip.SetColor(CTabControl::kFill, page);
    strip.SetColor(CTabControl::kSelectedFill, page);
    strip.SetColor(CTabControl::kSelectedText, a);
    strip.SetColor(CTabControl::kHover, KitColor(metrics, kToolbarHotColor));
    // Texts and borders are the text colour thinned with the light background: about 80 percent
    // for unselected text, 50 for the selected border and 15 for the other borders.
    strip.SetColor(CTabControl::kText, BlendShare(a, 205, b));
    strip.SetColor(CTabControl::kSelectedBorder, BlendShare(a, 128, b));
    strip.SetColor(CTabControl::kBorder, BlendShare(a, 38, b));
}
