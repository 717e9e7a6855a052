// The dialogs' control grid: tracks, stretching, minimums raised by
// sub-grids, cell paths; controls in cells laid out and moved with the room.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <typeinfo>
#include <vector>

#include "settings/ColorSettings.h"
#include "settings/ListDataContainer.h"
#include "widgets/ButtonList.h"
#include "widgets/Label.h"
#include "widgets/StateButton.h"
#include "widgets/ToolListWnd.h"
#include "tests/widgets/WidgetTestSupport.h"
#include "widgets/FloatingWindow.h"
#include "widgets/IconManager.h"
#include "widgets/Toolbar.h"
#include "widgets/ToolbarMetrics.h"
#include "widgets/UIControlContainer.h"
#include "widgets/NumericInput.h"
#include "widgets/NumericInputItem.h"
#include "widgets/ToolbarTextInput.h"
#include "widgets/UILayoutGrid.h"

using namespace qvtest;

namespace {

// Builds the cursor that GetCellArea starts from: a grid and the room it may fill, in units. The
// position stays at its default of 0, 0 unless the caller sets it.
SUILayoutGrid::SCursor Room(SUILayoutGrid& grid, float width, float height) {
    SUILayoutGrid::SCursor c;
    c.grid = &grid;
    c.width = width;
    c.height = height;
    return c;
}

TEST(UILayoutGridTest, AGridWithoutTracksIsOneCellFillingItsRoom) {
    SUILayoutGrid grid;
    grid.Measure(false);
    SUILayoutGrid::SCursor room = Room(grid, 7, 3);
    room.x = 1, room.y = 2;
    const auto cell = SUILayoutGrid::GetCellArea(room, 0, 0);
    EXPECT_FLOAT_EQ(cell.x, 1);
    EXPECT_FLOAT_EQ(cell.y, 2);
    EXPECT_FLOAT_EQ(cell.width, 7);
    EXPECT_FLOAT_EQ(cell.height, 3);
    // An index past the last track is not an error: the result has a null grid and zero size, so
    // callers can test the grid pointer.
    EXPECT_EQ(SUILayoutGrid::GetCellArea(room, 1, 0).grid, nullptr);
    EXPECT_FLOAT_EQ(SUILayoutGrid::GetCellArea(room, 1, 0).width, 0);
}

// Proportional columns of sizes 1 and 3 around a fixed 1-unit column.
TEST(UILayoutGridTest, ProportionalTracksShareWhatTheFixedOnesLeave) {
    struct SCase {
        const char* name;
        // False puts the tested grid inside a fixed column of another grid, where its proportional
        // columns keep their own sizes.
        bool flexible;
        float minimum;  // of each proportional column
        float room;
        // With 9 units of room the fixed column takes 1 and the other 8 are shared 1 : 3, giving 2
        // and 6. Without stretching, the sizes 1, 1 and 3 are used as declared.
        float widths[3];
    } cases[] = {
        {"flexible, 9 units", true, 0, 9, {2, 1, 6}},
        {"not flexible", false, 0, 9, {1, 1, 3}},
        // Total 1 + 2 + 2: the 4 units above the fixed one shared 1 : 3.
        {"room below the total", true, 2, 2, {1, 1, 3}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        SUILayoutGrid root;
        // Points at the grid under test, which is either the root itself or a sub-grid of it, so
        // the checks below serve both cases.
        SUILayoutGrid* grid = &root;
        if (!c.flexible) {
            // A sub-grid in a fixed column does not stretch across.
            root.AddColumn(20, 0, 0);
            grid = root.GetSubGrid(0, 0);
            ASSERT_NE(grid, nullptr);
        }
        // The arguments are size, stretch and minimum. A stretch of 0 makes a column fixed;
        // otherwise its size is its share.
        grid->AddColumn(1, 1, c.minimum);
        grid->AddColumn(1, 0, 0);
        grid->AddColumn(3, 1, c.minimum);
        // Measure fills in the sums that GetCellArea divides by, so it has to run after the last
        // column is added.
        grid->Measure(false);
        EXPECT_FLOAT_EQ(grid->ColumnAxis().fixedSum, 1);
        EXPECT_FLOAT_EQ(grid->ColumnAxis().weightSum, 4);
        const SUILayoutGrid::SCursor room = Room(*grid, c.room, 1);
        // Each cell must begin where the previous one ended, so the running sum also shows that
        // there are no gaps.
        float x = 0;
        for (int col = 0; col < 3; ++col) {
            const auto cell = SUILayoutGrid::GetCellArea(room, col, 0);
            EXPECT_FLOAT_EQ(cell.width, c.widths[col]) << col;
            EXPECT_FLOAT_EQ(cell.x, x) << col;
            x += cell.width;
        }
    }
}

TEST(UILayoutGridTest, SubGridsRaiseTheirCellsMinimumsWhichNeverShrink) {
    SUILayoutGrid root;
    root.AddColumn(1, 1, 0);
    root.AddColumn(2, 0, 0);
    root.AddRow(1, 1, 0.5f);
    // The sub-grid is created on request for an existing cell; a cell outside the tracks gives
    // null, as the last check shows.
    SUILayoutGrid* sub = root.GetSubGrid(0, 0);
    ASSERT_NE(sub, nullptr);
    sub->AddColumn(4, 0, 0);
    sub->AddRow(1.5f, 0, 0);
    sub->AddRow(1, 0, 0);
    // The sub-grid needs 4 across and 1.5 + 1 = 2.5 down. Both exceed the cell's own minimums of 0
    // and 0.5, so they replace them, and the total width becomes 4 + 2 = 6.
    root.Measure(false);
    EXPECT_FLOAT_EQ(root.Columns()[0].minimum, 4);
    EXPECT_FLOAT_EQ(root.Rows()[0].minimum, 2.5f);
    EXPECT_FLOAT_EQ(root.ColumnAxis().total, 6);
    // Emptying the sub-grid removes its demand, yet the minimum of 4 raised earlier stays after
    // the second Measure.
    sub->Clear();
    root.Measure(true);
    EXPECT_FLOAT_EQ(root.Columns()[0].minimum, 4);
    // The path from the root to a cell of a sub-grid of a sub-grid.
    SUILayoutGrid* inner = root.GetSubGrid(1, 0)->GetSubGrid(0, 0);
    ASSERT_NE(inner, nullptr);
    const auto path = inner->GetCellPath(0, 0);
    // One link per level: the root's cell, the sub-grid's cell and the inner grid's cell. The
    // chain is checked before the links are dereferenced below.
    ASSERT_TRUE(path && path->next && path->next->next);
    EXPECT_EQ(path->column, 1);
    EXPECT_EQ(path->row, 0);
    EXPECT_EQ(path->next->column, 0);
    EXPECT_EQ(path->next->next->next, nullptr);
    EXPECT_EQ(root.GetSubGrid(5, 0), nullptr);
}

// An owner that records what it is asked to build and builds nothing.
class CRecordingControls final : public CUIControlContainer {
public:
    explicit CRecordingControls(IToolbarMetrics* metrics) : m_metrics(metrics) {}
    // Added to y on top of the margin, so a control declared at y 0 arrives at 1.25.
    float GetTopOffset() const override { return 1.0f; }
    float GetMargin() const override { return 0.25f; }
    // Notes the position in units and keeps a pointer to the declaration rather than a copy. The
    // pointer is good for as long as the container keeps that declaration. Returning null leaves
    // the control without a widget.
    ITQToolbarItem* CreateItemWidget(SUIItemData& item, float width, float height, float x, float y) override {
        made.push_back({item.text, x, y, width, height, &item});
        return nullptr;
    }
    IToolbarMetrics* GetMetrics() override { return m_metrics; }
    struct SMade {
        std::string text;
        float x, y, width, height;
        SUIItemData* item;
    };
    std::vector<SMade> made;

private:
    IToolbarMetrics* m_metrics;
};

TEST(UIControlContainerTest, ControlsTakeTheirPositionOrTheirCell) {
    ColorSet colors;
    LoadDefaultColors(colors);
    CToolbarMetrics metrics{&colors, 32, 4, 0.75f, 0.48f};
    CRecordingControls controls(&metrics);
    controls.Grid().AddColumn(2, 0, 0);
    controls.Grid().AddColumn(1, 1, 0);
    controls.Grid().AddRow(1, 0, 0);
    // The room is 10 by 1 units without margins, so the fixed column takes 2 and the proportional
    // one gets 8.
    controls.SetAvailableSize(10, 1);
    SLabelStyle style;
    controls.AddTextLabel("placed", 2, 0, 3, 1, style);
    controls.AddStaticLabelText("in cell", style, controls.Grid().GetCellPath(1, 0));
    // Reserves a cell under id 7 and builds no widget, which is why made holds two entries after
    // three declarations.
    controls.AddRect(7, controls.Grid().GetCellPath(0, 0));
    controls.Layout();
    ASSERT_EQ(controls.made.size(), 2u);
    EXPECT_FLOAT_EQ(controls.made[0].x, 2.25f);
    EXPECT_FLOAT_EQ(controls.made[0].y, 1.25f);
    EXPECT_FLOAT_EQ(controls.made[1].x, 2.25f);  // margin + the fixed 2-unit column
    EXPECT_FLOAT_EQ(controls.made[1].width, 8);
    EXPECT_FLOAT_EQ(controls.made[1].height, 1);
    // Owner-painted cells get their pixels on Relayout.
    std::vector<std::pair<int, RECT>> rects;
    controls.Relayout();
    controls.ForEachRect([&](int id, const RECT& r) { rects.emplace_back(id, r); });
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0].first, 7);
    // The cell starts at 0.25 and 1.25 units, or 8 and 40 pixels, and is 2 by 1 units, or 64 by 32
    // pixels.
    EXPECT_EQ(rects[0].second, (RECT{8, 40, 72, 72}));
    // A null path yields an empty rectangle, so a caller may ask for a cell that was not found.
    EXPECT_EQ(controls.GetCellPixelRect(nullptr), (RECT{}));
    controls.RemoveAll();
    controls.made.clear();
    // After RemoveAll there is nothing left to build, so Layout must not reach CreateItemWidget.
    // The record is cleared first to make that visible.
    controls.Layout();
    EXPECT_TRUE(controls.made.empty());
}

