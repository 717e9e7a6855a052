// Drawing a tile: rendering its image into an off-screen bitmap (or drawing
// it from a prepared buffer), the overlay layers in their order, one blit,
// and the copy to the clipboard; and what the renderer reads of the tile.
#include <algorithm>

#include "dicom/DcvImage.h"
#include "imaging/BackDIBData.h"
#include "imaging/DicomImage.h"
#include "imaging/DicomImagePixels.h"
#include "imaging/LightCharacteristic.h"
#include "platform/Gdi.h"
#include "platform/Graphics.h"
#include "platform/OffscreenBitmap.h"
#include "viewport/ImagePanel.h"
#include "viewport/StackRuler.h"
#include "viewport/ThumbnailPanelManager.h"
#include "viewport/TileCornerTexts.h"
#include "viewport/TileImg.h"
#include "viewport/TileOverlays.h"
#include "widgets/ToolbarMetrics.h"

namespace {

// Does nothing without a device context. The brush belongs to this call and is deleted after the
// fill, so repeated paints do not pile up GDI handles.
void FillBackground(HDC dc, const RECT& rect, COLORREF colour) {
    if (dc == nullptr) return;
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &rect, brush);
    DeleteObject(brush);
}

// A paint's render mode (1 area average when shrinking, else bilinear; 2
// bilinear; 3 nearest neighbour) as the pixel images' interpolation choice
// (one more than the render record's mode: 0 nearest, 1 smooth, 2 bilinear).
int32_t ChoiceOfRenderMode(int mode) { return mode == 3 ? 1 : mode == 2 ? 3 : 2; }

// The light's table is made on first use.
bool HasTable(CLightCharacteristic* light) {
    // ApplyColorize is tried only when GetTable yields nothing. False means there is nothing to
    // map pixel values with, and the callers stop before rendering.
    return light != nullptr && (light->GetTable() != nullptr || light->ApplyColorize() != nullptr);
}

// With no host there is nobody to suspend painting, so the answer is false.
bool PaintingSuspended() {
    ITileHost* host = GetTileHost();
    return host != nullptr && host->IsPaintSuspended();
}

// Pins a prepared buffer for one paint: a reference and a hold.
class CBufferPin {
public:
    // A null buffer is accepted and makes the pin empty, so Draw can pin both of its buffers
    // without testing them first.
    explicit CBufferPin(CBackDIBData* buffer) : m_buffer(buffer) {
        if (m_buffer == nullptr) return;
        m_buffer->AddRef();
        m_buffer->EnterCountedLock();
    }
    // Undone in reverse order: the hold is left while the reference still keeps the buffer alive,
    // because Release may drop the last one.
    ~CBufferPin() {
        if (m_buffer == nullptr) return;
        m_buffer->LeaveCountedLock();
        m_buffer->Release();
    }
    // A copy would leave the lock and release the reference a second time.
    CBufferPin(const CBufferPin&) = delete;
    CBufferPin& operator=(const CBufferPin&) = delete;
    // Hands out the buffer only when its state is ready and it has pixels. Null sends the caller
    // on to its next choice, so a pinned buffer is not necessarily a drawable one.
    CBackDIBData* Ready() const {
        return m_buffer != nullptr && m_buffer->GetState() == CBackDIBData::kReady && m_buffer->pixels != nullptr
                   ? m_buffer
                   : nullptr;
    }

private:
    CBackDIBData* m_buffer;
};

}  // namespace

// Overlays draw on panels of a main frame's page and the fixed hosts.
bool OverlayDisplayState(int state) { return state == 3 || state == 5 || state == 7 || state == 9; }

// Resampling mode 2 is nearest-neighbour; the renderer's choices are one more
// than the mode.
int32_t CTileImg::GetInterpolation() const { return std::clamp(m_nStretchMode + 1, 1, 3); }

// Without a panel the colour is 0, which is black as a COLORREF.
COLORREF CTileImg::GetPanelBackgroundColor() const { return m_pPanel != nullptr ? m_pPanel->m_crBackground : 0; }

