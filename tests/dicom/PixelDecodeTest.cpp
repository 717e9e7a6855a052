// The checks in front of every decoder: what an object says of its image
// must match what it carries before anything is decoded or allocated.
#include <gtest/gtest.h>

#include <dcmtk/dcmdata/dcdeftag.h>

#include "DicomTestSupport.h"
#include "dicom/DicomCodecs.h"
#include "dicom/DicomLog.h"
#include "dicom/PixelDecode.h"
#include "dicom/PixelFrames.h"

namespace {

struct ObjectCase {
    const char* fault;  // "" for a good object
    TestImageShape shape;
    E_TransferSyntax xfer;  // encapsulated through dcmcjpeg when not native
    std::vector<std::pair<DcmTagKey, const char*>> overrides;  // after encoding; null removes
    bool removePixelData;
    OFCondition expected;
};

class PixelDecodeTest : public ::testing::TestWithParam<ObjectCase> {
protected:
    static void SetUpTestSuite() { RegisterDicomCodecs(); }
    void SetUp() override {
        SetDicomLogSink([this](const std::string& line) { log.push_back(line); });
    }
    void TearDown() override {
        SetDicomLogSink(nullptr);
        SetMaxDecodedPixelBytes(2ull << 30);
    }
    std::vector<std::string> log;
    TempDir dir;
};

TEST_P(PixelDecodeTest, ChecksBeforeDecoding) {
    const ObjectCase& c = GetParam();
    DcmFileFormat file;
    const std::string original = dir.Path("o.dcm"), encoded = dir.Path("e.dcm");
    ASSERT_TRUE(MakeImageFile(c.shape)->saveFile(original.c_str(), EXS_LittleEndianExplicit).good());
    if (c.xfer == EXS_LittleEndianExplicit) {
        ASSERT_TRUE(file.loadFile(original.c_str()).good());
    } else {
        ASSERT_TRUE(RunTool("dcmcjpeg +e1 " + original + " " + encoded));
        ASSERT_TRUE(file.loadFile(encoded.c_str()).good());
    }
    DcmDataset& ds = *file.getDataset();
    for (const auto& [tag, value] : c.overrides) {
        if (value == nullptr)
            delete ds.remove(tag);
        else
            ASSERT_TRUE(ds.putAndInsertString(tag, value).good());
    }
    if (c.removePixelData) delete ds.remove(DCM_PixelData);
    std::string why;
    const OFCondition status = DecodePixelData(ds, &why);
    EXPECT_EQ(status.code(), c.expected.code()) << status.text() << " / " << why;
    EXPECT_EQ(status.good(), c.expected.good());
    if (status.bad() && status != EC_TagNotFound) {
        EXPECT_FALSE(why.empty());
        ASSERT_FALSE(log.empty());
    }
    if (status.good()) {
        EXPECT_TRUE(ds.canWriteXfer(EXS_LittleEndianExplicit));
    }
}

const ObjectCase kObjects[] = {
    {"", {"n", 8, 8, 1, 16, 2}, EXS_LittleEndianExplicit, {}, false, EC_Normal},
    {"", {"j", 8, 8, 1, 8, 2}, EXS_JPEGProcess14SV1, {}, false, EC_Normal},
    {"NoPixelData", {"n", 8, 8, 1, 8, 1}, EXS_LittleEndianExplicit, {}, true, EC_TagNotFound},
    {"NativeDataShorterThanTheRows",
     {"n", 8, 8, 1, 8, 1},
     EXS_LittleEndianExplicit,
     {{DCM_Rows, "9"}},
     false,
     EC_CorruptedData},
    {"NativeDataShorterThanTheFrames",
     {"n", 8, 8, 1, 8, 2},
     EXS_LittleEndianExplicit,
     {{DCM_NumberOfFrames, "3"}},
     false,
     EC_CorruptedData},
    {"MoreFramesThanFragments",
     {"j", 8, 8, 1, 8, 2},
     EXS_JPEGProcess14SV1,
     {{DCM_NumberOfFrames, "5"}},
     false,
     EC_CorruptedData},
    {"FramesTimesSizeBeyondTheLimit",
     {"j", 8, 8, 1, 8, 1},
     EXS_JPEGProcess14SV1,
     {{DCM_Rows, "65535"}, {DCM_Columns, "65535"}, {DCM_NumberOfFrames, "1000"}},
     false,
     EC_CorruptedData},
    // 32768 x 32768 x 4 samples x 32 bits x 2^27 frames is 2^64 bits: the
    // product wrapped to 0 and four bytes of pixel data passed as enough.
    {"FramesTimesSizeWrapsSixtyFourBits",
     {"n", 2, 2, 1, 8, 1},
     EXS_LittleEndianExplicit,
     {{DCM_Rows, "32768"},
      {DCM_Columns, "32768"},
      {DCM_SamplesPerPixel, "4"},
      {DCM_BitsAllocated, "32"},
      {DCM_NumberOfFrames, "134217728"}},
     false,
     EC_CorruptedData},
    {"BitsAllocatedZero",
     {"n", 8, 8, 1, 8, 1},
     EXS_LittleEndianExplicit,
     {{DCM_BitsAllocated, "0"}},
     false,
     EC_CorruptedData},
    {"ColumnsMissing",
     {"n", 8, 8, 1, 8, 1},
     EXS_LittleEndianExplicit,
     {{DCM_Columns, nullptr}},
     false,
     EC_TagNotFound},
};

INSTANTIATE_TEST_SUITE_P(Objects, PixelDecodeTest, ::testing::ValuesIn(kObjects),
                         [](const ::testing::TestParamInfo<ObjectCase>& info) {
                             return std::string(*info.param.fault ? info.param.fault : "Good") +
                                    std::to_string(info.index);
                         });

TEST(PixelDecodeLimit, ObjectsAboveTheLimitAreRefused) {
    auto file = MakeImageFile({"n", 64, 64, 1, 16, 1});
    SetMaxDecodedPixelBytes(4096);
    EXPECT_EQ(DecodePixelData(*file->getDataset()), EC_CorruptedData);
    SetMaxDecodedPixelBytes(2ull << 30);
    EXPECT_TRUE(DecodePixelData(*file->getDataset()).good());
}

// The decoders' own layout check: 32768 x 32768 x 8 samples x 2 bytes x 2^30
// frames is 2^64 bytes, which wrapped to an empty buffer that every frame
// was then written into.
TEST(PixelFrameLayout, FramesTimesFrameSizeBeyondSixtyFourBitsIsRefused) {
    auto file = MakeImageFile({"n", 2, 2, 1, 16, 1});
    DcmDataset& ds = *file->getDataset();
    ds.putAndInsertUint16(DCM_Rows, 32768);
    ds.putAndInsertUint16(DCM_Columns, 32768);
    ds.putAndInsertUint16(DCM_SamplesPerPixel, 8);
    ds.putAndInsertString(DCM_NumberOfFrames, "1073741824");
    PixelFrameLayout layout;
    std::string why;
    EXPECT_EQ(ReadPixelFrameLayout(ds, 15, layout, why), EC_CorruptedData);
    EXPECT_NE(why.find("too large"), std::string::npos) << why;
    ds.putAndInsertString(DCM_NumberOfFrames, "1");
    ds.putAndInsertUint16(DCM_Rows, 2);
    ds.putAndInsertUint16(DCM_Columns, 2);
    EXPECT_TRUE(ReadPixelFrameLayout(ds, 15, layout, why).good()) << why;
    EXPECT_EQ(layout.totalBytes, 2u * 2 * 8 * 2);
}

}  // namespace

namespace {

// DCMTK's JPEG decoder never moves past a TEM marker (FF01) while it looks
// for the frame header; such a fragment must be refused before it gets there.
TEST(PixelDecodeJpeg, TemMarkerBeforeTheFrameHeaderIsRefused) {
    RegisterDicomCodecs();
    auto file = MakeImageFile({"j", 8, 8, 1, 8, 1});
    const std::vector<uint8_t> fragment = {0xFF, 0xD8, 0xFF, 0x01, 0xFF, 0xC3, 0x00, 0x0B, 0x08, 0x00};
    ASSERT_TRUE(WrapEncapsulated(*file, EXS_JPEGProcess14SV1, {{fragment}}));
    std::string why;
    EXPECT_EQ(DecodePixelData(*file->getDataset(), &why), EC_CorruptedData);
    EXPECT_NE(why.find("TEM"), std::string::npos);
}

}  // namespace
