// Placement of the image in its view: zoom mode and factors, calibration,
// orientation, alignment and pan, and the maps between image and view
// pixels. Screen geometry rounds by adding 0.5 and truncating; the zoom
// anchors truncate. Intermediates are 64-bit or double: image sides are at
// most kMaxImageSide and scales at most kMaxScale, so no accepted state
// overflows an int.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "dicom/DcvImage.h"
#include "dicom/OrientationLetters.h"
#include "imaging/DicomImagePixels.h"
#include "settings/Geometry.h"
#include "viewport/ImagePanel.h"
#include "viewport/TileImg.h"

namespace {

// Two values at this limit already sum to 2^31, one past the int32_t maximum, so sums of stored
// coordinates are widened to int64_t first and narrowed by Sat afterwards.
constexpr int64_t kCoordLimit = int64_t{1} << 30;

int32_t Sat(int64_t v) { return static_cast<int32_t>(std::clamp(v, -kCoordLimit, kCoordLimit)); }

// v + 0.5 truncated toward zero, held to the coordinate range.
int32_t Rnd(double v) {
    // NaN and infinity become 0. Truncation after adding 0.5 treats the signs differently: 2.5
    // gives 3, while -2.3 gives trunc(-1.8) = -1.
    if (!std::isfinite(v)) return 0;
    const double t = std::trunc(v + 0.5);
    // The clamp must come before the cast, because converting a double outside the int64_t range
    // is undefined.
    return Sat(static_cast<int64_t>(std::clamp(t, -double(kCoordLimit), double(kCoordLimit))));
}

int32_t Trunc(double v) {
    if (!std::isfinite(v)) return 0;
    return Sat(static_cast<int64_t>(std::clamp(std::trunc(v), -double(kCoordLimit), double(kCoordLimit))));
}

bool InScale(double v) { return std::isfinite(v) && v >= CTileImg::kMinScale && v <= CTileImg::kMaxScale; }

// In these display states an explicitly zoomed tile has its origin shifted by half the change in
// view size, so the same image point stays at the centre.
bool IsFixedHost(int kind) { return kind == 3 || kind == 5 || kind == 7 || kind == 9; }

}  // namespace

// --- Orientation and maps ---

CTileImg::SScreenScales CTileImg::ScreenScales(int code, double scaleX, double scaleY) const {
    // An odd code is a quarter turn, which lays the image's x axis along the screen's y axis.
    // Scales (2, 3) for the image therefore become (3, 2) for the screen.
    if (code & 1) return {scaleY, scaleX};
    return {scaleX, scaleY};
}

SIZE CTileImg::DisplayedSize(int code, double scaleX, double scaleY) const {
    // Each side is rounded in image axes and swapped afterwards, so a turned image is the exact
    // transpose of the unturned one: 512x256 at 0.5 is 256x128, or 128x256 for an odd code. The
    // minimum of 1 keeps a tiny scale from giving an empty size.
    int32_t w = std::max(Rnd(m_sizeImage.cx * scaleX), 1);
    int32_t h = std::max(Rnd(m_sizeImage.cy * scaleY), 1);
    if (code & 1) std::swap(w, h);
    return SIZE{w, h};
}

// ApplyOrientation works about the image's origin and can yield negative coordinates. The far
// corner shows by how much: if it lands at (-256, 512), 256 is added to x, so the oriented image
// starts at (0, 0) again.
POINT CTileImg::OrientPoint(POINT p, int code) const {
    const POINT v = ApplyOrientation(p, code);
    const POINT corner = ApplyOrientation(POINT{m_sizeImage.cx, m_sizeImage.cy}, code);
    return POINT{v.x + std::max(-corner.x, 0), v.y + std::max(-corner.y, 0)};
}

// Undoes OrientPoint in reverse order: the same corner shift is taken off first, then the turn is
// inverted. The two must keep using the same shift or the maps stop being inverses.
POINT CTileImg::UnorientPoint(POINT p, int code) const {
    const POINT corner = ApplyOrientation(POINT{m_sizeImage.cx, m_sizeImage.cy}, code);
    return InverseOrientation(POINT{p.x - std::max(-corner.x, 0), p.y - std::max(-corner.y, 0)}, code);
}

RECT CTileImg::OrientRect(const RECT& r, int code) const {
    const RECT o = RotateRectByOrientation(r, m_sizeImage, code);
    // A turn or flip can exchange opposite edges, so they are sorted; callers rely on left <=
    // right and top <= bottom.
    return RECT{std::min(o.left, o.right), std::min(o.top, o.bottom), std::max(o.left, o.right),
                std::max(o.top, o.bottom)};
}

POINT CTileImg::MapPointByOrientation(POINT image) const {
    const POINT o = OrientPoint(image, m_nOrientation);
    const SScreenScales s = ScreenScales(m_nOrientation, m_dDisplayFactorX, m_dDisplayFactorY);
    // The scaled offset is rounded before the whole-pixel origin is added, so a pan moves every
    // mapped point by the same number of pixels.
    return POINT{Sat(int64_t{Rnd(o.x * s.x)} + m_ptOrigin.x), Sat(int64_t{Rnd(o.y * s.y)} + m_ptOrigin.y)};
}

