// Compiled once per vector target; the dispatch below picks one at run time.
// The byte-permute unit of the newer AVX-512 processors (VBMI) holds a whole
// 256-entry byte table in four registers: the colour kernels look up and
// reorder 64 bytes in a few instructions instead of gathering lane by lane.
#ifndef HWY_WANT_AVX3_DL
#define HWY_WANT_AVX3_DL
#endif
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "imaging/ResampleVector.cpp"
#include <hwy/foreach_target.h>  // must come before highway.h

#include <hwy/cache_control.h>
#include <hwy/highway.h>

#include <climits>
#include <cstdint>
#include <cstring>

#include "imaging/ResampleVector.h"

HWY_BEFORE_NAMESPACE();
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

using DU = hn::ScalableTag<uint32_t>;
using DI = hn::RebindToSigned<DU>;
using VU = hn::Vec<DU>;
using VI = hn::Vec<DI>;

// Four bytes from base + byteOffset in every lane (little-endian word).
HWY_INLINE VU GatherWords(const uint8_t* base, VI byteOffset) {
    const DI di;
    return hn::BitCast(DU(), hn::GatherOffset(di, reinterpret_cast<const int32_t*>(base), byteOffset));
}

// table[index] per lane. The word read ends at the entry (or starts at the
// table for the first three), so it never leaves a table of 4 or more entries.
HWY_INLINE VU GatherBytes(const uint8_t* table, VU index) {
    const DU du;
    const VU back = hn::Min(index, hn::Set(du, 3));
    const VU word = GatherWords(table, hn::BitCast(DI(), hn::Sub(index, back)));
    return hn::And(hn::Shr(word, hn::ShiftLeft<3>(back)), hn::Set(du, 0xFF));
}

// Rows read (or written) straight through, in frames bigger than the caches:
// asking for the line 4 KB ahead keeps more reads in flight than the hardware
// prefetcher does alone (the table applied to a 4096 x 4096 frame runs about
// 1.5 times as fast). A prefetch past the frame's end is harmless.
HWY_INLINE void PrefetchAhead(const void* p) {
    hwy::Prefetch(reinterpret_cast<const uint8_t*>(reinterpret_cast<uintptr_t>(p) + 4096));
}

// The table's entries of values (below 65536) through its narrowed form:
// arithmetic where the entries are a ramp, else a gather from the part that
// differs from the ends.
struct STableBytes {
    VU low, span, high, m, b, flip;
    bool linear;
    explicit STableBytes(const SNarrowTable& n)
        : low(hn::Set(DU(), n.low)),
          span(hn::Set(DU(), n.span)),
          high(hn::Set(DU(), n.low + n.span)),
          m(hn::Set(DU(), n.m)),
          b(hn::Set(DU(), n.b)),
          flip(hn::Set(DU(), n.flip)),
          linear(n.linear) {}
    VU operator()(const uint8_t* table, VU x) const {
        if (linear) {
            const VU d = hn::Min(hn::Sub(hn::Max(x, low), low), span);
            return hn::Xor(hn::ShiftRight<23>(hn::Add(hn::Mul(d, m), b)), flip);
        }
        return GatherBytes(table, hn::Min(hn::Max(x, low), high));
    }
};

#if HWY_TARGET == HWY_AVX3_DL
// A table of 256 bytes in four registers: 64 look-ups at once.
struct SByteTable {
    __m512i t0, t1, t2, t3;
    explicit SByteTable(const uint8_t* table)
        : t0(_mm512_loadu_si512(table)),
          t1(_mm512_loadu_si512(table + 64)),
          t2(_mm512_loadu_si512(table + 128)),
          t3(_mm512_loadu_si512(table + 192)) {}
    __m512i operator()(__m512i index) const {
        const __m512i low = _mm512_permutex2var_epi8(t0, index, t1);
        const __m512i high = _mm512_permutex2var_epi8(t2, index, t3);
        return _mm512_mask_mov_epi8(low, _mm512_movepi8_mask(index), high);
    }
};

// The alpha bytes of sixteen 32-bit pixels.
constexpr __mmask64 kAlphaBytes = 0x8888888888888888ull;

// Blue, green and red of sixteen pixels under the old alpha of those at out.
HWY_INLINE void StoreBgrKeepAlpha(__m512i bgr, uint8_t* out) {
    PrefetchAhead(out);
    const __m512i old = _mm512_loadu_si512(out);
    _mm512_storeu_si512(out, _mm512_mask_blend_epi8(kAlphaBytes, bgr, old));
}

// Mask of the first n bytes (all 64 from 64 on).
HWY_INLINE __mmask64 FirstBytes(uint32_t n) { return n >= 64 ? ~__mmask64{0} : (__mmask64{1} << n) - 1; }

// The first `span` (at most 128) bytes of a row from `from`, in two registers;
// the masked loads touch nothing past them. Sixteen pixels' samples usually
// lie this close together: picked out of the window, they cost two permutes
// where gathers cost a load per lane.
struct SWindow {
    static constexpr uint32_t kBytes = 128;
    __m512i w0, w1;
    SWindow(const uint8_t* from, uint32_t span)
        : w0(_mm512_maskz_loadu_epi8(FirstBytes(span), from)),
          w1(_mm512_maskz_loadu_epi8(span > 64 ? FirstBytes(span - 64) : 0, from + 64)) {}
    // Per lane the four bytes from byte offset o (o + 3 below the span).
    VU Words(VU o) const {
        const __m512i index =
            _mm512_add_epi32(_mm512_mullo_epi32(o.raw, _mm512_set1_epi32(0x01010101)), _mm512_set1_epi32(0x03020100));
        return VU{_mm512_permutex2var_epi8(w0, index, w1)};
    }
};
#endif

#if HWY_TARGET == HWY_AVX2
// Gathers are slow on the AVX2 processors this runs on (a gathered load
// costs several plain ones): where a vector's lanes read within 16 words of
// each other, two registers hold those words and each lane's word is two
// permutes and a blend away.
HWY_INLINE int32_t LowestLane(__m256i v) {
    __m128i m = _mm_min_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    m = _mm_min_epi32(m, _mm_shuffle_epi32(m, 0x4E));
    return _mm_cvtsi128_si32(_mm_min_epi32(m, _mm_shuffle_epi32(m, 0xB1)));
}
HWY_INLINE int32_t HighestLane(__m256i v) {
    __m128i m = _mm_max_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    m = _mm_max_epi32(m, _mm_shuffle_epi32(m, 0x4E));
    return _mm_cvtsi128_si32(_mm_max_epi32(m, _mm_shuffle_epi32(m, 0xB1)));
}
// Per lane word index (0 to 15) of the sixteen words w0, w1.
HWY_INLINE __m256i WordOf16(__m256i w0, __m256i w1, __m256i index) {
    const __m256i a = _mm256_permutevar8x32_epi32(w0, index);
    const __m256i b = _mm256_permutevar8x32_epi32(w1, index);
    return _mm256_blendv_epi8(a, b, _mm256_cmpgt_epi32(index, _mm256_set1_epi32(7)));
}
#endif

