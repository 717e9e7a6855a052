// Compiled once per vector target; the dispatch below picks one at run time.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "imaging/WaveletVector.cpp"
#include <hwy/foreach_target.h>  // must come before highway.h

#include <hwy/highway.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "imaging/WaveletVector.h"

#if HWY_ARCH_X86
#include <immintrin.h>
#endif

HWY_BEFORE_NAMESPACE();
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// bits spread over the set bits of mask, lowest first.
HWY_INLINE uint64_t Deposit(uint64_t bits, uint64_t mask) {
#if HWY_ARCH_X86 && HWY_TARGET <= HWY_AVX2
    return _pdep_u64(bits, mask);
#else
    uint64_t out = 0;
    for (; mask != 0; mask &= mask - 1, bits >>= 1)
        if (bits & 1) out |= mask & (~mask + 1);
    return out;
#endif
}

// Refinement only: the significant positions of the row, at most `left` of
// them, each take the next bit.
template <typename T>
void Refine(T* row, int x0, int dx, int width, const SBitPlanePass& p, BitReader& bits, size_t& left) {
    int x = x0;
#if HWY_TARGET != HWY_SCALAR
    const hn::ScalableTag<T> d;
    const int N = static_cast<int>(hn::Lanes(d));
    const bool fits = p.m <= static_cast<int64_t>(hwy::LimitsMax<T>());
    if (!fits) return;  // no coefficient reaches the threshold
    if ((dx == 1 || dx == 2) && N <= 64) {
        const uint64_t all = N == 64 ? ~uint64_t{0} : (uint64_t{1} << N) - 1;
        const uint64_t positions = dx == 1 ? all : all & 0x5555555555555555ull;
        const auto below = hn::Set(d, static_cast<T>(p.m - 1));
        const auto keep = hn::Set(d, static_cast<T>(p.keepMask));
        const auto half = hn::Set(d, static_cast<T>(p.half));
        const auto l = hn::Set(d, static_cast<T>(p.l));
        for (; x + N <= width; x += N) {
            const auto v = hn::LoadU(d, row + x);
            uint64_t sig = 0;
            hn::StoreMaskBits(d, hn::Gt(v, below), reinterpret_cast<uint8_t*>(&sig));
            sig &= positions;
            if (sig == 0) continue;
            const size_t count = static_cast<size_t>(__builtin_popcountll(sig));
            if (count > left) break;  // the last bits: one at a time below
            uint64_t taken = bits.Take(count > 32 ? 32 : static_cast<int>(count));
            if (count > 32) taken |= static_cast<uint64_t>(bits.Take(static_cast<int>(count) - 32)) << 32;
            left -= count;
            const uint64_t ones = Deposit(taken, sig);
            const auto set = hn::LoadMaskBits(d, reinterpret_cast<const uint8_t*>(&ones));
            const auto refined = hn::Or(hn::Or(half, hn::And(v, keep)), hn::IfThenElseZero(set, l));
            const auto significant = hn::LoadMaskBits(d, reinterpret_cast<const uint8_t*>(&sig));
            hn::StoreU(hn::IfThenElse(significant, refined, v), d, row + x);
        }
    }
#endif
    for (; x < width && left > 0; x += dx) {
        T& c = row[x];
        if (c < p.m) continue;
        const unsigned b = bits.ReadBit();
        c = static_cast<T>(p.half | (c & p.keepMask) | (b ? p.l : 0));
        --left;
    }
}

// The 64 map bits of positions x .. x + 63 (the map row has a spare word at its end).
HWY_INLINE uint64_t MapBits(const uint64_t* map, int x) {
    const int w = x >> 6, shift = x & 63;
    return shift == 0 ? map[w] : (map[w] >> shift) | (map[w + 1] << (64 - shift));
}

