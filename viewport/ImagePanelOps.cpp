// The image panel's operations on the placement of its images: alignment,
// pan, centring, zoom, orientation, overlay mirror and resampling. Each
// changes every tile in one redraw batch, writes its action line when asked,
// and the shared ones run on the other members of the smart link too, with
// left and right swapped for a member that is mirrored.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "dicom/DcvImage.h"
#include "settings/Geometry.h"
#include "settings/TextHelpers.h"
#include "viewport/CollaborationOutlet.h"
#include "viewport/ImagePanel.h"
#include "viewport/ImagePanelHost.h"
#include "viewport/Magnifier.h"
#include "viewport/SmartLink.h"
#include "viewport/TileHost.h"
#include "viewport/TileImg.h"
#include "viewport/TileView.h"

namespace {

IImagePanelHost& Host() { return ImagePanelHostOrDefault(); }

// The kind under which panel operations hand their lines to the host.
constexpr int kOperationLine = 3;
// The zoom flags a mode may carry: explicit, calibrated, aligned, position
// and fit region.
constexpr int kZoomFlagBits = 0x7FF;
// Pans beyond this many pixels would take an origin past an int.
constexpr int kMaxPan = 1 << 29;

bool InScale(double value) { return value >= CTileImg::kMinScale && value <= CTileImg::kMaxScale; }

// The mammography default is matched as a whole value and not as a set of flags, which is why
// later code compares against it before testing single bits.
bool IsZoomMode(int mode) { return mode == CTileImg::kZoomMammoDefault || (mode >= 0 && mode <= kZoomFlagBits); }

// Millimetres per screen pixel of a tile, 0 without spacing.
double PhysicalScale(const CTileImg& tile, bool alongX) {
    const double factor = alongX ? tile.m_dDisplayFactorX : tile.m_dDisplayFactorY;
    double spacing = alongX ? tile.m_dPixelSpacingX : tile.m_dPixelSpacingY;
    // The tile's own spacing comes first and the image's is the fallback. The negated comparison
    // sends NaN to the fallback too.
    if (!(spacing > 0.0) && tile.GetImage() != nullptr)
        spacing = alongX ? tile.GetImage()->GetPixelSpacingX() : tile.GetImage()->GetPixelSpacingY();
    if (!(spacing > 0.0) || !(factor > 0.0)) return 0.0;
    // A spacing of 0.2 mm shown at factor 2 gives 0.1 mm per screen pixel.
    return spacing / factor;
}

// An offset in this panel's screen pixels as the tile's pixels showing the
// same millimetres.
double ScaledOffset(double offset, const CTileImg& tile, bool alongX, double reference) {
    // A reference of 0 means no conversion: it is passed for the panel where the action began, and
    // it also results when that panel has no spacing.
    if (reference == 0.0) return offset;
    const double scale = PhysicalScale(tile, alongX);
    if (scale == 0.0 || scale == reference) return offset;
    // With a reference of 0.1 mm per pixel and a tile at 0.2, an offset of 100 pixels becomes 50,
    // which is 10 mm on both. A tile without spacing moves by the plain pixel count.
    return offset * reference / scale;
}

void RefreshTile(CTileImg& tile) {
    tile.RefreshDisplay(0);
    tile.CheckFigureTextChanged();
    tile.UpdateModifiedState();
}

// A mammogram's alignment position by laterality: left centre for a left
// breast, right centre for a right one; none for other images.
int MammoAlignment(const CTileImg& tile) {
    CDcvImage* image = tile.GetImage();
    if (image == nullptr) return CTileImg::kNoAlignment;
    const int flags = image->GetMammoAlignFlags();
    if ((flags & CTileImg::kZoomAligned) == 0) return CTileImg::kNoAlignment;
    // The position sits inside the flag word, so it is masked out and shifted down. ApplyZoom
    // packs it back the opposite way.
    return (flags & CTileImg::kAlignMask) >> CTileImg::kAlignShift;
}

}  // namespace

// Runs a step on every member except the one where the action began. The bool tells whether the
// member is mirrored relative to that one, not in itself: two members that both have the mirror
// state set get false.
void ISmartLink::Mirror(CImagePanel& from, const std::function<void(CImagePanel&, bool)>& step) {
    // A step may call a panel method that spreads again. The flag stops that inner call, which
    // would otherwise send the action back round the members.
    if (IsSpreading() || m_bMirroring) return;
    m_bMirroring = true;
    // A copy of the list, so a step that changes the membership does not disturb the loops.
    const std::vector<CImagePanel*> members = GetPanels();
    for (CImagePanel* member : members)
        if (member != nullptr && member != &from) step(*member, member->m_nMirrorLink != from.m_nMirrorLink);
    // The glasses show what the members show now.
    if (IsMagicGlassLink())
        for (CImagePanel* member : members)
            if (member != nullptr)
                for (IMagnifier* magnifier : member->GetMagnifiers())
                    if (magnifier != nullptr) magnifier->Redraw();
    m_bMirroring = false;
}

