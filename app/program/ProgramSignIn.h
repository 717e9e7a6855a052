#pragma once
// The program's road to the archive's sessions for the study commands and
// the partners: "Login" with a session id takes that session over (the open
// document belonged to the previous one), with a user name and password it
// signs in as a task whose end comes back through SignInDone; a partner's
// "logoff" signs off and is answered when the sign-off ended.

#include <functional>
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

    // The sign-in of the "Login" command; true when it was taken up.
    bool Login(const std::string& scheme, const std::string& host, uint16_t port, const std::string& userName,
               const std::string& sessionId, const std::string& password);
    // A user-name and password sign-in ended (any thread): the partner hears
    // of it and on success the connection takes the new session.
    void SignInDone(const SLoginRecord& record);
    // Signs off at the connected archive; the partner's transaction is
    // answered with the outcome (empty: nobody to answer).
    void Logout(const std::string& transaction = {}, int loginSessionId = -1);

private:
    CServerConnection& m_connection;
    CMultiDicomDocManager& m_documents;
    CScheduler& m_http;
    CIpcSession& m_session;
    std::function<void(std::function<void()>)> m_post;
};
