// The key-image strip's layout: bands per interpretation, rows wrapping at
// the width, a figure wider than an empty row, and the splitter's position.
#include <gtest/gtest.h>

#include "reports/panels/KeyImageStrip.h"

namespace {

bool Same(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST(KeyImageStrip, TwoInterpretationsGiveTwoBandsTheSecondBelowTheFirstRow) {
    const SKeyImageMetrics m{100, 24};
    const std::vector<SKeyImageSlot> slots{{0, true}, {0, true}, {0, true}, {1, true}, {1, true}};
    const SKeyImagePlacement p = PlaceKeyImages(1000, 200, m, slots);
    ASSERT_EQ(p.panels.size(), 5u);
    // First row: x = M + 10 on, a figure and 10 pixels apart.
    EXPECT_TRUE(Same(p.panels[0], RECT{34, 10, 134, 110}));
    EXPECT_TRUE(Same(p.panels[2], RECT{254, 10, 354, 110}));
    // The second interpretation starts again at M + 10, one row and 14 below.
    EXPECT_TRUE(Same(p.panels[3], RECT{34, 124, 134, 224}));
    EXPECT_TRUE(Same(p.panels[4], RECT{144, 124, 244, 224}));
    ASSERT_EQ(p.bands.size(), 2u);
    // Each band runs to the width (1000 less 10) and is grown by 4.
    EXPECT_TRUE(Same(p.bands[0], RECT{30, 6, 994, 114}));
    EXPECT_TRUE(Same(p.bands[1], RECT{30, 120, 994, 228}));
    EXPECT_EQ(p.extent.cx, 1000);
    EXPECT_EQ(p.extent.cy, 234);
    EXPECT_EQ(p.contentHeight, 234);
}

TEST(KeyImageStrip, RowsWrapAtTheWidthAndAnOverWideFigureWidensTheStrip) {
    struct Case {
        const char* what;
        int width, figure;
        size_t count;
        std::vector<RECT> panels;
        size_t bands;
        SIZE extent;
    };
    const std::vector<Case> cases{
        // 300 - 10 = 290 wide: two figures of 100 fit (34..134, 144..244), the third wraps.
        {"wrap", 300, 100, 3, {{34, 10, 134, 110}, {144, 10, 244, 110}, {34, 120, 134, 220}}, 2, {300, 230}},
        // A figure wider than the empty first row stays there and widens the strip.
        {"over-wide", 200, 400, 2, {{34, 10, 434, 410}, {34, 420, 434, 820}}, 2, {444, 830}},
        // No key images: the client size is the extent.
        {"none", 500, 100, 0, {}, 0, {490, 120}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<SKeyImageSlot> slots(c.count, SKeyImageSlot{0, true});
        const SKeyImagePlacement p = PlaceKeyImages(c.width, 120, SKeyImageMetrics{c.figure, 24}, slots);
        ASSERT_EQ(p.panels.size(), c.panels.size());
        for (size_t i = 0; i < c.panels.size(); ++i) EXPECT_TRUE(Same(p.panels[i], c.panels[i])) << i;
        EXPECT_EQ(p.bands.size(), c.bands);
        EXPECT_EQ(p.extent.cx, c.extent.cx);
        EXPECT_EQ(p.extent.cy, c.extent.cy);
    }
}

TEST(KeyImageStrip, ASlotThatCannotBeShownIsLeftOutWithoutTakingAPlace) {
    const std::vector<SKeyImageSlot> slots{{0, true}, {0, false}, {0, true}};
    const SKeyImagePlacement p = PlaceKeyImages(1000, 50, SKeyImageMetrics{100, 24}, slots);
    EXPECT_EQ(p.panels[1].right - p.panels[1].left, 0);
    EXPECT_TRUE(Same(p.panels[2], RECT{144, 10, 244, 110}));
}

TEST(KeyImageStrip, MetricsClampTheFigureAndFollowTheToolbarSize) {
    EXPECT_EQ(KeyImageMetrics(4, 0).figure, 16);
    EXPECT_EQ(KeyImageMetrics(5000, 0).figure, 1024);
    EXPECT_EQ(KeyImageMetrics(256, 0).margin, 24);
    // At 150 % (base 48): the margin is the base, the figure scaled.
    EXPECT_EQ(KeyImageMetrics(256, 48).margin, 48);
    EXPECT_EQ(KeyImageMetrics(256, 48).figure, 384);
}

TEST(KeyImageStrip, TheSplitterResolvesItsPosition) {
    // Area 0..1000, H 28, G 4: min y 28, max y 968, range 940.
    struct Case {
        const char* what;
        int position;
        bool images;
        int content;
        int wantPosition, wantSplit;
    };
    const std::vector<Case> cases{
        {"no key images", 500, false, 0, -1, 968},
        {"first key images hide the strip", -1, true, 300, 1000, 968},
        {"hidden", 1000, true, 300, 1000, 968},
        {"half", 500, true, 300, 500, 498},
        // Fit: 968 - 300 + 28 = 696, (668 * 1000 + 470) / 940 = 711.
        {"fit the content", -2, true, 300, 711, 696},
        {"fit content taller than the range", -2, true, 5000, 0, 28},
        {"fit a tiny content", -2, true, 10, 1000, 968},
        {"out of range", 2000, true, 300, 1000, 968},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SReportSplit s = ResolveReportSplit(0, 1000, 28, 4, c.position, c.images, c.content);
        EXPECT_EQ(s.minY, 28);
        EXPECT_EQ(s.maxY, 968);
        EXPECT_EQ(s.position, c.wantPosition);
        EXPECT_EQ(s.split, c.wantSplit);
    }
    // A drag's y is stored to the nearest permille and stops at the ends.
    EXPECT_EQ(SplitPermille(28, 28, 968), 0);
    EXPECT_EQ(SplitPermille(968, 28, 968), 1000);
    EXPECT_EQ(SplitPermille(29, 28, 968), 1);
    EXPECT_EQ(SplitPermille(5000, 28, 968), 1000);
    EXPECT_EQ(SplitPermille(-5, 28, 968), 0);
}

}  // namespace

#include "reports/panels/ReportFrame.h"

namespace {

TEST(ReportFrameDefaultRect, ThePrimaryMonitorShrunkAndAtLeast720By500) {
    struct Case {
        const char* what;
        bool hasPrimary;
        RECT primary;
        bool transcribe;
        RECT want;
    };
    const std::vector<Case> cases{
        {"report frame on 1920 x 1080", true, {0, 0, 1920, 1080}, false, {180, 180, 1740, 900}},
        {"transcription frame on 1920 x 1080", true, {0, 0, 1920, 1080}, true, {100, 130, 1820, 950}},
        {"a second monitor's origin", true, {1920, 0, 3840, 1080}, false, {2100, 180, 3660, 900}},
        {"no primary monitor: widened to 720 x 500", false, {}, false, {180, 180, 900, 680}},
        {"no primary monitor, transcription", false, {}, true, {100, 130, 820, 630}},
        {"a small monitor", true, {0, 0, 800, 600}, false, {180, 180, 900, 680}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RECT r = ReportFrameDefaultRect(c.hasPrimary ? &c.primary : nullptr, c.transcribe);
        EXPECT_TRUE(Same(r, c.want)) << r.left << "," << r.top << "," << r.right << "," << r.bottom;
    }
}

}  // namespace
