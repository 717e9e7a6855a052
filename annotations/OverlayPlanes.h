#pragma once
// DICOM overlay planes drawn over the displayed image: a colour is blended
// in wherever the plane has a set bit. The plane is stretched over the
// display rectangle D (the whole image on the screen) and turned with the
// display orientation; a plane position outside the plane (after its
// origin shift) is clear.
#include <cstdint>
#include <vector>

#include "platform/Gdi.h"
#include "platform/Graphics.h"
#include "platform/Types.h"

class CDcvOverlay;

// The coverage (0 none .. 255 full) of every pixel of the paint rectangle,
// row by row, over D within (0, 0, clip). D shows the image's pixels
// (`image`, its columns and rows), each carrying the plane bit at its place
// less the plane's origin, as DICOM places a plane smaller than its image;
// without an image size the plane itself spans D. Smoothing off: the cell
// under the pixel's top-left corner; on: the covered share of the pixel
// when D is smaller than the cells, bilinear between cell centres when it is
// larger. All in integer steps, each cell row read once.
std::vector<uint8_t> BuildOverlayMask(const CDcvOverlay& plane, const RECT& display, const RECT& paint, SIZE clip,
                                      int orientation, bool smoothing, SIZE image = {});

// Blends the plane in colour over the paint rectangle (whose top-left is
// the graphics' origin).
void DrawOverlayPlane(gfx::CGraphics& g, const CDcvOverlay& plane, COLORREF colour, const RECT& display,
                      const RECT& paint, SIZE clip, int orientation, bool smoothing, SIZE image = {});

// The colour the installed annotation host gives the plane at that place of
// its image's list.
COLORREF OverlayPlaneColour(const CDcvOverlay& plane, int number);
