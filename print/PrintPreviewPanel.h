#pragma once
// The print window's preview: one page of the print list as it will print,
// in a child window over the window's preview box. A press selects the tile
// under it, the wheel pages, the tiles' mouse adjusts the figure each shows
// (the print list's own, so the page prints as it was set), a short right
// click opens "Preview image tools". User-interface thread.

#include "print/PreviewPanel.h"

class CPrintWnd;

class CPrintPreviewPanel final : public CPreviewPanel {
public:
    // The tools of the tile menu (the window's tile tools).
    static constexpr int kResetLight = 1246, kFitTo = 1241, kMoveBackward = 1416, kMoveForward = 1415;
    static constexpr int kDeleteSelected = 1712, kDeleteAll = 1713;

    CPrintPreviewPanel(IToolbarMetrics* metrics, CPrintWnd& window);

    // The tiles' mouse areas again (the page, the grid or the list changed).
    void Rebuild();

    CFigureData* GetFigure(int tile) override;
    bool HasTileMenu(int tile) override;
    void CollectTileMenuItems(std::vector<CTQChoiceMenu::SEntry>& items) override;
    void SelectTile(int tile, bool redraw) override;
    int GetSelectedTile() override;
    // The whole page is drawn at every paint (a page takes a few
    // milliseconds): nothing to mark.
    void MarkTileDirty(int) override {}
    RECT GetTileRect(int tile) override;

protected:
    void PaintPanel(gfx::CGraphics& graphics, SIZE client) override;
    void OnTileTool(int id) override;
    void OnTilePress(POINT at) override;
    bool OnPanelWheel(int delta) override;

private:
    CPrintWnd& m_window;
};
