// An image panel on the headless screen filling a 1920 x 1080 cell with a
// stack of 512 x 512 CT images: the frames per second cine reaches on the
// real clock, and the time from one wheel step to the finished repaint in 1 x 1
// and 4 x 4 panels, beside drawing the same tiles alone (the floor).

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "bench/ViewportBenchSupport.h"
#include "platform/MessageQueue.h"
#include "platform/OffscreenBitmap.h"
#include "platform/Window.h"
#include "viewport/ImagePanel.h"
#include "viewport/ImagePanelHost.h"
#include "viewport/TileImg.h"
#include "viewport/TileView.h"

namespace {

// 64 CT images of 512 x 512 in a cols x cols panel on a 1920 x 1080 cell.
struct SWorld : SBenchPanelWorld {
    explicit SWorld(int cols) : SBenchPanelWorld(SIZE{1920, 1080}) {
        for (int i = 0; i < 64; ++i) {
            CDcvImage* image = NewBenchImage(512, 12, "1.2.3." + std::to_string(i), std::to_string(i + 1),
                                             [i](int64_t p) { return uint16_t((p % 512 + p / 512 + i * 40) & 4095); });
            image->SetPositionNumbers(i + 1, i);
            AddImage(image);
        }
        Show(cols);
    }
};

// Cine as fast as the timers go (10 ms, the shortest period), on the real
// clock: the items per second are the frames per second reached.
void BM_CineFramesPerSecond(benchmark::State& state) {
    SWorld world(1);
    world.panel->SetCineSpeed(1000, false, false);
    world.panel->StartCine();
    for (auto _ : state) {
        const int from = world.panel->m_nStackIndex;
        while (world.panel->m_nStackIndex == from) {
            WaitMessageTimeout(50);
            DrainBenchMessages();
        }
    }
    world.panel->StopCine();
    state.SetItemsProcessed(state.iterations());
}

// One wheel step through the view's window message to the finished repaint.
void BM_WheelStepRepaint(benchmark::State& state) {
    SWorld world(static_cast<int>(state.range(0)));
    HWND view = world.panel->GetFirstView()->GetSafeHwnd();
    int delta = -120;
    for (auto _ : state) {
        if (world.panel->m_nStackIndex >= 40) delta = 120;
        if (world.panel->m_nStackIndex <= 0) delta = -120;
        SendMessage(view, WM_MOUSEWHEEL, static_cast<WPARAM>(static_cast<uint16_t>(delta)) << 16, 0);
        UpdateWindow(world.panel->GetSafeHwnd());
    }
    state.SetLabel(state.range(0) == 1 ? "1 x 1" : "4 x 4");
}

// The same tiles drawn alone into their views' back buffers.
void BM_DrawTilesAlone(benchmark::State& state) {
    SWorld world(static_cast<int>(state.range(0)));
    std::vector<SOffscreenBitmap> bitmaps(world.panel->GetViews().size());
    int index = 0;
    for (auto _ : state) {
        index = (index + 1) % 40;
        for (size_t v = 0; v < world.panel->GetViews().size(); ++v) {
            CTileImg* tile = world.panel->GetTileAt(index + static_cast<int64_t>(v));
            const SIZE size = tile->m_sizeView;
            benchmark::DoNotOptimize(tile->Draw(nullptr, RECT{0, 0, size.cx, size.cy}, &bitmaps[v]));
        }
    }
    state.SetLabel(state.range(0) == 1 ? "1 x 1" : "4 x 4");
}

BENCHMARK(BM_CineFramesPerSecond)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WheelStepRepaint)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DrawTilesAlone)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
