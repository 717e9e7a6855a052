// Temporary work images: where their storage is filed, how names are drawn,
// what they copy from their source, that an image without storage is an
// error, and that the built-in store removes its files. Also the histogram
// of a region that the automatic window of a drawn region is made from.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <deque>
#include <filesystem>
#include <set>

#include "dicom/LightHistogram.h"
#include "imaging/PixelImage.h"
#include "tests/imaging/RenderTestSupport.h"

using namespace render_test;

namespace {

// A cache object in memory that records what was done to it.
class CFakeObject final : public IWorkCacheObject {
public:
    bool allocates = true;
    bool fileBacked = true;
    int32_t closeState = 0;
    int32_t index = -1;
    int refs = 1;
    std::vector<uint8_t> bytes;

    void AddRef() override { ++refs; }
    void Release() override { --refs; }
    uint8_t* Map() override { return bytes.empty() ? nullptr : bytes.data(); }
    void Unmap() override {}
    int64_t GetDataSize() const override { return static_cast<int64_t>(bytes.size()); }
    const char* GetStudyKey() const override { return key.c_str(); }
    void SetIndexNumber(int32_t i) override { index = i; }
    bool AllocateMapping(int64_t size, bool force) override {
        if (!allocates || !force) return false;
        bytes.assign(static_cast<size_t>(size), 0);
        return true;
    }
    bool IsFileBacked() const override { return fileBacked; }
    int32_t GetCloseState() const override { return closeState; }
    void SetCloseState(int32_t s) override { closeState = s; }
    std::string key;
};

// Answers "taken" as often as told, then hands out its object.
class CScriptedStore final : public IWorkImageStore {
public:
    struct SCall {
        std::string key, name, extension;
    };
    std::vector<SCall> calls;
    int taken = 0;
    bool handBackTaken = false;  // a taken name comes with the existing object
    CFakeObject object, existing;

