// A hung image panel of the running viewer shown on its whole monitor: the
// program's full-screen window carries it over the monitor of its frame,
// its tiles draw the image there, and it comes back to its cell on Restore
// and when a cell on the other monitor becomes active.

#include <dcmtk/config/osconfig.h>
#include <dcmtk/oflog/oflog.h>

#include "documents/DocumentHanging.h"
#include "layout/GridCell.h"
#include "layout/GridPage.h"
#include "layout/ImageCellPanel.h"
#include "tests/documents/TilePixels.h"
#include "tests/program/ProgramTestSupport.h"
#include "tools/FixtureServer.h"
#include "viewport/ImagePanel.h"

namespace {

using namespace program_test;

class FullscreenProgramTest : public ArchiveProgramTest {};

void PumpFullscreenRun() {
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
        if (PutBackQuit(m)) return;
        TranslateMessage(&m);
        DispatchMessage(&m);
    }
}

RECT WindowRectOf(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    return r;
}

RECT MonitorRectOf(HWND window) {
    SMonitorInfo info{};
    GetMonitorInfo(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &info);
    return info.rcMonitor;
}

// The image cell panels of the hung study, by the monitor their page lies on.
std::vector<CImageCellPanel*> HungPanels(CProgram& program) {
    std::vector<CImageCellPanel*> out;
    for (const SDocumentSeries& series : program.Hanging()->Source().ListSeries()) {
        CGridCell* cell = program.Hanging()->FindCell(series.studyId, series.series);
        if (auto* panel = cell ? dynamic_cast<CImageCellPanel*>(cell->GetContent()) : nullptr) out.push_back(panel);
    }
    return out;
}

}  // namespace

TEST_F(FullscreenProgramTest, AHungPanelFillsItsMonitorAndComesBackToItsCell) {
    int checked = 0;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        ResetInput();
        const std::vector<CImageCellPanel*> panels = HungPanels(program);
        EXPECT_GE(panels.size(), 2u) << "the study hangs on both monitors";
        if (panels.size() < 2) return true;
        CImageCellPanel* target = panels.front();
        CGridPage* page = target->GetGridCell()->GetPage();
        // A cell on the other monitor to press later.
        CImageCellPanel* other = nullptr;
        for (CImageCellPanel* p : panels)
            if (MonitorRectOf(p->GetGridCell()->GetPage()->GetSafeHwnd()) != MonitorRectOf(page->GetSafeHwnd()))
                other = p;
        CImagePanel& panel = target->Panel();
        const RECT inCell = WindowRectOf(panel.GetSafeHwnd());
        const RECT monitor = MonitorRectOf(page->GetSafeHwnd());

        panel.Maximize(false, nullptr);
        PumpFullscreenRun();
        EXPECT_TRUE(panel.IsPanelMaximized());
        EXPECT_FALSE(panel.IsMaximizedInPage());
        EXPECT_EQ(WindowRectOf(panel.GetSafeHwnd()), monitor);
        EXPECT_NE(GetParent(panel.GetSafeHwnd()), page->GetSafeHwnd()) << "carried by the full-screen window";
        CTileView* view = panel.GetFirstView();
        if (view && view->GetTile()) {
            EnumWindows([](HWND hwnd) {
                if (IsWindowVisible(hwnd)) RedrawWindow(hwnd, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
                return TRUE;
            });
            PumpFullscreenRun();
            SCOPED_TRACE("on the whole monitor");
            EXPECT_GT(tile_pixels::ExpectMatchesReference(*view, *tile_pixels::CaptureView(*view)), 1000);
        }

        panel.Restore();
        PumpFullscreenRun();
        EXPECT_FALSE(panel.IsPanelMaximized());
        EXPECT_EQ(GetParent(panel.GetSafeHwnd()), page->GetSafeHwnd());
        EXPECT_EQ(WindowRectOf(panel.GetSafeHwnd()), inCell);

        // Shown on its monitor again, it goes back when the user presses a
        // cell of the other monitor.
        EXPECT_NE(other, nullptr) << "a cell on the second monitor";
        if (other) {
            target->GetGridCell()->Activate(true);
            panel.Maximize(false, nullptr);
            PumpFullscreenRun();
            EXPECT_TRUE(panel.IsPanelMaximized());
            const RECT r = WindowRectOf(other->Panel().GetSafeHwnd());
            InjectMouseMove({(r.left + r.right) / 2, (r.top + r.bottom) / 2});
            InjectMouseButton(VK_LBUTTON, true);
            InjectMouseButton(VK_LBUTTON, false);
            PumpFullscreenRun();
            EXPECT_TRUE(other->GetGridCell()->IsActive());
            EXPECT_FALSE(panel.IsPanelMaximized());
            EXPECT_EQ(WindowRectOf(panel.GetSafeHwnd()), inCell);
        }
        ResetInput();
        checked = 1;
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("fullscreen.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_EQ(checked, 1);
}
