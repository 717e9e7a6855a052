/*
 * Fills the caller's table, either with the grey ramp or by splitting each index into a row and a
 * step within it.
 */
#include "app/frames/DisplayPalette.h"

#include <cstddef>

const LOGPALETTE& CreateDisplayPalette(LOGPALETTE& palette, bool grey) {
    palette.palVersion = 0x300;
    palette.palNumEntries = 256;
    for (int i = 0; i < 256; ++i) {
        PALETTEENTRY& e = palette.palPalEntry[static_cast<std::size_t>(i)];
        e.peFlags = 0;
        if (grey) {
            e.peRed = e.peGreen = e.peBlue = static_cast<BYTE>(i);
            continue;
        }
        const int row = i / 16, d = i % 16;
        // Over the sixteen steps a runs from 2 to 62, b from 15 to 255 and c from 7 to 127. Index
        // 37 is row 2, step 5, so its blue is 95.
        const int a = 4 * d + 2, b = 16 * d + 15, c = 8 * d + 7;
        int r = 0, g = 0, bl = 0;
        switch (row) {
            case 0: r = g = bl = a; break;
            case 1: r = g = bl = a + 64; break;
            case 2: bl = b; break;
            case 3: g = a, bl = b; break;
            case 4: g = b, bl = b; break;
            case 5: g = b, bl = a + 128; break;
            case 6: g = b; break;
            case 7: r = a + 128, g = b; break;
            case 8: r = b, g = b; break;
            case 9: r = b, g = a; break;
            case 10: r = b; break;
            case 11: r = b, bl = c; break;
            case 12: r = b, bl = b; break;
            case 13: r = c, bl = b; break;
            case 14: r = g = bl = a + 128; break;
            // The grey rows add 0, 64, 128 and 192 to a; this brightest one ends at 254, so the
            // casts below lose nothing.
            default: r = g = bl = a + 192; break;
        }
        e.peRed = static_cast<BYTE>(r);
        e.peGreen = static_cast<BYTE>(g);
        e.peBlue = static_cast<BYTE>(bl);
    }
    return palette;
}
