#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>

#include "platform/Sync.h"

TEST(Sync, CriticalSectionIsReentrantOnItsThread) {
    CCriticalSection section;
    section.Lock();
    EXPECT_TRUE(section.TryLock());
    section.Unlock();
    std::atomic<bool> got{true};
    std::thread other([&] { got = section.TryLock(); });
    other.join();
    EXPECT_FALSE(got);
    section.Unlock();
}

// A worker holds the section until the user-interface thread has served its
// request; the user-interface thread serves it only by pumping while it waits.
TEST(Sync, UiThreadPumpsWhileAWorkerHoldsTheSection) {
    CCriticalSection section;
    std::atomic<bool> held{false};
    std::atomic<bool> served{false};
    std::atomic<int> passes{0};
    SetLockPump(std::this_thread::get_id(), [&] {
        ++passes;
        if (held) served = true;
    });
    std::thread worker([&] {
        section.Lock();
        held = true;
        while (!served) std::this_thread::yield();
        section.Unlock();
    });
    while (!held) std::this_thread::yield();
    LockSectionPumping(section);
    EXPECT_TRUE(served);
    EXPECT_GE(passes.load(), 1);
    section.Unlock();
    worker.join();
    ClearLockPump();
}

namespace {
// Whether a thread of this process sleeps in the kernel (state 'S' in its
// stat line), as a thread waiting for a lock does.
bool ThreadSleeps(pid_t tid) {
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t name = line.rfind(')');
    return name != std::string::npos && name + 2 < line.size() && line[name + 2] == 'S';
}
}  // namespace

TEST(Sync, OtherThreadsBlockWithoutPumping) {
    CCriticalSection section;
    std::atomic<int> passes{0};
    SetLockPump(std::this_thread::get_id(), [&] { ++passes; });
    section.Lock();
    std::atomic<bool> got{false};
    std::atomic<pid_t> workerTid{0};
    std::thread worker([&] {
        workerTid = static_cast<pid_t>(syscall(SYS_gettid));
        LockSectionPumping(section);
        got = true;
        section.Unlock();
    });
    // The section is released only once the worker waits for it, so its
    // wait is the one under test.
    while (workerTid == 0) std::this_thread::yield();
    while (!ThreadSleeps(workerTid)) std::this_thread::yield();
    EXPECT_FALSE(got);
    section.Unlock();
    worker.join();
    EXPECT_TRUE(got);
    EXPECT_EQ(passes.load(), 0);
    ClearLockPump();
}
