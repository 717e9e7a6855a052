// Thumbnail pictures are made from pixel buffers of received images: any
// claimed size and sample width either gives a picture of at most the asked
// side, read inside the buffer, or nothing.

#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <vector>

#include "app/frames/ThumbnailPicture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 7) return 0;
    SThumbnailPixels in;
    in.width = (data[0] << 8 | data[1]) - 8;  // a few negative sides too
    in.height = (data[2] << 8 | data[3]) - 8;
    in.bytesPerPixel = data[4] % 5;
    const int maxSide = data[5] % 200 - 2;
    // The rest is the buffer, in memory of exactly its size.
    std::vector<uint8_t> buffer(data + 6, data + size);
    in.data = buffer.data();
    in.byteSize = static_cast<int64_t>(buffer.size());
    SThumbnailSeries out;
    if (!MakeThumbnailPicture(in, maxSide, out)) return 0;
    if (out.width < 1 || out.height < 1 || out.width > std::min(in.width, maxSide) ||
        out.height > std::min(in.height, maxSide))
        std::abort();
    if (out.pixels.size() != static_cast<size_t>(out.width) * out.height) std::abort();
    for (uint32_t p : out.pixels)
        if ((p >> 24) != 0xFF) std::abort();
    return 0;
}
