#include "app/program/ProgramReportState.h"

#include <chrono>
#include <thread>

#include "app/dialogs/Confirmations.h"
#include "app/shell/AppReports.h"
#include "app/shell/QVApp.h"

namespace {
// How long an upload's result may take to arrive once its pump has ended.
constexpr auto kResultGrace = std::chrono::seconds(5);
}  // namespace

CQVReport* CProgramReportStateHost::ReportOf(CDcvStudy* study) { return m_reports.ReportOf(study); }

uint32_t CProgramReportStateHost::Rights() {
    uint32_t first = 0, second = 0;
    m_reports.Rights(first, second);
    return first;
}

SProposedReportStates CProgramReportStateHost::ProposedStates() {
    // The profile's order: open, figure, dictate, note, text.
    const int* values = m_app.Options().proposedReportState;
    SProposedReportStates states;
    states.open = values[0], states.figure = values[1], states.dictate = values[2], states.note = values[3],
    states.text = values[4];
    return states;
}

int CProgramReportStateHost::SendReportAndWait(CDcvStudy& study, int mode) {
    CQVReport* report = m_reports.ReportOf(&study);
    if (report == nullptr) return -1;
    const uint64_t before = m_reports.SentResultsTaken();
    m_reports.SendReport(&study, false, mode);
    if (report->sendState.load() != kReportSending) return report->sendState.load();  // nothing went
    // The pump sets the state, then posts its result: both are waited for,
    // so the report's bits are the archive's answer when this returns.
    auto ended = std::chrono::steady_clock::time_point::max();
    while (m_reports.SentResultsTaken() == before) {
        if (report->sendState.load() != kReportSending && ended == std::chrono::steady_clock::time_point::max())
            ended = std::chrono::steady_clock::now();
        if (std::chrono::steady_clock::now() - ended > kResultGrace) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        m_pump();
    }
    return report->sendState.load();
}

std::string CProgramReportStateHost::ApplicationTitle() { return m_reports.title; }

bool CProgramReportStateHost::IsSessionGuest() {
    // Another viewer's session with others in it: its host keeps the report.
    ICollaborationSession* session = m_app.Collaboration();
    return session != nullptr && session->HasPeers() && !session->IsSessionHost();
}
