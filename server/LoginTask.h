#pragma once
// Sign-in and sign-off as scheduler tasks. A sign-in posts the login form and
// keeps the session id of the "BMSet-Cookie" reply header; when it serves a
// transfer that lost its session, the transfer's task follows it on success
// and is cancelled otherwise. Up to three attempts reach the server; refused
// credentials bring the dialog back without using one. The password lives
// only as long as the form is built and is wiped afterwards.

#include <cstdint>
#include <string>

#include "settings/Scheduler.h"

class CServerConnection;

// Sends one request with the attempt skeleton shared by both tasks.
class CSessionTask : public CSchedulableTask {
public:
    explicit CSessionTask(CServerConnection& connection);

protected:
    // Pause before attempt `next` (1 or 2): 300 ms, then 2000 ms.
    static uint32_t PauseBefore(int next) { return next >= 2 ? 2000 : 300; }
    CServerConnection& m_connection;
};

class CLoginTask : public CSessionTask {
public:
    // followUp: the transfer task to run after a successful sign-in (owned
    // from here on); scheduler: where it goes.
    CLoginTask(CServerConnection& connection, std::string message, CSchedulableTask* followUp, CScheduler* scheduler,
               std::string scheme, std::string host, uint16_t port, std::string userName, bool allowUserChange);
    ~CLoginTask() override;

    void Run() override;
    void Cancel() override;

    bool Succeeded() const { return m_success; }

private:
    enum class EAttempt { Unreached, Sent, Cancelled, Stop };
    EAttempt Attempt(const std::string& requestId, bool lastAttempt);
    // Takes the outcome of the user's last answer as this sign-in's.
    void ShareLastAnswer();

    std::string m_scheme, m_host;
    uint16_t m_port;
    std::string m_sessionId, m_userGiven, m_userEntered, m_rights;
    bool m_allowUserChange;
    std::string m_message;
    CSchedulableTask* m_followUp;
    CScheduler* m_scheduler;
    bool m_success = false;
    bool m_cancelled = false;
    uint64_t m_answersAtStart;  // the connection's sign-in answers when the session was lost
};

// One sign-in that a partner program asked for, fields in the order the
// partner's reply carries them. status: the HTTP status, 666 for a headerless
// reply, 12029 when the server could not be reached.
struct SLoginRecord {
    int success = 0;
    int status = 0;
    std::string sessionId, scheme, host;
    uint16_t port = 0;
    std::string userName;
    std::string password;  // wiped as soon as the form is built
    std::string rights;
};

// Sign-in without a dialog, from the partner's user name and password; the
// application learns the outcome through IServerApp::PartnerSignInDone.
class CLoginNewTask : public CSessionTask {
public:
    CLoginNewTask(CServerConnection& connection, SLoginRecord record);
    ~CLoginNewTask() override;

    void Run() override;
    void Cancel() override;
    const SLoginRecord& Record() const { return m_record; }
    const std::string& Message() const { return m_message; }

private:
    bool Attempt(const std::string& requestId, const std::string& form);

    SLoginRecord m_record;
    std::string m_message;
    bool m_cancelled = false;
};

class CLogoutTask : public CSessionTask {
public:
    explicit CLogoutTask(CServerConnection& connection);
    ~CLogoutTask() override;

    void Run() override;
    bool Succeeded() const { return m_success; }

private:
    bool m_success = false;
};

// The dialog's line for the server: the host, with ":port" unless it is 80.
std::string LoginHostLine(const std::string& host, uint16_t port);
// "reg_user=...&reg_passwd=..." form-encoded; the password text is wiped.
std::string BuildLoginForm(const std::string& user, std::string& password);
