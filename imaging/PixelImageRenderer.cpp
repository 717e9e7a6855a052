/*
 * Turns a placement, a pixel source and a light characteristic into one render record, and runs
 * that record once for the picture and again for each layer of a tile. The three public operations
 * differ in where the pixels come from and how they are held: two pin the image, the third locks a
 * prepared buffer. Each then builds a CRenderPass, whose Prepare must succeed before Render or
 * RenderLayers is called. The record stays alive between renders, so a layer changes only source,
 * blend mode and light and inherits the rest. For a tile, the resulting status is reported last.
 */
#include "imaging/PixelImageRenderer.h"

#include <atomic>
#include <cmath>

#include "imaging/BackDIBData.h"
#include "imaging/DicomImage.h"
#include "imaging/LightCharacteristic.h"
#include "imaging/RenderImageData.h"
#include "imaging/RenderState.h"
#include "platform/OffscreenBitmap.h"

namespace {

// Borrowed pixels: the pointer holds only while the image is pinned or the buffer locked. The kind
// uses the renderer's numbering, not the image's.
struct SSource {
    const void* pixels = nullptr;
    SIZE size;
    int32_t kind = 0;
};

// Kind code of a pixel image (1 8-bit grey, 2 16-bit grey, 0 colour) as a
// renderer source kind; -1 for none.
int32_t SourceKindOf(int32_t pixelKind) {
    // A 16-bit grey image, kind 2, becomes source kind 1.
    switch (pixelKind) {
        case 1: return 0;
        case 2: return 1;
        case 0: return 2;
        default: return -1;
    }
}

// One render pass and its state. These renders are never cancelled: the
// cancel word stays 0.
class CRenderPass {
public:
    // The placement is kept by reference and the light as a plain pointer, so both must outlive
    // the pass.
    CRenderPass(const SRenderPlacement& place, CLightCharacteristic* light) : m_place(place), m_light(light) {}

    // Preparation shared by the three operations; false: nothing is rendered.
    bool Prepare(const SSource& source, const IRenderDisplayState* state, bool greyBitmap, COLORREF background,
                 SOffscreenBitmap& bitmap, int32_t interpolation, POINT regionOrigin, SIZE regionSize) {
        // Checked before the bitmap is touched, so a refused render leaves the previous bitmap as
        // it was. RenderTile and RenderTileFromBuffer rely on this test for a null light.
        if (!m_light || !m_light->GetTable() || !m_place.destRect) return false;
        const RECT& rect = *m_place.destRect;
        // The size compared is the source's own; for a prepared buffer that is the buffer's size,
        // not the image's.
        const int32_t choice =
            CPixelImageRenderer::ChooseInterpolation(interpolation, state, m_place.zoomedSize, source.size);
        // A bitmap is reused only if both colour mode and rectangle match. The rectangle includes
        // its origin, so the same size at another position is also made anew.
        if (bitmap.kind != SOffscreenBitmap::kNone && (bitmap.grey != greyBitmap || !(bitmap.rect == rect)))
            bitmap.Release();
        if (bitmap.kind == SOffscreenBitmap::kNone && !bitmap.Create(rect, greyBitmap)) return false;

        // Clears the whole record first, so without a region switch the region fields keep their
        // defaults.
        m_record = SRenderImageData{};
        SetSource(source);
        m_record.output = bitmap.bits;
        m_record.outputWidth = bitmap.width;
        m_record.outputHeight = bitmap.height;
        m_record.outputX = rect.left;
        m_record.outputY = rect.top;
        m_record.outputKind = greyBitmap ? 0 : 3;
        m_record.destX = m_place.imagePosition.x;
        m_record.destY = m_place.imagePosition.y;
        m_record.destWidth = m_place.zoomedSize.cx;
        m_record.destHeight = m_place.zoomedSize.cy;
        m_record.reservedWidth = m_place.destSize.cx;
        m_record.reservedHeight = m_place.destSize.cy;
        m_record.orientation = state ? state->GetOrientation() : 0;
        m_record.background = background;
        m_record.grey = state && state->ShowsColourAsGrey() ? 1 : 0;
        m_record.interpolation = choice - 1;
        // The record points into this object, so it must not be used after the pass is gone.
        m_record.cancel = &m_cancel;
        m_record.light = m_light;
        // A region given by the caller wins if either side is non-zero: origin 10,20 and size 100
        // x 50 give 10,20 to 110,70. With a zero size, as RenderTileFromBuffer passes, the state's
        // own clipped rectangle is used.
        if (state && state->GetRegionSwitch()) {
            m_record.regionFlag = 1;
            const RECT region =
                regionSize.cx != 0 || regionSize.cy != 0
                    ? RECT{regionOrigin.x, regionOrigin.y, regionOrigin.x + regionSize.cx,
                           regionOrigin.y + regionSize.cy}
                    : state->GetClippedImageRect(m_place.imagePosition, m_place.zoomedSize);
            m_record.regionLeft = region.left;
            m_record.regionTop = region.top;
            m_record.regionRight = region.right;
            m_record.regionBottom = region.bottom;
        }
        return true;
    }

