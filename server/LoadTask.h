#pragma once
// Starts a pump on a scheduler thread. A load task dropped before it ran
// (cancelled with its document) still ends its pump, so that nothing waits
// for a transfer that never began.

#include "settings/ReferenceCounted.h"
#include "settings/Scheduler.h"

class CHttpPump;
class ITransferHost;

class CLoadTask : public CSchedulableTask {
public:
    // host: keeps the owner document's count of pending loads (may be null).
    CLoadTask(CRefPtr<CHttpPump> pump, int32_t priority, ITransferHost* host = nullptr);
    ~CLoadTask() override;

    void Run() override;
    void SetOwner(int32_t owner) override;

private:
    CRefPtr<CHttpPump> m_pump;
    ITransferHost* m_host;
    bool m_ran = false;
};
