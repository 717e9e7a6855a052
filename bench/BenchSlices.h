#pragma once
// The CT size of the benchmarks that load a sample study: QV_BENCH_SLICES
// makes it smaller, so the test build can run them as a check that they
// still work (their figures mean nothing there).

#include <cstdlib>

inline int BenchSliceCount(int standard = 500) {
    const char* text = std::getenv("QV_BENCH_SLICES");
    const int n = text ? std::atoi(text) : 0;
    return n >= 1 && n <= 5000 ? n : standard;
}
