/*
 * Fetches one whole DICOM object into the cache and imports it from there. Start first looks for a
 * pump already working on the same address, then for a complete cached object, and only then
 * queues a read. OnDataComplete follows a read or a cache hit and runs the import, which calls
 * back into AddImageRecord, HandOverRecord and OnImageFrames for the records it finds. The pump's
 * lock guards its state and current task, so that a foreground request can take over a running
 * prefetch through JoinRequest.
 */
#include "server/DicomObjectPump.h"

#include <mutex>
#include <vector>

#include "dicom/DicomObjectImport.h"
#include "dicom/DcvStudy.h"
#include "dicom/DcvImage.h"
#include "dicom/DcvGroup.h"
#include "server/ObjectCacheKey.h"
#include "settings/SectionHold.h"
#include "settings/CorvaneConnectApp.h"
#include "server/PumpList.h"
#include "server/ReadTask.h"
#include "server/ServerApp.h"
#include "server/ServerConnection.h"
#include "server/SessionLoss.h"
#include "server/TransferHost.h"
#include "stream/cache/QVCacheManager.h"

namespace {

// The object is read whole, in blocks of any size.
constexpr uint32_t kNoRangeLimit = 0x7fffffff;

// A size of 0 never counts as whole, although a valid length of 0 would match it.
bool HoldsAll(const CCacheObject& object) { return object.Size() != 0 && object.ValidLength() >= object.Size(); }

}  // namespace

CDicomObjectPump::CDicomObjectPump(CPumpList& list, CServerConnection& connection, CQVCacheManager& cache, SArgs args)
    : CHttpPump(list, connection.App(), args.document, args.transient),
      m_connection(connection),
      m_cache(cache),
      m_cacheStudyKey(CCorvaneConnectApp::JoinPath(args.serverKey, args.studyKey)),
      m_recordValue(args.recordValue),
      m_messages(args.messages) {
    m_key = std::move(args.address);
    // Despite its name this holds flags, not just yes or no: any nonzero value means background,
    // exactly 1 makes QueueRead run the read on the calling thread, and the bit 4 keeps
    // OnImageFrames from doing anything.
    m_background = args.flags;
    m_frameSettings.framePrefix = std::move(args.framePrefix);
    m_frameSettings.compression = std::move(args.compression);
    m_frameSettings.compressionSetting = std::move(args.compressionSetting);
    m_frameSettings.levelCount = std::move(args.levelCount);
    m_frameSettings.imagePart = args.imagePart;
    m_images = std::move(args.images);
}

// Looks among the images given to the pump first and turns to the document's study only when none
// of them has both the UID and the frame number. Null means that neither place has the frame, or
// that there is no document to search.
CDcvImage* CDicomObjectPump::FindRecord(const DicomObjectInfo& record, int32_t frame) {
    const std::string uid = record.sopInstanceUid.value_or("");
    auto same = [&](CDcvImage* image) {
        return image && image->GetFrameNumber() == frame && image->GetSopInstanceUid() == uid;
    };
    for (CDcvImage* image : m_images)
        if (same(image)) return image;
    CDcvStudy* study = document ? document->InsertStudy(record) : nullptr;
    if (!study) return nullptr;
    for (CDcvGroup* group : study->Groups())
        for (CDcvImage* image : group->GetImages())
            if (same(image)) return image;
    return nullptr;
}

bool CDicomObjectPump::AddImageRecord(DicomObjectInfo& record, CDicomObjectImport& import, bool hidden) {
    if (m_frameSettings.imagePart != 2 || hidden) return CDicomPump::AddImageRecord(record, import, hidden);
    // A record that gives no frame count is treated as one frame. Frames are numbered from 1 and
    // stored from index 0, so frame 3 lies at images[2].
    const uint32_t frames = record.frameCount == 0 ? 1 : record.frameCount;
    std::vector<CDcvImage*> images(frames, nullptr);
    bool found = false;
    for (uint32_t frame = 1; frame <= frames; ++frame) {
        images[frame - 1] = FindRecord(record, int32_t(frame));
        found = found || images[frame - 1];
    }
    // One known frame is enough to go on; the others stay null in the list. With none found the
    // record is refused.
    if (!found) return false;
    OnImageFrames(record, import, images);
    return true;
}

