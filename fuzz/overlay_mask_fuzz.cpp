// Overlay planes come with images from anywhere: a plane of any size, origin
// and bits, over any display and paint geometry, yields a mask of the paint
// rectangle's size without reading outside the plane, over the plane's own
// cells or an image of any size.

#include <cstdint>
#include <cstring>
#include <vector>

#include "annotations/OverlayPlanes.h"
#include "dicom/DcvOverlay.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 24) return 0;
    int16_t v[12];
    std::memcpy(v, data, sizeof v);
    OverlayInfo info;
    info.rows = v[0] & 0x3FF, info.columns = v[1] & 0x3FF;
    info.originRow = v[2], info.originColumn = v[3];
    info.type = (v[4] & 1) ? 'G' : 'R';
    info.data.assign(data + 24, data + size);
    CDcvOverlay* plane = CDcvOverlay::Create(info);
    if (plane == nullptr) return 0;
    const RECT display{v[5], v[6], v[5] + (v[7] & 0x7FF), v[6] + (v[8] & 0x7FF)};
    const RECT paint{0, 0, v[9] & 0x1FF, v[10] & 0x1FF};
    const SIZE clip{v[9] & 0x3FF, v[10] & 0x3FF};
    // The image under the plane: its own size (bits 2-7 of v[4] in steps of
    // 16 pixels each way, 0 for none) or the plane's.
    const int imageSide = ((v[4] >> 2) & 63) * 16;
    const SIZE image{imageSide, imageSide / 2 + (v[11] >> 4 & 7)};
    const auto mask = BuildOverlayMask(*plane, display, paint, clip, v[11] & 15, (v[4] & 2) != 0, image);
    if (mask.size() != size_t(paint.right) * size_t(paint.bottom)) __builtin_trap();
    plane->Release();
    return 0;
}
