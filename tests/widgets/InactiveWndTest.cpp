/*
 * Checks two services of a frame window: the overlay that SetInactive lays over it, and the
 * notices it sends to registered listeners when something inside it is pressed. The tests act
 * through window calls and injected input, pump the message queue where needed, then read back
 * rectangles, styles, screen pixels or a log. Input state and the monitor set are shared between
 * tests, so the fixture resets both before a test starts.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/Display.h"
#include "widgets/FrameNotifier.h"
#include "widgets/InactiveWnd.h"
#include "tests/widgets/WidgetTestSupport.h"

using namespace qvtest;

namespace {

// Appends its id to a log shared by several listeners, so the log shows the order in which they
// were told. The log is borrowed and must outlive the listener.
class CListener : public IFrameNotify {
public:
    CListener(int id, std::vector<int>* log) : m_id(id), m_log(log) {}
    void OnFrameClick(CWindowObject* window, const POINT* p) override {
        m_log->push_back(m_id);
        lastWindow = window;
        lastPoint = *p;
    }
    CWindowObject* lastWindow = nullptr;
    POINT lastPoint{};

private:
    int m_id;
    std::vector<int>* m_log;
};

class InactiveWndTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetInput();
        SetVirtualMonitors({});
    }
    // The test's own local windows are gone by now. Pumping first drains what they left in the
    // queue, before the input state is cleared for the next test.
    void TearDown() override {
        PumpMessages();
        ResetInput();
    }
};

RECT WindowRect(HWND h) {
    RECT r{};
    GetWindowRect(h, &r);
    return r;
}

bool SameRect(RECT a, RECT b) { return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom; }

}  // namespace

TEST_F(InactiveWndTest, NestedCoversShowOneOverlayUntilTheLastEnds) {
    CTestFrame frame({100, 100, 500, 400});
    HWND f = frame.GetSafeHwnd();
    // The steps run on one frame, so a row builds on those before it: true, true, false counts 1,
    // 2, 1, and the overlay stays until the count is back at 0.
    struct Step {
        bool inactive;
        int count;
        bool overlay, enabled;
    } steps[] = {
        {false, 0, false, true},  // unmatched: the count stays at 0
        {true, 1, true, false},  {true, 2, true, false}, {false, 1, true, false},
        {false, 0, false, true}, {false, 0, false, true}, {true, 1, true, false},
        {false, 0, false, true},
    };
    int i = 0;
    for (const Step& s : steps) {
        frame.SetInactive(s.inactive);
        PumpMessages();
        EXPECT_EQ(frame.GetInactiveCount(), s.count) << i;
        EXPECT_EQ(frame.GetOverlay() != nullptr, s.overlay) << i;
        EXPECT_EQ(IsWindowEnabled(f) != FALSE, s.enabled) << i;
        if (frame.GetOverlay()) {
            HWND o = frame.GetOverlay()->GetSafeHwnd();
            EXPECT_TRUE(SameRect(WindowRect(o), WindowRect(f))) << i;
            EXPECT_TRUE(IsWindowVisible(o)) << i;
            EXPECT_FALSE(IsWindowEnabled(o)) << i;
        }
        ++i;
    }
}

TEST_F(InactiveWndTest, ATopmostFrameLosesAndRegainsTopmost) {
    // ex is both the creation style and the expected result: after the cover ends, the masked bit
    // must be 0 for the plain frame and WS_EX_TOPMOST for the topmost one.
    for (DWORD ex : {DWORD(0), DWORD(WS_EX_TOPMOST)}) {
        CTestFrame frame({100, 100, 500, 400}, ex);
        HWND f = frame.GetSafeHwnd();
        frame.SetInactive(true);
        EXPECT_EQ(GetWindowLongPtr(f, GWL_EXSTYLE) & WS_EX_TOPMOST, 0) << ex;
        frame.SetInactive(false);
        EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtr(f, GWL_EXSTYLE) & WS_EX_TOPMOST), ex) << ex;
    }
}

TEST_F(InactiveWndTest, TheOverlayFollowsMovesSizesAndVisibility) {
    CTestFrame frame({100, 100, 500, 400});
    HWND f = frame.GetSafeHwnd();
    frame.SetInactive(true);
    HWND o = frame.GetOverlay()->GetSafeHwnd();
    // No messages are pumped between a change and its check, so the overlay has to follow within
    // the SetWindowPos or ShowWindow call itself.
    SetWindowPos(f, nullptr, 300, 200, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_TRUE(SameRect(WindowRect(o), WindowRect(f)));
    SetWindowPos(f, nullptr, 0, 0, 640, 300, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // The position stayed at 300, 200, so the right edge is 300 + 640 = 940 and the bottom 200 +
    // 300 = 500.
    EXPECT_TRUE(SameRect(WindowRect(o), RECT{300, 200, 940, 500}));
    ShowWindow(f, SW_HIDE);
    EXPECT_FALSE(IsWindowVisible(o));
    ShowWindow(f, SW_SHOWNA);
    EXPECT_TRUE(IsWindowVisible(o));
    frame.SetInactive(false);
}

TEST_F(InactiveWndTest, TheFramesFloatingWindowsAreGreyedButTheModalWindowIsNot) {
    CTestFrame frame({100, 100, 700, 500});
    CTestHost floating({150, 150, 250, 250}, gfx::Color(0, 200, 0), frame.GetSafeHwnd());
    ASSERT_EQ(GetWindow(floating.GetSafeHwnd(), GW_OWNER), frame.GetSafeHwnd());
    PumpMessages();
    frame.SetInactive(true);
    // The message box that asked for the cover is shown afterwards.
    CTestHost box({400, 150, 500, 250}, gfx::Color(0, 0, 200));
    PumpMessages();
    auto screen = CaptureScreen();
    auto pixel = [&](int x, int y) { return screen->Pixel(x, y); };
    // The floating window's own green, darker (not a grey over it).
    const int dimmedGreen = 200 * CTQInactiverWnd::kDimLevel / 255;
    // (200, 200) is the middle of the floating window. Green sits in bits 8 to 15; the margin of 3
    // allows for rounding in the blend.
    EXPECT_NEAR(static_cast<int>((pixel(200, 200) >> 8) & 0xFF), dimmedGreen, 3);
    EXPECT_LE(static_cast<int>((pixel(200, 200) >> 16) & 0xFF), 3) << "no grey mixed in";
    EXPECT_EQ(pixel(450, 200) & 0xFF, 200u);  // the box keeps its blue
    // The box was created without the frame as its owner, so it must not appear in the overlay's
    // list.
    EXPECT_EQ(frame.GetOverlay()->OwnedWindows(), std::vector<HWND>{floating.GetSafeHwnd()});
    frame.SetInactive(false);
}

TEST_F(InactiveWndTest, PressesInAFrameReachItsPopupsNewestFirst) {
    CTestFrame frame({100, 100, 500, 400});
    std::vector<int> log;
    CListener first(1, &log), second(2, &log), third(3, &log);
    frame.AddFrameNotify(&first);
    frame.AddFrameNotify(&second);
    frame.AddFrameNotify(&third);
    frame.RemoveFrameNotify(&third);
    frame.RemoveFrameNotify(&third);  // absent: nothing
    // Creating a child (WM_PARENTNOTIFY of WM_CREATE) tells nobody.
    struct Child : CWindowObject {
        explicit Child(HWND parent) {
            EnsureClass("QvTestChild");
            CreateEx(0, "QvTestChild", "", WS_CHILD | WS_VISIBLE, {50, 50, 150, 150}, parent);
        }
    } button(frame.GetSafeHwnd());
    PumpMessages();
    EXPECT_TRUE(log.empty());
    InjectMouseMove({200, 200});
    InjectMouseButton(VK_RBUTTON, true);
    InjectMouseButton(VK_RBUTTON, false);
    PumpMessages();
    EXPECT_EQ(log, (std::vector<int>{2, 1}));
    EXPECT_EQ(first.lastWindow, &button);
    // The point is the injected screen position; relative to the frame's corner at 100, 100 it
    // would have been 100, 100.
    EXPECT_EQ(first.lastPoint.x, 200);
    EXPECT_EQ(first.lastPoint.y, 200);
    // A pop-up owned by the frame finds it; the frame itself finds nothing.
    CTestHost popup({600, 100, 700, 200}, gfx::Color(0, 0, 0), frame.GetSafeHwnd());
    EXPECT_EQ(FindFrameNotifier(popup.GetSafeHwnd()), static_cast<IFrameNotifier*>(&frame));
    EXPECT_EQ(FindFrameNotifier(button.GetSafeHwnd()), static_cast<IFrameNotifier*>(&frame));
    EXPECT_EQ(FindFrameNotifier(frame.GetSafeHwnd()), nullptr);
    EXPECT_EQ(FindFrameNotifier(nullptr), nullptr);
}
