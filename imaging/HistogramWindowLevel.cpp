/*
 * Runs a small pop-up that slides open, shows a histogram built from a history of windows and
 * levels, and lets a drag set both values. Open binds the input holders and starts the slide,
 * OnTimer turns kOpening into kOpen, and Close leads through kClosing to destruction, where the
 * owner is told and the object deletes itself. Drags write to the holders through SetFromPoint and
 * painting reads them back, so the picture also follows changes made elsewhere. The bars live in a
 * bitmap of their own, rebuilt only on request, while shades, axes and cross are drawn over a copy
 * of it.
 */
#include "imaging/HistogramWindowLevel.h"

#include <algorithm>
#include <cmath>

#include "platform/Display.h"
#include "platform/MessageQueue.h"
#include "platform/Messages.h"
#include "settings/NumericInputData.h"

namespace {

constexpr UINT kCommandMessage = 0x0111;  // WM_COMMAND
constexpr WPARAM kCommandOk = 1;          // IDOK
// Entry numbers passed to the colour lookup that Open receives.
constexpr int kTextColourEntry = 50, kHotColourEntry = 53;

gfx::Color Argb(COLORREF c, BYTE alpha = 0xFF) { return gfx::Color::FromCOLORREF(c, alpha); }

// A level range the plot can divide by.
bool UsableRange(double low, double high) { return std::isfinite(low) && std::isfinite(high) && high > low; }

}  // namespace

// Turns the history into adjoining ranges, each with a mass spread evenly over its length, and
// returns the highest density (mass / length), or 0 when no entry is usable. Each entry only adds
// what the ranges before it do not explain, so the order of the history matters. Example: level
// 100, width 100, weight 10 gives the range 50 to 150 with density 0.1. Then level 150, width 120,
// weight 18 spans 90 to 210; 60 of it is covered and holds 6, so the other 12 go to a new range
// 150 to 210 with density 0.2, the new peak.
double BuildHistogramRanges(const std::vector<SHistogramWLData>& history, std::vector<SHistRangeData>& ranges) {
    ranges.clear();
    double peak = 0.0;
    for (const SHistogramWLData& entry : history) {
        const double width = entry.width, u = entry.weight;
        // A window of no width spreads its weight over nothing.
        if (!(width > 0.0) || !std::isfinite(u)) continue;
        const double lo = entry.level - width * 0.5, hi = entry.level + width * 0.5;
        double sum = 0.0, covered = 0.0;
        for (const SHistRangeData& r : ranges) {
            const double s = r.start, n = r.length, m = r.mass, t = s + n;
            // A range that starts inside the window counts whole, or up to hi if it reaches
            // beyond.
            if (s > lo && s < hi) {
                if (hi >= t) {
                    sum += m;
                    covered += n;
                } else {
                    covered += hi - s;
                    sum += (hi - s) * m / n;
                }
            }
            // A range that starts before the window counts from lo, or for the full width if it
            // encloses the window.
            if (lo > s && lo < t) {
                if (hi >= t) {
                    covered += t - lo;
                    sum += (t - lo) * m / n;
                } else {
                    sum += width * m / n;
                    covered += width;
                }
            }
        }
        const double rest = u - sum;
        // The span already holds more than this entry's weight; existing masses are never lowered,
        // so the entry is dropped.
        if (rest < 0) continue;
        if (ranges.empty()) {
            ranges.push_back({lo, width, u});
            peak = std::max(peak, u / width);
            continue;
        }
        // What the covered span already accounts for leaves nothing to share.
        const double open = width - covered;
        if (!(open > 0.0)) continue;
        // New ranges are added only at the two ends and reach exactly to the old end, which keeps
        // the list sorted and without gaps; DrawHistogramBars relies on this when it blends
        // neighbours. Both ends get the same density, rest / open. A window wholly apart from the
        // list also fills the gap between them at that density.
        double d = ranges.front().start - lo;
        if (d > 0) {
            ranges.insert(ranges.begin(), SHistRangeData{lo, d, d * rest / open});
            peak = std::max(peak, ranges.front().mass / d);
        }
        d = hi - (ranges.back().start + ranges.back().length);
        if (d > 0) {
            const SHistRangeData tail{ranges.back().start + ranges.back().length, d, d * rest / open};
            ranges.push_back(tail);
            peak = std::max(peak, tail.mass / d);
        }
    }
    return peak;
}

