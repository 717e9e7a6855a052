#include "dicom/LightHistogram.h"

#include <algorithm>
#include <cmath>

namespace {

int64_t RoundHalfUp(double value) {
    return static_cast<int64_t>(value + 0.5);
}

}  // namespace

bool CLightHistogram::Reset(int32_t kind, bool isSigned, double baseCorrection, double exponentCorrection,
                            int32_t pixels) {
    const uint32_t bins = kind == kKind16Bit ? 65536u : 256u;
    if (kind != m_kind || m_counts.size() != bins) {
        m_counts.assign(bins, 0);
        m_lightCounts.assign(bins, 0);
        m_kind = kind;
    } else {
        std::fill(m_counts.begin(), m_counts.end(), 0u);
        std::fill(m_lightCounts.begin(), m_lightCounts.end(), 0u);
    }
    m_bins = bins;
    m_signed = isSigned;
    m_baseCorrection = baseCorrection;
    m_exponentCorrection = exponentCorrection;
    m_pixels = pixels;
    m_widths.fill(0);
    m_centres.fill(0);
    m_lightWidths.fill(0);
    m_lightCentres.fill(0);
    return m_counts.size() == bins && m_lightCounts.size() == bins;
}

void CLightHistogram::Free() {
    m_counts = std::vector<uint32_t>();
    m_lightCounts = std::vector<uint32_t>();
    m_kind = -1;
    m_bins = 0;
}

void CLightHistogram::FindRange() {
    if (m_bins == 0) return;
    const uint32_t mask = m_bins - 1;
    const int32_t first = m_signed ? -static_cast<int32_t>(m_bins / 2) : 0;
    const int32_t last = first + static_cast<int32_t>(m_bins) - 1;
    m_low = first;
    m_high = last;
    int32_t v = first;
    while (v <= last && m_counts[static_cast<uint32_t>(v) & mask] == 0) ++v;
    if (v > last) return;  // nothing counted: the whole range
    m_low = v;
    v = last;
    while (m_counts[static_cast<uint32_t>(v) & mask] == 0) --v;
    m_high = v;
}

void CLightHistogram::Compute(int percentage) {
    if (m_bins == 0) return;
    FindRange();
    const uint32_t mask = m_bins - 1;
    const int64_t n = static_cast<int64_t>(m_high) - m_low + 1;
    const double c = std::log(30.0);
    const double d = std::log(1.001);
    const double mean = static_cast<double>(m_pixels) / static_cast<double>(n);
    const double q = std::pow(mean, m_exponentCorrection);
    const double floorValue = std::pow(m_baseCorrection, -q);
    int64_t logTotal = 0;
    int64_t lightTotal = 0;
    for (int64_t v = m_low; v <= m_high; ++v) {
        const uint32_t bin = static_cast<uint32_t>(v) & mask;
        const double r = m_counts[bin];
        const int64_t u = RoundHalfUp((std::log(r + 30.0) - c) / d);
        const double curve = std::pow(m_baseCorrection, -std::pow(mean / (r + 1.0), m_exponentCorrection));
        const int64_t b = std::max<int64_t>(0, RoundHalfUp((curve - floorValue) * 1000.0));
        m_counts[bin] = static_cast<uint32_t>(u);
        m_lightCounts[bin] = static_cast<uint32_t>(b);
        logTotal += u;
        lightTotal += b;
    }
    Windows(m_counts, m_low, m_high, logTotal, percentage, m_widths, m_centres);
    Windows(m_lightCounts, m_low, m_high, lightTotal, percentage, m_lightWidths, m_lightCentres);
}

void CLightHistogram::Windows(const std::vector<uint32_t>& values, int32_t low, int32_t high, int64_t total,
                              int percentage, std::array<int32_t, kLevels>& widths,
                              std::array<int32_t, kLevels>& centres) {
    if (values.empty() || high < low) return;
    const uint32_t mask = static_cast<uint32_t>(values.size() - 1);
    auto value = [&](int64_t index) { return values[static_cast<uint32_t>(index) & mask]; };

    struct Level {
        int64_t target = 0;
        int64_t sum = 0;
        int64_t j = 0;
        int64_t bestI = 0;
        int64_t bestJ = 0;
        int64_t bestSum = 0;
    };
    const int levels = percentage != 0 ? 1 : kLevels;
    std::array<Level, kLevels> level;
    for (int k = 0; k < levels; ++k) {
        const int share = percentage != 0 ? percentage : 100 - 5 * k;
        // At least one, so that an empty histogram keeps the whole range.
        level[k].target = std::max<int64_t>(1, RoundHalfUp(static_cast<double>(share) * total / 100.0));
        level[k].j = low;
        level[k].bestI = low;
        level[k].bestJ = static_cast<int64_t>(high) + 1;
        level[k].bestSum = total;
    }
    for (int64_t i = low; i <= high; ++i) {
        bool reached = false;
        for (int k = 0; k < levels; ++k) {
            Level& l = level[k];
            while (l.j <= high && l.sum < l.target) l.sum += value(l.j++);
            if (l.sum < l.target) continue;
            reached = true;
            const int64_t width = l.j - i;
            const int64_t bestWidth = l.bestJ - l.bestI;
            if (width < bestWidth || (width == bestWidth && l.sum > l.bestSum)) {
                l.bestI = i;
                l.bestJ = l.j;
                l.bestSum = l.sum;
            }
        }
        if (!reached) break;
        for (int k = 0; k < levels; ++k)
            if (i < level[k].j) level[k].sum -= value(i);
    }
    for (int k = 0; k < levels; ++k) {
        widths[k] = static_cast<int32_t>(level[k].bestJ - level[k].bestI);
        centres[k] = static_cast<int32_t>((level[k].bestJ + level[k].bestI) / 2);
    }
}
