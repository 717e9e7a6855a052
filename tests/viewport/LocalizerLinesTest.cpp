// The geometry of localizer lines: the angle limit, both kinds of crossing,
// a registration, unusable planes, the clip to the view and the map of image
// points to the view in every orientation (checked against the tile's own
// integer map).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "viewport/LocalizerLines.h"
#include "viewport/TileImg.h"

namespace {

SImagePlane Plane(std::array<double, 6> o, std::array<double, 3> p, int columns, int rows, double sx, double sy) {
    SImageGeometry g;
    std::copy(o.begin(), o.end(), g.orientation);
    std::copy(p.begin(), p.end(), g.position);
    g.orientationValid = g.positionValid = true;
    g.columns = columns, g.rows = rows, g.spacingX = sx, g.spacingY = sy;
    SImagePlane plane;
    GetImagePlane(plane, g);
    return plane;
}

const SImagePlane kAxial = Plane({1, 0, 0, 0, 1, 0}, {-100, -100, 0}, 200, 200, 1, 1);
const double kCosine = LocalizerCosineOfAngle(10);

}  // namespace

TEST(LocalizerLines, AngleSettingIsHeldToARightAngle) {
    EXPECT_DOUBLE_EQ(LocalizerCosineOfAngle(0), 1.0);
    EXPECT_NEAR(LocalizerCosineOfAngle(90), 0.0, 1e-12);
    EXPECT_NEAR(LocalizerCosineOfAngle(-30), 1.0, 1e-12);
    EXPECT_NEAR(LocalizerCosineOfAngle(400), 0.0, 1e-12);
    EXPECT_DOUBLE_EQ(LocalizerCosineOfAngle(std::nan("")), LocalizerCosineOfAngle(kDefaultLocalizerAngle));
    EXPECT_DOUBLE_EQ(LocalizerCosineOfAngle(HUGE_VAL), LocalizerCosineOfAngle(kDefaultLocalizerAngle));
}

TEST(LocalizerLines, CrossingsOfBothKinds) {
    double e[4];
    // A sagittal plane at x = 20 over the axial slice: the other image's
    // column edges cross z = 0 at its top and bottom (y = -50 and 50).
    const SImagePlane sagittal = Plane({0, 1, 0, 0, 0, -1}, {20, -50, 40}, 100, 80, 1, 1);
    ASSERT_EQ(ComputeLocalizerSegment(kAxial, sagittal, nullptr, kCosine, e), 1);
    EXPECT_DOUBLE_EQ(e[0], 120);
    EXPECT_DOUBLE_EQ(e[2], 120);
    EXPECT_DOUBLE_EQ(std::min(e[1], e[3]), 50);
    EXPECT_DOUBLE_EQ(std::max(e[1], e[3]), 150);
    // The same plane ending above the slice: its plane still cuts the axial
    // image, from its top edge to its bottom edge.
    const SImagePlane above = Plane({0, 1, 0, 0, 0, -1}, {20, -50, 90}, 100, 80, 1, 1);
    ASSERT_EQ(ComputeLocalizerSegment(kAxial, above, nullptr, kCosine, e), 2);
    EXPECT_DOUBLE_EQ(e[0], 120);
    EXPECT_DOUBLE_EQ(e[1], 0);
    EXPECT_DOUBLE_EQ(e[2], 120);
    EXPECT_DOUBLE_EQ(e[3], 200);
    // Tilted 5 degrees from the slice: within the angle, no line; 15: a line.
    const double a5 = 5 * M_PI / 180, a15 = 15 * M_PI / 180;
    EXPECT_EQ(ComputeLocalizerSegment(kAxial, Plane({1, 0, 0, 0, std::cos(a5), std::sin(a5)}, {-100, -100, -1}, 200, 200, 1, 1), nullptr, kCosine, e), 0);
    EXPECT_NE(ComputeLocalizerSegment(kAxial, Plane({1, 0, 0, 0, std::cos(a15), std::sin(a15)}, {-100, -100, -1}, 200, 200, 1, 1), nullptr, kCosine, e), 0);
}

TEST(LocalizerLines, ARegistrationMovesTheOtherImageFirst) {
    double e[4], moved[4];
    const SImagePlane sagittal = Plane({0, 1, 0, 0, 0, -1}, {20, -50, 40}, 100, 80, 1, 1);
    const FramePointMap shift = [](const SVector3& p) { return SVector3{p.x - 30, p.y, p.z}; };
    ASSERT_EQ(ComputeLocalizerSegment(kAxial, sagittal, nullptr, kCosine, e), 1);
    ASSERT_EQ(ComputeLocalizerSegment(kAxial, sagittal, &shift, kCosine, moved), 1);
    EXPECT_DOUBLE_EQ(moved[0], e[0] - 30);
    EXPECT_DOUBLE_EQ(moved[1], e[1]);
    // A registration that throws the image past patient space gives nothing.
    const FramePointMap wild = [](const SVector3& p) { return SVector3{p.x * 1e300, p.y, p.z}; };
    EXPECT_EQ(ComputeLocalizerSegment(kAxial, sagittal, &wild, kCosine, e), 0);
    const FramePointMap nan = [](const SVector3&) { return SVector3{std::nan(""), 0, 0}; };
    EXPECT_EQ(ComputeLocalizerSegment(kAxial, sagittal, &nan, kCosine, e), 0);
    EXPECT_DOUBLE_EQ(ImagePlaneDistance(&sagittal, &sagittal, &shift), 30);
}

