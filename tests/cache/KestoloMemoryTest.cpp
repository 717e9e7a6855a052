#include <gtest/gtest.h>

#include <cstring>

#include "dicom/KestoloProcess.h"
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

}  // namespace
