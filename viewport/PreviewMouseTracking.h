#pragma once
// The mouse of a preview panel's cells (the print window's pages, the
// save-image window's picture): the gestures of a tile view's background
// adjust the stored figure a cell shows. A right drag changes its window
// (across) and level (down), a left drag pans it, a drag with both buttons
// zooms it about the pressed point, and a short right click selects the cell
// and opens its menu. One area per cell, registered with the panel's tracker
// manager, which frees it when it removes it. The press, the drag threshold
// and the end rules are those of the tile view's background area
// (viewport/MouseDragArea.h).
//
// The figure arithmetic the panel runs for the areas is that of
// annotations/PreviewFigureOps.h (over the stored figures, which this folder
// does not know). User-interface thread.
#include <cstdint>
#include <memory>

#include "viewport/MouseDragArea.h"

class CTrackerManager;
class IToolbarMetrics;

namespace PreviewMouseTracking {

// What a drag starts from: the window, the zoom and the pan offset of the
// figure a cell shows.
struct SCellFigure {
    double width = 0, centre = 0;
    double zoom = 1.0;
    POINT offset{};
};

// What the areas need of the preview panel they sit on. Each cell operation
// works on the figure the cell shows, does nothing without one, and
// repaints the cell.
class IPreviewPanel {
public:
    // The cell becomes the selected one (extra: the message's extra value).
    virtual void SelectCell(int index, int64_t extra) = 0;
    // The cell's menu, at the pointer.
    virtual void ShowCellMenu(int index) = 0;
    // The state of the figure the cell shows; false without one.
    virtual bool GetCellFigure(int index, SCellFigure& out) = 0;
    // Window and level from the start of a drag by the fractions of the
    // cell width moved (ShiftFigureLight).
    virtual void ShiftCellLight(int index, double dx, double dy, double startWidth, double startCentre) = 0;
    // A fitted figure turns into explicit zoom 1.0 at offset 0 before a pan
    // or a zoom (BeginFigureExplicitZoom).
    virtual void BeginCellDrag(int index) = 0;
    // The offset from the start of a pan by the pointer's delta in panel
    // pixels (MoveFigureImage).
    virtual void MoveCellImage(int index, POINT delta, POINT startOffset) = 0;
    // Zoom k times the start zoom, the anchor staying put (ZoomFigureImage).
    virtual void ZoomCellImage(int index, double anchorX, double anchorY, double k, double startZoom,
                               POINT startOffset) = 0;
    // The anchor of a zoom pressed at the point (FigureAnchorAt); false
    // without a figure.
    virtual bool GetZoomAnchor(int index, POINT point, double& x, double& y) = 0;
    // The cell's rectangle (panel client pixels).
    virtual RECT GetCellRect(int index) = 0;
    // The panel's metrics (may be null) and its tracker manager.
    virtual const IToolbarMetrics* GetToolbarMetrics() = 0;
    virtual CTrackerManager& GetTrackerManager() = 0;

protected:
    ~IPreviewPanel() = default;
};

class CBackgroundAction : public CMouseDragAction {
public:
    CBackgroundAction(IPreviewPanel& panel, ITrackerObject& owner, int index, const RECT& cell, int endMask,
                      int cursor)
        : CMouseDragAction(owner, endMask, cursor), m_panel(panel), m_index(index), m_rcCell(cell) {}
    // A cell always takes the drag.
    bool CanStart() const override { return true; }
    // Every preview action takes the item list offered.
    bool TakeItemList() const { return true; }
    void SetCell(const RECT& cell) { m_rcCell = cell; }

protected:
    IPreviewPanel& m_panel;
    int m_index;
    RECT m_rcCell;
};

class CBackgroundLight final : public CBackgroundAction {
public:
    CBackgroundLight(IPreviewPanel& panel, ITrackerObject& owner, int index, const RECT& cell)
        : CBackgroundAction(panel, owner, index, cell, 1, 6) {}

protected:
    bool Begin(POINT point) override;
    void Move(POINT point) override;

private:
    POINT m_start{};
    bool m_bHaveStart = false;
    double m_dStartWidth = 0, m_dStartCentre = 0;
};

class CBackgroundMove final : public CBackgroundAction {
public:
    CBackgroundMove(IPreviewPanel& panel, ITrackerObject& owner, int index, const RECT& cell)
        : CBackgroundAction(panel, owner, index, cell, 4, 68) {}

protected:
    bool Begin(POINT point) override;
    void Move(POINT point) override;

private:
    POINT m_start{};
    POINT m_startOffset{};
};

class CBackgroundZoom final : public CBackgroundAction {
public:
    CBackgroundZoom(IPreviewPanel& panel, ITrackerObject& owner, int index, const RECT& cell)
        : CBackgroundAction(panel, owner, index, cell, 5, 9) {}

protected:
    bool Begin(POINT point) override;
    void Move(POINT point) override;

private:
    POINT m_start{};
    int m_lastY = 0;
    int m_unit = 32;
    double m_dStartZoom = 1.0;
    POINT m_startOffset{};
    double m_dAnchorX = 0, m_dAnchorY = 0;
};

// The mouse area of one cell. Made with new: the tracker manager's removal
// (RemoveTracker, RemoveAll) deletes it.
class CBackgroundArea : public CMouseDragArea, public IActionManager {
public:
    CBackgroundArea(IPreviewPanel& panel, int index, const RECT& cell);
    ~CBackgroundArea() override;

    // ITrackerObject
    void Detach(CTrackerManager*) override { delete this; }
    unsigned GetPriority() const override { return 0; }
    void UpdateBounds() override;
    int ClassifyRect(const RECT& rect) const override;
    ITrackerObjectAction* HitTest(int code, POINT point, int64_t extra, int& score, bool& setCursor) override;

    // The running action's answer, else false.
    bool TakeItemList() const;
    int CellIndex() const { return m_index; }
    const RECT& CellRect() const { return m_rcCell; }
    CBackgroundAction* GetAction(int mask) const { return static_cast<CBackgroundAction*>(Slot(mask)); }

protected:
    void SetCellRect(const RECT& cell);

    IPreviewPanel& m_panel;
    int m_index;
    RECT m_rcCell;

private:
    void OnShortRightClick(POINT point) override;
    void OnRightPress(POINT point, int64_t extra) override;
};

// The save-image window's one area: cell 0, its rectangle the panel's
// picture, taken again whenever the bounds change.
class CSaveImageBackgroundArea final : public CBackgroundArea {
public:
    CSaveImageBackgroundArea(IPreviewPanel& panel, const RECT& client) : CBackgroundArea(panel, 0, client) {}
    void UpdateBounds() override;
};

// Makes the area of a cell and registers it with the panel's tracker
// manager (which owns it from then on).
CBackgroundArea* AddCellArea(IPreviewPanel& panel, int index, const RECT& cell);

}  // namespace PreviewMouseTracking
