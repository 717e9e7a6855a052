#include "dicom/LightCharColorize.h"

#include <new>

namespace {

// Interpolates between neighbouring points in integers; equal neighbours in
// the input reuse the previous colour (grey tables hold long flat runs).
template <class T>
std::unique_ptr<uint32_t[]> Colorize(const std::vector<uint32_t>& points, const T* values, int32_t count,
                                     uint32_t m) {
    if (points.size() < 2 || values == nullptr || count <= 0) return nullptr;
    std::unique_ptr<uint32_t[]> colours(new (std::nothrow) uint32_t[static_cast<size_t>(count)]);
    if (!colours) return nullptr;
    const uint64_t segments = points.size() - 1;
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t v = values[i];
        if (i > 0 && v == values[i - 1]) {
            colours[i] = colours[i - 1];
            continue;
        }
        const uint64_t t = uint64_t{v > m ? m : v} * segments;
        const uint64_t segment = t / m, d = t % m;
        uint32_t channels[3];
        for (int c = 0; c < 3; ++c) {
            const uint64_t low = (points[segment] >> (8 * c)) & 0xFF;
            const uint64_t high = d == 0 ? low : (points[segment + 1] >> (8 * c)) & 0xFF;
            channels[c] = static_cast<uint32_t>((d * high + (m - d) * low) / m);
        }
        // Stored as blue, green, red, 0: the layout of a top-down 32-bit DIB.
        colours[i] = channels[2] | channels[1] << 8 | channels[0] << 16;
    }
    return colours;
}

}  // namespace

int SLightCharColorize::GetIndexBits() const { return points.size() < 3 ? 8 : 16; }

std::unique_ptr<uint32_t[]> SLightCharColorize::ColorizeBytes(const uint8_t* values, int32_t count) {
    outputCount = count;
    return Colorize(points, values, count, 255);
}

std::unique_ptr<uint32_t[]> SLightCharColorize::ColorizeWords(const uint16_t* values, int32_t count) {
    outputCount = count;
    return Colorize(points, values, count, 65535);
}
