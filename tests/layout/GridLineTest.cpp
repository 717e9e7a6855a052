/*
 * Builds grid pages, changes them through their lines and cells, and checks the layout that
 * results. A cell has no coordinates of its own here: its rectangle is read from the four lines
 * that bound it, as fractions of the page from 0 to 1, so cells that share a line move together.
 * Splits, merges and insertions are therefore judged by line positions as well as cell counts. A
 * host scope is set up before the page fixture in the tests, and its recorder counts the calls the
 * page makes to the application.
 */
#include <gtest/gtest.h>

#include "tests/layout/LayoutTestSupport.h"

using namespace qvtest;

namespace {

struct SRect {
    double l, t, r, b;
};

// Reads the positions through the line pointers at the moment of the call, so the result is a
// snapshot; take it again after a change to the grid.
SRect Fractions(const CGridCell& c) {
    return {c.LeftLine()->GetPosition(), c.TopLine()->GetPosition(), c.RightLine()->GetPosition(),
            c.BottomLine()->GetPosition()};
}

void ExpectRect(const CGridCell& c, SRect want) {
    const SRect got = Fractions(c);
    EXPECT_DOUBLE_EQ(got.l, want.l);
    EXPECT_DOUBLE_EQ(got.t, want.t);
    EXPECT_DOUBLE_EQ(got.r, want.r);
    EXPECT_DOUBLE_EQ(got.b, want.b);
}

// Compares with a tolerance because positions such as 1/3 come out of floating-point arithmetic.
// Returns null when no line is near, which callers must check before using the line.
CGridLine* LineAt(const std::vector<CGridLine*>& lines, double position) {
    for (CGridLine* l : lines)
        if (std::abs(l->GetPosition() - position) < 1e-9) return l;
    return nullptr;
}

}  // namespace

TEST(GridPage, SetGridNumbersCellsRowByRowAndSharesColumnLines) {
    // Declared before the page fixture, so it is destroyed after it and the host is still
    // installed while the page is torn down.
    CHostScope scope;
    CPageFixture f;
    ASSERT_TRUE(f.page->SetGrid(3, 2));
    const auto& cells = f.page->Cells();
    ASSERT_EQ(cells.size(), 6u);
    for (size_t i = 0; i < cells.size(); ++i) EXPECT_EQ(cells[i]->GetId(), static_cast<int32_t>(i));
    EXPECT_EQ(Positions(f.page->VerticalLines()), (std::vector<double>{0, 1.0 / 3, 2.0 / 3, 1}));
    EXPECT_EQ(Positions(f.page->HorizontalLines()), (std::vector<double>{0, 0.5, 1}));
    // Cells i and i + 3 stand in the same column of the three-column grid. The pointers are
    // compared, not the positions: two separate lines at one place would fail here.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(cells[static_cast<size_t>(i)]->LeftLine(), cells[static_cast<size_t>(i) + 3]->LeftLine());
        EXPECT_EQ(cells[static_cast<size_t>(i)]->RightLine(), cells[static_cast<size_t>(i) + 3]->RightLine());
    }
    // Cell 4 is in row 4 / 3 = 1 and column 4 % 3 = 1, hence the middle third across and the lower
    // half down.
    ExpectRect(*cells[4], {1.0 / 3, 0.5, 2.0 / 3, 1});
}

