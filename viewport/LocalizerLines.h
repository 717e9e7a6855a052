#pragma once
// Localizer lines: where another image's plane cuts a tile's image. The
// geometry (plane intersection, the thinning of dense stacks, clipping to
// the view) is here, free of windows; the tile keeps its lines and draws
// them (TileImgLocalizer.cpp). What the lines need of the application (the
// document's spatial registrations, the settings and the colours) comes
// through ILocalizerHost, which the program implements.
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "dicom/ImagePlane.h"
#include "platform/Types.h"

class CDcvImage;

// One line, in the tile's image pixel coordinates (DICOM convention: pixel
// (0, 0) is the centre of the first pixel at the image position).
struct SLocalizerLine {
    int valid = 0;
    uint8_t first = 0;  // 1 for the reference image's line
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    float width = 0;  // UI units
    int kind = 0;     // 1 the other image's edges cut this plane, 2 this image's edges cut the other's
};

// Maps a patient point of one frame of reference into another.
using FramePointMap = std::function<SVector3(const SVector3&)>;

class ILocalizerHost {
public:
    // "Settings/LocalizerAngle" as its cosine, "Settings/HashmarkDist" (mm).
    virtual double GetLocalizerCosine() const = 0;
    virtual double GetHashmarkDistance() const = 0;
    // The kind 1 and kind 2 line colours of a modality's colour entry
    // (kDefaultColours: the Default entry, which the main line takes).
    static constexpr int kDefaultColours = -1;
    virtual std::array<COLORREF, 2> GetLocalizerColours(int modality) const = 0;
    // The document's registration that maps points of frame `from` into
    // frame `to`; false when none links them.
    virtual bool FindRegistration(const std::string& from, const std::string& to, FramePointMap& map) const = 0;

protected:
    ~ILocalizerHost() = default;
};

void SetLocalizerHost(ILocalizerHost* host);
ILocalizerHost* GetLocalizerHost();

// Planes whose normals make an angle below this many degrees get no line by default.
inline constexpr double kDefaultLocalizerAngle = 10.0;
// The cosine of a "Settings/LocalizerAngle" value held to 0-90 degrees (a
// value that is not finite gives the default).
double LocalizerCosineOfAngle(double degrees);

// The segment where `other` cuts `tile`, in the tile's pixel coordinates:
// 0 none (unusable planes, planes within the angle, no crossing), 1 the
// other image's edges cut by the tile's plane, 2 the tile's edges cut by the
// other's plane (the other image's plane misses its own rectangle's edges).
// A registration maps the other image into the tile's frame first.
int ComputeLocalizerSegment(const SImagePlane& tile, const SImagePlane& other, const FramePointMap* registration,
                            double cosineLimit, double ends[4]);

// The distance (mm) between two images' positions, with the registration
// applied to a; the largest double when either plane is unusable.
double ImagePlaneDistance(const SImagePlane* a, const SImagePlane* b, const FramePointMap* registration);

// A patient point of an image pixel (x, y), with the series offsets applied;
// false without image, plane or spacing.
bool ImagePointToPatient(const CDcvImage* image, double x, double y, SVector3& point);

// Clips the segment to the rectangle (Liang-Barsky, in doubles); false when
// nothing of it lies inside or a value is not finite.
bool ClipSegmentToRect(double& x1, double& y1, double& x2, double& y2, double left, double top, double right,
                       double bottom);

// An image pixel point (DICOM convention) in the view, for an image of
// `imageSize` shown in orientation state 0-7 at display scales (image
// columns and rows to view pixels) with its top-left corner at `origin`.
void MapImagePointToView(double x, double y, SIZE imageSize, int orientation, double scaleX, double scaleY,
                         POINT origin, double& viewX, double& viewY);
