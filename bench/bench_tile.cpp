// A window/level step on one tile filling a 1920 x 1080 view, through to the
// finished redraw (light table, resampling, overlays, bitmap): a 512 x 512
// CT, and a 4096 x 4096 mammogram drawn from a ready prepared buffer and
// rendered live ("DontUseBackDIB"). Beside them, the bare resampling of the
// same image to the same displayed size with the same window and output, the
// floor of every redraw. The
// items per second of the drag benchmarks are its frames per second (one
// step and one repaint per mouse move).

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "bench/ViewportBenchSupport.h"
#include "imaging/BackDIBData.h"
#include "imaging/Placement.h"
#include "imaging/Resample.h"
#include "platform/OffscreenBitmap.h"
#include "settings/Scheduler.h"
#include "viewport/ImagePanel.h"
#include "viewport/TileImg.h"

namespace {

// The default tile host that also is the tile's view, counting redraws.
class CHost final : public DefaultTileHost, public ITileViewWindow {
public:
    CScheduler* GetImageScheduler() override { return &scheduler; }
    bool IsBackDIBDisabled() const override { return dontUseBackDIB; }
    // The view.
    void Invalidate() override {}
    void UpdatePlacement() override {}
    void RequestRedraw() override {
        std::lock_guard hold(lock);
        ++redraws;
        changed.notify_all();
    }
    void WaitForRedraw() {
        std::unique_lock hold(lock);
        changed.wait(hold, [&] { return redraws > 0; });
    }

    CScheduler scheduler{12, 2, 2, 0, false};
    bool dontUseBackDIB = false;
    std::mutex lock;
    std::condition_variable changed;
    int redraws = 0;
};

struct SWorld {
    CBenchImagingHost imaging;
    CHost host;
    CImagePanel panel;
    CDcvImage* image = nullptr;
    CTileImg* tile = nullptr;
    int side;

    SWorld(int sideIn, int bits, bool dontUseBackDIB) : side(sideIn) {
        SetImagingHost(&imaging);
        SetTileHost(&host);
        StartBenchRenderPool();
        host.dontUseBackDIB = dontUseBackDIB;
        image = NewBenchImage(side, bits, "1.2.3.4", "1", [s = int64_t{side}, bits](int64_t i) {
            return static_cast<uint16_t>(((i % s) * 7 + (i / s) * 3) & ((1 << bits) - 1));
        });
        panel.m_rcClient = RECT{0, 0, 1920, 1080};
        panel.m_nTileCols = panel.m_nTileRows = 1;
        panel.m_bHasGridCell = true;
        panel.m_nDisplayState = 3;
        auto owned = std::make_unique<CTileImg>();
        tile = owned.get();
        tile->SetBackgroundPriority(500);
        tile->SetView(&host);
        tile->AttachImage(image, &panel);
        panel.AdoptTile(std::move(owned));
        tile->RefreshDisplay(0);
        if (!dontUseBackDIB && tile->GetPendingBackDIB() != nullptr) host.WaitForRedraw();
    }
    ~SWorld() {
        panel.DeleteTile(tile);
        image->Release();
        SetTileHost(nullptr);
    }
};

void WindowLevelRedraw(benchmark::State& state, int side, int bits, bool dontUseBackDIB) {
    SWorld world(side, bits, dontUseBackDIB);
    SOffscreenBitmap bitmap;
    const RECT rect{0, 0, 1920, 1080};
    double width = 400.0;
    int drawn = 0;
    for (auto _ : state) {
        int changed = 0;
        width = width == 400.0 ? 401.0 : 400.0;
        world.tile->SetWindowLevel(width, 40.0, changed, true);
        drawn += world.tile->Draw(nullptr, rect, &bitmap) != 0 ? 1 : 0;
    }
    if (drawn != state.iterations()) state.SkipWithError("a redraw failed");
    state.SetItemsProcessed(state.iterations());
    state.counters["from_buffer"] = world.tile->GetRenderResult() == 12 ? 1 : 0;
}

void BM_TileRedrawCt(benchmark::State& state) { WindowLevelRedraw(state, 512, 12, false); }
void BM_TileRedrawMammoPreparedBuffer(benchmark::State& state) { WindowLevelRedraw(state, 4096, 14, false); }
void BM_TileRedrawMammoDontUseBackDIB(benchmark::State& state) { WindowLevelRedraw(state, 4096, 14, true); }

// The same image to the same displayed size through the resampling job alone,
// with the redraw's own window (the tile's table after the step to 400 / 40),
// its kernel and its 32-bit output: what no redraw can beat.
void BareResample(benchmark::State& state, int side, int bits) {
    SWorld world(side, bits, true);
    SOffscreenBitmap bitmap;
    int changed = 0;
    world.tile->SetWindowLevel(400.0, 40.0, changed, true);
    if (world.tile->Draw(nullptr, RECT{0, 0, 1920, 1080}, &bitmap) == 0 ||
        world.tile->GetLightCharacteristic() == nullptr || world.tile->GetLightCharacteristic()->GetTable() == nullptr) {
        state.SkipWithError("the tile drew nothing");
        return;
    }
    CLightCharacteristic* light = world.tile->GetLightCharacteristic();
    light->AddRef();
    const SIZE displayed = world.tile->m_sizeDisplayed;
    CDicomImage* pixels = world.tile->GetPixelImage();
    CPixelPin pin(*pixels);
    std::vector<uint8_t> out(size_t{1920} * 1080 * 4);
    for (auto _ : state) {
        SResampleJob job;
        SIZE zoomed = displayed;
        int visible = 0;
        SetupImagePlacement(4, {side, side}, out.data(), {1920, 1080}, world.tile->m_ptOrigin, zoomed, {0, 0}, 0, 0,
                            job, visible);
        job.sourcePixels = pixels->GetData();
        job.sourceSize = {side, side};
        job.zoomedSize = zoomed;
        job.lut = light->GetTable();
        job.bandCount = static_cast<int32_t>(RenderPool->GetWorkerCount());
        // Mode 1 is the redraw's default: the area average when shrinking, else bilinear.
        ResampleImage<CPixelM16, CPixelDDD, CPixelC32>(job, 1);
        benchmark::DoNotOptimize(out[0]);
    }
    state.SetItemsProcessed(state.iterations());
    light->Release();
}

void BM_BareResampleCt(benchmark::State& state) { BareResample(state, 512, 12); }
void BM_BareResampleMammo(benchmark::State& state) { BareResample(state, 4096, 14); }

BENCHMARK(BM_TileRedrawCt)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareResampleCt)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TileRedrawMammoPreparedBuffer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TileRedrawMammoDontUseBackDIB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareResampleMammo)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
