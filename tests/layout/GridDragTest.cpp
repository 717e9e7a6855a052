#include <gtest/gtest.h>

#include "tests/layout/LayoutTestSupport.h"
#include "widgets/WidgetServices.h"

using namespace qvtest;

namespace {

// The entries of the application's cursor table the page asks for.
struct CCursorTable final : IWidgetServices {
    CCursorTable() { SetWidgetServices(this); }
    ~CCursorTable() override { SetWidgetServices(nullptr); }
    void SetCursorEntry(int entry) override { shown.push_back(entry); }
    std::vector<int> shown;
};

// A page of w x h pixels at the screen origin, its pointer and buttons reset.
struct SDragFixture {
    SDragFixture(int columns, int rows) : f(1000, 800) {
        ResetInput();
        f.page->SetGrid(columns, rows);
        PumpAll();
    }
    void Move(int x, int y) {
        InjectMouseMove({x, y});
        PumpAll();
    }
    void Button(bool down) {
        InjectMouseButton(VK_LBUTTON, down);
        PumpAll();
    }
    void Drag(POINT from, std::initializer_list<POINT> path) {
        Move(from.x, from.y);
        Button(true);
        for (POINT p : path) Move(p.x, p.y);
        Button(false);
    }
    double Vertical(size_t i) const { return Positions(f.page->VerticalLines())[i]; }
    double Horizontal(size_t i) const { return Positions(f.page->HorizontalLines())[i]; }
    CHostScope scope;
    CCursorTable cursors;
    CPageFixture f;
};

}  // namespace

TEST(GridDrag, DraggedLineFollowsTheMouseAndTheLayoutIsReapplied) {
    SDragFixture d(2, 1);
    d.Drag({500, 400}, {{600, 400}, {700, 400}});
    EXPECT_DOUBLE_EQ(d.Vertical(1), 0.7);
    EXPECT_EQ(d.scope.host.applyCurrentLayout, 1);
    EXPECT_EQ(d.scope.host.collaborationHold, 0);  // raised for the drag, lowered after
    EXPECT_FALSE(d.f.page->IsDragging());
    // The cells' panels moved with the line.
    EXPECT_EQ(d.f.page->Cells()[1]->GetPanelRect().left, 702);
}

TEST(GridDrag, APressOnAPanelNearItsEdgeStartsTheDragToo) {
    SDragFixture d(2, 1);
    d.Drag({504, 300}, {{400, 300}});
    EXPECT_DOUBLE_EQ(d.Vertical(1), 0.4);
}

TEST(GridDrag, LineStopsAtTheMinimumCellSize) {
    SDragFixture d(2, 1);
    d.Drag({500, 400}, {{990, 400}});
    // Minimum panel 180 plus twice the spacing: 184 of 1000 pixels.
    EXPECT_NEAR(d.Vertical(1), 1.0 - 0.184, 1e-12);
    d.Drag({816, 400}, {{5, 400}});
    EXPECT_NEAR(d.Vertical(1), 0.184, 1e-12);
}

TEST(GridDrag, MovingALineRescalesTheLinesUpToItsAnchor) {
    SDragFixture d(3, 1);
    // The line at 1/3 pushes the one at 2/3 with it towards the right border.
    d.Drag({333, 400}, {{500, 400}});
    EXPECT_NEAR(d.Vertical(1), 0.5, 1e-3);
    EXPECT_NEAR(d.Vertical(2), 0.75, 1e-3);
}

TEST(GridDrag, CornerPressDragsBothLines) {
    SDragFixture d(2, 2);
    d.Drag({500, 400}, {{600, 300}});
    EXPECT_DOUBLE_EQ(d.Vertical(1), 0.6);
    EXPECT_DOUBLE_EQ(d.Horizontal(1), 0.375);
}

TEST(GridDrag, ReleaseAtThePressPointReappliesNothing) {
    SDragFixture d(2, 1);
    d.Drag({500, 400}, {{650, 400}, {500, 400}});
    EXPECT_DOUBLE_EQ(d.Vertical(1), 0.5);
    EXPECT_EQ(d.scope.host.applyCurrentLayout, 0);
}

TEST(GridDrag, LockedGridMovesOnlyInEditMode) {
    SDragFixture d(2, 1);
    d.scope.host.locked = true;
    d.Drag({500, 400}, {{700, 400}});
    EXPECT_DOUBLE_EQ(d.Vertical(1), 0.5);
    d.cursors.shown.clear();
    d.Move(500, 400);
    EXPECT_TRUE(d.cursors.shown.empty()) << "a locked line shows a resize cursor";

    d.f.page->BeginEditMode(true);
    // Elsewhere on the line: a second press at the same point is a double click.
    d.Drag({500, 300}, {{700, 300}});
    EXPECT_DOUBLE_EQ(d.Vertical(1), 0.7);
    d.f.page->EndEditMode(true);
}

TEST(GridDrag, NoDragWhileAnotherViewerHasControl) {
    SDragFixture d(2, 1);
    d.scope.host.allowInput = false;
    d.Drag({500, 400}, {{700, 400}});
    EXPECT_DOUBLE_EQ(d.Vertical(1), 0.5);
}

TEST(GridDrag, CursorFollowsTheEdgeBits) {
    SDragFixture d(2, 2);
    struct SCase {
        POINT at;
        int bits;
        int entry;  // of the cursor table; 0: not a resize cursor
    };
    const SCase cases[] = {
        {{500, 200}, 1, kCursorSizeWE},  // on the line: the left edge of the cell after it
        {{250, 400}, 4, kCursorSizeNS},
        {{500, 400}, 1 | 4, kCursorFourWay},
        {{495, 200}, 2, kCursorSizeWE},
        {{250, 200}, 0, 0},
        {{2, 200}, 0, 0},  // the page border never counts
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.at.x * 10000 + c.at.y);
        EXPECT_EQ(d.f.page->HitTestEdges(c.at), c.bits);
        SetCursor(LoadCursor(nullptr, IDC_ARROW));
        d.Move(c.at.x + 1, c.at.y + 1);
        d.cursors.shown.clear();
        d.Move(c.at.x, c.at.y);
        if (c.entry) {
            ASSERT_FALSE(d.cursors.shown.empty());
            EXPECT_EQ(d.cursors.shown.back(), c.entry);
        } else {
            EXPECT_TRUE(d.cursors.shown.empty()) << d.cursors.shown.back();
            EXPECT_EQ(GetCursor(), LoadCursor(nullptr, IDC_ARROW));
        }
    }
}
