#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "imaging/WaveletFilter.h"

namespace {
template <typename T>
std::vector<T> Forward(std::vector<T> line) {
    Filter4_2<T>().ForwardStrided(line.data(), static_cast<int>(line.size()), 1);
    return line;
}
template <typename T>
std::vector<T> Inverse(std::vector<T> line) {
    Filter4_2<T>().InverseStrided(line.data(), static_cast<int>(line.size()), 1);
    return line;
}
}  // namespace

TEST(WaveletFilter, WorkedLines) {
    struct Case {
        std::vector<int32_t> line, forward;
    } cases[] = {
        {{10, 20}, {18, 10}},
        {{100, 100, 100, 100, 100, 100}, {119, 0, 119, 0, 119, 0}},
        {{0, 0, 0, 16, 0, 0, 0, 0}, {0, 0, 5, 16, 5, 0, 0, 0}},
        {{}, {}},
        {{7}, {7}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Forward(c.line), c.forward);
        EXPECT_EQ(Inverse(c.forward), c.line);
        std::vector<int16_t> shortLine(c.line.begin(), c.line.end()), shortForward(c.forward.begin(), c.forward.end());
        EXPECT_EQ(Forward(shortLine), shortForward);
    }
}

TEST(WaveletFilter, InverseUndoesForwardForEveryLengthAndStride) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int32_t> value(-30000, 30000);
    for (int n = 0; n <= 40; ++n) {
        for (ptrdiff_t stride : {1, 2, 3, 8}) {
            std::vector<int32_t> data(static_cast<size_t>(n) * stride + 1);
            for (auto& v : data) v = value(rng);
            const auto original = data;
            Filter4_2<int32_t> filter;
            filter.Forward(data.data(), n, stride);
            filter.Inverse(data.data(), n, stride);
            EXPECT_EQ(data, original) << "n=" << n << " stride=" << stride;
        }
    }
}

TEST(WaveletFilter, StridedAndGuardedLinesAgree) {
    for (int n = 2; n <= 9; ++n) {
        std::vector<int32_t> guarded(static_cast<size_t>(n) + 6), strided(static_cast<size_t>(n) * 4);
        for (int i = 0; i < n; ++i) guarded[static_cast<size_t>(i) + 3] = strided[static_cast<size_t>(i) * 4] = i * i * 7 - 20;
        Filter4_2<int32_t>::InverseGuarded(guarded.data() + 3, n);
        Filter4_2<int32_t>().InverseStrided(strided.data(), n, 4);
        for (int i = 0; i < n; ++i) EXPECT_EQ(guarded[static_cast<size_t>(i) + 3], strided[static_cast<size_t>(i) * 4]) << n;
    }
}
