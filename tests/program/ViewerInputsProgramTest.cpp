// What the user of the running viewer does with the active tile, end to end
// on the headless display against the fixture archive's sample study: the
// slice is painted from a buffer prepared at its shown size; the toolbar's
// "Window value" changes the tile and a window drag changes the value; the
// drag shows the window tool's cursor; Shift+wheel moves the series' offset
// only while Shift is held; the stack loads in the order of what is shown as
// the user scrolls; an enhancement preset changes the tile's pixels; an
// image the archive delivered at reduced quality shows the lossy icon. Every
// message goes through the application's own loop, so that key releases
// reach the callbacks waiting for them.

#include <dcmtk/config/osconfig.h>
#include <dcmtk/oflog/oflog.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "app/shell/AppShell.h"
#include "app/shell/QVApp.h"
#include "app/program/ViewerInputs.h"
#include "app/program/ViewportHosts.h"
#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "documents/DocumentHanging.h"
#include "imaging/BackDIBData.h"
#include "imaging/DicomImagePixels.h"
#include "imaging/RenderState.h"
#include "layout/GridCell.h"
#include "layout/ImageCellPanel.h"
#include "platform/Window.h"
#include "tests/documents/TilePixels.h"
#include "tests/program/ActivePanelSupport.h"
#include "tests/program/ProgramTestSupport.h"
#include "viewport/ImagePanel.h"
#include "viewport/TileImg.h"
#include "viewport/TileView.h"
#include "tests/common/ScreenPng.h"

