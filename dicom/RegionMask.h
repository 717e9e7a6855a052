#pragma once
// The 1-bit region masks of the measurement tools and the statistics taken
// under them: the running mean, population deviation, minimum, maximum and
// count of one pass over the covered pixels. The pixel images (imaging/) and
// the image record's modality statistics (CDcvImage) share them.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "platform/Types.h"

// What one pass over a region gives.
struct SRegionStatistics {
    double mean = 0.0;
    double deviation = 0.0;  // population (divisor n)
    double minimum = 0.0;
    double maximum = 0.0;
    int64_t count = 0;
};

// Running mean and variance, updated per value so that large regions need no
// second pass: population variance (divisor n); with the extremes.
class CRunningStats {
public:
    void Add(double v) {
        if (m_n == 0) {
            m_mean = v;
        } else {
            m_mean += (v - m_mean) / (m_n + 1);
            m_variance += (v - m_mean) * (v - m_mean) / m_n - m_variance / (m_n + 1);
        }
        m_min = std::min(m_min, v);
        m_max = std::max(m_max, v);
        ++m_n;
    }
    double Mean() const { return m_mean; }
    double Deviation() const { return std::sqrt(std::max(m_variance, 0.0)); }
    int64_t Count() const { return m_n; }
    double Minimum() const { return m_n ? m_min : 0.0; }
    double Maximum() const { return m_n ? m_max : 0.0; }
    SRegionStatistics Result() const { return {Mean(), Deviation(), Minimum(), Maximum(), m_n}; }

private:
    double m_mean = 0.0;
    double m_variance = 0.0;
    double m_min = std::numeric_limits<double>::infinity();
    double m_max = -std::numeric_limits<double>::infinity();
    int64_t m_n = 0;
};

// Bytes a mask of radii needs: side 2R + 1 bits a row padded to 32, R = max(rx, ry).
inline size_t MaskBytes(SIZE radii) {
    const int64_t side = 2 * int64_t{std::max(radii.cx, radii.cy)} + 1;
    if (side < 1) return 0;
    const int64_t pitch = (side + 31) / 32 * 32;
    return static_cast<size_t>(pitch / 8 * side);
}

// The mask's side is 2R + 1 centred on `centre`, most significant bit
// first; its rows are stored bottom row first (the pixel images' masks) or
// top row first (the measurement tools'). A mask shorter than its radii need
// is not read at all.
template <class F>
bool VisitMask(int32_t width, int32_t height, POINT centre, SIZE radii, const uint8_t* mask, size_t maskBytes, F&& f,
               bool topRowFirst = false) {
    const int64_t r = std::max(radii.cx, radii.cy);
    const int64_t side = 2 * r + 1;
    if (!mask || side < 1 || maskBytes < MaskBytes(radii)) return false;
    const int64_t pitch = (side + 31) / 32 * 32;
    const int64_t x0 = int64_t{centre.x} - r, y0 = int64_t{centre.y} - r;
    for (int64_t j = std::max<int64_t>(0, -y0); j < side && y0 + j < height; ++j)
        for (int64_t i = std::max<int64_t>(0, -x0); i < side && x0 + i < width; ++i) {
            const int64_t bit = (topRowFirst ? j : side - 1 - j) * pitch + i;
            if (mask[bit >> 3] & (0x80 >> (bit & 7))) f(static_cast<int32_t>(x0 + i), static_cast<int32_t>(y0 + j));
        }
    return true;
}
