// The cell operations of a preview panel on a real stored figure, driven
// through a cell's mouse area: a window drag across the whole cell width
// moves the width by the series' whole window range, either way; a pan or
// a zoom of a fitted figure turns it into zoom 1.0 first (showing as
// before); the zoom keeps the image point under the press; bad fractions
// and an all-zero window change nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "annotations/FigureData.h"
#include "annotations/PreviewFigureOps.h"
#include "dicom/DcvGroup.h"
#include "imaging/ImagingHost.h"
#include "tests/imaging/RenderTestSupport.h"
#include "tests/viewport/PreviewTestSupport.h"
#include "tests/viewport/TileTestSupport.h"
#include "widgets/ToolbarMetrics.h"

namespace pmt = PreviewMouseTracking;

namespace {

// A panel of one cell showing one figure, answering with the figure
// operations as a preview panel does.
class FigurePreview final : public pmt::IPreviewPanel {
public:
    FigurePreview(CFigureData& figure, RECT cell)
        : figure(figure), cell(cell), metrics(nullptr, 32.0f, 4.0f, 0.75f, 0.48f) {
        trackers.SetClientSize(SIZE{800, 600});
    }
    void SelectCell(int, int64_t) override {}
    void ShowCellMenu(int) override {}
    bool GetCellFigure(int, pmt::SCellFigure& out) override {
        out = pmt::CellFigureOf(figure);
        return true;
    }
    void ShiftCellLight(int, double dx, double dy, double width, double centre) override {
        pmt::ShiftFigureLight(figure, dx, dy, width, centre);
    }
    void BeginCellDrag(int) override { pmt::BeginFigureExplicitZoom(figure); }
    void MoveCellImage(int, POINT delta, POINT start) override {
        pmt::MoveFigureImage(figure, delta, start, SIZE{cell.right - cell.left, cell.bottom - cell.top});
    }
    void ZoomCellImage(int, double ax, double ay, double k, double zoom, POINT start) override {
        pmt::ZoomFigureImage(figure, ax, ay, k, zoom, start);
    }
    bool GetZoomAnchor(int, POINT point, double& x, double& y) override {
        return pmt::FigureAnchorAt(figure, cell, point, x, y);
    }
    RECT GetCellRect(int) override { return cell; }
    const IToolbarMetrics* GetToolbarMetrics() override { return &metrics; }
    CTrackerManager& GetTrackerManager() override { return trackers; }

    CFigureData& figure;
    RECT cell;
    CToolbarMetrics metrics;
    CTrackerManager trackers;
};

// A 64 x 32 image of a series whose values run 0-1000 (window range 2000).
struct PreviewFigureWorld {
    PreviewFigureWorld() : image(MakeImage(SImageShape(64, 32))) {
        SetImagingHost(&imaging);
        group.ResetValueRange();
        group.TakeValueRange(0, 1000);
        image->SetGroup(&group);
    }
    ~PreviewFigureWorld() {
        image->SetGroup(nullptr);
        SetImagingHost(nullptr);
    }
    render_test::CTestHost imaging;
    TestImage image;
    CDcvGroup group;
};

}  // namespace

TEST(PreviewFigureOps, AWindowDragAcrossTheWholeCellMovesTheWidthByTheWholeRangeEitherWay) {
    previewtest::PreviewClock clock;
    PreviewFigureWorld w;
    CFigureData figure(w.image.get());
    // Twice as wide as high: down the whole height is half the level range.
    FigurePreview preview(figure, RECT{100, 100, 356, 228});
    pmt::AddCellArea(preview, 0, preview.cell);
    previewtest::PreviewDriver drive{preview.trackers};

    const struct {
        POINT from, to;
        double width, centre;
    } cases[] = {
        {{100, 150}, {356, 150}, 4500.0, 300.0},  // the whole width right: + 2000
        {{355, 150}, {99, 150}, 500.0, 300.0},    // and left: - 2000
        {{200, 100}, {200, 228}, 2500.0, 800.0},  // 128 down of 256: + 500
        {{200, 227}, {200, 99}, 2500.0, -200.0},
    };
    for (const auto& c : cases) {
        figure.light.width = 2500.0;
        figure.light.centre = 300.0;
        AdvanceDrivenClock(1000);
        drive.Drag(VK_RBUTTON, c.from, c.to);
        EXPECT_DOUBLE_EQ(figure.light.width, c.width) << c.to.x << "," << c.to.y;
        EXPECT_DOUBLE_EQ(figure.light.centre, c.centre) << c.to.x << "," << c.to.y;
    }
}