// All measures scale from a pop-up 336 wide. Multiplying before dividing matters in integers, as
// 40 / 336 alone would be 0. A width of 168 gives margins of 20, a bottom of 5 and a height of
// 110.
SHistogramLayout SHistogramLayout::ForWidth(int width) {
    SHistogramLayout l;
    l.width = width;
    l.left = l.top = width * 40 / 336;
    l.bottom = l.markerSize = width * 10 / 336;
    l.height = width * 220 / 336;
    return l;
}

// Draws one two-coloured vertical stroke per pixel column, its height taken from the density of
// the range there, smoothed towards the neighbours and roughened by noise.
void DrawHistogramBars(gfx::CGraphics& g, const SHistogramLayout& layout, const std::vector<SHistRangeData>& ranges,
                       double peak, double low, double high, COLORREF textColour, CHistogramNoise& noise) {
    if (!UsableRange(low, high) || !(peak > 0.0) || !std::isfinite(peak)) return;
    const float pw = static_cast<float>(layout.PlotWidth()), ph = static_cast<float>(layout.PlotHeight());
    const float e = static_cast<float>(high - low);
    // Half the width of the blend around a range border, 2 % of the plot: 6 columns for a plot of
    // 300. It is a divisor below, so a plot too narrow to give 1 gets no bars.
    const int o = static_cast<int>(pw * 0.02f + 0.5f);
    if (o <= 0) return;
    const gfx::Color lower = Argb(textColour);
    // The upper part is brighter: 0x202020 added to the RGB value.
    const gfx::Color upper = Argb((textColour + 0x202020u) & 0xFFFFFFu);
    // The densest range reaches 80 % of the plot height, which leaves headroom for the noise.
    auto heightOf = [&](const SHistRangeData& r) {
        return static_cast<float>(0.8 * ph * (r.mass / r.length) / peak);
    };
    const float base = static_cast<float>(layout.height - layout.bottom);
    for (size_t k = 0; k < ranges.size(); ++k) {
        const SHistRangeData& r = ranges[k];
        if (!(r.length > 0.0)) continue;
        const float xs = static_cast<float>((r.start - low) * pw / e);
        const float xe = xs + static_cast<float>(pw * r.length / e);
        if (!std::isfinite(xs) || !std::isfinite(xe)) continue;
        const float a0 = heightOf(r);
        // The noise band grows with the density, from 2.5 % of the plot height for an empty range
        // to 12.5 % at the peak.
        const float j = static_cast<float>(ph * ((r.mass / r.length) / peak * 0.1 + 0.025));
        const float half = j / 2;
        // Held to the columns there are, so the counts stay integers.
        const float first = static_cast<float>(-layout.left), last = pw + static_cast<float>(layout.left);
        const float from = std::clamp(std::trunc(xs), first, last);
        const float to = std::clamp(std::trunc(xe), first, last);
        for (int i = static_cast<int>(from); i < static_cast<int>(to); ++i) {
            // Distances of this column from the left and right borders of its range. Further than
            // o from both, the column has the range's own height. At a border it gets half of its
            // own and half of the neighbour's, so both sides meet: with o = 6 and heights 100 and
            // 40 the border column is 50 + 20 = 70. The outermost borders have no neighbour and
            // fall to half.
            const float a = static_cast<float>(i) - xs, b = xe - static_cast<float>(i);
            const float fo = static_cast<float>(o);
            float kk = (std::min(fo, a) + std::min(fo, b)) * 0.5f / fo * a0;
            if (k > 0) kk += heightOf(ranges[k - 1]) * std::max(0.0f, fo - a) * 0.5f / fo;
            if (k + 1 < ranges.size()) kk += heightOf(ranges[k + 1]) * std::max(0.0f, fo - b) * 0.5f / fo;
            // A draw of 0 puts the stroke half a band below the smoothed height and one of 32767
            // half a band above it, never below 0.
            const float bar = std::max(0.0f, static_cast<float>(noise.Next()) * j / 32767.0f + kk - half);
            // The darker part takes 70 % of the stroke plus up to 30 % more by a second draw. The
            // draws are taken in a fixed order, so equal input and a fresh noise object repeat the
            // same picture.
            const float z = (static_cast<float>(noise.Next()) * 0.3f / 32767.0f + 0.7f) * bar;
            if (!std::isfinite(bar) || !std::isfinite(z)) continue;
            const float x = static_cast<float>(layout.left + i);
            // The strokes end 3 pixels above the base, clear of the axis line that PaintFrame
            // draws there.
            g.DrawLine(lower, 1.0f, {x, base - z - 3}, {x, base - 3});
            g.DrawLine(upper, 1.0f, {x, base - bar - 3}, {x, base - z - 3});
        }
    }
}

