/*
 * Carries the report window's requests to the objects that can answer them: the document manager
 * for studies, the study strip for the current one, the shell's panel frames for windows and
 * report panels, and the audio and wrapper callbacks for dictation. The host keeps no copy of
 * their state; shell, document and audio object are fetched at each call, and their absence gives
 * null, false, zero or no action in nearly all cases. Frames are told apart by comparing window
 * handles with those of the report and transcribe frames.
 */
#include "app/program/ReportWindowHost.h"

#include <algorithm>

#include "app/frames/PanelFrames.h"
#include "app/program/ProgramAudio.h"
#include "app/program/ReportStudyTabs.h"
#include "app/program/ShellFrames.h"
#include "app/shell/QVApp.h"
#include "dicom/DcvStudy.h"
#include "documents/DicomDoc.h"
#include "documents/MultiDicomDocManager.h"
#include "platform/Window.h"
#include "reports/dictation/SpeechEngineService.h"
#include "reports/dictation/SpeechWrapper.h"

bool CProgramReportWindowHost::CurrentStudies(std::vector<CDcvStudy*>& studies) {
    // Cleared first, so a false answer leaves no studies of an earlier call. True with an empty
    // list means a real document that holds none.
    studies.clear();
    CDicomDoc* document = m_documents.CurrentDocument();
    if (!document || !document->IsReal()) return false;
    studies = document->Studies();
    return true;
}

int CProgramReportWindowHost::ReportState(CDcvStudy* study) {
    if (!study || !study->GetReport()) return 0;
    // Without the callback, having a report object is enough; with it, a study whose report is
    // still unread gives 0.
    return !reportArrived || reportArrived(study) ? kReportArrived : 0;
}

CDcvStudy* CProgramReportWindowHost::FindOpenStudy(const std::string& uid) { return m_studies.FindOpenStudy(uid); }

std::string CProgramReportWindowHost::RememberedReportStudyUid() { return m_documents.App().mainStudy[0]; }

CDcvStudy* CProgramReportWindowHost::ReportStudy() { return m_studies.CurrentStudy(); }

void CProgramReportWindowHost::SetReportStudy(CDcvStudy* study) {
    // None: the pick is let go of; the strip is emptied with the frames.
    if (!study) {
        // ForgetPick() announces nothing, so the caption keeps its study until the strip is next
        // synced or reset.
        m_studies.ForgetPick();
        return;
    }
    // The pick is stored before the sync, so the sync's own announcement already sees the new
    // study and normally finds nothing left to tell.
    m_studies.MakeCurrent(study);
    if (CAppShell* shell = m_frames.Shell())
        if (CTabSheet* tabs = shell->Panels().ReportTabs()) m_studies.Sync(*tabs);
}

bool CProgramReportWindowHost::IsDictationOnly() { return m_documents.App().dictationOnly; }

bool CProgramReportWindowHost::IsTranscriptionMode() { return m_documents.App().transcription; }

int CProgramReportWindowHost::InputTarget() { return m_app.Focus().InputTarget(); }

HWND CProgramReportWindowHost::ReportFrame() {
    CAppShell* shell = m_frames.Shell();
    return shell ? shell->Panels().Report().hwnd : nullptr;
}

IReportPanel* CProgramReportWindowHost::CreatePanelForStudy(CDcvStudy* study) {
    CAppShell* shell = m_frames.Shell();
    if (!shell || !study) return nullptr;
    CReportPanels& panels = shell->Panels().ReportPanels();
    // A study that already has a report panel gets that one back, so repeated calls do not add a
    // second.
    if (IReportPanel* shown = panels.FindReportPanel(study)) return shown;
    return panels.CreateReportPanelForStudy(study);
}

bool CProgramReportWindowHost::IsDocumentOpen(int documentId) {
    CDicomDoc* document = m_documents.CurrentDocument();
    // A matching id is not enough: while the manager is closing, the document already counts as
    // gone.
    return document && document->IsReal() && document->Id() == documentId && !m_documents.IsClosing();
}

HWND CProgramReportWindowHost::TranscribeFrame() {
    CAppShell* shell = m_frames.Shell();
    return shell ? shell->Panels().Transcribe().hwnd : nullptr;
}

// Maps a window handle back to its card. The null test matters because a frame without a window
// has a null handle too and would otherwise match. A card is returned only when there is a shell,
// which BringForward() relies on when it uses the shell untested.
SCardFrame* CProgramReportWindowHost::CardOf(HWND frame) {
    CAppShell* shell = m_frames.Shell();
    if (!shell || !frame) return nullptr;
    CPanelFrames& panels = shell->Panels();
    if (frame == panels.Report().hwnd) return &panels.Report();
    if (frame == panels.Transcribe().hwnd) return &panels.Transcribe();
    return nullptr;
}

