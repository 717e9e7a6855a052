#pragma once
// CWorkTask: a scheduler task that runs one function with its data. The
// object form hands the function the task's scheduling state (0 running,
// 1 asked to yield, 2 cancelled), which long work polls; its keep flag tells
// the scheduler whether the task may be asked to yield. The plain form hands
// the function the task's cancel flag instead.

#include <atomic>
#include <cstdint>

#include "platform/Sync.h"
#include "settings/Scheduler.h"

class CWorkTask : public CSchedulableTask {
public:
    using PlainFunction = bool (*)(void* data, const std::atomic<bool>* cancelFlag);
    using ObjectFunction = bool (*)(void* object, const std::atomic<int32_t>* state);

    CWorkTask(int32_t priority, int32_t owner, PlainFunction function, void* data);
    CWorkTask(int32_t priority, int32_t owner, ObjectFunction function, void* object, bool keep);

    void Cancel() override;
    bool CanYield() override { return m_keep; }
    void Run() override;

    bool GetResult() const { return m_result; }
    bool IsCancelFlagSet() const { return m_cancelFlag.load(std::memory_order_acquire); }

    // For deterministic schedulers in tests: asks the task to yield as the
    // real scheduler does when more urgent work waits.
    void RequestYieldForTest() { SetState(kTaskYieldRequested); }

protected:
    CCriticalSection m_taskLock{0};

private:
    PlainFunction m_plain = nullptr;
    ObjectFunction m_function = nullptr;
    void* m_data;
    bool m_keep = false;
    std::atomic<bool> m_cancelFlag{false};
    bool m_result = false;
};
