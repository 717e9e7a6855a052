#include "app/frames/TabFrame.h"

#include "platform/Window.h"

CTabFrameView::CTabFrameView(ITabSheetHost& studies, HWND container, std::function<HWND()> shownPanel)
    : m_sheet(studies), m_container(container), m_shownPanel(std::move(shownPanel)) {}

bool CTabFrameView::Create(HWND frame) { return m_sheet.Create(frame); }

void CTabFrameView::Layout(const RECT& area) {
    m_sheet.RecalcLayout(&area);
    if (!m_container) return;
    const RECT& page = m_sheet.PageRect();
    const int width = page.right - page.left, height = page.bottom - page.top;
    SetWindowPos(m_container, nullptr, page.left, page.top, width, height,
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    if (const HWND panel = m_shownPanel ? m_shownPanel() : nullptr)
        SetWindowPos(panel, nullptr, 0, 0, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

CTabFrame::~CTabFrame() { DestroyView(); }

bool CTabFrame::CreateView(ITabSheetHost& studies, HWND container, std::function<HWND()> shownPanel) {
    DestroyView();
    auto view = std::make_unique<CTabFrameView>(studies, container, std::move(shownPanel));
    if (!GetSafeHwnd() || !view->Create(GetSafeHwnd())) return false;
    m_view = std::move(view);
    SetContentLayout([this](const RECT& area) { m_view->Layout(area); });
    return true;
}

void CTabFrame::DestroyView() {
    if (!m_view) return;
    SetContentLayout({});
    m_view.reset();
}
