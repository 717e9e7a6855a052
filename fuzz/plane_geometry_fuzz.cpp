// Image geometry as files give it (position, orientation, spacing, size),
// a registration matrix and the angle setting, through the localizer line:
// whatever the values, an unusable plane gives no line, a line's ends are
// finite, a segment clipped to a view lies inside it, the view map of a
// clipped point stays finite, and nothing overflows (UBSan).

#include <cmath>
#include <cstdint>
#include <cstring>

#include "dicom/ImagePlane.h"
#include "documents/SpatialRegistration.h"
#include "viewport/LocalizerLines.h"
#include "fuzz/FuzzBytes.h"

namespace {

using fuzz::Check;

// Small values most of the time, so that usable planes come up often.
struct CReader : fuzz::CFuzzBytes {
    using CFuzzBytes::CFuzzBytes;
    double Value() { return CFuzzBytes::Value(160, 8.0); }
};

SImageGeometry Geometry(CReader& in) {
    SImageGeometry g;
    for (double& v : g.orientation) v = in.Value();
    for (double& v : g.position) v = in.Value() * 16;
    g.orientationValid = in.Byte() != 0;
    g.positionValid = in.Byte() != 0;
    g.columns = in.Int();
    g.rows = in.Int();
    g.spacingX = in.Value();
    g.spacingY = in.Value();
    return g;
}

bool Finite(const double* v, int n) {
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(v[i])) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CReader in(data, size);
    SImagePlane tile, other;
    GetImagePlane(tile, Geometry(in));
    GetImagePlane(other, Geometry(in));
    CTransformationMatrix matrix;
    for (double& v : matrix.values) v = in.Value();
    const bool registered = in.Byte() & 1;
    const FramePointMap map = [&matrix](const SVector3& p) {
        const std::array<double, 3> q = matrix.Apply({p.x, p.y, p.z});
        return SVector3{q[0], q[1], q[2]};
    };
    const double cosine = LocalizerCosineOfAngle(in.Double());
    Check(cosine >= -1e-12 && cosine <= 1.0);

    double ends[4] = {};
    const int kind = ComputeLocalizerSegment(tile, other, registered ? &map : nullptr, cosine, ends);
    Check(kind >= 0 && kind <= 2);
    if (tile.invalid || other.invalid) Check(kind == 0);
    if (kind != 0) Check(Finite(ends, 4));
    const double distance = ImagePlaneDistance(&tile, &other, registered ? &map : nullptr);
    Check(!std::isnan(distance) && distance >= 0);

    // The segment in a view, clipped as the stroke clips it.
    const SIZE image{tile.columns > 0 && tile.columns < 65536 ? tile.columns : 512,
                     tile.rows > 0 && tile.rows < 65536 ? tile.rows : 512};
    const int orientation = in.Byte() % 9;
    const double scaleX = std::fabs(in.Value()) + 1e-3, scaleY = std::fabs(in.Value()) + 1e-3;
    const POINT origin{int32_t(in.Int() % 100000), int32_t(in.Int() % 100000)};
    double x1 = kind ? ends[0] : in.Value(), y1 = kind ? ends[1] : in.Value();
    double x2 = kind ? ends[2] : in.Double(), y2 = kind ? ends[3] : in.Double();
    MapImagePointToView(x1, y1, image, orientation, scaleX, scaleY, origin, x1, y1);
    MapImagePointToView(x2, y2, image, orientation, scaleX, scaleY, origin, x2, y2);
    const double left = -3, top = -3, right = 1024 + 3, bottom = 768 + 3;
    if (ClipSegmentToRect(x1, y1, x2, y2, left, top, right, bottom)) {
        const double slack = 1e-6 * 1024;
        for (double x : {x1, x2}) Check(x >= left - slack && x <= right + slack);
        for (double y : {y1, y2}) Check(y >= top - slack && y <= bottom + slack);
    }
    return 0;
}
