/*
 * Moves image read tasks from a priority queue into a fixed slot table and has websocket
 * connections fetch them. Dispatch fills slots, BuildRequest writes a connection's active slots
 * into one request text, and AddData stores the answered blocks in the image's cache object and
 * hands display work to the image scheduler. Tasks without a connected stream go to the HTTP
 * scheduler, and tasks that lose their slot return to the queue. The table, the active list and
 * the connection maps share the scheduler lock; a connection's own lock is taken inside it, not
 * around it.
 */
#include "stream/StreamScheduler.h"

#include <algorithm>
#include <cstring>

#include "stream/StreamRecords.h"
#include "stream/cache/CacheObject.h"

namespace {
// Pumps of this priority and above are streamed without the request pacing.
constexpr int32_t kUrgentPriority = 530;
// A progressive image whose task has at least this priority is asked for up to a stage end instead
// of whole, when other images compete with it.
constexpr int32_t kSplitPriority = 400;
// In TickCount milliseconds: the least time between two progress reports of one table entry.
constexpr uint64_t kProgressInterval = 1000;
// The count must exceed this, so the 17th completion is the first to make the connection urgent.
constexpr int32_t kCompletionsUrgent = 16;
}   // namespace

// ---------------------------------------------------------------- finishing work

CWorkTaskForFinishImagePump::CWorkTaskForFinishImagePump(IStreamImage* image, ECallback callback, int32_t owner)
    : CWorkTask(image->PumpPriority(), owner, &CWorkTaskForFinishImagePump::Call, this),
      m_image(image),
      m_hold(image->Holder()),
      m_callback(callback) {}

// `data` is the task itself, passed as `this` by the constructor. The stop flag is ignored and the
// result is true whichever callback ran.
bool CWorkTaskForFinishImagePump::Call(void* data, const std::atomic<bool>*) {
    auto* task = static_cast<CWorkTaskForFinishImagePump*>(data);
    switch (task->m_callback) {
    case kShowProgress:
        ShowProgressCallback(task);
        break;
    case kShowQualityLevel:
        ShowQualityLevelCallback(task);
        break;
    case kFinishPump:
        FinishPumpCallback(task);
        break;
    }
    return true;
}

void CWorkTaskForFinishImagePump::ShowProgressCallback(CWorkTaskForFinishImagePump* task) {
    task->m_image->ReportProgress();
}

// Progress is reported here as well, so a quality level task makes a separate progress task for
// the same block needless.
void CWorkTaskForFinishImagePump::ShowQualityLevelCallback(CWorkTaskForFinishImagePump* task) {
    task->m_image->ReportProgress();
    task->m_image->ResumeDecode();
}

void CWorkTaskForFinishImagePump::FinishPumpCallback(CWorkTaskForFinishImagePump* task) {
    task->m_image->ReportProgress();
    task->m_image->OnDataComplete();
}

// ---------------------------------------------------------------- scheduler

CStreamScheduler::CStreamScheduler(IStreamHost& host) : CScheduler(15, 1, 1, 0, true), m_host(host) {
    // Sized once: the methods below keep references to entries across calls, and a later resize
    // would leave them dangling.
    m_table.resize(kStreamSlots);
}

// Connections are stopped before the lock is taken, since their threads may be waiting for it.
// Tasks still in a slot belong to the table and are deleted here.
CStreamScheduler::~CStreamScheduler() {
    StopAllConnections();
    CHold hold(SchedulerLock());
    for (STableEntry& entry : m_table) {
        delete entry.task;
        entry = STableEntry{};
    }
    m_active.clear();
}

// Null for a null task or one that cannot be streamed; Dispatch then passes the task to the HTTP
// scheduler.
IStreamImage* CStreamScheduler::ImageOf(CSchedulableTask* task) {
    auto* streamable = dynamic_cast<IStreamableTask*>(task);
    return streamable ? streamable->StreamImage() : nullptr;
}

// The slot must hold a task. Sorting and comparing the active list rely on this, so a slot has to
// leave the list whenever its task goes.
int32_t CStreamScheduler::TaskPriority(int32_t slot) const { return m_table[size_t(slot)].task->GetPriority(); }

void CStreamScheduler::ClearSlot(int32_t slot) { m_table[size_t(slot)] = STableEntry{}; }

void CStreamScheduler::RemoveFromActive(int32_t slot) {
    m_active.erase(std::remove(m_active.begin(), m_active.end(), slot), m_active.end());
}

// Frees the slot but does not delete the task; the caller must have kept the pointer.
void CStreamScheduler::ReleaseEntry(int32_t slot) {
    CSchedulableTask* task = m_table[size_t(slot)].task;
    ClearSlot(slot);
    if (task && Queue().Contains(task)) Queue().Remove(task);
    RemoveFromActive(slot);
}

