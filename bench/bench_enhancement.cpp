// Auto preview of the image-enhancement tool: from an edit of a filter value
// on the tool's filter page to the tile painted with the new result, on a
// 512 x 512 CT and a 4096 x 4096 mammogram, beside the same filter set run
// alone on the same pixels by a processed copy (the floor). The page's quiet
// period (100 ms after the last edit) is not timed: its timer is delivered at
// once.

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "bench/ViewportBenchSupport.h"
#include "imaging/FilterSet.h"
#include "imaging/GeneratorStore.h"
#include "imaging/GenericCurve.h"
#include "imaging/ImageEnhancementDlgManager.h"
#include "imaging/PixelImage.h"
#include "imaging/PresetContainer.h"
#include "imaging/ProcessedCopyAdapter.h"
#include "imaging/ProcessedImage.h"
#include "platform/Messages.h"
#include "platform/Window.h"
#include "settings/ColorSettings.h"
#include "settings/Scheduler.h"
#include "viewport/ImageProcessingManagerWnd.h"
#include "viewport/TileView.h"
#include "widgets/IconManager.h"
#include "widgets/ToolbarMetrics.h"

namespace {

// As many workers as cores the process may run on (a pinned run takes its cores).
int Workers() { return RunnableProcessors(); }

uint16_t Pattern(int side, int64_t i) { return static_cast<uint16_t>((i % side * 3 + i / side * 2 + (i * 7919 % 251)) & 4095); }

// Completions as the message window would receive them, handed over on the
// user-interface thread when the bench waits for them.
struct SCompletions final : IProcessingCompletionSink {
    std::mutex lock;
    std::condition_variable cv;
    std::deque<SImageProcessingData*> posted;
    void PostProcessingDone(SImageProcessingData* record) override {
        std::lock_guard guard(lock);
        posted.push_back(record);
        cv.notify_all();
    }
    // Waits for one completion, then delivers it (and any other) to the tiles.
    void WaitAndDeliver() {
        std::deque<SImageProcessingData*> taken;
        {
            std::unique_lock guard(lock);
            cv.wait(guard, [&] { return !posted.empty(); });
            taken.swap(posted);
        }
        for (SImageProcessingData* record : taken) {
            DeliverImageProcessingDone(record);
            record->Release();
        }
    }
};

const SPresetImageProcessingData* SharpnessMedium(CIPGeneratorStore& store) {
    IPresetContainer* sharp = store.FindContainer("Sharpness");
    for (PresetPosition p = sharp ? sharp->GetPresetPosition(0) : nullptr; p; p = sharp->GetNextPosition(p))
        if (sharp->GetPresetAt(p)->name == "Medium") return sharp->GetPresetAt(p);
    return nullptr;
}

// A tile of one image with a sharpness filter, and the tool's page of it.
struct SWorld {
    CIPGeneratorStore store;
    CScheduler scheduler{12, Workers(), Workers(), 0, true};
    SCompletions completions;
    std::unique_ptr<CProcessedCopyFactory> factory;
    ColorSet colors;
    std::unique_ptr<CToolbarMetrics> metrics;
    SInputData<int32_t> listChanged{kEnhancementListChangedId, 0};
    std::unique_ptr<SBenchPanelWorld> panel;
    CWindowObject host;
    std::unique_ptr<CImageProcessingManagerWnd> page;
    CTileImg* tile = nullptr;

