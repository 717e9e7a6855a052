// The viewer's cache at its smallest size, end to end: studies opened one
// after another from the archive overflow it, and the viewer evicts the
// unused studies it ranks first (those used longest ago) until the cache is
// within its size again; the study being downloaded stays. Checked on the
// cache folder and its index on disk.

#include <dcmtk/config/osconfig.h>
#include <dcmtk/oflog/oflog.h>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/program/ServerHosts.h"
#include "platform/Registry.h"
#include "stream/cache/CacheFormat.h"
#include "stream/cache/QVCacheManager.h"
#include "tests/program/ProgramTestSupport.h"
#include "tests/program/QueueWait.h"
#include "tools/SampleStudy.h"

namespace cache_limit {

using namespace program_test;

constexpr const char* kSetupKey = "HKLM\\Software\\Corvane\\Corvane PACS Viewer v7 Setup";
// The smallest cache the viewer starts with.
constexpr uint64_t kLimit = 128ull << 20;
// 72 slices of 512 x 512 16-bit pixels: 36 MiB a study, so three fit in the
// cache and four do not.
constexpr int kSlices = 72;
constexpr int kMatrix = 512;
constexpr int kStudies = 4;

// The cache's minutes clock, driven by the test: an hour passes between the
// openings.
std::atomic<uint32_t> g_minutes{0};
uint32_t TestMinutes() { return g_minutes.load(); }

// Watches the real eviction task: each request for space it answers is
// answered by the program's own space maker.
class CObservedSpaceMaker final : public ICacheSpaceMaker {
public:
    CObservedSpaceMaker(CQVCacheManager& cache, std::function<void()> answered)
        : m_cache(cache), m_maker(cache), m_answered(std::move(answered)) {}
    void MakeSpace(int64_t bytes, uint32_t lowWater, const std::atomic<int32_t>* state) override {
        ++started;
        SAnswer answer{bytes, lowWater, m_cache.UsedBytes(), 0};
        m_maker.MakeSpace(bytes, lowWater, state);
        answer.usedAfter = m_cache.UsedBytes();
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_answers.push_back(answer);
        }
        ++calls;
        m_answered();
    }
    // Answers begun and ended: the application's record of a request is
    // cleared as its task begins, before the eviction has run.
    std::atomic<int> started{0}, calls{0};
    // Each request answered: the bytes and rank asked for and the cache's
    // used bytes before and after, for a failure's message (also once the
    // cache is gone).
    std::string Answers() {
        std::lock_guard<std::mutex> lock(m_lock);
        std::string text = "requests for space answered:\n";
        for (const SAnswer& a : m_answers)
            text += "  bytes " + std::to_string(a.bytes) + ", rank " + std::to_string(a.rank) + ", used " +
                    std::to_string(a.usedBefore) + " -> " + std::to_string(a.usedAfter) + "\n";
        return text;
    }

private:
    struct SAnswer {
        int64_t bytes;
        uint32_t rank;
        int64_t usedBefore, usedAfter;
    };
    CQVCacheManager& m_cache;
    CProgramSpaceMaker m_maker;
    std::function<void()> m_answered;
    std::mutex m_lock;
    std::vector<SAnswer> m_answers;
};

// Frame and preview objects of each study folder below the cache root,
// keyed by the folder's path relative to the root (as the index names it).
std::map<std::string, size_t> FrameFilesByFolder(const fs::path& root) {
    std::map<std::string, size_t> counts;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path kind = it->path().parent_path();
        if (it->is_regular_file(ec) && (kind.filename() == "img" || kind.filename() == "thn"))
            ++counts[kind.parent_path().lexically_relative(root).generic_string()];
    }
    return counts;
}

// The cache index (CACHE7.MAP) as text.
std::string ReadIndex(const fs::path& root) {
    std::ifstream in(root / "CACHE7.MAP", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The folder (relative to the root) the index files a study under; empty
// when the index does not list it.
std::string IndexedFolder(const std::string& index, const std::string& uid) {
    const size_t at = index.find("UID " + uid + "\n");
    if (at == std::string::npos) return {};
    const size_t folderEnd = index.rfind("/\nTIMETAG", at);
    if (folderEnd == std::string::npos || folderEnd == 0) return {};
    const size_t folderStart = index.rfind('\n', folderEnd - 1) + 1;
    return index.substr(folderStart, folderEnd - folderStart);
}

// The bytes of every file below the cache folder.
uint64_t BytesOnDisk(const fs::path& root) {
    uint64_t bytes = 0;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec) && !it->is_symlink(ec)) bytes += it->file_size(ec);
    return bytes;
}

