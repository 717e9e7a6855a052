#pragma once
// The prefetch: the prefetch server record (its own session on the server
// the machine's "Local/Prefetch/Server" names, kept in the engine's record
// 1) and one prefetch run, which asks that server for a launch text of the
// studies to fetch next and hands it to the prefetch document's evaluation.
//
// Both replies come from outside: the session page's text is read as a
// launch text whose session id and user name go into request headers (no
// control characters), and the run's reply is read to a bounded length
// before it is evaluated.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/net/NetSession.h"
#include "server/IpcSession.h"

class CRequestEngine;
class CServerConnection;

// The page of both prefetch requests: the session's GET and the run's POST.
inline constexpr char kPrefetchPage[] = "/cases/index.jsp?cPreFetch=true";
// The longest reply either request reads.
inline constexpr size_t kPrefetchSessionReplyLimit = 64u << 10;
inline constexpr size_t kPrefetchReplyLimit = 16u << 20;

struct SPrefetchAddress {
    std::string scheme = "http", host;
    uint16_t port = 0;
};

// The session page's answer, a launch text: "SessionID" and "UserName" when
// present, "Local" TRUE (without case) or not. `usable` is false when a
// value holds a control character (the whole answer is refused then).
struct SPrefetchSessionReply {
    bool usable = true;
    bool hasSessionId = false, hasUserName = false;
    std::string sessionId, userName;
    bool local = false;
};
SPrefetchSessionReply ReadPrefetchSessionReply(const std::string& text);

// The studies partner programs asked to have prefetched, each followed by
// ";", and the form body that names them (empty: none, the request goes
// without a body). Every value is form-encoded.
struct SPrefetchStudies {
    std::string uids, accessions, patientIds;
};
SPrefetchStudies CollectPrefetchStudies(const std::vector<CIpcSession::SPrefetchEntry>& entries);
std::string PrefetchRequestBody(const SPrefetchStudies& studies);

// The prefetch server record. Connecting opens the session with one GET of
// the prefetch page, whose answer gives the session id and the user name;
// the record then sends with them (engine record 1). Any thread.
class CPrefetchServer {
public:
    explicit CPrefetchServer(CServerConnection& connection);
    ~CPrefetchServer();
    CPrefetchServer(const CPrefetchServer&) = delete;
    CPrefetchServer& operator=(const CPrefetchServer&) = delete;

    void SetConfigured(const SPrefetchAddress& address);
    SPrefetchAddress Configured() const;
    SPrefetchAddress Connected() const;
    // -1 while connecting, 0 failed or not connected, 1 connected.
    int32_t State() const;
    bool IsLocal() const;
    // The record connected to the configured server: true at once when it
    // is, else disconnects and opens the session anew.
    bool Connect(bool local);
    // With the local value kept from the last connect.
    bool Connect() { return Connect(IsLocal()); }
    // GET of the prefetch page with the session id; on status 200 the answer
    // may replace the session id, user name and local value, and the engine's
    // record 1 sends with them. error: the network failure, if any.
    bool OpenSession(const SPrefetchAddress& address, std::string& sessionId, std::string& userName, bool& local,
                     ENetError& error);
    // Closes the record and drops the session's own hold (the transfers
    // still running hold theirs); the connected scheme and port stay.
    void Disconnect();
    // After each connect (on the connecting thread): the cache-state posts
    // to the prefetch server start.
    std::function<void(const SPrefetchAddress& server)> onConnected;

private:
    CServerConnection& m_connection;
    CRequestEngine& m_engine;
    mutable std::mutex m_mutex;
    SPrefetchAddress m_configured, m_connected;
    std::string m_sessionId, m_userName;  // the wanted values
    bool m_local = false;
    int32_t m_state = 0;
};

// The room a prefetch request may fill: the cache's free room, or none when
// that is less than a hundredth of the cache.
uint64_t PrefetchSpaceBudget(uint64_t maximum, uint64_t used);

// What a prefetch run needs of the program.
class IPrefetchRunHost {
public:
    virtual ~IPrefetchRunHost() = default;
    // The prefetch cycle counter raised by one; the new value.
    virtual int32_t NextCycle() = 0;
    // Until the transfers are idle; false when the prefetch is to stop.
    virtual bool WaitIdle() = 0;
    // The pending prefetch list with its expired entries removed.
    virtual std::vector<CIpcSession::SPrefetchEntry> TakePendingStudies() = 0;
    // Once the list is read, before it is evaluated: the room the prefetch
    // may fill is taken from the cache as it is now (PrefetchSpaceBudget).
    virtual void SetSpaceBudget() = 0;
    // The answer evaluated into the prefetch document (prefetch mode); the
    // evaluation's result (4: the cycle's time ran out, ask again).
    virtual int Evaluate(const std::string& launchText) = 0;
    virtual void SaveCacheIndex() = 0;
    virtual void Log(const std::string& line) = 0;
};

// One run: 0 when it ended normally (also when told to stop), 1 when it
// stopped on a failure (no connection, a status other than 200, a reply
// that could not be read whole).
// The prefetch list request holds the prefetch session (record 1) until its
// reply is read, however it ends.
int RunPrefetchRequest(CServerConnection& connection, IPrefetchRunHost& host);
