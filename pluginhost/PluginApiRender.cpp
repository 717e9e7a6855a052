// The renderer's argument forms for plug-ins: each builds the render record
// of imaging/RenderImageData.h on the stack and hands it to the one
// renderer (QVRenderImageData, QVRenderRoiData), which checks it. They
// serve every thread, as the renderer does.

#include <atomic>
#include <cstdint>

#include "imaging/RenderImageData.h"
#include "pluginhost/PluginApiGuard.h"
#include "pluginhost/api/QVPluginApi.h"

namespace {

// The record of the plain forms: no cancel (a zero word of the caller's
// frame), no table object, compose mode 0.
SRenderImageData Record(const void* source, int sw, int sh, int sourceKind, void* output, int ow, int oh, int ox,
                        int oy, int outputKind, int dx, int dy, int dw, int dh, int reservedWidth,
                        int reservedHeight, int orientation, int background, int grey, const void* table,
                        int interpolation, int64_t reserved64, int threeByte, int reservedByte) {
    // Fields not assigned in this function (cancel, light, blendMode, reservedPointer and the
    // region fields) keep whatever the record's own construction gives them. The Ex and Roi forms
    // fill theirs in after this returns, so a new field belongs here only if all five entry points
    // take it.
    SRenderImageData r;
    // Only the pointers are kept, here and for the output and the table, so the caller's buffers
    // must stay alive until the render call returns.
    r.sourcePixels = source;
    r.sourceWidth = sw, r.sourceHeight = sh, r.sourceKind = sourceKind;
    r.output = output;
    r.outputWidth = ow, r.outputHeight = oh, r.outputX = ox, r.outputY = oy, r.outputKind = outputKind;
    r.destX = dx, r.destY = dy, r.destWidth = dw, r.destHeight = dh;
    r.reservedWidth = reservedWidth, r.reservedHeight = reservedHeight;
    r.orientation = orientation;
    // The bits of the signed colour are carried over unchanged: -1 becomes 0xFFFFFFFF.
    r.background = static_cast<uint32_t>(background);
    r.grey = grey;
    r.lut = table;
    r.interpolation = interpolation;
    r.reserved64 = reserved64;
    // Compared with zero before narrowing, so that 256, whose low byte is 0, still counts as set.
    r.threeByteOutput = static_cast<uint8_t>(threeByte != 0);
    // Narrowed without such a test: only the low eight bits survive, so 256 arrives as 0 and 511
    // as 255.
    r.reservedByte = static_cast<uint8_t>(reservedByte);
    return r;
}

// `region` alone picks the renderer's entry and does not touch the record's regionFlag. A caller
// passing true sets that flag itself, and the two must agree.
int32_t Guarded(const char* name, SRenderImageData& record, bool region) {
    return PluginApiGuardedAnyThread(name, int32_t{kRenderRefused},
                                     [&] { return region ? QVRenderRoiData(&record) : QVRenderImageData(&record); });
}

// QVImageDraw's codes, for a buffer whose first stored row is the
// picture's top, as the renderer's (-1, refused, outside 0-7).
int ImageDrawOrientation(int code) {
    // The table swaps codes in pairs, 0 with 6, 1 with 5, 2 with 4 and 3 with 7, so applying it
    // twice gives the first code back. An edit to one entry needs the matching edit to its
    // partner.
    static constexpr int kFlipped[8] = {6, 5, 4, 7, 2, 1, 0, 3};
    // The range test runs before the lookup, so a code such as 8 or -3 never indexes the table.
    return code >= 0 && code < 8 ? kFlipped[code] : -1;
}

}  // namespace

