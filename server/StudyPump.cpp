/*
 * Reads one study as a stream and either replays it from the cache or downloads it and stores it
 * there. Start looks for another pump with the same key, then follows it, waits for it, replays
 * the cached stream, or queues a read. A read feeds OnChunk, the stream reader calls back into the
 * sink methods, and OnDataComplete judges the result, writes the cache and may queue a second
 * part. m_partState steers this: 0 is a stream in one part, 1 the first of two, 2 the second being
 * read, 3 the second done. DonePumping then releases whoever depended on this pump.
 */
#include "server/StudyPump.h"

#include <algorithm>

#include <Poco/Exception.h>
#include <Poco/URI.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "server/LoadTask.h"
#include "server/ObjectCacheKey.h"
#include "server/PumpList.h"
#include "server/ServerApp.h"
#include "server/ServerConnection.h"
#include "server/SessionLoss.h"
#include "server/StudyPieceHandler.h"
#include "server/StudyReadTask.h"
#include "server/TransferHost.h"
#include "settings/CorvaneConnectApp.h"
#include "stream/cache/CacheObject.h"
#include "stream/cache/QVCacheManager.h"

namespace {

// Every recorded block except the last is full, so a block's length follows from its index and
// m_lastFill alone. JoinRequest and WriteStreamToCache both rely on that.
constexpr size_t kBlock = 65536;
// Part of the key under which pumps are compared. PrepareStart and PrefetchOfItRuns must add the
// same text, or a running prefetch of the study would not be found.
constexpr char kAutoThumbnails[] = "&bAuto=true&bThumb=true";
constexpr uint32_t kValueOffset = 8;  // the stream's value in the header's user area

}  // namespace

// The base class is initialised before m_args, so args.document and args.transient are read before
// args is moved from. The body must use m_args.
CStudyPump::CStudyPump(CPumpList& list, CServerConnection& connection, CQVCacheManager& cache,
                       IStudyPieceHandler& handler, SArgs args)
    : CHttpPump(list, connection.App(), args.document, args.transient ? 1 : 0),
      m_connection(connection),
      m_cache(cache),
      m_handler(handler),
      m_args(std::move(args)) {
    m_key = m_args.address;
    m_background = m_args.background ? 2 : 0;
    m_cacheStudyKey = CCorvaneConnectApp::JoinPath(m_args.serverKey, m_args.studyKey);
    m_remaining = m_args.expectedObjects + 1;
    m_largestObject = m_args.largestObject;
    // The setting counts only when the whole text is a number from 1 to 2048: "64" becomes 64 <<
    // 20 = 67108864 bytes, while "64MB", "4096" and an empty text give the default. For an empty
    // text end stays null, but value is 0 and the test stops before end is looked at.
    if (m_largestObject == 0) {
        const std::string mib = connection.App().GetSettingString("Local/Cache/LargestObject");
        char* end = nullptr;
        const unsigned long long value = mib.empty() ? 0 : std::strtoull(mib.c_str(), &end, 10);
        // Up to the 2 GiB the format's lengths allow.
        m_largestObject = value > 0 && value <= 2048 && end && *end == 0 ? uint64_t(value) << 20 : kDefaultLargestObject;
    }
    m_reader = std::make_unique<CStudyStreamReader>(*this);
}

CStudyPump::~CStudyPump() {
    // A follow-up still held here was never started, and it is dropped. The waiting requests are
    // started instead.
    if (m_followUp) m_followUp.Reset();
    // Ended without its last step (dropped before it ran): the waiting
    // requests do not wait for ever.
    StartWaitingRequests();
}

// The flag is tested under the lock that StartWaitingRequests holds while it sets the flag and
// empties the list. A request is therefore either in the list in time to be started, or told false
// so that its caller reads for itself.
bool CStudyPump::AddWaitingRequest(CRefPtr<CStudyPump> request) {
    std::lock_guard<std::mutex> lock(m_waitingLock);
    if (m_waitingStarted) return false;
    m_waiting.push_back(std::move(request));
    return true;
}

// One shared bit between a request's kinds and the mask is enough to take it. The references are
// moved into the result, so none of these requests is released while m_waitingLock is held.
std::vector<CRefPtr<CStudyPump>> CStudyPump::TakeWaitingRequests(int32_t documentId, int32_t kindMask) {
    std::vector<CRefPtr<CStudyPump>> taken;
    std::lock_guard<std::mutex> lock(m_waitingLock);
    for (auto it = m_waiting.begin(); it != m_waiting.end();) {
        if ((*it)->OwnerDocument() == documentId && ((*it)->GetKinds() & kindMask) != 0) {
            taken.push_back(std::move(*it));
            it = m_waiting.erase(it);
        } else {
            ++it;
        }
    }
    return taken;
}

