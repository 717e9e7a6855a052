// Mammography CAD reports made with DCMTK's structured-report classes, read
// into figure records: image library, pixel spacing, findings with their
// certainty, centre and outline, the case score, kinds that are skipped.
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmsr/dsrdoc.h>
#include <gtest/gtest.h>

#include "annotations/PresentationStateReader.h"

namespace {

// Builds CAD reports in memory, writes each to a dataset and reads it back through
// ReadPresentationState. The tree is built with a cursor: each added item becomes the current one,
// the next goes below or after it, and goUp() returns to the parent, so the order of calls decides
// the nesting. Coordinates refer back to the first image library entry, which is how findings
// reach the figure of that image.
constexpr const char* kMg1 = "1.2.826.0.1.3680043.2.1143.88.1";
constexpr const char* kMg2 = "1.2.826.0.1.3680043.2.1143.88.2";

DSRCodedEntryValue Dcm(const char* code, const char* meaning) { return DSRCodedEntryValue(code, "DCM", meaning); }

// One finding as a test states it. The certainty is text because DICOM numeric values are decimal
// strings, and x and y are the centre in image pixels.
struct SFinding {
    const char* type;     // F-01776 calcification, F-01796 density, other skipped
    const char* certainty;
    float x, y;
    bool outlineFirst;    // the outline stands before the certainty
};

// DCMTK answers 0 when the relation and value type are not allowed at this place in the document.
// The expectation reports both, as the items after it would otherwise land in the wrong place.
void Add(DSRDocumentTree& tree, DSRTypes::E_RelationshipType relation, DSRTypes::E_ValueType type,
         DSRTypes::E_AddMode mode) {
    EXPECT_NE(tree.addContentItem(relation, type, mode), 0u) << relation << " " << type;
}

// A report over two images (the first named twice) with the findings given.
DcmDataset MakeReport(const std::vector<SFinding>& findings, const char* caseScore, const char* manufacturer = "R2") {
    DSRDocument doc(DSRTypes::DT_MammographyCadSR);
    DSRDocumentTree& tree = doc.getTree();
    EXPECT_TRUE(tree.addContentItem(DSRTypes::RT_isRoot, DSRTypes::VT_Container, DSRTypes::AM_afterCurrent));
    tree.getCurrentContentItem().setConceptName(Dcm("111036", "Mammography CAD Report"));
    // Image library: entries 1, 2 and 3 (3 names the first image again).
    tree.addContentItem(DSRTypes::RT_contains, DSRTypes::VT_Container, DSRTypes::AM_belowCurrent);
    tree.getCurrentContentItem().setConceptName(Dcm("111028", "Image Library"));
    std::vector<size_t> entries;
    const char* images[3] = {kMg1, kMg2, kMg1};
    for (int i = 0; i < 3; ++i) {
        // The first entry goes inside the library and the others beside it; using "below" each
        // time would nest them. The node numbers are kept for the references made by the
        // coordinates.
        entries.push_back(tree.addContentItem(DSRTypes::RT_contains, DSRTypes::VT_Image,
                                              i == 0 ? DSRTypes::AM_belowCurrent : DSRTypes::AM_afterCurrent));
        tree.getCurrentContentItem().setImageReference(
            DSRImageReferenceValue(UID_DigitalMammographyXRayImageStorageForPresentation, images[i]));
        if (i == 0) {
            // Only the first entry carries a spacing. The goUp() after it returns to the image, so
            // the second entry becomes its neighbour and not a neighbour of the spacing.
            tree.addContentItem(DSRTypes::RT_hasAcqContext, DSRTypes::VT_Num, DSRTypes::AM_belowCurrent);
            tree.getCurrentContentItem().setConceptName(Dcm("111026", "Horizontal Pixel Spacing"));
            tree.getCurrentContentItem().setNumericValue(
                DSRNumericMeasurementValue("70", DSRCodedEntryValue("um", "UCUM", "micrometer")));
            tree.goUp();
        }
    }
    // Leaves the entries for the library container, so that the summary is added beside the
    // library.
    tree.goUp();
    // Summary with its impression and findings.
    tree.addContentItem(DSRTypes::RT_contains, DSRTypes::VT_Code, DSRTypes::AM_afterCurrent);
    tree.getCurrentContentItem().setConceptName(Dcm("111017", "CAD Processing and Findings Summary"));
    tree.getCurrentContentItem().setCodeValue(Dcm("111241", "All algorithms succeeded; with findings"));
    bool first = true;
    // A null score leaves the item out. The impression is then the first child of the summary,
    // which is why its add mode depends on "first".
    if (caseScore) {
        Add(tree, DSRTypes::RT_hasProperties, DSRTypes::VT_Num, DSRTypes::AM_belowCurrent);
        first = false;
        tree.getCurrentContentItem().setConceptName(Dcm("111013", "Certainty of Impression"));
        tree.getCurrentContentItem().setNumericValue(
            DSRNumericMeasurementValue(caseScore, DSRCodedEntryValue("%", "UCUM", "Percent")));
    }
    Add(tree, DSRTypes::RT_inferredFrom, DSRTypes::VT_Container,
        first ? DSRTypes::AM_belowCurrent : DSRTypes::AM_afterCurrent);
    tree.getCurrentContentItem().setConceptName(Dcm("111034", "Individual Impression/Recommendation"));
    bool firstFinding = true;
    for (const SFinding& f : findings) {
        Add(tree, DSRTypes::RT_contains, DSRTypes::VT_Code,
            firstFinding ? DSRTypes::AM_belowCurrent : DSRTypes::AM_afterCurrent);
        firstFinding = false;
        tree.getCurrentContentItem().setConceptName(Dcm("111059", "Single Image Finding"));
        tree.getCurrentContentItem().setCodeValue(DSRCodedEntryValue(f.type, "SRT", "Finding"));
        // The caller gives the mode because the certainty is either the finding's first child or
        // follows its outline.
        auto addCertainty = [&](DSRTypes::E_AddMode mode) {
            Add(tree, DSRTypes::RT_hasProperties, DSRTypes::VT_Num, mode);
            tree.getCurrentContentItem().setConceptName(Dcm("111012", "Certainty of Finding"));
            tree.getCurrentContentItem().setNumericValue(
                DSRNumericMeasurementValue(f.certainty, DSRCodedEntryValue("%", "UCUM", "Percent")));
        };
        // The code doubles as its own meaning. The cursor must end on the coordinate item, as the
        // next property is added after it.
        auto addCoordinate = [&](const char* code, DSRTypes::E_GraphicType type, DSRTypes::E_AddMode mode,
                                 std::vector<std::pair<float, float>> points) {
            Add(tree, DSRTypes::RT_hasProperties, DSRTypes::VT_SCoord, mode);
            tree.getCurrentContentItem().setConceptName(Dcm(code, code));
            DSRSpatialCoordinatesValue value(type);
            for (auto [x, y] : points) value.getGraphicDataList().addItem(x, y);
            tree.getCurrentContentItem().setSpatialCoordinates(value);
            // Points at the node of library entry 1, so the coordinates of each finding belong to
            // the image kMg1.
            EXPECT_NE(tree.addByReferenceRelationship(DSRTypes::RT_selectedFrom, entries[0]), 0u);
            // Goes up only if the cursor has moved onto the reference. An unconditional goUp()
            // would leave the coordinate, and the next property would be added outside the
            // finding.
            if (tree.getCurrentContentItem().getValueType() == DSRTypes::VT_byReference) tree.goUp();
        };
        if (f.outlineFirst) {
            // Three corners around the centre with the first repeated: for (50, 60) these are (48,
            // 58), (52, 58), (52, 62) and (48, 58).
            addCoordinate("111041", DSRTypes::GT_Polyline, DSRTypes::AM_belowCurrent,
                          {{f.x - 2, f.y - 2}, {f.x + 2, f.y - 2}, {f.x + 2, f.y + 2}, {f.x - 2, f.y - 2}});
            addCertainty(DSRTypes::AM_afterCurrent);
        } else {
            addCertainty(DSRTypes::AM_belowCurrent);
        }
        addCoordinate("111010", DSRTypes::GT_Point, DSRTypes::AM_afterCurrent, {{f.x, f.y}});
        // Returns from the properties to the finding, so the next one is added beside it.
        tree.goUp();
    }
    EXPECT_TRUE(doc.setManufacturer(manufacturer).good());
    doc.setPatientName("Test^Mammo");
    DcmDataset dataset;
    const OFCondition written = doc.write(dataset);
    EXPECT_TRUE(written.good()) << written.text();
    return dataset;
}

}  // namespace

