// Compiled once per vector target; the dispatch below picks one at run time.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "imaging/ResampleVector.cpp"
#include <hwy/foreach_target.h>  // must come before highway.h

#include <hwy/cache_control.h>
#include <hwy/highway.h>

#include <cstdint>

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
        const VU a = GatherWords(row, offset);
        const VU b = GatherWords(row + 3, offset);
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
                        int32_t count, uint8_t* out) {
    const DU du;
    const int32_t N = static_cast<int32_t>(hn::Lanes(du));
    const VU upper = hn::Set(du, b.upper), lower = hn::Set(du, b.lower), round = hn::Set(du, b.round);
    int32_t i = 0;
    for (; i + N <= count; i += N)
        StoreBytes(GatherBytes(table, Vertical(up, lo, i, upper, lower, round, b.shift)), out + i);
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
                             int32_t count, uint8_t* out) {
    const DU du;
    const int32_t N = static_cast<int32_t>(hn::Lanes(du));
    const VU upper = hn::Set(du, b.upper), lower = hn::Set(du, b.lower), round = hn::Set(du, b.round);
    const VU spread = hn::Set(du, 0x010101);
    int32_t i = 0;
    for (; i + N <= count; i += N) {
        const VU x = GatherBytes(table, Vertical(up, lo, i, upper, lower, round, b.shift));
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
    for (; i + N <= count; i += N) {
        const VU r = GatherBytes(table, Vertical(up, lo, i, upper, lower, round, b.shift));
        const VU g = GatherBytes(table, Vertical(up + stride, lo + stride, i, upper, lower, round, b.shift));
        const VU bl = GatherBytes(table, Vertical(up + 2 * stride, lo + 2 * stride, i, upper, lower, round, b.shift));
        StorePixels(hn::Or(bl, hn::Or(hn::ShiftLeft<8>(g), hn::ShiftLeft<16>(r))), out + 4 * static_cast<size_t>(i));
    }
    return i;
}

int32_t AreaRowSums(const uint32_t* samples, const int32_t* taps, const uint32_t* takes, int32_t tapCount,
                    int32_t count, uint32_t* sums) {
    const DU du;
    const DI di;
    const int32_t N = static_cast<int32_t>(hn::Lanes(du));
    int32_t i = 0;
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

int32_t LookUpBytes(const uint32_t* v, const uint8_t* table, int32_t count, uint8_t* out) {
    const DU du;
    const int32_t N = static_cast<int32_t>(hn::Lanes(du));
    int32_t i = 0;
    for (; i + N <= count; i += N) StoreBytes(GatherBytes(table, hn::LoadU(du, v + i)), out + i);
    return i;
}

int32_t LookUpGreyPixels(const uint32_t* v, const uint8_t* table, int32_t count, uint8_t* out) {
    const DU du;
    const int32_t N = static_cast<int32_t>(hn::Lanes(du));
    const VU spread = hn::Set(du, 0x010101);
    int32_t i = 0;
    for (; i + N <= count; i += N)
        StorePixels(hn::Mul(GatherBytes(table, hn::LoadU(du, v + i)), spread), out + 4 * static_cast<size_t>(i));
    return i;
}

int32_t LookUpColourPixels(const uint32_t* red, const uint32_t* green, const uint32_t* blue, const uint8_t* table,
                           int32_t count, uint8_t* out) {
    const DU du;
    const int32_t N = static_cast<int32_t>(hn::Lanes(du));
    int32_t i = 0;
    for (; i + N <= count; i += N) {
        const VU r = GatherBytes(table, hn::LoadU(du, red + i));
        const VU g = GatherBytes(table, hn::LoadU(du, green + i));
        const VU b = GatherBytes(table, hn::LoadU(du, blue + i));
        StorePixels(hn::Or(b, hn::Or(hn::ShiftLeft<8>(g), hn::ShiftLeft<16>(r))), out + 4 * static_cast<size_t>(i));
    }
    return i;
}

HWY_INLINE VU LoadSamples(const uint16_t* row, int32_t i) {
    const DU du;
    const hn::Rebind<uint16_t, DU> d16;
    return hn::PromoteTo(du, hn::LoadU(d16, row + i));
}

int32_t SamplesToBytes(const uint16_t* row, const uint8_t* table, int32_t count, uint8_t* out) {
    const int32_t N = static_cast<int32_t>(hn::Lanes(DU()));
    int32_t i = 0;
    for (; i + N <= count; i += N) {
        PrefetchAhead(row + i);
        StoreBytes(GatherBytes(table, LoadSamples(row, i)), out + i);
    }
    return i;
}

int32_t SamplesToGreyPixels(const uint16_t* row, const uint8_t* table, int32_t count, uint8_t* out) {
    const DU du;
    const int32_t N = static_cast<int32_t>(hn::Lanes(du));
    const VU spread = hn::Set(du, 0x010101);
    int32_t i = 0;
    for (; i + N <= count; i += N) {
        PrefetchAhead(row + i);
        StorePixels(hn::Mul(GatherBytes(table, LoadSamples(row, i)), spread), out + 4 * static_cast<size_t>(i));
    }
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
                        int32_t count, uint8_t* out) {
    return HWY_DYNAMIC_DISPATCH(VerticalToBytes)(up, lo, b, table, count, out);
}
int32_t VerticalToGreyPixels(const uint32_t* up, const uint32_t* lo, const SVerticalBlend& b, const uint8_t* table,
                             int32_t count, uint8_t* out) {
    return HWY_DYNAMIC_DISPATCH(VerticalToGreyPixels)(up, lo, b, table, count, out);
}
int32_t VerticalToColourPixels(const uint32_t* up, const uint32_t* lo, int32_t stride, const SVerticalBlend& b,
                               const uint8_t* table, int32_t count, uint8_t* out) {
    return HWY_DYNAMIC_DISPATCH(VerticalToColourPixels)(up, lo, stride, b, table, count, out);
}
int32_t AreaRowSums(const uint32_t* samples, const int32_t* taps, const uint32_t* takes, int32_t tapCount,
                    int32_t count, uint32_t* sums) {
    return HWY_DYNAMIC_DISPATCH(AreaRowSums)(samples, taps, takes, tapCount, count, sums);
}
int32_t AreaMeans(const uint64_t* sums, uint64_t divisor, uint32_t mask, int32_t count, uint32_t* out) {
    return HWY_DYNAMIC_DISPATCH(AreaMeans)(sums, divisor, mask, count, out);
}
int32_t LookUpBytes(const uint32_t* v, const uint8_t* table, int32_t count, uint8_t* out) {
    return HWY_DYNAMIC_DISPATCH(LookUpBytes)(v, table, count, out);
}
int32_t LookUpGreyPixels(const uint32_t* v, const uint8_t* table, int32_t count, uint8_t* out) {
    return HWY_DYNAMIC_DISPATCH(LookUpGreyPixels)(v, table, count, out);
}
int32_t LookUpColourPixels(const uint32_t* red, const uint32_t* green, const uint32_t* blue, const uint8_t* table,
                           int32_t count, uint8_t* out) {
    return HWY_DYNAMIC_DISPATCH(LookUpColourPixels)(red, green, blue, table, count, out);
}
int32_t SamplesToBytes(const uint16_t* row, const uint8_t* table, int32_t count, uint8_t* out) {
    return HWY_DYNAMIC_DISPATCH(SamplesToBytes)(row, table, count, out);
}
int32_t SamplesToGreyPixels(const uint16_t* row, const uint8_t* table, int32_t count, uint8_t* out) {
    return HWY_DYNAMIC_DISPATCH(SamplesToGreyPixels)(row, table, count, out);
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
