// The transfers as the prefetch sees the cache: the fixture's study
// evaluated in prefetch mode into the prefetch document is fetched whole,
// keeps the address it came from and the cycle that took it; the same cycle
// and the next one fetch nothing more; the wait between studies answers
// what the prefetch is told.

#include <gtest/gtest.h>

#include <string>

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