// Returns a running task to the queue. The entry's counters are lost, but the bytes are not: the
// next Dispatch reads the valid length from the cache object again. The caller holds the scheduler
// lock and sees to a later Dispatch.
void CStreamScheduler::QueueBack(int32_t slot) {
    STableEntry& entry = m_table[size_t(slot)];
    if (entry.image) entry.image->SetStreamServed(false);
    CSchedulableTask* task = entry.task;
    ClearSlot(slot);
    RemoveFromActive(slot);
    if (task) Queue().Insert(task);
}

void CStreamScheduler::InsertActive(size_t at, int32_t slot) {
    m_active.insert(m_active.begin() + long(std::min(at, m_active.size())), slot);
}

// Urgent flags are set before the signals, so that a woken connection already finds its flag.
// Called once the scheduler lock has been let go.
void CStreamScheduler::Wake(const SWake& wake) {
    for (SConnection* connection : wake.urgent) connection->urgent = true;
    for (SConnection* connection : wake.wake) connection->Signal();
}

// Needs the scheduler lock, as it reorders the active list: highest priority first, the order that
// Dispatch and BuildRequest depend on.
void CStreamScheduler::CollectConnections(SWake& wake) {
    // Equal priorities keep their order.
    std::stable_sort(m_active.begin(), m_active.end(),
                     [this](int32_t a, int32_t b) { return TaskPriority(a) > TaskPriority(b); });
    for (int32_t slot : m_active) {
        const STableEntry& entry = m_table[size_t(slot)];
        // Position 0 means the task already led the last request, so a new request could not move
        // it further forward.
        if (entry.position == 0 || !entry.connection) continue;
        wake.wake.insert(entry.connection);
        if (entry.image && entry.image->PumpPriority() >= kUrgentPriority) wake.urgent.insert(entry.connection);
    }
}

// Moves no task between queue and table; it sorts the active list again and wakes the connections
// whose next request may name their images in another order.
void CStreamScheduler::Rebalance(bool sort) {
    if (IsDispatchHeld() || !sort) return;
    SWake wake;
    {
        CHold hold(SchedulerLock());
        CollectConnections(wake);
    }
    Wake(wake);
}

void CStreamScheduler::UpdateWorkerPriorities(bool sort) { Rebalance(sort); }

