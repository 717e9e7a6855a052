/*
 * Finds the skin line of a breast image and derives from it the breast side, an area mask, curve
 * patches and a rectangle. FindSkinLine samples the image into a square grid, and EdgeProfile
 * estimates background and tissue levels from a few rows. Thresholds between those levels give
 * binary masks, whose border TraceSkinContour follows both ways from the middle row until a
 * contour is smooth enough. That contour is cut into Bezier segments, with BezierFitError limiting
 * their length, and the step directions stored in its points drive the mask fill. Tracing,
 * reversal and fill must therefore agree on the direction numbers.
 */
#include "dicom/SkinLine.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

// Steps by direction number, with y growing downwards: 0 is down-left, 1 down, 3 right, 5 up, 7
// left. Adding 4 modulo 8 gives the opposite step, which the tracing relies on; the four tests
// below must change together with these tables.
constexpr int kDx[8] = {-1, 0, 1, 1, 1, 0, -1, -1};
constexpr int kDy[8] = {1, 1, 1, 0, -1, -1, -1, 0};

// Vertical steps (1, 5) are neither rightward nor leftward, and horizontal ones (3, 7) neither
// upward nor downward, so they do not count as a change of direction.
bool IsRightward(int d) { return d >= 2 && d <= 4; }
bool IsLeftward(int d) { return d == 0 || d == 6 || d == 7; }
bool IsUpward(int d) { return d >= 4 && d <= 6; }
bool IsDownward(int d) { return d >= 0 && d <= 2; }

// Reads samples of a locked grey buffer; false when the buffer is not a
// complete image of more than 8 bits.
class CSampleReader {
public:
    // Keeps a reference, so the buffer must outlive the reader.
    explicit CSampleReader(const IImagePixels::SBuffer& buffer) : m_buffer(buffer) {}
    bool Usable() const {
        const auto& b = m_buffer;
        return b.data != nullptr && b.width > 0 && b.height > 0 && b.pixelKind == 2 &&
               b.byteSize >= int64_t{b.width} * b.height * 2;
    }
    // Does no range check: call Usable first and keep x and y inside the image. Rows are read as
    // packed, width samples apart.
    int Value(int64_t x, int64_t y) const {
        const auto* words = reinterpret_cast<const uint16_t*>(m_buffer.data);
        return words[y * m_buffer.width + x];
    }
    int Width() const { return m_buffer.width; }
    int Height() const { return m_buffer.height; }

private:
    const IImagePixels::SBuffer& m_buffer;
};

// Bin numbers along one row: s is the foot and e the top of the rise at the skin, m the background
// bin beyond the foot.
struct SProfile {
    int s = 0;
    int e = 0;
    int m = 0;
    std::vector<int64_t> bins;
};

// Resamples one row into `count` bins (weights in 1/256 of a pixel) and finds
// the rise of the skin edge in it.
SProfile EdgeProfile(const CSampleReader& source, int row, int count, int margin, bool right) {
    SProfile profile;
    std::vector<int64_t>& k = profile.bins;
    k.assign(static_cast<size_t>(count), 0);
    const int64_t width = source.Width();
    int64_t highest = std::numeric_limits<int64_t>::min(), lowest = std::numeric_limits<int64_t>::max();
    int highAt = 0, lowAt = 0;
    for (int bin = 0; bin < count; ++bin) {
        // Bin limits in 1/256 pixel: with width 1000 and 512 bins, bin 0 runs from 0 to 500, so
        // pixel 0 weighs 256 and pixel 1 weighs 244.
        const int64_t start = bin * width * 256 / count;
        const int64_t end = (bin + 1) * width * 256 / count;
        int64_t sum = 0, weight = 0;
        for (int64_t p = start / 256; p * 256 < end && p < width; ++p) {
            const int64_t overlap = std::min(end, (p + 1) * 256) - std::max(start, p * 256);
            if (overlap <= 0) continue;
            sum += source.Value(p, row) * overlap;
            weight += overlap;
        }
        k[static_cast<size_t>(bin)] = weight > 0 ? sum / weight : 0;
        if (k[static_cast<size_t>(bin)] > highest) highest = k[static_cast<size_t>(bin)], highAt = bin;
        if (k[static_cast<size_t>(bin)] < lowest) lowest = k[static_cast<size_t>(bin)], lowAt = bin;
    }
    // Eight times the average step per bin, scaled by 256. A range of 4096 over 512 bins gives
    // 16384, so a steep step must exceed 64, and a steep run must rise by 4 * 16384 / 256 = 256.
    // Below 128 bins needed is 0.
    const int64_t slope = (highest - lowest) * 2048 / count;
    const int64_t needed = (count / 128) * slope / 256;
    auto at = [&](int i) { return k[static_cast<size_t>(i)]; };
    bool found = false;
    int runStart = -1;
    if (right) {
        // Scans from the background towards the breast and takes the first steep run that rises
        // enough. A run closes at the first step that is not steep; one still open when the scan
        // ends is not taken.
        for (int i = margin + 1; i <= count - 2 && !found; ++i) {
            if ((at(i + 1) - at(i)) * 256 > slope) {
                if (runStart < 0) runStart = i;
            } else if (runStart >= 0) {
                if (at(i) - at(runStart) >= needed) {
                    profile.s = runStart, profile.e = i, found = true;
                }
                runStart = -1;
            }
        }
    } else {
        for (int i = count - margin - 1; i >= 2 && !found; --i) {
            if ((at(i - 1) - at(i)) * 256 > slope) {
                if (runStart < 0) runStart = i;
            } else if (runStart >= 0) {
                if (at(i) - at(runStart) >= needed) {
                    profile.s = runStart, profile.e = i, found = true;
                }
                runStart = -1;
            }
        }
    }
    // Without such a run, the darkest and brightest bins serve as foot and top.
    if (!found) profile.s = lowAt, profile.e = highAt;
    // Background: from the foot of the rise on down the slope away from the breast.
    int m = std::clamp(profile.s, 0, count - 1);
    if (right)
        while (m - 1 >= 0 && at(m - 1) <= at(m)) --m;
    else
        while (m + 1 < count && at(m + 1) <= at(m)) ++m;
    profile.m = m;
    return profile;
}

