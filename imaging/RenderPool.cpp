#include "imaging/RenderPool.h"

#include "settings/ThreadPriority.h"

CRenderPool* RenderPool = nullptr;

CRenderPool::~CRenderPool() { Stop(); }

void CRenderPool::Start(uint32_t workers) {
    if (!m_workers.empty()) return;
    if (workers == 0) workers = std::max(1u, std::thread::hardware_concurrency());
    m_stop = false;
    m_pending = 0;
    for (uint32_t i = 0; i < workers; ++i) m_workers.push_back(std::make_unique<SWorker>());
    for (uint32_t i = 0; i < workers; ++i) m_workers[i]->thread = std::thread([this, i] { WorkerLoop(i); });
}

void CRenderPool::WorkerLoop(uint32_t index) {
    // The workers render what the user is looking at: as high as the process
    // may go (a no-op where priorities cannot be moved both ways).
    SetThreadPriorityOf(CurrentThreadTid(), kThreadPriorityHighest);
    SWorker& self = *m_workers[index];
    for (;;) {
        self.wake.acquire();
        if (m_stop.load(std::memory_order_acquire)) break;
        for (uint32_t i; (i = m_nextBand.fetch_add(1, std::memory_order_relaxed)) < m_bandCount;) m_bands[i]->Run();
        std::lock_guard lock(m_lock);
        if (m_pending.fetch_sub(1, std::memory_order_acq_rel) == 1) m_done.release();
    }
    std::lock_guard lock(m_lock);
    if (m_pending.fetch_sub(1, std::memory_order_acq_rel) == 1) m_done.release();
}

void CRenderPool::WakeRenderWorkers() {
    m_pending.fetch_add(static_cast<int32_t>(m_workers.size()), std::memory_order_acq_rel);
    for (auto& w : m_workers) w->wake.release();
}

void CRenderPool::WaitAll() {
    m_done.acquire();
    // The last worker may still be inside its count-down; let it leave.
    std::lock_guard lock(m_lock);
}

void CRenderPool::RunBands(IThreadRun* const* bands, uint32_t count) {
    std::lock_guard dispatch(m_dispatch);
    if (m_workers.empty()) {
        for (uint32_t i = 0; i < count; ++i) bands[i]->Run();
        return;
    }
    m_bands = bands;
    m_bandCount = count;
    m_nextBand.store(0, std::memory_order_relaxed);
    WakeRenderWorkers();  // the semaphores publish the pass to the workers
    WaitAll();
    m_bands = nullptr;
    m_bandCount = 0;
}

void CRenderPool::Stop() {
    std::lock_guard dispatch(m_dispatch);
    if (m_workers.empty()) return;
    if (m_pending.load() > 0) WaitAll();
    m_stop.store(true, std::memory_order_release);
    m_pending = static_cast<int32_t>(m_workers.size());
    for (auto& w : m_workers) w->wake.release();
    m_done.acquire();
    for (auto& w : m_workers) w->thread.join();
    std::lock_guard lock(m_lock);
    m_workers.clear();
}
