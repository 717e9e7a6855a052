/*
 * Runs the child window that carries one grid page below a tab strip and ties it to a grid
 * collection. JoinCollection registers the view under its page number and then builds the tabs;
 * LeaveCollection undoes both, and a new page number runs the two in turn. ShowPage and
 * SetShownPage set m_page, from which PositionPage places the page window and OnPaint decides how
 * much background to fill. Resizing and new metrics pass through PositionPage and LayoutTabs,
 * which cap the strip in the same way and so keep page and tabs flush.
 */
#include "app/frames/FrameClient.h"

#include <algorithm>

#include "app/frames/FrameHooks.h"
#include "layout/CellPanel.h"
#include "layout/GridCell.h"
#include "layout/GridCollection.h"
#include "layout/GridHost.h"
#include "layout/GridPage.h"
#include "viewport/ImagePanel.h"
#include "widgets/ToolbarMetrics.h"

namespace {
constexpr const char* kClientClass = "QVFrameClient";
}

CQVClient::CQVClient(int pageNumber, const IToolbarMetrics* metrics) : m_pageNumber(pageNumber), m_metrics(metrics) {}

// Leaves the collection while the window still exists. A later LeaveCollection finds m_collection
// null and stops after the tabs.
CQVClient::~CQVClient() {
    LeaveCollection();
    DestroyWindow();
}

bool CQVClient::Create(HWND parent, const RECT& rect) {
    EnsureClass(kClientClass);
    return CreateEx(0, kClientClass, "", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, rect, parent);
}

// Without metrics the strip is 24 pixels, which is 0.75 of a 32 pixel unit.
int CQVClient::TabStripHeight() const { return m_metrics ? m_metrics->Scale(0.75f) : 24; }

void CQVClient::SetMetrics(const IToolbarMetrics* metrics) {
    // Stored first, because both layout calls below read it through TabStripHeight.
    m_metrics = metrics;
    PositionPage();
    if (m_tabs) m_tabs->ApplyColors(metrics);
    LayoutTabs();
    InvalidateRect(GetSafeHwnd(), nullptr, FALSE);
}

bool CQVClient::JoinCollection(CGridCollection* collection, ICellPanelFactory* panels) {
    // Kept also for a frame without a page, which may get one later.
    m_home = collection;
    m_panels = panels;
    // A view that has already joined stays where it is; a page number of -1 ends here too, with
    // the collection remembered in m_home.
    if (!collection || m_pageNumber < 0 || m_collection) return true;
    m_collection = collection;
    collection->AddGridView(m_pageNumber, this, GetClientRect(), panels);
    PositionPage();
    auto tabs = std::make_unique<CVritualHPManager>();
    // The strip never exceeds the client area: a strip of 24 in a window 10 pixels high gets 10.
    // When the tabs cannot be created, m_tabs stays null and the view remains joined.
    const RECT r = GetClientRect();
    // The page strip shows as many pages at once as there are grid views; this one's at its page number.
    if (tabs->Create(GetSafeHwnd(), RECT{0, 0, r.Width(), std::min(TabStripHeight(), r.Height())}, m_metrics,
                     *collection, collection->GetViewCount(), m_pageNumber))
        m_tabs = std::move(tabs);
    return true;
}

void CQVClient::LayoutTabs() {
    if (!m_tabs || !IsWindow()) return;
    const RECT r = GetClientRect();
    m_tabs->Reposition(RECT{0, 0, r.Width(), std::min(TabStripHeight(), r.Height())});
}

void CQVClient::LeaveCollection() {
    // The tabs go first, since they were created with a reference to the collection.
    m_tabs.reset();
    if (!m_collection) return;
    CGridCollection* collection = m_collection;
    // Cleared before the call, so a nested LeaveCollection returns early instead of removing the
    // view twice.
    m_collection = nullptr;
    collection->RemoveGridView(this);
    m_page = nullptr;
}

void CQVClient::ShowPage(CGridPage* page) {
    if (page == m_page) return;
    CGridPage* previous = m_page;
    // m_page is null while the previous page detaches, so a query in that time finds no page
    // rather than the one leaving. The new page is stored before it attaches, for the same reason.
    m_page = nullptr;
    if (previous) previous->AttachToView(nullptr);
    m_page = page;
    if (page) page->AttachToView(this);
}

