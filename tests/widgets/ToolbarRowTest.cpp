/*
 * Drives toolbars inside a real container window and checks their widths, overflow, stored widths,
 * grip, tips and drawing. The fixture registers an item lookup and an icon manager, Add creates a
 * toolbar from ids and hands it to the container, and the container's Layout places it by the size
 * the toolbar itself reports. Mouse input is injected in screen coordinates and takes effect once
 * messages are pumped. The lookup, icon manager, width store and virtual monitors are set through
 * free functions, so the code that sets them also clears them.
 */
#include <gtest/gtest.h>

#include <map>

#include "platform/Display.h"
#include "settings/ColorSettings.h"
#include "tests/widgets/WidgetTestSupport.h"
#include "widgets/Button.h"
#include "widgets/IconManager.h"
#include "widgets/Menu.h"
#include "widgets/ToolbarRow.h"
#include "widgets/ToolbarTip.h"
#include "tests/common/ScreenPng.h"

using namespace qvtest;

namespace {



// A container window that lays its rows out top to bottom, toolbars left to
// right at their widths.
class CRowContainer : public CWindowObject, public ITQToolbarContainer {
public:
    explicit CRowContainer(IToolbarMetrics* metrics, IToolbarTipping* tipping = nullptr) : ITQToolbarContainer(tipping) {
        // Set before CreateEx because painting the visible window goes through DrawBackground,
        // which dereferences m_metrics.
        m_metrics = metrics;
        EnsureClass("QvTestRowContainer");
        CreateEx(0, "QvTestRowContainer", "", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN,
                 {kOrigin.x, kOrigin.y, kOrigin.x + 900, kOrigin.y + 200}, nullptr);
    }
    // Deletes the toolbars while this object is still a complete CRowContainer, since each was
    // constructed with a pointer to it and may call its overrides.
    ~CRowContainer() override { DeleteAllToolbars(); }
    void DrawBackground(const SBackgroundPaint& p) override {
        p.graphics->FillRectangle(KitColor(*m_metrics, kToolbarBackgroundLightColor),
                                  {float(p.x), float(p.y), float(p.width), float(p.height)});
    }
    // Returns the same colour that DrawBackground fills with, whatever colour or point is passed,
    // so a toolbar that blends against its background matches the painted pixels.
    gfx::Color GetBackgroundColor(gfx::Color, POINT) override { return KitColor(*m_metrics, kToolbarBackgroundLightColor); }
    Position AddToolbar(ITQToolbar* toolbar, int rowStart, int index) override {
        // An index of -1 appends: the grip test adds its second toolbar that way and finds it to
        // the right of the first. The record must be in m_toolbars before Layout, which walks that
        // list.
        Position at = InsertRecord(toolbar, rowStart, index);
        Layout();
        return at;
    }
    // Starts a new row where a record has rowStart set and does not wrap by width. The row step is
    // the tallest toolbar so far: two 34-pixel toolbars that both start a row land at y 0 and y
    // 34.
    void Layout() override {
        int x = 0, y = 0, rowHeight = 0;
        bool first = true;
        for (SToolbarData& r : m_toolbars) {
            if (r.rowStart && !first) {
                x = 0;
                y += rowHeight;
                rowHeight = 0;
            }
            first = false;
            // Coordinates are relative to the container's client area. The size is read from the
            // toolbar, so a changed width shows up here without the container deciding it.
            SetWindowPos(r.toolbar->GetWnd(), nullptr, x, y, r.toolbar->GetWidth(), r.toolbar->GetHeight(),
                         SWP_NOZORDER | SWP_NOACTIVATE);
            x += r.toolbar->GetWidth();
            rowHeight = std::max(rowHeight, r.toolbar->GetHeight());
        }
        ++layouts;
    }
    void RemoveAllToolbars() override { DeleteAllToolbars(); }
    bool IsLocked() const override { return locked; }
    HWND GetWnd() override { return GetSafeHwnd(); }
    bool IsRedrawDeferred() const override { return m_updateCount > 0; }

