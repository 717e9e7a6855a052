// The image panel: its tiles and runs, the grid of views and the scout
// inset, stack navigation and scrolling modes, cine, and its window.
#include "viewport/ImagePanel.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <thread>
#include <unordered_map>

#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "platform/Display.h"
#include "platform/Gdi.h"
#include "platform/MessageQueue.h"
#include "platform/Window.h"
#include "viewport/CollaborationOutlet.h"
#include "viewport/ImagePanelHost.h"
#include "viewport/Magnifier.h"
#include "viewport/SmartLink.h"
#include "viewport/TileFactory.h"
#include "viewport/TileImg.h"
#include "viewport/BackgroundArea.h"
#include "viewport/SpineLabelRegistry.h"
#include "viewport/TileView.h"

namespace {

// The host is borrowed: SetImagePanelHost only stores the pointer and nothing here deletes it. The
// atomic covers the swap of the pointer, not the host's lifetime, so a host must outlive the calls
// that already loaded it.
std::atomic<IImagePanelHost*> g_panelHost{nullptr};
IImagePanelHost& Host() { return ImagePanelHostOrDefault(); }

using CBatch = CTileHostBatch;

constexpr const char* kPanelClass = "CImagePanel";

// A timer callback receives only the window handle, so the panel is looked up again at each tick.
// The cast gives null for a window that is no image panel, and such a tick is ignored, as are
// ticks while the host has timers suspended.
void CALLBACK_CineTimerProc(HWND hwnd, UINT, UINT_PTR, DWORD) {
    if (Host().AreTimersSuspended()) return;
    if (auto* panel = dynamic_cast<CImagePanel*>(CWindowObject::FromHandle(hwnd))) panel->OnCineTimer();
}

// Builds the action lines. Four integers are passed whatever the format asks for, since printf
// ignores surplus arguments. A result longer than 95 characters would be cut, which the short
// command names used here do not reach.
std::string Format(const char* format, int a, int b = 0, int c = 0, int d = 0) {
    char text[96];
    std::snprintf(text, sizeof text, format, a, b, c, d);
    return text;
}

}  // namespace

void SetImagePanelHost(IImagePanelHost* host) { g_panelHost.store(host); }
IImagePanelHost* GetImagePanelHost() { return g_panelHost.load(); }
// Never returns null: without a registered host the caller gets a static object with the
// interface's default behaviour. That is why the code below calls Host() without a check.
IImagePanelHost& ImagePanelHostOrDefault() {
    static class CNoPanelHost final : public IImagePanelHost {} none;
    IImagePanelHost* host = g_panelHost.load();
    return host != nullptr ? *host : none;
}

// --- scrolling-mode callback ---

CScrollingModeCallback::~CScrollingModeCallback() {
    // The panel may already point at a newer callback, because BeginScrollingMode replaces the old
    // one without deleting it. Only a pointer that still means this object is cleared.
    if (m_pPanel != nullptr && m_pPanel->m_pScrollingCallback == this) m_pPanel->m_pScrollingCallback = nullptr;
}

// The callback owns itself, so it has to come from new, and the caller must not touch it after
// this call. m_pPanel is null once the panel is gone or has started a newer mode; then nothing is
// left to do but the delete.
void CScrollingModeCallback::OnKeyReleased() {
    if (m_pPanel != nullptr) m_pPanel->EndScrollingMode(this);
    delete this;
}

// --- life cycle ---

CImagePanel::CImagePanel() = default;

// The order matters: cine and the link are let go while the views still exist, views go before the
// tiles they point to, and the tiles go last.
CImagePanel::~CImagePanel() {
    StopCine();
    SetSmartLink(nullptr);
    // The labels of its tiles leave their groups at once, before anything
    // below can ask the groups to show themselves again.
    if (ISpineLabelRegistry* labels = Host().GetSpineLabels()) labels->DetachPanel(*this);
    // A master stays open, detached; followers go with their panel.
    const std::vector<IMagnifier*> magnifiers = std::move(m_magnifiers);
    // The loop runs over a local list and m_magnifiers is already emptied, so a DetachMagnifier
    // call arriving from in here finds nothing and cannot disturb the iteration.
    for (IMagnifier* magnifier : magnifiers) {
        magnifier->SetAttachedPanel(nullptr);
        if (magnifier->Master() != magnifier) Host().DestroyMagnifier(*magnifier);
    }
    // The key watch may still hold the callback, so it is disconnected, not deleted. It deletes
    // itself when the key is released.
    if (m_pScrollingCallback != nullptr) m_pScrollingCallback->m_pPanel = nullptr;
    DestroyViews();
    if (m_pPipView != nullptr) {
        delete m_pPipView;
        m_pPipView = nullptr;
    }
    // With a window still open the host is told here. If the window went first, the WM_DESTROY
    // branch of WindowProc has already unregistered the panel.
    if (GetSafeHwnd() != nullptr) Host().UnregisterPanel(this);
    // From here on ForgetTile returns at once, so a tile that reports its own end cannot change
    // m_tiles while the loop below empties it.
    m_bDeleting = true;
    // The inset's own tile (a tile of the list may stand in for it too).
    if (std::find(m_tiles.begin(), m_tiles.end(), m_pPipTile) == m_tiles.end()) delete m_pPipTile;
    m_pPipTile = nullptr;
    while (!m_tiles.empty()) {
        CTileImg* tile = m_tiles.front();
        m_tiles.pop_front();
        delete tile;
    }
    // It no longer counts among the panels of a page.
    if (m_bCountedInPage) EnterDisplayState(-1);
}

bool CImagePanel::Create(HWND parent, const RECT& rect) {
    EnsureClass(kPanelClass);
    const DWORD style = (parent != nullptr ? WS_CHILD : 0) | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
    // Creating the window can already send WM_SIZE. The flag makes OnWindowSize ignore it, as the
    // client rectangle and the registration are not in place yet; the rectangle is therefore read
    // by hand below.
    m_bLayoutBusy = true;
    if (!CreateEx(0, kPanelClass, "", style, rect, parent)) return false;
    m_rcClient = GetClientRect();
    m_crBackground = Host().GetPanelBackground();
    Host().RegisterPanel(this);
    m_bLayoutBusy = false;
    return true;
}

// --- tiles and runs ---

void CImagePanel::AddToRuns(CTileImg* tile) {
    // Extends the last run when the tile continues it, otherwise opens a new one. Positions 4, 5,
    // 6 and 9 of one group give the runs {4, count 3} and {9, count 1}. Tiles without an image
    // have a null group and number 0, so each gets a run of its own: 0 + 1 is not 0.
    CDcvImage* image = tile->GetImage();
    IImageGroup* group = image != nullptr ? image->GetGroup() : nullptr;
    const int number = image != nullptr ? image->GetPositionNumber() : 0;
    if (!m_tileRuns.empty()) {
        STileImgSeqData& last = m_tileRuns.back();
        // The sum is taken in 64 bits so that a position number near the int limit cannot
        // overflow.
        if (last.m_pGroup == group && int64_t{last.m_nFirst} + last.m_nCount == number) {
            ++last.m_nCount;
            return;
        }
    }
    m_tileRuns.push_back(STileImgSeqData{group, number, 1});
}

// Takes ownership: from here the raw pointer in m_tiles is the owning one, released by DeleteTile,
// DeleteTiles or the destructor. The returned pointer is for use only.
CTileImg* CImagePanel::AdoptTile(std::unique_ptr<CTileImg> tile) {
    CTileImg* raw = tile.release();
    m_tiles.push_back(raw);
    AddToRuns(raw);
    m_bIsStack = m_tileRuns.size() > 1 ? 1 : 0;
    return raw;
}

CTileImg* CImagePanel::AddTile(std::unique_ptr<CTileImg> tile) { return AdoptTile(std::move(tile)); }

// The runs are rebuilt from the whole list because taking out one tile can split a run: positions
// 1, 2, 3 without 2 become {1, count 1} and {3, count 1}.
void CImagePanel::RebuildTileRuns() {
    m_tileRuns.clear();
    for (CTileImg* tile : m_tiles) AddToRuns(tile);
}

// A tile that is not in the list is left alone and not deleted. Otherwise the list, the two
// remembered pointers and the grid views drop it before the delete, so none of them is left with a
// dangling pointer.
void CImagePanel::DeleteTile(CTileImg* tile) {
    auto it = std::find(m_tiles.begin(), m_tiles.end(), tile);
    if (it == m_tiles.end()) return;
    m_tiles.erase(it);
    if (m_pPipTile == tile) m_pPipTile = nullptr;
    if (m_pFirstViewTile == tile) m_pFirstViewTile = nullptr;
    for (CTileView* view : m_views)
        if (view->GetTile() == tile) view->SetTile(nullptr, false);
    delete tile;
    RebuildTileRuns();
}

