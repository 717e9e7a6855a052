/*
 * Carries reports between the viewer and the archive on pump threads. A read keeps the lock values
 * from the reply headers, hands them over with the text in one ReportSet, and posts ReportRead
 * when it ends. A save works on a snapshot taken in its constructor: FormatPostData chooses path
 * and body from it, and ProcessResponse judges the reply and posts ReportSent. ApplySentReport
 * then brings the snapshot's changes into the live report. Lock ids pass through ReportLockToken
 * on the way in and out, and a mutex in each pump guards its copy of the lock values.
 */
#include "server/ReportPumps.h"

#include "dicom/ReportUploadBody.h"
#include "documents/DocumentHost.h"
#include "server/ServerConnection.h"
#include "server/SessionLoss.h"
#include "settings/CorvaneConnectApp.h"
#include "settings/TextHelpers.h"

// An unfit id is dropped whole and not trimmed, since a shortened id would name another lock. The
// range 0x21 to 0x7e leaves out space, CR and LF, so an id from a reply cannot end a header line
// and begin a new one: "ab cd" gives an empty text.
std::string ReportLockToken(const std::string& id) {
    if (id.size() > 256) return {};
    for (const char c : id)
        if (static_cast<unsigned char>(c) < 0x21 || static_cast<unsigned char>(c) > 0x7e) return {};
    return id;
}

std::string ReportReadAddress(const std::string& scheme, const std::string& host, uint16_t port,
                              const std::string& studyKey, const std::string& lockName,
                              const std::string& speechEngine) {
    // An IPv6 host contains colons and needs brackets to keep them apart from the port: "::1" with
    // port 8080 becomes "[::1]:8080". The host must therefore come in without brackets.
    const bool v6 = host.find(':') != std::string::npos;
    return scheme + "://" + (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port) +
           "/cases/getrep.jsp?embedded_sound=true&study=" + UrlEncode(studyKey) + "&lock=" + UrlEncode(lockName) +
           "&speechEngine=" + UrlEncode(speechEngine);
}

// ------------------------------------------------------------------ read

CReportPump::CReportPump(CPumpList& list, CServerConnection& connection, CQVCacheManager& cache, int32_t document,
                         CRefPtr<CQVReport> report, int32_t requestValue, std::string address, IReportPumpHost& host)
    : CTempPump(list, connection, cache, document, std::move(address), kPriority),
      m_report(std::move(report)),
      m_requestValue(requestValue),
      m_host(host) {}

// The id comes from the report and not from m_lockId, which is filled only by this read's own
// reply. Without a report or a usable id no header line is added.
std::string CReportPump::GetExtraHeaders() {
    const std::string id = m_report ? ReportLockToken(m_report->LockId()) : std::string();
    return id.empty() ? std::string() : "BMLockID: " + id + "\r\n";
}

// The values wait here until SendSet passes them on. Headers without a lock reply leave m_hasLock
// false; an unfit id is stored as empty while state and age are still kept.
void CReportPump::OnReplyHeaders(const std::string& headers) {
    std::string id, state;
    int32_t age = 0;
    if (!CCorvaneConnectApp::ParseReportLockReply(headers, id, state, age)) return;
    std::lock_guard lock(m_mutex);
    m_hasLock = true;
    m_lockId = ReportLockToken(id);
    m_lockState = state;
    m_lockAge = age;
}

// The mutex is held just for copying the lock values and is released before ReportSet, which
// blocks until the user-interface thread has applied the data. With withLock false the data keeps
// hasLock false.
void CReportPump::SendSet(bool withText, std::string text, bool withLock) {
    SReportSetData data;
    data.documentId = m_ownerDocument;
    data.report = m_report;
    data.hasText = withText;
    data.text = std::move(text);
    if (withLock) {
        std::lock_guard lock(m_mutex);
        data.hasLock = m_hasLock;
        data.lockId = m_lockId;
        data.lockState = m_lockState;
        data.lockAge = m_lockAge;
    }
    m_host.ReportSet(std::move(data));
}

