#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "dicom/LightHistogram.h"

namespace {

TEST(LightHistogram, OneValueGivesWidthOneAtThatValue) {
    CLightHistogram histogram;
    ASSERT_TRUE(histogram.Reset(1, false, 1.1, 1.2, 100));
    for (int i = 0; i < 100; ++i) histogram.Add(7);
    histogram.Compute(0);
    EXPECT_EQ(histogram.Low(), 7);
    EXPECT_EQ(histogram.High(), 7);
    for (int level = 0; level < CLightHistogram::kLevels; ++level) {
        EXPECT_EQ(histogram.Width(level), 1) << level;
        EXPECT_EQ(histogram.Centre(level), 7) << level;
        EXPECT_EQ(histogram.LightWidth(level), 1) << level;
        EXPECT_EQ(histogram.LightCentre(level), 7) << level;
    }
}

TEST(LightHistogram, WindowsOfTwoPeaks) {
    // 60 % of the picture at 100 and 40 % at 200: the full level spans both
    // peaks; a level at or below 60 % is the one peak.
    std::vector<uint32_t> counts(256, 0);
    counts[100] = 600;
    counts[200] = 400;
    std::array<int32_t, CLightHistogram::kLevels> widths{}, centres{};
    CLightHistogram::Windows(counts, 100, 200, 1000, 0, widths, centres);
    for (int level = 0; level < CLightHistogram::kLevels; ++level) {
        const bool onePeak = 100 - 5 * level <= 60;
        EXPECT_EQ(widths[level], onePeak ? 1 : 101) << level;
        EXPECT_EQ(centres[level], onePeak ? 100 : 150) << level;
    }
    CLightHistogram::Windows(counts, 100, 200, 1000, 30, widths, centres);
    EXPECT_EQ(widths[0], 1);
}

TEST(LightHistogram, NarrowestRunWinsAndTiesKeepTheLargerSum) {
    // 10 % in a narrow cluster at 10-11, the rest spread 1 by 1 over 50-139.
    std::vector<uint32_t> counts(256, 0);
    counts[10] = 5;
    counts[11] = 5;
    for (int v = 50; v < 140; ++v) counts[v] = 1;
    std::array<int32_t, CLightHistogram::kLevels> widths{}, centres{};
    CLightHistogram::Windows(counts, 10, 139, 100, 10, widths, centres);
    EXPECT_EQ(widths[0], 2);
    EXPECT_EQ(centres[0], 11);
}

// The windows against a direct search: for every start the shortest run from
// it holding the share, the narrowest of those, ties to the larger sum and then
// to the earlier start; random histograms with empty bins, totals that are and
// are not the counts' sum, every level and single percentages.
TEST(LightHistogram, WindowsMatchADirectSearch) {
    std::mt19937 rng(5);
    for (int round = 0; round < 300; ++round) {
        std::vector<uint32_t> counts(256, 0);
        const int low = static_cast<int>(rng() % 100), high = low + static_cast<int>(rng() % 80);
        int64_t sum = 0;
        for (int v = low; v <= high; ++v) {
            counts[v] = rng() % 3 == 0 ? 0 : rng() % 50;
            sum += counts[v];
        }
        const int64_t total = round % 4 == 0 ? sum + static_cast<int64_t>(rng() % 20) : sum;
        const int percentage = round % 3 == 0 ? static_cast<int>(1 + rng() % 100) : 0;
        std::array<int32_t, CLightHistogram::kLevels> widths{}, centres{};
        CLightHistogram::Windows(counts, low, high, total, percentage, widths, centres);
        const int levels = percentage != 0 ? 1 : CLightHistogram::kLevels;
        for (int k = 0; k < levels; ++k) {
            const int share = percentage != 0 ? percentage : 100 - 5 * k;
            const int64_t target =
                std::max<int64_t>(1, static_cast<int64_t>(static_cast<double>(share) * total / 100.0 + 0.5));
            int64_t bestI = low, bestJ = int64_t{high} + 1, bestSum = total;
            for (int64_t i = low; i <= high; ++i) {
                int64_t run = 0, j = i;
                while (j <= high && run < target) run += counts[j++];
                if (run < target) break;
                if (j - i < bestJ - bestI || (j - i == bestJ - bestI && run > bestSum))
                    bestI = i, bestJ = j, bestSum = run;
            }
            EXPECT_EQ(widths[k], bestJ - bestI) << "round " << round << " level " << k;
            EXPECT_EQ(centres[k], (bestJ + bestI) / 2) << "round " << round << " level " << k;
        }
    }
}

TEST(LightHistogram, LogAndLightValuesFollowTheirCurves) {
    CLightHistogram histogram;
    ASSERT_TRUE(histogram.Reset(1, false, 1.1, 1.2, 60));
    for (int i = 0; i < 30; ++i) histogram.Add(3);
    for (int i = 0; i < 30; ++i) histogram.Add(5);
    histogram.Compute(0);
    // ln((30 + 30) / 30) / ln 1.001 = 693.49: count 30 becomes 693, an empty bin 0.
    EXPECT_EQ(histogram.Counts()[3], 693u);
    EXPECT_EQ(histogram.Counts()[4], 0u);
    const double mean = 60.0 / 3;
    const double floorValue = std::pow(1.1, -std::pow(mean, 1.2));
    const double light = std::pow(1.1, -std::pow(mean / 31.0, 1.2));
    EXPECT_EQ(histogram.LightCounts()[5], static_cast<uint32_t>((light - floorValue) * 1000 + 0.5));
    EXPECT_EQ(histogram.LightCounts()[4], 0u);
    // Two equal peaks hold half the mass each, so every level (55 % and up)
    // needs both.
    for (int level = 0; level < CLightHistogram::kLevels; ++level) {
        EXPECT_EQ(histogram.Width(level), 3) << level;
        EXPECT_EQ(histogram.LightWidth(level), 3) << level;
        EXPECT_EQ(histogram.Centre(level), 4) << level;
    }
}

TEST(LightHistogram, SignedRangesWrapIntoTheBins) {
    CLightHistogram histogram;
    ASSERT_TRUE(histogram.Reset(CLightHistogram::kKind16Bit, true, 1.1, 1.2, 21));
    for (int v = -10; v <= 10; ++v) histogram.Add(v);
    histogram.FindRange();
    EXPECT_EQ(histogram.Low(), -10);
    EXPECT_EQ(histogram.High(), 10);

    ASSERT_TRUE(histogram.Reset(CLightHistogram::kKind16Bit, true, 1.1, 1.2, 4));
    for (int i = 0; i < 4; ++i) histogram.Add(-5);
    histogram.Compute(0);
    EXPECT_EQ(histogram.Width(0), 1);
    EXPECT_EQ(histogram.Centre(0), -4) << "(-4 + -5) / 2 truncates toward zero";
}

// The lowest and highest counted values against a scan of every value, for
// both kinds signed and unsigned: values at the ends of the range, on either
// side of zero, and a few or many at random.
TEST(LightHistogram, TheRangeIsTheLowestAndHighestCountedValue) {
    std::mt19937 rng(11);
    const struct {
        int32_t kind;
        bool isSigned;
        int32_t first, last;  // the values the bins hold
    } kinds[] = {{1, false, 0, 255}, {1, true, -128, 127}, {CLightHistogram::kKind16Bit, false, 0, 65535},
                 {CLightHistogram::kKind16Bit, true, -32768, 32767}};
    for (const auto& k : kinds) {
        for (int round = 0; round < 60; ++round) {
            SCOPED_TRACE(::testing::Message() << "kind " << k.kind << " signed " << k.isSigned << " round " << round);
            CLightHistogram histogram;
            ASSERT_TRUE(histogram.Reset(k.kind, k.isSigned, 1.1, 1.2, 1));
            std::vector<int32_t> values;
            const int32_t span = k.last - k.first + 1;
            switch (round % 6) {
            case 0: values = {k.first}; break;
            case 1: values = {k.last}; break;
            case 2: values = {k.first, k.last}; break;
            case 3: values = {k.isSigned ? -1 : 0, k.isSigned ? 0 : 1}; break;
            default:
                for (int n = 1 + static_cast<int>(rng() % (round % 6 == 4 ? 3 : 500)); n > 0; --n)
                    values.push_back(k.first + static_cast<int32_t>(rng() % span));
            }
            for (int32_t v : values) histogram.Add(v);
            histogram.FindRange();
            EXPECT_EQ(histogram.Low(), *std::min_element(values.begin(), values.end()));
            EXPECT_EQ(histogram.High(), *std::max_element(values.begin(), values.end()));
        }
    }
}

TEST(LightHistogram, EmptyHistogramKeepsTheWholeRange) {
    CLightHistogram histogram;
    ASSERT_TRUE(histogram.Reset(1, true, 1.1, 1.2, 0));
    histogram.Compute(0);
    EXPECT_EQ(histogram.Low(), -128);
    EXPECT_EQ(histogram.High(), 127);
    EXPECT_EQ(histogram.Width(0), 256);
    EXPECT_EQ(histogram.Width(9), 256);
}

TEST(LightHistogram, ResetReallocatesOnlyForANewKind) {
    CLightHistogram histogram;
    ASSERT_TRUE(histogram.Reset(1, false, 1.1, 1.2, 1));
    EXPECT_EQ(histogram.Bins(), 256u);
    histogram.Add(9);
    const uint32_t* before = histogram.Counts();
    ASSERT_TRUE(histogram.Reset(1, false, 1.1, 1.2, 1));
    EXPECT_EQ(histogram.Counts(), before);
    EXPECT_EQ(histogram.Counts()[9], 0u);
    ASSERT_TRUE(histogram.Reset(CLightHistogram::kKind16Bit, false, 1.1, 1.2, 1));
    EXPECT_EQ(histogram.Bins(), 65536u);
    histogram.Add(65535);
    histogram.FindRange();
    EXPECT_EQ(histogram.High(), 65535);
    histogram.Free();
    EXPECT_EQ(histogram.Bins(), 0u);
}

// Counting into the bins with the range of the values stated gives what
// counting each value gives, and the next Reset leaves nothing of them behind:
// one histogram is used again for image after image (signed and unsigned,
// values on either side of zero, at the ends of the range, after a count of
// unknown values).
TEST(LightHistogram, CountsOfAStatedRangeGiveTheSameWindowsAndAreClearedByTheNextReset) {
    const struct {
        bool isSigned;
        int32_t low, high;  // the values of one image, spread over [low, high]
        bool byValue;       // counted one value at a time (range unknown)
    } images[] = {
        {false, 30, 4000, false}, {false, 100, 140, false}, {false, 60000, 65535, false}, {false, 0, 65535, true},
        {false, 5, 9, false},     {true, -1024, 3071, false}, {true, -32768, -30000, false}, {true, 10, 20, false},
        {true, -5, 5, true},      {true, 32000, 32767, false},
    };
    std::mt19937 rng(5);
    CLightHistogram reused;
    for (const auto& image : images) {
        SCOPED_TRACE(::testing::Message() << "signed " << image.isSigned << " [" << image.low << ", " << image.high
                                          << "]");
        std::vector<int32_t> values;
        for (int i = 0; i < 3000; ++i)
            values.push_back(image.low + static_cast<int32_t>(rng() % static_cast<uint32_t>(image.high - image.low + 1)));
        values.push_back(image.low);
        values.push_back(image.high);
        const int32_t pixels = static_cast<int32_t>(values.size());
        CLightHistogram fresh;
        ASSERT_TRUE(fresh.Reset(CLightHistogram::kKind16Bit, image.isSigned, 1.1, 1.2, pixels));
        for (int32_t v : values) fresh.Add(v);
        fresh.Compute(0);

        ASSERT_TRUE(reused.Reset(CLightHistogram::kKind16Bit, image.isSigned, 1.1, 1.2, pixels));
        if (image.byValue) {
            for (int32_t v : values) reused.Add(v);
        } else {
            uint32_t* bins = reused.CountsFor(image.low, image.high);
            for (int32_t v : values) ++bins[static_cast<uint32_t>(v) & 0xFFFF];
        }
        reused.Compute(0);
        EXPECT_EQ(reused.Low(), fresh.Low());
        EXPECT_EQ(reused.High(), fresh.High());
        for (int k = 0; k < CLightHistogram::kLevels; ++k) {
            EXPECT_EQ(reused.Width(k), fresh.Width(k)) << k;
            EXPECT_EQ(reused.Centre(k), fresh.Centre(k)) << k;
            EXPECT_EQ(reused.LightWidth(k), fresh.LightWidth(k)) << k;
            EXPECT_EQ(reused.LightCentre(k), fresh.LightCentre(k)) << k;
        }
        EXPECT_EQ(reused.LightCounts(), fresh.LightCounts());
    }
}

}  // namespace
