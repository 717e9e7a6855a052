// The sort of the image list a received study order is looked up in: 10^5
// image IDs (of the viewer's "<study>/<SOP instance>/<frame>" form, in
// document order, mixed case) sorted by the list's merge sort, beside
// std::stable_sort of the same IDs with the same compare, and the look-up
// of every ID in the sorted array.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <list>
#include <random>
#include <string>
#include <vector>

#include "collaboration/StudyState.h"

namespace {

std::vector<std::string> ImageIds(size_t n) {
    std::vector<std::string> ids;
    ids.reserve(n);
    std::mt19937 random(7);
    for (size_t i = 0; i < n; ++i) {
        // Series of 200 images; document order is not ID order.
        std::string id = "1.2.840.113619.2." + std::to_string(i / 200) + "/1.3.12.2.1107.5." +
                         std::to_string(random() % 1000000) + "." + std::to_string(i) + "/1";
        if (i % 3 == 0) std::transform(id.begin(), id.end(), id.begin(), [](char c) { return char(std::toupper(c)); });
        ids.push_back(std::move(id));
    }
    return ids;
}

const std::vector<std::string>& Ids() {
    static const std::vector<std::string> ids = ImageIds(100000);
    return ids;
}

void BM_ListMergeSort(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        std::list<const std::string*> list;
        for (const std::string& id : Ids()) list.push_back(&id);
        state.ResumeTiming();
        MergeSortByKey(list, [](const std::string* id) -> std::string_view { return *id; });
        benchmark::DoNotOptimize(list.front());
    }
}
BENCHMARK(BM_ListMergeSort)->Unit(benchmark::kMillisecond);

void BM_StdStableSort(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<const std::string*> array;
        for (const std::string& id : Ids()) array.push_back(&id);
        state.ResumeTiming();
        std::stable_sort(array.begin(), array.end(),
                         [](const std::string* a, const std::string* b) { return CompareImageIdNoCase(*a, *b) < 0; });
        benchmark::DoNotOptimize(array.front());
    }
}
BENCHMARK(BM_StdStableSort)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