void CDicomObjectPump::OnReplyHeaders(const std::string& headers) {
    // "Local:" selects the frames' default pixel class.
    std::string value;
    // An absent header leaves m_local as it was, while a value other than "true" or "1" clears it.
    if (CCorvaneConnectApp::FindReplyHeaderValue(headers, "Local:", value)) m_local = value == "true" || value == "1";
}

namespace {

// Who a pumped study is, as its records told: second key, patient name,
// study date and time, modality, accession number, patient id. The values
// are the import pump's own; any pump of a study is read through this.
struct SPumpValues : CDicomPump {
    // Naming the protected members through this derived struct is what the language asks for
    // access, yet the resulting member pointers fit any CDicomPump. The lock is held so that the
    // values belong together. Their order is relied on by index in HandOverAndFileStudy.
    static std::vector<std::string> Of(CDicomPump& pump) {
        CSectionHold hold(pump.*(&SPumpValues::m_lock));
        return {pump.secondKey,
                pump.*(&SPumpValues::m_patientName),
                pump.*(&SPumpValues::m_studyDate),
                pump.*(&SPumpValues::m_studyTime),
                pump.*(&SPumpValues::m_modality),
                pump.*(&SPumpValues::m_accessionNumber),
                pump.*(&SPumpValues::m_patientId)};
    }
};

}  // namespace

// Compares the study's values before and after the base class has taken the record, and registers
// the study with the cache only if the record changed one of them. Further records that bring
// nothing new therefore cause no registration.
void HandOverAndFileStudy(CDicomPump& pump, DicomObjectInfo& record, CQVCacheManager& cache,
                          const std::string& cacheStudyKey, const std::string& address, const std::string& compression,
                          bool local) {
    const std::vector<std::string> before = SPumpValues::Of(pump);
    // The qualified call bypasses the virtual override. CDicomObjectPump::HandOverRecord calls
    // this function, so a virtual call would recurse without end.
    pump.CDicomPump::HandOverRecord(record);
    const std::vector<std::string> after = SPumpValues::Of(pump);
    if (after == before) return;
    SStudyDetails details;
    details.studyUid = pump.studyInstanceUid.empty() ? record.studyInstanceUid : pump.studyInstanceUid;
    details.sourceUid = after[0];
    details.patientName = after[1];
    details.studyDate = after[2];
    details.studyTime = after[3];
    details.modality = after[4];
    details.accessionNumber = after[5];
    details.patientId = after[6];
    details.packedUrl = MakeObjectCacheKey(address);
    details.packedNo = 1;
    details.compression = compression;
    details.local = local;
    cache.RegisterStudy(cacheStudyKey, details);
}

void CDicomObjectPump::HandOverRecord(DicomObjectInfo& record) {
    HandOverAndFileStudy(*this, record, m_cache, m_cacheStudyKey, m_startAddress, m_frameSettings.compression, m_local);
}

std::shared_ptr<IPackageStore> CDicomObjectPump::NewPackageStore() {
    // A prefetch (or a pump that only parses) fills the cache without images;
    // a file of the viewer's machine stays out of the cache.
    if (!m_messages || m_background != 0 || m_startAddress.rfind("file://", 0) == 0) return {};
    SFramePumpSettings settings = m_frameSettings;
    settings.cacheStudyKey = m_cacheStudyKey;
    return CFramePumps::NewPackageStore(m_cache, settings);
}

