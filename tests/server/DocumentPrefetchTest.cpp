// The transfers as the prefetch sees the cache: the fixture's study
// evaluated in prefetch mode into the prefetch document is fetched whole,
// keeps the address it came from and the cycle that took it, and leaves
// nothing of itself in the document; the same cycle and the next one fetch
// nothing more; the wait between studies answers what the prefetch is told.
// A reader who opens the study while its prefetch runs takes the download
// over.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "documents/DicomDoc.h"
#include "documents/LaunchText.h"
#include "documents/MultiDicomDocManager.h"
#include "server/DocumentTransfers.h"
#include "server/PrefetchRequest.h"
#include "settings/CorvaneConnectApp.h"
#include "stream/cache/CachedStudy.h"
#include "tests/server/DocumentSessionTest.h"

namespace {

class DocumentPrefetchTest : public DocumentSessionTest {
protected:
    int Prefetch(int cycle) {
        manager->App().prefetchCycle = cycle;
        return EvaluateQVSFile(*manager->PrefetchDocument(), fixture->LaunchText(), 2, false, manager->App(),
                               documentHost, *transfers);
    }
    std::string StudyKey() const {
        return CCorvaneConnectApp::BuildServerPath({"http", "127.0.0.1", fixture->Port()}, fixture->StudyUid());
    }
    // The documents whose first series started are noted from now on.
    void NoteSeriesStarts() {
        transfers->onSeriesStarted = [this](int id) {
            std::lock_guard hold(m_startedLock);
            m_started.insert(id);
            m_startedChanged.notify_all();
        };
    }
    bool WaitSeriesStarted(int id) {
        std::unique_lock hold(m_startedLock);
        return m_startedChanged.wait_for(hold, std::chrono::seconds(60), [&] { return m_started.count(id) > 0; });
    }

private:
    std::mutex m_startedLock;
    std::condition_variable m_startedChanged;
    std::set<int> m_started;
};

}  // namespace

TEST_F(DocumentPrefetchTest, APrefetchedStudyIsHeldWholeAndTakenOncePerCycle) {
    StartFixture(false);
    // Background reads go to the prefetch server's session.
    CPrefetchServer server(connection);
    server.SetConfigured({"http", "127.0.0.1", fixture->Port()});
    ASSERT_TRUE(server.Connect(false));
    const SCachedStudyState none = transfers->CachedStudy(StudyKey());
    EXPECT_EQ(none.sharePercent, 0);
    EXPECT_EQ(none.cycle, -1);
    EXPECT_EQ(none.url, "");
    EXPECT_TRUE(transfers->MakeCacheRoom()) << "an 8 GiB cache has room";

    ASSERT_EQ(Prefetch(1), kLaunchOk);
    ASSERT_TRUE(WaitLoadingEnded(1));
    EXPECT_EQ(fixture->Count(EFixtureKind::Study), 1u);
    const SCachedStudyState fetched = transfers->CachedStudy(StudyKey());
    EXPECT_EQ(fetched.sharePercent, 100);
    EXPECT_EQ(fetched.url, fixture->BaseUrl() + "/cases/kesto.jsp?f=" + fixture->StudyUid());
    EXPECT_EQ(fetched.cycle, 1);
    CQVCachedStudy* study = cache->StudyOf(StudyKey());
    ASSERT_NE(study, nullptr);
    EXPECT_EQ(study->GetUsage(), 2) << "prefetched";
    EXPECT_EQ(manager->App().studyPumpsStarted, 0) << "an open's count stays the open's";
    // Nothing of it stays in memory: the prefetch document files no study.
    size_t images = 0;
    manager->PrefetchDocument()->ForEachImage([&](CDcvImage*) { ++images; });
    EXPECT_EQ(manager->PrefetchDocument()->StudyCount(), 0);
    EXPECT_EQ(images, 0u);

    // Marked by this cycle: not even looked at again.
    ForgetLoadingEnded(1);
    ASSERT_EQ(Prefetch(1), kLaunchOk);
    // The next cycle finds it whole at the same address: marked, not fetched.
    ASSERT_EQ(Prefetch(2), kLaunchOk);
    EXPECT_EQ(fixture->Count(EFixtureKind::Study), 1u);
    EXPECT_FALSE(LoadingEnded(1));
    EXPECT_EQ(transfers->CachedStudy(StudyKey()).cycle, 2);

    // The wait between studies: idle transfers go on, the prefetch's own answer wins.
    EXPECT_EQ(transfers->WaitPrefetchIdle(), 0);
    for (const int answer : {1, 2}) {
        transfers->prefetchGoOn = [answer] { return answer; };
        EXPECT_EQ(transfers->WaitPrefetchIdle(), answer);
    }
    // Told to stop, the evaluation ends after the study it queued.
    transfers->prefetchGoOn = [] { return 1; };
    cache->StudyOf(StudyKey())->m_packedUrl = "http://elsewhere/study";
    EXPECT_EQ(Prefetch(3), kLaunchInvalid);
    transfers->prefetchGoOn = nullptr;
    EXPECT_TRUE(WaitLoadingEnded(1));
}

