#pragma once
// The tip a toolbar shows next to an item: a borderless pop-up shaped like a
// tab joined to its anchor, showing the item's name or description. It
// exists only while it shows; the owner destroys and deletes it to hide it.

#include "platform/WindowObject.h"
#include "platform/Graphics.h"

class IToolbarMetrics;
class IDescriptionInfo;

class ITQToolbarTipCustomDrawer {
public:
    virtual void Draw(gfx::CGraphics& graphics, int x, int y, int width, int height, const IDescriptionInfo* source) = 0;

protected:
    ~ITQToolbarTipCustomDrawer() = default;
};

class CTQToolbarTip : public CWindowObject {
public:
    static constexpr const char* kClassName = "TQToolbarTip";

    explicit CTQToolbarTip(IToolbarMetrics* metrics) : m_metrics(metrics) {}

    // side 0 hangs below the anchor, 1 stands above it. A minimum width above
    // the anchor's widens the tip evenly; the tip is kept in the work area of
    // the anchor's monitor.
    bool ShowTip(HWND parent, const RECT& anchor, gfx::Color base, int side, const IDescriptionInfo* source,
                 bool useDescription, int minimumWidth, int height, ITQToolbarTipCustomDrawer* drawer = nullptr);
    void SetText(const IDescriptionInfo* source, bool useDescription);

    const IDescriptionInfo* GetTextSource() const { return m_source; }
    int GetLeftExtension() const { return m_leftExtension; }
    int GetRightExtension() const { return m_rightExtension; }

protected:
    void OnPaint(HDC hdc, const PAINTSTRUCT& ps) override;

private:
    IToolbarMetrics* m_metrics;
    gfx::Color m_base{0, 0, 0}, m_dark{0, 0, 0}, m_border{0, 0, 0};
    int m_side = 0;
    const IDescriptionInfo* m_source = nullptr;
    bool m_useDescription = false;
    int m_leftExtension = 0, m_rightExtension = 0;
    ITQToolbarTipCustomDrawer* m_drawer = nullptr;
};
