/*
 * Connects the viewport's image panel to the layout grid in both directions. A panel is filled by
 * Create or CloneFor and then attached with SetGridCell, which installs this object as the
 * callback for neighbours, presses, drags, maximising and restoring. Cell and page are borrowed
 * pointers that are null while the panel is detached, so the methods that need them test them
 * first. A maximised panel has to be restored before it is detached, because RestorePanel works on
 * that cell and page. SyncLinkedCellPanels runs the copying into linked cells for the active
 * panel.
 */
#include "layout/ImageCellPanel.h"

#include <algorithm>

#include "layout/CellPanelDrag.h"
#include "layout/DefaultCellPanel.h"
#include "layout/GridCell.h"
#include "layout/GridHost.h"
#include "layout/GridPage.h"
#include "layout/ImageDocument.h"
#include "layout/PanelFrame.h"
#include "layout/PanelFullscreenHost.h"
#include "viewport/ImagePanelHost.h"
#include "viewport/SpineLabelRegistry.h"
#include "viewport/TileImg.h"

namespace {
// More cells than a page can hold mean the links loop.
constexpr size_t kMaxLinkedCells = 1024;
}  // namespace

CImageCellPanel::CImageCellPanel() : m_panel(std::make_unique<CImagePanel>()) {}

// The panel must not be null, since the other methods use it without a test; CloneFor checks the
// copy before it comes here.
CImageCellPanel::CImageCellPanel(std::unique_ptr<CImagePanel> panel) : m_panel(std::move(panel)) {}

// Restore comes first, while the container callback is still set, and the callbacks are cleared
// next so that the panel cannot call into an object being destroyed. The host is told only when
// this panel was the active one. The panel is deleted explicitly because, as the first member
// declared, it would otherwise outlive the others.
CImageCellPanel::~CImageCellPanel() {
    if (m_panel->IsPanelMaximized()) m_panel->Restore();
    m_panel->SetCell(nullptr);
    m_panel->SetContainer(nullptr);
    if (IGridHost* host = GetGridHost(); host && m_toldActive) host->SetActiveImagePanel(nullptr);
    m_panel.reset();
}

bool CImageCellPanel::Create(CGridPage& page, const SPanelStateRead& read, IImageDocumentLookup* lookup) {
    if (!page.GetSafeHwnd()) return false;
    CImagePanel::SCreation values;
    values.columns = read.columns;
    values.rows = read.rows;
    values.restored = read.restored;
    values.stackIndex = read.stackIndex;
    values.cineSpeed = read.cineSpeed;
    values.cineMode = read.cineMode;
    values.cineStep = read.cineStep;
    values.unify = read.unify;
    values.view = read.zoom;
    // GetDisplayKind gives 3 here, the number SyncLinkedCellPanels compares the active panel's
    // display state with.
    values.displayState = GetDisplayKind();
    // Set before the window is made, so that the lookup is already in place during
    // CreateForFigures.
    m_panel->m_pSeriesNaming = lookup;
    if (!m_panel->CreateForFigures(page.GetSafeHwnd(), page.GetClientRect(), read.figures, values)) return false;
    // Takes the first figure that has an image: if figure 0 has none and figure 1 does, figure 1
    // names the study.
    CDcvImage* first = read.figures.empty() ? nullptr : read.figures.front().image;
    for (const SPanelFigure& figure : read.figures)
        if (!first && figure.image) first = figure.image;
    // The series and image ids are needed only for the call; the study id is what the panel keeps.
    std::string series, image;
    if (first && lookup) lookup->GetImageUids(*first, m_studyId, series, image);
    SSourceEntry named;
    if (first && lookup && lookup->NameSeriesOf(*first, named)) m_study = named.study;
    return true;
}

bool CImageCellPanel::WriteState(std::string& out, int mode) {
    m_panel->WriteStateLine(out, mode == 1 ? 1 : 0);
    return !out.empty();
}