void ISmartLink::ReseatMagnifiers() {
    // Reseating moves magnifiers between the members' lists: collect first.
    std::vector<IMagnifier*> masters;
    // A magnifier that is its own Master() is a master. One found in several members' lists is
    // kept once, so each is reseated a single time.
    for (CImagePanel* member : GetPanels())
        if (member != nullptr)
            for (IMagnifier* magnifier : member->GetMagnifiers())
                if (magnifier != nullptr && magnifier->Master() == magnifier &&
                    std::find(masters.begin(), masters.end(), magnifier) == masters.end())
                    masters.push_back(magnifier);
    for (IMagnifier* master : masters) master->Reseat();
}

// Decides whether a panel joining the link is mirrored, by comparing its screen x direction with
// that of the first member. The result builds on the first member's own state, and that state is
// taken over unchanged when either direction cannot be had. The first member itself is never
// altered here.
void ISmartLink::DetectMirrorMode(CImagePanel& panel) {
    const std::vector<CImagePanel*> members = GetPanels();
    CImagePanel* first = members.empty() ? nullptr : members.front();
    if (first == nullptr || first == &panel) return;
    int mirror = first->m_nMirrorLink != 0 ? 1 : 0;
    const CTileImg* own = first->GetFirstViewTile();
    const CTileImg* theirs = panel.GetFirstViewTile();
    std::array<double, 3> a{}, b{};
    if (own != nullptr && theirs != nullptr && own->GetScreenXDirection(a) && theirs->GetScreenXDirection(b)) {
        auto side = [](const CTileImg& tile) {
            std::string text;
            // Yields the laterality only when exactly one character is not blank: "L " gives L,
            // while "LR" and an empty text give a blank, which matches neither side below.
            if (!tile.GetImage()->GetLaterality(text)) return ' ';
            const size_t at = text.find_first_not_of(' ');
            return at != std::string::npos && text.find_last_not_of(' ') == at ? text[at] : ' ';
        };
        const char left = side(*own), right = side(*theirs);
        // Opposite sides of the body count as mirror images of each other, so the first component
        // is turned round. Directions (1,0,0) for an R image and (1,0,0) for an L image then
        // compare as opposite and the panel becomes mirrored.
        if ((left == 'R' && right == 'L') || (left == 'L' && right == 'R')) b[0] = -b[0];
        const double la = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
        const double lb = std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
        // The cosine must lie below about -0.707, so the directions have to be more than 135
        // degrees apart; views that are merely oblique or perpendicular do not count. The length
        // tests come first to avoid dividing by zero.
        if (la > 0 && lb > 0 && (a[0] * b[0] + a[1] * b[1] + a[2] * b[2]) / (la * lb) < -std::sqrt(0.5))
            mirror = 1 - mirror;
    }
    panel.SetMirrorLink(mirror);
}

// For a mirrored member the horizontal fraction is reflected, 0.25 becoming 0.75, and y stays. A
// negative x is passed on as it is, because reflecting it would turn it into a position beyond 1.
void ISmartLink::MirrorMagnifier(CImagePanel& from, float x, float y, IMagnifier* master) {
    if (!IsMagicGlassLink() || master == nullptr) return;
    for (CImagePanel* member : GetPanels())
        if (member != nullptr && member != &from)
            member->PlaceMagnifier(member->m_nMirrorLink != from.m_nMirrorLink && x >= 0 ? 1 - x : x, y, master);
}

void ISmartLink::MirrorOverlaysVisible(CImagePanel& from, bool visible, bool propagate, bool force) {
    Mirror(from, [&](CImagePanel& member, bool) { member.SetOverlaysVisible(visible, propagate, force); });
}

int CImagePanel::StepOrientation(int step, int code) {
    // An orientation outside 0 to 7 is treated as 0 instead of failing. Flips and quarter turns do
    // not commute, so the order of the two arguments below matters.
    if (code < 0 || code > 7) code = 0;
    return CombineImageTransforms(step, code);
}

// Swaps 1 with 7, 2 with 6 and 3 with 5, and leaves 0, 4 and 8. Applying it twice gives the
// position back, and values outside the table, such as a kNoAlignment beyond 8, pass through.
int CImagePanel::MirrorBorderPosition(int position) {
    static const int kMirrored[9] = {0, 7, 6, 5, 4, 3, 2, 1, 8};
    return position >= 0 && position <= 8 ? kMirrored[position] : position;
}

// The x scale of the first view's tile serves as the reference for both axes. A result of 0 leads
// ScaledOffset to use plain pixels.
double CImagePanel::GetReferenceScale() const {
    const CTileImg* tile = GetFirstViewTile();
    return tile != nullptr ? PhysicalScale(*tile, true) : 0.0;
}

// ---- alignment, pan, centring

