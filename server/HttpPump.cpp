/*
 * The base of the transfers keeps a pump's state, reserves and measures the cache object its reply
 * goes into, and enters and leaves the pump list. JoinList puts the pump in the list; Finish
 * records the outcome and then calls DonePumping, which takes it out again. The methods that read
 * m_cacheObject also have an answer for a pump without one. MoveTransferTasks stands apart: it
 * changes the owner and class of tasks that schedulers hold.
 */
#include "server/HttpPump.h"

#include <chrono>
#include <cstdio>
#include <mutex>

#include "server/PumpList.h"
#include "server/RequestEngine.h"
#include "server/ServerApp.h"
#include "server/TransferHost.h"
#include "settings/Scheduler.h"

void MoveTransferTasks(ITransferHost* host, std::initializer_list<CSchedulableTask*> tasks, int32_t owner,
                       bool background) {
    if (!host) return;
    struct SMove final : CScheduler::ITaskVisit {
        SMove(int32_t document, bool toBackground) : owner(document), background(toBackground) {}
        void Visit(CSchedulableTask& task) override {
            // Both flags are written, so a task ends up in exactly one of the two classes
            // whichever it had before.
            task.SetKindFlag(kPumpBackground, background);
            task.SetKindFlag(kPumpForeground, !background);
            task.SetOwner(owner);
        }
        int32_t owner;
        bool background;
    } promote(owner, background);
    CScheduler* const schedulers[] = {host->StudyScheduler(), host->HttpScheduler(), host->ReadScheduler(false),
                                      host->ImageScheduler()};
    for (CSchedulableTask* task : tasks) {
        if (!task) continue;
        // The task pointer is only compared with null here and passed on; the first scheduler that
        // reports having it ends the search.
        for (CScheduler* scheduler : schedulers)
            if (scheduler && scheduler->WithTask(task, promote)) break;
    }
}

CHttpPump::CHttpPump(CPumpList& list, IServerApp& app, int32_t ownerDocument, int32_t transient)
    : m_transient(transient), m_list(list), m_app(app), m_ownerDocument(ownerDocument) {
    // Milliseconds cut to 32 bits wrap about every 49.7 days, so only unsigned differences between
    // two such values mean anything.
    m_created = uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now().time_since_epoch())
                             .count());
}

void CHttpPump::DonePumping() {
    // Set before leaving the list, so code reached from Leave already finds Done() true.
    m_done = true;
    // The list may hold the last other reference: keep this pump for the call.
    CRefPtr<CHttpPump> self(this);
    m_list.Leave(self);
}

// Any nonzero error means failure; code only goes to the log. The state is final before
// DonePumping runs, and an override of DonePumping is called with m_lock held.
void CHttpPump::Finish(uint32_t error, uint32_t code) {
    std::lock_guard<CCriticalSection> lock(m_lock);
    if (error != 0) {
        ReportFailure(error, code);
        m_state = kPumpFailed;
    } else {
        m_state = kPumpDone;
    }
    DonePumping();
}

void CHttpPump::ReportFailure(uint32_t error, uint32_t code) {
    char text[64], detail[64];
    // The top bit is dropped: 0x80000005 is logged as 5.
    std::snprintf(text, sizeof text, "Internet error [%u]", unsigned(code & 0x7FFFFFFFu));
    std::snprintf(detail, sizeof detail, "Internet error\nError code : %u", unsigned(error));
    m_app.LogError(detail, text);
}

uint64_t CHttpPump::GetStoredSize() { return m_cacheObject ? m_cacheObject->Size() : 0; }

bool CHttpPump::GetNextRange(uint32_t chunk, uint64_t& start, uint64_t& end, uint64_t& total) {
    if (!m_cacheObject) {
        start = 0;
        // chunk is unsigned, so without the test a chunk of 0 would wrap to 4294967295.
        end = chunk ? chunk - 1 : 0;
        total = 0;
        return false;
    }
    start = m_cacheObject->ValidLength();
    end = start + chunk;
    total = m_cacheObject->Size();
    return true;
}

bool CHttpPump::PrepareStorage(uint32_t size) {
    if (!m_cacheObject) return false;
    if (!m_cacheObject->AllocateMapping(size, m_background == 0)) return false;
    // Reached only once the mapping exists, so a failed reservation leaves the disposal as it was.
    if (m_transient && m_cacheObject->Disposal() != 3) m_cacheObject->SetDisposal(3);
    return true;
}

void CHttpPump::GetProgress(float& total, float& stored) {
    if (!m_cacheObject) {
        // -1 tells "no cache object" from an object that is still empty, which gives 0.
        total = stored = -1.0f;
        return;
    }
    total = float(m_cacheObject->Size());
    stored = float(m_cacheObject->ValidLength());
}

void CHttpPump::FillRequestArgs(SRequestArgs& args) const {
    args.hasPump = true;
    args.background = m_background != 0;
    args.pumpState = m_state.load();
    args.redirectScheme = m_redirectScheme;
    args.redirectHost = m_redirectHost;
    args.redirectPort = m_redirectPort;
}

bool CHttpPump::JoinList() {
    LockSectionPumping(m_list.Lock());
    const bool joined = m_list.Join(CRefPtr<CHttpPump>(this));
    m_list.Lock().Unlock();
    return joined;
}
