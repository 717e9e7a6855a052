#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "settings/Scheduler.h"
#include "settings/ThreadPriority.h"

namespace {

// What the tasks of one test report: start order, finished and deleted counts.
// Every change is announced, so that a test waits on the change it needs
// instead of polling.
struct SProbe {
    std::mutex mutex;
    std::vector<std::string> started;
    std::atomic<int> finished{0};
    std::atomic<int> deleted{0};
    std::atomic<bool> release{false};

    void Start(const std::string& name) {
        {
            std::lock_guard lock(mutex);
            started.push_back(name);
        }
        Changed();
    }
    // After any change a waiting test looks at. The predicate of a wait is
    // evaluated without the event lock, so it may take the scheduler's locks
    // while a worker announces a change under them.
    void Changed() {
        changes.fetch_add(1);
        { std::lock_guard lock(eventMutex); }
        event.notify_all();
    }
    // Waits until `done` holds; the limit only keeps a broken scheduler from
    // hanging the suite.
    bool WaitUntil(const std::function<bool()>& done) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            const uint64_t seen = changes.load();
            if (done()) return true;
            std::unique_lock lock(eventMutex);
            if (!event.wait_until(lock, limit, [&] { return changes.load() != seen; })) return done();
        }
    }
    bool HasStarted(const std::string& name) {
        std::lock_guard lock(mutex);
        return std::find(started.begin(), started.end(), name) != started.end();
    }
    std::vector<std::string> Started() {
        std::lock_guard lock(mutex);
        return started;
    }

private:
    std::atomic<uint64_t> changes{0};
    std::mutex eventMutex;
    std::condition_variable event;
};

class CProbeTask : public CSchedulableTask {
public:
    // A blocking task runs until the probe releases it or it is cancelled.
    CProbeTask(SProbe& probe, std::string name, int32_t priority, bool blocking = false, int32_t owner = 0)
        : CSchedulableTask(priority, owner), m_probe(probe), m_name(std::move(name)), m_blocking(blocking) {}
    // The worker deletes its task only after releasing the task's slot.
    ~CProbeTask() override {
        ++m_probe.deleted;
        m_probe.Changed();
    }
    void Run() override {
        m_probe.Start(m_name);
        while (m_blocking && !m_probe.release.load() && !IsCancelled()) std::this_thread::yield();
        ++m_probe.finished;
        m_probe.Changed();
    }
    bool CanYield() override { return m_canYield; }
    bool RefreshPriority() override {
        if (m_refreshTo == 0) return CSchedulableTask::RefreshPriority();
        SetPriority(m_refreshTo);
        return true;
    }
    bool m_canYield = false;
    int32_t m_refreshTo = 0;

private:
    SProbe& m_probe;
    std::string m_name;
    bool m_blocking;
};

TEST(Scheduler, ConstructionDerivesSoftLimitAndForegroundCount) {
    struct SCase {
        int32_t workers, soft;
        bool flag;
        int32_t softLimit, foreground, level3;
    };
    const SCase cases[] = {
        {4, 3, false, 3, 2, 500},
        {8, 6, false, 8, 4, 500},
        {16, 12, false, 15, 9, 500},
        {16, 8, false, 10, 6, 500},  // the image scheduler on 8 processors
        {6, 3, true, 3, 6, 590},     // the HTTP scheduler
        {1, 1, false, 1, 1, 500},    // the DICOM scheduler: at least one in the foreground
    };
    for (const SCase& c : cases) {
        CScheduler scheduler(12, c.workers, c.soft, 0, c.flag);
        SCOPED_TRACE(c.soft);
        EXPECT_EQ(scheduler.GetWorkerCount(), c.workers);
        EXPECT_EQ(scheduler.GetSoftLimit(), c.softLimit);
        EXPECT_EQ(scheduler.GetForegroundCount(), c.foreground);
        EXPECT_EQ(scheduler.GetLevel(0), 10);
        EXPECT_EQ(scheduler.GetLevel(3), c.level3);
        EXPECT_EQ(scheduler.GetLevel(5), 700);
        EXPECT_EQ(scheduler.GetThreshold(), 410);
    }
}

