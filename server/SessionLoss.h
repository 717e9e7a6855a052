#pragma once
// What every pump does when a reply carried the server's session keyword:
// "norights" shows its message; any other keyword signs in again and then
// runs the transfer's task once more.

#include <cstdint>
#include <functional>
#include <string>

class CHttpPump;
class CSchedulableTask;
class CScheduler;
class CServerConnection;

// The error a pump ends with on "norights" (the message's number).
enum : uint32_t { kTransferNoRights = 40040 };

// 40400 for "timeout" and "signedoff", else 40401.
uint32_t SessionLossMessageOf(const std::string& keyword);

// Shows "You have no rights to communicate with this server".
void ShowNoRights(CServerConnection& connection);

// False when no sign-in can start (no HTTP scheduler, or the cache-clearing
// mode 2) or the reader is signing or signed off: the caller ends its pump as
// failed instead of leaving it waiting.
bool CanSignInAgain(CServerConnection& connection);
// Queues a sign-in on the HTTP scheduler whose success adds `followUp` to
// `followUpScheduler` (the sign-in owns it from here on).
void StartSignInAgain(CServerConnection& connection, uint32_t message, CSchedulableTask* followUp,
                      CScheduler* followUpScheduler);

// The pump's reply keyword, when it has one (it is cleared): "norights" and a
// session that cannot be signed into again finish the pump as failed; else
// the sign-in starts and `retry`'s task repeats the read on `scheduler`
// afterwards. False when the reply carried no keyword.
bool HandleReplyKeyword(CHttpPump& pump, CServerConnection& connection,
                        const std::function<CSchedulableTask*()>& retry, CScheduler* scheduler);