    bool CreateObjectFile(const std::string& key, const std::string& name, const std::string& extension,
                          IWorkCacheObject*& out) override {
        calls.push_back({key, name, extension});
        if (taken > 0) {
            --taken;
            out = handBackTaken ? &existing : nullptr;
            if (out) out->AddRef();
            return true;
        }
        out = &object;
        object.AddRef();
        return false;
    }
};

struct COwner final : IDicomImageOwner {
    CDicomImage* attached = nullptr;
    bool isSigned = false;
    void InvalidateViews() override {}
    CDicomImage* GetAttachedImage() const override { return attached; }
    bool IsPixelDataSigned() const override { return isSigned; }
};

TEST(WorkImage, FiledBesideTheOwnersDataWithAFreshName) {
    SScopedRendering scope;
    CScriptedStore store;
    scope.host.store = &store;
    COwner owner;
    CDicomImageM16 attached;
    CFakeObject attachedData;
    attachedData.key = "server/study 1";
    attached.SetPixelSource(&attachedData);
    attachedData.AddRef();  // the image's reference

    CDicomImageM16 source;
    source.SetSize(5, 3);
    source.SetStoredDepth(12);
    source.SetOwner(&owner);
    source.SetOwnerValues(12, 7);

    struct Case {
        CDicomImage* attached;
        int taken;
        bool handBack;
        std::string key;
    } cases[] = {
        {&attached, 0, false, "server/study 1"},
        {nullptr, 0, false, "ImageProcessingTmpImages"},  // no attached image
        {&attached, 2, true, "server/study 1"},           // two names taken: a third is drawn
        {&attached, 1, false, "server/study 1"},
    };
    for (const Case& c : cases) {
        owner.attached = c.attached;
        store.calls.clear();
        store.taken = c.taken;
        store.handBackTaken = c.handBack;
        store.object = CFakeObject{};
        CDicomImage* work = source.CreateTempImage();
        ASSERT_NE(work, nullptr);
        ASSERT_EQ(store.calls.size(), static_cast<size_t>(c.taken) + 1);
        for (const auto& call : store.calls) {
            EXPECT_EQ(call.key, c.key);
            EXPECT_EQ(call.extension, "tim");
            EXPECT_EQ(call.name.rfind("tempIP", 0), 0u) << call.name;
        }
        EXPECT_EQ(store.existing.refs, 1);  // references to taken objects are dropped
        EXPECT_EQ(work->GetPixelKind(), 2);
        EXPECT_EQ(work->GetWidth(), 5);
        EXPECT_EQ(work->GetHeight(), 3);
        EXPECT_EQ(work->GetStoredDepth(), 16);
        EXPECT_EQ(work->GetStoredBits(), 12);
        EXPECT_EQ(work->GetOwnerValue(), 7);
        EXPECT_EQ(work->GetOwner(), &owner);
        EXPECT_EQ(store.object.index, 0);
        EXPECT_EQ(store.object.closeState, 2);
        EXPECT_EQ(store.object.GetDataSize(), 30);
        EXPECT_EQ(store.object.refs, 2);  // the store's own and the image's
        EXPECT_TRUE(work->IsPixelSourceComplete());
        work->Release();
        EXPECT_EQ(store.object.refs, 1);
    }
    attached.SetPixelSource(nullptr);
}

TEST(WorkImage, WithoutStorageThereIsNoImage) {
    SScopedRendering scope;
    CScriptedStore store;
    scope.host.store = &store;
    CDicomImageC08 source;
    source.SetSize(4, 4);

    store.taken = 1000;  // every name taken: the draws end
    EXPECT_EQ(source.CreateTempImage(), nullptr);
    EXPECT_LT(store.calls.size(), 1000u);

    store.taken = 0;
    store.object.allocates = false;  // the cache gives no room
    EXPECT_EQ(source.CreateTempImage(), nullptr);
    EXPECT_EQ(store.object.refs, 1);

    // A kept file keeps its close state.
    store.object = CFakeObject{};
    store.object.closeState = 3;
    CDicomImage* work = source.CreateTempImage();
    ASSERT_NE(work, nullptr);
    EXPECT_EQ(store.object.closeState, 3);
    work->Release();
}

// The built-in store: one file per work image in its folder (whatever the
// study key holds), pixels that survive unpinning, the file gone with the
// image; two images never share a name.
TEST(WorkImage, BuiltInStoreRemovesItsFiles) {
    const auto folder = std::filesystem::temp_directory_path() / ("qv-work-" + std::to_string(getpid()));
    std::filesystem::remove_all(folder);
    SScopedRendering scope;
    CTempWorkImageStore store(folder);
    scope.host.store = &store;
    CFakeObject foreign;
    foreign.key = "../../outside";
    CDicomImageM08 attached;
    attached.SetPixelSource(&foreign);
    foreign.AddRef();
    COwner owner;
    owner.attached = &attached;
    CDicomImageM08 source;
    source.SetSize(64, 32);
    source.SetOwner(&owner);

    CDicomImage* a = source.CreateTempImage();
    CDicomImage* b = source.CreateTempImage();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    std::set<std::filesystem::path> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
        if (e.is_regular_file()) files.insert(e.path());
    ASSERT_EQ(files.size(), 2u);
    for (const auto& f : files) {
        EXPECT_EQ(f.parent_path().parent_path(), folder);  // kept inside the folder
        EXPECT_EQ(std::filesystem::file_size(f), 64u * 32u);
        EXPECT_EQ(f.extension(), ".tim") << f;
    }
    {
        CPixelPin pin(*a);
        ASSERT_NE(a->GetData(), nullptr);
        std::memset(a->GetData(), 0x5A, 64 * 32);
    }
    {
        CPixelPin pin(*a);
        EXPECT_EQ(a->GetData()[64 * 32 - 1], 0x5A);
    }
    a->Release();
    b->Release();
    size_t left = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) left += e.is_regular_file();
    EXPECT_EQ(left, 0u);
    attached.SetPixelSource(nullptr);
    std::filesystem::remove_all(folder);

    // A name the store already holds is answered as taken.
    CTempWorkImageStore memory(folder);
    IWorkCacheObject* first = nullptr;
    IWorkCacheObject* second = nullptr;
    EXPECT_FALSE(memory.CreateObjectFile("k", "n", "tim", first));
    EXPECT_TRUE(memory.CreateObjectFile("k", "n", "tim", second));
    EXPECT_EQ(second, nullptr);
    ASSERT_NE(first, nullptr);
    first->Release();
    EXPECT_FALSE(memory.CreateObjectFile("k", "n", "tim", second));
    ASSERT_NE(second, nullptr);
    second->Release();
    std::filesystem::remove_all(folder);
}

