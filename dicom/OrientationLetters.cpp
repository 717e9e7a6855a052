/*
 * Turns patient directions into letter texts and back, and classifies the plane of an image from
 * either form. The functions share no state; ScreenRightDirection ties them together by trying the
 * vectors first and falling back to the letters through DirectionFromLetters. The two plane
 * functions number their answers differently: axial, sagittal and coronal are 1, 2 and 4 from
 * GetOrientationAxisCode but 0, 1 and 2 from GetPlaneFromVectors, so their results must not be
 * mixed.
 */
#include "dicom/OrientationLetters.h"

#include <algorithm>
#include <cmath>

std::string GetOrientationLetters(const std::array<double, 3>& direction, double threshold) {
    static constexpr char kPositive[3] = {'L', 'P', 'H'};
    static constexpr char kNegative[3] = {'R', 'A', 'F'};
    std::array<int, 3> axes = {0, 1, 2};
    std::stable_sort(axes.begin(), axes.end(), [&](int a, int b) {
        return std::fabs(direction[static_cast<size_t>(a)]) > std::fabs(direction[static_cast<size_t>(b)]);
    });
    std::string letters;
    for (int axis : axes) {
        const double v = direction[static_cast<size_t>(axis)];
        // The axes are sorted by size, so the first one too small ends the text. With threshold
        // 0.087, (0.05, -0.9, 0.43) is taken as y, z, x: "A", then "H", and x stops the loop. The
        // negated test stops at a NaN too.
        if (!(std::fabs(v) > threshold)) break;
        letters += v > 0 ? kPositive[axis] : kNegative[axis];
    }
    return letters.empty() ? std::string("?") : letters;
}

std::string InvertOrientationLetters(std::string_view letters) {
    std::string out(letters);
    for (char& c : out) {
        switch (c) {
            case 'A': c = 'P'; break;
            case 'P': c = 'A'; break;
            case 'F': c = 'H'; break;
            case 'H': c = 'F'; break;
            case 'L': c = 'R'; break;
            case 'R': c = 'L'; break;
            default: break;
        }
    }
    return out;
}

std::array<double, 3> OrientationLettersToVector(std::string_view letters) {
    // The result is not of unit length: "PLH" gives (0.5, 1, 0.1).
    static constexpr double kWeights[3] = {1.0, 0.5, 0.1};
    std::array<double, 3> v{};
    for (size_t i = 0; i < letters.size() && i < 3; ++i) {
        const double w = kWeights[i];
        switch (letters[i]) {
            case 'L': v[0] = w; break;
            case 'R': v[0] = -w; break;
            case 'P': v[1] = w; break;
            case 'A': v[1] = -w; break;
            case 'H': v[2] = w; break;
            case 'F': v[2] = -w; break;
            default: break;
        }
    }
    return v;
}

namespace {
// The axis a letter names (0 x, 1 y, 2 z), -1 for none.
int AxisOfLetter(char c) {
    switch (c) {
        case 'L': case 'R': return 0;
        case 'P': case 'A': return 1;
        case 'H': case 'F': return 2;
        default: return -1;
    }
}
}  // namespace

bool DirectionFromLetters(std::string_view letters, std::array<double, 3>& direction) {
    if (letters.empty() || AxisOfLetter(letters[0]) < 0) return false;
    // At most three letters count, which keeps the index within the weight tables and also keeps a
    // fourth letter from turning a sign.
    letters = letters.substr(0, 3);
    static const double kOne[1] = {1.0};
    static const double kTwo[2] = {0.8660254037844386, 0.5};
    // The squares of each weight set sum to 1, so letters on different axes give a unit vector.
    static const double kThree[3] = {0.75, 0.5, 0.4330127018922193};
    const double* weights = letters.size() == 1 ? kOne : letters.size() == 2 ? kTwo : kThree;
    const int main = AxisOfLetter(letters[0]);
    direction = {0, 0, 0};
    direction[static_cast<size_t>(main)] = weights[0];
    for (size_t i = 1; i < letters.size(); ++i) {
        const int axis = AxisOfLetter(letters[i]);
        if (axis >= 0 && axis != main) direction[static_cast<size_t>(axis)] = weights[i];
    }
    // Signs come last and from the whole text, even from a letter whose weight was skipped: "LR"
    // gives x = -0.866.
    auto any = [&](char c) { return letters.find(c) != std::string_view::npos; };
    if (any('R')) direction[0] = -direction[0];
    if (any('A')) direction[1] = -direction[1];
    if (any('F')) direction[2] = -direction[2];
    return true;
}