// A floating window with two buttons in proportional cells: when the window
// grows the buttons grow with it.
class CGridDialog final : public CTQFloatingWindow {
public:
    explicit CGridDialog(IToolbarMetrics* metrics) : CTQFloatingWindow(metrics) {
        // The tracks are added before the buttons, because GetCellPath needs an existing cell to
        // describe.
        Grid().AddColumn(1, 1, 0);
        Grid().AddColumn(1, 1, 0);
        Grid().AddRow(1, 0, 0);
        AddCommandButton("OK", -1, Grid().GetCellPath(0, 0), [this](int32_t) { ++ok; });
        AddCommandButton("Cancel", -1, Grid().GetCellPath(1, 0), {});
    }
    // 8 units are 256 pixels at the 32-pixel unit; the height below is 3 units, or 96.
    int CalcWidth() override { return GetMetrics()->Scale(8.0f); }
    int CalcHeight() override { return GetMetrics()->Scale(3.0f); }
    int ok = 0;
};

// Gives each test an owner frame, an icon manager and a known monitor layout. The colours are
// loaded before the icon manager receives their address, and the metrics refer to the same set.
class UIControlGridWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetInput();
        SetVirtualMonitors({});
        LoadDefaultColors(m_colors);
        CreateIconManager(&m_colors);
        m_owner = std::make_unique<CTestFrame>(RECT{100, 100, 1100, 800});
    }
    void TearDown() override {
        PumpMessages();
        // The owner window goes first. The second pump then delivers what its destruction left in
        // the queue while the icon manager still exists.
        m_owner.reset();
        PumpMessages();
        FreeIconManager();
        ResetInput();
    }
    ColorSet m_colors;
    CToolbarMetrics m_metrics{&m_colors, 32, 4, 0.75f, 0.48f};
    std::unique_ptr<CTestFrame> m_owner;
};

