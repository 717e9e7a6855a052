// Uploads of a document's presentation states and created images against
// the fixture archive, with their replies handed to the user-interface
// thread as the message window would: what a reply marks in the document,
// what a refusal and failed tries leave, and a reply that outlives its
// document.

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>

#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "dicom/DcvStudy.h"
#include "dicom/DicomFileHolder.h"
#include "dicom/MultipartBody.h"
#include "dicom/PSData.h"
#include "documents/DicomDoc.h"
#include "server/UploadResultSink.h"
#include "settings/AppMessages.h"
#include "settings/CorvaneConnectApp.h"
#include "tests/server/DocumentSessionTest.h"

namespace {

// The message window: posts from the pump threads are kept until the test
// thread hands them to the handler.
class CUploadTestWindow final : public CCorvaneConnectApp {
public:
    struct SPosted {
        UINT msg;
        LPARAM lParam;
    };
    ~CUploadTestWindow() override {
        for (const SPosted& p : Take()) delete reinterpret_cast<CAppMessageRecord*>(p.lParam);
    }
    int GetCurrentDocumentId() override { return -1; }
    LRESULT SendToMessageWindow(UINT, WPARAM, LPARAM) override { return 0; }
    BOOL PostToMessageWindow(UINT msg, WPARAM, LPARAM lParam) override {
        std::lock_guard lock(m_mutex);
        m_posted.push_back({msg, lParam});
        return TRUE;
    }
    void PumpMessages(UINT, UINT) override {}
    std::string GetProductVersionText() override { return "Corvane PACS Viewer Version 0.1.0"; }
    bool UsePackedThumbnails() override { return true; }

    std::vector<SPosted> Take() {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_posted, {});
    }

private:
    std::mutex m_mutex;
    std::vector<SPosted> m_posted;
};

class PresentationStateUploadTest : public DocumentSessionTest {
protected:
    PresentationStateUploadTest() { transfers->uploadResults = &sink; }
    ~PresentationStateUploadTest() override { transfers->uploadResults = nullptr; }

    CDicomDoc* OpenSampleStudy() {
        StartFixture(true);
        return OpenLaunchFile(WriteLaunchFile("study.qvs"));
    }
    // A state made in the viewer, its file built already: in the study.
    static CPSData* AddState(CDcvStudy& study, const std::string& uid) {
        DcmFileFormat file;
        DcmDataset& ds = *file.getDataset();
        ds.putAndInsertString(DCM_SOPClassUID, UID_GrayscaleSoftcopyPresentationStateStorage);
        ds.putAndInsertString(DCM_SOPInstanceUID, uid.c_str());
        ds.putAndInsertString(DCM_Modality, "PR");
        ds.putAndInsertString(DCM_ContentLabel, "TQ ANNOTATIONS");
        auto* holder = new CDicomFileHolder();
        holder->InitFromDataset(&file, nullptr);
        return study.AddPresentationStateData(holder, CPSData::kMadeHere);
    }
    static std::string NewUid() {
        char uid[100];
        return dcmGenerateUniqueIdentifier(uid, SITE_INSTANCE_UID_ROOT);
    }
    // Hands every posted result to the sink; returns (message, failed, document) of each.
    std::vector<std::string> Deliver() {
        std::vector<std::string> seen;
        for (const CUploadTestWindow::SPosted& p : window.Take()) {
            const auto* record = reinterpret_cast<const SSentObjectResult*>(p.lParam);
            seen.push_back(std::to_string(p.msg) + (record->failed ? " failed" : " sent") + " doc " +
                           std::to_string(record->documentId));
            sink.HandleAppMessage(p.msg, 0, p.lParam);
        }
        return seen;
    }
    static std::string Doc(int message, const char* outcome, CDicomDoc* doc) {
        return std::to_string(message) + " " + outcome + " doc " + std::to_string(doc->Id());
    }

    CUploadTestWindow window;
    CUploadResultSink sink{window, *manager};
};

