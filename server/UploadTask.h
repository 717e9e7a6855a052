#pragma once
// The POST of an upload pump's body: up to three tries with pauses, the reply
// handed to the pump, the session keyword stored for it. Every way the post
// can fail reaches the pump as OnResult(1000) before it finishes, so that no
// subclass takes a post that never arrived for a success.

#include <atomic>
#include <cstdint>

#include "settings/ReferenceCounted.h"
#include "settings/Scheduler.h"

class CUploadPump;
class CServerConnection;

class CUploadTask : public CSchedulableTask {
public:
    CUploadTask(CRefPtr<CUploadPump> pump, CServerConnection& connection);
    ~CUploadTask() override;

    void Run() override;
    // Cancelled: the pump finishes without error and is forgotten.
    void Cancel() override;
    void SetOwner(int32_t owner) override;

    // 0 posted; 1 no body; 2 cancelled or a status other than 200 after the
    // last try; 3 the request failed; 4 the server could not be reached; 5
    // headerless reply; 7 offline.
    int Result() const { return m_result; }

private:
    // Clears the pump's task fields and finishes it once; failed: OnResult(1000) first.
    void FinishPump(bool failed);

    CRefPtr<CUploadPump> m_pump;
    CServerConnection& m_connection;
    int m_result = 0;
    std::atomic<bool> m_finished{false};
};
