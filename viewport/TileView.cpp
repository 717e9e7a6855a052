/*
 * Runs the window that shows one tile of an image panel: it paints the tile, turns window messages
 * into tracker calls and binds the tile's icons and mouse areas to the tracker manager. Input goes
 * to the trackers first; what they leave falls back to activating the panel, scrolling it or the
 * default handling. Other threads only set bits and post messages, which WindowProc works off on
 * the window's thread. A tile is shown by one view at a time, so SetTile takes it from its former
 * view. The trackers are handed over as plain pointers and stay owned by the view or the tile.
 */
#include "viewport/TileView.h"

#include <algorithm>
#include <cmath>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "dicom/DcvImage.h"
#include "platform/Display.h"
#include "platform/Gdi.h"
#include "platform/Graphics.h"
#include "platform/MessageQueue.h"
#include "platform/Window.h"
#include "viewport/ImagePanel.h"
#include "viewport/ImagePanelHost.h"
#include "viewport/LocalizerLines.h"
#include "viewport/OverlayIconArt.h"
#include "viewport/TileImg.h"
#include "viewport/WLRoiImg.h"
#include "widgets/IconManager.h"
#include "widgets/ToolbarMetrics.h"

namespace {

// The icon resources of the view's overlay icon list, by index (each its own:
// the frame-of-reference and the series offsets reset different things).
constexpr uint32_t kOverlayIconIds[23] = {1496, 1491, 1494, 1490, 1488, 1489, 1493, 1626, 927, 926, 1492, 924,
                                          935,  936,  1495, 921,  925,  922,  1671, 1672, 1673, 1674, 1680};

IImagePanelHost& Host() { return ImagePanelHostOrDefault(); }

// Without a tile host nothing can suspend painting, so the answer is false.
bool PaintingSuspended() {
    ITileHost* host = GetTileHost();
    return host != nullptr && host->IsPaintSuspended();
}

}  // namespace

CTileView::CTileView()
    : m_pTrackerManager(std::make_unique<CTrackerManager>(this)), m_pStackRuler(std::make_unique<CStackRuler>(this)) {}

// The order matters: the tile and the region tool are unregistered while the tracker manager still
// exists, and the window goes last. Its WM_DESTROY runs Close, whose SetTile then finds no tile
// and does not touch the manager.
CTileView::~CTileView() {
    if (s_navigatingView == this) s_navigatingView = nullptr;
    if (m_pPanel != nullptr && m_pPanel->m_nDisplayState == 3) m_pPanel->StopCine();
    SetTile(nullptr, false);
    RemoveRegionTool();
    if (m_pPanel != nullptr) m_pPanel->RemoveView(this);
    // Destroying the manager can give the capture back, which sends WM_CAPTURECHANGED to this
    // window. reset() nulls the pointer before it deletes, so the handler's null check holds
    // during that call.
    m_pTrackerManager.reset();
    // Only the view's own reference is dropped; an icon that a caller of GetOverlayIcon still
    // holds lives on.
    for (STQIcon* icon : m_overlayIcons)
        if (icon != nullptr) icon->Release();
    if (m_pUpdateRegion != nullptr) DeleteObject(m_pUpdateRegion);
    DestroyWindow();
}

bool CTileView::Create(CImagePanel* panel, bool inset) {
    if (panel == nullptr || panel->GetSafeHwnd() == nullptr) return false;
    // A left double click takes the panel to full screen and back.
    EnsureClass(kClassName, CS_DBLCLKS);
    // The clip styles keep this window from painting over its siblings and children. Only a full
    // view is composited; the inset goes without.
    const DWORD style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
    const DWORD exStyle = inset ? WS_EX_NOACTIVATE : WS_EX_NOACTIVATE | WS_EX_COMPOSITED;
    // The window starts one pixel in size; for a view that is not an inset, UpdatePlacement gives
    // it the real rectangle later. SetPanel comes after this call, so a failed creation leaves the
    // panel's view list untouched.
    if (!CreateEx(exStyle, kClassName, "", style, RECT{0, 0, 1, 1}, panel->GetSafeHwnd(), kControlId)) return false;
    SetPanel(panel, inset);
    return true;
}

