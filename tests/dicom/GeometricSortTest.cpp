/*
 * Builds small artificial slice series and checks what SortImagesGeometrically reports about them
 * or how it reorders them. The helpers turn a position or an angle into an SSortGeometry, each
 * pointing at a FakeGroup that supplies series class and ordering. Tests then sort a list of
 * pointers, so the slices themselves stay where they are. The mode decides what the bool means:
 * the answer to a question, or, for the spatial and direction sorts, whether anything moved. The
 * code check returns its finding through the third argument instead.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "dicom/GeometricSort.h"

namespace {

// With seriesClass left at -1 no plane class matches, so the sort has to choose its axis by other
// means. An ordering of 1 asks for rising coordinates and 2 for falling ones.
struct FakeGroup : ISortGroup {
    int seriesClass = -1;  // 0 axial, 1 coronal, 2 sagittal
    int axial = 1, sagittal = 1, coronal = 1;
    bool MatchesSeriesClass(int classIndex) const override { return classIndex == seriesClass; }
    int GetAxialOrdering() const override { return axial; }
    int GetSagittalOrdering() const override { return sagittal; }
    int GetCoronalOrdering() const override { return coronal; }
};

// A 256 x 256 slice of 1 mm pixels whose plane centre is `centre`.
SSortGeometry Slice(const SortVec3& centre, const SortVec3& row, const SortVec3& column, const ISortGroup* group,
                    const char* frameOfReference = "1.2.3", double thickness = 1.0) {
    SSortGeometry g;
    SortVec3 position;
    // Steps back half the slice (128 pixels of 1 mm) along both directions, which SetPlaneGeometry
    // adds again. For a centre of (0, 0, 5) with axial directions the position is (-128, -128, 5).
    // The counts and spacings in the next call must agree with the 128 here, or the centre is no
    // longer the one asked for.
    for (int a = 0; a < 3; ++a) position[a] = centre[a] - 128.0 * row[a] - 128.0 * column[a];
    SetPlaneGeometry(g, position, row, column, 256, 256, 1.0, 1.0);
    g.frameOfReferenceUid = frameOfReference;
    g.sliceThickness = thickness;
    // Only the pointer is kept, so the group must outlive the slices. A test can also change the
    // group afterwards and the next sort sees the new value.
    g.group = group;
    return g;
}

SSortGeometry Axial(double z, const ISortGroup* group, const char* frame = "1.2.3", double thickness = 1.0) {
    return Slice({0, 0, z}, {1, 0, 0}, {0, 1, 0}, group, frame, thickness);
}
SSortGeometry Sagittal(double x, const ISortGroup* group) { return Slice({x, 0, 0}, {0, 1, 0}, {0, 0, -1}, group); }

// Slices through the z axis, turned by `degrees` about it (about x when aboutX).
SSortGeometry Radial(double degrees, const ISortGroup* group, bool aboutX = false, const char* frame = "1.2.3") {
    // All these slices share the centre (0, 0, 0), so only the normal tells them apart. About z it
    // is (-sin t, cos t, 0), about x it is (0, -sin t, cos t).
    const double t = degrees * std::numbers::pi / 180.0;
    if (aboutX) return Slice({0, 0, 0}, {1, 0, 0}, {0, std::cos(t), std::sin(t)}, group, frame);
    return Slice({0, 0, 0}, {std::cos(t), std::sin(t), 0}, {0, 0, -1}, group, frame);
}

// The pointers lead into `series`, which must therefore not grow or go away while the list is in
// use. Calling this again gives the slices in their original order, whatever an earlier sort did
// to the previous list.
std::vector<const SSortGeometry*> Pointers(const std::vector<SSortGeometry>& series) {
    std::vector<const SSortGeometry*> items;
    for (const SSortGeometry& g : series) items.push_back(&g);
    return items;
}

// The coordinate on `axis` of each item, in list order.
std::vector<double> Coordinates(const std::vector<const SSortGeometry*>& items, int axis) {
    std::vector<double> out;
    for (const SSortGeometry* g : items) out.push_back(g->centre[axis]);
    return out;
}

TEST(GeometricSort, PlaneGeometryGivesCentreAndUnitNormal) {
    SSortGeometry g;
    // The direction vectors are deliberately not of unit length: their lengths 2 and 3 scale the
    // way to the centre, while the normal, a cross product of length 6, must still come out as 1.
    SetPlaneGeometry(g, {-100, -50, 20}, {2, 0, 0}, {0, 3, 0}, 200, 100, 1.0, 1.0);
    EXPECT_DOUBLE_EQ(g.centre[0], 100.0);  // -100 + 0.5 * 200 * 2
    EXPECT_DOUBLE_EQ(g.centre[1], 100.0);  // -50 + 0.5 * 100 * 3
    EXPECT_DOUBLE_EQ(g.centre[2], 20.0);
    EXPECT_DOUBLE_EQ(g.normal[2], 1.0);
}

TEST(GeometricSort, BreakTestsOnAxialSeries) {
    FakeGroup group;
    struct Case {
        const char* name;
        std::vector<double> z;
        std::vector<const char*> frames;
        bool hasBreak;
    } cases[] = {
        {"monotonic", {0, 1, 2, 3}, {}, false},
        {"other frame of reference", {0, 1, 2, 3}, {"1.2.3", "1.2.3", "9.9", "9.9"}, true},
        {"empty frame of reference is a value", {0, 1, 2, 3}, {"1.2.3", "", "", ""}, true},
        // tolerance = max(0.0001, 1 / 100) * 5 = 0.05
        {"step back beyond the tolerance", {0, 1, 2, 1.9}, {}, true},
        {"step back within the tolerance", {0, 1, 2, 1.96}, {}, false},
        {"falling run stepping forward", {3, 2, 1, 1.06}, {}, true},
        {"single image", {5}, {}, false},
    };
    for (const Case& c : cases) {
        // The series is filled completely before pointers are taken, as push_back may move the
        // elements. `frames` is either empty, which puts all slices in one frame of reference, or
        // has an entry for each z.
        std::vector<SSortGeometry> series;
        for (size_t i = 0; i < c.z.size(); ++i)
            series.push_back(Axial(c.z[i], &group, c.frames.empty() ? "1.2.3" : c.frames[i]));
        auto items = Pointers(series);
        EXPECT_EQ(SortImagesGeometrically(items, kSortHasBreak), c.hasBreak) << c.name;
    }
}

TEST(GeometricSort, SizeSpacingAndOrientationBreakRuns) {
    FakeGroup group;
    std::vector<SSortGeometry> series = {Axial(0, &group), Axial(1, &group), Axial(2, &group)};
    auto items = Pointers(series);
    ASSERT_FALSE(SortImagesGeometrically(items, kSortHasBreak));

    // Each change starts from a fresh copy of the unbroken series, so a break can only come from
    // the one field altered.
    std::vector<SSortGeometry> other = series;
    other[2].spacingX = 1.06;  // outside 0.95-1.05 of the run's
    items = Pointers(other);
    EXPECT_TRUE(SortImagesGeometrically(items, kSortHasBreak));
    other = series;
    other[2].spacingY = 1.04;
    items = Pointers(other);
    EXPECT_FALSE(SortImagesGeometrically(items, kSortHasBreak));
    other = series;
    other[1].rows = 512;
    items = Pointers(other);
    EXPECT_TRUE(SortImagesGeometrically(items, kSortHasBreak));

    // A sagittal slice after axial ones: 90 degrees is beyond the 60-degree chord.
    std::vector<SSortGeometry> scout = {Sagittal(0, &group), Axial(0, &group), Axial(1, &group)};
    items = Pointers(scout);
    EXPECT_TRUE(SortImagesGeometrically(items, kSortHasBreak));
    items = Pointers(scout);
    // A break does not exclude a parallel run: the list still ends in two parallel axial slices,
    // so both questions are answered with yes.
    EXPECT_TRUE(SortImagesGeometrically(items, kSortHasParallelRun));
}

TEST(GeometricSort, OrderedTest) {
    FakeGroup group;  // axial ordering 1: rising
    std::vector<SSortGeometry> rising = {Axial(0, &group), Axial(1, &group), Axial(2, &group), Axial(3, &group)};
    auto items = Pointers(rising);
    EXPECT_TRUE(SortImagesGeometrically(items, kSortIsOrdered));

    std::vector<SSortGeometry> falling = {Axial(3, &group), Axial(2, &group), Axial(1, &group), Axial(0, &group)};
    items = Pointers(falling);
    EXPECT_FALSE(SortImagesGeometrically(items, kSortIsOrdered));
    EXPECT_EQ(Coordinates(items, 2), (std::vector<double>{3, 2, 1, 0})) << "a test never moves images";

    // The slices are unchanged. The same falling list now counts as ordered because the ordering
    // is read through the shared group pointer.
    group.axial = 2;
    items = Pointers(falling);
    EXPECT_TRUE(SortImagesGeometrically(items, kSortIsOrdered));
}

TEST(GeometricSort, SpatialSortOrdersShuffledSeriesAlongLargestExtent) {
    struct Case {
        const char* name;
        bool sagittal;
        int ordering;  // of the axis the series runs along
        bool rising;
    } cases[] = {
        {"axial rising", false, 1, true},
        {"axial falling", false, 2, false},
        {"sagittal rising", true, 1, true},
        {"sagittal falling", true, 2, false},
    };
    // A fixed seed keeps the run repeatable with a given standard library. The generator lives
    // outside the loop, so it carries on from case to case instead of starting over.
    std::mt19937 random(7);
    for (const Case& c : cases) {
        FakeGroup group;
        // Both orderings get the case's value, so it applies whichever of the two axes the series
        // runs along.
        group.axial = group.sagittal = c.ordering;
        std::vector<SSortGeometry> series;
        for (int i = 0; i < 40; ++i) series.push_back(c.sagittal ? Sagittal(i * 2.5, &group) : Axial(i * 2.5, &group));
        std::shuffle(series.begin(), series.end(), random);
        auto items = Pointers(series);
        EXPECT_TRUE(SortImagesGeometrically(items, kSortSpatial)) << c.name;
        std::vector<double> got = Coordinates(items, c.sagittal ? 0 : 2);
        // The expected list is the result itself, sorted the wanted way; sorting through reverse
        // iterators gives falling order.
        std::vector<double> want = got;
        if (c.rising)
            std::sort(want.begin(), want.end());
        else
            std::sort(want.rbegin(), want.rend());
        EXPECT_EQ(got, want) << c.name;
        EXPECT_FALSE(SortImagesGeometrically(items, kSortSpatial)) << c.name << ": sorted twice moves nothing";
    }
}

TEST(GeometricSort, SortClassAndSeriesClassChooseTheAxis) {
    // Slices stacked along z whose x also grows more: the series class, not
    // the extent, decides when it names a plane.
    struct Case {
        const char* name;
        int mammoClass;
        int seriesClass;
        int axis;
        bool rising;
    } cases[] = {
        {"largest extent is x", 7, -1, 0, true},
        {"axial class sorts on z", 7, 0, 2, true},
        {"class 0: z falling", 0, -1, 2, false},
        {"class 2: x falling", 2, -1, 0, false},
        {"class 5: z rising", 5, -1, 2, true},
    };
    for (const Case& c : cases) {
        FakeGroup group;
        group.seriesClass = c.seriesClass;
        std::vector<SSortGeometry> series;
        for (int i : {3, 0, 4, 1, 2}) {
            series.push_back(Axial(i, &group));
            // For i = 0 to 4 this gives x = 0, 11, 22, 3, 14: an extent of 22 against 4 along z,
            // and another order than z has. A sort on the wrong axis therefore shows. Only the
            // centre is overwritten; the normal still points along z.
            series.back().centre[0] = 10.0 * (i % 3) + i;  // x not in the order of z
            // Classes 0 and 2 give falling order in the cases above although the group's orderings
            // are all 1, so there the class overrides the group. With 7 the series class or the
            // extent decides.
            series.back().mammoSortClass = c.mammoClass;
        }
        auto items = Pointers(series);
        SortImagesGeometrically(items, kSortSpatial);
        std::vector<double> got = Coordinates(items, c.axis);
        std::vector<double> want = got;
        if (c.rising)
            std::sort(want.begin(), want.end());
        else
            std::sort(want.rbegin(), want.rend());
        EXPECT_EQ(got, want) << c.name;
    }
}

TEST(GeometricSort, DirectionSortReversesOnlyRunsThatRunTheWrongWay) {
    FakeGroup group;  // rising
    std::vector<SSortGeometry> reversed;
    for (int i = 9; i >= 0; --i) reversed.push_back(Axial(i, &group));
    auto items = Pointers(reversed);
    EXPECT_TRUE(SortImagesGeometrically(items, kSortDirection));
    EXPECT_EQ(Coordinates(items, 2), (std::vector<double>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));

    // Right way overall, one small step back inside the tolerance (thickness
    // 5: 0.05 * 5 = 0.25): untouched.
    std::vector<SSortGeometry> mixed = {Axial(0, &group, "1", 5), Axial(2, &group, "1", 5), Axial(1.9, &group, "1", 5),
                                        Axial(3, &group, "1", 5)};
    items = Pointers(mixed);
    EXPECT_FALSE(SortImagesGeometrically(items, kSortDirection));
    EXPECT_EQ(Coordinates(items, 2), (std::vector<double>{0, 2, 1.9, 3}));
}

TEST(GeometricSort, RunsSplitByStepsMoveAsBlocks) {
    FakeGroup group;  // rising
    // Two rising runs, the second one lower: it moves in front as a block.
    std::vector<SSortGeometry> series;
    // The step from 2 down to -3 ends the first run. Both runs already rise, so neither is
    // reversed and the move of the block alone makes the result true.
    for (double z : {0, 1, 2, -3, -2, -1}) series.push_back(Axial(z, &group));
    auto items = Pointers(series);
    EXPECT_TRUE(SortImagesGeometrically(items, kSortDirection));
    EXPECT_EQ(Coordinates(items, 2), (std::vector<double>{-3, -2, -1, 0, 1, 2}));

    // A run that ended at a change of frame of reference never lets another pass.
    std::vector<SSortGeometry> frames = {Axial(2, &group, "A"), Axial(0, &group, "A"), Axial(1, &group, "A"),
                                         Axial(-1, &group, "B"), Axial(-3, &group, "B"), Axial(-2, &group, "B")};
    items = Pointers(frames);
    EXPECT_TRUE(SortImagesGeometrically(items, kSortSpatial));
    EXPECT_EQ(Coordinates(items, 2), (std::vector<double>{0, 1, 2, -3, -2, -1}));

    // Runs of other groups stay where they are.
    FakeGroup otherGroup;
    std::vector<SSortGeometry> groups;
    for (double z : {0, 1, 2}) groups.push_back(Axial(z, &group));
    for (double z : {-3, -2, -1}) groups.push_back(Axial(z, &otherGroup));
    items = Pointers(groups);
    EXPECT_FALSE(SortImagesGeometrically(items, kSortDirection));
    EXPECT_EQ(Coordinates(items, 2), (std::vector<double>{0, 1, 2, -3, -2, -1}));
}

TEST(GeometricSort, RadialSeriesCodeCheck) {
    FakeGroup group;
    std::vector<SSortGeometry> aboutZ;
    // Twelve steps of 15 degrees end at 165, short of the half turn at which the first plane would
    // come round again.
    for (int i = 0; i < 12; ++i) aboutZ.push_back(Radial(i * 15.0, &group));
    auto items = Pointers(aboutZ);
    int code = -1;
    EXPECT_FALSE(SortImagesGeometrically(items, kSortCodeCheck, &code));
    EXPECT_EQ(code, kRotateZPositive);

    std::vector<SSortGeometry> otherWay;
    for (int i = 0; i < 12; ++i) otherWay.push_back(Radial(-i * 15.0, &group));
    items = Pointers(otherWay);
    SortImagesGeometrically(items, kSortCodeCheck, &code);
    EXPECT_EQ(code, kRotateZNegative);

    std::vector<SSortGeometry> mixed = aboutZ;
    // The second dozen turns about x in its own frame of reference. Two runs with different
    // rotations have no common code, hence mixed.
    for (int i = 0; i < 12; ++i) mixed.push_back(Radial(i * 15.0, &group, true, "4.5.6"));
    items = Pointers(mixed);
    EXPECT_FALSE(SortImagesGeometrically(items, kSortCodeCheck, &code));
    EXPECT_EQ(code, kSortMixed);

    items = Pointers(aboutZ);
    EXPECT_FALSE(SortImagesGeometrically(items, kSortHasParallelRun));
    EXPECT_TRUE(SortImagesGeometrically(items, kSortNoParallelRun));
    EXPECT_FALSE(SortImagesGeometrically(items, kSortSpatial)) << "rotating runs are not reordered";
}

TEST(GeometricSort, ParallelCodeCheckAndParallelTests) {
    FakeGroup group;
    std::vector<SSortGeometry> axial;
    // z runs from 10 down to 6 while the group asks for rising order: the code describes the list
    // as it stands, not the order wanted.
    for (int i = 0; i < 5; ++i) axial.push_back(Axial(10 - i, &group));
    auto items = Pointers(axial);
    int code = -1;
    EXPECT_FALSE(SortImagesGeometrically(items, kSortCodeCheck, &code));
    EXPECT_EQ(code, kSortZFalling);
    EXPECT_TRUE(SortImagesGeometrically(items, kSortHasParallelRun));
    EXPECT_FALSE(SortImagesGeometrically(items, kSortNoParallelRun));

    group.seriesClass = 2;  // sagittal series class: checked on x
    std::vector<SSortGeometry> sagittal;
    for (int i = 0; i < 5; ++i) sagittal.push_back(Sagittal(i, &group));
    items = Pointers(sagittal);
    SortImagesGeometrically(items, kSortCodeCheck, &code);
    EXPECT_EQ(code, kSortXRising);

    // Too few images: nothing to check, and the code says mixed.
    std::vector<SSortGeometry> one = {Axial(0, &group)};
    items = Pointers(one);
    // `code` still holds kSortXRising from the check before, so this also shows that it is written
    // when there is nothing to check.
    EXPECT_FALSE(SortImagesGeometrically(items, kSortCodeCheck, &code));
    EXPECT_EQ(code, kSortMixed);
}

TEST(GeometricSort, JoinStrings) {
    EXPECT_EQ(JoinStrings({}, " "), "");
    EXPECT_EQ(JoinStrings({"a"}, ", "), "a");
    // An empty string keeps its place and both separators, which gives two spaces in a row.
    EXPECT_EQ(JoinStrings({"HEAD", "", "AX"}, " "), "HEAD  AX");
}

}  // namespace
