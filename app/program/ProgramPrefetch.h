#pragma once
// The program's prefetch worker: the application's prefetch tick checks the
// prefetch server named by "Local/Prefetch/Server" and starts a run here, on
// a thread of its own at the idle scheduling class. The run connects the
// prefetch server record, asks the server for its prefetch list and
// evaluates it into the prefetch document, whose study pumps fill the cache
// in the background (nothing is shown); the cache's study state says what is
// there already. The running flag of the application is cleared when a run
// ends, however it ends.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/shell/AppServices.h"
#include "server/PrefetchRequest.h"

class CQVApp;
class CServerConnection;
class CDocumentTransfers;
class CMultiDicomDocManager;
class CQVCacheManager;
class CIpcSession;

class CProgramPrefetch final : public IPrefetchWork, private IPrefetchRunHost {
public:
    CProgramPrefetch() = default;
    ~CProgramPrefetch() override;
    CProgramPrefetch(const CProgramPrefetch&) = delete;
    CProgramPrefetch& operator=(const CProgramPrefetch&) = delete;

    struct SParts {
        CQVApp* app = nullptr;
        CServerConnection* connection = nullptr;
        CDocumentTransfers* transfers = nullptr;
        CMultiDicomDocManager* manager = nullptr;
        std::function<CQVCacheManager*()> cache;
        CIpcSession* session = nullptr;  // the partners' pending prefetch list (may be absent)
    };
    // Once the server layer and the documents exist.
    void Attach(SParts parts);
    // Waits for a run still going; no run starts afterwards.
    void Detach();

    // The prefetch server record (the server layer's connect reaches it).
    CPrefetchServer* Server() { return m_server.get(); }

    bool StartRun() override;
    void CancelRun() override;

    // Runs started and ended so far, and how the last one ended (0 normally,
    // 1 on a failure, -1 before any).
    uint32_t RunsStarted() const { return m_started.load(); }
    uint32_t RunsEnded() const { return m_ended.load(); }
    int LastResult() const { return m_lastResult.load(); }

private:
    void Run(SPrefetchAddress server);
    // IPrefetchRunHost, on the worker.
    int32_t NextCycle() override;
    bool WaitIdle() override;
    std::vector<CIpcSession::SPrefetchEntry> TakePendingStudies() override;
    void SetSpaceBudget() override;
    int Evaluate(const std::string& launchText) override;
    void SaveCacheIndex() override;
    void Log(const std::string& line) override;
    // 0 go on, 1 stop, 2 the cycle's time ran out (the transfers ask it).
    int GoOn() const;

    SParts m_parts;
    std::unique_ptr<CPrefetchServer> m_server;
    std::thread m_worker;
    std::atomic<bool> m_detached{false};
    std::atomic<uint32_t> m_started{0}, m_ended{0};
    std::atomic<int> m_lastResult{-1};
    std::atomic<uint32_t> m_runStart{0};
    std::atomic<uint32_t> m_cycleMs{0};
    std::atomic<uint32_t> m_runCancels{0};  // the application's cancellations when the run began
};
