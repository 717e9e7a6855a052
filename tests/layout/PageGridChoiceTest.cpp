#include "layout/PageGridChoice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

TEST(PageGridChoice, AspectsOfSeveralSeriesKeepTheOneNearestOne) {
    const struct {
        std::vector<double> aspects;
        double combined;
    } cases[] = {
        {{}, 1.0},          {{0.5}, 0.5},          {{0.5, 2.0}, 1.0},      {{0.5, 0.8}, 0.8},
        {{1.5, 3.0}, 1.5},  {{3.0, 1.5, 2.0}, 1.5}, {{0.8, 1.0, 0.5}, 1.0}, {{0.5, 0.8, 2.0, 0.9}, 1.0},
        // Values that are no aspect count as 1.
        {{std::numeric_limits<double>::quiet_NaN(), 0.5}, 1.0}, {{-2.0}, 1.0},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(CombineSeriesAspects(c.aspects), c.combined) << c.aspects.size();
    EXPECT_DOUBLE_EQ(SeriesAspect(512, 256), 2.0);
    EXPECT_DOUBLE_EQ(SeriesAspect(0, 256), 1.0) << "an image of no width";
    EXPECT_DOUBLE_EQ(SeriesAspect(512, 0), 1.0);
    EXPECT_DOUBLE_EQ(SeriesAspect(-3, 4), 1.0);
}

TEST(PageGridChoice, EachPageTakesTheGridThatShowsItsShareLargest) {
    const struct {
        int width, height, series, views;
        double aspect;
        int columns, rows;
    } cases[] = {
        {40, 40, 4, 1, 1.0, 2, 2},     // a square page
        {160, 40, 4, 1, 1.0, 4, 1},    // four times wider than high
        {40, 160, 4, 1, 1.0, 1, 4},
        {40, 40, 1, 1, 1.0, 1, 1},
        {40, 40, 0, 1, 1.0, 1, 1},     // nothing to place: one cell
        {40, 40, 3, 1, 1.0, 2, 2},
        {60, 34, 3, 1, 1.0, 3, 1},     // a wide monitor
        {40, 40, 2, 1, 2.0, 1, 2},     // wide series stack up
        {40, 40, 2, 1, 0.5, 2, 1},     // tall series stand side by side
        {40, 40, 8, 2, 1.0, 2, 2},     // the first of two pages takes half
        {40, 40, 5, 2, 1.0, 2, 2},     // and one more when they do not divide
        {40, 40, 9, 1, 1.0, 3, 3},
        // Pages below one unit, and cells that would be too small.
        {0, 0, 4, 1, 1.0, 1, 1},
        {-5, 12, 4, 1, 1.0, 1, 1},
        {30, 30, 9, 1, 1.0, 3, 3},
        {20, 40, 9, 1, 1.0, 2, 5},     // cells of 10 x 8 units are still made
        {40, 10, 4, 1, 1.0, 4, 1},
        // A peer or a script asking for thousands of series.
        {1000, 1000, 100000, 1, 1.0, 16, 16},
    };
    for (const auto& c : cases) {
        SPageGridShare share;
        share.viewsLeft = c.views;
        share.seriesLeft = c.series;
        share.aspect = c.aspect;
        int columns = 0, rows = 0;
        ASSERT_TRUE(ChoosePageGrid(c.width, c.height, share, columns, rows));
        EXPECT_EQ(columns, c.columns) << c.width << "x" << c.height << " for " << c.series << " aspect " << c.aspect;
        EXPECT_EQ(rows, c.rows) << c.width << "x" << c.height << " for " << c.series << " aspect " << c.aspect;
        EXPECT_EQ(share.viewsLeft, c.views - 1);
        EXPECT_EQ(share.seriesLeft, c.series - columns * rows);
    }
}

TEST(PageGridChoice, APageOfTheSameSizeTakesTheSameGridAndNoViewLeftChoosesNothing) {
    SPageGridShare share;
    share.viewsLeft = 3;
    share.seriesLeft = 10;
    int columns = 0, rows = 0;
    ASSERT_TRUE(ChoosePageGrid(40, 40, share, columns, rows));
    EXPECT_EQ(columns * rows, 4);  // ceil(10 / 3) = 4 on a square page: 2 x 2
    ASSERT_TRUE(ChoosePageGrid(40, 40, share, columns, rows));
    EXPECT_EQ(columns * rows, 4) << "the same page size reuses the grid";
    ASSERT_TRUE(ChoosePageGrid(80, 40, share, columns, rows));
    EXPECT_EQ(columns, 2);
    EXPECT_EQ(rows, 1) << "the two series left, side by side on a wide page";
    EXPECT_EQ(share.seriesLeft, 0);
    EXPECT_FALSE(ChoosePageGrid(40, 40, share, columns, rows));
}
