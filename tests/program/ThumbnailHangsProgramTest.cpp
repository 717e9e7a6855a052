// A study that comes in slowly is hung again and again while it loads. A
// hanging after which the strip shows nothing new (no series, no count, no
// header text, no status icon) left it unpainted; the strip's partial
// repaints leave it showing what a whole repaint shows. A series that only gained images
// keeps the panel of its cell: the panel takes the images, its tiles stay,
// and its views draw their texts again.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/frames/MainFrame.h"
#include "app/frames/SplitterWnd.h"
#include "app/program/ShellFrames.h"
#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "documents/DocumentHanging.h"
#include "layout/GridCell.h"
#include "layout/GridCollection.h"
#include "layout/ImageCellPanel.h"
#include "layout/ThumbnailPanelWnd.h"
#include "platform/Display.h"
#include "platform/Gdi.h"
#include "tests/program/CornerTextCounter.h"
#include "tests/program/ProgramTestSupport.h"
#include "tests/program/ThumbnailMenuSupport.h"
#include "viewport/ImagePanel.h"
#include "viewport/TileImg.h"

namespace thumbnail_hangs {

using namespace program_test;

namespace {

// What the strip shows: each study's header lines, each thumbnail's series
// and picture, and the header text, status icons, hover and whole picture
// its last paint drew.
struct SStripShows {
    std::vector<std::vector<std::string>> headers;
    struct SThumb {
        const CDcvGroup* group;
        const CDcvImage* image;
        std::string header;
        std::vector<uint32_t> icons;
        bool hovered, pictureDrawn;
        friend bool operator==(const SThumb&, const SThumb&) = default;
    };
    std::vector<SThumb> thumbnails;
    friend bool operator==(const SStripShows&, const SStripShows&) = default;
};

SStripShows StripShows(CTHPanelStudy& strip) {
    SStripShows shows;
    for (CPanelStudy* study : strip.StudyItems()) shows.headers.push_back(study->HeaderLines());
    for (CPanelGroup* item : strip.GroupItems())
        shows.thumbnails.push_back({item->GetGroup(), item->GetImage(), item->DrawnHeader(), item->DrawnIcons(),
                                    item->IsHovered(), item->PictureDrawn()});
    return shows;
}

// The image panel of each shown cell: which panel, its tiles' figure
// serials (a panel made again has new ones), its tile count, its series.
struct SCellPanel {
    const CImagePanel* panel;
    std::vector<int64_t> figures;
    std::vector<const CDcvImage*> images;
    size_t tiles;
    const CDcvGroup* group;
    const CTileImg* shownTile;
};

std::vector<SCellPanel> CellPanels(CProgram& program) {
    std::vector<SCellPanel> out;
    program.Frames().Collection().ForEachShownCell([&](CGridCell& cell) {
        auto* content = dynamic_cast<CImageCellPanel*>(cell.GetContent());
        if (!content || content->Panel().GetTiles().empty()) return;
        const CImagePanel& panel = content->Panel();
        const CTileImg* first = panel.GetTiles().front();
        const CDcvImage* image = first ? first->GetImage() : nullptr;
        std::vector<int64_t> figures;
        std::vector<const CDcvImage*> images;
        for (const CTileImg* tile : panel.GetTiles()) {
            figures.push_back(tile ? tile->GetFigureId() : 0);
            images.push_back(tile ? tile->GetImage() : nullptr);
        }
        out.push_back({&panel, std::move(figures), std::move(images), panel.GetTiles().size(),
                       image ? dynamic_cast<const CDcvGroup*>(image->GetGroup()) : nullptr,
                       panel.GetFirstViewTile()});
    });
    return out;
}

// The series the hanging lists now.
std::vector<const CDcvGroup*> HungSeries(CProgram& program) {
    std::vector<const CDcvGroup*> out;
    for (const SDocumentSeries& s : program.Hanging()->Source().ListSeries()) out.push_back(s.group);
    return out;
}

// The images the hanging gives the series now.
size_t HungImages(CProgram& program, const CDcvGroup* group) {
    for (const SDocumentSeries& s : program.Hanging()->Source().ListSeries())
        if (s.group == group) return s.images.size();
    return 0;
}

// What the strip draws from the document: each series' image count and how
// many of its images were viewed. The import adds images while the
// interface thread paints; two paints show the same only when this stood.
std::vector<int> DocumentState(CTHPanelStudy& strip) {
    std::vector<int> state;
    for (CPanelGroup* item : strip.GroupItems()) {
        CDcvGroup* group = item->GetGroup();
        int viewed = 0;
        if (group)
            for (CDcvImage* image : group->GetImages()) viewed += image && image->IsViewed();
        state.push_back(group ? group->GetImageCount() : 0);
        state.push_back(viewed);
    }
    return state;
}

// The strip's pixels on the screen.
std::vector<uint32_t> StripPixels(CTHPanelStudy& strip) {
    std::vector<uint32_t> pixels;
    const std::shared_ptr<CPixelSurface> screen = CaptureScreen();
    if (!screen) return pixels;
    const RECT client = strip.GetClientRect();
    POINT origin{0, 0};
    ClientToScreen(strip.GetSafeHwnd(), &origin);
    const int x0 = GetSystemMetrics(SM_XVIRTUALSCREEN), y0 = GetSystemMetrics(SM_YVIRTUALSCREEN);
    for (int y = 0; y < client.Height(); ++y)
        for (int x = 0; x < client.Width(); ++x)
            pixels.push_back(screen->Pixel(origin.x - x0 + x, origin.y - y0 + y) & 0xFFFFFFu);
    return pixels;
}

struct SHangSeen {
    bool stripChanged = false;
    int stripPaints = 0;
    // Cells whose series only gained images in the hang (their panel holds
    // more, the old ones in their order), and of them those whose panel
    // was made again or whose shown tile was not drawn again.
    int gained = 0, madeAgain = 0, notRedrawn = 0;
    // The strip differed from a whole repaint of it after the hang (where).
    bool stale = false;
    bool seriesCame = false, pictureWaits = false;
    std::string detail;
};

}  // namespace

TEST_F(ArchiveProgramTest, ALoadingStudysHangsPaintTheStripOnlyWhereItChangedAndKeepTheGrowingPanels) {
    Archive().Trickle(32768, 4000);
    std::unique_ptr<CCountingCornerTexts> counting;
    ITileCornerTexts* viewer = nullptr;
    std::vector<SHangSeen> hangs;
    int paintsBefore = 0, comparedPictures = 0;
    SStripShows showsBefore;
    std::vector<const CDcvGroup*> seriesBefore;
    std::vector<SCellPanel> cellsBefore;
    std::map<const CTileImg*, int> drawsBefore;
    SViewerHooks hooks;
    size_t panelsAtLoaded = 0, shortPanels = 0;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        // Once the study is in, every panel holds its whole series.
        for (const SCellPanel& c : CellPanels(program)) {
            ++panelsAtLoaded;
            shortPanels += c.tiles != HungImages(program, c.group);
        }
        return true;
    };
    hooks.atStart = [&](CProgram& program) {
        viewer = GetTileCornerTexts();
        if (viewer) {
            counting = std::make_unique<CCountingCornerTexts>(*viewer);
            SetTileCornerTexts(counting.get());
        }
        program.SetHangListener([&, p = &program](CDicomDoc&, bool hung) {
            CTHPanelStudy* strip = MasterStrip(*p);
            if (!strip || !counting) return;
            if (!hung) {
                // Whatever waits to be painted from before the hang is
                // painted first: the hang's own paints are counted.
                UpdateWindow(strip->GetSafeHwnd());
                paintsBefore = strip->PaintCount();
                showsBefore = StripShows(*strip);
                cellsBefore = CellPanels(*p);
                seriesBefore = HungSeries(*p);
                drawsBefore = counting->draws;
                return;
            }
            // The hang's end painted the frames; anything left is its too.
            UpdateWindow(strip->GetSafeHwnd());
            SHangSeen seen;
            seen.stripPaints = strip->PaintCount() - paintsBefore;
            const SStripShows showsAfter = StripShows(*strip);
            seen.stripChanged = !(showsAfter == showsBefore);
            // A picture whose pixels came but that could not be made yet is
            // tried again at each hang until it is whole.
            for (const SStripShows::SThumb& t : showsAfter.thumbnails) seen.pictureWaits |= !t.pictureDrawn;
            // New series hang the grid anew: every panel is made again.
            seen.seriesCame = HungSeries(*p) != seriesBefore;
            const std::vector<SCellPanel> cells = CellPanels(*p);
            for (const SCellPanel& before : cellsBefore) {
                const SCellPanel* after = nullptr;
                for (const SCellPanel& c : cells)
                    if (c.group == before.group) after = &c;
                if (!after || after->tiles <= before.tiles) continue;
                // Only gained: its images keep their order among the new
                // ones (a series sorted anew is hung again).
                size_t matched = 0;
                for (const CDcvImage* image : after->images)
                    if (matched < before.images.size() && image == before.images[matched]) ++matched;
                if (matched != before.images.size()) continue;
                ++seen.gained;
                // The tiles it had stay (new images may come before them).
                bool kept = after->panel == before.panel;
                for (int64_t figure : before.figures)
                    kept = kept && std::find(after->figures.begin(), after->figures.end(), figure) != after->figures.end();
                seen.madeAgain += !kept;
                const int drawn = after->shownTile && counting->draws.count(after->shownTile)
                                      ? counting->draws.at(after->shownTile)
                                      : 0;
                const int drawnBefore = drawsBefore.count(after->shownTile) ? drawsBefore.at(after->shownTile) : 0;
                seen.notRedrawn += drawn <= drawnBefore;
            }
            // What the partial repaints leave on the screen is what a whole
            // one draws (a few hangs that changed the strip are compared).
            // The tiles' paints at the hang's end mark their images viewed
            // after the strip was drawn: the strip follows them at its next
            // update, which runs first.
            if (seen.stripChanged && comparedPictures < 8) {
                const std::vector<int> state = DocumentState(*strip);
                strip->UpdateStrip();
                UpdateWindow(strip->GetSafeHwnd());
                const std::vector<uint32_t> shown = StripPixels(*strip);
                InvalidateRect(strip->GetSafeHwnd(), nullptr, FALSE);
                UpdateWindow(strip->GetSafeHwnd());
                const std::vector<uint32_t> whole = StripPixels(*strip);
                const bool stood = DocumentState(*strip) == state;
                comparedPictures += stood;
                seen.stale = stood && (shown.empty() || shown != whole);
                const int width = strip->GetClientRect().Width();
                RECT differs{INT32_MAX, INT32_MAX, -1, -1};
                for (size_t k = 0; k < shown.size() && k < whole.size() && width > 0; ++k)
                    if (shown[k] != whole[k]) {
                        const int x = static_cast<int>(k) % width, y = static_cast<int>(k) / width;
                        differs = RECT{std::min<int>(differs.left, x), std::min<int>(differs.top, y),
                                       std::max<int>(differs.right, x + 1), std::max<int>(differs.bottom, y + 1)};
                    }
                if (seen.stale)
                    seen.detail += "pixels differ in (" + std::to_string(differs.left) + ", " + std::to_string(differs.top) +
                                   ")-(" + std::to_string(differs.right) + ", " + std::to_string(differs.bottom) + "); ";
            }
            hangs.push_back(seen);
        });
    };
    const SViewerRun run = RunViewer({LaunchFile("download.qvs")}, EUntil::Loaded, {}, hooks);
    if (counting && GetTileCornerTexts() == counting.get()) SetTileCornerTexts(viewer);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    ASSERT_NE(viewer, nullptr) << "the viewer draws corner texts";
    int idle = 0, changed = 0, gained = 0;
    for (size_t i = 0; i < hangs.size(); ++i) {
        const SHangSeen& h = hangs[i];
        SCOPED_TRACE(testing::Message() << "hang " << i << " of " << hangs.size() << ": " << h.detail);
        if (h.stripChanged) {
            ++changed;
            EXPECT_FALSE(h.stale) << "the strip shows what a whole repaint of it shows";
        } else if (!h.pictureWaits) {
            ++idle;
            EXPECT_EQ(h.stripPaints, 0) << "nothing the strip shows changed";
        }
        gained += h.gained;
        if (!h.seriesCame) {
            EXPECT_EQ(h.madeAgain, 0) << "a series that gained images keeps its panel";
        }
        EXPECT_EQ(h.notRedrawn, 0) << "the panel's shown tile is drawn again with its new count";
    }
    EXPECT_GT(idle, 0) << "some hangs brought nothing new to the strip";
    EXPECT_GT(changed, 0) << "some hangs changed what the strip shows";
    EXPECT_GT(gained, 0) << "a shown series gained images while it loaded";
    EXPECT_GT(comparedPictures, 0) << "a repaint was compared while the document stood still";
    EXPECT_GT(panelsAtLoaded, 0u);
    EXPECT_EQ(shortPanels, 0u) << "of " << panelsAtLoaded << " panels, once the study is in";
}

}  // namespace thumbnail_hangs
