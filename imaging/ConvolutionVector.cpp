// Compiled once per vector target; the dispatch below picks one at run time.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "imaging/ConvolutionVector.cpp"
#include <hwy/foreach_target.h>  // must come before highway.h

#include <hwy/highway.h>

#include "imaging/ConvolutionVector.h"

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
    for (int u = 0; u < kVectors; ++u) v[u] = hn::LoadU(d, acc + k + u * N);
    for (int32_t t = 0; t < tapCount; ++t) {
        const SConvolutionTap& tap = taps[t];
        const auto w = hn::Set(d, tap.weight);
        const double* a = tap.first + k;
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

void AddRows(const double* a, const double* b, int32_t count, double* out) {
    const hn::ScalableTag<double> d;
    const int32_t N = static_cast<int32_t>(hn::Lanes(d));
    int32_t k = 0;
    for (; k + N <= count; k += N) hn::StoreU(hn::Add(hn::LoadU(d, a + k), hn::LoadU(d, b + k)), d, out + k);
    for (; k < count; ++k) out[k] = a[k] + b[k];
}

}  // namespace HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
HWY_EXPORT(AccumulateTaps);
HWY_EXPORT(AddRows);

void AddRows(const double* a, const double* b, int32_t count, double* out) {
    HWY_DYNAMIC_DISPATCH(AddRows)(a, b, count, out);
}

void AccumulateTaps(double* acc, const SConvolutionTap* taps, int32_t tapCount, int32_t count) {
    HWY_DYNAMIC_DISPATCH(AccumulateTaps)(acc, taps, tapCount, count);
}
#endif  // HWY_ONCE