void CImagePanel::SnapToBorder(int position, int region) {
    // Checked once here for the whole link; kNoAlignment is accepted beside the nine positions.
    if (position < 0 || (position > 8 && position != CTileImg::kNoAlignment) || region < 0 || region > 2) return;
    CTileHostBatch batch;
    ApplySnapToBorder(position, region);
    if (m_pSmartLink != nullptr)
        m_pSmartLink->Mirror(*this, [&](CImagePanel& member, bool mirrored) {
            member.ApplySnapToBorder(mirrored ? MirrorBorderPosition(position) : position, region);
        });
}

// The change flag starts afresh for each tile, so only tiles that really moved are refreshed. The
// line is written on every call, with the position this panel used: a mirrored member asked for 2
// records 6.
void CImagePanel::ApplySnapToBorder(int position, int region) {
    CTileHostBatch batch;
    for (CTileImg* tile : m_tiles) {
        if (tile == nullptr) continue;
        int changed = 0;
        if (tile->SnapToAlignment(position, region, changed) && changed) RefreshTile(*tile);
    }
    DispatchActionLine(FormatText("SnapToBorder %d %d %d", position, region, 1), true, kOperationLine);
    InvalidatePanel();
}

void CImagePanel::MoveImagePosition(int dx, int dy, bool redraw, bool record, bool replay) {
    // The limit also makes the sign change for mirrored members valid, since the most negative int
    // has no positive counterpart.
    if (dx < -kMaxPan || dx > kMaxPan || dy < -kMaxPan || dy > kMaxPan) return;
    CTileHostBatch batch;
    const double reference = GetReferenceScale();
    // The panel itself moves by the plain pixel count, hence the reference 0.0; the other members
    // get the real reference and move by the same millimetres.
    ApplyMoveImagePosition(dx, dy, redraw, record, replay, 0.0);
    if (m_pSmartLink != nullptr)
        m_pSmartLink->Mirror(*this, [&](CImagePanel& member, bool mirrored) {
            member.ApplyMoveImagePosition(mirrored ? -dx : dx, dy, redraw, record, replay, reference);
        });
}

void CImagePanel::ApplyMoveImagePosition(int dx, int dy, bool redraw, bool record, bool replay, double reference) {
    CTileHostBatch batch;
    int changed = 0;
    for (CTileImg* tile : m_tiles) {
        if (tile == nullptr) continue;
        // The converted offset keeps its fraction, unlike in ApplyZoom. A pan of 3 pixels at half
        // scale adds 1.5 to the exact origin, so a run of small pans does not lose its remainders.
        const double ddx = ScaledOffset(dx, *tile, true, reference);
        const double ddy = ScaledOffset(dy, *tile, false, reference);
        // An aligned image leaves its alignment and keeps its factors.
        if (tile->m_nZoomFlags & CTileImg::kZoomAligned)
            tile->m_nZoomFlags = (tile->m_nZoomFlags & ~0x7FC) | CTileImg::kZoomExplicit;
        else if (tile->m_nZoomFlags & CTileImg::kFitMask)
            tile->m_nZoomFlags &= ~CTileImg::kFitMask;
        int own = 0;
        tile->SetOriginExact(tile->m_dOriginX + ddx, tile->m_dOriginY + ddy, own, true);
        if (own) {
            changed = 1;
            if (redraw) tile->RefreshDisplay(0);
        }
    }
    // Each member records the offset it was given, so a mirrored one writes -10 where the starting
    // panel wrote 10. The millimetre conversion does not show in the line.
    if (record) DispatchActionLine(FormatText("MoveImagePosition %d %d %d", dx, dy, redraw ? 1 : 0), replay, kOperationLine);
    if (redraw && changed) InvalidatePanel();
}

void CImagePanel::CenterImage(bool redraw, bool record, bool replay) {
    CTileHostBatch batch;
    ApplyCenterImage(redraw, record, replay);
    // The mirrored flag is not needed, because the centre is the same seen from either side.
    if (m_pSmartLink != nullptr)
        m_pSmartLink->Mirror(*this, [&](CImagePanel& member, bool) { member.ApplyCenterImage(redraw, record, replay); });
}

void CImagePanel::ApplyCenterImage(bool redraw, bool record, bool replay) {
    CTileHostBatch batch;
    int changed = 0;
    for (CTileImg* tile : m_tiles) {
        if (tile == nullptr) continue;
        int own = 0;
        tile->FitToPanelTile(own);
        if (own) {
            changed = 1;
            if (redraw) tile->RefreshDisplay(0);
        }
    }
    if (record) DispatchActionLine(FormatText("CenterImage %d", redraw ? 1 : 0), replay, kOperationLine);
    if (redraw && changed) InvalidatePanel();
}

// ---- orientation

void CImagePanel::SetOrientation(int orientation, bool redraw, bool record, bool replay) {
    if (orientation < 0 || orientation > 7) return;
    CTileHostBatch batch;
    ApplyOrientation(orientation, redraw, record, replay);
    if (m_pSmartLink != nullptr)
        m_pSmartLink->Mirror(*this, [&](CImagePanel& member, bool) {
            member.ApplyOrientation(orientation, redraw, record, replay);
        });
}