// Fills the table from the queue, highest priority first, and lets a queued task displace a lower
// active one when the list is full. Tasks for other schedulers and the wakes are gathered under
// the lock and carried out after it.
void CStreamScheduler::Dispatch() {
    if (IsDispatchHeld()) return;
    SWake wake;
    std::vector<CSchedulableTask*> toHttp;
    std::vector<CSchedulableTask*> work;
    bool queueEmpty = false;
    {
        CHold hold(SchedulerLock());
        std::unique_lock queue(Queue().Lock());
        if (Queue().Empty()) {
            queueEmpty = true;
        } else {
            CollectConnections(wake);
            // `a` is the priority of the best queued task, `at` its place in the active list. With
            // active priorities 500, 400, 300 and a = 400, `at` stops at index 2: behind its
            // equal, before the 300.
            int32_t a = Queue().Top()->GetPriority();
            size_t at = 0;
            for (;;) {
                const bool lower = std::any_of(m_active.begin(), m_active.end(),
                                               [&](int32_t slot) { return TaskPriority(slot) < a; });
                if (!(int32_t(m_active.size()) < kActiveLimit || lower)) break;
                while (at < m_active.size() && TaskPriority(m_active[at]) >= a) ++at;
                // The list is full and nothing behind `at` is lower, so the queued task would
                // displace nobody.
                if (int32_t(m_active.size()) >= kActiveLimit && at >= m_active.size()) break;
                CSchedulableTask* task = Queue().PopTop();
                // The queue lock is let go while the task is placed, because QueueBack below may
                // insert into the same queue. The scheduler lock stays held, which keeps table and
                // active list stable.
                queue.unlock();
                IStreamImage* image = ImageOf(task);
                SConnection* connection = nullptr;
                if (image && image->Study()) {
                    auto found = m_studies.find(image->Study());
                    if (found != m_studies.end()) connection = found->second;
                }
                // A study that is registered but whose connection is not up yet, or has failed,
                // takes the HTTP path rather than waiting.
                if (connection && connection->State() == kConnected) {
                    CCacheObject* object = image->StreamCacheObject();
                    const uint32_t size = object ? object->Size() : 0;
                    const uint32_t valid = object ? object->ValidLength() : 0;
                    // The size must be nonzero: an object with nothing reserved has size 0 and
                    // valid length 0 and would otherwise pass for complete.
                    if (size != 0 && size == valid) {
                        // Whole already: the pump completes without a request.
                        work.push_back(new CWorkTaskForFinishImagePump(image, CWorkTaskForFinishImagePump::kFinishPump,
                                                                       task->GetOwner()));
                        if (auto* streamable = dynamic_cast<IStreamableTask*>(task)) streamable->MarkStreamed();
                        delete task;
                    } else {
                        // Searching starts at the ring position and wraps from 127 to 0, so a slot
                        // just freed is usually not reused at once, while late blocks may still
                        // name it.
                        int32_t slot = m_ring;
                        for (int32_t i = 0; i < kStreamSlots && m_table[size_t(slot)].task; ++i)
                            slot = (slot + 1) % kStreamSlots;
                        STableEntry& entry = m_table[size_t(slot)];
                        entry = STableEntry{};
                        entry.task = task;
                        entry.image = image;
                        entry.held = valid;
                        // -1 stands for a size not known yet; AddData then accepts the total that
                        // the first block announces.
                        entry.total = size ? int64_t(size) : -1;
                        entry.shown = image->ShownBytes();
                        entry.nextLevel = image->GetNextStageEnd();
                        entry.connection = connection;
                        // Marks the entry as no older than the latest request. If request 7 was
                        // the last one built, an answer to 7 finds 7 < 7 false and leaves this
                        // task in its slot, although request 7 did not name it.
                        entry.lastRequest = connection->requestCounter;
                        // The next slot to fill: free, or left over from an answered request.
                        m_ring = (slot + 1) % kStreamSlots;
                        // Gives up after one full round. The ring is then back where it began, and
                        // the search for a free slot above still steps over occupied ones.
                        for (int32_t i = 0; i < kStreamSlots; ++i) {
                            const STableEntry& next = m_table[size_t(m_ring)];
                            if (!next.task && (!next.connection ||
                                               next.lastRequest < next.connection->lastAnsweredRequest))
                                break;
                            m_ring = (m_ring + 1) % kStreamSlots;
                        }
                        image->SetStreamServed(true);
                        wake.wake.insert(connection);
                        // The next queued task is placed from behind this one, as the queue hands
                        // out falling priorities.
                        InsertActive(at++, slot);
                        if (m_tableLog) Log("Stream: Added to table: " + image->KeyText() + "_" + std::to_string(image->Number()));
                        if (image->PumpPriority() > kUrgentPriority - 1) {
                            connection->urgent = true;
                            // The bytes already in the cache reach the next stage, so that quality
                            // can be shown before the server sends anything: a stage end of 4000
                            // with 5000 bytes held, for example.
                            if (entry.nextLevel >= 0 && int64_t(valid) >= entry.nextLevel) {
                                entry.shown = valid;
                                work.push_back(new CWorkTaskForFinishImagePump(
                                    image, CWorkTaskForFinishImagePump::kShowQualityLevel, task->GetOwner()));
                            }
                        }
                        // The insert made the list one too long. Its last entry has the lowest
                        // priority and returns to the queue; `at` is pulled back first so that it
                        // still lies within the shortened list.
                        if (int32_t(m_active.size()) > kActiveLimit) {
                            if (at >= m_active.size()) at = m_active.size() - 1;
                            QueueBack(m_active.back());
                        }
                    }
                } else {
                    toHttp.push_back(task);
                }
                queue.lock();
                if (Queue().Empty()) break;
                a = Queue().Top()->GetPriority();
            }
        }
    }
    // Nothing to place, but priorities of active tasks may have changed, so their order is
    // refreshed instead.
    if (queueEmpty) {
        Rebalance(true);
        return;
    }
    // Handed over only now, so neither the scheduler lock nor the queue lock is held while another
    // scheduler takes the task.
    for (CSchedulableTask* task : toHttp) m_host.HttpScheduler().Add(task);
    for (CSchedulableTask* task : work) m_host.ImageScheduler().Add(task);
    Wake(wake);
}

// Compares pointers without touching the task, so a pointer to a task deleted meanwhile does no
// harm here.
bool CStreamScheduler::IsRunning(const CSchedulableTask* task) {
    if (!task) return false;
    CHold hold(SchedulerLock());
    return std::any_of(m_active.begin(), m_active.end(),
                       [&](int32_t slot) { return m_table[size_t(slot)].task == task; });
}

// Cancels the running task at `index` of the active list, frees its slot and
// takes it off the list; its connection is woken to notice.
void CStreamScheduler::DropActive(size_t index, SWake& wake) {
    // The erase below moves the next task to the same index, so callers must not advance after a
    // drop.
    const int32_t slot = m_active[index];
    STableEntry& entry = m_table[size_t(slot)];
    entry.task->Cancel();
    if (entry.connection) wake.wake.insert(entry.connection);
    CSchedulableTask* task = entry.task;
    if (entry.image) entry.image->SetStreamServed(false);
    ClearSlot(slot);
    delete task;
    m_active.erase(m_active.begin() + long(index));
}

void CStreamScheduler::CancelRunning(int32_t mask, int32_t owner) {
    SWake wake;
    {
        CHold hold(SchedulerLock());
        for (size_t i = 0; i < m_active.size();) {
            const int32_t slot = m_active[i];
            STableEntry& entry = m_table[size_t(slot)];
            // With the full mask the tasks are only marked cancelled and keep their slots;
            // BuildRequest or AddData deletes them when it meets them. A narrower mask drops
            // matching tasks at once.
            if (mask == kTaskMaskAll) {
                entry.task->Cancel();
                if (entry.connection) wake.wake.insert(entry.connection);
                ++i;
                continue;
            }
            if (!entry.task->Matches(mask, owner)) {
                ++i;
                continue;
            }
            DropActive(i, wake);
        }
    }
    wake.urgent = wake.wake;
    Wake(wake);
}

