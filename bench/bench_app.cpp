// 1000 image updates (message 40995 with its record) from a pump thread to
// the user-interface thread: through the hidden message window, posted and
// sent, beside a plain mutex-and-condition-variable queue carrying the same
// records to the same handler.

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "app/shell/AppRecords.h"
#include "app/window/QVWnd.h"
#include "settings/AppMessages.h"

namespace {

constexpr int kUpdates = 1000;

struct CCountingHost final : IMessageWindowHost {
    void OnImageComplete(CPumpMessageData& record) override { sum += record.documentId; ++count; }
    long sum = 0;
    int count = 0;
};

void ThroughWindow(benchmark::State& state, bool send) {
    CCountingHost host;
    CHeadlessTrayIcon tray;
    CQVWnd wnd(host, tray);
    wnd.Create();
    const HWND hwnd = wnd.Handle();
    for (auto _ : state) {
        host.count = 0;
        std::thread pump([&] {
            for (int i = 0; i < kUpdates; ++i) {
                auto* record = new CPumpMessageData(i, nullptr, 0);
                if (send)
                    SendMessage(hwnd, appmsg::kImageComplete, 100, reinterpret_cast<LPARAM>(record));
                else
                    PostMessage(hwnd, appmsg::kImageComplete, 100, reinterpret_cast<LPARAM>(record));
            }
            // Sent messages are served inside GetMessage, which returns only
            // for a posted one: wake the loop so it sees the count.
            PostMessage(hwnd, WM_NULL, 0, 0);
        });
        RunModalLoop([&] { return host.count < kUpdates; });
        pump.join();
    }
    benchmark::DoNotOptimize(host.sum);
    state.SetItemsProcessed(state.iterations() * kUpdates);
}

void BM_ImageUpdates_WindowPosted(benchmark::State& state) { ThroughWindow(state, false); }
void BM_ImageUpdates_WindowSent(benchmark::State& state) { ThroughWindow(state, true); }

// The peer: the same records through a locked queue, the consumer waking on a
// condition variable and deleting each record after the handler.
void BM_ImageUpdates_MutexQueue(benchmark::State& state) {
    CCountingHost host;
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<CPumpMessageData*> queue;
    for (auto _ : state) {
        host.count = 0;
        std::thread pump([&] {
            for (int i = 0; i < kUpdates; ++i) {
                auto* record = new CPumpMessageData(i, nullptr, 0);
                {
                    std::lock_guard lock(mutex);
                    queue.push_back(record);
                }
                cv.notify_one();
            }
        });
        while (host.count < kUpdates) {
            std::unique_lock lock(mutex);
            cv.wait(lock, [&] { return !queue.empty(); });
            CPumpMessageData* record = queue.front();
            queue.pop_front();
            lock.unlock();
            host.OnImageComplete(*record);
            delete record;
        }
        pump.join();
    }
    benchmark::DoNotOptimize(host.sum);
    state.SetItemsProcessed(state.iterations() * kUpdates);
}

BENCHMARK(BM_ImageUpdates_WindowPosted)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ImageUpdates_WindowSent)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ImageUpdates_MutexQueue)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
