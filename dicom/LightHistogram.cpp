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
        // Only the bins of the values counted since the last Reset hold
        // anything (the weights are written where the counts are).
        ForBinsOf(m_countedLow, m_countedHigh, [this](uint32_t begin, uint32_t end) {
            std::fill(m_counts.begin() + begin, m_counts.begin() + end, 0u);
            std::fill(m_lightCounts.begin() + begin, m_lightCounts.begin() + end, 0u);
        });
    }
    m_countedLow = 1;
    m_countedHigh = 0;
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

template <typename Fn>
void CLightHistogram::ForBinsOf(int32_t low, int32_t high, Fn&& fn) const {
    low = std::max(low, First());
    high = std::min(high, Last());
    if (low > high || m_bins == 0) return;
    const uint32_t mask = m_bins - 1;
    if (low < 0 && high >= 0) {
        fn(static_cast<uint32_t>(low) & mask, m_bins);
        fn(0u, static_cast<uint32_t>(high) + 1);
        return;
    }
    fn(static_cast<uint32_t>(low) & mask, (static_cast<uint32_t>(high) & mask) + 1);
}

void CLightHistogram::Free() {
    m_counts = std::vector<uint32_t>();
    m_lightCounts = std::vector<uint32_t>();
    m_kind = -1;
    m_bins = 0;
}

namespace {

// The first bin of [from, to) holding a count, else `to`; blocks of bins are
// tested at once, as most bins of a 16-bit image are empty.
uint32_t FirstCounted(const uint32_t* bins, uint32_t from, uint32_t to) {
    constexpr uint32_t kBlock = 16;
    uint32_t i = from;
    for (; i + kBlock <= to; i += kBlock) {
        uint32_t any = 0;
        for (uint32_t k = 0; k < kBlock; ++k) any |= bins[i + k];
        if (any != 0) break;
    }
    for (; i < to; ++i)
        if (bins[i] != 0) return i;
    return to;
}

// The last bin of [from, to) holding a count, else `to`.
uint32_t LastCounted(const uint32_t* bins, uint32_t from, uint32_t to) {
    constexpr uint32_t kBlock = 16;
    uint32_t end = to;
    for (; end >= from + kBlock; end -= kBlock) {
        uint32_t any = 0;
        for (uint32_t k = 1; k <= kBlock; ++k) any |= bins[end - k];
        if (any != 0) break;
    }
    for (; end > from; --end)
        if (bins[end - 1] != 0) return end - 1;
    return to;
}

}  // namespace

void CLightHistogram::FindRange() {
    if (m_bins == 0) return;
    const int32_t first = m_signed ? -static_cast<int32_t>(m_bins / 2) : 0;
    const int32_t last = first + static_cast<int32_t>(m_bins) - 1;
    m_low = first;
    m_high = last;
    // Values from first to last lie in the bins as one run (unsigned) or as
    // the upper half followed by the lower half (signed).
    const uint32_t* bins = m_counts.data();
    const uint32_t half = m_bins / 2;
    const auto valueOf = [&](uint32_t bin) {
        return m_signed ? static_cast<int32_t>(bin >= half ? static_cast<int64_t>(bin) - m_bins : bin)
                        : static_cast<int32_t>(bin);
    };
    // Only the bins of the values counted can hold a count: each search runs
    // over its part of them ([from, to) clipped to the one run of those bins
    // it meets), and answers `to` when it finds none, as over the whole part.
    uint32_t runs[2][2] = {};
    int runCount = 0;
    ForBinsOf(m_countedLow, m_countedHigh, [&](uint32_t begin, uint32_t end) {
        runs[runCount][0] = begin;
        runs[runCount][1] = end;
        ++runCount;
    });
    if (runCount == 0) return;  // nothing counted: the whole range
    const auto clip = [&](uint32_t from, uint32_t to, uint32_t& b, uint32_t& e) {
        for (int r = 0; r < runCount; ++r) {
            b = std::max(from, runs[r][0]);
            e = std::min(to, runs[r][1]);
            if (b < e) return true;
        }
        return false;
    };
    const auto firstIn = [&](uint32_t from, uint32_t to) {
        uint32_t b, e;
        if (!clip(from, to, b, e)) return to;
        const uint32_t found = FirstCounted(bins, b, e);
        return found == e ? to : found;
    };
    const auto lastIn = [&](uint32_t from, uint32_t to) {
        uint32_t b, e;
        if (!clip(from, to, b, e)) return to;
        const uint32_t found = LastCounted(bins, b, e);
        return found == e ? to : found;
    };
    uint32_t bin = firstIn(m_signed ? half : 0, m_bins);
    if (bin == m_bins && m_signed) {
        bin = firstIn(0, half);
        if (bin == half) return;  // nothing counted: the whole range
    }
    if (bin == m_bins) return;
    m_low = valueOf(bin);
    uint32_t top = m_signed ? lastIn(0, half) : lastIn(0, m_bins);
    if (m_signed && top == half) top = lastIn(half, m_bins);
    m_high = valueOf(top);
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
    m_runPositions.clear();
    m_runLog.clear();
    m_runLight.clear();
    for (int64_t v = m_low; v <= m_high; ++v) {
        const uint32_t bin = static_cast<uint32_t>(v) & mask;
        const uint32_t count = m_counts[bin];
        // An empty bin weighs nothing in either histogram.
        if (count == 0) {
            m_lightCounts[bin] = 0;
            continue;
        }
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
        m_runPositions.push_back(static_cast<int32_t>(v));
        m_runLog.push_back(static_cast<uint32_t>(u));
        m_runLight.push_back(static_cast<uint32_t>(b));
    }
    const size_t counted = m_runPositions.size();
    NarrowestRuns(m_runPositions.data(), m_runLog.data(), counted, m_low, m_high, logTotal, percentage, m_widths,
                  m_centres);
    NarrowestRuns(m_runPositions.data(), m_runLight.data(), counted, m_low, m_high, lightTotal, percentage,
                  m_lightWidths, m_lightCentres);
}

