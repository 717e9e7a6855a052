#include "widgets/ToolListWnd.h"

#include <algorithm>

#include "widgets/ToolbarMetrics.h"

bool CTQToolListWnd::CreateFromItem(const SToolListDescription& item, ITQToolbar& toolbar) {
    m_toolbar = &toolbar;
    SetFramed(item.framed);
    const int available = item.data ? static_cast<int>(item.data->Count()) : 0;
    m_visibleRows = item.rows;
    if (m_visibleRows < 0 || m_visibleRows > available) m_visibleRows = std::min(available, kMaxRows);
    const float heightUnits =
        static_cast<float>(RowHeight() * m_visibleRows + 2) / static_cast<float>(std::max(1, m_metrics->Scale(1.0f)));
    RECT r{};
    toolbar.AllocItemRect(item.width, heightUnits, &r);
    m_x = r.left;
    m_y = r.top;
    ITQToolbarItem::m_width = r.right - r.left;
    ITQToolbarItem::m_height = r.bottom - r.top;
    const gfx::Color light = KitColor(*m_metrics, kToolbarBackgroundLightColor, 255);
    return Create(toolbar.GetWnd(), light, r, item.data, item.style, item.flags);
}

bool CTQToolListWnd::SetPlacement(POINT position, SIZE size, int flags) {
    const bool move = (flags & 1) && (position.x != m_x || position.y != m_y);
    const bool resize = (flags & 2) && size.cx > 0 && size.cy > 0 && (size.cx != ITQToolbarItem::m_width || size.cy != ITQToolbarItem::m_height);
    if (!move && !resize) return false;
    if (move) {
        m_x = position.x;
        m_y = position.y;
    }
    if (resize) {
        ITQToolbarItem::m_width = size.cx;
        ITQToolbarItem::m_height = size.cy;
        ResizeView(ITQToolbarItem::m_width, ITQToolbarItem::m_height);
    }
    // The window takes the new place too, so what the list draws and where
    // it receives the mouse agree with the size it answers.
    if (HWND hwnd = GetSafeHwnd()) {
        SetWindowPos(hwnd, nullptr, m_x, m_y, ITQToolbarItem::m_width, ITQToolbarItem::m_height, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
        InvalidateRect(hwnd, nullptr, FALSE);
    }
    return true;
}

void CTQToolListWnd::RepaintItem() {
    if (HWND hwnd = GetSafeHwnd()) {
        InvalidateRect(hwnd, nullptr, FALSE);
        UpdateWindow(hwnd);
    }
}

void CTQToolListWnd::Show(bool show) { ShowItemWindow(GetSafeHwnd(), show); }

bool CTQToolListWnd::OnClickCompleted() { return m_toolbar && m_toolbar->HandleItemClick(this); }
