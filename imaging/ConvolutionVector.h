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

// A mirror-symmetric kernel of n = 2h + 1 (n > 1) over one output row, its
// columns regrouped: first each kernel column j <= h weighs the folded rows
// into one sum per input column, v_j[k] = sum over i < h of w[i][j] *
// (rows[i][k] + rows[n-1-i][k]), plus w[h][j] * rows[h][k]; then each output
// sample adds the pairs v_j[k + j * step] + v_j[k + (n-1-j) * step] for j < h,
// and v_h[k + h * step] last. Every product is made once per input column
// instead of once per output sample's tap, and no folded row is stored. rows[i]
// holds count + (n - 1) * step values; scratch holds (h + 1) * that many.
// Every vector unit gives the very same sums.
void SymmetricRowSums(const double* const* rows, const double* weights, int32_t n, int32_t step, int32_t count,
                      double* scratch, double* out);

// out[k] = in[k] as a double, k < count.
void WidenToDoubles(const uint8_t* in, int32_t count, double* out);
void WidenToDoubles(const uint16_t* in, int32_t count, double* out);

// out[k] = the sum plus the tolerance, 0 below 0, maxValue above it, else
// truncated toward zero (maxValue fits the sample type).
void SumsToSamples(const double* sums, double tolerance, uint32_t maxValue, int32_t count, uint8_t* out);
void SumsToSamples(const double* sums, double tolerance, uint32_t maxValue, int32_t count, uint16_t* out);
