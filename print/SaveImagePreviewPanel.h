#pragma once
// The save-image window's preview: the image shown, as it will be written
// (its aspect the output size's), in a child window over the window's
// preview box. Its one tile's mouse adjusts the figure (the file is written
// as the preview shows it); the wheel pages through the images; a short
// right click opens "Preview image tools". User-interface thread.

#include <string>
#include <vector>

#include "platform/ImageFiles.h"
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

    // The writer of the window's images. Every image to the path template
    // ("#" the 1-based number) at the output size with the switches, asking
    // before it replaces a file, under a progress notification: false when
    // one still downloads, the reader cancelled or a file failed (the files
    // written before stay).
    bool SaveImages(const std::string& pathTemplate, int type);
    // One figure drawn into one file of the rectangle's size, its marks and
    // texts sized by the output and the overlay zoom.
    bool RenderImageToFile(CFigureData& figure, const RECT& rect, const SFigureRenderOptions& options,
                           const SImageFileRequest& target);
    // The image shown at the output size with the switches on the
    // clipboard: false without one or when the copy failed.
    bool CopyCurrentToClipboard();
    // The files the last run wrote, in order, and the first of them.
    const std::vector<std::string>& WrittenPaths() const { return m_written; }
    const std::string& WrittenPath() const;

protected:
    void PaintPanel(gfx::CGraphics& graphics, SIZE client) override;
    void OnTileTool(int id) override;
    bool OnPanelWheel(int delta) override;

private:
    CSaveImageWnd& m_window;
    PreviewMouseTracking::CSaveImageBackgroundArea* m_area = nullptr;  // the manager's
    std::vector<std::string> m_written;
};
