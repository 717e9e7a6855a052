// The default hanging of a document holding a 500-slice CT: from the loaded
// document to its first tile painted on a 1920 x 1080 monitor, side by side
// with the floor, the imaging layer rendering that one slice into a bitmap of
// the tile's size.
#include <benchmark/benchmark.h>
#include <dcmtk/oflog/oflog.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "dicom/DicomObjectImport.h"
#include "dicom/DicomPump.h"
#include "dicom/QVPrivateBlock.h"
#include "documents/DicomDoc.h"
#include "documents/DocumentHanging.h"
#include "documents/MultiDicomDocManager.h"
#include "imaging/DicomImage.h"
#include "imaging/DicomImagePixels.h"
#include "layout/GridCell.h"
#include "layout/GridCollection.h"
#include "layout/GridPage.h"
#include "platform/Display.h"
#include "platform/MessageQueue.h"
#include "platform/OffscreenBitmap.h"
#include "platform/WindowObject.h"
#include "bench/ViewportBenchSupport.h"
#include "tests/documents/DocumentDoubles.h"
#include "tools/SampleStudy.h"
#include "viewport/TileImg.h"
#include "viewport/TileView.h"

namespace fs = std::filesystem;

namespace {

constexpr int kSlices = 500;

// A monitor's grid view: a top-level window its page covers.
class CBenchGridView final : public CWindowObject, public IGridView {
public:
    explicit CBenchGridView(const RECT& monitor) {
        EnsureClass("QvBenchGridView");
        CreateEx(0, "QvBenchGridView", "", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, monitor, nullptr);
    }
    // The window is destroyed here, while this class's overrides are still in force; by the time a
    // base destructor runs they no longer apply.
    ~CBenchGridView() override { DestroyWindow(); }
    HWND GetHwnd() const override { return GetSafeHwnd(); }
    CGridPage* GetShownPage() const override { return page; }
    // Keeps the pointer without owning the page, and takes null to mean that no page is shown. A
    // page that already has a window is stretched over the client area, here 1920 x 1080;
    // SWP_NOZORDER makes the null insert-after window irrelevant.
    void SetShownPage(CGridPage* p) override {
        page = p;
        if (p && p->GetSafeHwnd()) {
            const RECT r = GetClientRect();
            SetWindowPos(p->GetSafeHwnd(), nullptr, 0, 0, r.Width(), r.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
        }
    }
    bool IsVisible() const override { return true; }
    CGridPage* page = nullptr;

protected:
    // Reports the background as erased, so no fill of the monitor's area is added to the measured
    // paint.
    bool OnEraseBkgnd(HDC) override { return true; }
};

// The documentHost and transfers members stand before manager, and collection before hanging,
// because the later ones are built on references to the earlier. A failed step leaves the
// constructor early with ready still false, which both benchmarks test first.
struct SWorld {
    CBenchImagingHost imaging;
    DefaultTileHost host;
    CRecordingHost documentHost;
    CRecordingTransfers transfers;
    std::unique_ptr<CMultiDicomDocManager> manager;
    CDicomDoc* document = nullptr;
    CImportedPixelsFactory pixels;
    std::unique_ptr<CBenchGridView> view;
    CGridCollection collection;
    std::unique_ptr<CDocumentHanging> hanging;
    fs::path folder;
    bool ready = false;