struct SContour {
    std::vector<SContourPoint> points;
    int changes = 0;
};

// The contour through the background cell next to the breast on the middle
// row, or false when it is not one a skin line can be.
bool TraceSkinContour(const std::vector<uint8_t>& mask, int g, int edgeColumn, bool right, SContour& contour) {
    const int row = g / 2;
    const uint8_t* line = &mask[static_cast<size_t>(row) * static_cast<size_t>(g)];
    int x = std::clamp(edgeColumn, 0, g - 1);
    // Walks through background up to the breast, then backs out of any tissue, so that x ends on a
    // background cell beside it.
    if (right) {
        while (x + 1 < g && line[x + 1] == 0) ++x;
        while (x > 0 && line[x] != 0) --x;
    } else {
        while (x - 1 >= 0 && line[x - 1] == 0) --x;
        while (x < g - 1 && line[x] != 0) ++x;
    }
    const size_t capacity = static_cast<size_t>(8 * g);
    std::vector<SContourPoint>& points = contour.points;
    points.clear();
    contour.changes = 0;
    const SContourPoint start{x, row, right ? 3 : 7};
    points.push_back(start);
    // Rotation 7 turns by -1. With the breast on the right the search starts at right and turns
    // through down-right to down; on the left it turns from left through up-left to up.
    if (!TraceMaskContour(mask.data(), g, g, start, right ? 3 : 7, 7, points, capacity - 1, contour.changes))
        return false;
    // Turn the first trace round so that the list runs towards the start,
    // each point keeping the direction that now leads to it.
    for (size_t i = 0; i + 1 < points.size(); ++i) points[i].direction = (points[i + 1].direction + 4) % 8;
    std::reverse(points.begin(), points.end());
    if (points.size() < capacity - 1) {
        const SContourPoint from = points.back();
        // After the reversal, from.direction is the opposite of the first trace's first step, so
        // adding 5 gives the neighbour tested just before that step. A first step of 1 is stored
        // as 5, and this trace starts at (5 + 5) % 8 = 2, turning the other way along the other
        // arm.
        if (!TraceMaskContour(mask.data(), g, g, from, (from.direction + 5) % 8, 1, points, capacity,
                              contour.changes))
            return false;
    }
    const SContourPoint& a = points.front();
    const SContourPoint& b = points.back();
    auto central = [g](const SContourPoint& p) {
        return p.x > g / 10 && p.x < 9 * g / 10 && p.y > g / 10 && p.y < 9 * g / 10;
    };
    // Each end must lie in the outer tenth of the grid on at least one axis. With the tests below
    // this rules out closed loops and small blobs: for g = 256, a contour needs 64 to 768 points,
    // ends 32 cells apart and at most 32 changes.
    if (central(a) || central(b)) return false;
    const auto count = static_cast<int64_t>(points.size());
    if (count > 3 * g || count < g / 4) return false;
    const double ends = std::hypot(double(a.x - b.x), double(a.y - b.y));
    if (ends < g / 8.0) return false;
    return contour.changes <= g / 8;
}

