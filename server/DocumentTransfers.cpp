#include "server/DocumentTransfers.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "server/DicomCopyTask.h"
#include "dicom/DcvImage.h"
#include "documents/DicomDoc.h"
#include "documents/MultiDicomDocManager.h"
#include "server/DicomObjectPump.h"
#include "server/DocumentHold.h"
#include "server/LoadTask.h"
#include "server/PrefetchRequest.h"
#include "server/PumpList.h"
#include "server/ReportLockPump.h"
#include "server/SendDicomFilePump.h"
#include "server/ServerConnection.h"
#include "server/IpcSession.h"
#include "server/StudyImportHandler.h"
#include "server/StudyImportPump.h"
#include "server/StudyOpenInfoPump.h"
#include "server/StudyPump.h"
#include "server/TransferHost.h"
#include "settings/CorvaneConnectApp.h"
#include "settings/Scheduler.h"
#include "stream/cache/CacheFormat.h"
#include "stream/cache/CacheObject.h"
#include "stream/cache/CachedStudy.h"
#include "stream/cache/QVCacheManager.h"

namespace {

// The server part of a study's cache key: "scheme:host:port".
std::string ServerKey(const std::string& scheme, const std::string& host, uint16_t port) {
    return CCorvaneConnectApp::GetServerKeyOf({scheme, host, port});
}

// The address a cached study was fetched from (empty: none, or a fetch is
// under way).
void SetCachedStudyUrl(CQVCacheManager& cache, const std::string& key, const std::string& url) {
    std::lock_guard<CCriticalSection> lock(cache.CacheLock());
    CQVCachedStudy* study = cache.FindOrCreateStudy(key);
    if (!study) return;
    std::lock_guard<CCriticalSection> hold(study->Lock());
    study->m_packedUrl = url;
    study->m_version = VersionOfPackedUrl(url);
    study->MarkChanged();
}

// How much of the study the cache holds, in percent. A study reply kept
// whole holds the whole study (unless its second part is still missing);
// otherwise the cache's rate of its objects counts.
int HeldPercent(CQVCachedStudy& study) {
    bool whole = false;
    study.ForEachObject([&](CCacheObject* object) {
        auto* typed = dynamic_cast<CQVCacheObject*>(object);
        if (!typed || typed->m_type.load() != 1 || object->Size() == 0 || object->FileDeleted()) return;
        if (object->ValidLength() >= object->Size() && !(typed->m_value.load() & kStreamSecondPartMissing))
            whole = true;
    });
    if (whole) return 100;
    const double rate = study.ComputeRate();
    return rate <= 0.0 ? 0 : int(std::min(100.0, rate));
}

// An import pump that tells when a series gets its first image.
template <class Pump>
class CSeriesNotifyingPump final : public Pump {
public:
    template <class... Args>
    CSeriesNotifyingPump(std::function<void(int)> started, int documentId, Args&&... args)
        : Pump(std::forward<Args>(args)...), m_started(std::move(started)), m_document(documentId) {}
    void OnImageFrames(DicomObjectInfo& record, CDicomObjectImport& import,
                       const std::vector<CDcvImage*>& images) override {
        Pump::OnImageFrames(record, import, images);
        for (CDcvImage* image : images) {
            if (!image) continue;
            bool first;
            {
                std::lock_guard lock(m_mutex);
                first = m_groups.insert(image->GetGroup()).second;
            }
            if (first) m_started(m_document);
            break;
        }
    }

private:
    std::function<void(int)> m_started;
    int m_document;
    std::mutex m_mutex;
    std::set<const void*> m_groups;  // the series seen, never dereferenced
};

// The image pumps of a study's frames that came without pixels (no
// messages: none).
struct SPixelPumps {
    CPumpList* list = nullptr;
    CServerConnection* connection = nullptr;
    IImagePumpMessages* messages = nullptr;
    SFramePumpSettings settings;
};

// The import side of a study pump: the document's import pump and the
// handler that feeds it. Made before the transfer and destroyed after it, so
// that no piece can reach a handler that has gone.
class CStudyImportSide {
protected:
    // background: a prefetch, which only fills the cache (the document
    // gets none of the study's records).
    CStudyImportSide(CDicomDoc& document, const std::string& studyKey, const std::string& cacheStudyKey,
                     const std::string& address, CScheduler& images, CQVCacheManager& cache, int32_t intensity,
                     const SPixelPumps& pixels, const std::function<void(int)>& seriesStarted, bool background)
        : m_hold(document) {
        const int id = document.Id();
        CStudyImportPump* streamed = nullptr;
        if (pixels.messages && seriesStarted)
            m_import = streamed = new CSeriesNotifyingPump<CStudyImportPump>(
                seriesStarted, id, *pixels.list, *pixels.connection, cache, *pixels.messages, pixels.settings);
        else if (pixels.messages)
            m_import = streamed =
                new CStudyImportPump(*pixels.list, *pixels.connection, cache, *pixels.messages, pixels.settings);
        else if (seriesStarted)
            m_import = new CSeriesNotifyingPump<CDicomPump>(seriesStarted, id);
        else
            m_import = new CDicomPump();
        if (streamed) streamed->SetStudyAddress(address);
        m_import->document = background ? nullptr : &document;
        if (background) m_import->kindMask |= CDicomPump::kNotIntoDocument;
        if (streamed && background) streamed->SetCacheOnly();
        // The study is filed under the launch text's key, and named in its
        // uploads by the key the cache keeps it under.
        m_import->studyInstanceUid = studyKey;
        m_import->values.cacheKey = cacheStudyKey;
        m_handler = std::make_unique<CStudyImportHandler>(m_import, images, cache, document.Id(), intensity);
    }
    ~CStudyImportSide() {
        // The handler's importer waits for its running imports, then lets go.
        m_handler.reset();
        m_import->Release();
    }
    CStudyImportHandler& Handler() { return *m_handler; }

private:
    CDocumentHold m_hold;
    CDicomPump* m_import = nullptr;
    std::unique_ptr<CStudyImportHandler> m_handler;
};

}  // namespace

