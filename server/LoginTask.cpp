#include "server/LoginTask.h"

#include <algorithm>
#include <cctype>

#include "server/ReplyHeaders.h"
#include "server/RequestEngine.h"
#include "server/ServerApp.h"
#include "server/ServerConnection.h"
#include "settings/LogWriter.h"
#include "settings/SecretText.h"
#include "settings/TextHelpers.h"

namespace {

constexpr int32_t kSessionTaskPriority = 450;
constexpr int kAttempts = 3;
// Refusals do not use up attempts; a user who keeps mistyping still meets an end.
constexpr int kDialogRounds = 50;

void Drain(CNetRequest& request) {
    char buffer[2048];
    for (int i = 0; i < 4096 && request.Read(buffer, sizeof buffer) > 0; ++i) {
    }
}

}  // namespace

std::string LoginHostLine(const std::string& host, uint16_t port) {
    return port == 80 ? host : host + ":" + std::to_string(port);
}

std::string BuildLoginForm(const std::string& user, std::string& password) {
    std::string form = "reg_user=" + UrlEncode(user) + "&reg_passwd=" + UrlEncode(password);
    WipeSecret(password);
    return form;
}

CSessionTask::CSessionTask(CServerConnection& connection)
    : CSchedulableTask(kSessionTaskPriority, 0), m_connection(connection) {}

// ---------------------------------------------------------------- sign-in

CLoginTask::CLoginTask(CServerConnection& connection, std::string message, CSchedulableTask* followUp,
                       CScheduler* scheduler, std::string scheme, std::string host, uint16_t port,
                       std::string userName, bool allowUserChange)
    : CSessionTask(connection),
      m_scheme(std::move(scheme)),
      m_host(std::move(host)),
      m_port(port),
      m_userGiven(std::move(userName)),
      m_allowUserChange(allowUserChange || m_userGiven.empty()),
      m_message(std::move(message)),
      m_followUp(followUp),
      m_scheduler(scheduler),
      m_answersAtStart(connection.SignInAnswers()) {}

CLoginTask::~CLoginTask() {
    // A task cancelled before it ran still owns its follow-up.
    if (m_followUp) {
        m_followUp->Cancel();
        delete m_followUp;
    }
}

void CLoginTask::Cancel() {
    m_cancelled = true;
    if (!m_followUp) {
        m_connection.SetNotSignedIn(true);
        m_connection.SetLoginState(kLoginNotSignedIn);
    }
    CSchedulableTask::Cancel();
}

CLoginTask::EAttempt CLoginTask::Attempt(const std::string& requestId, bool lastAttempt) {
    IServerApp& app = m_connection.App();
    const SNetTarget target{m_scheme, m_host, m_port};
    for (int round = 0; round < kDialogRounds; ++round) {
        SLoginDialogRequest dialog;
        dialog.message = m_message;
        dialog.hostLine = LoginHostLine(m_host, m_port);
        dialog.userName = m_userEntered.empty() ? m_userGiven : m_userEntered;
        std::replace(dialog.userName.begin(), dialog.userName.end(), '_', ' ');
        dialog.userEditable = m_allowUserChange;
        SLoginDialogAnswer answer = app.RunLoginDialog(dialog);
        if (!answer.signOn) {
            WipeSecret(answer.password);
            m_cancelled = true;
            return EAttempt::Cancelled;
        }
        m_userEntered = answer.userName;
        std::string form = BuildLoginForm(answer.userName, answer.password);
        const std::string headers =
            m_connection.Engine().BuildRequestHeaders(m_connection.ViewSessionId(), m_connection.SessionId(),
                                                      requestId, false);
        SExchange reply = m_connection.Exchange(target, "POST", "/main/login.jsp", headers, form);
        WipeSecret(form);
        if (!reply.request) {
            if (reply.error == ENetError::Connect && lastAttempt) {
                app.ShowMessage("Could not connect to server \"" + m_host + "\".", "", true);
                return EAttempt::Stop;
            }
            return EAttempt::Unreached;
        }
        Drain(*reply.request);
        // An error page is no sign-in, whatever headers it carries; the
        // reader and the log learn its status.
        if (reply.Status() != 200) {
            const std::string text = DescribeArchiveStatus(reply.Status(), "the sign-in");
            LogPerfEvent(text.c_str());
            app.ShowMessage(text + ".", "", true);
            return EAttempt::Sent;
        }
        m_success = true;
        if (reply.Headerless()) app.ShowMessage("Internet Error\nError Code : 666", "", true);
        if (HasReplyHeader(reply.request->RawHeaders(), "BMAuthentication")) {
            m_message = "Login failed! Please try again.";
            m_success = false;
            continue;
        }
        const std::string id = SessionIdFromCookie(reply.Header("BMSet-Cookie"));
        if (!id.empty()) m_sessionId = id;
        m_rights = HasReplyHeader(reply.request->RawHeaders(), "BMRegRights") ? reply.Header("BMRegRights") : "?";
        return EAttempt::Sent;
    }
    m_cancelled = true;
    return EAttempt::Cancelled;
}