void CReportPump::OnReply() {
    std::string text = ReplyText();
    StripInternalIds(text);
    // ReportSet has returned when m_read is set, so DonePumping cannot announce a completed read
    // before the text is in the report.
    SendSet(true, std::move(text), true);
    // Read: once the pump is done the report is usable (the report page,
    // which would say so once it shows it, comes with the report panels).
    m_read = true;
}

// A dropped reply reports "no text" but still passes on the lock, whose headers may have come.
// Missing rights report an empty text that counts as present, without a lock. Other codes send
// nothing.
void CReportPump::OnResult(int code) {
    if (code == kTempDropped) SendSet(false, {}, true);
    else if (code == kTempNoRights) SendSet(true, {}, false);
}

// Reports the end with document -1 and the error number, which tells it apart from the completed
// read that DonePumping posts. The inner scope releases m_lock before DonePumping is called.
void CReportPump::Finish(uint32_t error, uint32_t) {
    SReportReadData data;
    data.documentId = -1;
    data.report = m_report;
    data.requestValue = m_requestValue;
    data.error = int32_t(error);
    m_host.ReportRead(std::move(data));
    {
        std::lock_guard<CCriticalSection> lock(m_lock);
        m_state = kPumpDone;
    }
    DonePumping();
}

void CReportPump::DonePumping() {
    // The exchange lets the post happen once, however often DonePumping is called, for instance
    // from Finish. A read whose OnReply never ran posts nothing here.
    if (m_read.load() && !m_readPosted.exchange(true)) {
        SReportReadData data;
        data.documentId = m_ownerDocument;
        data.report = m_report;
        data.requestValue = m_requestValue;
        data.error = -1;
        m_host.ReportRead(std::move(data));
    }
    CTempPump::DonePumping();
}

// ------------------------------------------------------------------ save

CSendReportPump::CSendReportPump(CPumpList& list, CServerConnection& connection, int32_t document,
                                 CRefPtr<CQVReport> report, bool interactive, int32_t kind,
                                 const SServerIdentity& server, IReportPumpHost& host)
    : CUploadPump(list, connection, document, kPriority, server.scheme, server.host, server.port, server.sessionId,
                  server.userName),
      m_report(std::move(report)),
      m_interactive(interactive),
      m_kind(kind),
      m_host(host),
      m_lockId(m_report ? m_report->LockId() : std::string()) {
    // Without a report there is no snapshot either, and FormatPostData then returns 1 so that
    // nothing is sent.
    if (!m_report) return;
    m_snapshot = m_report->MakeUploadSnapshot();
    // The page content is fetched now because it needs the user-interface thread, while
    // FormatPostData later needs just the stored text. In dictation mode it is left out and the
    // multipart body gets a null pointer.
    m_withContent = !m_host.IsDictationMode();
    if (m_withContent) m_pageContent = m_host.ReportPageContent(*m_report);
}

// The snapshot's changes are applied after a failed save too; the reply's identities are merged
// only after a success. ProcessResponse fills the reply just for kSendReport, so the other kinds
// skip the merge.
void ApplySentReport(const SReportSentData& data) {
    CQVReport* report = data.report.Get();
    if (!report || !data.snapshot) return;
    report->ApplyUploadSnapshot(*data.snapshot);
    if (data.success && !data.reply.empty()) report->MergeInterpretationReply(data.reply, true);
}

// A pump destroyed before any result was stored marks the report failed, so that it does not stay
// in the sending state for good.
CSendReportPump::~CSendReportPump() {
    if (!m_resultSet.load() && m_report) m_report->sendState = kReportSendFailed;
}

// A later call overwrites an earlier state; callers that must not do so check first, as
// DonePumping does. m_resultSet tells the destructor that a result exists.
void CSendReportPump::SetSendState(int32_t state) {
    if (!m_report) return;
    m_report->sendState = state;
    m_resultSet = true;
}

void CSendReportPump::DonePumping() {
    {
        std::lock_guard<CCriticalSection> lock(m_lock);
        // Only a report still at 22 (sending) is turned to failed; 23 or 24 from ProcessResponse
        // stays. Check and change happen under m_lock. Without a report OnResult has no effect.
        if (!m_report || m_report->sendState.load() == kReportSending) OnResult(kUploadFinished);
    }
    CUploadPump::DonePumping();
}