// How many study downloads each document has queued and not ended.
struct CDocumentTransfers::SStudyLoadCounts {
    mutable std::mutex lock;
    std::map<int, int> running;

    void Add(int document) {
        std::lock_guard<std::mutex> hold(lock);
        ++running[document];
    }
    // The document's count after this one ended.
    int End(int document) {
        std::lock_guard<std::mutex> hold(lock);
        auto it = running.find(document);
        if (it == running.end()) return 0;
        const int left = --it->second;
        if (left <= 0) running.erase(it);
        return std::max(left, 0);
    }
    int Count(int document) const {
        std::lock_guard<std::mutex> hold(lock);
        auto it = running.find(document);
        return it == running.end() ? 0 : it->second;
    }
};

namespace {

class CDocumentStudyPump : private CStudyImportSide, public CStudyPump {
public:
    // counts: the documents' running study downloads, this one counted in
    // them; null for the first of a study's two pumps, the second being the
    // one that ends the study.
    CDocumentStudyPump(CPumpList& list, CServerConnection& connection, CQVCacheManager& cache, CScheduler& images,
                       int32_t intensity, CDicomDoc& document, SArgs args, const SPixelPumps& pixels,
                       const std::function<void(int)>& seriesStarted, std::function<void(int)> ended,
                       std::function<void(int, const std::string&, uint32_t)> failed,
                       std::shared_ptr<CDocumentTransfers::SStudyLoadCounts> counts)
        : CStudyImportSide(document, args.studyKey, CCorvaneConnectApp::JoinPath(args.serverKey, args.studyKey),
                           args.address, images, cache, intensity, pixels, seriesStarted, args.background),
          CStudyPump(list, connection, cache, Handler(), args),
          m_cache(cache),
          m_address(args.address),
          m_ended(std::move(ended)),
          m_failed(std::move(failed)),
          m_counts(std::move(counts)),
          m_countedDocument(document.Id()) {
        if (m_counts) m_counts->Add(m_countedDocument);
    }
    ~CDocumentStudyPump() override {
        // Dropped without ending (cancelled before it ran): it is no longer
        // awaited. A document that stays (a stop of every transfer) may have
        // had its other studies end while this one still counted: its
        // loading ends now.
        if (m_counts && m_counts->End(m_countedDocument) == 0 && m_ended) m_ended(m_countedDocument);
        // The imports still running read pieces of this pump's stream
        // reader, which goes before the import side: they end first.
        Handler().Importer().WaitJobs();
    }
    void DonePumping() override {
        const bool first = !Done();
        CStudyPump::DonePumping();
        if (!first) return;
        // Told to the document it was made for: an open that took a
        // prefetch over is told by its own pump.
        if (State() == kPumpFailed && m_failed) m_failed(m_countedDocument, m_address, Failure());
        // A study the prefetch brought in whole keeps the address it came
        // from: the next cycle fetches it again only when the address changes.
        if (State() == kPumpDone && IsBackground()) SetCachedStudyUrl(m_cache, CacheStudyKey(), m_address);
        int left = 0;
        if (m_counts) {
            left = m_counts->End(m_countedDocument);
            m_counts.reset();
        }
        // The document is loaded when its last study is in, not its first.
        if (m_ended && left == 0) m_ended(m_countedDocument);
    }

private:
    CQVCacheManager& m_cache;
    std::string m_address;
    // Null for the first of two pumps: the study is in only when the second is.
    std::function<void(int)> m_ended;
    std::function<void(int, const std::string&, uint32_t)> m_failed;
    std::shared_ptr<CDocumentTransfers::SStudyLoadCounts> m_counts;
    int m_countedDocument;
};

class CDocumentObjectPump : public CDicomObjectPump {
public:
    CDocumentObjectPump(CPumpList& list, CServerConnection& connection, CQVCacheManager& cache, CDicomDoc& document,
                        SArgs args)
        : CDicomObjectPump(list, connection, cache, std::move(args)), m_hold(document) {
        this->document = &document;
    }

private:
    CDocumentHold m_hold;
};

// What the copy tasks of one record hand their file to: the document's
// "file://" pump, loaded on the study download scheduler once a copy is in
// place. The copies of a record share one destination: the first that
// arrives loads it, and the pump is ended only when none did.
class CLocalCopyLoad final : public ICopyTaskPump {
public:
    CLocalCopyLoad(CRefPtr<CDicomObjectPump> pump, ITransferHost& host, int copies)
        : m_pump(std::move(pump)), m_host(host), m_outstanding(copies) {}
    int32_t Id() const override { return m_pump->OwnerDocument(); }
    void QueueLoad(const std::filesystem::path&, int32_t priority) override {
        if (m_loaded.exchange(true)) return;
        CScheduler* scheduler = m_host.StudyScheduler();
        if (!scheduler) return m_pump->DonePumping();
        scheduler->Add(new CLoadTask(CRefPtr<CHttpPump>(static_cast<CHttpPump*>(m_pump.Get())), priority, &m_host));
    }
    void DonePumping() override {
        if (--m_outstanding == 0 && !m_loaded.load()) m_pump->DonePumping();
    }

private:
    CRefPtr<CDicomObjectPump> m_pump;
    ITransferHost& m_host;
    std::atomic<int> m_outstanding;
    std::atomic<bool> m_loaded{false};
};

}  // namespace

