// Rendering a tile's image into an off-screen bitmap, and what the renderer
// reads of the tile.
#include <algorithm>

#include "imaging/DicomImage.h"
#include "imaging/DicomImagePixels.h"
#include "imaging/LightCharacteristic.h"
#include "platform/OffscreenBitmap.h"
#include "dicom/DcvImage.h"
#include "viewport/ImagePanel.h"
#include "viewport/TileImg.h"

// Resampling mode 2 is nearest-neighbour; the renderer's choices are one more
// than the mode.
int32_t CTileImg::GetInterpolation() const { return std::clamp(m_nStretchMode + 1, 1, 3); }

COLORREF CTileImg::GetPanelBackgroundColor() const { return m_pPanel != nullptr ? m_pPanel->m_crBackground : 0; }

RECT CTileImg::GetClippedImageRect(POINT imagePosition, SIZE zoomedSize) const {
    if (!m_bCropApplied || m_sizeImage.cx <= 0 || m_sizeImage.cy <= 0)
        return RECT{imagePosition.x, imagePosition.y, imagePosition.x + zoomedSize.cx, imagePosition.y + zoomedSize.cy};
    // The crop rectangle, oriented, in the displayed size's scale.
    const RECT o = OrientRect(FitRegionRect(1), m_nOrientation);
    const bool odd = (m_nOrientation & 1) != 0;
    const double sx = double(zoomedSize.cx) / (odd ? m_sizeImage.cy : m_sizeImage.cx);
    const double sy = double(zoomedSize.cy) / (odd ? m_sizeImage.cx : m_sizeImage.cy);
    auto at = [](int32_t base, int32_t v, double s) { return static_cast<int32_t>(base + int64_t(v * s + 0.5)); };
    return RECT{at(imagePosition.x, o.left, sx), at(imagePosition.y, o.top, sy), at(imagePosition.x, o.right, sx),
                at(imagePosition.y, o.bottom, sy)};
}

bool CTileImg::Render(SOffscreenBitmap& bitmap, const RECT& rect) {
    if (m_pImage == nullptr) return false;
    CDicomImage* pixels = CDicomImagePixels::ImageOf(m_pImage->GetPixelObject());
    if (pixels == nullptr || pixels != m_pPixelImage) return false;
    RebuildLightCharacteristic();
    if (m_pLightChar == nullptr) return false;
    if (m_pLightChar->GetTable() == nullptr && m_pLightChar->ApplyColorize() == nullptr) return false;
    return pixels->RenderTile(m_ptOrigin, m_sizeDisplayed, m_sizeView, &rect, this, bitmap, GetInterpolation(),
                              m_pLightChar, POINT{}, SIZE{});
}
