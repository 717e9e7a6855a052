#pragma once
// The rendering operations of a pixel image: a figure (print, image export)
// or a tile renders the visible part of the image, or of a tile's prepared
// buffer, through the display table of a light characteristic into an
// off-screen bitmap; a tile then draws its render-group layers over it.

#include <cstdint>

#include "platform/Types.h"

class CBackDIBData;
class CDicomImage;
class CLightCharacteristic;
class IFigureRenderState;
class IRenderDisplayState;
class ITileRenderState;
struct SOffscreenBitmap;

// Where and how large the image is shown, and the area to render.
struct SRenderPlacement {
    POINT imagePosition;
    SIZE zoomedSize;
    SIZE destSize;
    const RECT* destRect = nullptr;  // the bitmap covers it; left, top are its origin
};

class CPixelImageRenderer {
public:
    // Interpolation choice 1 to 3 (the record's mode is one less): choice 0
    // takes the state's setting (3 without one), and a picture shown below
    // 99 % of its size, or at 1:1 within 1 %, is drawn nearest-neighbour.
    static int32_t ChooseInterpolation(int32_t choice, const IRenderDisplayState* state, SIZE zoomedSize,
                                       SIZE imageSize);

    // sourceKind: 0 8-bit grey, 1 16-bit grey, 2 colour. The image is pinned
    // for the whole render (and unpinned on every way out).
    static bool RenderFigure(CDicomImage& image, int32_t sourceKind, const SRenderPlacement& place,
                             IFigureRenderState* figure, SOffscreenBitmap& bitmap, int32_t interpolation,
                             CLightCharacteristic* light, POINT regionOrigin, SIZE regionSize);
    static bool RenderTile(CDicomImage& image, int32_t sourceKind, const SRenderPlacement& place,
                           ITileRenderState* tile, SOffscreenBitmap& bitmap, int32_t interpolation,
                           CLightCharacteristic* light, POINT regionOrigin, SIZE regionSize);
    // The same from the tile's prepared buffer; the image is not read.
    static bool RenderTileFromBuffer(const SRenderPlacement& place, ITileRenderState* tile, CBackDIBData* buffer,
                                     SOffscreenBitmap& bitmap, CLightCharacteristic* light, int32_t interpolation);
};
