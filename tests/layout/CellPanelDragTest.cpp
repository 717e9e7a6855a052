// A cell's panel dragged by the mouse to a cell on the other monitor's frame:
// the page under the pointer answers the drop test as the pointer moves, the
// release exchanges the two cells' panels, and a release anywhere else or a
// lost drag moves nothing.
#include <gtest/gtest.h>

#include "layout/CellPanelDrag.h"
#include "platform/Gdi.h"
#include "tests/layout/CollectionFixture.h"
#include "tests/common/ScreenPng.h"

using namespace qvtest;

namespace {

uint32_t DragOpaque(COLORREF c) { return 0xFF000000u | GetRValue(c) << 16 | GetGValue(c) << 8 | GetBValue(c); }

constexpr COLORREF kRed = RGB(200, 30, 30), kBlue = RGB(30, 40, 210);

// Two monitors of 1000 x 800, each page two cells side by side: the left
// cell of the first monitor shows a red panel, the right cell of the second
// a blue one, the left cell of the second is empty.
struct SPanelDragFixture {
    SPanelDragFixture() : f(2) {
        for (int m = 0; m < 2; ++m) f.collection.GetPage(m)->SetGrid(2, 1);
        EXPECT_TRUE(Cell(0, 0)->CreateContent("image", ImageState(kRed, "a"), true));
        EXPECT_TRUE(Cell(1, 1)->CreateContent("image", ImageState(kBlue, "b"), true));
        PumpAll();
    }
    CGridCell* Cell(int monitor, int id) { return f.collection.GetPage(monitor)->FindCellById(id); }
    // How often the panel of the cell heard that its drag ended.
    int DragsEnded(int monitor, int id) {
        auto* panel = dynamic_cast<CTestImagePanel*>(Cell(monitor, id)->GetContent());
        return panel ? panel->dragsEnded : -1;
    }
    std::string StudyIn(int monitor, int id) {
        auto* panel = dynamic_cast<CTestImagePanel*>(Cell(monitor, id)->GetContent());
        return panel ? panel->studyId : "";
    }
    // Presses on a screen point and starts the drag of that cell's panel,
    // as the tile view does when the press lands on its drag area.
    CCellPanelDrag* Press(POINT at, CGridCell* cell) {
        InjectMouseMove(at);
        InjectMouseButton(VK_LBUTTON, true);
        PumpAll();
        return CCellPanelDrag::Start(cell);
    }
    void MoveTo(POINT p) {
        InjectMouseMove(p);
        PumpAll();
    }
    void Release() {
        InjectMouseButton(VK_LBUTTON, false);
        PumpAll();
    }
    uint32_t ScreenPixel(POINT p) {
        for (HWND page : {f.collection.GetPage(0)->GetSafeHwnd(), f.collection.GetPage(1)->GetSafeHwnd()})
            RedrawWindow(page, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
        auto screen = CaptureScreen();
        return screen ? screen->Pixel(p.x, p.y) : 0;
    }

    CCollectionFixture f;
};

}  // namespace

TEST(CellPanelDrag, TheOtherMonitorsPageAnswersAndTheReleaseExchangesThePanels) {
    ResetInput();
    SPanelDragFixture d;
    CCellPanelDrag* drag = d.Press({250, 400}, d.Cell(0, 0));
    ASSERT_NE(drag, nullptr);
    EXPECT_EQ(CCellPanelDrag::Current(), drag);
    EXPECT_EQ(drag->GetTarget(), d.Cell(0, 0));
    EXPECT_EQ(CCellPanelDrag::Start(d.Cell(1, 1)), nullptr) << "one drag at a time";

    // Over the second monitor's frame: its page's drop test, as the pointer moves.
    struct SStep {
        POINT at;
        int monitor, cell, answer;
    };
    for (SStep s : {SStep{{1750, 400}, 1, 1, -1},  // inside the image panel's circle
                    SStep{{1510, 10}, 1, 1, 1},    // its quadrants outside the circle
                    SStep{{1990, 10}, 1, 1, 2},
                    SStep{{1510, 790}, 1, 1, 3},
                    SStep{{1990, 790}, 1, 1, 4},
                    SStep{{1250, 400}, 1, 0, -1},  // an empty cell takes any panel
                    SStep{{750, 400}, 0, 1, -1}}) {
        d.MoveTo(s.at);
        EXPECT_EQ(drag->GetTarget(), d.Cell(s.monitor, s.cell)) << s.at.x << "," << s.at.y;
        EXPECT_EQ(drag->GetDropAnswer(), s.answer) << s.at.x << "," << s.at.y;
    }

    // The release over the blue panel: the two panels change cells and monitors.
    d.MoveTo({1750, 400});
    d.Release();
    EXPECT_EQ(CCellPanelDrag::Current(), nullptr);
    EXPECT_EQ(d.StudyIn(1, 1), "a");
    EXPECT_EQ(d.StudyIn(0, 0), "b");
    EXPECT_EQ(d.DragsEnded(1, 1), 1) << "the dragged panel hears the end where it landed";
    EXPECT_EQ(d.DragsEnded(0, 0), 0);
    EXPECT_EQ(GetParent(d.Cell(1, 1)->GetContent()->GetHwnd()), d.f.collection.GetPage(1)->GetSafeHwnd());
    EXPECT_EQ(GetParent(d.Cell(0, 0)->GetContent()->GetHwnd()), d.f.collection.GetPage(0)->GetSafeHwnd());
    EXPECT_TRUE(d.Cell(1, 1)->IsActive());
    EXPECT_EQ(d.ScreenPixel({1750, 400}), DragOpaque(kRed));
    EXPECT_EQ(d.ScreenPixel({250, 400}), DragOpaque(kBlue));
    if (const char* folder = std::getenv("QV_SAVE_SCREENS")) SaveScreenPng(std::string(folder) + "/cell_drag.png");

    // Into the empty cell beside it: a move, the source shows its plain panel.
    ASSERT_NE(d.Press({1750, 400}, d.Cell(1, 1)), nullptr);
    d.MoveTo({1250, 400});
    d.Release();
    EXPECT_EQ(d.StudyIn(1, 0), "a");
    EXPECT_EQ(d.Cell(1, 1)->GetContent(), nullptr);
    EXPECT_EQ(d.ScreenPixel({1250, 400}), DragOpaque(kRed));
    ResetInput();
}

TEST(CellPanelDrag, AReleaseOffThePagesOrALostDragMovesNothing) {
    ResetInput();
    SPanelDragFixture d;
    // A window of the viewer over part of the first monitor (a dialog).
    CTestGridView dialog(RECT{600, 100, 900, 300});
    SetWindowPos(dialog.GetSafeHwnd(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    PumpAll();
    ASSERT_EQ(WindowFromPoint({700, 200}), dialog.GetSafeHwnd());
    struct SCase {
        const char* what;
        POINT release;
        int end;  // 0 release, 2 another window takes the mouse
    };
    int ended = 0;
    for (SCase c : {SCase{"over the dialog", {700, 200}, 0}, SCase{"on its own cell", {300, 500}, 0},
                    SCase{"capture lost", {1750, 400}, 2}}) {
        SCOPED_TRACE(c.what);
        ++ended;
        ASSERT_NE(d.Press({250, 400}, d.Cell(0, 0)), nullptr);
        d.MoveTo(c.release);
        if (c.end == 2) {
            SetCapture(dialog.GetSafeHwnd());
            PumpAll();
            EXPECT_EQ(CCellPanelDrag::Current(), nullptr);
            ReleaseCapture();
        }
        d.Release();
        EXPECT_EQ(CCellPanelDrag::Current(), nullptr);
        EXPECT_EQ(d.StudyIn(0, 0), "a");
        EXPECT_EQ(d.StudyIn(1, 1), "b");
        EXPECT_EQ(d.Cell(1, 0)->GetContent(), nullptr);
        EXPECT_EQ(d.DragsEnded(0, 0), ended) << "once, however the drag ended";
    }
    // The source cell going ends its drag.
    ASSERT_NE(d.Press({250, 400}, d.Cell(0, 0)), nullptr);
    d.f.collection.GetPage(0)->SetGrid(1, 1);
    EXPECT_EQ(CCellPanelDrag::Current(), nullptr);
    d.Release();
    ResetInput();
}

TEST(CellPanelDrag, ACopyingDragLeavesThePanelAndPutsACopyIntoTheTarget) {
    ResetInput();
    SPanelDragFixture d;
    struct SCase {
        const char* what;
        POINT release;
        int monitor, cell;
    };
    // Into the empty cell of the other monitor, then over the blue panel,
    // which the copy replaces.
    for (SCase c : {SCase{"an empty cell", {1250, 400}, 1, 0}, SCase{"a panel's cell", {1750, 400}, 1, 1}}) {
        SCOPED_TRACE(c.what);
        InjectMouseMove({250, 400});
        InjectMouseButton(VK_LBUTTON, true);
        PumpAll();
        CCellPanelDrag* drag = CCellPanelDrag::Start(d.Cell(0, 0), true);
        ASSERT_NE(drag, nullptr);
        EXPECT_TRUE(drag->IsCopy());
        d.MoveTo(c.release);
        d.Release();
        EXPECT_EQ(CCellPanelDrag::Current(), nullptr);
        EXPECT_EQ(d.StudyIn(0, 0), "a") << "the source keeps its panel";
        EXPECT_EQ(d.StudyIn(c.monitor, c.cell), "a");
        EXPECT_NE(d.Cell(c.monitor, c.cell)->GetContent(), d.Cell(0, 0)->GetContent());
        EXPECT_EQ(GetParent(d.Cell(c.monitor, c.cell)->GetContent()->GetHwnd()),
                  d.f.collection.GetPage(c.monitor)->GetSafeHwnd());
        EXPECT_TRUE(d.Cell(c.monitor, c.cell)->IsActive());
        EXPECT_EQ(d.ScreenPixel(c.release), DragOpaque(kRed));
        EXPECT_EQ(d.ScreenPixel({250, 400}), DragOpaque(kRed));
    }
    // A copy dropped on its own cell changes nothing.
    ICellPanel* before = d.Cell(0, 0)->GetContent();
    InjectMouseMove({250, 400});
    InjectMouseButton(VK_LBUTTON, true);
    PumpAll();
    ASSERT_NE(CCellPanelDrag::Start(d.Cell(0, 0), true), nullptr);
    d.MoveTo({300, 500});
    d.Release();
    EXPECT_EQ(d.Cell(0, 0)->GetContent(), before);
    ResetInput();
}
