#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <random>
#include <tuple>
#include <vector>

#include "imaging/WaveletFilter.h"
#include "imaging/WaveletVector.h"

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

namespace {
// Columns [c0, c1) of an n-row block, row-wise, against the guarded line of
// each column; with `fits`, the row-wise pass must take the block.
template <typename T>
void CheckRowwiseColumns(int n, int width, int c0, int c1, int64_t low, int64_t high, bool fits, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int64_t> value(low, high);
    const ptrdiff_t lineStep = width + 3;  // rows further apart than they are wide
    std::vector<T> block(static_cast<size_t>(n) * lineStep);
    for (T& v : block) v = static_cast<T>(value(rng));
    auto expected = block;
    for (int c = c0; c < c1; ++c) Filter4_2<T>().InverseStrided(expected.data() + c, n, lineStep);
    const auto before = block;
    const bool taken = InverseColumnsRowwise(block.data(), lineStep, n, c0, c1);
    ASSERT_EQ(taken, fits) << "n=" << n << " columns " << c0 << ".." << c1;
    EXPECT_EQ(block, taken ? expected : before) << "n=" << n << " columns " << c0 << ".." << c1 << " values " << low
                                                << ".." << high;
}
}  // namespace

// The vertical pass of the finest level, walked down whole rows in 32-bit
// arithmetic, gives every column's guarded line bit for bit: even and odd
// row counts (both mirrored ends), single columns and vector tails, 16-bit
// coefficients over their whole range (each step wraps as the line's does),
// 32-bit ones up to just below 2^24; a column holding one at 2^24 or beyond
// is left to the 64-bit line.
TEST(WaveletFilter, RowwiseColumnsGiveEachColumnsGuardedLine) {
    for (int64_t target : hwy::SupportedAndGeneratedTargets()) {
        hwy::SetSupportedTargetsForTest(target);
        SCOPED_TRACE(hwy::TargetName(target));
        unsigned seed = 1;
        for (int n : {5, 6, 7, 8, 9, 10, 33, 64}) {
            for (auto [width, c0, c1] : {std::tuple{1, 0, 1}, {7, 0, 7}, {70, 0, 64}, {70, 64, 70}, {100, 3, 100}}) {
                CheckRowwiseColumns<int16_t>(n, width, c0, c1, -32768, 32767, true, ++seed);
                CheckRowwiseColumns<int32_t>(n, width, c0, c1, -70000, 70000, true, ++seed);
                CheckRowwiseColumns<int32_t>(n, width, c0, c1, -(1 << 24) + 1, (1 << 24) - 1, true, ++seed);
                CheckRowwiseColumns<int32_t>(n, width, c0, c1, int64_t{1} << 24, int64_t{1} << 24, false, ++seed);
                CheckRowwiseColumns<int32_t>(n, width, c0, c1, -(int64_t{1} << 30), int64_t{1} << 30, false, ++seed);
            }
        }
        // Too few rows for the walk: the line's own extension.
        CheckRowwiseColumns<int32_t>(4, 8, 0, 8, -100, 100, false, 99);
    }
    hwy::SetSupportedTargetsForTest(0);
}
