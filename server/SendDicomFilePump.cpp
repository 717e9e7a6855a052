#include "server/SendDicomFilePump.h"

#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "dicom/DcvStudy.h"
#include "dicom/PSData.h"
#include "documents/DicomDoc.h"
#include "server/LoginTask.h"
#include "server/ServerConnection.h"
#include "server/SessionLoss.h"
#include "server/TransferHost.h"
#include "server/UploadTask.h"

namespace {
constexpr int kUploadStateFailed = 17;
constexpr int kUploadStateSent = 18;
}  // namespace

CSendDicomFilePump::CSendDicomFilePump(CPumpList& list, CServerConnection& connection, CDicomDoc& document,
                                       const SServerIdentity& server, IUploadResults* results)
    : CUploadPump(list, connection, document.Id(), kPriority, server.scheme, server.host, server.port,
                  server.sessionId, server.userName),
      m_hold(document),
      m_results(results) {
    m_multipart = 1;
    document.UploadStarted();
}

CSendDicomFilePump::~CSendDicomFilePump() { Document().UploadEnded(); }

void CSendDicomFilePump::SetOutcome(int state) {
    if (m_outcomeSet.exchange(true)) return;
    SetUploadState(state);
}

// Every way the post ends without a sent reply: no body, every try failed,
// the pump finished early. A sent object keeps its state.
void CSendDicomFilePump::OnResult(int) { SetOutcome(kUploadStateFailed); }

bool CSendDicomFilePump::ProcessResponse(int, const std::string&, const std::string&) {
    bool failed = true;
    const int32_t state = State();
    if (state == kPumpDone || state == kPumpFailed) {
        SetOutcome(kUploadStateFailed);
    } else if (m_replyKeyword == "norights") {
        SetOutcome(kUploadStateFailed);
    } else if (!m_replyKeyword.empty()) {
        // The session ended. Without a new sign-in the object fails (rather
        // than waiting at 16 for ever); no result: the session's end is
        // what the user is told of.
        if (!CanSignInAgain(m_connection)) {
            SetOutcome(kUploadStateFailed);
            return false;
        }
        // The object stays at 16 until the repeated upload ends.
        const uint32_t message = SessionLossMessage(0);
        const std::string prompt = message != 0 ? SessionLossText(message) : "Sending images. Password required.";
        CScheduler* scheduler = m_connection.TransferHost()->HttpScheduler();
        scheduler->Add(new CLoginTask(m_connection, prompt, new CUploadTask(CRefPtr<CUploadPump>(this), m_connection),
                                      scheduler, m_scheme, m_host, m_port, m_userName, false));
        return false;
    } else {
        SetOutcome(kUploadStateSent);
        failed = false;
    }
    if (m_results) PostResult(*m_results, failed);
    return false;
}

CSendImageDicomFilePump::CSendImageDicomFilePump(CPumpList& list, CServerConnection& connection, CDicomDoc& document,
                                                 const SServerIdentity& server, CDcvImage* image,
                                                 IUploadResults* results)
    : CSendDicomFilePump(list, connection, document, server, results), m_image(image) {
    if (m_image) m_image->AddRef();
}

CSendImageDicomFilePump::~CSendImageDicomFilePump() {
    if (!m_image) return;
    if (auto* group = dynamic_cast<CDcvGroup*>(m_image->GetGroup()); group && group->study)
        group->study->changeCounter.fetch_add(1);
    m_image->Release();
}

int CSendImageDicomFilePump::FormatPostData() {
    m_body = m_image ? m_image->BuildUploadBody() : std::string();
    return m_body.empty() ? 1 : 0;
}

void CSendImageDicomFilePump::SetUploadState(int state) {
    if (m_image) Document().SetImageUploadState(m_image, state);
}

void CSendImageDicomFilePump::PostResult(IUploadResults& results, bool failed) {
    results.ImageSent(Document().Id(), failed, m_image);
}

CSendPSDicomFilePump::CSendPSDicomFilePump(CPumpList& list, CServerConnection& connection, CDicomDoc& document,
                                           const SServerIdentity& server, CPSData* state, IUploadResults* results)
    : CSendDicomFilePump(list, connection, document, server, results), m_state(state) {}

int CSendPSDicomFilePump::FormatPostData() {
    m_body = m_state ? m_state->BuildUploadBody() : std::string();
    if (m_state) m_sopInstanceUid = m_state->GetSOPInstanceUID();
    return m_body.empty() ? 1 : 0;
}

void CSendPSDicomFilePump::SetUploadState(int state) {
    if (m_state) m_state->uploadState = state;
}

void CSendPSDicomFilePump::PostResult(IUploadResults& results, bool failed) {
    results.PresentationStateSent(Document().Id(), failed, m_sopInstanceUid);
}
