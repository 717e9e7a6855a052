/*
 * Edits two sets of priority bounds by dragging round handles beside two vertical bars. The bounds
 * live twice: as levels in m_sets, which the opener reads, and as pixel rows in m_handleY, which
 * hit testing, dragging and painting use. OnInitDialog must lay out the bars before LevelsToPixels
 * can turn levels into rows. A drag then moves rows only, and the release turns the one dragged
 * row back into a level. Both bars share their top and height, so the first bar's rows serve for
 * either.
 */
#include "settingsui/PriorityDlg.h"

#include <algorithm>
#include <string>

#include "platform/Graphics.h"
#include "widgets/ToolbarMetrics.h"

namespace {

// The thread priorities' colours, idle to time critical.
const gfx::Color kBandColors[7] = {{0, 0, 0},     {0, 0, 255},    {0, 255, 255}, {0, 255, 0},
                                   {255, 255, 0}, {255, 128, 64}, {255, 0, 0}};
// Indexed by band number like kBandColors, so the two arrays must keep the same order.
const char* const kLegend[7] = {"Idle", "Lowest", "Below normal", "Normal", "Above normal", "Highest", "Time critical"};

// Where the parts lie, in units of the template: the bars' left edges, their
// top and height, the first handle column right of a bar and the step
// between columns, the legend's column and its first row.
constexpr float kBarLeft[2] = {7.0f, 16.0f}, kBarTop = 0.6f, kBarHeight = 6.8f, kBarWidth = 0.4f;
// The step is wider than a handle, whose diameter is about the bar's width of 0.4, so handles at
// the same level stand side by side and can still be grabbed one by one.
constexpr float kHandleStart = 0.6f, kHandleStep = 0.45f;
constexpr float kLegendX = 22.2f, kLegendTop = 1.0f, kLegendStep = 0.8f;
// The fixed levels the viewer's kinds of work run at, with their texts.
struct SMark {
    // The bar is an index into m_bars and the levels are on the 0-800 scale. Equal levels are
    // painted as an arrow, different ones as a bracket, with from as the lower level.
    int bar, from, to;
    const char* text;
};
constexpr SMark kMarks[] = {{0, 80, 80, "Prefetch images"},       {0, 250, 250, "Load images"},
                            {0, 280, 386, "Load opened images"},  {0, 530, 530, "Load visible images"},
                            {1, 95, 95, "Decompress images"},     {1, 265, 371, "Decompress opened images"},
                            {1, 400, 400, "Decompress visible images"}};

float F(int v) { return static_cast<float>(v); }

}  // namespace

// Adding 400, half of 800, rounds the division. On a bar from row 100 to 500, level 300 gives
// (120000 + 400) / 800 = 150, so row 350.
int CPriorityDlg::LevelToRow(int level, int top, int bottom) { return bottom - ((bottom - top) * level + 400) / 800; }

// Half the height is added to round. A bar lower than 800 pixels has fewer rows than levels, so
// the way there and back is not exact: between rows 100 and 500, level 301 goes to row 349, which
// comes back as 302. A bar without height gives 0 instead of a division by zero.
int CPriorityDlg::RowToLevel(int row, int top, int bottom) {
    const int h = bottom - top;
    return h > 0 ? ((bottom - row) * 800 + h / 2) / h : 0;
}

// Rows grow downwards, so the upper neighbour is the smaller number and the low end of the clamp;
// upper must not exceed lower.
int CPriorityDlg::DraggedRow(int startRow, int pointerDelta, int lower, int upper) {
    return std::clamp(startRow + pointerDelta, upper, lower);
}

// The bounds are copied, so the opener's own values stay as they are whatever is dragged here.
CPriorityDlg::CPriorityDlg(const Bounds& left, const Bounds& right, IToolbarMetrics* metrics, HWND parent)
    : CQVDialog(kTemplateId, metrics, parent), m_sets{left, right} {}

int CPriorityDlg::Px(float units) const { return const_cast<CPriorityDlg*>(this)->GetMetrics()->Scale(units); }

// Handles count from 1 because 0 stands for no handle in the hit test and in m_dragged; a number
// outside 1-12 gives the origin.
POINT CPriorityDlg::HandleCentre(int handle) const {
    if (handle < 1 || handle > 12) return {0, 0};
    return {m_handleX[static_cast<size_t>(handle - 1)], m_handleY[static_cast<size_t>(handle - 1)]};
}

