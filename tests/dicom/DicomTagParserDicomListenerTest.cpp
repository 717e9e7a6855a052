/*
 * Builds small DICOM datasets in memory, parses them into an SDicomParseTarget and compares the
 * resulting record, palettes and fault texts with what was put in. Most tests fill the dataset
 * through DCMTK calls, while the last one encodes elements byte by byte, so that lengths and
 * counts can contradict each other. Bad values are expected to leave a named fault and a default
 * or missing field while the parse itself still succeeds. The parse also takes elements out of the
 * dataset, so a dataset has to be filled completely before its one parse.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>


#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcistrmb.h>
#include <dcmtk/dcmdata/dcmetinf.h>
#include <dcmtk/dcmdata/dcsequen.h>

#include "dicom/DicomTagParserDicomListener.h"
#include "dicom/QVPrivateBlock.h"
#include "settings/DisplayFormats.h"
#include "tests/dicom/DicomItemSupport.h"
#include "tests/dicom/DicomTestSupport.h"

namespace {


// Appends an item to `sequence` of `parent`.
void PutCode(DcmItem& item, const char* value, const char* scheme, const char* meaning) {
    // The code value is looked up together with its scheme: F-10310 gives a modifier under SRT but
    // none under LN, so both belong to a usable code.
    item.putAndInsertString(DCM_CodeValue, value);
    item.putAndInsertString(DCM_CodingSchemeDesignator, scheme);
    item.putAndInsertString(DCM_CodeMeaning, meaning);
}

// Writes the private creator and then one element of the block it reserves. With block 0x12 the
// creator goes to (F215,0012), and an element number 0x75 would become 0x12 << 8 | 0x75 = 0x1275.
// Repeated calls for one block just replace the creator with the same text. The ASSERT leaves this
// helper alone, so the calling test runs on after a failed insertion.
void PutOwn(DcmItem& item, uint16_t block, uint16_t element, DcmEVR vr, const char* text) {
    item.putAndInsertString(DcmTag(F215(block), EVR_LO), kQVPrivateCreator);
    ASSERT_TRUE(item.putAndInsertString(DcmTag(F215(static_cast<uint16_t>(block << 8 | element)), vr), text).good());
}

// GoogleTest creates a new fixture object for each test, so the dataset and the parse target start
// empty and no fault carries over from one test to the next. Tests that loop over cases declare
// their own dataset and target inside the loop for the same reason.
class ListenerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The private dictionary is registered before any private element is put into a dataset or
        // parsed.
        RegisterQVPrivateDictionary();
        SetQVPrivateBlockTrace(nullptr);
        ds.putAndInsertString(DCM_SOPInstanceUID, "1.2.3.4");
    }
    // Without a meta header the parse gets a null pointer, which it accepts. A failed ASSERT
    // returns from this helper and not from the test, so the checks after it still run.
    void Parse(DcmItem* meta = nullptr) { ASSERT_TRUE(ParseDicomObject(target, meta, &ds).good()); }
    DicomObjectInfo& info() { return target.info; }
    // Joins the faults into one line for failure messages, so that a missing fault text is shown
    // next to those that were reported.
    std::string Faults() const {
        std::string all;
        for (const std::string& f : target.faults) all += f + "; ";
        return all;
    }

    DcmDataset ds;
    SDicomParseTarget target;
};

// Identification, pixel description and plain object-level values; texts
// read as "all values" keep their backslashes, absent elements stay null,
// the icon sequence is taken out and palette data is read and removed.
TEST_F(ListenerTest, IdentificationAndPixelDescription) {
    DcmMetaInfo meta;
    // The transfer syntax stands in the meta header and not in the dataset, which is why this test
    // passes one to the parse. This UID, JPEG 2000 lossless, is expected to give kind 2.
    meta.putAndInsertString(DCM_TransferSyntaxUID, "1.2.840.10008.1.2.4.90");
    ds.putAndInsertString(DCM_ImageType, "DERIVED\\SECONDARY\\AXIAL");
    ds.putAndInsertString(DCM_SOPClassUID, "1.2.840.10008.5.1.4.1.1.7");
    ds.putAndInsertString(DCM_StudyDate, "20240102");
    ds.putAndInsertString(DCM_StudyTime, "101112");
    ds.putAndInsertString(DCM_Modality, "OT");
    ds.putAndInsertString(DCM_PresentationIntentType, "FOR PROCESSING");
    ds.putAndInsertString(DCM_PatientName, "Doe^Jane=Roe^Jane");
    // The blanks around the value are stripped by the parse, giving "42".
    ds.putAndInsertString(DCM_PatientID, "  42  ");
    ds.putAndInsertString(DCM_StudyInstanceUID, "1.2.3");
    ds.putAndInsertString(DCM_SeriesInstanceUID, "1.2.3.1");
    ds.putAndInsertString(DCM_SeriesDescription, "one\\two");
    ds.putAndInsertString(DCM_InstanceNumber, "7");
    // The row direction is kept to three characters, so "LEFT" comes out as "LEF" with its
    // terminator intact, while the short "P" fits unchanged.
    ds.putAndInsertString(DCM_PatientOrientation, "LEFT\\P");
    ds.putAndInsertString(DCM_ImagePositionPatient, "1.5\\-2\\3e1");
    // An orientation needs six values. With five, the kImageOrientation flag has to stay clear, so
    // that a reader of the record does not take a partial orientation for a real one.
    ds.putAndInsertString(DCM_ImageOrientationPatient, "1\\0\\0\\0\\1");  // five values only
    // The first value is the distance between rows and therefore becomes pixelSpacingY, the second
    // becomes pixelSpacingX. Swapping them would go unnoticed with square pixels, hence two
    // different numbers.
    ds.putAndInsertString(DCM_PixelSpacing, "0.3\\0.4");
    ds.putAndInsertString(DCM_SliceThickness, "2.5");
    ds.putAndInsertUint16(DCM_Rows, 4);
    ds.putAndInsertUint16(DCM_Columns, 5);
    ds.putAndInsertUint16(DCM_BitsAllocated, 16);
    ds.putAndInsertUint16(DCM_BitsStored, 12);
    ds.putAndInsertUint16(DCM_HighBit, 11);
    // Unsigned pixels make the padding value 0xFFFF read as 65535 and not as -1.
    ds.putAndInsertUint16(DCM_PixelRepresentation, 0);
    ds.putAndInsertUint16(DCM_PixelPaddingValue, 0xFFFF);
    ds.putAndInsertString(DCM_LossyImageCompression, "01");
    ds.putAndInsertString(DCM_PhotometricInterpretation, "PALETTE COLOR");
    // The three values are the entry count, the first mapped pixel value and the bits per entry: 4
    // entries from 0 on, 16 bits each. The data below holds exactly 4 words and is therefore
    // accepted.
    const Uint16 descriptor[3] = {4, 0, 16};
    ds.putAndInsertUint16Array(DCM_RedPaletteColorLookupTableDescriptor, descriptor, 3);
    const Uint16 red[4] = {0, 100, 200, 65535};
    ds.putAndInsertUint16Array(DCM_RedPaletteColorLookupTableData, red, 4);
    NewItem(ds, DCM_IconImageSequence)->putAndInsertUint16(DCM_Rows, 2);

    Parse(&meta);
    EXPECT_EQ(target.transferSyntaxKind, 2);
    EXPECT_EQ(info().imageType, "DERIVED\\SECONDARY\\AXIAL");
    EXPECT_EQ(info().sopClassUid, "1.2.840.10008.5.1.4.1.1.7");
    EXPECT_EQ(info().sopInstanceUid, "1.2.3.4");
    EXPECT_EQ(info().studyDate, "20240102");
    EXPECT_EQ(info().modality, "OT");
    EXPECT_EQ(info().presentationIntent, DicomObjectInfo::kForProcessing);
    EXPECT_EQ(info().patientName, "Doe^Jane=Roe^Jane");
    EXPECT_EQ(info().patientId, "42");
    EXPECT_EQ(info().studyInstanceUid, "1.2.3");
    EXPECT_EQ(info().seriesDescription, "one\\two");
    EXPECT_EQ(info().instanceNumber, "7");
    EXPECT_FALSE(info().accessionNumber.has_value()) << "absent element must stay null";
    EXPECT_FALSE(info().contentDate.has_value());
    EXPECT_STREQ(info().frame.orientationRow.data(), "LEF");
    EXPECT_STREQ(info().frame.orientationColumn.data(), "P");
    EXPECT_DOUBLE_EQ(info().frame.position[0], 1.5);
    EXPECT_DOUBLE_EQ(info().frame.position[2], 30.0);
    EXPECT_DOUBLE_EQ(info().frame.pixelSpacingY, 0.3);
    EXPECT_DOUBLE_EQ(info().frame.pixelSpacingX, 0.4);
    EXPECT_DOUBLE_EQ(info().frame.sliceThickness, 2.5);
    // The flags tell which geometry values were really read. Comparing the whole mask, and not
    // single bits, also catches a flag set for something that was absent or incomplete.
    EXPECT_EQ(info().frame.validFields, FrameInfo::kPatientOrientation | FrameInfo::kImagePosition |
                                            FrameInfo::kPixelSpacing | FrameInfo::kSliceThickness)
        << "orientation with five values must not count as read";
    EXPECT_EQ(info().rows, 4);
    EXPECT_EQ(info().columns, 5);
    EXPECT_EQ(info().bitsStored, 12);
    EXPECT_EQ(info().pixelPaddingValue, 0xFFFF);
    // No range limit was written, so the field keeps its default of 2147483647 even though a
    // padding value was read.
    EXPECT_EQ(info().pixelPaddingRangeLimit, 0x7FFFFFFF);
    EXPECT_EQ(info().lossyCompressed, 1u);
    EXPECT_EQ(info().photometricKind, DicomObjectInfo::kPhotometricPalette);
    // The red table is stored at index 2. Index 1 stays empty because no other colour was
    // supplied.
    EXPECT_EQ(target.palettes[2].table, (std::vector<uint16_t>{0, 100, 200, 65535}));
    EXPECT_TRUE(target.palettes[1].table.empty());
    EXPECT_FALSE(ds.tagExists(DCM_RedPaletteColorLookupTableData)) << "palette data is taken out";
    EXPECT_FALSE(ds.tagExists(DCM_IconImageSequence)) << "icon sequence is taken out";
    EXPECT_TRUE(target.faults.empty()) << Faults();
}

// One row of the photometric table: the elements to write, then the values expected in the record.
// A null model or software means that the element is left out, which differs from writing an empty
// one.
struct PhotometricCase {
    const char* value;
    const char* model;
    const char* software;
    int32_t kind;
    uint32_t inverted;
    uint16_t samples;
};

// Both monochrome kinds share kind 1, and the inverted flag tells them apart. MONOCHROME1 is
// inverted except when the capture device is "SuperDASM" with software "1.0"; version "1.1" or a
// missing version inverts as usual. An unknown interpretation keeps kind -1 and one sample, but
// its text is still stored.
TEST_F(ListenerTest, PhotometricInterpretationKindsAndInversion) {
    const PhotometricCase cases[] = {
        {"MONOCHROME2", nullptr, nullptr, 1, 0, 1},      {"MONOCHROME1", nullptr, nullptr, 1, 1, 1},
        {"MONOCHROME1", "SuperDASM", "1.0", 1, 0, 1},    {"MONOCHROME1", "SuperDASM", "1.1", 1, 1, 1},
        {"MONOCHROME1", "SuperDASM", nullptr, 1, 1, 1}, {"RGB", nullptr, nullptr, 0, 0, 3},
        {"YBR_FULL_422", nullptr, nullptr, 6, 0, 3},     {"YBR_PARTIAL_420", nullptr, nullptr, -1, 0, 1},
    };
    for (const PhotometricCase& c : cases) {
        DcmDataset dataset;
        // The dataset keeps its elements in tag order, so model (0018,1018) and software
        // (0018,1019) stand before the interpretation (0028,0004) whatever the order of these
        // calls.
        if (c.model) dataset.putAndInsertString(DCM_SecondaryCaptureDeviceManufacturerModelName, c.model);
        if (c.software) dataset.putAndInsertString(DCM_SecondaryCaptureDeviceSoftwareVersions, c.software);
        dataset.putAndInsertString(DCM_PhotometricInterpretation, c.value);
        // A new target per case, because a kind or inversion left from the case before would hide
        // a value that was not set.
        SDicomParseTarget t;
        ParseWithViewerList(t, &dataset);
        const std::string label = std::string(c.value) + " " + (c.model ? c.model : "-") + " " +
                                  (c.software ? c.software : "-");
        EXPECT_EQ(t.info.photometricKind, c.kind) << label;
        EXPECT_EQ(t.info.inverted, c.inverted) << label;
        EXPECT_EQ(t.info.samplesPerPixel, c.samples) << label;
        EXPECT_EQ(t.info.photometricText, c.value) << label;
    }
}

// Windows pair centres, widths and explanations by position; widths beyond
// the centres are dropped; look-up tables are kept only when complete.
TEST_F(ListenerTest, WindowsRescaleAndLookUpTables) {
    // Signed pixels also change how the look-up table descriptor below is read: its second value
    // is then a signed number.
    ds.putAndInsertUint16(DCM_PixelRepresentation, 1);
    ds.putAndInsertString(DCM_WindowCenter, "40\\-600");
    // Three widths for two centres: the 9 has no centre to pair with and is dropped, so the width
    // count is 2 as well.
    ds.putAndInsertString(DCM_WindowWidth, "400\\1500\\9");
    ds.putAndInsertString(DCM_WindowCenterWidthExplanation, "SOFT");
    ds.putAndInsertString(DCM_RescaleIntercept, "-1024");
    ds.putAndInsertString(DCM_RescaleSlope, "2");
    ds.putAndInsertString(DCM_VOILUTFunction, "SIGMOID");

    DcmItem* modality = NewItem(ds, DCM_ModalityLUTSequence);
    // The cast stores -2 as the word 65534. Read as signed it is -2 again, read as unsigned it
    // would shift the table to the far end of the pixel range.
    const Uint16 modalityDescriptor[3] = {4, static_cast<Uint16>(-2), 8};
    modality->putAndInsertUint16Array(DCM_LUTDescriptor, modalityDescriptor, 3);
    modality->putAndInsertString(DCM_ModalityLUTType, "HU");
    // With 8 bits per entry each word carries one entry, and the parse packs them into single
    // bytes: four words become the four bytes 10, 20, 30, 40.
    const Uint16 modalityData[4] = {10, 20, 30, 40};
    modality->putAndInsertUint16Array(DCM_LUTData, modalityData, 4);

    DcmItem* voi = NewItem(ds, DCM_VOILUTSequence);
    const Uint16 voiDescriptor[3] = {4096, 0, 16};
    voi->putAndInsertUint16Array(DCM_LUTDescriptor, voiDescriptor, 3);
    voi->putAndInsertString(DCM_LUTExplanation, "ramp");
    std::vector<Uint16> ramp(4096);
    // The largest entry is 4095 * 16 = 65520, which still fits into 16 bits, so the ramp does not
    // wrap. The table takes 4096 * 2 = 8192 bytes in the record.
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<Uint16>(i * 16);
    voi->putAndInsertUint16Array(DCM_LUTData, ramp.data(), 4096);
    DcmItem* wide = NewItem(ds, DCM_VOILUTSequence);  // 24-bit entries
    const Uint16 wideDescriptor[3] = {2, 0, 24};
    wide->putAndInsertUint16Array(DCM_LUTDescriptor, wideDescriptor, 3);
    wide->putAndInsertUint16Array(DCM_LUTData, ramp.data(), 6);
    // The count field has 16 bits, so 65536 entries are written as 0. The table carries 4096 words
    // and is refused as incomplete, where a literal reading of 0 would have called it complete.
    DcmItem* full = NewItem(ds, DCM_VOILUTSequence);  // 0 entries means 65536, data far shorter
    const Uint16 fullDescriptor[3] = {0, 0, 16};
    full->putAndInsertUint16Array(DCM_LUTDescriptor, fullDescriptor, 3);
    full->putAndInsertUint16Array(DCM_LUTData, ramp.data(), 4096);

    Parse();
    const FrameInfo& f = info().frame;
    ASSERT_EQ(f.windows.size(), 2u);
    EXPECT_EQ(f.windowCenterCount, 2u);
    EXPECT_EQ(f.windowWidthCount, 2u);
    EXPECT_EQ(f.windowExplanationCount, 1u);
    EXPECT_DOUBLE_EQ(f.windows[1].center, -600);
    EXPECT_DOUBLE_EQ(f.windows[1].width, 1500);
    EXPECT_EQ(f.windows[0].explanation, "SOFT");
    // The explanation belongs to the first window by position. The second window has none, which
    // is a null and not a copy of the first.
    EXPECT_FALSE(f.windows[1].explanation.has_value());
    EXPECT_DOUBLE_EQ(f.rescaleIntercept, -1024);
    EXPECT_DOUBLE_EQ(f.rescaleSlope, 2);
    EXPECT_EQ(f.voiLutFunction, "SIGMOID");
    ASSERT_NE(f.modalityLut, nullptr);
    EXPECT_EQ(f.modalityLut->entryCount, 4);
    EXPECT_EQ(f.modalityLut->firstMapped, -2) << "signed pixels give a signed first mapped value";
    EXPECT_EQ(f.modalityLut->lutType, "HU");
    EXPECT_EQ(f.modalityLut->data, (std::vector<uint8_t>{10, 20, 30, 40}));
    ASSERT_EQ(f.voiLuts.size(), 1u);
    EXPECT_EQ(f.voiLuts[0].data.size(), 8192u);
    EXPECT_EQ(f.voiLuts[0].explanation, "ramp");
    // The result is exactly 0xFF when the eight low flags are all set and neither of the two table
    // flags shows up outside that byte.
    EXPECT_EQ(f.validFields & (FrameInfo::kModalityLut | FrameInfo::kVoiLuts | 0xFF), 0xFFu);
    // Items are counted from 1 in the fault texts: the 24-bit table is item 2 and the short one
    // item 3. Refusing them leaves the complete item 1 in the record.
    EXPECT_TRUE(target.HasFault("VOI LUT item 2 refused")) << Faults();
    EXPECT_TRUE(target.HasFault("VOI LUT item 3 refused")) << Faults();
}

// An enhanced multi-frame object: shared and per-frame functional groups
// fill the object-level and per-frame records; derivation references land
// in the referenced UID lists.
TEST_F(ListenerTest, EnhancedMultiFrameFunctionalGroups) {
    ds.putAndInsertString(DCM_NumberOfFrames, "3");
    // Values in the shared groups hold for all frames and are expected in info().frame, while
    // those of the per-frame groups go to the entries of info().frames.
    DcmItem* shared = NewItem(ds, DCM_SharedFunctionalGroupsSequence);
    DcmItem* measures = NewItem(*shared, DCM_PixelMeasuresSequence);
    measures->putAndInsertString(DCM_PixelSpacing, "0.5\\0.6");
    measures->putAndInsertString(DCM_SliceThickness, "1.25");
    NewItem(*shared, DCM_PixelValueTransformationSequence)->putAndInsertString(DCM_RescaleSlope, "0.5");
    // The source image is nested two levels down, under the derivation item. Its class and
    // instance UIDs have to arrive at the same index of the two referenced lists.
    DcmItem* derivation = NewItem(*shared, DCM_DerivationImageSequence);
    DcmItem* source = NewItem(*derivation, DCM_SourceImageSequence);
    source->putAndInsertString(DCM_ReferencedSOPClassUID, "1.2.840.10008.5.1.4.1.1.2");
    source->putAndInsertString(DCM_ReferencedSOPInstanceUID, "9.8.7");
    // The fourth item has no frame to go to. It must be reported and ignored, since writing it
    // would run past the end of a three-entry array.
    for (int i = 0; i < 4; ++i) {  // one item more than frames
        DcmItem* perFrame = NewItem(ds, DCM_PerFrameFunctionalGroupsSequence);
        // The positions are 0, 2.5, 5 and 7.5, so that each frame can be recognised by its own z
        // value and a shift by one item would show.
        const std::string z = std::to_string(i * 2.5);
        NewItem(*perFrame, DCM_PlanePositionSequence)
            ->putAndInsertString(DCM_ImagePositionPatient, ("0\\0\\" + z).c_str());
        NewItem(*perFrame, DCM_PlaneOrientationSequence)
            ->putAndInsertString(DCM_ImageOrientationPatient, "1\\0\\0\\0\\1\\0");
        DcmItem* voi = NewItem(*perFrame, DCM_FrameVOILUTSequence);
        // Two centres and one width: both windows are kept, and the one without a width gets 0.
        // This is the opposite of surplus widths, which are dropped.
        voi->putAndInsertString(DCM_WindowCenter, ("100\\" + std::to_string(200 + i)).c_str());
        voi->putAndInsertString(DCM_WindowWidth, "50");
    }
    Parse();
    EXPECT_EQ(info().frameCount, 3u);
    EXPECT_DOUBLE_EQ(info().frame.pixelSpacingY, 0.5);
    EXPECT_DOUBLE_EQ(info().frame.pixelSpacingX, 0.6);
    EXPECT_DOUBLE_EQ(info().frame.sliceThickness, 1.25);
    EXPECT_DOUBLE_EQ(info().frame.rescaleSlope, 0.5);
    EXPECT_TRUE(info().frame.validFields & FrameInfo::kPixelSpacing);
    EXPECT_EQ(info().referencedInstanceUids, (std::vector<std::string>{"9.8.7"}));
    EXPECT_EQ(info().referencedClassUids, (std::vector<std::string>{"1.2.840.10008.5.1.4.1.1.2"}));
    ASSERT_TRUE(info().frames.has_value());
    ASSERT_EQ(info().frames->size(), 3u);
    for (int i = 0; i < 3; ++i) {
        const FrameInfo& f = (*info().frames)[i];
        EXPECT_DOUBLE_EQ(f.position[2], i * 2.5) << i;
        EXPECT_EQ(f.validFields & (FrameInfo::kImagePosition | FrameInfo::kImageOrientation),
                  FrameInfo::kImagePosition | FrameInfo::kImageOrientation);
        ASSERT_EQ(f.windows.size(), 2u);
        EXPECT_DOUBLE_EQ(f.windows[1].center, 200 + i);
        EXPECT_DOUBLE_EQ(f.windows[0].width, 50);
        EXPECT_DOUBLE_EQ(f.windows[1].width, 0) << "second window has no width";
    }
    EXPECT_TRUE(target.HasFault("per-frame functional groups hold 4 items for 3 frames")) << Faults();
}

// Number of Frames is checked against the pixel data: one count for every
// reader of the record.
TEST_F(ListenerTest, NumberOfFramesMatchesThePixelData) {
    // The header count and the number of frames in the pixel data are set independently; the other
    // members are the results. A null expectedFault means that no fault may mention Number of
    // Frames. When the header claims 5 and the data holds 2, both the count and the array shrink
    // to 2. A count out of range falls back to 1 without an array, while "0" gives a count of 0
    // with an array that is present but empty.
    struct Case {
        const char* fault;
        const char* numberOfFrames;
        uint32_t pixelFrames;
        uint32_t frameCount;
        bool framesArray;
        const char* expectedFault;
    } cases[] = {
        {"consistent", "2", 2, 2, true, nullptr},
        {"more frames claimed than present", "5", 2, 2, true, "Number of Frames 5 but the pixel data holds 2"},
        {"zero frames", "0", 1, 0, true, nullptr},
        {"huge count", "99999999", 1, 1, false, "Number of Frames \"99999999\" out of range"},
        {"negative count", "-3", 1, 1, false, "out of range"},
        {"not a number", "many", 1, 1, false, "out of range"},
    };
    for (const Case& c : cases) {
        auto file = MakeImageFile({"frames", 4, 4, 1, 8, c.pixelFrames});
        DcmDataset& dataset = *file->getDataset();
        // Written after the image has been made, so the header can disagree with the pixel data.
        dataset.putAndInsertString(DCM_NumberOfFrames, c.numberOfFrames);
        SDicomParseTarget t;
        ASSERT_TRUE(ParseDicomObject(t, nullptr, &dataset).good());
        EXPECT_EQ(t.info.frameCount, c.frameCount) << c.fault;
        EXPECT_EQ(t.info.frames.has_value(), c.framesArray) << c.fault;
        // The array must be as long as the corrected count, because readers index it up to
        // frameCount.
        if (t.info.frames) {
            EXPECT_EQ(t.info.frames->size(), c.frameCount) << c.fault;
        }
        if (c.expectedFault) {
            EXPECT_TRUE(t.HasFault(c.expectedFault)) << c.fault;
        }
        // For cases without an expected fault, this forbids a complaint about the frame count but
        // not others: the pixel data fault checked next occurs in each case.
        EXPECT_FALSE(!c.expectedFault && t.HasFault("Number of Frames")) << c.fault;
        EXPECT_TRUE(t.HasFault("Illegal pixel data")) << "pixel data reaching the parse is reported";
    }
}

// The viewer's private block, checked per frame.
TEST_F(ListenerTest, PrivateBlockValuesCheckedAgainstTheFrames) {
    ds.putAndInsertString(DCM_NumberOfFrames, "2");
    std::string window;
    // Gives "0\1\...\29". Each frame owns 20 values, so the first frame has 0 to 19 and the second
    // is left with 20 to 29. An incomplete last frame is accepted as long as the second frame has
    // a start.
    for (int i = 0; i < 30; ++i) window += (i ? "\\" : "") + std::to_string(i);  // 20 + 10 values
    PutOwn(ds, 0x12, QVElement::kBestWindow, EVR_DS, window.c_str());
    // Three values do not even fill the first frame, so the text is dropped as a whole and a fault
    // names the count.
    PutOwn(ds, 0x12, QVElement::kBestLevel, EVR_DS, "1\\2\\3");  // far fewer than 20
    // No creator is written here, since the PutOwn calls above have already reserved block 0x12.
    // Two values match the two frames, whereas the single maximum below does not and is refused.
    ASSERT_TRUE(ds.putAndInsertString(DcmTag(F215(0x1213), EVR_SL), "-5\\-7").good());
    ASSERT_TRUE(ds.putAndInsertString(DcmTag(F215(0x1214), EVR_SL), "9").good());
    // Reading stops at the first blank: 3, 5 and 7 are kept, 9 and 11 are not. The object kind
    // expected below is 5 in place of the default -1.
    PutOwn(ds, 0x12, QVElement::kPixeldataReference, EVR_LT, "3\\5\\7 9\\11");
    const Uint16 bits[2] = {10, 12};
    ds.putAndInsertUint16Array(DcmTag(F215(0x121E), EVR_US), bits, 2);
    PutOwn(ds, 0x12, QVElement::kAttachmentType, EVR_LO, "Report");
    // The same element under a foreign creator is not ours.
    ds.putAndInsertString(DcmTag(F215(0x0011), EVR_LO), "Other maker");
    // Block 0x11 belongs to the other creator, so this text must not turn up as the attachment
    // name, which has to be "Report" from block 0x12.
    ds.putAndInsertString(DcmTag(F215(0x1175), EVR_LO), "foreign");

    Parse();
    ASSERT_TRUE(info().bestWindowText.has_value()) << Faults();
    EXPECT_EQ(*info().bestWindowText, window);
    EXPECT_EQ(info().bestWindowFirst, 0u);
    ASSERT_TRUE(info().bestWindowSecond.has_value());
    // The second offset points into the text at the first value of the second frame. The values 0
    // to 9 take 20 characters with their separators and 10 to 19 take 30, so the offset is 50 and
    // the text there starts with "20\".
    EXPECT_EQ(info().bestWindowText->substr(*info().bestWindowSecond, 3), "20\\");
    EXPECT_FALSE(info().bestLevelText.has_value());
    EXPECT_TRUE(target.HasFault("BestLevel holds 3 values for 2 frames")) << Faults();
    EXPECT_EQ(info().minPixelValue, (std::vector<int32_t>{-5, -7}));
    EXPECT_FALSE(info().maxPixelValue.has_value());
    EXPECT_TRUE(target.HasFault("QVMaxPixelValue holds 1 values for 2 frames")) << Faults();
    EXPECT_EQ(info().objectKind, 5);
    EXPECT_EQ(info().frameNumberCount, 3u) << "values after the first blank are not counted";
    EXPECT_EQ(info().frameNumbers, (std::vector<std::string>{"3", "5", "7"}));
    EXPECT_EQ(info().actualBitsUsed, (std::vector<uint16_t>{10, 12}));
    EXPECT_EQ(info().attachmentName, "Report");
}

// Overlay planes from the public groups and the private overlay sequence;
// an uncompressed plane must hold rows × columns bits.
TEST_F(ListenerTest, OverlayPlanesAndTheirSizes) {
    // The image size is the fallback for overlays that do not bring their own rows and columns.
    ds.putAndInsertUint16(DCM_Rows, 8);
    ds.putAndInsertUint16(DCM_Columns, 8);
    // 4 x 4 bits are 16 bits, so the two bytes of plane0 fill this overlay exactly.
    ds.putAndInsertUint16(DcmTagKey(0x6000, 0x0010), 4);
    ds.putAndInsertUint16(DcmTagKey(0x6000, 0x0011), 4);
    const Sint16 origin[2] = {3, -2};
    ds.putAndInsertSint16Array(DcmTagKey(0x6000, 0x0050), origin, 2);
    // Any element of an even overlay group is enough to open an overlay. This one has neither rows
    // nor columns and takes 8 x 8 from the image.
    ds.putAndInsertString(DcmTagKey(0x6002, 0x1001), "1");
    ds.putAndInsertUint16(DcmTagKey(0x6001, 0x0010), 99);  // odd group: no overlay
    // The sequence (F215,1071) counts as the viewer's own only with this creator in the dataset.
    // Each item needs the creator again, because a private block is reserved per item.
    ds.putAndInsertString(DcmTag(F215(0x0010), EVR_LO), kQVPrivateCreator);
    DcmItem* plane0 = NewItem(ds, F215(0x1071));
    DcmItem* plane1 = NewItem(ds, F215(0x1071));
    DcmItem* plane2 = NewItem(ds, F215(0x1071));
    const Uint8 twoBytes[2] = {0xFF, 0x01};
    PutOwn(*plane0, 0x10, QVElement::kOverlayCompression, EVR_CS, "");
    // Leaves the item without a compression element, so the test covers a plane whose compression
    // is missing, not merely empty.
    plane0->findAndDeleteElement(F215(0x1072));
    plane0->putAndInsertUint8Array(DcmTag(F215(0x1073), EVR_OB), twoBytes, 2);
    plane1->putAndInsertString(DcmTag(F215(0x0010), EVR_LO), kQVPrivateCreator);
    plane1->putAndInsertUint8Array(DcmTag(F215(0x1073), EVR_OB), twoBytes, 2);  // 8 x 8 needs 8 bytes
    plane2->putAndInsertString(DcmTag(F215(0x0010), EVR_LO), kQVPrivateCreator);
    // With a compression named, the two bytes are accepted although 8 x 8 uncompressed bits would
    // need 8. The byte count of packed data says nothing about the plane size.
    plane2->putAndInsertString(DcmTag(F215(0x1072), EVR_CS), "ZIP");
    plane2->putAndInsertUint8Array(DcmTag(F215(0x1073), EVR_OB), twoBytes, 2);

    Parse();
    ASSERT_EQ(info().overlays.size(), 3u);
    const OverlayInfo& o0 = info().overlays[0];
    EXPECT_EQ(o0.group, 0x6000);
    EXPECT_EQ(o0.rows, 4);
    EXPECT_EQ(o0.columns, 4);
    EXPECT_EQ(o0.originRow, 3);
    EXPECT_EQ(o0.originColumn, -2);
    // No overlay type was written, so 'G' is the default here.
    EXPECT_EQ(o0.type, 'G');
    EXPECT_EQ(o0.data, (std::vector<uint8_t>{0xFF, 0x01}));
    EXPECT_EQ(o0.dataLength, 2);
    const OverlayInfo& o1 = info().overlays[1];
    EXPECT_EQ(o1.group, 0x6002);
    EXPECT_EQ(o1.rows, 8) << "a new overlay takes the image size";
    EXPECT_TRUE(o1.data.empty());
    // The number in the fault follows the overlay group and not the index: 2 for group 0x6002,
    // although the overlay is entry 1. The data is dropped, but the overlay and its size stay.
    EXPECT_TRUE(target.HasFault("overlay 2 of 8 x 8 holds 2 bytes")) << Faults();
    EXPECT_EQ(info().overlays[2].compression, "ZIP");
    EXPECT_EQ(info().overlays[2].dataLength, 2) << "compressed data is not measured in bits";
}

// The import stores one item per overlay group in the order of the groups:
// planes in 6002 and 6006 alone are items 0 and 1 and keep their own sizes
// and origins.
TEST_F(ListenerTest, OverlayItemsBelongToTheGroupsInTheirOrder) {
    ds.putAndInsertUint16(DCM_Rows, 8);
    ds.putAndInsertUint16(DCM_Columns, 8);
    // The groups leave gaps on purpose. If the item index were derived from the group number,
    // 0x6002 and 0x6006 would look for items 1 and 3 and the planes would be lost or mixed up.
    for (const Uint16 group : {Uint16(0x6002), Uint16(0x6006)}) {
        // The first overlay has 2 x 4 = 8 bits and needs one byte, the second 4 x 4 = 16 bits and
        // needs two. The spare byte of the first is kept and raises no complaint, so a plane may
        // be longer than its size demands.
        ds.putAndInsertUint16(DcmTagKey(group, 0x0010), group == 0x6002 ? 2 : 4);
        ds.putAndInsertUint16(DcmTagKey(group, 0x0011), 4);
        const Sint16 origin[2] = {Sint16(group == 0x6002 ? 3 : 1), 2};
        ds.putAndInsertSint16Array(DcmTagKey(group, 0x0050), origin, 2);
    }
    ds.putAndInsertString(DcmTag(F215(0x0010), EVR_LO), kQVPrivateCreator);
    // Different bytes per plane, so that swapped planes are noticed.
    const Uint8 bytes[2][2] = {{0x81, 0x00}, {0x0F, 0xF0}};
    for (const auto& data : bytes) {
        DcmItem* plane = NewItem(ds, F215(0x1071));
        plane->putAndInsertString(DcmTag(F215(0x0010), EVR_LO), kQVPrivateCreator);
        plane->putAndInsertString(DcmTag(F215(0x1072), EVR_CS), "NONE");
        plane->putAndInsertUint8Array(DcmTag(F215(0x1073), EVR_OB), data, 2);
    }
    Parse();
    ASSERT_EQ(info().overlays.size(), 2u) << Faults();
    const OverlayInfo& a = info().overlays[0];
    const OverlayInfo& b = info().overlays[1];
    EXPECT_EQ(a.group, 0x6002);
    EXPECT_EQ(a.rows, 2);
    EXPECT_EQ(a.originRow, 3);
    EXPECT_EQ(a.data, (std::vector<uint8_t>{0x81, 0x00}));
    EXPECT_EQ(b.group, 0x6006);
    EXPECT_EQ(b.rows, 4);
    EXPECT_EQ(b.data, (std::vector<uint8_t>{0x0F, 0xF0}));
}

// Patient orientation codes, nested modifier and gantry codes, and the
// anatomic region lookup that Body Part Examined then replaces.
TEST_F(ListenerTest, CodeSequences) {
    DcmItem* region = NewItem(ds, DCM_AnatomicRegionSequence);
    PutCode(*region, "T-D3000", "SRT", "Chest");
    DcmItem* orientation = NewItem(ds, DCM_PatientOrientationCodeSequence);
    // The local scheme 99SDM is accepted for this code. Each of the three sequences is expected as
    // a short term in the record: R, P and FF.
    PutCode(*orientation, "F-10450", "99SDM", "recumbent");
    PutCode(*NewItem(*orientation, DCM_PatientOrientationModifierCodeSequence), "F-10310", "SRT", "prone");
    PutCode(*NewItem(ds, DCM_PatientGantryRelationshipCodeSequence), "G-5191", "SNM3", "feet first");
    Parse();
    EXPECT_EQ(info().anatomicRegionMeaning, "Chest");
    EXPECT_EQ(info().bodyPartExamined, "CHEST");
    EXPECT_EQ(info().patientOrientationCode, "R");
    EXPECT_EQ(info().patientOrientationModifierCode, "P");
    EXPECT_EQ(info().patientGantryRelationshipCode, "FF");

    struct Case {
        const char* fault;
        const char* code;
        const char* scheme;
    } unlisted[] = {{"unlisted code", "F-99999", "SRT"}, {"other scheme", "F-10310", "LN"}};
    for (const Case& c : unlisted) {
        DcmDataset dataset;
        PutCode(*NewItem(dataset, DCM_PatientOrientationModifierCodeSequence), c.code, c.scheme, "x");
        PutCode(*NewItem(dataset, DCM_AnatomicRegionSequence), "T-D3000", "SRT", "Chest");
        // Body Part Examined (0018,0015) follows the region sequence (0008,2218) in tag order, so
        // it is read later and overwrites the derived "CHEST".
        dataset.putAndInsertString(DCM_BodyPartExamined, "ABDOMEN");
        SDicomParseTarget t;
        ParseWithViewerList(t, &dataset);
        EXPECT_FALSE(t.info.patientOrientationModifierCode.has_value()) << c.fault;
        EXPECT_EQ(t.info.bodyPartExamined, "ABDOMEN") << "Body Part Examined replaces the derived term";
    }
    EXPECT_EQ(std::string(BodyPartOfAnatomicRegion("T-11167")), "ZYGOMA");
    // An unknown region code returns a null pointer, so a caller has to check the result before
    // making a string of it.
    EXPECT_EQ(BodyPartOfAnatomicRegion("T-00000"), nullptr);
}

// A region is stored as a whole or not at all, since one missing unit or delta would make
// measurements in it meaningless. A refused region does not stop the ones around it from being
// read.
TEST_F(ListenerTest, UltrasoundRegionsNeedEveryValueAndASaneBox) {
    // Appends one region item per call. The corners and the completeness vary, and the other
    // values stay the same, so a refusal can have just one reason.
    auto region = [&](uint32_t x0, uint32_t x1, bool complete) {
        DcmItem* item = NewItem(ds, DCM_SequenceOfUltrasoundRegions);
        item->putAndInsertUint32(DCM_RegionLocationMinX0, x0);
        item->putAndInsertUint32(DCM_RegionLocationMinY0, 1);
        item->putAndInsertUint32(DCM_RegionLocationMaxX1, x1);
        item->putAndInsertUint32(DCM_RegionLocationMaxY1, 50);
        // The reference pixel may lie outside the region, so it is signed: -4 has to come back as
        // -4 and not as a huge unsigned number.
        item->putAndInsertSint32(DCM_ReferencePixelX0, -4);
        item->putAndInsertSint32(DCM_ReferencePixelY0, 5);
        item->putAndInsertUint16(DCM_PhysicalUnitsXDirection, 3);
        item->putAndInsertUint16(DCM_PhysicalUnitsYDirection, 3);
        item->putAndInsertFloat64(DCM_ReferencePixelPhysicalValueX, 0);
        item->putAndInsertFloat64(DCM_ReferencePixelPhysicalValueY, 0);
        item->putAndInsertFloat64(DCM_PhysicalDeltaX, 0.01);
        if (complete) item->putAndInsertFloat64(DCM_PhysicalDeltaY, 0.02);
    };
    region(10, 100, true);
    region(10, 100, false);
    // The left edge 200 lies right of the right edge 100. The item is complete, so the box check
    // alone refuses it.
    region(200, 100, true);
    Parse();
    ASSERT_EQ(info().ultrasoundRegions.size(), 1u);
    const UltrasoundRegionInfo& r = info().ultrasoundRegions[0];
    EXPECT_EQ(r.readFlags, UltrasoundRegionInfo::kAllFields);
    EXPECT_EQ(r.regionLocationMaxX1, 100u);
    EXPECT_EQ(r.referencePixelX0, -4);
    EXPECT_DOUBLE_EQ(r.physicalDeltaY, 0.02);
    EXPECT_TRUE(target.HasFault("ultrasound region 2 refused: region item lacks values")) << Faults();
    EXPECT_TRUE(target.HasFault("ultrasound region 3 refused: region location box inverted")) << Faults();
}

// Referenced images, rigid and deformable registrations; a deformation grid
// that claims more values than it carries is refused before any allocation.
TEST_F(ListenerTest, ReferencedImagesAndRegistrations) {
    DcmItem* good = NewItem(ds, DCM_ReferencedImageSequence);
    good->putAndInsertString(DCM_ReferencedSOPClassUID, "1.2.840.10008.5.1.4.1.1.2");
    good->putAndInsertString(DCM_ReferencedSOPInstanceUID, "5.6.7");
    // Has a class UID but no instance UID. The item cannot point to an image and is left out,
    // while the entry for the sequence itself remains.
    NewItem(ds, DCM_ReferencedImageSequence)->putAndInsertString(DCM_ReferencedSOPClassUID, "1.2");

    DcmItem* rigid = NewItem(ds, DCM_RegistrationSequence);
    rigid->putAndInsertString(DCM_FrameOfReferenceUID, "4.4");
    DcmItem* matrix = NewItem(*NewItem(*rigid, DCM_MatrixRegistrationSequence), DCM_MatrixSequence);
    matrix->putAndInsertString(DCM_FrameOfReferenceTransformationMatrixType, "RIGID");
    // Sixteen values, row by row. The translation stands at the end of each of the first three
    // rows, so index 11, row 2 and column 3 counted from 0, is the 30 checked below.
    matrix->putAndInsertString(DCM_FrameOfReferenceTransformationMatrix,
                               "1\\0\\0\\10\\0\\1\\0\\20\\0\\0\\1\\30\\0\\0\\0\\1");

    // Takes the claimed grid size and the number of values really written as separate arguments,
    // so that the two can disagree.
    auto deformable = [&](const Uint32 dims[3], size_t values) {
        DcmItem* item = NewItem(ds, DCM_DeformableRegistrationSequence);
        item->putAndInsertString(DCM_SourceFrameOfReferenceUID, "8.8");
        DcmItem* grid = NewItem(*item, DCM_DeformableRegistrationGridSequence);
        grid->putAndInsertUint32Array(DCM_GridDimensions, dims, 3);
        grid->putAndInsertString(DCM_GridResolution, "1\\1\\1");
        std::vector<Float32> data(values, 0.5f);
        grid->putAndInsertFloat32Array(DCM_VectorGridData, data.data(), static_cast<unsigned long>(values));
    };
    // Each grid point has a vector of three components: 2 * 2 * 1 * 3 = 12 values, which matches
    // the data.
    const Uint32 small[3] = {2, 2, 1};
    // This claims 100000 * 100000 * 1000 * 3 = 3 * 10^13 values. The product does not fit into 32
    // bits, so the comparison with the 3 values present has to be made in a wider type.
    const Uint32 huge[3] = {100000, 100000, 1000};
    deformable(small, 12);
    deformable(huge, 3);

    Parse();
    ASSERT_EQ(info().registrations.size(), 3u) << Faults();
    const SpatialRegistrationInfo& refs = info().registrations[0];
    EXPECT_EQ(refs.kind, SpatialRegistrationInfo::kReferencedImages);
    ASSERT_EQ(refs.referencedImages.size(), 1u) << "an item without instance UID is dropped";
    EXPECT_EQ(refs.referencedImages[0].referencedSopInstanceUid, "5.6.7");
    // In tag order: (0008,1140), (0064,0002), (0070,0308).
    const SpatialRegistrationInfo& r = info().registrations[2];
    EXPECT_EQ(r.kind, SpatialRegistrationInfo::kRigid);
    EXPECT_EQ(r.frameOfReferenceUid, "4.4");
    ASSERT_EQ(r.matrixRegistrations.size(), 1u);
    EXPECT_EQ(r.matrixRegistrations[0].matrixType, "RIGID");
    EXPECT_DOUBLE_EQ(r.matrixRegistrations[0].matrix[11], 30);
    const SpatialRegistrationInfo& d = info().registrations[1];
    EXPECT_EQ(d.kind, SpatialRegistrationInfo::kDeformable);
    EXPECT_EQ(d.frameOfReferenceUid, "8.8");
    ASSERT_NE(d.deformationGrid, nullptr);
    EXPECT_EQ(d.deformationGrid->vectorGridData.size(), 12u);
    // The number counts within the deformable sequence. Item 1 of it was accepted, which leaves
    // three registrations in all: the referenced images, the small grid and the rigid one.
    EXPECT_TRUE(target.HasFault("registration item 2 refused")) << Faults();
}

// Source images derived by the viewer (scheme "BMQV") become links with the
// plug-in's link type; plain source images only add references.
TEST_F(ListenerTest, SourceImageLinks) {
    DcmItem* derived = NewItem(ds, DCM_SourceImageSequence);
    derived->putAndInsertString(DCM_ReferencedSOPClassUID, "1.2.840.10008.5.1.4.1.1.1.2");
    derived->putAndInsertString(DCM_ReferencedSOPInstanceUID, "3.3.3");
    derived->putAndInsertString(DCM_ReferencedFrameNumber, "4");
    PutCode(*NewItem(*derived, DCM_DerivationCodeSequence), "100101", "BMQV", "derived");
    // The link type is the part after "Pl:", here "CADMarks". It comes from the second derivation
    // code, so the parse has to look beyond the first item of the sequence.
    PutCode(*NewItem(*derived, DCM_DerivationCodeSequence), "Pl:CADMarks", "BMQV", "plug-in");
    DcmItem* plain = NewItem(ds, DCM_SourceImageSequence);
    plain->putAndInsertString(DCM_ReferencedSOPInstanceUID, "4.4.4");
    // The same code value as above under the scheme DCM must not make a link: the scheme decides,
    // not the number.
    PutCode(*NewItem(*plain, DCM_DerivationCodeSequence), "100101", "DCM", "other scheme");
    Parse();
    EXPECT_EQ(info().referencedInstanceUids, (std::vector<std::string>{"3.3.3", "4.4.4"}));
    // The second image has no class UID but still gets an entry, which keeps the two lists the
    // same length and their indexes in step.
    EXPECT_EQ(info().referencedClassUids, (std::vector<std::string>{"1.2.840.10008.5.1.4.1.1.1.2", ""}));
    ASSERT_EQ(info().sourceImageLinks.size(), 1u);
    EXPECT_EQ(info().sourceImageLinks[0].linkTypeName, "CADMarks");
    EXPECT_EQ(info().sourceImageLinks[0].sourceSopInstanceUid, "3.3.3");
    EXPECT_EQ(info().sourceImageLinks[0].referencedFrameNumber, 4);
}

// Notes are read only from the organisation's study information objects.
TEST_F(ListenerTest, NotesOfStudyInformationObjects) {
    CDisplayFormats formats;
    // The placeholders stand for day, month and year in this order: 20240315 becomes 15.03.2024.
    formats.dateTemplate = "%5.%3.%1";
    formats.nameFormat = {{1, " "}, {0, ""}};
    // With the organisation root "1.9.9", the class ending in .1.0.1 has its notes read and the
    // one ending in .1.0.2 does not. The note itself is identical in both rounds.
    for (const char* sopClass : {"1.9.9.1.0.1", "1.9.9.1.0.2"}) {
        DcmDataset dataset;
        dataset.putAndInsertString(DCM_SOPClassUID, sopClass);
        dataset.putAndInsertString(DcmTag(F215(0x0010), EVR_LO), kQVPrivateCreator);
        DcmItem* note = NewItem(dataset, F215(0x10A3));
        note->putAndInsertString(DCM_Date, "20240315");
        note->putAndInsertString(DCM_Time, "134501");
        note->putAndInsertString(DCM_PersonName, "Doe^John");
        note->putAndInsertString(DCM_TextValue, "call back\\soon");
        SDicomParseTarget t;
        t.organisationUidRoot = "1.9.9";
        // The target holds a pointer to the formats, so they have to outlive it. They are declared
        // outside the loop for that reason.
        t.formats = &formats;
        ParseWithViewerList(t, &dataset);
        if (std::string(sopClass) != "1.9.9.1.0.1") {
            EXPECT_TRUE(t.info.notes.empty());
            continue;
        }
        ASSERT_EQ(t.info.notes.size(), 1u);
        EXPECT_EQ(t.info.notes[0].date, "15.03.2024");
        EXPECT_EQ(t.info.notes[0].time, "13:45:01");
        // The expected author comes from the same formatter, so this shows that the parse applies
        // it. The check below then rules out a formatter that hands the raw name back.
        EXPECT_EQ(t.info.notes[0].author, formats.FormatPersonName("Doe^John").value_or("?"));
        EXPECT_NE(t.info.notes[0].author, "Doe^John") << "the author is laid out by the name format";
        // The backslash is part of the text here and not a separator, so the note must not be cut
        // at "call back".
        EXPECT_EQ(t.info.notes[0].text, "call back\\soon");
    }
}

// Nested sequences that would make the parse recurse are cut at a depth.
TEST_F(ListenerTest, NestedDetectorItemsAreBounded) {
    DcmItem* item = &ds;
    for (int depth = 0; depth < 40; ++depth) {
        // Each round goes one level deeper, because the new item becomes the parent of the next.
        // Forty levels exceed the limit, and the fault tells that the rest was skipped.
        item = NewItem(*item, DCM_DetectorInformationSequence);
        item->putAndInsertString(DCM_ImagePositionPatient, "1\\2\\3");
    }
    Parse();
    // Each level carries the same position, so the result does not depend on which of the accepted
    // levels was read last.
    EXPECT_DOUBLE_EQ(info().frame.position[1], 2);
    EXPECT_TRUE(target.HasFault("nested deeper")) << Faults();
}

// ---- character sets ----

class ListenerCharsetTest : public ::testing::TestWithParam<CharsetCase> {};

TEST_P(ListenerCharsetTest, PatientNameComesOutAsWritten) {
    const CharsetCase& c = GetParam();
    // The expected name is kept in UTF-8 and encoded here into the character set under test. The
    // parse must decode it to the same UTF-8 text again.
    std::string encoded = IconvEncode(c.utf8, c.iconvName);
    // An empty result means that the encoder failed. Without this stop the test would parse a name
    // without its second part.
    ASSERT_FALSE(encoded.empty()) << "test encoder lacks " << c.iconvName;
    DcmDataset dataset;
    dataset.putAndInsertString(DCM_SpecificCharacterSet, c.specificCharacterSet);
    // The prefix stands directly before the encoded part. The Korean case uses it for the escape
    // sequence that announces the character set, which EUC-KR output does not contain by itself.
    dataset.putAndInsertString(DCM_PatientName, ("Yamada^" + std::string(c.prefix) + encoded).c_str());
    SDicomParseTarget t;
    ASSERT_TRUE(ParseDicomObject(t, nullptr, &dataset).good());
    // A backend without this character set is a matter of the platform, so the test is skipped and
    // not failed. The fault was just found, so faults[0] exists.
    if (t.HasFault("text not converted"))
        GTEST_SKIP() << "DCMTK's conversion backend (C library iconv) cannot convert "
                     << c.specificCharacterSet << ": " << t.faults[0];
    EXPECT_EQ(t.info.patientName, std::string("Yamada^") + c.utf8);
}

// Each row gives the test name, the Specific Character Set, the encoder's name for it, the escape
// prefix and the UTF-8 text. A character set that starts with a backslash has an empty first
// value, which means the default repertoire until an escape switches to the second.
const CharsetCase kListenerCharsets[] = {
    {"Latin1", "ISO_IR 100", "ISO-8859-1", "", "M\xC3\xBCller\xC3\xA9"},
    {"Greek", "ISO_IR 126", "ISO-8859-7", "", "\xCE\x94\xCE\xB9\xCE\xBF\xCE\xBD\xCF\x85\xCF\x83\xCE\xB9\xCE\xBF\xCF\x82"},
    {"Cyrillic", "ISO_IR 144", "ISO-8859-5", "", "\xD0\x9B\xD1\x8E\xD0\xBA\xD1\x81\xD0\xB5\xD0\xBC\xD0\xB1\xD0\xBE\xD1\x83\xD1\x80\xD0\xB3"},
    {"JapaneseKatakana", "ISO_IR 13", "SHIFT_JIS", "", "\xEF\xBE\x94\xEF\xBE\x8F\xEF\xBE\x80\xEF\xBE\x9E"},
    // ISO-2022-JP output carries its own escapes, as DICOM wants them.
    {"JapaneseKanji", "\\ISO 2022 IR 87", "ISO-2022-JP", "", "\xE5\xB1\xB1\xE7\x94\xB0"},
    {"JapaneseKatakanaAndKanji", "ISO 2022 IR 13\\ISO 2022 IR 87", "ISO-2022-JP", "", "\xE5\xB1\xB1\xE7\x94\xB0"},
    {"Korean", "\\ISO 2022 IR 149", "EUC-KR", "\x1B$)C", "\xED\x99\x8D\xEA\xB8\xB8\xEB\x8F\x99"},
    {"Chinese", "GB18030", "GB18030", "", "\xE7\x8E\x8B\xE5\xB0\x8F\xE4\xB8\x9C"},
};

INSTANTIATE_TEST_SUITE_P(Repertoires, ListenerCharsetTest, ::testing::ValuesIn(kListenerCharsets),
                         [](const ::testing::TestParamInfo<CharsetCase>& info) {
                             // The name becomes part of the test name, so it has to be unique and
                             // made of letters, digits and underscores; blanks or hyphens are not
                             // allowed by GoogleTest.
                             return std::string(info.param.name);
                         });

// ---- byte-level malformed objects ----

// Explicit VR little endian element bytes.
void Element(std::vector<uint8_t>& out, uint16_t group, uint16_t element, const char vr[2],
             const std::vector<uint8_t>& value) {
    // Low byte first, as the transfer syntax demands: group 0x0028 is written as 28 00.
    auto u16 = [&](uint16_t v) {
        out.push_back(static_cast<uint8_t>(v));
        out.push_back(static_cast<uint8_t>(v >> 8));
    };
    u16(group);
    u16(element);
    out.push_back(static_cast<uint8_t>(vr[0]));
    out.push_back(static_cast<uint8_t>(vr[1]));
    // These types have two reserved bytes and a 32-bit length after the type; the others have a
    // 16-bit length directly. Using the wrong form would shift everything behind it.
    const std::string longForm = "OB OW OF SQ UN UT";
    if (longForm.find(std::string(vr, 2)) != std::string::npos) {
        u16(0);
        // The low half of the 32-bit length; the zero after it is the high half. Values must
        // therefore stay below 65536 bytes, as in the short form, or the length would wrap.
        u16(static_cast<uint16_t>(value.size()));
        u16(0);
    } else {
        u16(static_cast<uint16_t>(value.size()));
    }
    out.insert(out.end(), value.begin(), value.end());
}

// Adds no padding. DICOM values have an even length, so the caller supplies the blank, as in "3 ".
std::vector<uint8_t> Text(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }
// Turns each word into two bytes, low byte first: 256 becomes 00 01. The length is therefore even
// without padding.
std::vector<uint8_t> Words(std::initializer_list<uint16_t> words) {
    std::vector<uint8_t> out;
    for (uint16_t w : words) {
        out.push_back(static_cast<uint8_t>(w));
        out.push_back(static_cast<uint8_t>(w >> 8));
    }
    return out;
}

bool ReadBytes(const std::vector<uint8_t>& bytes, DcmDataset& dataset) {
    DcmInputBufferStream stream;
    stream.setBuffer(bytes.data(), static_cast<offile_off_t>(bytes.size()));
    // Tells the stream that no further bytes will follow. Without it the read would wait for more
    // data at the end of the buffer and report a suspended stream in place of success.
    stream.setEos();
    // DCMTK needs transferInit before a read and transferEnd after it, since a read may be
    // continued over several calls and keeps its state in between.
    dataset.transferInit();
    // The bytes have no file header, so the transfer syntax has to be given here and must match
    // what Element writes.
    const OFCondition status = dataset.read(stream, EXS_LittleEndianExplicit);
    dataset.transferEnd();
    return status.good();
}

// A description for failure messages, the encoded dataset, and a part of the fault text that the
// parse must report for it.
struct BytesCase {
    const char* fault;
    std::vector<uint8_t> bytes;
    const char* expectedFault;
};

// The bytes themselves are well formed and DCMTK reads them; the faults lie in counts and sizes
// that do not fit each other. Within a case the elements are appended in ascending tag order, as a
// dataset requires.
TEST(ListenerMalformedBytes, EachFaultIsNamedAndNothingIsOverRead) {
    std::vector<BytesCase> cases;
    {
        BytesCase c{"palette descriptor with two values", {}, "palette descriptor (red) without its three values"};
        Element(c.bytes, 0x0028, 0x1101, "US", Words({16, 0}));
        cases.push_back(c);
    }
    {
        BytesCase c{"palette data shorter than its descriptor", {}, "palette data (green) holds 3 words for 256 entries"};
        // The descriptor promises 256 entries of 16 bits and the data brings 3 words. Filling the
        // table from it would read 253 words past the end.
        Element(c.bytes, 0x0028, 0x1102, "US", Words({256, 0, 16}));
        Element(c.bytes, 0x0028, 0x1202, "OW", Words({1, 2, 3}));
        cases.push_back(c);
    }
    {
        BytesCase c{"palette entry count 0 means 65536", {}, "holds 2 words for 65536 entries"};
        // The count 0 stands for 65536. Taken literally it would make the two words look
        // sufficient, so the fault has to name 65536 entries.
        Element(c.bytes, 0x0028, 0x1103, "US", Words({0, 0, 16}));
        Element(c.bytes, 0x0028, 0x1203, "OW", Words({1, 2}));
        cases.push_back(c);
    }
    {
        BytesCase c{"palette data without descriptor", {}, "palette data (red) without descriptor"};
        Element(c.bytes, 0x0028, 0x1201, "OW", Words({1, 2}));
        cases.push_back(c);
    }
    {
        BytesCase c{"Number of Frames beyond any image", {}, "Number of Frames \"4294967296\" out of range"};
        // This is 2 to the power of 32, which a 32-bit conversion would wrap to 0. The fault
        // quotes the original text, so the range has to be checked before narrowing.
        Element(c.bytes, 0x0028, 0x0008, "IS", Text("4294967296"));
        cases.push_back(c);
    }
    {
        BytesCase c{"pixel range shorter than frames", {}, "QVMinPixelValue holds 1 values for 3 frames"};
        Element(c.bytes, 0x0028, 0x0008, "IS", Text("3 "));
        Element(c.bytes, 0xF215, 0x0010, "LO", Text("QV group A"));
        // One signed 32-bit value, 1 in little endian order, where three frames need three.
        Element(c.bytes, 0xF215, 0x1013, "SL", {1, 0, 0, 0});
        cases.push_back(c);
    }
    {
        BytesCase c{"overlay rows x columns beyond its data", {}, "overlay 0 of 512 x 512 holds 2 bytes"};
        // 512 x 512 bits are 262144 bits or 32768 bytes, while the item below carries 2.
        Element(c.bytes, 0x6000, 0x0010, "US", Words({512}));
        Element(c.bytes, 0x6000, 0x0011, "US", Words({512}));
        Element(c.bytes, 0xF215, 0x0010, "LO", Text("QV group A"));
        // Private overlay sequence, one item with two bytes of overlay data.
        std::vector<uint8_t> item;
        Element(item, 0xF215, 0x0010, "LO", Text("QV group A"));
        Element(item, 0xF215, 0x1073, "OB", {0xAA, 0x55});
        // The item tag (FFFE,E000) in little endian order. It has no type field, so the 32-bit
        // length follows directly.
        std::vector<uint8_t> seq = {0xFE, 0xFF, 0x00, 0xE0};
        // The creator element takes 8 + 10 bytes and the overlay data 12 + 2, so the item is 32
        // bytes long. With its own tag and length the sequence value is 40 bytes.
        const uint32_t len = static_cast<uint32_t>(item.size());
        for (int i = 0; i < 4; ++i) seq.push_back(static_cast<uint8_t>(len >> (8 * i)));
        seq.insert(seq.end(), item.begin(), item.end());
        std::vector<uint8_t>& b = c.bytes;
        // The header of (F215,1071): group and element low byte first, the type SQ and two
        // reserved bytes. The 32-bit length is appended next.
        const uint8_t head[] = {0x15, 0xF2, 0x71, 0x10, 'S', 'Q', 0, 0};
        b.insert(b.end(), head, head + 8);
        const uint32_t seqLen = static_cast<uint32_t>(seq.size());
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(seqLen >> (8 * i)));
        b.insert(b.end(), seq.begin(), seq.end());
        cases.push_back(c);
    }
    // This test has no fixture, so it does the same setup as ListenerTest itself.
    RegisterQVPrivateDictionary();
    SetQVPrivateBlockTrace(nullptr);
    for (const BytesCase& c : cases) {
        DcmDataset dataset;
        ASSERT_TRUE(ReadBytes(c.bytes, dataset)) << c.fault;
        SDicomParseTarget t;
        // The parse has to succeed in each case: a faulty element is reported and left out, and
        // the object is not rejected for it.
        ASSERT_TRUE(ParseDicomObject(t, nullptr, &dataset).good()) << c.fault;
        EXPECT_TRUE(t.HasFault(c.expectedFault)) << c.fault << ": " << (t.faults.empty() ? "" : t.faults[0]);
        // A refused palette must stay empty, because a partly filled table would be indexed beyond
        // its end by pixel values. The cases without palette elements pass here as well.
        for (const SPaletteTable& palette : t.palettes) EXPECT_TRUE(palette.table.empty()) << c.fault;
    }
}

}  // namespace
