#include "X11TestSupport.h"

#include "platform/Display.h"
#include "platform/InputMethod.h"
#include "platform/Window.h"

#include <X11/keysym.h>

using namespace qvtest;

namespace {

struct SMsg {
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
    bool operator==(const SMsg&) const = default;
};

void PrintTo(const SMsg& m, std::ostream* os) { *os << std::hex << "{0x" << m.msg << ", 0x" << m.wParam << ", 0x" << m.lParam << "}"; }

class X11InputTest : public X11Fixture {
protected:
    void Move(int x, int y) { XTestFakeMotionEvent(m_dpy, -1, x, y, 0); }
    void Button(unsigned b, bool down) { XTestFakeButtonEvent(m_dpy, b, down, 0); }
    void Click(unsigned b) {
        Button(b, true);
        Button(b, false);
    }
    void Key(KeySym sym, bool down) { XTestFakeKeyEvent(m_dpy, XKeysymToKeycode(m_dpy, sym), down, 0); }
    void Type(KeySym sym) {
        Key(sym, true);
        Key(sym, false);
    }
    static std::vector<SMsg> Log(CHandler& h) {
        std::lock_guard lock(h.m);
        std::vector<SMsg> out;
        for (auto& e : h.log) out.push_back({e.msg, e.wParam, e.lParam});
        return out;
    }
};

// The user's mouse, wheel and keys through the server give the very
// messages the layer's own injection gives for the same acts.
TEST_F(X11InputTest, MouseWheelAndKeysArriveAsTheSameMessagesAsInjectedInput) {
    CHandler h;
    h.only = {WM_MOUSEMOVE,   WM_LBUTTONDOWN, WM_LBUTTONUP,  WM_LBUTTONDBLCLK, WM_RBUTTONDOWN, WM_RBUTTONUP,
              WM_MBUTTONDOWN, WM_MBUTTONUP,   WM_MOUSEWHEEL, WM_MOUSEHWHEEL,   WM_KEYDOWN,     WM_KEYUP,
              WM_CHAR,        WM_SYSKEYDOWN,  WM_SYSKEYUP,   WM_SYSCHAR,       WM_MOUSELEAVE};
    bool shiftSeen = false;
    h.fn = [&](HWND w, UINT msg, WPARAM wp, LPARAM, LRESULT&) {
        if (msg == WM_KEYDOWN && wp == 'B') shiftSeen = (GetKeyState(VK_SHIFT) & 0x8000) && (GetKeyState(VK_LSHIFT) & 0x8000);
        if (msg == WM_LBUTTONDOWN) {
            TRACKMOUSEEVENT t;
            t.dwFlags = TME_LEAVE;
            t.hwndTrack = w;
            TrackMouseEvent(&t);
        }
        return false;
    };
    HWND w = Show(&h, "input", {100, 100, 400, 300});
    SetFocus(w);
    Move(150, 130);
    XSync(m_dpy, False);
    ASSERT_TRUE(PumpUntil([&] { return !h.Of(WM_MOUSEMOVE).empty(); }));
    h.Clear();

    // The acts, through the server.
    Click(1);
    Click(1);  // soon and at the same place: a double click
    Click(3);
    Click(2);
    Click(4);  // wheel away from the user
    Click(5);
    Click(6);  // horizontal wheel
    Click(7);
    Type(XK_a);
    Key(XK_Shift_L, true);
    Type(XK_b);
    Key(XK_Shift_L, false);
    Key(XK_Control_L, true);
    Type(XK_c);
    Key(XK_Control_L, false);
    Key(XK_Alt_L, true);
    Type(XK_x);
    Key(XK_Alt_L, false);
    Type(XK_F5);
    Type(XK_Left);
    Type(XK_Return);
    Type(XK_7);
    Move(700, 600);  // off the window: it was tracked, so it hears of the leave
    XSync(m_dpy, False);
    ASSERT_TRUE(PumpUntil([&] { return !h.Of(WM_MOUSELEAVE).empty(); }));
    auto fromServer = Log(h);
    EXPECT_TRUE(shiftSeen);

    // The same acts injected by the layer itself.
    ResetInput();
    InjectMouseMove({150, 130});
    Drain();
    h.Clear();
    auto click = [](UINT vk) {
        InjectMouseButton(vk, true);
        InjectMouseButton(vk, false);
    };
    auto type = [](UINT vk) {
        InjectKey(vk, true);
        InjectKey(vk, false);
    };
    click(VK_LBUTTON);
    click(VK_LBUTTON);
    click(VK_RBUTTON);
    click(VK_MBUTTON);
    InjectMouseWheel(WHEEL_DELTA);
    InjectMouseWheel(-WHEEL_DELTA);
    InjectMouseHWheel(-WHEEL_DELTA);
    InjectMouseHWheel(WHEEL_DELTA);
    type('A');
    InjectKey(VK_SHIFT, true);
    type('B');
    InjectKey(VK_SHIFT, false);
    InjectKey(VK_CONTROL, true);
    type('C');
    InjectKey(VK_CONTROL, false);
    InjectKey(VK_MENU, true);
    type('X');
    InjectKey(VK_MENU, false);
    type(VK_F5);
    type(VK_LEFT);
    type(VK_RETURN);
    type('7');
    InjectMouseMove({700, 600});
    Drain();
    auto injected = Log(h);
    // Characters are posted when a key down is translated, so where they
    // fall among the other messages depends on what was queued by then;
    // they are compared apart. A move that repeats the last one (same point,
    // same buttons) tells nothing: the server may report the pointer's
    // arrival twice (crossing and motion), so repeats are left out of both.
    // Both sequences start with the pointer at (50, 30) of the window.
    auto split = [](const std::vector<SMsg>& all, bool chars) {
        std::vector<SMsg> out;
        SMsg last{WM_MOUSEMOVE, 0, MAKELPARAM(50, 30)};
        for (auto& m : all) {
            if ((m.msg == WM_CHAR || m.msg == WM_SYSCHAR) != chars) continue;
            if (m.msg == WM_MOUSEMOVE && m == last) continue;
            last = m;
            out.push_back(m);
        }
        return out;
    };
    EXPECT_EQ(split(fromServer, false), split(injected, false));
    EXPECT_EQ(split(fromServer, true), split(injected, true));

    // And what they are.
    auto of = [&](UINT m) {
        std::vector<WPARAM> v;
        for (auto& e : fromServer)
            if (e.msg == m) v.push_back(e.wParam);
        return v;
    };
    EXPECT_EQ(of(WM_LBUTTONDBLCLK).size(), 1u);
    EXPECT_EQ(of(WM_CHAR), (std::vector<WPARAM>{'a', 'B', 3, '\r', '7'}));
    EXPECT_EQ(of(WM_SYSCHAR), (std::vector<WPARAM>{'x'}));
    ASSERT_EQ(of(WM_MOUSEWHEEL).size(), 2u);
    EXPECT_EQ(static_cast<int16_t>(HIWORD(of(WM_MOUSEWHEEL)[0])), WHEEL_DELTA);
    EXPECT_EQ(static_cast<int16_t>(HIWORD(of(WM_MOUSEWHEEL)[1])), -WHEEL_DELTA);
    ASSERT_EQ(of(WM_MOUSEHWHEEL).size(), 2u);
    EXPECT_EQ(static_cast<int16_t>(HIWORD(of(WM_MOUSEHWHEEL)[0])), -WHEEL_DELTA);
    auto downs = of(WM_KEYDOWN);
    EXPECT_NE(std::find(downs.begin(), downs.end(), VK_F5), downs.end());
    EXPECT_NE(std::find(downs.begin(), downs.end(), VK_LEFT), downs.end());
    for (auto& e : fromServer) {
        if (e.msg == WM_LBUTTONDOWN) {
            EXPECT_EQ(e.lParam, MAKEPOINTLPARAM(50, 30));
        }
    }
}

// Characters of any script reach the window as code points, also for keys
// the layer has no virtual key for.
TEST_F(X11InputTest, TextInOtherScriptsArrivesAsCharacters) {
    CHandler h;
    h.only = {WM_CHAR};
    HWND w = Show(&h, "text", {100, 100, 300, 200});
    SetFocus(w);
    XTestFakeMotionEvent(m_dpy, -1, 150, 150, 0);
    // Two spare key codes carry a Cyrillic letter and a Greek one (by its
    // Unicode key symbol), as a keyboard layout of those scripts would.
    int minCode = 0, maxCode = 0;
    XDisplayKeycodes(m_dpy, &minCode, &maxCode);
    std::vector<KeyCode> spare;
    for (int kc = maxCode; kc >= minCode && spare.size() < 2; --kc) {
        int per = 0;
        KeySym* syms = XGetKeyboardMapping(m_dpy, static_cast<KeyCode>(kc), 1, &per);
        bool empty = true;
        for (int i = 0; i < per; ++i) empty = empty && syms[i] == NoSymbol;
        XFree(syms);
        if (empty) spare.push_back(static_cast<KeyCode>(kc));
    }
    ASSERT_EQ(spare.size(), 2u);
    KeySym ya = XK_Cyrillic_ya, alpha = 0x10003B1;
    XChangeKeyboardMapping(m_dpy, spare[0], 1, &ya, 1);
    XChangeKeyboardMapping(m_dpy, spare[1], 1, &alpha, 1);
    XSync(m_dpy, False);
    // The mapping change reaches the viewer before the keys do.
    for (KeyCode kc : spare) {
        XTestFakeKeyEvent(m_dpy, kc, True, 0);
        XTestFakeKeyEvent(m_dpy, kc, False, 0);
    }
    XSync(m_dpy, False);
    ASSERT_TRUE(PumpUntil([&] { return h.Of(WM_CHAR).size() >= 2; }));
    auto chars = h.Of(WM_CHAR);
    EXPECT_EQ(chars[0].wParam, 0x44Fu);  // я
    EXPECT_EQ(chars[1].wParam, 0x3B1u);  // α
    KeySym none = NoSymbol;
    XChangeKeyboardMapping(m_dpy, spare[0], 1, &none, 1);
    XChangeKeyboardMapping(m_dpy, spare[1], 1, &none, 1);
    XSync(m_dpy, False);
}

// An edit field tells the input method where its caret is; the window's
// input context takes the spot and typing goes on through it.
TEST_F(X11InputTest, TheInputMethodSpotFollowsTheCaretAndTypingGoesOn) {
    CHandler h;
    h.only = {WM_CHAR};
    HWND w = Show(&h, "spot", {100, 100, 300, 200});
    SetFocus(w);
    XTestFakeMotionEvent(m_dpy, -1, 150, 150, 0);
    POINT spot{};
    EXPECT_FALSE(GetInputMethodSpot(w, &spot));
    for (POINT p : {POINT{40, 20}, POINT{-5, 70000}, POINT{120, 30}}) ASSERT_TRUE(SetInputMethodSpot(w, p));
    ASSERT_TRUE(GetInputMethodSpot(w, &spot));
    EXPECT_EQ(spot, (POINT{120, 30}));
    ResetInputMethod(w);
    Type(XK_a);
    XSync(m_dpy, False);
    ASSERT_TRUE(PumpUntil([&] { return !h.Of(WM_CHAR).empty(); }));
    EXPECT_EQ(h.Of(WM_CHAR)[0].wParam, static_cast<WPARAM>('a'));
    EXPECT_FALSE(SetInputMethodSpot(nullptr, POINT{1, 1}));
}

// Alt+Tab to another program: the Alt release goes there, and the viewer
// must not believe Alt still held when the keyboard comes back.
TEST_F(X11InputTest, ModifiersReleasedElsewhereAreNotStuck) {
    CHandler h;
    h.only = {WM_KEYDOWN, WM_SYSKEYDOWN, WM_CHAR, WM_SYSCHAR};
    HWND w = Show(&h, "modifiers", {100, 100, 300, 200});
    SetFocus(w);
    Window other = XCreateSimpleWindow(m_dpy, DefaultRootWindow(m_dpy), 500, 500, 50, 50, 0, 0, 0);
    XSelectInput(m_dpy, other, FocusChangeMask | KeyPressMask | KeyReleaseMask);
    XMapWindow(m_dpy, other);
    ASSERT_TRUE(WaitXEvent(m_dpy, [&](const XEvent& e) { return e.type == MapNotify && e.xmap.window == other; }));
    Key(XK_Alt_L, true);
    XSync(m_dpy, False);
    ASSERT_TRUE(PumpUntil([&] { return !h.Of(WM_SYSKEYDOWN).empty(); }));
    XSetInputFocus(m_dpy, other, RevertToParent, CurrentTime);
    ASSERT_TRUE(WaitXEvent(m_dpy, [&](const XEvent& e) { return e.type == FocusIn && e.xfocus.window == other; }));
    Key(XK_Alt_L, false);
    ASSERT_TRUE(WaitXEvent(m_dpy, [&](const XEvent& e) { return e.type == KeyRelease && e.xkey.window == other; }));
    XSetInputFocus(m_dpy, m_x[w], RevertToParent, CurrentTime);
    XSync(m_dpy, False);
    h.Clear();
    // The viewer handles the focus event before the key that follows it.
    Type(XK_a);
    XSync(m_dpy, False);
    ASSERT_TRUE(PumpUntil([&] { return !h.Of(WM_CHAR).empty(); }));
    EXPECT_TRUE(h.Of(WM_SYSKEYDOWN).empty());
    EXPECT_FALSE(GetAsyncKeyState(VK_MENU) & 0x8000);
    EXPECT_EQ(h.Of(WM_CHAR)[0].wParam, static_cast<WPARAM>('a'));
    XDestroyWindow(m_dpy, other);
}

// Ctrl pressed and let go while another client's window has the keyboard
// (a page's own window): the clicks on the viewer's window say what is held.
TEST_F(X11InputTest, ModifiersHeldForAnotherWindowComeWithTheClicksOnThisOne) {
    CHandler h;
    h.only = {WM_LBUTTONDOWN, WM_LBUTTONUP};
    HWND w = Show(&h, "held", {100, 100, 300, 200});
    Window other = XCreateSimpleWindow(m_dpy, DefaultRootWindow(m_dpy), 500, 500, 50, 50, 0, 0, 0);
    XSelectInput(m_dpy, other, FocusChangeMask | KeyPressMask | KeyReleaseMask);
    XMapWindow(m_dpy, other);
    ASSERT_TRUE(WaitXEvent(m_dpy, [&](const XEvent& e) { return e.type == MapNotify && e.xmap.window == other; }));
    XSetInputFocus(m_dpy, other, RevertToParent, CurrentTime);
    ASSERT_TRUE(WaitXEvent(m_dpy, [&](const XEvent& e) { return e.type == FocusIn && e.xfocus.window == other; }));
    for (const bool held : {true, false}) {
        SCOPED_TRACE(held ? "Ctrl held" : "Ctrl let go");
        // Apart, so that the second click is no double click.
        Move(held ? 150 : 250, 130);
        Key(XK_Control_L, held);
        ASSERT_TRUE(WaitXEvent(m_dpy, [&](const XEvent& e) {
            return e.type == (held ? KeyPress : KeyRelease) && e.xkey.window == other;
        }));
        h.Clear();
        Click(1);
        XSync(m_dpy, False);
        ASSERT_TRUE(PumpUntil([&] { return !h.Of(WM_LBUTTONUP).empty(); }));
        ASSERT_FALSE(h.Of(WM_LBUTTONDOWN).empty());
        EXPECT_EQ((h.Of(WM_LBUTTONDOWN)[0].wParam & MK_CONTROL) != 0, held);
        EXPECT_EQ((GetAsyncKeyState(VK_CONTROL) & 0x8000) != 0, held);
    }
    (void)w;
    XDestroyWindow(m_dpy, other);
}

// A popup menu captures the mouse; the server then reports a click anywhere
// on the screen to it, so it can close itself.
TEST_F(X11InputTest, PopupWithCaptureClosesWhenTheUserClicksElsewhere) {
    CHandler owner;
    HWND main = Show(&owner, "owner", {0, 0, 400, 300});
    CHandler p;
    bool closed = false;
    p.fn = [&](HWND h, UINT msg, WPARAM, LPARAM lp, LRESULT& r) {
        if (msg != WM_LBUTTONDOWN) return false;
        RECT c;
        GetClientRect(h, &c);
        if (!c.Contains(POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)})) {
            ReleaseCapture();
            DestroyWindow(h);
            closed = true;
        }
        r = 0;
        return true;
    };
    HWND popup = Show(&p, "popup", {50, 50, 150, 200}, WS_POPUP, main, WS_EX_TOOLWINDOW | WS_EX_TOPMOST);
    Window popupX = m_x[popup];
    XWindowAttributes a{};
    XGetWindowAttributes(m_dpy, popupX, &a);
    EXPECT_TRUE(a.override_redirect);
    SetCapture(popup);
    XSync(m_dpy, False);
    // The pointer is grabbed now: another client cannot take it.
    EXPECT_EQ(XGrabPointer(m_dpy, DefaultRootWindow(m_dpy), False, ButtonPressMask, GrabModeAsync, GrabModeAsync, None,
                           None, CurrentTime),
              AlreadyGrabbed);
    // A click on the bare desktop, far from every viewer window.
    Move(1500, 900);
    Click(1);
    XSync(m_dpy, False);
    ASSERT_TRUE(PumpUntil([&] { return closed; }));
    EXPECT_FALSE(IsWindow(popup));
    ASSERT_TRUE(WaitXEvent(m_dpy, [&](const XEvent& e) { return e.type == DestroyNotify && e.xdestroywindow.window == popupX; }));
    // The grab went with the capture.
    EXPECT_EQ(XGrabPointer(m_dpy, DefaultRootWindow(m_dpy), False, ButtonPressMask, GrabModeAsync, GrabModeAsync, None,
                           None, CurrentTime),
              GrabSuccess);
    XUngrabPointer(m_dpy, CurrentTime);
    XSync(m_dpy, False);
    EXPECT_TRUE(IsWindow(main));
}

