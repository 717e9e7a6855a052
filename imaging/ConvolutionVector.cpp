// Compiled once per vector target; the dispatch below picks one at run time.
#undef HWY_TARGET_INCLUDE
// Names this file by its include path, so that foreach_target.h can include it again for each
// vector target but the last, which the ordinary compilation covers. If the file moves, this
// string must move with it.
#define HWY_TARGET_INCLUDE "imaging/ConvolutionVector.cpp"
#include <hwy/foreach_target.h>  // must come before highway.h

#include <hwy/highway.h>

#include <algorithm>
#include <cstddef>

#include "imaging/ConvolutionVector.h"

// Functions up to HWY_AFTER_NAMESPACE are compiled with the current target's instruction set, in a
// namespace of that target's own, so the copies do not clash. Lane counts differ between targets,
// so the loops step by Lanes(d) and finish the remainder one value at a time. Loads and stores are
// the unaligned kind, since the callers pass pointers to any sample of a row.
HWY_BEFORE_NAMESPACE();
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Products and sums are separate operations (never fused): the same rounding
// as the scalar loop.
template <int kVectors>
HWY_INLINE void AccumulateBlock(double* acc, const SConvolutionTap* taps, int32_t tapCount, int32_t k) {
    const hn::ScalableTag<double> d;
    const size_t N = hn::Lanes(d);
    hn::Vec<decltype(d)> v[kVectors];
    // Starts from what acc already holds, so callers clear it for a fresh sum or call again to add
    // more taps. The sums then stay in registers over all taps, and acc is read and written once
    // per block.
    for (int u = 0; u < kVectors; ++u) v[u] = hn::LoadU(d, acc + k + u * N);
    for (int32_t t = 0; t < tapCount; ++t) {
        const SConvolutionTap& tap = taps[t];
        const auto w = hn::Set(d, tap.weight);
        const double* a = tap.first + k;
        // A second pointer marks a mirror pair: both samples have the same weight, so they are
        // added first and share one product.
        if (tap.second) {
            const double* b = tap.second + k;
            for (int u = 0; u < kVectors; ++u)
                v[u] = hn::Add(v[u], hn::Mul(w, hn::Add(hn::LoadU(d, a + u * N), hn::LoadU(d, b + u * N))));
        } else {
            for (int u = 0; u < kVectors; ++u) v[u] = hn::Add(v[u], hn::Mul(w, hn::LoadU(d, a + u * N)));
        }
    }
    for (int u = 0; u < kVectors; ++u) hn::StoreU(v[u], d, acc + k + u * N);
}

// Adds every tap to acc[0 .. count - 1], going through all taps for one block of positions before
// moving to the next. With 4 lanes and count 39, two blocks of 16 reach 32, one vector reaches 36
// and the last 3 positions are done singly. Each position adds its taps in list order whichever
// loop handles it. With no taps acc is unchanged.
void AccumulateTaps(double* acc, const SConvolutionTap* taps, int32_t tapCount, int32_t count) {
    const hn::ScalableTag<double> d;
    const int32_t N = static_cast<int32_t>(hn::Lanes(d));
    int32_t k = 0;
    for (; k + 4 * N <= count; k += 4 * N) AccumulateBlock<4>(acc, taps, tapCount, k);
    for (; k + N <= count; k += N) AccumulateBlock<1>(acc, taps, tapCount, k);
    for (; k < count; ++k) {
        double s = acc[k];
        for (int32_t t = 0; t < tapCount; ++t) {
            const SConvolutionTap& tap = taps[t];
            s += tap.second ? tap.weight * (tap.first[k] + tap.second[k]) : tap.weight * tap.first[k];
        }
        acc[k] = s;
    }
}

