// The image panel on the headless screen: its grid of views, binding, the
// scout inset, painting, input through the views, stack navigation and
// maximize. Pixels are read back from the screen.
#include <gtest/gtest.h>

#include "PanelTestSupport.h"
#include "dicom/DcvGroup.h"

namespace {

using namespace paneltest;

// Checks the grid arithmetic by reading back real window rectangles. The gaps come off the client
// size first and the rest is divided: 500 wide with two columns gives (500 - 2) / 2 = 249, so the
// second view starts at 251; 100 wide with three gives (100 - 4) / 3 = 32, with starts at 0, 34
// and 68.
TEST(ImagePanelLayout, ViewsSpreadOverTheClientAreaWithTwoPixelGaps) {
    struct Case {
        int width, height, cols, rows;
        std::vector<RECT> views;
    } cases[] = {
        {500, 400, 1, 1, {{0, 0, 500, 400}}},
        {500, 400, 2, 2, {{0, 0, 249, 199}, {251, 0, 500, 199}, {0, 201, 249, 400}, {251, 201, 500, 400}}},
        {100, 50, 3, 1, {{0, 0, 32, 50}, {34, 0, 66, 50}, {68, 0, 100, 50}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cols << " x " << c.rows);
        PanelWorld w(4, RECT{40, 40, 40 + c.width, 40 + c.height});
        ASSERT_TRUE(w.panel->SetTileMode(c.cols, c.rows, 0, true, true));
        // Must stop the test on a mismatch, because the loop below indexes c.views with the
        // panel's own view count.
        ASSERT_EQ(w.panel->GetViews().size(), c.views.size());
        for (size_t i = 0; i < c.views.size(); ++i) {
            RECT r{};
            GetWindowRect(w.panel->GetViews()[i]->GetSafeHwnd(), &r);
            // GetWindowRect answers in screen coordinates while the table is relative to the
            // panel, whose corner is at (40, 40); hence the 40 added to each side.
            EXPECT_EQ(r, (RECT{c.views[i].left + 40, c.views[i].top + 40, c.views[i].right + 40,
                               c.views[i].bottom + 40}))
                << "view " << i;
        }
    }
}

TEST(ImagePanelLayout, TileModesAreCheckedAndRecordedOnceAndGridsStopCine) {
    PanelWorld w;
    // Refused: nothing changes, nothing is recorded.
    for (auto [c, r] : {std::pair{0, 1}, {1, 0}, {-3, 2}, {17, 17}, {70000, 70000}}) {
        // A product of columns and rows held in 32 bits would wrap for the last pair: 70000 *
        // 70000 = 4,900,000,000 becomes 605,032,704. Zero and negative counts must be refused on
        // either axis.
        EXPECT_FALSE(w.panel->SetTileMode(c, r, 0, true, true)) << c << " x " << r;
    }
    EXPECT_TRUE(w.panel->GetViews().empty());
    EXPECT_TRUE(w.panelHost.lines.empty());
    // Before any tile mode the panel lays nothing out.
    w.panel->LayoutViews();
    // There are no views to destroy at this point. Nothing is asserted; the calls only have to
    // return, both before and after DestroyViews.
    w.panel->DestroyViews();
    w.panel->LayoutViews();

    ASSERT_TRUE(w.panel->SetTileMode(1, 1, 0, true, true));
    // The line carries the first four arguments of the call, with true written as 1. The fifth
    // argument asks for the recording, which is why tests that do not look at the lines pass
    // false.
    EXPECT_EQ(w.panelHost.lines, std::vector<std::string>{"TileMode 1 1 0 1"});
    // The same mode again lays out but records nothing.
    ASSERT_TRUE(w.panel->SetTileMode(1, 1, 0, true, true));
    EXPECT_EQ(w.panelHost.lines.size(), 1u);
    EXPECT_EQ(w.panel->StartCine(), 1);
    // Cine was started on a single view just above. Going to a grid has to stop it as part of the
    // mode change, without a call to StopCine.
    ASSERT_TRUE(w.panel->SetTileMode(2, 2, 0, true, false));
    EXPECT_FALSE(w.panel->m_bCineRunning);
    EXPECT_EQ(w.panel->GetViews().size(), 4u);
}

TEST(ImagePanelBinding, ViewsShowTheStackFromItsIndexAndViewsPastTheEndShowThePanelColour) {
    PanelWorld w(6);
    ASSERT_TRUE(w.panel->SetTileMode(2, 2, 0, true, false));
    Drain();
    for (size_t v = 0; v < 4; ++v) EXPECT_EQ(w.ShownIndex(v), static_cast<int>(v)) << "view " << v;
    // The index is not pulled back to keep the grid full: 4 of 6 images leaves tiles 4 and 5 for
    // the first two views and nothing for the last two.
    w.panel->ShowImageAt(4, false, false, true);
    Drain();
    EXPECT_EQ(w.ShownIndex(0), 4);
    EXPECT_EQ(w.ShownIndex(1), 5);
    EXPECT_EQ(w.panel->GetViews()[2]->GetTile(), nullptr);
    EXPECT_EQ(w.panel->GetViews()[3]->GetTile(), nullptr);
    EXPECT_EQ(PanelWorld::ScreenGrey(w.ViewCentre(3)), 96);  // "PanelBgr"
    EXPECT_EQ(w.panel->GetCurrentImage(), w.stack[4].get());
    // The valid places are 0 to 5; the place just outside either end gives null rather than the
    // nearest tile.
    EXPECT_EQ(w.panel->GetTileAt(-1), nullptr);
    EXPECT_EQ(w.panel->GetTileAt(6), nullptr);
    // A panel that was never created and holds no tiles must still answer, with null.
    CImagePanel empty;
    EXPECT_EQ(empty.GetCurrentImage(), nullptr);
}

// A view may be handed a tile its own panel does not own; when that tile's
// panel goes, the view must not keep it (it painted a freed tile).
TEST(ImagePanelBinding, AViewShowingAnotherPanelsTileLetsGoOfItWhenThatPanelGoes) {
    PanelWorld shown(2);
    // Held by pointer so that it can be destroyed in the middle of the test while the first panel
    // lives on. Its rectangle starts at x = 560, right of the first panel, which ends at 540.
    auto other = std::make_unique<PanelWorld>(2, RECT{560, 40, 860, 340});
    ASSERT_TRUE(shown.panel->SetTileMode(1, 1, 0, true, false));
    ASSERT_TRUE(other->panel->SetTileMode(1, 1, 0, true, false));
    Drain();
    CTileView* view = shown.panel->GetFirstView();
    CTileImg* foreign = other->panel->GetTileAt(1);
    ASSERT_NE(foreign, nullptr);
    ASSERT_TRUE(view->SetTile(foreign, true));
    Drain();
    other.reset();  // the other panel goes, and its tiles with it
    // Checked before any message is handled: the view has to let go while the other panel is being
    // destroyed, not at its next paint.
    EXPECT_EQ(view->GetTile(), nullptr);
    InvalidateRect(view->GetSafeHwnd(), nullptr, FALSE);
    Drain();
    EXPECT_FALSE(view->m_lastDrawnRects.empty()) << "the view painted (without a tile: the panel's colour)";
}

TEST(ImagePanelBinding, RunsAndDistancesToTheShownWindow) {
    // Starts without images, because the test hangs its own in a chosen order. w is declared
    // before the groups and images and so is destroyed after them, which is why its tiles are
    // deleted by hand at the end.
    PanelWorld w(0);
    // Series A images 1-3, then series B continuing with 4: two runs.
    CDcvGroup a, b;
    std::vector<TestImage> images;
    // In hanging order: A 1-3, B 4-5, then A 9. The change of group ends the first run even though
    // the numbers go on from 3 to 4, and the return to A opens a third run.
    const struct {
        CDcvGroup* group;
        int number;
    } shape[] = {{&a, 1}, {&a, 2}, {&a, 3}, {&b, 4}, {&b, 5}, {&a, 9}};
    for (const auto& s : shape) {
        images.push_back(MakeImage(SImageShape(16, 16)));
        images.back()->SetGroup(s.group);
        images.back()->SetPositionNumbers(s.number, 0);
        auto tile = std::make_unique<CTileImg>();
        tile->AttachImage(images.back().get(), w.panel.get());
        w.panel->AddTile(std::move(tile));
        // One image is not a stack. The flag is checked after the first tile and again after the
        // last, so it has to be kept up to date as tiles are added.
        if (images.size() == 1) {
            EXPECT_EQ(w.panel->m_bIsStack, 0);
        }
    }
    ASSERT_EQ(w.panel->GetTileRuns().size(), 3u);
    EXPECT_EQ(w.panel->GetTileRuns()[0].m_nCount, 3);
    // This is the position number of the run's first image, not its place in the panel: the first
    // B image is number 4 at place 3.
    EXPECT_EQ(w.panel->GetTileRuns()[1].m_nFirst, 4);
    EXPECT_EQ(w.panel->m_bIsStack, 1);
    ASSERT_TRUE(w.panel->SetTileMode(2, 1, 0, true, false));
    w.panel->ShowImageAt(2, false, false, false);
    auto other = MakeImage(SImageShape(16, 16));
    // Two views from index 2 show places 2 and 3, and the distance is counted to the nearer edge
    // of that window: place 0 is 2 - 0 = 2 away, place 4 is 4 - 3 = 1, place 5 is 5 - 3 = 2. An
    // image the panel does not hold, and null, are INT32_MAX away.
    const struct {
        CDcvImage* image;
        int distance;
    } cases[] = {{images[2].get(), 0}, {images[3].get(), 0}, {images[0].get(), 2}, {images[4].get(), 1},
                 {images[5].get(), 2}, {other.get(), INT32_MAX}, {nullptr, INT32_MAX}};
    for (const auto& c : cases) EXPECT_EQ(w.panel->DistanceToShown(c.image), c.distance);
    // An image hung twice (places 0 and 6) is as near as its nearer tile,
    // and every tile keeps its image's distance for the loaders.
    auto again = std::make_unique<CTileImg>();
    again->AttachImage(images[0].get(), w.panel.get());
    w.panel->AddTile(std::move(again));
    w.panel->ShowImageAt(2, false, false, false);
    w.panel->UpdateLoadPriorities();
    // Place 6 alone would be 6 - 3 = 3 away. The tile takes 2 because the same image also hangs at
    // place 0.
    EXPECT_EQ(w.panel->GetTileAt(6)->GetStackDistance(), 2);
    for (const CTileImg* tile : w.panel->GetTiles())
        EXPECT_EQ(tile->GetStackDistance(), w.panel->DistanceToShown(tile->GetImage()));
    // The tiles refer to the images by plain pointer and the images go before w does, so the tiles
    // are deleted while their images still exist. The images are then taken out of their groups
    // while both are alive.
    w.panel->DeleteTiles();
    for (auto& image : images) image->SetGroup(nullptr);
}

// The stack loads in the order of what the panel shows: the shown tile
// first (pyramid 390), the others by their distance to the shown window
// (100 - distance / 2); a scroll reorders them, and the active panel's shown
// image comes before another panel's.
TEST(ImagePanelBinding, LoadOrderFollowsTheShownWindowAndTheActivePanel) {
    PanelWorld w(30);
    ASSERT_TRUE(w.panel->SetTileMode(1, 1, 0, true, false));
    auto pyramid = [&](int index) { return w.panel->GetTileAt(index)->GetPyramidPriority(); };
    auto download = [&](int index) { return w.stack[static_cast<size_t>(index)]->GetDownloadPriority(); };
    for (const int shown : {0, 20}) {
        SCOPED_TRACE(shown);
        w.panel->ShowImageAt(shown, false, false, false);
        // The distance is halved in whole numbers: 1 gives 100 - 0, 5 gives 100 - 2 = 98, 29 gives
        // 100 - 14 = 86 and 20 gives 100 - 10 = 90. The far tile is the last one when image 0 is
        // shown and the first one when image 20 is.
        const struct {
            int index, priority;
        } cases[] = {{shown, 390}, {shown + 1, 100}, {shown + 5, 98}, {shown == 0 ? 29 : 0, shown == 0 ? 86 : 90}};
        for (const auto& c : cases) {
            EXPECT_EQ(pyramid(c.index), c.priority) << "tile " << c.index;
            // The prepared buffers of the tile follow its pyramid priority.
            EXPECT_EQ(w.panel->GetTileAt(c.index)->GetBackPriority(), c.priority) << "tile " << c.index;
        }
        // Download priorities are compared only with each other, not with fixed values: shown,
        // then next, then five away.
        EXPECT_GT(download(shown), download(shown + 1));
        EXPECT_GT(download(shown + 1), download(shown + 5));
    }
    const int inactive = download(20);
    w.panelHost.active = w.panel.get();
    // Setting the host's field tells the panel nothing, so the priorities are worked out again
    // here. The active panel adds 10 to its shown image.
    w.panel->UpdateLoadPriorities();
    EXPECT_EQ(download(20), inactive + 10);
    w.panelHost.active = nullptr;
}

// Runs once for each toolbar unit, since the unit sets the frame's thickness. The main view shows
// image 0 and the inset image 2, which the host finds under the name "scout".
TEST(ImagePanelBinding, TheInsetViewIsFramedAndSizedByTheToolbarUnit) {
    for (const float unit : {32.0f, 48.0f}) {
        SCOPED_TRACE(unit);
        PanelWorld w(3, RECT{40, 40, 440, 440}, unit);
        w.panelHost.images["scout"] = w.stack[2].get();
        ASSERT_TRUE(w.panel->SetTileMode(1, 1, 0, true, false));
        // Not finite: refused; outside 0.05..0.5: held to it.
        w.panel->SetPip("scout", std::nanf(""), 0);
        EXPECT_EQ(w.panel->GetPipView(), nullptr);
        w.panel->SetPip("scout", 0.9f, 0);
        ASSERT_NE(w.panel->GetPipView(), nullptr);
        EXPECT_FLOAT_EQ(w.panel->m_fPipSize, 0.5f);
        // A quarter of the 400 pixel client area gives an inset of 100 x 100 in the panel's top
        // left corner.
        w.panel->SetPip("scout", 0.25f, 0);
        EXPECT_EQ(w.panel->m_rcPip, (RECT{0, 0, 100, 100}));
        w.panel->Refresh(false);
        Drain();
        auto screen = CaptureScreen();
        // Row 90 crosses the middle of the inset, which covers 40 to 140 on the screen. Pixels 40
        // to 40 + t - 1 must have the frame's colour and the next one must not, which fixes the
        // thickness exactly. The mask leaves out the top byte of each pixel.
        const int t = unit == 32.0f ? 2 : 3;
        // The frame on the inset's left edge, t pixels wide; inside it the image.
        EXPECT_EQ(screen->Pixel(40, 90) & 0xFFFFFF, 0x585858u);
        EXPECT_EQ(screen->Pixel(40 + t - 1, 90) & 0xFFFFFF, 0x585858u);
        EXPECT_NE(screen->Pixel(40 + t, 90) & 0xFFFFFF, 0x585858u);
        // The main view is not framed.
        EXPECT_NE(screen->Pixel(439, 300) & 0xFFFFFF, 0x585858u);
        // An unknown image removes the inset.
        w.panel->SetPip("none", 0.25f, 0);
        EXPECT_EQ(w.panel->m_pPipTile, nullptr);
    }
}

// A view either draws each invalid rectangle or draws their common box once, depending on how much
// of the box they fill. The corners fill 300 of 200,000 pixels and stay three; the last case fills
// 70,000 of 80,000 and becomes one.
TEST(ImagePanelPaint, SmallScatteredUpdatesDrawRectangleByRectangle) {
    PanelWorld w(2);
    ASSERT_TRUE(w.panel->SetTileMode(1, 1, 0, true, false));
    // Gets the first full paint out of the way, so that m_lastDrawnRects later reflects the case's
    // own rectangles.
    Drain();
    CTileView* view = w.panel->GetFirstView();
    HWND hwnd = view->GetSafeHwnd();
    struct Case {
        const char* what;
        std::vector<RECT> invalid;
        size_t drawn;
    } cases[] = {
        {"one rectangle: its box", {{10, 10, 50, 50}}, 1},
        {"three small ones in the corners", {{0, 0, 10, 10}, {490, 0, 500, 10}, {0, 390, 10, 400}}, 3},
        {"three covering most of their box", {{0, 0, 200, 100}, {200, 0, 400, 50}, {0, 100, 400, 200}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The rectangles are all invalidated before messages are handled, so that they reach the
        // view in a single paint.
        for (const RECT& r : c.invalid) InvalidateRect(hwnd, &r, FALSE);
        Drain();
        EXPECT_EQ(view->m_lastDrawnRects.size(), c.drawn);
    }
    // Painting suspended: nothing is drawn.
    w.tileHost.paintSuspended = true;
    // The case before left one rectangle in the list, so an empty list also shows that a suspended
    // paint does not keep the old entries.
    InvalidateRect(hwnd, nullptr, FALSE);
    Drain();
    EXPECT_TRUE(view->m_lastDrawnRects.empty());
}

TEST(ImagePanelInput, PressesActivateUpsNeedTheirPressAndLeavingClearsTheMouseBox) {
    PanelWorld w(3);
    ASSERT_TRUE(w.panel->SetTileMode(1, 1, 0, true, false));
    Drain();
    CTileView* view = w.panel->GetFirstView();
    RecordingArea area;
    view->Trackers().AddTracker(&area);
    const POINT inside{200, 200};
    InjectMouseMove(inside);
    Drain();
    // The tile keeps the pointer relative to its view: (200, 200) on the screen less the panel's
    // corner (40, 40).
    EXPECT_EQ(view->GetTile()->m_ptMouse, (POINT{160, 160}));
    // An up without its press is dropped.
    InjectMouseButton(VK_LBUTTON, false);
    Drain();
    // Counts one code instead of looking at the whole list, because the moves injected here may be
    // recorded too.
    EXPECT_EQ(std::count(area.codes.begin(), area.codes.end(), int(kTrackLeftUp)), 0);
    // A press activates the panel before the view handles it.
    EXPECT_EQ(w.panelHost.active, nullptr);
    InjectMouseButton(VK_LBUTTON, true);
    InjectMouseButton(VK_LBUTTON, false);
    Drain();
    EXPECT_EQ(w.panelHost.active, w.panel.get());
    EXPECT_EQ(std::count(area.codes.begin(), area.codes.end(), int(kTrackLeftDown)), 1);
    EXPECT_EQ(std::count(area.codes.begin(), area.codes.end(), int(kTrackLeftUp)), 1);
    // Leaving the view clears the tile's pointer position.
    InjectMouseMove(POINT{700, 700});
    Drain();
    EXPECT_EQ(view->GetTile()->m_ptMouse, (POINT{-1, -1}));
    // The area is a local and is destroyed before the view, whose tracker list would otherwise
    // keep a pointer to it.
    view->Trackers().RemoveTracker(&area);
}

TEST(ImagePanelInput, TheWheelGoesToTheCapturingViewAndKeysToThePanelUnderThePointer) {
    PanelWorld w(6);
    ASSERT_TRUE(w.panel->SetTileMode(2, 1, 0, true, false));
    Drain();
    CTileView* left = w.panel->GetViews()[0];
    CTileView* right = w.panel->GetViews()[1];
    RecordingArea leftArea, rightArea;
    // Makes the area hold on to the press, so that the view captures the mouse; the wheel part of
    // the test depends on that capture.
    leftArea.keepOnPress = true;
    left->Trackers().AddTracker(&leftArea);
    right->Trackers().AddTracker(&rightArea);
    InjectMouseMove(POINT{100, 100});
    InjectMouseButton(VK_LBUTTON, true);
    Drain();
    ASSERT_EQ(GetCapture(), left->GetSafeHwnd());
    // Moves over the right view, which covers 291 to 540 on the screen. Without the capture the
    // wheel would belong to that view.
    InjectMouseMove(POINT{450, 100});
    InjectMouseWheel(-120);
    Drain();
    EXPECT_EQ(std::count(leftArea.codes.begin(), leftArea.codes.end(), int(kTrackWheel)), 1);
    EXPECT_EQ(std::count(rightArea.codes.begin(), rightArea.codes.end(), int(kTrackWheel)), 0);
    InjectMouseButton(VK_LBUTTON, false);
    Drain();
    left->Trackers().RemoveTracker(&leftArea);
    right->Trackers().RemoveTracker(&rightArea);

    // A second panel; the focus stays in the first while the pointer is
    // over the second: the key reaches the second panel's first view.
    CImagePanel second;
    second.Create(nullptr, RECT{600, 40, 800, 240});
    // This panel is made by hand, so it is entered in the host's map by hand as well. The map
    // holds a plain pointer to a local, and the entry has to be erased before the panel goes out
    // of scope.
    w.panelHost.panels["B"] = &second;
    auto tile = std::make_unique<CTileImg>();
    tile->AttachImage(w.stack[0].get(), &second);
    second.AddTile(std::move(tile));
    ASSERT_TRUE(second.SetTileMode(1, 1, 0, true, false));
    RecordingArea secondArea;
    second.GetFirstView()->Trackers().AddTracker(&secondArea);
    SetFocus(left->GetSafeHwnd());
    InjectMouseMove(POINT{700, 100});
    InjectKey('A', true);
    Drain();
    ASSERT_FALSE(secondArea.codes.empty());
    EXPECT_EQ(secondArea.codes.back(), int(kTrackKey));
    // The key code is in the low 16 bits of the extra value; the bits above it are masked off.
    EXPECT_EQ(secondArea.extras.back() & 0xFFFF, 'A');
    InjectKey('A', false);
    Drain();
    second.GetFirstView()->Trackers().RemoveTracker(&secondArea);
    w.panelHost.panels.erase("B");
}

TEST(ImagePanelNavigation, ScrollsClampWheelNotchesCountAndJumpsFollowTheGrid) {
    PanelWorld w(10);
    ASSERT_TRUE(w.panel->SetTileMode(1, 1, 0, true, false));
    w.panel->ScrollToImage(50, false, 0, false);
    EXPECT_EQ(w.panel->m_nStackIndex, 9);
    w.panel->ScrollToImage(-5, false, 0, false);
    EXPECT_EQ(w.panel->m_nStackIndex, 0);
    // The target has to be clamped at its full width: cut to 32 bits, INT64_MAX would become -1
    // and end at image 0 instead of 9.
    w.panel->ScrollToImage(INT64_MAX, false, 0, false);
    EXPECT_EQ(w.panel->m_nStackIndex, 9);
    w.panel->ScrollToImage(5, false, 0, false);
    // +240 in one message: one image back; three of +40: one on the third.
    EXPECT_TRUE(w.panel->ScrollByWheel(240));
    EXPECT_EQ(w.panel->m_nStackIndex, 4);
    EXPECT_EQ(w.panel->m_nWheelRemainder, 0);
    // Parts of a notch add up: 40 and 80 are short of 120, so the call returns false and the index
    // stays. The third part reaches 120, moves one image and leaves no remainder.
    EXPECT_FALSE(w.panel->ScrollByWheel(40));
    EXPECT_FALSE(w.panel->ScrollByWheel(40));
    EXPECT_EQ(w.panel->m_nStackIndex, 4);
    EXPECT_TRUE(w.panel->ScrollByWheel(40));
    EXPECT_EQ(w.panel->m_nStackIndex, 3);
    EXPECT_EQ(w.panel->m_nWheelRemainder, 0);
    // The wheel turned over the panel's view, through the window messages.
    Drain();
    InjectMouseMove(w.ViewCentre(0));
    InjectMouseWheel(-120);
    Drain();
    EXPECT_EQ(w.panel->m_nStackIndex, 4);
    EXPECT_EQ(w.ShownIndex(0), 4);
    // Cyclic: back from 0 goes to the last.
    w.panelHost.cyclic = true;
    // Both ways of stepping have to wrap, the wheel and ScrollRelative, so each starts again from
    // image 0.
    w.panel->ScrollToImage(0, false, 0, false);
    EXPECT_TRUE(w.panel->ScrollByWheel(120));
    EXPECT_EQ(w.panel->m_nStackIndex, 9);
    w.panel->ScrollToImage(0, false, 0, false);
    w.panel->ScrollRelative(-1);
    EXPECT_EQ(w.panel->m_nStackIndex, 9);
    // Has to be off again for the table below, whose results expect clamping at both ends instead
    // of wrapping.
    w.panelHost.cyclic = false;
    // Jumps on a 3 x 2 grid.
    ASSERT_TRUE(w.panel->SetTileMode(3, 2, 0, true, false));
    // Three columns make a row jump 3 images and a page jump 6: 4 + 3 = 7, 4 + 6 = 10 held to 9, 4
    // - 6 = -2 held to 0. The jump codes share the parameter with plain distances, so 2 simply
    // goes to 6. 4 + INT32_MAX does not fit in 32 bits and must still end at 9.
    const struct {
        int from, code, to;
    } jumps[] = {{4, CImagePanel::kJumpRowForward, 7}, {4, CImagePanel::kJumpPageForward, 9},
                 {4, CImagePanel::kJumpRowBack, 1},    {4, CImagePanel::kJumpPageBack, 0},
                 {4, CImagePanel::kJumpFirst, 0},      {4, CImagePanel::kJumpLast, 9},
                 {4, 2, 6},                            {4, INT32_MAX, 9}};
    for (const auto& j : jumps) {
        w.panel->ScrollToImage(j.from, false, 0, false);
        w.panel->ScrollRelative(j.code);
        EXPECT_EQ(w.panel->m_nStackIndex, j.to) << "code " << j.code;
    }
    // A stack that is not paging, or cine, refuses.
    w.panel->ScrollToImage(4, false, 0, false);
    // Set by hand: the panel still holds ten images, so only the flag can be the reason for the
    // refusal.
    w.panel->m_bIsStack = 0;
    w.panel->ScrollRelative(1);
    EXPECT_FALSE(w.panel->ScrollByWheel(-120));
    EXPECT_EQ(w.panel->m_nStackIndex, 4);
}

// Follows the temporary paging mode that depends on the held keys: alt alone gives mode 3 and goes
// back to where it began, shift alone gives mode 1, both give mode 2. BeginScrollingMode is called
// after the key messages are handled, so that it sees the keys as down.
TEST(ImagePanelNavigation, AltPagesAloneAndSnapsBackWhenReleased) {
    PanelWorld w(10);
    ASSERT_TRUE(w.panel->SetTileMode(1, 1, 0, true, false));
    w.panel->ScrollToImage(3, false, 0, false);
    w.panelHost.lines.clear();
    Drain();
    InjectMouseMove(w.ViewCentre(0));
    InjectKey(VK_MENU, true);
    Drain();
    w.panel->BeginScrollingMode();
    EXPECT_EQ(w.panel->m_nScrollingMode, 3);
    ASSERT_NE(w.panelHost.watched, nullptr);
    // The keys to watch: 0x10000 for alt alone, and 0x10001 further down when shift is held as
    // well.
    EXPECT_EQ(w.panelHost.watchFlags, 0x10000u);
    // From 3 to 5 and then 7. Each step is recorded at once, and the release records the return to
    // 3 with both flags 0.
    w.panel->ScrollRelative(2);
    w.panel->ScrollRelative(2);
    EXPECT_EQ(w.panel->m_nStackIndex, 7);
    InjectKey(VK_MENU, false);
    Drain();
    // The test's host only keeps the watcher, so the test reports the release itself.
    w.panelHost.watched->OnKeyReleased();
    EXPECT_EQ(w.panel->m_nScrollingMode, 0);
    EXPECT_EQ(w.panel->m_nStackIndex, 3);
    EXPECT_EQ(w.panel->m_pScrollingCallback, nullptr);
    EXPECT_EQ(w.panelHost.lines,
              (std::vector<std::string>{"CinePhase 5 1 1", "CinePhase 7 1 1", "CinePhase 3 0 0"}));
    // Shift alone: mode 1 with no return; shift and alt: mode 2.
    InjectKey(VK_SHIFT, true);
    Drain();
    w.panel->BeginScrollingMode();
    EXPECT_EQ(w.panel->m_nScrollingMode, 1);
    // -1 means there is no image to go back to, unlike the alt mode above, which returned to 3.
    EXPECT_EQ(w.panelHost.watched->m_nReturnIndex, -1);
    w.panelHost.watched->OnKeyReleased();
    // Shift is still down from above, so alt now makes the pair.
    InjectKey(VK_MENU, true);
    Drain();
    w.panel->BeginScrollingMode();
    EXPECT_EQ(w.panel->m_nScrollingMode, 2);
    EXPECT_EQ(w.panelHost.watchFlags, 0x10001u);
    w.panelHost.watched->OnKeyReleased();
    // Both keys are let up before the test ends, so that neither stays down for a later one.
    InjectKey(VK_MENU, false);
    InjectKey(VK_SHIFT, false);
    Drain();
}

TEST(ImagePanelMaximize, TheClickedViewShowsAloneAndRestoreBringsTheGridBack) {
    PanelWorld w(14);
    ASSERT_TRUE(w.panel->SetTileMode(2, 2, 0, true, false));
    w.panel->ScrollToImage(8, false, 0, false);
    w.panelHost.lines.clear();
    // The grid shows images 8 to 11, so view 2 holds image 10, and that image has to fill the
    // single view. Restore goes back to index 8, where the grid stood, not to 10.
    w.panel->Maximize(true, w.panel->GetViews()[2]);
    EXPECT_EQ(w.panel->GetViews().size(), 1u);
    EXPECT_EQ(w.panel->GetFirstTile(), w.panel->GetTileAt(10));
    EXPECT_TRUE(w.panel->m_bMaximized);
    w.panel->Restore();
    EXPECT_EQ(w.panel->GetViews().size(), 4u);
    EXPECT_EQ(w.panel->m_nStackIndex, 8);
    EXPECT_EQ(w.panel->GetFirstTile(), w.panel->GetTileAt(8));
    // Picks out the tile mode lines, so that other lines recorded on the way do not matter. rfind
    // with position 0 matches only at the start of a line.
    std::vector<std::string> modes;
    for (const std::string& line : w.panelHost.lines)
        if (line.rfind("TileMode", 0) == 0) modes.push_back(line);
    EXPECT_EQ(modes, (std::vector<std::string>{"TileMode 1 1 0 1", "TileMode 2 2 1 1"}));
    // Over a whole monitor the tile mode stays and nothing is recorded.
    w.panelHost.lines.clear();
    // With false the grid is left alone: four views before and after Restore, and m_bMaximized
    // stays false.
    w.panel->Maximize(false, w.panel->GetViews()[1]);
    EXPECT_EQ(w.panel->GetViews().size(), 4u);
    EXPECT_FALSE(w.panel->m_bMaximized);
    w.panel->Restore();
    EXPECT_EQ(w.panel->GetViews().size(), 4u);
    for (const std::string& line : w.panelHost.lines) EXPECT_NE(line.rfind("TileMode", 0), 0u) << line;
}

TEST(ImagePanelAddress, PeersNameAViewByPanelColumnAndRow) {
    PanelWorld w(6);
    ASSERT_TRUE(w.panel->SetTileMode(3, 2, 0, true, false));
    // With three columns, view 4 is in column 4 % 3 = 1 and row 4 / 3 = 1, both counted from 0.
    CTileView* view = w.panel->GetViews()[4];
    EXPECT_EQ(view->GetViewAddress(), "1 A1 1 ");
    EXPECT_EQ(FindViewByAddress("1 A1 1 "), view);
    // Addresses may come from a peer, so a bad one gives null: cut short, an unknown panel letter,
    // column 3 of 0 to 2, row 2 of 0 to 1, negative numbers, and numbers too large for 32 bits.
    for (const char* bad : {"", "1", "1 A", "1 A1", "2 A1 1", "1 B1 1", "1 A3 0", "1 A0 2", "1 A-1 0",
                            "-1 A0 0", "99999999999 A0 0", "1 A0 99999999999"})
        EXPECT_EQ(FindViewByAddress(bad), nullptr) << bad;
}

}  // namespace
