// The frame, monitor and toolbar metrics of a grid panel, and windows moved
// under a new parent without moving on the screen.
#include <gtest/gtest.h>

#include "layout/PanelFrame.h"
#include "tests/layout/CollectionFixture.h"
#include "widgets/ToolbarMetrics.h"

using namespace qvtest;

namespace {

// Two monitors of 1000 x 800; the second frame's metrics at 150 percent
// (48-pixel unit), the master frame's at 100 percent.
struct SPanelFrameFixture {
    SPanelFrameFixture() : f(2) {
        f.scope.host.frameMonitors[Frame(1)] = 1;
        f.scope.host.frameMetrics[Frame(1)] = &wide;
        f.scope.host.frameMetrics[nullptr] = &master;
        f.collection.GetPage(1)->SetGrid(2, 1);
        EXPECT_TRUE(Cell(1, 1)->CreateContent("image", ImageState(RGB(10, 20, 30), "a"), true));
        PumpAll();
    }
    HWND Frame(int monitor) { return f.views[static_cast<size_t>(monitor)]->GetSafeHwnd(); }
    CGridCell* Cell(int monitor, int id) { return f.collection.GetPage(monitor)->FindCellById(id); }

    CCollectionFixture f;
    CToolbarMetrics master{nullptr, 32.0f, 4.0f, 0.75f, 0.48f};
    CToolbarMetrics wide{nullptr, 48.0f, 4.0f, 0.75f, 0.48f};
};

}  // namespace

TEST(PanelFrame, APanelBelongsToTheFrameOfItsCellsPage) {
    SPanelFrameFixture p;
    ICellPanel* content = p.Cell(1, 1)->GetContent();
    ICellPanel* plain = p.Cell(0, 0)->GetShownPanel();
    EXPECT_EQ(GetFrameOfPanel(content), p.Frame(1));
    EXPECT_EQ(GetMonitorOfPanel(content), 1);
    EXPECT_EQ(GetToolbarMetricsOfPanel(content), &p.wide);
    EXPECT_EQ(GetPanelUnitSize(content), 48);
    EXPECT_FLOAT_EQ(GetPanelUIScale(content), 1.5f);
    // The first frame has no metrics of its own: the master frame's.
    EXPECT_EQ(GetFrameOfPanel(plain), p.Frame(0));
    EXPECT_EQ(GetMonitorOfPanel(plain), 0);
    EXPECT_EQ(GetToolbarMetricsOfPanel(plain), &p.master);
    EXPECT_EQ(GetPanelUnitSize(plain), 32);

    // Carried into a window of its own over the monitor, the panel still
    // belongs to its page's frame.
    CTestGridView fullscreen(RECT{1000, 0, 2000, 800});
    SetParent(content->GetHwnd(), fullscreen.GetSafeHwnd());
    EXPECT_EQ(GetFrameOfPanel(content), p.Frame(1));
    EXPECT_EQ(GetMonitorOfPanel(content), 1);
    SetParent(content->GetHwnd(), p.f.collection.GetPage(1)->GetSafeHwnd());
}

TEST(PanelFrame, APanelOutsideEveryMainFrameHasNoFrameAndTheMasterFramesMetrics) {
    SPanelFrameFixture p;
    std::unique_ptr<ICellPanel> loose = p.Cell(1, 1)->SetPanel(nullptr);
    ASSERT_TRUE(loose);
    ASSERT_EQ(GetParent(loose->GetHwnd()), nullptr);
    p.f.scope.host.notFrames.insert(loose->GetHwnd());
    EXPECT_EQ(GetFrameOfPanel(loose.get()), nullptr);
    EXPECT_EQ(GetMonitorOfPanel(loose.get()), 0);
    EXPECT_EQ(GetToolbarMetricsOfPanel(loose.get()), &p.master);
    // The page's frame is no main frame either (a dialog's grid, say).
    p.f.scope.host.notFrames.insert(p.Frame(0));
    EXPECT_EQ(GetFrameOfPanel(p.Cell(0, 0)->GetShownPanel()), nullptr);
    EXPECT_EQ(GetFrameOfPanel(nullptr), nullptr);
    EXPECT_EQ(GetToolbarMetricsOfPanel(nullptr), &p.master);
}

TEST(PanelFrame, WithoutAnApplicationThereIsNoFrameAndTheDefaultUnit) {
    CPageFixture f;
    f.page->SetGrid(1, 1);
    ICellPanel* panel = f.page->Cells()[0]->GetShownPanel();
    EXPECT_EQ(GetFrameOfPanel(panel), nullptr);
    EXPECT_EQ(GetMonitorOfPanel(panel), 0);
    EXPECT_EQ(GetToolbarMetricsOfPanel(panel), nullptr);
    EXPECT_EQ(GetPanelUnitSize(panel), 32);
    EXPECT_FLOAT_EQ(GetPanelUIScale(panel), 1.0f);
}

TEST(PanelFrame, AWindowMovesUnderANewParentWhereItStoodOnTheScreen) {
    ResetInput();
    CTestGridView parent(RECT{100, 100, 900, 700});
    CWindowObject tool;
    CWindowObject::EnsureClass("QvTestReparented");
    ASSERT_TRUE(tool.CreateEx(WS_EX_TOOLWINDOW, "QvTestReparented", "", WS_POPUP | WS_VISIBLE, RECT{300, 200, 400, 250},
                              nullptr));
    HWND w = tool.GetSafeHwnd();
    const auto screenRect = [w] {
        RECT r{};
        GetWindowRect(w, &r);
        return r;
    };

    ReparentKeepingRect(w, parent.GetSafeHwnd());
    EXPECT_EQ(GetParent(w), parent.GetSafeHwnd());
    const LONG_PTR style = GetWindowLongPtr(w, GWL_STYLE);
    EXPECT_TRUE(style & WS_CHILD);
    EXPECT_FALSE(style & WS_POPUP);
    EXPECT_FALSE(GetWindowLongPtr(w, GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
    EXPECT_EQ(screenRect(), (RECT{300, 200, 400, 250}));
    EXPECT_TRUE(IsWindowVisible(w));
    EXPECT_EQ(WindowFromPoint({350, 225}), w);

    // The same parent again changes nothing, not even a hidden window's state.
    ShowWindow(w, SW_HIDE);
    ReparentKeepingRect(w, parent.GetSafeHwnd());
    EXPECT_FALSE(IsWindowVisible(w));
    ShowWindow(w, SW_SHOWNA);

    // Without a parent: top-level on the same spot, still shown.
    ReparentKeepingRect(w, nullptr);
    EXPECT_EQ(GetParent(w), nullptr);
    EXPECT_EQ(screenRect(), (RECT{300, 200, 400, 250}));
    EXPECT_TRUE(IsWindowVisible(w));
}
