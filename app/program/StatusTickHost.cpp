/*
 * Joins the application's status tick to its timer, the cache and the two servers that take
 * cache-state posts. A connect handler gives the tick a server's address and session, enables its
 * posts and ticks at once. An upload then runs as a pump, which gets this object as its sink; the
 * answer's interval goes back to the tick. The per-server records in m_servers link the two
 * halves.
 */
#include "app/program/StatusTickHost.h"

#include "app/shell/QVApp.h"
#include "server/RequestEngine.h"
#include "server/ServerConnection.h"
#include "settings/AppMessages.h"
#include "settings/LogWriter.h"
#include "stream/cache/QVCacheManager.h"

namespace {
// The interval of a server that named none, in seconds.
constexpr uint32_t kDefaultIntervalSeconds = 10;
}  // namespace

// The cache is looked up on each call because it may not be made yet; without one, nothing counts
// as changed.
bool CProgramStatusTickHost::CacheIndexChanged() {
    CQVCacheManager* cache = m_cache();
    return cache && cache->m_indexChanged.load();
}

void CProgramStatusTickHost::KillStatusTimer() {
    if (CQVWnd* window = m_app.MessageWindow()) KillTimer(window->Handle(), appmsg::kTimerStatus);
}

void CProgramStatusTickHost::ArmStatusTimer(uint32_t milliseconds) {
    if (CQVWnd* window = m_app.MessageWindow()) window->RestartStatusTimer(milliseconds);
}

bool CProgramStatusTickHost::StartCacheInfoUpload(int which, const SStatusServer& server) {
    SCacheStateServer& record = m_servers[which == CStatusTick::kPrefetchServer ? 1 : 0];
    // Without a host, or when the server wants no updates, no pump is made and false reports that
    // no post was started.
    if (server.host.empty() || !record.updatesWanted.load()) return false;
    CRefPtr<CSendCacheInfoPump> pump(new CSendCacheInfoPump(m_pumps, m_connection, m_cache(), which, record, *this,
                                                            server.scheme, server.host, server.port,
                                                            server.credential, server.userName));
    pump->Start();
    return true;
}

void CProgramStatusTickHost::CacheStatePosted(int which, bool answered) {
    CStatusTick& tick = m_app.StatusWork();
    // The post is reported as ended even when it got no answer; in that case the tick keeps its
    // earlier interval.
    tick.CacheInfoSent(which);
    if (!answered) return;
    const SCacheStateServer& record = m_servers[which == CStatusTick::kPrefetchServer ? 1 : 0];
    const int32_t refresh = record.refreshTime.load();
    // A refresh time of 30 gives 30 seconds, while 0 or -1 falls back to the default of 10.
    tick.EnableCacheInfo(which, record.updatesWanted.load(),
                         refresh > 0 ? uint32_t(refresh) : kDefaultIntervalSeconds);
}

void CProgramStatusTickHost::OnServerConnected() {
    const SServerAddress server = m_connection.Connected();
    if (server.host.empty()) return;
    CStatusTick& tick = m_app.StatusWork();
    // Address and session go in before posts are enabled and the tick runs, so that tick already
    // has a server to post to.
    tick.SetServer(CStatusTick::kMainServer,
                   {server.scheme, server.host, server.port, m_connection.UserName(), m_connection.SessionId()});
    tick.EnableCacheInfo(CStatusTick::kMainServer, true, kDefaultIntervalSeconds);
    m_app.StatusTick(1);
}

void CProgramStatusTickHost::OnPrefetchServerConnected(const std::string& scheme, const std::string& host,
                                                       uint16_t port) {
    if (host.empty()) return;
    CStatusTick& tick = m_app.StatusWork();
    // The prefetch server has its own user name and session, taken from the engine's record and
    // not from the main connection.
    const SServerRecord record = m_connection.Engine().GetServerRecord(1);
    tick.SetServer(CStatusTick::kPrefetchServer, {scheme, host, port, record.userName, record.sessionId});
    tick.EnableCacheInfo(CStatusTick::kPrefetchServer, true, kDefaultIntervalSeconds);
    m_app.StatusTick(1);
}