void CTileView::SetPanel(CImagePanel* panel, bool inset) {
    m_pPanel = panel;
    m_bInset = inset;
    // Only full views enter the panel's list. An inset is therefore not found by GetViewAddress
    // and has no grid place.
    if (panel != nullptr && !inset) panel->m_views.push_back(this);
    // The manager's list is emptied before the areas are reset below, because it was given their
    // raw pointers. The crop frame's flag is cleared with it, or ShowRoiCropArea would skip adding
    // the frame again.
    m_pTrackerManager->RemoveAll();
    m_bRoiCropAreaShown = false;
    // The background area takes the buttons no tool takes, the foreground
    // area those of the chosen tool, the cine area the image's side
    // margins, the drag strip the top edge. The tile's icon strip is
    // registered when a tile is bound.
    m_pBackgroundArea.reset();
    m_pForegroundArea.reset();
    m_pCineArea.reset();
    m_pDragArea.reset();
    m_pPipScrollArea.reset();
    m_pPipSizeArea.reset();
    if (panel != nullptr && inset) {
        // The scout inset: a press pages the panel to the pressed place, its
        // top strip carries the panel away, its corner square sizes it.
        m_pDragArea = std::make_unique<CPIPDragArea>(*this);
        m_pPipScrollArea = std::make_unique<CPIPSCrollToArea>(*this);
        m_pPipSizeArea = std::make_unique<CPIPSizeArea>(*this);
        m_pTrackerManager->AddTracker(m_pDragArea.get());
        m_pTrackerManager->AddTracker(m_pPipScrollArea.get());
        m_pTrackerManager->AddTracker(m_pPipSizeArea.get());
    } else if (panel != nullptr && panel->m_nDisplayState == 5) {
        // A report's panel is only ever copied out, from anywhere on it.
        m_pDragArea = std::make_unique<CReportDragArea>(*this);
        m_pTrackerManager->AddTracker(m_pDragArea.get());
    } else if (panel != nullptr) {
        m_pBackgroundArea = std::make_unique<CBackgroundArea>(*this);
        m_pForegroundArea = std::make_unique<CForegroundArea>(*this);
        m_pCineArea = std::make_unique<CCineArea>(*this);
        m_pDragArea = std::make_unique<CDragArea>(*this);
        m_pTrackerManager->AddTracker(m_pBackgroundArea.get());
        m_pTrackerManager->AddTracker(m_pCineArea.get());
        m_pTrackerManager->AddTracker(m_pDragArea.get());
        m_pTrackerManager->AddTracker(m_pForegroundArea.get());
        m_pTrackerManager->AddTracker(m_pStackRuler.get());
    }
    // RemoveAll also took out a bound tile's icon strip and crop frame, so both are registered
    // again here. The crop frame needs a foreground area, which insets and report panels do not
    // have.
    if (m_pTile != nullptr) m_pTrackerManager->AddTracker(&m_pTile->Icons());
    if (m_pTile != nullptr && m_pTile->m_bCropRequested && m_pForegroundArea) ShowRoiCropArea();
}

// Returns false only when the same tile is set again. Setting null with no tile bound still runs
// through, may invalidate and returns true. Passing null is how a view gives its tile up.
bool CTileView::SetTile(CTileImg* tile, bool invalidate) {
    if (tile == m_pTile && tile != nullptr) return false;
    if (m_pTile != nullptr) {
        // The tile's own trackers go; the foreground area (above them all)
        // is the view's and stays.
        m_pTrackerManager->RemoveTemporary();
        m_bRoiCropAreaShown = false;
        if (m_pForegroundArea) m_pTrackerManager->AddTracker(m_pForegroundArea.get());
        m_pTrackerManager->RemoveTracker(&m_pTile->Icons());
        // A progression is read in one view: the tile leaving it ends it.
        if (m_pTile->GetView() == this) {
            // The progression ends while the tile still knows its view, and the link is cut
            // afterwards. The GetView check above leaves a tile alone that already belongs to
            // another view.
            m_pTile->EndViewProgression();
            m_pTile->SetView(nullptr);
        }
    }
    m_pTile = tile;
    if (m_pRegionLightTool && tile != nullptr) m_pTrackerManager->AddTracker(m_pRegionLightTool.get());
    if (tile != nullptr) {
        // The former owner releases the tile before this view claims it. The nested call ends a
        // running progression there and clears the tile's view, so it has to come before
        // SetView(this).
        if (auto* other = dynamic_cast<CTileView*>(tile->GetView()); other != nullptr && other != this)
            other->SetTile(nullptr, invalidate);
        tile->SetView(this);
        m_pTrackerManager->AddTracker(&tile->Icons());
        // The tile was last laid out for another view or for none, so its layout is made anew for
        // this one.
        tile->UpdateLayout(false);
        if (tile->m_bCropRequested && m_pForegroundArea) ShowRoiCropArea();
    }
    if (invalidate && GetSafeHwnd() != nullptr) InvalidateRect(GetSafeHwnd(), nullptr, TRUE);
    return true;
}

// The frame object is made on first use and kept. The flag records whether it is registered, so
// repeated calls add it once.
void CTileView::ShowRoiCropArea() {
    if (!m_pRoiCropArea) m_pRoiCropArea = std::make_unique<CROICropArea>(*this);
    if (!m_bRoiCropAreaShown) m_pTrackerManager->AddTracker(m_pRoiCropArea.get());
    m_bRoiCropAreaShown = true;
}

void CTileView::UpdateRoiCropArea() {
    if (!m_pRoiCropArea) m_pRoiCropArea = std::make_unique<CROICropArea>(*this);
    m_pTrackerManager->UpdateTracker(m_pRoiCropArea.get());
}

// Only the registration ends; the object stays for the next ShowRoiCropArea.
void CTileView::RemoveRoiCropArea() {
    if (!m_pRoiCropArea || !m_bRoiCropAreaShown) return;
    m_bRoiCropAreaShown = false;
    m_pTrackerManager->RemoveTracker(m_pRoiCropArea.get());
}

void CTileView::OnCropChanged(bool first) {
    // Only a view with mouse areas (not the scout inset) takes the frame.
    if (m_pForegroundArea) {
        if (first) ShowRoiCropArea();
        UpdateRoiCropArea();
    }
    // The region tool is applied again for the changed crop, and its rectangle is repainted with
    // one extra pixel on each side to take in the outline.
    if (m_pRegionLightTool) {
        m_pRegionLightTool->ApplyRegionLight();
        const RECT r = m_pRegionLightTool->GetScreenRect();
        InvalidateViewRect(RECT{r.left - 1, r.top - 1, r.right + 1, r.bottom + 1}, false);
    }
}

void CTileView::StartRegionTool(const RECT& rect) { StartWindowLevelRoiTool(this, rect); }

