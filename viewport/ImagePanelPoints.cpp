// Where a patient-space point lies on a panel's images: the projection onto
// one image's plane and the search for the image nearest the point, which the
// 3D cursor tool and the navigation of other panels use.
#include <cmath>

#include "dicom/DcvImage.h"
#include "viewport/ImagePanel.h"
#include "viewport/TileImg.h"

bool CImagePanel::ProjectPointOnImage(const std::string& frame, const std::array<double, 3>& point,
                                      const CDcvImage& image, SPointOnImage& out) {
    if (frame.empty() || image.GetFrameOfReferenceUid() != frame || !image.HasPixelSpacing()) return false;
    const double sx = image.GetPixelSpacingX(), sy = image.GetPixelSpacingY();
    const double width = image.GetColumns() * sx, height = image.GetRows() * sy;
    const Vector3& normal = image.GetNormal();
    const Vector3& row = image.GetRowDirection();
    const Vector3& column = image.GetColumnDirection();
    const double normalLength = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
    if (!(sx > 0) || !(sy > 0) || !(width > 0) || !(height > 0) || !(normalLength > 0)) return false;
    std::array<double, 3> offset{};
    if (const IImageGroup* group = image.GetGroup()) offset = group->GetRegistrationOffset();
    double across = 0, along = 0, off = 0;
    for (size_t i = 0; i < 3; ++i) {
        const double d = point[i] - (image.GetPosition()[i] + offset[i]);
        across += row[i] * d;
        along += column[i] * d;
        off += normal[i] * d;
    }
    if (!std::isfinite(across) || !std::isfinite(along) || !std::isfinite(off)) return false;
    out.distance = std::abs(off) / normalLength;
    out.inside = across >= 0 && across <= width && along >= 0 && along <= height;
    if (out.inside)
        out.pixel = POINT{static_cast<int32_t>(std::floor(across / sx + 0.5)),
                          static_cast<int32_t>(std::floor(along / sy + 0.5))};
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

bool CImagePanel::ShowPoint(const std::string& frame, const std::array<double, 3>& point) {
    int64_t number = 0;
    SPointOnImage where;
    if (!FindNearestTileForPoint(frame, point, number, where)) return false;
    if (number != m_nStackIndex) ScrollToImage(number, true, 0, false);
    return true;
}
