#pragma once
// Region statistics of the pixel images: which pixels a rectangle, an ellipse
// or a 1-bit mask covers, and the running mean and population deviation that
// measurement tools show.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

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

// Running mean and variance, updated per value so that large regions need no
// second pass: population variance (divisor n).
class CRunningStats {
public:
    void Add(double v) {
        if (m_n == 0) {
            m_mean = v;
        } else {
            m_mean += (v - m_mean) / (m_n + 1);
            m_variance += (v - m_mean) * (v - m_mean) / m_n - m_variance / (m_n + 1);
        }
        ++m_n;
    }
    double Mean() const { return m_mean; }
    double Deviation() const { return std::sqrt(std::max(m_variance, 0.0)); }
    int64_t Count() const { return m_n; }

private:
    double m_mean = 0.0;
    double m_variance = 0.0;
    int64_t m_n = 0;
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

// Bytes a mask of radii needs: side 2R + 1 bits a row padded to 32, R = max(rx, ry).
inline size_t MaskBytes(SIZE radii) {
    const int64_t side = 2 * int64_t{std::max(radii.cx, radii.cy)} + 1;
    if (side < 1) return 0;
    const int64_t pitch = (side + 31) / 32 * 32;
    return static_cast<size_t>(pitch / 8 * side);
}

// Mask rows are stored bottom row first, most significant bit first. A mask
// shorter than its radii need is not read at all.
template <class F>
bool VisitMask(int32_t width, int32_t height, POINT centre, SIZE radii, const uint8_t* mask, size_t maskBytes,
               F&& f) {
    const int64_t r = std::max(radii.cx, radii.cy);
    const int64_t side = 2 * r + 1;
    if (!mask || side < 1 || maskBytes < MaskBytes(radii)) return false;
    const int64_t pitch = (side + 31) / 32 * 32;
    const int64_t x0 = centre.x - r, y0 = centre.y - r;
    for (int64_t j = std::max<int64_t>(0, -y0); j < side && y0 + j < height; ++j)
        for (int64_t i = std::max<int64_t>(0, -x0); i < side && x0 + i < width; ++i) {
            const int64_t bit = (side - 1 - j) * pitch + i;
            if (mask[bit >> 3] & (0x80 >> (bit & 7))) f(static_cast<int32_t>(x0 + i), static_cast<int32_t>(y0 + j));
        }
    return true;
}
