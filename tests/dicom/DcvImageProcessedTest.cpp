// Processed copies of an image record by handle, and the refresh of its
// presets from its dataset.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>

#include "dicom/DcvImage.h"
#include "dicom/DicomFileHolder.h"
#include "ImageTestDoubles.h"
#include "dicom/QVPrivateBlock.h"

namespace {


// The factory counts the copies destroyed, so each test can follow a copy's life through
// factory.destroyed. The image is made with one count, which TearDown gives back.
class ProcessedCopyTest : public ::testing::Test {
protected:
    void SetUp() override { SetProcessedCopyFactory(&factory); }
    void TearDown() override {
        // The image goes before the factory is taken out, so copies it still holds at the end of a
        // test are let go with the factory in place.
        image->Release();
        SetProcessedCopyFactory(nullptr);
    }
    CTestFactory factory;
    CDcvImage* image = new CDcvImage();
};

TEST_F(ProcessedCopyTest, TwoHandlesAreIndependentAndUnknownHandlesChangeNothing) {
    const int32_t first = image->AddProcessedCopy();
    CTestCopy* firstCopy = factory.last;
    const int32_t second = image->AddProcessedCopy();
    CTestCopy* secondCopy = factory.last;
    ASSERT_NE(first, 0);
    ASSERT_NE(first, second);
    EXPECT_EQ(firstCopy->priority, 8);  // never below 8

    // The stand-in until there is a result.
    EXPECT_EQ(image->GetProcessedOutput(second), secondCopy->standIn);
    // This address is only compared, so it needs no object behind it.
    auto* result = reinterpret_cast<IImagePixels*>(0x20);
    secondCopy->result = result;
    EXPECT_EQ(image->GetProcessedOutput(second), result);

    // The image held the only count on the first copy, so releasing its handle destroys that copy
    // at once. The second handle keeps its copy and its result.
    image->ReleaseProcessedCopy(first);
    EXPECT_EQ(factory.destroyed.load(), 1);
    EXPECT_EQ(image->FindProcessedData(first), nullptr);
    EXPECT_EQ(image->FindProcessedData(second), secondCopy);
    EXPECT_EQ(image->GetProcessedOutput(second), result);

    // A handle already released and one never given out are both ignored: still one copy destroyed
    // and one left.
    image->ReleaseProcessedCopy(first);
    image->ReleaseProcessedCopy(12345);
    EXPECT_EQ(factory.destroyed.load(), 1);
    EXPECT_EQ(image->GetProcessedCopyCount(), 1u);
    EXPECT_EQ(image->GetProcessedOutput(12345), nullptr);
    bool free = false;
    // The lock is tried from another thread, because a try from this one would prove nothing if
    // the lock lets its owner in again. The join makes the plain bool readable afterwards.
    std::thread([&] {
        free = image->GetProcessedCopyLock().TryLock();
        if (free) image->GetProcessedCopyLock().Unlock();
    }).join();
    EXPECT_TRUE(free);
}

TEST_F(ProcessedCopyTest, ReleaseAllLeavesACopyAUserStillCounts) {
    image->AddProcessedCopy();
    CTestCopy* held = factory.last;
    held->AddRef();  // a user's counted reference
    image->AddProcessedCopy();
    // Both copies leave the list, but only the second is destroyed; the first still has the count
    // taken above, and whoever drops the last count must call Destroy.
    image->ReleaseAllProcessedCopies();
    EXPECT_EQ(image->GetProcessedCopyCount(), 0u);
    EXPECT_EQ(factory.destroyed.load(), 1);
    if (held->DropReference() == 0) held->Destroy();
    EXPECT_EQ(factory.destroyed.load(), 2);

    // The image's own release lets its copies go as well.
    image->AddProcessedCopy();
    image->ReleaseContents();
    EXPECT_EQ(factory.destroyed.load(), 3);
}

TEST(RefreshLightSettings, PresetsComeBackFromTheDataset) {
    RegisterQVPrivateDictionary();
    DcmFileFormat file;
    DcmDataset* d = file.getDataset();
    d->putAndInsertString(DCM_SOPClassUID, UID_CTImageStorage);
    d->putAndInsertString(DCM_SOPInstanceUID, "1.2.3.4");
    d->putAndInsertString(DCM_Modality, "CT");
    d->putAndInsertUint16(DCM_Rows, 8);
    d->putAndInsertUint16(DCM_Columns, 8);
    d->putAndInsertUint16(DCM_BitsAllocated, 16);
    d->putAndInsertUint16(DCM_BitsStored, 12);
    d->putAndInsertUint16(DCM_HighBit, 11);
    d->putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
    // The backslash separates the values of one element. Centres and widths pair up by position,
    // giving 40/400 and 300/1500, so preset 1 has the width 1500.
    d->putAndInsertString(DCM_WindowCenter, "40\\300");
    d->putAndInsertString(DCM_WindowWidth, "400\\1500");
    auto* holder = new CDicomFileHolder();
    holder->InitFromDataset(&file, "test");
    CDcvImage* image = new CDcvImage();
    image->SetFileHolder(holder);
    // Setting the holder alone fills no presets; they appear only with the refresh.
    EXPECT_TRUE(image->GetPresets().empty());
    EXPECT_TRUE(image->RefreshLightSettings());
    ASSERT_EQ(image->GetPresets().size(), 2u);
    EXPECT_EQ(image->GetPresets()[1]->width, 1500);
    image->Release();
}

}  // namespace
