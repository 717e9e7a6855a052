// The strip draws into a buffer it keeps and puts on the screen only the
// part a paint updates. Over a screen made wrong on purpose (one colour
// over the whole strip), a repaint of one thumbnail brings back exactly that
// thumbnail's pixels of a whole repaint and leaves the rest as it was; a
// whole repaint then leaves nothing of the colour. The program's own
// refreshes of the strip (the download's text, the current document's study
// list) repaint it only where it changed: one that changes nothing leaves
// it unpainted. A status icon changed under a paint of the parts around
// its thumbnail still reaches the screen with the next refresh.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/frames/MainFrame.h"
#include "app/frames/SplitterWnd.h"
#include "app/program/AppDocuments.h"
#include "app/program/ShellFrames.h"
#include "app/shell/QVApp.h"
#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "documents/MultiDicomDocManager.h"
#include "layout/ThumbnailPanelWnd.h"
#include "platform/Display.h"
#include "platform/Gdi.h"
#include "tests/program/ProgramTestSupport.h"
#include "tests/program/ThumbnailMenuSupport.h"

namespace strip_copy {

using namespace program_test;

namespace {

constexpr COLORREF kMarker = RGB(255, 0, 255);
constexpr uint32_t kMarkerPixel = 0xFF00FFu;

// The strip's client pixels as the screen shows them (0xRRGGBB, rows).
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

void PaintMarker(CTHPanelStudy& strip) {
    HDC dc = GetDC(strip.GetSafeHwnd());
    HBRUSH brush = CreateSolidBrush(kMarker);
    const RECT client = strip.GetClientRect();
    FillRect(dc, &client, brush);
    DeleteObject(brush);
    ReleaseDC(strip.GetSafeHwnd(), dc);
}

struct SSeen {
    bool ran = false;
    std::string failure;
    int width = 0;
    RECT thumbnail{};
    // The whole repaint, the marked screen, the screen after the
    // thumbnail's repaint and after a whole one.
    std::vector<uint32_t> whole, marked, part, wholeAgain;
    int partPaints = 0;
};

}  // namespace

TEST_F(ArchiveProgramTest, TheStripPutsOnTheScreenExactlyThePartItRepaints) {
    SSeen seen;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        seen.ran = true;
        CTHPanelStudy* strip = MasterStrip(program);
        if (!strip) {
            seen.failure = "no strip";
            return true;
        }
        const std::vector<CPanelGroup*> items = strip->GroupItems();
        if (items.empty()) {
            seen.failure = "no thumbnail";
            return true;
        }
        const RECT client = strip->GetClientRect();
        seen.width = client.Width();
        // The second thumbnail when there is one: not at the strip's start.
        CPanelGroup* item = items.size() > 1 ? items[1] : items[0];
        strip->ScrollIntoView(item);
        InvalidateRect(strip->GetSafeHwnd(), nullptr, FALSE);
        UpdateWindow(strip->GetSafeHwnd());
        seen.whole = StripPixels(*strip);
        const RECT r = strip->ClientRectOf(item);
        seen.thumbnail = RECT{std::max(r.left, client.left), std::max(r.top, client.top),
                              std::min(r.right, client.right), std::min(r.bottom, client.bottom)};
        PaintMarker(*strip);
        seen.marked = StripPixels(*strip);
        const int paints = strip->PaintCount();
        InvalidateRect(strip->GetSafeHwnd(), &seen.thumbnail, FALSE);
        UpdateWindow(strip->GetSafeHwnd());
        seen.partPaints = strip->PaintCount() - paints;
        seen.part = StripPixels(*strip);
        InvalidateRect(strip->GetSafeHwnd(), nullptr, FALSE);
        UpdateWindow(strip->GetSafeHwnd());
        seen.wholeAgain = StripPixels(*strip);
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("download.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    ASSERT_TRUE(seen.ran);
    ASSERT_TRUE(seen.failure.empty()) << seen.failure;
    const RECT& t = seen.thumbnail;
    ASSERT_GT(t.right - t.left, 0);
    ASSERT_GT(t.bottom - t.top, 0);
    ASSERT_EQ(seen.whole.size(), seen.part.size());
    ASSERT_EQ(seen.whole.size(), seen.wholeAgain.size());
    ASSERT_FALSE(seen.whole.empty());
    // The marker covered the strip, and the strip itself shows none of it.
    int marked = 0, markerInStrip = 0;
    for (size_t k = 0; k < seen.whole.size(); ++k) {
        marked += seen.marked[k] == kMarkerPixel;
        markerInStrip += seen.whole[k] == kMarkerPixel;
    }
    EXPECT_EQ(marked, static_cast<int>(seen.whole.size()));
    EXPECT_EQ(markerInStrip, 0);
    EXPECT_EQ(seen.partPaints, 1);
    int insideWrong = 0, outsideTouched = 0, inside = 0;
    for (size_t k = 0; k < seen.whole.size(); ++k) {
        const int x = static_cast<int>(k) % seen.width, y = static_cast<int>(k) / seen.width;
        const bool in = x >= t.left && x < t.right && y >= t.top && y < t.bottom;
        if (in) {
            ++inside;
            insideWrong += seen.part[k] != seen.whole[k];
        } else {
            outsideTouched += seen.part[k] != kMarkerPixel;
        }
    }
    EXPECT_GT(inside, 0);
    EXPECT_EQ(insideWrong, 0) << "the repainted thumbnail shows its pixels of a whole repaint";
    EXPECT_EQ(outsideTouched, 0) << "outside the repainted part the screen is left as it was";
    EXPECT_EQ(seen.wholeAgain, seen.whole) << "a whole repaint brings back the whole strip";
}

TEST_F(ArchiveProgramTest, TheViewersRefreshesOfTheStripThatChangeNothingLeaveItUnpainted) {
    struct SRefresh {
        const char* what;
        int paints = -1;
        bool matchesWhole = false;
    };
    std::vector<SRefresh> refreshes{{"the download's text"}, {"the document's study list"}};
    std::string failure;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        CTHPanelStudy* strip = MasterStrip(program);
        if (!strip || strip->GroupItems().empty()) {
            failure = "no strip with thumbnails";
            return true;
        }
        // What the strip shows as a whole repaint draws it.
        InvalidateRect(strip->GetSafeHwnd(), nullptr, FALSE);
        UpdateWindow(strip->GetSafeHwnd());
        const std::vector<uint32_t> whole = StripPixels(*strip);
        for (size_t i = 0; i < refreshes.size(); ++i) {
            const int paints = strip->PaintCount();
            if (i == 0) program.App().ShowLoadText("");
            else program.Documents().Manager().Host().RefreshThumbnails();
            UpdateWindow(strip->GetSafeHwnd());
            refreshes[i].paints = strip->PaintCount() - paints;
            refreshes[i].matchesWhole = StripPixels(*strip) == whole;
        }
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("download.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    ASSERT_TRUE(failure.empty()) << failure;
    for (const SRefresh& r : refreshes) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(r.paints, 0) << "nothing the strip shows changed";
        EXPECT_TRUE(r.matchesWhole);
    }
}

}  // namespace strip_copy

namespace strip_copy {

using namespace program_test;

// A series' viewed state changes without the strip being told (as when
// images come in), then a paint updates the lines just above and below
// its thumbnail, whose bounding box holds the whole thumbnail. The viewer's
// next refresh of the strip (the download's text) must still put the new
// icons on the screen: afterwards it shows what a whole repaint shows.
TEST_F(ArchiveProgramTest, AStatusIconChangedUnderAPaintOfItsNeighboursReachesTheScreen) {
    std::string failure;
    bool stale = true, iconsChanged = false;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        CTHPanelStudy* strip = MasterStrip(program);
        if (!strip) {
            failure = "no strip";
            return true;
        }
        const HWND window = strip->GetSafeHwnd();
        InvalidateRect(window, nullptr, FALSE);
        UpdateWindow(window);
        // A thumbnail wholly inside the window, off its edges, whose series
        // still has images not looked at.
        const RECT client = strip->GetClientRect();
        CPanelGroup* item = nullptr;
        RECT place{};
        for (CPanelGroup* candidate : strip->GroupItems()) {
            const RECT r = strip->ClientRectOf(candidate);
            CDcvGroup* group = candidate->GetGroup();
            if (!group || r.top < 1 || r.left < 0 || r.bottom >= client.bottom || r.right > client.right) continue;
            bool unviewed = false;
            for (CDcvImage* image : group->GetImages()) unviewed |= image && !image->IsViewed();
            if (!unviewed) continue;
            item = candidate;
            place = r;
            break;
        }
        if (!item) {
            failure = "no thumbnail of a series with images not looked at";
            return true;
        }
        const std::vector<uint32_t> before = item->DrawnIcons();
        for (CDcvImage* image : item->GetGroup()->GetImages())
            if (image) image->SetViewed();
        const RECT above{place.left, place.top - 1, place.right, place.top};
        const RECT below{place.left, place.bottom, place.right, place.bottom + 1};
        InvalidateRect(window, &above, FALSE);
        InvalidateRect(window, &below, FALSE);
        UpdateWindow(window);
        program.App().ShowLoadText("");
        UpdateWindow(window);
        const std::vector<uint32_t> shown = StripPixels(*strip);
        iconsChanged = item->DrawnIcons() != before;
        InvalidateRect(window, nullptr, FALSE);
        UpdateWindow(window);
        stale = shown.empty() || shown != StripPixels(*strip);
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("download.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    ASSERT_TRUE(failure.empty()) << failure;
    EXPECT_TRUE(iconsChanged) << "the series' viewed icon went";
    EXPECT_FALSE(stale) << "the strip shows what a whole repaint of it shows";
}

}  // namespace strip_copy
