/*
 * Works out which part of a zoomed, turned image falls into a destination buffer and describes it
 * as a job of pixel runs, painting background where asked. Both setup functions intersect
 * rectangles in screen coordinates and hand the visible part V to Place, which turns it into
 * source ranges, a start address and two steps. The buffer is stored bottom row first, so screen
 * rows are flipped whenever an address is formed. Place may swap the caller's zoomed size, so
 * scale and image rectangle are computed before it runs. Both setups return 1 in every case; the
 * visible flag tells whether there is anything to draw.
 */
#include "imaging/Placement.h"

#include <algorithm>
#include <cstring>

namespace {

// Right and bottom are exclusive. Without a common area the result is zeroed, so no inverted
// rectangle gets out.
bool Intersect(const RECT& a, const RECT& b, RECT& out) {
    out = {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
           std::min(a.bottom, b.bottom)};
    if (out.IsEmpty()) {
        out = {};
        return false;
    }
    return true;
}

// The array needs four bytes even for 3-byte pixels, as the default case also writes the alpha.
// Grey comes from GreyOf: pure red gives 255 >> 2 = 63. A 16-bit pixel gets the same 0 to 255
// value, not one scaled up.
void BackgroundBytes(int bytes, COLORREF c, uint8_t* v) {
    const uint8_t grey = static_cast<uint8_t>(GreyOf(GetRValue(c), GetGValue(c), GetBValue(c)));
    switch (bytes) {
        case 1: v[0] = grey; break;
        case 2: {
            const uint16_t w = grey;
            std::memcpy(v, &w, 2);
            break;
        }
        default:
            v[0] = GetBValue(c);
            v[1] = GetGValue(c);
            v[2] = GetRValue(c);
            v[3] = 0xFF;  // opaque: a later alpha blend reads it as "fully this image"
            break;
    }
}

// Steps 4 to 7: visible zoomed ranges, run sizes, first pixel and directions.
void Place(int bytes, SIZE src, uint8_t* buffer, SIZE dest, POINT ip, SIZE& zoomed, POINT origin, const RECT& v,
           int code, SResampleJob& job) {
    // A run follows one source row across the screen, and the code says where the first run starts
    // and which way it goes. V must be non-empty and lie inside both image and destination.
    const int32_t L = v.left, T = v.top, R = v.right, B = v.bottom;
    const int32_t ix = ip.x, iy = ip.y, zw = zoomed.cx, zh = zoomed.cy;
    const int64_t W = dest.cx;
    int32_t zx0 = 0, zx1 = 0, zy0 = 0, zy1 = 0, len = 0, count = 0;
    POINT firstPixel{L, T};
    // Steps are in pixels, not bytes. One screen row up is +W, because memory starts with the
    // bottom row.
    int64_t s = 1, nstep = 1;  // screen step of a run and to the next run
    const int64_t right = 1, left = -1, up = W, down = -W;
    switch (code) {
        case 0: zx0 = L - ix, zx1 = R - ix, zy0 = T - iy, zy1 = B - iy, len = R - L, count = B - T;
            firstPixel = {L, T}, s = right, nstep = down; break;
        // A quarter turn clockwise: source rows run down the screen, the first at the right edge.
        // With ix = 0, zw = 100 and V from column 20 to 60, the source rows are 40 to 80 of the
        // zoomed image, starting in column 59.
        case 1: zx0 = T - iy, zx1 = B - iy, zy0 = ix + zw - R, zy1 = ix + zw - L, len = B - T, count = R - L;
            firstPixel = {R - 1, T}, s = down, nstep = left; break;
        case 2: zx0 = ix + zw - R, zx1 = ix + zw - L, zy0 = iy + zh - B, zy1 = iy + zh - T, len = R - L, count = B - T;
            firstPixel = {R - 1, B - 1}, s = left, nstep = up; break;
        case 3: zx0 = iy + zh - B, zx1 = iy + zh - T, zy0 = L - ix, zy1 = R - ix, len = B - T, count = R - L;
            firstPixel = {L, B - 1}, s = up, nstep = right; break;
        case 4: zx0 = ix + zw - R, zx1 = ix + zw - L, zy0 = T - iy, zy1 = B - iy, len = R - L, count = B - T;
            firstPixel = {R - 1, T}, s = left, nstep = down; break;
        case 5: zx0 = iy + zh - B, zx1 = iy + zh - T, zy0 = ix + zw - R, zy1 = ix + zw - L, len = B - T, count = R - L;
            firstPixel = {R - 1, B - 1}, s = up, nstep = left; break;
        case 6: zx0 = L - ix, zx1 = R - ix, zy0 = iy + zh - B, zy1 = iy + zh - T, len = R - L, count = B - T;
            firstPixel = {L, B - 1}, s = right, nstep = up; break;
        case 7: zx0 = T - iy, zx1 = B - iy, zy0 = L - ix, zy1 = R - ix, len = B - T, count = R - L;
            firstPixel = {L, T}, s = down, nstep = right; break;
        default: len = 0, count = 0; break;
    }
    job.zoomX0 = zx0, job.zoomX1 = zx1, job.zoomY0 = zy0, job.zoomY1 = zy1;
    job.runLength = len, job.runCount = count;
    // For the quarter-turn codes the on-screen width lies along the source's height. The swap
    // makes cx follow source x, and it reaches the caller, so passing the same variable to a
    // second setup would swap it back.
    if (code == 1 || code == 3 || code == 5 || code == 7) std::swap(zoomed.cx, zoomed.cy);
    const int64_t azw = zoomed.cx, azh = zoomed.cy;
    if (azw > 0 && azh > 0) {
        job.sourceX0 = static_cast<int32_t>(src.cx * static_cast<int64_t>(zx0) / azw);
        // Rounded up to take in a partly covered last pixel: 512 source pixels zoomed to 1024 with
        // zoomX1 = 301 give 150 + 1 = 151. At the full width the division is already exact at 512,
        // and one more would pass the row's end.
        job.sourceX1 = static_cast<int32_t>(src.cx * static_cast<int64_t>(zx1) / azw + (zx1 < azw ? 1 : 0));
        job.sourceY0 = static_cast<int32_t>(src.cy * static_cast<int64_t>(zy0) / azh);
    } else {
        job.sourceX0 = job.sourceX1 = job.sourceY0 = 0;
    }
    job.sourceSpan = job.sourceX1 - job.sourceX0;
    const int64_t col = firstPixel.x - origin.x;
    // Flips the row: in a buffer 100 high, the top screen row is memory row 99.
    const int64_t memRow = dest.cy - 1 - (firstPixel.y - origin.y);
    job.destStart = buffer + (memRow * W + col) * bytes;
    job.pixelStep = static_cast<int32_t>(s);
    // Counted from one past the end of a run, where the pointer stands after len steps. For code 0
    // with W = 512 and runs of 200 it is -512 - 200 = -712.
    job.runStep = static_cast<int32_t>(nstep - s * len);
}

}  // namespace

