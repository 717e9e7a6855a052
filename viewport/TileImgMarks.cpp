// The link mark of a tile: a ring with four ticks on the image pixel where a
// point picked in another view lies, faded by the point's distance from the
// image's plane. Drawn as vectors at the panel's icon size.
#include <algorithm>
#include <cmath>

#include "platform/Graphics.h"
#include "viewport/ImagePanel.h"
#include "viewport/ImagePanelHost.h"
#include "viewport/LocalizerLines.h"
#include "viewport/TileHost.h"
#include "viewport/TileImg.h"
#include "widgets/ToolbarMetrics.h"

namespace {

bool SamePoint(POINT a, POINT b) { return a.x == b.x && a.y == b.y; }

}  // namespace

// Square of the icon size centred on the mapped pixel. An empty rectangle means there is nothing
// to draw, which DrawMarks tests by comparing right with left.
RECT CTileImg::MarkRectAt(POINT image) const {
    double x = 0, y = 0;
    MapImagePointToView(image.x, image.y, m_sizeImage, m_nOrientation, m_dDisplayFactorX, m_dDisplayFactorY,
                        m_ptOrigin, x, y);
    const IToolbarMetrics* metrics = m_pPanel != nullptr ? m_pPanel->m_pMetrics : nullptr;
    // Without metrics the size is 24; a size below 4 is raised to 4.
    const int size = std::max(metrics != nullptr ? metrics->GetOverlayIconSize() : 24, 4);
    // Far off the view (a zoomed image) the mark lies outside and is not drawn.
    if (!std::isfinite(x) || !std::isfinite(y) || std::fabs(x) > 1e6 || std::fabs(y) > 1e6) return RECT{};
    // Adding a half and taking the floor rounds to the nearest pixel on both sides of zero, where
    // a plain cast would shift negative positions. With x at 100.3 and size 24, left is 88 and
    // right 112.
    const int left = static_cast<int>(std::floor(x - size / 2.0 + 0.5));
    const int top = static_cast<int>(std::floor(y - size / 2.0 + 0.5));
    return RECT{left, top, left + size, top + size};
}

void CTileImg::PlaceLinkMarkRect() { m_rcLinkMark = MarkRectAt(m_ptLinkMark); }

void CTileImg::PlaceRegistrationMarkRect() { m_rcRegMark = m_bRegMark ? MarkRectAt(m_ptRegMark) : RECT{}; }

void CTileImg::SetRegistrationMark(POINT image) {
    if (m_bRegMark && SamePoint(image, m_ptRegMark)) return;
    // The flag goes first, because PlaceRegistrationMarkRect returns an empty rectangle while it
    // is false.
    m_bRegMark = true;
    m_ptRegMark = image;
    PlaceRegistrationMarkRect();
    if (m_pView != nullptr) m_pView->Invalidate();
}

void CTileImg::ClearRegistrationMark() {
    IImagePanelHost& host = ImagePanelHostOrDefault();
    const IImagePanelHost::SRegistrationPick* pick = host.GetRegistrationPick();
    // Done before the test of m_bRegMark, so a pick held by the host for this tile goes even when
    // no mark is shown. Another tile's pick, and the tool mode with it, is left alone.
    if (pick != nullptr && pick->tile == this) {
        host.ClearRegistrationPick();
        if (host.GetMouseToolMode() == 4) host.SetMouseToolMode(3);
    }
    if (!m_bRegMark) return;
    m_bRegMark = false;
    m_rcRegMark = RECT{};
    if (m_pView != nullptr) m_pView->Invalidate();
}

void CTileImg::SetLinkMark(POINT image, double distance, bool ownFrame) {
    const int icon = ownFrame ? kLinkMarkOwnFrameIcon : kLinkMarkRegisteredIcon;
    // Compared before the member is overwritten. ClearLinkMark leaves the old point in place but
    // sets the icon to 0, so setting a mark again at the same point still counts as new.
    const bool newIcon = m_nLinkMarkIcon != icon;
    m_nLinkMarkIcon = icon;
    double opacity = 1.0;
    if (ITileHost* host = GetTileHost()) opacity = host->GetLinkMarkOpacity(distance);
    // std::clamp passes NaN through, so that has to be caught here; such a distance makes the mark
    // fully transparent.
    if (!std::isfinite(opacity)) opacity = 0.0;
    const float alpha = static_cast<float>(std::clamp(opacity, 0.0, 1.0));
    // Unchanged place, icon and opacity need no repaint, which matters when the same point is sent
    // again and again.
    if (!newIcon && SamePoint(image, m_ptLinkMark) && alpha == m_fLinkMarkAlpha) return;
    m_fLinkMarkAlpha = alpha;
    m_ptLinkMark = image;
    PlaceLinkMarkRect();
    if (m_pView != nullptr) m_pView->Invalidate();
    RefreshMousePositionBox();
}

