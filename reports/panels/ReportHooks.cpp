/*
 * Passes the report record's notifications on to the panel that shows the report and to the
 * dictation recorder. Both are looked up through callbacks at each call, and a callback that is
 * not set counts as nothing there. A panel is used only if it shows this very report. Recorder
 * requests go as synchronous window messages, while key-image changes are posted to the panel and
 * handled later. Notifications that may come from transfer threads leave early when they are not
 * on the thread that made this object.
 */
#include "reports/panels/ReportHooks.h"

#include "reports/dictation/AudioControl.h"
#include "reports/dictation/GsmCodec.h"
#include "reports/panels/ReportPanel.h"

CReportPanel* CReportPanelHooks::PanelOf(const CQVReport& report) {
    CDcvStudy* study = report.Study();
    return study && panelOf ? panelOf(study) : nullptr;
}

// A report without a study is not current, even while the application has no current study either.
bool CReportPanelHooks::IsCurrentReportStudy(const CQVReport& report) {
    return report.Study() && currentStudy && currentStudy() == report.Study();
}

void CReportPanelHooks::BindDictationPlayer(CQVReport& report) {
    CAudioControl* control = recorder ? recorder() : nullptr;
    if (!control || !control->GetSafeHwnd()) return;
    // Not before the record was read: the recorder would make an empty
    // dictation and keep its place in it, and the read's dictation with its
    // place would come after.
    if (report.LockState().empty() && !report.HasInterpretationData()) return;
    // As the recorder's own message: it attaches the report's current interpretation.
    SendMessage(control->GetSafeHwnd(), CAudioControl::kBindMessage, 0, reinterpret_cast<LPARAM>(&report));
}

bool CReportPanelHooks::ReleaseDictationFile(CQVReport& report, int32_t number) {
    CAudioControl* control = recorder ? recorder() : nullptr;
    // Only a recorder at rest: its own recording and deletion write the file themselves.
    if (!control || !control->GetSafeHwnd() || control->AttachedReport() != &report ||
        control->AttachedInterpretation() != number || control->Busy() || control->State() != CAudioPlayRecord::kStopped)
        return false;
    // SendMessage returns only after the recorder handled the message, so the caller can write the
    // file once this returns true.
    SendMessage(control->GetSafeHwnd(), CAudioControl::kReleaseMessage, 0, 0);
    return true;
}

void CReportPanelHooks::RebindDictationFile(CQVReport& report) { BindDictationPlayer(report); }

SWaveFormat CReportPanelHooks::RecordingFormat() { return GsmDictationFormat(); }

void CReportPanelHooks::SetEntryStatus(CQVReport& report, int32_t number, int stateIndex) {
    // The panel may show the study with another report object, and that one's page must not take
    // this status.
    if (CReportPanel* panel = PanelOf(report); panel && panel->Report() == &report)
        panel->SetEntryStatus(number, stateIndex);
}

void CReportPanelHooks::WriteStatusField(CQVReport& report, int statusValue) {
    CReportPanel* panel = PanelOf(report);
    if (!panel || panel->Report() != &report) return;
    // The panel takes the index in the table, not the value; a value that is not in the table
    // changes nothing.
    for (int level = 0; level < 6; ++level)
        if (kReportStatusValues[level] == statusValue) panel->ShowMainStatus(level);
}

void CReportPanelHooks::ApplyPageContent(CQVReport& report) {
    CReportPanel* panel = PanelOf(report);
    if (panel && panel->Report() == &report && panel->PageShown())
        ApplyInputValues(panel->Page(), report, report.pageContent);
}

void CReportPanelHooks::PlaceCarets(CQVReport& report) {
    if (CReportPanel* panel = PanelOf(report); panel && panel->Report() == &report) panel->PlaceCaretsNow();
}

void CReportPanelHooks::ChangedBitsChanged(CQVReport& report, bool sent) {
    if (std::this_thread::get_id() != m_uiThread) return;
    if (changedForPeers) changedForPeers(report, sent);
    if (CReportPanel* panel = PanelOf(report); panel && panel->Report() == &report) panel->PostKeyImagesChanged();
}

// Has no thread test, so replyForPeers runs on whatever thread the reply came in on.
void CReportPanelHooks::ForwardInterpretationReply(CQVReport& report, std::string_view reply) {
    if (replyForPeers) replyForPeers(report, reply);
}

void CReportPanelHooks::KeyImageLeaving(CQVReport& report, const IPSFigure& figure) {
    if (std::this_thread::get_id() != m_uiThread) return;
    // Done at once and not posted: the drawer has to drop its pointer before the figure goes.
    if (CReportPanel* panel = PanelOf(report); panel && panel->Report() == &report) panel->ForgetKeyImage(figure);
}

void CReportPanelHooks::RefreshPanels(CQVReport& report) {
    if (std::this_thread::get_id() != m_uiThread) return;
    if (CReportPanel* panel = PanelOf(report); panel && panel->Report() == &report) panel->PostKeyImagesChanged();
}
