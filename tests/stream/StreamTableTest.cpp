// The stream scheduler's table without sockets: request texts, stage-by-stage
// requests of progressive images, displays of complete stages, which
// connections are woken, and the eviction of idle connections.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "stream/StreamScheduler.h"
#include "stream/cache/QVCacheManager.h"
#include "tests/cache/CacheTestSupport.h"
#include "tests/stream/StreamTestSupport.h"

namespace {

// A wavelet-like pump: decode stages end at 1000, 4000 and 16000 bytes.
class CProgressiveImage : public CTestImage {
public:
    using CTestImage::CTestImage;
    // The base pump is not asked for stages here, while this one is, so its requests are cut at
    // stage ends.
    bool IsProgressive() override { return true; }
    // Indexes 0 to 2 give the three ends and anything else gives -1, which is how a caller learns
    // that no further stage exists.
    int64_t GetStageEnd(int32_t i) override {
        static const int64_t ends[] = {1000, 4000, 16000};
        return i >= 0 && i < 3 ? ends[i] : -1;
    }
    // The answer stays at 1000 whatever has been received or shown; the later ends come only from
    // GetStageEnd.
    int64_t GetNextStageEnd() override { return 1000; }
};

class StreamTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        cache = std::make_unique<CQVCacheManager>(cacheHost, temp.Root(), 8ull << 30);
        // A fixed 100 GiB of free space keeps the cache's behaviour independent of the disk the
        // tests run on.
        cache->m_freeQuery = [](uint64_t& free) {
            free = 100ull << 30;
            return true;
        };
        // Set before the scheduler is built, so that every time it reads comes from host.clock.
        host.drivenClock = true;
        scheduler = std::make_unique<CStreamScheduler>(host);
    }
    void TearDown() override {
        // The scheduler goes first because it uses the host's schedulers; draining then finishes
        // the tasks already handed on while the cache and its folder still exist.
        scheduler.reset();
        host.DrainSchedulers();
    }

    // The address in which is the study's identity and the int behind it is never read. Each port
    // gives its own stream key, for example key7001 for 7001.
    SStreamStudy Study(const int* which, uint16_t port) {
        SStreamStudy study;
        study.study = which;
        study.streamKey = "key" + std::to_string(port);
        study.scheme = "http";
        study.host = "127.0.0.1";
        study.jettyPort = port;
        return study;
    }

    // The returned reference keeps the image alive after its entry has left the table, so a test
    // can still read its counters.
    template <class Image = CTestImage>
    CRefPtr<CTestImage> Add(const std::string& name, int32_t priority, const int* study) {
        CRefPtr<CCacheObject> object;
        cache->OpenCacheObject("http:127.0.0.1/study", "http://127.0.0.1/frames/" + name, "raw", object);
        CRefPtr<CTestImage> image(new Image(study, name, priority, object));
        scheduler->Add(new CTestReadTask(image, priority, "http://127.0.0.1:1", "s"));
        return image;
    }

    // Matches by object identity, not by name. The result is -1 once the entry has gone, so check
    // it before passing it to Entry.
    int32_t SlotOf(const CRefPtr<CTestImage>& image) {
        for (int32_t slot : scheduler->ActiveSlots())
            if (scheduler->Entry(slot).image == image.Get()) return slot;
        return -1;
    }

    // Members are destroyed in reverse order: the scheduler before its host, and the cache before
    // its host and folder.
    CTempFolder temp;
    CCacheHostDouble cacheHost;
    std::unique_ptr<CQVCacheManager> cache;
    CStreamHostDouble host;
    std::unique_ptr<CStreamScheduler> scheduler;
    int studyA = 0, studyB = 0;
};

TEST_F(StreamTableTest, RequestsNameEachEntryOnceThenContinueFromTheirPosition) {
    auto* connection = scheduler->AttachConnectionForTest(Study(&studyA, 7001));
    EXPECT_EQ(scheduler->BuildRequest(*connection), "") << "an empty table sends nothing";
    auto high = Add("a/1_0.raw", 600, &studyA);
    auto low = Add("a/2_0.raw", 500, &studyA);
    const std::string h = std::to_string(SlotOf(high)), l = std::to_string(SlotOf(low));
    // The empty call above used up a number: this text is T3, whereas a first call is T2 in the
    // other tests. Priority 600 comes before 500.
    EXPECT_EQ(scheduler->BuildRequest(*connection), "T3:" + h + ";-1;-1;a/1_0.raw;0;-1:" + l + ";-1;-1;a/2_0.raw;0;-1");
    // Entries already named carry 0 and 1 in the second field instead of -1, and their fifth field
    // turns from 0 to -1.
    EXPECT_EQ(scheduler->BuildRequest(*connection), "T4:" + h + ";0;-1;a/1_0.raw;-1;-1:" + l + ";1;-1;a/2_0.raw;-1;-1");
    EXPECT_TRUE(high->streamServed.load());
}