// The reader opens the study while the archive holds the second half of
// the prefetch's reply: the open takes the download over and its first
// series starts from what came so far, before the archive sends the rest;
// once it does, the study is whole in the reader's document and the cache,
// read once.
TEST_F(DocumentPrefetchTest, AStudyOpenedWhileItsPrefetchRunsTakesTheDownloadOver) {
    StartFixture(false);
    CPrefetchServer server(connection);
    server.SetConfigured({"http", "127.0.0.1", fixture->Port()});
    ASSERT_TRUE(server.Connect(false));
    NoteSeriesStarts();
    fixture->HoldRepliesPartway("/cases/kesto.jsp", 50);
    int result = -1;
    std::thread prefetch([&] { result = Prefetch(1); });
    ASSERT_TRUE(fixture->WaitForCount(EFixtureKind::Held, 1, std::chrono::seconds(120)));
    CDicomDoc* doc = manager->OpenDocumentFile(WriteLaunchFile("opened.qvs").string());
    ASSERT_NE(doc, nullptr);
    const int id = doc->Id();
    EXPECT_TRUE(WaitSeriesStarted(id)) << "the open waited for the prefetch";
    EXPECT_FALSE(LoadingEnded(id));
    EXPECT_EQ(transfers->CountPumps(7, 1), 0) << "the download is the open's now";
    EXPECT_EQ(transfers->CountPumps(3, id), 2) << "the download and the open's reading of it";
    EXPECT_EQ(fixture->Count(EFixtureKind::Study), 1u) << "the open asked nothing";
    fixture->ReleaseHeld();
    prefetch.join();
    EXPECT_EQ(result, kLaunchOk);
    ASSERT_TRUE(WaitLoadingEnded(id));
    manager->OnLoadingEnded(id);
    EXPECT_EQ(fixture->Count(EFixtureKind::Study), 1u) << "read once, by the prefetch";
    size_t opened = 0, prefetched = 0;
    doc->ForEachImage([&](CDcvImage*) { ++opened; });
    manager->PrefetchDocument()->ForEachImage([&](CDcvImage*) { ++prefetched; });
    EXPECT_EQ(doc->StudyCount(), 1);
    EXPECT_EQ(prefetched, 0u);
    const SCachedStudyState cached = transfers->CachedStudy(StudyKey());
    EXPECT_EQ(cached.sharePercent, 100);
    EXPECT_EQ(cached.url, fixture->BaseUrl() + "/cases/kesto.jsp?f=" + fixture->StudyUid());
    // Nothing was lost: the study the cache replays has as many images.
    CloseAndWait(doc);
    CDicomDoc* again = OpenLaunchFile(WriteLaunchFile("again.qvs"));
    ASSERT_NE(again, nullptr);
    size_t replayed = 0;
    again->ForEachImage([&](CDcvImage*) { ++replayed; });
    EXPECT_GT(opened, 0u);
    EXPECT_EQ(opened, replayed);
    EXPECT_EQ(fixture->Count(EFixtureKind::Study), 1u);
}