// Starts inside out, so the first min and max take whatever value comes.
struct SBox {
    int left = std::numeric_limits<int>::max(), top = std::numeric_limits<int>::max();
    int right = std::numeric_limits<int>::min(), bottom = std::numeric_limits<int>::min();
};

// A zero vector stays zero instead of dividing by zero; a curve handle built from it falls onto
// its end point.
std::array<double, 2> Normalised(double x, double y) {
    const double length = std::hypot(x, y);
    if (length <= 0.0) return {0.0, 0.0};
    return {x / length, y / length};
}

}  // namespace

// Follows the border between zero and non-zero cells, appending each new cell with the step that
// led to it; the caller adds the start. Returns false only when the trace circles on the spot;
// reaching the edge zone, filling capacity or finding no border gives true. directionChanges is
// added to, not reset, so two traces can share one count.
bool TraceMaskContour(const uint8_t* mask, int width, int height, SContourPoint start, int firstDirection,
                      int rotation, std::vector<SContourPoint>& points, size_t capacity, int& directionChanges) {
    auto value = [&](int x, int y) -> uint8_t {
        // Cells outside the mask read as zero, so neighbours can be tested at the edge.
        if (x < 0 || y < 0 || x >= width || y >= height) return 0;
        return mask[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] != 0;
    };
    int x = start.x, y = start.y;
    int d = ((firstDirection % 8) + 8) % 8;
    bool rightward = d >= 1 && d <= 4;
    bool upward = d >= 4 && d <= 7;
    int recent[8] = {};
    int steps = 0;
    int stuck = 0;
    while (points.size() < capacity) {
        // The step goes to the first neighbour in turning order whose value differs from the one
        // at d. When all eight are alike there is no border to follow, and o stays -1.
        const uint8_t first = value(x + kDx[d], y + kDy[d]);
        int o = -1;
        for (int turn = 1; turn < 8; ++turn) {
            const int candidate = (d + turn * rotation) % 8;
            if (value(x + kDx[candidate], y + kDy[candidate]) != first) {
                o = candidate;
                break;
            }
        }
        if (o < 0) return true;
        x += kDx[o];
        y += kDy[o];
        // Ends the trace before the point is stored, so appended points keep x within 1 to width -
        // 2 and y within 3 to height - 4.
        if (x < 1 || x > width - 2 || y < 3 || y > height - 4) return true;
        points.push_back({x, y, o});
        if ((rightward && IsLeftward(o)) || (!rightward && IsRightward(o))) {
            ++directionChanges;
            rightward = !rightward;
        }
        if ((upward && IsDownward(o)) || (!upward && IsUpward(o))) {
            ++directionChanges;
            upward = !upward;
        }
        // Tested after storing, so this row still belongs to the contour. At height 256 these are
        // rows 4 and 251; below 192 the margin test above stops the trace first.
        if (y == height / 64 || y == height - height / 64 - 1) return true;
        // A trace that keeps turning on the spot never reaches an edge.
        recent[steps % 8] = o;
        if (++steps >= 8) {
            // Net movement of the last eight steps. A straight run covers 8 cells; less than 5,
            // found at five steps in a row, gives up the trace.
            int dx = 0, dy = 0;
            for (int step : recent) dx += kDx[step], dy += kDy[step];
            stuck = dx * dx + dy * dy < 25 ? stuck + 1 : 0;
            if (stuck > 4) return false;
        }
        // o + 4 points back at the cell just left. Starting one turn past it makes that cell the
        // last one tried.
        d = (o + rotation + 4) % 8;
    }
    return true;
}

