/*
 * Builds structured reports in memory and checks how a study record and a list of records file
 * them. Each test fills an SReportShape, turns it into a dataset with MakeReport and hands that to
 * CDicomReport or, in the last test, to CDicomReportList. The record sorts what it gets into
 * program reports, displays and one QvD document, and signals unreadable input with BMException.
 * The list picks the record by study UID and turns such failures into log lines.
 */
#include "disc/DicomReport.h"

#include <gtest/gtest.h>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmsr/dsrdoc.h>

#include "dicom/QVPrivateBlock.h"

namespace {

// The defaults describe a report that is filed as a document of kind 1, so a test changes just the
// fields it is about. The pointers are borrowed, and the strings behind them must live until
// MakeReport returns.
struct SReportShape {
    const char* studyUid = "1.2.3";
    const char* sopUid = "1.2.3.9";
    const char* instanceNumber = nullptr;  // none
    const char* interpretationType = "REPORT";  // nullptr: no Interpretation item
    bool resultsItem = true;
    bool qvd = false;
};

// An SR the way the program writes its reports: a Basic Text SR with the
// interpretation and results sequences in the "QV group A" block.
DcmDataset MakeReport(const SReportShape& s) {
    DSRDocument sr(DSRTypes::DT_BasicTextSR);
    sr.createNewSeriesInStudy(s.studyUid);
    sr.setPatientName("DOE^JANE");
    // The root of an SR tree has to be a container. Adding an item moves the tree's cursor to it,
    // so each setConceptName applies to the item added just before, and AM_belowCurrent makes the
    // finding a child of the root.
    sr.getTree().addContentItem(DSRTypes::RT_isRoot, DSRTypes::VT_Container);
    sr.getTree().getCurrentContentItem().setConceptName(DSRCodedEntryValue("11528-7", "LN", "Radiology Report"));
    sr.getTree().addContentItem(DSRTypes::RT_contains, DSRTypes::VT_Text, DSRTypes::AM_belowCurrent);
    sr.getTree().getCurrentContentItem().setConceptName(DSRCodedEntryValue("121071", "DCM", "Finding"));
    sr.getTree().getCurrentContentItem().setStringValue("No abnormality.");
    DcmDataset ds;
    EXPECT_TRUE(sr.write(ds).good());
    // Set after write(), because the SR document puts in a SOP Instance UID of its own; earlier
    // values would be overwritten and the tests could not predict them.
    ds.putAndInsertString(DCM_StudyInstanceUID, s.studyUid);
    ds.putAndInsertString(DCM_SOPInstanceUID, s.sopUid);
    if (s.instanceNumber) ds.putAndInsertString(DCM_InstanceNumber, s.instanceNumber);
    else ds.findAndDeleteElement(DCM_InstanceNumber);
    // The block works on ds through its address, so the sequence items created below become part
    // of the dataset that is returned.
    CQVPrivateBlock block(&ds);
    DcmItem* item = nullptr;
    if (s.interpretationType) {
        EXPECT_TRUE(block.FindOrCreateSequenceItem(0x32, item, -2).good());
        item->putAndInsertString(DCM_RETIRED_InterpretationTypeID, s.interpretationType);
    }
    if (s.resultsItem) {
        EXPECT_TRUE(block.FindOrCreateSequenceItem(0x31, item, -2).good());
        item->putAndInsertString(DCM_RETIRED_InterpretationTypeID, "R");
    }
    // The item stays empty: the presence of the 0x33 sequence is what the QvD tests look for.
    if (s.qvd) {
        EXPECT_TRUE(block.FindOrCreateSequenceItem(0x33, item, -2).good());
    }
    return ds;
}

// Gives one "number/UID" string per document, in held order, with "-" for a report without a
// number. The UID tells apart two reports that share a number.
std::vector<std::string> Numbers(const CDicomReport& r) {
    std::vector<std::string> out;
    for (const auto& d : r.SRDocuments()) {
        std::string n;
        out.push_back(d->InstanceNumber(n) ? n + "/" + d->SopInstanceUid() : "-/" + d->SopInstanceUid());
    }
    return out;
}

TEST(DicomReport, SRDocumentsAreHeldInInstanceNumberOrder) {
    CDicomReport record("1.2.3");
    // Chosen so that text order and numeric order differ ("10" sorts before "9" as text), with one
    // number used twice and the report without a number arriving before the end.
    const char* numbers[] = {"10", "9", "12", nullptr, "9"};
    int k = 0;
    for (const char* n : numbers) {
        SReportShape s;
        s.instanceNumber = n;
        // The UID suffix is the arrival position, .1 to .5. The string lives for one pass of the
        // loop, which is enough because MakeReport copies it into the dataset.
        const std::string sop = "1.2.3.9." + std::to_string(++k);
        s.sopUid = sop.c_str();
        record.CreateSRDocument(MakeReport(s));
    }
    // Equal numbers keep their arrival order, so .2 comes before .5, and the report without a
    // number goes last although it arrived fourth.
    EXPECT_EQ(Numbers(record), (std::vector<std::string>{"9/1.2.3.9.2", "9/1.2.3.9.5", "10/1.2.3.9.1", "12/1.2.3.9.3",
                                                         "-/1.2.3.9.4"}));
    EXPECT_TRUE(record.Displays().empty());
    EXPECT_EQ(record.SRDocuments().front()->InterpretationKind(), 1);
    EXPECT_TRUE(record.SRDocuments().front()->Unverified());
}

TEST(DicomReport, WhatIsNotTheProgramsReportBecomesADisplay) {
    struct Case {
        const char* type;
        bool results;
        size_t documents, displays;
        int kind;
    } cases[] = {
        {"REPORT", true, 1, 0, 1},
        {"report", false, 1, 0, 2},  // not "REPORT": no Results item needed
        {"REPORT", false, 0, 1, 0},  // a "REPORT" without Results: a display
        {nullptr, true, 0, 1, 0},    // no Interpretation item: a plain SR
    };
    // A fresh record per case keeps the counts from adding up. The kind is compared just where a
    // document is expected, so the 0 in the display rows is a filler.
    for (const Case& c : cases) {
        CDicomReport record("1.2.3");
        SReportShape s;
        s.interpretationType = c.type;
        s.resultsItem = c.results;
        record.CreateSRDocument(MakeReport(s));
        EXPECT_EQ(record.SRDocuments().size(), c.documents) << (c.type ? c.type : "none");
        EXPECT_EQ(record.Displays().size(), c.displays) << (c.type ? c.type : "none");
        if (c.documents) {
            EXPECT_EQ(record.SRDocuments().front()->InterpretationKind(), c.kind);
        }
        if (c.displays) {
            // A display still carries the content tree that was read from the SR.
            EXPECT_NE(record.Displays().front()->Tree(), nullptr);
        }
    }
}

TEST(DicomReport, UnreadableReportsThrowAndQvDReplaces) {
    CDicomReport record("1.2.3");
    DcmDataset junk;
    // A SOP class alone, with no UIDs and no content: enough to be taken for an SR, too little to
    // be read as one.
    junk.putAndInsertString(DCM_SOPClassUID, UID_BasicTextSRStorage);
    try {
        record.CreateSRDocument(junk);
        ADD_FAILURE() << "an SR that no reading accepts is an error";
    } catch (const BMException& e) {
        EXPECT_STREQ(e.Message(), "BM Exception");
        EXPECT_EQ(e.Code(), 1);
    }
    // The failed call must leave no half-made entry in either list.
    EXPECT_TRUE(record.SRDocuments().empty());
    EXPECT_TRUE(record.Displays().empty());
    try {
        record.CreateQvDDocument(junk);
        ADD_FAILURE() << "a QvD without UIDs is an error";
    } catch (const BMException& e) {
        // The comparison is exact, so the space and line break at the end are part of the expected
        // message.
        EXPECT_STREQ(e.Message(), "Could not retrieve Study Instance UID from file \n");
    }
    SReportShape s;
    s.qvd = true;
    record.CreateQvDDocument(MakeReport(s));
    BMQvDDocument* first = record.QvDDocument();
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first->QvDSequence(), nullptr);
    // The new UID is what shows that the second document took the place of the first; the pointer
    // kept in first is not used after this.
    s.sopUid = "1.2.3.10";
    record.CreateQvDDocument(MakeReport(s));
    ASSERT_NE(record.QvDDocument(), nullptr);
    EXPECT_EQ(record.QvDDocument()->SopInstanceUid(), "1.2.3.10");
}

