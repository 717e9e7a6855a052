// Background runtime: task throughput of the scheduler against a plain thread
// pool doing the same empty work, and the log writer's lines per second.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "settings/LogWriter.h"
#include "settings/Scheduler.h"

namespace {
// Times small units of work handed from one thread to background threads. In the two throughput
// benchmarks the benchmark thread zeroes an atomic counter, queues a batch of tasks that each add
// one, and yields until the counter reaches the batch size, so a round ends when all its tasks
// have run. The log benchmarks share one folder per process: one times a writer's whole life from
// Start to Shutdown, the other the Log call alone, from one or four threads.
constexpr int kTasksPerRound = 20000;

class CEmptyTask : public CSchedulableTask {
public:
    // The counter is held by reference, so it must outlive the task's Run.
    explicit CEmptyTask(std::atomic<int>& done) : CSchedulableTask(500, 0), m_done(done) {}
    void Run() override { m_done.fetch_add(1, std::memory_order_relaxed); }

private:
    std::atomic<int>& m_done;
};

void BM_SchedulerEmptyTasks(benchmark::State& state) {
    const int workers = static_cast<int>(state.range(0));
    // Locals are destroyed in reverse order, so done goes before the scheduler. The wait at the
    // end of each round must therefore stay, or a late task would add to a dead counter.
    CScheduler scheduler(1, workers, workers, 0, false);
    std::atomic<int> done{0};
    for (auto _ : state) {
        done = 0;
        for (int i = 0; i < kTasksPerRound; ++i) scheduler.Add(new CEmptyTask(done));
        while (done.load(std::memory_order_relaxed) < kTasksPerRound) std::this_thread::yield();
    }
    state.SetItemsProcessed(state.iterations() * kTasksPerRound);
}
// The work runs on other threads, so wall time is what counts; the benchmark thread's CPU time
// would miss it. The argument is the worker count.
BENCHMARK(BM_SchedulerEmptyTasks)->Arg(1)->Arg(8)->UseRealTime();

// The reference: a mutex, a condition variable and a FIFO of heap-allocated tasks.
class CPlainPool {
public:
    explicit CPlainPool(int workers) {
        for (int i = 0; i < workers; ++i) m_threads.emplace_back([this] { Work(); });
    }
    // Queued tasks still run before the join returns, because a worker leaves only once the queue
    // is empty. Setting m_quit under the mutex keeps a worker from missing the wake-up between
    // testing the condition and going to sleep.
    ~CPlainPool() {
        {
            std::lock_guard lock(m_mutex);
            m_quit = true;
        }
        m_cv.notify_all();
        for (auto& thread : m_threads) thread.join();
    }
    // Takes ownership of the heap-allocated task; Work deletes it after the call.
    void Add(std::function<void()>* task) {
        {
            std::lock_guard lock(m_mutex);
            m_queue.push_back(task);
        }
        m_cv.notify_one();
    }

private:
    void Work() {
        for (;;) {
            std::function<void()>* task;
            {
                std::unique_lock lock(m_mutex);
                m_cv.wait(lock, [this] { return m_quit || !m_queue.empty(); });
                // An empty queue here means m_quit is set. With three tasks left at shutdown, the
                // workers run those three first and then return.
                if (m_queue.empty()) return;
                task = m_queue.front();
                m_queue.pop_front();
            }
            (*task)();
            // The task has already counted itself, so the waiting thread may start the next round
            // before this delete happens.
            delete task;
        }
    }
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<std::function<void()>*> m_queue;
    bool m_quit = false;
    std::vector<std::thread> m_threads;
};

void BM_PlainThreadPoolEmptyTasks(benchmark::State& state) {
    CPlainPool pool(static_cast<int>(state.range(0)));
    std::atomic<int> done{0};
    for (auto _ : state) {
        done = 0;
        for (int i = 0; i < kTasksPerRound; ++i)
            pool.Add(new std::function<void()>([&done] { done.fetch_add(1, std::memory_order_relaxed); }));
        while (done.load(std::memory_order_relaxed) < kTasksPerRound) std::this_thread::yield();
    }
    state.SetItemsProcessed(state.iterations() * kTasksPerRound);
}
BENCHMARK(BM_PlainThreadPoolEmptyTasks)->Arg(1)->Arg(8)->UseRealTime();

std::filesystem::path BenchLogFolder() {
    auto folder = std::filesystem::temp_directory_path() / ("qv-bench-logs-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    return folder;
}

// Lines queued, formatted, written and flushed: from the first call until the
// writer has drained its queue.
void BM_LogWriterLinesEndToEnd(benchmark::State& state) {
    constexpr int kLines = 50000;
    auto folder = BenchLogFolder();
    for (auto _ : state) {
        CLogWriter writer;
        writer.Start(folder, "bench");
        for (int i = 0; i < kLines; ++i) writer.Log("Image 1.2.840.10008.5.1.4.1.1.2 decoded", kNoLogValue, true);
        writer.Shutdown();
    }
    state.SetItemsProcessed(state.iterations() * kLines);
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_LogWriterLinesEndToEnd)->UseRealTime()->Unit(benchmark::kMillisecond);

// What a calling thread pays per line.
void BM_LogPerfEventCallerCost(benchmark::State& state) {
    auto folder = BenchLogFolder();
    // Shared by all threads of a run. Thread 0 sets it before the timed loop, whose start is a
    // barrier for the threads, so the others find it set when they log.
    static CLogWriter* writer = nullptr;
    if (state.thread_index() == 0) {
        writer = new CLogWriter();
        writer->Start(folder, "bench");
    }
    for (auto _ : state) writer->Log("Read task finished", kNoLogValue, false);
    state.SetItemsProcessed(state.iterations());
    // The end of the timed loop is a barrier too, so no thread is still logging when thread 0
    // deletes the writer.
    if (state.thread_index() == 0) {
        delete writer;
        std::filesystem::remove_all(folder);
    }
}
BENCHMARK(BM_LogPerfEventCallerCost)->Threads(1)->Threads(4)->UseRealTime();
}  // namespace

BENCHMARK_MAIN();
