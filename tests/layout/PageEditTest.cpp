#include <gtest/gtest.h>

#include <cstdlib>

#include "commands/SystemItem.h"
#include "layout/PageEdit.h"
#include "tests/layout/CollectionFixture.h"

using namespace qvtest;

namespace {

std::vector<int32_t> Actions(const CPageEditToolbar& toolbar) {
    std::vector<int32_t> out;
    for (const auto& b : toolbar.Buttons()) out.push_back(b.item ? b.item->GetAction() : 0);
    return out;
}

// Clicks the first button of the action on the page's toolbars.
bool Click(CGridPage& page, int32_t action, int nth = 0) {
    std::vector<CPageEditToolbar*> all;
    for (const auto& t : page.GetLineToolbars()) all.push_back(t.get());
    for (const auto& t : page.CellToolbars()) all.push_back(t.get());
    for (CPageEditToolbar* t : all)
        for (const auto& b : t->Buttons())
            if (b.item && b.item->GetAction() == action && nth-- == 0) {
                POINT p{(b.rect.left + b.rect.right) / 2, (b.rect.top + b.rect.bottom) / 2};
                ClientToScreen(t->GetSafeHwnd(), &p);
                InjectMouseMove(p);
                InjectMouseButton(VK_LBUTTON, true);
                InjectMouseButton(VK_LBUTTON, false);
                PumpAll();
                return true;
            }
    return false;
}

void Hover(CGridPage& page, POINT screen) {
    InjectMouseMove(screen);
    PumpAll();
    page.TrackHover();
}

}  // namespace

TEST(PageEdit, SingleCellPageShowsCornersCellToolsAndAGridPicker) {
    ResetInput();
    CCollectionFixture f(1);
    CGridPage& page = *f.collection.GetPage(0);
    f.collection.SetEditMode(true);
    EXPECT_TRUE(page.IsEditMode());
    ASSERT_EQ(page.GetLineToolbars().size(), 4u);
    for (const auto& t : page.GetLineToolbars()) EXPECT_EQ(t->ItemCount(), 2u);
    EXPECT_EQ(Actions(*page.GetLineToolbars()[0]), (std::vector<int32_t>{kActionInsertColumn, kActionInsertRow}));
    RECT r{};
    GetWindowRect(page.GetLineToolbars()[0]->GetSafeHwnd(), &r);
    EXPECT_EQ(r.left, 0);  // top-left corner, hanging down and right
    EXPECT_EQ(r.top, 0);

    Hover(page, {500, 400});
    ASSERT_EQ(page.GetHoveredCell(), page.Cells()[0].get());
    ASSERT_EQ(page.CellToolbars().size(), 4u);
    CGridCell* cell = page.Cells()[0].get();
    for (int side = 0; side < 4; ++side) {
        EXPECT_TRUE(cell->GetSplitItem(side)->IsEnabled()) << side;
        EXPECT_TRUE(cell->GetMergeItem(side)->IsEnabled()) << side;  // the page counts as the neighbour
    }
    EXPECT_EQ(Actions(*page.CellToolbars()[1]), (std::vector<int32_t>{kActionSplitLeft, 0, kActionMergeLeft}));
    ASSERT_NE(page.GetPageToolbar(), nullptr);
    // 2 x 1000 / (3 x 184) columns and 2 x 800 / (3 x 184) rows.
    EXPECT_EQ(page.GetPageToolbar()->GetColumns(), 3);
    EXPECT_EQ(page.GetPageToolbar()->GetRows(), 2);
    if (const char* folder = std::getenv("QV_SAVE_SCREENS")) {
        PumpAll();
        SaveScreenPng(std::string(folder) + "/edit_mode.png");
    }

    // Merging with the page changes nothing.
    ASSERT_TRUE(Click(page, kActionMergeLeft));
    EXPECT_EQ(page.Cells().size(), 1u);

    // Leaving the page takes the cell tools away.
    Hover(page, {1500, 900});
    EXPECT_EQ(page.GetHoveredCell(), nullptr);
    EXPECT_TRUE(page.CellToolbars().empty());
    EXPECT_EQ(page.GetPageToolbar(), nullptr);

    f.collection.SetEditMode(false);
    EXPECT_FALSE(page.IsEditMode());
    EXPECT_TRUE(page.GetLineToolbars().empty());
}

