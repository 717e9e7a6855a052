#pragma once
// The render worker pool: one high-priority worker per processor, started
// once for the process. The dispatching thread hands over the bands of one
// request, wakes every worker and blocks (without pumping messages) until
// every band is done; a worker the system has not yet run holds up nothing. Between passes a worker polls for a short while before
// it sleeps, and so does the dispatcher before it blocks: a drag renders frame
// after frame, and a futex wake per worker and pass costs more than the
// bands of a small image. Workers take the next band not yet taken, so a request
// cut into more bands than workers still finishes together when another
// process holds some of the processors. The application core owns the pool;
// the resampling reaches it through the global pointer RenderPool.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <semaphore>
#include <thread>
#include <vector>

// One band of a request; the dispatcher owns it, the pool only runs it.
class IThreadRun {
public:
    virtual void Run() = 0;

protected:
    ~IThreadRun() = default;
};

class CRenderPool {
public:
    CRenderPool() = default;
    ~CRenderPool();
    CRenderPool(const CRenderPool&) = delete;
    CRenderPool& operator=(const CRenderPool&) = delete;

    // workers 0: one per processor.
    void Start(uint32_t workers = 0);
    // Waits for a pass still pending, then ends the workers.
    void Stop();

    uint32_t GetWorkerCount() const { return static_cast<uint32_t>(m_workers.size()); }

    // A whole pass: every band runs once on some worker; returns when all are
    // done. Passes from several threads are serialised.
    void RunBands(IThreadRun* const* bands, uint32_t count);

private:
    void WakeRenderWorkers();
    void WaitAll();
    void RunTakenBands();

    struct SWorker {
        std::binary_semaphore wake{0};
        std::atomic<bool> sleeping{false};  // blocked (or about to) on wake
        std::thread thread;
    };
    void WorkerLoop(uint32_t index, uint32_t seen);

    std::atomic<bool> m_stop{false};
    std::vector<std::unique_ptr<SWorker>> m_workers;
    uint32_t m_passNumber = 0;        // the dispatcher's count of passes
    std::atomic<uint32_t> m_pass{0};  // a new value wakes the workers
    // The pass number (high half) and the workers inside it (low half, with
    // kClosed once the dispatcher has ended it): only a worker that entered
    // an open pass reads its bands, so a late one cannot reach the next's.
    std::atomic<uint64_t> m_entry{0};
    IThreadRun* const* m_bands = nullptr;  // of the current pass
    uint32_t m_bandCount = 0;
    std::atomic<uint32_t> m_nextBand{0};
    std::atomic<uint32_t> m_bandsDone{0};
    std::atomic<bool> m_waiting{false};  // the dispatcher blocks on m_done
    std::binary_semaphore m_done{0};
    std::mutex m_dispatch;
};

// The processors this process may run on (its affinity mask: a run under
// `taskset -c 0-3` gets 4, whatever the machine has); every processor where
// the mask cannot be read.
int RunnableProcessors();

// The process's pool; null before start-up and after shutdown.
extern CRenderPool* RenderPool;