CHistogramWindowLevel::CHistogramWindowLevel(IHistogramPopupOwner* owner) : m_owner(owner) {}

CHistogramWindowLevel::~CHistogramWindowLevel() {
    m_history.clear();
    m_windowHolder.Unbind();
    m_levelHolder.Unbind();
    m_toggleHolder.Unbind();
}

// Without a lookup, the hot entry is red and every other entry light grey.
COLORREF CHistogramWindowLevel::Colour(int entry) const {
    if (m_colours) return m_colours(entry);
    return entry == kHotColourEntry ? RGB(224, 43, 48) : RGB(216, 216, 216);
}

// Returns false when the width is not positive, a window already exists, the layout leaves no
// plot, or the class or window cannot be made. The ranges and bars are not computed here but at
// the first paint.
bool CHistogramWindowLevel::Open(HWND parent, POINT position, COLORREF background, int width,
                                 SInputData<int32_t>* toggle, SInputData<double>* window, SInputData<double>* level,
                                 ColourLookup colours) {
    if (width <= 0 || IsWindow()) return false;
    m_background = background;
    m_colours = std::move(colours);
    m_toggleHolder.Bind(toggle);
    m_windowHolder.Bind(window);
    m_levelHolder.Bind(level);
    m_layout = SHistogramLayout::ForWidth(width);
    if (m_layout.height <= m_layout.top || m_layout.PlotWidth() <= 0 || m_layout.PlotHeight() <= 0) return false;
    if (!EnsureClass(kClassName, CS_HREDRAW | CS_VREDRAW | CS_OWNDC | CS_DROPSHADOW)) return false;
    m_frame = std::make_unique<gfx::CBitmap>(m_layout.width, m_layout.height);
    m_histogram = std::make_unique<gfx::CBitmap>(m_layout.width, m_layout.height);
    m_redrawHistogram = true;
    // Not activated: a press of its toolbar button closes it rather than
    // reopening it (the owner closes it on a press elsewhere). Above its
    // frame as an owned window is, not above everything: a dialog that
    // opens later covers it.
    const RECT r{position.x, position.y, position.x + m_layout.width, position.y + m_layout.height};
    if (!CreateEx(WS_EX_COMPOSITED | WS_EX_NOACTIVATE, kClassName, "", WS_POPUP | WS_BORDER, r,
                  parent ? GetAncestor(parent, GA_ROOT) : nullptr))
        return false;
    // Set only once the window exists: until then the caller still owns the object, and
    // PostNcDestroy must not delete it. After a successful Open nobody else may delete it.
    m_selfOwned = true;
    // Starts with no height; the timer then lets the window grow downwards.
    SetWindowPos(GetSafeHwnd(), HWND_TOP, 0, 0, m_layout.width, 0, SWP_NOMOVE | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    m_slideY = m_layout.top - m_layout.height;
    m_animationStart = GetTickCount();
    SetTimer(GetSafeHwnd(), kOpenTimer, 20, nullptr);
    m_state = kOpening;
    ShowWindow(GetSafeHwnd(), SW_SHOWNOACTIVATE);
    return true;
}

// Only starts the closing slide; the window is destroyed by OnTimer at its end. A call while
// already closing is ignored, so it cannot restart the slide.
void CHistogramWindowLevel::Close() {
    if (m_state != kOpen && m_state != kOpening) return;
    // Otherwise the opening timer would go on resizing against the closing one, and would set the
    // state back to kOpen.
    KillTimer(GetSafeHwnd(), kOpenTimer);
    m_animationStart = GetTickCount();
    SetTimer(GetSafeHwnd(), kCloseTimer, 20, nullptr);
    m_state = kClosing;
}

void CHistogramWindowLevel::Resize(int height) {
    SetWindowPos(GetSafeHwnd(), nullptr, 0, 0, m_layout.width, std::max(0, height),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOCOPYBITS | SWP_FRAMECHANGED);
}

void CHistogramWindowLevel::OnTimer(UINT_PTR id) {
    // Unsigned subtraction stays right even when the tick count wraps round to 0.
    const DWORD elapsed = GetTickCount() - m_animationStart;
    const int shown = m_layout.WindowHeight();
    if (id == kOpenTimer) {
        if (elapsed < kSlideMs) {
            // Runs from minus the full height up to 0; halfway, the window has half its height.
            // The arithmetic is done in int because the result is negative and elapsed is
            // unsigned.
            m_slideY = -(shown * static_cast<int>(kSlideMs - elapsed) / static_cast<int>(kSlideMs));
            Resize(shown + m_slideY);
            InvalidateRect(GetSafeHwnd(), nullptr, FALSE);
        } else {
            KillTimer(GetSafeHwnd(), kOpenTimer);
            m_slideY = 0;
            Resize(shown);
            RedrawWindow(GetSafeHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_UPDATENOW);
            m_state = kOpen;
        }
        return;
    }
    if (id == kCloseTimer) {
        if (elapsed < kSlideMs) {
            // The same slide backwards, from 0 down towards minus the full height.
            m_slideY = shown * static_cast<int>(elapsed) / -static_cast<int>(kSlideMs);
            Resize(shown + m_slideY);
            InvalidateRect(GetSafeHwnd(), nullptr, FALSE);
            UpdateWindow(GetSafeHwnd());
        } else {
            KillTimer(GetSafeHwnd(), kCloseTimer);
            m_slideY = 0;
            // Has to come last: destruction can end in PostNcDestroy deleting this object, so no
            // member may be touched afterwards.
            DestroyWindow();
        }
        return;
    }
    Default();
}

void CHistogramWindowLevel::OnInputDataChanged(uint32_t) {
    // The toggle's holder reports to nobody: only the two values come here.
    if (!IsWindow()) return;
    InvalidateRect(GetSafeHwnd(), nullptr, FALSE);
    UpdateWindow(GetSafeHwnd());
}

// Horizontal position sets the level, vertical position the width. With a range of 0 to 4000, a
// plot of 256 x 180 and a left margin of 40, the point (168, 45) gives level 128 / 256 * 4000 =
// 2000 and width 45 / 180 * 4000 = 1000.
void CHistogramWindowLevel::SetFromPoint(POINT client) {
    auto* level = dynamic_cast<SNumericInputData*>(m_levelHolder.GetSource());
    const double low = level ? level->Minimum() : 0.0, high = level ? level->Maximum() : 0.0;
    const double pw = m_layout.PlotWidth(), ph = m_layout.PlotHeight();
    if (!std::isfinite(low) || !std::isfinite(high) || pw <= 0 || ph <= 0) return;
    const double span = high - low;
    const double newLevel = low + (client.x - m_layout.left) / pw * span;
    // No top margin is taken off here: OnPaint shifts the frame up by it, so client row 0 is
    // already the top of the plot.
    const double newWidth = client.y / ph * span;
    // Each value keeps itself within its range (a drag above the plot asks
    // for a negative width, which stays at the minimum).
    if (std::isfinite(newLevel)) m_levelHolder.Set(newLevel);
    if (std::isfinite(newWidth)) m_windowHolder.Set(newWidth);
    if (IsWindow()) {
        InvalidateRect(GetSafeHwnd(), nullptr, TRUE);
        UpdateWindow(GetSafeHwnd());
    }
}

void CHistogramWindowLevel::OnLButtonDown(WPARAM, POINT pt) {
    // During a slide the frame is shifted by m_slideY, and a point would not map to the value
    // drawn under it.
    if (m_state != kOpen) return;
    SetFromPoint(pt);
    // The capture keeps the drag going when the pointer leaves the pop-up.
    SetCapture(GetSafeHwnd());
    SetCursor(LoadCursor(nullptr, IDC_CROSS));
    m_dragging = true;
}

void CHistogramWindowLevel::OnMouseMove(WPARAM, POINT pt) {
    if (m_dragging) SetFromPoint(pt);
}

void CHistogramWindowLevel::OnLButtonUp(WPARAM, POINT) {
    if (m_state != kOpen) return;
    // Cleared before the repaint below, so that PaintFrame draws the cross again.
    m_dragging = false;
    SetCursor(LoadCursor(nullptr, IDC_ARROW));
    ReleaseCapture();
    InvalidateRect(GetSafeHwnd(), nullptr, TRUE);
    UpdateWindow(GetSafeHwnd());
}

void CHistogramWindowLevel::OnRButtonUp(WPARAM, POINT) { Close(); }

LRESULT CHistogramWindowLevel::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_CLOSE:
        // Slides shut instead of letting the default handling destroy the window at once.
        Close();
        return 0;
    case WM_ACTIVATE:
        // Losing the activation asks the owner, through the toggle, to close it.
        if (LOWORD(wParam) == WA_INACTIVE && (m_state == kOpen || m_state == kOpening))
            if (SInputData<int32_t>* toggle = m_toggleHolder.GetSource())
                m_toggleHolder.Set((toggle->GetValue() + 1) % 2);
        return 0;
    case kCommandMessage:
        if (LOWORD(wParam) == kCommandOk) {
            // Closes at once, without the slide. The object may be gone after this, hence the
            // direct return.
            DestroyWindow();
            return 0;
        }
        break;
    default:
        break;
    }
    return CWindowObject::WindowProc(msg, wParam, lParam);
}

