/*
 * Tests the adapter that lets imaging code keep its pixels in the cache. A store creates named
 * work images as objects of a study, and a wrapper around a cache object serves as the pixel
 * source of an image. The references are counted by hand here: a caller must release what it gets
 * from the store.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "imaging/DicomImage.h"
#include "imaging/PixelImage.h"
#include "stream/cache/CacheWorkObject.h"
#include "stream/cache/QVCacheManager.h"
#include "tests/cache/CacheTestSupport.h"

namespace {

const std::string kWorkServerKey = "http:pacs.example:80/1.2.3";

class CacheWorkObjectTest : public ::testing::Test {
protected:
    // The store refers to the manager, so the manager is declared before it and destroyed after
    // it.
    CacheWorkObjectTest() : cache(host, temp.Root(), 8ull << 30), store(cache) {
        cache.m_freeQuery = [](uint64_t& free) {
            free = 100ull << 30;
            return true;
        };
    }
    CTempFolder temp;
    CCacheHostDouble host;
    CQVCacheManager cache;
    CCacheWorkImageStore store;
};

TEST_F(CacheWorkObjectTest, WorkImagesAreObjectsOfTheirStudy) {
    IWorkCacheObject* object = nullptr;
    // False means that the object is new, not that the call failed; the pointer is filled in
    // either case.
    EXPECT_FALSE(store.CreateObjectFile(kWorkServerKey, "WORK1", "tim", object));
    ASSERT_NE(object, nullptr);
    EXPECT_TRUE(object->IsFileBacked());
    EXPECT_STREQ(object->GetStudyKey(), kWorkServerKey.c_str());
    // A work image gets its size once: zero is refused, the same size again is accepted, and
    // another size fails and leaves the 4096 bytes in place.
    EXPECT_FALSE(object->AllocateMapping(0, true));
    ASSERT_TRUE(object->AllocateMapping(4096, true));
    EXPECT_TRUE(object->AllocateMapping(4096, true)) << "the same size again";
    EXPECT_FALSE(object->AllocateMapping(8192, true));
    EXPECT_EQ(object->GetDataSize(), 4096);
    uint8_t* view = object->Map();
    ASSERT_NE(view, nullptr);
    std::memset(view, 0x5A, 4096);
    object->Unmap();
    // The cast relies on the store handing out this class. The path is copied now, since the
    // object is gone when the file is checked for.
    const std::string path = static_cast<CCacheWorkObject*>(object)->Object()->FilePath();
    EXPECT_TRUE(std::filesystem::exists(path));

    // The same name while the first is alive is an existing object.
    IWorkCacheObject* again = nullptr;
    EXPECT_TRUE(store.CreateObjectFile(kWorkServerKey, "WORK1", "tim", again));
    ASSERT_NE(again, nullptr);
    uint8_t* same = again->Map();
    ASSERT_NE(same, nullptr);
    EXPECT_EQ(same[4095], 0x5A);
    again->Unmap();
    // Gives back only the second reference; the first one keeps the object and its file alive.
    again->Release();

    // A work image is not kept: closing state 2 deletes its file at the end.
    object->SetCloseState(2);
    EXPECT_EQ(object->GetCloseState(), 2);
    object->Release();
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(CacheWorkObjectTest, APinnedImageReadsItsPixelsFromTheCache) {
    CRefPtr<CCacheObject> object;
    ASSERT_FALSE(cache.OpenCacheObject(kWorkServerKey, "http://pacs.example/frame/1", "RAW", object));
    // Sixteen bytes match the 4 by 4 image below at one byte per pixel.
    ASSERT_TRUE(object->AllocateMapping(16, true));
    object->Append("0123456789abcdef", 16);
    auto* image = new CDicomImageM08;
    ASSERT_TRUE(image->SetSize(4, 4));
    ASSERT_EQ(image->GetByteSize(), 16);
    // The image takes over the new wrapper, so the test doesn't release it. The test's own
    // reference to the cache object is separate and outlives the image.
    image->SetPixelSource(new CCacheWorkObject(object));
    EXPECT_TRUE(image->IsPixelSourceComplete());
    image->Refresh();
    ASSERT_NE(image->GetData(), nullptr);
    EXPECT_EQ(std::memcmp(image->GetData(), "0123456789abcdef", 16), 0);
    // The pixels are read through a mapped view of the cache object.
    EXPECT_TRUE(object->HasMappedView());
    image->Clear();
    image->Release();
    // The image let go of its source; the object keeps its data.
    EXPECT_EQ(object->ValidLength(), 16u);
}

}  // namespace
