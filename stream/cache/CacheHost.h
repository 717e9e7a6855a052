#pragma once
// What the cache needs of the application, declared here so that the cache
// never includes it: the prefetch and use counters that rank studies, the
// per-modality answers of the rate, requests for space, the safety sizes,
// progress, the error messages (logged, never a box on a worker thread) and
// the whole-cache steps of a clear. The application implements it; tests
// implement it with a double.

#include <cstdint>
#include <string>

#include "platform/Sync.h"

// Message numbers the cache reports.
enum : uint32_t {
    kMsgLowDiskSpace = 42107,
    kMsgStudyMapNotWritten = 42571,
    kMsgIndexNotWritten = 42572,
    kMsgFileOver4GiB = 42573,
    kMsgStudyFolderReplaced = 42574,
};

class ICacheHost {
public:
    virtual ~ICacheHost() = default;
    virtual int32_t GetPrefetchCycle() = 0;
    virtual int32_t GetUseGeneration() = 0;  // 1 throughout a run
    // The image class of a modality (128 reads as 2 for a study that is not
    // local, 0 for a local one) and its level count; they double the
    // thumbnail count of the rate.
    virtual int32_t GetPixelClass(const std::string& modality, bool local) = 0;
    virtual int32_t GetLevelCountOfModality(const std::string& modality) = 0;
    // Asks for an eviction task that frees the bytes.
    virtual void RequestCacheSpace(int64_t bytes, uint32_t rank, bool urgent) = 0;
    virtual uint64_t GetSafetySize(uint64_t maximum) = 0;
    virtual uint64_t GetSafetyFloor() = 0;
    virtual uint64_t GetSafetyCeiling(uint64_t maximum) = 0;
    virtual void SetSafetySize(uint64_t safety) = 0;
    virtual void SetProgressPercent(int percent) = 0;
    // The workstation's IPv4 text, the "workstationid" of the cache summary.
    virtual std::string GetWorkstationId() = 0;
    // A message of the cache (numbers above) with its text and detail; the
    // application logs it and decides whether the user sees it.
    virtual void ReportCacheError(uint32_t message, const std::string& text) = 0;
    // The named cache mutex ("Local\CACHE") and the lock of the objects
    // without a study ("Local\UNMANAGEDCOLIST").
    virtual CCriticalSection& CacheMutex() = 0;
    virtual CCriticalSection& UnmanagedObjectsLock() = 0;
    // Around a clear: block input, stop the prefetch timer and every transfer
    // and wait for them (Begin); restart what was stopped (End).
    virtual void BeginCacheClear() = 0;
    virtual void EndCacheClear() = 0;
};