    explicit SWorld(int side) {
        store.Populate();
        SProcessingEnvironment env;
        env.scheduler = &scheduler;
        env.completion = &completions;
        env.processors = Workers();
        factory = std::make_unique<CProcessedCopyFactory>(env);
        SetProcessedCopyFactory(factory.get());
        LoadDefaultColors(colors);
        CreateIconManager(&colors);
        metrics = std::make_unique<CToolbarMetrics>(&colors, 32, 4, 0.75f, 0.48f);
        panel = std::make_unique<SBenchPanelWorld>(SIZE{1024, 1024});
        panel->AddImage(NewBenchImage(side, 12, "1.2.3.4", "1", [side](int64_t i) { return Pattern(side, i); }));
        panel->Show(1);
        tile = panel->panel->GetFirstView()->GetTile();
        CProcessedDicomImageData* copy = tile->GetOrCreateProcessedCopy();
        copy->AddPresetFilters(SharpnessMedium(store));
        completions.WaitAndDeliver();
        DrainBenchMessages();
        host.EnsureClass("QvBenchEnhancementHost");
        host.CreateEx(0, "QvBenchEnhancementHost", "", WS_POPUP | WS_VISIBLE, RECT{1100, 0, 1500, 500}, nullptr);
        page = std::make_unique<CImageProcessingManagerWnd>(metrics.get(), tile, copy->GetFilter(0)->id, &listChanged);
        page->CreatePage(host.GetSafeHwnd(), POINT{0, 0}, metrics->Scale(310.0f / 32), nullptr);
        ShowWindow(page->GetSafeHwnd(), SW_SHOW);
        DrainBenchMessages();
    }
    ~SWorld() {
        page.reset();
        host.DestroyWindow();
        panel.reset();
        DrainBenchMessages();
        SetProcessedCopyFactory(nullptr);
        FreeIconManager();
    }
};

// An edit of the kernel size, the quiet period's end, the run, the delivery
// and the tile's repaint.
void BM_AutoPreviewEditToRepaint(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    SWorld world(side);
    SNumericInputData* size = world.page->NumberAt(1);
    HWND view = world.panel->panel->GetFirstView()->GetSafeHwnd();
    double value = 2.0;
    for (auto _ : state) {
        value = value == 2.0 ? 3.0 : 2.0;
        size->SetValue(value, nullptr);
        SendMessage(world.page->GetSafeHwnd(), WM_TIMER, CImageProcessingManagerWnd::kPreviewTimer, 0);
        world.completions.WaitAndDeliver();
        UpdateWindow(view);
        DrainBenchMessages();
    }
    state.SetLabel(side == 512 ? "CT 512 x 512" : "mammogram 4096 x 4096");
    state.SetItemsProcessed(state.iterations() * side * side);
}

// The floor: the same filter set run by a processed copy of the same pixels.
void BM_FilterSetAlone(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    CIPGeneratorStore store;
    store.Populate();
    CScheduler scheduler(12, Workers(), Workers(), 0, true);
    SCompletions sink;
    SProcessingEnvironment env;
    env.scheduler = &scheduler;
    env.completion = &sink;
    env.processors = Workers();
    auto* input = new CDicomImageM16;
    input->SetSize(side, side);
    input->SetPixelSource(new CMemoryPixelSource(input->GetByteSize()));
    input->SetStoredDepth(12);
    {
        CPixelPin pin(*input);
        auto* p = reinterpret_cast<uint16_t*>(input->GetData());
        for (int64_t i = 0; i < int64_t{side} * side; ++i) p[i] = Pattern(side, i);
    }
    auto* copy = new CProcessedDicomImageData(input, env);
    copy->AddPresetFilters(SharpnessMedium(store));
    copy->SetPriority(300);
    for (auto _ : state) {
        copy->SetCompletionRecord(CRefPtr<SImageProcessingData>(new SImageProcessingData).Get());
        copy->StartProcessing();
        std::deque<SImageProcessingData*> taken;
        {
            std::unique_lock guard(sink.lock);
            sink.cv.wait(guard, [&] { return !sink.posted.empty(); });
            taken.swap(sink.posted);
        }
        for (SImageProcessingData* record : taken) record->Release();
        copy->MakeResultCurrent();
    }
    copy->Release();
    input->Release();
    state.SetLabel(side == 512 ? "CT 512 x 512" : "mammogram 4096 x 4096");
    state.SetItemsProcessed(state.iterations() * side * side);
}

}  // namespace

BENCHMARK(BM_AutoPreviewEditToRepaint)->Arg(512)->Arg(4096)->ArgName("side")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FilterSetAlone)->Arg(512)->Arg(4096)->ArgName("side")->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
