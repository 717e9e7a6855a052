/*
 * Builds a small wireframe cube that shows how an image lies in the patient, and draws it.
 * ComputeOrientationCube projects up to three lettered faces onto the image's row and column
 * directions, giving strokes in unscaled units around the cube's centre. DrawOrientationCube then
 * scales, turns and places those strokes. Both need the same orientation value, since the first
 * reverses the letters according to it and the second applies it to the points.
 */
#include "annotations/OrientationCube.h"

#include <algorithm>
#include <cmath>

#include "dicom/OrientationLetters.h"
#include "settings/Geometry.h"

namespace {

using Vec = std::array<double, 3>;

struct SGlyph {
    char letter;
    std::vector<std::vector<std::pair<double, double>>> lines;  // (u, v), v up
};

// Block letters within +-0.6 of a face's centre.
const std::vector<SGlyph>& Glyphs() {
    // Each inner list is one unbroken pen stroke. A letter passed to addFace without an entry here
    // would leave its face with an outline only.
    static const std::vector<SGlyph> glyphs = {
        {'L', {{{-0.4, 0.6}, {-0.4, -0.6}, {0.4, -0.6}}}},
        {'R', {{{-0.4, -0.6}, {-0.4, 0.6}, {0.3, 0.6}, {0.4, 0.4}, {0.4, 0.2}, {0.3, 0}, {-0.4, 0}}, {{0, 0}, {0.4, -0.6}}}},
        {'H', {{{-0.4, 0.6}, {-0.4, -0.6}}, {{0.4, 0.6}, {0.4, -0.6}}, {{-0.4, 0}, {0.4, 0}}}},
        {'F', {{{-0.4, -0.6}, {-0.4, 0.6}, {0.4, 0.6}}, {{-0.4, 0}, {0.2, 0}}}},
        {'A', {{{-0.4, -0.6}, {0, 0.6}, {0.4, -0.6}}, {{-0.2, 0}, {0.2, 0}}}},
        {'P', {{{-0.4, -0.6}, {-0.4, 0.6}, {0.3, 0.6}, {0.4, 0.4}, {0.4, 0.2}, {0.3, 0}, {-0.4, 0}}}},
        {'M', {{{-0.4, -0.6}, {-0.4, 0.6}, {0, 0}, {0.4, 0.6}, {0.4, -0.6}}}},
        {'?', {{{-0.4, 0.3}, {-0.3, 0.6}, {0.3, 0.6}, {0.4, 0.3}, {0, 0}, {0, -0.3}}, {{0, -0.5}, {0, -0.6}}}},
    };
    return glyphs;
}

double Dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

bool Normalise(Vec& v) {
    const double l2 = Dot(v, v);
    // Written as a negated comparison so that NaN fails too. The bound is on the squared length,
    // so vectors shorter than about 0.00035 are refused and left unchanged.
    if (!(l2 > std::ldexp(1.0, -23)) || !std::isfinite(l2)) return false;
    const double l = std::sqrt(l2);
    for (double& c : v) c /= l;
    return true;
}

}  // namespace

