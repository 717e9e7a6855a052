#pragma once
// What the application's status tick needs, answered by the program: its
// cache and whether the cache's index changed, and timer 1002 of the message
// window that brings the next tick. The cache-state upload itself has no
// pump yet: an upload that is due is logged and counts as not started.

#include <functional>

#include "settings/StatusTick.h"

class CQVApp;
class CQVCacheManager;

class CProgramStatusTickHost final : public IStatusTickHost {
public:
    // The cache is the program's, made once the application read its settings.
    CProgramStatusTickHost(CQVApp& app, std::function<CQVCacheManager*()> cache)
        : m_app(app), m_cache(std::move(cache)) {}

    bool HasCacheManager() override { return m_cache() != nullptr; }
    bool CacheIndexChanged() override;
    void KillStatusTimer() override;
    void ArmStatusTimer(uint32_t milliseconds) override;
    bool StartCacheInfoUpload(int which, const SStatusServer& server) override;

private:
    CQVApp& m_app;
    std::function<CQVCacheManager*()> m_cache;
};
