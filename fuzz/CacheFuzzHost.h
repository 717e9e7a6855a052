#pragma once
// The cache's application seam for the fuzz targets, and one private cache
// folder per fuzz process.

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "stream/cache/CacheHost.h"
#include "stream/cache/QVCacheManager.h"

class CFuzzCacheHost : public ICacheHost {
public:
    int32_t GetPrefetchCycle() override { return 3; }
    int32_t GetUseGeneration() override { return 1; }
    int32_t GetPixelClass(const std::string&, bool) override { return 128; }
    int32_t GetLevelCountOfModality(const std::string&) override { return 2; }
    void RequestCacheSpace(int64_t, uint32_t, bool) override {}
    uint64_t GetSafetySize(uint64_t maximum) override { return maximum / 100; }
    uint64_t GetSafetyFloor() override { return 1 << 20; }
    uint64_t GetSafetyCeiling(uint64_t maximum) override { return maximum / 10; }
    void SetSafetySize(uint64_t) override {}
    void SetProgressPercent(int) override {}
    std::string GetWorkstationId() override { return "127.0.0.1"; }
    void ReportCacheError(uint32_t, const std::string&) override {}
    CCriticalSection& CacheMutex() override { return m_mutex; }
    CCriticalSection& UnmanagedObjectsLock() override { return m_unmanaged; }
    void BeginCacheClear() override {}
    void EndCacheClear() override {}

private:
    CCriticalSection m_mutex, m_unmanaged;
};

// The manager over a fresh folder below the temporary folder.
inline CQVCacheManager& FuzzCacheManager() {
    static CFuzzCacheHost host;
    static const std::string root =
        (std::filesystem::temp_directory_path() / ("qv-cache-fuzz-" + std::to_string(getpid()))).string();
    static std::unique_ptr<CQVCacheManager> manager = [] {
        std::filesystem::remove_all(root);
        auto m = std::make_unique<CQVCacheManager>(host, root, 1ull << 30);
        m->m_freeQuery = [](uint64_t& free) {
            free = 50ull << 30;
            return true;
        };
        return m;
    }();
    return *manager;
}
