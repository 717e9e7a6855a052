// A study that comes in slowly: each hang whose series only gained images
// keeps the cell's panel, its tile objects and the tile on show; the new
// images join as tiles made with the panel's start view. Once the study is
// in, every cell draws exactly what a fresh open of the same study (from the
// cache, its series whole at once) draws, image for image.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "documents/DocumentHanging.h"
#include "layout/GridCell.h"
#include "layout/GridCollection.h"
#include "layout/ImageCellPanel.h"
#include "platform/Display.h"
#include "tests/documents/TilePixels.h"
#include "tests/program/ProgramTestSupport.h"
#include "tests/program/ToolbarsWalk.h"
#include "viewport/ImagePanel.h"
#include "viewport/TileImg.h"
#include "viewport/TileView.h"

namespace panel_growth {

using namespace program_test;

namespace {

// One shown cell's panel as a hang found it.
struct SCell {
    const CGridCell* cell;
    const CImagePanel* panel;
    const CDcvGroup* group;
    std::vector<const CTileImg*> tiles;
    const CTileImg* shown;
};

std::vector<SCell> ShownCells(CProgram& program) {
    std::vector<SCell> out;
    program.Frames().Collection().ForEachShownCell([&](CGridCell& cell) {
        auto* content = dynamic_cast<CImageCellPanel*>(cell.GetContent());
        if (!content || content->Panel().GetTiles().empty()) return;
        const CImagePanel& panel = content->Panel();
        const CTileImg* first = panel.GetTiles().front();
        const CDcvImage* image = first ? first->GetImage() : nullptr;
        out.push_back({&cell, &panel, image ? dynamic_cast<const CDcvGroup*>(image->GetGroup()) : nullptr,
                       std::vector<const CTileImg*>(panel.GetTiles().begin(), panel.GetTiles().end()),
                       panel.GetFirstViewTile()});
    });
    return out;
}

std::vector<const CDcvGroup*> HungSeries(CProgram& program) {
    std::vector<const CDcvGroup*> out;
    for (const SDocumentSeries& s : program.Hanging()->Source().ListSeries()) out.push_back(s.group);
    return out;
}

// What each hang did to the cells whose series gained images.
struct SHangCount {
    int grown = 0, rebuilt = 0, lostShown = 0, lostTiles = 0;
};

// The pixels each cell's first view shows for a few of its series' images
// (first, middle, last), keyed by series number and image place.
struct SViewShown {
    int width = 0;
    std::vector<uint32_t> pixels;
};
using SeriesPixels = std::map<std::pair<std::string, size_t>, SViewShown>;

SeriesPixels CellPixels(CProgram& program, const std::string& run) {
    SeriesPixels out;
    // A study counts as loaded before its last refinements are decoded.
    EXPECT_TRUE(PumpUntil(program, [&] { return AllImagesFinal(program); })) << "every image at its last refinement";
    program.Frames().Collection().ForEachShownCell([&](CGridCell& cell) {
        auto* content = dynamic_cast<CImageCellPanel*>(cell.GetContent());
        if (!content || content->Panel().GetTiles().empty()) return;
        CImagePanel& panel = content->Panel();
        CTileView* view = panel.GetFirstView();
        const CTileImg* first = panel.GetTiles().front();
        const auto* group = first && first->GetImage() ? dynamic_cast<const CDcvGroup*>(first->GetImage()->GetGroup()) : nullptr;
        if (!view || !group) return;
        const size_t count = panel.GetTiles().size();
        for (size_t at : {size_t{0}, count / 2, count - 1}) {
            panel.ScrollToImage(static_cast<int64_t>(at), false, 0, false);
            // A tile paints live until the buffer it asked for is prepared,
            // and from the buffer after (another filter): the picture is
            // taken once none is asked for.
            PaintAll();
            const auto asked = [&] {
                for (const CTileImg* tile : panel.GetTiles())
                    if (tile && tile->GetBackDIBTaskCount() > 0) return true;
                return false;
            };
            EXPECT_TRUE(PumpUntil(program, [&] { return !asked(); })) << "a buffer still asked for";
            const auto painted = PaintedView(*view);
            std::vector<uint32_t> pixels;
            const int width = painted->screen.right - painted->screen.left;
            const int height = painted->screen.bottom - painted->screen.top;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) pixels.push_back(painted->Shown(x, y));
            out[{group->seriesInstanceUid + "#" + std::to_string(count), at}] = SViewShown{width, std::move(pixels)};
            if (const char* dir = std::getenv("QV_SAVE_SCREENS"))
                painted->shown->SavePng(std::string(dir) + "/panel_growth_" + run + "_" + std::to_string(out.size()) +
                                        ".png");
        }
    });
    return out;
}

}  // namespace