// a * w + b * (65536 - w), the bilinear weights of a pair.
HWY_INLINE VU Pair(VU a, VU b, VU w) {
    const DU du;
    return hn::Add(hn::Mul(a, w), hn::Mul(b, hn::Sub(hn::Set(du, 65536), w)));
}

int32_t BlendRowM16(const uint16_t* row, const int32_t* lc, const uint32_t* lw, int32_t count, uint32_t* out) {
    const DU du;
    const DI di;
    const int32_t N = static_cast<int32_t>(hn::Lanes(du));
    const VU low = hn::Set(du, 0xFFFF);
    int32_t i = 0;
#if HWY_TARGET == HWY_AVX2
    // Eight columns usually lie within 16 samples of the first (a reduction
    // to about half or less, any enlargement): the pairs are then picked
    // out of two loads of those samples, one starting a sample later, where
    // an even step from the first column is a pair of the first load and
    // an odd one of the second.
    // The right sample of the last column is the furthest the loads may
    // read (every column given reads inside the row).
    const int32_t lastRead = count > 0 ? lc[count - 1] + 1 : 0;
    for (; i + 8 <= count; i += 8) {
        const int32_t first = lc[i];
        const int32_t span = lc[i + 7] - first;
        const __m256i columns = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lc + i));
        const __m256i d = _mm256_sub_epi32(columns, _mm256_set1_epi32(first));
        const __m256i spanV = _mm256_set1_epi32(span);
        // Every step within [0, span] (columns out of order fall back).
        const bool near = span >= 0 && span < 16 &&
                          _mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_max_epu32(d, spanV), spanV)) == -1;
        __m256i pair;
        if (near && first + 16 <= lastRead) {
            const __m256i even = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + first));
            const __m256i odd = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + first + 1));
            const __m256i k = _mm256_srli_epi32(d, 1);
            const __m256i a = _mm256_permutevar8x32_epi32(even, k);
            const __m256i b = _mm256_permutevar8x32_epi32(odd, k);
            pair = _mm256_castps_si256(_mm256_blendv_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b),
                                                        _mm256_castsi256_ps(_mm256_slli_epi32(d, 31))));
        } else {
            PrefetchAhead(row + first);
            pair = _mm256_i32gather_epi32(reinterpret_cast<const int*>(row), _mm256_slli_epi32(columns, 1), 1);
        }
        const VU v = Pair(hn::And(VU{pair}, low), hn::ShiftRight<16>(VU{pair}), hn::LoadU(du, lw + i));
        hn::StoreU(hn::ShiftRight<16>(v), du, out + i);
    }
#endif
    for (; i + N <= count; i += N) {
        // One word holds the pair: left sample low, right sample high.
        PrefetchAhead(row + lc[i]);
        const VU pair = GatherWords(reinterpret_cast<const uint8_t*>(row), hn::ShiftLeft<1>(hn::LoadU(di, lc + i)));
        const VU v = Pair(hn::And(pair, low), hn::ShiftRight<16>(pair), hn::LoadU(du, lw + i));
        hn::StoreU(hn::ShiftRight<16>(v), du, out + i);
    }
    return i;
}

int32_t BlendRowM08(const uint8_t* row, const int32_t* lc, const uint32_t* lw, int32_t count, uint32_t* out) {
    const DU du;
    const DI di;
    const int32_t N = static_cast<int32_t>(hn::Lanes(du));
    const VU byte = hn::Set(du, 0xFF);
    int32_t i = 0;
    for (; i + N <= count; i += N) {
        PrefetchAhead(row + lc[i]);
        const VU pair = GatherWords(row, hn::LoadU(di, lc + i));
        const VU v = Pair(hn::And(pair, byte), hn::And(hn::ShiftRight<8>(pair), byte), hn::LoadU(du, lw + i));
        hn::StoreU(hn::ShiftRight<8>(v), du, out + i);
    }
    return i;
}

int32_t BlendRowC08(const uint8_t* row, const int32_t* lc, const uint32_t* lw, int32_t count, uint32_t* red,
                    uint32_t* green, uint32_t* blue) {
    const DU du;
    const DI di;
    const int32_t N = static_cast<int32_t>(hn::Lanes(du));
    const VU byte = hn::Set(du, 0xFF);
    int32_t i = 0;
    for (; i + N <= count; i += N) {
        const VI column = hn::LoadU(di, lc + i);
        PrefetchAhead(row + 3 * static_cast<ptrdiff_t>(lc[i]));
        const VI offset = hn::Add(hn::ShiftLeft<1>(column), column);
        VU a, b;
#if HWY_TARGET == HWY_AVX3_DL
        // The pairs of sixteen columns usually lie within 128 bytes of the
        // first (any enlargement, and reductions to about 2.5 times): load
        // just the bytes the gathers would read and pick the words out.
        const int32_t first = lc[i];
        const uint32_t span = 3u * static_cast<uint32_t>(lc[i + N - 1] - first) + 7u;
        if (span <= SWindow::kBytes) {
            const SWindow window(row + 3 * static_cast<ptrdiff_t>(first), span);
            const VU at = hn::BitCast(du, hn::Sub(offset, hn::Set(di, 3 * first)));
            a = window.Words(at);
            b = window.Words(hn::Add(at, hn::Set(du, 3)));
        } else {
            a = GatherWords(row, offset);
            b = GatherWords(row + 3, offset);
        }
#else
        a = GatherWords(row, offset);
        b = GatherWords(row + 3, offset);
#endif
        const VU w = hn::LoadU(du, lw + i);
        hn::StoreU(hn::ShiftRight<8>(Pair(hn::And(a, byte), hn::And(b, byte), w)), du, red + i);
        hn::StoreU(hn::ShiftRight<8>(Pair(hn::And(hn::ShiftRight<8>(a), byte), hn::And(hn::ShiftRight<8>(b), byte), w)),
                   du, green + i);
        hn::StoreU(
            hn::ShiftRight<8>(Pair(hn::And(hn::ShiftRight<16>(a), byte), hn::And(hn::ShiftRight<16>(b), byte), w)),
            du, blue + i);
    }
    return i;
}

HWY_INLINE VU Vertical(const uint32_t* up, const uint32_t* lo, int32_t i, VU upper, VU lower, VU round, int shift) {
    const DU du;
    const VU sum = hn::Add(hn::Add(hn::Mul(hn::LoadU(du, up + i), upper), hn::Mul(hn::LoadU(du, lo + i), lower)), round);
    return hn::ShiftRightSame(sum, shift);
}

// Each lane's low byte, one byte a lane.
HWY_INLINE void StoreBytes(VU x, uint8_t* out) {
    const DI di;
    const hn::Rebind<uint8_t, DI> d8;
    hn::StoreU(hn::DemoteTo(d8, hn::BitCast(di, x)), d8, out);
}

int32_t VerticalToBytes(const uint32_t* up, const uint32_t* lo, const SVerticalBlend& b, const uint8_t* table,
                        const SNarrowTable& narrow, int32_t count, uint8_t* out) {
    const DU du;
    const int32_t N = static_cast<int32_t>(hn::Lanes(du));
    const VU upper = hn::Set(du, b.upper), lower = hn::Set(du, b.lower), round = hn::Set(du, b.round);
    const STableBytes entries(narrow);
    int32_t i = 0;
    for (; i + N <= count; i += N)
        StoreBytes(entries(table, Vertical(up, lo, i, upper, lower, round, b.shift)), out + i);
    return i;
}