// The code is absolute, counted from each tile's default orientation and not from its present one,
// so repeating the call gives the same result. ApplyOrientationStep, by contrast, builds on the
// present orientation and adds up.
void CImagePanel::ApplyOrientation(int orientation, bool redraw, bool record, bool replay) {
    if (orientation < 0 || orientation > 7) return;
    CTileHostBatch batch;
    int changed = 0;
    for (CTileImg* tile : m_tiles) {
        if (tile == nullptr) continue;
        int own = 0;
        tile->SetOrientation(CombineImageTransforms(tile->GetDefaultOrientation(), orientation), own, redraw);
        changed |= own;
    }
    if (redraw && changed) InvalidatePanel();
    if (record) DispatchActionLine(FormatText("SetOrientation %d %d", orientation, redraw ? 1 : 0), replay, kOperationLine);
}

void CImagePanel::ApplyOrientationStep(int step, bool redraw, bool record, bool replay) {
    const char* verb = step == kFlipX ? "FlipX" : step == kFlipY ? "FlipY" : step == kRotateRight ? "RotateRight"
                                                                                                   : "RotateLeft";
    // The verb chosen above falls to "RotateLeft" for any unknown step, so this test has to stand
    // before the verb is used.
    if (step != kFlipX && step != kFlipY && step != kRotateRight && step != kRotateLeft) return;
    CTileHostBatch batch;
    int changed = 0;
    for (CTileImg* tile : m_tiles) {
        if (tile == nullptr) continue;
        int own = 0;
        tile->SetOrientation(StepOrientation(step, tile->m_nOrientation), own, redraw);
        changed |= own;
    }
    if (redraw && changed) InvalidatePanel();
    if (record) DispatchActionLine(FormatText("%s %d", verb, redraw ? 1 : 0), replay, kOperationLine);
}

namespace {
// A right turn seen in a mirror is a left one; flips stay as they are.
int MirroredStep(int step) {
    if (step == CImagePanel::kRotateRight) return CImagePanel::kRotateLeft;
    if (step == CImagePanel::kRotateLeft) return CImagePanel::kRotateRight;
    return step;
}

// The common path of the four flips and turns. The starting panel steps first, then the members,
// all inside one batch. A mirrored member gets the opposite turn and writes that verb: RotateRight
// here is recorded there as RotateLeft.
void RunStep(CImagePanel& panel, ISmartLink* link, int step, bool redraw, bool record, bool replay) {
    CTileHostBatch batch;
    panel.ApplyOrientationStep(step, redraw, record, replay);
    if (link != nullptr)
        link->Mirror(panel, [&](CImagePanel& member, bool mirrored) {
            member.ApplyOrientationStep(mirrored ? MirroredStep(step) : step, redraw, record, replay);
        });
}
}  // namespace

void CImagePanel::FlipX(bool redraw, bool record, bool replay) {
    RunStep(*this, m_pSmartLink, kFlipX, redraw, record, replay);
}
void CImagePanel::FlipY(bool redraw, bool record, bool replay) {
    RunStep(*this, m_pSmartLink, kFlipY, redraw, record, replay);
}
void CImagePanel::RotateRight(bool redraw, bool record, bool replay) {
    RunStep(*this, m_pSmartLink, kRotateRight, redraw, record, replay);
}
void CImagePanel::RotateLeft(bool redraw, bool record, bool replay) {
    RunStep(*this, m_pSmartLink, kRotateLeft, redraw, record, replay);
}

// Stays within this panel: unlike SetOrientation and the single steps, it is not passed to the
// link.
void CImagePanel::ResetOrientation(bool redraw, bool record, bool replay) {
    CTileHostBatch batch;
    int changed = 0;
    for (CTileImg* tile : m_tiles) {
        if (tile == nullptr) continue;
        int own = 0;
        tile->SetOrientation(tile->GetDefaultOrientation(), own, redraw);
        changed |= own;
    }
    if (redraw && changed) InvalidatePanel();
    if (record) DispatchActionLine(FormatText("ResetOrientation %d", redraw ? 1 : 0), replay, kOperationLine);
}

// ---- overlay mirror and resampling

void CImagePanel::FlipOverlay(bool redraw, bool record, bool replay) {
    // Not spread over the link either; only this panel's tiles turn their overlay.
    CTileHostBatch batch;
    ApplyFlipOverlay(redraw, record, replay);
}

void CImagePanel::ApplyFlipOverlay(bool redraw, bool record, bool replay) {
    CTileHostBatch batch;
    bool any = false;
    for (CTileImg* tile : m_tiles) {
        if (tile == nullptr) continue;
        // Each tile turns its own switch, so tiles that differed before still differ afterwards.
        tile->m_bOverlayMirror = tile->m_bOverlayMirror ? 0 : 1;
        any = true;
        if (redraw) RefreshTile(*tile);
    }
    if (redraw && any) InvalidatePanel();
    if (record) DispatchActionLine(FormatText("FlipOverlay %d", redraw ? 1 : 0), replay, kOperationLine);
}

