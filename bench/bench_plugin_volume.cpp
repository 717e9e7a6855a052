// A volume of 1,000 slices of 512 x 512 16-bit values, made and refilled as
// the reconstruction plug-ins do: in place (separate slices reading the
// images' own pixels) and copied (one contiguous buffer), beside a plain
// memcpy of the same bytes. The images are memory images, so the figures
// are the volume code's own, without a document's look-ups.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pluginhost/PluginVolume.h"

namespace {

constexpr int kSlices = 1000, kSide = 512;
constexpr size_t kPlane = size_t(kSide) * kSide;

class CBenchImages final : public IVolumeImages {
public:
    CBenchImages() : m_pixels(size_t(kSlices) * kPlane) {
        for (size_t i = 0; i < m_pixels.size(); ++i) m_pixels[i] = static_cast<uint16_t>(i * 7 % 4096);
        for (int k = 0; k < kSlices; ++k) m_ids.push_back(std::to_string(k));
        for (const std::string& id : m_ids) m_pointers.push_back(id.c_str());
    }
    bool Describe(const char* id, SVolumeImage& out) override {
        const int k = std::atoi(id);
        out = SVolumeImage{};
        out.rows = out.columns = kSide;
        out.hasGeometry = true;
        out.position = {0, 0, 1.25 * k};
        out.row = {1, 0, 0};
        out.column = {0, 1, 0};
        out.spacingX = out.spacingY = 0.7;
        out.minimum = 0;
        out.maximum = 4095;
        return true;
    }
    const void* Lock(const char* id, bool& sixteenBit) override {
        sixteenBit = true;
        return m_pixels.data() + size_t(std::atoi(id)) * kPlane;
    }
    void Release(const char*) override {}
    void Report(const std::string&) override {}
    const char* const* Ids() const { return m_pointers.data(); }
    const std::vector<uint16_t>& Pixels() const { return m_pixels; }

private:
    std::vector<uint16_t> m_pixels;
    std::vector<std::string> m_ids;
    std::vector<const char*> m_pointers;
};

CBenchImages& Images() {
    static CBenchImages images;
    return images;
}

void Run(benchmark::State& state, int flags) {
    CBenchImages& images = Images();
    for (auto _ : state) {
        SVolumeData* volume = CreateVolume(images, kSlices, images.Ids(), flags);
        if (!volume) {
            state.SkipWithError("no volume");
            return;
        }
        UpdateVolume(images, volume);  // the refill while images arrive
        benchmark::DoNotOptimize(volume->slices[kSlices - 1][kPlane - 1]);
        ReleaseVolume(images, volume);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSlices) * int64_t(kPlane) * 2 * 2);
}

void BM_VolumeInPlace(benchmark::State& state) { Run(state, kVolumeSeparateSlices); }
void BM_VolumeCopied(benchmark::State& state) { Run(state, 0); }

// The floor: the same bytes copied twice (create and update) into one buffer.
void BM_MemcpyTwice(benchmark::State& state) {
    const std::vector<uint16_t>& pixels = Images().Pixels();
    for (auto _ : state) {
        std::vector<uint16_t> out(pixels.size());
        std::memcpy(out.data(), pixels.data(), pixels.size() * 2);
        std::memcpy(out.data(), pixels.data(), pixels.size() * 2);
        benchmark::DoNotOptimize(out.back());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pixels.size()) * 2 * 2);
}

}  // namespace

BENCHMARK(BM_VolumeInPlace)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VolumeCopied)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyTwice)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