// Sent: 18, one result (40985) whose handling marks the state sent and lists
// its UID; refused for want of rights: 17, a failed result that changes
// nothing but the thumbnails; every try failed: 17 and no result at all.
TEST_F(PresentationStateUploadTest, StateUploadEndsSentRefusedOrFailed) {
    CDicomDoc* doc = OpenSampleStudy();
    ASSERT_NE(doc, nullptr);
    CDcvStudy* study = doc->GetStudyAt(0);
    ASSERT_NE(study, nullptr);
    const std::string uid = NewUid();
    CPSData* state = AddState(*study, uid);

    doc->SendPresentationState(state);
    doc->WaitForPendingSends();
    EXPECT_EQ(state->uploadState, 18);
    EXPECT_EQ(fixture->Count(EFixtureKind::Upload), 1u);
    const std::string body = fixture->LastUpload();
    EXPECT_NE(body.find("filename=\"PR." + uid + ".psg\""), std::string::npos);
    EXPECT_NE(body.find("DICM"), std::string::npos);
    const int refreshes = documentHost.thumbnailRefreshes;
    EXPECT_EQ(Deliver(), std::vector<std::string>{Doc(appmsg::kStateSent, "sent", doc)});
    EXPECT_EQ(doc->SentObjects(), std::vector<std::string>{uid});
    EXPECT_EQ(state->kind, CPSData::kImported);
    EXPECT_EQ(documentHost.thumbnailRefreshes, refreshes + 1);

    fixture->SetNoRights(true);
    doc->SendPresentationState(state);
    doc->WaitForPendingSends();
    fixture->SetNoRights(false);
    EXPECT_EQ(state->uploadState, 17);
    EXPECT_EQ(Deliver(), std::vector<std::string>{Doc(appmsg::kStateSent, "failed", doc)});
    EXPECT_EQ(doc->SentObjects(), std::vector<std::string>{uid});
    EXPECT_EQ(documentHost.thumbnailRefreshes, refreshes + 2);

    // (However many tries the pump and the engine make.)
    fixture->FailNext(500, 1000, "/cases/putDicomFile.jsp");
    doc->SendPresentationState(state);
    doc->WaitForPendingSends();
    fixture->FailNext(0, 0);
    EXPECT_EQ(state->uploadState, 17);
    EXPECT_TRUE(Deliver().empty());
    EXPECT_EQ(doc->PendingUploads(), 0);
    CloseAndWait(doc);
}

// A state whose body cannot be built (a UID holding the boundary) sends
// nothing: failed, no result, the batch closed.
TEST_F(PresentationStateUploadTest, StateWithoutBodyFailsUnsent) {
    CDicomDoc* doc = OpenSampleStudy();
    ASSERT_NE(doc, nullptr);
    CPSData* state = AddState(*doc->GetStudyAt(0), std::string("1.2.") + kUploadBoundary);
    const uint64_t uploads = fixture->Count(EFixtureKind::Upload);
    doc->SendPresentationState(state);
    doc->WaitForPendingSends();
    EXPECT_EQ(state->uploadState, 17);
    EXPECT_EQ(fixture->Count(EFixtureKind::Upload), uploads);
    EXPECT_TRUE(Deliver().empty());
    EXPECT_EQ(doc->PendingUploads(), 0);
    CloseAndWait(doc);
}

// A created image's result lists it in its document and counts as a change
// of its study; a result handled after its document closed finds no
// document, still refreshes the thumbnails, and the image it holds stays
// valid until the record goes.
TEST_F(PresentationStateUploadTest, ImageResultMarksItsDocumentAndOutlivesItsClose) {
    CDicomDoc* doc = OpenSampleStudy();
    ASSERT_NE(doc, nullptr);
    CDcvStudy* study = doc->GetStudyAt(0);
    ASSERT_NE(study, nullptr);
    ASSERT_FALSE(study->Groups().empty());
    CDcvImage* image = study->Groups().front()->GetImage(0);
    ASSERT_NE(image, nullptr);
    const int32_t changes = study->changeCounter.load();

    doc->SendImage(image);
    doc->WaitForPendingSends();
    EXPECT_EQ(doc->GetImageUploadState(image), 18);
    EXPECT_EQ(study->changeCounter.load(), changes + 1);
    EXPECT_EQ(Deliver(), std::vector<std::string>{Doc(appmsg::kImageFileSent, "sent", doc)});
    EXPECT_EQ(doc->SentObjects(), std::vector<std::string>{image->GetSopInstanceUid()});

    doc->SendImage(image);
    doc->WaitForPendingSends();
    const int id = doc->Id();
    CloseAndWait(doc);
    EXPECT_EQ(manager->FindDocument(id), nullptr);
    const int refreshes = documentHost.thumbnailRefreshes;
    const std::vector<std::string> seen = Deliver();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], std::to_string(appmsg::kImageFileSent) + " sent doc " + std::to_string(id));
    EXPECT_EQ(documentHost.thumbnailRefreshes, refreshes + 1);
}

}  // namespace
