#include "layout/DefaultCellPanel.h"

#include "layout/GridCell.h"
#include "layout/GridHost.h"
#include "layout/GridPage.h"
#include "settings/TextHelpers.h"

namespace {
constexpr const char* kPanelClass = "QvCellPanel";
}

const char* GetContainerKindName() { return kContainerKindName; }

CDefaultCellPanel::CDefaultCellPanel(COLORREF background) : m_background(background) {}

CDefaultCellPanel::~CDefaultCellPanel() = default;

bool CDefaultCellPanel::Create(HWND page, const RECT& rect, bool visible) {
    if (rect.bottom < rect.top) return false;
    EnsureClass(kPanelClass, CS_DBLCLKS);
    DWORD style = WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
    if (visible) style |= WS_VISIBLE;
    return CreateEx(0, kPanelClass, "", style, rect, page);
}

bool CDefaultCellPanel::WriteState(std::string& out, int) {
    WriteIntField(out, static_cast<int32_t>(m_background));
    return true;
}

bool CDefaultCellPanel::ReadState(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    const size_t start = i;
    uint64_t value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - start < 12) value = value * 10 + (text[i++] - '0');
    if (i == start || i >= text.size() || text[i] != ' ') return false;
    m_background = static_cast<COLORREF>(value);
    if (GetSafeHwnd()) InvalidateRect(GetSafeHwnd(), nullptr, FALSE);
    return true;
}

int CDefaultCellPanel::ReplayAction(std::string_view line) {
    if (line.size() < 4 || line.substr(0, 3) != "col") return 0;
    size_t i = 3;
    const size_t start = i;
    uint64_t value = 0;
    while (i < line.size() && line[i] >= '0' && line[i] <= '9' && i - start < 12) value = value * 10 + (line[i++] - '0');
    if (i == start) return 0;
    m_background = static_cast<COLORREF>(value);
    if (GetSafeHwnd()) InvalidateRect(GetSafeHwnd(), nullptr, FALSE);
    return 1;
}

void CDefaultCellPanel::SetMessageText(std::string text) {
    m_message = std::move(text);
    if (GetSafeHwnd()) InvalidateRect(GetSafeHwnd(), nullptr, TRUE);
}

void CDefaultCellPanel::ClearStoredState() {
    m_sources.clear();
    if (!m_message.empty()) SetMessageText({});
    m_storedState.clear();
}

void CDefaultCellPanel::OnPaint(HDC hdc, const PAINTSTRUCT&) {
    const RECT r = GetClientRect();
    HBRUSH brush = CreateSolidBrush(m_background);
    FillRect(hdc, &r, brush);
    DeleteObject(brush);
    if (!m_message.empty()) {
        SetBkMode(hdc, TRANSPARENT);
        SetTextColor(hdc, RGB(0, 0, 0));
        TextOut(hdc, r.left + 43, r.top + 11, m_message.c_str(), static_cast<int>(m_message.size()));
        SetTextColor(hdc, RGB(255, 255, 255));
        TextOut(hdc, r.left + 42, r.top + 10, m_message.c_str(), static_cast<int>(m_message.size()));
    }
}

bool CDefaultCellPanel::Maximize(bool inPage) {
    if (m_cell && m_cell->GetContent() != this) return false;  // only a cell's content is maximised
    if (m_maximized || !inPage || !m_page || !m_page->GetSafeHwnd() || !GetSafeHwnd()) return m_maximized;
    const RECT page = m_page->GetClientRect();
    m_page->SetMaximizedCell(m_cell);
    SetWindowPos(GetSafeHwnd(), nullptr, 0, 0, page.Width(), page.Height(), SWP_NOACTIVATE | SWP_SHOWWINDOW);
    BringWindowToTop(GetSafeHwnd());
    m_maximized = true;
    m_inPage = true;
    OnResized();
    return true;
}

void CDefaultCellPanel::Restore() {
    if (!m_maximized) return;
    m_maximized = false;
    m_inPage = false;
    if (m_page && m_page->GetMaximizedCell() == m_cell) m_page->SetMaximizedCell(nullptr);
    if (m_cell) {
        m_cell->Invalidate();
        m_cell->Layout();
    }
    if (m_page && m_page->GetSafeHwnd()) m_page->UpdateNow();
}

void CDefaultCellPanel::OnCellDeactivated(CGridCell*) {
    // Only the whole-monitor form ends with the cell's activity.
    if (m_maximized && !m_inPage) Restore();
}

void CDefaultCellPanel::OnLButtonDown(WPARAM, POINT pt) {
    if (IGridHost* host = GetGridHost(); host && !host->CheckCollaborationControl()) return;
    if (m_cell && m_page && m_page->GetSafeHwnd() && m_page->GetMaximizedCell() != m_cell) {
        POINT inPage = pt;
        MapWindowPoints(GetSafeHwnd(), m_page->GetSafeHwnd(), &inPage, 1);
        if (m_page->OfferLButtonDown(inPage)) return;
    }
    BringWindowToTop(GetSafeHwnd());
    if (m_cell && !m_cell->IsActive()) m_cell->Activate(true);
    SetFocus(GetSafeHwnd());
}

std::unique_ptr<ICellPanel> CreateBasePanel(CGridPage& page, std::string_view kind, std::string_view state,
                                            const SourceList* sources) {
    if (kind != "base" || !page.GetSafeHwnd()) return nullptr;
    auto panel = std::make_unique<CDefaultCellPanel>(0);
    if (!panel->Create(page.GetSafeHwnd(), page.GetClientRect(), false)) return nullptr;
    if (!panel->ReadState(state)) return nullptr;
    if (sources) *panel->GetSources() = *sources;
    return panel;
}
