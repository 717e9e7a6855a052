#pragma once
// CStudyPanel: the card panel that shows the open studies through a
// thumbnail panel window (CTHPanelStudy: patients, study headers, series
// thumbnails) over its whole client area. It takes any dragged panel, and
// attaching its window to the session's studies refreshes the frames'
// thumbnail layout. CThumbPanel is the thumbnail strip of a main frame: the
// study panel its CThumbContainer makes, one strip of the manager's
// continuous strip across the frames.
#include <memory>

#include "layout/CardPanel.h"
#include "layout/ThumbnailMetrics.h"

class CTHPanelStudy;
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
    // session's studies.
    void AttachThumbnails();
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
};

class CThumbPanel final : public CStudyPanel {
public:
    using CStudyPanel::CStudyPanel;
    // The strip's set-up once its window exists: the thumbnail window, and
    // the container learns its hosted panel.
    void SetUp(CCardContainer* container);
};
