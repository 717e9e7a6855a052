// A tile's localizer lines: which panel they refer to, when they are built
// again, the thinning of dense stacks, and the stroke. Lines are kept in
// image pixels and mapped to the view when drawn, so that zooming or
// panning the tile needs no rebuild.
#include <algorithm>
#include <cmath>

#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "platform/Graphics.h"
#include "viewport/ImagePanel.h"
#include "viewport/ImagePanelHost.h"
#include "viewport/LocalizerLines.h"
#include "viewport/TileImg.h"
#include "viewport/TileView.h"

namespace {

// Alpha out of 255: the main line at 224 is nearly opaque, while the other lines at 96 let the
// image show through.
constexpr BYTE kMainAlpha = 0xE0, kOtherAlpha = 0x60;
constexpr size_t kMostBands = 16;

// Element 0 colours lines of kind 1, element 1 those of the other kinds. Without a host the pair
// is fixed, whatever the modality.
std::array<COLORREF, 2> Colours(int modality) {
    if (ILocalizerHost* host = GetLocalizerHost()) return host->GetLocalizerColours(modality);
    return {RGB(255, 255, 255), RGB(0, 204, 204)};
}

// Two images share a space when their frame-of-reference UIDs are equal;
// two without one count as equal (the positions of older objects without
// the element still cut each other), one with and one without differ.
bool SameFrame(const CDcvImage& a, const CDcvImage& b) {
    return a.GetFrameOfReferenceUid() == b.GetFrameOfReferenceUid();
}

}  // namespace

// Builds and strokes in one go during a paint. The reference is the panel whose images cut this
// tile: the active panel in general, but the tile's own panel when the tile is that panel's inset.
// Display states 5 and 7 leave it null, which drops the lines.
void CTileImg::DrawLocalizerLines(HDC dc, const RECT& clip, double uiScale) {
    if (dc == nullptr) return;
    if (ITileHost* host = GetTileHost(); host != nullptr && host->IsPaintSuspended()) return;
    CImagePanel* reference = nullptr;
    CImagePanel* active = ImagePanelHostOrDefault().GetActivePanel();
    if (m_pPanel == nullptr) {
        reference = active;
    } else if (m_pPanel->m_pPipTile == this) {
        if (m_pPanel->GetCurrentImage() == nullptr) return;
        reference = m_pPanel;
    } else if (m_pPanel->m_nDisplayState != 5 && m_pPanel->m_nDisplayState != 7) {
        reference = active;
    }
    if (reference == nullptr) {
        m_localizerLines.clear();
        m_mainLocalizerLine = {};
        return;
    }
    // Forced, because the key kept by UpdateLocalizerLines knows only panel, first image and grid.
    // A changed overlay flag or display state, which ComputeLocalizerLine also reads, would
    // otherwise go unnoticed.
    UpdateLocalizerLines(reference, true);
    StrokeLocalizerLines(dc, clip, uiScale);
}

// Returns true when the lines were built again, even if none came out, and false when the key is
// unchanged or the panel has no first image to refer to.
bool CTileImg::UpdateLocalizerLines(CImagePanel* panel, bool force) {
    CTileImg* first = panel != nullptr ? panel->GetFirstViewTile() : nullptr;
    if (first == nullptr || first->GetImage() == nullptr) {
        m_localizerLines.clear();
        m_mainLocalizerLine = {};
        m_pLocalizerPanel = nullptr;
        m_pLocalizerImage = nullptr;
        m_nLocalizerTileCount = 0;
        return false;
    }
    CDcvImage* referenceImage = first->GetImage();
    // A dimension below 1 counts as 1, so 0 columns by 3 rows gives 3.
    const int grid = std::max(panel->m_nTileCols, 1) * std::max(panel->m_nTileRows, 1);
    if (!force && panel == m_pLocalizerPanel && referenceImage == m_pLocalizerImage && grid == m_nLocalizerTileCount)
        return false;
    m_localizerLines.clear();
    m_mainLocalizerLine = {};
    // The key is stored before the early return below, so a tile that takes no lines is also
    // recognised as up to date on the next unforced call.
    m_pLocalizerPanel = panel;
    m_pLocalizerImage = referenceImage;
    m_nLocalizerTileCount = grid;

    const bool inset = panel->m_pPipTile == this;
    // A tile in the reference panel itself gets no lines, except as its inset. Past this test
    // m_pImage may still be null for an inset, so the condition on ShowsHashMarks below must test
    // inset first.
    if (!inset && (m_pImage == nullptr || !m_pImage->TakesLocalizerLines() || panel == m_pPanel)) return true;
    // The reference image has to stay at the front, since BuildLocalizerLines makes the first
    // usable image the main line. The lambda skips it so that it is not entered twice.
    std::vector<CDcvImage*> images{referenceImage};
    auto add = [&](CTileImg* tile) {
        if (tile != nullptr && tile->GetImage() != nullptr && tile->GetImage() != referenceImage)
            images.push_back(tile->GetImage());
    };
    const int tiles = panel->GetTileCount();
    bool thick = false;
    // With hash marks every tile of the panel contributes a line; otherwise only the tiles now in
    // its views do.
    if (inset || m_pImage->ShowsHashMarks()) {
        for (CTileImg* tile : panel->GetTiles()) add(tile);
        thick = inset ? tiles > 1 : tiles >= 2;
    } else {
        for (CTileView* view : panel->GetViews()) add(view->GetTile());
        thick = tiles >= 2 && panel->GetViews().size() >= 2;
    }
    BuildLocalizerLines(thick, images);
    return true;
}