// Takes ownership and removes the former tool first. The returned pointer stays valid until
// RemoveRegionTool or the next SetRegionTool. Registering the tool with the tracker manager is not
// done here.
CWLRoiImg* CTileView::SetRegionTool(std::unique_ptr<CWLRoiImg> tool) {
    RemoveRegionTool();
    m_pRegionLightTool = std::move(tool);
    return m_pRegionLightTool.get();
}

void CTileView::RemoveRegionTool() {
    if (!m_pRegionLightTool) return;
    if (m_pTrackerManager) m_pTrackerManager->RemoveTracker(m_pRegionLightTool.get());
    // The rectangle is read before the tool is destroyed. With m_bKeepPicture set nothing is
    // invalidated, so the picture on screen stays until something else repaints it.
    const RECT r = m_pRegionLightTool->GetScreenRect();
    if (!m_pRegionLightTool->m_bKeepPicture)
        InvalidateViewRect(RECT{r.left - 1, r.top - 1, r.right + 1, r.bottom + 1}, false);
    m_pRegionLightTool.reset();
}

void CTileView::DrawRegionTool(CTileImg& tile, SOffscreenBitmap& bitmap, HDC dc, bool outline) {
    if (!m_pRegionLightTool) return;
    if (outline)
        m_pRegionLightTool->DrawOutline(dc);
    else
        m_pRegionLightTool->DrawRegion(tile, bitmap);
}

void CTileView::Invalidate() {
    if (GetSafeHwnd() != nullptr) InvalidateRect(GetSafeHwnd(), nullptr, FALSE);
}

// An inset is not placed here. The last screen rectangle is remembered, so an unchanged placement
// costs no window move.
void CTileView::UpdatePlacement() {
    if (m_pPanel == nullptr || m_pTile == nullptr || m_bInset) return;
    RECT screen{};
    if (!m_pPanel->GetTileScreenRect(m_pTile, screen) || screen == m_rcPlacement) return;
    m_rcPlacement = screen;
    // A child window is positioned in its parent's client coordinates, so the screen corner is
    // converted first. The move itself redraws nothing.
    POINT corner{screen.left, screen.top};
    ScreenToClient(m_pPanel->GetSafeHwnd(), &corner);
    SetWindowPos(GetSafeHwnd(), nullptr, corner.x, corner.y, screen.Width(), screen.Height(),
                 SWP_NOZORDER | SWP_NOREDRAW | SWP_NOACTIVATE);
}

// Posted rather than done at once, so the caller does not wait for a paint and the work runs on
// the window's thread.
void CTileView::RequestRedraw() {
    if (HWND hwnd = GetSafeHwnd()) PostMessage(hwnd, kRedrawMessage, 0, 0);
}

void CTileView::RequestProcessingStart() {
    if (HWND hwnd = GetSafeHwnd()) PostMessage(hwnd, kProcessingStartMessage, 0, 0);
}

// Returns false when there is no window or the caller is already on the window's thread; nothing
// is stored or posted then, and the caller still has the change in hand.
bool CTileView::PostNotify(int bits) {
    HWND hwnd = GetSafeHwnd();
    if (hwnd == nullptr || GetWindowThreadProcessId(hwnd, nullptr) == GetCurrentThreadId()) return false;
    // One message carries every change that came before it is handled.
    if (m_nPendingNotify.fetch_or(bits) == 0) PostMessage(hwnd, kNotifyMessage, 0, 0);
    return true;
}

// Bits gather until the message is handled: calls with 1 and then 2 before that post one message,
// which delivers 3. Only the call that finds the value at 0 posts. False means there is no window.
bool CTileView::PostTextLines(int lines) {
    HWND hwnd = GetSafeHwnd();
    if (hwnd == nullptr) return false;
    // Always posted, even on the view's thread: the callers hold the image's
    // view lock or sit inside a pump's sent message, and a paint there could
    // wait for the very thread that waits for it.
    if (m_nPendingTextLines.fetch_or(lines) == 0) PostMessage(hwnd, kTextLinesMessage, 0, 0);
    return true;
}

// UpdateWindow paints before it returns, unlike Invalidate, which waits for the next WM_PAINT.
void CTileView::Redraw() {
    HWND hwnd = GetSafeHwnd();
    if (hwnd == nullptr) return;
    InvalidateRect(hwnd, nullptr, FALSE);
    UpdateWindow(hwnd);
}

// --- painting ---

void CTileView::DrawRect(HDC dc, const RECT& rect, int& result) {
    // Each painted rectangle is recorded, and result is only ever raised to 1, so over several
    // rectangles it tells whether at least one was drawn. Without a tile the panel background is
    // filled, which counts as drawn.
    m_lastDrawnRects.push_back(rect);
    if (m_pTile != nullptr) {
        if (m_pTile->Draw(dc, rect, &m_backBuffer) != 0) result = 1;
        return;
    }
    HBRUSH brush = CreateSolidBrush(Host().GetPanelBackground());
    FillRect(dc, &rect, brush);
    DeleteObject(brush);
    result = 1;
}

