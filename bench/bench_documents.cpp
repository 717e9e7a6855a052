// The document's image look-ups (FindImageByKey / FindImageByUid) over
// 100,000 images, side by side with std::unordered_map over the same keys.
// The document map keeps its fixed 2048 buckets and takes a shared lock per
// look-up, as the document does.
#include <benchmark/benchmark.h>

#include <random>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "documents/ImageMap.h"

namespace {

constexpr int kImages = 100000;

struct SKeys {
    std::vector<std::string> keys, uids, probes, uidProbes;
    SKeys() {
        for (int i = 0; i < kImages; ++i) {
            // Image 1234 gets the key DICOM/S2/IM1234_1: 500 images share each folder number, so
            // keys have long common prefixes and differ near the end.
            keys.push_back("DICOM/S" + std::to_string(i / 500) + "/IM" + std::to_string(i) + "_1");
            uids.push_back("1.2.826.0.1.3680043.10.1217.5." + std::to_string(i / 500) + "." + std::to_string(i));
        }
        // The fixed seed makes both maps look up the same sequence of probes.
        std::mt19937 random(7);
        std::uniform_int_distribution<int> pick(0, kImages - 1);
        // The count must stay a power of two and match the mask 4095 in the timed loops. Each
        // probe is drawn from the stored keys, so look-ups always hit; a key may be drawn twice.
        for (int i = 0; i < 4096; ++i) {
            probes.push_back(keys[pick(random)]);
            uidProbes.push_back(uids[pick(random)]);
        }
    }
};
// Built on first use, which falls in a benchmark's setup before its timed loop.
const SKeys& Keys() {
    static const SKeys keys;
    return keys;
}
// Makes a distinct non-null address for each index (0 gives 16, 1 gives 32). No object lives
// there, so the pointer must never be dereferenced.
CDcvImage* Fake(int i) { return reinterpret_cast<CDcvImage*>(static_cast<uintptr_t>(i + 1) * 16); }

void DocumentMap(benchmark::State& state, bool byUid) {
    const SKeys& k = Keys();
    CImageMap map;
    const auto& source = byUid ? k.uids : k.keys;
    for (int i = 0; i < kImages; ++i) map.Set(source[i], Fake(i), nullptr);
    std::shared_mutex lock;
    const auto& probes = byUid ? k.uidProbes : k.probes;
    size_t i = 0;
    for (auto _ : state) {
        // Taken inside the loop so that its cost counts in each look-up; no other thread contends
        // for it.
        std::shared_lock hold(lock);
        benchmark::DoNotOptimize(map.Find(probes[i++ & 4095]));
    }
}

void UnorderedMap(benchmark::State& state, bool byUid) {
    const SKeys& k = Keys();
    std::unordered_map<std::string, CDcvImage*> map;
    const auto& source = byUid ? k.uids : k.keys;
    for (int i = 0; i < kImages; ++i) map.emplace(source[i], Fake(i));
    std::shared_mutex lock;
    const auto& probes = byUid ? k.uidProbes : k.probes;
    size_t i = 0;
    for (auto _ : state) {
        // The same lock as in DocumentMap, so the two rows differ only in the map.
        std::shared_lock hold(lock);
        auto it = map.find(probes[i++ & 4095]);
        benchmark::DoNotOptimize(it == map.end() ? nullptr : it->second);
    }
}

void BM_FindImageByKey_Document(benchmark::State& s) { DocumentMap(s, false); }
void BM_FindImageByKey_UnorderedMap(benchmark::State& s) { UnorderedMap(s, false); }
void BM_FindImageByUid_Document(benchmark::State& s) { DocumentMap(s, true); }
void BM_FindImageByUid_UnorderedMap(benchmark::State& s) { UnorderedMap(s, true); }

}  // namespace

BENCHMARK(BM_FindImageByKey_Document);
BENCHMARK(BM_FindImageByKey_UnorderedMap);
BENCHMARK(BM_FindImageByUid_Document);
BENCHMARK(BM_FindImageByUid_UnorderedMap);
BENCHMARK_MAIN();
