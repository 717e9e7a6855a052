// A study that comes in slowly is hung again and again while it loads. A
// hanging after which the strip shows nothing new (no series, no count, no
// header text, no status icon) left it unpainted; the strip's partial
// repaints leave it showing what a whole repaint shows.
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

// The image panel of each shown cell: its tile count and its series.
struct SCellPanel {
    size_t tiles;
    const CDcvGroup* group;
};

std::vector<SCellPanel> CellPanels(CProgram& program) {
    std::vector<SCellPanel> out;
    program.Frames().Collection().ForEachShownCell([&](CGridCell& cell) {
        auto* content = dynamic_cast<CImageCellPanel*>(cell.GetContent());
        if (!content || content->Panel().GetTiles().empty()) return;
        const CTileImg* first = content->Panel().GetTiles().front();
        const CDcvImage* image = first ? first->GetImage() : nullptr;
        out.push_back({content->Panel().GetTiles().size(),
                       image ? dynamic_cast<const CDcvGroup*>(image->GetGroup()) : nullptr});
    });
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

// Whether the strip followed the document as it is now. It follows the
// series' image counts at each hang; an image the import adds after the
// hang's look shows with the next hang, and a whole repaint before that
// draws the icons it brings (a series no longer all viewed) already.
bool FollowsDocument(CTHPanelStudy& strip) {
    for (CPanelGroup* item : strip.GroupItems())
        if (CDcvGroup* group = item->GetGroup(); group && item->FollowedImageCount() != group->GetImageCount())
            return false;
    return true;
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
    // The strip differed from a whole repaint of it after the hang (where).
    bool stale = false;
    bool pictureWaits = false;
    std::string detail;
};

}  // namespace

TEST_F(ArchiveProgramTest, ALoadingStudysHangsPaintTheStripOnlyWhereItChanged) {
    Archive().Trickle(32768, 4000);
    std::vector<SHangSeen> hangs;
    int paintsBefore = 0, comparedPictures = 0;
    SStripShows showsBefore;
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
        program.SetHangListener([&, p = &program](CDicomDoc&, bool hung) {
            CTHPanelStudy* strip = MasterStrip(*p);
            if (!strip) return;
            if (!hung) {
                // Whatever waits to be painted from before the hang is
                // painted first: the hang's own paints are counted.
                UpdateWindow(strip->GetSafeHwnd());
                paintsBefore = strip->PaintCount();
                showsBefore = StripShows(*strip);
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
            // What the partial repaints leave on the screen is what a whole
            // one draws (a few hangs that changed the strip are compared,
            // while the document stands as the strip followed it);
            // the tiles' paints at the hang's end, which mark their images
            // viewed, are shown by the strip's paint that follows them.
            if (seen.stripChanged && comparedPictures < 8) {
                const std::vector<int> state = DocumentState(*strip);
                const bool followed = FollowsDocument(*strip);
                UpdateWindow(strip->GetSafeHwnd());
                const std::vector<uint32_t> shown = StripPixels(*strip);
                const SStripShows drawnShown = StripShows(*strip);
                InvalidateRect(strip->GetSafeHwnd(), nullptr, FALSE);
                UpdateWindow(strip->GetSafeHwnd());
                const std::vector<uint32_t> whole = StripPixels(*strip);
                const SStripShows drawnWhole = StripShows(*strip);
                const bool stood = followed && DocumentState(*strip) == state;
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
                if (seen.stale) {
                    seen.detail += "pixels differ in (" + std::to_string(differs.left) + ", " + std::to_string(differs.top) +
                                   ")-(" + std::to_string(differs.right) + ", " + std::to_string(differs.bottom) + "); ";
                    // Which thumbnails drew other icons in the whole repaint.
                    const auto list = [](const std::vector<uint32_t>& icons) {
                        std::string text;
                        for (uint32_t id : icons) text += std::to_string(id) + " ";
                        return text;
                    };
                    for (size_t t = 0; t < drawnShown.thumbnails.size() && t < drawnWhole.thumbnails.size(); ++t)
                        if (drawnShown.thumbnails[t].icons != drawnWhole.thumbnails[t].icons)
                            seen.detail += "thumbnail " + std::to_string(t) + " icons [" +
                                           list(drawnShown.thumbnails[t].icons) + "] then [" +
                                           list(drawnWhole.thumbnails[t].icons) + "]; ";

                }
            }
            hangs.push_back(seen);
        });
    };
    const SViewerRun run = RunViewer({LaunchFile("download.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    int idle = 0, changed = 0;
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
    }
    EXPECT_GT(idle, 0) << "some hangs brought nothing new to the strip";
    EXPECT_GT(changed, 0) << "some hangs changed what the strip shows";
    EXPECT_GT(comparedPictures, 0) << "a repaint was compared while the document stood still";
    EXPECT_GT(panelsAtLoaded, 0u);
    EXPECT_EQ(shortPanels, 0u) << "of " << panelsAtLoaded << " panels, once the study is in";
}

}  // namespace thumbnail_hangs
