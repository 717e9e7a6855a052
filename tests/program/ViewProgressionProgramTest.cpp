// The view progression in the running viewer: the progression commands step
// the sample mammogram's cell view by view over its detected breast region,
// back, and out again to the display from before; a restart begins anew; on
// a CT they do nothing. Bands veil the edges that more views lie beyond.

#include <string>

#include "app/program/Program.h"
#include "app/shell/QVApp.h"
#include "commands/CommandData.h"
#include "commands/CommandsContainer.h"
#include "dicom/DcvImage.h"
#include "documents/DocumentHanging.h"
#include "layout/GridCell.h"
#include "layout/ImageCellPanel.h"
#include "tests/common/ScreenPng.h"
#include "tests/documents/TilePixels.h"
#include "tests/program/MammographyModule.h"
#include "tests/program/ActivePanelSupport.h"
#include "tests/program/HungPanels.h"
#include "tests/program/ProgramTestSupport.h"
#include "viewport/ImagePanel.h"
#include "viewport/TileImg.h"
#include "viewport/TileView.h"

namespace {

using namespace program_test;

class ViewProgressionProgramTest : public ArchiveProgramTest {};

struct SDisplay {
    int flags;
    double scaleX, scaleY;
    POINT origin;
    SIZE displayed;
    bool operator==(const SDisplay&) const = default;
};
SDisplay DisplayOf(const CTileImg& tile) {
    return SDisplay{tile.m_nZoomFlags, tile.m_dDisplayFactorX, tile.m_dDisplayFactorY, tile.m_ptOrigin,
                    tile.m_sizeDisplayed};
}

// The image point under a view point at the tile's placement (unturned).
POINT ImageUnder(const CTileImg& tile, POINT view) {
    return POINT{static_cast<int>((view.x - tile.m_ptOrigin.x) / tile.m_dDisplayFactorX),
                 static_cast<int>((view.y - tile.m_ptOrigin.y) / tile.m_dDisplayFactorY)};
}

// The view's part of the screen, written as a PNG to look at.
void SaveViewPng(const tile_pixels::SViewPixels& px, const std::string& path) {
    const int w = px.screen.right - px.screen.left, h = px.screen.bottom - px.screen.top;
    CPixelSurface picture(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) picture.SetPixelValue(x, y, 0xFF000000u | px.Shown(x, y));
    EXPECT_TRUE(picture.SavePng(path));
}

int Run(CProgram& program, const char* name, Corvane::ICommandData* data = nullptr) {
    Corvane::ICommand* command = program.App().Commands()->FindByName(name);
    EXPECT_NE(command, nullptr) << name;
    return command != nullptr ? command->Run(data) : -1;
}

void WalkTheMammogram(CProgram& program, bool& checked) {
    CImagePanel* panel = ActivateMammogramPanel(program);
    ASSERT_NE(panel, nullptr);
    InputsDrain(program);
    CTileView& view = *panel->GetFirstView();
    CTileImg* tile = view.GetTile();
    ASSERT_NE(tile, nullptr);
    ASSERT_TRUE(InputsPumpUntil(program, [&] { return tile->IsImageComplete() && tile->GetPixelImage() != nullptr; }));
    ASSERT_EQ(tile->GetImage()->GetModality(), kModalityMG);
    RECT region{};
    ASSERT_TRUE(tile->GetImage()->GetGroup() && tile->GetImage()->GetGroup()->GetImageBounds(region));
    ASSERT_EQ(tile->m_nOrientation & 1, 0) << "the walk below reads an unturned image";
    // The corner texts and orientation letters off: the screen is then the
    // image alone, as the imaging layer renders it.
    EXPECT_EQ(Run(program, "SetShowImageInfo", new Corvane::CCD_Data<int32_t>(0)), 0);
    EXPECT_EQ(Run(program, "SetOrientationInfo", new Corvane::CCD_Data<int32_t>(0)), 0);
    InputsDrain(program);
    const SDisplay before = DisplayOf(*tile);
    const auto shownBefore = PaintedView(view);
    SaveViewPng(*shownBefore, "view_progression_before.png");

    EXPECT_EQ(Run(program, "MammoProgressionNext"), 0);
    InputsDrain(program);
    ASSERT_EQ(tile->GetViewProgressionState(), CViewProgression::kRunning);
    const int count = tile->m_progression.Count();
    EXPECT_EQ(tile->Icons().Icon(CTileImg::kIconProgression).text, "View progression (1/" + std::to_string(count) + ")");
    EXPECT_TRUE(tile->Icons().IsVisible(CTileImg::kIconProgression));
    // At the snap zoom, the first view holds the breast region's top left
    // (the grid is centred on the region, so it starts a little before it).
    EXPECT_DOUBLE_EQ(tile->m_dDisplayFactorX, 1.0);
    const POINT topLeft = ImageUnder(*tile, POINT{0, 0});
    EXPECT_LE(topLeft.x, region.left);
    EXPECT_LE(topLeft.y, region.top);
    EXPECT_GT(topLeft.x + tile->m_sizeView.cx, region.left);
    EXPECT_GT(count, 1) << "the region at full size needs more than one view";
    const auto first = PaintedView(view);
    // The cell shows that part of the image, and no longer the whole.
    EXPECT_GT(tile_pixels::ExpectMatchesReference(view, *first), 1000);
    EXPECT_GT(ChangedSamples(*first, *shownBefore), 100);
    SaveViewPng(*first, "view_progression_first_view.png");
    // Where more views follow (to the right, below) a band of the shared
    // part veils the screen; the first view has none along its left edge.
    {
        const int w = tile->m_sizeView.cx, h = tile->m_sizeView.cy;
        int veiledRight = 0, veiledLeft = 0, samples = 0;
        for (int y = h / 4; y < h * 3 / 4; y += 4, ++samples) {
            veiledRight += tile_pixels::MaxChannelDifference(first->Shown(w - 2, y), first->Reference(w - 2, y)) >= 3;
            veiledLeft += tile_pixels::MaxChannelDifference(first->Shown(1, y), first->Reference(1, y)) > 1;
        }
        if (tile->m_progression.Columns() > 1) {
            EXPECT_GT(veiledRight, samples * 3 / 4) << "the right band";
        }
        EXPECT_EQ(veiledLeft, 0) << "no band on the left of the first view";
    }

    // The next view: one step along the row (or down to the next row).
    EXPECT_EQ(Run(program, "MammoProgressionNext"), 0);
    InputsDrain(program);
    EXPECT_EQ(tile->Icons().Icon(CTileImg::kIconProgression).text, "View progression (2/" + std::to_string(count) + ")");
    const POINT secondTopLeft = ImageUnder(*tile, POINT{0, 0});
    const SIZE step = tile->m_progression.StepSize();
    if (tile->m_progression.Columns() > 1)
        EXPECT_EQ(secondTopLeft.x - topLeft.x, step.cx);
    else
        EXPECT_EQ(secondTopLeft.y - topLeft.y, step.cy);
    const auto second = PaintedView(view);
    EXPECT_GT(tile_pixels::ExpectMatchesReference(view, *second), 1000);
    SaveViewPng(*second, "view_progression_second_view.png");
    // And back.
    EXPECT_EQ(Run(program, "MammoProgressionPRev"), 0);
    InputsDrain(program);
    EXPECT_EQ(ImageUnder(*tile, POINT{0, 0}), topLeft);
    // On to the middle of the grid, where the breast is: the view shows
    // that part of it, at the grid's place.
    const int middle = tile->m_progression.Rows() / 2 * tile->m_progression.Columns() + 1;
    for (int i = 0; i < middle; ++i) EXPECT_EQ(Run(program, "MammoProgressionNext"), 0);
    InputsDrain(program);
    EXPECT_EQ(tile->Icons().Icon(CTileImg::kIconProgression).text,
              "View progression (" + std::to_string(middle + 1) + "/" + std::to_string(count) + ")");
    EXPECT_EQ(ImageUnder(*tile, POINT{0, 0}),
              (POINT{topLeft.x + step.cx, topLeft.y + tile->m_progression.Rows() / 2 * step.cy}));
    const auto inside = PaintedView(view);
    EXPECT_GT(tile_pixels::ExpectMatchesReference(view, *inside), 1000);
    int tissue = 0;
    for (int y = 0; y < tile->m_sizeView.cy; y += 4)
        for (int x = 0; x < tile->m_sizeView.cx; x += 4) tissue += (inside->Shown(x, y) & 0xFF) > 60;
    EXPECT_GT(tissue, 1000) << "the view is inside the breast";
    SaveViewPng(*inside, "view_progression_middle_view.png");
    SaveScreenPng("view_progression_middle_step.png");

    // Exit: the display from before, on the screen too.
    EXPECT_EQ(Run(program, "MammoProgressionExit"), 0);
    InputsDrain(program);
    EXPECT_EQ(tile->GetViewProgressionState(), CViewProgression::kStopped);
    EXPECT_TRUE(DisplayOf(*tile) == before);
    EXPECT_FALSE(tile->Icons().IsVisible(CTileImg::kIconProgression));
    const auto after = PaintedView(view);
    SaveViewPng(*after, "view_progression_after.png");
    // The screen shows the image at that placement again (from the prepared
    // buffer once it is ready).
    EXPECT_GT(tile_pixels::ExpectMatchesReference(view, *after), 1000);

    // A restart begins at the first view; a second step, then the reset of
    // the restart and the exit again.
    EXPECT_EQ(Run(program, "MammoProgressionReset"), 0);
    InputsDrain(program);
    EXPECT_EQ(ImageUnder(*tile, POINT{0, 0}), topLeft);
    EXPECT_EQ(Run(program, "MammoProgressionNext"), 0);
    EXPECT_EQ(Run(program, "MammoProgressionReset"), 0);
    InputsDrain(program);
    EXPECT_EQ(tile->Icons().Icon(CTileImg::kIconProgression).text, "View progression (1/" + std::to_string(count) + ")");
    EXPECT_EQ(Run(program, "MammoProgressionExit"), 0);
    InputsDrain(program);
    EXPECT_TRUE(DisplayOf(*tile) == before);

    // On the CT the commands do nothing.
    CImagePanel* ct = ActivateHungCtPanel(program);
    ASSERT_NE(ct, nullptr);
    CTileImg* slice = ct->GetFirstViewTile();
    ASSERT_NE(slice, nullptr);
    const SDisplay ctBefore = DisplayOf(*slice);
    // Held while a CT is the current image.
    EXPECT_EQ(Run(program, "MammoProgressionNext"), -1);
    EXPECT_EQ(Run(program, "MammoProgressionReset"), -1);
    InputsDrain(program);
    EXPECT_EQ(slice->GetViewProgressionState(), CViewProgression::kStopped);
    EXPECT_TRUE(DisplayOf(*slice) == ctBefore);
    EXPECT_EQ(tile->GetViewProgressionState(), CViewProgression::kStopped) << "nor on the mammogram left behind";
    checked = true;
}

TEST_F(ViewProgressionProgramTest, TheProgressionCommandsWalkTheMammogramAndGiveItsDisplayBack) {
    bool checked = false;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        // The mammography tools need the archive's mammography module.
        if (!ListPluginsAndWait(program, Archive())) {
            ADD_FAILURE() << "the archive's plug-in list names the mammography module";
            return true;
        }
        WalkTheMammogram(program, checked);
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("shown.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_TRUE(checked);
}

}  // namespace