bool CTileImg::UpdateLocalizerLinesForImage(CDcvImage* image) {
    // A null panel with a count of 1 is the key of this method alone: UpdateLocalizerLines stores
    // either a panel or, when it has nothing to refer to, a count of 0.
    if (image == m_pLocalizerImage && m_pLocalizerPanel == nullptr && m_nLocalizerTileCount == 1) return false;
    m_localizerLines.clear();
    m_mainLocalizerLine = {};
    m_pLocalizerPanel = nullptr;
    m_pLocalizerImage = image;
    m_nLocalizerTileCount = 1;
    if (image == nullptr || m_pImage == nullptr || !m_pImage->TakesLocalizerLines()) return true;
    std::vector<CDcvImage*> images{image};
    // An image whose group is not a CDcvGroup, or that has no group, gives just its own line.
    if (auto* series = dynamic_cast<CDcvGroup*>(image->GetGroup()))
        for (CDcvImage* other : series->GetImages())
            if (other != nullptr && other != image) images.push_back(other);
    BuildLocalizerLines(false, images);
    return true;
}

// Appends to m_localizerLines and may set m_mainLocalizerLine without clearing either, so callers
// empty both first. The order of the images matters, for the main line as well as for the
// thinning.
void CTileImg::BuildLocalizerLines(bool thick, const std::vector<CDcvImage*>& images) {
    ILocalizerHost* host = GetLocalizerHost();
    const double spacing = host != nullptr ? host->GetHashmarkDistance() : 0.0;
    // A negative, infinite or NaN spacing becomes 0, and then a plane at distance 0 or more is
    // never thinned out.
    const double hashDistance = std::isfinite(spacing) ? std::max(spacing, 0.0) : 0.0;
    SImagePlane previous;
    bool havePrevious = false, anyUsed = false;
    for (CDcvImage* image : images) {
        if (image == nullptr) continue;
        FramePointMap registration;
        // An image in another frame of reference is used only if the host finds a registration
        // from its frame to this one. For equal frames the map pointer passed on stays null.
        if (m_pImage != nullptr && !SameFrame(*m_pImage, *image)) {
            const std::string& from = image->GetFrameOfReferenceUid();
            const std::string& to = m_pImage->GetFrameOfReferenceUid();
            if (host == nullptr || from.empty() || to.empty() || !host->FindRegistration(from, to, registration))
                continue;
        }
        SImagePlane plane;
        image->GetImagePlane(plane);
        const FramePointMap* map = registration ? &registration : nullptr;
        // Measured from the last plane kept, not the last one seen. With a spacing of 10 and
        // planes at 0, 4, 8, 12, 16 and 24, those at 0, 12 and 24 remain.
        if (havePrevious && ImagePlaneDistance(&previous, &plane, nullptr) < hashDistance) continue;
        previous = plane;
        havePrevious = true;
        const bool first = !anyUsed;
        // Set before the line is computed: if the first plane gives no line, the main line stays
        // invalid and no later image takes its place.
        anyUsed = true;
        SLocalizerLine line;
        line.kind = ComputeLocalizerLine(line.x1, line.y1, line.x2, line.y2, image, map);
        if (line.kind == 0) continue;
        line.valid = 1;
        line.first = first ? 1 : 0;
        // Widths before scaling: 1 for an ordinary line and 2 for the main one, doubled to 2 and 4
        // when thick.
        line.width = float((first ? 2 : 1) * (thick ? 2 : 1));
        if (first) m_mainLocalizerLine = line;
        else m_localizerLines.push_back(line);
    }
}

// Returns the kind of line, or 0 for none, in which case the four coordinates are left untouched.
// The result is in this tile's image pixels.
int CTileImg::ComputeLocalizerLine(double& x1, double& y1, double& x2, double& y2, CDcvImage* other,
                                   const FramePointMap* registration) {
    if (m_pPanel == nullptr || m_pImage == nullptr || other == nullptr) return 0;
    if (!m_pPanel->m_bOverlaysAllowed || !m_pPanel->m_bOverlaysVisible || !m_pPanel->m_bOverlaysEnabled) return 0;
    // A busy panel suppresses the lines of its ordinary tiles but not those of its inset.
    if (m_pPanel->IsBusy() && m_pPanel->m_pPipTile != this) return 0;
    if (m_pPanel->m_nDisplayState != 9 && m_pPanel->m_nDisplayState != 3) return 0;
    SImagePlane own, theirs;
    if (!m_pImage->GetImagePlane(own) || !other->GetImagePlane(theirs)) return 0;
    ILocalizerHost* host = GetLocalizerHost();
    const double cosine = host != nullptr ? host->GetLocalizerCosine() : LocalizerCosineOfAngle(kDefaultLocalizerAngle);
    double ends[4];
    const int kind = ComputeLocalizerSegment(own, theirs, registration, cosine, ends);
    if (kind == 0) return 0;
    x1 = ends[0], y1 = ends[1], x2 = ends[2], y2 = ends[3];
    return kind;
}

