#pragma once
// The application's transfer services for tests: real schedulers, a fixed or
// scripted block size, a record of dumps, rates and stops, and the
// per-document task counts.

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "server/NetworkDump.h"
#include "server/TransferHost.h"
#include "settings/Scheduler.h"

class CTransferHostDouble : public ITransferHost {
public:
    CScheduler* HttpScheduler() override { return m_httpView.load(); }
    CScheduler* StudyScheduler() override { return m_studyView.load(); }
    CScheduler* ImageScheduler() override { return m_imageView.load(); }
    // Foreground image reads go to the stream scheduler where the test gives
    // one, prefetch reads to HTTP.
    CScheduler* ReadScheduler(bool background) override {
        return background || !stream ? HttpScheduler() : stream;
    }
    // Drops what is queued and waits for what runs; before the test's cache,
    // pumps and connection go.
    // The workers of one scheduler may still ask for another: each is seen
    // gone before it is taken apart.
    void StopSchedulers() {
        m_studyView = nullptr;
        study.reset();
        m_httpView = nullptr;
        http.reset();
        m_imageView = nullptr;
        image.reset();
    }
    uint32_t GetTransferBlockSize(uint32_t minimum, uint32_t maximum, bool) override {
        const uint32_t size = blockSize ? blockSize : maximum;
        return std::min(std::max(size, minimum), maximum);
    }
    void RecordTransferRate(uint64_t bytes, uint32_t milliseconds) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        rates.emplace_back(bytes, milliseconds);
    }
    void NetworkDump(const SNetDumpEntry& entry) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        dumps.push_back(entry);
    }
    void StopAllTransfers() override { ++stops; }
    int ClearCacheMode() override { return clearCacheMode; }
    bool RangesDisabled() override { return rangesDisabled; }
    int PrefetchIntensity() override { return intensity; }
    void AdjustDocumentCount(int32_t document, ETransferCount count, int delta) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        counts[{document, int(count)}] += delta;
    }
    int Count(int32_t document, ETransferCount count) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return counts[{document, int(count)}];
    }
    std::vector<SNetDumpEntry> Dumps() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return dumps;
    }

    std::unique_ptr<CScheduler> http = std::make_unique<CScheduler>(13, 6, 6, 0, false);
    std::unique_ptr<CScheduler> study = std::make_unique<CScheduler>(14, 1, 1, 0, false);
    std::unique_ptr<CScheduler> image = std::make_unique<CScheduler>(12, 4, 4, 0, false);
    CScheduler* stream = nullptr;
    uint32_t blockSize = 0;  // 0: the caller's maximum
    int clearCacheMode = 0;
    bool rangesDisabled = false;
    int intensity = 5;
    std::atomic<int> stops{0};
    std::vector<std::pair<uint64_t, uint32_t>> rates;
    std::vector<SNetDumpEntry> dumps;
    std::map<std::pair<int32_t, int>, int> counts;

    // A study scheduler of `workers` workers in place of the single one;
    // before any task is queued.
    void SetStudyWorkers(int workers) {
        auto replacement = std::make_unique<CScheduler>(14, workers, workers, 0, false);
        m_studyView = replacement.get();
        study = std::move(replacement);
    }

private:
    std::mutex m_mutex;
    std::atomic<CScheduler*> m_httpView{http.get()}, m_studyView{study.get()}, m_imageView{image.get()};
};
