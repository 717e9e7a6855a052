#include <gtest/gtest.h>

#include "TestWindows.h"

using namespace qvtest;

namespace {

// Two monitors: 1920x1080 at scale 1 with a task bar at the bottom, and
// 2560x1440 at scale 1.5 to its right with one on the left.
const char* const kMonitors = "1920x1080+0+0/work=0,0,1920,1040*;2560x1440+1920+0@1.5/work=1980,0,4480,1440";

class WindowStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetInput();
        ASSERT_TRUE(SetVirtualMonitorsFromText(kMonitors));
        m_handler.only = {WM_SIZE, WM_ACTIVATE, WM_GETMINMAXINFO, WM_CLOSE};
    }
    void TearDown() override {
        for (HWND h : m_windows) {
            if (!IsWindow(h)) continue;
            SetWindowLongPtr(h, GWLP_USERDATA, 0);
            DestroyWindow(h);
        }
        Drain();
        ResetInput();
        SetVirtualMonitors({});
    }
    HWND Make(RECT r) {
        HWND w = MakeWindow(&m_handler, WS_POPUP | WS_VISIBLE, r);
        EXPECT_TRUE(w);
        m_windows.push_back(w);
        return w;
    }
    static RECT Rect(HWND h) {
        RECT r{};
        GetWindowRect(h, &r);
        return r;
    }
    // The WM_SIZE kinds the window got since the last Clear.
    std::vector<WPARAM> SizeKinds() {
        std::vector<WPARAM> kinds;
        for (const SLogged& e : m_handler.Of(WM_SIZE)) kinds.push_back(e.wParam);
        m_handler.Clear();
        return kinds;
    }

    CHandler m_handler;
    std::vector<HWND> m_windows;
};

