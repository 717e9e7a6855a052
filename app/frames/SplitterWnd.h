#pragma once
// CQVSplitterWnd: the two panes of a main frame, the thumbnail pane first
// (the top row when stacked, the left column otherwise) and the frame's grid
// view in the other. The user drags the bar between them to size the
// thumbnail pane; in a collaboration session only with control.

#include <memory>

#include "layout/CardContainer.h"
#include "layout/StudyPanel.h"
#include "layout/ThumbnailPanelWnd.h"
#include "platform/WindowObject.h"

class CGridCollection;
class CQVClient;
class ICellPanelFactory;
class IMainFrameHost;
class IToolbarMetrics;

class CQVSplitterWnd final : public CWindowObject {
public:
    // 1: two rows (thumbnails above the grid view); else two columns.
    static constexpr int kStacked = 1;

    CQVSplitterWnd(IMainFrameHost* host, const IToolbarMetrics* metrics);
    ~CQVSplitterWnd() override;

    // The splitter in `parent` over `rect`, the thumbnail panel showing the
    // source's studies (none: an empty panel) as thick as its thumbnails
    // need while `thumbnailSize` is above 0, the grid view of `pageNumber`
    // in the other pane.
    bool CreatePanes(HWND parent, const RECT& rect, int orientation, int pageNumber, int thumbnailSize,
                     IThumbnailSource* thumbnails = nullptr);
    // The thumbnail pane's size; 0 or less hides it.
    void SetPaneCount(int size);
    int PaneSize() const { return m_size; }
    // How thick a shown thumbnail pane is: one line of the panel's
    // thumbnails with their bands; 0 for a frame without thumbnails.
    int PreferredPaneSize() const;
    void UpdateOrientation(int orientation);
    int Orientation() const { return m_orientation; }
    void RecalcLayout();
    void SetMetrics(const IToolbarMetrics* metrics);

    CQVClient* Client() const { return m_client.get(); }
    // The thumbnail pane: the strip's card container, its thumbnail card
    // panel and that panel's thumbnail window.
    HWND ThumbnailPane() const { return m_container ? m_container->GetSafeHwnd() : nullptr; }
    CThumbContainer* ThumbnailContainer() const { return m_container.get(); }
    CThumbPanel* ThumbnailPanel() const { return m_container ? m_container->Panel() : nullptr; }
    CTHPanelStudy* Thumbnails() const { return ThumbnailPanel() ? ThumbnailPanel()->Thumbnails() : nullptr; }
    // The bar in splitter client coordinates (empty while the pane is 0).
    RECT BarRect() const;
    int BarWidth() const;
    bool IsDragging() const { return m_dragging; }

protected:
    void OnPaint(HDC hdc, const PAINTSTRUCT& ps) override;
    bool OnEraseBkgnd(HDC) override { return true; }
    void OnLButtonDown(WPARAM keys, POINT p) override;
    void OnMouseMove(WPARAM keys, POINT p) override;
    void OnLButtonUp(WPARAM keys, POINT p) override;
    void OnCaptureChanged(HWND gaining) override;
    bool OnSetCursor(HWND hwnd, UINT hit, UINT msg) override;
    void OnSize(UINT kind, int cx, int cy) override;

private:
    int Along(POINT p) const { return m_orientation == kStacked ? p.y : p.x; }
    int Extent() const;
    // Ends the drag without sizing anything; EndTracking also sizes the
    // pane (accepted: the snapped size; else the size before the drag).
    void StopTracking();
    void EndTracking(bool accept);
    // The thumbnail settings for the pane's side.
    SThumbnailSettings ThumbnailSettings() const;

    IMainFrameHost* m_host;
    const IToolbarMetrics* m_metrics;
    int m_orientation = 0;
    int m_size = 0;
    bool m_hasThumbnails = false;  // the frame shows thumbnails at all
    bool m_dragging = false;
    int m_grab = 0;       // pointer offset from the bar's start
    int m_trackSize = 0;  // where the pointer puts the bar
    int m_dragFrom = 0;   // the size when the drag started
    IThumbnailSource* m_source = nullptr;
    std::unique_ptr<CThumbContainer> m_container;
    std::unique_ptr<CQVClient> m_client;
};
