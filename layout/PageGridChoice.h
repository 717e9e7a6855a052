#pragma once
// How many columns and rows each page of the grid gets when series are
// opened one per cell: the series are shared out over the pages in order,
// and each page takes the grid in which its share shows largest for the
// series' width-to-height ratio. Pure functions.

#include <vector>

// The aspect of a series: width over height of its first image; 1 for an
// image of no width or height (or none).
double SeriesAspect(int width, int height);

// The aspect of several series: the value nearest 1 on one side of it; 1
// when they lie on both sides, or for none.
double CombineSeriesAspects(const std::vector<double>& aspects);

// What the pages chosen so far share: the views (pages) and series still to
// place, the series' aspect, and the last page's size and grid, which a page
// of the same size takes again.
struct SPageGridShare {
    int viewsLeft = 1;
    int seriesLeft = 0;
    double aspect = 1.0;
    int lastWidth = -1, lastHeight = -1;
    int lastColumns = 1, lastRows = 1;
};

// The grid of a page `width` x `height` layout units wide and high; the
// share counts the page and its cells off. Nothing is chosen (false) when
// no view is left. A page below one unit counts as one unit each way; the
// grid never exceeds kMaxPageColumns x kMaxPageRows.
bool ChoosePageGrid(int width, int height, SPageGridShare& share, int& columns, int& rows);

inline constexpr int kMaxPageColumns = 16, kMaxPageRows = 16;
