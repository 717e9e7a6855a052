// The panels of the running viewer's cells stand in its main frame's pages:
// every one is of host kind 3 and counted there while it stands, and the
// count follows the panels the user moves and copies. A panel carried into
// another cell (a new container, the same kind) keeps the zoom and pan the
// user gave it, and its screen shows its tile as the imaging layer draws it.
// Once the viewer has gone no panel is counted.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "layout/CellPanelDrag.h"
#include "layout/GridCell.h"
#include "layout/GridCollection.h"
#include "layout/ImageCellPanel.h"
#include "tests/common/ScreenPng.h"
#include "tests/documents/TilePixels.h"
#include "tests/program/HungPanels.h"
#include "tests/program/PanelDragSupport.h"
#include "tests/program/ProgramTestSupport.h"
#include "viewport/ImagePanel.h"
#include "viewport/TileImg.h"
#include "viewport/TileView.h"

namespace panel_host_kind_program {

using namespace program_test;

class PanelHostKindProgramTest : public ArchiveProgramTest {};

namespace {

CImagePanel* PanelIn(CGridCell* cell) {
    auto* content = cell ? dynamic_cast<CImageCellPanel*>(cell->GetContent()) : nullptr;
    return content ? &content->Panel() : nullptr;
}

// The image panels of every cell of every page, and how many are of kind 3.
struct SCellPanels {
    int panels = 0, inPage = 0;
};
SCellPanels CountCellPanels(CProgram& program) {
    SCellPanels out;
    program.Frames().Collection().ForEachCell([&](CGridCell& cell) {
        if (CImagePanel* panel = PanelIn(&cell)) {
            ++out.panels;
            out.inPage += panel->m_nDisplayState == 3 ? 1 : 0;
        }
    });
    return out;
}

CGridCell* OtherImageCell(CProgram& program, const CGridCell& besides) {
    CGridCell* found = nullptr;
    program.Frames().Collection().ForEachShownCell([&](CGridCell& cell) {
        if (found == nullptr && &cell != &besides && cell.GetPage() == besides.GetPage() && PanelIn(&cell) != nullptr)
            found = &cell;
    });
    return found;
}

// The view's top strip pressed (no key held), the pointer carried over the
// middle of `over`, released there: the cells exchange their panels.
bool MoveDragPanel(CTileView& view, HWND over) {
    RECT strip{}, target{};
    GetWindowRect(view.GetSafeHwnd(), &strip);
    GetWindowRect(over, &target);
    const POINT press{(strip.left + strip.right) / 2, strip.top + 3};
    InjectMouseMove(press);
    DrainQueue();
    InjectMouseButton(VK_LBUTTON, true);
    DrainQueue();
    CCellPanelDrag* drag = CCellPanelDrag::Current();
    EXPECT_TRUE(drag != nullptr && !drag->IsCopy()) << "the press started a move of the panel";
    if (drag == nullptr) return false;
    const POINT drop{(target.left + target.right) / 2, (target.top + target.bottom) / 2};
    InjectMouseMove(POINT{(press.x + drop.x) / 2, (press.y + drop.y) / 2});
    DrainQueue();
    InjectMouseMove(drop);
    DrainQueue();
    InjectMouseButton(VK_LBUTTON, false);
    DrainQueue();
    EXPECT_EQ(CCellPanelDrag::Current(), nullptr) << "the release ended the drag";
    return true;
}

}  // namespace

TEST_F(PanelHostKindProgramTest, CellPanelsAreCountedInTheirPagesAndKeepTheirZoomWhenMovedOrCopied) {
    const int before = CImagePanel::GetLinkedPanelCount();
    bool checked = false;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        CImagePanel* ct = ActivateHungCtPanel(program);
        CGridCell* source = nullptr;
        if (ct == nullptr || HungCtPanel(program, &source) != ct || ct->GetFirstView() == nullptr) return true;
        CGridCell* target = OtherImageCell(program, *source);
        EXPECT_NE(target, nullptr) << "a second cell with a panel";
        if (target == nullptr) return true;
        CImagePanel* other = PanelIn(target);

        const SCellPanels hung = CountCellPanels(program);
        EXPECT_GE(hung.panels, 2);
        EXPECT_EQ(hung.inPage, hung.panels) << "every cell's panel stands in a main frame's page";
        EXPECT_EQ(CImagePanel::GetLinkedPanelCount(), before + hung.panels);

        // The reader zooms in and moves the slice off the centre.
        ct->SetImgZoomFactor(CTileImg::kZoomExplicit, 2.0, 2.0);
        ct->MoveImagePosition(31, -19, true, true, false);
        DrainQueue();
        CTileImg& tile = *ct->GetFirstView()->GetTile();
        const POINT pan = tile.m_ptOrigin;
        const SIZE view = tile.m_sizeView;
        EXPECT_EQ(program.App().Commands()->FindByName("ModeDefault")->Run(nullptr), 0);
        DrainQueue();

        // Carried into the other cell: the two exchange their panels.
        if (!MoveDragPanel(*ct->GetFirstView(), target->GetContent()->GetHwnd())) return true;
        ResetInput();
        EXPECT_EQ(PanelIn(target), ct) << "the CT went to the other cell";
        EXPECT_EQ(PanelIn(source), other);
        EXPECT_EQ(ct->m_nDisplayState, 3);
        EXPECT_EQ(other->m_nDisplayState, 3);
        EXPECT_EQ(CImagePanel::GetLinkedPanelCount(), before + hung.panels) << "a move counts no panel twice";
        CTileImg& moved = *ct->GetFirstView()->GetTile();
        EXPECT_EQ(&moved, &tile);
        EXPECT_DOUBLE_EQ(moved.m_dZoomX, 2.0) << "the new place keeps the reader's zoom";
        EXPECT_EQ(moved.m_nZoomFlags & CTileImg::kZoomExplicit, CTileImg::kZoomExplicit);
        if (moved.m_sizeView == view) {
            EXPECT_EQ(moved.m_ptOrigin.x, pan.x) << "and pan";
            EXPECT_EQ(moved.m_ptOrigin.y, pan.y);
        }
        RedrawWindow(ct->GetFirstView()->GetSafeHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        DrainQueue();
        const auto px = tile_pixels::CaptureView(*ct->GetFirstView());
        {
            SCOPED_TRACE("the moved CT");
            EXPECT_GT(tile_pixels::ExpectMatchesReference(*ct->GetFirstView(), *px), 0);
        }
        if (const char* dir = std::getenv("QV_SAVE_SCREENS")) px->shown->SavePng(std::string(dir) + "/host-kind-moved.png");

        // Copied back over the cell it came from: the copy takes the place of
        // the panel there, which goes; the count stays.
        if (!CtrlCopyDragPanel(*ct->GetFirstView(), source->GetContent()->GetHwnd())) return true;
        ResetInput();
        CImagePanel* copy = PanelIn(source);
        EXPECT_TRUE(copy != nullptr && copy != other && copy != ct) << "the copy took the cell";
        if (copy == nullptr) return true;
        EXPECT_EQ(copy->m_nDisplayState, 3);
        const SCellPanels after = CountCellPanels(program);
        EXPECT_EQ(after.panels, hung.panels);
        EXPECT_EQ(after.inPage, after.panels);
        EXPECT_EQ(CImagePanel::GetLinkedPanelCount(), before + hung.panels) << "the copy in, the panel it replaced out";
        checked = true;
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("shown.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_TRUE(checked);
    EXPECT_EQ(CImagePanel::GetLinkedPanelCount(), before) << "the viewer's panels went with it";
}

}  // namespace panel_host_kind_program
