#pragma once
// Resampling of a typed source image into a display buffer: one request is one
// SResampleJob (its geometry comes from the placement set-up). ResampleImage
// picks the direct-copy, nearest-neighbour, bilinear or area-average kernel
// and runs it inline or as one horizontal band per render worker.
//
// Every kernel exists once per combination of source, work and destination
// pixel class, so no inner loop calls a virtual function or switches on a
// pixel kind.

#include <atomic>
#include <cstdint>

#include "imaging/PixelTypes.h"
#include "platform/Types.h"

struct SResampleJob {
    const uint8_t* sourcePixels = nullptr;  // top row first, packed
    SIZE sourceSize;
    SIZE zoomedSize;           // whole zoomed image, source-aligned
    // Entries of the destination's width, one per sample value (65536 for
    // 16-bit samples into bytes); null: samples copied.
    const void* lut = nullptr;
    double scale = 1.0;
    int32_t runLength = 0;
    int32_t runCount = 0;
    int32_t sourceX0 = 0;
    int32_t sourceX1 = 0;
    int32_t sourceSpan = 0;
    int32_t sourceY0 = 0;
    int32_t zoomX0 = 0, zoomX1 = 0;
    int32_t zoomY0 = 0, zoomY1 = 0;
    void* destStart = nullptr;  // destination pixel of the first pixel of the first run
    int32_t pixelStep = 1;      // in destination pixels
    int32_t runStep = 0;        // added after a run's last pixel step
    const std::atomic<int32_t>* cancelState = nullptr;  // the area average stops when it reads 2
    int32_t bandCount = 1;
    // Output pixels a band gets at least: below that, handing a band to a
    // worker costs more than it saves.
    int32_t minBandPixels = 16384;
    int32_t blendMode = 0;
    // The narrowed form of a 16-bit sample's byte table, where ResampleImage
    // has taken it for all bands; null: each band takes its own.
    const struct SNarrowTable* sampleTable = nullptr;
    // Nearest neighbour at pixel centres: zoomed pixel z shows source pixel
    // floor((z + 0.5) * N / M), as the bilinear kernel places its samples;
    // otherwise the stepping of the display's kernel.
    bool centredNearest = false;
};

enum EResampleKernel : int { kResampleDirect, kResampleNearest, kResampleBilinear, kResampleArea };

// Mode 0 (and unknown modes): nearest neighbour; 1: area average when either
// axis shrinks, else bilinear; 2: bilinear. Equal sizes always copy directly.
EResampleKernel ChooseResampleKernel(const SResampleJob& job, int mode);

// Runs of band `band` of `bandCount`: [runCount*band/bandCount, runCount*(band+1)/bandCount).
inline void BandRuns(int32_t runCount, int32_t band, int32_t bandCount, int32_t& first, int32_t& end) {
    first = static_cast<int32_t>(static_cast<int64_t>(runCount) * band / bandCount);
    end = static_cast<int32_t>(static_cast<int64_t>(runCount) * (band + 1) / bandCount);
}

// count pixels of row y from column x0: a pointer into the image when the span
// lies inside it, else the caller's scratch row, zero-padded.
template <class S>
const S* FetchSourceRow(const uint8_t* sourcePixels, SIZE sourceSize, int32_t x0, int32_t y, int32_t count,
                        S* scratch);

template <class S, class W, class D>
void ResampleDirectCopy(const SResampleJob& job, int32_t band, int32_t bandCount);
template <class S, class W, class D>
void ResampleNearest(const SResampleJob& job, int32_t band, int32_t bandCount);
template <class S, class W, class D>
void ResampleBilinear(const SResampleJob& job, int32_t band, int32_t bandCount);
template <class S, class W, class D>
void ResampleSmaller(const SResampleJob& job, int32_t band, int32_t bandCount);

// The whole request: inline when bandCount < 2 or there is no render pool,
// else one band per worker, waiting (without pumping) until all are done.
template <class S, class W, class D>
int ResampleImage(const SResampleJob& job, int mode);

// Unit bookkeeping of the area average, bounded so that a pixel's weights
// (c*u) stay below 0x01010101 units: colour sums of 255*weight then fit in 32
// bits, as the original accumulators needed.
struct SAreaUnits {
    int64_t u, v, c, d, w, A, B;
};
SAreaUnits AreaUnitsFor(const SResampleJob& job);

// The sixteen source/work/destination combinations.
#define QV_RESAMPLE_COMBINATIONS(X)                                                                  \
    X(CPixelM08, CPixelDDD, CPixelM08)                                                               \
    X(CPixelM16, CPixelDDD, CPixelM08)                                                               \
    X(CPixelC08, CPixelCCC, CPixelM08)                                                               \
    X(CPixelM08, CPixelDDD, CPixelC32Tone)                                                           \
    X(CPixelM16, CPixelDDD, CPixelC32Tone)                                                           \
    X(CPixelC08, CPixelCCC, CPixelC32GreyTone)                                                       \
    X(CPixelC08, CPixelCCC, CPixelC32Tone)                                                           \
    X(CPixelM08, CPixelDDD, CPixelC32)                                                               \
    X(CPixelM16, CPixelDDD, CPixelC32)                                                               \
    X(CPixelC08, CPixelCCC, CPixelC32Grey)                                                           \
    X(CPixelC08, CPixelCCC, CPixelC32)                                                               \
    X(CPixelM08, CPixelDDD, CPixelC08)                                                               \
    X(CPixelM16, CPixelDDD, CPixelC08)                                                               \
    X(CPixelC08, CPixelCCC, CPixelC08Grey)                                                           \
    X(CPixelC08, CPixelCCC, CPixelC08)                                                               \
    X(CPixelM16, CPixelDDD, CPixelM16)

#define QV_DECLARE_RESAMPLE(S, W, D)                                                       \
    extern template void ResampleDirectCopy<S, W, D>(const SResampleJob&, int32_t, int32_t); \
    extern template void ResampleNearest<S, W, D>(const SResampleJob&, int32_t, int32_t);    \
    extern template void ResampleBilinear<S, W, D>(const SResampleJob&, int32_t, int32_t);   \
    extern template void ResampleSmaller<S, W, D>(const SResampleJob&, int32_t, int32_t);    \
    extern template int ResampleImage<S, W, D>(const SResampleJob&, int);
QV_RESAMPLE_COMBINATIONS(QV_DECLARE_RESAMPLE)
#undef QV_DECLARE_RESAMPLE
