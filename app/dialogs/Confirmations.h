#pragma once
// CConfirmations: the recurring questions of the application and the guard
// against acting while another viewer holds a shared reading session's
// control: the yes/no question with a "don't show again" key, the control
// check that command handlers call first, closing during a session,
// dictating to an approved report, refreshing a study changed on the
// server, and the monitor-calibration disclaimer flag.

#include <string>
#include <vector>

#include "dicom/StudyReport.h"
#include "app/dialogs/ModalManager.h"

class IPropertyManager;
class CProfileAccess;

// The collaboration session as the guard sees it; null where none exists.
class ICollaborationSession {
public:
    virtual ~ICollaborationSession() = default;
    static constexpr int kJoined = 4;
    virtual int State() = 0;
    virtual bool HoldsControl() = 0;
    virtual bool HasPeers() = 0;
    // Asks the peer that holds the control for it; the answer arrives as a message.
    virtual void RequestControl() = 0;
    virtual bool IsControlRequestPending() = 0;
    virtual void DropSession() = 0;
    // The always-on-top window and the session's control window come back.
    virtual void RestoreWindows() {}
    // This viewer started the session; the others were invited or joined it.
    virtual bool IsSessionHost() { return true; }
};

// A report's interpretations in order: type (0 the main report, negative
// ones are passed over) and state text.
struct SReportView {
    std::vector<SReportInterpretation> interpretations;
    bool* addendumAccepted = nullptr;  // the report's flag, set on Yes
};

// A study of the open document as the dictation names it.
struct SRecordingStudy {
    std::string key;
    std::string label;  // a short name of the study
    std::string patientName, studyDate;
    std::string modalities;  // joined with "; "
    bool locked = false;     // this viewer holds the report's lock
};

// The dictation's record list of the open document (the reports layer's):
// its studies, the selected and current report study, the study of the
// active image.
class IDictationRecordList {
public:
    virtual ~IDictationRecordList() = default;
    virtual bool HasDocument() = 0;
    virtual std::vector<SRecordingStudy> Studies() = 0;
    // The viewer works on one selected study.
    virtual bool SelectionMode() = 0;
    virtual std::string SelectedStudy() = 0;
    virtual std::string CurrentReportStudy() = 0;  // empty: none
    // Makes the study the current report study and refreshes its report
    // panel (report or transcription frame, by mode).
    virtual void MakeReportStudyCurrent(const std::string& key) = 0;
    // The study is taken for dictation; false when it cannot be.
    virtual bool SelectStudyToDictate(const std::string& key) = 0;
    virtual std::string ActiveImageStudy() = 0;
    // Whether the user is asked which study a dictation belongs to.
    virtual bool AskForStudy() = 0;
};

// The answer of a record choice: how it ended (0 cancelled, 1 chosen with
// OK, 2 confirmed from the dictation microphone), the offered position of
// the study and the permanent-selection flag as the reader left it.
struct SRecordChoice {
    int how = 0;
    int position = -1;
    bool permanent = false;
};

// Shows the studies over the owner, the current report study preselected.
class IRecordChoice {
public:
    virtual ~IRecordChoice() = default;
    virtual SRecordChoice Choose(HWND owner, const std::vector<SRecordingStudy>& studies, const std::string& current,
                                 bool permanent) = 0;
    // The choice shows now.
    virtual bool Showing() { return false; }
    // The dictation microphone confirms the selected study.
    virtual void ConfirmFromMicrophone() {}
};

class IConfirmationHost {
public:
    virtual ~IConfirmationHost() = default;
    virtual ICollaborationSession* Collaboration() { return nullptr; }
    // The current document: its mode (3-5 viewing sessions) and passive flag.
    virtual bool HasCurrentDocument() { return false; }
    virtual int DocumentMode() { return 0; }
    virtual bool DocumentPassive() { return false; }
    // The current report study's report; false without one.
    virtual bool CurrentReport(SReportView& report) { (void)report; return false; }
    virtual bool StudyChangedOnServer(const std::string& uid) { (void)uid; return false; }
    // Marks the document for refresh and posts 40972 to the message window.
    virtual void RefreshChangedStudy() {}
    virtual void PumpAllMessages() {}
    // Waits up to the time for something to arrive in the thread's queue.
    virtual void WaitForMessages(unsigned milliseconds) { (void)milliseconds; }
};

class CConfirmations {
public:
    CConfirmations(CModalManager& modal, IMessageBoxKit* kit, IPropertyManager& tree, IConfirmationHost& host)
        : m_modal(modal), m_kit(kit), m_tree(tree), m_host(host) {}

    // Enter and leave the application's modal state around a question.
    void SetModalStateHooks(std::function<void(bool leave)> hook) { m_modalState = std::move(hook); }

    bool AskYesNo(const std::string& text, const std::string& caption, const std::string& key);
    bool AskYesNoById(int textId, int captionId, const std::string& key);
    bool CheckCollaborationControl(bool silent);
    bool IsPassiveSession();
    bool ConfirmCloseCollaboration(bool forced);
    bool CheckAddendumRecording();
    void AskRefreshChangedStudy(const std::string& uid);
    void AllowChangedStudyQuestion() { m_changedStudyQuestion = true; }
    // Before a dictation starts: -1 to record for the current report study
    // (made current here in selection mode or by a permanent choice), 0 to
    // stop; when the reader was asked, 1 (chosen with OK) or 2 (confirmed
    // from the microphone), the chosen study made current. Nothing is asked
    // while a modal window is open or a choice runs already.
    int ChooseRecordingStudy(IDictationRecordList& list, IRecordChoice& choice, HWND owner);
    // The report window was brought to its study: the next choice starts afresh.
    void ForgetRecordingChoice() {
        m_lastAsked.clear();
        m_lastAskedValid = false;
    }
    // The session's permanent choice: later recordings go to this study
    // without a question while it is listed.
    bool PermanentSelection() const { return m_permanentSelection; }
    const std::string& PermanentStudy() const { return m_permanentStudy; }

    // "Local"/"MonitorCalibDisclaimer": 1 while the disclaimer is still to be shown.
    int ReadCalibrationDisclaimer(CProfileAccess& profile);
    void AcceptCalibrationDisclaimer(CProfileAccess& profile);
    bool ShowCalibrationDisclaimer() const { return m_calibrationDisclaimer; }

    // 2 + the position of the state among CREATED, RECORDED, TRANSCRIBED,
    // APPROVED (2 for any other text): 5 means approved.
    static int InterpretationStateNumber(const std::string& state);

private:
    CModalManager& m_modal;
    IMessageBoxKit* m_kit;
    IPropertyManager& m_tree;
    IConfirmationHost& m_host;
    std::function<void(bool)> m_modalState;
    bool m_changedStudyQuestion = true;
    bool m_choosing = false;
    std::string m_lastAsked;  // the active image's study when the user was last asked
    bool m_lastAskedValid = false;
    bool m_permanentSelection = false;
    std::string m_permanentStudy;
    bool m_calibrationDisclaimer = true;
};