CDocumentTransfers::CDocumentTransfers(CPumpList& list, CServerConnection& connection, CQVCacheManager& cache)
    : m_list(list), m_connection(connection), m_cache(cache), m_studyLoads(std::make_shared<SStudyLoadCounts>()) {}

int CDocumentTransfers::RunningStudyLoads(int documentId) const { return m_studyLoads->Count(documentId); }

bool CDocumentTransfers::ReadServerData(const SServerIdentity& server, bool local) {
    // Local files need no archive.
    if (server.scheme == "file") return true;
    if (server.host.empty()) return false;
    const bool v6 = server.host.find(':') != std::string::npos;
    m_connection.SetServerUrl(server.scheme + "://" + (v6 ? "[" + server.host + "]" : server.host) + ":" +
                              std::to_string(server.port));
    if (!server.sessionId.empty()) m_connection.SetSessionId(server.sessionId);
    if (!server.userName.empty()) m_connection.SetUserName(server.userName);
    // The requests made for the document opening now carry its view session.
    if (m_manager) m_connection.SetViewSessionId(m_manager->App().viewSessionId);
    return m_connection.GetServerData(local);
}

bool CDocumentTransfers::QueueStudyLoad(const SStudyPumpRequest& first, const SStudyPumpRequest* second) {
    ITransferHost* host = m_connection.TransferHost();
    CScheduler* downloads = host ? host->StudyScheduler() : nullptr;
    CScheduler* images = host ? host->ImageScheduler() : nullptr;
    CDicomDoc* document = m_manager ? m_manager->FindDocument(first.documentId) : nullptr;
    if (!downloads || !images || !document) return false;

    auto make = [&](const SStudyPumpRequest& request, bool last) {
        CStudyPump::SArgs args;
        args.background = request.mode != 0;
        args.address = request.url;
        args.document = request.documentId;
        args.serverKey = ServerKey(request.scheme, request.host, request.port);
        args.studyKey = request.studyKey;
        SPixelPumps pixels;
        if (messages) {
            pixels.list = &m_list;
            pixels.connection = &m_connection;
            pixels.messages = messages;
            SFramePumpSettings& settings = pixels.settings;
            settings.document = document->Id();
            settings.prefetch = args.background;
            settings.cacheStudyKey =
                CCorvaneConnectApp::BuildServerPath({request.scheme, request.host, request.port}, args.studyKey);
            const bool v6 = request.host.find(':') != std::string::npos;
            settings.serverBase = request.scheme + "://" + (v6 ? "[" + request.host + "]" : request.host) + ":" +
                                  std::to_string(request.port);
            // The launch text's frame address and compression, of the open or the prefetch.
            const SLaunchSettingsSet& launch = args.background ? m_manager->App().prefetch : m_manager->App().viewing;
            if (!launch.frameRequest.empty()) settings.framePrefix = launch.frameRequest;
            if (!request.compression.empty()) settings.compression = request.compression;
            settings.local = request.local;
            settings.compressionSetting = compressionSetting;
            settings.levelCount = levelCount;
        }
        return CRefPtr<CStudyPump>(new CDocumentStudyPump(m_list, m_connection, m_cache, *images,
                                                          host->PrefetchIntensity(), *document, std::move(args), pixels,
                                                          // A prefetch shows nothing as it arrives.
                                                          request.mode != 0 ? std::function<void(int)>() : onSeriesStarted,
                                                          last ? onLoadingEnded : std::function<void(int)>(),
                                                          onStudyFailed, last ? m_studyLoads : nullptr));
    };
    // A fetch under way leaves the study without a complete address until it ends.
    if (first.mode != 0) SetCachedStudyUrl(m_cache, CCorvaneConnectApp::BuildServerPath(
                                                        {first.scheme, first.host, first.port}, first.studyKey),
                                           {});
    CRefPtr<CStudyPump> pump = make(first, second == nullptr);
    // A study with two sources: the main server's pump starts once the
    // source's is done.
    if (second) pump->SetFollowUp(make(*second, true));
    // An open of a study the prefetch is downloading takes that download
    // over; its start must not queue behind the download's own read.
    const bool takesOver = first.mode == 0 && !second && pump->PrefetchOfItRuns();
    (takesOver ? images : downloads)->Add(new CLoadTask(pump, first.priority, host));
    return true;
}

