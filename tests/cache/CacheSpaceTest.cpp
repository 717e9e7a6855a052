/*
 * Tests how the manager keeps a cache within its limits: which studies it evicts, how it counts
 * bytes and asks the application for space, and what it may delete on disk. The fixture creates
 * studies with a chosen size, rank and time tag, then calls the manager and looks at the study
 * keys, the byte counts and the folders left. Free disk space comes from a fixture variable, so a
 * test can make the disk run short at will. Several tests run two managers side by side, which
 * share the one recording host.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "platform/LockFile.h"
#include "stream/cache/CacheFolders.h"
#include "stream/cache/CacheFormat.h"
#include "stream/cache/CacheObject.h"
#include "stream/cache/QVCacheManager.h"
#include "tests/cache/CacheTestSupport.h"

namespace {

const std::string kSpaceServer = "http:pacs.example:80/";

class CacheSpaceTest : public ::testing::Test {
protected:
    // The manager is built in the body, when the members it uses are ready. It is declared last
    // and so destroyed first, before the host and the folder.
    CacheSpaceTest() { manager = NewManager(temp.Root(), 8ull << 30); }
    std::unique_ptr<CQVCacheManager> NewManager(const std::string& root, uint64_t maximum) {
        auto m = std::make_unique<CQVCacheManager>(host, root, maximum);
        // The query reads the fixture's variable at the time of the call, so a later change to it
        // reaches managers that already exist.
        m->m_freeQuery = [this](uint64_t& free) {
            free = freeBytes;
            return true;
        };
        // Must follow the replacement of the query; the available figure is then taken from the
        // test's number instead of the real disk.
        m->RefreshAvailable(true);
        return m;
    }
    // A study with one object of the given size, not in use.
    CQVCachedStudy* Study(const std::string& uid, uint32_t size, int32_t usage, int32_t value, uint32_t timeTag) {
        const std::string key = kSpaceServer + uid;
        {
            CRefPtr<CCacheObject> object;
            manager->OpenCacheObject(key, "http://pacs.example/o/" + uid, "DCM", object);
            EXPECT_TRUE(object->AllocateMapping(size, true));
        }
        CQVCachedStudy* study = manager->StudyOf(key);
        study->SetUsage(host.prefetchCycle, usage, value);
        study->SetTimeTag(timeTag);
        return study;
    }
    std::vector<std::string> Keys() {
        auto keys = manager->StudyKeys();
        // Sorted so that the comparisons don't depend on the order in which the manager lists its
        // studies.
        std::sort(keys.begin(), keys.end());
        return keys;
    }

    uint64_t freeBytes = 100ull << 30;
    CTempFolder temp;
    CCacheHostDouble host;
    std::unique_ptr<CQVCacheManager> manager;
};

TEST_F(CacheSpaceTest, MakeSpaceWithRoomLeftFreesNothing) {
    Study("1", 1000, 2, 5, 1);
    EXPECT_TRUE(manager->MakeSpace(1000, 0, 0, false));
    EXPECT_EQ(manager->StudyCount(), 1u);
}

TEST_F(CacheSpaceTest, MakeSpaceEvictsByRankAndSparesRedirects) {
    // One time tag for the four studies, so that the rank alone decides the order.
    const uint32_t now = cachefmt::CacheMinutesNow();
    Study("low", 1000, 2, 5, now);
    Study("high", 1000, 2, 50, now);
    Study("top", 1000, 2, -1, now);  // rank -1: first of all
    Study("mid", 1000, 2, 20, now);
    ASSERT_TRUE(manager->SetRedirect(kSpaceServer + "moved", kSpaceServer + "mid"));
    // The redirected study gets by far the highest value, yet must not be evicted on its own
    // account: it goes only with the study it points to.
    manager->StudyOf(kSpaceServer + "moved")->SetUsage(host.prefetchCycle, 2, 999);
    const int64_t used = manager->UsedBytes();
    // Ask for two studies' worth beyond the maximum.
    EXPECT_TRUE(manager->MakeSpace(uint64_t(8ull << 30) - uint64_t(used) + 2 * 1458, 0, 0, false));
    EXPECT_EQ(Keys(), (std::vector<std::string>{kSpaceServer + "low", kSpaceServer + "mid", kSpaceServer + "moved"}));
    EXPECT_EQ(manager->UsedBytes(), used - 2 * 1458);
    // One group at a time: the next is "mid", and the study redirected to it
    // goes with it; more is to be freed.
    EXPECT_TRUE(manager->MakeSpace(uint64_t(8ull << 30) - uint64_t(manager->UsedBytes()) + 3000, 0, 0, true));
    EXPECT_EQ(Keys(), (std::vector<std::string>{kSpaceServer + "low"}));
}

TEST_F(CacheSpaceTest, RankLimitKeepsLowRanksButNotRankMinusOne) {
    const uint32_t now = cachefmt::CacheMinutesNow();
    Study("a", 100, 2, 5, now);
    Study("b", 100, 2, 50, now);
    Study("c", 100, 2, -1, now);
    // The third argument is the rank limit. Rank 5 lies below 10 and stays, 50 is removed, and -1
    // is removed too although it is the smallest number.
    EXPECT_TRUE(manager->MakeSpace(0, 0, 10, false));
    EXPECT_EQ(Keys(), (std::vector<std::string>{kSpaceServer + "a"}));
}

TEST_F(CacheSpaceTest, PurgeByAgeKeepsYoungStudies) {
    const uint32_t now = cachefmt::CacheMinutesNow();
    // Time tags count minutes and 1440 minutes are a day: this study is three days old against a
    // limit of two, the other one an hour.
    Study("old", 100, 3, 0, now - 3 * 1440);
    Study("young", 100, 3, 0, now - 60);
    manager->PurgeOld(2);
    EXPECT_EQ(Keys(), (std::vector<std::string>{kSpaceServer + "young"}));
}

TEST_F(CacheSpaceTest, MakeSpaceOfEverythingMarksStudiesInUse) {
    Study("idle", 100, 1, 0, 1);
    // Held to the end of the test, which keeps "busy" in use while space is made.
    CRefPtr<CCacheObject> held;
    manager->OpenCacheObject(kSpaceServer + "busy", "http://pacs.example/o/busy", "DCM", held);
    ASSERT_TRUE(held->AllocateMapping(100, true));
    ASSERT_TRUE(manager->SetRedirect(kSpaceServer + "alias", kSpaceServer + "busy"));
    // With zero for the amounts and the rank the call clears everything it can. The idle study
    // goes at once; the one in use and the one redirected to it stay listed, marked for deletion
    // once they are unused.
    EXPECT_TRUE(manager->MakeSpace(0, 0, 0, false));
    EXPECT_EQ(Keys(), (std::vector<std::string>{kSpaceServer + "alias", kSpaceServer + "busy"}));
    EXPECT_TRUE(manager->StudyOf(kSpaceServer + "busy")->DeleteWhenUnused());
    EXPECT_TRUE(manager->StudyOf(kSpaceServer + "alias")->DeleteWhenUnused());
}

TEST_F(CacheSpaceTest, DefaultSizesAndLimits) {
    // The default is half the free space, kept between 1 and 20 GiB: 3 GiB free gives 1.5, 50
    // gives 20 instead of 25, and 1 gives 1 instead of 0.5. When the free space is unknown, the
    // default is 20 GiB.
    EXPECT_EQ(DefaultCacheSizeForFree(true, 3ull << 30), 3ull << 29);
    EXPECT_EQ(DefaultCacheSizeForFree(true, 50ull << 30), 20ull << 30);
    EXPECT_EQ(DefaultCacheSizeForFree(true, 1ull << 30), 1ull << 30);
    EXPECT_EQ(DefaultCacheSizeForFree(false, 0), 20ull << 30);
    EXPECT_GT(DefaultCacheSize(temp.path.string() + "/not/yet/there"), 0u);
    const std::string root = DefaultCacheRoot();
    EXPECT_EQ(root.back(), '/');
    EXPECT_NE(root.find("qvstation/"), std::string::npos) << root;

    // Values that are too small are raised rather than refused: 512 MiB becomes 1 GiB, and a
    // safety size of 0 becomes the host's floor.
    EXPECT_TRUE(manager->SetLimits(512ull << 20, 0));
    EXPECT_EQ(manager->MaximumSize(), 1ull << 30);
    EXPECT_EQ(manager->SafetySize(), host.GetSafetyFloor());
    EXPECT_TRUE(manager->SetLimits(1ull << 30, host.GetSafetyFloor()));
    Study("big", 2000, 1, 0, 1);
    // Adds 2 GiB to the count without writing any file. Together with the study above, the cache
    // now holds slightly more than 2 GiB, so that maximum is refused and the old one stays.
    manager->AddUsed(int64_t(2ull << 30));
    EXPECT_FALSE(manager->SetLimits(2ull << 30, 0)) << "below what the cache holds";
    EXPECT_EQ(manager->MaximumSize(), 1ull << 30);
}

TEST_F(CacheSpaceTest, AccountingAsksForSpace) {
    const int64_t available = manager->AvailableBytes();
    // The last argument marks the bytes as freed: the available figure grows by 1000 and no space
    // is requested.
    manager->AccountBytes(1000, 7, true);
    EXPECT_TRUE(host.spaceRequests.empty());
    EXPECT_EQ(manager->AvailableBytes(), available + 1000);
    // Over the maximum while the disk has room: a request that is not urgent.
    auto small = NewManager(temp.Root("small"), 1ull << 30);
    // One byte above the maximum of 1 GiB is enough for a request, which carries the caller's
    // rank.
    small->AccountBytes(int64_t(1ull << 30) + 1, 9, false);
    ASSERT_EQ(host.spaceRequests.size(), 1u);
    EXPECT_EQ(host.spaceRequests[0].rank, 9u);
    EXPECT_FALSE(host.spaceRequests[0].urgent);
    // The disk itself running short: urgent.
    freeBytes = 1000;
    // The forced refresh makes the manager see the 1000 bytes left; the 5000 accounted next exceed
    // what the disk itself has.
    small->RefreshAvailable(true);
    small->AccountBytes(5000, 1, false);
    EXPECT_TRUE(host.spaceRequests.back().urgent);
    EXPECT_EQ(small->CheckDiskSpace(), 0);
}

TEST_F(CacheSpaceTest, RemoveEmptyFoldersKeepsFoldersWithFiles) {
    const auto base = temp.path / "tree";
    std::filesystem::create_directories(base / "index" / "e1");
    std::filesystem::create_directories(base / "index" / "e2");
    std::ofstream(base / "index" / "CACHE.MAP") << "x";
    std::filesystem::create_directories(base / "keep");
    std::ofstream(base / "keep" / "other.txt") << "x";
    std::filesystem::create_directories(base / "gone" / "deeper");
    // False because files remain below the folder. "index" loses its two empty subfolders but
    // stays for its file, while "gone" can go only after "deeper" inside it has been removed.
    EXPECT_FALSE(RemoveEmptyFolders(base.string(), false));
    EXPECT_TRUE(std::filesystem::exists(base / "index"));
    EXPECT_FALSE(std::filesystem::exists(base / "index" / "e1"));
    EXPECT_FALSE(std::filesystem::exists(base / "index" / "e2"));
    EXPECT_TRUE(std::filesystem::exists(base / "keep" / "other.txt"));
    EXPECT_FALSE(std::filesystem::exists(base / "gone"));
    EXPECT_TRUE(std::filesystem::exists(base));

    // The root's own index and the lock file every viewer on it holds do
    // not stop the walk: emptied study folders go.
    Study("x", 10, 1, 0, 1);
    // Taken before space is made, since the study can't be looked up once it is evicted. The first
    // character of this relative path names the top-level folder checked at the end.
    const std::string folder = manager->StudyOf(kSpaceServer + "x")->Folder();
    EXPECT_TRUE(manager->SaveIndex());
    EXPECT_EQ(manager->ReclaimLeftovers(), 0u);
    ASSERT_TRUE(std::filesystem::exists(temp.Root() + cachefmt::kLockName));
    manager->MakeSpace(0, 0, 0, false);
    manager->RemoveEmptyFolders();
    EXPECT_FALSE(std::filesystem::exists(temp.Root() + folder.substr(0, 1)));
    EXPECT_TRUE(std::filesystem::exists(temp.Root() + "CACHE7.MAP"));
}

TEST_F(CacheSpaceTest, ClearDeletesOnlyInTheCachesOwnFolder) {
    {
        SCOPED_TRACE("a folder with other files is not the cache's");
        const auto foreign = temp.path / "home";
        std::filesystem::create_directories(foreign / "docs");
        std::ofstream(foreign / "docs" / "letter.txt") << "precious";
        // The folder already holds files when the manager is created on it. The clear must leave
        // them alone, and saving must fail with a report instead of putting an index among them.
        auto m = NewManager(foreign.string(), 8ull << 30);
        m->ClearCache();
        EXPECT_TRUE(std::filesystem::exists(foreign / "docs" / "letter.txt"));
        EXPECT_FALSE(m->SaveIndex());
        EXPECT_FALSE(std::filesystem::exists(foreign / "CACHE7.MAP"));
        EXPECT_TRUE(host.Reported(kMsgIndexNotWritten));
    }
    {
        SCOPED_TRACE("the cache's own folder is emptied, its index stays");
        Study("c1", 100, 1, 0, 1);
        CRefPtr<CCacheObject> held;
        // An open object protects the study's entry, not its file: after the clear the key is
        // still listed, but the file is gone.
        manager->OpenCacheObject(kSpaceServer + "c2", "http://pacs.example/o/c2", "DCM", held);
        ASSERT_TRUE(held->AllocateMapping(100, true));
        const std::string heldFile = held->FilePath();
        manager->ClearCache();
        EXPECT_EQ(host.clearBegun, 2);  // with the clear of the foreign folder
        EXPECT_EQ(host.clearEnded, 2);
        EXPECT_EQ(host.progress.back(), 100);
        EXPECT_EQ(Keys(), (std::vector<std::string>{kSpaceServer + "c2"}));
        EXPECT_TRUE(std::filesystem::exists(temp.Root() + "CACHE7.MAP"));
        EXPECT_FALSE(std::filesystem::exists(heldFile));
    }
}

// Two viewers of one user on one cache folder: a clear in one of them
// removes the studies its index lists but not the files of a download the
// other is making; alone on the folder again, a clear empties it.
TEST_F(CacheSpaceTest, ClearBesideAnotherViewerLeavesTheOthersFiles) {
    size_t reclaimed = manager->ReclaimLeftovers();  // joins the folder as a start does
    EXPECT_EQ(reclaimed, 0u);
    Study("mine", 100, 1, 0, 1);
    // The path is noted now because the clear removes the study that knows it.
    const std::string mine = temp.Root() + manager->StudyOf(kSpaceServer + "mine")->Folder();
    auto other = NewManager(temp.Root(), 8ull << 30);
    EXPECT_EQ(other->ReclaimLeftovers(), 0u);
    CRefPtr<CCacheObject> downloading;
    other->OpenCacheObject(kSpaceServer + "theirs", "http://pacs.example/o/theirs", "DCM", downloading);
    ASSERT_TRUE(downloading->AllocateMapping(100, true));
    const std::string theirs = downloading->FilePath();

    // False tells the caller that the folder was not fully emptied, although this manager's own
    // studies are gone and progress still reached 100.
    EXPECT_FALSE(manager->ClearCache()) << "another viewer was there";
    EXPECT_TRUE(manager->StudyKeys().empty());
    EXPECT_FALSE(std::filesystem::exists(mine));
    EXPECT_TRUE(std::filesystem::exists(theirs)) << "the other viewer's download stays";
    EXPECT_EQ(host.progress.back(), 100);

    // The object goes before the manager that opened it. With the second manager gone too, the
    // first is alone on the folder, and its next clear may remove the file left there.
    downloading.Reset();
    other.reset();
    EXPECT_TRUE(manager->ClearCache());
    EXPECT_FALSE(std::filesystem::exists(theirs));
    EXPECT_TRUE(std::filesystem::exists(temp.Root() + "CACHE7.MAP"));
    // The viewer still holds the folder's lock, shared.
    CLockFile alone;
    EXPECT_EQ(alone.TryTake(temp.Root() + cachefmt::kLockName), CLockFile::kHeldElsewhere);
}

TEST_F(CacheSpaceTest, ChangeRootMovesToANewFolder) {
    Study("m", 100, 1, 0, 1);
    ASSERT_TRUE(manager->SaveIndex());
    const std::string old = temp.Root();
    const std::string fresh = temp.Root("moved");
    // Changing to the current root succeeds and must not delete it, although a real move removes
    // the old folder afterwards.
    EXPECT_TRUE(manager->ChangeRoot(old));
    EXPECT_TRUE(manager->ChangeRoot(fresh));
    EXPECT_EQ(manager->Root(), fresh);
    EXPECT_FALSE(std::filesystem::exists(old));
    EXPECT_TRUE(std::filesystem::exists(fresh + "CACHE7.MAP"));
}

}  // namespace
