#pragma once
// Cursors made from the viewer's own images. The standard shapes
// (LoadCursor with IDC_*) are in Display.h; on X11 they come from the
// user's cursor theme, these from their pixels.

#include <memory>

#include "platform/Gdi.h"

// A cursor of the image's size (at most 256x256) with its premultiplied
// alpha; the hot spot is held inside the image. Null for an empty or too
// large image.
HCURSOR CreateCursorFromImage(const CPixelSurface& image, int hotX, int hotY);
// Frees a cursor made from an image (standard cursors need no freeing).
// When it is the current cursor the arrow takes its place.
BOOL DestroyCursor(HCURSOR cursor);

namespace platform_detail {
struct SCursorImage {
    int width = 0, height = 0, hotX = 0, hotY = 0;
    std::vector<uint32_t> argb;  // premultiplied, rows top first
};
// The image of a cursor from CreateCursorFromImage, or null.
std::shared_ptr<const SCursorImage> CursorImage(HCURSOR cursor);
bool IsStandardCursor(HCURSOR cursor);
}  // namespace platform_detail
