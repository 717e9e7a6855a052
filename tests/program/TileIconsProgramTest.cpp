// Clicks on a tile's status icons in the running viewer: the lossy mark of
// a CT slice the archive sent at a reduced quality level fetches the rest of
// the slice, and the icon of an image a plug-in made hands the image to the
// plug-in, which opens a view of its own in the image's cell.
#include <gtest/gtest.h>

#include <string>

#include "app/frames/MainFrame.h"
#include "app/frames/SplitterWnd.h"
#include "app/program/ViewportHosts.h"
#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "documents/DicomDoc.h"
#include "layout/CellPanel.h"
#include "layout/GridCell.h"
#include "layout/ImageCellPanel.h"
#include "layout/ThumbnailPanelWnd.h"
#include "pluginhost/PluginContainer.h"
#include "pluginhost/PluginList.h"
#include "tests/common/ScreenPng.h"
#include "tests/documents/TilePixels.h"
#include "tests/program/ActivePanelSupport.h"
#include "tests/program/CustomizeSteps.h"
#include "tests/program/ProgramTestSupport.h"
#include "tools/FixtureServer.h"
#include "viewport/ImagePanel.h"
#include "viewport/TileImg.h"
#include "viewport/TileView.h"

namespace plugin_program {
// The plug-in program tests' own (PluginProgramTest.cpp).
std::string ReportOf(CPluginDll& plugin);
int32_t HostOf(CPluginDll& plugin, int32_t pluginCommand);
CImagePanel* ClickFirstImagePanel(CProgram& program);
uint32_t CentreColour(CProgram& program, HWND window);
}  // namespace plugin_program
namespace thumbnails_program {
// The thumbnail program tests' own (ThumbnailProgramTest.cpp).
CDcvGroup* SeriesInCell(CGridCell* cell);
}  // namespace thumbnails_program