int GetOrientationAxisCode(std::string_view rowLetters, std::string_view columnLetters) {
    const char r = rowLetters.empty() ? '\0' : rowLetters[0];
    const char c = columnLetters.empty() ? '\0' : columnLetters[0];
    if (r == '?') return 7;
    // This axis order (A/P, F/H, L/R) belongs to the table below and differs from AxisOfLetter's
    // x, y, z.
    auto axis = [](char l) {
        switch (l) {
            case 'A': case 'P': return 0;
            case 'F': case 'H': return 1;
            case 'L': case 'R': return 2;
            default: return -1;
        }
    };
    // Rows by the row letter's axis, columns by the column letter's.
    static constexpr int kCodes[3][3] = {{3, 2, 1}, {2, 6, 4}, {1, 4, 5}};
    // Row "L" with column "P" reads kCodes[2][0], which is 1, axial.
    const int a = axis(r), b = axis(c);
    return a < 0 || b < 0 ? 0 : kCodes[a][b];
}

namespace {

// Normalised when long enough; false when too short to give a direction.
bool Normalised(std::array<double, 3>& v) {
    constexpr double kTiny = 1.0 / (1 << 23);
    const double squared = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    // Written as a negation so that a NaN fails as well; the second test catches infinite or
    // overflowing lengths.
    if (!(squared > kTiny) || !std::isfinite(squared)) return false;
    // A vector already of unit length within the tolerance keeps its exact values.
    if (std::fabs(squared - 1.0) > kTiny) {
        const double length = std::sqrt(squared);
        for (double& c : v) c /= length;
    }
    return true;
}

}  // namespace

bool ScreenRightDirection(std::array<double, 3> row, std::array<double, 3> column, std::string_view rowLetters,
                          std::string_view columnLetters, int orientation, std::array<double, 3>& out) {
    if (!Normalised(row) || !Normalised(column))
        if (!DirectionFromLetters(rowLetters, row) || !DirectionFromLetters(columnLetters, column)) return false;
    // Tested after the directions, so unusable directions answer false even for an orientation
    // outside 0-7.
    if (orientation < 0 || orientation > 7) return true;
    switch (orientation) {
        case 0: case 6: out = row; break;
        case 2: case 4: out = {-row[0], -row[1], -row[2]}; break;
        case 3: case 7: out = column; break;
        default: out = {-column[0], -column[1], -column[2]}; break;  // 1, 5
    }
    return true;
}

int GetPlaneFromVectors(const std::array<double, 3>& row, const std::array<double, 3>& column) {
    // Whether component k of v is larger than both others.
    auto largest = [](const std::array<double, 3>& v, int k) {
        const double m = std::fabs(v[size_t(k)]);
        for (int i = 0; i < 3; ++i)
            if (i != k && !(m > std::fabs(v[size_t(i)]))) return false;
        return true;
    };
    // Row (1,0,0) with column (0,0,-1): z is largest in the column, y in neither, so the answer is
    // 2. A tie, as in (0.7, 0, 0.7), has no largest component.
    if (!largest(row, 2) && !largest(column, 2)) return 0;
    if (!largest(row, 1) && !largest(column, 1)) return 2;
    return 1;
}
