#pragma once
// The render pool the benches compare against other libraries: a worker per
// core the process may run on, all at the default priority, as the other
// libraries' threads are.

#include <sched.h>

#include <algorithm>
#include <barrier>
#include <cstdint>
#include <thread>
#include <vector>

#include "imaging/RenderPool.h"
#include "settings/ThreadPriority.h"

// The cores this process may run on (a run under `taskset -c 0-9` gets 10,
// whatever the machine has), so that both sides of a comparison get as many
// threads as there are cores to run them; every core where the mask cannot
// be read.
inline int AllThreads() { return RunnableProcessors(); }

// One band per worker, each held until all have started: every worker then
// runs exactly one and leaves its raised priority for the default.
class CAtNormalPriority final : public IThreadRun {
public:
    explicit CAtNormalPriority(std::barrier<>& all) : m_all(all) {}
    void Run() override {
        SetThreadPriorityOf(CurrentThreadTid(), kThreadPriorityNormal);
        m_all.arrive_and_wait();
    }

private:
    std::barrier<>& m_all;
};

// A started pool of AllThreads() workers, brought down to the default
// priority (they raise theirs where the process may, as root).
inline CRenderPool* NewPoolAtNormalPriority() {
    auto* p = new CRenderPool;
    p->Start(static_cast<uint32_t>(AllThreads()));
    std::barrier<> all(static_cast<std::ptrdiff_t>(p->GetWorkerCount()));
    std::vector<CAtNormalPriority> bands(p->GetWorkerCount(), CAtNormalPriority(all));
    std::vector<IThreadRun*> runs;
    for (auto& b : bands) runs.push_back(&b);
    p->RunBands(runs.data(), static_cast<uint32_t>(runs.size()));
    return p;
}
