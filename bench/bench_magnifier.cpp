// A drag step of the magic glass: a 400 x 400 glass at 3 : 1 over a 4096 x
// 4096 image of 14 stored bits (a mammogram's size) fitted into a 1920 x 1080
// cell of the headless screen, moved by one pixel with the button held and
// painted (nearest neighbour while dragged, as the glass does), beside the
// tile renderer alone making the same 400 x 400 picture into a bitmap, the
// floor of every step. Items per second are glass frames per second.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "bench/ViewportBenchSupport.h"
#include "platform/OffscreenBitmap.h"
#include "viewport/MagnifierWindow.h"
#include "viewport/TileView.h"

namespace {

constexpr int kSide = 4096, kBits = 14, kGlass = 400;
constexpr double kZoom = 3.0;

// The panel host that finds the one panel under every screen point.
class CGlassPanelHost final : public IImagePanelHost {
public:
    CImagePanel* PanelAtScreenPoint(POINT) const override { return panel; }
    CImagePanel* panel = nullptr;
};

struct SWorld : SBenchPanelWorld {
    CGlassPanelHost glassHost;
    CMagnifierWindow glass;
    POINT centre{};

    SWorld() : SBenchPanelWorld(SIZE{1920, 1080}) {
        AddImage(NewBenchImage(kSide, kBits, "1.2.3.9", "1", [](int64_t i) {
            return static_cast<uint16_t>(((i % kSide) * 3 + (i / kSide) * 2) & ((1 << kBits) - 1));
        }));
        Show(1);
        glassHost.panel = panel.get();
        SetImagePanelHost(&glassHost);
        CTileView* view = panel->GetFirstView();
        if (view == nullptr || view->GetTile() == nullptr) return;
        UpdateWindow(view->GetSafeHwnd());
        RECT r{};
        GetWindowRect(view->GetSafeHwnd(), &r);
        centre = POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        if (!glass.Create(SIZE{kGlass, kGlass}, kZoom, 1600)) return;
        glass.ShowAt(centre);
        // The press that starts a drag, in the glass's middle.
        SendMessage(glass.GetSafeHwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(kGlass / 2, kGlass / 2));
        DrainBenchMessages();
    }
    ~SWorld() {
        if (glass.GetSafeHwnd() != nullptr) {
            SendMessage(glass.GetSafeHwnd(), WM_LBUTTONUP, 0, MAKELPARAM(kGlass / 2, kGlass / 2));
            // The panel lets go of the glass before either goes.
            if (CImagePanel* attached = glass.AttachedPanel()) attached->DetachMagnifier(&glass);
            DestroyWindow(glass.GetSafeHwnd());
        }
        DrainBenchMessages();
    }
    bool Ready() const { return glass.GetSafeHwnd() != nullptr && glass.GetState() == 2; }
};

void BM_MagnifierDragStep(benchmark::State& state) {
    SWorld world;
    if (!world.Ready()) {
        state.SkipWithError("no glass in a drag");
        return;
    }
    int step = 1;
    for (auto _ : state) {
        // One pixel right, then back: the glass moves and paints at once.
        step = -step;
        SendMessage(world.glass.GetSafeHwnd(), WM_MOUSEMOVE, MK_LBUTTON,
                    MAKELPARAM(kGlass / 2 + (step > 0 ? 1 : -1), kGlass / 2));
    }
    if (!world.glass.ShowedImage()) state.SkipWithError("the glass showed no image");
    state.SetItemsProcessed(state.iterations());
}

void BM_MagnifierTileRendererAlone(benchmark::State& state) {
    SWorld world;
    CTileView* view = world.panel->GetFirstView();
    CTileImg* tile = view != nullptr ? view->GetTile() : nullptr;
    if (tile == nullptr || !world.Ready()) {
        state.SkipWithError("no tile");
        return;
    }
    // The glass's own geometry for a glass centred on the view's middle.
    RECT viewRect{};
    GetWindowRect(view->GetSafeHwnd(), &viewRect);
    const int sw = static_cast<int>(kGlass / kZoom), sh = sw;
    const POINT source{world.centre.x - sw / 2, world.centre.y - sh / 2};
    const POINT image{viewRect.left + tile->m_ptOrigin.x, viewRect.top + tile->m_ptOrigin.y};
    const POINT origin{static_cast<int>((image.x - source.x) * kZoom), static_cast<int>((image.y - source.y) * kZoom)};
    const SIZE displayed{static_cast<int>(tile->m_sizeDisplayed.cx * kZoom),
                         static_cast<int>(tile->m_sizeDisplayed.cy * kZoom)};
    const RECT rect{0, 0, kGlass, kGlass};
    tile->RebuildLightCharacteristic();
    int rendered = 0;
    for (auto _ : state) {
        SOffscreenBitmap bitmap;
        rendered += tile->Render(nullptr, origin, displayed, SIZE{kGlass, kGlass}, rect, 0, 3, 1.0,
                                 tile->GetLightCharacteristic(), true, nullptr, &bitmap) != 0;
        benchmark::DoNotOptimize(bitmap.bits);
    }
    if (rendered != state.iterations()) state.SkipWithError("a render failed");
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_MagnifierDragStep)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MagnifierTileRendererAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
