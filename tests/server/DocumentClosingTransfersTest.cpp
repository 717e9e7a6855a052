// A closed document on its way out over the real pumps: a transfer a message
// starts for it while the user-interface thread waits for its work is
// refused at once (it would hold the wait until the transfer timed out),
// while the report unlock its deletion sends still reaches the archive.

#include <gtest/gtest.h>

#include <dcmtk/config/osconfig.h>

#include <chrono>
#include <string>

#include "dicom/DcvStudy.h"
#include "documents/DicomDoc.h"
#include "documents/MultiDicomDocManager.h"
#include "server/DocumentTransfers.h"
#include "tests/documents/DocumentDoubles.h"
#include "tests/server/DocumentSessionTest.h"

namespace {

class DocumentClosingTransfersTest : public DocumentSessionTest {
protected:
    // An object of the document under the path whose replies the archive holds.
    SObjectPumpRequest HeldObject(int documentId) {
        SObjectPumpRequest object;
        object.documentId = documentId;
        object.url = fixture->BaseUrl() + "/cases/held/object.dcm";
        object.scheme = "http";
        object.host = "127.0.0.1";
        object.port = uint16_t(fixture->Port());
        object.path = "/cases/held/object.dcm";
        object.name = "object.dcm";
        return object;
    }
};

TEST_F(DocumentClosingTransfersTest, ATransferStartedWhileTheClosedDocumentIsAwaitedIsRefusedAndItsUnlockStillGoes) {
    StartFixture(true);
    CDicomDoc* doc = OpenLaunchFile(WriteLaunchFile("study.qvs"));
    ASSERT_NE(doc, nullptr);
    ASSERT_TRUE(doc->hasServer());
    const int id = doc->Id();
    CDcvStudy* study = doc->GetStudyAt(0);
    ASSERT_NE(study, nullptr);
    doc->SetReportLockText(study, "locked");

    // The archive never answers the object the message asks for.
    fixture->HoldReplies("/cases/held");
    const SObjectPumpRequest object = HeldObject(id);

    // The deletion waits on the image scheduler until the test lets it go,
    // so that the closed document is still listed while it is awaited.
    host.image->HoldDispatch(false);
    const uint64_t lockRequests = fixture->LockRequests();
    ASSERT_TRUE(manager->CloseDicomDoc(false));
    ASSERT_NE(manager->FindDocument(id), nullptr);

    // The wait serves messages while the document's loaders still count;
    // one of them asks for the object.
    bool started = false;
    int listedAtStart = -1;
    int passesHeldByIt = 0;
    documentHost.onPump = [&] {
        if (!started) {
            started = true;
            EXPECT_TRUE(transfers->QueueObjectLoad(object));
            listedAtStart = transfers->CountPumps(kPumpForeground, id);
            doc->workCounters[0].fetch_sub(1);
            return;
        }
        // Only a transfer that was let in keeps the wait going; answer it so
        // that a failing run ends.
        if (transfers->CountPumps(kPumpForeground, id) > 0 && ++passesHeldByIt == 1) fixture->ReleaseHeld();
    };
    doc->workCounters[0].fetch_add(1);
    manager->StopPumpsAndTasks(kPumpForeground, true, -1);
    documentHost.onPump = nullptr;
    EXPECT_TRUE(started);
    EXPECT_EQ(listedAtStart, 0) << "the closed document's new transfer joined the pump list";
    EXPECT_EQ(passesHeldByIt, 0) << "the wait served messages for a transfer started during it";
    EXPECT_EQ(fixture->Count(EFixtureKind::Held), 0u) << "the refused transfer asked the archive";

    host.image->HoldDispatch(true);
    ASSERT_TRUE(manager->WaitDocumentDestroyed(id, 60000));
    // The deletion's own transfer is of another kind and went through.
    EXPECT_EQ(fixture->LockRequests(), lockRequests + 1);
    EXPECT_EQ(fixture->LastLockRequest(), "cStudy=" + fixture->StudyUid() + "&cOp=Unlock&cClose=true");
    EXPECT_EQ(transfers->CountPumps(-1, id), 0);
    fixture->ReleaseHeld();
}

}  // namespace

namespace {

// Stopping every document's transfers (as a full disk does) is no close: the
// documents that stay take new transfers afterwards, the empty and prefetch
// documents too, while a closed document on its way out still refuses them.
// The stop that serves the exit leaves every document refusing.
TEST_F(DocumentClosingTransfersTest, AStopOfEveryTransferLeavesOnlyTheGoingDocumentsRefusingNewOnes) {
    StartFixture(true);
    CDicomDoc* doc = OpenLaunchFile(WriteLaunchFile("study.qvs"));
    ASSERT_NE(doc, nullptr);
    const int id = doc->Id();

    manager->StopAllTransfers();
    for (int d : {0, 1, id}) EXPECT_FALSE(transfers->RefusesNewPumps(d)) << "document " << d;
    // A transfer of the open document is let in and asks the archive.
    fixture->HoldReplies("/cases/held");
    const SObjectPumpRequest object = HeldObject(id);
    EXPECT_TRUE(transfers->QueueObjectLoad(object));
    EXPECT_EQ(transfers->CountPumps(-1, id), 1) << "the open document's new transfer was refused";
    EXPECT_TRUE(fixture->WaitForCount(EFixtureKind::Held, 1, std::chrono::milliseconds(60000)));
    fixture->ReleaseHeld();

    // Closed, its deletion waiting on the held image scheduler: it stays
    // refusing, and its deletion, cancelled with every queued task, still
    // comes once the scheduler runs again.
    host.image->HoldDispatch(false);
    ASSERT_TRUE(manager->CloseDicomDoc(false));
    ASSERT_NE(manager->FindDocument(id), nullptr);
    manager->StopAllTransfers();
    EXPECT_TRUE(transfers->RefusesNewPumps(id)) << "the closed document takes transfers again";
    for (int d : {0, 1}) EXPECT_FALSE(transfers->RefusesNewPumps(d)) << "document " << d;
    host.image->HoldDispatch(true);
    EXPECT_TRUE(manager->WaitDocumentDestroyed(id, 60000)) << "the stop lost the closed document's deletion";

    // The exit's stop: every document refuses from then on.
    manager->StopPumpsAndTasks(kPumpClassMask, false, -1);
    for (int d : {0, 1}) EXPECT_TRUE(transfers->RefusesNewPumps(d)) << "document " << d;
}

}  // namespace
