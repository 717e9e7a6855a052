// The tile's crop (only a rectangle of the image shows, framed by a dashed
// line), the rubber band the region tools drag over the view, and the
// relayout other steps ask for after a change of the panel's state.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/Gdi.h"
#include "platform/OffscreenBitmap.h"
#include "viewport/ImagePanel.h"
#include "viewport/TileImg.h"
#include "viewport/TileOverlays.h"
#include "viewport/WLRoiImg.h"

namespace {

// Clamps to the 32-bit range instead of wrapping, so a far-off coordinate stays on its own side of
// the view.
int32_t Sat32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// The corners may come in any order; two equal points give an empty rectangle, which DashedFrame
// does not draw.
RECT Normalised(POINT a, POINT b) {
    return RECT{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

// Right and bottom edges are exclusive, so rectangles that merely touch do not overlap.
bool Overlap(const RECT& a, const RECT& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

void Fill(HDC dc, const RECT& r, HBRUSH brush) {
    if (r.right > r.left && r.bottom > r.top) FillRect(dc, &r, brush);
}

// A 1-pixel frame along the inner edges of `r` in `frame`, with `dash`
// pixels in `dashColour` every `period` pixels of the view's coordinates
// (from `start` within each period), clipped to each edge.
void DashedFrame(HDC dc, const RECT& r, COLORREF frame, COLORREF dashColour, int start, int dash, int period) {
    if (dc == nullptr || r.right <= r.left || r.bottom <= r.top) return;
    HBRUSH black = CreateSolidBrush(frame);
    HBRUSH light = CreateSolidBrush(dashColour);
    // The strips share their corner pixels, so all four are filled with the base colour before any
    // dash is drawn. Doing one edge at a time would let a later edge paint over the corner dashes
    // of an earlier one.
    const RECT edges[4] = {{r.left, r.top, r.right, r.top + 1},
                           {r.right - 1, r.top, r.right, r.bottom},
                           {r.left, r.bottom - 1, r.right, r.bottom},
                           {r.left, r.top, r.left + 1, r.bottom}};
    for (const RECT& e : edges) Fill(dc, e, black);
    // Rounds down to a multiple of the period, below zero too: with period 10, 13 gives 10 and -3
    // gives -10. Plain division would turn -3 into 0 and leave the pixels before 0 without their
    // dash.
    auto periodStart = [period](int64_t v) {
        const int64_t q = v >= 0 ? v / period : -((-v + period - 1) / period);
        return q * period;
    };
    for (int i = 0; i < 4; ++i) {
        const RECT& e = edges[i];
        const bool across = i == 0 || i == 2;
        const int64_t from = across ? e.left : e.top, to = across ? e.right : e.bottom;
        for (int64_t k = periodStart(from); k < to; k += period) {
            // The first and last dash are cut to the edge. With start 0, dash 5 and period 10, an
            // edge beginning at 13 gets the rest of the dash 10..15, that is 13..15. Anchoring to
            // view coordinates keeps the dashes in place when only the rectangle's size changes.
            const int64_t a = std::max<int64_t>(k + start, from), b = std::min<int64_t>(k + start + dash, to);
            if (a >= b) continue;
            const RECT piece = across ? RECT{Sat32(a), e.top, Sat32(b), e.bottom}
                                      : RECT{e.left, Sat32(a), e.right, Sat32(b)};
            Fill(dc, piece, light);
        }
    }
    DeleteObject(black);
    DeleteObject(light);
}

// The strips by which two rectangles differ (up to four per rectangle).
void AddDifference(const RECT& a, const RECT& b, std::vector<RECT>& out) {
    // Gives only the part of a outside b, so callers run it both ways round. The top and bottom
    // strips take the full width, the side strips only the rows between them. For a = {0,0,10,10}
    // and b = {2,0,12,10} just {0,0,2,10} remains; the other three come out empty or inverted and
    // are dropped below.
    const RECT strips[4] = {{a.left, a.top, a.right, std::min(a.bottom, b.top)},
                            {a.left, std::max(a.top, b.bottom), a.right, a.bottom},
                            {a.left, std::max(a.top, b.top), std::min(a.right, b.left), std::min(a.bottom, b.bottom)},
                            {std::max(a.left, b.right), std::max(a.top, b.top), a.right, std::min(a.bottom, b.bottom)}};
    for (const RECT& s : strips)
        if (s.right > s.left && s.bottom > s.top) out.push_back(s);
}

}  // namespace

// Maps a rectangle of the unturned image of the given size into the turned image. Codes 1 to 3 are
// clockwise quarter turns, 4 mirrors left to right, 5 to 7 mirror first and then turn; any other
// code leaves the rectangle as it is. With size 100x50 and code 1, {10,5,30,20} becomes
// {30,10,45,30} in a 50x100 image.
RECT RotateRectByOrientation(const RECT& rect, SIZE size, int code) {
    int64_t l = rect.left, t = rect.top, r = rect.right, b = rect.bottom;
    int64_t w = size.cx, h = size.cy;
    auto quarter = [&](int turns) {
        for (int i = 0; i < turns; ++i) {
            // One step is an anticlockwise quarter turn, hence 4 - code steps for a clockwise
            // code. The width and height must swap after each step, because the next one measures
            // from the new right edge.
            const int64_t nl = t, nt = w - r, nr = b, nb = w - l;
            l = nl, t = nt, r = nr, b = nb;
            std::swap(w, h);
        }
    };
    if (code >= 1 && code <= 3) {
        quarter(4 - code);
    } else if (code >= 4 && code <= 7) {
        const int64_t nl = w - r, nr = w - l;
        l = nl, r = nr;
        if (code > 4) quarter(8 - code);
    }
    return RECT{Sat32(l), Sat32(t), Sat32(r), Sat32(b)};
}

bool CTileImg::ApplyCrop(const RECT& image) {
    if (m_sizeImage.cx <= 0 || m_sizeImage.cy <= 0) return false;
    const bool before = m_bCropRequested;
    // Has to be taken before the crop members change, since GetClippedImageRect reads them; it is
    // the area whose old frame must be repainted.
    const RECT oldView = GetClippedImageRect(m_ptOrigin, m_sizeDisplayed);
    // At least one pixel, inside the image; 64 bits so that no line's
    // numbers overflow on the way.
    const int64_t w = m_sizeImage.cx, h = m_sizeImage.cy;
    // The far edges are first pushed past the near ones, so an inverted rectangle shrinks to one
    // pixel: left 40, right 10 gives 40..41. The clamps then pull everything inside: in an image
    // 100 wide, 150..160 becomes 99..100.
    int64_t left = image.left, top = image.top;
    int64_t right = std::max<int64_t>(image.right, left + 1), bottom = std::max<int64_t>(image.bottom, top + 1);
    left = std::clamp<int64_t>(left, 0, w - 1);
    right = std::clamp<int64_t>(right, 1, w);
    top = std::clamp<int64_t>(top, 0, h - 1);
    bottom = std::clamp<int64_t>(bottom, 1, h);
    // A rectangle wholly left of or above the image keeps one pixel.
    right = std::max(right, left + 1);
    bottom = std::max(bottom, top + 1);
    m_rcCropRequested = RECT{Sat32(left), Sat32(top), Sat32(right), Sat32(bottom)};
    m_rcCropApplied = m_rcCropRequested;
    m_bCropRequested = m_bCropApplied = true;
    // Only the calibrated flag survives; every other zoom flag is replaced by the explicit one.
    m_nZoomFlags = (m_nZoomFlags & kZoomCalibrated) | kZoomExplicit;
    if (m_pView != nullptr) {
        CTileHostBatch batch;
        // Only a change from one crop to another can repaint in parts. The first crop hides image
        // areas all round, so the whole view is invalidated.
        if (before) {
            const RECT newView = GetClippedImageRect(m_ptOrigin, m_sizeDisplayed);
            ITileOverlayLayers* layers = GetTileOverlayLayers();
            const bool cube = layers != nullptr && (layers->IsLayerSwitchedOn(*this, ETileLayer::kOrientationLabels) ||
                                                    layers->IsLayerSwitchedOn(*this, ETileLayer::kOrientationCube));
            // The partial repaint is given up when the two areas have nothing in common, or when
            // either orientation layer is switched on.
            if (!Overlap(oldView, newView) || cube) {
                m_pView->Invalidate();
            } else {
                // The frames of both (a pixel wider) and the strips between.
                std::vector<RECT> strips;
                auto grown = [](RECT r) { return RECT{r.left - 1, r.top - 1, r.right + 1, r.bottom + 1}; };
                AddDifference(grown(oldView), grown(newView), strips);
                AddDifference(grown(newView), grown(oldView), strips);
                // The differences alone are not enough: when the crop grows, the old frame lies
                // inside both rectangles and would stay on screen. So the edges of both are always
                // added.
                for (const RECT& r : {oldView, newView}) {
                    const RECT edges[4] = {{r.left - 1, r.top - 1, r.right + 1, r.top + 1},
                                           {r.left - 1, r.bottom - 1, r.right + 1, r.bottom + 1},
                                           {r.left - 1, r.top - 1, r.left + 1, r.bottom + 1},
                                           {r.right - 1, r.top - 1, r.right + 1, r.bottom + 1}};
                    strips.insert(strips.end(), std::begin(edges), std::end(edges));
                }
                for (const RECT& s : strips) m_pView->InvalidateTileRect(s);
            }
        } else {
            m_pView->Invalidate();
        }
        // The argument is true only when the crop was switched on just now, not when an existing
        // one moved.
        m_pView->OnCropChanged(!before);
    }
    CheckFigureTextChanged();
    UpdateModifiedState();
    return true;
}

void CTileImg::ClearCrop() {
    m_bCropRequested = m_bCropApplied = false;
    // Without a crop the rectangles hold the whole image, not an empty area.
    m_rcCropRequested = m_rcCropApplied = RECT{0, 0, m_sizeImage.cx, m_sizeImage.cy};
    CheckFigureTextChanged();
    UpdateModifiedState();
    m_nZoomFlags = (m_nZoomFlags & kZoomCalibrated) | kZoomExplicit;
    if (m_pView != nullptr) m_pView->Invalidate();
}

RECT CTileImg::GetClippedImageRect(POINT imagePosition, SIZE zoomedSize) const {
    const RECT whole{0, 0, m_sizeImage.cx, m_sizeImage.cy};
    const RECT plain{imagePosition.x, imagePosition.y, Sat32(int64_t{imagePosition.x} + zoomedSize.cx),
                     Sat32(int64_t{imagePosition.y} + zoomedSize.cy)};
    // No crop, or one covering the whole image, returns the displayed size exactly, with no
    // scaling or rounding.
    if (!m_bCropApplied || m_sizeImage.cx <= 0 || m_sizeImage.cy <= 0 || m_rcCropApplied == whole) return plain;
    // The crop rectangle, turned with the image, in the displayed size's scale.
    const RECT o = RotateRectByOrientation(FitRegionRect(1), m_sizeImage, m_nOrientation);
    const bool odd = (m_nOrientation & 1) != 0 && m_nOrientation >= 0 && m_nOrientation <= 7;
    // The zoomed size is measured after the turn, so for odd orientations its width belongs to the
    // image's height. A 200x100 image turned by code 1 and shown at 50x100 gives 50/100 and
    // 100/200, both 0.5.
    const double sx = double(zoomedSize.cx) / (odd ? m_sizeImage.cy : m_sizeImage.cx);
    const double sy = double(zoomedSize.cy) / (odd ? m_sizeImage.cx : m_sizeImage.cy);
    // The scaled offset is rounded before the position is added, so panning moves the rectangle
    // without changing its size.
    auto at = [](int32_t base, int32_t v, double s) { return Sat32(base + static_cast<int64_t>(v * s + 0.5)); };
    RECT r{at(imagePosition.x, o.left, sx), at(imagePosition.y, o.top, sy), at(imagePosition.x, o.right, sx),
           at(imagePosition.y, o.bottom, sy)};
    // At a small scale both edges can round to the same pixel: 10 and 12 at 0.1 both give 1. One
    // pixel is kept so that the area never becomes empty.
    r.right = std::max(r.right, Sat32(int64_t{r.left} + 1));
    r.bottom = std::max(r.bottom, Sat32(int64_t{r.top} + 1));
    return r;
}

void CTileImg::DrawCropFrame(HDC dc, const RECT& rect) {
    DashedFrame(dc, rect, RGB(0, 0, 0), RGB(255, 255, 255), 0, 5, 10);
}

void CTileImg::DrawCropFrame(SOffscreenBitmap& bitmap, POINT origin, SIZE displayed) {
    // The frame is drawn only into a DIB; for other bitmap kinds nothing happens here.
    if (!m_bCropApplied || bitmap.kind != SOffscreenBitmap::kDib) return;
    HDC dc = bitmap.BeginPaint();
    if (dc == nullptr) return;
    DrawCropFrame(dc, GetClippedImageRect(origin, displayed));
    bitmap.EndPaint(dc);
}

// ---- the rubber band

RECT CTileImg::GetRubberBandRect() const { return Normalised(m_ptRubberAnchor, m_ptRubberEnd); }

// Marks just the four edge strips, so the image inside the band is not repainted while it is
// dragged.
void CTileImg::InvalidateBandEdges(const RECT& r) {
    if (m_pView == nullptr) return;
    // The frame is one pixel wide; a little more covers rounding of the dashes.
    const RECT edges[4] = {{r.left - 1, r.top - 2, r.right + 1, r.top + 2},
                           {r.left - 1, r.bottom - 2, r.right + 1, r.bottom + 2},
                           {r.left - 1, r.top - 2, r.left + 1, r.bottom + 2},
                           {r.right - 1, r.top - 2, r.right + 1, r.bottom + 2}};
    for (const RECT& e : edges) m_pView->InvalidateTileRect(e);
}

// Nothing is invalidated yet: the band is empty and shows only once it has been dragged in both
// directions.
void CTileImg::StartRubberBand(POINT view) {
    m_bRubberBand = true;
    m_ptRubberAnchor = m_ptRubberEnd = view;
}

void CTileImg::MoveRubberBand(POINT view) {
    if (!m_bRubberBand || m_pView == nullptr) return;
    if (view == m_ptRubberEnd) return;
    CTileHostBatch batch;
    // Taken before the end point moves, as GetRubberBandRect works from the live points; both the
    // old and the new edges need repainting.
    const RECT before = GetRubberBandRect();
    m_ptRubberEnd = view;
    const RECT after = GetRubberBandRect();
    // Only edges that moved repaint.
    if (before.left != after.left || before.top != after.top || before.right != after.right ||
        before.bottom != after.bottom) {
        InvalidateBandEdges(before);
        InvalidateBandEdges(after);
    }
}

void CTileImg::CancelRubberBand() {
    if (!m_bRubberBand) return;
    // The flag goes first, so the repaint no longer draws the band; the two points stay and still
    // tell which edges to erase.
    m_bRubberBand = false;
    if (m_pView != nullptr) {
        CTileHostBatch batch;
        InvalidateBandEdges(GetRubberBandRect());
    }
}

void CTileImg::EndRubberBand(int kind) {
    if (!m_bRubberBand) return;
    m_bRubberBand = false;
    if (m_pView == nullptr) return;
    CTileHostBatch batch;
    RECT band = GetRubberBandRect();
    // Erases the band as it was drawn, before it is enlarged below.
    InvalidateBandEdges(band);
    // A click or a small drag still makes a usable region.
    band.right = Sat32(std::max<int64_t>(band.right, int64_t{band.left} + kRubberBandMinimumSide));
    // The region grows right and down only, so a click keeps its point as the top left corner. It
    // is not limited to the image here.
    band.bottom = Sat32(std::max<int64_t>(band.bottom, int64_t{band.top} + kRubberBandMinimumSide));
    if (kind == kRubberBandCrop) {
        // The crop goes through the panel, not straight to this tile; without a panel the band
        // just disappears. Any kind other than these two also only removes it.
        if (m_pPanel != nullptr) m_pPanel->CropTilesToRect(band);
    } else if (kind == kRubberBandWindowLevel) {
        m_pView->StartRegionTool(band);
    }
}

void DrawDashedFrame(HDC dc, const RECT* r) {
    // Grey dashes of 3 in 6 pixels set this frame apart from the crop's white 5 in 10; a null
    // rectangle draws nothing.
    if (r != nullptr) DashedFrame(dc, *r, RGB(0, 0, 0), RGB(0xAA, 0xAA, 0xAA), 0, 3, 6);
}

void CTileImg::DrawRubberBand(SOffscreenBitmap& bitmap) {
    if (!m_bRubberBand || bitmap.kind != SOffscreenBitmap::kDib) return;
    HDC dc = bitmap.BeginPaint();
    if (dc == nullptr) return;
    const RECT band = GetRubberBandRect();
    DrawDashedFrame(dc, &band);
    bitmap.EndPaint(dc);
}

// ---- relayout

void CTileImg::RelayoutForPanelState(int flags) {
    // Either of the bits 0x100 and 0x200 asks for the full relayout. In the display states 3, 5, 7
    // and 9, 0x100 always gets it, but 0x200 only while the image is incomplete: flags 0x200 in
    // state 5 with a complete image return without doing anything.
    const bool full = (flags & 0x300) != 0;
    const bool pixelsReady = IsImageComplete();
    const bool wanted = (flags & 0x100) != 0 || ((flags & 0x200) != 0 && !pixelsReady);
    const int state = m_pPanel != nullptr ? m_pPanel->m_nDisplayState : -1;
    const bool fixed = state == 3 || state == 5 || state == 7 || state == 9;
    if (!full) {
        // A light relayout skips these states unless the caller sets the state's own bit: 4 for 5
        // and 7, 8 for 9, 0x10 for 3. Other states, and a tile without a panel (-1), are not held
        // back.
        if ((state == 5 || state == 7) && !(flags & 4)) return;
        if (state == 9 && !(flags & 8)) return;
        if (state == 3 && !(flags & 0x10)) return;
    } else if (fixed && !wanted) {
        return;
    }
    if (full) UpdateLayout((flags & 0x400) != 0);
    // Runs in both cases and after UpdateLayout, so it takes the orientation and factors as that
    // call leaves them.
    UpdateLayoutKeepingCentre(m_nOrientation, m_dDisplayFactorX, m_dDisplayFactorY);
    RefreshDisplay(full ? 1 : 0);
}
