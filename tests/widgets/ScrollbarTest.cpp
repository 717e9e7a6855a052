/*
 * Checks scrolling at two levels: the arithmetic and thumb drawing of a model that needs no
 * window, and a scrollbar window inside a host, driven by injected mouse input. The fixture
 * installs colours, icons and a services object that records cursor changes and supplies the text
 * and colour for tips. Window tests create the bar, set its range and add studies where needed,
 * then move the mouse and compare thumb pixels with image numbers. Steps within a test build on
 * one another, as the thumb stays where the last one left it.
 */
#include <gtest/gtest.h>

#include "platform/Display.h"
#include "settings/ColorSettings.h"
#include "widgets/IconManager.h"
#include "widgets/ScrollModel.h"
#include "widgets/Scrollbar.h"
#include "widgets/ToolbarMetrics.h"
#include "widgets/WidgetServices.h"
#include "tests/widgets/WidgetTestSupport.h"

using namespace qvtest;

namespace {

class CScrollbarServices : public IWidgetServices {
public:
    bool ShowsScrollbarTip() override { return tips; }
    void SetCursorEntry(int index) override { cursors.push_back(index); }
    // Answers the same for whatever study it is given, null included, so tests can add studies
    // without real data and recognise a segment in the tip by the hot colour.
    int GetStudyColorEntry(CDcvStudy*) override { return kToolbarHotColor; }
    std::vector<std::string> LayoutStudyText(CDcvStudy*, int, const IToolbarMetrics&) override { return {"CT 2026"}; }
    bool tips = false;
    std::vector<int> cursors;
};

class ScrollbarTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetInput();
        SetVirtualMonitors({});
        LoadDefaultColors(m_colors);
        CreateIconManager(&m_colors);
        SetWidgetServices(&m_services);
    }
    void TearDown() override {
        // The bar and its host are locals of the test body and are already destroyed here, so the
        // services and icons are withdrawn only after their last user.
        PumpMessages();
        SetWidgetServices(nullptr);
        FreeIconManager();
        ResetInput();
    }
    void Move(POINT p) {
        // Takes a point relative to the host and turns it into screen coordinates: {300, 108}
        // becomes {400, 208}.
        InjectMouseMove({kHost.left + p.x, kHost.top + p.y});
        PumpMessages();
    }
    void Button(bool down) {
        InjectMouseButton(VK_LBUTTON, down);
        PumpMessages();
    }

    static constexpr RECT kHost{100, 100, 700, 300};
    ColorSet m_colors;
    CScrollbarServices m_services;
    CToolbarMetrics m_metrics{&m_colors, 32, 4, 0.75f, 0.48f};
};

}  // namespace

TEST(ScrollModelTest, ThumbFollowsRowsViewAndOffset) {
    SScrollModel m;
    EXPECT_TRUE(m.SetRowHeight(10));
    EXPECT_TRUE(m.SetRowCount(50));
    EXPECT_TRUE(m.SetViewLength(100, 20));
    // Setters report whether anything changed, so repeating the same view length yields false.
    EXPECT_FALSE(m.SetViewLength(100, 20));
    EXPECT_EQ(m.minimumThumb, 20);
    EXPECT_EQ(m.trackLength, 80);
    EXPECT_EQ(m.content, 500);
    // The thumb is the minimum plus its share of the remaining track: 20 + 80 × 100 / 500 = 36. At
    // the largest offset, 400, it starts at 80 × 400 / 500 = 64 and so ends exactly at 100.
    EXPECT_EQ(m.thumbLength, 36);
    EXPECT_EQ(m.wholeRows, 10);
    EXPECT_TRUE(m.Scrolls());

    struct Case {
        int offset;
        bool snap;
        bool changes;
        int want, thumb;
    } cases[] = {
        {405, true, true, 400, 64},  // rounds up to 410, clamped to the maximum
        {400, false, false, 400, 64},
        {14, true, true, 10, 1},
        {15, true, true, 20, 3},  // half a row goes up
        {-30, false, true, 0, 0},
    };
    // The rows share one model, so their order matters: the second reports no change only because
    // the first left the offset at 400. Thumb positions are cut down, not rounded: offset 10 gives
    // 1.6 and becomes 1.
    for (const Case& c : cases) {
        EXPECT_EQ(m.SetOffset(c.offset, c.snap), c.changes) << c.offset;
        EXPECT_EQ(m.offset, c.want) << c.offset;
        EXPECT_EQ(m.thumbPosition, c.thumb) << c.offset;
    }
    // Fewer rows than the view holds: nothing to scroll, offset back to 0.
    m.SetOffset(200, false);
    EXPECT_TRUE(m.SetRowCount(5));
    EXPECT_EQ(m.offset, 0);
    EXPECT_FALSE(m.Scrolls());
}