// A null cell detaches the panel. It is restored before m_cell and m_page change, because
// RestorePanel uses both to clear the page's maximised cell and to put the window back. The page
// is ignored without a cell, so m_page is set only while m_cell is.
void CImageCellPanel::SetGridCell(CGridCell* cell, CGridPage* page) {
    if (!cell && m_panel->IsPanelMaximized()) m_panel->Restore();
    m_cell = cell;
    m_page = cell ? page : nullptr;
    m_panel->m_bHasGridCell = cell != nullptr;
    m_panel->SetCell(cell ? static_cast<IPanelCell*>(this) : nullptr);
    m_panel->SetContainer(cell ? static_cast<IPanelContainer*>(this) : nullptr);
}

int CImageCellPanel::GetMonitorIndex() const { return m_page ? GetMonitorOfPanel(this) : -1; }

void CImageCellPanel::OnActivated() {
    if (IGridHost* host = GetGridHost()) host->SetActiveImagePanel(this);
    // Remembered so that the destructor knows whether the host still has to be told that the
    // active panel is gone.
    m_toldActive = true;
    ImagePanelHostOrDefault().SetActivePanel(m_panel.get());
}

void CImageCellPanel::OnCellDeactivated(CGridCell*) {
    // The application has another panel now.
    m_toldActive = false;
    m_panel->OnCellDeactivated();
}

void CImageCellPanel::CopyMaximizeState(int mode) {
    // Mode 1 maximises in the page and any other non-zero mode over the monitor, matching
    // GetMaximizeMode. The panel must already be the content of its cell, otherwise nothing
    // happens.
    if (mode && m_cell && m_cell->GetContent() == this) m_panel->Maximize(mode == 1, nullptr);
}

void CImageCellPanel::OnLeaving() {
    m_panel->StopCine();
    if (m_panel->IsPanelMaximized()) m_panel->Restore();
}

void CImageCellPanel::SelectImageIndex(int index) {
    // A negative index means no selection and leaves the stack where it is.
    if (index >= 0) m_panel->ScrollToImage(index, false, 0, false);
}

bool CImageCellPanel::StartPanelDrag(bool copy) {
    return m_cell && CCellPanelDrag::Start(m_cell, copy) != nullptr;
}

std::unique_ptr<ICellPanel> CImageCellPanel::CloneFor(CGridPage& page) {
    // Each tile's own state (window, zoom and pan from the view's centre,
    // orientation, annotations), the tile grid, stack place, cine, stack
    // mode, series references and inset come over as they are.
    if (!page.GetSafeHwnd()) return nullptr;
    // The window is made on the target page, which may differ from this panel's page. The clone
    // belongs to no cell until the caller places it.
    std::unique_ptr<CImagePanel> copy = m_panel->CloneToNewPanel(page.GetSafeHwnd(), page.GetClientRect());
    if (!copy) return nullptr;
    // Plain new, because make_unique cannot reach the private constructor.
    std::unique_ptr<CImageCellPanel> clone(new CImageCellPanel(std::move(copy)));
    clone->m_studyId = m_studyId;
    clone->m_study = m_study;
    return clone;
}

int CImageCellPanel::CloneIntoLinkedCells() {
    if (!m_cell || !m_page || !m_page->GetSafeHwnd()) return 0;
    // Left links first, then right links; each cell once.
    std::vector<CGridCell*> linked;
    // The chain is collected in full before any panel is replaced. Links may form a ring: with A
    // to B to C and back to A, the left walk from A finds B and C, and the right walk stops at
    // once on C, which is already listed.
    for (const bool left : {true, false}) {
        CGridCell* cell = m_cell;
        for (size_t steps = 0; steps < kMaxLinkedCells; ++steps) {
            cell = left ? cell->GetLinkedCell() : cell->GetLinkedFrom();
            if (!cell || cell == m_cell || std::find(linked.begin(), linked.end(), cell) != linked.end()) break;
            linked.push_back(cell);
        }
    }
    int placed = 0;
    for (CGridCell* cell : linked) {
        CGridPage* page = cell->GetPage();
        std::unique_ptr<ICellPanel> clone = page ? CloneFor(*page) : nullptr;
        // When no copy can be made, the cell keeps the panel it has and is not counted.
        if (!clone) continue;
        // The old panel stops its cine and leaves the maximised state while it is still in its
        // cell; only then is it swapped out and destroyed.
        if (ICellPanel* old = cell->GetContent()) old->OnLeaving();
        cell->SetPanel(std::move(clone)).reset();
        ++placed;
    }
    return placed;
}

