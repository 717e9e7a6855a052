// The mouse areas of a tile view with input injected on the headless screen
// and the driven clock: a short right click opens the view's menu and a held
// one changes the window; a press waits 100 ms or a few pixels before it
// drags; the zoom tool zooms about the press and is put away by the
// KeepCursor and Alt rule; a double click asks for full screen; interaction
// modes without a drawing tool leave the left drag to the pan; the side
// margins page the stack (and stay idle on a panel without images); tool
// actions of cancelled drags are freed; a press on the strip along the top
// edge drags the panel out of its cell.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "PanelTestSupport.h"

using namespace paneltest;

namespace {

// Stands the clock still for a test and lets it go again.
struct MouseDrivenClock {
    MouseDrivenClock() { SetDrivenClock(true); }
    ~MouseDrivenClock() {
        ResetInput();
        SetDrivenClock(false);
    }
};

struct MouseWorld : PanelWorld {
    explicit MouseWorld(int images = 12) : PanelWorld(images) {
        panel->SetTileMode(1, 1, 0, true, false);
        Drain();
    }
    CTileView& View() { return *panel->GetFirstView(); }
    RECT ViewRect() {
        RECT r{};
        GetWindowRect(View().GetSafeHwnd(), &r);
        return r;
    }
    static void Drag(UINT button, POINT from, POINT to, int steps = 4, unsigned msPerStep = 0) {
        DragMouse(button, from, to, steps, msPerStep);
    }
};

}  // namespace

TEST(MouseAreas, AShortRightClickOpensTheMenuAndAHeldOrMovedOneChangesTheWindow) {
    MouseDrivenClock clock;
    MouseWorld w;
    const POINT centre = w.ViewCentre(0);
    const CTileImg* tile = w.View().GetTile();
    const double width = tile->GetLight().width;

    InjectMouseMove(centre);
    InjectMouseButton(VK_RBUTTON, true);
    Drain();
    EXPECT_GT(w.panelHost.pendingRightClickClears, 0) << "the frame opens no menu of its own";
    AdvanceDrivenClock(200);
    InjectMouseButton(VK_RBUTTON, false);
    Drain();
    ASSERT_EQ(w.panelHost.menus.size(), 1u) << "released within 500 ms";
    EXPECT_EQ(w.panelHost.menus[0].first, w.View().GetSafeHwnd());
    EXPECT_EQ(w.panelHost.menus[0].second.x, centre.x);
    EXPECT_EQ(w.panelHost.menus[0].second.y, centre.y);

    AdvanceDrivenClock(1000);
    InjectMouseButton(VK_RBUTTON, true);
    Drain();
    AdvanceDrivenClock(600);
    InjectMouseButton(VK_RBUTTON, false);
    Drain();
    EXPECT_EQ(w.panelHost.menus.size(), 1u) << "held too long for a click";
    EXPECT_EQ(tile->GetLight().width, width) << "and not moved: the window stays";

    // A drag starts the window/level shift of the panel's tiles (its
    // steps follow the series' range; these images have no series).
    EXPECT_TRUE(w.panelHost.lines.empty());
    AdvanceDrivenClock(1000);
    MouseWorld::Drag(VK_RBUTTON, centre, POINT{centre.x - 120, centre.y + 90});
    EXPECT_EQ(w.panelHost.menus.size(), 1u) << "a drag opens no menu";
    EXPECT_EQ(w.panelHost.lines, std::vector<std::string>{"ShiftLightWindowLevelStart"});
}

