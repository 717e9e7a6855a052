/*
 * Runs MergeReferenceData on a target and a reference whose private blocks stand in different
 * slots, and checks which elements arrive, where they land and which stay out. The fixture fills
 * both datasets before each test: the target names its series and instance by UID, and the
 * reference nests study, series and instance items that those UIDs select. The tests then merge as
 * is, with the series UID removed, or from an empty reference. CloneElement is checked apart from
 * the fixture, on a sequence and on an item.
 */
#include <gtest/gtest.h>

#include <string>

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcsequen.h>

#include "dicom/PrivateMerges.h"
#include "dicom/QVPrivateBlock.h"
#include "tests/dicom/DicomItemSupport.h"

namespace {


std::string TextOf(DcmItem& item, const DcmTagKey& key) {
    OFString text;
    if (item.findAndGetOFStringArray(key, text, OFFalse).bad()) return "<none>";
    return text.c_str();
}

void Creator(DcmItem& item, uint16_t block) {
    item.putAndInsertString(DcmTag(F215(block), EVR_LO), kQVPrivateCreator);
}

class PrivateMergesTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterQVPrivateDictionary();
        SetQVPrivateBlockTrace(nullptr);
        target.putAndInsertString(DCM_PatientName, "Old^Name");
        target.putAndInsertString(DCM_SeriesInstanceUID, "1.2.2");
        target.putAndInsertString(DCM_SOPInstanceUID, "1.2.2.9");
        Creator(target, 0x10);
        // Gives the merge an old value to replace: the reference's 0x1175 has to land on this very
        // element.
        target.putAndInsertString(DcmTag(F215(0x1075), EVR_LO), "old attachment");

        // The reference keeps its block in slot 11, the target in slot 10.
        Creator(reference, 0x11);
        reference.putAndInsertString(DcmTag(F215(0x1175), EVR_LO), "Report");
        reference.putAndInsertString(DcmTag(F215(0x1145), EVR_CS), "OBSOLETE");
        NewItem(reference, F215(0x1146))->putAndInsertString(DCM_SOPInstanceUID, "9");
        // Slot 12 has another creator, so 0x1213 below belongs to that maker's block and must stay
        // behind.
        reference.putAndInsertString(DcmTag(F215(0x0012), EVR_LO), "Other maker");
        reference.putAndInsertString(DcmTag(F215(0x1213), EVR_LO), "foreign");

        DcmItem* study = NewItem(reference, F215(0x1162));
        study->putAndInsertString(DCM_PatientName, "New^Name");
        // Private blocks are reserved per item, so inside this item the block is 10 although the
        // reference's top level uses 11.
        Creator(*study, 0x10);
        // The series that does not match comes first, so code that simply took item 0 would
        // deliver "wrong series".
        DcmItem* otherSeries = NewItem(*study, F215(0x1063));
        otherSeries->putAndInsertString(DCM_SOPInstanceUID, "1.2.1");
        otherSeries->putAndInsertString(DCM_SeriesDescription, "wrong series");
        DcmItem* series = NewItem(*study, F215(0x1063));
        // The series item carries its series UID in SOPInstanceUID. It equals the target's
        // SeriesInstanceUID, 1.2.2, which is how this item is picked.
        series->putAndInsertString(DCM_SOPInstanceUID, "1.2.2");
        series->putAndInsertString(DCM_SeriesDescription, "right series");
        Creator(*series, 0x10);
        DcmItem* instance = NewItem(*series, F215(0x1064));
        instance->putAndInsertString(DCM_SOPInstanceUID, "1.2.2.9");
        instance->putAndInsertString(DCM_InstanceNumber, "12");
    }
    DcmDataset target;
    DcmDataset reference;
};

// The whole chain: private elements renumbered into the target's block,
// the study item, the series item of the target's series and the instance
// item of the target's instance; the study, series and instance sequences
// and the obsolete elements are never copied.
TEST_F(PrivateMergesTest, ReferenceDataReachesTheTargetsOwnBlock) {
    ASSERT_TRUE(MergeReferenceData(target, reference).good());
    EXPECT_EQ(TextOf(target, F215(0x1075)), "Report") << "block 11 of the source lands in block 10";
    EXPECT_FALSE(target.tagExists(F215(0x1175)));
    EXPECT_FALSE(target.tagExists(F215(0x0011))) << "no second creator is made";
    EXPECT_FALSE(target.tagExists(F215(0x1045)));
    EXPECT_FALSE(target.tagExists(F215(0x1046)));
    EXPECT_FALSE(target.tagExists(F215(0x1062)));
    EXPECT_FALSE(target.tagExists(F215(0x1063)));
    EXPECT_FALSE(target.tagExists(F215(0x1064)));
    EXPECT_FALSE(target.tagExists(F215(0x1213))) << "another maker's block is not ours to copy";
    EXPECT_EQ(TextOf(target, DCM_PatientName), "New^Name");
    EXPECT_EQ(TextOf(target, DCM_SeriesDescription), "right series");
    EXPECT_EQ(TextOf(target, DCM_InstanceNumber), "12");
    EXPECT_EQ(TextOf(target, DCM_SOPInstanceUID), "1.2.2.9") << "the series item's key must not replace it";
}

TEST_F(PrivateMergesTest, MissingUidsEndTheChainQuietly) {
    // Without a series UID no series item can be selected, so the merge stops after the study item
    // and still reports success.
    target.findAndDeleteElement(DCM_SeriesInstanceUID);
    ASSERT_TRUE(MergeReferenceData(target, reference).good());
    EXPECT_EQ(TextOf(target, DCM_PatientName), "New^Name") << "the study item still applies";
    EXPECT_EQ(TextOf(target, DCM_SeriesDescription), "<none>");

    DcmDataset bare;
    EXPECT_TRUE(MergeReferenceData(target, bare).good()) << "a reference without study sequence";
}

TEST(CloneElement, CopiesSequencesAndValuesButNoItems) {
    DcmDataset dataset;
    DcmItem* item = nullptr;
    // Item number -2 tells DCMTK to append a new item.
    ASSERT_TRUE(dataset.findOrCreateSequenceItem(DCM_ReferencedImageSequence, item, -2).good());
    item->putAndInsertString(DCM_ReferencedSOPInstanceUID, "1.2");
    DcmElement* sequence = nullptr;
    ASSERT_TRUE(dataset.findAndGetElement(DCM_ReferencedImageSequence, sequence).good());
    DcmElement* copy = CloneElement(*sequence);
    ASSERT_NE(copy, nullptr);
    DcmDataset other;
    // After a good insert the dataset owns the copy, so the test must not delete it.
    ASSERT_TRUE(other.insert(copy).good());
    EXPECT_EQ(TextOf(*static_cast<DcmSequenceOfItems*>(copy)->getItem(0), DCM_ReferencedSOPInstanceUID), "1.2");
    // An item is no element that a dataset could hold by itself, so the result is null instead of
    // a copy.
    EXPECT_EQ(CloneElement(*item), nullptr);
}

}  // namespace
