/*
 * Holds the resampling steps that depend on neither the work nor the destination pixel class:
 * fetching a source row, choosing the kernel and setting up the area average's units.
 */
#include "imaging/Resample.h"

#include <algorithm>
#include <cstring>

// ---------------------------------------------------------------- row fetch

template <class S>
const S* FetchSourceRow(const uint8_t* sourcePixels, SIZE size, int32_t x0, int32_t y, int32_t count, S* scratch) {
    const auto* image = reinterpret_cast<const S*>(sourcePixels);
    if (x0 >= 0 && static_cast<int64_t>(x0) + count <= size.cx && y >= 0 && y < size.cy)
        return image + static_cast<int64_t>(y) * size.cx + x0;
    // A negative count would turn into a huge size in the memset below.
    if (count <= 0) return scratch;
    std::memset(static_cast<void*>(scratch), 0, sizeof(S) * static_cast<size_t>(count));
    if (y < 0 || y >= size.cy) return scratch;
    const int64_t from = std::max<int64_t>(x0, 0);
    const int64_t to = std::min<int64_t>(static_cast<int64_t>(x0) + count, size.cx);
    // With width 10, x0 -2 and count 5, from is 0 and to is 3: three pixels land at scratch + 2,
    // after two zero ones. A span wholly beside the image copies nothing.
    if (to > from)
        std::memcpy(static_cast<void*>(scratch + (from - x0)), image + static_cast<int64_t>(y) * size.cx + from,
                    sizeof(S) * static_cast<size_t>(to - from));
    return scratch;
}

// The template body is visible only here, so each source pixel class needs its instantiation.
template const CPixelM08* FetchSourceRow(const uint8_t*, SIZE, int32_t, int32_t, int32_t, CPixelM08*);
template const CPixelM16* FetchSourceRow(const uint8_t*, SIZE, int32_t, int32_t, int32_t, CPixelM16*);
template const CPixelC08* FetchSourceRow(const uint8_t*, SIZE, int32_t, int32_t, int32_t, CPixelC08*);

EResampleKernel ChooseResampleKernel(const SResampleJob& job, int mode) {
    if (job.zoomedSize == job.sourceSize) return kResampleDirect;
    if (mode == 1)
        return (job.zoomedSize.cx < job.sourceSize.cx || job.zoomedSize.cy < job.sourceSize.cy) ? kResampleArea
                                                                                               : kResampleBilinear;
    if (mode == 2) return kResampleBilinear;
    return kResampleNearest;
}

SAreaUnits AreaUnitsFor(const SResampleJob& job) {
    SAreaUnits s{};
    s.u = job.sourceSize.cx;
    s.v = job.zoomedSize.cx;
    s.c = job.sourceSize.cy;
    s.d = job.zoomedSize.cy;
    s.w = s.u * s.c;
    // Across, a source pixel is v units wide and a zoomed pixel u. B is what remains of the source
    // pixel in which zoomX0 starts: for u 10, v 4 and zoomX0 1 it is 4 - 10 % 4 = 2. A is the same
    // for rows. Both zoomed sizes must be non-zero, as they divide.
    s.B = s.v - (static_cast<int64_t>(job.zoomX0) * s.u) % s.v;
    s.A = s.d - (static_cast<int64_t>(job.zoomY0) * s.c) % s.d;
    // Halving stops short of a zero unit count, which would stall the stepping.
    while (s.w >= 0x01010101) {
        bool halved = false;
        if (s.c >= 2 && s.d >= 2) {
            s.w /= 2, s.A /= 2, s.c /= 2, s.d /= 2;
            halved = true;
        }
        // The columns are halved only if halving the rows was not enough: 5000 by 4000 gives w
        // 20000000, and one halving of the rows brings it to 10000000, below the limit of
        // 16843009.
        if (s.w >= 0x01010101 && s.u >= 2 && s.v >= 2) {
            s.w /= 2, s.B /= 2, s.u /= 2, s.v /= 2;
            halved = true;
        }
        if (!halved) break;
    }
    return s;
}
