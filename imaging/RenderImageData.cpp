/*
 * Checks a render record, chooses the table and the pixel classes for its source and output kinds,
 * and runs one resampling job for it. Control passes from an entry point through Render, and
 * usually ForSource, to RunKernel, which places the image and calls ResampleImage. Render makes
 * every refusal before a kernel starts, so the inner steps rely on its checks.
 */
#include "imaging/RenderImageData.h"

#include <cstdint>
#include <type_traits>

#include "imaging/ImagingHost.h"
#include "imaging/LightCharacteristic.h"
#include "imaging/Placement.h"
#include "imaging/RenderPool.h"
#include "imaging/Resample.h"

namespace {

// Placement, then one resampling job for the combination. 1 when drawn, also
// when nothing of the image is visible.
template <class S, class W, class D>
int RunKernel(const SRenderImageData& r, const void* lut, bool region, bool centred) {
    // The light's own narrowed table where the job reads that table.
    const SNarrowTable* narrow = r.light && lut == r.light->GetTable() ? r.light->GetSampleTable() : nullptr;
    SResampleJob job;
    const SIZE source{r.sourceWidth, r.sourceHeight};
    const SIZE output{r.outputWidth, r.outputHeight};
    const POINT position{r.destX, r.destY};
    const POINT origin{r.outputX, r.outputY};
    SIZE zoomed{r.destWidth, r.destHeight};
    int visible = 0;
    if (region)
        SetupRegionPlacement(sizeof(D), source, r.output, output, position, zoomed, origin,
                             RECT{r.regionLeft, r.regionTop, r.regionRight, r.regionBottom}, r.orientation,
                             r.background, job, visible, r.blendMode == 0);
    else
        SetupImagePlacement(sizeof(D), source, r.output, output, position, zoomed, origin, r.orientation,
                            r.background, job, visible);
    if (!visible) return 1;
    job.sourcePixels = static_cast<const uint8_t*>(r.sourcePixels);
    job.sourceSize = source;
    job.zoomedSize = zoomed;
    job.lut = lut;
    // For other combinations, the tone classes included, sampleTable stays null and each band
    // takes its own.
    if constexpr (std::is_same_v<S, CPixelM16> && (std::is_same_v<D, CPixelM08> || std::is_same_v<D, CPixelC32> ||
                                                    std::is_same_v<D, CPixelC32Grey>))
        job.sampleTable = narrow;
    // Stands in when the record has no cancel state: it stays 0, so it never reads as 2. It must
    // outlive the bands, which it does because ResampleImage waits for them.
    std::atomic<int32_t> ownCancel{0};
    job.cancelState = r.cancel ? r.cancel : &ownCancel;
    job.blendMode = r.blendMode;
    job.centredNearest = centred;
    CRenderPool* pool = RenderPool;
    // Only the user interface thread spreads its work over the pool; other threads, and a process
    // without a pool, render inline as one band.
    job.bandCount = pool && ImagingHost().IsUserInterfaceThread() ? static_cast<int32_t>(pool->GetWorkerCount()) : 1;
    return ResampleImage<S, W, D>(job, r.interpolation);
}

template <class D, class DGrey>
int ForSource(const SRenderImageData& r, const void* lut, bool region, bool centred) {
    // Render has limited sourceKind to 0 to 2, so default means colour. The grey switch matters
    // only there.
    switch (r.sourceKind) {
        case 0: return RunKernel<CPixelM08, CPixelDDD, D>(r, lut, region, centred);
        case 1: return RunKernel<CPixelM16, CPixelDDD, D>(r, lut, region, centred);
        default:
            return r.grey ? RunKernel<CPixelC08, CPixelCCC, DGrey>(r, lut, region, centred)
                          : RunKernel<CPixelC08, CPixelCCC, D>(r, lut, region, centred);
    }
}

int32_t Render(SRenderImageData* r, bool region, bool centred = false) {
    if (!r || !r->sourcePixels || !r->output) return kRenderRefused;
    if (r->sourceKind < 0 || r->sourceKind > 2 || r->sourceWidth <= 0 || r->sourceHeight <= 0 ||
        r->outputWidth <= 0 || r->outputHeight <= 0)
        return kRenderRefused;
    // Records come from plug-ins too: an unknown orientation, a negative
    // displayed size or rectangles whose far edges leave the 32-bit range
    // are refused rather than placed.
    if (r->orientation < 0 || r->orientation > 7 || r->destWidth < 0 || r->destHeight < 0) return kRenderRefused;
    // The sums are made in 64 bits so that they cannot wrap before the test: outputX 2147483000
    // with width 1000 gives 2147484000, above INT32_MAX, and is refused.
    const auto fits = [](int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; };
    if (!fits(int64_t{r->outputX} + r->outputWidth) || !fits(int64_t{r->outputY} + r->outputHeight) ||
        !fits(int64_t{r->destX} + r->destWidth) || !fits(int64_t{r->destY} + r->destHeight) ||
        !fits(int64_t{r->sourceWidth} + r->sourceHeight) || !fits(int64_t{r->destWidth} + r->destHeight))
        return kRenderRefused;
    const void* lut = r->lut;
    int32_t tableKind = 0;
    // The light's table replaces the record's even when it is null; the request then counts as
    // having no table.
    if (r->light) {
        lut = r->light->GetTable();
        tableKind = r->light->GetTableKind();
        // A table shorter than the sample range would be read past its end.
        const int32_t needed = r->sourceKind == 1 ? 65536 : 256;
        if (lut && r->light->GetTableEntries() < needed) return kRenderRefused;
    }
    const int32_t sk = r->sourceKind, ok = r->outputKind;
    // Without a table samples are copied unchanged, so the formats must match: 8-bit to kind 0,
    // 16-bit to kind 1, colour to kind 2 or 3. A 16-bit source for 32-bit output is refused here.
    if (!lut && (sk == 2 ? ok != 2 && ok != 3 : ok != sk)) return kRenderRefused;
    switch (ok) {
        // A kernel's 1 makes 10 + 1 = kRenderDone, and its 0 leaves kRenderFailed.
        case 0: return kRenderFailed + ForSource<CPixelM08, CPixelM08>(*r, lut, region, centred);
        case 1:
            if (sk != 1) return kRenderRefused;
            return kRenderFailed + RunKernel<CPixelM16, CPixelDDD, CPixelM16>(*r, lut, region, centred);
        case 2:
            // Mono sources are refused for 24-bit output even with a table; they reach 3-byte
            // pixels through kind 3 with threeByteOutput.
            if (sk != 2) return kRenderRefused;
            return kRenderFailed + ForSource<CPixelC08, CPixelC08Grey>(*r, lut, region, centred);
        case 3: {
            int done;
            if (r->threeByteOutput)
                done = ForSource<CPixelC08, CPixelC08Grey>(*r, lut, region, centred);
            else if (r->light && (tableKind == 2 || tableKind == 3))
                done = ForSource<CPixelC32Tone, CPixelC32GreyTone>(*r, lut, region, centred);
            else
                done = ForSource<CPixelC32, CPixelC32Grey>(*r, lut, region, centred);
            // This output kind reports failure as 9 instead of 10, so the sum used above does not
            // fit.
            return done ? kRenderDone : kRenderFailed32;
        }
        default: return kRenderRefused;
    }
}

}  // namespace

extern "C" int32_t QVRenderImageData(SRenderImageData* record) { return Render(record, false); }
extern "C" int32_t QVRenderRoiData(SRenderImageData* record) { return Render(record, true); }
int32_t RenderImageDataCentred(SRenderImageData* record) { return Render(record, false, true); }