// The list is swapped out under the lock and the requests are started outside it, as a start can
// run a long way into other pumps. A second call, such as the destructor's after DonePumping,
// finds the list empty.
void CStudyPump::StartWaitingRequests() {
    std::vector<CRefPtr<CStudyPump>> waiting;
    {
        std::lock_guard<std::mutex> lock(m_waitingLock);
        m_waitingStarted = true;
        waiting.swap(m_waiting);
    }
    ITransferHost* host = m_connection.TransferHost();
    CScheduler* scheduler = host ? host->StudyScheduler() : nullptr;
    for (CRefPtr<CStudyPump>& request : waiting) {
        if (scheduler)
            scheduler->Add(new CLoadTask(CRefPtr<CHttpPump>(request.Get()), 561, host));
        else
            request->Start();
    }
}

// States 0 and 3 add nothing to the request; only a pump with a first or second part still to read
// names the part it wants.
std::string CStudyPump::GetPartModeParameter() const {
    switch (m_partState.load()) {
    case 1: return "&nPartMode=1";
    case 2: return "&nPartMode=2";
    default: return {};
    }
}

bool CStudyPump::IsStopped() const {
    const int32_t state = State();
    return state == kPumpDone || state == kPumpFailed;
}

// On a first start m_startAddress keeps the address as given, while m_key gains the suffix used
// for comparing. The search before appending keeps the suffix from being added twice.
void CStudyPump::PrepareStart() {
    m_startAddress = m_key;
    if (m_key.find(kAutoThumbnails) == std::string::npos) m_key += kAutoThumbnails;
    // The two bases lie 170 apart, which is the step JoinRequest adds and ReturnToPrefetch takes
    // off: 390 + 170 = 560. Change the three places together.
    m_priorityBase = m_background ? 390 : 560;
}

// The key is completed as PrepareStart would do it, so the question can be asked before this pump
// has started. Only the entries of document 1 are searched.
bool CStudyPump::PrefetchOfItRuns() {
    std::string key = m_key;
    if (key.find(kAutoThumbnails) == std::string::npos) key += kAutoThumbnails;
    return m_list.AnyDocument([&](int32_t document, const CPumpList::Entries& entries) {
        if (document != 1) return false;
        for (const CPumpListData& entry : entries) {
            auto* study = dynamic_cast<CStudyPump*>(entry.pump.Get());
            if (entry.key == key && study && study->IsBackground() && !study->Done()) return true;
        }
        return false;
    });
}

// The list lock is held from taking the other pump out until it is back in, so that nobody working
// under that lock finds the running pump missing. It is released by hand on both ways out of the
// block.
void CStudyPump::Start() {
    PrepareStart();
    bool follows = false;
    {
        // The same study read elsewhere: a prefetch leaves it be; the
        // foreground takes a prefetch of it over, or, when that has read
        // its stream already, waits for it and reads it from the cache.
        LockSectionPumping(m_list.Lock());
        CRefPtr<CHttpPump> other = m_list.Take(m_key, m_background ? -3 : 1);
        if (other) {
            auto* study = dynamic_cast<CStudyPump*>(other.Get());
            bool waits = false;
            // Following is tried first, and waiting only when JoinRequest refuses. If
            // AddWaitingRequest refuses too, because the other pump has just ended, both flags
            // stay false and a foreground request goes on to the cache check and its own read.
            if (!m_background && study && !m_list.IsClosingDocument(OwnerDocument())) {
                follows = study->JoinRequest(*this);
                waits = !follows && study->AddWaitingRequest(CRefPtr<CStudyPump>(this));
            }
            // The pump taken out goes back into the list (under the document
            // it serves now) instead of being lost from it.
            if (!other->Done()) m_list.Insert(other);
            if (follows) {
                SplitAtEndpoint(m_startAddress, m_serverBase, m_requestRest);
                // Its document's close or cancel reaches it as any download.
                m_list.Join(CRefPtr<CHttpPump>(this));
            }
            if (waits || follows || m_background) {
                m_list.Lock().Unlock();
                // What came before the join is read now, not with the next
                // bytes: the archive may hold those back.
                if (follows) Follow(nullptr, 0);
                return;
            }
        }
        m_list.Lock().Unlock();
    }
    SplitAtEndpoint(m_startAddress, m_serverBase, m_requestRest);
    // The base class's end step is called directly, so a follow-up is not started for a pump that
    // never got into the list.
    if (!JoinList()) {
        CHttpPump::DonePumping();
        return;
    }
    // With the stream in the cache no read is queued. CheckCache has cleared m_downloaded, and
    // that makes OnDataComplete replay the cached stream.
    if (CheckCache(m_key)) {
        OnDataComplete();
        return;
    }
    QueueRead();
}

