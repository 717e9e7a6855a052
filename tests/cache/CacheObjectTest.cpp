/*
 * Exercises single cache objects against a real folder on disk: the bytes of an object's file, its
 * sizes and header fields, and the sharing of mapped views between objects. The fixture builds a
 * manager on a private folder, and its helper turns a URL into an object through that manager.
 * Data is reached by mapping a view, using the pointer and releasing the view again; released
 * views stay mapped as idle ones until the byte budget pushes them out. That budget belongs to one
 * process-wide list, so a test that changes it affects later tests unless it is put back.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include "stream/cache/CacheFormat.h"
#include "stream/cache/CacheObject.h"
#include "stream/cache/MapList.h"
#include "stream/cache/MappedViewBudget.h"
#include "stream/cache/QVCacheManager.h"
#include "tests/cache/CacheTestSupport.h"

namespace {

constexpr char kObjectServerKey[] = "http:pacs.example:80/1.2.840.99";

// Reads the whole file unformatted, through the stream buffer, so no whitespace is skipped. A file
// that can't be opened gives an empty vector rather than an error, which then fails the size or
// content check at the caller.
std::vector<uint8_t> FileBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {});
}

// The view budget in force is saved before the test and restored after it, because the list
// holding it outlives the fixture. The manager goes first in the destructor, while the host it
// refers to and its folder still exist.
class CacheObjectTest : public ::testing::Test {
protected:
    CacheObjectTest() : budget(CMapList::Instance().Budget()) {
        manager = std::make_unique<CQVCacheManager>(host, temp.Root(), 8ull << 30);
        // Replaces the query for free disk space with a fixed 100 GiB, so the results don't depend
        // on the machine the tests run on.
        manager->m_freeQuery = [](uint64_t& free) {
            free = 100ull << 30;
            return true;
        };
    }
    ~CacheObjectTest() override {
        manager.reset();
        CMapList::Instance().SetBudget(budget);
    }
    // A miss still yields a usable new object; the hit flag, passed out through `found` when
    // given, says only whether the object was there before. Callers that need data must therefore
    // allocate after a miss.
    CRefPtr<CCacheObject> Open(const std::string& url, const std::string& ext = "DCM", bool* found = nullptr) {
        CRefPtr<CCacheObject> object;
        const bool hit = manager->OpenCacheObject(kObjectServerKey, url, ext, object);
        if (found) *found = hit;
        return object;
    }

    uint64_t budget;
    CTempFolder temp;
    CCacheHostDouble host;
    std::unique_ptr<CQVCacheManager> manager;
};

TEST_F(CacheObjectTest, FileBytesMatchTheGoldenHeader) {
    const std::string url = "http://pacs.example/cases/frame.jsp?f=1";
    // Starts as true so that the check below proves the open call reported a miss.
    bool found = true;
    CRefPtr<CCacheObject> object = Open(url, "DCM", &found);
    ASSERT_TRUE(object);
    EXPECT_FALSE(found);
    ASSERT_TRUE(object->AllocateMapping(16, false));
    EXPECT_EQ(object->Append("0123456789", 10), 10u);
    EXPECT_TRUE(object->WriteHeaderField(0, 0xA1B2C3D4u));
    const std::string path = object->FilePath();
    EXPECT_TRUE(cachefmt::IsObjectFileName(object->Name())) << object->Name();
    // The test gives up its reference before reading the file, so the comparison covers what stays
    // on disk once the object is closed.
    object.Reset();

    // 458 header bytes come first, then room for the 16 allocated bytes. Everything not filled in
    // below must be zero in the file too, including the rest of the URL field and the six data
    // bytes that were allocated but never appended.
    std::vector<uint8_t> golden(458 + 16, 0);
    std::memcpy(golden.data(), "TQC001", 6);
    std::memcpy(golden.data() + 6, url.data(), url.size());
    golden[226] = 16;  // size, little-endian
    golden[230] = 10;  // valid length
    // User field 0 starts at file offset 238, lowest byte first: 0xA1B2C3D4 is stored as D4 C3 B2
    // A1.
    golden[238] = 0xD4, golden[239] = 0xC3, golden[240] = 0xB2, golden[241] = 0xA1;
    std::memcpy(golden.data() + 458, "0123456789", 10);
    EXPECT_EQ(FileBytes(path), golden);
}

TEST_F(CacheObjectTest, AppendExtendResizeAndValidLength) {
    CRefPtr<CCacheObject> object = Open("http://pacs.example/o/1");
    ASSERT_TRUE(object->AllocateMapping(8, false));
    {
        SCOPED_TRACE("append stops at the size");
        EXPECT_EQ(object->Append("abcdef", 6), 6u);
        // Only two of the eight bytes are left after "abcdef", so "gh" is taken and the returned
        // count tells the caller that four bytes were not stored.
        EXPECT_EQ(object->Append("ghijkl", 6), 2u);
        EXPECT_EQ(object->ValidLength(), 8u);
        EXPECT_EQ(object->Size(), 8u);
    }
    {
        SCOPED_TRACE("extend grows the object and keeps the data");
        ASSERT_TRUE(object->MapView());
        // Extending works while a view is held, but the data may move, so the returned pointer has
        // to be used from here on. It points to the start of the data, not to the added part: the
        // new bytes begin at offset 8. The single release below still balances the single map
        // above.
        uint8_t* data = object->Extend(4);
        ASSERT_NE(data, nullptr);
        std::memcpy(data + 8, "WXYZ", 4);
        EXPECT_EQ(object->Size(), 12u);
        // Extending also raises the valid length, from 8 to 12, without an append.
        EXPECT_EQ(object->ValidLength(), 12u);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(data), 12), "abcdefghWXYZ");
        object->ReleaseView();
    }
    {
        SCOPED_TRACE("resize below the valid length cuts it");
        ASSERT_TRUE(object->Resize(5));
        EXPECT_EQ(object->Size(), 5u);
        EXPECT_EQ(object->ValidLength(), 5u);
        uint8_t* data = object->MapView();
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(data), 5), "abcde");
        object->ReleaseView();
        const auto bytes = FileBytes(object->FilePath());
        // The file itself shrinks to 463 bytes, and both length fields in its header follow.
        ASSERT_EQ(bytes.size(), 458u + 5);
        EXPECT_EQ(cachefmt::ReadLE32(bytes.data() + 226), 5u);
        EXPECT_EQ(cachefmt::ReadLE32(bytes.data() + 230), 5u);
    }
    {
        SCOPED_TRACE("a valid length above the size stops at the size");
        object->SetValidLength(3);
        EXPECT_EQ(object->ValidLength(), 3u);
        object->SetValidLength(99);
        EXPECT_EQ(object->ValidLength(), 5u);
    }
    {
        SCOPED_TRACE("valid length 0 empties the object; its header stays in memory");
        object->WriteHeaderField(8, 77);
        object->SetDisposal(3);
        const std::string path = object->FilePath();
        object->SetValidLength(0);
        EXPECT_EQ(object->Size(), 0u);
        EXPECT_FALSE(object->IsMapped());
        EXPECT_TRUE(object->FileDeleted());
        EXPECT_FALSE(std::filesystem::exists(path));
        uint32_t value = 0;
        EXPECT_TRUE(object->ReadHeaderField(8, value));
        EXPECT_EQ(value, 77u);
    }
}

TEST_F(CacheObjectTest, HeaderFieldsOutsideTheUserAreaAreRefused) {
    CRefPtr<CCacheObject> object = Open("http://pacs.example/o/2");
    ASSERT_TRUE(object->AllocateMapping(4, false));
    uint32_t value = 0x5555;
    // The user area runs from file offset 238 to 458, which is 220 bytes. A four-byte field at 216
    // ends exactly at 220 and fits; one at 217 would end at 221 and is refused. A refused read
    // leaves the caller's variable as it was.
    EXPECT_FALSE(object->ReadHeaderField(217, value));
    EXPECT_EQ(value, 0x5555u);
    EXPECT_FALSE(object->WriteHeaderField(217, 1));
    EXPECT_TRUE(object->WriteHeaderField(216, 9));
    EXPECT_TRUE(object->ReadHeaderField(216, value));
    EXPECT_EQ(value, 9u);
    object->ClearHeaderArea();
    EXPECT_TRUE(object->ReadHeaderField(216, value));
    EXPECT_EQ(value, 0u);
}

TEST_F(CacheObjectTest, ObjectsWithoutAStudy) {
    CRefPtr<CCacheObject> object;
    {
        SCOPED_TRACE("TMP with high bits: reported, low bits used");
        // For "TMP" the URL text carries the size as two numbers, low 32 bits first and high bits
        // second. "4096,1" thus means 4 GiB plus 4096 bytes, of which 4096 are allocated. The open
        // call returns true here although the object is new.
        EXPECT_TRUE(manager->OpenCacheObject(kObjectServerKey, "4096,1", "TMP", object));
        ASSERT_TRUE(object);
        EXPECT_TRUE(host.Reported(kMsgFileOver4GiB));
        EXPECT_EQ(object->Size(), 4096u);
        EXPECT_EQ(object->Name(), "TMP");
        EXPECT_EQ(object->Append("xyz", 3), 3u);
        EXPECT_EQ(manager->MemoryObjectCount(), 1u);
        object.Reset();
        EXPECT_EQ(manager->MemoryObjectCount(), 0u);
    }
    // Not a number, no comma, an empty high part, an empty low part, a low part above the 32-bit
    // maximum of 4294967295, and a size of zero.
    for (const char* bad : {"abc", "12", "12,", ",3", "99999999999,0", "0,0"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(manager->OpenCacheObject(kObjectServerKey, bad, "TMP", object));
        EXPECT_FALSE(object);
    }
    {
        SCOPED_TRACE("file:// of a missing file");
        EXPECT_FALSE(manager->OpenCacheObject(kObjectServerKey, "file://" + (temp.path / "none.dcm").string(), "DCM", object));
        EXPECT_FALSE(object);
    }
    {
        SCOPED_TRACE("file:// of an existing file is a read-only view of it");
        const auto path = temp.path / "given.dcm";
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before it is opened as an object.
        std::ofstream(path, std::ios::binary) << "DICM-bytes";
        EXPECT_TRUE(manager->OpenCacheObject(kObjectServerKey, "file://" + path.string(), "DCM", object));
        ASSERT_TRUE(object);
        EXPECT_EQ(object->Size(), 10u);
        uint8_t* data = object->MapView();
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(data), 10), "DICM-bytes");
        object->ReleaseView();
        EXPECT_EQ(manager->FileObjectCount(), 1u);
        // Dropping the reference takes the object out of the manager's count, but the user's file
        // must survive.
        object.Reset();
        EXPECT_EQ(manager->FileObjectCount(), 0u);
        EXPECT_TRUE(std::filesystem::exists(path));
    }
}

TEST_F(CacheObjectTest, AFullDiskFailsTheReservationNotALaterWrite) {
    CRefPtr<CCacheObject> object = Open("http://pacs.example/o/huge");
    // A file size limit of 1 MiB stands for a disk with 1 MiB free.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    // Only the soft limit is lowered; with the hard limit unchanged, the process may raise it
    // again afterwards.
    small.rlim_cur = 1 << 20;
    // Going past the file size limit raises SIGXFSZ, whose default action ends the process.
    // Ignored, the signal lets the system call fail with an error instead. It is ignored before
    // the limit drops and restored after the limit is back.
    auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // The outcome is kept in a variable and checked only after the limit is restored, so a failing
    // check can't return early with the small limit still in force.
    const bool allocated = object->AllocateMapping(2u << 20, true);
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(allocated);
    EXPECT_EQ(object->LastError(), kErrorDiskFull);
    EXPECT_EQ(object->Size(), 0u);
    EXPECT_FALSE(object->IsMapped());
}

TEST_F(CacheObjectTest, IdleViewsAreTrimmedLeastRecentlyUsedFirst) {
    // 3638 data bytes plus the 458-byte header fill one page exactly, which makes the budgets
    // below plain multiples of 4096.
    constexpr uint32_t kSize = 4096 - 458;  // one 4 KiB view each
    std::vector<CRefPtr<CCacheObject>> objects;
    for (int i = 0; i < 5; ++i) {
        objects.push_back(Open("http://pacs.example/lru/" + std::to_string(i)));
        ASSERT_TRUE(objects.back()->AllocateMapping(kSize, true));
    }
    CMapList& list = CMapList::Instance();
    list.SetBudget(3 * 4096);
    // The views are used in the order 0 to 4 with room for three, so 0 and 1 have to give way and
    // 2, 3 and 4 stay.
    for (auto& object : objects) {
        ASSERT_TRUE(object->MapView());
        object->ReleaseView();
    }
    EXPECT_LE(list.MappedBytes(), 3u * 4096);
    EXPECT_FALSE(objects[0]->HasMappedView());
    EXPECT_FALSE(objects[1]->HasMappedView());
    EXPECT_TRUE(objects[2]->HasMappedView());
    EXPECT_TRUE(objects[4]->HasMappedView());
    // Using the oldest idle view again makes it the newest.
    ASSERT_TRUE(objects[2]->MapView());
    // The idle order, oldest first, is now 3, 4, 2. Mapping object 0 needs a page, so 3 is dropped
    // while 2 is spared by its recent use.
    objects[2]->ReleaseView();
    ASSERT_TRUE(objects[0]->MapView());
    objects[0]->ReleaseView();
    EXPECT_FALSE(objects[3]->HasMappedView());
    EXPECT_TRUE(objects[2]->HasMappedView());
    // A budget below the views in use unmaps every idle view at once.
    ASSERT_TRUE(objects[1]->MapView());
    ASSERT_TRUE(objects[3]->MapView());
    // The two held views take 8192 bytes, twice the new budget. Views in use are never unmapped
    // under their users, so the total stays above the budget and equals the bytes in use.
    list.SetBudget(4096);
    EXPECT_EQ(list.IdleCount(), 0u);
    EXPECT_EQ(list.MappedBytes(), list.InUseBytes());
    EXPECT_TRUE(objects[1]->HasMappedView());
    EXPECT_FALSE(objects[4]->HasMappedView());
    objects[1]->ReleaseView();
    objects[3]->ReleaseView();
}

TEST_F(CacheObjectTest, MappedViewLimits) {
    // The limit is given in MiB and kept within 16 and 262144: 0 and 15 are raised to 16, and
    // 300000 is cut to 262144.
    SetMappedViewLimit(0);
    EXPECT_EQ(CMapList::Instance().Budget(), 16ull << 20);
    SetMappedViewLimit(15);
    EXPECT_EQ(CMapList::Instance().Budget(), 16ull << 20);
    SetMappedViewLimit(300000);
    EXPECT_EQ(CMapList::Instance().Budget(), 262144ull << 20);
    SMemoryFigures figures{1ull << 30, 1ull << 30};
    // With nothing mapped there is nothing to reduce, so the adjustment is expected to return
    // false. Views left over from another test would break this precondition.
    ASSERT_EQ(CMapList::Instance().MappedBytes(), 0u);
    EXPECT_FALSE(AdjustMappedViewLimitToMemory(1, &figures));

    // With MapLimit equal to BDIBLimit the new budget is half of what stays mapped.
    SetMemoryLimits(1024, 1024);
    std::vector<CRefPtr<CCacheObject>> objects;
    for (int i = 0; i < 4; ++i) {
        objects.push_back(Open("http://pacs.example/big/" + std::to_string(i)));
        // Data and header together make 16 MiB per object. The budget is still at its upper bound,
        // so the four released views stay mapped and add up to 64 MiB.
        ASSERT_TRUE(objects.back()->AllocateMapping((16u << 20) - 458, true));
        ASSERT_TRUE(objects.back()->MapView());
        objects.back()->ReleaseView();
    }
    const uint64_t mapped = CMapList::Instance().MappedBytes();
    ASSERT_EQ(mapped, 64ull << 20);
    EXPECT_TRUE(AdjustMappedViewLimitToMemory(1, &figures));
    // The shifts round down to whole MiB: half of 64 MiB less one byte is just under 32 MiB,
    // giving a budget of 31 MiB. Two 16 MiB views no longer fit, so idle ones must have been
    // unmapped by the time the call returns.
    EXPECT_EQ(CMapList::Instance().Budget(), ((mapped - 1) / 2) >> 20 << 20);
    EXPECT_LE(CMapList::Instance().MappedBytes(), CMapList::Instance().Budget());
    // The fixture restores only the view budget, so these limits are reset here for the tests that
    // follow.
    SetMemoryLimits(0, 0);
}

// Map, unmap and resize from many threads; a resize waits for the views in
// use, and every reader sees whole data.
TEST_F(CacheObjectTest, ViewsOnManyThreads) {
    std::vector<CRefPtr<CCacheObject>> objects;
    for (int i = 0; i < 4; ++i) {
        objects.push_back(Open("http://pacs.example/mt/" + std::to_string(i)));
        ASSERT_TRUE(objects.back()->AllocateMapping(4096, true));
        // Object i is filled with the value i + 1, so a reader can tell data of the wrong object,
        // as well as zeros, from its own.
        std::vector<uint8_t> fill(4096, uint8_t(i + 1));
        ASSERT_EQ(objects.back()->Append(fill.data(), 4096), 4096u);
    }
    // 4096 data bytes plus the header are 4554 bytes and need two pages, 8192 bytes. The budget
    // therefore holds two of the four objects, which keeps views being unmapped and mapped again
    // while the threads run.
    CMapList::Instance().SetBudget(2 * 8192);
    std::atomic<int> bad{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // The thread number is captured by value because the loop changes it; the rest is captured
        // by reference and stays alive until the threads are joined below.
        threads.emplace_back([&, t] {
            for (int n = 0; n < 300; ++n) {
                CCacheObject* object = objects[size_t(n + t) % objects.size()].Get();
                const uint8_t expected = uint8_t(size_t(n + t) % objects.size() + 1);
                // Thread 0 resizes at rounds 0, 50, 100, 150, 200 and 250, which fall on objects 0
                // and 2 in turn. It holds no view at that point, as a resize waits for views in
                // use and would otherwise wait for its own.
                if (t == 0 && n % 50 == 0) {
                    // Grow and shrink back: the first 4096 bytes stay.
                    if (!object->Resize(8192) || !object->Resize(4096)) ++bad;
                    continue;
                }
                uint8_t* data = object->MapView();
                if (!data) {
                    ++bad;
                    continue;
                }
                // The first and last bytes are checked because they lie on different pages of the
                // file, and both must hold the fill value even if the object is 8192 bytes long at
                // the moment.
                if (data[0] != expected || data[4095] != expected) ++bad;
                object->ReleaseView();
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(bad.load(), 0);
    // Zero bytes in use after the join shows that the successful maps were balanced by releases.
    EXPECT_EQ(CMapList::Instance().InUseBytes(), 0u);
}

}  // namespace
