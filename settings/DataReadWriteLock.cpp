#include "settings/DataReadWriteLock.h"

#include <chrono>

void CDataReadWriteLock::SignalWriter() {
    {
        std::lock_guard lock(m_eventMutex);
        m_signalled = true;
    }
    ++m_signals;
    m_event.notify_one();
}

void CDataReadWriteLock::WriteLock() {
    LockSectionPumping(m_section);
    if (m_count.fetch_sub(0x00FFFFFF) - 0x00FFFFFF == kWriterHeld) return;
    // Readers are in: wait for the last one to leave.
    for (;;) {
        {
            std::lock_guard lock(m_eventMutex);
            m_signalled = false;
        }
        if (m_count.load() == kWriterHeld) return;
        std::unique_lock lock(m_eventMutex);
        m_event.wait_for(lock, std::chrono::milliseconds(10), [&] { return m_signalled; });
        m_signalled = false;
    }
}

void CDataReadWriteLock::WriteUnlock() {
    m_count.fetch_add(0x00FFFFFF);
    m_section.Unlock();
}

void CDataReadWriteLock::ReadLock() {
    while (m_count.load() >= 0) {
        if (m_count.fetch_add(1) + 1 >= 0) return;
        // A writer came first: give the count back, waking it if this was
        // the reader it waited for.
        if (m_count.fetch_sub(1) - 1 == kWriterHeld) SignalWriter();
    }
    // A writer holds or waits for the lock: queue behind it on the section.
    LockSectionPumping(m_section);
    m_count.fetch_add(1);
    m_section.Unlock();
}

void CDataReadWriteLock::ReadUnlock() {
    if (m_count.fetch_sub(1) - 1 == kWriterHeld) SignalWriter();
}
