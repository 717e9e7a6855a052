#include "server/SendDicomFilePump.h"

#include "dicom/DcvImage.h"
#include "documents/DocumentHost.h"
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
                                       const SServerIdentity& server)
    : CUploadPump(list, connection, document.Id(), kPriority, server.scheme, server.host, server.port,
                  server.sessionId, server.userName),
      m_hold(document) {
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
    const int32_t state = State();
    if (state == kPumpDone || state == kPumpFailed) {
        SetOutcome(kUploadStateFailed);
        return false;
    }
    if (!m_replyKeyword.empty()) {
        if (m_replyKeyword == "norights" || !CanSignInAgain(m_connection)) {
            SetOutcome(kUploadStateFailed);
            return false;
        }
        // The session was lost: sign in again; the object stays at 16 until
        // the repeated upload ends.
        const uint32_t message = SessionLossMessage(0);
        const std::string prompt = message != 0 ? SessionLossText(message) : "Sending images. Password required.";
        CScheduler* scheduler = m_connection.TransferHost()->HttpScheduler();
        scheduler->Add(new CLoginTask(m_connection, prompt, new CUploadTask(CRefPtr<CUploadPump>(this), m_connection),
                                      scheduler, m_scheme, m_host, m_port, m_userName, false));
        return false;
    }
    SetOutcome(kUploadStateSent);
    return false;
}

CSendImageDicomFilePump::CSendImageDicomFilePump(CPumpList& list, CServerConnection& connection, CDicomDoc& document,
                                                 const SServerIdentity& server, CDcvImage* image)
    : CSendDicomFilePump(list, connection, document, server), m_image(image) {
    if (m_image) m_image->AddRef();
}

CSendImageDicomFilePump::~CSendImageDicomFilePump() {
    if (m_image) m_image->Release();
}

int CSendImageDicomFilePump::FormatPostData() {
    m_body = m_image ? m_image->BuildUploadBody() : std::string();
    return m_body.empty() ? 1 : 0;
}

void CSendImageDicomFilePump::SetUploadState(int state) {
    if (m_image) Document().SetImageUploadState(m_image, state);
}