class CacheLimitProgramTest : public ArchiveProgramTest {
public:
    static void SetUpTestSuite() {
        StartArchive([](SFixtureOptions& options, const fs::path& folder) {
            for (int i = 0; i < kStudies; ++i) {
                const fs::path study = folder / ("ct" + std::to_string(i));
                const SSampleStudy written = WriteSampleCT(study.string(), kSlices, 21 + i, kMatrix);
                ASSERT_EQ(written.error, "");
                if (i == 0) options.folder = study.string();
                else options.moreFolders.push_back(study.string());
            }
        });
        if (HasFatalFailure()) return;
        Uids().push_back(SuiteArchive().StudyUid());
        for (const std::string& uid : SuiteArchive().MoreStudyUids()) Uids().push_back(uid);
    }
    static void TearDownTestSuite() {
        Uids().clear();
        ArchiveProgramTest::TearDownTestSuite();
    }
    void SetUp() override {
        // The cache size as the settings keep it.
        CRegistryStore& registry = CRegistryStore::Default();
        ASSERT_TRUE(registry.WriteDword(kSetupKey, "csizeh", 0));
        ASSERT_TRUE(registry.WriteDword(kSetupKey, "csizel", uint32_t(kLimit)));
        g_minutes = cachefmt::CacheMinutesNow();
        cachefmt::SetCacheClock(TestMinutes);
    }
    void TearDown() override {
        ArchiveProgramTest::TearDown();
        cachefmt::SetCacheClock(nullptr);
        CRegistryStore& registry = CRegistryStore::Default();
        registry.DeleteValue(kSetupKey, "csizeh");
        registry.DeleteValue(kSetupKey, "csizel");
    }
    static const std::string& StudyUid(int i) { return Uids()[size_t(i)]; }
    std::string LaunchFile(int i) {
        const fs::path path = home.Root() / ("study" + std::to_string(i) + ".qvs");
        std::string error;
        EXPECT_TRUE(Archive().WriteLaunchText(path.string(), error, StudyUid(i))) << error;
        return path.string();
    }

private:
    static std::vector<std::string>& Uids() {
        static std::vector<std::string> uids;
        return uids;
    }
};

