/*
 * Checks how mammography CAD reports are pruned of one kind of finding and how ReadCAD uses that
 * pruning when a read fails. The helpers build a minimal report through the toolkit, then append
 * findings straight to the dataset, so that relationships the toolkit would refuse can be put in
 * too. Most ReadCAD tests pass in their own read function, which counts the attempts and can force
 * the first one to fail. The number of direct children left in the dataset then shows whether
 * pruning took place.
 */
#include <gtest/gtest.h>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcsequen.h>

#include "dicom/MammoCADSR.h"

namespace {

// A content item of value type CODE with the given concept meaning.
DcmItem* AddCodeItem(DcmItem& parent, const char* relationship, const char* meaning) {
    DcmItem* item = nullptr;
    // Item number -2 appends a new item; the default of 0 would return the first existing one, and
    // successive findings would overwrite each other.
    parent.findOrCreateSequenceItem(DCM_ContentSequence, item, -2);
    item->putAndInsertString(DCM_RelationshipType, relationship);
    item->putAndInsertString(DCM_ValueType, "CODE");
    DcmItem* name = nullptr;
    item->findOrCreateSequenceItem(DCM_ConceptNameCodeSequence, name, -2);
    // The concept name is the same for each item made here; only the meaning of the concept code
    // below varies, and the pruning tests tell items apart by it.
    name->putAndInsertString(DCM_CodeValue, "111059");
    name->putAndInsertString(DCM_CodingSchemeDesignator, "DCM");
    name->putAndInsertString(DCM_CodeMeaning, "Single Image Finding");
    DcmItem* code = nullptr;
    item->findOrCreateSequenceItem(DCM_ConceptCodeSequence, code, -2);
    code->putAndInsertString(DCM_CodeValue, "F-01776");
    code->putAndInsertString(DCM_CodingSchemeDesignator, "SRT");
    code->putAndInsertString(DCM_CodeMeaning, meaning);
    return item;
}

// A minimal mammography CAD report made with the toolkit, written to a dataset.
void MakeReport(DcmDataset& dataset) {
    DSRDocument doc(DSRTypes::DT_MammographyCadSR);
    doc.getTree().addContentItem(DSRTypes::RT_isRoot, DSRTypes::VT_Container);
    doc.getTree().getCurrentContentItem().setConceptName(DSRCodedEntryValue("111036", "DCM", "Mammography CAD Report"));
    // A failed ASSERT leaves only this helper, so the calling test would still run on with an
    // incomplete dataset.
    ASSERT_TRUE(doc.write(dataset).good());
}

unsigned long ContentItems(DcmItem& item) {
    DcmSequenceOfItems* sequence = nullptr;
    // A missing sequence counts as 0, just like an empty one. Only direct children are counted,
    // not items nested deeper.
    return item.findAndGetSequence(DCM_ContentSequence, sequence).good() && sequence ? sequence->card() : 0;
}

}  // namespace

TEST(MammoCADSR, PruningRemovesOnlyExactIndividualCalcificationsWithTheirSubtrees) {
    DcmDataset dataset;
    MakeReport(dataset);
    DcmItem* pruned = AddCodeItem(dataset, "CONTAINS", "Individual Calcification");
    AddCodeItem(*pruned, "HAS PROPERTIES", "Something below it");
    AddCodeItem(dataset, "CONTAINS", "Individual Calcifications");  // plural: kept
    AddCodeItem(dataset, "CONTAINS", "individual calcification");   // other case: kept
    DcmItem* kept = AddCodeItem(dataset, "CONTAINS", "Mass");
    AddCodeItem(*kept, "HAS PROPERTIES", "Individual Calcification");  // nested: pruned
    EXPECT_EQ(ContentItems(dataset), 4u);
    EXPECT_EQ(PruneIndividualCalcifications(dataset), 0);
    // Of the four top-level items only the exact match goes, and its child with it: 4 - 1 = 3.
    EXPECT_EQ(ContentItems(dataset), 3u);
    EXPECT_EQ(ContentItems(*kept), 0u);
    // The finding item itself answers 1.
    DcmItem finding;
    DcmItem* code = nullptr;
    finding.findOrCreateSequenceItem(DCM_ConceptCodeSequence, code, -2);
    // Neither a value type nor a concept name is set here, so the meaning alone decides the
    // answer.
    code->putAndInsertString(DCM_CodeMeaning, "Individual Calcification");
    EXPECT_EQ(PruneIndividualCalcifications(finding), 1);
}

TEST(MammoCADSR, WellFormedReportReadsFirstTimeAndKeepsItsFindings) {
    DcmDataset dataset;
    MakeReport(dataset);
    AddCodeItem(dataset, "CONTAINS", "Individual Calcification");
    int reads = 0;
    BMMammoCADSRDocument doc;
    EXPECT_TRUE(doc.ReadCAD(dataset, [&](DSRDocument& d, DcmItem& item, size_t flags) {
        ++reads;
        return d.read(item, flags);
    }));
    EXPECT_EQ(reads, 1);
    // The finding survives because the first read succeeded: pruning is a fallback, not a regular
    // step.
    EXPECT_EQ(ContentItems(dataset), 1u);
    EXPECT_EQ(doc.getDocumentType(), DSRTypes::DT_MammographyCadSR);
    EXPECT_EQ(doc.getTree().getLevel(), 1u);  // the cursor stands on the root
}

TEST(MammoCADSR, InvalidByValueRelationshipIsRetriedOnceAfterPruning) {
    DcmDataset dataset;
    MakeReport(dataset);
    AddCodeItem(dataset, "INFERRED FROM", "Individual Calcification");
    int reads = 0;
    BMMammoCADSRDocument doc;
    // The first read refuses the report as the toolkit does without its
    // tolerant flags; the second is the real read of the pruned dataset.
    EXPECT_TRUE(doc.ReadCAD(dataset, [&](DSRDocument& d, DcmItem& item, size_t flags) -> OFCondition {
        // Flags of 0 make the toolkit itself report the by-value error, so the retry is triggered
        // by a real condition.
        if (++reads == 1) return d.read(item, 0);
        return d.read(item, flags);
    }));
    EXPECT_EQ(reads, 2);
    EXPECT_EQ(ContentItems(dataset), 0u);

    // Any other failure is not retried.
    reads = 0;
    EXPECT_FALSE(doc.ReadCAD(dataset, [&](DSRDocument&, DcmItem&, size_t) -> OFCondition {
        ++reads;
        // A different error from the one above, so ReadCAD must give up after one call.
        return SR_EC_InvalidDocument;
    }));
    EXPECT_EQ(reads, 1);
}

TEST(MammoCADSR, ToleratesADisallowedFindingWithTheToolkitFlags) {
    DcmDataset dataset;
    MakeReport(dataset);
    AddCodeItem(dataset, "INFERRED FROM", "Individual Calcification");
    BMMammoCADSRDocument doc;
    // With no read function given, ReadCAD uses its own default read.
    EXPECT_TRUE(doc.ReadCAD(dataset));
    DcmDataset empty;
    EXPECT_FALSE(doc.ReadCAD(empty));
}
