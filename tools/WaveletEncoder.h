/*
 * Compresses samples in memory into a wavelet byte stream. EncodeStream picks the coefficient type
 * by mode and calls Encode, which transforms each plane in place, finds the highest bit in use and
 * feeds CBitWriter the bit planes from there down. Nothing in the stream marks where a pass ends,
 * so a reader has to repeat the same loops, skips and scan order bit for bit.
 */
#pragma once
// A writer of "GW10" wavelet streams, for the fixture server, the tests and the
// benchmarks: the archive writes the real streams. It is the exact inverse of the decoder:
// colour transform, forward lifting levels (rows, then columns, finest first),
// sign-magnitude coefficients and embedded bit planes with run-length coded
// significance.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "imaging/WaveletFilter.h"
#include "imaging/WaveletPlanes.h"

namespace wavelet_test {

class CBitWriter {
public:
    void Bit(unsigned b) {
        if (m_used == 32) {
            m_words.push_back(0);
            m_used = 0;
        }
        if (b) m_words.back() |= 1u << m_used;
        ++m_used;
    }
    // Least significant bit first: Bits(6, 3) writes 0, 1, 1.
    void Bits(uint64_t value, int n) {
        for (int j = 0; j < n; ++j) Bit((value >> j) & 1);
    }
    const std::vector<uint32_t>& Words() const { return m_words; }

private:
    std::vector<uint32_t> m_words;
    // Counts as full at the start, so the first Bit call appends a word before back() is used.
    int m_used = 32;
};


// samples: width * height pixels, `planes` values per pixel (R, G, B for colour).
template <typename T>
std::vector<uint8_t> Encode(int mode, int bitDepth, int width, int height, const std::vector<int32_t>& samples,
                            int runBits = 3) {
    const int planeCount = mode == 3 ? 3 : 1;
    const size_t n = static_cast<size_t>(width) * height;
    std::vector<std::vector<T>> planes(planeCount, std::vector<T>(n));
    for (size_t i = 0; i < n; ++i) {
        if (planeCount == 3) {
            const int32_t r = samples[3 * i], g = samples[3 * i + 1], b = samples[3 * i + 2];
            // Reversible in integers: r 100, g 50, b 30 give 50, -20 and 50 + (30 >> 2) = 57; a
            // reader takes the same 7 off again to get green.
            const int32_t d1 = r - g, d2 = b - g;
            planes[0][i] = static_cast<T>(g + ((d1 + d2) >> 2));
            planes[1][i] = static_cast<T>(d1);
            planes[2][i] = static_cast<T>(d2);
        } else {
            planes[0][i] = static_cast<T>(samples[i]);
        }
    }
    const int levels = WaveletLevels(width, height);
    Filter4_2<T> filter;
    // Without levels the shift by levels - 1 below would be negative.
    if (levels > 0) {
        for (auto& plane : planes) {
            for (int g = 1; g <= (1 << (levels - 1)); g *= 2) {
                // Samples left at step g: a width of 5 at step 2 gives 4 / 2 + 1 = 3, columns 0, 2
                // and 4.
                const int rows = (height - 1) / g + 1, cols = (width - 1) / g + 1;
                for (int y = 0; y < height; y += g) filter.ForwardStrided(plane.data() + y * width, cols, g);
                for (int x = 0; x < width; x += g)
                    filter.ForwardStrided(plane.data() + x, rows, static_cast<ptrdiff_t>(width) * g);
            }
        }
    }
    uint32_t maxMag = 0;
    for (auto& plane : planes)
        for (T c : plane) maxMag = std::max<uint32_t>(maxMag, static_cast<uint32_t>(std::abs(static_cast<int64_t>(c))));
    // Index of the highest set bit, 2 for a magnitude of 5. All-zero planes leave -1, which is
    // written as 255 with no bit planes after it.
    int top = -1;
    while (top < 31 && (maxMag >> (top + 1)) != 0) ++top;

    CBitWriter out;
    out.Bits(top < 0 ? 255 : top, 8);
    auto mag = [&](int plane, int x, int y) {
        return static_cast<uint32_t>(std::abs(static_cast<int64_t>(planes[plane][static_cast<size_t>(y) * width + x])));
    };
    auto neg = [&](int plane, int x, int y) { return planes[plane][static_cast<size_t>(y) * width + x] < 0; };
    // Each f joins the pairs with k + p = f, so a higher k gets its bits earlier. With levels 2
    // and top 3, f = 5 sends only k 2, p 3; f = 4 sends k 1, p 3 and k 2, p 2.
    for (int f = levels + top; f >= 0 && top >= 0; --f) {
        for (int plane = 0; plane < planeCount; ++plane) {
            for (int k = 0; k <= levels; ++k) {
                if (k > f || f - k > top) continue;
                const int p = f - k;
                ScanBandGroup(width, height, k, levels, [&](int x, int y) {
                    // Coefficients with a higher bit already sent need only their next bit,
                    // without run coding or sign.
                    if (mag(plane, x, y) >> (p + 1)) out.Bit((mag(plane, x, y) >> p) & 1);
                }, [] {});
                out.Bits(static_cast<uint64_t>(runBits), 5);
                struct Candidate {
                    bool significant;
                    bool negative;
                };
                std::vector<Candidate> list;
                ScanBandGroup(width, height, k, levels, [&](int x, int y) {
                    if ((mag(plane, x, y) >> (p + 1)) == 0)
                        list.push_back({((mag(plane, x, y) >> p) & 1) != 0, neg(plane, x, y)});
                }, [] {});
                const size_t span = size_t{1} << runBits;
                size_t i = 0;
                while (i < list.size()) {
                    size_t z = 0;
                    while (z < span && i + z < list.size() && !list[i + z].significant) ++z;
                    // A 0 bit stands for a whole span of zeros, or for the zeros left at the end.
                    // With runBits 3 and ten candidates of which only the last is significant, 0
                    // covers eight; then come 1, a run of 1 in three bits, and the sign.
                    if (z >= span || i + z == list.size()) {
                        out.Bit(0);
                        i += span;
                        continue;
                    }
                    out.Bit(1);
                    out.Bits(z, runBits);
                    i += z;
                    out.Bit(list[i].negative ? 1 : 0);
                    ++i;
                }
            }
        }
    }
    std::vector<uint8_t> stream = {'G', 'W', '1', '0', static_cast<uint8_t>(mode), static_cast<uint8_t>(bitDepth),
                                   static_cast<uint8_t>(width), static_cast<uint8_t>(width >> 8),
                                   static_cast<uint8_t>(height), static_cast<uint8_t>(height >> 8)};
    for (uint32_t w : out.Words())
        for (int b = 0; b < 4; ++b) stream.push_back(static_cast<uint8_t>(w >> (8 * b)));
    return stream;
}

inline std::vector<uint8_t> EncodeStream(int mode, int bitDepth, int width, int height,
                                         const std::vector<int32_t>& samples, int runBits = 3) {
    return mode == 2 ? Encode<int32_t>(mode, bitDepth, width, height, samples, runBits)
                     : Encode<int16_t>(mode, bitDepth, width, height, samples, runBits);
}

}  // namespace wavelet_test
