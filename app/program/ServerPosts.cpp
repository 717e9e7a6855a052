/*
 * Sends log files and the activity signal to the connected server and brings each outcome back to
 * the user-interface thread. A send copies the address, session and user into a new pump and
 * starts it; the pump later calls back into the same object. An upload's outcome fits in the
 * message's wParam, while activity outcomes wait in a locked queue and their message only says
 * that there is something to take. The counters are touched by the message handlers alone, so they
 * need no lock.
 */
#include "app/program/ServerPosts.h"

#include <filesystem>

#include "app/shell/LogFiles.h"
#include "app/shell/QVApp.h"
#include "server/ServerConnection.h"
#include "settings/AppMessages.h"
#include "settings/LogWriter.h"
#include "settings/NotificationMessage.h"

namespace {

std::vector<std::filesystem::path> Paths(const std::vector<std::string>& files) {
    return std::vector<std::filesystem::path>(files.begin(), files.end());
}

void Log(const std::string& text) { LogPerfEvent(text.c_str()); }

}  // namespace

// None of the three is owned, so they must outlive their use here. Detach clears only the
// connection: nothing new is sent, but an upload still ending can report through `m_app`.
void CProgramLogUploads::Attach(CQVApp& app, CServerConnection& connection, CPumpList& pumps) {
    m_app = &app;
    m_connection = &connection;
    m_pumps = &pumps;
}

bool CProgramLogUploads::HasServer() { return m_connection && !m_connection->Connected().host.empty(); }

void CProgramLogUploads::PostLogFiles(std::vector<std::string> files, int priority, bool automatic) {
    // Returning here starts no pump, so no end is reported and Ended() does not count the call.
    if (!HasServer() || files.empty()) return;
    const SServerAddress server = m_connection->Connected();
    CRefPtr<CSendLogFilesPump> pump(new CSendLogFilesPump(*m_pumps, *m_connection, *this, std::move(files), priority,
                                                          automatic, server.scheme, server.host, server.port,
                                                          m_connection->SessionId(), m_connection->UserName()));
    pump->Start();
}

std::string CProgramLogUploads::BuildBody(const std::vector<std::string>& files) {
    return logfiles::BuildLogUploadBody(Paths(files));
}

// The test compares path text, so a file is held back only when the list spells it as the log
// writer does. With no current log every file is marked.
void CProgramLogUploads::MarkSent(const std::vector<std::string>& files) {
    // The running viewer's own log is still being written: marked sent, what
    // it gets next would never go. It stays unsent and goes with a later upload.
    const std::filesystem::path current = TheLogWriter().FilePath();
    std::vector<std::filesystem::path> done;
    for (const std::string& file : files)
        if (current.empty() || std::filesystem::path(file) != current) done.emplace_back(file);
    logfiles::MarkFilesSent(done);
}

void CProgramLogUploads::LogFilesPosted(bool sent, bool crashInfo, const std::vector<std::string>& files) {
    Log(std::string(crashInfo ? "crash info upload: " : "log file upload: ") + std::to_string(files.size()) +
        (sent ? " files sent" : " files not sent"));
    if (m_app) m_app->PostToMessageWindow(appmsg::kLogFilesSent, sent ? 1 : 0, 0);
}

LRESULT CProgramLogUploads::HandleAppMessage(UINT, WPARAM wParam, LPARAM) {
    // Failed uploads count as ended too: three uploads with one failure give Ended() 3 and Sent()
    // 2, and two notifications.
    ++m_ended;
    if (wParam == 0 || !m_app) return 0;
    ++m_sent;
    SNotificationMsgData record;
    record.title = "Send log files";
    record.text = "Log files sent";
    record.timerMs = 3000;
    m_app->Notifications().PostNotification(record, 0);
    m_app->Notifications().RequestNotificationLayout();
    return 0;
}

CProgramUserActivity::CProgramUserActivity(CQVApp& app, CServerConnection& connection, CPumpList& pumps)
    : m_app(app), m_connection(connection), m_pumps(pumps) {}

bool CProgramUserActivity::CanSendActivity() {
    return !m_connection.Connected().host.empty() && !m_connection.UserName().empty() && !m_connection.NotSignedIn();
}

void CProgramUserActivity::SendActivity(const std::string& text) {
    const SServerAddress server = m_connection.Connected();
    // The application's view session wins; the connection's own stands in when the hook is unset
    // or answers empty.
    std::string session = viewSession ? viewSession() : std::string();
    if (session.empty()) session = m_connection.ViewSessionId();
    CRefPtr<CSendUserActivityPump> pump(new CSendUserActivityPump(m_pumps, m_connection, *this, text, std::move(session),
                                                                  server.scheme, server.host, server.port,
                                                                  m_connection.SessionId(), m_connection.UserName()));
    pump->Start();
}

void CProgramUserActivity::Queue(SResult result) {
    {
        std::lock_guard lock(m_lock);
        m_results.push_back(std::move(result));
    }
    // Posted after the push and outside the lock, so the handler finds the result and does not
    // wait for this thread.
    m_app.PostToMessageWindow(kMsgActivityPosted, 0, 0);
}

void CProgramUserActivity::ActivityPosted(bool answered, SActivityNotices notices) {
    SResult result;
    result.answered = answered;
    result.notices = std::move(notices);
    Queue(std::move(result));
}

// Posts no message itself: the entry waits until ActivityPosted queues the next one, and is then
// handled before it.
void CProgramUserActivity::ServerEndedSession() {
    SResult result;
    result.sessionEnded = true;
    // The post's own end follows as a result of its own.
    std::lock_guard lock(m_lock);
    m_results.push_back(std::move(result));
}

// One message drains the whole queue. If two posts end before the first message is handled, it
// takes both results and the second message finds none.
LRESULT CProgramUserActivity::HandleAppMessage(UINT, WPARAM, LPARAM) {
    std::deque<SResult> results;
    {
        std::lock_guard lock(m_lock);
        // Swapped out so that the hooks below run without the lock and a pump can queue meanwhile.
        results.swap(m_results);
    }
    for (SResult& result : results) {
        if (result.sessionEnded) {
            if (sessionEnded) sessionEnded();
            else Log("activity: the archive ended the session");
            continue;
        }
        ++m_ended;
        // Told for an unanswered post as well; only the notices depend on an answer.
        m_app.UserActivity().SendEnded();
        if (!result.answered) continue;
        ++m_answered;
        const SActivityNotices& notices = result.notices;
        if (!notices.changedStudy.empty()) m_app.Confirmations().AskRefreshChangedStudy(notices.changedStudy);
        for (const std::string& panel : notices.refreshPanels) {
            if (refreshPatientFolder) refreshPatientFolder(panel);
            else Log("activity: refresh the patient folder panel " + panel);
        }
        for (const SLostLockNotice& lost : notices.lostLocks) {
            if (lostLock) lostLock(lost);
            else Log("activity: the report lock of " + lost.study + " went to " + lost.holder);
        }
    }
    return 0;
}
