#include "layout/ImageCellPanel.h"

#include "layout/CellPanelDrag.h"
#include "layout/DefaultCellPanel.h"
#include "layout/GridCell.h"
#include "layout/GridHost.h"
#include "layout/GridPage.h"
#include "layout/PanelFullscreenHost.h"
#include "settings/TextHelpers.h"
#include "viewport/ImagePanelHost.h"
#include "viewport/TileImg.h"

bool SImageCellState::Read(std::string_view text) {
    std::string_view cursor = text;
    SImageCellState read;
    if (!ReadTextField(cursor, read.studyId)) return false;
    if (!ParseDecimalInt(cursor, read.series) || !ParseDecimalInt(cursor, read.stackIndex) ||
        !ParseDecimalInt(cursor, read.columns) || !ParseDecimalInt(cursor, read.rows))
        return false;
    if (read.series < 0 || read.stackIndex < 0) return false;
    // The panel refuses tile modes past its maximum; a peer's text is checked here too.
    if (read.columns < 1 || read.rows < 1 || int64_t{read.columns} * read.rows > CImagePanel::kMaxViews) return false;
    *this = std::move(read);
    return true;
}

void SImageCellState::Write(std::string& out) const {
    WriteTextField(out, studyId);
    WriteIntField(out, series);
    WriteIntField(out, stackIndex);
    WriteIntField(out, columns);
    WriteIntField(out, rows);
}

CImageCellPanel::CImageCellPanel() : m_panel(std::make_unique<CImagePanel>()) {}

CImageCellPanel::~CImageCellPanel() {
    if (m_panel->IsPanelMaximized()) m_panel->Restore();
    m_panel->SetCell(nullptr);
    m_panel->SetContainer(nullptr);
    if (IGridHost* host = GetGridHost(); host && m_toldActive) host->SetActiveImagePanel(nullptr);
    m_panel.reset();
}

bool CImageCellPanel::Create(CGridPage& page, const SImageCellState& state, const SCellImages& images) {
    if (!page.GetSafeHwnd()) return false;
    if (!m_panel->Create(page.GetSafeHwnd(), page.GetClientRect())) return false;
    ShowWindow(m_panel->GetSafeHwnd(), SW_HIDE);
    m_state = state;
    m_study = images.study;
    m_panel->m_nDisplayState = GetDisplayKind();
    for (CDcvImage* image : images.images) {
        auto tile = std::make_unique<CTileImg>();
        tile->AttachImage(image, m_panel.get());
        m_panel->AddTile(std::move(tile));
    }
    m_panel->m_bIsStack = 1;
    if (!m_panel->SetTileMode(state.columns, state.rows, 0, true, false)) return false;
    m_panel->ScrollToImage(state.stackIndex, false, 0, false);
    return true;
}

bool CImageCellPanel::WriteState(std::string& out, int) {
    SImageCellState now = m_state;
    now.stackIndex = m_panel->m_nStackIndex;
    if (m_panel->m_nTileCols >= 1 && m_panel->m_nTileRows >= 1 && !m_panel->m_bMaximized) {
        now.columns = m_panel->m_nTileCols;
        now.rows = m_panel->m_nTileRows;
    }
    now.Write(out);
    return true;
}

void CImageCellPanel::SetGridCell(CGridCell* cell, CGridPage* page) {
    if (!cell && m_panel->IsPanelMaximized()) m_panel->Restore();
    m_cell = cell;
    m_page = cell ? page : nullptr;
    m_panel->m_bHasGridCell = cell != nullptr;
    m_panel->SetCell(cell ? static_cast<IPanelCell*>(this) : nullptr);
    m_panel->SetContainer(cell ? static_cast<IPanelContainer*>(this) : nullptr);
}

void CImageCellPanel::OnActivated() {
    if (IGridHost* host = GetGridHost()) host->SetActiveImagePanel(this);
    m_toldActive = true;
    ImagePanelHostOrDefault().SetActivePanel(m_panel.get());
}

void CImageCellPanel::OnCellDeactivated(CGridCell*) {
    // The application has another panel now.
    m_toldActive = false;
    m_panel->OnCellDeactivated();
}

void CImageCellPanel::CopyMaximizeState(int mode) {
    if (mode && m_cell && m_cell->GetContent() == this) m_panel->Maximize(mode == 1, nullptr);
}

void CImageCellPanel::OnLeaving() {
    m_panel->StopCine();
    if (m_panel->IsPanelMaximized()) m_panel->Restore();
}

void CImageCellPanel::SelectImageIndex(int index) {
    if (index >= 0) m_panel->ScrollToImage(index, false, 0, false);
}

void CImageCellPanel::StartPanelDrag() {
    if (m_cell) CCellPanelDrag::Start(m_cell);
}

void CImageCellPanel::OnPanelPressed() {
    // Through the protocol, so that the cell active before loses its mark.
    if (m_cell && !m_cell->IsActive()) m_cell->Activate(true);
}

CQVPanel* CImageCellPanel::GetLinkedPanel(int direction) const {
    if (!m_cell) return nullptr;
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
    SetWindowPos(panel.GetSafeHwnd(), nullptr, 0, 0, page.Width(), page.Height(), SWP_NOACTIVATE | SWP_SHOWWINDOW);
    BringWindowToTop(panel.GetSafeHwnd());
}

void CImageCellPanel::RestorePanel(CQVPanel&) {
    if (m_carried) {
        m_carried = false;
        if (IPanelFullscreenHost* fullscreen = GetPanelFullscreenHost()) fullscreen->ReleasePanel(m_panel->GetSafeHwnd());
    }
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

std::unique_ptr<ICellPanel> CImageCellPanelFactory::MakePanel(CGridPage& page, std::string_view kind,
                                                              std::string_view state, const SourceList* sources) {
    if (kind == "base") return CreateBasePanel(page, kind, state, sources);
    if (kind != "image" || !page.GetSafeHwnd()) return nullptr;
    SImageCellState read;
    if (!read.Read(state)) return nullptr;
    SCellImages images;
    if (!m_source.FindSeries(read.studyId, read.series, images)) return nullptr;
    auto panel = std::make_unique<CImageCellPanel>();
    if (!panel->Create(page, read, images)) return nullptr;
    if (sources) *panel->GetSources() = *sources;
    return panel;
}