// Whole 32-bit pixels: the new blue, green and red under the old alpha.
HWY_INLINE void StorePixels(VU bgr, uint8_t* out) {
    const DU du;
    auto* p = reinterpret_cast<uint32_t*>(out);
    PrefetchAhead(p);  // the old alpha is read
    const VU alpha = hn::And(hn::LoadU(du, p), hn::Set(du, 0xFF000000u));
    hn::StoreU(hn::Or(alpha, bgr), du, p);
}

int32_t VerticalToGreyPixels(const uint32_t* up, const uint32_t* lo, const SVerticalBlend& b, const uint8_t* table,
                             const SNarrowTable& narrow, int32_t count, uint8_t* out) {
    const DU du;
    const int32_t N = static_cast<int32_t>(hn::Lanes(du));
    const VU upper = hn::Set(du, b.upper), lower = hn::Set(du, b.lower), round = hn::Set(du, b.round);
    const VU spread = hn::Set(du, 0x010101);
    const STableBytes entries(narrow);
    int32_t i = 0;
    for (; i + N <= count; i += N) {
        const VU x = entries(table, Vertical(up, lo, i, upper, lower, round, b.shift));
        StorePixels(hn::Mul(x, spread), out + 4 * static_cast<size_t>(i));
    }
    return i;
}

int32_t VerticalToColourPixels(const uint32_t* up, const uint32_t* lo, int32_t stride, const SVerticalBlend& b,
                               const uint8_t* table, int32_t count, uint8_t* out) {
    const DU du;
    const int32_t N = static_cast<int32_t>(hn::Lanes(du));
    const VU upper = hn::Set(du, b.upper), lower = hn::Set(du, b.lower), round = hn::Set(du, b.round);
    int32_t i = 0;
#if HWY_TARGET == HWY_AVX3_DL
    // The three blends are bytes: pack them as a pixel, then look up all its
    // bytes at once (the alpha byte's look-up is dropped for the old alpha).
    const SByteTable lookUp(table);
    for (; i + N <= count; i += N) {
        const VU r = Vertical(up, lo, i, upper, lower, round, b.shift);
        const VU g = Vertical(up + stride, lo + stride, i, upper, lower, round, b.shift);
        const VU bl = Vertical(up + 2 * stride, lo + 2 * stride, i, upper, lower, round, b.shift);
        const VU bgr = hn::Or(bl, hn::Or(hn::ShiftLeft<8>(g), hn::ShiftLeft<16>(r)));
        StoreBgrKeepAlpha(lookUp(bgr.raw), out + 4 * static_cast<size_t>(i));
    }
#else
    for (; i + N <= count; i += N) {
        const VU r = GatherBytes(table, Vertical(up, lo, i, upper, lower, round, b.shift));
        const VU g = GatherBytes(table, Vertical(up + stride, lo + stride, i, upper, lower, round, b.shift));
        const VU bl = GatherBytes(table, Vertical(up + 2 * stride, lo + 2 * stride, i, upper, lower, round, b.shift));
        StorePixels(hn::Or(bl, hn::Or(hn::ShiftLeft<8>(g), hn::ShiftLeft<16>(r))), out + 4 * static_cast<size_t>(i));
    }
#endif
    return i;
}

int32_t AreaRowSums(const uint32_t* samples, int32_t sampleCount, const int32_t* taps, const uint32_t* takes,
                    int32_t tapCount, int32_t count, uint32_t* sums) {
    const DU du;
    const DI di;
    const int32_t N = static_cast<int32_t>(hn::Lanes(du));
    int32_t i = 0;
#if HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL
    // Sixteen pixels' taps usually lie within 32 samples of each other (any
    // reduction to about half): two registers hold those samples and each
    // tap is one permute instead of sixteen gathered loads.
    for (; i + 16 <= count; i += 16) {
        __m512i lowest = _mm512_loadu_si512(taps + i), highest = lowest;
        for (int32_t t = 1; t < tapCount; ++t) {
            const __m512i c = _mm512_loadu_si512(taps + static_cast<size_t>(t) * count + i);
            lowest = _mm512_min_epi32(lowest, c);
            highest = _mm512_max_epi32(highest, c);
        }
        const int32_t first = _mm512_reduce_min_epi32(lowest);
        if (_mm512_reduce_max_epi32(highest) - first >= 32 || first < 0) break;  // the gathers below take over
        const uint32_t left = static_cast<uint32_t>(sampleCount - first);
        const __m512i w0 = _mm512_maskz_loadu_epi32(left >= 16 ? 0xFFFF : (1u << left) - 1, samples + first);
        const __m512i w1 = _mm512_maskz_loadu_epi32(
            left >= 32 ? 0xFFFF : left > 16 ? (1u << (left - 16)) - 1 : 0, samples + first + 16);
        const __m512i base = _mm512_set1_epi32(first);
        __m512i sum = _mm512_setzero_si512();
        for (int32_t t = 0; t < tapCount; ++t) {
            const size_t at = static_cast<size_t>(t) * static_cast<size_t>(count) + static_cast<size_t>(i);
            const __m512i index = _mm512_sub_epi32(_mm512_loadu_si512(taps + at), base);
            const __m512i v = _mm512_permutex2var_epi32(w0, index, w1);
            sum = _mm512_add_epi32(sum, _mm512_mullo_epi32(v, _mm512_loadu_si512(takes + at)));
        }
        _mm512_storeu_si512(sums + i, sum);
    }
#elif HWY_TARGET == HWY_AVX2
    // Eight pixels' taps within 16 samples (a reduction to about half or
    // less): each tap is a pick from two registers.
    for (; i + 8 <= count; i += 8) {
        __m256i lowest = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(taps + i)), highest = lowest;
        for (int32_t t = 1; t < tapCount; ++t) {
            const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(taps + static_cast<size_t>(t) * count + i));
            lowest = _mm256_min_epi32(lowest, c);
            highest = _mm256_max_epi32(highest, c);
        }
        const int32_t first = LowestLane(lowest);
        if (first < 0 || HighestLane(highest) - first >= 16) break;  // the gathers below take over
        const int32_t left = sampleCount - first;
        const int* from = reinterpret_cast<const int*>(samples + first);
        __m256i w0, w1;
        if (left >= 16) {
            w0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
            w1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 8));
        } else {
            // The row's last samples: the masked loads touch nothing past them.
            const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
            w0 = _mm256_maskload_epi32(from, _mm256_cmpgt_epi32(_mm256_set1_epi32(left), lane));
            w1 = _mm256_maskload_epi32(from + 8, _mm256_cmpgt_epi32(_mm256_set1_epi32(left - 8), lane));
        }
        const __m256i base = _mm256_set1_epi32(first);
        __m256i sum = _mm256_setzero_si256();
        for (int32_t t = 0; t < tapCount; ++t) {
            const size_t at = static_cast<size_t>(t) * static_cast<size_t>(count) + static_cast<size_t>(i);
            const __m256i index = _mm256_sub_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(taps + at)), base);
            const __m256i v = WordOf16(w0, w1, index);
            sum = _mm256_add_epi32(sum, _mm256_mullo_epi32(v, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(takes + at))));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums + i), sum);
    }
