// The RLE decoder on hand-made fragments: every header value is checked
// against the data, and a bad object gives a clear status, never a crash or
// an over-read (the suite runs under AddressSanitizer).
#include <gtest/gtest.h>

#include <cstring>

#include <dcmtk/dcmdata/dcdeftag.h>

#include "DicomTestSupport.h"
#include "dicom/DicomCodecs.h"
#include "dicom/DicomLog.h"
#include "dicom/RLECodec.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Stores the value low byte first whatever the host's byte order, so 0x0102 becomes 02 01 00 00.
// The vector is not grown here, so the four bytes from `at` must already exist.
void PutLE32(Bytes& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// A fragment with a 64-byte header: `count` in the first word and the given
// offsets after it, followed by `body`.
Bytes Fragment(uint32_t count, std::initializer_list<uint32_t> offsets, const Bytes& body) {
    // The parentheses matter: braces would make a vector of the two bytes 64 and 0. The zero fill
    // leaves every offset word that the case does not give at 0. After the count there is room for
    // 15 offsets.
    Bytes bytes(64, 0);
    PutLE32(bytes, 0, count);
    size_t at = 4;
    for (uint32_t offset : offsets) {
        PutLE32(bytes, at, offset);
        at += 4;
    }
    // The body starts at byte 64, so 64 is the lowest offset that points at data. Three segments
    // of three bytes each therefore start at 64, 67 and 70.
    bytes.insert(bytes.end(), body.begin(), body.end());
    return bytes;
}

struct FragmentCase {
    // Also becomes the test's name, so it must be unique in its table and hold only letters,
    // digits and underscores.
    const char* fault;
    Bytes fragment;
    unsigned samples;
    unsigned bytesPerSample;
    // Counts the bytes of one byte plane, that is, one per pixel. A single 16-bit pixel has
    // planeBytes 1 and bytesPerSample 2, which gives two bytes of output.
    size_t planeBytes;
    OFCondition expected;
    Bytes output;  // expected output when the decode succeeds
};

class RLEFragmentTest : public ::testing::TestWithParam<FragmentCase> {};

TEST_P(RLEFragmentTest, DecodesOrRefuses) {
    const FragmentCase& c = GetParam();
    // The decoder is not told how large this buffer is, so it has to be sized from the same three
    // values that go into the call. The 0xEE fill occurs in no expected output, so a byte the
    // decoder failed to write shows up in the comparison.
    Bytes out(c.planeBytes * c.samples * c.bytesPerSample + 8, 0xEE);
    std::string why;
    // A copy of exactly the fragment's size, so that any read past it is caught.
    auto exact = std::make_unique<uint8_t[]>(c.fragment.size());
    std::memcpy(exact.get(), c.fragment.data(), c.fragment.size());
    const OFCondition status = DecodeRLEFragment(exact.get(), c.fragment.size(), out.data(), c.planeBytes,
                                                 c.samples, c.bytesPerSample, &why);
    EXPECT_EQ(status.code(), c.expected.code()) << status.text() << " / " << why;
    if (c.expected.good()) {
        out.resize(c.output.size());
        EXPECT_EQ(out, c.output);
    } else {
        // A refusal must also explain itself: a bad status with an empty reason fails the test.
        EXPECT_FALSE(why.empty());
    }
}

uint16_t Native(uint8_t high, uint8_t low) {
    return static_cast<uint16_t>(high << 8 | low);
}

Bytes NativeBytes(std::initializer_list<uint16_t> words) {
    Bytes bytes;
    for (uint16_t w : words) {
        uint8_t two[2];
        // Copying the word's memory gives the host's own byte order, so the expected output is
        // right on either kind of machine: 0x0102 is 02 01 on a little-endian host and 01 02 on a
        // big-endian one.
        std::memcpy(two, &w, 2);
        bytes.push_back(two[0]);
        bytes.push_back(two[1]);
    }
    return bytes;
}

// A control byte n above 0x80 repeats the next byte 257 - n times, and one below 0x80 copies the
// next n + 1 bytes. So 0xFD (253) fills a four-byte plane exactly, while 0xFC (252) makes five
// copies and overruns it. Overrunning runs expect EC_CannotChangeRepresentation; bad headers and
// segments with too little data expect EC_CorruptedData. A literal run cut short by the segment
// end still succeeds if the plane is already full.
const FragmentCase kFragmentCases[] = {
    {"ReplicateRunEndingAtPlaneEnd", Fragment(1, {64}, {0xFD, 7}), 1, 1, 4, EC_Normal, {7, 7, 7, 7}},
    {"NoOperationByteSkipped", Fragment(1, {64}, {0x80, 0xFD, 9}), 1, 1, 4, EC_Normal, {9, 9, 9, 9}},
    {"LiteralRunCutByTheSegmentEnd", Fragment(1, {64}, {0x05, 1, 2, 3, 4}), 1, 1, 4, EC_Normal, {1, 2, 3, 4}},
    {"SixteenBitSampleFromHighAndLowPlanes", Fragment(2, {64, 66}, {0x00, 0x01, 0x00, 0x02}), 1, 2, 1,
     EC_Normal, NativeBytes({Native(0x01, 0x02)})},
    {"ColourComesOutByPlane",
     Fragment(3, {64, 67, 70}, {0x01, 1, 2, 0x01, 3, 4, 0x01, 5, 6}),
     3,
     1,
     2,
     EC_Normal,
     {1, 2, 3, 4, 5, 6}},
    {"ShorterThanTheHeader", Bytes(63, 0), 1, 1, 4, EC_CorruptedData, {}},
    {"SegmentCountZero", Fragment(0, {64}, {0xFD, 7}), 1, 1, 4, EC_CorruptedData, {}},
    {"SegmentCountAboveWhatTheImageNeeds",
     Fragment(2, {64, 66}, {0xFD, 7, 0xFD, 7}),
     1,
     1,
     4,
     EC_CorruptedData,
     {}},
    {"SegmentCountBelowWhatTheImageNeeds", Fragment(1, {64}, {0x00, 1}), 1, 2, 1, EC_CorruptedData, {}},
    {"OffsetPastTheFragmentEnd", Fragment(1, {4000}, {0xFD, 7}), 1, 1, 4, EC_CorruptedData, {}},
    {"OffsetInsideTheHeader", Fragment(1, {8}, {0xFD, 7}), 1, 1, 4, EC_CorruptedData, {}},
    {"OffsetsOutOfOrder", Fragment(2, {66, 64}, {0x00, 1, 0x00, 2}), 1, 2, 1, EC_CorruptedData, {}},
    {"ReplicateRunPastThePlane", Fragment(1, {64}, {0xFC, 7}), 1, 1, 4, EC_CannotChangeRepresentation, {}},
    {"LiteralRunPastThePlane",
     Fragment(1, {64}, {0x04, 1, 2, 3, 4, 5}),
     1,
     1,
     4,
     EC_CannotChangeRepresentation,
     {}},
    {"SegmentShorterThanItsPlane", Fragment(1, {64}, {0x01, 1, 2}), 1, 1, 4, EC_CorruptedData, {}},
    {"EmptySegment", Fragment(1, {64}, {}), 1, 1, 4, EC_CorruptedData, {}},
    {"FrameTooBigForTheFragment", Fragment(1, {64}, {0x81, 1}), 1, 1, 100000, EC_CorruptedData, {}},
};

INSTANTIATE_TEST_SUITE_P(Fragments, RLEFragmentTest, ::testing::ValuesIn(kFragmentCases),
                         [](const ::testing::TestParamInfo<FragmentCase>& info) {
                             return std::string(info.param.fault);
                         });

// Whole datasets through DCMTK's codec list.
class RLEDatasetTest : public ::testing::Test {
protected:
    // Runs once per suite, and RLEBadObjectTest inherits it, so one process may call the
    // registration twice.
    static void SetUpTestSuite() { RegisterDicomCodecs(); }
    void SetUp() override {
        SetDicomLogSink([this](const std::string& line) { log.push_back(line); });
    }
    // The sink captures this fixture, so it has to be taken out before the fixture is destroyed.
    void TearDown() override { SetDicomLogSink(nullptr); }

    // An RLE object of `shape` whose frames are the given fragments.
    std::unique_ptr<DcmFileFormat> Object(const TestImageShape& shape, const std::vector<Bytes>& frames) {
        auto file = MakeImageFile(shape);
        std::vector<std::vector<Bytes>> fragments;
        for (const Bytes& frame : frames) fragments.push_back({frame});
        // An ASSERT macro cannot be used here because the function returns a value. A failed wrap
        // marks the test as failed, but the test goes on.
        EXPECT_TRUE(WrapEncapsulated(*file, EXS_RLELossless, fragments));
        return file;
    }

    std::vector<std::string> log;
};

TEST_F(RLEDatasetTest, OddSizedFrameIsPaddedToAnEvenLength) {
    // 0xF8 is 248, so the run makes 257 - 248 = 9 copies, one for each pixel of the 3x3 frame.
    auto file = Object({"3x3", 3, 3, 1, 8, 1}, {Fragment(1, {64}, {0xF8, 5})});
    DcmDataset& ds = *file->getDataset();
    ASSERT_TRUE(ds.chooseRepresentation(EXS_LittleEndianExplicit, nullptr).good());
    const Uint8* bytes = nullptr;
    unsigned long length = 0;
    ASSERT_TRUE(ds.findAndGetUint8Array(DCM_PixelData, bytes, &length).good());
    ASSERT_EQ(length, 10u);
    // The tenth byte is padding, and its value is left unchecked.
    EXPECT_EQ(Bytes(bytes, bytes + 9), Bytes(9, 5));
}

TEST_F(RLEDatasetTest, MissingNumberOfFramesMeansOne) {
    auto file = Object({"2x2", 2, 2, 1, 8, 1}, {Fragment(1, {64}, {0xFD, 3})});
    ASSERT_TRUE(file->getDataset()->chooseRepresentation(EXS_LittleEndianExplicit, nullptr).good());
    std::vector<uint16_t> samples;
    std::string why;
    ASSERT_TRUE(ReadSamples(*file->getDataset(), samples, why)) << why;
    EXPECT_EQ(samples, std::vector<uint16_t>(4, 3));
}

TEST_F(RLEDatasetTest, ColourDecodeWritesPlanarConfigurationOne) {
    // Red, green and blue planes of a 1x2 image.
    auto file = Object({"rgb", 1, 2, 3, 8, 1}, {Fragment(3, {64, 66, 68}, {0xFF, 200, 0xFF, 100, 0xFF, 50})});
    DcmDataset& ds = *file->getDataset();
    ASSERT_TRUE(ds.chooseRepresentation(EXS_LittleEndianExplicit, nullptr).good());
    Uint16 planar = 0;
    ASSERT_TRUE(ds.findAndGetUint16(DCM_PlanarConfiguration, planar).good());
    EXPECT_EQ(planar, 1);
    std::vector<uint16_t> samples;
    std::string why;
    ASSERT_TRUE(ReadSamples(ds, samples, why)) << why;
    // The samples come back pixel by pixel, although the planes hold 200 200, 100 100 and 50 50.
    EXPECT_EQ(samples, (std::vector<uint16_t>{200, 100, 50, 200, 100, 50}));
}

struct BadObjectCase {
    const char* fault;
    TestImageShape shape;
    std::vector<Bytes> frames;
    std::vector<std::pair<DcmTagKey, const char*>> overrides;  // after wrapping; null removes
};

// RLEDatasetTest already derives from Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class RLEBadObjectTest : public RLEDatasetTest, public ::testing::WithParamInterface<BadObjectCase> {};

TEST_P(RLEBadObjectTest, RefusedWithPixelDataLeftCompressed) {
    const BadObjectCase& c = GetParam();
    auto file = Object(c.shape, c.frames);
    DcmDataset& ds = *file->getDataset();
    for (const auto& [tag, value] : c.overrides) {
        // remove() hands the element over to the caller, who must delete it.
        if (value == nullptr)
            delete ds.remove(tag);
        else
            ASSERT_TRUE(ds.putAndInsertString(tag, value).good());
    }
    EXPECT_TRUE(ds.chooseRepresentation(EXS_LittleEndianExplicit, nullptr).bad());
    EXPECT_FALSE(ds.canWriteXfer(EXS_LittleEndianExplicit));
    EXPECT_TRUE(ds.canWriteXfer(EXS_RLELossless)) << "the compressed data must stay";
    // Has to stop the test here, since back() on an empty vector is undefined.
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log.back().find("RLE"), std::string::npos);
}

