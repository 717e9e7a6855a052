// The container page: a scrolling child window of declared controls, driven
// by injected mouse and wheel messages.

#include <gtest/gtest.h>

#include <memory>

#include "platform/Display.h"
#include "platform/MessageQueue.h"
#include "settings/ColorSettings.h"
#include "widgets/ContainerPage.h"
#include "widgets/FloatingWindow.h"
#include "widgets/IconManager.h"
#include "widgets/ToolbarMetrics.h"
#include "tests/common/ScreenPng.h"
#include "tests/widgets/WidgetTestSupport.h"

using namespace qvtest;

namespace {

const gfx::Color kHostColor(255, 20, 60, 100);

// The host's background: one colour.
struct CPlainBackground : IBackgroundDrawer {
    // Fills just the rectangle it is asked for, in one colour, so a pixel check can tell the
    // host's background from what the page draws on top.
    void DrawBackground(const SBackgroundPaint& p) override {
        p.graphics->FillRectangle(kHostColor, {float(p.x), float(p.y), float(p.width), float(p.height)});
    }
    gfx::Color GetBackgroundColor(gfx::Color, POINT) override { return kHostColor; }
};

// Holds one page at a time in a 400 by 300 frame. Declaration order matters: the metrics take the
// address of m_colors, and the page is handed the metrics and the background, so all three must
// come before m_page to outlive it.
class ContainerPageTest : public ::testing::Test {
protected:
    // The page's top-left corner in the frame's client area (the frame is at kOrigin).
    static constexpr POINT kAt{10, 10};
    static constexpr int kWidth = 200, kHeight = 100;

    void SetUp() override {
        ResetInput();
        SetVirtualMonitors({});
        LoadDefaultColors(m_colors);
        CreateIconManager(&m_colors);
        m_frame = std::make_unique<CTestFrame>(RECT{kOrigin.x, kOrigin.y, kOrigin.x + 400, kOrigin.y + 300});
    }
    // The page is a child of the frame's window, so it goes first, and the icon manager is freed
    // only after both are gone. The pumps on either side deliver what is still queued for the
    // windows and what their end leaves behind.
    void TearDown() override {
        PumpMessages();
        m_page.reset();
        m_frame.reset();
        PumpMessages();
        FreeIconManager();
        ResetInput();
    }
    // A page whose labels reach down to `bottom` units.
    CTQContainerPage& MakePage(float bottom) {
        // Assigning here destroys the page of an earlier call, so a test that loops over cases
        // starts each one at position 0 with no wheel remainder carried over. The labels are added
        // before the window is made, and Layout runs once it exists. With a bottom of 10 the last
        // label covers units 9 to 10, pixels 288 to 320.
        m_page = std::make_unique<CTQContainerPage>(&m_metrics);
        m_page->AddTextLabel("First", 3, 0, 2, 1, SLabelStyle{});
        m_page->AddTextLabel("Last", 3, bottom - 1, 2, 1, SLabelStyle{});
        EXPECT_TRUE(m_page->Create(m_frame->GetSafeHwnd(), kAt, SIZE{kWidth, kHeight}, &m_background));
        m_page->Layout();
        PumpMessages();
        return *m_page;
    }
    void Wheel(int delta) {
        // Sent straight to the page, so it arrives wherever the mouse is. The delta passes through
        // int16_t into the high word to keep its sign: -120 becomes 0xFF88. The position is in
        // screen coordinates, as the message requires.
        SendMessage(m_page->GetSafeHwnd(), WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(static_cast<int16_t>(delta))),
                    MAKELPARAM(kOrigin.x + kAt.x + 20, kOrigin.y + kAt.y + 20));
        PumpMessages();
    }
    // A page point on the screen.
    static POINT Screen(int x, int y) { return {kOrigin.x + kAt.x + x, kOrigin.y + kAt.y + y}; }
    void MoveTo(POINT screen) {
        InjectMouseMove(screen);
        PumpMessages();
    }
    void Button(bool down) {
        InjectMouseButton(VK_LBUTTON, down);
        PumpMessages();
    }
    // The label added last lies at the bottom of the content; its y shows how far scrolling has
    // moved the controls.
    ITQToolbarItem* Last() const { return m_page->Controls().back()->widget; }

    ColorSet m_colors;
    // The 32 is the size of a unit in pixels: Scale(2.0f) gives 64. The pixel numbers expected in
    // the tests rest on it.
    CToolbarMetrics m_metrics{&m_colors, 32, 4, 0.75f, 0.48f};
    CPlainBackground m_background;
    std::unique_ptr<CTestFrame> m_frame;
    std::unique_ptr<CTQContainerPage> m_page;
};