TEST(ScrollModelTest, ThinThumbsAreCentredAndRestingThumbsNarrow) {
    ColorSet colors;
    LoadDefaultColors(colors);
    CToolbarMetrics metrics(&colors, 32, 4, 0.75f, 0.48f);
    SScrollModel m;
    m.metrics = &metrics;
    m.thickness = 16;
    m.thumbPosition = 20;
    struct Case {
        const char* what;
        int length, state;
        int top, bottom;  // painted rows (inclusive, exclusive)
        int left;         // first painted column
    } cases[] = {
        // 8 - 2 × 4 is below a quarter unit: a 4-pixel thumb centred on it.
        {"8-pixel thumb at unit 32", 8, SScrollModel::kThumbHot, 22, 26, 4},
        {"hot thumb: full width", 40, SScrollModel::kThumbHot, 24, 56, 4},
        {"resting thumb: outer third", 40, SScrollModel::kThumbNormal, 24, 56, 4 + 5},
    };
    for (const Case& c : cases) {
        // Length and state are written straight into the model, bypassing the setters, to get
        // exact thumb sizes. The 40-pixel thumb spans 20 to 60 and is painted with 4 pixels left
        // out at both ends, from 24 to 56.
        m.thumbLength = c.length;
        m.thumbState = c.state;
        gfx::CBitmap bitmap(16, 80);
        gfx::CGraphics g(bitmap);
        m.DrawThumb(g, {0, 0}, gfx::Color(0, 0, 0));
        int top = -1, bottom = -1, left = -1;
        for (int y = 0; y < 80; ++y)
            for (int x = 0; x < 16; ++x)
                if (bitmap.GetPixel(x, y).A() > 128) {
                    if (top < 0) top = y;
                    bottom = y + 1;
                    if (left < 0 || x < left) left = x;
                }
        EXPECT_EQ(top, c.top) << c.what;
        EXPECT_EQ(bottom, c.bottom) << c.what;
        EXPECT_EQ(left, c.left) << c.what;
    }
}

TEST_F(ScrollbarTest, RangeShowsTheBarAndSizesTheThumb) {
    CTestHost host(kHost, gfx::Color(0, 0, 0));
    SInputData<int32_t> value(5, 0);
    // Locals are destroyed in reverse order, so the bar goes before the value it is bound to and
    // before its parent window.
    CTQScrollbar bar;
    ASSERT_TRUE(bar.Create(CTQScrollbar::kHorizontal, {0, 100, 500, 116}, host.GetSafeHwnd(), host.GetSafeHwnd(),
                           &m_metrics));
    bar.Bind(&value);
    EXPECT_TRUE(bar.SetRange(10, 10, 1.0));  // page covers the range: hidden
    EXPECT_FALSE(IsWindowVisible(bar.GetSafeHwnd()));
    // The bar is hidden before and after this call, and the result is expected to be false.
    EXPECT_FALSE(bar.SetRange(8, 10, 1.0));
    EXPECT_TRUE(bar.SetRange(100, 10, 1.0));
    EXPECT_TRUE(IsWindowVisible(bar.GetSafeHwnd()));
    // One tenth of the range is visible, so the thumb takes 500 × 10 / 100 = 50 pixels of the
    // track.
    EXPECT_EQ(bar.GetThumbLength(), 50);
    EXPECT_EQ(bar.GetTrackLength(), 500);
    bar.SetThumbPos(10000, true);
    EXPECT_EQ(bar.GetThumbPos(), 449);  // one pixel before the end
    // At 5 pixels per image, 449 / 5 = 89.8 is rounded to 90, so the last position is reached
    // although the thumb stops a pixel short.
    EXPECT_EQ(value.Get(), 90);
    // The bound value moves the thumb back.
    value.Set(20);
    EXPECT_EQ(bar.GetThumbPos(), 100);
    PumpMessages();
    // The thumb icons are the horizontal pair, as high as the bar is thick.
    ASSERT_NE(bar.GetThumbIcon(0), nullptr);
    EXPECT_EQ(bar.GetThumbIcon(0)->id, 1569u);
    EXPECT_EQ(bar.GetThumbIcon(1)->id, 1570u);
    EXPECT_EQ(bar.GetThumbIcon(0)->height, 16u);
}