    // Can be called repeatedly; each call draws the record as it stands and replaces the
    // remembered status.
    int32_t Render() {
        m_last = m_record.regionFlag ? QVRenderRoiData(&m_record) : QVRenderImageData(&m_record);
        return m_last;
    }

    // Every layer of every group the tile shows, in order. `image` is what a
    // kind-0 layer draws again (the image or the prepared buffer).
    void RenderLayers(const ITileRenderState& tile, const SSource& image) {
        for (const SRenderGroup* group : tile.GetRenderGroups()) {
            if (!group) continue;
            for (const SRenderLayerItem& item : group->items) {
                m_record.blendMode = item.blendMode;
                CLightCharacteristic* inverted = nullptr;
                // Set again for each layer, because the previous one may have left the record
                // pointing at a copy already released.
                m_record.light = m_light;
                if (item.kind == 0) {
                    SetSource(image);
                    // A fresh copy per pass, inverted against the caller's.
                    inverted = new CLightCharacteristic(*m_light);
                    inverted->SetInvert(inverted->GetInvert() ? 0 : 1);
                    inverted->ApplyColorize();
                    m_record.light = inverted;
                } else if (item.kind == 1) {
                    // Layer pixels are read as 8-bit grey. Destination and interpolation stay
                    // those of the picture, so a layer of any size is stretched over the same
                    // rectangle.
                    SetSource({item.pixels, {item.width, item.height}, 0});
                }
                Render();
                // Must follow Render, since until then the record still refers to the copy.
                if (inverted) inverted->Release();
            }
        }
    }

    // Reflects the latest Render only: after RenderLayers that is the last layer drawn, or the
    // picture itself if there was none.
    bool Succeeded() const { return m_last == kRenderDone; }
    int32_t Last() const { return m_last; }

private:
    void SetSource(const SSource& s) {
        m_record.sourcePixels = s.pixels;
        m_record.sourceWidth = s.size.cx;
        m_record.sourceHeight = s.size.cy;
        m_record.sourceKind = s.kind;
    }

    const SRenderPlacement& m_place;
    CLightCharacteristic* m_light;
    SRenderImageData m_record;
    std::atomic<int32_t> m_cancel{0};
    // Starts as refused, so a pass that never renders does not count as a success.
    int32_t m_last = kRenderRefused;
};

// The text layout is optional; a tile without one gets the status alone.
void TellTile(ITileRenderState& tile, int32_t status) {
    tile.SetRenderStatus(status);
    if (ITileTextLayout* layout = tile.GetTextLayout()) layout->InvalidateLine(kRendererTagKind);
}

}  // namespace