// Copying the backlog and setting m_follower happen under the same m_followLock that RecordData
// holds while it appends. Each decoded byte thus reaches the request exactly once, either in the
// backlog or through a later Follow. Only a stream in one part (state 0) can be joined, since the
// follower is finalized as a single part.
bool CStudyPump::JoinRequest(CStudyPump& request) {
    if (!m_background || request.m_background) return false;
    CSchedulableTask* read = nullptr;
    int32_t owner = 0;
    {
        std::lock_guard<std::mutex> lock(m_followLock);
        if (m_follower || m_readEnded || m_takenOver.load() || IsStopped() || Done() || !m_cacheObject ||
            m_partState.load() != 0)
            return false;
        std::vector<uint8_t> backlog;
        backlog.reserve(size_t(m_recordedBytes));
        for (size_t i = 0; i < m_blocks.size(); ++i) {
            // Only the last block can be partly filled: three blocks with m_lastFill = 100 give
            // 65536 + 65536 + 100 = 131172 bytes.
            const size_t n = i + 1 == m_blocks.size() ? m_lastFill : kBlock;
            backlog.insert(backlog.end(), m_blocks[i].get(), m_blocks[i].get() + n);
        }
        {
            std::lock_guard<std::mutex> feed(request.m_feedLock);
            request.m_backlog = std::move(backlog);
        }
        request.m_follows = true;
        request.m_partState = 0;
        request.m_downloaded = true;
        m_follower = CRefPtr<CStudyPump>(&request);
        // The download is the request's from now on, at its priority.
        m_takenOver = true;
        m_ownerDocument = request.OwnerDocument();
        m_priorityBase += 170;
        // The running task is noted under the lock, but moved and given its new priority after the
        // lock is released, when owner and base priority are already set.
        read = m_currentTask.load();
        owner = m_ownerDocument;
    }
    m_app.LogEvent("Prefetch: KESTO: The open takes the download over");
    ITransferHost* host = m_connection.TransferHost();
    MoveTransferTasks(host, {read}, owner, false);
    if (CScheduler* scheduler = host ? host->StudyScheduler() : nullptr; scheduler && read)
        scheduler->SetTaskPriority(read, GetPriority());
    return true;
}

// Undoes what JoinRequest changed. The list lock is taken before m_followLock, the same order as
// when Start calls JoinRequest; the reverse order could deadlock.
void CStudyPump::ReturnToPrefetch() {
    CSchedulableTask* read = nullptr;
    CRefPtr<CStudyPump> follower;
    {
        LockSectionPumping(m_list.Lock());
        {
            std::lock_guard<std::mutex> lock(m_followLock);
            if (m_takenOver.load()) {
                CRefPtr<CHttpPump> self(this);
                // Listed under the document it served until now.
                const bool listed = m_list.Remove(self);
                // The removal above had to come before the owner changes, because the list files a
                // pump by its document. The pump goes back in only if it was listed before.
                follower = std::move(m_follower);
                m_takenOver = false;
                m_ownerDocument = m_args.document;
                m_priorityBase -= 170;
                read = m_currentTask.load();
                if (listed) m_list.Insert(self);
            }
        }
        m_list.Lock().Unlock();
    }
    // Empty when no request had taken the download over, or when EndFollower has already taken the
    // follower to end it.
    if (!follower) return;
    m_app.LogEvent("Prefetch: KESTO: The download is the prefetch's again");
    ITransferHost* host = m_connection.TransferHost();
    MoveTransferTasks(host, {read}, m_args.document, true);
    if (CScheduler* scheduler = host ? host->StudyScheduler() : nullptr; scheduler && read)
        scheduler->SetTaskPriority(read, GetPriority());
    // The request has no read of its own that a cancel would end: it ends
    // here, or it would stay listed and hold its closing document for ever.
    follower->StopFollowing();
}

void CStudyPump::StopFollowing() {
    {
        // A chunk being handed over finishes first; none comes after.
        std::lock_guard<std::mutex> lock(m_feedLock);
        // EndFollowing makes the same exchange on this flag, so whichever of the two comes first
        // ends the request and the other returns without a second finish.
        if (m_followEnded.exchange(true)) return;
        m_backlog.clear();
    }
    // As a cancelled read: without error, with what it had read.
    Finish(0, 0);
}

