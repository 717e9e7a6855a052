/*
 * Posts one user activity to the server and reports the outcome to IUserActivityReplies.
 * FormatPostData builds the form body, and ProcessResponse sorts the reply into an ended session,
 * missing rights, a new sign-in or an answer. ParseActivityNotices draws the notices from an
 * answer's headers and body. All outcomes pass through Report, which lets only the first one out,
 * and the destructor reports a failure if nothing else did.
 */
#include "server/UserActivityPump.h"

#include <cstdio>

#include "server/ServerApp.h"
#include "server/ServerConnection.h"
#include "server/SessionLoss.h"
#include "server/TransferHost.h"
#include "settings/CorvaneConnectApp.h"
#include "settings/TextHelpers.h"

namespace {

bool IsBlankOrEnd(char c) { return c == ' ' || c == '\n' || c == '\r'; }

// The token after a notice's name: leading blanks skipped, up to the
// first blank, LF or CR, cut to the notice length. Control characters end it
// too: the text reaches logs and dialogs.
std::string NoticeToken(std::string_view text, size_t at) {
    // The notice's own line only: an empty notice takes nothing of the next.
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    // Stops at the first blank: "Changed: 12 34" gives "12". The cast keeps bytes from 0x80 up
    // from counting as control characters where char is signed.
    size_t end = at;
    while (end < text.size() && !IsBlankOrEnd(text[end]) && static_cast<unsigned char>(text[end]) >= 0x20 &&
           end - at < kActivityNoticeLength)
        ++end;
    return std::string(text.substr(at, end - at));
}

// Printable characters of a holder's text, cut to the notice length.
std::string PrintableText(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (out.size() >= kActivityNoticeLength) break;
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) out += c;
    }
    return out;
}

}  // namespace

// False leaves the notices empty: the reply must repeat the view session id that was posted, so
// the notices of another session are not taken. Changed studies and panels come from the body,
// lost locks from the headers.
bool ParseActivityNotices(std::string_view headers, std::string_view body, std::string_view viewSessionId,
                          SActivityNotices& notices) {
    notices = {};
    if (viewSessionId.empty()) return false;
    // The key reader works on a terminated text; a NUL in the reply ends it.
    const std::string text(body.substr(0, body.find('\0')));
    const std::string session = FindKeyValue(text.c_str(), "ViewSessionID", "");
    if (session.empty() || session != viewSessionId) return false;
    constexpr std::string_view kChanged = "Changed:";
    // Only the first such notice counts, unlike the two kinds below, which are collected up to
    // kActivityNoticeCount.
    if (const size_t at = text.find(kChanged); at != std::string::npos)
        notices.changedStudy = NoticeToken(text, at + kChanged.size());
    constexpr std::string_view kRefresh = "RefreshPatientFolder:";
    for (size_t at = text.find(kRefresh); at != std::string::npos && notices.refreshPanels.size() < kActivityNoticeCount;
         at = text.find(kRefresh, at + kRefresh.size())) {
        std::string panel = NoticeToken(text, at + kRefresh.size());
        // Empty names are left out and do not use up the limit.
        if (!panel.empty()) notices.refreshPanels.push_back(std::move(panel));
    }
    constexpr std::string_view kLost = "LostLock:";
    for (size_t at = headers.find(kLost); at != std::string_view::npos && notices.lostLocks.size() < kActivityNoticeCount;
         at = headers.find(kLost, at + kLost.size())) {
        const size_t start = at + kLost.size();
        const size_t line = std::min(headers.find('\n', start), headers.size());
        // The search may run into a later header line, so the colon is compared with the line end
        // below. "LostLock: s7:desk 2" gives study "s7" and holder "desk 2".
        const size_t colon = headers.find(':', start);
        // A notice names the study and, after a colon on the same line, the holder.
        if (colon == std::string_view::npos || colon >= line) continue;
        SLostLockNotice lost;
        // The header's own blank after the name is not the study's.
        size_t studyStart = start;
        while (studyStart < colon && (headers[studyStart] == ' ' || headers[studyStart] == '\t')) ++studyStart;
        lost.study = PrintableText(headers.substr(studyStart, colon - studyStart));
        size_t holder = colon + 1;
        while (holder < headers.size() && (headers[holder] == ' ' || headers[holder] == '\t')) ++holder;
        const size_t holderEnd = std::min(headers.find('\r', holder), line);
        // With nothing after the colon, holderEnd equals holder and the holder is empty; the
        // notice is still kept, as only an empty study drops it.
        lost.holder = PrintableText(headers.substr(holder, holderEnd > holder ? holderEnd - holder : 0));
        if (!lost.study.empty()) notices.lostLocks.push_back(std::move(lost));
    }
    return true;
}

