/*
 * Lays a grid of overlapping views over an image area and turns a position in that grid into a pan
 * offset. Setup derives the step, the counts and the centred start from the area and the overlap,
 * and Step relies on those numbers, so it has to run first. The icon's menu only reports a choice
 * through the callbacks; it does not step by itself.
 */
#include "viewport/ViewProgression.h"

#include <algorithm>
#include <climits>

namespace {

int32_t Clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// The fewest views of `step` pixels (with `margin` on both sides) that
// cover [low, high); at least one.
int64_t ViewsToCover(int64_t low, int64_t high, int64_t margin, int64_t step) {
    // A 512-pixel cell at 8 percent overlap has step 471 and margin 20. An area 0-1024 gives (1024
    // - 40 - 1) / 471 + 1 = 3, since two views reach only 2 * 471 + 40 = 982. Tiny areas make the
    // quotient negative or 0 and are raised to 1.
    return std::max<int64_t>((high - 2 * margin - low - 1) / step + 1, 1);
}

}  // namespace

// Takes effect with the next Setup; a grid already made keeps its step.
bool CViewProgression::SetOverlapPercent(int percent) {
    if (percent < 0 || percent > 99) return false;
    m_overlapPercent = percent;
    m_overlap = static_cast<float>(percent) * 0.01f;
    return true;
}

void CViewProgression::Clear() {
    // The callbacks of the icon's menu belong to the tile, not to a run.
    area = RECT{};
    state = savedState = kStopped;
    frozen = reversed = false;
    startScaleX = startScaleY = -1.0;
    startOrientation = 0;
    takenSetting = 8;
    leaderState = kStopped;
    for (bool& edge : edges) edge = false;
    moved = false;
    saved = SSavedView{};
    m_overlapPercent = 8;
    m_overlap = 0.08f;
    m_start = POINT{};
    m_columns = m_rows = 0;
    m_step = SIZE{};
    m_view = SIZE{};
    m_column = m_row = m_index = m_count = 0;
}

bool CViewProgression::Setup(int width, int height) {
    const float keep = 1.0f - m_overlap;
    const int64_t stepX = static_cast<int64_t>(static_cast<float>(width) * keep);
    const int64_t stepY = static_cast<int64_t>(static_cast<float>(height) * keep);
    // A step of 0 pixels would divide by zero and never move.
    if (stepX <= 0 || stepY <= 0 || area.right <= area.left || area.bottom <= area.top) return false;
    const int64_t marginX = static_cast<int64_t>(static_cast<double>(width - stepX) * 0.5);
    const int64_t marginY = static_cast<int64_t>(static_cast<double>(height - stepY) * 0.5);
    const int64_t columns = ViewsToCover(area.left, area.right, marginX, stepX);
    const int64_t rows = ViewsToCover(area.top, area.bottom, marginY, stepY);
    // The count must fit an int. This last refusal still comes before the first assignment, so a
    // failed call leaves the old grid as it was.
    if (columns * rows > INT32_MAX) return false;
    m_view = SIZE{width, height};
    m_step = SIZE{static_cast<int32_t>(stepX), static_cast<int32_t>(stepY)};
    m_columns = static_cast<int>(columns);
    m_rows = static_cast<int>(rows);
    // The grid of views is centred on the image area.
    m_start = POINT{Clamp32((columns * stepX + 2 * marginX + area.left - area.right) / 2 - area.left),
                    Clamp32((rows * stepY + 2 * marginY + area.top - area.bottom) / 2 - area.top)};
    m_count = m_columns * m_rows;
    state = kRunning;
    savedState = kStopped;
    // The first forward Step lifts column and index from -1 to 0, the first view.
    m_column = -1;
    m_index = -1;
    m_row = 0;
    return true;
}

bool CViewProgression::Step(POINT& offset, bool forward, const POINT* shift) {
    if (!frozen) {
        if (forward && m_index + 1 < m_count) {
            // With 3 columns, a step from column 2 wraps to column 0 of the next row. At the last
            // view the position stays put.
            if (++m_column >= m_columns) {
                m_column = 0;
                ++m_row;
            }
            ++m_index;
        } else if (!forward && m_index > 0) {
            if (--m_column < 0) {
                m_column = m_columns - 1;
                --m_row;
            }
            --m_index;
        }
        if (m_index + 1 == m_count) state = kLastReached;
    }
    // The grid position has already moved unless frozen, but the offset follows the shift alone,
    // and savedState replaces a kLastReached set just above.
    if (shift) {
        offset.x = Clamp32(int64_t{offset.x} + shift->x);
        offset.y = Clamp32(int64_t{offset.y} + shift->y);
        state = savedState;
        return true;
    }
    // In the 512-pixel example the start is 214, so columns 0, 1, 2 pan to 214, -257, -728;
    // reversed, the first view is the one at -728.
    const int64_t c = reversed ? m_columns - m_column - 1 : m_column;
    offset.x = Clamp32(m_start.x - c * m_step.cx);
    offset.y = Clamp32(m_start.y - int64_t{m_row} * m_step.cy);
    return true;
}

bool CViewProgression::OnOverlayIconMouseEvent(int32_t, int32_t phase, int32_t button, POINT point,
                                               IImageProcessingManager* tile) {
    if (button != 2) return false;
    if (phase == 0) return true;
    // Without a menu callback the entry is 0, the same as a dismissed menu, and nothing is passed
    // on.
    const int entry = chooseFromMenu ? chooseFromMenu(point, tile) : 0;
    if ((entry == kNextView || entry == kPreviousView || entry == kExitProgression) && onMenuChoice)
        onMenuChoice(entry, tile);
    return true;
}