namespace {
// Set-a-value: once a tile was set, every later tile is set again.
bool SetStretchOnTiles(const std::list<CTileImg*>& tiles, int mode, bool redraw) {
    bool changed = false;
    for (CTileImg* tile : tiles) {
        if (tile == nullptr || (!changed && tile->m_nStretchMode == mode)) continue;
        tile->m_nStretchMode = mode;
        changed = true;
        if (redraw) tile->RefreshDisplay(0);
    }
    return changed;
}
}  // namespace

void CImagePanel::SetStretchMode(int mode, bool redraw, bool record) {
    if (mode < 0 || mode > 2) return;
    CTileHostBatch batch;
    // The helper must come first in the condition, otherwise a call without redraw would leave the
    // mode unset.
    if (SetStretchOnTiles(m_tiles, mode, redraw) && redraw) InvalidatePanel();
    if (record) DispatchActionLine(FormatText("SetStretchMode %d %d", mode, redraw ? 1 : 0), false, kOperationLine);
}

void CImagePanel::ResetStretchMode(bool redraw, bool record) {
    ITileHost* host = GetTileHost();
    CTileHostBatch batch;
    // The default is asked of the host at the time of the call, with 0 when there is no host. The
    // line records only the reset, so a replay takes the default in force then.
    if (SetStretchOnTiles(m_tiles, host != nullptr ? host->GetDefaultStretchMode() : 0, redraw) && redraw)
        InvalidatePanel();
    if (record) DispatchActionLine(FormatText("ResetStretchMode %d", redraw ? 1 : 0), false, kOperationLine);
}

void CImagePanel::ResetToolParam(bool redraw, bool record) {
    CTileHostBatch batch;
    int changed = 0;
    for (CTileImg* tile : m_tiles) {
        if (tile == nullptr) continue;
        int own = 0;
        tile->ResetToInitial(own, redraw);
        changed |= own;
    }
    if (redraw && changed) InvalidatePanel();
    if (record) DispatchActionLine(FormatText("ResetToolParam %d", redraw ? 1 : 0), false, kOperationLine);
}

// ---- zoom

void CImagePanel::SetImgZoomFactor(int mode, double zoomX, double zoomY) {
    // A NaN fails both comparisons.
    if (!InScale(zoomX) || !InScale(zoomY) || !IsZoomMode(mode)) return;
    CTileHostBatch batch;
    SetZoom(mode, zoomX, zoomY, POINT{0, 0}, 2, false);
}

void CImagePanel::ResetImgZoomFactor(bool redraw, bool record) {
    ITileHost* host = GetTileHost();
    const int mode = host != nullptr ? host->GetDefaultZoomMode() : 0;
    CTileHostBatch batch;
    int changed = 0;
    for (CTileImg* tile : m_tiles) {
        if (tile == nullptr) continue;
        int own = 0;
        tile->SetZoom(mode, 1.0, 1.0, own, redraw, true, 2);
        // A default mode can leave the tile with an explicit zoom, and only then is it fitted to
        // the panel tile again. Both calls report into the same flag, so either one causes the
        // repaint.
        if (tile->m_nZoomFlags & CTileImg::kZoomExplicit) tile->FitToPanelTile(own);
        changed |= own;
    }
    if (redraw && changed) InvalidatePanel();
    if (record) DispatchActionLine(FormatText("ResetImgZoomFactor %d", redraw ? 1 : 0), false, kOperationLine);
}

void CImagePanel::SetZoom(int mode, double zoomX, double zoomY, POINT pan, int anchor, bool relative) {
    if (!IsZoomMode(mode) || !InScale(zoomX) || !InScale(zoomY) || anchor < 0 || anchor > 2) return;
    if (pan.x < -kMaxPan || pan.x > kMaxPan || pan.y < -kMaxPan || pan.y > kMaxPan) return;
    CTileHostBatch batch;
    // Read before ApplyZoom changes the tiles, so the members convert the pan by the scale that
    // was on screen when it was made.
    const double reference = GetReferenceScale();
    ApplyZoom(mode, zoomX, zoomY, pan, anchor, relative, 0.0);
    if (m_pSmartLink != nullptr)
        m_pSmartLink->Mirror(*this, [&](CImagePanel& member, bool mirrored) {
            // Anchors 0 and 1 trade places for a mirrored member, and 2 stays. The sign of the
            // horizontal pan turns along with them.
            const int memberAnchor = mirrored && anchor < 2 ? 1 - anchor : anchor;
            member.ApplyZoom(mode, zoomX, zoomY, POINT{mirrored ? -pan.x : pan.x, pan.y}, memberAnchor, relative,
                             reference);
        });
}