// One insignificant position of a significance-only pass.
HWY_INLINE void SignificanceStep(uint64_t* map, uint32_t rowIndex, int x, SBitPlanePass& p, BitReader& bits,
                                 uint32_t*& out) {
    if (p.run > 0) {
        --p.run;
        return;
    }
    bool isSignificant = false;
    if (p.pending) {
        p.pending = false;
        isSignificant = true;
    } else if (bits.ReadBit() == 0) {
        p.run = p.fullRun;
    } else {
        const unsigned n = bits.Take(p.runBits);
        if (n == 0) {
            isSignificant = true;
        } else {
            p.run = static_cast<int64_t>(n) - 1;
            p.pending = true;
        }
    }
    if (isSignificant) {
        const uint32_t sign = bits.ReadBit();
        *out++ = (rowIndex + static_cast<uint32_t>(x)) << 1 | sign;
        map[x >> 6] |= uint64_t{1} << (x & 63);
        ++p.made;
    }
}

// The pattern of every dx-th position from bit 0 of a 64-bit word (dx a
// power of two, at most 64).
HWY_INLINE uint64_t EveryNth(int dx) { return dx >= 64 ? uint64_t{1} : ~uint64_t{0} / ((uint64_t{1} << dx) - 1); }

// The 64 payload bits from bit `pos` on, the first in the lowest bit, of
// which at least the first 57 are the payload's (the payload is one
// little-endian stream: 32-bit words, least significant bit first). The 8
// bytes from pos / 8 must lie inside the payload.
HWY_INLINE uint64_t Window(const uint8_t* bytes, size_t pos) {
    uint64_t v;
    std::memcpy(&v, bytes + (pos >> 3), sizeof v);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    return v >> (pos & 7);
}

// The insignificant positions of the 64 from x on, as a mask.
HWY_INLINE uint64_t ZeroPositions(const uint64_t* map, int x, int width, uint64_t pattern) {
    const int n = width - x;
    return ~MapBits(map, x) & pattern & (n >= 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1);
}

// Takes a pending run off the front of `zero`: false when the run outlasts it.
HWY_INLINE bool SkipRun(uint64_t& zero, SBitPlanePass& p) {
    if (p.run == 0) return true;
    const int64_t zeros = __builtin_popcountll(zero);
    if (p.run >= zeros) {
        p.run -= zeros;
        return false;
    }
    zero &= ~Deposit((uint64_t{1} << p.run) - 1, zero);  // the first `run` of them
    p.run = 0;
    return true;
}

