#include "settings/Geometry.h"

#include <algorithm>
#include <utility>

namespace {
RECT Ordered(const RECT& rect) {
    RECT r = rect;
    if (r.left > r.right) std::swap(r.left, r.right);
    if (r.top > r.bottom) std::swap(r.top, r.bottom);
    return r;
}

bool InRange(int64_t v, int64_t low, int64_t high) { return v >= low && v <= high; }

// Even-odd test of a point (a pixel centre) against the polygon.
bool PointInPolygon(double x, double y, const POINT* points, size_t count) {
    bool inside = false;
    for (size_t i = 0, j = count - 1; i < count; j = i++) {
        double xi = points[i].x, yi = points[i].y, xj = points[j].x, yj = points[j].y;
        if ((yi > y) != (yj > y)) {
            double cross = xj + (y - yj) * (xi - xj) / (yi - yj);
            if (x < cross) inside = !inside;
        }
    }
    return inside;
}
}  // namespace

POINT ApplyOrientation(POINT v, int32_t state) {
    switch (state) {
        case 1: return POINT{-v.y, v.x};
        case 2: return POINT{-v.x, -v.y};
        case 3: return POINT{v.y, -v.x};
        case 4: return POINT{-v.x, v.y};
        case 5: return POINT{-v.y, -v.x};
        case 6: return POINT{v.x, -v.y};
        case 7: return POINT{v.y, v.x};
        default: return v;
    }
}

POINT InverseOrientation(POINT v, int32_t state) {
    // The rotations by a quarter turn are each other's inverse; the others are their own.
    if (state == 1) return ApplyOrientation(v, 3);
    if (state == 3) return ApplyOrientation(v, 1);
    return ApplyOrientation(v, state);
}

int32_t CombineImageTransform(int32_t code, int32_t kind) {
    static const int8_t kTable[8][7] = {
        {2, 4, 6, 0, 2, 4, 6}, {3, 5, 7, 7, 1, 3, 5}, {4, 6, 0, 6, 0, 2, 4}, {5, 7, 1, 5, 7, 1, 3},
        {6, 0, 2, 4, 6, 0, 2}, {7, 1, 3, 3, 5, 7, 1}, {0, 2, 4, 2, 4, 6, 0}, {1, 3, 5, 1, 3, 5, 7},
    };
    if (code < 0 || code > 7 || kind < 1 || kind > 7) return code;
    return kTable[code][kind - 1];
}

int32_t CombineImageTransforms(int32_t base, int32_t relative) {
    // A state is (flip, quarter turns); a flipped base turns the other way.
    static const int8_t kTable[8][8] = {
        {0, 1, 2, 3, 4, 5, 6, 7}, {1, 2, 3, 0, 5, 6, 7, 4}, {2, 3, 0, 1, 6, 7, 4, 5}, {3, 0, 1, 2, 7, 4, 5, 6},
        {4, 7, 6, 5, 0, 3, 2, 1}, {5, 4, 7, 6, 1, 0, 3, 2}, {6, 5, 4, 7, 2, 1, 0, 3}, {7, 6, 5, 4, 3, 2, 1, 0},
    };
    if (base < 0 || base > 7 || relative < 0 || relative > 7) return 0;
    return kTable[base][relative];
}

int32_t CombineImageTransformsReverse(int32_t state, int32_t base) {
    static const int8_t kTable[8][8] = {
        {0, 1, 2, 3, 4, 5, 6, 7}, {3, 0, 1, 2, 5, 6, 7, 4}, {2, 3, 0, 1, 6, 7, 4, 5}, {1, 2, 3, 0, 7, 4, 5, 6},
        {4, 5, 6, 7, 0, 1, 2, 3}, {5, 6, 7, 4, 3, 0, 1, 2}, {6, 7, 4, 5, 2, 3, 0, 1}, {7, 4, 5, 6, 1, 2, 3, 0},
    };
    if (base < 0 || base > 7 || state < 0 || state > 7) return 0;
    return kTable[base][state];
}