// For a tile that is going away by other means: the panel drops its pointers and deletes nothing.
// During a bulk delete the loops take tiles off the list themselves, so the call does nothing
// then.
void CImagePanel::ForgetTile(CTileImg* tile) {
    if (m_bDeleting) return;
    m_tiles.remove(tile);
    if (m_pPipTile == tile) m_pPipTile = nullptr;
    if (m_pFirstViewTile == tile) m_pFirstViewTile = nullptr;
}

// Empties the panel but keeps its views, which let go of their tiles first. m_bDeleting is raised
// only for the loop, because later ForgetTile calls must work again. Returns how many tiles were
// deleted.
int CImagePanel::DeleteTiles() {
    for (CTileView* view : m_views) view->SetTile(nullptr, false);
    const int count = static_cast<int>(m_tiles.size());
    m_bDeleting = true;
    while (!m_tiles.empty()) {
        CTileImg* tile = m_tiles.front();
        m_tiles.pop_front();
        delete tile;
    }
    m_bDeleting = false;
    m_tileRuns.clear();
    m_pFirstViewTile = nullptr;
    return count;
}

// The index is 64 bits wide so that callers can pass a stack index plus offsets unchecked;
// anything outside the list gives null. The tiles are a linked list, so each call walks from the
// front: use an iterator in loops over many tiles.
CTileImg* CImagePanel::GetTileAt(int64_t index) const {
    if (index < 0 || index >= static_cast<int64_t>(m_tiles.size())) return nullptr;
    auto it = m_tiles.begin();
    std::advance(it, index);
    return *it;
}

// A panel holds at most one magnifier for each master. One with the same master is taken off the
// list, detached and destroyed before the new one goes in. Null or an already attached magnifier
// changes nothing.
void CImagePanel::AttachMagnifier(IMagnifier* magnifier) {
    if (magnifier == nullptr || std::find(m_magnifiers.begin(), m_magnifiers.end(), magnifier) != m_magnifiers.end())
        return;
    for (size_t i = 0; i < m_magnifiers.size(); ++i) {
        IMagnifier* other = m_magnifiers[i];
        if (other->Master() != magnifier->Master()) continue;
        m_magnifiers.erase(m_magnifiers.begin() + static_cast<ptrdiff_t>(i));
        other->SetAttachedPanel(nullptr);
        Host().DestroyMagnifier(*other);
        // Leaving the loop here is needed, since the erase has shifted the elements the index runs
        // over. One match is enough because this method admits no second one.
        break;
    }
    m_magnifiers.push_back(magnifier);
    magnifier->SetAttachedPanel(this);
}

// Only ends the attachment. Unlike the replacement in AttachMagnifier, the magnifier is not
// destroyed and stays with the caller.
void CImagePanel::DetachMagnifier(IMagnifier* magnifier) {
    const auto it = std::find(m_magnifiers.begin(), m_magnifiers.end(), magnifier);
    if (it == m_magnifiers.end()) return;
    m_magnifiers.erase(it);
    magnifier->SetAttachedPanel(nullptr);
}

// x and y are fractions of the client area, so the same point fits panels of different size: x =
// 0.25 in a panel 800 wide is pixel 200. Both negative means hide. A follower is created on first
// use and then kept in m_magnifiers.
void CImagePanel::PlaceMagnifier(float x, float y, IMagnifier* master) {
    if (master == nullptr) return;
    IMagnifier* follower = nullptr;
    for (IMagnifier* magnifier : m_magnifiers)
        if (magnifier->Master() == master) follower = magnifier;
    if (follower == nullptr) {
        if (x < 0 && y < 0) return;  // nothing to hide
        follower = Host().CreateMagnifierFollower(*master);
        if (follower == nullptr) return;
        AttachMagnifier(follower);
    }
    if (follower == master) return;  // the master itself hangs here
    HWND hwnd = GetSafeHwnd();
    // The finite check has to come before the conversion below, since clamp lets NaN through and
    // rounding NaN to an integer has no defined result.
    if (hwnd == nullptr || !IsWindowVisible(hwnd) || (x < 0 && y < 0) || !std::isfinite(x) || !std::isfinite(y)) {
        follower->Place(-100, -100, master);
        return;
    }
    const RECT client = GetClientRect();
    // Points somewhat outside the panel are allowed, but limited to four client sizes either way,
    // which keeps the rounded pixel well inside 32 bits.
    POINT at{static_cast<int32_t>(std::lround(std::clamp(double(x), -4.0, 4.0) * (client.right - client.left))),
             static_cast<int32_t>(std::lround(std::clamp(double(y), -4.0, 4.0) * (client.bottom - client.top)))};
    ClientToScreen(hwnd, &at);
    follower->Place(at.x, at.y, master);
}

// Gives 0 for an image in view, otherwise the number of steps from its nearest tile to the shown
// range. Null and images not in this panel give INT32_MAX, the farthest distance.
int CImagePanel::DistanceToShown(const CDcvImage* image) const {
    if (image == nullptr) return INT32_MAX;
    const SShownRange range = ShownRange();
    // The image's own places in the tile list: the records' position
    // numbers are not kept by every import, so they cannot stand in.
    int64_t best = INT64_MAX, index = 0;
    for (const CTileImg* tile : m_tiles) {
        if (tile->GetImage() == image) {
            best = std::min(best, range.DistanceOf(index));
            if (best == 0) break;
        }
        ++index;
    }
    return best == INT64_MAX ? INT32_MAX : static_cast<int>(std::min<int64_t>(best, INT32_MAX));
}

// Both ends are inclusive. Stack index 10, a linked offset of 4 and a 2 by 2 grid give 14 to 17.
// Before the first tile mode the grid is 0 by 0 and counts as a single view.
CImagePanel::SShownRange CImagePanel::ShownRange() const {
    const int64_t first = int64_t{m_nStackIndex} + GetLinkedStackOffset();
    const int64_t shown = std::max<int64_t>(int64_t{std::max(m_nTileCols, 1)} * std::max(m_nTileRows, 1), 1);
    return SShownRange{first, first + shown - 1};
}

void CImagePanel::UpdateLoadPriorities() {
    // Every step of a long stack comes here: one walk gives each image the
    // distance of its nearest tile (an image may hang in several), where
    // asking the panel tile by tile walked the list once per tile.
    const SShownRange range = ShownRange();
    std::unordered_map<const CDcvImage*, int64_t> nearest;
    nearest.reserve(m_tiles.size());
    int64_t index = 0;
    for (const CTileImg* tile : m_tiles) {
        if (const CDcvImage* image = tile->GetImage()) {
            const int64_t distance = range.DistanceOf(index);
            auto [it, added] = nearest.try_emplace(image, distance);
            if (!added) it->second = std::min(it->second, distance);
        }
        ++index;
    }
    for (CTileImg* tile : m_tiles) {
        // Only tiles with an image were entered, so the lookup for a tile without one finds
        // nothing and it gets the farthest position.
        const auto it = nearest.find(tile->GetImage());
        tile->SetLoadPosition(it == nearest.end() ? INT32_MAX
                                                  : static_cast<int>(std::min<int64_t>(it->second, INT32_MAX)));
    }
    // A second pass, because an image can hang in several tiles: the positions of all tiles are up
    // to date before any image works out its priority.
    for (CTileImg* tile : m_tiles) {
        if (CDcvImage* image = tile->GetImage()) image->UpdateLoadPriority(false);
        tile->ApplyPyramidPriority();
    }
}

// --- views ---

SIZE CImagePanel::GetTileCellSize() const {
    const int64_t cols = std::max(m_nTileCols, 1);
    const int64_t rows = std::max(m_nTileRows, 1);
    const bool single = cols * rows == 1;
    // Cells are separated by 2 pixels, and a single cell has no gap. Adding one gap to the width
    // makes every column count as cell plus gap: 1000 wide with 3 columns gives 1002 / 3 - 2 =
    // 332, and 3 * 332 + 2 * 2 is 1000 again.
    const int64_t gap = single ? 0 : 2;
    const int64_t w = (int64_t{m_rcClient.Width()} + gap) / cols - gap;
    const int64_t h = (int64_t{m_rcClient.Height()} + gap) / rows - gap;
    // In a client area too small for the gaps the size comes out negative, so it is held at 0.
    return SIZE{static_cast<int32_t>(std::max<int64_t>(w, 0)), static_cast<int32_t>(std::max<int64_t>(h, 0))};
}

