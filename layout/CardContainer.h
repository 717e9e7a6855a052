#pragma once
// CCardContainer: the panel container of a side panel. It hosts exactly one
// card panel, keeps it over its whole client area, and answers the
// container's questions (its kind, whether a dragged panel may drop) on the
// panel's behalf. CThumbContainer is the container of a main frame's
// thumbnail strip: it makes its thumbnail card panel itself, with the
// studies of the session as the panel's thumbnails.
#include <memory>

#include "layout/PanelContainer.h"
#include "viewport/QVPanel.h"

class CCardPanel;
class CThumbPanel;
class IThumbnailSource;
class IToolbarMetrics;
struct SThumbnailSettings;

class CCardContainer : public CPanelContainer, public IPanelContainer {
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
    // An image panel this container holds leaves it as the hosted panel
    // answers; anything else, or with no hosted panel: 0.
    int ReleasePanel(CQVPanel* panel);
    // A dragged panel the container's QueryDrop takes is dropped on the
    // hosted panel (its answer); else 0. `flags` are the drag's drop flags.
    int DropPanel(POINT screen, CQVPanel* panel, CQVPanel** replaced, int flags);

    // IPanelContainer: the panels it holds take the hosted panel's kind.
    int GetDisplayKind() const override { return GetKind(); }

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
