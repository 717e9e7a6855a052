// The shared light characteristics: equal values share one, the last release
// removes it, the key value and hash are those of the stored form, and eight
// threads acquiring and releasing the same and different values leave the
// cache empty with every reference given back (run under TSan as well).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "app/shell/LightCharacteristicCache.h"

namespace {

CLightCharacteristic::SValues Values(double width, double centre, int invert = 0) {
    CLightCharacteristic::SValues v;
    v.width = width;
    v.centre = centre;
    v.params.invert = invert;
    return v;
}

TEST(LightCharacteristicCache, KeyValueAndHashFollowTheWindowCentreAndInvertFlag) {
    struct Case {
        double width, centre;
        int invert;
        uint32_t key;
    };
    const Case cases[] = {
        {400.9, 40.2, 0, ((400u * 32768u) | 40u) * 2u},
        {400, 40, 1, ((400u * 32768u) | 40u) * 2u + 1u},
        // Negative centres and the 32-bit wrap of wide windows.
        {1, -1, 0, ((1u * 32768u) | 0xFFFFFFFFu) * 2u},
        {70000, 0, 0, (70000u * 32768u) * 2u},
        {1e300, 0, 0, (0x7FFFFFFFu * 32768u) * 2u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CLightCharacteristicCache::KeyValue(Values(c.width, c.centre, c.invert)), c.key) << c.width;
    // 16807 × key mod (2^31 − 1).
    for (uint32_t key : {0u, 1u, 127773u, 0x7FFFFFFEu, 0x12345678u, 0xFFFFFFFFu})
        EXPECT_EQ(CLightCharacteristicCache::Hash(key), uint32_t((16807ull * (key & 0x7FFFFFFFu)) % 0x7FFFFFFFull))
            << key;
}

TEST(LightCharacteristicCache, EqualValuesShareOneAndTheLastReleaseRemovesIt) {
    CLightCharacteristicCache cache;
    CLightCharacteristic* a = cache.Acquire(Values(400, 40));
    CLightCharacteristic* b = cache.Acquire(Values(400, 40));
    CLightCharacteristic* inverted = cache.Acquire(Values(400, 40, 1));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, inverted);
    EXPECT_NE(a->GetTable(), nullptr);
    EXPECT_EQ(cache.Count(), 2u);
    cache.Release(a);
    EXPECT_EQ(cache.Count(), 2u);
    cache.Release(b);
    EXPECT_EQ(cache.Count(), 1u);
    cache.RebuildTables();
    EXPECT_NE(inverted->GetTable(), nullptr);
    cache.Release(inverted);
    EXPECT_EQ(cache.Count(), 0u);
    cache.Release(nullptr);
}

TEST(LightCharacteristicCache, EightThreadsAcquiringAndReleasingLeaveItEmpty) {
    CLightCharacteristicCache cache;
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 200; ++round) {
                // Half the values are shared by every thread, half the thread's own.
                const double width = round % 2 ? 100 + round % 7 : 1000 + t * 10 + round % 5;
                CLightCharacteristic* first = cache.Acquire(Values(width, 50));
                CLightCharacteristic* second = cache.Acquire(Values(width, 50));
                if (first != second || first->Values().width != width) ++mismatches;
                cache.Release(second);
                cache.Release(first);
            }
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_EQ(cache.Count(), 0u);
}

}  // namespace