// Renders the bare tile into the caller's bitmap at the tile's current origin and sizes: no
// overlays, no blit. False means nothing was rendered.
bool CTileImg::Render(SOffscreenBitmap& bitmap, const RECT& rect) {
    if (m_pImage == nullptr) return false;
    // The processed copy's image when the tile shows one.
    CDicomImage* pixels = ChoosePixelImage();
    // Goes on only when the chosen image is the tile's own pixel image; a tile that shows another
    // one is refused here.
    if (pixels == nullptr || pixels != m_pPixelImage) return false;
    RebuildLightCharacteristic();
    if (m_pLightChar == nullptr) return false;
    if (m_pLightChar->GetTable() == nullptr && m_pLightChar->ApplyColorize() == nullptr) return false;
    // Stretch mode 2 becomes paint mode 3, hence choice 1 (nearest); any other becomes mode 1,
    // hence choice 2 (smooth).
    return pixels->RenderTile(m_ptOrigin, m_sizeDisplayed, m_sizeView, &rect, this, bitmap,
                              ChoiceOfRenderMode(m_nStretchMode == 2 ? 3 : 1),
                              m_pLightChar, POINT{}, SIZE{});
}

// Falls back to 1.0, so sizes multiplied by the result stay unscaled when there is no panel or no
// metrics.
double CTileImg::GetUIScale() const {
    if (m_pPanel == nullptr || m_pPanel->m_pMetrics == nullptr) return 1.0;
    return m_pPanel->m_pMetrics->GetUIScale();
}

// DrawOverlays asks this before the layers that need the finished image, such as the rulers, DICOM
// overlays and annotations.
bool CTileImg::IsImageComplete() const {
    return m_pPixelImage != nullptr && m_pPixelImage->GetHeight() > 0 && m_pPixelImage->IsPixelSourceComplete();
}

// Paints the tile to the device, from a prepared buffer when one fits, else by a full render.
// Returns 0 when nothing was drawn, 1 when the image was drawn or the background filled, and 2
// when the overlay step succeeded too.
int CTileImg::Draw(HDC dc, const RECT& rect, SOffscreenBitmap* bitmap) {
    if (m_pPixelImage == nullptr) return 0;
    ITileHost* host = GetTileHost();
    // Held from before the two buffer pointers are read until the drawing is done. There is no
    // return between here and the Unlock below; one added there would leave the section locked.
    LockSectionPumping(m_csBackDIB);
    CBufferPin pending(m_pBackDIBPending);
    CBufferPin ready(m_pBackDIBReady);
    // Odd orientations are quarter turns, so the displayed width runs along the image's height. An
    // image of 1000 x 500 shown turned at 250 x 500 gives dw 500 and dh 250, a factor of 0.5 on
    // both axes.
    const bool quarter = (m_nOrientation & 1) != 0;
    const double dw = quarter ? m_sizeDisplayed.cy : m_sizeDisplayed.cx;
    const double dh = quarter ? m_sizeDisplayed.cx : m_sizeDisplayed.cy;
    // Both axes must be below 1.0. At full size or larger the prepared buffers are passed over and
    // the image is rendered directly.
    const bool shrinking = dw / m_pPixelImage->GetWidth() < 1.0 && dh / m_pPixelImage->GetHeight() < 1.0;
    // The pending buffer wins over the ready one when both can be drawn; with neither, the full
    // render below takes over.
    CBackDIBData* buffer = shrinking ? (pending.Ready() != nullptr ? pending.Ready() : ready.Ready()) : nullptr;
    int result;
    if (buffer != nullptr) {
        // This call blits to the device itself, even when a bitmap is passed, which is why only
        // the other branch blits here.
        result = DrawFromPreparedBuffer(dc, m_ptOrigin, m_sizeDisplayed, m_sizeView, rect, buffer,
                                        m_nStretchMode == 2 ? 3 : 1, GetUIScale(), bitmap);
    } else {
        int mode = 1;
        // Stretch mode 2 paints with nearest neighbour, unless the host has switched the prepared
        // buffers off; then it is bilinear.
        if (m_nStretchMode == 2) mode = host != nullptr && host->IsBackDIBDisabled() ? 2 : 3;
        result = Render(dc, m_ptOrigin, m_sizeDisplayed, m_sizeView, rect, 2, mode, GetUIScale(), nullptr, false,
                        nullptr, bitmap);
        // Render blits only a bitmap of its own. When the caller supplied one, the blit is left to
        // this line.
        if (bitmap != nullptr && result != 0) bitmap->Blit(dc);
    }
    m_csBackDIB.Unlock();
    // The image is marked on its first successful draw. A result of 0 leaves it unviewed, and
    // later paints skip the block, so the thumbnails are told once.
    if (result != 0 && m_pImage != nullptr && !m_pImage->IsViewed()) {
        m_pImage->SetViewed();
        // The strip's viewed icons change with this paint, not a hang later.
        if (CThumbnailPanelManager* thumbnails = GetThumbnailPanelManager()) thumbnails->ImageViewed(*m_pImage);
    }
    return result;
}