#else
    (void)sampleCount;
#endif
    for (; i + N <= count; i += N) {
        VU sum = hn::Zero(du);
        for (int32_t t = 0; t < tapCount; ++t) {
            const size_t at = static_cast<size_t>(t) * static_cast<size_t>(count) + static_cast<size_t>(i);
            const VU v = hn::GatherIndex(du, samples, hn::LoadU(di, taps + at));
            sum = hn::Add(sum, hn::Mul(v, hn::LoadU(du, takes + at)));
        }
        hn::StoreU(sum, du, sums + i);
    }
    return i;
}

int32_t AreaMeans(const uint64_t* sums, uint64_t divisor, uint32_t mask, int32_t count, uint32_t* out) {
    const hn::ScalableTag<double> df;
    const hn::RebindToSigned<decltype(df)> d64;
    const hn::Rebind<int32_t, decltype(df)> d32;
    const hn::Rebind<uint32_t, decltype(df)> du32;
    const int32_t N = static_cast<int32_t>(hn::Lanes(df));
    const auto d = hn::Set(df, static_cast<double>(divisor));
    const auto inv = hn::Set(df, 1.0 / static_cast<double>(divisor));
    const auto one = hn::Set(df, 1.0);
    const auto m = hn::Set(du32, mask);
    int32_t i = 0;
    for (; i + N <= count; i += N) {
        // Exact in doubles: sums, quotients and their products stay below 2^53,
        // and the estimate is off by at most one either way.
        const auto a = hn::ConvertTo(df, hn::LoadU(d64, reinterpret_cast<const int64_t*>(sums + i)));
        auto q = hn::Floor(hn::Mul(a, inv));
        q = hn::IfThenElse(hn::Gt(hn::Mul(q, d), a), hn::Sub(q, one), q);
        q = hn::IfThenElse(hn::Le(hn::Mul(hn::Add(q, one), d), a), hn::Add(q, one), q);
        hn::StoreU(hn::And(hn::BitCast(du32, hn::DemoteTo(d32, q)), m), du32, out + i);
    }
    return i;
}

int32_t LookUpBytes(const uint32_t* v, const uint8_t* table, const SNarrowTable& narrow, int32_t count, uint8_t* out) {
    const DU du;
    const int32_t N = static_cast<int32_t>(hn::Lanes(du));
    const STableBytes entries(narrow);
    int32_t i = 0;
    for (; i + N <= count; i += N) StoreBytes(entries(table, hn::LoadU(du, v + i)), out + i);
    return i;
}

int32_t LookUpGreyPixels(const uint32_t* v, const uint8_t* table, const SNarrowTable& narrow, int32_t count,
                         uint8_t* out) {
    const DU du;
    const int32_t N = static_cast<int32_t>(hn::Lanes(du));
    const VU spread = hn::Set(du, 0x010101);
    const STableBytes entries(narrow);
    int32_t i = 0;
    for (; i + N <= count; i += N)
        StorePixels(hn::Mul(entries(table, hn::LoadU(du, v + i)), spread), out + 4 * static_cast<size_t>(i));
    return i;
}

int32_t LookUpColourPixels(const uint32_t* red, const uint32_t* green, const uint32_t* blue, const uint8_t* table,
                           int32_t count, uint8_t* out) {
    const DU du;
    const int32_t N = static_cast<int32_t>(hn::Lanes(du));
    int32_t i = 0;
#if HWY_TARGET == HWY_AVX3_DL
    // Values below 256 (colour means): packed as a pixel and looked up at once.
    const SByteTable lookUp(table);
    for (; i + N <= count; i += N) {
        const VU bgr = hn::Or(hn::LoadU(du, blue + i),
                              hn::Or(hn::ShiftLeft<8>(hn::LoadU(du, green + i)), hn::ShiftLeft<16>(hn::LoadU(du, red + i))));
        StoreBgrKeepAlpha(lookUp(bgr.raw), out + 4 * static_cast<size_t>(i));
    }
#else
    for (; i + N <= count; i += N) {
        const VU r = GatherBytes(table, hn::LoadU(du, red + i));
        const VU g = GatherBytes(table, hn::LoadU(du, green + i));
        const VU b = GatherBytes(table, hn::LoadU(du, blue + i));
        StorePixels(hn::Or(b, hn::Or(hn::ShiftLeft<8>(g), hn::ShiftLeft<16>(r))), out + 4 * static_cast<size_t>(i));
    }
#endif
    return i;
}

HWY_INLINE VU LoadSamples(const uint16_t* row, int32_t i) {
    const DU du;
    const hn::Rebind<uint16_t, DU> d16;
    return hn::PromoteTo(du, hn::LoadU(d16, row + i));
}

#if HWY_TARGET == HWY_AVX3_DL
// Up to 1024 table entries (kPairs pairs of 128-byte registers) held in
// registers: each pair answers the low 7 bits of an index, and bits 7, 8 and
// 9 pick among the pairs' answers. The loads read only the table's entries
// [0, entries).
template <int kPairs>
struct SRegisterTable {
    __m512i t[2 * kPairs];
    SRegisterTable(const uint8_t* table, uint32_t entries) {
        for (int j = 0; j < 2 * kPairs; ++j) {
            const int64_t left = static_cast<int64_t>(entries) - 64 * j;
            t[j] = left > 0 ? _mm512_maskz_loadu_epi8(FirstBytes(static_cast<uint32_t>(left)), table + 64 * j)
                            : _mm512_setzero_si512();
        }
    }
    // 64 entries: those of the 32 16-bit indices in i0, then of those in i1.
    __m512i operator()(__m512i i0, __m512i i1) const {
        const __m512i low = _mm512_inserti64x4(_mm512_castsi256_si512(_mm512_cvtepi16_epi8(i0)),
                                               _mm512_cvtepi16_epi8(i1), 1);
        __m512i r[kPairs];
        for (int p = 0; p < kPairs; ++p) r[p] = _mm512_permutex2var_epi8(t[2 * p], low, t[2 * p + 1]);
        const __mmask64 bit7 = _mm512_movepi8_mask(low);
        for (int p = 0; p < kPairs / 2; ++p) r[p] = _mm512_mask_mov_epi8(r[2 * p], bit7, r[2 * p + 1]);
        if constexpr (kPairs >= 4) {
            const __m512i high = _mm512_inserti64x4(
                _mm512_castsi256_si512(_mm512_cvtepi16_epi8(_mm512_srli_epi16(i0, 8))),
                _mm512_cvtepi16_epi8(_mm512_srli_epi16(i1, 8)), 1);
            const __mmask64 bit8 = _mm512_test_epi8_mask(high, _mm512_set1_epi8(1));
            for (int p = 0; p < kPairs / 4; ++p) r[p] = _mm512_mask_mov_epi8(r[2 * p], bit8, r[2 * p + 1]);
            if constexpr (kPairs == 8) {
                const __mmask64 bit9 = _mm512_test_epi8_mask(high, _mm512_set1_epi8(2));
                r[0] = _mm512_mask_mov_epi8(r[0], bit9, r[1]);
            }
        }
        return r[0];
    }
};

