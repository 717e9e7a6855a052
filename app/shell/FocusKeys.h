#pragma once
// CFocusKeys: which of the viewer's top-level windows comes forward when
// another closes (the focus order, most recent first: "0"-"9" main frames,
// "I" information, "R" report, "T" transcription, "F" patient folder, "A"
// the fourth card frame, "D" the dictation marker), and which window or
// report panel takes dictation and keyboard input (the input target).

#include <string>

// Input targets.
enum EInputTarget : int {
    kTargetNone = 0,
    kTargetGridReset = 1,
    kTargetInfoPanel = 2,
    kTargetPanelKind12 = 3,
    kTargetReportFrame = 4,
    kTargetTranscribeFrame = 6,
    kTargetPanelKind8 = 7,
    kTargetPanelKind9 = 8,
    kTargetMainFrame = 9,
};

// The frames behind the keys; the defaults answer for a viewer without frames.
class IFocusFrames {
public:
    virtual ~IFocusFrames() = default;
    virtual int MainFrameCount() { return 0; }
    // Activates main frame n when its window is visible.
    virtual void ActivateMainFrame(int n) { (void)n; }
    // Activates the card frame of a key ('A', 'F', 'I', 'R', 'T') when it exists.
    virtual void ActivateCardFrame(char key) { (void)key; }
    // Whether a card frame holds a panel for the target (2: information,
    // 4: the report study in the report frame, 6: in the transcription frame),
    // and showing or hiding it.
    virtual bool HasPanelFor(int target) { (void)target; return false; }
    virtual void ShowTargetFrame(int target, bool show) { (void)target, (void)show; }
    // Bringing a main frame forward and focusing its active panel's view.
    virtual void ForegroundMainFrame(int n) { (void)n; }
};

class CFocusKeys {
public:
    explicit CFocusKeys(IFocusFrames& frames) : m_frames(frames) {}

    void SetFocusKey(char key);
    // The window of `key` closes or hides: the next window of the order comes forward.
    void HandleFocusKey(char key);
    // A main frame's digit is its place among the main frames shown. Main
    // frame `number` went: its digit leaves the order, the frames behind it,
    // one place lower now, keep their places in the order under their new
    // digits, and the next window of the order comes forward.
    void MainFrameGone(int number);
    // The main frames from place `from` on moved by `by` places (a frame
    // was made in front of them): their digits move with them.
    void MoveMainFrames(int from, int by);
    void SetInputTarget(int target, bool show);
    // A card frame's report panel of this kind activated (0: no report panel).
    void SelectInputTargetFromPanel(int panelKind, char frameKey);
    // A main frame activated (-1: none).
    void OnMainFrameActivated(int frameNumber);

    const std::string& Order() const { return m_order; }
    int InputTarget() const { return m_target; }
    int LastActivatedMainFrame() const { return m_lastMainFrame; }
    void SetDictationOnly(bool on) { m_dictationOnly = on; }
    void SetTranscriptionMode(bool on) { m_transcription = on; }
    bool IsDictationOnly() const { return m_dictationOnly; }
    bool IsTranscriptionMode() const { return m_transcription; }
    void SetExiting(bool on) { m_exiting = on; }
    void SetFrameShowSuppressed(bool on) { m_showSuppressed = on; }

private:
    void Remove(char key);
    // The first window of the order comes forward.
    void BringFirstForward();

    IFocusFrames& m_frames;
    std::string m_order;
    int m_target = kTargetNone;
    int m_lastMainFrame = -1;
    bool m_dictationOnly = false, m_transcription = false, m_exiting = false, m_showSuppressed = false;
};
