#pragma once
// Sizes of the image-enhancement tool's windows: they are drawn for a 32-pixel
// kit unit, so n of their sizes are n / 32 kit units, scaled with the frame.

#include "widgets/ToolbarMetrics.h"

namespace ip_units {

constexpr float Drawn(float n) { return n / 32.0f; }
inline int Pixels(const IToolbarMetrics& metrics, float n) { return metrics.Scale(Drawn(n)); }
inline float ToKit(const IToolbarMetrics& metrics, int pixels) { return metrics.Unscale(pixels); }

}  // namespace ip_units
