#include "reports/panels/GridReportPanel.h"

#include <vector>

#include "layout/GridCell.h"
#include "layout/GridPage.h"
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

// The grid panel a window belongs to: the panel itself, or the cell panel
// around an image panel.
ICellPanel* CellPanelOf(HWND window) {
    CWindowObject* object = window ? CWindowObject::FromHandle(window) : nullptr;
    if (!object) return nullptr;
    if (auto* panel = dynamic_cast<ICellPanel*>(object)) return panel;
    if (auto* panel = dynamic_cast<CQVPanel*>(object)) return dynamic_cast<ICellPanel*>(panel->GetCell());
    return nullptr;
}

int ReadTab(const std::string& text) {
    int tab = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9' || tab > 1000) return 0;
        tab = tab * 10 + (ch - '0');
    }
    return tab;
}

}  // namespace

CGridReportPanel::CGridReportPanel() = default;

CGridReportPanel::~CGridReportPanel() {
    if (m_view) m_view->Hide();
    m_view.reset();
    DestroyWindow();
}

bool CGridReportPanel::Build(HWND parent, const RECT& rect) {
    EnsureClass(kClassName);
    return CreateEx(0, kClassName, "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, rect, parent,
                    kControlId);
}

bool CGridReportPanel::Open(const SReportLinkData& link, const SGridReportContext& context) {
    if (link.resultUrl.empty()) return false;
    web::CMyHtmlView::SSetup setup;
    setup.origin = context.server.scheme + "://" + context.server.host + ":" + std::to_string(context.server.port);
    setup.blankColour = context.blankColour;
    auto view = std::make_unique<web::CMyHtmlView>(setup);
    if (!view->Exists()) return false;
    m_view = std::move(view);
    m_dragText = link.text;
    m_studyUid = link.study;
    m_kind = link.kind;
    m_activeTab = ReadTab(link.activeTab);
    m_pageUrl = link.resultUrl;
    if (!context.viewSessionId.empty())
        m_pageUrl += (m_pageUrl.find('?') == std::string::npos ? "?" : "&") + std::string("ViewSessionID=") +
                     EncodeUrlValue(context.viewSessionId);
    m_view->AddDocumentCompleteCallback(this);
    m_view->NavigateTo("", m_pageUrl, m_dragText);
    PlaceView();
    return true;
}

void CGridReportPanel::PlaceView() {
    if (m_view && GetSafeHwnd()) m_view->ShowIn(GetSafeHwnd());
}

void CGridReportPanel::OnDocumentComplete(const std::string& url, bool success) {
    if (url == "about:blank") return;
    // A failed load shows the view's own empty page; nothing is taken from it.
    if (success) {
        m_completed = true;
        m_failed = false;
    } else {
        m_failed = true;
    }
    PlaceView();
}

LRESULT CGridReportPanel::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == kMsgReleaseReplaced) {
        Replaced().clear();
        return 0;
    }
    if (msg == WM_SIZE || msg == WM_MOVE) {
        const LRESULT result = CWindowObject::WindowProc(msg, wParam, lParam);
        PlaceView();
        return result;
    }
    return CWindowObject::WindowProc(msg, wParam, lParam);
}

int CGridReportPanel::PutReportIntoCell(HWND panelWindow, std::string_view text, const SGridReportContext& context) {
    ICellPanel* target = CellPanelOf(panelWindow);
    CGridCell* cell = target ? target->GetGridCell() : nullptr;
    CGridPage* page = cell ? cell->GetPage() : nullptr;
    if (!page || !page->GetSafeHwnd()) return 0;
    const SReportLinkData link = ParseReportLink(text, context.server);
    // Nothing to show places nothing, and the drag's source hears so.
    if (link.resultUrl.empty()) return 0;
    auto panel = std::make_unique<CGridReportPanel>();
    if (!panel->Build(page->GetSafeHwnd(), cell->GetPanelRect()) || !panel->Open(link, context)) return 0;
    CGridReportPanel* placed = panel.get();
    std::unique_ptr<ICellPanel> replaced = cell->SetPanel(std::move(panel));
    if (replaced) {
        // The drop that brought the link may still run on the replaced
        // panel's window: it goes once the drop has returned.
        if (HWND old = replaced->GetHwnd()) {
            ShowWindow(old, SW_HIDE);
            EnableWindow(old, FALSE);
        }
        Replaced().push_back(std::move(replaced));
        PostMessage(placed->GetSafeHwnd(), kMsgReleaseReplaced, 0, 0);
    }
    placed->PlaceView();
    return 1;
}