TEST(RegionLight, CountsTheRegionOfEveryKind) {
    SScopedRendering scope;
    COwner owner;
    owner.isSigned = true;
    // 3 x 2 images; the region is the right two columns, and reaches out of
    // the image on the right and below (those pixels do not exist).
    const RECT region{1, 0, 9, 5};
    {
        CDicomImageM08 image;
        image.SetSize(3, 2);
        image.SetPixelSource(new CMemoryPixelSource(6));
        image.SetOwner(&owner);
        {
            CPixelPin pin(image);
            const uint8_t px[] = {9, 200, 200, 9, 7, 255};
            std::memcpy(image.GetData(), px, 6);
        }
        auto h = image.BuildRegionLight(region);
        ASSERT_TRUE(h);
        EXPECT_EQ(h->Bins(), 256u);
        EXPECT_TRUE(h->IsSigned());
        EXPECT_EQ(h->Pixels(), 4);
        EXPECT_EQ(h->Counts()[200], 2u);
        EXPECT_EQ(h->Counts()[7], 1u);
        EXPECT_EQ(h->Counts()[255], 1u);
        EXPECT_EQ(h->Counts()[9], 0u);
        EXPECT_EQ(image.GetPinCount(), 0);
    }
    {
        CDicomImageM16 image;
        image.SetSize(3, 2);
        image.SetPixelSource(new CMemoryPixelSource(12));
        const uint16_t px[] = {1, 40000, 65535, 1, 40000, 2};
        {
            CPixelPin pin(image);
            std::memcpy(image.GetData(), px, 12);
        }
        auto h = image.BuildRegionLight(region);
        ASSERT_TRUE(h);
        EXPECT_EQ(h->Bins(), 65536u);
        EXPECT_FALSE(h->IsSigned());  // no owner
        EXPECT_EQ(h->Counts()[40000], 2u);
        EXPECT_EQ(h->Counts()[65535], 1u);
        EXPECT_EQ(h->Counts()[2], 1u);
    }
    {
        CDicomImageC08 image;
        image.SetSize(3, 2);
        image.SetPixelSource(new CMemoryPixelSource(18));
        {
            CPixelPin pin(image);
            uint8_t* d = image.GetData();
            std::memset(d, 0, 18);
            const uint8_t grey[] = {10, 20, 31};  // (10 + 40 + 31) / 4 = 20
            for (int i : {1, 2, 4, 5}) std::memcpy(d + 3 * i, grey, 3);
        }
        auto h = image.BuildRegionLight(region);
        ASSERT_TRUE(h);
        EXPECT_EQ(h->Counts()[20], 4u);
    }
    CDicomImageM08 unmapped;
    unmapped.SetSize(3, 2);
    EXPECT_FALSE(unmapped.BuildRegionLight(region));
    EXPECT_EQ(unmapped.GetPinCount(), 0);
}

TEST(RegionLight, CorrectionFactorsFromTheProfile) {
    SScopedRendering scope;
    CDicomImageM08 image;
    image.SetSize(2, 2);
    image.SetPixelSource(new CMemoryPixelSource(4));
    struct Case {
        const char *base, *exp;
        double wantBase, wantExp;
    } cases[] = {{"", "", 1.1, 1.2}, {"0.5", "0.05", 1.0, 0.1}, {"1.7", "3", 1.7, 3.0}, {"x", "", 1.0, 1.2}};
    for (const Case& c : cases) {
        scope.host.baseCorr = c.base;
        scope.host.expCorr = c.exp;
        auto h = image.BuildRegionLight({0, 0, 2, 2});
        ASSERT_TRUE(h);
        EXPECT_DOUBLE_EQ(h->BaseCorrection(), c.wantBase) << c.base;
        EXPECT_DOUBLE_EQ(h->ExponentCorrection(), c.wantExp) << c.exp;
    }
}

}  // namespace
