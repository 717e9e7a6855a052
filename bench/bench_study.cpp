// The study model: filing a 2,000-image study whose images arrive in random
// order, and the geometric sort of a 1,000-slice series.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dicom/DcvGroup.h"
#include "dicom/DcvStudy.h"
#include "dicom/DicomObjectInfo.h"
#include "dicom/GeometricSort.h"

namespace {

std::vector<std::unique_ptr<DicomObjectInfo>> MakeStudyRecords(int images, int series, unsigned seed) {
    std::vector<std::unique_ptr<DicomObjectInfo>> records;
    for (int n = 0; n < images; ++n) {
        auto r = std::make_unique<DicomObjectInfo>();
        PrepareObjectImport(*r, nullptr);
        const int s = n % series, i = n / series;
        r->rows = r->columns = 512;
        r->modality = "CT";
        r->patientName = "Doe^Jane";
        r->studyDate = "20240301";
        r->seriesNumber = std::to_string(s + 1);
        r->seriesInstanceUid = "1.2.826.0.1.3680043.10.1217.7." + std::to_string(s);
        r->instanceNumber = std::to_string(i + 1);
        r->sopInstanceUid = "1.2.826.0.1.3680043.10.1217.8." + std::to_string(n);
        r->frameOfReferenceUid = "1.2.826.0.1.3680043.10.1217.9";
        r->frame.validFields |= FrameInfo::kImagePosition | FrameInfo::kImageOrientation | FrameInfo::kPixelSpacing |
                                FrameInfo::kSliceThickness;
        r->frame.position = {-128, -128, i * 1.25};
        r->frame.orientation = {1, 0, 0, 0, 1, 0};
        r->frame.pixelSpacingX = r->frame.pixelSpacingY = 0.5;
        r->frame.sliceThickness = 1.25;
        records.push_back(std::move(r));
    }
    std::mt19937 random(seed);
    std::shuffle(records.begin(), records.end(), random);
    return records;
}

void BM_BuildStudyModel(benchmark::State& state) {
    const int images = static_cast<int>(state.range(0));
    unsigned seed = 1;
    for (auto _ : state) {
        state.PauseTiming();
        auto records = MakeStudyRecords(images, 8, seed++);
        state.ResumeTiming();
        auto study = CDcvStudy::Create(nullptr);
        int index = 0;
        for (auto& r : records) {
            CDcvGroup* group = study->FindOrCreateGroup(*r);
            group->AddImage(nullptr, index++, 1, 0, 0, *r, true);
        }
        for (CDcvGroup* group : study->Groups()) group->SortImages();
        benchmark::DoNotOptimize(study->GetImageCount());
        state.PauseTiming();
        study.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * images);
}
BENCHMARK(BM_BuildStudyModel)->Arg(2000)->Unit(benchmark::kMillisecond);

std::vector<SSortGeometry> MakeSlices(int count) {
    std::vector<SSortGeometry> slices(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        SSortGeometry& g = slices[static_cast<size_t>(i)];
        SetPlaneGeometry(g, {-128, -128, i * 0.625}, {1, 0, 0}, {0, 1, 0}, 512, 512, 0.5, 0.5);
        g.frameOfReferenceUid = "1.2.826.0.1.3680043.10.1217.9";
        g.sliceThickness = 0.625;
    }
    return slices;
}

void BM_GeometricSort(benchmark::State& state) {
    const auto slices = MakeSlices(static_cast<int>(state.range(0)));
    std::vector<const SSortGeometry*> shuffled;
    for (const SSortGeometry& g : slices) shuffled.push_back(&g);
    std::mt19937 random(3);
    std::shuffle(shuffled.begin(), shuffled.end(), random);
    const int mode = static_cast<int>(state.range(1));
    if (mode != kSortSpatial) std::reverse(shuffled.begin(), shuffled.end());
    for (auto _ : state) {
        std::vector<const SSortGeometry*> items =
            mode == kSortSpatial ? shuffled : std::vector<const SSortGeometry*>();
        if (mode != kSortSpatial)
            for (auto it = slices.rbegin(); it != slices.rend(); ++it) items.push_back(&*it);
        int code = 0;
        benchmark::DoNotOptimize(SortImagesGeometrically(items, mode, &code));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
// Full spatial sort of a shuffled series; direction sort and code check of a
// stack given the wrong way round.
BENCHMARK(BM_GeometricSort)
    ->Args({1000, kSortSpatial})
    ->Args({1000, kSortDirection})
    ->Args({1000, kSortCodeCheck})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
