#pragma once
// Prioritised background work on a fixed set of worker threads. Every piece of
// background work is a CSchedulableTask with an integer priority (higher runs
// first; 0 or below waits until raised). A scheduler owns the tasks handed to
// it and deletes them after they ran or were cancelled.
//
// Locks: the scheduler lock (taken with LockSectionPumping so that the
// user-interface thread keeps pumping) guards the workers and the levels; the
// queue lock guards the queue and the parked tasks. When both are held the
// scheduler lock is taken first.

#include <atomic>
#include <condition_variable>
#include <memory>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/Sync.h"

class CScheduler;
class CTaskHeap;
struct SSchedulerWorker;

enum ETaskState : int32_t {
    kTaskRunnable = 0,
    kTaskYieldRequested = 1,
    kTaskCancelled = 2,
};

// Kind masks of the cancel and count operations. kTaskMaskAll matches every
// task whatever its owner.
enum ETaskKindMask : int32_t {
    kTaskMask1 = 1,
    kTaskMask2 = 2,
    kTaskMask4 = 4,
    kTaskMaskAll = 7,
};

// The priority a cancelled task takes, so that it runs at normal thread
// priority until it notices its state.
constexpr int32_t kCancelledTaskPriority = 490;

class CSchedulableTask {
public:
    CSchedulableTask(int32_t priority, int32_t owner) : m_owner(owner), m_priority(priority) {}
    CSchedulableTask(const CSchedulableTask&) = delete;
    CSchedulableTask& operator=(const CSchedulableTask&) = delete;

    virtual void Cancel();
    // The cancel of a stop of every class (kTaskMaskAll), which ends every
    // task whatever it serves; called under the scheduler's lock. By
    // default the task's own cancel.
    virtual void CancelAllClasses() { Cancel(); }
    // Whether the priority may have changed; asked by CScheduler::Refresh for
    // tasks waiting at priority 0. The base clears a pending yield request.
    virtual bool RefreshPriority();
    virtual bool CanYield() { return false; }
    virtual ~CSchedulableTask() = default;
    virtual void Run() = 0;
    virtual void SetKindBit1() { m_kind[0] = 1; }
    virtual void SetOwner(int32_t owner) { m_owner = owner; }

    // Re-sorts the task in its queue unless it is cancelled. False when the
    // priority did not change.
    bool SetPriority(int32_t priority);

    int32_t GetState() const { return m_state.load(std::memory_order_acquire); }
    bool IsCancelled() const { return GetState() == kTaskCancelled; }
    bool YieldRequested() const { return GetState() == kTaskYieldRequested; }
    int32_t GetPriority() const { return m_priority.load(std::memory_order_relaxed); }
    int32_t GetOwner() const { return m_owner; }
    bool WasStarted() const { return m_started.load(std::memory_order_acquire) != 0; }

    // Sets the kind flag that answers to one of the mask bits 1, 2 or 4.
    void SetKindFlag(int32_t maskBit, bool on = true);
    bool Matches(int32_t mask, int32_t owner) const;

protected:
    void SetState(int32_t state) { m_state.store(state, std::memory_order_release); }
    // The scheduling state word itself, for work that polls it while running.
    const std::atomic<int32_t>& StateWord() const { return m_state; }

private:
    friend class CScheduler;
    friend class CTaskHeap;

    std::atomic<int32_t> m_state{kTaskRunnable};
    // Flags answering, in this order, to the mask bits 2, 4 and 1.
    int32_t m_kind[3] = {0, 0, 0};
    int32_t m_owner;
    std::atomic<int32_t> m_priority;
    std::atomic<int32_t> m_started{0};
    std::atomic<SSchedulerWorker*> m_worker{nullptr};
    CScheduler* m_scheduler = nullptr;
    // Position in the queue's heap (-1 when not queued) and the queue that
    // holds it. Guarded by the queue lock.
    int32_t m_queueIndex = -1;
    const CTaskHeap* m_queue = nullptr;
};

