// A pump that keeps the frames of the objects it receives in a package store
// of its own: the import takes the frames out into that store, notes their
// sizes in the record and leaves the frames' pixel objects to the pump; a
// pump without one keeps them on the heap with the record, as before.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/oflog/oflog.h>

#include "DicomTestSupport.h"
#include "dicom/DicomObjectImport.h"
#include "dicom/DicomPump.h"
#include "dicom/ExtractedDataStore.h"
#include "dicom/ImageRecordServices.h"
#include "dicom/QVPrivateBlock.h"
#include "dicom/StudySet.h"

namespace {

// A package store as the transfer layer keeps one, here over the heap store.
class CPackageStoreOverHeap final : public IPackageStore {
public:
    uint8_t* Allocate(uint32_t size, int32_t number) override { return heap.Allocate(size, number); }
    void Release(uint8_t* buffer, uint32_t size, int32_t number) override { heap.Release(buffer, size, number); }
    uint8_t* Resize(uint8_t* buffer, uint32_t oldSize, uint32_t newSize, int32_t number) override {
        return heap.Resize(buffer, oldSize, newSize, number);
    }
    uint8_t* SecondBuffer(uint32_t size, int32_t number) override { return heap.SecondBuffer(size, number); }
    void StoreSecondBuffer(uint8_t* buffer, uint32_t size, int32_t number) override {
        heap.StoreSecondBuffer(buffer, size, number);
    }
    uint32_t ItemSize(int32_t number) const override {
        const CMemoryExtractedDataStore::Entry* entry = heap.Find(number);
        return entry ? entry->size : 0;
    }
    uint32_t SecondItemSize(int32_t number) const override {
        const CMemoryExtractedDataStore::Entry* entry = heap.Find(number);
        return entry && entry->hasSecond ? uint32_t(entry->second.size()) : 0;
    }
    CMemoryExtractedDataStore heap;
};

// Frame and preview bytes as a pump finds them when the frames are filed.
struct SPackageFiledFrames {
    std::vector<std::string> frames, previews;
    bool recordHoldsStore = false;
};

class CPackagePump final : public CDicomPump {
public:
    explicit CPackagePump(bool keepsPackage) : m_keepsPackage(keepsPackage) {}
    std::shared_ptr<IPackageStore> NewPackageStore() override {
        if (!m_keepsPackage) return {};
        store = std::make_shared<CPackageStoreOverHeap>();
        return store;
    }
    void OnImageFrames(DicomObjectInfo& record, CDicomObjectImport&, const std::vector<CDcvImage*>& images) override {
        filed.recordHoldsStore = store && record.packageStore == store;
        for (size_t i = 0; i < images.size(); ++i) {
            ASSERT_LT(i, record.frameObjects.size());
            ASSERT_TRUE(record.frameObjects[i]) << "frame " << i << " is marked as carried";
            const int32_t number = int32_t(i + 1);
            if (store) {
                // The record notes the sizes; the bytes are the store's.
                const CMemoryExtractedDataStore::Entry* entry = store->heap.Find(number);
                ASSERT_NE(entry, nullptr);
                EXPECT_EQ(record.frameObjectValues[i], int32_t(store->ItemSize(number)));
                EXPECT_EQ(record.frameSecondValues[i], int32_t(store->SecondItemSize(number)));
                filed.frames.emplace_back(reinterpret_cast<const char*>(entry->buffer.get()), entry->size);
                filed.previews.emplace_back(entry->second.begin(), entry->second.end());
            } else {
                filed.frames.emplace_back(static_cast<const char*>(record.frameObjects[i].get()),
                                          size_t(record.frameObjectValues[i]));
                filed.previews.emplace_back(static_cast<const char*>(record.frameSecondObjects[i].get()),
                                            size_t(record.frameSecondValues[i]));
            }
        }
    }
    std::shared_ptr<CPackageStoreOverHeap> store;
    SPackageFiledFrames filed;

private:
    bool m_keepsPackage;
};

// Counts the frames the import itself makes pixel objects of.
class CPackageCountingFactory final : public IImagePixelsFactory {
public:
    IImagePixels* CreateFramePixels(const SImportedFrame&) override {
        ++made;
        return nullptr;
    }
    std::atomic<int> made{0};
};

// Imports the object through a pump with or without a package store; the
// frames as filed and how many pixel objects the import made itself.
std::pair<SPackageFiledFrames, int> ImportThrough(bool keepsPackage, const std::string& path) {
    CPackageCountingFactory factory;
    SetImagePixelsFactory(&factory);
    CStudySet document;
    auto* pump = new CPackagePump(keepsPackage);
    pump->document = &document;
    {
        CDicomObjectImport import(pump, nullptr, 0, 0);
        import.sourcePath = path;
        import.objectName = "object";
        EXPECT_EQ(import.ImportDicomObject(1), 0) << import.failure;
    }
    SetImagePixelsFactory(nullptr);
    SPackageFiledFrames filed = pump->filed;
    if (keepsPackage) {
        // The record's marks let go with the import: the pump's store is
        // the frames' only holder now.
        EXPECT_EQ(pump->store.use_count(), 1);
    }
    pump->Release();
    document.Clear();
    return {filed, factory.made.load()};
}

TEST(PackageStore, FramesGoToThePumpsStoreWithTheBytesOfTheHeapStore) {
    OFLog::configure(OFLogger::FATAL_LOG_LEVEL);
    RegisterQVPrivateDictionary();
    SetQVPrivateBlockTrace({});
    // Three 12-bit frames that differ.
    const TempDir folder;
    const std::string path = folder.Path("frames.dcm");
    ASSERT_TRUE(MakeImageFile({"frames", 40, 24, 1, 12, 3})->saveFile(path.c_str(), EXS_LittleEndianExplicit).good());

    const auto [heap, heapMade] = ImportThrough(false, path);
    const auto [package, packageMade] = ImportThrough(true, path);

    ASSERT_EQ(heap.frames.size(), 3u);
    EXPECT_EQ(heapMade, 6) << "on the heap the import makes each frame's and preview's pixel object";
    EXPECT_EQ(packageMade, 0) << "in a package store the pump hands the frames over";
    EXPECT_TRUE(package.recordHoldsStore);
    EXPECT_FALSE(heap.recordHoldsStore);
    EXPECT_EQ(package.frames, heap.frames);
    EXPECT_EQ(package.previews, heap.previews);
    EXPECT_NE(heap.frames[0], heap.frames[1]) << "the frames are told apart";
    EXPECT_EQ(heap.previews[0].size(), 128u * 128u * 2u);
}

}  // namespace
