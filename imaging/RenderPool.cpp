#include "imaging/RenderPool.h"

#include <sched.h>

#include <algorithm>
#include <chrono>

#include "settings/ThreadPriority.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

CRenderPool* RenderPool = nullptr;

int RunnableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

namespace {

// How long a worker polls for the next pass before it sleeps: long enough to
// span the gap between the passes of back-to-back renders, short enough not to
// hold a core. The dispatcher polls for the end of its pass only briefly: it
// would otherwise take a core from its own workers.
constexpr auto kWorkerPollTime = std::chrono::microseconds(100);
constexpr auto kDispatcherPollTime = std::chrono::microseconds(20);

inline void PausePoll() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#else
    std::this_thread::yield();
#endif
}

// Polls until done() holds or the poll time ran out; true when it holds.
// Between short bursts the poller yields, so on a machine with more running
// threads than cores it hands its core to them instead of holding it.
template <class F>
bool PollFor(std::chrono::microseconds time, F&& done) {
    const auto until = std::chrono::steady_clock::now() + time;
    for (;;) {
        for (int i = 0; i < 64; ++i) {
            if (done()) return true;
            PausePoll();
        }
        if (std::chrono::steady_clock::now() >= until) return done();
        std::this_thread::yield();
    }
}

}  // namespace

constexpr uint64_t kClosed = 1u << 31;

CRenderPool::~CRenderPool() { Stop(); }

void CRenderPool::Start(uint32_t workers) {
    if (!m_workers.empty()) return;
    if (workers == 0) workers = std::max(1u, std::thread::hardware_concurrency());
    m_stop = false;
    m_entry.store(static_cast<uint64_t>(m_passNumber) << 32 | kClosed);
    for (uint32_t i = 0; i < workers; ++i) m_workers.push_back(std::make_unique<SWorker>());
    // Passes count from the one current now, whenever a worker gets going.
    const uint32_t seen = m_pass.load();
    for (uint32_t i = 0; i < workers; ++i)
        m_workers[i]->thread = std::thread([this, i, seen] { WorkerLoop(i, seen); });
}

void CRenderPool::WorkerLoop(uint32_t index, uint32_t seen) {
    // The workers render what the user is looking at: as high as the process
    // may go (a no-op where priorities cannot be moved both ways).
    SetThreadPriorityOf(CurrentThreadTid(), kThreadPriorityHighest);
    SWorker& self = *m_workers[index];
    for (;;) {
        if (!PollFor(kWorkerPollTime, [&] { return m_pass.load(std::memory_order_acquire) != seen; })) {
            // Announce the sleep, then look once more: the dispatcher bumps
            // the pass before it reads the flag, so one of the two sees the
            // other (both sequentially consistent).
            self.sleeping.store(true);
            if (m_pass.load() == seen || !self.sleeping.exchange(false))
                self.wake.acquire();  // the dispatcher took the flag and releases
        }
        seen = m_pass.load(std::memory_order_acquire);
        if (m_stop.load(std::memory_order_acquire)) break;
        // Enter the pass while it is open; a pass already ended (or a newer
        // one than was seen) is left alone.
        uint64_t entry = m_entry.load(std::memory_order_acquire);
        bool entered = false;
        while (static_cast<uint32_t>(entry >> 32) == seen && !(entry & kClosed))
            if (m_entry.compare_exchange_weak(entry, entry + 1, std::memory_order_acq_rel)) {
                entered = true;
                break;
            }
        if (!entered) continue;
        RunTakenBands();
        m_entry.fetch_sub(1, std::memory_order_release);
    }
}

void CRenderPool::RunTakenBands() {
    const uint32_t count = m_bandCount;
    for (uint32_t i; (i = m_nextBand.fetch_add(1, std::memory_order_relaxed)) < count;) {
        m_bands[i]->Run();
        // The worker is still inside the pass here, so the dispatcher cannot
        // have moved on to set m_waiting for another one.
        if (m_bandsDone.fetch_add(1, std::memory_order_acq_rel) + 1 == count && m_waiting.exchange(false))
            m_done.release();
    }
}

void CRenderPool::WakeRenderWorkers() {
    m_pass.store(m_passNumber);
    for (auto& w : m_workers)
        if (w->sleeping.exchange(false)) w->wake.release();
}

void CRenderPool::WaitAll() {
    if (!PollFor(kDispatcherPollTime, [&] { return m_bandsDone.load(std::memory_order_acquire) == m_bandCount; })) {
        // As the workers' sleep: the last band counts itself before it reads
        // the flag, the dispatcher sets it before it reads the count.
        m_waiting.store(true);
        if (m_bandsDone.load() != m_bandCount || !m_waiting.exchange(false)) m_done.acquire();
    }
    // Close the pass once the workers inside it have left (they have no band
    // left to take, so that is at once unless the system holds one back).
    const uint64_t open = static_cast<uint64_t>(m_passNumber) << 32;
    for (int tries = 0;; ++tries) {
        uint64_t expected = open;
        if (m_entry.compare_exchange_weak(expected, open | kClosed, std::memory_order_acq_rel)) break;
        if (tries < 64)
            PausePoll();
        else
            std::this_thread::yield();
    }
}

void CRenderPool::RunBands(IThreadRun* const* bands, uint32_t count) {
    std::lock_guard dispatch(m_dispatch);
    if (m_workers.empty()) {
        for (uint32_t i = 0; i < count; ++i) bands[i]->Run();
        return;
    }
    ++m_passNumber;
    m_bands = bands;
    m_bandCount = count;
    m_nextBand.store(0, std::memory_order_relaxed);
    m_bandsDone.store(0, std::memory_order_relaxed);
    m_entry.store(static_cast<uint64_t>(m_passNumber) << 32, std::memory_order_release);
    WakeRenderWorkers();
    WaitAll();
    m_bands = nullptr;
    m_bandCount = 0;
}

void CRenderPool::Stop() {
    std::lock_guard dispatch(m_dispatch);
    if (m_workers.empty()) return;
    m_stop.store(true, std::memory_order_release);
    ++m_passNumber;
    WakeRenderWorkers();
    for (auto& w : m_workers) w->thread.join();
    m_workers.clear();
}