TEST(Scheduler, PriorityLevelsAreClampedUpwardsAndMapToThreadPriorities) {
    CScheduler scheduler(1, 1, 1, 0, false);
    scheduler.SetPriorityLevels(50, 20, 900, 100, 1000, 0, 410, 60);
    const int32_t expected[6] = {50, 50, 800, 800, 800, 800};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(scheduler.GetLevel(i), expected[i]) << i;

    scheduler.SetPriorityLevels(10, 200, 300, 500, 600, 700, 410, 60);
    const std::pair<int32_t, int32_t> mapping[] = {
        {0, kThreadPriorityIdle},        {9, kThreadPriorityIdle},         {10, kThreadPriorityLowest},
        {199, kThreadPriorityLowest},    {200, kThreadPriorityBelowNormal}, {300, kThreadPriorityNormal},
        {490, kThreadPriorityNormal},    {500, kThreadPriorityAboveNormal}, {600, kThreadPriorityHighest},
        {700, kThreadPriorityTimeCritical}, {5000, kThreadPriorityTimeCritical},
    };
    for (auto [task, thread] : mapping) EXPECT_EQ(scheduler.ThreadPriorityForTask(task), thread) << task;
}

TEST(Scheduler, ThreadPriorityStepsBecomeNiceValuesWithinWhatTheProcessMayUndo) {
    // Unprivileged default (floor above the base): nothing is changed.
    EXPECT_EQ(NiceForThreadPriority(kThreadPriorityIdle, 0, 20), kNoNiceChange);
    EXPECT_EQ(NiceForThreadPriority(kThreadPriorityTimeCritical, 0, 20), kNoNiceChange);
    // Full range (CAP_SYS_NICE): the steps spread around the process's nice value.
    const std::pair<int32_t, int> full[] = {
        {kThreadPriorityIdle, 19},      {kThreadPriorityLowest, 5},   {kThreadPriorityBelowNormal, 2},
        {kThreadPriorityNormal, 0},     {kThreadPriorityAboveNormal, -2}, {kThreadPriorityHighest, -5},
        {kThreadPriorityTimeCritical, -10},
    };
    for (auto [step, nice] : full) EXPECT_EQ(NiceForThreadPriority(step, 0, -20), nice) << step;
    // A limit that allows only the base and above: raised steps stay at the base.
    EXPECT_EQ(NiceForThreadPriority(kThreadPriorityTimeCritical, 0, 0), 0);
    EXPECT_EQ(NiceForThreadPriority(kThreadPriorityLowest, 0, 0), 5);
    EXPECT_EQ(NiceForThreadPriority(kThreadPriorityIdle, 5, 0), 19);
}

TEST(Scheduler, HigherPriorityStartsFirstAndEqualPrioritiesInQueueOrder) {
    SProbe probe;
    {
        CScheduler scheduler(1, 1, 1, 0, false);
        scheduler.HoldDispatch(false);
        scheduler.Add(new CProbeTask(probe, "first 500", 500));
        scheduler.Add(new CProbeTask(probe, "700", 700));
        scheduler.Add(new CProbeTask(probe, "second 500", 500));
        EXPECT_TRUE(probe.Started().empty());  // held: queued, not started
        EXPECT_EQ(scheduler.Count(kTaskMaskAll, 0), 3);
        scheduler.HoldDispatch(true);
        ASSERT_TRUE(probe.WaitUntil([&] { return probe.finished == 3; }));
    }
    EXPECT_EQ(probe.Started(), (std::vector<std::string>{"700", "first 500", "second 500"}));
    EXPECT_EQ(probe.deleted, 3);
}