// The inverse of MapPointByOrientation, but for an origin and scales chosen by the caller; the
// orientation is still the tile's current one. An out-of-range scale yields (0, 0) before anything
// is divided by it.
POINT CTileImg::MapViewPointToImage(POINT view, POINT origin, double scaleX, double scaleY, bool clamp) const {
    if (!InScale(scaleX) || !InScale(scaleY)) return POINT{};
    const SScreenScales s = ScreenScales(m_nOrientation, scaleX, scaleY);
    const POINT d{Rnd((int64_t{view.x} - origin.x) / s.x), Rnd((int64_t{view.y} - origin.y) / s.y)};
    POINT p = UnorientPoint(d, m_nOrientation);
    if (clamp) {
        // The upper limit is the side itself, not side - 1, so the result can be a right or bottom
        // edge and is not necessarily a valid pixel index.
        p.x = std::clamp(p.x, 0, m_sizeImage.cx);
        p.y = std::clamp(p.y, 0, m_sizeImage.cy);
    }
    return p;
}

RECT CTileImg::MapViewRectToImage(const RECT& view) const {
    // The corners are left unclamped, so the result can reach beyond the image. They are sorted
    // below because a turned or flipped image can exchange them.
    const POINT a = MapViewPointToImage(POINT{view.left, view.top}, false);
    const POINT b = MapViewPointToImage(POINT{view.right, view.bottom}, false);
    return RECT{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

// --- Alignment ---

int CTileImg::GetAlignmentPosition() const {
    // Position 0 is a real position, so "no alignment" is told by the kZoomAligned bit and not by
    // an empty position field.
    if (!(m_nZoomFlags & kZoomAligned)) return kNoAlignment;
    return std::min((m_nZoomFlags & kAlignMask) >> kAlignShift, kAlignCentre);
}

// Region 1 is the applied crop, region 2 the image group's bounds, and everything else the whole
// image, which also stands in when region 2 has no bounds. A crop lying wholly outside the image
// collapses to an empty rectangle, which RunFit has to cope with.
RECT CTileImg::FitRegionRect(int region) const {
    const RECT whole{0, 0, m_sizeImage.cx, m_sizeImage.cy};
    if (region == 1) {
        const RECT& c = m_rcCropApplied;
        RECT r{std::clamp(std::min(c.left, c.right), 0, whole.right), std::clamp(std::min(c.top, c.bottom), 0, whole.bottom),
               std::clamp(std::max(c.left, c.right), 0, whole.right), std::clamp(std::max(c.top, c.bottom), 0, whole.bottom)};
        return r;
    }
    if (region == 2 && m_pImage != nullptr && m_pImage->GetGroup() != nullptr) {
        RECT bounds{};
        if (m_pImage->GetGroup()->GetImageBounds(bounds)) {
            return RECT{std::clamp(bounds.left, 0, whole.right), std::clamp(bounds.top, 0, whole.bottom),
                        std::clamp(bounds.right, 0, whole.right), std::clamp(bounds.bottom, 0, whole.bottom)};
        }
    }
    return whole;
}

// Origin of a displayed rectangle whose edges (relative to the origin) are
// given, placed at an alignment position 0-8 of the view.
POINT CTileImg::PlaceByAlignment(int position, const RECT& e) const {
    const int64_t vw = m_sizeView.cx, vh = m_sizeView.cy;
    int64_t x = 0, y = 0;
    // Positions 0 to 7 run clockwise from top centre: 1 is top right, 3 bottom right, 5 bottom
    // left, 7 top left, and 8 is the middle. With a view 800 wide and edges 100 and 500, position
    // 2 gives x = 300, putting the right edge at 800; position 0 gives x = 100, so the rectangle
    // spans 200 to 600.
    switch (position) {
        case 0: case 4: case 8: x = (vw - e.right - e.left) / 2; break;
        case 1: case 2: case 3: x = vw - e.right; break;
        default: x = -int64_t{e.left}; break;
    }
    switch (position) {
        case 2: case 6: case 8: y = (vh - e.bottom - e.top) / 2; break;
        case 3: case 4: case 5: y = vh - e.bottom; break;
        default: y = -int64_t{e.top}; break;
    }
    return POINT{Sat(x), Sat(y)};
}

POINT CTileImg::GetAlignedOrigin() const {
    const int position = GetAlignmentPosition();
    if (position == kNoAlignment) return POINT{};
    // The fit region is aligned, not the whole image, so with a crop the rest of the image may
    // hang outside the view. The result depends on the current flags, orientation, display factors
    // and view size, which must all be set beforehand.
    const RECT o = OrientRect(FitRegionRect(GetFitRegion()), m_nOrientation);
    const SScreenScales s = ScreenScales(m_nOrientation, m_dDisplayFactorX, m_dDisplayFactorY);
    return PlaceByAlignment(position, RECT{Rnd(o.left * s.x), Rnd(o.top * s.y), Rnd(o.right * s.x), Rnd(o.bottom * s.y)});
}

bool CTileImg::SetAlignmentFlags(int position, int region) {
    // Rebuilds the flags from scratch; just the explicit and calibrated bits survive. A position
    // outside 1 to 8 leaves the field at 0, which is top centre.
    int flags = (m_nZoomFlags & (kZoomExplicit | kZoomCalibrated)) | kZoomAligned;
    if (region == 1) flags |= 0x80;
    if (region == 2) flags |= 0x100;
    if (position >= 1 && position <= 8) flags |= position << kAlignShift;
    m_nZoomFlags = flags;
    // The flags are already stored here. False means that region 2 was asked for but has no
    // bounds, and SnapToAlignment then leaves the origin alone.
    if (region != 2) return true;
    RECT bounds{};
    return m_pImage != nullptr && m_pImage->GetGroup() != nullptr && m_pImage->GetGroup()->GetImageBounds(bounds);
}

bool CTileImg::SnapToAlignment(int position, int region, int& changed) {
    if (position == kNoAlignment) return false;
    // Must be read before SetAlignmentFlags, which sets kZoomAligned and would hide that the tile
    // was in a fit mode.
    const bool wasFit = !(m_nZoomFlags & (kZoomExplicit | kZoomAligned));
    const bool set = SetAlignmentFlags(position, region);
    if (wasFit) {
        double factor = 1.0;
        if (ITileHost* host = GetTileHost()) {
            factor = host->GetDefaultSnapZoomFactor();
            factor = std::isfinite(factor) ? std::clamp(factor, 0.01, 100.0) : 1.0;
        }
        // A tile leaving fit mode needs a definite zoom. A nonzero flag carries SetZoom past its
        // no-change test, and the zoom is set before the origin because GetAlignedOrigin uses the
        // display factors.
        int forced = 1;
        SetZoom(m_nZoomFlags | kZoomExplicit, factor, factor, forced, false, false, 0);
        changed = 1;
    }
    if (set) SetOrigin(GetAlignedOrigin(), changed, true);
    return true;
}

// --- Zoom ---

void CTileImg::SetZoom(int mode, double zoomX, double zoomY, int& changed, bool notify, bool relayout, int anchor) {
    if (mode == kZoomMammoDefault) mode = m_pImage != nullptr ? m_pImage->GetMammoAlignFlags() : 0;
    if (!InScale(zoomX) || !InScale(zoomY)) {
        zoomX = m_dZoomX;
        zoomY = m_dZoomY;
    }
    // Calibration is worked out on demand. If none can be had, the request falls back to the
    // default mode at factor 1 instead of storing a calibrated mode without ratios.
    if ((mode & kZoomCalibrated) && !m_bCalibrated) {
        UpdateCalibration();
        if (!m_bCalibrated) {
            mode = DefaultZoomMode();
            zoomX = zoomY = 1.0;
        }
    }
    // Read after the fallback above, which may have replaced the mode.
    const bool calibrated = (mode & kZoomCalibrated) != 0;
    double scaleX = zoomX * (calibrated ? m_dCalibRatioX : 1.0);
    double scaleY = zoomY * (calibrated ? m_dCalibRatioY : 1.0);
    if (!InScale(scaleX) || !InScale(scaleY)) {
        // The calibration would take the scale out of range: keep the zoom.
        zoomX = m_dZoomX;
        zoomY = m_dZoomY;
        scaleX = zoomX * (calibrated ? m_dCalibRatioX : 1.0);
        scaleY = zoomY * (calibrated ? m_dCalibRatioY : 1.0);
        // Even the kept zoom can fail when the ratio is new, so the call gives up with the flags,
        // zoom and display factors untouched.
        if (!InScale(scaleX) || !InScale(scaleY)) {
            changed = 0;
            return;
        }
    }
    // The scale is compared as well as the zoom, since a new calibration ratio changes it alone:
    // zoom 2 shows at scale 3 with ratio 1.5 and at 4 with ratio 2.
    if (!changed && mode == m_nZoomFlags && zoomX == m_dZoomX && zoomY == m_dZoomY && scaleX == m_dDisplayFactorX &&
        scaleY == m_dDisplayFactorY) {
        changed = 0;
        return;
    }
    changed = 1;
    NoteViewProgressionMoved();
    // The origin still belongs to the old scale, so both the relayout and the anchors need these
    // values after the fields are overwritten.
    const double oldX = m_dDisplayFactorX, oldY = m_dDisplayFactorY;
    m_nZoomFlags = mode;
    m_dZoomX = zoomX;
    m_dZoomY = zoomY;
    m_dDisplayFactorX = scaleX;
    m_dDisplayFactorY = scaleY;
    TellAnnotationsPlacement();
    InvalidateTextLine(3);

    if (relayout) {
        UpdateLayoutKeepingCentre(m_nOrientation, oldX, oldY);
    } else {
        const SScreenScales olds = ScreenScales(m_nOrientation, oldX, oldY);
        const SScreenScales news = ScreenScales(m_nOrientation, scaleX, scaleY);
        const bool odd = (m_nOrientation & 1) != 0;
        const double extentX = odd ? m_sizeImage.cy : m_sizeImage.cx;
        const double extentY = odd ? m_sizeImage.cx : m_sizeImage.cy;
        POINT origin = m_ptOrigin;
        if (anchor == 1) {
            // Keeps origin plus extent constant. With origin 100, extent 400 and a scale going
            // from 1 to 1.5, the new origin is 100 + 400 - 600 = -100, and the right edge stays at
            // 500.
            origin.x = Sat(int64_t{origin.x} + Trunc(extentX * olds.x) - Trunc(extentX * news.x));
        } else if (anchor == 2) {
            const SIZE shown = m_sizeDisplayed;
            auto shift = [](int32_t o, int32_t view, int32_t displayed, double extent, double before, double after) {
                // d is the position under the view centre, in unscaled image pixels along this
                // screen axis. With view 800, origin 100, displayed 600 and extent 300, d = 300 /
                // 600 * 300 = 150. Going from scale 2 to 3 moves the origin to 100 + 300 - 450 =
                // -50, and -50 + 450 is still 400.
                const double d = double(int64_t{view} / 2 - o) / std::max(displayed, 1) * extent;
                return Sat(int64_t{o} + Trunc(d * before) - Trunc(d * after));
            };
            origin.x = shift(origin.x, m_sizeView.cx, shown.cx, extentX, olds.x, news.x);
            origin.y = shift(origin.y, m_sizeView.cy, shown.cy, extentY, olds.y, news.y);
        }
        if (anchor == 1 || anchor == 2) {
            int moved = 0;
            // Unclamped, so that the anchored point does not slip. SetOrigin works with the
            // display factors stored above, so they have to be in place by now.
            SetOrigin(origin, moved, false);
        }
        // Anchor 0 skips SetOrigin, which would otherwise have updated the displayed size.
        m_sizeDisplayed = DisplayedSize(m_nOrientation, scaleX, scaleY);
    }
    if (notify) {
        RefreshDisplay(0);
        CheckFigureTextChanged();
        UpdateModifiedState();
    }
}

void CTileImg::SetDisplayScale(double scaleX, double scaleY) {
    if (!InScale(scaleX) || !InScale(scaleY)) return;
    // Storing the factors before SetZoom makes its old and new scale agree, so anchor 2 has
    // practically nothing to shift. RunFit depends on this: it has already placed the origin when
    // it calls here.
    m_dDisplayFactorX = scaleX;
    m_dDisplayFactorY = scaleY;
    double zoomX = scaleX, zoomY = scaleY;
    if ((m_nZoomFlags & kZoomCalibrated) && m_dCalibRatioX > 0.0001 && m_dCalibRatioY > 0.0001) {
        // The stored zoom is relative to life size, so the ratio is divided out: scale 3 with
        // ratio 1.5 is zoom 2. SetZoom multiplies it back in.
        zoomX = scaleX / m_dCalibRatioX;
        zoomY = scaleY / m_dCalibRatioY;
    }
    int changed = 0;
    SetZoom(m_nZoomFlags, zoomX, zoomY, changed, false, false, 2);
}

// --- Calibration ---

void CTileImg::UpdateCalibration() {
    // Reset first, so that every early return below leaves the tile uncalibrated with neutral
    // ratios.
    m_bCalibrated = 0;
    m_dCalibRatioX = m_dCalibRatioY = 1.0;
    if (m_pImage == nullptr) return;
    ITileHost* host = GetTileHost();
    STileMonitor monitor;
    if (host == nullptr || !host->GetMonitor(m_pPanel != nullptr ? m_pPanel->m_nMonitorIndex : 0, monitor)) return;
    // A positive spacing set on the tile takes precedence over the image's own, separately for
    // each axis.
    const double spacingX = m_dPixelSpacingX > 0.0 ? m_dPixelSpacingX : m_pImage->GetPixelSpacingX();
    const double spacingY = m_dPixelSpacingY > 0.0 ? m_dPixelSpacingY : m_pImage->GetPixelSpacingY();
    auto usable = [](double v, double floor) { return std::isfinite(v) && v > floor; };
    if (!monitor.calibrated || !usable(monitor.pitchX, 0.0001) || !usable(monitor.pitchY, 0.0001) ||
        !usable(spacingX, 0.0) || !usable(spacingY, 0.0))
        return;
    const bool odd = (m_nOrientation & 1) != 0;
    // Screen pixels per image pixel at life size: spacing 0.2 on a pitch of 0.1 gives 2. The
    // ratios belong to image axes, so after a quarter turn the image's x spacing is divided by the
    // screen's vertical pitch.
    const double ratioX = spacingX / (odd ? monitor.pitchY : monitor.pitchX);
    const double ratioY = spacingY / (odd ? monitor.pitchX : monitor.pitchY);
    if (!InScale(ratioX) || !InScale(ratioY)) return;
    m_bCalibrated = 1;
    m_dCalibRatioX = ratioX;
    m_dCalibRatioY = ratioY;
}

void CTileImg::RefreshCalibration(bool notify) {
    const int oldFlag = m_bCalibrated;
    const double oldX = m_dCalibRatioX, oldY = m_dCalibRatioY;
    UpdateCalibration();
    // The ratios are refreshed in every mode, but the display is rescaled just for a calibrated
    // zoom whose calibration really changed. If calibration was lost, SetZoom switches to the
    // default mode.
    if (!(m_nZoomFlags & kZoomCalibrated)) return;
    if (oldFlag == m_bCalibrated && oldX == m_dCalibRatioX && oldY == m_dCalibRatioY) return;
    int changed = 1;
    SetZoom(m_nZoomFlags, m_dZoomX, m_dZoomY, changed, notify, true, 2);
}

bool CTileImg::UsesGreyPaletteOutput() const {
    ITileHost* host = GetTileHost();
    STileMonitor monitor;
    if (host == nullptr || !host->GetMonitor(m_pPanel != nullptr ? m_pPanel->m_nMonitorIndex : 0, monitor)) return false;
    // Either output flag is enough, but the veto overrides both.
    return (monitor.greyOutput || monitor.greyOutputAlt) && !monitor.greyOutputVeto;
}

// --- Orientation ---

void CTileImg::SetOrientation(int code, int& changed, bool relayout) {
    if (code < 0 || code > 7) {
        changed = 0;
        return;
    }
    // A nonzero `changed` on entry forces the work even when the code stays the same.
    if (code == m_nOrientation && !changed) return;
    changed = 1;
    NoteViewProgressionMoved();
    const int old = m_nOrientation;
    const double oldX = m_dDisplayFactorX, oldY = m_dDisplayFactorY;
    const int position = GetAlignmentPosition();
    // The chosen edge or corner turns with the image. The centre position is the same under every
    // turn and flip, so it is left out.
    if (position != kNoAlignment && position != kAlignCentre) {
        // A quarter turn is two of the eight positions, and bit 4 mirrors left to right. The old
        // orientation is taken off and the new one put on: from code 0, position 1 (top right)
        // gives r = -1, then -1 + 2 + 2 = 3 (bottom right) for code 1. For code 4, r becomes 5 and
        // the result is 7 (top left).
        int r = position - 2 * (old & 3) - 2;
        if (old & 4) r = 4 - r;
        if (code & 4) r = 4 - r;
        // The second modulo is needed because % keeps the sign: position 0 going from code 3 to 0
        // gives -6, which becomes 2.
        const int turned = ((r + 2 * (code & 3) + 2) % 8 + 8) % 8;
        m_nZoomFlags = (m_nZoomFlags & ~kAlignMask) | (turned << kAlignShift);
    }
    m_nOrientation = code;
    // UpdateCalibration reads m_nOrientation, so the new code must be stored first. Just a change
    // between odd and even swaps the monitor pitches.
    if ((old & 1) != (code & 1)) RefreshCalibration(false);
    if (relayout) {
        UpdateLayoutKeepingCentre(old, oldX, oldY);
        RefreshDisplay(0);
        CheckFigureTextChanged();
        UpdateModifiedState();
    }
    TellAnnotationsPlacement();
}

// --- Pan ---

POINT CTileImg::ClampOrigin(POINT origin) const {
    // Keeps the view centre on the displayed image. With view 800 and displayed width 600, x may
    // run from -200 (right edge at the centre) to 400 (left edge at the centre).
    const int64_t hw = m_sizeView.cx / 2, hh = m_sizeView.cy / 2;
    return POINT{Sat(std::clamp<int64_t>(origin.x, hw - m_sizeDisplayed.cx, hw)),
                 Sat(std::clamp<int64_t>(origin.y, hh - m_sizeDisplayed.cy, hh))};
}

void CTileImg::ClampOriginExact(double& x, double& y) const {
    // Uses the true half: a view 801 wide has its limit at 400.5 here but at 400 in ClampOrigin.
    const double hw = m_sizeView.cx * 0.5, hh = m_sizeView.cy * 0.5;
    x = std::clamp(x, hw - m_sizeDisplayed.cx, hw);
    y = std::clamp(y, hh - m_sizeDisplayed.cy, hh);
}

void CTileImg::StoreOrigin(double x, double y, bool exact, SIZE displayed, int& changed) {
    const POINT origin = exact ? POINT{Rnd(x), Rnd(y)} : POINT{Trunc(x), Trunc(y)};
    // In the exact case a move of a fraction of a pixel counts as a change even if the whole-pixel
    // origin stays put, so the fraction is kept. `changed` is set but never cleared, so callers
    // must initialise it.
    const bool differs = !(origin == m_ptOrigin) || !(displayed == m_sizeDisplayed) ||
                         (exact && (x != m_dOriginX || y != m_dOriginY));
    if (!differs) return;
    changed = 1;
    NoteViewProgressionMoved();
    m_ptOrigin = origin;
    m_dOriginX = x;
    m_dOriginY = y;
    m_sizeDisplayed = displayed;
    // Must follow the assignments, because it records the origin from the fields.
    RecordCurrentZoomState();
    if (ITileHost* host = GetTileHost())
        if (host->IsActiveTile(this)) host->RefreshToolbars();
}

void CTileImg::SetOrigin(POINT origin, int& changed, bool clamp) {
    const SIZE displayed = DisplayedSize(m_nOrientation, m_dDisplayFactorX, m_dDisplayFactorY);
    const SIZE keep = m_sizeDisplayed;
    // ClampOrigin reads m_sizeDisplayed, so the new size is lent to it for the call. The old value
    // is then restored, because StoreOrigin compares it with the new size to detect a change.
    m_sizeDisplayed = displayed;
    if (clamp) origin = ClampOrigin(origin);
    m_sizeDisplayed = keep;
    StoreOrigin(origin.x, origin.y, false, displayed, changed);
}

void CTileImg::SetOriginExact(double x, double y, int& changed, bool clamp) {
    // Non-finite input is ignored and leaves `changed` alone. Finite input is held to the
    // coordinate range before the optional pan clamp.
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    x = std::clamp(x, -double(kCoordLimit), double(kCoordLimit));
    y = std::clamp(y, -double(kCoordLimit), double(kCoordLimit));
    const SIZE displayed = DisplayedSize(m_nOrientation, m_dDisplayFactorX, m_dDisplayFactorY);
    const SIZE keep = m_sizeDisplayed;
    m_sizeDisplayed = displayed;
    if (clamp) ClampOriginExact(x, y);
    m_sizeDisplayed = keep;
    StoreOrigin(x, y, true, displayed, changed);
}

// --- Layout ---

bool CTileImg::HasLayoutPrerequisites() const {
    return m_pPanel != nullptr && m_pImage != nullptr && m_sizeImage.cx > 0 && m_sizeImage.cy > 0;
}

void CTileImg::SetViewSize(SIZE size) {
    size.cx = std::clamp(size.cx, 0, kMaxImageSide);
    size.cy = std::clamp(size.cy, 0, kMaxImageSide);
    // The same size again leaves the placement (no re-alignment) and the
    // view progression as they are.
    if (size == m_sizeView) return;
    // Stored before the re-alignment, since GetAlignedOrigin places against m_sizeView. The origin
    // is written directly here, with no pan clamp and no recording of the zoom state.
    m_sizeView = size;
    if (GetAlignmentPosition() != kNoAlignment && m_sizeImage.cx > 0 && m_sizeImage.cy > 0) {
        const POINT aligned = GetAlignedOrigin();
        m_ptOrigin = aligned;
        m_dOriginX = aligned.x;
        m_dOriginY = aligned.y;
    }
    CheckViewProgressionFrame();
}

// Finds the largest scale at which the fit region fits the view with its proportions kept, then
// places it. A 1000x500 region in an 800x600 view gives dw = 800, dh = 400, k = 0.8 and, centred,
// origin (0, 100).
void CTileImg::RunFit() {
    const RECT region = FitRegionRect(GetFitRegion());
    const RECT whole{0, 0, m_sizeImage.cx, m_sizeImage.cy};
    const int code = m_nOrientation;
    const bool odd = (code & 1) != 0;
    const double rw = region.Width(), rh = region.Height();
    const bool calibrated = (m_nZoomFlags & kZoomCalibrated) != 0;
    // The region's extents along the screen axes (life-size pixels when calibrated).
    const double ratioX = calibrated ? m_dCalibRatioX : 1.0, ratioY = calibrated ? m_dCalibRatioY : 1.0;
    const double aw = odd ? rh * ratioY : rw * ratioX;
    const double ah = odd ? rw * ratioX : rh * ratioY;
    const int64_t vw = m_sizeView.cx, vh = m_sizeView.cy;
    int32_t dw = 0, dh = 0;
    if (aw > 0 && ah > 0) {
        // Compares aspect ratios by cross-multiplying: if the region is narrower than the view,
        // the height is the limit, otherwise the width.
        if (aw * vh < vw * ah) {
            dh = Sat(vh);
            dw = Rnd(vh * aw / ah);
        } else {
            dw = Sat(vw);
            dh = Rnd(vw * ah / aw);
        }
    } else {
        // An empty region takes the whole view as its size; k below stays 1 when both sides are
        // empty.
        dw = Sat(vw);
        dh = Sat(vh);
    }
    // One factor from the longer side of the (physical) region.
    const double longX = odd ? ah : aw;  // the image x side, along whichever screen axis shows it
    const double longY = odd ? aw : ah;
    const double shownX = odd ? dh : dw, shownY = odd ? dw : dh;
    // The longer side suffers least from the rounding of dw and dh. A 1000x3 region in an 800x600
    // view has dh = trunc(2.4 + 0.5) = 2, so its short side would give 0.67 where the long side
    // gives 0.8.
    double k = 1.0;
    if (longX >= longY && longX > 0 && rw >= 1)
        k = shownX / longX;
    else if (longY > 0 && rh >= 1)
        k = shownY / longY;
    const double scaleX = k * ratioX, scaleY = k * ratioY;
    dw = std::max(dw, 1);
    dh = std::max(dh, 1);

    const int position = GetAlignmentPosition();
    POINT origin = (position == kNoAlignment || position == kAlignCentre)
                       ? POINT{Sat(vw / 2 - dw / 2), Sat(vh / 2 - dh / 2)}
                       : PlaceByAlignment(position, RECT{0, 0, dw, dh});
    SIZE displayed{dw, dh};
    if (!(region == whole)) {
        // So far the origin is where the region's corner goes. The whole image is what gets drawn,
        // so the region's scaled offset is taken off: a corner due at 50, lying 100 image pixels
        // in at scale 2, puts the image origin at -150.
        const RECT o = OrientRect(region, code);
        const SScreenScales s = ScreenScales(code, scaleX, scaleY);
        displayed = DisplayedSize(code, scaleX, scaleY);
        origin = POINT{Sat(int64_t{origin.x} - Rnd(o.left * s.x)), Sat(int64_t{origin.y} - Rnd(o.top * s.y))};
    }
    // ClampOrigin reads the displayed size, so it is stored first.
    m_sizeDisplayed = displayed;
    origin = ClampOrigin(origin);
    m_ptOrigin = origin;
    m_dOriginX = origin.x;
    m_dOriginY = origin.y;
    SetDisplayScale(scaleX, scaleY);
}

void CTileImg::UpdateLayout(bool redraw) {
    if (!HasLayoutPrerequisites()) return;
    CDicomImage* pixels = ChoosePixelImage();
    if (pixels == nullptr) return;
    // Kept to tell whether the size really changed. A new size or pixel image requests a fresh
    // back DIB regardless of `redraw`, which matters just when both are the same.
    const SIZE before = m_sizeDisplayed;
    if (m_nZoomFlags & kZoomExplicit)
        m_sizeDisplayed = DisplayedSize(m_nOrientation, m_dDisplayFactorX, m_dDisplayFactorY);
    else
        RunFit();
    const bool pixelsChanged = pixels != m_pPixelImage;
    m_pPixelImage = pixels;
    if (!(before == m_sizeDisplayed) || pixelsChanged) {
        if (m_pAnnotations != nullptr) m_pAnnotations->SetDisplayedSize(m_sizeDisplayed);
        if (m_pPanel->m_bHasGridCell) RequestBackDIB(0);
    } else if (redraw && m_pPanel->m_bHasGridCell) {
        RequestBackDIB(0);
    }
    if (m_pView != nullptr) m_pView->UpdatePlacement();
    RecordCurrentZoomState();
}

// Runs after the new zoom or orientation has been stored, so the old placement comes in as
// arguments. m_ptOrigin still belongs to that old placement and is replaced at the end.
void CTileImg::UpdateLayoutKeepingCentre(int oldOrientation, double oldScaleX, double oldScaleY) {
    if (!HasLayoutPrerequisites() || m_pPixelImage == nullptr || !m_pPanel->m_bHasGridCell) return;
    const bool explicitZoom = (m_nZoomFlags & kZoomExplicit) != 0;
    // The panel's m_pPipTile keeps its own view size; other tiles take the size of their cell.
    if (m_pPanel->m_pPipTile != this) {
        const SIZE cell = m_pPanel->GetTileCellSize();
        if (!(cell == m_sizeView)) {
            // The shift needs the old m_sizeView, so it precedes SetViewSize. An aligned tile gets
            // its origin recomputed there in any case.
            if (explicitZoom && IsFixedHost(m_pPanel->m_nDisplayState)) {
                m_ptOrigin.x = Sat(int64_t{m_ptOrigin.x} + cell.cx / 2 - m_sizeView.cx / 2);
                m_ptOrigin.y = Sat(int64_t{m_ptOrigin.y} + cell.cy / 2 - m_sizeView.cy / 2);
                m_dOriginX = m_ptOrigin.x;
                m_dOriginY = m_ptOrigin.y;
            }
            SetViewSize(cell);
        }
    }
    // The requested crop takes effect here, before RunFit or GetAlignedOrigin reads the applied
    // one.
    m_bCropApplied = m_bCropRequested;
    m_rcCropApplied = m_rcCropRequested;
    if (!explicitZoom) {
        RunFit();
        return;
    }
    // The image point under the view centre, as the old placement shows it.
    const POINT centre{m_sizeView.cx / 2, m_sizeView.cy / 2};
    const SScreenScales olds = ScreenScales(oldOrientation, oldScaleX, oldScaleY);
    POINT under{};
    if (InScale(olds.x) && InScale(olds.y)) {
        const POINT q{Rnd((int64_t{centre.x} - m_ptOrigin.x) / olds.x), Rnd((int64_t{centre.y} - m_ptOrigin.y) / olds.y)};
        under = UnorientPoint(q, oldOrientation);
    }
    // Zoom factors within 0.01 of whole numbers become those numbers.
    const double wholeX = std::round(m_dZoomX), wholeY = std::round(m_dZoomY);
    // For example 1.995 becomes 2, while 1.5 stays. Passing relayout as false keeps SetZoom from
    // calling back into this method, and anchor 0 leaves the origin for the code below.
    if (wholeX >= 1 && wholeY >= 1 && std::fabs(m_dZoomX - wholeX) <= 0.01 && std::fabs(m_dZoomY - wholeY) <= 0.01 &&
        (wholeX != m_dZoomX || wholeY != m_dZoomY)) {
        int changed = 0;
        SetZoom(m_nZoomFlags, wholeX, wholeY, changed, false, false, 0);
    }
    // With nothing changed the origin is kept, because mapping it there and back would add
    // rounding.
    if (m_dDisplayFactorX == oldScaleX && m_dDisplayFactorY == oldScaleY && m_nOrientation == oldOrientation) return;
    const POINT o = OrientPoint(under, m_nOrientation);
    const SScreenScales news = ScreenScales(m_nOrientation, m_dDisplayFactorX, m_dDisplayFactorY);
    const POINT p{Rnd(o.x * news.x), Rnd(o.y * news.y)};
    m_sizeDisplayed = DisplayedSize(m_nOrientation, m_dDisplayFactorX, m_dDisplayFactorY);
    if (m_pAnnotations != nullptr) m_pAnnotations->SetDisplayedSize(m_sizeDisplayed);
    // Alignment outranks keeping the centre. Otherwise the remembered point goes back under it:
    // centre 400, point 150 and scale 3 give origin -50.
    const POINT origin = GetAlignmentPosition() != kNoAlignment
                             ? GetAlignedOrigin()
                             : POINT{Sat(int64_t{centre.x} - p.x), Sat(int64_t{centre.y} - p.y)};
    m_ptOrigin = origin;
    m_dOriginX = origin.x;
    m_dOriginY = origin.y;
}

void CTileImg::FitToPanelTile(int& changed) {
    if (m_pPanel == nullptr) return;
    // Recentres the crop, or the whole image, in the panel's cell; the scale is not changed.
    SetViewSize(m_pPanel->GetTileCellSize());
    const RECT region = m_bCropApplied ? FitRegionRect(1) : RECT{0, 0, m_sizeImage.cx, m_sizeImage.cy};
    const RECT o = OrientRect(region, m_nOrientation);
    const SScreenScales s = ScreenScales(m_nOrientation, m_dDisplayFactorX, m_dDisplayFactorY);
    // The region's centre in view pixels. With origin 50, edges 0 and 600 and a view 800 wide it
    // is 350, so the new origin is 50 + 400 - 350 = 100 and the image spans 100 to 700.
    const int64_t cx = int64_t{m_ptOrigin.x} + (int64_t{Rnd(o.left * s.x)} + Rnd(o.right * s.x)) / 2;
    const int64_t cy = int64_t{m_ptOrigin.y} + (int64_t{Rnd(o.top * s.y)} + Rnd(o.bottom * s.y)) / 2;
    // An aligned tile drops its position and region bits, 0x80 and 0x100 among them, and becomes
    // explicit, so UpdateLayout keeps its scale instead of fitting again.
    if (m_nZoomFlags & kZoomAligned)
        m_nZoomFlags = (m_nZoomFlags & ~0x7FC) | kZoomExplicit;
    else
        m_nZoomFlags &= ~kFitMask;
    const POINT origin{Sat(int64_t{m_ptOrigin.x} + m_sizeView.cx / 2 - cx),
                       Sat(int64_t{m_ptOrigin.y} + m_sizeView.cy / 2 - cy)};
    SetOrigin(origin, changed, true);
}

void CTileImg::SetViewSizeKeepingCentre(SIZE size) {
    if (size == m_sizeView) return;
    if (m_pPanel != nullptr && IsFixedHost(m_pPanel->m_nDisplayState) && (m_nZoomFlags & kZoomExplicit)) {
        m_ptOrigin.x = Sat(int64_t{m_ptOrigin.x} + size.cx / 2 - m_sizeView.cx / 2);
        m_ptOrigin.y = Sat(int64_t{m_ptOrigin.y} + size.cy / 2 - m_sizeView.cy / 2);
        // The same whole-pixel shift is added to the exact origin, which keeps its fraction.
        // Growing from 800 to 1000 adds 100. All four lines need the old view size and so come
        // before SetViewSize.
        m_dOriginX += size.cx / 2 - m_sizeView.cx / 2;
        m_dOriginY += size.cy / 2 - m_sizeView.cy / 2;
        SetViewSize(size);
        RecordCurrentZoomState();
        return;
    }
    SetViewSize(size);
    UpdateLayout(true);
}

// --- Recorded zoom state and refresh ---

void CTileImg::RecordZoomState(int mode, double zoomX, double zoomY, POINT origin, SIZE view, int& changed, bool notify) {
    if (!InScale(zoomX) || !InScale(zoomY)) {
        zoomX = m_dZoomX;
        zoomY = m_dZoomY;
    }
    const bool explicitZoom = (mode & kZoomExplicit) != 0;
    ITileHost* host = GetTileHost();
    const bool active = host != nullptr && host->IsActiveTile(this);
    // When called from RecordCurrentZoomState, mode and zoom equal the fields, so the view size
    // and, for an explicit zoom, the pan decide. In other modes a moved origin takes the second
    // branch, which records it without setting `changed`.
    if (mode != m_nZoomFlags || zoomX != m_dZoomX || zoomY != m_dZoomY || !(view == m_sizeRecordedView) ||
        (explicitZoom && !(origin == m_ptRecordedPan))) {
        m_nZoomFlags = mode;
        m_dZoomX = zoomX;
        m_dZoomY = zoomY;
        m_ptRecordedPan = origin;
        m_sizeRecordedView = view;
        changed = 1;
        if (notify) {
            CheckFigureTextChanged();
            UpdateModifiedState();
        }
        if (active) host->RefreshToolbars();
    } else if (!(origin == m_ptRecordedPan)) {
        m_ptRecordedPan = origin;
        if (notify) {
            CheckFigureTextChanged();
            UpdateModifiedState();
        }
        if (active) host->RefreshToolbars();
    }
    // Sent even when nothing above differed, because orientation and display factors are not part
    // of that comparison.
    TellAnnotationsPlacement();
}

void CTileImg::RecordCurrentZoomState() {
    ITileHost* host = GetTileHost();
    if (host != nullptr) host->BeginBatchUpdate();
    int changed = 0;
    RecordZoomState(m_nZoomFlags, m_dZoomX, m_dZoomY, m_ptOrigin, m_sizeView, changed, true);
    if (host != nullptr) host->EndBatchUpdate();
}

void CTileImg::RefreshDisplay(int kind) {
    // Without a pixel image there is nothing to render. Without a view, the back DIB is still
    // requested below, but the zoom state is not recorded.
    if (m_pImage == nullptr || m_pPixelImage == nullptr) return;
    RebuildLightCharacteristic();
    RequestBackDIB(kind);
    if (m_pView == nullptr) return;
    ITileHost* host = GetTileHost();
    // RecordCurrentZoomState opens a batch of its own inside this one, so the host's begin and end
    // calls nest and must stay paired.
    if (host != nullptr) host->BeginBatchUpdate();
    RecordCurrentZoomState();
    m_pView->Invalidate();
    if (host != nullptr) host->EndBatchUpdate();
}

void CTileImg::TellAnnotationsPlacement() {
    if (m_pAnnotations != nullptr)
        m_pAnnotations->SetPlacement(m_nOrientation, m_dDisplayFactorX, m_dDisplayFactorY, m_ptOrigin);
}

bool CTileImg::GetScreenXDirection(std::array<double, 3>& out) const {
    out = {0.0, 0.0, 0.0};
    if (m_pImage == nullptr) return false;
    // The same rule the orientation labels follow, at the tile's turn and flip.
    if (!ScreenRightDirection(m_pImage->GetRowDirection(), m_pImage->GetColumnDirection(), m_pImage->GetRowLetters(),
                              m_pImage->GetColumnLetters(), m_nOrientation & 7, out))
        return false;
    // The vector is not normalised. Its squared length is enough to reject a zero direction, and a
    // NaN or infinite component makes it non-finite.
    const double length2 = out[0] * out[0] + out[1] * out[1] + out[2] * out[2];
    return std::isfinite(length2) && length2 > 0;
}