TEST(LocalizerLines, UnusablePlanesGiveNoLine) {
    const SImagePlane sagittal = Plane({0, 1, 0, 0, 0, -1}, {20, -50, 40}, 100, 80, 1, 1);
    const SImagePlane bad[] = {
        Plane({0, 1, 0, 0, 0, -1}, {std::nan(""), -50, 40}, 100, 80, 1, 1),
        Plane({0, 1, 0, 0, 0, -1}, {20, -50, 40}, 100, 80, 0, 1),
        Plane({0, 1, 0, 0, 1, 0}, {20, -50, 40}, 100, 80, 1, 1),
        Plane({0, 1, 0, 0, 0, -1}, {2e6, -50, 40}, 100, 80, 1, 1),
        Plane({0, 1, 0, 0, 0, -1}, {20, -50, 40}, 0, 80, 1, 1),
    };
    double e[4];
    for (const SImagePlane& plane : bad) {
        EXPECT_EQ(plane.invalid, 1);
        EXPECT_EQ(ComputeLocalizerSegment(kAxial, plane, nullptr, kCosine, e), 0);
        EXPECT_EQ(ComputeLocalizerSegment(plane, kAxial, nullptr, kCosine, e), 0);
        EXPECT_EQ(ImagePlaneDistance(&plane, &sagittal, nullptr), std::numeric_limits<double>::max());
    }
    EXPECT_EQ(ComputeLocalizerSegment(kAxial, sagittal, nullptr, std::nan(""), e), 0);
    SVector3 point;
    EXPECT_FALSE(ImagePointToPatient(nullptr, 1, 1, point));
}

TEST(LocalizerLines, SegmentsAreClippedToTheViewInDoubles) {
    struct Case {
        double in[4];
        bool inside;
        double out[4];
    } cases[] = {
        {{-1e300, 50, 1e300, 50}, true, {0, 50, 100, 50}},
        {{50, -10, 50, 110}, true, {50, 0, 50, 100}},
        {{10, 10, 20, 20}, true, {10, 10, 20, 20}},
        {{-10, -10, -5, 200}, false, {}},
        {{0, 0, std::nan(""), 5}, false, {}},
        {{110, 50, 150, 50}, false, {}},
    };
    for (const Case& c : cases) {
        double x1 = c.in[0], y1 = c.in[1], x2 = c.in[2], y2 = c.in[3];
        EXPECT_EQ(ClipSegmentToRect(x1, y1, x2, y2, 0, 0, 100, 100), c.inside) << c.in[0] << "," << c.in[1];
        if (!c.inside) continue;
        EXPECT_NEAR(x1, c.out[0], 1e-9);
        EXPECT_NEAR(y1, c.out[1], 1e-9);
        EXPECT_NEAR(x2, c.out[2], 1e-9);
        EXPECT_NEAR(y2, c.out[3], 1e-9);
    }
}

TEST(LocalizerLines, ImagePointsMapToTheViewAsTheTileMapsThem) {
    // The exact map of a pixel's corner (its centre less half a pixel)
    // rounds to the tile's own integer map in every orientation.
    CTileImg tile;
    tile.m_sizeImage = SIZE{40, 30};
    tile.m_ptOrigin = POINT{7, -3};
    tile.m_dDisplayFactorX = 2.0;
    tile.m_dDisplayFactorY = 3.0;
    for (int orientation = 0; orientation < 8; ++orientation) {
        tile.m_nOrientation = orientation;
        for (POINT p : {POINT{0, 0}, POINT{5, 9}, POINT{39, 29}, POINT{40, 30}}) {
            const POINT expected = tile.MapPointByOrientation(p);
            double x = 0, y = 0;
            MapImagePointToView(p.x - 0.5, p.y - 0.5, tile.m_sizeImage, orientation, tile.m_dDisplayFactorX,
                                tile.m_dDisplayFactorY, tile.m_ptOrigin, x, y);
            EXPECT_NEAR(x, expected.x, 1e-9) << "orientation " << orientation << " point " << p.x << "," << p.y;
            EXPECT_NEAR(y, expected.y, 1e-9) << "orientation " << orientation << " point " << p.x << "," << p.y;
        }
    }
}
