/*
 * Drives CWindowObject through a probe that writes each handler call into a list of strings, so a
 * test can compare what arrived and in which order. Input is injected or sent, Drain dispatches it
 * on the test's thread, and the list is read afterwards. The other tests cover the ties between
 * object and window: either one may end the other, and tasks from other threads run only while the
 * window exists.
 */
#include <gtest/gtest.h>

#include <thread>

#include "TestWindows.h"
#include "platform/WindowObject.h"

using namespace qvtest;

namespace {

struct CProbe : CWindowObject {
    std::vector<std::string> events;
    DWORD taskThread = 0;
    bool deleteSelf = false;
    // Points to a flag outside the probe, since the probe's own members cannot be read once it is
    // deleted.
    bool* deleted = nullptr;
    ~CProbe() override {
        if (deleted) *deleted = true;
    }
    // Fills the client area with a fixed colour, so that a test can read a pixel back and see that
    // painting reached the window's surface.
    void OnPaint(HDC hdc, const PAINTSTRUCT&) override {
        events.push_back("paint");
        RECT r = GetClientRect();
        HBRUSH b = CreateSolidBrush(RGB(10, 200, 30));
        FillRect(hdc, &r, b);
        DeleteObject(b);
    }
    void OnMouseMove(WPARAM, POINT p) override { events.push_back("move " + std::to_string(p.x) + "," + std::to_string(p.y)); }
    void OnLButtonDown(WPARAM, POINT p) override { events.push_back("down " + std::to_string(p.x) + "," + std::to_string(p.y)); }
    void OnLButtonUp(WPARAM, POINT) override { events.push_back("up"); }
    void OnMouseWheel(WPARAM, int delta, POINT) override { events.push_back("wheel " + std::to_string(delta)); }
    void OnKeyDown(UINT vk, LPARAM) override { events.push_back("key " + std::to_string(vk)); }
    void OnTimer(UINT_PTR id) override { events.push_back("timer " + std::to_string(id)); }
    void OnSize(UINT, int cx, int cy) override { events.push_back("size " + std::to_string(cx) + "x" + std::to_string(cy)); }
    void OnDestroy() override { events.push_back("destroy"); }
    void PostNcDestroy() override {
        events.push_back("ncdestroy");
        // Has to stay the last statement, because no member may be touched after it.
        if (deleteSelf) delete this;
    }
};

class WindowObjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetInput();
        SetVirtualMonitors({});
        // Runs before each test, so it must also succeed when the class is already registered.
        ASSERT_TRUE(CWindowObject::EnsureClass("QvProbeWindow"));
    }
    void TearDown() override {
        // Messages left in the queue are dispatched now, so they do not turn up in the next test.
        Drain();
        ResetInput();
    }
};

TEST_F(WindowObjectTest, MessagesReachTheBoundObjectsHandlers) {
    CProbe probe;
    ASSERT_TRUE(probe.CreateEx(0, "QvProbeWindow", "", WS_POPUP | WS_VISIBLE, {100, 100, 300, 200}, nullptr));
    HWND hwnd = probe.GetSafeHwnd();
    EXPECT_EQ(CWindowObject::FromHandle(hwnd), &probe);
    Drain();
    ASSERT_FALSE(probe.events.empty());
    EXPECT_EQ(probe.events.back(), "paint");
    EXPECT_EQ(SurfaceColor(*GetWindowSurface(hwnd), 5, 5), RGB(10, 200, 30));

    probe.events.clear();
    // Handlers get client coordinates: the window's corner is at 100,100, so the screen point
    // 110,120 arrives as 10,20.
    InjectMouseMove({110, 120});
    InjectMouseButton(VK_LBUTTON, true);
    InjectMouseButton(VK_LBUTTON, false);
    InjectMouseWheel(-120);
    // Keys go to the window with the focus, so it is set before they are injected.
    SetFocus(hwnd);
    InjectKey('A', true);
    InjectKey('A', false);
    Drain();
    // Sent directly, with no timer running, so the result does not depend on elapsed time.
    SendMessage(hwnd, WM_TIMER, 7, 0);
    // The corner stays at 100,100 and only the size changes, to 150 by 60.
    MoveWindow(hwnd, 100, 100, 150, 60, TRUE);
    Drain();
    const std::vector<std::string> want = {"move 10,20", "down 10,20", "up", "wheel -120", "key 65", "timer 7",
                                           "size 150x60"};
    // Paint entries are left out, as the number and place of repaints is not what this list
    // checks.
    std::vector<std::string> got;
    for (auto& e : probe.events)
        if (e != "paint") got.push_back(e);
    EXPECT_EQ(got, want);

    probe.events.clear();
    EXPECT_TRUE(probe.DestroyWindow());
    EXPECT_EQ(probe.events, (std::vector<std::string>{"destroy", "ncdestroy"}));
    EXPECT_EQ(probe.GetSafeHwnd(), nullptr);
    EXPECT_FALSE(IsWindow(hwnd));
}

