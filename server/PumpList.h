#pragma once
// The application's running pumps, per owner document: refuses new pumps of
// a document that is closing, and lets the application cancel, finish and
// wait for them by transfer class. Lock order: a pump's lock, then the list
// lock; pumps are finished only after the list lock was released.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/Sync.h"
#include "server/HttpPump.h"

class IServerApp;

// One entry: the pump, the 4-byte hash of its key and the key.
struct CPumpListData {
    CRefPtr<CHttpPump> pump;
    uint32_t hash = 0;
    std::string key;
    CPumpListData() = default;
    explicit CPumpListData(CRefPtr<CHttpPump> p);
    static uint32_t Hash(const std::string& key);
};

// Ordered by the hash read as a signed number, then by the pump's address.
struct SPumpListOrder {
    bool operator()(const CPumpListData& a, const CPumpListData& b) const;
};

class CPumpList {
public:
    using Entries = std::set<CPumpListData, SPumpListOrder>;
    explicit CPumpList(IServerApp& app);
    ~CPumpList();
    CPumpList(const CPumpList&) = delete;
    CPumpList& operator=(const CPumpList&) = delete;

    CCriticalSection& Lock() { return m_lock; }
    // Finishes and waits for every listed pump; no pump joins after it. The
    // program calls it before what the pumps report to goes.
    void EndAll();

    // Operations that take the lock themselves.
    bool Join(CRefPtr<CHttpPump> pump);
    bool Leave(const CRefPtr<CHttpPump>& pump);
    CRefPtr<CHttpPump> TakeLocked(const std::string& key, int32_t document);
    void Cancel(int32_t mask, int32_t document);
    void Wait(int32_t mask, bool wait, int32_t document);
    void EndClosing(int32_t document);
    // A closing document refuses new pumps whose kind mask shares a bit with
    // `kinds` (every pump by default). A document that closes while its own
    // clean-up still sends (report unlocks, uploads) refuses only the
    // classes it stopped, so that clean-up can still run.
    void AddClosingDocument(int32_t document, int32_t kinds = kAllKinds);
    void RemoveClosingDocument(int32_t document);
    bool IsClosingDocument(int32_t document);
    void ForEachDocument(const std::function<void(int32_t, const Entries&)>& fn);
    bool AnyDocument(const std::function<bool(int32_t, const Entries&)>& fn);

    // Operations for a caller that holds the lock.
    bool Insert(const CRefPtr<CHttpPump>& pump);
    bool Remove(const CRefPtr<CHttpPump>& pump);
    // document -3: every document; -1: every document above 1; else that one.
    CRefPtr<CHttpPump> Take(const std::string& key, int32_t document);
    void MarkCancelled(int32_t mask, int32_t document);
    // Removes the matching pumps; they are finished after the lock is left.
    void FinishAll(int32_t mask, int32_t document);
    void CountKinds(int32_t document, int32_t mask, int32_t& counter);
    // Finishes the pumps FinishAll removed; called without the lock.
    void FinishPending();

    bool ShuttingDown() const { return m_shuttingDown; }

    static constexpr int32_t kAllKinds = -1;

private:
    bool DocumentMatches(int32_t wanted, int32_t document) const;

    IServerApp& m_app;
    CCriticalSection m_lock;
    std::condition_variable_any m_left;
    std::map<int32_t, Entries> m_documents;
    // Closing documents and the kinds each refuses.
    std::map<int32_t, int32_t> m_closing;
    bool m_shuttingDown = false;
    // Pumps FinishAll removed, finished once the lock is left.
    std::vector<CRefPtr<CHttpPump>> m_toFinish;
};