// The curve is four control points as x, y pairs. Points are matched to samples in one forward
// pass in which j does not go back, so they must be in curve order. No points give 0.
double BezierFitError(const std::array<double, 8>& curve, const double* pointsXY, int count, double tolerance) {
    if (count <= 0) return 0.0;
    const int samples = 4 * count + 3;
    std::vector<double> sx(static_cast<size_t>(samples)), sy(static_cast<size_t>(samples));
    for (int i = 0; i < samples; ++i) {
        const double t = double(i + 1) / double(4 * count + 4), u = 1.0 - t;
        const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, e = t * t * t;
        sx[static_cast<size_t>(i)] = a * curve[0] + b * curve[2] + c * curve[4] + e * curve[6];
        sy[static_cast<size_t>(i)] = a * curve[1] + b * curve[3] + c * curve[5] + e * curve[7];
    }
    auto distance = [&](int point, int sample) {
        const double dx = pointsXY[2 * point] - sx[static_cast<size_t>(sample)];
        const double dy = pointsXY[2 * point + 1] - sy[static_cast<size_t>(sample)];
        return dx * dx + dy * dy;
    };
    const double limit = tolerance * tolerance;
    double worst = 0.0;
    int j = 0;
    for (int p = 0; p < count; ++p) {
        double best = distance(p, j);
        while (j + 1 < samples) {
            const double next = distance(p, j + 1);
            if (next > best) break;
            best = next;
            ++j;
        }
        worst = std::max(worst, best);
        // The verdict is settled here, so the returned value is then merely above the tolerance,
        // not the largest error.
        if (worst > limit) break;
    }
    return std::sqrt(worst);
}

