// One step of a window/level drag: the panel's recorded shift on every tile
// of the stack and the repaint of the shown views, for 500- and 2000-image CT
// stacks (512 x 512, 12 bits) in 1 x 1 and 4 x 4 panels on a 1920 x 1080
// cell, and for a 4096 x 4096 mammogram in a 2560 x 2048 cell; beside it,
// rendering only the shown tiles (the floor). One 60 Hz frame is 16.7 ms.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/ViewportBenchSupport.h"
#include "dicom/DcvGroup.h"
#include "platform/MessageQueue.h"
#include "platform/OffscreenBitmap.h"
#include "platform/Window.h"
#include "viewport/ImagePanel.h"
#include "viewport/ImagePanelHost.h"
#include "viewport/TileImg.h"
#include "viewport/TileView.h"

namespace {

// count images of side x side pixels (sharing one pixel buffer, one series)
// in a cols x cols panel of the given size.
struct SWorld : SBenchPanelWorld {
    CDcvGroup group;

    SWorld(int count, int side, int cols, SIZE cell) : SBenchPanelWorld(cell) {
        const int64_t pixels = int64_t{side} * side;
        std::shared_ptr<uint16_t[]> shared(new uint16_t[static_cast<size_t>(pixels)]);
        for (int64_t p = 0; p < pixels; ++p) shared[static_cast<size_t>(p)] = uint16_t((p % side + p / side) & 4095);
        group.TakeValueRange(0.0, 4095.0);
        for (int i = 0; i < count; ++i) {
            CDcvImage* image =
                NewBenchImage(side, 12, "1.2.3." + std::to_string(i), std::to_string(i + 1), {}, shared);
            image->SetPositionNumbers(i + 1, i);
            image->SetGroup(&group);
            image->AddRef();
            group.AppendImage(image);
            AddImage(image);
        }
        Show(cols);
        RedrawWindow(panel->GetSafeHwnd(), nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    }
    // The panel and its images go before the series they belong to.
    ~SWorld() {
        panel.reset();
        DrainBenchMessages();
        for (CDcvImage* image : images) image->Release();
        images.clear();
    }
};

std::string Label(int count, int cols) {
    return std::to_string(count) + " images, " + std::to_string(cols) + " x " + std::to_string(cols);
}

// A drag step as the right drag makes it: the shift recorded and dispatched,
// every tile of the stack set, the shown views repainted.
void DragSteps(benchmark::State& state, SWorld& world) {
    world.panel->ShiftLightWindowLevelStart(true, true);
    int step = 0;
    for (auto _ : state) {
        step = (step + 1) % 64;
        world.panel->ShiftLightWindowLevel(8.0 * step, -4.0 * step, true, true, true);
        // The panel and its views paint what the step invalidated.
        RedrawWindow(world.panel->GetSafeHwnd(), nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    }
}

// The floor: the shown tiles rendered alone into bitmaps of their views.
void ShownTilesAlone(benchmark::State& state, SWorld& world) {
    std::vector<SOffscreenBitmap> bitmaps(world.panel->GetViews().size());
    for (auto _ : state)
        for (size_t v = 0; v < world.panel->GetViews().size(); ++v) {
            CTileImg* tile = world.panel->GetViews()[v]->GetTile();
            if (tile == nullptr) continue;
            const SIZE size = tile->m_sizeView;
            benchmark::DoNotOptimize(tile->Draw(nullptr, RECT{0, 0, size.cx, size.cy}, &bitmaps[v]));
        }
}

void BM_WindowLevelDragStepCT(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0)), cols = static_cast<int>(state.range(1));
    SWorld world(count, 512, cols, SIZE{1920, 1080});
    DragSteps(state, world);
    state.SetLabel(Label(count, cols));
}

void BM_ShownTilesAloneCT(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0)), cols = static_cast<int>(state.range(1));
    SWorld world(count, 512, cols, SIZE{1920, 1080});
    ShownTilesAlone(state, world);
    state.SetLabel(Label(count, cols));
}

void BM_WindowLevelDragStepMammogram(benchmark::State& state) {
    SWorld world(1, 4096, 1, SIZE{2560, 2048});
    DragSteps(state, world);
}

void BM_ShownTilesAloneMammogram(benchmark::State& state) {
    SWorld world(1, 4096, 1, SIZE{2560, 2048});
    ShownTilesAlone(state, world);
}

BENCHMARK(BM_WindowLevelDragStepCT)->Args({500, 1})->Args({500, 4})->Args({2000, 1})->Args({2000, 4})
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ShownTilesAloneCT)->Args({500, 1})->Args({500, 4})->Args({2000, 1})->Args({2000, 4})
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WindowLevelDragStepMammogram)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ShownTilesAloneMammogram)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