// Unlike CancelRunning, this also empties the queue of matching tasks, and it drops active tasks
// at once even with the full mask.
void CStreamScheduler::CancelAll(int32_t mask, int32_t owner) {
    SWake wake;
    {
        CHold hold(SchedulerLock());
        Queue().RemoveMatching(mask, owner);
        for (size_t i = 0; i < m_active.size();) {
            const CSchedulableTask* task = m_table[size_t(m_active[i])].task;
            if (mask != kTaskMaskAll && !task->Matches(mask, owner)) {
                ++i;
                continue;
            }
            DropActive(i, wake);
        }
    }
    wake.urgent = wake.wake;
    Wake(wake);
}

// Queued and active tasks are added up under the lock that Dispatch and QueueBack's callers hold,
// so a task on its way between the two is not counted twice.
int32_t CStreamScheduler::Count(int32_t mask, int32_t owner) {
    CHold hold(SchedulerLock());
    int32_t count = Queue().CountMatching(mask, owner);
    for (int32_t slot : m_active)
        if (m_table[size_t(slot)].task->Matches(mask, owner)) ++count;
    return count;
}

// Wakes every connection with an active task, even one whose tasks all led or joined the last
// request, and skips the pacing by marking them urgent.
void CStreamScheduler::Refresh() {
    Dispatch();
    SWake wake;
    {
        CHold hold(SchedulerLock());
        for (int32_t slot : m_active)
            if (SConnection* connection = m_table[size_t(slot)].connection) wake.wake.insert(connection);
    }
    wake.urgent = wake.wake;
    Wake(wake);
}

std::string CStreamScheduler::StreamUrl(const SStreamStudy& study) {
    const bool secure = study.scheme == "https";
    uint16_t port = secure ? study.jettyPortSecure : study.jettyPort;
    if (port == 0) port = study.serverPort;
    return std::string(secure ? "wss" : "ws") + "://" + study.host + ":" + std::to_string(port);
}

CStreamScheduler::SConnection* CStreamScheduler::OpenConnection(const SStreamStudy& study, SOpening& opening) {
    // A reference into the map: an unknown URL enters a null pointer that is filled just below.
    // The caller holds the scheduler lock and must call FinishOpening after letting it go.
    SConnection*& connection = m_urls[StreamUrl(study)];
    if (!connection) {
        connection = new SConnection(*this, StreamUrl(study));
        std::lock_guard guard(connection->lock);
        connection->idleSince = m_host.TickCount();
    }
    const int32_t state = connection->State();
    if (state == kIdle || state == kFailed || state == kDisconnecting) {
        // Started once the lock is let go: a start may wait for old
        // threads, which may be waiting for this lock to store a block.
        opening.start = connection;
        // The count includes the connection entered above. At most one other is evicted, the one
        // idle longest; if all others still have studies, none is, and the limit is exceeded.
        if (m_urls.size() >= size_t(kMaxConnections)) {
            SConnection* longest = nullptr;
            for (auto& [key, other] : m_urls) {
                if (other == connection) continue;
                std::lock_guard guard(other->lock);
                if (!other->studies.empty()) continue;
                if (!longest || other->idleSince < longest->idleSince) longest = other;
            }
            if (longest) opening.evicted.push_back(longest);
        }
    }
    return connection;
}

// Must run without the scheduler lock. An evicted connection is parked in the retired list, not
// deleted, since another thread may have collected its pointer for a Wake; StopAllConnections
// deletes it.
void CStreamScheduler::FinishOpening(SOpening& opening) {
    if (opening.start) opening.start->StartControlStream(false);
    for (SConnection* connection : opening.evicted) {
        connection->Disconnect(false, true);
        RemoveConnection(connection);
        CHold hold(SchedulerLock());
        m_retired.push_back(connection);
    }
}

bool CStreamScheduler::RegisterStudy(const SStreamStudy& study) {
    if (!m_streaming) return false;
    SOpening opening;
    {
        CHold hold(SchedulerLock());
        SConnection* connection = OpenConnection(study, opening);
        connection->AddStudy(study.study, study.streamKey);
        // This entry is what leads Dispatch from an image's study to its connection. It is made
        // before the connection is up; until then the tasks go over HTTP.
        m_studies[study.study] = connection;
    }
    FinishOpening(opening);
    return true;
}

// Opens the connection ahead of any study. Having none, it counts as idle and may be evicted for
// another server.
bool CStreamScheduler::PrepareServer(const SStreamStudy& server) {
    if (!m_streaming) return false;
    SOpening opening;
    {
        CHold hold(SchedulerLock());
        OpenConnection(server, opening);
    }
    FinishOpening(opening);
    return true;
}