TEST(MammoCadReaderTest, ReadsTheLibraryFindingsAndCaseScore) {
    // The three findings cover a certainty that needs rounding, an outline placed before its
    // certainty, and a type that the reader passes over.
    DcmDataset report = MakeReport({{"F-01776", "72.5", 100, 200, false}, {"F-01796", "40", 50, 60, true},
                                    {"F-01710", "90", 1, 1, false}},
                                   "60");
    SPresentationRecord record;
    std::string why;
    ASSERT_TRUE(ReadPresentationState(report, record, why)) << why;
    EXPECT_TRUE(record.isCAD);
    EXPECT_EQ(record.cadVendor, 1);
    EXPECT_EQ(record.name, "MAMMO CAD SR");
    ASSERT_EQ(record.figureLists.size(), 1u);
    const SPsFigureList& list = record.figureLists[0];
    ASSERT_EQ(list.size(), 2u);  // the image named twice has one figure
    EXPECT_EQ(list[0].sopInstanceUid, kMg1);
    // Library entries are counted from 1. Entries 1 and 3 name the same image and so share one
    // figure.
    EXPECT_EQ(list[0].cadEntries, (std::vector<int>{1, 3}));
    EXPECT_EQ(list[1].cadEntries, (std::vector<int>{2}));
    // 70 micrometres are 0.07 millimetres.
    EXPECT_NEAR(list[0].pixelSpacingX, 0.07, 1e-12);
    // The calcification and the density; F-01710 is skipped.
    ASSERT_EQ(list[0].cadFindings.size(), 2u);
    // Kind 1 is the calcification; its certainty of 72.5 is rounded to "73 %".
    EXPECT_EQ(list[0].cadFindings[0], (SPsCadFinding{1, {100, 200}, "73 %"}));
    EXPECT_EQ(list[0].cadFindings[1].kind, 2);
    // An outline before the certainty has no text yet; it lies on the image.
    ASSERT_EQ(list[0].graphics.size(), 1u);
    EXPECT_EQ(list[0].graphics[0].type, "POLYLINE");
    // The closing point is kept, so the outline has four points and not three.
    EXPECT_EQ(list[0].graphics[0].points.size(), 4u);
    // The case score replaces the finding text of every figure.
    EXPECT_EQ(list[0].cadText, "Case score: 60 %");
    EXPECT_EQ(list[1].cadText, "Case score: 60 %");
    // The second image has no finding of its own, yet it still gets a figure and the case score.
    EXPECT_TRUE(list[1].cadFindings.empty());
    EXPECT_EQ(list[1].cadVersion, "n/a");
}

