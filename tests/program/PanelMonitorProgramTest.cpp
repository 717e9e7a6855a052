// Each image panel of the running viewer knows the monitor its page stands
// on, and its true-size tiles take that monitor's pitch: with only the
// second monitor calibrated, a true-size panel there shows two screen pixels
// an image pixel while one on the first does not; dragged by its top strip
// onto a cell of the first monitor's page, the panel takes that monitor and
// its zoom is set again; the panel it changed places with stands on the
// second monitor and shows true size there.

#include "app/program/ShellFrames.h"
#include "app/frames/MainFrames.h"
#include "app/shell/AppShell.h"
#include "layout/CellPanelDrag.h"
#include "layout/GridCell.h"
#include "layout/GridHost.h"
#include "layout/GridPage.h"
#include "layout/ImageCellPanel.h"
#include "tests/documents/TilePixels.h"
#include "tests/program/ProgramTestSupport.h"
#include "viewport/ImagePanel.h"
#include "viewport/TileImg.h"
#include "viewport/TileView.h"

namespace {

using namespace program_test;

class PanelMonitorProgramTest : public ArchiveProgramTest {};

struct SPlacedPanel {
    CImagePanel* panel = nullptr;
    CGridCell* cell = nullptr;
    int pageMonitor = -1;
};

// The shown image panels whose first shown image has a pixel spacing, with
// the monitor of their page's frame.
std::vector<SPlacedPanel> PlacedPanels(CProgram& program) {
    std::vector<SPlacedPanel> out;
    IGridHost* host = GetGridHost();
    program.Frames().Collection().ForEachShownCell([&](CGridCell& cell) {
        auto* content = dynamic_cast<CImageCellPanel*>(cell.GetContent());
        CTileImg* tile = content ? content->Panel().GetFirstViewTile() : nullptr;
        if (tile == nullptr || tile->GetImage() == nullptr || !tile->GetImage()->HasPixelSpacing() || !cell.GetPage())
            return;
        HWND frame = GetAncestor(cell.GetPage()->GetSafeHwnd(), GA_ROOT);
        out.push_back(SPlacedPanel{&content->Panel(), &cell, host ? host->GetFrameMonitor(frame) : -1});
    });
    return out;
}

}  // namespace