TEST(GridLine, InsertGivesEvenlySpacedLinesAndBordersInsertInward) {
    struct SCase {
        const char* name;
        int columns, rows;
        bool horizontal;
        double at;
        std::vector<double> want;
        size_t cells;
    };
    // The wanted positions do not depend on which line was used: inserting into three columns
    // respaces them to quarters even from a border. The last number counts cells over the whole
    // grid, so a third row in a 2x2 grid gives 3 * 2 = 6.
    const SCase cases[] = {
        {"column at the 1/3 line", 3, 1, false, 1.0 / 3, {0, 0.25, 0.5, 0.75, 1}, 4},
        {"column at the left border", 3, 1, false, 0.0, {0, 0.25, 0.5, 0.75, 1}, 4},
        {"column at the right border", 3, 1, false, 1.0, {0, 0.25, 0.5, 0.75, 1}, 4},
        {"column in a single cell", 1, 1, false, 0.0, {0, 0.5, 1}, 2},
        {"row at the middle line", 1, 2, true, 0.5, {0, 1.0 / 3, 2.0 / 3, 1}, 3},
        {"row at the bottom border of a 2x2 grid", 2, 2, true, 1.0, {0, 1.0 / 3, 2.0 / 3, 1}, 6},
    };
    CHostScope scope;
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        CPageFixture f;
        f.page->SetGrid(c.columns, c.rows);
        const auto& lines = c.horizontal ? f.page->HorizontalLines() : f.page->VerticalLines();
        CGridLine* line = LineAt(lines, c.at);
        ASSERT_NE(line, nullptr);
        // Taken after SetGrid, so that calls made while building the grid do not count towards the
        // single one expected from the insertion.
        const int forgets = scope.host.forgetLayout;
        ASSERT_NE(line->InsertLine(true), nullptr);
        const std::vector<double> got = Positions(c.horizontal ? f.page->HorizontalLines() : f.page->VerticalLines());
        ASSERT_EQ(got.size(), c.want.size());
        // The respaced positions are computed, so they are compared with a small tolerance instead
        // of exactly.
        for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.want[i], 1e-12);
        EXPECT_EQ(f.page->Cells().size(), c.cells);
        EXPECT_TRUE(f.page->IsSound());
        EXPECT_EQ(scope.host.forgetLayout, forgets + 1);
    }
}

TEST(GridCell, SplitPlacesTheNewCellOnTheRequestedSide) {
    struct SCase {
        int direction;
        double fraction;
        SRect made, old;
    };
    // The fraction is the share given to the new cell, whichever side it goes to. With kSideRight
    // and 0.25 the new cell starts at 1 - 0.25 = 0.75 and the old one keeps 0 to 0.75.
    const SCase cases[] = {
        {kSideTop, 0.5, {0, 0, 1, 0.5}, {0, 0.5, 1, 1}},
        {kSideBottom, 0.5, {0, 0.5, 1, 1}, {0, 0, 1, 0.5}},
        {kSideLeft, 0.25, {0, 0, 0.25, 1}, {0.25, 0, 1, 1}},
        {kSideRight, 0.25, {0.75, 0, 1, 1}, {0, 0, 0.75, 1}},
    };
    CHostScope scope;
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.direction);
        CPageFixture f;
        f.page->SetGrid(1, 1);
        CGridCell* cell = f.page->Cells()[0].get();
        ASSERT_TRUE(cell->Split(c.direction, c.fraction));
        ASSERT_EQ(f.page->Cells().size(), 2u);
        // The new cell is appended to the list, so it is at index 1 with ID 1 even when it lies
        // above or to the left of the old one.
        ExpectRect(*f.page->Cells()[1], c.made);
        ExpectRect(*cell, c.old);
        EXPECT_EQ(f.page->Cells()[1]->GetId(), 1);
    }
    CPageFixture f;
    f.page->SetGrid(1, 1);
    // Sides just outside the valid range on both ends are refused, and the page keeps its one
    // cell.
    EXPECT_FALSE(f.page->Cells()[0]->Split(4, 0.5));
    EXPECT_FALSE(f.page->Cells()[0]->Split(-1, 0.5));
    EXPECT_EQ(f.page->Cells().size(), 1u);
}

TEST(GridCell, MergeRemovesTheSharedLineOrIsRefused) {
    CHostScope scope;
    {
        CPageFixture f;
        f.page->SetGrid(2, 1);
        CGridCell* right = f.page->Cells()[1].get();
        // The cell that Merge is called on survives and grows over its neighbour, so this pointer
        // stays usable while the left cell goes.
        ASSERT_TRUE(right->Merge(kSideLeft));
        ASSERT_EQ(f.page->Cells().size(), 1u);
        ExpectRect(*right, {0, 0, 1, 1});
        EXPECT_EQ(f.page->VerticalLines().size(), 2u);  // the middle line is gone
        EXPECT_EQ(f.page->LineCount(), 4u);
    }
    {
        // Towards the border, and with a bad side: nothing changes.
        CPageFixture f;
        f.page->SetGrid(2, 1);
        CGridCell* left = f.page->Cells()[0].get();
        EXPECT_FALSE(left->Merge(kSideLeft));
        EXPECT_FALSE(left->Merge(kSideTop));
        EXPECT_FALSE(left->Merge(7));
        EXPECT_EQ(f.page->Cells().size(), 2u);
    }
    {
        // A neighbour that spans more rows is not merged.
        CPageFixture f;
        f.page->SetGrid(2, 2);
        CGridCell* topLeft = f.page->Cells()[0].get();
        // Cell 0 now covers both rows of the left column, and cell 2 is gone. The top right cell
        // is then looked up by ID, which does not depend on list positions after a removal.
        ASSERT_TRUE(topLeft->Merge(kSideBottom));
        CGridCell* topRight = f.page->FindCellById(1);
        ASSERT_NE(topRight, nullptr);
        // The left neighbour is two rows high and this cell one, so merging them would not give a
        // rectangle.
        EXPECT_FALSE(topRight->Merge(kSideLeft));
        EXPECT_EQ(f.page->Cells().size(), 3u);
        // The middle horizontal line is still used by the right column.
        EXPECT_EQ(f.page->HorizontalLines().size(), 3u);
    }
}

