// Annotations on a 1920 x 1080 tile: 1000 rulers with tick marks drawn
// through the annotation set beside the same strokes in plain Cairo; the
// hit test of one pointer move among 1000 annotations through the view's
// tracker manager beside asking every annotation in turn; a 512 x 512
// overlay plane masked and blended into a 2048 x 2048 picture beside
// OpenCV's resize and addWeighted; and a 10,000-line figure text read and
// written.

#include <benchmark/benchmark.h>

#include <cairo.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "annotations/AnnRuler.h"
#include "annotations/AnnotationSet.h"
#include "annotations/OverlayPlanes.h"
#include "dicom/DcvOverlay.h"
#include "platform/Graphics.h"
#include "viewport/TileImg.h"
#include "viewport/TrackerManager.h"
#include "viewport/TrackerObject.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080, kCount = 1000;

struct SSegment {
    POINT a, b;
};

std::vector<SSegment> Segments() {
    std::mt19937 random(48);
    std::uniform_int_distribution<int> x(40, kWidth - 40), y(40, kHeight - 40), length(40, 300);
    std::uniform_real_distribution<double> angle(0, 6.283185307179586);
    std::vector<SSegment> out;
    for (int i = 0; i < kCount; ++i) {
        const POINT a{x(random), y(random)};
        const double t = angle(random), l = length(random);
        out.push_back({a, POINT{a.x + static_cast<int>(l * std::cos(t)), a.y + static_cast<int>(l * std::sin(t))}});
    }
    return out;
}

// A tile of 1920 x 1080 image pixels shown at 1:1 with 1000 rulers of
// 0.5 mm pixels.
struct SRulerTile {
    explicit SRulerTile(bool labels) : set(&tile) {
        tile.m_sizeImage = SIZE{kWidth, kHeight};
        tile.SetAnnotations(&set);
        set.SetImageSize(SIZE{kWidth, kHeight});
        set.SetPlacement(0, 1.0, 1.0, POINT{0, 0});
        set.SetDisplayedSize(SIZE{kWidth, kHeight});
        for (const SSegment& s : Segments()) {
            auto* ruler = static_cast<CAnnRuler*>(set.CreateAnnotation(kAnnRuler, s.a, RGB(255, 255, 0), SIZE{}, 0, nullptr));
            ruler->SetSecondPoint(s.b);
            ruler->SetPixelSpacing(0.5, 0.5);
            ruler->SetShowTicks(true);
            ruler->SetShowIndex(labels);
            ruler->SetShowValue(labels);
            ruler->UpdateMeasurement();
            rulers.push_back(ruler);
        }
    }
    ~SRulerTile() { tile.SetAnnotations(nullptr); }
    CTileImg tile;
    CAnnotationSet set;
    std::vector<CAnnRuler*> rulers;
};

