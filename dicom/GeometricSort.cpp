/*
 * Cuts a list of image planes into runs of neighbours that belong together, then, depending on the
 * mode, sorts or turns the runs or answers a yes/no question about them. Walk goes through the
 * list once, opening a run with StartRun, widening it with TakeExtents and ending it with
 * CloseRun. Runs of nearly parallel planes go on to BuildParallelRun, which picks an axis and a
 * direction; other runs count as rotations. OrderRuns finally puts whole runs in order. The
 * caller's vector of pointers is reordered in place, while the geometries stay unchanged.
 */
#include "dicom/GeometricSort.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>

namespace {

// Chords between unit normals: 60 degrees and 5 degrees.
constexpr double kChord60 = 1.0;
// A chord is 2 sin(angle / 2), so 60 degrees give 1.0 and 5 degrees about 0.0872. Comparing chords
// needs no arc cosine.
const double kChord5 = 2.0 * std::sin(2.5 * std::numbers::pi / 180.0);

double Distance(const SortVec3& a, const SortVec3& b) {
    const double x = a[0] - b[0], y = a[1] - b[1], z = a[2] - b[2];
    return std::sqrt(x * x + y * y + z * z);
}

double Dot(const SortVec3& a, const SortVec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

SortVec3 Cross(const SortVec3& a, const SortVec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

bool IsZero(const SortVec3& v) { return v[0] == 0.0 && v[1] == 0.0 && v[2] == 0.0; }

// The largest component names the axis and its sign the direction. Ties go to the later axis:
// (0.7, 0.7, 0) gives y. A zero axis, as a run of a single image has, gives kSortMixed at the end
// of the list and kRotateNoAxis before it.
int RotationCode(const SortVec3& axis, bool last) {
    if (IsZero(axis)) return last ? kSortMixed : kRotateNoAxis;
    const double a = std::fabs(axis[0]), b = std::fabs(axis[1]), c = std::fabs(axis[2]);
    if (a > b && a > c) return axis[0] >= 0 ? kRotateXPositive : kRotateXNegative;
    if (b > c) return axis[1] >= 0 ? kRotateYPositive : kRotateYNegative;
    return axis[2] >= 0 ? kRotateZPositive : kRotateZNegative;
}

// Axis of a sort code: 0 x, 1 y, 2 z; rising codes are 3-5.
int CodeAxis(int code) {
    switch (code) {
        case kSortXFalling: case kSortXRising: return 0;
        case kSortYFalling: case kSortYRising: return 1;
        default: return 2;
    }
}
bool CodeRising(int code) { return code >= kSortXRising && code <= kSortZRising; }
int MakeCode(int axis, bool rising) {
    static const int kFalling[3] = {kSortXFalling, kSortYFalling, kSortZFalling};
    static const int kRising[3] = {kSortXRising, kSortYRising, kSortZRising};
    return rising ? kRising[axis] : kFalling[axis];
}

// Positions first and last are both inclusive and must follow every block move. A run is movable
// when it ended at the list's end or at a break that neither changed the frame of reference nor
// turned by more than 60 degrees; only then may a later run pass in front of it.
struct RunRecord {
    bool movable = false;
    size_t first = 0;
    size_t last = 0;
    SortVec3 centre{};
    const ISortGroup* group = nullptr;
    int code = 0;
};

class GeometricWalker {
public:
    GeometricWalker(std::vector<const SSortGeometry*>& items, int mode, int* resultCode)
        : m_items(items), m_mode(mode), m_resultCode(resultCode) {}

    bool Walk();

private:
    // With stop set, the whole walk ends and value is its result; otherwise value is ignored.
    struct Answer {
        bool stop = false;
        bool value = false;
    };

    void StartRun(size_t position);
    void TakeExtents(size_t position);
    // Closes the run that ends at `last`; true when the walk ends with `result`.
    bool CloseRun(size_t last, bool movable, bool atEnd, bool& result);
    Answer BuildParallelRun(size_t last, bool movable);
    bool CombineCode(int code);
    void OrderRuns();

    std::vector<const SSortGeometry*>& m_items;
    const int m_mode;
    int* const m_resultCode;
    // Tells a code taken from a run apart from the kSortMixed that Walk may have preset.
    bool m_codeTaken = false;
    bool m_moved = false;
    std::vector<RunRecord> m_runs;

    // The run being walked.
    size_t m_start = 0;
    SortVec3 m_firstNormal{};
    double m_firstStep = 0.0;
    SortVec3 m_axis{};
    bool m_parallel = false;
    int m_columns = 0, m_rows = 0;
    double m_spacingX = 0.0, m_spacingY = 0.0, m_tolerance = 0.0;
    int m_direction = 0;  // 0 not yet known, 1 rising, -1 falling
    double m_min[3] = {}, m_max[3] = {};
    // Where in the list the smallest and largest centres lie; comparing the two positions tells
    // which way the run goes. Among equal coordinates the earliest image counts.
    size_t m_minAt[3] = {}, m_maxAt[3] = {};
};

void GeometricWalker::StartRun(size_t position) {
    const SSortGeometry& g = *m_items[position];
    m_start = position;
    m_firstNormal = g.normal;
    m_firstStep = 0.0;
    m_axis = {0.0, 0.0, 0.0};
    m_parallel = false;
    m_columns = g.columns;
    m_rows = g.rows;
    m_spacingX = g.spacingX;
    m_spacingY = g.spacingY;
    // How far a step may go backwards before the run splits: a thickness of 5 gives 0.05, and a
    // threshold of 3 makes that 0.15. A thickness of 0 still leaves 0.0001 for rounding.
    m_tolerance = std::max(0.0001, g.sliceThickness / 100.0);
    if (g.autoSplitThreshold > 0) m_tolerance *= g.autoSplitThreshold;
    m_direction = 0;
    for (int a = 0; a < 3; ++a) {
        m_min[a] = m_max[a] = g.centre[a];
        m_minAt[a] = m_maxAt[a] = position;
    }
}

void GeometricWalker::TakeExtents(size_t position) {
    for (int a = 0; a < 3; ++a) {
        const double v = m_items[position]->centre[a];
        if (v < m_min[a]) m_min[a] = v, m_minAt[a] = position;
        if (v > m_max[a]) m_max[a] = v, m_maxAt[a] = position;
    }
}

// The first run's code becomes the result and later runs must agree with it. The first difference
// sets kSortMixed and returns false, which ends the walk. Without a result pointer there is
// nothing to compare, so it returns true.
bool GeometricWalker::CombineCode(int code) {
    if (!m_resultCode) return true;
    if (!m_codeTaken) {
        m_codeTaken = true;
        *m_resultCode = code;
        return true;
    }
    if (*m_resultCode == code) return true;
    *m_resultCode = kSortMixed;
    return false;
}

// Chooses the run's sort code, then acts on it by mode. The code check derives it from the images'
// present order; the other modes take it from the first image's mammoSortClass and the group's
// settings.
GeometricWalker::Answer GeometricWalker::BuildParallelRun(size_t last, bool movable) {
    if (m_mode == kSortHasParallelRun) return {true, true};
    const SSortGeometry& first = *m_items[m_start];
    const ISortGroup* group = first.group;
    const double extent[3] = {m_max[0] - m_min[0], m_max[1] - m_min[1], m_max[2] - m_min[2]};
    int code = kSortZFalling;
    if (m_mode == kSortCodeCheck) {
        int axis;
        if (group && (group->MatchesSeriesClass(0) || group->MatchesSeriesClass(1)))
            axis = 1;
        else if (group && group->MatchesSeriesClass(2))
            axis = 0;
        else if (extent[0] > extent[1] && extent[0] > extent[2])
            axis = 0;
        else if (extent[1] > extent[2])
            axis = 1;
        else
            axis = 2;
        // Rising when the largest coordinate comes no earlier than the smallest: centres 10, 20,
        // 30 have their minimum at 0 and maximum at 2. A run without extent on this axis also
        // counts as rising.
        code = MakeCode(axis, !(m_maxAt[axis] < m_minAt[axis]));
        if (!CombineCode(code)) return {true, false};
    } else {
        switch (first.mammoSortClass) {
            case 1: code = kSortYFalling; break;
            case 2: code = kSortXFalling; break;
            case 3: code = kSortXRising; break;
            case 4: code = kSortYRising; break;
            case 5: code = kSortZRising; break;
            case 6:
            case 7: {
                // The group's series class decides first. Without a match, z is taken unless x or
                // y extends further: extents 40, 60, 20 give y, and 10, 30, 90 give z.
                int axis;
                if (group && group->MatchesSeriesClass(0))
                    axis = 2;
                else if (group && group->MatchesSeriesClass(2))
                    axis = 0;
                else if (group && group->MatchesSeriesClass(1))
                    axis = 1;
                else if (extent[0] > extent[2] || extent[1] > extent[2])
                    axis = extent[1] > extent[0] ? 1 : 0;
                else
                    axis = 2;
                int ordering = 1;
                if (group)
                    ordering = axis == 0   ? group->GetSagittalOrdering()
                               : axis == 1 ? group->GetCoronalOrdering()
                                           : group->GetAxialOrdering();
                bool rising = true;
                // Ordering 2 falls and 3 keeps the direction the run already has; other values
                // rise.
                if (ordering == 2)
                    rising = false;
                else if (ordering == 3)
                    rising = m_maxAt[axis] > m_minAt[axis];
                code = MakeCode(axis, rising);
                break;
            }
            default: code = kSortZFalling; break;
        }
    }
    if (m_mode == kSortNoParallelRun) return {true, false};

    const int axis = CodeAxis(code);
    const bool rising = CodeRising(code);
    if (m_mode == kSortDirection) {
        // Compares just the positions of the two extremes, so a run is turned as a whole and never
        // sorted inside. A run without extent on the axis stays as it is.
        const bool wrongWay = rising ? m_maxAt[axis] < m_minAt[axis] : m_maxAt[axis] > m_minAt[axis];
        if (wrongWay) {
            std::reverse(m_items.begin() + static_cast<std::ptrdiff_t>(m_start),
                         m_items.begin() + static_cast<std::ptrdiff_t>(last) + 1);
            m_moved = true;
        }
    } else if (m_mode == kSortSpatial || m_mode == kSortIsOrdered) {
        // A stable sort gives what inserting each image in turn gives (equal
        // coordinates keep their order) without the quadratic cost.
        auto outOfOrder = [axis, rising](const SSortGeometry* a, const SSortGeometry* b) {
            return rising ? a->centre[axis] < b->centre[axis] : a->centre[axis] > b->centre[axis];
        };
        const auto first = m_items.begin() + static_cast<std::ptrdiff_t>(m_start);
        const auto end = m_items.begin() + static_cast<std::ptrdiff_t>(last) + 1;
        // Testing first keeps m_moved false for a run already in order, and lets kSortIsOrdered
        // end the walk at the first run that is not.
        if (!std::is_sorted(first, end, outOfOrder)) {
            if (m_mode == kSortIsOrdered) return {true, false};
            std::stable_sort(first, end, outOfOrder);
            m_moved = true;
        }
    }
    if (m_mode == kSortSpatial || m_mode == kSortDirection || m_mode == kSortHasBreak) {
        RunRecord run;
        run.movable = movable;
        run.first = m_start;
        run.last = last;
        for (int a = 0; a < 3; ++a) run.centre[a] = (m_min[a] + m_max[a]) / 2.0;
        run.group = group;
        run.code = code;
        m_runs.push_back(run);
    }
    return {false, false};
}

bool GeometricWalker::CloseRun(size_t last, bool movable, bool atEnd, bool& result) {
    if (m_parallel) {
        const Answer answer = BuildParallelRun(last, movable);
        if (answer.stop) {
            result = answer.value;
            return true;
        }
        return false;
    }
    const int code = RotationCode(m_axis, atEnd);
    if (m_mode == kSortCodeCheck && !CombineCode(code)) {
        result = false;
        return true;
    }
    return false;
}

// An insertion sort over whole runs. A run moves forward past movable runs of the same group and
// code whose centres lie beyond its own, and stops at the first that differs; equal centres keep
// their order.
void GeometricWalker::OrderRuns() {
    for (size_t i = 1; i < m_runs.size(); ++i) {
        const RunRecord r = m_runs[i];
        const int axis = CodeAxis(r.code);
        const bool rising = CodeRising(r.code);
        size_t j = i;
        while (j > 0) {
            const RunRecord& before = m_runs[j - 1];
            if (!before.movable || before.group != r.group || before.code != r.code) break;
            const bool farSide = rising ? before.centre[axis] > r.centre[axis] : before.centre[axis] < r.centre[axis];
            if (!farSide) break;
            --j;
        }
        if (j == i) continue;
        const size_t blockStart = m_runs[j].first;
        const size_t length = r.last - r.first + 1;
        // Brings the run to blockStart and shifts all images between by its length. With rising
        // runs at 0-2 (centre 50) and 3-4 (centre 10), the second goes to 0-1 and the first to
        // 2-4.
        std::rotate(m_items.begin() + static_cast<std::ptrdiff_t>(blockStart),
                    m_items.begin() + static_cast<std::ptrdiff_t>(r.first),
                    m_items.begin() + static_cast<std::ptrdiff_t>(r.last) + 1);
        for (size_t k = j; k < i; ++k) {
            m_runs[k].first += length;
            m_runs[k].last += length;
        }
        RunRecord moved = r;
        moved.first = blockStart;
        moved.last = blockStart + length - 1;
        m_runs.erase(m_runs.begin() + static_cast<std::ptrdiff_t>(i));
        m_runs.insert(m_runs.begin() + static_cast<std::ptrdiff_t>(j), moved);
        m_moved = true;
    }
}

bool GeometricWalker::Walk() {
    // Gives the early returns below a defined code; the first run closed in a code check replaces
    // it.
    if (m_resultCode && m_mode >= kSortHasParallelRun) *m_resultCode = kSortMixed;
    // False here means no answer could be found: kSortIsOrdered and kSortNoParallelRun also get it
    // for a single image.
    if (m_items.size() < 2) return false;
    for (const SSortGeometry* g : m_items)
        if (!g) return false;

    StartRun(0);
    for (size_t i = 1; i < m_items.size(); ++i) {
        const SSortGeometry& g = *m_items[i];
        const SSortGeometry& previous = *m_items[i - 1];
        const bool second = i == m_start + 1;
        int reason = 0;
        if (g.frameOfReferenceUid != previous.frameOfReferenceUid) reason = 1;
        // Images without a frame of reference are not compared. They stay in one run, which is
        // never marked parallel and so is not sorted.
        if (!previous.frameOfReferenceUid.empty()) {
            if (reason == 0) {
                const double step = Distance(g.normal, previous.normal);
                if (second) {
                    m_firstStep = step;
                    if (step > kChord60)
                        reason = 3;
                    else
                        m_parallel = true;
                }
                if (reason == 0) {
                    // Each turn must stay within a 5 degree chord of the run's first turn. A first
                    // turn of 10 degrees has chord 0.174, so later chords from 0.087 to 0.262,
                    // about 5 to 15 degrees, continue the run.
                    if (step > m_firstStep + kChord5 || step < m_firstStep - kChord5) reason = 4;
                }
                // Measured from the first normal, so small turns that add up also end the parallel
                // state, which is not regained within the run. The axis is kept from the first
                // image that gives one.
                if (reason == 0 && Distance(g.normal, m_firstNormal) > kChord5) {
                    if (IsZero(m_axis)) {
                        SortVec3 axis = Cross(m_firstNormal, g.normal);
                        const double length = std::sqrt(Dot(axis, axis));
                        if (length > 0) m_axis = {axis[0] / length, axis[1] / length, axis[2] / length};
                    }
                    m_parallel = false;
                }
            }
            // Spatial sorting skips these tests, as the images may still be in any order and a
            // step backwards must not split them. Size and spacing are compared with the run's
            // first image: 0.5 allows 0.475 to 0.525.
            if (reason == 0 && m_mode != kSortSpatial) {
                if (g.columns != m_columns || g.rows != m_rows || g.spacingX < 0.95 * m_spacingX ||
                    g.spacingX > 1.05 * m_spacingX || g.spacingY < 0.95 * m_spacingY ||
                    g.spacingY > 1.05 * m_spacingY) {
                    reason = 2;
                } else {
                    const SortVec3 d = {g.centre[0] - previous.centre[0], g.centre[1] - previous.centre[1],
                                        g.centre[2] - previous.centre[2]};
                    const double s = Dot(d, m_firstNormal);
                    if (m_direction == 0)
                        m_direction = s >= 0 ? 1 : -1;
                    else if ((m_direction > 0 && s < -m_tolerance) || (m_direction < 0 && s >= m_tolerance))
                        reason = 5;
                }
            }
        }
        if (reason == 0) {
            TakeExtents(i);
            continue;
        }
        if (m_mode == kSortHasBreak) return true;
        bool result = false;
        // May reorder images up to i - 1; the walk looks back no further than i from here on, so
        // its comparisons are unaffected.
        if (CloseRun(i - 1, reason == 2 || reason == 4 || reason == 5, false, result)) return result;
        StartRun(i);
    }
    // No break follows the last run, so it is closed here and counts as movable.
    bool result = false;
    if (CloseRun(m_items.size() - 1, true, true, result)) return result;

    switch (m_mode) {
        case kSortHasBreak:
        case kSortHasParallelRun:
        case kSortCodeCheck: return false;
        case kSortIsOrdered:
        case kSortNoParallelRun: return true;
        default: break;
    }
    if (m_runs.size() >= 2) OrderRuns();
    return m_moved;
}

}  // namespace

// Takes position as the plane's corner and moves half the width and height inwards: 512 columns of
// 0.5 give 128 along the row direction. Parallel directions leave a zero normal. The frame of
// reference, thickness and group are not set here.
void SetPlaneGeometry(SSortGeometry& geometry, const SortVec3& position, const SortVec3& rowDirection,
                      const SortVec3& columnDirection, int columns, int rows, double spacingX, double spacingY) {
    const double u = 0.5 * columns * spacingX, v = 0.5 * rows * spacingY;
    for (int a = 0; a < 3; ++a) geometry.centre[a] = position[a] + u * rowDirection[a] + v * columnDirection[a];
    SortVec3 n = Cross(rowDirection, columnDirection);
    const double length = std::sqrt(Dot(n, n));
    if (length > 0) n = {n[0] / length, n[1] / length, n[2] / length};
    geometry.normal = n;
    geometry.columns = columns;
    geometry.rows = rows;
    geometry.spacingX = spacingX;
    geometry.spacingY = spacingY;
}

bool SortImagesGeometrically(std::vector<const SSortGeometry*>& items, int mode, int* resultCode) {
    GeometricWalker walker(items, mode, resultCode);
    return walker.Walk();
}

// Empty texts keep their separators: "a", "" and "b" joined by "/" give "a//b".
std::string JoinStrings(const std::vector<std::string>& texts, const std::string& separator) {
    std::string out;
    for (size_t i = 0; i < texts.size(); ++i) {
        if (i) out += separator;
        out += texts[i];
    }
    return out;
}
