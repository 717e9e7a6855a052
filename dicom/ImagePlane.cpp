/*
 * Turns an image's stored position, directions, size and spacing into a plane record, and answers
 * questions about such planes: which body axis they face and how far apart they lie. An image
 * record is first copied into an SImageGeometry; GetImagePlane then derives the centre, unit
 * directions and normal, and marks the plane unusable when a value fails its checks. PlaneDistance
 * relies on that mark and answers -1 for an unusable plane, so a caller has to test for a negative
 * answer before comparing distances. The functions share no state.
 */
#include "dicom/ImagePlane.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "dicom/DcvImage.h"

namespace {

constexpr double kShortest = 1e-5;
constexpr double kSmallestSpacing = 1e-4;

// Truncation toward zero, held to the int32 range (NaN gives 0).
int32_t TruncateToInt32(double v) {
    if (!(v == v)) return 0;
    // A double outside the int32 range must not reach the cast, whose result would be undefined;
    // 3e9 gives 2147483647.
    if (v <= std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    if (v >= std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(v);
}

// Geometry from a file is taken only when every value is finite, the
// spacings and sizes are positive and the image lies within a few hundred
// metres of the origin, so that no product of its values overflows or loses
// the precision a line needs.
bool InPatientSpace(const SImageGeometry& g) {
    for (double v : g.orientation)
        if (!std::isfinite(v)) return false;
    // Spacings below a tenth of a micrometre are no spacing a pixel can have.
    if (!(g.spacingX >= kSmallestSpacing) || !(g.spacingY >= kSmallestSpacing) || !std::isfinite(g.spacingX) ||
        !std::isfinite(g.spacingY))
        return false;
    if (g.columns <= 0 || g.rows <= 0) return false;
    const double width = g.columns * g.spacingX, height = g.rows * g.spacingY;
    for (int i = 0; i < 3; ++i) {
        const double p = g.position[i];
        if (!std::isfinite(p) || std::fabs(p) > kMaxPatientCoordinate) return false;
        // The far corners, with directions of at most unit length per component.
        const double reach = std::fabs(p) + width * std::fabs(g.orientation[i]) + height * std::fabs(g.orientation[i + 3]);
        // Written as a negated test so that a NaN reach is refused too.
        if (!(reach <= kMaxPatientCoordinate)) return false;
    }
    return true;
}

}  // namespace

std::string FormatVector3(const SVector3& v) {
    char text[1100];
    std::snprintf(text, sizeof text, "%f %f %f", v.x, v.y, v.z);
    return text;
}

double NormalizeVector3(SVector3& v) {
    const double length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // A shorter vector, or one with a NaN in it, fails this test and stays as it is; GetImagePlane
    // then sees the returned length and marks the plane unusable.
    if (length >= kShortest) {
        v.x /= length;
        v.y /= length;
        v.z /= length;
    }
    return length;
}

double GetImagePlane(SImagePlane& plane, const SImageGeometry& image) {
    plane.rowDirection = {image.orientation[0], image.orientation[1], image.orientation[2]};
    plane.columnDirection = {image.orientation[3], image.orientation[4], image.orientation[5]};
    plane.position = {image.position[0], image.position[1], image.position[2]};
    plane.spacingX = image.spacingX;
    plane.spacingY = image.spacingY;
    plane.columns = image.columns;
    plane.rows = image.rows;
    const double width = image.columns * image.spacingX;
    const double height = image.rows * image.spacingY;
    plane.width = TruncateToInt32(width);
    plane.height = TruncateToInt32(height);
    // The centre uses the directions as stored and the untruncated size.
    const SVector3& r = plane.rowDirection;
    // Like r, this is a reference into the plane. The centre below is taken while both still hold
    // the stored values, the normal after NormalizeVector3 has made them unit vectors; moving
    // either step across the normalisation changes its result.
    const SVector3& c = plane.columnDirection;
    plane.centre = {plane.position.x + r.x * width / 2 + c.x * height / 2,
                    plane.position.y + r.y * width / 2 + c.y * height / 2,
                    plane.position.z + r.z * width / 2 + c.z * height / 2};
    const double rowLength = NormalizeVector3(plane.rowDirection);
    const double columnLength = NormalizeVector3(plane.columnDirection);
    // Row (1,0,0) and column (0,1,0) give the normal (0,0,1); parallel directions give a length
    // near 0 and so an unusable plane.
    plane.normal = {r.y * c.z - r.z * c.y, r.z * c.x - r.x * c.z, r.x * c.y - r.y * c.x};
    const double normalLength = NormalizeVector3(plane.normal);
    const bool usable = image.orientationValid && image.positionValid && rowLength >= kShortest &&
                        columnLength >= kShortest && normalLength >= kShortest && InPatientSpace(image);
    plane.invalid = usable ? 0 : 1;
    return normalLength;
}

int GetPlaneClass(const double* orientation) {
    if (orientation == nullptr) return -1;
    float r[3] = {static_cast<float>(orientation[0]), static_cast<float>(orientation[1]),
                  static_cast<float>(orientation[2])};
    float c[3] = {static_cast<float>(orientation[3]), static_cast<float>(orientation[4]),
                  static_cast<float>(orientation[5])};
    for (float* v : {r, c}) {
        const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        if (length > 0)
            for (int i = 0; i < 3; ++i) v[i] /= length;
    }
    // About the cosine of 30 degrees, so each direction may lean that far from its axis. Signs do
    // not matter: row (1,0,0) with column (0,0,-1) gives 1.
    constexpr float kLimit = 0.866f;
    if (std::fabs(r[0]) > kLimit && std::fabs(c[1]) > kLimit) return 0;
    if (std::fabs(r[0]) > kLimit && std::fabs(c[2]) > kLimit) return 1;
    if (std::fabs(r[1]) > kLimit && std::fabs(c[2]) > kLimit) return 2;
    return -1;
}

double PlaneDistance(const SImagePlane& a, const SImagePlane& b, double tolerance) {
    if (a.invalid || b.invalid) return -1.0;
    const SVector3 d{b.centre.x - a.centre.x, b.centre.y - a.centre.y, b.centre.z - a.centre.z};
    double distance = std::fabs(a.normal.x * d.x + a.normal.y * d.y + a.normal.z * d.z);
    if (!std::isfinite(distance)) return -1.0;
    // The product is held below the size at which a double has no fraction left to round. With a
    // tolerance of 819, the distances 2.5001 and 2.5008 both become 2048 / 819 and compare as
    // equal.
    if (tolerance > 0 && std::isfinite(tolerance) && distance * tolerance < 9e15)
        distance = std::round(distance * tolerance) / tolerance;
    return distance;
}

double StackDistanceResolution(double distance) {
    if (!std::isfinite(distance)) return 0.0;
    if (distance > 4096.0) return std::floor(distance / 4096.0) * 4096.0;
    // A distance of 5 mm gives floor(819.2) = 819 steps per millimetre, which PlaneDistance can
    // take as its tolerance.
    if (distance > 1.1920929e-7) return std::floor(4096.0 / distance);
    return 0.0;
}

SImageGeometry ImageGeometryOf(const CDcvImage& image, double spacingIfNone) {
    SImageGeometry geometry;
    const Vector3& row = image.GetRowDirection();
    const Vector3& column = image.GetColumnDirection();
    const Vector3& position = image.GetPosition();
    for (size_t i = 0; i < 3; ++i) {
        geometry.orientation[i] = row[i];
        geometry.orientation[3 + i] = column[i];
        geometry.position[i] = position[i];
    }
    geometry.orientationValid = image.HasOrientation();
    geometry.positionValid = image.HasPosition();
    geometry.columns = image.GetColumns();
    geometry.rows = image.GetRows();
    const bool spaced = image.HasPixelSpacing();
    // InPatientSpace refuses a zero spacing, so the caller's spacingIfNone decides whether an
    // image without a spacing gets a usable plane.
    geometry.spacingX = spaced ? image.GetPixelSpacingX() : spacingIfNone;
    geometry.spacingY = spaced ? image.GetPixelSpacingY() : spacingIfNone;
    return geometry;
}

void GetImagePlaneOf(const CDcvImage& image, SImagePlane& plane) { GetImagePlane(plane, ImageGeometryOf(image, 1.0)); }
