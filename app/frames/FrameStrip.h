#pragma once
// The strip at the top of a main frame that stands in for the system
// caption: the study tabs on the left and the minimise, maximise/restore and
// close buttons on the right, one unit square each. The buttons send the
// frame its system commands; dragging the strip's background moves the
// frame (a maximised one is first restored under the pointer). A status text
// (the download's progress) stands left of the buttons while it is set.

#include <memory>
#include <string>

#include "platform/WindowObject.h"
#include "widgets/TabControl.h"

class IToolbarMetrics;

class CFrameStrip final : public CWindowObject, public ITabBackgroundCallback {
public:
    enum EButton { kNone = -1, kMinimise = 0, kMaximise = 1, kClose = 2, kButtonCount = 3 };

    explicit CFrameStrip(const IToolbarMetrics* metrics);
    ~CFrameStrip() override;

    bool Create(HWND frame, const RECT& rect);
    void SetMetrics(const IToolbarMetrics* metrics);
    void SetActive(bool active);
    CTabControl* Tabs() const { return m_tabs.get(); }
    // A button's rectangle in strip client coordinates.
    RECT ButtonRect(EButton button) const;
    bool IsDragging() const { return m_dragging; }
    // Empty: none; the tabs take its room again.
    void SetStatusText(const std::string& text);
    const std::string& StatusText() const { return m_status; }
    // Where the status text stands, in strip client coordinates (empty without one).
    RECT StatusRect() const;

    // ITabBackgroundCallback: a press beside the tabs starts a drag.
    void OnTabStripBackgroundPress(UINT mouseFlags, POINT screen) override;

protected:
    void OnPaint(HDC hdc, const PAINTSTRUCT& ps) override;
    bool OnEraseBkgnd(HDC) override { return true; }
    void OnLButtonDown(WPARAM keys, POINT p) override;
    void OnLButtonUp(WPARAM keys, POINT p) override;
    void OnSize(UINT kind, int cx, int cy) override;
    void OnMouseMove(WPARAM keys, POINT p) override;
    void OnCaptureChanged(HWND gaining) override;

private:
    void BeginDrag(POINT screen);
    void DragTo(POINT screen);
    void EndDrag();
    EButton ButtonAt(POINT p) const;
    void LayoutTabs();

    const IToolbarMetrics* m_metrics;
    std::unique_ptr<CTabControl> m_tabs;
    EButton m_pressed = kNone;
    bool m_active = false;
    bool m_dragging = false;
    POINT m_anchor{};  // the pointer (screen) at the last drag step
    std::string m_status;
};
