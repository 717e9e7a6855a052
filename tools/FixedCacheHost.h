#pragma once
// The application as the cache sees it, with fixed answers: for the
// benchmarks, the fuzz targets and the tests' recording double, which run a
// cache without an application behind it.

#include <cstdint>
#include <string>

#include "stream/cache/CacheHost.h"

class CFixedCacheHost : public ICacheHost {
public:
    int32_t GetPrefetchCycle() override { return prefetchCycle; }
    int32_t GetUseGeneration() override { return 1; }
    int32_t GetPixelClass(const std::string&, bool) override { return pixelClass; }
    int32_t GetLevelCountOfModality(const std::string&) override { return levelCount; }
    void RequestCacheSpace(int64_t, uint32_t, bool) override {}
    // The safety margin is `safetyFloor` plus a share of the maximum.
    uint64_t GetSafetySize(uint64_t maximum) override { return safetyFloor + (safetyPercent ? maximum / 100 : 0); }
    uint64_t GetSafetyFloor() override { return safetyFloor; }
    uint64_t GetSafetyCeiling(uint64_t maximum) override { return safetyFloor + (safetyPercent ? maximum / 10 : 0); }
    void SetSafetySize(uint64_t) override {}
    void SetProgressPercent(int) override {}
    std::string GetWorkstationId() override { return workstationId; }
    void ReportCacheError(uint32_t, const std::string&) override {}
    CCriticalSection& CacheMutex() override { return m_cacheMutex; }
    CCriticalSection& UnmanagedObjectsLock() override { return m_unmanaged; }
    void BeginCacheClear() override {}
    void EndCacheClear() override {}

    int32_t prefetchCycle = 1;
    int32_t pixelClass = 0;
    int32_t levelCount = 1;
    uint64_t safetyFloor = 0;
    bool safetyPercent = false;  // add 1 % (size) and 10 % (ceiling) of the maximum
    std::string workstationId = "127.0.0.1";

private:
    CCriticalSection m_cacheMutex, m_unmanaged;
};