// Changes the grid, then lays out and binds the views. An empty or too large grid is refused
// before anything changes. The product is checked in 64 bits, which also makes the int product
// further down free of overflow.
bool CImagePanel::SetTileMode(int columns, int rows, int restored, bool rebind, bool record) {
    if (columns < 1 || rows < 1 || int64_t{columns} * rows > kMaxViews) return false;
    m_bTileModeRestored = restored;
    // The same grid needs no new views and records no line, but the layout is still refreshed and
    // the restored flag above has been taken over.
    if (columns == m_nTileCols && rows == m_nTileRows) {
        LayoutViews();
        return true;
    }
    const int count = columns * rows;
    // Cine is stopped on the way into a grid of more than one view.
    if (count > 1) StopCine();
    // Views are child windows, so without a panel window only the numbers of the grid are stored.
    // If a view cannot be created the loop ends early, and the panel has fewer views than cells;
    // GetViewAt checks for that.
    if (GetSafeHwnd() != nullptr) {
        while (static_cast<int>(m_views.size()) < count)
            if (CreateView() == nullptr) break;
        // Views are taken from the back, so those of the first cells keep their windows and tiles.
        while (static_cast<int>(m_views.size()) > count) {
            CTileView* view = m_views.back();
            delete view;  // the view leaves the list on the way
        }
    }
    m_nTileCols = columns;
    m_nTileRows = rows;
    LayoutViews();
    if (rebind) BindViews(false, true);
    if (record) DispatchActionLine(Format("TileMode %d %d %d %d", columns, rows, restored, rebind ? 1 : 0), false, 3);
    LayoutViews();
    // The other panels' localizer lines show the images of this panel's
    // views, which the new grid changed.
    if (Host().GetActivePanel() == this) Host().OnActiveTileChanged(*this);
    return true;
}

// Until Create succeeds the view belongs to the local pointer, which destroys it on failure. After
// success the raw pointer in the panel's list is the owner.
CTileView* CImagePanel::CreateView() {
    auto view = std::make_unique<CTileView>();
    if (!view->Create(this, false)) return nullptr;
    return view.release();  // the panel's list holds it
}

// Drops a view from the panel's pointers without deleting it. DestroyViews and the shrinking loop
// in SetTileMode depend on this: they delete the last view until the list is short enough.
void CImagePanel::RemoveView(CTileView* view) {
    m_views.erase(std::remove(m_views.begin(), m_views.end(), view), m_views.end());
    if (m_pPipView == view) m_pPipView = nullptr;
}

void CImagePanel::DestroyViews() {
    while (!m_views.empty()) delete m_views.back();
    // A 0 by 0 grid makes LayoutViews return at once, and differs from any valid grid, so the next
    // SetTileMode takes the full path and creates views again.
    m_nTileCols = m_nTileRows = 0;
}

// Places the grid views, gives the tiles the cell size, then places the scout inset on top. It
// only moves windows and sizes tiles; which tile a grid view shows is settled by BindViews.
void CImagePanel::LayoutViews() {
    // Without views (before the first tile mode, after DestroyViews) there
    // is nothing to lay out.
    if (m_nTileCols < 1 || m_nTileRows < 1) return;
    const SIZE cell = GetTileCellSize();
    // The cells are spread over the remaining span so that the last one ends exactly at the edge
    // and rounding goes into the gaps. At 1001 wide with 3 columns the cell is 332 and the span
    // 669, which gives x = 0, 334 and 669.
    const int64_t spanX = int64_t{m_rcClient.Width()} - cell.cx, spanY = int64_t{m_rcClient.Height()} - cell.cy;
    for (size_t i = 0; i < m_views.size(); ++i) {
        // Views fill the grid row by row: in a grid of 3 columns, view 4 stands in column 1 of row
        // 1.
        const int64_t c = static_cast<int64_t>(i) % m_nTileCols, r = static_cast<int64_t>(i) / m_nTileCols;
        const int64_t x = m_nTileCols > 1 ? spanX * c / (m_nTileCols - 1) : spanX;
        const int64_t y = m_nTileRows > 1 ? spanY * r / (m_nTileRows - 1) : spanY;
        if (m_views[i]->GetSafeHwnd() != nullptr)
            SetWindowPos(m_views[i]->GetSafeHwnd(), nullptr, static_cast<int>(x), static_cast<int>(y), cell.cx, cell.cy,
                         SWP_NOZORDER | SWP_NOREDRAW | SWP_NOACTIVATE);
    }
    for (CTileImg* tile : m_tiles)
        if (tile != m_pPipTile) tile->SetViewSizeKeepingCentre(cell);
    if (m_pPipTile == nullptr) {
        // An inset view without a tile has no use and is deleted, except while it is hidden for a
        // drag, when its window is kept.
        if (m_pPipView != nullptr && !m_bPipHidden) {
            delete m_pPipView;
            m_pPipView = nullptr;
        }
        return;
    }
    if (m_pPipView == nullptr) return;
    RECT inset = m_rcClient;
    ComputePipRect(inset);
    m_rcPip = inset;
    HWND pip = m_pPipView->GetSafeHwnd();
    // During a drag the window stays alive but goes to the bottom and out of sight, so that
    // showing it again needs no new window.
    if (m_bPipHidden) {
        SetWindowPos(pip, HWND_BOTTOM, inset.left, inset.top, inset.Width(), inset.Height(), SWP_NOREDRAW | SWP_NOACTIVATE);
        ShowWindow(pip, SW_HIDE);
    } else {
        SetWindowPos(pip, HWND_TOP, inset.left, inset.top, inset.Width(), inset.Height(),
                     SWP_NOREDRAW | SWP_NOACTIVATE | SWP_FRAMECHANGED);
        // The scout overlay switch decides whether the inset shows.
        ShowWindow(pip, Host().IsScoutOverlayOn() ? SW_SHOWNA : SW_HIDE);
    }
    // If a grid view shows the inset's tile, it gives the tile up first. The tile is sized for the
    // inset next and must not be drawn at that size in a cell.
    for (CTileView* view : m_views)
        if (view->GetTile() == m_pPipTile) view->SetTile(nullptr, false);
    m_pPipTile->SetViewSizeKeepingCentre(SIZE{inset.Width(), inset.Height()});
    m_pPipView->SetTile(m_pPipTile, false);
    m_pPipTile->m_bCropRequested = m_pPipTile->m_bCropApplied = false;
    m_pPipTile->m_nZoomFlags = 0;
}

// On a grid page, cells linked side by side show one stack in continuation. The offset is the
// number of views in all linked panels to the left: a 2 by 2 and a 1 by 2 panel give 4 + 2 = 6. A
// standalone panel has 0.
int CImagePanel::GetLinkedStackOffset() const {
    if (m_pContainer == nullptr || !m_pContainer->IsGridPage() || m_pCell == nullptr) return 0;
    int64_t offset = 0;
    std::vector<const CQVPanel*> seen{this};
    for (CQVPanel* left = m_pCell->GetLinkedPanel(-1); left != nullptr;) {
        // Stops when the links lead back to a panel already visited, which would otherwise make
        // the walk endless.
        if (std::find(seen.begin(), seen.end(), left) != seen.end()) break;
        seen.push_back(left);
        const auto* image = dynamic_cast<const CImagePanel*>(left);
        // A linked panel of another kind ends the chain, and what stands to its left no longer
        // counts.
        if (image == nullptr) break;
        offset += int64_t{std::max(image->m_nTileCols, 0)} * std::max(image->m_nTileRows, 0);
        IPanelCell* cell = image->GetCell();
        left = cell != nullptr ? cell->GetLinkedPanel(-1) : nullptr;
    }
    return static_cast<int>(std::min<int64_t>(offset, INT32_MAX));
}

// Hands the tiles from the start index on to the views in order and returns the tile of the first
// view. With 10 tiles, a start of 8 and four views, tiles 8 and 9 are shown and two views become
// empty. A start outside the list empties them all.
CTileImg* CImagePanel::BindViews(bool updateNow, bool redraw) {
    const int64_t start = int64_t{m_nStackIndex} + GetLinkedStackOffset();
    auto it = m_tiles.end();
    if (start >= 0 && start < static_cast<int64_t>(m_tiles.size())) {
        it = m_tiles.begin();
        std::advance(it, start);
    }
    CTileImg* first = nullptr;
    bool isFirst = true;
    for (CTileView* view : m_views) {
        if (view->GetSafeHwnd() == nullptr) continue;
        CTileImg* tile = nullptr;
        if (it != m_tiles.end()) tile = *it++;
        if (isFirst) first = tile;
        isFirst = false;
        if (view->GetTile() == tile) {
            // The view keeps its tile, so the layout is worked out only when the tile has no pixel
            // image yet. This spares the work on repeated calls.
            if (redraw && tile != nullptr && tile->GetPixelImage() == nullptr) tile->UpdateLayout(false);
        } else {
            view->SetTile(tile, false);
            if (redraw && tile != nullptr) tile->UpdateLayout(false);
        }
        if (redraw) {
            view->m_bDrawEnabled = true;
            InvalidateRect(view->GetSafeHwnd(), nullptr, TRUE);
        }
    }
    if (redraw && GetSafeHwnd() != nullptr) InvalidateRect(GetSafeHwnd(), nullptr, TRUE);
    if (updateNow && GetSafeHwnd() != nullptr) UpdateWindow(GetSafeHwnd());
    if (redraw && m_pPipTile != nullptr && m_pPipView != nullptr) {
        m_pPipTile->m_nZoomFlags = 0;
        m_pPipTile->UpdateLayout(false);
        m_pPipView->m_bDrawEnabled = true;
        InvalidateRect(m_pPipView->GetSafeHwnd(), nullptr, TRUE);
    }
    // Comes last on every path, because the distances depend on the stack index and grid that were
    // just bound.
    UpdateLoadPriorities();
    return first;
}

