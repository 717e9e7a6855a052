#pragma once
// Sample formats of the typed pixel images and of the display buffers they are
// resampled into. Plain value classes without virtual functions: they are the
// template arguments of the per-format code, so no inner loop switches on a
// pixel kind.

#include <cstdint>

#pragma pack(push, 1)

// Source samples, packed as they lie in a pixel row.
struct CPixelM08 {
    uint8_t v;
};
struct CPixelM16 {
    uint16_t v;  // native byte order
};
struct CPixelC08 {
    uint8_t r, g, b;  // stored red first
};

// Display-buffer pixels. Colour buffers are laid out as device-independent
// bitmaps: blue, green, red (, alpha).
struct CPixelC08Grey {
    uint8_t b, g, r;
};
struct CPixelC32 {
    uint8_t b, g, r, a;
};
struct CPixelC32Grey {
    uint8_t b, g, r, a;
};
struct CPixelC32Tone {
    uint8_t b, g, r, a;
};
struct CPixelC32GreyTone {
    uint8_t b, g, r, a;
};

#pragma pack(pop)


static_assert(sizeof(CPixelM08) == 1 && sizeof(CPixelM16) == 2 && sizeof(CPixelC08) == 3);
static_assert(sizeof(CPixelC08Grey) == 3 && sizeof(CPixelC32) == 4 && sizeof(CPixelC32Tone) == 4);

// Work accumulators. Colour sums are 64-bit: a region of a large colour image
// overflows 32-bit channel sums (255 x 16.8 M pixels).
struct CPixelDDD {
    uint64_t sum = 0;
    CPixelDDD& operator+=(CPixelM08 p) { sum += p.v; return *this; }
    CPixelDDD& operator+=(CPixelM16 p) { sum += p.v; return *this; }
};
struct CPixelCCC {
    int64_t r = 0, g = 0, b = 0;
    CPixelCCC& operator+=(CPixelC08 p) { r += p.r; g += p.g; b += p.b; return *this; }
};
struct CPixelDDF {
    double sum = 0;
};
struct CPixelCCF {
    double r = 0, g = 0, b = 0;
};

// The grey value of a colour pixel, the same everywhere in the viewer.
constexpr uint32_t GreyOf(uint32_t r, uint32_t g, uint32_t b) { return (r + 2 * g + b) >> 2; }