void CImagePanel::ApplyZoom(int mode, double zoomX, double zoomY, POINT pan, int anchor, bool relative,
                            double reference) {
    if (!IsZoomMode(mode) || !InScale(zoomX) || !InScale(zoomY)) return;
    CTileHostBatch batch;
    // Each panel decides this for itself: in one link, a member whose images all have spacing
    // keeps the calibrated zoom while another falls back.
    if (mode != CTileImg::kZoomMammoDefault && (mode & CTileImg::kZoomCalibrated)) {
        if (!IsMonitorCalibrated() || !AllImagesHavePixelSpacing()) {
            // The current zoom mode at factor 1.
            ITileHost* host = GetTileHost();
            mode = (host != nullptr ? host->GetDefaultZoomMode() : 0);
            zoomX = zoomY = 1.0;
            // Needed with the fallback: left relative, a factor of 1.0 would multiply the factor
            // on display and keep the old size.
            relative = false;
        }
    }
    for (CTileImg* tile : m_tiles) {
        if (tile == nullptr) continue;
        int changed = 0;
        bool moved = false;
        if (pan.x != 0 || pan.y != 0) {
            // Pans are cut to whole pixels towards zero: 7 pixels at half scale become 3, and -7
            // become -3.
            const double ddx = std::trunc(ScaledOffset(pan.x, *tile, true, reference));
            const double ddy = std::trunc(ScaledOffset(pan.y, *tile, false, reference));
            tile->SetOriginExact(tile->m_dOriginX + ddx, tile->m_dOriginY + ddy, changed, false);
            moved = true;
        }
        int tileMode = mode;
        // The alignment is worked out for each tile, because the laterality belongs to the image.
        // A tile without one uses the requested mode as it came.
        if (mode != CTileImg::kZoomMammoDefault && (mode & CTileImg::kZoomAligned)) {
            int position = MammoAlignment(*tile);
            if (position != CTileImg::kNoAlignment) {
                // The turn is the difference between the default and the present orientation. The
                // stored position refers to the default, so it has to be turned by the same amount
                // to stay on the same side of the anatomy.
                const int turn = CombineImageTransformsReverse(tile->m_nOrientation, tile->GetDefaultOrientation());
                // The position turns with the image (kinds 1-7; 0 leaves it).
                position = CombineImageTransform(position, turn);
            }
            if (position != CTileImg::kNoAlignment)
                tileMode = (mode & ~CTileImg::kAlignMask) | (position << CTileImg::kAlignShift) | CTileImg::kZoomAligned;
            // The alignment now determines the place, so the panned origin is not applied again
            // below.
            moved = false;
        }
        // A relative zoom multiplies the factor on display: 1.5 on a tile shown at 2.0 asks for
        // 3.0.
        const double factorX = relative ? zoomX * tile->m_dDisplayFactorX : zoomX;
        const double factorY = relative ? zoomY * tile->m_dDisplayFactorY : zoomX;
        tile->SetZoom(tileMode, factorX, factorY, changed, false, (tileMode & CTileImg::kZoomExplicit) == 0, anchor);
        // The pan above was applied while the old zoom was still in force, so the origin is set
        // once more under the new one.
        if (moved) tile->SetOrigin(tile->m_ptOrigin, changed, true);
        if (changed) RefreshTile(*tile);
    }
}

void CImagePanel::StartDynZoomFactorRel(double x, double y, bool record) {
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    CTileHostBatch batch;
    ApplyStartDynZoomFactorRel(x, y, record, false);
    if (m_pSmartLink != nullptr)
        m_pSmartLink->Mirror(*this, [&](CImagePanel& member, bool) {
            member.ApplyStartDynZoomFactorRel(x, y, record, false);
        });
}

// Prepares a dynamic zoom: it stores the anchor as an offset from the centre of the first view and
// notes each tile's zoom as the start value. Nothing is redrawn.
void CImagePanel::ApplyStartDynZoomFactorRel(double x, double y, bool record, bool replay) {
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    CTileHostBatch batch;
    // Cleared first, so that without a first view tile that has a window, or with far-off
    // coordinates, the anchor is the centre and not the one from an earlier zoom.
    m_ptZoomAnchorOffset = POINT{0, 0};
    CTileImg* first = GetFirstViewTile();
    if (first != nullptr && first->HasWindow() && std::fabs(x) <= 1e6 && std::fabs(y) <= 1e6) {
        // x and y are fractions of the image size, rounded to the nearest pixel: 0.25 of 512 gives
        // 128. The point is then turned with the image before it is compared with the view's
        // centre, so a view point of 300 in a 400 wide view gives an offset of 100.
        const POINT image{static_cast<int>(first->m_sizeImage.cx * x + 0.5),
                          static_cast<int>(first->m_sizeImage.cy * y + 0.5)};
        const POINT view = first->MapPointByOrientation(image);
        m_ptZoomAnchorOffset = POINT{view.x - first->m_sizeView.cx / 2, view.y - first->m_sizeView.cy / 2};
    }
    for (CTileImg* tile : m_tiles) {
        if (tile == nullptr) continue;
        tile->m_dStartZoomX = tile->m_dZoomX;
        tile->m_dStartZoomY = tile->m_dZoomY;
    }
    if (record) DispatchActionLine(FormatText("StartDynZoomFactorRel %f %f %d", x, y, 0), replay, kOperationLine);
}

