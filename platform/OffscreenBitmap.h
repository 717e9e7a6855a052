#pragma once
// An off-screen bitmap that a view renders into before it copies the result
// to the screen or the printer: a bottom-up device-independent bitmap section
// of 8 bits (grey palette) or 32 bits, or, when no section can be had, a plain
// memory block of the same layout. Rows are width bytes (x 4 for 32 bits),
// the width being the rectangle's rounded up to a multiple of 4.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/Gdi.h"
#include "platform/Types.h"

struct HDC__;
using HDC = HDC__*;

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

    // A memory device context on the section whose origin is the
    // rectangle's top-left, so that drawing uses view coordinates; null
    // unless the bitmap is a section. Ended with EndPaint.
    HDC BeginPaint();
    void EndPaint(HDC dc);
    // Copies the rectangle's pixels to the same rectangle of the context.
    // A failure is written to the log once per run of the program: it
    // happens inside painting, where no question may be asked, and would
    // repeat with every repaint.
    bool Blit(HDC dc) const;
    // The pixels of `other` that lie inside this rectangle, copied to the
    // same window coordinates here; only between sections of one depth.
    void CopyOverlap(const SOffscreenBitmap& other);
    // Puts PackedDib on the clipboard (CF_DIB); false when there are no
    // pixels or the clipboard is held by another program.
    bool CopyToClipboard() const;
    // The rectangle's pixels as a packed DIB (CF_DIB): header (the
    // rectangle's width, not the padded one), colour table for grey
    // bitmaps, rows bottom up; empty without pixels.
    std::vector<uint8_t> PackedDib() const;

    int32_t kind = kNone;
    bool grey = false;
    RECT rect;
    uint8_t* bits = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    void* bitmap = nullptr;  // the section's handle (kind 2)
    // For the renderers: the colour around the image ("Image background").
    COLORREF background = 0;
};

// The colour table of every 8-bit bitmap made from now on: the
// application's display palette, handed over at start-up (a grey ramp
// until then).
void SetOffscreenPalette(const std::array<RGBQUAD, 256>& palette);
const std::array<RGBQUAD, 256>& GetOffscreenPalette();
// Where a failed copy to the screen is told (once per run); null: standard
// error.
void SetOffscreenFailureLog(std::function<void(const std::string&)> log);
