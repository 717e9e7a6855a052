/*
 * Drives real grid pages, cells and panels through their public calls, then checks the outcome in
 * window rectangles, parent windows and pixels read back from the painted surface. A cell owns a
 * plain default panel and may hold one content panel on top of it; the tests follow that content
 * as it is created, swapped, dropped, maximised, carried off the page and handed back. Colours,
 * session state and input permission come from a host object that each test changes directly, so a
 * repaint is needed before a change shows in pixels. The full-screen window is a double that
 * records its calls, because the order of release and carry matters as much as the final state.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "layout/PanelFullscreenHost.h"
#include "tests/layout/CollectionFixture.h"
#include "tests/layout/LayoutTestSupport.h"

using namespace qvtest;

namespace {

// Returns one painted pixel of a window as a COLORREF. The redraw carries no RDW_INVALIDATE, so it
// paints just the regions already marked invalid; a caller that changed something without
// invalidating would read the old pixel. The surface keeps red in bits 16 to 23 while a COLORREF
// keeps it in the lowest byte, so the channels are taken apart and rebuilt: 0x0A141E becomes
// RGB(10, 20, 30).
COLORREF At(HWND window, int x, int y) {
    PumpAll();
    RedrawWindow(window, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    const uint32_t p = GetWindowSurface(window)->Pixel(x, y);
    return RGB(static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p));
}

// The selection and panel colours differ from each other and from the split line's colours, so a
// single pixel tells which ring or area it belongs to.
constexpr COLORREF kSelected = RGB(0, 250, 250);
constexpr COLORREF kPanel = RGB(10, 20, 30);

}  // namespace

// The spacing around a panel is painted as an outer ring at half the split line's brightness and
// an inner ring at its full colour. When the spacing is odd the outer ring gets the extra pixel: 5
// gives 3 outside and 2 inside.
TEST(CellFrame, SpacingSplitsIntoTwoRingsAroundThePanel) {
    struct SCase {
        int spacing;
        int outer, inner;
    };
    for (SCase c : {SCase{6, 3, 3}, SCase{5, 3, 2}, SCase{2, 1, 1}}) {
        SCOPED_TRACE(c.spacing);
        CHostScope scope;
        scope.host.colors[ColorIndex("SplitLineCol")] = kSplit;
        scope.host.colors[ColorIndex("ImageSelCol")] = kSelected;
        scope.host.colors[ColorIndex("PanelBgrCol")] = kPanel;
        CPageFixture f(100, 50, c.spacing, 10);
        f.page->SetGrid(1, 1);
        CGridCell* cell = f.page->Cells()[0].get();
        const int s = c.spacing;
        // The spacing is taken off all four sides: with 5, a page of 100 x 50 leaves the panel 5,
        // 5, 95, 45.
        EXPECT_EQ(cell->GetPanelRect(), (RECT{s, s, 100 - s, 50 - s}));
        RECT window{};
        GetWindowRect(cell->GetShownPanel()->GetHwnd(), &window);
        // GetWindowRect answers in screen coordinates, so the same numbers as the cell's own
        // rectangle fit only while the fixture's view sits at the screen's origin.
        EXPECT_EQ(window, (RECT{s, s, 100 - s, 50 - s}));

        const HWND hwnd = f.view.GetHwnd();
        // The walk goes inwards from the left edge at half height, clear of the top and bottom
        // rings. With spacing 5, x = 0 to 2 are outer, 3 and 4 inner, and x = 5 is the panel's
        // first column.
        for (int x = 0; x < c.outer; ++x) EXPECT_EQ(At(hwnd, x, 25), kHalfSplit) << x;
        for (int x = c.outer; x < s; ++x) EXPECT_EQ(At(hwnd, x, 25), kSplit) << x;
        EXPECT_EQ(At(hwnd, s, 25), kPanel);
        EXPECT_EQ(At(hwnd, 99, 25), kHalfSplit);
        // This is the lowest row of the bottom inner ring: with spacing 6 the panel ends before
        // row 44, rows 44 to 46 are inner and 47 to 49 outer, and 49 - 3 is 46.
        EXPECT_EQ(At(hwnd, 50, 49 - c.outer), kSplit);
        EXPECT_EQ(At(hwnd, 50, 0), kHalfSplit);

        // The active cell's outer ring takes the selection colour.
        cell->Activate(false);
        // The reading helper repaints invalid regions and nothing else, so the frame is marked
        // before its pixels are compared.
        cell->InvalidateFrame();
        EXPECT_EQ(At(hwnd, 0, 25), kSelected);
        EXPECT_EQ(At(hwnd, c.outer, 25), kSplit);
        if (c.spacing == 6 && std::getenv("QV_SAVE_SCREENS"))
            GetWindowSurface(hwnd)->SavePng(std::string(std::getenv("QV_SAVE_SCREENS")) + "/cell_frame.png");
    }
}

// The study's list colour takes the place of the split line's colour in both rings: the inner ring
// at x = 3 shows it in full, the outer ring at x = 0 at half strength, so green 200 becomes 100.
// The image itself, at x = 50, is untouched.
TEST(CellFrame, ImageOfAListedStudyTakesItsListColour) {
    CHostScope scope;
    scope.host.colors[ColorIndex("SplitLineCol")] = kSplit;
    scope.host.colors[20] = RGB(0, 200, 0);
    CPageFixture f(100, 50, 4, 10);
    f.page->SetGrid(1, 1);
    CGridCell* cell = f.page->Cells()[0].get();
    ASSERT_TRUE(cell->CreateContent("image", ImageState(RGB(1, 2, 3), "s"), false));
    // The cast relies on the fixture's factory making a CTestImagePanel for the kind "image"; the
    // index set here selects the host colour filled in above.
    static_cast<CTestImagePanel*>(cell->GetContent())->colorIndex = 20;
    cell->InvalidateFrame();
    EXPECT_EQ(At(f.view.GetHwnd(), 3, 25), RGB(0, 200, 0));
    EXPECT_EQ(At(f.view.GetHwnd(), 0, 25), RGB(0, 100, 0));
    EXPECT_EQ(At(f.view.GetHwnd(), 50, 25), RGB(1, 2, 3));
}

// Follows ownership through SetPanel: the cell takes over the panel it is given and returns the
// content that was there before, or null when there was none. The default panel is never handed
// out; it is hidden while content shows and comes back when the content leaves.
TEST(CellPanels, SetPanelSwapsAndReturnsTheReplacedPanel) {
    CHostScope scope;
    CPageFixture f(400, 300, 2, 10);
    f.page->SetGrid(2, 1);
    CGridCell* cell = f.page->Cells()[0].get();
    EXPECT_FALSE(cell->ShowDefaultPanel(true));  // nothing to swap without content
    EXPECT_EQ(cell->GetShownPanel(), cell->GetDefaultPanel());

    auto first = std::make_unique<CTestImagePanel>(RGB(1, 1, 1));
    ASSERT_TRUE(first->Create(f.page->GetSafeHwnd(), RECT{0, 0, 10, 10}, false));
    // The plain pointer is kept because the unique_ptr is empty after the move, and the later
    // checks compare identities.
    ICellPanel* raw = first.get();
    EXPECT_EQ(cell->SetPanel(std::move(first)), nullptr);
    EXPECT_EQ(cell->GetContent(), raw);
    EXPECT_EQ(raw->GetGridCell(), cell);
    EXPECT_TRUE(IsWindowVisible(raw->GetHwnd()));
    EXPECT_FALSE(IsWindowVisible(cell->GetDefaultPanel()->GetHwnd()));
    // Handing the cell its own content changes nothing.
    EXPECT_EQ(cell->SetPanel(std::unique_ptr<ICellPanel>(raw)), nullptr);
    // The temporary unique_ptr was a second owner of a panel the cell already holds, so SetPanel
    // has to let go of it without deleting; otherwise the cell would be left with a dangling
    // content pointer.
    EXPECT_EQ(cell->GetContent(), raw);

    // Showing the default panel merely covers the content: the cell still holds it, which is why
    // the call can be reversed and why the content can still be taken out further down.
    EXPECT_TRUE(cell->ShowDefaultPanel(true));
    EXPECT_EQ(cell->GetShownPanel(), cell->GetDefaultPanel());
    EXPECT_TRUE(cell->ShowDefaultPanel(false));

    // A panel that is not an image panel cuts the chain of linked cells.
    CGridCell* other = f.page->Cells()[1].get();
    cell->LinkTo(other);
    auto plain = std::make_unique<CDefaultCellPanel>(RGB(2, 2, 2));
    ASSERT_TRUE(plain->Create(f.page->GetSafeHwnd(), RECT{0, 0, 10, 10}, false));
    std::unique_ptr<ICellPanel> replaced = other->SetPanel(std::move(plain));
    EXPECT_EQ(replaced, nullptr);
    // The link is cut at both ends, though the panel was set on the link's target and not on the
    // cell that made the link.
    EXPECT_EQ(cell->GetLinkedCell(), nullptr);
    EXPECT_EQ(other->GetLinkedFrom(), nullptr);

    // Setting null empties the cell. The content passes to the caller, forgets its cell, and the
    // default panel is shown again.
    replaced = cell->SetPanel(nullptr);
    EXPECT_EQ(replaced.get(), raw);
    EXPECT_EQ(raw->GetGridCell(), nullptr);
    EXPECT_EQ(cell->GetShownPanel(), cell->GetDefaultPanel());

    // Deferred content with an empty state text makes nothing.
    const int made = f.factory.made;
    cell->SetDeferredContent("image", "");
    cell->ApplyDeferredContent(false);
    EXPECT_EQ(f.factory.made, made);
    EXPECT_EQ(cell->GetContent(), nullptr);
}

TEST(CellPanels, BasePanelStateAndReplayedActions) {
    CDefaultCellPanel panel(0);
    // The state text is a number closed by a blank. Leading blanks are skipped, but "255" without
    // the closing blank is refused, as is text that is no number.
    EXPECT_TRUE(panel.ReadState("  255 "));
    EXPECT_EQ(panel.GetBackground(), 255u);
    EXPECT_FALSE(panel.ReadState("255"));
    EXPECT_FALSE(panel.ReadState("x "));
    std::string state;
    // The two refused texts left the colour alone, so 255 is written back, with the closing blank
    // that reading demands.
    panel.WriteState(state, 0);
    EXPECT_EQ(state, "255 ");
    // An action is the name followed directly by its number. The result is 1 when the panel
    // carried it out and 0 when the number is missing or the name is not its own, and then the
    // colour stays as it was.
    EXPECT_EQ(panel.ReplayAction("col"), 0);
    EXPECT_EQ(panel.ReplayAction("col7"), 1);
    EXPECT_EQ(panel.GetBackground(), 7u);
    EXPECT_EQ(panel.ReplayAction("row7"), 0);
    EXPECT_FALSE(panel.Create(nullptr, RECT{0, 10, 10, 0}, false));  // an inverted rectangle is refused
}

// Maximize takes true for the form that covers the page and false for the one that covers the
// whole monitor. The in-page form needs nothing but the page, so it works here without a
// full-screen host, while the other form is quietly declined.
TEST(CellPanels, MaximizeInPageCoversThePageUntilRestored) {
    CHostScope scope;
    CPageFixture f(400, 300, 2, 10);
    f.page->SetGrid(2, 1);
    CGridCell* cell = f.page->Cells()[0].get();
    CDefaultCellPanel* base = cell->GetDefaultPanel();
    base->Maximize(true, nullptr);
    EXPECT_FALSE(base->IsPanelMaximized()) << "only content panels";
    ASSERT_TRUE(cell->CreateContent("image", ImageState(1, "s"), false));
    auto* panel = static_cast<CTestImagePanel*>(cell->GetContent());
    // A grid panel is a CQVPanel of its own cell and container.
    EXPECT_EQ(panel->GetCell(), static_cast<IPanelCell*>(panel));
    EXPECT_EQ(panel->GetContainer(), static_cast<IPanelContainer*>(panel));
    panel->Maximize(false, nullptr);
    EXPECT_FALSE(panel->IsPanelMaximized()) << "no full-screen window: the whole-monitor form stays off";
    panel->Maximize(true, nullptr);
    ASSERT_TRUE(panel->IsMaximizedInPage());
    EXPECT_TRUE(panel->IsDetached());
    EXPECT_EQ(f.page->GetMaximizedCell(), cell);
    RECT r{};
    GetWindowRect(panel->GetHwnd(), &r);
    EXPECT_EQ(r, (RECT{0, 0, 400, 300}));
    // Invalidating the cell and laying out the page would normally move the panel back into its
    // cell; a detached panel has to be passed over, or any relayout would shrink it while it is
    // still marked as maximised.
    cell->Invalidate();
    f.page->LayoutAll();  // a maximised panel is left where it is
    GetWindowRect(panel->GetHwnd(), &r);
    EXPECT_EQ(r, (RECT{0, 0, 400, 300}));
    panel->Maximize(true, nullptr);  // already maximised: nothing more
    EXPECT_TRUE(panel->IsMaximizedInPage());
    // (The virtual protocol tells the content of the cell that was active.)
    panel->OnCellDeactivated(f.page->Cells()[1].get());
    EXPECT_TRUE(panel->IsMaximizedInPage()) << "another cell's activity leaves the in-page form";
    panel->Restore();
    EXPECT_EQ(f.page->GetMaximizedCell(), nullptr);
    GetWindowRect(panel->GetHwnd(), &r);
    // Two columns share 400 pixels, so the left cell spans 0 to 200, and a spacing of 2 on each
    // side leaves 2 to 198 across and 2 to 298 down.
    EXPECT_EQ(r, (RECT{2, 2, 198, 298}));
    panel->Restore();  // a normal panel: nothing
    EXPECT_FALSE(panel->IsPanelMaximized());
}

namespace {

// Carries a panel by making it a child of a window of its own, as the
// frames' full-screen window does.
class CCarryingFullscreen final : public IPanelFullscreenHost {
public:
    // The call is logged before the refusal, so refused attempts count in the recorded order too.
    // The former parent is read before SetParent, which would otherwise lose it, and must be the
    // page that the caller named.
    bool CarryPanel(HWND panel, HWND page) override {
        calls.push_back("carry");
        if (!accept) return false;
        formerParent = GetParent(panel);
        EXPECT_EQ(page, formerParent);
        SetParent(panel, nullptr);
        MoveWindow(panel, 0, 0, 640, 480, TRUE);
        carried = panel;
        return true;
    }
    // A release for any window but the carried one is logged under a different text, so comparing
    // the call list catches it. The parent is put back but not the size; returning to the cell's
    // rectangle is left to the panel's side.
    void ReleasePanel(HWND panel) override {
        calls.push_back(panel == carried ? "release" : "release a panel never carried");
        SetParent(panel, formerParent);
        carried = nullptr;
    }
    std::vector<std::string> calls;
    HWND carried = nullptr, formerParent = nullptr;
    bool accept = true;
};

// Installs the host for the length of a test and clears it even when an ASSERT leaves early, so no
// later test reaches a destroyed double. It is declared before the page fixture, hence the pages
// are torn down while the host is still installed.
struct CFullscreenScope {
    explicit CFullscreenScope(IPanelFullscreenHost* host) { SetPanelFullscreenHost(host); }
    ~CFullscreenScope() { SetPanelFullscreenHost(nullptr); }
};

}  // namespace

// Checks the whole-monitor form from a refused carry to the return into the cell. The page does
// not count this as its own maximised cell, yet its layout must still leave the carried window
// alone.
TEST(CellPanels, WholeMonitorFormIsCarriedByTheApplicationUntilAnotherCellIsActive) {
    CHostScope scope;
    CCarryingFullscreen fullscreen;
    CFullscreenScope installed(&fullscreen);
    CPageFixture f(400, 300, 2, 10);
    f.page->SetGrid(2, 1);
    CGridCell* cell = f.page->Cells()[0].get();
    ASSERT_TRUE(cell->CreateContent("image", ImageState(1, "s"), false));
    auto* panel = static_cast<CTestImagePanel*>(cell->GetContent());

    fullscreen.accept = false;
    panel->Maximize(false, nullptr);
    EXPECT_FALSE(panel->IsPanelMaximized()) << "a refused carry leaves the panel in its cell";
    fullscreen.accept = true;
    panel->Maximize(false, nullptr);
    ASSERT_TRUE(panel->IsPanelMaximized());
    EXPECT_FALSE(panel->IsMaximizedInPage());
    EXPECT_EQ(fullscreen.carried, panel->GetHwnd());
    EXPECT_EQ(f.page->GetMaximizedCell(), nullptr) << "the page itself stays as it was";
    cell->Invalidate();
    f.page->LayoutAll();
    RECT r{};
    GetWindowRect(panel->GetHwnd(), &r);
    EXPECT_EQ(r, (RECT{0, 0, 640, 480})) << "the page leaves a carried panel alone";

    // (The virtual protocol tells the content of the cell that was active.)
    panel->OnCellDeactivated(f.page->Cells()[1].get());
    EXPECT_FALSE(panel->IsPanelMaximized()) << "another cell's activity ends the whole-monitor form";
    // The first "carry" is the refused attempt; it has no release, since the panel never left its
    // cell.
    EXPECT_EQ(fullscreen.calls, (std::vector<std::string>{"carry", "carry", "release"}));
    EXPECT_EQ(GetParent(panel->GetHwnd()), f.page->GetSafeHwnd());
    GetWindowRect(panel->GetHwnd(), &r);
    EXPECT_EQ(r, (RECT{2, 2, 198, 298}));

    // A panel that leaves its cell while carried is given back first.
    panel->Maximize(false, nullptr);
    ASSERT_TRUE(panel->IsPanelMaximized());
    std::unique_ptr<ICellPanel> released = cell->SetPanel(nullptr);
    // The caller now owns the panel, and its window has already gone back to its former parent, so
    // the full-screen host holds no handle to a panel that the caller may destroy.
    EXPECT_EQ(released.get(), static_cast<ICellPanel*>(panel));
    EXPECT_EQ(fullscreen.calls.back(), "release");
    EXPECT_EQ(fullscreen.carried, nullptr);
}

TEST(CellPanels, DroppedPanelReplacesTheContentUnderThePointAndReleaseGivesItBack) {
    CHostScope scope;
    CPageFixture f(400, 200, 2, 10);
    f.page->SetGrid(2, 1);
    CGridCell* right = f.page->FindCellById(1);
    ASSERT_TRUE(right->CreateContent("image", ImageState(1, "old"), false));
    ICellPanel* old = right->GetContent();
    auto dropped = std::make_unique<CTestImagePanel>(RGB(2, 2, 2));
    ASSERT_TRUE(dropped->Create(f.page->GetSafeHwnd(), RECT{0, 0, 10, 10}, false));
    ICellPanel* raw = dropped.get();
    std::unique_ptr<ICellPanel> replaced;
    // The point picks the cell: x = 300 falls into the right column, 200 to 400. The result is 1
    // for a drop that was taken, and the former content comes back through the last argument, so
    // its ownership passes to the caller.
    EXPECT_EQ(f.page->DropPanel({300, 100}, std::move(dropped), replaced), 1);
    EXPECT_EQ(replaced.get(), old);
    EXPECT_EQ(right->GetContent(), raw);
    std::unique_ptr<ICellPanel> none;
    // Nothing is dropped when the point lies off the page, as x = 900 does on a page 400 wide, or
    // when there is no panel to drop; both answer 0.
    EXPECT_EQ(f.page->DropPanel({900, 100}, std::make_unique<CTestImagePanel>(0), none), 0);
    EXPECT_EQ(f.page->DropPanel({300, 100}, nullptr, none), 0);

    EXPECT_EQ(f.page->ReleasePanel(raw), 1);
    EXPECT_EQ(right->GetContent(), nullptr);
    EXPECT_EQ(raw->GetGridCell(), nullptr);
    std::unique_ptr<ICellPanel> owned(raw);  // released panels belong to the caller
    // No cell holds the panel any more, so a second release finds nothing. The pointer is still
    // valid here because the unique_ptr above keeps the panel alive.
    EXPECT_EQ(f.page->ReleasePanel(raw), 0);
}

TEST(CellPanels, MessageTextInAnyScriptDraws) {
    CHostScope scope;
    scope.host.colors[ColorIndex("PanelBgrCol")] = kPanel;
    CPageFixture f(400, 200, 0, 10);
    f.page->SetGrid(1, 1);
    CDefaultCellPanel* panel = f.page->Cells()[0]->GetDefaultPanel();
    // Counts the pixels that differ from the panel's background in a band across the upper part of
    // the panel, x from 42 to 357 and y from 10 to 39. It does not invalidate anything, so a
    // change that fails to ask for a repaint leaves the count as it was.
    auto inked = [&]() {
        PumpAll();
        RedrawWindow(f.view.GetHwnd(), nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
        auto surface = GetWindowSurface(f.view.GetHwnd());
        int count = 0;
        for (int y = 10; y < 40; ++y)
            for (int x = 42; x < 358; ++x) {
                const uint32_t p = surface->Pixel(x, y);
                if (RGB(static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p)) != kPanel)
                    ++count;
            }
        return count;
    };
    EXPECT_EQ(inked(), 0);
    panel->SetMessageText("\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xE4\xB8\x96\xE7\x95\x8C");
    // A loose lower bound shows that text was drawn without tying the test to a font's exact
    // shapes.
    EXPECT_GT(inked(), 20);
    // A text colour equal to the application's background shows only
    // through the alternate colour, when the application enables it.
    struct SCase {
        COLORREF text, background, alternate;
        bool enabled, drawn;
    };
    // In order: text equal to the background with the alternate off draws nothing visible; with it
    // on, the alternate colour shows; an alternate that also equals the background is no help; and
    // text that differs from the background needs no alternate.
    for (SCase c : {SCase{RGB(10, 20, 30), RGB(10, 20, 30), RGB(250, 250, 0), false, false},
                    SCase{RGB(10, 20, 30), RGB(10, 20, 30), RGB(250, 250, 0), true, true},
                    SCase{RGB(10, 20, 30), RGB(10, 20, 30), RGB(10, 20, 30), true, false},
                    SCase{RGB(250, 250, 0), RGB(10, 20, 30), RGB(0, 0, 0), false, true}}) {
        scope.host.panelText = SPanelTextColors{c.text, c.background, c.alternate, c.enabled};
        // New colours in the host do not mark the panel for painting, so it is done by hand before
        // counting.
        InvalidateRect(panel->GetSafeHwnd(), nullptr, FALSE);
        EXPECT_EQ(inked() > 20, c.drawn) << c.text << " on " << c.background << " alternate " << c.enabled;
    }
    // Dark text gets a white shadow, light text a black one.
    EXPECT_EQ(ShadowColorOf(RGB(120, 63, 120)), RGB(255, 255, 255));
    // One channel is enough to count as light: green 64 alone or red 128 alone gets the black
    // shadow, while 120, 63, 120 still counts as dark.
    EXPECT_EQ(ShadowColorOf(RGB(0, 64, 0)), RGB(0, 0, 0));
    EXPECT_EQ(ShadowColorOf(RGB(128, 0, 0)), RGB(0, 0, 0));
    panel->ClearStoredState();
    EXPECT_EQ(panel->GetMessageText(), "");
    // No invalidation is made here by the test, so a count of zero also shows that clearing the
    // state repaints the panel.
    EXPECT_EQ(inked(), 0);
}

TEST(CellPanels, PanelUnderPointFindsTheCellPanelOnItsPageOrOnItsWholeMonitor) {
    CHostScope scope;
    CCarryingFullscreen fullscreen;
    CFullscreenScope installed(&fullscreen);
    CPageFixture f(400, 300, 2, 10);
    f.page->SetGrid(2, 1);
    CGridCell* left = f.page->Cells()[0].get();
    CGridCell* right = f.page->Cells()[1].get();
    ASSERT_TRUE(left->CreateContent("image", ImageState(1, "s"), false));
    PumpAll();
    RECT view{};
    GetWindowRect(f.view.GetHwnd(), &view);
    // Screen points at the middle of each column, measured from the view's actual position: 100
    // falls in the left cell and 300 in the right.
    const POINT inLeft{view.left + 100, view.top + 150}, inRight{view.left + 300, view.top + 150};
    EXPECT_EQ(CGridPage::PanelUnderPoint(inLeft), left->GetContent());
    EXPECT_EQ(CGridPage::PanelUnderPoint(inRight), right->GetShownPanel()) << "an empty cell: its plain panel";
    EXPECT_EQ(right->GetShownPanel(), static_cast<ICellPanel*>(right->GetDefaultPanel()));
    EXPECT_EQ(CGridPage::PanelUnderPoint({view.right + 500, view.bottom + 500}), nullptr) << "no window there";
    scope.host.searchBlocked = true;
    EXPECT_EQ(CGridPage::PanelUnderPoint(inLeft), nullptr) << "the application blocks the search";
    scope.host.searchBlocked = false;

    // Carried onto its monitor the panel is found in its own window.
    auto* panel = static_cast<CTestImagePanel*>(left->GetContent());
    panel->Maximize(false, nullptr);
    ASSERT_TRUE(panel->IsPanelMaximized());
    // The point lies outside the 400 x 300 page but inside the 640 x 480 window the double gives a
    // carried panel, so the answer can come from the carried window alone. After the restore the
    // same point finds nothing.
    EXPECT_EQ(CGridPage::PanelUnderPoint({600, 400}), static_cast<ICellPanel*>(panel));
    panel->Restore();
    EXPECT_EQ(CGridPage::PanelUnderPoint({600, 400}), nullptr);
}

// An empty cell's plain panel: any button press activates its cell, unless
// another viewer of a shared session has control.
TEST(CellPanels, AnyPressOnAnEmptyCellMakesItActive) {
    ResetInput();
    CCollectionFixture f(1, 400, 200);
    CGridPage* page = f.collection.GetPage(0);
    ASSERT_TRUE(page->SetGrid(2, 1));
    CGridCell* left = page->Cells()[0].get();
    CGridCell* right = page->Cells()[1].get();
    // The left cell starts active, so the first press, on the right one, has a change to show.
    left->Activate(true);
    PumpAll();
    struct SPress {
        CGridCell* cell;
        UINT button;
        bool twice;  // a double click
        bool control;  // this viewer has control of the session
    };
    // The presses build on each other and alternate between the cells, so each one with control
    // must move the activity. The third leaves the right cell active, and the fourth, on the left
    // without control, must not change that.
    for (const SPress& p : {SPress{right, VK_RBUTTON, false, true}, SPress{left, VK_MBUTTON, false, true},
                            SPress{right, VK_LBUTTON, true, true}, SPress{left, VK_RBUTTON, false, false}}) {
        f.scope.host.allowInput = p.control;
        const RECT r = p.cell->GetRect();
        POINT at{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        ClientToScreen(page->GetSafeHwnd(), &at);
        InjectMouseMove(at);
        // A double click is two full press and release pairs at the same point.
        for (int i = 0; i < (p.twice ? 2 : 1); ++i) {
            InjectMouseButton(p.button, true);
            InjectMouseButton(p.button, false);
        }
        PumpAll();
        // Without control the expected cell is the right one, where the preceding press left the
        // activity; reordering the cases would break this.
        CGridCell* expected = p.control ? p.cell : right;
        EXPECT_TRUE(expected->IsActive()) << p.button;
        EXPECT_EQ(f.collection.GetActiveVirtualHPObject()->GetActiveCell(), expected) << p.button;
    }
    ResetInput();
}

TEST(CellPanels, PeersCursorsShowOverThePanelsOfAnActiveSessionButNotWhileALineMoves) {
    ResetInput();
    CHostScope scope;
    scope.host.colors[ColorIndex("PanelBgrCol")] = kPanel;
    constexpr COLORREF kPeer = RGB(240, 200, 10);
    scope.host.peerCursors = {{POINT{700, 300}, kPeer}};
    CPageFixture f(1000, 800, 2, 10);
    f.page->SetGrid(2, 1);
    // Forces a full repaint, unlike the other pixel checks here, because changing the session
    // state in the host marks no window for painting. The probe at 703, 303 lies three pixels
    // inside the peer's cursor placed at 700, 300, over the right cell's panel.
    auto peerShown = [&]() {
        PumpAll();
        RedrawWindow(f.view.GetHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        auto surface = GetWindowSurface(f.view.GetHwnd());
        const uint32_t p = surface->Pixel(703, 303);
        return RGB(static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p)) == kPeer;
    };
    EXPECT_FALSE(peerShown()) << "no session";
    scope.host.collaborationState = 3;
    EXPECT_FALSE(peerShown()) << "a session not yet active";
    scope.host.collaborationState = kCollaborationActive;
    EXPECT_TRUE(peerShown());
    if (const char* folder = std::getenv("QV_SAVE_SCREENS"))
        GetWindowSurface(f.view.GetHwnd())->SavePng(std::string(folder) + "/peer_cursor.png");

    // Pressed on the middle line and moved: the panels paint without them.
    InjectMouseMove({500, 400});
    // With two columns on a width of 1000 the middle line is at x = 500, so this press grabs the
    // line and the move to 450 starts the drag.
    InjectMouseButton(VK_LBUTTON, true);
    InjectMouseMove({450, 400});
    PumpAll();
    ASSERT_TRUE(f.page->IsDragging());
    // The count is taken during the drag. The next check repaints everything, so an unchanged
    // count shows that the panels did not ask for the cursors at all, not merely that none landed
    // on the probed pixel.
    const int paints = scope.host.cursorPaints;
    EXPECT_FALSE(peerShown());
    EXPECT_EQ(scope.host.cursorPaints, paints);
    InjectMouseButton(VK_LBUTTON, false);
    PumpAll();
    EXPECT_TRUE(peerShown());
}

// New content made for a cell whose panel is maximised inherits the form of the panel it replaces,
// in the page or on the whole monitor, and falls back to the cell's own rectangle when the carry
// is refused.
TEST(CellPanels, APanelReplacingAMaximisedOneTakesItsPlaceInTheSameForm) {
    CHostScope scope;
    CCarryingFullscreen fullscreen;
    CFullscreenScope installed(&fullscreen);
    CPageFixture f(400, 300, 2, 10);
    f.page->SetGrid(2, 1);
    CGridCell* cell = f.page->Cells()[0].get();
    ASSERT_TRUE(cell->CreateContent("image", ImageState(1, "a"), false));
    auto* first = static_cast<CTestImagePanel*>(cell->GetContent());
    RECT r{};

    // Over the page.
    first->Maximize(true, nullptr);
    ASSERT_TRUE(cell->CreateContent("image", ImageState(2, "b"), false));
    auto* second = static_cast<CTestImagePanel*>(cell->GetContent());
    ASSERT_NE(second, first);
    EXPECT_TRUE(second->IsMaximizedInPage());
    EXPECT_EQ(f.page->GetMaximizedCell(), cell);
    GetWindowRect(second->GetHwnd(), &r);
    EXPECT_EQ(r, (RECT{0, 0, 400, 300}));
    EXPECT_TRUE(IsWindowVisible(second->GetHwnd()));

    // On the whole monitor: the application's window carries the new panel,
    // the old one went back first.
    second->Restore();
    second->Maximize(false, nullptr);
    ASSERT_EQ(fullscreen.carried, second->GetHwnd());
    // Clears the log so that it holds just the calls made by the replacement.
    fullscreen.calls.clear();
    ASSERT_TRUE(cell->CreateContent("image", ImageState(3, "c"), false));
    auto* third = static_cast<CTestImagePanel*>(cell->GetContent());
    // The release must come first: the host keeps one carried window and one former parent, and
    // carrying the new panel before giving back the old would overwrite both.
    EXPECT_EQ(fullscreen.calls, (std::vector<std::string>{"release", "carry"}));
    EXPECT_EQ(fullscreen.carried, third->GetHwnd());
    EXPECT_TRUE(third->IsPanelMaximized());
    EXPECT_FALSE(third->IsMaximizedInPage());
    // The detached cell also covers the whole-monitor form, for which the page reports no
    // maximised cell.
    EXPECT_EQ(f.page->GetDetachedCell(), cell);

    // When nothing can carry it, the new panel is an ordinary panel of the cell.
    fullscreen.accept = false;
    ASSERT_TRUE(cell->CreateContent("image", ImageState(4, "d"), false));
    auto* fourth = static_cast<CTestImagePanel*>(cell->GetContent());
    EXPECT_FALSE(fourth->IsPanelMaximized());
    GetWindowRect(fourth->GetHwnd(), &r);
    EXPECT_EQ(r, cell->GetPanelRect());
    EXPECT_TRUE(IsWindowVisible(fourth->GetHwnd()));
}
