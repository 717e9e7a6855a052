#pragma once
// Histogram of the stored values of an image (or a region of it) and the
// automatic windows derived from it: for ten coverage levels (100 %, 95 % …
// 55 % of the picture) the narrowest run of values holding that share, once
// on a logarithmically compressed histogram and once on a "light" histogram
// in which a value's weight rises with its count but levels off above the
// mean count.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

class CLightHistogram {
public:
    static constexpr int kLevels = 10;
    static constexpr int32_t kKind16Bit = 2;  // 65536 bins; any other kind: 256 bins

    // Prepares for counting: reallocates the bins when the kind changes and
    // clears counts and results. True when the arrays exist.
    bool Reset(int32_t kind, bool isSigned, double baseCorrection, double exponentCorrection, int32_t pixels);
    // Counts one stored value (signed values wrap into the bins).
    void Add(int32_t value) {
        Counting(First(), Last());
        ++m_counts[static_cast<uint32_t>(value) & (m_bins - 1)];
    }
    // The bins, for callers that count on their own, anywhere.
    uint32_t* Counts() { return CountsFor(First(), Last()); }
    // The bins, for callers that count only values of [low, high] into them
    // (stored values: signed for a signed histogram): the range search and
    // the next Reset then visit only the values counted.
    uint32_t* CountsFor(int32_t low, int32_t high) {
        Counting(low, high);
        return m_counts.data();
    }
    uint32_t Bins() const { return m_bins; }

    // Sets Low and High: the lowest and highest value counted (the whole range
    // when nothing was).
    void FindRange();
    // With 0 fills all ten levels of both histograms; with a percentage p
    // fills level 0 of both with the run holding p percent.
    void Compute(int percentage);
    // Releases the bins.
    void Free();

    bool IsSigned() const { return m_signed; }
    double BaseCorrection() const { return m_baseCorrection; }
    double ExponentCorrection() const { return m_exponentCorrection; }
    int32_t Pixels() const { return m_pixels; }
    int32_t Low() const { return m_low; }
    int32_t High() const { return m_high; }
    int32_t Width(int level) const { return m_widths[level]; }
    int32_t Centre(int level) const { return m_centres[level]; }
    int32_t LightWidth(int level) const { return m_lightWidths[level]; }
    int32_t LightCentre(int level) const { return m_lightCentres[level]; }
    const std::vector<uint32_t>& LightCounts() const { return m_lightCounts; }

    // The narrowest runs of `values` (indexed by value & (size - 1)) over
    // [low, high] holding each level's share of `total`; exposed for tests and
    // for callers with their own weights.
    static void Windows(const std::vector<uint32_t>& values, int32_t low, int32_t high, int64_t total,
                        int percentage, std::array<int32_t, kLevels>& widths,
                        std::array<int32_t, kLevels>& centres);

private:
    int32_t First() const { return m_signed ? -static_cast<int32_t>(m_bins / 2) : 0; }
    int32_t Last() const { return First() + static_cast<int32_t>(m_bins) - 1; }
    void Counting(int32_t low, int32_t high) {
        if (low < m_countedLow) m_countedLow = low;
        if (high > m_countedHigh) m_countedHigh = high;
    }
    // Calls fn(firstBin, endBin) for the bins of the values [low, high] within
    // the bins' values, in the order of the values (signed values wrap: at
    // most two runs of bins).
    template <typename Fn>
    void ForBinsOf(int32_t low, int32_t high, Fn&& fn) const;

    // The narrowest runs over the values of non-zero weight, given ascending.
    static void NarrowestRuns(const int32_t* positions, const uint32_t* weights, size_t count, int32_t low,
                              int32_t high, int64_t total, int percentage, std::array<int32_t, kLevels>& widths,
                              std::array<int32_t, kLevels>& centres);

    std::vector<uint32_t> m_counts;
    int32_t m_kind = -1;
    std::array<int32_t, kLevels> m_widths{};
    std::array<int32_t, kLevels> m_centres{};
    uint32_t m_bins = 0;
    int32_t m_low = 0;
    int32_t m_high = 0;
    bool m_signed = false;
    double m_baseCorrection = 1.1;
    double m_exponentCorrection = 1.2;
    int32_t m_pixels = 0;
    std::vector<uint32_t> m_lightCounts;
    // Every value counted since the last Reset lies in [m_countedLow,
    // m_countedHigh]; the bins of all others hold zeros in both histograms
    // (empty when low > high).
    int32_t m_countedLow = 1;
    int32_t m_countedHigh = 0;
    std::array<int32_t, kLevels> m_lightWidths{};
    std::array<int32_t, kLevels> m_lightCentres{};
    // The counted values and their two weights, kept between images.
    std::vector<int32_t> m_runPositions;
    std::vector<uint32_t> m_runLog, m_runLight;
};