std::string BuildActivityBody(const std::string& viewSessionId, const std::string& activity, const std::tm& local) {
    char date[32], time[32];
    // tm counts years from 1900 and months from 0, so tm_mon 2 is written as 03. The padding keeps
    // the widths fixed: 9:07:02 becomes 090702.
    std::snprintf(date, sizeof date, "%04d%02d%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    std::snprintf(time, sizeof time, "%02d%02d%02d", local.tm_hour, local.tm_min, local.tm_sec);
    return "ViewSessionID=" + UrlEncode(viewSessionId) + "&" + UrlEncode(activity) + "=ON&cLocalDate=" + date +
           "&cLocalTime=" + time;
}

CSendUserActivityPump::CSendUserActivityPump(CPumpList& list, CServerConnection& connection,
                                             IUserActivityReplies& replies, std::string activity,
                                             std::string viewSessionId, std::string scheme, std::string host,
                                             uint16_t port, std::string cookieSessionId, std::string userName)
    : CUploadPump(list, connection, 0, kPriority, std::move(scheme), std::move(host), port, std::move(cookieSessionId),
                  std::move(userName)),
      m_replies(replies),
      m_activity(std::move(activity)),
      m_viewSessionId(std::move(viewSessionId)) {}

// Covers the ends that reported nothing, such as a cancelled post, so the replies object must
// outlive the pump.
CSendUserActivityPump::~CSendUserActivityPump() { Report(false); }

void CSendUserActivityPump::Report(bool answered, SActivityNotices notices) {
    // A later outcome is dropped, so the receiver hears from each pump once.
    if (m_reported.exchange(true)) return;
    m_replies.ActivityPosted(answered, std::move(notices));
}

int CSendUserActivityPump::FormatPostData() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    m_body = BuildActivityBody(m_viewSessionId, m_activity, local);
    return 0;
}

// The finishing 0 is ignored because it also follows failures; success is reported from
// ProcessResponse alone.
void CSendUserActivityPump::OnResult(int result) {
    if (result == kUploadFailed) Report(false);
}

// Returns false on every path, so the task never repeats a post whose reply was a 200; a repost
// happens only through a new sign-in.
bool CSendUserActivityPump::ProcessResponse(int, const std::string& headers, const std::string& text) {
    ITransferHost* host = m_connection.TransferHost();
    // In this mode a session notice ends the session instead of leading to a sign-in, so it is
    // tested before the keyword is looked at below.
    const bool clearing = host && host->ClearCacheMode() == 2;
    if (clearing) {
        std::string info;
        if (!m_replyKeyword.empty() ||
            (CCorvaneConnectApp::GetAuthenticationInfoHeader(headers, info) && !info.empty())) {
            m_replyKeyword.clear();
            m_replies.ServerEndedSession();
            Report(false);
            return false;
        }
    }
    // A pump that was finished in the meantime must not open a dialog or a sign-in for a late
    // reply.
    const int32_t state = State();
    if (state == kPumpDone || state == kPumpFailed) {
        Report(false);
        return false;
    }
    if (!m_replyKeyword.empty()) {
        if (m_replyKeyword == "norights") {
            m_replyKeyword.clear();
            ShowNoRights(m_connection);
            Report(false);
            return false;
        }
        if (!CanSignInAgain(m_connection)) {
            m_replyKeyword.clear();
            Report(false);
            return false;
        }
        // Nothing is reported yet: the same pump is posted again and that reply decides. The
        // keyword stays set because SessionLossMessage still reads it to choose the text, then
        // clears it.
        SignInAgainAndRepost(SessionLossText(kMessagePasswordRequired));
        return false;
    }
    SActivityNotices notices;
    // The result is not needed: a reply without the matching session id still counts as answered,
    // with empty notices.
    ParseActivityNotices(headers, text, m_viewSessionId, notices);
    Report(true, std::move(notices));
    return false;
}
