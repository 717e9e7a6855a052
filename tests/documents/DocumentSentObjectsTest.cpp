// What a successful upload reply changes in its document: only a document
// that is open (states 3-5) lists the object and marks a presentation state
// it still holds as sent.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dicom/DcvStudy.h"
#include "dicom/DicomObjectInfo.h"
#include "dicom/PSData.h"
#include "documents/DicomDoc.h"
#include "documents/MultiDicomDocManager.h"
#include "tests/documents/DocumentDoubles.h"

namespace {

TEST(DocumentSentObjects, OnlyAnOpenDocumentMarksWhatWasSent) {
    struct SCase {
        int state;
        bool marked;
    };
    const SCase cases[] = {
        {CDicomDoc::kLoading, true},          {CDicomDoc::kLoadedInactive, true}, {CDicomDoc::kFinalized, true},
        {CDicomDoc::kEmptyDocument, false}, {CDicomDoc::kDestroying, false},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.state);
        TRecordingDocuments<> world;
        CDicomDoc* doc = world.manager.CreateDocument();
        ASSERT_NE(doc, nullptr);
        DicomObjectInfo record;
        record.studyInstanceUid = "1.9.1";
        CDcvStudy* study = doc->InsertStudy(record);
        ASSERT_NE(study, nullptr);
        auto* state = new CPSData(study, nullptr);
        state->sopInstanceUid = "1.9.1.7";
        state->kind = CPSData::kMadeHere;
        study->AddPresentationState(state);
        doc->SetState(c.state);

        EXPECT_EQ(doc->PresentationStateSent("1.9.1.7"), c.marked);
        // A state the document no longer holds is still listed as sent.
        EXPECT_EQ(doc->PresentationStateSent("1.9.1.8"), c.marked);
        EXPECT_EQ(doc->PresentationStateSent(""), false);
        EXPECT_EQ(state->kind, c.marked ? CPSData::kImported : CPSData::kMadeHere);
        const std::vector<std::string> listed =
            c.marked ? std::vector<std::string>{"1.9.1.7", "1.9.1.8"} : std::vector<std::string>{};
        EXPECT_EQ(doc->SentObjects(), listed);
        doc->SetState(CDicomDoc::kLoading);
    }
}

}  // namespace
