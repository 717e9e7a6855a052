#include "platform/Sync.h"

#include <atomic>
#include <chrono>
#include <memory>

#include "platform/LockPumpPass.h"

namespace {
struct CLockPump {
    std::thread::id uiThread;
    std::function<void()> pass;
};
std::mutex g_pumpMutex;
std::shared_ptr<const CLockPump> g_pump;
// The thread g_pump pumps on (none without one), read without g_pumpMutex:
// every section lock of every worker asks whether it runs on that thread,
// and a shared mutex there made all of them wait on one another.
std::atomic<std::thread::id> g_pumpThread{};
// How deep the calling thread is in pump passes run while it waits.
thread_local int t_passDepth = 0;

std::shared_ptr<const CLockPump> CurrentPump() {
    std::lock_guard lock(g_pumpMutex);
    return g_pump;
}
}  // namespace

void SetLockPump(std::thread::id uiThread, std::function<void()> pumpPass) {
    std::function<void()> counted;
    if (pumpPass)
        counted = [pass = std::move(pumpPass)] {
            struct SPass {
                SPass() { ++t_passDepth; }
                ~SPass() { --t_passDepth; }
            } inPass;
            pass();
        };
    auto pump = std::make_shared<const CLockPump>(CLockPump{uiThread, std::move(counted)});
    std::lock_guard lock(g_pumpMutex);
    g_pump = std::move(pump);
    g_pumpThread.store(uiThread, std::memory_order_release);
}

void ClearLockPump() {
    std::lock_guard lock(g_pumpMutex);
    g_pump.reset();
    g_pumpThread.store(std::thread::id(), std::memory_order_release);
}

void LockSectionPumping(CCriticalSection& section) {
    if (g_pumpThread.load(std::memory_order_acquire) != std::this_thread::get_id()) {
        section.Lock();
        return;
    }
    auto pump = CurrentPump();
    if (!pump || !pump->pass || pump->uiThread != std::this_thread::get_id()) {
        section.Lock();
        return;
    }
    if (section.TryLock()) return;
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        pump->pass();
        if (section.TryLock()) return;
    }
}

bool IsLockPumpThread() {
    auto pump = CurrentPump();
    return pump && pump->pass && pump->uiThread == std::this_thread::get_id();
}

void RunLockPumpPass() {
    auto pump = CurrentPump();
    if (pump && pump->pass && pump->uiThread == std::this_thread::get_id()) pump->pass();
}

bool InLockPumpPass() { return t_passDepth > 0; }

CModalLoopScope::CModalLoopScope() : m_outerDepth(t_passDepth) { t_passDepth = 0; }
CModalLoopScope::~CModalLoopScope() { t_passDepth = m_outerDepth; }
