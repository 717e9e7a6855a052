#pragma once
// An off-screen bitmap that a view renders into before it copies the result
// to the screen or the printer: a bottom-up device-independent bitmap section
// of 8 bits (grey palette) or 32 bits, or, when no section can be had, a plain
// memory block of the same layout. Rows are width bytes (x 4 for 32 bits),
// the width being the rectangle's rounded up to a multiple of 4.

#include <cstdint>

#include "platform/Types.h"

struct SOffscreenBitmap {
    enum EKind : int32_t { kNone = 0, kMemory = 1, kDib = 2 };

    SOffscreenBitmap() = default;
    ~SOffscreenBitmap() { Release(); }
    SOffscreenBitmap(const SOffscreenBitmap&) = delete;
    SOffscreenBitmap& operator=(const SOffscreenBitmap&) = delete;

    // False (kind none) when neither a section nor memory could be had, or
    // the rectangle is empty or too large.
    bool Create(const RECT& rect, bool grey);
    void Release();

    int32_t kind = kNone;
    bool grey = false;
    RECT rect;
    uint8_t* bits = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    void* bitmap = nullptr;  // the section's handle (kind 2)
};