// Four studies of 36 MiB open an hour apart, each closing the one before;
// three fit in the cache, the fourth overflows it. Study 0, used longest ago,
// goes first, the others in the order they were used; the fourth,
// downloading, stays.
TEST_F(CacheLimitProgramTest, FourthStudyOverflowsTheCacheAndTheStudiesUsedLongestAgoGo) {
    std::vector<std::string> launches;
    for (int i = 0; i < kStudies; ++i) launches.push_back(LaunchFile(i));
    int opened = 0;
    bool allLoaded = false;
    std::unique_ptr<CObservedSpaceMaker> maker;
    int64_t usedAtEnd = -1;
    uint64_t maximum = 0;

    // Ends the run once the last study is in, the fourth study's request
    // for space has been answered and no request is left or being answered:
    // the cache has settled.
    int64_t pendingSeen = -1;
    auto settle = [&](CProgram& program) {
        pendingSeen = program.App().PendingCacheSpace().bytes;
        if (!allLoaded || pendingSeen > 0) return;
        if (!maker || maker->calls.load() == 0 || maker->started.load() != maker->calls.load()) return;
        usedAtEnd = program.Cache()->UsedBytes();
        maximum = program.Cache()->MaximumSize();
        PostMessage(program.App().MessageWindow()->Handle(), WM_CLOSE, 0, 0);
    };
    // The user opens the next study, which closes the one shown, as a
    // partner's request comes in: from the message loop, once the loaded
    // notification is over. An hour passes between the openings.
    auto openNext = [&](CProgram& program) {
        const std::string launch = launches[size_t(opened)];
        ++opened;
        program.Post([&program, launch] {
            g_minutes += 60;
            EXPECT_TRUE(program.ExecuteDdeCommand("[open(\"" + launch + "\")]"));
        });
    };
    SViewerHooks hooks;
    hooks.atStart = [&](CProgram& program) {
        ASSERT_NE(program.Cache(), nullptr);
        maker = std::make_unique<CObservedSpaceMaker>(*program.Cache(), [&program, &settle] {
            program.Post([&program, &settle] { settle(program); });
        });
        program.App().SetCacheSpaceMaker(maker.get());
        openNext(program);
    };
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        if (opened < kStudies) {
            openNext(program);
        } else {
            allLoaded = true;
            settle(program);
        }
        return false;
    };
    const SViewerRun run = RunViewer({}, EUntil::Loaded, {}, hooks);
    ASSERT_FALSE(run.timedOut) << "opened " << opened << ", all loaded " << allLoaded << ", answers "
                               << (maker ? maker->calls.load() : -1) << ", pending bytes last seen " << pendingSeen
                               << "\n" << run.AllMessages();
    EXPECT_TRUE(run.messages.empty()) << run.AllMessages();
    ASSERT_EQ(opened, kStudies);
    EXPECT_EQ(maximum, kLimit) << "the cache's limit is the size the settings give";
    ASSERT_NE(maker, nullptr);
    SCOPED_TRACE(maker->Answers());
    EXPECT_GT(maker->calls.load(), 0) << "the viewer asked for space";

    const fs::path root = CacheRoot(home);
    ASSERT_FALSE(root.empty());
    EXPECT_LE(uint64_t(usedAtEnd), kLimit);
    EXPECT_LE(BytesOnDisk(root), kLimit) << "the cache folder is within the limit";
    const std::string index = ReadIndex(root);
    auto listed = [&index](int study) { return !IndexedFolder(index, StudyUid(study)).empty(); };
    EXPECT_FALSE(listed(0)) << "the study used longest ago goes first:\n" << index;
    // How many more go depends on how much of the fourth study the cache
    // counted when it was asked for room (under load most of it may sit in
    // the download's memory, then come at once): study 1 may go too, and
    // study 2 after it; never one used later while one used earlier stays.
    for (int study = 1; study < kStudies - 1; ++study)
        EXPECT_TRUE(!listed(study) || listed(study + 1))
            << "study " << study << " stays while study " << study + 1 << ", used later, went:\n" << index;
    EXPECT_TRUE(listed(3)) << "the study opened last stays:\n" << index;
    for (int study = 0; study < kStudies; ++study) {
        SCOPED_TRACE(study);
        // What the index lists is on disk; what it dropped is gone from there.
        const std::string folder = IndexedFolder(index, StudyUid(study));
        if (!folder.empty()) {
            EXPECT_TRUE(fs::is_directory(root / folder));
        }
    }
    size_t folders = 0;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
        if (it.depth() == 2 && it->is_directory(ec)) ++folders;
    int kept = 0;
    for (int study = 0; study < kStudies; ++study) kept += listed(study) ? 1 : 0;
    EXPECT_EQ(folders, size_t(kept)) << "one study folder per listed study";
}