bool CImageCellPanel::AppendImagesOf(ICellPanel& other) {
    auto* source = dynamic_cast<CImageCellPanel*>(&other);
    if (source == nullptr || source == this) return false;
    // A merge that adds nothing counts as a failure, and the views are not redrawn.
    if (m_panel->MergeFrom(*source->m_panel) == 0) return false;
    m_panel->InvalidateViews();
    return true;
}

void CImageCellPanel::OnPanelPressed() {
    // Through the protocol, so that the cell active before loses its mark.
    if (m_cell && !m_cell->IsActive()) m_cell->Activate(true);
}

CQVPanel* CImageCellPanel::GetLinkedPanel(int direction) const {
    if (!m_cell) return nullptr;
    // Direction 0, a missing link, a cell linked to itself and a cell with another kind of content
    // all give null.
    CGridCell* other = direction < 0 ? m_cell->GetLinkedCell() : direction > 0 ? m_cell->GetLinkedFrom() : nullptr;
    if (!other || other == m_cell) return nullptr;
    auto* content = dynamic_cast<CImageCellPanel*>(other->GetContent());
    return content ? content->m_panel.get() : nullptr;
}

void CImageCellPanel::MaximizePanel(CQVPanel& panel, bool inPage) {
    if (!m_page || !m_page->GetSafeHwnd() || !panel.GetSafeHwnd()) return;
    if (!inPage) {
        // The whole monitor: the application's full-screen window carries the
        // panel. Without one the panel goes back to being a panel of its cell.
        IPanelFullscreenHost* fullscreen = GetPanelFullscreenHost();
        m_carried = fullscreen && fullscreen->CarryPanel(panel.GetSafeHwnd(), m_page->GetSafeHwnd());
        if (!m_carried) panel.Restore();
        return;
    }
    const RECT page = m_page->GetClientRect();
    m_page->SetMaximizedCell(m_cell);
    // The panel is a child of the page, so 0, 0 is the page's own corner. It is then raised above
    // its siblings, which would otherwise cover it.
    SetWindowPos(panel.GetSafeHwnd(), nullptr, 0, 0, page.Width(), page.Height(), SWP_NOACTIVATE | SWP_SHOWWINDOW);
    BringWindowToTop(panel.GetSafeHwnd());
}

void CImageCellPanel::RestorePanel(CQVPanel&) {
    if (m_carried) {
        // Cleared before ReleasePanel, so that a call leading back here would not release the
        // panel twice.
        m_carried = false;
        if (IPanelFullscreenHost* fullscreen = GetPanelFullscreenHost()) fullscreen->ReleasePanel(m_panel->GetSafeHwnd());
    }
    // The mark is removed only if it names this cell; another maximised cell keeps its state.
    if (m_page && m_page->GetMaximizedCell() == m_cell) m_page->SetMaximizedCell(nullptr);
    if (m_cell) {
        m_cell->Invalidate();
        // The panel still counts as maximised until the base clears its
        // flag, and the cell leaves a detached panel alone: place it here.
        const RECT target = m_cell->GetPanelRect();
        if (HWND hwnd = m_panel->GetSafeHwnd())
            SetWindowPos(hwnd, nullptr, target.left, target.top, target.Width(), target.Height(),
                         SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    }
    if (m_page && m_page->GetSafeHwnd()) m_page->UpdateNow();
}

void SyncLinkedCellPanels() {
    CImagePanel* active = ImagePanelHostOrDefault().GetActivePanel();
    if (active == nullptr || active->m_nDisplayState != 3) return;
    auto* content = dynamic_cast<CImageCellPanel*>(active->GetCell());
    if (content == nullptr || content->GetGridCell() == nullptr || content->GetGridCell()->GetPage() == nullptr) return;
    IGridHost* host = GetGridHost();
    // Begin and End must stay paired, so no early return may be added between them.
    if (host) host->BeginBatchUpdate();
    // The copies have to exist before the spine label groups are applied again, or their tiles
    // would go without labels.
    content->CloneIntoLinkedCells();
    ReapplySpineLabelGroups();
    for (CTileImg* tile : active->GetTiles())
        if (tile != nullptr) tile->CheckFigureTextChanged();
    active->RebindViews(false);
    if (host) host->EndBatchUpdate();
}