bool CImagePanel::SetTileZoomState(int64_t index, int mode, double zoomX, double zoomY, POINT pan, POINT view,
                                   bool notify) {
    // The index one past the stack means the separate m_pPipTile: with four tiles, 0 to 3 are the
    // stack and 4 is that tile. If it is not there, the call returns false.
    CTileImg* tile = index == static_cast<int64_t>(m_tiles.size()) ? m_pPipTile : GetTileAt(index);
    // The recorded state keeps flags only (no mammography default).
    if (tile == nullptr || mode < 0 || mode > kZoomFlagBits || !InScale(zoomX) || !InScale(zoomY)) return false;
    if (view.x < 0 || view.y < 0 || view.x > CTileImg::kMaxImageSide || view.y > CTileImg::kMaxImageSide) return false;
    if (pan.x < -kMaxPan || pan.x > kMaxPan || pan.y < -kMaxPan || pan.y > kMaxPan) return false;
    CTileHostBatch batch;
    int changed = 0;
    // Only this tile takes the state: nothing goes to the link and no action line is written.
    tile->RecordZoomState(mode, zoomX, zoomY, pan, SIZE{view.x, view.y}, changed, notify);
    return true;
}

// ---- annotations of one tile

namespace {
// The annotation set of the tile at a stack position; null when none.
ITileAnnotations* AnnotationsAt(const CImagePanel& panel, int64_t index) {
    CTileImg* tile = panel.GetTileAt(index);
    return tile != nullptr ? tile->GetAnnotations() : nullptr;
}
}  // namespace

bool CImagePanel::CreateAnnotation(int64_t tile, int kind, POINT point, int flag, bool record, bool replay) {
    ITileAnnotations* set = AnnotationsAt(*this, tile);
    // A failed creation leaves no line, so a replay never meets an annotation that did not come
    // about here. The other annotation methods below write their line even when the tile has no
    // annotation set.
    if (set == nullptr || !set->CreateAnnotation(kind, point, flag)) return false;
    if (record)
        DispatchActionLine(FormatText("CreateAnnotation %d %d %d %d %d", static_cast<int>(tile), kind, point.x, point.y, flag),
                           replay, kOperationLine);
    return true;
}

void CImagePanel::SelectAnnotation(int64_t tile, int64_t annotation, int handle, int flag, bool record, bool replay) {
    if (ITileAnnotations* set = AnnotationsAt(*this, tile)) set->SelectAnnotation(annotation, handle, flag);
    if (record)
        DispatchActionLine(FormatText("SelectAnnotation %lld %lld %d %d", static_cast<long long>(tile),
                                static_cast<long long>(annotation), handle, flag),
                           replay, kOperationLine);
}

void CImagePanel::ChangeAnnotationColor(int64_t tile, int64_t annotation, int colour, int flag, bool record,
                                        bool replay) {
    if (ITileAnnotations* set = AnnotationsAt(*this, tile)) set->SetAnnotationColor(annotation, colour, flag);
    if (record)
        DispatchActionLine(FormatText("ChangeAnnotationColor %lld %lld %d %d", static_cast<long long>(tile),
                                static_cast<long long>(annotation), colour, flag),
                           replay, kOperationLine);
}

namespace {
// The dispatcher comes in as a member pointer. Access is checked where the pointer is formed, in
// the calling methods, so this free function needs none of its own.
void RecordToggle(CImagePanel& panel, const char* verb, int64_t tile, int64_t annotation, int value, bool record,
                  bool replay, void (CImagePanel::*dispatch)(const std::string&, bool, int)) {
    if (record)
        (panel.*dispatch)(FormatText("%s %lld %lld %d", verb, static_cast<long long>(tile),
                               static_cast<long long>(annotation), value),
                          replay, kOperationLine);
}
}  // namespace

void CImagePanel::ToggleShowIndex(int64_t tile, int64_t annotation, int value, bool record, bool replay) {
    if (ITileAnnotations* set = AnnotationsAt(*this, tile)) set->ToggleAnnotationIndex(annotation, value);
    RecordToggle(*this, "ToggleShowIndex", tile, annotation, value, record, replay, &CImagePanel::DispatchActionLine);
}

void CImagePanel::ToggleShowValue(int64_t tile, int64_t annotation, int value, bool record, bool replay) {
    // The set receives a yes or no, while the line keeps the number as passed: 5 switches on and
    // is recorded as 5. ToggleShowIndex differs in handing the number itself to the set.
    if (ITileAnnotations* set = AnnotationsAt(*this, tile)) set->ToggleAnnotationValue(annotation, value != 0);
    RecordToggle(*this, "ToggleShowValue", tile, annotation, value, record, replay, &CImagePanel::DispatchActionLine);
}

void CImagePanel::ToggleTickMarks(int64_t tile, int64_t annotation, int value, bool record, bool replay) {
    if (ITileAnnotations* set = AnnotationsAt(*this, tile)) set->ToggleTickMarks(annotation, value != 0);
    RecordToggle(*this, "ToggleTickMarks", tile, annotation, value, record, replay, &CImagePanel::DispatchActionLine);
}

