/*
 * Checks how one pixel unit becomes sizes, fonts and colours, and how that unit is derived from a
 * DPI value or a monitor. Several tests build a CToolbarMetrics from a unit and three factors and
 * compare its getters with hand-worked numbers. The virtual monitors and the toolbar factors are
 * set through free functions, so they are shared state rather than part of one metrics object.
 */
#include <gtest/gtest.h>

#include "platform/Display.h"
#include "settings/ColorSettings.h"
#include "widgets/ToolbarMetrics.h"

namespace {

TEST(ToolbarMetricsTest, ScaleRoundsHalfPixelsUpAndDerivedSizesFollowTheUnit) {
    // 36 * 0.125 is 4.5 and gives 5 pixels; 48 * 0.03125 is 1.5 and gives 2. The UI scale is the
    // unit over 32, so 30.5 gives 0.953125.
    struct Case {
        float unit;
        float units;
        int pixels;
        float uiScale;
    } cases[] = {
        {32, 0.125f, 4, 1.0f}, {36, 0.125f, 5, 1.125f}, {48, 1.0f, 48, 1.5f}, {48, 0.03125f, 2, 1.5f}, {30.5f, 1.0f, 31, 0.953125f},
    };
    for (const Case& c : cases) {
        CToolbarMetrics m(nullptr, c.unit, 4, 0.75f, 0.48f);
        SCOPED_TRACE(c.unit);
        EXPECT_EQ(m.Scale(c.units), c.pixels);
        EXPECT_FLOAT_EQ(m.GetUIScale(), c.uiScale);
        EXPECT_FLOAT_EQ(m.GetScaleFactor(), m.GetUIScale());
        EXPECT_FLOAT_EQ(m.Unscale(m.Scale(2.0f)), static_cast<float>(m.Scale(2.0f)) / c.unit);
        EXPECT_EQ(m.GetThumbnailSize(), m.Scale(4));
        EXPECT_EQ(m.GetOverlayIconSize(), m.Scale(0.75f));
    }
}

TEST(ToolbarMetricsTest, FontsUseWholePixelUnitsUntilRescaledAndCopiesOwnTheirFonts) {
    auto source = std::make_unique<CToolbarMetrics>(nullptr, 30.5f, 4, 0.75f, 0.48f);
    // The constructor sizes fonts from the rounded unit: 30.5 becomes 31, and 31 * 0.48 is 14.88.
    // The small font is that divided by 1.2, or 12.4.
    EXPECT_FLOAT_EQ(source->GetFont().Size(), 31 * 0.48f);
    EXPECT_FLOAT_EQ(source->GetSmallFont().Size(), 31 * 0.48f / 1.2f);
    EXPECT_EQ(source->GetBoldFont().Style(), gfx::FontStyleBold);
    EXPECT_FALSE(source->GetFont().Family().empty());  // "Segoe UI" or the installed stand-in

    CToolbarMetrics copy(*source);
    source.reset();
    EXPECT_FLOAT_EQ(copy.GetFont().Size(), 31 * 0.48f);

    SetToolbarFactors({4, 0.75f, 0.48f});
    // SetScale rebuilds the font from the unrounded unit, 30.5 * 0.48 = 14.64, while GetFontSize
    // below still reports 14.88.
    copy.SetScale(30.5f);
    EXPECT_FLOAT_EQ(copy.GetFont().Size(), 30.5f * 0.48f);
    EXPECT_FLOAT_EQ(copy.GetFontSize(), 31 * 0.48f);
    EXPECT_FLOAT_EQ(copy.GetSmallFontSize(), 31 * 0.48f / 1.2f);
}

TEST(ToolbarMetricsTest, SettingValuesMapToFactors) {
    // The values in range map to the setting plus one; 5 and -1 lie outside and fall back to 3.
    const std::pair<int, float> thumbs[] = {{0, 1}, {2, 3}, {4, 5}, {5, 3}, {-1, 3}};
    for (auto [v, f] : thumbs) EXPECT_FLOAT_EQ(ThumbnailFactorFromSetting(v), f) << v;
    const std::pair<int, float> overlays[] = {{0, 0.75f}, {1, 1}, {2, 1.25f}, {3, 0.75f}};
    for (auto [v, f] : overlays) EXPECT_FLOAT_EQ(OverlayIconFactorFromSetting(v), f) << v;
}

TEST(ToolbarMetricsTest, EachMonitorGetsItsUnitAndWorkArea) {
    ASSERT_TRUE(SetVirtualMonitorsFromText("1920x1080+0+0/work=0,0,1920,1040*;2560x1440+1920+0@1.5"));
    struct Case {
        POINT at;
        int unit;
        RECT work;
    } cases[] = {
        {{100, 100}, 32, {0, 0, 1920, 1040}},
        {{2000, 100}, 48, {1920, 0, 4480, 1440}},
        {{9000, 100}, 48, {1920, 0, 4480, 1440}},  // nearest monitor
    };
    for (const Case& c : cases) {
        auto m = CToolbarMetrics::ForMonitor(MonitorFromPoint(c.at, MONITOR_DEFAULTTONEAREST), nullptr);
        EXPECT_EQ(m->Scale(1.0f), c.unit);
        RECT work{};
        EXPECT_TRUE(m->GetMonitorWorkArea(c.at, &work));
        EXPECT_EQ(work, c.work);
    }
    SetVirtualMonitors({});
}

// 32 at 110 DPI is 36.67 and gives 36. 24 at 168 DPI is exactly 42, halfway between 40 and 44, and
// the tie goes up.
TEST(ToolbarMetricsTest, UnitIsAMultipleOfFourNearestToTheScaledBase) {
    const struct {
        int base;
        unsigned dpi;
        int unit;
    } cases[] = {{32, 96, 32}, {32, 144, 48}, {32, 120, 40}, {28, 96, 28}, {32, 110, 36}, {24, 168, 44}};
    for (auto c : cases) EXPECT_EQ(UIUnitForDpi(c.base, c.dpi), c.unit) << c.base << " " << c.dpi;
}

TEST(ToolbarMetricsTest, KitColoursComeFromTheColourSet) {
    CToolbarMetrics builtIn(nullptr, 32, 4, 0.75f, 0.48f);
    EXPECT_EQ(KitColor(builtIn, kToolbarTextColor).argb, 0xFFD8D8D8u);
    EXPECT_EQ(std::string(ColorTable()[kToolbarHotColor].key), "ToolbarHot");
    ColorSet set;
    LoadDefaultColors(set);
    set.At(0, kToolbarTextColor) = static_cast<int32_t>(RGB(1, 2, 3));
    CToolbarMetrics custom(&set, 32, 4, 0.75f, 0.48f);
    // RGB keeps red in the low byte while argb keeps it above green and blue, so the channels are
    // swapped on the way; 64 becomes the alpha byte 0x40.
    EXPECT_EQ(KitColor(custom, kToolbarTextColor, 64).argb, 0x40010203u);
}

}  // namespace