TEST(PageEdit, GridPickerLimitsFollowTheMinimumCellSize) {
    struct SCase {
        int w, h, minPanel;
        int columns, rows;
    };
    for (SCase c : {SCase{1000, 800, 180, 3, 2}, SCase{1000, 800, 20, 8, 8}, SCase{300, 300, 180, 1, 1},
                    SCase{1000, 200, 180, 3, 0}}) {
        CHostScope scope;
        CPageFixture f(c.w, c.h, 2, c.minPanel);
        f.page->SetGrid(1, 1);
        const SIZE limits = f.page->GetGridPickerLimits();
        EXPECT_EQ(limits.cx, c.columns) << c.w;
        EXPECT_EQ(limits.cy, c.rows) << c.h;
    }
}

TEST(PageEdit, SplitIsOfferedOnlyAboveTwiceTheMinimumSize) {
    ResetInput();
    CHostScope scope;
    CPageFixture f(300, 800);
    f.page->SetGrid(1, 1);
    f.page->BeginEditMode(true);
    Hover(*f.page, {150, 400});
    CGridCell* cell = f.page->Cells()[0].get();
    ASSERT_NE(cell->GetSplitItem(kSideLeft), nullptr);
    EXPECT_FALSE(cell->GetSplitItem(kSideLeft)->IsEnabled());
    EXPECT_FALSE(cell->GetSplitItem(kSideRight)->IsEnabled());
    EXPECT_TRUE(cell->GetSplitItem(kSideTop)->IsEnabled());
    // A disabled button does nothing when clicked.
    ASSERT_TRUE(Click(*f.page, kActionSplitLeft));
    EXPECT_EQ(f.page->Cells().size(), 1u);
    ASSERT_TRUE(Click(*f.page, kActionSplitBottom));
    ASSERT_EQ(f.page->Cells().size(), 2u);
    EXPECT_DOUBLE_EQ(f.page->Cells()[1]->TopLine()->GetPosition(), 0.5);
    f.page->EndEditMode(true);
}

TEST(PageEdit, InnerLineHasLockAndInsertAtBothEnds) {
    ResetInput();
    CCollectionFixture f(1);
    CGridPage& page = *f.collection.GetPage(0);
    page.SetGrid(2, 1);
    f.collection.SetEditMode(true);
    CGridLine* inner = page.VerticalLines()[2];
    std::vector<std::vector<int32_t>> ends;
    for (const auto& t : page.GetLineToolbars())
        if (t->GetLine() == inner) ends.push_back(Actions(*t));
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_EQ(ends[0], (std::vector<int32_t>{kActionLockVerLine, 0, kActionInsertColumn}));
    EXPECT_EQ(ends[1], (std::vector<int32_t>{kActionInsertColumn, 0, kActionLockVerLine}));

    ASSERT_TRUE(Click(page, kActionLockVerLine));
    EXPECT_TRUE(inner->IsLocked());
    EXPECT_EQ(inner->GetLockItem()->GetStateValue()->GetValue(), 1);
    ASSERT_TRUE(Click(page, kActionLockVerLine, 1));
    EXPECT_FALSE(inner->IsLocked());
    EXPECT_EQ(inner->GetLockItem()->GetStateValue()->GetValue(), 0);

    // Insert on the inner line: three even columns, and the toolbars follow.
    const int forgets = f.scope.host.forgetLayout;
    ASSERT_TRUE(Click(page, kActionInsertColumn, 2));
    const std::vector<double> columns = Positions(page.VerticalLines());
    ASSERT_EQ(columns.size(), 4u);
    EXPECT_NEAR(columns[1], 1.0 / 3, 1e-12);
    EXPECT_NEAR(columns[2], 2.0 / 3, 1e-12);
    EXPECT_EQ(f.scope.host.forgetLayout, forgets + 1);
    size_t inners = 0;
    for (const auto& t : page.GetLineToolbars())
        if (t->GetLine() != page.LeftLine() && t->GetLine() != page.RightLine()) ++inners;
    EXPECT_EQ(inners, 4u);
    f.collection.SetEditMode(false);
}

