/*
 * Runs one upload pump's post from the formatted body to the judged reply. Run builds the body
 * once, then sends it in a loop in which each try takes a session use and gives it back. Early
 * ends go through FinishPump, while a loop that runs out normally ends in DonePumping. Cancel may
 * finish the pump while Run is still working, so m_finished decides who does it. The owner
 * document's upload count follows the task from constructor to destructor.
 */
#include "server/UploadTask.h"

#include "server/NetworkDump.h"
#include "server/ReplyHeaders.h"
#include "server/RequestEngine.h"
#include "server/ServerConnection.h"
#include "server/TransferHost.h"
#include "server/UploadPump.h"

namespace {

constexpr int kTries = 3;

// Engine codes that mean the server was not reached at all.
bool Unreachable(uint32_t code) {
    return code == kConnectFailed || code == kNotConnected || code == kPlainSendFailed || code == kSecureSendFailed ||
           code == kRequestOpenFailed;
}

}  // namespace

// The pump must not be null: the base is initialised from it before it is moved into m_pump. The
// count added here is taken back in the destructor.
CUploadTask::CUploadTask(CRefPtr<CUploadPump> pump, CServerConnection& connection)
    : CSchedulableTask(pump->GetPriority(), pump->OwnerDocument()), m_pump(std::move(pump)), m_connection(connection) {
    const int32_t kinds = m_pump->GetKinds();
    for (int32_t bit : {kPumpForeground, kPumpBackground, kPumpPlugins})
        if (kinds & bit) SetKindFlag(bit);
    m_pump->m_currentTask = this;
    if (ITransferHost* host = m_connection.TransferHost())
        host->AdjustDocumentCount(GetOwner(), ETransferCount::Upload, 1);
}

CUploadTask::~CUploadTask() {
    m_pump->ClearCurrentTask(this);
    if (ITransferHost* host = m_connection.TransferHost())
        host->AdjustDocumentCount(GetOwner(), ETransferCount::Upload, -1);
}

void CUploadTask::SetOwner(int32_t owner) {
    // The count moves before the base changes the owner, while GetOwner still names the old
    // document.
    if (ITransferHost* host = m_connection.TransferHost()) {
        host->AdjustDocumentCount(GetOwner(), ETransferCount::Upload, -1);
        host->AdjustDocumentCount(owner, ETransferCount::Upload, 1);
    }
    CSchedulableTask::SetOwner(owner);
}

void CUploadTask::FinishPump(bool failed) {
    // The exchange lets only the first caller through, so Cancel and Run cannot both finish the
    // pump.
    if (m_finished.exchange(true)) return;
    m_pump->ClearCurrentTask(this);
    if (failed) m_pump->OnResult(kUploadFailed);
    m_pump->Finish(0, 0);
}

void CUploadTask::Cancel() {
    CSchedulableTask::Cancel();
    FinishPump(false);
}

void CUploadTask::Run() {
    if (m_connection.IsOffline()) {
        m_result = 7;
        FinishPump(true);
        return;
    }
    // Nothing to send is no failure, so the pump finishes without hearing 1000.
    if (m_pump->FormatPostData() != 0) {
        m_result = 1;
        FinishPump(false);
        return;
    }
    CRequestEngine& engine = m_connection.Engine();
    ITransferHost* host = m_connection.TransferHost();
    IServerApp& app = m_connection.App();
    // The request id, path and body are fixed before the loop and shared by all tries; the headers
    // are built anew each time with the view session id of that moment.
    const std::string requestId = CRequestEngine::MakeRequestId();
    const std::string path = m_pump->GetObjectPath();
    const std::string& body = m_pump->Body();
    for (int tryNumber = 1; tryNumber <= kTries; ++tryNumber) {
        const bool lastTry = tryNumber == kTries;
        bool again = false;
        m_connection.AddSessionUse();
        const std::string headers =
            engine.BuildRequestHeaders(m_connection.ViewSessionId(), m_pump->CookieSessionId(), requestId,
                                       m_pump->Multipart(), m_pump->Boundary()) +
            m_pump->GetExtraHeaders();
        SRequestArgs args;
        args.verb = "POST";
        args.path = path;
        args.headers = headers;
        args.body = body.data();
        args.bodyLength = body.size();
        // The loop here does the repeating, so the engine is asked for no retries of its own.
        args.retries = 0;
        // The post goes to the pump's own server; the engine sends the
        // session cookie only when that is the record's server.
        args.hasPump = true;
        args.pumpState = m_pump->State();
        args.redirectScheme = m_pump->Scheme();
        args.redirectHost = m_pump->Host();
        args.redirectPort = m_pump->Port();
        SRequestResult reply = engine.SendRequest(args);
        if (reply.code != 0) {
            // An unreachable server ends the task at once, without using the remaining tries;
            // other request errors are tried again.
            if (Unreachable(reply.code)) {
                m_result = 4;
                m_connection.ReleaseSessionUse();
                FinishPump(true);
                break;
            }
            m_result = 3;
            again = !lastTry;
            if (lastTry) m_pump->OnResult(kUploadFailed);
        } else {
            CNetRequest& request = *reply.request;
            const int status = request.Status();
            const std::string raw = request.RawHeaders();
            std::string text;
            request.ReadAll(text, m_pump->ReplyLimit());
            request.Close();
            if (status != 200 && status != 206 && status != 301 && status != 302 && host)
                host->NetworkDump({m_pump->Host() + ":" + std::to_string(m_pump->Port()) + path, headers,
                                   body, raw, text, m_pump->Host(), int(m_pump->Port())});
            // The reply was read but is not judged once the task is cancelled. FinishPump does
            // nothing if Cancel has already finished the pump.
            if (IsCancelled()) {
                m_result = 2;
                m_connection.ReleaseSessionUse();
                FinishPump(false);
                break;
            }
            if (status == 200 && raw.empty()) {
                m_result = 5;
                m_connection.ReleaseSessionUse();
                FinishPump(true);
                break;
            }
            if (status == 200) {
                std::string keyword = request.Header("BMAuthentication");
                const int32_t partner = m_connection.LoginSessionId();
                // The second header counts only when the first is absent, not merely empty, and
                // the login session id is neither -1 nor -2.
                if (!HasReplyHeader(raw, "BMAuthentication") && partner != -1 && partner != -2)
                    keyword = request.Header("BMAuthenticationInfo");
                // Stored before ProcessResponse, which may judge the reply by it.
                if (!keyword.empty()) m_pump->m_replyKeyword = keyword;
                // ProcessResponse stands first so that it also sees the reply of the last try,
                // where its wish for another is ignored.
                again = m_pump->ProcessResponse(status, raw, text) && !lastTry;
                m_result = 0;
            } else {
                m_result = 2;
                again = !lastTry;
                if (lastTry) m_pump->OnResult(kUploadFailed);
            }
        }
        m_connection.ReleaseSessionUse();
        if (!again) break;
        // Pause gets 300 after the first try and 2000 after the second; the third never comes
        // here.
        app.Pause(tryNumber == 1 ? 300 : 2000);
    }
    if (!m_finished) m_pump->DonePumping();
}