TEST(MouseAreas, APressWaitsAHundredMillisecondsOrAFewPixelsBeforeItPans) {
    MouseDrivenClock clock;
    MouseWorld w;
    w.panel->SetImgZoomFactor(CTileImg::kZoomExplicit, 3.0, 3.0);
    Drain();
    const CTileImg* tile = w.View().GetTile();
    const POINT origin = tile->m_ptOrigin;
    const POINT centre = w.ViewCentre(0);
    InjectMouseMove(centre);
    InjectMouseButton(VK_LBUTTON, true);
    Drain();
    // Within the threshold (a quarter unit, 8 pixels) and 100 ms: nothing.
    for (int i = 1; i <= 3; ++i) {
        InjectMouseMove(POINT{centre.x + 2 * i, centre.y});
        Drain();
    }
    EXPECT_EQ(tile->m_ptOrigin.x, origin.x);
    // Past 100 ms the next move starts the pan even though it hardly moved.
    AdvanceDrivenClock(150);
    InjectMouseMove(POINT{centre.x + 7, centre.y});
    Drain();
    InjectMouseMove(POINT{centre.x + 8, centre.y});
    Drain();
    InjectMouseMove(POINT{centre.x + 13, centre.y});
    Drain();
    EXPECT_FALSE(w.panel->m_bOverlaysAllowed) << "no overlays while the image moves";
    InjectMouseButton(VK_LBUTTON, false);
    Drain();
    EXPECT_TRUE(w.panel->m_bOverlaysAllowed);
    EXPECT_TRUE(w.panel->m_bOverlaysVisible);
    EXPECT_EQ(tile->m_ptOrigin.x - origin.x, 5) << "the pan follows the pointer from its start";
    EXPECT_EQ(tile->m_ptOrigin.y, origin.y);

    // A fitted image does not pan.
    w.panel->ResetImgZoomFactor();
    Drain();
    const POINT fitted = tile->m_ptOrigin;
    AdvanceDrivenClock(1000);
    MouseWorld::Drag(VK_LBUTTON, centre, POINT{centre.x + 60, centre.y + 40});
    EXPECT_EQ(tile->m_ptOrigin.x, fitted.x);
    EXPECT_EQ(tile->m_ptOrigin.y, fitted.y);
}

TEST(MouseAreas, TheZoomToolZoomsAboutThePressAndStaysChosen) {
    MouseDrivenClock clock;
    MouseWorld w;
    w.panelHost.toolMode = 1;
    w.panelHost.keepCursor = false;
    const RECT r = w.ViewRect();
    const POINT press{r.left + 180, r.top + 300};
    // The view shows another tile first: the tool outlives the tile's
    // trackers.
    InjectMouseMove(press);
    InjectMouseWheel(-120);
    Drain();
    ASSERT_EQ(w.panel->m_nStackIndex, 1);
    CTileImg* tile = w.View().GetTile();
    const double scale = tile->m_dDisplayFactorX;
    const POINT inView{press.x - r.left, press.y - r.top};
    const POINT pixel = tile->MapViewPointToImage(inView, false);
    // 256 pixels up at a unit of 32: twice the scale; no overlays meanwhile.
    InjectMouseMove(press);
    InjectMouseButton(VK_LBUTTON, true);
    Drain();
    for (int i = 1; i <= 8; ++i) {
        InjectMouseMove(POINT{press.x, press.y - 32 * i});
        Drain();
        EXPECT_FALSE(w.panel->m_bOverlaysAllowed);
        EXPECT_TRUE(w.tileHost.zoomDragging) << "no buffers are prepared for the drag's passing sizes";
    }
    InjectMouseButton(VK_LBUTTON, false);
    Drain();
    EXPECT_TRUE(w.panel->m_bOverlaysAllowed);
    EXPECT_FALSE(w.tileHost.zoomDragging);
    EXPECT_NEAR(tile->m_dDisplayFactorX, 2.0 * scale, 1e-9);
    EXPECT_NE(tile->m_nZoomFlags & CTileImg::kZoomExplicit, 0);
    const POINT after = tile->MapViewPointToImage(inView, false);
    EXPECT_LE(std::abs(after.x - pixel.x), 1) << "the pressed pixel stays under the pointer";
    EXPECT_LE(std::abs(after.y - pixel.y), 1);
    // The zoom tool is not put away by its use, whatever KeepCursor says.
    EXPECT_EQ(w.panelHost.toolMode, 1);
    EXPECT_EQ(w.panelHost.toolResets, 0);
    // Down by 128 pixels: back to a factor of the square root of two.
    AdvanceDrivenClock(1000);
    MouseWorld::Drag(VK_LBUTTON, press, POINT{press.x, press.y + 128}, 4);
    EXPECT_NEAR(tile->m_dDisplayFactorX, std::sqrt(2.0) * scale, 1e-9);
    EXPECT_LE(w.View().GetForegroundArea()->HeldToolActions(), 1u);
}