// 64 samples at a time through the narrowed table held in registers; each
// 64 entries go to store(entries, first sample).
template <int kPairs, class Store>
int32_t SamplesThroughRegisters(const uint16_t* row, const uint8_t* table, const SNarrowTable& n, int32_t count,
                                Store store) {
    const SRegisterTable<kPairs> lookUp(table + n.low, n.span + 1);
    const __m512i low = _mm512_set1_epi16(static_cast<int16_t>(n.low));
    const __m512i span = _mm512_set1_epi16(static_cast<int16_t>(n.span));
    int32_t i = 0;
    for (; i + 64 <= count; i += 64) {
        PrefetchAhead(row + i);
        PrefetchAhead(row + i + 32);
        const __m512i x0 = _mm512_loadu_si512(row + i), x1 = _mm512_loadu_si512(row + i + 32);
        store(lookUp(_mm512_min_epu16(_mm512_subs_epu16(x0, low), span),
                     _mm512_min_epu16(_mm512_subs_epu16(x1, low), span)),
              i);
    }
    return i;
}

template <class Store>
int32_t SamplesThroughRegisters(const uint16_t* row, const uint8_t* table, const SNarrowTable& n, int32_t count,
                                Store store) {
    if (n.span < 256) return SamplesThroughRegisters<2>(row, table, n, count, store);
    if (n.span < 512) return SamplesThroughRegisters<4>(row, table, n, count, store);
    return SamplesThroughRegisters<8>(row, table, n, count, store);
}
#endif

int32_t SamplesToBytes(const uint16_t* row, const uint8_t* table, const SNarrowTable& narrow, int32_t count,
                       uint8_t* out) {
#if HWY_TARGET == HWY_AVX3_DL
    if (narrow.span < 1024)
        return SamplesThroughRegisters(row, table, narrow, count,
                                       [out](__m512i bytes, int32_t i) { _mm512_storeu_si512(out + i, bytes); });
#endif
    const DU du;
    const int32_t N = static_cast<int32_t>(hn::Lanes(du));
    const STableBytes entries(narrow);
    int32_t i = 0;
    for (; i + N <= count; i += N) {
        PrefetchAhead(row + i);
        StoreBytes(entries(table, LoadSamples(row, i)), out + i);
    }
    return i;
}

int32_t SamplesToGreyPixels(const uint16_t* row, const uint8_t* table, const SNarrowTable& narrow, int32_t count,
                            uint8_t* out) {
#if HWY_TARGET == HWY_AVX3_DL
    if (narrow.span < 1024) {
        // Each 16 grey bytes spread into blue, green and red of 16 pixels.
        alignas(64) uint8_t order[4][64];
        for (int k = 0; k < 4; ++k)
            for (int p = 0; p < 16; ++p)
                for (int c = 0; c < 4; ++c) order[k][4 * p + c] = static_cast<uint8_t>(16 * k + p);
        const __m512i spread[4] = {_mm512_load_si512(order[0]), _mm512_load_si512(order[1]),
                                   _mm512_load_si512(order[2]), _mm512_load_si512(order[3])};
        return SamplesThroughRegisters(row, table, narrow, count, [out, &spread](__m512i grey, int32_t i) {
            uint8_t* o = out + 4 * static_cast<size_t>(i);
            for (int k = 0; k < 4; ++k) StoreBgrKeepAlpha(_mm512_permutexvar_epi8(spread[k], grey), o + 64 * k);
        });
    }
#endif
    const DU du;
    const int32_t N = static_cast<int32_t>(hn::Lanes(du));
    const VU spread = hn::Set(du, 0x010101);
    const STableBytes entries(narrow);
    int32_t i = 0;
    for (; i + N <= count; i += N) {
        PrefetchAhead(row + i);
        StorePixels(hn::Mul(entries(table, LoadSamples(row, i)), spread), out + 4 * static_cast<size_t>(i));
    }
    return i;
}

// Nearest neighbour over 16-bit samples: the samples at the given columns
// (never decreasing), gathered as words, through the table's narrowed form.
// A column's word read takes the sample after it too, so the vector form
// stops where a column reaches `wordColumns` (the row's last sample).
template <class Store>
HWY_INLINE int32_t NearestSamples(const uint16_t* row, const int32_t* columns, int32_t wordColumns,
                                  const uint8_t* table, const SNarrowTable& narrow, int32_t count, Store&& store) {
    const DU du;
    const DI di;
    const int32_t N = static_cast<int32_t>(hn::Lanes(du));
    const STableBytes entries(narrow);
    const VU low16 = hn::Set(du, 0xFFFFu);
    const auto* bytes = reinterpret_cast<const uint8_t*>(row);
    int32_t i = 0;
    for (; i + N <= count && columns[i + N - 1] < wordColumns; i += N) {
        const VU samples = hn::And(GatherWords(bytes, hn::ShiftLeft<1>(hn::LoadU(di, columns + i))), low16);
        store(entries(table, samples), i);
    }
    return i;
}

int32_t NearestSamplesToBytes(const uint16_t* row, const int32_t* columns, int32_t wordColumns, const uint8_t* table,
                              const SNarrowTable& narrow, int32_t count, uint8_t* out) {
    return NearestSamples(row, columns, wordColumns, table, narrow, count,
                          [out](VU v, int32_t i) { StoreBytes(v, out + i); });
}

int32_t NearestSamplesToGreyPixels(const uint16_t* row, const int32_t* columns, int32_t wordColumns,
                                   const uint8_t* table, const SNarrowTable& narrow, int32_t count, uint8_t* out) {
    const VU spread = hn::Set(DU(), 0x010101);
    return NearestSamples(row, columns, wordColumns, table, narrow, count, [out, spread](VU v, int32_t i) {
        StorePixels(hn::Mul(v, spread), out + 4 * static_cast<size_t>(i));
    });
}

int32_t NearestColourPixels(const uint8_t* row, const int32_t* columns, const uint8_t* table, int32_t count,
                            uint8_t* out) {
#if HWY_TARGET == HWY_AVX3_DL
    const DU du;
    const DI di;
    const SByteTable lookUp(table);
    int32_t i = 0;
    for (; i + 16 <= count; i += 16) {
        // Stops where sixteen columns spread past one window (a reduction
        // beyond about 2.6 times): the caller's loop does the rest.
        const int32_t first = columns[i];
        const uint32_t span = 3u * static_cast<uint32_t>(columns[i + 15] - first) + 3u;
        if (span + 1 > SWindow::kBytes) break;
        const uint8_t* from = row + 3 * static_cast<ptrdiff_t>(first);
        PrefetchAhead(from);
        const SWindow window(from, span);
        const VI column = hn::Sub(hn::LoadU(di, columns + i), hn::Set(di, first));
        const VU at = hn::BitCast(du, hn::Add(hn::ShiftLeft<1>(column), column));
        // Blue, green, red (and red again for the alpha byte, dropped).
        const __m512i index =
            _mm512_add_epi32(_mm512_mullo_epi32(at.raw, _mm512_set1_epi32(0x01010101)), _mm512_set1_epi32(0x00000102));
        const __m512i bgr = _mm512_permutex2var_epi8(window.w0, index, window.w1);
        StoreBgrKeepAlpha(lookUp(bgr), out + 4 * static_cast<size_t>(i));
    }
    return i;
#else
    // Gathers of the pixels and then of the table cost more than the plain
    // loop's loads.
    (void)row, (void)columns, (void)table, (void)count, (void)out;
    return 0;
#endif
}