// The significance of one row of a pass, with the significant positions
// taken from a bit map of the row instead of the coefficients: the pass
// walks 1 bit per position instead of a whole coefficient, and writes an
// entry to a list, in order, instead of a coefficient somewhere in a large
// plane.
//
// Where the whole row's bits surely lie inside the payload, each code is
// read from a window of the payload at a bit position, without the bit
// reader's checks for the end of a word or of the payload; elsewhere (the
// last rows of a payload) the bit reader reads them, with its end of data.
void Significance(uint64_t* map, uint32_t rowIndex, int x0, int dx, int width, SBitPlanePass& pass, BitReader& bits,
                  uint32_t*& out) {
    SBitPlanePass p = pass;
    uint32_t* o = out;
    const uint64_t pattern = EveryNth(dx);
    const int rb = p.runBits;
    // A position reads at most 1 + runBits bits (a code) or 1 (a sign), and
    // the window 64 bits from the last.
    const size_t positions = width > x0 ? static_cast<size_t>((width - x0 + dx - 1) / dx) : 0;
    if (bits.BitsLeft() >= positions * static_cast<size_t>(2 + rb) + 64) {
        const uint8_t* const bytes = bits.Words();
        const size_t start = bits.Position();
        size_t pos = start;
        const uint64_t runMask = static_cast<uint64_t>(p.fullRun);
        const uint64_t fullSkip = runMask + 1;
        for (int x = x0; x < width; x += 64) {
            uint64_t zero = ZeroPositions(map, x, width, pattern);
            // A run or a significant position carried over from the chunk before.
            if (!SkipRun(zero, p)) continue;
            if (p.pending && zero != 0) {
                p.pending = false;
                const int at = x + __builtin_ctzll(zero);
                zero &= zero - 1;
                *o++ = (rowIndex + static_cast<uint32_t>(at)) << 1 | static_cast<uint32_t>(Window(bytes, pos) & 1);
                map[at >> 6] |= uint64_t{1} << (at & 63);
                pos += 1;
            }
            // One code per turn, with few branches: a 0 passes over 2^runBits
            // positions; a 1 and a run n over n positions, the next being
            // significant with the sign bit that follows the code.
            while (zero != 0) {
                const uint64_t w = Window(bytes, pos);
                const uint64_t flag = w & 1;
                const uint64_t skip = flag ? (w >> 1) & runMask : fullSkip;
                pos += flag ? static_cast<size_t>(1 + rb) : 1;
                const auto zeros = static_cast<uint64_t>(__builtin_popcountll(zero));
                if (skip >= zeros) {  // into the next chunk (or the next row)
                    p.run = static_cast<int64_t>(skip - zeros);
                    p.pending = flag != 0;
                    break;
                }
                const uint64_t target = Deposit(uint64_t{1} << skip, zero);
                const int at = x + __builtin_ctzll(target);
                // Written in any case, kept (the list moving on) when significant.
                *o = (rowIndex + static_cast<uint32_t>(at)) << 1 | static_cast<uint32_t>((w >> (1 + rb)) & 1);
                o += flag;
                map[at >> 6] |= flag << (at & 63);
                pos += flag;
                // Past the skipped positions, and past the significant one.
                zero &= ~((target - 1) | (target & (0 - flag)));
            }
        }
        bits.Skip(pos - start);
        p.made += static_cast<size_t>(o - out);
        pass = p;
        out = o;
        return;
    }
    BitReader b = bits;
    try {
        for (int x = x0; x < width; x += 64) {
            uint64_t zero = ZeroPositions(map, x, width, pattern);
            while (zero != 0) {
                if (!SkipRun(zero, p)) break;
                SignificanceStep(map, rowIndex, x + __builtin_ctzll(zero), p, b, o);
                zero &= zero - 1;
            }
        }
    } catch (...) {  // the end of the payload
        pass = p;
        bits = b;
        out = o;
        throw;
    }
    pass = p;
    bits = b;
    out = o;
}

// Below 2^24 in magnitude, the lifting's values stay inside 32 bits: an
// updated even sample is below 1.35 * 2^24, a prediction below 20 * 1.35 * 2^24.
constexpr int32_t kRowwiseLimit = int32_t{1} << 24;

template <typename T>
bool ColumnsFit(const T* base, ptrdiff_t lineStep, int n, int w) {
    if constexpr (sizeof(T) == 2) return true;
    int32_t low = 0, high = 0;
    for (int r = 0; r < n; ++r) {
        const T* row = base + r * lineStep;
        for (int x = 0; x < w; ++x) {
            low = std::min<int32_t>(low, row[x]);
            high = std::max<int32_t>(high, row[x]);
        }
    }
    return low > -kRowwiseLimit && high < kRowwiseLimit;
}

