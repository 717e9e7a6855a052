#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

#include "dicom/KestoloProcess.h"
#include "platform/LockFile.h"
#include "stream/cache/CacheFormat.h"
#include "stream/cache/KestoloMemory.h"
#include "stream/cache/QVCacheManager.h"
#include "tests/cache/CacheTestSupport.h"
#include "tests/dicom/ImageProcessSupport.h"

namespace {

const std::string kMemoryServerKey = "http:pacs.example:80/1.2.3";

std::vector<uint8_t> Bytes(const CRefPtr<CCacheObject>& object, uint32_t size) {
    uint8_t* data = object->MapView();
    if (!data) return {};
    std::vector<uint8_t> bytes(data, data + size);
    object->ReleaseView();
    return bytes;
}

class KestoloMemoryTest : public ::testing::Test {
protected:
    KestoloMemoryTest() : cache(host, temp.Root(), 8ull << 30) {
        cache.m_freeQuery = [](uint64_t& free) {
            free = 100ull << 30;
            return true;
        };
    }
    CTempFolder temp;
    CCacheHostDouble host;
    CQVCacheManager cache;
};

// The same object taken apart into the heap store and into cache objects
// gives the same frames and previews.
TEST_F(KestoloMemoryTest, FramesAndPreviewsLandInCacheObjects) {
    MonoSpec spec;
    spec.frames = 3;
    auto reference = MakeMonoObject(spec);
    auto object = MakeMonoObject(spec);
    CMemoryExtractedDataStore heap;
    ASSERT_EQ(CKestoloProcess(reference->getDataset(), "object", heap).Process(), 0);
    std::vector<std::string> files;
    {
        CKestoloMemory memory(cache, kMemoryServerKey);
        ASSERT_EQ(CKestoloProcess(object->getDataset(), "object", memory).Process(), 0);
        EXPECT_TRUE(memory.HasThumbnails());
        for (int32_t n = 1; n <= 3; ++n) {
            SCOPED_TRACE(n);
            const auto* expected = heap.Find(n);
            ASSERT_NE(expected, nullptr);
            ASSERT_TRUE(memory.Image(n));
            EXPECT_EQ(memory.ImageSize(n), expected->size);
            EXPECT_EQ(Bytes(memory.Image(n), memory.ImageSize(n)), expected->Bytes());
            ASSERT_TRUE(memory.Thumbnail(n));
            EXPECT_EQ(memory.ThumbnailSize(n), expected->second.size());
            EXPECT_EQ(Bytes(memory.Thumbnail(n), memory.ThumbnailSize(n)), expected->second);
            EXPECT_STREQ(memory.Image(n)->Group()->Key().c_str(), kMemoryServerKey.c_str());
            files.push_back(memory.Image(n)->FilePath());
        }
        EXPECT_FALSE(memory.Image(0));
        EXPECT_FALSE(memory.Image(4));
        EXPECT_EQ(memory.Allocate(10, 0), nullptr);
        EXPECT_EQ(memory.Allocate(10, CKestoloMemory::kMaxItems + 1), nullptr);
        uint8_t* first = memory.GetImage(1);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(std::memcmp(first, heap.Find(1)->buffer.get(), heap.Find(1)->size), 0);
        memory.Image(1)->ReleaseView();
        for (const std::string& file : files) EXPECT_TRUE(std::filesystem::exists(file));
    }
    // Temporary objects: their files go with their last reference.
    for (const std::string& file : files) EXPECT_FALSE(std::filesystem::exists(file)) << file;
}

TEST_F(KestoloMemoryTest, ResizeKeepsTheFirstBytes) {
    CKestoloMemory memory(cache, kMemoryServerKey);
    uint8_t* buffer = memory.Allocate(8, 2);
    ASSERT_NE(buffer, nullptr);
    std::memcpy(buffer, "abcdefgh", 8);
    EXPECT_EQ(memory.Resize(buffer, 7, 4, 2), nullptr) << "the old size must match";
    uint8_t* smaller = memory.Resize(buffer, 8, 4, 2);
    ASSERT_NE(smaller, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(smaller), 4), "abcd");
    memory.Release(smaller, 4, 2);
    EXPECT_EQ(memory.ImageSize(2), 4u);
    EXPECT_FALSE(memory.Image(1));
    // A study key is needed to file the objects.
    CKestoloMemory keyless(cache, "");
    EXPECT_EQ(keyless.Allocate(4, 1), nullptr);
}

// A viewer on the cache, as the program starts one: the index read, then
// what dead viewers left reclaimed (when it is alone on the root).
std::unique_ptr<CQVCacheManager> StartCache(CCacheHostDouble& host, const std::string& root, size_t& reclaimed) {
    auto cache = std::make_unique<CQVCacheManager>(host, root, 8ull << 30);
    cache->m_freeQuery = [](uint64_t& free) {
        free = 100ull << 30;
        return true;
    };
    cache->ReloadIndex();
    reclaimed = cache->ReclaimLeftovers();
    return cache;
}

