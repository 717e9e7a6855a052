#include "server/ReportLockPump.h"

#include "dicom/DcvStudy.h"
#include "dicom/StudyModelServices.h"
#include "documents/DocumentHost.h"
#include "server/LoginTask.h"
#include "server/ReportPumps.h"
#include "server/ServerConnection.h"
#include "server/SessionLoss.h"
#include "server/TransferHost.h"
#include "server/UploadTask.h"
#include "settings/CorvaneConnectApp.h"
#include "settings/LogWriter.h"
#include "settings/TextHelpers.h"

namespace {

constexpr int kLockAnswered = 21;
constexpr int kLockFailed = 20;
constexpr int kLockPending = 19;

}  // namespace

CLockReportPump::CLockReportPump(CPumpList& list, CServerConnection& connection, CDicomDoc& document,
                                 CDcvStudy* study, std::string action, const SServerIdentity& server)
    : CUploadPump(list, connection, document.Id(), kPriority, server.scheme, server.host, server.port,
                  server.sessionId, server.userName),
      m_hold(document),
      m_study(study),
      m_action(std::move(action)),
      // The request names the lock the viewer was given for the report.
      m_lockId(study ? document.GetReportLockId(study) : std::string()) {}

CLockReportPump::~CLockReportPump() {
    // A pump that never got to its request still ends the document's wait.
    if (!m_resultSet.load()) SetResult(kLockFailed, {});
}

std::string CLockReportPump::LockId() const {
    std::lock_guard lock(m_mutex);
    return m_lockId;
}

void CLockReportPump::SetResult(int state, const std::string& lockId) {
    if (!m_study || m_resultSet.exchange(true)) return;
    {
        std::lock_guard lock(m_mutex);
        m_lockId = lockId;
    }
    // The id the server answered with becomes the report's before the
    // document sees the state change.
    if (!lockId.empty()) m_hold.Document().SetReportLockId(m_study, lockId);
    m_hold.Document().SetReportLockState(m_study, state);
}

void CLockReportPump::DonePumping() {
    // A new sign-in repeats the request: the study stays pending until it ends.
    if (m_signInPending.load()) {
        CUploadPump::DonePumping();
        return;
    }
    if (!m_study || m_hold.Document().GetReportLockState(m_study) == kLockPending) SetResult(kLockFailed, {});
    CUploadPump::DonePumping();
}

std::string CLockReportPump::GetExtraHeaders() {
    const std::string id = LockId();
    return id.empty() ? std::string() : "BMLockID: " + id + "\r\n";
}

int CLockReportPump::FormatPostData() {
    // The study key and the action are form-encoded: a key from a launch
    // text must not add fields.
    const std::string uid = m_study ? m_study->studyInstanceUid : std::string();
    m_body = "cStudy=" + UrlEncode(uid) + "&cOp=" + UrlEncode(m_action) + "&cClose=true";
    return 0;
}

void CLockReportPump::OnResult(int) { SetResult(kLockFailed, {}); }

bool CLockReportPump::ProcessResponse(int, const std::string& headers, const std::string&) {
    m_signInPending = false;
    const int32_t state = State();
    if (state == kPumpDone || state == kPumpFailed) {
        SetResult(kLockFailed, {});
        return false;
    }
    if (!m_replyKeyword.empty()) {
        const std::string& keyword = m_replyKeyword;
        if (keyword.rfind("failed ", 0) == 0 || keyword == "modified" || keyword == "norights" ||
            keyword == "interrupted") {
            SetResult(kLockFailed, {});
            return false;
        }
        // The session was lost: sign in again and repeat the request.
        if (!CanSignInAgain(m_connection)) {
            SetResult(kLockFailed, {});
            return false;
        }
        const uint32_t message = SessionLossMessage(0);
        const std::string prompt = message != 0 ? SessionLossText(message)
                                   : m_action == "Unlock" ? "Unlocking report. Password required."
                                                          : "Locking report. Password required.";
        m_signInPending = true;
        CScheduler* scheduler = m_connection.TransferHost()->HttpScheduler();
        scheduler->Add(new CLoginTask(m_connection, prompt, new CUploadTask(CRefPtr<CUploadPump>(this), m_connection),
                                      scheduler, m_scheme, m_host, m_port, m_userName, false));
        return false;
    }
    std::string id, lockState;
    int32_t ageMs = 0;
    if (CCorvaneConnectApp::ParseReportLockReply(headers, id, lockState, ageMs)) {
        // A report changed on the server is not a lock held.
        if (lockState == "locked") {
            SetResult(kLockAnswered, ReportLockToken(id));
        } else {
            // Any other lock answer: the lock is not ours to keep.
            if (lockState.rfind("failed ", 0) == 0) {
                std::string user, age;
                CCorvaneConnectApp::FormatLockedByText(lockState, ageMs, StudyModelServices().DisplayFormats(), user,
                                                       age);
                LogPerfEvent(("report lock " + m_action + ": held by " + user + " " + age).c_str());
            }
            SetResult(kLockFailed, {});
        }
        return false;
    }
    SetResult(kLockAnswered, LockId());
    return false;
}