// The study shown holds its images' cache objects (its package memory):
// opened after two others into a cache smaller than its own and theirs, and
// then asked for a whole cache's worth of room, the eviction takes the
// unused studies by rank and leaves the shown one, its index entry and its
// images' objects and pixels as they were.
TEST_F(CacheLimitProgramTest, AStudyStillShownKeepsItsImagesWhenEverythingElseIsEvicted) {
    const std::vector<int> order = {1, 2, 0};
    std::vector<std::string> launches;
    for (int study : order) launches.push_back(LaunchFile(study));
    size_t opened = 0;
    bool asked = false, settled = false;
    std::unique_ptr<CObservedSpaceMaker> maker;
    CDicomDoc* shown = nullptr;
    SStudyModel before, after;
    size_t shownImages = 0;
    // Counted by study folder: on a slow machine the unused studies' folders
    // (and a closed document's package images) may still be there when the
    // study is shown, and go with the request for room.
    std::map<std::string, size_t> filesBefore, filesAfter;
    int callsBefore = 0;

    auto openNext = [&](CProgram& program) {
        const std::string launch = launches[opened++];
        program.Post([&program, launch] {
            g_minutes += 60;
            EXPECT_TRUE(program.ExecuteDdeCommand("[open(\"" + launch + "\")]"));
        });
    };
    // Once the request for room is answered and none is left: the pixels
    // and the package memory again, then the end.
    auto settle = [&](CProgram& program) {
        if (!asked || settled || program.App().PendingCacheSpace().bytes > 0 || maker->calls.load() <= callsBefore)
            return;
        settled = true;
        CDicomPump counter;
        after = StudyModelOf(*shown, counter);
        filesAfter = FrameFilesByFolder(CacheRoot(home));
        PostMessage(program.App().MessageWindow()->Handle(), WM_CLOSE, 0, 0);
    };
    // The documents closed before still hold their package images while
    // their last frame pumps drain (so their studies are in use); the room is
    // asked for once only the shown study has any, checked after each turn
    // of the message loop.
    CQueueWait alone;
    auto onlyShownHasImages = [&] {
        size_t withImages = 0;
        std::error_code ec;
        for (fs::recursive_directory_iterator it(CacheRoot(home), ec), end; !ec && it != end; it.increment(ec))
            if (it->is_directory(ec) && it->path().filename() == "img" && !fs::is_empty(it->path(), ec)) ++withImages;
        return withImages <= 1;
    };
    auto askForRoom = [&](CProgram& program) {
        filesBefore = FrameFilesByFolder(CacheRoot(home));
        callsBefore = maker->calls.load();
        asked = true;
        program.App().RequestCacheSpace(int64_t(kLimit), UINT32_MAX, true);
    };
    SViewerHooks hooks;
    hooks.atStart = [&](CProgram& program) {
        maker = std::make_unique<CObservedSpaceMaker>(*program.Cache(), [&program, &settle] {
            program.Post([&program, &settle] { settle(program); });
        });
        program.App().SetCacheSpaceMaker(maker.get());
        openNext(program);
    };
    hooks.onLoaded = [&](CProgram& program, CDicomDoc& document) {
        if (opened < order.size()) {
            openNext(program);
            return false;
        }
        // Study 0 is shown: room for a whole cache's worth is asked for, as
        // a download larger than the cache would.
        shown = &document;
        CDicomPump counter;
        before = StudyModelOf(document, counter);
        program.Documents().Manager().ForEachDocumentImage([&](CDcvImage*) { ++shownImages; });
        alone.Until(onlyShownHasImages, [&program, &askForRoom] { askForRoom(program); });
        return false;
    };
    const SViewerRun run = RunViewer({}, EUntil::Loaded, {}, hooks);
    ASSERT_FALSE(run.timedOut) << run.AllMessages();
    EXPECT_TRUE(run.messages.empty()) << run.AllMessages();
    ASSERT_TRUE(settled) << "the request for room was answered";

    ASSERT_FALSE(before.series.empty());
    EXPECT_EQ(after, before) << "the shown study's images keep their pixels";
    EXPECT_GT(shownImages, 0u);

    const fs::path root = CacheRoot(home);
    const std::string index = ReadIndex(root);
    const std::string shownFolder = IndexedFolder(index, StudyUid(0));
    ASSERT_FALSE(shownFolder.empty()) << "the shown study stays:\n" << index;
    EXPECT_TRUE(IndexedFolder(index, StudyUid(1)).empty()) << "unused studies go:\n" << index;
    EXPECT_TRUE(IndexedFolder(index, StudyUid(2)).empty()) << "unused studies go:\n" << index;
    const size_t shownBefore = filesBefore[shownFolder];
    EXPECT_GE(shownBefore, 2 * shownImages) << "the shown study's frames are in the package memory";
    EXPECT_EQ(filesAfter[shownFolder], shownBefore) << "no object an image holds was deleted";
    for (const auto& [folder, files] : filesAfter)
        EXPECT_EQ(folder, shownFolder) << "the evicted studies' objects are gone: " << files << " left";
    // What stays is the study's own (its thumbnail section).
    EXPECT_EQ(shownBefore - FrameFilesByFolder(root)[shownFolder], 2 * shownImages)
        << "the package memory went with the document";
}

}  // namespace cache_limit
