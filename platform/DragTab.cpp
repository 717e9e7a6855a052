#include "platform/DragTab.h"

#include "platform/DragDrop.h"
#include "platform/Window.h"

int CDragTab::StartDrag(HWND source, const std::string& text) {
    m_dragText = text;
    m_dragging = 1;
    m_sourcePanel = m_cell ? m_cell->CellPanel() : nullptr;
    if (m_sourcePanel) m_cell->SetPanelBusy(m_sourcePanel, true);
    const std::shared_ptr<bool> alive = m_alive;
    const int effect = DoDragText(source, text, DROPEFFECT_COPY | DROPEFFECT_MOVE);
    if (!*alive) return effect;
    if (m_sourcePanel && !m_cell) {
        // The holder took the mixin out of its cell while the text was
        // dragged (the drop replaced its panel there): nothing of the cell
        // is left to close.
    } else if (effect & DROPEFFECT_MOVE) {
        // Still busy: the text went elsewhere, so the panel leaves its cell.
        if (!m_sourcePanel || m_cell->IsPanelBusy(m_sourcePanel))
            CloseSourcePanel();
        else
            m_cell->SetPanelBusy(m_sourcePanel, false);
    } else if (m_sourcePanel) {
        m_cell->SetPanelBusy(m_sourcePanel, false);
    }
    m_sourcePanel = nullptr;
    m_dragging = 0;
    return effect;
}

void CDragTab::CloseSourcePanel() {
    if (m_cell) {
        if (m_sourcePanel) m_cell->SetPanelBusy(m_sourcePanel, false);
        if (HWND panel = m_cell->CellPanel()) {
            m_cell->TakeOutPanel();
            ShowWindow(panel, SW_HIDE);
            EnableWindow(panel, FALSE);
            PostMessage(panel, WM_CLOSE, 0, 0);
        }
        m_sourcePanel = nullptr;
    }
    m_cell = nullptr;
}
