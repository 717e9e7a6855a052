#include <gtest/gtest.h>

#include "TestWindows.h"
#include "platform/WindowAttention.h"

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

// A window without a system frame answers WM_NCHITTEST for its own bands;
// the mouse there arrives as non-client messages and the layer moves, sizes,
// maximises and closes the window by the answer.
TEST_F(WindowStateTest, NonClientHitsMoveSizeAndDriveTheCaptionButtons) {
    HWND w = Make({100, 100, 700, 500});
    SetActiveWindow(w);
    // Top 20 pixels caption with a maximise box at its right end, a close
    // box left of it, 6-pixel edges, a 10-pixel corner at the bottom right;
    // the size never goes below 300 x 200.
    m_handler.fn = [](HWND h, UINT msg, WPARAM, LPARAM l, LRESULT& r) {
        if (msg == WM_GETMINMAXINFO) {
            reinterpret_cast<MINMAXINFO*>(l)->ptMinTrackSize = {300, 200};
            return true;
        }
        if (msg != WM_NCHITTEST) return false;
        RECT wr{};
        GetWindowRect(h, &wr);
        const int x = GET_X_LPARAM(l) - wr.left, y = GET_Y_LPARAM(l) - wr.top;
        r = HTCLIENT;
        if (x >= wr.Width() - 10 && y >= wr.Height() - 10) r = HTBOTTOMRIGHT;
        else if (x < 6) r = HTLEFT;
        else if (y < 20 && x >= wr.Width() - 20) r = HTMAXBUTTON;
        else if (y < 20 && x >= wr.Width() - 40) r = HTCLOSE;
        else if (y < 20) r = HTCAPTION;
        return true;
    };
    m_handler.only = {WM_NCLBUTTONDOWN, WM_LBUTTONDOWN, WM_ENTERSIZEMOVE, WM_EXITSIZEMOVE, WM_CLOSE};
    auto drag = [](POINT from, POINT to) {
        InjectMouseMove(from);
        InjectMouseButton(VK_LBUTTON, true);
        Drain();
        InjectMouseMove(POINT{(from.x + to.x) / 2, (from.y + to.y) / 2});
        InjectMouseMove(to);
        InjectMouseButton(VK_LBUTTON, false);
        Drain();
    };
    // The caption moves the window; the press arrives as WM_NCLBUTTONDOWN
    // with the hit code and the screen point, framed by the move's begin and end.
    drag(POINT{300, 110}, POINT{350, 140});
    EXPECT_EQ(Rect(w), (RECT{150, 130, 750, 530}));
    ASSERT_EQ(m_handler.Of(WM_NCLBUTTONDOWN).size(), 1u);
    EXPECT_EQ(m_handler.Of(WM_NCLBUTTONDOWN)[0].wParam, static_cast<WPARAM>(HTCAPTION));
    EXPECT_EQ(m_handler.Of(WM_NCLBUTTONDOWN)[0].lParam, MAKEPOINTLPARAM(300, 110));
    EXPECT_TRUE(m_handler.Of(WM_LBUTTONDOWN).empty());
    EXPECT_EQ(m_handler.Of(WM_ENTERSIZEMOVE).size(), 1u);
    EXPECT_EQ(m_handler.Of(WM_EXITSIZEMOVE).size(), 1u);
    EXPECT_EQ(GetCapture(), nullptr);
    // The corner sizes, the left edge sizes, both held at the minimum size.
    drag(POINT{745, 525}, POINT{845, 575});
    EXPECT_EQ(Rect(w), (RECT{150, 130, 850, 580}));
    drag(POINT{152, 300}, POINT{752, 300});
    EXPECT_EQ(Rect(w), (RECT{550, 130, 850, 580}));
    drag(POINT{845, 575}, POINT{700, 400});
    EXPECT_EQ(Rect(w), (RECT{550, 130, 850, 405}));
    // The client area still gets client clicks.
    m_handler.Clear();
    drag(POINT{700, 300}, POINT{700, 300});
    EXPECT_EQ(m_handler.Of(WM_LBUTTONDOWN).size(), 1u);
    EXPECT_EQ(Rect(w), (RECT{550, 130, 850, 405}));
    // The maximise box maximises and restores; a maximised window does not
    // move by its caption.
    drag(POINT{840, 135}, POINT{840, 135});
    ASSERT_TRUE(IsZoomed(w));
    const RECT zoomed = Rect(w);
    drag(POINT{zoomed.left + 100, zoomed.top + 5}, POINT{zoomed.left + 300, zoomed.top + 105});
    EXPECT_EQ(Rect(w), zoomed);
    drag(POINT{zoomed.right - 5, zoomed.top + 5}, POINT{zoomed.right - 5, zoomed.top + 5});
    EXPECT_FALSE(IsZoomed(w));
    EXPECT_EQ(Rect(w), (RECT{550, 130, 850, 405}));
    // The close box asks the window to close.
    m_handler.fn = [fn = m_handler.fn](HWND h, UINT msg, WPARAM wp, LPARAM l, LRESULT& r) {
        return msg == WM_CLOSE || fn(h, msg, wp, l, r);
    };
    drag(POINT{815, 135}, POINT{815, 135});
    EXPECT_EQ(m_handler.Of(WM_CLOSE).size(), 1u);
}

