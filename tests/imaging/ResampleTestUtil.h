#pragma once
// Helpers of the resampling tests: one request through the placement set-up
// and a kernel, band by band, into a bottom-up buffer.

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