extern "C" {

// Unlike the other forms this one translates its orientation code and calls the centred renderer
// directly instead of going through Guarded.
int QVImageDraw(const void* source, int sw, int sh, int sourceKind, void* output, int ow, int oh, int outputKind, int dx,
                int dy, int dw, int dh, int orientation, int background, int grey, const void* table,
                int interpolation) {
    // The fixed arguments are an output offset of 0, 0, the destination size repeated as the
    // reserved size, and at the end reserved64 0, three-byte output on and reservedByte 0.
    SRenderImageData r = Record(source, sw, sh, sourceKind, output, ow, oh, 0, 0, outputKind, dx, dy, dw, dh, dw, dh,
                                ImageDrawOrientation(orientation), background, grey, table, interpolation, 0, 1, 0);
    // The simple form samples at pixel centres: a shrunk image keeps its
    // first and last columns' neighbours alike, an enlarged one gives every
    // source pixel an equal share.
    const int32_t done = PluginApiGuardedAnyThread("QVImageDraw", int32_t{kRenderRefused},
                                                   [&] { return RenderImageDataCentred(&r); });
    // The renderer's codes are folded into two: 1 for done, 0 for any other outcome, a refusal
    // included.
    return done == kRenderDone ? 1 : 0;
}

// The orientation goes into the record untranslated: code 0 stays 0 here, while QVImageDraw turns
// it into 6.
int QVRenderImage(const void* source, int sw, int sh, int sourceKind, void* output, int ow, int oh, int ox, int oy,
                  int outputKind, int dx, int dy, int dw, int dh, int reservedWidth, int reservedHeight,
                  int orientation, int background, int grey, const void* table, int interpolation,
                  int64_t reserved64, int threeByte, int reservedByte) {
    SRenderImageData r = Record(source, sw, sh, sourceKind, output, ow, oh, ox, oy, outputKind, dx, dy, dw, dh,
                                reservedWidth, reservedHeight, orientation, background, grey, table, interpolation,
                                reserved64, threeByte, reservedByte);
    // The caller gets the renderer's own code, to be compared with kRenderDone and not tested as
    // true or false.
    return Guarded("QVRenderImage", r, false);
}

int QVRenderImageEx(const void* source, int sw, int sh, int sourceKind, void* output, int ow, int oh, int ox, int oy,
                    int outputKind, int dx, int dy, int dw, int dh, int reservedWidth, int reservedHeight,
                    int orientation, int background, int grey, const void* table, int interpolation,
                    int64_t reserved64, int threeByte, int reservedByte, const std::atomic<int32_t>* cancel,
                    CLightCharacteristic* light, int compose, void* reservedPointer) {
    SRenderImageData r = Record(source, sw, sh, sourceKind, output, ow, oh, ox, oy, outputKind, dx, dy, dw, dh,
                                reservedWidth, reservedHeight, orientation, background, grey, table, interpolation,
                                reserved64, threeByte, reservedByte);
    // The address of the flag is stored, not its value, so another thread can change it during the
    // render. It must outlive the call.
    r.cancel = cancel;
    r.light = light;
    // The `compose` argument lands in the field named blendMode.
    r.blendMode = compose;
    r.reservedPointer = reservedPointer;
    return Guarded("QVRenderImageEx", r, false);
}

int QVRenderRoi(const void* source, int sw, int sh, int sourceKind, void* output, int ow, int oh, int ox, int oy,
                int outputKind, int dx, int dy, int dw, int dh, int left, int top, int right, int bottom,
                int reservedWidth, int reservedHeight, int orientation, int background, int grey, const void* table,
                int interpolation, int64_t reserved64, int threeByte, int reservedByte) {
    SRenderImageData r = Record(source, sw, sh, sourceKind, output, ow, oh, ox, oy, outputKind, dx, dy, dw, dh,
                                reservedWidth, reservedHeight, orientation, background, grey, table, interpolation,
                                reserved64, threeByte, reservedByte);
    r.regionFlag = 1;
    // The four edges are copied as given, with no ordering or clipping to the source or output at
    // this point.
    r.regionLeft = left, r.regionTop = top, r.regionRight = right, r.regionBottom = bottom;
    return Guarded("QVRenderRoi", r, true);
}

int QVRenderRoiEx(const void* source, int sw, int sh, int sourceKind, void* output, int ow, int oh, int ox, int oy,
                  int outputKind, int dx, int dy, int dw, int dh, int left, int top, int right, int bottom,
                  int reservedWidth, int reservedHeight, int orientation, int background, int grey, const void* table,
                  int interpolation, int64_t reserved64, int threeByte, int reservedByte,
                  const std::atomic<int32_t>* cancel, CLightCharacteristic* light, int compose,
                  void* reservedPointer) {
    SRenderImageData r = Record(source, sw, sh, sourceKind, output, ow, oh, ox, oy, outputKind, dx, dy, dw, dh,
                                reservedWidth, reservedHeight, orientation, background, grey, table, interpolation,
                                reserved64, threeByte, reservedByte);
    // The region and the four extra fields have to be in place before Guarded, since the renderer
    // reads the record inside that call.
    r.regionFlag = 1;
    r.regionLeft = left, r.regionTop = top, r.regionRight = right, r.regionBottom = bottom;
    r.cancel = cancel;
    r.light = light;
    r.blendMode = compose;
    r.reservedPointer = reservedPointer;
    return Guarded("QVRenderRoiEx", r, true);
}
}
