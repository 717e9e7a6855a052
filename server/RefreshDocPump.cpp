#include "server/RefreshDocPump.h"

#include <strings.h>

#include "server/LoginTask.h"
#include "server/ServerApp.h"
#include "server/ServerConnection.h"
#include "server/SessionLoss.h"
#include "server/TransferHost.h"
#include "server/UploadTask.h"
#include "settings/TextHelpers.h"

namespace {

// The transaction id of answers that no partner request carried.
constexpr const char* kOwnTransaction = "Corvane Viewer";
constexpr uint32_t kMessageRefreshStudy = 40418;

bool StartsWithNoCase(const std::string& text, const char* prefix) {
    const size_t length = std::char_traits<char>::length(prefix);
    return text.size() >= length && strncasecmp(text.c_str(), prefix, length) == 0;
}

// What follows an error prefix of `length` characters; empty when nothing does.
std::string After(const std::string& text, size_t length) {
    return text.size() > length ? text.substr(length) : std::string();
}

}  // namespace

CRefreshDocPump::CRefreshDocPump(CPumpList& list, CServerConnection& connection, ILaunchTextSink& sink,
                                 int32_t ownerDocument, int32_t request, std::string scheme, std::string host,
                                 uint16_t port, std::string cookieSessionId, std::string userName)
    : CUploadPump(list, connection, ownerDocument, kPriority, std::move(scheme), std::move(host), port,
                  std::move(cookieSessionId), std::move(userName)),
      m_sink(sink),
      m_request(request) {}

CRefreshDocPump::~CRefreshDocPump() {
    // A new sign-in that never led to the repeated request.
    if (m_result.load() == kResultSignIn) AnswerFailure();
}

std::string CRefreshDocPump::ErrorText() const {
    std::lock_guard<std::mutex> lock(m_textMutex);
    return m_errorText;
}

void CRefreshDocPump::SetErrorText(std::string text) {
    std::lock_guard<std::mutex> lock(m_textMutex);
    m_errorText = std::move(text);
}

void CRefreshDocPump::AnswerFailure() {
    if (m_answered.exchange(true)) return;
    const std::string reason = ErrorText();
    m_sink.ReplyIpcOpen(kOwnTransaction, false, reason);
    if (!m_readerTitle.empty()) m_sink.TellReader(m_readerTitle, AppendFailureNotice(reason));
}

std::string AppendFailureNotice(const std::string& reason) {
    constexpr size_t kMaxReason = 300;
    std::string shown;
    for (const unsigned char c : reason) shown += c < 0x20 || c == 0x7F ? ' ' : char(c);
    if (shown.size() > kMaxReason) {
        size_t cut = kMaxReason;
        // Not inside a UTF-8 sequence.
        while (cut > 0 && (static_cast<unsigned char>(shown[cut]) & 0xC0) == 0x80) --cut;
        shown.resize(cut);
        shown += "...";
    }
    const size_t first = shown.find_first_not_of(' ');
    shown = first == std::string::npos ? std::string() : shown.substr(first, shown.find_last_not_of(' ') - first + 1);
    std::string notice = "The study was not added: the archive did not give it.";
    if (!shown.empty()) notice += "\nThe archive says: " + shown;
    return notice;
}

void CRefreshDocPump::DonePumping() {
    m_app.LogEvent("CRefreshDocPump::DonePumping()");
    CUploadPump::DonePumping();
    const int32_t result = m_result.load();
    if (result == kResultNone || result == kResultFailed) AnswerFailure();
}

int CRefreshDocPump::FormatPostData() {
    m_body.clear();
    return 0;
}

std::string CRefreshDocPump::GetObjectPath() {
    std::string path;
    if (m_request >= 1)
        path = m_sink.NextListStudy();
    else if (m_request < 0)
        path = m_sink.PreviousListStudy();
    if (path.empty()) path = m_sink.CurrentListStudy();
    if (!path.empty()) path += "&cDontCheckLock=true";
    return path;
}

void CRefreshDocPump::OnResult(int) {
    int32_t result = m_result.load();
    while (result != kResultHandedOver && !m_result.compare_exchange_weak(result, kResultFailed)) {
    }
}

