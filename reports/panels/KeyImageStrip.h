#pragma once
// The key-image strip below a report page: where each key image's panel
// goes on its interpretation's band, and how the page and the strip share
// the report panel's height (the splitter).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/Gdi.h"
#include "platform/Types.h"

// One key image as the strip lays it out.
struct SKeyImageSlot {
    int32_t interpretation = 0;
    // The panel has a tile with an image and a view window: it is placed.
    bool placeable = true;
};

struct SKeyImagePlacement {
    // Per slot in order: the frame of its panel (empty for a slot not placed).
    std::vector<RECT> panels;
    // The bands drawn behind the panels, in drawing order.
    std::vector<RECT> bands;
    SIZE extent{0, 0};
    // The height the placed panels need, whatever the client's height
    // (0 without one placed).
    int contentHeight = 0;
};

// The strip's margin and figure size: the figure size clamped to 16-1024,
// the margin 24; with a toolbar base size (32 at 100 %) both follow it.
struct SKeyImageMetrics {
    int figure = 256;
    int margin = 24;
};
SKeyImageMetrics KeyImageMetrics(int figureSize, double toolbarBase);

// Lays the slots out in a client area of `width` x `height`: bands per
// interpretation starting at x = margin + 10, rows wrapping at the width; a
// figure wider than an empty row widens the strip instead.
SKeyImagePlacement PlaceKeyImages(int width, int height, const SKeyImageMetrics& metrics,
                                  const std::vector<SKeyImageSlot>& slots);

// How the strip is painted beside its placement: the client area, the
// scroll, the show/hide button's size (the margin), the slot whose panel
// is the active image panel (-1: none), how many of the placement's slots
// are framed and the colours.
struct SKeyImagePaint {
    RECT client{0, 0, 0, 0};
    size_t slots = SIZE_MAX;
    POINT scroll{0, 0};
    int margin = 24;
    int activeSlot = -1;
    bool hidden = false;
    COLORREF background = RGB(48, 48, 48), band = RGB(70, 78, 92), frame = RGB(160, 160, 160),
             active = RGB(255, 200, 0);
};
// The strip's background, its bands, each placed panel's frame (the active
// one's outer frame in the active colour) and the show/hide button, whose
// triangle points where the strip goes when pressed. The panels draw their
// images themselves.
void PaintKeyImageStrip(HDC hdc, const SKeyImagePlacement& placement, const SKeyImagePaint& paint);

// The splitter between the page and the strip. Position: -1 no key images,
// 1000 the strip hidden, -2 fit the strip's content at the next layout,
// 0-999 permille of the movable range.
struct SReportSplit {
    int position = -1;
    int minY = 0, maxY = 0;
    int split = 0;
};
// Resolves the position for an area whose top and bottom are given, with
// tab height H and gap G; `contentHeight` is the strip's content height.
SReportSplit ResolveReportSplit(int top, int bottom, int H, int G, int position, bool hasKeyImages,
                                int contentHeight);
// The permille of a splitter y between minY and maxY, rounded.
int SplitPermille(int y, int minY, int maxY);
