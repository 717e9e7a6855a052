// Data records and the binary messages behind them come from the server: any
// record message with any binary message is parsed, checked and stored or
// dropped without a crash, a write outside the image's cache object or a
// reservation the pump did not expect.
// Input: the record message, a zero byte, the binary message. The table
// holds one image of 4096 bytes, named in the newest request; a record's
// request field counts back from that request (0: the newest) and a slot
// field of 0 names the image's slot.

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "CacheFuzzHost.h"
#include "settings/ReferenceCounted.h"
#include "stream/StreamRecords.h"
#include "stream/StreamScheduler.h"
#include "stream/cache/CacheObject.h"
#include "stream/cache/MapList.h"

namespace {

constexpr uint32_t kObjectSize = 4096;

class CFuzzHost : public IStreamHost {
public:
    std::string GetSessionId() override { return "fuzz"; }
    bool RequestGateOpen() override { return true; }
    void Log(const std::string&) override {}
    uint64_t TickCount() override { return m_tick += 7; }
    void Sleep(uint32_t) override {}
    CScheduler& HttpScheduler() override { return m_http; }
    CScheduler& ImageScheduler() override { return m_image; }

private:
    std::atomic<uint64_t> m_tick{0};
    CScheduler m_http{13, 1, 1, 0, true};
    CScheduler m_image{12, 1, 1, 0, true};
};

class CFuzzImage : public CReferenceCounted, public IStreamImage {
public:
    CFuzzImage(const void* study, CRefPtr<CCacheObject> object) : m_study(study), m_object(std::move(object)) {}
    CReferenceCounted* Holder() override { return this; }
    CCacheObject* StreamCacheObject() override { return m_object.Get(); }
    const void* Study() override { return m_study; }
    std::string StreamName() override { return "fuzz_0.raw"; }
    std::string KeyText() override { return "fuzz"; }
    int32_t Number() override { return 0; }
    bool IsThumbnail() override { return false; }
    int32_t PumpPriority() override { return 500; }
    int64_t ShownBytes() override { return -1; }
    bool IsFinished() override { return false; }
    void SetStreamServed(bool) override {}
    void SetReceived(uint64_t bytes) override {
        if (bytes > kObjectSize) abort();
    }
    void ReportProgress() override {}
    void ResumeDecode() override {}
    void OnDataComplete() override {}

private:
    const void* m_study;
    CRefPtr<CCacheObject> m_object;
};

class CFuzzTask : public CSchedulableTask, public IStreamableTask {
public:
    explicit CFuzzTask(CRefPtr<CFuzzImage> image) : CSchedulableTask(500, 2), m_image(std::move(image)) {
        SetKindFlag(1);
    }
    IStreamImage* StreamImage() override { return m_image.Get(); }
    void Run() override {}

private:
    CRefPtr<CFuzzImage> m_image;
};

int g_study = 0;

// Stops the schedulers at exit before the cache manager goes: a finishing
// task still queued then releases its image's cache object.
struct SStopAtExit {
    CFuzzHost* host;
    CStreamScheduler* scheduler;
    ~SStopAtExit() {
        delete scheduler;
        delete host;
    }
};

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The mapping list outlives the cache manager's objects at exit.
    static CMapList& mappings = CMapList::Instance();
    (void)mappings;
    // Made first, so that it is destroyed after the schedulers.
    static CQVCacheManager& cache = FuzzCacheManager();
    (void)cache;
    static CFuzzHost* host = new CFuzzHost;
    static CStreamScheduler* scheduler = [] {
        auto* s = new CStreamScheduler(*host);
        return s;
    }();
    static CStreamScheduler::SConnection* connection = [] {
        SStreamStudy study;
        study.study = &g_study;
        study.streamKey = "fuzz";
        study.scheme = "http";
        study.host = "127.0.0.1";
        study.jettyPort = 1;
        return scheduler->AttachConnectionForTest(study);
    }();
    static SStopAtExit stop{host, scheduler};
    (void)stop;
    static uint64_t serial = 0;
    if (++serial % 256 == 0) FuzzCacheManager().ClearCache();

    CRefPtr<CCacheObject> object;
    FuzzCacheManager().OpenCacheObject("fuzz:study", "fuzz://object/" + std::to_string(serial), "raw", object);
    if (!object || !object->AllocateMapping(kObjectSize, true)) return 0;
    CRefPtr<CFuzzImage> image(new CFuzzImage(&g_study, object));
    scheduler->Add(new CFuzzTask(image));
    const std::vector<int32_t> active = scheduler->ActiveSlots();
    if (active.size() != 1) abort();
    const int32_t slot = active.front();
    scheduler->BuildRequest(*connection);
    const int32_t newest = connection->requestCounter;

    const uint8_t* split = size ? static_cast<const uint8_t*>(std::memchr(data, 0, size)) : nullptr;
    const size_t textSize = split ? size_t(split - data) : size;
    const std::string text(reinterpret_cast<const char*>(data), textSize);
    const uint8_t* binary = split ? split + 1 : data + size;
    const size_t binarySize = size_t(data + size - binary);

    // The same bytes as a close message: its log text stays printable.
    for (char c : CloseMessageText(binary, binarySize))
        if (c < 0x20 || c >= 0x7F) abort();

    SRecordBatch batch;
    ParseDataRecords(text, batch);
    for (SDataRecord& record : batch.records) {
        record.request = newest - record.request % 3;
        if (record.slot == 0) record.slot = slot;
    }
    std::vector<SDataBlock> blocks;
    if (SplitDataBlocks(batch, binary, binarySize, blocks)) {
        for (const SDataBlock& block : blocks) {
            if (block.bytes + block.record->length > binary + binarySize) abort();
            scheduler->AddData(*connection, block.record->request, block.record->slot, block.record->offset,
                               block.bytes, block.record->length, block.record->total);
        }
    }
    if (object->ValidLength() > kObjectSize || object->Size() != kObjectSize) abort();
    scheduler->CancelAll(kTaskMaskAll, 0);
    return 0;
}
