// Kit glyphs: scaling and tinting an icon at three heights through the icon
// manager, beside the same bicubic scaling done by Cairo alone (no tint, no
// cache), so the cost of the tint pass shows.
#include <benchmark/benchmark.h>

#include "settings/ColorSettings.h"
#include "widgets/IconManager.h"
#include "widgets/PngResourceCache.h"
#include "widgets/ToolbarMetrics.h"

namespace {

const uint32_t kGlyphs[] = {1236, 988, 1511, 973};

void BM_IconManagerScaleAndTint(benchmark::State& state) {
    ColorSet colors;
    LoadDefaultColors(colors);
    CIconManager icons(&colors);
    CToolbarMetrics metrics(&colors, 32, 4, 0.75f, 0.48f);
    const float units = static_cast<float>(state.range(0)) / 32.0f;
    for (auto _ : state) {
        for (uint32_t id : kGlyphs) {
            // Released at once: every round renders anew.
            STQIcon* icon = icons.GetIcon(id, nullptr, units, metrics, true);
            benchmark::DoNotOptimize(icon);
            if (icon) icon->Release();
        }
    }
    state.SetItemsProcessed(state.iterations() * 4);
}
BENCHMARK(BM_IconManagerScaleAndTint)->Arg(16)->Arg(32)->Arg(48);

void BM_CairoBicubicScaleOnly(benchmark::State& state) {
    const int h = static_cast<int>(state.range(0));
    for (auto _ : state) {
        for (uint32_t id : kGlyphs) {
            const gfx::CBitmap* source = LoadPngResource(id);
            gfx::CBitmap scaled(source->Width() * h / source->Height(), h);
            gfx::CGraphics g(scaled);
            g.SetInterpolationMode(gfx::InterpolationMode::HighQualityBicubic);
            g.DrawImage(*source, gfx::RectF{0, 0, static_cast<float>(scaled.Width()), static_cast<float>(h)});
            benchmark::DoNotOptimize(scaled.GetPixel(0, 0));
        }
    }
    state.SetItemsProcessed(state.iterations() * 4);
}
BENCHMARK(BM_CairoBicubicScaleOnly)->Arg(16)->Arg(32)->Arg(48);

}  // namespace

BENCHMARK_MAIN();
