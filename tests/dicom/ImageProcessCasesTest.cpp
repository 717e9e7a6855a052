// Image-process cases as tables: monochrome inversion by source, windows that
// come from the histogram by modality, and objects whose description does not
// fit their data.
#include "ImageProcessFixture.h"

using namespace imageprocesstest;

namespace {

// One source and whether its MONOCHROME1 pixels must come out inverted. An empty model means that
// neither the model nor the version is written to the object.
struct InvertCase {
    const char* model;
    const char* version;
    bool inverted;
};

// A test name from a value: letters and digits kept, '-' as "Minus", anything
// else as '_'.
std::string CaseName(const char* value) {
    // GoogleTest accepts only letters, digits and underscores in a parameter name, and the names
    // in one suite must differ. "1.0" becomes "1_0" and "-70000" becomes "Minus70000".
    std::string name;
    // The cast matters because isalnum is undefined for a negative char.
    for (const char* c = value; *c; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? std::string(1, *c) : *c == '-' ? "Minus" : "_";
    return name;
}

class ImageProcessInvertTest : public ImageProcessTest, public ::testing::WithParamInterface<InvertCase> {};

TEST_P(ImageProcessInvertTest, MonochromeOneIsInvertedUnlessItsSourceShowsItAsStored) {
    MonoSpec spec;
    spec.photometric = "MONOCHROME1";
    // The first two pixels fix the extremes at 10 and 1000. The rest stay between them for up to
    // 25 pixels, as index 24 gives 970; a larger picture would move the maximum and break the
    // numbers below.
    spec.value = [](uint32_t, uint32_t i) { return static_cast<uint16_t>(i == 0 ? 10 : (i == 1 ? 1000 : 10 + i * 40)); };
    auto file = MakeMonoObject(spec);
    if (*GetParam().model) {
        file->getDataset()->putAndInsertString(DCM_SecondaryCaptureDeviceManufacturerModelName, GetParam().model);
        file->getDataset()->putAndInsertString(DCM_SecondaryCaptureDeviceSoftwareVersions, GetParam().version);
    }
    ASSERT_EQ(Run(*file), 0);
    ASSERT_EQ(process->frames.size(), 1u);
    const FrameCopy& frame = process->frames[0];
    const std::vector<uint16_t> samples = Words(frame.bytes);
    const std::vector<uint16_t> values = FrameValues(spec, 0);
    // Samples start at 0 either way. Inverted, the value 1000 is stored as 0 and 10 as 990;
    // otherwise 10 is stored as 0 and 1000 as 990.
    for (size_t i = 0; i < values.size(); ++i)
        ASSERT_EQ(samples[i], GetParam().inverted ? 1000 - values[i] : values[i] - 10) << i;
    // The block's minimum belongs to the lowest sample, not the lowest value, so inversion swaps
    // the two.
    EXPECT_EQ(Block(QVElement::kMinPixelValue), GetParam().inverted ? "1000" : "10");
    EXPECT_EQ(Block(QVElement::kMaxPixelValue), GetParam().inverted ? "10" : "1000");
    // Slope and intercept lead back to the original value: an inverted sample of 990 gives 990 *
    // -1 + 1000 = 10.
    EXPECT_DOUBLE_EQ(frame.intercept, GetParam().inverted ? 1000.0 : 10.0);
    EXPECT_DOUBLE_EQ(frame.slope, GetParam().inverted ? -1.0 : 1.0);
}

// Model and version must both match for the pixels to stay as stored; either one alone still
// inverts.
INSTANTIATE_TEST_SUITE_P(Sources, ImageProcessInvertTest,
                         ::testing::Values(InvertCase{"", "", true}, InvertCase{"SuperDASM", "1.0", false},
                                           InvertCase{"SuperDASM", "2.0", true},
                                           InvertCase{"Other", "1.0", true}),
                         [](const ::testing::TestParamInfo<InvertCase>& info) {
                             // Without a model the name would be a bare "_", so it gets a word of
                             // its own. A second row with an empty model would repeat that name.
                             return *info.param.model ? CaseName(info.param.model) + "_" + CaseName(info.param.version)
                                                      : std::string("NoSource");
                         });

// A window given by the object and the one expected in the result. When centre is null, width is
// not read.
struct WindowCase {
    const char* modality;
    const char* centre;  // null: no window in the object
    const char* width;
    // Histogram level the window must come from. A negative level means the object's own window is
    // kept, which requires centre and width to be set.
    int level;
    bool light;
};

class ImageProcessWindowTest : public ImageProcessTest, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(ImageProcessWindowTest, UnusableWindowsComeFromTheHistogramByModality) {
    const WindowCase& c = GetParam();
    MonoSpec spec;
    // 256 pixels: the first 200 lie between 500 and 506, the other 56 climb from 1500 to 1665.
    spec.rows = 16;
    spec.columns = 16;
    spec.modality = c.modality;
    // A skewed picture, so that the levels and the two curves differ.
    spec.value = [](uint32_t, uint32_t i) { return static_cast<uint16_t>(i < 200 ? 500 + i % 7 : 900 + i * 3); };
    auto file = MakeMonoObject(spec);
    if (c.centre) {
        file->getDataset()->putAndInsertString(DCM_WindowCenter, c.centre);
        file->getDataset()->putAndInsertString(DCM_WindowWidth, c.width);
    }
    ASSERT_EQ(Run(*file), 0);
    // The expected window is computed from the same pixel values by a separate histogram, so the
    // test follows the histogram's own formulas and checks which level and curve the process
    // picked.
    const Expected e(FrameValues(spec, 0), 2);
    const FrameCopy& frame = process->frames.at(0);
    if (c.level < 0) {
        EXPECT_DOUBLE_EQ(frame.centre, std::stod(c.centre));
        EXPECT_DOUBLE_EQ(frame.width, std::stod(c.width));
        return;
    }
    EXPECT_DOUBLE_EQ(frame.centre, c.light ? e.h.LightCentre(c.level) : e.h.Centre(c.level));
    EXPECT_DOUBLE_EQ(frame.width, c.light ? e.h.LightWidth(c.level) : e.h.Width(c.level));
}

// MGX must behave like MR, not like MG, so the modality is compared as a whole. The CT rows keep
// 40/400 and turn down a width of 0 or 70000 and a centre of -70000.
INSTANTIATE_TEST_SUITE_P(
    Modalities, ImageProcessWindowTest,
    ::testing::Values(WindowCase{"CR", nullptr, nullptr, 5, true}, WindowCase{"XA", nullptr, nullptr, 5, true},
                      WindowCase{"MG", nullptr, nullptr, 3, false}, WindowCase{"MR", nullptr, nullptr, 1, true},
                      WindowCase{"MGX", nullptr, nullptr, 1, true}, WindowCase{"CT", "40", "400", -1, false},
                      WindowCase{"CT", "40", "0", 1, true}, WindowCase{"CT", "40", "70000", 1, true},
                      WindowCase{"CT", "-70000", "10", 1, true}, WindowCase{"CT", "0", "0", 1, true}),
    [](const ::testing::TestParamInfo<WindowCase>& info) {
        const WindowCase& c = info.param;
        // Five rows share the modality CT, so the window has to be part of the name, as in
        // "CT_CentreMinus70000_Width10".
        return CaseName(c.modality) +
               (c.centre ? "_Centre" + CaseName(c.centre) + "_Width" + CaseName(c.width) : std::string("_NoWindow"));
    });


// Objects whose description does not fit their data: a clear result, a log
// line and a message for the user, never a read past the data or an
// allocation the data does not justify.
struct FaultCase {
    // Used unchanged as the test name, so it may hold only letters, digits and underscores and
    // must be unique.
    const char* fault;
    std::function<void(DcmDataset&)> spoil;
    // 0 does not imply that there was no error: short overlay data is reported while the result
    // stays 0 and both frames are kept.
    int32_t result;
    EImageProcessError error;
    size_t frames;  // frames kept
};

class ImageProcessFaultTest : public ImageProcessTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(ImageProcessFaultTest, MismatchesGiveAClearResult) {
    const FaultCase& c = GetParam();
    MonoSpec spec;
    spec.frames = 2;
    auto file = MakeMonoObject(spec);
    // The damage has to be done before Run, which turns the object into bytes and reads those
    // back.
    c.spoil(*file->getDataset());
    EXPECT_EQ(Run(*file), c.result);
    EXPECT_EQ(process->Error(), c.error) << process->ErrorText();
    EXPECT_EQ(process->frames.size(), c.frames);
    // When no frame is kept, the store must not hold on to any bytes either.
    if (c.frames == 0) {
        EXPECT_EQ(store.HeldBytes(), 0u);
    }
    // Cases without an error end here, so nothing is checked about their log or messages.
    if (c.error == EImageProcessError::kNone) return;
    EXPECT_FALSE(log.empty());
    ASSERT_EQ(messages.messages.size(), 1u);
    OFString uid;
    Dataset().findAndGetOFString(DCM_SOPInstanceUID, uid);
    // The user learns which object (its name, then its UID) and why.
    EXPECT_EQ(messages.messages[0].second, "object (" + std::string(uid.c_str()) + "): " + process->ErrorText());
}

// Replaces the pixel data with the given number of words, all 7, and leaves the description as it
// was.
void ShortenPixelData(DcmDataset& ds, unsigned long words) {
    std::vector<Uint16> values(words, 7);
    ds.putAndInsertUint16Array(DCM_PixelData, values.data(), words);
}

const FaultCase kFaults[] = {
    {"PixelDataShorterThanOneFrame", [](DcmDataset& ds) { ShortenPixelData(ds, 10); }, 1,
     EImageProcessError::kPixelDataShort, 0},
    {"FewerFramesThanNumberOfFramesSays", [](DcmDataset& ds) { ds.putAndInsertString(DCM_NumberOfFrames, "3"); },
     0, EImageProcessError::kNone, 2},
    {"NumberOfFramesFarBeyondTheData",
     [](DcmDataset& ds) { ds.putAndInsertString(DCM_NumberOfFrames, "2147483647"); }, 0,
     EImageProcessError::kNone, 2},
    {"FrameTooLargeForItsData",
     [](DcmDataset& ds) {
         // 65535 * 65535 is 4294836225 pixels, and at two bytes each the size no longer fits in 32
         // bits. The case with 900 rows stays small enough to be reported as short data instead.
         ds.putAndInsertUint16(DCM_Rows, 65535);
         ds.putAndInsertUint16(DCM_Columns, 65535);
     },
     1, EImageProcessError::kFrameTooLarge, 0},
    {"RowsBeyondTheData", [](DcmDataset& ds) { ds.putAndInsertUint16(DCM_Rows, 900); }, 1,
     EImageProcessError::kPixelDataShort, 0},
    {"BitsAllocatedThirtyTwo", [](DcmDataset& ds) { ds.putAndInsertUint16(DCM_BitsAllocated, 32); }, 1,
     EImageProcessError::kBadImageDescription, 0},
    {"NoColumns", [](DcmDataset& ds) { delete ds.remove(DCM_Columns); }, 1,
     EImageProcessError::kBadImageDescription, 0},
    {"OverlayDataShorterThanItsSize",
     [](DcmDataset& ds) {
         // An overlay has one bit per pixel, so 512 by 512 needs 32768 bytes, and only two are
         // given.
         ds.putAndInsertUint16(DcmTagKey(0x6000, 0x0010), 512);
         ds.putAndInsertUint16(DcmTagKey(0x6000, 0x0011), 512);
         const Uint8 two[2] = {1, 2};
         ds.putAndInsertUint8Array(DcmTag(0x6000, 0x3000, EVR_OB), two, 2);
     },
     0, EImageProcessError::kOverlayDataShort, 2},
    // Each of the sixteen planes short: the object says it once, not sixteen times.
    {"EveryOverlayPlaneShorterThanItsSize",
     [](DcmDataset& ds) {
         const Uint8 two[2] = {1, 2};
         // Overlay groups are even numbers, so a step of 2 from 0x6000 to 0x601E gives sixteen
         // planes.
         for (Uint16 group = 0x6000; group <= 0x601E; group += 2) {
             ds.putAndInsertUint16(DcmTagKey(group, 0x0010), 512);
             ds.putAndInsertUint16(DcmTagKey(group, 0x0011), 512);
             ds.putAndInsertUint8Array(DcmTag(group, 0x3000, EVR_OB), two, 2);
         }
     },
     0, EImageProcessError::kOverlayDataShort, 2},
};

INSTANTIATE_TEST_SUITE_P(Faults, ImageProcessFaultTest, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<FaultCase>& info) { return info.param.fault; });


}  // namespace
