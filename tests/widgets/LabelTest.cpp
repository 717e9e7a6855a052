/*
 * Checks toolbar labels by the pixels they draw. Labels are created on a test toolbar, the queue
 * is pumped so that they paint, and InkColumns then finds where the text begins and ends. Static
 * labels are checked for measured width and alignment, a dynamic one for following a bound string
 * that another thread changes.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/Display.h"
#include "settings/ColorSettings.h"
#include "tests/widgets/WidgetTestSupport.h"
#include "widgets/Label.h"
#include "tests/common/ScreenPng.h"

using namespace qvtest;

namespace {

// Columns of the label holding text brighter than the background.
std::pair<int, int> InkColumns(HWND top, const CTQLabel& label) {
    auto surface = GetWindowSurface(top);
    // Both stay -1 when no pixel is bright enough, which the tests read as "no text drawn".
    // Columns are counted from the label's left edge, not the window's.
    int first = -1, last = -1;
    for (int x = label.GetX(); x < label.GetX() + label.GetWidth(); ++x)
        for (int y = label.GetY(); y < label.GetY() + label.GetHeight(); ++y)
            if (((surface->Pixel(x, y) >> 8) & 0xFF) > 120) {
                if (first < 0) first = x - label.GetX();
                last = x - label.GetX();
            }
    return {first, last};
}

class LabelTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetVirtualMonitors({});
        LoadDefaultColors(m_colors);
    }
    // m_metrics receives this object's address before SetUp loads the default colours into it.
    ColorSet m_colors;
    CToolbarMetrics m_metrics{&m_colors, 32, 4, 0.75f, 0.48f};
};

TEST_F(LabelTest, AMeasuredLabelIsAsWideAsAButtonsTextAndAlignsItsText) {
    CTestToolbar toolbar(&m_metrics, kShowText);
    CTestItem item("Window level", 1, -1, -1.0f);
    gfx::CBitmap scratch(1, 1);
    gfx::CGraphics g(scratch);
    const float text = g.MeasureString("Window level", m_metrics.GetFont(), {}, {}).Width;
    const struct {
        const char* what;
        int align;
    } cases[] = {{"near", 0}, {"centre", 1}, {"far", 2}};
    std::vector<std::pair<int, int>> ink;
    std::vector<std::unique_ptr<CTQLabel>> labels;
    for (auto c : cases) {
        labels.push_back(std::make_unique<CTQLabel>());
        SLabelStyle style;
        style.horizontalAlign = c.align;
        ASSERT_TRUE(labels.back()->Create(item, style, toolbar, -1.0f, 1.0f)) << c.what;
        // A width of -1 asks for measuring. If the text were 80 pixels wide, the label would be 80
        // / 32 + 0.4 = 2.9 units, which Scale turns into pixels.
        EXPECT_EQ(labels.back()->GetWidth(), m_metrics.Scale(text / 32.0f + 0.4f)) << c.what;
    }
    PumpMessages();
    for (auto& label : labels) ink.push_back(InkColumns(toolbar.GetSafeHwnd(), *label));
    const int w = labels[0]->GetWidth();
    // An eighth of a 32-pixel unit is 4 pixels.
    EXPECT_NEAR(ink[0].first, 4, 2);           // near: after an eighth of a unit
    EXPECT_NEAR(ink[2].second, w - 1, 2);      // far: ends at the right edge
    EXPECT_NEAR((ink[1].first + ink[1].second) / 2, w / 2 - 4, 3);  // centre, an eighth to the left
    EXPECT_TRUE(SaveWindowPng(toolbar.GetSafeHwnd(), "labels.png"));
}

TEST_F(LabelTest, ADynamicLabelFollowsItsStringOnItsOwnThread) {
    CTestToolbar toolbar(&m_metrics, kShowText);
    CTestItem item("", 1, -1, 4.0f);
    SInputData<std::string> text(5, "");
    CTQDynamicLabel label;
    label.Bind(&text);
    ASSERT_TRUE(label.Create(item, SLabelStyle{}, toolbar, 4.0f, 1.0f));
    PumpMessages();
    EXPECT_EQ(InkColumns(toolbar.GetSafeHwnd(), label).first, -1);
    // The join ensures that Set has finished, so the next check proves that the repaint waits
    // until this thread pumps its messages.
    std::thread worker([&] { text.Set("Ελληνικά 日本語"); });
    worker.join();
    EXPECT_EQ(InkColumns(toolbar.GetSafeHwnd(), label).first, -1);  // not painted from the worker
    PumpMessages();
    EXPECT_GE(InkColumns(toolbar.GetSafeHwnd(), label).first, 0);
    EXPECT_EQ(label.GetText(), "Ελληνικά 日本語");
}

}  // namespace