// Frame and preview files below the root, by name.
std::vector<std::string> FrameFiles(const std::string& root) {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        const std::string kind = entry.path().parent_path().filename().string();
        if (entry.is_regular_file() && (kind == "img" || kind == "thn")) files.push_back(entry.path().string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

const char kKeptPreview[] = "http://pacs.example/preview/1";

// A viewer in a child process that shows a study from the package memory
// (one frame, one preview) beside a cached preview, says so on `ready` and
// waits to be killed.
pid_t StartViewerShowingAStudy(const std::string& root, int ready) {
    const pid_t child = fork();
    if (child != 0) return child;
    CCacheHostDouble host;
    size_t reclaimed = 0;
    auto cache = StartCache(host, root, reclaimed);
    auto* memory = new CKestoloMemory(*cache, kMemoryServerKey);  // still shown when the viewer dies
    uint8_t* frame = memory->Allocate(4096, 1);
    uint8_t* preview = memory->SecondBuffer(64, 1);
    if (!frame || !preview) _exit(2);
    std::memset(frame, 7, 4096);
    std::memset(preview, 9, 64);
    memory->Release(frame, 4096, 1);
    memory->StoreSecondBuffer(preview, 64, 1);
    {
        CRefPtr<CCacheObject> kept;
        cache->OpenCacheObject(kMemoryServerKey, kKeptPreview, "thn", kept);
        if (!kept || !kept->AllocateMapping(5, false) || kept->Append("kept!", 5) != 5) _exit(3);
    }
    if (!cache->SaveIndex()) _exit(4);
    if (write(ready, "r", 1) != 1) _exit(5);
    for (;;) pause();
}

// A viewer killed while it showed a study leaves the package memory's files
// in the study's folder. The next start alone on the cache deletes them and
// only them; a viewer started while another runs (another session of the
// same user on the same cache) never deletes what the running one uses.
TEST(CacheLeftovers, PackageFilesOfAKilledViewerGoAtTheNextStartAloneOnTheCache) {
    CTempFolder temp;
    const std::string root = temp.Root();
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    const pid_t shown = StartViewerShowingAStudy(root, pipeEnds[1]);
    ASSERT_GT(shown, 0);
    pollfd ready{pipeEnds[0], POLLIN, 0};
    const bool started = poll(&ready, 1, 60000) == 1;
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    if (!started) kill(shown, SIGKILL);
    ASSERT_TRUE(started) << "the viewer never showed its study";
    const std::vector<std::string> live = FrameFiles(root);
    ASSERT_EQ(live.size(), 3u) << "a frame, a preview and the cached preview";

    CCacheHostDouble secondHost, thirdHost, laterHost;
    size_t reclaimed = 99;
    {
        auto second = StartCache(secondHost, root, reclaimed);
        EXPECT_EQ(reclaimed, 0u);
        EXPECT_EQ(FrameFiles(root), live) << "the running viewer's files stay";

        kill(shown, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(shown, &status, 0), shown);
        ASSERT_TRUE(WIFSIGNALED(status));
        // The second viewer still runs: a third start leaves everything too.
        auto third = StartCache(thirdHost, root, reclaimed);
        EXPECT_EQ(reclaimed, 0u);
        EXPECT_EQ(FrameFiles(root), live);
    }

    auto later = StartCache(laterHost, root, reclaimed);
    EXPECT_EQ(reclaimed, 2u);
    const std::vector<std::string> left = FrameFiles(root);
    ASSERT_EQ(left.size(), 1u);
    // The study stays cached with its own preview.
    EXPECT_EQ(later->StudyCount(), 1u);
    // Its size, in the table and in the index written, no longer counts
    // the reclaimed frame (4096 bytes) and preview.
    CQVCachedStudy* study = later->StudyOf(kMemoryServerKey);
    ASSERT_NE(study, nullptr);
    EXPECT_LT(study->CurrentSize(), 4096u);
    EXPECT_EQ(uint64_t(later->UsedBytes()), study->CurrentSize());
    {
        std::ifstream in(root + cachefmt::kIndexName, std::ios::binary);
        const std::string index((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_NE(index.find("SIZE " + std::to_string(study->CurrentSize()) + "\n"), std::string::npos) << index;
    }
    CRefPtr<CCacheObject> kept;
    ASSERT_TRUE(later->OpenCacheObject(kMemoryServerKey, kKeptPreview, "thn", kept));
    EXPECT_EQ(kept->FilePath(), left[0]);
    EXPECT_EQ(Bytes(kept, 5), std::vector<uint8_t>({'k', 'e', 'p', 't', '!'}));
    // The viewer holds the root's lock (shared: viewers started now join it).
    CLockFile alone;
    EXPECT_EQ(alone.TryTake(root + cachefmt::kLockName), CLockFile::kHeldElsewhere);
    CCacheHostDouble joinHost;
    auto joined = StartCache(joinHost, root, reclaimed);
    EXPECT_EQ(reclaimed, 0u);
    kept.Reset();
    later.reset();
    EXPECT_EQ(alone.TryTake(root + cachefmt::kLockName), CLockFile::kHeldElsewhere) << "the joined viewer holds it";
    joined.reset();
    EXPECT_EQ(alone.TryTake(root + cachefmt::kLockName), CLockFile::kTaken);
}

}  // namespace
