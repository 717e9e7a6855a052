#pragma once
// The save-image window's preview: the image shown, as it will be written
// (its aspect the output size's), in a child window over the window's
// preview box. Its one tile's mouse adjusts the figure (the file is written
// as the preview shows it); the wheel pages through the images; a short
// right click opens "Preview image tools". User-interface thread.

#include "print/PreviewPanel.h"

class CSaveImageWnd;

class CSaveImagePreviewPanel final : public CPreviewPanel {
public:
    CSaveImagePreviewPanel(IToolbarMetrics* metrics, CSaveImageWnd& window);

    // Made over the window's picture; its one area registered.
    bool Create(HWND parent);
    // The picture moved or changed its size (the output size): the panel
    // follows it and its area takes the rectangle again.
    void FollowPicture();

    CFigureData* GetFigure(int tile) override;
    bool HasTileMenu(int tile) override;
    void CollectTileMenuItems(std::vector<CTQChoiceMenu::SEntry>& items) override;
    int GetSelectedTile() override { return 0; }
    // One picture, drawn whole at every paint: nothing to mark.
    void MarkTileDirty(int) override {}
    RECT GetTileRect(int tile) override;

protected:
    void PaintPanel(gfx::CGraphics& graphics, SIZE client) override;
    void OnTileTool(int id) override;
    bool OnPanelWheel(int delta) override;

private:
    CSaveImageWnd& m_window;
    PreviewMouseTracking::CSaveImageBackgroundArea* m_area = nullptr;  // the manager's
};