void CLoginTask::ShareLastAnswer() {
    if (m_connection.LastAnswerSignedOn()) {
        m_success = true;
        m_sessionId = m_connection.SessionId();
        m_rights = m_connection.Rights();
        m_userEntered = m_connection.UserName();
    } else {
        m_cancelled = true;
    }
}

void CLoginTask::Run() {
    const int32_t loginSession = m_connection.LoginSessionId();
    if (loginSession != -1 && loginSession != -2) {
        // A partner program owns the sign-in: no dialog; it learns of the loss.
        m_connection.SetLoginSessionId(-2);
        m_cancelled = true;
        if (!m_followUp) {
            m_connection.SetNotSignedIn(true);
            m_connection.SetLoginState(kLoginNotSignedIn);
        } else {
            m_followUp->Cancel();
            delete m_followUp;
            m_followUp = nullptr;
        }
        return;
    }
    m_connection.SetLoginSessionId(-1);
    const std::string requestId = CRequestEngine::MakeRequestId();
    bool asked = false;
    if (m_connection.SignInAnswers() != m_answersAtStart) {
        // The user answered a sign-in after this request lost its session
        // (several requests fail at once with one lost session): the answer
        // stands for this one too, without a second dialog.
        ShareLastAnswer();
    } else if (m_followUp && m_connection.SessionDeclined()) {
        // The user declined to sign in for this session: a request that
        // went out with it before the answer asks no more.
        m_cancelled = true;
    } else if (m_followUp && !m_connection.BeginAsking(m_followUp, m_scheduler)) {
        // A dialog is open: the follow-up waits for its answer there.
        m_followUp = nullptr;
        return;
    } else {
        // A sign-in without a follow-up is its caller's own, asked at once.
        asked = m_followUp != nullptr;
        // Offline: nothing is sent, and the sign-in ends as failed after its attempts.
        if (!m_connection.IsOffline()) {
            for (int attempt = 0; attempt < kAttempts; ++attempt) {
                if (attempt > 0) m_connection.App().Pause(PauseBefore(attempt));
                if (Attempt(requestId, attempt == kAttempts - 1) != EAttempt::Unreached) break;
            }
        }
    }
    m_connection.SetNotSignedIn(!m_success);

    // The session must be known before a transfer that follows repeats its
    // request, so the outcome is applied here and not left to the end of the task.
    if (m_success) {
        m_connection.SetSessionId(m_sessionId);
        m_connection.SetRights(m_rights);
        CRequestEngine& engine = m_connection.Engine();
        const SServerRecord record = engine.GetServerRecord(0);
        if (record.open && !m_sessionId.empty() && record.sessionId != m_sessionId)
            engine.OpenServer(0, record.scheme, record.host, record.port, m_sessionId, record.userName);
    }
    if (asked) m_connection.EndAsking(m_success || m_cancelled, m_success && !m_cancelled);
    else if (!m_followUp && (m_success || m_cancelled)) m_connection.NoteSignInAnswer(m_success && !m_cancelled);
    if (!m_followUp || m_userGiven.empty()) {
        if (m_cancelled) {
            m_connection.SetNotSignedIn(true);
            m_connection.SetLoginState(kLoginNotSignedIn);
        } else if (m_success) {
            if (m_connection.UserName() != m_userEntered) m_connection.SetUserName(m_userEntered);
            m_connection.SetLoginState(kLoginSignedIn);
        } else {
            m_connection.SetLoginState(kLoginNotSignedIn);
        }
    }
    if (m_followUp) {
        CSchedulableTask* followUp = m_followUp;
        m_followUp = nullptr;
        if (m_success && m_scheduler) {
            m_scheduler->Add(followUp);
        } else {
            followUp->Cancel();
            delete followUp;
        }
    }
}

// ---------------------------------------------------------------- partner sign-in

CLoginNewTask::CLoginNewTask(CServerConnection& connection, SLoginRecord record)
    : CSessionTask(connection), m_record(std::move(record)) {}

