#pragma once
// The application's glue between the report windows and dictation: the
// first study's report opened once all reports arrived, the report window
// brought forward on its study's tab, the window and page field a speech
// engine dictates into, and dictation started, toggled and stopped.
// What it needs of the frames, documents, collaboration and the dictation
// devices comes through IReportWindowHost; each default answers as a viewer
// without that subsystem does.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Types.h"

class CDcvStudy;
class IReportPanel;

// The usable speech engine ids that the operations tell apart.
constexpr int kSpeechEngineControl = 2, kSpeechEngineWrapper = 4;
// The report state a study reaches when its report arrived.
constexpr int kReportArrived = 12;
// User rights bits that allow dictating.
constexpr uint32_t kRightDictate = 0x100, kRightDictateAddendum = 0x4000;

// The block handed to the speech wrapper's start: the window it dictates
// into (null: none) and the page field's name.
struct SDictationStart {
    HWND target = nullptr;
    std::string field;
};

class IReportWindowHost {
public:
    virtual ~IReportWindowHost() = default;

    // ---- documents and studies
    // False without a current document; otherwise its studies in order.
    virtual bool CurrentStudies(std::vector<CDcvStudy*>& studies) = 0;
    virtual int ReportState(CDcvStudy* study) = 0;
    virtual CDcvStudy* FindOpenStudy(const std::string& uid) = 0;
    // The report study UID remembered when the document was loaded.
    virtual std::string RememberedReportStudyUid() { return {}; }
    // The application's further busy counter (report opening waits for it).
    virtual int BusyCount() { return 0; }
    virtual CDcvStudy* ReportStudy() = 0;
    virtual void SetReportStudy(CDcvStudy* study) = 0;

    // ---- modes and input
    virtual bool IsDictationOnly() { return false; }
    virtual bool IsTranscriptionMode() { return false; }
    virtual int InputTarget() { return 0; }

    // ---- frames and panels
    virtual HWND ReportFrame() = 0;
    virtual HWND TranscribeFrame() { return nullptr; }
    // Restores a minimised frame, raises it and makes it the foreground
    // window; the input target follows its active report panel.
    virtual void BringForward(HWND frame) = 0;
    // The frame's panel of the study; with `activate` the frame first goes
    // to the study's tab (unless `force` and it is there) and makes the
    // study current. Null when the frame has no tabs or no such panel.
    virtual IReportPanel* ActivatePanelTab(HWND frame, CDcvStudy* study, bool force, bool activate) = 0;
    // The report frame's tab of the study was selected: true when it was.
    virtual bool OnReportTabSelected(CDcvStudy* study) { (void)study; return false; }
    // The study the frame's current panel shows (null: none).
    virtual CDcvStudy* TabStudy(HWND frame) { (void)frame; return nullptr; }
    virtual void RecalcTabLayout(HWND frame) { (void)frame; }
    virtual IReportPanel* FindPanel(HWND frame, CDcvStudy* study) { (void)frame, (void)study; return nullptr; }
    // A study that joined the open document gets its report panel (none in
    // dictation mode); null when none was made.
    virtual IReportPanel* CreatePanelForStudy(CDcvStudy* study) { (void)study; return nullptr; }
    // The open document with this id is there and not being closed.
    virtual bool IsDocumentOpen(int documentId) { (void)documentId; return false; }
    // The frame's study tabs emptied and its report panels closed.
    virtual void ClearFrameStudies(HWND frame) { (void)frame; }
    // The report study was cleared: the report entries and the report
    // commands' states follow.
    virtual void ReportStudyCleared() {}
    virtual void ActivatePanel(IReportPanel* panel) { (void)panel; }
    virtual bool IsVisible(HWND frame) = 0;
    // The frame's own refresh, and the focus letter it keeps.
    virtual void RefreshFrame(HWND frame) { (void)frame; }
    virtual char FocusLetter(HWND frame) { (void)frame; return 0; }
    virtual void HandleFocusKey(char letter) { (void)letter; }

    // ---- collaboration
    virtual bool CheckCollaborationControl() { return true; }
    virtual bool HasCollaborationSession() { return false; }
    // The session's report panel outlet sends the panel state.
    virtual int SendPanelShow() { return 0; }

