#pragma once
// The periodic status work of the application: the local cache's state is
// posted to the main server and to the prefetch server, each at its own
// interval, ten times less often while the cache reports no change. Runs on
// the user-interface thread from the 60-second timer, from timer 1002 of the
// message window and from callers of the service interface; a tick that
// arrives while one runs (through message pumping inside an upload) returns
// at once and makes the running one look again 10 s later.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

// A server that takes cache-state uploads.
struct SStatusServer {
    std::string scheme;
    std::string host;
    uint16_t port = 0;
    std::string userName;
    std::string credential;  // the session's second credential text
};

// What the tick needs of the application, its cache and the transfer layer.
class IStatusTickHost {
public:
    virtual ~IStatusTickHost() = default;
    virtual bool HasCacheManager() = 0;
    // The cache's index-changed flag.
    virtual bool CacheIndexChanged() = 0;
    // Timer 1002 of the message window.
    virtual void KillStatusTimer() = 0;
    virtual void ArmStatusTimer(uint32_t milliseconds) = 0;
    // Starts the cache-state upload to the server (0 main, 1 prefetch); its
    // end is reported with CStatusTick::CacheInfoSent. False when no upload
    // could be made.
    virtual bool StartCacheInfoUpload(int which, const SStatusServer& server) = 0;
};

class CStatusTick {
public:
    enum : int { kMainServer = 0, kPrefetchServer = 1 };
    static constexpr int kSendRunning = 10;
    static constexpr uint32_t kRetryMs = 10000;
    static constexpr uint32_t kMinimumWaitMs = 1000;

    // clock: a 64-bit tick count in milliseconds (tests drive it).
    explicit CStatusTick(std::function<uint64_t()> clock = {});

    // Not owned; null stops the work (there is then no cache to report).
    void SetHost(IStatusTickHost* host) { m_host.store(host); }
    // The server records the connection fills; an empty host clears one.
    void SetServer(int which, SStatusServer server);
    // A connection that reads the server data switches the uploads of that
    // server on with an interval of 10 s (or off).
    void EnableCacheInfo(int which, bool enabled, uint32_t intervalSeconds = 10);
    // The upload of that server ended (its pump resets the send state).
    void CacheInfoSent(int which);

    // The tick; force posts to both servers now.
    void Tick(bool force);
    // Starts an upload to that server: true when nothing was started (no
    // host, an upload still running, or the main server is the prefetch
    // server, whose upload covers it).
    bool SendCacheInfo(int which);

    int SendState(int which) const;
    uint64_t LastSent(int which) const;
    bool Enabled(int which) const;

private:
    struct SServerState {
        SStatusServer server;
        bool enabled = false;
        uint32_t intervalSeconds = 10;
        uint64_t last = 0;
        int sendState = 0;
    };
    static int Index(int which) { return which == kPrefetchServer ? 1 : 0; }
    // The wait until an upload is due; 0 when it is due now.
    uint64_t WaitUntilDue(const SServerState& s, uint64_t now, bool changed) const;

    std::function<uint64_t()> m_clock;
    std::atomic<IStatusTickHost*> m_host{nullptr};
    std::atomic<int> m_reentry{0};
    // Serialises the tick against threads that touch the servers' state.
    mutable std::recursive_mutex m_mutex;
    SServerState m_servers[2];
};