bool CDocumentTransfers::QueueObjectLoad(const SObjectPumpRequest& request) {
    CDicomDoc* document = m_manager ? m_manager->FindDocument(request.documentId) : nullptr;
    if (!document || !m_connection.TransferHost()) return false;
    CDicomObjectPump::SArgs args;
    args.flags = request.priority == 561 ? 0 : 2;
    args.address = request.url;
    args.document = request.documentId;
    args.serverKey = ServerKey(request.scheme, request.host, request.port);
    args.messages = messages;
    args.compressionSetting = compressionSetting;
    args.levelCount = levelCount;
    CRefPtr<CDicomObjectPump> pump(new CDocumentObjectPump(m_list, m_connection, m_cache, *document, std::move(args)));
    pump->Start();
    return true;
}

void CDocumentTransfers::CancelPumps(int kind, int documentId) {
    // A prefetch download an open of this document took over goes on as the
    // prefetch's: only the open's reading of it ends.
    std::vector<CRefPtr<CStudyPump>> takenOver;
    if (kind & kPumpForeground)
        m_list.ForEachDocument([&](int32_t document, const CPumpList::Entries& entries) {
            if (document != documentId) return;
            for (const CPumpListData& entry : entries)
                if (auto* study = dynamic_cast<CStudyPump*>(entry.pump.Get()); study && study->TakenOver())
                    takenOver.emplace_back(study);
        });
    for (const CRefPtr<CStudyPump>& prefetch : takenOver) prefetch->ReturnToPrefetch();
    m_list.Cancel(kind, documentId);
    // A study the document asked for while a prefetch of it runs waits on
    // that prefetch, outside the list: it goes with the document, which it
    // would otherwise keep (and load into) until the prefetch ends.
    std::vector<CRefPtr<CStudyPump>> prefetches;
    m_list.ForEachDocument([&](int32_t, const CPumpList::Entries& entries) {
        for (const CPumpListData& entry : entries)
            if (auto* study = dynamic_cast<CStudyPump*>(entry.pump.Get()); study && study->IsBackground())
                prefetches.emplace_back(study);
    });
    std::vector<CRefPtr<CStudyPump>> dropped;
    for (const CRefPtr<CStudyPump>& prefetch : prefetches)
        for (CRefPtr<CStudyPump>& request : prefetch->TakeWaitingRequests(documentId, kind))
            dropped.push_back(std::move(request));
}

