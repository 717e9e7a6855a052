#pragma once
// The document side of the upload replies: the pumps' results travel to the
// user-interface thread (messages 40984 for an image, 40985 for a
// presentation state), where a document that is still open marks what was
// stored, and the thumbnail panels are refreshed in every case.

#include <string>

#include "server/SendDicomFilePump.h"
#include "settings/AppMessageRecord.h"

class CCorvaneConnectApp;
class CMultiDicomDocManager;

// The record of 40984 and 40985. An image is counted by the record, so
// that it outlives a close of its document until the record is handled; a
// presentation state is named by its SOP instance UID (`object` stays null).
class CSentObjectRecord final : public SSentObjectResult {
public:
    CSentObjectRecord(int documentId, bool failed, CDcvImage* image, std::string sopInstanceUid);
    ~CSentObjectRecord() override;
    CSentObjectRecord(const CSentObjectRecord&) = delete;
    CSentObjectRecord& operator=(const CSentObjectRecord&) = delete;

    CDcvImage* Image() const { return static_cast<CDcvImage*>(object); }
    std::string sopInstanceUid;
};

class CUploadResultSink final : public IUploadResults, public IAppMessageHandler {
public:
    CUploadResultSink(CCorvaneConnectApp& app, CMultiDicomDocManager& documents);

    // From the pump's thread: posted; dropped when it cannot be posted.
    void ImageSent(int documentId, bool failed, CDcvImage* image) override;
    void PresentationStateSent(int documentId, bool failed, const std::string& sopInstanceUid) override;
    LRESULT HandleAppMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    // On the user-interface thread.
    void OnSent(uint32_t message, const CSentObjectRecord& record);

private:
    void Post(uint32_t message, CSentObjectRecord* record);

    CCorvaneConnectApp& m_app;
    CMultiDicomDocManager& m_documents;
};
