#pragma once
// The text drag of a window that a reader can drag away: a page view, the
// drag area of a report page in a grid cell. While the text is dragged the
// panel of the cell it comes from is marked busy, so that it refuses a drop
// of its own text; a move that lands elsewhere closes that panel in its old
// cell.

#include <memory>
#include <string>

#include "platform/Types.h"

// The grid cell a dragged panel comes from, as the drag sees it.
class IDragSourceCell {
public:
    // The window of the panel the cell shows; null for the cell's default one.
    virtual HWND CellPanel() = 0;
    // The busy mark of a panel of the cell.
    virtual void SetPanelBusy(HWND panel, bool busy) = 0;
    virtual bool IsPanelBusy(HWND panel) = 0;
    // Takes the panel out of the cell, which shows its default panel again.
    virtual void TakeOutPanel() = 0;

protected:
    ~IDragSourceCell() = default;
};

class CDragTab {
public:
    // Drags `text` from `source`, whose left button is down, with the effects
    // copy and move (DoDragText); answers the drop's effect. A move closes
    // the source cell's panel unless the drop cleared its busy mark.
    int StartDrag(HWND source, const std::string& text);
    // Clears the busy mark and, when the cell shows a panel, takes it out,
    // hides and disables its window and posts it WM_CLOSE; the mixin is in
    // no cell afterwards.
    void CloseSourcePanel();

    // The cell the mixin's window is shown in (null: none; not owned).
    void SetDragCell(IDragSourceCell* cell) { m_cell = cell; }
    IDragSourceCell* DragCell() const { return m_cell; }
    const std::string& DragText() const { return m_dragText; }
    bool IsDragging() const { return m_dragging != 0; }

protected:
    // The drag's own loop may end the window that owns the mixin (the
    // application's end while a text is dragged): the drag then touches
    // nothing of it afterwards.
    ~CDragTab() { *m_alive = false; }

private:
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::string m_dragText;
    int m_dragging = 0;
    IDragSourceCell* m_cell = nullptr;
    HWND m_sourcePanel = nullptr;  // the source cell's panel during a drag
};
