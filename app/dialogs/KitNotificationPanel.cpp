/*
 * Adapts the widget kit's floating panel to the application's notification interface, mostly by
 * handing each setting on. The panel object exists from construction, but its window is made by
 * the first Show, so settings may come before it. Methods that need the window test its handle
 * first.
 */
#include "app/dialogs/KitNotificationPanel.h"

#include "platform/Window.h"
#include "widgets/NotificationPanel.h"

CKitNotificationPanel::CKitNotificationPanel(uint32_t id, IToolbarMetrics* metrics, HWND parent,
                                             std::function<void(uint32_t)> remove)
    : m_id(id), m_parent(parent), m_panel(std::make_unique<CTQNotificationPanel>(metrics, id)) {
    m_panel->SetRemoveRequest(std::move(remove));
}

CKitNotificationPanel::~CKitNotificationPanel() {
    // Dropped by the application: the window's end asks for nothing more.
    m_panel->SetRemoveRequest({});
}

void CKitNotificationPanel::SetText(const std::string& text) { m_panel->SetMessage(text); }

// A window already on screen is invalidated so that the new title gets painted.
void CKitNotificationPanel::SetTitle(const std::string& title) {
    m_panel->SetTitle(title);
    if (HWND h = m_panel->GetSafeHwnd()) InvalidateRect(h, nullptr, TRUE);
}

void CKitNotificationPanel::SetIcon(int32_t icon) {
    m_icon = icon;
    m_panel->SetKind(icon);
}

void CKitNotificationPanel::SetCloseFlag(bool close) { m_panel->SetClosable(close); }

void CKitNotificationPanel::ShowProgress(bool show) { m_panel->SetHasProgress(show); }

int32_t CKitNotificationPanel::Progress() const { return m_panel->GetProgress(); }

void CKitNotificationPanel::SetProgress(int32_t percent) { m_panel->SetProgress(percent); }

void CKitNotificationPanel::SetTimer(int32_t milliseconds) {
    // Remembered for Show, which sets the timer again once the window exists; 5000 set before Show
    // is thus given to the panel twice.
    m_pendingTimer = milliseconds;
    m_panel->SetAutoClose(milliseconds);
}

void CKitNotificationPanel::SetCallback(INotificationCallback* callback) { m_panel->SetClickCallback(callback); }

// Without a window the height is calculated, so a panel can be placed before it is shown.
int CKitNotificationPanel::Height() const {
    return m_panel->GetSafeHwnd() ? m_panel->GetHeight() : m_panel->CalcHeight();
}

void CKitNotificationPanel::Anchor(int right, int top) { m_panel->SetAnchorPoint(right, top); }

// If Create fails, no window is left and a later Show tries again. Showing does not activate the
// panel, so the user's typing is not interrupted.
void CKitNotificationPanel::Show() {
    if (!m_panel->GetSafeHwnd()) {
        if (!m_panel->Create(m_parent, CTQFloatingWindow::kCloseButton | CTQFloatingWindow::kWideCaption)) return;
        if (m_pendingTimer > 0) m_panel->SetAutoClose(m_pendingTimer);
    }
    ShowWindow(m_panel->GetSafeHwnd(), SW_SHOWNOACTIVATE);
}

void CKitNotificationPanel::BringUp(bool held) {
    HWND h = m_panel->GetSafeHwnd();
    if (!h) return;
    // While the windows are held the panel stays above them.
    SetWindowPos(h, held ? HWND_TOPMOST : HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

bool CKitNotificationPanel::IsActive() const {
    HWND h = m_panel->GetSafeHwnd();
    // The handle is tested first because GetActiveWindow may return null, which would equal a
    // missing window.
    return h && GetActiveWindow() == h;
}
