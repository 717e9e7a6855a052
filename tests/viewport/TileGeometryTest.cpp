/*
 * Checks how a tile places its image in a view: the fitted or explicit scale, the displayed size,
 * the origin, and the maps between view and image points. A TileWorld joins an image, a panel and
 * a tile; the tests drive the tile through its orientation, zoom, origin and alignment calls, then
 * read its layout members directly. A FakeTileHost is created before the world and supplies
 * settings and monitors, so tests that need special ones set them on it before they build the
 * tile. The origin is the view position of the displayed image's top left corner and goes negative
 * when the image starts outside the view.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "TileTestSupport.h"

namespace {

constexpr int kExplicit = CTileImg::kZoomExplicit;
constexpr int kCalibrated = CTileImg::kZoomCalibrated;

// The position number shares the flag word with the mode bits. Position 0, the top centre, adds no
// bits of its own, so kZoomAligned has to be set as well to tell it from no alignment.
int AlignedFlags(int position) { return CTileImg::kZoomAligned | (position << CTileImg::kAlignShift); }

// Sets the same zoom on both axes with the view centre as anchor (the final 2). The change flag is
// dropped here, so a test that checks it has to call SetZoom itself.
void SetExplicitZoom(CTileImg& tile, double zoom) {
    int changed = 0;
    tile.SetZoom(kExplicit, zoom, zoom, changed, false, true, 2);
}

// The smaller of the two axis ratios wins and the spare room is split evenly. For 512 x 256 in 400
// x 400 the ratios are 0.78125 and 1.5625, so the image shows as 400 x 200 with 100 rows free
// above it. Odd codes swap width and height before the ratios are taken, which moves the spare
// room to the sides.
TEST(TileGeometry, FitPlacesTheImageInTheView) {
    FakeTileHost host;
    struct Case {
        int w, h, code;
        SIZE view;
        SIZE displayed;
        POINT origin;
        double scale;
    } cases[] = {
        {512, 256, 0, {400, 400}, {400, 200}, {0, 100}, 400.0 / 512},
        {512, 256, 1, {400, 400}, {200, 400}, {100, 0}, 400.0 / 512},
        {512, 256, 2, {400, 400}, {400, 200}, {0, 100}, 400.0 / 512},
        {256, 512, 0, {400, 400}, {200, 400}, {100, 0}, 400.0 / 512},
        {256, 512, 7, {400, 400}, {400, 200}, {0, 100}, 400.0 / 512},
        {300, 200, 0, {400, 100}, {150, 100}, {125, 0}, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " code " << c.code);
        TileWorld world({c.w, c.h}, c.view);
        int changed = 0;
        world.tile->SetOrientation(c.code, changed, true);
        world.tile->UpdateLayout(false);
        EXPECT_EQ(world.tile->m_sizeDisplayed, c.displayed);
        EXPECT_EQ(world.tile->m_ptOrigin, c.origin);
        EXPECT_DOUBLE_EQ(world.tile->m_dDisplayFactorX, c.scale);
        EXPECT_DOUBLE_EQ(world.tile->m_dDisplayFactorY, c.scale);
        // Turning and laying out must leave the tile in fit mode; with the explicit bit set, the
        // scale would no longer follow the view.
        EXPECT_EQ(world.tile->m_nZoomFlags & kExplicit, 0);
    }
}

TEST(TileGeometry, ViewAndImageMapsRoundTripForEveryOrientation) {
    FakeTileHost host;
    TileWorld world({120, 80}, {400, 300});
    CTileImg& tile = *world.tile;
    for (int code = 0; code < 8; ++code) {
        // 1.5 is the zoom here that gives uneven pixel widths, so rounding that happens to work at
        // whole factors still shows up.
        for (double zoom : {0.5, 1.0, 1.5, 2.0}) {
            SCOPED_TRACE(testing::Message() << "code " << code << " zoom " << zoom);
            int changed = 0;
            tile.SetOrientation(code, changed, true);
            SetExplicitZoom(tile, zoom);
            changed = 0;
            // An origin off zero, with different x and y, makes a map that forgets the origin or
            // swaps its axes fail.
            tile.SetOrigin(POINT{37, 21}, changed, false);
            // Image -> view -> image is exact while a view pixel is no bigger than an image pixel.
            for (POINT p : {POINT{0, 0}, POINT{119, 0}, POINT{0, 79}, POINT{60, 40}, POINT{17, 63}}) {
                const POINT v = tile.MapPointByOrientation(p);
                const POINT back = tile.MapViewPointToImage(v, false);
                // At zoom 0.5 one view pixel covers two image pixels, so image x 16 and 17 can
                // share a view pixel and only one of them can come back unchanged.
                const int slack = zoom >= 1.0 ? 0 : 1;
                EXPECT_LE(std::abs(back.x - p.x), slack) << p.x << "," << p.y;
                EXPECT_LE(std::abs(back.y - p.y), slack) << p.x << "," << p.y;
            }
            // View -> image -> view lands within one pixel while a pixel is at most two wide.
            for (POINT v : {POINT{40, 25}, POINT{100, 60}, POINT{73, 44}, POINT{90, 31}}) {
                const POINT back = tile.MapPointByOrientation(tile.MapViewPointToImage(v, false));
                EXPECT_LE(std::abs(back.x - v.x), 1) << v.x << "," << v.y;
                EXPECT_LE(std::abs(back.y - v.y), 1) << v.x << "," << v.y;
            }
        }
    }
}

// Codes 0 to 3 are clockwise quarter turns and codes 4 to 7 include a mirror. Reversed axes count
// from the full size, not from size minus one: code 1 sends (10, 5) to (20 - 5, 10) = (15, 10),
// and code 2 sends it to (40 - 10, 20 - 5) = (30, 15).
TEST(TileGeometry, OrientationCodesMapTheCornersAsTabled) {
    FakeTileHost host;
    TileWorld world({40, 20}, {400, 400});
    CTileImg& tile = *world.tile;
    SetExplicitZoom(tile, 1.0);
    // The image point (x, y) = (10, 5) of a 40 x 20 image, oriented.
    const POINT expected[8] = {{10, 5}, {15, 10}, {30, 15}, {5, 30}, {30, 5}, {15, 30}, {10, 15}, {5, 10}};
    for (int code = 0; code < 8; ++code) {
        int changed = 0;
        tile.SetOrientation(code, changed, true);
        changed = 0;
        // The orientation change may move the image, so the origin is put back to zero after it;
        // the table holds plain offsets from the image's displayed corner.
        tile.SetOrigin(POINT{0, 0}, changed, false);
        EXPECT_EQ(tile.MapPointByOrientation(POINT{10, 5}), expected[code]) << "code " << code;
        // The displayed size is already in screen axes: for odd codes its cx comes from the
        // image's height.
        const SIZE shown = tile.m_sizeDisplayed;
        EXPECT_EQ(shown, (code & 1) ? (SIZE{20, 40}) : (SIZE{40, 20})) << "code " << code;
    }
}

TEST(TileGeometry, ClampedMapKeepsPointsOnTheImage) {
    FakeTileHost host;
    TileWorld world({100, 50}, {400, 400});
    CTileImg& tile = *world.tile;
    SetExplicitZoom(tile, 1.0);
    int changed = 0;
    tile.SetOrigin(POINT{0, 0}, changed, false);
    // The clamp limit is the far edge itself, 100 and 50, not the last pixel index 99 and 49. Code
    // that uses the result to address a pixel has to allow for that.
    EXPECT_EQ(tile.MapViewPointToImage(POINT{450, 300}, true), (POINT{100, 50}));
    EXPECT_EQ(tile.MapViewPointToImage(POINT{450, 300}, false), (POINT{450, 300}));
    // A rectangle dragged from bottom right to top left comes back with its edges in order.
    const RECT r = tile.MapViewRectToImage(RECT{60, 40, 10, 5});
    EXPECT_EQ(r, (RECT{10, 5, 60, 40}));
}

// Anchor 2 must hold the image point under the view centre, anchor 1 the right edge of the
// displayed image. One pixel of tolerance covers the rounding of the origin and size to whole
// pixels.
TEST(TileGeometry, ZoomAnchorsKeepTheirPointForEveryOrientation) {
    FakeTileHost host;
    TileWorld world({300, 200}, {400, 300});
    CTileImg& tile = *world.tile;
    const POINT centre{200, 150};
    for (int code = 0; code < 8; ++code) {
        for (double to : {0.5, 1.7, 2.0, 3.25}) {
            SCOPED_TRACE(testing::Message() << "code " << code << " to " << to);
            int changed = 0;
            tile.SetOrientation(code, changed, true);
            SetExplicitZoom(tile, 1.0);
            changed = 0;
            tile.SetOrigin(POINT{-13, 27}, changed, false);
            // Taken before the zoom, as this is the image point that has to stay put. For code 0
            // it is (200 + 13, 150 - 27) = (213, 123); at zoom 2 the origin then has to move to
            // about (-226, -96).
            const POINT under = tile.MapViewPointToImage(centre, false);
            changed = 0;
            tile.SetZoom(kExplicit, to, to, changed, false, false, 2);
            EXPECT_EQ(changed, 1);
            const POINT now = tile.MapPointByOrientation(under);
            EXPECT_LE(std::abs(now.x - centre.x), 1);
            EXPECT_LE(std::abs(now.y - centre.y), 1);

            SetExplicitZoom(tile, 1.0);
            // Read after the zoom is back at 1.0 and before the next change. For code 0 the width
            // grows from 300 to 600 at zoom 2, so the origin has to move 300 to the left for this
            // edge to stay.
            const int right = tile.m_ptOrigin.x + tile.m_sizeDisplayed.cx;
            changed = 0;
            tile.SetZoom(kExplicit, to, to, changed, false, false, 1);
            EXPECT_LE(std::abs(tile.m_ptOrigin.x + tile.m_sizeDisplayed.cx - right), 1);
        }
    }
}

// A zoom 0.004 away from a whole number is pulled onto it, while one 0.02 away is kept. Both axes
// have to snap alike, or the image would be slightly stretched.
TEST(TileGeometry, CentreKeepingRelayoutSnapsNearlyWholeZooms) {
    FakeTileHost host;
    struct Case {
        double zoom, expected;
    } cases[] = {{1.996, 2.0}, {2.004, 2.0}, {1.98, 1.98}, {0.996, 1.0}, {0.5, 0.5}};
    for (const Case& c : cases) {
        TileWorld world({300, 200});
        SetExplicitZoom(*world.tile, c.zoom);
        EXPECT_DOUBLE_EQ(world.tile->m_dZoomX, c.expected) << c.zoom;
        EXPECT_DOUBLE_EQ(world.tile->m_dZoomY, c.expected) << c.zoom;
    }
}

TEST(TileGeometry, ZoomsOutOfRangeAreRefused) {
    FakeTileHost host;
    TileWorld world({300, 200});
    CTileImg& tile = *world.tile;
    SetExplicitZoom(tile, 1.5);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (double bad : {0.0, -1.0, 10000.5, 1e300, nan, inf, 0.000001}) {
        int changed = 0;
        // Only the x zoom is bad and y is a valid 2.0, yet y must stay at 1.5 too: the pair is
        // taken whole or not at all.
        tile.SetZoom(kExplicit, bad, 2.0, changed, false, true, 2);
        EXPECT_EQ(changed, 0) << bad;
        EXPECT_DOUBLE_EQ(tile.m_dZoomX, 1.5) << bad;
        EXPECT_DOUBLE_EQ(tile.m_dZoomY, 1.5) << bad;
        // The direct scale setter has to keep the same limits, since it reaches the display
        // factors without going through SetZoom.
        tile.SetDisplayScale(bad, bad);
        EXPECT_DOUBLE_EQ(tile.m_dDisplayFactorX, 1.5) << bad;
    }
    // The extremes are accepted and the displayed size stays an int.
    SetExplicitZoom(tile, 10000.0);
    EXPECT_EQ(tile.m_sizeDisplayed, (SIZE{3000000, 2000000}));
    // 300 x 0.00001 is far below one pixel; the size is held at 1 so that the image never vanishes
    // and later divisions by it stay valid.
    SetExplicitZoom(tile, 0.00001);
    EXPECT_EQ(tile.m_sizeDisplayed, (SIZE{1, 1}));
}

// With the view centre at (200, 200) and a 300 x 200 image, the clamped origin may run from 200 -
// 300 = -100 to 200 across and from 200 - 200 = 0 to 200 down. Requests inside that range pass
// unchanged.
TEST(TileGeometry, PanningWithClampKeepsTheViewCentreOnTheImage) {
    FakeTileHost host;
    TileWorld world({300, 200}, {400, 400});
    CTileImg& tile = *world.tile;
    SetExplicitZoom(tile, 1.0);
    struct Case {
        POINT asked, clamped;
    } cases[] = {{{5000, 5000}, {200, 200}}, {{-5000, -5000}, {-100, 0}}, {{50, 60}, {50, 60}}};
    for (const Case& c : cases) {
        int changed = 0;
        tile.SetOrigin(c.asked, changed, true);
        EXPECT_EQ(tile.m_ptOrigin, c.clamped);
        tile.SetOrigin(c.asked, changed, false);
        EXPECT_EQ(tile.m_ptOrigin, c.asked);
        // The fractional origin has to keep the same limits as the whole one, so asking for
        // 5000.25 may not end beyond 200.
        tile.SetOriginExact(c.asked.x + 0.25, c.asked.y - 0.25, changed, true);
        EXPECT_GE(tile.m_dOriginX, 200.0 - 300.0);
        EXPECT_LE(tile.m_dOriginX, 200.0);
    }
}

// Positions run clockwise from 0 at the top centre, with 8 as the centre outside the ring. A
// clockwise quarter turn therefore adds 2 modulo 8, so 7 becomes 1 and 6 becomes 0; a left-right
// mirror turns p into 8 - p.
TEST(TileGeometry, AlignmentTurnsWithRotationAndMirror) {
    FakeTileHost host;
    struct Case {
        int position, fromCode, toCode, expected;
    } cases[] = {
        {7, 0, 1, 1},  // top left, a quarter turn clockwise: top right
        {7, 0, 4, 1},  // mirrored left-right: top right
        {7, 0, 2, 3},  // half a turn: bottom right
        {7, 0, 3, 5},  // counter-clockwise: bottom left
        {7, 0, 6, 5},  // mirrored top-bottom: bottom left
        {6, 0, 1, 0},  // left centre turns to the top centre
        {1, 4, 0, 7},  // undoing the mirror
        {8, 0, 1, 8},  // the centre stays
        {8, 0, 5, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.position << " " << c.fromCode << "->" << c.toCode);
        TileWorld world({300, 200});
        CTileImg& tile = *world.tile;
        int changed = 0;
        tile.SetOrientation(c.fromCode, changed, false);
        // Set after the starting orientation, so that only the second turn moves the alignment.
        // The other way round, the case {1, 4, 0} would be turned twice.
        tile.SetAlignmentFlags(c.position, 0);
        changed = 0;
        tile.SetOrientation(c.toCode, changed, true);
        EXPECT_EQ(tile.GetAlignmentPosition(), c.expected);
    }
}

// The fitted image is 400 x 200, so there is no spare width and the horizontal part of a position
// has no effect: 7 and 1 give the same origin. The 200 spare rows go below, around or above it.
TEST(TileGeometry, AlignedFitPlacesTheImageAtItsPosition) {
    FakeTileHost host;
    struct Case {
        int position;
        POINT origin;
    } cases[] = {{7, {0, 0}}, {1, {0, 0}}, {6, {0, 100}}, {2, {0, 100}}, {3, {0, 200}}, {8, {0, 100}}};
    for (const Case& c : cases) {
        TileWorld world({512, 256}, {400, 400});
        CTileImg& tile = *world.tile;
        tile.SetAlignmentFlags(c.position, 0);
        tile.UpdateLayout(false);
        EXPECT_EQ(tile.m_ptOrigin, c.origin) << c.position;
    }
    // Explicit zoom on a taller view: the alignment decides both axes.
    TileWorld world({100, 50}, {400, 400});
    CTileImg& tile = *world.tile;
    int changed = 0;
    tile.SetZoom(kExplicit | AlignedFlags(3), 1.0, 1.0, changed, false, true, 2);
    EXPECT_EQ(tile.GetAlignedOrigin(), (POINT{300, 350}));
    // Bottom right means (400 - 100, 400 - 50). This leaves the view centre off the image, so
    // SetZoom with an alignment does not apply the centre clamp that SnapToAlignment does.
    EXPECT_EQ(tile.m_ptOrigin, (POINT{300, 350}));
}

// The host's snap zoom is limited to 0.01 to 100, and a value that is not a number becomes 1. At
// zoom 2 the image is 200 x 100, so top left (0, 0) is clamped to y = 200 - 100 = 100; at 0.01 it
// is 1 x 1 and the clamp gives 200 - 1 = 199 on both axes.
TEST(TileGeometry, SnappingToAnAlignmentUsesTheCheckedSnapZoom) {
    FakeTileHost host;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Top left, then clamped so that the view centre stays on the image.
    struct Case {
        double setting, zoom;
        POINT origin;
    } cases[] = {{2.0, 2.0, {0, 100}}, {1000.0, 100.0, {0, 0}}, {0.0001, 0.01, {199, 199}}, {nan, 1.0, {100, 150}}};
    for (const Case& c : cases) {
        host.snapZoom = c.setting;
        TileWorld world({100, 50}, {400, 400});
        CTileImg& tile = *world.tile;
        int changed = 0;
        EXPECT_FALSE(tile.SnapToAlignment(CTileImg::kNoAlignment, 0, changed));
        EXPECT_TRUE(tile.SnapToAlignment(7, 0, changed));
        EXPECT_EQ(changed, 1);
        EXPECT_DOUBLE_EQ(tile.m_dZoomX, c.zoom) << c.setting;
        EXPECT_EQ(tile.m_ptOrigin, c.origin);
        EXPECT_NE(tile.m_nZoomFlags & kExplicit, 0);
    }
}

// Unusable calibration makes the whole request fall back: the explicit bit and the zoom of 3 go
// too, and the tile returns to the image's own render flags. The last case has a ratio of 5.0 /
// 0.0002 = 25000, beyond the largest scale of 10000.
TEST(TileGeometry, CalibratedZoomFallsBackWithoutUsableCalibration) {
    FakeTileHost host;
    host.defaultZoomMode = 0;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        STileMonitor monitor;
        double spacing;
    } cases[] = {
        {"uncalibrated monitor", Monitor(false, 0.25, 0.25), 0.5},
        {"no pixel spacing", Monitor(true, 0.25, 0.25), 0.0},
        {"pitch too small", Monitor(true, 0.00001, 0.25), 0.5},
        {"pitch not a number", Monitor(true, nan, 0.25), 0.5},
        {"ratio beyond the scale range", Monitor(true, 0.0002, 0.0002), 5.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host.monitors = {c.monitor};
        SImageShape shape(200, 100, c.spacing, c.spacing);
        TileWorld world(shape);
        CTileImg& tile = *world.tile;
        int changed = 0;
        tile.SetZoom(kExplicit | kCalibrated, 3.0, 3.0, changed, false, true, 2);
        EXPECT_EQ(tile.m_bCalibrated, 0);
        EXPECT_EQ(tile.m_nZoomFlags, world.image->GetRenderFlags());
        EXPECT_DOUBLE_EQ(tile.m_dCalibRatioX, 1.0);
    }
}

TEST(TileGeometry, LifeSizeOnACalibratedMonitor) {
    FakeTileHost host;
    // 0.25 mm a screen pixel across, 0.2 mm down.
    host.monitors = {Monitor(true, 0.25, 0.2)};
    SImageShape shape(200, 100, 0.5, 0.5);
    TileWorld world(shape, {1000, 1000});
    CTileImg& tile = *world.tile;
    int changed = 0;
    tile.SetZoom(kExplicit | kCalibrated, 1.0, 1.0, changed, false, true, 2);
    // Without calibration the sizes below would mean nothing, so the test stops here.
    ASSERT_EQ(tile.m_bCalibrated, 1);
    // 200 x 0.5 mm = 100 mm = 400 pixels of 0.25 mm; 100 x 0.5 mm = 50 mm = 250 pixels of 0.2 mm.
    EXPECT_DOUBLE_EQ(tile.m_dDisplayFactorX, 2.0);
    EXPECT_DOUBLE_EQ(tile.m_dDisplayFactorY, 2.5);
    EXPECT_EQ(tile.m_sizeDisplayed, (SIZE{400, 250}));
    // A quarter turn puts the image's x axis on the screen's vertical pitch.
    tile.SetOrientation(1, changed, true);
    EXPECT_DOUBLE_EQ(tile.m_dCalibRatioX, 2.5);
    EXPECT_DOUBLE_EQ(tile.m_dCalibRatioY, 2.0);
    // The displayed width now comes from the 100 image rows at 2.0 and the height from the 200
    // columns at 2.5. Ratios kept from before the turn would give 250 x 400.
    EXPECT_EQ(tile.m_sizeDisplayed, (SIZE{200, 500}));

    // A calibrated fit keeps the physical aspect ratio: 100 mm x 50 mm shown
    // on a screen of non-square pixels.
    TileWorld fit(shape, {800, 800});
    fit.tile->SetZoom(kCalibrated, 1.0, 1.0, changed, false, true, 2);
    const double widthMm = fit.tile->m_sizeDisplayed.cx * 0.25;
    const double heightMm = fit.tile->m_sizeDisplayed.cy * 0.2;
    EXPECT_EQ(fit.tile->m_sizeDisplayed.cx, 800);
    // 800 pixels across are 200 mm, so the height has to be 100 mm, or 500 pixels of 0.2 mm. Equal
    // scales on both axes would give 400 rows, 80 mm, and a ratio of 2.5. The tolerance covers
    // rounding to whole pixels.
    EXPECT_NEAR(widthMm / heightMm, 2.0, 0.01);
}

// Cells are separated by two pixels: two columns of 400 give (400 - 2) / 2 = 199 and three give
// (400 - 4) / 3 = 132. A grid of 0 x 0 must not divide by zero and uses the whole client area.
TEST(TileGeometry, FitToPanelTileCountsAnEmptyGridAsOneCell) {
    FakeTileHost host;
    struct Case {
        int cols, rows;
        SIZE view;
    } cases[] = {{0, 0, {400, 300}}, {1, 1, {400, 300}}, {2, 2, {199, 149}}, {3, 1, {132, 300}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cols << "x" << c.rows);
        TileWorld world({100, 50}, {400, 300}, c.cols, c.rows);
        CTileImg& tile = *world.tile;
        EXPECT_EQ(tile.m_sizeView, c.view);
        SetExplicitZoom(tile, 1.0);
        int changed = 0;
        tile.SetOrigin(POINT{0, 0}, changed, false);
        changed = 0;
        tile.FitToPanelTile(changed);
        EXPECT_EQ(tile.m_sizeView, c.view);
        // The halving is done in whole numbers, view first: for the 199 x 149 cell the origin is
        // (99 - 50, 74 - 25) = (49, 49).
        EXPECT_EQ(tile.m_ptOrigin, (POINT{c.view.cx / 2 - 50, c.view.cy / 2 - 25}));
    }
}

// Alignment and fit bits are cleared while the explicit zoom stays. If the alignment survived, the
// next layout would pull the centred image back to the top left.
TEST(TileGeometry, FitToPanelTileDropsTheAlignment) {
    FakeTileHost host;
    TileWorld world({100, 50}, {400, 300});
    CTileImg& tile = *world.tile;
    int changed = 0;
    tile.SetZoom(kExplicit | AlignedFlags(7) | (1 << CTileImg::kFitShift), 1.0, 1.0, changed, false, true, 2);
    changed = 0;
    tile.FitToPanelTile(changed);
    EXPECT_EQ(tile.m_nZoomFlags, kExplicit);
    EXPECT_EQ(tile.m_ptOrigin, (POINT{150, 125}));
}

// The view grows by 200 on both axes, so the origin moves by half of that, from (10, 20) to (110,
// 120), and the image point at the view centre stays the same.
TEST(TileGeometry, ResizingAFixedHostViewKeepsTheCentre) {
    FakeTileHost host;
    TileWorld world({100, 50}, {400, 300});
    world.panel.m_nDisplayState = 3;
    CTileImg& tile = *world.tile;
    SetExplicitZoom(tile, 1.0);
    int changed = 0;
    tile.SetOrigin(POINT{10, 20}, changed, false);
    tile.SetViewSizeKeepingCentre(SIZE{600, 500});
    EXPECT_EQ(tile.m_sizeView, (SIZE{600, 500}));
    EXPECT_EQ(tile.m_ptOrigin, (POINT{110, 120}));
}

TEST(TileGeometry, ATileIsLaidOutOnceItsPixelsArrive) {
    FakeTileHost host;
    SImageShape shape(64, 64);
    TestImage image = MakeImage(shape);
    // Taken away before the tile is attached, so that the tile starts with an image that has a
    // shape but no pixels.
    image->DetachDicomImage();
    CImagePanel panel;
    panel.m_rcClient = RECT{0, 0, 400, 400};
    panel.m_bHasGridCell = true;
    CTileImg tile;
    tile.AttachImage(image.get(), &panel);
    EXPECT_EQ(tile.GetPixelImage(), nullptr);
    // A layout without pixels has to be harmless: no displayed size and no request for a back
    // bitmap.
    tile.UpdateLayout(true);
    EXPECT_EQ(tile.m_sizeDisplayed, (SIZE{0, 0}));
    EXPECT_EQ(tile.GetBackDIBRequests(), 0);
    // No layout call follows. The arrival of the pixels has to reach the attached tile and make it
    // lay itself out, 64 x 64 scaled by 6.25 to 400 x 400, with a single bitmap request.
    AttachPixels(*image, 64, 64);
    EXPECT_NE(tile.GetPixelImage(), nullptr);
    EXPECT_EQ(tile.m_sizeDisplayed, (SIZE{400, 400}));
    EXPECT_EQ(tile.GetBackDIBRequests(), 1);
}

}  // namespace

namespace {

// Either grey setting is enough on its own, but the veto overrides both.
TEST(TileGeometry, GreyPaletteOutputFollowsTheTilesMonitor) {
    FakeTileHost host;
    struct Case {
        bool grey, greyAlt, veto, expected;
    } cases[] = {{false, false, false, false}, {true, false, false, true}, {false, true, false, true},
                 {true, true, true, false}, {false, false, true, false}};
    for (const Case& c : cases) {
        STileMonitor second = Monitor(false, 0, 0);
        second.greyOutput = c.grey;
        second.greyOutputAlt = c.greyAlt;
        second.greyOutputVeto = c.veto;
        host.monitors = {Monitor(false, 0, 0), second};
        TileWorld world(SImageShape(16, 16));
        // Changed after the tile is built: the monitor is looked up at the time of the question,
        // so a panel moved to another screen gets that screen's answer.
        world.panel.m_nMonitorIndex = 1;
        EXPECT_EQ(world.tile->UsesGreyPaletteOutput(), c.expected) << c.grey << c.greyAlt << c.veto;
        EXPECT_EQ(world.tile->UsesGreyBitmap(), c.expected);
        // The first monitor asks for nothing.
        world.panel.m_nMonitorIndex = 0;
        EXPECT_FALSE(world.tile->UsesGreyPaletteOutput());
    }
}

}  // namespace
