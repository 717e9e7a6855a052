/*
 * Drives the report frames and dictation devices through the host, keeping only a done flag and
 * the dictated study between calls. An opened or picked study becomes the host's report study
 * before RefreshReportPanel brings up and refreshes its panel. Dictation finds its target by going
 * from the dictated study, else the report study, to its panel, the focused field and the page
 * window. ResetReportFrames drops both studies when the document's studies go away.
 */
#include "app/shell/ReportWindow.h"

#include <cstring>

#include "app/frames/PanelFrames.h"
#include "app/shell/AppHelpers.h"
#include "platform/Window.h"

namespace {

bool IsPageWindow(HWND window) {
    // Zeroed so that the compare below still reads a terminated string when GetClassName fails.
    char name[64] = {};
    GetClassName(window, name, sizeof name);
    return std::strcmp(name, kReportPageWindowClass) == 0;
}

// The panel's page window: a direct child first, else any descendant.
HWND FindPageWindow(HWND panel) {
    if (!panel) return nullptr;
    for (HWND child = GetWindow(panel, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        if (IsPageWindow(child)) return child;
    return FindDescendantWindow(panel, kReportPageWindowClass);
}

}  // namespace

void CReportWindow::OpenFirstStudyReport() {
    // Each return before the end leaves the flag unset, so a later call tries again. The flag is
    // also set in the modes that skip the panel.
    if (!m_host || m_firstReportDone || m_host->BusyCount() > 0) return;
    std::vector<CDcvStudy*> studies;
    if (!m_host->CurrentStudies(studies)) return;
    // Only once every study's report is there, so that the tab order and the
    // chosen study are final.
    if (studies.empty()) return;
    for (CDcvStudy* study : studies)
        if (!study || m_host->ReportState(study) != kReportArrived) return;
    CDcvStudy* study = nullptr;
    // A remembered study that is not open gives way to the first study in order.
    const std::string uid = m_host->RememberedReportStudyUid();
    if (!uid.empty()) study = m_host->FindOpenStudy(uid);
    if (!study) study = studies.front();
    m_host->SetReportStudy(study);
    if (!m_host->IsDictationOnly() && !m_host->IsTranscriptionMode()) {
        // The study's panel is the one the frame shows from now on, on its
        // tab, though another study's panel may have been made after it. Its
        // page is not filled from the report again: it took the report's
        // values when it loaded, and what the reader typed since stays.
        RefreshReportPanel(study, 0, false, false, true, true);
        if (m_host->OnReportTabSelected(study)) m_host->RecalcTabLayout(m_host->ReportFrame());
    }
    m_firstReportDone = true;
}

int CReportWindow::OnReportTabSelected(HWND frame, CDcvStudy* study, int word) {
    if (!m_host || m_host->IsDictationOnly()) return 0;
    HWND own = m_host->IsTranscriptionMode() ? m_host->TranscribeFrame() : m_host->ReportFrame();
    if (!frame || frame != own) return 0;
    CDcvStudy* current = m_host->ReportStudy();
    // A null study or the current one counts as handled: no recording stops and no panel is
    // refreshed.
    if (study && study != current) {
        if (current) {
            // Done while the old study is still the report study; after SetReportStudy the host
            // would already name the new one.
            if (m_host->IsRecording()) m_host->StopRecording();
            if (IReportPanel* old = m_host->FindPanel(own, current)) old->FillFromReport(kAllReportFields);
        }
        m_host->SetReportStudy(study);
        // With word 0 reload is false, yet force still brings the refresh; any other word asks for
        // a reload too.
        RefreshReportPanel(study, word, word != 0, false, true, true);
    }
    return 1;
}

void CReportWindow::RefreshReportPanel(CDcvStudy* study, int word, bool reload, bool third, bool force, bool tab) {
    if (!m_host || !study) return;
    HWND frame = m_host->IsTranscriptionMode() ? m_host->TranscribeFrame() : m_host->ReportFrame();
    if (!frame) return;
    // Read before ActivatePanelTab, which can move the frame to this tab and so hide that another
    // study was showing.
    const bool same = m_host->TabStudy(frame) == study;
    IReportPanel* panel = m_host->ActivatePanelTab(frame, study, reload, tab);
    if (!panel || (!force && !reload && same)) return;
    // The refresh of another study's report may change its flags: they stay.
    uint32_t first = 0, second = 0;
    const bool keep = !same && panel->GetReportFlags(first, second);
    panel->Refresh(word, reload || !same, third);
    if (keep) panel->SetReportFlags(first, second);
}

void CReportWindow::ResetReportFrames() {
    if (!m_host) return;
    m_dictated = nullptr;
    // Cleared before the frames are emptied and once more afterwards, so the report study ends up
    // null whatever the host set in between.
    if (m_host->ReportStudy()) m_host->SetReportStudy(nullptr);
    for (HWND frame : {m_host->TranscribeFrame(), m_host->ReportFrame()})
        if (frame) m_host->ClearFrameStudies(frame);
    m_host->SetReportStudy(nullptr);
    // What the report commands may do follows: there is no report study now.
    m_host->ReportStudyCleared();
}

int CReportWindow::ShowReportWindow(bool checkCollaboration) {
    if (!m_host) return 0;
    if (checkCollaboration && !m_host->CheckCollaborationControl()) return 0;
    HWND frame = m_host->IsTranscriptionMode() ? m_host->TranscribeFrame() : m_host->ReportFrame();
    if (frame) m_host->BringForward(frame);
    // 1 means that a panel was found. With a collaboration session and checkCollaboration set, the
    // result of SendPanelShow replaces it.
    int result = frame && m_host->ActivatePanelTab(frame, m_host->ReportStudy(), false, true) ? 1 : 0;
    m_host->ResetRecordingChoice();
    if (checkCollaboration && m_host->HasCollaborationSession()) result = m_host->SendPanelShow();
    return result;
}

void CReportWindow::ShowOrDictateReport() {
    // The study is selected before the mode is looked at, so the selection takes place in
    // dictation-only mode too.
    if (!m_host || !m_host->SelectStudyToDictate(m_host->ReportStudy()) || m_host->IsDictationOnly()) return;
    if (m_host->IsTranscriptionMode()) {
        if (HWND frame = m_host->TranscribeFrame()) m_host->BringForward(frame);
        if (m_host->HasCollaborationSession()) m_host->SendPanelShow();
        return;
    }
    HWND report = m_host->ReportFrame();
    // A visible frame is only raised and keeps its current tab; a hidden one goes through
    // ShowReportWindow, which also activates the study's tab.
    if (report && m_host->IsVisible(report)) {
        m_host->BringForward(report);
        if (m_host->HasCollaborationSession()) m_host->SendPanelShow();
        return;
    }
    ShowReportWindow(true);
    CDcvStudy* study = m_dictated ? m_dictated : m_host->ReportStudy();
    if (IReportPanel* panel = m_host->FindPanel(DictationFrame(), study)) m_host->ActivatePanel(panel);
}

// Goes by the input target, not by IsTranscriptionMode as the tab and refresh methods do, so the
// two choices can differ.
HWND CReportWindow::DictationFrame() {
    return m_host->InputTarget() == kTranscriptionTarget ? m_host->TranscribeFrame() : m_host->ReportFrame();
}

HWND CReportWindow::GetDictationTarget(std::string& field) {
    // Cleared first so that the early returns leave no old name behind. The window search at the
    // end can still return null with a field name set.
    field.clear();
    if (!m_host) return nullptr;
    CDcvStudy* study = m_dictated ? m_dictated : m_host->ReportStudy();
    if (!study || m_host->IsDictationOnly()) return nullptr;
    IReportPanel* panel = m_host->FindPanel(DictationFrame(), study);
    if (!panel) return nullptr;
    field = panel->FocusedFieldName();
    if (field.empty()) return nullptr;
    // The panel knows its page's window; a panel that does not say is searched.
    if (HWND page = panel->PageWindow()) return page;
    return FindPageWindow(panel->Window());
}

void CReportWindow::StartDictation() {
    if (!m_host) return;
    // The id is asked once and matches at most one branch; with another id, such as the host's
    // default of -1, nothing starts.
    const int engine = m_host->UsableSpeechEngine();
    if (engine == kSpeechEngineControl && m_host->HasEngineControl()) m_host->SetEngineMicrophone(true);
    if (engine == kSpeechEngineWrapper && m_host->WrapperReadyAndActive()) {
        SDictationStart start;
        start.target = GetDictationTarget(start.field);
        m_host->StartWrapperDictation(start);
    }
}

void CReportWindow::StopDictation() {
    if (!m_host) return;
    const int engine = m_host->UsableSpeechEngine();
    if (engine == kSpeechEngineControl && m_host->HasEngineControl()) m_host->SetEngineMicrophone(false);
    if (engine == kSpeechEngineWrapper && m_host->WrapperReadyAndActive()) m_host->StopWrapperDictation();
}

void CReportWindow::StopDictationAndRecording() {
    StopDictation();
    if (m_host && m_host->HasAudioControl() && m_host->IsRecording() && m_host->HasRecorder()) m_host->StopRecording();
}

bool CReportWindow::ToggleDictation() {
    if (!m_host || !m_host->DictationSwitch()) return false;
    // Either right is enough: the mask is 0x4100, so rights of 0x4000 alone pass.
    if ((m_host->UserRights() & (kRightDictate | kRightDictateAddendum)) == 0) return false;
    if (!m_host->ChooseRecordingStudy() || !m_host->CheckAddendumRecording()) return false;
    if (m_host->HasDictationEntries() && !m_host->SaveWavWhenDictate()) {
        StartDictation();
        // Pins the study, so later target lookups stay on it when the report study changes.
        // StartDictation has run by now and resolved its own target without this value.
        m_dictated = m_host->ReportStudy();
        m_host->ToggleAudioDictationFlag();
        return true;
    }
    StartDictation();
    if (m_host->HasRecorder()) m_host->StartRecording();
    return true;
}

void CReportWindow::RefreshReportFrameFocus() {
    if (!m_host) return;
    HWND frame = m_host->ReportFrame();
    if (!frame || !m_host->IsVisible(frame)) return;
    m_host->RefreshFrame(frame);
    m_host->HandleFocusKey(m_host->FocusLetter(frame));
}
