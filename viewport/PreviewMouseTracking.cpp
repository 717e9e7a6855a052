/*
 * Turns mouse drags over one cell of a preview panel into changes of the cell's window, pan or
 * zoom. An area holds three actions in slots 1, 4 and 5. An action's Begin stores the press point
 * and the state of the figure shown, and its Move then passes the panel the total change since the
 * press, so rounding does not build up from one move to the next. The area also decides which
 * points belong to it and passes a new cell rectangle on to its actions.
 */
#include "viewport/PreviewMouseTracking.h"

#include <algorithm>
#include <cmath>

#include "platform/Display.h"
#include "platform/MessageQueue.h"
#include "viewport/ImagePanelHost.h"
#include "viewport/TrackerManager.h"
#include "widgets/ToolbarMetrics.h"

namespace PreviewMouseTracking {

namespace {

bool Held(int vk) { return (GetKeyState(vk) & 0x8000) != 0; }

// The limit comes before the cast because converting a double outside the int32_t range is
// undefined.
int32_t ClampToInt(double v) { return static_cast<int32_t>(std::clamp(v, -1e9, 1e9)); }

}  // namespace

// ---- the actions

// Each drag is measured from where its button went down.

bool CBackgroundLight::Begin(POINT) {
    m_panel.SelectCell(m_index, m_nBeginExtra);
    m_start = m_ptPress;
    SCellFigure figure;
    // Without a figure the flag stays false and Move ignores the whole drag.
    m_bHaveStart = m_panel.GetCellFigure(m_index, figure);
    if (m_bHaveStart) {
        m_dStartWidth = figure.width;
        m_dStartCentre = figure.centre;
    }
    return false;
}

void CBackgroundLight::Move(POINT point) {
    const int width = m_rcCell.right - m_rcCell.left;
    if (!m_bHaveStart || width <= 0) return;
    // Converted to double before subtracting, so distant coordinates cannot overflow.
    double dx = double(point.x) - m_start.x, dy = double(point.y) - m_start.y;
    // With Shift, 50 pixels in a cell 200 wide count as 1.0 instead of 0.25.
    if (Held(VK_SHIFT)) dx *= 4, dy *= 4;
    // Both by the width: a drag across the cell is the whole range either way.
    m_panel.ShiftCellLight(m_index, dx / width, dy / width, m_dStartWidth, m_dStartCentre);
}

bool CBackgroundMove::Begin(POINT) {
    m_panel.SelectCell(m_index, m_nBeginExtra);
    // Comes before GetCellFigure: it may turn a fitted figure into zoom 1.0 at offset 0, and the
    // drag must start from those values.
    m_panel.BeginCellDrag(m_index);
    m_start = m_ptPress;
    SCellFigure figure;
    m_startOffset = m_panel.GetCellFigure(m_index, figure) ? figure.offset : POINT{0, 0};
    return false;
}

void CBackgroundMove::Move(POINT point) {
    const POINT delta{ClampToInt(double(point.x) - m_start.x), ClampToInt(double(point.y) - m_start.y)};
    m_panel.MoveCellImage(m_index, delta, m_startOffset);
}

bool CBackgroundZoom::Begin(POINT) {
    m_panel.SelectCell(m_index, m_nBeginExtra);
    m_panel.BeginCellDrag(m_index);
    m_start = m_ptPress;
    m_lastY = m_start.y;
    SCellFigure figure;
    const bool shown = m_panel.GetCellFigure(m_index, figure);
    // The factor k multiplies this start value, so a zoom of zero or less could never grow; 1.0
    // replaces it.
    m_dStartZoom = shown && figure.zoom > 0 ? figure.zoom : 1.0;
    m_startOffset = shown ? figure.offset : POINT{0, 0};
    if (!m_panel.GetZoomAnchor(m_index, m_start, m_dAnchorX, m_dAnchorY)) m_dAnchorX = m_dAnchorY = 0;
    const IToolbarMetrics* metrics = m_panel.GetToolbarMetrics();
    // At least 1, because Move divides by it.
    m_unit = metrics != nullptr ? std::max(metrics->Scale(1.0f), 1) : 32;
    return false;
}

void CBackgroundZoom::Move(POINT point) {
    if (point.y == m_lastY) return;
    m_lastY = point.y;
    // Eight units up double the zoom and eight down halve it: with a unit of 32, 256 pixels up
    // give k = 2 and 256 down give 0.5.
    const double k = std::exp2((double(m_start.y) - point.y) / (8.0 * m_unit));
    m_panel.ZoomCellImage(m_index, m_dAnchorX, m_dAnchorY, k, m_dStartZoom, m_startOffset);
}

// ---- the areas

CBackgroundArea::CBackgroundArea(IPreviewPanel& panel, int index, const RECT& cell)
    : m_panel(panel), m_index(index), m_rcCell(cell) {
    SetSlot(1, std::make_unique<CBackgroundLight>(panel, *this, index, cell));
    SetSlot(4, std::make_unique<CBackgroundMove>(panel, *this, index, cell));
    Slot(4)->SetRevertTool(true);
    SetSlot(5, std::make_unique<CBackgroundZoom>(panel, *this, index, cell));
    for (int mask : {1, 4, 5}) Slot(mask)->SetManager(this);
}

CBackgroundArea::~CBackgroundArea() = default;

void CBackgroundArea::SetCellRect(const RECT& cell) {
    m_rcCell = cell;
    // Each action has its own copy of the rectangle, and the light drag divides by its width.
    for (int mask : {1, 4, 5}) GetAction(mask)->SetCell(cell);
}

void CBackgroundArea::UpdateBounds() { m_dragThreshold = DragThresholdOf(m_panel.GetToolbarMetrics()); }

void CSaveImageBackgroundArea::UpdateBounds() {
    CBackgroundArea::UpdateBounds();
    SetCellRect(m_panel.GetCellRect(m_index));
}

int CBackgroundArea::ClassifyRect(const RECT& rect) const { return ClassifyTrackerRect(m_rcCell, rect); }

ITrackerObjectAction* CBackgroundArea::HitTest(int, POINT point, int64_t, int& score, bool& setCursor) {
    // The cell is tested only while no action runs, so a drag that leaves the cell still reaches
    // this area. Right and bottom edges are excluded, so adjoining cells share no pixel.
    if (!m_running && (point.x < m_rcCell.left || point.x >= m_rcCell.right || point.y < m_rcCell.top ||
                       point.y >= m_rcCell.bottom))
        return nullptr;
    if (!m_running) ChooseCandidate();
    score = 0;
    setCursor = m_candidate != nullptr || m_running != nullptr;
    return this;
}

bool CBackgroundArea::TakeItemList() const {
    // The cast relies on the constructor filling the slots with CBackgroundAction objects only.
    return m_running != nullptr && static_cast<const CBackgroundAction*>(m_running)->TakeItemList();
}

void CBackgroundArea::OnShortRightClick(POINT) { m_panel.ShowCellMenu(m_index); }

void CBackgroundArea::OnRightPress(POINT, int64_t extra) {
    // The press is the cell's: the frame opens no menu of its own.
    ImagePanelHostOrDefault().ClearPendingRightClick();
    m_panel.SelectCell(m_index, extra);
}

CBackgroundArea* AddCellArea(IPreviewPanel& panel, int index, const RECT& cell) {
    auto* area = new CBackgroundArea(panel, index, cell);
    panel.GetTrackerManager().AddTracker(area);
    return area;
}

}  // namespace PreviewMouseTracking
