#include "X11TestSupport.h"

#include <cstring>

#include "platform/Display.h"
#include "platform/Gdi.h"
#include "platform/Window.h"

#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>

using namespace qvtest;

namespace {

class X11Test : public X11Fixture {
protected:
    void TearDown() override {
        // Buttons the test may have left down.
        if (m_dpy) XTestFakeButtonEvent(m_dpy, 1, False, 0);
        X11Fixture::TearDown();
    }
    void MovePointer(int x, int y) {
        XTestFakeMotionEvent(m_dpy, -1, x, y, 0);
        XSync(m_dpy, False);
    }
    void Click(unsigned button) {
        XTestFakeButtonEvent(m_dpy, button, True, 0);
        XTestFakeButtonEvent(m_dpy, button, False, 0);
        XSync(m_dpy, False);
    }
    void Key(KeySym sym, bool down) {
        XTestFakeKeyEvent(m_dpy, XKeysymToKeycode(m_dpy, sym), down, 0);
        XSync(m_dpy, False);
    }
    void Type(KeySym sym) {
        Key(sym, true);
        Key(sym, false);
    }
};

// A pattern the headless surface and the screen must agree on: fills,
// lines, text and a gradient.
bool PaintPattern(HWND h, UINT msg, WPARAM, LPARAM, LRESULT& r) {
    if (msg != WM_PAINT) return false;
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    RECT c;
    GetClientRect(h, &c);
    HBRUSH white = CreateSolidBrush(RGB(250, 250, 240));
    FillRect(dc, &c, white);
    DeleteObject(white);
    for (int i = 0; i < 8; ++i) {
        HBRUSH b = CreateSolidBrush(RGB(30 * i, 255 - 30 * i, (i * 70) & 255));
        RECT s{10 + i * 25, 10, 30 + i * 25, 40};
        FillRect(dc, &s, b);
        DeleteObject(b);
    }
    HPEN pen = CreatePen(PS_SOLID, 3, RGB(200, 0, 0));
    HGDIOBJ old = SelectObject(dc, pen);
    MoveToEx(dc, 5, c.bottom - 5, nullptr);
    LineTo(dc, c.right - 5, 50);
    SelectObject(dc, old);
    DeleteObject(pen);
    RECT t{10, 50, c.right, c.bottom};
    DrawText(dc, "Grüße, X11 — 日本", -1, &t, DT_LEFT | DT_TOP);
    EndPaint(h, &ps);
    r = 0;
    return true;
}

TEST_F(X11Test, MonitorComesFromRandrAndDisplayChangesFollowTheServer) {
    int n = 0;
    XRRMonitorInfo* mons = XRRGetMonitors(m_dpy, m_root, True, &n);
    ASSERT_EQ(n, 1);
    auto list = GetMonitors();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].rcMonitor, (RECT{mons[0].x, mons[0].y, mons[0].x + mons[0].width, mons[0].y + mons[0].height}));
    EXPECT_EQ(list[0].rcMonitor, (RECT{0, 0, 3840, 1080}));
    EXPECT_TRUE(list[0].primary);
    EXPECT_EQ(list[0].rcWork, list[0].rcMonitor);  // no window manager, no work area
    XRRFreeMonitors(mons);

    CHandler h;
    h.only = {WM_DISPLAYCHANGE};
    HWND w = Show(&h, "displaychange", {10, 10, 110, 110});
    // A desktop publishes Xft.dpi and a work area: the monitor list follows
    // and the windows hear of it.
    const char* resources = "Xft.dpi:\t144\n";
    XChangeProperty(m_dpy, m_root, XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(resources), static_cast<int>(std::strlen(resources)));
    long work[4] = {0, 30, 3840, 1050};
    XChangeProperty(m_dpy, m_root, XInternAtom(m_dpy, "_NET_WORKAREA", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(work), 4);
    XSync(m_dpy, False);
    ASSERT_TRUE(PumpUntil([&] {
        auto l = GetMonitors();
        return l[0].scale == 1.5 && l[0].rcWork == (RECT{0, 30, 3840, 1080});
    }));
    ASSERT_TRUE(PumpUntil([&] { return !h.Of(WM_DISPLAYCHANGE).empty(); }));
    EXPECT_EQ(h.Of(WM_DISPLAYCHANGE)[0].hwnd, w);
    EXPECT_EQ(h.Of(WM_DISPLAYCHANGE).back().lParam, MAKELPARAM(3840, 1080));
    EXPECT_EQ(GetDpiForMonitor(MonitorFromWindow(w, MONITOR_DEFAULTTONEAREST)), 144u);
    XDeleteProperty(m_dpy, m_root, XA_RESOURCE_MANAGER);
    XDeleteProperty(m_dpy, m_root, XInternAtom(m_dpy, "_NET_WORKAREA", False));
    XSync(m_dpy, False);
    ASSERT_TRUE(PumpUntil([&] { return GetMonitors()[0].scale == 1.0; }));
}

