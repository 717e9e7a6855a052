/*
 * Shows the current page of the print window and turns mouse and menu input into edits of the
 * window's page model. The panel keeps no page state of its own: cells, page rectangle, list and
 * selection are asked from the window each time. The window gives rectangles in its own
 * coordinates, so they are shifted by the corner of the preview box before they are drawn or
 * compared with a mouse position. Changes of the model are followed by a repaint through the
 * window.
 */
#include "print/PrintPreviewPanel.h"

#include "platform/Graphics.h"
#include "print/PrintWindow.h"
#include "widgets/ToolbarMetrics.h"

namespace {

// Subtracts the origin: a cell at 120 in the window with the box at 100 lies at 20 in the panel.
RECT Shifted(RECT r, POINT by) { return OffsetRectBy(r, -by.x, -by.y); }

POINT BoxOrigin(const CPrintWnd& window) {
    const RECT box = window.PreviewBox();
    return POINT{box.left, box.top};
}

}  // namespace

CPrintPreviewPanel::CPrintPreviewPanel(IToolbarMetrics* metrics, CPrintWnd& window)
    : CPreviewPanel(metrics), m_window(window) {
    SetDescriptionText("Preview image tools");
}

// The areas are a snapshot of the cells, so they have to be built again when the page, the grid,
// the list or the panel's size changes. Old areas go first, or they would pile up under the new
// ones. Blank tiles get no area, but the index stays the cell's number on the page.
void CPrintPreviewPanel::Rebuild() {
    Trackers().RemoveAll();
    const RECT client = GetClientRect();
    Trackers().SetClientSize(SIZE{client.right - client.left, client.bottom - client.top});
    const std::vector<RECT> cells = m_window.PreviewCells();
    const POINT origin = BoxOrigin(m_window);
    for (size_t i = 0; i < cells.size(); ++i)
        if (m_window.m_model.Figure(static_cast<int>(i)) != nullptr)
            PreviewMouseTracking::AddCellArea(*this, static_cast<int>(i), Shifted(cells[i], origin));
}

CFigureData* CPrintPreviewPanel::GetFigure(int tile) { return m_window.m_model.Figure(tile); }

bool CPrintPreviewPanel::HasTileMenu(int tile) { return GetFigure(tile) != nullptr; }

// The ids are the ones OnTileTool switches on; an entry without a case there does nothing when
// chosen.
void CPrintPreviewPanel::CollectTileMenuItems(std::vector<CTQChoiceMenu::SEntry>& items) {
    SetDescriptionText("Preview image tools");
    items.push_back({kResetLight, "Reset window/level", kResetLight});
    items.push_back({kFitTo, "Set fit to window", kFitTo});
    items.push_back({kMoveBackward, "Move backward", kMoveBackward, true});
    items.push_back({kMoveForward, "Move forward", kMoveForward});
    items.push_back({kDeleteSelected, "Delete selected image", kDeleteSelected, true});
    items.push_back({kDeleteAll, "Delete all images", kDeleteAll});
}

// Inside the areas' own handling: the areas stay as they are.
void CPrintPreviewPanel::SelectTile(int tile, bool) { m_window.SelectCellOnly(tile); }

int CPrintPreviewPanel::GetSelectedTile() { return m_window.m_model.SelectedTile(); }

RECT CPrintPreviewPanel::GetTileRect(int tile) {
    const std::vector<RECT> cells = m_window.PreviewCells();
    // Nothing selected is tile -1, which gets an empty rectangle here.
    if (tile < 0 || tile >= static_cast<int>(cells.size())) return RECT{};
    return Shifted(cells[static_cast<size_t>(tile)], BoxOrigin(m_window));
}

void CPrintPreviewPanel::OnTilePress(POINT at) {
    // A press on the page selects its tile (none outside the cells).
    const RECT page = Shifted(m_window.PreviewPage(), BoxOrigin(m_window));
    // A press beside the page keeps the selection, while one on the page's margin or header finds
    // no cell below and clears it.
    if (at.x < page.left || at.x >= page.right || at.y < page.top || at.y >= page.bottom) return;
    const std::vector<RECT> cells = m_window.PreviewCells();
    const POINT origin = BoxOrigin(m_window);
    int hit = -1;
    for (size_t i = 0; i < cells.size(); ++i) {
        const RECT cell = Shifted(cells[i], origin);
        // Right and bottom edges are left out, so a press on the edge two cells share hits just
        // one. A blank tile can be hit as well; the model's edits check the list position
        // themselves.
        if (at.x >= cell.left && at.x < cell.right && at.y >= cell.top && at.y < cell.bottom) hit = static_cast<int>(i);
    }
    if (hit != m_window.m_model.SelectedTile()) m_window.SelectTile(hit);
}

// Returns true with images in the list even when the first or last page stops the paging; only an
// empty list gives false.
bool CPrintPreviewPanel::OnPanelWheel(int delta) {
    if (m_window.m_model.Count() == 0) return false;
    if (m_window.m_model.Wheel(delta)) m_window.Repaint();
    return true;
}

// The model's answers are not looked at: an edit it refuses, such as moving the first image
// backward, just leads to a repaint of the same page.
void CPrintPreviewPanel::OnTileTool(int id) {
    CPrintPageModel& model = m_window.m_model;
    switch (id) {
        case kResetLight: ResetTileLight(); break;
        case kFitTo: FitTileToWindow(); break;
        case kMoveBackward: model.MoveSelectedBackward(); break;
        case kMoveForward: model.MoveSelectedForward(); break;
        case kDeleteSelected: model.DeleteSelected(); break;
        case kDeleteAll: model.Clear(); break;
        default: return;
    }
    m_window.Repaint();
}

void CPrintPreviewPanel::PaintPanel(gfx::CGraphics& g, SIZE client) {
    g.FillRectangle(gfx::Color(255, 60, 60, 60), gfx::RectF{0, 0, float(client.cx), float(client.cy)});
    const POINT origin = BoxOrigin(m_window);
    const RECT framePage = m_window.PreviewPage();
    if (framePage.right <= framePage.left || framePage.bottom <= framePage.top) return;
    const RECT page = Shifted(framePage, origin);
    const gfx::RectF pageArea{float(page.left), float(page.top), float(page.right - page.left),
                              float(page.bottom - page.top)};
    const CPrintPageModel& model = m_window.m_model;
    // An empty list still has one page, drawn here as a white sheet with a hint instead of through
    // RenderPage.
    if (model.Count() == 0) {
        g.FillRectangle(gfx::Color(255, 255, 255, 255), pageArea);
        gfx::StringFormat format;
        format.align = gfx::StringAlignment::Center;
        format.lineAlign = gfx::StringAlignment::Center;
        g.DrawString("Add images", Metrics()->GetFont(), pageArea, format, gfx::Color(255, 90, 90, 90));
        return;
    }
    // A copy, so that the values set for the screen do not reach the settings shared with the
    // window.
    SPageRenderSettings shown = m_window.m_settings;
    // The page number counts pages of the model's grid; with another grid RenderPage would start
    // at a different image.
    shown.grid = model.Grid();
    shown.printing = false;
    shown.selectedTile = model.SelectedTile();
    shown.metricsUnit = Metrics()->Scale(1.0f);
    // The margins are asked for with the page in window coordinates, while the drawing takes the
    // shifted one; both have the same size.
    RenderPage(g, model.Figures(), model.Page(), page, m_window.PageMarginsFor(framePage), shown);
}
