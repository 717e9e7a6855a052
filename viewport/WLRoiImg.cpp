/*
 * Gives a rectangle on an image its own window: width and centre computed from the pixels under it
 * render that part and are set on the panel's tiles. The rectangle is kept in view and in image
 * coordinates; a drag or Refresh derives the image one from the screen one, while Invalidate and a
 * peer's region go the other way. ApplyRegionLight must run before ApplyToPanel and DrawRegion,
 * which do nothing without its result. As a tracker object the tool finds its own edges, keeps the
 * mouse during a drag and reports changes to collaboration peers unless it came from one.
 */
#include "viewport/WLRoiImg.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dicom/DcvImage.h"
#include "imaging/DicomImage.h"
#include "platform/OffscreenBitmap.h"
#include "platform/Window.h"
#include "viewport/CollaborationOutlet.h"
#include "viewport/ImagePanel.h"
#include "viewport/ImagePanelHost.h"
#include "viewport/TileImg.h"
#include "viewport/TileView.h"
#include "viewport/TrackerManager.h"
#include "widgets/ToolbarMetrics.h"

namespace {

RECT Grow(const RECT& r, int by) { return RECT{r.left - by, r.top - by, r.right + by, r.bottom + by}; }

bool Contains(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

}  // namespace

CWLRoiImg::CWLRoiImg(CTileView* view) : m_pView(view) {}

CWLRoiImg::~CWLRoiImg() {
    if (m_pLight != nullptr) m_pLight->Release();
    // The peers drop the view's region too.
    SendToPeers(false);
}

// A region received from a peer is not sent back, which would echo it; the same flag silences the
// removal message from the destructor. A removed region travels as an empty rectangle.
void CWLRoiImg::SendToPeers(bool present) {
    if (m_pView == nullptr || m_bFromPeer) return;
    IImagePanelHost& host = ImagePanelHostOrDefault();
    if (!host.HasCollaboration()) return;
    if (ICollaborationOutlet* outlet = host.GetCollaborationOutlet())
        outlet->SendViewRegion(*m_pView, present, present ? m_rcImage : RECT{});
}

// The view owns the tool; the returned pointer is only borrowed. The peer flag is set before the
// view gets the tool, so nothing is sent back meanwhile. The region's light is made, but this
// function neither sets the window on the panel nor adds the tool to the trackers.
CWLRoiImg* CWLRoiImg::CreateFromImageRect(CTileView* view, const RECT& imageRect) {
    if (view == nullptr) return nullptr;
    auto made = std::make_unique<CWLRoiImg>(view);
    made->m_bFromPeer = true;
    CWLRoiImg* tool = view->SetRegionTool(std::move(made));
    tool->m_rcImage = imageRect;
    const IToolbarMetrics* metrics = view->GetViewMetrics();
    tool->SetUnit(metrics != nullptr ? metrics->GetUIScale() * 32.0f : 32.0f);
    if (CTileImg* tile = tool->Tile(); tile != nullptr && tile->GetImage() != nullptr) {
        const POINT a = tile->MapPointByOrientation(POINT{imageRect.left, imageRect.top});
        const POINT b = tile->MapPointByOrientation(POINT{imageRect.right, imageRect.bottom});
        // A flipped or rotated picture can swap the corners, so min and max put them back in
        // order.
        tool->m_rcScreen = RECT{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
        tool->ApplyRegionLight();
    }
    tool->InvalidateView(tool->m_rcScreen);
    return tool;
}

// Takes the screen rectangle as given and reads anew what lies under it. The light has to be made
// before ApplyToPanel, which uses its width and centre.
void CWLRoiImg::Refresh(bool invalidate) {
    CTileImg* tile = Tile();
    if (tile == nullptr || tile->GetImage() == nullptr) return;
    m_rcImage = tile->MapViewRectToImage(m_rcScreen);
    ApplyRegionLight();
    if (invalidate) InvalidateView(m_rcScreen);
    ApplyToPanel();
    SendToPeers(true);
}

void RemoveWindowLevelRoiTool(CTileView* view, bool keepPicture) {
    if (view == nullptr || view->GetRegionTool() == nullptr) return;
    // The flag has to be set while the tool is still there, so it comes before RemoveRegionTool.
    if (keepPicture) view->GetRegionTool()->m_bKeepPicture = true;
    view->RemoveRegionTool();
}

// A unit of 32 gives a pen of 1 and a grip margin of 5 pixels, which are also the minimums; a unit
// of 64 gives 2 and 10.
void CWLRoiImg::SetUnit(float unit) {
    m_nPenWidth = std::max(1, static_cast<int>(std::lround(unit * 0.03125f)));
    m_nGripMargin = std::max(5, static_cast<int>(std::lround(unit * 0.15625f)));
}

CTileImg* CWLRoiImg::Tile() const { return m_pView != nullptr ? m_pView->GetTile() : nullptr; }

RECT CWLRoiImg::Grown() const { return Grow(m_rcScreen, m_nGripMargin); }

void CWLRoiImg::InvalidateView(const RECT& rect) {
    if (m_pView != nullptr) m_pView->InvalidateViewRect(Grow(rect, 1), false);
}

// If no light can be made for the new place, m_pLight is null and ApplyToPanel leaves the panel's
// window alone; the rectangle itself still moves and is still sent.
void CWLRoiImg::SetScreenRect(const RECT& rect) {
    const RECT old = m_rcScreen;
    m_rcScreen = rect;
    if (CTileImg* tile = Tile(); tile != nullptr && tile->GetImage() != nullptr) {
        m_rcImage = tile->MapViewRectToImage(rect);
        ApplyRegionLight();
        ApplyToPanel();
    }
    // A peer's region is not the user's: only the user's own travels.
    m_bFromPeer = false;
    SendToPeers(true);
    const RECT both{std::min(old.left, rect.left), std::min(old.top, rect.top), std::max(old.right, rect.right),
                    std::max(old.bottom, rect.bottom)};
    const int64_t unionArea = int64_t{both.Width()} * both.Height();
    const int64_t sum = int64_t{old.Width()} * old.Height() + int64_t{rect.Width()} * rect.Height();
    // One redraw of the union is used when it is smaller than both rectangles together. A 100 x
    // 100 tool moved 10 pixels sideways has a union of 11000 against 20000, so it is drawn once;
    // moved 300 pixels, the union is 40000 and the two places are redrawn separately.
    if (unionArea < sum) {
        InvalidateView(both);
    } else {
        InvalidateView(old);
        InvalidateView(rect);
    }
}

// The old light is released first, so after a failure m_pLight is null, which the other methods
// take as having no region window. m_dWidth and m_dCentre are written on success alone and mean
// something only together with a light.
bool CWLRoiImg::ApplyRegionLight() {
    if (m_pLight != nullptr) {
        m_pLight->Release();
        m_pLight = nullptr;
    }
    CTileImg* tile = Tile();
    if (tile == nullptr || tile->GetImage() == nullptr || tile->GetPixelImage() == nullptr) return false;
    CDcvImage& image = *tile->GetImage();
    const CDicomImage& pixels = *tile->GetPixelImage();
    RECT r = m_rcImage;
    // The pixels attached may be smaller than the full matrix.
    if (image.GetColumns() > 0 && pixels.GetWidth() != image.GetColumns()) {
        // Scales from the full matrix to the attached pixels, rounding to the nearest: with 128 of
        // 512 columns s is 0.25, and 100-203 becomes 25-51. Rows have their own factor.
        const double s = double(pixels.GetWidth()) / image.GetColumns();
        r.left = static_cast<int32_t>(r.left * s + 0.5), r.right = static_cast<int32_t>(r.right * s + 0.5);
    }
    if (image.GetRows() > 0 && pixels.GetHeight() != image.GetRows()) {
        const double s = double(pixels.GetHeight()) / image.GetRows();
        r.top = static_cast<int32_t>(r.top * s + 0.5), r.bottom = static_cast<int32_t>(r.bottom * s + 0.5);
    }
    // The tool may reach past the picture. Only the covered pixels count, and when there are none
    // no light is made.
    r.left = std::max(r.left, 0);
    r.top = std::max(r.top, 0);
    r.right = std::min(r.right, pixels.GetWidth());
    r.bottom = std::min(r.bottom, pixels.GetHeight());
    if (r.right <= r.left || r.bottom <= r.top) return false;
    double width = 0, centre = 0;
    if (!image.ComputeRegionWindow(r, width, centre)) return false;
    CLightCharacteristic::SValues values;
    if (!tile->MakeLightValues(values, width, centre, nullptr)) return false;
    // The tool holds this object until the next call or the destructor gives it back with Release.
    m_pLight = new CLightCharacteristic(values);
    m_pLight->ApplyColorize();
    m_dWidth = width;
    m_dCentre = centre;
    return true;
}

// The window goes to the tiles of the whole panel, not just to the one under the tool.
void CWLRoiImg::ApplyToPanel() {
    CTileImg* tile = Tile();
    if (tile == nullptr || tile->GetImage() == nullptr || m_pLight == nullptr || m_pLight->GetTable() == nullptr)
        return;
    CImagePanel* panel = tile->GetPanel();
    if (panel == nullptr) return;
    for (CTileImg* t : panel->GetTiles()) {
        int changed = 0;
        t->SetWindowLevel(m_dWidth, m_dCentre, changed, true);
    }
}

// Here the image rectangle leads and the screen rectangle is recomputed, so the region stays on
// the same part of the picture when the display changes. The tracker tree files the tool by its
// screen rectangle, hence the update at the end; for a tool that is not listed that call does
// nothing.
void CWLRoiImg::Invalidate() {
    CTileImg* tile = Tile();
    if (tile == nullptr || tile->GetImage() == nullptr) return;
    const POINT a = tile->MapPointByOrientation(POINT{m_rcImage.left, m_rcImage.top});
    const POINT b = tile->MapPointByOrientation(POINT{m_rcImage.right, m_rcImage.bottom});
    m_rcScreen = RECT{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
    InvalidateView(m_rcScreen);
    if (m_pView != nullptr) m_pView->Trackers().UpdateTracker(this);
}

void CWLRoiImg::DrawRegion(CTileImg& tile, SOffscreenBitmap& target) {
    if (m_pLight == nullptr || tile.GetPixelImage() == nullptr || target.bits == nullptr) return;
    const RECT& t = target.rect;
    const RECT r{std::max(t.left, m_rcScreen.left), std::max(t.top, m_rcScreen.top),
                 std::min(t.right, m_rcScreen.right), std::min(t.bottom, m_rcScreen.bottom)};
    if (r.right <= r.left || r.bottom <= r.top) return;
    // The same rectangle rendered with the region's window; its rows inside
    // the tool replace the target's.
    SOffscreenBitmap region;
    // The second rendering is handed the same tile, so the tile's render result is saved before it
    // and put back after it.
    const int32_t status = tile.GetRenderResult();
    if (!tile.GetPixelImage()->RenderTile(tile.m_ptOrigin, tile.m_sizeDisplayed, tile.m_sizeView, &target.rect, &tile,
                                          region, 2, m_pLight, POINT{}, SIZE{}))
        return;
    tile.SetRenderStatus(status);
    // The copy below uses one offset for both bitmaps, which holds only when size and pixel format
    // agree.
    if (region.width != target.width || region.height != target.height || region.grey != target.grey) return;
    const int bytes = target.grey ? 1 : 4;
    // In a target of 100 rows whose top is 0, y = 0 is stored as row 99. A pixel takes 1 byte in
    // grey and 4 otherwise, and rows lie width pixels apart.
    for (int y = r.top; y < r.bottom; ++y) {
        // Bottom-up rows.
        const size_t row = static_cast<size_t>(target.height - 1 - (y - t.top)) * target.width;
        std::memcpy(target.bits + (row + (r.left - t.left)) * bytes, region.bits + (row + (r.left - t.left)) * bytes,
                    static_cast<size_t>(r.right - r.left) * bytes);
    }
}

void CWLRoiImg::DrawOutline(HDC dc) {
    if (dc == nullptr) return;
    HPEN pen = CreatePen(PS_SOLID, m_nPenWidth, RGB(255, 255, 255));
    HGDIOBJ oldPen = SelectObject(dc, pen);
    // The null brush keeps Rectangle from filling the region just drawn.
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    const int p = m_nPenWidth;
    Rectangle(dc, m_rcScreen.left + p - 1, m_rcScreen.top + p - 1, m_rcScreen.right - 1, m_rcScreen.bottom - 1);
    SelectObject(dc, oldBrush);
    // The pen has to leave the device context before it can be deleted. The stock brush is not
    // ours to delete.
    SelectObject(dc, oldPen);
    DeleteObject(pen);
}

// For a tool at 100-200 both ways with margin 5, (103, 150) gives kLeft, (103, 98) gives kTop and
// kLeft, and (150, 150) gives kMove. The result is 0 off the tool.
int CWLRoiImg::HitTestEdges(POINT p) const {
    if (!Contains(Grown(), p)) return 0;
    const int m = m_nGripMargin;
    int flags = 0;
    if (std::abs(p.y - m_rcScreen.top) <= m) flags |= kTop;
    if (std::abs(p.y - m_rcScreen.bottom) <= m) flags |= kBottom;
    if (std::abs(p.x - m_rcScreen.left) <= m) flags |= kLeft;
    if (std::abs(p.x - m_rcScreen.right) <= m) flags |= kRight;
    // Both edges of a pair near: a small rectangle, neither counts.
    if ((flags & (kTop | kBottom)) == (kTop | kBottom)) flags &= ~(kTop | kBottom);
    if ((flags & (kLeft | kRight)) == (kLeft | kRight)) flags &= ~(kLeft | kRight);
    // In the middle of a tool 8 pixels wide both sides are 4 away and cancel out, so unless top or
    // bottom is near, the press moves the tool. Just outside a tiny tool the result can stay 0
    // though the point lies in the grown rectangle.
    if (flags == 0 && Contains(m_rcScreen, p)) flags = kMove;
    return flags;
}

// Differs from ClassifyTrackerRect: a node covered by the grown rectangle is crossing and tested
// on the spot, while a partial overlap counts as inside and is passed down to the quadrants.
int CWLRoiImg::ClassifyRect(const RECT& r) const {
    const RECT g = Grown();
    if (r.right <= g.left || r.left >= g.right || r.bottom <= g.top || r.top >= g.bottom) return kTrackerOutside;
    if (r.left >= g.left && r.right <= g.right && r.top >= g.top && r.bottom <= g.bottom) return kTrackerCrossing;
    return kTrackerInside;
}

ITrackerObjectAction* CWLRoiImg::HitTest(int, POINT point, int64_t, int& score, bool& setCursor) {
    // Uses the same grown rectangle as ClassifyRect. If this one were larger, the tree would leave
    // the tool out of nodes where it could be hit.
    if (!Contains(Grown(), point)) return nullptr;
    score = static_cast<int>(kTrackerType);
    setCursor = true;
    return this;
}

bool CWLRoiImg::OnMessage(int code, POINT p, int64_t) {
    switch (code) {
        case kTrackLeftDown: {
            m_nDragFlags = HitTestEdges(p);
            if (m_nDragFlags == kMove) {
                m_ptGrab = POINT{p.x - m_rcScreen.left, p.y - m_rcScreen.top};
            } else {
                // Remembers how far the press was from the grabbed edge, so the edge does not jump
                // to the pointer. With the left edge at 100 and a press at 103 the offset is 3,
                // and a move to 150 puts the edge at 147. An axis that is not dragged gets 0.
                m_ptGrab.x = (m_nDragFlags & kLeft) ? p.x - m_rcScreen.left : (m_nDragFlags & kRight) ? p.x - m_rcScreen.right : 0;
                m_ptGrab.y = (m_nDragFlags & kTop) ? p.y - m_rcScreen.top : (m_nDragFlags & kBottom) ? p.y - m_rcScreen.bottom : 0;
            }
            // Taken (kept) only when the press is on the tool.
            return m_nDragFlags == 0;
        }
        case kTrackMove: {
            // During a drag the edges chosen at the press stay in force, even when the pointer
            // runs ahead of them.
            const int flags = m_nDragFlags != 0 ? m_nDragFlags : HitTestEdges(p);
            if (m_nDragFlags == kMove)
                m_nCursor = 3;
            else if (flags == kMove)
                m_nCursor = 4;
            else if (flags == (kTop | kLeft) || flags == (kBottom | kRight))
                m_nCursor = 50;
            else if (flags == (kBottom | kLeft) || flags == (kTop | kRight))
                m_nCursor = 51;
            else if (flags == kTop || flags == kBottom)
                m_nCursor = 49;
            else if (flags == kLeft || flags == kRight)
                m_nCursor = 48;
            else
                m_nCursor = 8;
            // Without a drag the move only chose the cursor; returning true leaves the mouse
            // uncaptured.
            if (m_nDragFlags == 0) return true;
            RECT r = m_rcScreen;
            if (m_nDragFlags == kMove) {
                const int w = r.Width(), h = r.Height();
                r.left = p.x - m_ptGrab.x, r.top = p.y - m_ptGrab.y;
                r.right = r.left + w, r.bottom = r.top + h;
            } else {
                // Keeps the rectangle from collapsing or turning over: with a pen of 1 the least
                // size is 12, so a left edge dragged toward a right edge at 200 stops at 188.
                const int least = 2 * m_nPenWidth + 10;
                if (m_nDragFlags & kLeft) r.left = std::min(p.x - m_ptGrab.x, r.right - least);
                if (m_nDragFlags & kRight) r.right = std::max(p.x - m_ptGrab.x, r.left + least);
                if (m_nDragFlags & kTop) r.top = std::min(p.y - m_ptGrab.y, r.bottom - least);
                if (m_nDragFlags & kBottom) r.bottom = std::max(p.y - m_ptGrab.y, r.top + least);
            }
            // The window, the panel and the peers follow during the drag, not just at its end. The
            // false return keeps the capture.
            SetScreenRect(r);
            return false;
        }
        case kTrackLeftUp:
        case kTrackCaptureEnded:
            // A button-up and a cancelled capture end the drag alike; the rectangle stays where
            // the last move put it.
            if (m_nDragFlags != 0) {
                ApplyToPanel();
                m_ptGrab = POINT{};
                m_nDragFlags = 0;
                // The tool is refiled in the tracker tree only now, because captured messages
                // reach it without the tree.
                if (m_pView != nullptr) m_pView->Trackers().UpdateTracker(this);
            }
            return true;
        default: return true;
    }
}

// The view owns the tool, while the tracker manager just keeps a pointer to it.
bool StartWindowLevelRoiTool(CTileView* view, const RECT& screen) {
    if (view == nullptr) return false;
    CWLRoiImg* tool = view->SetRegionTool(std::make_unique<CWLRoiImg>(view));
    const IToolbarMetrics* metrics = view->GetViewMetrics();
    // The unit comes first since it sets the grip margin, and the rectangle has to stand before
    // AddTracker, because an existing tree files the tool by its grown rectangle.
    tool->SetUnit(metrics != nullptr ? metrics->GetUIScale() * 32.0f : 32.0f);
    tool->SetScreenRect(screen);
    view->Trackers().AddTracker(tool);
    return true;
}
