/*
 * Runs prioritised tasks on a fixed set of worker threads. A task goes from Add into a binary
 * heap, Dispatch pairs the heap's top with an idle worker and wakes it, and the worker runs it and
 * calls TaskDone, which may hand it the next task directly before deleting the finished one. The
 * worker list is split by the busy count: busy workers stand first, roughly by falling task
 * priority, and idle ones follow. The scheduler lock guards that list and the queue lock guards
 * the heap, the parked tasks and the pause count; where both are held, the scheduler lock is taken
 * first.
 */
#include "settings/Scheduler.h"

#include "settings/SectionHold.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <string>

#include "settings/LogWriter.h"
#include "settings/ThreadPriority.h"

// ---------------------------------------------------------------- task

void CSchedulableTask::Cancel() {
    SetState(kTaskCancelled);
    // A cancelled task is not re-sorted: its priority changes in place.
    if (GetPriority() != kCancelledTaskPriority) m_priority.store(kCancelledTaskPriority, std::memory_order_relaxed);
}

// Takes back a pending yield request; the exchange leaves any other state, such as cancelled,
// untouched. The result false tells Refresh that the priority has not changed and no sift is
// needed.
bool CSchedulableTask::RefreshPriority() {
    int32_t expected = kTaskYieldRequested;
    m_state.compare_exchange_strong(expected, kTaskRunnable);
    return false;
}

// Returns true when the priority changed. Without a scheduler, or once cancelled, the task only
// stores the value, since there is no heap place to correct.
bool CSchedulableTask::SetPriority(int32_t priority) {
    if (priority == GetPriority()) return false;
    CScheduler* scheduler = m_scheduler;
    if (scheduler == nullptr || IsCancelled()) {
        m_priority.store(priority, std::memory_order_relaxed);
        return true;
    }
    CTaskHeap& queue = scheduler->m_queue;
    // The lock spans the store and the sift. The heap ranks by the copy of the priority in its
    // node, so a store without the sift would leave the task at its former rank.
    std::lock_guard guard(queue.Lock());
    m_priority.store(priority, std::memory_order_relaxed);
    if (queue.Contains(this)) queue.Sift(this);
    return true;
}

// Each of the three mask bits has a slot of its own; any other value of maskBit changes nothing.
void CSchedulableTask::SetKindFlag(int32_t maskBit, bool on) {
    int32_t value = on ? 1 : 0;
    if (maskBit == kTaskMask2) m_kind[0] = value;
    else if (maskBit == kTaskMask4) m_kind[1] = value;
    else if (maskBit == kTaskMask1) m_kind[2] = value;
}

// The full mask matches whatever the owner. Otherwise the owner must be equal and one flagged kind
// must be in the mask: a task with only m_kind[1] set matches kTaskMask2 | kTaskMask4, but not
// kTaskMask2 alone.
bool CSchedulableTask::Matches(int32_t mask, int32_t owner) const {
    if (mask == kTaskMaskAll) return true;
    if (owner != m_owner) return false;
    return (m_kind[0] && (mask & kTaskMask2)) || (m_kind[1] && (mask & kTaskMask4)) ||
           (m_kind[2] && (mask & kTaskMask1));
}

// ---------------------------------------------------------------- queue

CTaskHeap::~CTaskHeap() { Clear(); }

// Equal priorities rank by sequence, so they leave in the order they were queued: of two tasks at
// 500 with sequences 3 and 7, the one with 3 goes first.
bool CTaskHeap::Ranks(size_t a, size_t b) const {
    int32_t pa = m_nodes[a].priority;
    int32_t pb = m_nodes[b].priority;
    if (pa != pb) return pa > pb;
    return m_nodes[a].sequence < m_nodes[b].sequence;
}

// Every move of a node within the heap goes through here, because Remove and Sift find a task by
// its m_queueIndex; a node moved without it would be looked up in the wrong place.
void CTaskHeap::Place(size_t index, SNode node) {
    m_nodes[index] = node;
    node.task->m_queueIndex = static_cast<int32_t>(index);
}

// Swaps the node with its parent until the parent ranks higher; from index 5 the path is 2, then
// 0.
void CTaskHeap::SiftUp(size_t index) {
    while (index > 0) {
        size_t parent = (index - 1) / 2;
        if (!Ranks(index, parent)) break;
        SNode child = m_nodes[index];
        Place(index, m_nodes[parent]);
        Place(parent, child);
        index = parent;
    }
}