TEST_F(ScrollbarTest, SegmentsJumpDragsReportAndEndSquaresDoNothing) {
    CTestHost host(kHost, gfx::Color(0, 0, 0));
    SInputData<int32_t> value(5, 0);
    CTQScrollbar bar;
    ASSERT_TRUE(bar.Create(CTQScrollbar::kHorizontal, {0, 100, 500, 116}, host.GetSafeHwnd(), host.GetSafeHwnd(),
                           &m_metrics));
    bar.Bind(&value);
    bar.SetRange(50, 10, 1.0);  // 10 pixels per image, thumb 100 pixels
    bar.RemoveAllStudyData();
    bar.AddStudyData(30, nullptr);  // pixels 0-300
    bar.AddStudyData(3, nullptr);   // pixels 300-330
    bar.AddStudyData(17, nullptr);  // pixels 330-500
    // Three studies give four segments: entry 0 is an empty one in front, so the first study added
    // is at index 1.
    ASSERT_EQ(bar.Segments().size(), 4u);
    EXPECT_EQ(bar.Segments()[2]->start, 30);
    EXPECT_EQ(bar.Segments()[0]->count, 0);
    PumpMessages();

    struct Step {
        const char* what;
        POINT press, release;
        int thumb, value;
        int capture;  // while pressed
    } steps[] = {
        {"first end square", {5, 8}, {5, 8}, 0, 0, CTQScrollbar::kCaptureFirstSquare},
        {"segment of 3 after the thumb: ends meet", {310, 8}, {310, 8}, 230, 23, CTQScrollbar::kCaptureNone},
        {"second end square", {495, 8}, {495, 8}, 230, 23, CTQScrollbar::kCaptureSecondSquare},
        {"segment before the thumb: its start", {100, 8}, {100, 8}, 0, 0, CTQScrollbar::kCaptureNone},
        {"drag the thumb 55 pixels", {50, 8}, {105, 8}, 55, 6, CTQScrollbar::kCaptureThumb},
    };
    // Each step starts from the thumb the previous one left. The press at 310 hits the segment
    // 300-330 behind the thumb, which moves so that both end at 330: 330 - 100 = 230, image 23.
    // The press at 100 then lies before the thumb and takes it to the segment's start, 0. The drag
    // of 55 pixels gives 5.5, rounded up to 6.
    for (const Step& s : steps) {
        Move({s.press.x, 100 + s.press.y});
        Button(true);
        // Read between press and release, because the release sets the capture back to none.
        EXPECT_EQ(bar.GetCaptureMode(), s.capture) << s.what;
        Move({s.release.x, 100 + s.release.y});
        Button(false);
        EXPECT_EQ(bar.GetCaptureMode(), CTQScrollbar::kCaptureNone) << s.what;
        EXPECT_EQ(bar.GetThumbPos(), s.thumb) << s.what;
        EXPECT_EQ(value.Get(), s.value) << s.what;
    }
    // Over a segment the hand cursor, elsewhere the arrow; hover lights it.
    m_services.cursors.clear();
    Move({400, 108});
    EXPECT_EQ(bar.GetHoveredSegment(), bar.Segments()[3].get());
    Move({100, 108});  // on the thumb (55-155)
    EXPECT_EQ(bar.GetHoveredSegment(), nullptr);
    EXPECT_EQ(bar.GetThumbState(), CTQScrollbar::kPartHot);
    // Entry 2 comes from the move onto the segment, entry 1 from the move onto the thumb.
    EXPECT_EQ(m_services.cursors, (std::vector<int>{2, 1}));
    // The study offset shifts every segment; the study position counts from it.
    bar.SetStudyOffset(5);
    EXPECT_EQ(bar.Segments()[1]->start, -5);
    // The drag left the bar at image 6; with the offset of 5 the study position is 11.
    EXPECT_EQ(bar.GetStudyPosition(), 5 + 6);
}

TEST_F(ScrollbarTest, TipRepeatsTheSegmentsUnderTheBarWhileThePointerIsOver) {
    m_services.tips = true;
    CTestHost host(kHost, gfx::Color(0, 0, 0));
    CTQScrollbar bar;
    ASSERT_TRUE(bar.Create(CTQScrollbar::kHorizontal, {0, 100, 500, 116}, host.GetSafeHwnd(), host.GetSafeHwnd(),
                           &m_metrics));
    // No value is bound here; the bar has to work without one.
    bar.SetRange(50, 10, 1.0);
    bar.AddStudyData(20, nullptr);
    bar.AddStudyData(30, nullptr);
    PumpMessages();
    Move({300, 108});
    ASSERT_NE(bar.GetTip(), nullptr);
    RECT tip{};
    GetWindowRect(bar.GetTip()->GetSafeHwnd(), &tip);
    EXPECT_EQ(tip.left, kHost.left);
    // The tip opens directly below the bar, whose lower edge is at 116 in the host, and is as wide
    // as the bar.
    EXPECT_EQ(tip.top, kHost.top + 116);
    EXPECT_EQ(tip.right - tip.left, 500);
    EXPECT_EQ(tip.bottom - tip.top, 32);
    EXPECT_EQ(bar.Segments()[1]->lines, (std::vector<std::string>{"CT 2026"}));
    PumpMessages();
    // The second segment is drawn in its colour (the hot colour here).
    const gfx::Color hot = KitColor(m_metrics, kToolbarHotColor);
    // At 10 pixels per image the second segment covers 200 to 500, so x = 480 lies inside it. The
    // pump above lets the tip paint before the pixel is read.
    const gfx::Color at = HostPixel(bar.GetTip()->GetSafeHwnd(), 480, 2);
    EXPECT_NEAR(at.R(), hot.R(), 8);
    EXPECT_NEAR(at.B(), hot.B(), 8);
    // Height 180 is below the bar and also below the tip, which ends at 116 + 32 = 148, so the
    // pointer is over neither.
    Move({300, 180});
    EXPECT_EQ(bar.GetTip(), nullptr);
}