TEST_F(UIControlGridWindowTest, ButtonsInProportionalCellsFollowTheWindowsWidth) {
    CGridDialog dialog(&m_metrics);
    ASSERT_TRUE(dialog.Create(m_owner->GetSafeHwnd(), CTQFloatingWindow::kMovable));
    // Layout turns the declarations into widgets, so the widget pointers are read after it.
    dialog.Layout();
    ShowWindow(dialog.GetSafeHwnd(), SW_SHOWNA);
    PumpMessages();
    ITQToolbarItem* ok = dialog.Controls()[0]->widget;
    ITQToolbarItem* cancel = dialog.Controls()[1]->widget;
    ASSERT_TRUE(ok && cancel);
    // 8 units less two half-unit margins, shared: 3.5 units (112 pixels) each.
    EXPECT_EQ(ok->GetWidth(), 112);
    // The second cell starts after the margin and the first cell, at 0.5 + 3.5 = 4 units, or 128
    // pixels.
    EXPECT_EQ(cancel->GetX(), m_metrics.Scale(0.5f + 3.5f));
    RECT r{};
    GetWindowRect(dialog.GetSafeHwnd(), &r);
    // 64 pixels are 2 units, so the room becomes 10 - 1 = 9 units and each button 4.5, or 144
    // pixels. The test makes no further Layout call; the window must react to its own size change.
    SetWindowPos(dialog.GetSafeHwnd(), nullptr, 0, 0, r.Width() + 64, r.Height(), SWP_NOMOVE | SWP_NOZORDER);
    PumpMessages();
    EXPECT_EQ(ok->GetWidth(), 144);
    EXPECT_EQ(cancel->GetX(), m_metrics.Scale(0.5f + 4.5f));
    EXPECT_EQ(cancel->GetWidth(), 144);
    // Forces a pending paint now, so the saved picture shows the grown buttons.
    UpdateWindow(dialog.GetSafeHwnd());
    EXPECT_TRUE(GetWindowSurface(dialog.GetSafeHwnd())->SavePng("control-grid-dialog.png"));
}