// Full render: pixels, crop frame, region tool, overlays, region tool again, rubber band. A null
// light means the tile's own, a null other the tile's chosen image, and a null bitmap a local one
// that is blitted here. Returns 0 on failure, 1 for the image and 2 when the overlay step
// succeeded as well.
int CTileImg::Render(HDC dc, POINT origin, SIZE displayed, SIZE view, const RECT& rect, int mask, int mode,
                     double uiScale, CLightCharacteristic* light, bool noExtras, CDicomImage* other,
                     SOffscreenBitmap* bitmap) {
    const COLORREF background = GetPanelBackgroundColor();
    // A tile with no image, or with no pixels to choose, still counts as painted: the panel's
    // background is filled and the result is 1.
    if (m_pImage == nullptr) {
        FillBackground(dc, rect, background);
        return 1;
    }
    CDicomImage* pixels = other != nullptr ? other : ChoosePixelImage();
    if (pixels == nullptr) {
        FillBackground(dc, rect, background);
        return 1;
    }
    // A caller's own light is used as it comes; the tile's is rebuilt first so that it matches the
    // current settings.
    if (light == nullptr) {
        RebuildLightCharacteristic();
        light = m_pLightChar;
    }
    if (!HasTable(light)) return 0;
    SOffscreenBitmap local;
    SOffscreenBitmap& target = bitmap != nullptr ? *bitmap : local;
    if (!pixels->RenderTile(origin, displayed, view, &rect, this, target, ChoiceOfRenderMode(mode), light, POINT{},
                            SIZE{}))
        return 0;
    int result = 1;
    DrawCropFrame(target, origin, displayed);
    // First of two passes. This one runs below the overlays, without a device context, and is
    // skipped when a foreign image is rendered.
    if (m_pView != nullptr && other == nullptr) m_pView->DrawRegionTool(*this, target, nullptr, false);
    // The smooth flag is 1 only for paint mode 2. DrawOverlayLayer also returns 1 when overlays
    // are not to be shown, so a result of 2 does not prove that any were drawn.
    if (DrawOverlayLayer(target, origin, displayed, view, mask, mode == 2 ? 1 : 0, uiScale, 1) != 0) result = 2;
    // The second pass and the rubber band lie on top of the overlays and need a DIB. EndPaint
    // comes before DrawRubberBand, which is given the bitmap and not this device context.
    if (m_pView != nullptr && !noExtras && target.kind == SOffscreenBitmap::kDib) {
        if (HDC paint = target.BeginPaint()) {
            m_pView->DrawRegionTool(*this, target, paint, true);
            target.EndPaint(paint);
        }
        DrawRubberBand(target);
    }
    if (bitmap == nullptr) target.Blit(dc);
    return result;
}

