#include "settings/CorvaneConnectApp.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <thread>
#include <vector>

#include "settings/AppMessages.h"

namespace {

// Records what the interface posts instead of reaching a window.
class CRecordingApp final : public CCorvaneConnectApp {
public:
    int GetCurrentDocumentId() override { return currentDocument; }
    LRESULT SendToMessageWindow(UINT msg, WPARAM, LPARAM) override {
        sent.push_back(msg);
        return 0;
    }
    BOOL PostToMessageWindow(UINT msg, WPARAM w, LPARAM) override {
        std::lock_guard lock(mutex);
        posted.push_back({msg, w});
        return TRUE;
    }
    void PumpMessages(UINT, UINT) override {}
    std::string GetProductVersionText() override { return "Corvane PACS Viewer Version 0.1.0"; }
    bool UsePackedThumbnails() override { return true; }

    void OnSessionUnused(bool second) override { unused.push_back(second); }
    void OnModalStateBegins() override { ++begins; }
    void OnModalStateEnds() override { ++ends; }

    int currentDocument = -1;
    std::vector<UINT> sent;
    std::vector<std::pair<UINT, WPARAM>> posted;
    std::vector<bool> unused;
    int begins = 0, ends = 0;
    std::mutex mutex;
};

TEST(CorvaneConnectApp, LockNamesAndObjectTable) {
    CRecordingApp app;
    const char* names[] = {"CACHEDSTUDYLIST", "UNMANAGEDCOLIST", "PUMPLIST", "CACHE", "RTFCONVERTER", "DOCUPDATE",
                           "PUMPMESSAGEDATAMUTEX", "IMAGELIST", "REPORTDRAWERLIST", "IMAGEPANEL", "CRASH", "Max"};
    for (int i = 0; i < 12; ++i) EXPECT_STREQ(CCorvaneConnectApp::GetLockName(i), names[i]) << i;
    EXPECT_STREQ(CCorvaneConnectApp::GetLockName(12), "");
    EXPECT_STREQ(CCorvaneConnectApp::GetLockName(-1), "");
    for (int i = 0; i < kLockCount; ++i) EXPECT_EQ(app.GetObject(i) == nullptr, i == kLockPumpList) << i;
    // The object table is empty until the application fills it; the
    // auxiliary scheduler entry always is.
    for (int i = kLockCount; i < kObjectTableEnd; ++i) EXPECT_EQ(app.GetObject(i), nullptr);
    EXPECT_EQ(app.GetObject(kObjectTableEnd), nullptr);
    EXPECT_EQ(app.AcquireNamedLock(kLockPumpList), nullptr);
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
    ASSERT_EQ(app.posted.size(), 2u);
    for (auto& p : app.posted) EXPECT_EQ(p.first, appmsg::kBusyStateChanged);
    // Another session task keeps the count above 0: the sign-in task alone
    // does not make the viewer idle or busy.
    app.posted.clear();
    app.m_sessionTasks[1] = 1;
    app.PostBusyStateChange();
    app.PostBusyStateEnd();
    EXPECT_TRUE(app.posted.empty());
}

TEST(CorvaneConnectApp, SessionUseEndsAtZero) {
    CRecordingApp app;
    EXPECT_EQ(app.AddSessionUse(false), 1);
    EXPECT_EQ(app.AddSessionUse(true), 1);
    EXPECT_EQ(app.AddSessionUse(false), 2);
    EXPECT_EQ(app.ReleaseSessionUse(false), 1);
    EXPECT_TRUE(app.unused.empty());
    EXPECT_EQ(app.ReleaseSessionUse(false), 0);
    EXPECT_EQ(app.ReleaseSessionUse(true), 0);
    EXPECT_EQ(app.unused, (std::vector<bool>{false, true}));
}

TEST(CorvaneConnectApp, ModalStateTellsFramesOnFirstAndLast) {
    CRecordingApp app;
    EXPECT_TRUE(app.IsModalStateFree());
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
    EXPECT_EQ(app.ends, 1);
}

TEST(CorvaneConnectApp, ModalStateCountIsExactUnderThreads) {
    CRecordingApp app;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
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
    EXPECT_EQ(app.GetCacheSafetyForSize(int64_t{1000} << 20), (int64_t{100} << 20) + (int64_t{10} << 20));
    EXPECT_EQ(app.GetCacheSafetyWithTenPercent(1000), (int64_t{100} << 20) + 100);
    app.SetMachineCacheSafety(50, 40);  // the percentage is at most 10
    EXPECT_EQ(app.GetCacheSafetyForSize(1000), (int64_t{50} << 20) + 100);
    EXPECT_EQ(CCorvaneConnectApp::GetServerKey("https", "pacs", 70000), "https:pacs:4464");
    EXPECT_EQ(CCorvaneConnectApp::JoinPath("a", "b"), "a/b");
    EXPECT_EQ(app.GetFrameUrlPrefix(false), "/cases/frame.jsp?f=");
    EXPECT_EQ(app.GetDocumentUrlPrefix(true), "/cases/document.jsp?f=");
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

int64_t g_nowMs = 0;
int64_t TestClock() { return g_nowMs; }

TEST(CorvaneConnectApp, TransferBucketsSpreadAndAge) {
    CRecordingApp app;
    app.SetTransferClock(&TestClock);
    g_nowMs = 1'000'000;
    app.AddTransferSample(1000, 450);  // 5 buckets of 200
    EXPECT_EQ(app.TransferBytesInWindow(), 1000);
    app.AddTransferSample(7, 0);  // one bucket
    EXPECT_EQ(app.TransferBytesInWindow(), 1007);
    // The ring covers 128 buckets ending with the current one: the oldest
    // of the five (4 buckets back) leaves 124 steps later.
    g_nowMs += 100 * 123;
    EXPECT_EQ(app.TransferBytesInWindow(), 1007);
    g_nowMs += 100;
    EXPECT_EQ(app.TransferBytesInWindow(), 807);
    g_nowMs += 100 * 3;
    EXPECT_EQ(app.TransferBytesInWindow(), 207);  // the sample's own bucket, with the 7, is the last
    g_nowMs += 100;
    EXPECT_EQ(app.TransferBytesInWindow(), 0);
    g_nowMs += 100 * 500;
    app.AddTransferSample(1'000'000, 60'000);  // at most 128 buckets
    EXPECT_EQ(app.TransferBytesInWindow(), 1'000'000);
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
    EXPECT_EQ(app.RaiseRefreshGeneration(), 2);
    const std::string ip = app.GetLocalIp();
    int parts[4];
    ASSERT_EQ(std::sscanf(ip.c_str(), "%d.%d.%d.%d", &parts[0], &parts[1], &parts[2], &parts[3]), 4) << ip;
    EXPECT_EQ(app.GetLocalIp(), ip);  // resolved once
}

}  // namespace
