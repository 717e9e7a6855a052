#pragma once
// The base of the preview panels (the print window's page, the save-image
// window's picture): a child window of its window that shows rendered
// figures in tiles and lets the reader adjust each one with the mouse as on
// a tile view (viewport/PreviewMouseTracking.h): a right drag changes its
// window and level, a left drag pans it, both buttons zoom it, a short right
// click selects the tile and opens its tools. The panel routes its mouse to
// its tracker manager, runs the figure arithmetic of the drags on the figure
// of the tile (annotations/PreviewFigureOps.h; a figure whose pixels are
// still arriving is left alone) and paints into a back buffer of its client
// size. Panel coordinates throughout. User-interface thread.

#include <memory>
#include <string>
#include <vector>

#include "annotations/FigureData.h"
#include "platform/WindowObject.h"
#include "viewport/PreviewMouseTracking.h"
#include "viewport/TrackerManager.h"
#include "widgets/ChoiceMenu.h"

class CTQFloatingWindow;
class IToolbarMetrics;
namespace gfx {
class CBitmap;
class CGraphics;
}

class CPreviewPanel : public CWindowObject, public PreviewMouseTracking::IPreviewPanel, public ITrackerHost {
public:
    explicit CPreviewPanel(IToolbarMetrics* metrics);
    ~CPreviewPanel() override;

    // Made as a child of the window at the rectangle (the window's client
    // pixels), visible; false when it could not be made.
    bool CreatePanel(HWND parent, const RECT& rect);
    // Moves the panel to the rectangle of its window (after a size change).
    void MoveTo(const RECT& rect);
    // Paints the panel at once.
    void Redraw();

    // The figure a tile shows (null: none).
    virtual CFigureData* GetFigure(int tile) = 0;
    virtual bool HasTileMenu(int tile) {
        (void)tile;
        return false;
    }
    // The tools of a tile's menu ("Preview image tools").
    virtual void CollectTileMenuItems(std::vector<CTQChoiceMenu::SEntry>& items) { (void)items; }
    virtual void SelectTile(int tile, bool redraw) {
        (void)tile;
        (void)redraw;
    }
    virtual int GetSelectedTile() = 0;
    virtual void MarkTileDirty(int tile) = 0;
    virtual RECT GetTileRect(int tile) = 0;
    // The tile's menu at the pointer, when it has one; the tool chosen goes to
    // OnTileTool.
    virtual void ShowTileMenu(int tile);

    // The adjustments, on the selected tile's figure.
    void FitTileToWindow();
    void ResetTileLight();

    // The menu's title, and the menu while it runs (null otherwise).
    const std::string& DescriptionText() const { return m_description; }
    CTQChoiceMenu* OpenMenu() const { return m_openMenu; }
    CTrackerManager& Trackers() { return m_trackers; }
    IToolbarMetrics* Metrics() const { return m_metrics; }

    // IPreviewPanel
    void SelectCell(int index, int64_t extra) override;
    void ShowCellMenu(int index) override;
    bool GetCellFigure(int index, PreviewMouseTracking::SCellFigure& out) override;
    void ShiftCellLight(int index, double dx, double dy, double startWidth, double startCentre) override;
    void BeginCellDrag(int index) override;
    void MoveCellImage(int index, POINT delta, POINT startOffset) override;
    void ZoomCellImage(int index, double anchorX, double anchorY, double k, double startZoom,
                       POINT startOffset) override;
    bool GetZoomAnchor(int index, POINT point, double& x, double& y) override;
    RECT GetCellRect(int index) override { return GetTileRect(index); }
    const IToolbarMetrics* GetToolbarMetrics() override { return m_metrics; }
    CTrackerManager& GetTrackerManager() override { return m_trackers; }

    // ITrackerHost
    void SetCapture() override;
    void ReleaseCapture() override;
    void SetCursor(int slot) override;

protected:
    // The panel's picture into the back buffer (client pixels).
    virtual void PaintPanel(gfx::CGraphics& graphics, SIZE client) = 0;
    // A tool of the tile menu was chosen.
    virtual void OnTileTool(int id) { (void)id; }
    // A left press on a tile, before the trackers see it (the print page
    // selects the tile there).
    virtual void OnTilePress(POINT at) { (void)at; }
    // The wheel over the panel: true when taken.
    virtual bool OnPanelWheel(int delta) {
        (void)delta;
        return false;
    }
    void SetDescriptionText(std::string text) { m_description = std::move(text); }
    // The figure of a tile a drag may change: none while its pixels arrive.
    CFigureData* AdjustableFigure(int tile);
    // After an adjustment: the tile is drawn anew at once.
    void TileChanged(int tile);

    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void OnPaint(HDC dc, const PAINTSTRUCT& ps) override;

private:
    bool RouteMouse(UINT msg, POINT at);

    IToolbarMetrics* m_metrics;
    CTrackerManager m_trackers;
    std::string m_description;
    // A short right click asks for the menu; it opens once the click is
    // through (the capture let go).
    bool m_menuAsked = false;
    int m_menuTile = -1;
    CTQChoiceMenu* m_openMenu = nullptr;
    std::unique_ptr<gfx::CBitmap> m_backBuffer;
};

// Whether every pixel of the image has arrived.
bool ImageIsReady(CDcvImage* image);