// Every kind of declaration keeps what its widget will edit or show and
// reaches the owner's CreateItemWidget at its position (margin 0.25, top
// offset 1) or its cell (column 1 of a 2 + 8 unit grid, row 1).
TEST(UIControlContainerTest, EachDeclarationKeepsItsDataAndReachesTheOwner) {
    ColorSet colors;
    LoadDefaultColors(colors);
    CToolbarMetrics metrics{&colors, 32, 4, 0.75f, 0.48f};
    // The data sources are declared before the loop because the declarations keep pointers to them
    // and each container is destroyed inside its pass.
    SInputData<int32_t> plane(7, 1);
    SInputData<std::string> name(8, "Chest");
    CTQListDataContainer rows(10, 11);
    SLabelStyle style;
    const SUICellPath* cell = nullptr;  // placed by position
    // One declaration call with what it should produce: add makes the call, the next three fields
    // are compared for each case, and check looks at what is particular to that kind.
    struct SCase {
        const char* name;
        std::function<void(CRecordingControls&)> add;
        EUIControlKind kind;
        int32_t id;
        bool inCell;
        std::function<void(const SUIItemData&)> check;
    };
    // Looks the path up in the container it is given, since each case builds a fresh one.
    auto in = [](CRecordingControls& c) { return c.Grid().GetCellPath(1, 1); };
    const SCase cases[] = {
        {"multi-state over a new int",
         [](CRecordingControls& c) {
             // With no source given, the container creates an int holding the state value 3 and
             // returns a reference to it, so the caller can still read or share it.
             SInputData<int32_t>& v = c.AddMultiStateItem("Axial", nullptr, 3, 1, 0, 2, 1);
             EXPECT_EQ(v.GetId(), 0x7FFFFFFFu);
             EXPECT_EQ(v.GetValue(), 3);
         },
         EUIControlKind::MultiState, -1, false,
         [](const SUIItemData& i) {
             // shared is the pointer in use and ownShared the owner. They agree here; when a
             // source is passed in, shared points at that one instead.
             EXPECT_EQ(i.shared, i.ownShared.get());
             EXPECT_EQ(i.stateValue, 3);
         }},
        {"multi-state over a given int",
         [&](CRecordingControls& c) { EXPECT_EQ(&c.AddMultiStateItem("Sagittal", &plane, 2, 1, 0, 2, 1), &plane); },
         EUIControlKind::MultiState, -1, false, [&](const SUIItemData& i) { EXPECT_EQ(i.shared, &plane); }},
        {"value input by position: clamped, default steps",
         [](CRecordingControls& c) {
             // The initial 500 lies above the range 1 to 401 and is cut to 401. No steps are
             // passed, so the input chooses 2 and 10 itself.
             SNumericInputData& n = c.AddValueInputAt("Width", 500, 1, 401, 1, 0, 3, 1, "px");
             EXPECT_DOUBLE_EQ(n.GetValue(), 401);
             EXPECT_DOUBLE_EQ(n.SmallStep(), 2);
             EXPECT_DOUBLE_EQ(n.BigStep(), 10);
         },
         EUIControlKind::ValueInput, 1001, false,
         [](const SUIItemData& i) {
             // ASSERT_TRUE returns from this lambda alone; it protects the dereferences below it
             // and lets the remaining cases run.
             ASSERT_TRUE(i.number);
             EXPECT_EQ(i.number->GetId(), 1001u);
             EXPECT_EQ(i.secondText, "px");
         }},
        {"value input in a cell: all six numbers",
         [&](CRecordingControls& c) { c.AddValueInput(20001, 50, 0, 100, 10, 2, 20, "mm", in(c)); },
         EUIControlKind::ValueInput, 20001, true,
         [](const SUIItemData& i) {
             ASSERT_TRUE(i.number);
             // The three numbers after the range 0 to 100 are the origin, the small step and the
             // big step, in that order.
             EXPECT_DOUBLE_EQ(i.number->Origin(), 10);
             EXPECT_DOUBLE_EQ(i.number->SmallStep(), 2);
             EXPECT_DOUBLE_EQ(i.number->BigStep(), 20);
         }},
        {"text field", [&](CRecordingControls& c) { c.AddTextField(&name, "Name", "Type a name", "Off", 1, 1, 0, 4, 1); },
         EUIControlKind::TextInput, -1, false,
         [&](const SUIItemData& i) {
             EXPECT_EQ(i.textData, &name);
             EXPECT_EQ(i.secondText, "Type a name");
             EXPECT_EQ(i.thirdText, "Off");
             // The flag is the first 1 after "Off"; the four numbers behind it are x, y, width and
             // height.
             EXPECT_EQ(i.textFlag, 1);
         }},
        {"text input in a cell", [&](CRecordingControls& c) { c.AddTextInput(&name, "Hint", "Disabled", in(c)); },
         EUIControlKind::TextInput, -1, true, [&](const SUIItemData& i) { EXPECT_EQ(i.textData, &name); }},
        {"dynamic text by position", [&](CRecordingControls& c) { c.AddDynamicTextAt(&name, style, 1, 0, 3, 1); },
         EUIControlKind::DynamicText, -1, false, [&](const SUIItemData& i) { EXPECT_EQ(i.textData, &name); }},
        {"dynamic text in a cell", [&](CRecordingControls& c) { c.AddDynamicText(&name, style, in(c)); },
         EUIControlKind::DynamicText, -1, true, [&](const SUIItemData& i) { EXPECT_EQ(i.textData, &name); }},
        {"drop list by position", [&](CRecordingControls& c) { c.AddDropList(&rows, 1455, 2, 7.5f, 1, 0, 4, 1); },
         EUIControlKind::DropList, 1455, false,
         [&](const SUIItemData& i) {
             // The one number 1455 serves both as the control's id and as its icon id.
             EXPECT_EQ(i.iconId, 1455);
             EXPECT_EQ(i.list, &rows);
             EXPECT_EQ(i.value.GetValue(), 2);
             EXPECT_FLOAT_EQ(i.listWidth, 7.5f);
         }},
        {"drop list in a cell", [&](CRecordingControls& c) { c.AddValueDropList(&rows, 1456, 0, 5, in(c)); },
         EUIControlKind::DropList, 1456, true, [&](const SUIItemData& i) { EXPECT_EQ(i.list, &rows); }},
        {"list by position", [&](CRecordingControls& c) { c.AddListAt(&rows, 1, 0, 4, 3, 6); }, EUIControlKind::List, 1,
         false,
         [&](const SUIItemData& i) {
             EXPECT_EQ(i.iconId, 1);
             EXPECT_EQ(i.listRows, 6);
         }},
        {"list in a cell", [&](CRecordingControls& c) { c.AddList(&rows, 4, 2, in(c)); }, EUIControlKind::List, 1, true,
         [&](const SUIItemData& i) {
             // The list takes its row count first and its style second. The two differ here, so a
             // mix-up would show.
             EXPECT_EQ(i.listRows, 4);
             EXPECT_EQ(i.listStyle, 2);
         }},
        {"hover button", [&](CRecordingControls& c) { c.AddHoverButton("Scroll", in(c), {}); },
         EUIControlKind::HoverButton, 1645, true, [](const SUIItemData& i) { EXPECT_EQ(i.text, "Scroll"); }},
        {"label from the string table", [&](CRecordingControls& c) { c.AddStaticLabel(40362, style, in(c)); },
         EUIControlKind::Label, -1, true, [](const SUIItemData& i) { EXPECT_EQ(i.text, "No image selected"); }},
        {"label id 0 is empty", [&](CRecordingControls& c) { c.AddLabel(0, 1, 0, 3, 1, style); }, EUIControlKind::Label,
         -1, false, [](const SUIItemData& i) { EXPECT_EQ(i.text, ""); }},
    };
    (void)cell;
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new container for each case means that the single entry in made belongs to the
        // declaration being tested.
        CRecordingControls controls(&metrics);
        controls.Grid().AddColumn(2, 0, 0);
        controls.Grid().AddColumn(1, 1, 0);
        controls.Grid().AddRow(1, 0, 0);
        controls.Grid().AddRow(2, 0, 0);
        controls.SetAvailableSize(10, 3);
        c.add(controls);
        controls.Layout();
        ASSERT_EQ(controls.made.size(), 1u);
        const auto& made = controls.made[0];
        EXPECT_EQ(made.item->kind, c.kind);
        EXPECT_EQ(made.item->id, c.id);
        if (c.inCell) {
            EXPECT_FLOAT_EQ(made.x, 2.25f);
            // y is the top offset 1, the margin 0.25 and the first row 1. The height 2 is that of
            // the second row, and the width 8 is what the fixed column leaves of 10.
            EXPECT_FLOAT_EQ(made.y, 2.25f);
            EXPECT_FLOAT_EQ(made.width, 8);
            EXPECT_FLOAT_EQ(made.height, 2);
        } else {
            // A control placed at 1, 0 gets the margin added to both numbers and the top offset to
            // y alone, which makes 1.25 twice.
            EXPECT_FLOAT_EQ(made.x, 1.25f);
            EXPECT_FLOAT_EQ(made.y, 1.25f);
        }
        c.check(*made.item);
    }
}

