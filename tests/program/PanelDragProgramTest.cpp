// A whole image panel carried out of its cell in qvstation on the sample
// study, with the mouse: the press on the CT view's top strip starts the
// drag, a thumbnail of the CT's shown slice (framed in its study's colour,
// its picture drawn) follows the pointer, and the release over the other
// series' cell exchanges the two cells' panels, which the screen shows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/frames/MainFrame.h"
#include "app/frames/SplitterWnd.h"
#include "app/program/ShellFrames.h"
#include "layout/CellPanelDrag.h"
#include "layout/GridCell.h"
#include "layout/GridHost.h"
#include "layout/ImageCellPanel.h"
#include "layout/ThumbnailPanelWnd.h"
#include "layout/ThumbnailTree.h"
#include "tests/common/ScreenPng.h"
#include "tests/documents/TilePixels.h"
#include "tests/program/ActivePanelSupport.h"
#include "tests/program/ProgramTestSupport.h"
#include "viewport/ImagePanel.h"
#include "viewport/TileImg.h"
#include "viewport/TileView.h"

namespace panel_drag_program {

using namespace program_test;

class PanelDragProgramTest : public ArchiveProgramTest {};

CGridCell* CellOf(CImagePanel& panel) {
    auto* content = dynamic_cast<CImageCellPanel*>(panel.GetCell());
    return content ? content->GetGridCell() : nullptr;
}

CImagePanel* PanelIn(CGridCell* cell) {
    auto* content = cell ? dynamic_cast<CImageCellPanel*>(cell->GetContent()) : nullptr;
    return content ? &content->Panel() : nullptr;
}

uint32_t Rgb(COLORREF c) { return (uint32_t(GetRValue(c)) << 16) | (uint32_t(GetGValue(c)) << 8) | GetBValue(c); }

void CarryTheCtOntoTheOtherCell(CProgram& program, int& checked) {
    ResetInput();
    CImagePanel* ct = InputsSeriesPanel(program, true);
    CImagePanel* other = InputsSeriesPanel(program, false);
    ASSERT_TRUE(ct && other && ct->GetFirstView() && other->GetFirstView());
    CGridCell* source = CellOf(*ct);
    CGridCell* target = CellOf(*other);
    ASSERT_TRUE(source && target && source != target);
    CDcvImage* shown = ct->GetFirstViewTile()->GetImage();
    ASSERT_NE(shown, nullptr);
    // The strip marks the CT series: shown on the screen, its first slice
    // looked at, the other 39 not yet.
    CQVMainFrm* master = CQVMainFrm::FromWindow(program.Frames().MasterFrameWindow());
    CTHPanelStudy* thumbnails = master && master->Splitter() ? master->Splitter()->Thumbnails() : nullptr;
    ASSERT_NE(thumbnails, nullptr);
    CPanelGroup* thumbnail = nullptr;
    for (CPanelGroup* g : thumbnails->GroupItems())
        if (g->GetGroup() == shown->GetGroup()) thumbnail = g;
    ASSERT_NE(thumbnail, nullptr);
    thumbnails->ScrollIntoView(thumbnail);
    RedrawWindow(thumbnails->GetSafeHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    DrainQueue();
    EXPECT_EQ(thumbnail->DrawnIcons(), (std::vector<uint32_t>{kDisplayedIcon, kPartlyViewedIcon}));
    if (const char* screens = std::getenv("QV_SAVE_SCREENS"))
        if (auto frame = GetWindowSurface(master->GetSafeHwnd())) {
            const RECT r = thumbnails->ClientRectOf(thumbnail);
            POINT origin{r.left, r.top};
            MapWindowPoints(thumbnails->GetSafeHwnd(), master->GetSafeHwnd(), &origin, 1);
            CPixelSurface clip(r.right - r.left, r.bottom - r.top);
            for (int y = 0; y < clip.Height(); ++y)
                for (int x = 0; x < clip.Width(); ++x)
                    clip.SetPixelValue(x, y, frame->Pixel(origin.x + x, origin.y + y) | 0xFF000000u);
            clip.SavePng(std::string(screens) + "/panel-drag-strip.png");
        }
    // What the other cell's view shows at its centre before the drop.
    RECT over{};
    GetWindowRect(other->GetFirstView()->GetSafeHwnd(), &over);
    const POINT drop{(over.left + over.right) / 2, (over.top + over.bottom) / 2};

    // Pressed in the CT view's top strip (its drag area), then carried.
    RECT strip{};
    GetWindowRect(ct->GetFirstView()->GetSafeHwnd(), &strip);
    const POINT press{(strip.left + strip.right) / 2, strip.top + 3};
    InjectMouseMove(press);
    DrainQueue();
    InjectMouseButton(VK_LBUTTON, true);
    DrainQueue();
    CCellPanelDrag* drag = CCellPanelDrag::Current();
    ASSERT_NE(drag, nullptr) << "the press started a drag of the panel";
    EXPECT_EQ(drag->GetSource(), source);
    EXPECT_FALSE(drag->IsCopy());
    InjectMouseMove(POINT{(press.x + drop.x) / 2, (press.y + drop.y) / 2});
    DrainQueue();
    InjectMouseMove(drop);
    DrainQueue();
    EXPECT_EQ(drag->GetTarget(), target);
    CTHDraggedPanel* window = drag->Window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window, CTHDraggedPanel::Current());
    EXPECT_TRUE(IsWindowVisible(window->GetSafeHwnd())) << "the thumbnail follows the pointer";
    EXPECT_EQ(window->CursorEntry(), 59) << "over a cell that takes the panel, a move";
    ASSERT_EQ(window->Children().size(), 1u);
    auto* item = dynamic_cast<CPanelImagePanel*>(window->Children().front().get());
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->Panel(), ct);
    EXPECT_EQ(item->GetImage(), shown) << "the thumbnail shows the slice the panel shows";
    EXPECT_EQ(item->GetGroup(), shown->GetGroup());
    // Its centre follows the pointer.
    RECT carried{};
    GetWindowRect(window->GetSafeHwnd(), &carried);
    EXPECT_LE(std::abs((carried.left + carried.right) / 2 - drop.x), 1);
    EXPECT_LE(std::abs((carried.top + carried.bottom) / 2 - drop.y), 1);
    // As the screen shows it: the frame in the study's colour, a picture
    // (not the panel background) in its image area.
    RedrawWindow(window->GetSafeHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    auto surface = GetWindowSurface(window->GetSafeHwnd());
    ASSERT_TRUE(surface);
    const POINT at = item->GetPosition();
    const RECT image = item->ImageRect();
    EXPECT_EQ(surface->Pixel(at.x + 1, at.y + (image.top + image.bottom) / 2) & 0xFFFFFFu,
              Rgb(GridColor("StudyCurrentCol")))
        << "the left band of its frame";
    int picture = 0;
    const uint32_t background = Rgb(GridColor("PanelBgrCol"));
    for (int y = image.top; y < image.bottom; y += 2)
        for (int x = image.left; x < image.right; x += 2)
            picture += (surface->Pixel(at.x + x, at.y + y) & 0xFFFFFFu) != background;
    EXPECT_GT(picture, (image.right - image.left) * (image.bottom - image.top) / 16) << "the slice is drawn";
    if (const char* screens = std::getenv("QV_SAVE_SCREENS")) {
        surface->SavePng(std::string(screens) + "/panel-drag-thumbnail.png");
        SaveScreenPng(std::string(screens) + "/panel-drag-carried.png");
    }

    // The release: the two cells exchange their panels.
    InjectMouseButton(VK_LBUTTON, false);
    DrainQueue();
    EXPECT_EQ(CCellPanelDrag::Current(), nullptr);
    EXPECT_EQ(CTHDraggedPanel::Current(), nullptr);
    EXPECT_EQ(PanelIn(target), ct) << "the CT went to the other cell";
    EXPECT_EQ(PanelIn(source), other) << "and the other panel to the CT's";
    EXPECT_TRUE(target->IsActive());
    // The screen shows it: the CT's view stands where the other panel
    // stood and shows its slice there as the imaging layer renders it.
    RECT moved{};
    GetWindowRect(ct->GetFirstView()->GetSafeHwnd(), &moved);
    EXPECT_TRUE(moved.left <= drop.x && drop.x < moved.right && moved.top <= drop.y && drop.y < moved.bottom);
    RedrawWindow(ct->GetFirstView()->GetSafeHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    DrainQueue();
    const auto px = tile_pixels::CaptureView(*ct->GetFirstView());
    EXPECT_GT(tile_pixels::ExpectMatchesReference(*ct->GetFirstView(), *px), 0);
    if (const char* screens = std::getenv("QV_SAVE_SCREENS")) SaveScreenPng(std::string(screens) + "/panel-drag-dropped.png");
    ResetInput();
    checked = 1;
}

TEST_F(PanelDragProgramTest, APanelCarriedOutOfItsCellShowsItsSliceAndSwapsTheCells) {
    CheckWhenLoaded("drag.qvs", CarryTheCtOntoTheOtherCell);
}

}  // namespace panel_drag_program
