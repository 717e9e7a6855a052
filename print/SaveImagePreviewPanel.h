#pragma once
// The save-image window's preview: the images to save, one shown at a time
// as it will be written (its aspect the output size's), in a child window
// over the window's preview box. Its one tile's mouse adjusts the figure (the
// file is written as the preview shows it); the wheel pages through the
// images; a short right click opens "Preview image tools"; an image still
// downloading shows "Downloading..." and is drawn when its pixels arrive.
// User-interface thread, but for the download records' completions.

#include <memory>
#include <string>
#include <vector>

#include "platform/ImageFiles.h"
#include "print/PreviewPanel.h"

class CSaveImageWnd;
class SSaveImagePanelRefreshingData;

class CSaveImagePreviewPanel final : public CPreviewPanel {
public:
    CSaveImagePreviewPanel(IToolbarMetrics* metrics, CSaveImageWnd& window);
    // Every download record is withdrawn under its lock before the panel
    // goes: no completion posts afterwards.
    ~CSaveImagePreviewPanel() override;

    // The images, in order: the panel owns them (each goes when it is
    // deleted from the list or with the panel). The first one added is shown.
    void AddFigure(std::unique_ptr<CFigureData> figure);
    size_t ImageCount() const { return m_figures.size(); }
    int CurrentImage() const { return m_current; }
    CFigureData* CurrentFigure() const;
    // Shows the image at `index` (an index outside the list changes
    // nothing); without `force` the image shown already stays as it is. The
    // window's page controls follow.
    void SelectImage(int index, bool force);
    // Drops the image shown and destroys it; the last one stays.
    void DeleteCurrentImage();
    // The wheel's notches page through the images; false without any.
    bool PageByWheel(int delta);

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
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void OnTileTool(int id) override;
    bool OnPanelWheel(int delta) override;

private:
    CSaveImageWnd& m_window;
    PreviewMouseTracking::CSaveImageBackgroundArea* m_area = nullptr;  // the manager's
    std::vector<std::string> m_written;
    // Records of the images still downloading, registered with their pumps
    // once the panel's window exists (counted; withdrawn at the end).
    void WatchDownloads();
    void Withdraw(SSaveImagePanelRefreshingData* refresh);
    void Repaint();
    std::vector<std::unique_ptr<CFigureData>> m_figures;
    int m_current = 0;
    std::vector<SSaveImagePanelRefreshingData*> m_refreshes;
};
