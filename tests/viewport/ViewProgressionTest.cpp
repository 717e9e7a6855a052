/*
 * Checks how CViewProgression lays a grid of cell-sized views over an image area and walks through
 * it. Setup derives step, columns, rows and start from the area, the cell and the overlap
 * percentage; Step then moves the index and updates the caller's offset. The first three tests
 * share the 3 by 3 grid that Started sets up. The last one drives the icon's menu through two
 * callbacks and needs no grid.
 */
#include <gtest/gtest.h>

#include <climits>

#include "viewport/ViewProgression.h"

namespace {

// A 1000 x 1000 image area from (left, top) read in a 400 x 400 cell.
CViewProgression Started(int left = 0, int top = 0, int width = 400, int height = 400) {
    CViewProgression p;
    p.area = RECT{left, top, left + 1000, top + 1000};
    EXPECT_TRUE(p.Setup(width, height));
    return p;
}

// The first Step shows view 0 instead of moving on from it, so n steps end at index n - 1 until
// the last view is reached.
POINT Forward(CViewProgression& p, int steps) {
    POINT offset{};
    for (int i = 0; i < steps; ++i) p.Step(offset, true, nullptr);
    return offset;
}

TEST(ViewProgression, TheGridCoversTheAreaCentredWithOverlappingViews) {
    CViewProgression p = Started();
    // A 400-pixel cell with 8 percent overlap steps 400 - 32 = 368. Three steps plus two margins
    // of 16 reach 3 x 368 + 32 = 1136, where two would reach only 768 of the 1000. Half the
    // surplus of 136 gives the start of 68.
    EXPECT_EQ(p.StepSize().cx, 368);
    EXPECT_EQ(p.StepSize().cy, 368);
    EXPECT_EQ(p.Columns(), 3);
    EXPECT_EQ(p.Rows(), 3);
    EXPECT_EQ(p.Count(), 9);
    EXPECT_EQ(p.Start().x, 68);
    EXPECT_EQ(p.Start().y, 68);
    EXPECT_EQ(p.state, CViewProgression::kRunning);
    // An area that starts elsewhere moves the start with it.
    EXPECT_EQ(Started(100, 50).Start().x, -32);
    // The area's origin is subtracted from the centred start: 68 - 50 = 18 here, and 68 - 100 =
    // -32 across.
    EXPECT_EQ(Started(100, 50).Start().y, 18);
    // An area narrower than the cell is one view wide.
    CViewProgression narrow;
    narrow.area = RECT{0, 0, 300, 1000};
    ASSERT_TRUE(narrow.Setup(400, 400));
    EXPECT_EQ(narrow.Columns(), 1);
    EXPECT_EQ(narrow.Rows(), 3);
}

TEST(ViewProgression, StepsWalkRowByRowAndStopAtEitherEnd) {
    struct Case {
        int forwardSteps, backSteps;
        bool reversed;
        int index, column, row;
        POINT offset;
        int state;
    };
    // Offsets fall as the view moves right or down, because it is the image that is shifted: the
    // rightmost view lies at 68 - 2 x 368 = -668. A reversed walk starts there with column 0, so
    // the column counts steps along the row, not places from the left.
    const Case cases[] = {
        {1, 0, false, 0, 0, 0, {68, 68}, CViewProgression::kRunning},       // top-left first
        {1, 0, true, 0, 0, 0, {68 - 2 * 368, 68}, CViewProgression::kRunning},  // top-right when reversed
        {3, 0, false, 2, 2, 0, {68 - 2 * 368, 68}, CViewProgression::kRunning},
        {4, 0, false, 3, 0, 1, {68, 68 - 368}, CViewProgression::kRunning},  // from index 2 to the next row
        {9, 0, false, 8, 2, 2, {68 - 736, 68 - 736}, CViewProgression::kLastReached},
        {12, 0, false, 8, 2, 2, {68 - 736, 68 - 736}, CViewProgression::kLastReached},  // past the last
        {9, 1, false, 7, 1, 2, {68 - 368, 68 - 736}, CViewProgression::kLastReached},   // back keeps state 2
        {4, 1, false, 2, 2, 0, {68 - 736, 68}, CViewProgression::kRunning},             // back over a row
        {1, 1, false, 0, 0, 0, {68, 68}, CViewProgression::kRunning},                   // before the first
    };
    for (const Case& c : cases) {
        CViewProgression p = Started();
        p.reversed = c.reversed;
        POINT offset = Forward(p, c.forwardSteps);
        for (int i = 0; i < c.backSteps; ++i) p.Step(offset, false, nullptr);
        const std::string what = std::to_string(c.forwardSteps) + " on, " + std::to_string(c.backSteps) + " back";
        EXPECT_EQ(p.Index(), c.index) << what;
        EXPECT_EQ(p.Column(), c.column) << what;
        EXPECT_EQ(p.Row(), c.row) << what;
        EXPECT_EQ(offset.x, c.offset.x) << what;
        EXPECT_EQ(offset.y, c.offset.y) << what;
        EXPECT_EQ(p.state, c.state) << what;
    }
}

TEST(ViewProgression, AShiftMovesTheGivenOffsetAndAFrozenProgressionStays) {
    CViewProgression p = Started();
    Forward(p, 2);
    // The next Step takes its state from savedState, while the index still moves on from 1 to 2.
    p.savedState = CViewProgression::kStopped;
    POINT offset{10, 20};
    const POINT shift{5, -7};
    // A given shift is added to the caller's offset in place of the grid position: 10 + 5 = 15 and
    // 20 - 7 = 13.
    EXPECT_TRUE(p.Step(offset, true, &shift));
    EXPECT_EQ(offset.x, 15);
    EXPECT_EQ(offset.y, 13);
    EXPECT_EQ(p.state, CViewProgression::kStopped);
    EXPECT_EQ(p.Index(), 2);
    // A shift far out saturates instead of wrapping.
    POINT edge{INT_MAX - 1, INT_MIN + 1};
    const POINT far{100, -100};
    p.Step(edge, true, &far);
    EXPECT_EQ(edge.x, INT_MAX);
    EXPECT_EQ(edge.y, INT_MIN);
    p.frozen = true;
    const int index = p.Index();
    POINT still{};
    p.Step(still, true, nullptr);
    EXPECT_EQ(p.Index(), index);
}

TEST(ViewProgression, AnOverlapOrCellThatLeavesNoStepIsRefused) {
    CViewProgression p;
    for (int percent : {100, 101, -1, -5, INT_MIN, INT_MAX}) EXPECT_FALSE(p.SetOverlapPercent(percent)) << percent;
    // The refused values have left the default of 8 in place.
    EXPECT_EQ(p.GetOverlapPercent(), 8);
    EXPECT_TRUE(p.SetOverlapPercent(99));
    p.area = RECT{0, 0, 1000, 1000};
    // 99 percent of a 50-pixel cell leaves no whole pixel to step.
    EXPECT_FALSE(p.Setup(50, 400));
    EXPECT_EQ(p.state, CViewProgression::kStopped);
    EXPECT_FALSE(p.Setup(0, 0));
    ASSERT_TRUE(p.Setup(400, 400));
    // A few pixels a step, and the views still reach over the whole area.
    EXPECT_GE(p.StepSize().cx, 3);
    EXPECT_LE(p.StepSize().cx, 4);
    // At a step of 4 the margin is 198 and 151 columns reach 151 x 4 + 396 = 1000; at a step of 3
    // it takes 202 columns to reach 1002. The checks below hold for both and demand the smallest
    // count that covers the area.
    const int margin = (400 - p.StepSize().cx) / 2;
    EXPECT_GE(p.Columns() * p.StepSize().cx + 2 * margin, 1000);
    EXPECT_LT((p.Columns() - 1) * p.StepSize().cx + 2 * margin, 1000);
    // An empty area is refused too.
    CViewProgression empty;
    empty.area = RECT{10, 10, 10, 500};
    EXPECT_FALSE(empty.Setup(400, 400));
    // An area of more views than can be counted is refused, not wrapped.
    CViewProgression huge;
    huge.area = RECT{INT_MIN, INT_MIN, INT_MAX, INT_MAX};
    EXPECT_FALSE(huge.Setup(400, 400));
    // This width is 2^32 - 1, more than an int can hold, so Setup has to compute it in a wider
    // type. At 368 a step that makes over 11 million columns, a count that fits an int with one
    // row but not with as many rows.
    huge.area = RECT{INT_MIN, 0, INT_MAX, 400};
    ASSERT_TRUE(huge.Setup(400, 400));
    POINT offset{};
    huge.Step(offset, true, nullptr);
    EXPECT_EQ(huge.Rows(), 1);
    EXPECT_GT(huge.Columns(), 1000000);
}

TEST(ViewProgression, OnlyTheRightButtonOpensTheMenuOnRelease) {
    CViewProgression p;
    int menus = 0, chosen = 0;
    int answer = CViewProgression::kPreviousView;
    p.chooseFromMenu = [&](POINT, IImageProcessingManager*) {
        ++menus;
        return answer;
    };
    p.onMenuChoice = [&](int entry, IImageProcessingManager*) { chosen = entry; };
    EXPECT_FALSE(p.OnOverlayIconMouseEvent(0, 1, 1, POINT{}, nullptr));
    EXPECT_FALSE(p.OnOverlayIconMouseEvent(0, 1, 4, POINT{}, nullptr));
    // An event with 2 as its third argument is taken whether the second is 0 or 1, but only 1
    // opens the menu.
    EXPECT_TRUE(p.OnOverlayIconMouseEvent(0, 0, 2, POINT{}, nullptr));
    EXPECT_EQ(menus, 0);
    EXPECT_TRUE(p.OnOverlayIconMouseEvent(0, 1, 2, POINT{}, nullptr));
    EXPECT_EQ(menus, 1);
    EXPECT_EQ(chosen, CViewProgression::kPreviousView);
    chosen = 0;
    answer = 0;  // dismissed
    EXPECT_TRUE(p.OnOverlayIconMouseEvent(0, 1, 2, POINT{}, nullptr));
    EXPECT_EQ(chosen, 0);
}

}  // namespace
