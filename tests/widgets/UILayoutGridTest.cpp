// The dialogs' control grid: tracks, stretching, minimums raised by
// sub-grids, cell paths; controls in cells laid out and moved with the room.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "settings/ColorSettings.h"
#include "tests/widgets/WidgetTestSupport.h"
#include "widgets/FloatingWindow.h"
#include "widgets/IconManager.h"
#include "widgets/Toolbar.h"
#include "widgets/ToolbarMetrics.h"
#include "widgets/UIControlContainer.h"
#include "widgets/UILayoutGrid.h"

using namespace qvtest;

namespace {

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
    EXPECT_EQ(SUILayoutGrid::GetCellArea(room, 1, 0).grid, nullptr);
    EXPECT_FLOAT_EQ(SUILayoutGrid::GetCellArea(room, 1, 0).width, 0);
}

// Proportional columns of sizes 1 and 3 around a fixed 1-unit column.
TEST(UILayoutGridTest, ProportionalTracksShareWhatTheFixedOnesLeave) {
    struct SCase {
        const char* name;
        bool flexible;
        float minimum;  // of each proportional column
        float room;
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
        SUILayoutGrid* grid = &root;
        if (!c.flexible) {
            // A sub-grid in a fixed column does not stretch across.
            root.AddColumn(20, 0, 0);
            grid = root.GetSubGrid(0, 0);
            ASSERT_NE(grid, nullptr);
        }
        grid->AddColumn(1, 1, c.minimum);
        grid->AddColumn(1, 0, 0);
        grid->AddColumn(3, 1, c.minimum);
        grid->Measure(false);
        EXPECT_FLOAT_EQ(grid->ColumnAxis().fixedSum, 1);
        EXPECT_FLOAT_EQ(grid->ColumnAxis().weightSum, 4);
        const SUILayoutGrid::SCursor room = Room(*grid, c.room, 1);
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
    SUILayoutGrid* sub = root.GetSubGrid(0, 0);
    ASSERT_NE(sub, nullptr);
    sub->AddColumn(4, 0, 0);
    sub->AddRow(1.5f, 0, 0);
    sub->AddRow(1, 0, 0);
    root.Measure(false);
    EXPECT_FLOAT_EQ(root.Columns()[0].minimum, 4);
    EXPECT_FLOAT_EQ(root.Rows()[0].minimum, 2.5f);
    EXPECT_FLOAT_EQ(root.ColumnAxis().total, 6);
    sub->Clear();
    root.Measure(true);
    EXPECT_FLOAT_EQ(root.Columns()[0].minimum, 4);
    // The path from the root to a cell of a sub-grid of a sub-grid.
    SUILayoutGrid* inner = root.GetSubGrid(1, 0)->GetSubGrid(0, 0);
    ASSERT_NE(inner, nullptr);
    const auto path = inner->GetCellPath(0, 0);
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
    float GetTopOffset() const override { return 1.0f; }
    float GetMargin() const override { return 0.25f; }
    ITQToolbarItem* CreateItemWidget(SUIItemData& item, float width, float height, float x, float y) override {
        made.push_back({item.text, x, y, width, height});
        return nullptr;
    }
    IToolbarMetrics* GetMetrics() override { return m_metrics; }
    struct SMade {
        std::string text;
        float x, y, width, height;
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
    controls.SetAvailableSize(10, 1);
    SLabelStyle style;
    controls.AddTextLabel("placed", 2, 0, 3, 1, style);
    controls.AddStaticLabelText("in cell", style, controls.Grid().GetCellPath(1, 0));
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
    EXPECT_EQ(rects[0].second, (RECT{8, 40, 72, 72}));
    EXPECT_EQ(controls.GetCellPixelRect(nullptr), (RECT{}));
    controls.RemoveAll();
    controls.made.clear();
    controls.Layout();
    EXPECT_TRUE(controls.made.empty());
}

// A floating window with two buttons in proportional cells: when the window
// grows the buttons grow with it.
class CGridDialog final : public CTQFloatingWindow {
public:
    explicit CGridDialog(IToolbarMetrics* metrics) : CTQFloatingWindow(metrics) {
        Grid().AddColumn(1, 1, 0);
        Grid().AddColumn(1, 1, 0);
        Grid().AddRow(1, 0, 0);
        AddCommandButton("OK", -1, Grid().GetCellPath(0, 0), [this](int32_t) { ++ok; });
        AddCommandButton("Cancel", -1, Grid().GetCellPath(1, 0), {});
    }
    int CalcWidth() override { return GetMetrics()->Scale(8.0f); }
    int CalcHeight() override { return GetMetrics()->Scale(3.0f); }
    int ok = 0;
};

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
    dialog.Layout();
    ShowWindow(dialog.GetSafeHwnd(), SW_SHOWNA);
    PumpMessages();
    ITQToolbarItem* ok = dialog.Controls()[0]->widget;
    ITQToolbarItem* cancel = dialog.Controls()[1]->widget;
    ASSERT_TRUE(ok && cancel);
    // 8 units less two half-unit margins, shared: 3.5 units (112 pixels) each.
    EXPECT_EQ(ok->GetWidth(), 112);
    EXPECT_EQ(cancel->GetX(), m_metrics.Scale(0.5f + 3.5f));
    RECT r{};
    GetWindowRect(dialog.GetSafeHwnd(), &r);
    SetWindowPos(dialog.GetSafeHwnd(), nullptr, 0, 0, r.Width() + 64, r.Height(), SWP_NOMOVE | SWP_NOZORDER);
    PumpMessages();
    EXPECT_EQ(ok->GetWidth(), 144);
    EXPECT_EQ(cancel->GetX(), m_metrics.Scale(0.5f + 4.5f));
    EXPECT_EQ(cancel->GetWidth(), 144);
    UpdateWindow(dialog.GetSafeHwnd());
    EXPECT_TRUE(GetWindowSurface(dialog.GetSafeHwnd())->SavePng("control-grid-dialog.png"));
}

}  // namespace
