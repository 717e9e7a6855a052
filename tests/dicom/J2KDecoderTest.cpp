// The JPEG 2000 decoder refuses codestreams that do not match the dataset
// before decoding them, and damaged ones without crashing.
#include <gtest/gtest.h>

#include <dcmtk/dcmdata/dcdeftag.h>

#include "DicomTestSupport.h"
#include "dicom/DicomCodecs.h"
#include "dicom/DicomLog.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One lossless codestream of a 12 x 10 8-bit image, made once with opj_compress.
const Bytes& Codestream() {
    // The lambda runs once, on the first call, so one encoder run serves every test here. A failed
    // write or tool run leaves an empty vector that later calls get too, which is why the tests
    // first assert that it is not empty.
    static const Bytes bytes = [] {
        TempDir dir;
        const TestImageShape shape{"j", 10, 12, 1, 8, 1};
        const std::vector<uint16_t> samples = MakeSamples(shape);
        if (!WritePNM(dir.Path("in.pgm"), samples.data(), shape)) return Bytes();
        // The .j2k extension makes opj_compress write a bare codestream without the JP2 boxes,
        // which the fixed offsets in TinyTiles need. With no rate given the coding is lossless.
        if (!RunTool("opj_compress -n 2 -i " + dir.Path("in.pgm") + " -o " + dir.Path("out.j2k")))
            return Bytes();
        return ReadWholeFile(dir.Path("out.j2k"));
    }();
    return bytes;
}

struct J2KCase {
    const char* fault;
    // Made when the case runs, so that listing the tests runs no encoder.
    std::vector<std::vector<Bytes>> (*frames)();
    // Written into the dataset after the pixel data is wrapped, so the codestream stays good and
    // just the dataset's claim about it changes.
    std::vector<std::pair<DcmTagKey, const char*>> overrides;
};

class J2KBadObjectTest : public ::testing::TestWithParam<J2KCase> {
protected:
    static void SetUpTestSuite() { RegisterDicomCodecs(); }
    void SetUp() override {
        // The sink holds a pointer to this fixture, so TearDown must take it away before the
        // fixture is destroyed.
        SetDicomLogSink([this](const std::string& line) { log.push_back(line); });
    }
    void TearDown() override { SetDicomLogSink(nullptr); }
    std::vector<std::string> log;
};

// A length beyond the end gives the whole codestream.
Bytes Truncated(size_t keep) {
    const Bytes& full = Codestream();
    return Bytes(full.begin(), full.begin() + std::min(keep, full.size()));
}

// The codestream with 1 x 1 tiles declared in its SIZ marker.
Bytes TinyTiles() {
    Bytes bytes = Codestream();
    // Four 2-byte fields and four 4-byte ones come before XTsiz, so it starts at 8 + 16 = 24. The
    // values are big-endian, hence the 1 in the last byte; 12 x 10 pixels then make 120 tiles.
    for (size_t at : {24, 28}) {  // XTsiz, YTsiz
        bytes[at] = bytes[at + 1] = bytes[at + 2] = 0;
        bytes[at + 3] = 1;
    }
    return bytes;
}

Bytes Flipped() {
    Bytes bytes = Codestream();
    // XOR with a nonzero value changes every byte of the second half, while the start, with its
    // SIZ marker, still reads as before.
    for (size_t i = bytes.size() / 2; i < bytes.size(); ++i) bytes[i] ^= 0x5A;
    return bytes;
}

TEST(J2KDecoder, GoodCodestreamDecodes) {
    RegisterDicomCodecs();
    ASSERT_FALSE(Codestream().empty());
    auto file = MakeImageFile({"j", 10, 12, 1, 8, 1});
    ASSERT_TRUE(WrapEncapsulated(*file, EXS_JPEG2000LosslessOnly, {{Codestream()}}));
    ASSERT_TRUE(file->getDataset()->chooseRepresentation(EXS_LittleEndianExplicit, nullptr).good());
    std::vector<uint16_t> samples;
    std::string why;
    ASSERT_TRUE(ReadSamples(*file->getDataset(), samples, why)) << why;
    // Exact equality is fair because the coding is lossless.
    EXPECT_EQ(samples, MakeSamples({"j", 10, 12, 1, 8, 1}));
}

TEST_P(J2KBadObjectTest, RefusedWithPixelDataLeftCompressed) {
    ASSERT_FALSE(Codestream().empty());
    const J2KCase& c = GetParam();
    auto file = MakeImageFile({"j", 10, 12, 1, 8, 1});
    ASSERT_TRUE(WrapEncapsulated(*file, EXS_JPEG2000LosslessOnly, c.frames()));
    DcmDataset& ds = *file->getDataset();
    for (const auto& [tag, value] : c.overrides) ASSERT_TRUE(ds.putAndInsertString(tag, value).good());
    EXPECT_TRUE(ds.chooseRepresentation(EXS_LittleEndianExplicit, nullptr).bad());
    // A failed decode must not leave an uncompressed representation behind that could be written
    // out.
    EXPECT_FALSE(ds.canWriteXfer(EXS_LittleEndianExplicit));
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log.back().find("JPEG 2000"), std::string::npos);
}

using Frames = std::vector<std::vector<Bytes>>;

// The good codestream has 10 rows, 12 columns and one sample, so a single wrong attribute is
// enough to make a mismatch. The last case wraps two frames and declares three.
const J2KCase kJ2KCases[] = {
    {"RowsDifferFromTheCodestream", [] { return Frames{{Codestream()}}; }, {{DCM_Rows, "11"}}},
    {"ColumnsDifferFromTheCodestream", [] { return Frames{{Codestream()}}; }, {{DCM_Columns, "4000"}}},
    {"ColourDatasetGreyCodestream", [] { return Frames{{Codestream()}}; }, {{DCM_SamplesPerPixel, "3"}}},
    {"CodestreamCutInsideTheHeader", [] { return Frames{{Truncated(20)}}; }, {}},
    {"CodestreamCutInsideTheData", [] { return Frames{{Truncated(Codestream().size() - 30)}}; }, {}},
    {"NotACodestream", [] { return Frames{{Bytes(64, 0x11)}}; }, {}},
    {"DamagedTileData", [] { return Frames{{Flipped()}}; }, {}},
    {"OneTilePerPixel", [] { return Frames{{TinyTiles()}}; }, {}},
    {"MoreFramesThanCodestreams",
     [] {
         return Frames{{Codestream()}, {Codestream()}};
     },
     {{DCM_NumberOfFrames, "3"}}},
};

INSTANTIATE_TEST_SUITE_P(Objects, J2KBadObjectTest, ::testing::ValuesIn(kJ2KCases),
                         [](const ::testing::TestParamInfo<J2KCase>& info) {
                             // The text becomes part of the test's name, so it must be unique and
                             // hold just letters, digits or underscores.
                             return std::string(info.param.fault);
                         });

}  // namespace