    // What IsLocked reports; the grip test sets it directly between two drags.
    bool locked = false;
    int layouts = 0;

protected:
    void OnPaint(HDC hdc, const PAINTSTRUCT&) override {
        gfx::CGraphics g(hdc);
        RECT r = GetClientRect();
        DrawBackground({&g, 0, 0, r.right, r.bottom, 0, 0});
    }
};

// The owner item passed to Create. Its name supplies the second half of the overflow label "More
// Tools".
struct CGroup : CTestItem {
    CGroup() : CTestItem("Tools", 900, 900, -1.0f) {}
};

class ToolbarRowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetInput();
        SetVirtualMonitors({});
        LoadDefaultColors(m_colors);
        CreateIconManager(&m_colors);
        // Ids 1 to 5 resolve to buttons. Other ids used in the tests, such as -1 and 77, find no
        // item and so become separators.
        for (int id : {1, 2, 3, 4, 5}) m_items.items[id] = std::make_unique<CTestPlainButton>(id);
        SetToolbarItemLookup(&m_items);
    }
    void TearDown() override {
        // Pending messages are delivered while the lookup and the icon manager still exist,
        // because handling them may need either one.
        PumpMessages();
        SetToolbarItemLookup(nullptr);
        FreeIconManager();
        ResetInput();
    }
    // Creates a toolbar and gives it to the container, which deletes it later. A stored width of
    // -1 means the natural width, and rowStart 1 puts it on a row of its own. EXPECT_TRUE is used
    // because ASSERT_TRUE cannot return from a function with a result.
    CTQToolbar* Add(CRowContainer& container, const std::vector<int32_t>& ids, int rowStart = 1, float stored = -1.0f) {
        auto* toolbar = new CTQToolbar(&container);
        EXPECT_TRUE(toolbar->Create(&m_group, ids, stored));
        container.AddToolbar(toolbar, rowStart, -1);
        PumpMessages();
        return toolbar;
    }
    ColorSet m_colors;
    // Holds the address of m_colors, which is declared first and therefore destroyed after it.
    CToolbarMetrics m_metrics{&m_colors, 32, 4, 0.75f, 0.48f};
    CTestItemLookup<CTestPlainButton> m_items;
    CGroup m_group;
};

// Each item costs a 1-pixel gap plus the unit, so {1, 2} is 4 + 2 * 33 + 6 = 76 pixels. With two
// separators of 7 pixels each the width is 90, and the separator lines stand in the middle of
// their 6 pixels, at x 41 and 81.
TEST_F(ToolbarRowTest, NaturalSizeCountsItemsSeparatorsAndPads) {
    CRowContainer container(&m_metrics);
    const int left = 4, right = 6, top = 1, bottom = 1, unit = 32;
    const struct {
        std::vector<int32_t> ids;
        int width;
        std::vector<int> separators;
    } cases[] = {
        {{}, left + right, {}},
        {{1, 2}, left + 2 * (1 + unit) + right, {}},
        // A separator takes 0.2 units (6 pixels) plus the gap; an id without an item is one too.
        {{1, -1, 2, 77}, left + 2 * (1 + unit) + 2 * (1 + 6) + right, {left + 1 + unit + 1 + 3, left + 2 * (1 + unit) + 7 + 1 + 3}},
    };
    for (const auto& c : cases) {
        CTQToolbar* toolbar = Add(container, c.ids);
        EXPECT_EQ(toolbar->GetNaturalWidth(), c.width);
        EXPECT_EQ(toolbar->GetWidth(), c.width);
        EXPECT_EQ(toolbar->GetHeight(), top + unit + bottom);
        EXPECT_EQ(toolbar->GetSeparators(), c.separators);
        EXPECT_EQ(toolbar->GetOverflowLabel(), "More Tools");
        EXPECT_FALSE(IsWindowVisible(toolbar->GetOverflowButton()->GetSafeHwnd()));
        // Leaves the container empty, so the next case is laid out alone; the toolbar pointer must
        // not be used after this.
        container.RemoveAllToolbars();
    }
}

