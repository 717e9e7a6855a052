#include <gtest/gtest.h>

#include <atomic>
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

TEST(Sync, OtherThreadsBlockWithoutPumping) {
    CCriticalSection section;
    std::atomic<int> passes{0};
    SetLockPump(std::this_thread::get_id(), [&] { ++passes; });
    section.Lock();
    std::atomic<bool> got{false};
    std::thread worker([&] {
        LockSectionPumping(section);
        got = true;
        section.Unlock();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(got);
    section.Unlock();
    worker.join();
    EXPECT_TRUE(got);
    EXPECT_EQ(passes.load(), 0);
    ClearLockPump();
}