// A hold raised while other threads keep queueing (and workers keep ending
// tasks and taking the next) stops every start from the moment it returns:
// no worker takes a task up until the release, and what waited meanwhile
// then starts. A task that was running before the hold is not a start
// under it.
TEST(Scheduler, AHoldStopsEveryStartFromTheMomentItReturnsUntilItsRelease) {
    SProbe probe;
    CScheduler scheduler(1, 4, 4, 0, false);
    std::atomic<bool> stop{false};
    std::atomic<int> added{0};
    std::vector<std::thread> feeders;
    for (int f = 0; f < 3; ++f)
        feeders.emplace_back([&, f] {
            for (int i = 0; !stop.load(); ++i) {
                scheduler.Add(new CProbeTask(probe, std::to_string(f) + "#" + std::to_string(i), 300 + i % 200));
                added.fetch_add(1);
                std::this_thread::yield();
            }
        });
    ASSERT_TRUE(probe.WaitUntil([&] { return probe.finished.load() > 50; }));
    for (int round = 0; round < 50; ++round) {
        const uint64_t raised = scheduler.GetHoldsRaised();
        scheduler.HoldDispatch(false);
        const size_t startedAtHold = probe.Started().size();
        const int addedAtHold = added.load();
        // Tasks the workers took up before the hold may still be reporting
        // their start; none is taken up after it.
        while (added.load() <= addedAtHold + 20) std::this_thread::yield();
        EXPECT_EQ(scheduler.GetHoldsRaised(), raised + 1);
        EXPECT_LE(probe.Started().size(), startedAtHold + 4) << "at most the workers' last starts";
        scheduler.HoldDispatch(true);
    }
    stop = true;
    for (std::thread& t : feeders) t.join();
    EXPECT_EQ(scheduler.GetStartsWhileHeld(), 0u);
    ASSERT_TRUE(probe.WaitUntil([&] { return probe.finished.load() == added.load(); }))
        << "what waited during the holds started after them";
}

TEST(Scheduler, SoftLimitKeepsLowPriorityWorkOffTheLastWorkers) {
    SProbe probe;
    CScheduler scheduler(1, 5, 3, 0, false);
    for (int i = 0; i < 3; ++i) scheduler.Add(new CProbeTask(probe, "300#" + std::to_string(i), 300, true));
    ASSERT_TRUE(probe.WaitUntil([&] { return probe.Started().size() == 3; }));
    auto* waiting = new CProbeTask(probe, "400", 400, true);
    scheduler.Add(waiting);
    scheduler.Add(new CProbeTask(probe, "450", 450, true));
    ASSERT_TRUE(probe.WaitUntil([&] { return probe.HasStarted("450"); }));
    EXPECT_FALSE(probe.HasStarted("400"));
    EXPECT_FALSE(scheduler.IsRunning(waiting));
    EXPECT_EQ(scheduler.GetLoad(), 5);
    EXPECT_EQ(scheduler.GetBusyCount(), 4);
    probe.release = true;
    ASSERT_TRUE(probe.WaitUntil([&] { return probe.finished == 5; }));
}

TEST(Scheduler, TaskAtPriorityZeroWaitsUntilRefreshRaisesIt) {
    SProbe probe;
    CScheduler scheduler(1, 2, 2, 0, false);
    auto* task = new CProbeTask(probe, "zero", 0);
    task->m_refreshTo = 300;
    scheduler.Add(task);
    scheduler.Add(new CProbeTask(probe, "negative", -5));
    EXPECT_EQ(scheduler.Count(kTaskMaskAll, 0), 2);
    EXPECT_TRUE(probe.Started().empty());
    scheduler.Refresh();
    // Deleted, not only finished: the worker has handed the task back and
    // released its slot, so the count below sees the waiting task alone.
    ASSERT_TRUE(probe.WaitUntil([&] { return probe.deleted == 1; }));
    EXPECT_EQ(probe.Started(), std::vector<std::string>{"zero"});
    // SetTaskPriority reaches a waiting task as well.
    EXPECT_EQ(scheduler.Count(kTaskMaskAll, 0), 1);
}

TEST(Scheduler, PausedTasksAreParkedUnseenAndStartOnResume) {
    SProbe probe;
    CScheduler scheduler(1, 2, 2, 0, false);
    scheduler.Pause();
    scheduler.Pause();
    auto* raised = new CProbeTask(probe, "a", 100);
    scheduler.Add(raised);
    scheduler.Add(new CProbeTask(probe, "b", 200));
    auto* dropped = new CProbeTask(probe, "c", 300);
    scheduler.Add(dropped);
    EXPECT_EQ(scheduler.Count(kTaskMaskAll, 0), 0);
    EXPECT_TRUE(scheduler.SetTaskPriority(raised, 250));
    EXPECT_EQ(raised->GetPriority(), 250);
    EXPECT_TRUE(scheduler.Cancel(dropped));
    EXPECT_EQ(probe.deleted, 1);
    scheduler.Resume();
    EXPECT_TRUE(probe.Started().empty());  // still paused once
    scheduler.Resume();
    ASSERT_TRUE(probe.WaitUntil([&] { return probe.finished == 2; }));
    EXPECT_TRUE(probe.HasStarted("a") && probe.HasStarted("b") && !probe.HasStarted("c"));
}

