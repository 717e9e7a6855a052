// Eviction of a full cache to half its limit: 10,000 cached objects, one a
// study, evicted by rank through the program's space maker (the path of the
// application's make-space task). Beside it the floor: deleting the same
// files and their folders with a plain loop. The cache is filled again
// outside the clock for every round.
// QV_BENCH_OBJECTS makes the cache smaller, so the test build can run this.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/program/ServerHosts.h"
#include "stream/cache/CacheObject.h"
#include "stream/cache/CachedStudy.h"
#include "stream/cache/QVCacheManager.h"
#include "tools/FixedCacheHost.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kObjectBytes = 4096;

size_t ObjectCount() {
    const char* text = std::getenv("QV_BENCH_OBJECTS");
    const long count = text ? std::strtol(text, nullptr, 10) : 0;
    return count > 0 ? size_t(count) : 10000;
}

fs::path Root() {
    static const fs::path root = fs::temp_directory_path() / ("qv-bench-cache-" + std::to_string(getpid()));
    return root;
}

// A cache of `count` studies of one object each, ranked by their number; the
// limit is just what they hold.
std::unique_ptr<CQVCacheManager> FillCache(CFixedCacheHost& host, size_t count) {
    std::error_code ec;
    fs::remove_all(Root(), ec);
    fs::create_directories(Root(), ec);
    auto cache = std::make_unique<CQVCacheManager>(host, Root().string() + "/", uint64_t(1) << 40);
    cache->m_freeQuery = [](uint64_t& free) {
        free = uint64_t(1) << 40;
        return true;
    };
    for (size_t i = 0; i < count; ++i) {
        const std::string key = "http:pacs.example:80/" + std::to_string(i);
        CRefPtr<CCacheObject> object;
        cache->OpenCacheObject(key, "http://pacs.example/o/" + std::to_string(i), "DCM", object);
        if (!object || !object->AllocateMapping(kObjectBytes, true)) return nullptr;
        object.Reset();
        cache->StudyOf(key)->SetUsage(host.prefetchCycle, 2, int32_t(i % 1000));
    }
    return cache;
}

// A filled cache for one round of a benchmark; null (the round skipped with
// the reason) when it could not be filled.
std::unique_ptr<CQVCacheManager> FilledCache(benchmark::State& state, CFixedCacheHost& host, size_t count) {
    std::unique_ptr<CQVCacheManager> cache = FillCache(host, count);
    if (!cache) state.SkipWithError("the cache could not be filled");
    return cache;
}

void BM_EvictToHalfTheLimit(benchmark::State& state) {
    const size_t count = ObjectCount();
    CFixedCacheHost host;
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<CQVCacheManager> cache = FilledCache(state, host, count);
        if (!cache) break;
        const int64_t used = cache->UsedBytes();
        // A request that fits only once half of what the cache holds is gone.
        CProgramSpaceMaker maker(*cache);
        const int64_t half = used / 2;
        const int64_t request = int64_t(cache->MaximumSize()) - used + half;
        state.ResumeTiming();
        maker.MakeSpace(request, UINT32_MAX, nullptr);
        state.PauseTiming();
        if (cache->UsedBytes() > used - half) state.SkipWithError("less than half was evicted");
        cache.reset();
        state.ResumeTiming();
    }
    state.counters["objects"] = double(count / 2);
}
BENCHMARK(BM_EvictToHalfTheLimit)->Unit(benchmark::kMillisecond)->Iterations(3);

// The floor: the same files of half the studies deleted with a loop, their
// folders with them.
void BM_DeleteHalfTheFilesInALoop(benchmark::State& state) {
    const size_t count = ObjectCount();
    CFixedCacheHost host;
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<CQVCacheManager> cache = FilledCache(state, host, count);
        if (!cache) break;
        std::vector<fs::path> folders;
        for (const std::string& key : cache->StudyKeys()) {
            if (folders.size() == count / 2) break;
            folders.push_back(Root() / cache->StudyOf(key)->Folder());
        }
        cache.reset();
        state.ResumeTiming();
        std::error_code ec;
        for (const fs::path& folder : folders) fs::remove_all(folder, ec);
    }
    state.counters["objects"] = double(count / 2);
}
BENCHMARK(BM_DeleteHalfTheFilesInALoop)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(Root(), ec);
    return 0;
}
