/*
 * Checks the scrolling list and its toolbar variant against a data model that holds the rows and
 * the selection. Injected clicks, keys and wheel turns go to the list, which changes the model's
 * selection; the tests then compare the model, the list's own iterators, its scroll state and its
 * pixels. Most positions rest on the fixture's geometry of 34-pixel rows in a 172-pixel list.
 * Models are declared before the lists that use them, so they are destroyed after them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "platform/Display.h"
#include "settings/ColorSettings.h"
#include "settings/ListDataContainer.h"
#include "widgets/IconManager.h"
#include "widgets/ListWnd.h"
#include "widgets/ToolListWnd.h"
#include "widgets/ToolbarMetrics.h"
#include "tests/widgets/WidgetTestSupport.h"
#include "tests/common/ScreenPng.h"

using namespace qvtest;

namespace {

// Returns a new object that the caller must hand to an owner, as Group does below by wrapping it
// for AddChild.
IListData* Leaf(const std::string& name) { return new SSimpleStringListData(name); }

IListData* Group(const std::string& name, std::initializer_list<const char*> children) {
    auto* group = new SCommandGroupListData(new CDescriptionInfo(-1, name, name, 1, 1, 0), true);
    for (const char* child : children) group->AddChild(std::unique_ptr<IListData>(Leaf(child)));
    return group;
}

// Gives "-" for an iterator that stands on no item, so tables can also express "nothing selected".
std::string Name(const STQListItemPtr& p) { return p.Item() ? p.Item()->GetName() : std::string("-"); }

// Counts the selection's notifications; may delete a window when told.
class CSelectionWatcher : public IInputDataCallback {
public:
    // Binding happens here, so selections made before the watcher exists are not counted.
    explicit CSelectionWatcher(CTQListDataContainer& model) { holder.Bind(&model.Selection()); }
    void OnInputDataChanged(uint32_t) override {
        ++told;
        // With a victim set, this destroys the list inside the notification, while its click
        // handler is still on the call stack. Without one it does nothing.
        victim.reset();
    }
    SDataInputHolder<STQListItemPtr> holder{this};
    int told = 0;
    std::unique_ptr<CTQListWnd> victim;
};

class ListWndTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetInput();
        SetVirtualMonitors({});
        LoadDefaultColors(m_colors);
        CreateIconManager(&m_colors);
        m_host = std::make_unique<CTestHost>(kHost, gfx::Color(0, 0, 0));
    }
    // Lists made by a test are its locals and are already destroyed. The host goes before the icon
    // manager, the reverse of SetUp.
    void TearDown() override {
        PumpMessages();
        m_host.reset();
        FreeIconManager();
        ResetInput();
    }
    // Five whole rows of 34 pixels inside a 1-pixel border.
    std::unique_ptr<CTQListWnd> MakeList(CTQListDataContainer* model, int flags = 0, int style = 0) {
        auto list = std::make_unique<CTQListWnd>(&m_metrics);
        EXPECT_TRUE(list->Create(m_host->GetSafeHwnd(), kBackground, kList, model, style, flags));
        // Lets the list paint before a test reads its pixels.
        PumpMessages();
        return list;
    }
    void Move(POINT client) {
        // Turns list coordinates into screen ones: {100, 20} becomes 100 + 10 + 100 = 210 and 100
        // + 10 + 20 = 130.
        InjectMouseMove({kHost.left + kList.left + client.x, kHost.top + kList.top + client.y});
        PumpMessages();
    }
    // Clicks the middle of a visible row (0 = first row shown).
    void ClickRow(int row) {
        // Row 1 is clicked at y = 2 + 34 + 17 = 53. Rows are counted from the top of the view, so
        // after scrolling row 0 is no longer the model's first item.
        Move({100, 2 + row * 34 + 17});
        // Press and release are pumped separately, so the list handles the press fully before the
        // release is queued.
        InjectMouseButton(VK_LBUTTON, true);
        PumpMessages();
        InjectMouseButton(VK_LBUTTON, false);
        PumpMessages();
    }
    void Wheel(int delta) {
        InjectMouseWheel(delta);
        PumpMessages();
    }
    void Key(UINT vk) {
        InjectKey(vk, true);
        InjectKey(vk, false);
        PumpMessages();
    }
    // Reads what has already been painted, so callers pump messages after a change and before
    // calling this.
    gfx::Color Pixel(int x, int y) { return HostPixel(m_host->GetSafeHwnd(), kList.left + x, kList.top + y); }
    // The brightest green in a rectangle of the list.
    int MaxGreen(RECT r) {
        // Text is brighter than the background, so the maximum tells whether a rectangle holds
        // text: without any it stays near the background's green. Right and bottom are exclusive.
        int best = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) best = std::max<int>(best, Pixel(x, y).G());
        return best;
    }

    static constexpr RECT kHost{100, 100, 500, 400};
    // 172 pixels high: less the two border pixels, 170 = 5 * 34.
    static constexpr RECT kList{10, 10, 310, 182};
    static constexpr gfx::Color kBackground{255, 30, 30, 30};
    ColorSet m_colors;
    CToolbarMetrics m_metrics{&m_colors, 32, 4, 0.75f, 0.48f};
    std::unique_ptr<CTestHost> m_host;
};

}  // namespace

TEST_F(ListWndTest, RowsThatFitShowNoBarAndIgnoreTheWheel) {
    CTQListDataContainer model(10, 11);
    for (const char* n : {"a", "b", "c"}) model.AddItem(Leaf(n));
    auto list = MakeList(&model);
    EXPECT_EQ(list->RowHeight(), 34);
    // Three rows take 3 * 34 = 102 of the 170 pixels, so there is nothing to scroll.
    EXPECT_FALSE(list->Scroll().Scrolls());
    SetFocus(list->GetSafeHwnd());  // the wheel goes to the focus
    Move({100, 20});
    Wheel(-240);
    EXPECT_EQ(list->Scroll().offset, 0);
    EXPECT_EQ(Name(*list->Top()), "a");
    // No thumb and no bottom shadow: the bar's place shows the background.
    PumpMessages();
    // x = 294 is near the right edge, and y = 150 is below the last row, which ends at about 104.
    const gfx::Color at = Pixel(300 - 6, 150);
    EXPECT_EQ(at.G(), kBackground.G());
}

TEST_F(ListWndTest, TheWheelScrollsARowPer120UnitsAndSmallDeltasAddUp) {
    CTQListDataContainer model(10, 11);
    for (int i = 0; i < 20; ++i) model.AddItem(Leaf("row " + std::to_string(i)));
    auto list = MakeList(&model);
    ASSERT_TRUE(list->Scroll().Scrolls());
    SetFocus(list->GetSafeHwnd());
    Move({100, 20});
    // Deltas build up across the steps: -60 and -60 make one row, and -100 waits until -20
    // completes it. With 20 rows and 5 in view the top row stops at 15; a turn beyond either end
    // is dropped and leaves no remainder.
    struct Step {
        int delta;
        int topRow;
    } steps[] = {{-60, 0}, {-60, 1}, {-360, 4}, {120, 3}, {-100, 3}, {-20, 4}, {-12000, 15}, {-120, 15}, {12000, 0}};
    for (const Step& s : steps) {
        Wheel(s.delta);
        EXPECT_EQ(list->RowOf(*list->Top()), s.topRow) << s.delta;
        EXPECT_EQ(list->Scroll().offset, s.topRow * 34) << s.delta;
    }
    // The hover follows the pointer's row after scrolling.
    Wheel(-120);
    // The pointer has not moved from y = 20, in the first row shown, but that row is now "row 1".
    EXPECT_EQ(Name(*list->Hover()), "row 1");
}

TEST_F(ListWndTest, ClicksSelectOpenAndCloseGroups) {
    // Closed, the list shows a, G, b: 3 rows. Open, it shows a, G, x, y, z, b: 6 rows, so clickRow
    // 3 is "y". Selecting G or one of its children opens it.
    struct Case {
        const char* what;
        int flags;
        const char* preselect;  // a top-level row, or a child of "G" with '/'
        int clickRow;
        const char* selection;
        int rows;
        int told;  // selection notifications
    } cases[] = {
        {"closed group: selected and opened", 0, "", 1, "G", 6, 1},
        {"descend: the group's first leaf", CTQListWnd::kDescend, "", 1, "x", 6, 1},
        {"the open group of the selection: everything closes", 0, "G/y", 1, "-", 3, 1},
        {"the current row: nothing", 0, "G", 1, "G", 6, 0},
        {"the current row with reselect: handled as a click (closes)", CTQListWnd::kReselect, "G", 1, "-", 3, 1},
        {"a leaf inside the open group", 0, "G", 3, "y", 6, 1},
        {"above the open group", 0, "G", 0, "a", 3, 1},
    };
    // Every case gets its own model, so no selection or open group carries over.
    for (const Case& c : cases) {
        CTQListDataContainer model(10, 11);
        model.AddItem(Leaf("a"));
        model.AddItem(Group("G", {"x", "y", "z"}));
        model.AddItem(Leaf("b"));
        const std::string pre = c.preselect;
        if (!pre.empty()) {
            STQListItemPtr p(&model, STQListItemPtr::At::First);
            // From "a" this steps to "G". A longer preselect such as "G/y" enters the group and
            // walks to the name after the slash, which must exist or the loop would not end.
            p.MoveNext(false);
            if (pre.size() > 1) {
                p.EnterGroup();
                while (Name(p) != pre.substr(2)) p.MoveNext(false);
            }
            // Selected before the list is created, so the list has to open the group from the
            // model's state on its own.
            model.Select(p);
        }
        auto list = MakeList(&model, c.flags);
        // Bound after the preselection, so told counts what the click causes and nothing else.
        CSelectionWatcher watcher(model);
        ClickRow(c.clickRow);
        EXPECT_EQ(Name(model.SelectionRef()), c.selection) << c.what;
        EXPECT_EQ(Name(*list->Current()), c.selection) << c.what;
        EXPECT_EQ(list->Scroll().rowCount, c.rows) << c.what;
        EXPECT_EQ(watcher.told, c.told) << c.what;
        // After the release no press or drag may remain pending.
        EXPECT_EQ(list->GetPointerMode(), CTQListWnd::kPointerNone) << c.what;
    }
}

TEST_F(ListWndTest, ArrowKeysMoveTheSelectionAndStopAtTheEnds) {
    CTQListDataContainer model(10, 11);
    model.AddItem(Leaf("a"));
    model.AddItem(Group("G", {"x", "y"}));
    model.AddItem(Leaf("b"));
    auto list = MakeList(&model, CTQListWnd::kSelectFirst);
    EXPECT_EQ(Name(model.SelectionRef()), "a");
    SetFocus(list->GetSafeHwnd());
    // Keys work while the list is disabled too.
    auto hold = model.GetDisableGroup().CreateItem();
    hold->Disable();
    // A step starts where the previous one ended. End and Home depend on the level: inside G, End
    // goes to the last child "y"; at the top level it goes to "b". A key without a meaning, such
    // as Q, changes nothing.
    struct Step {
        UINT key;
        const char* selection;
    } steps[] = {
        {VK_LEFT, "a"},    // top level: stays
        {VK_RIGHT, "a"},   // a leaf: stays
        {VK_DOWN, "G"},    {VK_RIGHT, "x"}, {VK_DOWN, "y"}, {VK_DOWN, "b"},  // past the group's last child
        {VK_DOWN, "b"},    // the last row: stays
        {VK_UP, "G"},      {VK_RIGHT, "x"}, {VK_UP, "G"},   // from a first child to its group
        {VK_RIGHT, "x"},   {VK_END, "y"},   {VK_LEFT, "G"}, {VK_HOME, "a"}, {VK_END, "b"},  {'Q', "b"},
    };
    for (const Step& s : steps) {
        Key(s.key);
        EXPECT_EQ(Name(model.SelectionRef()), s.selection) << s.key;
        EXPECT_EQ(Name(*list->Current()), s.selection) << s.key;
    }
    // The window follows the selection: G closed again.
    EXPECT_EQ(list->Scroll().rowCount, 3);
    Key(VK_UP);
    // Moving up from "b" lands on G and opens it: 3 + 2 = 5 rows.
    EXPECT_EQ(list->Scroll().rowCount, 5);  // G open with its two children
}

TEST_F(ListWndTest, ADisabledListGreysItsTextAndIgnoresClicksAndTheWheel) {
    CTQListDataContainer model(10, 11);
    for (int i = 0; i < 12; ++i) model.AddItem(Leaf("MMMM"));
    auto list = MakeList(&model);
    const RECT firstRow{4, 2, 200, 36};
    const int bg = kBackground.G();
    const int text = GetGValue(KitColorRef(m_metrics, kToolbarTextColor));
    EXPECT_NEAR(MaxGreen(firstRow), text, 12);
    auto hold = model.GetDisableGroup().CreateItem();
    hold->Disable();
    // Asks for a full repaint, so the pixels read next were drawn in the disabled state.
    InvalidateRect(list->GetSafeHwnd(), nullptr, FALSE);
    PumpMessages();
    // Disabled text is blended over the background at 64 / 255. If its green were 230, the result
    // would be 30 + 200 * 64 / 255, about 80.
    EXPECT_NEAR(MaxGreen(firstRow), bg + (text - bg) * 64 / 255, 12);
    SetFocus(list->GetSafeHwnd());
    ClickRow(0);
    Wheel(-240);
    EXPECT_FALSE(model.SelectionRef().IsValid());
    EXPECT_EQ(list->Scroll().offset, 0);
    // The same click now selects, which shows that the disabled state was what stopped it before.
    hold->Enable();
    ClickRow(0);
    EXPECT_TRUE(model.SelectionRef().IsValid());
}

TEST_F(ListWndTest, TabsSplitTheTextIntoColumns) {
    struct Case {
        const char* what;
        // Column ends in units of 32 pixels: 3.0 ends at x = 96 and 5.0 at 160, where the areas
        // below are split. The text has two parts, so a third column has nothing to draw.
        std::vector<float> columns;
        std::vector<std::pair<RECT, bool>> inked;  // area, has text
    } cases[] = {
        {"one column: a in it, b after", {3.0f}, {{{4, 2, 96, 36}, true}, {{96, 2, 298, 36}, true}}},
        {"three columns: the third stays empty",
         {3.0f, 5.0f, 7.0f},
         {{{4, 2, 96, 36}, true}, {{96, 2, 160, 36}, true}, {{160, 2, 298, 36}, false}}},
    };
    for (const Case& c : cases) {
        CTQListDataContainer model(10, 11);
        model.AddItem(Leaf("a\tb"));
        // Built by hand instead of with MakeList, so the columns are set before messages are
        // pumped.
        auto list = std::make_unique<CTQListWnd>(&m_metrics);
        ASSERT_TRUE(list->Create(m_host->GetSafeHwnd(), kBackground, kList, &model, 0, 0));
        for (float e : c.columns) list->AddColumn(e);
        InvalidateRect(list->GetSafeHwnd(), nullptr, FALSE);
        PumpMessages();
        for (const auto& [area, inked] : c.inked)
            EXPECT_EQ(MaxGreen(area) > kBackground.G() + 40, inked) << c.what << " from x " << area.left;
    }
}

TEST_F(ListWndTest, AClickThatDestroysTheListReturnsWithoutTouchingIt) {
    CTQListDataContainer model(10, 11);
    for (const char* n : {"a", "b", "c"}) model.AddItem(Leaf(n));
    CSelectionWatcher watcher(model);
    // The watcher takes ownership, so selecting a row destroys the list in the middle of its own
    // click.
    watcher.victim = MakeList(&model);
    ClickRow(1);
    EXPECT_EQ(watcher.told, 1);
    EXPECT_EQ(watcher.victim, nullptr);
    EXPECT_EQ(Name(model.SelectionRef()), "b");
    // A higher count would mean that the destroyed list had left iterators of its own registered
    // with the model.
    EXPECT_EQ(model.IteratorCount(), 2u);  // the selection and its last applied copy
}

TEST_F(ListWndTest, DraggingTheThumbEndsOnAWholeRow) {
    CTQListDataContainer model(10, 11);
    for (int i = 0; i < 20; ++i) model.AddItem(Leaf("row " + std::to_string(i)));
    auto list = MakeList(&model);
    // A reference, so later reads through s show the list's current scroll state.
    const SScrollModel& s = list->Scroll();
    const int x = 300 - 4;
    // The middle of the thumb: 1 pixel of border, the thumb's start, and half its length.
    const int y = 1 + s.thumbPosition + s.thumbLength / 2;
    Move({x, y});
    EXPECT_EQ(s.thumbState, SScrollModel::kThumbHot);
    InjectMouseButton(VK_LBUTTON, true);
    PumpMessages();
    EXPECT_EQ(list->GetPointerMode(), CTQListWnd::kPointerThumbDrag);
    Move({x, y + 23});
    EXPECT_NE(s.offset % 34, 0);  // follows the pointer pixel by pixel
    InjectMouseButton(VK_LBUTTON, false);
    PumpMessages();
    // Releasing moves the offset to a multiple of 34, and the top row has to agree with it.
    EXPECT_EQ(s.offset % 34, 0);
    EXPECT_GT(s.offset, 0);
    EXPECT_EQ(list->RowOf(*list->Top()) * 34, s.offset);
    // A press on the thumb must not count as a click on the row beside it.
    EXPECT_FALSE(model.SelectionRef().IsValid());
}

TEST_F(ListWndTest, AGroupOpensBelowItselfWithIconsAndScrollShadows) {
    CTQListDataContainer model(10, 11);
    model.AddItem(Leaf("Αρχή (Greek)"));
    auto* group = new SCommandGroupListData(new CDescriptionInfo(-1, "レイアウト", "", 1, 1, 1236), true);
    for (const char* n : {"3x2 layout", "한국어 줄", "Zoom"}) group->AddChild(std::unique_ptr<IListData>(Leaf(n)));
    model.AddItem(group);
    for (int i = 0; i < 8; ++i) model.AddItem(Leaf("Row " + std::to_string(i)));
    auto list = MakeList(&model, 0, CTQListWnd::kStyleIcons);
    ClickRow(1);
    EXPECT_EQ(Name(*list->Current()), "レイアウト");
    // The open group's row carries the hot highlight at alpha 128.
    const gfx::Color row = Pixel(200, 2 + 34 + 10);
    const COLORREF hot = KitColorRef(m_metrics, kToolbarHotColor);
    // If the hot colour's blue were 230, the blend would be 30 + 200 * 128 / 255, about 130.
    EXPECT_NEAR(row.B(), kBackground.B() + (GetBValue(hot) - kBackground.B()) * 128 / 255, 6);
    // The children are indented by a unit.
    int firstInk = -1;
    for (int x = 2; x < 120 && firstInk < 0; ++x)
        for (int y = 2 + 2 * 34 + 6; y < 2 + 3 * 34 - 6; ++y)
            if (Pixel(x, y).G() > kBackground.G() + 60) {
                firstInk = x;
                break;
            }
    // The first child's text may start at x = 68 at the earliest: 4 pixels and two units of 32.
    EXPECT_GE(firstInk, 4 + 32 + 32);
    SetFocus(list->GetSafeHwnd());
    Move({100, 40});
    // There are 2 + 3 + 8 = 13 rows with the group open. One row down, the view has one row above
    // it and seven below, so the picture shows it cut off at both ends.
    Wheel(-120);
    PumpMessages();
    EXPECT_TRUE(SaveWindowPng(m_host->GetSafeHwnd(), "list_window.png"));
}

TEST_F(ListWndTest, AToolListSizesItsRowsAndResizesWithItsPlacement) {
    // 50 of 60 rows fit the data and are taken as asked. 100 is more than there are and -1 names
    // no number; both give 40 rows, or the 12 available when there are fewer.
    struct Case {
        int available, asked, shown;
    } cases[] = {{60, 100, 40}, {60, 50, 50}, {12, -1, 12}, {60, -1, 40}};
    for (const Case& c : cases) {
        CTQListDataContainer model(10, 11);
        for (int i = 0; i < c.available; ++i) model.AddItem(Leaf("r"));
        CTestToolbar toolbar(&m_metrics, kShowIcon);
        CTQToolListWnd list(&m_metrics);
        SToolListDescription d;
        d.data = &model;
        d.rows = c.asked;
        ASSERT_TRUE(list.CreateFromItem(d, toolbar));
        EXPECT_EQ(list.VisibleRows(), c.shown) << c.asked;
        // The height covers the rows and a 2-pixel border: 12 rows need 12 * 34 + 2 = 410 pixels,
        // given to Scale in units of 32.
        EXPECT_EQ(list.GetHeight(), m_metrics.Scale(static_cast<float>(34 * c.shown + 2) / 32.0f)) << c.asked;
    }
    CTQListDataContainer model(10, 11);
    for (int i = 0; i < 30; ++i) model.AddItem(Leaf("row " + std::to_string(i)));
    CTestToolbar toolbar(&m_metrics, kShowIcon);
    CTQToolListWnd list(&m_metrics);
    SToolListDescription d;
    d.data = &model;
    d.rows = 5;
    ASSERT_TRUE(list.CreateFromItem(d, toolbar));
    const SIZE same{list.GetWidth(), list.GetHeight()};
    // Returns false when neither position nor size changes, and true when the placement did change
    // something.
    EXPECT_FALSE(list.SetPlacement({list.GetX(), list.GetY()}, same, 2));
    EXPECT_TRUE(list.SetPlacement({0, 0}, {same.cx + 40, 34 * 8 + 2}, 2));
    RECT r{};
    GetClientRect(list.GetSafeHwnd(), &r);
    EXPECT_EQ(r.right, same.cx + 40);  // the window follows the new size
    EXPECT_EQ(r.bottom, 34 * 8 + 2);
    // 34 * 8 + 2 = 274 pixels hold 8 whole rows, so the row count follows the new height and not
    // the 5 asked for at creation.
    EXPECT_EQ(list.Scroll().wholeRows, 8);
}