// Swaps the node with the better of its children, 2i+1 and 2i+2, until neither ranks above it.
// Taking the better one keeps the order between the two siblings' subtrees.
void CTaskHeap::SiftDown(size_t index) {
    for (;;) {
        size_t best = index;
        size_t left = 2 * index + 1;
        size_t right = left + 1;
        if (left < m_nodes.size() && Ranks(left, best)) best = left;
        if (right < m_nodes.size() && Ranks(right, best)) best = right;
        if (best == index) return;
        SNode node = m_nodes[index];
        Place(index, m_nodes[best]);
        Place(best, node);
        index = best;
    }
}

// A single changed node can break the order in one direction only, so one of the two sifts is
// enough.
void CTaskHeap::SiftAt(size_t index) {
    if (index > 0 && Ranks(index, (index - 1) / 2)) SiftUp(index);
    else SiftDown(index);
}

// The heap owns the task from here on: Clear deletes whatever is still queued. The index check
// also refuses a task that sits in another heap.
void CTaskHeap::Insert(CSchedulableTask* task) {
    if (task == nullptr) return;
    std::lock_guard guard(m_lock);
    if (task->m_queueIndex >= 0) return;  // already queued
    // The node keeps its own copy of the priority, so a later change in the task cannot disturb
    // the heap order until Sift copies it over.
    m_nodes.push_back(SNode{task, task->GetPriority(), m_nextSequence++});
    task->m_queueIndex = static_cast<int32_t>(m_nodes.size() - 1);
    task->m_queue = this;
    SiftUp(m_nodes.size() - 1);
}

CSchedulableTask* CTaskHeap::Top() {
    std::lock_guard guard(m_lock);
    return m_nodes.empty() ? nullptr : m_nodes.front().task;
}

// Needs the lock held and a valid index. The task is detached but not deleted.
void CTaskHeap::RemoveAt(size_t index) {
    CSchedulableTask* task = m_nodes[index].task;
    task->m_queueIndex = -1;
    task->m_queue = nullptr;
    SNode last = m_nodes.back();
    m_nodes.pop_back();
    // The last node fills the gap. It may come from another branch, so it can have to move either
    // up or down. When the removed node was itself the last, there is no gap to fill.
    if (index < m_nodes.size()) {
        Place(index, last);
        SiftAt(index);
    }
    // With no node left to compare against, the numbering can start again.
    if (m_nodes.empty()) m_nextSequence = 0;
}

// Ownership passes to the caller; null means the heap was empty.
CSchedulableTask* CTaskHeap::PopTop() {
    std::lock_guard guard(m_lock);
    if (m_nodes.empty()) return nullptr;
    CSchedulableTask* task = m_nodes.front().task;
    RemoveAt(0);
    return task;
}

// Reads the task's own fields, so the pointer must refer to a living task.
bool CTaskHeap::Contains(const CSchedulableTask* task) {
    std::lock_guard guard(m_lock);
    return task != nullptr && task->m_queue == this && task->m_queueIndex >= 0;
}

// On true the task is out of the heap and the caller must delete it or pass it on. Contains takes
// the lock a second time, which needs a recursive lock.
bool CTaskHeap::Remove(CSchedulableTask* task) {
    std::lock_guard guard(m_lock);
    if (!Contains(task)) return false;
    RemoveAt(static_cast<size_t>(task->m_queueIndex));
    return true;
}

void CTaskHeap::Sift(CSchedulableTask* task) {
    std::lock_guard guard(m_lock);
    if (!Contains(task)) return;
    auto index = static_cast<size_t>(task->m_queueIndex);
    m_nodes[index].priority = task->GetPriority();
    SiftAt(index);
}

// The nodes are swapped out first, so the heap is already empty when the task destructors run.
void CTaskHeap::Clear() {
    std::vector<SNode> nodes;
    {
        std::lock_guard guard(m_lock);
        nodes.swap(m_nodes);
        m_nextSequence = 0;
    }
    for (SNode& node : nodes) delete node.task;
}

