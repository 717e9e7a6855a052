#pragma once
// CStudyPanel: the card panel that shows the open studies through a
// thumbnail panel window (CTHPanelStudy: patients, study headers, series
// thumbnails) over its whole client area. It takes any dragged panel, and
// attaching its window to the session's studies refreshes the frames'
// thumbnail layout. CThumbPanel is the thumbnail strip of a main frame: the
// study panel its CThumbContainer makes, one strip of the manager's
// continuous strip across the frames.
#include <functional>
#include <memory>

#include "layout/CardPanel.h"
#include "layout/ThumbnailMetrics.h"
#include "platform/Sync.h"

class CTHPanelStudy;
class CTQScrollbar;
class IThumbnailSource;
class IToolbarMetrics;

class CStudyPanel : public CCardPanel {
public:
    CStudyPanel(IThumbnailSource* source, const IToolbarMetrics* metrics, const SThumbnailSettings& settings);
    ~CStudyPanel() override;

    // The panel over `rect` of `parent`, with its thumbnail window.
    bool Create(HWND parent, const RECT& rect, UINT id);
    CTHPanelStudy* Thumbnails() const { return m_thumbnails.get(); }

    // Any dragged object may drop on the studies.
    int QueryDrop(POINT screen, const CWindowObject* dragged) const override;
    // False while the application suspends updates (its repaint hold is
    // above 0); else attaches (when asked) and lets the manager lay the
    // frames' strips out again.
    bool Refresh(bool attach);
    // Makes the thumbnail window when it has none and rebuilds it from the
    // session's studies (under the panel lock).
    virtual void AttachThumbnails();
    // The thumbnail window lets go of the studies (an empty panel until the
    // next attach), under the panel lock; repainted when that changed it.
    virtual void DetachThumbnails();
    // The lock that guards attaching and detaching (re-entrant, entered
    // with message pumping on the user-interface thread).
    CCriticalSection& Lock() { return m_lock; }
    // 0 vertical flow (thumbnails in columns beside the grid), 1 horizontal
    // flow (a strip across the frame).
    int Orientation() const { return m_orientation; }
    void SetSettings(const SThumbnailSettings& settings);
    void SetMetrics(const IToolbarMetrics* metrics);

protected:
    void OnPaint(HDC hdc, const PAINTSTRUCT& ps) override;
    bool OnEraseBkgnd(HDC) override { return true; }
    void OnSize(UINT kind, int cx, int cy) override;

    IThumbnailSource* m_source;
    const IToolbarMetrics* m_metrics;
    SThumbnailSettings m_settings;
    std::unique_ptr<CTHPanelStudy> m_thumbnails;
    int m_orientation = 1;
    CCriticalSection m_lock{4096};
};

class CThumbPanel final : public CStudyPanel {
public:
    // The bar's thickness in 1/32 of the frame's unit (half a unit).
    static constexpr float kScrollbarUnits = 16.0f;
    // The most thumbnail lines a drag of the strip's edge may give.
    static constexpr int kMaximumCount = 1;

    CThumbPanel(IThumbnailSource* source, const IToolbarMetrics* metrics, const SThumbnailSettings& settings);
    ~CThumbPanel() override;

    // The strip's set-up once its window exists: the scroll bar along its
    // edge, the thumbnail window, and the container learns its hosted panel.
    void SetUp(CCardContainer* container);
    // An active strip is one of the manager's continuous strip and follows
    // its shared scroll position (window and bar); an inactive one leaves
    // it and its frame's pane closes.
    void SetActive(bool active);
    bool IsActive() const { return m_shown; }
    // The frame's pane closes (the panel went inactive).
    std::function<void()> onDeactivated;

    // How thick the strip's pane is for one line of thumbnails: a line's
    // thickness, and the scroll bar's when the content runs past the strip
    // or the strip spans several frames.
    int GetPreferredThickness() const;
    // The strip's edge dragged from `from` to `to` pixels: the thumbnail
    // line count the drag snaps to (0 collapses; at most kMaximumCount),
    // answered as the pane thickness it gives (0 collapsed, 0 when not
    // shown); `apply` hands the count to the manager.
    int DragResize(int from, int to, bool apply);
    // The frame's unit or the UI scale changed (or `force`): lays the
    // thumbnails out again and measures the bar; the thickness to use when
    // the strip shows, else 0.
    int OnMetricsChanged(bool force);
    // The bar's range from the thumbnail window's content.
    void UpdateScrollRange();
    CTQScrollbar* Scrollbar() const { return m_scrollbar.get(); }
    int ScrollbarThickness() const;
    void AttachThumbnails() override;
    void DetachThumbnails() override;

protected:
    void OnSize(UINT kind, int cx, int cy) override;

private:
    float Scale() const;
    // The thumbnail window and the bar over the client area.
    void PlaceChildren();
    void MakeScrollbar();
    void AddScrollMarks();

    std::unique_ptr<CTQScrollbar> m_scrollbar;
    bool m_shown = true, m_laidOut = true, m_counting = true;
    int m_unitSize = 0;
    float m_uiScale = 0;
    int m_barOrientation = -1;
    bool m_placing = false;
};
