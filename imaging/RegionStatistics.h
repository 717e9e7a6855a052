#pragma once
// Region statistics of the pixel images: which pixels a rectangle or an
// ellipse covers (the 1-bit masks and the running statistics are
// dicom/RegionMask.h's, shared with the image record).

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "dicom/RegionMask.h"
#include "platform/Types.h"

// Modality value of each sample value (built by the image record so that it
// covers every sample of the image).
struct SModalityTable {
    const int32_t* values = nullptr;
    int32_t count = 0;
};

// Rescale of the owner image record: value = sample * direction * slope +
// smallest * slope + intercept.
struct SRescale {
    double slope = 1.0;
    double intercept = 0.0;
    int32_t smallest = 0;
    int32_t direction = 1;
};

// Rectangle with inclusive right and bottom, clipped to the image.
template <class F>
void VisitRect(int32_t width, int32_t height, RECT r, F&& f) {
    const int64_t top = std::max<int64_t>(r.top, 0), bottom = std::min<int64_t>(r.bottom, int64_t{height} - 1);
    const int64_t left = std::max<int64_t>(r.left, 0), right = std::min<int64_t>(r.right, int64_t{width} - 1);
    for (int64_t y = top; y <= bottom; ++y)
        for (int64_t x = left; x <= right; ++x) f(static_cast<int32_t>(x), static_cast<int32_t>(y));
}

// Half width of ellipse row y.
inline int64_t EllipseHalfWidth(POINT centre, SIZE radii, int64_t y) {
    if (radii.cy < 1) return radii.cx;
    const double t = static_cast<double>(y - centre.y) / radii.cy;
    return static_cast<int64_t>(radii.cx * std::sqrt(std::max(0.0, 1.0 - t * t)) + 0.5);
}

template <class F>
void VisitEllipse(int32_t width, int32_t height, POINT centre, SIZE radii, F&& f) {
    const int64_t top = std::max<int64_t>(int64_t{centre.y} - radii.cy, 0);
    const int64_t bottom = std::min<int64_t>(int64_t{centre.y} + radii.cy, int64_t{height} - 1);
    for (int64_t y = top; y <= bottom; ++y) {
        const int64_t h = EllipseHalfWidth(centre, radii, y);
        const int64_t left = std::max<int64_t>(centre.x - h, 0), right = std::min<int64_t>(centre.x + h, width - 1);
        for (int64_t x = left; x <= right; ++x) f(static_cast<int32_t>(x), static_cast<int32_t>(y));
    }
}
