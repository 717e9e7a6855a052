/*
 * Tests the application interface through a subclass that records window messages and lets a test
 * fill the object table. A test usually creates a fresh application, installs fakes or schedulers
 * that it owns itself, and compares return values with what was recorded. Transfer tests replace
 * the clock with a function whose time they advance by hand, so bucket ageing is exact. Scheduler
 * tests take a dispatch hold before queueing, which keeps tasks countable until the hold is
 * released. Installed objects are locals declared after the application, so they are taken out
 * again before they are destroyed.
 */
#include "settings/CorvaneConnectApp.h"

#include <gtest/gtest.h>

#include <atomic>

#include <cstdio>
#include <thread>
#include <vector>

#include "settings/AppMessages.h"
#include "settings/NotificationMessage.h"
#include "settings/Scheduler.h"
#include "settings/WorkTaskForMakeSpace.h"
#include "tests/common/RecordingNotifications.h"
#include <condition_variable>

namespace {

// Records what the interface posts instead of reaching a window.
class CRecordingApp final : public CCorvaneConnectApp {
public:
    int GetCurrentDocumentId() override { return currentDocument; }
    LRESULT SendToMessageWindow(UINT msg, WPARAM, LPARAM) override {
        sent.push_back(msg);
        return 0;
    }
    // The lock lets posts from several threads be appended one at a time. The LPARAM is dropped,
    // so tests can compare just the message and its WPARAM.
    BOOL PostToMessageWindow(UINT msg, WPARAM w, LPARAM) override {
        std::lock_guard lock(mutex);
        posted.push_back({msg, w});
        return TRUE;
    }
    void PumpMessages(UINT, UINT) override {}
    std::string GetProductVersionText() override { return "Corvane PACS Viewer Version 0.1.0"; }
    bool UsePackedThumbnails() override { return true; }

    // The table stores a bare pointer without type or ownership. The object must be of the type
    // that readers of that index expect, and the test keeps it alive while it is installed.
    void Install(int index, void* object) { SetObject(index, object); }
    bool IsMainWindowVisible() override { return mainVisible; }
    bool mainVisible = false;
    void OnModalStateBegins() override { ++begins; }
    void OnModalStateEnds() override { ++ends; }

