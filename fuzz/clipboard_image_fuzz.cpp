// Images that other programs put on the clipboard: the first byte picks
// the reader (packed DIB, BMP file, PNG), the rest is the data. What reads
// is written again as the formats this side offers.
#include <cstddef>
#include <cstdint>

#include "platform/ClipboardImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t* body = data + 1;
    const size_t n = size - 1;
    std::unique_ptr<CPixelSurface> image;
    switch (data[0] % 3) {
        case 0: image = SurfaceFromDib(body, n); break;
        case 1: image = SurfaceFromBmpFile(body, n); break;
        default: image = SurfaceFromPng(body, n); break;
    }
    // Small results go round once more, as the clipboard converts them.
    if (image && static_cast<int64_t>(image->Width()) * image->Height() <= 1 << 16) {
        auto dib = DibFromSurface(*image);
        auto again = SurfaceFromDib(dib.data(), dib.size());
        if (!again || again->Width() != image->Width()) __builtin_trap();
        auto bmp = BmpFileFromDib(dib);
        if (!SurfaceFromBmpFile(bmp.data(), bmp.size())) __builtin_trap();
        PngFromSurface(*image);
    }
    return 0;
}