// The reader closes a study that took its prefetch's download over before
// the archive sent the rest: the open's reading of the download ends with
// its document (which goes at once), the download is the prefetch's again
// and brings the study whole into the cache, where the next open finds it.
TEST_F(DocumentPrefetchTest, AStudyClosedAfterItTookItsPrefetchOverLeavesTheDownloadToThePrefetch) {
    StartFixture(false);
    CPrefetchServer server(connection);
    server.SetConfigured({"http", "127.0.0.1", fixture->Port()});
    ASSERT_TRUE(server.Connect(false));
    NoteSeriesStarts();
    fixture->HoldRepliesPartway("/cases/kesto.jsp", 50);
    int result = -1;
    std::thread prefetch([&] { result = Prefetch(1); });
    ASSERT_TRUE(fixture->WaitForCount(EFixtureKind::Held, 1, std::chrono::seconds(120)));
    CDicomDoc* doc = manager->OpenDocumentFile(WriteLaunchFile("opened.qvs").string());
    ASSERT_NE(doc, nullptr);
    const int closedId = doc->Id();
    // Closed once it reads the download: its reading has no task of its own.
    ASSERT_TRUE(WaitSeriesStarted(closedId));
    CloseAndWait(doc);
    EXPECT_EQ(transfers->CountPumps(7, closedId), 0) << "the open's reading went with its document";
    EXPECT_EQ(transfers->CountPumps(7, 1), 1) << "the prefetch's download again";
    fixture->ReleaseHeld();
    prefetch.join();
    EXPECT_EQ(result, kLaunchOk);
    ASSERT_TRUE(WaitLoadingEnded(1));
    EXPECT_EQ(transfers->CachedStudy(StudyKey()).sharePercent, 100);
    CDicomDoc* again = OpenLaunchFile(WriteLaunchFile("again.qvs"));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(fixture->Count(EFixtureKind::Study), 1u) << "read once, by the prefetch";
    size_t images = 0;
    again->ForEachImage([&](CDcvImage*) { ++images; });
    EXPECT_GT(images, 0u);
}

// The room a prefetch request may fill is the cache's free room when its
// list came: with less than a hundredth of the cache free nothing is
// fetched, with room the study is; once the cache has grown by the room,
// the next study would not be started.
TEST_F(DocumentPrefetchTest, APrefetchFillsOnlyTheRoomItsRequestWasGiven) {
    StartFixture(false);
    CPrefetchServer server(connection);
    server.SetConfigured({"http", "127.0.0.1", fixture->Port()});
    ASSERT_TRUE(server.Connect(false));
    const uint64_t maximum = cache->MaximumSize();
    const int64_t usedBefore = cache->UsedBytes();
    // Other studies fill all but a two-hundredth of it.
    const uint64_t others = maximum - maximum / 200 - uint64_t(usedBefore);
    cache->AddUsed(int64_t(others));
    EXPECT_EQ(transfers->SetPrefetchSpaceBudget(), 0u);
    EXPECT_FALSE(transfers->PrefetchRoomLeft());
    EXPECT_EQ(Prefetch(1), kLaunchCacheFull);
    EXPECT_EQ(fixture->Count(EFixtureKind::Study), 0u) << "nothing asked for";
    EXPECT_EQ(transfers->CachedStudy(StudyKey()).sharePercent, 0);

    // They are gone: the next request has the room.
    cache->SubtractUsed(others);
    const uint64_t budget = transfers->SetPrefetchSpaceBudget();
    EXPECT_EQ(budget, maximum - uint64_t(cache->UsedBytes()));
    EXPECT_TRUE(transfers->PrefetchRoomLeft());
    ASSERT_EQ(Prefetch(2), kLaunchOk);
    ASSERT_TRUE(WaitLoadingEnded(1));
    EXPECT_EQ(fixture->Count(EFixtureKind::Study), 1u);
    EXPECT_EQ(transfers->CachedStudy(StudyKey()).sharePercent, 100);
    EXPECT_TRUE(transfers->PrefetchRoomLeft()) << "a small study leaves room";
    // Grown by the whole budget since it was set: no further study starts.
    const int64_t grown = cache->UsedBytes() - (int64_t(maximum) - int64_t(budget));
    cache->AddUsed(int64_t(budget) - grown);
    EXPECT_FALSE(transfers->PrefetchRoomLeft());
    cache->SubtractUsed(uint64_t(int64_t(budget) - grown));
}