// When a pan or zoom drag ends, and only then, the annotations of every
// tile of the panel are placed again in their views' tracker managers (the
// image moved under them); a window/level drag moves nothing.
TEST(MouseAreas, APanOrZoomDragsEndPlacesTheTilesAnnotationsAgain) {
    struct CountingAnnotations final : ITileAnnotations {
        void SetPlacement(int, double, double, POINT) override {}
        void SetDisplayedSize(SIZE) override {}
        void UpdateTrackers() override { ++updates; }
        int updates = 0;
    };
    struct Case {
        const char* name;
        int toolMode;
        bool zoomedFirst;  // explicit zoom before the drag (a pan needs it)
        UINT button, second;  // second: 0 or a button held with the first
        POINT delta;
        int updates;
    };
    const Case cases[] = {
        {"zoom tool", 1, false, VK_LBUTTON, 0, POINT{0, -96}, 1},
        {"left and right", 0, false, VK_LBUTTON, VK_RBUTTON, POINT{0, -96}, 1},
        {"pan", 0, true, VK_LBUTTON, 0, POINT{40, 30}, 1},
        {"window and level", 0, false, VK_RBUTTON, 0, POINT{60, 40}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<CountingAnnotations> sets(12);
        MouseDrivenClock clock;
        MouseWorld w(12);
        w.panel->SetTileMode(2, 1, 0, true, false);
        Drain();
        ASSERT_EQ(w.panel->GetTiles().size(), sets.size());
        size_t next = 0;
        for (CTileImg* tile : w.panel->GetTiles()) tile->SetAnnotations(&sets[next++]);
        if (c.zoomedFirst) {
            w.panel->SetImgZoomFactor(CTileImg::kZoomExplicit, 3.0, 3.0);
            Drain();
        }
        w.panelHost.toolMode = c.toolMode;
        const CTileImg& shown = *w.View().GetTile();
        const double scale = shown.m_dDisplayFactorX;
        const POINT origin = shown.m_ptOrigin;
        const size_t lines = w.panelHost.lines.size();
        const POINT from = w.ViewCentre(0);
        InjectMouseMove(from);
        InjectMouseButton(c.button, true);
        if (c.second != 0) InjectMouseButton(c.second, true);
        Drain();
        AdvanceDrivenClock(150);
        for (int i = 1; i <= 4; ++i) {
            InjectMouseMove(POINT{from.x + c.delta.x * i / 4, from.y + c.delta.y * i / 4});
            Drain();
        }
        for (const CountingAnnotations& set : sets) EXPECT_EQ(set.updates, 0) << "not while the drag runs";
        if (c.second != 0) InjectMouseButton(c.second, false);
        InjectMouseButton(c.button, false);
        Drain();
        const bool moved = shown.m_dDisplayFactorX != scale || shown.m_ptOrigin.x != origin.x;
        EXPECT_EQ(moved, c.updates != 0) << "the drag zoomed or panned";
        if (c.updates == 0) {
            EXPECT_GT(w.panelHost.lines.size(), lines) << "the window/level drag ran";
        }
        for (size_t i = 0; i < sets.size(); ++i) EXPECT_EQ(sets[i].updates, c.updates) << "tile " << i;
        for (CTileImg* tile : w.panel->GetTiles()) tile->SetAnnotations(nullptr);
    }
}

TEST(MouseAreas, KeepCursorAndAltDecideWhetherAUsedToolIsPutAway) {
    struct Case {
        bool keepCursor, alt, stays;
    };
    const Case cases[] = {{true, false, true}, {true, true, false}, {false, false, false}, {false, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "KeepCursor " << c.keepCursor << " Alt " << c.alt);
        MouseDrivenClock clock;
        MouseWorld w;
        // The window/level region tool: a rectangle dragged on the image.
        w.panelHost.toolMode = 7;
        w.panelHost.keepCursor = c.keepCursor;
        const POINT centre = w.ViewCentre(0);
        InjectMouseMove(centre);
        InjectMouseButton(VK_LBUTTON, true);
        Drain();
        for (int i = 1; i <= 4; ++i) {
            InjectMouseMove(POINT{centre.x + 15 * i, centre.y + 10 * i});
            Drain();
        }
        if (c.alt) InjectKey(VK_MENU, true);
        InjectMouseButton(VK_LBUTTON, false);
        Drain();
        if (c.alt) InjectKey(VK_MENU, false);
        Drain();
        EXPECT_NE(w.View().GetRegionTool(), nullptr) << "the region was made";
        EXPECT_EQ(w.panelHost.toolMode, c.stays ? 7 : 0);
    }
}

TEST(MouseAreas, AMiddleClickPutsTheToolAwayAndADoubleClickAsksForFullScreen) {
    MouseDrivenClock clock;
    MouseWorld w;
    const POINT centre = w.ViewCentre(0);
    w.panelHost.toolMode = 7;
    InjectMouseMove(centre);
    InjectMouseButton(VK_MBUTTON, true);
    InjectMouseButton(VK_MBUTTON, false);
    Drain();
    EXPECT_EQ(w.panelHost.toolMode, 0);

    AdvanceDrivenClock(1000);
    for (int i = 0; i < 2; ++i) {
        InjectMouseButton(VK_LBUTTON, true);
        InjectMouseButton(VK_LBUTTON, false);
        Drain();
    }
    ASSERT_EQ(w.panelHost.fullScreenViews.size(), 1u);
    EXPECT_EQ(w.panelHost.fullScreenViews[0], &w.View());
    EXPECT_EQ(w.panelHost.fullScreenToggles[0], w.panel.get());
}

TEST(MouseAreas, InteractionModesWithoutADrawingToolLeaveTheLeftDragToThePan) {
    for (int mode : {0, 3, 5, 6, 12, 21}) {
        SCOPED_TRACE(mode);
        MouseDrivenClock clock;
        MouseWorld w;
        w.panelHost.interactionMode = mode;
        w.panel->SetImgZoomFactor(CTileImg::kZoomExplicit, 3.0, 3.0);
        Drain();
        const CTileImg* tile = w.View().GetTile();
        const POINT origin = tile->m_ptOrigin;
        const POINT centre = w.ViewCentre(0);
        MouseWorld::Drag(VK_LBUTTON, centre, POINT{centre.x + 40, centre.y + 20}, 4);
        // The first step past the threshold starts the pan, the second is
        // where it begins: two steps of (10, 5) moved the image.
        EXPECT_EQ(tile->m_ptOrigin.x - origin.x, 20);
        EXPECT_EQ(tile->m_ptOrigin.y - origin.y, 10);
    }
}

TEST(MouseAreas, ADragInTheSideMarginsPagesTheStackWithinItsEnds) {
    MouseDrivenClock clock;
    MouseWorld w;
    const RECT r = w.ViewRect();
    CCineArea& cine = *w.View().GetCineArea();
    cine.UpdateBounds();
    // A 16-pixel image fitted into 500 x 400: 400 pixels wide from x 50,
    // a 16 % margin of 64 on each side.
    EXPECT_EQ(cine.Left(), 114);
    EXPECT_EQ(cine.Right(), 386);
    // Twelve images: 32 × 16 / 13 is held to half a unit, 16 pixels each.
    const POINT press{r.left + 80, r.top + 100};
    MouseWorld::Drag(VK_LBUTTON, press, POINT{press.x, press.y + 48}, 3);
    EXPECT_EQ(w.panel->m_nStackIndex, 3);
    EXPECT_FALSE(cine.IsActive());
    // Below the drag strip along the top edge.
    MouseWorld::Drag(VK_LBUTTON, POINT{r.left + 440, r.top + 40}, POINT{r.left + 440, r.top + 390}, 5);
    EXPECT_EQ(w.panel->m_nStackIndex, 11) << "the last image, never past it";
    MouseWorld::Drag(VK_LBUTTON, POINT{r.left + 440, r.top + 390}, POINT{r.left + 440, r.top - 300}, 5);
    EXPECT_EQ(w.panel->m_nStackIndex, 0);
}

TEST(MouseAreas, TheMarginsOfAPanelWithoutImagesStayIdle) {
    MouseDrivenClock clock;
    MouseWorld w(0);
    const RECT r = w.ViewRect();
    CCineArea& cine = *w.View().GetCineArea();
    cine.UpdateBounds();
    EXPECT_EQ(cine.Left(), 80);
    EXPECT_EQ(cine.Right(), 420);
    InjectMouseMove(POINT{r.left + 20, r.top + 100});
    InjectMouseButton(VK_LBUTTON, true);
    Drain();
    EXPECT_FALSE(cine.IsActive());
    InjectMouseMove(POINT{r.left + 20, r.top + 200});
    Drain();
    InjectMouseButton(VK_LBUTTON, false);
    Drain();
    EXPECT_EQ(w.panel->m_nStackIndex, 0);
}

TEST(MouseAreas, AToolWhoseDragWasCancelledIsFreed) {
    MouseDrivenClock clock;
    MouseWorld w;
    w.panelHost.toolMode = 1;
    CForegroundArea& area = *w.View().GetForegroundArea();
    const POINT centre = w.ViewCentre(0);
    for (int round = 0; round < 3; ++round) {
        AdvanceDrivenClock(1000);
        InjectMouseMove(centre);
        InjectMouseButton(VK_LBUTTON, true);
        Drain();
        InjectMouseMove(POINT{centre.x, centre.y - 40});
        Drain();
        EXPECT_EQ(area.HeldToolActions(), 1u);
        // The capture is lost in the middle of the drag.
        w.View().Trackers().CancelCapture();
        InjectMouseButton(VK_LBUTTON, false);
        Drain();
        EXPECT_LE(area.HeldToolActions(), 1u);
    }
    InjectMouseMove(POINT{centre.x + 5, centre.y});
    InjectMouseMove(POINT{centre.x + 9, centre.y});
    Drain();
    EXPECT_EQ(area.HeldToolActions(), 0u) << "nothing names the cancelled tools any more";
}

TEST(MouseAreas, APressOnTheTopStripDragsThePanelOutOfItsCell) {
    MouseDrivenClock clock;
    struct DraggedCell final : IPanelCell {
        CQVPanel* GetLinkedPanel(int) const override { return nullptr; }
        bool StartPanelDrag(bool copy) override {
            ++drags;
            copies += copy ? 1 : 0;
            return started;
        }
        bool started = true;
        int drags = 0, copies = 0;
    } cell;
    MouseWorld w;
    w.panel->SetCell(&cell);
    const RECT r = w.ViewRect();
    CDragArea& strip = *w.View().GetDragArea();
    // As high as an overlay icon (24 pixels at 32 per unit), across the view.
    EXPECT_EQ(strip.Area().bottom, w.metrics.GetOverlayIconSize());
    EXPECT_EQ(strip.Area().right, r.right - r.left);
    const auto press = [&](POINT at, bool ctrl = false) {
        AdvanceDrivenClock(1000);
        if (ctrl) InjectKey(VK_CONTROL, true);
        InjectMouseMove(at);
        InjectMouseButton(VK_LBUTTON, true);
        Drain();
        InjectMouseButton(VK_LBUTTON, false);
        if (ctrl) InjectKey(VK_CONTROL, false);
        Drain();
    };
    const int mid = (r.left + r.right) / 2;
    struct Case {
        const char* where;
        POINT at;
        int displayState;
        bool ctrl;
        int drags, copies;
    } cases[] = {
        {"in the strip", {mid, r.top + 10}, 3, false, 1, 0},
        {"in the strip with Ctrl: a copy", {mid, r.top + 10}, 3, true, 1, 1},
        {"on its lower edge", {mid, r.top + 24}, 3, false, 1, 0},
        {"just below it", {mid, r.top + 25}, 3, false, 0, 0},
        {"over a side margin: the strip goes first", {r.left + 10, r.top + 10}, 3, false, 1, 0},
        {"a report cell: always a copy", {mid, r.top + 10}, 5, false, 1, 1},
        {"a panel outside a main frame's page", {mid, r.top + 10}, 7, true, 0, 0},
    };
    for (const Case& c : cases) {
        cell.drags = cell.copies = 0;
        w.panel->m_nDisplayState = c.displayState;
        const int index = w.panel->m_nStackIndex;
        press(c.at, c.ctrl);
        EXPECT_EQ(cell.drags, c.drags) << c.where;
        EXPECT_EQ(cell.copies, c.copies) << c.where;
        EXPECT_EQ(w.panel->m_nStackIndex, index) << c.where;
    }
    // While the grid is edited a press anywhere drags the panel, tool or not.
    w.panel->m_nDisplayState = 3;
    w.panelHost.gridEdit = true;
    w.panelHost.toolMode = 1;
    cell.drags = 0;
    press(w.ViewCentre(0));
    EXPECT_EQ(cell.drags, 1);
    EXPECT_EQ(w.View().GetForegroundArea()->GetCursor(), 59);
    EXPECT_DOUBLE_EQ(w.panel->GetTiles().front()->m_dDisplayFactorX, w.panel->GetTiles().back()->m_dDisplayFactorX)
        << "the zoom tool did not take the press";
    w.panelHost.gridEdit = false;
    w.panelHost.toolMode = 0;
    // The drag stops the panel's cine.
    ASSERT_EQ(w.panel->StartCine(), 1);
    cell.drags = 0;
    press(POINT{mid, r.top + 10});
    EXPECT_EQ(cell.drags, 1);
    EXPECT_FALSE(w.panel->m_bCineRunning);
    w.panel->SetCell(nullptr);
}

TEST(MouseAreas, AReportPanelsViewIsOnlyEverCopiedOutFromAnywhereOnIt) {
    MouseDrivenClock clock;
    struct DraggedCell final : IPanelCell {
        CQVPanel* GetLinkedPanel(int) const override { return nullptr; }
        bool StartPanelDrag(bool copy) override {
            ++drags;
            copies += copy ? 1 : 0;
            return true;
        }
        int drags = 0, copies = 0;
    } cell;
    PanelWorld w(4);
    w.panel->m_nDisplayState = 5;
    w.panel->SetCell(&cell);
    ASSERT_TRUE(w.panel->SetTileMode(1, 1, 0, true, false));
    Drain();
    CTileView& view = *w.panel->GetFirstView();
    ASSERT_NE(view.GetDragArea(), nullptr);
    EXPECT_EQ(view.GetBackgroundArea(), nullptr);
    EXPECT_EQ(view.GetForegroundArea(), nullptr);
    EXPECT_EQ(view.GetCineArea(), nullptr);
    RECT r{};
    GetWindowRect(view.GetSafeHwnd(), &r);
    const CTileImg& tile = *view.GetTile();
    const double width = tile.GetLight().width, zoom = tile.m_dDisplayFactorX;
    const int index = w.panel->m_nStackIndex;
    struct {
        const char* what;
        UINT button;
        POINT at;
        int tool;
        int drags;
    } cases[] = {
        {"a left press on the middle", VK_LBUTTON, {(r.left + r.right) / 2, (r.top + r.bottom) / 2}, 0, 1},
        {"a left press on a side margin", VK_LBUTTON, {r.left + 5, (r.top + r.bottom) / 2}, 0, 1},
        {"a left press with the zoom tool chosen", VK_LBUTTON, {(r.left + r.right) / 2, r.bottom - 20}, 1, 1},
        {"a right drag", VK_RBUTTON, {(r.left + r.right) / 2, (r.top + r.bottom) / 2}, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        cell.drags = cell.copies = 0;
        w.panelHost.toolMode = c.tool;
        AdvanceDrivenClock(1000);
        InjectMouseMove(c.at);
        InjectMouseButton(c.button, true);
        Drain();
        AdvanceDrivenClock(300);
        InjectMouseMove(POINT{c.at.x + 30, c.at.y - 40});
        Drain();
        InjectMouseButton(c.button, false);
        Drain();
        EXPECT_EQ(cell.drags, c.drags);
        EXPECT_EQ(cell.copies, c.drags) << "always a copy";
        EXPECT_EQ(tile.GetLight().width, width) << "no window/level on a report's panel";
        EXPECT_DOUBLE_EQ(tile.m_dDisplayFactorX, zoom);
        EXPECT_EQ(w.panel->m_nStackIndex, index);
    }
    w.panelHost.toolMode = 0;
    w.panel->SetCell(nullptr);
}

TEST(MouseAreas, EachToolShowsItsOwnCursorWhileItsDragRuns) {
    MouseDrivenClock clock;
    MouseWorld w;
    const POINT centre = w.ViewCentre(0);
    struct {
        int tool;
        int cursor;
    } cases[] = {{1, 9}, {3, 20}, {5, 24}, {6, 24}, {7, 24}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tool);
        w.panelHost.toolMode = c.tool;
        AdvanceDrivenClock(1000);
        InjectMouseMove(centre);
        InjectMouseButton(VK_LBUTTON, true);
        Drain();
        InjectMouseMove(POINT{centre.x + 30, centre.y + 30});
        Drain();
        ITrackerObjectAction* running = w.View().Trackers().GetCaptured();
        ASSERT_NE(running, nullptr);
        EXPECT_EQ(running->GetCursor(), c.cursor);
        InjectKey(VK_ESCAPE, true);
        Drain();
        InjectKey(VK_ESCAPE, false);
        InjectMouseButton(VK_LBUTTON, false);
        Drain();
    }
    w.panelHost.toolMode = 0;
}

// A right drag that was broken off (Escape, or the capture lost) was a
// drag, not a click: released near its press within 500 ms it opens no
// menu, and moves with the button still down start no second window drag.
TEST(MouseAreas, ARightDragBrokenOffOpensNoMenuAndDoesNotStartAgainBeforeTheNextPress) {
    MouseDrivenClock clock;
    MouseWorld w;
    const POINT centre = w.ViewCentre(0);
    const auto escape = [] {
        InjectKey(VK_ESCAPE, true);
        Drain();
        InjectKey(VK_ESCAPE, false);
        Drain();
    };
    const auto loseCapture = [&w] { w.View().Trackers().CancelCapture(); };
    const struct {
        const char* name;
        std::function<void()> breakOff;
    } cases[] = {{"Escape", escape}, {"capture lost", loseCapture}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        w.panelHost.lines.clear();
        w.panelHost.menus.clear();
        AdvanceDrivenClock(1000);
        InjectMouseMove(centre);
        InjectMouseButton(VK_RBUTTON, true);
        Drain();
        for (int dx : {20, 40, 20, 0}) {
            InjectMouseMove(POINT{centre.x + dx, centre.y});
            Drain();
        }
        ASSERT_EQ(w.panelHost.lines, std::vector<std::string>{"ShiftLightWindowLevelStart"}) << "the drag runs";
        c.breakOff();
        AdvanceDrivenClock(150);
        for (int dx : {30, 60, 0}) {
            InjectMouseMove(POINT{centre.x + dx, centre.y});
            Drain();
        }
        EXPECT_EQ(w.panelHost.lines.size(), 1u) << "no second drag without a press";
        InjectMouseButton(VK_RBUTTON, false);
        Drain();
        EXPECT_TRUE(w.panelHost.menus.empty()) << "the drag that moved opens no menu";
        // The next short click is a click again.
        AdvanceDrivenClock(1000);
        InjectMouseButton(VK_RBUTTON, true);
        Drain();
        AdvanceDrivenClock(100);
        InjectMouseButton(VK_RBUTTON, false);
        Drain();
        EXPECT_EQ(w.panelHost.menus.size(), 1u);
    }
}
