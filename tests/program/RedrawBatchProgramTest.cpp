// The redraw batch of the running viewer: while a level is open the main
// frames and what they hold wait (the kit's windows skip their own repaints),
// other windows paint as usual; the last level's close paints every frame
// and its children at once. The finishing of the loaded document counts one
// level of nesting and leaves none behind. A loading study's first hanging
// paints its tiles once.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/program/ViewportHosts.h"
#include "platform/Window.h"
#include "tests/program/CornerTextCounter.h"
#include "tests/program/ProgramTestSupport.h"
#include "viewport/TileCornerTexts.h"
#include "widgets/WidgetServices.h"

using namespace program_test;

namespace {

bool HasUpdate(HWND window) {
    RECT area{};
    return GetUpdateRect(window, &area, FALSE) != FALSE;
}

}  // namespace

TEST_F(ArchiveProgramTest, ARedrawBatchHoldsTheFramesUntilItsLastLevelCloses) {
    bool checked = false;
    size_t frameCount = 0;
    bool beforeBatch = true, messageWindowInBatch = true;
    std::vector<bool> inBatch, childInBatch, heldAfterTwo, paintedAfterThree, inBatchAfter;
    int nesting = -1, finished = 0;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        nesting = program.Finishing().Nesting();
        finished = program.Finishing().OpenedDocuments();
        CProgramTileHost& host = *program.TileHost();
        const std::vector<HWND> frames = program.Frames().MainFrameWindows();
        frameCount = frames.size();
        DrainQueue();
        beforeBatch = !frames.empty() && WidgetServices().IsWindowInBatchUpdate(frames.front());
        for (int level = 0; level < 3; ++level) host.BeginBatchUpdate();
        for (HWND frame : frames) {
            InvalidateRect(frame, nullptr, FALSE);
            if (HWND child = GetWindow(frame, GW_CHILD)) InvalidateRect(child, nullptr, FALSE);
        }
        for (HWND frame : frames) {
            inBatch.push_back(WidgetServices().IsWindowInBatchUpdate(frame));
            const HWND child = GetWindow(frame, GW_CHILD);
            childInBatch.push_back(child && WidgetServices().IsWindowInBatchUpdate(child));
        }
        messageWindowInBatch = WidgetServices().IsWindowInBatchUpdate(program.App().MessageWindow()->Handle());
        host.EndBatchUpdate();
        host.EndBatchUpdate();
        for (HWND frame : frames) heldAfterTwo.push_back(HasUpdate(frame));
        host.EndBatchUpdate();
        for (HWND frame : frames) {
            const HWND child = GetWindow(frame, GW_CHILD);
            paintedAfterThree.push_back(!HasUpdate(frame) && (!child || !HasUpdate(child)));
            inBatchAfter.push_back(WidgetServices().IsWindowInBatchUpdate(frame));
        }
        checked = true;
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("redraw-batch.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_FALSE(run.timedOut) << run.AllMessages();
    ASSERT_TRUE(checked) << run.AllMessages();
    ASSERT_EQ(frameCount, 2u) << "one frame per monitor";
    EXPECT_EQ(nesting, 1) << "the listener runs inside the one finishing step";
    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(beforeBatch) << "no batch open: every window paints";
    EXPECT_FALSE(messageWindowInBatch) << "only the main frames wait";
    for (size_t i = 0; i < frameCount; ++i) {
        EXPECT_TRUE(inBatch[i]) << "frame " << i;
        EXPECT_TRUE(childInBatch[i]) << "frame " << i << "'s child";
        EXPECT_TRUE(heldAfterTwo[i]) << "frame " << i << " painted while a level was still open";
        EXPECT_TRUE(paintedAfterThree[i]) << "frame " << i << " not painted by the last close";
        EXPECT_FALSE(inBatchAfter[i]) << "frame " << i;
    }
}

// A loading study's series are hung in steps that place them in their
// cells, set every tile's zoom and let the strip follow; the frames are
// painted once at a step's end, so the reader's first image is drawn once
// (each zoom record and cell change painted the frames on its own before).
// The first step may come before its image's pixels (the import is behind on
// a busy machine): such a tile is drawn when they come, and the step that
// first paints tiles is the one held to one draw of each.
TEST_F(ArchiveProgramTest, TheFirstHangingPaintsItsTilesOnce) {
    std::unique_ptr<CCountingCornerTexts> counting;
    ITileCornerTexts* viewer = nullptr;
    std::map<const CTileImg*, int> atStepStart;
    std::map<const CTileImg*, int> firstPainted;
    int steps = 0;
    bool shownWhileLoading = false, paintedWhileLoading = false;
    // The archive holds the study's reply at its last tenth, where its first
    // series are whole, until they are shown: on a busy machine the whole
    // reply could otherwise come in before the first hanging tick, and the
    // study would be hung only by its finishing, which this test is not
    // about. (Held at half, no series is whole, and the viewer goes on only
    // after its read time-out.)
    const uint64_t heldBefore = Archive().Count(EFixtureKind::Held);
    Archive().HoldRepliesPartway("/cases/kesto.jsp", 90);
    SViewerHooks hooks;
    hooks.atStart = [&](CProgram& program) {
        viewer = GetTileCornerTexts();
        if (viewer == nullptr) return;
        counting = std::make_unique<CCountingCornerTexts>(*viewer);
        SetTileCornerTexts(counting.get());
        program.SetHangListener([&](CDicomDoc& document, bool hung) {
            if (!firstPainted.empty()) return;
            if (!hung) {
                atStepStart = counting->draws;
                return;
            }
            ++steps;
            for (const auto& [tile, draws] : counting->draws) {
                const auto before = atStepStart.find(tile);
                const int added = draws - (before != atStepStart.end() ? before->second : 0);
                if (added > 0) firstPainted[tile] = added;
            }
            if (!firstPainted.empty()) paintedWhileLoading = document.State() == CDicomDoc::kLoading;
        });
    };
    hooks.onFirstShown = [&](CProgram&, CDicomDoc& document) {
        shownWhileLoading = document.State() == CDicomDoc::kLoading;
        Archive().ReleaseHeld();
    };
    const SViewerRun run = RunViewer({LaunchFile("first-hanging.qvs")}, EUntil::Loaded, {}, hooks);
    Archive().ReleaseHeld();
    if (counting && GetTileCornerTexts() == counting.get()) SetTileCornerTexts(viewer);
    ASSERT_FALSE(run.timedOut) << run.AllMessages();
    ASSERT_NE(viewer, nullptr) << "the viewer draws corner texts";
    EXPECT_GT(Archive().Count(EFixtureKind::Held), heldBefore) << "the study's reply was held";
    ASSERT_TRUE(shownWhileLoading) << "the first series are shown while the study still comes in";
    ASSERT_FALSE(firstPainted.empty()) << "no hanging step painted a tile (" << steps << " steps)\n"
                                       << run.AllMessages();
    EXPECT_TRUE(paintedWhileLoading) << "the first painting step is the finishing's, step " << steps;
    for (const auto& [tile, draws] : firstPainted) EXPECT_EQ(draws, 1) << "tile " << tile << ", step " << steps;
}
