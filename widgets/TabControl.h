#pragma once
// The program's own tab strip: a child window that paints a row of tabs into
// a back buffer, scales itself from its height (24 pixels is scale 1), fades
// hover highlights, slides tabs while one is dragged to a new place, closes
// tabs with a close button on the selected one, and scrolls the row with two
// arrow areas when the tabs do not fit. The study tabs of the main frames,
// the report frames and the patient folder use it.

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>

#include "platform/Graphics.h"
#include "platform/WindowObject.h"

struct STabData;
using TabPosition = STabData*;  // null: no tab

// Asked before its tab is selected and told of the rest.
class ITabCallback {
public:
    virtual ~ITabCallback() = default;
    // False refuses the selection.
    virtual bool OnTabSelect(int id, TabPosition tab) = 0;
    virtual void OnTabDeselect(int id, TabPosition tab) = 0;
    // The tab is freed right after this returns.
    virtual void OnTabRemoved(int id, TabPosition tab) = 0;
    // newIndex counts from 0.
    virtual void OnTabMoved(int id, TabPosition tab, int newIndex) = 0;
};

// A left-button press on the strip where there is no tab.
class ITabBackgroundCallback {
public:
    virtual ~ITabBackgroundCallback() = default;
    virtual void OnTabStripBackgroundPress(UINT mouseFlags, POINT screen) = 0;
};

struct STabData {
    std::string text;
    int width = -1;  // pixels; -1 before the first measuring
    int naturalWidth = 0;
    float textWidth = -1;  // the text's measured width at the strip's scale; -1 until measured for them
    int xOffset = 0;  // current slide position against the tab's place in the row
    int targetOffset = 0;
    bool sliding = false;
    bool hovered = false;
    int hoverAlpha = 0;  // 0-256
    bool closeShown = false;
    bool closeHot = false;
    int id = 0;
    int minWidth = 10;  // layout units (24-pixel strip)
    int maxWidth = -1;  // layout units; -1: the strip's width
    bool movable = true;
    bool closable = true;
    ITabCallback* callback = nullptr;
};

class CTabControl : public CWindowObject {
public:
    enum EColor {
        kBorder,          // unselected tabs
        kSelectedBorder,  // the selected tab, the strip's bottom line, arrow outlines
        kBackground,
        kFill,  // unselected tabs and arrows
        kSelectedFill,
        kText,
        kSelectedText,
        kHover,  // blended into unselected tabs and arrows
        kColorCount
    };
    static constexpr UINT_PTR kAnimationTimer = 1001, kLeftArrowTimer = 1002, kRightArrowTimer = 1003;

    CTabControl();
    ~CTabControl() override;

    bool Create(const RECT& rect, HWND parent);
    // index -1 (or past the end) appends. The first tab of an empty strip is
    // selected (its callback's answer is not asked for). minWidth and
    // maxWidth -1 take the strip's defaults.
    TabPosition AddTab(int index, int id, const std::string& text, ITabCallback* callback, bool movable, bool closable,
                       int minWidth = -1, int maxWidth = -1);
    // A tab that is not closable stays unless forced. The selection moves to
    // the nearest tab on the left, else on the right, that accepts it.
    void RemoveTab(TabPosition tab, bool force);
    // Frees every tab without telling their callbacks.
    void RemoveAllTabs();
    void SetTabText(TabPosition tab, const std::string& text);
    STabData* GetTabData(TabPosition tab) const { return tab; }
    TabPosition GetFirstTab() const;
    TabPosition GetNextTab(TabPosition tab) const;
    TabPosition GetTabAt(int index) const;
    void SelectTab(TabPosition tab);
    TabPosition GetSelectedTab() const { return m_selected; }
    // Before the anchor (null: to the end) / after it (null: to the front).
    void MoveTabBefore(TabPosition tab, TabPosition anchor);
    void MoveTabAfter(TabPosition tab, TabPosition anchor);
    void SetOwner(ITabBackgroundCallback* owner) { m_owner = owner; }
    int GetTabCount() const { return static_cast<int>(m_tabs.size()); }
    int GetTabId(TabPosition tab) const { return tab ? tab->id : -1; }
    int IndexOf(TabPosition tab) const;
    // One forced animation step.
    void Animate() { AnimateHover(true); }
    void Redraw();
    void BeginUpdate() { m_updateLocked = true; }
    void EndUpdate();
    int SetColor(int index, gfx::Color color);

    // Seconds from a steady clock; tests drive their own.
    void SetClock(std::function<double()> clock) { m_clock = std::move(clock); }

