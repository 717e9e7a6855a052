#pragma once
// CWorkTaskForMakeSpace: the one pending eviction task of the cache. It runs
// on the image scheduler and takes, when it starts, whatever space requests
// have gathered since it was queued, so that a burst of requests costs one
// eviction pass.

#include "settings/Scheduler.h"

class CCorvaneConnectApp;

class CWorkTaskForMakeSpace final : public CSchedulableTask {
public:
    static constexpr int32_t kUrgentPriority = 700;
    static constexpr int32_t kNormalPriority = 100;

    CWorkTaskForMakeSpace(CCorvaneConnectApp& app, bool urgent);
    // A task cancelled before it ran unregisters itself, so that the next
    // request queues a new one.
    ~CWorkTaskForMakeSpace() override;
    void Run() override;

private:
    CCorvaneConnectApp& m_app;
};
