/*
 * Shrinks raw image pixels to a small opaque ARGB picture by picking the nearest source pixel,
 * with no averaging. Colour pixels are copied as they are, while grey ones are stretched so that
 * the darkest sampled value becomes black and the brightest white. Refused input returns false
 * before the output is touched.
 */
#include "app/frames/ThumbnailPicture.h"

#include <algorithm>
#include <climits>
#include <cstring>

bool MakeThumbnailPicture(const SThumbnailPixels& in, int maxSide, SThumbnailSeries& out) {
    if (!in.data || in.width <= 0 || in.height <= 0 || maxSide <= 0 ||
        (in.bytesPerPixel != 1 && in.bytesPerPixel != 2 && in.bytesPerPixel != 3))
        return false;
    // Sides beyond any image's keep the byte count's product in range.
    constexpr int kMaxSide = 1 << 24;
    if (in.width > kMaxSide || in.height > kMaxSide) return false;
    // Rows are taken as packed without padding. Two sides of 2^24 at three bytes give 3 * 2^48,
    // which fits in 64 bits.
    const int64_t need = static_cast<int64_t>(in.width) * in.height * in.bytesPerPixel;
    if (need <= 0 || in.byteSize < need) return false;
    // At least 1, so small images are never enlarged. For 512 by 256 and a maxSide of 128 it is 4,
    // giving 128 by 64, and picture pixel (10, 5) reads source pixel (40, 20).
    const double shrink = std::max(1.0, static_cast<double>(std::max(in.width, in.height)) / maxSide);
    const int w = std::max(1, static_cast<int>(in.width / shrink)), h = std::max(1, static_cast<int>(in.height / shrink));
    auto sample = [&](int x, int y) -> uint32_t {
        const int64_t at = static_cast<int64_t>(y) * in.width + x;
        if (in.bytesPerPixel == 1) return in.data[at];
        if (in.bytesPerPixel == 2) {
            uint16_t v;
            // Copied bytewise because the buffer need not be aligned for 16-bit reads; the value
            // is taken in the machine's byte order.
            std::memcpy(&v, in.data + at * 2, 2);
            return v;
        }
        const uint8_t* p = in.data + at * 3;
        return 0xFF000000u | uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
    };
    // The source pixel of each picture pixel, nearest.
    auto source = [&](int x, int y) {
        return sample(std::min(in.width - 1, static_cast<int>(x * shrink)),
                      std::min(in.height - 1, static_cast<int>(y * shrink)));
    };
    out.width = w;
    out.height = h;
    out.pixels.assign(static_cast<size_t>(w) * h, 0xFF000000u);
    if (in.bytesPerPixel == 3) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) out.pixels[static_cast<size_t>(y) * w + x] = source(x, y);
        return true;
    }
    uint32_t lo = UINT32_MAX, hi = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t v = source(x, y);
            lo = std::min(lo, v), hi = std::max(hi, v);
        }
    // A flat image would divide by zero; a range of 1 turns it all black.
    const double range = hi > lo ? static_cast<double>(hi - lo) : 1.0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Adding 0.5 rounds to nearest: with lo 100 and hi 1100, a value of 600 gives 127.5 +
            // 0.5 = 128.
            const auto g = static_cast<uint32_t>((source(x, y) - lo) * 255.0 / range + 0.5);
            out.pixels[static_cast<size_t>(y) * w + x] = 0xFF000000u | g << 16 | g << 8 | g;
        }
    return true;
}
