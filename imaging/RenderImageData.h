#pragma once
// The one pixel renderer: a request record names a source image, an output
// buffer (a bottom-up device-independent bitmap, rows packed), where the
// oriented, zoomed image lies in view coordinates, and the table to show it
// through. The viewer's pixel images draw through it, and the plug-in
// interface hands the same record to plug-ins, so its layout is fixed.

#include <atomic>
#include <cstddef>
#include <cstdint>

class CLightCharacteristic;

// Renderer results.
enum : int32_t { kRenderRefused = 0, kRenderFailed32 = 9, kRenderFailed = 10, kRenderDone = 11 };

struct SRenderImageData {
    int32_t recordSize = sizeof(SRenderImageData);
    const void* sourcePixels = nullptr;
    int32_t sourceWidth = 0, sourceHeight = 0;
    int32_t sourceKind = 0;  // 0 mono 8-bit, 1 mono 16-bit, 2 colour (3 bytes)
    void* output = nullptr;
    int32_t outputWidth = 0, outputHeight = 0;
    int32_t outputX = 0, outputY = 0;  // the buffer's top-left corner in view coordinates
    int32_t outputKind = 0;           // 0 8-bit grey, 1 16-bit, 2 24-bit colour, 3 32-bit colour
    int32_t destX = 0, destY = 0, destWidth = 0, destHeight = 0;
    uint8_t regionFlag = 0;  // not read by the renderers
    int32_t regionLeft = 0, regionTop = 0, regionRight = 0, regionBottom = 0;
    int32_t reservedWidth = 0, reservedHeight = 0;
    int32_t orientation = 0;
    uint32_t background = 0;  // 0x00BBGGRR
    int32_t grey = 0;         // a colour source drawn as grey
    int32_t interpolation = 0;  // 0 nearest, 1 area average when shrinking else bilinear, 2 bilinear
    int64_t reserved64 = 0;
    uint8_t threeByteOutput = 0;  // output kind 3 writes 3-byte pixels
    uint8_t reservedByte = 0;
    // 2 stops the area average between rows; shared with the thread that
    // cancels, hence atomic (the same storage as an int32).
    const std::atomic<int32_t>* cancel = nullptr;
    const void* lut = nullptr;  // one entry per sample value (65536 for 16-bit samples)
    CLightCharacteristic* light = nullptr;  // when set, its table replaces lut
    int32_t blendMode = 0;  // 0 set, 1 alpha, 2 blend, 3 dim; the region renderer clears first in 0
    void* reservedPointer = nullptr;
};

static_assert(sizeof(std::atomic<int32_t>) == sizeof(int32_t) && std::atomic<int32_t>::is_always_lock_free);
static_assert(sizeof(void*) != 8 || sizeof(SRenderImageData) == 176, "the plug-in record is 176 bytes");

// Render the whole request / only inside the region rectangle.
extern "C" int32_t QVRenderImageData(SRenderImageData* record);
// The whole request, nearest neighbour sampled at pixel centres (the
// plug-ins' simple draw form).
int32_t RenderImageDataCentred(SRenderImageData* record);
extern "C" int32_t QVRenderRoiData(SRenderImageData* record);