void CProgramReportWindowHost::BringForward(HWND frame) {
    if (!frame) return;
    // A card frame the user closed comes back through its own show, which
    // keeps its open state and placement.
    if (SCardFrame* card = CardOf(frame); card && !IsWindowVisible(frame)) m_frames.Shell()->Panels().ShowFrame(*card, true);
    // Raising a minimized window does not restore it, so that comes first.
    if (IsIconic(frame)) ShowWindow(frame, SW_RESTORE);
    BringWindowToTop(frame);
    SetForegroundWindow(frame);
    // Keyboard input follows the frame that was just raised.
    m_frames.SelectInputTargetFromPanel(frame);
}

IReportPanel* CProgramReportWindowHost::ActivatePanelTab(HWND frame, CDcvStudy* study, bool force, bool activate) {
    CAppShell* shell = m_frames.Shell();
    // Only the report frame has study tabs here; the transcribe frame gets null.
    if (!shell || frame != ReportFrame()) return nullptr;
    CTabFrame* tabs = shell->Panels().ReportTabFrame();
    if (!tabs || !tabs->TabSheet()) return nullptr;
    // The tabs are matched to the document's studies first, so a study opened since the last sync
    // has its tab before it is activated.
    m_studies.Sync(*tabs->TabSheet());
    return tabs->ActivatePanelTab(study, force, activate);
}

bool CProgramReportWindowHost::OnReportTabSelected(CDcvStudy* study) {
    // The pick counts as taken only if a panel came back; no shell, no report tabs or a refused
    // activation all give false.
    return ActivatePanelTab(ReportFrame(), study, false, true) != nullptr;
}

bool CProgramReportWindowHost::OnTabSelected(CTabFrame& frame, CDcvStudy* study) {
    // Only the answer 1 means the pick was taken; other codes count as a refusal.
    return m_app.ReportWindow().OnReportTabSelected(frame.GetSafeHwnd(), study, 0) == 1;
}

void CProgramReportWindowHost::RefreshStudyPanel(CTabFrame&, CDcvStudy* study, bool reload) {
    m_app.ReportWindow().RefreshReportPanel(study, 0, reload, false, false);
}

void CProgramReportWindowHost::MakeCurrentStudy(CDcvStudy* study) {
    // A null study is allowed: it drops the pick, and the listeners are still told.
    SetReportStudy(study);
    // The report commands follow the new study.
    ReportStudyCleared();
}

std::vector<IReportPanel*> CProgramReportWindowHost::FramePanels(CTabFrame& frame) {
    CAppShell* shell = m_frames.Shell();
    if (!shell) return {};
    // The flag chooses the panel set: true for the transcribe frame, while every other frame is
    // treated as the report frame.
    return shell->Panels().ReportPanels().Panels(frame.GetSafeHwnd() == TranscribeFrame());
}

void CProgramReportWindowHost::ShowFramePanel(CTabFrame& frame, IReportPanel* panel) {
    if (CAppShell* shell = m_frames.Shell())
        shell->Panels().ReportPanels().ShowPanel(frame.GetSafeHwnd() == TranscribeFrame(), panel);
}

CDcvStudy* CProgramReportWindowHost::TabStudy(HWND frame) {
    // The study the frame's current panel shows.
    CAppShell* shell = m_frames.Shell();
    // Without the test for a null frame, a null handle could match a frame that has no window yet
    // and return its panel's study.
    if (!shell || !frame) return nullptr;
    CReportPanels& panels = shell->Panels().ReportPanels();
    IReportPanel* current = frame == ReportFrame()       ? panels.FindCurrentReportPanel()
                            : frame == TranscribeFrame() ? panels.FindCurrentTranscribePanel()
                                                         : nullptr;
    return current ? current->Study() : nullptr;
}

void CProgramReportWindowHost::RecalcTabLayout(HWND frame) {
    CAppShell* shell = m_frames.Shell();
    if (!shell || frame != ReportFrame()) return;
    if (CTabSheet* tabs = shell->Panels().ReportTabs()) tabs->RecalcLayout();
}

IReportPanel* CProgramReportWindowHost::FindPanel(HWND frame, CDcvStudy* study) {
    CAppShell* shell = m_frames.Shell();
    if (!shell || !study) return nullptr;
    CReportPanels& panels = shell->Panels().ReportPanels();
    // The frame only decides whether to look at all; both frames share the same search by study.
    if (frame == ReportFrame() || frame == TranscribeFrame()) return panels.FindReportPanel(study);
    return nullptr;
}