TEST_F(WindowStateTest, MaximiseFillsTheWorkAreaOfItsMonitorAndRestoreReturns) {
    struct Case {
        const char* what;
        RECT normal;
        RECT maximized;
    } cases[] = {
        {"first monitor, above its task bar", {100, 100, 700, 500}, {0, 0, 1920, 1040}},
        {"second monitor, right of its bar", {2500, 200, 3300, 900}, {1980, 0, 4480, 1440}},
        {"mostly on the second", {1800, 100, 2600, 600}, {1980, 0, 4480, 1440}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HWND w = Make(c.normal);
        m_handler.Clear();
        ShowWindow(w, SW_SHOWMAXIMIZED);
        EXPECT_TRUE(IsZoomed(w));
        EXPECT_FALSE(IsIconic(w));
        EXPECT_EQ(Rect(w), c.maximized);
        EXPECT_EQ(SizeKinds(), std::vector<WPARAM>{SIZE_MAXIMIZED});
        EXPECT_EQ(GetActiveWindow(), w);
        WINDOWPLACEMENT p;
        ASSERT_TRUE(GetWindowPlacement(w, &p));
        EXPECT_EQ(p.showCmd, static_cast<UINT>(SW_SHOWMAXIMIZED));
        EXPECT_EQ(p.rcNormalPosition, c.normal);
        ShowWindow(w, SW_RESTORE);
        EXPECT_FALSE(IsZoomed(w));
        EXPECT_EQ(Rect(w), c.normal);
        EXPECT_EQ(SizeKinds(), std::vector<WPARAM>{SIZE_RESTORED});
        // Restoring a normal window changes nothing.
        ShowWindow(w, SW_RESTORE);
        EXPECT_TRUE(SizeKinds().empty());
    }
}

TEST_F(WindowStateTest, TheWindowMayChooseItsMaximisedPlace) {
    HWND w = Make({100, 100, 700, 500});
    m_handler.fn = [](HWND, UINT msg, WPARAM, LPARAM l, LRESULT&) {
        if (msg != WM_GETMINMAXINFO) return false;
        auto* mmi = reinterpret_cast<MINMAXINFO*>(l);
        // A frame that covers its monitor's task bar too.
        EXPECT_EQ(mmi->ptMaxSize.y, 1040);
        mmi->ptMaxSize.y = 1080;
        return true;
    };
    ShowWindow(w, SW_SHOWMAXIMIZED);
    EXPECT_EQ(Rect(w), (RECT{0, 0, 1920, 1080}));
    EXPECT_EQ(m_handler.Of(WM_GETMINMAXINFO).size(), 1u);
}

TEST_F(WindowStateTest, MinimisedWindowsLeaveTheScreenAndComeBackInTheirState) {
    HWND back = Make({0, 0, 400, 300});
    HWND w = Make({100, 100, 700, 500});
    ASSERT_EQ(GetActiveWindow(), w);
    ShowWindow(w, SW_SHOWMAXIMIZED);
    m_handler.Clear();
    ShowWindow(w, SW_MINIMIZE);
    EXPECT_TRUE(IsIconic(w));
    EXPECT_FALSE(IsZoomed(w));
    EXPECT_TRUE(IsWindowVisible(w));  // minimised windows still count as shown
    EXPECT_EQ(SizeKinds(), std::vector<WPARAM>{SIZE_MINIMIZED});
    EXPECT_EQ(GetActiveWindow(), back);
    EXPECT_EQ(WindowFromPoint({500, 400}), nullptr);
    EXPECT_EQ(WindowFromPoint({200, 200}), back);
    const auto shown = platform_detail::VisibleTopLevelsBottomFirst();
    EXPECT_EQ(std::count(shown.begin(), shown.end(), w), 0);
    WINDOWPLACEMENT p;
    ASSERT_TRUE(GetWindowPlacement(w, &p));
    EXPECT_EQ(p.showCmd, static_cast<UINT>(SW_SHOWMINIMIZED));
    EXPECT_EQ(p.flags, WPF_RESTORETOMAXIMIZED);
    EXPECT_EQ(p.rcNormalPosition, (RECT{100, 100, 700, 500}));
    // Restored, it is maximised again; restored once more, normal.
    ShowWindow(w, SW_RESTORE);
    EXPECT_TRUE(IsZoomed(w));
    EXPECT_EQ(Rect(w), (RECT{0, 0, 1920, 1040}));
    EXPECT_EQ(GetActiveWindow(), w);
    ShowWindow(w, SW_RESTORE);
    EXPECT_EQ(Rect(w), (RECT{100, 100, 700, 500}));
    EXPECT_EQ(SizeKinds(), (std::vector<WPARAM>{SIZE_MAXIMIZED, SIZE_RESTORED}));
    // A normal window minimised comes back normal.
    ShowWindow(w, SW_MINIMIZE);
    ShowWindow(w, SW_RESTORE);
    EXPECT_FALSE(IsZoomed(w));
    EXPECT_EQ(Rect(w), (RECT{100, 100, 700, 500}));
    EXPECT_EQ(WindowFromPoint({500, 400}), w);
}

TEST_F(WindowStateTest, PlacementsRoundTripBetweenWindows) {
    HWND a = Make({100, 100, 700, 500});
    ShowWindow(a, SW_SHOWMAXIMIZED);
    WINDOWPLACEMENT saved;
    ASSERT_TRUE(GetWindowPlacement(a, &saved));
    // The record on another window: maximised on the second monitor, its
    // normal place kept for the restore.
    HWND b = Make({10, 10, 50, 50});
    saved.rcNormalPosition = {2500, 200, 3300, 900};
    ASSERT_TRUE(SetWindowPlacement(b, &saved));
    EXPECT_TRUE(IsZoomed(b));
    EXPECT_EQ(Rect(b), (RECT{1980, 0, 4480, 1440}));
    ShowWindow(b, SW_RESTORE);
    EXPECT_EQ(Rect(b), (RECT{2500, 200, 3300, 900}));
    // A minimised record that restores to maximised.
    WINDOWPLACEMENT minimized = saved;
    minimized.showCmd = SW_SHOWMINIMIZED;
    minimized.flags = WPF_RESTORETOMAXIMIZED;
    ASSERT_TRUE(SetWindowPlacement(b, &minimized));
    EXPECT_TRUE(IsIconic(b));
    ShowWindow(b, SW_RESTORE);
    EXPECT_TRUE(IsZoomed(b));
    // A normal record moves a maximised window back to normal.
    WINDOWPLACEMENT normal = saved;
    normal.showCmd = SW_SHOWNORMAL;
    normal.rcNormalPosition = {300, 300, 600, 600};
    ASSERT_TRUE(SetWindowPlacement(b, &normal));
    EXPECT_FALSE(IsZoomed(b));
    EXPECT_EQ(Rect(b), (RECT{300, 300, 600, 600}));
}

TEST_F(WindowStateTest, SystemCommandsDoWhatTheCaptionButtonsDo) {
    HWND w = Make({100, 100, 700, 500});
    SendMessage(w, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    EXPECT_TRUE(IsZoomed(w));
    SendMessage(w, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    EXPECT_TRUE(IsIconic(w));
    SendMessage(w, WM_SYSCOMMAND, SC_RESTORE, 0);
    EXPECT_TRUE(IsZoomed(w));
    m_handler.fn = [](HWND, UINT msg, WPARAM, LPARAM, LRESULT&) { return msg == WM_CLOSE; };  // refuses
    SendMessage(w, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_EQ(m_handler.Of(WM_CLOSE).size(), 1u);
    EXPECT_TRUE(IsWindow(w));
    m_handler.fn = nullptr;
    SendMessage(w, WM_SYSCOMMAND, SC_CLOSE | 0x2, 0);  // low bits are the system's own
    EXPECT_FALSE(IsWindow(w));
}

}  // namespace
