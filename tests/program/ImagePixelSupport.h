#pragma once
// Where a tile's image pixel stands on the screen, for program tests that
// press on a chosen point of an image.
#include "tests/program/ProgramTestSupport.h"
#include "viewport/LocalizerLines.h"
#include "viewport/TileImg.h"
#include "viewport/TileView.h"

namespace program_test {

// The screen point of the image pixel (column, row), through the tile's view.
inline POINT PixelOnScreen(CTileImg& tile, double column, double row) {
    double x = 0, y = 0;
    MapImagePointToView(column, row, tile.m_sizeImage, tile.m_nOrientation, tile.m_dDisplayFactorX,
                        tile.m_dDisplayFactorY, tile.m_ptOrigin, x, y);
    return ScreenPointOf(static_cast<CTileView*>(tile.GetView())->GetSafeHwnd(), POINT{int(x), int(y)});
}

}  // namespace program_test
