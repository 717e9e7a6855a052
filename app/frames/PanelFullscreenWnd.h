#pragma once
// CPanelFullscreenWnd: the window that carries one grid-cell panel while the
// panel is shown on a whole monitor. The panel is moved into it and fills
// it; towards pop-ups and shortcuts it behaves like a main frame: clicks
// reach the frame listeners, and while it is active the main-frame and
// full-screen shortcut tables (3 and 7) are active.

#include <vector>

#include "platform/WindowObject.h"
#include "widgets/FrameNotifier.h"

class CShortcutManager;

class CPanelFullscreenWnd final : public CWindowObject, public CFrameNotifier {
public:
    static constexpr const char* kClassName = "QVPanelFullscreenWindow";

    CPanelFullscreenWnd() = default;
    ~CPanelFullscreenWnd() override;

    // The window over `rect` (the monitor), hidden; shortcuts may be null.
    bool Create(const RECT& rect, CShortcutManager* shortcuts);
    // Moves the panel in, fills the window with it and shows the window in
    // front. False without a window or panel.
    bool Carry(HWND panel);
    // Gives the panel back to its former parent on its former rectangle and
    // destroys the window.
    void Restore();
    HWND Panel() const { return m_panel; }
    const std::vector<int>& TableIds() const { return m_tableIds; }

    // IFrameNotifier
    HWND GetFrameWnd() override { return GetSafeHwnd(); }

protected:
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    bool OnEraseBkgnd(HDC) override { return true; }
    void OnSize(UINT kind, int cx, int cy) override;

private:
    void OnActivate(UINT state, HWND other, bool minimised);

    CShortcutManager* m_shortcuts = nullptr;
    std::vector<int> m_tableIds;
    HWND m_panel = nullptr;
    HWND m_formerParent = nullptr;
    RECT m_formerRect{};
};
