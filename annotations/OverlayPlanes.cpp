#include "annotations/OverlayPlanes.h"

#include <algorithm>
#include <cmath>

#include "dicom/DcvOverlay.h"

namespace {

// The plane cell shown at displayed cell (ox, oy) for a display orientation
// code, the plane being w columns by h rows.
void UnorientCell(int64_t ox, int64_t oy, int code, int64_t w, int64_t h, int64_t& x, int64_t& y) {
    switch (code) {
        case 1: x = oy, y = h - 1 - ox; break;
        case 2: x = w - 1 - ox, y = h - 1 - oy; break;
        case 3: x = w - 1 - oy, y = ox; break;
        case 4: x = w - 1 - ox, y = oy; break;
        case 5: x = w - 1 - oy, y = h - 1 - ox; break;
        case 6: x = ox, y = h - 1 - oy; break;
        case 7: x = oy, y = ox; break;
        default: x = ox, y = oy; break;
    }
}

}  // namespace

std::vector<uint8_t> BuildOverlayMask(const CDcvOverlay& plane, const RECT& display, const RECT& paint, SIZE clip,
                                      int orientation, bool smoothing) {
    const int64_t paintW = std::max(0, paint.right - paint.left), paintH = std::max(0, paint.bottom - paint.top);
    std::vector<uint8_t> mask(static_cast<size_t>(paintW * paintH), 0);
    const int code = orientation >= 0 && orientation <= 7 ? orientation : 0;
    const int64_t dw = int64_t{display.right} - display.left, dh = int64_t{display.bottom} - display.top;
    if (dw <= 0 || dh <= 0 || mask.empty()) return mask;
    const int64_t w = plane.GetColumns(), h = plane.GetRows();
    // Cells across and down the screen.
    const int64_t cw = (code & 1) ? h : w, ch = (code & 1) ? w : h;
    const int64_t shiftX = int64_t{plane.GetOriginColumn()} - 1, shiftY = int64_t{plane.GetOriginRow()} - 1;
    auto bit = [&](int64_t ox, int64_t oy) -> double {
        if (ox < 0 || oy < 0 || ox >= cw || oy >= ch) return 0;
        int64_t x = 0, y = 0;
        UnorientCell(ox, oy, code, w, h, x, y);
        return plane.Bit(x - shiftX, y - shiftY) ? 1.0 : 0.0;
    };
    // The painted area: D within the paint rectangle and the clip.
    const int64_t left = std::max<int64_t>({display.left, paint.left, 0});
    const int64_t top = std::max<int64_t>({display.top, paint.top, 0});
    const int64_t right = std::min<int64_t>({display.right, paint.right, clip.cx});
    const int64_t bottom = std::min<int64_t>({display.bottom, paint.bottom, clip.cy});
    const bool reduce = dw < cw || dh < ch;
    for (int64_t sy = top; sy < bottom; ++sy)
        for (int64_t sx = left; sx < right; ++sx) {
            const int64_t px = sx - display.left, py = sy - display.top;
            double value;
            if (!smoothing || (dw == cw && dh == ch)) {
                value = bit(px * cw / dw, py * ch / dh);
            } else if (reduce) {
                // The share of the pixel that set cells cover.
                const double x0 = double(px) * cw / dw, x1 = double(px + 1) * cw / dw;
                const double y0 = double(py) * ch / dh, y1 = double(py + 1) * ch / dh;
                double covered = 0;
                for (int64_t cy = int64_t(y0); cy < y1 && cy < ch; ++cy)
                    for (int64_t cx = int64_t(x0); cx < x1 && cx < cw; ++cx) {
                        const double ox = std::min<double>(cx + 1, x1) - std::max<double>(cx, x0);
                        const double oy = std::min<double>(cy + 1, y1) - std::max<double>(cy, y0);
                        if (ox > 0 && oy > 0) covered += ox * oy * bit(cx, cy);
                    }
                value = covered / ((x1 - x0) * (y1 - y0));
            } else {
                // Between the centres of the four nearest cells.
                const double fx = (px + 0.5) * cw / dw - 0.5, fy = (py + 0.5) * ch / dh - 0.5;
                const int64_t ix = std::clamp<int64_t>(int64_t(std::floor(fx)), 0, cw - 1);
                const int64_t iy = std::clamp<int64_t>(int64_t(std::floor(fy)), 0, ch - 1);
                const int64_t jx = std::min(ix + 1, cw - 1), jy = std::min(iy + 1, ch - 1);
                const double tx = std::clamp(fx - ix, 0.0, 1.0), ty = std::clamp(fy - iy, 0.0, 1.0);
                value = (bit(ix, iy) * (1 - tx) + bit(jx, iy) * tx) * (1 - ty) +
                        (bit(ix, jy) * (1 - tx) + bit(jx, jy) * tx) * ty;
            }
            mask[static_cast<size_t>((sy - paint.top) * paintW + (sx - paint.left))] =
                static_cast<uint8_t>(std::clamp(value, 0.0, 1.0) * 255);
        }
    return mask;
}

void DrawOverlayPlane(gfx::CGraphics& g, const CDcvOverlay& plane, COLORREF colour, const RECT& display,
                      const RECT& paint, SIZE clip, int orientation, bool smoothing) {
    const int paintW = paint.right - paint.left, paintH = paint.bottom - paint.top;
    if (paintW <= 0 || paintH <= 0) return;
    const std::vector<uint8_t> mask = BuildOverlayMask(plane, display, paint, clip, orientation, smoothing);
    if (std::none_of(mask.begin(), mask.end(), [](uint8_t u) { return u != 0; })) return;
    // The colour at the mask's coverage, laid over the picture.
    gfx::CBitmap layer(paintW, paintH);
    for (int y = 0; y < paintH; ++y)
        for (int x = 0; x < paintW; ++x)
            if (const uint8_t u = mask[static_cast<size_t>(y) * paintW + x])
                layer.SetPixel(x, y, gfx::Color::FromCOLORREF(colour, u));
    g.DrawImage(layer, static_cast<float>(paint.left), static_cast<float>(paint.top));
}