TEST(Scheduler, SetTaskPriorityReordersQueuedTasks) {
    SProbe probe;
    CScheduler scheduler(1, 1, 1, 0, false);
    scheduler.HoldDispatch(false);
    scheduler.Add(new CProbeTask(probe, "A", 500));
    auto* b = new CProbeTask(probe, "B", 400);
    scheduler.Add(b);
    auto* c = new CProbeTask(probe, "C", 450);
    scheduler.Add(c);
    EXPECT_TRUE(scheduler.SetTaskPriority(b, 600));
    EXPECT_TRUE(scheduler.SetTaskPriority(c, 100));
    EXPECT_FALSE(scheduler.SetTaskPriority(nullptr, 100));
    scheduler.HoldDispatch(true);
    scheduler.HoldDispatch(true);  // unmatched release changes nothing
    ASSERT_TRUE(probe.WaitUntil([&] { return probe.finished == 3; }));
    EXPECT_EQ(probe.Started(), (std::vector<std::string>{"B", "A", "C"}));
}

// A pump keeps the pointer of its read task and may change its priority after
// the task ended and the worker freed it: the scheduler must not read it.
TEST(Scheduler, SetTaskPriorityOfAnEndedTaskLeavesItAlone) {
    SProbe probe;
    CScheduler scheduler(1, 1, 1, 0, false);
    auto* ended = new CProbeTask(probe, "ended", 500);
    scheduler.Add(ended);
    ASSERT_TRUE(probe.WaitUntil([&] { return probe.deleted == 1; }));
    EXPECT_FALSE(scheduler.SetTaskPriority(ended, 600)) << "an ended task is not held";
    auto* next = new CProbeTask(probe, "next", 500);
    scheduler.Add(next);
    ASSERT_TRUE(probe.WaitUntil([&] { return probe.deleted == 2; }));
    EXPECT_EQ(probe.Started(), (std::vector<std::string>{"ended", "next"}));
}

// A task is changed through the scheduler only while the scheduler holds it:
// running, queued or parked; one that ended is not touched (it is gone).
TEST(Scheduler, WithTaskVisitsHeldTasksOnlyAndNeverAnEndedOne) {
    struct SMove final : CScheduler::ITaskVisit {
        void Visit(CSchedulableTask& task) override {
            task.SetOwner(7);
            ++visits;
        }
        int visits = 0;
    } move;
    SProbe probe;
    CScheduler scheduler(1, 1, 1, 0, false);
    auto* running = new CProbeTask(probe, "running", 500, true);
    auto* queued = new CProbeTask(probe, "queued", 400);
    scheduler.Add(running);
    ASSERT_TRUE(probe.WaitUntil([&] { return probe.HasStarted("running"); }));
    scheduler.Add(queued);
    EXPECT_TRUE(scheduler.WithTask(running, move));
    EXPECT_TRUE(scheduler.WithTask(queued, move));
    EXPECT_EQ(running->GetOwner(), 7);
    EXPECT_EQ(queued->GetOwner(), 7);

    scheduler.Pause();
    auto* parked = new CProbeTask(probe, "parked", 300);
    scheduler.Add(parked);
    EXPECT_TRUE(scheduler.WithTask(parked, move));
    EXPECT_EQ(parked->GetOwner(), 7);
    scheduler.Resume();

    probe.release = true;
    ASSERT_TRUE(probe.WaitUntil([&] { return probe.deleted == 3; }));
    for (const CSchedulableTask* ended : {static_cast<CSchedulableTask*>(running), static_cast<CSchedulableTask*>(queued)})
        EXPECT_FALSE(scheduler.WithTask(ended, move));
    EXPECT_EQ(move.visits, 3);
    EXPECT_FALSE(scheduler.WithTask(nullptr, move));
}

