// Where a patient-space point lies on a panel's images: the projection onto
// one image's plane and the searches built on it, which the 3D cursor tool,
// the navigation of other panels and the spine labels use, and the link
// marks that show such a point.
#include <algorithm>
#include <cmath>
#include <iterator>

#include "dicom/DcvImage.h"
#include "dicom/ImagePlane.h"
#include "dicom/OrientationLetters.h"
#include "viewport/ImagePanel.h"
#include "viewport/LocalizerLines.h"
#include "viewport/SmartLink.h"
#include "viewport/TileHost.h"
#include "viewport/TileImg.h"

namespace {

double Dot(const SVector3& a, const SVector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// The point in the image's own frame: as it is in the same frame, through
// the document's registration in another; false when nothing links them.
bool PointInFrameOf(const std::string& frame, const std::array<double, 3>& point, const CDcvImage& image,
                    SVector3& out) {
    out = {point[0], point[1], point[2]};
    const std::string& own = image.GetFrameOfReferenceUid();
    if (frame.empty() || own.empty()) return false;
    if (own == frame) return true;
    ILocalizerHost* host = GetLocalizerHost();
    FramePointMap map;
    if (host == nullptr || !host->FindRegistration(frame, own, map) || !map) return false;
    out = map(out);
    return std::isfinite(out.x) && std::isfinite(out.y) && std::isfinite(out.z);
}

}  // namespace

bool CImagePanel::ProjectPointOnImage(const std::string& frame, const std::array<double, 3>& point,
                                      const CDcvImage& image, SPointOnImage& out) {
    for (double v : point)
        if (!std::isfinite(v)) return false;
    if (!image.HasPixelSpacing()) return false;
    SImagePlane plane;
    if (!image.GetImagePlane(plane)) return false;
    const double sx = image.GetPixelSpacingX(), sy = image.GetPixelSpacingY();
    // The exact extents: the plane record keeps them in whole millimetres.
    const double width = plane.columns * sx, height = plane.rows * sy;
    if (!(sx > 0) || !(sy > 0) || !(width > 0) || !(height > 0) || plane.columns <= 0 || plane.rows <= 0) return false;
    SVector3 p;
    if (!PointInFrameOf(frame, point, image, p)) return false;
    std::array<double, 3> offset{};
    if (const IImageGroup* group = image.GetGroup()) offset = group->GetRegistrationOffset();
    const SVector3 d{p.x - (plane.position.x + offset[0]), p.y - (plane.position.y + offset[1]),
                     p.z - (plane.position.z + offset[2])};
    const double across = Dot(plane.rowDirection, d), along = Dot(plane.columnDirection, d);
    const double off = Dot(plane.normal, d);
    if (!std::isfinite(across) || !std::isfinite(along) || !std::isfinite(off)) return false;
    out.distance = std::abs(off);
    out.inside = across >= 0 && across <= width && along >= 0 && along <= height;
    if (out.inside) {
        // The far border rounds to one past the last pixel: that pixel it is.
        const double column = std::min(std::floor(across / sx + 0.5), double(plane.columns - 1));
        const double row = std::min(std::floor(along / sy + 0.5), double(plane.rows - 1));
        out.pixel = POINT{static_cast<int32_t>(column), static_cast<int32_t>(row)};
    }
    return true;
}

bool CImagePanel::FindNearestTileForPoint(const std::string& frame, const std::array<double, 3>& point,
                                          int64_t& tileNumber, SPointOnImage& out) const {
    bool found = false;
    int64_t number = -1;
    for (const CTileImg* tile : m_tiles) {
        ++number;
        const CDcvImage* image = tile != nullptr ? tile->GetImage() : nullptr;
        SPointOnImage here;
        if (image == nullptr || !ProjectPointOnImage(frame, point, *image, here)) continue;
        const bool better = !found || (here.inside && !out.inside) ||
                            (here.inside == out.inside && here.distance < out.distance);
        if (!better) continue;
        found = true;
        tileNumber = number;
        out = here;
    }
    return found;
}

int CImagePanel::PlaneKindOf(const CDcvImage& image) {
    // The plane code of the image's two orientation letters: those of its
    // directions as its labels show them, else the letters it carries.
    const Vector3& row = image.GetRowDirection();
    const Vector3& column = image.GetColumnDirection();
    auto known = [](const Vector3& v) { return v[0] != 0 || v[1] != 0 || v[2] != 0; };
    if (known(row) && known(column))
        return GetOrientationAxisCode(GetOrientationLetters(row, kOrientationLabelThreshold),
                                      GetOrientationLetters(column, kOrientationLabelThreshold));
    return GetOrientationAxisCode(image.GetRowLetters(), image.GetColumnLetters());
}

bool CImagePanel::CollectTilesForPoint(const std::string& frame, const std::array<double, 3>& point, int planeMask,
                                       std::map<CTileImg*, SPointCandidate>& candidates) const {
    ITileHost* host = GetTileHost();
    SPointCandidate* nearest = nullptr;
    int64_t number = -1;
    for (CTileImg* tile : m_tiles) {
        ++number;
        const CDcvImage* image = tile != nullptr ? tile->GetImage() : nullptr;
        if (image == nullptr) continue;
        if (host != nullptr) {
            STileStatus status;
            host->GetTileStatus(*tile, status);
            if (status.modifiedState != 0) continue;
        }
        if (planeMask != 0 && (PlaneKindOf(*image) & planeMask) == 0) continue;
        SPointOnImage here;
        if (!ProjectPointOnImage(frame, point, *image, here) || !here.inside) continue;
        SPointCandidate& candidate = candidates[tile];
        candidate = SPointCandidate{number, tile, here.distance, here.pixel, 0};
        if (nearest == nullptr || here.distance < nearest->distance) nearest = &candidate;
    }
    if (nearest != nullptr) nearest->nearest = 1;
    return nearest != nullptr;
}

namespace {

// The middle of the image in patient space, with its series' registration
// offset (where the smart link sees it), and its normal; false without a
// usable plane.
bool LinkedCentreOf(const CDcvImage& image, SVector3& centre, SVector3* normal = nullptr) {
    SImagePlane plane;
    GetImagePlaneOf(image, plane);
    if (plane.invalid) return false;
    if (normal != nullptr) *normal = plane.normal;
    std::array<double, 3> offset{};
    if (const IImageGroup* group = image.GetGroup()) offset = group->GetRegistrationOffset();
    centre = {plane.centre.x + offset[0], plane.centre.y + offset[1], plane.centre.z + offset[2]};
    return std::isfinite(centre.x) && std::isfinite(centre.y) && std::isfinite(centre.z);
}

// Planes whose normals meet at a cosine of at least this count as parallel.
constexpr double kParallelCosine = 0.98;

}  // namespace

bool CImagePanel::AlignSmartLinkCoordinates(const CImagePanel* other) {
    ISmartLink* link = m_pSmartLink;
    if (link == nullptr || (other != nullptr && other->m_pSmartLink != link)) return false;
    std::array<double, 3> offset{};
    const CTileImg* shown = GetFirstViewTile();
    const CTileImg* otherShown = other != nullptr ? other->GetFirstViewTile() : nullptr;
    const CDcvImage* own = shown != nullptr ? shown->GetImage() : nullptr;
    const CDcvImage* theirs = otherShown != nullptr ? otherShown->GetImage() : nullptr;
    SVector3 ownCentre, theirCentre, normal, theirNormal;
    if (own != nullptr && theirs != nullptr && LinkedCentreOf(*own, ownCentre, &normal) &&
        LinkedCentreOf(*theirs, theirCentre, &theirNormal)) {
        // The other's image in this panel's frame, through the document's
        // registration where the two frames differ.
        const std::string& from = theirs->GetFrameOfReferenceUid();
        const std::string& to = own->GetFrameOfReferenceUid();
        FramePointMap map;
        if (!from.empty() && !to.empty() && from != to && GetLocalizerHost() != nullptr &&
            GetLocalizerHost()->FindRegistration(from, to, map) && map) {
            const SVector3 tip = map(SVector3{theirCentre.x + theirNormal.x, theirCentre.y + theirNormal.y,
                                              theirCentre.z + theirNormal.z});
            theirCentre = map(theirCentre);
            theirNormal = {tip.x - theirCentre.x, tip.y - theirCentre.y, tip.z - theirCentre.z};
            NormalizeVector3(theirNormal);
        }
        SImagePlane target;
        if (std::fabs(Dot(normal, theirNormal)) >= kParallelCosine) GetImagePlaneOf(*theirs, target);
        if (!target.invalid) {
            // Parallel stacks: the step from the image this panel shows to
            // its own image nearest the other's plane, position to position,
            // a whole number of its slices. The other's plane is where the
            // link sees it: moved by its series' registration offset less
            // this panel's series' one.
            std::array<double, 3> shift{};
            if (const IImageGroup* group = theirs->GetGroup()) shift = group->GetRegistrationOffset();
            if (const IImageGroup* group = own->GetGroup()) {
                const std::array<double, 3> ownShift = group->GetRegistrationOffset();
                for (size_t i = 0; i < 3; ++i) shift[i] -= ownShift[i];
            }
            if (std::isfinite(shift[0]) && std::isfinite(shift[1]) && std::isfinite(shift[2]))
                for (SVector3* point : {&target.position, &target.centre})
                    *point = {point->x + shift[0], point->y + shift[1], point->z + shift[2]};
            const CTileImg* nearestTile = GetTileAt(FindNearestImageIndex(target, from));
            const CDcvImage* nearest = nearestTile != nullptr ? nearestTile->GetImage() : nullptr;
            SImagePlane p, q;
            if (nearest != nullptr) GetImagePlaneOf(*nearest, p);
            GetImagePlaneOf(*own, q);
            if (!p.invalid && !q.invalid) {
                SVector3 at = p.position;
                FramePointMap into;
                const std::string& nearestFrame = nearest->GetFrameOfReferenceUid();
                if (!nearestFrame.empty() && !to.empty() && nearestFrame != to && GetLocalizerHost() != nullptr &&
                    GetLocalizerHost()->FindRegistration(nearestFrame, to, into) && into)
                    at = into(at);
                offset = {at.x - q.position.x, at.y - q.position.y, at.z - q.position.z};
            }
        } else {
            // Stacks across one another (the cursor on a coronal view ties
            // axial members): every slice lies equally near the other's
            // plane, so the distance along this panel's image normal from the
            // middle of its image to the middle of the other's decides.
            const double along = Dot(normal, SVector3{theirCentre.x - ownCentre.x, theirCentre.y - ownCentre.y,
                                                      theirCentre.z - ownCentre.z});
            offset = {normal.x * along, normal.y * along, normal.z * along};
        }
        for (double& v : offset)
            if (!std::isfinite(v) || std::fabs(v) > 1e9) v = 0.0;
    }
    link->SetPanelOffset(*this, offset);
    return std::hypot(offset[0], offset[1], offset[2]) > 1e-6;
}

bool CImagePanel::ShowPoint(const std::string& frame, const std::array<double, 3>& point) {
    int64_t number = 0;
    SPointOnImage where;
    if (!FindNearestTileForPoint(frame, point, number, where)) {
        ClearLinkMarks(nullptr);
        return false;
    }
    if (number != m_nStackIndex) ScrollToImage(number, true, 0, false);
    CTileImg* tile = *std::next(m_tiles.begin(), number);
    if (where.inside) tile->SetLinkMark(where.pixel, where.distance, tile->GetImage()->GetFrameOfReferenceUid() == frame);
    else tile->ClearLinkMark();
    ClearLinkMarks(tile);
    return true;
}

void CImagePanel::ClearLinkMarks(CTileImg* keep) {
    for (CTileImg* tile : m_tiles)
        if (tile != nullptr && tile != keep) tile->ClearLinkMark();
}
