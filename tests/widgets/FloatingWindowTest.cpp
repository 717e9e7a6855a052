// The kit's dialog window by injected mouse: its border zones size it
// within its limits, a movable-only window has none, the pin keeps it on
// top, it is see-through at rest, Recenter places it anew, and an inactive
// caption is dimmed with only the caption drawn again.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "platform/Display.h"
#include "platform/MessageQueue.h"
#include "settings/ColorSettings.h"
#include "widgets/FloatingWindow.h"
#include "widgets/IconManager.h"
#include "widgets/ToolbarMetrics.h"
#include "widgets/WidgetServices.h"
#include "tests/common/ScreenPng.h"
#include "tests/widgets/WidgetTestSupport.h"

using namespace qvtest;

namespace {

// Stands in for the application behind the kit: each cursor entry the widgets ask for is kept in
// order, so a test can read the latest one with back().
struct CCursorRecord : IWidgetServices {
    void SetCursorEntry(int entry) override { entries.push_back(entry); }
    std::vector<int> entries;
};

// A dialog of a fixed size in units, its anchor optionally given.
class CSizedWindow : public CTQFloatingWindow {
public:
    // Sizes are in toolbar units and become pixels only through the metrics: with 32 pixels to the
    // unit, 10 x 6 units give 320 x 192.
    CSizedWindow(IToolbarMetrics* metrics, float width, float height)
        : CTQFloatingWindow(metrics), m_width(width), m_height(height) {}
    int CalcWidth() override { return m_metrics->Scale(m_width); }
    int CalcHeight() override { return m_metrics->Scale(m_height); }
    // Until Anchor has been called the base class chooses the place, so tests that set no anchor
    // see the window's own default placement.
    void GetAnchor(HWND parent, int* x, int* y, int* alignment) override {
        if (!m_anchored) return CTQFloatingWindow::GetAnchor(parent, x, y, alignment);
        *x = m_anchor.x, *y = m_anchor.y, *alignment = m_alignment;
    }
    void Anchor(POINT at, int alignment) { m_anchored = true, m_anchor = at, m_alignment = alignment; }
    // The unit sizes must be assigned first, because CalcWidth and CalcHeight read them for the
    // pixel sizes that follow. Nothing is moved or drawn here; the window on screen keeps its old
    // rectangle until Recenter is called.
    void Grow(float width, float height) { m_width = width, m_height = height, m_currentWidth = CalcWidth(), m_currentHeight = CalcHeight(); }

private:
    float m_width, m_height;
    bool m_anchored = false;
    POINT m_anchor{0, 0};
    int m_alignment = 0;
};

// The brightest pixel of a rectangle (the title's strokes over the tab).
gfx::Color Brightest(HWND top, RECT r) {
    gfx::Color best(255, 0, 0, 0);
    // Starting below zero lets even a pure black pixel, whose sum is 0, replace the initial value.
    // On a tie the first pixel found stays, and an empty rectangle gives opaque black.
    int bestSum = -1;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) {
            const gfx::Color c = HostPixel(top, x, y);
            if (c.R() + c.G() + c.B() > bestSum) bestSum = c.R() + c.G() + c.B(), best = c;
        }
    return best;
}

