/*
 * Tests the integer geometry used for image orientation, hit testing and the choice of a monitor.
 * Orientations are the eight states 0 to 7, which can be applied to a point, inverted and
 * combined; the tests run over all states and pairs instead of samples. The hit tests treat
 * rectangles as including their left and top edges but not right and bottom, and several cases lie
 * exactly on that border.
 */
#include <gtest/gtest.h>

#include <vector>

#include "settings/Geometry.h"

namespace {

TEST(Geometry, OrientationStatesAndTheirInverses) {
    // Two different non-zero coordinates give a different result for each state, so no two states
    // can be mixed up unnoticed.
    const POINT v{3, 5};
    const POINT expected[8] = {{3, 5}, {-5, 3}, {-3, -5}, {5, -3}, {-3, 5}, {-5, -3}, {3, -5}, {5, 3}};
    for (int32_t state = 0; state < 8; ++state) {
        EXPECT_EQ(ApplyOrientation(v, state), expected[state]) << state;
        EXPECT_EQ(InverseOrientation(ApplyOrientation(v, state), state), v) << state;
        EXPECT_EQ(ApplyOrientation(InverseOrientation(v, state), state), v) << state;
    }
    // State 1 is undone by what state 3 does, so the inverse is not simply the same state again.
    EXPECT_EQ(InverseOrientation(v, 1), (POINT{5, -3}));
    // Numbers outside 0 to 7 leave the point as it is, in both directions.
    for (int32_t other : {-1, 8, 10}) {
        EXPECT_EQ(ApplyOrientation(v, other), v);
        EXPECT_EQ(InverseOrientation(v, other), v);
    }
}

TEST(Geometry, CombiningDisplayOrientationWithTransformKinds) {
    struct SCase {
        int32_t code, kind, result;
    };
    // Kinds have their own numbering, unlike the states: kind 1 on code 0 gives 2, whereas
    // CombineImageTransforms(0, 1) gives 1. An unknown kind, such as 0 or 8, or a code out of
    // range returns the code unchanged.
    const SCase cases[] = {{0, 1, 2}, {0, 4, 0}, {1, 4, 7}, {3, 7, 3}, {5, 2, 1}, {7, 7, 7}, {6, 1, 0},
                           {2, 3, 0}, {4, 6, 0}, {10, 1, 10}, {10, 7, 10}, {3, 0, 3}, {3, 8, 3}, {-1, 2, -1}};
    for (const SCase& c : cases) EXPECT_EQ(CombineImageTransform(c.code, c.kind), c.result) << c.code << "/" << c.kind;
}

TEST(Geometry, OrientationCompositionIsAGroupAndReverseUndoesIt) {
    for (int32_t a = 0; a < 8; ++a) {
        EXPECT_EQ(CombineImageTransforms(0, a), a);
        EXPECT_EQ(CombineImageTransforms(a, 0), a);
        for (int32_t b = 0; b < 8; ++b) {
            // The state relative to a base, combined with that base, gives the state back.
            EXPECT_EQ(CombineImageTransforms(CombineImageTransformsReverse(a, b), b), a) << a << "/" << b;
            for (int32_t c = 0; c < 8; ++c)
                EXPECT_EQ(CombineImageTransforms(a, CombineImageTransforms(b, c)),
                          CombineImageTransforms(CombineImageTransforms(a, b), c))
                    << a << "/" << b << "/" << c;
        }
        // Four quarter turns, two flips.
        int32_t turned = a, flipped = CombineImageTransforms(4, CombineImageTransforms(4, a));
        for (int i = 0; i < 4; ++i) turned = CombineImageTransforms(1, turned);
        EXPECT_EQ(turned, a);
        EXPECT_EQ(flipped, a);
    }
    // The second argument acts first: state 1 takes (3, 5) to (-5, 3), and state 5 takes that to
    // (-3, 5), which is state 4.
    EXPECT_EQ(CombineImageTransforms(5, 1), 4);
    EXPECT_EQ(CombineImageTransformsReverse(0, 5), 5);
    EXPECT_EQ(CombineImageTransforms(4, 1), 7);  // a flip of state 1
    // An argument out of range gives 0 here, whereas CombineImageTransform hands back the code it
    // was given.
    EXPECT_EQ(CombineImageTransforms(8, 1), 0);
    EXPECT_EQ(CombineImageTransformsReverse(-1, 2), 0);
}

TEST(Geometry, ReverseGivesTheTurnOnTheScreenFromTheDefaultDisplay) {
    // A panel's orientation o sets a tile to Combine(default, o): o is taken
    // in the image's own frame, before its default. What Reverse reads back
    // is the turn the screen shows from the default display (what aligned
    // zooms and corner texts turn their positions by), which is o itself
    // only where o and the default commute.
    const POINT v{3, 1};
    int differ = 0;
    for (int32_t d = 0; d < 8; ++d)
        for (int32_t o = 0; o < 8; ++o) {
            // The same state is taken apart in two ways below: d followed by turn, and o followed
            // by d. Both must move the point to the same place.
            const int32_t state = CombineImageTransforms(d, o);
            const int32_t turn = CombineImageTransformsReverse(state, d);
            const POINT shown = ApplyOrientation(v, state), fromDefault = ApplyOrientation(ApplyOrientation(v, d), turn);
            EXPECT_EQ(shown.x, fromDefault.x) << d << "/" << o;
            EXPECT_EQ(shown.y, fromDefault.y) << d << "/" << o;
            const POINT inImage = ApplyOrientation(ApplyOrientation(v, o), d);
            EXPECT_EQ(shown.x, inImage.x) << d << "/" << o;
            EXPECT_EQ(shown.y, inImage.y) << d << "/" << o;
            differ += turn != o;
        }
    // A mirrored default (a mammogram's) turns a right turn into a left one on the screen.
    EXPECT_EQ(CombineImageTransformsReverse(CombineImageTransforms(4, 1), 4), 3);
    // At least one pair must differ, or the distinction between turn and o described above would
    // have gone untested.
    EXPECT_GT(differ, 0);
}

TEST(Geometry, SegmentsAgainstARectangle) {
    const RECT rect{0, 0, 10, 10};
    struct SCase {
        POINT a, b;
        bool hits;
        const char* what;
    };
    // The last column and row of the rectangle are 9. The diagonal from (6, -3) keeps x - y = 9
    // and so passes through (9, 0), a hit. The one from (8, -3) keeps 11 and misses.
    const SCase cases[] = {
        {{-5, 5}, {15, 5}, true, "horizontal across"},
        {{5, -5}, {5, 15}, true, "vertical across"},
        {{15, 5}, {-5, 5}, true, "horizontal, drawn backwards"},
        {{-5, 10}, {15, 10}, false, "horizontal just below (bottom is outside)"},
        {{-5, 9}, {15, 9}, true, "horizontal on the last row"},
        {{3, 3}, {40, 40}, true, "one end inside"},
        {{8, -3}, {13, 2}, false, "diagonal passing beside the corner"},
        {{6, -3}, {11, 2}, true, "diagonal cutting the corner"},
        {{11, 2}, {6, -3}, true, "the same, drawn backwards"},
        {{-10, 25}, {25, -10}, true, "long diagonal through the middle"},
        {{-10, 35}, {35, -10}, false, "long diagonal beyond the far corner"},
        {{20, 20}, {30, 40}, false, "far away"},
        {{-1, -1}, {-1, -1}, false, "a point outside"},
    };
    for (const SCase& c : cases) EXPECT_EQ(SegmentHitsRect(rect, c.a, c.b), c.hits) << c.what;
    EXPECT_TRUE(SegmentHitsRect(RECT{10, 10, 0, 0}, {-5, 5}, {15, 5}));  // edges ordered first
    EXPECT_FALSE(SegmentHitsRect(RECT{0, 0, 0, 10}, {-5, 5}, {15, 5}));  // empty
    // The width here is 4294967294, which does not fit in 32 bits, so the differences have to be
    // computed in a wider type.
    EXPECT_TRUE(SegmentHitsRect(RECT{-2147483647, -2147483647, 2147483647, 2147483647}, {-2147483647, 5},
                                {2147483646, -2147483647}));
}

TEST(Geometry, RectanglesAgainstPolygons) {
    const std::vector<POINT> triangle = {{0, 0}, {100, 0}, {0, 100}};
    // A U shape whose gap runs from x 10 to 20 and y 10 to 30. A rectangle in the gap is within
    // the polygon's bounds and still must not hit.
    const std::vector<POINT> notch = {{0, 0}, {30, 0}, {30, 30}, {20, 30}, {20, 10}, {10, 10}, {10, 30}, {0, 30}};
    struct SCase {
        RECT rect;
        const std::vector<POINT>* polygon;
        bool hits;
        const char* what;
    };
    // Edge crossings alone are not enough: the first rectangle lies wholly inside and the fourth
    // encloses the polygon, and neither crosses an edge.
    const SCase cases[] = {
        {{10, 10, 20, 20}, &triangle, true, "inside the area, touching no edge"},
        {{90, 90, 95, 95}, &triangle, false, "beyond the slanted edge"},
        {{45, 45, 60, 60}, &triangle, true, "across the slanted edge"},
        {{-50, -50, 200, 200}, &triangle, true, "around the whole polygon"},
        {{13, 15, 17, 25}, &notch, false, "in the notch of a concave polygon"},
        {{2, 15, 8, 25}, &notch, true, "in the left arm"},
        {{10, 10, 10, 20}, &triangle, false, "empty rectangle"},
    };
    for (const SCase& c : cases) EXPECT_EQ(RectHitsPolygon(c.rect, c.polygon->data(), c.polygon->size()), c.hits) << c.what;
    const POINT one{5, 5};
    // A single vertex behaves like a point, and a count of zero never hits, whether or not a
    // pointer is given.
    EXPECT_TRUE(RectHitsPolygon(RECT{0, 0, 10, 10}, &one, 1));
    EXPECT_FALSE(RectHitsPolygon(RECT{6, 6, 10, 10}, &one, 1));
    EXPECT_FALSE(RectHitsPolygon(RECT{0, 0, 10, 10}, nullptr, 0));
    EXPECT_FALSE(RectHitsPolygon(RECT{0, 0, 10, 10}, &one, 0));
}

TEST(Geometry, PointsNearARectangleWithEllipticCorners) {
    const RECT rect{10, 10, 20, 20};
    struct SCase {
        POINT p;
        bool near;
    };
    // Distance on the right is measured from the last column, 19, so 22 is within 3 and 23 is not.
    // At the corners both distances count together: (8, 8) gives 4/9 + 4/9, below 1, while (7, 7)
    // gives 1 + 1.
    const SCase cases[] = {
        {{7, 15}, true},   {{6, 15}, false},  {{22, 15}, true},  {{23, 15}, false}, {{15, 15}, true},
        {{7, 7}, false},   {{8, 8}, true},    {{15, 7}, true},   {{15, 22}, true},  {{22, 22}, false},
    };
    for (const SCase& c : cases) EXPECT_EQ(PointNearRect(rect, c.p, 3, 3), c.near) << c.p.x << "," << c.p.y;
    EXPECT_FALSE(PointNearRect(RECT{10, 10, 10, 20}, {10, 15}, 3, 3));
    EXPECT_TRUE(PointNearRect(RECT{20, 20, 10, 10}, {15, 15}, 0, 0));
    // The two reaches are independent: with none sideways, one column to the left is already too
    // far.
    EXPECT_FALSE(PointNearRect(rect, {9, 15}, 0, 5));
}

TEST(Geometry, MonitorChoice) {
    std::vector<SMonitorInfo> monitors(2);
    monitors[0].rcMonitor = RECT{0, 0, 1920, 1080};
    monitors[1].rcMonitor = RECT{1920, 0, 3840, 1080};
    struct SCase {
        RECT rect;
        int32_t monitor;
        const char* what;
    };
    // The third rectangle covers 100 columns of each monitor, and the tie goes to the lower index.
    // Without any overlap only the horizontal centre matters: 2600 lies over the second monitor,
    // while 4100 is past the desktop's end at 3840 and gives -1.
    const SCase cases[] = {
        {{1800, 100, 2200, 500}, 1, "larger overlap on the second"},
        {{1700, 100, 2000, 500}, 0, "larger overlap on the first"},
        {{1820, 100, 2020, 500}, 0, "equal overlaps: the first"},
        {{2500, -900, 2700, -100}, 1, "above the desktop: by its horizontal centre"},
        {{2500, 5000, 2700, 6000}, 1, "far below: by its horizontal centre"},
        {{4000, -900, 4200, -100}, -1, "nowhere"},
    };
    for (const SCase& c : cases) EXPECT_EQ(ChooseMonitorForRect(c.rect, monitors), c.monitor) << c.what;
    EXPECT_EQ(ChooseMonitorForRect(RECT{0, 0, 10, 10}, {}), -1);
}

}  // namespace