SOrientationCube ComputeOrientationCube(const Vec& rowIn, const Vec& columnIn, const std::string& rowLetters,
                                        const std::string& columnLetters, int orientation,
                                        const SCubeLaterality* laterality) {
    SOrientationCube cube;
    Vec r = rowIn, c = columnIn;
    bool known = Normalise(r) && Normalise(c);
    // If either vector is unusable, both directions are taken from the letters, using just the
    // first of each: "LP" counts as L.
    if (!known)
        known = !rowLetters.empty() && !columnLetters.empty() && DirectionFromLetters(rowLetters.substr(0, 1), r) &&
                DirectionFromLetters(columnLetters.substr(0, 1), c);
    // Both are set again because a failed attempt may have changed one of them, and the projection
    // still needs two axes.
    if (!known) r = {1, 0, 0}, c = {0, 1, 0};
    // The rows run right and the columns down, so their cross product points away from the viewer
    // and the smallest depth is the nearest.
    const Vec n{r[1] * c[2] - r[2] * c[1], r[2] * c[0] - r[0] * c[2], r[0] * c[1] - r[1] * c[0]};
    // A set bit makes a coordinate negative: 4 for x, 2 for y, 1 for z. Corner 5 is (-1, 1, -1).
    auto corner = [](int k) { return Vec{(k & 4) ? -1.0 : 1.0, (k & 2) ? -1.0 : 1.0, (k & 1) ? -1.0 : 1.0}; };
    auto project = [&](const Vec& p) {
        return gfx::PointF{static_cast<float>(12 * Dot(r, p)), static_cast<float>(12 * Dot(c, p))};
    };
    // 8 lies outside the corner numbers 0 to 7 and stands for an unknown direction.
    cube.face = 8;
    if (known) {
        double nearest = 0;
        for (int k = 0; k < 8; ++k) {
            const double depth = 12 * Dot(n, corner(k));
            // The strict comparison keeps the lowest number on a tie. With rows along +x and
            // columns along +y the depth is 12 times z, so corners 1, 3, 5 and 7 tie at -12 and
            // corner 1 is chosen, giving the faces F, P and L.
            if (k == 0 || depth < nearest) nearest = depth, cube.face = k;
        }
    }
    const bool mirrored = orientation >= 4 && orientation <= 7;
    // One face: its outline and its letter. axis 0 x, 1 y, 2 z; sign +-1.
    auto addFace = [&](int axis, double sign, char letter) {
        Vec p{};
        p[static_cast<size_t>(axis)] = sign;
        const int a = axis == 0 ? 1 : 0, b = axis == 2 ? 1 : 2;  // in-plane axes (u, v)
        std::vector<gfx::PointF> outline;
        // The first corner is repeated at the end to close the outline.
        for (auto [u, v] : {std::pair{1, 1}, {1, -1}, {-1, -1}, {-1, 1}, {1, 1}}) {
            Vec q = p;
            q[static_cast<size_t>(a)] = u, q[static_cast<size_t>(b)] = v;
            outline.push_back(project(q));
        }
        cube.strokes.push_back(std::move(outline));
        for (const SGlyph& glyph : Glyphs()) {
            if (glyph.letter != letter) continue;
            for (const auto& line : glyph.lines) {
                std::vector<gfx::PointF> stroke;
                for (auto [u, v] : line) {
                    Vec q = p;
                    // Only the letter is reversed, not the outline, which is symmetric in u.
                    q[static_cast<size_t>(a)] = mirrored ? -u : u, q[static_cast<size_t>(b)] = v;
                    stroke.push_back(project(q));
                }
                cube.strokes.push_back(std::move(stroke));
            }
        }
        cube.letters += letter;
    };
    if (cube.face == 8) {
        addFace(2, -1, '?');
        return cube;
    }
    const int k = cube.face;
    // The three faces that meet at the nearest corner, each taking its sign and letter from one
    // bit of k. The order z, y, x also fixes the order of cube.letters.
    addFace(2, (k & 1) ? -1 : 1, (k & 1) ? 'F' : 'H');
    addFace(1, (k & 2) ? -1 : 1, (k & 2) ? 'A' : 'P');
    double side = (k & 4) ? -1 : 1;
    char letter = (k & 4) ? 'R' : 'L';
    if (laterality != nullptr && laterality->apply) {
        // The lateral side shows L, the medial side M: a left breast's
        // lateral side is the patient's left (x = +1).
        const std::string sided = laterality->apply(std::string(1, letter));
        // Here the letter decides the side, not the nearest corner. For a right breast L goes to x
        // = -1 and M to x = +1; another result keeps the values from k.
        if (sided == "L")
            side = laterality->leftBreast ? 1 : -1, letter = 'L';
        else if (sided == "M")
            side = laterality->leftBreast ? -1 : 1, letter = 'M';
    }
    addFace(0, side, letter);
    return cube;
}

void DrawOrientationCube(gfx::CGraphics& g, const SOrientationCube& cube, int orientation, const RECT& area, SIZE size,
                         double scale, COLORREF colour) {
    if (!std::isfinite(scale) || scale <= 0) scale = 1;
    // A corner lies at most 12 times the square root of 3, about 20.8 units, from the centre, so
    // 22 units leave room for it at any angle.
    const int gap = static_cast<int>(22 * scale);
    // std::clamp needs its lower bound not above the upper one, which holds only when the extent
    // exceeds two gaps; a smaller extent gets the cube at its middle.
    auto keep = [gap](int v, int extent) { return extent > 2 * gap ? std::clamp(v, gap, extent - gap - 1) : extent / 2; };
    // At scale 1 with an area and size of 512 by 512, x is 256 - 32 = 224, and y is 490, clamped
    // to 489.
    const POINT at{keep((area.left + area.right) / 2 - static_cast<int>(32 * scale), size.cx),
                   keep(area.bottom - gap, size.cy)};
    // Whole pixels and at least one: a scale of 1.4 gives 1, 1.5 gives 2.
    const float width = std::max(1.0f, static_cast<float>(std::floor(scale + 0.5)));
    const gfx::Color pen = gfx::Color::FromCOLORREF(colour);
    for (const auto& stroke : cube.strokes) {
        std::vector<gfx::PointF> points;
        for (const gfx::PointF& p : stroke) {
            // Half a unit rounds down, as the strokes were laid out.
            const POINT d = ApplyOrientation(POINT{static_cast<int>(std::ceil(p.X * scale - 0.5)),
                                                   static_cast<int>(std::ceil(p.Y * scale - 0.5))},
                                             orientation);
            // The position is added after the turn, so the cube turns about its own centre and
            // stays in place.
            points.push_back(gfx::PointF{static_cast<float>(at.x + d.x), static_cast<float>(at.y + d.y)});
        }
        g.DrawPolyline(pen, width, points.data(), static_cast<int>(points.size()));
    }
}
