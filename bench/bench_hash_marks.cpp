// The hash marks of a stack: a coronal tile that shows the lines of every
// image of a 2000-image axial panel (1 mm apart, no thinning), painted into
// a 1024 x 1024 bitmap. Three ways per paint: the lines built again against
// the panel and stroked, as the paint does now; built only when the cache
// key (panel, its reference image, its grid) changed, then stroked; and
// Cairo alone stroking the same 2000 segments (the floor of any paint).
// Items per second are paints per second.

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/ViewportBenchSupport.h"
#include "platform/OffscreenBitmap.h"
#include "viewport/LocalizerLines.h"

namespace {

constexpr int kImages = 2000, kSide = 64, kView = 1024;
constexpr const char* kFrame = "1.2.826.0.1.3680043.9.7.1";

class CReferencePanelHost final : public IImagePanelHost {
public:
    CImagePanel* GetActivePanel() const override { return active; }
    CImagePanel* active = nullptr;
};

// A plane of the stack's frame: an axial slice at height z, or the coronal
// tile's plane through the stack (rows along z).
void Describe(DicomObjectInfo& info, bool coronal, double z) {
    info.frameOfReferenceUid = std::string(kFrame);
    info.frame.validFields |= FrameInfo::kImagePosition | FrameInfo::kImageOrientation | FrameInfo::kPixelSpacing;
    info.frame.pixelSpacingX = 1.0;
    info.frame.pixelSpacingY = coronal ? double(kImages) / kSide : 1.0;
    if (coronal) {
        info.frame.position = {-kSide / 2.0, 0.0, double(kImages)};
        info.frame.orientation = {1, 0, 0, 0, 0, -1};
    } else {
        info.frame.position = {-kSide / 2.0, -kSide / 2.0, z};
        info.frame.orientation = {1, 0, 0, 0, 1, 0};
    }
}

struct SWorld : SBenchPanelWorld {
    CReferencePanelHost reference;
    std::unique_ptr<CImagePanel> target;
    CDcvImage* coronal = nullptr;
    CTileImg* tile = nullptr;
    SOffscreenBitmap bitmap;
    const RECT clip{0, 0, kView, kView};

    SWorld() : SBenchPanelWorld(SIZE{512, 512}) {
        auto shared = std::shared_ptr<uint16_t[]>(new uint16_t[size_t(kSide) * kSide]());
        for (int k = 0; k < kImages; ++k)
            AddImage(NewBenchImage(kSide, 12, "1.2.3.10." + std::to_string(k), std::to_string(k + 1), nullptr, shared,
                                   [k](DicomObjectInfo& info) { Describe(info, false, double(k)); }));
        Show(1);
        reference.active = panel.get();
        SetImagePanelHost(&reference);
        coronal = NewBenchImage(kSide, 12, "1.2.3.11", "1", nullptr, shared,
                                [](DicomObjectInfo& info) { Describe(info, true, 0.0); });
        coronal->SetHashMarkFlag(1);
        target = std::make_unique<CImagePanel>();
        target->m_nDisplayState = 3;
        target->m_bHasGridCell = true;
        target->Create(nullptr, RECT{0, 0, kView, kView});
        auto owned = std::make_unique<CTileImg>();
        tile = owned.get();
        tile->AttachImage(coronal, target.get());
        target->AddTile(std::move(owned));
        target->SetTileMode(1, 1, 0, true, false);
        DrainBenchMessages();
        bitmap.Create(clip, false);
    }
    ~SWorld() {
        target.reset();
        DrainBenchMessages();
        if (coronal != nullptr) coronal->Release();
    }
    // Every image of the stack gave a line.
    bool Ready() {
        if (tile == nullptr || bitmap.bits == nullptr) return false;
        tile->UpdateLocalizerLines(panel.get(), true);
        return tile->GetMainLocalizerLine().valid != 0 && tile->GetLocalizerLines().size() + 1 == size_t(kImages);
    }
    void Paint(bool force) {
        HDC dc = bitmap.BeginPaint();
        tile->UpdateLocalizerLines(panel.get(), force);
        tile->StrokeLocalizerLines(dc, clip, 1.0);
        bitmap.EndPaint(dc);
    }
};

void BM_HashMarksRebuiltEveryPaint(benchmark::State& state) {
    SWorld world;
    if (!world.Ready()) {
        state.SkipWithError("the stack gave no hash marks");
        return;
    }
    for (auto _ : state) world.Paint(true);
    state.SetItemsProcessed(state.iterations());
}

void BM_HashMarksRebuiltOnAChangeOnly(benchmark::State& state) {
    SWorld world;
    if (!world.Ready()) {
        state.SkipWithError("the stack gave no hash marks");
        return;
    }
    for (auto _ : state) world.Paint(false);
    if (world.tile->GetLocalizerLines().size() + 1 != size_t(kImages)) state.SkipWithError("the lines went");
    state.SetItemsProcessed(state.iterations());
}

void BM_HashMarksCairoStrokeFloor(benchmark::State& state) {
    SWorld world;
    if (!world.Ready()) {
        state.SkipWithError("the stack gave no hash marks");
        return;
    }
    struct SSegment {
        double x1, y1, x2, y2, width;
    };
    std::vector<SSegment> segments;
    auto add = [&](const SLocalizerLine& line) {
        SSegment s{};
        world.tile->LocalizerLineInView(line, s.x1, s.y1, s.x2, s.y2);
        s.width = line.width;
        segments.push_back(s);
    };
    for (const SLocalizerLine& line : world.tile->GetLocalizerLines()) add(line);
    add(world.tile->GetMainLocalizerLine());
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kView, kView);
    for (auto _ : state) {
        cairo_t* cr = cairo_create(surface);
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
        cairo_set_source_rgba(cr, 0.0, 0.8, 0.8, 0x60 / 255.0);
        for (const SSegment& s : segments) {
            cairo_set_line_width(cr, s.width);
            cairo_move_to(cr, s.x1, s.y1);
            cairo_line_to(cr, s.x2, s.y2);
            cairo_stroke(cr);
        }
        cairo_destroy(cr);
        cairo_surface_flush(surface);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
    }
    cairo_surface_destroy(surface);
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_HashMarksRebuiltEveryPaint)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HashMarksRebuiltOnAChangeOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HashMarksCairoStrokeFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