TEST_F(X11Test, WindowShowsMovesResizesAndPaintsWhatTheSurfaceHolds) {
    CHandler h;
    int paints = 0;
    h.fn = [&](HWND w, UINT msg, WPARAM wp, LPARAM lp, LRESULT& r) {
        if (msg == WM_PAINT) ++paints;
        return PaintPattern(w, msg, wp, lp, r);
    };
    h.only = {WM_MOVE, WM_SIZE};
    HWND w = Show(&h, "pattern", {100, 80, 400, 280});
    Window x = m_x[w];
    ASSERT_NE(x, 0u);
    // Children paint after their parent; the server gets the whole cycle.
    CHandler ch;
    ch.fn = [](HWND c, UINT msg, WPARAM, LPARAM, LRESULT&) {
        if (msg != WM_PAINT) return false;
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(c, &ps);
        RECT r{0, 0, 60, 40};
        HBRUSH g = CreateSolidBrush(RGB(0, 160, 60));
        FillRect(dc, &r, g);
        DeleteObject(g);
        EndPaint(c, &ps);
        return true;
    };
    ASSERT_TRUE(CreateWindowEx(0, TestClass(), "child", WS_CHILD | WS_VISIBLE, 200, 120, 60, 40, w, 1, &ch));
    EXPECT_EQ(ServerRect(m_dpy, x), (RECT{100, 80, 400, 280}));
    ASSERT_TRUE(PumpUntil([&] { return paints > 0; }));
    // Once painting settles, the screen shows exactly the surface the layer
    // painted (a change may take more than one paint: the layer's own
    // invalidation and the server's exposure).
    auto differ = [&](HWND hw) {
        auto s = GetWindowSurface(hw);
        RECT r;
        GetWindowRect(hw, &r);
        XSync(m_dpy, False);
        auto screen = ScreenPixels(m_dpy, r);
        if (screen.size() != static_cast<size_t>(r.Width() * r.Height())) return -1;
        int n = 0;
        for (int y = 0; y < r.Height(); ++y)
            for (int xx = 0; xx < r.Width(); ++xx)
                if ((s->Pixel(xx, y) & 0xFFFFFF) != screen[static_cast<size_t>(y * r.Width() + xx)]) ++n;
        return n;
    };
    auto compare = [&](HWND hw) { EXPECT_TRUE(PumpUntil([&] { return differ(hw) == 0; })) << differ(hw) << " pixels differ"; };
    compare(w);
    EXPECT_EQ(ScreenPixels(m_dpy, RECT{330, 220, 331, 221})[0], 0x00A03Cu);  // the child, on screen
    // QV_TEST_SCREENSHOT=file.png keeps the server's screen for a look.
    if (const char* shot = std::getenv("QV_TEST_SCREENSHOT")) {
        RECT all{0, 0, 800, 500};
        auto px = ScreenPixels(m_dpy, all);
        CPixelSurface s(all.Width(), all.Height());
        for (int y = 0; y < all.Height(); ++y)
            for (int xx = 0; xx < all.Width(); ++xx) s.SetPixelValue(xx, y, 0xFF000000u | px[static_cast<size_t>(y * all.Width() + xx)]);
        EXPECT_TRUE(s.SavePng(shot));
    }
    // Moved and resized by the program: the server follows, and the new
    // area is painted and sent again.
    paints = 0;
    SetWindowPos(w, nullptr, 300, 200, 500, 260, SWP_NOZORDER | SWP_NOACTIVATE);
    ASSERT_TRUE(WaitXEvent(m_dpy, [&](const XEvent& e) {
        return e.type == ConfigureNotify && e.xconfigure.window == x && e.xconfigure.x == 300 && e.xconfigure.width == 500;
    }));
    ASSERT_TRUE(PumpUntil([&] { return paints > 0; }));
    compare(w);
    // Moved by someone else (a window manager, the user): the layer follows
    // with WM_MOVE and WM_SIZE.
    h.Clear();
    paints = 0;
    XMoveResizeWindow(m_dpy, x, 50, 60, 320, 240);
    XSync(m_dpy, False);
    // The rectangle changes first, then WM_MOVE and WM_SIZE are sent.
    ASSERT_TRUE(PumpUntil([&] { return !h.Of(WM_MOVE).empty() && !h.Of(WM_SIZE).empty(); }));
    RECT now;
    ASSERT_TRUE(GetWindowRect(w, &now));
    EXPECT_EQ(now, (RECT{50, 60, 370, 300}));
    EXPECT_EQ(h.Of(WM_MOVE).back().lParam, MAKEPOINTLPARAM(50, 60));
    ASSERT_FALSE(h.Of(WM_SIZE).empty());
    EXPECT_EQ(h.Of(WM_SIZE).back().lParam, MAKELPARAM(320, 240));
    ASSERT_TRUE(PumpUntil([&] { return paints > 0; }));
    compare(w);
    // Hidden: unmapped.
    ShowWindow(w, SW_HIDE);
    ASSERT_TRUE(WaitXEvent(m_dpy, [&](const XEvent& e) { return e.type == UnmapNotify && e.xunmap.window == x; }));
}

