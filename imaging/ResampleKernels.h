#pragma once
// The resampling kernels' definitions, for the files that instantiate them
// (each a few source/destination pairs, so that they compile in parallel).
// Include only from those files.

#include "imaging/Resample.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#include "imaging/BlendLutPixel.h"
#include "imaging/RenderPool.h"
#include "imaging/ResampleVector.h"

namespace {

// ---------------------------------------------------------------- samples

struct SRgb {
    uint32_t r, g, b;
};

template <class S>
constexpr bool kColourSource = std::is_same_v<S, CPixelC08>;

template <class S>
using TValue = std::conditional_t<kColourSource<S>, SRgb, uint32_t>;

inline uint32_t Load(const CPixelM08* p) { return p->v; }
inline uint32_t Load(const CPixelM16* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
inline SRgb Load(const CPixelC08* p) { return {p->r, p->g, p->b}; }

template <class D>
constexpr int kDestBytes = sizeof(D);

// Destinations of whole 32-bit pixels a grey level fills all three channels of.
template <class D>
constexpr bool kGreyPixelDest = std::is_same_v<D, CPixelC32> || std::is_same_v<D, CPixelC32Grey>;

inline void SetBgr(uint8_t* o, uint32_t b, uint32_t g, uint32_t r) {
    o[0] = static_cast<uint8_t>(b);
    o[1] = static_cast<uint8_t>(g);
    o[2] = static_cast<uint8_t>(r);
}

// ------------------------------------------------------- destination writes
// Lut: the write of a table value (blend mode 0). Copy: without a table, the
// sample unchanged. Blend: modes 1 to 3 with a table; kBlends is false where
// every such mode leaves the pixel as it is, so those runs are skipped.

template <class S, class D>
struct SOut;

// Grey sample reduced to a byte for the pairings without a table that the
// render entry points never ask for: written rather than left to chance.
template <class S>
inline uint32_t Byte(uint32_t v) {
    if constexpr (std::is_same_v<S, CPixelM16>)
        return v >> 8;
    else
        return v;
}

template <class S>
struct SOut<S, CPixelM08> {
    using V = TValue<S>;
    static constexpr bool kBlends = false;
    static void Lut(uint8_t* o, V v, const void* lut) {
        const auto* t = static_cast<const uint8_t*>(lut);
        if constexpr (kColourSource<S>)
            *o = t[GreyOf(v.r, v.g, v.b)];
        else
            *o = t[v];
    }
    static void Copy(uint8_t* o, V v) {
        if constexpr (kColourSource<S>)
            *o = static_cast<uint8_t>(GreyOf(v.r, v.g, v.b));
        else
            *o = static_cast<uint8_t>(Byte<S>(v));
    }
    static void Blend(uint8_t*, V, const void*, int) {}
};

template <class S>
struct SOut<S, CPixelM16> {
    using V = TValue<S>;
    static constexpr bool kBlends = false;
    static void Lut(uint8_t* o, V v, const void* lut) {
        uint16_t x = static_cast<const uint16_t*>(lut)[v];
        std::memcpy(o, &x, 2);
    }
    static void Copy(uint8_t* o, V v) {
        uint16_t x = static_cast<uint16_t>(v);
        std::memcpy(o, &x, 2);
    }
    static void Blend(uint8_t*, V, const void*, int) {}
};

// 3-byte and 4-byte destinations with 8-bit tables.
template <class S, class D, bool Grey>
struct SOutBgr8 {
    using V = TValue<S>;
    static constexpr bool kFour = kDestBytes<D> == 4;
    static constexpr bool kBlends = !kColourSource<S>;  // grey sources: mode 3 (and 1, 2 for 4 bytes)
    static void Lut(uint8_t* o, V v, const void* lut) {
        const auto* t = static_cast<const uint8_t*>(lut);
        if constexpr (!kColourSource<S>) {
            const uint8_t x = t[v];
            SetBgr(o, x, x, x);
        } else if constexpr (Grey) {
            const uint8_t x = t[GreyOf(v.r, v.g, v.b)];
            SetBgr(o, x, x, x);
        } else {
            SetBgr(o, t[v.b], t[v.g], t[v.r]);
        }
    }
    static void Copy(uint8_t* o, V v) {
        // Colour samples keep their colours: blue, green and red land in the
        // buffer's blue, green and red bytes (a buffer is blue first).
        if constexpr (kColourSource<S>) {
            SetBgr(o, v.b, v.g, v.r);
        } else {
            const uint32_t x = Byte<S>(v);
            SetBgr(o, x, x, x);
        }
    }
    // Four bytes: the pixel writer; three bytes have no alpha, only mode 3.
    static void Blend(uint8_t* o, V v, const void* lut, int mode) {
        if constexpr (!kColourSource<S>) {
            if constexpr (kFour)
                BlendLutPixel(o, mode, v, std::is_same_v<S, CPixelM16>, static_cast<const uint8_t*>(lut));
            else if (mode == 3)
                DimPixel(o);
        }
    }
};

// 4-byte destinations with tables of colour words (blue low, then green, red, alpha).
template <class S, bool Grey>
struct SOutTone {
    using V = TValue<S>;
    static constexpr bool kBlends = !kColourSource<S>;
    static void Lut(uint8_t* o, V v, const void* lut) {
        const auto* t = static_cast<const uint32_t*>(lut);
        if constexpr (!kColourSource<S>) {
            std::memcpy(o, &t[v], 4);
        } else if constexpr (Grey) {
            std::memcpy(o, &t[GreyOf(v.r, v.g, v.b)], 4);
        } else {
            SetBgr(o, t[v.b] & 0xFF, (t[v.g] >> 8) & 0xFF, (t[v.r] >> 16) & 0xFF);
        }
    }
    static void Copy(uint8_t* o, V v) { SOutBgr8<S, CPixelC32, false>::Copy(o, v); }
    static void Blend(uint8_t* o, V v, const void* lut, int mode) {
        if constexpr (!kColourSource<S>)
            BlendLutPixel(o, mode, v, std::is_same_v<S, CPixelM16>, static_cast<const uint32_t*>(lut));
    }
};

template <class S>
struct SOut<S, CPixelC08> : SOutBgr8<S, CPixelC08, false> {};
template <class S>
struct SOut<S, CPixelC08Grey> : SOutBgr8<S, CPixelC08Grey, true> {};
template <class S>
struct SOut<S, CPixelC32> : SOutBgr8<S, CPixelC32, false> {};
template <class S>
struct SOut<S, CPixelC32Grey> : SOutBgr8<S, CPixelC32Grey, true> {};
template <class S>
struct SOut<S, CPixelC32Tone> : SOutTone<S, false> {};
template <class S>
struct SOut<S, CPixelC32GreyTone> : SOutTone<S, true> {};

// One run: n pixels from get(i) into out, pixelStep apart. The table and the
// mode are decided once per run so that mode 0 is a tight loop.
template <class S, class D, class Get>
inline uint8_t* WriteRun(uint8_t* out, int32_t n, ptrdiff_t step, const void* lut, int mode, Get&& get) {
    using O = SOut<S, D>;
    if (!lut) {
        for (int32_t i = 0; i < n; ++i, out += step) O::Copy(out, get(i));
    } else if (mode == 0) {
        for (int32_t i = 0; i < n; ++i, out += step) O::Lut(out, get(i), lut);
    } else if constexpr (O::kBlends) {
        for (int32_t i = 0; i < n; ++i, out += step) O::Blend(out, get(i), lut, mode);
    } else {
        out += step * n;
    }
    return out;
}

template <class D>
struct SDestWalk {
    uint8_t* out;
    ptrdiff_t pixelStep;  // bytes
    ptrdiff_t runStep;    // bytes
    SDestWalk(const SResampleJob& job, int32_t first) {
        pixelStep = static_cast<ptrdiff_t>(job.pixelStep) * kDestBytes<D>;
        runStep = static_cast<ptrdiff_t>(job.runStep) * kDestBytes<D>;
        out = static_cast<uint8_t*>(job.destStart) +
              static_cast<ptrdiff_t>(first) * (static_cast<ptrdiff_t>(job.runLength) * pixelStep + runStep);
    }
};

// Exact truncating division by a divisor fixed for the call, through its
// reciprocal (a 64-bit division per channel and pixel dominated the area
// average, one per column and band the bilinear tables). Exact for dividends
// below 2^52: the estimate is then off by at most one either way.
class CDivider {
public:
    explicit CDivider(uint64_t d) : m_d(d), m_inv(1.0 / static_cast<double>(d)) {}
    uint64_t operator()(uint64_t a) const {
        uint64_t q = static_cast<uint64_t>(static_cast<double>(a) * m_inv);
        if (q * m_d > a) --q;
        else if ((q + 1) * m_d <= a) ++q;
        return q;
    }

private:
    uint64_t m_d;
    double m_inv;
};

// Integer stepping along one axis (N source pixels onto M zoomed pixels from
// zoomed position z0): each call gives how far the sample point moves on
// before the next output position. half: start half an output pixel back
// (bilinear), giving the weight of the first pixel of the pair as well.
class CStepper {
public:
    CStepper(int64_t n, int64_t m, int64_t z0, bool half)
        : m_n(n), m_m(m), m_q(n / m), m_divide(static_cast<uint64_t>(m)) {
        m_e = (n * z0) % m - (half ? m / 2 : m) + m_q * m;
    }
    int64_t Next(int32_t* weight = nullptr) {
        m_e -= m_q * m_m;
        int64_t a = m_q;
        if (m_e > 0) {
            m_e -= m_m;
            a = m_q + 1;
        }
        if (weight) *weight = static_cast<int32_t>(Weight(-m_e * 65536));
        m_e += m_n;
        return a;
    }

private:
    // x / m_m, truncated toward zero as the division would.
    int64_t Weight(int64_t x) const {
        constexpr int64_t kExact = int64_t{1} << 52;
        if (x >= 0 && x < kExact) return static_cast<int64_t>(m_divide(static_cast<uint64_t>(x)));
        if (x < 0 && x > -kExact) return -static_cast<int64_t>(m_divide(static_cast<uint64_t>(-x)));
        return x / m_m;
    }

    int64_t m_n, m_m, m_q, m_e;
    CDivider m_divide;
};

template <class T>
std::unique_ptr<T[]> Scratch(int64_t n) {
    return std::unique_ptr<T[]>(new (std::nothrow) T[static_cast<size_t>(std::max<int64_t>(n, 1))]);
}

}  // namespace



namespace {

// The vector form of a row of 16-bit samples through a table of bytes;
// returns how many leading pixels it wrote (none where the destination has no
// vector form).
template <class D>
constexpr bool kGreyByteTable = std::is_same_v<D, CPixelM08> || kGreyPixelDest<D>;

// The narrowed form of a 16-bit sample's byte table (65536 entries: the
// render entry points refuse shorter ones), taken once per request where the
// request carries it; the plain form for every other table.
template <class S, class D>
SNarrowTable SampleTableOf(const SResampleJob& job) {
    if constexpr (std::is_same_v<S, CPixelM16> && kGreyByteTable<D>) {
        if (job.lut && job.blendMode == 0)
            return job.sampleTable ? *job.sampleTable : NarrowSampleTable(static_cast<const uint8_t*>(job.lut));
    }
    return {};
}

template <class D>
int32_t GreyOutVector(const uint16_t* row, const void* lut, const SNarrowTable& narrow, int32_t count,
                      uint8_t* out) {
    const auto* table = static_cast<const uint8_t*>(lut);
    if constexpr (std::is_same_v<D, CPixelM08>)
        return SamplesToBytes(row, table, narrow, count, out);
    else if constexpr (kGreyPixelDest<D>)
        return SamplesToGreyPixels(row, table, narrow, count, out);
    return 0;
}

}  // namespace

// ---------------------------------------------------------------- direct copy

template <class S, class W, class D>
void ResampleDirectCopy(const SResampleJob& job, int32_t band, int32_t bandCount) {
    int32_t first, end;
    BandRuns(job.runCount, band, bandCount, first, end);
    if (first >= end || job.runLength <= 0) return;
    auto scratch = Scratch<S>(job.runLength);
    if (!scratch) return;
    SDestWalk<D> d(job, first);
    const bool vector = job.lut && job.blendMode == 0 && d.pixelStep == kDestBytes<D>;
    const SNarrowTable narrow = SampleTableOf<S, D>(job);
    for (int32_t k = first; k < end; ++k) {
        const S* row = FetchSourceRow<S>(job.sourcePixels, job.sourceSize, job.sourceX0, job.sourceY0 + k,
                                         job.runLength, scratch.get());
        int32_t done = 0;
        if constexpr (std::is_same_v<S, CPixelM16>) {
            if (vector) {
                done = GreyOutVector<D>(reinterpret_cast<const uint16_t*>(row), job.lut, narrow, job.runLength,
                                        d.out);
                d.out += static_cast<ptrdiff_t>(done) * d.pixelStep;
            }
        } else if constexpr (kColourSource<S> && std::is_same_v<D, CPixelC32>) {
            if (vector) {
                done = ColourToPixels(reinterpret_cast<const uint8_t*>(row), static_cast<const uint8_t*>(job.lut),
                                      job.runLength, d.out);
                d.out += static_cast<ptrdiff_t>(done) * d.pixelStep;
            }
        }
        d.out = WriteRun<S, D>(d.out, job.runLength - done, d.pixelStep, job.lut, job.blendMode,
                               [row, done](int32_t i) { return Load(row + done + i); });
        d.out += d.runStep;
    }
}

// ---------------------------------------------------------------- nearest

template <class S, class W, class D>
void ResampleNearest(const SResampleJob& job, int32_t band, int32_t bandCount) {
    int32_t first, end;
    BandRuns(job.runCount, band, bandCount, first, end);
    if (first >= end) return;
    const int32_t ws = job.sourceSize.cx, hs = job.sourceSize.cy;
    if (ws < 1 || hs < 1 || job.zoomedSize.cx < 1 || job.zoomedSize.cy < 1) return;
    const int32_t n = std::max(job.runLength, 0);
    auto columns = Scratch<int32_t>(n);
    if (!columns) return;
    // The source pixel under the centre of zoomed pixel z of m (n source pixels).
    const auto centre = [](int64_t z, int64_t n, int64_t m) {
        return std::clamp<int64_t>((2 * z + 1) * n / (2 * m), 0, n - 1);
    };
    const bool centred = job.centredNearest;
    // Columns and rows follow the same rule: a position that would lie past
    // the image holds on its last column or row.
    CStepper cols(ws, job.zoomedSize.cx, job.zoomX0, false);
    int64_t x = std::clamp(job.sourceX0, 0, ws - 1);
    for (int32_t i = 0; i < n; ++i) {
        x = centred ? centre(int64_t{job.zoomX0} + i, ws, job.zoomedSize.cx) : std::min<int64_t>(x + cols.Next(), ws - 1);
        columns[i] = static_cast<int32_t>(x);
    }
    CStepper rows(hs, job.zoomedSize.cy, job.zoomY0, false);
    int64_t y = std::clamp(job.sourceY0, 0, hs - 1);
    if (!centred)
        for (int32_t k = 0; k < first; ++k) y = std::min<int64_t>(y + rows.Next(), hs - 1);
    const auto* image = reinterpret_cast<const S*>(job.sourcePixels);
    const int32_t* col = columns.get();
    SDestWalk<D> d(job, first);
    // Stays a plain loop (two gathers, the samples then the table, cost more
    // than the loads they replace) but for colour where the vector unit holds
    // the whole table.
    [[maybe_unused]] const bool vector = job.lut && job.blendMode == 0 && d.pixelStep == kDestBytes<D>;
    // An output row depends on its source row alone when nothing blends into
    // what the buffer held: an enlargement's repeated rows are copies of the
    // row before (4-byte pixels keep their own alpha, as a written pixel does).
    // (Tone tables may write alpha from the table: those rows are written.)
    constexpr bool kToneDest = std::is_same_v<D, CPixelC32Tone> || std::is_same_v<D, CPixelC32GreyTone>;
    const bool copyRepeats = !kToneDest && job.blendMode == 0 && d.pixelStep == kDestBytes<D> && n > 0;
    // Enlarging 16-bit grey through a byte table, each source pixel of the
    // run is windowed once (in vector form where there is one) and then
    // repeated by column index, rather than looked up once per output pixel.
    const int32_t spanFirst = n > 0 ? col[0] : 0;
    const int32_t span = n > 0 ? col[n - 1] - spanFirst + 1 : 0;
    constexpr bool kWindowOnce = std::is_same_v<S, CPixelM16> && kGreyByteTable<D>;
    const bool windowOnce = kWindowOnce && vector && span < n;
    std::unique_ptr<uint8_t[]> windowed;
    std::unique_ptr<int32_t[]> relative;
    std::unique_ptr<uint8_t[]> masks;
    // The table's narrowed form where the request carries it; else the
    // table as it is.
    SNarrowTable narrow;
    if (job.sampleTable) narrow = *job.sampleTable;
    if (windowOnce) {
        windowed = Scratch<uint8_t>(int64_t{span} * kDestBytes<D>);
        relative = Scratch<int32_t>(n);
        if (!windowed || !relative) return;
        std::memset(windowed.get(), 0, static_cast<size_t>(span) * kDestBytes<D>);
        for (int32_t i = 0; i < n; ++i) relative[i] = col[i] - spanFirst;
        if constexpr (kDestBytes<D> == 1) {
            masks = Scratch<uint8_t>(n);
            if (!masks) return;
            RepeatMasks(relative.get(), n, masks.get());
        }
    }
    int64_t previousY = -1;
    const uint8_t* previousRun = nullptr;
    for (int32_t k = first; k < end; ++k) {
        y = centred ? centre(int64_t{job.zoomY0} + k, hs, job.zoomedSize.cy) : std::min<int64_t>(y + rows.Next(), hs - 1);
        uint8_t* const runStart = d.out;
        if (copyRepeats && y == previousY && previousRun != nullptr) {
            if constexpr (kDestBytes<D> == 4) {
                for (int32_t i = CopyPixelsKeepAlpha(previousRun, n, runStart); i < n; ++i) {
                    uint32_t from, to;
                    std::memcpy(&from, previousRun + 4 * i, 4);
                    std::memcpy(&to, runStart + 4 * i, 4);
                    to = (to & 0xFF000000u) | (from & 0x00FFFFFFu);
                    std::memcpy(runStart + 4 * i, &to, 4);
                }
            } else {
                std::memcpy(runStart, previousRun, static_cast<size_t>(n) * kDestBytes<D>);
            }
            d.out += static_cast<ptrdiff_t>(n) * d.pixelStep + d.runStep;
            previousRun = runStart;
            continue;
        }
        const S* row = image + y * ws;
        int32_t done = 0;
        if constexpr (kWindowOnce) {
            if (windowOnce) {
                const S* from = row + spanFirst;
                uint8_t* w = windowed.get();
                const int32_t vectorDone =
                    GreyOutVector<D>(reinterpret_cast<const uint16_t*>(from), job.lut, narrow, span, w);
                WriteRun<S, D>(w + static_cast<ptrdiff_t>(vectorDone) * kDestBytes<D>, span - vectorDone,
                               kDestBytes<D>, job.lut, 0,
                               [from, vectorDone](int32_t i) { return Load(from + vectorDone + i); });
                const int32_t* rel = relative.get();
                if constexpr (kDestBytes<D> == 4) {
                    for (int32_t i = PickPixelsKeepAlpha(w, span, rel, n, runStart); i < n; ++i) {
                        uint32_t from32, to;
                        std::memcpy(&from32, w + 4 * rel[i], 4);
                        std::memcpy(&to, runStart + 4 * i, 4);
                        to = (to & 0xFF000000u) | (from32 & 0x00FFFFFFu);
                        std::memcpy(runStart + 4 * i, &to, 4);
                    }
                } else {
                    for (int32_t i = PickBytes(w, span, rel, masks.get(), n, runStart); i < n; ++i) runStart[i] = w[rel[i]];
                }
                done = n;
                d.out += static_cast<ptrdiff_t>(n) * d.pixelStep;
            }
        }
        if constexpr (kWindowOnce) {
            // Shrinking (or a run no wider than its source): the samples are
            // gathered at their columns, one table read each.
            if (!windowOnce && vector) {
                const auto* samples = reinterpret_cast<const uint16_t*>(row);
                if constexpr (std::is_same_v<D, CPixelM08>)
                    done = NearestSamplesToBytes(samples, col, ws - 1, static_cast<const uint8_t*>(job.lut), narrow,
                                                 n, d.out);
                else
                    done = NearestSamplesToGreyPixels(samples, col, ws - 1, static_cast<const uint8_t*>(job.lut),
                                                      narrow, n, d.out);
                d.out += static_cast<ptrdiff_t>(done) * d.pixelStep;
            }
        }
        if constexpr (kColourSource<S> && std::is_same_v<D, CPixelC32>) {
            if (vector) {
                done = NearestColourPixels(reinterpret_cast<const uint8_t*>(row), col,
                                           static_cast<const uint8_t*>(job.lut), n, d.out);
                d.out += static_cast<ptrdiff_t>(done) * d.pixelStep;
            }
        }
        d.out = WriteRun<S, D>(d.out, n - done, d.pixelStep, job.lut, job.blendMode,
                               [row, c = col + done](int32_t i) { return Load(row + c[i]); });
        d.out += d.runStep;
        previousY = y;
        previousRun = runStart;
    }
}

// ---------------------------------------------------------------- bilinear

namespace {

// The bilinear blend split in two exact halves: the horizontal blend of one
// row (8 fraction bits kept for 8-bit channels, none for 16-bit samples) and
// the rounded vertical blend of two such rows. Colour rows are kept as three
// planes (red, green, blue), n values apart. The leading columns whose reads
// stay inside the row go through the vector form, the rest through the loop.
template <class S>
struct SBilinearRows {
    static constexpr int kChannels = 1;
    static constexpr int kShift = sizeof(S) == 2 ? 16 : 8;
    // How far past its left column a column's vector read reaches.
    static constexpr int32_t kReach = sizeof(S) == 2 ? 2 : 4;
    static void Row(const S* p, const int32_t* lc, const uint32_t* lw, int32_t pairStep, int32_t n, int32_t vectorCount,
                    uint32_t* out) {
        int32_t i = 0;
        if (pairStep == 1) {
            if constexpr (sizeof(S) == 2)
                i = BlendRowM16(reinterpret_cast<const uint16_t*>(p), lc, lw, vectorCount, out);
            else
                i = BlendRowM08(reinterpret_cast<const uint8_t*>(p), lc, lw, vectorCount, out);
        }
        for (; i < n; ++i) {
            const uint32_t w = lw[i];
            out[i] = (Load(p + lc[i]) * w + Load(p + lc[i] + pairStep) * (65536 - w)) >> kShift;
        }
    }
    static SVerticalBlend Blend(uint32_t u, uint32_t l) {
        return sizeof(S) == 2 ? SVerticalBlend{u, l, 1u << 15, 16} : SVerticalBlend{u, l, 1u << 23, 24};
    }
    static void VerticalRow(const uint32_t* up, const uint32_t* lo, const SVerticalBlend& b, int32_t from,
                            int32_t count, uint32_t* out) {
        for (int32_t i = from; i < count; ++i) out[i] = (up[i] * b.upper + lo[i] * b.lower + b.round) >> b.shift;
    }
    static uint32_t Value(const uint32_t* v, int32_t, int32_t i) { return v[i]; }
};
template <>
struct SBilinearRows<CPixelC08> {
    static constexpr int kChannels = 3;
    static constexpr int32_t kReach = 3;
    static void Row(const CPixelC08* p, const int32_t* lc, const uint32_t* lw, int32_t pairStep, int32_t n,
                    int32_t vectorCount, uint32_t* out) {
        uint32_t* red = out;
        uint32_t* green = out + n;
        uint32_t* blue = out + 2 * static_cast<ptrdiff_t>(n);
        int32_t i = 0;
        if (pairStep == 1)
            i = BlendRowC08(reinterpret_cast<const uint8_t*>(p), lc, lw, vectorCount, red, green, blue);
        for (; i < n; ++i) {
            const uint32_t w = lw[i], v = 65536 - w;
            const CPixelC08& a = p[lc[i]];
            const CPixelC08& b = p[lc[i] + pairStep];
            red[i] = (a.r * w + b.r * v) >> 8;
            green[i] = (a.g * w + b.g * v) >> 8;
            blue[i] = (a.b * w + b.b * v) >> 8;
        }
    }
    static SVerticalBlend Blend(uint32_t u, uint32_t l) { return SBilinearRows<CPixelM08>::Blend(u, l); }
    static void VerticalRow(const uint32_t* up, const uint32_t* lo, const SVerticalBlend& b, int32_t from,
                            int32_t count, uint32_t* out) {
        // count is n: each plane from column `from` on.
        for (int c = 0; c < 3; ++c) {
            const ptrdiff_t o = c * static_cast<ptrdiff_t>(count);
            SBilinearRows<CPixelM08>::VerticalRow(up + o, lo + o, b, from, count, out + o);
        }
    }
    static SRgb Value(const uint32_t* v, int32_t n, int32_t i) {
        return {v[i], v[n + i], v[2 * static_cast<ptrdiff_t>(n) + i]};
    }
};

// The vector form of a run's vertical blend, table look-up and write, where
// there is one for the pairing (blend mode 0, a table, adjacent pixels);
// returns how many leading pixels it wrote.
template <class S, class D>
int32_t BilinearOutVector(const uint32_t* up, const uint32_t* lo, int32_t n, const SVerticalBlend& b,
                          const void* lut, const SNarrowTable& narrow, uint8_t* out) {
    const auto* table = static_cast<const uint8_t*>(lut);
    if constexpr (!kColourSource<S>) {
        if constexpr (std::is_same_v<D, CPixelM08>)
            return VerticalToBytes(up, lo, b, table, narrow, n, out);
        else if constexpr (kGreyPixelDest<D>)
            return VerticalToGreyPixels(up, lo, b, table, narrow, n, out);
    } else if constexpr (std::is_same_v<D, CPixelC32>) {
        return VerticalToColourPixels(up, lo, n, b, table, n, out);
    }
    return 0;
}

}  // namespace

template <class S, class W, class D>
void ResampleBilinear(const SResampleJob& job, int32_t band, int32_t bandCount) {
    int32_t first, end;
    BandRuns(job.runCount, band, bandCount, first, end);
    if (first >= end) return;
    const int32_t ws = job.sourceSize.cx, hs = job.sourceSize.cy;
    if (ws < 1 || hs < 1 || job.zoomedSize.cx < 1 || job.zoomedSize.cy < 1) return;
    const int32_t n = std::max(job.runLength, 0);
    auto left = Scratch<int32_t>(n);
    auto weight = Scratch<uint32_t>(n);
    if (!left || !weight) return;

    // Column table: the left column of each output column's pair and the
    // weight of that left column (the right one gets the rest).
    {
        const int32_t sx0 = std::clamp(job.sourceX0, 0, ws - 1);
        int64_t x = sx0 > 0 ? sx0 - 1 : 0;
        bool leftEdge = sx0 <= 0;
        int64_t t = x, total = 0;
        bool stopped = false;
        CStepper cols(ws, job.zoomedSize.cx, job.zoomX0, true);
        for (int32_t i = 0; i < n; ++i) {
            int32_t w;
            int64_t a = cols.Next(&w);
            if (stopped) {
                left[i] = left[i - 1 < 0 ? 0 : i - 1];
                weight[i] = 0;
                continue;
            }
            if (leftEdge) {
                if (a != 0) {
                    --a;
                    leftEdge = false;
                }
                total += a;
                left[i] = static_cast<int32_t>(std::min<int64_t>(x + total, ws));
                weight[i] = 65536;
            } else if (t + a >= ws - 1) {
                // From here on every column reads the right pixel of the last pair.
                stopped = true;
                left[i] = static_cast<int32_t>(std::min<int64_t>(x + total, ws));
                weight[i] = 0;
            } else {
                t += a;
                total += a;
                left[i] = static_cast<int32_t>(std::min<int64_t>(x + total, ws));
                weight[i] = static_cast<uint32_t>(w);
            }
        }
        if (n > 0 && !stopped && total >= ws - 1) {
            left[n - 1] -= 1;
            weight[n - 1] = 0;
        }
        // Keep every pair inside the row: a pair that would reach past the
        // last column reads the last column alone; a one-pixel-wide source
        // reads its only column.
        for (int32_t i = 0; i < n; ++i) {
            if (ws == 1) {
                left[i] = 0;
            } else if (left[i] > ws - 2) {
                left[i] = ws - 2;
                weight[i] = 0;
            } else if (left[i] < 0) {
                left[i] = 0;
                weight[i] = 65536;
            }
        }
    }
    const int32_t pairStep = ws > 1 ? 1 : 0;

    const int32_t sy0 = std::clamp(job.sourceY0, 0, hs - 1);
    int64_t y = sy0 > 0 ? sy0 - 1 : 0;
    bool topEdge = sy0 <= 0;
    CStepper rows(hs, job.zoomedSize.cy, job.zoomY0, true);
    const auto* image = reinterpret_cast<const S*>(job.sourcePixels);
    const int32_t* lc = left.get();
    const uint32_t* lw = weight.get();

    // Horizontal blends of a source row, kept while runs reuse the row (an
    // enlargement reads each row for several runs); the vertical blend of two
    // such rows is then a plain loop.
    using H = SBilinearRows<S>;
    constexpr int ch = H::kChannels;
    std::vector<uint32_t> rowA(static_cast<size_t>(n) * ch), rowB(static_cast<size_t>(n) * ch);
    uint32_t* upRow = rowA.data();
    uint32_t* loRow = rowB.data();
    std::vector<uint32_t> blended(static_cast<size_t>(n) * ch);
    int64_t upKey = -1, loKey = -1;
    // Columns whose vector read stays inside the row: a leading run, as the
    // left columns never go back.
    int32_t vectorCount = 0;
    while (vectorCount < n && lc[vectorCount] + H::kReach <= ws) ++vectorCount;
    auto horizontal = [&](int64_t row, uint32_t* out) {
        H::Row(image + row * ws, lc, lw, pairStep, n, vectorCount, out);
    };

    SDestWalk<D> d(job, first);
    const SNarrowTable narrow = SampleTableOf<S, D>(job);
    for (int32_t k = 0; k < end; ++k) {
        int32_t w;
        int64_t a = rows.Next(&w);
        uint32_t upperW = static_cast<uint32_t>(w), lowerW = 65536 - static_cast<uint32_t>(w);
        if (topEdge) {
            if (a != 0) {
                --a;
                topEdge = false;
            }
            upperW = 65536;
            lowerW = 0;
        }
        y = std::min<int64_t>(y + a, hs - 1);
        if (k < first) continue;
        const int64_t lower = y == hs - 1 ? y : y + 1;
        if (upKey != y) {
            if (loKey == y) {
                std::swap(upRow, loRow);
                std::swap(upKey, loKey);
            } else {
                horizontal(y, upRow);
                upKey = y;
            }
        }
        if (loKey != lower) {
            if (lower == upKey) {
                std::copy(upRow, upRow + static_cast<size_t>(n) * ch, loRow);
            } else {
                horizontal(lower, loRow);
            }
            loKey = lower;
        }
        // Vertical blend of the whole run first: a plain loop the compiler
        // vectorises, leaving the table and the write to the run loop.
        const SVerticalBlend blend = H::Blend(upperW, lowerW);
        int32_t done = 0;
        if (job.lut && job.blendMode == 0 && d.pixelStep == kDestBytes<D>) {
            done = BilinearOutVector<S, D>(upRow, loRow, n, blend, job.lut, narrow, d.out);
            d.out += static_cast<ptrdiff_t>(done) * d.pixelStep;
        }
        H::VerticalRow(upRow, loRow, blend, done, n, blended.data());
        const uint32_t* v = blended.data();
        d.out = WriteRun<S, D>(d.out, n - done, d.pixelStep, job.lut, job.blendMode,
                               [v, n, done](int32_t i) { return H::Value(v, n, done + i); });
        d.out += d.runStep;
    }
}

// ---------------------------------------------------------------- area average


namespace {

// The samples of a grey source row widened to 32 bits (the row cache the sums
// gather from; colour rows are gathered as they are), and the means of a
// zoomed pixel's channels.
template <class S>
struct SAreaChannels {
    static constexpr int kChannels = 1;
    static constexpr uint32_t kMeanMask = 0xFFFFFFFFu;
    static void Widen(const S* p, int32_t count, uint32_t* out) {
        int32_t k = 0;
        if constexpr (sizeof(S) == 2) k = WidenWords(reinterpret_cast<const uint16_t*>(p), count, out);
        for (; k < count; ++k) out[k] = Load(p + k);
    }
    static uint32_t Value(const uint32_t* means, int32_t, int32_t i) { return means[i]; }
};
template <>
struct SAreaChannels<CPixelC08> {
    static constexpr int kChannels = 3;
    static constexpr uint32_t kMeanMask = 0xFF;
    static SRgb Value(const uint32_t* means, int32_t n, int32_t i) {
        return {means[i], means[n + i], means[2 * static_cast<ptrdiff_t>(n) + i]};
    }
};

// The vector form of a run's table look-up and write of the means, where
// there is one for the pairing; returns how many leading pixels it wrote.
template <class S, class D>
int32_t AreaOutVector(const uint32_t* means, int32_t n, const void* lut, const SNarrowTable& narrow, uint8_t* out) {
    const auto* table = static_cast<const uint8_t*>(lut);
    if constexpr (!kColourSource<S>) {
        if constexpr (std::is_same_v<D, CPixelM08>)
            return LookUpBytes(means, table, narrow, n, out);
        else if constexpr (kGreyPixelDest<D>)
            return LookUpGreyPixels(means, table, narrow, n, out);
    } else if constexpr (std::is_same_v<D, CPixelC32>) {
        return LookUpColourPixels(means, means + n, means + 2 * static_cast<ptrdiff_t>(n), table, n, out);
    }
    return 0;
}

}  // namespace

namespace {

// SumT: 32 bits where a zoomed pixel's row sum cannot exceed it (the sums
// then go through the vector form), else 64. Channels are kept as planes, n
// values apart.
template <class S, class D, class SumT>
void AreaBand(const SResampleJob& job, int32_t first, int32_t end, const SAreaUnits& units) {
    const int32_t hs = job.sourceSize.cy;
    const int32_t n = std::max(job.runLength, 0);
    const int32_t span = std::max(job.sourceSpan, 1);
    using Ch = SAreaChannels<S>;
    constexpr int ch = Ch::kChannels;
    // The weights of one zoomed pixel add up to c*u whatever the halving did,
    // so that is the divisor: a mean never comes out darker than its pixels.
    const uint64_t divisor = static_cast<uint64_t>(std::max<int64_t>(units.c * units.u, 1));
    const CDivider divide(divisor);

    // Horizontal coverage, the same for every row: for each zoomed pixel the
    // fetched columns it covers and by how many units, as tapCount taps per
    // pixel (unused ones take 0 units of its first column), tap t of pixel i
    // at t * n + i. Columns past the fetched span (possible once the units
    // were halved) read its last pixel.
    int32_t tapCount = 1;
    std::vector<int32_t> taps;
    std::vector<uint32_t> takes;
    {
        std::vector<int32_t> start(static_cast<size_t>(n) + 1), column;
        std::vector<uint32_t> take;
        int64_t g = units.B, k = 0;
        for (int32_t i = 0; i < n; ++i) {
            start[static_cast<size_t>(i)] = static_cast<int32_t>(column.size());
            int64_t covered = 0;
            while (covered < units.u) {
                const int64_t t = std::min(g, units.u - covered);
                if (t > 0) {
                    column.push_back(static_cast<int32_t>(std::min<int64_t>(k, span - 1)));
                    take.push_back(static_cast<uint32_t>(t));
                }
                g -= t;
                if (g < 1) {
                    g += units.v;
                    ++k;
                }
                covered += t;
            }
        }
        start[static_cast<size_t>(n)] = static_cast<int32_t>(column.size());
        for (int32_t i = 0; i < n; ++i) tapCount = std::max(tapCount, start[i + 1] - start[i]);
        taps.assign(static_cast<size_t>(tapCount) * n, 0);
        takes.assign(static_cast<size_t>(tapCount) * n, 0);
        for (int32_t i = 0; i < n; ++i)
            for (int32_t t = 0; t < tapCount; ++t) {
                const size_t at = static_cast<size_t>(t) * n + i;
                const int32_t from = start[i];
                if (from + t < start[i + 1]) {
                    taps[at] = column[static_cast<size_t>(from + t)];
                    takes[at] = take[static_cast<size_t>(from + t)];
                } else {
                    taps[at] = from < start[i + 1] ? column[static_cast<size_t>(from)] : 0;
                }
            }
    }

    auto scratch = Scratch<S>(span);
    if (!scratch) return;
    std::vector<uint32_t> samples(kColourSource<S> ? 0 : static_cast<size_t>(span));
    std::vector<uint8_t> rowBytes(kColourSource<S> ? static_cast<size_t>(span) * 3 + 1 : 0);
    std::vector<SumT> sums(static_cast<size_t>(n) * ch);
    std::vector<uint64_t> acc(static_cast<size_t>(n) * ch);
    std::vector<uint32_t> means(static_cast<size_t>(n) * ch);

    int64_t a = units.A, y = job.sourceY0;
    // Runs before the band: only the vertical stepping, so that this band
    // starts on the row and phase a single pass would reach.
    for (int32_t r = 0; r < first; ++r) {
        int64_t consumed = 0;
        while (consumed < units.c) {
            const int64_t take = std::min(a, units.c - consumed);
            a -= take;
            if (a < 1) {
                a += units.d;
                ++y;
            }
            consumed += take;
        }
    }

    int64_t held = -1;
    SDestWalk<D> d(job, first);
    const SNarrowTable narrow = SampleTableOf<S, D>(job);
    const int32_t* tp = taps.data();
    const uint32_t* tk = takes.data();
    for (int32_t r = first; r < end; ++r) {
        if (job.cancelState && job.cancelState->load(std::memory_order_relaxed) == 2) return;
        std::fill(acc.begin(), acc.end(), 0);
        int64_t consumed = 0;
        while (consumed < units.c) {
            // Rows past the image (once the units were halved) repeat its last
            // row instead of counting as black.
            const int64_t row = std::clamp<int64_t>(y, 0, hs - 1);
            if (row != held) {
                const S* p = FetchSourceRow<S>(job.sourcePixels, job.sourceSize, job.sourceX0,
                                               static_cast<int32_t>(row), span, scratch.get());
                if constexpr (kColourSource<S>) {
                    // Gathered from a copy with room for the last pixel's word.
                    std::memcpy(rowBytes.data(), p, static_cast<size_t>(span) * 3);
                    SumT* red = sums.data();
                    SumT* green = red + n;
                    SumT* blue = green + n;
                    int32_t i = 0;
                    if constexpr (sizeof(SumT) == 4)
                        i = AreaRowSumsColour(rowBytes.data(), tp, tk, tapCount, n, red, green, blue);
                    for (; i < n; ++i) {
                        SumT r = 0, g = 0, b = 0;
                        for (int32_t t = 0; t < tapCount; ++t) {
                            const size_t at = static_cast<size_t>(t) * n + i;
                            const CPixelC08& q = p[tp[at]];
                            r += static_cast<SumT>(q.r) * tk[at];
                            g += static_cast<SumT>(q.g) * tk[at];
                            b += static_cast<SumT>(q.b) * tk[at];
                        }
                        red[i] = r, green[i] = g, blue[i] = b;
                    }
                } else {
                    Ch::Widen(p, span, samples.data());
                    const uint32_t* plane = samples.data();
                    SumT* out = sums.data();
                    int32_t i = 0;
                    if constexpr (sizeof(SumT) == 4) i = AreaRowSums(plane, span, tp, tk, tapCount, n, out);
                    for (; i < n; ++i) {
                        SumT sum = 0;
                        for (int32_t t = 0; t < tapCount; ++t) {
                            const size_t at = static_cast<size_t>(t) * n + i;
                            sum += static_cast<SumT>(plane[tp[at]]) * tk[at];
                        }
                        out[i] = sum;
                    }
                }
                held = row;
            }
            const int64_t take = std::min(a, units.c - consumed);
            if (take > 0) {
                const uint32_t t32 = static_cast<uint32_t>(take);
                uint64_t* ap = acc.data();
                const SumT* sp = sums.data();
                const int32_t count = static_cast<int32_t>(acc.size());
                int32_t i = 0;
                if constexpr (sizeof(SumT) == 4) i = AccumulateSums(sp, t32, count, ap);
                for (; i < count; ++i) ap[i] += static_cast<uint64_t>(sp[i]) * t32;
            }
            a -= take;
            if (a < 1) {
                a += units.d;
                ++y;
            }
            consumed += take;
        }
        for (int c = 0; c < ch; ++c) {
            const uint64_t* ap = acc.data() + static_cast<size_t>(c) * n;
            uint32_t* mp = means.data() + static_cast<size_t>(c) * n;
            for (int32_t i = AreaMeans(ap, divisor, Ch::kMeanMask, n, mp); i < n; ++i)
                mp[i] = static_cast<uint32_t>(divide(ap[i])) & Ch::kMeanMask;
        }
        int32_t done = 0;
        if (job.lut && job.blendMode == 0 && d.pixelStep == kDestBytes<D>) {
            done = AreaOutVector<S, D>(means.data(), n, job.lut, narrow, d.out);
            d.out += static_cast<ptrdiff_t>(done) * d.pixelStep;
        }
        const uint32_t* mv = means.data();
        d.out = WriteRun<S, D>(d.out, n - done, d.pixelStep, job.lut, job.blendMode,
                               [mv, n, done](int32_t i) { return Ch::Value(mv, n, done + i); });
        d.out += d.runStep;
    }
}

}  // namespace

template <class S, class W, class D>
void ResampleSmaller(const SResampleJob& job, int32_t band, int32_t bandCount) {
    int32_t first, end;
    BandRuns(job.runCount, band, bandCount, first, end);
    if (first >= end) return;
    if (job.sourceSize.cx < 1 || job.sourceSize.cy < 1 || job.zoomedSize.cx < 1 || job.zoomedSize.cy < 1) return;
    const SAreaUnits units = AreaUnitsFor(job);
    // A row sum of one zoomed pixel is at most the largest sample times u.
    const uint64_t largest = std::is_same_v<S, CPixelM16> ? 65535 : 255;
    if (largest * static_cast<uint64_t>(units.u) <= UINT32_MAX)
        AreaBand<S, D, uint32_t>(job, first, end, units);
    else
        AreaBand<S, D, uint64_t>(job, first, end, units);
}

// ---------------------------------------------------------------- frame

namespace {

template <class S, class W, class D>
class CResampleBand final : public IThreadRun {
public:
    CResampleBand(EResampleKernel kind, const SResampleJob* job, int32_t band, int32_t bandCount)
        : m_kind(kind), job(job), band(band), m_count(bandCount) {}
    void Run() override {
        switch (m_kind) {
            case kResampleDirect: ResampleDirectCopy<S, W, D>(*job, band, m_count); break;
            case kResampleNearest: ResampleNearest<S, W, D>(*job, band, m_count); break;
            case kResampleBilinear: ResampleBilinear<S, W, D>(*job, band, m_count); break;
            case kResampleArea: ResampleSmaller<S, W, D>(*job, band, m_count); break;
        }
    }

private:
    EResampleKernel m_kind;
    const SResampleJob* job;
    int32_t band;
    int32_t m_count;
};

}  // namespace

template <class S, class W, class D>
int ResampleImage(const SResampleJob& job, int mode) {
    const EResampleKernel kind = ChooseResampleKernel(job, mode);
    CRenderPool* pool = RenderPool;
    // Four bands per worker that was asked for (never more than runs): a
    // worker slowed by another process then holds up a quarter band, not a
    // whole one. Small requests get fewer bands, or run inline. The bands give
    // the same pixels however the runs are cut.
    int32_t bands = job.bandCount < 2 ? 1 : std::min<int32_t>(job.bandCount * 4, std::max(job.runCount, 1));
    if (job.minBandPixels > 0) {
        const int64_t pixels = static_cast<int64_t>(std::max(job.runCount, 0)) * std::max(job.runLength, 0);
        bands = static_cast<int32_t>(std::min<int64_t>(bands, pixels / job.minBandPixels));
    }
    // The table is looked at once for all bands, where the request does not
    // carry its narrowed form already (a light keeps one with its table).
    SResampleJob shared = job;
    SNarrowTable table;
    if constexpr (std::is_same_v<S, CPixelM16> && kGreyByteTable<D>) {
        if (job.lut && job.blendMode == 0 && !job.sampleTable) {
            table = NarrowSampleTable(static_cast<const uint8_t*>(job.lut));
            shared.sampleTable = &table;
        }
    }
    if (bands < 2 || !pool || pool->GetWorkerCount() < 2) {
        CResampleBand<S, W, D>(kind, &shared, 0, 1).Run();
        return 1;
    }
    std::vector<CResampleBand<S, W, D>> workers;
    workers.reserve(static_cast<size_t>(bands));
    std::vector<IThreadRun*> runs;
    for (int32_t i = 0; i < bands; ++i) {
        workers.emplace_back(kind, &shared, i, bands);
        runs.push_back(&workers.back());
    }
    pool->RunBands(runs.data(), static_cast<uint32_t>(bands));
    return 1;
}

#define QV_INSTANTIATE_RESAMPLE(S, W, D)                                            \
    template void ResampleDirectCopy<S, W, D>(const SResampleJob&, int32_t, int32_t); \
    template void ResampleNearest<S, W, D>(const SResampleJob&, int32_t, int32_t);    \
    template void ResampleBilinear<S, W, D>(const SResampleJob&, int32_t, int32_t);   \
    template void ResampleSmaller<S, W, D>(const SResampleJob&, int32_t, int32_t);    \
    template int ResampleImage<S, W, D>(const SResampleJob&, int);
