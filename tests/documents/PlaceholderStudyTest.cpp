// Studies a collaboration peer announces before any of their objects have
// arrived: they come first in the document's list, and the first real object
// moves such a study to its date's place (newest first, equal dates by key).
#include <gtest/gtest.h>

#include "DocumentDoubles.h"
#include "dicom/DcvStudy.h"
#include "dicom/DicomObjectInfo.h"
#include "documents/DicomDoc.h"
#include "documents/MultiDicomDocManager.h"

namespace {

// Stands in for the collaboration receivers of report panels: they only
// name the study.
CDcvStudy* AnnounceFromPeer(CDicomDoc& doc, const std::string& uid) {
    DicomObjectInfo announced;
    announced.studyInstanceUid = uid;
    announced.placeholder = true;
    return doc.InsertStudy(announced);
}

// An object of the study, as a download pump files it.
CDcvStudy* ArriveObject(CDicomDoc& doc, const std::string& uid, const std::string& date) {
    DicomObjectInfo record;
    record.studyInstanceUid = uid;
    record.studyDate = date;
    record.modalityOverride = "MR";
    CDcvStudy* study = doc.InsertStudy(record);
    if (study) study->AddStudyDate(date, date);
    return study;
}

std::vector<std::string> Order(CDicomDoc& doc) {
    std::vector<std::string> keys;
    for (CDcvStudy* s : doc.Studies()) keys.push_back(s->studyInstanceUid + (s->placeholder ? "?" : ""));
    return keys;
}

class PlaceholderStudyTest : public ::testing::Test {
protected:
    CRecordingHost host;
    CRecordingTransfers transfers;
    CMultiDicomDocManager manager{host, transfers};
    CDicomDoc* doc = manager.CreateDocument();
};

}  // namespace

TEST_F(PlaceholderStudyTest, AnnouncedStudiesComeFirstAndMoveToTheirDateWhenTheirObjectsArrive) {
    ASSERT_NE(ArriveObject(*doc, "NEW", "20240301"), nullptr);
    ASSERT_NE(ArriveObject(*doc, "OLD", "20200101"), nullptr);
    CDcvStudy* announced = AnnounceFromPeer(*doc, "MID");
    ASSERT_NE(announced, nullptr);
    EXPECT_TRUE(announced->placeholder);
    EXPECT_EQ(AnnounceFromPeer(*doc, "MID"), announced) << "announced twice, listed once";
    EXPECT_EQ(Order(*doc), (std::vector<std::string>{"MID?", "NEW", "OLD"}));

    // Its first object: before the first study with an older date, as the same
    // study object (panels holding it keep it).
    EXPECT_EQ(ArriveObject(*doc, "MID", "20220615"), announced);
    EXPECT_FALSE(announced->placeholder);
    EXPECT_EQ(Order(*doc), (std::vector<std::string>{"NEW", "MID", "OLD"}));
    EXPECT_EQ(announced->GetModalityText(), "MR") << "the record's texts are applied on the upgrade";
    // Later objects leave it where it is.
    EXPECT_EQ(ArriveObject(*doc, "MID", "19990101"), announced);
    EXPECT_EQ(Order(*doc), (std::vector<std::string>{"NEW", "MID", "OLD"}));
    // An announcement of a study already loaded changes nothing.
    EXPECT_EQ(AnnounceFromPeer(*doc, "OLD"), doc->FindOpenStudy("OLD"));
    EXPECT_FALSE(doc->FindOpenStudy("OLD")->placeholder);
}

TEST_F(PlaceholderStudyTest, EqualDatesAreOrderedByKeyAndAnAnnouncedStudyAheadCountsAsOlder) {
    ArriveObject(*doc, "B", "20230101");
    ArriveObject(*doc, "D", "20230101");
    AnnounceFromPeer(*doc, "C");
    AnnounceFromPeer(*doc, "E");
    EXPECT_EQ(Order(*doc), (std::vector<std::string>{"E?", "C?", "B", "D"}));
    // C's date equals B's and D's: it goes before the first greater key (d > c),
    // but the announced E ahead has no date yet, so it counts as older.
    ArriveObject(*doc, "C", "20230101");
    EXPECT_EQ(Order(*doc), (std::vector<std::string>{"C", "E?", "B", "D"}));
    ArriveObject(*doc, "E", "20230101");
    EXPECT_EQ(Order(*doc), (std::vector<std::string>{"C", "B", "D", "E"}));
}
