#include "app/program/ProgramPrefetch.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "app/settings/PrefetchServer.h"
#include "app/shell/QVApp.h"
#include "documents/DicomDoc.h"
#include "documents/DocumentHost.h"
#include "documents/LaunchText.h"
#include "documents/MultiDicomDocManager.h"
#include "platform/MessageQueue.h"
#include "server/DocumentTransfers.h"
#include "server/IpcSession.h"
#include "server/RequestEngine.h"
#include "server/ServerConnection.h"
#include "settings/AppMessages.h"
#include "settings/LogWriter.h"
#include "settings/PropertyManager.h"
#include "settings/Scheduler.h"
#include "stream/cache/QVCacheManager.h"

namespace {

// The prefetch never competes with the reader's work: its thread runs only
// when nothing else wants the processor.
void RunAtIdlePriority() {
    sched_param param{};
    param.sched_priority = 0;
    if (const int error = pthread_setschedparam(pthread_self(), SCHED_IDLE, &param); error != 0)
        LogPerfEvent(("Prefetch: the idle scheduling class was refused: " + std::string(std::strerror(error))).c_str());
}

}  // namespace

CProgramPrefetch::~CProgramPrefetch() { Detach(); }

void CProgramPrefetch::Attach(SParts parts) {
    m_parts = std::move(parts);
    m_server = std::make_unique<CPrefetchServer>(*m_parts.connection);
    m_parts.transfers->prefetchGoOn = [this] { return GoOn(); };
    m_detached = false;
}

void CProgramPrefetch::Detach() {
    if (!m_parts.app) return;
    m_detached = true;
    CancelRun();
    if (m_worker.joinable()) m_worker.join();
    if (m_parts.transfers) m_parts.transfers->prefetchGoOn = nullptr;
    m_parts = {};
}

bool CProgramPrefetch::StartRun() {
    if (m_detached || !m_parts.app || !m_server) return false;
    CQVApp& app = *m_parts.app;
    std::string text, error;
    app.Settings().GetString("Local/Prefetch/Server", text, false);
    SPrefetchServer server;
    if (!ParsePrefetchServer(text, server, error)) {
        Log("Prefetch: no prefetch server: " + error);
        return false;
    }
    int minutes = 5;
    app.Settings().GetInt("Local/Prefetch/CycleTime", minutes, false);
    m_cycleMs = uint32_t(std::clamp(minutes, 1, 999)) * 60000u;
    // Says why, at most once an hour, when the server does not answer.
    if (m_parts.connection->Engine().CheckPrefetchServer() != 0) return false;
    const SPrefetchAddress address{server.scheme, server.host, uint16_t(server.port)};
    m_server->SetConfigured(address);
    // The previous run has ended: its flag was cleared as its last step.
    if (m_worker.joinable()) m_worker.join();
    ++m_started;
    m_runStart = GetTickCount();
    m_runCancels = app.PrefetchCancels();
    m_worker = std::thread([this, address] { Run(address); });
    return true;
}

void CProgramPrefetch::CancelRun() {
    if (!m_parts.transfers) return;
    // The prefetch document's tasks, queued or running, on every scheduler.
    if (m_parts.manager)
        for (const int id : {14, 15, 13, 12})
            if (CScheduler* scheduler = m_parts.manager->Host().Scheduler(id)) scheduler->CancelAll(7, 1);
    // The background downloads of the prefetch document; those that have
    // ended (or were marked so) leave the pump list now.
    m_parts.transfers->CancelPumps(2, 1);
    m_parts.transfers->DropFinishedPumps(1);
    m_parts.transfers->WakePrefetchWait();
}

void CProgramPrefetch::Run(SPrefetchAddress server) {
    RunAtIdlePriority();
    CRequestEngine& engine = m_parts.connection->Engine();
    int result = 1;
    // Finds the prefetch session, opening it when missing.
    if (engine.IsConnectedTo(server.scheme, server.host, server.port, 1))
        result = RunPrefetchRequest(*m_parts.connection, *this);
    else
        Log("Prefetch: no session on the prefetch server " + server.host);
    m_lastResult = result;
    // The tray shows the normal icon again.
    m_parts.app->PostToMessageWindow(appmsg::kTrayIcon130, 0, 0);
    ++m_ended;
    m_parts.app->SetPrefetchActive(false);
}

int CProgramPrefetch::GoOn() const {
    if (m_detached || !m_parts.app || m_parts.app->PrefetchStopRequested()) return 1;
    // The viewer ends or enters standby, prefetching was switched off, or it
    // is limited to standby while the reader works.
    if (m_parts.app->PrefetchMustStop()) return 1;
    // Cancelled since it began (the stop request may be cleared by now).
    if (m_parts.app->PrefetchCancels() != m_runCancels.load()) return 1;
    if (GetTickCount() - m_runStart.load() > m_cycleMs.load()) return 2;
    return 0;
}

int32_t CProgramPrefetch::NextCycle() { return m_parts.app->NextPrefetchCycle(); }

bool CProgramPrefetch::WaitIdle() { return m_parts.transfers->WaitPrefetchIdle() == 0; }

std::vector<CIpcSession::SPrefetchEntry> CProgramPrefetch::TakePendingStudies() {
    return m_parts.session ? m_parts.session->TakeLivePrefetchEntries() : std::vector<CIpcSession::SPrefetchEntry>{};
}

void CProgramPrefetch::SetSpaceBudget() {
    const uint64_t budget = m_parts.transfers->SetPrefetchSpaceBudget();
    Log("Prefetch: the cache room it may fill: " + std::to_string(budget) + " bytes");
}

int CProgramPrefetch::Evaluate(const std::string& launchText) {
    CMultiDicomDocManager& manager = *m_parts.manager;
    manager.App().prefetchCycle = m_parts.app->GetPrefetchCycle();
    return EvaluateQVSFile(*manager.PrefetchDocument(), launchText, 2, false, manager.App(), manager.Host(),
                           manager.Transfers());
}

void CProgramPrefetch::SaveCacheIndex() {
    if (CQVCacheManager* cache = m_parts.cache ? m_parts.cache() : nullptr; cache && !cache->SaveIndex())
        Log("Prefetch: cache index not written");
}

void CProgramPrefetch::Log(const std::string& line) { LogPerfEvent(line.c_str()); }
