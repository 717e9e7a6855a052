// The panel-wide zoom and light steps: every tile of the panel takes the
// change, and the step repaints once.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "TileTestSupport.h"

namespace {

// A panel of two tiles over two images of one series.
struct TwoTiles : TileWorld {
    TwoTiles() : TileWorld(SImageShape(64, 64)), second(MakeImage(SImageShape(64, 64))) {
        auto owned = std::make_unique<CTileImg>();
        // The plain pointer is taken before the move, because `owned` is empty once the panel has
        // adopted the tile.
        other = owned.get();
        other->AttachImage(second.get(), &panel);
        panel.AdoptTile(std::move(owned));
    }
    TestImage second;
    CTileImg* other = nullptr;
};

STilePreset Preset(const char* name, double width, double centre) {
    STilePreset preset;
    preset.setting = CLightSetting(name, width, centre);
    return preset;
}

TEST(PanelLightZoom, EveryTileTakesTheLightStepInOneRepaint) {
    FakeTileHost host;
    // The preset is stored as "Lung" and asked for as "lung" below, which is what makes the lookup
    // ignore case.
    host.presets[ITileHost::kDefaultPresets] = {Preset("Lung", 1500, -600)};
    TwoTiles w;
    struct Case {
        const char* step;
        // Steps that return nothing are wrapped to answer true, so one table can hold both sorts.
        std::function<bool(CImagePanel&)> run;  // its answer, where it has one
        bool answer;
        double width, centre;
        int invert, greyscale;
    };
    // The rows form a chain: each starts from the state the row before it left, so they cannot be
    // reordered or removed singly. The greyscale row, for instance, expects invert 1 only because
    // the row above switched it on. The initial values are read here, before the first step runs.
    const Case cases[] = {
        {"a preset of the general list, any case", [](CImagePanel& p) { return p.UseSelectedLightSetting("lung"); },
         true, 1500, -600, 0, 0},
        {"an unknown preset changes nothing", [](CImagePanel& p) { return p.UseSelectedLightSetting("Nope"); }, false,
         1500, -600, 0, 0},
        {"window and level", [](CImagePanel& p) { p.UseLightWindowLevel(400, 40); return true; }, true, 400, 40, 0, 0},
        {"inverted", [](CImagePanel& p) { p.ChangeLightInvert(); return true; }, true, 400, 40, 1, 0},
        {"greyscale, inversion kept", [](CImagePanel& p) { p.ChangeGreyscale(); return true; }, true, 400, 40, 1, 1},
        {"the initial setting, flags kept", [](CImagePanel& p) { return p.UseSelectedLightSetting("Initial"); }, true,
         w.image->FindLightSetting("Initial")->width, w.image->FindLightSetting("Initial")->centre, 1, 1},
        {"inverted back", [](CImagePanel& p) { p.ChangeLightInvert(); return true; }, true,
         w.image->FindLightSetting("Initial")->width, w.image->FindLightSetting("Initial")->centre, 0, 1},
    };
    for (const Case& c : cases) {
        // The count runs on across all rows, so each row measures its own difference. At most one
        // repaint is allowed for the two tiles together; none is accepted too, as for the unknown
        // preset.
        const int redraws = host.redraws;
        EXPECT_EQ(c.run(w.panel), c.answer) << c.step;
        for (const CTileImg* tile : {w.tile, w.other}) {
            EXPECT_EQ(tile->GetLight().width, c.width) << c.step;
            EXPECT_EQ(tile->GetLight().centre, c.centre) << c.step;
            EXPECT_EQ(tile->m_bInvert, c.invert) << c.step;
            EXPECT_EQ(tile->m_bGreyscale, c.greyscale) << c.step;
        }
        EXPECT_LE(host.redraws - redraws, 1) << c.step;
        // Back at zero, so each batch that was opened for the step was also closed, on the refused
        // step as well.
        EXPECT_EQ(host.batchDepth, 0) << c.step;
    }
}

TEST(PanelLightZoom, ZoomFactorsOutsideTheScalesChangeNothing) {
    FakeTileHost host;
    TwoTiles w;
    w.panel.SetImgZoomFactor(CTileImg::kZoomExplicit, 2.0, 3.0);
    for (const CTileImg* tile : {w.tile, w.other}) {
        EXPECT_EQ(tile->m_nZoomFlags, CTileImg::kZoomExplicit);
        // Both axes take the first factor.
        EXPECT_EQ(tile->m_dZoomX, 2.0);
        EXPECT_EQ(tile->m_dZoomY, 2.0);
    }
    // Zero, a value far too large and NaN are each tried on either axis. The second factor is
    // refused when bad even though a good one is not used. The calls pass mode 0, so an accepted
    // one would also show as a lost explicit flag.
    for (double bad : {0.0, 20000.0, std::numeric_limits<double>::quiet_NaN()}) {
        w.panel.SetImgZoomFactor(0, bad, 1.0);
        w.panel.SetImgZoomFactor(0, 1.0, bad);
        EXPECT_EQ(w.tile->m_nZoomFlags, CTileImg::kZoomExplicit) << bad;
        EXPECT_EQ(w.other->m_dZoomX, 2.0) << bad;
    }
    // Back to the modality's default: fitting here, both tiles alike.
    w.panel.ResetImgZoomFactor();
    EXPECT_EQ(w.tile->m_nZoomFlags, host.defaultZoomMode);
    EXPECT_EQ(w.other->m_nZoomFlags, host.defaultZoomMode);
    // The factor is now worked out from the view and no longer the typed 2.0; both images have the
    // same size, so both tiles must reach the same one.
    EXPECT_NE(w.tile->m_dDisplayFactorX, 2.0);
    EXPECT_EQ(w.tile->m_dDisplayFactorX, w.other->m_dDisplayFactorX);
}

}  // namespace

namespace {

// The image's initial window changes under two tiles (as the automatic
// window replacing a stored one does): the tile still showing the old
// initial window follows; the one whose window the reader set keeps it.
TEST(PanelLightZoom, ANewInitialWindowReachesTheTilesThatStillShowTheOld) {
    FakeTileHost host;
    TileWorld w(SImageShape(64, 64));
    // Both tiles stand on the same image, unlike in TwoTiles, because the notice below goes to the
    // views of one image.
    auto owned = std::make_unique<CTileImg>();
    CTileImg* other = owned.get();
    other->AttachImage(w.image.get(), &w.panel);
    w.panel.AdoptTile(std::move(owned));
    CLightSetting* initial = w.image->FindLightSetting("Initial");
    // A copy, since `initial` points at the live setting that is changed below; the views need the
    // old values to compare with.
    const CLightSetting before = *initial;
    int changed = 0;
    other->SetWindowLevel(400, 40, changed, true);
    // The setting changes first and the views are told afterwards, with the old values: a tile
    // whose window equals `before` takes the new one, and the tile at 400/40 does not match and
    // stays.
    initial->width = before.width + 100;
    initial->centre = before.centre + 10;
    w.image->ForEachView([&before](IImageView* view) { view->OnInitialWindowChanged(before); });
    EXPECT_EQ(w.tile->GetLight().width, before.width + 100);
    EXPECT_EQ(w.tile->GetLight().centre, before.centre + 10);
    EXPECT_EQ(w.tile->GetLight().name, "Initial");
    EXPECT_EQ(other->GetLight().width, 400);
    EXPECT_EQ(other->GetLight().centre, 40);
}

}  // namespace