// Must stay above kBadObjects, which copies it during initialisation in order of definition. The
// run gives the four pixels of a 2x2 frame.
const Bytes kGoodFrame = Fragment(1, {64}, {0xFD, 1});

// The overrides make the header disagree with a frame that was sound when wrapped. 65535 x 65535
// is 4294836225, just under 2^32, so that size fits in 32 bits and has to be refused against the
// 66-byte fragment. Two frames of 60000 x 60000 need 7200000000 bytes, which is past 2^32 although
// one frame is not. In the last case the first frame is good, yet the whole conversion must fail.
const BadObjectCase kBadObjects[] = {
    {"MoreFramesThanFragments", {"f", 2, 2, 1, 8, 3}, {kGoodFrame, kGoodFrame}, {}},
    {"MoreFragmentsThanFrames", {"f", 2, 2, 1, 8, 1}, {kGoodFrame, kGoodFrame}, {}},
    {"HugeFrameClaimedForTinyData",
     {"f", 2, 2, 1, 8, 1},
     {kGoodFrame},
     {{DCM_Rows, "65535"}, {DCM_Columns, "65535"}}},
    {"FramesTimesFrameSizeBeyondFourGigabytes",
     {"f", 2, 2, 1, 8, 1},
     {kGoodFrame},
     {{DCM_Rows, "60000"}, {DCM_Columns, "60000"}, {DCM_NumberOfFrames, "2"}}},
    {"RowsZero", {"f", 2, 2, 1, 8, 1}, {kGoodFrame}, {{DCM_Rows, "0"}}},
    {"BitsAllocatedTwelve", {"f", 2, 2, 1, 8, 1}, {kGoodFrame}, {{DCM_BitsAllocated, "12"}}},
    {"SamplesPerPixelMissing", {"f", 2, 2, 1, 8, 1}, {kGoodFrame}, {{DCM_SamplesPerPixel, nullptr}}},
    {"SecondFrameDamaged", {"f", 2, 2, 1, 8, 2}, {kGoodFrame, Fragment(1, {64}, {0xFC, 1})}, {}},
};

INSTANTIATE_TEST_SUITE_P(Objects, RLEBadObjectTest, ::testing::ValuesIn(kBadObjects),
                         [](const ::testing::TestParamInfo<BadObjectCase>& info) {
                             return std::string(info.param.fault);
                         });

}  // namespace
