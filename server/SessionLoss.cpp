/*
 * Turns the keyword a reply left in a pump into its consequence: a message about missing rights, a
 * failed transfer, or a new sign-in with the request queued behind it. HandleReplyKeyword consults
 * CanSignInAgain before it calls StartSignInAgain, and that order is required.
 */
#include "server/SessionLoss.h"

#include "server/HttpPump.h"
#include "server/LoginTask.h"
#include "server/ServerApp.h"
#include "server/ServerConnection.h"
#include "server/TransferHost.h"
#include "server/UploadPump.h"

uint32_t SessionLossMessageOf(const std::string& keyword) {
    return keyword == "timeout" || keyword == "signedoff" ? uint32_t(kMessagePasswordExpired)
                                                          : uint32_t(kMessagePasswordRequired);
}

void ShowNoRights(CServerConnection& connection) {
    connection.App().ShowMessage("You have no rights to communicate with this server", "Error", true);
}

bool CanSignInAgain(CServerConnection& connection) {
    // The reader ended the session on purpose: a request still out with it
    // (the closed study's report unlock) fails instead of asking to sign in.
    const ELoginState state = connection.LoginState();
    // A failed sign-off is not listed, so the session then counts as still wanted and may be asked
    // for again.
    if (state == kLoginSigningOff || state == kLoginSignedOff) return false;
    ITransferHost* host = connection.TransferHost();
    return host && host->HttpScheduler() && host->ClearCacheMode() != 2;
}

// Uses the transfer host and its scheduler unchecked, so CanSignInAgain must have said yes. The
// server in use is preferred over the configured one.
void StartSignInAgain(CServerConnection& connection, uint32_t message, CSchedulableTask* followUp,
                      CScheduler* followUpScheduler) {
    const SServerAddress server =
        connection.Connected().host.empty() ? connection.Configured() : connection.Connected();
    connection.TransferHost()->HttpScheduler()->Add(new CLoginTask(connection, SessionLossText(message), followUp,
                                                                   followUpScheduler, server.scheme, server.host,
                                                                   server.port, connection.UserName(), false));
}

bool HandleReplyKeyword(CHttpPump& pump, CServerConnection& connection,
                        const std::function<CSchedulableTask*()>& retry, CScheduler* scheduler) {
    const std::string keyword = pump.m_replyKeyword;
    if (keyword.empty()) return false;
    // Cleared at once so that the same keyword is not handled twice.
    pump.m_replyKeyword.clear();
    if (keyword == "norights") {
        ShowNoRights(connection);
        pump.Finish(kTransferNoRights, kTransferNoRights);
        return true;
    }
    const uint32_t message = SessionLossMessageOf(keyword);
    if (!CanSignInAgain(connection) || !scheduler) {
        pump.Finish(message, message);
        return true;
    }
    // The retry is built only here, so the branches that finish the pump leave no task behind to
    // delete.
    StartSignInAgain(connection, message, retry(), scheduler);
    return true;
}