// The even rows' update, then the odd rows' prediction from the updated even
// rows around them (mirrored at both ends as the guarded line extends). An
// even row reads its odd neighbours before their prediction, so the odd row
// j is finished once the even row j + 3 is updated: the walk keeps a few rows
// in the cache.
template <typename T>
void ColumnsRowwise(T* base, ptrdiff_t lineStep, int n, int w) {
    using lifting::Half;
    using lifting::Quarter;
    using lifting::Sixteenth;
    using lifting::Unscale;
    auto row = [base, lineStep](int r) { return base + r * lineStep; };
    auto mirror = [n](int r) { return r < 0 ? -r : (r >= n ? 2 * (n - 1) - r : r); };
    auto finishOdd = [&](int j) {
        T* HWY_RESTRICT o = row(j);
        const T* HWY_RESTRICT a = row(j - 1);
        const T* HWY_RESTRICT b = row(mirror(j + 1));
        const T* HWY_RESTRICT c = row(mirror(j - 3));
        const T* HWY_RESTRICT d = row(mirror(j + 3));
        for (int x = 0; x < w; ++x)
            o[x] = static_cast<T>(o[x] + Sixteenth(lifting::Predict<int32_t>(a[x], b[x], c[x], d[x])));
    };
    int nextOdd = 1;
    for (int i = 0; i < n; i += 2) {
        T* HWY_RESTRICT e = row(i);
        if (i == 0 || i + 1 >= n) {
            const T* HWY_RESTRICT a = row(i == 0 ? 1 : n - 2);
            for (int x = 0; x < w; ++x) e[x] = static_cast<T>(Unscale<int32_t>(e[x]) - Half<int32_t>(a[x]));
        } else {
            const T* HWY_RESTRICT a = row(i - 1);
            const T* HWY_RESTRICT b = row(i + 1);
            for (int x = 0; x < w; ++x)
                e[x] = static_cast<T>(Unscale<int32_t>(e[x]) - Quarter(static_cast<int32_t>(a[x]) + b[x]));
        }
        for (; nextOdd + 3 <= i; nextOdd += 2) finishOdd(nextOdd);
    }
    for (; nextOdd < n; nextOdd += 2) finishOdd(nextOdd);
}

template <typename T>
bool InverseColumns(T* base, ptrdiff_t lineStep, int n, int c0, int c1) {
    if (n < 5 || c1 <= c0) return false;
    if (!ColumnsFit(base + c0, lineStep, n, c1 - c0)) return false;
    ColumnsRowwise(base + c0, lineStep, n, c1 - c0);
    return true;
}

bool InverseColumns16(int16_t* base, ptrdiff_t lineStep, int n, int c0, int c1) {
    return InverseColumns(base, lineStep, n, c0, c1);
}
bool InverseColumns32(int32_t* base, ptrdiff_t lineStep, int n, int c0, int c1) {
    return InverseColumns(base, lineStep, n, c0, c1);
}

void Refine16(int16_t* row, int x0, int dx, int width, const SBitPlanePass& p, BitReader& bits, size_t& left) {
    Refine(row, x0, dx, width, p, bits, left);
}
void Refine32(int32_t* row, int x0, int dx, int width, const SBitPlanePass& p, BitReader& bits, size_t& left) {
    Refine(row, x0, dx, width, p, bits, left);
}

}  // namespace HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
HWY_EXPORT(Refine16);
HWY_EXPORT(Refine32);
HWY_EXPORT(Significance);
HWY_EXPORT(InverseColumns16);
HWY_EXPORT(InverseColumns32);

bool InverseColumnsRowwise(int16_t* base, ptrdiff_t lineStep, int n, int c0, int c1) {
    return HWY_DYNAMIC_DISPATCH(InverseColumns16)(base, lineStep, n, c0, c1);
}
bool InverseColumnsRowwise(int32_t* base, ptrdiff_t lineStep, int n, int c0, int c1) {
    return HWY_DYNAMIC_DISPATCH(InverseColumns32)(base, lineStep, n, c0, c1);
}

void SignificanceRow(uint64_t* map, uint32_t rowIndex, int x0, int dx, int width, SBitPlanePass& pass,
                     BitReader& bits, uint32_t*& out) {
    HWY_DYNAMIC_DISPATCH(Significance)(map, rowIndex, x0, dx, width, pass, bits, out);
}

void RefineRow(int16_t* row, int x0, int dx, int width, const SBitPlanePass& pass, BitReader& bits, size_t& left) {
    HWY_DYNAMIC_DISPATCH(Refine16)(row, x0, dx, width, pass, bits, left);
}
void RefineRow(int32_t* row, int x0, int dx, int width, const SBitPlanePass& pass, BitReader& bits, size_t& left) {
    HWY_DYNAMIC_DISPATCH(Refine32)(row, x0, dx, width, pass, bits, left);
}

#endif  // HWY_ONCE