// A procedure that answers 0 to everything it does not know (HTNOWHERE)
// still gets client clicks; a double click on a caption maximises.
TEST_F(WindowStateTest, OnlyNonClientCodesMakeNonClientMessages) {
    HWND w = Make({100, 100, 700, 500});
    SetActiveWindow(w);
    LRESULT answer = HTNOWHERE;
    m_handler.only = {WM_LBUTTONDOWN, WM_NCLBUTTONDOWN, WM_NCLBUTTONDBLCLK, WM_NCACTIVATE};
    m_handler.fn = [&answer](HWND, UINT msg, WPARAM, LPARAM, LRESULT& r) {
        if (msg != WM_NCHITTEST) return false;
        r = answer;
        return true;
    };
    InjectMouseMove(POINT{300, 300});
    InjectMouseButton(VK_LBUTTON, true);
    InjectMouseButton(VK_LBUTTON, false);
    Drain();
    EXPECT_EQ(m_handler.Of(WM_LBUTTONDOWN).size(), 1u);
    EXPECT_TRUE(m_handler.Of(WM_NCLBUTTONDOWN).empty());
    answer = HTCAPTION;
    InjectMouseMove(POINT{310, 300});  // away, so the next press starts afresh
    for (int i = 0; i < 2; ++i) {
        InjectMouseButton(VK_LBUTTON, true);
        InjectMouseButton(VK_LBUTTON, false);
    }
    Drain();
    EXPECT_EQ(m_handler.Of(WM_NCLBUTTONDBLCLK).size(), 1u);
    EXPECT_TRUE(IsZoomed(w));
    // Activation is told to the non-client area first.
    HWND other = Make({800, 100, 1000, 300});
    SetActiveWindow(w);
    m_handler.Clear();
    SetActiveWindow(other);
    SetActiveWindow(w);
    ASSERT_EQ(m_handler.Of(WM_NCACTIVATE).size(), 4u);
    EXPECT_EQ(m_handler.Of(WM_NCACTIVATE)[0].hwnd, w);
    EXPECT_EQ(m_handler.Of(WM_NCACTIVATE)[0].wParam, static_cast<WPARAM>(FALSE));
    EXPECT_EQ(m_handler.Of(WM_NCACTIVATE)[3].hwnd, w);
    EXPECT_EQ(m_handler.Of(WM_NCACTIVATE)[3].wParam, static_cast<WPARAM>(TRUE));
}

// A caption's request for attention turns over with each flash and ends on
// FALSE; each call answers the state before it. A child has no caption.
TEST_F(WindowStateTest, AFlashTurnsTheCaptionsRequestOverAndFalseEndsIt) {
    HWND w = Make({100, 100, 400, 300});
    HWND child = MakeWindow(&m_handler, WS_CHILD | WS_VISIBLE, {0, 0, 50, 50}, w);
    std::string seen;
    for (const BOOL invert : {TRUE, TRUE, TRUE, FALSE, FALSE}) {
        seen += FlashWindow(w, invert) ? '1' : '0';
        seen += IsWindowFlashed(w) ? '1' : '0';
    }
    EXPECT_EQ(seen, "0110011000");
    EXPECT_FALSE(FlashWindow(child, TRUE));
    EXPECT_FALSE(IsWindowFlashed(child));
    EXPECT_FALSE(FlashWindow(nullptr, TRUE));
}

}  // namespace