CLoginNewTask::~CLoginNewTask() {
    WipeSecret(m_record.password);
    if (m_cancelled) {
        m_connection.SetNotSignedIn(true);
        m_connection.SetLoginState(kLoginNotSignedIn);
    } else {
        m_connection.SetLoginState(m_record.success ? kLoginSignedIn : kLoginNotSignedIn);
    }
    m_connection.App().PartnerSignInDone(m_record);
}

void CLoginNewTask::Cancel() {
    m_cancelled = true;
    m_connection.SetNotSignedIn(true);
    m_connection.SetLoginState(kLoginNotSignedIn);
    CSchedulableTask::Cancel();
}

bool CLoginNewTask::Attempt(const std::string& requestId, const std::string& form) {
    CRequestEngine& engine = m_connection.Engine();
    const std::string headers = "Content-type: application/x-www-form-urlencoded\r\nPragma: no-cache\r\n"
                                "Cache-Control: no-cache\r\nViewerClient: " +
                                engine.GetViewerClientId() + "\r\nViewerAgent: " + engine.GetViewerAgent() +
                                "\r\nViewerVersion: " + engine.GetViewerVersion() + "\r\nRequestID: " + requestId +
                                "\r\n";
    SExchange reply = m_connection.Exchange({m_record.scheme, m_record.host, m_record.port}, "POST",
                                            "/main/login.jsp", headers, form);
    if (!reply.request) {
        m_record.status = reply.error == ENetError::Connect ? 12029 : 12030;
        return false;
    }
    Drain(*reply.request);
    m_record.status = reply.Headerless() ? 666 : reply.Status();
    const bool refused = HasReplyHeader(reply.request->RawHeaders(), "BMAuthentication");
    if (refused) m_message = "Login failed. Please try again.";
    if (m_record.status != 200) {
        m_record.success = 0;
        // The partner hears the status; the log keeps it.
        LogPerfEvent(DescribeArchiveStatus(m_record.status, "the partner's sign-in").c_str());
        if (m_record.status == 403) m_message = "Login request forbidden.";
        return true;
    }
    std::string id = SessionIdFromCookie(reply.Header("BMSet-Cookie"));
    if (id.empty()) {
        // A server that sets the cookie the standard way.
        for (const std::string& cookie : {reply.request->Header("Set-Cookie")}) {
            const size_t at = cookie.find("sessionid=");
            if (at != std::string::npos) id = SessionIdFromCookie(cookie.substr(at));
        }
    }
    m_record.sessionId = id;
    m_record.rights = HasReplyHeader(reply.request->RawHeaders(), "BMRegRights") ? reply.Header("BMRegRights") : "?";
    m_record.success = !refused && !id.empty();
    return true;
}

void CLoginNewTask::Run() {
    const std::string requestId = CRequestEngine::MakeRequestId();
    // The form is built once: the record's password is wiped as it is encoded.
    std::string form = BuildLoginForm(m_record.userName, m_record.password);
    if (!m_connection.IsOffline()) {
        for (int attempt = 0; attempt < kAttempts && !IsCancelled(); ++attempt) {
            if (attempt > 0) m_connection.App().Pause(PauseBefore(attempt));
            if (Attempt(requestId, form)) break;
        }
    }
    WipeSecret(form);
}

// ---------------------------------------------------------------- sign-off

CLogoutTask::CLogoutTask(CServerConnection& connection) : CSessionTask(connection) {}

CLogoutTask::~CLogoutTask() {
    if (m_success) {
        m_connection.SetUserName({});
        m_connection.SetSessionId({});
        m_connection.SetLoginState(kLoginSignedOff);
    } else {
        m_connection.App().ShowMessage("Error", "Sign Off", true);
        m_connection.SetLoginState(kLoginSignOffFailed);
    }
}

void CLogoutTask::Run() {
    m_connection.SetLoginSessionId(-1);
    const std::string requestId = CRequestEngine::MakeRequestId();
    const SServerAddress connected = m_connection.Connected();
    const SNetTarget target{connected.scheme, connected.host, connected.port};
    for (int attempt = 0; attempt < kAttempts && !connected.host.empty(); ++attempt) {
        if (attempt > 0) m_connection.App().Pause(PauseBefore(attempt));
        const std::string sessionId = m_connection.SessionId();
        const std::string headers =
            sessionId.empty() ? std::string()
                              : m_connection.Engine().BuildRequestHeaders(m_connection.ViewSessionId(), sessionId,
                                                                          requestId, false);
        SExchange reply = m_connection.Exchange(target, "GET", "/main/signoff.jsp", headers, {});
        m_connection.SetNotSignedIn(true);
        if (reply.request) {
            Drain(*reply.request);
            m_success = reply.Status() == 200;
            break;
        }
    }
}
