#include "reports/panels/GridReportPanel.h"

#include <algorithm>
#include <vector>

#include "layout/GridCell.h"
#include "layout/GridPage.h"
#include "platform/Display.h"
#include "platform/Gdi.h"
#include "platform/MessageQueue.h"
#include "platform/Window.h"
#include "platform/WindowObject.h"

namespace {

// Frees the panels replaced by a drop once the drop has returned.
constexpr UINT kMsgReleaseReplaced = WM_USER + 0x1C3;

std::vector<std::unique_ptr<ICellPanel>>& Replaced() {
    static std::vector<std::unique_ptr<ICellPanel>> replaced;
    return replaced;
}

// A panel that left its cell by a drag has no panel after it to free it
// (and it may be inside its own drag area's handler): a thread timer does,
// once the message loop runs again.
UINT_PTR g_releaseTimer = 0;
void ReleaseTaken(HWND, UINT, UINT_PTR, DWORD) {
    KillTimer(nullptr, g_releaseTimer);
    g_releaseTimer = 0;
    Replaced().clear();
}
void ReleaseLater() {
    if (!g_releaseTimer) g_releaseTimer = SetTimer(nullptr, 0, 10, ReleaseTaken);
}

CGridReportPanel* ReportPanelOf(HWND window) {
    return window ? dynamic_cast<CGridReportPanel*>(CWindowObject::FromHandle(window)) : nullptr;
}

// The grid panel a window belongs to: the panel itself, or the cell panel
// around an image panel.
ICellPanel* CellPanelOf(HWND window) {
    CWindowObject* object = window ? CWindowObject::FromHandle(window) : nullptr;
    if (!object) return nullptr;
    if (auto* panel = dynamic_cast<ICellPanel*>(object)) return panel;
    if (auto* panel = dynamic_cast<CQVPanel*>(object)) return dynamic_cast<ICellPanel*>(panel->GetCell());
    return nullptr;
}

// The page tab a study's report page opens on is one of its few tabs.
constexpr int kMaxLinkTab = 1000;

// Every page in a cell, or waiting to be freed after it left its cell.
std::vector<CGridReportPanel*>& LivePanels() {
    static std::vector<CGridReportPanel*> live;
    return live;
}

// The study's report page (1), its print form (2) or another page (3).
int PageTypeOf(int kind) { return kind == kLinkOpenReport ? 1 : kind == kLinkDragReport ? 2 : 3; }

// The links whose page shows a study with its tabs: its report page, its
// print form, a document or scheduler attachment.
bool ShowsStudyPage(int kind) { return kind != kLinkImageAttachment && kind != kLinkInterpretation; }

}  // namespace

// ---- the drag start area

