#pragma once
// CMonitorManager: the small strip at the right end of the virtual-screen
// tabs that shows the pages of the active virtual screen as numbered boxes,
// marks the ones the grid views show, and lets the user scroll the shown
// pages (a click on a box, or a drag of the shown window), add a page (the
// "+" box, up to 8) and remove one (right click). It reads and writes the
// grid collection's PageCount and FirstShownPage.
#include <memory>

#include "platform/Graphics.h"
#include "platform/WindowObject.h"
#include "settings/InputData.h"

class CGridCollection;
class IToolbarMetrics;

class IMonitorManagerCallback {
public:
    // The strip's width changed: the tabs lay themselves out again.
    virtual void OnStripWidthChanged() = 0;
    // The page is removed from the active virtual screen.
    virtual void OnRemovePage(int page) = 0;

protected:
    ~IMonitorManagerCallback() = default;
};

class CMonitorManager final : public CWindowObject, public IInputDataCallback {
public:
    static constexpr const char* kClassName = "TQMonitorManager";
    static constexpr int kMaxPages = 8;
    // Hover modes.
    enum { kOverAdd = 0, kOverShown = 1, kOverBox = 2, kOutside = 3 };

    CMonitorManager() = default;
    ~CMonitorManager() override;

    // A child of `parent` whose right edge is at `right` and top at `top`.
    bool Create(HWND parent, int right, int top, int shownPages, int ownMonitor, const IToolbarMetrics* metrics,
                float scale, CGridCollection& collection, IMonitorManagerCallback* callback);
    // The tabs' new right edge (the strip keeps its width).
    void Reposition(int right, int top);
    int StripWidth() const { return (m_box + m_gap) * (PageCount() + 1); }
    int StripHeight() const { return m_height; }
    // The grid view's frames in use or its monitor changed.
    void UpdateFrames(int frames, int ownMonitor);
    // max(n, shown pages) pages when n differs.
    void SetPageCount(int n);

    int PageCount() const;
    int FirstShownPage() const;
    // Box i in client coordinates (i = PageCount: the "+" box).
    RECT BoxRect(int i) const;

    void OnInputDataChanged(uint32_t id) override;

protected:
    void OnPaint(HDC hdc, const PAINTSTRUCT& ps) override;
    bool OnEraseBkgnd(HDC) override { return true; }
    void OnMouseMove(WPARAM flags, POINT pt) override;
    void OnMouseLeave() override;
    void OnLButtonDown(WPARAM flags, POINT pt) override;
    void OnLButtonUp(WPARAM flags, POINT pt) override;
    void OnRButtonUp(WPARAM flags, POINT pt) override;
    bool OnSetCursor(HWND, UINT, UINT) override { return true; }

private:
    void ComputeGeometry();
    void Resize();
    void Redraw();
    void Paint(gfx::CGraphics& g);
    void SetFirstShown(int page);
    int BoxAt(int x) const;

    bool m_dragging = false;
    POINT m_dragStart{};
    int m_hover = kOverBox;
    int m_hovered = -1;
    bool m_tracking = false;
    int m_box = 18, m_height = 24, m_gap = 3, m_top = 6;
    int m_shownPages = 1;  // the frames in use, as the strip was last told
    CGridCollection* m_collection = nullptr;
    int Shown() const;
    int m_ownMonitor = 0;
    int m_dragOffset = 0;
    int m_right = 0, m_stripTop = 0;
    std::unique_ptr<gfx::CBitmap> m_back;
    SDataInputHolder<int32_t> m_pageCount{this};
    SDataInputHolder<int32_t> m_firstShown{this};
    float m_scale = 1.0f;
    IMonitorManagerCallback* m_callback = nullptr;
    const IToolbarMetrics* m_metrics = nullptr;
};
