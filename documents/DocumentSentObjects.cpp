// What the document keeps of its objects that reached the archive.
#include "dicom/DcvImage.h"
#include "dicom/DcvStudy.h"
#include "dicom/DicomFileHolder.h"
#include "dicom/PSData.h"
#include "documents/DicomDoc.h"

bool CDicomDoc::ImageSent(CDcvImage* image) {
    if (!image || !IsOpen()) return false;
    // Read whole from a file (2) becomes sent (0), as for a presentation state.
    if (CDicomFileHolder* file = image->GetFileHolder(); file && file->GetKind() == CDicomFileHolder::kStored)
        file->SetKind(CDicomFileHolder::kReadFromStream);
    std::lock_guard lock(m_sentLock);
    m_sentObjects.push_back(image->GetSopInstanceUid());
    return true;
}

bool CDicomDoc::PresentationStateSent(const std::string& sopInstanceUid) {
    if (sopInstanceUid.empty() || !IsOpen()) return false;
    // The state may have been removed since its upload began: it is looked
    // up, never reached through the pointer the upload had.
    for (CDcvStudy* study : Studies())
        if (study)
            if (CPSData* state = study->FindPresentationStateByInstanceUID(sopInstanceUid)) {
                state->MarkSent();
                break;
            }
    std::lock_guard lock(m_sentLock);
    m_sentObjects.push_back(sopInstanceUid);
    return true;
}

std::vector<std::string> CDicomDoc::SentObjects() {
    std::lock_guard lock(m_sentLock);
    return m_sentObjects;
}