    int currentDocument = -1;
    std::vector<UINT> sent;
    std::vector<std::pair<UINT, WPARAM>> posted;
    // Counted from the threads that change the modal state.
    std::atomic<int> begins{0}, ends{0};
    std::mutex mutex;
};

TEST(CorvaneConnectApp, LockNamesAndObjectTable) {
    CRecordingApp app;
    const char* names[] = {"CACHEDSTUDYLIST", "UNMANAGEDCOLIST", "PUMPLIST", "CACHE", "RTFCONVERTER", "DOCUPDATE",
                           "PUMPMESSAGEDATAMUTEX", "IMAGELIST", "REPORTDRAWERLIST", "IMAGEPANEL", "CRASH", "Max"};
    for (int i = 0; i < 12; ++i) EXPECT_STREQ(CCorvaneConnectApp::GetLockName(i), names[i]) << i;
    EXPECT_STREQ(CCorvaneConnectApp::GetLockName(12), "");
    EXPECT_STREQ(CCorvaneConnectApp::GetLockName(-1), "");
    // Compares two conditions, so it demands both that the pump list entry is null and that no
    // other lock entry is.
    for (int i = 0; i < kLockCount; ++i) EXPECT_EQ(app.GetObject(i) == nullptr, i == kLockPumpList) << i;
    // The object table is empty until the application fills it; the
    // auxiliary scheduler entry always is.
    for (int i = kLockCount; i < kObjectTableEnd; ++i) EXPECT_EQ(app.GetObject(i), nullptr);
    EXPECT_EQ(app.GetObject(kObjectTableEnd), nullptr);
    EXPECT_EQ(app.AcquireNamedLock(kLockPumpList), nullptr);
    // The lock comes back already held, so the caller has to unlock it. An entry without a lock
    // gives null, as the pump list does above, which is why the pointer is checked first.
    CCriticalSection* lock = app.AcquireNamedLock(kLockDocUpdate);
    ASSERT_NE(lock, nullptr);
    lock->Unlock();
}

TEST(CorvaneConnectApp, BusyPostsOnlyOnTheEdges) {
    CRecordingApp app;
    app.PostBusyStateChange();
    app.PostBusyStateChange();  // 1 -> 2: no post
    app.PostBusyStateEnd();     // 2 -> 1: no post
    app.PostBusyStateEnd();
    // Four calls give two posts: one for 0 to 1 and one for 1 to 0.
    ASSERT_EQ(app.posted.size(), 2u);
    for (auto& p : app.posted) EXPECT_EQ(p.first, appmsg::kBusyStateChanged);
    // Another session task keeps the count above 0: the sign-in task alone
    // does not make the viewer idle or busy.
    app.posted.clear();
    // Starts the count at 1, so the pair below moves it 1, 2, 1 and never touches 0.
    app.m_sessionTasks[1] = 1;
    app.PostBusyStateChange();
    app.PostBusyStateEnd();
    EXPECT_TRUE(app.posted.empty());
}

TEST(CorvaneConnectApp, ModalStateTellsFramesOnFirstAndLast) {
    CRecordingApp app;
    EXPECT_TRUE(app.IsModalStateFree());
    // The argument tells whether a modal state is being left: false raises the count, true lowers
    // it, and the new count is returned. Here it runs 1, 2, 1, 0, with the begin hook on the first
    // raise and the end hook on the last lower.
    EXPECT_EQ(app.NotifyModalState(false), 1);
    EXPECT_EQ(app.NotifyModalState(false), 2);
    EXPECT_EQ(app.NotifyModalState(true), 1);
    EXPECT_EQ(app.begins, 1);
    EXPECT_EQ(app.ends, 0);
    EXPECT_EQ(app.NotifyModalState(true), 0);
    EXPECT_EQ(app.ends, 1);
    // An unbalanced lower never makes the count negative.
    EXPECT_EQ(app.NotifyModalState(true), 0);
    EXPECT_TRUE(app.IsModalStateFree());
    // The extra lower changed nothing, so the frames must not be told a second time that the modal
    // state ended.
    EXPECT_EQ(app.ends, 1);
}

TEST(CorvaneConnectApp, ModalStateCountIsExactUnderThreads) {
    CRecordingApp app;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            // Each thread raises before it lowers, so an exact count ends at 0 after the 4000
            // pairs, and a lost update would leave it off. The begin and end totals are not
            // compared, since the number of edges depends on how the threads interleave.
            for (int i = 0; i < 1000; ++i) {
                app.NotifyModalState(false);
                app.NotifyModalState(true);
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_TRUE(app.IsModalStateFree());
}

TEST(CorvaneConnectApp, CacheSafetyAndKeys) {
    CRecordingApp app;
    EXPECT_EQ(app.GetCacheSafetyBytes(), int64_t{100} << 20);
    // One percent of the size is added to the base of 100 MiB: 1000 MiB gives 10 MiB more.
    EXPECT_EQ(app.GetCacheSafetyForSize(int64_t{1000} << 20), (int64_t{100} << 20) + (int64_t{10} << 20));
    EXPECT_EQ(app.GetCacheSafetyWithTenPercent(1000), (int64_t{100} << 20) + 100);
    app.SetMachineCacheSafety(50, 40);  // the percentage is at most 10
    // The 40 is cut to 10 percent, so 1000 bytes add 100 to the new base of 50 MiB. Without the
    // limit they would add 400.
    EXPECT_EQ(app.GetCacheSafetyForSize(1000), (int64_t{50} << 20) + 100);
    // The port is reduced to 16 bits: 70000 - 65536 = 4464.
    EXPECT_EQ(CCorvaneConnectApp::GetServerKey("https", "pacs", 70000), "https:pacs:4464");
    EXPECT_EQ(CCorvaneConnectApp::JoinPath("a", "b"), "a/b");
    EXPECT_EQ(app.GetFrameUrlPrefix(false), "/cases/frame.jsp?f=");
    EXPECT_EQ(app.GetDocumentUrlPrefix(true), "/cases/document.jsp?f=");
    // The flag selects one of two prefix pairs. Setting the pair for true must leave the one for
    // false at its default, as the last check shows.
    app.SetUrlPrefixes(true, "/f?", "/d?");
    EXPECT_EQ(app.GetFrameUrlPrefix(true), "/f?");
    EXPECT_EQ(app.GetFrameUrlPrefix(false), "/cases/frame.jsp?f=");
    app.RestartAutoConnectSoon();
    ASSERT_EQ(app.posted.size(), 1u);
    EXPECT_EQ(app.posted[0], (std::pair<UINT, WPARAM>{appmsg::kRestartAutoConnect, 15}));
    app.currentDocument = 4;
    EXPECT_TRUE(app.IsCurrentDocument(4));
    EXPECT_FALSE(app.IsCurrentDocument(-1));
}

// The time lives in a global because the clock is handed over as a plain function, which carries
// no state of its own. The test sets it before adding the first sample.
int64_t g_nowMs = 0;
int64_t TestClock() { return g_nowMs; }

TEST(CorvaneConnectApp, TransferBucketsSpreadAndAge) {
    CRecordingApp app;
    app.SetTransferClock(&TestClock);
    g_nowMs = 1'000'000;
    // Buckets are 100 ms wide, and a sample takes its whole hundreds plus one: 450 ms gives 4 + 1
    // = 5. The bytes are shared out evenly over them, ending with the current bucket.
    app.AddTransferSample(1000, 450);  // 5 buckets of 200
    EXPECT_EQ(app.TransferBytesInWindow(), 1000);
    app.AddTransferSample(7, 0);  // one bucket
    EXPECT_EQ(app.TransferBytesInWindow(), 1007);
    // The ring covers 128 buckets ending with the current one: the oldest
    // of the five (4 buckets back) leaves 124 steps later.
    g_nowMs += 100 * 123;
    EXPECT_EQ(app.TransferBytesInWindow(), 1007);
    g_nowMs += 100;
    // One bucket of 200 has left the window: 1007 - 200 = 807.
    EXPECT_EQ(app.TransferBytesInWindow(), 807);
    g_nowMs += 100 * 3;
    EXPECT_EQ(app.TransferBytesInWindow(), 207);  // the sample's own bucket, with the 7, is the last
    g_nowMs += 100;
    // 128 steps after the samples even their newest bucket is outside the ring.
    EXPECT_EQ(app.TransferBytesInWindow(), 0);
    // Jumps further than the ring is long, so old buckets must be cleared rather than counted
    // again when their slots come round.
    g_nowMs += 100 * 500;
    // 60 seconds would need about 600 buckets. With the spread capped at 128 the whole sample
    // stays inside the window, and the exact total shows that the remainder of the division is not
    // lost.
    app.AddTransferSample(1'000'000, 60'000);  // at most 128 buckets
    EXPECT_EQ(app.TransferBytesInWindow(), 1'000'000);
    // Zero and negative byte counts are ignored, so the total below is unchanged.
    app.AddTransferSample(0, 10);
    app.AddTransferSample(-5, 10);
    EXPECT_EQ(app.TransferBytesInWindow(), 1'000'000);
}

TEST(CorvaneConnectApp, SmallStateValues) {
    CRecordingApp app;
    EXPECT_TRUE(app.IsReadPermitted());
    app.SetReadBlocked(true);
    EXPECT_FALSE(app.IsReadPermitted());
    EXPECT_EQ(app.GetReadOption(), 1);
    EXPECT_EQ(app.GetRefreshGeneration(), 1);
    // Returns the generation after raising it, not the one before.
    EXPECT_EQ(app.RaiseRefreshGeneration(), 2);
    const std::string ip = app.GetLocalIp();
    int parts[4];
    // The address depends on the machine, so just its form of four dotted numbers is checked.
    ASSERT_EQ(std::sscanf(ip.c_str(), "%d.%d.%d.%d", &parts[0], &parts[1], &parts[2], &parts[3]), 4) << ip;
    EXPECT_EQ(app.GetLocalIp(), ip);  // resolved once
}

}  // namespace

namespace {

// A task that says when it ran and when it is gone.
class CSignalTask final : public CSchedulableTask {
public:
    // The counters are held by reference and must outlive the task. They are atomic because a
    // scheduler may run or free the task on another thread.
    CSignalTask(std::atomic<int>& ran, std::atomic<int>& gone) : CSchedulableTask(500, 0), m_ran(ran), m_gone(gone) {}
    ~CSignalTask() override { ++m_gone; }
    void Run() override { ++m_ran; }

private:
    std::atomic<int>& m_ran;
    std::atomic<int>& m_gone;
};

struct CRecordingSpaceMaker : ICacheSpaceMaker {
    void MakeSpace(int64_t bytes, uint32_t lowWater, const std::atomic<int32_t>*) override {
        std::lock_guard lock(mutex);
        calls.push_back({bytes, lowWater});
        changed.notify_all();
    }
    // The condition is tested under the lock before sleeping, so a call that arrived earlier is
    // not missed. The calls are never cleared, so n is the total since the maker was created.
    void WaitForCalls(size_t n) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return calls.size() >= n; });
    }
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<int64_t, uint32_t>> calls;
};

