// A tile that paints an image for the first time marks it viewed; the
// strip's thumbnail of the image's series shows that in the same update
// (its partly-viewed or not-viewed icon changes or goes). Here a loaded
// study's series is paged on the second monitor while its thumbnail shows
// in the master frame's strip: no hanging follows to bring the strip up to
// date. (A loading study's hangs, whose tiles paint after the strip, are
// checked in ThumbnailHangsProgramTest.cpp.)
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "documents/DocumentHanging.h"
#include "layout/GridCell.h"
#include "layout/ImageCellPanel.h"
#include "layout/ThumbnailPanelWnd.h"
#include "layout/ThumbnailTree.h"
#include "platform/Display.h"
#include "platform/Gdi.h"
#include "tests/program/ActivePanelSupport.h"
#include "tests/program/ProgramTestSupport.h"
#include "tests/common/ScreenPng.h"
#include "tests/program/ThumbnailMenuSupport.h"
#include "viewport/ImagePanel.h"
#include "viewport/TileImg.h"
#include "viewport/TileView.h"

namespace thumbnail_viewed {

using namespace program_test;

namespace {

// The viewed icon the thumbnail should show from the document: none once
// every image of its series was viewed, else partly viewed when its own
// image was, not viewed when it was not.
uint32_t ViewedIconOf(const CPanelGroup& thumb) {
    const CDcvGroup* group = thumb.GetGroup();
    if (!group || !thumb.GetImage()) return 0;
    for (const CDcvImage* image : group->GetImages())
        if (image && !image->IsViewed()) return thumb.GetImage()->IsViewed() ? kPartlyViewedIcon : kUnviewedIcon;
    return 0;
}

// The viewed icon the thumbnail's last paint drew (0: none).
uint32_t DrawnViewedIcon(const CPanelGroup& thumb) {
    for (uint32_t id : thumb.DrawnIcons())
        if (id == kPartlyViewedIcon || id == kUnviewedIcon) return id;
    return 0;
}

// The thumbnail's pixels on the screen.
std::vector<uint32_t> ThumbPixels(CTHPanelStudy& strip, const CPanelGroup& thumb) {
    std::vector<uint32_t> pixels;
    const std::shared_ptr<CPixelSurface> screen = CaptureScreen();
    if (!screen) return pixels;
    const RECT place = strip.ClientRectOf(&thumb);
    POINT origin{place.left, place.top};
    ClientToScreen(strip.GetSafeHwnd(), &origin);
    const int x0 = GetSystemMetrics(SM_XVIRTUALSCREEN), y0 = GetSystemMetrics(SM_YVIRTUALSCREEN);
    for (int y = 0; y < place.Height(); ++y)
        for (int x = 0; x < place.Width(); ++x)
            pixels.push_back(screen->Pixel(origin.x - x0 + x, origin.y - y0 + y) & 0xFFFFFFu);
    return pixels;
}

void SaveScreen(const char* name) {
    if (const char* folder = std::getenv("QV_SAVE_SCREENS")) SaveScreenPng(std::string(folder) + "/" + name);
}

// The first series with a few images whose panel shows in a frame other
// than the one whose strip shows its thumbnail, and that thumbnail.
struct SPagedSeries {
    CImagePanel* panel = nullptr;
    CDcvGroup* group = nullptr;
    CTHPanelStudy* strip = nullptr;
    CPanelGroup* thumb = nullptr;
};

SPagedSeries SeriesShownApartFromItsThumbnail(CProgram& program) {
    for (const SDocumentSeries& series : program.Hanging()->Source().ListSeries()) {
        if (series.images.size() < 2 || series.images.size() > 10 || !series.group) continue;
        CGridCell* cell = program.Hanging()->FindCell(series.studyId, series.series);
        auto* content = cell ? dynamic_cast<CImageCellPanel*>(cell->GetContent()) : nullptr;
        if (!content || !content->Panel().GetFirstView()) continue;
        const HWND frame = GetAncestor(content->Panel().GetFirstView()->GetSafeHwnd(), GA_ROOT);
        for (HWND other : program.Frames().MainFrameWindows()) {
            CQVMainFrm* main = CQVMainFrm::FromWindow(other);
            CTHPanelStudy* strip = main && main->Splitter() ? main->Splitter()->Thumbnails() : nullptr;
            if (other == frame || !strip) continue;
            // Every strip holds the whole tree; the one that shows the
            // thumbnail (the continuous strip's part in its window) counts.
            const RECT client = strip->GetClientRect();
            for (CPanelGroup* thumb : strip->GroupItems()) {
                const RECT place = strip->ClientRectOf(thumb);
                if (thumb->GetGroup() == series.group && !dynamic_cast<CPanelPS*>(thumb) && place.bottom > 0 &&
                    place.top < client.bottom)
                    return {&content->Panel(), series.group, strip, thumb};
            }
        }
    }
    return {};
}

size_t ViewedCount(const CDcvGroup& group) {
    size_t viewed = 0;
    for (const CDcvImage* image : group.GetImages()) viewed += image && image->IsViewed();
    return viewed;
}

// One notch of the wheel over the panel, as the strip showed the series'
// thumbnail once the loop had handled it.
struct SStep {
    size_t viewed = 0;
    bool painted = false;  // the tile's new image was viewed: its paint ran
    int hangs = 0;         // hangings of the study meanwhile
    uint32_t expected = 0, drawn = 0;
    bool pixelsAsWhole = false, pixelsChanged = false;
};

}  // namespace

TEST_F(ArchiveProgramTest, ATilesFirstPaintOfAnImageShowsOnItsThumbnailInTheSameUpdate) {
    std::vector<SStep> steps;
    size_t images = 0, viewedAtStart = 0;
    uint32_t iconAtStart = 0;
    int hangs = 0;
    SViewerHooks hooks;
    hooks.atStart = [&](CProgram& program) {
        program.SetHangListener([&](CDicomDoc&, bool done) { hangs += done; });
    };
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        InputsDrain(program);
        // A series on the second monitor whose thumbnail shows in the
        // master frame's strip.
        const SPagedSeries paged = SeriesShownApartFromItsThumbnail(program);
        EXPECT_TRUE(paged.thumb) << "a series shown apart from its thumbnail";
        if (!paged.thumb) return true;
        CTileView* view = paged.panel->GetFirstView();
        paged.strip->ScrollIntoView(paged.thumb);
        InputsDrain(program);
        images = paged.group->GetImageCount();
        viewedAtStart = ViewedCount(*paged.group);
        iconAtStart = DrawnViewedIcon(*paged.thumb);
        SaveScreen("viewed_start.png");
        const RECT place = paged.strip->ClientRectOf(paged.thumb), client = paged.strip->GetClientRect();
        EXPECT_TRUE(place.top >= 0 && place.bottom <= client.bottom) << "the thumbnail shows whole";
        InjectMouseMove(InputsPanelCentre(*view));
        for (size_t step = 0; step < images + 2 && ViewedCount(*paged.group) < images; ++step) {
            const int hangsBefore = hangs;
            const std::vector<uint32_t> before = ThumbPixels(*paged.strip, *paged.thumb);
            InjectMouseWheel(-120);
            // The wheel, the tile's paint and the paints that follow it.
            InputsDrain(program);
            SStep seen;
            seen.hangs = hangs - hangsBefore;
            seen.viewed = ViewedCount(*paged.group);
            const CTileImg* tile = view->GetTile();
            seen.painted = tile && tile->GetImage() && tile->GetImage()->IsViewed();
            seen.expected = ViewedIconOf(*paged.thumb);
            seen.drawn = DrawnViewedIcon(*paged.thumb);
            const std::vector<uint32_t> shown = ThumbPixels(*paged.strip, *paged.thumb);
            seen.pixelsChanged = shown != before;
            if (seen.viewed == images) SaveScreen("viewed_all.png");
            // The thumbnail as a whole repaint from the document draws it.
            InvalidateRect(paged.strip->GetSafeHwnd(), nullptr, FALSE);
            UpdateWindow(paged.strip->GetSafeHwnd());
            seen.pixelsAsWhole = !shown.empty() && shown == ThumbPixels(*paged.strip, *paged.thumb);
            steps.push_back(seen);
        }
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("viewed.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    // At the start the screen showed one image of the series: partly viewed.
    EXPECT_GT(images, 1u);
    EXPECT_LT(viewedAtStart, images);
    EXPECT_EQ(iconAtStart, kPartlyViewedIcon);
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.back().viewed, images) << "the wheel showed every image of the series";
    for (size_t i = 0; i < steps.size(); ++i) {
        const SStep& s = steps[i];
        SCOPED_TRACE(testing::Message() << "notch " << i << ", " << s.viewed << " of " << images << " viewed");
        EXPECT_EQ(s.hangs, 0) << "the study is in: no hanging brings the strip up to date";
        EXPECT_TRUE(s.painted) << "the tile painted its new image";
        EXPECT_EQ(s.drawn, s.expected) << "the thumbnail's viewed icon (1529 partly viewed, none once all are)";
        EXPECT_TRUE(s.pixelsAsWhole) << "the thumbnail on the screen is the one a whole repaint draws";
    }
    // The last image shown takes the partly-viewed icon off the thumbnail.
    EXPECT_EQ(steps.back().expected, 0u);
    EXPECT_TRUE(steps.back().pixelsChanged) << "the icon went from the screen";
}

}  // namespace thumbnail_viewed
