/*
 * Transforms one line of samples in place, leaving high-pass residuals at odd positions and scaled
 * low-pass values at even ones. The strided entry points gather a line into a per-thread guarded
 * buffer, run the guarded form there and scatter the result back. The inverse undoes the forward
 * steps in reverse order with the same roundings.
 */
#include "imaging/WaveletFilter.h"

#include <vector>

namespace {

inline int64_t Half(int64_t a) { return lifting::Half(a); }
inline int64_t Quarter(int64_t a) { return lifting::Quarter(a); }
inline int64_t Sixteenth(int64_t a) { return lifting::Sixteenth(a); }
inline int64_t Scale(int64_t v) { return lifting::Scale(v); }
inline int64_t Unscale(int64_t s) { return lifting::Unscale(s); }

// Mirrors the line about its first and last sample, in this order, so that
// in lines of 2 or 3 samples later copies read what earlier ones set.
template <typename T>
void Extend(T* x, int n) {
    x[-1] = x[1];
    x[n] = x[n - 2];
    // With n = 2, x[2] is already a copy of x[0] here, so the guards continue the alternation
    // x[0], x[1].
    x[-2] = x[2];
    x[n + 1] = x[n - 3];
    x[-3] = x[3];
    x[n + 2] = x[n - 4];
}

template <typename T>
inline int64_t Predict(const T* x, int j) {
    return lifting::Predict<int64_t>(x[j - 1], x[j + 1], x[j - 3], x[j + 3]);
}

// A scratch line per thread, big enough for the longest line met so far.
template <typename T>
T* Scratch(int count) {
    thread_local std::vector<T> line;
    const size_t need = static_cast<size_t>(count) + 2 * Filter4_2<T>::kGuard;
    if (line.size() < need) line.resize(need);
    // Valid until a longer line of the same type makes this thread's buffer grow; old contents
    // remain.
    return line.data() + Filter4_2<T>::kGuard;
}

}  // namespace

template <typename T>
void Filter4_2<T>::ForwardGuarded(T* x, int n) {
    if (n < 2) return;
    Extend(x, n);
    // The weights sum to 16, so a flat line of 5 predicts 80 / 16 and leaves 0. Only even samples
    // are read, mirrored ones included, so overwriting odd ones is harmless.
    for (int j = 1; j < n; j += 2) x[j] = static_cast<T>(x[j] - Sixteenth(Predict(x, j)));
    // The missing left neighbour counts as x[1], making the quarter of the sum a half.
    x[0] = static_cast<T>(Scale(x[0] + Half(x[1])));
    int i = 2;
    for (; i + 1 < n; i += 2) x[i] = static_cast<T>(Scale(x[i] + Quarter(static_cast<int64_t>(x[i - 1]) + x[i + 1])));
    if (n % 2 == 1) x[n - 1] = static_cast<T>(Scale(x[n - 1] + Half(x[n - 2])));
}

template <typename T>
void Filter4_2<T>::InverseGuarded(T* x, int n) {
    if (n < 2) return;
    // Residuals are still untouched here, so the subtracted update equals the one added forward.
    x[0] = static_cast<T>(Unscale(x[0]) - Half(x[1]));
    for (int i = 2; i + 1 < n; i += 2)
        x[i] = static_cast<T>(Unscale(x[i]) - Quarter(static_cast<int64_t>(x[i - 1]) + x[i + 1]));
    if (n % 2 == 1) x[n - 1] = static_cast<T>(Unscale(x[n - 1]) - Half(x[n - 2]));
    // Mirrored only now, because the prediction needs restored even samples in the guards.
    Extend(x, n);
    for (int j = 1; j < n; j += 2) x[j] = static_cast<T>(x[j] + Sixteenth(Predict(x, j)));
}

template <typename T>
void Filter4_2<T>::ForwardStrided(T* samples, int count, ptrdiff_t stride) {
    if (count < 2) return;
    T* line = Scratch<T>(count);
    for (int i = 0; i < count; ++i) line[i] = samples[i * stride];
    ForwardGuarded(line, count);
    for (int i = 0; i < count; ++i) samples[i * stride] = line[i];
}

template <typename T>
void Filter4_2<T>::InverseStrided(T* samples, int count, ptrdiff_t stride) {
    if (count < 2) return;
    T* line = Scratch<T>(count);
    for (int i = 0; i < count; ++i) line[i] = samples[i * stride];
    InverseGuarded(line, count);
    for (int i = 0; i < count; ++i) samples[i * stride] = line[i];
}

template class Filter4_2<int16_t>;
template class Filter4_2<int32_t>;