// Paints either the single rectangles of the update region or the whole clip box. Returns 0 when
// painting is suspended or the tile reports nothing drawn.
int CTileView::DrawTiles(HDC dc) {
    m_lastDrawnRects.clear();
    if (PaintingSuspended()) return 0;
    int result = 0;
    if (m_pUpdateRegion != nullptr) {
        const std::vector<RECT> rects = GetRegionRects(m_pUpdateRegion);
        RECT box{};
        GetRgnBox(m_pUpdateRegion, &box);
        // The sum is 64-bit so large views cannot overflow it. Two 100x100 corners of a 1000x1000
        // box give 2 * 20000 = 40000 against 1000000 and are drawn one by one. Two such squares
        // side by side give 40000 against 20000 and are drawn as one box.
        int64_t area = 0;
        for (const RECT& r : rects) area += int64_t{r.Width()} * r.Height();
        // Only a few small rectangles are cheaper one by one.
        if (rects.size() >= 2 && rects.size() <= 7 && 2 * area <= int64_t{box.Width()} * box.Height()) {
            for (const RECT& r : rects) DrawRect(dc, r, result);
            return result;
        }
    }
    // Also the way taken when no update region was stored. An empty clip needs no drawing and
    // counts as success.
    RECT clip{};
    if (GetClipBox(dc, &clip) == NULLREGION) return 1;
    DrawRect(dc, clip, result);
    return result;
}

void CTileView::DrawInsetFrame(HDC dc) {
    const RECT client = GetClientRect();
    gfx::Color colour(0xFF, 0x58, 0x58, 0x58);
    int t = 2;
    // Without metrics the frame stays grey and 2 pixels thick. The study colour is asked for only
    // when there are metrics, and replaces the grey only if the status carries one.
    if (const IToolbarMetrics* metrics = GetViewMetrics()) {
        t = metrics->Scale(0.0625f);
        STileStatus status;
        if (m_pTile != nullptr)
            if (ITileHost* host = GetTileHost()) host->GetTileStatus(*m_pTile, status);
        if (status.hasStudyColour) colour = gfx::Color::FromCOLORREF(status.studyColour);
    }
    gfx::CGraphics graphics(dc);
    if (!graphics.Ok()) return;
    const float W = float(client.Width()), H = float(client.Height()), tf = float(t);
    // The side strips start below the top strip and end above the bottom one, so no pixel is
    // filled twice. For a 100x80 client and thickness 2 they run from 2 to 78, that is 76 high.
    graphics.FillRectangle(colour, gfx::RectF{0, 0, W, tf});
    graphics.FillRectangle(colour, gfx::RectF{0, tf, tf, H - 2 * tf});
    graphics.FillRectangle(colour, gfx::RectF{0, H - tf, W, tf});
    graphics.FillRectangle(colour, gfx::RectF{W - tf, tf, tf, H - 2 * tf});
}

void CTileView::OnPaint(HDC dc, const PAINTSTRUCT&) {
    // While m_bPrinting is set the window paints nothing, and after Close has cleared
    // m_bDrawEnabled neither.
    if (!m_bDrawEnabled || m_bPrinting) return;
    DrawTiles(dc);
    if (m_bInset) DrawInsetFrame(dc);
    else if (m_pPanel != nullptr) Host().DrawPeerCursors(*this, dc);
}

// --- printing ---

CTileView::SPrintPages CTileView::BeginPrinting(SIZE page) {
    // Splits the displayed image into pages of the given size and stores the split for
    // PreparePrintPage. Without a tile, or with an empty page size, the counts stay 0 and each
    // page is then refused.
    m_bPrinting = true;
    m_nPrintPageWidth = page.cx;
    m_nPrintPageHeight = page.cy;
    m_nPrintPagesAcross = m_nPrintPagesDown = 0;
    if (m_pTile != nullptr && page.cx > 0 && page.cy > 0) {
        // Rounds up: 1000 pixels on pages of 400 give (1000 + 399) / 400 = 3. A length of 0 or
        // less gives 0 pages. The 64-bit arithmetic keeps the addition from overflowing before the
        // result is capped.
        auto pages = [](int64_t length, int64_t per) {
            return static_cast<int>(std::min<int64_t>((std::max<int64_t>(length, 0) + per - 1) / per, INT32_MAX));
        };
        m_nPrintPagesAcross = pages(m_pTile->m_sizeDisplayed.cx, page.cx);
        m_nPrintPagesDown = pages(m_pTile->m_sizeDisplayed.cy, page.cy);
    }
    SPrintPages pages;
    pages.across = m_nPrintPagesAcross;
    pages.down = m_nPrintPagesDown;
    pages.maxPage = static_cast<int>(std::min<int64_t>(int64_t{pages.across} * pages.down, INT32_MAX));
    return pages;
}

// Pages count from 1. A page outside the grid, or a call before BeginPrinting, returns false and
// leaves the device context unchanged.
bool CTileView::PreparePrintPage(HDC dc, int page) {
    if (!m_bPrinting || m_nPrintPagesAcross <= 0 || page < 1 ||
        int64_t{page} > int64_t{m_nPrintPagesAcross} * m_nPrintPagesDown)
        return false;
    // Left to right, then top to bottom.
    const int64_t column = (page - 1) % m_nPrintPagesAcross, row = (page - 1) / m_nPrintPagesAcross;
    // The origin moves left and up so that the wanted part lands at the page's corner. With 3
    // pages across, page 5 is column 4 % 3 = 1, row 4 / 3 = 1, and shifts by one page width and
    // one page height.
    SetViewportOrgEx(dc, static_cast<int>(-column * m_nPrintPageWidth), static_cast<int>(-row * m_nPrintPageHeight),
                     nullptr);
    return true;
}

// --- queries ---

bool CTileView::IsPointInImage(POINT view) const {
    if (m_pTile == nullptr || m_pTile->GetImage() == nullptr) return false;
    const POINT p = m_pTile->MapViewPointToImage(view, false);
    return p.x >= 0 && p.y >= 0 && p.x < m_pTile->GetImage()->GetColumns() && p.y < m_pTile->GetImage()->GetRows();
}