// Nearest neighbour from a run windowed once: pixel i is windowed[rel[i]].
// An enlargement's outputs of one vector come from at most as many
// consecutive entries of the run, so one load and one permute place them; a
// gather per output cost as much as looking each pixel up again. A vector
// whose sources spread wider (or would read past the run) is picked one by
// one. 32-bit pixels keep the alpha the buffer held.
int32_t PickPixelsKeepAlpha(const uint8_t* windowed, int32_t windowedCount, const int32_t* rel, int32_t count,
                            uint8_t* out) {
    const DU du;
    const DI di;
    const int32_t N = static_cast<int32_t>(hn::Lanes(du));
    const VU colour = hn::Set(du, 0x00FFFFFFu);
    int32_t i = 0;
    for (; i + N <= count; i += N) {
        uint32_t* at = reinterpret_cast<uint32_t*>(out + 4 * static_cast<size_t>(i));
        const int32_t base = rel[i];
        VU picked;
        if (rel[i + N - 1] - base < N && base + N <= windowedCount) {
            const VU from = hn::LoadU(du, reinterpret_cast<const uint32_t*>(windowed + 4 * static_cast<size_t>(base)));
            const VU index = hn::BitCast(du, hn::Sub(hn::LoadU(di, rel + i), hn::Set(di, base)));
            picked = hn::TableLookupLanes(from, hn::IndicesFromVec(du, index));
        } else {
            picked = GatherWords(windowed, hn::ShiftLeft<2>(hn::LoadU(di, rel + i)));
        }
        const VU old = hn::LoadU(du, at);
        hn::StoreU(hn::Or(hn::And(picked, colour), hn::AndNot(colour, old)), du, at);
    }
    return i;
}

// Bytes in blocks of 16 through a byte shuffle; masks[i] is output i's
// offset from the first source entry of its block (RepeatMasks).
int32_t PickBytes(const uint8_t* windowed, int32_t windowedCount, const int32_t* rel, const uint8_t* masks,
                  int32_t count, uint8_t* out) {
#if HWY_TARGET == HWY_SCALAR
    (void)windowed, (void)windowedCount, (void)rel, (void)masks, (void)count, (void)out;
    return 0;
#else
    const hn::Full128<uint8_t> d8;
    int32_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const int32_t base = rel[i];
        if (rel[i + 15] - base < 16 && base + 16 <= windowedCount) {
            const auto from = hn::LoadU(d8, windowed + base);
            hn::StoreU(hn::TableLookupBytes(from, hn::LoadU(d8, masks + i)), d8, out + i);
        } else {
            for (int32_t k = i; k < i + 16; ++k) out[k] = windowed[rel[k]];
        }
    }
    return i;
#endif
}

// A run of 32-bit pixels copied over another, each keeping its own alpha.
int32_t CopyPixelsKeepAlpha(const uint8_t* from, int32_t count, uint8_t* out) {
    const DU du;
    const int32_t N = static_cast<int32_t>(hn::Lanes(du));
    const VU colour = hn::Set(du, 0x00FFFFFFu);
    int32_t i = 0;
    for (; i + N <= count; i += N) {
        const VU v = hn::LoadU(du, reinterpret_cast<const uint32_t*>(from + 4 * static_cast<size_t>(i)));
        uint32_t* at = reinterpret_cast<uint32_t*>(out + 4 * static_cast<size_t>(i));
        hn::StoreU(hn::Or(hn::And(v, colour), hn::AndNot(colour, hn::LoadU(du, at))), du, at);
    }
    return i;
}

int32_t ColourToPixels(const uint8_t* rgb, const uint8_t* table, int32_t count, uint8_t* out) {
    const DU du;
    const hn::Rebind<uint8_t, DU> d8;
    const int32_t N = static_cast<int32_t>(hn::Lanes(du));
    int32_t i = 0;
#if HWY_TARGET == HWY_AVX3_DL
    // Sixteen pixels' 48 bytes reordered blue first into 64, then looked up.
    const SByteTable lookUp(table);
    alignas(64) uint8_t order[64];
    for (int k = 0; k < 16; ++k) {
        order[4 * k] = static_cast<uint8_t>(3 * k + 2);
        order[4 * k + 1] = static_cast<uint8_t>(3 * k + 1);
        order[4 * k + 2] = static_cast<uint8_t>(3 * k);
        order[4 * k + 3] = static_cast<uint8_t>(3 * k);
    }
    const __m512i reorder = _mm512_load_si512(order);
    for (; i + 16 <= count; i += 16) {
        const uint8_t* p = rgb + 3 * static_cast<size_t>(i);
        PrefetchAhead(p);
        const __m512i bgr = _mm512_permutexvar_epi8(reorder, _mm512_maskz_loadu_epi8(FirstBytes(48), p));
        StoreBgrKeepAlpha(lookUp(bgr), out + 4 * static_cast<size_t>(i));
    }
#else
    for (; i + N <= count; i += N) {
        const uint8_t* p = rgb + 3 * static_cast<size_t>(i);
        PrefetchAhead(p);
        hn::Vec<decltype(d8)> r, g, b;
        hn::LoadInterleaved3(d8, p, r, g, b);
        const VU red = GatherBytes(table, hn::PromoteTo(du, r));
        const VU green = GatherBytes(table, hn::PromoteTo(du, g));
        const VU blue = GatherBytes(table, hn::PromoteTo(du, b));
        StorePixels(hn::Or(blue, hn::Or(hn::ShiftLeft<8>(green), hn::ShiftLeft<16>(red))),
                    out + 4 * static_cast<size_t>(i));
    }
#endif
    return i;
}

int32_t WidenWords(const uint16_t* row, int32_t count, uint32_t* out) {
    const DU du;
    const int32_t N = static_cast<int32_t>(hn::Lanes(du));
    int32_t i = 0;
    for (; i + N <= count; i += N) {
        PrefetchAhead(row + i);
        hn::StoreU(LoadSamples(row, i), du, out + i);
    }
    return i;
}

