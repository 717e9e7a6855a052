#pragma once
// What the transfer tasks need of the application beyond IServerApp: its
// schedulers, the block size and rate history, the network dump, stopping
// every transfer, the cache-clearing mode, the range and throttle settings
// and the per-document task counts. Declared here so the tasks never include
// the application; the application implements it, tests implement it with
// doubles. Without a host the tasks use fixed blocks and no dump.

#include <cstdint>
#include <string>

class CScheduler;

// One exchange for the network dump, written when a reply was not what the
// transfer expected. The writer masks session ids; passwords never get here.
struct SNetDumpEntry {
    std::string address;         // host:port and path, or the full address
    std::string requestHeaders;
    std::string body;            // "GET query, not applicable" for reads
    std::string replyHeaders;
    std::string replyText;
    std::string host;            // empty: not known
    int port = 0;                // 0 for reads
};

// The per-document counts the transfer tasks keep in their owner document.
enum class ETransferCount : int { Load, Read, Upload };

class ITransferHost {
public:
    virtual ~ITransferHost() = default;
    // Scheduler 13 (six workers): read, upload and sign-in tasks.
    virtual CScheduler* HttpScheduler() = 0;
    // Scheduler 14 (one worker): study and object pumps' loads and reads.
    virtual CScheduler* StudyScheduler() = 0;
    // Scheduler 12: image decodes.
    virtual CScheduler* ImageScheduler() = 0;
    // Where the read tasks of image pumps go: a prefetch's to the HTTP
    // scheduler, others to the stream scheduler where there is one.
    virtual CScheduler* ReadScheduler(bool background) {
        (void)background;
        return HttpScheduler();
    }
    // The block size for the next read, clamped to [minimum, maximum].
    virtual uint32_t GetTransferBlockSize(uint32_t minimum, uint32_t maximum, bool background) = 0;
    virtual void RecordTransferRate(uint64_t bytes, uint32_t milliseconds) = 0;
    virtual void NetworkDump(const SNetDumpEntry& entry) = 0;
    // A full disk: every transfer of every document stops.
    virtual void StopAllTransfers() = 0;
    // The machine-level "clearcache" value.
    virtual int ClearCacheMode() = 0;
    // "Special/DisableRangeHeader".
    virtual bool RangesDisabled() = 0;
    // "Local/Prefetch/Intensity" (background reads sleep (5 - it) x 100 ms per block).
    virtual int PrefetchIntensity() = 0;
    virtual void AdjustDocumentCount(int32_t document, ETransferCount count, int delta) = 0;
};
