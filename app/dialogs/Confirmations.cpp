/*
 * Puts yes/no questions to the user and turns the answer, the settings tree and the collaboration
 * session's state into a verdict on whether an action may go on. Questions with a settings key run
 * through the message box kit in AskYesNo; the session and changed-study questions go straight to
 * the modal manager. The choice of a study to dictate to is kept between calls, so the answer to
 * one recording decides whether the next one asks. Session, document and report are fetched from
 * the host on each call and not held in members.
 */
#include "app/dialogs/Confirmations.h"

#include <algorithm>

#include "app/settings/ProfileAccess.h"
#include "StringTable.h"
#include "platform/Window.h"
#include "settings/PropertyManager.h"

namespace {
constexpr UINT kYesNoQuestion = kMbYesNo | kMbIconQuestion;  // 36
std::string Text(int id) { return std::string(LoadStringText(id)); }
}  // namespace

bool CConfirmations::AskYesNo(const std::string& text, const std::string& caption, const std::string& key) {
    int32_t ask = 1;
    // A stored 0 under the key answers yes without a box, so a question the user switched off lets
    // the action through. An empty key skips the lookup and offers no such box.
    if (!key.empty() && m_tree.GetInt(key, ask, false) && ask == 0) return true;
    SMessageBoxSetup setup;
    setup.owner = m_modal.NewestModalWindow();
    setup.text = text;
    setup.caption = caption;
    setup.style = kYesNoQuestion;
    if (!key.empty()) {
        setup.key = key;
        setup.keyLabelId = 1613;
    }
    // The hook gets false before the box and true after it. The two calls must stay paired around
    // Run, as they do around Choose below.
    if (m_modalState) m_modalState(false);
    // With no kit the question cannot be shown and counts as answered No.
    const int answer = m_kit ? m_kit->Run(setup) : kIdNo;
    if (m_modalState) m_modalState(true);
    return answer == kIdYes;
}

bool CConfirmations::AskYesNoById(int textId, int captionId, const std::string& key) {
    return AskYesNo(Text(textId), Text(captionId == 0 ? 40003 : captionId), key);
}

bool CConfirmations::CheckCollaborationControl(bool silent) {
    ICollaborationSession* session = m_host.Collaboration();
    // Control matters only in a joined session; in any other state the caller may go on.
    if (!session || session->State() != ICollaborationSession::kJoined) return true;
    if (session->HoldsControl()) return true;
    // A silent check asks nothing and requests nothing, it just refuses.
    if (silent) return false;
    // The box leaves the focus with its owner frame; the window the reader
    // worked in (the view whose wheel asked) gets it back, or its next wheel
    // would go to the frame and never reach the view.
    const HWND focus = GetFocus();
    const bool yes = m_modal.ShowMessageBox(nullptr, Text(40132), Text(40100), kYesNoQuestion) == kIdYes;
    if (focus && IsWindow(focus) && GetFocus() != focus) SetFocus(focus);
    if (yes) {
        session->RequestControl();
        // The user interface stays alive while the peers answer.
        while (session->IsControlRequestPending()) {
            // The answer to the request arrives as a message, so the pending state can only change
            // if messages are pumped here. The wait ends after 100 ms at the latest, and the state
            // is then read again even if nothing came.
            m_host.WaitForMessages(100);
            m_host.PumpAllMessages();
        }
    }
    session->RestoreWindows();
    return yes;
}

bool CConfirmations::IsPassiveSession() {
    if (m_host.HasCurrentDocument()) {
        const int mode = m_host.DocumentMode();
        // For modes 3 to 5 the document's own flag decides alone, and the session is not looked
        // at.
        if (mode >= 3 && mode <= 5) return m_host.DocumentPassive();
    }
    ICollaborationSession* session = m_host.Collaboration();
    return session && session->HasPeers() && !session->HoldsControl();
}

bool CConfirmations::ConfirmCloseCollaboration(bool forced) {
    ICollaborationSession* session = m_host.Collaboration();
    if (!session) return true;
    if (!forced) {
        const int state = session->State();
        int question = 0;
        // State 4 asks with text 40141, any other positive state with 40142. For 0 or below there
        // is no question, and the session is dropped at once.
        if (state == ICollaborationSession::kJoined) question = 40141;
        else if (state > 0) question = 40142;
        if (question != 0 && m_modal.ShowMessageBox(nullptr, Text(question), Text(40100), kYesNoQuestion) != kIdYes)
            return false;
    }
    session->DropSession();
    return true;
}

int CConfirmations::InterpretationStateNumber(const std::string& state) {
    static const char* const kStates[] = {"CREATED", "RECORDED", "TRANSCRIBED", "APPROVED"};
    // "APPROVED" is at position 3 and gives 5. An unknown text gives 2, the same as "CREATED".
    for (int i = 0; i < 4; ++i)
        if (state == kStates[i]) return 2 + i;
    return 2;
}

