// The Stacks menu in the running viewer: "Unviewed session" stacks the
// images the screen has not shown, "Session stack" puts every image of
// the sample study's series into one panel of the active cell, "Series
// stack study" keeps the series described as the selected one, "Prior
// stack" finds no prior and says so, and "Autoload session" opens the
// series one per cell again.
#include <dcmtk/config/osconfig.h>
#include <dcmtk/oflog/oflog.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "app/shell/QVApp.h"
#include "commands/Command.h"
#include "commands/CommandsContainer.h"
#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "dicom/DcvStudy.h"
#include "documents/DicomDoc.h"
#include "layout/GridCell.h"
#include "layout/ImageCellPanel.h"
#include "tests/common/ScreenPng.h"
#include "tests/program/ProgramTestSupport.h"
#include "viewport/ImagePanel.h"
#include "viewport/TileImg.h"
#include "viewport/TileView.h"

using namespace program_test;

namespace {

// Drives the layout commands by name inside a running viewer and compares what the cells then hold
// with the images of the open document. A load hook runs the commands in a fixed order, each
// starting from the layout the previous one left, and copies tile counts, stack modes and image
// addresses into locals of the test. The expectations on those results come after the viewer run
// has returned. Image pointers are by then only compared as addresses, not dereferenced.
class StackSeriesProgramTest : public ArchiveProgramTest {};

// A snapshot of the layout at one moment. The panel pointer is borrowed from its cell, so use it
// before the next layout command runs, and take a new snapshot afterwards.
struct SShownCells {
    int cells = 0;                   // cells that show an image panel
    size_t mostTiles = 0;            // the tiles of the fullest panel
    CImagePanel* fullest = nullptr;  // that panel
};

SShownCells ShownCells(CProgram& program) {
    SShownCells shown;
    program.Frames().Collection().ForEachShownCell([&](CGridCell& cell) {
        auto* content = dynamic_cast<CImageCellPanel*>(cell.GetContent());
        if (!content) return;
        ++shown.cells;
        // The strict comparison starts from 0, so a panel without tiles counts as a cell but never
        // becomes the fullest, and of two equal panels the first visited stays. A non-null
        // `fullest` therefore has at least one tile.
        if (content->Panel().GetTiles().size() > shown.mostTiles) {
            shown.mostTiles = content->Panel().GetTiles().size();
            shown.fullest = &content->Panel();
        }
    });
    return shown;
}

// Returns false only when no command has that name; true says it was run, not that it changed the
// layout. The queue is drained first so that work the command posted is done before the caller
// reads the cells.
bool RunNamed(CProgram& program, const char* name) {
    Corvane::ICommand* command = program.App().Commands()->FindByName(name);
    if (!command) return false;
    command->Run(nullptr);
    DrainQueue();
    return true;
}

}  // namespace

