// The program's eviction for the application's make-space task, on a real
// cache: studies go one at a time by rank until the request fits, a study in
// use stays whatever its rank, and a cancelled task stops.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>

#include "app/program/ServerHosts.h"
#include "settings/CorvaneConnectApp.h"
#include "stream/cache/CacheFormat.h"
#include "stream/cache/CacheObject.h"
#include "stream/cache/CachedStudy.h"
#include "stream/cache/QVCacheManager.h"
#include "tests/cache/CacheTestSupport.h"

namespace {

const std::string kServer = "http:pacs.example:80/";
constexpr uint64_t kMaximum = 16ull << 20;
constexpr uint32_t kStudyBytes = 1u << 20;

class CacheUpkeepTest : public ::testing::Test {
protected:
    CacheUpkeepTest() { Open(kMaximum); }
    void Open(uint64_t maximum) {
        cache.reset();
        cache = std::make_unique<CQVCacheManager>(host, temp.Root(), maximum);
        cache->m_freeQuery = [](uint64_t& free) {
            free = 100ull << 30;
            return true;
        };
        cache->RefreshAvailable(true);
    }
    // A study of one object, ranked by its usage value; not in use.
    void Study(const std::string& uid, int32_t value, uint32_t bytes = kStudyBytes) {
        const std::string key = kServer + uid;
        {
            CRefPtr<CCacheObject> object;
            cache->OpenCacheObject(key, "http://pacs.example/o/" + uid, "DCM", object);
            ASSERT_TRUE(object->AllocateMapping(bytes, true));
        }
        cache->StudyOf(key)->SetUsage(host.prefetchCycle, 2, value);
    }
    std::vector<std::string> Uids() {
        std::vector<std::string> uids;
        for (const std::string& key : cache->StudyKeys()) uids.push_back(key.substr(kServer.size()));
        std::sort(uids.begin(), uids.end());
        return uids;
    }
    // What a request for `bytes` more than fit leaves (the cache's own request).
    int64_t Beyond(uint64_t bytes) { return int64_t(kMaximum - uint64_t(cache->UsedBytes()) + bytes); }

    CTempFolder temp;
    CCacheHostDouble host;
    std::unique_ptr<CQVCacheManager> cache;
};

TEST_F(CacheUpkeepTest, EvictsByRankUntilTheRequestFitsAndSparesAStudyInUse) {
    Study("low", 5);
    Study("top", -1);  // rank -1 goes first of all
    Study("high", 50);
    Study("held", -1);
    // An open document holds this one: it is off the eviction list.
    cache->StudyOf(kServer + "held")->BeginUse();
    CProgramSpaceMaker maker(*cache);
    // Room for two studies more than fit: "top" and then "high" go.
    maker.MakeSpace(Beyond(2ull * kStudyBytes - 1), UINT32_MAX, nullptr);
    EXPECT_EQ(Uids(), (std::vector<std::string>{"held", "low"}));
    {
        // The index on disk says so too, written once the eviction ended.
        CCacheHostDouble otherHost;
        CQVCacheManager reread(otherHost, temp.Root(), kMaximum);
        ASSERT_TRUE(reread.ReloadIndex());
        std::vector<std::string> listed;
        for (const std::string& key : reread.StudyKeys()) listed.push_back(key.substr(kServer.size()));
        std::sort(listed.begin(), listed.end());
        EXPECT_EQ(listed, (std::vector<std::string>{"held", "low"}));
    }
    // A request that fits already frees nothing.
    maker.MakeSpace(1000, UINT32_MAX, nullptr);
    EXPECT_EQ(Uids(), (std::vector<std::string>{"held", "low"}));
    // Everything that may go goes, and no more: the held study stays.
    maker.MakeSpace(int64_t(kMaximum), UINT32_MAX, nullptr);
    EXPECT_EQ(Uids(), (std::vector<std::string>{"held"}));
    cache->StudyOf(kServer + "held")->EndUse();
}

// A download's object overflows the cache: the request it makes is answered
// after its bytes are counted, and frees the overflow and the application's
// margin once, not the object's bytes a second time.
TEST_F(CacheUpkeepTest, AnOverflowingObjectIsMadeRoomForOnce) {
    constexpr uint32_t kMiB = 1u << 20;
    Open(64ull << 20);
    Study("oldest", 30, 12 * kMiB);
    Study("older", 20, 12 * kMiB);
    Study("newest", 10, 12 * kMiB);
    host.spaceRequests.clear();
    {
        // The study being downloaded is in use; its 30 MiB object takes the
        // count to 66 MiB.
        const std::string key = kServer + "downloading";
        CRefPtr<CCacheObject> object;
        cache->OpenCacheObject(key, "http://pacs.example/o/downloading", "DCM", object);
        cache->StudyOf(key)->BeginUse();
        ASSERT_TRUE(object->AllocateMapping(30 * kMiB, true));
    }
    ASSERT_EQ(host.spaceRequests.size(), 1u) << "the overflow asks for room";
    EXPECT_FALSE(host.spaceRequests[0].urgent);
    // The application answers later with at least its smallest request:
    // 66 MiB and the 20 MiB margin are 22 MiB over, which two studies free.
    const int64_t asked = std::max(host.spaceRequests[0].bytes, CCorvaneConnectApp::kMinimumSpaceRequest);
    CProgramSpaceMaker maker(*cache);
    maker.MakeSpace(asked, host.spaceRequests[0].rank, nullptr);
    EXPECT_EQ(Uids(), (std::vector<std::string>{"downloading", "newest"}));
    EXPECT_EQ(cache->UsedBytes(), int64_t(42 * kMiB + 2 * cachefmt::kHeaderSize));
    cache->StudyOf(kServer + "downloading")->EndUse();
}

TEST_F(CacheUpkeepTest, ACancelledTaskEvictsNothing) {
    Study("a", 5);
    Study("b", 6);
    const std::atomic<int32_t> cancelled{2};
    CProgramSpaceMaker maker(*cache);
    maker.MakeSpace(Beyond(2ull * kStudyBytes), UINT32_MAX, &cancelled);
    EXPECT_EQ(Uids(), (std::vector<std::string>{"a", "b"}));
}

}  // namespace