// The light form of BindViews: tiles are assigned where they differ, with no layout, repaint or
// load priorities. The parameter is unused.
void CImagePanel::RebindViews(bool) {
    const int64_t start = int64_t{m_nStackIndex} + GetLinkedStackOffset();
    for (size_t i = 0; i < m_views.size(); ++i) {
        CTileView* view = m_views[i];
        if (view->GetSafeHwnd() == nullptr) continue;
        CTileImg* tile = GetTileAt(start + static_cast<int64_t>(i));
        if (view->GetTile() != tile) view->SetTile(tile, false);
    }
}

// Layout goes first, since BindViews works out tile layouts and needs the tiles at their new size.
void CImagePanel::Refresh(bool updateNow) {
    LayoutViews();
    BindViews(updateNow, true);
}

CTileImg* CImagePanel::GetFirstTile() const {
    CTileView* view = GetFirstView();
    return view != nullptr ? view->GetTile() : nullptr;
}

int CImagePanel::DropPendingViewWork() {
    int dropped = 0;
    for (CTileImg* tile : m_tiles)
        if (tile != nullptr && tile->DropPendingDrawRequest()) ++dropped;
    return dropped;
}

// Before any view exists there is no bound tile to ask, so the remembered one stands in.
CTileImg* CImagePanel::GetFirstViewTile() const { return m_views.empty() ? m_pFirstViewTile : GetFirstTile(); }

CDcvImage* CImagePanel::GetCurrentImage() const {
    CTileImg* tile = GetFirstTile();
    return tile != nullptr ? tile->GetImage() : nullptr;
}

// The reverse of BindViews: the tile's place in the list minus the start index is its view. Tile
// 15 with stack index 10 and a linked offset of 4 is in view 1. On false, `out` is not written.
// The pointer is only compared, so a tile unknown to the panel simply gives false.
bool CImagePanel::GetTileScreenRect(const CTileImg* tile, RECT& out) const {
    int64_t index = 0;
    for (const CTileImg* t : m_tiles) {
        if (t == tile) break;
        ++index;
    }
    if (index == static_cast<int64_t>(m_tiles.size())) return false;
    const int64_t viewIndex = index - m_nStackIndex - GetLinkedStackOffset();
    if (viewIndex < 0 || viewIndex >= static_cast<int64_t>(m_views.size())) return false;
    HWND hwnd = m_views[static_cast<size_t>(viewIndex)]->GetSafeHwnd();
    if (hwnd == nullptr) return false;
    GetWindowRect(hwnd, &out);
    return true;
}

CTileView* CImagePanel::GetViewAt(int column, int row) const {
    if (column < 0 || row < 0 || column >= m_nTileCols || row >= m_nTileRows) return nullptr;
    const int64_t index = int64_t{row} * m_nTileCols + column;
    return index < static_cast<int64_t>(m_views.size()) ? m_views[static_cast<size_t>(index)] : nullptr;
}

// --- scout inset ---

void CImagePanel::ComputePipRect(RECT& r) const {
    // r comes in as the whole client area and leaves as the inset's rectangle. With no image or no
    // area to work with it stays as it was.
    if (m_pPipTile == nullptr || m_pPipTile->GetImage() == nullptr) return;
    const double W = r.Width(), H = r.Height();
    if (!(H > 0) || !(W > 0)) return;
    const SIZE image = m_pPipTile->m_sizeImage;
    if (image.cx <= 0 || image.cy <= 0) return;
    // The size is a fraction of the client height. It is capped at half the height, and at the
    // height that equals half the width in narrow panels. In a 1000 by 800 client, 0.25 gives a
    // height of 200, and a 512 by 256 image makes that 400 wide.
    const double d = std::min({double(m_fPipSize), 0.5, 0.5 * W / H});
    const double f = H * d;
    const double w = f * (double(image.cx) / image.cy);
    const int32_t fi = static_cast<int32_t>(f), wi = static_cast<int32_t>(w);
    // Corners: 0 upper left, 1 upper right, 2 lower left, 3 lower right. The example above in
    // corner 2 becomes left 0, top 600, right 400, bottom 800.
    switch (m_nPipCorner) {
        case 0: r = RECT{r.left, r.top, r.left + wi, r.top + fi}; break;
        case 1: r = RECT{r.right - wi, r.top, r.right, r.top + fi}; break;
        case 2: r = RECT{r.left, r.bottom - fi, r.left + wi, r.bottom}; break;
        case 3: r = RECT{r.right - wi, r.bottom - fi, r.right, r.bottom}; break;
        default: break;
    }
}

void CImagePanel::SetPip(const std::string& imageId, float size, int corner) {
    SetPipImage(Host().FindImageById(imageId), size, corner);
}

// Replaces the inset, or removes it when the image is null. A size that is not finite is refused
// first, as the clamp below would pass NaN on.
void CImagePanel::SetPipImage(CDcvImage* image, float size, int corner) {
    if (!std::isfinite(size)) return;
    size = std::clamp(size, 0.05f, 0.5f);
    if (m_pPipTile != nullptr) {
        if (m_pPipTile->GetImage() == image && image != nullptr && size == m_fPipSize && corner == m_nPipCorner) return;
        CTileImg* old = m_pPipTile;
        // The panel's pointer and the view's tile are cleared before the delete, so nothing
        // reached from the tile's destructor can find it through the inset.
        m_pPipTile = nullptr;
        if (m_pPipView != nullptr) {
            m_pPipView->SetTile(nullptr, false);
            ShowWindow(m_pPipView->GetSafeHwnd(), SW_HIDE);
        }
        delete old;
    }
    // An image of zero width or height gives no inset.
    if (image == nullptr || image->GetColumns() <= 0 || image->GetRows() <= 0) return;
    auto tile = std::make_unique<CTileImg>();
    tile->AttachImage(image, this);
    delete m_pPipView;
    m_pPipView = nullptr;
    auto view = std::make_unique<CTileView>();
    // On failure both local owners free what they hold. The members were cleared above, so the
    // panel is then simply without an inset.
    if (!view->Create(this, true)) return;
    m_pPipTile = tile.release();
    m_pPipView = view.release();
    // Size and corner must be stored before LayoutViews, which computes the inset's rectangle from
    // them.
    m_fPipSize = size;
    m_nPipCorner = corner;
    m_pPipView->SetTile(m_pPipTile, false);
    ShowWindow(m_pPipView->GetSafeHwnd(), Host().IsScoutOverlayOn() ? SW_SHOWNA : SW_HIDE);
    LayoutViews();
    m_pPipView->SetTile(m_pPipTile, false);
}

void CImagePanel::SetPipHiddenForDrag(bool hidden) {
    if (m_bPipHidden == hidden) return;
    m_bPipHidden = hidden;
    LayoutViews();
    if (hidden || m_pPipView == nullptr || m_pPipTile == nullptr) return;
    HWND pip = m_pPipView->GetSafeHwnd();
    if (Host().IsScoutOverlayOn()) ShowWindow(pip, SW_SHOWNA);
    InvalidateRect(pip, nullptr, TRUE);
}

void CImagePanel::SetPipFromFirstView(float size) {
    CTileImg* tile = GetFirstTile();
    if (tile == nullptr || tile->GetImage() == nullptr) return;
    SetPipImage(tile->GetImage(), size, 2);
}

// Has a side effect: with the overlay on, the inset's corner becomes the lower left one, from
// which ResizePip then measures. The tested area is m_fPipSize of the width by m_fPipSize of the
// height: 1000 by 800 at 0.25 means x from 0 to 249 and y from 600 to 799.
bool CImagePanel::HitTestPip(POINT screen) {
    if (!Host().IsScoutOverlayOn()) return false;
    m_nPipCorner = 2;
    POINT p = screen;
    if (GetSafeHwnd() != nullptr) ScreenToClient(GetSafeHwnd(), &p);
    const double w = double(m_fPipSize) * m_rcClient.Width(), h = double(m_fPipSize) * m_rcClient.Height();
    return p.x >= 0 && p.x < w && p.y >= m_rcClient.Height() - h && p.y < m_rcClient.Height();
}

