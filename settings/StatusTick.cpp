#include "settings/StatusTick.h"

#include <algorithm>
#include <chrono>

namespace {
uint64_t SteadyTickMs() {
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}
}  // namespace

CStatusTick::CStatusTick(std::function<uint64_t()> clock)
    : m_clock(clock ? std::move(clock) : std::function<uint64_t()>(SteadyTickMs)) {}

void CStatusTick::SetServer(int which, SStatusServer server) {
    std::lock_guard lock(m_mutex);
    m_servers[Index(which)].server = std::move(server);
}

void CStatusTick::EnableCacheInfo(int which, bool enabled, uint32_t intervalSeconds) {
    std::lock_guard lock(m_mutex);
    SServerState& s = m_servers[Index(which)];
    s.enabled = enabled;
    s.intervalSeconds = intervalSeconds;
}

void CStatusTick::CacheInfoSent(int which) {
    std::lock_guard lock(m_mutex);
    m_servers[Index(which)].sendState = 0;
}

int CStatusTick::SendState(int which) const {
    std::lock_guard lock(m_mutex);
    return m_servers[Index(which)].sendState;
}

uint64_t CStatusTick::LastSent(int which) const {
    std::lock_guard lock(m_mutex);
    return m_servers[Index(which)].last;
}

bool CStatusTick::Enabled(int which) const {
    std::lock_guard lock(m_mutex);
    return m_servers[Index(which)].enabled;
}

bool CStatusTick::SendCacheInfo(int which) {
    IStatusTickHost* host = m_host.load();
    std::lock_guard lock(m_mutex);
    SServerState& s = m_servers[Index(which)];
    if (!host || s.server.host.empty() || s.sendState == kSendRunning) return true;
    if (which == kMainServer) {
        const SStatusServer& prefetch = m_servers[1].server;
        if (s.server.host == prefetch.host && s.server.port == prefetch.port) return true;
    }
    // Running before the start: a post that ends inside it (refused by the
    // pump list, or answered at once) reports its end through CacheInfoSent,
    // which must not be overwritten afterwards, or the state would read
    // running for ever and hold the exit's wait for its whole bound.
    const int before = s.sendState;
    s.sendState = kSendRunning;
    if (!host->StartCacheInfoUpload(which, s.server)) {
        s.sendState = before;
        return true;
    }
    return false;
}

uint64_t CStatusTick::WaitUntilDue(const SServerState& s, uint64_t now, bool changed) const {
    // An unchanged cache is reported ten times less often.
    const uint64_t interval = uint64_t(s.intervalSeconds) * 1000 * (changed ? 1 : 10);
    const uint64_t elapsed = now >= s.last ? now - s.last : 0;
    return elapsed > interval ? 0 : interval - elapsed + 1;
}

void CStatusTick::Tick(bool force) {
    {
        std::lock_guard lock(m_mutex);
        const bool any = m_servers[0].enabled || (m_servers[1].enabled && !m_servers[1].server.host.empty());
        if (!force && !any) return;
    }
    if (m_reentry.fetch_add(1) > 0) return;  // the running tick looks again later
    IStatusTickHost* host = m_host.load();
    if (!host || !host->HasCacheManager()) {
        // Nothing to report; the counter must not stay raised, or every later tick would return.
        m_reentry.store(0);
        return;
    }
    const bool changed = host->CacheIndexChanged();
    std::lock_guard lock(m_mutex);
    host->KillStatusTimer();
    const uint64_t now = m_clock();
    uint64_t wait = 0;  // 0: timer 1002 not re-armed in this tick
    for (int which : {kPrefetchServer, kMainServer}) {
        SServerState& s = m_servers[Index(which)];
        if (!s.enabled && !force) continue;
        const uint64_t due = force ? 0 : WaitUntilDue(s, now, changed);
        if (due > 0) {
            const uint64_t ms = std::clamp<uint64_t>(due, kMinimumWaitMs, UINT32_MAX);
            wait = wait ? std::min(wait, ms) : ms;
            continue;
        }
        const bool nothingStarted = SendCacheInfo(which);
        // The prefetch server's time counts from a started upload; the main
        // server's from a tick that had nothing to start.
        if ((which == kPrefetchServer) != nothingStarted) s.last = now;
    }
    if (wait) host->ArmStatusTimer(uint32_t(wait));
    if (m_reentry.exchange(0) > 1 && !wait) host->ArmStatusTimer(kRetryMs);
}