    float GetScale() const { return m_scale; }
    int GetMargin() const { return m_margin; }
    int GetScrollStep() const { return m_scrollStep; }
    int GetSlideSpeed() const { return m_slideSpeed; }
    int GetScrollOffset() const { return m_scrollOffset; }
    int GetTotalWidth() const { return m_totalWidth; }
    // How often a tab's text was measured: only when its text or the
    // strip's scale changed, not at every repaint.
    int TextMeasureCount() const { return m_textMeasures; }
    bool LeftArrowShown() const { return m_scrollOffset < 0; }
    bool RightArrowShown() const { return m_width < m_totalWidth + 2 * m_margin + m_scrollOffset; }
    bool AnimationRunning() const { return m_timerRunning; }
    // Where the tab's place in the row starts (without its slide offset), in
    // client pixels; measures first.
    int GetTabX(TabPosition tab);
    const gfx::CBitmap* GetBackBuffer() const { return m_buffer.get(); }

protected:
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void OnPaint(HDC hdc, const PAINTSTRUCT&) override;
    bool OnEraseBkgnd(HDC) override { return true; }
    void OnMouseMove(WPARAM flags, POINT p) override;
    void OnLButtonDown(WPARAM flags, POINT p) override;
    void OnLButtonUp(WPARAM flags, POINT p) override;
    void OnTimer(UINT_PTR id) override;
    void OnSize(UINT kind, int cx, int cy) override;
    void OnMouseLeave() override;

private:
    // kClosePress: the close button is held; the tab closes when the button
    // is released over it again, so a press that drags away closes nothing.
    enum EMouseMode { kIdle, kDragging, kMiddle, kLeftArrow, kRightArrow, kClosePress };
    using TabList = std::list<std::unique_ptr<STabData>>;

    TabList::iterator Find(TabPosition tab);
    TabList::const_iterator Find(TabPosition tab) const;
    bool SetHotItem(TabPosition tab);
    void Resize(int width, int height);
    void MeasureTab(STabData& tab);
    int m_textMeasures = 0;
    void MeasureAll();
    void PaintBuffer();
    void DrawTab(gfx::CGraphics& g, const STabData& tab, int x, bool selected);
    void DrawArrow(gfx::CGraphics& g, bool left);
    gfx::Color Blend(gfx::Color fill, int alpha) const;
    void AnimateHover(bool forced);
    void StartAnimationTimer();
    bool ScrollLeftStep();
    bool ScrollRightStep();
    // The tab whose place in the row holds x (none over an arrow area).
    TabPosition TabAt(int x);
    bool InLeftArrowArea(int x) const { return LeftArrowShown() && x < static_cast<int>(m_height * 0.7f); }
    bool InRightArrowArea(int x) const {
        return RightArrowShown() && x >= m_width - static_cast<int>(m_height * 0.7f);
    }
    // The point lies on the close button of the tab (its place in the row).
    bool OnCloseButton(TabPosition tab, POINT p);
    void Drag(POINT p);
    void EndDrag();
    void EndMouseMode();
    void MarkDirty() { m_dirty = true; }
    double Now() const { return m_clock(); }

    bool m_dirty = true;
    bool m_updateLocked = false;
    std::unique_ptr<gfx::CBitmap> m_buffer;
    int m_width = 0, m_height = 0;
    bool m_tracking = false;
    bool m_timerRunning = false;
    double m_lastStep = 0;
    int m_fadeIn = 2048, m_fadeOut = 1536, m_slideSpeed = 768, m_scrollStep = 8;
    EMouseMode m_mode = kIdle;
    int m_pressX = 0;
    int m_dragCentre = 0;
    TabPosition m_anchor = nullptr;  // the dragged tab goes after it; null: the front
    TabPosition m_middleTab = nullptr;
    TabPosition m_closeTab = nullptr;  // its close button is held
    TabList m_tabs;
    TabPosition m_selected = nullptr;
    int m_totalWidth = 0;
    std::unique_ptr<gfx::CFont> m_font;
    float m_scale = 1.0f;
    int m_margin = 5;
    int m_scrollOffset = 0;  // 0 or negative
    bool m_rightHot = false, m_leftHot = false;
    int m_rightAlpha = 0, m_leftAlpha = 0;
    ITabBackgroundCallback* m_owner = nullptr;
    gfx::Color m_colors[kColorCount];
    std::function<double()> m_clock;
};

class IToolbarMetrics;
// A strip on a dialog page: its background that of the page, the texts,
// borders and hover from the kit's text, light and hot colours.
void ColourTabStripAsPage(CTabControl& strip, const IToolbarMetrics& metrics);