// p is in client coordinates. The box between the inset's corner and the pointer is turned into a
// height fraction, large enough that the inset covers the box in both directions.
void CImagePanel::ResizePip(POINT p) {
    const double W = m_rcClient.Width(), H = m_rcClient.Height();
    if (!(W > 0) || !(H > 0)) return;
    double bw = 0, bh = 0;
    switch (m_nPipCorner) {
        case 0: bw = std::max<double>(10, p.x), bh = std::max<double>(10, p.y); break;
        case 1: bw = W - p.x, bh = std::max<double>(10, p.y); break;
        case 2: bw = std::max<double>(10, p.x), bh = H - p.y; break;
        case 3: bw = W - p.x, bh = H - p.y; break;
        default: return;
    }
    double a = 1.0;
    if (m_pPipTile != nullptr && m_pPipTile->m_sizeImage.cx > 0)
        a = double(m_pPipTile->m_sizeImage.cy) / m_pPipTile->m_sizeImage.cx;
    // The side that needs the larger inset decides. In a 1000 by 800 client with an image twice as
    // wide as high, a box of 300 by 160 gives 160 / 800 = 0.2, while 400 by 160 gives 400 * 0.5 /
    // 800 = 0.25.
    double fraction = bw > 0 && a > bh / bw ? bw * a / H : bh / H;
    // The caps match those of ComputePipRect. The lower bound is applied last, so it wins in a
    // very narrow panel.
    fraction = std::max(std::min({fraction, 0.5, 0.5 * W / H}), 0.05);
    // Compared as float, the type stored, so mouse moves that do not change the size cost no new
    // layout.
    if (!std::isfinite(fraction) || float(fraction) == m_fPipSize) return;
    m_fPipSize = static_cast<float>(fraction);
    LayoutViews();
    BindViews(false, true);
}

// --- stack navigation ---

void CImagePanel::ScrollToImage(int64_t index, bool select, int, bool updateNow) {
    if (!m_bIsStack) return;
    if (m_bScrollBusy) {
        // A scroll runs further up the call stack: this request is dropped.
        PumpMessages(0x8000, 0xFFFF);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return;
    }
    // Moving a link or a linked cell can lead back to this panel. The flag makes such a nested
    // request take the branch above. It must be cleared on every way out from here, or the panel
    // would never scroll again.
    m_bScrollBusy = true;
    const int64_t count = static_cast<int64_t>(m_tiles.size());
    // The upper bound is applied before the lower one, so an empty list (count 0, index -1) ends
    // at 0.
    if (index >= count) index = count - 1;
    if (index < 0) index = 0;
    // Alt held (mode 3) pages this panel alone, and so does every panel while
    // the 3D cursor is dragged (the drag's end brings the links along).
    const bool navigating = CTileView::GetNavigatingView() != nullptr &&
                            Host().GetMouseToolMode() == CMouseActionMagicX::kMouseToolMode;
    ISmartLink* link =
        m_pSmartLink != nullptr && !Host().IsSmartLinkSyncSuppressed() && m_nScrollingMode != 3 && !navigating
            ? m_pSmartLink
            : nullptr;
    if (index == m_nStackIndex) {
        // Nothing moves here, but the link still aligns its members.
        if (link != nullptr) link->ScrollLinked(*this, index, select, false);
    } else {
        CBatch batch;
        // Must run before the move: it compares the image now shown with the one at the target
        // index, and after the move both would be the same.
        if (m_nScrollingMode == 1 || m_nScrollingMode == 2) ApplyScrollingOffset(index);
        ICollaborationOutlet* peers = Host().HasCollaboration() ? Host().GetCollaborationOutlet() : nullptr;
        if (peers != nullptr) peers->BeginBatch();
        // With a link in play the whole move is left to it, this panel included. Otherwise the
        // panel moves itself and records the step.
        if (link != nullptr)
            link->ScrollLinked(*this, index, select, updateNow);
        else
            ShowImageAt(index, select, true, updateNow);
        if (peers != nullptr) peers->EndBatch();
        if (Host().GetActivePanel() == this) Host().OnActiveTileChanged(*this);
    }
    m_bScrollBusy = false;
}

// Shifts registration offsets by the distance between the current and the next image. Mode 2 moves
// only this series, mode 1 every document series of the same frame of reference. Without both
// images, or when they belong to different groups, nothing changes.
void CImagePanel::ApplyScrollingOffset(int64_t index) {
    CTileImg* target = GetTileAt(index);
    CDcvImage* current = GetCurrentImage();
    if (target == nullptr || current == nullptr || target->GetImage() == nullptr) return;
    CDcvImage* next = target->GetImage();
    auto* series = dynamic_cast<CDcvGroup*>(current->GetGroup());
    if (series == nullptr || next->GetGroup() != current->GetGroup()) return;
    // The image at the new index then stands where the current one stood, so
    // spatially linked panels of other series stay where they are.
    std::array<double, 3> d{};
    // With the current image at 10 and the next at 15 on an axis, d is -5, and 15 - 5 puts the
    // next image where the current one stood.
    for (size_t i = 0; i < 3; ++i) d[i] = current->GetPosition()[i] - next->GetPosition()[i];
    if (m_nScrollingMode == 2) {
        for (size_t i = 0; i < 3; ++i) series->registrationOffsets[kSeriesOffset][i] += d[i];
        return;
    }
    // The new offset is computed once from this series and assigned to all, not added to each, so
    // every series of the frame ends with the same value.
    std::array<double, 3> offset = series->registrationOffsets[kFrameOfReferenceOffset];
    for (size_t i = 0; i < 3; ++i) offset[i] += d[i];
    const std::string frame = current->GetFrameOfReferenceUid();
    bool own = false;
    // A series is matched by the frame of reference of its first image; series without images are
    // passed over.
    Host().ForEachDocumentSeries([&](CDcvGroup& group) {
        CDcvImage* first = group.GetImageCount() > 0 ? group.GetImage(0) : nullptr;
        if (first == nullptr || first->GetFrameOfReferenceUid() != frame) return;
        group.registrationOffsets[kFrameOfReferenceOffset] = offset;
        own = own || &group == series;
    });
    // The current series may not be among those the host lists, and it still has to get the
    // offset.
    if (!own) series->registrationOffsets[kFrameOfReferenceOffset] = offset;
}

// Undoes mode 1 of ApplyScrollingOffset by setting the frame offset of every matching series to
// zero. The image's own series is reset separately in case the host does not list it. The series
// offset of mode 2 stays.
void CImagePanel::ResetFrameOfReferenceOffset(const CDcvImage& image) {
    const std::string frame = image.GetFrameOfReferenceUid();
    Host().ForEachDocumentSeries([&](CDcvGroup& group) {
        CDcvImage* first = group.GetImageCount() > 0 ? group.GetImage(0) : nullptr;
        if (first != nullptr && first->GetFrameOfReferenceUid() == frame)
            group.registrationOffsets[kFrameOfReferenceOffset] = {};
    });
    if (auto* series = dynamic_cast<CDcvGroup*>(image.GetGroup())) series->registrationOffsets[kFrameOfReferenceOffset] = {};
}

void CImagePanel::SetSmartLink(ISmartLink* link) {
    if (link == m_pSmartLink) return;
    ISmartLink* old = m_pSmartLink;
    // The pointer is cleared before the old link is told, so a call coming back from RemovePanel
    // or Refresh sees a panel without a link.
    m_pSmartLink = nullptr;
    if (old != nullptr) {
        old->RemovePanel(*this);
        old->Refresh();
    }
    m_pSmartLink = link;
    if (link != nullptr) {
        link->AddPanel(*this);
        link->Refresh();
    }
    if (CTileImg* first = GetFirstViewTile()) first->InvalidateIcon(CTileImg::kIconLink);
    // The views show the new link's marks (at the batch's end when one runs).
    RedrawViews();
}

// The form without a redraw: the old link is not refreshed and the views are not repainted. The
// new link is refreshed only when no other member bears a mark yet; otherwise this panel just
// takes its own.
void CImagePanel::SetSmartLinkQuiet(ISmartLink* link) {
    if (link == m_pSmartLink) return;
    if (m_pSmartLink != nullptr) m_pSmartLink->RemovePanel(*this);
    m_pSmartLink = link;
    if (link != nullptr) {
        bool memberMarked = false;
        for (CImagePanel* member : link->GetPanels())
            memberMarked |= member != nullptr && member != this && member->m_chSmartLinkMark != ' ';
        if (memberMarked)
            m_chSmartLinkMark = m_nMirrorLink == 0 ? 'n' : 'm';
        else
            link->Refresh();  // the link's marks start from this panel
    } else {
        // A blank is the value for no mark, which SetMirrorLink also relies on; mirroring ends
        // with the link.
        m_chSmartLinkMark = ' ';
        m_nMirrorLink = 0;
    }
    if (m_nDisplayState == 3) {
        ApplyResetViewProgression();
        InvalidateViewIcon(CTileImg::kIconProgression);
    }
    if (ITileHost* host = GetTileHost()) host->RefreshToolbars();
}

