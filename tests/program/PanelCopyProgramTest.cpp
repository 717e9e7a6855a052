// A panel copied into another cell in the running viewer keeps what each of
// its tiles shows: the user drags a window with the right button, zooms and
// pans the hung CT panel, then Ctrl-drags it onto another cell. The copy
// shows the same window, zoom and offset from its view's centre, the same
// slice, cine speed and stack mode, and its screen is what its tiles draw.
#include <cstdlib>
#include <string>

#include "commands/CommandsContainer.h"
#include "layout/GridCell.h"
#include "layout/GridCollection.h"
#include "layout/ImageCellPanel.h"
#include "tests/documents/TilePixels.h"
#include "tests/program/AnnotationProgramSupport.h"
#include "tests/program/HungPanels.h"
#include "tests/program/PanelDragSupport.h"
#include "tests/program/ProgramTestSupport.h"
#include "viewport/ImagePanel.h"
#include "viewport/TileImg.h"
#include "viewport/TileView.h"

namespace {

using namespace program_test;

class PanelCopyProgramTest : public ArchiveProgramTest {};

// Another shown cell of the CT cell's page that holds an image panel.
CGridCell* OtherImageCell(CProgram& program, const CGridCell& besides) {
    CGridCell* found = nullptr;
    program.Frames().Collection().ForEachShownCell([&](CGridCell& cell) {
        if (found == nullptr && &cell != &besides && cell.GetPage() == besides.GetPage() &&
            dynamic_cast<CImageCellPanel*>(cell.GetContent()) != nullptr)
            found = &cell;
    });
    return found;
}

POINT OffsetFromCentre(const CTileImg& tile) {
    return POINT{tile.m_ptOrigin.x - tile.m_sizeView.cx / 2, tile.m_ptOrigin.y - tile.m_sizeView.cy / 2};
}

}  // namespace

TEST_F(PanelCopyProgramTest, ACtrlCopyKeepsTheWindowZoomAndPanOfItsTiles) {
    bool copied = false;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        CImagePanel* panel = ActivateHungCtPanel(program);
        CGridCell* cell = nullptr;
        if (panel == nullptr || HungCtPanel(program, &cell) != panel) return true;
        CGridCell* target = OtherImageCell(program, *cell);
        EXPECT_NE(target, nullptr) << "a second cell with a panel";
        if (target == nullptr) return true;
        CTileView& view = *panel->GetFirstView();
        CTileImg& tile = *view.GetTile();

        // A window dragged with the right button: no preset holds it.
        const double width = tile.GetLight().width, level = tile.GetLight().centre;
        RECT shown{};
        GetWindowRect(view.GetSafeHwnd(), &shown);
        const POINT from{(shown.left * 3 + shown.right) / 4, (shown.top + shown.bottom) / 2};
        InjectDrag(VK_RBUTTON, from, POINT{from.x + 60, from.y + 40}, 6);
        DrainQueue();
        InjectMouseMove(from);
        DrainQueue();
        EXPECT_NE(tile.GetLight().width, width) << "the right drag changed the window";
        EXPECT_NE(tile.GetLight().centre, level);
        // Zoomed in twice and moved off the centre; a slice further on.
        panel->SetImgZoomFactor(CTileImg::kZoomExplicit, 2.0, 2.0);
        panel->MoveImagePosition(37, -21, true, true, false);
        panel->ScrollToImage(5, false, 0, false);
        panel->SetCineSpeed(70, false, false);
        DrainQueue();
        CTileImg& current = *view.GetTile();
        const CLightSetting light = current.GetLight();
        const POINT offset = OffsetFromCentre(current);
        const CDcvImage* slice = current.GetImage();

        EXPECT_EQ(program.App().Commands()->FindByName("ModeDefault")->Run(nullptr), 0);
        DrainQueue();
        // Ctrl held at the press in the top strip; released over the other cell.
        if (!CtrlCopyDragPanel(view, target->GetContent()->GetHwnd())) return true;
        ResetInput();

        auto* content = dynamic_cast<CImageCellPanel*>(target->GetContent());
        CImagePanel* copy = content ? &content->Panel() : nullptr;
        copied = copy != nullptr && copy != panel;
        EXPECT_TRUE(copied) << "the copy took the other cell";
        EXPECT_EQ(copy != nullptr ? copy->GetTiles().size() : 0u, panel->GetTiles().size()) << "the copy is of the CT";
        if (!copied || copy->GetFirstView() == nullptr || copy->GetFirstView()->GetTile() == nullptr) return true;
        EXPECT_EQ(HungCtPanel(program, &cell), panel) << "the source stays";
        CTileImg& twin = *copy->GetFirstView()->GetTile();
        EXPECT_EQ(twin.GetImage(), slice);
        EXPECT_EQ(copy->m_nStackIndex, panel->m_nStackIndex);
        EXPECT_EQ(copy->GetTiles().size(), panel->GetTiles().size());
        EXPECT_EQ(copy->m_nCineSpeed, 70);
        EXPECT_EQ(copy->GetStackMode(), panel->GetStackMode());
        EXPECT_EQ(copy->SeriesReferences(), panel->SeriesReferences());
        EXPECT_DOUBLE_EQ(twin.GetLight().width, light.width);
        EXPECT_DOUBLE_EQ(twin.GetLight().centre, light.centre);
        EXPECT_DOUBLE_EQ(twin.m_dZoomX, 2.0);
        EXPECT_EQ(twin.m_nZoomFlags & CTileImg::kZoomExplicit, CTileImg::kZoomExplicit);
        const POINT copiedOffset = OffsetFromCentre(twin);
        // (A half-pixel origin may round the other way in a view of another size.)
        EXPECT_NEAR(copiedOffset.x, offset.x, 1);
        EXPECT_NEAR(copiedOffset.y, offset.y, 1);
        // What the copy's screen shows is its tile drawn so, and, in a cell
        // of the same size, the source's picture.
        const auto source = PaintedView(view);
        const auto px = PaintedView(*copy->GetFirstView());
        {
            SCOPED_TRACE("the copy");
            tile_pixels::ExpectMatchesReference(*copy->GetFirstView(), *px);
        }
        if (twin.m_sizeView == current.m_sizeView) {
            EXPECT_EQ(ChangedSamples(*source, *px), 0) << "the copy shows the source's picture";
        }
        if (const char* dir = std::getenv("QV_SAVE_SCREENS")) px->shown->SavePng(std::string(dir) + "/panel_copy.png");
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("shown.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_TRUE(copied);
}
