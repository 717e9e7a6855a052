/*
 * Takes a panel window out of its parent, makes it fill a popup and later puts it back where it
 * was. Create makes the hidden popup, Carry records the panel's parent and rectangle before moving
 * it, and Restore undoes the move from that record and destroys the popup. Another Carry therefore
 * needs another Create. In between, OnSize keeps the panel as large as the client area and
 * OnActivate switches the shortcut tables.
 */
#include "app/frames/PanelFullscreenWnd.h"

#include "app/settings/ShortcutTables.h"
#include "commands/Shortcut.h"

CPanelFullscreenWnd::~CPanelFullscreenWnd() {
    // Restore destroys the window as well; the call after it serves a window that carries no
    // panel.
    if (m_panel) Restore();
    DestroyWindow();
}

bool CPanelFullscreenWnd::Create(const RECT& rect, CShortcutManager* shortcuts) {
    EnsureClass(kClassName, CS_OWNDC, LoadCursor(nullptr, IDC_ARROW));
    m_shortcuts = shortcuts;
    m_tableIds = {kShortcutTableMainFrame, kShortcutTableFullScreenImage};
    return CreateEx(0, kClassName, "FullScreen", WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_SYSMENU, rect,
                    nullptr);
}

bool CPanelFullscreenWnd::Carry(HWND panel) {
    // A second panel is refused while one is carried, since it would overwrite the parent and
    // rectangle that Restore needs.
    if (!IsWindow() || !panel || !::IsWindow(panel) || m_panel) return false;
    m_panel = panel;
    m_formerParent = GetParent(panel);
    GetWindowRect(panel, &m_formerRect);
    if (m_formerParent) {
        // GetWindowRect answers in screen coordinates, but MoveWindow places a child in its
        // parent's client coordinates. With the parent's client origin at (100, 50), a panel at
        // (110, 70) on screen is kept as (10, 20).
        POINT corners[2] = {{m_formerRect.left, m_formerRect.top}, {m_formerRect.right, m_formerRect.bottom}};
        ScreenToClient(m_formerParent, &corners[0]);
        ScreenToClient(m_formerParent, &corners[1]);
        m_formerRect = RECT{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
    }
    SetParent(panel, GetSafeHwnd());
    const RECT r = GetClientRect();
    MoveWindow(panel, 0, 0, r.Width(), r.Height(), TRUE);
    ShowWindow(panel, SW_SHOWNA);
    // Shown only now, when the panel already fills it.
    SetWindowPos(GetSafeHwnd(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    SetForegroundWindow(GetSafeHwnd());
    return true;
}

void CPanelFullscreenWnd::Restore() {
    HWND panel = m_panel;
    // Cleared before any window call, so an OnSize arriving during the steps below moves no panel.
    m_panel = nullptr;
    if (panel && ::IsWindow(panel)) {
        // Invisible first, so the monitor does not flash the empty window.
        if (IsWindow()) ShowWindow(GetSafeHwnd(), SW_HIDE);
        SetParent(panel, m_formerParent && ::IsWindow(m_formerParent) ? m_formerParent : nullptr);
        MoveWindow(panel, m_formerRect.left, m_formerRect.top, m_formerRect.Width(), m_formerRect.Height(), TRUE);
    }
    DestroyWindow();
}

void CPanelFullscreenWnd::OnSize(UINT kind, int cx, int cy) {
    Default();
    if (m_panel && kind != SIZE_MINIMIZED && cx > 0 && cy > 0) MoveWindow(m_panel, 0, 0, cx, cy, TRUE);
}

void CPanelFullscreenWnd::OnActivate(UINT state, HWND other, bool minimised) {
    for (size_t at = GetHeadPosition(); IFrameNotify* listener = GetNext(at);)
        listener->OnFrameActivate(state, other, minimised);
    if (!m_shortcuts) return;
    // Both ways of becoming active, by click or otherwise, differ from WA_INACTIVE and switch the
    // tables on.
    for (int id : m_tableIds) {
        SShortcutTable* table = m_shortcuts->FindTable(id);
        if (!table) continue;  // a table the manager does not know
        if (state != WA_INACTIVE) m_shortcuts->ActivateTable(id);
        else m_shortcuts->DeactivateTable(table);
    }
}

LRESULT CPanelFullscreenWnd::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_ACTIVATE:
            OnActivate(LOWORD(wParam), reinterpret_cast<HWND>(lParam), HIWORD(wParam) != 0);
            return Default();
        case WM_PARENTNOTIFY:
            NotifyParentClick(static_cast<UINT>(wParam), lParam);
            return Default();
        default: return CWindowObject::WindowProc(msg, wParam, lParam);
    }
}