// Returns false for unusable buffers or sizes, and when no threshold yields a valid contour. In
// the latter case breastOnRight is already set, but the mask, patches and rectangle are untouched.
bool FindSkinLine(const SSkinLineInput& input, SSkinLineResult& result) {
    const CSampleReader grid(input.grid);
    const CSampleReader profileSource(input.profile != nullptr ? *input.profile : input.grid);
    if (!grid.Usable() || !profileSource.Usable() || input.gridSize < 16 || input.bins < 16 ||
        input.columns < 1 || input.rows < 1)
        return false;
    const int g = input.gridSize;
    const int64_t w = grid.Width(), h = grid.Height();
    // Image pixels per grid-buffer pixel; patches and rectangle are scaled by these at the end.
    const double sx = double(input.columns) / double(w);
    const double sy = double(input.rows) / double(h);

    std::vector<int32_t> samples(static_cast<size_t>(g) * static_cast<size_t>(g));
    const int64_t halfX = w / g / 2, halfY = h / g / 2;
    for (int i = 0; i < g; ++i) {
        const int64_t y = i * h / g;
        for (int j = 0; j < g; ++j) {
            const int64_t x = j * w / g;
            int32_t value = grid.Value(x, y);
            // Averages four samples half a cell apart, 2 pixels for w = 1024 and g = 256. The
            // offsets round down, so the last cell still reads inside the buffer.
            if (sx >= 2.0)
                value = (value + grid.Value(x + halfX, y) + grid.Value(x, y + halfY) +
                         grid.Value(x + halfX, y + halfY)) >> 2;
            samples[static_cast<size_t>(i) * static_cast<size_t>(g) + static_cast<size_t>(j)] = value;
        }
    }
    // The brighter half of the middle row is the breast side; equal sums count as left.
    int64_t leftSum = 0, rightSum = 0;
    for (int j = 0; j < g; ++j)
        (j < g / 2 ? leftSum : rightSum) += samples[static_cast<size_t>(g / 2) * static_cast<size_t>(g) + static_cast<size_t>(j)];
    const bool right = leftSum < rightSum;
    result.breastOnRight = right;

    const int bins = input.bins;
    const int margin = static_cast<int>(g * input.margin);
    const int passes = std::clamp(input.passes, 1, 3);
    const int hp = profileSource.Height();
    const int rowsOfPasses[3] = {hp / 2, hp / 2 + hp / 16, hp / 2 - hp / 16};
    int64_t background = std::numeric_limits<int64_t>::max(), tissue = std::numeric_limits<int64_t>::min();
    int edgeColumn = 0;
    for (int p = 0; p < passes; ++p) {
        const int row = std::clamp(rowsOfPasses[p], 0, hp - 1);
        const SProfile profile = EdgeProfile(profileSource, row, bins, margin, right);
        // Taken from the middle row alone, because the contour trace starts on the grid's middle
        // row. s = 200 and e = 220 with 512 bins and g = 256 give 210 * 256 / 512 = 105.
        if (p == 0) edgeColumn = static_cast<int>(int64_t{(profile.s + profile.e) / 2} * g / bins);
        background = std::min(background, profile.bins[static_cast<size_t>(profile.m)]);
        tissue = std::max(tissue, profile.bins[static_cast<size_t>(profile.e)]);
    }
    // Acts as a floor, so that at fraction 0 every value up to minimumStored counts as background.
    if (input.minimumStored > 0) background = std::max<int64_t>(background, input.minimumStored);

    // Threshold positions between background and tissue, in the order tried: levels 100 and 900
    // give 100, 200, 300, then 150. The first smooth contour ends the search, so the order affects
    // the result.
    static constexpr double kFractions[] = {0.0, 0.125, 0.25, 0.0625, 0.375, 0.03125, 0.5, 0.625, 0.75};
    std::vector<uint8_t> mask(samples.size());
    SContour contour, best;
    bool accepted = false, remembered = false;
    for (double f : kFractions) {
        const double threshold = std::max(0.0, (1.0 - f) * double(background) + f * double(tissue));
        for (size_t i = 0; i < samples.size(); ++i) mask[i] = samples[i] > threshold ? 1 : 0;
        // TraceSkinContour needs these two columns cleared on the background side: its walk out of
        // the tissue stops there at the latest, on a zero cell.
        for (int i = 0; i < g; ++i) {
            uint8_t* line = &mask[static_cast<size_t>(i) * static_cast<size_t>(g)];
            if (right)
                line[0] = line[1] = 0;
            else
                line[g - 1] = line[g - 2] = 0;
        }
        if (!TraceSkinContour(mask, g, edgeColumn, right, contour)) continue;
        // Up to g / 16 changes (16 for g = 256) is accepted at once. A rougher valid contour is
        // kept only as a fallback, the one with the fewest changes winning.
        if (contour.changes <= g / 16) {
            best = std::move(contour);
            accepted = true;
            break;
        }
        if (!remembered || contour.changes < best.changes) {
            best = contour;
            remembered = true;
        }
    }
    if (!accepted && !remembered) return false;
    const std::vector<SContourPoint>& points = best.points;
    // At least 3, since a valid contour has g / 4 points or more and g is at least 16.
    const int last = static_cast<int>(points.size()) - 1;

    // Bezier segments over the contour in pixel-object coordinates; the fit
    // error is measured in grid cells.
    std::vector<double> pixel(2 * points.size()), cells(2 * points.size());
    for (size_t i = 0; i < points.size(); ++i) {
        // The centre of the cell: x = 10 with w = 1024 and g = 256 gives (10240 + 512) / 256 = 42,
        // which is 10.5 in cells.
        pixel[2 * i] = double(points[i].x * w + w / 2) / g;
        pixel[2 * i + 1] = double(points[i].y * h + h / 2) / g;
        cells[2 * i] = pixel[2 * i] * g / double(w);
        cells[2 * i + 1] = pixel[2 * i + 1] * g / double(h);
    }
    auto px = [&](int i) { return pixel[2 * static_cast<size_t>(i)]; };
    auto py = [&](int i) { return pixel[2 * static_cast<size_t>(i) + 1]; };
    std::array<double, 2> startTangent{0.0, 0.0};
    {
        double tx = 0, ty = 0;
        // Sums the offsets to several points, because a single step can point in just eight
        // directions.
        for (int i = 2; i <= std::min(8, last); ++i) tx += px(i) - px(0), ty += py(i) - py(0);
        startTangent = Normalised(tx, ty);
    }
    // Builds the cubic from point q to q + n, with handles a third of the chord long. It leaves
    // along the current startTangent and hands back the direction in which it arrives.
    auto curveOf = [&](int q, int n, std::array<double, 2>& endTangent) {
        const int e = q + n;
        double tx = 0, ty = 0;
        // Looks at points on both sides of the end, 4 to 16 away for n = 64. Below n = 4 the sum
        // is zero, so the end handle falls onto the end point.
        for (int i = n / 16; i <= n / 4; ++i) {
            const int before = std::max(q, e - i);
            const int after = e + i <= last ? e + i : e;
            tx += px(after) - px(before), ty += py(after) - py(before);
        }
        endTangent = Normalised(tx, ty);
        const double chord = std::hypot(px(e) - px(q), py(e) - py(q));
        return std::array<double, 8>{px(q), py(q),
                                     px(q) + startTangent[0] * chord / 3, py(q) + startTangent[1] * chord / 3,
                                     px(e) - endTangent[0] * chord / 3, py(e) - endTangent[1] * chord / 3,
                                     px(e), py(e)};
    };
    auto toCells = [&](const std::array<double, 8>& c) {
        std::array<double, 8> out{};
        for (int i = 0; i < 8; i += 2) out[i] = c[i] * g / double(w), out[i + 1] = c[i + 1] * g / double(h);
        return out;
    };
    std::vector<SBox> boxes;
    int q = 0;
    while (q < last) {
        const int room = last - q;
        // A halving search for a long segment that still fits: with g = 256, if 256 fails and 192
        // fits, 224 is tried next.
        int n = std::min(g, room), step = g / 2;
        std::array<double, 2> endTangent{};
        std::array<double, 8> curve{};
        for (;;) {
            n = std::clamp(n, 1, room);
            curve = curveOf(q, n, endTangent);
            // Such short segments are taken without measuring the fit.
            if (n < 9) break;
            const double tolerance = 1.0 + double(n) / g;
            const double error = BezierFitError(toCells(curve), &cells[2 * static_cast<size_t>(q)], n + 1, tolerance);
            if (error > tolerance) {
                // At the finest step the length drops by one and is taken unmeasured. The curve
                // must be rebuilt, because endTangent has to belong to the final n.
                if (step <= 1) {
                    n -= 1;
                    curve = curveOf(q, n, endTangent);
                    break;
                }
                n -= step / 2;
            } else {
                if (n >= g || n == room || step <= 1) break;
                n += step / 2;
            }
            step /= 2;
        }
        // Segments after the first 128 enter neither the patches nor the boxes that make up the
        // rectangle.
        if (boxes.size() < 128) {
            SBox box;
            for (int i = q; i <= q + n; ++i) {
                const SContourPoint& p = points[static_cast<size_t>(i)];
                box.left = std::min(box.left, p.x), box.right = std::max(box.right, p.x);
                box.top = std::min(box.top, p.y), box.bottom = std::max(box.bottom, p.y);
            }
            boxes.push_back(box);
            if (input.recordPatches)
                result.patches.push_back({curve[0] * sx, curve[1] * sy, curve[2] * sx, curve[3] * sy,
                                          curve[4] * sx, curve[5] * sy, curve[6] * sx, curve[7] * sy});
        }
        // The next segment leaves in the direction this one arrived, which keeps the joint smooth.
        // n is at least 1, so q advances and the loop ends.
        startTangent = endTangent;
        q += n;
    }

    // The breast area: runs between the contour and the chest-wall edge,
    // inverted row by row as the contour passes.
    result.mask.assign(samples.size(), 0);
    // Inverting instead of setting handles folds: with the breast on the right, passes at x = 20,
    // 30 and 40 leave 20 to 29 set, 30 to 39 clear and the rest set.
    auto invertRun = [&](int i) {
        const SContourPoint& p = points[static_cast<size_t>(i)];
        uint8_t* line = &result.mask[static_cast<size_t>(p.y) * static_cast<size_t>(g)];
        const int from = right ? p.x : 0, to = right ? g - 1 : p.x;
        for (int c = from; c <= to; ++c) line[c] ^= 0xFF;
    };
    if (last >= 1) invertRun(1);
    for (int i = 2; i <= last; ++i) {
        // A step between two rows inverts the same row whichever way it goes, the upper with the
        // breast on the right, the lower on the left, so going down and back cancels out.
        // Horizontal steps invert nothing.
        const int d = points[static_cast<size_t>(i)].direction;
        if (IsDownward(d))
            invertRun(right ? i - 1 : i);
        else if (IsUpward(d))
            invertRun(right ? i : i - 1);
    }

    // The rectangle in image coordinates, widened by a tenth and a little
    // more vertically.
    SBox all;
    for (const SBox& box : boxes) {
        all.left = std::min(all.left, box.left), all.right = std::max(all.right, box.right);
        all.top = std::min(all.top, box.top), all.bottom = std::max(all.bottom, box.bottom);
    }
    auto toColumn = [&](int x) { return static_cast<int>(static_cast<int64_t>((double(x) * w + w / 2) * sx) / g); };
    auto toRow = [&](int y) { return static_cast<int>(static_cast<int64_t>((double(y) * h + h / 2) * sy) / g); };
    int left = right ? toColumn(all.left) : 0;
    int rightEdge = right ? input.columns : toColumn(all.right);
    // The chest-wall side is already at the image edge, so only the skin side gains: left = 1000
    // of 3000 columns gives d = 200 and left = 800, while the right edge is held at 3000.
    const int d = (rightEdge - left) / 10;
    left = std::max(0, left - d);
    rightEdge = std::min(input.columns, rightEdge + d);
    const int top = std::max(0, toRow(all.top) - static_cast<int>(2 * sy) - input.rows / 64);
    const int bottom = std::min(input.rows, toRow(all.bottom) + static_cast<int>(sy) + input.rows / 64);
    result.breastRect = RECT{left, top, rightEdge, bottom};
    return true;
}