// First and count are in pixels. A count of zero or less paints nothing, so callers may pass empty
// margins unchecked.
void PaintBackground(void* buffer, int bytes, int64_t first, int64_t count, COLORREF background) {
    if (count <= 0) return;
    uint8_t v[4];
    BackgroundBytes(bytes, background, v);
    uint8_t* p = static_cast<uint8_t*>(buffer) + first * bytes;
    const size_t n = static_cast<size_t>(count);
    // One store per pixel of a size known here (a copy of run-time size per
    // pixel cost a call each): the loops below become vector stores.
    switch (bytes) {
        case 1: std::memset(p, v[0], n); return;
        case 2: {
            uint16_t w;
            std::memcpy(&w, v, 2);
            // The high byte is always 0 here, so the bytes match only for grey 0; other greys take
            // the loop.
            if (v[0] == v[1]) {
                std::memset(p, v[0], 2 * n);
                return;
            }
            for (size_t i = 0; i < n; ++i) std::memcpy(p + 2 * i, &w, 2);
            return;
        }
        case 4: {
            uint32_t w;
            std::memcpy(&w, v, 4);
            for (size_t i = 0; i < n; ++i) std::memcpy(p + 4 * i, &w, 4);
            return;
        }
        case 3: {
            // Four pixels are three words: fill whole groups, then the rest.
            uint32_t words[3];
            uint8_t group[12];
            for (int k = 0; k < 12; ++k) group[k] = v[k % 3];
            std::memcpy(words, group, 12);
            size_t i = 0;
            // Ten pixels are two groups of four and then two single ones.
            for (; i + 4 <= n; i += 4) std::memcpy(p + 3 * i, words, 12);
            for (; i < n; ++i) std::memcpy(p + 3 * i, v, 3);
            return;
        }
        default: return;  // no buffer has pixels of another size
    }
}

