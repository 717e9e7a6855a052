#pragma once
// A reader/writer lock for data read on many threads and changed on few
// (the documents' study lists). Readers that meet no writer take it with one
// atomic increment; a writer blocks new readers at once and waits until the
// readers present have left, looking again at least every 10 ms. The
// writers' critical section is re-entrant, so a thread that holds the write
// lock may take the read lock. The user-interface thread never blocks on
// the section: it pumps messages while it waits (LockSectionPumping).
// Usable with std::unique_lock and std::shared_lock.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/Sync.h"

class CDataReadWriteLock {
public:
    // The reader count while a writer holds the lock (or waits) and no reader is in.
    static constexpr int32_t kWriterHeld = -0x00FFFFFF;  // 0xFF000001

    CDataReadWriteLock() = default;
    virtual ~CDataReadWriteLock() = default;
    CDataReadWriteLock(const CDataReadWriteLock&) = delete;
    CDataReadWriteLock& operator=(const CDataReadWriteLock&) = delete;

    virtual void WriteLock();
    virtual void WriteUnlock();
    virtual void ReadLock();
    virtual void ReadUnlock();

    void lock() { WriteLock(); }
    void unlock() { WriteUnlock(); }
    void lock_shared() { ReadLock(); }
    void unlock_shared() { ReadUnlock(); }

    // The reader count as it stands (tests and diagnostics).
    int32_t ReaderCount() const { return m_count.load(); }
    // How often the last reader woke a waiting writer (tests).
    uint32_t WriterSignals() const { return m_signals.load(); }

private:
    void SignalWriter();

    CCriticalSection m_section{4096};
    std::atomic<int32_t> m_count{0};
    // The automatic-reset event that wakes a waiting writer.
    std::mutex m_eventMutex;
    std::condition_variable m_event;
    bool m_signalled = false;
    std::atomic<uint32_t> m_signals{0};
};