// Unlike ShowPage, this only records the page and places its window; neither the old nor the new
// page is told through AttachToView.
void CQVClient::SetShownPage(CGridPage* page) {
    m_page = page;
    PositionPage();
    InvalidateRect(GetSafeHwnd(), nullptr, FALSE);
}

void CQVClient::PositionPage(HWND page) {
    if (!page && m_page) page = m_page->GetSafeHwnd();
    if (!page || !IsWindow()) return;
    const RECT r = GetClientRect();
    // The page gets what the strip leaves: a height of 100 with a strip of 24 gives 76, and a
    // window lower than the strip gives 0, not a negative height.
    const int strip = std::min(TabStripHeight(), r.Height());
    MoveWindow(page, 0, strip, r.Width(), r.Height() - strip, TRUE);
}

void CQVClient::UpdatePageNumber(int pageNumber, int monitorsInUse) {
    if (pageNumber != m_pageNumber) {
        CGridCollection* collection = m_home;
        ICellPanelFactory* panels = m_panels;
        // Must come before the new number is stored, so the collection removes the view while
        // PageNumber still answers the old one. JoinCollection would also return early if
        // m_collection were still set.
        LeaveCollection();
        m_pageNumber = pageNumber;
        // Joined again under the new number; -1 stays out and shows no page.
        JoinCollection(collection, panels);
        if (m_collection) m_collection->ShowActivePages(nullptr);
        InvalidateRect(GetSafeHwnd(), nullptr, FALSE);
    }
    // The page strip shows one page per monitor in use, this frame's marked.
    if (monitorsInUse > 0 && m_pageNumber >= 0 && m_tabs && m_tabs->PageStrip())
        m_tabs->PageStrip()->UpdateFrames(monitorsInUse, m_pageNumber);
}

void CQVClient::StopCine() {
    if (!m_page) return;
    for (const auto& cell : m_page->Cells()) {
        // Empty cells and panels without a window are passed over. The message is sent, not
        // posted, so each panel has handled it before the next is asked.
        ICellPanel* panel = cell ? cell->GetShownPanel() : nullptr;
        if (panel && panel->IsImagePanel() && panel->GetHwnd())
            SendMessage(panel->GetHwnd(), CImagePanel::kStopCineMessage, 0, 0);
    }
}

void CQVClient::Refresh() { InvalidateRect(GetSafeHwnd(), nullptr, FALSE); }

bool CQVClient::IsVisible() const { return GetSafeHwnd() && IsWindowVisible(GetSafeHwnd()); }

LRESULT CQVClient::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    // Clicking a grid view never activates it.
    if (msg == WM_MOUSEACTIVATE) return MA_NOACTIVATE;
    if (msg == WM_MOUSEWHEEL && OnWheelOutsidePage(GET_WHEEL_DELTA_WPARAM(wParam))) return 0;
    return CWindowObject::WindowProc(msg, wParam, lParam);
}

// The sign is turned round: a delta of 120 steps the mode by -1, and -240 steps it by 2.
bool WheelStepsInteractionMode(IMainFrameHost& host, int delta) {
    const int mode = host.InteractionMode();
    if (mode == 0 || mode == 14 || !host.WheelChangesMode()) return false;
    // Taken even while a drag or transcription keeps the mode as it is.
    if (!host.IsMouseDragging() && !host.IsTranscriptionMode()) host.CycleInteractionMode(delta / -120);
    return true;
}

bool CQVClient::OnWheelOutsidePage(int delta) { return m_host && WheelStepsInteractionMode(*m_host, delta); }

// OnEraseBkgnd reports the background as done, so this fill is the only one.
void CQVClient::OnPaint(HDC hdc, const PAINTSTRUCT&) {
    const RECT r = GetClientRect();
    HBRUSH brush = CreateSolidBrush(GridColor("PanelBgrCol"));
    RECT fill = r;
    // With a page only the tab strip shows through.
    if (m_page && m_page->GetSafeHwnd()) fill.bottom = std::min(r.bottom, r.top + TabStripHeight());
    FillRect(hdc, &fill, brush);
    DeleteObject(brush);
}

void CQVClient::OnSize(UINT kind, int cx, int cy) {
    Default();
    // A minimised or empty window keeps its last layout until a real size arrives.
    if (kind == SIZE_MINIMIZED || cx == 0 || cy == 0) return;
    PositionPage();
    LayoutTabs();
}

void CQVClient::OnDestroy() {
    // Needed when the window is destroyed before this object, for instance along with its parent.
    LeaveCollection();
    Default();
}