// -1 when no connection exists for the URL, otherwise the connection's state.
int32_t CStreamScheduler::ServerState(const SStreamStudy& server) {
    CHold hold(SchedulerLock());
    auto found = m_urls.find(StreamUrl(server));
    return found == m_urls.end() ? -1 : found->second->State();
}

CStreamScheduler::SConnection* CStreamScheduler::AttachConnectionForTest(const SStreamStudy& study) {
    CHold hold(SchedulerLock());
    // Built without StreamUrl: plain "ws" and the Jetty port as given, with no fallback to the
    // server port. No control stream is started; the state is simply set to connected.
    const std::string url = "ws://" + study.host + ":" + std::to_string(study.jettyPort);
    SConnection*& connection = m_urls[url];
    if (!connection) connection = new SConnection(*this, url);
    connection->AddStudy(study.study, study.streamKey);
    {
        std::lock_guard guard(connection->lock);
        connection->state = kConnected;
    }
    m_studies[study.study] = connection;
    return connection;
}

void CStreamScheduler::UnregisterStudy(const void* study) {
    SConnection* connection = nullptr;
    {
        CHold hold(SchedulerLock());
        auto found = m_studies.find(study);
        if (found == m_studies.end()) return;
        connection = found->second;
        {
            // Taken inside the scheduler lock, the same order as in OpenConnection and
            // BuildRequest; the reverse order could deadlock with them.
            std::lock_guard guard(connection->lock);
            connection->studies.erase(study);
            connection->studyKeys.erase(study);
            connection->studyListChanged = true;
            // Idle time starts with the last study's departure and decides which connection
            // OpenConnection evicts first.
            if (connection->studies.empty()) connection->idleSince = m_host.TickCount();
        }
        m_studies.erase(found);
        connection->urgent = true;
        connection->Signal();
    }
}

void CStreamScheduler::RemoveConnection(SConnection* connection) {
    bool removed = false;
    {
        CHold hold(SchedulerLock());
        for (int32_t slot = 0; slot < kStreamSlots; ++slot) {
            STableEntry& entry = m_table[size_t(slot)];
            if (entry.connection != connection) continue;
            if (entry.task) {
                // Asked before QueueBack, which takes the slot off the active list.
                removed = removed || std::find(m_active.begin(), m_active.end(), slot) != m_active.end();
                QueueBack(slot);
            } else {
                ClearSlot(slot);
            }
        }
        // Only the references go; the connection object stays with the caller. With the study
        // entries gone too, the Dispatch below no longer finds this connection and sends the
        // requeued tasks over HTTP.
        for (auto it = m_urls.begin(); it != m_urls.end();)
            it = it->second == connection ? m_urls.erase(it) : std::next(it);
        for (auto it = m_studies.begin(); it != m_studies.end();)
            it = it->second == connection ? m_studies.erase(it) : std::next(it);
    }
    if (removed) Dispatch();
}

void CStreamScheduler::AskAgain(SConnection& connection) {
    bool any = false;
    {
        CHold hold(SchedulerLock());
        for (int32_t slot : m_active) {
            STableEntry& entry = m_table[size_t(slot)];
            if (entry.connection != &connection) continue;
            // With position -1 the next request names the image in full, with its first missing
            // byte, instead of pointing to its place in the previous request.
            entry.position = -1;
            any = true;
        }
    }
    if (!any) return;
    connection.urgent = true;
    connection.Signal();
}

// Requeues the connection's tasks but keeps its URL and studies registered, so a later restart can
// serve them again.
void CStreamScheduler::OnConnectionFailed(SConnection& connection) {
    bool any = false;
    {
        CHold hold(SchedulerLock());
        for (int32_t slot = 0; slot < kStreamSlots; ++slot) {
            if (m_table[size_t(slot)].connection != &connection || !m_table[size_t(slot)].task) continue;
            QueueBack(slot);
            any = true;
        }
    }
    if (any) Dispatch();
}

void CStreamScheduler::StopAllConnections() {
    LockSectionPumping(SchedulerLock());
    while (!m_urls.empty() || !m_retired.empty()) {
        SConnection* connection;
        if (!m_urls.empty()) {
            connection = m_urls.begin()->second;
            m_urls.erase(m_urls.begin());
        } else {
            connection = m_retired.back();
            m_retired.pop_back();
        }
        // The lock is let go for the delete, because the connection's threads may need it to
        // finish. The maps may change meanwhile, so the loop looks at them afresh each round.
        SchedulerLock().Unlock();
        delete connection;
        LockSectionPumping(SchedulerLock());
    }
    SchedulerLock().Unlock();
}

CStreamScheduler::SConnection* CStreamScheduler::ConnectionOfStudy(const void* study) {
    CHold hold(SchedulerLock());
    auto found = m_studies.find(study);
    return found == m_studies.end() ? nullptr : found->second;
}

size_t CStreamScheduler::ConnectionCount() {
    CHold hold(SchedulerLock());
    return m_urls.size();
}

