/*
 * Builds the timed locks from a standard mutex and a condition variable: each Lock waits until its
 * object's condition holds and then takes the object under the same internal mutex, so no other
 * thread can slip in between. That internal mutex is held only for the bookkeeping, not for as
 * long as the caller owns the object.
 */
#include "platform/SyncObjects.h"

#include <chrono>
#include <map>

// A depth of 0 means free; owner counts only while depth is above 0.
struct CMutex::SState {
    std::mutex mutex;
    std::condition_variable released;
    std::thread::id owner;
    int depth = 0;
};

namespace {

std::mutex g_namesMutex;
// Weak entries, so the table does not keep a mutex alive: once its last CMutex is gone, the next
// one of that name starts with a fresh state.
std::map<std::string, std::weak_ptr<CMutex::SState>> g_names;

template <class Pred>
bool WaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, unsigned timeoutMs, Pred ready) {
    // The infinite value is handled apart, as otherwise it would be a finite wait of about 49
    // days. A timeout of 0 tests the condition once.
    if (timeoutMs == kWaitInfinite) {
        cv.wait(lock, ready);
        return true;
    }
    return cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
}

}  // namespace

CMutex::CMutex(bool initiallyOwn, const std::string& name) {
    if (!name.empty()) {
        std::lock_guard lock(g_namesMutex);
        // Lookup and creation happen under one hold of g_namesMutex, so two threads cannot make
        // two states for one name.
        std::weak_ptr<SState>& slot = g_names[name];
        m_state = slot.lock();
        if (!m_state) {
            m_state = std::make_shared<SState>();
            slot = m_state;
        }
    } else {
        m_state = std::make_shared<SState>();
    }
    // Does not wait: if another thread holds the named mutex, the object is created without owning
    // it.
    if (initiallyOwn) Lock(0);
}

bool CMutex::Lock(unsigned timeoutMs) {
    const auto me = std::this_thread::get_id();
    std::unique_lock lock(m_state->mutex);
    // Tested before the wait, or the owner would wait for itself. Two Locks need two Unlocks.
    if (m_state->depth > 0 && m_state->owner == me) {
        ++m_state->depth;
        return true;
    }
    if (!WaitFor(m_state->released, lock, timeoutMs, [&] { return m_state->depth == 0; })) return false;
    m_state->owner = me;
    m_state->depth = 1;
    return true;
}

bool CMutex::Unlock() {
    std::unique_lock lock(m_state->mutex);
    if (m_state->depth == 0 || m_state->owner != std::this_thread::get_id()) return false;
    if (--m_state->depth == 0) {
        m_state->owner = {};
        lock.unlock();
        m_state->released.notify_one();
    }
    return true;
}

CEvent::CEvent(bool initiallySignalled, bool manualReset) : m_signalled(initiallySignalled), m_manual(manualReset) {}

bool CEvent::Lock(unsigned timeoutMs) {
    std::unique_lock lock(m_mutex);
    if (!WaitFor(m_changed, lock, timeoutMs, [&] { return m_signalled; })) return false;
    // Taking the signal back under the lock lets just one waiter through; two SetEvent calls
    // before a Lock still count as one signal.
    if (!m_manual) m_signalled = false;
    return true;
}

bool CEvent::SetEvent() {
    {
        std::lock_guard lock(m_mutex);
        m_signalled = true;
    }
    if (m_manual) m_changed.notify_all();
    else m_changed.notify_one();
    return true;
}

bool CEvent::ResetEvent() {
    std::lock_guard lock(m_mutex);
    m_signalled = false;
    return true;
}

CSemaphore::CSemaphore(int32_t initialCount, int32_t maximumCount)
    : m_count(initialCount < 0 ? 0 : initialCount), m_maximum(maximumCount < 1 ? 1 : maximumCount) {
    // Initial 5 with maximum 3 starts at 3.
    if (m_count > m_maximum) m_count = m_maximum;
}

bool CSemaphore::Lock(unsigned timeoutMs) {
    std::unique_lock lock(m_mutex);
    if (!WaitFor(m_changed, lock, timeoutMs, [&] { return m_count > 0; })) return false;
    --m_count;
    return true;
}

bool CSemaphore::Unlock() {
    {
        std::lock_guard lock(m_mutex);
        if (m_count >= m_maximum) return false;
        ++m_count;
    }
    m_changed.notify_one();
    return true;
}

int32_t CSemaphore::Count() {
    std::lock_guard lock(m_mutex);
    return m_count;
}

// The object is tried before the first pass, so a free one is taken without pumping. No internal
// mutex is held during a pass, so a handler may release the object.
void LockPumping(CSyncObject& object) {
    if (!IsLockPumpThread()) {
        object.Lock(kWaitInfinite);
        return;
    }
    // A failed timed try counts as not held; the wait goes on.
    while (!object.Lock(1)) RunLockPumpPass();
}