// Folds two mirror rows of a symmetric kernel into one, so that one product later serves both.
// Overwrites out.
void AddRows(const double* a, const double* b, int32_t count, double* out) {
    const hn::ScalableTag<double> d;
    const int32_t N = static_cast<int32_t>(hn::Lanes(d));
    int32_t k = 0;
    for (; k + N <= count; k += N) hn::StoreU(hn::Add(hn::LoadU(d, a + k), hn::LoadU(d, b + k)), d, out + k);
    for (; k < count; ++k) out[k] = a[k] + b[k];
}

// v[g][k] for the kernel columns j0 .. j0 + G - 1 over positions from .. to - 1,
// the kernel rows from lo on (the rows above add only zero products). Each
// folded input column is formed once and weighed by all G columns held in
// registers. The plain tail makes the same operations in the same order.
template <int G>
HWY_INLINE void ColumnSums(const double* const* rows, const double* weights, int32_t n, int32_t j0, int32_t lo,
                           int32_t from, int32_t to, double* const* v) {
    const hn::ScalableTag<double> d;
    const int32_t N = static_cast<int32_t>(hn::Lanes(d));
    const int32_t h = n / 2;
    // The middle kernel row is its own mirror, so it is weighed separately below and not folded;
    // folding it would count it twice.
    const double* centre = weights + static_cast<ptrdiff_t>(h) * n + j0;
    int32_t k = from;
#if HWY_TARGET <= HWY_AVX3
    // 32 registers: two vectors of positions at once share each weight.
    for (; k + 2 * N <= to; k += 2 * N) {
        // With G = 8 this holds 16 running sums, two folded vectors and one weight, 19 registers
        // in all. That is too many for targets with 16 registers, which use only the loop after
        // the #endif, with 8 sums, one folded vector and one weight.
        hn::Vec<decltype(d)> a0[G], a1[G];
        for (int g = 0; g < G; ++g) a0[g] = a1[g] = hn::Zero(d);
        for (int32_t i = lo; i < h; ++i) {
            const double* top = rows[i] + k;
            const double* bottom = rows[n - 1 - i] + k;
            const auto f0 = hn::Add(hn::LoadU(d, top), hn::LoadU(d, bottom));
            const auto f1 = hn::Add(hn::LoadU(d, top + N), hn::LoadU(d, bottom + N));
            const double* w = weights + static_cast<ptrdiff_t>(i) * n + j0;
            for (int g = 0; g < G; ++g) {
                const auto wg = hn::Set(d, w[g]);
                a0[g] = hn::Add(a0[g], hn::Mul(wg, f0));
                a1[g] = hn::Add(a1[g], hn::Mul(wg, f1));
            }
        }
        // lo is h + 1 when the whole group has no weight. Zeros are still stored then, because
        // PairSums reads every column.
        if (lo <= h) {
            const auto f0 = hn::LoadU(d, rows[h] + k);
            const auto f1 = hn::LoadU(d, rows[h] + k + N);
            for (int g = 0; g < G; ++g) {
                const auto wg = hn::Set(d, centre[g]);
                a0[g] = hn::Add(a0[g], hn::Mul(wg, f0));
                a1[g] = hn::Add(a1[g], hn::Mul(wg, f1));
            }
        }
        for (int g = 0; g < G; ++g) {
            hn::StoreU(a0[g], d, v[g] + k);
            hn::StoreU(a1[g], d, v[g] + k + N);
        }
    }
#endif
    for (; k + N <= to; k += N) {
        hn::Vec<decltype(d)> acc[G];
        for (int g = 0; g < G; ++g) acc[g] = hn::Zero(d);
        for (int32_t i = lo; i < h; ++i) {
            const auto f = hn::Add(hn::LoadU(d, rows[i] + k), hn::LoadU(d, rows[n - 1 - i] + k));
            const double* w = weights + static_cast<ptrdiff_t>(i) * n + j0;
            for (int g = 0; g < G; ++g) acc[g] = hn::Add(acc[g], hn::Mul(hn::Set(d, w[g]), f));
        }
        if (lo <= h) {
            const auto f = hn::LoadU(d, rows[h] + k);
            for (int g = 0; g < G; ++g) acc[g] = hn::Add(acc[g], hn::Mul(hn::Set(d, centre[g]), f));
        }
        for (int g = 0; g < G; ++g) hn::StoreU(acc[g], d, v[g] + k);
    }
    for (; k < to; ++k) {
        double acc[G] = {};
        for (int32_t i = lo; i < h; ++i) {
            const double f = rows[i][k] + rows[n - 1 - i][k];
            const double* w = weights + static_cast<ptrdiff_t>(i) * n + j0;
            for (int g = 0; g < G; ++g) acc[g] += w[g] * f;
        }
        if (lo <= h)
            for (int g = 0; g < G; ++g) acc[g] += centre[g] * rows[h][k];
        for (int g = 0; g < G; ++g) v[g][k] = acc[g];
    }
}