void CPriorityDlg::OnInitDialog() {
    const float left = GetMargin(), top = GetMargin() + GetTopOffset();
    for (int b = 0; b < 2; ++b) {
        m_bars[b] = {Px(left + kBarLeft[b]), Px(top + kBarTop), Px(left + kBarLeft[b] + kBarWidth),
                     Px(top + kBarTop + kBarHeight)};
        // Each higher bound gets the next column to the right, in index order 0-5 for the left bar
        // and 6-11 for the right.
        for (int k = 0; k < 6; ++k)
            m_handleX[static_cast<size_t>(6 * b + k)] = Px(left + kBarLeft[b] + kBarWidth + kHandleStart + k * kHandleStep);
    }
    // Half the bar's width, rounded up: a bar 9 pixels wide gives 5. The same radius serves
    // painting and hit testing.
    m_radius = (m_bars[0].right - m_bars[0].left + 1) / 2;
    LevelsToPixels();
    if (HWND hwnd = GetSafeHwnd()) InvalidateRect(hwnd, nullptr, TRUE);
}

// Rewrites the rows from m_sets, so it has to follow each change of the levels or the bars made
// outside a drag. Only the first six values of a set have handles; the last two are carried along
// unseen.
void CPriorityDlg::LevelsToPixels() {
    for (int b = 0; b < 2; ++b)
        for (int k = 0; k < 6; ++k)
            m_handleY[static_cast<size_t>(6 * b + k)] =
                LevelToRow(m_sets[static_cast<size_t>(b)][static_cast<size_t>(k)], m_bars[0].top, m_bars[0].bottom);
}

void CPriorityDlg::OnCommand(int id) {
    if (id != kResetButton) return;
    // Replaces all eight values of both sets, including the two that have no handle.
    m_sets = {kBuiltInA, kBuiltInB};
    LevelsToPixels();
    if (HWND hwnd = GetSafeHwnd()) InvalidateRect(hwnd, nullptr, TRUE);
}

void CPriorityDlg::OnLButtonDown(WPARAM flags, POINT pt) {
    int hit = 0;
    // Left handles first; a right one under the pointer wins.
    for (int h = 1; h <= 12; ++h) {
        const POINT c = HandleCentre(h);
        const long dx = pt.x - c.x, dy = pt.y - c.y;
        // Compares squared distances, which needs no root. Among the left handles the first hit
        // stays.
        if (dx * dx + dy * dy <= long(m_radius) * m_radius && (hit == 0 || h > 6)) hit = h;
    }
    if (hit == 0) {
        CQVDialog::OnLButtonDown(flags, pt);
        return;
    }
    m_dragged = hit;
    // The start rows of handle and pointer are both kept, so a handle grabbed off its centre does
    // not jump to the pointer.
    m_dragStartRow = HandleCentre(hit).y;
    m_pointerStartRow = pt.y;
    // With the capture, moves and the release still arrive when the pointer leaves the window
    // during the drag.
    SetCapture(GetSafeHwnd());
}

// Places the handle by the pointer's whole way since the press, not by single steps, so after
// running against a neighbour it moves again only once the pointer has come back.
void CPriorityDlg::Drag(int pointerRow) {
    const int i = m_dragged - 1, k = i % 6;
    // The index within the bar decides the ends: handle 7 has k = 0 and stops at the bar's bottom,
    // not at handle 6 of the other bar. A handle may reach its neighbour's row but not pass it,
    // which keeps the bounds in ascending order.
    const int lower = k == 0 ? m_bars[0].bottom : m_handleY[static_cast<size_t>(i - 1)];
    const int upper = k == 5 ? m_bars[0].top : m_handleY[static_cast<size_t>(i + 1)];
    m_handleY[static_cast<size_t>(i)] = DraggedRow(m_dragStartRow, pointerRow - m_pointerStartRow, lower, upper);
    if (HWND hwnd = GetSafeHwnd()) InvalidateRect(hwnd, nullptr, TRUE);
}

void CPriorityDlg::OnMouseMove(WPARAM flags, POINT pt) {
    if (m_dragged == 0) {
        CQVDialog::OnMouseMove(flags, pt);
        return;
    }
    Drag(pt.y);
}

void CPriorityDlg::OnLButtonUp(WPARAM flags, POINT pt) {
    if (m_dragged == 0) {
        CQVDialog::OnLButtonUp(flags, pt);
        return;
    }
    Drag(pt.y);
    const int i = m_dragged - 1;
    // Only the dragged bound is converted back; the others keep their exact levels rather than
    // values rounded by the pixel rows.
    m_sets[static_cast<size_t>(i / 6)][static_cast<size_t>(i % 6)] =
        RowToLevel(m_handleY[static_cast<size_t>(i)], m_bars[0].top, m_bars[0].bottom);
    m_dragged = 0;
    ReleaseCapture();
}