void CDocumentTransfers::RefuseNewPumps(int kind, int documentId) { m_list.AddClosingDocument(documentId, kind); }

void CDocumentTransfers::AcceptNewPumps(int documentId) { m_list.EndClosing(documentId); }

bool CDocumentTransfers::RefusesNewPumps(int documentId) { return m_list.IsClosingDocument(documentId); }

int CDocumentTransfers::CountPumps(int kind, int documentId) {
    int32_t count = 0;
    LockSectionPumping(m_list.Lock());
    m_list.CountKinds(documentId, kind, count);
    m_list.Lock().Unlock();
    return count;
}

void CDocumentTransfers::DropFinishedPumps(int documentId) {
    std::vector<CRefPtr<CHttpPump>> finished;
    m_list.ForEachDocument([&](int32_t document, const CPumpList::Entries& entries) {
        if (document != documentId) return;
        for (const CPumpListData& entry : entries)
            if (entry.pump->Done() || entry.pump->State() != kPumpActive) finished.push_back(entry.pump);
    });
    for (const CRefPtr<CHttpPump>& pump : finished) m_list.Leave(pump);
}

void CDocumentTransfers::StartStudyOpenInfo(int documentId, const std::string& list) {
    if (!openInfo || !session) return;
    // The path is read against the main connection's address.
    const SServerAddress server = m_connection.Connected();
    if (server.host.empty()) return;
    const bool v6 = server.host.find(':') != std::string::npos;
    const std::string base =
        server.scheme + "://" + (v6 ? "[" + server.host + "]" : server.host) + ":" + std::to_string(server.port);
    CRefPtr<CStudyOpenInfoPump> pump(new CStudyOpenInfoPump(m_list, m_connection, m_cache, *openInfo, documentId,
                                                            list, session->KeptTransaction(), base));
    pump->Start();
}

bool CDocumentTransfers::StartReportLockPump(int documentId, CDcvStudy* study, const std::string& action,
                                             const SServerIdentity& server) {
    CDicomDoc* document = m_manager ? m_manager->FindDocument(documentId) : nullptr;
    if (!document || !study || server.host.empty()) return false;
    CRefPtr<CLockReportPump> pump(new CLockReportPump(m_list, m_connection, *document, study, action, server));
    pump->Start();
    return true;
}

void CDocumentTransfers::StartImageUpload(int documentId, CDcvImage* image) {
    CDicomDoc* document = m_manager ? m_manager->FindDocument(documentId) : nullptr;
    if (!document || !image) return;
    CRefPtr<CSendImageDicomFilePump> pump(
        new CSendImageDicomFilePump(m_list, m_connection, *document, document->server, image, uploadResults));
    pump->Start();
}

void CDocumentTransfers::StartPresentationStateUpload(int documentId, CPSData* state) {
    CDicomDoc* document = m_manager ? m_manager->FindDocument(documentId) : nullptr;
    if (!document || !state) return;
    CRefPtr<CSendPSDicomFilePump> pump(
        new CSendPSDicomFilePump(m_list, m_connection, *document, document->server, state, uploadResults));
    pump->Start();
}