TEST_F(WindowObjectTest, ASelfOwnedWindowDeletesItselfAfterItsLastMessage) {
    bool deleted = false;
    auto* probe = new CProbe;
    probe->deleteSelf = true;
    probe->deleted = &deleted;
    ASSERT_TRUE(probe->CreateEx(0, "QvProbeWindow", "", WS_POPUP, {0, 0, 10, 10}, nullptr));
    HWND hwnd = probe->GetSafeHwnd();
    // probe dangles after this call, so only the flag on the stack is read.
    DestroyWindow(hwnd);
    EXPECT_TRUE(deleted);
}

TEST_F(WindowObjectTest, DeletingTheObjectDestroysItsWindow) {
    // Declared outside the block so that the handle can still be tested after the probe's
    // destructor has run.
    HWND hwnd;
    {
        CProbe probe;
        ASSERT_TRUE(probe.CreateEx(0, "QvProbeWindow", "", WS_POPUP, {0, 0, 10, 10}, nullptr));
        hwnd = probe.GetSafeHwnd();
    }
    EXPECT_FALSE(IsWindow(hwnd));
}

TEST_F(WindowObjectTest, TasksFromOtherThreadsRunOnTheWindowsThread) {
    CProbe probe;
    ASSERT_TRUE(probe.CreateEx(0, "QvProbeWindow", "", WS_POPUP, {0, 0, 10, 10}, nullptr));
    int ran = 0;
    DWORD ranOn = 0;
    std::thread worker([&] {
        EXPECT_FALSE(probe.IsOwnThread());
        // True means that the task was accepted, not that it has run. A call that waited for the
        // task would never return here, since this thread is blocked in join() and takes no
        // messages.
        EXPECT_TRUE(probe.RunOnWindowThread([&] {
            ++ran;
            ranOn = GetCurrentThreadId();
        }));
    });
    worker.join();
    EXPECT_EQ(ran, 0);  // not before the window's thread takes its messages
    Drain();
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(ranOn, GetCurrentThreadId());

    // Tasks still queued when the window goes are dropped.
    std::thread late([&] { probe.RunOnWindowThread([&] { ++ran; }); });
    // The task is certain to be queued before the window is destroyed, and no Drain comes between
    // to run it.
    late.join();
    probe.DestroyWindow();
    Drain();
    EXPECT_EQ(ran, 1);
    // Without a window the call reports false and the task is not kept.
    EXPECT_FALSE(probe.RunOnWindowThread([&] { ++ran; }));
}

TEST_F(WindowObjectTest, WindowsOfOtherClassesHaveNoObject) {
    CHandler h;
    HWND plain = MakeWindow(&h);
    // This window's user data holds a CHandler pointer, which must not be mistaken for a
    // CWindowObject.
    EXPECT_EQ(CWindowObject::FromHandle(plain), nullptr);
    // Detaches the handler, so the messages of the destruction go straight to DefWindowProc.
    SetWindowLongPtr(plain, GWLP_USERDATA, 0);
    DestroyWindow(plain);
}

}  // namespace
