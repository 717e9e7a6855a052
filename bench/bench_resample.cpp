// Resampling of 16-bit grey and 8-bit colour frames into 8-bit and 32-bit
// display buffers by each kernel, with one and with all render workers, next to
// OpenCV doing the same work (resize with the matching interpolation, the
// window and, for 32-bit buffers, the expansion to BGRA) at the same thread
// count, and memcpy of the output bytes as the floor. Each window comes twice:
// a linear one, which OpenCV's users apply with `convertTo` (scale and
// offset, bit for bit the table here), and a sigmoid one, a table both sides
// must look up. For nearest neighbour OpenCV windows whichever of the source
// and the result is smaller, exact for that kernel, as a user would. Threads on each
// side (each row's label says it): at threads:1 both run on the calling thread;
// at threads:N OpenCV runs its own pool of N threads, the caller one of them,
// and ours hands its bands to the N render workers while the caller waits. Both sides run
// warm (OpenCV's outputs are allocated before timing, as ours are) and at the
// same thread priority.

#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <barrier>
#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "imaging/Placement.h"
#include "imaging/Resample.h"
#include "imaging/ResampleVector.h"

#include "BenchPool.h"

namespace {

struct SFrame {
    const char* name;
    SIZE source, zoomed;
};
const SFrame kFrames[] = {{"CT512-to-1024", {512, 512}, {1024, 1024}},
                          {"CR2048x2560-to-1920x1080", {2048, 2560}, {1920, 1080}},
                          {"MG4096-to-2560x2048", {4096, 4096}, {2560, 2048}}};

enum EDest { kGrey8, kBgra32, kColourBgra32 };
const char* const kDestNames[] = {"m16-to-8bit", "m16-to-32bit", "rgb-to-32bit"};
const char* const kKernelNames[] = {"direct", "nearest", "bilinear", "area"};
enum ETable { kLinear, kSigmoid };

// The linear tables as scale and offset: grey level i shows as floor(i / 16)
// (held at 255), colour level i as 255 - i. With the offset a little above
// -1/2, convertTo's rounding gives the floor exactly.
constexpr double kGreyScale = 1.0 / 16.0, kGreyOffset = -15.0 / 32.0;
constexpr double kColourScale = -1.0, kColourOffset = 255.0;

struct SInput {
    std::vector<uint16_t> grey;
    std::vector<uint8_t> rgb;
    std::vector<uint8_t> lut16to8 = std::vector<uint8_t>(65536);
    std::vector<uint8_t> lut8 = std::vector<uint8_t>(256);
    std::vector<uint8_t> sigmoid16to8 = std::vector<uint8_t>(65536);
    std::vector<uint8_t> sigmoid8 = std::vector<uint8_t>(256);
    explicit SInput(SIZE s) {
        std::mt19937 rng(1);
        grey.resize(static_cast<size_t>(s.cx) * s.cy);
        rgb.resize(grey.size() * 3);
        // Smooth content with some noise, as in a radiograph.
        for (int y = 0; y < s.cy; ++y)
            for (int x = 0; x < s.cx; ++x) {
                const size_t i = static_cast<size_t>(y) * s.cx + x;
                grey[i] = static_cast<uint16_t>((x * 7 + y * 5 + (rng() & 255)) & 4095);
                rgb[3 * i] = static_cast<uint8_t>(x + (rng() & 15));
                rgb[3 * i + 1] = static_cast<uint8_t>(y);
                rgb[3 * i + 2] = static_cast<uint8_t>(x + y);
            }
        for (int i = 0; i < 65536; ++i) lut16to8[i] = static_cast<uint8_t>(std::min(255, i / 16));
        for (int i = 0; i < 256; ++i) lut8[i] = static_cast<uint8_t>(255 - i);
        // A sigmoid VOI function over the 12-bit range, and one over 8 bits.
        for (int i = 0; i < 65536; ++i)
            sigmoid16to8[i] = static_cast<uint8_t>(255.0 / (1.0 + std::exp(-4.0 * (i - 2048.0) / 4096.0)));
        for (int i = 0; i < 256; ++i)
            sigmoid8[i] = static_cast<uint8_t>(255.0 / (1.0 + std::exp(-4.0 * (i - 128.0) / 256.0)));
        narrowLinear = NarrowSampleTable(lut16to8.data());
        narrowSigmoid = NarrowSampleTable(sigmoid16to8.data());
    }
    const uint8_t* GreyTable(ETable t) const { return (t == kLinear ? lut16to8 : sigmoid16to8).data(); }
    // A 16-bit table's narrowed form, kept with the table as the program's
    // light characteristic keeps it.
    const SNarrowTable& GreyNarrow(ETable t) const { return t == kLinear ? narrowLinear : narrowSigmoid; }
    SNarrowTable narrowLinear, narrowSigmoid;
    const uint8_t* ColourTable(ETable t) const { return (t == kLinear ? lut8 : sigmoid8).data(); }
};

SInput& InputFor(const SFrame& f) {
    static std::vector<std::unique_ptr<SInput>> inputs(std::size(kFrames));
    const size_t index = &f - kFrames;
    if (!inputs[index]) inputs[index] = std::make_unique<SInput>(f.source);
    return *inputs[index];
}

CRenderPool& Pool() {
    static CRenderPool* pool = [] {
        CRenderPool* p = NewPoolAtNormalPriority();
        RenderPool = p;
        return p;
    }();
    return *pool;
}

SIZE OutputSize(const SFrame& f, int kernel) { return kernel == 0 ? f.source : f.zoomed; }

template <class S, class D>
void RenderOurs(const SFrame& f, int kernel, int threads, const void* pixels, const void* lut,
                const SNarrowTable* narrow, std::vector<uint8_t>& out) {
    const SIZE dest = OutputSize(f, kernel);
    SResampleJob job;
    job.sourcePixels = static_cast<const uint8_t*>(pixels);
    job.sourceSize = f.source;
    SIZE zoomed = dest;
    int visible = 0;
    SetupImagePlacement(sizeof(D), f.source, out.data(), dest, {0, 0}, zoomed, {0, 0}, 0, 0, job, visible);
    job.zoomedSize = zoomed;
    job.lut = lut;
    job.sampleTable = narrow;
    job.bandCount = threads;
    const int mode = kernel == 1 ? 0 : kernel == 2 ? 2 : 1;
    ResampleImage<S, CPixelDDD, D>(job, mode);
}

void BM_Ours(benchmark::State& state, const SFrame* f, int kernel, EDest dest, ETable table, int threads) {
    SInput& in = InputFor(*f);
    Pool();
    const SIZE out = OutputSize(*f, kernel);
    std::vector<uint8_t> buffer(static_cast<size_t>(out.cx) * out.cy * (dest == kGrey8 ? 1 : 4));
    for (auto _ : state) {
        switch (dest) {
            case kGrey8:
                RenderOurs<CPixelM16, CPixelM08>(*f, kernel, threads, in.grey.data(), in.GreyTable(table),
                                                 &in.GreyNarrow(table), buffer);
                break;
            case kBgra32:
                RenderOurs<CPixelM16, CPixelC32>(*f, kernel, threads, in.grey.data(), in.GreyTable(table),
                                                 &in.GreyNarrow(table), buffer);
                break;
            case kColourBgra32:
                // Colour goes through the per-channel path; CCC is its work class.
                {
                    SResampleJob job;
                    job.sourcePixels = in.rgb.data();
                    job.sourceSize = f->source;
                    SIZE zoomed = out;
                    int visible = 0;
                    SetupImagePlacement(4, f->source, buffer.data(), out, {0, 0}, zoomed, {0, 0}, 0, 0, job, visible);
                    job.zoomedSize = zoomed;
                    job.lut = in.ColourTable(table);
                    job.bandCount = threads;
                    ResampleImage<CPixelC08, CPixelCCC, CPixelC32>(job, kernel == 1 ? 0 : kernel == 2 ? 2 : 1);
                }
                break;
        }
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * out.cx * out.cy);
    // Threads that run bands: one band runs inline on the caller; more run on
    // the pool's workers while the caller waits.
    state.SetLabel(threads < 2 ? "1 thread (caller)"
                               : std::to_string(Pool().GetWorkerCount()) + " workers, caller waits");
}

// OpenCV: cv::LUT needs 8-bit input, so the 16-bit table look-up is a
// parallel row loop over the resized image (what an OpenCV user writes).
void Lut16(const cv::Mat& src16, const std::vector<uint8_t>& lut, cv::Mat& dst8) {
    dst8.create(src16.size(), CV_8U);
    cv::parallel_for_(cv::Range(0, src16.rows), [&](const cv::Range& r) {
        for (int y = r.start; y < r.end; ++y) {
            const uint16_t* s = src16.ptr<uint16_t>(y);
            uint8_t* d = dst8.ptr<uint8_t>(y);
            for (int x = 0; x < src16.cols; ++x) d[x] = lut[s[x]];
        }
    });
}

// The sub-pixel grids differ, the work does not. Along an axis of n source
// pixels shown as m: our nearest kernel reads, for output pixel i, the source
// pixel under the end of its span ((i + 1) n / m, stepped in integers, held
// to the last pixel), OpenCV's INTER_NEAREST the one under its start
// (floor(i n / m)); each reads one source pixel per output pixel. Our
// bilinear kernel samples output pixel i at source position i n / m - 1/2
// (plus floor(n / m) whole pixels when shrinking), OpenCV's INTER_LINEAR at
// (i + 1/2) n / m - 1/2, the pixel centres; each blends the two-by-two
// neighbourhood around its point. Area averages agree: both weigh every
// source pixel by the part of it an output pixel covers.
// The window as an OpenCV user applies it: convertTo for a linear one, a
// table look-up for any other.
void WindowGrey(const cv::Mat& src16, const SInput& in, ETable table, cv::Mat& dst8) {
    if (table == kLinear)
        src16.convertTo(dst8, CV_8U, kGreyScale, kGreyOffset);
    else
        Lut16(src16, in.sigmoid16to8, dst8);
}
void WindowColour(const cv::Mat& src, const SInput& in, ETable table, cv::Mat& dst) {
    if (table == kLinear)
        src.convertTo(dst, CV_8U, kColourScale, kColourOffset);
    else
        cv::LUT(src, cv::Mat(1, 256, CV_8U, const_cast<uint8_t*>(in.sigmoid8.data())), dst);
}

// Whether convertTo gives the linear tables' own levels, for every level of
// the frame (else the linear rows would compare different work).
bool LinearWindowsMatchTheTables(const SInput& in, SIZE source) {
    cv::Mat grey(source.cy, source.cx, CV_16U, const_cast<uint16_t*>(in.grey.data()));
    cv::Mat rgb(source.cy, source.cx, CV_8UC3, const_cast<uint8_t*>(in.rgb.data()));
    cv::Mat viaScale, viaTable;
    WindowGrey(grey, in, kLinear, viaScale);
    Lut16(grey, in.lut16to8, viaTable);
    if (cv::countNonZero(viaScale != viaTable) != 0) return false;
    WindowColour(rgb, in, kLinear, viaScale);
    cv::LUT(rgb, cv::Mat(1, 256, CV_8U, const_cast<uint8_t*>(in.lut8.data())), viaTable);
    return cv::countNonZero(viaScale.reshape(1) != viaTable.reshape(1)) == 0;
}

void BM_OpenCV(benchmark::State& state, const SFrame* f, int kernel, EDest dest, ETable table, int threads) {
    SInput& in = InputFor(*f);
    static std::map<const SInput*, bool> checked;
    if (!checked.contains(&in)) checked[&in] = LinearWindowsMatchTheTables(in, f->source);
    if (table == kLinear && !checked[&in]) {
        state.SkipWithError("convertTo does not give the linear tables' levels");
        return;
    }
    cv::setNumThreads(threads);
    const SIZE out = OutputSize(*f, kernel);
    const cv::Size size(out.cx, out.cy);
    const int interp = kernel == 1 ? cv::INTER_NEAREST : kernel == 2 ? cv::INTER_LINEAR : cv::INTER_AREA;
    // Nearest neighbour picks pixels, so the window may come first: on the
    // source when it is the smaller, as when enlarging.
    const bool windowFirst =
        kernel == 0 || (kernel == 1 && int64_t{f->source.cx} * f->source.cy < int64_t{out.cx} * out.cy);
    cv::Mat grey(f->source.cy, f->source.cx, CV_16U, in.grey.data());
    cv::Mat rgb(f->source.cy, f->source.cx, CV_8UC3, in.rgb.data());
    cv::Mat windowed, mapped, bgra;
    auto resize = [&](const cv::Mat& from, cv::Mat& to) {
        if (kernel == 0)
            to = from;
        else
            cv::resize(from, to, size, 0, 0, interp);
    };
    auto once = [&] {
        const bool colour = dest == kColourBgra32;
        const cv::Mat& source = colour ? rgb : grey;
        auto window = [&](const cv::Mat& from, cv::Mat& to) {
            if (colour)
                WindowColour(from, in, table, to);
            else
                WindowGrey(from, in, table, to);
        };
        if (windowFirst) {
            window(source, windowed);
            resize(windowed, mapped);
        } else {
            resize(source, windowed);
            window(windowed, mapped);
        }
        if (dest == kGrey8) {
            benchmark::DoNotOptimize(mapped.data);
        } else {
            cv::cvtColor(mapped, bgra, colour ? cv::COLOR_RGB2BGRA : cv::COLOR_GRAY2BGRA);
            benchmark::DoNotOptimize(bgra.data);
        }
        benchmark::ClobberMemory();
    };
    once();  // allocates the outputs, as ours are before timing
    for (auto _ : state) once();
    state.SetItemsProcessed(state.iterations() * out.cx * out.cy);
    state.SetLabel(std::to_string(cv::getNumThreads()) + " threads, caller included" +
                   (windowFirst && kernel != 0 ? ", window first" : ""));
    cv::setNumThreads(-1);
}

// The copy of the output's bytes: the source size for direct rows, the zoomed
// size for the others.
void BM_Memcpy(benchmark::State& state, const SFrame* f, int kernel, EDest dest) {
    const SIZE out = OutputSize(*f, kernel);
    const size_t bytes = static_cast<size_t>(out.cx) * out.cy * (dest == kGrey8 ? 1 : 4);
    std::vector<uint8_t> a(bytes, 1), b(bytes);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), bytes);
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}