// out[k] = the mirror pairs of the column sums around k, then the centre.
HWY_INLINE void PairSums(const double* const* v, int32_t n, int32_t step, int32_t from, int32_t to, double* out) {
    const hn::ScalableTag<double> d;
    const int32_t N = static_cast<int32_t>(hn::Lanes(d));
    const int32_t h = n / 2;
    // Distance from a window's first column to its last. For n = 7 and step = 3 it is 18: column
    // pair 1 reads k + 3 and k + 15, and the centre reads k + 9.
    const ptrdiff_t far = static_cast<ptrdiff_t>(n - 1) * step;
    int32_t k = from;
    for (; k + 2 * N <= to; k += 2 * N) {
        // Pair 0 starts the sum outside the loop, so n must be at least 3; with n = 1 column 0
        // would be the centre itself and be counted three times.
        auto s0 = hn::Add(hn::LoadU(d, v[0] + k), hn::LoadU(d, v[0] + k + far));
        auto s1 = hn::Add(hn::LoadU(d, v[0] + k + N), hn::LoadU(d, v[0] + k + N + far));
        for (int32_t j = 1; j < h; ++j) {
            const double* a = v[j] + k + static_cast<ptrdiff_t>(j) * step;
            const double* b = v[j] + k + far - static_cast<ptrdiff_t>(j) * step;
            s0 = hn::Add(s0, hn::Add(hn::LoadU(d, a), hn::LoadU(d, b)));
            s1 = hn::Add(s1, hn::Add(hn::LoadU(d, a + N), hn::LoadU(d, b + N)));
        }
        const double* c = v[h] + k + static_cast<ptrdiff_t>(h) * step;
        hn::StoreU(hn::Add(s0, hn::LoadU(d, c)), d, out + k);
        hn::StoreU(hn::Add(s1, hn::LoadU(d, c + N)), d, out + k + N);
    }
    for (; k < to; ++k) {
        double s = v[0][k] + v[0][k + far];
        for (int32_t j = 1; j < h; ++j)
            s += v[j][k + static_cast<ptrdiff_t>(j) * step] + v[j][k + far - static_cast<ptrdiff_t>(j) * step];
        out[k] = s + v[h][k + static_cast<ptrdiff_t>(h) * step];
    }
}