// The lock is held while the reader works, which keeps the stream in order: if new bytes arrive
// before Start has flushed the backlog, this call writes the backlog first and then the bytes.
// Called with null and 0 it only flushes.
void CStudyPump::Follow(const uint8_t* bytes, size_t count) {
    std::lock_guard<std::mutex> lock(m_feedLock);
    if (m_followEnded.load()) return;
    if (!m_backlog.empty()) {
        std::vector<uint8_t> backlog;
        backlog.swap(m_backlog);
        if (!IsStopped()) m_reader->Write(backlog.data(), backlog.size());
    }
    if (count != 0 && !IsStopped()) m_reader->Write(bytes, count);
}

// The follower's counterpart of OnDataComplete. It writes nothing to the cache, since the pump it
// followed does that.
void CStudyPump::EndFollowing(bool whole, uint32_t failure) {
    // What is still owed first; nothing comes after this.
    Follow(nullptr, 0);
    {
        std::lock_guard<std::mutex> lock(m_feedLock);
        if (m_followEnded.exchange(true)) return;
    }
    // Closed or cancelled meanwhile: the list ended it.
    if (IsStopped()) {
        if (!Done()) CHttpPump::DonePumping();
        return;
    }
    m_reader->End();
    // The followed download may have ended well while this reader did not reach the end of the
    // format. The request judges by its own reader and then counts as cut.
    if (whole && !m_reader->IsWhole()) {
        whole = false;
        failure = kStudyStreamCut;
    }
    m_handler.FinalizeStudy(*this, 0);
    if (!whole) {
        // What arrived stays in the document, as with a download of its own.
        const uint32_t code = failure ? failure : uint32_t(kStudyNoCode);
        m_failure = code;
        Finish(code, code);
        return;
    }
    {
        std::lock_guard<CCriticalSection> lock(m_lock);
        SetState(kPumpDone);
    }
    DonePumping();
}

// The follower is moved out under the lock, so repeated calls hand over the end only once. It is
// ended outside the lock, because that flushes data and finalizes the study. m_whole has to be set
// before this runs, or the follower would take a good download for a broken one.
void CStudyPump::EndFollower() {
    CRefPtr<CStudyPump> follower;
    {
        std::lock_guard<std::mutex> lock(m_followLock);
        m_readEnded = true;
        follower = std::move(m_follower);
    }
    if (follower) follower->EndFollowing(m_whole.load(), Failure());
}

// With a scheduler the task is handed over and not deleted here. Without one the read runs on the
// calling thread.
void CStudyPump::QueueRead() {
    ITransferHost* host = m_connection.TransferHost();
    CScheduler* scheduler = host ? host->StudyScheduler() : nullptr;
    auto* task = new CStudyReadTask(CRefPtr<CStudyPump>(this));
    if (scheduler) {
        scheduler->Add(task);
    } else {
        task->Run();
        delete task;
    }
}

// A nonzero value held in memory wins over the one in the header; 0 means that neither is set.
// SetStreamValue writes both places, so they agree after a change.
uint32_t CStudyPump::StreamValue() {
    if (!m_cacheObject) return 0;
    if (auto* object = dynamic_cast<CQVCacheObject*>(m_cacheObject.Get()))
        if (object->m_value.load()) return object->m_value.load();
    uint32_t value = 0;
    return m_cacheObject->ReadHeaderField(kValueOffset, value) ? value : 0;
}

void CStudyPump::SetStreamValue(uint32_t value) {
    if (!m_cacheObject) return;
    if (auto* object = dynamic_cast<CQVCacheObject*>(m_cacheObject.Get())) object->m_value = value;
    m_cacheObject->WriteHeaderField(kValueOffset, value);
}