TEST_F(X11Test, WindowPropertiesTitlesOwnersPopupsAndCloseButton) {
    CHandler h;
    h.only = {WM_CLOSE};
    h.fn = [](HWND, UINT msg, WPARAM, LPARAM, LRESULT& r) {
        if (msg != WM_CLOSE) return false;
        r = 0;  // kept open: the test looks at the message only
        return true;
    };
    HWND main = Show(&h, "Основное окно ✓", {0, 0, 300, 200}, WS_OVERLAPPEDWINDOW);
    HWND dialog = Show(&h, "dialog", {50, 50, 200, 150}, WS_POPUP | WS_CAPTION, main);
    HWND menu = Show(&h, "menu", {60, 60, 160, 200}, WS_POPUP, main, WS_EX_TOOLWINDOW | WS_EX_TOPMOST);
    XClassHint cls{};
    ASSERT_TRUE(XGetClassHint(m_dpy, m_x[main], &cls));
    EXPECT_STREQ(cls.res_class, "qvstation");
    EXPECT_STREQ(cls.res_name, "qvstation");
    XFree(cls.res_name);
    XFree(cls.res_class);
    Window transientFor = 0;
    ASSERT_TRUE(XGetTransientForHint(m_dpy, m_x[dialog], &transientFor));
    EXPECT_EQ(transientFor, m_x[main]);
    XWindowAttributes a{};
    XGetWindowAttributes(m_dpy, m_x[menu], &a);
    EXPECT_TRUE(a.override_redirect);  // menus bypass the window manager
    XGetWindowAttributes(m_dpy, m_x[main], &a);
    EXPECT_FALSE(a.override_redirect);
    XSelectInput(m_dpy, m_x[main], PropertyChangeMask);
    XSync(m_dpy, False);
    SetWindowText(main, "Ανανεωμένο");
    ASSERT_TRUE(WaitXEvent(m_dpy, [&](const XEvent& ev) {
        return ev.type == PropertyNotify && ev.xproperty.window == m_x[main] &&
               NetName(m_dpy, m_x[main]) == "Ανανεωμένο";
    }));
    // The window manager's close button.
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = m_x[main];
    e.xclient.message_type = XInternAtom(m_dpy, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(m_dpy, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(m_dpy, m_x[main], False, NoEventMask, &e);
    XSync(m_dpy, False);
    ASSERT_TRUE(PumpUntil([&] { return !h.Of(WM_CLOSE).empty(); }));
    EXPECT_EQ(h.Of(WM_CLOSE)[0].hwnd, main);
    // A borderless window covering the monitor asks for the full-screen state.
    HWND full = Show(&h, "full", {0, 0, 3840, 1080});
    Atom type;
    int format;
    unsigned long n = 0, after;
    unsigned char* data = nullptr;
    XGetWindowProperty(m_dpy, m_x[full], XInternAtom(m_dpy, "_NET_WM_STATE", False), 0, 16, False, XA_ATOM, &type,
                       &format, &n, &after, &data);
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(reinterpret_cast<Atom*>(data)[0], XInternAtom(m_dpy, "_NET_WM_STATE_FULLSCREEN", False));
    XFree(data);
}

bool Fill(HWND h, UINT msg, COLORREF colour) {
    if (msg != WM_PAINT) return false;
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    RECT c;
    GetClientRect(h, &c);
    HBRUSH b = CreateSolidBrush(colour);
    FillRect(dc, &c, b);
    DeleteObject(b);
    EndPaint(h, &ps);
    return true;
}

TEST_F(X11Test, ActivationAndZOrderFollowTheLayer) {
    CHandler a, b;
    int paintsA = 0, paintsB = 0;
    a.fn = [&](HWND h, UINT msg, WPARAM, LPARAM, LRESULT&) { return Fill(h, msg, RGB(255, 0, 0)) && ++paintsA; };
    b.fn = [&](HWND h, UINT msg, WPARAM, LPARAM, LRESULT&) { return Fill(h, msg, RGB(0, 0, 255)) && ++paintsB; };
    HWND wa = Show(&a, "below", {0, 0, 200, 200});
    HWND wb = Show(&b, "above", {100, 100, 300, 300});
    ASSERT_TRUE(PumpUntil([&] { return paintsA > 0 && paintsB > 0; }));
    auto overlap = [&] {
        XSync(m_dpy, False);
        return ScreenPixels(m_dpy, RECT{150, 150, 151, 151})[0];
    };
    auto focused = [&] {
        Window w = 0;
        int revert = 0;
        XGetInputFocus(m_dpy, &w, &revert);
        return w;
    };
    // Both windows were activated as they showed; start once the server has
    // settled on the later one, so the test does not race the first focus.
    SetActiveWindow(wb);
    ASSERT_TRUE(PumpUntil([&] { return focused() == m_x[wb] && overlap() == 0x0000FFu; }))
        << std::hex << overlap();
    // Activating the lower one raises it on the server (the uncovered part
    // is exposed and painted again) and gives it the keyboard.
    XSelectInput(m_dpy, m_x[wa], FocusChangeMask);
    XSync(m_dpy, False);
    SetActiveWindow(wa);
    ASSERT_TRUE(WaitXEvent(m_dpy, [&](const XEvent& e) { return e.type == FocusIn && e.xfocus.window == m_x[wa]; }));
    EXPECT_TRUE(PumpUntil([&] { return overlap() == 0xFF0000u; })) << std::hex << overlap() << " paints " << paintsA;
    // And SetWindowPos to the bottom puts it under again.
    SetWindowPos(wa, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_TRUE(PumpUntil([&] { return overlap() == 0x0000FFu; })) << std::hex << overlap() << " paints " << paintsB;
    EXPECT_EQ(GetActiveWindow(), wa);
}

TEST_F(X11Test, LayeredWindowsCarryTheirAlphaUnderACompositorAndOpacityOtherwise) {
    CHandler h;
    h.fn = [](HWND w, UINT msg, WPARAM, LPARAM, LRESULT&) { return Fill(w, msg, RGB(200, 100, 0)); };
    // Without a compositor: an ordinary window whose opacity a compositor would apply.
    HWND plain = Show(&h, "layered-plain", {0, 0, 50, 50}, WS_POPUP, nullptr, WS_EX_LAYERED);
    XSelectInput(m_dpy, m_x[plain], PropertyChangeMask);
    XSync(m_dpy, False);
    SetLayeredWindowAttributes(plain, 0, 128, LWA_ALPHA);
    Atom opacity = XInternAtom(m_dpy, "_NET_WM_WINDOW_OPACITY", False);
    ASSERT_TRUE(WaitXEvent(m_dpy, [&](const XEvent&) {
        Atom type;
        int format;
        unsigned long n = 0, after;
        unsigned char* data = nullptr;
        XGetWindowProperty(m_dpy, m_x[plain], opacity, 0, 1, False, XA_CARDINAL, &type, &format, &n, &after, &data);
        // Xlib hands format-32 items over as longs, sign-extended.
        bool ok = n == 1 && static_cast<uint32_t>(reinterpret_cast<unsigned long*>(data)[0]) == 0x80808080u;
        if (data) XFree(data);
        return ok;
    }));
    XWindowAttributes attrs{};
    XGetWindowAttributes(m_dpy, m_x[plain], &attrs);
    EXPECT_EQ(attrs.depth, 24);
    // This client claims the compositor's selection: the next layered
    // window gets an ARGB visual and premultiplied pixels.
    Window cm = XCreateSimpleWindow(m_dpy, m_root, 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(m_dpy, XInternAtom(m_dpy, "_NET_WM_CM_S0", False), cm, CurrentTime);
    XSync(m_dpy, False);
    int paints = 0;
    h.fn = [&](HWND w, UINT msg, WPARAM, LPARAM, LRESULT&) { return Fill(w, msg, RGB(200, 100, 0)) && ++paints; };
    HWND argb = Show(&h, "layered-argb", {300, 0, 350, 50}, WS_POPUP, nullptr, WS_EX_LAYERED);
    XGetWindowAttributes(m_dpy, m_x[argb], &attrs);
    EXPECT_EQ(attrs.depth, 32);
    ASSERT_TRUE(PumpUntil([&] { return paints > 0; }));
    SetLayeredWindowAttributes(argb, 0, 128, LWA_ALPHA);
    XSync(m_dpy, False);
    XImage* img = XGetImage(m_dpy, m_x[argb], 10, 10, 1, 1, AllPlanes, ZPixmap);
    ASSERT_NE(img, nullptr);
    // 200, 100, 0 at alpha 128, premultiplied.
    EXPECT_EQ(static_cast<uint32_t>(XGetPixel(img, 0, 0)), 0x80643200u);
    XDestroyImage(img);
    XDestroyWindow(m_dpy, cm);
    XSync(m_dpy, False);
}

}  // namespace

namespace {

// Run by its own test entry with QV_VIRTUAL_MONITORS set before the program
// starts, as a test setup would declare monitors.
TEST(X11EnvironmentTest, VirtualMonitorsFromTheEnvironmentOverrideTheServer) {
    const char* declared = std::getenv("QV_VIRTUAL_MONITORS");
    if (!declared) GTEST_SKIP() << "runs as X11EnvironmentTest.VirtualMonitors with QV_VIRTUAL_MONITORS set";
    auto& server = CXvfbServer::Get();
    if (!server.Ok()) GTEST_SKIP() << "X11 backend not tested: " << server.Error();
    ASSERT_STREQ(DisplayBackendName(), "x11");
    auto list = GetMonitors();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].rcMonitor, (RECT{0, 0, 1920, 1080}));
    EXPECT_EQ(list[1].rcMonitor, (RECT{1920, 0, 3840, 1080}));
    EXPECT_DOUBLE_EQ(list[1].scale, 1.5);
    EXPECT_TRUE(list[1].primary);
    // A server-side change does not replace the declared monitors.
    Display* dpy = XOpenDisplay(server.Name().c_str());
    const char* resources = "Xft.dpi:\t192\n";
    XChangeProperty(dpy, DefaultRootWindow(dpy), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(resources), static_cast<int>(std::strlen(resources)));
    XSync(dpy, False);
    CHandler h;
    h.only = {WM_DISPLAYCHANGE};
    HWND w = MakeWindow(&h, WS_POPUP | WS_VISIBLE, {10, 10, 50, 50});
    // The declared list wins: nothing changes, no message comes.
    EXPECT_FALSE(PumpUntil([&] { return !h.Of(WM_DISPLAYCHANGE).empty(); }, 300));
    EXPECT_DOUBLE_EQ(GetMonitors()[0].scale, 1.0);
    SetWindowLongPtr(w, GWLP_USERDATA, 0);
    DestroyWindow(w);
    XDeleteProperty(dpy, DefaultRootWindow(dpy), XA_RESOURCE_MANAGER);
    XCloseDisplay(dpy);
}

}  // namespace

namespace {

// Maximised, a window covers its monitor's work area on the server;
// minimised, it leaves the screen; restored, it comes back where it was.
TEST_F(X11Test, MaximisedAndMinimisedWindowsFollowOnTheServer) {
    CHandler h;
    h.fn = PaintPattern;
    HWND w = Show(&h, "states", {100, 80, 400, 280});
    Window x = m_x[w];
    ASSERT_NE(x, 0u);
    SMonitorInfo mi;
    ASSERT_TRUE(GetMonitorInfo(MonitorFromWindow(w, MONITOR_DEFAULTTONEAREST), &mi));
    ShowWindow(w, SW_SHOWMAXIMIZED);
    ASSERT_TRUE(WaitXEvent(m_dpy, [&](const XEvent& e) {
        return e.type == ConfigureNotify && e.xconfigure.window == x && e.xconfigure.width == mi.rcWork.Width() &&
               e.xconfigure.height == mi.rcWork.Height();
    }));
    ShowWindow(w, SW_MINIMIZE);
    ASSERT_TRUE(WaitXEvent(m_dpy, [&](const XEvent& e) { return e.type == UnmapNotify && e.xunmap.window == x; }));
    EXPECT_TRUE(IsIconic(w));
    ShowWindow(w, SW_RESTORE);  // maximised again
    ASSERT_TRUE(WaitXEvent(m_dpy, [&](const XEvent& e) { return e.type == MapNotify && e.xmap.window == x; }));
    EXPECT_TRUE(IsZoomed(w));
    ShowWindow(w, SW_RESTORE);
    ASSERT_TRUE(WaitXEvent(m_dpy, [&](const XEvent& e) {
        return e.type == ConfigureNotify && e.xconfigure.window == x && e.xconfigure.width == 300 &&
               e.xconfigure.height == 200;
    }));
    EXPECT_EQ(ServerRect(m_dpy, x), (RECT{100, 80, 400, 280}));
}

}  // namespace