// A dialog with one control of each kind the kit builds, and a value and a
// text input whose widgets come from registered makers.
class CEveryKindDialog final : public CTQFloatingWindow {
public:
    // Declares the controls without building them; that waits for Layout. rows and text are kept
    // by pointer, so the caller must let them outlive the dialog.
    CEveryKindDialog(IToolbarMetrics* metrics, CTQListDataContainer* rows, SInputData<std::string>* text)
        : CTQFloatingWindow(metrics) {
        Grid().AddColumn(4, 0, 0);
        Grid().AddColumn(4, 1, 0);
        for (int r = 0; r < 4; ++r) Grid().AddRow(1, 0, 0);
        AddHoverButton("Hover", Grid().GetCellPath(0, 0), [this](int32_t) { ++hovers; });
        // Both items refer to the same int, with states 1 and 2. It starts at 1, so "Axial" is the
        // one checked at first.
        AddMultiStateItem("Axial", &plane, 1, 4, 0, 1, 1);
        AddMultiStateItem("Coronal", &plane, 2, 5, 0, 1, 1);
        AddDynamicText(text, SLabelStyle{}, Grid().GetCellPath(1, 0));
        AddValueDropList(rows, 1455, 0, 6, Grid().GetCellPath(0, 1));
        AddList(rows, 3, 3, Grid().GetCellPath(1, 1));
        // Keeps the address of the declaration's number so the test can compare it with what the
        // widget edits.
        width = &AddValueInput(20001, 400, 1, 4000, 0, 1, 10, "", Grid().GetCellPath(0, 3));
        AddTextInput(text, "", "", Grid().GetCellPath(1, 3));
    }
    int CalcWidth() override { return GetMetrics()->Scale(10.0f); }
    int CalcHeight() override { return GetMetrics()->Scale(6.0f); }
    // Returns the widget of the nth control of a kind, or null when there are too few. The count
    // goes down on matching kinds alone, because && skips the decrement for the others: with nth 1
    // the first match lowers it to 0 and the second is returned.
    ITQToolbarItem* WidgetOf(EUIControlKind kind, int nth = 0) const {
        for (const auto& c : Controls())
            if (c->kind == kind && nth-- == 0) return c->widget;
        return nullptr;
    }
    SInputData<int32_t> plane{0x7FFFFFFF, 1};
    SNumericInputData* width = nullptr;
    int hovers = 0;
};