// Gives the text FindViewByAddress reads: description length, blank, description, column, blank,
// row, blank. With description "A B" the fifth view of a three-column panel is "3 A B1 1 ". The
// length lets the description hold blanks and digits. A view not in the panel's list gets -1 for
// both, which the reader refuses.
std::string CTileView::GetViewAddress() const {
    if (m_pPanel == nullptr) return {};
    const std::string description = Host().DescribePanel(*m_pPanel);
    const auto& views = m_pPanel->GetViews();
    auto it = std::find(views.begin(), views.end(), this);
    int column = -1, row = -1;
    if (it != views.end() && m_pPanel->m_nTileCols > 0) {
        const int index = static_cast<int>(it - views.begin());
        column = index % m_pPanel->m_nTileCols;
        row = index / m_pPanel->m_nTileCols;
    }
    return std::to_string(description.size()) + " " + description + std::to_string(column) + " " +
           std::to_string(row) + " ";
}

namespace {

// A decimal int of at most 9 digits after optional blanks; false otherwise.
bool ReadInt(const std::string& text, size_t& at, int64_t& out) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    bool negative = false;
    if (at < text.size() && text[at] == '-') negative = true, ++at;
    size_t digits = 0;
    int64_t value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        // Nine digits keep the value below 1000000000, so neither the multiplication nor a later
        // cast to int can overflow. A tenth digit fails the whole number.
        if (++digits > 9) return false;
        value = value * 10 + (text[at++] - '0');
    }
    // A lone minus sign or no digit at all is no number. The position may have moved by then, so a
    // caller has to stop at a false result.
    if (digits == 0) return false;
    out = negative ? -value : value;
    return true;
}

}  // namespace

CTileView* FindViewByAddress(const std::string& address) {
    size_t at = 0;
    int64_t length = 0;
    if (!ReadInt(address, at, length) || length < 0) return nullptr;
    // Exactly one blank separates the length from the description; a second one would already
    // belong to the description.
    if (at >= address.size() || address[at] != ' ') return nullptr;
    ++at;
    // Compared with what is left of the text rather than added to the position, so a length that
    // is too large cannot run past the end.
    if (static_cast<uint64_t>(length) > address.size() - at) return nullptr;
    const std::string description = address.substr(at, static_cast<size_t>(length));
    at += static_cast<size_t>(length);
    int64_t column = 0, row = 0;
    if (!ReadInt(address, at, column) || !ReadInt(address, at, row)) return nullptr;
    // Turns away the -1 that GetViewAddress writes for a view without a grid place.
    if (column < 0 || row < 0 || column > INT32_MAX || row > INT32_MAX) return nullptr;
    CImagePanel* panel = Host().FindPanelByDescription(description);
    if (panel == nullptr) return nullptr;
    return panel->GetViewAt(static_cast<int>(column), static_cast<int>(row));
}

// --- icons ---

STQIcon* CTileView::GetOverlayIcon(int index) {
    // Returns the icon with a reference added for the caller, who must release it, or null for an
    // index outside the 23 icons or a picture that could not be drawn. Icons are made on first
    // request.
    if (index < 0 || index >= 23) return nullptr;
    const int size = GetOverlayIconSize();
    // After a change of icon size the whole cache is dropped, since the pictures were drawn for
    // the old size.
    if (size != m_overlayIconsSize) {
        for (STQIcon* icon : m_overlayIcons)
            if (icon != nullptr) icon->Release();
        m_overlayIcons.assign(23, nullptr);
        m_overlayIconsSize = size;
    }
    if (m_overlayIcons.empty()) m_overlayIcons.assign(23, nullptr);
    STQIcon*& slot = m_overlayIcons[static_cast<size_t>(index)];
    if (slot == nullptr) {
        // Drawn at the monitor's icon size, not scaled from a fixed bitmap.
        std::unique_ptr<gfx::CBitmap> picture = overlay_art::DrawOverlayPicture(index, size);
        // If drawing fails the slot stays null, and the next request tries again.
        if (picture) {
            slot = new STQIcon;
            slot->bitmap = std::move(picture);
            slot->id = kOverlayIconIds[index];
            slot->height = static_cast<uint32_t>(size);
            const IToolbarMetrics* metrics = GetViewMetrics();
            // The width is in unscaled units while the height is in pixels. Without metrics 32
            // pixels count as one unit, so the fallback size 24 gives 0.75.
            slot->width = metrics != nullptr ? metrics->Unscale(size) : size / 32.0f;
            slot->AddRef();  // the view's own
        }
    }
    if (slot != nullptr) slot->AddRef();
    return slot;
}

IImageProcessingManager* CTileView::GetIconTile() const { return m_pTile; }

int CTileView::GetOverlayIconSize() const {
    const IToolbarMetrics* metrics = GetViewMetrics();
    return metrics != nullptr ? metrics->GetOverlayIconSize() : 24;
}

const IToolbarMetrics* CTileView::GetViewMetrics() const { return m_pPanel != nullptr ? m_pPanel->m_pMetrics : nullptr; }
const IToolbarMetrics* CTileView::GetTipMetrics() const {
    return m_pPanel != nullptr ? m_pPanel->PopupMetrics(GetSafeHwnd()) : nullptr;
}

void CTileView::ClearRightButtonFlag() { ImagePanelHostOrDefault().ClearPendingRightClick(); }

void CTileView::InvalidateViewRect(const RECT& rect, bool erase) {
    if (GetSafeHwnd() != nullptr) InvalidateRect(GetSafeHwnd(), &rect, erase ? TRUE : FALSE);
}

