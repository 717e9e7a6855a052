#include "annotations/OverlayPlanes.h"

#include <algorithm>
#include <cmath>

#include "annotations/AnnotationHost.h"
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
                                      int orientation, bool smoothing, SIZE image) {
    const int64_t paintW = std::max(0, paint.right - paint.left), paintH = std::max(0, paint.bottom - paint.top);
    std::vector<uint8_t> mask(static_cast<size_t>(paintW * paintH), 0);
    const int code = orientation >= 0 && orientation <= 7 ? orientation : 0;
    const int64_t dw = int64_t{display.right} - display.left, dh = int64_t{display.bottom} - display.top;
    if (dw <= 0 || dh <= 0 || mask.empty()) return mask;
    if (plane.GetColumns() <= 0 || plane.GetRows() <= 0) return mask;
    // The cells are the image's pixels, the plane's bits placed on them from
    // its origin; without an image size the plane spans the display.
    const bool byImage = image.cx > 0 && image.cy > 0;
    const int64_t w = byImage ? image.cx : plane.GetColumns(), h = byImage ? image.cy : plane.GetRows();
    // Cells across and down the screen.
    const int64_t cw = (code & 1) ? h : w, ch = (code & 1) ? w : h;
    const int64_t shiftX = int64_t{plane.GetOriginColumn()} - 1, shiftY = int64_t{plane.GetOriginRow()} - 1;
    // The painted area: D within the paint rectangle and the clip.
    const int64_t left = std::max<int64_t>({display.left, paint.left, 0});
    const int64_t top = std::max<int64_t>({display.top, paint.top, 0});
    const int64_t right = std::min<int64_t>({display.right, paint.right, clip.cx});
    const int64_t bottom = std::min<int64_t>({display.bottom, paint.bottom, clip.cy});
    if (left >= right || top >= bottom) return mask;

    // One screen row of cells (0 or 1 each), read once and kept while the
    // next mask rows show the same cells.
    struct SCellRow {
        int64_t index = -1;
        std::vector<uint8_t> cells;
    };
    SCellRow rows[2];
    auto cellRow = [&](int64_t oy, int slot) -> const std::vector<uint8_t>& {
        SCellRow& r = rows[slot];
        if (r.index == oy) return r.cells;
        if (rows[1 - slot].index == oy) {
            r = rows[1 - slot];
            return r.cells;
        }
        r.index = oy;
        r.cells.assign(static_cast<size_t>(cw), 0);
        for (int64_t ox = 0; ox < cw; ++ox) {
            int64_t x = 0, y = 0;
            UnorientCell(ox, oy, code, w, h, x, y);
            r.cells[static_cast<size_t>(ox)] = plane.Bit(x - shiftX, y - shiftY) ? 1 : 0;
        }
        return r.cells;
    };
    auto out = [&](int64_t sy) { return mask.data() + (sy - paint.top) * paintW - paint.left; };

    const bool reduce = dw < cw || dh < ch;
    if (!smoothing || (dw == cw && dh == ch)) {
        // The cell under each pixel's top-left corner, stepped exactly: a
        // cell spans D-size units, a pixel plane-size units.
        std::vector<int64_t> columnCell(static_cast<size_t>(right - left));
        for (int64_t sx = left; sx < right; ++sx) columnCell[static_cast<size_t>(sx - left)] = (sx - display.left) * cw / dw;
        for (int64_t sy = top; sy < bottom; ++sy) {
            const std::vector<uint8_t>& cells = cellRow((sy - display.top) * ch / dh, 0);
            uint8_t* o = out(sy);
            for (int64_t sx = left; sx < right; ++sx)
                o[sx] = cells[static_cast<size_t>(columnCell[static_cast<size_t>(sx - left)])] ? 255 : 0;
        }
    } else if (reduce) {
        // The share of each pixel that set cells cover, in integer units: a
        // pixel spans plane-size units, a cell D-size units on each axis.
        std::vector<int64_t> line(static_cast<size_t>(cw));
        for (int64_t sy = top; sy < bottom; ++sy) {
            const int64_t py = sy - display.top;
            const int64_t y0 = py * ch, y1 = (py + 1) * ch;  // in units of 1/dh cell
            std::fill(line.begin(), line.end(), 0);
            for (int64_t cy = y0 / dh; cy < ch && cy * dh < y1; ++cy) {
                const int64_t overlap = std::min(y1, (cy + 1) * dh) - std::max(y0, cy * dh);
                if (overlap <= 0) continue;
                const std::vector<uint8_t>& cells = cellRow(cy, 0);
                for (int64_t cx = 0; cx < cw; ++cx)
                    if (cells[static_cast<size_t>(cx)]) line[static_cast<size_t>(cx)] += overlap;
            }
            uint8_t* o = out(sy);
            const int64_t area = cw * ch;
            for (int64_t sx = left; sx < right; ++sx) {
                const int64_t px = sx - display.left;
                const int64_t x0 = px * cw, x1 = (px + 1) * cw;
                int64_t covered = 0;
                for (int64_t cx = x0 / dw; cx < cw && cx * dw < x1; ++cx) {
                    const int64_t overlap = std::min(x1, (cx + 1) * dw) - std::max(x0, cx * dw);
                    if (overlap > 0) covered += overlap * line[static_cast<size_t>(cx)];
                }
                // The pixel spans cw by ch units.
                o[sx] = static_cast<uint8_t>(std::min<int64_t>(255, 255 * covered / area));
            }
        }
    } else {
        // Enlarged: bilinear between the four cells nearest each pixel's
        // centre. A scale within 0.01 of a whole number w steps exactly 1/w
        // cell; otherwise plane-size / D-size, halved together until the
        // D-size is at most 4095, so that the products stay small. Each axis
        // is judged by its own scale, so non-square pixels step right too.
        auto step = [](int64_t cells, int64_t pixels) {
            const double ratio = double(pixels) / double(cells);
            const double whole = std::round(ratio);
            if (whole >= 1 && std::fabs(ratio - whole) <= 0.01) return std::pair<int64_t, int64_t>{1, int64_t(whole)};
            while (pixels > 4095) cells = std::max<int64_t>(1, cells / 2), pixels /= 2;
            return std::pair<int64_t, int64_t>{cells, pixels};
        };
        const auto [ax, bx] = step(cw, dw);
        const auto [ay, by] = step(ch, dh);
        // A sample of pixel p sits at ((2p + 1) a - b) / 2b cells.
        auto sample = [](int64_t p, int64_t a, int64_t b, int64_t last, int64_t& i, int64_t& j, int64_t& f) {
            const int64_t den = 2 * b, num = (2 * p + 1) * a - b;
            int64_t q = num >= 0 ? num / den : -((-num + den - 1) / den);
            f = num - q * den;  // weight of cell q + 1, out of den
            if (q < 0) q = 0, f = 0;
            if (q >= last) q = last, f = 0;
            i = q, j = std::min(q + 1, last);
        };
        std::vector<int64_t> ix(static_cast<size_t>(right - left)), jx(ix.size()), fx(ix.size());
        for (int64_t sx = left; sx < right; ++sx) {
            const size_t k = static_cast<size_t>(sx - left);
            sample(sx - display.left, ax, bx, cw - 1, ix[k], jx[k], fx[k]);
        }
        const int64_t denX = 2 * bx, denY = 2 * by;
        // 255 / (denX * denY) once; the tiny lift keeps exact products from
        // truncating one short.
        const double toByte = 255.0 / (double(denX) * double(denY));
        std::vector<int64_t> mix(static_cast<size_t>(cw));
        for (int64_t sy = top; sy < bottom; ++sy) {
            int64_t iy = 0, jy = 0, fy = 0;
            sample(sy - display.top, ay, by, ch - 1, iy, jy, fy);
            const std::vector<uint8_t>& upper = cellRow(iy, 0);
            const std::vector<uint8_t>& lower = cellRow(jy, 1);
            // The two cell rows blended down once per mask row, out of denY.
            bool any = false;
            for (size_t cx = 0; cx < mix.size(); ++cx) {
                mix[cx] = upper[cx] * (denY - fy) + lower[cx] * fy;
                any = any || mix[cx] != 0;
            }
            if (!any) continue;
            uint8_t* o = out(sy);
            for (int64_t sx = left; sx < right; ++sx) {
                const size_t k = static_cast<size_t>(sx - left);
                const int64_t a = mix[static_cast<size_t>(ix[k])], b = mix[static_cast<size_t>(jx[k])];
                if ((a | b) == 0) continue;
                const int64_t v = a * (denX - fx[k]) + b * fx[k];  // out of denX * denY
                o[sx] = static_cast<uint8_t>(std::min(255.0, double(v) * toByte + 1e-7));
            }
        }
    }
    return mask;
}

