// The display tables and value conversions of the plug-in API on image
// records read from DCMTK-made data sets: the table sizes by input and
// output bits, the window over modality values, int and double forms alike,
// the index against the modality value both ways, and refusals.

#include <gtest/gtest.h>
#include <malloc.h>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcuid.h>

#include <cstring>
#include <map>
#include <string>

#include "dicom/QVPrivateBlock.h"
#include "pluginhost/PluginList.h"
#include "pluginhost/api/QVPluginApi.h"
#include "tests/dicom/WriterTestSupport.h"

namespace {

ImagePtr CtImage(Sint32 minimum, Sint32 maximum) {
    RegisterQVPrivateDictionary();
    DcmDataset ds;
    ds.putAndInsertString(DCM_SOPClassUID, UID_CTImageStorage);
    ds.putAndInsertString(DCM_SOPInstanceUID, "1.2.3.4");
    ds.putAndInsertString(DCM_Modality, "CT");
    ds.putAndInsertUint16(DCM_Rows, 4);
    ds.putAndInsertUint16(DCM_Columns, 4);
    ds.putAndInsertUint16(DCM_BitsAllocated, 16);
    ds.putAndInsertUint16(DCM_BitsStored, 16);
    ds.putAndInsertUint16(DCM_HighBit, 15);
    ds.putAndInsertUint16(DCM_PixelRepresentation, 1);
    ds.putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
    ds.putAndInsertString(DCM_RescaleSlope, "1");
    ds.putAndInsertString(DCM_RescaleIntercept, "-1024");
    PutPrivateRange(ds, minimum, maximum);
    return ParseImage(ds);
}

class PluginApiPixelsTest : public ::testing::Test {
protected:
    void SetUp() override {
        images["ct_1"] = wide.get();
        images["ct4096_1"] = wider.get();
        list.findImage = [this](const std::string& id) -> CDcvImage* {
            auto it = images.find(id);
            return it == images.end() ? nullptr : it->second;
        };
        CPluginList::SetCurrent(&list);
    }
    void TearDown() override { CPluginList::SetCurrent(nullptr); }

    ImagePtr wide = CtImage(-1024, 3071);   // range 4095
    ImagePtr wider = CtImage(-1024, 3072);  // range 4096
    std::map<std::string, CDcvImage*> images;
    CPluginList list;
};

TEST_F(PluginApiPixelsTest, TablesCoverTheIndexRangeThroughTheWindow) {
    ASSERT_EQ(QVImageGetInputBits("ct_1"), 12);
    EXPECT_EQ(QVImageGetInputBits("ct4096_1"), 13);
    // Index 0 is stored -1024, modality -2048; index 4095 modality 2047.
    EXPECT_DOUBLE_EQ(QVConvertPixelToModalityDouble("ct_1", 0), -2048.0);
    EXPECT_DOUBLE_EQ(QVConvertPixelToModalityDouble("ct_1", 100), -1948.0);
    EXPECT_FLOAT_EQ(QVConvertPixelToModality("ct_1", 100), -1948.0f);
    EXPECT_EQ(QVConvertModalityToPixelDouble("ct_1", -1948.2), 100);
    EXPECT_EQ(QVConvertModalityToPixel("ct_1", -1947.8f), 100);

    struct {
        int bits;
        size_t bytes;
    } sizes[] = {{4, 256}, {8, 256}, {12, 4096}, {16, 65536}};
    // The block holds 65536 entries at least, so that the renderer can take
    // it for 16-bit samples: past the range, the range's last entry again.
    for (const auto& size : sizes) {
        uint8_t* table = QVCreateConvertQVTab8Double(400, 40, 0, "ct_1", size.bits);
        ASSERT_NE(table, nullptr) << size.bits;
        EXPECT_GE(malloc_usable_size(table), size_t{65536}) << size.bits;
        EXPECT_LT(malloc_usable_size(table), size_t{65536} * 2) << size.bits;
        size_t unlike = 0;
        for (size_t i = size.bytes; i < 65536; ++i) unlike += table[i] != table[size.bytes - 1];
        EXPECT_EQ(unlike, 0u) << size.bits;
        QVFree(table);
    }
    // A window of 400 around 40: black up to modality -160, white from 240.
    uint8_t* table = QVCreateConvertQVTab8Double(400, 40, 0, "ct_1", 12);
    ASSERT_NE(table, nullptr);
    const int black = -160 + 2048, white = 240 + 2048, centre = 40 + 2048;
    EXPECT_EQ(table[0], 0);
    EXPECT_EQ(table[black - 10], 0);
    EXPECT_EQ(table[white + 10], 255);
    EXPECT_EQ(table[4095], 255);
    EXPECT_NEAR(table[centre], 128, 2);
    for (int i = 1; i < 4096; ++i) ASSERT_GE(table[i], table[i - 1]) << i;
    uint8_t* fromInts = QVCreateConvertQVTab8(400, 40, 0, "ct_1", 12);
    uint8_t* forwarded = QVCreateConvertab8Double(400, 40, 0, "ct_1", 12);
    ASSERT_NE(fromInts, nullptr);
    ASSERT_NE(forwarded, nullptr);
    EXPECT_EQ(std::memcmp(table, fromInts, 4096), 0) << "the int form gives the same table";
    EXPECT_EQ(std::memcmp(table, forwarded, 4096), 0);
    uint8_t* inverted = QVCreateConvertQVTab8Double(400, 40, 1, "ct_1", 12);
    ASSERT_NE(inverted, nullptr);
    EXPECT_EQ(inverted[0], 255);
    EXPECT_EQ(inverted[4095], 0);
    // By stored value: entry s is modality s - 1024, so the window sits 1024 lower.
    uint8_t* byStored = QVCreateConvertModTab8Double(400, 40, 0, "ct_1", 12);
    ASSERT_NE(byStored, nullptr);
    EXPECT_NEAR(byStored[40 + 1024], 128, 2);
    EXPECT_EQ(byStored[240 + 1024 + 10], 255);
    for (void* block : {static_cast<void*>(table), static_cast<void*>(fromInts), static_cast<void*>(forwarded),
                        static_cast<void*>(inverted), static_cast<void*>(byStored)})
        QVFree(block);

    // The modality table: 12 input bits give 65536 two-byte entries, rising.
    auto* modality = static_cast<uint16_t*>(QVCreateModalityConvertab("ct_1"));
    ASSERT_NE(modality, nullptr);
    EXPECT_GE(malloc_usable_size(modality), 65536u * 2);
    for (int i = 1; i < 4096; ++i) ASSERT_GE(modality[i], modality[i - 1]) << i;
    EXPECT_LT(modality[0], modality[4095]);
    QVFree(modality);

    // Refused: input bits past 16 or negative, unknown images.
    EXPECT_EQ(QVCreateConvertQVTab8Double(400, 40, 0, "ct_1", 17), nullptr);
    EXPECT_EQ(QVCreateConvertQVTab8Double(400, 40, 0, "ct_1", -1), nullptr);
    EXPECT_EQ(QVCreateConvertQVTab8Double(400, 40, 0, "nothing_1", 8), nullptr);
    EXPECT_EQ(QVCreateConvertModTab8(400, 40, 0, nullptr, 8), nullptr);
    EXPECT_EQ(QVCreateModalityConvertab(""), nullptr);
    EXPECT_EQ(QVConvertModalityToPixelDouble("nothing_1", 5.0), 0);
    EXPECT_EQ(QVConvertPixelToModalityDouble(nullptr, 5), 0.0);
}

}  // namespace
