// Region measurements on a 16-bit 512 x 512 CT: the light oval's statistics
// at radius 200 (the oval's mask and the image's region statistics) beside
// OpenCV's meanStdDev and minMaxLoc under the same mask; the area of a
// 500-point free-hand outline beside fillPoly and countNonZero; and one drag
// step of a light oval (its statistics, label and the annotation layer's
// repaint of the tile).

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "annotations/AnnFree.h"
#include "annotations/AnnOval.h"
#include "annotations/AnnotationSet.h"
#include "bench/ViewportBenchSupport.h"
#include "platform/Graphics.h"

namespace {

constexpr int kSide = 512, kRadius = 200;

// Pixel i of the CT: a smooth ramp with a texture, all 16 bits used.
uint16_t CtPixel(int64_t i) {
    const int64_t x = i % kSide, y = i / kSide;
    return static_cast<uint16_t>((x * 97 + y * 61 + (x * y) % 251) & 0xffff);
}

// A tile showing the CT at 1:1 with its annotation set.
struct SCtTile {
    CBenchImagingHost imaging;
    DefaultTileHost host;
    CDcvImage* image = nullptr;
    CTileImg tile;
    std::unique_ptr<CAnnotationSet> set;

    SCtTile() {
        SetImagingHost(&imaging);
        SetTileHost(&host);
        image = NewBenchImage(kSide, 16, "1.2.3.49", "1", CtPixel);
        tile.AttachImage(image, nullptr);
        set = std::make_unique<CAnnotationSet>(&tile);
        tile.SetAnnotations(set.get());
        set->SetImageSize(SIZE{kSide, kSide});
        set->SetPlacement(0, 1.0, 1.0, POINT{0, 0});
        set->SetDisplayedSize(SIZE{kSide, kSide});
        set->SetPixelSpacing(0.7, 0.7);
    }
    ~SCtTile() {
        tile.SetAnnotations(nullptr);
        set.reset();
        tile.AttachImage(nullptr, nullptr);
        image->Release();
        SetTileHost(nullptr);
    }
    CAnnLight* AddLight() {
        auto* light = static_cast<CAnnLight*>(
            set->CreateAnnotation(kAnnLight, POINT{kSide / 2, kSide / 2}, RGB(255, 255, 0), SIZE{}, 0, nullptr));
        light->SetRadii(POINT{kRadius, kRadius});
        light->UpdateMeasurement();
        return light;
    }
};

// The oval's 1-bit mask (rows top first, 32-bit padded) as an 8-bit OpenCV
// mask over the whole image.
cv::Mat CvMaskOf(const CAnnOval& oval) {
    const std::vector<uint8_t> bits = oval.BuildMask();
    const int r = std::max(std::abs(oval.GetRadii().x), std::abs(oval.GetRadii().y)), side = 2 * r + 1;
    const int pitch = (side + 31) / 32 * 32;
    cv::Mat mask = cv::Mat::zeros(kSide, kSide, CV_8U);
    const POINT c = oval.GetOrigin();
    for (int j = 0; j < side; ++j)
        for (int i = 0; i < side; ++i) {
            const int bit = j * pitch + i, x = c.x - r + i, y = c.y - r + j;
            if (x < 0 || y < 0 || x >= kSide || y >= kSide) continue;
            if (bits[size_t(bit >> 3)] & (0x80 >> (bit & 7))) mask.at<uint8_t>(y, x) = 255;
        }
    return mask;
}

// What the program does when the oval changes: its mask, the image's
// statistics under it and the label text.
void BM_LightOvalStatistics(benchmark::State& state) {
    SCtTile t;
    CAnnLight* light = t.AddLight();
    for (auto _ : state) {
        light->UpdateMeasurement();
        benchmark::DoNotOptimize(light->GetStatistics().mean);
    }
    state.counters["pixels"] = double(light->GetStatistics().count);
    state.counters["mean"] = light->GetStatistics().mean;
}
BENCHMARK(BM_LightOvalStatistics)->Unit(benchmark::kMicrosecond);

// The image's statistics pass alone, under a mask built once.
void BM_RegionStatisticsPass(benchmark::State& state) {
    SCtTile t;
    CAnnLight* light = t.AddLight();
    const std::vector<uint8_t> mask = light->BuildMask();
    SRegionStatistics s;
    for (auto _ : state) {
        if (!t.image->GetRegionStatistics(light->GetOrigin(), SIZE{kRadius, kRadius}, mask.data(), mask.size(), s))
            state.SkipWithError("no statistics");
        benchmark::DoNotOptimize(s);
    }
    state.counters["pixels"] = double(s.count);
    state.counters["mean"] = s.mean;
    state.counters["max"] = s.maximum;
}
BENCHMARK(BM_RegionStatisticsPass)->Unit(benchmark::kMicrosecond);

// OpenCV under the same mask (the 8-bit mask built once, outside the loop).
void BM_OpenCVMeanStdDevMinMax(benchmark::State& state) {
    SCtTile t;
    CAnnLight* light = t.AddLight();
    cv::Mat pixels(kSide, kSide, CV_16U);
    for (int64_t i = 0; i < int64_t{kSide} * kSide; ++i) pixels.at<uint16_t>(int(i / kSide), int(i % kSide)) = CtPixel(i);
    const cv::Mat mask = CvMaskOf(*light);
    cv::Scalar mean, deviation;
    double minimum = 0, maximum = 0;
    for (auto _ : state) {
        cv::meanStdDev(pixels, mean, deviation, mask);
        cv::minMaxLoc(pixels, &minimum, &maximum, nullptr, nullptr, mask);
        benchmark::DoNotOptimize(mean);
        benchmark::DoNotOptimize(deviation);
        benchmark::ClobberMemory();
    }
    state.counters["pixels"] = double(cv::countNonZero(mask));
    state.counters["mean"] = mean[0];
    state.counters["max"] = maximum;
}
BENCHMARK(BM_OpenCVMeanStdDevMinMax)->Unit(benchmark::kMicrosecond);

// A closed 500-point outline around the image centre with a wavy rim.
std::vector<POINT> Outline() {
    std::vector<POINT> points;
    for (int i = 0; i < 500; ++i) {
        const double t = i * 2 * 3.141592653589793 / 500, r = 180 + 40 * std::sin(7 * t);
        points.push_back(POINT{kSide / 2 + int(std::lround(r * std::cos(t))), kSide / 2 + int(std::lround(r * std::sin(t)))});
    }
    return points;
}

void BM_FreeHandArea(benchmark::State& state) {
    SCtTile t;
    auto* outline = static_cast<CAnnFree*>(t.set->CreateAnnotation(kAnnFree, POINT{}, RGB(0, 255, 0), SIZE{}, 0, nullptr));
    outline->SetPoints(Outline());
    for (auto _ : state) {
        outline->UpdateMeasurement();
        benchmark::DoNotOptimize(outline->GetValue());
    }
    state.counters["points"] = double(outline->GetPoints().size());
    state.counters["pixels"] = double(outline->CountInsidePixels());
}
BENCHMARK(BM_FreeHandArea)->Unit(benchmark::kMicrosecond);

// fillPoly counts the outline's own pixels too, so its count is a little
// larger than the count of pixel centres inside.
void BM_OpenCVFillPolyCountNonZero(benchmark::State& state) {
    std::vector<cv::Point> points;
    for (POINT p : Outline()) points.emplace_back(p.x, p.y);
    const std::vector<std::vector<cv::Point>> polygons{points};
    cv::Mat canvas(kSide, kSide, CV_8U);
    int count = 0;
    for (auto _ : state) {
        canvas.setTo(0);
        cv::fillPoly(canvas, polygons, cv::Scalar(255), cv::LINE_8);
        count = cv::countNonZero(canvas);
        benchmark::DoNotOptimize(count);
    }
    state.counters["points"] = double(points.size());
    state.counters["pixels"] = double(count);
}
BENCHMARK(BM_OpenCVFillPolyCountNonZero)->Unit(benchmark::kMicrosecond);

// One step of dragging a light oval by a pixel: the statistics and label
// follow, and the annotation layer repaints the tile's picture.
void BM_LightOvalDragStep(benchmark::State& state) {
    SCtTile t;
    CAnnLight* light = t.AddLight();
    gfx::CBitmap bitmap(kSide, kSide);
    light->BeginDrag(kPartWhole);
    const POINT start = t.set->ImageToScreen(light->GetOrigin());
    int step = 0;
    for (auto _ : state) {
        RECT dirty{};
        step = 1 - step;
        light->DragTo(POINT{start.x + step, start.y}, kPartWhole, dirty);
        gfx::CGraphics g(bitmap);
        t.set->Draw(g, 1.0);
        benchmark::DoNotOptimize(light->GetStatistics().mean);
    }
    state.counters["pixels"] = double(light->GetStatistics().count);
}
BENCHMARK(BM_LightOvalDragStep)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