std::vector<int32_t> CStreamScheduler::ActiveSlots() {
    CHold hold(SchedulerLock());
    return m_active;
}

// Returns a copy, so the caller sees a snapshot. The slot wraps: 130 reads slot 2.
CStreamScheduler::STableEntry CStreamScheduler::Entry(int32_t slot) {
    CHold hold(SchedulerLock());
    return m_table[size_t(slot) % kStreamSlots];
}

// ---------------------------------------------------------------- requests

std::string CStreamScheduler::BuildRequest(SConnection& connection) {
    // Writes the connection's next request: "T<number>", then
    // ":<slot>;<previous>;<study>;<name>;<first>;<end>" for each item. The number is used up even
    // when nothing is active and the text is empty; with active tasks of other connections only,
    // the text is just "T<number>".
    CHold hold(SchedulerLock());
    const int32_t number = ++connection.requestCounter;
    if (m_active.empty()) return {};
    std::string text = "T" + std::to_string(number);
    struct SRemainder {
        int32_t slot;
        int64_t first;
        int32_t priority;
    };
    // Rests of images cut at a stage end. They compete with the remaining active tasks at a
    // lowered priority, so one image can appear several times in a request.
    std::vector<SRemainder> pending;   // highest priority first
    std::set<int32_t> reached;
    int32_t position = 0;
    int32_t items = 0;
    size_t i = 0;
    auto nextOfConnection = [&](size_t from) -> size_t {
        while (from < m_active.size()) {
            const int32_t slot = m_active[from];
            STableEntry& entry = m_table[size_t(slot)];
            if (entry.connection != &connection) {
                ++from;
                continue;
            }
            // Cancelled tasks are deleted in passing. The erase moves the next slot to `from`,
            // which is why it does not advance here.
            if (entry.task->GetState() == kTaskCancelled) {
                delete entry.task;
                ClearSlot(slot);
                m_active.erase(m_active.begin() + long(from));
                continue;
            }
            return from;
        }
        return m_active.size();
    };
    while (items < kActiveLimit) {
        i = nextOfConnection(i);
        const bool walkEnded = i >= m_active.size();
        // A rest goes first only when its priority is strictly higher than the next active task's;
        // on a tie the active task is named before it.
        const bool remainder =
            !pending.empty() && (walkEnded || TaskPriority(m_active[i]) < pending.front().priority);
        if (walkEnded && !remainder) break;
        const int32_t slot = remainder ? pending.front().slot : m_active[i];
        STableEntry& entry = m_table[size_t(slot)];
        IStreamImage* image = entry.image;
        const int64_t first = remainder ? pending.front().first : entry.held;
        const int32_t previous = remainder ? -1 : entry.position;
        const int32_t ownPriority = remainder ? pending.front().priority : image->PumpPriority();
        if (remainder) pending.erase(pending.begin());
        int64_t end = entry.total;
        if (image->IsProgressive() && entry.task->GetPriority() >= kSplitPriority) {
            entry.split = true;
            // The highest priority still waiting behind this item, be it a rest or an active task
            // of this connection; -1 when nothing waits, and then there is no reason to cut.
            int32_t competitor = pending.empty() ? -1 : pending.front().priority;
            const size_t next = remainder ? i : nextOfConnection(i + 1);
            if (next < m_active.size()) competitor = std::max(competitor, TaskPriority(m_active[next]));
            // The first stage end beyond the bytes already held or asked for; it stays -1 when no
            // such stage exists.
            int64_t boundary = -1;
            if (!remainder && entry.nextLevel > first) {
                boundary = entry.nextLevel;
            } else {
                for (int32_t k = 0;; ++k) {
                    const int64_t stage = image->GetStageEnd(k);
                    if (stage < 0) break;
                    if (stage > first) {
                        boundary = stage;
                        break;
                    }
                }
            }
            end = -1;
            // A stage end at or beyond the announced size would not cut anything off. Before the
            // first block the size is unknown (0) and any stage end passes.
            const auto belowAnnounced = [&](int64_t size) { return entry.announced == 0 || size < entry.announced; };
            int32_t g = ownPriority;
            // Own priority 506 against a competitor at 500 is too far ahead to be cut (506 < 506
            // fails); 505 and below are.
            if (competitor != -1 && g < competitor + 6 && boundary >= 0 && belowAnnounced(boundary)) {
                int32_t k = 0;
                int64_t stageEnd = image->GetStageEnd(0);
                while (stageEnd >= 0 && stageEnd < boundary) stageEnd = image->GetStageEnd(++k);
                bool giveUp = stageEnd < 0;
                // Each priority step above the competitor earns one more stage. Own 503 against
                // 500 goes three stages past the boundary and leaves g = 500; the rest is queued
                // at 499, behind the competitor. With equal priorities the cut is at the boundary
                // itself.
                while (!giveUp && competitor < g) {
                    stageEnd = image->GetStageEnd(++k);
                    --g;
                    if (stageEnd < 0) giveUp = true;
                }
                if (!giveUp && belowAnnounced(stageEnd)) {
                    end = stageEnd;
                    const SRemainder rest{slot, stageEnd, g - 1};
                    // Inserted before the first lower priority, so the list stays sorted and equal
                    // rests keep their order.
                    auto at = std::find_if(pending.begin(), pending.end(),
                                           [&](const SRemainder& r) { return r.priority < rest.priority; });
                    pending.insert(at, rest);
                }
            }
        }
        // 0 for an image without a study, -1 for a study this connection does not list.
        int32_t studyIndex = 0;
        if (const void* study = image->Study()) {
            std::lock_guard guard(connection.lock);
            auto found = connection.studies.find(study);
            studyIndex = found == connection.studies.end() ? -1 : found->second;
        }
        // Slot 3, new, study 1, nothing held, cut at 4000 gives ":3;-1;1;<name>;0;4000". If it
        // stood at position 2 in the last request it is ":3;2;1;<name>;-1;4000". A rest carries -1
        // in both the previous and the first field.
        text += ":" + std::to_string(slot) + ";" + std::to_string(previous) + ";" + std::to_string(studyIndex) + ";" +
                image->StreamName() + ";" + std::to_string(previous != -1 || remainder ? -1 : first) + ";" +
                std::to_string(end);
        // Only an image's first part sets its position and moves the walk on. Rests still use up a
        // position, so positions count all items of the text.
        if (!remainder) {
            entry.position = position;
            entry.lastRequest = number;
            if (entry.firstRequest == -1) entry.firstRequest = number;
            reached.insert(slot);
            ++i;
        }
        ++position;
        ++items;
    }
    // Images cut off by the item limit have no place in this request, so the next one must name
    // them in full. Their older request number also makes AddData requeue them once this request
    // is answered.
    for (int32_t slot : m_active) {
        STableEntry& entry = m_table[size_t(slot)];
        if (entry.connection == &connection && !reached.count(slot)) entry.position = -1;
    }
    return text;
}