TEST_F(StreamTableTest, ProgressiveImagesAreAskedForOneStageAtATime) {
    auto* connection = scheduler->AttachConnectionForTest(Study(&studyA, 7001));
    auto a = Add<CProgressiveImage>("p/a_0.raw", 500, &studyA);
    auto b = Add<CProgressiveImage>("p/b_0.raw", 500, &studyA);
    const std::string sa = std::to_string(SlotOf(a)), sb = std::to_string(SlotOf(b));
    // The two images take turns while the ends climb through 1000, 4000 and 16000 to -1. Only the
    // first mention of each image has 0 in the fifth field.
    EXPECT_EQ(scheduler->BuildRequest(*connection),
              "T2:" + sa + ";-1;-1;p/a_0.raw;0;1000:" + sb + ";-1;-1;p/b_0.raw;0;4000:" + sa +
                  ";-1;-1;p/a_0.raw;-1;16000:" + sb + ";-1;-1;p/b_0.raw;-1;-1:" + sa + ";-1;-1;p/a_0.raw;-1;-1");
}

TEST_F(StreamTableTest, ACompleteStageIsShownAndTheWholeObjectFinishesThePump) {
    auto* connection = scheduler->AttachConnectionForTest(Study(&studyA, 7001));
    auto a = Add<CProgressiveImage>("p/a_0.raw", 500, &studyA);
    auto b = Add<CProgressiveImage>("p/b_0.raw", 500, &studyA);
    scheduler->BuildRequest(*connection);
    const int32_t slot = SlotOf(a);
    // Read after BuildRequest, so that the blocks below are delivered under the request that named
    // the entry.
    const int32_t request = connection->requestCounter;
    std::vector<uint8_t> bytes(20000);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 13);
    scheduler->AddData(*connection, request, slot, 0, bytes.data(), 1000, 20000);
    // The first 1000 bytes fill stage one exactly, so the next end to wait for is 4000.
    EXPECT_EQ(scheduler->Entry(slot).nextLevel, 4000);
    EXPECT_EQ(scheduler->Entry(slot).shown, 1000);
    scheduler->AddData(*connection, request, slot, 1000, bytes.data() + 1000, 19000, 20000);
    EXPECT_EQ(SlotOf(a), -1) << "a whole object leaves the table";
    host.DrainSchedulers();   // runs the finishing work
    // The second block crosses 4000 and 16000 but also completes the object (1000 + 19000 =
    // 20000), so it leads to OnDataComplete and not to another ResumeDecode.
    EXPECT_EQ(a->levels.load(), 1);
    EXPECT_EQ(a->completed.load(), 1);
    EXPECT_TRUE(a->Stored() == std::string(bytes.begin(), bytes.end()));
    EXPECT_EQ(b->completed.load(), 0);
}

TEST_F(StreamTableTest, CancellingWakesExactlyTheConnectionsOfTheCancelledEntries) {
    auto* first = scheduler->AttachConnectionForTest(Study(&studyA, 7001));
    auto* second = scheduler->AttachConnectionForTest(Study(&studyB, 7002));
    auto image = Add("a/1_0.raw", 500, &studyA);
    // Both flags are cleared after the setup, so a flag found set below can only come from the
    // cancellation.
    first->urgent = false;
    second->urgent = false;
    scheduler->CancelRunning(kTaskMaskAll, 0);
    EXPECT_TRUE(first->urgent.load());
    EXPECT_FALSE(second->urgent.load());
    EXPECT_TRUE(scheduler->Entry(SlotOf(image)).task->IsCancelled()) << "mask 7 cancels in place";
    // A cancelled entry is dropped by the next request, which then names
    // nothing: the server's outstanding work is replaced by none.
    EXPECT_EQ(scheduler->BuildRequest(*first), "T2");
    EXPECT_TRUE(scheduler->ActiveSlots().empty());
}

TEST_F(StreamTableTest, AStudyOfANewServerEvictsTheConnectionIdleLongest) {
    scheduler->SetStreaming(true);
    int studies[6] = {};
    for (int i = 0; i < 6; ++i) scheduler->AttachConnectionForTest(Study(&studies[i], uint16_t(7001 + i)));
    // Two connections lose their studies, the one at 7003 first.
    host.clock = 5000;
    // Only the order of the two times matters: 5000 is earlier than 9000, so the connection of
    // studies[2] has been idle longer.
    scheduler->UnregisterStudy(&studies[2]);
    host.clock = 9000;
    scheduler->UnregisterStudy(&studies[4]);
    // Losing its study does not close a connection; all six stay until a new one needs the room.
    ASSERT_EQ(scheduler->ConnectionCount(), 6u);
    int another = 0;
    SStreamStudy study = Study(&another, 1);   // nothing listens there
    ASSERT_TRUE(scheduler->RegisterStudy(study));
    // Still six, because one connection was evicted and one was added. The checks below show that
    // it was the idle one at 7003 and not one in use.
    EXPECT_EQ(scheduler->ConnectionCount(), 6u);
    EXPECT_EQ(scheduler->ConnectionOfStudy(&studies[2]), nullptr);
    EXPECT_NE(scheduler->ConnectionOfStudy(&studies[3]), nullptr);
    EXPECT_NE(scheduler->ConnectionOfStudy(&another), nullptr);
}

}   // namespace