class FloatingWindowTest : public ::testing::Test {
protected:
    // The colours are loaded before the icon manager is given their address, and the services are
    // installed before the first window exists, so no widget is created without them.
    void SetUp() override {
        ResetInput();
        SetVirtualMonitors({});
        LoadDefaultColors(m_colors);
        CreateIconManager(&m_colors);
        SetWidgetServices(&m_services);
        m_owner = std::make_unique<CTestFrame>(RECT{100, 100, 1100, 800});
        PumpMessages();
    }
    // The dialog goes before the owner it was created on, and the services pointer is cleared
    // while m_services still lives. Messages are pumped before and after the windows go, so that
    // none is left waiting for the next test.
    void TearDown() override {
        PumpMessages();
        m_window.reset();
        m_owner.reset();
        PumpMessages();
        SetWidgetServices(nullptr);
        FreeIconManager();
        ResetInput();
    }
    // A 10 x 6 unit window (320 x 192 pixels) shown over the owner.
    CSizedWindow& Make(int flags, int restAlpha = 255) {
        // Assigning here destroys the window of an earlier call, so a loop gets a fresh one for
        // each case, and a reference returned by the earlier call must no longer be used.
        m_window = std::make_unique<CSizedWindow>(&m_metrics, 10.0f, 6.0f);
        m_window->SetTitle("Window width");
        m_window->SetRestAlpha(restAlpha);
        // An EXPECT, because the ASSERT macros return without a value and so cannot be used in a
        // function that returns a reference.
        EXPECT_TRUE(m_window->Create(m_owner->GetSafeHwnd(), flags));
        ShowWindow(m_window->GetSafeHwnd(), SW_SHOW);
        PumpMessages();
        return *m_window;
    }
    RECT Rect() const {
        RECT r{};
        GetWindowRect(m_window->GetSafeHwnd(), &r);
        return r;
    }
    // Client point to screen.
    POINT At(POINT client) const {
        // The window's top-left corner is taken as the client origin, which holds while the window
        // has no system frame. The rectangle is read at each call, so a point worked out before a
        // move does not follow the window.
        const RECT r = Rect();
        return {r.left + client.x, r.top + client.y};
    }
    void MoveTo(POINT screen) {
        InjectMouseMove(screen);
        PumpMessages();
    }
    // The pointer comes to the start before the press, so the window has already chosen its zone
    // by hovering. The way is made in two moves, and the second is reckoned from the start again,
    // so rounding does not add up: by {30, -5} passes {15, -2} and ends exactly at {30, -5}.
    void Drag(POINT from, POINT by) {
        MoveTo(from);
        InjectMouseButton(VK_LBUTTON, true);
        PumpMessages();
        MoveTo({from.x + by.x / 2, from.y + by.y / 2});
        MoveTo({from.x + by.x, from.y + by.y});
        InjectMouseButton(VK_LBUTTON, false);
        PumpMessages();
    }
    // The value starts at 0, so a window whose layer attributes cannot be read does not pass for
    // an opaque one.
    BYTE Alpha() const {
        BYTE alpha = 0;
        COLORREF key = 0;
        DWORD flags = 0;
        GetLayeredWindowAttributes(m_window->GetSafeHwnd(), &key, &alpha, &flags);
        return alpha;
    }

    ColorSet m_colors;
    // Declared after the colours it points to and before the window that uses it, since members
    // are built in this order and destroyed in reverse. The first number is the pixels per unit
    // that the tests' expected sizes rest on.
    CToolbarMetrics m_metrics{&m_colors, 32, 4, 0.75f, 0.48f};
    CCursorRecord m_services;
    std::unique_ptr<CTestFrame> m_owner;
    std::unique_ptr<CSizedWindow> m_window;
};