    // ---- recording choice and rights
    virtual uint32_t UserRights() { return 0; }
    // The launch text's dictation switch.
    virtual bool DictationSwitch() { return false; }
    // -1 stays on the current report study (ChooseRecordingStudy).
    virtual void ResetRecordingChoice() {}
    virtual bool ChooseRecordingStudy() { return false; }
    virtual bool CheckAddendumRecording() { return true; }
    // A study of the report study's kind that may be dictated.
    virtual bool SelectStudyToDictate(CDcvStudy* study) { return study != nullptr; }
    virtual bool SaveWavWhenDictate() { return false; }

    // ---- dictation devices (speech engines, wrapper, audio control)
    virtual int UsableSpeechEngine() { return -1; }
    virtual bool HasEngineControl() { return false; }
    virtual void SetEngineMicrophone(bool on) { (void)on; }
    // The microphone's function buttons: the engine's microphone option.
    virtual void SetEngineMicrophoneOption(bool on) { (void)on; }
    virtual bool WrapperReadyAndActive() { return false; }
    virtual void StartWrapperDictation(const SDictationStart& start) { (void)start; }
    // The wrapper's own start of a recording; 0 refuses it.
    virtual int StartWrapperRecording() { return 1; }
    virtual void StopWrapperDictation() {}
    virtual bool HasDictationEntries() { return false; }
    virtual bool HasAudioControl() { return false; }
    virtual bool HasRecorder() { return false; }
    virtual bool IsRecording() { return false; }
    virtual void StartRecording() {}
    virtual void StopRecording() {}
    virtual void ToggleAudioDictationFlag() {}
};

class CReportWindow {
public:
    explicit CReportWindow(IReportWindowHost* host = nullptr) : m_host(host) {}
    void SetHost(IReportWindowHost* host) { m_host = host; }
    bool HasHost() const { return m_host != nullptr; }
    IReportWindowHost* Host() const { return m_host; }

    // The document's studies were (re)loaded: the report opens once more.
    void ResetFirstReport() { m_firstReportDone = false; }
    // The reports-ready flag; "Waiting to load all reports" reads it on its own thread.
    bool FirstReportDone() const { return m_firstReportDone.load(); }
    // Once per load, when every study's report arrived.
    void OpenFirstStudyReport();
    // The report window forward on its study's tab; with `checkCollaboration`
    // the control is asked for first (0 when refused) and the peers told.
    int ShowReportWindow(bool checkCollaboration);
    void ShowOrDictateReport();
    // The window and page field the engine dictates into (null window: none).
    HWND GetDictationTarget(std::string& field);
    void StartDictation();
    void StopDictation();
    void StopDictationAndRecording();
    // The dictation action of the microphone and keyboard; false when not taken.
    bool ToggleDictation();
    void RefreshReportFrameFocus();
    // A study's tab was picked in `frame`: a new report study takes over
    // (a running recording stops, the old study's fields go into its report)
    // and its panel is refreshed with `word`. 1 handled; 0 in dictation-only
    // mode or for a frame that is not the report (transcription) frame.
    int OnReportTabSelected(HWND frame, CDcvStudy* study, int word);
    // The study's tab in the report (transcription) frame, and its panel
    // refreshed unless it showed the study already (force and reload refresh
    // anyway); a panel that comes to another study keeps its report's two
    // flag words. `tab` makes the study's tab and panel current first.
    void RefreshReportPanel(CDcvStudy* study, int word, bool reload, bool third, bool force, bool tab = false);
    // The document's studies go away: no report study (nor dictated study)
    // is kept, and both frames lose their study tabs and report panels.
    void ResetReportFrames();
    // Every field of a report page.
    static constexpr uint32_t kAllReportFields = 511;

    // The dictated study wins over the report study as dictation target.
    CDcvStudy* DictatedStudy() const { return m_dictated; }
    void SetDictatedStudy(CDcvStudy* study) { m_dictated = study; }
    // The frame dictation goes to: the transcription frame for that input
    // target, else the report frame.
    HWND DictationFrame();

private:

    IReportWindowHost* m_host;
    std::atomic<bool> m_firstReportDone{false};
    CDcvStudy* m_dictated = nullptr;
};
