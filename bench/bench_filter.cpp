// The convolution filter on a 2048 x 2048 16-bit frame with kernels of 5, 15,
// 25 and 31 pixels, next to OpenCV's filter2D with the same kernel and edge
// replication at the same thread count, on 16-bit samples and on its 32-bit
// float route (convert, filter2D or sepFilter2D, convert back) (our bands on the render pool, its
// workers at the default priority as OpenCV's are); and a whole processed-copy
// run (a sharpening filter) on the image scheduler with one and with all
// workers.

#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <barrier>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "imaging/ConvolutionFilter.h"
#include "imaging/GeneratorStore.h"
#include "imaging/PixelImage.h"
#include "imaging/ProcessedImage.h"
#include "settings/Scheduler.h"

#include "BenchPool.h"

namespace {

constexpr int kSide = 2048;

struct SFrame {
    CDicomImageM16* input;
    CDicomImageM16* output;
    SFrame() : input(new CDicomImageM16), output(new CDicomImageM16) {
        for (CDicomImageM16* image : {input, output}) {
            image->SetSize(kSide, kSide);
            image->SetPixelSource(new CMemoryPixelSource(image->GetByteSize()));
            image->SetStoredDepth(12);
        }
        std::mt19937 rng(1);
        CPixelPin pin(*input);
        auto* p = reinterpret_cast<uint16_t*>(input->GetData());
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x)
                p[static_cast<size_t>(y) * kSide + x] = static_cast<uint16_t>((x * 3 + y * 2 + (rng() & 255)) & 4095);
    }
};

SFrame& Frame() {
    static SFrame frame;
    return frame;
}

// A Gaussian kernel of the given size, summing to 1.
std::vector<double> Kernel(int n) {
    const double radius = (n - 1) / 2.0;
    auto k = SampleRadialKernel(radius, true, [&](double x) { return std::exp(-4 * x * x / radius); });
    return k->weights;
}

CRenderPool& Pool() {
    static CRenderPool* pool = NewPoolAtNormalPriority();
    return *pool;
}

// One horizontal band of the frame through the processor.
class CFilterBand final : public IThreadRun {
public:
    CFilterBand(SBaseKernelMatrix& processor, SFrame& frame, int32_t top, int32_t height)
        : m_processor(processor), m_frame(frame), m_top(top), m_height(height) {}
    void Run() override {
        std::atomic<int32_t> run{0};
        int32_t left = 0, top = m_top, width = kSide, height = m_height;
        m_processor.Process(nullptr, *m_frame.input, *m_frame.output, nullptr, left, top, width, height, run);
    }

private:
    SBaseKernelMatrix& m_processor;
    SFrame& m_frame;
    int32_t m_top, m_height;
};

void BM_Convolution(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const int threads = static_cast<int>(state.range(1));
    SFrame& f = Frame();
    auto processor = CRefPtr<SBaseKernelMatrix>::Adopt(
        static_cast<SBaseKernelMatrix*>(f.input->CreateProcessor(kProcessorConvolution, nullptr)));
    const std::vector<double> w = Kernel(n);
    processor->SetKernel(n, w.data());
    CPixelPin a(*f.input), b(*f.output);
    // One band per thread asked for; a single thread runs its band inline.
    std::vector<CFilterBand> bands;
    for (int t = 0; t < threads; ++t)
        bands.emplace_back(*processor, f, kSide * t / threads, kSide * (t + 1) / threads - kSide * t / threads);
    std::vector<IThreadRun*> runs;
    for (auto& band : bands) runs.push_back(&band);
    CRenderPool* pool = threads > 1 ? &Pool() : nullptr;
    for (auto _ : state) {
        if (pool)
            pool->RunBands(runs.data(), static_cast<uint32_t>(runs.size()));
        else
            bands.front().Run();
        benchmark::DoNotOptimize(f.output->GetData());
    }
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}