void BM_RulersWithTicks(benchmark::State& state) {
    SRulerTile t(state.range(0) != 0);
    gfx::CBitmap bitmap(kWidth, kHeight);
    for (auto _ : state) {
        gfx::CGraphics g(bitmap);
        g.SetSmoothingMode(gfx::SmoothingMode::AntiAlias);
        t.set.Draw(g, 1.0);
        benchmark::DoNotOptimize(bitmap.GetPixel(0, 0));
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_RulersWithTicks)->ArgName("labels")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The strokes the rulers draw (segment, tick marks every 4 pixels with a
// major one every tenth, end bars), each with its shadow one pixel right
// and down, stroked one by one in plain Cairo.
void BM_RulerStrokesInPlainCairo(benchmark::State& state) {
    struct SStroke {
        double x0, y0, x1, y1;
    };
    std::vector<SStroke> strokes;
    for (const SSegment& s : Segments()) {
        const double dx = s.b.x - s.a.x, dy = s.b.y - s.a.y, length = std::max(1.0, std::hypot(dx, dy));
        const double nx = dy * 8 / length, ny = -dx * 8 / length;
        strokes.push_back({double(s.a.x), double(s.a.y), double(s.b.x), double(s.b.y)});
        int majorEvery = 10;
        const double value = length * 0.5, step = CAnnRuler::TickStep(value / length * 4, majorEvery);
        int index = 0;
        for (double d = 0; d < value && step > 0; d = ++index * step) {
            const double f = d / value, k = index % majorEvery == 0 ? 1.5 : 1.0;
            const double x = s.a.x + dx * f, y = s.a.y + dy * f;
            strokes.push_back({x - nx * k / 2, y - ny * k / 2, x + nx * k / 2, y + ny * k / 2});
        }
        strokes.push_back({s.b.x - nx * 0.75, s.b.y - ny * 0.75, s.b.x + nx * 0.75, s.b.y + ny * 0.75});
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    for (auto _ : state) {
        cairo_t* cr = cairo_create(surface);
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
        for (const SStroke& s : strokes) {
            cairo_set_source_rgba(cr, 0, 0, 0, 0.5);
            cairo_set_line_width(cr, 1.5);
            cairo_move_to(cr, s.x0 + 1, s.y0 + 1);
            cairo_line_to(cr, s.x1 + 1, s.y1 + 1);
            cairo_stroke(cr);
            cairo_set_source_rgb(cr, 1, 1, 0);
            cairo_set_line_width(cr, 1);
            cairo_move_to(cr, s.x0, s.y0);
            cairo_line_to(cr, s.x1, s.y1);
            cairo_stroke(cr);
        }
        cairo_destroy(cr);
        cairo_surface_flush(surface);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
    }
    cairo_surface_destroy(surface);
    state.SetItemsProcessed(state.iterations() * kCount);
    state.counters["strokes"] = double(strokes.size());
}
BENCHMARK(BM_RulerStrokesInPlainCairo)->Unit(benchmark::kMillisecond);

std::vector<POINT> Moves() {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> x(0, kWidth - 1), y(0, kHeight - 1);
    std::vector<POINT> out(4096);
    for (POINT& p : out) p = POINT{x(random), y(random)};
    return out;
}

// One pointer move through the view's tracker manager, whose tree asks only
// the annotations near the pointer.
void BM_HitTestThroughTheTrackerManager(benchmark::State& state) {
    SRulerTile t(true);
    {
        gfx::CBitmap bitmap(kWidth, kHeight);
        gfx::CGraphics g(bitmap);
        t.set.Draw(g, 1.0);  // the labels' extents
    }
    CTrackerManager trackers;
    trackers.SetClientSize(SIZE{kWidth, kHeight});
    t.set.AttachTrackers(&trackers);
    const std::vector<POINT> moves = Moves();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(trackers.OnMouseMessage(kTrackMove, moves[i++ & 4095], 0));
    }
    t.set.DetachTrackers();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HitTestThroughTheTrackerManager);

// The same move asking every annotation in turn.
void BM_HitTestLinearScan(benchmark::State& state) {
    SRulerTile t(true);
    {
        gfx::CBitmap bitmap(kWidth, kHeight);
        gfx::CGraphics g(bitmap);
        t.set.Draw(g, 1.0);
    }
    const std::vector<POINT> moves = Moves();
    size_t i = 0;
    for (auto _ : state) {
        const POINT p = moves[i++ & 4095];
        ITrackerObjectAction* hit = nullptr;
        for (CAnnRuler* ruler : t.rulers) {
            int score = 0;
            bool cursor = false;
            if ((hit = ruler->HitTest(kTrackMove, p, 0, score, cursor)) != nullptr) break;
        }
        benchmark::DoNotOptimize(hit);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HitTestLinearScan);

// A 512 x 512 plane of scattered blocks.
std::vector<uint8_t> PlaneBits() {
    std::vector<uint8_t> bits(512 * 512 / 8, 0);
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 512; ++x)
            if (((x / 24) + (y / 16)) % 3 == 0) bits[size_t(y * 512 + x) / 8] |= uint8_t(1u << ((y * 512 + x) % 8));
    return bits;
}

// The plane enlarged four times with smoothing (bilinear coverage) and
// blended into a 2048 x 2048 picture.
void BM_OverlayMaskAndBlend(benchmark::State& state) {
    CDcvOverlay* plane = CDcvOverlay::FromBits(512, 512, 1, 1, 'G', PlaneBits());
    gfx::CBitmap bitmap(2048, 2048);
    const RECT display{0, 0, 2048, 2048};
    for (auto _ : state) {
        gfx::CGraphics g(bitmap);
        DrawOverlayPlane(g, *plane, RGB(255, 255, 0), display, display, SIZE{2048, 2048}, 0, true, SIZE{512, 512});
        benchmark::DoNotOptimize(bitmap.GetPixel(0, 0));
    }
    plane->Release();
    state.SetBytesProcessed(state.iterations() * 2048 * 2048 * 4);
}
BENCHMARK(BM_OverlayMaskAndBlend)->Unit(benchmark::kMillisecond);

// The mask alone, without the blend.
void BM_OverlayMaskOnly(benchmark::State& state) {
    CDcvOverlay* plane = CDcvOverlay::FromBits(512, 512, 1, 1, 'G', PlaneBits());
    const RECT display{0, 0, 2048, 2048};
    for (auto _ : state)
        benchmark::DoNotOptimize(BuildOverlayMask(*plane, display, display, SIZE{2048, 2048}, 0, true, SIZE{512, 512}));
    plane->Release();
}
BENCHMARK(BM_OverlayMaskOnly)->Unit(benchmark::kMillisecond);

// OpenCV: the plane as bytes resized bilinearly to 2048 x 2048, turned to
// four channels and blended half and half into the picture.
void BM_OpenCVResizeAndAddWeighted(benchmark::State& state) {
    const std::vector<uint8_t> bits = PlaneBits();
    cv::Mat plane(512, 512, CV_8UC1);
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 512; ++x)
            plane.at<uint8_t>(y, x) = (bits[size_t(y * 512 + x) / 8] >> ((y * 512 + x) % 8)) & 1 ? 255 : 0;
    cv::Mat picture(2048, 2048, CV_8UC4, cv::Scalar(40, 40, 40, 255)), resized, layer;
    for (auto _ : state) {
        cv::resize(plane, resized, cv::Size(2048, 2048), 0, 0, cv::INTER_LINEAR);
        cv::cvtColor(resized, layer, cv::COLOR_GRAY2BGRA);
        cv::addWeighted(picture, 0.5, layer, 0.5, 0, picture);
        benchmark::DoNotOptimize(picture.data);
    }
    state.SetBytesProcessed(state.iterations() * 2048 * 2048 * 4);
}
BENCHMARK(BM_OpenCVResizeAndAddWeighted)->Unit(benchmark::kMillisecond);

// A figure text of the two header lines and 9,998 ruler lines.
std::string FigureText() {
    std::string text = "sized 512 512 0 0\nlight 40 400 0 0\n";
    std::mt19937 random(3);
    std::uniform_int_distribution<int> c(0, 511);
    for (int i = 0; i < 9998; ++i)
        text += "ruler_x " + std::to_string(i + 1) + " 00ffff " + std::to_string(c(random)) + " " +
                std::to_string(c(random)) + " 0 1 0 0 0 0 0 | " + std::to_string(c(random)) + " " +
                std::to_string(c(random)) + " 12.5+mm 1 0 0 0\n";
    return text;
}

void BM_FigureTextRead(benchmark::State& state) {
    const std::string text = FigureText();
    size_t objects = 0;
    for (auto _ : state) {
        CAnnotationSet set;
        set.SetImageSize(SIZE{512, 512});
        benchmark::DoNotOptimize(set.ParseFigureText(text, SIZE{512, 512}, false));
        objects = set.Own().size();
    }
    state.counters["objects"] = double(objects);
    state.SetBytesProcessed(state.iterations() * int64_t(text.size()));
}
BENCHMARK(BM_FigureTextRead)->Unit(benchmark::kMillisecond);

void BM_FigureTextWrite(benchmark::State& state) {
    const std::string text = FigureText();
    CAnnotationSet set;
    set.SetImageSize(SIZE{512, 512});
    set.ParseFigureText(text, SIZE{512, 512}, false);
    size_t bytes = 0;
    for (auto _ : state) {
        const std::string out = set.WriteText(false);
        bytes = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["objects"] = double(set.Own().size());
    state.SetBytesProcessed(state.iterations() * int64_t(bytes));
}
BENCHMARK(BM_FigureTextWrite)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