bool CStudyPump::CheckCache(const std::string& address) {
    CRefPtr<CCacheObject> object;
    bool found = m_cache.OpenCacheObject(m_cacheStudyKey, MakeObjectCacheKey(address), "dcm", object);
    if (object && object->Disposal() == 2) {
        // The stream of a broken download, still held by its pump and
        // deleted when that lets go: never replayed, never written to.
        m_app.LogEvent("KESTO: The cached stream is broken, the study is read anew");
        object.Reset();
        found = false;
    }
    // The object is kept even when it holds no complete stream, because WriteStreamToCache later
    // stores the download in it.
    m_cacheObject = object;
    bool cached = false;
    // A stream counts as cached only when its valid bytes reach the object's size: 600 valid bytes
    // of 1000 mean a new download, and so does an empty object.
    if (found && object && object->ValidLength() != 0 && object->ValidLength() >= object->Size()) {
        const uint32_t value = StreamValue();
        // The low two bits tell local from remote, and 0x10 is independent of them. A value of
        // 0x12 is a remote stream whose second part is missing, so m_partState becomes 1 and only
        // the first part is replayed.
        m_local = (value & 3) == kStreamLocal;
        if (value & kStreamSecondPartMissing) {
            m_partState = 1;
            m_app.LogEvent("KESTO: Part 2 is missing");
        } else {
            m_partState = 0;
            m_app.LogEvent("KESTO: Full KESTO was cached");
        }
        m_downloaded = false;
        cached = true;
    } else {
        m_downloaded = true;
    }
    if (m_cacheObject) {
        // A prefetch works with the stream as a single part, so it sends no part parameter and can
        // be joined by a request.
        if (m_background) m_partState = 0;
        // The study's usage ranks it for eviction: a study the user opens
        // ages from its last use; a prefetched one keeps its prefetch cycle.
        if (CCacheGroup* study = m_cacheObject->Group()) {
            std::lock_guard<CCriticalSection> lock(m_cache.CacheLock());
            if (m_background)
                study->SetUsage(m_cache.PrefetchCycle(), 2, 0);
            else
                study->SetUsage(m_cache.Host().GetUseGeneration(), 1, 0);
        }
        if (m_transient && m_cacheObject->Group() && m_cacheObject->Disposal() != 3) m_cacheObject->SetDisposal(3);
    }
    return cached;
}

// A malformed address returns false before the keys or the cache object are touched. When the
// address names no port, Poco supplies the usual one for the scheme, such as 443 for https, so the
// new cache key still has a port.
bool CStudyPump::Redirected(const std::string& address) {
    std::string scheme, host;
    uint16_t port = 0;
    try {
        const Poco::URI uri(address);
        scheme = uri.getScheme();
        host = uri.getHost();
        port = uri.getPort();
        m_redirectPath = uri.getPathEtc();
    } catch (const Poco::Exception&) {
        return false;
    }
    const std::string oldKey = m_cacheStudyKey;
    m_startAddress = address;
    SplitAtEndpoint(address, m_serverBase, m_requestRest);
    m_cacheStudyKey = CCorvaneConnectApp::BuildServerPath({scheme, host, port}, m_args.studyKey);
    m_redirectScheme = scheme;
    m_redirectHost = host;
    m_redirectPort = port;
    m_redirectAddress = address;
    m_cacheObject.Reset();
    const bool cached = CheckCache(address);
    // An unchanged key gets no redirect, as it would point to itself.
    if (oldKey != m_cacheStudyKey) m_cache.SetRedirect(oldKey, m_cacheStudyKey);
    return cached;
}

// Recording is turned on only here, so just the bytes of this pump's own download are recorded.
// The reader passes what it decodes back through RecordData.
bool CStudyPump::OnChunk(const uint8_t* bytes, size_t count) {
    m_recording = true;
    return m_reader->Write(bytes, count);
}

void CStudyPump::RecordData(const uint8_t* bytes, size_t count) {
    // Off during a replay from the cache, which must not be recorded again, and in a follower,
    // whose reader is fed by Follow and not by OnChunk.
    if (!m_recording) return;
    CRefPtr<CStudyPump> follower;
    {
        std::lock_guard<std::mutex> lock(m_followLock);
        follower = m_follower;
        AppendRecord(bytes, count);
    }
    // Outside the lock: the follower's import may start transfers.
    if (follower) follower->Follow(bytes, count);
}

// Fills the last block before opening another: with 65000 bytes in it, a chunk of 1000 puts 536
// there and 464 in a new block. RecordData calls this under m_followLock.
void CStudyPump::AppendRecord(const uint8_t* bytes, size_t count) {
    m_recordedBytes += count;
    while (count > 0) {
        if (m_blocks.empty() || m_lastFill == kBlock) {
            m_blocks.push_back(std::make_unique<uint8_t[]>(kBlock));
            m_lastFill = 0;
        }
        const size_t n = std::min(count, kBlock - m_lastFill);
        std::memcpy(m_blocks.back().get() + m_lastFill, bytes, n);
        m_lastFill += n;
        bytes += n;
        count -= n;
    }
}

void CStudyPump::OnDamagedStream(const std::string& reason) {
    m_app.LogEvent("KESTO: The study stream is damaged: " + reason);
}