TEST(Scheduler, CancelFindsQueuedAndRunningTasksAndCountsByMaskAndOwner) {
    SProbe probe;
    CScheduler scheduler(1, 1, 1, 0, false);
    auto* running = new CProbeTask(probe, "running", 500, true, 1);
    running->SetKindFlag(kTaskMask1);
    scheduler.Add(running);
    ASSERT_TRUE(probe.WaitUntil([&] { return probe.HasStarted("running"); }));
    auto* queuedA = new CProbeTask(probe, "a", 500, false, 1);
    queuedA->SetKindBit1();  // answers to mask 2
    auto* queuedB = new CProbeTask(probe, "b", 500, false, 2);
    queuedB->SetKindFlag(kTaskMask4);
    auto* queuedC = new CProbeTask(probe, "c", 500, false, 1);
    scheduler.Add(queuedA);
    scheduler.Add(queuedB);
    scheduler.Add(queuedC);

    struct SCase {
        int32_t mask, owner, count;
    };
    const SCase cases[] = {
        {kTaskMaskAll, 99, 4}, {kTaskMask1, 1, 1}, {kTaskMask2, 1, 1}, {kTaskMask2, 2, 0},
        {kTaskMask4, 2, 1},    {kTaskMask1 | kTaskMask2, 1, 2}, {kTaskMask4, 1, 0}, {0, 1, 0},
    };
    for (const SCase& c : cases) EXPECT_EQ(scheduler.Count(c.mask, c.owner), c.count) << c.mask << "/" << c.owner;

    EXPECT_FALSE(scheduler.Cancel(nullptr));
    EXPECT_TRUE(scheduler.Cancel(queuedC));  // queued: deleted at once
    EXPECT_EQ(probe.deleted, 1);
    EXPECT_EQ(scheduler.Count(kTaskMaskAll, 0), 3);

    scheduler.CancelAll(kTaskMask2, 1);  // removes a, cancels nothing running
    EXPECT_EQ(probe.deleted, 2);
    EXPECT_FALSE(running->IsCancelled());
    scheduler.CancelRunning(kTaskMask1, 1);
    ASSERT_TRUE(probe.WaitUntil([&] { return probe.finished >= 1; }));
    ASSERT_TRUE(probe.WaitUntil([&] { return probe.finished == 2; }));  // b ran after the cancelled one
    EXPECT_FALSE(probe.HasStarted("a"));
    EXPECT_FALSE(probe.HasStarted("c"));
    EXPECT_TRUE(probe.WaitUntil([&] { return probe.deleted == 4; }));
}

TEST(Scheduler, CancelAllWithEveryKindEmptiesTheQueueAndStopsRunningTasks) {
    SProbe probe;
    CScheduler scheduler(1, 2, 2, 0, false);
    scheduler.Add(new CProbeTask(probe, "r1", 500, true, 3));
    scheduler.Add(new CProbeTask(probe, "r2", 500, true, 4));
    ASSERT_TRUE(probe.WaitUntil([&] { return probe.Started().size() == 2; }));
    for (int i = 0; i < 5; ++i) scheduler.Add(new CProbeTask(probe, "q", 500 + i));
    EXPECT_EQ(scheduler.Count(kTaskMaskAll, 0), 7);
    scheduler.CancelAll(kTaskMaskAll, 12345);
    // The queued tasks are gone at once; the running ones stop and may be
    // deleted by their workers at any moment after the cancel.
    EXPECT_GE(probe.deleted, 5);
    ASSERT_TRUE(probe.WaitUntil([&] { return probe.deleted == 7; }));
    EXPECT_EQ(probe.finished, 2);
    auto started = probe.Started();
    std::sort(started.begin(), started.end());
    EXPECT_EQ(started, (std::vector<std::string>{"r1", "r2"}));  // no queued task ever ran
    EXPECT_EQ(scheduler.Count(kTaskMaskAll, 0), 0);
}

