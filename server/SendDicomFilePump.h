#pragma once
// The uploads of a document's DICOM objects: a multipart POST to
// "/cases/putDicomFile.jsp". Every pump counts in the document's upload
// batch from its making to its end (CDicomDoc::UploadStarted/UploadEnded),
// and moves its object's upload state from 16 to 18 (sent) or 17 (failed;
// the first result stands).

#include <atomic>

#include "server/DocumentHold.h"
#include "server/UploadPump.h"

class CDcvImage;
struct SServerIdentity;

class CSendDicomFilePump : public CUploadPump {
public:
    static constexpr int32_t kPriority = 550;

    CSendDicomFilePump(CPumpList& list, CServerConnection& connection, CDicomDoc& document,
                       const SServerIdentity& server);
    ~CSendDicomFilePump() override;

    int32_t GetKinds() override { return kPumpUpload; }
    std::string GetObjectPath() override { return "/cases/putDicomFile.jsp"; }
    void OnResult(int result) override;
    bool ProcessResponse(int status, const std::string& headers, const std::string& text) override;

protected:
    CDicomDoc& Document() const { return m_hold.Document(); }
    // The object's upload state: 17 failed, 18 sent.
    virtual void SetUploadState(int state) = 0;

private:
    void SetOutcome(int state);

    CDocumentHold m_hold;
    std::atomic<bool> m_outcomeSet{false};
};

// A created image: the pump holds one reference to it until it ends.
class CSendImageDicomFilePump : public CSendDicomFilePump {
public:
    CSendImageDicomFilePump(CPumpList& list, CServerConnection& connection, CDicomDoc& document,
                            const SServerIdentity& server, CDcvImage* image);
    ~CSendImageDicomFilePump() override;

    int FormatPostData() override;

protected:
    void SetUploadState(int state) override;

private:
    CDcvImage* m_image;
};
