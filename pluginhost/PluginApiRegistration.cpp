// The plug-in API's spatial registrations: a plug-in learns how points of
// one frame of reference land in another by sample points it has the
// viewer carry over through the document's registration (or, for one frame,
// onto themselves). The count is in and out: a plug-in first asks for it,
// then passes arrays of that many points (three doubles each) with the
// count they hold; arrays too short for the answer are not written.

#include <array>
#include <algorithm>
#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "documents/DicomDoc.h"
#include "documents/SpatialRegistration.h"
#include "pluginhost/PluginApiGuard.h"
#include "pluginhost/PluginApiLookup.h"
#include "pluginhost/api/QVPluginApi.h"

namespace {

using Point = std::array<double, 3>;

const std::vector<Point>& UnitPoints() {
    static const std::vector<Point> points{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    return points;
}

// Kinds 1 and 2 with arrays that hold `count` points: the samples (kind 1
// the given ones, kind 2 the caller's) and where `map` carries them.
template <class Map>
bool Answer(int kind, const std::vector<Point>& given, size_t count, int capacity, double* points, double* mapped, Map map) {
    if (kind == 0) return true;
    if ((kind != 1 && kind != 2) || !points || !mapped || capacity < 0 || size_t(capacity) < count) return false;
    for (size_t i = 0; i < count; ++i) {
        const Point p = kind == 1 ? given[i] : Point{points[3 * i], points[3 * i + 1], points[3 * i + 2]};
        const Point q = map(p);
        for (int c = 0; c < 3; ++c) {
            if (kind == 1) points[3 * i + size_t(c)] = p[size_t(c)];
            mapped[3 * i + size_t(c)] = q[size_t(c)];
        }
    }
    return true;
}

}  // namespace

extern "C" {

int QVGetSpatialRegistrationData(int kind, const char* fromFrame, const char* toFrame, int* count, double* points,
                                 double* mapped) {
    return PluginApiGuarded("QVGetSpatialRegistrationData", 0, [&]() -> int {
        CDicomDoc* document = PluginApiDocument();
        if (!count || !fromFrame || !toFrame || !document) return 0;
        const int capacity = *count;
        const std::string from = fromFrame, to = toFrame;
        if (from == to) {
            *count = 4;
            return Answer(kind, UnitPoints(), 4, capacity, points, mapped, [](const Point& p) { return p; });
        }
        // Either direction; the reverse one carries points back through its inverse.
        std::unique_ptr<CSpatialRegistration> inverse;
        const CSpatialRegistration* registration = document->FindSpatialRegistration(from, to);
        if (!registration)
            if (const CSpatialRegistration* reverse = document->FindSpatialRegistration(to, from))
                registration = (inverse = reverse->MakeInverse()).get();
        if (!registration) return 0;
        const size_t nodes = registration->grid ? DeformationGridNodeCount(*registration->grid) : 4;
        *count = static_cast<int>(std::min<size_t>(nodes, INT_MAX));
        if (nodes > size_t(INT_MAX)) return 0;
        std::vector<Point> samples;
        if (kind == 1 && capacity >= 0 && size_t(capacity) >= nodes) {
            if (!registration->grid) {
                samples = UnitPoints();
            } else {
                // The grid's nodes, brought back before the matrix that leads into it.
                samples = DeformationGridNodes(*registration->grid, nodes);
                if (samples.size() != nodes) return 0;
                CTransformationMatrix back;
                if (registration->preDeformation && registration->preDeformation->Inverse(back))
                    for (Point& p : samples) p = back.Apply(p);
            }
        }
        return Answer(kind, samples, nodes, capacity, points, mapped,
                      [registration](const Point& p) { return registration->TransformPoint(p); });
    });
}
}