// Any value other than 0 counts as 1. The mark follows only when the panel already has one, so a
// panel outside a link stays unmarked.
void CImagePanel::SetMirrorLink(int mode) {
    mode = mode != 0 ? 1 : 0;
    if (mode == m_nMirrorLink) return;
    m_nMirrorLink = mode;
    if (m_chSmartLinkMark != ' ') m_chSmartLinkMark = mode != 0 ? 'm' : 'n';
    InvalidateViewIcon(CTileImg::kIconLink);
    if (ITileHost* host = GetTileHost()) host->RefreshToolbars();
}

void CImagePanel::InvalidateViewIcon(int index) {
    for (CTileView* view : m_views)
        if (CTileImg* tile = view != nullptr ? view->GetTile() : nullptr) tile->InvalidateIcon(index);
}

// Moves this panel without its smart link; linked cells of the page follow. The index is limited
// to the list, and an index already shown returns before anything is recorded or sent.
void CImagePanel::ShowImageAt(int64_t index, bool select, bool record, bool updateNow) {
    const int64_t count = static_cast<int64_t>(m_tiles.size());
    if (index >= count) index = count - 1;
    if (index < 0) index = 0;
    if (index == m_nStackIndex) return;
    CDcvImage* shown = nullptr;
    if (m_bIsStack) {
        m_nStackIndex = static_cast<int>(index);
        CTileImg* first = BindViews(updateNow, true);
        shown = first != nullptr ? first->GetImage() : nullptr;
    }
    if (m_pCell != nullptr && m_pContainer != nullptr && m_pContainer->IsGridPage()) {
        // The neighbours get the same stack index, since each adds its own linked offset when
        // binding. A neighbour passes it on to its other side, and the comparison of indexes stops
        // the echo back.
        for (int direction : {-1, 1}) {
            auto* linked = dynamic_cast<CImagePanel*>(m_pCell->GetLinkedPanel(direction));
            if (linked != nullptr && linked != this && linked->m_nStackIndex != m_nStackIndex)
                linked->ScrollToImage(m_nStackIndex, false, 0, false);
        }
    }
    if (record) {
        // The move is already done, so the line is only reported: with this flag set
        // PlayActionLine tells the host but does not play it. Image 12 with selection gives
        // "CinePhase 12 1 0".
        m_bReplayingOwnLine = true;
        PlayActionLine(Format("CinePhase %d %d %d", m_nStackIndex, select ? 1 : 0, updateNow ? 1 : 0));
        m_bReplayingOwnLine = false;
    }
    // Only the active panel may change the application's current image or refresh the tiles that
    // depend on it.
    if (Host().GetActivePanel() == this) {
        if (!select)
            Host().RefreshLinkedTiles();
        else if (shown != nullptr && shown != Host().GetCurrentImage())
            Host().SelectActiveImage(shown);
    }
}

// The kJump values are special amounts for the first, last, page and row jumps; any other value is
// a plain number of images. Nothing moves while cine plays in the panel or its link.
void CImagePanel::ScrollRelative(int amount) {
    if (!m_bIsStack || IsBusy()) return;
    const int64_t count = static_cast<int64_t>(m_tiles.size());
    const int64_t page = int64_t{std::max(m_nTileCols, 1)} * std::max(m_nTileRows, 1);
    int64_t target;
    switch (amount) {
        case kJumpFirst: target = 0; break;
        case kJumpLast: target = count - 1; break;
        case kJumpPageBack: target = int64_t{m_nStackIndex} - page; break;
        case kJumpPageForward: target = int64_t{m_nStackIndex} + page; break;
        case kJumpRowBack: target = int64_t{m_nStackIndex} - std::max(m_nTileCols, 1); break;
        case kJumpRowForward: target = int64_t{m_nStackIndex} + std::max(m_nTileCols, 1); break;
        default: target = int64_t{m_nStackIndex} + amount; break;
    }
    // Wraps round the ends. With 10 images, -3 becomes 10 + (-3) = 7 and 12 becomes 2. For -10 the
    // remainder is 0 and the sum is 10, one past the end, which the last check turns into 0.
    // Without cyclic mode ScrollToImage limits the target.
    if (Host().IsCyclicStack() && count > 0) {
        if (target < 0)
            target = count + target % count;
        else if (target >= count)
            target = target % count;
        if (target == count) target = 0;
    }
    ScrollToImage(target, true, 0, true);
}

bool CImagePanel::ScrollByWheel(int delta) {
    // A notch is 120 units, and the rest is kept with its sign for the next event. Three deltas of
    // 40 add up to -40, -80 and -120, and the third one steps. Subtracting makes a positive delta
    // go back in the stack.
    const int t = m_nWheelRemainder - static_cast<int16_t>(delta);
    m_nWheelRemainder = t % 120;
    const int notches = t / 120;
    // The host is asked first, even with 0 notches, and may take the turn for another purpose.
    if (Host().TakeWheelForInteractionMode(notches)) return true;
    if (!m_bIsStack || IsBusy() || notches == 0) return false;
    const int64_t count = static_cast<int64_t>(m_tiles.size());
    // One event moves one image, however many notches it carries.
    int64_t target = int64_t{m_nStackIndex} + (notches > 0 ? 1 : -1);
    if (Host().IsCyclicStack() && count > 0)
        target = (target % count + count) % count;
    else
        target = std::clamp<int64_t>(target, 0, std::max<int64_t>(count - 1, 0));
    if (target != m_nStackIndex) {
        CBatch batch;
        ScrollToImage(target, true, 0, true);
    }
    // True also at the end of the stack where nothing moved: the wheel was meant for this panel
    // and must not be passed on.
    return true;
}

// Reads the keys held now: Shift is mode 1, Shift with Alt mode 2, Alt alone mode 3. Without
// either key, or with a mode already running, nothing starts. Only mode 3 remembers the index to
// return to.
void CImagePanel::BeginScrollingMode() {
    if (m_nScrollingMode != 0) return;
    const bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
    const bool alt = (GetKeyState(VK_MENU) & 0x8000) != 0;
    int returnIndex = -1;
    if (!alt) {
        if (!shift) return;
        m_nScrollingMode = 1;
    } else if (shift) {
        m_nScrollingMode = 2;
    } else {
        m_nScrollingMode = 3;
        returnIndex = m_nStackIndex;
    }
    // An older callback may still wait for its key. It is cut off, so its release cannot end the
    // mode that starts here.
    if (m_pScrollingCallback != nullptr) m_pScrollingCallback->m_pPanel = nullptr;
    m_pScrollingCallback = new CScrollingModeCallback(this, returnIndex);
    Host().WatchKeyRelease(m_pScrollingCallback, (shift ? 1u : 0u) | (alt ? 0x10000u : 0u));
}

// Mode 3 returns to the image where it began. ShowImageAt is used because it leaves the smart link
// alone, as the paging in that mode did. The other modes carry -1 and stay where they are.
void CImagePanel::EndScrollingMode(CScrollingModeCallback* callback) {
    CBatch batch;
    m_nScrollingMode = 0;
    if (callback != nullptr && callback->m_nReturnIndex != -1) ShowImageAt(callback->m_nReturnIndex, false, true, false);
    if (CTileImg* first = GetFirstTile()) first->InvalidateIcon(CTileImg::kIconLink);
}

// --- cine ---

int CImagePanel::NextCineIndex(int mode, int count, int index, int& step) {
    const int last = count - 1;
    if (count <= 0) return 0;
    // Mode 0 runs forward and starts again at 0. Mode 1 goes back and forth below, and any other
    // mode stands still.
    if (mode == 0) return index + 1 > last ? 0 : index + 1;
    if (mode != 1) return index;
    const int64_t next = int64_t{index} + step;
    // At the ends the step turns round and becomes -1 or 1, whatever its size was. With 5 images,
    // index 4 and step 1 the result is 3, so the end image is not shown twice. A single image
    // stays at 0.
    if (next > last) {
        step = -1;
        return std::max(0, count - 2);
    }
    if (next < 0) {
        step = 1;
        return std::min(1, last);
    }
    return static_cast<int>(next);
}

// Returns 0 only for a panel that is no stack, and 1 when cine runs, including when it already ran
// here or on the link.
int CImagePanel::StartCine() {
    if (!m_bIsStack) return 0;
    if (m_bCineRunning || (m_pSmartLink != nullptr && m_pSmartLink->IsCineRunning())) return 1;
    if (Host().HasCollaboration()) Host().SendCine(*this, true);
    m_bCineRunning = true;
    if (m_pSmartLink != nullptr) {
        m_pSmartLink->SetCineRunning(true);
        for (CImagePanel* member : m_pSmartLink->GetPanels())
            if (member != this)
                for (CTileView* view : member->m_views) InvalidateRect(view->GetSafeHwnd(), nullptr, FALSE);
    }
    // Only this panel has a timer; its moves drive the link.
    if (GetSafeHwnd() != nullptr)
        m_nCineTimer = SetTimer(GetSafeHwnd(), 0, static_cast<UINT>(10000 / m_nCineSpeed), CALLBACK_CineTimerProc);
    for (CTileView* view : m_views) InvalidateRect(view->GetSafeHwnd(), nullptr, FALSE);
    return 1;
}