TEST_F(ToolbarRowTest, MoreOpensTheCutItemsAsAStripOfIcons) {
    CRowContainer container(&m_metrics);
    CTQToolbar* toolbar = Add(container, {1, -1, 2, 3});
    // One pixel short of the natural width is enough to bring up the overflow button. It needs
    // room itself, so item 1 alone stays on the toolbar.
    toolbar->SetWidth(toolbar->GetNaturalWidth() - 1, true);
    PumpMessages();
    auto* more = dynamic_cast<CTQMenu*>(toolbar->GetOverflowButton());
    ASSERT_NE(more, nullptr);
    RECT r{};
    GetWindowRect(more->GetSafeHwnd(), &r);
    // GetWindowRect gives screen coordinates, the same ones the injected input uses, so no
    // conversion is needed.
    InjectMouseMove({(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    InjectMouseButton(VK_LBUTTON, true);
    InjectMouseButton(VK_LBUTTON, false);
    PumpMessages();
    ASSERT_TRUE(more->IsOpen());
    CTQMenuBody* strip = more->GetMenuBody();
    EXPECT_EQ(strip->GetKind(), kBodyStrip);
    EXPECT_EQ(strip->Items().size(), 2u);  // items 2 and 3, led by a separator
    EXPECT_EQ(strip->GetSeparators().size(), 1u);
    EXPECT_FALSE(strip->ShowsText());
    // Closed while the toolbar that owns the button is still alive.
    more->CloseMenu();
}

TEST_F(ToolbarRowTest, NarrowingShowsMoreAndMovesTheCutItemsIntoTheOverflow) {
    CRowContainer container(&m_metrics);
    const struct {
        const char* what;
        std::vector<int32_t> ids;
        int narrowBy;
        int overflowIndex;
        std::vector<int32_t> overflowIds;
    } cases[] = {
        // The "More " button takes the room of the last item too.
        {"one pixel", {1, 2, 3}, 1, 1, {2, 3}},
        {"cut after a separator", {1, -1, 2, 3}, 1, 1, {-1, 2, 3}},
        {"four items", {1, 2, 3, 4}, 1, 2, {3, 4}},
        {"down to the minimum", {1, 2, 3, 4}, 1000, 0, {1, 2, 3, 4}},
    };
    for (const auto& c : cases) {
        CTQToolbar* toolbar = Add(container, c.ids);
        const int natural = toolbar->GetNaturalWidth();
        // Four items are 4 + 4 * 33 + 6 = 142 pixels wide, so narrowing by 1000 asks for -858. The
        // toolbar stops at its minimum, with all four items in the overflow.
        toolbar->SetWidth(natural - c.narrowBy, true);
        EXPECT_EQ(toolbar->GetOverflowIndex(), c.overflowIndex) << c.what;
        EXPECT_EQ(toolbar->GetOverflowIds(), c.overflowIds) << c.what;
        EXPECT_TRUE(IsWindowVisible(toolbar->GetOverflowButton()->GetSafeHwnd())) << c.what;
        // Items before the overflow index keep their windows visible; those from the index on are
        // hidden but remain in the list.
        const auto& items = toolbar->Items();
        for (size_t i = 0; i < items.size(); ++i)
            EXPECT_EQ(IsWindowVisible(dynamic_cast<CTQButton*>(items[i])->GetSafeHwnd()) != 0,
                      static_cast<int>(i) < c.overflowIndex)
                << c.what << " item " << i;
        // Zero or more marks a width set by the user. Returning to the natural width below resets
        // it to -1, the value for no stored width.
        EXPECT_GE(toolbar->GetStoredWidth(), 0.0f) << c.what;

        EXPECT_EQ(toolbar->SetWidth(natural, true), natural) << c.what;
        EXPECT_EQ(toolbar->GetOverflowIndex(), -1) << c.what;
        EXPECT_TRUE(toolbar->GetOverflowIds().empty()) << c.what;
        EXPECT_FALSE(IsWindowVisible(toolbar->GetOverflowButton()->GetSafeHwnd())) << c.what;
        for (ITQToolbarItem* item : items)
            EXPECT_TRUE(IsWindowVisible(dynamic_cast<CTQButton*>(item)->GetSafeHwnd())) << c.what;
        EXPECT_EQ(toolbar->GetStoredWidth(), -1.0f) << c.what;
        container.RemoveAllToolbars();
    }
}

TEST_F(ToolbarRowTest, AUserSetWidthIsWrittenToItsDefinitionEntry) {
    // Records each write in order, so the test can check both the target entry and the number of
    // writes.
    struct CStore : IToolbarWidthStore {
        void StoreToolbarWidth(int definition, int entry, float width) override {
            writes.push_back({definition, entry, width});
        }
        struct SWrite {
            int definition, entry;
            float width;
        };
        std::vector<SWrite> writes;
    } store;
    SetToolbarWidthStore(&store);
    CRowContainer container(&m_metrics);
    auto* toolbar = new CTQToolbar(&container);
    // The last two arguments name the definition and the entry under which the width is written.
    ASSERT_TRUE(toolbar->Create(&m_group, {1, 2, 3, 4, 5}, -1.0f, 10002, 3));
    container.AddToolbar(toolbar, 1, -1);
    auto* unstored = new CTQToolbar(&container);
    ASSERT_TRUE(unstored->Create(&m_group, {1, 2}));  // no definition entry
    container.AddToolbar(unstored, 1, -1);
    const int button = toolbar->GetOverflowButton()->GetWidth();
    // The stored width is in units and leaves out the pads, the button and 3 extra pixels. What
    // remains here is 64 pixels, so 64 / 32 = 2.0 is written.
    toolbar->SetWidth(toolbar->GetLeftPad() + button + toolbar->GetRightPad() + 64 + 3, true);
    // A request beyond the natural width counts as no user width and writes -1.
    toolbar->SetWidth(toolbar->GetNaturalWidth() + 10, true);
    // Without a definition entry nothing reaches the store, which is why exactly two writes are
    // expected below.
    unstored->SetWidth(10, true);
    ASSERT_EQ(store.writes.size(), 2u);
    EXPECT_EQ(store.writes[0].definition, 10002);
    EXPECT_EQ(store.writes[0].entry, 3);
    EXPECT_FLOAT_EQ(store.writes[0].width, 2.0f);
    EXPECT_FLOAT_EQ(store.writes[1].width, -1.0f);
    // The registered pointer refers to a local object, so it is cleared before that object goes
    // out of scope.
    SetToolbarWidthStore(nullptr);
}

TEST_F(ToolbarRowTest, AStoredWidthRecreatesTheToolbarAtThatWidth) {
    CRowContainer container(&m_metrics);
    CTQToolbar* toolbar = Add(container, {1, 2, 3, 4, 5}, 1, 3.0f);
    const int button = toolbar->GetOverflowButton()->GetWidth();
    // The inverse of storing: 3.0 units are 96 pixels, to which the button, both pads and the 3
    // extra pixels are added.
    EXPECT_EQ(toolbar->GetWidth(), button + toolbar->GetLeftPad() + toolbar->GetRightPad() + 96 + 3);
    EXPECT_FLOAT_EQ(toolbar->GetStoredWidth(), 3.0f);
    EXPECT_EQ(toolbar->GetPreferredWidth(), toolbar->GetWidth());
    // Never narrower than the pads and the button; the minimum is stored as
    // 0 and comes back as the minimum.
    const int minimum = toolbar->GetLeftPad() + button + toolbar->GetRightPad();
    EXPECT_EQ(toolbar->SetWidth(1, true), minimum);
    EXPECT_FLOAT_EQ(toolbar->GetStoredWidth(), 0.0f);
    CTQToolbar* again = Add(container, {1, 2, 3, 4, 5}, 1, toolbar->GetStoredWidth());
    // A stored 0 is restored through the same sum, minimum + 0 + 3. The result is 3 pixels above
    // the minimum but still leaves no room for an item.
    EXPECT_EQ(again->GetWidth(), minimum + 3);
    EXPECT_EQ(again->GetOverflowIndex(), 0);
}

TEST_F(ToolbarRowTest, DraggingTheGripPassesTheRestLeftwardsAndALockedContainerHasNoHotGrip) {
    CRowContainer container(&m_metrics);
    CTQToolbar* left = Add(container, {1, 2, 3});
    // rowStart 0 keeps this toolbar on the row of the first one, which gives it a left neighbour
    // to pass the rest of the drag to.
    CTQToolbar* right = Add(container, {4, 5}, 0);
    const int leftNatural = left->GetWidth(), rightNatural = right->GetWidth();
    const int rightMin = right->GetLeftPad() + right->GetOverflowButton()->GetWidth() + right->GetRightPad();
    // Grab the right toolbar's grip and drag it 100 pixels left.
    const POINT grip{kOrigin.x + right->GetX() + right->GetWidth() - 2, kOrigin.y + right->GetY() + 16};
    InjectMouseMove(grip);
    PumpMessages();
    EXPECT_TRUE(right->IsGripHot());
    InjectMouseButton(VK_LBUTTON, true);
    PumpMessages();
    EXPECT_TRUE(right->IsResizing());
    InjectMouseMove({grip.x - 100, grip.y});
    PumpMessages();
    EXPECT_EQ(right->GetWidth(), rightMin);
    // The right toolbar starts at 76 pixels and gives up 76 - rightMin. The left one loses
    // whatever is left of the 100 pixels and so starts to overflow.
    EXPECT_EQ(left->GetWidth(), leftNatural - (100 - (rightNatural - rightMin)));
    EXPECT_GT(left->GetOverflowIndex(), -1);
    InjectMouseButton(VK_LBUTTON, false);
    PumpMessages();
    EXPECT_FALSE(right->IsResizing());

    container.locked = true;
    // Enters the toolbar away from its grip first, so the next move is a move onto the grip from
    // inside the toolbar.
    InjectMouseMove({kOrigin.x + left->GetX() + 5, grip.y});
    PumpMessages();
    InjectMouseMove({kOrigin.x + left->GetX() + left->GetWidth() - 2, grip.y});
    PumpMessages();
    EXPECT_FALSE(left->IsGripHot());
    InjectMouseButton(VK_LBUTTON, true);
    InjectMouseButton(VK_LBUTTON, false);
    PumpMessages();
    EXPECT_FALSE(left->IsResizing());
    InjectMouseMove({kOrigin.x + 850, kOrigin.y + 150});
    PumpMessages();
}

// A toolbar's sizes come from the metrics of its monitor.
TEST_F(ToolbarRowTest, OnAMonitorAtScaleOneAndAHalfTheUnitIs48Pixels) {
    ASSERT_TRUE(SetVirtualMonitorsFromText("1920x1080+0+0*;2560x1440+1920+0@1.5"));
    const struct {
        POINT on;
        int unit, left, right, pad;
    } cases[] = {{{100, 100}, 32, 4, 6, 1}, {{2000, 100}, 48, 6, 9, 2}};
    for (auto c : cases) {
        // Declared before the container, which keeps a raw pointer to it, so it is destroyed after
        // the container.
        auto metrics = CToolbarMetrics::ForMonitor(MonitorFromPoint(c.on, MONITOR_DEFAULTTONEAREST), &m_colors);
        CRowContainer container(metrics.get());
        CTQToolbar* toolbar = Add(container, {1, 2});
        // The pads scale with the unit and round up from a half: 4, 6 and 1 become 6, 9 and 2. The
        // gap between items stays at 1 pixel, so the width at 48 is 6 + 2 * 49 + 9 = 113.
        EXPECT_EQ(toolbar->GetNaturalWidth(), c.left + 2 * (1 + c.unit) + c.right) << c.unit;
        EXPECT_EQ(toolbar->GetHeight(), c.pad + c.unit + c.pad) << c.unit;
        auto* button = dynamic_cast<CTQButton*>(toolbar->Items().at(0));
        EXPECT_EQ(button->GetWidth(), c.unit);
        ASSERT_NE(button->GetIcon(), nullptr);
        // The icon is produced at the unit's pixel size, not stretched from the 32-pixel one.
        EXPECT_EQ(button->GetIcon()->height, static_cast<uint32_t>(c.unit));
        container.RemoveAllToolbars();
    }
    SetVirtualMonitors({});
}

TEST_F(ToolbarRowTest, MovingToTheNextItemKeepsOneTipWindowAndChangesItsText) {
    // Tracks which toolbar is showing a tip. It is declared before the container that receives its
    // address, so it outlives it.
    IToolbarTipping host;
    CRowContainer container(&m_metrics, &host);
    CTQToolbar* toolbar = Add(container, {1, 2});
    auto* first = dynamic_cast<CTQButton*>(toolbar->Items().at(0));
    auto* second = dynamic_cast<CTQButton*>(toolbar->Items().at(1));
    auto centre = [&](CTQButton* b) {
        return POINT{kOrigin.x + toolbar->GetX() + b->GetX() + b->GetWidth() / 2, kOrigin.y + toolbar->GetY() + 16};
    };
    InjectMouseMove(centre(first));
    PumpMessages();
    CTQToolbarTip* tip = toolbar->GetTip();
    ASSERT_NE(tip, nullptr);
    // Kept separately so that IsWindow can be asked about the handle after the tip object is gone.
    HWND tipWindow = tip->GetSafeHwnd();
    EXPECT_TRUE(IsWindowVisible(tipWindow));
    EXPECT_EQ(tip->GetTextSource(), m_items.items[1].get());
    EXPECT_EQ(host.GetTippingToolbar(), toolbar);

    // The leave and the next hover arrive together, well within 10 ms.
    InjectMouseMove(centre(second));
    PumpMessages();
    EXPECT_EQ(toolbar->GetTip(), tip);
    EXPECT_EQ(tip->GetSafeHwnd(), tipWindow);
    EXPECT_EQ(tip->GetTextSource(), m_items.items[2].get());
    // The timer message is sent directly, so the test does not wait. The second item is hovered by
    // now, so the pending hide has no effect.
    SendMessage(toolbar->GetSafeHwnd(), WM_TIMER, CTQToolbar::kHideTipTimer, 0);  // the 10 ms pass
    EXPECT_EQ(toolbar->GetTip(), tip);

    // Leaving the toolbar hides the tip once the 10 ms pass.
    InjectMouseMove({kOrigin.x + 850, kOrigin.y + 150});
    PumpMessages();
    SendMessage(toolbar->GetSafeHwnd(), WM_TIMER, CTQToolbar::kHideTipTimer, 0);
    EXPECT_EQ(toolbar->GetTip(), nullptr);
    EXPECT_FALSE(IsWindow(tipWindow));
    EXPECT_EQ(host.GetTippingToolbar(), nullptr);
    EXPECT_EQ(toolbar->GetTipCount(), 0);

    // While the host suppresses tips none shows.
    host.EnableTips(false);
    InjectMouseMove(centre(first));
    PumpMessages();
    EXPECT_EQ(toolbar->GetTip(), nullptr);
    host.EnableTips(true);
    InjectMouseMove({kOrigin.x + 850, kOrigin.y + 150});
    PumpMessages();
}

TEST_F(ToolbarRowTest, SeparatorsAndGripAreDrawn) {
    CRowContainer container(&m_metrics);
    CTQToolbar* toolbar = Add(container, {1, -1, 2});
    PumpMessages();
    auto surface = GetWindowSurface(container.GetSafeHwnd());
    const COLORREF light = KitColorRef(m_metrics, kToolbarBackgroundLightColor);
    const COLORREF text = KitColorRef(m_metrics, kToolbarTextColor);
    // Surface pixels have red in bits 16 to 23, while a COLORREF has it in the low byte; the
    // lambda converts so that both sides compare in one format.
    auto at = [&](int x, int y) {
        const uint32_t v = surface->Pixel(x, y);
        return RGB(BYTE(v >> 16), BYTE(v >> 8), BYTE(v));
    };
    const int sep = toolbar->GetSeparators().at(0);
    // A blend of 205 parts background and 51 parts text out of 256, about one fifth text. The
    // integer division truncates, and the expected value has to do the same to match exactly.
    const COLORREF want = RGB((205 * GetRValue(light) + 51 * GetRValue(text)) / 256,
                              (205 * GetGValue(light) + 51 * GetGValue(text)) / 256,
                              (205 * GetBValue(light) + 51 * GetBValue(text)) / 256);
    EXPECT_EQ(at(toolbar->GetX() + sep, 16), want);
    EXPECT_EQ(at(toolbar->GetX() + sep + 2, 16), light);
    // The grip's outer edge is the brighter end of its gradient.
    const COLORREF edge = at(toolbar->GetX() + toolbar->GetWidth() - 1, 16);
    EXPECT_GT(GetGValue(edge), GetGValue(light) + 20);
    EXPECT_TRUE(SaveWindowPng(container.GetSafeHwnd(), "toolbar_row.png"));
}

}  // namespace