// The quick counterpart of Render: the pixels come from the prepared buffer, the overlay mask is
// fixed at 2, and the region tool is not drawn. It blits whether or not the caller supplied the
// bitmap.
int CTileImg::DrawFromPreparedBuffer(HDC dc, POINT origin, SIZE displayed, SIZE view, const RECT& rect,
                                     CBackDIBData* buffer, int mode, double uiScale, SOffscreenBitmap* bitmap) {
    if (m_pPixelImage == nullptr || buffer == nullptr) return 0;
    RebuildLightCharacteristic();
    // A return of 0, here or after the rendering below, leaves the device untouched, since the
    // blit is the last step.
    if (!HasTable(m_pLightChar)) return 0;
    SOffscreenBitmap local;
    SOffscreenBitmap& target = bitmap != nullptr ? *bitmap : local;
    if (!m_pPixelImage->RenderTileFromBuffer(origin, displayed, view, &rect, this, buffer, target, m_pLightChar,
                                             ChoiceOfRenderMode(mode)))
        return 0;
    int result = 1;
    DrawCropFrame(target, origin, displayed);
    if (DrawOverlayLayer(target, origin, displayed, view, 2, 1, uiScale, 1) != 0) result = 2;
    if (m_pView != nullptr) DrawRubberBand(target);
    target.Blit(dc);
    return result;
}

// Opens the bitmap for painting around DrawOverlays. Returns 1 when the overlays were drawn or are
// not to be shown now, and 0 when they could not be drawn.
int CTileImg::DrawOverlayLayer(SOffscreenBitmap& bitmap, POINT origin, SIZE displayed, SIZE view, int mask,
                               int smooth, double uiScale, int textFlag) {
    // Checked before the bitmap, so a suspended paint or a panel without overlays counts as
    // success.
    if (PaintingSuspended() || m_pPanel == nullptr || !OverlayDisplayState(m_pPanel->m_nDisplayState)) return 1;
    if (bitmap.kind != SOffscreenBitmap::kDib || m_pImage == nullptr) return 0;
    HDC dc = bitmap.BeginPaint();
    if (dc == nullptr) return 0;
    DrawOverlays(dc, origin, displayed, view, bitmap.rect, mask, smooth, uiScale, textFlag);
    bitmap.EndPaint(dc);
    return 1;
}

// Draws nothing unless the progression is running or has reached its last view. An overlap of 50
// percent gives the factor 0.25, so a view of 1000 x 800 gets bands 250 wide and 200 high.
void CTileImg::DrawProgressionBands(HDC dc, SIZE view) {
    const CViewProgression& p = m_progression;
    if (dc == nullptr || (p.state != CViewProgression::kRunning && p.state != CViewProgression::kLastReached)) return;
    // Along each edge with more views beyond it, the part the next view
    // shares with this one: half the overlap, lightly veiled.
    const float factor = static_cast<float>(p.GetOverlapPercent()) * 0.01f * 0.5f;
    const int bandWidth = static_cast<int>(static_cast<float>(view.cx) * factor);
    const int bandHeight = static_cast<int>(static_cast<float>(view.cy) * factor);
    // Stops only when both bands truncate to nothing; each edge below tests its own size again.
    if (bandWidth <= 0 && bandHeight <= 0) return;
    gfx::CGraphics g(dc);
    if (!g.Ok()) return;
    const gfx::Color fill = gfx::Color(0x20, 0xFF, 0xFF, 0xFF), line = gfx::Color(0x40, 0xFF, 0xFF, 0xFF);
    const float w = float(view.cx), h = float(view.cy), bw = float(bandWidth), bh = float(bandHeight);
    // The edges are ordered left, right, top, bottom. Each gets a filled band and a line along its
    // inner side.
    if (p.edges[0] && bandWidth > 0) {
        g.FillRectangle(fill, gfx::RectF{0, 0, bw, h});
        g.DrawLine(line, 1.0f, {bw, 0}, {bw, h});
    }
    if (p.edges[1] && bandWidth > 0) {
        g.FillRectangle(fill, gfx::RectF{w - bw, 0, bw, h});
        g.DrawLine(line, 1.0f, {w - bw, 0}, {w - bw, h});
    }
    if (p.edges[2] && bandHeight > 0) {
        g.FillRectangle(fill, gfx::RectF{0, 0, w, bh});
        g.DrawLine(line, 1.0f, {0, bh}, {w, bh});
    }
    if (p.edges[3] && bandHeight > 0) {
        g.FillRectangle(fill, gfx::RectF{0, h - bh, w, bh});
        g.DrawLine(line, 1.0f, {0, h - bh}, {w, h - bh});
    }
}