// Filters one output row in two stages: ColumnSums weighs the input rows by each kernel column 0
// .. h, then PairSums adds those sums at the offsets of the columns and their mirrors. Only the
// weights in rows and columns 0 .. h are read, so the kernel must be symmetric both ways. Each
// input row must hold count + (n - 1) * step values, and scratch h + 1 times as many. step is the
// number of channels, which keeps colours apart. Overwrites out.
void SymmetricRowSums(const double* const* rows, const double* weights, int32_t n, int32_t step, int32_t count,
                      double* scratch, double* out) {
    const int32_t h = n / 2;
    const int32_t span = count + (n - 1) * step;
    double* v[256];  // h + 1 column sums; kernels are at most 255 wide
    for (int32_t j = 0; j <= h; ++j) v[j] = scratch + static_cast<ptrdiff_t>(j) * span;
    // The first kernel row with a weight in each group of columns (disc-shaped
    // kernels have none in their corners).
    auto firstRow = [&](int32_t j0, int32_t g) {
        // Rows 0 .. h are enough, as the lower half mirrors them. The result is the earliest row
        // for any column of the group; a column that starts later just adds zero products until
        // then.
        for (int32_t i = 0; i <= h; ++i)
            for (int32_t j = j0; j < j0 + g; ++j)
                if (weights[static_cast<ptrdiff_t>(i) * n + j] != 0.0) return i;
        return h + 1;
    };
    struct SGroup { int32_t j0, size, lo; };
    SGroup groups[256];
    int32_t groupCount = 0;
    for (int32_t j0 = 0; j0 <= h;) {
        const int32_t left = h + 1 - j0;
        // The group size is a template argument, so the h + 1 columns are split into sizes that
        // have a case below. For n = 21 there are 11 columns, split into 8, 2 and 1 starting at
        // columns 0, 8 and 10.
        const int32_t g = left >= 8 ? 8 : left >= 4 ? 4 : left >= 2 ? 2 : 1;
        groups[groupCount++] = {j0, g, firstRow(j0, g)};
        j0 += g;
    }
    // Column sums a chunk at a time, the outputs they complete right after,
    // while the chunk is still in the first-level cache.
    constexpr int32_t kChunk = 128;
    // Outputs written so far; each chunk continues from here.
    int32_t done = 0;
    for (int32_t from = 0; from < span; from += kChunk) {
        const int32_t to = std::min(span, from + kChunk);
        for (int32_t t = 0; t < groupCount; ++t) {
            const SGroup& g = groups[t];
            double* const* vg = v + g.j0;
            switch (g.size) {
                case 8: ColumnSums<8>(rows, weights, n, g.j0, g.lo, from, to, vg); break;
                case 4: ColumnSums<4>(rows, weights, n, g.j0, g.lo, from, to, vg); break;
                case 2: ColumnSums<2>(rows, weights, n, g.j0, g.lo, from, to, vg); break;
                default: ColumnSums<1>(rows, weights, n, g.j0, g.lo, from, to, vg); break;
            }
        }
        // Output k needs column sums up to k + (n - 1) * step, so a chunk completes fewer outputs
        // than it has positions. For n = 7, step = 1 and count = 300 the span is 306, and chunks
        // ending at 128, 256 and 306 complete 122, 250 and 300 outputs. With a wide kernel the
        // first chunks can give a negative number here, and the test below then skips them.
        const int32_t complete = std::min(count, to - (n - 1) * step);
        if (complete > done) {
            PairSums(v, n, step, done, complete, out);
            done = complete;
        }
    }
}

// Converts samples to doubles exactly, by way of 32-bit integers, which hold every 8-bit and
// 16-bit value.
template <class T>
HWY_INLINE void Widen(const T* in, int32_t count, double* out) {
    const hn::ScalableTag<double> d;
    const hn::Rebind<int32_t, decltype(d)> d32;
    // Rebind keeps the number of lanes, so a load takes just N samples, not a full register of
    // them, and does not read past count.
    const hn::Rebind<T, decltype(d)> dt;
    const int32_t N = static_cast<int32_t>(hn::Lanes(d));
    int32_t k = 0;
    for (; k + N <= count; k += N) hn::StoreU(hn::PromoteTo(d, hn::PromoteTo(d32, hn::LoadU(dt, in + k))), d, out + k);
    for (; k < count; ++k) out[k] = in[k];
}

// HWY_EXPORT takes one plain function name, so each sample type needs an entry of its own instead
// of the template.
void Widen8(const uint8_t* in, int32_t count, double* out) { Widen(in, count, out); }
void Widen16(const uint16_t* in, int32_t count, double* out) { Widen(in, count, out); }