void BM_OpenCVFilter2D(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    cv::setNumThreads(static_cast<int>(state.range(1)));
    SFrame& f = Frame();
    CPixelPin a(*f.input), b(*f.output);
    cv::Mat src(kSide, kSide, CV_16UC1, f.input->GetData());
    cv::Mat dst(kSide, kSide, CV_16UC1, f.output->GetData());
    const std::vector<double> w = Kernel(n);
    cv::Mat kernel(n, n, CV_64F, const_cast<double*>(w.data()));
    // Warm: its threads and scratch buffers exist before timing, as ours do.
    cv::filter2D(src, dst, -1, kernel, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
    for (auto _ : state) {
        cv::filter2D(src, dst, -1, kernel, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
        benchmark::DoNotOptimize(dst.data);
    }
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
    cv::setNumThreads(-1);
}

// OpenCV at its best for the same 16-bit output: the frame converted to
// 32-bit floats, filtered there (filter2D, or sepFilter2D with the kernel's
// two factors where it is their product), and converted back with rounding.
void BM_OpenCVFloatRoute(benchmark::State& state, bool separable) {
    const int n = static_cast<int>(state.range(0));
    cv::setNumThreads(static_cast<int>(state.range(1)));
    SFrame& f = Frame();
    CPixelPin a(*f.input), b(*f.output);
    cv::Mat src(kSide, kSide, CV_16UC1, f.input->GetData());
    cv::Mat dst(kSide, kSide, CV_16UC1, f.output->GetData());
    const std::vector<double> w = Kernel(n);
    cv::Mat kernel;
    cv::Mat(n, n, CV_64F, const_cast<double*>(w.data())).convertTo(kernel, CV_32F);
    // The factors: the centre column, and the centre row over the centre weight.
    const int c = n / 2;
    cv::Mat column(n, 1, CV_32F), row(1, n, CV_32F);
    for (int i = 0; i < n; ++i) {
        column.at<float>(i) = static_cast<float>(w[static_cast<size_t>(i) * n + c]);
        row.at<float>(i) = static_cast<float>(w[static_cast<size_t>(c) * n + i] / w[static_cast<size_t>(c) * n + c]);
    }
    if (separable) {
        double worst = 0;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                worst = std::max(worst, std::abs(w[static_cast<size_t>(i) * n + j] -
                                                 double(column.at<float>(i)) * row.at<float>(j)));
        if (worst > 1e-6) {
            state.SkipWithError("the kernel is not the product of two factors");
            return;
        }
    }
    cv::Mat in32, out32;
    auto once = [&] {
        src.convertTo(in32, CV_32F);
        if (separable)
            cv::sepFilter2D(in32, out32, CV_32F, row, column, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
        else
            cv::filter2D(in32, out32, CV_32F, kernel, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
        out32.convertTo(dst, CV_16U);
    };
    once();  // its buffers and threads exist before timing, as ours do
    for (auto _ : state) {
        once();
        benchmark::DoNotOptimize(dst.data);
    }
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
    cv::setNumThreads(-1);
}
void BM_OpenCVFloatFilter2D(benchmark::State& state) { BM_OpenCVFloatRoute(state, false); }
void BM_OpenCVFloatSepFilter2D(benchmark::State& state) { BM_OpenCVFloatRoute(state, true); }

struct SWaitSink : IProcessingCompletionSink {
    std::mutex lock;
    std::condition_variable cv;
    int done = 0;
    void PostProcessingDone(SImageProcessingData* record) override {
        record->Release();
        std::lock_guard guard(lock);
        ++done;
        cv.notify_all();
    }
};

void BM_ProcessedCopyRun(benchmark::State& state) {
    const int workers = static_cast<int>(state.range(0));
    CIPGeneratorStore store;
    store.Populate();
    CScheduler scheduler(12, workers, workers, 0, true);
    SWaitSink sink;
    SProcessingEnvironment env;
    env.scheduler = &scheduler;
    env.completion = &sink;
    env.processors = workers;
    SFrame& f = Frame();
    auto* copy = new CProcessedDicomImageData(f.input, env);
    auto* sharp = store.GetGeneratorAt(store.GetGeneratorPosition(0));
    copy->AddPresetFilters(sharp->GetPresetAt(sharp->GetPresetPosition(2)));  // "Large": 13 x 13
    copy->SetPriority(300);
    for (auto _ : state) {
        copy->SetCompletionRecord(CRefPtr<SImageProcessingData>(new SImageProcessingData).Get());
        const int before = sink.done;
        copy->StartProcessing();
        std::unique_lock lock(sink.lock);
        sink.cv.wait(lock, [&] { return sink.done > before; });
        lock.unlock();
        copy->MakeResultCurrent();
    }
    copy->Release();
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}

void ConvolutionArgs(benchmark::internal::Benchmark* b) {
    for (int n : {5, 15, 25, 31})
        for (int threads : {1, AllThreads()}) b->Args({n, threads});
    b->ArgNames({"kernel", "threads"})->Unit(benchmark::kMillisecond)->UseRealTime();
}

}  // namespace

BENCHMARK(BM_Convolution)->Apply(ConvolutionArgs);
BENCHMARK(BM_OpenCVFilter2D)->Apply(ConvolutionArgs);
BENCHMARK(BM_OpenCVFloatFilter2D)->Apply(ConvolutionArgs);
BENCHMARK(BM_OpenCVFloatSepFilter2D)->Apply(ConvolutionArgs);
BENCHMARK(BM_ProcessedCopyRun)
    ->Arg(1)
    ->Arg(AllThreads())
    ->ArgName("workers")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
