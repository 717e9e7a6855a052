#pragma once
// CCardContainer: the panel container of a side panel. It hosts exactly one
// card panel, keeps it over its whole client area, and answers the
// container's questions (its kind, whether a dragged panel may drop) on the
// panel's behalf. CThumbContainer is the container of a main frame's
// thumbnail strip: it makes its thumbnail card panel itself, with the
// studies of the session as the panel's thumbnails.
#include <memory>

#include "layout/PanelContainer.h"

class CCardPanel;
class CThumbPanel;
class IThumbnailSource;
class IToolbarMetrics;
struct SThumbnailSettings;

class CCardContainer : public CPanelContainer {
public:
    static constexpr const char* kClassName = "QvCardContainer";

    // No scrolling of its own: zero total size.
    CCardContainer() { SetScrollSizes(SIZE{0, 0}); }
    ~CCardContainer() override;

    // The container's window in `parent` (control id 59456 unless given).
    bool Create(HWND parent, const RECT& rect, UINT id);

    // The panel attaches itself; not owned (a child window).
    void SetHostedPanel(CCardPanel* panel);
    CCardPanel* HostedPanel() const { return m_panel; }
    // The hosted panel's kind, -1 while none is hosted.
    int GetKind() const;
    // The hosted panel's answer (0 while none is hosted).
    int QueryDrop(POINT screen, const CWindowObject* dragged) const;

protected:
    bool OnCreate(const CREATESTRUCT& cs) override;
    void OnSize(UINT kind, int cx, int cy) override;
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    // The hosted panel over the whole client area, on top, shown.
    void PlaceHostedPanel();

private:
    CCardPanel* m_panel = nullptr;
};

class CThumbContainer final : public CCardContainer {
public:
    CThumbContainer(IThumbnailSource* source, const IToolbarMetrics* metrics, const SThumbnailSettings& settings);
    ~CThumbContainer() override;

    // The container and its thumbnail card panel (control id 59457); false
    // when either cannot be made.
    bool Create(HWND parent, const RECT& rect);
    CThumbPanel* Panel() const { return m_thumbPanel.get(); }

protected:
    bool OnCreate(const CREATESTRUCT& cs) override;

private:
    IThumbnailSource* m_source;
    const IToolbarMetrics* m_metrics;
    std::unique_ptr<SThumbnailSettings> m_settings;
    std::unique_ptr<CThumbPanel> m_thumbPanel;
};
