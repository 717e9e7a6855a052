#pragma once
// A transfer between the viewer and the archive server: a counted object that
// knows what to fetch or send, owns the result until it is handed over and
// is driven by scheduler tasks. Concrete pumps fill in the virtual
// operations; this base holds the state, the redirect target, the cache
// object a reply is stored in, and finishing.

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/Sync.h"
#include "settings/ReferenceCounted.h"
#include "stream/cache/CacheObject.h"

#include <initializer_list>

class CPumpList;
class CSchedulableTask;
class IServerApp;
class ITransferHost;
struct SRequestArgs;

// The tasks run as work of `owner` from now on, of the background class or
// the foreground, wherever a transfer scheduler still holds them (a task
// that ended is not touched).
void MoveTransferTasks(ITransferHost* host, std::initializer_list<CSchedulableTask*> tasks, int32_t owner,
                       bool background);

// Kind masks: the low three bits are the transfer class, the higher bits
// name the pump family.
enum EPumpKind : int32_t {
    kPumpForeground = 1,
    kPumpBackground = 2,
    kPumpPlugins = 4,
    kPumpClassMask = 7,
    kPumpRaw = 8,
    kPumpWavelet = 16,
    kPumpKestolo = 32,
    kPumpDicom = 64,
    kPumpStudy = 128,
    kPumpTemp = 256,
    kPumpStudyOpenInfo = 257,
    kPumpUpload = 512,
    kPumpObject = 1024,
    kPumpCacheInfo = 4608,
    kPumpUserActivity = 8704,
};

enum EPumpState : int32_t {
    kPumpActive = 0,
    kPumpFailed = 5,
    kPumpDone = 6,
};

class CHttpPump : public CReferenceCounted {
public:
    // list: the application's pump list; app: for the error log.
    CHttpPump(CPumpList& list, IServerApp& app, int32_t ownerDocument, int32_t transient);

    virtual int32_t GetKinds() = 0;
    virtual void OnProgress(int32_t) {}
    virtual void OnDataComplete() = 0;
    virtual void DonePumping();
    virtual void Finish(uint32_t error, uint32_t code);
    virtual void Start() = 0;
    virtual std::string GetExtraHeaders() { return {}; }
    virtual void OnReplyHeaders(const std::string&) {}
    virtual bool AcceptsRanges() { return true; }
    virtual uint64_t GetStoredSize();
    // The next byte range of a reply to ask for; false without a cache object.
    virtual bool GetNextRange(uint32_t chunk, uint64_t& start, uint64_t& end, uint64_t& total);
    // Reserves the cache object for the reply; a foreground transfer passes
    // the cache's free-space check.
    virtual bool PrepareStorage(uint32_t size);
    virtual int32_t GetPriority() { return m_priorityBase + m_priorityBoost; }
    virtual void GetProgress(float& total, float& stored);

    // "Internet error [%u]" to the error log; nothing is shown.
    void ReportFailure(uint32_t error, uint32_t code);
    // The pump's part of a request: its state, class and redirect target.
    void FillRequestArgs(SRequestArgs& args) const;
    // The common start: joins the list; false when refused (document
    // closing, or listed already), and the pump does not run.
    bool JoinList();

    int32_t State() const { return m_state.load(); }
    void SetState(int32_t state) { m_state = state; }
    bool Done() const { return m_done.load(); }
    int32_t OwnerDocument() const { return m_ownerDocument; }
    bool Background() const { return m_background != 0; }
    const std::string& Key() const { return m_key; }
    CCriticalSection& Lock() { return m_lock; }

    std::string m_key;
    CRefPtr<CCacheObject> m_cacheObject;
    int32_t m_background = 0;
    std::string m_replyKeyword;
    std::string m_redirectScheme, m_redirectHost, m_redirectPath;
    uint16_t m_redirectPort = 0;
    // Set by the worker that starts the pump while the interface thread
    // re-prioritises it (a panel's load priorities): read from both.
    std::atomic<int32_t> m_priorityBase{0};
    std::atomic<int32_t> m_priorityBoost{0};
    uint32_t m_created = 0;
    int32_t m_transient = 0;
    // Set and cleared by its tasks on their worker threads.
    std::atomic<CSchedulableTask*> m_currentTask{nullptr};
    // Clears the current task when it is still `task`.
    void ClearCurrentTask(CSchedulableTask* task) { m_currentTask.compare_exchange_strong(task, nullptr); }
    std::atomic<CSchedulableTask*> m_loadTask{nullptr};
    void ClearLoadTask(CSchedulableTask* task) { m_loadTask.compare_exchange_strong(task, nullptr); }

protected:
    CPumpList& m_list;
    IServerApp& m_app;
    std::atomic<int32_t> m_state{kPumpActive};
    std::atomic<bool> m_done{false};
    int32_t m_ownerDocument;
    mutable CCriticalSection m_lock;
};
