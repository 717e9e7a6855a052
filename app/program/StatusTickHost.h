#pragma once
// What the application's status tick needs, answered by the program: its
// cache and whether the cache's index changed, timer 1002 of the message
// window that brings the next tick, and the cache-state posts to the main and
// the prefetch server, whose answers set how often the next ones go.

#include <functional>

#include "server/CacheStatePost.h"
#include "settings/StatusTick.h"

class CQVApp;
class CQVCacheManager;
class CPumpList;
class CServerConnection;

class CProgramStatusTickHost final : public IStatusTickHost, public ICacheStateSink {
public:
    // The cache is the program's, made once the application read its settings.
    CProgramStatusTickHost(CQVApp& app, CServerConnection& connection, CPumpList& pumps,
                           std::function<CQVCacheManager*()> cache)
        : m_app(app), m_connection(connection), m_pumps(pumps), m_cache(std::move(cache)) {}

    bool HasCacheManager() override { return m_cache() != nullptr; }
    bool CacheIndexChanged() override;
    void KillStatusTimer() override;
    void ArmStatusTimer(uint32_t milliseconds) override;
    bool StartCacheInfoUpload(int which, const SStatusServer& server) override;

    // On a transfer thread: the post ended; the tick may start the next.
    void CacheStatePosted(int which, bool answered) override;

    // The main server's data were read (signed in): its cache-state posts
    // start, the first one now.
    void OnServerConnected();
    // The prefetch server's session is open: its cache-state posts start.
    void OnPrefetchServerConnected(const std::string& scheme, const std::string& host, uint16_t port);

    // What each server said (0 main, 1 prefetch).
    const SCacheStateServer& Server(int which) const { return m_servers[which == 1 ? 1 : 0]; }

private:
    CQVApp& m_app;
    CServerConnection& m_connection;
    CPumpList& m_pumps;
    std::function<CQVCacheManager*()> m_cache;
    SCacheStateServer m_servers[2];
};