// A task whose own cancel passes it on to other work (it runs on, as a
// download another party took over does) still ends when every class is
// cancelled: that cancel goes to CancelAllClasses, the others to Cancel.
class CHandedOnTask final : public CProbeTask {
public:
    CHandedOnTask(SProbe& probe, std::atomic<int>& handedOn)
        : CProbeTask(probe, "handed on", 500, true, 1), m_handedOn(handedOn) {
        SetKindFlag(kTaskMask1);
    }
    void Cancel() override { ++m_handedOn; }
    void CancelAllClasses() override { CProbeTask::Cancel(); }

private:
    std::atomic<int>& m_handedOn;
};

TEST(Scheduler, OnlyACancelOfEveryClassEndsATaskWhoseOwnCancelHandsItOn) {
    SProbe probe;
    std::atomic<int> handedOn{0};
    CScheduler scheduler(1, 1, 1, 0, false);
    auto* running = new CHandedOnTask(probe, handedOn);
    scheduler.Add(running);
    ASSERT_TRUE(probe.WaitUntil([&] { return probe.HasStarted("handed on"); }));

    scheduler.CancelAll(kTaskMask1, 1);
    EXPECT_EQ(handedOn.load(), 1);
    EXPECT_FALSE(running->IsCancelled());
    EXPECT_EQ(scheduler.Count(kTaskMask1, 1), 1) << "it runs on";

    scheduler.CancelAll(kTaskMaskAll, 0);
    ASSERT_TRUE(probe.WaitUntil([&] { return probe.deleted == 1; }));
    EXPECT_EQ(handedOn.load(), 1) << "the cancel of every class went to its own cancel";
    EXPECT_EQ(scheduler.Count(kTaskMaskAll, 0), 0);
}

TEST(Scheduler, TaskThatThrowsIsFinishedAndTheWorkerGoesOn) {
    SProbe probe;
    class CThrowingTask : public CProbeTask {
    public:
        using CProbeTask::CProbeTask;
        void Run() override {
            CProbeTask::Run();
            throw std::runtime_error("read failed");
        }
    };
    {
        CScheduler scheduler(1, 1, 1, 0, false);
        scheduler.Add(new CThrowingTask(probe, "throws", 500));
        scheduler.Add(new CProbeTask(probe, "after", 400));
        ASSERT_TRUE(probe.WaitUntil([&] { return probe.finished == 2; }));
        ASSERT_TRUE(probe.WaitUntil([&] { return probe.deleted == 2; }));
    }
    EXPECT_EQ(probe.Started(), (std::vector<std::string>{"throws", "after"}));
}

TEST(Scheduler, CancelledTaskTakesTheCancelPriorityWithoutResorting) {
    SProbe probe;
    CProbeTask task(probe, "t", 700);
    task.Cancel();
    EXPECT_TRUE(task.IsCancelled());
    EXPECT_EQ(task.GetPriority(), kCancelledTaskPriority);
    EXPECT_TRUE(task.SetPriority(100));
    EXPECT_FALSE(task.SetPriority(100));
}

TEST(Scheduler, BusyWorkersAskedToYieldWhenMoreImportantWorkWaits) {
    SProbe probe;
    CScheduler scheduler(1, 3, 3, 0, false);
    auto* high = new CProbeTask(probe, "high", 600, true);
    auto* mid = new CProbeTask(probe, "mid", 500, true);
    auto* low = new CProbeTask(probe, "low", 400, true);
    for (auto* task : {high, mid, low}) task->m_canYield = true;
    scheduler.Add(high);
    scheduler.Add(mid);
    scheduler.Add(low);
    ASSERT_TRUE(probe.WaitUntil([&] { return probe.Started().size() == 3; }));
    // One queued task above 500: the task at 500 (the lowest is never asked) yields.
    scheduler.Add(new CProbeTask(probe, "urgent", 550));
    EXPECT_TRUE(mid->YieldRequested());
    EXPECT_FALSE(high->YieldRequested());
    EXPECT_FALSE(low->YieldRequested());
    probe.release = true;
    ASSERT_TRUE(probe.WaitUntil([&] { return probe.finished == 4; }));
}