namespace tile_icons_program {

using namespace program_test;
using thumbnails_program::SeriesInCell;

class TileIconsProgramTest : public ArchiveProgramTest {};

// How many pixels of the view's middle half differ between two captures.
int ChangedPixels(const tile_pixels::SViewPixels& a, const tile_pixels::SViewPixels& b) {
    const int width = a.screen.right - a.screen.left, height = a.screen.bottom - a.screen.top;
    int changed = 0;
    for (int y = height / 4; y < height * 3 / 4; y += 2)
        for (int x = width / 4; x < width * 3 / 4; x += 2)
            changed += tile_pixels::MaxChannelDifference(a.Shown(x, y), b.Shown(x, y)) > 2 ? 1 : 0;
    return changed;
}

// The archive sends the study without pixels and the CT at four quality
// levels: a CT slice shows the lossy mark. A click on it fetches the rest of
// the bitstream; the slice then shows at full quality (the imaging layer's
// rendering of the exact pixels), the mark goes, and a click before the
// download has ended or after it fetches nothing.
TEST_F(TileIconsProgramTest, TheLossyMarkOfACtSliceFetchesTheSliceAtFullQuality) {
    const std::string launch = LaunchFile("lossy-icon.qvs");
    CViewerHome fresh;
    Archive().SetHeadersOnly(true);
    bool lossyBefore = false, clicked = false, iconAfter = true, lossyAfter = true;
    bool secondClick = true;
    int loadedBefore = -1, loadedAfter = -1, changed = 0, compared = 0;
    uint64_t requestsBefore = 0, requestsAfterFetch = 0, requestsAtEnd = 0;
    SViewerHooks hooks;
    hooks.atStart = [&](CProgram& program) { OpenWithCtQualityLevels(program, launch, 4); };
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        CImagePanel* panel = InputsSeriesPanel(program, true);
        CTileView* view = panel ? panel->GetFirstView() : nullptr;
        CTileImg* tile = view ? view->GetTile() : nullptr;
        CDcvImage* image = tile ? tile->GetImage() : nullptr;
        if (!image) {
            ADD_FAILURE() << "no CT slice is shown";
            return true;
        }
        // The slice's own download ends at its first level.
        if (!InputsPumpUntil(program, [&] { return image->GetPixelObject() && !image->GetPump(false); })) return true;
        lossyBefore = image->IsLossy();
        loadedBefore = image->GetLoaded();
        RedrawWindow(view->GetSafeHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        const auto before = tile_pixels::CaptureView(*view);
        requestsBefore = Archive().Count(EFixtureKind::Wavelet);
        clicked = InputsClickTileIcon(*view, CTileImg::kIconLossy);
        if (!clicked) return true;
        // The fetch starts with the click; a second click while it runs asks
        // for nothing more.
        if (!InputsPumpUntil(program, [&] { return image->GetPump(false) != nullptr || !image->IsLossy(); }))
            return true;
        InputsClickTileIcon(*view, CTileImg::kIconLossy);
        if (!InputsPumpUntil(program, [&] { return !image->GetPump(false) && image->GetLoaded() == 1; })) return true;
        InputsDrain(program);
        requestsAfterFetch = Archive().Count(EFixtureKind::Wavelet);
        lossyAfter = image->IsLossy();
        loadedAfter = image->GetLoaded();
        RedrawWindow(view->GetSafeHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        tile->UpdateStatusIcons();
        iconAfter = tile->Icons().IsVisible(CTileImg::kIconLossy);
        const auto after = tile_pixels::CaptureView(*view);
        changed = ChangedPixels(*before, *after);
        compared = tile_pixels::ExpectMatchesReference(*view, *after);
        if (HWND frame = GetAncestor(view->GetSafeHwnd(), GA_ROOT))
            SaveWindowPng(frame, customize_steps::Picture("lossy-icon-full-quality"));
        // The mark is gone: a click where it was fetches nothing.
        secondClick = InputsClickTileIcon(*view, CTileImg::kIconLossy);
        InputsDrain(program);
        requestsAtEnd = Archive().Count(EFixtureKind::Wavelet);
        return true;
    };
    SProgramOptions byHttp;
    byHttp.streaming = 0;
    const SViewerRun run = RunViewer({}, EUntil::Loaded, byHttp, hooks);
    ResetInput();
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    ASSERT_FALSE(run.timedOut) << run.AllMessages();
    EXPECT_TRUE(lossyBefore);
    EXPECT_NE(loadedBefore, 1);
    ASSERT_TRUE(clicked) << "the lossy mark shows on the slice";
    EXPECT_GT(requestsAfterFetch, requestsBefore) << "the rest of the bitstream was fetched";
    EXPECT_FALSE(lossyAfter);
    EXPECT_EQ(loadedAfter, 1);
    EXPECT_FALSE(iconAfter);
    EXPECT_GT(changed, 0) << "the finer pixels show";
    EXPECT_GT(compared, 0);
    EXPECT_FALSE(secondClick);
    EXPECT_EQ(requestsAtEnd, requestsAfterFetch);
}

// The frame command 33445 ("stream current image") does what the lossy mark
// does, for the active image panel's current image: without an active
// panel it fetches nothing; with the CT panel active the rest of the slice
// comes and shows, and once the slice is whole it fetches nothing more.
TEST_F(TileIconsProgramTest, StreamCurrentImageFetchesTheActiveSliceAtFullQuality) {
    constexpr UINT kFrameCommand = 0x0111;  // WM_COMMAND
    const std::string launch = LaunchFile("stream-current.qvs");
    CViewerHome fresh;
    Archive().SetHeadersOnly(true);
    uint64_t requestsAtRest = 0, requestsWithoutPanel = 0, requestsAfterFetch = 0, requestsAtEnd = 0;
    bool lossyBefore = false, lossyAfter = true;
    int changed = 0;
    SViewerHooks hooks;
    hooks.atStart = [&](CProgram& program) { OpenWithCtQualityLevels(program, launch, 4); };
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        CImagePanel* panel = InputsSeriesPanel(program, true);
        CTileView* view = panel ? panel->GetFirstView() : nullptr;
        CTileImg* tile = view ? view->GetTile() : nullptr;
        CDcvImage* image = tile ? tile->GetImage() : nullptr;
        if (!image) {
            ADD_FAILURE() << "no CT slice is shown";
            return true;
        }
        // At rest: every frame of the study has come at its level (the other
        // series' pumps would otherwise count among the requests below).
        const auto quiet = [&] {
            for (const SDocumentSeries& series : program.Hanging()->Source().ListSeries())
                for (CDcvImage* each : series.images)
                    if (each != nullptr && (each->GetPump(false) != nullptr || each->GetPump(true) != nullptr)) return false;
            return true;
        };
        if (!InputsPumpUntil(program, [&] { return image->GetPixelObject() && quiet(); })) return true;
        lossyBefore = image->IsLossy();
        HWND frame = program.Frames().MasterFrameWindow();
        program.PanelHost()->SetActivePanel(nullptr);
        requestsAtRest = Archive().Count(EFixtureKind::Wavelet);
        SendMessage(frame, kFrameCommand, 33445, 0);
        InputsDrain(program);
        requestsWithoutPanel = Archive().Count(EFixtureKind::Wavelet);
        EXPECT_EQ(image->GetPump(false), nullptr) << "no panel active: nothing is fetched";
        InputsActivate(program, *panel);
        RedrawWindow(view->GetSafeHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        const auto before = tile_pixels::CaptureView(*view);
        SendMessage(frame, kFrameCommand, 33445, 0);
        if (!InputsPumpUntil(program, [&] { return !image->GetPump(false) && image->GetLoaded() == 1; })) return true;
        InputsDrain(program);
        requestsAfterFetch = Archive().Count(EFixtureKind::Wavelet);
        lossyAfter = image->IsLossy();
        RedrawWindow(view->GetSafeHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        changed = ChangedPixels(*before, *tile_pixels::CaptureView(*view));
        SendMessage(frame, kFrameCommand, 33445, 0);
        InputsDrain(program);
        requestsAtEnd = Archive().Count(EFixtureKind::Wavelet);
        return true;
    };
    SProgramOptions byHttp;
    byHttp.streaming = 0;
    const SViewerRun run = RunViewer({}, EUntil::Loaded, byHttp, hooks);
    ResetInput();
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    ASSERT_FALSE(run.timedOut) << run.AllMessages();
    EXPECT_TRUE(lossyBefore);
    EXPECT_EQ(requestsWithoutPanel, requestsAtRest);
    EXPECT_GT(requestsAfterFetch, requestsWithoutPanel) << "the rest of the bitstream was fetched";
    EXPECT_FALSE(lossyAfter);
    EXPECT_GT(changed, 0) << "the finer pixels show";
    EXPECT_EQ(requestsAtEnd, requestsAfterFetch) << "a whole slice fetches nothing";
}

// The thumbnail of the image's series in the master frame's strip, or null.
CPanelGroup* ThumbnailOf(CProgram& program, const CDcvImage* image) {
    CQVMainFrm* master = CQVMainFrm::FromWindow(program.Frames().MasterFrameWindow());
    if (!image || !master || !master->Splitter() || !master->Splitter()->Thumbnails()) return nullptr;
    for (CPanelGroup* g : master->Splitter()->Thumbnails()->GroupItems())
        if (g->GetGroup() == image->GetGroup()) return g;
    return nullptr;
}

// The plug-in makes an image of its own from the active panel's; its series,
// double-clicked in the thumbnail strip, fills the active cell, and the
// image's tile shows the plug-in icon named after the plug-in. A click on
// the icon asks the plug-in (request 2, with the view that shows the image):
// the plug-in's cell view is not asked while none is active, and its global
// window opens a view of its own in that cell, in place of the image panel.
TEST_F(TileIconsProgramTest, ThePluginIconOfItsImageOpensThePluginInTheImagesCell) {
    customize_steps::CPostedSteps s;
    CProgram* running = nullptr;
    CPluginDll* plugin = nullptr;
    CImagePanel* panel = nullptr;
    CDcvImage* made = nullptr;
    CGridCell* cell = nullptr;
    std::string tip, report;
    int highlight = -1;
    bool clicked = false, containerAfter = false, viewAsked = true;
    uint32_t shownColour = 0;
    s.steps = {
        [&](CProgram& program) {
            running = &program;
            plugin = program.Plugins().FindById("qvtest (Debug)");
            ASSERT_NE(plugin, nullptr);
            panel = plugin_program::ClickFirstImagePanel(program);
            ASSERT_NE(panel, nullptr) << "an image panel on the page";
        },
        // The plug-in's "Make new image" on the active panel.
        [&](CProgram& program) {
            ASSERT_EQ(program.PanelHost()->GetActivePanel(), panel);
            ASSERT_EQ(program.Plugins().DispatchCommand(plugin_program::HostOf(*plugin, 11), 0, nullptr, nullptr), 1);
            report = plugin_program::ReportOf(*plugin);
            const size_t at = report.find(" added=");
            ASSERT_NE(at, std::string::npos) << report;
            made = program.PanelHost()->FindImageById(report.substr(at + 7, report.find(' ', at + 7) - at - 7));
            ASSERT_NE(made, nullptr) << report;
            program.Frames().RefreshThumbnails();
        },
        // Its series double-clicked in the strip.
        [&](CProgram& program) {
            CQVMainFrm* master = CQVMainFrm::FromWindow(program.Frames().MasterFrameWindow());
            CPanelGroup* thumb = ThumbnailOf(program, made);
            ASSERT_NE(thumb, nullptr) << "the plug-in's series has its thumbnail";
            CTHPanelStudy& strip = *master->Splitter()->Thumbnails();
            strip.ScrollIntoView(thumb);
            UpdateWindow(master->GetSafeHwnd());
            const RECT r = strip.ClientRectOf(thumb);
            POINT at{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
            ClientToScreen(strip.GetSafeHwnd(), &at);
            cell = master->ActiveCell();
            ASSERT_NE(cell, nullptr);
            SetDoubleClickTime(5000);
            for (int i = 0; i < 2; ++i) InputsClickAt(at);
        },
        // The icon of the plug-in's image, clicked.
        [&](CProgram& program) {
            SetDoubleClickTime(0);
            auto* content = dynamic_cast<CImageCellPanel*>(cell->GetContent());
            ASSERT_NE(content, nullptr);
            CTileView* view = content->Panel().GetFirstView();
            ASSERT_TRUE(view && view->GetTile() && view->GetTile()->GetImage() == made);
            CTileImg& tile = *view->GetTile();
            tile.UpdateStatusIcons();
            ASSERT_TRUE(tile.Icons().IsVisible(CTileImg::kIconPlugin));
            tip = tile.Icons().Icon(CTileImg::kIconPlugin).text;
            highlight = tile.Icons().Icon(CTileImg::kIconPlugin).Highlight();
            if (HWND frame = GetAncestor(view->GetSafeHwnd(), GA_ROOT))
                SaveWindowPng(frame, customize_steps::Picture("plugin-image-icon"));
            clicked = InputsClickTileIcon(*view, CTileImg::kIconPlugin);
            ASSERT_TRUE(clicked);
            (void)program;
        },
        [&](CProgram& program) {
            report = plugin_program::ReportOf(*plugin);
            viewAsked = report.find("view linked;") != std::string::npos;
            containerAfter = cell->GetContent() && cell->GetContent()->GetKindName() == kContainerKindName;
            // The plug-in's view paints the cell in its own colour.
            if (containerAfter) shownColour = plugin_program::CentreColour(program, cell->GetContent()->GetHwnd());
            if (HWND master = program.Frames().MasterFrameWindow())
                SaveWindowPng(master, customize_steps::Picture("plugin-image-opened"));
            PostMessage(program.App().MessageWindow()->Handle(), WM_CLOSE, 0, 0);
        },
    };
    s.waits.resize(s.steps.size());
    s.waits[1] = [&] { return panel && panel->GetFirstViewTile(); };
    s.waits[2] = [&] { return running && made && ThumbnailOf(*running, made) != nullptr; };
    s.waits[3] = [&] { return cell && SeriesInCell(cell) == (made ? made->GetGroup() : nullptr); };
    s.waits[4] = [&] {
        return plugin && plugin_program::ReportOf(*plugin).find("linked 2 in place;") != std::string::npos &&
               cell->GetContent() && cell->GetContent()->GetKindName() == kContainerKindName;
    };
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        s.RunFrom(program, 0);
        return false;
    };
    const SViewerRun run =
        RunViewer({LaunchFile("plugin-icon.qvs"), "-dlldebug", QV_TEST_PLUGIN_DEBUG}, EUntil::ProgramEnds, {}, hooks);
    ResetInput();
    SetDoubleClickTime(0);
    ASSERT_FALSE(run.timedOut) << run.AllMessages();
    ASSERT_EQ(s.reached, int(s.steps.size())) << run.AllMessages();
    EXPECT_EQ(tip, "Test plug-in (Debug) Plugin");
    EXPECT_EQ(highlight, 0);
    EXPECT_TRUE(clicked);
    EXPECT_FALSE(viewAsked) << "no plug-in cell was active: " << report;
    EXPECT_NE(report.find("linked 2 in place;"), std::string::npos) << report;
    EXPECT_TRUE(containerAfter) << "the plug-in's view took the cell";
    EXPECT_EQ(shownColour, 0x1E78C8u) << std::hex << shownColour;
}

}  // namespace tile_icons_program
