// The mouse areas of a preview panel's cells, against a recording panel:
// a short right click selects the cell and opens its menu (a tile view
// opens its view menu for the same click); a window drag reports the
// pointer's travel as fractions of the cell width, both ways; a pan or zoom
// asks for the explicit zoom before it moves; the zoom doubles per eight
// units up; removing an area from its tracker manager frees it; the
// save-image area takes its rectangle from the panel.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "PanelTestSupport.h"
#include "PreviewTestSupport.h"
#include "viewport/PreviewMouseTracking.h"
#include "viewport/TrackerManager.h"

using namespace paneltest;
namespace pmt = PreviewMouseTracking;
using previewtest::PreviewClock;
using previewtest::PreviewDriver;

namespace {

// Records what the areas ask of their panel.
class RecordingPreview final : public pmt::IPreviewPanel {
public:
    explicit RecordingPreview(float unit = 32.0f) : metrics(nullptr, unit, 4.0f, 0.75f, 0.48f) {
        trackers.SetClientSize(SIZE{640, 480});
    }
    void SelectCell(int index, int64_t) override { calls.push_back("select " + std::to_string(index)); }
    void ShowCellMenu(int index) override { calls.push_back("menu " + std::to_string(index)); }
    bool GetCellFigure(int, pmt::SCellFigure& out) override {
        if (!hasFigure) return false;
        out = figure;
        return true;
    }
    void ShiftCellLight(int index, double dx, double dy, double width, double centre) override {
        calls.push_back("light " + std::to_string(index));
        light.push_back({dx, dy, width, centre});
    }
    void BeginCellDrag(int index) override { calls.push_back("begin " + std::to_string(index)); }
    void MoveCellImage(int index, POINT delta, POINT start) override {
        calls.push_back("move " + std::to_string(index));
        moves.push_back({delta, start});
    }
    void ZoomCellImage(int index, double ax, double ay, double k, double zoom, POINT) override {
        calls.push_back("zoom " + std::to_string(index));
        zooms.push_back({ax, ay, k, zoom});
    }
    bool GetZoomAnchor(int, POINT point, double& x, double& y) override {
        x = point.x - 10.0, y = point.y - 20.0;
        return true;
    }
    RECT GetCellRect(int) override { return cellRect; }
    const IToolbarMetrics* GetToolbarMetrics() override { return &metrics; }
    CTrackerManager& GetTrackerManager() override { return trackers; }

    // Calls of one kind, in order.
    std::vector<std::string> Calls(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const std::string& c : calls)
            if (c.rfind(prefix, 0) == 0) out.push_back(c);
        return out;
    }

    CToolbarMetrics metrics;
    CTrackerManager trackers;
    bool hasFigure = true;
    pmt::SCellFigure figure{400.0, 40.0, 1.0, POINT{0, 0}};
    RECT cellRect{0, 0, 100, 100};
    std::vector<std::string> calls;
    struct SLight {
        double dx, dy, width, centre;
    };
    std::vector<SLight> light;
    struct SMove {
        POINT delta, start;
    };
    std::vector<SMove> moves;
    struct SZoom {
        double ax, ay, k, zoom;
    };
    std::vector<SZoom> zooms;
};

// A cell area that tells when it is freed.
class WatchedArea final : public pmt::CBackgroundArea {
public:
    WatchedArea(pmt::IPreviewPanel& panel, int index, const RECT& cell, bool& freed)
        : CBackgroundArea(panel, index, cell), m_freed(freed) {}
    ~WatchedArea() override { m_freed = true; }

private:
    bool& m_freed;
};

}  // namespace

TEST(PreviewMouseTracking, AShortRightClickSelectsTheCellAndOpensItsMenuWhereATileViewOpensTheViewMenu) {
    PreviewClock clock;
    RecordingPreview preview;
    pmt::AddCellArea(preview, 0, RECT{0, 0, 200, 100});
    pmt::AddCellArea(preview, 1, RECT{200, 0, 400, 100});
    PreviewDriver drive{preview.trackers};

    drive.Down(VK_RBUTTON, POINT{250, 50});
    EXPECT_EQ(preview.calls, std::vector<std::string>{"select 1"}) << "the press selects the cell under it";
    AdvanceDrivenClock(200);
    drive.Up(VK_RBUTTON, POINT{250, 50});
    EXPECT_EQ(preview.calls, (std::vector<std::string>{"select 1", "menu 1"}));

    // Held too long for a click: selected, no menu, no window change.
    preview.calls.clear();
    AdvanceDrivenClock(1000);
    drive.Down(VK_RBUTTON, POINT{50, 50});
    AdvanceDrivenClock(600);
    drive.Up(VK_RBUTTON, POINT{50, 50});
    EXPECT_EQ(preview.calls, std::vector<std::string>{"select 0"});

    // The same click on a tile view: the view's context menu, no cell.
    PanelWorld world(4);
    world.panel->SetTileMode(1, 1, 0, true, false);
    Drain();
    const POINT centre = world.ViewCentre(0);
    preview.calls.clear();
    InjectMouseMove(centre);
    InjectMouseButton(VK_RBUTTON, true);
    Drain();
    AdvanceDrivenClock(200);
    InjectMouseButton(VK_RBUTTON, false);
    Drain();
    ASSERT_EQ(world.panelHost.menus.size(), 1u);
    EXPECT_EQ(world.panelHost.menus[0].first, world.panel->GetFirstView()->GetSafeHwnd());
    EXPECT_TRUE(preview.calls.empty());
}

