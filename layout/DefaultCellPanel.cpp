/*
 * Paints the plain panel of a grid cell, reads and writes its colour as text, and moves its window
 * between the cell, the whole page and the monitor. Maximising is split in two: Maximize checks
 * that the panel may do it and hands over to CQVPanel, while MaximizePanel and RestorePanel, the
 * container side, do the window work. Both rely on the cell and page that SetGridCell stores, so a
 * panel must be restored before those are dropped. The two container hooks kept here are
 * process-wide and are read by CGridCell::CreateContent.
 */
#include "layout/DefaultCellPanel.h"

#include "layout/GridCell.h"
#include "layout/GridHost.h"
#include "layout/GridPage.h"
#include "layout/PanelFullscreenHost.h"
#include "settings/TextHelpers.h"

namespace {
constexpr const char* kPanelClass = "QvCellPanel";
}

const char* GetContainerKindName() { return kContainerKindName; }

namespace {
// Null until a maker is set. CGridCell::CreateContent tests for that and turns to it after the
// page's factory has made nothing.
ContainerPanelMaker g_containerMaker = nullptr;
}
void SetContainerPanelMaker(ContainerPanelMaker maker) { g_containerMaker = maker; }
ContainerPanelMaker GetContainerPanelMaker() { return g_containerMaker; }
namespace {
// Asked before a container panel is made over an image panel; when it returns true, CreateContent
// stops there and reports success.
ContainerRequestTaker g_containerTaker = nullptr;
}
void SetContainerRequestTaker(ContainerRequestTaker taker) { g_containerTaker = taker; }
ContainerRequestTaker GetContainerRequestTaker() { return g_containerTaker; }

// Copies by a round trip through the state text: this panel writes its state and the target page's
// factory builds a new panel of the same kind from it. Null when the page has no factory or the
// state cannot be written, so callers must test the result.
std::unique_ptr<ICellPanel> ICellPanel::CloneFor(CGridPage& page) {
    ICellPanelFactory* factory = page.GetFactory();
    std::string state;
    if (factory == nullptr || !WriteState(state, 0)) return nullptr;
    return factory->MakePanel(page, GetKindName(), state, GetSources());
}

CDefaultCellPanel::CDefaultCellPanel(COLORREF background) : m_background(background) {}

CDefaultCellPanel::~CDefaultCellPanel() = default;

bool CDefaultCellPanel::Create(HWND page, const RECT& rect, bool visible) {
    // A height of zero passes, as GetPanelRect yields one when the spacing uses up a low cell.
    if (rect.bottom < rect.top) return false;
    // Without CS_DBLCLKS Windows sends no double-click messages, and WindowProc handles three of
    // them.
    EnsureClass(kPanelClass, CS_DBLCLKS);
    DWORD style = WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
    if (visible) style |= WS_VISIBLE;
    return CreateEx(0, kPanelClass, "", style, rect, page);
}

bool CDefaultCellPanel::WriteState(std::string& out, int) {
    WriteIntField(out, static_cast<int32_t>(m_background));
    return true;
}

// For " 255 " the blank is skipped, the digits give 255 (pure red as a COLORREF) and the closing
// blank ends the field. "255" without that blank is refused and the colour stays. The loop takes
// at most 12 digits, which fit in 64 bits; a 13th stands where the blank should be and fails the
// test.
bool CDefaultCellPanel::ReadState(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    const size_t start = i;
    uint64_t value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - start < 12) value = value * 10 + (text[i++] - '0');
    if (i == start || i >= text.size() || text[i] != ' ') return false;
    m_background = static_cast<COLORREF>(value);
    // No erase is asked for: OnPaint fills the whole client area itself.
    if (GetSafeHwnd()) InvalidateRect(GetSafeHwnd(), nullptr, FALSE);
    return true;
}

// Unlike ReadState this needs no closing blank: "col255" sets 255 and returns 1, and whatever
// follows the digits is ignored. "col" alone or "colx" returns 0 and changes nothing.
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
    // The test spares a repaint when there is no message to remove.
    if (!m_message.empty()) SetMessageText({});
    m_storedState.clear();
}

void CDefaultCellPanel::OnPaint(HDC hdc, const PAINTSTRUCT&) {
    const RECT r = GetClientRect();
    HBRUSH brush = CreateSolidBrush(m_background);
    FillRect(hdc, &r, brush);
    DeleteObject(brush);
    IGridHost* host = GetGridHost();
    if (!m_message.empty()) {
        const SPanelTextColors colors = host ? host->GetPanelTextColors() : SPanelTextColors{};
        COLORREF text = colors.text;
        // Text in the background's own colour would be invisible, so the alternate colour steps in
        // when enabled; if that equals the background too, nothing is drawn.
        if (text == colors.background && colors.alternateEnabled) text = colors.alternate;
        if (text != colors.background) {  // else it would not show
            SetBkMode(hdc, TRANSPARENT);
            // The shadow goes first, one pixel right and down, so that the text drawn next lies on
            // top of it.
            SetTextColor(hdc, ShadowColorOf(text));
            TextOut(hdc, r.left + 43, r.top + 11, m_message.c_str(), static_cast<int>(m_message.size()));
            SetTextColor(hdc, text);
            TextOut(hdc, r.left + 42, r.top + 10, m_message.c_str(), static_cast<int>(m_message.size()));
        }
    }
    // Peers' cursors, except while a line of the page follows the mouse.
    if (host && m_page && host->GetCollaborationState() == kCollaborationActive && !m_page->IsDragging())
        host->DrawCollaborationCursors(*m_page, GetSafeHwnd(), hdc);
}

