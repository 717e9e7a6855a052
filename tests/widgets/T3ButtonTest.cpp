/*
 * Puts a CT3Button inside a recording parent window, feeds it injected mouse input and sent
 * messages, and checks what the parent hears and which pixels get painted. Input, paint and
 * notification travel through the message queue, so the tests pump it before they look at results.
 * Input and monitor state are shared by the process, so both tests reset them at the start and
 * reset the input again at the end.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/Display.h"
#include "platform/MessageQueue.h"
#include "platform/Window.h"
#include "widgets/T3Button.h"
#include "tests/widgets/WidgetTestSupport.h"

using namespace qvtest;

namespace {

// The button's parent: records what the button tells it.
class CT3Parent : public CWindowObject {
public:
    CT3Parent() {
        // The class is registered before CreateEx names it. The window's top-left corner is at
        // screen (100, 100), which the click points below rely on.
        EnsureClass("QvT3Parent");
        CreateEx(0, "QvT3Parent", "", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, {100, 100, 400, 300}, nullptr);
    }
    // Destroying the window here, while this class is still whole, lets messages sent during
    // destruction reach the override and a live `heard`.
    ~CT3Parent() override { DestroyWindow(); }
    std::vector<std::pair<UINT, WPARAM>> heard;

protected:
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
        // Messages are logged in order of arrival and still go on to the base class.
        if (msg == 0x0111 || msg == kT3ButtonDoubleClick) heard.emplace_back(msg, wParam);
        return CWindowObject::WindowProc(msg, wParam, lParam);
    }
};

gfx::CBitmap Square(gfx::Color c) {
    gfx::CBitmap b(12, 12);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x) b.SetPixel(x, y, c);
    return b;
}

// Takes a screen point, not a client one. All three events are injected before the single pump
// handles them.
void Click(POINT screen) {
    InjectMouseMove(screen);
    InjectMouseButton(VK_LBUTTON, true);
    InjectMouseButton(VK_LBUTTON, false);
    PumpMessages();
}

}  // namespace

TEST(T3Button, ClicksReachTheParentAndADoubleClickPosts41007) {
    ResetInput();
    SetVirtualMonitors({});
    CT3Parent parent;
    CT3Button button;
    ASSERT_TRUE(button.Create("", {20, 20, 60, 44}, parent.GetSafeHwnd(), 1076));
    PumpMessages();
    // The button's centre on the screen: 100 + 20 + 40 / 2 = 140 across and 100 + 20 + 24 / 2 =
    // 132 down.
    Click({140, 132});
    ASSERT_EQ(parent.heard.size(), 1u);
    EXPECT_EQ(parent.heard[0].first, 0x0111u);
    // Only the low word carries the control's id, so the rest is masked off; the double-click
    // message below is compared whole.
    EXPECT_EQ(parent.heard[0].second & 0xFFFF, 1076u);
    parent.heard.clear();
    Click({140, 132});
    Click({140, 132});
    bool doubled = false;
    // Other messages may arrive between the clicks, so the log is searched instead of matched
    // entry by entry.
    for (auto [msg, w] : parent.heard) doubled = doubled || (msg == kT3ButtonDoubleClick && w == 1076u);
    EXPECT_TRUE(doubled);
    ResetInput();
}

TEST(T3Button, ACheckFromOutsidePushesItAndOnlyAChangeRepaints) {
    ResetInput();
    SetVirtualMonitors({});
    CT3Parent parent;
    CT3Button button;
    ASSERT_TRUE(button.Create("", {20, 20, 60, 44}, parent.GetSafeHwnd(), 1077));
    const gfx::CBitmap red = Square(gfx::Color(255, 0, 0)), grey = Square(gfx::Color(128, 128, 128));
    button.SetBitmap(&red, &grey);
    PumpMessages();
    const POINT released = button.PicturePosition();
    EXPECT_EQ(released.x, (40 - 12) / 2);
    // Read after a pump, so paints already pending are in the baseline.
    const int paints = button.PaintCount();
    SendMessage(button.GetSafeHwnd(), kButtonSetCheck, 1, 0);
    PumpMessages();
    EXPECT_EQ(button.PaintCount(), paints + 1);
    SendMessage(button.GetSafeHwnd(), kButtonSetCheck, 1, 0);
    PumpMessages();
    EXPECT_EQ(button.PaintCount(), paints + 1);
    EXPECT_EQ(SendMessage(button.GetSafeHwnd(), kButtonGetCheck, 0, 0), 1);
    // Pushed: the picture moves one pixel right and down.
    EXPECT_EQ(button.PicturePosition().x, released.x + 1);
    EXPECT_EQ(button.PicturePosition().y, released.y + 1);
    // The parent's surface holds the child's pixels, hence the button's offset of 20. Adding 6
    // hits the middle of the 12-pixel picture: 20 + 14 + 6 = 40 across. The one-pixel push still
    // leaves the point inside it.
    const uint32_t v = GetWindowSurface(parent.GetSafeHwnd())->Pixel(20 + released.x + 6, 20 + released.y + 6);
    EXPECT_EQ((v >> 16) & 0xFF, 255u);
    // Disabled: the disabled picture.
    EnableWindow(button.GetSafeHwnd(), FALSE);
    // RDW_UPDATENOW paints before the call returns, so the surface can be read without a pump.
    RedrawWindow(button.GetSafeHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    const uint32_t d = GetWindowSurface(parent.GetSafeHwnd())->Pixel(20 + released.x + 6, 20 + released.y + 6);
    EXPECT_EQ((d >> 16) & 0xFF, 128u);
    ResetInput();
}
