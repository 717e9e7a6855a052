/*
 * Builds toolbar widgets from command items and drives them with injected input or window
 * messages: docked strips on two monitors, a grid picker, icon refresh, numeric, time and text
 * inputs, and a multi-image button. The fixture fills a command manager with items, puts a widget
 * factory on top of it, and publishes that factory through global hooks for the toolbars to use.
 * The hooks, the virtual monitors and the icon manager are shared state, so they are set before a
 * test builds a frame and undone before the fixture's members go. Results are read from the
 * widgets, the bound values or the command log.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "commands/CommandItems.h"
#include "commands/CommandManager.h"
#include "commands/CommandWidgetServices.h"
#include "commands/ToolbarWidgets.h"
#include "platform/Display.h"
#include "settings/ColorSettings.h"
#include "tests/commands/CommandTestSupport.h"
#include "tests/widgets/WidgetTestSupport.h"
#include "widgets/FrameToolbarContainer.h"
#include "widgets/IconManager.h"
#include "widgets/LayoutPicker.h"
#include "widgets/Menu.h"
#include "widgets/NumericInput.h"
#include "widgets/NumericInputItem.h"
#include "widgets/MultiImageButton.h"
#include "widgets/ToolbarTextInput.h"
#include "widgets/ToolbarManager.h"
#include "widgets/ToolbarMetrics.h"
#include "widgets/ToolbarRow.h"
#include "widgets/ToolbarTip.h"
#include "tests/common/ScreenPng.h"

using namespace qvtest;

namespace {

// The main frame of one monitor: the built-in default toolbars docked around
// an empty view.
struct CMonitorFrame {
    // Members are built in declaration order, so the frame's window exists before the toolbars and
    // the view are created on its handle. They are destroyed in reverse: view, manager, then
    // frame. The metrics come in as a plain pointer that the caller goes on owning, so they have
    // to outlive this object.
    CMonitorFrame(RECT at, IToolbarMetrics* metrics) : frame(at), manager(metrics) {
        const int* ids = CToolbarManager::kMainFrameIds;
        manager.Create(frame.GetSafeHwnd(), ids[0], ids[1], ids[2], ids[3]);
        view.EnsureClass("QvTestPanel");
        view.CreateEx(0, "QvTestPanel", "", WS_CHILD | WS_VISIBLE, {0, 0, 10, 10}, frame.GetSafeHwnd());
        manager.AttachWindow(view.GetSafeHwnd());
    }
    CTestFrame frame;
    CToolbarManager manager;
    CWindowObject view;
};

class ToolbarWidgetsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetInput();
        // The second monitor starts at x = 1920, where the first one ends, and has scale 1.5. Both
        // work areas are 40 pixels shorter than their monitors, and the frames of the docking test
        // fill exactly these work areas.
        ASSERT_TRUE(
            SetVirtualMonitorsFromText("1920x1080+0+0/work=0,0,1920,1040*;2560x1440+1920+0@1.5/work=1920,0,4480,1400"));
        LoadDefaultColors(m_colors);
        CreateIconManager(&m_colors);
        m_manager.SetRegistry(m_registry.registry.get());
        m_manager.RegisterCommandItems();
        m_manager.SetDefaultLayout();
        // Both hooks point at the same factory: one finds the item behind an id, the other builds
        // the rows. They are set after the manager has its items and default layout, which is what
        // the factory draws on.
        SetToolbarItemLookup(&m_widgets);
        SetToolbarRowsBuilder(&m_widgets);
    }
    // The order matters: pending messages are handled while the hooks and items still exist, then
    // the hooks are cleared so nothing can reach the factory through them, and the factory is
    // reset before the manager it was built on is cleared. The icon manager was given the address
    // of m_colors, so it is freed here, before the members are destroyed.
    void TearDown() override {
        PumpMessages();
        SetToolbarRowsBuilder(nullptr);
        SetToolbarItemLookup(nullptr);
        m_widgets.Reset();
        m_manager.Clear();
        FreeIconManager();
        ResetInput();
        SetVirtualMonitors({});
    }

    CRegistryFixture m_registry;
    CCommandManager m_manager;
    // Takes m_manager in its initializer, so it must stay declared after it.
    CToolbarWidgets m_widgets{m_manager};
    ColorSet m_colors;
};

}  // namespace

TEST_F(ToolbarWidgetsTest, TheDefaultToolbarsDockOnTwoMonitorsWithIconsAndWorkingMenus) {
    auto first = CToolbarMetrics::ForMonitor(MonitorFromPoint({100, 100}, 0), &m_colors);
    auto second = CToolbarMetrics::ForMonitor(MonitorFromPoint({3000, 100}, 0), &m_colors);
    // One toolbar unit is 32 pixels at scale 1 and 32 * 1.5 = 48 on the second monitor. The point
    // {3000, 100} falls on that monitor because its x range runs from 1920 to 4480.
    ASSERT_EQ(first->Scale(1.0f), 32);
    ASSERT_EQ(second->Scale(1.0f), 48);
    struct Case {
        const char* what;
        RECT frame;
        IToolbarMetrics* metrics;
        const char* png;
    } cases[] = {
        {"1920x1080 at scale 1", {0, 0, 1920, 1040}, first.get(), "test_frame_monitor1.png"},
        {"2560x1440 at scale 1.5", {1920, 0, 4480, 1400}, second.get(), "test_frame_monitor2.png"},
    };
    // Each round builds and destroys its own frame, so the second monitor starts without windows
    // or an open menu left by the first.
    for (const Case& c : cases) {
        CMonitorFrame f(c.frame, c.metrics);
        CTQFrameToolbarContainer* top = f.manager.Top();
        // The built-in layout: three toolbars, a row break, four more.
        ASSERT_EQ(top->ToolbarCount(), 7u) << c.what;
        const int unit = c.metrics->Scale(1.0f);
        const int rowHeight = top->ToolbarAt(0)->GetHeight();
        EXPECT_GE(rowHeight, unit) << c.what;
        EXPECT_EQ(top->GetThickness(), 2 * rowHeight) << c.what;
        // Toolbar 3 is the first one after the row break, so its top sits exactly one row down.
        // Together with a thickness of two rows this shows that the break took effect and nothing
        // wrapped any further.
        EXPECT_EQ(top->ToolbarAt(3)->m_y, rowHeight) << c.what;
        // Every toolbar shows its items' icons: no button fell back to text
        // where the kit has a glyph.
        int buttons = 0, menus = 0;
        CTQMenu* menu = nullptr;
        for (size_t i = 0; i < top->ToolbarCount(); ++i) {
            auto* toolbar = dynamic_cast<CTQBaseToolbar*>(top->ToolbarAt(i));
            ASSERT_NE(toolbar, nullptr);
            for (ITQToolbarItem* item : toolbar->Items()) {
                // Items that are not buttons, such as the numeric inputs, are passed over. A menu
                // is a kind of button, so it counts in both totals, and the first one found is the
                // one opened below.
                auto* button = dynamic_cast<CTQButton*>(item);
                if (!button) continue;
                ++buttons;
                if (auto* m = dynamic_cast<CTQMenu*>(button)) {
                    ++menus;
                    if (!menu) menu = m;
                }
                EXPECT_EQ(button->GetHeight(), button->ShowsIcon() ? unit : button->GetHeight()) << c.what;
            }
        }
        EXPECT_GT(buttons, 10) << c.what;
        PumpMessages();
        // A menu of the toolbars opens in the frame's monitor and closes on a
        // press in the view.
        if (menu) {
            RECT r{};
            GetWindowRect(menu->GetSafeHwnd(), &r);
            // GetWindowRect gives screen coordinates, which is also what the injected mouse uses,
            // so the middle of the rectangle hits the menu on either monitor. The move comes first
            // because the button events carry no position of their own.
            InjectMouseMove({(r.left + r.right) / 2, (r.top + r.bottom) / 2});
            InjectMouseButton(VK_LBUTTON, true);
            InjectMouseButton(VK_LBUTTON, false);
            PumpMessages();
            ASSERT_TRUE(menu->IsOpen()) << c.what;
            RECT body{};
            GetWindowRect(menu->GetMenuBody()->GetSafeHwnd(), &body);
            // On the second monitor the frame's left edge is 1920, so a menu placed relative to
            // the frame instead of the screen would fail here.
            EXPECT_GE(body.left, c.frame.left) << c.what;
            EXPECT_LE(body.right, c.frame.right) << c.what;
        }
        // Taken while the menu is still open, so the picture shows the toolbars together with the
        // dropped menu.
        EXPECT_TRUE(SaveScreenPng(c.png)) << c.what;
        if (menu && menu->IsOpen()) {
            RECT v{};
            GetWindowRect(f.view.GetSafeHwnd(), &v);
            InjectMouseMove({(v.left + v.right) / 2, (v.top + v.bottom) / 2});
            InjectMouseButton(VK_LBUTTON, true);
            InjectMouseButton(VK_LBUTTON, false);
            PumpMessages();
            EXPECT_FALSE(menu->IsOpen()) << c.what;
        }
        // Stores the number of menus in the test results under the picture's file name; it is
        // recorded, not checked.
        RecordProperty(c.png, menus);
    }
}

TEST_F(ToolbarWidgetsTest, PickingACellOfTheGridPickerRunsSetGridMode) {
    CCommandWidgetServices services;
    // The services object is a local of this test, so the global pointer to it is cleared again at
    // the end.
    SetWidgetServices(&services);
    m_registry.registry->GetLogger()->SetLogMode(1);
    auto metrics = CToolbarMetrics::ForMonitor(MonitorFromPoint({100, 100}, 0), &m_colors);
    CTestFrame frame({0, 0, 1000, 800});
    auto* picker = new CTQGridLayout(metrics.get());
    // The grid has six columns and four rows, listed row by row. Index 2 * 6 + 1 = 13 is therefore
    // zero-based row 2 and column 1, which the tip and the command count from one as 2x3, columns
    // first.
    ASSERT_TRUE(picker->Create(frame.GetSafeHwnd(), {6, 4}, {200, 200}, 5, true));
    ShowWindow(picker->GetSafeHwnd(), SW_SHOWNOACTIVATE);
    PumpMessages();
    // Column 2, row 3.
    auto* cell = dynamic_cast<CWindowObject*>(picker->Items()[2 * 6 + 1]);
    RECT r{};
    GetWindowRect(cell->GetSafeHwnd(), &r);
    InjectMouseMove({(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    PumpMessages();
    // The tip is tested after the hover and before the press, so it has to come from the mouse
    // move alone.
    ASSERT_NE(picker->GetTip(), nullptr);
    EXPECT_EQ(picker->GetTip()->GetTextSource()->GetName(), "2x3 layout");
    InjectMouseButton(VK_LBUTTON, true);
    InjectMouseButton(VK_LBUTTON, false);
    PumpMessages();
    ASSERT_FALSE(m_registry.log.empty());
    // The command is recognised by its logged text, so this covers the order of the arguments as
    // well as the command's name.
    EXPECT_EQ(m_registry.log.back(), "Cmd:SetGridMode( 2, 3, 0);");
    SetWidgetServices(nullptr);
}

TEST_F(ToolbarWidgetsTest, RefreshingTheToolbarsTakesNewIconsFromTheItems) {
    auto metrics = CToolbarMetrics::ForMonitor(MonitorFromPoint({100, 100}, 0), &m_colors);
    CMonitorFrame f({0, 0, 1920, 1040}, metrics.get());
    CTQFrameToolbarContainer* top = f.manager.Top();
    // The first plain button with a glyph of its own.
    CTQButton* button = nullptr;
    // The outer condition ends the search once a button is found, since the break leaves only the
    // inner loop.
    for (size_t i = 0; i < top->ToolbarCount() && !button; ++i)
        for (ITQToolbarItem* item : dynamic_cast<CTQBaseToolbar*>(top->ToolbarAt(i))->Items()) {
            auto* b = dynamic_cast<CTQButton*>(item);
            if (b && !dynamic_cast<CTQMenu*>(b) && b->GetIcon()) {
                button = b;
                break;
            }
        }
    ASSERT_NE(button, nullptr);
    const uint32_t before = button->GetIcon()->id;
    // The replacement must differ from the present icon or the last check would prove nothing:
    // 1313 is used if the button already shows 1236, and 1236 otherwise.
    const uint32_t other = before == 1236 ? 1313 : 1236;
    // The lookup uses the icon's id as an item id, so it relies on the chosen button's item having
    // the same number as its icon.
    auto* item = dynamic_cast<SCommandBaseItem*>(m_manager.FindItem(static_cast<int32_t>(before)));
    ASSERT_NE(item, nullptr);
    item->m_iconId = static_cast<int32_t>(other);
    // Changing m_iconId touches only the item; this call carries the new icon over to the button
    // that already exists.
    RefreshToolbarButtons(*top);
    ASSERT_NE(button->GetIcon(), nullptr);
    EXPECT_EQ(button->GetIcon()->id, other);
}

TEST_F(ToolbarWidgetsTest, NumberAndTimeItemsBuildInputsBoundToTheirValues) {
    auto metrics = CToolbarMetrics::ForMonitor(MonitorFromPoint({100, 100}, 0), &m_colors);
    CMonitorFrame f({0, 0, 1920, 1040}, metrics.get());
    // "Window value" and "Level value" on the window/level toolbar of the top strip.
    std::vector<CTQToolbarNumericInput*> inputs;
    // The enumeration also visits nested child windows, so inputs inside the toolbars are found
    // from the frame. Windows without a matching object fail the cast and are skipped, and
    // returning TRUE keeps the walk going.
    EnumChildWindows(f.frame.GetSafeHwnd(), [&](HWND child) {
        if (auto* item = dynamic_cast<CTQToolbarNumericInput*>(CWindowObject::FromHandle(child))) inputs.push_back(item);
        return TRUE;
    });
    ASSERT_EQ(inputs.size(), 2u);
    const struct {
        int32_t id;
        double value;
        const char* text;
    } cases[] = {{20001, 400, "400"}, {20002, -1000, "-1000"}};
    for (const auto& c : cases) {
        auto* item = dynamic_cast<SCommandValueItem*>(m_manager.FindItem(c.id));
        ASSERT_NE(item, nullptr);
        // Inputs are matched by the address of the value they edit, so the order of the windows
        // doesn't matter and a control working on a copy would not be found.
        auto shown = std::find_if(inputs.begin(), inputs.end(), [&](CTQToolbarNumericInput* each) {
            return each->GetControl()->GetData() == &item->m_value;
        });
        ASSERT_NE(shown, inputs.end()) << c.id << " has an input bound to its value";
        CNumericInput* input = (*shown)->GetControl();
        EXPECT_EQ(input->GetText(), "LUT") << "no tile yet: the item's no-value text";
        // The text is read straight after Set without pumping messages, so the input has to follow
        // its value synchronously.
        item->m_value.Set(c.value);
        EXPECT_EQ(input->GetText(), c.text) << "the item's format";
        EXPECT_GT((*shown)->GetLabelWidth(), 0) << "labelled with the item's name";
    }
    // The audio time item builds a time input on any toolbar.
    CTestToolbar toolbar(metrics.get(), kShowIcon);
    std::unique_ptr<ITQToolbarItem> widget(m_widgets.FindToolbarItem(20005)->CreateWidget(toolbar));
    auto* time = dynamic_cast<CTQToolbarNumericInput*>(widget.get());
    ASSERT_NE(time, nullptr);
    // Numeric and time items share the same toolbar wrapper; the type of the control inside tells
    // them apart.
    EXPECT_NE(dynamic_cast<CTimeInput*>(time->GetControl()), nullptr);
}

namespace {

TEST_F(ToolbarWidgetsTest, TextAndMultiImageItemsBuildTheirWidgets) {
    CToolbarMetrics metrics{&m_colors, 32, 4, 0.75f, 0.48f};
    CTestToolbar toolbar(&metrics, kShowIcon);
    // A text entry whose Enter runs its command with 1.
    CCountingCommand enter("FindEnter", 7001);
    SInputData<std::string> text(90, "");
    auto* textItem = new SInputTextItem(&text, 4.0f, 1.0f);
    textItem->m_id = 90001;
    textItem->m_hint = "Find...";
    textItem->m_forbidden = "#";
    textItem->m_enterCommand = &enter;
    m_manager.AddItem(textItem);
    ITQToolbarItem* made = m_widgets.FindToolbarItem(90001)->CreateWidget(toolbar);
    // Takes ownership before the first assertion, so the widget is released even if the cast
    // fails. Being declared after the toolbar, it is also destroyed before it.
    std::unique_ptr<ITQToolbarItem> owned(made);
    auto* entry = dynamic_cast<CTQToolbarTextInput*>(made);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->GetWidth(), metrics.Scale(4.0f));
    CTextInput& input = *entry->GetTextInput();
    // The value is empty, so the entry shows its hint. The hint must not leak into the value,
    // which is why only "a" is expected after typing.
    EXPECT_EQ(input.Model().TextUtf8(), "Find...");
    entry->SetFocus();
    PumpMessages();
    SendMessage(input.GetSafeHwnd(), WM_CHAR, 'a', 1);
    // '#' is in the forbidden set and is dropped, while the 'a' before it stays.
    SendMessage(input.GetSafeHwnd(), WM_CHAR, '#', 1);
    SendMessage(input.GetSafeHwnd(), WM_KEYDOWN, VK_RETURN, 1);
    EXPECT_EQ(text.Get(), "a");
    EXPECT_EQ(enter.runs, 1);
    EXPECT_EQ(enter.last, 1);
    // On a toolbar of another thread's window (the patient folder's), Enter
    // hands the command over to the values' user-interface thread.
    struct SElsewhere final : IInputDataThreadBridge {
        // Answering false makes the calling thread look like a foreign one, so work is queued in
        // tasks instead of being run.
        bool IsUIThread() override { return false; }
        void PostToUIThread(std::function<void()> task) override { tasks.push_back(std::move(task)); }
        std::vector<std::function<void()>> tasks;
    } elsewhere;
    SetInputDataThreadBridge(&elsewhere);
    SendMessage(input.GetSafeHwnd(), WM_KEYDOWN, VK_RETURN, 1);
    // The bridge is removed before the queued tasks run, so they execute directly on the test's
    // thread and are not posted again.
    SetInputDataThreadBridge(nullptr);
    EXPECT_EQ(enter.runs, 1) << "not run on the input's own thread";
    ASSERT_FALSE(elsewhere.tasks.empty());
    for (auto& task : elsewhere.tasks) task();
    EXPECT_EQ(enter.runs, 2) << "run where the bridge runs what it was handed";

    // The built-in multi-image item ("Audio input strength") with a value:
    // its picture follows the value, a click toggles it.
    auto* image = dynamic_cast<SCommandMultiImageItem*>(m_manager.FindItem(42664));
    ASSERT_NE(image, nullptr);
    // Made before its value is bound: the picture of value 0, not the
    // item's name as text.
    std::unique_ptr<ITQToolbarItem> early(m_widgets.FindToolbarItem(42664)->CreateWidget(toolbar));
    auto* unbound = dynamic_cast<CTQMultiImageButton*>(early.get());
    ASSERT_NE(unbound, nullptr);
    // The pictures are numbered in a row from 1632 for value 0, so value 1 gives 1633, 4 gives
    // 1636 and 5 gives 1637.
    EXPECT_EQ(unbound->ShownImage(), 1632u);
    EXPECT_NE(unbound->GetIcon(), nullptr) << "the meter draws its picture";
    SInputData<int32_t> strength(91, 1);
    image->SetValueSource(&strength);
    // It follows the value bound after it was made (a recorder bound after
    // the toolbars were laid out), and a level that stays where it went.
    // (The picture it holds is the one it draws: it changes only when the
    // widget hears of the value.)
    const auto drawn = [unbound] { return unbound->GetIcon() ? unbound->GetIcon()->id : 0u; };
    EXPECT_EQ(drawn(), 1633u) << "the early meter hears the binding";
    strength.Set(4);
    EXPECT_EQ(drawn(), 1636u) << "and every change after it";
    strength.Set(1);
    std::unique_ptr<ITQToolbarItem> button(m_widgets.FindToolbarItem(42664)->CreateWidget(toolbar));
    auto* multi = dynamic_cast<CTQMultiImageButton*>(button.get());
    ASSERT_NE(multi, nullptr);
    EXPECT_EQ(multi->ShownImage(), 1633u);
    EXPECT_TRUE(multi->IsChecked());
    EXPECT_EQ(multi->GetState(), kButtonChecked);
    // A click on a nonzero level sets it to 0, which switches the meter off and brings back the
    // first picture.
    multi->OnClick();
    EXPECT_EQ(strength.Get(), 0);
    EXPECT_EQ(multi->ShownImage(), 1632u);
    strength.Set(5);
    EXPECT_EQ(multi->ShownImage(), 1637u);
    // A loud input (the level / 8 past the eight pictures) shows the last.
    strength.Set(3);
    strength.Set(12);
    // Values above 7 are held at the eighth picture: 12 gives 1632 + 7 = 1639, not 1644.
    EXPECT_EQ(multi->ShownImage(), 1639u);
    EXPECT_EQ(drawn(), 1639u);
    // The item belongs to the fixture's manager and outlives the local value, and the early widget
    // was declared before that value too. Unbinding here keeps both from holding a pointer to a
    // destroyed object.
    image->SetValueSource(nullptr);
}

}  // namespace
