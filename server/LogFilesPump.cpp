#include "server/LogFilesPump.h"

#include "server/LoginTask.h"
#include "server/ServerApp.h"
#include "server/ServerConnection.h"
#include "server/SessionLoss.h"
#include "server/TransferHost.h"
#include "server/UploadTask.h"

CSendLogFilesPump::CSendLogFilesPump(CPumpList& list, CServerConnection& connection, ILogFilesUpload& upload,
                                     std::vector<std::string> files, int32_t priority, bool crashInfo,
                                     std::string scheme, std::string host, uint16_t port,
                                     std::string cookieSessionId, std::string userName)
    : CUploadPump(list, connection, 0, priority, std::move(scheme), std::move(host), port, std::move(cookieSessionId),
                  std::move(userName)),
      m_upload(upload),
      m_files(std::move(files)),
      m_crashInfo(crashInfo) {
    m_multipart = 1;
}

CSendLogFilesPump::~CSendLogFilesPump() {
    // A pump that never got to its post, or whose new sign-in was given
    // up, still ends the application's wait.
    Report(false);
}

const char* CSendLogFilesPump::Caption() const { return m_crashInfo ? "Send crash info" : "Send log files"; }

void CSendLogFilesPump::Report(bool sent) {
    if (m_reported.exchange(true)) return;
    m_upload.LogFilesPosted(sent, m_crashInfo, m_files);
}

int CSendLogFilesPump::FormatPostData() {
    // Files that are empty or gone add no part; the body still goes, so that
    // the whole list is marked once the archive answered.
    m_body = m_upload.BuildBody(m_files);
    return 0;
}

void CSendLogFilesPump::OnResult(int result) {
    if (result != kUploadFailed || m_reported.load()) return;
    // Every try failed: the reader who asked hears of it.
    if (!m_crashInfo) m_connection.App().ShowMessage("Sending error", Caption(), true);
    Report(false);
}

void CSendLogFilesPump::DonePumping() {
    if (!m_signInPending.load()) Report(false);
    CUploadPump::DonePumping();
}

bool CSendLogFilesPump::ProcessResponse(int, const std::string&, const std::string&) {
    m_signInPending = false;
    const int32_t state = State();
    if (state == kPumpDone || state == kPumpFailed) {
        Report(false);
        return false;
    }
    if (!m_replyKeyword.empty()) {
        if (m_replyKeyword == "norights") {
            m_replyKeyword.clear();
            // The automatic upload of crash records stays quiet.
            if (!m_crashInfo) m_connection.App().ShowMessage("You have no rights sending log files", Caption(), true);
            Report(false);
            return false;
        }
        ITransferHost* host = m_connection.TransferHost();
        if (host && host->ClearCacheMode() == 2) {
            // The session ends with the cache cleared: nothing to tell.
            m_replyKeyword.clear();
            m_reported = true;
            return false;
        }
        if (!CanSignInAgain(m_connection)) {
            m_replyKeyword.clear();
            Report(false);
            return false;
        }
        m_signInPending = true;
        SignInAgainAndRepost("Sending log files. Password required.");
        return false;
    }
    m_upload.MarkSent(m_files);
    Report(true);
    return false;
}