int32_t AccumulateSums(const uint32_t* sums, uint32_t take, int32_t count, uint64_t* acc) {
#if HWY_TARGET == HWY_SCALAR
    // One lane holds no pair of 32-bit halves: the plain loop.
    for (int32_t i = 0; i < count; ++i) acc[i] += static_cast<uint64_t>(sums[i]) * take;
    return count;
#else
    const hn::ScalableTag<uint64_t> d64;
    const hn::Rebind<uint32_t, decltype(d64)> dh;  // half as many 32-bit lanes
    const hn::Repartition<uint32_t, decltype(d64)> d32;
    const int32_t N = static_cast<int32_t>(hn::Lanes(d64));
    const auto t = hn::Set(d32, take);
    int32_t i = 0;
    for (; i + N <= count; i += N) {
        // Each sum in the low half of its 64-bit lane: the even 32-bit lanes.
        const auto wide = hn::BitCast(d32, hn::PromoteTo(d64, hn::LoadU(dh, sums + i)));
        hn::StoreU(hn::Add(hn::LoadU(d64, acc + i), hn::MulEven(wide, t)), d64, acc + i);
    }
    return i;
#endif
}

int32_t AreaRowSumsColour(const uint8_t* row, const int32_t* taps, const uint32_t* takes, int32_t tapCount,
                          int32_t count, uint32_t* red, uint32_t* green, uint32_t* blue) {
    const DU du;
    const DI di;
    const int32_t N = static_cast<int32_t>(hn::Lanes(du));
    const VU byte = hn::Set(du, 0xFF);
    int32_t i = 0;
    for (; i + N <= count; i += N) {
        VU r = hn::Zero(du), g = hn::Zero(du), b = hn::Zero(du);
        for (int32_t t = 0; t < tapCount; ++t) {
            const size_t at = static_cast<size_t>(t) * static_cast<size_t>(count) + static_cast<size_t>(i);
            // One word holds the pixel's three channels.
            const VI column = hn::LoadU(di, taps + at);
            const VU word = GatherWords(row, hn::Add(hn::ShiftLeft<1>(column), column));
            const VU take = hn::LoadU(du, takes + at);
            r = hn::Add(r, hn::Mul(hn::And(word, byte), take));
            g = hn::Add(g, hn::Mul(hn::And(hn::ShiftRight<8>(word), byte), take));
            b = hn::Add(b, hn::Mul(hn::And(hn::ShiftRight<16>(word), byte), take));
        }
        hn::StoreU(r, du, red + i);
        hn::StoreU(g, du, green + i);
        hn::StoreU(b, du, blue + i);
    }
    return i;
}

}  // namespace HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
HWY_EXPORT(BlendRowM16);
HWY_EXPORT(BlendRowM08);
HWY_EXPORT(BlendRowC08);
HWY_EXPORT(VerticalToBytes);
HWY_EXPORT(VerticalToGreyPixels);
HWY_EXPORT(VerticalToColourPixels);
HWY_EXPORT(AreaRowSums);
HWY_EXPORT(AreaMeans);
HWY_EXPORT(LookUpBytes);
HWY_EXPORT(LookUpGreyPixels);
HWY_EXPORT(LookUpColourPixels);
HWY_EXPORT(SamplesToBytes);
HWY_EXPORT(SamplesToGreyPixels);
HWY_EXPORT(NearestColourPixels);
HWY_EXPORT(ColourToPixels);
HWY_EXPORT(PickPixelsKeepAlpha);
HWY_EXPORT(NearestSamplesToBytes);
HWY_EXPORT(NearestSamplesToGreyPixels);
HWY_EXPORT(PickBytes);
HWY_EXPORT(CopyPixelsKeepAlpha);
HWY_EXPORT(WidenWords);
HWY_EXPORT(AccumulateSums);
HWY_EXPORT(AreaRowSumsColour);

int32_t BlendRowM16(const uint16_t* row, const int32_t* lc, const uint32_t* lw, int32_t count, uint32_t* out) {
    return HWY_DYNAMIC_DISPATCH(BlendRowM16)(row, lc, lw, count, out);
}
int32_t BlendRowM08(const uint8_t* row, const int32_t* lc, const uint32_t* lw, int32_t count, uint32_t* out) {
    return HWY_DYNAMIC_DISPATCH(BlendRowM08)(row, lc, lw, count, out);
}
int32_t BlendRowC08(const uint8_t* row, const int32_t* lc, const uint32_t* lw, int32_t count, uint32_t* red,
                    uint32_t* green, uint32_t* blue) {
    return HWY_DYNAMIC_DISPATCH(BlendRowC08)(row, lc, lw, count, red, green, blue);
}
int32_t VerticalToBytes(const uint32_t* up, const uint32_t* lo, const SVerticalBlend& b, const uint8_t* table,
                        const SNarrowTable& narrow, int32_t count, uint8_t* out) {
    return HWY_DYNAMIC_DISPATCH(VerticalToBytes)(up, lo, b, table, narrow, count, out);
}
int32_t VerticalToGreyPixels(const uint32_t* up, const uint32_t* lo, const SVerticalBlend& b, const uint8_t* table,
                             const SNarrowTable& narrow, int32_t count, uint8_t* out) {
    return HWY_DYNAMIC_DISPATCH(VerticalToGreyPixels)(up, lo, b, table, narrow, count, out);
}
int32_t VerticalToColourPixels(const uint32_t* up, const uint32_t* lo, int32_t stride, const SVerticalBlend& b,
                               const uint8_t* table, int32_t count, uint8_t* out) {
    return HWY_DYNAMIC_DISPATCH(VerticalToColourPixels)(up, lo, stride, b, table, count, out);
}
int32_t AreaRowSums(const uint32_t* samples, int32_t sampleCount, const int32_t* taps, const uint32_t* takes,
                    int32_t tapCount, int32_t count, uint32_t* sums) {
    return HWY_DYNAMIC_DISPATCH(AreaRowSums)(samples, sampleCount, taps, takes, tapCount, count, sums);
}
int32_t AreaMeans(const uint64_t* sums, uint64_t divisor, uint32_t mask, int32_t count, uint32_t* out) {
    return HWY_DYNAMIC_DISPATCH(AreaMeans)(sums, divisor, mask, count, out);
}
int32_t LookUpBytes(const uint32_t* v, const uint8_t* table, const SNarrowTable& narrow, int32_t count, uint8_t* out) {
    return HWY_DYNAMIC_DISPATCH(LookUpBytes)(v, table, narrow, count, out);
}
int32_t LookUpGreyPixels(const uint32_t* v, const uint8_t* table, const SNarrowTable& narrow, int32_t count,
                         uint8_t* out) {
    return HWY_DYNAMIC_DISPATCH(LookUpGreyPixels)(v, table, narrow, count, out);
}
int32_t LookUpColourPixels(const uint32_t* red, const uint32_t* green, const uint32_t* blue, const uint8_t* table,
                           int32_t count, uint8_t* out) {
    return HWY_DYNAMIC_DISPATCH(LookUpColourPixels)(red, green, blue, table, count, out);
}
int32_t SamplesToBytes(const uint16_t* row, const uint8_t* table, const SNarrowTable& narrow, int32_t count,
                       uint8_t* out) {
    return HWY_DYNAMIC_DISPATCH(SamplesToBytes)(row, table, narrow, count, out);
}
int32_t SamplesToGreyPixels(const uint16_t* row, const uint8_t* table, const SNarrowTable& narrow, int32_t count,
                            uint8_t* out) {
    return HWY_DYNAMIC_DISPATCH(SamplesToGreyPixels)(row, table, narrow, count, out);
}