int Register() {
    for (const SFrame& f : kFrames)
        for (int d = 0; d < 3; ++d) {
            const auto dest = static_cast<EDest>(d);
            for (int k : {0, 1})
                benchmark::RegisterBenchmark((std::string("memcpy/") + (k == 0 ? "direct/" : "zoomed/") + f.name + "/" +
                                              kDestNames[d])
                                                 .c_str(),
                                             BM_Memcpy, &f, k, dest)
                    ->UseRealTime();
            for (int k = 0; k < 4; ++k) {
                if (k == 3 && f.zoomed.cx > f.source.cx) continue;  // the area average only shrinks
                for (ETable table : {kLinear, kSigmoid})
                    for (int threads : {1, AllThreads()}) {
                        const std::string tail = std::string("/") + kKernelNames[k] + "/" + f.name + "/" +
                                                 kDestNames[d] + (table == kSigmoid ? "/sigmoid" : "") +
                                                 "/threads:" + std::to_string(threads);
                        benchmark::RegisterBenchmark(("ours" + tail).c_str(), BM_Ours, &f, k, dest, table, threads)
                            ->UseRealTime();
                        benchmark::RegisterBenchmark(("opencv" + tail).c_str(), BM_OpenCV, &f, k, dest, table,
                                                     threads)
                            ->UseRealTime();
                    }
            }
        }
    return 0;
}
const int registered = Register();

}  // namespace

BENCHMARK_MAIN();
