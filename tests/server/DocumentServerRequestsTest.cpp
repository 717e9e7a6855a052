// What a viewer document asks of the fixture archive besides its study: the
// report locks it releases when it is cleared, and the created images it
// uploads, each counted in the document's upload batch until its pump ends.

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <fstream>
#include <set>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "dicom/DcvStudy.h"
#include "documents/DicomDoc.h"
#include "documents/MultiDicomDocManager.h"
#include "server/DocumentTransfers.h"
#include "tests/documents/DocumentDoubles.h"
#include "tests/server/DocumentSessionTest.h"

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

class DocumentServerRequestsTest : public DocumentSessionTest {
protected:
    // Opens the fixture's study from its launch file and waits for its loading.
    CDicomDoc* OpenSampleStudy() {
        StartFixture(true);
        return Open();
    }
    CDicomDoc* Open() { return OpenLaunchFile(WriteLaunchFile("study.qvs")); }
    void Close(CDicomDoc* doc) { CloseAndWait(doc); }
    std::vector<std::string> UnlockLog() {
        std::lock_guard lock(documentHost.mutex);
        std::vector<std::string> lines;
        for (const std::string& line : documentHost.log)
            if (line.rfind("Unlock", 0) == 0) lines.push_back(line);
        return lines;
    }
    static CDcvImage* FirstImage(CDicomDoc& doc) {
        CDcvStudy* study = doc.GetStudyAt(0);
        if (!study || study->Groups().empty()) return nullptr;
        return study->Groups().front()->GetImage(0);
    }
};

// Closing the document asks the server once per study: "Unlock" for the
// report lock it holds, "None" otherwise; the server's answer decides whether
// the lock counts as released, and a refusal never stalls the close.
TEST_F(DocumentServerRequestsTest, ClosingReleasesEachStudysReportLock) {
    struct SCase {
        std::string lockText, serverLock, operation, outcome;
    };
    const SCase cases[] = {
        {"locked", "", "Unlock", "Unlock succeed"},
        {"locked", "OK", "Unlock", "Unlock succeed"},
        {"Locked", "", "None", "Unlock succeed"},  // another case is not our lock
        {"", "NORIGHT", "None", "Unlock failed"},
    };
    CDicomDoc* doc = OpenSampleStudy();
    ASSERT_NE(doc, nullptr);
    Close(doc);
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.lockText + "/" + c.serverLock);
        {
            std::lock_guard lock(documentHost.mutex);
            documentHost.log.clear();
        }
        fixture->SetLockReply(c.serverLock);
        const uint64_t before = fixture->LockRequests();
        CDicomDoc* again = Open();
        ASSERT_NE(again, nullptr);
        ASSERT_TRUE(again->hasServer());
        CDcvStudy* study = again->GetStudyAt(0);
        ASSERT_NE(study, nullptr);
        again->SetReportLockText(study, c.lockText);
        Close(again);
        EXPECT_EQ(fixture->LockRequests(), before + 1);
        EXPECT_EQ(fixture->LastLockRequest(),
                  "cStudy=" + fixture->StudyUid() + "&cOp=" + c.operation + "&cClose=true");
        EXPECT_EQ(UnlockLog(), (std::vector<std::string>{"UnlockReports()", c.outcome, "UnlockReports() finished"}));
    }
}

