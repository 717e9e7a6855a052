#pragma once
// Small geometry services of an image record: a three-component vector with
// its text form and normalisation, the plane record of an image (used by
// reference lines, spatial registration and series geometry) and the
// classification of a plane as axial, coronal or sagittal.
#include <cstdint>
#include <string>

struct SVector3 {
    double x = 0.0, y = 0.0, z = 0.0;
};

// "%f %f %f" of x, y and z.
std::string FormatVector3(const SVector3& v);
// Divides by the length when it is at least 1e-5 (shorter vectors stay as
// they are); returns the length before.
double NormalizeVector3(SVector3& v);

// The image record's values that a plane is made of.
struct SImageGeometry {
    double orientation[6] = {};  // row direction, then column direction
    double position[3] = {};     // Image Position (Patient)
    bool orientationValid = false;
    bool positionValid = false;
    int32_t columns = 0, rows = 0;
    double spacingX = 0.0, spacingY = 0.0;  // as the image's spacing source gives them
};

struct SImagePlane {
    char invalid = 1;  // 1 when the plane cannot be used
    SVector3 normal;   // row x column, normalised
    SVector3 rowDirection;
    SVector3 columnDirection;
    SVector3 position;
    SVector3 centre;  // patient-space point at the middle of the image
    int32_t columns = 0, rows = 0;
    int32_t width = 0, height = 0;  // columns x spacing x and rows x spacing y, truncated
    double spacingX = 0.0, spacingY = 0.0;
};

// Patient coordinates beyond this (millimetres) give no usable plane.
inline constexpr double kMaxPatientCoordinate = 1e6;

// Fills the plane record; returns the last length computed (of the normal).
// The plane is unusable (invalid 1) without a valid position and
// orientation, with zero or parallel directions, with a value that is not
// finite, a spacing below 1e-4 mm or a size that is not positive, or a corner past
// kMaxPatientCoordinate.
double GetImagePlane(SImagePlane& plane, const SImageGeometry& image);

// 0 axial, 1 coronal, 2 sagittal, -1 other, from the row and column
// direction cosines (null gives -1).
int GetPlaneClass(const double* orientation);

// The distance between two image planes: how far b's centre lies from a's
// plane along a's normal. With a tolerance t above 0 the distance is rounded
// to whole 1/t, so that slices that differ only by rounding noise in their
// positions count as equally near. A negative value when either plane is
// unusable.
double PlaneDistance(const SImagePlane& a, const SImagePlane& b, double tolerance);

// The rounding a stack's own slice distance asks for when its slices are
// compared: 1/4096 of a distance beyond 4096 mm, else 4096 / distance whole
// steps per millimetre; 0 (no rounding) for a distance of about nothing or
// one that is not finite.
double StackDistanceResolution(double distance);

class CDcvImage;
// The geometry of an image record: its position and directions (valid as
// the record read them), size and pixel spacing, or the spacing given when
// the record has none.
SImageGeometry ImageGeometryOf(const CDcvImage& image, double spacingIfNone);
// The plane of an image record for sorting and grouping: an image without a
// pixel spacing still lies on its plane (1 mm pixels). The record's own
// `GetImagePlane` gives no plane without a spacing, as measuring needs.
void GetImagePlaneOf(const CDcvImage& image, SImagePlane& plane);