void CTileImg::LocalizerLineInView(const SLocalizerLine& line, double& x1, double& y1, double& x2, double& y2) const {
    MapImagePointToView(line.x1, line.y1, m_sizeImage, m_nOrientation, m_dDisplayFactorX, m_dDisplayFactorY,
                        m_ptOrigin, x1, y1);
    MapImagePointToView(line.x2, line.y2, m_sizeImage, m_nOrientation, m_dDisplayFactorX, m_dDisplayFactorY,
                        m_ptOrigin, x2, y2);
}

void CTileImg::StrokeLocalizerLines(HDC dc, const RECT& clip, double uiScale) {
    if (m_localizerLines.empty() && m_mainLocalizerLine.valid == 0) return;
    gfx::CGraphics g(dc);
    if (!g.Ok()) return;
    g.SetSmoothingMode(gfx::SmoothingMode::AntiAlias);
    // The main line takes the host's default colours, the others those for the modality of this
    // tile's image.
    const std::array<COLORREF, 2> main = Colours(ILocalizerHost::kDefaultColours);
    const std::array<COLORREF, 2> others = Colours(m_pImage != nullptr ? m_pImage->GetModality() : 0);
    const double scale = std::isfinite(uiScale) && uiScale > 0.0 ? uiScale : 1.0;
    auto stroke = [&](const SLocalizerLine& line, const std::array<COLORREF, 2>& colours, BYTE alpha) {
        // A main line of width 2 at a scale of 1.5 is drawn 3 wide.
        const double width = line.width * scale;
        double x1, y1, x2, y2;
        LocalizerLineInView(line, x1, y1, x2, y2);
        // Clipped in doubles to the painted part (widened by the pen), so a
        // line far outside a zoomed view never reaches a float or an int.
        if (!ClipSegmentToRect(x1, y1, x2, y2, clip.left - width, clip.top - width, clip.right + width,
                               clip.bottom + width))
            return;
        const gfx::Color colour = gfx::Color::FromCOLORREF(colours[line.kind == 1 ? 0 : 1], alpha);
        g.DrawLine(colour, float(width), gfx::PointF{float(x1), float(y1)}, gfx::PointF{float(x2), float(y2)});
    };
    for (const SLocalizerLine& line : m_localizerLines) stroke(line, others, kOtherAlpha);
    // Stroked last, so that the main line lies on top where lines cross.
    if (m_mainLocalizerLine.valid != 0) stroke(m_mainLocalizerLine, main, kMainAlpha);
}

// Works from the lines now stored. To erase old lines it must run before they are replaced, and
// again afterwards for the new ones.
void CTileImg::InvalidateLocalizerLines() {
    IOverlayIconView* view = m_pView != nullptr ? m_pView->GetIconView() : nullptr;
    if (view == nullptr) return;
    // Many lines (the hash marks of a stack) cover the view anyway: one
    // repaint of it costs less than a band for each.
    if (m_localizerLines.size() > kMostBands) {
        m_pView->Invalidate();
        return;
    }
    const double scale = GetUIScale();
    auto invalidate = [&](const SLocalizerLine& line) {
        double x1, y1, x2, y2;
        LocalizerLineInView(line, x1, y1, x2, y2);
        const double band = line.width * scale + 1.0;
        // Clipping before the casts to int below keeps them in range and bounds the length,
        // however far the image is zoomed.
        if (!ClipSegmentToRect(x1, y1, x2, y2, -band, -band, m_sizeView.cx + band, m_sizeView.cy + band)) return;
        // The band along the segment as a run of rectangles (a region of
        // rectangles stands in for the polygon).
        const double length = std::hypot(x2 - x1, y2 - y1);
        // One bounding box of a slanted line would cover much of the view, so it is cut into
        // pieces about four bands long. A band of 4 and a length of 400 give 26 pieces; a length
        // of 0 still gives one.
        const int steps = std::clamp(int(length / (4.0 * band)) + 1, 1, 512);
        for (int i = 0; i < steps; ++i) {
            // Both ends are computed from the index, not by adding up, so each piece starts
            // exactly where the one before ended.
            const double ax = x1 + (x2 - x1) * i / steps, ay = y1 + (y2 - y1) * i / steps;
            const double bx = x1 + (x2 - x1) * (i + 1) / steps, by = y1 + (y2 - y1) * (i + 1) / steps;
            const RECT r{int(std::floor(std::min(ax, bx) - band)), int(std::floor(std::min(ay, by) - band)),
                         int(std::ceil(std::max(ax, bx) + band)), int(std::ceil(std::max(ay, by) + band))};
            view->InvalidateViewRect(r, true);
        }
    };
    for (const SLocalizerLine& line : m_localizerLines) invalidate(line);
    if (m_mainLocalizerLine.valid != 0) invalidate(m_mainLocalizerLine);
}