// The code does not matter: success is set in ProcessResponse alone, so each result arriving here
// is a failure.
void CSendReportPump::OnResult(int) { SetSendState(kReportSendFailed); }

std::string CSendReportPump::GetExtraHeaders() {
    std::string headers;
    const std::string view = ReportLockToken(m_host.ViewSessionId());
    if (!view.empty()) headers += "ViewSessionID: " + view + "\r\n";
    // ProcessResponse may replace m_lockId with the id from a reply, so a repeated send carries
    // the newer one. The host is asked for the view session before the mutex is taken.
    std::lock_guard lock(m_mutex);
    const std::string id = ReportLockToken(m_lockId);
    if (!id.empty()) headers += "BMLockID: " + id + "\r\n";
    return headers;
}

// Returns 0 when m_body is ready and 1 when there is nothing to send. It may run again for a
// repeated send, so m_multipart, path and body are set anew from the snapshot.
int CSendReportPump::FormatPostData() {
    if (!m_report || !m_snapshot) return 1;
    CQVReport& report = *m_snapshot;
    m_multipart = 0;
    // Every value is form-encoded: a study key or lock id holding "&" must
    // not add a field.
    if (m_kind == kSendClearChanged) {
        m_objectPath = "/cases/clearchangeflag.jsp";
        m_body = "unlock=false&cStudy=" + UrlEncode(report.StudyUid()) + "&ViewSessionID=" +
                 UrlEncode(m_host.ViewSessionId()) + "&cBMLockID=" + UrlEncode(report.LockId());
        return 0;
    }
    // A status change goes to setStatus.jsp only if the report has no texts and its status is not
    // negative. With texts, or with a negative status, it goes to putrep.jsp like a full save, and
    // only putrep.jsp gets a multipart body.
    const bool statusOnly = m_kind == kSendStatus && report.HasNoTexts();
    const bool withStatus = report.StatusNotNegative();
    m_objectPath = statusOnly && withStatus ? "/cases/setStatus.jsp" : "/cases/putrep.jsp";
    if (m_host.MultipartReports() && !(statusOnly && withStatus)) {
        m_multipart = 1;
        SReportUploadBody body =
            BuildReportUploadBody(report, m_kind == kSendStatus, m_withContent ? &m_pageContent : nullptr);
        if (!body.Ok()) {
            // Nothing goes up: the report stays unsent, its change bits as they were.
            m_host.AskReport("The report could not be sent:\n" + body.error + ".", "Upload report",
                             IReportPumpHost::EBox::kError);
            m_body.clear();
            return 1;
        }
        m_body = std::move(body.bytes);
        m_boundary = std::move(body.boundary);
    } else {
        // The flags differ: a status change of a report with texts gives 0 and 1, one without
        // texts gives 1 and 1, and a full save gives 0 and 0.
        int statusFlag = statusOnly ? 1 : 0, identityFlag = m_kind == kSendStatus ? 1 : 0;
        const std::string record = report.FormatRecord(ERecordForm::kForm, 1, statusFlag, identityFlag);
        // An empty record must leave the body empty. With the "unlock=false&" prefix alone it
        // would pass the test below and be sent.
        m_body = record.empty() ? std::string() : "unlock=false&" + record;
    }
    return m_body.empty() ? 1 : 0;
}