bool CStudyPump::OnPiece(const std::string& name, CStringPiece& data, char kind) {
    if (data.Size() == 0) {
        // Nothing to import: no message per piece, and the study is not whole.
        data.Release();
        if (m_emptyPieces.fetch_add(1) == 0)
            m_app.LogEvent("KESTO: A piece holds no object (" + std::string(name.substr(0, 200)) + ")");
        // True lets the reader go on with the pieces behind this one; the counter makes
        // StreamWhole refuse the stream at the end.
        return true;
    }
    ++m_received;
    {
        std::lock_guard<std::mutex> lock(m_announceLock);
        m_arrivedObjects.insert(name);
    }
    return m_handler.OnPiece(*this, name, data, kind);
}

void CStudyPump::GetProgress(float& total, float& stored) {
    const int32_t announced = m_announced.load();
    if (announced <= 0) {
        total = stored = -1.0f;
        return;
    }
    total = float(announced);
    // Every piece with data is counted, also one that comes again after a resume, so the number is
    // capped: 12 received of 10 announced shows as 10.
    stored = float(std::min(m_received.load(), announced));
}

bool CStudyPump::OnThumbnail(const SThumbnailRecord& record, CStringPiece& data) {
    {
        std::lock_guard<std::mutex> lock(m_announceLock);
        m_announcedObjects.insert(record.object);
        // Frames are kept as a set, so a thumbnail sent again does not raise the number of frames
        // expected of its object.
        m_announcedFrames[record.object].insert(record.frame);
    }
    return m_handler.OnThumbnail(*this, record, data);
}

void CStudyPump::OnThumbnailCount(uint16_t count) {
    m_remaining += count;
    m_announced += count;
    m_handler.OnThumbnailCount(*this, count);
}

size_t CStudyPump::MissingAnnounced() const {
    std::lock_guard<std::mutex> lock(m_announceLock);
    size_t missing = 0;
    for (const std::string& object : m_announcedObjects) missing += m_arrivedObjects.count(object) == 0 ? 1 : 0;
    return missing;
}

// An object announced with 10 frames and read with 8 is short, and so is one reported with 0.
// Objects without a reported frame count are passed over here; MissingAnnounced covers those that
// never came.
size_t CStudyPump::ShortOfFrames() const {
    std::lock_guard<std::mutex> lock(m_announceLock);
    size_t shortOf = 0;
    for (const auto& [object, frames] : m_announcedFrames) {
        const auto arrived = m_arrivedFrames.find(object);
        if (arrived != m_arrivedFrames.end() && arrived->second < frames.size()) ++shortOf;
    }
    return shortOf;
}

void CStudyPump::OnObjectFrames(const std::string& name, uint32_t frames) {
    std::lock_guard<std::mutex> lock(m_announceLock);
    // An object that came again after a resume counts with its best copy.
    uint32_t& best = m_arrivedFrames[name];
    best = std::max(best, frames);
}

bool CStudyPump::StreamWhole() const {
    // Part state 1 reads the first of two parts: what it should hold is not
    // said, only the second part's end can be checked against the thumbnails.
    if (m_emptyPieces.load() != 0) return false;
    const int part = m_partState.load();
    if (m_reader->IsWhole()) return part == 1 || (MissingAnnounced() == 0 && ShortOfFrames() == 0);
    // Covers a second part that brought nothing: the reader is still in its start mode. It passes
    // only if thumbnails named at least one object and the first part already delivered them all.
    if (part != 2 || m_reader->Mode() != CStudyStreamReader::kModeStart) return false;
    // The checks are written out here under one lock. MissingAnnounced and ShortOfFrames take the
    // same non-recursive mutex, so calling them from here would deadlock.
    std::lock_guard<std::mutex> lock(m_announceLock);
    if (m_announcedObjects.empty()) return false;
    for (const std::string& object : m_announcedObjects)
        if (m_arrivedObjects.count(object) == 0) return false;
    for (const auto& [object, frames] : m_announcedFrames) {
        const auto arrived = m_arrivedFrames.find(object);
        if (arrived != m_arrivedFrames.end() && arrived->second < frames.size()) return false;
    }
    return true;
}

void CStudyPump::OnThumbnailSectionEnd() { m_handler.OnThumbnailSectionEnd(*this); }

void CStudyPump::OnOnePartStudy() {
    int expected = 1;
    // Only state 1 may become 0. A pump already reading the second part keeps its state, or that
    // part would be stored as a whole study over the first.
    m_partState.compare_exchange_strong(expected, 0);
}

