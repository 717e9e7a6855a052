#include "app/frames/PanelFullscreenHost.h"

#include <algorithm>

#include "platform/Display.h"

CPanelFullscreenHost::~CPanelFullscreenHost() {
    // Every panel goes back to its page before the windows go.
    for (auto& window : m_windows) window->Restore();
}

bool CPanelFullscreenHost::CarryPanel(HWND panel, HWND page) {
    if (!panel || !::IsWindow(panel) || !page || !::IsWindow(page) || WindowOf(panel)) return false;
    // The monitor that shows the page, whichever part of it the panel covered.
    SMonitorInfo info{};
    if (!GetMonitorInfo(MonitorFromWindow(page, MONITOR_DEFAULTTONEAREST), &info)) return false;
    auto window = std::make_unique<CPanelFullscreenWnd>();
    if (!window->Create(info.rcMonitor, m_shortcuts) || !window->Carry(panel)) return false;
    m_windows.push_back(std::move(window));
    return true;
}

void CPanelFullscreenHost::ReleasePanel(HWND panel) {
    const auto it = std::find_if(m_windows.begin(), m_windows.end(), [&](const auto& w) { return w->Panel() == panel; });
    if (it == m_windows.end()) return;
    (*it)->Restore();
    m_windows.erase(it);
}

CPanelFullscreenWnd* CPanelFullscreenHost::WindowOf(HWND panel) const {
    for (const auto& window : m_windows)
        if (window->Panel() == panel) return window.get();
    return nullptr;
}
