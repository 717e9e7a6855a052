// The main frame's toolbars: the four containers around the middle the
// splitter takes, filled from the stored rows, following a container that
// grows.

#include "tests/common/MessagePump.h"
#include "tests/common/ScreenPng.h"
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "app/frames/FrameToolbars.h"
#include "platform/Display.h"
#include "platform/MessageQueue.h"
#include "settings/ColorSettings.h"
#include "widgets/Button.h"
#include "widgets/FrameToolbarContainer.h"
#include "widgets/IconManager.h"
#include "widgets/ToolbarMetrics.h"
#include "widgets/ToolbarRow.h"

namespace {

// One object is both the description a button is created with and the factory that creates it. A
// button is also given the address of the item's value, so an item has to live longer than the
// buttons made from it.
struct CFtItem : IDescriptionInfo, IToolbarWidgetFactory {
    explicit CFtItem(int32_t i) : id(i), value(static_cast<uint32_t>(i), 0) {}
    std::string GetName() const override { return "Item " + std::to_string(id); }
    std::string GetDescription() const override { return GetName(); }
    int32_t GetId() const override { return id; }
    int32_t GetIconId() const override { return 1236; }
    float GetWidth() const override { return 1.0f; }
    float GetHeight() const override { return 1.0f; }
    // Returns nullptr when the button can't be created, after deleting it, so a caller never gets
    // a half-made widget. The item keeps no pointer to a button it returns.
    ITQToolbarItem* CreateWidget(ITQToolbar& toolbar) override {
        auto* button = new CTQButton;
        if (!button->Create(*this, &value, toolbar)) {
            delete button;
            return nullptr;
        }
        return button;
    }
    int32_t id;
    SInputData<int32_t> value;
};

// The command layer's part: items by id and the rows stored per container.
struct CFtCommands : IToolbarItemLookup, IToolbarRowsBuilder {
    // The pointer is only lent: the items map goes on owning the item, and an unknown id gives
    // nullptr.
    IToolbarWidgetFactory* FindToolbarItem(int32_t id) override {
        auto it = items.find(id);
        return it == items.end() ? nullptr : it->second.get();
    }
    // The id is recorded before the rows are looked up, so the list of built containers also shows
    // those that have no rows stored and stay empty.
    void BuildToolbarRows(int containerId, ITQToolbarContainer& container) override {
        built.push_back(containerId);
        auto it = rows.find(containerId);
        if (it == rows.end()) return;
        bool first = true;
        for (const std::vector<int32_t>& ids : it->second) {
            auto* toolbar = new CTQToolbar(&container);
            toolbar->Create(nullptr, ids);
            // The second argument is 1 for a toolbar that begins a new row and 0 for one that
            // joins the current row. Two stored toolbars give 1, 1 by default, and 1, 0 with
            // oneRow set.
            container.AddToolbar(toolbar, first || !oneRow ? 1 : 0, -1);
            first = false;
        }
    }
    // Clearing this map or replacing an entry deletes the items, so the toolbars showing them must
    // be taken down first.
    std::map<int32_t, std::unique_ptr<CFtItem>> items;
    // Keyed by container id; each inner list holds the item ids of one toolbar, in order.
    std::map<int, std::vector<std::vector<int32_t>>> rows;
    std::vector<int> built;
    // All toolbars of a container in one row, not one row each.
    bool oneRow = false;
};

// A bare parent for the containers, filled with a magenta that shows wherever no child window
// covers it. WS_CLIPCHILDREN keeps that fill out of the children's area, so a pixel read there
// tells what the child drew. The tests declare the frame before the toolbar manager, so the
// manager is destroyed while the window still exists.
class CFtFrame : public CWindowObject {
public:
    explicit CFtFrame(int width = 1200) {
        EnsureClass("QvFtFrame");
        CreateEx(0, "QvFtFrame", "", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, {0, 0, width, 800}, nullptr);
    }
    ~CFtFrame() override { DestroyWindow(); }

protected:
    void OnPaint(HDC hdc, const PAINTSTRUCT&) override {
        gfx::CGraphics g(hdc);
        g.Clear(gfx::Color(255, 0, 255));
    }
};

// The kit, the icons and the command layer's stand-in for one test.
class FrameToolbarsFixture : public ::testing::Test {
protected:
    // The lookup and the rows builder are global and have to be set before a test calls Create on
    // its toolbar manager, which asks the builder for the rows straight away.
    void SetUp() override {
        ResetInput();
        SetVirtualMonitors({});
        LoadDefaultColors(colors);
        CreateIconManager(&colors);
        SetToolbarItemLookup(&commands);
        SetToolbarRowsBuilder(&commands);
    }
    // Runs after the locals of the test body are gone, so no toolbar is left when the icons are
    // freed. The global pointers are cleared because the command object they point to dies with
    // the fixture.
    void TearDown() override {
        SetToolbarItemLookup(nullptr);
        SetToolbarRowsBuilder(nullptr);
        FreeIconManager();
    }
    // Both ends are included: 1 and 3 make the items 1, 2 and 3. An id already in the map gets a
    // new item, and the old one is deleted.
    void AddItems(int32_t first, int32_t last) {
        for (int32_t id = first; id <= last; ++id) commands.items[id] = std::make_unique<CFtItem>(id);
    }
    static int ToolbarsIn(const CTQFrameToolbarContainer& container) { return int(container.ToolbarCount()); }

