#pragma once
// Waitable lock objects beside the critical section: mutexes (named ones
// shared by name within the process), events and semaphores, each with a
// timed Lock. LockPumping takes any of them the way LockSectionPumping takes
// a critical section: a plain wait on other threads; on the thread that
// pumps, 1 ms tries with one pump pass between them.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/Sync.h"

constexpr unsigned kWaitInfinite = 0xFFFFFFFFu;

class CSyncObject {
public:
    virtual ~CSyncObject() = default;
    // True when the object was taken within the time (kWaitInfinite: no limit).
    virtual bool Lock(unsigned timeoutMs = kWaitInfinite) = 0;
    virtual bool Unlock() = 0;
};

// Re-entrant on the thread that holds it. Mutexes of one non-empty name are
// one lock within the process.
class CMutex final : public CSyncObject {
public:
    explicit CMutex(bool initiallyOwn = false, const std::string& name = {});
    bool Lock(unsigned timeoutMs = kWaitInfinite) override;
    // False when the calling thread does not hold it.
    bool Unlock() override;

    struct SState;

private:
    std::shared_ptr<SState> m_state;
};

// Manual-reset events stay signalled until reset; auto-reset events let one
// waiter through per signal.
class CEvent final : public CSyncObject {
public:
    explicit CEvent(bool initiallySignalled = false, bool manualReset = false);
    bool Lock(unsigned timeoutMs = kWaitInfinite) override;
    bool Unlock() override { return true; }
    bool SetEvent();
    bool ResetEvent();

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_signalled;
    bool m_manual;
};

class CSemaphore final : public CSyncObject {
public:
    CSemaphore(int32_t initialCount, int32_t maximumCount);
    bool Lock(unsigned timeoutMs = kWaitInfinite) override;
    // Gives one count back; false at the maximum.
    bool Unlock() override;
    int32_t Count();

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int32_t m_count;
    int32_t m_maximum;
};

// Returns with the object held; the caller releases it with its Unlock.
void LockPumping(CSyncObject& object);
// A critical section is pumped for too: entering it blocking on the pumping
// thread would deadlock against a holder that sends to that thread.
inline void LockPumping(CCriticalSection& section) { LockSectionPumping(section); }
