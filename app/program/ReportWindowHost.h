#pragma once
#include <functional>
// The report window's operations in the running viewer: the current
// document's studies, the report frame with its study strip, the modes of
// the launch text, the focus keys and the collaboration guard. The report
// pages, the speech engines and the dictation audio control come with the
// reports subsystem; until then their answers are those of a viewer without
// them (IReportWindowHost's defaults).

#include "app/frames/ReportPanels.h"
#include "app/frames/TabFrame.h"
#include "app/shell/ReportWindow.h"

class CMultiDicomDocManager;
class CProgramAudio;
class CSpeechWrapperLaunchpad;
class CQVApp;
class CReportStudyTabs;
class CShellFrames;
struct SCardFrame;

class CProgramReportWindowHost final : public IReportWindowHost, public IReportPanelHooks, public ITabFrameOwner {
public:
    CProgramReportWindowHost(CQVApp& app, CShellFrames& frames, CReportStudyTabs& studies,
                             CMultiDicomDocManager& documents)
        : m_app(app), m_frames(frames), m_studies(studies), m_documents(documents) {}

    bool CurrentStudies(std::vector<CDcvStudy*>& studies) override;
    // A study's report has arrived once the report layer gave it one.
    int ReportState(CDcvStudy* study) override;
    // Whether the study's report has been read (null: a study with a report has).
    std::function<bool(CDcvStudy*)> reportArrived;
    CDcvStudy* FindOpenStudy(const std::string& uid) override;
    // The launch text's main study.
    std::string RememberedReportStudyUid() override;
    CDcvStudy* ReportStudy() override;
    void SetReportStudy(CDcvStudy* study) override;
    bool IsDictationOnly() override;
    // IReportPanelHooks: the report panels follow the same modes and study.
    bool IsDictationMode() override { return IsDictationOnly(); }
    CDcvStudy* CurrentStudy() override { return ReportStudy(); }
    bool IsTranscriptionMode() override;
    int InputTarget() override;
    HWND ReportFrame() override;
    IReportPanel* CreatePanelForStudy(CDcvStudy* study) override;
    bool IsDocumentOpen(int documentId) override;
    HWND TranscribeFrame() override;
    void BringForward(HWND frame) override;
    IReportPanel* ActivatePanelTab(HWND frame, CDcvStudy* study, bool force, bool activate) override;
    // ITabFrameOwner: the report window takes the frame's picks.
    bool OnTabSelected(CTabFrame& frame, CDcvStudy* study) override;
    void RefreshStudyPanel(CTabFrame& frame, CDcvStudy* study, bool reload) override;
    void MakeCurrentStudy(CDcvStudy* study) override;
    std::vector<IReportPanel*> FramePanels(CTabFrame& frame) override;
    void ShowFramePanel(CTabFrame& frame, IReportPanel* panel) override;
    bool OnReportTabSelected(CDcvStudy* study) override;
    CDcvStudy* TabStudy(HWND frame) override;
    void RecalcTabLayout(HWND frame) override;
    IReportPanel* FindPanel(HWND frame, CDcvStudy* study) override;
    void ClearFrameStudies(HWND frame) override;
    void ReportStudyCleared() override;
    // Told when the report study was cleared or the report frame made
    // another study current (the report commands' states).
    std::function<void()> reportStudyCleared;
    bool IsVisible(HWND frame) override;
    void RefreshFrame(HWND frame) override;
    char FocusLetter(HWND frame) override;
    void HandleFocusKey(char letter) override;
    bool CheckCollaborationControl() override;
    // A joined session and its report outlet's show (null: no session).
    std::function<bool()> inSession;
    std::function<int()> sendPanelShow;
    bool HasCollaborationSession() override { return inSession && inSession(); }
    int SendPanelShow() override { return sendPanelShow ? sendPanelShow() : 0; }
    void ResetRecordingChoice() override;
    // The dictation recorder's answers (null: the program has none).
    std::function<CProgramAudio*()> audio;
    // The speech wrapper library (null: none).
    std::function<CSpeechWrapperLaunchpad*()> wrapper;
    bool HasAudioControl() override;
    bool HasRecorder() override;
    bool IsRecording() override;
    void StartRecording() override;
    void StopRecording() override;
    // The chosen engine when it is configured; the local engine is the
    // control of engine 2 while it runs.
    int UsableSpeechEngine() override;
    bool HasEngineControl() override;
    void SetEngineMicrophone(bool on) override;
    void SetEngineMicrophoneOption(bool on) override;
    bool WrapperReadyAndActive() override;
    void StartWrapperDictation(const SDictationStart& start) override;
    void StopWrapperDictation() override;
    int StartWrapperRecording() override;

private:
    SCardFrame* CardOf(HWND frame);

    CQVApp& m_app;
    CShellFrames& m_frames;
    CReportStudyTabs& m_studies;
    CMultiDicomDocManager& m_documents;
};