// Draws from bottom to top, so the order of the calls is the stacking order. Any positive mask
// lets annotations through, bits 1 and 2 the labels, texts and rulers, bit 2 the icons and marks,
// and bit 128 holds back the localizer lines. A paint passes 2; the clipboard passes 129 and so
// gets texts but neither icons nor localizer lines.
void CTileImg::DrawOverlays(HDC dc, POINT origin, SIZE displayed, SIZE view, const RECT& bitmapRect, int mask,
                            int smooth, double uiScale, int textFlag) {
    // The panel's m_pPipTile loses annotations, labels, texts, icons and marks. Layers that do not
    // look at the mask remain, localizer lines among them. This must precede the context below,
    // which hands the mask to the layers.
    if (m_pPanel != nullptr && m_pPanel->m_pPipTile == this) mask = 0;
    ITileOverlayLayers* layers = GetTileOverlayLayers();
    const STileLayerContext context{dc, origin, displayed, view, bitmapRect, mask, smooth, uiScale, textFlag};
    auto draw = [&](ETileLayer layer) {
        if (layers != nullptr) layers->DrawLayer(*this, layer, context);
    };
    auto on = [&](ETileLayer layer) { return layers != nullptr && layers->IsLayerSwitchedOn(*this, layer); };
    // Covers everything but the caption, which is drawn at the end on its own switch.
    const bool drawing = !PaintingSuspended() && m_pPanel != nullptr &&
                         OverlayDisplayState(m_pPanel->m_nDisplayState) && m_pImage != nullptr && dc != nullptr;
    if (drawing) {
        DrawProgressionBands(dc, view);
        draw(ETileLayer::kProgressionBands);
        const bool complete = IsImageComplete();
        // The placement is set whatever the mask says, so the annotations know the current zoom
        // even when they are not drawn. The zoom is displayed size over image size, with the sides
        // swapped back for quarter turns.
        if (m_pAnnotations != nullptr) {
            const bool quarter = (m_nOrientation & 1) != 0;
            const double w = quarter ? displayed.cy : displayed.cx, h = quarter ? displayed.cx : displayed.cy;
            if (m_sizeImage.cx > 0 && m_sizeImage.cy > 0)
                m_pAnnotations->SetPlacement(m_nOrientation, w / m_sizeImage.cx, h / m_sizeImage.cy, origin);
        }
        // The calibration rulers ignore the mask.
        if (complete && on(ETileLayer::kCalibrationRulers)) draw(ETileLayer::kCalibrationRulers);
        // All three panel switches must be on for this block. Calibration rulers, icons, marks and
        // localizer lines lie outside it and do not depend on them.
        if (m_pPanel->m_bOverlaysAllowed && m_pPanel->m_bOverlaysVisible && m_pPanel->m_bOverlaysEnabled) {
            if (complete && on(ETileLayer::kDicomOverlays)) draw(ETileLayer::kDicomOverlays);
            if (mask > 0 && complete) draw(ETileLayer::kAnnotations);
            if (mask & 3) {
                if (complete && on(ETileLayer::kOrientationLabels)) draw(ETileLayer::kOrientationLabels);
                if (complete && on(ETileLayer::kOrientationCube)) draw(ETileLayer::kOrientationCube);
                // When a corner text provider exists it decides alone: if it shows no texts for
                // this tile, the layer in the else branch is not used instead.
                if (ITileCornerTexts* texts = GetTileCornerTexts()) {
                    if (texts->AreShown(*this)) texts->Draw(*this, context);
                } else if (m_pTextLayout != nullptr && on(ETileLayer::kCornerTexts)) {
                    draw(ETileLayer::kCornerTexts);
                }
                if (complete) draw(ETileLayer::kScaleRuler);
                if (CStackRuler* ruler = m_pView != nullptr ? m_pView->GetStackRuler() : nullptr) {
                    // Along its edge between the corner texts, else below the icon row.
                    const IToolbarMetrics* metrics = m_pPanel->m_pMetrics;
                    // 32 pixels at scale 1.0, so 48 at 1.5.
                    const float unit = float(32.0 * uiScale);
                    // The default span runs from below the icons to the bottom of the view;
                    // GetFreeSpan can replace both ends when corner texts are shown.
                    int top = metrics != nullptr ? metrics->GetOverlayIconSize() : int(unit), bottom = view.cy;
                    ITileCornerTexts* texts = GetTileCornerTexts();
                    if (texts != nullptr && texts->AreShown(*this))
                        texts->GetFreeSpan(*this, m_pPanel->m_nStackRulerMode != 7, top, bottom);
                    ruler->Draw(dc, *this, unit, view.cx, top, bottom);
                }
            }
        }
        if (mask & 2) {
            DrawOverlayIcons(dc);
            draw(ETileLayer::kMarks);
            DrawMarks(dc);
        }
        if (!(mask & 128)) DrawLocalizerLines(dc, bitmapRect, uiScale);
    }
    if (on(ETileLayer::kCaption)) draw(ETileLayer::kCaption);
}