TEST_F(ArchiveProgramTest, ASeriesThatGainsImagesWhileItLoadsKeepsItsPanelAndDrawsAsAFreshOpen) {
    Archive().Trickle(32768, 4000);
    std::vector<SCell> before;
    std::vector<const CDcvGroup*> seriesBefore;
    SHangCount count;
    SeriesPixels loading, fresh;
    SViewerHooks hooks;
    hooks.atStart = [&](CProgram& program) {
        program.SetHangListener([&, p = &program](CDicomDoc&, bool hung) {
            if (!hung) {
                before = ShownCells(*p);
                seriesBefore = HungSeries(*p);
                return;
            }
            // New series hang the grid anew: every panel is made again.
            if (HungSeries(*p) != seriesBefore) return;
            const std::vector<SCell> after = ShownCells(*p);
            for (const SCell& was : before) {
                const SCell* now = nullptr;
                for (const SCell& c : after)
                    if (c.cell == was.cell && c.group == was.group) now = &c;
                if (!now || now->tiles.size() <= was.tiles.size()) continue;
                if (now->panel != was.panel) {
                    ++count.rebuilt;
                    continue;
                }
                ++count.grown;
                count.lostShown += now->shown != was.shown;
                for (const CTileImg* tile : was.tiles)
                    count.lostTiles += std::find(now->tiles.begin(), now->tiles.end(), tile) == now->tiles.end();
            }
        });
    };
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        loading = CellPixels(program, "loading");
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("download.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    RecordProperty("cells_grown", count.grown);
    RecordProperty("cells_rebuilt", count.rebuilt);
    EXPECT_GT(count.grown, 0) << "a shown series gained images while it loaded";
    EXPECT_EQ(count.rebuilt, 0) << "of " << count.grown + count.rebuilt << " cells whose series gained images";
    EXPECT_EQ(count.lostShown, 0) << "the tile on show stays";
    EXPECT_EQ(count.lostTiles, 0) << "the tiles a panel had stay";
    ASSERT_FALSE(loading.empty());

    // The same study opened again: from the cache, each series whole.
    SViewerHooks again;
    again.onLoaded = [&](CProgram& program, CDicomDoc&) {
        fresh = CellPixels(program, "fresh");
        return true;
    };
    const SViewerRun second = RunViewer({LaunchFile("again.qvs")}, EUntil::Loaded, {}, again);
    ASSERT_TRUE(second.loaded) << second.AllMessages();
    ASSERT_EQ(fresh.size(), loading.size());
    for (const auto& [key, shown] : loading) {
        SCOPED_TRACE(key.first + " image " + std::to_string(key.second));
        ASSERT_TRUE(fresh.count(key)) << "the fresh open shows the series with as many images";
        const SViewShown& other = fresh.at(key);
        ASSERT_EQ(other.pixels.size(), shown.pixels.size());
        // Where they differ, for the message.
        size_t differ = 0;
        RECT box{INT32_MAX, INT32_MAX, -1, -1};
        for (size_t i = 0; i < shown.pixels.size(); ++i) {
            if (shown.pixels[i] == other.pixels[i]) continue;
            ++differ;
            const int x = static_cast<int>(i) % shown.width, y = static_cast<int>(i) / shown.width;
            box = RECT{std::min<int>(box.left, x), std::min<int>(box.top, y), std::max<int>(box.right, x + 1),
                       std::max<int>(box.bottom, y + 1)};
        }
        EXPECT_EQ(differ, 0u) << "pixels of " << shown.pixels.size() << ", in (" << box.left << ", " << box.top
                              << ")-(" << box.right << ", " << box.bottom << ") of a view " << shown.width << " wide";
    }
}

}  // namespace panel_growth
