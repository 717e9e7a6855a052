/*
 * Moves the server connection from one archive session to another and ends sessions. A sign-in
 * reaches Adopt either at once, when a session id is given, or after a queued task whose record
 * SignInDone carries to the user-interface thread. A sign-off runs from Logout through SendSignOff
 * to LogoutDone, and m_signOff goes None, Waiting, Sent and back to None on the way. The
 * sign-off's callbacks hold the shared SOwner instead of this object, so one that comes late finds
 * a null pointer and does nothing.
 */
#include "app/program/ProgramSignIn.h"

#include <utility>

#include "documents/MultiDicomDocManager.h"
#include "server/IpcSession.h"
#include "server/LoginTask.h"
#include "server/ServerConnection.h"
#include "server/UserRights.h"
#include "settings/LogWriter.h"
#include "settings/Scheduler.h"

namespace {

// A colon in the host marks an IPv6 literal, which needs brackets so that its own colons are not
// read as the start of the port: host a::b with port 104 ends as [a::b]:104. The host must come
// without brackets, or it gets a second pair.
std::string Address(const std::string& scheme, const std::string& host, uint16_t port) {
    const bool v6 = host.find(':') != std::string::npos;
    return scheme + "://" + (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

// A sign-off whose outcome is handed on once it ran; one dropped unrun
// counts as failed.
class CReportedLogoutTask final : public CLogoutTask {
public:
    CReportedLogoutTask(CServerConnection& connection, std::function<void(bool)> done)
        : CLogoutTask(connection), m_done(std::move(done)) {}
    // Reports only if m_done is still set, which after a finished Run it is not. Without this
    // report a dropped task would leave m_signOff at Sent, and every later sign-off would be
    // refused.
    ~CReportedLogoutTask() override {
        if (m_done) m_done(false);
    }
    void Run() override {
        CLogoutTask::Run();
        // The exchange empties m_done before the call, so the destructor cannot report a second
        // time.
        if (m_done) std::exchange(m_done, nullptr)(Succeeded());
    }

private:
    std::function<void(bool)> m_done;
};

constexpr char kSignOffWarning[] = "Frame/Warnings/SignOffWarning";

}  // namespace

CProgramSignIn::CProgramSignIn(CServerConnection& connection, CMultiDicomDocManager& documents, CScheduler& http,
                               CIpcSession& session, std::function<void(std::function<void()>)> post)
    : m_connection(connection),
      m_documents(documents),
      m_http(http),
      m_session(session),
      m_post(std::move(post)),
      m_owner(std::make_shared<SOwner>()) {
    m_owner->signIn = this;
}

CProgramSignIn::~CProgramSignIn() {
    // Waits for a PostWhileAlive that is just posting on another thread. Later calls see the null
    // pointer and return, and tasks already queued see it when they run.
    std::lock_guard lock(m_owner->lock);
    m_owner->signIn = nullptr;
}

// Checks the owner twice: here before m_post is used, and again when the task runs, because the
// object may be destroyed in between. The lock is held while posting, so m_post must queue the
// function and not run it inline: the function takes the same non-recursive mutex.
void CProgramSignIn::PostWhileAlive(const std::shared_ptr<SOwner>& owner, std::function<void(CProgramSignIn&)> task) {
    std::lock_guard lock(owner->lock);
    if (!owner->signIn || !owner->signIn->m_post) return;
    owner->signIn->m_post([owner, task = std::move(task)] {
        CProgramSignIn* signIn = nullptr;
        {
            // The lock covers only the reading of the pointer. The task may reach SendSignOff, and
            // a logout task that ended within Add would come back to PostWhileAlive on this thread
            // and lock the mutex a second time.
            std::lock_guard hold(owner->lock);
            signIn = owner->signIn;
        }
        // The user-interface thread is also the one that destroys it.
        if (signIn) task(*signIn);
    });
}

bool CProgramSignIn::Login(const std::string& scheme, const std::string& host, uint16_t port,
                           const std::string& userName, const std::string& sessionId, const std::string& password,
                           const std::string& rights) {
    // An empty session id means a sign-in by name and password; the rights text is not used on
    // this way, since the finished record brings its own.
    if (sessionId.empty()) {
        SLoginRecord record;
        record.scheme = scheme;
        record.host = host;
        record.port = port;
        record.userName = userName;
        record.password = password;
        // Queued; the task's end sets the outcome (it may end before Add returns).
        m_connection.SetLoginState(kLoginSigningIn);
        m_http.Add(new CLoginNewTask(m_connection, std::move(record)));
        return true;
    }
    // Taking over a session runs on the calling thread, so the archive's data have been read, or
    // have failed to be read, before Login returns. The result true means taken up, not signed in.
    const int error = Adopt(scheme, host, port, userName, sessionId, rights);
    // A partner that asked for the session hears how it went.
    if (error != kAlreadyCurrent) m_session.NotifyLoginState(error == 0, error);
    return true;
}

int CProgramSignIn::Adopt(const std::string& scheme, const std::string& host, uint16_t port,
                          const std::string& userName, const std::string& sessionId, const std::string& rights) {
    // All five values must match for the session to count as the one in use. The rights are not
    // compared, so repeating the current session with another rights text leaves the connection's
    // rights as they are.
    const SServerAddress current = m_connection.Configured();
    if (current.scheme == scheme && current.host == host && current.port == port &&
        m_connection.SessionId() == sessionId && m_connection.UserName() == userName)
        return kAlreadyCurrent;
    // Another session: the open document belonged to the previous one.
    if (!current.host.empty()) m_documents.CloseDicomDoc(false);
    // The address, session, user and rights are all set before GetServerData, so that the read
    // goes out under the new session and not the previous one.
    m_connection.SetServerUrl(Address(scheme, host, port));
    m_connection.SetSessionId(sessionId);
    m_connection.SetUserName(userName);
    m_connection.SetRights(rights);
    if (m_connection.GetServerData(false)) {
        m_connection.SetLoginState(kLoginSignedIn);
        if (serverDataRead) serverDataRead();
        return 0;
    }
    LogPerfEvent(("sign-in at " + host + " failed").c_str());
    // Undoes the four settings above, so that no half-adopted session stays behind. The document
    // closed earlier is not opened again.
    m_connection.ForgetServer();
    m_connection.SetSessionId("");
    m_connection.SetUserName("");
    m_connection.SetRights("");
    return kUnreachable;
}

void CProgramSignIn::SignInDone(const SLoginRecord& record) {
    const bool success = record.success != 0;
    const int status = record.status;
    // The values are copied because the posted function runs later, when the caller's record may
    // be gone.
    const std::string scheme = record.scheme, host = record.host, user = record.userName, id = record.sessionId;
    const std::string rights = record.rights;
    const uint16_t port = record.port;
    m_post([this, success, status, scheme, host, port, user, id, rights] {
        // One answer: the sign-in's outcome, or the adoption's when the
        // archive cannot be read with the new session.
        int error = success ? 0 : status;
        // A sign-in that failed with status 401 is told as (false, 401). One that succeeded but
        // whose Adopt returns 12030 is told as (false, 12030). If the session is already current,
        // -1 becomes 0 and the partner hears a success, whereas Login stays silent in that case.
        if (success) {
            error = Adopt(scheme, host, port, user, id, rights);
            if (error == kAlreadyCurrent) error = 0;
        }
        m_session.NotifyLoginState(success && error == 0, error);
    });
}

bool CProgramSignIn::ApplyLaunchRights(const std::string& user, const std::string& rights,
                                       const std::string& accessFilter, int32_t rightsVersion) {
    // The leading :: picks the free function; without it the member of the same name would hide
    // it. The access filter is stored only after the rights were accepted, so a refusal keeps the
    // earlier filter.
    if (!::ApplyLaunchRights(m_connection, user, rights, rightsVersion)) {
        LogPerfEvent("launch text rights left out: its user is not the one signed in");
        return false;
    }
    m_accessFilter = accessFilter;
    return true;
}

// Passes its checks in order and answers through Reply at each early exit, so a request gets an
// answer however it ends. The steps that change something, closing the document and the login
// state, come after the checks that only ask.
void CProgramSignIn::Logout(const std::string& transaction, int loginSessionId) {
    // Both defaults must stand for the reader's own sign-off. An empty transaction with id 5 is
    // not own: it gets no question and no farewell, yet Reply still sends it as id 0.
    const bool own = transaction.empty() && loginSessionId == -1;
    if (m_signOff != ESignOff::None) {
        // The one under way answers for itself.
        LogPerfEvent("sign-off refused: one is under way");
        Reply(transaction, loginSessionId, false);
        return;
    }
    if (m_connection.Connected().host.empty()) {
        if (showBox) showBox("Server not found   ", true);
        Reply(transaction, loginSessionId, false);
        return;
    }
    const std::string user = m_connection.UserName();
    if (user.empty()) {
        if (showBox) showBox("You are signed off", true);
        Reply(transaction, loginSessionId, false);
        return;
    }
    if (own && askYesNo && !askYesNo("Hi, " + user + "!\nAre you sure you want to sign off?", kSignOffWarning)) {
        Reply(transaction, loginSessionId, false);
        return;
    }
    // A missing closeDocument counts as a document that closed; only a false answer stops the
    // sign-off here.
    if (closeDocument && !closeDocument()) {
        Reply(transaction, loginSessionId, false);
        return;
    }
    // From here on a request that finds the session gone asks for no sign-in.
    m_connection.SetLoginState(kLoginSigningOff);
    // The name is kept by value because the farewell needs it after the sign-off, possibly much
    // later.
    const SSignOff signOff{transaction, user, loginSessionId, own};
    // The closed document's report unlocks still go with this session: the
    // archive would keep a report locked for a session that ended.
    m_signOff = ESignOff::Waiting;
    // The callback may come on any thread, so it only posts. The check for Waiting on the
    // user-interface thread makes a repeated call harmless, since the first one has already moved
    // the state to Sent.
    const bool waits = afterClosedDocuments && afterClosedDocuments([owner = m_owner, signOff] {
        PostWhileAlive(owner, [signOff](CProgramSignIn& signIn) {
            if (signIn.m_signOff == ESignOff::Waiting) signIn.SendSignOff(signOff);
        });
    });
    if (waits) {
        LogPerfEvent("sign-off waits for the closed study's last requests");
        return;
    }
    SendSignOff(signOff);
}

void CProgramSignIn::SendSignOff(const SSignOff& signOff) {
    // Set before Add, because the task may end before Add returns. Both ways into this method,
    // direct or after waiting, leave the state at Sent until LogoutDone.
    m_signOff = ESignOff::Sent;
    m_http.Add(new CReportedLogoutTask(m_connection, [owner = m_owner, signOff](bool ok) {
        PostWhileAlive(owner, [signOff, ok](CProgramSignIn& signIn) { signIn.LogoutDone(ok, signOff); });
    }));
}

void CProgramSignIn::LogoutDone(bool success, const SSignOff& signOff) {
    // Cleared on failure too, so that the sign-off can be tried again. The session is saved and
    // the farewell shown while the connection still has the user name.
    m_signOff = ESignOff::None;
    if (success) {
        if (saveSession) saveSession();
        if (signOff.own && showBox) showBox("Good bye " + signOff.user + "!", false);
        m_connection.SetUserName("");
    }
    Reply(signOff.transaction, signOff.loginSessionId, success);
}

void CProgramSignIn::Reply(const std::string& transaction, int loginSessionId, bool success) {
    // The reader's own sign-off is told to every partner with the viewer's
    // own transaction and id 0.
    m_session.ReplyIpcLogoff(transaction, transaction.empty() ? 0 : loginSessionId, success);
}
