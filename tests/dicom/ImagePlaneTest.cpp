/*
 * Checks vector formatting and normalising, the plane computed from an image's geometry, and the
 * class number given to an orientation. The plane tests start from one good axial geometry and
 * alter a few values, so a changed result can be traced to what was altered. A geometry that
 * cannot be used still has its fields filled in and is marked by the invalid flag.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "dicom/ImagePlane.h"

namespace {

// 512 pixels at 0.5 make a plane of 256 by 256. The position is not set here; the tests expect its
// default to be the origin.
SImageGeometry Axial512() {
    SImageGeometry g;
    const double orientation[6] = {1, 0, 0, 0, 1, 0};
    std::copy(orientation, orientation + 6, g.orientation);
    g.orientationValid = g.positionValid = true;
    g.columns = g.rows = 512;
    g.spacingX = g.spacingY = 0.5;
    return g;
}

}  // namespace

TEST(ImagePlaneTest, VectorTextAndNormalisation) {
    EXPECT_EQ(FormatVector3({1, -2.5, 0.125}), "1.000000 -2.500000 0.125000");
    SVector3 v{3, 0, 4};
    EXPECT_DOUBLE_EQ(NormalizeVector3(v), 5);
    EXPECT_DOUBLE_EQ(v.x, 0.6);
    EXPECT_DOUBLE_EQ(v.z, 0.8);
    // Too short to have a direction: left as it is, its length reported.
    SVector3 tiny{1e-6, 0, 0};
    EXPECT_DOUBLE_EQ(NormalizeVector3(tiny), 1e-6);
    EXPECT_DOUBLE_EQ(tiny.x, 1e-6);
}

TEST(ImagePlaneTest, PlaneOfAnAxialImage) {
    SImagePlane plane;
    GetImagePlane(plane, Axial512());
    EXPECT_EQ(plane.invalid, 0);
    EXPECT_EQ(plane.width, 256);
    EXPECT_EQ(plane.height, 256);
    EXPECT_DOUBLE_EQ(plane.centre.x, 128);
    EXPECT_DOUBLE_EQ(plane.centre.y, 128);
    EXPECT_DOUBLE_EQ(plane.centre.z, 0);
    EXPECT_DOUBLE_EQ(plane.normal.z, 1);

    // The centre uses the stored (unnormalised) directions and the untruncated
    // size; the directions come out normalised.
    SImageGeometry g = Axial512();
    // A direction of length 2 and a width of 3 * 0.7 = 2.1 put the centre at 10 + 2.1 = 12.1. A
    // normalised direction would give 11.05, and the truncated width 2 would give 12.
    g.orientation[0] = 2;
    g.columns = 3, g.spacingX = 0.7;
    g.position[0] = 10;
    GetImagePlane(plane, g);
    EXPECT_EQ(plane.width, 2);
    EXPECT_DOUBLE_EQ(plane.centre.x, 10 + 2 * 2.1 / 2);
    EXPECT_DOUBLE_EQ(plane.rowDirection.x, 1);
    EXPECT_EQ(plane.invalid, 0);
}

TEST(ImagePlaneTest, UnusablePlanesAreMarkedButStillFilled) {
    struct Case {
        const char* why;
        void (*change)(SImageGeometry&);
    } cases[] = {
        {"position invalid", [](SImageGeometry& g) { g.positionValid = false; }},
        {"orientation invalid", [](SImageGeometry& g) { g.orientationValid = false; }},
        {"no row direction", [](SImageGeometry& g) { g.orientation[0] = 0; }},
        {"parallel directions", [](SImageGeometry& g) { g.orientation[3] = 1, g.orientation[4] = 0; }},
        // Geometry from a file that no line may be computed from.
        {"position not a number", [](SImageGeometry& g) { g.position[1] = std::nan(""); }},
        {"infinite direction", [](SImageGeometry& g) { g.orientation[2] = HUGE_VAL; }},
        {"zero spacing", [](SImageGeometry& g) { g.spacingX = 0; }},
        {"negative spacing", [](SImageGeometry& g) { g.spacingY = -0.5; }},
        {"spacing not a number", [](SImageGeometry& g) { g.spacingY = std::nan(""); }},
        {"position past a kilometre", [](SImageGeometry& g) { g.position[2] = -1.5e6; }},
        {"far corner past a kilometre", [](SImageGeometry& g) { g.spacingX = 2500.0; }},
    };
    for (const Case& c : cases) {
        SImageGeometry g = Axial512();
        // Each case spoils a fresh copy, so its own change must set the flag. In the far corner
        // case the position stays put: 512 * 2500 = 1280000 passes the limit by size alone.
        c.change(g);
        SImagePlane plane;
        GetImagePlane(plane, g);
        EXPECT_EQ(plane.invalid, 1) << c.why;
        EXPECT_EQ(plane.columns, 512) << c.why;
    }
}

TEST(ImagePlaneTest, PlaneClasses) {
    struct Case {
        // Sign and length do not count: (-2, 0, 0) with (0, 0, 3) is class 1, as is a slightly
        // tilted pair. A row midway between two axes gives -1.
        double orientation[6];
        int expected;
    } cases[] = {
        {{1, 0, 0, 0, 1, 0}, 0},       {{0, 1, 0, 0, 0, -1}, 2},   {{1, 0, 0, 0, 0, -1}, 1},
        {{0.7, 0.7, 0, 0, 0, 1}, -1},  {{-2, 0, 0, 0, 0, 3}, 1},   {{0.9, 0.1, 0, 0, 0.2, 0.98}, 1},
        {{0, 0, 0, 0, 0, 0}, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(GetPlaneClass(c.orientation), c.expected) << c.orientation[0];
    EXPECT_EQ(GetPlaneClass(nullptr), -1);
}