void CDicomObjectPump::OnImageFrames(DicomObjectInfo& record, CDicomObjectImport& import,
                                     const std::vector<CDcvImage*>& images) {
    if (!m_messages || (m_background & 4)) return;
    const int32_t state = State();
    // OnDataComplete sets kPumpDone before the import starts, so that state alone is normal here.
    // Only together with Done() does it mean that the pump has ended.
    if (state == kPumpDone && Done()) return;
    if (state == kPumpFailed) return;
    // Works on a copy, so the values of this call do not stay behind in m_frameSettings.
    SFramePumpSettings settings = m_frameSettings;
    settings.document = m_ownerDocument;
    settings.prefetch = m_background != 0;
    settings.cacheStudyKey = m_cacheStudyKey;
    settings.serverBase = m_serverBase;
    settings.local = m_local;
    CFramePumps frames(m_list, m_connection, m_cache, *m_messages);
    const CFramePumps::SResult result = frames.OnImageFrames(settings, record, import.objectName, images);
    if (result.error) Finish(result.error, result.code);
}

void CDicomObjectPump::Start() {
    // Kept apart from m_key, which is cleared when another pump serves the request.
    m_startAddress = m_key;
    const std::string study = GetStudyParameter(m_key);
    if (!study.empty()) studyInstanceUid = study;
    m_priorityBase = m_background ? 390 : 560;

    // The list stays locked from Take to Insert, so no other holder of the lock finds the running
    // pump missing, and two requests cannot both take it.
    LockSectionPumping(m_list.Lock());
    CRefPtr<CHttpPump> other = m_list.Take(m_key, m_background ? -3 : 1);
    bool served = false;
    if (other) {
        // A prefetch of the address is on its way already; a foreground
        // request hands it its document. The pump taken stays listed.
        auto* running = dynamic_cast<CDicomObjectPump*>(other.Get());
        // A background request is content with any pump found for the address. A foreground one
        // must be accepted by JoinRequest; if that pump is no longer active, this one carries on
        // by itself.
        served = m_background != 0 || (running && running->JoinRequest(*this));
        m_list.Insert(other);
    }
    m_list.Lock().Unlock();
    if (served) {
        m_key.clear();
        SetState(kPumpDone);
        DonePumping();
        return;
    }

    SplitAtEndpoint(m_key, m_serverBase, m_requestRest);
    values.cacheKey = m_cacheStudyKey;
    if (!JoinList()) {
        DonePumping();
        return;
    }
    CRefPtr<CCacheObject> object;
    const bool found = m_cache.OpenCacheObject(m_cacheStudyKey, MakeObjectCacheKey(m_key), "dcm", object);
    if (!object) {
        m_app.LogError("CacheObject not created.", "Severe Malfunction!");
        Finish(kReadNoStorage, kReadNoStorage);
        return;
    }
    m_cacheObject = object;
    if (found && m_transient) {
        if (auto* typed = dynamic_cast<CQVCacheObject*>(object.Get())) typed->SetDisposal(3);
    }
    if (found && HoldsAll(*object)) {
        // Already whole in the cache: imported without a request.
        OnDataComplete();
        return;
    }
    // A partly filled object counts as empty again, so bytes of an earlier, unfinished transfer
    // are not taken for part of this one.
    if (found) object->SetValidLength(0);
    QueueRead();
}

void CDicomObjectPump::QueueRead() {
    auto* task = new CReadTask(CRefPtr<CHttpPump>(static_cast<CHttpPump*>(this)), m_connection, kNoRangeLimit,
                               kNoRangeLimit);
    ITransferHost* host = m_connection.TransferHost();
    CScheduler* scheduler = host ? host->StudyScheduler() : nullptr;
    // On this path the task runs to its end here and is deleted here. It is not entered in
    // m_currentTask, so JoinRequest finds no task to raise.
    if (m_background == 1 || !scheduler) {
        task->Run();
        delete task;
        return;
    }
    {
        // Set before the task can run: its completion clears it.
        std::lock_guard<CCriticalSection> lock(CHttpPump::m_lock);
        m_currentTask = task;
    }
    scheduler->Add(task);
}

