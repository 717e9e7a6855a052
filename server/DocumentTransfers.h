#pragma once
// The documents' transfers over the server layer's pumps: a launch text's
// study becomes a study pump whose pieces are imported into the document,
// a named DICOM object an object pump into it, and the documents cancel and
// count their pumps through the pump list. Each pump holds one of its
// document's loader counts until it is destroyed, so that the document's
// contents stay while a pump can still reach them.
//
// The server data read makes the connection use the launch text's archive,
// session and user, and connects (signing in when no user is known).
//
// The study open information is read when a sink and the partner session
// are set. The report locks are released with the document, and created
// images and presentation states are uploaded, on the HTTP scheduler; local
// files are copied into the cache and loaded from there. The prefetch sees
// the cache's studies (their share held, their address and the cycle that
// took them last), asks the cache for room and waits for idle transfers
// between its studies. Kept at the interface's default: the disk space check.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

#include "documents/DocumentHost.h"

class CIpcSession;
class IImagePumpMessages;
class IUploadResults;
class CMultiDicomDocManager;
class CPumpList;
class IStudyOpenInfoSink;
class CQVCacheManager;
class CServerConnection;

class CDocumentTransfers : public IDocumentTransfers {
public:
    // The connection must have its transfer host (the schedulers) set.
    CDocumentTransfers(CPumpList& list, CServerConnection& connection, CQVCacheManager& cache);
    CDocumentTransfers(const CDocumentTransfers&) = delete;
    CDocumentTransfers& operator=(const CDocumentTransfers&) = delete;

    // The manager is made with these transfers, so it is set afterwards;
    // without it no load starts.
    void SetManager(CMultiDicomDocManager* manager) { m_manager = manager; }

    // The document's study downloads have all ended, their imports done (on
    // the pump's thread of the last one; the application hands it to its
    // interface thread for CMultiDicomDocManager::OnLoadingEnded). Set
    // before loads start.
    std::function<void(int documentId)> onLoadingEnded;
    // The document's study downloads queued and not ended yet (a study with
    // two sources counts once). The interface thread asks before it
    // finishes the document: a study queued after others had ended is
    // still to come.
    int RunningStudyLoads(int documentId) const;
    // A study download of the document ended failed (before its loading
    // ends); the address is the study's, the code the download's failure
    // (DescribeStudyFailure). On the pump's thread.
    std::function<void(int documentId, const std::string& address, uint32_t code)> onStudyFailed;
    // A series of the document got its first image (on the import's thread),
    // so that it can be shown without waiting for more.
    std::function<void(int documentId)> onSeriesStarted;
    // The application's per-modality answers for the frames of studies
    // sent without pixels (see SFramePumpSettings); none: the defaults.
    std::function<int32_t(const std::string& modality)> compressionSetting;
    std::function<int32_t(const std::string& modality, bool prefetch)> levelCount;
    // Where the image pumps tell the pixels that arrived. When set, a study's
    // objects that came without pixels get image pumps for their frames, and
    // object pumps hand their pixels on; without it only what the stream
    // carries is shown.
    IImagePumpMessages* messages = nullptr;
    // Where the study open information goes, and the partner session whose
    // kept transaction it answers; without both it is not read.
    IStudyOpenInfoSink* openInfo = nullptr;
    CIpcSession* session = nullptr;
    // Where the uploads' replies go; without it they are not told.
    IUploadResults* uploadResults = nullptr;
    // Whether a waiting prefetch is to go on: 0 yes, 1 stop (the viewer
    // ends, the prefetch was cancelled), 2 the cycle's time ran out. Asked
    // from the prefetch's thread; unset: always 0.
    std::function<int()> prefetchGoOn;

    bool ReadServerData(const SServerIdentity& server, bool local) override;
    bool QueueStudyLoad(const SStudyPumpRequest& first, const SStudyPumpRequest* second) override;
    bool QueueObjectLoad(const SObjectPumpRequest& request) override;
    // kind: the pump class mask (1 foreground, 2 background, 4 plug-ins).
    void CancelPumps(int kind, int documentId) override;
    int CountPumps(int kind, int documentId) override;
    void RefuseNewPumps(int kind, int documentId) override;
    void AcceptNewPumps(int documentId) override;
    bool RefusesNewPumps(int documentId) override;
    // Finished pumps of the document leave the list.
    void DropFinishedPumps(int documentId) override;
    void StartStudyOpenInfo(int documentId, const std::string& list) override;
    // "/cases/lockstudy.jsp" for the study: its lock state ends at 21 or 20.
    bool StartReportLockPump(int documentId, CDcvStudy* study, const std::string& action,
                             const SServerIdentity& server) override;
    // A created image to "/cases/putDicomFile.jsp", counted in the
    // document's upload batch.
    void StartImageUpload(int documentId, CDcvImage* image) override;
    // The same for a presentation state of the document's studies.
    void StartPresentationStateUpload(int documentId, CPSData* state) override;
    // Copies a local file into the cache and loads the document's images of
    // it from there.
    bool QueueLocalCopies(int documentId, const SLocalCopyRecord& record, int runningNumber,
                          const std::vector<CDcvImage*>& images) override;
    // The prefetch's view of the cache.
    SCachedStudyState CachedStudy(const std::string& cacheKey) override;
    void MarkCachedStudy(const std::string& cacheKey, int cycle, int index) override;
    bool MakeCacheRoom() override;
    // The room the prefetch may fill, from the cache's free room now
    // (PrefetchSpaceBudget); each request of a prefetch run sets it anew.
    uint64_t SetPrefetchSpaceBudget();
    // Left while the cache has grown by less than the budget since it was set.
    bool PrefetchRoomLeft() override;
    // Until the study download, HTTP and stream schedulers hold no task, or
    // prefetchGoOn says otherwise; looks again every 100 ms, at once after
    // WakePrefetchWait.
    int WaitPrefetchIdle() override;
    // A waiting prefetch looks at prefetchGoOn now (it was cancelled).
    void WakePrefetchWait();

    // The running study downloads per document, shared with the pumps.
    struct SStudyLoadCounts;

private:
    CPumpList& m_list;
    CServerConnection& m_connection;
    CQVCacheManager& m_cache;
    CMultiDicomDocManager* m_manager = nullptr;
    std::mutex m_prefetchMutex;
    std::condition_variable m_prefetchWake;
    uint64_t m_prefetchWakes = 0;  // under m_prefetchMutex
    // The highest index a prefetch cycle gave a study: room is made by
    // evicting only what ranks above the run's own studies.
    std::atomic<int> m_prefetchIndex{0};
    // The room the prefetch may fill (no bound before a request set one) and
    // the cache's used bytes when it was set.
    std::atomic<uint64_t> m_prefetchBudget{UINT64_MAX};
    std::atomic<int64_t> m_usedAtBudget{0};
    // Shared with the study pumps, which may outlive these transfers.
    std::shared_ptr<SStudyLoadCounts> m_studyLoads;
};