int32_t CPixelImageRenderer::ChooseInterpolation(int32_t choice, const IRenderDisplayState* state, SIZE zoomed,
                                                 SIZE image) {
    if (choice != 0) return choice;
    choice = state ? state->GetInterpolation() : 3;
    // The longer image side decides, and the width when both are equal.
    const bool wide = image.cx >= image.cy;
    const int32_t side = wide ? image.cx : image.cy;
    // An empty image would divide by zero below, so the configured choice stands.
    if (side <= 0) return choice;
    const double ratio = static_cast<double>(wide ? zoomed.cx : zoomed.cy) / side;
    // The 0.01 lifts sizes just under 1:1. A 512-pixel side shown at 507 has ratio 0.990, r = 1
    // and a difference below 0.01, so the result is 1. At 256, r is 0 and the result is 1 too; at
    // 768 the ratio 1.5 gives r = 1 but differs by 0.5, so the choice is kept.
    const int64_t r = static_cast<int64_t>(ratio + 0.01);
    if (r == 0 || (r == 1 && std::fabs(static_cast<double>(r) - ratio) < 0.01)) return 1;
    return choice;
}

bool CPixelImageRenderer::RenderFigure(CDicomImage& image, int32_t sourceKind, const SRenderPlacement& place,
                                       IFigureRenderState* figure, SOffscreenBitmap& bitmap, int32_t interpolation,
                                       CLightCharacteristic* light, POINT regionOrigin, SIZE regionSize) {
    // Comes before GetData, so the pointer is taken from a pinned image, and as the first local it
    // is destroyed last.
    CPixelPin pin(image);
    // Needed here although Prepare tests it too, because GetInvert is called on the light before
    // that.
    if (!light) return false;
    CRenderPass pass(place, light);
    const SSource source{image.GetData(), {image.GetWidth(), image.GetHeight()}, sourceKind};
    // Printed figures of an inverted picture get a white page around them.
    const COLORREF background = light->GetInvert() ? 0xFFFFFF : 0;
    if (!pass.Prepare(source, figure, false, background, bitmap, interpolation, regionOrigin, regionSize))
        return false;
    return pass.Render() == kRenderDone;
}

bool CPixelImageRenderer::RenderTile(CDicomImage& image, int32_t sourceKind, const SRenderPlacement& place,
                                     ITileRenderState* tile, SOffscreenBitmap& bitmap, int32_t interpolation,
                                     CLightCharacteristic* light, POINT regionOrigin, SIZE regionSize) {
    CPixelPin pin(image);
    CRenderPass pass(place, light);
    const SSource source{image.GetData(), {image.GetWidth(), image.GetHeight()}, sourceKind};
    // The tile may be null: the picture is then drawn on black into a colour bitmap, with no
    // layers and no status report.
    const bool grey = tile && tile->UsesGreyBitmap();
    const COLORREF background = tile ? tile->GetPanelBackgroundColor() : 0;
    if (!pass.Prepare(source, tile, grey, background, bitmap, interpolation, regionOrigin, regionSize)) return false;
    pass.Render();
    if (tile) {
        pass.RenderLayers(*tile, source);
        TellTile(*tile, pass.Last());
    }
    return pass.Succeeded();
}

bool CPixelImageRenderer::RenderTileFromBuffer(const SRenderPlacement& place, ITileRenderState* tile,
                                               CBackDIBData* buffer, SOffscreenBitmap& bitmap,
                                               CLightCharacteristic* light, int32_t interpolation) {
    if (!tile || !buffer) return false;
    // Entered and left by hand, so each return from here on needs its own LeaveCountedLock.
    buffer->EnterCountedLock();
    CRenderPass pass(place, light);
    const SSource source{buffer->pixels, {buffer->width, buffer->height}, SourceKindOf(buffer->pixelKind)};
    if (!pass.Prepare(source, tile, tile->UsesGreyBitmap(), tile->GetPanelBackgroundColor(), bitmap, interpolation,
                      {0, 0}, {0, 0})) {
        buffer->LeaveCountedLock();
        return false;
    }
    pass.Render();
    pass.RenderLayers(*tile, source);
    // Held until the layers are done, because a kind-0 layer reads the buffer again.
    buffer->LeaveCountedLock();
    // The tile gets a fixed status that marks the buffer as the source; whether the drawing worked
    // is told only by the return value.
    TellTile(*tile, kRenderStatusFromBuffer);
    return pass.Succeeded();
}
