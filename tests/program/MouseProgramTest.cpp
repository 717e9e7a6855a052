// The mouse on the hung CT series of the running viewer, injected as the
// user's: the wheel pages the stack (another slice on the screen), the
// "ModeZoom" tool then a left drag up zooms about the press (twice the
// scale for 256 pixels, the screen changes; the tool stays until a middle
// click puts it away), and a left double click shows the panel on its
// whole monitor and a second one brings it back to its cell.

#include <dcmtk/config/osconfig.h>
#include <dcmtk/oflog/oflog.h>

#include "annotations/Annotation.h"
#include "annotations/AnnotationSet.h"
#include "app/shell/QVApp.h"
#include "commands/CommandsContainer.h"
#include "documents/DocumentHanging.h"
#include "layout/GridCell.h"
#include "layout/ImageCellPanel.h"
#include "tests/documents/TilePixels.h"
#include "tests/program/AnnotationProgramSupport.h"
#include "tests/program/CustomizeSteps.h"
#include "tests/program/HungPanels.h"
#include "tests/program/ProgramTestSupport.h"
#include "tools/FixtureServer.h"
#include "viewport/ImagePanel.h"
#include "viewport/ImagePanelHost.h"
#include "viewport/TileImg.h"
#include "viewport/TileView.h"
#include "viewport/TrackerManager.h"

namespace {

using namespace program_test;

class MouseProgramTest : public ArchiveProgramTest {};

RECT ScreenRect(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    return r;
}

}  // namespace

