#pragma once
// The floating card frames beside the main frames: the info panel frame,
// the report frame, the patient folder frame, the transcribe frame and the
// (always empty) fourth slot; their on-top and auto-open settings, showing,
// hiding and toggling them, and the magic glass's largest size.

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "app/frames/FrameFactory.h"
#include "app/frames/ReportPanels.h"
#include "platform/Types.h"
#include "widgets/TabSheet.h"

class CMainFrames;
class CTabFrame;
class ITabFrameOwner;
class IPropertyManager;

struct SCardFrame {
    HWND hwnd = nullptr;
    char letter = 0;
    int tabFrame = 0;  // 0 for the info frame, 1 for the others
    bool open = false;  // the user showed it
};

// What the card frames need of later subsystems; each default does nothing.
class IPanelFrameHooks {
public:
    virtual ~IPanelFrameHooks() = default;
    // A message box or modal dialog runs: top-most frames stay hidden.
    virtual bool IsMessageBoxBusy() { return false; }
    virtual void FocusKey(char letter) { (void)letter; }
    virtual void SelectInputTargetFromPanel(HWND frame) { (void)frame; }
    // String 41686 with the source file and line; ends the viewer.
    virtual void FatalError(const std::string& text) { (void)text; }
    // The patient-folder thread's body: makes its frame and calls `ready`
    // with it (null on failure). Null: the frame is made here, on this thread.
    virtual std::function<void(std::function<void(HWND)> ready)> PatientFolderThread() { return {}; }
    // Ends the frame that thread made (its own thread destroys it); false
    // when it is not the thread's to end.
    virtual bool EndPatientFolder(HWND frame) { (void)frame; return false; }
    // The folder's "Visible" of the last run (section "PatientFolder"), and
    // the state kept for the next one when the frames end.
    virtual bool PatientFolderWasVisible() { return false; }
    virtual void KeepPatientFolderVisible(bool visible) { (void)visible; }
    // Transcription mode: the modes, the input target and the window layout.
    virtual int InputTarget() { return 0; }
    virtual void SetInputTarget(int target, bool show) { (void)target, (void)show; }
    virtual void SetDictationModes(bool dictationOnly, bool transcription) { (void)dictationOnly, (void)transcription; }
    virtual void SaveWindowLayout() {}
};

// The input target of the transcription panel.
constexpr int kTranscriptionTarget = 6;

// Keys under "Frame/Panels/".
extern const char* const kInfoPanelOnTopKey;
extern const char* const kReportPanelOnTopKey;
extern const char* const kPrintPanelOnTopKey;
extern const char* const kPatientFolderFrameOnTopKey;
extern const char* const kReportPanelAutoOpenKey;
extern const char* const kPatientFolderFrameAutoOpenKey;
// String 41686.
extern const char* const kLowResourcesText;

// The patient folder's pages, one per patient of the open document.
class IFrameToolbars;

class IPatientFolderPages {
public:
    virtual ~IPatientFolderPages() = default;
    // The page of the study's patient marks the study, every other page
    // marks none (empty key: no page marks one).
    virtual void SelectStudy(const std::string& studyKey) = 0;
    // The folder frame's toolbars, which follow the stored toolbar layout
    // as the main frames' do (null: none).
    virtual IFrameToolbars* Toolbars() { return nullptr; }
};

class CPanelFrames {
public:
    CPanelFrames(CMainFrames& frames, IPropertyManager& tree, IPanelFrameHooks* hooks = nullptr);
    ~CPanelFrames();
    CPanelFrames(const CPanelFrames&) = delete;
    CPanelFrames& operator=(const CPanelFrames&) = delete;

    static void RegisterPanelDefaults(IPropertyManager& tree);
    void LoadPanelSettings();
    void SavePanelSettings();

    // False (after the fatal error) when a frame cannot be made.
    bool CreatePanelFrames();
    void DestroyPanelFrames();