TEST(PreviewFigureOps, TheWindowChangesOnlyForUsableFractionsAndNeverGoesBelowOne) {
    PreviewFigureWorld w;
    CFigureData figure(w.image.get());
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    const struct {
        double dx, dy, startWidth, startCentre;
        bool changed;
        double width, centre;
    } cases[] = {
        {0.25, -0.5, 100, 50, true, 600, -450},
        {-0.5, 0.05, 1000, -50, false, 0, 0},  // both new values exactly 0
        {nan, 0, 100, 50, false, 0, 0},
        {0, inf, 100, 50, false, 0, 0},
        {-1.0, 0, 100, 50, true, 1, 50},  // narrower than nothing: one value
    };
    for (const auto& c : cases) {
        figure.light.width = 7, figure.light.centre = 7;
        EXPECT_EQ(pmt::ShiftFigureLight(figure, c.dx, c.dy, c.startWidth, c.startCentre), c.changed) << c.dx;
        EXPECT_DOUBLE_EQ(figure.light.width, c.changed ? c.width : 7) << c.dx;
        EXPECT_DOUBLE_EQ(figure.light.centre, c.changed ? c.centre : 7) << c.dx;
    }
    // An image outside a series has no range to scale by.
    PreviewFigureWorld lone;
    lone.image->SetGroup(nullptr);
    CFigureData alone(lone.image.get());
    EXPECT_FALSE(pmt::ShiftFigureLight(alone, 0.5, 0.5, 100, 50));
}

TEST(PreviewFigureOps, APanOfAFittedFigureStartsAtZoomOneShowingAsBefore) {
    previewtest::PreviewClock clock;
    PreviewFigureWorld w;
    CFigureData figure(w.image.get());
    ASSERT_EQ(figure.zoomMode & 1, 0) << "fitted";
    const RECT cell{0, 0, 256, 128};
    POINT fittedAt{}, explicitAt{};
    SIZE fitted{}, shown{};
    figure.LayoutInRect(SIZE{256, 128}, fittedAt, fitted);

    FigurePreview preview(figure, cell);
    pmt::AddCellArea(preview, 0, cell);
    previewtest::PreviewDriver drive{preview.trackers};
    drive.Drag(VK_LBUTTON, POINT{100, 60}, POINT{140, 40});
    EXPECT_EQ(figure.zoomMode & 1, 1);
    EXPECT_DOUBLE_EQ(figure.zoomX, 1.0);
    EXPECT_DOUBLE_EQ(figure.zoomY, 1.0);
    // Four cell pixels to an image pixel: 40 across, 20 up.
    EXPECT_EQ(figure.clipPos.x, 10);
    EXPECT_EQ(figure.clipPos.y, -5);

    // Back at offset 0 it shows exactly as fitted.
    figure.clipPos = POINT{0, 0};
    figure.LayoutInRect(SIZE{256, 128}, explicitAt, shown);
    EXPECT_EQ(explicitAt.x, fittedAt.x);
    EXPECT_EQ(explicitAt.y, fittedAt.y);
    EXPECT_EQ(shown.cx, fitted.cx);
    EXPECT_EQ(shown.cy, fitted.cy);
    EXPECT_FALSE(pmt::BeginFigureExplicitZoom(figure)) << "already explicit: left as it is";
}

TEST(PreviewFigureOps, AZoomDragKeepsTheImagePointUnderThePress) {
    previewtest::PreviewClock clock;
    PreviewFigureWorld w;
    CFigureData figure(w.image.get());
    const RECT cell{0, 0, 256, 128};
    FigurePreview preview(figure, cell);
    pmt::AddCellArea(preview, 0, cell);
    previewtest::PreviewDriver drive{preview.trackers};

    const POINT press{64, 96};
    for (int up : {256, -128, 512}) {
        const double zoomBefore = figure.zoomX > 0 && (figure.zoomMode & 1) ? figure.zoomX : 1.0;
        double ax = 0, ay = 0;
        pmt::BeginFigureExplicitZoom(figure);
        ASSERT_TRUE(pmt::FigureAnchorAt(figure, cell, press, ax, ay));
        AdvanceDrivenClock(1000);
        InjectMouseButton(VK_LBUTTON, true);
        drive.Down(VK_RBUTTON, press);
        AdvanceDrivenClock(150);
        drive.Move(press);
        drive.Move(press);
        drive.Move(POINT{press.x, press.y - up});
        drive.Up(VK_RBUTTON, POINT{press.x, press.y - up});
        drive.Up(VK_LBUTTON, POINT{press.x, press.y - up});
        const double k = std::exp2(up / 256.0);
        EXPECT_DOUBLE_EQ(figure.zoomX, zoomBefore * k) << up;
        EXPECT_DOUBLE_EQ(figure.zoomY, zoomBefore * k) << up;
        double bx = 0, by = 0;
        ASSERT_TRUE(pmt::FigureAnchorAt(figure, cell, press, bx, by));
        // The same image pixel (within the offset's whole units).
        EXPECT_NEAR(bx / figure.zoomX, ax / zoomBefore, 1.0 / figure.zoomX) << up;
        EXPECT_NEAR(by / figure.zoomY, ay / zoomBefore, 1.0 / figure.zoomY) << up;
    }
}