TEST_F(FloatingWindowTest, EachBorderZoneSizesItsEdgesAndShowsItsCursor) {
    // The size Make gives, in pixels: 10 x 32 and 6 x 32.
    constexpr int W = 320, H = 192;
    struct SCase {
        const char* name;
        POINT press;  // client pixels
        int zone;
        uintptr_t cursor;
        // The edge cases also move a little across their own direction, to show that this part is
        // ignored: the left edge dragged by {-20, 7} moves left by 20 and leaves top and bottom
        // alone.
        POINT by;
        RECT change;  // of left, top, right, bottom
    };
    const SCase cases[] = {
        {"left", {2, H / 2}, CTQFloatingWindow::kLeft, IDC_SIZEWE, {-20, 7}, {-20, 0, 0, 0}},
        {"right", {W - 3, H / 2}, CTQFloatingWindow::kRight, IDC_SIZEWE, {30, -5}, {0, 0, 30, 0}},
        // Left of the caption tab: the top zone, not the caption.
        {"top", {20, 2}, CTQFloatingWindow::kTop, IDC_SIZENS, {9, -12}, {0, -12, 0, 0}},
        {"bottom", {W / 2, H - 3}, CTQFloatingWindow::kBottom, IDC_SIZENS, {4, 25}, {0, 0, 0, 25}},
        {"top-left", {3, 3}, CTQFloatingWindow::kTopLeft, IDC_SIZENWSE, {-20, -10}, {-20, -10, 0, 0}},
        {"bottom-right", {W - 3, H - 3}, CTQFloatingWindow::kBottomRight, IDC_SIZENWSE, {20, 10}, {0, 0, 20, 10}},
        {"bottom-left", {3, H - 3}, CTQFloatingWindow::kBottomLeft, IDC_SIZENESW, {-20, 10}, {-20, 0, 0, 10}},
        {"top-right", {W - 3, 3}, CTQFloatingWindow::kTopRight, IDC_SIZENESW, {20, -10}, {0, -10, 20, 0}},
        // Inside a corner square but away from both edges: no zone.
        {"corner square inside", {12, 12}, CTQFloatingWindow::kNoZone, IDC_ARROW, {20, 20}, {0, 0, 0, 0}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        CSizedWindow& window = Make(CTQFloatingWindow::kMovable | CTQFloatingWindow::kResizable);
        const RECT before = Rect();
        // Sets a cursor that no case expects, so a sizing cursor found afterwards must come from
        // the move over the zone.
        SetCursor(LoadCursor(nullptr, IDC_IBEAM));
        MoveTo(At(c.press));
        // Checked after hovering alone: the zone is known before a button goes down.
        EXPECT_EQ(window.GetResizeZone(), c.zone);
        // Over a zone the system cursor itself is compared. Elsewhere the arrow is expected as a
        // request to the services, so the recorded entry is read instead.
        if (c.zone != CTQFloatingWindow::kNoZone) {
            EXPECT_EQ(GetCursor(), LoadCursor(nullptr, c.cursor));
        } else {
            EXPECT_EQ(m_services.entries.back(), kCursorArrow);
        }
        // For the point without a zone, the drag must neither size nor move the window, although
        // it is movable: that point is not on the caption either.
        Drag(At(c.press), c.by);
        const RECT after = Rect();
        EXPECT_EQ(after.left - before.left, c.change.left);
        EXPECT_EQ(after.top - before.top, c.change.top);
        EXPECT_EQ(after.right - before.right, c.change.right);
        EXPECT_EQ(after.bottom - before.bottom, c.change.bottom);
        // The picture follows the new size.
        EXPECT_EQ(GetWindowSurface(window.GetSafeHwnd())->Width(), after.right - after.left);
    }
}

TEST_F(FloatingWindowTest, SizingStopsAtTheLimitsAndKeepsTheOppositeEdge) {
    struct SCase {
        const char* name;
        POINT press;
        POINT by;
        // The size after clamping, not the size the pointer asks for. Dragging the left edge by
        // 400 would leave 320 - 400 = -80 pixels, so the width stops at 160; the far corner
        // dragged by 400 would give 720 x 592 and stops at 384 x 256.
        int width, height;  // expected, pixels
        // Which edges must stay still: true for the right or bottom one, false for the left or top
        // one. A window clamped in size but pushed along by the pointer would fail on these.
        bool keepsRight, keepsBottom;
    };
    // Limits 5 x 3 to 12 x 8 units: 160 x 96 to 384 x 256 pixels.
    const SCase cases[] = {
        {"left edge past the minimum", {2, 96}, {400, 0}, 160, 192, true, false},
        {"top edge past the minimum", {20, 2}, {0, 400}, 320, 96, false, true},
        {"right edge past the minimum", {317, 96}, {-400, 0}, 160, 192, false, false},
        {"bottom-right corner past the maximum", {317, 189}, {400, 400}, 384, 256, false, false},
        {"top-left corner past the maximum", {3, 3}, {-300, -300}, 384, 256, true, true},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        CSizedWindow& window = Make(CTQFloatingWindow::kMovable | CTQFloatingWindow::kResizable);
        // The order is least and greatest width, then least and greatest height, all in units.
        window.SetSizeLimits(5.0f, 12.0f, 3.0f, 8.0f);
        const RECT before = Rect();
        Drag(At(c.press), c.by);
        const RECT after = Rect();
        EXPECT_EQ(after.right - after.left, c.width);
        EXPECT_EQ(after.bottom - after.top, c.height);
        // Picks the edge to compare by the flag. For the left edge past the minimum, the right
        // edge must be where it was, so the left one ends 160 pixels further right.
        EXPECT_EQ(c.keepsRight ? after.right : after.left, c.keepsRight ? before.right : before.left);
        EXPECT_EQ(c.keepsBottom ? after.bottom : after.top, c.keepsBottom ? before.bottom : before.top);
    }
}

TEST_F(FloatingWindowTest, AMovableOnlyWindowHasNoZonesButMovesByItsCaption) {
    CSizedWindow& window = Make(CTQFloatingWindow::kMovable);
    const RECT before = Rect();
    // Drops what was recorded while the window was created and shown, so the entry read below
    // comes from the move alone.
    m_services.entries.clear();
    MoveTo(At({2, 96}));
    EXPECT_EQ(window.GetResizeZone(), CTQFloatingWindow::kNoZone);
    // Must stop the test here, since back() on an empty vector is undefined.
    ASSERT_FALSE(m_services.entries.empty());
    EXPECT_EQ(m_services.entries.back(), kCursorArrow);
    // The same point that sizes a resizable window by its left edge; here a press and drag on it
    // must change nothing.
    Drag(At({2, 96}), {-40, 0});
    EXPECT_EQ(Rect().left, before.left);
    EXPECT_EQ(Rect().right, before.right);
    // The caption moves it without sizing.
    Drag(At({160, 10}), {-40, 25});
    const RECT moved = Rect();
    EXPECT_EQ(moved.left, before.left - 40);
    EXPECT_EQ(moved.top, before.top + 25);
    EXPECT_EQ(moved.right - moved.left, before.right - before.left);
    EXPECT_EQ(m_services.entries.back(), kCursorArrow);  // after the drag
}

TEST_F(FloatingWindowTest, ThePinKeepsTheWindowAboveOthersUntilUnpinned) {
    CSizedWindow& window = Make(CTQFloatingWindow::kMovable | CTQFloatingWindow::kCloseButton |
                                CTQFloatingWindow::kPinButton);
    ASSERT_NE(window.GetPinButton(), nullptr);
    // The cast reaches the window object behind the button, which is needed for the handle and so
    // for the button's place on screen.
    HWND pin = dynamic_cast<CWindowObject*>(window.GetPinButton())->GetSafeHwnd();
    RECT r{};
    GetWindowRect(pin, &r);
    // Left of the close button, in the caption.
    RECT close{};
    GetWindowRect(dynamic_cast<CWindowObject*>(window.GetCloseButton())->GetSafeHwnd(), &close);
    // A rectangle's right side is exclusive, so equality means the two buttons touch without a gap
    // or an overlap.
    EXPECT_EQ(r.right, close.left);
    // Asks the system for the style at each call, so the check covers the real window state and
    // not just what IsPinned remembers.
    auto topmost = [&] { return (GetWindowLongPtr(window.GetSafeHwnd(), GWL_EXSTYLE) & WS_EX_TOPMOST) != 0; };
    EXPECT_FALSE(topmost());
    // Three clicks on the same spot: pinned, unpinned and pinned again. The button's rectangle can
    // be taken once because pinning does not move the window.
    for (const bool expected : {true, false, true}) {
        MoveTo({(r.left + r.right) / 2, (r.top + r.bottom) / 2});
        InjectMouseButton(VK_LBUTTON, true);
        InjectMouseButton(VK_LBUTTON, false);
        PumpMessages();
        EXPECT_EQ(topmost(), expected);
        EXPECT_EQ(window.IsPinned(), expected);
    }
}

TEST_F(FloatingWindowTest, AtRestTheWindowIsSeeThroughAndOpaqueUnderThePointer) {
    Make(CTQFloatingWindow::kMovable, 160);
    EXPECT_EQ(Alpha(), 160);
    MoveTo(At({160, 100}));
    EXPECT_EQ(Alpha(), 255);
    // This point lies above and to the left of the owner, which starts at 100, 100, and so outside
    // the window over it. Leaving must bring the rest alpha back.
    MoveTo({50, 50});
    EXPECT_EQ(Alpha(), 160);
}

TEST_F(FloatingWindowTest, RecenterPlacesTheGrownWindowOverItsParentInsideItsMonitor) {
    CSizedWindow& window = Make(CTQFloatingWindow::kMovable);
    RECT owner{};
    GetWindowRect(m_owner->GetSafeHwnd(), &owner);
    window.Grow(20.0f, 10.0f);
    // Taken after Grow, so the comparison below counts just what Recenter draws.
    const int builds = window.BackBufferBuilds();
    window.Recenter();
    RECT r = Rect();
    EXPECT_EQ(r.right - r.left, 640);
    EXPECT_EQ(r.bottom - r.top, 320);
    // Centres are compared, so the owner's place does not matter: for an owner from 100 to 1100
    // the centre is 600, and a window 640 wide runs from 280 to 920.
    EXPECT_EQ((r.left + r.right) / 2, (owner.left + owner.right) / 2);
    EXPECT_EQ((r.top + r.bottom) / 2, (owner.top + owner.bottom) / 2);
    EXPECT_EQ(window.BackBufferBuilds(), builds + 1);  // drawn anew at once

    // Anchored with its left edge near the monitor's right edge: pushed back inside.
    SMonitorInfo info{};
    ASSERT_TRUE(GetMonitorInfo(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &info));
    // A window 640 wide that starts 100 pixels before the monitor's right edge would stick out by
    // 540. It is shifted, not shrunk, and only sideways: the top stays at the anchor's 300.
    window.Anchor({info.rcMonitor.right - 100, 300}, CTQFloatingWindow::kLeftAtAnchor | CTQFloatingWindow::kTopAtAnchor);
    window.Recenter();
    r = Rect();
    EXPECT_EQ(r.right, info.rcMonitor.right);
    EXPECT_EQ(r.top, 300);
}

TEST_F(FloatingWindowTest, AnInactiveCaptionIsDimmedAndOnlyItsBandIsDrawnAgain) {
    CSizedWindow& window = Make(CTQFloatingWindow::kMovable);
    HWND hwnd = window.GetSafeHwnd();
    // The test must start from an active window, as the dimmed picture is judged against this one.
    SetActiveWindow(hwnd);
    PumpMessages();
    ASSERT_TRUE(window.IsActive());
    // The title's band, between the caption tab's slopes.
    const RECT title{64, 2, 256, 26};
    const gfx::Color text = KitColor(m_metrics, kToolbarTextColor);
    const gfx::Color dark = KitColor(m_metrics, kToolbarBackgroundDarkColor);
    // Text edges are blended with the ground, so the brightest pixel is the one nearest to the
    // pure text colour.
    const gfx::Color active = Brightest(hwnd, title);
    EXPECT_NEAR(active.R(), text.R(), 12);
    EXPECT_NEAR(active.G(), text.G(), 12);
    EXPECT_NEAR(active.B(), text.B(), 12);
    // A point in the body, well under the caption, kept to show later that the body's pixels did
    // not change.
    const gfx::Color below = HostPixel(hwnd, 160, 120);
    SaveWindowPng(hwnd, "floating_window_active.png");

    const int builds = window.BackBufferBuilds();
    // Activating the owner takes activation from the dialog; the pump lets the redraw happen
    // before the pictures are compared.
    SetActiveWindow(m_owner->GetSafeHwnd());
    PumpMessages();
    ASSERT_FALSE(window.IsActive());
    SaveWindowPng(hwnd, "floating_window_inactive.png");
    EXPECT_EQ(window.BackBufferBuilds(), builds + 1);
    const gfx::Color dimmed = Brightest(hwnd, title);
    // The inactive title lies halfway between the text colour and the dark background, channel by
    // channel.
    EXPECT_NEAR(dimmed.R(), (text.R() + dark.R()) / 2, 12);
    EXPECT_NEAR(dimmed.G(), (text.G() + dark.G()) / 2, 12);
    EXPECT_NEAR(dimmed.B(), (text.B() + dark.B()) / 2, 12);
    // Asks for a drop of more than 30 over the three channels, so a title left undimmed cannot
    // pass on the tolerances above.
    EXPECT_LT(dimmed.R() + dimmed.G() + dimmed.B() + 30, active.R() + active.G() + active.B());
    const gfx::Color same = HostPixel(hwnd, 160, 120);
    EXPECT_EQ(same.R(), below.R());
    EXPECT_EQ(same.G(), below.G());
    EXPECT_EQ(same.B(), below.B());

    // A repaint of a part reuses the picture.
    const RECT part{10, 100, 60, 150};
    InvalidateRect(hwnd, &part, FALSE);
    // Paints the invalid part at once, without waiting for the message loop, so the count below
    // already includes this repaint.
    UpdateWindow(hwnd);
    EXPECT_EQ(window.BackBufferBuilds(), builds + 1);
}

}  // namespace

