#pragma once
// The patient orientation letters at the middle of the four edges of a
// displayed image: which patient direction lies to the screen's right, left,
// bottom and top, following the display orientation code.
#include <array>
#include <functional>
#include <string>

#include "platform/Gdi.h"
#include "platform/Graphics.h"
#include "platform/Types.h"

struct SOrientationText {
    std::string text;
    POINT at{};  // centre of the text
    bool marked = false;  // boxed: the viewer turned this direction by itself
};

// The four texts before they are placed: right, left, bottom, top of the
// untransformed image (the row letters, their inversion, the column
// letters, their inversion). A mammogram's go through `laterality` (its side
// letters become L lateral, M medial) unless every result begins with a
// blank.
std::array<std::string, 4> OrientationTexts(const std::string& row, const std::string& column,
                                            const std::function<std::string(const std::string&)>& laterality);

// The four texts placed in `rect` for the display orientation, each kept
// within `size` by the margin trunc(10 * scale + 0.5). `autoOrientation` is
// the turn the viewer gave the image by itself: 2 marks every text, 4 the
// row texts, 6 the column texts.
std::array<SOrientationText, 4> LayOutOrientationLetters(const std::array<std::string, 4>& texts, int orientation,
                                                         const RECT& rect, SIZE size, double scale,
                                                         int autoOrientation = 0);

// Draws them with their shadow, marked ones in `marked` inside a box;
// texts that are empty or begin with a blank are left out.
void DrawOrientationLetters(gfx::CGraphics& g, const std::array<SOrientationText, 4>& texts, double scale,
                            COLORREF colour, COLORREF marked, int fontSize);