    SWorld() {
        OFLog::configure(OFLogger::FATAL_LOG_LEVEL);
        RegisterQVPrivateDictionary();
        SetQVPrivateBlockTrace({});
        SetImagingHost(&imaging);
        SetTileHost(&host);
        SetVirtualMonitorsFromText("1920x1080+0+0*");
        std::string pattern = (fs::temp_directory_path() / "qv-bench-hang-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so afterwards pattern holds the real folder
        // name. On failure folder stays empty and the destructor removes nothing.
        if (!mkdtemp(pattern.data())) return;
        folder = pattern;
        const SSampleStudy ct = WriteSampleCT(pattern, kSlices);
        if (!ct.error.empty()) return;
        manager = std::make_unique<CMultiDicomDocManager>(documentHost, transfers);
        // The two need each other: the manager takes transfers in its constructor, so the pointer
        // back can only be set afterwards.
        transfers.manager = manager.get();
        document = manager->CreateDocument();
        // The factory is in place for the imports alone and is taken out again once the last slice
        // is in.
        SetImagePixelsFactory(&pixels);
        auto* pump = new CDicomPump();
        pump->document = document;
        for (const SSampleFile& file : ct.files) {
            CDicomObjectImport import(pump, nullptr, 0, 0);
            import.sourcePath = (folder / file.path).string();
            import.objectName = file.path;
            import.ImportDicomObject(1);
        }
        pump->Release();
        SetImagePixelsFactory(nullptr);
        view = std::make_unique<CBenchGridView>(RECT{0, 0, 1920, 1080});
        collection.AddGridView(0, view.get(), RECT{0, 0, 1920, 1080}, nullptr);
        collection.Reset();
        hanging = std::make_unique<CDocumentHanging>(collection);
        // Handles the messages left by creating the windows, so that the first timed hanging does
        // not pay for them.
        DrainBenchMessages();
        ready = document->StudyCount() == 1;
    }
    // Takes things down from user to used: the hanging before its collection is emptied, the pages
    // before the view that shows them, and the documents before the global hosts are unset. It
    // also runs after an early return in the constructor, when several of these pointers are still
    // null.
    ~SWorld() {
        hanging.reset();
        collection.RemoveAllVirtualHPs();
        view.reset();
        manager.reset();
        SetTileHost(nullptr);
        SetImagingHost(nullptr);
        std::error_code ignored;
        if (!folder.empty()) fs::remove_all(folder, ignored);
    }
    // Goes from the page of monitor 0 through its first cell to the first view of the image panel
    // there. Gives null when there is no page or the cell holds other content, which callers take
    // as nothing hung.
    CTileView* FirstView() {
        CGridPage* page = collection.GetPage(0);
        auto* content = page ? dynamic_cast<CImageCellPanel*>(page->Cells()[0]->GetContent()) : nullptr;
        return content ? content->Panel().GetFirstView() : nullptr;
    }
};

// Built on first use and shared by both benchmarks, so writing and importing the 500 slices
// happens once and outside the timed loops, however often the library calls a benchmark again to
// settle its iteration count.
SWorld& World() {
    static SWorld world;
    return world;
}

// Hang the document and paint the page with its first tile.
void BM_HangToFirstTilePainted(benchmark::State& state) {
    SWorld& w = World();
    if (!w.ready) {
        state.SkipWithError("the sample CT could not be made");
        return;
    }
    for (auto _ : state) {
        w.hanging->Hang(*w.document);
        CTileView* view = w.FirstView();
        if (!view) {
            state.SkipWithError("nothing hung");
            return;
        }
        // Paints at once instead of waiting for the message loop. Without RDW_INVALIDATE in the
        // flags, what gets painted is what the hanging itself left invalid.
        RedrawWindow(w.view->GetSafeHwnd(), nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
        benchmark::DoNotOptimize(view->GetTile());
        // Clearing is not part of the figure, but it must happen before the next pass so that Hang
        // starts from an empty collection again.
        state.PauseTiming();
        w.hanging->Clear();
        DrainBenchMessages();
        state.ResumeTiming();
    }
}

// The floor: that slice alone rendered at the tile's size and window.
void BM_RenderOneSlice(benchmark::State& state) {
    SWorld& w = World();
    if (!w.ready) {
        state.SkipWithError("the sample CT could not be made");
        return;
    }
    // Hung once, untimed, only to obtain a tile with its real origin, sizes and light values for
    // the render below.
    w.hanging->Hang(*w.document);
    DrainBenchMessages();
    CTileImg* tile = w.FirstView() ? w.FirstView()->GetTile() : nullptr;
    if (!tile || !tile->GetPixelImage()) {
        state.SkipWithError("no tile");
        return;
    }
    CLightCharacteristic::SValues values;
    // Width, centre and curve come from the hung tile, so the floor maps grey values as the tile
    // does.
    tile->MakeLightValues(values, tile->GetLight().width, tile->GetLight().centre, tile->GetLight().GetCurve());
    auto* light = new CLightCharacteristic(values);
    light->ApplyColorize();
    const RECT rect{0, 0, tile->m_sizeView.cx, tile->m_sizeView.cy};
    for (auto _ : state) {
        // A new bitmap for each pass keeps its creation and release inside the measured time.
        SOffscreenBitmap bitmap;
        benchmark::DoNotOptimize(tile->GetPixelImage()->RenderFigure(tile->m_ptOrigin, tile->m_sizeDisplayed,
                                                                     tile->m_sizeView, &rect, nullptr, bitmap, 2,
                                                                     light, POINT{}, SIZE{}));
    }
    // The light serves all passes and is given up only after the loop; the tile is also used until
    // then, so Clear comes last.
    light->Release();
    w.hanging->Clear();
    DrainBenchMessages();
}

BENCHMARK(BM_HangToFirstTilePainted)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderOneSlice)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