TEST_F(StackSeriesProgramTest, SessionStackPutsEveryImageInOnePanelAndAutoloadOpensTheSeriesAgain) {
    OFLog::configure(OFLogger::FATAL_LOG_LEVEL);
    size_t images = 0;
    int series = 0, cellsAtLoad = 0, cellsAfterAutoload = 0;
    SShownCells stacked;
    std::set<const CDcvImage*> stackedImages, documentImages;
    // The modes start at -1, so a panel that was never reached fails the later comparison instead
    // of passing by chance.
    int stackModeShown = -1;
    size_t noticesBefore = 0, noticesAfterPrior = 0;
    bool firstShown = false, paintedSomething = false;
    std::set<const CDcvImage*> selectedImages, describedImages, viewedAtStart, unviewedImages;
    int unviewedMode = -1;
    int describedMode = -1;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc& document) {
        for (CDcvStudy* study : document.Studies())
            for (CDcvGroup* group : study->Groups()) {
                // Virtual and empty groups are left out of the count, which is later compared with
                // the number of cells on the screen.
                if (group->IsVirtual() || group->GetImageCount() == 0) continue;
                ++series;
                for (CDcvImage* image : group->GetImages())
                    if (image) documentImages.insert(image);
            }
        images = documentImages.size();
        cellsAtLoad = ShownCells(program).cells;
        // What the screen showed counts as viewed: "Unviewed session" stacks the rest.
        if (SShownCells shown = ShownCells(program); shown.fullest && shown.fullest->GetFirstView())
            PaintedView(*shown.fullest->GetFirstView());
        // Must be read before the first layout command, since showing other images could change
        // which ones count as viewed.
        for (const CDcvImage* image : documentImages)
            if (image->IsViewed()) viewedAtStart.insert(image);
        EXPECT_TRUE(RunNamed(program, "LayoutUnviewedSession"));
        program.Frames().Collection().ForEachShownCell([&](CGridCell& cell) {
            auto* content = dynamic_cast<CImageCellPanel*>(cell.GetContent());
            // Only the active cell's panel is read; other cells may still show panels of their
            // own.
            if (!content || !cell.IsActive()) return;
            unviewedMode = content->Panel().GetStackMode();
            for (CTileImg* tile : content->Panel().GetTiles()) unviewedImages.insert(tile->GetImage());
        });
        EXPECT_TRUE(RunNamed(program, "LayoutSessionStack"));
        stacked = ShownCells(program);
        if (stacked.fullest) {
            for (CTileImg* tile : stacked.fullest->GetTiles()) stackedImages.insert(tile->GetImage());
            stackModeShown = stacked.fullest->GetStackMode();
            CTileView* view = stacked.fullest->GetFirstView();
            // Calling `front()` needs no check for an empty list here, because a fullest panel has
            // at least one tile.
            if (view && view->GetTile() && stacked.fullest->GetTiles().front()) {
                firstShown = view->GetTile()->GetImage() == stacked.fullest->GetTiles().front()->GetImage();
                // The view paints the stacked image: more than one grey on the screen.
                const auto px = PaintedView(*view);
                std::set<uint32_t> greys;
                RECT client{};
                GetClientRect(view->GetSafeHwnd(), &client);
                // Samples every seventh pixel of the middle half in each direction, away from the
                // borders. A 400 by 400 client is read from 100 to 296, 29 steps each way, and
                // three different values are needed to pass.
                for (int y = client.bottom / 4; y < client.bottom * 3 / 4; y += 7)
                    for (int x = client.right / 4; x < client.right * 3 / 4; x += 7) greys.insert(px->Shown(x, y));
                paintedSomething = greys.size() > 2;
                if (const char* screens = std::getenv("QV_SAVE_SCREENS"))
                    SaveScreenPng(std::string(screens) + "/session_stack.png");
            }
        }
        // The active panel stacks from the CT now: "Series stack study" keeps
        // the series described as the CT is.
        if (stacked.fullest && !stacked.fullest->GetTiles().empty())
            if (auto* ct = dynamic_cast<CDcvGroup*>(stacked.fullest->GetTiles().front()->GetImage()->GetGroup())) {
                // Collected before the command runs, because the command rebuilds the panel this
                // group was found through.
                for (CDcvImage* image : ct->GetImages()) selectedImages.insert(image);
                EXPECT_TRUE(RunNamed(program, "LayoutSeriesStackStudy"));
                program.Frames().Collection().ForEachShownCell([&](CGridCell& cell) {
                    auto* content = dynamic_cast<CImageCellPanel*>(cell.GetContent());
                    if (!content || !cell.IsActive()) return;
                    describedMode = content->Panel().GetStackMode();
                    for (CTileImg* tile : content->Panel().GetTiles()) describedImages.insert(tile->GetImage());
                });
                        }
        // Shown and pending notices are added together, so a new one counts whether it is already
        // on the screen or still queued.
        noticesBefore = program.App().Notifications().PanelCount() + program.App().Notifications().PendingCount();
        EXPECT_TRUE(RunNamed(program, "LayoutPriorStack"));
        noticesAfterPrior = program.App().Notifications().PanelCount() + program.App().Notifications().PendingCount();
        EXPECT_TRUE(RunNamed(program, "LayoutAutoloadSession"));
        cellsAfterAutoload = ShownCells(program).cells;
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("stack.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_FALSE(run.timedOut) << run.AllMessages();
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    // With a single series the later check that some images are left out could not hold.
    ASSERT_GE(series, 2) << "the sample study has several series";
    EXPECT_EQ(cellsAtLoad, series) << "one series per cell when the study opens";
    EXPECT_GE(viewedAtStart.size(), size_t(series)) << "each cell's shown image is viewed";
    EXPECT_EQ(unviewedMode, 7);
    // With 50 images and 3 viewed, 47 must be stacked; the next check makes sure none of the 3 is
    // among them.
    EXPECT_EQ(unviewedImages.size(), images - viewedAtStart.size()) << "the images not shown yet, in one panel";
    for (const CDcvImage* image : viewedAtStart) EXPECT_EQ(unviewedImages.count(image), 0u);
    // This counts tiles while the next line compares distinct images, so together they show that
    // each image has exactly one tile.
    EXPECT_EQ(stacked.mostTiles, images) << "one panel holds every image of every series";
    EXPECT_EQ(stackedImages, documentImages);
    EXPECT_EQ(stackModeShown, 1) << "the panel shows \"Stack: all studies\"";
    EXPECT_TRUE(firstShown) << "the stack opens on its first image";
    EXPECT_TRUE(paintedSomething) << "the stacked image is painted";
    EXPECT_EQ(describedMode, 3) << "the active cell shows \"Stack: series of same desc from selected study\"";
    // Without this, an empty set would let the loop below pass without checking anything.
    EXPECT_FALSE(selectedImages.empty());
    for (const CDcvImage* image : selectedImages) EXPECT_EQ(describedImages.count(image), 1u);
    EXPECT_LT(describedImages.size(), images) << "series described otherwise are left out";
    EXPECT_EQ(noticesAfterPrior, noticesBefore + 1) << "no prior: \"None of the image(s) are available for stacking.\"";
    EXPECT_EQ(cellsAfterAutoload, series) << "each series in a cell of its own again";
}
