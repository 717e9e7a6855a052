#pragma once
// CTileView: the child window of an image panel that shows one tile at a
// time. It paints its tile through a back buffer (the update region drawn
// rectangle by rectangle when that is cheaper), and turns every mouse and key
// message into a call of its tracker manager. The panel owns its views; a
// view never owns its tile.
#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/OffscreenBitmap.h"
#include "platform/WindowObject.h"
#include "viewport/OverlayIconContainer.h"
#include "viewport/TileHost.h"
#include "viewport/BackgroundArea.h"
#include "viewport/StackRuler.h"
#include "viewport/TrackerManager.h"

class CImagePanel;
class CTileImg;
class CWLRoiImg;

class CTileView final : public CWindowObject,
                        public ITileViewWindow,
                        public IOverlayIconView,
                        public ITrackerHost {
    static inline CTileView* s_navigatingView = nullptr;

public:
    static constexpr const char* kClassName = "CTileView";
    static constexpr int kControlId = 130;
    // Posted by workers that finished a prepared buffer.
    static constexpr UINT kRedrawMessage = 0x8000 + 0x0C01;
    // Posted when a tile's waiting processing run may start.
    static constexpr UINT kProcessingStartMessage = 0x8000 + 0x0C02;
    // Posted when another thread changed the tile's image (PostNotify).
    static constexpr UINT kNotifyMessage = 0x8000 + 0x0C03;
    // Posted when corner-text lines of the tile may have changed (PostTextLines).
    static constexpr UINT kTextLinesMessage = 0x8000 + 0x0C04;

    CTileView();
    ~CTileView() override;

    // Creates the child window in the panel (inset: the scout inset view).
    bool Create(CImagePanel* panel, bool inset);
    void SetPanel(CImagePanel* panel, bool inset);
    // False when the tile is already bound.
    bool SetTile(CTileImg* tile, bool invalidate);
    void ForgetTile(CTileImg* tile) override {
        if (tile != nullptr && tile == m_pTile) SetTile(nullptr, true);
    }
    CTileImg* GetTile() const { return m_pTile; }
    CImagePanel* GetPanel() const { return m_pPanel; }
    bool IsInset() const { return m_bInset; }
    CTrackerManager& Trackers() { return *m_pTrackerManager; }
    CBackgroundArea* GetBackgroundArea() const { return m_pBackgroundArea.get(); }
    CForegroundArea* GetForegroundArea() const { return m_pForegroundArea.get(); }
    CCineArea* GetCineArea() const { return m_pCineArea.get(); }
    CDragArea* GetDragArea() const { return m_pDragArea.get(); }
    // The scout inset's areas (on the inset view only).
    CPIPSCrollToArea* GetPipScrollArea() const { return m_pPipScrollArea.get(); }
    CPIPSizeArea* GetPipSizeArea() const { return m_pPipSizeArea.get(); }
    // A left press on the drag strip: a panel of a main frame's page (or a
    // report cell) stops its cine and leaves its cell with the mouse.
    // True when a drag of the panel started.
    bool StartPanelDrag(POINT view);
    // The image point under a view point, in patient space, goes to the
    // other panels (the 3D cursor); false when the image has no geometry.
    bool NavigateToPoint(POINT view);
    // The view a 3D cursor drag runs on (null: none). While it is set in
    // the cursor's tool mode, panels page without their smart links, so
    // that each shows its own image nearest the point.
    static CTileView* GetNavigatingView() { return s_navigatingView; }
    static void SetNavigatingView(CTileView* view) { s_navigatingView = view; }
    // The view point as a patient-space point of the tile's image; false
    // without a tile or geometry.
    bool ViewPointToPatient(POINT view, std::array<double, 3>& point) const;
    // The tile's image can take a registration point: it has a place in
    // patient space, and with a first point pending it lies in another frame
    // of reference that the document does not register with the first yet.
    bool CanRegisterSpatially() const;
    // Repaints now, or only invalidates inside a redraw batch.
    void Redraw();
    int DrawTiles(HDC dc);
    void DrawInsetFrame(HDC dc);
    bool IsPointInImage(POINT view) const;
    // How peers name this view: description length, description, column, row.
    std::string GetViewAddress() const;
    // A tool of the view takes the wheel.
    bool m_bWheelCapture = false;
    bool m_bDrawEnabled = false;
    // Test only: the rectangles the last paint drew one by one.
    std::vector<RECT> m_lastDrawnRects;

    // --- ITileViewWindow ---
    void Invalidate() override;
    void UpdatePlacement() override;
    void RequestRedraw() override;
    void RequestProcessingStart() override;
    bool PostNotify(int bits) override;
    bool PostTextLines(int lines) override;
    void PaintNow() override { UpdateViewNow(); }
    IOverlayIconView* GetIconView() override { return this; }
    CStackRuler* GetStackRuler() override { return m_pStackRuler.get(); }
    void DrawRegionTool(CTileImg& tile, SOffscreenBitmap& bitmap, HDC dc, bool outline) override;

    void OnCropChanged(bool first) override;
    void InvalidateTileRect(const RECT& rect) override { InvalidateViewRect(rect, false); }
    void StartRegionTool(const RECT& rect) override;

    // The frame of the tile's crop: made on first use, registered while a
    // crop shows (ShowRoiCropArea), re-sorted after a change, taken out of
    // the input when the crop ends.
    void ShowRoiCropArea();
    void UpdateRoiCropArea();
    void RemoveRoiCropArea();
    CROICropArea* GetRoiCropArea() const { return m_pRoiCropArea.get(); }
    bool IsRoiCropAreaShown() const { return m_bRoiCropAreaShown; }

    // The window/level region tool (owned; one at most).
    CWLRoiImg* SetRegionTool(std::unique_ptr<CWLRoiImg> tool);
    void RemoveRegionTool();
    CWLRoiImg* GetRegionTool() const { return m_pRegionLightTool.get(); }

    // --- IOverlayIconView ---
    STQIcon* GetOverlayIcon(int index) override;
    int GetOverlayIconSize() const override;
    void InvalidateViewRect(const RECT& rect, bool erase) override;
    void UpdateViewNow() override;
    CImagePanel* GetViewPanel() const override { return m_pPanel; }
    IImageProcessingManager* GetIconTile() const override;
    const IToolbarMetrics* GetViewMetrics() const override;
    const IToolbarMetrics* GetTipMetrics() const override;
    HWND GetViewWindow() const override { return GetSafeHwnd(); }
    // A right press an icon took opens no context toolbar at its release.
    void ClearRightButtonFlag() override;

    // --- ITrackerHost ---
    void SetCapture() override;
    void ReleaseCapture() override;
    void ActivateForInput() override;
    void SetCursor(int slot) override;

    // Printing, as the print path drives a view: the pages that the tile's
    // displayed image takes at a page size in device pixels (across, then
    // down), and each page's origin. The view paints nothing meanwhile.
    struct SPrintPages {
        int across = 0, down = 0;
        int minPage = 1, maxPage = 0;
    };
    SPrintPages BeginPrinting(SIZE page);
    // Moves the origin of `dc` so that page n (1-based) shows its part of
    // the image; false for a page outside the job.
    bool PreparePrintPage(HDC dc, int page);
    void EndPrinting() { m_bPrinting = false; }
    bool IsPrinting() const { return m_bPrinting; }

    // The wheel as this view handles it (also for a view that holds the
    // capture while the wheel turns over another).
    bool HandleWheel(int delta, POINT client);

protected:
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void OnPaint(HDC dc, const PAINTSTRUCT& ps) override;

private:
    void OnSizeChanged(int width, int height);
    void OnKey(UINT msg, WPARAM key, LPARAM flags);
    void DrawRect(HDC dc, const RECT& rect, int& result);
    void Close();

    std::unique_ptr<CTrackerManager> m_pTrackerManager;
    std::unique_ptr<CBackgroundArea> m_pBackgroundArea;
    std::unique_ptr<CForegroundArea> m_pForegroundArea;
    std::unique_ptr<CCineArea> m_pCineArea;
    std::unique_ptr<CDragArea> m_pDragArea;
    std::unique_ptr<CPIPSCrollToArea> m_pPipScrollArea;
    std::unique_ptr<CPIPSizeArea> m_pPipSizeArea;
    std::unique_ptr<CStackRuler> m_pStackRuler;
    CTileImg* m_pTile = nullptr;
    CImagePanel* m_pPanel = nullptr;
    bool m_bInset = false;
    RECT m_rcPlacement{};
    HRGN m_pUpdateRegion = nullptr;
    SOffscreenBitmap m_backBuffer;
    bool m_bLeaveTracking = false;
    bool m_bLeftButtonDown = false, m_bMiddleButtonDown = false, m_bRightButtonDown = false;
    std::vector<STQIcon*> m_overlayIcons;
    std::unique_ptr<CWLRoiImg> m_pRegionLightTool;
    std::unique_ptr<CROICropArea> m_pRoiCropArea;
    bool m_bRoiCropAreaShown = false;
    int m_overlayIconsSize = 0;
    bool m_bPrinting = false;
    // Change bits posted by other threads and not handled yet.
    std::atomic<int> m_nPendingNotify{0};
    std::atomic<int> m_nPendingTextLines{0};
    int m_nPrintPagesAcross = 0, m_nPrintPagesDown = 0;
    int m_nPrintPageWidth = 0, m_nPrintPageHeight = 0;
};

// The view a peer's address text names, or null (lengths, column and row are
// checked).
CTileView* FindViewByAddress(const std::string& address);
