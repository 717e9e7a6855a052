/*
 * Checks the layout pickers, the value-bound toolbar buttons and the drop-down and floating
 * toolbars by driving them with injected mouse input over a test frame. Picks end in fakes:
 * CFakeServices records commands, CFakePage and CFakeTab record direct calls. Several toolbars
 * here close themselves during a click, so the tests save the window handle beforehand and
 * afterwards ask just whether that window still exists.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "platform/Display.h"
#include "settings/ColorSettings.h"
#include "settings/DisableGUI.h"
#include "widgets/FloatingToolbar.h"
#include "widgets/IconManager.h"
#include "widgets/LayoutPicker.h"
#include "widgets/Menu.h"
#include "widgets/StateButton.h"
#include "widgets/ToolbarMetrics.h"
#include "widgets/ToolbarTip.h"
#include "widgets/WidgetServices.h"
#include "tests/widgets/WidgetTestSupport.h"
#include "tests/common/ScreenPng.h"

using namespace qvtest;

namespace {

struct CRun {
    std::string name;
    std::vector<std::pair<std::string, int32_t>> args;
};

// Records the commands instead of running them. The list grows for the whole test, so a later pick
// is found at the next index.
class CFakeServices : public IWidgetServices {
public:
    int RunCommand(const std::string& name, const std::vector<std::pair<std::string, int32_t>>& args) override {
        runs.push_back({name, args});
        return 0;
    }
    std::vector<CRun> runs;
};

class LayoutPickerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetInput();
        SetVirtualMonitors({});
        LoadDefaultColors(m_colors);
        // The icon manager is given m_colors, so the defaults are loaded first. The frame comes
        // last and is the first to go in TearDown, while the icon manager and the services are
        // still in place.
        CreateIconManager(&m_colors);
        SetWidgetServices(&m_services);
        m_frame = std::make_unique<CTestFrame>(RECT{100, 100, 900, 700});
        PumpMessages();
    }
    void TearDown() override {
        PumpMessages();
        m_frame.reset();
        SetWidgetServices(nullptr);
        FreeIconManager();
        ResetInput();
    }
    void MoveTo(POINT p) {
        InjectMouseMove(p);
        PumpMessages();
    }
    // Moves before pressing, so the target has seen the pointer arrive and its hover state is up
    // to date when the button goes down.
    void ClickAt(POINT p) {
        MoveTo(p);
        InjectMouseButton(VK_LBUTTON, true);
        InjectMouseButton(VK_LBUTTON, false);
        PumpMessages();
    }
    // The screen centre of the cell in column c, row r (from 1).
    static POINT CellCentre(CTQTileLayoutToolbar& picker, int c, int r) {
        // Cells are stored row by row. In a picker of 6 columns, column 2 of row 3 is index (3 -
        // 1) * 6 + 2 - 1 = 13. An item is not itself a window type, hence the cross cast.
        auto* w = dynamic_cast<CWindowObject*>(picker.Items()[static_cast<size_t>((r - 1) * picker.GetColumns() + c - 1)]);
        RECT rect{};
        GetWindowRect(w->GetSafeHwnd(), &rect);
        return {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
    }
    template <class T, class... A>
    T* OpenPicker(SIZE size, A... extra) {
        // Returned as a raw pointer because a picker may end its own life. A test that leaves it
        // open deletes it; after a pick or a press elsewhere the pointer must not be used again.
        auto* picker = new T(&m_metrics, extra...);
        EXPECT_TRUE(picker->Create(m_frame->GetSafeHwnd(), size, {200, 200}, 5, true));
        ShowWindow(picker->GetSafeHwnd(), SW_SHOWNOACTIVATE);
        UpdateWindow(picker->GetSafeHwnd());
        PumpMessages();
        return picker;
    }

    ColorSet m_colors;
    CFakeServices m_services;
    CToolbarMetrics m_metrics{&m_colors, 32, 4, 0.75f, 0.48f};
    std::unique_ptr<CTestFrame> m_frame;
};

struct CFakePage : IGridPageLayoutEdit {
    // Deletes the picker while that picker is still handling the click, so the pick has to finish
    // without its own members. Clearing the pointer lets the test see that this happened.
    void EndEditMode(bool) override {
        log += "end;";
        delete picker;
        picker = nullptr;
    }
    void SetGrid(int c, int r) override { log += "grid " + std::to_string(c) + "x" + std::to_string(r) + ";"; }
    void BeginEditMode(bool) override { log += "begin;"; }
    CTQTileLayoutToolbar* picker = nullptr;
    std::string log;
};

struct CFakeTab : IPrintLayoutTab {
    // Takes rows before columns, the reverse of SetGrid above.
    void SetRowsAndColumns(int r, int c) override { rows = r, columns = c; }
    int rows = 0, columns = 0;
};

}  // namespace

TEST_F(LayoutPickerTest, SizesAreClampedToEightAndCellsTouchRowByRow) {
    struct Case {
        SIZE asked;
        // 9 by 9 is cut to 8 by 8, while 3 by 0 keeps its three columns and simply has no cells.
        int columns, rows;
    } cases[] = {{{9, 9}, 8, 8}, {{6, 4}, 6, 4}, {{3, 0}, 3, 0}};
    for (const Case& c : cases) {
        auto* picker = OpenPicker<CTQGridLayout>(c.asked);
        EXPECT_EQ(picker->GetColumns(), c.columns);
        EXPECT_EQ(picker->GetRows(), c.rows);
        ASSERT_EQ(picker->Items().size(), static_cast<size_t>(c.columns * std::max(0, c.rows)));
        for (size_t i = 0; i < picker->Items().size(); ++i) {
            ITQToolbarItem* item = picker->Items()[i];
            // With 6 columns, item 7 is in column 7 % 6 = 1 and row 7 / 6 = 1, so it lies 32
            // pixels right of and below the first cell, with no gap between.
            EXPECT_EQ(item->GetX(), picker->GetLeftPad() + 32 * static_cast<int>(i % static_cast<size_t>(c.columns)));
            EXPECT_EQ(item->GetY(), m_metrics.Scale(0.0625f) + 32 * static_cast<int>(i / static_cast<size_t>(c.columns)));
        }
        if (c.rows > 0) {
            EXPECT_EQ(picker->GetWidth(), c.columns * 32 + 2 * m_metrics.Scale(0.09375f));
        }
        delete picker;
    }
}

TEST_F(LayoutPickerTest, HoverLightsTheBlockAndTipsItsSize) {
    auto* picker = OpenPicker<CTQGridLayout>({6, 4});
    struct Step {
        int c, r;
        // The lit block reaches from the first cell to the one under the pointer, so the count is
        // c * r: 3 * 2 = 6. The steps shrink and then grow the block, which shows that old cells
        // are also put out.
        int lit;
        const char* tip;
    } steps[] = {{3, 2, 6, "3x2 layout"}, {1, 1, 1, "1x1 layout"}, {6, 4, 24, "6x4 layout"}};
    CTQToolbarTip* tip = nullptr;
    for (const Step& s : steps) {
        MoveTo(CellCentre(*picker, s.c, s.r));
        EXPECT_EQ(picker->LitCellCount(), s.lit) << s.tip;
        ASSERT_NE(picker->GetTip(), nullptr) << s.tip;
        EXPECT_EQ(picker->GetTip()->GetTextSource()->GetName(), s.tip);
        if (!tip) tip = picker->GetTip();
        EXPECT_EQ(picker->GetTip(), tip) << s.tip;  // one tip window throughout
    }
    EXPECT_TRUE(SaveScreenPng("layout_picker.png"));
    // Off the cells: the 10 ms timer ends the tip and clears the block.
    MoveTo({850, 650});
    // Sent directly, so the handler has run when the call returns and the test need not wait for a
    // real timer. The pointer must already be off the cells.
    SendMessage(picker->GetSafeHwnd(), WM_TIMER, CTQToolbar::kHideTipTimer, 0);
    EXPECT_EQ(picker->LitCellCount(), 0);
    EXPECT_EQ(picker->GetTip(), nullptr);
    delete picker;
}

TEST_F(LayoutPickerTest, PicksReachTheirTargetsAndThePickerGoes) {
    {
        auto* grid = OpenPicker<CTQGridLayout>({6, 4});
        // Taken before the click, since the picker is gone afterwards.
        HWND h = grid->GetSafeHwnd();
        ClickAt(CellCentre(*grid, 2, 3));
        EXPECT_FALSE(IsWindow(h));
        ASSERT_EQ(m_services.runs.size(), 1u);
        EXPECT_EQ(m_services.runs[0].name, "SetGridMode");
        EXPECT_EQ(m_services.runs[0].args, (std::vector<std::pair<std::string, int32_t>>{{"X", 2}, {"Y", 3}, {"Mode", 0}}));
        // The picker registered with the frame when it opened; a listener left behind would be
        // called at the next press.
        EXPECT_EQ(m_frame->ListenerCount(), 0u);
    }
    {
        auto* tile = OpenPicker<CTQTileLayout>({6, 4});
        ClickAt(CellCentre(*tile, 4, 1));
        ASSERT_EQ(m_services.runs.size(), 2u);
        EXPECT_EQ(m_services.runs[1].name, "SetTileMode");
        EXPECT_EQ(m_services.runs[1].args, (std::vector<std::pair<std::string, int32_t>>{{"cx", 4}, {"cy", 1}}));
    }
    {
        CFakePage page;
        // The page must know its picker before the click, because EndEditMode deletes it through
        // this pointer.
        page.picker = OpenPicker<CTQPageGridLayout>({4, 4}, static_cast<IGridPageLayoutEdit*>(&page));
        ClickAt(CellCentre(*page.picker, 3, 2));
        // Edit mode ends before the grid changes and begins again after it; the log fixes that
        // order.
        EXPECT_EQ(page.log, "end;grid 3x2;begin;");
        EXPECT_EQ(page.picker, nullptr);
    }
    {
        CFakeTab tab;
        auto* print = OpenPicker<CTQPrintPreviewLayout>({9, 9}, static_cast<IPrintLayoutTab*>(&tab));
        HWND h = print->GetSafeHwnd();
        ClickAt(CellCentre(*print, 8, 5));
        // Cell (8, 5) exists because 9 by 9 was cut to 8 columns. Unequal numbers reveal any swap
        // of rows and columns.
        EXPECT_EQ(tab.rows, 5);
        EXPECT_EQ(tab.columns, 8);
        EXPECT_FALSE(IsWindow(h));
    }
}

TEST_F(LayoutPickerTest, APressElsewhereInTheFrameClosesThePicker) {
    CWindowObject panel;
    panel.EnsureClass("QvTestPanel");
    // A child window, because Windows tells a parent of presses in its children through
    // WM_PARENTNOTIFY, and the frame passes that on to its listeners.
    panel.CreateEx(0, "QvTestPanel", "", WS_CHILD | WS_VISIBLE, {400, 300, 700, 500}, m_frame->GetSafeHwnd());
    auto* picker = OpenPicker<CTQGridLayout>({6, 4});
    HWND h = picker->GetSafeHwnd();
    ClickAt({600, 500});
    EXPECT_FALSE(IsWindow(h));
    // Closing this way is not a pick, so no command may run.
    EXPECT_TRUE(m_services.runs.empty());
}

TEST_F(LayoutPickerTest, StateHoverAndGivenStateButtons) {
    CTestToolbar toolbar(&m_metrics, kShowIcon);
    CTestItem item("Cine", 7, 1236, 1.0f);
    SInputData<int32_t> state(7, 0);
    CTQStateButton stateButton;
    ASSERT_TRUE(stateButton.Create(item, &state, toolbar));
    // The value 2 gives the checked look without counting as checked, so the first click below
    // goes to 1 instead of 0, and the second to 0.
    state.Set(2);
    EXPECT_EQ(stateButton.GetState(), kButtonChecked);
    EXPECT_FALSE(stateButton.IsChecked());
    auto centre = [](CWindowObject& w) {
        RECT r{};
        GetWindowRect(w.GetSafeHwnd(), &r);
        return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    };
    ClickAt(centre(stateButton));
    EXPECT_EQ(state.Get(), 1);
    ClickAt(centre(stateButton));
    EXPECT_EQ(state.Get(), 0);

    SInputData<int32_t> hovered(8, 0);
    CTQHoverButton hoverButton;
    ASSERT_TRUE(hoverButton.Create(item, &hovered, toolbar));
    MoveTo(centre(hoverButton));
    // The value follows the pointer: 1 while it is over the button, 0 once it leaves. The click in
    // between changes nothing.
    EXPECT_EQ(hovered.Get(), 1);
    InjectMouseButton(VK_LBUTTON, true);
    InjectMouseButton(VK_LBUTTON, false);
    PumpMessages();
    EXPECT_EQ(hovered.Get(), 1);
    EXPECT_EQ(hoverButton.GetState(), kButtonInert);
    MoveTo({850, 650});
    EXPECT_EQ(hovered.Get(), 0);

    // Radio: two buttons on one value.
    SInputData<int32_t> mode(9, 1);
    // Declared before the buttons that attach to it, so it is destroyed after them.
    CDisableGUI group;
    // The constructor argument is the value a button stands for: one is checked while mode is 1,
    // two while it is 2.
    CTQGivenStateButton one(1), two(2);
    ASSERT_TRUE(one.Create(item, &mode, toolbar));
    ASSERT_TRUE(two.Create(item, &mode, toolbar));
    one.AttachDisableGroup(&group);
    two.AttachDisableGroup(&group);
    EXPECT_EQ(one.GetState(), kButtonChecked);
    ClickAt(centre(two));
    EXPECT_EQ(mode.Get(), 2);
    EXPECT_EQ(one.GetState(), kButtonNormal);
    EXPECT_TRUE(two.IsChecked());
    ClickAt(centre(two));  // a second click keeps the choice
    EXPECT_EQ(mode.Get(), 2);
    auto hold = group.CreateItem();
    hold->Disable();
    EXPECT_EQ(one.GetState(), kButtonDisabled);
    EXPECT_EQ(two.GetState(), kButtonDisabled);
    // A change of value while disabled must not bring the checked look back; it shows once the
    // hold is released.
    mode.Set(1);
    EXPECT_EQ(one.GetState(), kButtonDisabled);
    ClickAt(centre(two));
    EXPECT_EQ(mode.Get(), 1);  // a disabled command's button sets nothing
    hold->Enable();
    EXPECT_EQ(one.GetState(), kButtonChecked);
    EXPECT_EQ(two.GetState(), kButtonNormal);
}

TEST_F(LayoutPickerTest, DropDownToolbarsOpenUnderTheirButtonAndCloseOnAPlainItem) {
    // These items own the values that the widgets set, so they are declared before the toolbars
    // and outlive them. That also lets plain.value be read after the toolbar has closed.
    CTestButtonItem plain("Apply", 1, false), menu("More", 2, true);
    // A drop-down under a 20-pixel button: the top edge is drawn right of it.
    auto* drop = new CTQSDFloatingToolbar(&m_metrics);
    // The rectangle is the button's: the toolbar takes its left edge, 300, and starts at its
    // bottom, 230.
    ASSERT_TRUE(drop->Create(m_frame->GetSafeHwnd(), {300, 200, 320, 230}, 5, true));
    drop->AddItem(&menu);
    drop->AddItem(&plain);
    ShowWindow(drop->GetSafeHwnd(), SW_SHOWNOACTIVATE);
    PumpMessages();
    HWND h = drop->GetSafeHwnd();
    RECT r{};
    GetWindowRect(h, &r);
    EXPECT_EQ(r.left, 300);
    EXPECT_EQ(r.top, 230);
    EXPECT_EQ(drop->GetFrameGapEnd(), drop->GetWidth() - 20);
    const gfx::Color frameColor = HostPixel(h, drop->GetWidth() - 3, 0);
    // x = 10 lies under the 20-pixel button, where the top edge is left open; width - 3 lies to
    // the right of it, on the drawn line.
    const gfx::Color open = HostPixel(h, 10, 0);
    EXPECT_NE(frameColor.G(), open.G());
    EXPECT_EQ(HostPixel(h, drop->GetWidth() - 1, 10).G(), frameColor.G());  // right edge
    // A menu item keeps it; a plain item closes it and sets its value.
    auto* menuWidget = dynamic_cast<CWindowObject*>(drop->Items()[0]);
    RECT m{};
    GetWindowRect(menuWidget->GetSafeHwnd(), &m);
    ClickAt({(m.left + m.right) / 2, (m.top + m.bottom) / 2});
    // Stops the test here if the menu item closed the toolbar, since the lines below still use
    // drop.
    ASSERT_TRUE(IsWindow(h));
    auto* plainWidget = dynamic_cast<CWindowObject*>(drop->Items()[1]);
    GetWindowRect(plainWidget->GetSafeHwnd(), &m);
    ClickAt({(m.left + m.right) / 2, (m.top + m.bottom) / 2});
    EXPECT_FALSE(IsWindow(h));
    EXPECT_EQ(plain.value.Get(), 1);
    EXPECT_EQ(m_frame->ListenerCount(), 0u);

    // Anchored by its right edge, a floating toolbar grows to the left.
    CTQFloatingToolbar floating(&m_metrics);
    ASSERT_TRUE(floating.Create(m_frame->GetSafeHwnd(), {600, 400}, CTQFloatingToolbar::kRightAtAnchor |
                                                                          CTQFloatingToolbar::kBottomAtAnchor));
    CTestButtonItem a("A", 3, false), b("B", 4, false);
    // The corner is checked after both additions, because the toolbar has to move left as it grows
    // to keep its right edge at 600.
    for (CTestButtonItem* item : {&a, &b}) {
        floating.AddItem(item);
        GetWindowRect(floating.GetSafeHwnd(), &r);
        EXPECT_EQ(r.right, 600);
        EXPECT_EQ(r.bottom, 400);
    }
    // r still holds the rectangle after the second item: two 32-pixel buttons and 1 pixel make 65,
    // plus the pad on both sides.
    EXPECT_EQ(r.right - r.left, 2 * 32 + 1 + 2 * m_metrics.Scale(0.03125f));
}