TEST_F(PanelMonitorProgramTest, ATrueSizePanelTakesThePitchOfTheMonitorItStandsOn) {
    std::vector<std::pair<int, int>> indexes;  // page monitor, panel's index
    double onSecond = 0, onFirst = 0, movedToFirst = 0, movedToSecond = 0, spacingSecond = 0, spacingFirst = 0;
    int movedIndex = -1, otherIndex = -1, differing = -1;
    bool dragged = false;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        ResetInput();
        const std::vector<SPlacedPanel> placed = PlacedPanels(program);
        for (const SPlacedPanel& p : placed) indexes.emplace_back(p.pageMonitor, p.panel->m_nMonitorIndex);
        const SPlacedPanel* first = nullptr;
        const SPlacedPanel* second = nullptr;
        for (const SPlacedPanel& p : placed) {
            if (p.pageMonitor == 0 && first == nullptr) first = &p;
            if (p.pageMonitor == 1 && second == nullptr) second = &p;
        }
        if (first == nullptr || second == nullptr) return true;
        CImagePanel* a = second->panel;
        CImagePanel* b = first->panel;
        spacingSecond = a->GetFirstViewTile()->GetImage()->GetPixelSpacingX();
        spacingFirst = b->GetFirstViewTile()->GetImage()->GetPixelSpacingX();
        // The reader calibrated the second monitor only: two screen pixels
        // for the spacing of A's image.
        const std::vector<SMonitorInfo> monitors = GetMonitors();
        std::vector<CMainFrmInfo*> changed;
        for (const auto& record : program.Frames().Shell()->Frames().Records())
            if (record->monitorRect == monitors[1].rcMonitor && record->calibrated == 0) {
                record->calibrated = 1;
                record->calibX = record->calibY = spacingSecond / 2;
                changed.push_back(record.get());
            }
        a->SetImgZoomFactor(CTileImg::kZoomExplicit | CTileImg::kZoomCalibrated, 1.0, 1.0);
        b->SetImgZoomFactor(CTileImg::kZoomExplicit | CTileImg::kZoomCalibrated, 1.0, 1.0);
        DrainQueue();
        onSecond = a->GetFirstViewTile()->m_dDisplayFactorX;
        onFirst = b->GetFirstViewTile()->m_dDisplayFactorX;
        const auto before = PaintedView(*a->GetFirstView());

        // A dragged by its top strip onto B's cell, on the first monitor.
        RECT strip{}, over{};
        GetWindowRect(a->GetFirstView()->GetSafeHwnd(), &strip);
        GetWindowRect(b->GetSafeHwnd(), &over);
        InjectMouseMove(POINT{(strip.left + strip.right) / 2, strip.top + 3});
        DrainQueue();
        InjectMouseButton(VK_LBUTTON, true);
        DrainQueue();
        dragged = CCellPanelDrag::Current() != nullptr;
        const POINT drop{(over.left + over.right) / 2, (over.top + over.bottom) / 2};
        InjectMouseMove(POINT{(strip.left + drop.x) / 2, (strip.top + drop.y) / 2});
        DrainQueue();
        InjectMouseMove(drop);
        DrainQueue();
        InjectMouseButton(VK_LBUTTON, false);
        DrainQueue();
        for (const SPlacedPanel& p : PlacedPanels(program)) {
            if (p.panel == a) {
                movedIndex = p.panel->m_nMonitorIndex;
                movedToFirst = p.panel->GetFirstViewTile()->m_dDisplayFactorX;
                const auto after = PaintedView(*p.panel->GetFirstView());
                differing = 0;
                const int w = std::min(after->screen.right - after->screen.left, before->screen.right - before->screen.left);
                const int h = std::min(after->screen.bottom - after->screen.top, before->screen.bottom - before->screen.top);
                for (int y = 0; y < h; y += 4)
                    for (int x = 0; x < w; x += 4)
                        differing += tile_pixels::MaxChannelDifference(after->Shown(x, y), before->Shown(x, y)) > 8;
                if (const char* pictures = std::getenv("QV_TEST_PICTURES")) {
                    before->shown->SavePng(std::string(pictures) + "/program_monitor_true_size_second.png");
                    after->shown->SavePng(std::string(pictures) + "/program_monitor_true_size_moved.png");
                }
            }
            if (p.panel == b) {
                // B was not at true size on the first monitor; asked there now, it is.
                otherIndex = p.panel->m_nMonitorIndex;
                p.panel->SetImgZoomFactor(CTileImg::kZoomExplicit | CTileImg::kZoomCalibrated, 1.0, 1.0);
                DrainQueue();
                movedToSecond = p.panel->GetFirstViewTile()->m_dDisplayFactorX;
            }
        }
        for (CMainFrmInfo* record : changed) record->calibrated = 0, record->calibX = record->calibY = 1.0;
        ResetInput();
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("shown.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    ASSERT_FALSE(indexes.empty());
    bool both = false;
    for (const auto& [page, panel] : indexes) {
        EXPECT_EQ(panel, page) << "each panel on its page's monitor";
        both = both || page == 1;
    }
    ASSERT_TRUE(both) << "the study reaches the second monitor";
    ASSERT_GT(spacingSecond, 0);
    EXPECT_NEAR(onSecond, 2.0, 1e-6) << "true size on the calibrated monitor";
    EXPECT_GT(std::abs(onFirst - 2.0 * spacingFirst / spacingSecond), 1e-3) << "not at the second monitor's pitch";
    EXPECT_TRUE(dragged);
    EXPECT_EQ(movedIndex, 0) << "the moved panel stands on the first monitor";
    EXPECT_GT(std::abs(movedToFirst - 2.0), 1e-3) << "its zoom set again for that monitor";
    EXPECT_GT(differing, 100) << "and it shows so";
    EXPECT_EQ(otherIndex, 1);
    EXPECT_NEAR(movedToSecond, 2.0 * spacingFirst / spacingSecond, 1e-6) << "the other panel at true size there";
    EXPECT_GT(std::abs(onFirst - movedToSecond), 1e-3);
}
