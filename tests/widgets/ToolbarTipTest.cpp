/*
 * Shows toolbar tips against given anchor rectangles and checks where the window ends up and when
 * it repaints. ShowTip takes the anchor, side, text source and minimum width; the tip widens
 * evenly, then shifts to stay within the work area of the monitor it is on. The extensions report
 * how far its edges lie outside the anchor, negative where they lie inside it.
 */
#include <gtest/gtest.h>

#include "platform/Display.h"
#include "settings/ColorSettings.h"
#include "tests/widgets/WidgetTestSupport.h"
#include "widgets/ToolbarMetrics.h"
#include "widgets/ToolbarTip.h"
#include "tests/common/ScreenPng.h"

using namespace qvtest;

namespace {

TEST(ToolbarTipTest, TipsWidenEvenlyAndStayInTheirMonitorsWorkArea) {
    ASSERT_TRUE(SetVirtualMonitorsFromText("1920x1080+0+0*;2560x1440+1920+0@1.5"));
    ColorSet colors;
    LoadDefaultColors(colors);
    CToolbarMetrics metrics(&colors, 32, 4, 0.75f, 0.48f);
    CTestItem item("Zoom", 988, 988, 1.0f);
    const struct {
        const char* what;
        RECT anchor;
        int side, minimumWidth;
        // For side 0 the top is compared and for side 1 the bottom; the opposite edge depends on
        // the text height, so its number here is a placeholder.
        RECT window;
        // 100 pixels over a 40-pixel anchor leave 60 to share, 30 on each side. At the right edge,
        // 1920 + 2560 = 4480, an anchor ending at 4500 shifts the tip by 20, giving 20 and -20.
        int leftExtension, rightExtension;
    } cases[] = {
        {"minimum 0: as wide as the anchor", {100, 200, 140, 200}, 0, 0, {100, 200, 140, 0}, 0, 0},
        {"widened evenly", {100, 200, 140, 200}, 0, 100, {70, 200, 170, 0}, 30, 30},
        {"10 pixels left of the work area", {-10, 200, 90, 200}, 0, 0, {0, 200, 100, 0}, -10, 10},
        {"past the second monitor's right edge", {4400, 300, 4500, 300}, 0, 0, {4380, 300, 4480, 0}, 20, -20},
        {"above its anchor", {500, 300, 540, 300}, 1, 0, {500, -1, 540, 300}, 0, 0},
    };
    for (auto c : cases) {
        CTQToolbarTip tip(&metrics);
        ASSERT_TRUE(tip.ShowTip(nullptr, c.anchor, gfx::Color(56, 58, 64), c.side, &item, false, c.minimumWidth, 0))
            << c.what;
        RECT r{};
        GetWindowRect(tip.GetSafeHwnd(), &r);
        EXPECT_EQ(r.left, c.window.left) << c.what;
        EXPECT_EQ(r.right, c.window.right) << c.what;
        if (c.side == 0) EXPECT_EQ(r.top, c.window.top) << c.what;
        else EXPECT_EQ(r.bottom, c.window.bottom) << c.what;
        EXPECT_GT(r.bottom - r.top, 10) << c.what;  // one line of text
        EXPECT_EQ(tip.GetLeftExtension(), c.leftExtension) << c.what;
        EXPECT_EQ(tip.GetRightExtension(), c.rightExtension) << c.what;
        EXPECT_TRUE(IsWindowVisible(tip.GetSafeHwnd())) << c.what;
    }
    SetVirtualMonitors({});
}

TEST(ToolbarTipTest, ShowsTheNameInTheTextColourAndRepaintsOnlyForANewSource) {
    SetVirtualMonitors({});
    ColorSet colors;
    LoadDefaultColors(colors);
    CToolbarMetrics metrics(&colors, 32, 4, 0.75f, 0.48f);
    CTestItem zoom("Zoom", 988, 988, 1.0f), other("Ζουμ 拡大", 989, 989, 1.0f);
    CTQToolbarTip tip(&metrics);
    ASSERT_TRUE(tip.ShowTip(nullptr, {100, 100, 300, 100}, gfx::Color(56, 58, 64), 0, &zoom, false, 0, 0));
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
    auto surface = GetWindowSurface(tip.GetSafeHwnd());
    // Finds the highest green value on the surface. The background has 58 and the text 216, so a
    // result above 200 means that text was drawn.
    auto brightest = [&] {
        int best = 0;
        for (int y = 0; y < surface->Height(); ++y)
            for (int x = 0; x < surface->Width(); ++x) best = std::max<int>(best, (surface->Pixel(x, y) >> 8) & 0xFF);
        return best;
    };
    EXPECT_GT(brightest(), 200);  // text in "ToolbarText" (216)
    // Blacks out the pixels behind the tip's back, so a repaint would show up as bright text
    // again.
    surface->Fill(0xFF000000u);
    tip.SetText(&zoom, false);  // the same source: no repaint
    EXPECT_EQ(brightest(), 0);
    // No messages are pumped before the check, so SetText has to paint the new text before it
    // returns.
    tip.SetText(&other, false);
    EXPECT_GT(brightest(), 200);
    EXPECT_TRUE(SaveWindowPng(tip.GetSafeHwnd(), "toolbar_tip.png"));
}

}  // namespace