// The queue of one scheduler: a binary heap ranked by priority, then by the
// order of insertion. The sequence counter restarts whenever the queue empties,
// so among equal priorities the first queued is the first started. Every
// operation takes the queue's own (re-entrant) lock.
class CTaskHeap {
public:
    CTaskHeap() = default;
    CTaskHeap(const CTaskHeap&) = delete;
    CTaskHeap& operator=(const CTaskHeap&) = delete;
    ~CTaskHeap();

    CCriticalSection& Lock() { return m_lock; }

    void Insert(CSchedulableTask* task);
    CSchedulableTask* Top();
    CSchedulableTask* PopTop();
    // Presence is answered from the task's own heap position.
    bool Contains(const CSchedulableTask* task);
    // Takes a queued task out; false when it is not in this queue.
    bool Remove(CSchedulableTask* task);
    // Moves a queued task to the place its (changed) priority ranks it.
    void Sift(CSchedulableTask* task);
    // Deletes every queued task.
    void Clear();
    // Cancels and deletes every matching task; returns how many.
    int32_t RemoveMatching(int32_t mask, int32_t owner);
    int32_t CountMatching(int32_t mask, int32_t owner);
    // Whether at least n queued tasks have a priority above the given one.
    bool HasHigher(int32_t n, int32_t priority);
    int32_t Count();
    bool Empty() { return Count() == 0; }

    // Applies fn to every queued task, in heap order, under the lock.
    template <class Fn>
    void ForEach(Fn&& fn) {
        std::lock_guard guard(m_lock);
        for (const SNode& node : m_nodes) fn(node.task);
    }

private:
    // The priority is kept in the node so that ranking does not chase task
    // pointers; Sift takes the task's current priority into it.
    struct SNode {
        CSchedulableTask* task;
        int32_t priority;
        uint32_t sequence;
    };
    bool Ranks(size_t a, size_t b) const;
    void Place(size_t index, SNode node);
    void SiftUp(size_t index);
    void SiftDown(size_t index);
    void SiftAt(size_t index);
    void RemoveAt(size_t index);

    std::vector<SNode> m_nodes;
    uint32_t m_nextSequence = 0;
    CCriticalSection m_lock{4096};
};

// A small automatic-reset event for the workers' wake-up.
class CAutoResetEvent {
public:
    void Set();
    void Wait();

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_signalled = false;
};

struct SSchedulerWorker {
    bool busy = false;
    std::atomic<bool> quit{false};
    CAutoResetEvent wake;
    std::thread thread;
    CScheduler* scheduler = nullptr;
    int32_t osPriority = 0;  // thread priority step last applied
    bool parked = false;     // parked at idle priority
    CSchedulableTask* task = nullptr;
    bool mayYield = false;  // its task answered CanYield when it started
    std::atomic<int32_t> tid{0};
};

class CScheduler {
public:
    // The fourth argument is accepted for the callers' sake and not used.
    CScheduler(int32_t id, int32_t workers, int32_t soft, int32_t unused, bool flag);
    CScheduler(const CScheduler&) = delete;
    CScheduler& operator=(const CScheduler&) = delete;

    virtual void Dispatch();
    virtual void UpdateWorkerPriorities(bool sort);
    virtual bool IsRunning(const CSchedulableTask* task);
    // Deletes queued and parked tasks and waits until running ones return.
    virtual ~CScheduler();
    // False when this scheduler holds no such task (queued, parked or running).
    virtual bool SetTaskPriority(CSchedulableTask* task, int32_t priority);
    // Takes ownership of the task.
    virtual void Add(CSchedulableTask* task);
    virtual bool Cancel(CSchedulableTask* task);
    virtual void CancelRunning(int32_t mask, int32_t owner);
    virtual void CancelAll(int32_t mask, int32_t owner);
    virtual int32_t Count(int32_t mask, int32_t owner);
    virtual CSchedulableTask* TaskDone(CSchedulableTask* finished, SSchedulerWorker* worker);
    // What WithTask does to a task it holds.
    class ITaskVisit {
    public:
        virtual void Visit(CSchedulableTask& task) = 0;

