/*
 * Exercises a window layer with Win32-style calls by creating real windows, driving them with API
 * calls or injected input, and comparing the results. A test gives its windows a CHandler, which
 * records the messages they get and can answer them through its fn callback, while its only list
 * narrows what is recorded. Injected input and posted messages wait in a queue until Drain handles
 * them, so checks on such messages come after a Drain. Focus, capture, key state and the monitor
 * layout outlive a single window, so the fixture resets input and monitors around the test body
 * and destroys the windows it was told about.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

#include "TestWindows.h"
#include "platform/DisplayBackend.h"
#include "tests/common/ScreenPng.h"

using namespace qvtest;

namespace {

// Handlers live on the stack of the test body while windows may outlive it, so this fixture owns
// the cleanup: it cuts the tie from window to handler before it destroys anything.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetInput();
        SetVirtualMonitors({});
    }
    // Works in two passes. Destroying one window can send messages to others, for example when
    // activation moves on, so the handler pointers in GWLP_USERDATA are cleared for the whole list
    // before the first DestroyWindow.
    void TearDown() override {
        // The handlers were locals of the test body and are gone by now.
        for (HWND h : m_windows) {
            // The list may hold handles of windows that the test already destroyed itself.
            if (!IsWindow(h)) continue;
            SetWindowLongPtr(h, GWLP_USERDATA, 0);
            // Children are not in m_windows, so they are reached through their top-level window.
            // The TRUE returned by the callback keeps the enumeration going.
            EnumChildWindows(h, [](HWND c) { SetWindowLongPtr(c, GWLP_USERDATA, 0); return TRUE; });
        }
        // Validity is asked again here because destroying an owner takes its owned windows along,
        // and those may stand later in the list.
        for (HWND h : m_windows)
            if (IsWindow(h)) DestroyWindow(h);
        // Messages still queued are handled before the input state is reset, so that they do not
        // reach into the next test.
        Drain();
        ResetInput();
        SetVirtualMonitors({});
    }
    // Creates a window and registers it for TearDown. A failure is reported with EXPECT because a
    // fatal ASSERT cannot be used in a function that returns a value; the caller then goes on with
    // a null handle.
    HWND Make(CHandler* h, DWORD style = WS_POPUP | WS_VISIBLE, RECT r = {0, 0, 200, 100}, HWND parent = nullptr,
              UINT_PTR id = 0, DWORD ex = 0) {
        HWND w = MakeWindow(h, style, r, parent, id, ex);
        EXPECT_TRUE(w);
        // Real children go away with their parent and are left out. A popup with a parent is an
        // owned top-level window, so it is recorded too.
        if (!parent || !(style & WS_CHILD)) m_windows.push_back(w);
        return w;
    }
    // Top-level windows to destroy in TearDown. Entries are not removed when a test destroys a
    // window early.
    std::vector<HWND> m_windows;
};

TEST_F(WindowTest, AnOwnerChangeKeepsTheOwnedWindowAboveItsNewOwnerAndRefusesLoops) {
    CHandler h;
    HWND card = Make(&h);
    HWND frame = Make(&h);  // now above the card
    HWND child = Make(&h, WS_CHILD | WS_VISIBLE, {0, 0, 10, 10}, frame, 1);
    ASSERT_EQ(GetWindow(card, GW_OWNER), nullptr);
    // SetWindowOwner returns the previous owner, so null here means that the card had none. A
    // refusal also returns null, which is why the owner is read back after the call.
    EXPECT_EQ(SetWindowOwner(card, frame), nullptr);
    EXPECT_EQ(GetWindow(card, GW_OWNER), frame);
    // For a top-level window GetParent reports the owner, since it has no parent in the child
    // sense.
    EXPECT_EQ(GetParent(card), frame);
    // Owned windows stand above their owner.
    EXPECT_EQ(GetWindow(card, GW_HWNDNEXT), frame);
    // The frame cannot be owned by its own card, nor a child take an owner.
    EXPECT_EQ(SetWindowOwner(frame, card), nullptr);
    // Confirms that the null just returned was a refusal: accepting it would have made a loop of
    // card and frame.
    EXPECT_EQ(GetWindow(frame, GW_OWNER), nullptr);
    EXPECT_EQ(SetWindowOwner(child, card), nullptr);
    // Given back, the card has no owner again.
    EXPECT_EQ(SetWindowOwner(card, nullptr), frame);
    EXPECT_EQ(GetWindow(card, GW_OWNER), nullptr);
}

// Builds top with children a and b, a1 inside a, and a popup created with a as its parent, then
// checks the relations before and after moving the subtree of a.
TEST_F(WindowTest, TreeRelationsAndEnumerationOrder) {
    CHandler h;
    HWND top = Make(&h);
    HWND a = Make(&h, WS_CHILD | WS_VISIBLE, {0, 0, 50, 50}, top, 1);
    HWND b = Make(&h, WS_CHILD | WS_VISIBLE, {50, 0, 100, 50}, top, 2);
    HWND a1 = Make(&h, WS_CHILD | WS_VISIBLE, {0, 0, 10, 10}, a, 3);
    HWND owned = Make(&h, WS_POPUP, {0, 0, 10, 10}, a);  // owner is a's root
    EXPECT_EQ(GetParent(a), top);
    EXPECT_EQ(GetParent(owned), top);
    EXPECT_EQ(GetWindow(owned, GW_OWNER), top);
    EXPECT_EQ(GetAncestor(a1, GA_PARENT), a);
    EXPECT_EQ(GetAncestor(a1, GA_ROOT), top);
    EXPECT_EQ(GetAncestor(owned, GA_ROOTOWNER), top);
    // IsChild covers descendants at a deeper level, here a grandchild, but not siblings.
    EXPECT_TRUE(IsChild(top, a1));
    EXPECT_FALSE(IsChild(a, b));
    EXPECT_EQ(GetDlgItem(top, 2), b);
    EXPECT_EQ(GetDlgCtrlID(a1), 3);
    // New children go on top: b, then a.
    EXPECT_EQ(GetWindow(a, GW_HWNDFIRST), b);
    EXPECT_EQ(GetWindow(b, GW_HWNDNEXT), a);
    std::vector<HWND> order;
    EnumChildWindows(top, [&](HWND c) { order.push_back(c); return TRUE; });
    // The walk goes from the top of the z-order down and enters a window's children right after
    // the window itself: b, then a, then a1 inside a.
    EXPECT_EQ(order, (std::vector<HWND>{b, a, a1}));
    int seen = 0;
    // The callback gives TRUE for the first child and FALSE for the second, so the walk stops at
    // two of the three windows and reports FALSE itself.
    EXPECT_FALSE(EnumChildWindows(top, [&](HWND) { return ++seen < 2 ? TRUE : FALSE; }));
    EXPECT_EQ(seen, 2);
    char cls[64];
    EXPECT_GT(GetClassName(top, cls, sizeof cls), 0);
    EXPECT_STREQ(cls, "QvTestWindow");
    EXPECT_TRUE(SetWindowText(top, "Advanced Sign In"));
    // Eight bytes hold seven characters and the terminator, so the title is cut to "Advance" and
    // the returned length is 7, without the terminator.
    char title[8];
    EXPECT_EQ(GetWindowText(top, title, sizeof title), 7);
    EXPECT_STREQ(title, "Advance");
    // The class was registered as "QvTestWindow"; the lookup ignores case in the class name.
    EXPECT_EQ(FindWindow("qvtestwindow", "Advanced Sign In"), top);
    // Reparenting moves a subtree; a window cannot go under its own descendant.
    HWND other = Make(&h);
    // SetParent returns the former parent. Only a is moved, and a1 comes along because it hangs
    // below a.
    EXPECT_EQ(SetParent(a, other), top);
    EXPECT_EQ(GetAncestor(a1, GA_ROOT), other);
    // With a gone from top, b has no sibling left beneath it.
    EXPECT_EQ(GetWindow(b, GW_HWNDNEXT), nullptr);
    EXPECT_EQ(SetParent(other, a1), nullptr);
    EXPECT_EQ(SetParent(a, nullptr), other);
    // A null parent turns a into a top-level window: this layer drops WS_CHILD, which plain Win32
    // leaves to the caller, and the window has a surface.
    EXPECT_FALSE(GetWindowLongPtr(a, GWL_STYLE) & WS_CHILD);
    EXPECT_TRUE(GetWindowSurface(a));
    // Make did not record a, since it was created as a child. Now that no parent will take it
    // along, it has to be registered by hand.
    m_windows.push_back(a);
}

TEST_F(WindowTest, RectanglesAndCoordinateMapping) {
    CHandler h;
    HWND top = Make(&h, WS_POPUP | WS_VISIBLE | WS_BORDER, {100, 50, 400, 250});
    HWND child = Make(&h, WS_CHILD | WS_VISIBLE, {10, 20, 60, 70}, top);
    RECT r;
    ASSERT_TRUE(GetClientRect(top, &r));
    // The window is 300 by 200, and WS_BORDER takes one pixel on each side, which leaves 298 by
    // 198. Client rectangles start at 0, 0.
    EXPECT_EQ(r, (RECT{0, 0, 298, 198}));
    ASSERT_TRUE(GetWindowRect(child, &r));
    // The client area of top starts at (101, 51), inside the border. Adding the child's position
    // (10, 20) gives (111, 71), and its size of 50 by 50 gives the far corner (161, 121).
    EXPECT_EQ(r, (RECT{111, 71, 161, 121}));
    POINT p{5, 5};
    ASSERT_TRUE(ClientToScreen(child, &p));
    EXPECT_EQ(p, (POINT{116, 76}));
    ASSERT_TRUE(ScreenToClient(top, &p));
    // The point is now (116, 76) on the screen; less the client origin (101, 51) of top it becomes
    // (15, 25).
    EXPECT_EQ(p, (POINT{15, 25}));
    POINT pts[2] = {{0, 0}, {1, 1}};
    // Going from child to parent adds the child's position (10, 20) to each point; the border of
    // top plays no part, as both sides are client coordinates.
    MapWindowPoints(child, top, pts, 2);
    EXPECT_EQ(pts[0], (POINT{10, 20}));
    EXPECT_EQ(pts[1], (POINT{11, 21}));
    // Creation has left messages in the record, so it is emptied before the single move that is to
    // be counted.
    h.Clear();
    h.only = {WM_MOVE, WM_SIZE};
    ASSERT_TRUE(MoveWindow(child, 30, 40, 20, 10, TRUE));
    auto moves = h.Of(WM_MOVE);
    auto sizes = h.Of(WM_SIZE);
    ASSERT_EQ(moves.size(), 1u);
    // WM_MOVE carries the position in the parent's client area, not on the screen, so the numbers
    // given to MoveWindow come back unchanged.
    EXPECT_EQ(GET_X_LPARAM(moves[0].lParam), 30);
    EXPECT_EQ(GET_Y_LPARAM(moves[0].lParam), 40);
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_EQ(LOWORD(static_cast<uintptr_t>(sizes[0].lParam)), 20);
    EXPECT_EQ(HIWORD(static_cast<uintptr_t>(sizes[0].lParam)), 10);
}

// The three windows overlap in steps: (60, 60) lies in a and b, while (95, 95) lies in a, b and t.
// The window hit at these points therefore shows which one is in front.
TEST_F(WindowTest, ZOrderKeepsTopmostWindowsAboveAndDecidesTheHit) {
    CHandler h;
    HWND a = Make(&h, WS_POPUP | WS_VISIBLE, {0, 0, 100, 100});
    HWND b = Make(&h, WS_POPUP | WS_VISIBLE, {50, 50, 150, 150});
    HWND t = Make(&h, WS_POPUP | WS_VISIBLE, {90, 90, 120, 120}, nullptr, 0, WS_EX_TOPMOST);
    EXPECT_EQ(WindowFromPoint({60, 60}), b);
    EXPECT_EQ(WindowFromPoint({95, 95}), t);
    // The zeros for position and size are ignored because of SWP_NOMOVE and SWP_NOSIZE.
    // SWP_NOACTIVATE keeps activation out of it, so only the z-order request has an effect.
    SetWindowPos(a, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_EQ(WindowFromPoint({60, 60}), a);
    EXPECT_EQ(WindowFromPoint({95, 95}), t);  // a non-topmost window stays below
    EXPECT_EQ(GetTopWindow(nullptr), t);
    SetWindowPos(a, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_EQ(WindowFromPoint({60, 60}), b);
    SetWindowPos(t, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_FALSE(GetWindowLongPtr(t, GWL_EXSTYLE) & WS_EX_TOPMOST);
    // t has just left the topmost band and b enters it, so b now wins at (95, 95), where t won
    // before.
    SetWindowPos(b, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_EQ(WindowFromPoint({95, 95}), b);
    ShowWindow(b, SW_HIDE);
    // A hidden window takes no part in the hit test. Under b come t and then a, which was sent to
    // the bottom earlier.
    EXPECT_EQ(WindowFromPoint({95, 95}), t);
    EXPECT_EQ(WindowFromPoint({500, 500}), nullptr);
}

TEST_F(WindowTest, OwnedWindowsStayAboveTheirOwner) {
    CHandler h;
    HWND frame = Make(&h, WS_POPUP | WS_VISIBLE, {0, 0, 300, 300});
    HWND toolbar = Make(&h, WS_POPUP | WS_VISIBLE, {10, 10, 60, 60}, frame);
    HWND other = Make(&h, WS_POPUP | WS_VISIBLE, {0, 0, 300, 300});
    // The window made last covers both the frame and its toolbar, which makes the effect of the
    // activation below visible.
    EXPECT_EQ(WindowFromPoint({20, 20}), other);
    // Bringing the owner up brings it under its floating window, not over it.
    SetActiveWindow(frame);
    EXPECT_EQ(WindowFromPoint({20, 20}), toolbar);
    EXPECT_EQ(WindowFromPoint({100, 100}), frame);
    // An owned window cannot sink below its owner: asked to go to the bottom, the toolbar ends up
    // directly above the frame.
    SetWindowPos(toolbar, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_EQ(GetWindow(toolbar, GW_HWNDNEXT), frame);
}

// A topmost window's own windows (its dialogs, pickers) stand in its band,
// above it, both those made after it turned topmost and those it had; and
// they leave the band with it.
TEST_F(WindowTest, TheWindowsATopmostWindowOwnsStayAboveIt) {
    CHandler h;
    HWND pinned = Make(&h, WS_POPUP | WS_VISIBLE, {0, 0, 300, 300});
    // This one is owned while the owner is still an ordinary window, so it has to be carried into
    // the topmost band by the next call. The dialog is made afterwards and has to be put there at
    // creation.
    HWND before = Make(&h, WS_POPUP | WS_VISIBLE, {200, 200, 260, 260}, pinned);
    SetWindowPos(pinned, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    HWND dialog = Make(&h, WS_POPUP | WS_VISIBLE, {10, 10, 60, 60}, pinned);
    // Also topmost and large enough to cover the other three, so the hits below depend on the
    // order inside the topmost band.
    HWND other = Make(&h, WS_POPUP | WS_VISIBLE, {0, 0, 400, 400}, nullptr, 0, WS_EX_TOPMOST);
    SetActiveWindow(pinned);
    EXPECT_EQ(WindowFromPoint({20, 20}), dialog);
    EXPECT_EQ(WindowFromPoint({210, 210}), before);
    EXPECT_EQ(WindowFromPoint({100, 100}), pinned);
    SetWindowPos(pinned, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_EQ(WindowFromPoint({20, 20}), other) << "unpinned, the owner and its windows go below the topmost one";
}

TEST_F(WindowTest, HitTestingSkipsHiddenAndStopsAtDisabledChildren) {
    CHandler h;
    HWND top = Make(&h, WS_POPUP | WS_VISIBLE, {0, 0, 200, 200});
    // Shares its rectangle with the visible sibling but lacks WS_VISIBLE, so it must not turn up
    // in the hits.
    HWND hidden = Make(&h, WS_CHILD, {0, 0, 100, 100}, top);
    HWND visible = Make(&h, WS_CHILD | WS_VISIBLE, {0, 0, 100, 100}, top);
    HWND inner = Make(&h, WS_CHILD | WS_VISIBLE | WS_DISABLED, {10, 10, 50, 50}, visible);
    EXPECT_EQ(WindowFromPoint({5, 5}), visible);
    EXPECT_EQ(WindowFromPoint({20, 20}), visible);  // disabled child: its parent
    EXPECT_EQ(WindowFromPoint({150, 150}), top);
    // ChildWindowFromPoint also finds hidden and disabled children.
    EXPECT_EQ(ChildWindowFromPoint(visible, {20, 20}), inner);
    // With no child at the point the parent itself is returned; a point outside the parent, as on
    // the next line, gives null.
    EXPECT_EQ(ChildWindowFromPoint(top, {150, 150}), top);
    EXPECT_EQ(ChildWindowFromPoint(top, {500, 5}), nullptr);
    // EnableWindow returns whether the window was disabled before the call, so TRUE is the
    // expected answer when enabling it.
    EXPECT_TRUE(EnableWindow(inner, TRUE));
    EXPECT_EQ(WindowFromPoint({20, 20}), inner);
    (void)hidden;
}

TEST_F(WindowTest, ShowingActivatesUnlessAskedNotToAndFocusFollows) {
    CHandler ha, hb, hn;
    // Limits the records to activation, focus and visibility messages, so the counts below are not
    // disturbed by others.
    for (CHandler* x : {&ha, &hb, &hn}) x->only = {WM_ACTIVATE, WM_SETFOCUS, WM_KILLFOCUS, WM_SHOWWINDOW};
    HWND a = Make(&ha);
    EXPECT_EQ(GetActiveWindow(), a);
    EXPECT_EQ(GetFocus(), a);
    // Created without WS_VISIBLE, so it takes no activation yet, and SW_SHOWNA then shows it while
    // a stays active.
    HWND b = Make(&hb, WS_POPUP);
    ShowWindow(b, SW_SHOWNA);
    EXPECT_EQ(GetActiveWindow(), a);
    // Visible from the start, but WS_EX_NOACTIVATE keeps the creation from activating it.
    HWND n = Make(&hn, WS_POPUP | WS_VISIBLE, {0, 0, 10, 10}, nullptr, 0, WS_EX_NOACTIVATE);
    EXPECT_EQ(GetActiveWindow(), a);
    EXPECT_TRUE(IsWindowVisible(n));
    ha.Clear();
    // b is already on the screen through SW_SHOWNA; SW_SHOW must still activate it.
    ShowWindow(b, SW_SHOW);
    EXPECT_EQ(GetActiveWindow(), b);
    EXPECT_EQ(GetFocus(), b);
    auto deact = ha.Of(WM_ACTIVATE);
    ASSERT_EQ(deact.size(), 1u);
    EXPECT_EQ(LOWORD(deact[0].wParam), WA_INACTIVE);
    // The messages name the other side of the change: WM_ACTIVATE and WM_KILLFOCUS sent to a name
    // b, and WM_SETFOCUS sent to b names a.
    EXPECT_EQ(reinterpret_cast<HWND>(deact[0].lParam), b);
    auto kill = ha.Of(WM_KILLFOCUS);
    ASSERT_EQ(kill.size(), 1u);
    EXPECT_EQ(reinterpret_cast<HWND>(kill[0].wParam), b);
    auto set = hb.Of(WM_SETFOCUS);
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(reinterpret_cast<HWND>(set[0].wParam), a);
    // Focus on a child of another window activates that window.
    HWND child = Make(&ha, WS_CHILD | WS_VISIBLE, {0, 0, 10, 10}, a);
    EXPECT_EQ(SetFocus(child), a);  // activating a gave it the focus first
    EXPECT_EQ(GetActiveWindow(), a);
    EXPECT_EQ(GetFocus(), child);
    // Hiding the active window activates the next one.
    ShowWindow(a, SW_HIDE);
    // n is visible as well, but WS_EX_NOACTIVATE rules it out, so the activation goes back to b.
    EXPECT_EQ(GetActiveWindow(), b);
    // The child still has its own WS_VISIBLE style; a window counts as visible only when its
    // ancestors are shown too.
    EXPECT_FALSE(IsWindowVisible(child));
}

// The display server's news that a window got the keyboard comes on the
// backend's own thread: an activation the layer made after the news left
// the server wins, and news of a user's choice still activates.
TEST_F(WindowTest, ServerFocusNewsOlderThanTheLatestActivationIsIgnored) {
    CHandler ha, hb, hd;
    HWND a = Make(&ha);
    HWND b = Make(&hb);
    HWND disabled = Make(&hd);
    EnableWindow(disabled, FALSE);
    // One row of the table: the state before, the news with the latest activation asked of the
    // backend, and the expected result.
    struct SCase {
        const char* name;
        HWND activeBefore;
        HWND news;          // the window the server says has the keyboard
        HWND latestAsked;   // the latest activation the backend was told of
        HWND activeAfter;
    };
    // News for b while b was also the latest request is expected to be an echo of that request, so
    // a stays active. If the latest request was a, news for b can only come from the user and
    // activates b.
    const SCase cases[] = {
        {"the layer activated a after the news for b", a, b, b, a},
        {"the user gave b the keyboard", a, b, a, b},
        {"nothing active: the news activates", nullptr, b, a, b},
        {"a disabled window is not activated", a, disabled, a, a},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetActiveWindow(c.activeBefore);
        // The rows share the same windows, so this makes sure that the starting state was reached
        // before the news is fed in. For the third row that means no active window at all.
        ASSERT_EQ(GetActiveWindow(), c.activeBefore);
        platform_detail::ActivateFromServer(c.news, c.latestAsked);
        EXPECT_EQ(GetActiveWindow(), c.activeAfter);
    }
}

TEST_F(WindowTest, ClickActivatesThroughMouseActivateUnlessEaten) {
    CHandler ha, hb;
    HWND a = Make(&ha, WS_POPUP | WS_VISIBLE, {0, 0, 100, 100});
    HWND b = Make(&hb, WS_POPUP | WS_VISIBLE, {200, 0, 300, 100});
    SetActiveWindow(a);
    Drain();
    // The handler below captures this by reference, so changing the variable later changes its
    // reply without installing a new handler.
    LRESULT answer = MA_NOACTIVATEANDEAT;
    // Returning true means that the message is dealt with and r is its result; false leaves it to
    // the default handling.
    hb.fn = [&](HWND, UINT msg, WPARAM, LPARAM, LRESULT& r) {
        if (msg != WM_MOUSEACTIVATE) return false;
        r = answer;
        return true;
    };
    hb.Clear();
    hb.only = {WM_MOUSEACTIVATE, WM_LBUTTONDOWN, WM_ACTIVATE};
    InjectMouseMove({250, 50});
    InjectMouseButton(VK_LBUTTON, true);
    InjectMouseButton(VK_LBUTTON, false);
    Drain();
    // MA_NOACTIVATEANDEAT swallows the press: the window is asked, but neither WM_ACTIVATE nor
    // WM_LBUTTONDOWN follows.
    EXPECT_EQ(hb.Messages(), (std::vector<UINT>{WM_MOUSEACTIVATE}));
    EXPECT_EQ(GetActiveWindow(), a);
    answer = MA_ACTIVATE;
    hb.Clear();
    InjectMouseMove({260, 50});  // far enough not to make a double click
    hb.Clear();
    InjectMouseButton(VK_LBUTTON, true);
    Drain();
    // The order matters to handlers: the question comes first, then the activation, and the press
    // reaches a window that is already active.
    EXPECT_EQ(hb.Messages(), (std::vector<UINT>{WM_MOUSEACTIVATE, WM_ACTIVATE, WM_LBUTTONDOWN}));
    EXPECT_EQ(LOWORD(hb.Of(WM_ACTIVATE)[0].wParam), WA_CLICKACTIVE);
    EXPECT_EQ(GetActiveWindow(), b);
    auto down = hb.Of(WM_LBUTTONDOWN);
    EXPECT_EQ(down[0].wParam, MK_LBUTTON);
    ASSERT_EQ(down.size(), 1u);
    // The pointer is at 260 on the screen and b starts at 200, so the client x is 60.
    EXPECT_EQ(GET_X_LPARAM(down[0].lParam), 60);
    // A quick second press on the same spot of a CS_DBLCLKS window is a double click.
    hb.only = {WM_LBUTTONDBLCLK};
    // The press made above serves as the first half of the double click; the pointer does not move
    // between the two.
    InjectMouseButton(VK_LBUTTON, false);
    InjectMouseButton(VK_LBUTTON, true);
    Drain();
    EXPECT_EQ(hb.Of(WM_LBUTTONDBLCLK).size(), 1u);
}

TEST_F(WindowTest, PressesAreReportedToParentsAndTheClassCursorIsSet) {
    WNDCLASS wc;
    wc.lpfnWndProc = TestProc;
    wc.hCursor = LoadCursor(nullptr, IDC_HAND);
    wc.lpszClassName = "QvHandWindow";
    ASSERT_TRUE(wc.hCursor);
    RegisterClass(&wc);
    CHandler hp, hc, hq;
    hp.only = {WM_PARENTNOTIFY, WM_SETCURSOR};
    hc.only = {WM_PARENTNOTIFY};
    HWND top = Make(&hp, WS_POPUP | WS_VISIBLE, {100, 100, 300, 300});
    HWND mid = Make(&hc, WS_CHILD | WS_VISIBLE, {10, 10, 110, 110}, top);
    // Created directly because it needs the class registered above. The arguments are position and
    // size, not a rectangle, and the last one passes the handler to the window.
    HWND leaf = CreateWindowEx(0, "QvHandWindow", "", WS_CHILD | WS_VISIBLE, 20, 20, 50, 50, mid, 0, &hq);
    HWND quiet = CreateWindowEx(WS_EX_NOPARENTNOTIFY, "QvHandWindow", "", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, mid, 0, &hq);
    // Creating the children may already have sent notifications up the chain, so the records start
    // afresh before the input.
    hp.Clear();
    hc.Clear();
    InjectMouseMove({135, 135});  // leaf (5, 5), mid (25, 25), top (35, 35)
    Drain();
    EXPECT_EQ(GetCursor(), LoadCursor(nullptr, IDC_HAND));
    EXPECT_EQ(hp.Of(WM_SETCURSOR).size(), 1u);  // asked through the parent chain first
    InjectMouseButton(VK_RBUTTON, true);
    InjectMouseButton(VK_RBUTTON, false);
    Drain();
    auto m = hc.Of(WM_PARENTNOTIFY);
    auto t = hp.Of(WM_PARENTNOTIFY);
    ASSERT_EQ(m.size(), 1u);
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(LOWORD(m[0].wParam), WM_RBUTTONDOWN);
    // Each receiver gets the point in its own client coordinates. The pointer is at 135, mid
    // starts at 110 and top at 100, which gives 25 and 35.
    EXPECT_EQ(GET_X_LPARAM(m[0].lParam), 25);
    EXPECT_EQ(GET_X_LPARAM(t[0].lParam), 35);
    // WS_EX_NOPARENTNOTIFY stops the report at that window.
    hc.Clear();
    // quiet covers 110 to 120 on the screen, so this point falls on it and not on leaf.
    InjectMouseMove({111, 111});
    InjectMouseButton(VK_LBUTTON, true);
    InjectMouseButton(VK_LBUTTON, false);
    Drain();
    EXPECT_EQ(WindowFromPoint({111, 111}), quiet);
    EXPECT_TRUE(hc.Of(WM_PARENTNOTIFY).empty());
    (void)leaf;
    // The windows have to go before the class can be unregistered. top takes mid, leaf and quiet
    // with it, and TearDown skips the dead handle.
    DestroyWindow(top);
    UnregisterClass("QvHandWindow");
    EXPECT_EQ(LoadCursor(nullptr, 12345), nullptr);
}

TEST_F(WindowTest, KeysGoToTheFocusWithRepeatAndAltBitsAndTheirModifierState) {
    CHandler top, child;
    HWND w = Make(&top, WS_POPUP | WS_VISIBLE, {0, 0, 100, 100});
    HWND c = Make(&child, WS_CHILD | WS_VISIBLE, {0, 0, 50, 50}, w);
    // What the child saw for one key message, taken apart from lParam: bit 30 says the key was
    // down before, bit 29 that Alt is held, bit 31 that it is a release. ctrlHeld is read while
    // the message is being handled.
    struct SKey {
        UINT msg;
        WPARAM vk;
        bool repeat, alt, up, ctrlHeld;
    };
    std::vector<SKey> keys;
    // Only records and returns false, so the default handling still runs. That also lets the wheel
    // message further down travel on to the parent.
    child.fn = [&](HWND, UINT msg, WPARAM wp, LPARAM lp, LRESULT&) {
        if (msg == WM_KEYDOWN || msg == WM_KEYUP || msg == WM_SYSKEYDOWN || msg == WM_SYSKEYUP)
            keys.push_back({msg, wp, (lp >> 30 & 1) != 0, (lp >> 29 & 1) != 0, (lp >> 31 & 1) != 0,
                            (GetKeyState(VK_CONTROL) & 0x8000) != 0});
        return false;
    };
    SetFocus(c);
    InjectKey(VK_CONTROL, true);
    InjectKey('C', true);
    InjectKey('C', true);  // auto-repeat
    InjectKey(VK_CONTROL, false);
    InjectKey('C', false);
    InjectKey(VK_MENU, true);
    InjectKey('X', true);
    InjectKey(VK_MENU, false);
    // Handled after all injections: the state seen is the one of each message.
    Drain();
    struct SWant {
        UINT msg;
        WPARAM vk;
        bool repeat, alt, up, ctrlHeld;
    };
    // The key state includes the message being handled: Ctrl counts as held in its own press and
    // no longer in its own release. In the same way the release of Alt still comes as WM_SYSKEYUP,
    // but with the Alt bit clear. Releases have bit 30 set, since the key was down before them.
    const SWant want[] = {
        {WM_KEYDOWN, VK_CONTROL, false, false, false, true}, {WM_KEYDOWN, 'C', false, false, false, true},
        {WM_KEYDOWN, 'C', true, false, false, true},         {WM_KEYUP, VK_CONTROL, true, false, true, false},
        {WM_KEYUP, 'C', true, false, true, false},           {WM_SYSKEYDOWN, VK_MENU, false, true, false, false},
        {WM_SYSKEYDOWN, 'X', false, true, false, false},     {WM_SYSKEYUP, VK_MENU, true, false, true, false},
    };
    // Fatal on a mismatch, because the loop below indexes want by the size of keys.
    ASSERT_EQ(keys.size(), std::size(want));
    for (size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(keys[i].msg, want[i].msg) << i;
        EXPECT_EQ(keys[i].vk, want[i].vk) << i;
        EXPECT_EQ(keys[i].repeat, want[i].repeat) << i;
        EXPECT_EQ(keys[i].alt, want[i].alt) << i;
        EXPECT_EQ(keys[i].up, want[i].up) << i;
        EXPECT_EQ(keys[i].ctrlHeld, want[i].ctrlHeld) << i;
    }
    // The wheel goes to the focus with screen coordinates, and unhandled up to the parent.
    top.only = {WM_MOUSEWHEEL};
    // The pointer is over the child, which also has the focus. Both windows start at (0, 0), but
    // wheel coordinates are screen coordinates in any case.
    InjectMouseMove({30, 40});
    InjectMouseWheel(-WHEEL_DELTA);
    Drain();
    auto wheel = top.Of(WM_MOUSEWHEEL);
    ASSERT_EQ(wheel.size(), 1u);
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(wheel[0].wParam), -120);
    EXPECT_EQ(GET_X_LPARAM(wheel[0].lParam), 30);
    EXPECT_EQ(GET_Y_LPARAM(wheel[0].lParam), 40);
}

TEST_F(WindowTest, CaptureRoutesTheMouseAndReportsItsLoss) {
    CHandler ha, hb;
    ha.only = {WM_MOUSEMOVE, WM_CAPTURECHANGED, WM_LBUTTONUP};
    hb.only = ha.only;
    HWND a = Make(&ha, WS_POPUP | WS_VISIBLE, {0, 0, 100, 100});
    HWND b = Make(&hb, WS_POPUP | WS_VISIBLE, {200, 0, 300, 100});
    // SetCapture returns the former capture window, and there was none.
    EXPECT_EQ(SetCapture(a), nullptr);
    InjectMouseMove({250, 10});
    // Ctrl is down only around the button release and is up again before Drain runs, so the check
    // for MK_CONTROL shows that the message carries the state of its own moment.
    InjectKey(VK_CONTROL, true);
    InjectMouseButton(VK_LBUTTON, false);
    InjectKey(VK_CONTROL, false);
    Drain();
    auto moves = ha.Of(WM_MOUSEMOVE);
    ASSERT_EQ(moves.size(), 1u);
    // Read as signed halves of the packed position, like the coordinates in a mouse message.
    EXPECT_EQ(GET_X_LPARAM(static_cast<LPARAM>(GetMessagePos())), 250);  // where the pointer was
    EXPECT_EQ(GET_Y_LPARAM(static_cast<LPARAM>(GetMessagePos())), 10);
    EXPECT_EQ(GET_X_LPARAM(moves[0].lParam), 250);  // client coordinates of a, outside it
    auto ups = ha.Of(WM_LBUTTONUP);
    ASSERT_EQ(ups.size(), 1u);
    EXPECT_EQ(ups[0].wParam, MK_CONTROL);
    EXPECT_TRUE(hb.Of(WM_MOUSEMOVE).empty());
    // Taking the capture away tells the old owner who has it now.
    EXPECT_EQ(SetCapture(b), a);
    auto changed = ha.Of(WM_CAPTURECHANGED);
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(reinterpret_cast<HWND>(changed[0].lParam), b);
    EXPECT_TRUE(ReleaseCapture());
    EXPECT_EQ(GetCapture(), nullptr);
    ASSERT_EQ(hb.Of(WM_CAPTURECHANGED).size(), 1u);
    // Releasing without a successor is reported with a null window.
    EXPECT_EQ(hb.Of(WM_CAPTURECHANGED)[0].lParam, 0);
    InjectMouseMove({20, 20});
    Drain();
    // Without capture the pointer at (20, 20) is simply over a, which gives a its second move.
    EXPECT_EQ(ha.Of(WM_MOUSEMOVE).size(), 2u);
    // Destroying the capture window releases the capture.
    SetCapture(b);
    DestroyWindow(b);
    EXPECT_EQ(GetCapture(), nullptr);
}

// A window that follows the pointer (a dragged picture) moves between the
// input's arrival and its handling: each message still gives the point
// where the pointer was, in the window's client coordinates of the moment.
TEST_F(WindowTest, AWindowFollowingThePointerHearsWhereThePointerWas) {
    CHandler h;
    h.only = {WM_MOUSEMOVE, WM_LBUTTONUP};
    HWND w = Make(&h, WS_POPUP | WS_VISIBLE, {0, 0, 100, 100});
    std::vector<POINT> heard;  // screen points made from the messages
    h.fn = [&](HWND hwnd, UINT msg, WPARAM, LPARAM l, LRESULT&) {
        if (msg != WM_MOUSEMOVE && msg != WM_LBUTTONUP) return false;
        POINT p{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
        // Converted before the window is moved below, while the client coordinates still fit the
        // window's present position.
        ClientToScreen(hwnd, &p);
        heard.push_back(p);
        // Centres the window on the pointer, so the client origin differs for the next queued
        // message. After the move to (250, 60) the window stands at (200, 10), and the point (450,
        // 70) must arrive as (250, 60).
        if (msg == WM_MOUSEMOVE) SetWindowPos(hwnd, nullptr, p.x - 50, p.y - 50, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        return false;
    };
    // The later points lie far outside the window's starting place; capture keeps the messages
    // coming to it.
    SetCapture(w);
    InjectMouseMove({50, 50});
    InjectMouseButton(VK_LBUTTON, true);
    // Three moves and the release queue up before any is handled.
    const POINT path[] = {{250, 60}, {450, 70}, {650, 80}};
    for (POINT p : path) InjectMouseMove(p);
    InjectMouseButton(VK_LBUTTON, false);
    Drain();
    // The first move, the three queued moves and the release make five; the press is not recorded.
    // That is why path[i] is compared with heard[i + 1].
    ASSERT_EQ(heard.size(), 5u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(heard[i + 1].x, path[i].x) << i;
        EXPECT_EQ(heard[i + 1].y, path[i].y) << i;
    }
    EXPECT_EQ(heard[4].x, 650) << "the release where the pointer let go";
    EXPECT_EQ(heard[4].y, 80);
    ReleaseCapture();
}

TEST_F(WindowTest, MouseLeaveIsPostedOnceWhenThePointerLeaves) {
    CHandler hp;
    hp.only = {WM_MOUSELEAVE};
    HWND parent = Make(&hp, WS_POPUP | WS_VISIBLE, {0, 0, 200, 200});
    CHandler hc;
    hc.only = {WM_MOUSELEAVE};
    HWND child = Make(&hc, WS_CHILD | WS_VISIBLE, {100, 100, 150, 150}, parent);
    InjectMouseMove({10, 10});
    TRACKMOUSEEVENT tme{TME_LEAVE, parent, 0};
    ASSERT_TRUE(TrackMouseEvent(&tme));
    // TME_QUERY fills the structure with the tracking in force instead of starting a new one.
    TRACKMOUSEEVENT q{TME_QUERY, nullptr, 0};
    TrackMouseEvent(&q);
    EXPECT_EQ(q.hwndTrack, parent);
    InjectMouseMove({20, 20});
    Drain();
    EXPECT_TRUE(hp.Of(WM_MOUSELEAVE).empty());
    // Moving onto a child leaves the parent.
    InjectMouseMove({120, 120});
    // The request ended when the pointer went onto the child, so leaving the child for empty
    // screen adds no second message.
    InjectMouseMove({500, 500});
    Drain();
    EXPECT_EQ(hp.Of(WM_MOUSELEAVE).size(), 1u);
    // Asking while the pointer is already elsewhere answers at once.
    TRACKMOUSEEVENT tc{TME_LEAVE, child, 0};
    ASSERT_TRUE(TrackMouseEvent(&tc));
    Drain();
    EXPECT_EQ(hc.Of(WM_MOUSELEAVE).size(), 1u);
    // Cancelled tracking posts nothing.
    InjectMouseMove({10, 10});
    // A request is used up by the message it produces, so the parent has to ask again before there
    // is something to cancel.
    TrackMouseEvent(&tme);
    TRACKMOUSEEVENT cancel{TME_LEAVE | TME_CANCEL, parent, 0};
    TrackMouseEvent(&cancel);
    InjectMouseMove({500, 500});
    Drain();
    // Still the one message from before the cancelled request.
    EXPECT_EQ(hp.Of(WM_MOUSELEAVE).size(), 1u);
}

TEST_F(WindowTest, DestroyNotifiesParentsFirstThenChildrenFirstAndOwnedWindowsGoToo) {
    std::vector<std::pair<std::string, UINT>> events;
    CHandler hp, hc, hg, ho;
    // Makes a handler that logs under the given name. The name is copied into the closure because
    // the parameter is gone by the time messages arrive, while events is shared by reference.
    auto rec = [&](const char* name) {
        return [&, name](HWND, UINT msg, WPARAM w, LPARAM, LRESULT&) {
            if (msg == WM_DESTROY || msg == WM_NCDESTROY) events.emplace_back(name, msg);
            // Parents are also notified of creations and presses; only reports of a destruction go
            // into the log.
            if (msg == WM_PARENTNOTIFY && LOWORD(w) == WM_DESTROY) events.emplace_back(name, WM_PARENTNOTIFY);
            return false;
        };
    };
    hp.fn = rec("parent");
    hc.fn = rec("child");
    hg.fn = rec("grandchild");
    ho.fn = rec("owned");
    HWND parent = Make(&hp);
    HWND child = Make(&hc, WS_CHILD | WS_VISIBLE, {0, 0, 50, 50}, parent);
    HWND grand = Make(&hg, WS_CHILD | WS_VISIBLE, {0, 0, 10, 10}, child);
    HWND owned = Make(&ho, WS_POPUP | WS_VISIBLE, {0, 0, 10, 10}, parent);
    SetFocus(grand);
    ASSERT_TRUE(DestroyWindow(parent));
    // The owned window is finished completely before the parent starts. Then WM_DESTROY runs from
    // the parent down and WM_NCDESTROY from the grandchild back up. Children that go with their
    // parent send it no WM_PARENTNOTIFY.
    std::vector<std::pair<std::string, UINT>> want{
        {"owned", WM_DESTROY},  {"owned", WM_NCDESTROY},      {"parent", WM_DESTROY},
        {"child", WM_DESTROY},  {"grandchild", WM_DESTROY},   {"grandchild", WM_NCDESTROY},
        {"child", WM_NCDESTROY}, {"parent", WM_NCDESTROY}};
    EXPECT_EQ(events, want);
    for (HWND h : {parent, child, grand, owned}) EXPECT_FALSE(IsWindow(h));
    EXPECT_EQ(GetFocus(), nullptr);
    // Destroying a child alone tells its parent and hands the focus to it.
    events.clear();
    HWND p2 = Make(&hp);
    HWND c2 = Make(&hc, WS_CHILD | WS_VISIBLE, {0, 0, 50, 50}, p2);
    SetFocus(c2);
    DestroyWindow(c2);
    // The parent hears about it before the child gets its own WM_DESTROY, so its entry comes
    // first.
    EXPECT_EQ(events.front(), (std::pair<std::string, UINT>{"parent", WM_PARENTNOTIFY}));
    EXPECT_EQ(GetFocus(), p2);
}

TEST_F(WindowTest, DestroyDuringDispatchDropsTheRestAndNeverCrashes) {
    CHandler h;
    int after = 0;
    h.fn = [&](HWND w, UINT msg, WPARAM, LPARAM, LRESULT&) {
        if (msg == WM_APP + 1) {
            DestroyWindow(w);
            // The window is gone while its own handler still runs.
            EXPECT_FALSE(IsWindow(w));
            // Sending to the destroyed handle gives 0.
            EXPECT_EQ(SendMessage(w, WM_APP + 3, 0, 0), 0);
        }
        if (msg == WM_APP + 2) ++after;
        return false;
    };
    // Made without the fixture's list, because the test destroys both windows through the handler.
    HWND w = MakeWindow(&h, WS_POPUP | WS_VISIBLE);
    HWND child = MakeWindow(&h, WS_CHILD | WS_VISIBLE, {0, 0, 5, 5}, w);
    SetTimer(w, 1, 10, nullptr);
    // These are queued before anything is handled. The first destroys w and its child, so the two
    // messages behind it must be dropped and after stays 0.
    PostMessage(w, WM_APP + 1, 0, 0);
    PostMessage(w, WM_APP + 2, 0, 0);
    PostMessage(child, WM_APP + 2, 0, 0);
    InvalidateRect(w, nullptr, TRUE);
    Drain();
    EXPECT_EQ(after, 0);
    EXPECT_FALSE(IsWindow(child));
    // Waits for more than two periods of the 10 ms timer; a timer that survived its window would
    // end the wait early.
    EXPECT_FALSE(WaitMessageTimeout(25));  // its timer went with it
    EXPECT_FALSE(DestroyWindow(w));
}

TEST_F(WindowTest, DestroyingFromAnotherThreadIsRefused) {
    CHandler h;
    HWND w = Make(&h);
    // Starts as TRUE, so the FALSE checked below must come from the call. The join makes the value
    // ready to read.
    BOOL r = TRUE;
    std::thread([&] { r = DestroyWindow(w); }).join();
    EXPECT_FALSE(r);
    EXPECT_TRUE(IsWindow(w));
}

TEST_F(WindowTest, TwoWindowTreesOnTwoThreadsTearDownIndependently) {
    // Runs a tree's whole life on the calling thread, as windows can be destroyed only by the
    // thread that made them. MakeWindow is used because m_windows has no lock, and the local
    // handler is still alive when the tree is destroyed.
    auto tree = [](int n) {
        CHandler h;
        // The trees stand side by side: n = 1 gives 300 to 500, n = 2 gives 600 to 800.
        HWND top = MakeWindow(&h, WS_POPUP | WS_VISIBLE, {n * 300, 0, n * 300 + 200, 200});
        std::vector<HWND> all{top};
        for (int i = 0; i < 5; ++i) all.push_back(MakeWindow(&h, WS_CHILD | WS_VISIBLE, {i * 10, 0, i * 10 + 10, 10}, top));
        InvalidateRect(top, nullptr, TRUE);
        Drain();
        bool ok = DestroyWindow(top);
        for (HWND x : all) ok = ok && !IsWindow(x);
        return ok;
    };
    size_t gdiBefore = GdiObjectCount();
    bool a = false, b = false;
    std::thread t1([&] { a = tree(1); });
    std::thread t2([&] { b = tree(2); });
    t1.join();
    t2.join();
    EXPECT_TRUE(a);
    EXPECT_TRUE(b);
    // Both threads have been joined, so an equal count shows that painting and tearing down the
    // trees left no GDI object behind.
    EXPECT_EQ(GdiObjectCount(), gdiBefore);
}

TEST_F(WindowTest, PaintCycleErasesWithTheClassBrushAndValidates) {
    // Static, so the handle stays valid for as long as the class refers to it.
    static HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    WNDCLASS wc;
    wc.lpfnWndProc = TestProc;
    wc.hbrBackground = red;
    wc.lpszClassName = "QvRedWindow";
    RegisterClass(&wc);
    CHandler h;
    std::vector<RECT> painted;
    h.fn = [&](HWND w, UINT msg, WPARAM, LPARAM, LRESULT&) {
        if (msg != WM_PAINT) return false;
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(w, &ps);
        painted.push_back(ps.rcPaint);
        RECT cell{10, 10, 20, 20};
        HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
        FillRect(dc, &cell, blue);
        DeleteObject(blue);
        EndPaint(w, &ps);
        return true;
    };
    HWND w = CreateWindowEx(0, "QvRedWindow", "", WS_POPUP | WS_VISIBLE, 0, 0, 40, 30, nullptr, 0, &h);
    // Made without Make, so it is registered by hand in case a failed ASSERT leaves the test
    // before DestroyWindow below.
    m_windows.push_back(w);
    Drain();
    ASSERT_EQ(painted.size(), 1u);
    // The whole 40 by 30 client area is invalid after creation and is painted in one go.
    EXPECT_EQ(painted[0], (RECT{0, 0, 40, 30}));
    auto s = GetWindowSurface(w);
    ASSERT_TRUE(s);
    // The handler fills only the cell from 10 to 20, so red at (0, 0) must come from the erase
    // with the class brush.
    EXPECT_EQ(SurfaceColor(*s, 0, 0), RGB(255, 0, 0));
    EXPECT_EQ(SurfaceColor(*s, 15, 15), RGB(0, 0, 255));
    // Only the invalid part is painted again, once.
    RECT part{30, 0, 40, 10};
    InvalidateRect(w, &part, FALSE);
    RECT upd;
    // Reading the update rectangle does not validate it, so the paint is still due in the next
    // Drain.
    EXPECT_TRUE(GetUpdateRect(w, &upd, FALSE));
    EXPECT_EQ(upd, part);
    Drain();
    ASSERT_EQ(painted.size(), 2u);
    EXPECT_EQ(painted[1], part);
    EXPECT_FALSE(GetUpdateRect(w, nullptr, FALSE));
    // Hidden windows are not painted; UpdateWindow paints at once.
    ShowWindow(w, SW_HIDE);
    InvalidateRect(w, nullptr, TRUE);
    Drain();
    EXPECT_EQ(painted.size(), 2u);
    ShowWindow(w, SW_SHOWNA);
    // No Drain follows, so the third paint must have happened inside this call. RDW_UPDATENOW
    // below is checked in the same way.
    UpdateWindow(w);
    EXPECT_EQ(painted.size(), 3u);
    EXPECT_TRUE(RedrawWindow(w, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW));
    EXPECT_EQ(painted.size(), 4u);
    DestroyWindow(w);
    UnregisterClass("QvRedWindow");
}

TEST_F(WindowTest, ClipChildrenKeepsParentDrawingOffTheChild) {
    CHandler hp, hc;
    // Makes a handler that paints the whole client area in one colour. The colour is captured by
    // value, since the handler outlives this call.
    auto filler = [](COLORREF c) {
        return [c](HWND w, UINT msg, WPARAM, LPARAM, LRESULT&) {
            if (msg != WM_PAINT) return false;
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(w, &ps);
            RECT r;
            GetClientRect(w, &r);
            HBRUSH b = CreateSolidBrush(c);
            FillRect(dc, &r, b);
            DeleteObject(b);
            EndPaint(w, &ps);
            return true;
        };
    };
    hp.fn = filler(RGB(0, 255, 0));
    hc.fn = filler(RGB(0, 0, 255));
    HWND p = Make(&hp, WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, {0, 0, 60, 60});
    Make(&hc, WS_CHILD | WS_VISIBLE, {10, 10, 30, 30}, p);
    Drain();
    // The child draws into the surface of its top-level window, so one surface shows the pixels of
    // both.
    auto s = GetWindowSurface(p);
    EXPECT_EQ(SurfaceColor(*s, 5, 5), RGB(0, 255, 0));
    EXPECT_EQ(SurfaceColor(*s, 20, 20), RGB(0, 0, 255));
    // Repainting only the parent leaves the child's pixels alone.
    RedrawWindow(p, nullptr, nullptr, RDW_INVALIDATE | RDW_NOCHILDREN | RDW_UPDATENOW);
    EXPECT_EQ(SurfaceColor(*s, 20, 20), RGB(0, 0, 255));
    // A window's DC draws nothing outside its client area.
    HDC dc = GetDC(p);
    RECT huge{-100, -100, 1000, 1000};
    FillRect(dc, &huge, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    ReleaseDC(p, dc);
    EXPECT_EQ(SurfaceColor(*s, 5, 5), RGB(0, 0, 0));
    // WS_CLIPCHILDREN also holds for a DC from GetDC, not only during WM_PAINT.
    EXPECT_EQ(SurfaceColor(*s, 20, 20), RGB(0, 0, 255));
}

TEST_F(WindowTest, MonitorsComeFromTheSettingAndDpiFollowsTheWindow) {
    // Monitors are separated by semicolons: size, then offset, an optional scale after @, and
    // options after a slash.
    ASSERT_TRUE(SetVirtualMonitorsFromText("1920x1080+0+0/work=0,0,1920,1040*;2560x1440+1920+0@1.5"));
    auto mons = GetMonitors();
    ASSERT_EQ(mons.size(), 2u);
    EXPECT_TRUE(mons[0].primary);
    EXPECT_EQ(mons[0].rcWork, (RECT{0, 0, 1920, 1040}));
    EXPECT_EQ(mons[1].rcMonitor, (RECT{1920, 0, 4480, 1440}));
    // The second monitor starts at 1920 and is 2560 wide, so the virtual screen ends at 4480. The
    // x of 5000 used below lies beyond both.
    EXPECT_EQ(GetSystemMetrics(SM_CXVIRTUALSCREEN), 4480);
    EXPECT_EQ(GetSystemMetrics(SM_CMONITORS), 2);
    EXPECT_EQ(MonitorFromPoint({5000, 10}, MONITOR_DEFAULTTONULL), nullptr);
    SMonitorInfo mi;
    ASSERT_TRUE(GetMonitorInfo(MonitorFromPoint({5000, 10}, MONITOR_DEFAULTTONEAREST), &mi));
    EXPECT_DOUBLE_EQ(mi.scale, 1.5);
    CHandler h;
    h.only = {WM_DPICHANGED};
    HWND w = Make(&h, WS_POPUP | WS_VISIBLE, {100, 100, 500, 400});
    EXPECT_EQ(GetDpiForWindow(w), 96u);
    // The window is 400 wide, so from x = 2000 it lies wholly on the second monitor, where 96
    // times 1.5 gives 144 DPI.
    SetWindowPos(w, nullptr, 2000, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ASSERT_EQ(h.Of(WM_DPICHANGED).size(), 1u);
    EXPECT_EQ(LOWORD(h.Of(WM_DPICHANGED)[0].wParam), 144);
    EXPECT_EQ(GetDpiForWindow(w), 144u);
    HWND child = Make(&h, WS_CHILD | WS_VISIBLE, {0, 0, 10, 10}, w);
    EXPECT_EQ(GetDpiForWindow(child), 144u);
    // Bad settings change nothing.
    // The raw (physical) DPI: declared, else the effective one.
    EXPECT_EQ(GetRawDpiForMonitor(MonitorFromPoint({10, 10}, MONITOR_DEFAULTTONULL)), 96u);
    EXPECT_EQ(GetRawDpiForMonitor(nullptr), 0u);
    // Includes a zero height, a work area larger than its monitor, trailing junk, an empty or zero
    // raw value and an unknown option. The count checked afterwards shows that the earlier two
    // monitors are still in force.
    for (const char* bad : {"", "axb", "100x0", "1920x1080@9", "10x10+0+0/work=0,0,20,20", "10x10junk",
                            "10x10+0+0/raw=", "10x10+0+0/raw=0", "10x10+0+0/raw=96x", "10x10+0+0/dpi=96"})
        EXPECT_FALSE(SetVirtualMonitorsFromText(bad)) << bad;
    EXPECT_EQ(GetMonitors().size(), 2u);
    HDC screen = GetDC(nullptr);
    // The screen DC describes the primary monitor, so the width is 1920 and not the 4480 of the
    // virtual screen.
    EXPECT_EQ(GetDeviceCaps(screen, HORZRES), 1920);
    EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSX), 96);
    ReleaseDC(nullptr, screen);
    ASSERT_TRUE(SetVirtualMonitorsFromText("2560x1440+0+0@1.25/work=0,0,2560,1400/raw=109"));
    // The raw value is separate from the scaling: raw stays 109 while the effective DPI is 96
    // times 1.25, which is 120.
    EXPECT_EQ(GetMonitors()[0].rawDpi, 109u);
    EXPECT_EQ(GetMonitors()[0].rcWork, (RECT{0, 0, 2560, 1400}));
    EXPECT_EQ(GetRawDpiForMonitor(MonitorFromPoint({10, 10}, MONITOR_DEFAULTTONULL)), 109u);
    EXPECT_EQ(GetDpiForMonitor(MonitorFromPoint({10, 10}, MONITOR_DEFAULTTONULL)), 120u);
    screen = GetDC(nullptr);
    EXPECT_EQ(GetDeviceCaps(screen, HORZRES), 2560);
    EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSY), 120);
    EXPECT_EQ(GetDeviceCaps(screen, BITSPIXEL), 32);
    ReleaseDC(nullptr, screen);
    // An empty list is valid and brings back the default of one 1920 by 1080 monitor.
    ASSERT_TRUE(SetVirtualMonitors({}));
    EXPECT_EQ(GetMonitors()[0].rcMonitor, (RECT{0, 0, 1920, 1080}));
}

TEST_F(WindowTest, ScreenComposesWindowsWithLayeredAlpha) {
    // Draws straight into a window through its DC. The rectangle is larger than the windows used
    // here, and the DC clips it.
    auto fill = [](HWND w, COLORREF c) {
        HDC dc = GetDC(w);
        RECT r{0, 0, 1000, 1000};
        HBRUSH b = CreateSolidBrush(c);
        FillRect(dc, &r, b);
        DeleteObject(b);
        ReleaseDC(w, dc);
    };
    CHandler h;
    HWND below = Make(&h, WS_POPUP | WS_VISIBLE, {0, 0, 100, 100});
    HWND above = Make(&h, WS_POPUP | WS_VISIBLE, {50, 50, 150, 150}, nullptr, 0, WS_EX_LAYERED);
    fill(below, RGB(0, 0, 200));
    fill(above, RGB(200, 0, 0));
    EXPECT_TRUE(SetLayeredWindowAttributes(above, 0, 128, LWA_ALPHA));
    EXPECT_FALSE(SetLayeredWindowAttributes(below, 0, 128, LWA_ALPHA));  // not layered
    auto screen = CaptureScreen();
    EXPECT_EQ(SurfaceColor(*screen, 10, 10), RGB(0, 0, 200));
    // Alpha 128 of 255 is about half: red is 200 * 128 / 255, about 100, and the blue below keeps
    // about 200 * 127 / 255, also about 100. The tolerance of 2 allows for rounding.
    COLORREF mix = SurfaceColor(*screen, 75, 75);
    EXPECT_NEAR(GetRValue(mix), 100, 2);
    EXPECT_NEAR(GetBValue(mix), 100, 2);
    // Only the layered window covers this point, so it blends with the black background.
    COLORREF overBlack = SurfaceColor(*screen, 140, 140);
    EXPECT_NEAR(GetRValue(overBlack), 100, 2);
    EXPECT_EQ(SurfaceColor(*screen, 300, 300), RGB(0, 0, 0));
    // Both the screen and a single window can be written out as PNG files.
    for (bool whole : {true, false}) {
        std::string path = ::testing::TempDir() + (whole ? "qv_screen.png" : "qv_window.png");
        ASSERT_TRUE(whole ? SaveScreenPng(path) : SaveWindowPng(above, path));
        // Opening the file proves only that it was written; its content is not looked at. It is
        // removed again so that a later run cannot find an old one.
        FILE* f = std::fopen(path.c_str(), "rb");
        ASSERT_TRUE(f);
        std::fclose(f);
        std::remove(path.c_str());
    }
    // A message-only window has no picture on the screen, so saving it must be refused.
    HWND msgOnly = CreateWindowEx(0, TestClass(), "", 0, 0, 0, 0, 0, HWND_MESSAGE, 0, nullptr);
    EXPECT_FALSE(SaveWindowPng(msgOnly, ::testing::TempDir() + "never.png"));
    DestroyWindow(msgOnly);
}

TEST_F(WindowTest, BadHandlesAndArgumentsFailQuietly) {
    // A made-up handle value. IsWindow is checked first, since the refusals below mean something
    // only if no window has it.
    HWND bogus = reinterpret_cast<HWND>(0x1234567);
    RECT r;
    POINT p{};
    EXPECT_FALSE(IsWindow(bogus));
    EXPECT_FALSE(GetWindowRect(bogus, &r));
    EXPECT_FALSE(GetClientRect(bogus, &r));
    EXPECT_FALSE(ClientToScreen(bogus, &p));
    EXPECT_FALSE(ShowWindow(bogus, SW_SHOW));
    EXPECT_FALSE(SetWindowPos(bogus, nullptr, 0, 0, 1, 1, 0));
    EXPECT_FALSE(DestroyWindow(bogus));
    EXPECT_FALSE(PostMessage(bogus, WM_APP, 0, 0));
    EXPECT_EQ(SendMessage(bogus, WM_APP, 0, 0), 0);
    EXPECT_EQ(GetDC(bogus), nullptr);
    EXPECT_EQ(SetFocus(bogus), nullptr);
    EXPECT_EQ(SetCapture(bogus), nullptr);
    EXPECT_FALSE(InvalidateRect(bogus, nullptr, TRUE));
    EXPECT_FALSE(GetClientRect(nullptr, nullptr));
    EXPECT_EQ(CreateWindowEx(0, "NoSuchClass", "", WS_POPUP, 0, 0, 1, 1, nullptr, 0, nullptr), nullptr);
    // A child needs a valid parent, so the creation fails although the class exists.
    EXPECT_EQ(CreateWindowEx(0, TestClass(), "", WS_CHILD, 0, 0, 1, 1, bogus, 0, nullptr), nullptr);
    EXPECT_EQ(RegisterClass(nullptr), 0);
    TRACKMOUSEEVENT t{TME_LEAVE, bogus, 0};
    EXPECT_FALSE(TrackMouseEvent(&t));
    EXPECT_FALSE(GetMonitorInfo(reinterpret_cast<HMONITOR>(99), nullptr));
    // Creation refused by WM_CREATE leaves no window behind.
    CHandler h;
    // Returning -1 from WM_CREATE refuses the creation; other messages get the default handling.
    h.fn = [](HWND, UINT msg, WPARAM, LPARAM, LRESULT& r) {
        if (msg != WM_CREATE) return false;
        r = -1;
        return true;
    };
    EXPECT_EQ(MakeWindow(&h), nullptr);
    // The half-made window still gets its WM_NCDESTROY, once, so a handler can release there what
    // it set up during creation.
    EXPECT_EQ(h.Of(WM_NCDESTROY).size(), 1u);
}

}  // namespace
