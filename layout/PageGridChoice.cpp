#include "layout/PageGridChoice.h"

#include <algorithm>
#include <cmath>

double SeriesAspect(int width, int height) {
    return width > 0 && height > 0 ? double(width) / double(height) : 1.0;
}

double CombineSeriesAspects(const std::vector<double>& aspects) {
    double result = -1.0;
    for (double a : aspects) {
        if (!std::isfinite(a) || a <= 0.0) a = 1.0;
        if (result < 0.0) {
            result = a;
        } else if ((result < 1.0 && a > 1.0) || (result > 1.0 && a < 1.0) || result == 1.0 || a == 1.0) {
            // Both sides of 1 (or 1 itself): nothing is nearer than 1.
            result = 1.0;
        } else {
            result = result < 1.0 ? std::max(result, a) : std::min(result, a);
        }
    }
    return result < 0.0 ? 1.0 : result;
}

bool ChoosePageGrid(int width, int height, SPageGridShare& share, int& columns, int& rows) {
    if (share.viewsLeft <= 0) return false;
    const int w = std::max(width, 1), h = std::max(height, 1);
    const double aspect = std::isfinite(share.aspect) && share.aspect > 0.0 ? share.aspect : 1.0;
    if (w == share.lastWidth && h == share.lastHeight) {
        columns = share.lastColumns;
        rows = share.lastRows;
    } else {
        // This page's part of what is left; at least one cell, at most a full page.
        const int part = (std::max(share.seriesLeft, 0) + share.viewsLeft - 1) / share.viewsLeft;
        const int n = std::clamp(std::min(std::max(share.seriesLeft, 0), part), 1, kMaxPageColumns * kMaxPageRows);
        // The score is the shown height of one series times the series.
        auto score = [&](int c, int r) { return std::min(double(h) / r, double(w) / (c * aspect)) * n; };
        columns = n;
        rows = 1;
        double best = score(columns, rows);
        for (int r = 1; r <= n; ++r) {
            const int c = (n + r - 1) / r;
            const double s = score(c, r);
            if (s > best) {
                best = s;
                columns = c;
                rows = r;
            }
        }
        // Cells below 10 units wide or 8 high are not made.
        if (w / columns < 10) columns = std::max(1, int(std::lround(w / 10.0)));
        if (h / rows < 8) rows = std::max(1, int(std::lround(h / 10.0)));
        columns = std::min(columns, kMaxPageColumns);
        rows = std::min(rows, kMaxPageRows);
        share.lastWidth = w;
        share.lastHeight = h;
        share.lastColumns = columns;
        share.lastRows = rows;
    }
    share.viewsLeft -= 1;
    share.seriesLeft -= columns * rows;
    return true;
}
