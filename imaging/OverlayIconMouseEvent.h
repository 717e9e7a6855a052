#pragma once
// The handler of an overlay icon drawn on a tile: the tile's icon strip
// reports a click on an icon to it, and the image-enhancement generators and
// the view progression are such handlers.

#include <cstdint>

#include "platform/Types.h"

class IImageProcessingManager;

class IOverlayIconMouseEvent {
public:
    // A mouse action on the icon: phase 0 for a press, 1 for a release;
    // button 1, 2 or 4 (left, right, middle); the point in the tile window's
    // client coordinates; the tile, or null when the view has none. True
    // when the click was used.
    virtual bool OnOverlayIconMouseEvent(int32_t iconId, int32_t phase, int32_t button, POINT point,
                                         IImageProcessingManager* tile) = 0;

protected:
    ~IOverlayIconMouseEvent() = default;
};