TEST(MammoCadReaderTest, MakersAreKnownByManufacturerAndModel) {
    EXPECT_EQ(CadVendorCode("R2 Technology", ""), 1);
    // The maker is recognised by part of the name, whatever follows it.
    EXPECT_EQ(CadVendorCode("HOLOGIC, Inc.", ""), 1);
    EXPECT_EQ(CadVendorCode("iCAD", ""), 2);
    EXPECT_EQ(CadVendorCode("VuCOMP", ""), 3);
    EXPECT_EQ(CadVendorCode("CureMetrix", "cmAssist 1.0"), 4);
    // For this maker the name is not enough: without a known model the code is 0, meaning unknown.
    EXPECT_EQ(CadVendorCode("CureMetrix", "other"), 0);
    DcmDataset report = MakeReport({{"F-01776", "50", 1, 2, false}}, nullptr, "Nobody");
    SPresentationRecord record;
    std::string why;
    // A report from an unknown maker is refused as a whole, although its finding is of a kind that
    // can be read.
    EXPECT_FALSE(ReadPresentationState(report, record, why));
    // The software version of one read is that read's: no other read sees it.
    DcmDataset versioned = MakeReport({{"F-01776", "50", 1, 2, false}}, nullptr);
    // The version is put straight into the finished dataset, as MakeReport does not set one.
    versioned.putAndInsertString(DCM_SoftwareVersions, "7.1");
    ASSERT_TRUE(ReadPresentationState(versioned, record, why)) << why;
    EXPECT_EQ(record.figureLists[0][0].cadVersion, "7.1");
    DcmDataset plain = MakeReport({{"F-01776", "50", 1, 2, false}}, nullptr);
    // The same record is filled again on purpose: a "7.1" left over from the read before would
    // show up here.
    ASSERT_TRUE(ReadPresentationState(plain, record, why)) << why;
    EXPECT_EQ(record.figureLists[0][0].cadVersion, "n/a");
    // With no case score to replace it, the text stays the certainty of the finding.
    EXPECT_EQ(record.figureLists[0][0].cadText, "50 %");
}