// Two units make 64 pixels of content, less than the 100 of the view, so there is nothing to
// scroll and neither edge line may show.
TEST_F(ContainerPageTest, APageThatFitsHasNoBarIgnoresTheWheelAndStillTakesPresses) {
    CTQContainerPage& page = MakePage(2.0f);
    EXPECT_EQ(page.ContentHeight(), 64);
    EXPECT_FALSE(page.Scroll().Scrolls());
    Wheel(-120);
    EXPECT_EQ(page.ScrollPosition(), 0);
    EXPECT_EQ(page.TopEdgeAlpha(), 0);
    EXPECT_EQ(page.BottomEdgeAlpha(), 0);
    // Paints at once, so that the pixels read next are the page's current ones.
    UpdateWindow(page.GetSafeHwnd());
    // The bar's strip and the bottom edge show the host's background.
    for (POINT at : {POINT{kAt.x + kWidth - 4, kAt.y + 50}, POINT{kAt.x + 20, kAt.y + kHeight - 1}}) {
        const gfx::Color c = HostPixel(m_frame->GetSafeHwnd(), at.x, at.y);
        EXPECT_EQ(c.R(), kHostColor.R());
        EXPECT_EQ(c.B(), kHostColor.B());
    }
    // x = 196 is where a scrolling page has its bar. Without a bar, a press there must start a
    // content drag and not a thumb drag.
    MoveTo(Screen(kWidth - 4, 50));
    Button(true);
    EXPECT_EQ(page.DragMode(), CTQContainerPage::kContentDrag);
    Button(false);
    EXPECT_EQ(page.DragMode(), CTQContainerPage::kNoDrag);
}

// 10 units of content (320 pixels plus half a unit) in a 100-pixel view.
TEST_F(ContainerPageTest, TheWheelScrollsAUnitPerNotchAndFinerWheelsAddUp) {
    struct SCase {
        const char* name;
        std::vector<int> deltas;
        int position;
    };
    // A delta d moves 32 * d / 120 pixels down for negative d: -30 gives 8, while three times -1
    // gives 0.8, short of a pixel, so the position stays 0. -4800 would give 1280 and is clamped
    // to 336 - 100 = 236.
    const SCase cases[] = {
        {"one notch down", {-120}, 32},
        {"a fine wheel: a quarter unit per message", {-30}, 8},
        {"four fine messages make a unit", {-30, -30, -30, -30}, 32},
        {"deltas that do not make a pixel wait", {-1, -1, -1}, 0},
        {"down and back up", {-240, 120}, 32},
        {"past the end: clamped", {-120 * 40}, 320 + 16 - kHeight},
        {"up at the top: nothing", {120}, 0},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        CTQContainerPage& page = MakePage(10.0f);
        ASSERT_TRUE(page.Scroll().Scrolls());
        const int y = Last()->GetY();
        for (int d : c.deltas) Wheel(d);
        EXPECT_EQ(page.ScrollPosition(), c.position);
        EXPECT_EQ(Last()->GetY(), y - c.position);  // the controls move with the content
    }
}

// The ramp is four units, 128 pixels. At the top 236 pixels lie below, more than the ramp, so the
// bottom line is at 255. After 64 pixels the top line has 255 * 64 / 128, rounded to 128. At the
// end nothing lies below and 236 pixels lie above.
TEST_F(ContainerPageTest, EdgeLinesShowWhereMoreContentLiesAndFadeIn) {
    CTQContainerPage& page = MakePage(10.0f);
    EXPECT_EQ(page.TopEdgeAlpha(), 0);
    EXPECT_EQ(page.BottomEdgeAlpha(), 255);
    Wheel(-240);  // two units down: half of the four-unit ramp
    EXPECT_EQ(page.TopEdgeAlpha(), 128);
    UpdateWindow(page.GetSafeHwnd());
    SaveWindowPng(m_frame->GetSafeHwnd(), "container_page_scrolled.png");
    // The top line: the panel colour at alpha 128 over the host's colour.
    const gfx::Color light = KitColor(m_metrics, kToolbarBackgroundLightColor);
    const gfx::Color text = KitColor(m_metrics, kToolbarTextColor);
    // The panel colour is about four fifths light background and one fifth text colour (205 + 51 =
    // 256). It is then blended over the host's red; the tolerance of 3 takes up the rounding of
    // both steps.
    const int panelR = (light.R() * 205 + text.R() * 51) / 256;
    const gfx::Color line = HostPixel(m_frame->GetSafeHwnd(), kAt.x + 20, kAt.y);
    EXPECT_NEAR(line.R(), kHostColor.R() + (panelR - kHostColor.R()) * 128 / 255, 3);
    Wheel(-120 * 40);
    EXPECT_EQ(page.BottomEdgeAlpha(), 0);
    EXPECT_EQ(page.TopEdgeAlpha(), 255);
}

// Three notches give 96 pixels. The 336 pixels of content still exceed the new view of 140, so the
// return to the top comes from the resize itself and not from the content now fitting.
TEST_F(ContainerPageTest, AResizedPageReturnsToItsTop) {
    CTQContainerPage& page = MakePage(10.0f);
    const int y = Last()->GetY();
    Wheel(-360);
    ASSERT_EQ(page.ScrollPosition(), 96);
    SetWindowPos(page.GetSafeHwnd(), nullptr, 0, 0, kWidth, kHeight + 40, SWP_NOMOVE | SWP_NOZORDER);
    PumpMessages();
    EXPECT_EQ(page.ScrollPosition(), 0);
    EXPECT_EQ(Last()->GetY(), y);
    EXPECT_EQ(page.Scroll().viewLength, kHeight + 40);
}

