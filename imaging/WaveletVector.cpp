// Compiled once per vector target; the dispatch below picks one at run time.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "imaging/WaveletVector.cpp"
#include <hwy/foreach_target.h>  // must come before highway.h

#include <hwy/cache_control.h>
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

// One position of the pass: refinement when significant, else significance.
template <typename T>
HWY_INLINE void Step(T& c, SBitPlanePass& p, BitReader& refinement, BitReader& significance) {
    if (c >= p.m) {
        if (!p.refine) return;
        const unsigned b = refinement.ReadBit();
        c = static_cast<T>(p.half | (c & p.keepMask) | (b ? p.l : 0));
        return;
    }
    if (p.run > 0) {
        --p.run;
        return;
    }
    bool isSignificant = false;
    if (p.pending) {
        p.pending = false;
        isSignificant = true;
    } else if (significance.ReadBit() == 0) {
        p.run = p.fullRun;
    } else {
        const unsigned n = significance.Take(p.runBits);
        if (n == 0) {
            isSignificant = true;
        } else {
            p.run = static_cast<int64_t>(n) - 1;
            p.pending = true;
        }
    }
    if (isSignificant) {
        c = static_cast<T>(p.l + p.half + static_cast<T>(significance.ReadBit()));
        ++p.made;
    }
}

template <typename T>
void Row(T* row, int x0, int dx, int width, SBitPlanePass& pass, BitReader& refinement, BitReader& significance) {
    // Worked on in local copies, which stay in registers.
    SBitPlanePass p = pass;
    BitReader a = refinement, b = significance;
    int x = x0;
    int resume = x0;
    try {
#if HWY_TARGET != HWY_SCALAR
        const hn::ScalableTag<T> d;
        const int N = static_cast<int>(hn::Lanes(d));
        // Coefficients hold at most 15 bits (16-bit planes) or 31: a threshold
        // past that leaves every coefficient insignificant.
        const bool fits = p.m <= static_cast<int64_t>(hwy::LimitsMax<T>());
        if ((dx == 1 || dx == 2) && fits && N <= 64) {
            // Whole vectors of the row; with dx = 2 the even lanes are the group's.
            const uint64_t all = N == 64 ? ~uint64_t{0} : (uint64_t{1} << N) - 1;
            const uint64_t positions = dx == 1 ? all : all & 0x5555555555555555ull;
            const auto below = hn::Set(d, static_cast<T>(p.m - 1));  // c >= m as c > m - 1
            const auto keep = hn::Set(d, static_cast<T>(p.keepMask));
            const auto half = hn::Set(d, static_cast<T>(p.half));
            const auto l = hn::Set(d, static_cast<T>(p.l));
            for (; x + N <= width; x += N) {
                // A pass streams through planes far bigger than the caches:
                // the line 4 KB ahead is asked for now.
                hwy::Prefetch(reinterpret_cast<const uint8_t*>(reinterpret_cast<uintptr_t>(row + x) + 4096));
                const auto v = hn::LoadU(d, row + x);
                uint64_t sig = 0;
                hn::StoreMaskBits(d, hn::Gt(v, below), reinterpret_cast<uint8_t*>(&sig));
                sig &= positions;
                if (sig != 0 && p.refine) {
                    const int count = __builtin_popcountll(sig);
                    uint64_t bits = a.Take(count > 32 ? 32 : count);
                    if (count > 32) bits |= static_cast<uint64_t>(a.Take(count - 32)) << 32;
                    const uint64_t ones = Deposit(bits, sig);
                    const auto set = hn::LoadMaskBits(d, reinterpret_cast<const uint8_t*>(&ones));
                    const auto refined = hn::Or(hn::Or(half, hn::And(v, keep)), hn::IfThenElseZero(set, l));
                    const auto significant = hn::LoadMaskBits(d, reinterpret_cast<const uint8_t*>(&sig));
                    hn::StoreU(hn::IfThenElse(significant, refined, v), d, row + x);
                }
                // The insignificant positions in order: a run skips as many
                // at once, the others are coded one at a time. The window's
                // refinement is already done.
                uint64_t zero = ~sig & positions;
                resume = x + N;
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
                    Step(row[x + __builtin_ctzll(zero)], p, a, b);
                    zero &= zero - 1;
                }
            }
        }
#endif
        for (; x < width; x += dx) {
            resume = x + dx;
            Step(row[x], p, a, b);
        }
    } catch (...) {  // the end of the payload
        p.resumeAt = resume;
        pass = p;
        refinement = a;
        significance = b;
        throw;
    }
    pass = p;
    refinement = a;
    significance = b;
}

void Row16(int16_t* row, int x0, int dx, int width, SBitPlanePass& pass, BitReader& refinement,
           BitReader& significance) {
    Row(row, x0, dx, width, pass, refinement, significance);
}
void Row32(int32_t* row, int x0, int dx, int width, SBitPlanePass& pass, BitReader& refinement,
           BitReader& significance) {
    Row(row, x0, dx, width, pass, refinement, significance);
}

}  // namespace HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
HWY_EXPORT(Row16);
HWY_EXPORT(Row32);

void BitPlaneRow(int16_t* row, int x0, int dx, int width, SBitPlanePass& pass, BitReader& refinement,
                 BitReader& significance) {
    HWY_DYNAMIC_DISPATCH(Row16)(row, x0, dx, width, pass, refinement, significance);
}
void BitPlaneRow(int32_t* row, int x0, int dx, int width, SBitPlanePass& pass, BitReader& refinement,
                 BitReader& significance) {
    HWY_DYNAMIC_DISPATCH(Row32)(row, x0, dx, width, pass, refinement, significance);
}
#endif  // HWY_ONCE
