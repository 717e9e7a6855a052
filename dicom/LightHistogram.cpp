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
    // Both weights depend on the count alone, and most bins share a few small
    // counts: those are worked out once (the same expressions, the same values).
    constexpr uint32_t kKnown = 1024;
    std::array<int64_t, kKnown> knownU, knownB;
    std::array<bool, kKnown> known{};
    for (int64_t v = m_low; v <= m_high; ++v) {
        const uint32_t bin = static_cast<uint32_t>(v) & mask;
        const uint32_t count = m_counts[bin];
        int64_t u, b;
        if (count < kKnown && known[count]) {
            u = knownU[count];
            b = knownB[count];
        } else {
            const double r = count;
            u = RoundHalfUp((std::log(r + 30.0) - c) / d);
            const double curve = std::pow(m_baseCorrection, -std::pow(mean / (r + 1.0), m_exponentCorrection));
            b = std::max<int64_t>(0, RoundHalfUp((curve - floorValue) * 1000.0));
            if (count < kKnown) {
                knownU[count] = u;
                knownB[count] = b;
                known[count] = true;
            }
        }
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
    // Each level on its own: a level that misses its share at some i misses it
    // for every later i too (the run only loses values), so sweeping the levels
    // one after the other finds what a common sweep finds.
    for (int k = 0; k < levels; ++k) {
        const int share = percentage != 0 ? percentage : 100 - 5 * k;
        Level& l = level[k];
        // At least one, so that an empty histogram keeps the whole range.
        l.target = std::max<int64_t>(1, RoundHalfUp(static_cast<double>(share) * total / 100.0));
        l.j = low;
        l.bestI = low;
        l.bestJ = static_cast<int64_t>(high) + 1;
        l.bestSum = total;
        for (int64_t i = low; i <= high; ++i) {
            while (l.j <= high && l.sum < l.target) l.sum += value(l.j++);
            if (l.sum < l.target) break;
            const int64_t width = l.j - i;
            const int64_t bestWidth = l.bestJ - l.bestI;
            if (width < bestWidth || (width == bestWidth && l.sum > l.bestSum)) {
                l.bestI = i;
                l.bestJ = l.j;
                l.bestSum = l.sum;
            }
            if (i < l.j) l.sum -= value(i);
        }
    }
    for (int k = 0; k < levels; ++k) {
        widths[k] = static_cast<int32_t>(level[k].bestJ - level[k].bestI);
        centres[k] = static_cast<int32_t>((level[k].bestJ + level[k].bestI) / 2);
    }
}