TEST(GridLine, HitTestFindsTheCellAndPointsOnALineBelongToTheCellAfter) {
    CHostScope scope;
    CPageFixture f;
    f.page->SetGrid(3, 2);
    struct SCase {
        double x, y;
        int id;
    };
    // A point on a line counts for the cell to the right of it or below it. For (2/3, 0.5) that
    // means column 2 and row 1, so the ID is 1 * 3 + 2 = 5.
    const SCase cases[] = {
        {0.1, 0.1, 0},          {0.5, 0.1, 1},       {0.9, 0.9, 5},  {1.0 / 3, 0.2, 1},
        {2.0 / 3, 0.5, 5},      {0.0, 0.0, 0},       {0.2, 0.5, 3},  {0.999, 0.499, 2},
    };
    for (const SCase& c : cases) {
        IGridCell* hit = f.page->LeftLine()->HitTest(c.x, c.y);
        ASSERT_NE(hit, nullptr) << c.x << "," << c.y;
        EXPECT_EQ(static_cast<CGridCell*>(hit)->GetId(), c.id) << c.x << "," << c.y;
    }
    EXPECT_EQ(f.page->LeftLine()->HitTest(1.0, 0.5), nullptr);  // past the right border
    // Pixel look-up takes inclusive bounds, first cell in list order.
    EXPECT_EQ(f.page->CellAtPoint(333, 10)->GetId(), 0);
    EXPECT_EQ(f.page->CellAtPoint(500, 600)->GetId(), 4);
    EXPECT_EQ(f.page->CellAtPoint(2000, 10), nullptr);
}

TEST(GridLine, FirstEmptyCellRunsRowByRowFromTheTop) {
    struct SCase {
        std::vector<int> filled;
        int want;  // -1: none
    };
    // IDs run row by row in the 2x2 grid, so the lowest free ID is wanted. With 1 and 2 filled,
    // that is 0 again, and with four filled there is none.
    const SCase cases[] = {
        {{}, 0}, {{0}, 1}, {{0, 1}, 2}, {{0, 1, 2}, 3}, {{1, 2}, 0}, {{0, 1, 2, 3}, -1},
    };
    CHostScope scope;
    for (const SCase& c : cases) {
        CPageFixture f;
        f.page->SetGrid(2, 2);
        for (int id : c.filled) ASSERT_TRUE(f.page->FindCellById(id)->CreateContent("base", "255 ", false));
        IGridCell* found = f.page->TopLine()->FindEmptyCell(true);
        if (c.want < 0) {
            EXPECT_EQ(found, nullptr);
        } else {
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(static_cast<CGridCell*>(found)->GetId(), c.want);
        }
    }
}

TEST(GridLine, LastCellLeavingDeletesTheLineButNeverABorder) {
    CHostScope scope;
    CPageFixture f;
    f.page->SetGrid(3, 3);
    // Three columns and three rows need four lines in each direction, 4 + 4 = 8. Clearing the page
    // leaves the four borders, whose IDs stay as they were.
    EXPECT_EQ(f.page->LineCount(), 8u);
    f.page->ClearPage();
    EXPECT_EQ(f.page->LineCount(), 4u);
    EXPECT_TRUE(f.page->Cells().empty());
    EXPECT_EQ(f.page->LeftLine()->GetId(), 0);
    EXPECT_EQ(f.page->RightLine()->GetId(), 1);
    // A single cell is bounded by the borders alone, so a new grid on the cleared page adds no
    // line.
    f.page->SetGrid(1, 1);
    EXPECT_EQ(f.page->LineCount(), 4u);
}