TEST_F(MouseProgramTest, TheWheelPagesTheZoomToolZoomsAndADoubleClickGoesToFullScreenAndBack) {
    int checked = 0;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        CImagePanel* panel = ActivateHungCtPanel(program);
        if (panel == nullptr) return true;
        // The shown pixels are compared with the image's own rendering:
        // without the corner texts, which sit on top of it.
        program.App().Commands()->FindByName("ToggleShowImageInfo")->Run(nullptr);
        DrainQueue();
        CTileView& view = *panel->GetFirstView();
        RECT r = ScreenRect(view.GetSafeHwnd());
        const POINT centre{(r.left + r.right) / 2, (r.top + r.bottom) / 2};

        // The wheel turned towards the user: the next slice.
        const auto first = PaintedView(view);
        const int index = panel->m_nStackIndex;
        CDcvImage* shown = view.GetTile()->GetImage();
        InjectMouseMove(centre);
        InjectMouseWheel(-120);
        DrainQueue();
        EXPECT_EQ(panel->m_nStackIndex, index + 1);
        EXPECT_NE(view.GetTile()->GetImage(), shown);
        const auto paged = PaintedView(view);
        {
            SCOPED_TRACE("the next slice");
            tile_pixels::ExpectMatchesReference(view, *paged);
        }
        EXPECT_GT(ChangedSamples(*first, *paged), 50) << "another slice on the screen";

        // "ModeZoom", then 256 pixels up (8 units at 100 %): twice the scale.
        Corvane::ICommand* zoomTool = program.App().Commands()->FindByName("ModeZoom");
        EXPECT_NE(zoomTool, nullptr);
        if (zoomTool == nullptr) return true;
        zoomTool->Run(nullptr);
        DrainQueue();
        EXPECT_EQ(ImagePanelHostOrDefault().GetMouseToolMode(), 1);
        CTileImg* tile = view.GetTile();
        const double scale = tile->m_dDisplayFactorX;
        const int unit = panel->m_pMetrics ? panel->m_pMetrics->Scale(1.0f) : 32;
        const POINT press{centre.x, std::min<int32_t>(r.bottom - 4, centre.y + 4 * unit)};
        const POINT inView{press.x - r.left, press.y - r.top};
        const POINT pixel = tile->MapViewPointToImage(inView, false);
        InjectDrag(VK_LBUTTON, press, POINT{press.x, press.y - 8 * unit}, 8);
        EXPECT_NEAR(tile->m_dDisplayFactorX, 2.0 * scale, 1e-9);
        const POINT after = tile->MapViewPointToImage(inView, false);
        EXPECT_LE(std::abs(after.x - pixel.x), 1) << "the pressed pixel stays under the pointer";
        EXPECT_LE(std::abs(after.y - pixel.y), 1);
        EXPECT_EQ(ImagePanelHostOrDefault().GetMouseToolMode(), 1) << "the zoom tool stays chosen";
        const auto zoomed = PaintedView(view);
        {
            SCOPED_TRACE("zoomed");
            tile_pixels::ExpectMatchesReference(view, *zoomed);
        }
        EXPECT_GT(ChangedSamples(*paged, *zoomed), 200) << "the zoom shows on the screen";

        // A middle click puts the tool away.
        InjectMouseButton(VK_MBUTTON, true);
        InjectMouseButton(VK_MBUTTON, false);
        DrainQueue();
        EXPECT_EQ(ImagePanelHostOrDefault().GetMouseToolMode(), 0);

        // A double click: the whole monitor; another: back in the cell.
        const RECT inCell = ScreenRect(panel->GetSafeHwnd());
        for (int click = 0; click < 2; ++click) {
            InjectMouseButton(VK_LBUTTON, true);
            InjectMouseButton(VK_LBUTTON, false);
        }
        DrainQueue();
        EXPECT_TRUE(panel->IsPanelMaximized());
        const RECT full = ScreenRect(panel->GetSafeHwnd());
        EXPECT_GT(full.right - full.left, inCell.right - inCell.left);
        r = ScreenRect(view.GetSafeHwnd());
        InjectMouseMove(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
        DrainQueue();
        for (int click = 0; click < 2; ++click) {
            InjectMouseButton(VK_LBUTTON, true);
            InjectMouseButton(VK_LBUTTON, false);
        }
        DrainQueue();
        EXPECT_FALSE(panel->IsPanelMaximized());
        EXPECT_EQ(ScreenRect(panel->GetSafeHwnd()), inCell);
        ResetInput();
        checked = 1;
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("shown.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_EQ(checked, 1);
}

// A ruler drawn on the CT, then the image zoomed by a left+right drag about
// a point low on the left, so the ruler lands in another quarter of the
// view, and panned down to the left by a left drag: after each drag the
// ruler is found where it now shows (the view's tracker manager placed it
// again) and follows the pointer from there.
TEST_F(MouseProgramTest, ARulerIsFoundWhereItLiesAfterTheZoomAndPanDrags) {
    int checked = 0;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        CImagePanel* panel = ActivateHungCtPanel(program);
        if (panel == nullptr) return true;
        CTileView& view = *panel->GetFirstView();
        CTileImg* tile = view.GetTile();
        auto* set = tile != nullptr ? dynamic_cast<CAnnotationSet*>(tile->GetAnnotations()) : nullptr;
        EXPECT_NE(set, nullptr) << "the tile has its annotation set";
        if (set == nullptr) return true;
        const RECT r = ScreenRect(view.GetSafeHwnd());
        const int w = r.right - r.left, h = r.bottom - r.top;
        const int unit = panel->m_pMetrics ? panel->m_pMetrics->Scale(1.0f) : 32;
        EXPECT_GT(h, 8 * unit + 40) << "room for the zoom drag";
        auto inView = [&](double fx, double fy) { return POINT{int32_t(w * fx), int32_t(h * fy)}; };

        EXPECT_EQ(program.App().Commands()->FindByName("AnnotationRuler")->Run(nullptr), 0);
        DrainQueue();
        annotation_program::InjectDrag(view, inView(0.38, 0.70), inView(0.48, 0.70));
        DrainQueue();
        EXPECT_EQ(set->Own().size(), 1u) << "one ruler drawn";
        if (set->Own().size() != 1) return true;
        CAnnotation* ruler = set->Own().front();
        // No drawing tool any more: the buttons go to the background again.
        EXPECT_EQ(customize_steps::RunWithInt(*program.App().Commands(), "SetAnnotationMode", 0), 0);
        DrainQueue();
        EXPECT_EQ(ImagePanelHostOrDefault().GetAnnotationMode(), 0) << "the ruler tool put away";
        // The pointer passes over every quarter, so each part of the view's
        // tracker tree is filled before the image moves.
        for (const POINT at : {inView(0.25, 0.25), inView(0.75, 0.25), inView(0.25, 0.75), inView(0.75, 0.75)}) {
            InjectMouseMove(annotation_program::OnScreen(view, at));
            DrainQueue();
        }
        // The ruler is pressed where it shows (on its line, the first such
        // point from the top left, which moves the whole ruler), dragged 24
        // pixels to the right and let go: it moved with the pointer.
        auto grip = [&]() {
            const RECT b = ruler->GetBounds();
            for (int y = std::max<int32_t>(b.top, 1); y < std::min<int32_t>(b.bottom, h - 1); ++y)
                for (int x = std::max<int32_t>(b.left, 1); x < std::min<int32_t>(b.right, w - 30); ++x)
                    if (ruler->HitTestPart(POINT{x, y}, false, false) == kPartWhole) return POINT{x, y};
            return POINT{-1, -1};
        };
        auto dragIt = [&](const char* when) {
            SCOPED_TRACE(when);
            const POINT at = grip();
            EXPECT_GE(at.x, 0) << "the ruler shows in the view";
            if (at.x < 0) return;
            InjectMouseMove(annotation_program::OnScreen(view, at));
            DrainQueue();
            EXPECT_EQ(view.Trackers().GetHovered(), static_cast<ITrackerObjectAction*>(ruler))
                << "the pointer over the ruler finds it";
            annotation_program::InjectDrag(view, at, POINT{at.x + 24, at.y});
            DrainQueue();
            // The ruler lies under the released pointer now, and no longer
            // where it was pressed (by its left end).
            EXPECT_NE(ruler->HitTestPart(POINT{at.x + 24, at.y}, false, false), kPartNone)
                << "the ruler followed the pointer";
            EXPECT_EQ(ruler->HitTestPart(at, false, false), kPartNone);
            EXPECT_EQ(set->Own().size(), 1u) << "no second ruler";
        };
        auto quarter = [&] {
            const RECT b = ruler->GetBounds();
            return ((b.left + b.right) >= w ? 1 : 0) + ((b.top + b.bottom) >= h ? 2 : 0);
        };
        const int quarterBefore = quarter();

        // Left and right held, 8 units up from low on the left (clear of the
        // cine margin): twice the scale.
        const double scale = tile->m_dDisplayFactorX;
        const POINT press = annotation_program::OnScreen(view, inView(0.25, 0.92));
        InjectMouseMove(press);
        InjectMouseButton(VK_LBUTTON, true);
        InjectMouseButton(VK_RBUTTON, true);
        DrainQueue();
        for (int step = 1; step <= 8; ++step) {
            InjectMouseMove(POINT{press.x, press.y - step * unit});
            DrainQueue();
        }
        InjectMouseButton(VK_RBUTTON, false);
        InjectMouseButton(VK_LBUTTON, false);
        DrainQueue();
        EXPECT_NEAR(tile->m_dDisplayFactorX, 2.0 * scale, 1e-6) << "the left+right drag zoomed";
        EXPECT_NE(quarter(), quarterBefore) << "the ruler moved to another quarter";
        dragIt("after the zoom");

        // A left drag down and to the left pans the zoomed image: the ruler
        // goes to the lower left quarter.
        const POINT origin = tile->m_ptOrigin;
        const int zoomedQuarter = quarter();
        annotation_program::InjectDrag(view, inView(0.70, 0.30), inView(0.40, 0.60));
        DrainQueue();
        EXPECT_NE(tile->m_ptOrigin.x, origin.x) << "the left drag panned";
        EXPECT_NE(quarter(), zoomedQuarter) << "the ruler moved to another quarter";
        dragIt("after the pan");
        if (const char* screens = std::getenv("QV_SAVE_SCREENS")) {
            PaintAll();
            SaveScreenPng(std::string(screens) + "/ruler_after_zoom_and_pan.png");
        }
        ResetInput();
        checked = 1;
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("shown.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_EQ(checked, 1);
}