bool SegmentHitsRect(const RECT& rect, POINT p1, POINT p2) {
    RECT r = Ordered(rect);
    if (r.IsEmpty()) return false;
    if (r.Contains(p1) || r.Contains(p2)) return true;
    // Relative to the rectangle, mirrored so that both coordinates grow.
    const int64_t L = int64_t{r.right} - r.left - 1;
    const int64_t B = int64_t{r.bottom} - r.top - 1;
    int64_t x1 = int64_t{p1.x} - r.left, x2 = int64_t{p2.x} - r.left;
    int64_t y1 = int64_t{p1.y} - r.top, y2 = int64_t{p2.y} - r.top;
    if (x2 < x1) {
        x1 = L - x1;
        x2 = L - x2;
    }
    if (y2 < y1) {
        y1 = B - y1;
        y2 = B - y2;
    }
    if (x2 < 0 || x1 > L || y2 < 0 || y1 > B) return false;
    if ((0 <= x1 && x2 <= L) || (0 <= y1 && y2 <= B)) return true;  // also every axis-parallel segment
    const int64_t dx = x2 - x1;
    const int64_t dy = y2 - y1;
    if (InRange(x1 - dx * y1 / dy, 0, L)) return true;
    if (InRange(y1 - x1 * dy / dx, 0, B)) return true;
    if (!InRange(x1 + (B - y1) * dx / dy, 0, L)) return InRange(y1 + (L - x1) * dy / dx, 0, B);
    return true;
}

bool RectHitsPolygon(const RECT& rect, const POINT* points, size_t count) {
    RECT r = Ordered(rect);
    if (points == nullptr || count == 0 || r.IsEmpty()) return false;
    if (count < 2) return r.Contains(points[0]);
    for (size_t i = 0; i < count; ++i)
        if (SegmentHitsRect(r, points[i], points[(i + 1) % count])) return true;
    // No edge meets it: it is either wholly inside the area or wholly outside.
    return PointInPolygon(r.left + 0.5, r.top + 0.5, points, count);
}

bool PointNearRect(const RECT& rect, POINT point, int32_t radiusX, int32_t radiusY) {
    RECT r = Ordered(rect);
    if (r.IsEmpty()) return false;
    const int64_t rx = std::max(radiusX, 0), ry = std::max(radiusY, 0);
    const int64_t x = point.x, y = point.y;
    if (x < r.left - rx || x >= r.right + rx || y < r.top - ry || y >= r.bottom + ry) return false;
    int64_t gx = x < r.left ? r.left - x : (x >= r.right ? x - r.right + 1 : 0);
    int64_t gy = y < r.top ? r.top - y : (y >= r.bottom ? y - r.bottom + 1 : 0);
    double lhs = double(gx * gx) * double(ry * ry) + double(gy * gy) * double(rx * rx);
    return lhs <= double(rx * rx) * double(ry * ry);
}

int32_t ChooseMonitorForRect(const RECT& rect, const std::vector<SMonitorInfo>& monitors) {
    int32_t best = -1;
    int64_t bestArea = 0;
    for (size_t i = 0; i < monitors.size(); ++i) {
        const RECT& m = monitors[i].rcMonitor;
        int64_t w = int64_t{std::min(rect.right, m.right)} - std::max(rect.left, m.left);
        int64_t h = int64_t{std::min(rect.bottom, m.bottom)} - std::max(rect.top, m.top);
        if (w <= 0 || h <= 0) continue;
        if (w * h > bestArea) {
            bestArea = w * h;
            best = static_cast<int32_t>(i);
        }
    }
    if (best >= 0) return best;
    const int64_t center = (int64_t{rect.left} + rect.right) / 2;
    for (size_t i = 0; i < monitors.size(); ++i) {
        const RECT& m = monitors[i].rcMonitor;
        if (center >= m.left && center < m.right) return static_cast<int32_t>(i);
    }
    return -1;
}
