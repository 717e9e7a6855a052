#pragma once
// Where a kit item draws: a graphics object, the rectangle to draw in (pixels)
// and the item's place inside its toolbar, so the toolbar can draw the
// matching part of its own background under it.

#include "platform/Graphics.h"

struct SDrawContext {
    gfx::CGraphics* graphics = nullptr;
    int x = 0, y = 0, width = 0, height = 0;
    int itemX = 0, itemY = 0;
};