// Turns sums into samples: adds the tolerance, clamps to 0 .. maxValue, then truncates. With
// tolerance 1e-6 and maxValue 255, 99.9999999999 gives 100, -0.3 gives 0 and 300 gives 255.
// maxValue must fit in T.
template <class T>
HWY_INLINE void Narrow(const double* sums, double tolerance, uint32_t maxValue, int32_t count, T* out) {
    const hn::ScalableTag<double> d;
    const hn::Rebind<int32_t, decltype(d)> d32;
    const hn::Rebind<T, decltype(d)> dt;
    const int32_t N = static_cast<int32_t>(hn::Lanes(d));
    const auto tol = hn::Set(d, tolerance);
    const auto top = hn::Set(d, static_cast<double>(maxValue));
    const auto zero = hn::Zero(d);
    int32_t k = 0;
    for (; k + N <= count; k += N) {
        // The clamp comes before the conversion, so that the integer steps below only see values
        // in range and have nothing left to do but drop the fraction.
        const auto x = hn::Max(hn::Min(hn::Add(hn::LoadU(d, sums + k), tol), top), zero);
        hn::StoreU(hn::DemoteTo(dt, hn::DemoteTo(d32, x)), dt, out + k);
    }
    for (; k < count; ++k) {
        const double x = sums[k] + tolerance;
        out[k] = static_cast<T>(x < 0.0 ? 0u : x > static_cast<double>(maxValue) ? maxValue : static_cast<uint32_t>(x));
    }
}

void Narrow8(const double* sums, double tolerance, uint32_t maxValue, int32_t count, uint8_t* out) {
    Narrow(sums, tolerance, maxValue, count, out);
}
void Narrow16(const double* sums, double tolerance, uint32_t maxValue, int32_t count, uint16_t* out) {
    Narrow(sums, tolerance, maxValue, count, out);
}

}  // namespace HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
// Each export builds a table of the function's copies, one per compiled target. This part sits
// under HWY_ONCE because the file is included repeatedly, and the public functions below may be
// defined only once.
HWY_EXPORT(AccumulateTaps);
HWY_EXPORT(AddRows);
HWY_EXPORT(SymmetricRowSums);
HWY_EXPORT(Widen8);
HWY_EXPORT(Widen16);
HWY_EXPORT(Narrow8);
HWY_EXPORT(Narrow16);

// The public overloads choose the entry by sample type, so the filter's templates can call one
// name for both widths. The copy for the running processor is chosen at the call, through a
// pointer, which is why these functions take whole runs and not single values.
void WidenToDoubles(const uint8_t* in, int32_t count, double* out) { HWY_DYNAMIC_DISPATCH(Widen8)(in, count, out); }
void WidenToDoubles(const uint16_t* in, int32_t count, double* out) { HWY_DYNAMIC_DISPATCH(Widen16)(in, count, out); }
void SumsToSamples(const double* sums, double tolerance, uint32_t maxValue, int32_t count, uint8_t* out) {
    HWY_DYNAMIC_DISPATCH(Narrow8)(sums, tolerance, maxValue, count, out);
}
void SumsToSamples(const double* sums, double tolerance, uint32_t maxValue, int32_t count, uint16_t* out) {
    HWY_DYNAMIC_DISPATCH(Narrow16)(sums, tolerance, maxValue, count, out);
}

void SymmetricRowSums(const double* const* rows, const double* weights, int32_t n, int32_t step, int32_t count,
                      double* scratch, double* out) {
    HWY_DYNAMIC_DISPATCH(SymmetricRowSums)(rows, weights, n, step, count, scratch, out);
}

void AddRows(const double* a, const double* b, int32_t count, double* out) {
    HWY_DYNAMIC_DISPATCH(AddRows)(a, b, count, out);
}

void AccumulateTaps(double* acc, const SConvolutionTap* taps, int32_t tapCount, int32_t count) {
    HWY_DYNAMIC_DISPATCH(AccumulateTaps)(acc, taps, tapCount, count);
}
#endif  // HWY_ONCE
