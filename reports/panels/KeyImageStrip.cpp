/*
 * Lays out and paints the strip of key images and works out where the split between page and strip
 * falls. Sizes come first, then the placement made from them, which the painting takes with a
 * scroll offset; the placement is in unscrolled coordinates. The split is kept as a permille of
 * its range, so it can follow a change of the panel's height.
 */
#include "reports/panels/KeyImageStrip.h"

#include <algorithm>
#include <cmath>

namespace {
RECT Grown(RECT r, int by) { return RECT{r.left - by, r.top - by, r.right + by, r.bottom + by}; }
}  // namespace

// The size is clamped before scaling, so the result may leave 16 to 1024. A size of 128 with base
// 24 gives 128 / 32 * 24 = 96 and margin 24; a base that is not positive and finite scales
// nothing.
SKeyImageMetrics KeyImageMetrics(int figureSize, double toolbarBase) {
    SKeyImageMetrics metrics;
    metrics.figure = std::clamp(figureSize, 16, 1024);
    if (toolbarBase > 0 && std::isfinite(toolbarBase)) {
        metrics.margin = int(std::trunc(toolbarBase + 0.5));
        metrics.figure = int(std::trunc(metrics.figure * 0.03125 * toolbarBase + 0.5));
    }
    return metrics;
}

// Fills rows from left to right and starts a new row for each change of interpretation. With width
// 400, margin 20 and figure 100, the usable width is 390: figures start at 30, 140 and 250, and a
// fourth would end at 460, so it wraps.
SKeyImagePlacement PlaceKeyImages(int width, int height, const SKeyImageMetrics& metrics,
                                  const std::vector<SKeyImageSlot>& slots) {
    SKeyImagePlacement out;
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (width >= 11) width -= 10;
    int extentWidth = width, extentHeight = height;
    const int T = metrics.figure, M = metrics.margin;
    // One rectangle per slot, so indices match the slots; a slot that cannot be placed keeps an
    // empty one, which painting skips.
    out.panels.assign(slots.size(), RECT{});
    if (!slots.empty()) {
        RECT r{M + 10, 10, M + 10 + T, 10 + T};
        auto moveTo = [&](int down) {
            r.left = M + 10;
            r.right = r.left + T;
            r.top += down;
            r.bottom = r.top + T;
        };
        out.bands.push_back(Grown(RECT{r.left, r.top, width, r.bottom}, 4));
        int rowHeight = 0;
        bool first = true;
        int32_t group = -1;
        for (size_t i = 0; i < slots.size(); ++i) {
            if (!slots[i].placeable) continue;
            if (slots[i].interpretation != group) {
                group = slots[i].interpretation;
                if (first) first = false;
                else {
                    moveTo(rowHeight + 14);
                    rowHeight = 0;
                    out.bands.push_back(Grown(RECT{r.left, r.top, width, r.bottom}, 4));
                }
            }
            // Runs at most twice: after a wrap the row is empty, so the figure either fits or
            // widens the strip.
            while (r.right > width) {
                // A figure wider than an empty row widens the strip.
                if (rowHeight < 1) {
                    width = r.right;
                    break;
                }
                moveTo(rowHeight + 10);
                rowHeight = 0;
                // Starting 2 higher closes the gap to the row above: for figures of 100 the first
                // band ends at 114 and this one begins there. A new interpretation's band begins
                // at 120, leaving a visible gap.
                out.bands.push_back(Grown(RECT{r.left, r.top - 2, width, r.bottom}, 4));
            }
            out.panels[i] = r;
            out.contentHeight = std::max(out.contentHeight, int(r.bottom) + 10);
            rowHeight = std::max(rowHeight, T);
            extentHeight = std::max(extentHeight, int(r.bottom));
            r.left += T + 10;
            r.right += T + 10;
        }
        extentWidth = width + 10;
        extentHeight += 10;
    }
    out.extent = SIZE{extentWidth, extentHeight};
    return out;
}

SReportSplit ResolveReportSplit(int top, int bottom, int H, int G, int position, bool hasKeyImages,
                                int contentHeight) {
    SReportSplit s;
    s.maxY = bottom - G - H;
    s.minY = top + H;
    // Too little height collapses the range to minY instead of turning it round.
    if (s.maxY < s.minY) s.maxY = s.minY;
    const int range = s.maxY - s.minY;
    if (!hasKeyImages) {
        s.position = -1;
        s.split = s.maxY;
        return s;
    }
    if (position == -1) position = 1000;
    // Fits the strip to its content: with maxY 576, H 20 and content 200 the split is 396, held
    // within the limits.
    if (position == -2) {
        s.split = std::clamp(s.maxY - contentHeight + H, s.minY, s.maxY);
        s.position = range > 0 ? SplitPermille(s.split, s.minY, s.maxY) : 0;
        return s;
    }
    s.position = std::clamp(position, 0, 1000);
    // Adding 500 rounds to the nearest pixel: minY 20, range 556 and position 500 give 298, which
    // SplitPermille turns back into 500.
    s.split = s.minY + (s.position * range + 500) / 1000;
    return s;
}

int SplitPermille(int y, int minY, int maxY) {
    // An empty range would divide by zero below.
    if (maxY <= minY) return 0;
    y = std::clamp(y, minY, maxY);
    return ((y - minY) * 1000 + (maxY - minY) / 2) / (maxY - minY);
}

void PaintKeyImageStrip(HDC hdc, const SKeyImagePlacement& placement, const SKeyImagePaint& paint) {
    HBRUSH back = CreateSolidBrush(paint.background);
    FillRect(hdc, &paint.client, back);
    DeleteObject(back);
    HBRUSH band = CreateSolidBrush(paint.band);
    HBRUSH frame = CreateSolidBrush(paint.frame);
    HBRUSH active = CreateSolidBrush(paint.active);
    auto shifted = [&](RECT r, int grow) {
        return RECT{r.left - grow - paint.scroll.x, r.top - grow - paint.scroll.y, r.right + grow - paint.scroll.x,
                    r.bottom + grow - paint.scroll.y};
    };
    for (const RECT& r : placement.bands) {
        const RECT at = shifted(r, 0);
        FillRect(hdc, &at, band);
    }
    for (size_t i = 0; i < placement.panels.size() && i < paint.slots; ++i) {
        const RECT& r = placement.panels[i];
        if (r.right <= r.left) continue;
        const RECT inner = shifted(r, 1), outer = shifted(r, 3);
        FrameRect(hdc, &inner, frame);
        // Both frames lie outside the figure but inside its band, so an inactive outer frame
        // blends into the band.
        FrameRect(hdc, &outer, int(i) == paint.activeSlot ? active : band);
    }
    // The show/hide button: a raised square with a triangle pointing where
    // the strip goes when pressed.
    const RECT button{0, 0, paint.margin, paint.margin};
    HBRUSH face = CreateSolidBrush(RGB(96, 96, 96));
    FillRect(hdc, &button, face);
    DeleteObject(face);
    FrameRect(hdc, &button, frame);
    const int cx = (button.left + button.right) / 2, cy = (button.top + button.bottom) / 2;
    // Row n is 2n + 1 pixels wide. With margin 20 the rows cover y 7 to 12 in both states, only in
    // opposite order.
    for (int row = 0; row < 6; ++row) {
        // Hidden: pointing up (the strip grows); shown: pointing down.
        const int y = paint.hidden ? cy - 3 + row : cy + 2 - row;
        const RECT line{cx - row, y, cx + row + 1, y + 1};
        FillRect(hdc, &line, frame);
    }
    DeleteObject(band);
    DeleteObject(frame);
    DeleteObject(active);
}
