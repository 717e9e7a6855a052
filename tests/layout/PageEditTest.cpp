/*
 * Drives a page's edit mode with real windows and injected mouse input, then checks the toolbars,
 * grid lines and cells that come out of it. A test switches edit mode on through the collection or
 * the page itself, uses Hover to give the cell under the cursor its tools, and uses Click to press
 * a toolbar button found by its action. Injected input takes effect when the message queue is
 * pumped, so the helpers pump before a test reads any state. Tests that draw buttons declare the
 * icon scope ahead of the page fixture, so the page and its buttons are destroyed while the icon
 * manager still exists.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "commands/SystemItem.h"
#include "layout/PageEdit.h"
#include "platform/Gdi.h"
#include "tests/layout/CollectionFixture.h"
#include "widgets/Button.h"
#include "widgets/IconManager.h"
#include "widgets/InactiveWnd.h"
#include "widgets/ToolbarTip.h"
#include "tests/common/ScreenPng.h"

using namespace qvtest;

namespace {

// An entry without an item, such as the gap between two buttons, comes out as 0. Comparing the
// whole list therefore checks the order and the gaps as well as the actions.
std::vector<int32_t> Actions(const CPageEditToolbar& toolbar) {
    std::vector<int32_t> out;
    for (const auto& b : toolbar.Buttons()) out.push_back(b.item ? b.item->GetAction() : 0);
    return out;
}

// The buttons draw their pictures through the process's icon manager.
struct SIconScope {
    // The manager belongs to the process, so two of these scopes must not overlap. Locals are
    // destroyed in reverse order, which is why a test declares this one before its page.
    SIconScope() { CreateIconManager(); }
    ~SIconScope() { FreeIconManager(); }
};

RECT ScreenRect(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    return r;
}

POINT Centre(const RECT& r) { return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

// Clicks the nth button of the action on the page's toolbars.
bool Click(CGridPage& page, int32_t action, int nth = 0) {
    // Line toolbars come first and cell toolbars after them, and nth counts matches across both
    // groups in that order. The count drops only on a matching button, because && stops earlier
    // for the others: nth = 1 passes over the first match and presses the second.
    std::vector<CPageEditToolbar*> all;
    for (const auto& t : page.GetLineToolbars()) all.push_back(t.get());
    for (const auto& t : page.CellToolbars()) all.push_back(t.get());
    for (CPageEditToolbar* t : all)
        for (const auto& b : t->Buttons())
            if (b.item && b.item->GetAction() == action && nth-- == 0) {
                if (!b.button) return false;
                const POINT p = Centre(ScreenRect(b.button->GetSafeHwnd()));
                // The button calls carry no position, so the cursor has to be on the button before
                // the press.
                InjectMouseMove(p);
                InjectMouseButton(VK_LBUTTON, true);
                InjectMouseButton(VK_LBUTTON, false);
                PumpAll();
                // True means that the press was delivered, not that the action did anything; a
                // disabled button gives true as well. Returning here also keeps the loops off
                // toolbars that the action may have destroyed while the queue was pumped.
                return true;
            }
    return false;
}

void Hover(CGridPage& page, POINT screen) {
    // TrackHover takes no point, so the cursor is moved and the queue emptied before the page is
    // asked to look again.
    InjectMouseMove(screen);
    PumpAll();
    page.TrackHover();
}

}  // namespace

TEST(PageEdit, SingleCellPageShowsCornersCellToolsAndAGridPicker) {
    ResetInput();
    SIconScope icons;
    CCollectionFixture f(1);
    CGridPage& page = *f.collection.GetPage(0);
    f.collection.SetEditMode(true);
    EXPECT_TRUE(page.IsEditMode());
    // One toolbar for each corner of the page. Each holds two items, an insert for the vertical
    // and one for the horizontal border that meet there.
    ASSERT_EQ(page.GetLineToolbars().size(), 4u);
    for (const auto& t : page.GetLineToolbars()) EXPECT_EQ(t->ItemCount(), 2u);
    EXPECT_EQ(Actions(*page.GetLineToolbars()[0]), (std::vector<int32_t>{kActionInsertColumn, kActionInsertRow}));
    RECT r{};
    GetWindowRect(page.GetLineToolbars()[0]->GetSafeHwnd(), &r);
    EXPECT_EQ(r.left, 0);  // top-left corner, hanging down and right
    EXPECT_EQ(r.top, 0);

    Hover(page, {500, 400});
    // Asserted rather than expected, because the lines below use the hovered cell's items and
    // would go through null pointers without them.
    ASSERT_EQ(page.GetHoveredCell(), page.Cells()[0].get());
    ASSERT_EQ(page.CellToolbars().size(), 4u);
    CGridCell* cell = page.Cells()[0].get();
    for (int side = 0; side < 4; ++side) {
        EXPECT_TRUE(cell->GetSplitItem(side)->IsEnabled()) << side;
        EXPECT_TRUE(cell->GetMergeItem(side)->IsEnabled()) << side;  // the page counts as the neighbour
    }
    // The toolbar at index 1 belongs to the left side: split, a gap, then merge.
    EXPECT_EQ(Actions(*page.CellToolbars()[1]), (std::vector<int32_t>{kActionSplitLeft, 0, kActionMergeLeft}));
    ASSERT_NE(page.GetPageToolbar(), nullptr);
    // 2 x 1000 / (3 x 184) columns and 2 x 800 / (3 x 184) rows.
    EXPECT_EQ(page.GetPageToolbar()->GetColumns(), 3);
    // Both quotients are rounded down: 2000 / 552 is about 3.6 and gives 3, 1600 / 552 is about
    // 2.9 and gives 2.
    EXPECT_EQ(page.GetPageToolbar()->GetRows(), 2);
    // The picture is written only when the variable names a folder. Pumping first lets pending
    // paints reach the screen before it is captured.
    if (const char* folder = std::getenv("QV_SAVE_SCREENS")) {
        PumpAll();
        SaveScreenPng(std::string(folder) + "/edit_mode.png");
    }

    // Merging with the page changes nothing.
    ASSERT_TRUE(Click(page, kActionMergeLeft));
    EXPECT_EQ(page.Cells().size(), 1u);

    // Leaving the page takes the cell tools away.
    Hover(page, {1500, 900});
    // The point (1500, 900) lies outside the page of 1000 x 800, so no cell is hovered.
    EXPECT_EQ(page.GetHoveredCell(), nullptr);
    EXPECT_TRUE(page.CellToolbars().empty());
    EXPECT_EQ(page.GetPageToolbar(), nullptr);

    f.collection.SetEditMode(false);
    EXPECT_FALSE(page.IsEditMode());
    EXPECT_TRUE(page.GetLineToolbars().empty());
}

TEST(PageEdit, GridPickerLimitsFollowTheMinimumCellSize) {
    // The page size and the minimum panel size go in, the largest grid on offer comes out. With a
    // minimum of 20 both directions stop at 8, the upper limit. A height of 200 gives 400 / 552,
    // which rounds down to 0 rows and is not raised to 1.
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
    SIconScope icons;
    CHostScope scope;
    // A split at the left or right halves the width and one at the top or bottom halves the
    // height. The page is too narrow at 300 for the first but high enough at 800 for the second.
    CPageFixture f(300, 800);
    f.page->SetGrid(1, 1);
    f.page->BeginEditMode(true);
    Hover(*f.page, {150, 400});
    CGridCell* cell = f.page->Cells()[0].get();
    ASSERT_NE(cell->GetSplitItem(kSideLeft), nullptr);
    EXPECT_FALSE(cell->GetSplitItem(kSideLeft)->IsEnabled());
    EXPECT_FALSE(cell->GetSplitItem(kSideRight)->IsEnabled());
    EXPECT_TRUE(cell->GetSplitItem(kSideTop)->IsEnabled());
    // The buttons show it: greyed for the splits not offered.
    for (const auto& t : f.page->CellToolbars())
        for (const auto& b : t->Buttons()) {
            // Gaps have no item, so there is no button state to compare.
            if (!b.item || !b.button) continue;
            // Items are compared by address: the button holds the same object that the cell hands
            // out.
            const bool off = b.item == cell->GetSplitItem(kSideLeft) || b.item == cell->GetSplitItem(kSideRight);
            EXPECT_EQ(b.button->GetState() == kButtonDisabled, off) << b.item->GetAction();
        }
    // A disabled button does nothing when clicked.
    ASSERT_TRUE(Click(*f.page, kActionSplitLeft));
    // Click returned true above although nothing was split, so the cell count is what shows that
    // the button was disabled.
    EXPECT_EQ(f.page->Cells().size(), 1u);
    ASSERT_TRUE(Click(*f.page, kActionSplitBottom));
    ASSERT_EQ(f.page->Cells().size(), 2u);
    // The new cell's top line lies halfway down the page, so the split made two equal halves.
    EXPECT_DOUBLE_EQ(f.page->Cells()[1]->TopLine()->GetPosition(), 0.5);
    f.page->EndEditMode(true);
}

TEST(PageEdit, InnerLineHasLockAndInsertAtBothEnds) {
    ResetInput();
    SIconScope icons;
    CCollectionFixture f(1);
    CGridPage& page = *f.collection.GetPage(0);
    page.SetGrid(2, 1);
    f.collection.SetEditMode(true);
    // The list is not sorted by position: the two borders come first and the inner line, at 0.5,
    // follows them at index 2.
    CGridLine* inner = page.VerticalLines()[2];
    std::vector<std::vector<int32_t>> ends;
    for (const auto& t : page.GetLineToolbars())
        if (t->GetLine() == inner) ends.push_back(Actions(*t));
    // An inner line has one toolbar at each end. Their contents mirror each other, so the order of
    // the two lists matters in the checks below.
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_EQ(ends[0], (std::vector<int32_t>{kActionLockVerLine, 0, kActionInsertColumn}));
    EXPECT_EQ(ends[1], (std::vector<int32_t>{kActionInsertColumn, 0, kActionLockVerLine}));

    ASSERT_TRUE(Click(page, kActionLockVerLine));
    EXPECT_TRUE(inner->IsLocked());
    EXPECT_EQ(inner->GetLockItem()->GetStateValue()->GetValue(), 1);
    // The second match is the lock button at the line's other end. Both buttons act on one state,
    // so this press undoes the first.
    ASSERT_TRUE(Click(page, kActionLockVerLine, 1));
    EXPECT_FALSE(inner->IsLocked());
    EXPECT_EQ(inner->GetLockItem()->GetStateValue()->GetValue(), 0);

    // A moved line takes its tools along.
    inner->SetPosition(0.7);
    // Setting the position changes the line alone; this call makes the windows follow it.
    page.LayoutChanged();
    for (const auto& t : page.GetLineToolbars())
        if (t->GetLine() == inner) {
            const RECT r = ScreenRect(t->GetSafeHwnd());
            // 0.7 of a page 1000 pixels wide is 700. One pixel of slack covers the rounding when
            // the toolbar's middle is halved to a whole number.
            EXPECT_LE(std::abs((r.left + r.right) / 2 - 700), 1);
        }
    inner->SetPosition(0.5);
    page.LayoutChanged();

    // Insert on the inner line: three even columns, and the toolbars follow.
    const int forgets = f.scope.host.forgetLayout;
    ASSERT_TRUE(Click(page, kActionInsertColumn, 2));
    // Three columns need four vertical lines, at 0, 1/3, 2/3 and 1. The inner two are compared
    // with a tolerance because thirds have no exact double.
    const std::vector<double> columns = Positions(page.VerticalLines());
    ASSERT_EQ(columns.size(), 4u);
    EXPECT_NEAR(columns[1], 1.0 / 3, 1e-12);
    EXPECT_NEAR(columns[2], 2.0 / 3, 1e-12);
    // Compared with the count taken just before the click, so that the single insert has to
    // account for exactly one call.
    EXPECT_EQ(f.scope.host.forgetLayout, forgets + 1);
    size_t inners = 0;
    for (const auto& t : page.GetLineToolbars())
        if (t->GetLine() != page.LeftLine() && t->GetLine() != page.RightLine()) ++inners;
    // Two inner lines with a toolbar at both ends of each.
    EXPECT_EQ(inners, 4u);
    f.collection.SetEditMode(false);
}

TEST(PageEdit, HoverMovesTheCellToolsAndMergeJoinsCells) {
    ResetInput();
    SIconScope icons;
    CCollectionFixture f(1);
    CGridPage& page = *f.collection.GetPage(0);
    page.SetGrid(2, 1);
    f.collection.SetEditMode(true);
    Hover(page, {250, 400});
    EXPECT_EQ(page.GetHoveredCell(), page.FindCellById(0));
    EXPECT_EQ(page.GetPageToolbar(), nullptr);  // no picker on a page of two cells
    Hover(page, {750, 400});
    // This pointer must not be used after the merge below, which leaves the page with a single
    // cell.
    CGridCell* right = page.FindCellById(1);
    EXPECT_EQ(page.GetHoveredCell(), right);
    // No cell lies above this one. With two cells on the page the page itself no longer stands in
    // as the neighbour, as it does for a single cell.
    EXPECT_FALSE(right->GetMergeItem(kSideTop)->IsEnabled());
    EXPECT_TRUE(right->GetMergeItem(kSideLeft)->IsEnabled());
    // Click finds this action on the right cell's toolbar, because the cell tools belong to the
    // hovered cell.
    ASSERT_TRUE(Click(page, kActionMergeLeft));
    ASSERT_EQ(page.Cells().size(), 1u);
    EXPECT_EQ(page.Cells()[0]->GetId(), 0);  // renumbered
    // The line between the cells went with the merge and only the two borders remain.
    EXPECT_EQ(page.VerticalLines().size(), 2u);
    f.collection.SetEditMode(false);
}

TEST(PageEdit, PickerClickBuildsTheChosenGrid) {
    ResetInput();
    SIconScope icons;
    CCollectionFixture f(1);
    CGridPage& page = *f.collection.GetPage(0);
    f.collection.SetEditMode(true);
    Hover(page, {500, 400});
    CTQPageGridLayout* picker = page.GetPageToolbar();
    ASSERT_NE(picker, nullptr);
    // Centred on the cell, above the page.
    const RECT box = ScreenRect(picker->GetSafeHwnd());
    EXPECT_LE(std::abs((box.left + box.right) / 2 - 500), 1);
    EXPECT_LE(std::abs((box.top + box.bottom) / 2 - 400), 1);
    // Third column, second row: the block lights and the click builds it.
    auto* cell = dynamic_cast<CWindowObject*>(picker->Items()[static_cast<size_t>(1 * picker->GetColumns() + 2)]);
    // The squares are stored row by row, so the third column of the second row is index 1 x 3 + 2
    // = 5 with three columns on offer.
    ASSERT_NE(cell, nullptr);
    InjectMouseMove(Centre(ScreenRect(cell->GetSafeHwnd())));
    PumpAll();
    page.TrackHover();  // over the picker the page keeps its tools
    ASSERT_EQ(page.GetPageToolbar(), picker);
    // The block runs from the first square to the hovered one: 3 columns x 2 rows.
    EXPECT_EQ(picker->LitCellCount(), 6);
    // The cursor still rests on the chosen square, so the press needs no further move. The picker
    // is destroyed by the click, and its pointer must not be used afterwards.
    InjectMouseButton(VK_LBUTTON, true);
    InjectMouseButton(VK_LBUTTON, false);
    PumpAll();
    EXPECT_EQ(page.Cells().size(), 6u);
    EXPECT_EQ(Positions(page.HorizontalLines()), (std::vector<double>{0, 0.5, 1}));
    EXPECT_EQ(page.GetPageToolbar(), nullptr);  // a page of six cells has no picker
    EXPECT_TRUE(page.IsEditMode());
    EXPECT_FALSE(page.GetLineToolbars().empty());  // the new lines have their tools
    f.collection.SetEditMode(false);
}

// Every edit item knows the toolbars that show it; a toolbar goes with the
// last item released from it, and an item that goes takes its toolbars along.
TEST(PageEdit, ItemsKnowTheirToolbarsAndToolbarsGoWithTheirLastItem) {
    ResetInput();
    SIconScope icons;
    CCollectionFixture f(1);
    CGridPage& page = *f.collection.GetPage(0);
    page.SetGrid(2, 1);
    f.collection.SetEditMode(true);
    CGridLine* inner = page.VerticalLines()[2];
    CPageEditItem* lock = inner->GetLockItem();
    CPageEditItem* insert = inner->GetInsertItem();
    ASSERT_NE(lock, nullptr);
    ASSERT_NE(insert, nullptr);
    // The two ends of the inner line show both its items.
    ASSERT_EQ(lock->Toolbars().size(), 2u);
    // The vectors hold pointers, so equality means the very same two toolbars in the same order.
    EXPECT_EQ(insert->Toolbars(), lock->Toolbars());
    // The left border's insert shows at the top-left and bottom-left corners.
    EXPECT_EQ(page.LeftLine()->GetInsertItem()->Toolbars().size(), 2u);
    const size_t all = page.GetLineToolbars().size();
    // Four corners and the two ends of the inner line.
    EXPECT_EQ(all, 6u);

    // Each end still shows the insert item, so both toolbars stay with one item apiece. They go
    // when that item is released too.
    lock->ReleaseFromToolbars();
    EXPECT_TRUE(lock->Toolbars().empty());
    ASSERT_EQ(insert->Toolbars().size(), 2u);
    for (CPageEditToolbar* t : insert->Toolbars()) EXPECT_EQ(t->ItemCount(), 1u);
    EXPECT_EQ(page.GetLineToolbars().size(), all);
    insert->ReleaseFromToolbars();
    EXPECT_EQ(page.GetLineToolbars().size(), all - 2);  // both ends are gone

    // The hovered cell's items: one toolbar each; hiding them takes the toolbars.
    Hover(page, {250, 400});
    CGridCell* left = page.FindCellById(0);
    ASSERT_EQ(page.GetHoveredCell(), left);
    ASSERT_EQ(page.CellToolbars().size(), 4u);
    for (int side = 0; side < 4; ++side) {
        ASSERT_EQ(left->GetSplitItem(side)->Toolbars().size(), 1u) << side;
        // The split and merge items of one side share a toolbar.
        EXPECT_EQ(left->GetSplitItem(side)->Toolbars(), left->GetMergeItem(side)->Toolbars()) << side;
    }
    left->HideEditItems();
    EXPECT_TRUE(page.CellToolbars().empty());
    // Hiding releases the items from their toolbars but does not destroy them: the split item can
    // still be asked.
    EXPECT_TRUE(left->GetSplitItem(kSideTop)->Toolbars().empty());

    // A line that goes while its tools show takes its toolbars with it.
    f.collection.SetEditMode(false);
    // Switching edit mode off and on builds the line toolbars anew, including the two released
    // above.
    f.collection.SetEditMode(true);
    ASSERT_EQ(page.GetLineToolbars().size(), all);
    inner = page.VerticalLines()[2];
    // A copy, not a reference, because the line and its items are gone after the merge. The
    // pointers in it may then dangle, so they are compared and never followed.
    const std::vector<CPageEditToolbar*> ends = inner->GetLockItem()->Toolbars();
    ASSERT_EQ(ends.size(), 2u);
    ASSERT_TRUE(page.FindCellById(1)->Merge(kSideLeft));  // the inner line goes
    EXPECT_EQ(page.VerticalLines().size(), 2u);
    for (const auto& t : page.GetLineToolbars())
        EXPECT_TRUE(std::find(ends.begin(), ends.end(), t.get()) == ends.end());
    PumpAll();

    // Leaving edit mode releases every item: no toolbar is left.
    Hover(page, {500, 400});
    ASSERT_NE(page.Cells()[0]->GetMergeItem(kSideLeft), nullptr);
    f.collection.SetEditMode(false);
    EXPECT_TRUE(page.GetLineToolbars().empty());
    // The border's insert item outlives edit mode and merely loses its toolbars, unlike the merge
    // item checked next.
    EXPECT_TRUE(page.LeftLine()->GetInsertItem()->Toolbars().empty());
    EXPECT_EQ(page.Cells()[0]->GetMergeItem(kSideLeft), nullptr);  // merge items are freed
}

TEST(PageEdit, NothingShowsOutsideAMainFrame) {
    CCollectionFixture f(1);
    // Set before edit mode starts, since the toolbars would be made at that moment. The page still
    // enters edit mode; only its tools are held back.
    f.scope.host.mainFrames = false;
    f.collection.SetEditMode(true);
    EXPECT_TRUE(f.collection.GetPage(0)->IsEditMode());
    EXPECT_TRUE(f.collection.GetPage(0)->GetLineToolbars().empty());
    f.collection.SetEditMode(false);
}

namespace {

// A frame that a modal window can cover with its inactive overlay.
class CCoverableGridView final : public CWindowObject, public IGridView, public CTQInactiveWnd {
public:
    explicit CCoverableGridView(const RECT& monitor) {
        // The window class has to be registered before CreateEx can name it, and the window is
        // created before it is handed over as the one to cover.
        EnsureClass("QvCoverableGridView");
        CreateEx(0, "QvCoverableGridView", "", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, monitor, nullptr);
        SetCoveredWindow(this);
    }
    ~CCoverableGridView() override { DestroyWindow(); }
    HWND GetHwnd() const override { return GetSafeHwnd(); }
    CGridPage* GetShownPage() const override { return shown; }
    void SetShownPage(CGridPage* p) override { shown = p; }
    bool IsVisible() const override { return true; }
    // Borrowed: the view neither creates nor deletes the page it shows.
    CGridPage* shown = nullptr;
};

}  // namespace

TEST(PageEdit, NoToolsWhileAModalWindowCoversTheFrame) {
    ResetInput();
    SIconScope icons;
    CHostScope scope;
    CTestPanelFactory factory;
    CCoverableGridView frame(RECT{0, 0, 1000, 800});
    SGridViewRecord record;
    record.view = &frame;
    record.client = RECT{0, 0, 1000, 800};
    record.factory = &factory;
    // Declared after the frame, the factory and the record, so that it is destroyed before them:
    // the record carries plain pointers to the first two.
    CGridPage page;
    ASSERT_TRUE(page.Create(record, nullptr, nullptr, 0, true));
    SetWindowPos(page.GetSafeHwnd(), nullptr, 0, 0, 1000, 800, SWP_NOZORDER | SWP_NOACTIVATE);
    page.SetGrid(2, 1);
    // The frame is covered before edit mode begins, so the mode is on while no toolbar has been
    // made.
    frame.SetInactive(true);
    page.BeginEditMode(true);
    EXPECT_TRUE(page.IsEditMode());
    EXPECT_TRUE(page.GetLineToolbars().empty());
    frame.SetInactive(false);
    // With the overlay lifted, this call brings up what was held back: four corners and the two
    // ends of the inner line.
    page.ShowEditToolbars();
    EXPECT_EQ(page.GetLineToolbars().size(), 6u);
    page.EndEditMode(true);
}

TEST(PageEdit, PagesOfAScreenShownDuringEditModeJoinIt) {
    CCollectionFixture f(1);
    f.collection.AddVirtualHP("two");
    f.collection.SetActiveVirtualHP(0);
    f.collection.SetEditMode(true);
    f.collection.SetActiveVirtualHP(1);
    // Page 0 of the screen that is active now, the second one. The first screen's page is reached
    // through Protocol(0) below.
    CGridPage* page = f.collection.GetPage(0);
    EXPECT_TRUE(page->IsEditMode());
    EXPECT_EQ(page->GetLineToolbars().size(), 4u);
    // The page no longer shown keeps no toolbars on screen.
    EXPECT_TRUE(f.Protocol(0).GetPage(0)->GetLineToolbars().empty());
    f.collection.SetEditMode(false);
}

namespace {

// Sum of the channel differences of two screen pixels.
int Distance(uint32_t a, uint32_t b) {
    int d = 0;
    // The top byte is left out, so the result runs from 0 to 765. Each channel becomes an int
    // before the subtraction, which would wrap around in unsigned arithmetic. For example,
    // 0x102030 and 0x112233 differ by 3 + 2 + 1 = 6.
    for (int shift : {0, 8, 16}) d += std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF));
    return d;
}

}  // namespace

TEST(PageEdit, ToolbarsAndPicturesFollowTheMonitorUnit) {
    struct SCase {
        int unit, dpi, pen;
    };
    // The pen is 1/16 of the unit: 32 / 16 = 2 and 48 / 16 = 3. The dpi value only labels the
    // trace and the saved picture; the unit is what the host reports.
    for (SCase c : {SCase{32, 96, 2}, SCase{48, 144, 3}}) {
        SCOPED_TRACE(c.dpi);
        ResetInput();
        SIconScope icons;
        CCollectionFixture f(1);
        // Has to be in place before edit mode starts, because the toolbars are built then.
        f.scope.host.toolbarUnit = c.unit;
        CGridPage& page = *f.collection.GetPage(0);
        f.collection.SetEditMode(true);
        ASSERT_EQ(page.GetLineToolbars().size(), 4u);
        const CPageEditToolbar& corner = *page.GetLineToolbars()[0];
        // One unit high, two one-unit buttons a pixel apart, 1/32 unit margins.
        const int margin = (c.unit + 16) / 32;
        const RECT r = ScreenRect(corner.GetSafeHwnd());
        // The margin is rounded to 1 pixel for unit 32 and 2 for unit 48. That makes the corner
        // toolbar 67 x 34 pixels in the first case and 101 x 52 in the second.
        EXPECT_EQ(r.Height(), c.unit + 2 * margin);
        EXPECT_EQ(r.Width(), 2 * c.unit + 1 + 2 * margin);
        EXPECT_EQ(r.left, 0);
        EXPECT_EQ(r.top, 0);
        for (const auto& b : corner.Buttons()) {
            ASSERT_NE(b.button, nullptr);
            ASSERT_NE(b.button->GetIcon(), nullptr);  // a picture, not the text
            EXPECT_EQ(b.button->GetIcon()->height, static_cast<uint32_t>(c.unit));
        }

        Hover(page, {500, 400});
        ASSERT_EQ(page.CellToolbars().size(), 4u);
        // The grid picker's squares are one unit of the monitor.
        CTQPageGridLayout* picker = page.GetPageToolbar();
        ASSERT_NE(picker, nullptr);
        ASSERT_FALSE(picker->Items().empty());
        auto* square = dynamic_cast<CWindowObject*>(picker->Items()[0]);
        ASSERT_NE(square, nullptr);
        EXPECT_EQ(ScreenRect(square->GetSafeHwnd()).Width(), c.unit);
        EXPECT_EQ(ScreenRect(square->GetSafeHwnd()).Height(), c.unit);
        // Lit the way the user sees it while choosing 2 x 1.
        InjectMouseMove(Centre(ScreenRect(dynamic_cast<CWindowObject*>(picker->Items()[1])->GetSafeHwnd())));
        PumpAll();
        EXPECT_EQ(picker->LitCellCount(), 2);
        // Lets the newly lit squares paint before the screen is captured.
        PumpAll();
        SaveScreenPng("page_edit_" + std::to_string(c.dpi) + "dpi.png");
        auto screen = CaptureScreen();
        ASSERT_NE(screen, nullptr);
        // The insert-column picture's middle line is drawn, not scaled: a
        // stroke exactly one pen (1/16 unit) wide.
        const RECT button = ScreenRect(corner.Buttons()[0].button->GetSafeHwnd());
        const int y = button.top + c.unit * 3 / 10;
        // The background is sampled on the same row, left of the stretch scanned for the stroke.
        const uint32_t back = screen->Pixel(button.left + c.unit * 3 / 10, y);
        int ink = 0;
        // For unit 32 this covers offsets 11 to 18, for unit 48 offsets 16 to 27. A pixel counts
        // as ink when it differs from the background by more than 90 of 765, so faint differences
        // are ignored.
        for (int x = button.left + c.unit * 35 / 100; x < button.left + c.unit * 60 / 100; ++x)
            if (Distance(screen->Pixel(x, y), back) > 90) ++ink;
        EXPECT_EQ(ink, c.pen);
        f.collection.SetEditMode(false);
    }
}

TEST(PageEdit, HoveringAButtonShowsItsTipAndTheLockShowsItsState) {
    ResetInput();
    SIconScope icons;
    CCollectionFixture f(1);
    CGridPage& page = *f.collection.GetPage(0);
    page.SetGrid(2, 1);
    f.collection.SetEditMode(true);
    CGridLine* inner = page.VerticalLines()[2];
    CPageEditToolbar* top = nullptr;
    for (const auto& t : page.GetLineToolbars())
        if (t->GetLine() == inner && !top) top = t.get();
    ASSERT_NE(top, nullptr);
    // An item shows in two toolbars here, so its button has to be looked up in the one being
    // tested.
    CTQButton* lock = top->ButtonOf(inner->GetLockItem());
    CTQButton* insert = top->ButtonOf(inner->GetInsertItem());
    ASSERT_NE(lock, nullptr);
    ASSERT_NE(insert, nullptr);
    const RECT lockRect = ScreenRect(lock->GetSafeHwnd());
    auto before = CaptureScreen();
    // Taken one pixel inside the button's corner before the cursor reaches it, as the baseline for
    // the checked look at the end.
    const uint32_t unchecked = before->Pixel(lockRect.left + 1, lockRect.top + 1);

    InjectMouseMove(Centre(lockRect));
    PumpAll();
    CTQToolbarTip* tip = top->GetTip();
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(tip->GetTextSource()->GetName(), "Lock line");
    EXPECT_TRUE(IsWindowVisible(tip->GetSafeHwnd()));
    const RECT tipRect = ScreenRect(tip->GetSafeHwnd());
    EXPECT_GE(tipRect.top, ScreenRect(top->GetSafeHwnd()).top);  // it hangs under the toolbar
    // The tip shows on screen: its pixels are not the page's.
    auto shown = CaptureScreen();
    int changed = 0;
    for (int y = tipRect.top; y < tipRect.bottom; ++y)
        for (int x = tipRect.left; x < tipRect.right; ++x)
            if (Distance(shown->Pixel(x, y), before->Pixel(x, y)) > 30) ++changed;
    // More than a quarter of the tip's area must have changed, which a few stray pixels could not
    // achieve.
    EXPECT_GT(changed, (tipRect.right - tipRect.left) * (tipRect.bottom - tipRect.top) / 4);

    // The next button takes the same tip over with its own text.
    InjectMouseMove(Centre(ScreenRect(insert->GetSafeHwnd())));
    PumpAll();
    EXPECT_EQ(top->GetTip(), tip);
    EXPECT_EQ(tip->GetTextSource()->GetName(), "Insert column");

    // Leaving the toolbar hides the tip once its timer fires.
    InjectMouseMove({500, 400});
    PumpAll();
    // The timer message is sent directly instead of waiting for it. SendMessage returns after the
    // toolbar has handled it, so the tip can be checked at once.
    SendMessage(top->GetSafeHwnd(), WM_TIMER, CTQToolbar::kHideTipTimer, 0);
    EXPECT_EQ(top->GetTip(), nullptr);

    // A click locks the line and the button stays checked, highlighted.
    ASSERT_TRUE(Click(page, kActionLockVerLine));
    EXPECT_TRUE(inner->IsLocked());
    // Moves the cursor off the button first, so that the state and colour read below are those of
    // a checked button and not of a hovered one.
    InjectMouseMove({500, 400});
    PumpAll();
    EXPECT_TRUE(lock->IsChecked());
    EXPECT_EQ(lock->GetState(), kButtonChecked);
    auto locked = CaptureScreen();
    EXPECT_GT(Distance(locked->Pixel(lockRect.left + 1, lockRect.top + 1), unchecked), 30);
    f.collection.SetEditMode(false);
}