    void ShowFrame(SCardFrame& frame, bool show);
    void ToggleFrame(SCardFrame& frame);
    void ToggleInfoFrame() { ToggleFrame(m_info); }
    void HideReportAndFolderFrames();
    // After a launch request: the report frame and the patient folder that
    // are set to open by themselves come up above the main frames. A hidden
    // report frame is shown and takes the input (not a top-most one while a
    // box runs); the folder never takes the activation.
    void BringForwardAfterRequest();
    // From a launch text: only the transcribe frame stays; false without one.
    bool EnterTranscribeMode();
    // The collaboration dialog's top-most state (activated only when asked).
    void SetCollaborationDialog(HWND dialog) { m_collaboration = dialog; }
    void SetCollaborationDialogOnTop(bool on, bool activate);
    // Command 33007: the dialog's always-on-top turns over; it is activated
    // when it becomes top-most and left inactive when it stops being so.
    void FlipCollaborationDialogOnTop();
    // Commands 33002, 33003, 33005 and 33008: a card frame's always-on-top
    // turns over, without activating it (no frame: nothing).
    void FlipOnTop(SCardFrame& frame);
    // The options' "on top" switches of the info panel, the report frame and
    // the patient folder (kept for the save), each frame placed by its own.
    void SetPanelsOnTop(bool info, bool report, bool folder);
    bool CollaborationDialogOnTop() const;
    // Whether a card frame stays on top now (`kept` without its window).
    static bool IsOnTop(const SCardFrame& frame, int kept);
    // Command 33015: the patient folder shown when hidden, else hidden with
    // its child windows. "ShowPatientFolder": shown again, in front, with its
    // page redrawn.
    void TogglePatientFolder();
    void ShowPatientFolder();
    // The selected study changed: the folder remembers its key (empty:
    // none) and its pages, when there are any, mark it.
    void SelectFolderStudy(const std::string& studyKey);
    const std::string& FolderStudy() const { return m_folderStudy; }
    void SetFolderPages(IPatientFolderPages* pages) { m_folderPages = pages; }
    // The fourth card frame goes out of sight (nothing without one).
    void HideFourthFrame() { ShowFrame(m_fourth, false); }
    // The largest side of a magic glass: a quarter of the larger side of a
    // work area, at least 800 pixels (the glass itself is the viewport's).
    static int MagnifierSize(const RECT& workArea);

    bool IsCardFrame(HWND window) const;
    HWND ReportFrame() const { return m_report.hwnd; }
    SCardFrame& Info() { return m_info; }
    SCardFrame& Report() { return m_report; }
    SCardFrame& PatientFolder() { return m_folder; }
    SCardFrame& Transcribe() { return m_transcribe; }
    SCardFrame& Fourth() { return m_fourth; }
    // The report and transcribe panels inside the frames.
    CReportPanels& ReportPanels() { return m_reportPanels; }
    // The studies the report frame's tab strip lists; before the frames are
    // made (null: the frame shows no strip).
    void SetReportStudies(ITabSheetHost* studies) { m_reportStudies = studies; }
    // Who takes the report frame's study picks; before the frames are made.
    void SetTabFrameOwner(ITabFrameOwner* owner) { m_tabOwner = owner; }
    // The report frame's study strip (its client's); null without one.
    CTabSheet* ReportTabs();
    // The report frame as tabbed frame; null without one.
    CTabFrame* ReportTabFrame() const;
    // Every card frame repaints with the new system colours (the transcribe
    // frame has nothing to repaint).
    void ApplySystemColours();

    int infoOnTop = 0, reportOnTop = 0, printOnTop = 1, folderOnTop = 0, transcribeOnTop = 0;
    int reportAutoOpen = 0, folderAutoOpen = 0;

private:
    bool MakeFrame(SCardFrame& slot, EFrameKind kind, int resourceId, bool onTop, char letter, int tabFrame);
    void MakeReportTabs();
    void ApplyOnTop(const SCardFrame& frame, bool onTop);
    bool IsBusy();
    // The patient folder shown again with its page redrawn.
    void RestoreFolderFrame(bool activate);

    CMainFrames& m_frames;
    IPropertyManager& m_tree;
    IPanelFrameHooks m_noHooks;
    IPanelFrameHooks* m_hooks;
    SCardFrame m_info, m_report, m_folder, m_transcribe, m_fourth;
    HWND m_collaboration = nullptr;
    std::string m_folderStudy;
    IPatientFolderPages* m_folderPages = nullptr;
    std::thread m_folderThread;
    CReportPanels m_reportPanels{*this};
    ITabSheetHost* m_reportStudies = nullptr;
    ITabFrameOwner* m_tabOwner = nullptr;
};
