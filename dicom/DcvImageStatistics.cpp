// The modality statistics of a masked region of the image, as the region
// measurements show them (Hounsfield units on CT).
#include <cstring>

#include "dicom/DcvImage.h"

bool CDcvImage::GetRegionStatistics(POINT centre, SIZE radii, const uint8_t* mask, size_t maskBytes,
                                    SRegionStatistics& out) const {
    // Reset before any check, so a refused call hands back default statistics, not those of an
    // earlier region.
    out = SRegionStatistics{};
    if (radii.cx < 0 || radii.cy < 0) return false;
    IImagePixels* pixels = GetPixelObject();
    IImagePixels::SBuffer buffer;
    if (pixels == nullptr || !pixels->LockPixels(buffer)) return false;
    // Kinds other than 1 and 2 get 0 bytes per pixel and are refused by the size check below.
    const int bytes = buffer.pixelKind == 1 ? 1 : buffer.pixelKind == 2 ? 2 : 0;
    // The product is taken in 64 bits, since width times height times bytes can exceed 32; a
    // shorter buffer would be read past its end.
    const bool sized = bytes != 0 && buffer.width > 0 && buffer.height > 0 &&
                       buffer.byteSize >= int64_t{buffer.width} * buffer.height * bytes;
    bool ok = false;
    if (sized) {
        CRunningStats stats;
        ok = VisitMask(
            buffer.width, buffer.height, centre, radii, mask, maskBytes,
            [&](int32_t x, int32_t y) {
                const uint8_t* at = buffer.data + (int64_t{y} * buffer.width + x) * bytes;
                int sample = *at;
                if (bytes == 2) {
                    uint16_t v;
                    // Copied rather than read through a cast pointer, which alignment and aliasing
                    // rules would not allow for arbitrary byte data.
                    std::memcpy(&v, at, sizeof v);
                    sample = v;
                }
                stats.Add(ToModalityValueInt(sample));
            },
            true);
        out = stats.Result();
    }
    // Reached after a refused size too, so a successful lock is paired with its unlock.
    pixels->UnlockPixels();
    return ok;
}