namespace {

struct CClickListener : IFrameNotify {
    // Copies the point, as the pointer is only known to be good during the call.
    void OnFrameClick(CWindowObject* window, const POINT* screen) override { clicks.push_back({window, *screen}); }
    std::vector<std::pair<CWindowObject*, POINT>> clicks;
};

}  // namespace

// Every button's press reaches the window's listeners with the window under
// the pointer and the screen point: on the window itself (its caption) and
// on a child of it (the close button), so a pop-up the window carries
// closes on any press.
TEST_F(FloatingWindowTest, EveryButtonsPressReachesTheListenersOnTheWindowAndOnItsChildren) {
    CSizedWindow& window = Make(CTQFloatingWindow::kMovable | CTQFloatingWindow::kCloseButton);
    auto* close = dynamic_cast<CWindowObject*>(window.GetCloseButton());
    ASSERT_NE(close, nullptr);
    RECT closeRect{};
    GetWindowRect(close->GetSafeHwnd(), &closeRect);
    CClickListener listener;
    // The listener is a local, while the window lives until TearDown, so it has to be removed
    // before the test ends.
    window.AddFrameNotify(&listener);
    struct SCase {
        const char* name;
        UINT button;
        POINT at;
        CWindowObject* expected;
    };
    const POINT body = At({100, 10});  // the caption: the window's own surface
    const POINT child{(closeRect.left + closeRect.right) / 2, (closeRect.top + closeRect.bottom) / 2};
    // The close button gets only right and middle presses here, because the last check needs the
    // window to be still visible.
    const SCase cases[] = {
        {"right on the window", VK_RBUTTON, body, &window},
        {"middle on the window", VK_MBUTTON, body, &window},
        {"left on the window", VK_LBUTTON, body, &window},
        {"right on the close button", VK_RBUTTON, child, close},
        {"middle on the close button", VK_MBUTTON, child, close},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        // With the list emptied for each case, a size of 1 proves that the press is reported
        // exactly once, and that one on the child is not reported a second time for its parent.
        listener.clicks.clear();
        MoveTo(c.at);
        InjectMouseButton(c.button, true);
        InjectMouseButton(c.button, false);
        PumpMessages();
        ASSERT_EQ(listener.clicks.size(), 1u);
        EXPECT_EQ(listener.clicks[0].first, c.expected);
        EXPECT_EQ(listener.clicks[0].second.x, c.at.x);
        EXPECT_EQ(listener.clicks[0].second.y, c.at.y);
    }
    EXPECT_TRUE(IsWindowVisible(window.GetSafeHwnd())) << "a right or middle press on the close button closes nothing";
    window.RemoveFrameNotify(&listener);
}