void DrawOverlayPlane(gfx::CGraphics& g, const CDcvOverlay& plane, COLORREF colour, const RECT& display,
                      const RECT& paint, SIZE clip, int orientation, bool smoothing, SIZE image) {
    const int paintW = paint.right - paint.left, paintH = paint.bottom - paint.top;
    if (paintW <= 0 || paintH <= 0) return;
    const std::vector<uint8_t> mask = BuildOverlayMask(plane, display, paint, clip, orientation, smoothing, image);
    if (std::none_of(mask.begin(), mask.end(), [](uint8_t u) { return u != 0; })) return;
    // The colour at the mask's coverage (premultiplied, as the layer keeps
    // it), written straight into the layer's rows and laid over the picture.
    uint32_t premultiplied[256];
    auto scaled = [](uint32_t channel, uint32_t u) { return (channel * u + 127) / 255; };
    for (uint32_t u = 0; u < 256; ++u)
        premultiplied[u] = u << 24 | scaled(GetRValue(colour), u) << 16 | scaled(GetGValue(colour), u) << 8 |
                           scaled(GetBValue(colour), u);
    gfx::CBitmap layer(paintW, paintH);
    const std::shared_ptr<CPixelSurface>& surface = layer.Surface();
    for (int y = 0; y < paintH; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(surface->Row(y));
        const uint8_t* coverage = mask.data() + static_cast<size_t>(y) * paintW;
        for (int x = 0; x < paintW; ++x)
            if (const uint8_t u = coverage[x]) row[x] = premultiplied[u];
    }
    surface->MarkDirty();
    g.DrawImage(layer, static_cast<float>(paint.left), static_cast<float>(paint.top));
}

COLORREF OverlayPlaneColour(const CDcvOverlay& plane, int number) {
    const bool graphics = plane.GetType() == 'G';
    if (const IAnnotationHost* host = GetAnnotationHost()) return host->GetOverlayPlaneColour(number, graphics);
    return graphics ? RGB(255, 255, 255) : RGB(0, 0, 0);
}
