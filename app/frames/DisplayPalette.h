#pragma once
// The two 256-colour display palettes: a grey ramp, and a colour palette of
// four grey rows and twelve colour ramps of sixteen entries each.

#include <array>

#include "platform/Types.h"

struct PALETTEENTRY {
    BYTE peRed = 0, peGreen = 0, peBlue = 0, peFlags = 0;
};

struct LOGPALETTE {
    WORD palVersion = 0x300;
    WORD palNumEntries = 256;
    std::array<PALETTEENTRY, 256> palPalEntry{};
};

// Fills the table (version 0x300, 256 entries, flags 0) and returns it.
const LOGPALETTE& CreateDisplayPalette(LOGPALETTE& palette, bool grey);