TEST(PageEdit, HoverMovesTheCellToolsAndMergeJoinsCells) {
    ResetInput();
    CCollectionFixture f(1);
    CGridPage& page = *f.collection.GetPage(0);
    page.SetGrid(2, 1);
    f.collection.SetEditMode(true);
    Hover(page, {250, 400});
    EXPECT_EQ(page.GetHoveredCell(), page.FindCellById(0));
    EXPECT_EQ(page.GetPageToolbar(), nullptr);  // no picker on a page of two cells
    Hover(page, {750, 400});
    CGridCell* right = page.FindCellById(1);
    EXPECT_EQ(page.GetHoveredCell(), right);
    EXPECT_FALSE(right->GetMergeItem(kSideTop)->IsEnabled());
    EXPECT_TRUE(right->GetMergeItem(kSideLeft)->IsEnabled());
    ASSERT_TRUE(Click(page, kActionMergeLeft));
    ASSERT_EQ(page.Cells().size(), 1u);
    EXPECT_EQ(page.Cells()[0]->GetId(), 0);  // renumbered
    EXPECT_EQ(page.VerticalLines().size(), 2u);
    f.collection.SetEditMode(false);
}

TEST(PageEdit, PickerClickBuildsTheChosenGrid) {
    ResetInput();
    CCollectionFixture f(1);
    CGridPage& page = *f.collection.GetPage(0);
    f.collection.SetEditMode(true);
    Hover(page, {500, 400});
    CPageGridPicker* picker = page.GetPageToolbar();
    ASSERT_NE(picker, nullptr);
    POINT p{2 + CPageGridPicker::kSquare * 2 + 3, 2 + CPageGridPicker::kSquare + 3};  // third column, second row
    ClientToScreen(picker->GetSafeHwnd(), &p);
    InjectMouseMove(p);
    InjectMouseButton(VK_LBUTTON, true);
    InjectMouseButton(VK_LBUTTON, false);
    PumpAll();
    EXPECT_EQ(page.Cells().size(), 6u);
    EXPECT_EQ(Positions(page.HorizontalLines()), (std::vector<double>{0, 0.5, 1}));
    f.collection.SetEditMode(false);
}

TEST(PageEdit, NothingShowsOutsideAMainFrame) {
    CCollectionFixture f(1);
    f.scope.host.mainFrames = false;
    f.collection.SetEditMode(true);
    EXPECT_TRUE(f.collection.GetPage(0)->IsEditMode());
    EXPECT_TRUE(f.collection.GetPage(0)->GetLineToolbars().empty());
    f.collection.SetEditMode(false);
}

TEST(PageEdit, PagesOfAScreenShownDuringEditModeJoinIt) {
    CCollectionFixture f(1);
    f.collection.AddVirtualHP("two");
    f.collection.SetActiveVirtualHP(0);
    f.collection.SetEditMode(true);
    f.collection.SetActiveVirtualHP(1);
    CGridPage* page = f.collection.GetPage(0);
    EXPECT_TRUE(page->IsEditMode());
    EXPECT_EQ(page->GetLineToolbars().size(), 4u);
    // The page no longer shown keeps no toolbars on screen.
    EXPECT_TRUE(f.Protocol(0).GetPage(0)->GetLineToolbars().empty());
    f.collection.SetEditMode(false);
}
