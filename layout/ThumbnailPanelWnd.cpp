/*
 * Runs the docked thumbnail strip and two popups built on the same item tree: the panel that
 * follows the pointer during a drag, and a preview. In the strip, Update matches the tree to the
 * source's patients, LayoutTree places it, and OnPaint draws it through a kept back buffer. Mouse
 * messages become item events or scrolling, told apart by m_button and m_clickState. Tree and
 * client coordinates differ by m_stripStart + m_offset along the flow, so code that crosses
 * between them has to apply that sum. Scroll position and selection go through bound values shared
 * with other code.
 */
#include "layout/ThumbnailPanelWnd.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "layout/CardPanel.h"
#include "layout/GridCell.h"
#include "layout/GridHost.h"
#include "layout/ImageCellPanel.h"
#include "platform/Display.h"
#include "platform/Gdi.h"
#include "platform/MessageQueue.h"
#include "viewport/TileImg.h"
#include "widgets/IconManager.h"
#include "widgets/ToolbarMetrics.h"
#include "widgets/WidgetServices.h"

namespace {

constexpr const char* kPanelClass = "QVThumbnailPanel";
constexpr const char* kDraggedClass = "THDraggedPanel";
// The drag in progress, or null. StartDrag sets it once the window exists and refuses a second
// drag while it is set; Finish and the destructor clear it.
CTHDraggedPanel* g_drag = nullptr;

int Sq(int v) { return v * v; }

// Paints the items of a root into a graphics whose origin is the root's.
void PaintTree(IPanelVisibleItem& root, gfx::CGraphics& g, const RECT& dirty, POINT overshoot, bool sticky,
               const RECT* visible = nullptr) {
    SThumbPaint ctx;
    ctx.g = &g;
    ctx.dirty.push_back(dirty);
    if (visible) ctx.visible = *visible;
    ctx.overshoot = overshoot;
    ctx.stickyHeaders = sticky;
    // The root's own drawing comes first and its overlay last, so that the overlay lies over the
    // children.
    root.DrawSelf(ctx);
    for (const auto& c : root.Children())
        if (c->IsVisible()) c->Paint(ctx);
    root.DrawOverlay(ctx);
}

// The size a tree with no content takes (one empty cell).
SIZE EmptyPanelSize(const SThumbnailMetrics& m) {
    // With one column, border 1, gap 2 and cells of 64, the width is 0 + 64 + 4 = 68.
    const int n = m.columns, B = m.border, G = m.gap;
    SIZE s{(n - 1) * B + n * m.cellSize + 2 * G, (n - 1) * B + n * (m.imageSize + 2 * G + m.headerHeight + m.footerHeight) + 2 * B + 2 * G};
    // Only the extent across the flow is kept. The zero along the flow leaves an empty strip
    // nothing to scroll.
    if (m.vertical)
        s.cy = 0;
    else
        s.cx = 0;
    return s;
}

}  // namespace

// ---- docked panel

CTHPanelStudy::CTHPanelStudy(IThumbnailSource* source, const IToolbarMetrics* metrics, const SThumbnailSettings& settings)
    : IPanelVisibleItem(nullptr), m_source(source), m_settings(settings) {
    m_scrollFollower.owner = this;
    m_tileFollower.owner = this;
    InitThumbnailMetrics(m_thumbMetrics, metrics, settings);
    SetTreeMetrics(&m_thumbMetrics);
    // Made after the metrics are filled, because the orientation and the column count are read
    // from them.
    m_layouter = MakePanelLayouter(&m_thumbMetrics, 1);
}

CTHPanelStudy::~CTHPanelStudy() {
    // The bound values and the callback are cut off first, so that nothing reaches the panel
    // through them while its items and window go.
    m_selectedTile.Unbind();
    m_scrollHolder.Unbind();
    onContentChanged = nullptr;
    // A position below zero means that JoinStrips has not registered this panel.
    if (CThumbnailPanelManager* manager = GetThumbnailPanelManager(); manager && m_stripPosition >= 0)
        manager->UnregisterPanel(m_stripPosition);
    m_hover = m_tooltipItem = nullptr;
    DeleteChildren();
    DestroyWindow();
    ReleaseKeptIcons();
}

// Holds a reference to each status icon found at the current size, until ReleaseKeptIcons gives it
// back. Create and SetMetrics call this, and a call that changes nothing ends early.
void CTHPanelStudy::KeepStatusIcons() {
    const SThumbnailMetrics& m = m_thumbMetrics;
    CIconManager* icons = GetIconManager();
    // The pixel height the items ask the icon manager for.
    const int scaled = m.metrics && m.iconSize > 0 ? m.metrics->Scale(m.iconSizeUnits) : 0;
    const uint32_t size = scaled > 0 ? static_cast<uint32_t>(scaled) & 0xFFFFu : 0;
    // The icons are fetched together, so the first one speaks for the size and the manager of them
    // all.
    if (!m_keptIcons.empty() && m_keptIcons.front()->height == size && m_keptIcons.front()->owner == icons) return;
    ReleaseKeptIcons();
    if (!icons || size == 0) return;
    for (uint32_t id : {kPartlyViewedIcon, kUnviewedIcon, kDisplayedIcon}) {
        float width = 0;
        // An icon that the manager does not supply is left out, so the list may be shorter than
        // the three ids.
        if (STQIcon* icon = icons->GetIcon(id, &width, m.iconSizeUnits, *m.metrics, true)) m_keptIcons.push_back(icon);
    }
}

void CTHPanelStudy::ReleaseKeptIcons() {
    for (STQIcon* icon : m_keptIcons) icon->Release();
    m_keptIcons.clear();
}