// May be called without a mark: the fields are reset in any case, but the repaint and the position
// box are spared.
void CTileImg::ClearLinkMark() {
    const bool had = m_nLinkMarkIcon != 0;
    m_nLinkMarkIcon = 0;
    m_fLinkMarkAlpha = 0.0f;
    if (had) {
        if (m_pView != nullptr) m_pView->Invalidate();
        RefreshMousePositionBox();
    }
    m_rcLinkMark = RECT{};
}

void CTileImg::DrawMarks(HDC dc) {
    if (dc == nullptr || (!IsLinkMarkVisible() && !m_bRegMark)) return;
    gfx::CGraphics g(dc);
    if (!g.Ok()) return;
    g.SetSmoothingMode(gfx::SmoothingMode::AntiAlias);
    // The view may have been zoomed or turned since the marks were placed.
    if (IsLinkMarkVisible()) {
        PlaceLinkMarkRect();
        const RECT& r = m_rcLinkMark;
        if (r.right > r.left) {
            // An opacity of 0.5 gives 127.5, rounded to 128.
            const BYTE alpha = static_cast<BYTE>(std::lround(255.0 * m_fLinkMarkAlpha));
            const float size = float(r.right - r.left), cx = r.left + size / 2, cy = r.top + size / 2;
            // At size 24 the radius is 6.72 and the pen 2; below size 18 the pen stays at 1.5.
            const float radius = size * 0.28f, width = std::max(1.5f, size / 12);
            const gfx::Color rim(alpha, 0, 0, 0);
            const gfx::Color colour = m_nLinkMarkIcon == kLinkMarkOwnFrameIcon ? gfx::Color(alpha, 255, 220, 0)
                                                                               : gfx::Color(alpha, 0, 220, 255);
            auto stroke = [&](gfx::Color c, float pen) {
                g.DrawEllipse(c, pen, gfx::RectF{cx - radius, cy - radius, 2 * radius, 2 * radius});
                // The ticks cross the ring but stop short of the centre, leaving the picked pixel
                // open: at size 24 they run from about 3.7 to 11 from it.
                const float inner = radius * 0.55f, outer = size / 2 - 1;
                g.DrawLine(c, pen, gfx::PointF{cx - outer, cy}, gfx::PointF{cx - inner, cy});
                g.DrawLine(c, pen, gfx::PointF{cx + inner, cy}, gfx::PointF{cx + outer, cy});
                g.DrawLine(c, pen, gfx::PointF{cx, cy - outer}, gfx::PointF{cx, cy - inner});
                g.DrawLine(c, pen, gfx::PointF{cx, cy + inner}, gfx::PointF{cx, cy + outer});
            };
            // The black pass is 2 wider and goes first, so it shows as an edge of 1 on each side
            // of the colour and sets the mark off from bright pixels.
            stroke(rim, width + 2);
            stroke(colour, width);
        }
    }
    if (!m_bRegMark) return;
    // The registration mark, always opaque: a square with a cross through the
    // picked pixel, so that the second click's place is told from the first.
    PlaceRegistrationMarkRect();
    const RECT& r = m_rcRegMark;
    if (r.right <= r.left) return;
    const float size = float(r.right - r.left), cx = r.left + size / 2, cy = r.top + size / 2;
    // At size 24 the square reaches 7.2 from the centre and the cross 11 along each axis, so its
    // arms stick out at the corners.
    const float half = size * 0.3f, width = std::max(1.5f, size / 12), outer = size / 2 - 1;
    auto stroke = [&](gfx::Color c, float pen) {
        g.DrawRectangle(c, pen, gfx::RectF{cx - half, cy - half, 2 * half, 2 * half});
        g.DrawLine(c, pen, gfx::PointF{cx - outer, cy - outer}, gfx::PointF{cx + outer, cy + outer});
        g.DrawLine(c, pen, gfx::PointF{cx - outer, cy + outer}, gfx::PointF{cx + outer, cy - outer});
    };
    stroke(gfx::Color(255, 0, 0, 0), width + 2);
    stroke(gfx::Color(255, 80, 255, 80), width);
}
