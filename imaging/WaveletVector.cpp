// Compiled once per vector target; the dispatch below picks one at run time.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "imaging/WaveletVector.cpp"
#include <hwy/foreach_target.h>  // must come before highway.h

#include <hwy/highway.h>

#include <cstdint>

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
template <typename T>
HWY_INLINE void SignificanceStep(uint64_t* map, T* row, int x, SBitPlanePass& p, BitReader& bits) {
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
        row[x] = static_cast<T>(p.l + p.half + static_cast<T>(bits.ReadBit()));
        map[x >> 6] |= uint64_t{1} << (x & 63);
        ++p.made;
    }
}

// The significance of one row of a pass, with the significant positions
// taken from a bit map of the row instead of the coefficients: the pass
// walks 1 bit per position instead of a whole coefficient.
template <typename T>
void Significance(uint64_t* map, T* row, int x0, int dx, int width, SBitPlanePass& pass, BitReader& bits) {
    SBitPlanePass p = pass;
    BitReader b = bits;
    try {
        if (dx <= 2) {
            const uint64_t pattern = dx == 1 ? ~uint64_t{0} : 0x5555555555555555ull;
            for (int x = x0; x < width; x += 64) {
                const int n = width - x;
                uint64_t zero = ~MapBits(map, x) & pattern & (n >= 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1);
                while (zero != 0) {
                    if (p.run > 0) {
                        const int64_t zeros = __builtin_popcountll(zero);
                        if (p.run >= zeros) {
                            p.run -= zeros;
                            break;
                        }
                        zero &= ~Deposit((uint64_t{1} << p.run) - 1, zero);  // the first `run` of them
                        p.run = 0;
                    }
                    SignificanceStep(map, row, x + __builtin_ctzll(zero), p, b);
                    zero &= zero - 1;
                }
            }
        } else {
            for (int x = x0; x < width; x += dx)
                if (!((map[x >> 6] >> (x & 63)) & 1)) SignificanceStep(map, row, x, p, b);
        }
    } catch (...) {  // the end of the payload
        pass = p;
        bits = b;
        throw;
    }
    pass = p;
    bits = b;
}

void Significance16(uint64_t* map, int16_t* row, int x0, int dx, int width, SBitPlanePass& pass, BitReader& bits) {
    Significance(map, row, x0, dx, width, pass, bits);
}
void Significance32(uint64_t* map, int32_t* row, int x0, int dx, int width, SBitPlanePass& pass, BitReader& bits) {
    Significance(map, row, x0, dx, width, pass, bits);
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
HWY_EXPORT(Significance16);
HWY_EXPORT(Significance32);

void SignificanceRow(uint64_t* map, int16_t* row, int x0, int dx, int width, SBitPlanePass& pass, BitReader& bits) {
    HWY_DYNAMIC_DISPATCH(Significance16)(map, row, x0, dx, width, pass, bits);
}
void SignificanceRow(uint64_t* map, int32_t* row, int x0, int dx, int width, SBitPlanePass& pass, BitReader& bits) {
    HWY_DYNAMIC_DISPATCH(Significance32)(map, row, x0, dx, width, pass, bits);
}

void RefineRow(int16_t* row, int x0, int dx, int width, const SBitPlanePass& pass, BitReader& bits, size_t& left) {
    HWY_DYNAMIC_DISPATCH(Refine16)(row, x0, dx, width, pass, bits, left);
}
void RefineRow(int32_t* row, int x0, int dx, int width, const SBitPlanePass& pass, BitReader& bits, size_t& left) {
    HWY_DYNAMIC_DISPATCH(Refine32)(row, x0, dx, width, pass, bits, left);
}

#endif  // HWY_ONCE
