// The window/level region tool on a view: the window of the region's pixels,
// shown inside the rectangle and applied to the panel; moving and resizing by
// the mouse.
#include <gtest/gtest.h>

#include "PanelTestSupport.h"
#include "viewport/WLRoiImg.h"

namespace {

using namespace paneltest;

// One 64 x 64 image: a dark left half with a faint ramp, a bright right half.
struct RegionWorld : PanelWorld {
    RegionWorld() : PanelWorld(0, RECT{40, 40, 296, 296}) {
        stack.push_back(MakeImage(SImageShape(64, 64)));
        AttachPattern(*stack.back(), 64, 64,
                      [](int x, int y) { return static_cast<uint8_t>(x < 32 ? 20 + (x + y) % 8 : 200); });
        // Full-quality pixels: histogram windows are computed only on them.
        stack.back()->UpdateDisplayName(0, 1.0, "", 0);
        auto tile = std::make_unique<CTileImg>();
        tile->AttachImage(stack.back().get(), panel.get());
        panel->AddTile(std::move(tile));
        panel->SetTileMode(1, 1, 0, true, false);
        Drain();
        view = panel->GetFirstView();
    }
    CTileView* view = nullptr;
};

TEST(WLRoiImg, TheRegionsWindowShowsInsideTheRectangleAndGoesToThePanel) {
    RegionWorld w;
    CTileImg* tile = w.view->GetTile();
    ASSERT_NE(tile, nullptr);
    ASSERT_EQ(tile->m_sizeDisplayed, (SIZE{256, 256}));
    const double before = tile->GetLight().width;
    // Over the dark half (view pixels 4 per image pixel).
    ASSERT_TRUE(StartWindowLevelRoiTool(w.view, RECT{8, 8, 100, 200}));
    CWLRoiImg* tool = w.view->GetRegionTool();
    ASSERT_NE(tool, nullptr);
    EXPECT_EQ(tool->GetImageRect(), (RECT{2, 2, 25, 50}));
    ASSERT_TRUE(tool->HasWindow());
    // The dark pixels' window: narrow, centred among them.
    EXPECT_GT(tool->GetCentre(), 15.0);
    EXPECT_LT(tool->GetCentre(), 35.0);
    EXPECT_LT(tool->GetWidth(), 40.0);
    EXPECT_NE(tool->GetWidth(), before);
    // The panel's tiles take it.
    EXPECT_DOUBLE_EQ(tile->GetLight().width, tool->GetWidth());
    EXPECT_DOUBLE_EQ(tile->GetLight().centre, tool->GetCentre());
    // On the screen: the outline is white, the region shows its pixels
    // spread over the grey range.
    InvalidateRect(w.view->GetSafeHwnd(), nullptr, FALSE);
    Drain();
    auto screen = CaptureScreen();
    EXPECT_EQ(screen->Pixel(40 + 8, 40 + 100) & 0xFFFFFF, 0xFFFFFFu);
    // GDI rectangles leave out their right and bottom edges.
    EXPECT_EQ(screen->Pixel(40 + 98, 40 + 100) & 0xFFFFFF, 0xFFFFFFu);
    int lowest = 255, highest = 0;
    for (int x = 20; x < 60; x += 4) {
        const int grey = static_cast<int>(screen->Pixel(40 + x, 40 + 120) & 0xFF);
        lowest = std::min(lowest, grey);
        highest = std::max(highest, grey);
    }
    EXPECT_GT(highest - lowest, 100);
    // An empty region (outside the image) gives no window.
    tool->SetScreenRect(RECT{300, 300, 320, 320});
    EXPECT_FALSE(tool->HasWindow());
    w.view->RemoveRegionTool();
    EXPECT_EQ(w.view->GetRegionTool(), nullptr);
}

TEST(WLRoiImg, EdgesCornersAndTheInsideMoveResizeAndChooseTheCursor) {
    RegionWorld w;
    ASSERT_TRUE(StartWindowLevelRoiTool(w.view, RECT{50, 50, 150, 150}));
    CWLRoiImg* tool = w.view->GetRegionTool();
    EXPECT_EQ(tool->GetPenWidth(), 1);
    EXPECT_EQ(tool->GetGripMargin(), 5);
    const struct {
        POINT at;
        int flags, cursor;
    } hits[] = {
        {{100, 100}, CWLRoiImg::kMove, 4},
        {{100, 52}, CWLRoiImg::kTop, 49},
        {{148, 100}, CWLRoiImg::kRight, 48},
        {{51, 51}, CWLRoiImg::kTop | CWLRoiImg::kLeft, 50},
        {{149, 149}, CWLRoiImg::kBottom | CWLRoiImg::kRight, 50},
        {{51, 149}, CWLRoiImg::kBottom | CWLRoiImg::kLeft, 51},
        {{30, 100}, 0, 8},
    };
    for (const auto& h : hits) {
        EXPECT_EQ(tool->HitTestEdges(h.at), h.flags) << h.at.x << "," << h.at.y;
        tool->OnMessage(kTrackMove, h.at, 0);
        EXPECT_EQ(tool->GetCursor(), h.cursor) << h.at.x << "," << h.at.y;
    }
    // Moving keeps the size; a press outside is not taken.
    EXPECT_TRUE(tool->OnMessage(kTrackLeftDown, POINT{20, 20}, 0));
    EXPECT_FALSE(tool->OnMessage(kTrackLeftDown, POINT{100, 100}, 0));
    tool->OnMessage(kTrackMove, POINT{110, 120}, 0);
    EXPECT_EQ(tool->GetScreenRect(), (RECT{60, 70, 160, 170}));
    EXPECT_EQ(tool->GetCursor(), 3);
    EXPECT_TRUE(tool->OnMessage(kTrackLeftUp, POINT{110, 120}, 0));
    EXPECT_EQ(tool->GetDragFlags(), 0);
    // The right edge dragged past the left stops at 2 x pen + 10.
    EXPECT_FALSE(tool->OnMessage(kTrackLeftDown, POINT{160, 120}, 0));
    tool->OnMessage(kTrackMove, POINT{0, 120}, 0);
    EXPECT_EQ(tool->GetScreenRect(), (RECT{60, 70, 72, 170}));
    tool->OnMessage(kTrackCaptureEnded, POINT{0, 120}, 0);
    // Through the view's tracker manager: a press on the tool captures it.
    w.view->Trackers().SetClientSize(SIZE{256, 256});
    EXPECT_TRUE(w.view->Trackers().OnMouseMessage(kTrackLeftDown, POINT{66, 120}, 0));
    EXPECT_EQ(w.view->Trackers().GetCaptured(), tool);
    w.view->Trackers().OnMouseMessage(kTrackLeftUp, POINT{66, 120}, 0);
    EXPECT_EQ(w.view->Trackers().GetCaptured(), nullptr);
}

TEST(WLRoiImg, ThePenAndGripGrowWithTheToolbarUnit) {
    CWLRoiImg tool(nullptr);
    const struct {
        float unit;
        int pen, grip;
    } cases[] = {{32, 1, 5}, {48, 2, 8}, {64, 2, 10}, {16, 1, 5}};
    for (const auto& c : cases) {
        tool.SetUnit(c.unit);
        EXPECT_EQ(tool.GetPenWidth(), c.pen) << c.unit;
        EXPECT_EQ(tool.GetGripMargin(), c.grip) << c.unit;
    }
}

}  // namespace
