#pragma once
// The study download's side of each complete object piece: "F", "a" and "p"
// pieces are imported in parallel on the image scheduler while the stream is
// read on; a "P" piece waits until every earlier parallel import has ended
// and is then imported at once, as are all other kinds. The study pump owns
// one and hands it the pieces its stream reader finds.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "server/StudyStreamSink.h"
#include "settings/ReferenceCounted.h"
#include "server/StudyWorkTasks.h"

class CDicomPump;
class CScheduler;
class CStringPiece;

class CStudyPieceImporter : public IPumpSubThreadManager {
public:
    // pump: counted by each import; imageScheduler: where parallel imports
    // run; ownerDocument: the owner of their tasks.
    CStudyPieceImporter(CDicomPump* pump, CScheduler& imageScheduler, int32_t ownerDocument);
    ~CStudyPieceImporter() override;

    // A complete piece. Always true: import failures are the import's.
    // framesRead: told the frames the object was read with (SListenerJob).
    bool OnPiece(const std::string& name, CStringPiece& data, char kind,
                 std::function<void(uint32_t frames)> framesRead = {});

    void SubThreadDone() override;
    void ObjectImported() override;

    // Waits until no parallel import is pending (before a part ends or the
    // reader goes).
    void WaitIdle();
    // Waits until no import or thumbnail job holds a piece of the stream:
    // the pieces are the reader's, which may go once this returns.
    void WaitJobs();

    // The thumbnail section's count: the opening progress total, and as many
    // more objects expected.
    void OnThumbnailCount(uint16_t count);
    // A checked thumbnail record and its cache object (`cached`: the object
    // was in the cache before). A header-only thumbnail of a new object is
    // reserved blank, a cached one counts as done; a thumbnail with pixels is
    // decoded on the image scheduler, or at once for a background pump at
    // prefetch intensity 4 or less. False refuses the stream.
    bool OnThumbnail(const SThumbnailRecord& record, CStringPiece& data, CRefPtr<CCacheObject> object, bool cached,
                     bool background, int32_t prefetchIntensity);
    // The section ended: waits for its jobs, then the progress is complete.
    void OnThumbnailSectionEnd();
    int32_t ThumbnailJobs() const { return m_thumbnailJobs.load(); }

    IThumbnailErrorLog* errorLog = nullptr;

    int32_t BusyCount() const { return m_busy.load(); }
    // One more busy count until the holder goes: a part's finishing waits
    // for the thumbnails of long runs, which are queued rather than fetched
    // during the import.
    CRefPtr<CReferenceCounted> HoldBusy();
    int32_t Ordinal() const { return m_ordinal.load(); }
    int32_t Remaining() const { return m_remaining.load(); }
    void AddRemaining(int32_t count) { m_remaining.fetch_add(count); }

    std::string serverBase;
    SOpeningProgress* progress = nullptr;
    // The pump is done or failed: further pieces are ignored.
    std::function<bool()> stopped;
    // Test hook: called with each piece's kind just before it is imported.
    std::function<void(char kind)> beforeImport;

private:
    void BusyUp();

    CDicomPump* m_pump;
    CScheduler& m_scheduler;
    int32_t m_owner;
    std::atomic<int32_t> m_busy{0};
    std::atomic<int32_t> m_ordinal{0};
    std::atomic<int32_t> m_remaining{0};
    std::atomic<int32_t> m_thumbnailJobs{0};
    std::mutex m_idleLock;
    std::condition_variable m_idle;
};