void CImagePanel::ToggleExtAngle(int64_t tile, int64_t annotation, int value, bool record, bool replay) {
    if (ITileAnnotations* set = AnnotationsAt(*this, tile)) set->ToggleExternalAngle(annotation, value != 0);
    RecordToggle(*this, "ToggleExtAngle", tile, annotation, value, record, replay, &CImagePanel::DispatchActionLine);
}

void CImagePanel::UpdateAnnotation(int64_t tile, int64_t annotation, std::string text, bool redraw, bool record,
                                   bool replay) {
    if (ITileAnnotations* set = AnnotationsAt(*this, tile)) {
        set->UpdateAnnotation(annotation, text);
        if (redraw) {
            // The tile exists at this point, because AnnotationsAt returns a set only for an index
            // where GetTileAt found one.
            CTileImg* owner = GetTileAt(tile);
            owner->InvalidateWindow();
            owner->CheckFigureTextChanged();
            owner->UpdateModifiedState();
        }
    }
    // The text is URL-encoded, since a blank in it would otherwise look like the end of the field.
    if (record)
        DispatchActionLine("UpdateAnnotation " + std::to_string(tile) + " " + std::to_string(annotation) + " " +
                               UrlEncode(text) + (redraw ? " 1" : " 0"),
                           replay, kOperationLine);
}

void CImagePanel::DeleteAnnotation(int64_t tile, int64_t annotation, int flag, bool record, bool replay) {
    if (ITileAnnotations* set = AnnotationsAt(*this, tile)) set->RemoveAnnotationAt(annotation, flag);
    if (record)
        DispatchActionLine(FormatText("DeleteAnnotation %lld %lld %d", static_cast<long long>(tile),
                                static_cast<long long>(annotation), flag),
                           replay, kOperationLine);
}

void CImagePanel::DeleteAnnotations(int64_t tile, bool calibrationOnly, bool redraw, bool record, bool replay) {
    if (ITileAnnotations* set = AnnotationsAt(*this, tile)) {
        set->DeleteAnnotations(calibrationOnly);
        if (redraw) {
            // Laid out again in every display state (the rulers may have
            // carried the calibrated size).
            CTileImg& shown = *GetTileAt(tile);
            shown.RelayoutForPanelState(28);
            shown.CheckFigureTextChanged();
            shown.UpdateModifiedState();
        }
    }
    if (record)
        DispatchActionLine(FormatText("DeleteAnnotations %lld %d %d", static_cast<long long>(tile), calibrationOnly ? 1 : 0,
                                redraw ? 1 : 0),
                           replay, kOperationLine);
}

// ---- crop

void CImagePanel::CropTilesToRect(const RECT& view) {
    CTileHostBatch batch;
    // Peers are looked up only when a collaboration is present. The crops of all tiles are then
    // bracketed by BeginBatch and EndBatch, which must stay paired.
    ICollaborationOutlet* peers = Host().HasCollaboration() ? Host().GetCollaborationOutlet() : nullptr;
    if (peers != nullptr) peers->BeginBatch();
    // The rectangle is in view coordinates and each tile maps it to its own image, so differently
    // zoomed or panned tiles are cropped to different image areas.
    for (CTileImg* tile : m_tiles) tile->ApplyCrop(tile->MapViewRectToImage(view));
    if (peers != nullptr) peers->EndBatch();
}

bool CImagePanel::SetTileRoi(int64_t index, const RECT& image) {
    // Takes image coordinates, unlike CropTilesToRect. Negative indices are turned away before the
    // lookup.
    CTileImg* tile = index >= 0 ? GetTileAt(index) : nullptr;
    if (tile == nullptr) return false;
    CTileHostBatch batch;
    return tile->ApplyCrop(image);
}

void CImagePanel::ResetRoi(bool record) {
    {
        // The inner block ends the batch before the action line is dispatched, so the frames are
        // released first.
        CTileHostBatch batch;
        for (CTileImg* tile : m_tiles) {
            tile->m_bCropRequested = tile->m_bCropApplied = false;
            // Without a crop both rectangles span the whole image instead of being empty, so code
            // that reads them gets a usable area.
            tile->m_rcCropRequested = tile->m_rcCropApplied = RECT{0, 0, tile->m_sizeImage.cx, tile->m_sizeImage.cy};
            tile->CheckFigureTextChanged();
            tile->UpdateModifiedState();
            // No alignment, the whole image as the fit region; a calibrated size stays.
            tile->m_nZoomFlags = CTileImg::kZoomExplicit | (tile->m_nZoomFlags & CTileImg::kZoomCalibrated);
            // The view is invalidated directly, as the fields above are written without the tile's
            // setters.
            if (tile->GetView() != nullptr) tile->GetView()->Invalidate();
        }
    }
    if (record) DispatchActionLine("ResetRoi", true, kOperationLine);
}

// The crops are reset first, and that step is recorded. The views then drop their crop areas,
// which the line does not mention.
void CImagePanel::EndRoiCrop() {
    ResetRoi(true);
    for (CTileView* view : m_views) view->RemoveRoiCropArea();
}
