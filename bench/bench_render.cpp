// A tile render through the whole road (pin, bitmap, render record, placement,
// resampling through the light characteristic's table) next to the bare
// resampling job it ends in, so the cost of the road itself shows.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "bench/BenchPool.h"
#include "imaging/ImagingHost.h"
#include "imaging/LightCharacteristic.h"
#include "imaging/PixelImage.h"
#include "imaging/Placement.h"
#include "imaging/RenderPool.h"
#include "imaging/RenderState.h"
#include "imaging/Resample.h"
#include "imaging/WorkImageStore.h"
#include "platform/OffscreenBitmap.h"

namespace {

// Table of 2^bits entries that keeps the top 8 bits of each level. A 16-bit request gives 65536
// entries and a shift of 8, so level 4095 shows as 15. Holding bits at 8 or more keeps the shift
// from going negative.
std::unique_ptr<uint8_t[]> LinearTable(const SDisplayLUTRequest& r) {
    const int bits = std::max({8, r.inputBits, r.secondInputBits});
    const size_t n = size_t{1} << bits;
    std::unique_ptr<uint8_t[]> t(new uint8_t[n]);
    for (size_t i = 0; i < n; ++i) t[i] = static_cast<uint8_t>(std::min<size_t>(255, i >> (bits - 8)));
    return t;
}

class CHost final : public IImagingHost {
public:
    // BM_RenderTile sets this from its argument before timing; its label ties true to all workers
    // and false to one band.
    bool ui = false;
    std::string GetProfileString(std::string_view, std::string_view) override { return {}; }
    bool IsBacklightProcessing() override { return false; }
    COLORREF GetBacklightColour(int32_t) override { return 0x808080; }
    bool IsUserInterfaceThread() override { return ui; }
    IWorkImageStore& GetWorkImageStore() override { return m_store; }

private:
    CTempWorkImageStore m_store;
};

// Answers every query with a constant and ignores the render status, so each iteration asks for
// the same plain tile, with no render groups and no text layout.
class CTile final : public ITileRenderState {
public:
    int32_t GetInterpolation() const override { return 3; }
    int32_t GetOrientation() const override { return 0; }
    bool ShowsColourAsGrey() const override { return false; }
    bool GetRegionSwitch() const override { return false; }
    RECT GetClippedImageRect(POINT, SIZE) const override { return {}; }
    bool UsesGreyBitmap() const override { return false; }
    COLORREF GetPanelBackgroundColor() const override { return 0; }
    const std::vector<const SRenderGroup*>& GetRenderGroups() const override { return m_groups; }
    void SetRenderStatus(int32_t) override {}
    ITileTextLayout* GetTextLayout() override { return nullptr; }

private:
    std::vector<const SRenderGroup*> m_groups;
};

// Shared by both benchmarks, so they resample the same pixels through the same table. The table
// builder, host and pool are global settings, put in place before the image is filled and the
// light characteristic is made.
struct SSetup {
    CHost host;
    CDicomImageM16* image = new CDicomImageM16;
    CLightCharacteristic* light = nullptr;
    SSetup() {
        SetDisplayLUTBuilder(&LinearTable, nullptr);
        SetImagingHost(&host);
        RenderPool = NewPoolAtNormalPriority();
        image->SetSize(512, 512);
        image->SetPixelSource(new CMemoryPixelSource(image->GetByteSize()));
        // Holds the pixels in place while they are written through GetData, until the constructor
        // ends.
        CPixelPin pin(*image);
        std::mt19937 rng(1);
        auto* p = reinterpret_cast<uint16_t*>(image->GetData());
        // A ramp across each row plus noise of 0 to 255. The last column reaches at most 511 * 7 +
        // 255 = 3832, so the 12-bit mask never wraps a value. The fixed seed repeats the same
        // image on every run.
        for (int i = 0; i < 512 * 512; ++i) p[i] = static_cast<uint16_t>(((i % 512) * 7 + (rng() & 255)) & 4095);
        CLightCharacteristic::SValues v;
        v.params.inputBits = 16;
        light = new CLightCharacteristic(v);
        light->ApplyColorize();
    }
};

// Built on the first call, which both benchmarks make ahead of their timing loops, so the set-up
// is not measured.
SSetup& Setup() {
    static SSetup setup;
    return setup;
}

// CT 512 x 512 shown 1024 x 1024 in a 32-bit tile, bilinear.
void BM_RenderTile(benchmark::State& state) {
    SSetup& s = Setup();
    s.host.ui = state.range(0) != 0;
    CTile tile;
    SOffscreenBitmap bitmap;
    const RECT rect{0, 0, 1024, 1024};
    for (auto _ : state) {
        const bool ok = s.image->RenderTile({0, 0}, {1024, 1024}, {1024, 1024}, &rect, &tile, bitmap, 3, s.light,
                                            {0, 0}, {0, 0});
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(bitmap.bits[0]);
    }
    state.SetLabel(state.range(0) ? "all workers" : "one band");
}

void BM_BareResample(benchmark::State& state) {
    SSetup& s = Setup();
    std::vector<uint8_t> out(1024 * 1024 * 4);
    // Pinned once for the whole run, so the loop leaves out the cost of pinning.
    CPixelPin pin(*s.image);
    for (auto _ : state) {
        SResampleJob job;
        SIZE zoomed{1024, 1024};
        int visible = 0;
        // The job is placed afresh in each iteration, so this small cost is part of the bare
        // figure. The output is 1024 x 1024 at 4 bytes a pixel, which is the size of the buffer
        // above.
        SetupImagePlacement(4, {512, 512}, out.data(), {1024, 1024}, {0, 0}, zoomed, {0, 0}, 0, 0, job, visible);
        job.sourcePixels = s.image->GetData();
        job.sourceSize = {512, 512};
        job.zoomedSize = zoomed;
        job.lut = s.light->GetTable();
        // A single band runs on the calling thread; otherwise there is one band for each pool
        // worker.
        job.bandCount = state.range(0) ? static_cast<int32_t>(RenderPool->GetWorkerCount()) : 1;
        // Mode 2 is the bilinear kernel, to match what the tile render shows.
        ResampleImage<CPixelM16, CPixelDDD, CPixelC32>(job, 2);
        benchmark::DoNotOptimize(out[0]);
    }
    state.SetLabel(state.range(0) ? "all workers" : "one band");
}

// Wall time is what counts here: with several bands the work runs on pool threads, which the
// calling thread's CPU time would miss.
BENCHMARK(BM_RenderTile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareResample)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
