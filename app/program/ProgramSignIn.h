#pragma once
// The program's road to the archive's sessions for the study commands and
// the partners: "Login" with a session id takes that session over (the open
// document belonged to the previous one), with a user name and password it
// signs in as a task whose end comes back through SignInDone; a partner's
// "logoff" signs off and is answered when the sign-off ended.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "server/IPCParser.h"

class CMultiDicomDocManager;
class CIpcSession;
class CScheduler;
class CServerConnection;
struct SLoginRecord;

class CProgramSignIn {
public:
    // post: runs a function on the user-interface thread.
    CProgramSignIn(CServerConnection& connection, CMultiDicomDocManager& documents, CScheduler& http,
                   CIpcSession& session, std::function<void(std::function<void()>)> post);
    ~CProgramSignIn();
    CProgramSignIn(const CProgramSignIn&) = delete;
    CProgramSignIn& operator=(const CProgramSignIn&) = delete;

    // The sign-in of the "Login" command; true when it was taken up. A
    // session taken over brings its rights text ("?": not known) with it;
    // when the archive cannot be reached with it, the server, the session,
    // the user and the rights are forgotten.
    bool Login(const std::string& scheme, const std::string& host, uint16_t port, const std::string& userName,
               const std::string& sessionId, const std::string& password, const std::string& rights = "?");
    // A user-name and password sign-in ended (any thread): the partner hears
    // of it and on success the connection takes the new session.
    void SignInDone(const SLoginRecord& record);
    // The sign-off: without a server or a signed-in user the reader is told
    // so; the reader's own sign-off (no transaction) is asked first ("Sign
    // Off" warning) and ends with a farewell, a partner's is neither; the
    // open document closes first (one that refuses stops the sign-off), and
    // the sign-off goes to the archive only once the closed document's last
    // requests ended (a dead archive ends them with the request time-out).
    // After a sign-off the archive answered, the window layout and the
    // settings are saved, and the session's user is gone. The
    // partner's transaction is answered with the outcome (empty: nobody to
    // answer). A sign-off asked for while one is under way is refused.
    void Logout(const std::string& transaction = {}, int loginSessionId = -1);

    // An opened launch text's rights and access filter count only for the
    // user signed in; true when they were taken.
    bool ApplyLaunchRights(const std::string& user, const std::string& rights, const std::string& accessFilter,
                           int32_t rightsVersion = 0);
    const std::string& AccessFilter() const { return m_accessFilter; }

    // The application's roads for the sign-off (null: left out).
    // A box with OK (stop: the stop icon, else the information icon).
    std::function<void(const std::string& text, bool stop)> showBox;
    // The question with the "don't ask again" switch of `key`; true: yes.
    std::function<bool(const std::string& text, const std::string& key)> askYesNo;
    // The archive's data were read with a session taken over: what depends
    // on the server (the user's profile with the archive's version) follows.
    std::function<void()> serverDataRead;
    // Closes the current document; false when it refused.
    std::function<bool()> closeDocument;
    // A closed document still sends its last requests with the session (the
    // report unlocks): the archive must have them before it hears the
    // sign-off. Runs its argument, on any thread, once the closed documents
    // are gone; false when none is going (then nothing runs).
    std::function<bool(std::function<void()>)> afterClosedDocuments;
    // The window layout and the settings, saved.
    std::function<void()> saveSession;

    // A sign-off waits for the closed documents before it goes to the archive.
    bool SignOffWaiting() const { return m_signOff == ESignOff::Waiting; }

private:
    // The session becomes the connection's and the archive's data are read:
    // 0, kUnreachable (server, session, user and rights then forgotten), or
    // kAlreadyCurrent when it is the session in use.
    static constexpr int kUnreachable = 12030, kAlreadyCurrent = -1;
    int Adopt(const std::string& scheme, const std::string& host, uint16_t port, const std::string& userName,
              const std::string& sessionId, const std::string& rights);
    struct SSignOff {
        std::string transaction, user;
        int loginSessionId = -1;
        bool own = false;
    };
    // The sign-off request goes to the archive.
    void SendSignOff(const SSignOff& signOff);
    void LogoutDone(bool success, const SSignOff& signOff);
    struct SOwner;
    // Runs `task` on the user-interface thread while the owner's object lives (any thread).
    static void PostWhileAlive(const std::shared_ptr<SOwner>& owner, std::function<void(CProgramSignIn&)> task);
    void Reply(const std::string& transaction, int loginSessionId, bool success);

    CServerConnection& m_connection;
    CMultiDicomDocManager& m_documents;
    CScheduler& m_http;
    CIpcSession& m_session;
    std::function<void(std::function<void()>)> m_post;
    std::string m_accessFilter;
    enum class ESignOff { None, Waiting, Sent };
    ESignOff m_signOff = ESignOff::None;  // user-interface thread
    // Work that other threads hand back reaches this object only while it
    // lives: the destructor clears the owner under the lock.
    struct SOwner {
        std::mutex lock;
        CProgramSignIn* signIn = nullptr;
    };
    std::shared_ptr<SOwner> m_owner;
};
