// A loading series gains images while its panel shows it: the panel takes
// them in their places. Every new tile must look exactly as the tile a panel
// made at once for the whole series gets (same start view, same cell-size
// history), while the tiles it had keep what the reader did to them.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "PanelTestSupport.h"
#include "platform/Display.h"
#include "platform/Gdi.h"
#include "settings/TextHelpers.h"

namespace {

using namespace paneltest;

constexpr int kSeries = 7;

// Images of several shapes, each with a ramp of its own so that zoom, pan,
// turn and alignment all move pixels.
struct SSeries {
    // `unspaced`: the image that has no pixel spacing (-1: none).
    explicit SSeries(int unspaced = -1) {
        const SIZE shapes[] = {{40, 40}, {64, 32}, {30, 52}, {48, 48}, {36, 20}, {44, 60}, {56, 40}};
        for (int i = 0; i < kSeries; ++i) {
            const double spacing = i == unspaced ? 0.0 : 0.4;
            SImageShape shape(shapes[i].cx, shapes[i].cy, spacing, spacing);
            images.push_back(MakeImage(shape));
            AttachPattern(*images.back(), shapes[i].cx, shapes[i].cy,
                          [i](int x, int y) { return static_cast<uint8_t>(20 + 3 * x + 2 * y + 11 * i); });
            images.back()->SetPositionNumbers(i + 1, i);
        }
    }
    std::vector<CDcvImage*> Some(const std::vector<int>& which) const {
        std::vector<CDcvImage*> out;
        for (int i : which) out.push_back(images[static_cast<size_t>(i)].get());
        return out;
    }
    std::vector<TestImage> images;
};

PanelFigureList Figures(const std::vector<CDcvImage*>& images) {
    PanelFigureList figures;
    for (CDcvImage* image : images) figures.push_back(SPanelFigure{image, nullptr, {}, false});
    return figures;
}

// A panel as a cell makes it: created at the page's size, then laid out to
// the cell's.
std::unique_ptr<CImagePanel> MakePanel(CToolbarMetrics& metrics, const std::vector<CDcvImage*>& images,
                                       const CImagePanel::SCreation& values, RECT cell) {
    auto panel = std::make_unique<CImagePanel>();
    panel->m_pMetrics = &metrics;
    panel->m_nDisplayState = 3;
    if (!panel->CreateForFigures(nullptr, RECT{0, 0, 333, 257}, Figures(images), values)) return nullptr;
    SetWindowPos(panel->GetSafeHwnd(), nullptr, cell.left, cell.top, cell.right - cell.left, cell.bottom - cell.top,
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    Drain();
    return panel;
}

std::vector<uint32_t> PanelPixels(CImagePanel& panel) {
    RedrawWindow(panel.GetSafeHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    Drain();
    RECT r{};
    GetWindowRect(panel.GetSafeHwnd(), &r);
    std::vector<uint32_t> out;
    auto screen = CaptureScreen();
    if (!screen) return out;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) out.push_back(screen->Pixel(x, y));
    return out;
}

// What a tile's drawing depends on.
std::string Looks(const CTileImg& t) {
    return FormatText("zoom %d %.6f %.6f origin %d,%d %.4f,%.4f view %dx%d shown %dx%d turn %d window %.3f/%.3f",
                      t.m_nZoomFlags, t.m_dZoomX, t.m_dZoomY, static_cast<int>(t.m_ptOrigin.x),
                      static_cast<int>(t.m_ptOrigin.y), t.m_dOriginX, t.m_dOriginY,
                      static_cast<int>(t.m_sizeView.cx), static_cast<int>(t.m_sizeView.cy),
                      static_cast<int>(t.m_sizeDisplayed.cx), static_cast<int>(t.m_sizeDisplayed.cy), t.m_nOrientation,
                      t.m_light.centre, t.m_light.width);
}

struct SStartCase {
    const char* name;
    SInitialView view;
    int columns, rows;
};

class PanelGrowth : public testing::TestWithParam<SStartCase> {
protected:
    PanelGrowth() : metrics(nullptr, 32.0f, 4.0f, 0.75f, 0.48f) {
        SetImagingHost(&imaging);
        ResetInput();
    }
    ~PanelGrowth() override {
        Drain();
        SetImagingHost(nullptr);
    }
    FakeTileHost tileHost;
    RecordingPanelHost panelHost;
    render_test::CTestHost imaging;
    CToolbarMetrics metrics;
    SSeries series;
};

const CTileImg* TileOf(const CImagePanel& panel, const CDcvImage* image) {
    for (const CTileImg* tile : panel.GetTiles())
        if (tile->GetImage() == image) return tile;
    return nullptr;
}

}  // namespace

// Images 1, 3 and 5 came first; the panel grows to all seven. Each tile
// then has the state and the pixels of the same image's tile in a panel made
// for all seven at once, and the grown panel keeps its tile objects and the
// image on show.
TEST_P(PanelGrowth, AGrownPanelDrawsWhatAPanelMadeForTheWholeSeriesDraws) {
    const SStartCase& c = GetParam();
    const RECT cell{50, 60, 50 + 411, 60 + 302};
    CImagePanel::SCreation values;
    values.columns = c.columns;
    values.rows = c.rows;
    values.view = c.view;
    values.stackIndex = 1;  // image 3
    auto grown = MakePanel(metrics, series.Some({1, 3, 5}), values, cell);
    ASSERT_TRUE(grown);
    const std::vector<CTileImg*> had(grown->GetTiles().begin(), grown->GetTiles().end());
    const CTileImg* shown = grown->GetFirstViewTile();
    ASSERT_EQ(shown->GetImage(), series.images[3].get());

    ASSERT_TRUE(grown->TakeGainedImages(series.Some({0, 1, 2, 3, 4, 5, 6})));
    ASSERT_EQ(grown->GetTileCount(), kSeries);
    EXPECT_EQ(grown->GetStartView(), c.view);
    for (const CTileImg* tile : had) EXPECT_EQ(TileOf(*grown, tile->GetImage()), tile) << "the tiles it had stay";
    EXPECT_EQ(grown->GetFirstViewTile(), shown);
    EXPECT_EQ(grown->m_nStackIndex, 3);
    EXPECT_EQ(grown->m_bIsStack, 1);
    std::vector<uint32_t> grownPixels = PanelPixels(*grown);
    if (const char* dir = std::getenv("QV_SAVE_SCREENS"))
        CaptureScreen()->SavePng(std::string(dir) + "/panel_growth_" + c.name + ".png");
    // The shown tile of the grown panel on screen, then each image in turn.
    std::vector<std::vector<uint32_t>> grownAt;
    for (int i = 0; i < kSeries; ++i) {
        grown->ScrollToImage(i, false, 0, false);
        grownAt.push_back(PanelPixels(*grown));
    }
    grown.reset();
    Drain();

    values.stackIndex = 3;
    auto fresh = MakePanel(metrics, series.Some({0, 1, 2, 3, 4, 5, 6}), values, cell);
    ASSERT_TRUE(fresh);
    EXPECT_TRUE(PanelPixels(*fresh) == grownPixels) << "the panel as the hang leaves it";
    for (int i = 0; i < kSeries; ++i) {
        SCOPED_TRACE(i);
        fresh->ScrollToImage(i, false, 0, false);
        const std::vector<uint32_t> pixels = PanelPixels(*fresh);
        EXPECT_TRUE(pixels == grownAt[static_cast<size_t>(i)]) << "image " << i << " draws otherwise";
    }
}

// What the grown tiles must match is their state too, not only what the
// screen shows of it: tiles off the screen draw later from it.
TEST_P(PanelGrowth, EveryTileOfAGrownPanelHasTheStateOfAFreshPanelsTile) {
    const SStartCase& c = GetParam();
    const RECT cell{50, 60, 50 + 411, 60 + 302};
    CImagePanel::SCreation values;
    values.columns = c.columns;
    values.rows = c.rows;
    values.view = c.view;
    auto grown = MakePanel(metrics, series.Some({2, 6}), values, cell);
    ASSERT_TRUE(grown);
    ASSERT_TRUE(grown->TakeGainedImages(series.Some({0, 1, 2, 3, 4, 5, 6})));
    auto fresh = MakePanel(metrics, series.Some({0, 1, 2, 3, 4, 5, 6}), values, cell);
    ASSERT_TRUE(fresh);
    for (int i = 0; i < kSeries; ++i) {
        const CTileImg* a = TileOf(*grown, series.images[static_cast<size_t>(i)].get());
        const CTileImg* b = TileOf(*fresh, series.images[static_cast<size_t>(i)].get());
        ASSERT_TRUE(a && b);
        EXPECT_EQ(Looks(*a), Looks(*b)) << "image " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    StartViews, PanelGrowth,
    testing::Values(SStartCase{"none", SInitialView{}, 1, 1},
                    SStartCase{"fit", SInitialView{true, 0, 0, 1.0, 1.0, 0.5, 0.5}, 1, 1},
                    SStartCase{"zoom2_offcentre", SInitialView{true, 0, CTileImg::kZoomExplicit, 2.0, 2.0, 0.3, 0.7}, 1, 1},
                    SStartCase{"zoom_turned", SInitialView{true, 5, CTileImg::kZoomExplicit, 1.5, 1.25, 0.6, 0.4}, 1, 1},
                    SStartCase{"aligned_left", SInitialView{true, 0, CTileImg::kZoomAligned | (0 << CTileImg::kAlignShift), 1.0, 1.0, 0.5, 0.5}, 1, 1},
                    SStartCase{"aligned_right_flipped", SInitialView{true, 4, CTileImg::kZoomAligned | (2 << CTileImg::kAlignShift), 1.0, 1.0, 0.5, 0.5}, 1, 1},
                    SStartCase{"true_size", SInitialView{true, 0, CTileImg::kZoomCalibrated | CTileImg::kZoomExplicit, 1.0, 1.0, 0.5, 0.5}, 1, 1},
                    SStartCase{"zoom_grid", SInitialView{true, 0, CTileImg::kZoomExplicit, 1.7, 1.7, 0.25, 0.5}, 2, 2}),
    [](const testing::TestParamInfo<SStartCase>& info) { return std::string(info.param.name); });

// A list that lost or reordered an image of the panel changes nothing; the
// same list again adds nothing; what the reader did to the shown tile stays.
TEST(PanelGrowthRefusal, AListThatIsNotAGrowthLeavesThePanelAndTheReadersChangesStay) {
    FakeTileHost tileHost;
    RecordingPanelHost panelHost;
    render_test::CTestHost imaging;
    SetImagingHost(&imaging);
    CToolbarMetrics metrics(nullptr, 32.0f, 4.0f, 0.75f, 0.48f);
    SSeries series;
    CImagePanel::SCreation values;
    values.view = SInitialView{true, 0, CTileImg::kZoomExplicit, 1.0, 1.0, 0.5, 0.5};
    values.stackIndex = 1;
    auto panel = MakePanel(metrics, series.Some({1, 4}), values, RECT{40, 40, 440, 340});
    ASSERT_TRUE(panel);
    CTileImg* shown = panel->GetFirstViewTile();
    int changed = 1;
    shown->SetZoom(CTileImg::kZoomExplicit, 3.0, 3.0, changed, false, false, 0);
    CLightSetting window = shown->m_light;
    window.width += 40;
    changed = 1;
    shown->SetLight(window, 0, 0, changed, false);
    const std::string before = Looks(*shown);

    struct SCase {
        const char* what;
        std::vector<int> images;
        bool taken;
        int tiles;
    } cases[] = {
        {"reordered", {4, 1, 5}, false, 2},
        {"an image went", {0, 1, 2}, false, 2},
        {"nothing new", {1, 4}, true, 2},
        {"grown", {0, 1, 2, 3, 4}, true, 5},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(panel->TakeGainedImages(series.Some(c.images)), c.taken);
        EXPECT_EQ(panel->GetTileCount(), c.tiles);
        EXPECT_EQ(panel->GetFirstViewTile(), shown);
        EXPECT_EQ(Looks(*shown), before) << "the reader's zoom and window";
    }
    EXPECT_EQ(panel->m_nStackIndex, 4);
    // A new tile has the start view, not the reader's zoom of the shown one.
    EXPECT_DOUBLE_EQ(TileOf(*panel, series.images[3].get())->m_dZoomX, 1.0);
    // One window over the whole panel would move with new images: refused.
    panel->SetUnifyWindowLevel(true);
    EXPECT_FALSE(panel->TakeGainedImages(series.Some({0, 1, 2, 3, 4, 5})));
    EXPECT_EQ(panel->GetTileCount(), 5);
    panel.reset();
    Drain();
    // A true-size start holds while every image has a spacing; a new image
    // without one would turn every tile to the default zoom: refused.
    SSeries unspaced(2);
    values.view = SInitialView{true, 0, CTileImg::kZoomCalibrated | CTileImg::kZoomExplicit, 1.0, 1.0, 0.5, 0.5};
    panel = MakePanel(metrics, unspaced.Some({1, 4}), values, RECT{40, 40, 440, 340});
    ASSERT_TRUE(panel);
    EXPECT_FALSE(panel->TakeGainedImages(unspaced.Some({0, 1, 2, 3, 4})));
    EXPECT_EQ(panel->GetTileCount(), 2);
    EXPECT_TRUE(panel->TakeGainedImages(unspaced.Some({0, 1, 3, 4}))) << "the new images have their spacing";
    EXPECT_EQ(panel->GetTileCount(), 4);
    panel.reset();
    Drain();
    SetImagingHost(nullptr);
}
