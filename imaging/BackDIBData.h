#pragma once
// A tile's prepared display buffer: the image pre-scaled into plain pixels
// that later renders read instead of the image. Readers take a counted hold so
// that the buffer stays while they read it.

#include <atomic>
#include <cstdint>

#include "platform/Sync.h"

class CBackDIBData {
public:
    const uint8_t* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t pixelKind = 0;  // of the image it was made from: 1 8-bit grey, 2 16-bit grey, 0 colour
    int32_t bytesPerPixel = 0;

    // Raises the hold count under the buffer's section (the user-interface
    // thread pumps while it waits for it).
    void EnterCountedLock() {
        LockSectionPumping(m_section);
        m_holds.fetch_add(1, std::memory_order_acq_rel);
        m_section.Unlock();
    }
    void LeaveCountedLock() {
        int32_t n = m_holds.load(std::memory_order_acquire);
        while (n > 0 && !m_holds.compare_exchange_weak(n, n - 1, std::memory_order_acq_rel)) {
        }
    }
    int32_t GetHoldCount() const { return m_holds.load(std::memory_order_acquire); }
    CCriticalSection& Section() { return m_section; }

private:
    CCriticalSection m_section{256};
    std::atomic<int32_t> m_holds{0};
};
