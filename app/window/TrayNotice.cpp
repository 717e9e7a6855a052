#include "app/window/TrayNotice.h"

#include <vector>

#include "platform/Display.h"
#include "platform/TrayIcon.h"
#include "platform/Window.h"
#include "widgets/NotificationPanel.h"
#include "widgets/ToolbarMetrics.h"

CTrayNotice::CTrayNotice() = default;

CTrayNotice::~CTrayNotice() { Clear(); }

int CTrayNotice::KindOf(uint32_t infoFlags) {
    switch (infoFlags & 0x0F) {
    case NIIF_ERROR: return 3;
    case NIIF_WARNING: return 2;
    default: return 5;
    }
}

void CTrayNotice::Clear() {
    if (!m_panel) return;
    // Its window goes first; the panel asks for nothing more meanwhile.
    m_panel->SetRemoveRequest({});
    if (HWND h = m_panel->GetSafeHwnd()) DestroyWindow(h);
    m_panel.reset();
    m_gone = false;
}

HWND CTrayNotice::Window() const { return m_panel && !m_gone ? m_panel->GetSafeHwnd() : nullptr; }

bool CTrayNotice::Show(const IToolbarMetrics& metrics, HWND owner, const std::string& title, const std::string& text,
                       uint32_t infoFlags) {
    Clear();
    if (title.empty() && text.empty()) return true;
    // The kit's panel only reads its metrics.
    m_panel = std::make_unique<CTQNotificationPanel>(const_cast<IToolbarMetrics*>(&metrics), 0);
    m_panel->SetTitle(title);
    m_panel->SetMessage(text);
    m_panel->SetKind(KindOf(infoFlags));
    // Clicked closed or timed out: hidden now, deleted at the next change
    // (the panel is still in its own handler).
    m_panel->SetRemoveRequest([this](uint32_t) {
        m_gone = true;
        if (HWND h = m_panel ? m_panel->GetSafeHwnd() : nullptr) ShowWindow(h, SW_HIDE);
    });
    // The bottom-right corner of the primary monitor's work area.
    const std::vector<SMonitorInfo> monitors = GetMonitors();
    if (monitors.empty()) {
        m_panel.reset();
        return false;
    }
    SMonitorInfo info = monitors.front();
    for (const SMonitorInfo& monitor : monitors)
        if (monitor.primary) info = monitor;
    const int margin = metrics.Scale(kMarginUnits);
    const int height = m_panel->CalcHeight();
    m_panel->SetAnchorPoint(info.rcWork.right - margin, info.rcWork.bottom - margin - height);
    if (!m_panel->Create(owner, CTQFloatingWindow::kCloseButton | CTQFloatingWindow::kWideCaption)) {
        m_panel.reset();
        return false;
    }
    HWND h = m_panel->GetSafeHwnd();
    m_panel->SetAutoClose(kShowMs);
    SetWindowPos(h, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    ShowWindow(h, SW_SHOWNOACTIVATE);
    return true;
}