void CHistogramWindowLevel::OnDestroy() {
    KillTimer(GetSafeHwnd(), kOpenTimer);
    KillTimer(GetSafeHwnd(), kCloseTimer);
    if (GetCapture() == GetSafeHwnd()) ReleaseCapture();
    m_state = kClosed;
    // However it was closed, the owner forgets it before it goes.
    IHistogramPopupOwner* owner = m_owner;
    // Cleared before the call, so the owner is told at most once.
    m_owner = nullptr;
    if (owner) owner->OnHistogramPopupDestroyed(this);
    Default();
}

void CHistogramWindowLevel::PostNcDestroy() {
    // Nothing may follow this in the class, as the object no longer exists.
    if (m_selfOwned) delete this;
}

// Fills m_histogram. The bars depend on the history, the level range, the layout and the colours
// but not on the current window and level, so a drag need not come here. A change to one of the
// former shows only after m_redrawHistogram is set again.
void CHistogramWindowLevel::RebuildHistogram(double low, double high) {
    gfx::CGraphics g(*m_histogram);
    if (!g.Ok()) return;
    g.Clear(Argb(m_background));
    std::vector<SHistRangeData> ranges;
    const double peak = BuildHistogramRanges(m_history, ranges);
    // The same strokes at every rebuild of one pop-up.
    m_noise = CHistogramNoise();
    DrawHistogramBars(g, m_layout, ranges, peak, low, high, Colour(kTextColourEntry), m_noise);
}

