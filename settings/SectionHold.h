#pragma once
// Holds a critical section for a scope, entered with LockSectionPumping so
// that the user-interface thread keeps serving messages while it waits.
#include "platform/Sync.h"

class CSectionHold {
public:
    explicit CSectionHold(CCriticalSection& section) : m_section(section) { LockSectionPumping(m_section); }
    ~CSectionHold() { m_section.Unlock(); }
    CSectionHold(const CSectionHold&) = delete;
    CSectionHold& operator=(const CSectionHold&) = delete;

private:
    CCriticalSection& m_section;
};
