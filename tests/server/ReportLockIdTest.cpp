// The report lock id between the viewer and the archive: each lock request
// names the lock the report holds, and an id in the server's answer becomes
// the report's, until an answered unlock leaves the report without its lock.

#include <gtest/gtest.h>

#include "dicom/DcvStudy.h"
#include "documents/DicomDoc.h"
#include "tests/server/DocumentSessionTest.h"

namespace {

class ReportLockIdTest : public DocumentSessionTest {};

TEST_F(ReportLockIdTest, TheLockIdGoesOutWithEachRequestAndComesBackFromTheAnswer) {
    StartFixture(true);
    CDicomDoc* doc = OpenLaunchFile(WriteLaunchFile("lock.qvs"));
    ASSERT_NE(doc, nullptr);
    ASSERT_TRUE(doc->hasServer());
    CDcvStudy* study = doc->GetStudyAt(0);
    ASSERT_NE(study, nullptr);
    doc->SetReportLock(study, "L-41", "locked", 9);

    fixture->SetLockReply("OK");
    fixture->SetLockIdReply("L-42");
    doc->StartReportLockPump(study, "Unlock");
    doc->WaitForReportLocks({study});
    EXPECT_EQ(doc->GetReportLockState(study), 21);
    EXPECT_EQ(fixture->LastLockIdHeader(), "L-41");
    EXPECT_EQ(doc->GetReportLockId(study), "L-42");

    // The next request names the id the server gave.
    fixture->SetLockIdReply("");
    doc->StartReportLockPump(study, "Unlock");
    doc->WaitForReportLocks({study});
    EXPECT_EQ(fixture->LastLockIdHeader(), "L-42");
    EXPECT_EQ(doc->GetReportLockId(study), "L-42") << "an answer without an id keeps the one held";

    // A refused request leaves the id alone; an answered unlock drops it.
    fixture->SetLockReply("NORIGHT");
    doc->StartReportLockPump(study, "Unlock");
    doc->WaitForReportLocks({study});
    EXPECT_EQ(doc->GetReportLockState(study), 20);
    doc->OnStudyReportUnlocked(study);
    EXPECT_EQ(doc->GetReportLockId(study), "L-42");
    EXPECT_EQ(doc->GetReportLockText(study), "locked");

    fixture->SetLockReply("OK");
    doc->StartReportLockPump(study, "Unlock");
    doc->WaitForReportLocks({study});
    doc->OnStudyReportUnlocked(study);
    EXPECT_EQ(doc->GetReportLockId(study), "");
    EXPECT_EQ(doc->GetReportLockText(study), "failed ");
    EXPECT_EQ(doc->GetReportLockValue(study), 0);
    CloseAndWait(doc);
}

}  // namespace