void CPriorityDlg::PaintOverlay(gfx::CGraphics& g) {
    CQVDialog::PaintOverlay(g);
    // The bars are empty until OnInitDialog has run, so there is nothing to lay the bands on.
    if (m_bars[0].bottom <= m_bars[0].top) return;
    const gfx::Color black(0, 0, 0), text = KitColor(*GetMetrics(), kToolbarTextColor);
    const gfx::CFont& font = GetMetrics()->GetFont();
    const int d = m_radius;
    const int top = m_bars[0].top, bottom = m_bars[0].bottom;
    for (int b = 0; b < 2; ++b) {
        const RECT& bar = m_bars[b];
        // The bands, from the top down to each bound (its row included).
        int upperRow = bar.top;
        for (int band = 6; band >= 0; --band) {
            const int lowerRow = band == 0 ? bar.bottom : m_handleY[static_cast<size_t>(6 * b + band - 1)];
            // Two bounds on one row leave the band between them without rows: with both at 100,
            // upperRow is already 101 and the band is skipped.
            if (lowerRow >= upperRow)
                g.FillRectangle(kBandColors[band], {F(bar.left), F(upperRow), F(bar.right - bar.left), F(lowerRow - upperRow + 1)});
            upperRow = lowerRow + 1;
        }
        g.DrawRectangle(black, 1.0f, {F(bar.left), F(bar.top), F(bar.right - bar.left), F(bar.bottom - bar.top + 1)});
        // The handles in the colour of the band above their bound.
        for (int k = 0; k < 6; ++k) {
            const POINT c = HandleCentre(6 * b + k + 1);
            g.DrawLine(black, 1.0f, {F(bar.right), F(c.y)}, {F(c.x), F(c.y)});
            g.FillEllipse(kBandColors[k + 1], {F(c.x - d), F(c.y - d), F(2 * d), F(2 * d)});
            g.DrawEllipse(black, 1.0f, {F(c.x - d), F(c.y - d), F(2 * d), F(2 * d)});
        }
    }
    // The kinds of work: an arrow at a level, a bracket over a range, and their texts left of the bar.
    gfx::StringFormat format;
    format.align = gfx::StringAlignment::Far;
    format.lineAlign = gfx::StringAlignment::Center;
    for (const SMark& m : kMarks) {
        const RECT& bar = m_bars[m.bar];
        // The higher level has the smaller row, so z lies above a or on it.
        const int a = LevelToRow(m.from, top, bottom), z = LevelToRow(m.to, top, bottom);
        if (m.from == m.to) {
            g.DrawLine(black, 1.0f, {F(bar.left - 1 - 2 * d), F(a)}, {F(bar.right), F(a)});
            const gfx::PointF head[3] = {{F(bar.left - 1), F(a)}, {F(bar.left - 1 - 2 * d), F(a - d)},
                                         {F(bar.left - 1 - 2 * d), F(a + d)}};
            g.FillPolygon(black, head, 3);
        } else {
            const gfx::PointF bracket[4] = {{F(bar.right), F(z)}, {F(bar.left - 2 * d), F(z)}, {F(bar.left - 2 * d), F(a)},
                                            {F(bar.right), F(a)}};
            g.DrawPolyline(black, 1.0f, bracket, 4);
        }
        // The text is aligned to the right edge of its box and centred on the middle of the range:
        // rows 360 and 307 put it at row 333.
        const float labelRight = F(bar.left - 3 * d), labelLeft = labelRight - F(Px(6.4f));
        g.DrawString(m.text, font, {labelLeft, F((a + z) / 2 - Px(0.5f)), labelRight - labelLeft, F(Px(1.0f))}, format,
                     text);
    }
    // The legend.
    gfx::StringFormat near;
    near.align = gfx::StringAlignment::Near;
    near.lineAlign = gfx::StringAlignment::Center;
    const float lx = F(Px(GetMargin() + kLegendX));
    for (int i = 0; i < 7; ++i) {
        // The legend runs from idle at the top downwards, the reverse of the bars. y is the centre
        // of both the dot and its text.
        const float y = F(Px(GetMargin() + GetTopOffset() + kLegendTop + i * kLegendStep));
        g.FillEllipse(kBandColors[i], {lx, y - d, F(2 * d), F(2 * d)});
        g.DrawEllipse(black, 1.0f, {lx, y - d, F(2 * d), F(2 * d)});
        g.DrawStringAt(kLegend[i], font, {lx + F(3 * d), y}, near, text);
    }
}
