/*
 * Keeps the strip's tab, the application's current study and the shown panel in step when a study
 * is put forward. ActivatePanelTab runs the whole path: SelectTabIndex moves the strip, the owner
 * refreshes the panel, and MakeStudyCurrent shows it. The client lives from CreateView to
 * DestroyView, and the frame's content layout calls into it only during that time.
 */
#include "app/frames/TabFrame.h"

#include <algorithm>

#include "app/frames/ReportPanels.h"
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
    // The panel sits inside the container, so its place is 0,0 there and not the page's corner in
    // the frame.
    if (const HWND panel = m_shownPanel ? m_shownPanel() : nullptr)
        SetWindowPos(panel, nullptr, 0, 0, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

CTabFrame::~CTabFrame() { DestroyView(); }

bool CTabFrame::CreateView(ITabSheetHost& studies, HWND container, std::function<HWND()> shownPanel) {
    DestroyView();
    auto view = std::make_unique<CTabFrameView>(studies, container, std::move(shownPanel));
    if (!GetSafeHwnd() || !view->Create(GetSafeHwnd())) return false;
    m_view = std::move(view);
    // Set only once m_view holds the client, because the callback dereferences it without a check.
    SetContentLayout([this](const RECT& area) { m_view->Layout(area); });
    return true;
}

void CTabFrame::DestroyView() {
    if (!m_view) return;
    // The callback is cleared before the client goes, so no layout can reach an empty m_view.
    SetContentLayout({});
    m_view.reset();
}

void CTabFrame::SelectTabIndex(int index, bool force) {
    CTabSheet* sheet = TabSheet();
    // Without force the pick is repeated even for the tab already current, and the owner hears of
    // it again.
    if (!sheet || (force && index == sheet->CurrentTab())) return;
    sheet->SelectTab(index, false);
    if (m_owner->OnTabSelected(*this, sheet->StudyOfTab(sheet->CurrentTab()))) sheet->RecalcLayout();
}

IReportPanel* CTabFrame::ActivatePanelTab(CDcvStudy* study, bool force, bool activate) {
    CTabSheet* sheet = TabSheet();
    if (!sheet || !m_owner) return nullptr;
    if (study && activate) {
        const std::vector<CDcvStudy*>& studies = sheet->Studies();
        const auto at = std::find(studies.begin(), studies.end(), study);
        // The page of the study already current may hold what the reader
        // typed and its report does not have yet: it is not filled again.
        const bool reload = m_owner->CurrentStudy() != study;
        // The reload flag is settled before this call, since the owner may change its current
        // study when it takes the pick. A study that has no tab gives index -1.
        SelectTabIndex(at == studies.end() ? -1 : int(at - studies.begin()), force);
        if (!m_owner->IsDictationOnly()) m_owner->RefreshStudyPanel(*this, study, reload);
    }
    return MakeStudyCurrent(study, activate);
}

IReportPanel* CTabFrame::MakeStudyCurrent(CDcvStudy* study, bool activate) {
    if (!m_owner) return nullptr;
    IReportPanel* result = nullptr;
    const std::vector<IReportPanel*> panels = m_owner->FramePanels(*this);
    for (IReportPanel* panel : panels) {
        if (panel->Study() == study) result = panel;
        else if (activate) panel->Layout();
    }
    // Without activate this is a plain lookup: no panel has been laid out or shown.
    if (!result || !activate) return result;
    if (m_owner->CurrentStudy() != study) m_owner->MakeCurrentStudy(study);
    m_owner->ShowFramePanel(*this, result);
    result->Layout();
    return result;
}