// Cancels and deletes the matching tasks and returns how many there were. The heap is emptied and
// rebuilt from the survivors.
int32_t CTaskHeap::RemoveMatching(int32_t mask, int32_t owner) {
    std::vector<CSchedulableTask*> removed;
    {
        std::lock_guard guard(m_lock);
        std::vector<SNode> former;
        former.swap(m_nodes);
        m_nextSequence = 0;
        // Survivors are queued again in the former order, which keeps their
        // relative order among equal priorities.
        std::sort(former.begin(), former.end(),
                  [](const SNode& a, const SNode& b) { return a.sequence < b.sequence; });
        for (SNode& node : former) {
            // Insert refuses a task whose index is not negative, so the old place must be wiped
            // before a survivor can go back in.
            node.task->m_queueIndex = -1;
            node.task->m_queue = nullptr;
            if (node.task->Matches(mask, owner)) {
                if (mask == kTaskMaskAll) node.task->CancelAllClasses();
                else node.task->Cancel();
                removed.push_back(node.task);
            } else {
                Insert(node.task);
            }
        }
    }
    // Deleted after this function's hold on the lock has ended, so destructors do not lengthen it.
    for (CSchedulableTask* task : removed) delete task;
    return static_cast<int32_t>(removed.size());
}

int32_t CTaskHeap::CountMatching(int32_t mask, int32_t owner) {
    std::lock_guard guard(m_lock);
    int32_t count = 0;
    for (const SNode& node : m_nodes) count += node.task->Matches(mask, owner) ? 1 : 0;
    return count;
}

// Tells whether at least n queued tasks rank above the priority, without visiting the whole heap.
// For 700 / 600, 300 / 500, 400 with n = 3 and priority 450, each level adds one and the third
// level gives true.
bool CTaskHeap::HasHigher(int32_t n, int32_t priority) {
    std::lock_guard guard(m_lock);
    if (n <= 0) return true;
    int32_t found = 0;
    // Level by level from the root: a level without any task above the
    // priority has none below it either.
    for (size_t begin = 0, width = 1; begin < m_nodes.size(); begin += width, width *= 2) {
        // The last level may be only partly filled.
        size_t end = std::min(m_nodes.size(), begin + width);
        int32_t inLevel = 0;
        for (size_t i = begin; i < end; ++i) inLevel += m_nodes[i].priority > priority ? 1 : 0;
        if (inLevel == 0) return false;
        found += inLevel;
        if (found >= n) return true;
    }
    return false;
}

int32_t CTaskHeap::Count() {
    std::lock_guard guard(m_lock);
    return static_cast<int32_t>(m_nodes.size());
}

// ---------------------------------------------------------------- event

void CAutoResetEvent::Set() {
    {
        // The flag stays set until a Wait takes it, so a Set that comes before the Wait is not
        // lost; several Sets before one Wait count as one.
        std::lock_guard lock(m_mutex);
        m_signalled = true;
    }
    m_cv.notify_one();
}

void CAutoResetEvent::Wait() {
    std::unique_lock lock(m_mutex);
    // The predicate covers spurious wake-ups and a signal given before the wait began.
    m_cv.wait(lock, [this] { return m_signalled; });
    m_signalled = false;
}

// ---------------------------------------------------------------- scheduler

CScheduler::CScheduler(int32_t id, int32_t workers, int32_t soft, int32_t unused, bool flag)
    : m_id(id), m_workerCount(std::max(workers, 1)) {
    (void)unused;
    // From 4 up the soft limit lies above the given number: 12 gives 12 + 2 + 1 = 15, while 3
    // stays 3.
    m_softLimit = soft < 4 ? soft : soft + soft / 6 + 1;
    // So many of the first busy workers get a thread priority from their task; the rest run at
    // idle priority. Without the flag, 12 gives 12 - 2 - 1 = 9, and the lower bound keeps at least
    // one.
    m_foregroundCount = flag ? m_workerCount : std::max(soft - soft / 6 - 1, 1);
    // Ascending upper bounds for ThreadPriorityForTask. The flag widens the normal range: a task
    // at 550 is then normal instead of above normal.
    const int32_t levels[6] = {10, 200, 300, flag ? 590 : 500, 600, 700};
    std::copy(std::begin(levels), std::end(levels), m_levels);

    m_workerRecords.reserve(static_cast<size_t>(m_workerCount));
    for (int32_t i = 0; i < m_workerCount; ++i) {
        auto worker = std::make_unique<SSchedulerWorker>();
        worker->scheduler = this;
        // This list is reordered all the time and holds plain pointers; m_workerRecords owns the
        // workers and keeps its order.
        m_workers.push_back(worker.get());
        m_workerRecords.push_back(std::move(worker));
    }
    // The threads start only when both lists are complete, so no worker runs while they still
    // grow.
    for (auto& worker : m_workerRecords) worker->thread = std::thread(&CScheduler::WorkerProc, worker.get());
    // Priorities are applied by thread id, so wait until every worker has one.
    for (auto& worker : m_workerRecords)
        while (worker->tid.load(std::memory_order_acquire) == 0) std::this_thread::yield();
}

