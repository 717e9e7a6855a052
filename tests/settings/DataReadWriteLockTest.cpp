// The study lists' reader/writer lock: the counts it goes through, a reader
// that arrives under a writer, the one wake-up from the last reader, and
// readers and writers on many threads while the user-interface thread pumps
// as it waits.

#include "settings/DataReadWriteLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

namespace {

// Waits on the lock's own state (no sleeping).
template <class F>
void SpinUntil(F done) {
    while (!done()) std::this_thread::yield();
}

TEST(DataReadWriteLock, CountsUnderAWriterAndBack) {
    CDataReadWriteLock lock;
    lock.WriteLock();
    EXPECT_EQ(lock.ReaderCount(), CDataReadWriteLock::kWriterHeld);
    EXPECT_EQ(uint32_t(lock.ReaderCount()), 0xFF000001u);
    // The writer's own thread may read what it writes.
    lock.ReadLock();
    EXPECT_EQ(lock.ReaderCount(), CDataReadWriteLock::kWriterHeld + 1);
    lock.ReadUnlock();
    lock.WriteUnlock();
    EXPECT_EQ(lock.ReaderCount(), 0);
    {
        std::shared_lock a(lock), b(lock);
        EXPECT_EQ(lock.ReaderCount(), 2);
    }
    EXPECT_EQ(lock.ReaderCount(), 0);
}

TEST(DataReadWriteLock, ReaderArrivingUnderAWriterWaitsForIt) {
    CDataReadWriteLock lock;
    std::atomic<bool> writing{true}, started{false}, sawWriter{false}, done{false};
    lock.WriteLock();
    std::thread reader([&] {
        started = true;
        lock.ReadLock();
        sawWriter = writing.load();
        lock.ReadUnlock();
        done = true;
    });
    SpinUntil([&] { return started.load(); });
    EXPECT_FALSE(done.load());
    writing = false;
    lock.WriteUnlock();
    reader.join();
    EXPECT_TRUE(done.load());
    EXPECT_FALSE(sawWriter.load());
    EXPECT_EQ(lock.ReaderCount(), 0);
}

TEST(DataReadWriteLock, LastReaderWakesTheWaitingWriterOnce) {
    CDataReadWriteLock lock;
    lock.ReadLock();
    lock.ReadLock();
    std::atomic<bool> holding{false};
    std::thread writer([&] {
        lock.WriteLock();
        holding = true;
        lock.WriteUnlock();
    });
    // The writer has announced itself and waits for the two readers.
    SpinUntil([&] { return lock.ReaderCount() == CDataReadWriteLock::kWriterHeld + 2; });
    lock.ReadUnlock();
    EXPECT_EQ(lock.WriterSignals(), 0u);
    EXPECT_FALSE(holding.load());
    lock.ReadUnlock();
    writer.join();
    EXPECT_TRUE(holding.load());
    EXPECT_EQ(lock.WriterSignals(), 1u);
    EXPECT_EQ(lock.ReaderCount(), 0);
}

TEST(DataReadWriteLock, ReadersAndWritersOnManyThreadsWhileTheInterfaceThreadPumps) {
    CDataReadWriteLock lock;
    std::atomic<int> pumpPasses{0};
    SetLockPump(std::this_thread::get_id(), [&] { ++pumpPasses; });
    // Two values that writers change together; readers must never see them differ.
    int64_t first = 0, second = 0;
    std::atomic<int> torn{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                if ((i + t) % 7 == 0) {
                    std::unique_lock w(lock);
                    ++first;
                    ++second;
                } else {
                    std::shared_lock r(lock);
                    if (first != second) ++torn;
                }
            }
        });
    // The interface thread writes too; while it waits it pumps.
    for (int i = 0; i < 500; ++i) {
        std::unique_lock w(lock);
        ++first;
        ++second;
    }
    for (std::thread& t : threads) t.join();
    ClearLockPump();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(first, second);
    int64_t writes = 500;
    for (int t = 0; t < 6; ++t)
        for (int i = 0; i < 2000; ++i) writes += (i + t) % 7 == 0;
    EXPECT_EQ(first, writes);
    EXPECT_EQ(lock.ReaderCount(), 0);
}

}  // namespace
