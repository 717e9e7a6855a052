/*
 * Implements a scrollbar whose track also shows a strip of coloured segments, and a tip window
 * that labels them. Three units meet here: the bound value, positions (value times m_valueScale)
 * and pixels (positions divided by m_pixelsScale). Changes of the bound value move the thumb, and
 * pointer input goes through SetThumbPos, which writes back to the value. Segment 0 is an empty
 * head that carries the strip's start, so loops over visible segments begin at 1. Painting
 * composes two cached bitmaps, each redrawn only when its dirty flag is set. Create must come
 * before segments are added, because their layout needs the metrics.
 */
#include "widgets/Scrollbar.h"

#include <algorithm>
#include <cmath>

#include "platform/Display.h"
#include "widgets/IconManager.h"
#include "widgets/ToolbarMetrics.h"
#include "widgets/WidgetServices.h"

namespace {

constexpr int kThumbnailHeaderBgColor = 54;

float F(int v) { return static_cast<float>(v); }

gfx::Color Half(gfx::Color c) { return gfx::Color(c.A(), c.R() / 2, c.G() / 2, c.B() / 2); }

gfx::Color Scaled(gfx::Color c, float f) {
    auto s = [f](BYTE v) { return static_cast<BYTE>(std::min(255.0f, v * f)); };
    return gfx::Color(c.A(), s(c.R()), s(c.G()), s(c.B()));
}

// Right and bottom edges are excluded, so rectangles that touch never share a pixel.
bool Inside(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

}  // namespace

// --- CTQScrollbarTip ----------------------------------------------------------

bool CTQScrollbarTip::Show(HWND owner, POINT anchor, const std::vector<std::unique_ptr<SScrollStudyData>>* segments,
                           double scale) {
    if (!m_metrics || !segments || segments->empty() || scale <= 0) return false;
    // A borrowed pointer to the scrollbar's own list; the tip must be gone before that list is.
    m_segments = segments;
    m_scale = scale;
    if (!EnsureClass(kClassName, CS_DROPSHADOW | CS_OWNDC, LoadCursor(nullptr, IDC_ARROW))) return false;
    auto round = [](double v) { return static_cast<int>(v + 0.5); };
    m_height = m_metrics->Scale(1.0f);
    m_width = 0;
    // Widths are rounded one by one and then added, as the painting does: counts 10 and 15 at
    // scale 2 give 5 + 8 = 13 pixels.
    for (size_t i = 1; i < segments->size(); ++i) m_width += round((*segments)[i]->count / scale);
    if (m_width <= 0) return false;
    // The head's start shifts the tip by the same offset as the strip, so its segments lie below
    // those of the bar.
    const int left = anchor.x + round((*segments)[0]->start / scale);
    const RECT r{left, anchor.y, left + m_width, anchor.y + m_height};
    if (!GetSafeHwnd()) {
        // Created at the first showing and only moved later. WS_EX_NOACTIVATE and
        // SW_SHOWNOACTIVATE leave the activation where it is.
        if (!CreateEx(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_COMPOSITED | WS_EX_NOACTIVATE, kClassName, "", WS_POPUP, r,
                      owner))
            return false;
    } else {
        SetWindowPos(GetSafeHwnd(), nullptr, r.left, r.top, m_width, m_height, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    ShowWindow(GetSafeHwnd(), SW_SHOWNOACTIVATE);
    InvalidateRect(GetSafeHwnd(), nullptr, FALSE);
    return true;
}

void CTQScrollbarTip::OnPaint(HDC hdc, const PAINTSTRUCT&) {
    gfx::CGraphics g(hdc);
    if (!g.Ok() || !m_segments || m_segments->empty()) return;
    if (CIconManager* icons = GetIconManager()) icons->SetHighQuality(g);
    auto round = [](double v) { return static_cast<int>(v + 0.5); };
    g.Clear(gfx::Color(16, 16, 16));
    const int border = std::max(1, m_metrics->Scale(0.03125f));
    const gfx::Color text = KitColor(*m_metrics, kToolbarTextColor);
    // Left, right and bottom edges only; the top edge, next to the scrollbar, gets no line.
    g.FillRectangle(text, {0, 0, F(border), F(m_height)});
    g.FillRectangle(text, {F(m_width - border), 0, F(border), F(m_height)});
    g.FillRectangle(text, {0, F(m_height - border), F(m_width), F(border)});
    // Segment starts are relative to the strip, while the tip's window begins at the head, so the
    // head's start is taken off each.
    const int headStart = round((*m_segments)[0]->start / m_scale);
    gfx::StringFormat format;
    format.align = gfx::StringAlignment::Near;
    format.lineAlign = gfx::StringAlignment::Center;
    format.noWrap = true;
    for (size_t i = 1; i < m_segments->size(); ++i) {
        const SScrollStudyData& s = *(*m_segments)[i];
        const int x = round(s.start / m_scale) - headStart;
        int width = round(s.count / m_scale);
        // The last segment gives up a pixel so that its outline stays clear of the right edge.
        if (i + 1 == m_segments->size()) --width;
        const gfx::RectF body{F(x + 1), 0, F(width - 1), F(m_height - 2)};
        g.FillRectangleGradient(body, {0, 0}, s.color, {0, F(m_height - 2)}, Scaled(s.color, 0.8f));
        g.DrawRectangle(Half(s.color), 1.0f, {F(x) + 0.5f, 0.5f, F(width - 1), F(m_height - 2)});
        std::string joined;
        // The lines laid out for the segment are put on a single row, separated by spaces, since
        // the tip is one unit high.
        for (const std::string& line : s.lines) joined += (joined.empty() ? "" : " ") + line;
        if (joined.empty()) continue;
        // Keeps a long text from running into the next segment.
        g.SetClip({F(x), 0, F(width), F(m_height)});
        g.DrawStringAt(joined, m_metrics->GetSmallFont(), {F(x + m_metrics->Scale(0.125f)), F(m_height) / 2 - 1}, format,
                       text);
        g.ResetClip();
    }
}

// --- CTQScrollbar --------------------------------------------------------------

CTQScrollbar::CTQScrollbar() { m_segments.push_back(std::make_unique<SScrollStudyData>()); }

CTQScrollbar::~CTQScrollbar() {
    // The tip goes first: it reads m_segments and its window is owned by this one.
    m_tip.reset();
    DestroyWindow();
    m_holder.Unbind();
    for (STQIcon*& icon : m_icons) {
        if (icon) icon->Release();
        icon = nullptr;
    }
}

// Turns lengths along and across the bar into x and y, so the drawing code serves both
// orientations. For a vertical bar, along 30, across 0 and lengths 50 and 12 become x 0, y 30,
// width 12, height 50.
gfx::RectF CTQScrollbar::Oriented(float along, float across, float alongLength, float acrossLength) const {
    if (m_orientation == kVertical) return {across, along, acrossLength, alongLength};
    return {along, across, alongLength, acrossLength};
}

RECT CTQScrollbar::ThumbRect() const {
    const gfx::RectF r = Oriented(F(m_thumbPos), 0, F(m_thumbLength), F(Thickness()));
    return RECT{static_cast<int>(r.X), static_cast<int>(r.Y), static_cast<int>(r.X + r.Width),
                static_cast<int>(r.Y + r.Height)};
}

bool CTQScrollbar::Create(int orientation, const RECT& rect, HWND parent, HWND owner, const IToolbarMetrics* metrics) {
    // Any value other than kVertical counts as horizontal.
    m_orientation = orientation == kVertical ? kVertical : kHorizontal;
    m_metrics = metrics;
    m_owner = owner;
    if (!metrics || !EnsureClass(kClassName, CS_PARENTDC, LoadCursor(nullptr, IDC_ARROW))) return false;
    m_range = 0;
    m_page = 0;
    m_valueScale = 1.0;
    // Size, scale and bitmaps are ready before the window exists, because creating it already
    // sends messages. An OnSize with this same size then returns at once.
    m_width = rect.right - rect.left;
    m_height = rect.bottom - rect.top;
    PlaceSquares();
    Recompute();
    MakeBitmaps();
    LoadThumbIcons();
    return CreateEx(0, kClassName, "", WS_CHILD | WS_VISIBLE | WS_TABSTOP, rect, parent);
}

// A square as wide as the bar is thick sits at each end. On a very short bar the two overlap, and
// the pointer handlers give the first one precedence.
void CTQScrollbar::PlaceSquares() {
    const int t = Thickness(), l = Length();
    if (m_orientation == kVertical) {
        m_firstSquare = {0, 0, t, t};
        m_secondSquare = {0, l - t, t, l};
    } else {
        m_firstSquare = {0, 0, t, t};
        m_secondSquare = {l - t, 0, l, t};
    }
}

void CTQScrollbar::Recompute() {
    const int length = Length();
    // Positions per pixel: a range of 1000 on 200 pixels gives 5, so a page of 250 makes a thumb
    // of 50. An empty range or length falls back to 1 because other methods divide by this.
    m_pixelsScale = length > 0 && m_range > 0 ? static_cast<double>(m_range) / length : 1.0;
    m_thumbLength = Round(m_page / m_pixelsScale);
    m_trackLength = Round(m_range / m_pixelsScale);
}

void CTQScrollbar::MakeBitmaps() {
    const int w = std::max(1, m_width), h = std::max(1, m_height);
    // At least one pixel each way, so a window of zero size still has bitmaps to draw into.
    m_foreground = std::make_unique<gfx::CBitmap>(w, h);
    m_background = std::make_unique<gfx::CBitmap>(w, h);
    m_backgroundDirty = m_foregroundDirty = true;
}

// Returns whether the bar was shown or hidden, so a caller can tell that the space it takes has
// changed. It is hidden when the page covers the whole range.
bool CTQScrollbar::SetRange(int range, int page, double valueScale) {
    m_range = std::max(0, range);
    m_page = std::max(0, page);
    m_valueScale = valueScale > 0 ? valueScale : 1.0;
    bool changed = false;
    if (HWND hwnd = GetSafeHwnd()) {
        // Tests the window's own style bit; IsWindowVisible would also say no when just a parent
        // is hidden.
        const bool visible = (GetWindowLongPtr(hwnd, GWL_STYLE) & WS_VISIBLE) != 0;
        const bool show = m_page < m_range;
        if (show != visible) {
            ShowWindow(hwnd, show ? SW_SHOWNOACTIVATE : SW_HIDE);
            changed = true;
        }
    }
    Recompute();
    // A value of 3 with a value scale of 100 is position 300, which at 5 positions per pixel puts
    // the thumb at pixel 60. Recompute must have run first.
    m_thumbPos = m_holder.IsBound() ? Round(m_holder.Get() * m_valueScale / m_pixelsScale) : 0;
    // Takes the new place as already reported, so that only a later move writes to the value.
    m_lastReported = Round(m_thumbPos * m_pixelsScale);
    m_backgroundDirty = m_foregroundDirty = true;
    RepaintNow();
    return changed;
}

void CTQScrollbar::Bind(SInputData<int32_t>* value) {
    m_holder.Bind(value);
    // Placed without reporting, so binding does not write a rounded value back.
    if (value) SetThumbPos(Round(m_holder.Get() * m_valueScale / m_pixelsScale), false);
}

void CTQScrollbar::OnInputDataChanged(uint32_t id) {
    // The id may carry the enabled bit, so a notification with that bit set matches the source as
    // well.
    const uint32_t clean = id & ~kInputDataEnabledBit;
    if (!m_holder.IsBound() || clean != m_holder.GetSource()->GetId()) return;
    SetThumbPos(Round(m_holder.Get() * m_valueScale / m_pixelsScale), false);
    m_lastReported = Round(m_thumbPos * m_pixelsScale);
    RepaintNow();
}

bool CTQScrollbar::SetThumbPos(int pixels, bool report) {
    // Track 200 and thumb 50 allow 0 to 149. When the thumb fills the track the upper bound is
    // negative, and the outer max brings the result to 0.
    const int pos = std::max(0, std::min(pixels, m_trackLength - m_thumbLength - 1));
    if (HWND hwnd = GetSafeHwnd(); hwnd && pos != m_thumbPos) {
        // Both the old and the new rectangle are invalidated, or the thumb would leave a trace
        // where it was.
        const RECT before = ThumbRect();
        InvalidateRect(hwnd, &before, FALSE);
        m_thumbPos = pos;
        const RECT after = ThumbRect();
        InvalidateRect(hwnd, &after, FALSE);
    }
    m_thumbPos = pos;
    m_foregroundDirty = true;
    const int position = Round(m_thumbPos * m_pixelsScale);
    // Skips the write while the position is the one last reported. Pixel 60 at 5 positions per
    // pixel is 300, and a value scale of 100 turns that into a value of 3.
    if (report && position != m_lastReported) {
        m_lastReported = position;
        if (m_holder.IsBound()) m_holder.GetSource()->Set(Round(position / m_valueScale), &m_holder);
    }
    return true;
}

void CTQScrollbar::RemoveAllStudyData() {
    // Points into the list, so it must be cleared before the segments go.
    m_hovered = nullptr;
    m_segments.clear();
    // The head must exist at all times: AddStudyData, SetStudyOffset and GetStudyPosition use it
    // without checking.
    m_segments.push_back(std::make_unique<SScrollStudyData>());
    m_backgroundDirty = m_foregroundDirty = true;
}

void CTQScrollbar::AddStudyData(int count, CDcvStudy* study) {
    auto segment = std::make_unique<SScrollStudyData>();
    // Each segment begins where the one before it ends; for the first that is the end of the head.
    segment->start = m_segments.back()->start + m_segments.back()->count;
    segment->count = count;
    segment->study = study;
    segment->text = "aaa";
    LayoutSegment(*segment);
    m_segments.push_back(std::move(segment));
    m_backgroundDirty = m_foregroundDirty = true;
}

void CTQScrollbar::LayoutSegment(SScrollStudyData& s) {
    IWidgetServices& services = WidgetServices();
    s.color = KitColor(*m_metrics, services.GetStudyColorEntry(s.study));
    // The text width depends on the current pixel scale, less an eighth of a unit on either side,
    // so lines laid out earlier go stale when the range or size changes.
    const int width = Round(s.count / m_pixelsScale) - 2 * m_metrics->Scale(0.125f);
    s.lines = services.LayoutStudyText(s.study, width, *m_metrics);
}

void CTQScrollbar::SetStudyOffset(int firstIndex) {
    // The head gets no length, so the first segment starts exactly at the offset. An offset of 10
    // with counts 40 and 60 gives starts -10 and 30.
    m_segments[0]->start = -firstIndex;
    m_segments[0]->count = 0;
    for (size_t i = 1; i < m_segments.size(); ++i)
        m_segments[i]->start = m_segments[i - 1]->start + m_segments[i - 1]->count;
    m_backgroundDirty = m_foregroundDirty = true;
    RepaintNow();
}

// The thumb's position counted from the strip's start: pixel 60 at 5 positions per pixel is 300,
// and a head at -10 makes it 310.
int CTQScrollbar::GetStudyPosition() const { return Round(m_thumbPos * m_pixelsScale) - m_segments[0]->start; }

void CTQScrollbar::UpdateSize() {
    if (HWND hwnd = GetSafeHwnd()) {
        RECT r{};
        ::GetClientRect(hwnd, &r);
        m_width = r.right;
        m_height = r.bottom;
    }
    PlaceSquares();
    LoadThumbIcons();
}

void CTQScrollbar::LoadThumbIcons() {
    if (!m_metrics || (GetSafeHwnd() && WidgetServices().IsWindowInBatchUpdate(GetSafeHwnd()))) return;
    CIconManager* manager = GetIconManager();
    if (!manager) return;
    const uint32_t* ids = m_orientation == kVertical ? kVerticalThumbIcons : kHorizontalThumbIcons;
    // Icons grow with the bar: the factor is the bar's thickness in units of the metrics.
    const float scale = F(Thickness()) / F(std::max(1, m_metrics->Scale(1.0f)));
    const uint32_t height = static_cast<uint32_t>(std::max(0, Thickness()));
    for (int i = 0; i < 2; ++i) {
        // An icon of the right id and height is kept; otherwise its reference is released before
        // the slot is filled again.
        if (m_icons[i] && m_icons[i]->id == ids[i] && m_icons[i]->height == height) continue;
        if (m_icons[i]) m_icons[i]->Release();
        float width = 0;
        m_icons[i] = scale > 0 ? manager->GetIcon(ids[i], &width, scale, *m_metrics, true) : nullptr;
    }
    m_backgroundDirty = m_foregroundDirty = true;
}

void CTQScrollbar::DrawBackgroundLayer() {
    gfx::CGraphics g(*m_background);
    if (CIconManager* icons = GetIconManager()) icons->SetHighQuality(g);
    g.Clear(KitColor(*m_metrics, kToolbarBackgroundDarkColor));
    const int t = Thickness();
    // The strip takes roughly the outer third of the thickness. The division comes first, so a
    // thickness of 16 gives 10 and leaves 6 pixels for the strip.
    const int T = 2 * (t / 3);
    // The length of a segment's header, the thumbnail size converted from positions to pixels.
    const int H = Round(m_metrics->GetThumbnailSize() / m_pixelsScale);
    const gfx::Color header = KitColor(*m_metrics, kThumbnailHeaderBgColor);
    for (size_t i = 1; i < m_segments.size(); ++i) {
        const SScrollStudyData& s = *m_segments[i];
        const int Y = Round(s.start / m_pixelsScale), L = Round(s.count / m_pixelsScale);
        g.FillRectangle(s.color, Oriented(F(Y + H + 1), F(T + 1), F(L - H - 1), F(t - T - 2)));
        g.FillRectangle(header, Oriented(F(Y + 1), F(T + 1), F(H), F(t - T - 2)));
        const gfx::RectF outline = Oriented(F(Y), F(T), F(L), F(t - T - 1));
        // The half pixel puts the one-pixel outline on pixel centres, which keeps it sharp.
        g.DrawRectangle(Half(s.color), 1.0f, {outline.X + 0.5f, outline.Y + 0.5f, outline.Width - 1, outline.Height - 1});
    }
    m_backgroundDirty = false;
}

void CTQScrollbar::DrawForegroundLayer() {
    gfx::CGraphics g(*m_foreground);
    if (CIconManager* icons = GetIconManager()) icons->SetHighQuality(g);
    // Starts from a copy of the background layer, so moving the thumb does not redraw the
    // segments.
    g.DrawImage(*m_background, 0, 0);
    const int t = Thickness();
    if (m_hovered) {
        const int Y = Round(m_hovered->start / m_pixelsScale), L = Round(m_hovered->count / m_pixelsScale);
        const int T = 2 * (t / 3);
        g.FillRectangle(KitColor(*m_metrics, kToolbarHotColor, 0x40), Oriented(F(Y), F(T), F(L), F(t - T)));
    }
    if (m_thumbLength > 0) {
        const gfx::Color dark = KitColor(*m_metrics, kToolbarBackgroundDarkColor);
        const gfx::Color text = KitColor(*m_metrics, kToolbarTextColor);
        // About four fifths background and one fifth text colour: 40 and 240 give 79.
        auto mix = [](int d, int x) { return static_cast<BYTE>((205 * d + 51 * x) / 256); };
        const gfx::Color fill(255, mix(dark.R(), text.R()), mix(dark.G(), text.G()), mix(dark.B(), text.B()));
        const gfx::RectF inner = Oriented(F(m_thumbPos + 1), 1, F(m_thumbLength - 2), F(t - 2));
        g.FillRectangle(fill, inner);
        if (m_thumbState != kPartNormal) g.FillRectangle(KitColor(*m_metrics, kToolbarHotColor, 0x80), inner);
        const gfx::RectF outer = Oriented(F(m_thumbPos), 0, F(m_thumbLength), F(t));
        g.DrawRectangle(Half(fill), 1.0f, {outer.X + 0.5f, outer.Y + 0.5f, outer.Width - 1, outer.Height - 1});
        // One icon at each end of the thumb, as a square of the bar's thickness set in by two
        // pixels.
        if (m_icons[0] && m_icons[0]->bitmap)
            g.DrawImage(*m_icons[0]->bitmap, Oriented(F(m_thumbPos + 2), 0, F(t), F(t)));
        if (m_icons[1] && m_icons[1]->bitmap)
            g.DrawImage(*m_icons[1]->bitmap, Oriented(F(m_thumbPos + m_thumbLength - 2 - t), 0, F(t), F(t)));
    }
    m_foregroundDirty = false;
}

void CTQScrollbar::OnPaint(HDC hdc, const PAINTSTRUCT&) {
    if (!m_metrics || !m_foreground) return;
    if (m_backgroundDirty) {
        DrawBackgroundLayer();
        // The foreground contains a copy of the background, so it is out of date as soon as that
        // is redrawn.
        m_foregroundDirty = true;
    }
    if (m_foregroundDirty) DrawForegroundLayer();
    gfx::CGraphics g(hdc);
    if (g.Ok()) g.DrawImage(*m_foreground, 0, 0);
}

void CTQScrollbar::RepaintNow() {
    HWND hwnd = GetSafeHwnd();
    // Does nothing during a batch update. Otherwise UpdateWindow paints before this returns, so
    // the thumb follows a drag without waiting for the message queue.
    if (!hwnd || WidgetServices().IsWindowInBatchUpdate(hwnd)) return;
    m_foregroundDirty = true;
    InvalidateRect(hwnd, nullptr, FALSE);
    UpdateWindow(hwnd);
}

SScrollStudyData* CTQScrollbar::SegmentAt(int along) {
    for (size_t i = 1; i < m_segments.size(); ++i) {
        SScrollStudyData* s = m_segments[i].get();
        // Rounded just as in the drawing, so the hit area matches the segment on screen. Ranges
        // are half open, and a point outside every segment gives null.
        const int Y = Round(s->start / m_pixelsScale), L = Round(s->count / m_pixelsScale);
        if (along >= Y && along < Y + L) return s;
    }
    return nullptr;
}

void CTQScrollbar::ShowTip() {
    if (m_orientation != kHorizontal || m_tip || !WidgetServices().ShowsScrollbarTip()) return;
    // Laid out again at this moment because the scale may have changed since the segments were
    // added.
    for (size_t i = 1; i < m_segments.size(); ++i) LayoutSegment(*m_segments[i]);
    POINT corner{0, m_height};
    ClientToScreen(GetSafeHwnd(), &corner);
    m_tip = std::make_unique<CTQScrollbarTip>(m_metrics);
    // Dropped when it cannot be shown, so that a later pointer move tries again.
    if (!m_tip->Show(GetSafeHwnd(), corner, &m_segments, m_pixelsScale)) m_tip.reset();
}

void CTQScrollbar::OnMouseMove(WPARAM, POINT pt) {
    HWND hwnd = GetSafeHwnd();
    // A leave request is used up by one WM_MOUSELEAVE; OnMouseLeave clears the flag so the next
    // move asks anew.
    if (!m_tracked) {
        TRACKMOUSEEVENT tme{TME_LEAVE, hwnd, 0};
        TrackMouseEvent(&tme);
        m_tracked = true;
    }
    const int along = Along(pt);
    const int oldStates[3] = {m_firstSquareState, m_secondSquareState, m_thumbState};
    // Without capture the parts are tested in order: first square, second square, thumb, then
    // segments. At most one of the first three is hot, and a segment under the thumb is not
    // hovered.
    if (m_captureMode == kCaptureNone) {
        m_firstSquareState = Inside(m_firstSquare, pt) ? kPartHot : kPartNormal;
        m_secondSquareState = !m_firstSquareState && Inside(m_secondSquare, pt) ? kPartHot : kPartNormal;
        const bool onThumb = !m_firstSquareState && !m_secondSquareState && along >= m_thumbPos &&
                             along < m_thumbPos + m_thumbLength;
        m_thumbState = onThumb ? kPartHot : kPartNormal;
        SScrollStudyData* segment = m_thumbState == kPartHot ? nullptr : SegmentAt(along);
        if (segment != m_hovered) {
            m_hovered = segment;
            m_foregroundDirty = true;
            InvalidateRect(hwnd, nullptr, FALSE);
        }
        WidgetServices().SetCursorEntry(segment ? kCursorOverSegment : kCursorArrow);
    } else if (m_captureMode == kCaptureThumb) {
        // Measured from the press, not from the previous move, so no error builds up when the
        // thumb is held at an end. Pressed at 100 with the thumb at 60, a pointer at 130 puts it
        // at 90.
        const int moved = along - Along(m_pressPoint);
        SetThumbPos(m_pressThumbPos + moved, true);
    }
    if (oldStates[0] != m_firstSquareState || oldStates[1] != m_secondSquareState || oldStates[2] != m_thumbState) {
        m_foregroundDirty = true;
        InvalidateRect(hwnd, nullptr, FALSE);
    }
    ShowTip();
    UpdateWindow(hwnd);
}

void CTQScrollbar::OnLButtonDown(WPARAM, POINT pt) {
    // An unset mayScroll allows the press; one that returns false drops it before focus or state
    // change.
    if (mayScroll && !mayScroll()) return;
    HWND hwnd = GetSafeHwnd();
    SetFocus(hwnd);
    m_pressPoint = pt;
    m_pressThumbPos = m_thumbPos;
    const int along = Along(pt);
    if (Inside(m_firstSquare, pt)) {
        m_captureMode = kCaptureFirstSquare;
        m_firstSquareState = kPartPressed;
    } else if (Inside(m_secondSquare, pt)) {
        m_captureMode = kCaptureSecondSquare;
        m_secondSquareState = kPartPressed;
    } else if (along >= m_thumbPos && along < m_thumbPos + m_thumbLength) {
        m_captureMode = kCaptureThumb;
        m_thumbState = kPartPressed;
        ShowTip();
    } else if (SScrollStudyData* s = SegmentAt(along)) {
        const int start = Round(s->start / m_pixelsScale), length = Round(s->count / m_pixelsScale);
        // A segment that lies behind, or is longer than the thumb, is met at its start. With a
        // thumb of 50 at 0, a segment at 100 of length 30 gives target 80, so the thumb covers 80
        // to 130.
        int target = start;
        // A segment shorter than the thumb that lies ahead is brought in so
        // that its end meets the thumb's end.
        if (m_thumbLength >= length && start >= m_thumbPos) target = std::max(0, start + length - m_thumbLength);
        SetThumbPos(target, true);
    }
    m_foregroundDirty = true;
    InvalidateRect(hwnd, nullptr, FALSE);
    // A press on a segment moves the thumb once and starts no drag, so it takes no capture.
    if (m_captureMode != kCaptureNone) SetCapture(hwnd);
    UpdateWindow(hwnd);
}

// Marks the layer only; the callers ask for the repaint.
void CTQScrollbar::ResetStates() {
    m_firstSquareState = m_secondSquareState = m_thumbState = kPartNormal;
    m_foregroundDirty = true;
}

void CTQScrollbar::OnLButtonUp(WPARAM, POINT) {
    if (m_captureMode == kCaptureNone) return;
    // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED at once; OnCaptureChanged then
    // finds nothing left to end.
    m_captureMode = kCaptureNone;
    if (GetCapture() == GetSafeHwnd()) ReleaseCapture();
    ResetStates();
    RepaintNow();
}

void CTQScrollbar::OnCaptureChanged(HWND gaining) {
    // Another window took the capture in the middle of a drag: the drag ends and the thumb stays
    // where it was last moved.
    if (gaining != GetSafeHwnd() && m_captureMode != kCaptureNone) {
        m_captureMode = kCaptureNone;
        ResetStates();
        InvalidateRect(GetSafeHwnd(), nullptr, FALSE);
    }
}

void CTQScrollbar::OnMouseLeave() {
    m_tracked = false;
    m_hovered = nullptr;
    m_tip.reset();
    // During a drag the pointer may leave the bar, and the pressed part keeps its look until the
    // button is released.
    if (m_captureMode == kCaptureNone) ResetStates();
    RepaintNow();
}

void CTQScrollbar::OnSize(UINT, int cx, int cy) {
    if (cx == m_width && cy == m_height) return;
    m_width = cx;
    m_height = cy;
    PlaceSquares();
    // Scale and thumb length follow the new length, so this comes after the size is stored; the
    // layers must be remade to match the window.
    Recompute();
    MakeBitmaps();
    LoadThumbIcons();
}