// Calling it again is harmless, since it returns at once when neither the panel nor its link
// plays. The destructor, WM_CLOSE and WM_DESTROY rely on that.
int CImagePanel::StopCine() {
    if (!m_bCineRunning && (m_pSmartLink == nullptr || !m_pSmartLink->IsCineRunning())) return 1;
    // Stopping any member stops the timers of all.
    if (m_pSmartLink != nullptr) {
        m_pSmartLink->SetCineRunning(false);
        for (CImagePanel* member : m_pSmartLink->GetPanels()) member->StopCineTimer();
    }
    StopCineTimer();
    CDcvImage* current = GetCurrentImage();
    // Cine ticks move without selecting, so the application's current image is brought up to date
    // here, at the stop.
    if (Host().GetActivePanel() == this && current != nullptr && current != Host().GetCurrentImage())
        Host().SelectActiveImage(current);
    for (CTileView* view : m_views) InvalidateRect(view->GetSafeHwnd(), nullptr, FALSE);
    if (Host().HasCollaboration()) {
        ICollaborationOutlet* peers = Host().GetCollaborationOutlet();
        if (peers != nullptr) peers->BeginBatch();
        Host().SendCine(*this, false);
        // The stop and the final position go out in one batch, so that the peers end on the image
        // shown here.
        RecordCinePhaseOnLink();
        if (peers != nullptr) peers->EndBatch();
    }
    return 1;
}

// Cine on any member of the link counts, because scrolling one member by hand would work against
// the timer that moves them all.
bool CImagePanel::IsBusy() const {
    if (m_bCineRunning) return true;
    if (m_pSmartLink == nullptr) return false;
    if (m_pSmartLink->IsCineRunning()) return true;
    for (const CImagePanel* member : m_pSmartLink->GetPanels())
        if (member->m_bCineRunning) return true;
    return false;
}

// Ends only this panel's own playing. The link's flag and the other members are the business of
// StopCine.
void CImagePanel::StopCineTimer() {
    if (!m_bCineRunning) return;
    m_bCineRunning = false;
    if (GetSafeHwnd() != nullptr) KillTimer(GetSafeHwnd(), m_nCineTimer);
    m_nCineTimer = 0;
    m_nCineTicksPending = 0;
}

void CImagePanel::OnCineTimer() {
    if (!m_bCineRunning) return;
    // Ticks that come while one waits collapse into that one step.
    if (m_nCineTicksPending++ == 0 && GetSafeHwnd() != nullptr) SendMessage(GetSafeHwnd(), kCineTickMessage, 0, 0);
}

// Takes one step however many ticks were counted. Without a waiting tick, or after cine stopped,
// the index stays and ScrollToImage only aligns the link.
void CImagePanel::OnCineTick() {
    int index = m_nStackIndex;
    if (m_bCineRunning && m_nCineTicksPending > 0)
        index = NextCineIndex(m_nCineMode, static_cast<int>(m_tiles.size()), m_nStackIndex, m_nCineStep);
    // Cleared before the scroll, so the next timer tick can send a new message. If that happens
    // during the scroll, m_bScrollBusy makes ScrollToImage drop it.
    m_nCineTicksPending = 0;
    ScrollToImage(index, false, 0, false);
}

void CImagePanel::SetCineMode(int mode, int step, bool record, bool linked) {
    m_nCineStep = step;
    m_nCineMode = mode;
    if (record) DispatchActionLine(Format("SetCineMode %d %d", mode, step), linked, 3);
}

// The speed is in tenths of an image per second: 250 gives a period of 10000 / 250 = 40 ms, or 25
// images per second.
bool CImagePanel::SetCineSpeed(int speed, bool record, bool linked) {
    // A speed of 0 or below has no period (10000 / speed): the previous stays.
    if (speed <= 0) return false;
    if (speed != m_nCineSpeed) {
        m_nCineSpeed = speed;
        // A running timer keeps its old period, so it has to be stopped and set again.
        if (m_bCineRunning && GetSafeHwnd() != nullptr) {
            KillTimer(GetSafeHwnd(), m_nCineTimer);
            m_nCineTimer = SetTimer(GetSafeHwnd(), 0, static_cast<UINT>(10000 / speed), CALLBACK_CineTimerProc);
        }
    }
    if (record) DispatchActionLine(Format("SetCineSpeed %d", speed), linked, 3);
    return true;
}

void CImagePanel::RecordCinePhase() { DispatchActionLine(Format("CinePhase %d 0 0", m_nStackIndex), false, 2); }

void CImagePanel::RecordCinePhaseOnLink() {
    if (m_pSmartLink == nullptr) {
        RecordCinePhase();
        return;
    }
    for (CImagePanel* member : m_pSmartLink->GetPanels()) member->RecordCinePhase();
}

void CImagePanel::SetCineModeOrLink(int mode, int step, bool record, bool linked) {
    if (m_pSmartLink == nullptr) {
        SetCineMode(mode, step, record, linked);
        return;
    }
    for (CImagePanel* member : m_pSmartLink->GetPanels()) member->SetCineMode(mode, step, record, linked);
}

bool CImagePanel::SetCineSpeedOrLink(int speed, bool record, bool linked) {
    if (m_pSmartLink == nullptr) return SetCineSpeed(speed, record, linked);
    bool taken = false;
    // The call stands left of the ||, so every member gets the speed even after one has taken it.
    // The result tells whether at least one did.
    for (CImagePanel* member : m_pSmartLink->GetPanels()) taken = member->SetCineSpeed(speed, record, linked) || taken;
    return taken;
}

// --- lines ---

void CImagePanel::PlayActionLine(const std::string& line) {
    // The host hears of every line. Lines that report a move already made are not played, which
    // would repeat the move.
    Host().OnActionLine(*this, line, false, 2, m_bReplayingOwnLine);
    if (!m_bReplayingOwnLine) PlayActions(line, false);
}

// --- maximize ---

void CImagePanel::Maximize(bool inPage, CTileView* clicked) {
    // In the page form, the clicked view's image is brought to the front of the stack before the
    // grid shrinks to one view: view 3 of a 2 by 2 grid at index 8 scrolls to 11. The old grid and
    // the view number are kept for Restore.
    CBatch batch;
    m_sizeSavedTileMode = SIZE{m_nTileCols, m_nTileRows};
    m_bMaximized = inPage;
    if (inPage) {
        auto it = std::find(m_views.begin(), m_views.end(), clicked);
        m_nMaximizedViewIndex = clicked == nullptr ? 0 : static_cast<int>(it - m_views.begin());
        ScrollToImage(int64_t{m_nStackIndex} + m_nMaximizedViewIndex, true, 0, false);
        SetTileMode(1, 1, 0, true, true);
    }
    CQVPanel::Maximize(inPage, clicked);
    for (CTileView* view : m_views)
        if (view->GetSafeHwnd() != nullptr && view->GetTile() != nullptr) view->GetTile()->UpdateLayout(false);
    // Linked cells follow. The check for panels already maximized ends the mutual calls between
    // neighbours.
    if (m_pCell != nullptr)
        for (int direction : {-1, 1})
            if (auto* linked = dynamic_cast<CImagePanel*>(m_pCell->GetLinkedPanel(direction)))
                if (linked != this && !linked->IsPanelMaximized()) linked->Maximize(inPage, nullptr);
}

void CImagePanel::Restore() {
    CBatch batch;
    // Read before the base class restores the panel, because afterwards the state is gone and the
    // linked cells would not be brought back.
    const bool wasMaximized = IsPanelMaximized();
    CQVPanel::Restore();
    if (m_bMaximized) {
        // Takes back the shift made by Maximize, so the image now shown returns to the view it was
        // enlarged from: after scrolling from 11 to 14 with view 3, the grid starts at 11.
        ScrollToImage(int64_t{m_nStackIndex} - m_nMaximizedViewIndex, true, 0, false);
        SetTileMode(m_sizeSavedTileMode.cx, m_sizeSavedTileMode.cy, 1, true, true);
        m_bMaximized = false;
    }
    if (wasMaximized && m_pCell != nullptr)
        for (int direction : {-1, 1})
            if (auto* linked = dynamic_cast<CImagePanel*>(m_pCell->GetLinkedPanel(direction)))
                if (linked != this && linked->IsPanelMaximized()) linked->Restore();
}

// --- overlays ---

void CImagePanel::InvalidatePanel() {
    if (GetSafeHwnd() != nullptr) InvalidateRect(GetSafeHwnd(), nullptr, FALSE);
    for (CTileView* view : m_views)
        if (IsWindowVisible(view->GetSafeHwnd())) InvalidateRect(view->GetSafeHwnd(), nullptr, TRUE);
}

