#pragma once
// A tile's prepared display buffer: the image pre-scaled into plain pixels
// (no window/level applied) that later renders read instead of the image.
// Counted: the creator, each task rendering it and each paint that pins it
// hold one reference; the last release deletes it. Readers and the worker
// that fills it take a counted hold, so that the bits stay while they are
// used.

#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/Sync.h"

class CLightCharacteristic;
class CSchedulableTask;

class CBackDIBData {
public:
    enum EState : int32_t { kNotNeeded = 0, kRequested = 1, kReady = 2, kDropped = 3 };

    // A bare buffer whose pixels the caller supplies (pixels, width, height,
    // pixel kind); it owns nothing.
    CBackDIBData() = default;
    // A buffer of `size` (the displayed size, quarter turns undone) for an
    // image of the pixel kind and bytes per pixel; requested unless both
    // scales are exactly 1.
    CBackDIBData(double scaleXIn, double scaleYIn, int32_t widthIn, int32_t heightIn, int32_t pixelKindIn,
                 int32_t bytesPerPixelIn, int32_t priorityIn);
    ~CBackDIBData();
    CBackDIBData(const CBackDIBData&) = delete;
    CBackDIBData& operator=(const CBackDIBData&) = delete;

    void AddRef() { m_refs.fetch_add(1, std::memory_order_relaxed); }
    // Deletes the buffer on the last reference (never on the bare form's
    // stack instances, which are not released).
    void Release();

    // Raises the hold count under the buffer's section (the user-interface
    // thread pumps while it waits for it).
    void EnterCountedLock();
    // Leaving at count 0 clears the free request.
    void LeaveCountedLock();
    int32_t GetHoldCount() const { return m_holds.load(std::memory_order_acquire); }
    CCriticalSection& Section() { return m_section; }
    // Held by the worker that renders into the buffer: a task made for the
    // same buffer while an earlier one still renders (a new request for the
    // same size) waits for it instead of writing the same bits. Workers only.
    void EnterRender() {
        m_renderWaiting.fetch_add(1);
        m_render.lock();
        m_renderWaiting.fetch_sub(1);
    }
    void LeaveRender() { m_render.unlock(); }
    // Workers waiting in EnterRender now.
    int32_t RenderWaiting() const { return m_renderWaiting.load(); }

    void SetTask(CSchedulableTask* task);
    // Clears the task when it is this one, then drops the task's reference.
    void DetachTask(CSchedulableTask* task);
    // Stops a task rendering into the buffer.
    void Abandon();
    // Allocates the bits on first use and takes a hold on them; false (no
    // hold) when no memory could be had.
    bool AllocateBits();
    // Frees the bits unless they are in use; then the renderer is told to
    // stop and the free is only requested.
    bool FreeBits();

    int32_t GetState() const { return m_state.load(std::memory_order_acquire); }
    void SetState(int32_t state) { m_state.store(state, std::memory_order_release); }
    int32_t GetPriority() const { return m_priority.load(std::memory_order_relaxed); }
    void SetPriority(int32_t priority) { m_priority.store(priority, std::memory_order_relaxed); }
    bool IsFreeRequested() const { return m_freeRequested; }
    CSchedulableTask* GetTask() const { return m_task; }
    int32_t GetRefCount() const { return m_refs.load(); }
    // The light characteristic that goes with the buffer; released through
    // the release function on destruction (null: plain Release).
    void SetLightCharacteristic(CLightCharacteristic* light, void (*release)(CLightCharacteristic*));

    // What the renderer reads: the top row first, rows packed.
    const uint8_t* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t pixelKind = 0;  // of the image it was made from: 1 8-bit grey, 2 16-bit grey, 0 colour
    int32_t bytesPerPixel = 0;
    double scaleX = 1.0;
    double scaleY = 1.0;
    int64_t byteSize = 0;

private:
    CCriticalSection m_section{256};
    std::mutex m_render;
    std::atomic<int32_t> m_renderWaiting{0};
    std::atomic<int32_t> m_holds{0};
    std::atomic<int32_t> m_refs{1};
    std::atomic<int32_t> m_state{kNotNeeded};
    std::atomic<int32_t> m_priority{0};
    bool m_freeRequested = false;
    CSchedulableTask* m_task = nullptr;
    uint8_t* m_bits = nullptr;
    CLightCharacteristic* m_light = nullptr;
    void (*m_releaseLight)(CLightCharacteristic*) = nullptr;
};