int SetupImagePlacement(int bytes, SIZE sourceSize, void* buffer, SIZE destSize, POINT ip, SIZE& zoomedSize,
                        POINT origin, int orientation, COLORREF background, SResampleJob& job, int& visible) {
    visible = 0;
    // Mean zoom over both sides: 512 x 512 shown at 1024 x 1024 gives 2048 / 1024 = 2.
    job.scale = static_cast<double>(zoomedSize.cx + zoomedSize.cy) / (sourceSize.cx + sourceSize.cy);
    const RECT image{ip.x, ip.y, ip.x + zoomedSize.cx, ip.y + zoomedSize.cy};
    const RECT dest{origin.x, origin.y, origin.x + destSize.cx, origin.y + destSize.cy};
    const int64_t W = destSize.cx, H = destSize.cy;
    RECT v;
    // With nothing visible the whole buffer becomes background, and of the job only the scale is
    // set.
    if (!Intersect(image, dest, v)) {
        PaintBackground(buffer, bytes, 0, W * H, background);
        return 1;
    }
    visible = 1;
    Place(bytes, sourceSize, static_cast<uint8_t*>(buffer), destSize, ip, zoomedSize, origin, v, orientation, job);
    // Background around V, in destination rows (memory row = H - 1 - row).
    const int64_t top = v.top - origin.y, bottom = v.bottom - origin.y;
    const int64_t l = v.left - origin.x, r = v.right - origin.x;
    // With H = 100 and V in rows 20 to 70, this fills memory rows 0 to 29, the next call rows 80
    // to 99 and the loop the sides of 30 to 79. V itself is left for the resampler to fill.
    PaintBackground(buffer, bytes, 0, (H - bottom) * W, background);        // rows below V
    PaintBackground(buffer, bytes, (H - top) * W, top * W, background);     // rows above V
    for (int64_t row = top; row < bottom; ++row) {
        const int64_t mem = (H - 1 - row) * W;
        PaintBackground(buffer, bytes, mem, l, background);
        PaintBackground(buffer, bytes, mem + r, W - r, background);
    }
    return 1;
}

int SetupRegionPlacement(int bytes, SIZE sourceSize, void* buffer, SIZE destSize, POINT ip, SIZE& zoomedSize,
                         POINT origin, RECT region, int orientation, COLORREF background, SResampleJob& job,
                         int& visible, bool clear) {
    visible = 0;
    const int64_t W = destSize.cx, H = destSize.cy;
    // Clears the area under V as well. Without clear, the pixels outside the region keep what was
    // drawn before.
    if (clear) PaintBackground(buffer, bytes, 0, W * H, background);
    job.scale = static_cast<double>(zoomedSize.cx + zoomedSize.cy) / (sourceSize.cx + sourceSize.cy);
    const RECT image{ip.x, ip.y, ip.x + zoomedSize.cx, ip.y + zoomedSize.cy};
    const RECT dest{origin.x, origin.y, origin.x + destSize.cx, origin.y + destSize.cy};
    RECT a, v;
    // Region, destination and image must all overlap. If they don't, visible stays 0 and the job's
    // run fields are not set.
    if (!Intersect(region, dest, a) || !Intersect(a, image, v)) return 1;
    visible = 1;
    Place(bytes, sourceSize, static_cast<uint8_t*>(buffer), destSize, ip, zoomedSize, origin, v, orientation, job);
    return 1;
}
