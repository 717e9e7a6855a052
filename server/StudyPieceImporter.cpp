/*
 * Turns stream pieces into import and thumbnail jobs, run on the scheduler or on the calling
 * thread, and lets callers wait for them. Two counters carry the waiting: m_busy for parallel
 * imports and HoldBusy holders, and m_thumbnailJobs for queued thumbnails. Each is raised before
 * its work is queued, so a wait that starts right afterwards can't miss it. The jobs point into
 * the stream's pieces and back to this object, so both must outlast them.
 */
#include "server/StudyPieceImporter.h"

#include <memory>

#include "dicom/DicomObjectImport.h"
#include "dicom/DicomPump.h"
#include "server/StringPiece.h"
#include "settings/Scheduler.h"

CStudyPieceImporter::CStudyPieceImporter(CDicomPump* pump, CScheduler& imageScheduler, int32_t ownerDocument)
    : m_pump(pump), m_scheduler(imageScheduler), m_owner(ownerDocument) {
    if (m_pump) m_pump->AddRef();
}

CStudyPieceImporter::~CStudyPieceImporter() {
    // Jobs still running use this object's counters and lock, so they must end before the members
    // go.
    WaitJobs();
    if (m_pump) m_pump->Release();
}

void CStudyPieceImporter::WaitJobs() {
    WaitIdle();
    // The value is loaded again after each wake-up, because a change from 3 to 2 also ends the
    // wait.
    for (int32_t jobs = m_thumbnailJobs.load(); jobs != 0; jobs = m_thumbnailJobs.load()) m_thumbnailJobs.wait(jobs);
}

namespace {

// Gives back one busy count when its last reference goes. It keeps a plain reference, so the
// importer must outlive it; WaitIdle in the destructor sees to that, as the count is still up.
class CPumpBusyHolder final : public CReferenceCounted {
public:
    explicit CPumpBusyHolder(IPumpSubThreadManager& owner) : m_owner(owner) {}
    ~CPumpBusyHolder() override { m_owner.SubThreadDone(); }

private:
    IPumpSubThreadManager& m_owner;
};

}  // namespace

CRefPtr<CReferenceCounted> CStudyPieceImporter::HoldBusy() {
    BusyUp();
    return CRefPtr<CReferenceCounted>(new CPumpBusyHolder(*this));
}

void CStudyPieceImporter::BusyUp() { m_busy.fetch_add(1, std::memory_order_acq_rel); }

void CStudyPieceImporter::SubThreadDone() {
    if (m_busy.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        // The count drops outside the lock. Taking the lock before notifying keeps the wake-up
        // from falling between a waiter's check of the count and its going to sleep, where it
        // would be lost.
        std::lock_guard guard(m_idleLock);
        m_idle.notify_all();
    }
}

void CStudyPieceImporter::ObjectImported() {
    // Never below 1 here: the pump's finishing lowers the last one.
    int32_t left = m_remaining.load();
    // 5 becomes 4, while 1 and 0 both end as 1. A failed exchange reloads `left`, so the floor is
    // applied to the new value.
    while (!m_remaining.compare_exchange_weak(left, (left < 2 ? 2 : left) - 1)) {
    }
}

void CStudyPieceImporter::WaitIdle() {
    std::unique_lock guard(m_idleLock);
    m_idle.wait(guard, [this] { return m_busy.load(std::memory_order_acquire) == 0; });
}

bool CStudyPieceImporter::OnPiece(const std::string& name, CStringPiece& data, char kind,
                                  std::function<void(uint32_t frames)> framesRead) {
    // An ignored piece is still released and reported as taken, since false would refuse the
    // stream.
    if (stopped && stopped()) {
        data.Release();
        return true;
    }
    m_ordinal.fetch_add(1);
    auto job = std::make_unique<SListenerJob>();
    const char mode = kind == 'a' || kind == 'p' ? kind : 0;
    job->import = std::make_unique<CDicomObjectImport>(m_pump, data.Data(), static_cast<uint32_t>(data.Size()), mode);
    job->import->objectName = name;
    job->import->serverBase = serverBase;
    job->piece = &data;
    job->pieceHold = data.Hold();
    job->pump = this;
    job->name = name;
    job->progress = progress;
    job->framesRead = std::move(framesRead);
    if (beforeImport) beforeImport(kind);
    if (kind == 'F' || kind == 'a' || kind == 'p') {
        // Raised before the task is added: a task that finished at once would otherwise lower a
        // count not yet raised. SubThreadDone is its counterpart.
        BusyUp();
        job->subThread = true;
        m_scheduler.Add(new CDicomListenerWorkTask(std::move(job), m_owner));
        return true;
    }
    // This also waits for HoldBusy holders, as they share the count. Kinds other than 'P' run here
    // without waiting, alongside imports still in progress.
    if (kind == 'P') WaitIdle();
    RunListenerJob(job.get());
    job->import->ClearObjectImport();
    return true;
}

void CStudyPieceImporter::OnThumbnailCount(uint16_t count) {
    if (progress) {
        std::lock_guard guard(progress->lock);
        progress->total = count;
    }
    m_remaining.fetch_add(count);
}

bool CStudyPieceImporter::OnThumbnail(const SThumbnailRecord& record, CStringPiece& data, CRefPtr<CCacheObject> object,
                                      bool cached, bool background, int32_t prefetchIntensity) {
    if (!object) {
        data.Release();
        return false;
    }
    auto job = std::make_unique<SThumbnailJob>();
    job->bytes = data.Data() + record.imageOffset;
    job->count = record.imageSize;
    job->object = std::move(object);
    job->piece = &data;
    job->pieceHold = data.Hold();
    job->jobsInWork = &m_thumbnailJobs;
    // A background job gets no progress, so prefetched thumbnails don't move the opening display.
    job->progress = background ? nullptr : progress;
    job->ownerDocument = m_owner;
    job->log = errorLog;
    if (!background) m_remaining.fetch_sub(1);
    CThumbnailWorkTask::JobFunction function = &DecodeThumbnail;
    if (record.headerOnly) {
        if (cached) {
            if (job->progress) job->progress->AddDone();
            // Jobs that never raise m_thumbnailJobs carry no pointer to it, here and in the
            // low-intensity branch, so the counter stays balanced.
            job->jobsInWork = nullptr;
            data.Release();
            return true;
        }
        function = &AllocateBlankThumbnail;
    } else if (background && prefetchIntensity <= 4) {
        // Prefetch at low intensity: decoded here, without a job.
        job->jobsInWork = nullptr;
        DecodeThumbnail(job.get());
        data.Release();
        return true;
    }
    m_thumbnailJobs.fetch_add(1, std::memory_order_acq_rel);
    m_scheduler.Add(new CThumbnailWorkTask(std::move(job), function, m_owner));
    return true;
}

void CStudyPieceImporter::OnThumbnailSectionEnd() {
    for (int32_t jobs = m_thumbnailJobs.load(); jobs != 0; jobs = m_thumbnailJobs.load()) m_thumbnailJobs.wait(jobs);
    if (progress) {
        std::lock_guard guard(progress->lock);
        // Set outright rather than counted: with a total of 40 and 37 reported done, the display
        // still ends at 40.
        progress->done = progress->total;
    }
}
