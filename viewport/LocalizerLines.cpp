/*
 * Computes where one image plane cuts another and carries the resulting points into patient space
 * or onto the view. ComputeLocalizerSegment first brings the other image's rectangle into the
 * tile's frame through OtherRectangle, then looks for two crossings on that rectangle's edges, and
 * failing that on the tile's own edges. Its ends are in tile pixels, the input that
 * MapImagePointToView takes, and ClipSegmentToRect cuts a segment to a rectangle in whatever units
 * both share. Apart from the host pointer the functions keep no state, and bad input ends in 0,
 * false or a largest distance.
 */
#include "viewport/LocalizerLines.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

#include "dicom/DcvImage.h"

namespace {

// Not owned: replacing the host deletes nothing. The atomic covers the pointer alone, not the
// lifetime of the object behind it.
std::atomic<ILocalizerHost*> g_localizerHost{nullptr};

// Components smaller than this count as zero (an edge parallel to a plane).
constexpr double kNegligible = 1.0 / (1 << 23);
constexpr double kPi = 3.1415926535898;

SVector3 Add(const SVector3& a, const SVector3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
SVector3 Sub(const SVector3& a, const SVector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
SVector3 Scale(const SVector3& a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double Dot(const SVector3& a, const SVector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
SVector3 Cross(const SVector3& a, const SVector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
bool Finite(const SVector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
// Snaps small values to exact zero, so that the callers can test with == 0.0 before they divide.
double Negligible(double v) { return std::fabs(v) < kNegligible ? 0.0 : v; }

// The other image's rectangle in patient space: a corner and its two edges
// (directions of unit length, lengths in mm).
struct SRectangle {
    SVector3 corner, row, column, normal;
    double rowLength = 0, columnLength = 0;
};

// Fills the rectangle, moved by the registration if there is one, and returns false when the
// result is unusable. Lengths are pixel count times spacing: 512 columns at 0.5 mm give 256 mm.
bool OtherRectangle(const SImagePlane& plane, const FramePointMap* registration, SRectangle& out) {
    out.corner = plane.position;
    out.row = plane.rowDirection;
    out.column = plane.columnDirection;
    out.rowLength = plane.columns * plane.spacingX;
    out.columnLength = plane.rows * plane.spacingY;
    if (registration != nullptr && *registration) {
        // The corner and the far ends of both edges move; the edges are made
        // again from them, so that a scaling registration scales them too.
        const SVector3 rowEnd = (*registration)(Add(out.corner, Scale(out.row, out.rowLength)));
        const SVector3 columnEnd = (*registration)(Add(out.corner, Scale(out.column, out.columnLength)));
        out.corner = (*registration)(out.corner);
        if (!Finite(out.corner) || !Finite(rowEnd) || !Finite(columnEnd)) return false;
        for (const SVector3* p : {static_cast<const SVector3*>(&out.corner), &rowEnd, &columnEnd})
            for (double v : {p->x, p->y, p->z})
                if (std::fabs(v) > kMaxPatientCoordinate) return false;
        out.row = Sub(rowEnd, out.corner);
        out.column = Sub(columnEnd, out.corner);
        // NormalizeVector3 makes the edge a unit vector in place and returns its former length,
        // which becomes the edge length after registration.
        out.rowLength = NormalizeVector3(out.row);
        out.columnLength = NormalizeVector3(out.column);
        // Written as a negated "greater than" so that a NaN length is refused along with a tiny
        // one.
        if (!(out.rowLength > 1e-5) || !(out.columnLength > 1e-5)) return false;
    }
    // The normal is made from the edges rather than taken from the plane, so it follows the
    // registration. Parallel edges give a zero vector, and the length test below refuses them.
    out.normal = Cross(out.row, out.column);
    return NormalizeVector3(out.normal) > 1e-5;
}

}  // namespace

void SetLocalizerHost(ILocalizerHost* host) { g_localizerHost.store(host); }
ILocalizerHost* GetLocalizerHost() { return g_localizerHost.load(); }

double LocalizerCosineOfAngle(double degrees) {
    // This has to come before the clamp, which would let a NaN through. An angle of 120 is held to
    // 90 and gives a cosine of about 0.
    if (!std::isfinite(degrees)) degrees = kDefaultLocalizerAngle;
    return std::cos(std::clamp(degrees, 0.0, 90.0) * kPi / 180.0);
}

int ComputeLocalizerSegment(const SImagePlane& t, const SImagePlane& o, const FramePointMap* registration,
                            double cosineLimit, double ends[4]) {
    if (t.invalid != 0 || o.invalid != 0 || !std::isfinite(cosineLimit)) return 0;
    SRectangle other;
    if (!OtherRectangle(o, registration, other)) return 0;
    const SVector3& n = t.normal;
    // The absolute value treats opposite normals alike. With the default 10 degrees the limit is
    // about 0.985: planes 5 degrees apart give 0.996 and get no line, perpendicular ones give 0
    // and go on.
    if (std::fabs(Dot(n, other.normal)) - cosineLimit > kNegligible) return 0;

    // A patient point in the tile's pixels.
    auto toPixels = [&](const SVector3& q, double* out) {
        const SVector3 d = Sub(q, t.position);
        out[0] = Dot(d, t.rowDirection) / t.spacingX;
        out[1] = Dot(d, t.columnDirection) / t.spacingY;
    };

    // Kind 1: the other image's edges that the tile's plane crosses.
    int found = 0;
    double points[4] = {};
    const double dr = Negligible(Dot(n, other.row)), dc = Negligible(Dot(n, other.column));
    // Adds the point where the tile's plane meets one edge. s is the distance in mm from the
    // edge's start: if the start lies 50 mm from the plane and the edge closes in at 0.5 mm per
    // mm, s is 100, which counts only on an edge longer than that.
    auto edge = [&](const SVector3& from, const SVector3& direction, double along, double length, bool openStart) {
        if (found >= 2) return;
        const double s = Dot(n, Sub(t.position, from)) / along;
        if (!std::isfinite(s) || s < 0.0 || s >= length || (openStart && s == 0.0)) return;
        toPixels(Add(from, Scale(direction, s)), points + 2 * found);
        ++found;
    };
    if (dr != 0.0) {
        edge(other.corner, other.row, dr, other.rowLength, false);
        edge(Add(other.corner, Scale(other.column, other.columnLength)), other.row, dr, other.rowLength, false);
    }
    if (found < 2 && dc != 0.0) {
        // The row edge from the same corner already accepts s = 0, so this edge leaves its start
        // out; otherwise a crossing at that corner would count twice.
        edge(other.corner, other.column, dc, other.columnLength, true);
        edge(Add(other.corner, Scale(other.row, other.rowLength)), other.column, dc, other.columnLength, true);
    }
    // A NaN or infinity in one of the four values makes the sum non-finite, so one test covers
    // them all.
    auto finite = [&] { return std::isfinite(points[0] + points[1] + points[2] + points[3]); };
    if (found == 2 && finite()) {
        std::copy(points, points + 4, ends);
        return 1;
    }

    // Kind 2: the tile's edges that the other image's plane crosses. In the
    // tile's pixels the other plane is er·x + ec·y = d.
    const SVector3& m = other.normal;
    const double er = Negligible(Dot(m, t.rowDirection) * t.spacingX);
    const double ec = Negligible(Dot(m, t.columnDirection) * t.spacingY);
    // With both factors zero the other plane runs parallel to the tile's, and neither edge pair
    // could be solved.
    if (er == 0.0 && ec == 0.0) return 0;
    const double d = Dot(Sub(other.corner, t.position), m);
    const double w = t.columns, h = t.rows;
    // A single point left over from kind 1 is dropped; the two kinds are not mixed in one segment.
    found = 0;
    auto add = [&](double x, double y) {
        if (found >= 2 || !std::isfinite(x) || !std::isfinite(y)) return;
        points[2 * found] = x;
        points[2 * found + 1] = y;
        ++found;
    };
    // Solves the plane equation on the top edge (y = 0) and the bottom edge (y = h). With er = 1,
    // ec = 0, d = 100 and a 512 x 512 tile this gives (100, 0) and (100, 512), a vertical line.
    if (er != 0.0) {
        if (const double x = d / er; x >= 0.0 && x < w) add(x, 0.0);
        if (const double x = (d - h * ec) / er; x >= 0.0 && x < w) add(x, h);
    }
    if (ec != 0.0) {
        if (const double y = d / ec; y >= 0.0 && y < h) add(0.0, y);
        if (const double y = (d - w * er) / ec; y >= 0.0 && y < h) add(w, y);
    }
    if (found != 2 || !finite()) return 0;
    std::copy(points, points + 4, ends);
    return 2;
}

// Measures straight from position to position, not across the gap between the planes: positions
// (0, 0, 0) and (30, 40, 0) are 50 mm apart even when both images lie in one plane.
double ImagePlaneDistance(const SImagePlane* a, const SImagePlane* b, const FramePointMap* registration) {
    constexpr double kFar = std::numeric_limits<double>::max();
    if (a == nullptr || b == nullptr || a->invalid != 0 || b->invalid != 0) return kFar;
    SVector3 from = a->position;
    if (registration != nullptr && *registration) from = (*registration)(from);
    const SVector3 d = Sub(from, b->position);
    const double distance = std::sqrt(Dot(d, d));
    return std::isfinite(distance) ? distance : kFar;
}

bool ImagePointToPatient(const CDcvImage* image, double x, double y, SVector3& point) {
    SImagePlane plane;
    if (image == nullptr || !image->GetImagePlane(plane) || !std::isfinite(x) || !std::isfinite(y)) return false;
    // Stays zero for an image without a group, so the point is then the plain plane position.
    std::array<double, 3> offset{};
    if (const IImageGroup* group = image->GetGroup()) offset = group->GetRegistrationOffset();
    point = Add(Add(plane.position, Scale(plane.rowDirection, plane.spacingX * x)),
                Scale(plane.columnDirection, plane.spacingY * y));
    point = Add(point, SVector3{offset[0], offset[1], offset[2]});
    return Finite(point);
}

// Keeps the part of the segment between parameters t0 and t1, which start at 0 and 1 and are
// narrowed by each side. From (-10, 5) to (10, 5) in a rectangle from 0 to 20, the left side gives
// r = -10 / -20 = 0.5, so t0 = 0.5 and the result runs from (0, 5) to (10, 5).
bool ClipSegmentToRect(double& x1, double& y1, double& x2, double& y2, double left, double top, double right,
                       double bottom) {
    for (double v : {x1, y1, x2, y2, left, top, right, bottom})
        if (!std::isfinite(v)) return false;
    double t0 = 0.0, t1 = 1.0;
    int side0 = -1, side1 = -1;  // the side that cut each end
    const double dx = x2 - x1, dy = y2 - y1;
    // p·t <= q for each side: left, right, top, bottom.
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {x1 - left, right - x1, y1 - top, bottom - y1};
    for (int i = 0; i < 4; ++i) {
        // The segment runs parallel to this side: it is either wholly beyond it or not limited by
        // it, and the division below must be skipped.
        if (p[i] == 0.0) {
            if (q[i] < 0.0) return false;
            continue;
        }
        const double r = q[i] / p[i];
        // A negative p means the segment enters through this side, which can only raise t0; a
        // positive p means it leaves, which can only lower t1.
        if (p[i] < 0.0 && r > t0) t0 = r, side0 = i;
        if (p[i] > 0.0 && r < t1) t1 = r, side1 = i;
        if (t0 > t1) return false;
    }
    // Two finite ends can still lie so far apart that their difference overflows.
    if (!std::isfinite(dx) || !std::isfinite(dy)) return false;
    // A cut end lies on its side exactly; its other coordinate is found from
    // that side, which keeps its precision for ends far outside the view.
    const double bounds[4] = {left, right, top, bottom};
    auto end = [&](double t, int side, double& x, double& y) {
        if (side < 0) {
            x = x1 + t * dx, y = y1 + t * dy;
        } else if (side < 2) {
            x = bounds[side];
            y = y1 + (x - x1) * (dy / dx);
        } else {
            y = bounds[side];
            x = x1 + (y - y1) * (dx / dy);
        }
        x = std::clamp(x, left, right);
        y = std::clamp(y, top, bottom);
    };
    // An end that lies outside (by a direct comparison, which rounding of
    // the parameters cannot fool) is cut on a side it lies beyond.
    auto outside = [&](double x, double y, int side) {
        if (side >= 0 || (x >= left && x <= right && y >= top && y <= bottom)) return side;
        if (x < left && dx != 0) return 0;
        if (x > right && dx != 0) return 1;
        if (y < top && dy != 0) return 2;
        return 3;
    };
    side0 = outside(x1, y1, side0);
    side1 = outside(x2, y2, t1 >= 1.0 ? -1 : side1);
    // The new ends are collected in copies because the end step still reads the original x1 and y1
    // for the second end.
    double ax = x1, ay = y1, bx = x2, by = y2;
    end(t0, side0, ax, ay);
    end(t1, side1, bx, by);
    // An end that no side cut gets its input value back exactly, without the rounding of x1 + t *
    // dx.
    if (side0 < 0) ax = x1, ay = y1;
    if (side1 < 0) bx = x2, by = y2;
    x1 = ax, y1 = ay, x2 = bx, y2 = by;
    return std::isfinite(x1) && std::isfinite(y1) && std::isfinite(x2) && std::isfinite(y2);
}

void MapImagePointToView(double x, double y, SIZE imageSize, int orientation, double scaleX, double scaleY,
                         POINT origin, double& viewX, double& viewY) {
    // Pixel centres lie half a pixel inside the displayed image's area.
    const double u = x + 0.5, v = y + 0.5, w = imageSize.cx, h = imageSize.cy;
    double a = u, b = v;
    // a and b are the point's place across and down the turned image, still in image pixels. In
    // state 1 pixel (0, 0) of a 512 x 256 image gives a = 255.5 and b = 0.5, the top right corner.
    // A state outside 0-7 is shown as state 0.
    switch (orientation) {
        case 1: a = h - v, b = u; break;
        case 2: a = w - u, b = h - v; break;
        case 3: a = v, b = w - u; break;
        case 4: a = w - u, b = v; break;
        case 5: a = h - v, b = w - u; break;
        case 6: a = u, b = h - v; break;
        case 7: a = v, b = u; break;
        default: break;
    }
    // A quarter turn shows image columns along the view's rows.
    const bool quarter = orientation >= 0 && orientation <= 7 && (orientation & 1) != 0;
    // In the odd states a runs along the image's rows axis, so it takes scaleY and b takes scaleX.
    // The range test above keeps an odd state such as 9 from swapping the scales when the switch
    // left the point unturned.
    viewX = origin.x + a * (quarter ? scaleY : scaleX);
    viewY = origin.y + b * (quarter ? scaleX : scaleY);
}
