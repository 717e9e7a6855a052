// The print page: RenderPage of a 2 × 3 page of 512² grey images onto an A4
// page at 300 and 600 dpi beside OpenCV's bicubic resize of the same pixels
// into the same cells (one thread each), and the preview's paging: one 2 × 3
// page drawn into a 1920 × 1080 panel.

#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <memory>
#include <vector>

#include "bench/DiscImages.h"
#include "print/PrintJob.h"
#include "print/PrintPage.h"
#include "tests/imaging/RenderTestSupport.h"
#include "tests/viewport/TileTestSupport.h"

namespace {

constexpr int kSide = 512;

// Six images with a CT-like disc of values on a dark ground.
struct SPageImages {
    SPageImages() {
        SetImagingHost(&host);
        for (int i = 0; i < 6; ++i) {
            const std::shared_ptr<uint8_t[]> bytes = DiscImageBytes(kSide, i);
            images.push_back(GreyImageOf(bytes, kSide, kSide));
            grey.push_back(cv::Mat(kSide, kSide, CV_8UC1, bytes.get()).clone());
            figures.push_back(std::make_unique<CFigureData>(images.back().get()));
            list.push_back(figures.back().get());
        }
        settings.grid = SPageGrid{0, 3, 2};
        settings.headerSize = 0;
    }
    ~SPageImages() {
        figures.clear();
        images.clear();
        SetImagingHost(nullptr);
    }
    render_test::CTestHost host;
    std::vector<TestImage> images;
    std::vector<std::unique_ptr<CFigureData>> figures;
    std::vector<CFigureData*> list;
    std::vector<cv::Mat> grey;
    SPageRenderSettings settings;
};

SPageImages& Images() {
    static SPageImages images;
    return images;
}

const SMediaSize kA4{21000, 29700, 0, 0, 0, 0};

void BM_RenderPrintPage(benchmark::State& state) {
    SPageImages& s = Images();
    const SIZE size = JobPageSize(kA4, static_cast<int>(state.range(0)), false);
    for (auto _ : state) {
        auto page = RenderJobPage(s.list, 0, size, SPageMargins{}, s.settings);
        benchmark::DoNotOptimize(page->Row(0));
    }
    state.counters["pixels"] = double(size.cx) * size.cy;
}
BENCHMARK(BM_RenderPrintPage)->Arg(300)->Arg(600)->Unit(benchmark::kMillisecond);

// The same cells filled by OpenCV: each image fitted into its cell (aspect
// kept), bicubic, grey to BGRA, on a white page.
void BM_OpenCvResizeCells(benchmark::State& state) {
    SPageImages& s = Images();
    cv::setNumThreads(1);
    const SIZE size = JobPageSize(kA4, static_cast<int>(state.range(0)), false);
    const auto cells = PageTileRects(RECT{0, 0, size.cx, size.cy}, SPageMargins{}, 0, s.settings.grid);
    for (auto _ : state) {
        cv::Mat page(size.cy, size.cx, CV_8UC4, cv::Scalar(255, 255, 255, 255));
        for (size_t i = 0; i < cells.size(); ++i) {
            const int w = cells[i].right - cells[i].left, h = cells[i].bottom - cells[i].top;
            const int side = std::min(w, h);
            cv::Mat resized, coloured;
            cv::resize(s.grey[i], resized, cv::Size(side, side), 0, 0, cv::INTER_CUBIC);
            cv::cvtColor(resized, coloured, cv::COLOR_GRAY2BGRA);
            coloured.copyTo(page(cv::Rect(cells[i].left + (w - side) / 2, cells[i].top + (h - side) / 2, side, side)));
        }
        benchmark::DoNotOptimize(page.data);
    }
}
BENCHMARK(BM_OpenCvResizeCells)->Arg(300)->Arg(600)->Unit(benchmark::kMillisecond);

// One page of the preview in a 1920 × 1080 panel, as paging draws it.
void BM_PreviewPage(benchmark::State& state) {
    SPageImages& s = Images();
    auto surface = std::make_shared<CPixelSurface>(1920, 1080);
    const RECT page = FitPageRect(RECT{0, 0, 1920, 1080}, 1.41, 8);
    SPageRenderSettings preview = s.settings;
    preview.printing = false;
    preview.letterbox = true;
    for (auto _ : state) {
        gfx::CGraphics g(surface);
        g.Clear(gfx::Color(255, 60, 60, 60));
        RenderPage(g, s.list, 0, page, SPageMargins{}, preview);
        benchmark::DoNotOptimize(surface->Row(0));
    }
}
BENCHMARK(BM_PreviewPage)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
