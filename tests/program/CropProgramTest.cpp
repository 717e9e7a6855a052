// The crop tool on the hung CT series of the running viewer, driven as a
// user does: "SetTile2x2" shows four slices, "ModeClipROI" chooses the
// crop tool, a left drag over the first view crops every tile of the panel
// to that region (each view shows its own slice inside the dashed frame and
// the panel's background outside, at the zoom it had); a middle click puts
// the tool away and one on the frame brings every whole image back.
// "ModeWLROI" drags the same band; the region it leaves sets the window
// from the pixels inside it, and nothing is cropped.

#include <dcmtk/config/osconfig.h>

#include <cstdlib>

#include "app/shell/QVApp.h"
#include "commands/CommandsContainer.h"
#include "tests/documents/TilePixels.h"
#include "tests/program/ActivePanelSupport.h"
#include "tests/program/HungPanels.h"
#include "tests/program/ProgramTestSupport.h"
#include "viewport/ImagePanel.h"
#include "viewport/ImagePanelHost.h"
#include "viewport/TileImg.h"
#include "viewport/TileView.h"
#include "viewport/WLRoiImg.h"

namespace crop_program {

using namespace program_test;

class CropProgramTest : public ArchiveProgramTest {};

void RunByName(CProgram& program, const char* name) {
    Corvane::ICommand* command = program.App().Commands()->FindByName(name);
    EXPECT_NE(command, nullptr) << name;
    if (command != nullptr) command->Run(nullptr);
    DrainQueue();
}

POINT ToScreen(CTileView& view, POINT p) {
    ClientToScreen(view.GetSafeHwnd(), &p);
    return p;
}

bool Inside(const RECT& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

}  // namespace crop_program

using namespace crop_program;

TEST_F(CropProgramTest, TheCropToolsDragCropsEveryTileAndAMiddleClickOnTheFrameRestoresThem) {
    int checked = 0;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        CImagePanel* panel = ActivateHungCtPanel(program);
        if (panel == nullptr) return true;
        // The corner texts sit on top of the image: off, so that the
        // pixels compared are the image's.
        RunByName(program, "ToggleShowImageInfo");
        RunByName(program, "SetTile2x2");
        EXPECT_EQ(panel->GetViews().size(), 4u);
        if (panel->GetViews().size() < 2) return true;
        // Each view's slice whole first: an incomplete image draws no
        // orientation letters yet, and they would come between the pictures.
        EXPECT_TRUE(InputsPumpUntil(program, [&] {
            for (CTileView* view : panel->GetViews())
                if (!view->GetTile() || !view->GetTile()->IsImageComplete()) return false;
            return true;
        })) << "the four slices arrive";
        std::vector<std::unique_ptr<tile_pixels::SViewPixels>> before;
        for (CTileView* view : panel->GetViews()) before.push_back(PaintedView(*view));

        RunByName(program, "ModeClipROI");
        EXPECT_EQ(ImagePanelHostOrDefault().GetMouseToolMode(), 6);
        CTileView& first = *panel->GetFirstView();
        CTileImg* tile = first.GetTile();
        if (tile == nullptr) return true;
        const RECT shown{tile->m_ptOrigin.x, tile->m_ptOrigin.y, tile->m_ptOrigin.x + tile->m_sizeDisplayed.cx,
                         tile->m_ptOrigin.y + tile->m_sizeDisplayed.cy};
        const int w = shown.right - shown.left, h = shown.bottom - shown.top;
        // From a quarter to two thirds of the shown image.
        const POINT a{shown.left + w / 4, shown.top + h / 4}, b{shown.left + 2 * w / 3, shown.top + 2 * h / 3};
        const RECT image = tile->MapViewRectToImage(RECT{a.x, a.y, b.x, b.y});
        const double scale = tile->m_dDisplayFactorX;
        InjectDrag(VK_LBUTTON, ToScreen(first, a), ToScreen(first, b), 8);

        // The profile keeps a used tool chosen ("Settings/KeepCursor").
        EXPECT_EQ(ImagePanelHostOrDefault().GetMouseToolMode(), 6);
        EXPECT_EQ(panel->GetTileCount(), 40);
        int cropped = 0;
        for (CTileImg* t : panel->GetTiles()) {
            cropped += t->m_bCropApplied && t->m_rcCropApplied == image;
            EXPECT_EQ(t->m_dDisplayFactorX, scale) << "the zoom stays";
        }
        EXPECT_EQ(cropped, 40) << "every tile of the panel";

        // Each view: its slice, unchanged, inside the crop; the background outside.
        const COLORREF background = panel->m_crBackground;
        const uint32_t backgroundRgb =
            uint32_t{GetRValue(background)} << 16 | uint32_t{GetGValue(background)} << 8 | GetBValue(background);
        for (size_t v = 0; v < panel->GetViews().size(); ++v) {
            CTileView& view = *panel->GetViews()[v];
            CTileImg* t = view.GetTile();
            if (t == nullptr) continue;
            const auto after = PaintedView(view);
            const RECT crop = t->GetClippedImageRect(t->m_ptOrigin, t->m_sizeDisplayed);
            const RECT image = {t->m_ptOrigin.x, t->m_ptOrigin.y, t->m_ptOrigin.x + t->m_sizeDisplayed.cx,
                                t->m_ptOrigin.y + t->m_sizeDisplayed.cy};
            const RECT inner{crop.left + 1, crop.top + 1, crop.right - 1, crop.bottom - 1};
            const int width = after->screen.right - after->screen.left,
                      height = after->screen.bottom - after->screen.top;
            int same = 0, samples = 0, outside = 0, bare = 0, letters = 0;
            for (int y = 0; y < height; y += 2)
                for (int x = 0; x < width; x += 2) {
                    if (Inside(inner, x, y)) {
                        ++samples;
                        same += tile_pixels::MaxChannelDifference(after->Shown(x, y), before[v]->Shown(x, y)) <= 1;
                    } else if (Inside(image, x, y) && !Inside(RECT{crop.left - 1, crop.top - 1, crop.right + 1,
                                                                  crop.bottom + 1},
                                                             x, y)) {
                        // Image before, the background now (but for the
                        // orientation letters, drawn there before as well).
                        ++outside;
                        const uint32_t now = after->Shown(x, y);
                        bare += now == backgroundRgb;
                        letters += now != backgroundRgb && now == before[v]->Shown(x, y);
                    }
                }
            EXPECT_GT(samples, 1000) << v;
            EXPECT_EQ(same, samples) << "view " << v << ": the crop shows what the view showed";
            EXPECT_GT(outside, 1000) << v;
            EXPECT_EQ(bare + letters, outside) << "view " << v << ": the rest of the image is gone";
            EXPECT_GT(bare, outside * 9 / 10) << v;
            // The frame: black and white along the crop's top row.
            int black = 0, white = 0;
            for (int x = crop.left; x < crop.right; ++x) {
                const uint32_t p = after->Shown(x, crop.top);
                black += p == 0;
                white += p == 0xFFFFFF;
            }
            EXPECT_GT(black, 0) << v;
            EXPECT_GT(white, 0) << v;
            const char* pictures = std::getenv("QV_TEST_PICTURES");
            if (v == 0 && pictures != nullptr) after->shown->SavePng(std::string(pictures) + "/crop-2x2.png");
        }

        // A middle click puts the tool away; one on the frame's left edge
        // then brings every whole image back.
        const RECT crop = tile->GetClippedImageRect(tile->m_ptOrigin, tile->m_sizeDisplayed);
        InjectMouseMove(ToScreen(first, POINT{crop.left, (crop.top + crop.bottom) / 2}));
        DrainQueue();
        for (int click = 0; click < 2; ++click) {
            InjectMouseButton(VK_MBUTTON, true);
            DrainQueue();
            InjectMouseButton(VK_MBUTTON, false);
            DrainQueue();
            if (click == 0) {
                EXPECT_EQ(ImagePanelHostOrDefault().GetMouseToolMode(), 0);
                EXPECT_TRUE(tile->m_bCropApplied) << "the crop stays while only the tool goes";
            }
        }
        int whole = 0;
        for (CTileImg* t : panel->GetTiles()) whole += !t->m_bCropApplied && !t->m_bCropRequested;
        EXPECT_EQ(whole, 40);
        for (size_t v = 0; v < panel->GetViews().size(); ++v) {
            const auto restored = PaintedView(*panel->GetViews()[v]);
            EXPECT_LE(ChangedSamples(*before[v], *restored), 0) << "view " << v << " shows its whole slice again";
            EXPECT_FALSE(panel->GetViews()[v]->IsRoiCropAreaShown());
        }
        ResetInput();
        checked = 1;
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("shown.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_EQ(checked, 1);
}

TEST_F(CropProgramTest, TheRegionToolsBandLeavesARegionThatSetsTheWindow) {
    int checked = 0;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        CImagePanel* panel = ActivateHungCtPanel(program);
        if (panel == nullptr) return true;
        RunByName(program, "ModeWLROI");
        EXPECT_EQ(ImagePanelHostOrDefault().GetMouseToolMode(), 7);
        CTileView& view = *panel->GetFirstView();
        CTileImg* tile = view.GetTile();
        if (tile == nullptr) return true;
        const double widthBefore = tile->m_light.width, centreBefore = tile->m_light.centre;
        const RECT shown{tile->m_ptOrigin.x, tile->m_ptOrigin.y, tile->m_ptOrigin.x + tile->m_sizeDisplayed.cx,
                         tile->m_ptOrigin.y + tile->m_sizeDisplayed.cy};
        const int w = shown.right - shown.left, h = shown.bottom - shown.top;
        // A small patch in the middle of the slice.
        const POINT a{shown.left + 2 * w / 5, shown.top + 2 * h / 5}, b{shown.left + w / 2, shown.top + h / 2};
        InjectDrag(VK_LBUTTON, ToScreen(view, a), ToScreen(view, b), 8);
        CWLRoiImg* region = view.GetRegionTool();
        EXPECT_NE(region, nullptr) << "the release left a region on the view";
        if (region == nullptr) return true;
        EXPECT_EQ(region->GetScreenRect(), (RECT{a.x, a.y, b.x, b.y}));
        EXPECT_FALSE(tile->IsRubberBandActive());
        EXPECT_FALSE(tile->m_bCropApplied) << "the region crops nothing";
        EXPECT_TRUE(tile->m_light.width != widthBefore || tile->m_light.centre != centreBefore)
            << "the window follows the region's pixels: " << tile->m_light.width << " / " << tile->m_light.centre;
        EXPECT_EQ(tile->m_light.width, region->GetWidth());
        EXPECT_EQ(tile->m_light.centre, region->GetCentre());
        ResetInput();
        checked = 1;
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("shown.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_EQ(checked, 1);
}
