#pragma once
// The integer (4,2) interpolating lifting wavelet of the archive's image
// streams: a four-point predictor, a two-point update, low-pass samples scaled
// by 19/16. It maps integers to integers and is exactly invertible.

#include <cstddef>
#include <cstdint>

template <typename T>
class Filter {
public:
    virtual ~Filter() = default;
    virtual void Forward(T* samples, int count, ptrdiff_t stride) = 0;
    void ForwardLine(T* samples, int count) { Forward(samples, count, 1); }
    virtual void Inverse(T* samples, int count, ptrdiff_t stride) = 0;
    void InverseLine(T* samples, int count) { Inverse(samples, count, 1); }
};

// The lifting's roundings, in any signed type wide enough for the values:
// divisions that round halves away from zero (C++ division truncates toward
// zero). The low-pass scale is 19/16 (152/128).
namespace lifting {
template <typename I>
constexpr I Half(I a) { return (a + (a < 0 ? -1 : 1)) / 2; }
template <typename I>
constexpr I Quarter(I a) { return (a + (a < 0 ? -2 : 2)) / 4; }
template <typename I>
constexpr I Sixteenth(I a) { return (a + (a < 0 ? -8 : 8)) / 16; }
template <typename I>
constexpr I Scale(I v) { return (152 * v + (v < 0 ? -64 : 64)) / 128; }
// (128 s + 64) / 152 with the fraction reduced, the same value and rounding.
template <typename I>
constexpr I Unscale(I s) { return (16 * s + (s < 0 ? -8 : 8)) / 19; }
// The four-point predictor from the even samples around an odd one.
template <typename I>
constexpr I Predict(I before, I after, I farBefore, I farAfter) { return 9 * (before + after) - farBefore - farAfter; }
}  // namespace lifting

// T is int16_t or int32_t; sums and products are formed in 64 bits, so no
// coefficient value can overflow the arithmetic.
template <typename T>
class Filter4_2 final : public Filter<T> {
public:
    static constexpr int kGuard = 3;  // guard samples on each side of a line

    // Any stride: lines are copied into a guarded scratch line.
    void Forward(T* samples, int count, ptrdiff_t stride) override { ForwardStrided(samples, count, stride); }
    void Inverse(T* samples, int count, ptrdiff_t stride) override { InverseStrided(samples, count, stride); }
    void ForwardStrided(T* samples, int count, ptrdiff_t stride);
    void InverseStrided(T* samples, int count, ptrdiff_t stride);

    // Contiguous samples with kGuard writable positions before and after them.
    static void ForwardGuarded(T* x, int count);
    static void InverseGuarded(T* x, int count);
};

extern template class Filter4_2<int16_t>;
extern template class Filter4_2<int32_t>;
