/*
 * Makes tiles through the installed view factory and through the TileWorld fixture, then checks
 * what a new tile takes over from its image, its panel and the host. The factory pointer is shared
 * state, so the first test clears it before its first CreateView and again at its end. Lifetime is
 * checked from both sides: an image that releases its contents empties the panel, and a deleted
 * panel empties the image's view count.
 */
#include <gtest/gtest.h>

#include <set>

#include "TileTestSupport.h"
#include "viewport/TileFactory.h"

namespace {

TEST(TileImg, TheStudyModelMakesTilesThroughTheInstalledFactory) {
    FakeTileHost host;
    TestImage image = MakeImage(SImageShape(128, 64));
    auto panel = std::make_unique<CImagePanel>();
    panel->m_rcClient = RECT{0, 0, 300, 200};
    // CreateView gives null in two cases: with no factory, and below with a factory but no panel.
    SetImageViewFactory(nullptr);
    EXPECT_EQ(image->CreateView(panel.get()), nullptr);

    InstallTileFactory();
    EXPECT_EQ(image->CreateView(nullptr), nullptr);
    IImageView* view = image->CreateView(panel.get());
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(panel->GetTiles().size(), 1u);
    CTileImg* tile = panel->GetTiles().front();
    // The upcast gives both sides the same type, so the interface pointer is compared with the
    // tile's own IImageView base.
    EXPECT_EQ(static_cast<IImageView*>(tile), view);
    EXPECT_EQ(tile->GetImage(), image.get());
    EXPECT_EQ(tile->m_sizeImage, (SIZE{128, 64}));
    EXPECT_EQ(tile->m_sizeView, (SIZE{300, 200}));
    EXPECT_EQ(image->GetViewCount(), 1u);

    // A second tile of the same image keeps its own state.
    image->CreateView(panel.get());
    ASSERT_EQ(panel->GetTiles().size(), 2u);
    CTileImg* second = panel->GetTiles().back();
    int changed = 0;
    second->SetWindowLevel(1.0, 2.0, changed, false);
    EXPECT_NE(tile->GetLight().width, 1.0);

    // Emptying the image destroys its tiles, which leave their panel.
    image->ReleaseContents();
    EXPECT_TRUE(panel->GetTiles().empty());
    EXPECT_EQ(image->GetViewCount(), 0u);

    // Deleting a panel takes its tiles off the image's list.
    TestImage other = MakeImage(SImageShape(32, 32));
    other->CreateView(panel.get());
    EXPECT_EQ(other->GetViewCount(), 1u);
    panel.reset();
    EXPECT_EQ(other->GetViewCount(), 0u);
    SetImageViewFactory(nullptr);
}

TEST(TileImg, EveryTileTakesTheNextFigureId) {
    std::set<int64_t> ids;
    int64_t last = 0;
    for (int i = 0; i < 5; ++i) {
        CTileImg tile;
        // Each tile is destroyed before the next is made, so a strictly larger id also shows that
        // ids are not reused.
        EXPECT_GT(tile.GetFigureId(), last);
        last = tile.GetFigureId();
        ids.insert(last);
    }
    EXPECT_EQ(ids.size(), 5u);
}

TEST(TileImg, TheViewFollowsThePanelsTileGrid) {
    FakeTileHost host;
    struct Case {
        int cols, rows;
        SIZE view;
    } cases[] = {{0, 0, {302, 202}}, {1, 1, {302, 202}}, {2, 2, {150, 100}}, {4, 3, {74, 66}}};
    // The expected cells equal the whole-number share less one pixel: 302 / 4 = 75 gives 74, and
    // 202 / 3 = 67 gives 66. Grids of 0x0 and 1x1 keep the full 302x202.
    for (const Case& c : cases) {
        TileWorld world(SImageShape(32, 32), {302, 202}, c.cols, c.rows);
        EXPECT_EQ(world.tile->m_sizeView, c.view) << c.cols << "x" << c.rows;
        EXPECT_EQ(world.panel.GetTileCellSize(), c.view);
    }
}

TEST(TileImg, TheInitialStateComesFromTheImageAndTheSettings) {
    FakeTileHost host;
    host.defaultStretch = 2;
    TileWorld world(SImageShape(64, 32));
    CTileImg& tile = *world.tile;
    EXPECT_EQ(tile.m_nStretchMode, 2);
    EXPECT_EQ(tile.m_nOrientation, 0);
    EXPECT_EQ(tile.m_rcCropRequested, (RECT{0, 0, 64, 32}));
    EXPECT_EQ(tile.m_rcCropApplied, (RECT{0, 0, 64, 32}));
    EXPECT_NE(tile.GetPixelImage(), nullptr);
    // The recorded zoom state follows the layout.
    EXPECT_EQ(tile.m_sizeRecordedView, tile.m_sizeView);
    EXPECT_EQ(tile.m_ptRecordedPan, tile.m_ptOrigin);
    EXPECT_EQ(host.batchDepth, 0);
}

}  // namespace
