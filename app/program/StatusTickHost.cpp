#include "app/program/StatusTickHost.h"

#include "app/shell/QVApp.h"
#include "settings/AppMessages.h"
#include "settings/LogWriter.h"
#include "stream/cache/QVCacheManager.h"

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
    LogPerfEvent(("cache state for " + std::string(which == CStatusTick::kPrefetchServer ? "prefetch" : "main") +
                  " server " + server.host + " not sent: no cache-state upload yet")
                     .c_str());
    return false;
}