// An image scheduler that tells when a task it ran has left it: a task that
// has handed its request over still counts until then.
class CTaskEndScheduler : public CScheduler {
public:
    using CScheduler::CScheduler;
    CSchedulableTask* TaskDone(CSchedulableTask* finished, SSchedulerWorker* worker) override {
        // The base call comes first, so the scheduler has finished its own handling before the end
        // is counted and waiters wake.
        CSchedulableTask* next = CScheduler::TaskDone(finished, worker);
        std::lock_guard lock(m_mutex);
        ++m_ended;
        m_changed.notify_all();
        return next;
    }
    // Waits until n tasks have ended and none is queued or running.
    bool WaitIdleAfter(int n) {
        std::unique_lock lock(m_mutex);
        // The number of ended tasks adds up over the life of the scheduler, so a second wait has
        // to ask for 2. The time limit turns a stuck task into a failed check instead of a hanging
        // test.
        return m_changed.wait_for(lock, std::chrono::seconds(60),
                                  [&] { return m_ended >= n && Count(kTaskMaskAll, 0) == 0; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_ended = 0;
};

}  // namespace

TEST(CorvaneConnectApp, ReadTasksGoToTheSchedulerOfTheirTransport) {
    CRecordingApp app;
    std::atomic<int> ran{0}, gone{0};
    // No scheduler yet: the task is freed, not leaked.
    EXPECT_FALSE(app.QueueReadTask(new CSignalTask(ran, gone), true));
    // The task belongs to the application from the call on, even when the call returns false; the
    // caller must not delete it.
    EXPECT_EQ(gone.load(), 1);
    CScheduler http(13, 1, 1, 0, true), stream(16, 1, 1, 0, false);
    // Passing false takes a hold and true releases it. With the hold in place no worker picks up
    // the tasks, so the counts below are stable.
    http.HoldDispatch(false);
    stream.HoldDispatch(false);
    app.Install(kObjHttpScheduler, &http);
    app.Install(kObjStreamScheduler, &stream);
    EXPECT_TRUE(app.QueueReadTask(new CSignalTask(ran, gone), true));
    EXPECT_TRUE(app.QueueReadTask(new CSignalTask(ran, gone), false));
    EXPECT_TRUE(app.QueueReadTask(new CSignalTask(ran, gone), false));
    // The flag chose the scheduler: the one task queued with true is here, the two queued with
    // false are in the stream scheduler.
    EXPECT_EQ(http.Count(kTaskMaskAll, 0), 1);
    EXPECT_EQ(stream.Count(kTaskMaskAll, 0), 2);
    EXPECT_FALSE(app.QueueReadTask(nullptr, true));
    // The schedulers are destroyed before the application, so their entries are cleared while the
    // pointers are still valid.
    app.Install(kObjHttpScheduler, nullptr);
    app.Install(kObjStreamScheduler, nullptr);
}

TEST(CorvaneConnectApp, CacheSpaceRequestsGatherInOneTask) {
    CRecordingApp app;
    CRecordingSpaceMaker maker;
    app.SetCacheSpaceMaker(&maker);
    // Without an image scheduler the request is recorded, no task queued.
    app.RequestCacheSpace(1000, 50, false);
    // The 1000 bytes asked for were raised to the minimum request.
    EXPECT_EQ(app.PendingCacheSpace().bytes, CCorvaneConnectApp::kMinimumSpaceRequest);
    // A priority of -1 means that no task is queued for the pending request.
    EXPECT_EQ(app.PendingCacheSpace().taskPriority, -1);

    CTaskEndScheduler images(12, 2, 2, 0, false);
    images.HoldDispatch(false);
    app.Install(kObjImageScheduler, &images);
    app.RequestCacheSpace(int64_t{64} << 20, 80, false);
    auto pending = app.PendingCacheSpace();
    EXPECT_EQ(pending.bytes, int64_t{64} << 20);
    EXPECT_EQ(pending.lowWater, 50u);  // only ever lowered
    EXPECT_EQ(pending.taskPriority, CWorkTaskForMakeSpace::kNormalPriority);
    // Smaller and urgent: the pending size stays, the one task is raised.
    app.RequestCacheSpace(5, 20, true);
    app.RequestCacheSpace(5, 30, true);
    pending = app.PendingCacheSpace();
    EXPECT_EQ(pending.bytes, int64_t{64} << 20);
    // The lowest mark so far wins: 50, then 20, and the later 30 does not raise it again.
    EXPECT_EQ(pending.lowWater, 20u);
    EXPECT_EQ(pending.taskPriority, CWorkTaskForMakeSpace::kUrgentPriority);
    // Three requests since the scheduler was installed share this single task.
    EXPECT_EQ(images.Count(kTaskMaskAll, 0), 1);

    // Releases the hold, so a worker can run the gathered task.
    images.HoldDispatch(true);
    maker.WaitForCalls(1);
    {
        std::lock_guard lock(maker.mutex);
        // The maker gets the largest size and the lowest mark of the gathered requests in a single
        // call.
        EXPECT_EQ(maker.calls[0], std::make_pair(int64_t{64} << 20, uint32_t{20}));
    }
    // The ran task has handed everything over; the next request starts afresh.
    images.HoldDispatch(false);
    // The hold was taken again before this wait, so the task of the next request will stay in the
    // queue where it can be inspected.
    ASSERT_TRUE(images.WaitIdleAfter(1));
    EXPECT_EQ(app.PendingCacheSpace().taskPriority, -1);
    app.RequestCacheSpace(1, 7, true);
    pending = app.PendingCacheSpace();
    EXPECT_EQ(pending.bytes, CCorvaneConnectApp::kMinimumSpaceRequest);
    // The mark is 7 and the size is back at the minimum, so neither the 20 nor the 64 MiB of the
    // request already handed over was carried along.
    EXPECT_EQ(pending.lowWater, 7u);
    EXPECT_EQ(pending.taskPriority, CWorkTaskForMakeSpace::kUrgentPriority);
    images.HoldDispatch(true);
    maker.WaitForCalls(2);
    images.HoldDispatch(false);
    // The ran task still counts until it has left the scheduler.
    ASSERT_TRUE(images.WaitIdleAfter(2));
    // A task cancelled before it ran lets the next request queue a new one.
    app.RequestCacheSpace(1, 7, false);
    // The cancelled task never reached the maker, yet it must reset the priority to -1. If it did
    // not, later requests would keep relying on a task that no longer exists.
    images.CancelAll(kTaskMaskAll, 0);
    EXPECT_EQ(app.PendingCacheSpace().taskPriority, -1);
    app.RequestCacheSpace(1, 7, false);
    EXPECT_EQ(images.Count(kTaskMaskAll, 0), 1);
    images.CancelAll(kTaskMaskAll, 0);
    app.Install(kObjImageScheduler, nullptr);
}

TEST(CorvaneConnectApp, ReplyHeaderValues) {
    // A header name is matched at the start of a line without regard to case. Its value ends at a
    // semicolon or the end of the line and is trimmed, so " abc ; realm" gives "abc". A last line
    // without a line end still counts, a header with an empty value is found, and an empty name
    // finds nothing.
    struct SCase {
        const char* headers;
        const char* name;
        bool found;
        const char* value;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nBMAuthentication: abc ; realm\r\n", "BMAuthentication:", true, "abc"},
        {"bmauthentication:  x y \r\n", "BMAuthentication:", true, "x y"},
        // The info header is its own name, and a name inside a value is no header.
        {"BMAuthenticationInfo: i1\r\n", "BMAuthentication:", false, ""},
        {"X-Other: BMAuthentication: no\r\n", "BMAuthentication:", false, ""},
        {"BMAuthenticationInfo: i1\r\nBMAuthentication: a1", "BMAuthenticationInfo:", true, "i1"},
        {"BMAuthentication:", "BMAuthentication:", true, ""},
        {"", "BMAuthentication:", false, ""},
        {"Name: v", "", false, ""},
    };
    for (const SCase& c : cases) {
        // The marker text shows that a failed search leaves the caller's string as it was.
        std::string value = "untouched";
        EXPECT_EQ(CCorvaneConnectApp::FindReplyHeaderValue(c.headers, c.name, value), c.found) << c.headers;
        if (c.found) EXPECT_EQ(value, c.value) << c.headers;
        else EXPECT_EQ(value, "untouched");
    }
    std::string value;
    ASSERT_TRUE(CCorvaneConnectApp::GetAuthenticationInfoHeader("BMAuthenticationInfo: nonce=1;x\n", value));
    EXPECT_EQ(value, "nonce=1");
    ASSERT_TRUE(CCorvaneConnectApp::GetAuthenticationHeader("BMAuthentication: t\n", value));
    EXPECT_EQ(value, "t");
}

namespace {
// Gives fixed, distinct answers, so a result seen through the application shows which engine
// operation it was passed on to.
struct CFakeRequests : IServerRequests {
    std::string GetSessionId(bool second) override { return second ? "s2" : "s1"; }
    std::string MakeRequestId() override { return "r-1"; }
    std::string BuildRequestHeaders() override { return "H: 1\r\n"; }
    bool SplitUrl(const std::string& a, std::string& scheme, std::string& host, uint16_t& port,
                  std::string& path) override {
        scheme = "https", host = a, port = 443, path = "/";
        return true;
    }
    // Accepts one error code and refuses the rest, so the answer depends on the code really being
    // passed through.
    bool ReportCertificateError(const std::string&, uint16_t, uint32_t error) override { return error == 12037; }
    std::string GetViewerClientId() override { return "client"; }
    std::string GetViewerAgent() override { return "agent"; }
    bool AutoConnect() override { return true; }
    void StopServerTasks(int32_t documentId, int32_t flags) override { stops.push_back({documentId, flags}); }
    void GetInternetHandleCounts(uint32_t& s, uint32_t& c, uint32_t& r) override { s = 1, c = 2, r = 3; }
    std::vector<std::pair<int32_t, int32_t>> stops;
};
}  // namespace

TEST(CorvaneConnectApp, RequestOperationsReachTheEngineOnceInstalled) {
    CRecordingApp app;
    std::string scheme, host, path;
    uint16_t port = 0;
    // Nonzero starting values make the sum of 0 below prove that the counts are written even when
    // no engine is installed.
    uint32_t s = 9, c = 9, r = 9;
    // Not installed: "not connected" answers, nothing accepted.
    EXPECT_EQ(app.GetSessionId(false), "");
    EXPECT_FALSE(app.SplitUrl("h", scheme, host, port, path));
    EXPECT_FALSE(app.ReportCertificateError("h", 443, 12037));
    EXPECT_FALSE(app.AutoConnect());
    // Without an engine this has to be harmless, and it is not kept for later: the engine
    // installed below sees only the stop for document 4.
    app.StopServerTasks(1, 7);
    app.GetInternetHandleCounts(s, c, r);
    EXPECT_EQ(s + c + r, 0u);

    CFakeRequests engine;
    app.SetServerRequests(&engine);
    EXPECT_EQ(app.GetSessionId(true), "s2");
    EXPECT_EQ(app.MakeRequestId(), "r-1");
    EXPECT_EQ(app.BuildRequestHeaders(), "H: 1\r\n");
    ASSERT_TRUE(app.SplitUrl("pacs", scheme, host, port, path));
    EXPECT_EQ(host, "pacs");
    EXPECT_EQ(port, 443);
    EXPECT_TRUE(app.ReportCertificateError("h", 443, 12037));
    EXPECT_EQ(app.GetViewerClientId() + app.GetViewerAgent(), "clientagent");
    app.StopServerTasks(4, 7);
    EXPECT_EQ(engine.stops, (std::vector<std::pair<int32_t, int32_t>>{{4, 7}}));
    app.GetInternetHandleCounts(s, c, r);
    // Each count gets its own decimal digit, 100 + 20 + 3, so swapped outputs would show.
    EXPECT_EQ(s * 100 + c * 10 + r, 123u);
    // The application holds just a pointer to the engine, which is destroyed first, so it is
    // removed here.
    app.SetServerRequests(nullptr);

    EXPECT_EQ(app.GetServerPagePath(true), "");
    app.SetServerPagePath(true, "/cases/");
    // Page paths are kept by the application itself, one per flag, and work with no engine
    // installed.
    EXPECT_EQ(app.GetServerPagePath(true), "/cases/");
    EXPECT_EQ(app.GetServerPagePath(false), "");
}

TEST(CorvaneConnectApp, CacheClearNotificationAndServerKeys) {
    CRecordingApp app;
    SRecordingNotifications queue;
    // The queue is reached through a global pointer to this local object, so it is reset to null
    // further down, before the queue goes away.
    SetNotificationQueue(&queue);
    app.ShowCacheClearNotification(true);  // no main window: nothing shows
    EXPECT_FALSE(app.IsCacheClearNotificationShown());
    app.mainVisible = true;
    app.ShowCacheClearNotification(true);
    app.ShowCacheClearNotification(true);  // one at a time
    ASSERT_EQ(queue.records.size(), 1u);
    EXPECT_EQ(queue.records[0].text, "Clearing Cache...");
    EXPECT_EQ(queue.records[0].title, "Cache clear");
    EXPECT_EQ(queue.records[0].progress, 0);
    app.SetCacheClearProgress(40);
    // A progress change is sent as a further record, so the list grows by one for each visible
    // step.
    ASSERT_EQ(queue.records.size(), 2u);
    EXPECT_EQ(queue.records[1].progress, 40);
    app.ShowCacheClearNotification(false);
    ASSERT_EQ(queue.records.size(), 3u);
    // Ending the notification sends a last record with its own text and full progress, and lowers
    // the shown flag.
    EXPECT_EQ(queue.records[2].text, "Completed...");
    EXPECT_EQ(queue.records[2].progress, 100);
    EXPECT_FALSE(app.IsCacheClearNotificationShown());
    SetNotificationQueue(nullptr);

    // The port is deliberately wider than 16 bits: 0x1BB + 0x10000 is 65979, and its low 16 bits
    // are 443, which is what the key must contain.
    const CCorvaneConnectApp::SServerAddress server{"https", "pacs", 0x1BB + 0x10000};
    EXPECT_EQ(CCorvaneConnectApp::GetServerKeyOf(server), "https:pacs:443");
    EXPECT_EQ(CCorvaneConnectApp::BuildServerPath(server, "cases/x"), "https:pacs:443/cases/x");
}

namespace {

int64_t g_packetNowMs = 0;
int64_t PacketClock() { return g_packetNowMs; }

TEST(CorvaneConnectApp, PacketSizeFollowsTheTransfersAndIsAnnouncedToTheWindow) {
    CRecordingApp app;
    g_packetNowMs = 50'000;
    app.SetTransferClock(&PacketClock);
    // Nothing received yet: the slow fallback, announced once.
    EXPECT_EQ(app.UpdatePacketSize(0, 1u << 30, false), 32768u);
    // The same size computed again must not be posted again.
    EXPECT_EQ(app.UpdatePacketSize(0, 1u << 30, false), 32768u);
    // 200 kB over one second: 1.5 s worth of the best second.
    app.AddTransferSample(220'000, 1000);
    g_packetNowMs += 1001;
    EXPECT_EQ(app.UpdatePacketSize(0, 1u << 30, false), 300'000u);
    EXPECT_EQ(app.UpdatePacketSize(1000, 65536, false), 65536u);  // the caller's limits hold
    // Streams get their own size and never announce it.
    EXPECT_EQ(app.UpdatePacketSize(0, 1u << 30, true), 300'000u);
    // The limit of 65536 applied just to the value returned to that caller; the remembered size is
    // still 300'000.
    EXPECT_EQ(app.CurrentPacketSize(false), 300'000u);
    // Two posts for five updates: the repeated, the limited and the stream update are absent.
    std::vector<std::pair<UINT, WPARAM>> expected = {{appmsg::kPacketSizeChanged, 32768},
                                                     {appmsg::kPacketSizeChanged, 300'000}};
    EXPECT_EQ(app.posted, expected);
    // A configured size fixes it, unannounced.
    app.SetFixedPacketSize(70'000);
    EXPECT_EQ(app.UpdatePacketSize(0, 1u << 30, false), 70'000u);
    EXPECT_EQ(app.posted.size(), 2u);
    // With a fast connection the fallback is 256 KiB once the history ages out.
    app.SetFixedPacketSize(0);
    app.SetFastConnection(false, true);
    // 13'000 ms is 130 buckets, more than the 128 of the ring, so the earlier transfer no longer
    // counts.
    g_packetNowMs += 13'000;
    EXPECT_EQ(app.UpdatePacketSize(0, 1u << 30, false), 262144u);
}

TEST(CorvaneConnectApp, PendingWorkCountsTheRequestEngineTasks) {
    CRecordingApp app;
    EXPECT_EQ(app.GetPendingWorkCount(), 0);
    app.m_sessionTasks[0] = 2;
    app.m_sessionTasks[2] = 1;
    EXPECT_EQ(app.GetPendingWorkCount(), 3);
    // The sign-in tasks count for the wait cursor, not as pending work.
    app.PostBusyStateChange();
    EXPECT_EQ(app.GetPendingWorkCount(), 3);
    // The sign-in task raised above is included here: 2 + 1 + 1 = 4, against 3 pending.
    EXPECT_EQ(app.SessionBusyCount(), 4);
    app.PostBusyStateEnd();
}

// The status tick through the interface: without an installed host (no
// cache to report) it does nothing and does not stay blocked.
class CTickHostForApp final : public IStatusTickHost {
public:
    // A cache manager with a changed index gives the tick a reason to upload; the recorded numbers
    // tell for which server.
    bool HasCacheManager() override { return true; }
    bool CacheIndexChanged() override { return true; }
    void KillStatusTimer() override {}
    void ArmStatusTimer(uint32_t) override {}
    bool StartCacheInfoUpload(int which, const SStatusServer&) override {
        uploads.push_back(which);
        return true;
    }
    std::vector<int> uploads;
};

TEST(CorvaneConnectApp, StatusTickRunsTheInstalledWork) {
    CRecordingApp app;
    app.StatusTick(1);  // no host yet
    CTickHostForApp host;
    app.StatusWork().SetHost(&host);
    // The server and its cache information are both set up before the tick that is expected to
    // upload.
    app.StatusWork().SetServer(CStatusTick::kMainServer, {"http", "archive", 80, "doc", "s1"});
    app.StatusWork().EnableCacheInfo(CStatusTick::kMainServer, true);
    app.StatusTick(1);
    // Exactly one upload: the tick without a host did nothing and did not block this one.
    EXPECT_EQ(host.uploads, (std::vector<int>{CStatusTick::kMainServer}));
    app.StatusWork().SetHost(nullptr);
}

}  // namespace

TEST(CorvaneConnectApp, ASchedulerHoldKeepsTheFourSchedulersFromDispatchingWhileItLives) {
    CRecordingApp app;
    CScheduler http(13, 1, 1, 0, true), download(14, 1, 1, 0, false), images(12, 1, 1, 0, false),
        stream(16, 1, 1, 0, false);
    const std::pair<int, CScheduler*> installed[] = {
        {kObjHttpScheduler, &http}, {kObjDownloadScheduler, &download}, {kObjImageScheduler, &images},
        {kObjStreamScheduler, &stream}};
    for (const auto& [index, scheduler] : installed) app.Install(index, scheduler);
    // The installed application is global state shared with other tests, so it is remembered here
    // and put back at the end.
    CCorvaneConnectApp* const before = ConnectApp();
    {
        // No application installed: nothing is held.
        SetConnectApp(nullptr);
        // The pause must be a named object, since an unnamed one would end with its own statement
        // and the loop would check nothing.
        const CSchedulerPause none;
        for (const auto& [index, scheduler] : installed) EXPECT_EQ(scheduler->GetHoldCount(), 0) << index;
    }
    SetConnectApp(&app);
    {
        const CSchedulerPause outer;
        for (const auto& [index, scheduler] : installed) EXPECT_EQ(scheduler->GetHoldCount(), 1) << index;
        {
            const CSchedulerPause inner;
            // Holds add up, so the inner pause ending leaves the outer one in force with a count
            // of 1.
            for (const auto& [index, scheduler] : installed) EXPECT_EQ(scheduler->GetHoldCount(), 2) << index;
        }
        for (const auto& [index, scheduler] : installed) EXPECT_EQ(scheduler->GetHoldCount(), 1) << index;
    }
    for (const auto& [index, scheduler] : installed) EXPECT_EQ(scheduler->GetHoldCount(), 0) << index;
    SetConnectApp(before);
    // The schedulers are destroyed before the application, so no entry may keep pointing at them.
    for (const auto& [index, scheduler] : installed) app.Install(index, nullptr);
}
