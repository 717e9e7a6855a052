#pragma once
// The uploads of a document's DICOM objects: a multipart POST to
// "/cases/putDicomFile.jsp". Every pump counts in the document's upload
// batch from its making to its end (CDicomDoc::UploadStarted/UploadEnded),
// and moves its object's upload state from 16 to 18 (sent) or 17 (failed;
// the first result stands). A reply, sent or refused, is handed to the
// upload results; a session loss (the upload is repeated after a new
// sign-in) and tries that all failed hand nothing.

#include <atomic>
#include <string>

#include "server/DocumentHold.h"
#include "server/UploadPump.h"

class CDcvImage;
class CPSData;
struct SServerIdentity;

// Where the pumps' results go (messages 40984 and 40985 in the application),
// from the pump's thread.
class IUploadResults {
public:
    virtual ~IUploadResults() = default;
    // The callee takes its own reference to the image when it keeps it.
    virtual void ImageSent(int documentId, bool failed, CDcvImage* image) = 0;
    // A state is named by its SOP instance UID: it may be gone before the
    // result is handled.
    virtual void PresentationStateSent(int documentId, bool failed, const std::string& sopInstanceUid) = 0;
};

class CSendDicomFilePump : public CUploadPump {
public:
    static constexpr int32_t kPriority = 550;

    CSendDicomFilePump(CPumpList& list, CServerConnection& connection, CDicomDoc& document,
                       const SServerIdentity& server, IUploadResults* results);
    ~CSendDicomFilePump() override;

    int32_t GetKinds() override { return kPumpUpload; }
    std::string GetObjectPath() override { return "/cases/putDicomFile.jsp"; }
    void OnResult(int result) override;
    bool ProcessResponse(int status, const std::string& headers, const std::string& text) override;

protected:
    CDicomDoc& Document() const { return m_hold.Document(); }
    // The object's upload state: 17 failed, 18 sent.
    virtual void SetUploadState(int state) = 0;
    // A reply came: the object was sent, or refused.
    virtual void PostResult(IUploadResults& results, bool failed) = 0;

private:
    void SetOutcome(int state);

    CDocumentHold m_hold;
    IUploadResults* m_results;
    std::atomic<bool> m_outcomeSet{false};
};

// A created image: the pump holds one reference to it until it ends, and
// its end counts as a change of the image's study.
class CSendImageDicomFilePump : public CSendDicomFilePump {
public:
    CSendImageDicomFilePump(CPumpList& list, CServerConnection& connection, CDicomDoc& document,
                            const SServerIdentity& server, CDcvImage* image, IUploadResults* results = nullptr);
    ~CSendImageDicomFilePump() override;

    int FormatPostData() override;

protected:
    void SetUploadState(int state) override;
    void PostResult(IUploadResults& results, bool failed) override;

private:
    CDcvImage* m_image;
};

// A presentation state of the document's studies, which own it.
class CSendPSDicomFilePump : public CSendDicomFilePump {
public:
    CSendPSDicomFilePump(CPumpList& list, CServerConnection& connection, CDicomDoc& document,
                         const SServerIdentity& server, CPSData* state, IUploadResults* results = nullptr);

    // No body (no state, or a value that would break it): nothing is sent.
    int FormatPostData() override;

protected:
    void SetUploadState(int state) override;
    void PostResult(IUploadResults& results, bool failed) override;

private:
    CPSData* m_state;
    std::string m_sopInstanceUid;  // known once the body is built
};
