#pragma once
// The per-pixel writes through a table into a four-byte output pixel (blue,
// green, red, alpha), in one of four modes: 0 set (an 8-bit table gives
// blue = green = red = table[sample] and keeps alpha; a table of colour
// words gives the whole word), 1 alpha (the 8-bit sample, or the high byte
// of a 16-bit one), 2 blend (each colour channel c becomes
// (c * (255 - alpha) + t * alpha) >> 8, t the grey level or the word's byte
// of that channel), 3 dim (each colour channel c becomes c * 255 >> 8). Any
// other mode writes nothing. The resampling kernels write their pixels with
// these, and plug-ins reach the same writes under the four exported names
// of the plug-in interface. No lock, no allocation: they run once per
// output pixel.

#include <cstdint>

// Mode 3 on the three colour channels of a pixel of three or four bytes.
inline void DimPixel(uint8_t* out) {
    for (int c = 0; c < 3; ++c) out[c] = static_cast<uint8_t>((out[c] * 255u) >> 8);
}

// One write; `sample` is the source value (a byte, or 16 bits), `Table`
// uint8_t for grey levels or uint32_t for colour words (blue the low byte).
template <class Table>
inline void BlendLutPixel(uint8_t* out, int mode, uint32_t sample, bool wideSample, const Table* table) {
    switch (mode) {
        case 0:
            if constexpr (sizeof(Table) == 1) {
                out[0] = out[1] = out[2] = table[sample];
            } else {
                const uint32_t word = table[sample];
                for (int c = 0; c < 4; ++c) out[c] = static_cast<uint8_t>(word >> (8 * c));
            }
            return;
        case 1:
            out[3] = static_cast<uint8_t>(wideSample ? sample >> 8 : sample);
            return;
        case 2: {
            const uint32_t a = out[3];
            for (int c = 0; c < 3; ++c) {
                uint32_t t;
                if constexpr (sizeof(Table) == 1) t = table[sample];
                else t = (table[sample] >> (8 * c)) & 0xFF;
                out[c] = static_cast<uint8_t>((out[c] * (255 - a) + t * a) >> 8);
            }
            return;
        }
        case 3:
            DimPixel(out);
            return;
        default:
            return;
    }
}