TEST(PreviewMouseTracking, AWindowDragAcrossTheWholeCellWidthIsAWholeFractionEitherWay) {
    PreviewClock clock;
    RecordingPreview preview;
    // Twice as wide as high: the vertical travel is measured by the width too.
    pmt::AddCellArea(preview, 3, RECT{100, 100, 300, 200});
    PreviewDriver drive{preview.trackers};

    const struct {
        POINT from, to;
        bool shift;
        double dx, dy;
    } cases[] = {
        {{100, 150}, {300, 150}, false, 1.0, 0.0},    // the whole width to the right
        {{299, 150}, {99, 150}, false, -1.0, 0.0},    // and back to the left
        {{200, 100}, {200, 199}, false, 0.0, 0.495},  // the whole height: half the width
        {{150, 150}, {175, 160}, true, 0.5, 0.2},     // Shift: four times
    };
    for (const auto& c : cases) {
        preview.light.clear();
        preview.calls.clear();
        if (c.shift) InjectKey(VK_SHIFT, true);
        AdvanceDrivenClock(1000);
        drive.Drag(VK_RBUTTON, c.from, c.to);
        if (c.shift) InjectKey(VK_SHIFT, false);
        ASSERT_FALSE(preview.light.empty()) << c.to.x;
        EXPECT_DOUBLE_EQ(preview.light.back().dx, c.dx) << c.to.x;
        EXPECT_DOUBLE_EQ(preview.light.back().dy, c.dy) << c.to.x;
        // From the figure's window at the start, every step.
        for (const auto& step : preview.light) {
            EXPECT_EQ(step.width, 400.0);
            EXPECT_EQ(step.centre, 40.0);
        }
        EXPECT_EQ(preview.Calls("menu"), std::vector<std::string>{}) << "a drag opens no menu";
        EXPECT_EQ(preview.Calls("select").size(), 2u) << "the press and the drag's start select the cell";
    }

    // Without a figure nothing is kept and nothing shifts.
    preview.hasFigure = false;
    preview.light.clear();
    AdvanceDrivenClock(1000);
    drive.Drag(VK_RBUTTON, POINT{150, 150}, POINT{250, 150});
    EXPECT_TRUE(preview.light.empty());
}

TEST(PreviewMouseTracking, APanOrZoomAsksForTheExplicitZoomFirstAndZoomsByEightUnitsADoubling) {
    PreviewClock clock;
    RecordingPreview preview;
    pmt::AddCellArea(preview, 2, RECT{0, 0, 400, 400});
    PreviewDriver drive{preview.trackers};
    preview.figure.offset = POINT{-7, 5};

    drive.Drag(VK_LBUTTON, POINT{100, 100}, POINT{130, 80});
    const std::vector<std::string> pan = preview.calls;
    ASSERT_GE(pan.size(), 3u);
    EXPECT_EQ(pan[0], "select 2");
    EXPECT_EQ(pan[1], "begin 2") << "the fitted figure turns explicit before it moves";
    ASSERT_FALSE(preview.moves.empty());
    EXPECT_EQ(preview.moves.back().delta.x, 30);
    EXPECT_EQ(preview.moves.back().delta.y, -20);
    EXPECT_EQ(preview.moves.back().start.x, -7);
    EXPECT_EQ(preview.moves.back().start.y, 5);

    // Left and right held: the zoom, about the point where it began.
    preview.calls.clear();
    preview.figure.zoom = 1.5;
    AdvanceDrivenClock(1000);
    InjectMouseButton(VK_LBUTTON, true);
    drive.Down(VK_RBUTTON, POINT{200, 300});
    AdvanceDrivenClock(150);
    drive.Move(POINT{200, 300});
    drive.Move(POINT{200, 300});
    drive.Move(POINT{200, 300 - 8 * 32});
    drive.Move(POINT{200, 300 + 8 * 32});
    drive.Up(VK_RBUTTON, POINT{200, 300});
    drive.Up(VK_LBUTTON, POINT{200, 300});
    EXPECT_EQ(preview.trackers.GetCaptured(), nullptr) << "both buttons up: the zoom ended";
    // The right press selects, then the zoom's start selects and asks.
    ASSERT_GE(preview.calls.size(), 3u);
    EXPECT_EQ(preview.calls[1], "select 2");
    EXPECT_EQ(preview.calls[2], "begin 2");
    ASSERT_EQ(preview.zooms.size(), 2u) << "a move that does not change the height zooms nothing";
    EXPECT_DOUBLE_EQ(preview.zooms[0].k, 2.0);
    EXPECT_DOUBLE_EQ(preview.zooms[1].k, 0.5);
    EXPECT_DOUBLE_EQ(preview.zooms[0].zoom, 1.5);
    EXPECT_DOUBLE_EQ(preview.zooms[0].ax, 190.0);
    EXPECT_DOUBLE_EQ(preview.zooms[0].ay, 280.0);
}

