/*
 * Carries a post from its start to its end or to a new sign-in. Start wraps the pump in a
 * CUploadTask that holds a reference to it. When a reply shows that the session is lost,
 * SignInAgainAndRepost queues a login task that carries a fresh upload task for the same pump. The
 * task leaves the session keyword in m_replyKeyword, and SessionLossMessage uses it up.
 */
#include "server/UploadPump.h"

#include <algorithm>

#include "server/LoginTask.h"
#include "server/ServerConnection.h"
#include "server/TransferHost.h"
#include "server/UploadTask.h"

const char* SessionLossText(uint32_t message) {
    return message == kMessagePasswordExpired ? "Password expired. Please relogin." : "Password required.";
}

CUploadPump::CUploadPump(CPumpList& list, CServerConnection& connection, int32_t ownerDocument, int32_t priorityBase,
                         std::string scheme, std::string host, uint16_t port, std::string cookieSessionId,
                         std::string userName)
    : CHttpPump(list, connection.App(), ownerDocument, 0),
      m_connection(connection),
      m_scheme(std::move(scheme)),
      m_host(std::move(host)),
      m_port(port),
      m_cookieSessionId(std::move(cookieSessionId)),
      m_userName(std::move(userName)) {
    std::replace(m_userName.begin(), m_userName.end(), ' ', '_');
    m_priorityBase = priorityBase;
    m_background = 0;
}

void CUploadPump::Finish(uint32_t error, uint32_t code) {
    // Sent on failures too: a subclass that has heard 1000 still hears 0 afterwards, so 0 alone
    // does not prove a success.
    OnResult(kUploadFinished);
    CHttpPump::Finish(error, code);
}

void CUploadPump::Start() {
    if (!JoinList()) return;
    ITransferHost* host = m_connection.TransferHost();
    CScheduler* scheduler = host ? host->HttpScheduler() : nullptr;
    auto* task = new CUploadTask(CRefPtr<CUploadPump>(this), m_connection);
    if (scheduler) {
        scheduler->Add(task);
    } else {
        // No scheduler (a tool without the application): post in this thread.
        task->Run();
        delete task;
    }
}

uint32_t CUploadPump::SessionLossMessage(uint32_t message) {
    // Copied first, because the member is cleared so that a later reply is not judged by this
    // keyword.
    const std::string keyword = m_replyKeyword;
    m_replyKeyword.clear();
    return keyword == "timeout" || keyword == "signedoff" ? uint32_t(kMessagePasswordExpired) : message;
}

void CUploadPump::SignInAgainAndRepost(const char* prompt) {
    // 0 means no expiry and keeps the caller's prompt; "timeout" gives 40400 and its own text
    // instead.
    const uint32_t message = SessionLossMessage(0);
    ITransferHost* host = m_connection.TransferHost();
    CScheduler* scheduler = host ? host->HttpScheduler() : nullptr;
    if (!scheduler) return;
    scheduler->Add(new CLoginTask(m_connection, message != 0 ? SessionLossText(message) : prompt,
                                  new CUploadTask(CRefPtr<CUploadPump>(this), m_connection), scheduler, m_scheme,
                                  m_host, m_port, m_userName, false));
}
