/*
 * Answers the report outlets by turning their frame numbers, study keys and tab positions into
 * windows, studies and panels of the report window host. The study list is fetched anew for each
 * call, so a tab number holds only as long as that list keeps its order. Report states and loading
 * go through the application's reports.
 */
#include "app/program/ReportOutletHost.h"

#include <algorithm>

#include "app/program/ReportWindowHost.h"
#include "app/window/QVWnd.h"
#include "dicom/DcvStudy.h"
#include "platform/Window.h"

HWND CProgramReportOutletHost::Frame(int frame) {
    if (frame == CReportPanelOutlet::kReportFrame) return m_window.ReportFrame();
    if (frame == CReportPanelOutlet::kTranscribeFrame) return m_window.TranscribeFrame();
    return nullptr;
}

std::vector<CDcvStudy*> CProgramReportOutletHost::Studies() {
    std::vector<CDcvStudy*> studies;
    m_window.CurrentStudies(studies);
    return studies;
}

CDcvStudy* CProgramReportOutletHost::FindStudy(const std::string& key) {
    if (key.empty()) return nullptr;
    // Only the open document's studies: a key names nothing else.
    for (CDcvStudy* study : Studies()) {
        // The first study that matches by either name wins; one without a report can still be
        // found by its instance UID.
        CQVReport* report = m_reports.ReportOf(study);
        if (study->studyInstanceUid == key || (report && report->StudyKey() == key)) return study;
    }
    return nullptr;
}

bool CProgramReportOutletHost::ReportArrived(CDcvStudy* study) { return (m_reports.ReadState(study) & kReportUsable) != 0; }

void CProgramReportOutletHost::ReloadReport(CDcvStudy* study) {
    // A reload asked for while the report is being read or is busy is dropped, not queued.
    if ((m_reports.ReadState(study) & (kReportReading | kReportBusy)) != 0) return;
    // Clearing the state also takes away kReportUsable, so ReportArrived says no until that bit is
    // set again.
    m_reports.SetReadState(study, 0);
    m_reports.LoadReport(study, "None", 0, true);
}

CDcvStudy* CProgramReportOutletHost::CurrentStudy() { return m_window.ReportStudy(); }

IReportPanel* CProgramReportOutletHost::FindPanel(int frame, CDcvStudy* study) {
    HWND window = Frame(frame);
    return window && study ? m_window.FindPanel(window, study) : nullptr;
}

bool CProgramReportOutletHost::FrameVisible(int frame) { return m_window.IsVisible(Frame(frame)); }

void CProgramReportOutletHost::ShowFrame(int frame, bool show) {
    HWND window = Frame(frame);
    if (!window) return;
    if (show) m_app.ReportWindow().ShowReportWindow(false);
    else ShowWindow(window, SW_HIDE);
}

// Gives -1 without a frame and 0 when the tab's study is not in the list, so 0 does not prove that
// the first study is selected. With three studies and the tab on the last, the answer is 2.
int CProgramReportOutletHost::SelectedTab(int frame) {
    HWND window = Frame(frame);
    if (!window) return -1;
    const std::vector<CDcvStudy*> studies = Studies();
    const auto it = std::find(studies.begin(), studies.end(), m_window.TabStudy(window));
    return it == studies.end() ? 0 : int(it - studies.begin());
}

void CProgramReportOutletHost::SelectTab(int frame, int tab) {
    HWND window = Frame(frame);
    const std::vector<CDcvStudy*> studies = Studies();
    // The negative test has to come before the cast, which would turn -1 into a huge index.
    if (!window || tab < 0 || size_t(tab) >= studies.size()) return;
    // The tabs are laid out again only when the activation reports success.
    if (m_window.ActivatePanelTab(window, studies[size_t(tab)], false, true)) m_window.RecalcTabLayout(window);
}

std::string CProgramReportOutletHost::ServerBase() {
    const SServerAddress address = m_server.Connected();
    // Without a connected host the base is empty. Otherwise the port is written out even if it is
    // the scheme's default, and the closing slash lets a relative path follow directly.
    if (address.host.empty()) return {};
    return (address.scheme.empty() ? std::string("http") : address.scheme) + "://" + address.host + ":" +
           std::to_string(address.port) + "/";
}

void CProgramReportOutletHost::CompleteReportRead(CDcvStudy* study, CQVReport& report) {
    (void)report;
    m_reports.TakeReportFromPeer(study);
}

void CProgramReportOutletHost::RefreshPanel(CDcvStudy* study) {
    m_app.ReportWindow().RefreshReportPanel(study, 0, false, false, false);
}

HWND CProgramReportOutletHost::MessageWindow() { return m_app.MessageWindow() ? m_app.MessageWindow()->Handle() : nullptr; }
