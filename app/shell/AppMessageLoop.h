#pragma once
// CAppMessageLoop: the application's side of the user-interface thread's
// message loop. It runs a postponed DDE command before each pump step, gives
// idle time (the plug-ins' included) only while no document is being opened,
// and pre-translates every queued message: mouse presses, modifier releases
// for registered callbacks, key capture for the key binding dialog, the
// reading-order Tab of a few foreign dialogs, paste into the report,
// "Text Snippet" copy and paste, the shortcut tables, wheel turns to the
// panel under the pointer, the plug-ins, auto-repeat filtering and finally
// the master frame. What belongs to later parts is reached through
// IAppLoopHost.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Messages.h"
#include "platform/Types.h"

// A callback that waits for a modifier release; its release action runs
// once and deletes the callback.
class IReleaseKeyCallback {
public:
    virtual ~IReleaseKeyCallback() = default;
    virtual void OnRelease() = 0;
};

class IAppLoopHost {
public:
    virtual ~IAppLoopHost() = default;
    // 0 no document, 1 opening, 2 studies loaded, 3 finalizing, 4 shown.
    virtual int AppState() { return 0; }
    // The framework's idle work (windows' update handlers); true for more.
    virtual bool FrameworkIdle(long count) { (void)count; return false; }
    // Idle time for each loaded plug-in, in list order.
    virtual void PluginsIdle() {}
    virtual bool PluginsPreTranslate(MSG& msg) { (void)msg; return false; }
    // A plug-in window holding the focus takes this key itself (before the
    // shortcuts see it).
    virtual bool PluginTakesKey(HWND focus, uint32_t key, bool ctrl, bool alt, bool shift) {
        (void)focus, (void)key, (void)ctrl, (void)alt, (void)shift;
        return false;
    }
    // The shortcut value: key code | 0x10000 Shift | 0x20000 Ctrl | 0x40000 Alt.
    virtual bool HandleShortcutKey(uint32_t value) { (void)value; return false; }
    // Ends the modal dialog added last with the result; false when none is open.
    virtual bool EndLastModalDialog(int result) { (void)result; return false; }
    // Shift+Insert into the current report panel's focused field; false without one.
    virtual bool PasteIntoReportField() { return false; }
    virtual void ClearMouseInWebView() {}
    // Whether notification panels hold the application's windows.
    virtual bool NotificationHold() { return false; }
    virtual std::vector<HWND> MainFrames() { return {}; }
    // The image panel under a screen point, if any: `active` says whether it
    // is the active one already. Activating gives it the keyboard focus.
    virtual bool ImagePanelAt(POINT screen, bool& active) { (void)screen, (void)active; return false; }
    virtual void ActivateImagePanelAt(POINT screen) { (void)screen; }
    // A thumbnail panel's item tree under the pointer; `client` is relative
    // to the panel's content origin.
    virtual bool IsThumbnailPanel(HWND window) { (void)window; return false; }
    virtual void ThumbnailWheel(HWND panel, POINT client, int delta) { (void)panel, (void)client, (void)delta; }
    // A dialog's own keyboard handling (Tab between its controls).
    virtual bool DialogMessage(HWND dialog, MSG& msg) { (void)dialog, (void)msg; return false; }
    virtual bool FrameworkPreTranslate(MSG& msg) { (void)msg; return false; }
    // The master frame's own pre-translation; false without a master frame.
    virtual bool MasterFramePreTranslate(MSG& msg) { (void)msg; return false; }
    // The DDE execute operation: runs the command, or postpones it again
    // (SetPendingDdeCommand) and starts its retry timer.
    virtual void ExecuteDdeCommand(std::string command) { (void)command; }
    virtual void KillDdeRetryTimer() {}
};

class CAppMessageLoop {
public:
    explicit CAppMessageLoop(IAppLoopHost& host) : m_host(host) {}

    // The loop until WM_QUIT, with this object's idle and pre-translation.
    int Run();
    // One pump step: a postponed DDE command first, then one message.
    // False on WM_QUIT.
    bool PumpMessage();
    bool OnIdle(long count);
    // True when the message was handled and is not to be dispatched.
    bool PreTranslateMessage(MSG& msg);

    void SetPendingDdeCommand(std::string command) { m_pendingDde = std::make_unique<std::string>(std::move(command)); }
    bool HasPendingDdeCommand() const { return m_pendingDde != nullptr; }

    // Key capture for the key binding dialog: the next named key press is
    // kept and ends the dialog with OK; Escape ends it leaving no key.
    struct SCapturedKey {
        uint32_t key = 0;
        bool ctrl = false, alt = false, shift = false;
    };
    void StartKeyCapture();
    // The dialog ended without a key: later key presses go their usual way.
    void StopKeyCapture() { m_capturing = false; }
    bool IsCapturingKey() const { return m_capturing; }
    const SCapturedKey& CapturedKey() const { return m_captured; }

    // Takes the callback; it runs (and deletes itself) on the first release
    // of a modifier it waits for.
    void AddReleaseKeyCallback(IReleaseKeyCallback* callback, bool onShift, bool onCtrl, bool onAlt);
    size_t ReleaseKeyCallbackCount() const { return m_releaseCallbacks.size(); }

    // Reading order of a dialog's controls: rows (tops more than 3 pixels
    // apart), then left to right.
    static bool CompareChildReadingOrder(const RECT& a, const RECT& b);

private:
    void RunPendingDde();
    int OnKeyDown(MSG& msg);
    bool OnWheel(MSG& msg);
    void ReadingOrderTab(HWND root);

    struct SReleaseEntry {
        IReleaseKeyCallback* callback;
        bool shift, ctrl, alt;
    };

    IAppLoopHost& m_host;
    std::unique_ptr<std::string> m_pendingDde;
    bool m_capturing = false;
    SCapturedKey m_captured;
    std::vector<SReleaseEntry> m_releaseCallbacks;
};