void CStreamScheduler::AddData(SConnection& connection, int32_t request, int32_t slot, uint64_t offset,
                               const uint8_t* bytes, uint32_t length, uint64_t total) {
    // Stores one block for a slot and decides what follows: display work, a new request, or the
    // end of the task. What touches other schedulers is collected under the lock and done after
    // it.
    if (slot < 0 || slot >= kStreamSlots) return;
    std::vector<CSchedulableTask*> work;
    bool dispatch = false;
    bool signal = false;
    CSchedulableTask* finished = nullptr;
    {
        CHold hold(SchedulerLock());
        STableEntry& entry = m_table[size_t(slot)];
        // The slot must still belong to this connection, and its entry must be current with the
        // latest request; otherwise the block is ignored.
        if (!entry.task || entry.connection != &connection || entry.lastRequest < 0 ||
            entry.lastRequest != connection.requestCounter) {
            return;
        }
        // Catches a late block for the slot's previous image: if this entry was first named in
        // request 9, an answer to request 8 is not meant for it.
        if (entry.firstRequest == -1 || entry.firstRequest > request) {
            Log("Stream: AddData nFirstTableRequestId > nRequestId");
            return;
        }
        IStreamImage* image = entry.image;
        CCacheObject* object = image->StreamCacheObject();
        const std::string name = image->KeyText() + "_" + std::to_string(image->Number());
        // The server's total must be the object the pump expects: the size
        // its cache object knows, or the size first announced; never more
        // than a cache object holds.
        if (!object || total == 0 || total > kStreamObjectLimit || (entry.total > 0 && uint64_t(entry.total) != total) ||
            (entry.announced > 0 && uint64_t(entry.announced) != total) || offset > total || length > total - offset) {
            Log("Stream: AddData size mismatch " + name);
            return;
        }
        const uint64_t now = m_host.TickCount();
        if (offset == 0) {
            if (auto* qv = dynamic_cast<CQVCacheObject*>(object)) qv->m_type = image->IsThumbnail() ? 2 : 3;
            // Forced as a foreground read forces it; a background task takes
            // the cache's free-space check.
            const bool background = entry.task->Matches(kTaskMask2, entry.task->GetOwner());
            if (object->Size() == 0 && !object->AllocateMapping(uint32_t(total), !background)) {
                Log("Stream: file map locking error " + name);
                return;
            }
            entry.started = now;
            // From now on each block must repeat this total, and BuildRequest cuts only at stage
            // ends below it.
            entry.announced = int64_t(total);
        }
        // A gap needs no view: the next request asks again from what is held
        // (a block ahead of the first one finds no reserved object to map).
        const uint64_t valid = object->ValidLength();
        if (offset > valid) {
            entry.position = -1;
            entry.held = int64_t(valid);
            connection.Signal();   // an event of its own: no lock order
            return;
        }
        uint8_t* view = object->MapView();
        if (!view) {
            Log("Stream: file map locking error " + name);
            return;
        }
        const uint64_t size = object->Size();
        // Only bytes beyond the valid length are copied. With 1000 held, a block at offset 800 of
        // length 500 gives from = 1000, to = 1300: 300 bytes, read from bytes + 200. A block
        // already held in full adds nothing.
        uint64_t from = std::max<uint64_t>(offset, valid);
        uint64_t to = std::min<uint64_t>(offset + length, size);
        bool added = false;
        uint64_t n = valid;
        if (from < to) {
            const uint32_t count = uint32_t(to - from);
            std::memcpy(view + from, bytes + (from - offset), count);
            // The valid length grows only after the copy, so a reader that keeps to it does not
            // see unwritten bytes. If the extension fails, the entry's counters stay as they were.
            if (object->Extend(count)) {
                added = true;
                n = from + count;
                entry.held = int64_t(n);
                image->SetReceived(n);
            }
        }
        object->ReleaseView();
        // A pump that has already finished gets no more work tasks, but its data is still stored
        // and its slot still released.
        const bool pumpFinished = image->IsFinished();
        if (added && n < total) {
            bool progressDue = false, levelDue = false;
            if (now - entry.lastProgress > kProgressInterval && offset != 0) {
                entry.lastProgress = now;
                progressDue = true;
            }
            if (entry.split && entry.nextLevel >= 0 && int64_t(n) >= entry.nextLevel) {
                // Beyond two thirds an intermediate view is skipped, as the whole image is near:
                // of 9000 bytes, 5999 still shows a level and 6000 does not.
                if (n < (2 * total) / 3) {
                    entry.lastLevel = now;
                    // Moves on to the first stage end beyond the bytes now held, passing over
                    // stages that a large block covered at once; -1 when none is left.
                    entry.nextLevel = -1;
                    for (int32_t k = 0;; ++k) {
                        const int64_t stage = image->GetStageEnd(k);
                        if (stage < 0) break;
                        if (stage > int64_t(n)) {
                            entry.nextLevel = stage;
                            break;
                        }
                    }
                    levelDue = true;
                } else {
                    Log("Stream: It almost finished - not need to refresh");
                }
                // fetch_add returns the old count, so 1 is added to compare the new one. The
                // signal lets the connection ask for the following stage.
                if (connection.completions.fetch_add(1) + 1 > kCompletionsUrgent) connection.urgent = true;
                signal = true;
            }
            if (!pumpFinished) {
                if (levelDue) {
                    entry.shown = int64_t(n);
                    work.push_back(new CWorkTaskForFinishImagePump(image, CWorkTaskForFinishImagePump::kShowQualityLevel,
                                                                   entry.task->GetOwner()));
                    dispatch = true;
                } else if (progressDue) {
                    work.push_back(new CWorkTaskForFinishImagePump(image, CWorkTaskForFinishImagePump::kShowProgress,
                                                                   entry.task->GetOwner()));
                }
            }
        } else if (added) {
            // The object is complete. ReleaseEntry clears the entry, so the task pointer is kept
            // here for the delete after the lock.
            finished = entry.task;
            if (!pumpFinished)
                work.push_back(new CWorkTaskForFinishImagePump(image, CWorkTaskForFinishImagePump::kFinishPump,
                                                               finished->GetOwner()));
            ReleaseEntry(slot);
            if (connection.completions.fetch_add(1) + 1 > kCompletionsUrgent) connection.urgent = true;
            signal = true;
            dispatch = true;
        }
        // An answer to a newer request: what it did not name goes back.
        if (request != connection.lastAnsweredRequest) {
            // The first block of a differently numbered answer triggers the sweep; further blocks
            // of that answer skip it.
            connection.lastAnsweredRequest = request;
            for (int32_t other = 0; other < kStreamSlots; ++other) {
                STableEntry& e = m_table[size_t(other)];
                if (e.connection != &connection || !e.task) continue;
                // When request 8 is answered, a task last named in 7 gives up its slot and waits
                // in the queue again, while one placed after 8 was built carries 8 and stays.
                if (e.lastRequest < request) {
                    QueueBack(other);
                    dispatch = true;
                } else if (e.task->GetState() == kTaskCancelled) {
                    delete e.task;
                    ClearSlot(other);
                    RemoveFromActive(other);
                }
            }
            // No active slot may be left without a task, because TaskPriority dereferences it.
            m_active.erase(std::remove_if(m_active.begin(), m_active.end(),
                                          [this](int32_t s) { return m_table[size_t(s)].task == nullptr; }),
                           m_active.end());
        }
    }
    // The work tasks hold the pump; the read task may go now.
    for (CSchedulableTask* task : work) m_host.ImageScheduler().Add(task);
    if (auto* streamable = dynamic_cast<IStreamableTask*>(finished)) streamable->MarkStreamed();
    delete finished;
    // Signal and Dispatch come after the lock is released; Dispatch takes it again itself and
    // fills the slots freed above.
    if (signal) connection.Signal();
    if (dispatch) Dispatch();
}