bool CTHPanelStudy::Create(HWND parent, const RECT& rect) {
    EnsureClass(kPanelClass, 0, LoadCursor(nullptr, IDC_ARROW));
    if (!CreateEx(0, kPanelClass, "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, rect, parent))
        return false;
    // Refresh comes after the window exists, as without one it would update the tree but mark
    // nothing for painting.
    KeepStatusIcons();
    Refresh();
    return true;
}

void CTHPanelStudy::JoinStrips(bool active) {
    CThumbnailPanelManager* manager = GetThumbnailPanelManager();
    if (!manager) return;
    // Registered on the first call only; later calls just switch the strip between active and
    // inactive.
    if (m_stripPosition < 0) m_stripPosition = manager->RegisterPanel(this);
    if (active)
        manager->ActivatePanel(m_stripPosition);
    else
        manager->DeactivatePanel(m_stripPosition);
}

// The window's length along the flow without the UI scale: 600 pixels at scale 1.5 give 400.
// Without a window it is 0.
int CTHPanelStudy::StripLength() const {
    const RECT r = IsWindow() ? GetClientRect() : RECT{};
    const float scale = StripScale();
    return static_cast<int>(std::lround((Vertical() ? r.Height() : r.Width()) / scale));
}

float CTHPanelStudy::StripScale() const {
    const float s = m_thumbMetrics.metrics ? m_thumbMetrics.metrics->GetUIScale() : 1.0f;
    // Callers divide by this, so a scale of zero or less is replaced by 1.
    return s > 0 ? s : 1.0f;
}

void CTHPanelStudy::SetStripStart(int pixels) {
    if (pixels == m_stripStart) return;
    // The start shifts the tree just as the scroll offset does; the two are added wherever client
    // and tree coordinates meet.
    m_stripStart = pixels;
    if (IsWindow()) ::InvalidateRect(GetSafeHwnd(), nullptr, FALSE);
}

void CTHPanelStudy::SetMetrics(const IToolbarMetrics* metrics) {
    InitThumbnailMetrics(m_thumbMetrics, metrics, m_settings);
    if (IsWindow()) KeepStatusIcons();
    // Orientation and columns may have changed with the metrics, and a layouter takes both when it
    // is made, so a new one is needed.
    m_layouter = MakePanelLayouter(&m_thumbMetrics, 1);
    ResetLayouters();
    // An offset in pixels of the old scale means nothing in the new layout, so the strip goes back
    // to its beginning.
    m_offset = 0;
    LayoutTree();
    if (IsWindow()) ::InvalidateRect(GetSafeHwnd(), nullptr, FALSE);
}

void CTHPanelStudy::SetSettings(const SThumbnailSettings& settings) {
    // Stored first, because SetMetrics computes from m_settings.
    m_settings = settings;
    SetMetrics(m_thumbMetrics.metrics);
}

void CTHPanelStudy::Refresh() {
    SUpdateHold hold(*this);
    Update();
    if (!IsWindow()) return;
    // The whole window is drawn again with the next paint: what the items
    // marked while they followed the document waits for it, and the
    // image cells, whose paints come first, do not wait for the strip.
    ::InvalidateRect(GetSafeHwnd(), nullptr, FALSE);
    // Cleared while the hold still stands, so that ReleaseUpdates finds nothing pending and does
    // not force a paint at once.
    m_updatePending = false;
}

// Updates the tree and repaints the whole window only if something moved. Item places, content
// size and offset are noted before the update, as Update overwrites them. The result tells whether
// anything moved or the tree changed.
bool CTHPanelStudy::UpdateStrip() {
    SUpdateHold hold(*this);
    const std::vector<RECT> before = ItemPlaces();
    const SIZE content = m_content;
    const int offset = m_offset;
    const bool changed = Update();
    if (!IsWindow()) return changed;
    const bool moved = changed || offset != m_offset || content.cx != m_content.cx || content.cy != m_content.cy ||
                       ItemPlaces() != before;
    if (moved) ::InvalidateRect(GetSafeHwnd(), nullptr, FALSE);
    // As in Refresh: what is marked waits for the next paint.
    m_updatePending = false;
    return moved;
}

std::vector<RECT> CTHPanelStudy::ItemPlaces() {
    std::vector<RECT> places;
    // The visitor returns null throughout, so the search finds nothing and goes on through the
    // tree.
    FindItem([&places](IPanelVisibleItem* item) -> IPanelVisibleItem* {
        // A hidden item still takes a place in the list, as an empty rectangle, so hiding or
        // showing it makes the lists differ.
        places.push_back(item->IsVisible() ? item->GetRect() : RECT{});
        return nullptr;
    });
    return places;
}

void CTHPanelStudy::RepaintStrip() {
    if (IsWindow()) ::InvalidateRect(GetSafeHwnd(), nullptr, FALSE);
}

void CTHPanelStudy::FollowViewedImage(const CDcvImage& image) {
    const IImageGroup* group = image.GetGroup();
    // An image without a group has no thumbnail to match.
    if (!group) return;
    FindItem([group](IPanelVisibleItem* item) -> IPanelVisibleItem* {
        auto* thumbnail = dynamic_cast<CPanelGroup*>(item);
        // State thumbnails are groups too, so those that show this group are marked along with the
        // series thumbnail.
        if (thumbnail && thumbnail->GetGroup() && static_cast<const IImageGroup*>(thumbnail->GetGroup()) == group)
            thumbnail->MarkChangedIcons();
        return nullptr;
    });
}

void CTHPanelStudy::BindSelection(SInputData<CDcvImage*>* image, SInputData<CDcvGroup*>* series,
                                  SInputData<SStudyListStudyData*>* study) {
    // PublishHover and FollowSelectedTile write these three values.
    m_selectedImage.Bind(image);
    m_selectedSeries.Bind(series);
    m_selectedStudy.Bind(study);
}

void CTHPanelStudy::BindSelectedTile() {
    // Update calls this each time, so a source that has no tile value yet is asked again until the
    // binding succeeds.
    if (m_selectedTile.IsBound() || !m_source) return;
    if (SInputData<CTileImg*>* tile = m_source->SelectedTileValue()) m_selectedTile.Bind(tile);
}

// Publishes what lies under the pointer. A thumbnail fills image and series, a study fills only
// the study, and null or another kind of item clears all three.
void CTHPanelStudy::PublishHover(IPanelVisibleItem* item) {
    auto* thumbnail = dynamic_cast<CPanelGroup*>(item);
    auto* study = dynamic_cast<CPanelStudy*>(item);
    // The image first: the series' rules read the series, the image's its own group.
    m_selectedImage.Set(thumbnail ? thumbnail->GetImage() : nullptr);
    m_selectedSeries.Set(thumbnail ? thumbnail->GetGroup() : nullptr);
    m_selectedStudy.Set(study ? study->Entry().record : nullptr);
}

void CTHPanelStudy::FollowSelectedTile() {
    // The thumbnails of the tile's series change together: one repaint.
    SUpdateHold hold(*this);
    CTileImg* tile = m_selectedTile.Get();
    CDcvGroup* group = tile ? tile->GetGroup() : nullptr;
    CDcvImage* image = tile ? tile->GetImage() : nullptr;
    // No tile, or a tile without a series: the selection is cleared and a hovered thumbnail is
    // told that the pointer left.
    if (!group) {
        m_selectedSeries.Set(nullptr);
        m_selectedImage.Set(nullptr);
        if (auto* hovered = dynamic_cast<CPanelGroup*>(m_hover)) hovered->OnMouseLeave(true);
        return;
    }
    FindItem([&](IPanelVisibleItem* item) -> IPanelVisibleItem* {
        // Series thumbnails only: a state's thumbnail stands for the state.
        auto* thumbnail = dynamic_cast<CPanelGroup*>(item);
        // The visitor returns null even after a match, so that further thumbnails of the same
        // series follow the tile too.
        if (!thumbnail || dynamic_cast<CPanelPS*>(item) || thumbnail->GetGroup() != group) return nullptr;
        thumbnail->SetImage(image, true, false);
        thumbnail->OnMouseEnter();
        m_selectedImage.Set(image);
        m_selectedSeries.Set(group);
        return nullptr;
    });
}

// Detaching empties the tree, because Update then works from an empty patient list; attaching
// again fills it from the source. Returns whether the tree changed, and false when the state was
// already the wanted one.
bool CTHPanelStudy::SetDetached(bool detached) {
    if (detached == m_detached) return false;
    m_detached = detached;
    const bool changed = Update();
    if (IsWindow()) ::InvalidateRect(GetSafeHwnd(), nullptr, FALSE);
    return changed;
}

bool CTHPanelStudy::Update() {
    // The items invalidate themselves while they follow the document; the
    // tree is drawn once it is laid out again.
    SUpdateHold hold(*this);
    BindSelectedTile();
    // Without a source, or while detached, the list is empty and the sync removes every patient.
    std::vector<SThumbnailPatientEntry> patients =
        m_source && !m_detached ? m_source->Patients() : std::vector<SThumbnailPatientEntry>{};
    // Patients are matched by key, so an item that stays keeps its identity and only gets the new
    // entry. The casts hold because the panel's direct children are made here, as CPanelPatient. A
    // new item is updated before it joins the tree.
    const bool changed = SyncChildren(
        patients,
        [](IPanelVisibleItem& c, const SThumbnailPatientEntry& p) { return static_cast<CPanelPatient&>(c).Key() == p.key; },
        [this](const SThumbnailPatientEntry& p) {
            auto item = std::make_unique<CPanelPatient>(this, p);
            item->Update();
            return item;
        },
        [](IPanelVisibleItem& c, const SThumbnailPatientEntry& p) {
            auto& patient = static_cast<CPanelPatient&>(c);
            patient.SetEntry(p);
            return patient.Update();
        });
    // Laid out even when nothing was added or removed, since an item's size may have changed.
    LayoutTree();
    // A tile selected while its series had no thumbnail here (the study list
    // came after the cell was activated) is followed now that the tree may
    // hold it: else the series commands would wait for the next activation.
    if (const CTileImg* tile = m_selectedTile.Get(); tile && tile->GetGroup() && !m_selectedSeries.Get())
        FollowSelectedTile();
    return changed;
}

// The extent across the flow that the panel needs for its columns. Vertical, with gap 2, border 1,
// cells of 64 and two columns: R is 5, so 3 + 69 * 2 + 2 = 143 pixels.
int CTHPanelStudy::PaneExtent() const {
    const SThumbnailMetrics& m = m_thumbMetrics;
    const int G = m.gap, B = m.border, R = B + 2 * G;
    // A study's bands and margins around its header, which is the widest part.
    if (Vertical()) return (G + B) + (R + m.cellSize) * m.columns + G;
    return (G + B) + (m.footerHeight + m.headerHeight + m.imageSize + R) * m.columns + G;
}

void CTHPanelStudy::LayoutTree() {
    // Reset puts the layouter back to its start margin; without it the items would be placed after
    // those of the last layout.
    m_layouter->Reset();
    const RECT client = IsWindow() ? GetClientRect() : RECT{};
    // The cross size is the window's width in a vertical strip and its height in a horizontal one.
    m_layouter->SetCrossSize(Vertical() ? client.Width() : client.Height());
    for (auto& c : m_children)
        if (c->IsVisible()) c->Layout(*m_layouter);
    m_content = m_layouter->Finish();
    if (m_content.cx == 0 && m_content.cy == 0) m_content = EmptyPanelSize(m_thumbMetrics);
    // The limit depends on m_content, so the offset is held to it only after the new extent is
    // known. A strip that got shorter is pulled back here.
    m_offset = std::clamp(m_offset, 0, MaxScrollOffset());
    ContentChanged();
}

void CTHPanelStudy::ContentChanged() {
    if (onContentChanged) onContentChanged();
}

// In window pixels, unlike StripLength, which takes the UI scale out.
int CTHPanelStudy::VisibleLength() const {
    const RECT r = IsWindow() ? GetClientRect() : RECT{};
    return Vertical() ? r.Height() : r.Width();
}

void CTHPanelStudy::BindScrollValue(SInputData<int>* value) {
    m_scrollHolder.Bind(value);
    // A new value is taken over at once; unbinding with null leaves the strip where it stands.
    if (value) ApplyScrollValue();
}

namespace {

CThumbnailPanelManager* ManagerOf(const SDataInputHolder<int>& holder) {
    CThumbnailPanelManager* manager = GetThumbnailPanelManager();
    // The manager's applied offset counts only for a panel bound to the manager's own scroll
    // value. With any other value the caller works from base 0.
    return manager && holder.GetSource() == &manager->scrollValue ? manager : nullptr;
}

}  // namespace

// Turns this strip's pixel offset into the shared value: base 100, scale 1.5 and 300 pixels give
// 100 + 200 = 300. ApplyScrollValue is the way back.
int CTHPanelStudy::ScrollValueFor(int pixels) const {
    const CThumbnailPanelManager* manager = ManagerOf(m_scrollHolder);
    const int base = manager ? manager->AppliedOffset() : 0;
    return base + static_cast<int>(std::lround(pixels / StripScale()));
}

void CTHPanelStudy::ApplyScrollValue() {
    if (!m_scrollHolder.IsBound()) return;
    const CThumbnailPanelManager* manager = ManagerOf(m_scrollHolder);
    const int base = manager ? manager->AppliedOffset() : 0;
    const int pixels = static_cast<int>(std::lround((m_scrollHolder.Get() - base) * StripScale()));
    // The shared value may point before or beyond this strip's range, and the strip then stops at
    // its nearest end. The held offset is not written back, so the shared value stays as it was
    // set.
    const int clamped = std::clamp(pixels, 0, MaxScrollOffset());
    if (clamped == m_offset) return;
    m_offset = clamped;
    if (IsWindow()) ::InvalidateRect(GetSafeHwnd(), nullptr, FALSE);
}

void CTHPanelStudy::RequestLayout() {
    LayoutTree();
    if (IsWindow()) ::InvalidateRect(GetSafeHwnd(), nullptr, FALSE);
}

int CTHPanelStudy::MaxScrollOffset() const {
    const RECT r = IsWindow() ? GetClientRect() : RECT{};
    // The start has already shifted the tree, so it is taken off: content of 1000 in a window of
    // 600 with start 100 leaves 300 to scroll. Short content gives 0.
    return std::max(0, (Vertical() ? m_content.cy - r.Height() : m_content.cx - r.Width()) - m_stripStart);
}

void CTHPanelStudy::SetScrollOffset(int pixels) {
    const int clamped = std::clamp(pixels, 0, MaxScrollOffset());
    if (clamped == m_offset) return;
    // Stored before the shared value is set, so that a follower which calls ApplyScrollValue
    // compares with the new offset.
    m_offset = clamped;
    // The other strips and the scroll bar follow this window's own scrolling.
    if (m_scrollHolder.IsBound()) m_scrollHolder.Set(ScrollValueFor(m_offset));
    if (IsWindow()) ::InvalidateRect(GetSafeHwnd(), nullptr, FALSE);
}

// From window to tree coordinates, the frame in which items are hit and events are sent.
// ClientRectOf goes the other way.
POINT CTHPanelStudy::ItemPoint(POINT client) const {
    const int o = m_stripStart + m_offset;
    return Vertical() ? POINT{client.x, client.y + o} : POINT{client.x + o, client.y};
}

RECT CTHPanelStudy::ClientRectOf(const IPanelVisibleItem* item) const {
    POINT origin{};
    // Each position is relative to the parent, so they are summed up to the panel. The item must
    // not be null, as its size is read at the end.
    for (const IPanelVisibleItem* i = item; i && i != this; i = i->Parent()) {
        origin.x += i->GetPosition().x;
        origin.y += i->GetPosition().y;
    }
    if (Vertical())
        origin.y -= m_stripStart + m_offset;
    else
        origin.x -= m_stripStart + m_offset;
    return RECT{origin.x, origin.y, origin.x + item->GetSize().cx, origin.y + item->GetSize().cy};
}

void CTHPanelStudy::ScrollIntoView(const IPanelVisibleItem* item) {
    if (!item || !IsWindow()) return;
    const RECT r = ClientRectOf(item);
    const RECT c = GetClientRect();
    const int start = Vertical() ? r.top : r.left, end = Vertical() ? r.bottom : r.right;
    const int extent = Vertical() ? c.Height() : c.Width();
    // An item cut off at its beginning is brought to the window's start. One that runs past the
    // end moves just enough to show its end, but not so far that its beginning goes: from 50 to
    // 750 in a window of 600 it scrolls by 50, not 150.
    if (start < 0)
        SetScrollOffset(m_offset + start);
    else if (end > extent)
        SetScrollOffset(m_offset + std::min(start, end - extent));
}

// Goes down the tree level by level and returns the deepest visible item under the point, or null
// when no child of the panel contains it.
IPanelVisibleItem* CTHPanelStudy::ItemAt(POINT client) {
    POINT p = ItemPoint(client);
    IPanelVisibleItem* at = nullptr;
    const std::vector<std::unique_ptr<IPanelVisibleItem>>* level = &m_children;
    for (bool found = true; found;) {
        found = false;
        for (const auto& c : *level) {
            if (!c->IsVisible() || !c->GetRect().Contains(p)) continue;
            at = c.get();
            // Child rectangles are relative to their parent, so the point moves into the child's
            // frame. The scan of the present level has to stop after this, as its other items
            // would be tested with the wrong point.
            p = POINT{p.x - c->GetPosition().x, p.y - c->GetPosition().y};
            level = &c->Children();
            found = true;
            break;
        }
    }
    return at;
}

std::vector<CPanelGroup*> CTHPanelStudy::GroupItems() {
    std::vector<CPanelGroup*> out;
    FindItem([&out](IPanelVisibleItem* i) -> IPanelVisibleItem* {
        // A state's thumbnail is a group item as well and has to be sorted out here; StateItems
        // collects those.
        if (auto* g = dynamic_cast<CPanelGroup*>(i); g && !dynamic_cast<CPanelPS*>(g)) out.push_back(g);
        return nullptr;
    });
    return out;
}

std::vector<CPanelPS*> CTHPanelStudy::StateItems() {
    std::vector<CPanelPS*> out;
    FindItem([&out](IPanelVisibleItem* i) -> IPanelVisibleItem* {
        if (auto* g = dynamic_cast<CPanelPS*>(i)) out.push_back(g);
        return nullptr;
    });
    return out;
}

std::vector<CPanelPSGroups*> CTHPanelStudy::SectionItems() {
    std::vector<CPanelPSGroups*> out;
    FindItem([&out](IPanelVisibleItem* i) -> IPanelVisibleItem* {
        if (auto* g = dynamic_cast<CPanelPSGroups*>(i)) out.push_back(g);
        return nullptr;
    });
    return out;
}

std::vector<CPanelStudy*> CTHPanelStudy::StudyItems() {
    std::vector<CPanelStudy*> out;
    FindItem([&out](IPanelVisibleItem* i) -> IPanelVisibleItem* {
        if (auto* s = dynamic_cast<CPanelStudy*>(i)) out.push_back(s);
        return nullptr;
    });
    return out;
}

// Takes a rectangle in tree coordinates, marks it in the window and paints at once unless a hold
// or a redraw batch delays it.
void CTHPanelStudy::InvalidateRect(const RECT& r) {
    if (!IsWindow()) return;
    RECT c = r;
    const int o = m_stripStart + m_offset;
    if (Vertical()) {
        c.top -= o;
        c.bottom -= o;
    } else {
        c.left -= o;
        c.right -= o;
    }
    ::InvalidateRect(GetSafeHwnd(), &c, FALSE);
    if (m_updateHold > 0) {
        // Under a hold the region stays marked, and the paint is left to ReleaseUpdates.
        m_updatePending = true;
        return;
    }
    if (!InRedrawBatch()) UpdateWindow(GetSafeHwnd());
}

bool CTHPanelStudy::InRedrawBatch() const {
    IGridHost* host = GetGridHost();
    // The host's hold concerns its main frame only; a panel under another top-level window still
    // paints at once.
    return host && host->GetRepaintHold() > 0 && host->IsMainFrame(GetAncestor(GetSafeHwnd(), GA_ROOT));
}

void CTHPanelStudy::ReleaseUpdates() {
    // Holds nest. Only the last release paints, and only if an item asked meanwhile, so many
    // changes end in one paint.
    if (m_updateHold <= 0 || --m_updateHold > 0 || !m_updatePending) return;
    m_updatePending = false;
    if (IsWindow() && !InRedrawBatch()) UpdateWindow(GetSafeHwnd());
}

void CTHPanelStudy::SetHoverItem(IPanelVisibleItem* item) {
    if (item == m_hover) return;
    IPanelVisibleItem* old = m_hover;
    // Set before the old item is told, so that it no longer finds itself hovered. Publishing comes
    // last, so the new item's values stand.
    m_hover = item;
    if (old) old->OnMouseLeave(false);
    PublishHover(item);
}

void CTHPanelStudy::OnChildRemoved(IPanelVisibleItem* child) {
    // Any item of the tree that goes is forgotten where it was kept.
    if (child == m_hover) m_hover = nullptr;
    if (child == m_tooltipItem) m_tooltipItem = nullptr;
}

// Takes a point in tree coordinates, so the scroll shift comes off before the system's conversion.
POINT CTHPanelStudy::ClientToScreen(POINT p) const {
    if (Vertical())
        p.y -= m_stripStart + m_offset;
    else
        p.x -= m_stripStart + m_offset;
    ::ClientToScreen(GetSafeHwnd(), &p);
    return p;
}

// The region is widened before the base class handles the message, because beginning the paint
// validates it and fixes what the DC may draw on.
LRESULT CTHPanelStudy::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    // A paint draws the buffer over the update region's bounding box; the
    // whole box is made the region, so that the paint's DC copies all of
    // it. Copied only where the region lies, the items drawn between its
    // parts would show in the buffer and not on the screen, their changed
    // status icons taken as shown.
    if (RECT box{}; msg == WM_PAINT && GetUpdateRect(GetSafeHwnd(), &box, FALSE) && !box.IsEmpty())
        ::InvalidateRect(GetSafeHwnd(), &box, FALSE);
    return CWindowObject::WindowProc(msg, wParam, lParam);
}

void CTHPanelStudy::OnPaint(HDC hdc, const PAINTSTRUCT& ps) {
    const RECT client = GetClientRect();
    if (client.IsEmpty()) return;
    // The back buffer lives while the window keeps its size: a paint draws
    // the tree again only inside the part to update and copies only that
    // part, instead of making, clearing and copying a window-sized bitmap.
    if (!m_back || m_back->Width() != client.Width() || m_back->Height() != client.Height()) {
        m_back = std::make_unique<gfx::CBitmap>(client.Width(), client.Height());
        m_backDrawn = false;
    }
    // A new buffer is drawn whole.
    RECT update = m_backDrawn ? ps.rcPaint : client;
    // The region is cut to the client area, the only part that the buffer covers.
    update = RECT{std::max(update.left, client.left), std::max(update.top, client.top),
                  std::min(update.right, client.right), std::min(update.bottom, client.bottom)};
    if (update.IsEmpty()) return;
    m_backDrawn = true;
    ++m_paints;
    const gfx::RectF area{static_cast<float>(update.left), static_cast<float>(update.top),
                          static_cast<float>(update.Width()), static_cast<float>(update.Height())};
    {
        gfx::CGraphics g(*m_back);
        if (!g.Ok()) return;
        // The clip is set before clearing, so the rest of the kept buffer keeps its earlier
        // picture.
        g.SetClip(area);
        g.Clear(gfx::Color::FromCOLORREF(RGB(GetRValue(GridColor("ToolbarBackgroundDark")) / 2,
                                             GetGValue(GridColor("ToolbarBackgroundDark")) / 2,
                                             GetBValue(GridColor("ToolbarBackgroundDark")) / 2)));
        const int o = m_stripStart + m_offset;
        const POINT origin = Vertical() ? POINT{0, -o} : POINT{-o, 0};
        g.TranslateTransform(static_cast<float>(origin.x), static_cast<float>(origin.y));
        // Items compare in tree coordinates, so both rectangles are moved there. In a vertical
        // strip scrolled by 150, a client height of 600 becomes 150 to 750.
        const RECT dirty{update.left - origin.x, update.top - origin.y, update.right - origin.x,
                         update.bottom - origin.y};
        const RECT shown{client.left - origin.x, client.top - origin.y, client.right - origin.x,
                         client.bottom - origin.y};
        // The graphics object has to go out of scope before the buffer's surface is read for the
        // copy.
        PaintTree(*this, g, dirty, POINT{-origin.x, -origin.y}, true, &shown);
    }
    // The buffer is opaque where it was drawn (cleared to the panel's colour
    // first, the items drawn over it): its part is copied, not blended.
    HDC back = CreateSurfaceDC(m_back->Surface(), POINT{0, 0}, {client});
    if (back == nullptr) return;
    BitBlt(hdc, update.left, update.top, update.Width(), update.Height(), back, update.left, update.top, SRCCOPY);
    DeleteDC(back);
}

void CTHPanelStudy::OnSize(UINT, int cx, int cy) {
    Default();
    (void)cx, (void)cy;
    // Laid out before the manager runs, so that content size and offset already fit the new
    // window.
    LayoutTree();
    // A longer or shorter strip moves the parts of the strips after it.
    if (CThumbnailPanelManager* manager = GetThumbnailPanelManager(); manager && m_stripPosition >= 0)
        manager->Layout(false);
    // LayoutTree has reported before the manager moved the strips; this second call lets the
    // listener see the final places.
    ContentChanged();
    ::InvalidateRect(GetSafeHwnd(), nullptr, FALSE);
}

// ---- mouse

void CTHPanelStudy::OnLButtonDown(WPARAM, POINT p) {
    // The earlier press is kept because a double click also needs both presses close together.
    m_previousPress = m_press;
    m_press = p;
    // m_button is 0 with nothing pressed, 1 while press or click is undecided, 2 while the strip
    // is pulled along and 3 once an item drag has begun.
    m_button = 1;
    // State 1 means that a click waits for a possible second one. This press came in time, so the
    // timer is stopped before it can confirm a single click.
    if (m_clickState == 1) {
        m_clickState = 2;
        KillTimer(GetSafeHwnd(), kClickTimer);
    }
    m_pressTime = GetTickCount();
    SetCapture(GetSafeHwnd());
    m_captured = true;
    // Keys typed next come here, and the card panel passes them on to the image.
    SetFocus(GetSafeHwnd());
}

void CTHPanelStudy::OnKeyDown(UINT key, LPARAM flags) {
    // Only a direct parent that is a card panel gets the key; elsewhere the default handling
    // applies.
    if (HWND parent = GetParent(GetSafeHwnd()); parent && dynamic_cast<CCardPanel*>(CWindowObject::FromHandle(parent)))
        SendMessage(parent, WM_KEYDOWN, key, flags);
    else
        Default();
}

void CTHPanelStudy::OnKeyUp(UINT key, LPARAM flags) {
    if (HWND parent = GetParent(GetSafeHwnd()); parent && dynamic_cast<CCardPanel*>(CWindowObject::FromHandle(parent)))
        SendMessage(parent, WM_KEYUP, key, flags);
    else
        Default();
}

void CTHPanelStudy::ForgetTooltipItem() {
    if (m_tooltipItem) m_tooltipItem->HideTooltip();
    m_tooltipItem = nullptr;
    // Only the stored kind is reset. Callers that want the pointer changed at once call
    // ApplyCursor.
    m_cursorKind = 1;
}

void CTHPanelStudy::Hover(POINT p) {
    IPanelVisibleItem* item = TooltipItemAt(ItemPoint(p));
    // The panel itself counts as bare ground, with no tooltip and the arrow cursor.
    if (item == this) item = nullptr;
    if (item != m_tooltipItem) {
        if (m_tooltipItem) m_tooltipItem->HideTooltip();
        m_tooltipItem = item;
    }
    const int kind = item ? item->GetCursorKind() : 1;
    if (kind != m_cursorKind) {
        m_cursorKind = kind;
        ApplyCursor();
    }
}

void CTHPanelStudy::OnMouseMove(WPARAM, POINT p) {
    // A leave request serves for one leave only, so it is made again after OnMouseLeave has
    // cleared the flag.
    if (!m_tracking) {
        TRACKMOUSEEVENT tme{};
        tme.dwFlags = TME_LEAVE;
        tme.hwndTrack = GetSafeHwnd();
        m_tracking = TrackMouseEvent(&tme) != 0;
    }
    switch (m_button) {
        case 0: Hover(p); return;
        case 1: {
            const int since = static_cast<int>(GetTickCount() - m_pressTime);
            // Right after the press a larger move is needed: a shaky click stays a click.
            const int r = since < 100 ? (100 - since) + 5 : 5;
            const int dx = p.x - m_press.x, dy = p.y - m_press.y;
            if (Sq(dx) + Sq(dy) <= Sq(r)) return;
            // The pull must be more than five times as long along the flow as across it. In a
            // vertical strip 30 down and 5 across scrolls, while 30 down and 10 across drags the
            // item.
            const bool alongFlow = Vertical() ? std::abs(dy) > 5 * std::abs(dx) : std::abs(dx) > 5 * std::abs(dy);
            if (alongFlow) {
                m_button = 2;
                m_grabStartOffset = m_offset;
                m_grabStart = m_press;
                ::ClientToScreen(GetSafeHwnd(), &m_grabStart);
                ForgetTooltipItem();
                m_cursorKind = 68;
                ApplyCursor();
            } else {
                m_button = 3;
                ForgetTooltipItem();
                ApplyCursor();
                // The press point is sent, not the present one, so the item that was pressed is
                // dragged. If a CTHDraggedPanel takes the capture, OnCaptureChanged puts m_button
                // back to 0.
                DispatchMouse(kThumbDragStart, ItemPoint(m_press), 0);
            }
            return;
        }
        case 2: {
            POINT screen = p;
            ::ClientToScreen(GetSafeHwnd(), &screen);
            // Measured from the start of the pull in screen coordinates, not step by step, so
            // after pulling past an end the strip still lines up with the pointer.
            const int moved = Vertical() ? screen.y - m_grabStart.y : screen.x - m_grabStart.x;
            // While another viewer of a shared reading holds control, nothing scrolls.
            if (!PeerHoldsControl()) SetScrollOffset(m_grabStartOffset - moved);
            return;
        }
        default: return;
    }
}

void CTHPanelStudy::OnLButtonUp(WPARAM, POINT p) {
    if (m_captured) {
        // Cleared before the release, because ReleaseCapture sends the capture message at once.
        // OnCaptureChanged then returns early and m_button survives for the test below.
        m_captured = false;
        if (GetCapture() == GetSafeHwnd()) ReleaseCapture();
    }
    if (m_button == 1) {
        const UINT doubleTime = GetDoubleClickTime();
        // A release more than about 1.7 pixels from the press is no click. A second press in time
        // and within 3 pixels of the first makes a double click; one farther off counts as a new
        // first click.
        if (Sq(p.x - m_press.x) + Sq(p.y - m_press.y) > 3) {
            m_clickState = 0;
        } else if (m_clickState == 2 && Sq(m_press.x - m_previousPress.x) + Sq(m_press.y - m_previousPress.y) <= 9) {
            m_clickState = 0;
            DispatchMouse(kThumbDoubleClick, ItemPoint(m_press), 0);
        } else {
            const DWORD elapsed = GetTickCount() - m_pressTime;
            // The timer runs for what is left of the double-click time: of 500 ms, a press held
            // for 120 leaves 380. A press held longer still sends its click, but no confirmation
            // follows.
            if (elapsed < doubleTime) {
                m_clickState = 1;
                SetTimer(GetSafeHwnd(), kClickTimer, doubleTime - elapsed, nullptr);
            } else {
                m_clickState = 0;
            }
            DispatchMouse(kThumbClick, ItemPoint(m_press), 0);
        }
    } else if (m_button == 2) {
        m_cursorKind = 1;
    }
    m_button = 0;
    // The events sent above may have closed the window.
    if (IsWindow()) Hover(p);
}

void CTHPanelStudy::OnTimer(UINT_PTR id) {
    if (id != kClickTimer) {
        Default();
        return;
    }
    // A window timer repeats until it is killed. Getting here means that no second press came, so
    // the click is confirmed at the place of the press.
    KillTimer(GetSafeHwnd(), kClickTimer);
    m_clickState = 0;
    DispatchMouse(kThumbClickConfirmed, ItemPoint(m_press), 0);
}

void CTHPanelStudy::OnRButtonDown(WPARAM, POINT) {
    // The release decides: an item takes it, or the frame's menu opens.
    if (m_source) m_source->ClearPendingRightClick();
}

void CTHPanelStudy::OnRButtonUp(WPARAM, POINT p) {
    // The frame's menu opens only if no item took the release.
    if (DispatchMouse(kThumbRightUp, ItemPoint(p), 0) || !m_source) return;
    POINT screen = p;
    ::ClientToScreen(GetSafeHwnd(), &screen);
    m_source->ShowContextMenu(GetSafeHwnd(), screen);
}

void CTHPanelStudy::OnCaptureChanged(HWND) {
    // A release of our own has cleared the flag already. What follows is for a capture lost to
    // another window, which drops the press without a click.
    if (!m_captured) return;
    if (m_button == 2) m_cursorKind = 1;
    ForgetTooltipItem();
    m_captured = false;
    m_button = 0;
}

void CTHPanelStudy::OnMouseLeave() {
    if (!m_tracking) return;
    m_tracking = false;
    ForgetTooltipItem();
    ApplyCursor();
}

bool CTHPanelStudy::PeerHoldsControl() const { return m_source && m_source->PeerHoldsControl(); }

void CTHPanelStudy::ApplyCursor() {
    // While a peer holds control, this cursor takes precedence over whatever the item under the
    // pointer asks for.
    if (PeerHoldsControl()) {
        WidgetServices().SetCursorEntry(kNoControlCursor);
        return;
    }
    const uintptr_t shape = m_cursorKind == 68 ? IDC_SIZEALL : m_cursorKind == 2 ? IDC_HAND : IDC_ARROW;
    SetCursor(LoadCursor(nullptr, shape));
}

bool CTHPanelStudy::OnSetCursor(HWND, UINT, UINT) {
    ApplyCursor();
    // Reporting the message as handled keeps the default procedure from putting the class cursor
    // back.
    return true;
}

void CTHPanelStudy::OnMouseWheel(WPARAM, int delta, POINT screen) { OnWheel(delta, screen); }

void CTHPanelStudy::OnWheel(int delta, POINT screen) {
    POINT client = screen;
    ScreenToClient(GetSafeHwnd(), &client);
    int value = delta;
    // Items see the wheel first, through a pointer to the amount, and only with the pointer over
    // the window. One that takes it stops the strip from scrolling.
    if (GetClientRect().Contains(client) && DispatchMouse(kThumbWheel, ItemPoint(client), reinterpret_cast<intptr_t>(&value)))
        return;
    if (PeerHoldsControl()) return;
    const int step = m_thumbMetrics.cellSize > 0 ? m_thumbMetrics.cellSize : 128;
    // One notch of 120 scrolls by one cell: delta -240 with cells of 64 moves the offset forward
    // by 128. The product is taken in 64 bits so that it cannot overflow.
    SetScrollOffset(m_offset - static_cast<int>(static_cast<int64_t>(delta) * step / 120));
}

// ---- dragged items

CTHDraggedPanel::CTHDraggedPanel(const SThumbnailMetrics* metrics, IThumbnailSource* source)
    : IPanelVisibleItem(nullptr), m_source(source) {
    // These metrics belong to the caller and have to last as long as the drag.
    SetTreeMetrics(metrics);
}

CTHDraggedPanel::CTHDraggedPanel(const IToolbarMetrics* metrics, const SThumbnailSettings& settings,
                                 IThumbnailSource* source)
    : IPanelVisibleItem(nullptr), m_source(source), m_ownMetrics(std::make_unique<SThumbnailMetrics>()) {
    // This panel owns its metrics, so they last as long as its items need them.
    InitThumbnailMetrics(*m_ownMetrics, metrics, settings);
    SetTreeMetrics(m_ownMetrics.get());
}

CGridCell* CTHDraggedPanel::CellAt(POINT screen) {
    // A callback, where set, replaces the source's search entirely, even when it finds no cell.
    if (cellAt) return cellAt(screen);
    return m_source ? m_source->CellAtScreenPoint(screen) : nullptr;
}

void CTHDraggedPanel::Cancel() {
    // Finish deletes the panel, so the caller must not use the pointer afterwards.
    if (m_dragging && !m_ending) Finish(false, POINT{});
}

CTHDraggedPanel::~CTHDraggedPanel() {
    if (g_drag == this) g_drag = nullptr;
    DeleteChildren();
}

CTHDraggedPanel* CTHDraggedPanel::Current() { return g_drag; }

bool CTHDraggedPanel::StartDrag(HWND host, std::unique_ptr<IPanelVisibleItem> item) {
    // The panel owns itself and must come from new. Until the window exists this pointer holds it,
    // so a return of false has deleted it, and the dragged item with it.
    std::unique_ptr<CTHDraggedPanel> self(this);
    if (g_drag || !item || !m_metrics) return false;
    m_layouter = MakePanelLayouter(m_metrics, 1);
    AddChild(std::move(item));
    m_layouter->Reset();
    for (auto& c : m_children) c->Layout(*m_layouter);
    SIZE size = m_layouter->Finish();
    size.cx = std::max(1, size.cx);
    size.cy = std::max(1, size.cy);
    // The tree is drawn once into this buffer, and OnPaint only copies it while the window moves.
    m_buffer = std::make_unique<gfx::CBitmap>(size.cx, size.cy);
    {
        gfx::CGraphics g(*m_buffer);
        if (g.Ok()) PaintTree(*this, g, RECT{0, 0, size.cx, size.cy}, POINT{}, false);
    }
    POINT cursor{};
    GetCursorPos(&cursor);
    EnsureClass(kDraggedClass, CS_DROPSHADOW | CS_OWNDC, LoadCursor(nullptr, IDC_ARROW));
    // Transparent to the pointer: the cell under it is found through it.
    const RECT place{cursor.x - size.cx / 2, cursor.y - size.cy / 2, cursor.x - size.cx / 2 + size.cx,
                     cursor.y - size.cy / 2 + size.cy};
    if (!CreateEx(WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT | WS_EX_NOACTIVATE, kDraggedClass, "",
                  WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, place, host))
        return false;
    ShowWindow(GetSafeHwnd(), SW_SHOWNOACTIVATE);
    UpdateWindow(GetSafeHwnd());
    m_dragging = true;
    // From here on the panel lives until Finish deletes it.
    g_drag = self.release();
    SetCapture(GetSafeHwnd());
    // Sets target and cursor at once, before the first mouse move.
    Track(cursor);
    return true;
}

void CTHDraggedPanel::Track(POINT screen) {
    m_target = CellAt(screen);
    // Over an image panel's insert area (its scout inset corner) the drop
    // shows the image there.
    m_flags &= ~kDropInsert;
    if (auto* content = m_target != nullptr ? dynamic_cast<CImageCellPanel*>(m_target->GetContent()) : nullptr)
        if (content->Panel().HitTestPip(screen)) m_flags |= kDropInsert;
    ApplyCursor();
}

int DraggedPanelCursor(bool overTarget, int flags) {
    // The first match wins. Without a target the flags do not matter, and insert hides control:
    // both set over a cell give 61.
    if (!overTarget) return 69;
    if (flags & kDropInsert) return 61;
    if (flags & kDropControl) return 60;
    if (flags & (kDropMove | 0x38)) return 59;
    return 56;
}

void CTHDraggedPanel::ApplyCursor() { WidgetServices().SetCursorEntry(CursorEntry()); }

void CTHDraggedPanel::OnPaint(HDC hdc, const PAINTSTRUCT&) {
    gfx::CGraphics g(hdc);
    if (g.Ok() && m_buffer) g.DrawImage(*m_buffer, 0, 0);
}

void CTHDraggedPanel::OnMouseMove(WPARAM keys, POINT p) {
    // Control may have changed while another window had the keyboard.
    if (keys & MK_CONTROL)
        m_flags |= kDropControl;
    else
        m_flags &= ~kDropControl;
    // The point is relative to this window, which moves with the pointer, so it is converted
    // before the window is placed again.
    POINT screen = p;
    ::ClientToScreen(GetSafeHwnd(), &screen);
    Track(screen);
    const RECT r = GetClientRect();
    SetWindowPos(GetSafeHwnd(), nullptr, screen.x - r.Width() / 2, screen.y - r.Height() / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CTHDraggedPanel::OnKeyDown(UINT vk, LPARAM) {
    if (vk != VK_CONTROL) return;
    m_flags |= kDropControl;
    ApplyCursor();
}

void CTHDraggedPanel::OnKeyUp(UINT vk, LPARAM) {
    if (vk != VK_CONTROL) return;
    m_flags &= ~kDropControl;
    ApplyCursor();
}

void CTHDraggedPanel::OnLButtonUp(WPARAM, POINT p) {
    POINT screen = p;
    ::ClientToScreen(GetSafeHwnd(), &screen);
    Finish(true, screen);
}

void CTHDraggedPanel::OnCaptureChanged(HWND) {
    // Losing the capture to another window cancels the drag. m_ending keeps out the message that
    // Finish causes itself.
    if (m_dragging && !m_ending) Finish(false, POINT{});
}

// Ends the drag by a drop or a cancel and deletes the panel, so callers must return without
// touching members. A drop over no cell counts as a cancel.
void CTHDraggedPanel::Finish(bool drop, POINT screen) {
    if (m_ending) return;
    // Set before the capture is released, because that sends OnCaptureChanged at once and would
    // end the drag a second time.
    m_ending = true;
    m_dragging = false;
    if (g_drag == this) g_drag = nullptr;
    if (GetCapture() == GetSafeHwnd()) ReleaseCapture();
    IGridHost* host = GetGridHost();
    // Opened before the drop and closed after the panel is gone, so the host sees all the changes
    // as one batch.
    if (host) host->BeginBatchUpdate();
    CGridCell* cell = drop ? CellAt(screen) : nullptr;
    if (cell && (GetKeyState(VK_CONTROL) & 0x8000)) m_flags |= kDropControl;
    // The items are taken out of the tree first, so that handling the drop does not walk a list
    // that changes.
    std::vector<std::unique_ptr<IPanelVisibleItem>> items;
    while (!m_children.empty()) items.push_back(TakeChild(m_children.front().get()));
    for (auto& item : items) {
        if (cell)
            item->DropOnCell(cell, m_flags);
        else
            item->CancelDrop(m_flags);
    }
    // The items go while the panel and the metrics it may own still exist.
    items.clear();
    DestroyWindow();
    delete this;
    // The panel is deleted by now; only the local host pointer may be used.
    if (host) host->EndBatchUpdate();
}

// ---- preview beside a list

CTHInfoPanel::CTHInfoPanel(const IToolbarMetrics* metrics, IThumbnailSource* source, const SThumbnailSettings& settings)
    : IPanelVisibleItem(nullptr), m_source(source) {
    InitThumbnailMetrics(m_ownMetrics, metrics, settings);
    // A smaller picture in the cell the metrics gave.
    if (metrics) m_ownMetrics.imageSize = metrics->Scale(6.0f);
    SetTreeMetrics(&m_ownMetrics);
}

CTHInfoPanel::~CTHInfoPanel() {
    DeleteChildren();
    if (GetSafeHwnd()) DestroyWindow();
}

bool CTHInfoPanel::ShowAt(HWND parent, POINT screen, std::unique_ptr<IPanelVisibleItem> item) {
    // One panel shows one item: a call while a window or a child exists is refused, and so is one
    // without metrics.
    if (!item || !m_ownMetrics.metrics || GetSafeHwnd() || !m_children.empty()) return false;
    m_layouter = MakePanelLayouter(&m_ownMetrics, 1);
    AddChild(std::move(item));
    // The item is brought up to date first, so that its layout is made from current content.
    for (auto& c : m_children) c->Update();
    m_layouter->Reset();
    for (auto& c : m_children) c->Layout(*m_layouter);
    SIZE size = m_layouter->Finish();
    size.cx = std::max(1, size.cx);
    size.cy = std::max(1, size.cy);
    m_size = size;
    m_buffer = std::make_unique<gfx::CBitmap>(size.cx, size.cy);
    // Drawn before the window is shown, so the first paint has a picture to copy.
    Draw();
    EnsureClass(kDraggedClass, CS_DROPSHADOW | CS_OWNDC, LoadCursor(nullptr, IDC_ARROW));
    const RECT place{screen.x, screen.y, screen.x + size.cx, screen.y + size.cy};
    if (!CreateEx(WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, kDraggedClass, "", WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                  place, parent)) {
        // With the item and the buffer gone, ShowAt can be called again after a failed creation.
        DeleteChildren();
        m_buffer.reset();
        return false;
    }
    ShowWindow(GetSafeHwnd(), SW_SHOWNOACTIVATE);
    UpdateWindow(GetSafeHwnd());
    return true;
}

void CTHInfoPanel::Draw() {
    // The flag keeps out the nested call when an item invalidates itself while it is painted;
    // without it the two would call each other endlessly.
    if (!m_buffer || m_drawing) return;
    m_drawing = true;
    {
        gfx::CGraphics g(*m_buffer);
        if (g.Ok()) PaintTree(*this, g, RECT{0, 0, m_buffer->Width(), m_buffer->Height()}, POINT{}, false);
    }
    m_drawing = false;
}

void CTHInfoPanel::InvalidateRect(const RECT&) {
    // An item that asks while it is drawn is drawn already.
    if (m_drawing) return;
    // The rectangle is ignored: the whole picture is drawn again into the buffer, and the window
    // copies it with its next paint.
    Draw();
    if (GetSafeHwnd()) ::InvalidateRect(GetSafeHwnd(), nullptr, FALSE);
}

void CTHInfoPanel::OnPaint(HDC hdc, const PAINTSTRUCT&) {
    gfx::CGraphics g(hdc);
    if (g.Ok() && m_buffer) g.DrawImage(*m_buffer, 0, 0);
}