void CLightHistogram::Windows(const std::vector<uint32_t>& values, int32_t low, int32_t high, int64_t total,
                              int percentage, std::array<int32_t, kLevels>& widths,
                              std::array<int32_t, kLevels>& centres) {
    if (values.empty() || high < low) return;
    const uint32_t mask = static_cast<uint32_t>(values.size() - 1);
    std::vector<int32_t> positions;
    std::vector<uint32_t> weights;
    for (int64_t v = low; v <= high; ++v)
        if (const uint32_t w = values[static_cast<uint32_t>(v) & mask]; w != 0) {
            positions.push_back(static_cast<int32_t>(v));
            weights.push_back(w);
        }
    NarrowestRuns(positions.data(), weights.data(), positions.size(), low, high, total, percentage, widths, centres);
}

void CLightHistogram::NarrowestRuns(const int32_t* positions, const uint32_t* weights, size_t count, int32_t low,
                                    int32_t high, int64_t total, int percentage,
                                    std::array<int32_t, kLevels>& widths, std::array<int32_t, kLevels>& centres) {
    // Only values of non-zero weight are visited. A run starting or ending on
    // a value of no weight holds no more than the same run without it and is
    // wider, so it is never the narrowest, nor the fuller of two as narrow:
    // skipping those values finds what a sweep over every value finds.
    const int levels = percentage != 0 ? 1 : kLevels;
    // Each level on its own: a level that misses its share at some start
    // misses it for every later start too (the run only loses weight).
    for (int k = 0; k < levels; ++k) {
        const int share = percentage != 0 ? percentage : 100 - 5 * k;
        // At least one, so that an empty histogram keeps the whole range.
        const int64_t target = std::max<int64_t>(1, RoundHalfUp(static_cast<double>(share) * total / 100.0));
        int64_t bestI = low, bestJ = static_cast<int64_t>(high) + 1, bestSum = total;
        int64_t sum = 0;
        size_t j = 0;
        for (size_t i = 0; i < count; ++i) {
            while (j < count && sum < target) sum += weights[j++];
            if (sum < target) break;
            // The run [positions[i], positions[j - 1]] holds the share.
            const int64_t start = positions[i], end = static_cast<int64_t>(positions[j - 1]) + 1;
            const int64_t width = end - start, bestWidth = bestJ - bestI;
            if (width < bestWidth || (width == bestWidth && sum > bestSum)) {
                bestI = start;
                bestJ = end;
                bestSum = sum;
            }
            sum -= weights[i];
        }
        widths[k] = static_cast<int32_t>(bestJ - bestI);
        centres[k] = static_cast<int32_t>((bestJ + bestI) / 2);
    }
}
