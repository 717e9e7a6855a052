#pragma once
// Helpers of the resampling tests: one request through the placement set-up
// and a kernel, band by band, into a bottom-up buffer.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "imaging/Placement.h"
#include "imaging/Resample.h"

template <class S, class W, class D>
void RunBand(EResampleKernel kind, const SResampleJob& job, int band, int bands) {
    switch (kind) {
        case kResampleDirect: ResampleDirectCopy<S, W, D>(job, band, bands); break;
        case kResampleNearest: ResampleNearest<S, W, D>(job, band, bands); break;
        case kResampleBilinear: ResampleBilinear<S, W, D>(job, band, bands); break;
        case kResampleArea: ResampleSmaller<S, W, D>(job, band, bands); break;
    }
}

struct SRequest {
    SIZE source;
    SIZE shown;             // zoomed size as shown on the screen
    POINT position{0, 0};   // of the image, destination origin (0, 0)
    SIZE dest{0, 0};        // 0: the shown size
    int orientation = 0;
    const void* lut = nullptr;
    int mode = 0;
    int blendMode = 0;
    int bands = 1;
    bool keep = false;      // region placement without clearing: blend onto `initial`
    uint8_t initial = 0;
    COLORREF background = RGB(1, 2, 3);
};

// Returns the buffer (bottom-up, as the set-up writes it); job receives the request.
template <class S, class W, class D>
std::vector<uint8_t> Render(const void* pixels, SRequest r, SResampleJob* out = nullptr) {
    if (r.dest.cx == 0) r.dest = r.shown;
    std::vector<uint8_t> buffer(static_cast<size_t>(r.dest.cx) * r.dest.cy * sizeof(D), r.initial);
    SResampleJob job;
    job.sourcePixels = static_cast<const uint8_t*>(pixels);
    job.sourceSize = r.source;
    SIZE zoomed = r.shown;
    int visible = 0;
    if (r.keep)
        SetupRegionPlacement(sizeof(D), r.source, buffer.data(), r.dest, r.position, zoomed, {0, 0},
                             RECT{0, 0, r.dest.cx, r.dest.cy}, r.orientation, r.background, job, visible, false);
    else
        SetupImagePlacement(sizeof(D), r.source, buffer.data(), r.dest, r.position, zoomed, {0, 0}, r.orientation,
                            r.background, job, visible);
    job.zoomedSize = zoomed;
    job.lut = r.lut;
    job.blendMode = r.blendMode;
    job.bandCount = r.bands;
    if (visible) {
        const EResampleKernel kind = ChooseResampleKernel(job, r.mode);
        for (int b = 0; b < r.bands; ++b) RunBand<S, W, D>(kind, job, b, r.bands);
    }
    if (out) *out = job;
    return buffer;
}

// Pixel (x, y) of the screen, y downward, in a bottom-up buffer of width w, height h.
template <class D>
const uint8_t* At(const std::vector<uint8_t>& buffer, int w, int h, int x, int y) {
    return buffer.data() + (static_cast<size_t>(h - 1 - y) * w + x) * sizeof(D);
}

// Models shared by the reference tests.
inline int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
inline int64_t CeilDiv(int64_t a, int64_t b) { return -FloorDiv(-a, b); }

// Nearest: the source index of output position i (zoomed z0 + i) along an axis of n onto m.
inline int NearestIndex(int n, int m, int z0, int i) {
    const int64_t q = n / m, r = n % m, r0 = static_cast<int64_t>(n) * z0 % m;
    const int64_t s0 = static_cast<int64_t>(n) * z0 / m;
    const int64_t extra = std::max<int64_t>(0, CeilDiv(r0 + i * r, m) - 1);
    return static_cast<int>(std::min<int64_t>(s0 + (i + 1) * q + extra, n - 1));
}

// Screen offset (dx, dy) inside the shown image -> source-aligned zoomed position.
inline POINT Aligned(int code, int dx, int dy, int sw, int sh) {
    switch (code) {
        case 0: return {dx, dy};
        case 1: return {dy, sw - 1 - dx};
        case 2: return {sw - 1 - dx, sh - 1 - dy};
        case 3: return {sh - 1 - dy, dx};
        case 4: return {sw - 1 - dx, dy};
        case 5: return {sh - 1 - dy, sw - 1 - dx};
        case 6: return {dx, sh - 1 - dy};
        default: return {dy, dx};
    }
}

