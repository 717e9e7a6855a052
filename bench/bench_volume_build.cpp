// Building a 512 x 512 x 600 CT into bricked 16-bit textures (conversion,
// histogram, empty-space tables with their dilation) beside NumPy and
// SciPy doing the same work (bench/volume_build_peer.py, python3-numpy and
// python3-scipy), in one run; the same build with the textures uploaded to
// the OpenGL device (Mesa's software rasteriser where there is no GPU);
// and three such volumes over the texture budget, every brick used in turn,
// as the time a brick takes to come back.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "plugins/libvexel/GlDevice.h"
#include "plugins/libvexel/GlTextures.h"
#include "plugins/libvexel/Volume3DAcc.h"

namespace {

using namespace vexel;

constexpr int kX = 512, kY = 512, kZ = 600;

uint16_t Value(int x, int y, int z) { return static_cast<uint16_t>((x * 7 + y * 13 + z * 29) % 4000); }

// The host's slices: one buffer a slice, read in place as the viewer's are.
struct Stack {
  std::vector<std::vector<uint16_t>> slices;
  Stack() {
    slices.resize(kZ);
    for (int z = 0; z < kZ; ++z) {
      slices[z].resize(size_t{kX} * kY);
      for (int y = 0; y < kY; ++y)
        for (int x = 0; x < kX; ++x) slices[z][size_t(y) * kX + x] = Value(x, y, z);
    }
  }
};

const Stack& TheStack() {
  static Stack stack;
  return stack;
}

class Slice : public jSourceSlice {
 public:
  explicit Slice(const uint16_t* pixels) : pixels_(pixels), cursor_(pixels) {}
  void SetPosition(int x, int y) override { cursor_ = pixels_ + size_t(y) * kX + x; }
  uint32_t GetValue(int i) const override { return cursor_[i]; }
  void NextRow() override { cursor_ += kX; }
  float GetSlope() const override { return 1; }
  float GetIntercept() const override { return -1024; }
  int32_t GetMinimum() const override { return 0; }
  int Columns() const override { return kX; }
  int Rows() const override { return kY; }

 private:
  const uint16_t* pixels_;
  const uint16_t* cursor_;
};

// Textures without a device: the peer does no upload either, so a value
// texture only notes its data; a table (written through its lock) gets a
// store of its own.
class Kept : public jTexObject3D {
 public:
  Kept(int w, int h, int d, int b) : bytes_(size_t(w) * h * d * b), pitch_(uint32_t(w * b)), rows_(uint32_t(h)) {}
  bool Create(const void* data) override {
    if (data) {
      benchmark::DoNotOptimize(data);
    } else {
      store_.resize(bytes_);
    }
    return true;
  }
  bool Lock() override { return true; }
  void Unlock() override {}
  uint32_t GetRowPitch() const override { return pitch_; }
  uint32_t GetDepthPitch() const override { return pitch_ * rows_; }
  void* GetData() const override { return const_cast<uint8_t*>(store_.data()); }
  int32_t GetResult() const override { return 0; }
  uint32_t ShaderView() const override { return 1; }

 private:
  size_t bytes_;
  uint32_t pitch_, rows_;
  std::vector<uint8_t> store_;
};

class Factory : public jTextureFactory {
 public:
  explicit Factory(jGlDevice* device) : device_(device) {}
  ~Factory() = default;
  jTexObject2D* NewTexture2D(int, int, int, TexelFormat) override { return nullptr; }
  jTexObject3D* NewTexture3D(int w, int h, int d, int b, TexelFormat f) override {
    if (device_) return new jD3DTexObject3D(device_, w, h, d, b, f);
    return new Kept(w, h, d, b);
  }
  jSourceSlice* NewSlice(int z) override { return new Slice(TheStack().slices[size_t(z)].data()); }
  int SliceCount() const override { return kZ; }

 private:
  jGlDevice* device_;
};

std::unique_ptr<jVolume3DAcc> Build(jTextureManager& manager, Factory& factory) {
  return std::make_unique<jVolume3DAcc>(&manager, &factory, kX, kY, kZ, jVec3{0.7f, 0.7f, 1.0f}, jMatrix4::Identity(),
                                        jVec3{}, 0, 4095, -1024, 1, -1024, 3071, false, SVolumeBuildOptions{},
                                        jMatrix4::Identity());
}

void BM_OursBuild(benchmark::State& state) {
  TheStack();
  Factory factory(nullptr);
  for (auto _ : state) {
    jTextureManager manager(int64_t{1} << 40);
    auto volume = Build(manager, factory);
    benchmark::DoNotOptimize(volume->histogramTotal);
  }
  state.SetItemsProcessed(state.iterations() * int64_t{kX} * kY * kZ);
}
BENCHMARK(BM_OursBuild)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_NumpyScipyPeer(benchmark::State& state) {
  const std::string command = std::string("/usr/bin/python3 ") + QV_BENCH_SOURCE_DIR "/volume_build_peer.py " +
                              std::to_string(kX) + " " + std::to_string(kY) + " " + std::to_string(kZ);
  for (auto _ : state) {
    FILE* pipe = popen(command.c_str(), "r");
    char line[64] = {};
    const bool read = pipe && std::fgets(line, sizeof line, pipe);
    const int status = pipe ? pclose(pipe) : -1;
    if (!read || status != 0) {
      state.SkipWithError("the NumPy/SciPy peer failed (python3-numpy, python3-scipy)");
      return;
    }
    state.SetIterationTime(std::atof(line));
  }
  state.SetItemsProcessed(state.iterations() * int64_t{kX} * kY * kZ);
}
BENCHMARK(BM_NumpyScipyPeer)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

jGlDevice* Device() {
  setenv("LP_NUM_THREADS", "2", 0);
  return jGlDevice::Get();
}

void BM_OursBuildUploaded(benchmark::State& state) {
  TheStack();
  jGlDevice* device = Device();
  if (!device) {
    state.SkipWithError(("no OpenGL device: " + jGlDevice::LastError()).c_str());
    return;
  }
  Factory factory(device);
  for (auto _ : state) {
    jTextureManager manager(int64_t{1} << 40);
    auto volume = Build(manager, factory);
    benchmark::DoNotOptimize(volume->BrickCount());
  }
  state.SetLabel(device->Renderer());
}
BENCHMARK(BM_OursBuildUploaded)->Unit(benchmark::kMillisecond)->Iterations(2);

// Three volumes of about 300 MiB each under the 512 MiB budget: each pass
// over every brick of every volume brings back what the others evicted.
void BM_BrickComesBack(benchmark::State& state) {
  TheStack();
  jGlDevice* device = state.range(0) ? Device() : nullptr;
  if (state.range(0) && !device) {
    state.SkipWithError("no OpenGL device");
    return;
  }
  Factory factory(device);
  jTextureManager manager;
  std::vector<std::unique_ptr<jVolume3DAcc>> volumes;
  for (int i = 0; i < 3; ++i) volumes.push_back(Build(manager, factory));
  int64_t bricks = 0;
  for (auto _ : state)
    for (auto& v : volumes)
      for (int b = 0; b < v->BrickCount(); ++b) {
        benchmark::DoNotOptimize(v->AcquireValueTexture(b));
        v->ReleaseValueTexture(b);
        ++bricks;
      }
  state.counters["per brick"] = benchmark::Counter(double(bricks), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["MiB used"] = double(manager.UsedBytes()) / (1 << 20);
}
BENCHMARK(BM_BrickComesBack)->Arg(0)->Arg(1)->ArgNames({"device"})->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