TEST_F(UIControlGridWindowTest, TheKitBuildsEachKindOfDeclaredControl) {
    CTQListDataContainer rows(10, 11);
    for (const char* n : {"Lung", "Bone", "Brain", "Abdomen"}) rows.AddItem(new SSimpleStringListData(n));
    // Declared before the dialog, as rows is, so both still exist when the dialog and its widgets
    // are destroyed.
    SInputData<std::string> text(9, "Series 3");
    CEveryKindDialog dialog(&m_metrics, &rows, &text);
    ASSERT_TRUE(dialog.Create(m_owner->GetSafeHwnd(), CTQFloatingWindow::kMovable));
    dialog.Layout();
    ShowWindow(dialog.GetSafeHwnd(), SW_SHOWNA);
    PumpMessages();
    struct SCase {
        EUIControlKind kind;
        int nth;
        // A reference is enough, since type_info objects live until the program ends.
        const std::type_info& type;
    };
    const SCase cases[] = {
        {EUIControlKind::HoverButton, 0, typeid(CTQHoverButton)},
        {EUIControlKind::MultiState, 0, typeid(CTQGivenStateButton)},
        {EUIControlKind::MultiState, 1, typeid(CTQGivenStateButton)},
        {EUIControlKind::DynamicText, 0, typeid(CTQDynamicLabel)},
        {EUIControlKind::DropList, 0, typeid(CTQDropList)},
        {EUIControlKind::List, 0, typeid(CTQToolListWnd)},
        {EUIControlKind::ValueInput, 0, typeid(CTQToolbarNumericInput)},
    };
    for (const SCase& c : cases) {
        ITQToolbarItem* widget = dialog.WidgetOf(c.kind, c.nth);
        ASSERT_NE(widget, nullptr) << static_cast<int>(c.kind);
        // typeid on the dereferenced pointer gives the exact dynamic type, so a class derived from
        // the expected one would fail too. The null check above has to come first.
        EXPECT_EQ(typeid(*widget), c.type) << static_cast<int>(c.kind);
    }
    // The number input edits the declaration's own number.
    auto* number = dynamic_cast<CTQToolbarNumericInput*>(dialog.WidgetOf(EUIControlKind::ValueInput));
    ASSERT_NE(number->GetControl(), nullptr);
    // Compares addresses, not values: the widget must edit the very number that the declaration
    // owns.
    EXPECT_EQ(number->GetControl()->GetData(), dialog.width);
    EXPECT_EQ(dialog.width->GetValue(), 400);
    // The text input edits the declaration's text and shows its hint.
    auto* entry = dynamic_cast<CTQToolbarTextInput*>(dialog.WidgetOf(EUIControlKind::TextInput));
    ASSERT_NE(entry, nullptr);
    ASSERT_NE(entry->GetTextInput(), nullptr);
    EXPECT_EQ(entry->GetTextInput()->Model().TextUtf8(), "Series 3");
    // Cells give the place: the list in column 1, row 1 (margin 0.5, caption 0.95).
    ITQToolbarItem* list = dialog.WidgetOf(EUIControlKind::List);
    EXPECT_EQ(list->GetX(), m_metrics.Scale(0.5f + 4.0f));
    // 0.5 + 0.95 + 1 is 2.45 units, or 78.4 pixels, which rounds to 78; x is 4.5 units, or 144.
    EXPECT_EQ(list->GetY(), m_metrics.Scale(0.5f + 0.95f + 1.0f));
    // The dynamic text follows its source; the radio-like items share one value.
    text.Set("Series 4");
    // Read straight after Set with no messages pumped, so the label has to take over the new text
    // during the call.
    EXPECT_EQ(dynamic_cast<CTQDynamicLabel*>(dialog.WidgetOf(EUIControlKind::DynamicText))->GetText(), "Series 4");
    auto* axial = dynamic_cast<CTQGivenStateButton*>(dialog.WidgetOf(EUIControlKind::MultiState, 0));
    auto* coronal = dynamic_cast<CTQGivenStateButton*>(dialog.WidgetOf(EUIControlKind::MultiState, 1));
    EXPECT_TRUE(axial->IsChecked());
    // A single write to the shared value unchecks one button and checks the other, with no link
    // between the two widgets themselves.
    dialog.plane.Set(2);
    EXPECT_FALSE(axial->IsChecked());
    EXPECT_TRUE(coronal->IsChecked());

    // Forgetting the declarations keeps the widgets made before; a new
    // Layout makes none.
    const size_t widgets = dialog.Items().size();
    dialog.RemoveAll();
    dialog.Layout();
    EXPECT_EQ(dialog.Items().size(), widgets);
    EXPECT_TRUE(dialog.Controls().empty());
}

}  // namespace