// Records the nice value its worker thread runs at once the test releases it.
class CNiceProbeTask : public CSchedulableTask {
public:
    CNiceProbeTask(SProbe& probe, std::atomic<bool>& release, std::atomic<int>& nice, std::atomic<int>& started,
                   int32_t priority)
        : CSchedulableTask(priority, 0), m_probe(probe), m_release(release), m_nice(nice), m_started(started) {}
    void Run() override {
        ++m_started;
        m_probe.Changed();
        while (!m_release.load()) std::this_thread::yield();
        m_nice = getpriority(PRIO_PROCESS, static_cast<id_t>(CurrentThreadTid()));
    }

private:
    SProbe& m_probe;
    std::atomic<bool>& m_release;
    std::atomic<int>& m_nice;
    std::atomic<int>& m_started;
};

TEST(Scheduler, WorkerThreadsRunAtTheNiceValueOfTheirTaskAndPosition) {
    if (!ThreadPrioritiesAdjustable()) GTEST_SKIP() << "this process may not lower nice values again";
    const int base = getpriority(PRIO_PROCESS, 0);
    std::atomic<bool> release{false};
    std::atomic<int> started{0}, urgentNice{100}, backgroundNice{100};
    SProbe probe;
    {
        CScheduler scheduler(1, 2, 1, 0, false);  // one foreground worker
        scheduler.SetPriorityLevels(10, 200, 300, 500, 600, 700, 0, 60);  // threshold 0: no soft limit
        scheduler.Add(new CNiceProbeTask(probe, release, urgentNice, started, 700));
        scheduler.Add(new CNiceProbeTask(probe, release, backgroundNice, started, 650));
        ASSERT_TRUE(probe.WaitUntil([&] { return started == 2; }));
        release = true;
    }
    EXPECT_LE(urgentNice, base);  // time critical: raised as far as the process may (-10 when unbounded)
    EXPECT_EQ(backgroundNice, 19);  // beyond the foreground count: idle
}

// A scheduler that adds a task from another thread while its own dispatch pass
// is still running, the moment at which a plain guard would drop the request.
class CRacingScheduler : public CScheduler {
public:
    CRacingScheduler(SProbe& probe) : CScheduler(1, 2, 2, 0, false), m_probe(probe) {}
    // A worker still calls this object's hooks after its task left the busy
    // count (the dispatch pass that follows); it is done with them once it
    // has deleted the finished task, the last thing it does in the scheduler.
    ~CRacingScheduler() override {
        m_probe.WaitUntil([this] { return GetBusyCount() == 0 && m_probe.deleted.load() == m_probe.finished.load(); });
    }
    std::atomic<bool> m_armed{false};

protected:
    void OnDispatchPassEnd() override {
        if (!m_armed.exchange(false)) return;
        std::thread other([this] { Add(new CProbeTask(m_probe, "late", 500)); });
        other.join();
    }

private:
    SProbe& m_probe;
};

TEST(Scheduler, TaskQueuedDuringADispatchPassStartsWithoutWaitingForAnotherTask) {
    SProbe probe;
    CRacingScheduler scheduler(probe);
    scheduler.m_armed = true;
    scheduler.Refresh();  // a dispatch pass over an empty queue
    EXPECT_TRUE(probe.WaitUntil([&] { return probe.finished == 1; }));
    EXPECT_EQ(probe.Started(), std::vector<std::string>{"late"});
}

TEST(Scheduler, DestructionDeletesQueuedTasksAndWaitsForRunningOnes) {
    SProbe probe;
    std::thread releaser;
    {
        CScheduler scheduler(1, 1, 1, 0, false);
        scheduler.Add(new CProbeTask(probe, "running", 500, true));
        ASSERT_TRUE(probe.WaitUntil([&] { return probe.HasStarted("running"); }));
        for (int i = 0; i < 3; ++i) scheduler.Add(new CProbeTask(probe, "queued", 500));
        scheduler.Pause();
        scheduler.Add(new CProbeTask(probe, "parked", 500));
        // Lets the running task go once the destructor has deleted the queued
        // and parked ones, that is while it waits for the running one.
        releaser = std::thread([&] {
            probe.WaitUntil([&] { return probe.deleted == 4; });
            probe.release = true;
        });
    }
    releaser.join();
    EXPECT_EQ(probe.finished, 1);
    EXPECT_EQ(probe.deleted, 5);
}