    protected:
        ~ITaskVisit() = default;
    };
    // Visits the task if this scheduler holds it (queued, parked or running),
    // under its locks, so that the task cannot end meanwhile; false when it
    // holds no such task (it may have ended and been freed: it is found by
    // identity before it is read).
    bool WithTask(const CSchedulableTask* task, ITaskVisit& visit);

    void SetPriorityLevels(int32_t l0, int32_t l1, int32_t l2, int32_t l3, int32_t l4, int32_t l5,
                           int32_t threshold, int32_t bound);
    void Refresh();
    // false holds dispatching (counted), true releases one hold.
    void HoldDispatch(bool release);
    // How many holds keep the scheduler from dispatching now.
    int32_t GetHoldCount() const { return m_holdCount.load(); }
    // How often a first hold was raised, and how many tasks a worker took up
    // while a hold stood (both counted under the scheduler lock, so a task
    // that was running before the hold is not counted).
    uint64_t GetHoldsRaised();
    uint64_t GetStartsWhileHeld();
    int32_t GetLoad();
    void Pause();
    void Resume();

    int32_t GetId() const { return m_id; }
    int32_t GetWorkerCount() const { return m_workerCount; }
    int32_t GetSoftLimit() const { return m_softLimit; }
    int32_t GetForegroundCount() const { return m_foregroundCount; }
    int32_t GetLevel(int index) const { return m_levels[index]; }
    int32_t GetThreshold() const { return m_threshold; }
    int32_t GetBound() const { return m_bound; }
    int32_t GetBusyCount();

    // The thread priority step a task priority maps to under the current levels.
    int32_t ThreadPriorityForTask(int32_t taskPriority) const;

protected:
    // Test hook: runs at the end of each dispatch pass, before the pass decides
    // whether requests made meanwhile need another one.
    virtual void OnDispatchPassEnd() {}

    // For a scheduler that hands its tasks on instead of running them on its
    // workers: the queue, the scheduler lock, and whether dispatching is held.
    CTaskHeap& Queue() { return m_queue; }
    CCriticalSection& SchedulerLock() { return m_lock; }
    bool IsDispatchHeld();

private:
    friend class CSchedulableTask;
    static void WorkerProc(SSchedulerWorker* worker);
    bool CanStart(int32_t priority) const;
    void StartOn(SSchedulerWorker* worker, CSchedulableTask* task);
    void InsertBusy(SSchedulerWorker* worker, int32_t priority);
    void ApplyThreadPriority(SSchedulerWorker* worker, int32_t step);
    void RequestYields();

    CTaskHeap m_queue;
    int32_t m_pauseCount = 0;
    std::vector<CSchedulableTask*> m_parked;  // in arrival order
    std::vector<std::unique_ptr<SSchedulerWorker>> m_workerRecords;
    std::vector<SSchedulerWorker*> m_workers;  // busy first (by priority), then idle
    int32_t m_id;
    CCriticalSection m_lock{4096};
    std::atomic<int32_t> m_dispatchGuard{0};
    int32_t m_workerCount;
    int32_t m_softLimit;
    int32_t m_foregroundCount;
    // Written under the scheduler lock; read without it only by the dispatch fast path.
    std::atomic<int32_t> m_busyCount{0};
    std::atomic<int32_t> m_yieldableBusy{0};  // busy workers whose task may be asked to yield
    int32_t m_levels[6];
    int32_t m_threshold = 410;
    int32_t m_bound = 60;
    std::atomic<int32_t> m_holdCount{0};
    uint64_t m_holdsRaised = 0;      // under the scheduler lock
    uint64_t m_startsWhileHeld = 0;  // under the scheduler lock
};