namespace {

using namespace program_test;


POINT InputsCentreOf(CTileView& view) {
    RECT r{};
    GetWindowRect(view.GetSafeHwnd(), &r);
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// Paints every frame now and returns the view's screen beside its reference.
std::unique_ptr<tile_pixels::SViewPixels> InputsShown(CProgram& program, CTileView& view, const char* png = nullptr) {
    InputsDrain(program);
    EnumWindows([](HWND hwnd) {
        if (IsWindowVisible(hwnd)) RedrawWindow(hwnd, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
        return TRUE;
    });
    InputsDrain(program);
    auto pixels = tile_pixels::CaptureView(view);
    // The whole screen, to look at (a tile's own window has no surface).
    if (png && pixels->shown) pixels->shown->SavePng(png);
    return pixels;
}

int InputsChangedPixels(const tile_pixels::SViewPixels& a, const tile_pixels::SViewPixels& b) {
    int changed = 0;
    for (int y = 0; y < a.screen.bottom - a.screen.top; y += 2)
        for (int x = 0; x < a.screen.right - a.screen.left; x += 2) changed += a.Shown(x, y) != b.Shown(x, y);
    return changed;
}


bool InputsHasOffset(const std::array<double, 3>& offset) { return offset[0] != 0 || offset[1] != 0 || offset[2] != 0; }

// The viewer on the sample study with the CT series' panel made active by a
// click; the check gets the panel's first view and the toolbar inputs.
class ViewerInputsProgramTest : public ArchiveProgramTest {
protected:
    using Check = std::function<void(CProgram&, CImagePanel&, CTileView&, CViewerInputs&)>;

    void RunOnActiveCtView(const char* launch, const Check& check) {
        bool checked = false;
        SViewerHooks hooks;
        hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
            ResetInput();
            CImagePanel* panel = InputsSeriesPanel(program, true);
            CViewerInputs* inputs = program.Inputs();
            EXPECT_NE(panel, nullptr) << "the CT series is hung";
            EXPECT_NE(inputs, nullptr);
            if (!panel || !inputs) return true;
            InputsActivate(program, *panel);
            check(program, *panel, *panel->GetFirstView(), *inputs);
            ResetInput();
            checked = true;
            return true;
        };
        const SViewerRun run = RunViewer({LaunchFile(launch)}, EUntil::Loaded, {}, hooks);
        ASSERT_TRUE(run.loaded) << run.AllMessages();
        EXPECT_TRUE(checked);
    }
};

// The window typed into the toolbar's input reaches the tile and a drag
// reaches the input back; the drag shows the window tool's cursor; Shift
// scrolling moves the frame of reference only until Shift is released; the
// load order follows the scrolled stack.
TEST_F(ViewerInputsProgramTest, TheActiveTileFollowsTheInputsAndScrollingModesEnd) {
    RunOnActiveCtView("inputs.qvs", [](CProgram& program, CImagePanel& panelRef, CTileView& view,
                                       CViewerInputs& inputsRef) {
        CImagePanel* panel = &panelRef;
        CViewerInputs* inputs = &inputsRef;
        EXPECT_EQ(program.PanelHost()->GetActivePanel(), panel);
        CTileImg* tile = view.GetTile();
        // Zoomed out below its pixel size, the slice is painted from a
        // buffer the image scheduler prepared at the shown size.
        int zoomed = 0;
        tile->SetZoom(CTileImg::kZoomExplicit, 0.5, 0.5, zoomed, true, true, 2);
        EXPECT_LT(tile->m_sizeDisplayed.cx, tile->m_sizeImage.cx);
        const bool prepared = InputsPumpUntil(program, [&] {
            const CBackDIBData* buffer = tile->GetPendingBackDIB();
            return buffer && buffer->GetState() == CBackDIBData::kReady;
        });
        EXPECT_TRUE(prepared) << "a prepared buffer";
        if (!prepared) return;
        // A busy machine may let the buffer go stale before the paint (it is
        // prepared again then): a paint over a ready buffer reads it.
        const bool fromBuffer = InputsPumpUntil(program, [&] {
            const CBackDIBData* buffer = tile->GetPendingBackDIB();
            if (buffer && buffer->GetState() == CBackDIBData::kReady) InputsShown(program, view);
            return tile->GetRenderResult() == kRenderStatusFromBuffer;
        });
        InputsShown(program, view, "viewer_inputs_prepared.png");
        EXPECT_TRUE(fromBuffer) << "the paint read the prepared buffer (last result "
                                << tile->GetRenderResult() << ")";
        tile->SetZoom(CTileImg::kZoomExplicit, 1.0, 1.0, zoomed, true, true, 2);
        // The study marker names the study's place in the study list.
        STileStatus status;
        program.TileHost()->GetTileStatus(*tile, status);
        EXPECT_EQ(tile->StudyMarkerLabel(status), "c1");
        EXPECT_EQ(inputs->CurrentTile(), tile);
        SNumericInputData* window = inputs->GetWindowValueData();
        SNumericInputData* level = inputs->GetLevelValueData();
        EXPECT_TRUE(window && level) << "the items 20001 and 20002 exist";
        if (!window || !level || !tile) return;
        EXPECT_EQ(window->Get(), tile->GetLight().width);
        EXPECT_EQ(level->Get(), tile->GetLight().centre);
        EXPECT_GT(inputs->Lights().GetListData().Count(), 0u) << "the image's own settings are offered";

        // A value typed into the toolbar input: the input is another holder of the value.
        const auto before = InputsShown(program, view);
        const double typed = std::max(2.0, std::round(tile->GetLight().width / 3));
        window->SetValue(typed, nullptr);
        EXPECT_EQ(tile->GetLight().width, typed);
        const auto narrower = InputsShown(program, view, "viewer_inputs_typed_window.png");
        tile_pixels::ExpectMatchesReference(view, *narrower);
        EXPECT_GT(InputsChangedPixels(*before, *narrower), 100) << "the tile shows the typed window";

        // A window drag: the inputs show the tile's new values; the tool's cursor shows.
        CEmbeddedImages& images = program.Frames().Shell()->Images();
        const POINT centre = InputsCentreOf(view);
        InjectMouseMove(centre);
        InjectMouseButton(VK_RBUTTON, true);
        InputsDrain(program);
        for (int i = 1; i <= 3; ++i) {
            InjectMouseMove(POINT{centre.x + 30 * i, centre.y - 20 * i});
            InputsDrain(program);
        }
        EXPECT_NE(images.Cursor(6), nullptr) << "the window tool's cursor is in the table";
        EXPECT_EQ(GetCursor(), images.Cursor(6)) << "the window tool's cursor shows";
        InjectMouseButton(VK_RBUTTON, false);
        InputsDrain(program);
        EXPECT_NE(tile->GetLight().width, typed);
        EXPECT_EQ(window->Get(), tile->GetLight().width);
        EXPECT_EQ(level->Get(), tile->GetLight().centre);

        // Shift+wheel moves the frame of reference with the image; after the
        // release the wheel pages alone.
        auto* series = dynamic_cast<CDcvGroup*>(tile->GetImage()->GetGroup());
        EXPECT_NE(series, nullptr);
        if (!series) return;
        auto& frameOffset = series->registrationOffsets[CImagePanel::kFrameOfReferenceOffset];
        InjectKey(VK_SHIFT, true);
        InjectMouseWheel(-120);
        InputsDrain(program);
        EXPECT_EQ(panel->m_nStackIndex, 1);
        EXPECT_EQ(panel->m_nScrollingMode, 1);
        EXPECT_TRUE(InputsHasOffset(frameOffset)) << "Shift scrolling keeps the image in place";
        InputsShown(program, view, "viewer_inputs_shift_scroll.png");
        EXPECT_TRUE(panel->GetFirstViewTile()->Icons().IsVisible(CTileImg::kIconFrameOffset))
            << "the offset icon shows";
        InjectKey(VK_SHIFT, false);
        InputsDrain(program);
        EXPECT_EQ(panel->m_nScrollingMode, 0) << "the release ends the mode";
        const std::array<double, 3> held = frameOffset;
        InjectMouseWheel(-120);
        InputsDrain(program);
        EXPECT_EQ(panel->m_nStackIndex, 2);
        EXPECT_EQ(frameOffset, held) << "a plain wheel turn pages without offset";

        // The scrolled stack loads from the shown slice outward.
        for (int step = 0; step < 8; ++step) InjectMouseWheel(-120);
        InputsDrain(program);
        const int shown = panel->m_nStackIndex;
        EXPECT_EQ(shown, 10);
        for (const int index : {shown, shown + 1, shown + 6, 0, 39}) {
            const int distance = std::abs(index - shown);
            const int expected = distance == 0 ? 390 : std::max(8, 100 - static_cast<int>(0.5f * distance));
            EXPECT_EQ(panel->GetTileAt(index)->GetPyramidPriority(), expected) << "slice " << index;
        }
        auto download = [&](int index) { return panel->GetTileAt(index)->GetImage()->GetDownloadPriority(); };
        EXPECT_GT(download(shown), download(shown + 1));
        EXPECT_GT(download(shown + 1), download(39));
        frameOffset = {};
    });
}

// A preset picked for the active tile (what the body of
// "SetImageEnhancement" applies) runs the filters over the tile's image on
// the image scheduler and the tile shows the result; "No Enhancement" brings
// back the image's own pixels.
TEST_F(ViewerInputsProgramTest, EnhancementPresetChangesTheActiveTilesPixels) {
    RunOnActiveCtView("enhance.qvs", [](CProgram& program, CImagePanel&, CTileView& view, CViewerInputs& inputs) {
        CTileImg* tile = view.GetTile();
        CDicomImage* own = CDicomImagePixels::ImageOf(tile->GetImage()->GetPixelObject());
        EXPECT_EQ(tile->GetPixelImage(), own);
        const auto before = InputsShown(program, view, "viewer_inputs_before_enhancement.png");
        auto run = [&](const std::string& preset) { inputs.Enhancement().ApplyPresetByText(preset); };
        run("Sharpness : Large");
        const bool filtered = InputsPumpUntil(program, [&] { return tile->GetPixelImage() != own; });
        EXPECT_TRUE(filtered) << "the filtered copy is shown";
        if (!filtered) return;
        const auto enhanced = InputsShown(program, view, "viewer_inputs_enhanced.png");
        EXPECT_GT(InputsChangedPixels(*before, *enhanced), 100) << "the tile shows the sharpened image";
        EXPECT_NE(tile->GetProcessingHandle(), 0);

        run("No Enhancement");
        InputsDrain(program);
        EXPECT_EQ(tile->GetPixelImage(), own);
        EXPECT_EQ(tile->GetProcessingHandle(), 0);
        const auto restored = InputsShown(program, view);
        EXPECT_EQ(InputsChangedPixels(*before, *restored), 0) << "the image's own pixels are back";
    });
}

// A study reader gives a shown image its pixels while it holds the image's
// view lock, as the import does; the window thread may be waiting for that
// lock meanwhile (a tile being bound to the image), so the reader must never
// wait for the window thread: the tile's layout and repaint follow there.
TEST_F(ViewerInputsProgramTest, PixelsAReaderAttachesNeverWaitForTheWindowThread) {
    RunOnActiveCtView("reader.qvs", [](CProgram& program, CImagePanel&, CTileView& view, CViewerInputs&) {
        CTileImg* tile = view.GetTile();
        CDcvImage* image = tile->GetImage();
        // Something left to paint: a repaint now would be a send to this thread.
        InvalidateRect(view.GetSafeHwnd(), nullptr, FALSE);
        const int requests = tile->GetBackDIBRequests();
        std::promise<void> attached;
        std::future<void> done = attached.get_future();
        std::thread reader([&] {
            std::lock_guard<CCriticalSection> hold(image->GetViewLock());
            image->InvalidateViews(256);
            attached.set_value();
        });
        // This thread serves no sends while it waits, as in the wait for the lock.
        const bool returned = done.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
        EXPECT_TRUE(returned) << "the reader waited for the window thread";
        EXPECT_EQ(tile->GetBackDIBRequests(), requests) << "the tile's layout is left to the window thread";
        // Served from here on, so that a reader caught in a send ends.
        const bool laidOut = InputsPumpUntil(program, [&] {
            return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready &&
                   tile->GetBackDIBRequests() > requests;
        });
        reader.join();
        EXPECT_TRUE(laidOut) << "the new pixels reached the tile on the window thread";
    });
}

// CT frames set to stop at their first quality level stay at reduced
// quality: their tiles show the lossy icon over the image; images that came
// whole show none.
TEST_F(ViewerInputsProgramTest, ReducedQualityImageShowsTheLossyIcon) {
    const std::string launch = LaunchFile("lossy.qvs");
    CViewerHome fresh;
    Archive().SetHeadersOnly(true);
    bool checked = false;
    SViewerHooks hooks;
    hooks.atStart = [&](CProgram& program) { OpenWithCtQualityLevels(program, launch, 4); };
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        auto settled = [&] {
            bool all = true;
            program.Documents().Manager().ForEachDocumentImage([&](CDcvImage* image) {
                if (!image->GetPixelObject() || image->GetPump(false) != nullptr) all = false;
            });
            return all;
        };
        if (!InputsPumpUntil(program, settled)) return true;
        CImagePanel* ct = InputsSeriesPanel(program, true);
        CImagePanel* other = InputsSeriesPanel(program, false);
        EXPECT_TRUE(ct && other);
        if (!ct || !other) return true;
        CTileView& lossyView = *ct->GetFirstView();
        const auto shown = InputsShown(program, lossyView, "viewer_inputs_lossy.png");
        CTileImg* tile = lossyView.GetTile();
        EXPECT_TRUE(tile->GetImage()->IsLossy());
        EXPECT_TRUE(tile->Icons().IsVisible(CTileImg::kIconLossy)) << "the lossy icon shows";
        const RECT icon = tile->Icons().Icon(CTileImg::kIconLossy).drawn;
        int differing = 0;
        for (int y = icon.top; y < icon.bottom; ++y)
            for (int x = icon.left; x < icon.right; ++x)
                differing += tile_pixels::MaxChannelDifference(shown->Shown(x, y), shown->Reference(x, y)) > 16;
        EXPECT_GT(differing, 20) << "the icon is drawn over the image";
        InputsShown(program, *other->GetFirstView());
        EXPECT_FALSE(other->GetFirstViewTile()->GetImage()->IsLossy());
        EXPECT_FALSE(other->GetFirstViewTile()->Icons().IsVisible(CTileImg::kIconLossy));
        checked = true;
        return true;
    };
    SProgramOptions byHttp;
    byHttp.streaming = 0;
    const SViewerRun run = RunViewer({}, EUntil::Loaded, byHttp, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_TRUE(checked);
}

}  // namespace