// True means that the reply was a keyword and has been dealt with, so OnDataComplete must not
// treat it as object data. The function passed in makes a fresh read task for when the request has
// to be made again.
bool CDicomObjectPump::HandleKeyword() {
    ITransferHost* host = m_connection.TransferHost();
    return HandleReplyKeyword(
        *this, m_connection,
        [this] {
            return new CReadTask(CRefPtr<CHttpPump>(static_cast<CHttpPump*>(this)), m_connection, kNoRangeLimit,
                                 kNoRangeLimit);
        },
        host ? host->StudyScheduler() : nullptr);
}

void CDicomObjectPump::OnDataComplete() {
    if (HandleKeyword()) return;
    bool whole = false, ended = false;
    {
        std::lock_guard<CCriticalSection> lock(CHttpPump::m_lock);
        m_currentTask = nullptr;
        const int32_t state = State();
        // Ended meanwhile (its read cancelled, or the pump with its
        // document): what arrived is dropped and the pump leaves the list,
        // where nothing else would take it out and every wait for its
        // document would wait on it.
        ended = state == kPumpDone || state == kPumpFailed;
        if (!ended) {
            whole = m_cacheObject && HoldsAll(*m_cacheObject);
            // Set under the same lock that JoinRequest takes: a foreground request either joins
            // before this point or finds the pump inactive and goes its own way.
            if (whole) SetState(kPumpDone);
        }
    }
    if (ended) {
        DonePumping();
        return;
    }
    // The object is still short of its size, so another read is queued and its completion comes
    // back here.
    if (!whole) {
        QueueRead();
        return;
    }
    // An object the cache cannot show fails the pump rather than end it empty.
    if (ImportCached()) DonePumping();
    else Finish(kReadFailed, kReadFailed);
}

bool CDicomObjectPump::ImportCached() {
    CCacheObject& object = *m_cacheObject;
    const uint8_t* bytes = object.MapView();
    if (!bytes) return false;
    {
        // The import works directly on the mapped bytes. The inner block ends its life before
        // ReleaseView gives the mapping back.
        CDicomObjectImport import(this, bytes, object.ValidLength(), 0);
        import.objectName = m_requestRest;
        import.serverBase = m_serverBase;
        import.ImportDicomObject(1);
        import.ClearObjectImport();
    }
    object.ReleaseView();
    return true;
}

// Called by Start on the running pump, with the new request as the argument. It takes over that
// request's document and turns a prefetch into a foreground transfer; false leaves the running
// pump unchanged.
bool CDicomObjectPump::JoinRequest(CDicomObjectPump& other) {
    CSchedulableTask* task = nullptr;
    {
        std::lock_guard<CCriticalSection> lock(CHttpPump::m_lock);
        if (Done() || State() != kPumpActive) return false;
        document = other.document;
        if (m_background) {
            // Lifts the background base to the foreground one set in Start: 390 + 170 = 560.
            // Clearing the flags in the same step keeps a second join from adding it again.
            m_priorityBase += 170;
            m_background = 0;
        }
        task = m_currentTask;
        if (task) {
            task->SetKindFlag(kPumpBackground, false);
            task->SetKindFlag(kPumpForeground, true);
            task->SetOwner(other.m_ownerDocument);
        }
        m_ownerDocument = other.m_ownerDocument;
    }
    // Outside the pump's lock (the scheduler's comes first); a task that has
    // ended meanwhile is no longer in the scheduler and is left alone.
    ITransferHost* host = m_connection.TransferHost();
    if (CScheduler* scheduler = host ? host->StudyScheduler() : nullptr; scheduler && task)
        scheduler->SetTaskPriority(task, GetPriority());
    return true;
}

void CDicomObjectPump::DonePumping() {
    {
        // The task is forgotten before the base class finishes the pump, so a later join does not
        // pick up an old pointer. The lock is released before the base method runs.
        std::lock_guard<CCriticalSection> lock(CHttpPump::m_lock);
        m_currentTask = nullptr;
    }
    CHttpPump::DonePumping();
}