bool CDocumentTransfers::QueueLocalCopies(int documentId, const SLocalCopyRecord& record, int runningNumber,
                                          const std::vector<CDcvImage*>& images) {
    CDicomDoc* document = m_manager ? m_manager->FindDocument(documentId) : nullptr;
    ITransferHost* host = m_connection.TransferHost();
    CScheduler* downloads = host ? host->StudyScheduler() : nullptr;
    if (!document || !downloads || images.empty() || record.destination.empty() || record.source.empty())
        return false;
    CDicomObjectPump::SArgs args;
    args.flags = 2;  // loaded as a prefetch
    args.address = "file://" + record.destination;
    args.document = documentId;
    args.serverKey = "local";
    args.studyKey = record.studyKey;
    args.recordValue = runningNumber;
    args.imagePart = 2;  // the full images of these records
    args.images = images;
    CRefPtr<CDicomObjectPump> pump(new CDocumentObjectPump(m_list, m_connection, m_cache, *document, std::move(args)));
    CRefPtr<CLocalCopyLoad> load(new CLocalCopyLoad(pump, *host, int(images.size())));
    // The destination must stay inside the cache: the copy task refuses it otherwise.
    for (size_t i = 0; i < images.size(); ++i)
        downloads->Add(new CDICOMCopyTask(CDICOMCopyTask::kPriority, record.source, record.destination, m_cache.Root(),
                                          load.Get()));
    return true;
}

SCachedStudyState CDocumentTransfers::CachedStudy(const std::string& cacheKey) {
    SCachedStudyState state;
    std::lock_guard<CCriticalSection> lock(m_cache.CacheLock());
    CQVCachedStudy* study = static_cast<CQVCachedStudy*>(m_cache.FindGroup(cacheKey, true));
    if (!study) return state;
    // A study of the index reads its descriptor on its first use of a run.
    if (study->m_descriptorPending && study->ObjectCount() == 0) study->ReadStudyMap();
    std::lock_guard<CCriticalSection> hold(study->Lock());
    state.sharePercent = HeldPercent(*study);
    state.url = study->m_packedUrl;
    state.cycle = study->m_cycle.load();
    return state;
}

void CDocumentTransfers::MarkCachedStudy(const std::string& cacheKey, int cycle, int index) {
    std::lock_guard<CCriticalSection> lock(m_cache.CacheLock());
    CQVCachedStudy* study = m_cache.FindOrCreateStudy(cacheKey);
    if (!study) return;
    study->SetUsage(cycle, 2, index);
    study->SetTimeTag(cachefmt::CacheMinutesNow());
    study->MarkChanged();
    int highest = m_prefetchIndex.load();
    while (index > highest && !m_prefetchIndex.compare_exchange_weak(highest, index)) {
    }
}

bool CDocumentTransfers::MakeCacheRoom() {
    constexpr uint64_t kRoom = uint64_t{100} << 20;
    const uint64_t used = uint64_t(std::max<int64_t>(0, m_cache.UsedBytes()));
    if (used + kRoom <= m_cache.MaximumSize()) return true;
    // Only what ranks above this cycle's own studies may go.
    m_cache.MakeSpace(kRoom, 0, m_prefetchIndex.load() + 1, false);
    return uint64_t(std::max<int64_t>(0, m_cache.UsedBytes())) + kRoom <= m_cache.MaximumSize();
}

uint64_t CDocumentTransfers::SetPrefetchSpaceBudget() {
    const int64_t used = m_cache.UsedBytes();
    m_usedAtBudget = used;
    m_prefetchBudget = PrefetchSpaceBudget(m_cache.MaximumSize(), uint64_t(std::max<int64_t>(0, used)));
    return m_prefetchBudget.load();
}

bool CDocumentTransfers::PrefetchRoomLeft() {
    const int64_t grown = m_cache.UsedBytes() - m_usedAtBudget.load();
    return grown < 0 || uint64_t(grown) < m_prefetchBudget.load();
}

int CDocumentTransfers::WaitPrefetchIdle() {
    ITransferHost* host = m_connection.TransferHost();
    auto busy = [&](CScheduler* scheduler) { return scheduler && scheduler->Count(kTaskMaskAll, 0) > 0; };
    for (;;) {
        if (prefetchGoOn)
            if (const int goOn = prefetchGoOn(); goOn != 0) return goOn;
        if (!host || (!busy(host->StudyScheduler()) && !busy(host->HttpScheduler()) &&
                      !busy(host->ReadScheduler(false))))
            return 0;
        std::unique_lock<std::mutex> lock(m_prefetchMutex);
        const uint64_t wakes = m_prefetchWakes;
        m_prefetchWake.wait_for(lock, std::chrono::milliseconds(100), [&] { return m_prefetchWakes != wakes; });
    }
}

void CDocumentTransfers::WakePrefetchWait() {
    {
        std::lock_guard<std::mutex> lock(m_prefetchMutex);
        ++m_prefetchWakes;
    }
    m_prefetchWake.notify_all();
}
