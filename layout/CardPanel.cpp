#include "layout/CardPanel.h"

bool CCardPanel::SetTitle(const char* text) {
    if (!text) return false;
    if (m_title == text) return true;
    m_title = text;
    if (m_frame) m_frame->SetCaption(m_title);
    return true;
}

bool CCardPanel::CreatePanel(HWND parent, const RECT& rect, UINT id) {
    if (!EnsureClass(kClassName, 0, LoadCursor(nullptr, IDC_ARROW))) return false;
    return CreateEx(0, kClassName, "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, rect, parent, id);
}

void CCardPanel::FitToParent() {
    HWND parent = GetSafeHwnd() ? GetParent(GetSafeHwnd()) : nullptr;
    if (!parent) return;
    RECT client{};
    ::GetClientRect(parent, &client);
    Place(client);
}

void CCardPanel::Place(const RECT& area) {
    if (!GetSafeHwnd()) return;
    MoveWindow(GetSafeHwnd(), area.left, area.top, area.right - area.left, area.bottom - area.top, TRUE);
}