bool CDragStartArea::Create(HWND parentWindow) {
    EnsureClass(kClassName);
    const RECT rect{1, 1, 1 + kSize, 1 + kSize};
    return CreateEx(0, kClassName, "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, rect, parentWindow);
}

void CDragStartArea::OnMoved() {
    if (GetSafeHwnd()) SetWindowPos(GetSafeHwnd(), nullptr, 1, 1, kSize, kSize, SWP_NOZORDER | SWP_NOACTIVATE);
}

// Grey with a small white page on it, its corner folded.
void CDragStartArea::OnPaint(HDC hdc, const PAINTSTRUCT&) {
    const RECT all{0, 0, kSize, kSize};
    HBRUSH grey = CreateSolidBrush(RGB(0x80, 0x80, 0x80));
    FillRect(hdc, &all, grey);
    DeleteObject(grey);
    HBRUSH white = CreateSolidBrush(RGB(0xFF, 0xFF, 0xFF));
    const RECT sheet{4, 2, 12, 14};
    FillRect(hdc, &sheet, white);
    DeleteObject(white);
    HPEN dark = CreatePen(PS_SOLID, 1, RGB(0x30, 0x30, 0x30));
    HGDIOBJ old = SelectObject(hdc, dark);
    MoveToEx(hdc, 4, 2, nullptr);
    LineTo(hdc, 9, 2);
    LineTo(hdc, 12, 5);
    LineTo(hdc, 12, 14);
    LineTo(hdc, 4, 14);
    LineTo(hdc, 4, 2);
    MoveToEx(hdc, 9, 2, nullptr);
    LineTo(hdc, 9, 5);
    LineTo(hdc, 12, 5);
    for (int y = 7; y <= 11; y += 2) {
        MoveToEx(hdc, 6, y, nullptr);
        LineTo(hdc, 11, y);
    }
    SelectObject(hdc, old);
    DeleteObject(dark);
}

bool CDragStartArea::OnSetCursor(HWND, UINT, UINT) {
    SetCursor(LoadCursor(nullptr, (GetKeyState(VK_CONTROL) & 0x8000) ? IDC_CROSS : IDC_SIZEALL));
    return true;
}

void CDragStartArea::OnMouseMove(WPARAM keys, POINT) {
    HCURSOR wanted = LoadCursor(nullptr, (keys & MK_CONTROL) ? IDC_CROSS : IDC_SIZEALL);
    if (GetCursor() != wanted) SetCursor(wanted);
}

void CDragStartArea::OnLButtonDown(WPARAM, POINT) {
    const std::string text = m_parent.DragText();
    if (!text.empty()) {
        ++m_drags;
        CLifeGuard guard(*this);
        const int effect = StartDrag(GetSafeHwnd(), text);
        if (!guard.Deleted()) m_lastEffect = effect;
    }
}

// ---- the panel

CGridReportPanel::CGridReportPanel() { LivePanels().push_back(this); }

CGridReportPanel::~CGridReportPanel() {
    auto& live = LivePanels();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
    m_report.reset();
    m_area.reset();
    DestroyWindow();
}

void CGridReportPanel::ForgetStudy(const CDcvStudy* study) {
    if (!study) return;
    for (CGridReportPanel* panel : LivePanels())
        if (panel->m_report && panel->m_report->Study() == study) panel->m_report.reset();
}

bool CGridReportPanel::Build(HWND parent, const RECT& rect) {
    EnsureClass(kClassName);
    if (!CreateEx(0, kClassName, "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, rect, parent,
                  kControlId))
        return false;
    auto area = std::make_unique<CDragStartArea>(*this);
    if (!area->Create(GetSafeHwnd())) return false;
    m_area = std::move(area);
    PlaceView();
    return true;
}

HWND CGridReportPanel::PageWindow() const { return m_report ? m_report->PageWindow() : nullptr; }

void CGridReportPanel::SetGridCell(CGridCell* cell, CGridPage* page) {
    m_cell = cell;
    m_page = page;
    // Out of its cell the page is no longer shown, and no drag of it closes
    // a panel of the cell.
    if (m_area) m_area->SetDragCell(cell ? this : nullptr);
    if (!cell && View()) View()->Hide();
}

HWND CGridReportPanel::CellPanel() {
    ICellPanel* content = m_cell ? m_cell->GetContent() : nullptr;
    return content ? content->GetHwnd() : nullptr;
}

void CGridReportPanel::SetPanelBusy(HWND panel, bool busy) {
    if (CGridReportPanel* report = ReportPanelOf(panel)) report->m_busy = busy;
}

bool CGridReportPanel::IsPanelBusy(HWND panel) {
    CGridReportPanel* report = ReportPanelOf(panel);
    return report && report->m_busy;
}

void CGridReportPanel::TakeOutPanel() {
    if (!m_cell) return;
    std::unique_ptr<ICellPanel> taken = m_cell->SetPanel(nullptr);
    if (!taken) return;
    Replaced().push_back(std::move(taken));
    ReleaseLater();
}

void CGridReportPanel::OnPaint(HDC hdc, const PAINTSTRUCT&) {
    RECT strip = GetClientRect();
    strip.bottom = std::min<int32_t>(strip.bottom, kStripHeight);
    HBRUSH brush = CreateSolidBrush(m_stripColour);
    FillRect(hdc, &strip, brush);
    DeleteObject(brush);
}

bool CGridReportPanel::Open(const SReportLinkData& link, const SGridReportContext& context) {
    if (link.resultUrl.empty() || !context.reportSetup || !GetSafeHwnd()) return false;
    m_stripColour = context.blankColour;
    m_dragText = link.text;
    m_studyUid = link.study;
    m_kind = link.kind;
    m_activeTab = ReadLinkNumber(link.activeTab, kMaxLinkTab);
    m_pageUrl = link.resultUrl;
    // The report panel of the page, without frame, below the strip; the
    // study's report page, editable (1) or in its print form (2), joins the
    // pages kept in step, attachments and report parts (3) do not.
    SReportPanelSetup setup = *context.reportSetup;
    setup.background = context.blankColour;
    auto report = std::make_unique<CReportPanel>(EReportPanelKind::kReport, nullptr, std::move(setup));
    const RECT client = GetClientRect();
    const RECT below{0, kStripHeight, client.right, std::max<int32_t>(kStripHeight, client.bottom)};
    if (!report->BuildInCell(GetSafeHwnd(), below, PageTypeOf(m_kind)) || !report->View()) return false;
    report->SetStudy(context.findStudy && !m_studyUid.empty() ? context.findStudy(m_studyUid) : nullptr, true);
    if (!context.viewSessionId.empty())
        m_pageUrl += (m_pageUrl.find('?') == std::string::npos ? "?" : "&") + std::string("ViewSessionID=") +
                     EncodeUrlValue(context.viewSessionId);
    report->View()->AddDocumentCompleteCallback(this);
    m_report = std::move(report);
    m_report->OpenCellPage(m_pageUrl, m_dragText);
    PlaceView();
    return true;
}

void CGridReportPanel::PlaceView() {
    if (!GetSafeHwnd()) return;
    const RECT client = GetClientRect();
    if (m_area) m_area->OnMoved();
    if (!m_report) return;
    SetWindowPos(m_report->GetSafeHwnd(), nullptr, 0, kStripHeight, client.right,
                 std::max<int32_t>(0, client.bottom - kStripHeight), SWP_NOZORDER | SWP_NOACTIVATE);
    // Out of a cell (taken out, hidden) the page is not shown again.
    if (!m_cell) {
        if (View()) View()->Hide();
        return;
    }
    m_report->Layout();
}

void CGridReportPanel::OnDocumentComplete(const std::string& url, bool success) {
    if (url == "about:blank" || !m_report) return;
    // A failed load shows the view's own empty page; nothing is taken from it.
    if (!success) {
        m_failed = true;
        PlaceView();
        return;
    }
    const bool first = !m_completed;
    m_completed = true;
    m_failed = false;
    // Once: the page may be called from now on, and a study's report page
    // gives its values to the study's report.
    if (first) m_report->TakeCellPageValues();
    // A study's page (its report, print form or an attachment) opens on the
    // link's tab when it has that tab: the report panel's strip shows the
    // page's tabs, and the page's values are taken again on that tab.
    if (ShowsStudyPage(m_kind)) {
        m_report->BuildTabs();
        if (m_activeTab < m_report->Bridge().GetTabCount()) m_report->SelectTab(m_activeTab);
        m_report->TakeCellPageValues();
    }
    PlaceView();
}

LRESULT CGridReportPanel::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == kMsgReleaseReplaced) {
        Replaced().clear();
        return 0;
    }
    // The close a drag that moved the page away posts: the panel is freed
    // with the others that left their cells.
    if (msg == WM_CLOSE && !m_cell) {
        ReleaseLater();
        return 0;
    }
    if (msg == WM_SIZE || msg == WM_MOVE) {
        const LRESULT result = CWindowObject::WindowProc(msg, wParam, lParam);
        PlaceView();
        return result;
    }
    return CWindowObject::WindowProc(msg, wParam, lParam);
}

