// The study model: filing a 2,000-image study whose images arrive in random
// order, the geometric sort of a 1,000- and a 2,000-slice series, and,
// beside it, the cutting of 2,000 images into their stacks.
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
#include "dicom/ImagePlane.h"
#include "dicom/SortedImagesList.h"

namespace {

// Builds the records series by series in an interleaved way and then shuffles them. The same seed
// gives the same order again.
std::vector<std::unique_ptr<DicomObjectInfo>> MakeStudyRecords(int images, int series, unsigned seed) {
    std::vector<std::unique_ptr<DicomObjectInfo>> records;
    for (int n = 0; n < images; ++n) {
        auto r = std::make_unique<DicomObjectInfo>();
        PrepareObjectImport(*r, nullptr);
        // Images are dealt out to the series in turn. With 8 series, n = 17 gives s = 1 and i = 2:
        // series number 2, instance number 3, at z = 2.5.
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
        // Marks the four geometry fields assigned below as present. The |= keeps bits that are
        // already set, and a field added below needs its own flag here.
        r->frame.validFields |= FrameInfo::kImagePosition | FrameInfo::kImageOrientation | FrameInfo::kPixelSpacing |
                                FrameInfo::kSliceThickness;
        // The slices of a series lie 1.25 apart, equal to their thickness, so they adjoin without
        // gap or overlap.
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
        // Making the records is kept out of the time. The seed goes up with each pass, so arrival
        // orders differ between passes, but the sequence of seeds starts from 1 whenever the
        // function is entered.
        auto records = MakeStudyRecords(images, 8, seed++);
        state.ResumeTiming();
        auto study = CDcvStudy::Create(nullptr);
        int index = 0;
        for (auto& r : records) {
            CDcvGroup* group = study->FindOrCreateGroup(*r);
            // The index is the place in the order of arrival and runs on across all series. It
            // says nothing about the position of the slice.
            group->AddImage(nullptr, index++, 1, 0, 0, *r, true);
        }
        // Sorting waits until all images are filed, so each group is sorted once and not after
        // every arrival.
        for (CDcvGroup* group : study->Groups()) group->SortImages();
        benchmark::DoNotOptimize(study->GetImageCount());
        state.PauseTiming();
        // The study is destroyed while the clock is stopped, so tearing down the model does not
        // count. The records, declared earlier, still exist at this point.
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
    // The lists below hold pointers into this vector, so it must neither grow nor go away while
    // they are in use.
    const auto slices = MakeSlices(static_cast<int>(state.range(0)));
    std::vector<const SSortGeometry*> shuffled;
    for (const SSortGeometry& g : slices) shuffled.push_back(&g);
    std::mt19937 random(3);
    std::shuffle(shuffled.begin(), shuffled.end(), random);
    const int mode = static_cast<int>(state.range(1));
    if (mode != kSortSpatial) std::reverse(shuffled.begin(), shuffled.end());
    for (auto _ : state) {
        // Each pass gets a newly made list, so it never starts from what the previous pass sorted.
        // Making the list is part of the measured time.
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
    ->Args({2000, kSortSpatial})
    ->Args({2000, kSortCodeCheck})
    ->Unit(benchmark::kMicrosecond);

// 2,000 slices of 512 x 512 at 0.5 mm as one stack (shape 0), as two echoes
// at each of 1,000 positions (1), or as four stacks of 500 turning between
// axial and coronal (2).
std::vector<SSortImage> MakeSortImages(int count, int shape) {
    std::vector<SSortImage> images(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        SImageGeometry g;
        // Only shape 2 has coronal images, in alternate blocks of 500: images 0 to 499 are axial,
        // 500 to 999 coronal, and so on.
        const bool coronal = shape == 2 && (i / 500) % 2 == 1;
        // The choice is made in integers before the multiplication. In shape 1, images 6 and 7
        // both get 3 * 0.625 = 1.875; in shape 2, image 730 gets 230 * 0.625 = 143.75.
        const double along = (shape == 1 ? i / 2 : shape == 2 ? i % 500 : i) * 0.625;
        // The first three numbers are the row direction, the last three the column direction. The
        // column direction is +y for axial and -z for coronal, so the stack runs along z or y.
        const double orientation[6] = {1, 0, 0, 0, coronal ? 0.0 : 1.0, coronal ? -1.0 : 0.0};
        std::copy(orientation, orientation + 6, g.orientation);
        g.position[0] = g.position[1] = -128;
        // The offset has to go on the axis normal to the plane, y for coronal and z for axial. On
        // another axis the images would shift within one plane instead of forming a stack.
        g.position[coronal ? 1 : 2] = along;
        g.orientationValid = g.positionValid = true;
        g.columns = g.rows = 512;
        g.spacingX = g.spacingY = 0.5;
        SSortImage& image = images[static_cast<size_t>(i)];
        GetImagePlane(image.plane, g);
        image.instance = "1.2.826.0.1.3680043.10.1217.9." + std::to_string(i);
        image.typed = true;
        // All images share one frame of reference, so within a shape they differ only in plane and
        // instance.
        image.frame = "1.2.826.0.1.3680043.10.1217.9";
    }
    return images;
}

void BM_SortClusters(benchmark::State& state) {
    const std::vector<SSortImage> images = MakeSortImages(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const CSortedImagesList sorter(0.05);
    size_t stacks = 0;
    for (auto _ : state) {
        // The input is const and the lists come back as a new result, so every pass sorts the same
        // images in the same order.
        const auto lists = sorter.Sort(images, true);
        stacks = lists.size();
        benchmark::DoNotOptimize(lists.data());
    }
    // Reports the number of lists from the last pass beside the time, so a change in how the
    // images are grouped shows in the output.
    state.counters["stacks"] = static_cast<double>(stacks);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
// The first argument is the image count and the second the shape. The count stays at 2,000, so the
// three times differ by the arrangement alone.
BENCHMARK(BM_SortClusters)->Args({2000, 0})->Args({2000, 1})->Args({2000, 2})->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
