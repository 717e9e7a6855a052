// Restoring an image panel of a 2000-image series from its state line, in
// the normal form (the head names the series) and the detailed form (every
// tile listed by its UIDs and figure text), beside making the same panel
// straight from its figures (CImagePanel::CreateForFigures, the floor).
// The document is the tests' synthetic one, whose look-ups walk its images.
// Then the completion of a figure list to its series ("fullgroup") at 2000
// images and at ten times that (every other image listed, in reverse), which
// grows as n log n.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/FuzzLayout.h"
#include "layout/ImageCellPanel.h"
#include "layout/ImageDocument.h"
#include "tests/layout/SyntheticDocument.h"
#include "viewport/ImagePanel.h"
#include "viewport/TileImg.h"

namespace {

int ImageCount() {
    const char* given = std::getenv("QV_BENCH_RESTORE_IMAGES");
    const int n = given != nullptr ? std::atoi(given) : 2000;
    return n > 0 && n <= 20000 ? n : 2000;
}

struct SWorld {
    SWorld() : document(ImageCount(), 1, 1), images(document) {
        page = ReusedFuzzGrid().collection.GetPage(0);
        if (page == nullptr) std::abort();
        for (const TestImage& image : document.studies[0].series[0].images) {
            SPanelFigure figure;
            figure.image = image.get();
            figures.push_back(figure);
        }
        // The lines a panel of the whole series writes.
        std::unique_ptr<CImagePanel> made = CImagePanel::NewForFigures(page->GetSafeHwnd(), RECT{0, 0, 400, 400},
                                                                       figures, CImagePanel::SCreation{});
        if (!made) std::abort();
        made->m_pSeriesNaming = &document;
        made->WriteStateLine(normal, 0);
        made->WriteStateLine(detailed, 1);
    }
    qvtest::CSyntheticDocument document;
    CImageDocument images;
    CGridPage* page = nullptr;
    PanelFigureList figures;
    std::string normal, detailed;
};

SWorld& World() {
    static SWorld* world = new SWorld();  // made once, kept to the end
    return *world;
}

void Restore(benchmark::State& state, const std::string& line) {
    SWorld& w = World();
    size_t tiles = 0;
    for (auto _ : state) {
        std::unique_ptr<ICellPanel> panel = w.images.CreatePanel(*w.page, "image", line, nullptr);
        auto* image = dynamic_cast<CImageCellPanel*>(panel.get());
        if (image == nullptr) {
            state.SkipWithError("the line made no panel");
            return;
        }
        tiles = image->Panel().GetTiles().size();
    }
    state.counters["tiles"] = static_cast<double>(tiles);
    state.counters["line bytes"] = static_cast<double>(line.size());
}

void BM_RestoreNormalLine(benchmark::State& state) { Restore(state, World().normal); }
void BM_RestoreDetailedLine(benchmark::State& state) { Restore(state, World().detailed); }

void BM_CreateForFigures(benchmark::State& state) {
    SWorld& w = World();
    size_t tiles = 0;
    for (auto _ : state) {
        std::unique_ptr<CImagePanel> panel = CImagePanel::NewForFigures(w.page->GetSafeHwnd(), RECT{0, 0, 400, 400},
                                                                        w.figures, CImagePanel::SCreation{});
        if (!panel) {
            state.SkipWithError("no panel");
            return;
        }
        tiles = panel->GetTiles().size();
    }
    state.counters["tiles"] = static_cast<double>(tiles);
}

void BM_CompleteFigureListToSeries(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0));
    qvtest::CSyntheticDocument document(static_cast<int>(n), 1, 1);
    std::vector<CDcvImage*> series;
    for (const TestImage& image : document.studies[0].series[0].images) series.push_back(image.get());
    PanelFigureList listed;
    for (size_t i = n; i-- > 0;)
        if (i % 2 == 1) listed.push_back(SPanelFigure{series[i], nullptr, {}, true});
    size_t tiles = 0;
    for (auto _ : state) {
        PanelFigureList figures = listed;
        CompleteFigureListToSeries(figures, series, n + 1);
        tiles = figures.size();
        benchmark::DoNotOptimize(figures.data());
    }
    if (tiles != n) state.SkipWithError("the series was not completed");
    state.counters["tiles"] = static_cast<double>(tiles);
}

}  // namespace

BENCHMARK(BM_CompleteFigureListToSeries)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RestoreNormalLine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RestoreDetailedLine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CreateForFigures)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