TEST(Scheduler, ManyThreadsAddingManyTasksAllRunExactlyOnce) {
    SProbe probe;
    std::atomic<int> runs{0};
    class CCountTask : public CSchedulableTask {
    public:
        CCountTask(SProbe& probe, std::atomic<int>& runs, int32_t priority)
            : CSchedulableTask(priority, 0), m_probe(probe), m_runs(runs) {}
        void Run() override {
            ++m_runs;
            m_probe.Changed();
        }

    private:
        SProbe& m_probe;
        std::atomic<int>& m_runs;
    };
    {
        CScheduler scheduler(1, 4, 4, 0, false);
        std::vector<std::thread> adders;
        for (int t = 0; t < 4; ++t) {
            adders.emplace_back([&, t] {
                for (int i = 0; i < 500; ++i) scheduler.Add(new CCountTask(probe, runs, 100 + (i * 7 + t) % 600));
            });
        }
        for (auto& adder : adders) adder.join();
        EXPECT_TRUE(probe.WaitUntil([&] { return runs == 2000; }));
    }
    EXPECT_EQ(runs, 2000);
}

// ------------------------------------------------------------------ queue

class CPlainTask : public CSchedulableTask {
public:
    CPlainTask(int32_t priority, int32_t id, int32_t owner = 0) : CSchedulableTask(priority, owner), m_id(id) {}
    void Run() override {}
    int32_t m_id;
};

TEST(TaskHeap, PopsByPriorityThenInsertionOrderAndRestartsSequenceWhenEmpty) {
    std::mt19937 random(7);
    CTaskHeap heap;
    std::vector<std::pair<int32_t, int32_t>> expected;  // (priority, id)
    for (int32_t id = 0; id < 300; ++id) {
        int32_t priority = static_cast<int32_t>(random() % 20);
        heap.Insert(new CPlainTask(priority, id));
        expected.emplace_back(priority, id);
    }
    std::stable_sort(expected.begin(), expected.end(), [](auto a, auto b) { return a.first > b.first; });
    for (auto [priority, id] : expected) {
        auto* task = static_cast<CPlainTask*>(heap.PopTop());
        ASSERT_NE(task, nullptr);
        EXPECT_EQ(task->GetPriority(), priority);
        EXPECT_EQ(task->m_id, id);
        EXPECT_FALSE(heap.Contains(task));
        delete task;
    }
    EXPECT_EQ(heap.PopTop(), nullptr);
}

TEST(TaskHeap, RemoveSiftAndHasHigher) {
    CTaskHeap heap;
    std::vector<CPlainTask*> tasks;
    for (int32_t i = 0; i < 10; ++i) {
        tasks.push_back(new CPlainTask(i * 10, i));
        heap.Insert(tasks.back());
    }
    heap.Insert(tasks[0]);  // a second insert of a queued task is ignored
    EXPECT_EQ(heap.Count(), 10);
    EXPECT_TRUE(heap.Remove(tasks[9]));
    EXPECT_FALSE(heap.Remove(tasks[9]));
    delete tasks[9];
    EXPECT_EQ(heap.Top(), tasks[8]);
    tasks[1]->SetPriority(1000);  // not scheduled: the caller re-sorts
    heap.Sift(tasks[1]);
    EXPECT_EQ(heap.Top(), tasks[1]);

    // Priorities now 1000, 80, 70, ..., 20, 0.
    struct SCase {
        int32_t n, priority;
        bool higher;
    };
    const SCase cases[] = {{1, 999, true}, {2, 999, false}, {3, 65, true}, {4, 65, false},
                           {8, 5, true},   {9, 5, false},   {9, -1, true}, {10, -1, false}};
    for (const SCase& c : cases) EXPECT_EQ(heap.HasHigher(c.n, c.priority), c.higher) << c.n << " " << c.priority;

    EXPECT_EQ(heap.CountMatching(kTaskMaskAll, 0), 9);
    tasks[2]->SetKindFlag(kTaskMask4);
    tasks[3]->SetKindFlag(kTaskMask4);
    EXPECT_EQ(heap.RemoveMatching(kTaskMask4, 0), 2);  // deletes them
    EXPECT_EQ(heap.Count(), 7);
    EXPECT_EQ(heap.Top(), tasks[1]);
}

}  // namespace
