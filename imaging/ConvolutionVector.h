#pragma once
// The convolution filter's inner sum in vectors chosen at run time (SSE4,
// AVX2, AVX-512, or the plain form), several vectors of output samples held
// in registers while all the taps go over them.

#include <cstdint>

// One tap: weight * (first[k] + second[k]), or weight * first[k] where second
// is null.
struct SConvolutionTap {
    const double* first;
    const double* second;
    double weight;
};

// acc[k] += the taps' products for k < count, added in tap order (each sample
// gets exactly the sums and rounding a loop over the taps per sample gives).
void AccumulateTaps(double* acc, const SConvolutionTap* taps, int32_t tapCount, int32_t count);

// out[k] = a[k] + b[k] for k < count (the folding of two mirror rows).
void AddRows(const double* a, const double* b, int32_t count, double* out);
