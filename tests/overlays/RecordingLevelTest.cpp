// The level of a recorded buffer: the largest distance from the mid value
// of the bytes at positions 0, 3, 10, 15, 17, 20, 27 ..., as
// 128 x sqrt(p / 128), truncated.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "overlays/RecordingLevel.h"

namespace {

// The positions the level looks at, below count, by the rule stated plainly.
std::vector<size_t> VisitedBelow(size_t count) {
    std::vector<size_t> visited;
    const size_t steps[] = {3, 7, 5, 2};
    for (size_t at = 0, i = 0; at < count; at += steps[i++ % 4]) visited.push_back(at);
    return visited;
}

TEST(RecordingLevel, EdgeCases) {
    struct SCase {
        const char* what;
        std::vector<uint8_t> bytes;
        int level;
    };
    std::vector<uint8_t> silence(1000, 128);
    std::vector<uint8_t> zeroAt10 = silence;
    zeroAt10[10] = 0;
    std::vector<uint8_t> at27 = silence;
    at27[27] = 160;
    std::vector<uint8_t> unvisited = silence;
    for (size_t i : {1u, 2u, 4u, 5u, 9u, 11u, 16u, 18u, 19u, 21u, 26u}) unvisited[i] = 0;
    std::vector<uint8_t> below = silence;
    below[3] = 96;  // 32 below the mid value
    std::vector<uint8_t> top = silence;
    top[0] = 255;
    const SCase cases[] = {
        {"empty", {}, 0},
        {"silence", silence, 0},
        {"a visited 0", zeroAt10, 128},
        {"a visited 160", at27, 64},
        {"32 below the middle", below, 64},
        {"the top value", top, 127},  // 128 x sqrt(127/128) = 127.5
        {"bytes at unvisited positions only", unvisited, 0},
        {"one byte", {0}, 128},
    };
    for (const SCase& c : cases) {
        EXPECT_EQ(RecordingLevelOf(c.bytes.data(), c.bytes.size()), c.level) << c.what;
        ComputeRecordingLevel(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(CurrentRecordingLevel(), c.level) << c.what;
    }
    EXPECT_EQ(RecordingLevelOf(nullptr, 10), 0);
}

// Every byte value at every visited position of a short buffer gives the
// level of its distance; the same value one place off changes nothing.
TEST(RecordingLevel, EachVisitedPositionCountsAndNoOtherDoes) {
    const size_t count = 64;
    const std::vector<size_t> visited = VisitedBelow(count);
    EXPECT_EQ((std::vector<size_t>{visited.begin(), visited.begin() + 7}),
              (std::vector<size_t>{0, 3, 10, 15, 17, 20, 27}));
    for (size_t at = 0; at < count; ++at) {
        const bool looked = std::find(visited.begin(), visited.end(), at) != visited.end();
        for (int value : {0, 40, 127, 129, 200, 255}) {
            std::vector<uint8_t> bytes(count, 128);
            bytes[at] = static_cast<uint8_t>(value);
            const int p = std::abs(value - 128);
            const int expected = looked ? static_cast<int>(128.0f * std::sqrt(static_cast<float>(p) / 128.0f)) : 0;
            EXPECT_EQ(RecordingLevelOf(bytes.data(), bytes.size()), expected) << "byte " << at << " = " << value;
        }
    }
}

}  // namespace