void CDefaultCellPanel::SetGridCell(CGridCell* cell, CGridPage* page) {
    // Must run before the members below change: RestorePanel uses m_cell and m_page to put the
    // window back and to clear the page's maximised cell.
    if (!cell && IsPanelMaximized()) Restore();
    m_cell = cell;
    m_page = cell ? page : nullptr;
    SetCell(cell ? static_cast<IPanelCell*>(this) : nullptr);
    SetContainer(cell ? static_cast<IPanelContainer*>(this) : nullptr);
}

std::string CDefaultCellPanel::GetStateText() {
    std::string out;
    WriteState(out, 0);
    return out;
}

void CDefaultCellPanel::Maximize(bool inPage, CTileView* clicked) {
    if (!m_cell || m_cell->GetContent() != this) return;  // only a cell's content is maximised
    if (IsPanelMaximized() || !m_page || !m_page->GetSafeHwnd() || !GetSafeHwnd()) return;
    CQVPanel::Maximize(inPage, clicked);
}

void CDefaultCellPanel::MaximizePanel(CQVPanel&, bool inPage) {
    if (!inPage) {
        IPanelFullscreenHost* fullscreen = GetPanelFullscreenHost();
        // Remembered so that RestorePanel knows whether there is a window to release.
        m_carried = fullscreen && fullscreen->CarryPanel(GetSafeHwnd(), m_page->GetSafeHwnd());
        if (!m_carried) {
            // Nothing carried it: the panel stays an ordinary panel of its cell.
            m_bPanelMaximized = false;
            m_bMaximizedInPage = false;
            return;
        }
        OnResized();
        return;
    }
    const RECT page = m_page->GetClientRect();
    // The position is 0,0 because the window stays a child of the page; it is raised since the
    // other cells' panels are its siblings and would otherwise cover it.
    m_page->SetMaximizedCell(m_cell);
    SetWindowPos(GetSafeHwnd(), nullptr, 0, 0, page.Width(), page.Height(), SWP_NOACTIVATE | SWP_SHOWWINDOW);
    BringWindowToTop(GetSafeHwnd());
    OnResized();
}

void CDefaultCellPanel::Restore() { CQVPanel::Restore(); }

// Undoes either form. A carried window is released first, because the placement below is in the
// page's client coordinates.
void CDefaultCellPanel::RestorePanel(CQVPanel&) {
    if (m_carried) {
        m_carried = false;
        if (IPanelFullscreenHost* fullscreen = GetPanelFullscreenHost()) fullscreen->ReleasePanel(GetSafeHwnd());
    }
    // Another cell may be the maximised one, and the whole-monitor form never registered here, so
    // the mark is cleared only when it is this cell's.
    if (m_page && m_page->GetMaximizedCell() == m_cell) m_page->SetMaximizedCell(nullptr);
    if (m_cell) {
        m_cell->Invalidate();
        // Still flagged maximised until the base clears it, and the cell
        // leaves a detached panel alone: place it here.
        const RECT target = m_cell->GetPanelRect();
        if (GetSafeHwnd())
            SetWindowPos(GetSafeHwnd(), nullptr, target.left, target.top, target.Width(), target.Height(),
                         SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    }
    if (m_page && m_page->GetSafeHwnd()) m_page->UpdateNow();
}

void CDefaultCellPanel::OnCellDeactivated(CGridCell*) {
    // The form inside the page stays when another cell becomes active.
    if (IsPanelMaximized() && !IsMaximizedInPage()) Restore();
}

void CDefaultCellPanel::OnLeaving() {
    if (IsPanelMaximized()) Restore();
}

void CDefaultCellPanel::OnPanelPressed() {
    if (m_cell && !m_cell->IsActive()) m_cell->Activate(true);
}

void CDefaultCellPanel::OnLButtonDown(WPARAM, POINT pt) {
    if (IGridHost* host = GetGridHost(); host && !host->CheckCollaborationControl()) return;
    // While this panel covers the page, the grid lines lie beneath it, so the press is not offered
    // for a line drag.
    if (m_cell && m_page && m_page->GetSafeHwnd() && m_page->GetMaximizedCell() != m_cell) {
        POINT inPage = pt;
        // The press arrives in this window's coordinates, but the page looks for its lines in its
        // own.
        MapWindowPoints(GetSafeHwnd(), m_page->GetSafeHwnd(), &inPage, 1);
        // A press the page takes leaves the active cell and the focus as they were.
        if (m_page->OfferLButtonDown(inPage)) return;
    }
    BringWindowToTop(GetSafeHwnd());
    OnPanelPressed();
    SetFocus(GetSafeHwnd());
}

// Without collaboration control the press is swallowed; otherwise the cell is activated and the
// message still goes on to CQVPanel. A single left press is absent here because OnLButtonDown
// handles it.
LRESULT CDefaultCellPanel::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDBLCLK:
        if (IGridHost* host = GetGridHost(); host && !host->CheckCollaborationControl()) return 0;
        OnPanelPressed();
        SetFocus(GetSafeHwnd());
        break;
    default:
        break;
    }
    return CQVPanel::WindowProc(msg, wParam, lParam);
}

// The panel is made hidden and at the page's size; the cell that receives it places and shows it.
// Colour 0 is a placeholder that ReadState replaces. A state text it refuses, an empty one
// included, gives null, and the window made so far goes with the panel.
std::unique_ptr<ICellPanel> CreateBasePanel(CGridPage& page, std::string_view kind, std::string_view state,
                                            const SourceList* sources) {
    if (kind != "base" || !page.GetSafeHwnd()) return nullptr;
    auto panel = std::make_unique<CDefaultCellPanel>(0);
    if (!panel->Create(page.GetSafeHwnd(), page.GetClientRect(), false)) return nullptr;
    if (!panel->ReadState(state)) return nullptr;
    if (sources) *panel->GetSources() = *sources;
    return panel;
}
