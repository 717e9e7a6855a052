#pragma once
// CQVClient: the grid view of a main frame. It shows the page of its frame's
// monitor that the grid collection hands to it, below a strip kept for the
// virtual-protocol tabs (0.75 units high), which show there once the view
// has joined the collection. A frame whose monitor is not
// enabled has page number -1: its client never joins the collection and
// shows no page.

#include <memory>

#include "app/frames/VirtualHPTabs.h"
#include "layout/GridView.h"
#include "platform/WindowObject.h"

class CGridCollection;
class ICellPanelFactory;
class IMainFrameHost;
class IToolbarMetrics;

// The wheel steps the interaction mode (0 none and 14 calibration excepted)
// when the reader chose "Use middle button to change program mode"; true
// when the turn was taken so (also while a drag or transcription keeps the
// mode). The grid view outside its page and the side panels ask it.
bool WheelStepsInteractionMode(IMainFrameHost& host, int delta);

class CQVClient final : public CWindowObject, public IGridView {
public:
    CQVClient(int pageNumber, const IToolbarMetrics* metrics);
    ~CQVClient() override;

    bool Create(HWND parent, const RECT& rect);
    // Joins the collection (none: the view stays on its own); succeeds always.
    bool JoinCollection(CGridCollection* collection, ICellPanelFactory* panels);
    // Shows the page (null: none); nothing when it is the one shown. The
    // collection calls it.
    void ShowPage(CGridPage* page) override;
    // Moves the page window (null: the shown page's) below the tab strip.
    void PositionPage(HWND page = nullptr);
    void SetMetrics(const IToolbarMetrics* metrics);
    // The application, for the wheel's mode stepping (null: none).
    void SetHost(IMainFrameHost* host) { m_host = host; }
    // The frame's record has a new page number (monitors were enabled or
    // switched off): the view shows that page, or none for -1. With the
    // number of monitors in use (> 0) the page strip follows it: a page is
    // added when there are fewer pages than monitors.
    void UpdatePageNumber(int pageNumber, int monitorsInUse = 0);
    // Every image panel of the shown page stops its cine (before the frame goes).
    void StopCine();

    int PageNumber() const { return m_pageNumber; }
    CGridCollection* Collection() const { return m_collection; }
    // The height of the strip above the page, in pixels.
    int TabStripHeight() const;
    // The virtual screens' tabs in that strip (null until the view joins a collection).
    CVritualHPManager* VirtualTabs() const { return m_tabs.get(); }
    void LayoutTabs();

    // IGridView
    HWND GetHwnd() const override { return GetSafeHwnd(); }
    CGridPage* GetShownPage() const override { return m_page; }
    void SetShownPage(CGridPage* page) override;
    void Refresh() override;
    bool IsVisible() const override;

protected:
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void OnPaint(HDC hdc, const PAINTSTRUCT& ps) override;
    bool OnEraseBkgnd(HDC) override { return true; }
    void OnSize(UINT kind, int cx, int cy) override;
    void OnDestroy() override;

private:
    void LeaveCollection();
    // True when the wheel stepped (or was kept from stepping) the interaction mode.
    bool OnWheelOutsidePage(int delta);

    int m_pageNumber;
    const IToolbarMetrics* m_metrics;
    IMainFrameHost* m_host = nullptr;
    CGridCollection* m_collection = nullptr;
    CGridCollection* m_home = nullptr;  // the collection to join when the view has a page
    ICellPanelFactory* m_panels = nullptr;
    CGridPage* m_page = nullptr;
    std::unique_ptr<CVritualHPManager> m_tabs;
};
