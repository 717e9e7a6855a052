#pragma once
// The grey images the print benchmarks lay out: a CT-like disc of values on
// a dark ground, 8 bits a pixel, told apart by their index (the viewer's
// image of them: GreyImageOf).

#include <cstdint>
#include <memory>

#include "tests/print/PatternImage.h"

inline std::shared_ptr<uint8_t[]> DiscImageBytes(int side, int index) {
    std::shared_ptr<uint8_t[]> bytes(new uint8_t[size_t(side) * side]);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const int dx = x - side / 2, dy = y - side / 2;
            const bool inside = dx * dx + dy * dy < (side / 2 - 20) * (side / 2 - 20);
            bytes[size_t(y) * side + x] = static_cast<uint8_t>(inside ? 90 + ((x * 7 + y * 3 + index * 11) & 63) : 8);
        }
    return bytes;
}

