#include "server/ProfileExchange.h"

#include "server/ServerApp.h"
#include "server/ServerConnection.h"
#include "server/SessionLoss.h"
#include "settings/LogWriter.h"
#include "settings/TextHelpers.h"

std::string CQVProfile::Text() const {
    std::lock_guard lock(m_mutex);
    return m_text;
}

void CQVProfile::SetText(std::string text) {
    {
        std::lock_guard lock(m_mutex);
        m_text = std::move(text);
    }
    m_valid = true;
    m_uploaded = false;
}

std::string ProfileDownloadAddress(const std::string& scheme, const std::string& host, uint16_t port) {
    return scheme + "://" + host + ":" + std::to_string(port) + "/cases/viewer/getuserconfig.jsp";
}

CProfilePump::CProfilePump(CPumpList& list, CServerConnection& connection, CQVCacheManager& cache,
                           std::string address, CRefPtr<CQVProfile> profile, IProfileDownloadSink& sink)
    : CTempPump(list, connection, cache, 0, std::move(address), kPriority),
      m_profile(std::move(profile)),
      m_sink(sink) {
    // The profile is small and read once: its memory object goes with the pump.
    m_transient = true;
}

CProfilePump::~CProfilePump() {
    // A pump that ended without either outcome (failed before its read) still
    // ends the viewer's wait.
    Report(false);
}

void CProfilePump::Report(bool downloaded) {
    if (m_reported.exchange(true)) return;
    if (downloaded) {
        m_sink.ProfileDownloaded(m_profile);
    } else {
        if (m_profile) m_profile->SetValid(false);
        m_sink.ProfileDownloadFailed();
    }
}

void CProfilePump::OnReply() {
    if (m_profile) m_profile->SetText(ReplyText());
    Report(true);
}

// A finish without a reply, a cancellation, an error or no rights.
void CProfilePump::OnResult(int) { Report(false); }

CSendProfilePump::CSendProfilePump(CPumpList& list, CServerConnection& connection, CRefPtr<CQVProfile> profile,
                                   std::string scheme, std::string host, uint16_t port, std::string cookieSessionId,
                                   std::string userName, IProfileUploadSink* sink)
    : CUploadPump(list, connection, 0, kPriority, std::move(scheme), std::move(host), port, std::move(cookieSessionId),
                  std::move(userName)),
      m_profile(std::move(profile)),
      m_sink(sink) {}

int CSendProfilePump::FormatPostData() {
    if (!m_profile) return 1;
    m_sentText = m_profile->Text();
    m_body = "USERNAME=" + UrlEncode(m_userName) + "&PROFILE=" + UrlEncode(m_sentText);
    return 0;
}

void CSendProfilePump::Report(IProfileUploadSink::EOutcome outcome) {
    if (m_sink && !m_reported.exchange(true)) m_sink->ProfileUploadEnded(outcome, m_sentText);
}

void CSendProfilePump::OnResult(int) { Report(IProfileUploadSink::kFailed); }

bool CSendProfilePump::ProcessResponse(int, const std::string&, const std::string&) {
    const int32_t state = State();
    if (state == kPumpDone || state == kPumpFailed) return false;
    if (m_replyKeyword.empty()) {
        // Only the text the archive now holds counts as uploaded.
        if (m_profile && m_profile->Text() == m_sentText) m_profile->SetUploaded(true);
        Report(IProfileUploadSink::kSaved);
        return false;
    }
    if (m_replyKeyword == "norights") {
        m_replyKeyword.clear();
        // The sink tells the reader (once) and keeps the text for the next try.
        if (m_sink) Report(IProfileUploadSink::kNoRights);
        else m_connection.App().ShowMessage("You have no rights sending profile", "Send profile", true);
        return false;
    }
    // The session was lost: sign in again and post once more (not while the
    // cache is being cleared, when no sign-in may start).
    if (!CanSignInAgain(m_connection)) return false;
    SignInAgainAndRepost("Sending user profile. Password required.");
    return false;
}
