#pragma once
// What a main frame needs of the rest of the viewer and of the widget kit's
// toolbar manager, as small interfaces with doing-nothing defaults.

#include <memory>

#include "platform/Types.h"
#include "platform/Messages.h"

class IToolbarMetrics;

// The application's wait count: a lengthy operation on the user-interface
// thread holds one of these; while any is held the wait cursor shows and the
// frames leave the cursor alone (WM_SETCURSOR), so it stays until the last
// one ends and the cursor before it comes back.
class CAppWaitCursor {
public:
    CAppWaitCursor();
    ~CAppWaitCursor();
    CAppWaitCursor(const CAppWaitCursor&) = delete;
    CAppWaitCursor& operator=(const CAppWaitCursor&) = delete;
    static int Count();
};

// The application as the frames see it.
class IMainFrameHost {
public:
    virtual ~IMainFrameHost() = default;
    // A frame was closed by the user: the viewer quits.
    virtual void QuitApplication() {}
    // The frame became active.
    virtual void FrameActivated(HWND frame) { (void)frame; }
    // Collaboration: whether this viewer has control, and the splitter busy
    // count of the session.
    virtual bool HasCollaborationControl() { return true; }
    virtual void RaiseSplitterBusy() {}
    virtual void LowerSplitterBusy() {}
    // The frame commands that reach the application.
    // 3391, 3394: the report window; 3393: hidden, when collaboration allows.
    virtual void ShowReportFrame() {}
    virtual void HideReportFrame() {}
    // 33442: standby (refused by the application in its calibration mode).
    virtual void EnterStandby() {}
    // 33111: the calibration of the frame's monitor record.
    virtual void CalibrateMonitor(int frameIndex) { (void)frameIndex; }
    // 33113: the crash records and net dumps go to the archive; 33114: the session logs.
    virtual void SendLogFiles(bool sessionLogs) { (void)sessionLogs; }
    // 33120: the archive's plug-in list is asked for and its newer tools installed.
    virtual void RequestPluginList() {}
    // 33115-33118 (sending and deleting the images made here) and 33131
    // (the key image under the last context menu opened in the layout).
    virtual void RunKeyImageCommand(int id) { (void)id; }
    // 33445: the rest of the active image panel's current image is fetched
    // (an image sent at a reduced quality level).
    virtual void StreamCurrentImage() {}
    // Every other id: the application's command map (false: not in it).
    virtual bool RunMappedCommand(UINT id) {
        (void)id;
        return false;
    }
    // 32990: the pending right click is dropped.
    virtual void ClearPendingRightClick() { SetPendingRightClick(false); }
    // The card frame that is active now (33000 and 33010 go to it), or null.
    virtual HWND ActiveCardFrame() { return nullptr; }
    // 33410-33422: a dialog of the dictation engine (-1: close the user).
    virtual void SpeechEngineDialog(int dialog, int flag) { (void)dialog, (void)flag; }
    // The display-board query's answer for the frame's monitor (1: a board drives it).
    virtual void SetMonitorBoardFlag(int frameIndex, int board) { (void)frameIndex, (void)board; }
    // In standby a frame placed from its stored placement stays hidden.
    virtual bool IsStandby() { return false; }

    // The wheel over a grid view outside its page steps the interaction mode
    // (0 none, 14 calibration) when the option of command 32976 ("Use middle
    // button to change program mode") is on, no panel drags the mouse and the
    // viewer is not transcribing.
    virtual int InteractionMode() { return 0; }
    virtual bool WheelChangesMode() { return false; }
    virtual bool IsMouseDragging() { return false; }
    virtual bool IsTranscriptionMode() { return false; }
    virtual void CycleInteractionMode(int steps) { (void)steps; }
    // Painting is suspended or a lengthy operation is counted: the frames
    // answer WM_SETCURSOR without touching the cursor.
    virtual bool HoldsWaitCursor() { return CAppWaitCursor::Count() > 0; }
    // The desktop session ends: the first window to hear it has the session
    // marked as ending, the current document marked as interrupted, the
    // dictation engine closed, and answers whether the viewer may end.
    virtual void MarkSessionEnding() {}
    virtual void MarkDocumentInterrupted() {}
    virtual void CloseSpeechEngine() {}
    virtual bool ExitForSessionEnd() {
        QuitApplication();
        return true;
    }

    // The frames' pre-translation. Nothing of it runs while a modal window
    // of the application is open.
    virtual bool IsModalOpen() { return false; }
    // Keys, mouse moves, presses and releases and wheel turns count as the
    // user's activity.
    virtual void NoteUserActivity(const MSG& msg) { (void)msg; }
    // A right press is pending until its release opens the context menu of
    // the window under it, unless a mouse action used it first (32990 and
    // the actions clear it through ClearPendingRightClick).
    virtual void SetPendingRightClick(bool pending) { m_pendingRightClick = pending; }
    virtual bool PendingRightClick() { return m_pendingRightClick; }
    virtual void ShowContextMenu(HWND window, POINT screen) { (void)window, (void)screen; }
    // A main frame's activation puts the main frames' shortcut table on the
    // stack of active tables; its deactivation takes it off.
    virtual void SetShortcutTableActive(int tableId, bool active) { (void)tableId, (void)active; }

private:
    bool m_pendingRightClick = false;
};

// Message 41004 to a main frame: LPARAM a heap std::string that becomes the
// title suffix; the frame deletes it.
constexpr UINT kFrameTitleSuffixMessage = 41004;

// The frame's toolbars: laid out below the study-view strip, they take what
// they need of the area and leave the rest to the splitter.
class IFrameToolbars {
public:
    virtual ~IFrameToolbars() = default;
    // `area` in frame client coordinates; returns the area left over.
    virtual RECT Layout(const RECT& area) = 0;
    virtual void Redraw() {}
    // The frame's monitor or unit changed.
    virtual void SetMetrics(const IToolbarMetrics& metrics) { (void)metrics; }
    // The stored layout reloads: every toolbar goes before the items it
    // shows, and the toolbars of the new layout come after.
    virtual void Unload() {}
    virtual void Reload() {}
    // The buttons take their items' pictures and states again.
    virtual void RefreshStates() {}
};

// Makes the toolbars of one frame (null: a frame without toolbars).
class IFrameToolbarSource {
public:
    virtual ~IFrameToolbarSource() = default;
    virtual std::unique_ptr<IFrameToolbars> MakeToolbars(HWND frame, const IToolbarMetrics& metrics) = 0;
};
