/*
 * Brings one object's bytes into the cache. Start joins the pump list, opens the cache object and
 * either finishes at once, when the object is already whole, or queues a read. OnDataComplete then
 * compares the valid length with the size and either ends the pump or queues the next read, so the
 * two methods form a loop through QueueRead. A prefetch whose key is already listed ends before it
 * opens anything.
 */
#include "server/ObjectPump.h"

#include <mutex>

#include "server/PumpList.h"
#include "server/ReadTask.h"
#include "server/ServerApp.h"
#include "server/ServerConnection.h"
#include "server/SessionLoss.h"
#include "server/TransferHost.h"
#include "stream/cache/QVCacheManager.h"

CObjectPump::CObjectPump(CPumpList& list, CServerConnection& connection, CQVCacheManager& cache, int32_t document,
                         bool prefetch, std::string address, std::string cacheStudyKey, std::string fileType)
    : CHttpPump(list, connection.App(), document, 0),
      m_connection(connection),
      m_cache(cache),
      m_cacheStudyKey(std::move(cacheStudyKey)),
      m_fileType(std::move(fileType)) {
    m_key = std::move(address);
    m_background = prefetch ? 2 : 0;
}

void CObjectPump::QueueRead() {
    ITransferHost* host = m_connection.TransferHost();
    CScheduler* scheduler = host ? host->HttpScheduler() : nullptr;
    // The task holds a counted reference, which keeps the pump alive until the task is gone. With
    // a scheduler the task is handed over and not deleted here; without one it runs on the calling
    // thread and is deleted right after.
    auto* task = new CReadTask(CRefPtr<CHttpPump>(this), m_connection, 4096, 16u << 20);
    if (scheduler) {
        scheduler->Add(task);
    } else {
        task->Run();
        delete task;
    }
}

void CObjectPump::Start() {
    m_priorityBase = m_background ? 80 : 250;
    if (m_background) {
        // Take and Insert share one hold of the list's lock, so a thread that takes the same lock
        // does not see the gap between them.
        LockSectionPumping(m_list.Lock());
        CRefPtr<CHttpPump> other = m_list.Take(m_key, -3);
        // The pump already on its way stays listed: taking it out only to
        // find it would lose it from the list.
        if (other) m_list.Insert(other);
        m_list.Lock().Unlock();
        if (other) {
            m_key.clear();
            DonePumping();
            return;
        }
    }
    if (!JoinList()) {
        DonePumping();
        return;
    }
    CRefPtr<CCacheObject> object;
    const bool found = m_cache.OpenCacheObject(m_cacheStudyKey, m_key, m_fileType, object);
    if (!object) {
        m_app.LogError("CacheObject not created.", "Severe Malfunction!");
        DonePumping();
        return;
    }
    m_cacheObject = object;
    // A size of 0 counts as not yet known, so a found object with size 0 is still fetched; one
    // with size 500 and valid length 500 is not.
    if (!found) {
        if (auto* typed = dynamic_cast<CQVCacheObject*>(m_cacheObject.Get())) typed->m_type = 5;
    } else if (m_cacheObject->Size() != 0 && m_cacheObject->ValidLength() >= m_cacheObject->Size()) {
        // Already whole in the cache: nothing is fetched.
        OnDataComplete();
        return;
    }
    QueueRead();
}

void CObjectPump::OnDataComplete() {
    ITransferHost* host = m_connection.TransferHost();
    if (HandleReplyKeyword(
            *this, m_connection,
            [this] { return new CReadTask(CRefPtr<CHttpPump>(this), m_connection, 4096, 16u << 20); },
            host ? host->HttpScheduler() : nullptr))
        return;
    bool whole = false;
    {
        std::lock_guard<CCriticalSection> lock(m_lock);
        const int32_t state = State();
        // Ended meanwhile (cancelled with its document): it only leaves the list.
        whole = state == kPumpFailed || state == kPumpDone || !m_cacheObject ||
                (m_cacheObject->Size() != 0 && m_cacheObject->ValidLength() >= m_cacheObject->Size());
        // Flushing and the change to done are for an active pump only; one that has already failed
        // or finished keeps its state.
        if (whole && State() == kPumpActive && m_cacheObject) {
            m_cacheObject->Flush();
            SetState(kPumpDone);
        }
    }
    // The lock is released by now, so DonePumping and QueueRead, which may run the task inline,
    // start without it held.
    if (whole) DonePumping();
    else QueueRead();
}