void CStudyPump::ReportError(const std::string& title, const std::string& text) { m_app.LogError(text, title); }

// Stores the recorded blocks and clears them, so that the next part starts with an empty record.
// It depends on m_partState: 1 marks the second part as missing, 3 appends.
bool CStudyPump::WriteStreamToCache() {
    if (m_blocks.empty() || !m_cacheObject) return false;
    CCacheObject& object = *m_cacheObject;
    // A second part is appended to the first, so that the cache holds the whole study.
    const bool append = m_partState.load() == 3 && object.ValidLength() != 0;
    const uint64_t total = (append ? object.ValidLength() : 0) + m_recordedBytes;
    // Lengths are passed on as 32-bit numbers, and the cast would wrap. A first part of 3000000000
    // bytes and a second of 2000000000 exceed 4294967295, so nothing is written.
    if (total > 0xFFFFFFFFull) return false;
    if (append) {
        if (!object.Resize(uint32_t(total))) return false;
    } else if (!object.AllocateMapping(uint32_t(total), true)) {
        return false;
    }
    if (auto* typed = dynamic_cast<CQVCacheObject*>(m_cacheObject.Get())) typed->m_type = 1;
    m_app.LogEvent(m_background ? "Prefetch: KESTO: Writing DICOM to cache" : "KESTO: Writing DICOM to cache");
    if (m_transient && !m_background && object.Group() && object.Disposal() != 3) object.SetDisposal(3);
    bool whole = object.MapView() != nullptr;
    for (size_t i = 0; whole && i < m_blocks.size(); ++i) {
        const uint32_t n = uint32_t(i + 1 == m_blocks.size() ? m_lastFill : kBlock);
        // A short append ends the loop, and the method reports false.
        whole = object.Append(m_blocks[i].get(), n) == n;
    }
    if (whole) object.ReleaseView();
    if (m_partState.load() == 1) SetStreamValue(StreamValue() | kStreamSecondPartMissing);
    m_blocks.clear();
    m_lastFill = 0;
    m_recordedBytes = 0;
    return whole;
}

// Sends the stored bytes through the same reader as a download, so pieces and thumbnails reach the
// handler in the same way. True needs both an accepted stream and a proper end.
bool CStudyPump::LoadStreamFromCache() {
    if (!m_cacheObject) return false;
    m_app.LogEvent(m_background ? "Prefetch: KESTO: Loading DICOM from cache" : "KESTO: Loading DICOM from cache");
    const uint8_t* view = m_cacheObject->MapView();
    if (!view) return false;
    const bool accepted = m_reader->Write(view, m_cacheObject->ValidLength());
    m_cacheObject->ReleaseView();
    return accepted && m_reader->End();
}