bool CConfirmations::CheckAddendumRecording() {
    SReportView report;
    if (!m_host.CurrentReport(report)) return false;
    for (const SReportInterpretation& item : report.interpretations) {
        if (item.type < 0) continue;
        // Only the first interpretation whose type is not negative counts. With types -1, 0, 1 the
        // second is examined; with -1, 1 none is, and recording may start.
        if (item.type > 0) break;
        const bool accepted = report.addendumAccepted && *report.addendumAccepted;
        if (InterpretationStateNumber(item.state) == 5 && !accepted) {
            const bool yes = AskYesNoById(40213, 0, "Frame/Warnings/AddendumRecordWarning");
            // The yes is written through to the report's flag, so the next recording for it passes
            // without the question.
            if (yes && report.addendumAccepted) *report.addendumAccepted = true;
            return yes;
        }
        break;
    }
    return true;
}

void CConfirmations::AskRefreshChangedStudy(const std::string& uid) {
    if (!m_host.HasCurrentDocument()) return;
    if (!m_host.StudyChangedOnServer(uid)) return;
    if (m_changedStudyQuestion &&
        m_modal.ShowMessageBox(nullptr, Text(40020), Text(40003), kYesNoQuestion) == kIdYes)
        m_host.RefreshChangedStudy();
    // Cleared whatever the answer was, so the question comes once until AllowChangedStudyQuestion
    // sets the flag again. An unchanged study returns earlier and leaves the flag alone.
    m_changedStudyQuestion = false;
}

int CConfirmations::ReadCalibrationDisclaimer(CProfileAccess& profile) {
    const uint32_t value = profile.GetProfileInt("Local", "MonitorCalibDisclaimer", 1);
    m_calibrationDisclaimer = value != 0;
    return static_cast<int>(value);
}

void CConfirmations::AcceptCalibrationDisclaimer(CProfileAccess& profile) {
    m_calibrationDisclaimer = false;
    profile.WriteProfileInt("Local", "MonitorCalibDisclaimer", 0);
}

int CConfirmations::ChooseRecordingStudy(IDictationRecordList& list, IRecordChoice& choice, HWND owner) {
    if (!list.HasDocument() || m_modal.ModalStackSize() > 0 || m_choosing) return 0;
    const std::vector<SRecordingStudy> studies = list.Studies();
    if (studies.empty()) return 0;
    m_choosing = true;
    const std::string current = list.CurrentReportStudy();
    auto take = [&](const std::string& key) {
        // The current study needs no switch, so the list is left untouched. Otherwise the study is
        // made current first and then taken, and 0 reports that it could not be.
        if (key == current) return -1;
        list.MakeReportStudyCurrent(key);
        return list.SelectStudyToDictate(key) ? -1 : 0;
    };
    // A permanent choice stands while its study can still be dictated to.
    const bool permanent =
        m_permanentSelection && std::any_of(studies.begin(), studies.end(), [&](const SRecordingStudy& s) {
            return s.key == m_permanentStudy && s.locked;
        });
    int result = -1;
    if (list.SelectionMode()) {
        result = take(list.SelectedStudy());
    } else if (permanent) {
        result = take(m_permanentStudy);
    } else {
        const std::string active = list.ActiveImageStudy();
        // With several studies the user is asked if no report study is current or it differs from
        // the active image's. If both are the same, a question comes only when they have moved on:
        // both "B" after asking at "A" asks, after asking at "B" does not. Without a question the
        // result stays -1.
        const bool ask = list.AskForStudy() && studies.size() > 1 &&
                         (current.empty() || current != active ||
                          (m_lastAskedValid && current != m_lastAsked && active != m_lastAsked));
        if (ask) {
            // Noted before the choice is shown, so a cancelled question counts as asked too.
            m_lastAsked = active;
            m_lastAskedValid = true;
            if (m_modalState) m_modalState(false);
            const SRecordChoice chosen = choice.Choose(owner, studies, current, m_permanentSelection);
            if (m_modalState) m_modalState(true);
            const bool valid = (chosen.how == 1 || chosen.how == 2) && chosen.position >= 0 &&
                               chosen.position < static_cast<int>(studies.size());
            // Both -1 and a fresh switch count as success here, and the caller gets how the choice
            // ended: confirmed from the microphone gives 2. A cancelled choice, a position outside
            // the list or a study that cannot be taken gives 0.
            result = valid && take(studies[size_t(chosen.position)].key) != 0 ? chosen.how : 0;
            // The flag is the reader's only once the choice was applied.
            if (result != 0) {
                m_permanentSelection = chosen.permanent;
                m_permanentStudy = chosen.permanent ? studies[size_t(chosen.position)].key : std::string();
            }
        }
    }
    m_choosing = false;
    return result;
}