bool CRefreshDocPump::ProcessResponse(int, const std::string&, const std::string& text) {
    SetErrorText("Unknown server error!");
    if (StartsWithNoCase(text, "ERROR")) {
        m_result = kResultFailed;
        SetErrorText(After(text, 7));
        return false;
    }
    if (StartsWithNoCase(text, "#ERROR")) {
        m_result = kResultFailed;
        SetErrorText(After(text, 8));
        return false;
    }
    const int32_t state = State();
    if (state == kPumpDone || state == kPumpFailed) {
        m_result = kResultFailed;
        return false;
    }
    if (!m_replyKeyword.empty()) {
        SetErrorText("Authentication problem!");
        if (m_replyKeyword == "norights") {
            m_replyKeyword.clear();
            ShowNoRights(m_connection);
            m_result = kResultFailed;
            return false;
        }
        // Without a sign-in (cache-clearing mode 2, no scheduler) the request
        // ends with the failure answer.
        if (!CanSignInAgain(m_connection)) return false;
        m_result = kResultSignIn;
        const uint32_t message = SessionLossMessage(kMessageRefreshStudy);
        const std::string prompt =
            message == kMessageRefreshStudy ? "Refresh study. Password required." : SessionLossText(message);
        CScheduler* scheduler = m_connection.TransferHost()->HttpScheduler();
        scheduler->Add(new CLoginTask(m_connection, prompt, new CUploadTask(CRefPtr<CUploadPump>(this), m_connection),
                                      scheduler, m_scheme, m_host, m_port, m_userName, false));
        return false;
    }
    SetErrorText({});
    m_result = HandOverLaunchText(text) ? kResultHandedOver : kResultFailed;
    return false;
}

bool CRefreshDocPump::HandOverLaunchText(const std::string& text) { return m_sink.PostLaunchText(m_request, text); }

CDownloadDocPump::CDownloadDocPump(CPumpList& list, CServerConnection& connection, ILaunchTextSink& sink,
                                   int32_t ownerDocument, SLaunchStudy study, std::string scheme, std::string host,
                                   uint16_t port, std::string cookieSessionId, std::string userName)
    : CRefreshDocPump(list, connection, sink, ownerDocument, 1, std::move(scheme), std::move(host), port,
                      std::move(cookieSessionId), std::move(userName)),
      m_study(std::move(study)) {}

std::string CDownloadDocPump::GetObjectPath() {
    // Values are form-encoded: a partner's "&" must not add parameters. Valid
    // UIDs pass unchanged.
    std::string query;
    auto add = [&query](const char* name, const std::string& value) {
        if (!query.empty()) query += '&';
        query += name;
        query += '=';
        query += UrlEncode(value);
    };
    if (!m_study.studyUid.empty()) add("SYUI", m_study.studyUid);
    if (!m_study.vcid.empty()) add("VCID", m_study.vcid);
    if (!m_study.accession.empty()) {
        add("ACCN", m_study.accession);
        query += "&cMultipleMode=open";
        if (!m_study.patientId.empty()) add("PAID", m_study.patientId);
    }
    if (query.empty()) return {};
    if (m_study.openManager) query += "&cOpenMan=true";
    return "/iface/getqvs.jsp?" + query;
}

std::string CDownloadAppendDocPump::GetObjectPath() {
    const std::string path = CDownloadDocPump::GetObjectPath();
    if (path.empty()) return {};
    return path + "&cAppend=true&cViewSessionID=" + UrlEncode(m_connection.ViewSessionId());
}

bool CDownloadAppendDocPump::HandOverLaunchText(const std::string& text) { return m_sink.AppendLaunchText(text); }

bool CDownloadBlockingDocPump::RunHere() {
    if (!JoinList()) return false;
    {
        CUploadTask task(CRefPtr<CUploadPump>(this), m_connection);
        task.Run();
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_hasText;
}

bool CDownloadBlockingDocPump::HandOverLaunchText(const std::string& text) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_text = text;
    m_hasText = true;
    return true;
}

bool CDownloadBlockingDocPump::TakeLaunchText(int32_t& request, std::string& text) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_hasText) return false;
    request = Request();
    text = m_text;
    return true;
}