// Runs when a read ends, and straight from Start for a cached stream. The order of the checks
// matters: a stopped pump first, then a keyword in place of a study, then a broken stream, and
// only after these the steps that write the cache.
void CStudyPump::OnDataComplete() {
    m_recording = false;
    {
        // The stream is read: a request from now on waits for the end.
        std::lock_guard<std::mutex> lock(m_followLock);
        m_readEnded = true;
    }
    if (IsStopped()) {
        CHttpPump::DonePumping();
        // A stop of every transfer ended the download an open took over:
        // the open's study ends too, with what had come.
        EndFollower();
        return;
    }
    // Copied because the member is cleared below, while the copy still decides what happens.
    const std::string keyword = m_replyKeyword;
    if (!keyword.empty()) {
        // A request that took the download over has read a stream that now
        // starts again: it ends here, with what it has.
        EndFollower();
        m_replyKeyword.clear();
        m_blocks.clear();
        m_lastFill = 0;
        m_recordedBytes = 0;
        m_reader = std::make_unique<CStudyStreamReader>(*this);
        if (keyword == "norights") {
            ShowNoRights(m_connection);
            Finish(kTransferNoRights, kTransferNoRights);
            return;
        }
        // The session was lost: sign in again, then read the same part again.
        const uint32_t message = SessionLossMessageOf(keyword);
        ITransferHost* host = m_connection.TransferHost();
        if (!CanSignInAgain(m_connection) || !host->StudyScheduler()) {
            Finish(message, message);
            return;
        }
        // The pump stays unfinished here. The new task reads into the fresh reader and the emptied
        // record, with m_partState unchanged so that the same part is asked for.
        StartSignInAgain(m_connection, message, new CStudyReadTask(CRefPtr<CStudyPump>(this)), host->StudyScheduler());
        return;
    }
    // Only a stream whose format says it ended is whole; any other is a
    // broken download, never filed as complete.
    // The objects' frames are known once their imports have run.
    if (m_downloaded && m_complete && !m_failure) m_handler.WaitImports(*this);
    // A failure already noted keeps its own code; the cut is set only where the transfer itself
    // seemed to succeed.
    if (m_downloaded && m_complete && !m_failure && !StreamWhole()) m_failure = kStudyStreamCut;
    if (m_downloaded && (!m_complete || m_failure)) {
        // What arrived stays in the document; the broken stream leaves the cache.
        if (const uint32_t empty = m_emptyPieces.load(); empty > 1)
            m_app.LogEvent("KESTO: ... and " + std::to_string(empty - 1) + " more pieces without an object");
        if (const size_t missing = MissingAnnounced(); missing != 0)
            m_app.LogEvent("KESTO: " + std::to_string(missing) + " of the objects the thumbnails named did not arrive");
        if (const size_t shortOf = ShortOfFrames(); shortOf != 0)
            m_app.LogEvent("KESTO: " + std::to_string(shortOf) +
                           " of the objects came with fewer frames than the thumbnails named");
        if (m_cacheObject) {
            m_app.LogEvent("KESTO: Removing broken KESTO file");
            // Disposal 2 is the mark by which CheckCache refuses to replay this object. A disposal
            // of 3 is left as it is.
            if (m_cacheObject->Group() && m_cacheObject->Disposal() != 3) m_cacheObject->SetDisposal(2);
        }
        m_reader->End();
        m_handler.FinalizeStudy(*this, m_partState.load());
        const uint32_t code = m_failure ? m_failure.load() : uint32_t(kStudyNoCode);
        Finish(code, code);
        return;
    }
    if (!m_background) {
        if (m_partState == 1) {
            if (m_downloaded) {
                m_app.LogEvent("KESTO: Start finalizing Part 1");
                m_reader->End();
                m_handler.FinalizeStudy(*this, 1);
                WriteStreamToCache();
            } else {
                LoadStreamFromCache();
                m_app.LogEvent("KESTO: Start finalizing Part 1");
                m_handler.FinalizeStudy(*this, 1);
            }
            // Only now, because WriteStreamToCache sets the missing-part mark in state 1 alone. If
            // the second part never comes, the next open finds the mark and replays the first
            // part.
            m_partState = 2;
            m_priorityBase = 559;
            // The second part has to earn its own completion and needs a new reader, as the old
            // one has finished the first stream.
            m_complete = false;
            m_reader = std::make_unique<CStudyStreamReader>(*this);
            QueueRead();
            return;
        }
        if (m_partState == 2) {
            // Set before the write, because WriteStreamToCache appends only in state 3; in state 2
            // it would allocate the object anew and lose the first part.
            m_partState = 3;
            m_app.LogEvent("KESTO: Start finalizing Part 2");
            m_reader->End();
            if (m_downloaded) WriteStreamToCache();
            SetStreamValue(StreamValue() & ~kStreamSecondPartMissing);
        }
    }
    {
        std::lock_guard<CCriticalSection> lock(m_lock);
        if (m_partState == 0) {
            if (m_downloaded) {
                m_reader->End();
                WriteStreamToCache();
            } else {
                LoadStreamFromCache();
            }
        }
        // Replaces the whole value, so no missing-part mark remains on a finished study.
        if (m_cacheObject) SetStreamValue(m_local ? kStreamLocal : kStreamRemote);
    }
    // Must come before DonePumping, whose EndFollower passes this flag to the request that
    // follows.
    m_whole = true;
    m_handler.FinalizeStudy(*this, m_partState.load());
    {
        std::lock_guard<CCriticalSection> lock(m_lock);
        SetState(kPumpDone);
    }
    DonePumping();
}

// The base class finishes first, so that this pump is done when the follower ends and the waiting
// requests start; they then find the stream it left in the cache.
void CStudyPump::DonePumping() {
    CHttpPump::DonePumping();
    EndFollower();
    StartWaitingRequests();
    if (!m_followUp) return;
    // Moved out of the member, so that the follow-up is queued at most once and the destructor has
    // nothing left to drop.
    CRefPtr<CHttpPump> next = std::move(m_followUp);
    ITransferHost* host = m_connection.TransferHost();
    if (CScheduler* scheduler = host ? host->StudyScheduler() : nullptr)
        scheduler->Add(new CLoadTask(next, m_background ? 391 : 561, host));
}
