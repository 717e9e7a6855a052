#pragma once
// SLightCharColorize: turns a finished grey display table into a colour table
// along a chain of colour points (darkest first), so that a grey image can be
// shown tinted. The display-table builder calls it through these slots.
#include <cstdint>
#include <memory>
#include <vector>

struct SLightCharModifier {
    virtual ~SLightCharModifier() = default;
};

struct SLightCharColorize : SLightCharModifier {
    // Colours in the COLORREF layout: red in the low byte, then green, blue.
    std::vector<uint32_t> points;
    int32_t outputCount = 0;  // entries of the last colour table made

    // 8 with fewer than three points, else 16: the grey table handed over
    // has entries of this many bits.
    virtual int GetIndexBits() const;
    // count colours (bytes blue, green, red, 0 in memory) for 8-bit and
    // 16-bit grey values. Null when there are fewer than two points or the
    // memory is not there.
    virtual std::unique_ptr<uint32_t[]> ColorizeBytes(const uint8_t* values, int32_t count);
    virtual std::unique_ptr<uint32_t[]> ColorizeWords(const uint16_t* values, int32_t count);
};