namespace {
// The first index from `from` on (stepping by `step`, 1 or -1) whose entry is
// not `value`; one past the range when all are. Eight entries a step where
// they are all alike.
int32_t FirstOther(const uint8_t* table, int32_t from, int32_t end, int32_t step, uint8_t value) {
    const uint64_t all = 0x0101010101010101ull * value;
    int32_t i = from;
    if (step > 0) {
        for (; i + 8 <= end; i += 8) {
            uint64_t w;
            std::memcpy(&w, table + i, 8);
            if (w != all) break;
        }
        while (i < end && table[i] == value) ++i;
    } else {
        for (; i - 8 >= end; i -= 8) {
            uint64_t w;
            std::memcpy(&w, table + i - 7, 8);
            if (w != all) break;
        }
        while (i > end && table[i] == value) --i;
    }
    return i;
}

// Whether entries e[0..span] are ((d * m + b) >> 23) ^ flip for some m and b:
// the ramp of a linear window (a step of levels every so many entries). Every
// entry sets a range for b given m, b = max(e(d) 2^23 - d m) is the least
// that meets all the lower bounds; where an upper bound fails, m is tilted
// toward the two entries in conflict, a few times at most. Whatever it
// finds is checked against every entry, so only exact forms are kept.
void FitRamp(const uint8_t* e, SNarrowTable& n) {
    const uint32_t span = n.span;
    if (span < 2) return;
    const uint32_t flip = e[span] < e[0] ? 255u : 0u;
    for (uint32_t d = 1; d <= span; ++d)
        if ((e[d] ^ flip) < (e[d - 1] ^ flip)) return;  // not monotone
    constexpr int64_t kOne = int64_t{1} << 23;
    const int64_t first = e[0] ^ flip, last = e[span] ^ flip;
    int64_t m = (last - first) * kOne / span;
    for (int attempt = 0; attempt < 6; ++attempt) {
        if (m < 0 || m >= (int64_t{1} << 31)) return;
        int64_t b = INT64_MIN;
        uint32_t atLow = 0;
        for (uint32_t d = 0; d <= span; ++d) {
            const int64_t need = (e[d] ^ flip) * kOne - int64_t{d} * m;
            if (need > b) b = need, atLow = d;
        }
        int64_t room = INT64_MAX;
        uint32_t atHigh = 0;
        for (uint32_t d = 0; d <= span; ++d) {
            const int64_t allow = ((e[d] ^ flip) + 1) * kOne - 1 - int64_t{d} * m - b;
            if (allow < room) room = allow, atHigh = d;
        }
        if (room >= 0) {
            if (b < 0 || b >= (int64_t{1} << 31)) return;
            n.linear = true;
            n.m = static_cast<uint32_t>(m);
            n.b = static_cast<uint32_t>(b);
            n.flip = flip;
            return;
        }
        // Entries atLow and atHigh cannot both hold with this slope: take the
        // one that lets both.
        const int64_t el = e[atLow] ^ flip, eh = e[atHigh] ^ flip;
        if (atHigh > atLow)
            m = ((eh + 1 - el) * kOne - 1) / (int64_t{atHigh} - atLow);
        else if (atHigh < atLow)
            m = ((el - eh - 1) * kOne + 1 + (int64_t{atLow} - atHigh) - 1) / (int64_t{atLow} - atHigh);
        else
            return;
    }
}
}  // namespace

SNarrowTable NarrowSampleTable(const uint8_t* table) {
    constexpr int32_t kLast = 65535;
    // lo: the first entry unlike the first; hi: the last unlike the last. Below
    // lo every entry is the first, above hi every one the last.
    const int32_t lo = FirstOther(table, 1, kLast + 1, 1, table[0]);
    if (lo > kLast) return {0, 0};
    const int32_t hi = FirstOther(table, kLast - 1, -1, -1, table[kLast]);
    SNarrowTable n;
    n.low = static_cast<uint32_t>(lo - 1);
    n.span = static_cast<uint32_t>(hi + 1 - (lo - 1));
    FitRamp(table + n.low, n);
    return n;
}
int32_t NearestColourPixels(const uint8_t* row, const int32_t* columns, const uint8_t* table, int32_t count,
                            uint8_t* out) {
    return HWY_DYNAMIC_DISPATCH(NearestColourPixels)(row, columns, table, count, out);
}
int32_t NearestSamplesToBytes(const uint16_t* row, const int32_t* columns, int32_t wordColumns, const uint8_t* table,
                              const SNarrowTable& narrow, int32_t count, uint8_t* out) {
    return HWY_DYNAMIC_DISPATCH(NearestSamplesToBytes)(row, columns, wordColumns, table, narrow, count, out);
}
int32_t NearestSamplesToGreyPixels(const uint16_t* row, const int32_t* columns, int32_t wordColumns,
                                   const uint8_t* table, const SNarrowTable& narrow, int32_t count, uint8_t* out) {
    return HWY_DYNAMIC_DISPATCH(NearestSamplesToGreyPixels)(row, columns, wordColumns, table, narrow, count, out);
}
int32_t PickPixelsKeepAlpha(const uint8_t* windowed, int32_t windowedCount, const int32_t* rel, int32_t count,
                            uint8_t* out) {
    return HWY_DYNAMIC_DISPATCH(PickPixelsKeepAlpha)(windowed, windowedCount, rel, count, out);
}
int32_t PickBytes(const uint8_t* windowed, int32_t windowedCount, const int32_t* rel, const uint8_t* masks,
                  int32_t count, uint8_t* out) {
    return HWY_DYNAMIC_DISPATCH(PickBytes)(windowed, windowedCount, rel, masks, count, out);
}
void RepeatMasks(const int32_t* rel, int32_t count, uint8_t* masks) {
    for (int32_t i = 0; i < count; ++i) {
        const int32_t offset = rel[i] - rel[i & ~15];
        masks[i] = offset >= 0 && offset < 16 ? static_cast<uint8_t>(offset) : uint8_t{0x80};
    }
}
int32_t CopyPixelsKeepAlpha(const uint8_t* from, int32_t count, uint8_t* out) {
    return HWY_DYNAMIC_DISPATCH(CopyPixelsKeepAlpha)(from, count, out);
}
int32_t ColourToPixels(const uint8_t* rgb, const uint8_t* table, int32_t count, uint8_t* out) {
    return HWY_DYNAMIC_DISPATCH(ColourToPixels)(rgb, table, count, out);
}
int32_t WidenWords(const uint16_t* row, int32_t count, uint32_t* out) {
    return HWY_DYNAMIC_DISPATCH(WidenWords)(row, count, out);
}
int32_t AccumulateSums(const uint32_t* sums, uint32_t take, int32_t count, uint64_t* acc) {
    return HWY_DYNAMIC_DISPATCH(AccumulateSums)(sums, take, count, acc);
}
int32_t AreaRowSumsColour(const uint8_t* row, const int32_t* taps, const uint32_t* takes, int32_t tapCount,
                          int32_t count, uint32_t* red, uint32_t* green, uint32_t* blue) {
    return HWY_DYNAMIC_DISPATCH(AreaRowSumsColour)(row, taps, takes, tapCount, count, red, green, blue);
}
#endif  // HWY_ONCE