void CTileView::UpdateViewNow() {
    if (GetSafeHwnd() != nullptr) UpdateWindow(GetSafeHwnd());
}

// --- input ---

void CTileView::SetCapture() {
    if (GetSafeHwnd() != nullptr) ::SetCapture(GetSafeHwnd());
}

// Only this window's own capture is given back; another window's drag keeps the mouse.
void CTileView::ReleaseCapture() {
    if (GetCapture() == GetSafeHwnd()) ::ReleaseCapture();
}

void CTileView::SetCursor(int slot) {
    if (ITileHost* host = GetTileHost()) host->ShowCursor(slot);
}

// Each step is skipped when it has nothing to change: the cell hears of the press if there is one,
// the panel becomes active unless it is already, and the focus moves only if it is elsewhere.
void CTileView::ActivateForInput() {
    if (m_pPanel != nullptr && m_pPanel->GetCell() != nullptr) m_pPanel->GetCell()->OnPanelPressed();
    if (m_pPanel != nullptr && Host().GetActivePanel() != m_pPanel) Host().SetActivePanel(m_pPanel);
    if (GetSafeHwnd() != nullptr && GetFocus() != GetSafeHwnd()) SetFocus(GetSafeHwnd());
}

// True means the wheel is used up, also when control is refused or there is nothing to scroll;
// WindowProc then does not pass the message on. The trackers come before the panel's scrolling.
bool CTileView::HandleWheel(int delta, POINT client) {
    // The wheel pages or works a tool: what a shared session shows changes,
    // so a member without control is asked first, before any tracker takes it.
    if (m_pPanel != nullptr && !Host().CheckCollaborationControl()) return true;
    if (m_pTrackerManager->OnMouseMessage(kTrackWheel, client, delta)) return true;
    if (m_pPanel == nullptr || m_pPanel->m_nDisplayState == 7) return true;
    return m_pPanel->ScrollByWheel(delta);
}

// Only panels in display state 3 or 5 can be dragged. The result is false when no cell takes up
// the drag.
bool CTileView::StartPanelDrag(POINT) {
    CImagePanel* panel = m_pPanel;
    if (panel == nullptr || (panel->m_nDisplayState != 3 && panel->m_nDisplayState != 5)) return false;
    // A panel over its whole monitor has left its cell for the time being.
    if (panel->IsPanelMaximized() && !panel->IsMaximizedInPage()) return false;
    panel->StopCine();
    // Ctrl at the press copies; a report cell's panel is always copied.
    const bool copy = panel->m_nDisplayState == 5 || GetKeyState(VK_CONTROL) < 0;
    // The cell carries its panel (and takes the mouse) until the release.
    IPanelCell* cell = panel->GetCell();
    return cell != nullptr && cell->StartPanelDrag(copy);
}

bool CTileView::NavigateToPoint(POINT view) {
    const CDcvImage* image = m_pTile != nullptr ? m_pTile->GetImage() : nullptr;
    if (image == nullptr || m_pPanel == nullptr) return false;
    // The pixel need not lie inside the image; what is required is a frame of reference and a
    // position that can be turned into patient coordinates. Otherwise nothing is navigated and the
    // marks stay.
    const POINT pixel = m_pTile->MapViewPointToImage(view, false);
    SVector3 point{};
    if (image->GetFrameOfReferenceUid().empty() || !ImagePointToPatient(image, pixel.x, pixel.y, point)) return false;
    // The marks point at the picked place in the other panels, not here.
    m_pPanel->ClearLinkMarks(nullptr);
    Host().NavigateToPoint(*m_pPanel, image->GetFrameOfReferenceUid(), {point.x, point.y, point.z});
    return true;
}

