/*
 * Exercises editing a DICOM dataset through CDicomFileHolder and the free functions beside it:
 * writing text, numbers and bytes under a value representation (VR), appending, walking and
 * removing. The fixture loads a fresh small image into the holder for each test; the test edits it
 * and reads the result back through DCMTK, which also shows whether a refused edit left the old
 * value alone. Element and item pointers are borrowed from the dataset, so they are looked up
 * again after a change.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcelem.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcpxitem.h>

#include "DicomTestSupport.h"
#include "tests/dicom/DicomItemSupport.h"
#include "dicom/DatasetEditing.h"
#include "dicom/DicomFileHolder.h"

namespace {

class DatasetEditingTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto image = MakeImageFile({"e", 4, 4, 1, 16, 1});
        file.InitFromDataset(image.get(), "plugin");
        ASSERT_TRUE(file.Status().good());
    }
    // Looks at the top level alone, since OFFalse keeps the search out of sequences. The result
    // stays null when the tag is missing, which the removal tests rely on, and the dataset keeps
    // ownership.
    DcmElement* Top(const DcmTagKey& key) {
        DcmElement* element = nullptr;
        file.Dataset()->findAndGetElement(key, element, OFFalse);
        return element;
    }
    // Referenced Image Sequence with two items, each holding a Referenced SOP
    // Instance UID.
    DcmSequenceOfItems* TwoItemSequence() {
        OFCondition status;
        DcmSequenceOfItems* sequence =
            AddSequence(file, nullptr, DcmTag(DCM_ReferencedImageSequence), status);
        EXPECT_TRUE(status.good());
        for (const char* uid : {"1.2.3.1", "1.2.3.2"}) {
            DcmItem* item = AddItem(sequence, status);
            // EXPECT is used because ASSERT returns from the function without a value and so does
            // not compile in one that returns a pointer. The null test comes first, so a failed
            // AddItem is not followed.
            EXPECT_TRUE(item != nullptr &&
                        item->putAndInsertString(DCM_ReferencedSOPInstanceUID, uid).good());
        }
        return sequence;
    }
    CDicomFileHolder file;
};

TEST_F(DatasetEditingTest, TextIntoAnUnsignedShortIsParsed) {
    // Rows already exists as US. With EVR_UNKNOWN the caller asks for no particular VR, and the
    // text "512" is stored as the number 512.
    ASSERT_TRUE(file.SetElementText(0x0028, 0x0010, "512", EVR_UNKNOWN).good());
    Uint16 rows = 0;
    ASSERT_TRUE(file.Dataset()->findAndGetUint16(DCM_Rows, rows).good());
    EXPECT_EQ(rows, 512);
}

TEST_F(DatasetEditingTest, Uint16SetterReplacesOrCreates) {
    const Uint16 one = 1;
    ASSERT_TRUE(SetDatasetUint16(file, 0x0028, 0x0103, &one, 1).good());
    EXPECT_EQ(ElementText(Top(DCM_PixelRepresentation)), "1");
    // Two values make one element of multiplicity two, which reads back as text joined by a
    // backslash. A null pointer or a count of zero is refused.
    const Uint16 pair[] = {3, 4};
    ASSERT_TRUE(SetDatasetUint16(file, 0x0018, 0x1310, pair, 2).good());  // Acquisition Matrix, missing
    ASSERT_NE(Top(DCM_AcquisitionMatrix), nullptr);
    EXPECT_EQ(Top(DCM_AcquisitionMatrix)->getVR(), EVR_US);
    EXPECT_EQ(ElementText(Top(DCM_AcquisitionMatrix)), "3\\4");
    EXPECT_TRUE(SetDatasetUint16(file, 0x0018, 0x1310, nullptr, 2).bad());
    EXPECT_TRUE(SetDatasetUint16(file, 0x0018, 0x1310, pair, 0).bad());
}

TEST_F(DatasetEditingTest, BytesOnlyGoWhereTheVRAllowsThem) {
    // In SetElementValue the last argument chooses between replacing (true) and appending (false),
    // and a length of -1 goes with zero-terminated text, while binary data gives its byte count.
    const uint8_t bytes[] = {1, 2, 3, 4};
    // Pixel Data exists as OW: an OB request is refused and changes nothing.
    const unsigned long before = Top(DCM_PixelData)->getLength();
    EXPECT_EQ(file.SetElementValue(0x7FE0, 0x0010, bytes, 4, EVR_OB, true), EC_InvalidVR);
    EXPECT_EQ(Top(DCM_PixelData)->getLength(), before);
    // Missing, its dictionary VR is OB or OW: an OB element is made.
    delete file.Dataset()->remove(DCM_PixelData);
    const OFCondition created = file.SetElementValue(0x7FE0, 0x0010, bytes, 4, EVR_OB, true);
    ASSERT_TRUE(created.good()) << created.text();
    EXPECT_EQ(Top(DCM_PixelData)->getVR(), EVR_OB);
    EXPECT_EQ(Top(DCM_PixelData)->getLength(), 4u);
    // A US request for a string tag is refused.
    EXPECT_EQ(file.SetElementValue(0x0010, 0x1010, "42", -1, EVR_US, true), EC_InvalidVR);
}

TEST_F(DatasetEditingTest, AppendingAddsABackslashAndTheText) {
    ASSERT_TRUE(file.SetElementText(0x0018, 0x0050, "1.0", EVR_DS).good());  // Slice Thickness
    // Appending "2.5" to "1.0" gives "1.0\2.5". The empty element further down takes its first
    // value without a leading backslash, which would otherwise add an empty value in front.
    ASSERT_TRUE(file.SetElementValue(0x0018, 0x0050, "2.5", -1, EVR_DS, false).good());
    EXPECT_EQ(ElementText(Top(DCM_SliceThickness)), "1.0\\2.5");
    OFCondition status;
    DcmElement* empty = FindOrAddElement(file.Dataset(), DcmTag(DCM_PixelSpacing), status);
    ASSERT_TRUE(status.good());
    ASSERT_TRUE(PutElementValue(empty, "2.5", -1, false).good());
    EXPECT_EQ(ElementText(empty), "2.5");
    // Pixel data is not backslash-separated text, so appending to it is refused as an illegal
    // call.
    EXPECT_EQ(PutElementValue(Top(DCM_PixelData), "x", -1, false), EC_IllegalCall);
    // A counted text ends at its first zero byte.
    ASSERT_TRUE(ReplaceElementValue(Top(DCM_PatientName), "Doe^Jane\0junk", 13).good());
    // The count of 13 covers eight characters, the zero byte and "junk"; just the eight before the
    // zero are kept.
    EXPECT_EQ(ElementText(Top(DCM_PatientName)), "Doe^Jane");
}

TEST_F(DatasetEditingTest, FloatsGoToDecimalStringsAsText) {
    const Float64 values[] = {1.5, 2.25};
    ASSERT_TRUE(SetDatasetFloat64(file, 0x0028, 0x0030, values, 2).good());
    EXPECT_EQ(ElementText(Top(DCM_PixelSpacing)), "1.500000\\2.250000");
    const Float32 single = 0.5f;
    // This private tag does not exist yet, so the setter has to create the element. 0.5 is exact
    // in binary, which makes the plain equality below sound.
    ASSERT_TRUE(SetDatasetFloat32(file, 0x0009, 0x1010, &single, 1).good());
    DcmElement* unknown = Top(DcmTagKey(0x0009, 0x1010));
    ASSERT_NE(unknown, nullptr);
    Float32 back = 0;
    EXPECT_TRUE(unknown->getFloat32(back).good());
    EXPECT_EQ(back, 0.5f);
}

// A DS value holds 16 characters: six decimals while they fit and keep the
// value, else the shortest form that fits; no value is lost to "%f" and none
// runs past 16 characters; a value that is not finite is refused.
TEST_F(DatasetEditingTest, DecimalStringsFitSixteenCharactersAndKeepTheirValue) {
    // With six decimals 1e9 would need 17 characters, so it becomes "1000000000", while
    // 123456789.125000 fits in exactly 16. 1e-7 would turn into 0.000000 and 0.1234567 would lose
    // its last digit, so both take the shorter form.
    const struct {
        double value;
        const char* text;
    } cases[] = {{40, "40.000000"},     {0.25, "0.250000"},        {-1024, "-1024.000000"},   {1e9, "1000000000"},
                 {1e-7, "1e-07"},       {0, "0.000000"},           {123456789.125, "123456789.125000"}, {-3.5e-9, "-3.5e-09"},
                 {1e300, "1e+300"},     {0.1234567, "0.1234567"}};
    for (const auto& c : cases) {
        const std::string text = DecimalStringValue(c.value);
        EXPECT_EQ(text, c.text) << c.value;
        EXPECT_LE(text.size(), 16u) << c.value;
        // The tolerance is relative to the value, so for 0 it is zero and the text must read back
        // as exactly 0.
        EXPECT_NEAR(std::strtod(text.c_str(), nullptr), c.value, std::fabs(c.value) * 1e-6) << c.value;
    }
    const Float64 window[] = {40, 400};
    ASSERT_TRUE(SetDatasetFloat64(file, 0x0028, 0x1050, window, 2).good());
    EXPECT_EQ(ElementText(Top(DCM_WindowCenter)), "40.000000\\400.000000");
    // The bad value comes second: the first must not be written before the second is refused, or
    // the old window would be half replaced.
    const Float64 bad[] = {1.0, std::nan("")};
    EXPECT_TRUE(SetDatasetFloat64(file, 0x0028, 0x1050, bad, 2).bad());
    EXPECT_EQ(ElementText(Top(DCM_WindowCenter)), "40.000000\\400.000000") << "left as it was";
}

TEST_F(DatasetEditingTest, WalkingItemsAndElements) {
    DcmSequenceOfItems* sequence = TwoItemSequence();
    OFCondition status;
    // The cursor carries the walk from call to call: null starts at the first item, and running
    // off the end sets it back to null with EC_SequEnd, so a further call would start again.
    DcmItem* cursor = nullptr;
    DcmItem* first = GetNextItem(sequence, cursor, status);
    EXPECT_EQ(first, sequence->getItem(0));
    EXPECT_EQ(GetNextItem(sequence, cursor, status), sequence->getItem(1));
    EXPECT_EQ(GetNextItem(sequence, cursor, status), nullptr);
    EXPECT_EQ(status, EC_SequEnd);
    EXPECT_EQ(cursor, nullptr);
    EXPECT_EQ(GetItem(sequence, 2, status), nullptr);
    EXPECT_EQ(status, EC_SequEnd);

    // Found inside an item; the walk of the top level never descends.
    EXPECT_EQ(ElementText(GetElement(file.Dataset(), DcmTag(DCM_ReferencedSOPInstanceUID), status)), "1.2.3.1");
    // A null element starts the walk here too. The count has to equal the dataset's own number of
    // top-level elements, which would not hold if the walk entered the two items.
    DcmElement* element = nullptr;
    int count = 0;
    while (GetNextElement(file.Dataset(), element, status)) {
        EXPECT_NE(element->getTag(), DcmTagKey(DCM_ReferencedSOPInstanceUID));
        ++count;
    }
    EXPECT_EQ(count, static_cast<int>(file.Dataset()->card()));
    EXPECT_EQ(GetSequence(file.Dataset(), DcmTag(DCM_ReferencedImageSequence), status), sequence);
    EXPECT_EQ(GetSequence(file.Dataset(), DcmTag(DCM_PatientName), status), nullptr);
    EXPECT_EQ(IsSequence(Top(DCM_PatientName), status), nullptr);
    EXPECT_EQ(IsSequence(Top(DCM_ReferencedImageSequence), status), sequence);
    // An existing element that is not a sequence is not turned into one.
    EXPECT_EQ(AddSequence(file, nullptr, DcmTag(DCM_PatientName), status), nullptr);
    EXPECT_EQ(status, EC_InvalidVR);
}

TEST_F(DatasetEditingTest, RemovingItemsElementsAndSequences) {
    DcmSequenceOfItems* sequence = TwoItemSequence();
    DcmItem* second = sequence->getItem(1);
    // An item that was never in the sequence is reported as not found; the count of 1 after the
    // next removal shows that it cost no other item.
    DcmItem stranger;
    EXPECT_EQ(RemoveItem(sequence, &stranger), EC_TagNotFound);
    ASSERT_TRUE(RemoveItem(sequence, second).good());
    EXPECT_EQ(sequence->card(), 1u);

    // RemoveObject gets no parent and has to find the sequence that holds the item. The emptied
    // sequence stays in the dataset until its own tag is removed.
    ASSERT_TRUE(file.RemoveObject(sequence->getItem(0)).good());
    EXPECT_EQ(sequence->card(), 0u);
    ASSERT_TRUE(file.RemoveDatasetTag(0x0008, 0x1140).good());
    EXPECT_EQ(Top(DCM_ReferencedImageSequence), nullptr);
    EXPECT_EQ(file.RemoveDatasetTag(0x0008, 0x1140), EC_TagNotFound);
    ASSERT_TRUE(file.RemoveDatasetTag(0x0010, 0x0010).good());
    EXPECT_EQ(Top(DCM_PatientName), nullptr);
}

TEST_F(DatasetEditingTest, RemovingAPixelItem) {
    // The first item of an encapsulated pixel sequence is the offset table, so two fragments make
    // three items. Index 1 is the first fragment, and two items remain after its removal.
    ASSERT_TRUE(WrapEncapsulated(*file.File(), EXS_RLELossless,
                                 {{std::vector<uint8_t>(70, 1)}, {std::vector<uint8_t>(70, 2)}}));
    auto* pixelData = static_cast<DcmPixelData*>(Top(DCM_PixelData));
    DcmPixelSequence* pixels = nullptr;
    ASSERT_TRUE(pixelData->getEncapsulatedRepresentation(EXS_RLELossless, nullptr, pixels).good());
    DcmPixelItem* item = nullptr;
    ASSERT_TRUE(pixels->getItem(item, 1).good());
    ASSERT_TRUE(file.RemoveObject(item).good());
    EXPECT_EQ(pixels->card(), 2u);
}

TEST_F(DatasetEditingTest, FindOrAddReportsAVRConflictButKeepsTheElement) {
    OFCondition status;
    // The element comes back even though the status is bad, so a caller has to test the status and
    // not just the pointer before it writes. SetDatasetSint16 does refuse, and Rows keeps the 4 it
    // got in SetUp.
    DcmElement* element = FindOrAddElement(file.Dataset(), DcmTag(DCM_Rows, EVR_SS), status);
    EXPECT_EQ(status, EC_InvalidVR);
    EXPECT_EQ(element, Top(DCM_Rows));
    const Sint16 value = 3;
    EXPECT_EQ(SetDatasetSint16(file, 0x0028, 0x0010, &value, 1), EC_InvalidVR);
    EXPECT_EQ(ElementText(Top(DCM_Rows)), "4");
}

}  // namespace
