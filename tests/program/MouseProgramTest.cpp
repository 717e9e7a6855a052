// The mouse on the hung CT series of the running viewer, injected as the
// user's: the wheel pages the stack (another slice on the screen), the
// "ModeZoom" tool then a left drag up zooms about the press (twice the
// scale for 256 pixels, the screen changes; the tool stays until a middle
// click puts it away), and a left double click shows the panel on its
// whole monitor and a second one brings it back to its cell.

#include <dcmtk/config/osconfig.h>
#include <dcmtk/oflog/oflog.h>

#include "app/shell/QVApp.h"
#include "commands/CommandsContainer.h"
#include "documents/DocumentHanging.h"
#include "layout/GridCell.h"
#include "layout/ImageCellPanel.h"
#include "tests/documents/TilePixels.h"
#include "tests/program/HungPanels.h"
#include "tests/program/ProgramTestSupport.h"
#include "tools/FixtureServer.h"
#include "viewport/ImagePanel.h"
#include "viewport/ImagePanelHost.h"
#include "viewport/TileImg.h"
#include "viewport/TileView.h"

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