void CGridReportPanel::ReleaseReplacedPanels() {
    if (g_releaseTimer) KillTimer(nullptr, g_releaseTimer);
    g_releaseTimer = 0;
    Replaced().clear();
}

int CGridReportPanel::PutReportIntoCell(HWND panelWindow, std::string_view text, const SGridReportContext& context) {
    ICellPanel* target = CellPanelOf(panelWindow);
    // The page whose own link is being dragged from it keeps it.
    if (auto* report = dynamic_cast<CGridReportPanel*>(target); report && report->IsBusy()) return 0;
    CGridCell* cell = target ? target->GetGridCell() : nullptr;
    CGridPage* page = cell ? cell->GetPage() : nullptr;
    if (!page || !page->GetSafeHwnd()) return 0;
    const SReportLinkData link = ParseReportLink(text, context.server);
    // An open image is shown as itself.
    std::unique_ptr<ICellPanel> panel =
        ShowsOpenImage(link) && context.openImagePanel ? context.openImagePanel(*page, link) : nullptr;
    CGridReportPanel* placed = nullptr;
    if (!panel) {
        // Nothing to show places nothing, and the drag's source hears so.
        if (link.resultUrl.empty()) return 0;
        auto report = std::make_unique<CGridReportPanel>();
        if (!report->Build(page->GetSafeHwnd(), cell->GetPanelRect()) || !report->Open(link, context)) return 0;
        placed = report.get();
        panel = std::move(report);
    }
    std::unique_ptr<ICellPanel> replaced = cell->SetPanel(std::move(panel));
    if (replaced) {
        // The drop that brought the link may still run on the replaced
        // panel's window: it goes once the drop has returned.
        if (HWND old = replaced->GetHwnd()) {
            ShowWindow(old, SW_HIDE);
            EnableWindow(old, FALSE);
        }
        Replaced().push_back(std::move(replaced));
        if (placed) PostMessage(placed->GetSafeHwnd(), kMsgReleaseReplaced, 0, 0);
        else ReleaseLater();
    }
    if (placed) placed->PlaceView();
    else cell->ActivateNewContent();
    return 1;
}