// A frame without a system caption moves and sizes by the bands it answers
// WM_NCHITTEST for; with no window manager to hand the drag to, the layer
// follows the user's pointer itself and the server window goes along.
TEST_F(X11InputTest, CaptionAndEdgeDragsMoveAndSizeAWindowWithoutAWindowManager) {
    CHandler h;
    h.fn = [](HWND w, UINT msg, WPARAM, LPARAM lp, LRESULT& r) {
        if (msg != WM_NCHITTEST) return false;
        RECT wr{};
        GetWindowRect(w, &wr);
        const int x = GET_X_LPARAM(lp) - wr.left, y = GET_Y_LPARAM(lp) - wr.top;
        r = y < 20 ? HTCAPTION : x >= wr.Width() - 6 ? HTRIGHT : HTCLIENT;
        return true;
    };
    HWND w = Show(&h, "caption-less", {100, 100, 500, 400});
    auto drag = [&](POINT from, POINT to, RECT expect) {
        Move(from.x, from.y);
        XSync(m_dpy, False);
        ASSERT_TRUE(PumpUntil([&] {
            POINT p{};
            GetCursorPos(&p);
            return p == from;
        }));
        Button(1, true);
        XSync(m_dpy, False);
        ASSERT_TRUE(PumpUntil([&] { return GetCapture() == w; }));
        Move((from.x + to.x) / 2, (from.y + to.y) / 2);
        Move(to.x, to.y);
        Button(1, false);
        XSync(m_dpy, False);
        ASSERT_TRUE(PumpUntil([&] {
            RECT r{};
            GetWindowRect(w, &r);
            return r == expect && GetCapture() == nullptr;
        }));
        ASSERT_TRUE(PumpUntil([&] {
            XSync(m_dpy, False);
            return ServerRect(m_dpy, m_x[w]) == expect;
        }));
    };
    drag(POINT{300, 110}, POINT{360, 150}, RECT{160, 140, 560, 440});
    drag(POINT{557, 300}, POINT{657, 280}, RECT{160, 140, 660, 440});
}

}  // namespace