void CProgramReportWindowHost::ClearFrameStudies(HWND frame) {
    CAppShell* shell = m_frames.Shell();
    if (!shell || !frame) return;
    CPanelFrames& panels = shell->Panels();
    const bool transcribe = frame == TranscribeFrame();
    // A window that is neither of the two frames must not clear anything.
    if (!transcribe && frame != ReportFrame()) return;
    // The study strip belongs to the report frame.
    if (!transcribe) m_studies.Reset(panels.ReportTabs());
    // The strip was reset above, so listeners hear that no study is current before the panels go.
    // Clearing the transcribe frame leaves the report frame's pick and tabs alone.
    panels.ReportPanels().ClearStudyPanels(transcribe);
}

void CProgramReportWindowHost::ReportStudyCleared() {
    if (reportStudyCleared) reportStudyCleared();
}

// A minimized window still counts as visible to IsWindowVisible; a window inside a hidden parent
// does not.
bool CProgramReportWindowHost::IsVisible(HWND frame) { return frame && IsWindowVisible(frame); }

void CProgramReportWindowHost::RefreshFrame(HWND frame) {
    // Marks the whole window and its children for painting without painting at once; the work is
    // done with the next paint messages.
    if (frame) RedrawWindow(frame, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
}

char CProgramReportWindowHost::FocusLetter(HWND frame) {
    SCardFrame* card = CardOf(frame);
    // Zero stands for a frame without a card, and HandleFocusKey() ignores zero, so this answer
    // can be passed on unchecked.
    return card ? card->letter : 0;
}

void CProgramReportWindowHost::HandleFocusKey(char letter) {
    if (letter) m_app.Focus().HandleFocusKey(letter);
}

bool CProgramReportWindowHost::CheckCollaborationControl() {
    return m_app.Confirmations().CheckCollaborationControl(false);
}

void CProgramReportWindowHost::ResetRecordingChoice() { m_app.Confirmations().ForgetRecordingChoice(); }

// First link of the guards below: both the callback and the object it returns must exist.
// HasEngineControl() and HasRecorder() build on it, and its test must stay first in them because
// they then use audio() directly.
bool CProgramReportWindowHost::HasAudioControl() { return audio && audio(); }

int CProgramReportWindowHost::UsableSpeechEngine() {
    return m_app.SpeechSettings().FindUsableSpeechEngine(m_app.SpeechEngine().id);
}

bool CProgramReportWindowHost::HasEngineControl() { return HasAudioControl() && audio()->EngineControlReady(); }

void CProgramReportWindowHost::SetEngineMicrophone(bool on) {
    // Does nothing when no engine control is ready. The chained calls rely on EngineControlReady()
    // being true only while SpeechEngine() returns an object.
    if (HasEngineControl()) audio()->SpeechEngine()->Control().SetSpeechEngineMicrophone(on);
}

bool CProgramReportWindowHost::WrapperReadyAndActive() {
    CSpeechWrapperLaunchpad* pad = wrapper ? wrapper() : nullptr;
    // All three are needed: a wrapper that is active but has no session is not ready.
    return pad && pad->IsActive() && pad->HasSession();
}

// The wrapper dictates into the report page's window.
void CProgramReportWindowHost::StartWrapperDictation(const SDictationStart& start) {
    if (CSpeechWrapperLaunchpad* pad = wrapper ? wrapper() : nullptr)
        pad->SetTarget(reinterpret_cast<intptr_t>(start.target));
}

int CProgramReportWindowHost::StartWrapperRecording() {
    CSpeechWrapperLaunchpad* pad = wrapper ? wrapper() : nullptr;
    // Without a wrapper the answer is 1, not 0, and nothing is started.
    return pad ? pad->StartDictation() : 1;
}

void CProgramReportWindowHost::StopWrapperDictation() {
    if (CSpeechWrapperLaunchpad* pad = wrapper ? wrapper() : nullptr) pad->StopDictation();
}

void CProgramReportWindowHost::SetEngineMicrophoneOption(bool on) {
    if (HasEngineControl()) audio()->SpeechEngine()->Control().SetMicrophoneOption(on);
}

// Narrower than HasAudioControl(): the audio object can exist without a recorder control.
bool CProgramReportWindowHost::HasRecorder() { return HasAudioControl() && audio()->Control(); }

bool CProgramReportWindowHost::IsRecording() { return HasRecorder() && audio()->Control()->IsRecording(); }

// As the Record button does: the binding asks the recorder and shows the state.
void CProgramReportWindowHost::StartRecording() {
    if (HasRecorder()) audio()->Binding().SetRecordState(true);
}

void CProgramReportWindowHost::StopRecording() {
    // IsRecording() is not asked, so a stop reaches the binding even when the recorder is idle.
    if (HasRecorder()) audio()->Binding().SetRecordState(false);
}
