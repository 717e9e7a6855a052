/*
 * Reads a small server reply into a temporary cache object and hands it to the subclass as a
 * zero-terminated buffer. Start joins the pump list and queues a read, PrepareStorage supplies the
 * object, and OnDataComplete decides what the reply means. An empty reply keyword marks ordinary
 * data; other keywords lead to the no-rights message or to a new sign-in that repeats the read.
 */
#include "server/TempPump.h"

#include <cstring>
#include <mutex>

#include "server/ReadTask.h"
#include "server/ServerApp.h"
#include "server/ServerConnection.h"
#include "server/SessionLoss.h"
#include "server/TransferHost.h"
#include "server/UploadPump.h"
#include "stream/cache/QVCacheManager.h"

CTempPump::CTempPump(CPumpList& list, CServerConnection& connection, CQVCacheManager& cache, int32_t ownerDocument,
                     std::string address, int32_t priorityBase)
    : CHttpPump(list, connection.App(), ownerDocument, 0), m_connection(connection), m_cache(cache) {
    m_key = std::move(address);
    m_priorityBase = priorityBase;
}

CTempPump::~CTempPump() = default;

void CTempPump::Finish(uint32_t error, uint32_t code) {
    // The subclass hears the result before the base class finishes the pump.
    OnResult(kTempFinished);
    CHttpPump::Finish(error, code);
}

void CTempPump::QueueRead() {
    ITransferHost* host = m_connection.TransferHost();
    CScheduler* scheduler = host ? host->HttpScheduler() : nullptr;
    // The task holds a counted reference, so the pump stays alive while its read is pending.
    auto* task = new CReadTask(CRefPtr<CHttpPump>(this), m_connection, kMinBlock, kMaxBlock);
    if (scheduler) {
        scheduler->Add(task);
    } else {
        // Without a scheduler the read runs on the calling thread, and the task is deleted here.
        task->Run();
        delete task;
    }
}

void CTempPump::Start() {
    if (!JoinList()) return;
    QueueRead();
}

bool CTempPump::PrepareStorage(uint32_t size) {
    // A memory object of that size, in no study.
    char name[32];
    std::snprintf(name, sizeof name, "%u,0", unsigned(size));
    CRefPtr<CCacheObject> object;
    m_cache.OpenCacheObject("", name, "TMP", object);
    if (!object || !object->IsMapped()) return false;
    if (m_transient && object->Disposal() != 3) object->SetDisposal(3);
    m_cacheObject = object;
    return true;
}

void CTempPump::OnDataComplete() {
    // A copy is needed because the member is cleared below, before the keyword is evaluated;
    // clearing it keeps the repeated read from being taken for another refusal.
    const std::string keyword = m_replyKeyword;
    if (keyword.empty()) {
        bool handOver = false;
        {
            std::lock_guard<CCriticalSection> lock(m_lock);
            const int32_t state = State();
            if (state == kPumpDone || state == kPumpFailed) {
                OnResult(kTempDropped);
            } else if (!m_wholeFile || (m_cacheObject && m_cacheObject->ValidLength() >= m_cacheObject->Size())) {
                if (m_cacheObject) {
                    const uint32_t stored = m_cacheObject->ValidLength();
                    if (const uint8_t* view = m_cacheObject->MapView()) {
                        // Only the valid bytes are copied, then the zero is added: 10 stored bytes
                        // give a ReplyLength of 11.
                        m_reply.assign(view, view + stored);
                        m_reply.push_back('\0');
                        m_cacheObject->ReleaseView();
                    }
                }
                handOver = true;
            } else {
                // The rest of a whole file follows in another read.
                QueueRead();
            }
        }
        // Called after the lock is released, so subclass code does not run under it. It is also
        // called when there was no object or view to copy from.
        if (handOver) OnReply();
        DonePumping();
        return;
    }
    m_replyKeyword.clear();
    if (keyword == "norights") {
        ShowNoRights(m_connection);
        OnResult(kTempNoRights);
        DonePumping();
        return;
    }
    const uint32_t message = SessionLossMessageOf(keyword);
    if (m_cacheObject) {
        // What was stored stays as it is; the repeated read starts afresh.
        if (m_cacheObject->Group() && m_cacheObject->Disposal() != 3) m_cacheObject->SetDisposal(1);
        m_cacheObject.Reset();
    }
    // When signing in again is not possible, the pump ends with the loss message as both error and
    // code.
    if (!CanSignInAgain(m_connection)) {
        Finish(message, message);
        return;
    }
    const int32_t state = State();
    // A pump that ended in the meantime must not start a sign-in or another read.
    if (state != kPumpDone && state != kPumpFailed)
        StartSignInAgain(m_connection, message,
                         new CReadTask(CRefPtr<CHttpPump>(this), m_connection, kMinBlock, kMaxBlock),
                         m_connection.TransferHost()->HttpScheduler());
    DonePumping();
}
