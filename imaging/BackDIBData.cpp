/*
 * Manages a pixel buffer shared between its users and the task that renders it. References keep
 * the object alive, while holds keep only the bits: AllocateBits and EnterCountedLock each add a
 * hold, LeaveCountedLock drops one, and FreeBits deletes the bits only when none is left.
 * m_section guards the buffer, the task pointer and the free request.
 */
#include "imaging/BackDIBData.h"

#include <mutex>
#include <new>

#include "imaging/LightCharacteristic.h"
#include "settings/Scheduler.h"

// The size has room for one row more than the height and is computed in 64 bits: 512 by 512 at 4
// bytes gives 513 * 4 * 512 = 1050624.
CBackDIBData::CBackDIBData(double scaleXIn, double scaleYIn, int32_t widthIn, int32_t heightIn, int32_t pixelKindIn,
                           int32_t bytesPerPixelIn, int32_t priorityIn)
    : width(widthIn),
      height(heightIn),
      pixelKind(pixelKindIn),
      bytesPerPixel(bytesPerPixelIn),
      scaleX(scaleXIn),
      scaleY(scaleYIn),
      byteSize((int64_t{heightIn} + 1) * bytesPerPixelIn * widthIn) {
    m_priority.store(priorityIn);
    m_state.store(scaleX != 1.0 || scaleY != 1.0 ? kRequested : kNotNeeded);
}

CBackDIBData::~CBackDIBData() {
    FreeBits();
    // The last reference is gone, so no hold remains and the bits are freed
    // above; this only catches a buffer deleted with a hold still counted.
    delete[] m_bits;
    if (m_light != nullptr) {
        if (m_releaseLight != nullptr)
            m_releaseLight(m_light);
        else
            m_light->Release();
    }
}

void CBackDIBData::Release() {
    if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

void CBackDIBData::EnterCountedLock() {
    LockSectionPumping(m_section);
    m_holds.fetch_add(1, std::memory_order_acq_rel);
    m_section.Unlock();
}

void CBackDIBData::LeaveCountedLock() {
    std::lock_guard hold(m_section);
    if (m_holds.load(std::memory_order_acquire) > 0) m_holds.fetch_sub(1, std::memory_order_acq_rel);
    if (m_holds.load(std::memory_order_acquire) == 0) m_freeRequested = false;
}

void CBackDIBData::SetTask(CSchedulableTask* task) {
    std::lock_guard hold(m_section);
    m_task = task;
}

void CBackDIBData::DetachTask(CSchedulableTask* task) {
    {
        std::lock_guard hold(m_section);
        // A different task set in the meantime stays registered.
        if (m_task == task) m_task = nullptr;
    }
    // Runs outside the lock, because the last release deletes the object together with m_section.
    Release();
}

void CBackDIBData::Abandon() {
    // Keeps the object alive through the cancel, even if other references are dropped meanwhile.
    AddRef();
    {
        std::lock_guard hold(m_section);
        // The scheduler's cancel of a running task only marks it; the render
        // notices between rows.
        if (m_task != nullptr) m_task->Cancel();
    }
    Release();
}

bool CBackDIBData::AllocateBits() {
    std::lock_guard hold(m_section);
    if (m_bits == nullptr && byteSize > 0) {
        m_bits = new (std::nothrow) uint8_t[static_cast<size_t>(byteSize)];
        pixels = m_bits;
    }
    if (m_bits == nullptr) return false;
    // Success includes a hold, also when the buffer already existed, so each true result needs one
    // LeaveCountedLock.
    m_holds.fetch_add(1, std::memory_order_acq_rel);
    return true;
}

bool CBackDIBData::FreeBits() {
    std::lock_guard hold(m_section);
    if (m_holds.load(std::memory_order_acquire) != 0) {
        if (m_task != nullptr) m_task->Cancel();
        m_freeRequested = true;
        return false;
    }
    delete[] m_bits;
    m_bits = nullptr;
    pixels = nullptr;
    // Without bits the image can no longer count as ready.
    if (GetState() == kReady) SetState(kRequested);
    return true;
}

void CBackDIBData::SetLightCharacteristic(CLightCharacteristic* light, void (*release)(CLightCharacteristic*)) {
    m_light = light;
    m_releaseLight = release;
}