void CImagePanel::InvalidateViews() {
    for (CTileView* view : m_views)
        if (view->GetSafeHwnd() != nullptr && IsWindowVisible(view->GetSafeHwnd()))
            InvalidateRect(view->GetSafeHwnd(), nullptr, TRUE);
}

void CImagePanel::RedrawViews() {
    const ITileHost* host = GetTileHost();
    for (CTileView* view : m_views) {
        HWND window = view != nullptr ? view->GetSafeHwnd() : nullptr;
        if (window == nullptr) continue;
        // A window in a batch is only marked, and is painted when the batch ends. Others are
        // painted at once.
        if (host != nullptr && host->IsWindowInBatchUpdate(window))
            InvalidateRect(window, nullptr, FALSE);
        else
            RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_NOERASE);
    }
}

void CImagePanel::BindTileIconsToViews() {
    for (CTileView* view : m_views)
        if (CTileImg* tile = view != nullptr && view->GetSafeHwnd() != nullptr ? view->GetTile() : nullptr)
            tile->BindIcons();
}

void CImagePanel::UpdateTilesModifiedState() {
    for (CTileImg* tile : m_tiles) {
        if (tile == nullptr) continue;
        tile->CheckFigureTextChanged();
        tile->UpdateModifiedState();
    }
}

void CImagePanel::ResetSpineLabelNumbers() {
    for (CTileImg* tile : m_tiles)
        if (ITileAnnotations* set = tile != nullptr ? tile->GetAnnotations() : nullptr)
            for (ISpineLabel* label : set->GetSpineLabels())
                if (label != nullptr) label->ResetLabelNumber();
}

void CImagePanel::SetOverlaysAllowed(bool allowed, bool linkedCells) {
    CBatch batch;
    // Set before the call below, since SetOverlaysVisible reads it to decide whether the views
    // need repainting.
    m_bOverlaysAllowed = allowed;
    SetOverlaysVisible(allowed, true, true);
    if (linkedCells && m_pCell != nullptr && m_pContainer != nullptr && m_pContainer->IsGridPage())
        for (int direction : {-1, 1})
            if (auto* linked = dynamic_cast<CImagePanel*>(m_pCell->GetLinkedPanel(direction)))
                if (linked != this) linked->SetOverlaysAllowed(allowed, false);
}

void CImagePanel::SetOverlaysVisible(bool visible, bool propagate, bool force) {
    // A calibration container never shows overlays, whatever was asked, and the forced value is
    // also what the link and the neighbours receive.
    if (m_pContainer != nullptr && m_pContainer->IsCalibrationContainer()) visible = false;
    if (visible != m_bOverlaysVisible || force) {
        m_bOverlaysVisible = visible;
        if (m_bOverlaysAllowed) InvalidateViews();
    }
    // The smart link's members show or hide theirs too, even when nothing
    // changed here (a member may differ).
    if (m_pSmartLink != nullptr) m_pSmartLink->MirrorOverlaysVisible(*this, visible, propagate, force);
    // Neighbours are called without propagation, so the change reaches the cells directly linked
    // on either side and does not come back.
    if (propagate && m_pCell != nullptr && m_pContainer != nullptr && m_pContainer->IsGridPage())
        for (int direction : {-1, 1})
            if (auto* linked = dynamic_cast<CImagePanel*>(m_pCell->GetLinkedPanel(direction)))
                if (linked != this) linked->SetOverlaysVisible(visible, false, false);
}

void CImagePanel::OnCellDeactivated() {
    // The first view's chosen annotation is let go (a recorded step, so that
    // linked cells and peers let theirs go too).
    if (CTileView* first = GetFirstView(); first != nullptr)
        if (CTileImg* tile = first->GetTile(); tile != nullptr && tile->GetAnnotations() != nullptr)
            tile->SelectAnnotation(-1);
    // Only the whole-monitor form ends with the cell's activity.
    if (m_pCell != nullptr && IsPanelMaximized() && !IsMaximizedInPage()) Restore();
}

// Sets the visible flag together with the switch, so turning overlays on also shows them if they
// had been hidden.
void CImagePanel::SetOverlaysEnabled(bool on, bool propagate) {
    if (on != m_bOverlaysEnabled) {
        m_bOverlaysEnabled = m_bOverlaysVisible = on;
        for (CTileView* view : m_views) InvalidateRect(view->GetSafeHwnd(), nullptr, TRUE);
    }
    if (propagate && m_pCell != nullptr && m_pContainer != nullptr && m_pContainer->IsGridPage())
        for (int direction : {-1, 1})
            if (auto* linked = dynamic_cast<CImagePanel*>(m_pCell->GetLinkedPanel(direction)))
                if (linked != this) linked->SetOverlaysEnabled(on, false);
}

// --- window ---

void CImagePanel::OnWindowSize(int width, int height) {
    // A size of zero, as for a minimized window, is ignored and the last layout stays. The flag
    // keeps out size messages during creation and those caused by the layout itself.
    if (width == 0 || height == 0 || m_bLayoutBusy) return;
    m_rcClient = RECT{0, 0, width, height};
    // A page laid out again may stand on another monitor now.
    UpdateMonitorIndex();
    m_bLayoutBusy = true;
    LayoutViews();
    BindViews(false, true);
    m_bLayoutBusy = false;
}

// True means the message is used up. A user without control of the shared session has the wheel
// swallowed, while a view that captured it makes the panel stand back.
bool CImagePanel::OnWheel(int delta) {
    if (!Host().CheckCollaborationControl()) return true;
    for (CTileView* view : m_views)
        if (view->GetSafeHwnd() != nullptr && view->m_bWheelCapture) return false;
    return ScrollByWheel(delta);
}

// Works only inside WM_PAINT, where WindowProc supplies the update region. The region's bounding
// box is filled; WS_CLIPCHILDREN keeps the fill off the views, so the gaps between them are what
// shows it.
void CImagePanel::OnPaint(HDC dc, const PAINTSTRUCT&) {
    m_lastBackgroundRects.clear();
    if (m_pPaintRegion == nullptr) return;
    RECT box{};
    const int kind = GetRgnBox(m_pPaintRegion, &box);
    if (kind != SIMPLEREGION && kind != COMPLEXREGION) return;
    HBRUSH brush = CreateSolidBrush(Host().GetPanelBackground());
    FillRect(dc, &box, brush);
    DeleteObject(brush);
    m_lastBackgroundRects.push_back(box);
}

LRESULT CImagePanel::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
            if (m_pCell != nullptr) m_pCell->OnPanelPressed();
            // m_pCell is read again because the press handler above may have changed it.
            if (m_pCell != nullptr && Host().GetActivePanel() != this) Host().SetActivePanel(this);
            break;
        case WM_CLOSE:
            StopCine();
            if (IsPanelMaximized()) Restore();
            break;
        case WM_DESTROY:
            Host().UnregisterPanel(this);
            if (Host().GetActivePanel() == this) Host().SetActivePanel(nullptr);
            StopCine();
            break;
        // Reports the background as erased, since OnPaint fills it; erasing here as well would
        // flicker.
        case WM_ERASEBKGND: return 1;
        case WM_MOUSEACTIVATE: return MA_NOACTIVATE;
        case WM_MOUSEWHEEL:
            // The delta is the signed upper half of wParam, so the cast is needed for negative
            // turns.
            if (OnWheel(static_cast<int16_t>(HIWORD(wParam)))) return 0;
            break;
        case WM_KEYDOWN:
        case WM_KEYUP:
            // The panel has no key handling of its own: keys go to the first view, provided it
            // shows a tile.
            if (CTileView* first = GetFirstView(); first != nullptr && first->GetTile() != nullptr)
                return SendMessage(first->GetSafeHwnd(), msg, wParam, lParam);
            break;
        case WM_SETFOCUS:
            if (CTileView* first = GetFirstView(); first != nullptr && first->GetSafeHwnd() != nullptr) {
                SetFocus(first->GetSafeHwnd());
                return 0;
            }
            break;
        case WM_SIZE: OnWindowSize(LOWORD(lParam), HIWORD(lParam)); break;
        case kCineTickMessage: OnCineTick(); return 0;
        case kStopCineMessage: StopCine(); return 0;
        case WM_PAINT: {
            // The region has to be fetched before the base class handles the message, because
            // BeginPaint validates the window and leaves the update region empty. The handle lives
            // only for this message, and m_pPaintRegion is reset after the region is deleted.
            HRGN region = CreateRectRgn(0, 0, 0, 0);
            const int kind = GetUpdateRgn(GetSafeHwnd(), region, TRUE);
            if (kind == SIMPLEREGION || kind == COMPLEXREGION)
                m_pPaintRegion = region;
            else
                DeleteObject(region), region = nullptr;
            const LRESULT result = CQVPanel::WindowProc(msg, wParam, lParam);
            if (region != nullptr) DeleteObject(region);
            m_pPaintRegion = nullptr;
            return result;
        }
        default: break;
    }
    return CQVPanel::WindowProc(msg, wParam, lParam);
}