TEST(DicomReport, TheListKeysStudiesIgnoringCaseAndNeverThrows) {
    CDicomReportList list;
    std::vector<std::string> log;
    auto logger = [&](const std::string& line) { log.push_back(line); };
    SReportShape s;
    s.studyUid = "1.2.ABC";
    s.qvd = true;
    list.TakeDataset(MakeReport(s), logger);  // an SR with 0x33: both
    s.studyUid = "1.2.abc";
    s.qvd = false;
    s.sopUid = "1.2.3.11";
    list.TakeDataset(MakeReport(s), logger);
    ASSERT_EQ(list.Records().size(), 1u);
    // The two study UIDs differ in case alone, so both reports land in one record. The second has
    // no 0x33 item and leaves the QvD document of the first in place.
    EXPECT_EQ(list.Records().front()->SRDocuments().size(), 2u);
    EXPECT_NE(list.Records().front()->QvDDocument(), nullptr);
    EXPECT_TRUE(log.empty());
    DcmDataset junk;
    junk.putAndInsertString(DCM_SOPClassUID, UID_ComprehensiveSRStorage);
    list.TakeDataset(junk, logger);  // refused: said once, nothing thrown
    EXPECT_EQ(log.size(), 1u);
    DcmDataset image;
    image.putAndInsertString(DCM_SOPClassUID, UID_SecondaryCaptureImageStorage);
    list.TakeDataset(image, logger);
    // Still 1: an object that is not an SR is passed over without a log line.
    EXPECT_EQ(log.size(), 1u);
    list.ClearReports();
    EXPECT_TRUE(list.Records().empty());
}

}  // namespace