// Width of the strip the stack ruler takes at a side edge, 0 when it takes none. The side is
// written in every case and stays left when the result is 0. A panel with fewer than two tiles has
// no band.
int CTileImg::GetStackRulerBand(float unit, bool& left) const {
    left = true;
    if (m_pPanel == nullptr || m_pView == nullptr || m_pView->GetStackRuler() == nullptr || m_pPanel->GetTileCount() < 2)
        return 0;
    const int mode = m_pPanel->m_nStackRulerMode;
    if (mode != kStackRulerLeft && mode != kStackRulerRight) return 0;
    left = mode == kStackRulerLeft;
    return CStackRuler::EdgeBand(unit);
}

// Renders the visible part of the image into a bitmap of its own instead of copying the screen, so
// icons and the rubber band stay out.
bool CTileImg::CopyToClipboard() {
    // Each failure goes through here, so the user gets one message and the caller false.
    auto fail = [] {
        if (ITileHost* host = GetTileHost()) host->ShowMessage(kCopyFailedString, "Could not copy image to the clipboard.");
        return false;
    };
    if (m_pImage == nullptr || m_pPanel == nullptr) return fail();
    CDicomImage* pixels = ChoosePixelImage();
    if (pixels == nullptr) return fail();
    const RECT recorded{0, 0, m_sizeRecordedView.cx, m_sizeRecordedView.cy};
    const RECT shown{m_ptOrigin.x, m_ptOrigin.y, m_ptOrigin.x + m_sizeDisplayed.cx, m_ptOrigin.y + m_sizeDisplayed.cy};
    // The part of the image inside the recorded view. With a view of 800 x 600 and an image of 600
    // x 700 at (100, -50), the source is (100, 0) to (700, 600).
    RECT source{std::max(shown.left, recorded.left), std::max(shown.top, recorded.top),
                std::min(shown.right, recorded.right), std::min(shown.bottom, recorded.bottom)};
    // An image wholly outside the view leaves an empty intersection; the whole view is copied
    // then.
    if (source.right <= source.left || source.bottom <= source.top) source = recorded;
    // With a crop and no explicit zoom, the cropped image's rectangle replaces the intersection.
    if (m_bCropApplied && !(m_nZoomFlags & kZoomExplicit)) source = GetClippedImageRect(m_ptOrigin, m_sizeDisplayed);
    // Moves the image so that the source's corner lands at 0,0. In the example above the origin
    // becomes (0, -50) in a bitmap of 600 x 600.
    const POINT origin{m_ptOrigin.x - source.left, m_ptOrigin.y - source.top};
    const SIZE size{source.right - source.left, source.bottom - source.top};
    if (size.cx <= 0 || size.cy <= 0) return fail();
    RebuildLightCharacteristic();
    if (!HasTable(m_pLightChar)) return fail();
    const RECT rect{0, 0, size.cx, size.cy};
    SOffscreenBitmap bitmap;
    if (!pixels->RenderTile(origin, m_sizeDisplayed, size, &rect, this, bitmap, ChoiceOfRenderMode(2), m_pLightChar,
                            POINT{}, SIZE{}))
        return fail();
    // The result is ignored: a copy without overlays still goes to the clipboard. The scale is
    // 1.0, whatever the screen uses.
    DrawOverlayLayer(bitmap, origin, m_sizeDisplayed, size, 129, 1, 1.0, 0);
    return bitmap.CopyToClipboard() ? true : fail();
}
