/*
 * Drives a CTabControl in a test host window with injected mouse input, and checks its geometry,
 * selection, closing, dragging, scrolling, painting and text measuring. The fixture's Make builds
 * host and strip, and its helpers turn strip coordinates into screen points and pump the queue
 * after each step. Time is simulated: the strip reads `m_now`, and the tests advance it and send
 * the timer messages themselves, so animations give exact numbers. Callback recorders log each
 * notice as a string, which lets the tests check the order of calls as well as their outcome.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/Display.h"
#include "widgets/TabControl.h"
#include "tests/widgets/WidgetTestSupport.h"

using namespace qvtest;

namespace {

// The host's corner on the screen. The strip sits at the host's (0, 0), so adding this to a strip
// coordinate gives the screen point.
constexpr POINT kHostOrigin{50, 60};

// Records what the strip tells its tabs; refuses selection of listed ids.
struct CRecorder : ITabCallback {
    // The question is logged before it is answered, so a refused tab leaves a "select" entry too.
    // Returning false is the refusal.
    bool OnTabSelect(int id, TabPosition) override {
        events.push_back("select " + std::to_string(id));
        return std::find(refuse.begin(), refuse.end(), id) == refuse.end();
    }
    void OnTabDeselect(int id, TabPosition) override { events.push_back("deselect " + std::to_string(id)); }
    void OnTabRemoved(int id, TabPosition) override { events.push_back("removed " + std::to_string(id)); }
    void OnTabMoved(int id, TabPosition, int index) override {
        events.push_back("moved " + std::to_string(id) + " to " + std::to_string(index));
    }
    std::vector<std::string> events;
    std::vector<int> refuse;
};

// Logs presses that hit no tab, as the screen points the strip passes on.
struct COwner : ITabBackgroundCallback {
    void OnTabStripBackgroundPress(UINT, POINT screen) override { presses.push_back(screen); }
    std::vector<POINT> presses;
};

class TabControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetInput();
        SetVirtualMonitors({});
    }
    void TearDown() override {
        // The strip is a child of the host's window, so it goes first; the pump then drains what
        // the destruction left in the queue.
        m_strip.reset();
        m_host.reset();
        PumpMessages();
        ResetInput();
    }
    // A strip of the given size at the host's top-left corner.
    CTabControl& Make(int width, int height) {
        // The host is 40 pixels wider and taller than the strip. A later Make replaces both
        // objects, so references and tab positions from an earlier one must not be used after it.
        m_host = std::make_unique<CTestHost>(
            RECT{kHostOrigin.x, kHostOrigin.y, kHostOrigin.x + width + 40, kHostOrigin.y + height + 40},
            gfx::Color(10, 20, 30));
        m_strip = std::make_unique<CTabControl>();
        // Set before Create, so the window never runs on another clock. Time stands still until a
        // test changes `m_now`.
        m_strip->SetClock([this] { return m_now; });
        EXPECT_TRUE(m_strip->Create({0, 0, width, height}, m_host->GetSafeHwnd()));
        PumpMessages();
        return *m_strip;
    }
    void Move(int x, int y) {
        InjectMouseMove({kHostOrigin.x + x, kHostOrigin.y + y});
        PumpMessages();
    }
    // Acts wherever the last Move left the pointer.
    void Press(bool down) {
        InjectMouseButton(VK_LBUTTON, down);
        PumpMessages();
    }
    void Click(int x, int y) {
        Move(x, y);
        Press(true);
        Press(false);
    }
    // Ids in row order from left to right, which differs from the order of adding once a tab is
    // inserted or dragged.
    std::vector<int> Order() const {
        std::vector<int> ids;
        for (TabPosition t = m_strip->GetFirstTab(); t; t = m_strip->GetNextTab(t)) ids.push_back(t->id);
        return ids;
    }
    void Paint() {
        m_strip->Redraw();
        PumpMessages();
    }
    gfx::Color Pixel(int x, int y) { return HostPixel(m_host->GetSafeHwnd(), x, y); }
    // The centre of the tab's resting place: a drag or slide offset is kept apart in `xOffset` and
    // is not counted here.
    int TabCentre(TabPosition tab) { return m_strip->GetTabX(tab) + tab->width / 2; }

    double m_now = 100.0;
    std::unique_ptr<CTestHost> m_host;
    std::unique_ptr<CTabControl> m_strip;
};

TEST_F(TabControlTest, SizesFollowTheStripHeight) {
    struct Case {
        int height;
        float scale;
        int margin, step, slide;
    } cases[] = {{24, 1.0f, 5, 8, 768}, {48, 2.0f, 10, 16, 1536}, {36, 1.5f, 8, 12, 1152}};
    for (const Case& c : cases) {
        CTabControl& strip = Make(300, c.height);
        EXPECT_FLOAT_EQ(strip.GetScale(), c.scale) << c.height;
        EXPECT_EQ(strip.GetMargin(), c.margin) << c.height;
        EXPECT_EQ(strip.GetScrollStep(), c.step) << c.height;
        EXPECT_EQ(strip.GetSlideSpeed(), c.slide) << c.height;
        // A tab's padding and minimum width scale too.
        TabPosition tab = strip.AddTab(-1, 1, "", nullptr, true, true);
        EXPECT_EQ(strip.GetTabX(tab), c.margin);
        // At scale 1.5 this is 15 + 1 = 16 pixels.
        EXPECT_EQ(tab->width, static_cast<int>(10 * c.scale) + 1) << c.height;  // padding only, no text
    }
}

TEST_F(TabControlTest, SelectionMovesToANeighbourThatTakesIt) {
    CTabControl& strip = Make(400, 24);
    CRecorder rec;
    TabPosition a = strip.AddTab(-1, 1, "One", &rec, true, true);
    TabPosition b = strip.AddTab(-1, 2, "Two", &rec, true, true);
    TabPosition c = strip.AddTab(-1, 3, "Three", &rec, true, true);
    // Index 0 inserts in front of the row, while -1 appends, so id 4 leads the order although it
    // was added last.
    TabPosition fixed = strip.AddTab(0, 4, "Fixed", &rec, false, false);
    EXPECT_EQ(Order(), (std::vector<int>{4, 1, 2, 3}));
    EXPECT_EQ(strip.GetSelectedTab(), a);  // the first tab added
    strip.SelectTab(b);
    strip.RemoveTab(b, false);  // the left neighbour takes over
    EXPECT_EQ(strip.GetSelectedTab(), a);
    // The new tab is asked before the old one is told: "select 2" comes before "deselect 1". On
    // removal the heir is settled first and "removed" comes last. Adding the later tabs logs
    // nothing, since the selection stays on the first.
    EXPECT_EQ(rec.events, (std::vector<std::string>{"select 1", "select 2", "deselect 1", "select 1", "deselect 2",
                                                    "removed 2"}));
    // The second argument forces removal. With false, a tab that is not closable stays, and with
    // true, as further down, it goes.
    strip.RemoveTab(fixed, false);  // not closable
    EXPECT_EQ(strip.GetTabCount(), 3);
    rec.refuse = {4};
    rec.events.clear();
    // The row is now 4, 1, 3 with tab 1 selected. Tab 4 is asked and refuses, so tab 3 is asked
    // next; the refusal shows as a "select 4" with no deselect after it.
    strip.RemoveTab(a, false);  // the left neighbour refuses: the right one
    EXPECT_EQ(strip.GetSelectedTab(), c);
    EXPECT_EQ(rec.events, (std::vector<std::string>{"select 4", "select 3", "deselect 1", "removed 1"}));
    rec.refuse = {4};
    // The row is 4, 3, so the only candidate is tab 4, which still refuses. The removal goes ahead
    // all the same and leaves the selection empty.
    strip.RemoveTab(c, true);  // nobody left who takes it: none
    EXPECT_EQ(strip.GetSelectedTab(), nullptr);
    strip.RemoveTab(fixed, true);
    EXPECT_EQ(strip.GetTabCount(), 0);
    EXPECT_EQ(strip.GetTotalWidth(), 0);
}

TEST_F(TabControlTest, ClicksSelectCloseOrReachTheOwner) {
    CTabControl& strip = Make(400, 24);
    CRecorder rec;
    COwner owner;
    strip.SetOwner(&owner);
    TabPosition a = strip.AddTab(-1, 1, "Alpha", &rec, true, true);
    TabPosition b = strip.AddTab(-1, 2, "Beta", &rec, true, false);
    TabPosition c = strip.AddTab(-1, 3, "Gamma", &rec, true, true);
    Click(TabCentre(b), 12);
    EXPECT_EQ(strip.GetSelectedTab(), b);
    // The close button shows on closable tabs only.
    Move(strip.GetTabX(b) + b->width - 8, 12);
    EXPECT_FALSE(b->closeShown);
    Click(TabCentre(c), 12);
    EXPECT_EQ(strip.GetSelectedTab(), c);
    // The button's centre lies a third of the strip's height from the tab's right edge: 24 / 3 = 8
    // pixels.
    const int closeX = strip.GetTabX(c) + c->width - 24 / 3;
    Move(closeX, 12);
    EXPECT_TRUE(c->closeShown);
    EXPECT_TRUE(c->closeHot);
    Press(true);
    Press(false);
    // Closing the selected tab passes the selection to its left neighbour, as RemoveTab does.
    EXPECT_EQ(Order(), (std::vector<int>{1, 2}));
    EXPECT_EQ(strip.GetSelectedTab(), b);
    EXPECT_EQ(rec.events.back(), "removed 3");
    // Beyond the last tab: the owner hears of it, with the screen point.
    Click(380, 10);
    // Exactly one press: the earlier clicks on tabs and on the close button did not reach the
    // owner.
    ASSERT_EQ(owner.presses.size(), 1u);
    EXPECT_EQ(owner.presses[0].x, kHostOrigin.x + 380);
    EXPECT_EQ(owner.presses[0].y, kHostOrigin.y + 10);
    EXPECT_EQ(strip.GetSelectedTab(), b);
    (void)a;
}

// The close button acts on its release: a press on it that is dragged away
// (off the button, or out of the strip) closes nothing.
TEST_F(TabControlTest, APressOnTheCloseButtonDraggedAwayClosesNothing) {
    CTabControl& strip = Make(400, 24);
    CRecorder rec;
    strip.AddTab(-1, 1, "Alpha", &rec, true, true);
    TabPosition b = strip.AddTab(-1, 2, "Beta", &rec, true, true);
    Click(TabCentre(b), 12);
    ASSERT_EQ(strip.GetSelectedTab(), b);
    const int closeX = strip.GetTabX(b) + b->width - 24 / 3;
    // One point is on the row but off the button. The other, at y = 200, is below both the
    // 24-pixel strip and its 64-pixel host, so that release reaches the strip only through mouse
    // capture.
    for (POINT away : {POINT{TabCentre(b) - 20, 12}, POINT{closeX, 200}}) {
        SCOPED_TRACE(away.y);
        Move(closeX, 12);
        // Without a hot button the press would be an ordinary tab press and the round would prove
        // nothing.
        ASSERT_TRUE(b->closeHot);
        Press(true);
        EXPECT_EQ(strip.GetTabCount(), 2) << "a press alone closes nothing";
        Move(away.x, away.y);
        Press(false);
        EXPECT_EQ(strip.GetTabCount(), 2);
        EXPECT_EQ(strip.GetSelectedTab(), b);
        // Capture must end with the release even though nothing was closed, or the strip would go
        // on receiving the mouse.
        EXPECT_EQ(GetCapture(), nullptr);
    }
    EXPECT_EQ(std::count(rec.events.begin(), rec.events.end(), "removed 2"), 0);
}

TEST_F(TabControlTest, DraggingATabPastItsNeighbourMovesItThere) {
    CTabControl& strip = Make(500, 24);
    CRecorder rec;
    strip.AddTab(-1, 1, "Alpha", &rec, true, true);
    TabPosition b = strip.AddTab(-1, 2, "Beta", &rec, true, true);
    TabPosition c = strip.AddTab(-1, 3, "Gamma", &rec, true, true);
    strip.AddTab(-1, 4, "Delta", &rec, true, true);
    const int from = TabCentre(b);
    const int past = TabCentre(c) + 4;  // just right of Gamma's centre: Gamma slides left
    Move(from, 12);
    Press(true);
    // Small steps imitate a real drag. They can stop up to 4 pixels short of `past`, so the extra
    // Move afterwards lands on it exactly.
    for (int x = from; x <= past; x += 5) Move(x, 12);
    Move(past, 12);
    // Offsets are relative to a tab's slot in the row. Gamma is to slide left by Beta's width to
    // fill the gap, while Beta itself follows the pointer by the distance travelled.
    EXPECT_EQ(c->targetOffset, -b->width);
    EXPECT_EQ(b->xOffset, past - from);
    Press(false);
    EXPECT_EQ(Order(), (std::vector<int>{1, 3, 2, 4}));
    // The notice carries the final index: id 2 now stands at index 2.
    EXPECT_EQ(rec.events.back(), "moved 2 to 2");
    // Every tab slides home from where it was on the screen, driven by the clock.
    EXPECT_NE(c->xOffset, 0);
    // At most 50 steps of 0.02 s, one simulated second. The bound makes a strip that never settles
    // fail the checks below instead of hanging the test.
    for (int step = 0; step < 50 && (c->xOffset != 0 || b->xOffset != 0); ++step) {
        m_now += 0.02;
        SendMessage(strip.GetSafeHwnd(), WM_TIMER, CTabControl::kAnimationTimer, 0);
    }
    EXPECT_EQ(c->xOffset, 0);
    EXPECT_EQ(b->xOffset, 0);
    // A short drag that does not pass a centre moves nothing.
    rec.events.clear();
    Move(TabCentre(b), 12);
    Press(true);
    Move(TabCentre(b) + 3, 12);
    Press(false);
    EXPECT_EQ(Order(), (std::vector<int>{1, 3, 2, 4}));
    // The press may log selection events, so only a last entry starting with "moved" counts as a
    // failure; rfind with position 0 tests just the start of the string.
    EXPECT_TRUE(rec.events.empty() || rec.events.back().rfind("moved", 0) != 0);
}

TEST_F(TabControlTest, AFixedTabStopsADraggedOne) {
    CTabControl& strip = Make(500, 24);
    TabPosition a = strip.AddTab(-1, 1, "Alpha", nullptr, true, true);
    TabPosition fixed = strip.AddTab(-1, 2, "Pinned", nullptr, false, false);
    strip.AddTab(-1, 3, "Gamma", nullptr, true, true);
    const int from = TabCentre(a);
    Move(from, 12);
    Press(true);
    // The pointer goes 300 pixels to the right, far more than the tab may follow.
    for (int x = from; x <= from + 300; x += 10) Move(x, 12);
    // Its right edge stays at the fixed tab's left edge.
    EXPECT_EQ(strip.GetTabX(a) + a->width / 2 + a->xOffset + (a->width + 1) / 2, strip.GetTabX(fixed));
    EXPECT_EQ(fixed->targetOffset, 0);
    Press(false);
    EXPECT_EQ(Order(), (std::vector<int>{1, 2, 3}));
}

TEST_F(TabControlTest, ArrowsScrollARowThatDoesNotFit) {
    CTabControl& strip = Make(200, 24);
    for (int i = 0; i < 8; ++i) strip.AddTab(-1, i, "Study " + std::to_string(i), nullptr, true, true);
    // The arrow state is read after a paint, once the row has been laid out.
    Paint();
    EXPECT_FALSE(strip.LeftArrowShown());
    ASSERT_TRUE(strip.RightArrowShown());
    // x = 195 lies at the right margin, where the right arrow is. The press alone scrolls one step
    // of 8 pixels; a negative offset means the row has moved left.
    Move(195, 12);
    Press(true);
    EXPECT_EQ(strip.GetScrollOffset(), -8);
    // The button stays down while timer messages repeat the step. The limit of 200 ends the loop
    // even if the arrow never goes away.
    for (int i = 0; i < 200 && strip.RightArrowShown(); ++i)
        SendMessage(strip.GetSafeHwnd(), WM_TIMER, CTabControl::kRightArrowTimer, 0);
    Press(false);
    EXPECT_FALSE(strip.RightArrowShown());
    // Scrolling stops when the row's end meets the right margin: 190 visible pixels minus the
    // row's width, even if the last step has to be shorter than 8.
    EXPECT_EQ(strip.GetScrollOffset(), (200 - 2 * 5) - strip.GetTotalWidth());
    EXPECT_TRUE(strip.LeftArrowShown());
    const int end = strip.GetScrollOffset();
    Move(3, 12);
    Press(true);
    Press(false);
    EXPECT_EQ(strip.GetScrollOffset(), end + 8);
    // Tabs that fit show no arrows, and the edges act on the tabs.
    CTabControl& wide = Make(600, 24);
    TabPosition first = wide.AddTab(-1, 1, "A", nullptr, true, true);
    TabPosition second = wide.AddTab(-1, 2, "B", nullptr, true, true);
    EXPECT_FALSE(wide.LeftArrowShown());
    EXPECT_FALSE(wide.RightArrowShown());
    Click(wide.GetTabX(second) + 2, 12);
    EXPECT_EQ(wide.GetSelectedTab(), second);
    (void)first;
}

TEST_F(TabControlTest, PaintedFillsAndTheHoverFade) {
    CTabControl& strip = Make(400, 24);
    TabPosition a = strip.AddTab(-1, 1, "", nullptr, true, true, 40);
    TabPosition b = strip.AddTab(-1, 2, "", nullptr, true, true, 40);
    Paint();
    const int y = 14;
    // The tabs have no text, so the centre pixel shows the plain fill.
    auto at = [&](TabPosition t) { return Pixel(strip.GetTabX(t) + t->width / 2, y); };
    EXPECT_EQ(at(a).argb & 0xFFFFFF, 0xFFFFFFu);  // selected: colour 4
    EXPECT_EQ(at(b).argb & 0xFFFFFF, 0xDFDFDFu);  // unselected: colour 3
    EXPECT_EQ(Pixel(1, 1).argb & 0xFFFFFF, 0xFFFFFFu);  // the strip's background
    // Hover fades in at 2048 a second: 0.05 s gives alpha 102.
    Move(TabCentre(b), y);
    m_now += 0.05;
    SendMessage(strip.GetSafeHwnd(), WM_TIMER, CTabControl::kAnimationTimer, 0);
    EXPECT_EQ(b->hoverAlpha, 102);
    const gfx::Color half = at(b);
    // Alpha runs from 0 to 256, and the mix is cut to a whole number. Red is (223 * 154 + 192 *
    // 102) / 256 = 210 and blue is (223 * 154 + 255 * 102) / 256 = 235.
    EXPECT_EQ(half.R(), (0xdf * (256 - 102) + 0xc0 * 102) / 256);
    EXPECT_EQ(half.B(), (0xdf * (256 - 102) + 0xff * 102) / 256);
    m_now += 0.2;
    SendMessage(strip.GetSafeHwnd(), WM_TIMER, CTabControl::kAnimationTimer, 0);
    // Another 0.2 s would add about 409, so the value is held at 256, where only the hover colour
    // is left.
    EXPECT_EQ(b->hoverAlpha, 256);
    EXPECT_EQ(at(b).argb & 0xFFFFFF, 0xC0C0FFu);
    // Leaving fades out at 1536 a second, and the timer stops once settled.
    Move(380, y);
    // Each step takes off about 77 of 256, so some four steps are enough; 20 is only a bound.
    for (int i = 0; i < 20 && strip.AnimationRunning(); ++i) {
        m_now += 0.05;
        SendMessage(strip.GetSafeHwnd(), WM_TIMER, CTabControl::kAnimationTimer, 0);
    }
    EXPECT_EQ(b->hoverAlpha, 0);
    EXPECT_FALSE(strip.AnimationRunning());
}

TEST_F(TabControlTest, LongTextIsCutAndTextOfAnyScriptDraws) {
    CTabControl& strip = Make(600, 24);
    // The last argument caps the width at 60, while `naturalWidth` keeps what the text would need.
    TabPosition cut = strip.AddTab(-1, 1, "A very long patient name that does not fit", nullptr, true, true, -1, 60);
    EXPECT_EQ(strip.GetTabX(cut), 5);
    EXPECT_EQ(cut->width, 60);
    EXPECT_GT(cut->naturalWidth, 60);
    struct Script {
        const char* what;
        const char* text;
    } scripts[] = {{"Greek", "Παπαδόπουλος"}, {"Japanese", "山田太郎"}, {"Korean", "김민수"}, {"Latin", "Müller"}};
    std::vector<TabPosition> tabs;
    // The four tabs share id 2 on purpose of nothing but brevity: they are told apart by position,
    // and the strip accepts repeated ids.
    for (const Script& s : scripts) tabs.push_back(strip.AddTab(-1, 2, s.text, nullptr, true, true));
    // Moves the selection off the cut tab, so that the edge check at the end meets the unselected
    // fill.
    strip.SelectTab(tabs[0]);
    Paint();
    for (size_t i = 0; i < tabs.size(); ++i) {
        // Dark text pixels inside the tab.
        int dark = 0;
        const int x0 = strip.GetTabX(tabs[i]);
        for (int y = 4; y < 22; ++y)
            for (int x = x0 + 4; x < x0 + tabs[i]->width - 4; ++x)
                if (Pixel(x, y).R() < 100) ++dark;
        EXPECT_GT(dark, 15) << scripts[i].what;
        EXPECT_GT(tabs[i]->width, 20) << scripts[i].what;
    }
    // Saves a picture only when the variable is set; the result of the test does not depend on it.
    if (const char* folder = std::getenv("QV_SAVE_SCREENS"))
        GetWindowSurface(m_host->GetSafeHwnd())->SavePng(std::string(folder) + "/tab_strip.png");
    // The cut text fades: the column just inside the right padding is the fill.
    const int edge = strip.GetTabX(cut) + cut->width - 1 - 4;
    for (int y = 6; y < 20; ++y) EXPECT_EQ(Pixel(edge, y).argb & 0xFFFFFF, 0xDFDFDFu) << y;
}

}  // namespace

// A tab's text is measured when the text or the strip's scale changes, not
// at every repaint; the widths still follow the text.
TEST_F(TabControlTest, ATabIsMeasuredOnlyWhenItsTextOrTheScaleChanges) {
    CTabControl& strip = Make(2000, 24);
    std::vector<TabPosition> tabs;
    for (int i = 0; i < 60; ++i) tabs.push_back(strip.AddTab(-1, i, "Series " + std::to_string(i), nullptr, true, false));
    Paint();
    const int first = strip.TextMeasureCount();
    // One measurement for each of the 60 tabs, counting both the adding and the first paint.
    EXPECT_EQ(first, 60);
    Paint();
    EXPECT_EQ(strip.TextMeasureCount(), first) << "a repaint measures nothing";
    const int before = tabs[7]->width;
    strip.SetTabText(tabs[7], "Series 7 with a much longer label");
    Paint();
    EXPECT_EQ(strip.TextMeasureCount(), first + 1) << "the changed tab alone";
    EXPECT_GT(tabs[7]->width, before);
    strip.SetTabText(tabs[7], "Series 7 with a much longer label");
    Paint();
    EXPECT_EQ(strip.TextMeasureCount(), first + 1) << "the same text is no change";
    // Doubling the height from 24 to 48 doubles the scale, which makes every stored width out of
    // date.
    MoveWindow(strip.GetSafeHwnd(), 0, 0, 2000, 48, TRUE);
    PumpMessages();
    Paint();
    EXPECT_FLOAT_EQ(strip.GetScale(), 2.0f);
    EXPECT_EQ(strip.TextMeasureCount(), first + 1 + 60) << "a new scale measures every tab";
    // More than double, because the label is longer and the scale is twice as large.
    EXPECT_GT(tabs[7]->width, 2 * before);
}
