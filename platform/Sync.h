#pragma once
// Locks shared between the user-interface thread and workers. A critical
// section is re-entrant on the thread that holds it. The user-interface thread
// never blocks on one: LockSectionPumping tries it in 1 ms steps and, between
// tries, runs one pass of the pump that the application core installs, so that
// requests which workers send to the message window are served meanwhile.

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

class CCriticalSection {
public:
    // The spin count of the original design is accepted and ignored.
    explicit CCriticalSection(unsigned spinCount = 0) { (void)spinCount; }
    CCriticalSection(const CCriticalSection&) = delete;
    CCriticalSection& operator=(const CCriticalSection&) = delete;

    void Lock() { m_mutex.lock(); }
    bool TryLock() { return m_mutex.try_lock(); }
    void Unlock() { m_mutex.unlock(); }

    // For std::lock_guard / std::unique_lock.
    void lock() { Lock(); }
    bool try_lock() { return TryLock(); }
    void unlock() { Unlock(); }

private:
    std::recursive_mutex m_mutex;
};

// Declares which thread pumps while it waits, and the pump pass it runs (one
// pass over the application and registered messages). Without a pump, or on
// any other thread, LockSectionPumping is a plain blocking lock.
void SetLockPump(std::thread::id uiThread, std::function<void()> pumpPass);
void ClearLockPump();

// Returns with the section held; the caller leaves it with Unlock().
void LockSectionPumping(CCriticalSection& section);

// Whether the calling thread is the one that pumps while it waits, and one
// pass of its pump (nothing elsewhere).
bool IsLockPumpThread();
void RunLockPumpPass();
// Whether the calling thread is inside such a pass: a handler that would tear
// down what the waiting code up the stack still uses defers itself then.
bool InLockPumpPass();