// Composes the whole picture in m_frame, from back to front: bars, shades outside the window,
// window edges, axes, cross. OnPaint then copies it to the screen in one step.
void CHistogramWindowLevel::PaintFrame() {
    auto* levelData = dynamic_cast<SNumericInputData*>(m_levelHolder.GetSource());
    const double low = levelData ? levelData->Minimum() : 0.0, high = levelData ? levelData->Maximum() : 0.0;
    if (m_redrawHistogram) {
        m_redrawHistogram = false;
        RebuildHistogram(low, high);
    }
    gfx::CGraphics g(*m_frame);
    if (!g.Ok()) return;
    g.DrawImage(*m_histogram, 0, 0);
    const SHistogramLayout& l = m_layout;
    const float pw = static_cast<float>(l.PlotWidth()), ph = static_cast<float>(l.PlotHeight());
    const float left = static_cast<float>(l.left), top = static_cast<float>(l.top);
    const float base = static_cast<float>(l.height - l.bottom), width = static_cast<float>(l.width);
    const double lv = m_levelHolder.Get(), wv = m_windowHolder.Get();
    // A flat or unknown range (or no values) has no window to show.
    const bool usable = UsableRange(low, high) && std::isfinite(lv) && std::isfinite(wv);
    float gw = 0, c = 0;
    if (usable) {
        const double e = high - low;
        // Width and centre of the window as fractions of the level range. For a range of 0 to
        // 4000, level 1000 and width 2000 give c = 0.25 and gw = 0.5; on a plot 256 wide, the
        // clear part runs from 0 to 128.
        gw = static_cast<float>(wv / e);
        c = static_cast<float>((lv - low) / e);
        const float xl = (c - gw / 2) * pw, xr = (c + gw / 2) * pw;
        const gfx::Color shade = Argb(Colour(kHotColourEntry), 0x80);
        g.FillRectangle(shade, {0, top, left + xl, ph});
        g.FillRectangle(shade, {left + xr, top, width - left - xr, ph});
        const gfx::Color edge(0xA0, 0x28, 0x33, 0x3C);
        g.DrawLine(edge, 2, {left + xl, top}, {left + xl, base});
        g.DrawLine(edge, 2, {left + xr, top}, {left + xr, base});
    }
    const gfx::Color black(0xFF, 0, 0, 0);
    const int iLeft = l.left, iBase = l.height - l.bottom;
    auto line = [&](int x0, int y0, int x1, int y1) {
        g.DrawLine(black, 2, {static_cast<float>(x0), static_cast<float>(y0)},
                   {static_cast<float>(x1), static_cast<float>(y1)});
    };
    line(iLeft - 2, iBase - 1, l.width - iLeft + 2, iBase - 1);
    line(iLeft - 1, l.top, iLeft - 1, iBase);
    line(l.width - iLeft + 1, l.top, l.width - iLeft + 1, iBase);
    // The cross marks the point that SetFromPoint would turn into the current values. It is left
    // out during a drag, when the cross-shaped cursor stands in its place.
    if (usable && !m_dragging) {
        const float x = left + c * pw, y = top + ph * gw, r = static_cast<float>(l.markerSize);
        const gfx::Color halo(0xFF, 0xFF, 0xFF, 0xAF), cross(0xFF, 0x00, 0x00, 0x60);
        // Both light arms go first, wider and one pixel longer, so that the dark cross has an
        // unbroken rim and stays visible on bars and shades.
        g.DrawLine(halo, 4, {x - r - 1, y}, {x + r + 1, y});
        g.DrawLine(halo, 4, {x, y - r - 1}, {x, y + r + 1});
        g.DrawLine(cross, 2, {x - r, y}, {x + r, y});
        g.DrawLine(cross, 2, {x, y - r}, {x, y + r});
    }
}

void CHistogramWindowLevel::OnPaint(HDC hdc, const PAINTSTRUCT&) {
    if (!m_frame || !m_histogram) return;
    PaintFrame();
    gfx::CGraphics g(hdc);
    if (!g.Ok()) return;
    // The rows above `top` are never shown; while sliding, the frame's
    // lower part shows first.
    g.SetClip({0, 0, static_cast<float>(m_layout.width), static_cast<float>(m_layout.height - 26)});
    // Fully open, m_slideY is 0 and the frame's row `top` lands on the window's first row.
    g.DrawImage(*m_frame, 0, static_cast<float>(m_slideY - m_layout.top));
}
