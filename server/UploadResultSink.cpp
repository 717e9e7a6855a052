/*
 * Moves upload results from the pump's thread to the user-interface thread as heap records in a
 * message's LPARAM. ImageSent and PresentationStateSent build a record and Post hands it over.
 * HandleAppMessage takes the record back, passes it to OnSent and deletes it. An image stays
 * referenced for as long as its record lives.
 */
#include "server/UploadResultSink.h"

#include <memory>

#include "dicom/DcvImage.h"
#include "documents/DicomDoc.h"
#include "documents/MultiDicomDocManager.h"
#include "settings/AppMessages.h"
#include "settings/CorvaneConnectApp.h"

CSentObjectRecord::CSentObjectRecord(int id, bool failedFlag, CDcvImage* image, std::string uid)
    : sopInstanceUid(std::move(uid)) {
    documentId = id;
    failed = failedFlag ? 1 : 0;
    object = image;
    if (image) image->AddRef();
}

CSentObjectRecord::~CSentObjectRecord() {
    if (CDcvImage* image = Image()) image->Release();
}

CUploadResultSink::CUploadResultSink(CCorvaneConnectApp& app, CMultiDicomDocManager& documents)
    : m_app(app), m_documents(documents) {}

void CUploadResultSink::Post(uint32_t message, CSentObjectRecord* record) {
    // The handler turns the LPARAM back into a CAppMessageRecord pointer, so exactly that base
    // pointer must go in. A failed post leaves the record here, and deleting it also drops the
    // image reference.
    if (!m_app.PostToMessageWindow(message, 0, LPARAM(static_cast<CAppMessageRecord*>(record)))) delete record;
}

void CUploadResultSink::ImageSent(int documentId, bool failed, CDcvImage* image) {
    if (!image) return;
    Post(appmsg::kImageFileSent, new CSentObjectRecord(documentId, failed, image, {}));
}

void CUploadResultSink::PresentationStateSent(int documentId, bool failed, const std::string& sopInstanceUid) {
    Post(appmsg::kStateSent, new CSentObjectRecord(documentId, failed, nullptr, sopInstanceUid));
}

LRESULT CUploadResultSink::HandleAppMessage(UINT msg, WPARAM, LPARAM lParam) {
    // Other messages return before the LPARAM is touched, since it is a record only for these two.
    if ((msg != appmsg::kImageFileSent && msg != appmsg::kStateSent) || !lParam) return 0;
    std::unique_ptr<CAppMessageRecord> owned(reinterpret_cast<CAppMessageRecord*>(lParam));
    if (const auto* record = dynamic_cast<const CSentObjectRecord*>(owned.get())) OnSent(msg, *record);
    return 0;
}

void CUploadResultSink::OnSent(uint32_t message, const CSentObjectRecord& record) {
    // Looked up by id because the document may have closed while the message was waiting; a null
    // result only skips the marking.
    CDicomDoc* document = m_documents.FindDocument(record.documentId);
    if (document && !record.failed) {
        if (message == appmsg::kImageFileSent)
            document->ImageSent(record.Image());
        else
            document->PresentationStateSent(record.sopInstanceUid);
    }
    // Sent or not, the panels show the object's new upload state.
    m_documents.Host().RefreshThumbnails();
}