    ColorSet colors;
    CFtCommands commands;
    CToolbarMetrics metrics{&colors, 32, 4, 0.75f, 0.48f};
};

}  // namespace

// Sets up and clears the globals by hand instead of using the fixture. The inner block matters: it
// destroys the manager and the frame before the lookup is reset and the icon manager is freed.
TEST(FrameToolbars, TheContainersSurroundTheMiddleAndAGrowingContainerMovesIt) {
    ResetInput();
    SetVirtualMonitors({});
    ColorSet colors;
    LoadDefaultColors(colors);
    CreateIconManager(&colors);
    CFtCommands commands;
    for (int32_t id = 1; id <= 6; ++id) commands.items[id] = std::make_unique<CFtItem>(id);
    commands.rows[101000] = {{1, 2, 3}};
    SetToolbarItemLookup(&commands);
    SetToolbarRowsBuilder(&commands);
    CToolbarMetrics metrics(&colors, 32, 4, 0.75f, 0.48f);
    {
        CFtFrame frame;
        int relayouts = 0;
        CFrameToolbarManager toolbars(&metrics, [&] { ++relayouts; });
        ASSERT_TRUE(toolbars.Create(frame.GetSafeHwnd()));
        // Create asks for the rows of each container once, in this order, whether or not any are
        // stored. Only 101000, the top one, has a row here.
        EXPECT_EQ(commands.built, (std::vector<int>{101000, 101003, 101002, 101001}));
        const RECT area{0, 32, 1200, 800};
        const RECT middle = toolbars.Layout(area);
        const int top = toolbars.Top()->GetThickness();
        EXPECT_GE(top, 32);
        // The middle is measured from the area and not from the window: with the area starting at
        // 32, a top container 40 thick would put the middle at 72.
        EXPECT_EQ(middle.top, area.top + top);
        EXPECT_EQ(middle.left, toolbars.Left()->GetThickness());
        EXPECT_EQ(middle.right, 1200 - toolbars.Right()->GetThickness());
        EXPECT_EQ(middle.bottom, 800 - toolbars.Bottom()->GetThickness());
        // A layout the frame asked for does not call the frame back.
        relayouts = 0;
        toolbars.Layout(area);
        EXPECT_EQ(relayouts, 0);
        // The top container shows its toolbar where the frame's fill was.
        RedrawWindow(frame.GetSafeHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        // Samples the middle of the strip's height: for a thickness of 40 that is y = 32 + 20 =
        // 52. The redraw before it paints at once, so the surface is up to date.
        const uint32_t inTop = GetWindowSurface(frame.GetSafeHwnd())->Pixel(600, area.top + top / 2);
        // The mask drops the top byte, leaving the three colour bytes to compare with the frame's
        // magenta. Any other colour proves that the container painted there.
        EXPECT_NE(inTop & 0xFFFFFF, 0xFF00FFu);
        SaveWindowPng(frame.GetSafeHwnd(), "test_frame_toolbars.png");

        // A toolbar added to the bottom container on its own moves the middle.
        auto* bar = new CTQToolbar(toolbars.Bottom());
        bar->Create(nullptr, {6});
        toolbars.Bottom()->AddToolbar(bar, 1, -1);
        toolbars.Bottom()->Layout();
        // Messages still queued are handled before the count is read, so a callback that arrives
        // through the queue is counted too. The check asks for at least one call, as the exact
        // number is not part of the rule.
        DrainThreadMessages();
        EXPECT_GT(toolbars.Bottom()->GetThickness(), 0);
        EXPECT_GE(relayouts, 1);
        EXPECT_EQ(toolbars.Layout(area).bottom, 800 - toolbars.Bottom()->GetThickness());
    }
    SetToolbarItemLookup(nullptr);
    SetToolbarRowsBuilder(nullptr);
    FreeIconManager();
}

// A reloaded layout: the toolbars go before the items they show are deleted
// (ASan sees a button that outlives its item), and the new layout's toolbars
// come, with the splitter following the thicker bottom.
TEST_F(FrameToolbarsFixture, AReloadTakesTheToolbarsDownBeforeTheItemsGoAndBuildsTheNewLayout) {
    AddItems(1, 3);
    commands.rows[101000] = {{1, 2, 3}};
    CFtFrame frame;
    int relayouts = 0;
    CFrameToolbarManager toolbars(&metrics, [&] { ++relayouts; });
    ASSERT_TRUE(toolbars.Create(frame.GetSafeHwnd()));
    const RECT area{0, 32, 1200, 800};
    toolbars.Layout(area);
    ASSERT_EQ(ToolbarsIn(*toolbars.Top()), 1);
    EXPECT_EQ(toolbars.Bottom()->GetThickness(), 0);

    IFrameToolbars& frameToolbars = toolbars;
    // After this no toolbar may refer to an item, which is what allows the items to be cleared
    // below. The containers themselves stay, and the same manager is filled again by the reload.
    frameToolbars.Unload();
    EXPECT_EQ(ToolbarsIn(*toolbars.Top()), 0);
    int children = 0;
    // The comma expression counts the window and returns TRUE, which keeps the enumeration going;
    // a false value would stop it at the first child.
    EnumChildWindows(toolbars.Top()->GetSafeHwnd(), [&](HWND) { return ++children, TRUE; });
    EXPECT_EQ(children, 0) << "a toolbar window outlived the unload";
    commands.items.clear();
    AddItems(7, 9);
    // The new ids don't overlap the old ones, so a toolbar still asking for item 1 would find
    // nothing. With oneRow off, the top gets two rows and the bottom, empty until now, gets one.
    commands.rows = {{101000, {{7}, {8}}}, {101001, {{9}}}};
    relayouts = 0;
    frameToolbars.Reload();
    DrainThreadMessages();
    EXPECT_EQ(ToolbarsIn(*toolbars.Top()), 2);
    EXPECT_EQ(ToolbarsIn(*toolbars.Bottom()), 1);
    EXPECT_GT(toolbars.Bottom()->GetThickness(), 0);
    EXPECT_GE(relayouts, 1) << "the frame did not lay out the thicker toolbars";
    EXPECT_EQ(toolbars.Layout(area).bottom, 800 - toolbars.Bottom()->GetThickness());
}

// On a 1024-wide monitor the top row is longer than the strip: its toolbars
// give way at the right and leave the logo clear.
TEST_F(FrameToolbarsFixture, ANarrowStripKeepsItsLogoClearOfTheLastToolbar) {
    AddItems(1, 30);
    commands.rows[101000] = {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
                             {16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30}};
    commands.oneRow = true;
    for (int width : {1024, 1600}) {
        SCOPED_TRACE(width);
        CFtFrame frame(width);
        CFrameToolbarManager toolbars(&metrics, [] {});
        ASSERT_TRUE(toolbars.Create(frame.GetSafeHwnd()));
        toolbars.Layout({0, 0, width, 800});
        DrainThreadMessages();
        const CTQFrameToolbarContainer& top = *toolbars.Top();
        ASSERT_EQ(ToolbarsIn(top), 2);
        ASSERT_NE(top.GetLogo(), nullptr);
        // The logo's left edge, taken as the strip's width less the logo's width and a margin of
        // one scaled unit at the right.
        const int logoLeft = width - top.GetLogo()->Width() - metrics.Scale(1.0f);
        const ITQToolbar* last = top.ToolbarAt(1);
        const int preferred = top.ToolbarAt(0)->GetPreferredWidth() + last->GetPreferredWidth();
        EXPECT_LE(last->m_x + last->GetWidth(), logoLeft) << "the last toolbar runs under the logo";
        // Which case applies depends on the logo's width, so it is worked out here and not tied to
        // one of the two widths. Say the logo starts at 900 and the slack is 4: toolbars wanting
        // 880 together must get their full width, while 898 makes 902 and the last one must
        // shrink.
        if (preferred + metrics.Scale(0.125f) <= logoLeft)
            EXPECT_EQ(last->GetWidth(), last->GetPreferredWidth()) << "room enough, yet the toolbar gave way";
        else
            EXPECT_LT(last->GetWidth(), last->GetPreferredWidth());
        RedrawWindow(frame.GetSafeHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        SaveWindowPng(frame.GetSafeHwnd(), "test_frame_toolbars_" + std::to_string(width) + ".png");
    }
}