// A created image goes up as one multipart post with its file; the batch
// counts it until the pump ends, and a post that never arrives marks the
// image failed without holding the batch open.
TEST_F(DocumentServerRequestsTest, SendImageUploadsTheFileAndEndsTheBatch) {
    CDicomDoc* doc = OpenSampleStudy();
    ASSERT_NE(doc, nullptr);
    CDcvImage* image = FirstImage(*doc);
    ASSERT_NE(image, nullptr);
    const int32_t refs = image->GetRefCount();

    doc->SendImage(image);
    doc->WaitForPendingSends();
    EXPECT_EQ(doc->PendingUploads(), 0);
    EXPECT_EQ(doc->BatchTotal(), 0);
    EXPECT_EQ(doc->GetImageUploadState(image), 18);
    EXPECT_EQ(fixture->Count(EFixtureKind::Upload), 1u);
    const std::string body = fixture->LastUpload();
    EXPECT_NE(body.find(image->GetSopInstanceUid()), std::string::npos);
    EXPECT_NE(body.find("DICM"), std::string::npos);  // the file itself
    EXPECT_EQ(image->GetRefCount(), refs);

    // Every try answered with a server error: failed, batch closed.
    // (Only the uploads fail: the document's own reads may still be running.)
    // (However many tries the pump and the engine make.)
    fixture->FailNext(500, 1000, "/cases/putDicomFile.jsp");
    doc->SendImage(image);
    doc->WaitForPendingSends();
    fixture->FailNext(0, 0);
    EXPECT_EQ(doc->GetImageUploadState(image), 17);
    EXPECT_EQ(doc->PendingUploads(), 0);
    EXPECT_EQ(fixture->Count(EFixtureKind::Upload), 1u);
    EXPECT_EQ(image->GetRefCount(), refs);
    Close(doc);
}

// Files on this machine queued for the document's images are copied into
// the cache and loaded from there once loading ends; a destination outside
// the cache is refused, and a copy that finds its destination taken ends its
// load without one.
TEST_F(DocumentServerRequestsTest, QueuedLocalFilesAreCopiedIntoTheCacheAndLoaded) {
    CDicomDoc* doc = OpenSampleStudy();
    ASSERT_NE(doc, nullptr);
    CDcvImage* image = FirstImage(*doc);
    ASSERT_NE(image, nullptr);
    std::string source;
    for (const std::string& name : fixture->Objects()) {
        const std::string path = std::string(QV_BUILT_SAMPLES) + "/" + name;
        DcmFileFormat file;
        OFString sop;
        if (file.loadFile(path.c_str()).good() && file.getDataset()->findAndGetOFString(DCM_SOPInstanceUID, sop).good() &&
            image->GetSopInstanceUid() == sop.c_str())
            source = path;
    }
    ASSERT_FALSE(source.empty());
    const std::string study = doc->GetStudyAt(0)->studyInstanceUid;
    const fs::path inside = fs::path(cache->Root()) / "QVCDCache" / "copy.dcm";
    const fs::path outside = fs::path(temp.Root()).parent_path().parent_path() / "qv-outside-copy.dcm";
    fs::remove(outside);
    const size_t images = [&] {
        size_t n = 0;
        doc->ForEachImage([&](CDcvImage*) { ++n; });
        return n;
    }();

    doc->QueueLocalCopy({study, image->GetSopInstanceUid(), inside.string(), source});
    doc->QueueLocalCopy({study, image->GetSopInstanceUid(), outside.string(), source});
    doc->QueueLocalCopy({"no such study", image->GetSopInstanceUid(), inside.string() + "2", source});
    EXPECT_EQ(doc->CopyQueuedLocalImages(), 3);
    EXPECT_EQ(doc->QueuedLocalCopies(), 0u);
    manager->WaitForDocumentThreads(0, doc->Id());
    ASSERT_TRUE(fs::exists(inside));
    EXPECT_EQ(fs::file_size(inside), fs::file_size(source));
    EXPECT_FALSE(fs::exists(outside));
    EXPECT_FALSE(fs::exists(inside.string() + "2"));
    size_t after = 0;
    doc->ForEachImage([&](CDcvImage*) { ++after; });
    EXPECT_EQ(after, images) << "the copy loads into the image it was queued for";
    EXPECT_EQ(doc->FindImageByUid(image->GetSopClassUid().c_str(), image->GetSopInstanceUid()), image);

    // The destination is taken now: the copy fails and its load ends unrun.
    doc->QueueLocalCopy({study, image->GetSopInstanceUid(), inside.string(), source});
    EXPECT_EQ(doc->CopyQueuedLocalImages(), 1);
    manager->WaitForDocumentThreads(0, doc->Id());
    EXPECT_EQ(doc->WorkCount(), 0);
    Close(doc);
}

}  // namespace