// Drops waiting tasks first, so nothing new can start from the queue, then waits for the running
// ones to end by themselves, and only then stops the threads.
CScheduler::~CScheduler() {
    std::vector<CSchedulableTask*> parked;
    {
        CSectionHold hold(m_lock);
        std::lock_guard queue(m_queue.Lock());
        m_queue.Clear();
        parked.swap(m_parked);
    }
    for (CSchedulableTask* task : parked) delete task;
    for (;;) {
        // The lock is taken just for the reading, so that TaskDone can get it between two polls.
        if (GetBusyCount() == 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    for (auto& worker : m_workerRecords) {
        // Set before the signal, so the woken worker sees it and leaves its loop.
        worker->quit.store(true);
        worker->wake.Set();
    }
    // A worker may still be inside TaskDone when the busy count has reached zero; the join keeps
    // the members alive until it is out.
    for (auto& worker : m_workerRecords)
        if (worker->thread.joinable()) worker->thread.join();
}

// The thread sleeps until it is signalled, then runs tasks for as long as TaskDone hands it
// another, without a further signal.
void CScheduler::WorkerProc(SSchedulerWorker* worker) {
    worker->tid.store(CurrentThreadTid(), std::memory_order_release);
    for (;;) {
        worker->wake.Wait();
        if (worker->quit.load()) break;
        CSchedulableTask* task;
        {
            // Dispatch signals while it still holds this lock, so the read waits until the
            // dispatch has finished with the worker.
            CSectionHold hold(worker->scheduler->m_lock);
            task = worker->task;
        }
        while (task != nullptr) {
            // An exception must not end the worker thread (and with it the
            // program); the task counts as finished.
            try {
                task->Run();
            } catch (const std::exception& error) {
                LogPerfEvent((std::string("Scheduler task failed: ") + error.what()).c_str(), kNoLogValue, true);
            } catch (...) {
                LogPerfEvent("Scheduler task failed with an unknown exception", kNoLogValue, false);
            }
            task->m_worker.store(nullptr);
            task->m_started.store(1, std::memory_order_release);
            // TaskDone may delete the finished task, so only the returned pointer may be used
            // afterwards.
            task = worker->scheduler->TaskDone(task, worker);
        }
    }
}

int32_t CScheduler::GetBusyCount() {
    CSectionHold hold(m_lock);
    return m_busyCount;
}

// A priority of zero or less never starts. With a threshold of 300 and a soft limit of 15, a task
// at 200 waits once 15 workers are busy, while one at 400 may still start. The caller checks that
// a worker is free.
bool CScheduler::CanStart(int32_t priority) const {
    if (priority <= 0) return false;
    // Low-priority work may take only the soft limit of workers, so that the
    // others stay free for urgent tasks.
    return !(priority <= m_threshold && m_busyCount >= m_softLimit);
}

// Moves the first idle worker (at position busy count) into the busy part,
// before the first busy worker whose task ranks lower.
void CScheduler::InsertBusy(SSchedulerWorker* worker, int32_t priority) {
    // The scan below reads the task of each busy worker, so StartOn must give this one its task
    // before the lock is let go. An equal priority goes behind: 400 joins 600, 400, 400 at the
    // end, 500 at position 1.
    auto idle = m_workers.begin() + m_busyCount;
    auto found = std::find(idle, m_workers.end(), worker);
    if (found != m_workers.end()) m_workers.erase(found);
    auto at = m_workers.begin();
    auto busyEnd = m_workers.begin() + m_busyCount;
    while (at != busyEnd && (*at)->task->GetPriority() >= priority) ++at;
    m_workers.insert(at, worker);
    ++m_busyCount;
}

void CScheduler::StartOn(SSchedulerWorker* worker, CSchedulableTask* task) {
    // The scheduler lock is held here, as where the hold changes.
    if (m_holdCount.load() != 0) ++m_startsWhileHeld;
    worker->busy = true;
    worker->task = task;
    // The answer is kept in the worker, so that TaskDone lowers m_yieldableBusy exactly when it
    // was raised here, even if CanYield answers differently later.
    worker->mayYield = task->CanYield();
    if (worker->mayYield) ++m_yieldableBusy;
    task->m_started.store(1, std::memory_order_release);
    task->m_worker.store(worker);
}

void CScheduler::Dispatch() {
    if (m_holdCount.load() != 0) return;
    // A call that finds a dispatch running leaves its request in the guard; the
    // running dispatch makes one more pass for it, so a task queued meanwhile
    // never waits for the next task to end.
    // With every worker busy there is nothing to start (a worker that ends its
    // task lowers the count before it looks at the queue, so nothing is missed).
    // Only yield requests could remain to be made, and only to tasks that honour them.
    if (m_busyCount.load() >= m_workerCount && m_yieldableBusy.load() == 0) return;
    if (m_dispatchGuard.fetch_add(1) > 0) return;
    CSectionHold hold(m_lock);
    bool started = false;
    for (;;) {
        {
            // Held from Top to PopTop, so the task that was examined is the one removed.
            std::lock_guard queue(m_queue.Lock());
            while (m_busyCount < m_workerCount && m_holdCount.load() == 0) {
                CSchedulableTask* top = m_queue.Top();
                if (top == nullptr) break;
                int32_t priority = top->GetPriority();
                // The top ranks highest, so when it may not start, the tasks behind it need no
                // look.
                if (!CanStart(priority)) break;
                m_queue.PopTop();
                // The busy count is also the position of the first idle worker.
                SSchedulerWorker* worker = m_workers[static_cast<size_t>(m_busyCount)];
                InsertBusy(worker, priority);
                StartOn(worker, top);
                worker->wake.Set();
                started = true;
            }
        }
        OnDispatchPassEnd();
        int32_t expected = 1;
        // Succeeds only if no other call came in during the pass. Two such calls leave the guard
        // at 3; the exchange fails, the guard goes back to 1, and one more pass serves both.
        if (m_dispatchGuard.compare_exchange_strong(expected, 0)) break;
        m_dispatchGuard.store(1);
    }
    RequestYields();
    if (started) UpdateWorkerPriorities(false);
}

// Asks running tasks to yield when more important work waits: the n-th
// yield-capable busy worker (from the lower priorities up, the lowest one
// excepted) yields when at least n queued tasks rank above it.
void CScheduler::RequestYields() {
    if (m_queue.Empty() || m_busyCount < 2) return;
    int32_t n = 0;
    // Starts at the second-lowest busy worker. With 700, 500, 400 and 300 running, all able to
    // yield, and one task at 600 queued, the task at 400 is asked; the one at 500 would need two
    // queued above it.
    for (int32_t i = m_busyCount - 2; i >= 0; --i) {
        CSchedulableTask* task = m_workers[static_cast<size_t>(i)]->task;
        if (task == nullptr || !task->CanYield()) continue;
        ++n;
        int32_t c = task->GetPriority();
        // Further left the priorities rise and n grows, so the test could not succeed again.
        if (c == -1 || !m_queue.HasHigher(n, c)) break;
        int32_t expected = kTaskRunnable;
        // The exchange starts from runnable only, so a cancelled task is not turned back into one
        // that merely yields.
        task->m_state.compare_exchange_strong(expected, kTaskYieldRequested);
    }
}

// Each bound is exclusive: with the constructor's levels 250 gives below normal, and 700 already
// gives time critical.
int32_t CScheduler::ThreadPriorityForTask(int32_t q) const {
    if (q < m_levels[0]) return kThreadPriorityIdle;
    if (q < m_levels[1]) return kThreadPriorityLowest;
    if (q < m_levels[2]) return kThreadPriorityBelowNormal;
    if (q < m_levels[3]) return kThreadPriorityNormal;
    if (q < m_levels[4]) return kThreadPriorityAboveNormal;
    if (q < m_levels[5]) return kThreadPriorityHighest;
    return kThreadPriorityTimeCritical;
}

void CScheduler::ApplyThreadPriority(SSchedulerWorker* worker, int32_t step) {
    // Recorded even where thread priorities cannot be adjusted, so the callers' comparisons work
    // the same way.
    worker->osPriority = step;
    if (ThreadPrioritiesAdjustable()) SetThreadPriorityOf(worker->tid.load(), step);
}

// Brings the thread priorities into line with the order of the busy workers. Sorting is needed
// only after a running task's priority changed, since InsertBusy already puts new ones in place.
void CScheduler::UpdateWorkerPriorities(bool sort) {
    if (m_holdCount.load() != 0) return;
    CSectionHold hold(m_lock);
    if (sort) {
        std::stable_sort(m_workers.begin(), m_workers.begin() + m_busyCount,
                         [](const SSchedulerWorker* a, const SSchedulerWorker* b) {
                             return a->task->GetPriority() > b->task->GetPriority();
                         });
    }
    for (int32_t i = 0; i < m_busyCount; ++i) {
        SSchedulerWorker* worker = m_workers[static_cast<size_t>(i)];
        // Past the foreground count the position decides, not the task's priority; the parked flag
        // saves repeating the system call.
        if (i >= m_foregroundCount) {
            if (!worker->parked) {
                ApplyThreadPriority(worker, kThreadPriorityIdle);
                worker->parked = true;
            }
            continue;
        }
        int32_t step = ThreadPriorityForTask(worker->task->GetPriority());
        if (step != worker->osPriority || worker->parked) {
            ApplyThreadPriority(worker, step);
            worker->parked = false;
        }
    }
}

// Compares pointers without reading the task, so it may be asked about one that has been freed.
bool CScheduler::IsRunning(const CSchedulableTask* task) {
    if (task == nullptr) return false;
    CSectionHold hold(m_lock);
    for (int32_t i = 0; i < m_busyCount; ++i)
        if (m_workers[static_cast<size_t>(i)]->task == task) return true;
    return false;
}

// Takes the worker out of the busy part, tries to give it the queue's top at once, and deletes the
// finished task. Returns the next task for the same thread, or null when it should go back to
// waiting.
CSchedulableTask* CScheduler::TaskDone(CSchedulableTask* finished, SSchedulerWorker* worker) {
    const bool adjust = ThreadPrioritiesAdjustable();
    CSchedulableTask* next = nullptr;
    bool found = false;
    int32_t busy;
    int32_t before;
    bool boosted = false;
    {
        CSectionHold hold(m_lock);
        before = worker->osPriority;
        // Hand out the next task quickly: the user-interface thread may wait
        // for this lock. A worker already at normal priority or above is not
        // at risk of being held off, and is spared the two system calls.
        boosted = adjust && (before < kThreadPriorityNormal || worker->parked);
        if (boosted) SetThreadPriorityOf(worker->tid.load(), kThreadPriorityTimeCritical);
        auto busyEnd = m_workers.begin() + m_busyCount;
        auto at = std::find(m_workers.begin(), busyEnd, worker);
        if (at != busyEnd) {
            found = true;
            worker->task = nullptr;
            if (worker->mayYield) --m_yieldableBusy;
            worker->mayYield = false;
            m_workers.erase(at);
            --m_busyCount;
            // The worker becomes the first idle one, just behind the shortened busy part, where
            // InsertBusy can find it again.
            m_workers.insert(m_workers.begin() + m_busyCount, worker);
        }
        worker->busy = false;
        if (found) {
            std::lock_guard queue(m_queue.Lock());
            CSchedulableTask* top = m_queue.Top();
            if (top != nullptr && CanStart(top->GetPriority()) && m_holdCount.load() == 0) {
                m_queue.PopTop();
                InsertBusy(worker, top->GetPriority());
                StartOn(worker, top);  // no signal: this thread goes on with it
                next = top;
            }
        }
        busy = m_busyCount;
        // Restored before the lock is let go: afterwards another thread may
        // apply this worker's next priority, which must not be overwritten.
        if (boosted) SetThreadPriorityOf(worker->tid.load(), before);
    }
    // Other idle workers may have work to take too; this one, if it got nothing, can also be
    // chosen here.
    if (busy < m_workerCount) Dispatch();
    if (next != nullptr) {
        UpdateWorkerPriorities(false);
    } else {
        CSectionHold hold(m_lock);
        // A dispatch may have given this worker a task since the lock was released; its new thread
        // priority must then stay. The wake signal is kept by the event until the worker waits.
        if (!worker->parked && worker->task == nullptr) {
            ApplyThreadPriority(worker, kThreadPriorityIdle);
            worker->parked = true;
        }
    }
    // Deleted last and outside the lock, when the worker no longer refers to it.
    if (found) delete finished;
    return next;
}

void CScheduler::SetPriorityLevels(int32_t l0, int32_t l1, int32_t l2, int32_t l3, int32_t l4, int32_t l5,
                                   int32_t threshold, int32_t bound) {
    CSectionHold hold(m_lock);
    const int32_t given[6] = {l0, l1, l2, l3, l4, l5};
    int32_t low = 0;
    for (int i = 0; i < 6; ++i) {
        // Each level is held between the one before it and 800, so the bounds never fall: 10, 300,
        // 200, 900, 600, 700 becomes 10, 300, 300, 800, 800, 800.
        m_levels[i] = std::clamp(given[i], low, 800);
        low = m_levels[i];
    }
    m_threshold = threshold;
    m_bound = bound;
}

bool CScheduler::SetTaskPriority(CSchedulableTask* task, int32_t priority) {
    if (task == nullptr) return false;
    CSectionHold hold(m_lock);
    // Callers may hold a task that has ended and been freed meanwhile: find
    // it by identity before reading it.
    bool queued = false;
    m_queue.ForEach([&](const CSchedulableTask* held) { queued = queued || held == task; });
    bool running = !queued && IsRunning(task);
    if (queued || running) {
        if (task->GetPriority() != priority) task->SetPriority(priority);
        // A queued task may now be allowed to start; a running one may change its place among the
        // busy workers, which needs the sort.
        if (queued) Dispatch();
        else UpdateWorkerPriorities(true);
        return true;
    }
    std::lock_guard queue(m_queue.Lock());
    if (std::find(m_parked.begin(), m_parked.end(), task) == m_parked.end()) return false;
    // A parked task is in no heap, so the value is enough: Insert reads it when Resume queues the
    // task.
    task->m_priority.store(priority, std::memory_order_relaxed);
    return true;
}

// Both locks stay held during the visit, so the task cannot start, end or be deleted meanwhile. A
// visit must not wait for a task to finish, as TaskDone needs the scheduler lock.
bool CScheduler::WithTask(const CSchedulableTask* task, ITaskVisit& visit) {
    if (task == nullptr) return false;
    CSectionHold hold(m_lock);
    std::lock_guard queue(m_queue.Lock());
    bool held = false;
    m_queue.ForEach([&](const CSchedulableTask* queued) { held = held || queued == task; });
    held = held || std::find(m_parked.begin(), m_parked.end(), task) != m_parked.end() || IsRunning(task);
    if (held) visit.Visit(*const_cast<CSchedulableTask*>(task));
    return held;
}

// Takes ownership. The task may have run and been deleted before this returns, so the caller may
// keep the pointer for identity only.
void CScheduler::Add(CSchedulableTask* task) {
    if (task == nullptr) return;
    {
        std::lock_guard queue(m_queue.Lock());
        task->m_scheduler = this;
        if (m_pauseCount > 0) {
            m_parked.push_back(task);
            return;
        }
        m_queue.Insert(task);
    }
    // Called after the queue lock is released, because Dispatch takes the scheduler lock first.
    Dispatch();
}

// A parked or queued task is deleted here, a running one is only marked and left to TaskDone.
// Returns false when the scheduler does not hold the task.
bool CScheduler::Cancel(CSchedulableTask* task) {
    if (task == nullptr) return false;
    CSchedulableTask* doomed = nullptr;
    bool found = false;
    {
        CSectionHold hold(m_lock);
        std::lock_guard queue(m_queue.Lock());
        auto parked = std::find(m_parked.begin(), m_parked.end(), task);
        if (parked != m_parked.end()) {
            m_parked.erase(parked);
            doomed = task;
            found = true;
        } else if (m_queue.Remove(task)) {
            task->Cancel();
            doomed = task;
            found = true;
        } else {
            for (int32_t i = 0; i < m_busyCount && !found; ++i) {
                if (m_workers[static_cast<size_t>(i)]->task == task) {
                    task->Cancel();  // it returns early and is deleted when done
                    found = true;
                }
            }
        }
    }
    // Outside both locks; for a running or unknown task the pointer is null and nothing happens.
    delete doomed;
    return found;
}

void CScheduler::CancelRunning(int32_t mask, int32_t owner) {
    CSectionHold hold(m_lock);
    for (int32_t i = 0; i < m_busyCount; ++i) {
        CSchedulableTask* task = m_workers[static_cast<size_t>(i)]->task;
        if (task == nullptr || !task->Matches(mask, owner)) continue;
        if (mask == kTaskMaskAll) task->CancelAllClasses();
        else task->Cancel();
    }
}

void CScheduler::CancelAll(int32_t mask, int32_t owner) {
    // One hold over both steps: no task can move from the queue to a worker between them and
    // escape both.
    CSectionHold hold(m_lock);
    m_queue.RemoveMatching(mask, owner);
    CancelRunning(mask, owner);
}

// Counts queued and running tasks; those parked by Pause are not included.
int32_t CScheduler::Count(int32_t mask, int32_t owner) {
    CSectionHold hold(m_lock);
    int32_t count = m_queue.CountMatching(mask, owner);
    for (int32_t i = 0; i < m_busyCount; ++i) {
        CSchedulableTask* task = m_workers[static_cast<size_t>(i)]->task;
        if (task != nullptr && task->Matches(mask, owner)) ++count;
    }
    return count;
}

void CScheduler::Refresh() {
    CSectionHold hold(m_lock);
    {
        std::lock_guard queue(m_queue.Lock());
        // Collected first, because a sift moves nodes while ForEach would still be walking them.
        // Only tasks at zero are asked, which CanStart does not let run.
        std::vector<CSchedulableTask*> waiting;
        m_queue.ForEach([&](CSchedulableTask* task) {
            if (task->GetPriority() == 0) waiting.push_back(task);
        });
        for (CSchedulableTask* task : waiting)
            if (task->RefreshPriority()) m_queue.Sift(task);
    }
    Dispatch();
}

void CScheduler::HoldDispatch(bool release) {
    int32_t count = 0;
    {
        // Under the scheduler lock: a dispatch pass that looked at the count
        // before the hold has handed its tasks out when this returns, and
        // none hands out another until the release.
        CSectionHold hold(m_lock);
        if (!release) {
            // Counts only the step from zero, so nested holds count as one.
            if (m_holdCount.fetch_add(1) == 0) ++m_holdsRaised;
            return;
        }
        // An unmatched release must not leave the count below zero.
        count = m_holdCount.load();
        if (count > 0) m_holdCount.store(count - 1);
    }
    // Only the release that ends the last hold starts work again: from 2 to 1 nothing is
    // dispatched, nor after an unmatched release.
    if (count == 1) Dispatch();
}

uint64_t CScheduler::GetHoldsRaised() {
    CSectionHold hold(m_lock);
    return m_holdsRaised;
}

uint64_t CScheduler::GetStartsWhileHeld() {
    CSectionHold hold(m_lock);
    return m_startsWhileHeld;
}

int32_t CScheduler::GetLoad() {
    // One hold for both numbers, so a task on its way from the queue to a worker is not counted
    // twice or missed.
    CSectionHold hold(m_lock);
    return m_busyCount + m_queue.Count();
}

bool CScheduler::IsDispatchHeld() {
    std::lock_guard queue(m_queue.Lock());
    return m_pauseCount > 0 || m_holdCount.load() != 0;
}

// Unlike HoldDispatch this only diverts newly added tasks to the parked list; those already queued
// can still start. Calls nest.
void CScheduler::Pause() {
    std::lock_guard queue(m_queue.Lock());
    ++m_pauseCount;
}

void CScheduler::Resume() {
    {
        std::lock_guard queue(m_queue.Lock());
        if (m_pauseCount == 0) return;
        if (--m_pauseCount > 0) return;
        // Queued in the order they were added, so equal priorities keep that order.
        for (CSchedulableTask* task : m_parked) m_queue.Insert(task);
        m_parked.clear();
    }
    Dispatch();
}
