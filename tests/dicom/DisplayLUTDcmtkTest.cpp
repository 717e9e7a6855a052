// Our display tables against DCMTK's own rendering (dcmimgle DicomImage) of
// the same synthetic images with the same window or look-up tables: every
// pixel within one grey level.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcitem.h>
#include <dcmtk/dcmdata/dcsequen.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmimgle/dcmimage.h>

#include "dicom/DisplayLUT.h"
#include "dicom/LUTInfo.h"

namespace {

// Chooses what stands between modality values and grey levels in a case: kNone uses the window of
// the case in both renderers, the other two use the curve from VOITable, which climbs from 0 to
// 4095 or drops from 4095 to 0.
enum class Table { kNone, kRising, kFalling };

// One row of kDisplayCases, filled by position, so a field added or moved here shifts the meaning
// of the values in the rows. With a modality LUT the slope and intercept are left out of the DICOM
// image; with a VOI LUT the centre and width place that table instead of a window.
struct Case {
    const char* name;
    int bits;
    bool isSigned;
    double slope, intercept;
    bool monochrome1;
    // Rows that set this also set monochrome1, because the table built for values held backwards
    // already comes out as the complement.
    bool backwards;  // stored values held backwards by the viewer (direction -1)
    const char* function;
    double centre, width;
    Table voi;
    bool modalityLUT;
    int outputBits;
    int minimum;  // stored value of buffer value 0 when not the type's lowest
};

// Gives 4096 pixels, 2048 for each half of StoredValues.
constexpr int kSide = 64;

// Two's complement range of the stored bits: 12 bits signed run from -2048 to 2047, unsigned from
// 0 to 4095.
int LowestStored(const Case& c) { return c.isSigned ? -(1 << (c.bits - 1)) : 0; }
int HighestStored(const Case& c) { return c.isSigned ? (1 << (c.bits - 1)) - 1 : (1 << c.bits) - 1; }

// A modality LUT over the whole stored range: a bent curve into 12 bits.
std::vector<Uint16> ModalityTable(const Case& c, int& firstMapped) {
    // The table starts at the lowest stored value and has one entry for each value up to the
    // highest, so no stored value of the case falls outside it.
    firstMapped = LowestStored(c);
    const int count = HighestStored(c) - firstMapped + 1;
    std::vector<Uint16> t(count);
    // The exponent 0.6 makes the curve steep at the low end and flatter towards the top, so a
    // renderer that used a straight line instead would be off by far more than one level. The
    // first entry is 0 and the last 4095.
    for (int j = 0; j < count; ++j) t[j] = static_cast<Uint16>(std::lround(4095 * std::pow(j / double(count - 1), 0.6)));
    return t;
}

// A VOI LUT over the window of the case, from 0 to its full 12-bit output.
std::vector<Uint16> VOITable(const Case& c, int& firstMapped) {
    // At least 16 entries, which also keeps count - 1 in the division below above zero.
    const int count = std::max(16, static_cast<int>(c.width));
    // The table begins where the window would: centre 1500 and width 2000 give 2000 entries for
    // modality values 500 to 2499. Values outside are left to each renderer's clamping.
    firstMapped = static_cast<int>(std::lround(c.centre - c.width / 2));
    std::vector<Uint16> t(count);
    for (int j = 0; j < count; ++j) {
        const double y = std::pow(j / double(count - 1), 1.4);
        t[j] = static_cast<Uint16>(std::lround(4095 * (c.voi == Table::kFalling ? 1 - y : y)));
    }
    return t;
}

// Adds one table to the dataset as a sequence item. The ASSERT macros need a function returning
// void, and a failure leaves just this helper: the calling test is marked failed but runs on.
void AddLUTItem(DcmDataset& ds, const DcmTagKey& sequence, int count, int firstMapped, int bits,
                const std::vector<Uint16>& data) {
    DcmItem* item = nullptr;
    // Item number -2 asks DCMTK to append a new item.
    ASSERT_TRUE(ds.findOrCreateSequenceItem(sequence, item, -2).good());
    // The descriptor is three 16-bit words. 65536 entries do not fit one, so DICOM writes them as
    // 0, and a negative first value goes in as two's complement: -2100 becomes 63436.
    const Uint16 descriptor[3] = {static_cast<Uint16>(count == 65536 ? 0 : count), static_cast<Uint16>(firstMapped),
                                  static_cast<Uint16>(bits)};
    ASSERT_TRUE(item->putAndInsertUint16Array(DCM_LUTDescriptor, descriptor, 3).good());
    ASSERT_TRUE(item->putAndInsertUint16Array(DCM_LUTData, data.data(), static_cast<unsigned long>(data.size())).good());
    // Modality LUT Type belongs to the modality sequence alone; "US" means unspecified units.
    if (sequence == DCM_ModalityLUTSequence) item->putAndInsertString(DCM_ModalityLUTType, "US");
}

// Stored values: half a ramp over the whole range, half every value around
// the window's centre, where the table changes fastest.
std::vector<int> StoredValues(const Case& c) {
    const int lo = std::max(LowestStored(c), c.minimum), hi = HighestStored(c);
    const int n = kSide * kSide;
    // Takes the window's centre back through the rescale to a stored value: centre 40 with
    // intercept -1024 and slope 1 is stored value 1064. The slope must not be 0.
    double storedCentre = (c.centre - c.intercept) / c.slope;
    // With a modality LUT the centre is an output of that table, which slope and intercept cannot
    // lead back to a stored value, so the dense half sits in the middle of the range.
    if (c.modalityLUT) storedCentre = (lo + hi) / 2.0;
    std::vector<int> v(n);
    // Dividing by n / 2 - 1 makes the first pixel exactly lo and the last of this half exactly hi.
    for (int j = 0; j < n / 2; ++j) v[j] = lo + static_cast<int>(int64_t(hi - lo) * j / (n / 2 - 1));
    // Runs in steps of one from 1024 below the centre to 1023 above it: around 1064 that is 40 to
    // 2087. Near an end of the range the clamp repeats the end value.
    for (int j = n / 2; j < n; ++j) v[j] = std::clamp(static_cast<int>(storedCentre) - n / 4 + (j - n / 2), lo, hi);
    return v;
}

// Builds a one-frame image whose pixel j holds stored[j]. The dataset belongs to the returned
// file, so the file has to be kept for as long as the dataset is used.
std::unique_ptr<DcmFileFormat> MakeImage(const Case& c, const std::vector<int>& stored) {
    auto file = std::make_unique<DcmFileFormat>();
    DcmDataset& ds = *file->getDataset();
    char uid[100];
    ds.putAndInsertString(DCM_SOPClassUID, UID_SecondaryCaptureImageStorage);
    ds.putAndInsertString(DCM_SOPInstanceUID, dcmGenerateUniqueIdentifier(uid, SITE_INSTANCE_UID_ROOT));
    ds.putAndInsertUint16(DCM_SamplesPerPixel, 1);
    ds.putAndInsertString(DCM_PhotometricInterpretation, c.monochrome1 ? "MONOCHROME1" : "MONOCHROME2");
    ds.putAndInsertUint16(DCM_Rows, kSide);
    ds.putAndInsertUint16(DCM_Columns, kSide);
    // Up to 8 bits take one byte per pixel, more take a 16-bit word; the pixel data below is
    // written to match.
    const Uint16 allocated = c.bits > 8 ? 16 : 8;
    ds.putAndInsertUint16(DCM_BitsAllocated, allocated);
    ds.putAndInsertUint16(DCM_BitsStored, static_cast<Uint16>(c.bits));
    ds.putAndInsertUint16(DCM_HighBit, static_cast<Uint16>(c.bits - 1));
    ds.putAndInsertUint16(DCM_PixelRepresentation, c.isSigned ? 1 : 0);
    // DICOM describes the modality step either by rescale values or by a Modality LUT Sequence, so
    // the rescale is left out when the test is going to add the table.
    if (!c.modalityLUT) {
        // std::to_string writes six decimals, enough to hold the slopes and intercepts of the
        // cases exactly (0.5 becomes "0.500000").
        ds.putAndInsertString(DCM_RescaleSlope, std::to_string(c.slope).c_str());
        ds.putAndInsertString(DCM_RescaleIntercept, std::to_string(c.intercept).c_str());
    }
    // Keeps just the stored bits, 0xFFF for 12, so the bits above High Bit are zero in the pixel
    // data.
    const unsigned mask = (1u << c.bits) - 1;
    if (allocated == 8) {
        std::vector<Uint8> bytes(stored.size());
        for (size_t j = 0; j < stored.size(); ++j) bytes[j] = static_cast<Uint8>(stored[j] & mask);
        ds.putAndInsertUint8Array(DCM_PixelData, bytes.data(), static_cast<unsigned long>(bytes.size()));
    } else {
        std::vector<Uint16> words(stored.size());
        for (size_t j = 0; j < stored.size(); ++j) words[j] = static_cast<Uint16>(stored[j] & mask);
        ds.putAndInsertUint16Array(DCM_PixelData, words.data(), static_cast<unsigned long>(words.size()));
    }
    return file;
}

// GoogleTest finds this overload by the argument's type and prints the case's name in messages
// instead of the bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class DisplayLUTDcmtkTest : public testing::TestWithParam<Case> {};

// Index j ties the two renderings together: stored[j] is pixel j of DCMTK's output and, turned
// into a buffer value, the index into our table.
TEST_P(DisplayLUTDcmtkTest, EveryPixelWithinOneGreyLevel) {
    const Case& c = GetParam();
    const std::vector<int> stored = StoredValues(c);
    auto file = MakeImage(c, stored);
    DcmDataset& ds = *file->getDataset();

    // Declared out here because the same entries go first into the dataset for DCMTK and later
    // into the CLUTInfo objects for our builder.
    int modalityFirst = 0, voiFirst = 0;
    std::vector<Uint16> modalityData, voiData;
    if (c.modalityLUT) {
        modalityData = ModalityTable(c, modalityFirst);
        AddLUTItem(ds, DCM_ModalityLUTSequence, static_cast<int>(modalityData.size()), modalityFirst, 12,
                   modalityData);
    }
    if (c.voi != Table::kNone) {
        voiData = VOITable(c, voiFirst);
        AddLUTItem(ds, DCM_VOILUTSequence, static_cast<int>(voiData.size()), voiFirst, 12, voiData);
    }

    // DCMTK's rendering.
    DicomImage image(&ds, EXS_LittleEndianExplicit);
    ASSERT_EQ(image.getStatus(), EIS_Normal) << DicomImage::getString(image.getStatus());
    if (c.voi != Table::kNone) {
        // Index 0 is the one VOI item added above.
        ASSERT_TRUE(image.setVoiLut(0));
    } else {
        ASSERT_TRUE(image.setWindow(c.centre, c.width));
        ASSERT_TRUE(image.setVoiLutFunction(std::string(c.function) == "SIGMOID" ? EFV_Sigmoid : EFV_Linear));
    }
    // The buffer belongs to the DicomImage and must be read while that object lives. Its element
    // type follows the bits asked for: bytes up to 8, 16-bit words above.
    const void* theirs = image.getOutputData(c.outputBits);
    ASSERT_NE(theirs, nullptr);

    // Ours: buffer values count from the image's minimum (or down from its
    // maximum when held backwards, which the viewer shows as MONOCHROME1 does).
    const int minimum = c.backwards ? HighestStored(c) : std::max(LowestStored(c), c.minimum);
    const int direction = c.backwards ? -1 : 1;
    // Held backwards, minimum is the larger of the two: 12 unsigned bits run from 4095 down to 0,
    // the order MakeModalityLUTInfo takes with direction -1.
    const int maximum = c.backwards ? LowestStored(c) : HighestStored(c);
    CLUTInfoRef modality, bufferModality, voi;
    if (c.modalityLUT) {
        modality = CLUTInfoRef(CLUTInfo::Create(static_cast<int32_t>(modalityData.size()), modalityFirst, 12,
                                                reinterpret_cast<const uint8_t*>(modalityData.data()),
                                                modalityData.size() * 2));
        ASSERT_TRUE(modality);
        // The builder reads the table by buffer value.
        bufferModality = CLUTInfoRef(MakeModalityLUTInfo(modality.get(), direction, minimum, maximum));
        ASSERT_TRUE(bufferModality);
    }
    if (c.voi != Table::kNone) {
        voi = CLUTInfoRef(CLUTInfo::Create(static_cast<int32_t>(voiData.size()), voiFirst, 12,
                                           reinterpret_cast<const uint8_t*>(voiData.data()), voiData.size() * 2));
        ASSERT_TRUE(voi);
    }
    // Folds the start and direction of the buffer values into the rescale. In 12bitPrivateMinimum
    // buffer value 0 stands for stored value 100, so the scale has to start at modality value 100.
    const SModalityScale scale = MakeModalityScale(minimum, direction, c.slope, c.intercept, 0, nullptr);
    SDisplayLUTInputs in;
    in.intercept = scale.intercept;
    in.slope = scale.slope;
    in.modalityLUT = bufferModality.get();
    in.windowWidth = c.width;
    in.windowCentre = c.centre;
    in.voiFunction = c.function;
    in.voiLUT = voi.get();
    // A backwards table already shows the complement, so inverting it as well would cancel the
    // MONOCHROME1 display.
    in.invert = c.monochrome1 && !c.backwards;
    in.inputBits = c.bits;
    in.outputBits = c.outputBits;
    auto ours = BuildDisplayLUT(in);
    ASSERT_TRUE(ours);

    int worst = 0, worstAt = 0;
    for (size_t j = 0; j < stored.size(); ++j) {
        // Undoes the viewer's storage: with minimum 100 stored value 350 is entry 250; backwards
        // from 4095, stored value 4000 is entry 95. The two checks that follow come before the
        // table is indexed.
        const int buffer = direction * (stored[j] - minimum);
        ASSERT_GE(buffer, 0);
        ASSERT_LT(buffer, ours->count);
        const int mine = c.outputBits > 8 ? ours->words[buffer] : ours->bytes[buffer];
        // The cast has to agree with the element type getOutputData chose for the same number of
        // bits.
        const int other = c.outputBits > 8 ? static_cast<const Uint16*>(theirs)[j] : static_cast<const Uint8*>(theirs)[j];
        // The strict comparison keeps the first pixel with the largest difference, so the message
        // names one stored value to look at.
        if (std::abs(mine - other) > worst) worst = std::abs(mine - other), worstAt = static_cast<int>(j);
    }
    // One level is a step of the output width, so the 16-bit cases are held to 1 in 65535.
    EXPECT_LE(worst, 1) << c.name << ": stored value " << stored[worstAt];
}

// 8, 12 and 16 bits, signed and unsigned, rescaled, MONOCHROME1 (also held
// backwards), linear and sigmoid windows, VOI LUTs rising and falling, a
// modality LUT with and without a VOI LUT, 8 and 16 output bits.
const Case kDisplayCases[] = {
    {"8bit", 8, false, 1, 0, false, false, "LINEAR", 128, 256, Table::kNone, false, 8, 0},
    {"8bitNarrow", 8, false, 1, 0, false, false, "LINEAR", 100, 10, Table::kNone, false, 8, 0},
    {"8bitThreshold", 8, false, 1, 0, false, false, "LINEAR", 100, 1, Table::kNone, false, 8, 0},
    {"8bitSignedSigmoid", 8, true, 1, 0, false, false, "SIGMOID", -10, 60, Table::kNone, false, 8, 0},
    {"12bit", 12, false, 1, 0, false, false, "LINEAR", 1000, 500, Table::kNone, false, 8, 0},
    {"12bitSigmoid", 12, false, 1, 0, false, false, "SIGMOID", 1500, 800, Table::kNone, false, 8, 0},
    {"12bitMonochrome1", 12, false, 1, 0, true, false, "LINEAR", 2048, 2000, Table::kNone, false, 8, 0},
    {"12bitMonochrome1Backwards", 12, false, 1, 0, true, true, "LINEAR", 2048, 2000, Table::kNone, false, 8, 0},
    {"12bitBackwardsSigmoid", 12, false, 1, 0, true, true, "SIGMOID", 1800, 900, Table::kNone, false, 8, 0},
    {"12bitSignedRescaled", 12, true, 0.5, 100, false, false, "LINEAR", 150, 300, Table::kNone, false, 8, 0},
    {"12bitPrivateMinimum", 12, false, 1, 0, false, false, "LINEAR", 900, 700, Table::kNone, false, 8, 100},
    {"16bit", 16, false, 1, 0, false, false, "LINEAR", 30000, 20000, Table::kNone, false, 8, 0},
    {"16bitCT", 16, true, 1, -1024, false, false, "LINEAR", 40, 400, Table::kNone, false, 8, 0},
    {"16bitCTOut16", 16, true, 1, -1024, false, false, "LINEAR", 40, 400, Table::kNone, false, 16, 0},
    {"16bitSignedSigmoid", 16, true, 2, -3000, false, false, "SIGMOID", 0, 5000, Table::kNone, false, 8, 0},
    {"16bitOut16Monochrome1", 16, false, 1, 0, true, false, "LINEAR", 20000, 9000, Table::kNone, false, 16, 0},
    {"12bitVOILUT", 12, false, 1, 0, false, false, "", 1500, 2000, Table::kRising, false, 8, 0},
    {"12bitFallingVOILUT", 12, false, 1, 0, false, false, "", 1500, 2000, Table::kFalling, false, 8, 0},
    {"12bitRescaledVOILUT", 12, false, 2, -500, false, false, "", 2000, 3000, Table::kRising, false, 8, 0},
    {"16bitSignedVOILUTMonochrome1", 16, true, 1, 0, true, false, "", -100, 4000, Table::kRising, false, 8, 0},
    {"12bitModalityLUT", 12, false, 1, 0, false, false, "LINEAR", 2500, 1000, Table::kNone, true, 8, 0},
    {"12bitModalityLUTSigmoid", 12, false, 1, 0, false, false, "SIGMOID", 2000, 1500, Table::kNone, true, 16, 0},
    {"12bitModalityLUTMinimum", 12, false, 1, 0, false, false, "LINEAR", 2000, 3000, Table::kNone, true, 8, 300},
    {"12bitModalityAndVOILUT", 12, false, 1, 0, false, false, "", 2500, 2000, Table::kRising, true, 8, 0},
};

// The case names become part of the test names, so they must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Images, DisplayLUTDcmtkTest, testing::ValuesIn(kDisplayCases),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