// Each known keyword also clears the report's lock id and stores the refusal as its lock state.
// closeAnyway changes only on a No; without interaction an error box is shown, the result is false
// and closeAnyway stays as it came.
bool CSendReportPump::TellRefusal(const std::string& keyword, int32_t age, bool& closeAnyway) {
    CQVReport& report = *m_report;
    const std::string none;  // the lock id a refused save leaves
    std::string question, message;
    if (keyword.rfind("failed ", 0) == 0) {
        report.SetLockState(&none, keyword, age);
        std::string user, ageText;
        m_host.DescribeLockHolder(keyword, age, user, ageText);
        const std::string broken = "Report cannot be sent to the server.\nYour lock has been broken by " + user + "\n" + ageText;
        question = broken + "\nClose study anyway?";
        message = broken;
    } else if (keyword == "interrupted") {
        report.SetLockState(&none, "interrupted", 0);
        question = "Report cannot be sent to the server.\nMaster server unavailable.\nClose study anyway?";
        message = "Report cannot be sent to the server.\nMaster server unavailable.";
    } else if (keyword == "norights") {
        report.SetLockState(&none, "norights", 0);
        question = "Report cannot be sent to the server.\nYou have no rights sending reports\nClose study anyway?";
        message = "You have no rights sending report";
    } else {
        question = "Report cannot be sent to the server\nClose study anyway?";
        message = "Report error";
    }
    if (m_interactive) {
        // The prefix ends in a line break right after "server", which only the general question
        // has. The others have a full stop there and get the plain question box.
        const auto box = question.rfind("Report cannot be sent to the server\n", 0) == 0
                             ? IReportPumpHost::EBox::kQuestionDefaultNo
                             : IReportPumpHost::EBox::kQuestion;
        // Nothing was sent whatever the answer: the state stays failed, and
        // Yes only lets the study close.
        const bool yes = m_host.AskReport(question, "Send report", box);
        if (!yes) closeAnyway = false;
        return yes;
    }
    m_host.AskReport(message, "Send report", IReportPumpHost::EBox::kError);
    return false;
}

// A reply passes through three steps: the lock header and keyword decide success, a saved report's
// reply is tried on the snapshot, and a failure is either told to the user or answered with a new
// sign-in. A pump already done or failed skips the first two, so success stays false.
bool CSendReportPump::ProcessResponse(int, const std::string& headers, const std::string& text) {
    bool closeAnyway = m_interactive;
    bool success = false;
    std::string keyword = m_replyKeyword;
    int32_t age = 0;
    SReportSentData data;
    data.documentId = m_ownerDocument;
    data.report = m_report;
    const int32_t state = State();
    if (state != kPumpDone && state != kPumpFailed) {
        std::string id, lockState;
        if (CCorvaneConnectApp::ParseReportLockReply(headers, id, lockState, age)) {
            {
                std::lock_guard lock(m_mutex);
                m_lockId = ReportLockToken(id);
            }
            // "locked" and "timeout" do not count as a refusal. Other states become the keyword,
            // unless the reply already brought one in m_replyKeyword.
            if (lockState != "locked" && lockState != "timeout" && keyword.empty()) keyword = lockState;
        }
        success = keyword.empty();
        if (m_report && success) {
            // A changed id goes into the live report at once, so that its next request names the
            // lock the server now knows. An empty id never replaces a held one.
            if (m_lockId != m_report->LockId() && !m_lockId.empty()) m_report->SetLockId(m_lockId);
            int32_t changed = 0;
            data.changedKnown = true;
            data.changed = CCorvaneConnectApp::ParseChangedReply(headers, changed) ? changed : 0;
            // Tried on the copy; the report takes the reply on the
            // user-interface thread.
            if (m_kind == kSendReport && !(m_snapshot && m_snapshot->MergeInterpretationReply(text, false))) {
                success = false;
                keyword.clear();
            } else {
                if (m_kind == kSendReport) data.reply = text;
                SetSendState(kReportSent);
            }
        }
    }
    if (m_report && !success) {
        SetSendState(kReportSendFailed);
        // An empty keyword counts as a refusal, so a reply that could not be merged ends in the
        // general message and not in a sign-in. A keyword outside this list is taken as a lost
        // session.
        const bool refusal = keyword.empty() || keyword.rfind("failed ", 0) == 0 || keyword == "interrupted" ||
                             keyword == "norights" || keyword == "modified" || keyword == "uneditable";
        if (!refusal) {
            // The session was lost: sign in again and send once more.
            if (!CanSignInAgain(m_connection)) return false;
            SignInAgainAndRepost("Sending report. Password required.");
            return false;
        }
        // "modified" and "uneditable" are refused like a reply without a keyword.
        TellRefusal(keyword == "modified" || keyword == "uneditable" ? std::string() : keyword, age, closeAnyway);
    }
    data.success = success;
    data.closeAnyway = closeAnyway;
    data.snapshot = m_snapshot;
    m_host.ReportSent(std::move(data));
    return false;
}
