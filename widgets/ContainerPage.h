#pragma once
// A scrolling child window holding one page of dialog controls (a tab of a
// settings or print window, or a cell of a dialog's grid). It is a toolbar
// row, so its controls are ordinary toolbar items, and a control container,
// so they are declared and laid out in units. It continues the background of
// the window that hosts it, draws panels behind groups of controls, and
// scrolls vertically with a thin bar at its right edge and soft shadows at
// the edges that have more content beyond them.

#include <vector>

#include "widgets/ScrollModel.h"
#include "widgets/ToolbarRow.h"
#include "widgets/UIControlContainer.h"

class CTQContainerPage : public CTQToolbar, public CUIControlContainer {
public:
    static constexpr const char* kClassName = "CorvaneContainerPage";
    // Pointer drag modes.
    enum EDrag { kNoDrag = 0, kContentDrag = 1, kThumbDrag = 2 };

    // On a toolbar container (its metrics), or on metrics alone.
    explicit CTQContainerPage(ITQToolbarContainer* container);
    explicit CTQContainerPage(IToolbarMetrics* metrics);
    ~CTQContainerPage() override;

    // The child window at a position and size in the parent's client
    // pixels, continuing the background of `background`.
    bool Create(HWND parent, POINT position, SIZE size, IBackgroundDrawer* background);
    // A new size (also on WM_SIZE): the page returns to its top and its
    // controls in cells follow.
    void SetPageSize(int width, int height);
    // Moves and sizes the window in its parent.
    void MoveTo(POINT position, SIZE size);
    // A panel behind a group of controls, in units of the content.
    void AddBackgroundPanel(float x, float y, float width, float height);
    void ClearBackgroundPanels() { m_panels.clear(); }

    int ScrollPosition() const { return m_scroll.offset; }
    const SScrollModel& Scroll() const { return m_scroll; }
    int ContentHeight() const { return m_contentHeight; }
    int DragMode() const { return m_drag; }
    // The alpha of the edge lines (0: none drawn).
    int TopEdgeAlpha() const;
    int BottomEdgeAlpha() const;

    // CUIControlContainer: no margins; Layout also sizes the scroll range.
    float GetTopOffset() const override { return 0.0f; }
    float GetMargin() const override { return 0.0f; }
    void Layout() override;
    ITQToolbarItem* CreateItemWidget(SUIItemData& item, float width, float height, float x, float y) override;
    IToolbarMetrics* GetMetrics() override { return m_metrics; }
    CTQBaseToolbar* GetOwnerWindow() override { return this; }

    // ITQToolbar
    void DrawBackground(const SBackgroundPaint& paint) override;
    gfx::Color GetBackgroundColor(gfx::Color fill, POINT at) override;
    int AllocItemRect(float widthUnits, float heightUnits, RECT* out) override;
    int GetWidth() const override { return m_width; }
    int GetHeight() const override { return m_height; }

protected:
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void OnPaint(HDC hdc, const PAINTSTRUCT& ps) override;
    void OnMouseMove(WPARAM flags, POINT pt) override;
    void OnMouseLeave() override;
    void OnLButtonDown(WPARAM flags, POINT pt) override;
    void OnLButtonUp(WPARAM flags, POINT pt) override;
    void OnCaptureChanged(HWND gaining) override;
    void OnMouseWheel(WPARAM flags, int delta, POINT pt) override;

private:
    void InitPads();
    int BarWidth() const;
    bool OnThumb(POINT pt) const;
    void SetThumbState(int state);
    // Scrolls to a position (clamped); the controls move with the content.
    void ScrollTo(int position);
    void PaintEdge(gfx::CGraphics& g, const SBackgroundPaint& p, bool top, int alpha);

    IBackgroundDrawer* m_background = nullptr;
    int m_width = 0, m_height = 0;
    std::vector<gfx::RectF> m_panels;  // pixels, content coordinates
    SScrollModel m_scroll;
    RECT m_next{};  // where the next control goes
    int m_contentHeight = 0;
    int m_drag = kNoDrag;
    POINT m_pressPoint{0, 0};
    int m_pressPosition = 0;
    int m_wheelRemainder = 0;
    bool m_leaveTracked = false;
};
