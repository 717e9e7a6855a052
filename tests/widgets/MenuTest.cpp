/*
 * Drives real menus through injected mouse input and checks where they open, what closes them and
 * what they draw. The fixture publishes a lookup of test items by id, and a small frame holds a
 * toolbar built from those ids; a menu button finds the entries of its drop-down through the group
 * stored under its own id. A menu body is itself a toolbar, so the same helper fetches widgets
 * from the bar, a drop-down or a submenu. Input is queued first and takes effect when messages are
 * pumped, so the helpers pump before a test looks at the result. The lookup, the colours and the
 * icon manager must be in place before a frame is built.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "platform/Display.h"
#include "platform/MessageQueue.h"
#include "settings/ColorSettings.h"
#include "widgets/IconManager.h"
#include "widgets/Menu.h"
#include "widgets/ToolbarMetrics.h"
#include "tests/widgets/WidgetTestSupport.h"

using namespace qvtest;

namespace {

// Owns the test items by id. A group lists the ids shown by the menu item with the same id.
struct CMenuItems : CTestItemLookup<CTestButtonItem> {
    CTestButtonItem& Add(int32_t id, const char* name, bool menu = false, float width = 1.0f, int32_t icon = 1236) {
        // Adding an id a second time destroys the earlier item, so a reference returned for it
        // before must not be used again.
        items[id] = std::make_unique<CTestButtonItem>(name, id, menu, icon, width);
        return *items[id];
    }
};

class MenuTest : public ::testing::Test {
protected:
    // Input and monitors are process-wide, so they are reset here as well as in TearDown, and a
    // test starts clean whatever ran before it.
    void SetUp() override {
        ResetInput();
        SetVirtualMonitors({});
        LoadDefaultColors(m_colors);
        CreateIconManager(&m_colors);
        // Toolbars resolve their ids through this lookup, so it has to be set before a CMenuFrame
        // adds its items.
        SetToolbarItemLookup(&m_items);
        m_items.Add(1, "File", true, 2.0f);
        m_items.Add(2, "View", true, 2.0f);
        // At nine units this button is wider than the seven-unit least width of a menu, which
        // gives the case of a body narrower than its button.
        m_items.Add(3, "Wide", true, 9.0f);
        m_items.Add(11, "Open");
        m_items.Add(12, "Close");
        m_items.Add(13, "Zoom");
        m_items.Add(20, "Recent", true);
        m_items.Add(21, "Study 1");
        m_items.Add(22, "Study 2");
        // The entry -1 makes a separator and no item, so it takes no index: in the body of menu 1,
        // item 11 is at 0, "Recent" (20) at 1 and item 12 at 2.
        m_items.groups[1] = {11, 20, -1, 12};
        m_items.groups[2] = {13};
        m_items.groups[3] = {13};
        m_items.groups[20] = {21, 22};
    }
    void TearDown() override {
        // The test's frame is already destroyed here. Messages it left behind are handled while
        // the lookup and the icon manager still exist.
        PumpMessages();
        SetToolbarItemLookup(nullptr);
        FreeIconManager();
        ResetInput();
        SetVirtualMonitors({});
    }
    void MoveTo(POINT screen) {
        // Injecting only queues the move; hover effects such as opening a submenu happen in the
        // pump, so they are done when this returns.
        InjectMouseMove(screen);
        PumpMessages();
    }
    void ClickAt(POINT screen) {
        // The pointer arrives first, so hover effects come before the press. Press and release are
        // pumped separately, so what the press does is finished before the release is seen.
        MoveTo(screen);
        InjectMouseButton(VK_LBUTTON, true);
        PumpMessages();
        InjectMouseButton(VK_LBUTTON, false);
        PumpMessages();
    }
    static POINT Centre(HWND h) {
        RECT r{};
        GetWindowRect(h, &r);
        return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    static RECT Rect(HWND h) {
        RECT r{};
        GetWindowRect(h, &r);
        return r;
    }
    // The toolbar's widget for an item.
    template <class T>
    T* Widget(CTQBaseToolbar& toolbar, size_t index) {
        // The cast gives null when the item is of another kind, and at() throws on an index past
        // the end. The index counts items and not separators.
        return dynamic_cast<T*>(toolbar.Items().at(index));
    }

    // The metrics below are built on the address of these colours, so the colours are declared
    // first and destroyed last.
    ColorSet m_colors;
    CMenuItems m_items;
    // One unit is 32 pixels here, so Scale(7.0f) is 224. Tests on virtual monitors take their
    // metrics from ForMonitor instead.
    CToolbarMetrics m_metrics{&m_colors, 32, 4, 0.75f, 0.48f};
    IToolbarTipping m_tipping;
};

// A frame with one toolbar of menu buttons along its top.
struct CMenuFrame {
    // Members are built in the order of their declaration, not of this list: the toolbar comes
    // last because it needs the container's address and the frame's window.
    CMenuFrame(IToolbarMetrics* metrics, IToolbarTipping* tipping, RECT at, std::vector<int32_t> ids)
        : frame(at), container(tipping), toolbar(metrics, kShowText, kToolbarPlain, &container, frame.GetSafeHwnd()) {
        toolbar.AddItems(ids);
        panel.EnsureClass("QvTestPanel");
        // The panel is a child window of the frame, so a press on it is reported to the frame with
        // a window, unlike a press on the bare background.
        panel.CreateEx(0, "QvTestPanel", "", WS_CHILD | WS_VISIBLE, {300, 200, 500, 400}, frame.GetSafeHwnd());
        PumpMessages();
    }
    // Destruction runs backwards from the toolbar to the frame, so the toolbar goes before the
    // container and the parent window it was given.
    CTestFrame frame;
    CWindowObject panel;  // a viewer panel under the toolbar
    CTestContainer container;
    CTestToolbar toolbar;
};

}  // namespace

// One click opens the first menu; from then on hovering alone moves the open state between
// neighbours. The side submenu belongs to the drop-down, so presses in either leave the cascade
// open.
TEST_F(MenuTest, HoverSwitchesMenusAndAPressOutsideClosesButNotInsideASubmenu) {
    CMenuFrame f(&m_metrics, &m_tipping, {100, 100, 900, 600}, {1, 2});
    auto* file = Widget<CTQMenu>(f.toolbar, 0);
    auto* view = Widget<CTQMenu>(f.toolbar, 1);
    ASSERT_TRUE(file && view);
    ClickAt(Centre(file->GetSafeHwnd()));
    ASSERT_TRUE(file->IsOpen());
    EXPECT_TRUE(file->IsRegistered());
    EXPECT_EQ(file->GetState(), kButtonPressed);
    EXPECT_EQ(m_tipping.GetSuppressionCount(), 1);
    // An open menu listens to the frame for presses outside it. The count stays at 1 after
    // switching menus, which shows that the closing menu takes its listener away.
    EXPECT_EQ(f.frame.ListenerCount(), 1u);
    // Onto the neighbour without a click.
    MoveTo(Centre(view->GetSafeHwnd()));
    EXPECT_FALSE(file->IsOpen());
    EXPECT_EQ(file->GetState(), kButtonNormal);
    ASSERT_TRUE(view->IsOpen());
    EXPECT_EQ(f.toolbar.GetActiveMenu(), view);
    MoveTo(Centre(file->GetSafeHwnd()));
    ASSERT_TRUE(file->IsOpen());
    EXPECT_FALSE(view->IsOpen());
    EXPECT_EQ(f.frame.ListenerCount(), 1u);

    // Entering "Recent" cascades a side submenu.
    CTQMenuBody* body = file->GetMenuBody();
    auto* recent = Widget<CTQMenu>(*body, 1);
    ASSERT_NE(recent, nullptr);
    MoveTo(Centre(recent->GetSafeHwnd()));
    ASSERT_TRUE(recent->IsOpen());
    CTQMenuBody* sub = recent->GetMenuBody();
    EXPECT_EQ(sub->GetKind(), kBodySide);
    EXPECT_EQ(body->GetOpenSubmenu(), recent);
    PumpMessages();
    EXPECT_TRUE(SaveScreenPng("menu_cascade.png"));
    // The side submenu starts at the item's right end, level with it.
    EXPECT_EQ(Rect(sub->GetSafeHwnd()).left, Rect(body->GetSafeHwnd()).left + recent->GetWidth() - m_metrics.Scale(0.125f));
    EXPECT_EQ(Rect(sub->GetSafeHwnd()).top, Rect(recent->GetSafeHwnd()).top);

    struct Press {
        const char* what;
        CWindowObject* window;  // what the frame reports under the press
        bool closes;
    } presses[] = {
        {"in the submenu", sub, false},
        {"on a submenu item", sub->Items()[0] ? dynamic_cast<CWindowObject*>(sub->Items()[0]) : nullptr, false},
        {"in the drop-down", body, false},
    };
    for (const Press& p : presses) {
        const POINT at{0, 0};
        // The handler is called directly with the window a press would report, so the decision is
        // tested apart from hit testing. The point is the same in each case and plays no part in
        // what is expected.
        file->OnFrameClick(p.window, &at);
        EXPECT_EQ(!file->IsOpen(), p.closes) << p.what;
    }
    // A real press in the frame, on a panel beside the toolbar.
    ClickAt({150, 450});
    EXPECT_TRUE(file->IsOpen());  // the frame's own background: no child reports it
    ClickAt({500, 400});
    EXPECT_FALSE(file->IsOpen());
    EXPECT_EQ(f.frame.ListenerCount(), 0u);
    EXPECT_EQ(m_tipping.GetSuppressionCount(), 0);
    EXPECT_EQ(f.toolbar.GetActiveMenu(), nullptr);
}

// Follows one cascade by index: item 1 of menu 1 is "Recent" (20), and item 1 of its group is
// "Study 2" (22), so it is the value of item 22 that must change.
TEST_F(MenuTest, APlainItemClosesTheCascadeAndRunsItsValue) {
    CMenuFrame f(&m_metrics, &m_tipping, {100, 100, 900, 600}, {1});
    auto* file = Widget<CTQMenu>(f.toolbar, 0);
    ClickAt(Centre(file->GetSafeHwnd()));
    CTQMenuBody* body = file->GetMenuBody();
    auto* recent = Widget<CTQMenu>(*body, 1);
    MoveTo(Centre(recent->GetSafeHwnd()));
    ASSERT_TRUE(recent->IsOpen());
    // Entering a plain item of the drop-down closes the submenu.
    MoveTo(Centre(Widget<CTQButton>(*body, 0)->GetSafeHwnd()));
    EXPECT_FALSE(recent->IsOpen());
    EXPECT_EQ(body->GetOpenSubmenu(), nullptr);
    MoveTo(Centre(recent->GetSafeHwnd()));
    ASSERT_TRUE(recent->IsOpen());
    ClickAt(Centre(Widget<CTQButton>(*recent->GetMenuBody(), 1)->GetSafeHwnd()));
    // The value is read through the lookup, which still owns the item after the click has closed
    // the menus.
    EXPECT_EQ(m_items.items[22]->value.Get(), 1);
    EXPECT_FALSE(file->IsOpen());
    // A closed menu has no body, so the pointers taken from it above are not read after this
    // click.
    EXPECT_EQ(file->GetMenuBody(), nullptr);
    EXPECT_EQ(file->GetState(), kButtonNormal);
    EXPECT_EQ(f.frame.ListenerCount(), 0u);
}

TEST_F(MenuTest, VerticalMenusShareOneWidthOfAtLeastSevenUnits) {
    m_items.Add(30, "A much longer entry than the others here");
    // The group is replaced before the frame exists, so the toolbar never sees the old list.
    m_items.groups[1] = {11, 30, 12};
    CMenuFrame f(&m_metrics, &m_tipping, {100, 100, 900, 600}, {1, 2});
    auto* file = Widget<CTQMenu>(f.toolbar, 0);
    auto* view = Widget<CTQMenu>(f.toolbar, 1);
    // Opening the menus directly, without the pointer, lets both be open at once so that their
    // widths can be compared.
    file->OpenMenu(kMenuDropDown, gfx::Color(30, 30, 30), {100, 132}, false);
    view->OpenMenu(kMenuDropDown, gfx::Color(30, 30, 30), {300, 132}, false);
    const CTQMenuBody* wide = file->GetMenuBody();
    const CTQMenuBody* small = view->GetMenuBody();
    // "Zoom" alone needs less than the least width, so it gets 7 units, 224 pixels.
    EXPECT_EQ(small->Items()[0]->GetWidth(), m_metrics.Scale(7.0f));
    const int longest = wide->Items()[1]->GetWidth();
    EXPECT_GT(longest, m_metrics.Scale(7.0f));
    // The longest entry sets the width for its whole menu, so the highlight and the clickable area
    // of a short entry reach the edge too.
    for (ITQToolbarItem* item : wide->Items()) EXPECT_EQ(item->GetWidth(), longest);
    EXPECT_EQ(wide->GetWidth(), longest);
}

TEST_F(MenuTest, MenusOpenAwayFromMonitorEdgesInsideTheWorkArea) {
    // The second monitor lies right of the first, from x 1920 to 4480, at scale 1.5, which makes
    // the unit 48 instead of 32. Its work area ends at y 1400, 40 pixels above its bottom.
    ASSERT_TRUE(SetVirtualMonitorsFromText("1920x1080+0+0/work=0,0,1920,1040*;2560x1440+1920+0@1.5/work=1920,0,4480,1400"));
    const HMONITOR second = MonitorFromPoint({3000, 500}, 0);
    auto metrics = CToolbarMetrics::ForMonitor(second, &m_colors);
    ASSERT_EQ(metrics->Scale(1.0f), 48);
    const int b = std::max(1, metrics->Scale(0.03125f));  // 2 at a unit of 48
    // 24 rows of 48 pixels make 1152. With the button near y 400 there is room neither below it,
    // up to 1400, nor above it, so the body has to be pushed.
    for (int i = 0; i < 24; ++i) m_items.Add(100 + i, "Entry");
    m_items.groups[5] = std::vector<int32_t>();
    for (int i = 0; i < 24; ++i) m_items.groups[5].push_back(100 + i);
    m_items.Add(5, "Long", true, 2.0f);

    struct Case {
        const char* what;
        RECT frame;
        int32_t menu;
        // Expected body rectangle edges; INT32_MIN: not checked.
        bool above;   // bottom edge meets the button's top
        bool pushed;  // bottom edge on the work area's bottom
    } cases[] = {
        {"room below", {2000, 100, 3000, 700}, 1, false, false},
        {"at the bottom of the work area: above the button", {2000, 1300, 3000, 1400}, 1, true, false},
        {"too tall both ways: pushed up to the bottom edge", {2000, 400, 3000, 900}, 5, false, true},
    };
    for (const Case& c : cases) {
        CMenuFrame f(metrics.get(), &m_tipping, c.frame, {c.menu});
        auto* menu = Widget<CTQMenu>(f.toolbar, 0);
        ClickAt(Centre(menu->GetSafeHwnd()));
        ASSERT_TRUE(menu->IsOpen()) << c.what;
        const RECT body = Rect(menu->GetMenuBody()->GetSafeHwnd());
        const RECT button = Rect(menu->GetSafeHwnd());
        EXPECT_GE(body.top, 0) << c.what;
        EXPECT_LE(body.bottom, 1400) << c.what;
        if (c.above) {
            EXPECT_EQ(body.bottom, button.top) << c.what;
        } else if (c.pushed) {
            EXPECT_EQ(body.bottom, 1400) << c.what;
        } else {
            // The offset is 0.96875 units, which is one unit less the border's 0.03125: 46.5
            // pixels before rounding at a unit of 48.
            EXPECT_EQ(body.top, button.top + metrics->Scale(0.96875f)) << c.what;
        }
        // The body's own height counts its content; the window adds a border above and one below.
        EXPECT_EQ(body.bottom - body.top, menu->GetMenuBody()->GetHeight() + 2 * b) << c.what;
        // Closed by hand because the frame and its toolbar are destroyed at the end of each pass.
        menu->CloseMenu();
    }
    // A side submenu near the right edge opens on its owner's left.
    CMenuFrame f(metrics.get(), &m_tipping, {4000, 100, 4480, 700}, {1});
    auto* file = Widget<CTQMenu>(f.toolbar, 0);
    ClickAt(Centre(file->GetSafeHwnd()));
    const RECT body = Rect(file->GetMenuBody()->GetSafeHwnd());
    EXPECT_LE(body.right, 4480);
    auto* recent = Widget<CTQMenu>(*file->GetMenuBody(), 1);
    MoveTo(Centre(recent->GetSafeHwnd()));
    ASSERT_TRUE(recent->IsOpen());
    const RECT sub = Rect(recent->GetMenuBody()->GetSafeHwnd());
    // On the left the submenu meets its owner's edge exactly, without the overlap it has on the
    // right.
    EXPECT_EQ(sub.right, Rect(recent->GetSafeHwnd()).left);
    file->CloseMenu();
}

// A menu taller than its monitor's work area fills the area's height from
// its top; the wheel over it (the frame keeps the focus) moves its rows up,
// three a notch, until the last row shows above the area's bottom edge,
// and back, never further.
TEST_F(MenuTest, AMenuTallerThanTheMonitorShowsItsRowsBetweenArrowsAndTheyAndTheWheelBringTheRestUp) {
    ASSERT_TRUE(SetVirtualMonitorsFromText("1280x800+0+0/work=0,0,1280,760*"));
    // The arrows' steps come on the test's clock.
    struct SDrivenClock {
        // The clock is global. A failed ASSERT returns from the test at once, and the destructor
        // still gives the real clock back.
        SDrivenClock() { SetDrivenClock(true); }
        ~SDrivenClock() { SetDrivenClock(false); }
    } clock;
    auto metrics = CToolbarMetrics::ForMonitor(MonitorFromPoint({100, 100}, 0), &m_colors);
    const int row = metrics->Scale(1.0f), half = metrics->Scale(0.5f);
    // At 32 pixels a row this makes 2560, well over the two pages of 760 that the click on the
    // arrow and the wheel need.
    constexpr int kRows = 80;
    for (int i = 0; i < kRows; ++i) m_items.Add(200 + i, "Entry");
    m_items.groups[6] = std::vector<int32_t>();
    for (int i = 0; i < kRows; ++i) m_items.groups[6].push_back(200 + i);
    m_items.Add(6, "Long", true, 2.0f);
    CMenuFrame f(metrics.get(), &m_tipping, {100, 300, 900, 700}, {6});
    auto* menu = Widget<CTQMenu>(f.toolbar, 0);
    ClickAt(Centre(menu->GetSafeHwnd()));
    ASSERT_TRUE(menu->IsOpen());
    CTQMenuBody& items = *menu->GetMenuBody();
    HWND body = items.GetSafeHwnd();
    ASSERT_GT(items.GetHeight(), 2 * 760) << "the case needs a menu more than two pages tall";
    EXPECT_EQ(Rect(body).top, 0);
    EXPECT_EQ(Rect(body).bottom, 760) << "the body fills the work area's height";

    // An arrow across the top and one across the bottom, over the rows.
    const int b = items.GetBorder();
    // The arrows are found by what lies under the pointer, which also proves that they sit above
    // the rows. Each is half a unit high inside the border: with a border of 1 and a half of 16
    // the probes are at y 9 and y 751.
    HWND up = WindowFromPoint({Centre(body).x, b + half / 2});
    HWND down = WindowFromPoint({Centre(body).x, 760 - b - half / 2});
    ASSERT_EQ(GetParent(up), body);
    ASSERT_EQ(GetParent(down), body);
    ASSERT_NE(up, down);
    EXPECT_EQ(Rect(up).top, b);
    EXPECT_EQ(Rect(down).bottom, 760 - b);
    HWND first = Widget<CTQButton>(items, 0)->GetSafeHwnd();
    HWND last = Widget<CTQButton>(items, items.Items().size() - 1)->GetSafeHwnd();
    // It opens with its first row just under the top arrow (its padding between).
    const int openTop = Rect(first).top;
    EXPECT_GE(openTop, Rect(up).bottom);
    EXPECT_LE(openTop, Rect(up).bottom + 2 * b);
    EXPECT_GT(Rect(last).bottom, 760) << "its last row is not on the monitor, yet";
    // The arrow that cannot move the rows further is faded.
    auto ink = [&](HWND arrow) {
        // The pixel is read from the body's picture, so the arrow's centre is turned from screen
        // into body coordinates. Colours are compared with each other below, never with a fixed
        // value.
        const RECT r = Rect(arrow);
        return HostPixel(body, (r.left + r.right) / 2 - Rect(body).left, (r.top + r.bottom) / 2 - Rect(body).top).argb;
    };
    // The menu has just opened at its first row, so the top arrow supplies the faded colour and
    // the bottom one the bright colour for the rest of the test.
    const uint32_t faded = ink(up), bright = ink(down);
    EXPECT_NE(faded, bright);

    // A click on the bottom arrow: the step its hover takes, then a page.
    const int page = 760 - 2 * (b + half);
    int top = Rect(first).top;
    ClickAt(Centre(down));
    // The pointer has to arrive before it can press, so the hover step of 16 is added to the page
    // of 726, and the rows go up by 742.
    EXPECT_EQ(Rect(first).top, top - half - page);
    EXPECT_TRUE(menu->IsOpen()) << "the arrows leave the menu open";
    EXPECT_EQ(ink(up), bright) << "the rows can go back now";

    // Resting on the top arrow walks the rows back, a step every 50 ms,
    // to the first row, and no further.
    MoveTo(Centre(up));
    // Read again after the move, because arriving on the arrow may already have taken a step.
    top = Rect(first).top;
    int steps = 0;
    // The limit of 400 ends the loop if the rows never get back.
    while (steps < 400 && Rect(first).top < openTop) {
        // 49 ms must move nothing and the 50th must take the step, which pins the interval from
        // both sides.
        AdvanceDrivenClock(49);
        PumpMessages();
        ASSERT_EQ(Rect(first).top, top) << "not before its time";
        AdvanceDrivenClock(1);
        PumpMessages();
        ++steps;
        // The last step may be shorter, since the rows stop exactly at their opening place.
        EXPECT_TRUE(Rect(first).top == top + half || Rect(first).top == openTop) << steps;
        top = Rect(first).top;
    }
    EXPECT_EQ(Rect(first).top, openTop);
    // 726 / 16 is 45 in whole steps, the least number that can cover the page.
    EXPECT_GE(steps, page / half) << "it walked back the page it went";
    // Time for four more steps passes with the pointer still on the arrow, and none may be taken.
    AdvanceDrivenClock(200);
    PumpMessages();
    EXPECT_EQ(Rect(first).top, openTop);
    EXPECT_EQ(ink(up), faded);

    // The wheel over the rows: three rows a notch, to the last row just
    // above the bottom arrow.
    MoveTo({Centre(body).x, 400});
    int notches = 0, lastTop = Rect(last).top;
    // The bottom arrow fades when the last row is reached, which ends the loop; 40 notches are
    // more than the 80 rows need at three a notch.
    while (notches < 40 && ink(down) != faded) {
        InjectMouseWheel(-WHEEL_DELTA);
        PumpMessages();
        ++notches;
        const int now = Rect(last).top;
        // A full notch is 96 pixels at a unit of 32. A shorter one is accepted only when it
        // reaches the end.
        EXPECT_TRUE(now == lastTop - 3 * row || ink(down) == faded) << notches << ": " << now;
        lastTop = now;
    }
    EXPECT_LE(Rect(last).bottom, Rect(down).top) << "the last row shows whole";
    EXPECT_GE(Rect(last).bottom, Rect(down).top - 2 * b) << "just above the arrow";
    EXPECT_EQ(Rect(body).top, 0) << "the body stays where it is";
    EXPECT_TRUE(menu->IsOpen()) << "the wheel leaves the menu open";
    const int end = Rect(last).top;
    InjectMouseWheel(-WHEEL_DELTA);
    PumpMessages();
    EXPECT_EQ(Rect(last).top, end) << "and no further";
    // A row moved up is still the one the pointer reaches.
    MoveTo(Centre(last));
    ClickAt(Centre(last));
    EXPECT_FALSE(menu->IsOpen()) << "a click on the last row closes the menu as it runs its entry";
}

// The top edge is left out where the body hangs from its button, so the two look like one shape.
// What remains depends on which of them is wider.
TEST_F(MenuTest, TheTopEdgeStaysOpenWhereTheBodyMeetsItsButton) {
    CMenuFrame f(&m_metrics, &m_tipping, {100, 100, 900, 600}, {1, 3});
    const gfx::Color background(30, 30, 30);
    struct Case {
        const char* what;
        size_t index;
        int openTo;  // the top edge is open from x 0 to here
    } cases[] = {
        {"wider than its button: edge right of the button", 0, m_metrics.Scale(2.0f) - 1},
        {"narrower than its button: no top edge", 1, -1},
    };
    for (const Case& c : cases) {
        auto* menu = Widget<CTQMenu>(f.toolbar, c.index);
        menu->OpenMenu(kMenuDropDown, background, {100, 300}, false);
        CTQMenuBody* body = menu->GetMenuBody();
        // The body is painted while messages are pumped, so this must come before its pixels are
        // read.
        PumpMessages();
        HWND h = body->GetSafeHwnd();
        // The window has one border pixel on each side of the body: 226 for a body of 224, with
        // the right corner at x 225.
        const int width = body->GetWidth() + 2;
        // Without a top edge only the right edge's corner pixel remains.
        const int openTo = c.openTo < 0 ? width - 1 : c.openTo;
        EXPECT_EQ(body->TopEdgeStart(), openTo) << c.what;
        // Samples the middle and the last open pixel, x 31 and 62 for "File". Green is enough to
        // tell the background's 30 from the border.
        for (int x : {openTo / 2, openTo - 1}) EXPECT_EQ(HostPixel(h, x, 0).G(), 30) << c.what << " x " << x;
        if (c.openTo >= 0) {
            EXPECT_NE(HostPixel(h, openTo + 2, 0).G(), 30) << c.what;
        }
        // The bottom edge is always drawn.
        EXPECT_NE(HostPixel(h, width / 2, body->GetHeight() + 1).G(), 30) << c.what;
        menu->CloseMenu();
    }
}

TEST_F(MenuTest, TheOverflowStripShowsIconsInOneRowAndIsNotTopmost) {
    CMenuFrame f(&m_metrics, &m_tipping, {100, 100, 900, 600}, {1});
    auto* menu = Widget<CTQMenu>(f.toolbar, 0);
    const std::vector<int32_t> overflow{11, -1, 12, 13};
    // The given list takes the place of the menu's own group. It is passed by address and outlives
    // the open menu here.
    menu->SetItemList(&overflow);
    menu->OpenMenu(kMenuStrip, gfx::Color(30, 30, 30), {100, 132}, true);
    CTQMenuBody* strip = menu->GetMenuBody();
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->GetKind(), kBodyStrip);
    EXPECT_FALSE(strip->ShowsText());
    EXPECT_EQ(GetWindowLongPtr(strip->GetSafeHwnd(), GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
    // Four entries give three items, as -1 becomes a separator.
    ASSERT_EQ(strip->Items().size(), 3u);
    // Starting at -1 lets the first item lie at x 0.
    int x = -1;
    for (ITQToolbarItem* item : strip->Items()) {
        EXPECT_EQ(item->GetY(), strip->Items()[0]->GetY());
        EXPECT_GT(item->GetX(), x);
        x = item->GetX();
        // Without its text an item shrinks to one unit, whatever width its name would need.
        EXPECT_EQ(item->GetWidth(), 32);
    }
    ASSERT_EQ(strip->GetSeparators().size(), 1u);
    // The separator stands in the gap after the first item, where -1 stood in the list.
    EXPECT_GT(strip->GetSeparators()[0], strip->Items()[0]->GetX() + 32);
    EXPECT_LT(strip->GetSeparators()[0], strip->Items()[1]->GetX());
    menu->CloseMenu();
}
