#pragma once
// The small wire cube in the bottom area of an image whose visible faces
// carry the letters of the patient directions they face (L/R, A/P, H/F),
// projected with the image's row and column directions; a "?" face when the
// orientation is not known.
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "platform/Gdi.h"
#include "platform/Graphics.h"
#include "platform/Types.h"

struct SOrientationCube {
    // The faces to draw, as closed outlines and letter strokes in cube
    // units on the screen (x right, y down), before scaling and turning.
    std::vector<std::vector<gfx::PointF>> strokes;
    // The corner nearest the viewer (0-7: bit 2 x < 0, bit 1 y < 0, bit 0
    // z < 0), 8 when the orientation is not known.
    int face = 8;
    // The letters of the drawn faces, in drawing order.
    std::string letters;
};

// A mammogram's sides: the letter of a side face (L or R) becomes L on the
// breast's lateral side and M on its medial side.
struct SCubeLaterality {
    std::function<std::string(const std::string&)> apply;  // the image's rewrite of a side letter
    bool leftBreast = false;
};

// From direction cosines; when either is too short, from the first letters
// (L/R, A/P, H/F); otherwise the unknown face. Mirrored displays (codes
// 4-7) get the letters mirrored so that they read on the screen.
SOrientationCube ComputeOrientationCube(const std::array<double, 3>& row, const std::array<double, 3>& column,
                                        const std::string& rowLetters, const std::string& columnLetters,
                                        int orientation, const SCubeLaterality* laterality = nullptr);

// Draws it in the displayed area `area` of a view of `size`: left of the
// area's middle by 32 units and 22 above its bottom, scaled by `scale` and
// turned with the display orientation.
void DrawOrientationCube(gfx::CGraphics& g, const SOrientationCube& cube, int orientation, const RECT& area, SIZE size,
                         double scale, COLORREF colour);