TEST_F(ContainerPageTest, DraggingTheThumbOutsideTheWindowKeepsScrollingWhileCaptured) {
    CTQContainerPage& page = MakePage(10.0f);
    const int barX = kWidth - 4;
    // The press must land on the thumb: the bar's inset, then the thumb's offset in the bar, then
    // 4 pixels into the thumb.
    const int thumbY = std::max(1, m_metrics.Scale(0.03125f)) + page.Scroll().thumbPosition + 4;
    MoveTo(Screen(barX, thumbY));
    Button(true);
    EXPECT_EQ(page.DragMode(), CTQContainerPage::kThumbDrag);
    MoveTo(Screen(barX + 300, thumbY + 10));  // outside, to the right
    const int moved = page.ScrollPosition();
    // Mouse travel is scaled by content over view: with 336 pixels of content, 10 pixels of mouse
    // give 10 * 336 / 100 = 33 in integer division. The 300 pixels sideways play no part.
    EXPECT_EQ(moved, 10 * page.Scroll().content / kHeight);
    MoveTo(Screen(barX + 300, thumbY + 500));  // far below: the end
    EXPECT_EQ(page.ScrollPosition(), page.Scroll().MaxOffset());
    Button(false);
    EXPECT_EQ(page.DragMode(), CTQContainerPage::kNoDrag);
}

// A page in a cell of a dialog's grid is made by the dialog's Layout, lays
// out its own controls and follows the cell when the dialog grows.
class CPagedDialog final : public CTQFloatingWindow {
public:
    // Column 0 is fixed at 2 units and column 1 takes the width left over. The page has its own
    // grid of one stretching column, which is how its button follows the width. No window is made
    // here, and the page's unique_ptr moves into the dialog, so the test reaches the page through
    // Pages().
    explicit CPagedDialog(IToolbarMetrics* metrics) : CTQFloatingWindow(metrics) {
        Grid().AddColumn(2, 0, 0);
        Grid().AddColumn(1, 1, 0);
        Grid().AddRow(3, 0, 0);
        AddStaticLabelText("Pages", SLabelStyle{}, Grid().GetCellPath(0, 0));
        auto page = std::make_unique<CTQContainerPage>(metrics);
        page->Grid().AddColumn(1, 1, 0);
        page->Grid().AddRow(1, 0, 0);
        page->AddCommandButton("Apply", -1, page->Grid().GetCellPath(0, 0), {});
        AddPage(std::move(page), Grid().GetCellPath(1, 0));
    }
    int CalcWidth() override { return GetMetrics()->Scale(8.0f); }
    int CalcHeight() override { return GetMetrics()->Scale(5.0f); }
};

TEST_F(ContainerPageTest, APageInADialogsCellIsMadeThereAndFollowsIt) {
    CPagedDialog dialog(&m_metrics);
    ASSERT_TRUE(dialog.Create(m_frame->GetSafeHwnd(), CTQFloatingWindow::kMovable));
    dialog.Layout();
    ShowWindow(dialog.GetSafeHwnd(), SW_SHOWNA);
    PumpMessages();
    ASSERT_EQ(dialog.Pages().size(), 1u);
    CTQContainerPage* page = dialog.Pages()[0];
    ASSERT_NE(page->GetSafeHwnd(), nullptr);
    EXPECT_EQ(GetParent(page->GetSafeHwnd()), dialog.GetSafeHwnd());
    // Column 1 after the margin and the fixed 2 units; 8 - 1 - 2 = 5 units wide.
    EXPECT_EQ(page->m_x, m_metrics.Scale(2.5f));
    EXPECT_EQ(page->GetWidth(), m_metrics.Scale(5.0f));
    ASSERT_EQ(page->Controls().size(), 1u);
    ITQToolbarItem* apply = page->Controls()[0]->widget;
    ASSERT_NE(apply, nullptr);
    EXPECT_EQ(apply->GetWidth(), m_metrics.Scale(5.0f));
    RECT r{};
    GetWindowRect(dialog.GetSafeHwnd(), &r);
    // The 64 extra pixels are two units, and the stretching column gets them all: the page and its
    // button go from 5 units to 7, 160 pixels to 224.
    SetWindowPos(dialog.GetSafeHwnd(), nullptr, 0, 0, r.Width() + 64, r.Height(), SWP_NOMOVE | SWP_NOZORDER);
    PumpMessages();
    EXPECT_EQ(page->GetWidth(), m_metrics.Scale(7.0f));
    EXPECT_EQ(apply->GetWidth(), m_metrics.Scale(7.0f));
    UpdateWindow(dialog.GetSafeHwnd());
    SaveWindowPng(dialog.GetSafeHwnd(), "container_page_in_dialog.png");
}

}  // namespace
