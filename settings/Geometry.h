#pragma once
// Integer geometry shared by the annotation tools (hit tests), the image
// viewport (orientation states of an image shown rotated or flipped) and the
// window placement code (which monitor a rectangle belongs to). Rectangles
// have their left and top inside, right and bottom outside.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/Types.h"

// Orientation states 0 to 7: identity, rotations, mirror, mirror with
// rotation. Any state outside 1-7 is taken as 0.
POINT ApplyOrientation(POINT vector, int32_t state);
POINT InverseOrientation(POINT vector, int32_t state);

// The display orientation code (0-7, or 10 for none) after a rotate or flip
// command of kind 1-7; code 10 and other kinds leave the code as it is.
constexpr int32_t kNoDisplayOrientation = 10;
int32_t CombineImageTransform(int32_t code, int32_t kind);

// Composition of two orientation states (0-7): CombineImageTransforms gives
// the absolute state of `relative` taken after `base` (an image's default
// orientation and a user's orientation relative to it);
// CombineImageTransformsReverse gives the state of `state` relative to
// `base`, so that CombineImageTransforms(Reverse(state, base), base) is
// `state`. Codes outside 0-7 give 0.
int32_t CombineImageTransforms(int32_t base, int32_t relative);
int32_t CombineImageTransformsReverse(int32_t state, int32_t base);

// Whether the rectangle meets the polygon's area (even-odd filling) or its
// outline; with one point, whether the point lies in the rectangle.
bool RectHitsPolygon(const RECT& rect, const POINT* points, size_t count);
bool SegmentHitsRect(const RECT& rect, POINT p1, POINT p2);
// Within the rectangle widened by the radii, with elliptic corners.
bool PointNearRect(const RECT& rect, POINT point, int32_t radiusX, int32_t radiusY);

// The monitor with the largest overlap (the first on equal areas); when none
// overlaps, the first whose horizontal range holds the rectangle's centre; -1
// when there is none.
int32_t ChooseMonitorForRect(const RECT& rect, const std::vector<SMonitorInfo>& monitors);
