#pragma once
// CPanelFullscreenHost: the application's side of a grid-cell panel shown on
// its whole monitor. Each carried panel gets a full-screen window
// (CPanelFullscreenWnd) over the monitor of the page it came from; giving it
// back destroys that window.

#include <memory>
#include <vector>

#include "app/frames/PanelFullscreenWnd.h"
#include "layout/PanelFullscreenHost.h"

class CShortcutManager;

class CPanelFullscreenHost final : public IPanelFullscreenHost {
public:
    // `shortcuts` may be null (no shortcut tables follow the window).
    explicit CPanelFullscreenHost(CShortcutManager* shortcuts) : m_shortcuts(shortcuts) {}
    ~CPanelFullscreenHost();
    CPanelFullscreenHost(const CPanelFullscreenHost&) = delete;
    CPanelFullscreenHost& operator=(const CPanelFullscreenHost&) = delete;

    bool CarryPanel(HWND panel, HWND page) override;
    void ReleasePanel(HWND panel) override;
    // The window carrying `panel`, or null.
    CPanelFullscreenWnd* WindowOf(HWND panel) const;

private:
    CShortcutManager* m_shortcuts;
    std::vector<std::unique_ptr<CPanelFullscreenWnd>> m_windows;
};