TEST(PreviewMouseTracking, TheAreaAnswersOnlyInItsCellAndLeavesWheelAndDoubleClickAlone) {
    PreviewClock clock;
    RecordingPreview preview(48.0f);
    pmt::CBackgroundArea* area = pmt::AddCellArea(preview, 0, RECT{10, 10, 110, 60});
    EXPECT_EQ(area->DragThreshold(), 12) << "a quarter of the unit";
    EXPECT_EQ(area->ClassifyRect(RECT{0, 0, 200, 200}), kTrackerInside);
    EXPECT_EQ(area->ClassifyRect(RECT{200, 200, 300, 300}), kTrackerOutside);
    int score = 0;
    bool cursor = false;
    EXPECT_EQ(area->HitTest(kTrackLeftDown, POINT{150, 30}, 0, score, cursor), nullptr);
    EXPECT_EQ(area->HitTest(kTrackLeftDown, POINT{50, 30}, 0, score, cursor), area);

    preview.trackers.OnMouseMessage(kTrackWheel, POINT{50, 30}, -120);
    preview.trackers.OnMouseMessage(kTrackLeftDouble, POINT{50, 30}, 0);
    EXPECT_TRUE(preview.calls.empty()) << "no full screen, no paging here";

    // The item list goes to the running action only.
    EXPECT_FALSE(area->TakeItemList());
    PreviewDriver drive{preview.trackers};
    drive.Down(VK_RBUTTON, POINT{50, 30});
    AdvanceDrivenClock(150);
    drive.Move(POINT{60, 30});
    EXPECT_TRUE(area->TakeItemList());
    EXPECT_EQ(area->GetCursor(), 6);
    drive.Up(VK_RBUTTON, POINT{60, 30});
    EXPECT_FALSE(area->TakeItemList());
}

TEST(PreviewMouseTracking, RemovingAnAreaFromItsTrackerManagerFreesIt) {
    PreviewClock clock;
    RecordingPreview preview;
    bool first = false, second = false;
    auto* one = new WatchedArea(preview, 0, RECT{0, 0, 50, 50}, first);
    auto* two = new WatchedArea(preview, 1, RECT{50, 0, 100, 50}, second);
    preview.trackers.AddTracker(one);
    preview.trackers.AddTracker(two);
    // Removed in the middle of a drag: the capture ends with it.
    PreviewDriver drive{preview.trackers};
    drive.Down(VK_LBUTTON, POINT{10, 10});
    AdvanceDrivenClock(150);
    drive.Move(POINT{20, 10});
    drive.Move(POINT{30, 10});
    ASSERT_NE(preview.trackers.GetCaptured(), nullptr);
    preview.trackers.RemoveTracker(one);
    EXPECT_TRUE(first);
    EXPECT_FALSE(second);
    EXPECT_EQ(preview.trackers.GetCaptured(), nullptr);
    InjectMouseButton(VK_LBUTTON, false);
    preview.trackers.RemoveAll();
    EXPECT_TRUE(second);
}

TEST(PreviewMouseTracking, TheSaveImageAreaTakesThePanelsPictureWhenItsBoundsChange) {
    PreviewClock clock;
    RecordingPreview preview;
    preview.cellRect = RECT{20, 30, 220, 130};
    auto* area = new pmt::CSaveImageBackgroundArea(preview, RECT{0, 0, 640, 480});
    preview.trackers.AddTracker(area);
    EXPECT_EQ(area->CellRect().left, 20);
    EXPECT_EQ(area->CellRect().bottom, 130);
    // The window drag measures by the picture's width.
    PreviewDriver drive{preview.trackers};
    drive.Drag(VK_RBUTTON, POINT{20, 50}, POINT{120, 50});
    ASSERT_FALSE(preview.light.empty());
    EXPECT_DOUBLE_EQ(preview.light.back().dx, 0.5);
    preview.cellRect = RECT{0, 0, 50, 50};
    preview.trackers.SetClientSize(SIZE{300, 200});
    EXPECT_EQ(area->CellRect().right, 50);
    preview.trackers.RemoveAll();
}
