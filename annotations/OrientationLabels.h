#pragma once
// The patient orientation letters at the middle of the four edges of a
// displayed image: which patient direction lies to the screen's right, left,
// bottom and top, following the display orientation code.
#include <array>
#include <string>

#include "platform/Gdi.h"
#include "platform/Graphics.h"
#include "platform/Types.h"

struct SOrientationText {
    std::string text;
    POINT at{};  // centre of the text
};

// The four texts (right, left, bottom, top of the untransformed image: the
// row letters, their inversion, the column letters, their inversion) placed
// in `rect` for the display orientation, each kept within `size` by the
// margin trunc(10 * scale + 0.5).
std::array<SOrientationText, 4> LayOutOrientationLetters(const std::string& row, const std::string& column,
                                                         int orientation, const RECT& rect, SIZE size, double scale);

// Draws them with their shadow; texts that are empty or begin with a blank
// are left out.
void DrawOrientationLetters(gfx::CGraphics& g, const std::array<SOrientationText, 4>& texts, double scale,
                            COLORREF colour, int fontSize);
