#include "widgets/FloatingPopupWindow.h"

#include "platform/Messages.h"
#include "platform/WindowObject.h"
#include "widgets/Menu.h"

CTQFloatingPopupWindow::~CTQFloatingPopupWindow() { Unregister(); }

bool CTQFloatingPopupWindow::RegisterWithFrame() {
    if (m_frameNotifier != nullptr) return true;
    HWND hwnd = GetSafeHwnd();
    if (hwnd == nullptr) return false;
    m_frameNotifier = FindFrameNotifier(hwnd);
    if (m_frameNotifier == nullptr) return false;
    m_frameNotifier->AddFrameNotify(this);
    return true;
}

void CTQFloatingPopupWindow::Unregister() {
    if (m_frameNotifier == nullptr) return;
    m_frameNotifier->RemoveFrameNotify(this);
    m_frameNotifier = nullptr;
}

bool CTQFloatingPopupWindow::Contains(HWND hwnd) const {
    for (HWND h = hwnd; h != nullptr; h = GetParent(h))
        if (h == GetSafeHwnd()) return true;
    return false;
}

int CTQFloatingPopupWindow::DoModal() {
    if (GetSafeHwnd() == nullptr) return -1;
    // Not the application's modal bracket: the frame stays as it is, so
    // that what the window is about remains in sight.
    const int result = WidgetServices().RunFloatingPopup(*this);
    if (::IsWindow(GetSafeHwnd())) ShowWindow(GetSafeHwnd(), SW_HIDE);
    return result;
}

int CTQFloatingPopupWindow::RunOwnLoop() {
    HWND hwnd = GetSafeHwnd();
    if (hwnd == nullptr) return -1;
    m_modal = true;
    EnableWindow(hwnd, TRUE);
    SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    ShowWindow(hwnd, SW_SHOWNOACTIVATE);
    UpdateWindow(hwnd);
    OnShownModal();
    m_running = true;
    m_modalResult = 0;
    // A WM_QUIT ends the loop too; it is posted again for the outer loop.
    if (!RunModalLoop([this] { return m_running; })) m_modalResult = 2;  // IDCANCEL
    m_running = false;
    m_modal = false;
    return m_modalResult;
}

void CTQFloatingPopupWindow::OnFrameClick(CWindowObject* window, const POINT*) {
    // The frame hears of presses in the windows it owns too: one on this
    // window's own controls is the user working in it.
    if (window != nullptr && Contains(window->GetSafeHwnd())) return;
    PostMessage(GetSafeHwnd(), kCloseKitPopupMessage, 0, 0);
}

void CTQFloatingPopupWindow::OnFrameActivate(UINT state, HWND other, bool) {
    if (state != WA_INACTIVE || Contains(other)) return;
    PostMessage(GetSafeHwnd(), kCloseKitPopupMessage, 0, 0);
}

void CTQFloatingPopupWindow::ClosePopup() {
    Unregister();
    if (m_modal) {
        EndModalLoop(m_modalResult);
        return;
    }
    delete this;
}

LRESULT CTQFloatingPopupWindow::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case kCloseKitPopupMessage:
        ClosePopup();
        return 0;
    case WM_MOUSEACTIVATE:
        return MA_NOACTIVATE;
    case WM_DESTROY:
        // Destroyed with its frame (the viewer closing while it runs): it
        // leaves the frame's listeners while the frame still exists, and a
        // run ends as Cancel.
        Unregister();
        if (m_running) EndModalLoop(2);
        break;
    case WM_ACTIVATE:
        OnFrameActivate(LOWORD(static_cast<uintptr_t>(wParam)), reinterpret_cast<HWND>(lParam),
                        HIWORD(static_cast<uintptr_t>(wParam)) != 0);
        break;
    default:
        break;
    }
    return CTQFloatingWindow::WindowProc(msg, wParam, lParam);
}