// The point is written before it is checked for finite values, so its content counts only when the
// result is true.
bool CTileView::ViewPointToPatient(POINT view, std::array<double, 3>& point) const {
    const CDcvImage* image = m_pTile != nullptr ? m_pTile->GetImage() : nullptr;
    if (image == nullptr || image->GetFrameOfReferenceUid().empty()) return false;
    const POINT pixel = m_pTile->MapViewPointToImage(view, false);
    SVector3 p{};
    if (!ImagePointToPatient(image, pixel.x, pixel.y, p)) return false;
    point = {p.x, p.y, p.z};
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

bool CTileView::CanRegisterSpatially() const {
    const CDcvImage* image = m_pTile != nullptr ? m_pTile->GetImage() : nullptr;
    std::array<double, 3> centre{};
    // The view's corner serves as a probe: if it maps to patient space, the image has the geometry
    // a registration needs. The resulting point itself is not used.
    if (image == nullptr || !ViewPointToPatient(POINT{0, 0}, centre)) return false;
    IImagePanelHost& host = Host();
    const IImagePanelHost::SRegistrationPick* pick = host.GetRegistrationPick();
    // With no pick yet, this view may supply the first one. After a pick only a view in a
    // different frame of reference qualifies, and only if the two frames are not registered with
    // each other.
    if (pick == nullptr) return true;
    const std::string& frame = image->GetFrameOfReferenceUid();
    return frame != pick->frame && !host.HasSpatialRegistration(pick->frame, frame);
}

void CTileView::OnSizeChanged(int width, int height) {
    const SIZE size{width, height};
    if (!(size == m_pTrackerManager->GetClientSize())) m_pTrackerManager->SetClientSize(size);
    if (m_pTile != nullptr) {
        // After Close drawing is off, and the step that keeps the centre and refreshes the display
        // is left out. The centre is kept at the present orientation and scale.
        if (m_bDrawEnabled) {
            m_pTile->UpdateLayoutKeepingCentre(m_pTile->m_nOrientation, m_pTile->m_dDisplayFactorX,
                                               m_pTile->m_dDisplayFactorY);
            m_pTile->RefreshDisplay(0);
        }
        m_pTile->UpdateLayout(false);
    }
    if (GetSafeHwnd() != nullptr) InvalidateRect(GetSafeHwnd(), nullptr, TRUE);
}

void CTileView::OnKey(UINT, WPARAM key, LPARAM flags) {
    POINT cursor{};
    GetCursorPos(&cursor);
    POINT client = cursor;
    ScreenToClient(GetSafeHwnd(), &client);
    const RECT rect = GetClientRect();
    // Packs the message flags above the low 16 bits of the key code. For Escape (0x1B) with flags
    // 0x00010001 the value is 0x00010001001B. The cast to unsigned stops a key-up's set top bit
    // from spreading as a sign.
    const int64_t extra = (int64_t{static_cast<uint32_t>(flags)} << 16) | static_cast<uint32_t>(key & 0xFFFF);
    // While this view holds the capture its drag takes the key (Escape
    // cancels it), wherever the pointer went.
    const bool captured = GetCapture() == GetSafeHwnd();
    // Another window's drag (a panel carried to another cell) holds the
    // mouse: the view's trackers keep out of it, or one of them would take
    // the mouse and end that drag.
    if (!captured && GetCapture() != nullptr) return;
    if (captured || (client.x >= 0 && client.y >= 0 && client.x < rect.right && client.y < rect.bottom)) {
        m_pTrackerManager->SetLastPoint(client);
        m_pTrackerManager->OnMouseMessage(kTrackKey, client, extra);
        return;
    }
    // The key belongs to the panel under the pointer.
    if (CImagePanel* other = Host().PanelAtScreenPoint(cursor)) {
        // The other panel's first view takes the key, with the pointer converted to that view's
        // coordinates. Without a window there the key is dropped.
        if (CTileView* first = other->GetFirstView(); first != nullptr && first->GetSafeHwnd() != nullptr) {
            POINT there = cursor;
            ScreenToClient(first->GetSafeHwnd(), &there);
            first->m_pTrackerManager->SetLastPoint(there);
            first->m_pTrackerManager->OnMouseMessage(kTrackKey, there, extra);
        }
    }
}

// Drawing is switched off first, so no paint comes while the tile leaves. WM_CLOSE and WM_DESTROY
// can both lead here; the second run finds no tile to release.
void CTileView::Close() {
    m_bDrawEnabled = false;
    if (m_pPanel != nullptr && m_pPanel->m_nDisplayState == 3) m_pPanel->StopCine();
    SetTile(nullptr, false);
}

LRESULT CTileView::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    // The halves are read as signed, since a captured pointer can be left of or above the view:
    // 0xFFFB means -5, not 65531.
    const POINT point{static_cast<int16_t>(LOWORD(lParam)), static_cast<int16_t>(HIWORD(lParam))};
    switch (msg) {
        // Reports the background as erased, so it is not cleared before the paint covers it, which
        // would flicker.
        case WM_ERASEBKGND: return 1;
        case WM_MOUSEACTIVATE: return MA_NOACTIVATE;
        case WM_SETCURSOR:
            // The tracker under the pointer chooses from the cursor table.
            if (static_cast<int16_t>(LOWORD(lParam)) == HTCLIENT && m_pTrackerManager->SetTrackerCursor()) return TRUE;
            break;
        case WM_SIZE: {
            const LRESULT result = CWindowObject::WindowProc(msg, wParam, lParam);
            // A resize ends the region tool before the image gets its new layout.
            RemoveRegionTool();
            OnSizeChanged(LOWORD(lParam), HIWORD(lParam));
            return result;
        }
        case WM_CLOSE: Close(); break;
        case WM_DESTROY:
            Close();
            RemoveRegionTool();
            break;
        case WM_PAINT: {
            // The update region is copied before the base class paints, because BeginPaint
            // validates the window and empties it. DrawTiles reads the copy, which is deleted
            // after the paint. An empty region is not stored, and DrawTiles then uses the clip
            // box.
            HRGN region = CreateRectRgn(0, 0, 0, 0);
            const int kind = GetUpdateRgn(GetSafeHwnd(), region, TRUE);
            if (kind == SIMPLEREGION || kind == COMPLEXREGION) {
                m_pUpdateRegion = region;
            } else {
                DeleteObject(region);
            }
            const LRESULT result = CWindowObject::WindowProc(msg, wParam, lParam);
            if (m_pUpdateRegion != nullptr) DeleteObject(m_pUpdateRegion);
            m_pUpdateRegion = nullptr;
            return result;
        }
        case kRedrawMessage: Redraw(); return 0;
        case kNotifyMessage:
            // Taking the bits and clearing them is one atomic step, so a change arriving
            // afterwards finds 0 and posts a new message. Without a tile the bits are dropped.
            if (const int bits = m_nPendingNotify.exchange(0); m_pTile != nullptr) m_pTile->Notify(bits);
            return 0;
        case kTextLinesMessage:
            if (const int lines = m_nPendingTextLines.exchange(0); m_pTile != nullptr) m_pTile->RepaintTextLines(lines);
            return 0;
        case kProcessingStartMessage:
            if (m_pTile != nullptr) m_pTile->StartWaitingProcessing();
            return 0;
        case WM_MOUSEMOVE:
            // A leave request serves only once, so it is made again on the first move after each
            // WM_MOUSELEAVE.
            if (!m_bLeaveTracking) {
                TRACKMOUSEEVENT track;
                track.dwFlags = TME_LEAVE;
                track.hwndTrack = GetSafeHwnd();
                TrackMouseEvent(&track);
                m_bLeaveTracking = true;
            }
            if (m_pTile != nullptr) {
                m_pTile->m_ptMouse = point;
                m_pTile->RefreshMousePositionBox();
                // A half-made annotation follows the pointer only while no button is held; with
                // one down the move is left to the trackers.
                const bool held = m_bLeftButtonDown || m_bRightButtonDown || m_bMiddleButtonDown;
                if (ITileAnnotations* set = m_pTile->GetAnnotations(); set != nullptr && !held)
                    set->FollowPendingCreation(point);
            }
            if (m_pTrackerManager->OnMouseMessage(kTrackMove, point, 0)) return 0;
            break;
        case WM_MOUSELEAVE:
            m_bLeaveTracking = false;
            // A drag holding the capture goes on outside the view, as on the
            // desktop, where no leave is posted until the capture ends.
            if (GetCapture() == GetSafeHwnd()) return 0;
            if (m_pTile != nullptr) {
                // (-1, -1) stands for a pointer outside the view, and the position box is
                // refreshed to match.
                m_pTile->m_ptMouse = POINT{-1, -1};
                m_pTile->RefreshMousePositionBox();
            }
            m_pTrackerManager->EndHover();
            return 0;
        // Only the left double click means something of its own (full
        // screen); a quick second right or middle press is a press again.
        case WM_RBUTTONDBLCLK:
        case WM_MBUTTONDBLCLK:
            // Going through the press handler also sets the button's flag; without it the release
            // that follows would be dropped.
            return WindowProc(msg == WM_RBUTTONDBLCLK ? WM_RBUTTONDOWN : WM_MBUTTONDOWN, wParam, lParam);
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN: {
            const int code = msg == WM_LBUTTONDOWN ? kTrackLeftDown : msg == WM_RBUTTONDOWN ? kTrackRightDown
                                                                                           : kTrackMiddleDown;
            (msg == WM_LBUTTONDOWN ? m_bLeftButtonDown : msg == WM_RBUTTONDOWN ? m_bRightButtonDown
                                                                                 : m_bMiddleButtonDown) = true;
            // WM_MOUSEACTIVATE was answered with no activation, so the focus is taken here for the
            // keys that follow, even when a tracker uses up the press.
            SetFocus(GetSafeHwnd());
            if (m_pTrackerManager->OnMouseMessage(code, point, 0)) return 0;
            // No object took it: the press still makes the panel active.
            ActivateForInput();
            break;
        }
        case WM_LBUTTONUP:
        case WM_RBUTTONUP:
        case WM_MBUTTONUP: {
            bool& down = msg == WM_LBUTTONUP ? m_bLeftButtonDown : msg == WM_RBUTTONUP ? m_bRightButtonDown
                                                                                         : m_bMiddleButtonDown;
            // An up whose press this view did not see is dropped.
            if (!down) return 0;
            // The flag is cleared before the trackers run, so it is already right if handling the
            // release sends further messages.
            down = false;
            const int code = msg == WM_LBUTTONUP ? kTrackLeftUp : msg == WM_RBUTTONUP ? kTrackRightUp : kTrackMiddleUp;
            if (m_pTrackerManager->OnMouseMessage(code, point, 0)) return 0;
            break;
        }
        case WM_LBUTTONDBLCLK:
            // With a tool chosen every press is the tool's: a quick second
            // press draws (an angle's second arm from its vertex) and does not
            // take the panel to full screen.
            if (Host().GetMouseToolMode() != 0 || Host().GetAnnotationMode() > 1)
                return WindowProc(WM_LBUTTONDOWN, wParam, lParam);
            // This way does not set the left button's flag, so the release ending the double click
            // is dropped. The tool branch above goes through the press handler, and its release
            // does reach the trackers.
            if (m_pTrackerManager->OnMouseMessage(kTrackLeftDouble, point, 0)) return 0;
            break;
        case WM_MOUSEWHEEL: {
            // The delta is signed: one notch towards the user arrives as 0xFF88 and becomes -120.
            const int delta = static_cast<int16_t>(HIWORD(wParam));
            POINT client = point;  // screen coordinates
            // The view that holds the capture takes the wheel.
            if (HWND capture = GetCapture(); capture != nullptr && capture != GetSafeHwnd())
                if (auto* other = dynamic_cast<CTileView*>(CWindowObject::FromHandle(capture))) {
                    // The position is converted for the window that takes the wheel, not for this
                    // one, so the other view's trackers see it in their own coordinates.
                    ScreenToClient(capture, &client);
                    other->HandleWheel(delta, client);
                    return 0;
                }
            ScreenToClient(GetSafeHwnd(), &client);
            if (HandleWheel(delta, client)) return 0;
            break;
        }
        case WM_KEYDOWN:
        case WM_KEYUP: OnKey(msg, wParam, lParam); break;
        // lParam names the window that gains the capture. If it is this one, nothing was lost and
        // the drag goes on; otherwise the running drag is cancelled.
        case WM_CAPTURECHANGED:
            // The manager itself gives the capture back while it is destroyed.
            if (m_pTrackerManager != nullptr && reinterpret_cast<HWND>(lParam) != GetSafeHwnd())
                m_pTrackerManager->CancelCapture();
            break;
        default: break;
    }
    return CWindowObject::WindowProc(msg, wParam, lParam);
}
