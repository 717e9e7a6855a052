#pragma once
// CModalManager: every message box and modal dialog of the viewer runs
// through here, on the user-interface thread; other threads marshal their
// request through the hidden message window and wait for the answer. The
// outermost box or dialog keeps top-most frames from covering it and gives
// the card frames its owner for the time it runs; the modal-window stack
// covers or disables the windows behind each nested loop and uncovers them
// in reverse order. The widget kit's box, the inactive overlays and the
// frames are reached through the interfaces below.

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/Messages.h"
#include "platform/Types.h"

class CTQMessageBox;
class IToolbarMetrics;

// Standard button ids and the style bits the boxes use.
constexpr int kIdOk = 1, kIdCancel = 2, kIdYes = 6, kIdNo = 7;
constexpr UINT kMbOk = 0x0, kMbYesNo = 0x4, kMbIconHand = 0x10, kMbIconQuestion = 0x20, kMbIconExclamation = 0x30,
               kMbTopmost = 0x40000;

struct SMessageBoxSetup {
    HWND owner = nullptr;
    std::string text, caption;  // UTF-8; an empty caption is the application title
    UINT style = 0;
    int dialogId = -1;
    // A box with a key remembers its answer under that setting ("Do not ask
    // again", string 1618) and is skipped later.
    std::string key;
    int keyLabelId = 0;
    bool systemBox = false;  // no metrics yet (start-up): the plain top-most box
    // Buttons of the caller's (text, answer) in place of the style's.
    std::vector<std::pair<std::string, int>> buttons;
    // A box of the caller's own kind, made over the kit's metrics and
    // created over the owner (null: it could not be), in place of the plain
    // box; the text and caption above are the log's.
    std::function<std::unique_ptr<CTQMessageBox>(IToolbarMetrics* metrics, HWND owner)> build;
};

// The widget kit's message box: build on the owner's metrics, set the key,
// set up, run modally, return the button.
class IMessageBoxKit {
public:
    virtual ~IMessageBoxKit() = default;
    // Whether toolbar metrics exist for the owner (or, without one, for the
    // monitor at the origin); none during start-up.
    virtual bool HasMetrics(HWND owner) = 0;
    virtual int Run(const SMessageBoxSetup& setup) = 0;
};

// A modal dialog as the manager runs it.
class IModalDialog {
public:
    virtual ~IModalDialog() = default;
    // Runs the dialog's own modal loop; returns its result.
    virtual int DoModal() = 0;
    virtual HWND Window() = 0;
    virtual int DialogId() { return -1; }
    // Ends the running loop with the result.
    virtual void EndDialog(int result) = 0;
    // Asked to close from outside (the viewer's own dialogs get 41028).
    virtual void RequestClose() { EndDialog(kIdCancel); }
    // A plug-in's dialog cancelled from outside; false when it cannot be.
    virtual bool RequestCancel() {
        RequestClose();
        return true;
    }
    // The frame window the dialog belongs to.
    virtual HWND ParentFrame() { return nullptr; }
};

// What the manager needs of the frames, overlays, plug-ins and the external
// client. The defaults answer for a viewer without frames.
class IModalHost {
public:
    virtual ~IModalHost() = default;
    virtual bool IsStandbyOrSwitching() { return false; }
    // The frame that should own dialogs now, and the master frame.
    virtual HWND ActiveFrameWindow() { return nullptr; }
    virtual HWND MasterFrame() { return nullptr; }
    virtual std::vector<HWND> MainFrames() { return {}; }
    // Card frames with the focus letter that names each ('I', 'R', 'F').
    struct SCardFrame {
        HWND hwnd;
        char letter;
    };
    virtual std::vector<SCardFrame> CardFrames() { return {}; }
    virtual HWND OwnerOf(HWND window) { return GetParentWindow(window); }
    virtual void SetOwner(HWND window, HWND owner) { (void)window, (void)owner; }
    // The on-top switch of a card frame; `activate` when the focus names it.
    virtual void SetCardOnTop(HWND card, bool onTop, bool activate);
    // Frames restore through their placement (a maximised one maximised again).
    virtual bool IsMinimized(HWND window);
    virtual void RestoreWindow(HWND window);
    virtual HWND CollaborationDialog() { return nullptr; }
    virtual HWND PrintLayoutManager() { return nullptr; }
    // The focus-key text (kept by the focus keys): its first letter names
    // the card frame that had the focus last.
    virtual std::string FocusText() { return "0"; }
    // Inactive overlays: only windows with the kit's mixin have one.
    virtual bool HasOverlay(HWND window) { (void)window; return false; }
    virtual bool IsCovered(HWND window) { (void)window; return false; }
    virtual void SetCovered(HWND window, bool covered) { (void)window, (void)covered; }
    virtual void LayoutNotificationPanels() {}
    virtual void NotifyModalDialogOpened(int dialogId) { (void)dialogId; }
    virtual void NotifyModalDialogClosed(int dialogId) { (void)dialogId; }
    // Plug-in dialogs run and are cancelled through the plug-in's entries,
    // which the plug-in's dialog record calls (its DoModal, its
    // RequestClose). False when the dialog cannot be closed from outside (a
    // plug-in without a cancel entry): it stays open.
    virtual int RunPluginDialog(const std::string& pluginId, IModalDialog& dialog) { (void)pluginId; return dialog.DoModal(); }
    virtual bool CancelPluginDialog(const std::string& pluginId, IModalDialog& dialog) {
        (void)pluginId;
        return dialog.RequestCancel();
    }
    // The window that a send from another thread goes to (the hidden message window).
    virtual HWND MessageWindowHandle() { return nullptr; }

protected:
    static HWND GetParentWindow(HWND window);
};

// The records of 41027 and 41063 (WPARAM, resp. LPARAM, of a sent message).
struct SMessageBoxCall {
    std::string text, caption;
    UINT style = 0;
};
struct SModalDialogCall {
    IModalDialog* dialog = nullptr;
    HWND owner = nullptr;
    std::string pluginId;
    bool kitWindow = false;  // a kit window's run (RunKitWindow)
};

class CModalManager {
public:
    CModalManager(IModalHost& host, IMessageBoxKit* kit) : m_host(host), m_kit(kit), m_uiThread(std::this_thread::get_id()) {}

    void SetUiThread(std::thread::id id) { m_uiThread = id; }
    void SetKit(IMessageBoxKit* kit) { m_kit = kit; }

    // From any thread. Returns the button, or the answer stored for a box
    // the user asked not to see again.
    int ShowMessageBox(HWND owner, const std::string& text, const std::string& caption, UINT style,
                       const std::string& key = {}, int dialogId = -1);
    int MessageBoxText(HWND owner, const std::string& text, UINT style) { return ShowMessageBox(owner, text, {}, style); }
    // A box with the caller's buttons (text, answer), user-interface thread
    // only (elsewhere: `closed`); closed without a button it answers `closed`.
    int ShowChoiceBox(HWND owner, const std::string& text, const std::string& caption, UINT style,
                      const std::vector<std::pair<std::string, int>>& buttons, int closed);
    // A box of the caller's own kind (`SMessageBoxSetup::build`), user-
    // interface thread only: its answer, or `closed` when none was made.
    int ShowOwnBox(HWND owner, const std::string& text, const std::string& caption,
                   std::function<std::unique_ptr<CTQMessageBox>(IToolbarMetrics*, HWND)> build, int closed);
    // Texts from the string table. With a caption id a negative dialog id
    // becomes the caption's id, which the external client is told.
    int MessageBoxByIds(HWND owner, int textId, UINT style);
    int MessageBoxByIdsEx(HWND owner, int textId, int captionId, UINT style, const std::string& key, int dialogId);
    int MessageBoxWithCaptionId(HWND owner, const std::string& text, int captionId, UINT style, const std::string& key);
    void ShowNoImageSelected() { MessageBoxByIds(nullptr, 40362, kMbIconHand); }
    void ShowNoAnnotationSelected() { MessageBoxByIds(nullptr, 40364, kMbIconHand); }
    // Shows the text (when there is one) as "Fatal error" and ends the
    // message loop with -1.
    void FatalError(const std::string& text);
    int RunModalDialog(IModalDialog& dialog, HWND owner, const std::string& pluginId = {});
    // The run of a kit window (a message box, a floating dialog): on the
    // user-interface thread, listed with the open dialogs, bracketed once.
    // A window whose dialog this manager already runs (its DoModal led
    // here) keeps that record and gets the bracket only if it has none yet.
    int RunKitWindow(IModalDialog& window, HWND owner);

    // The handlers of 41027 and 41063 on the user-interface thread.
    LRESULT OnMessageBoxCall(const SMessageBoxCall& call);
    LRESULT OnModalDialogCall(const SModalDialogCall& call);

    void BeginModalWindow(HWND window, HWND owner, int dialogId);
    void EndModalWindow(HWND window);
    // A modal level without a window of its own (a document sending its
    // presentation states): the first level covers the frames, the last one
    // uncovers them and activates the window a dialog's end would.
    void BeginModalCover();
    void EndModalCover();
    static int ModalDepth() { return s_modalDepth.load(); }
    size_t ModalStackSize() const { return m_stack.size(); }
    HWND NewestModalWindow() const { return m_stack.empty() ? nullptr : m_stack.back().window; }

    void CloseAllModalDialogs();
    void CloseModalDialogsOfFrame(HWND frame);
    // Closes the open dialog of that window and every box and dialog opened
    // over it, the newest first; false when the window runs no dialog.
    bool CloseModalDialogAndOthersOver(HWND window);
    IModalDialog* GetTopModalDialog() const;
    // Ends the dialog opened last with the result; false when none is open.
    bool EndTopModalDialog(int result);
    int Nesting() const { return m_nesting; }
    bool IsShowingMessageBox() const { return m_boxShowing; }

private:
    struct SStackRecord {
        HWND window;
        HWND owner;
        int dialogId;
        bool ownerBlocked;
    };
    struct SOpenDialog {
        IModalDialog* dialog;
        std::string pluginId;
    };
    // What the outermost box or dialog changed and must put back.
    struct SFrameJuggle {
        struct SCard {
            HWND hwnd;
            char letter;
            HWND formerOwner;
            bool wasOnTop;
        };
        std::vector<SCard> cards;
        HWND collaboration = nullptr;
        HWND topmostOwner = nullptr;
        char focusLetter = '0';
    };

    bool OnUiThread() const { return std::this_thread::get_id() == m_uiThread; }
    HWND DefaultOwner() const;
    int RunBox(HWND owner, const std::string& text, const std::string& caption, UINT style, const std::string& key,
               int dialogId, const std::vector<std::pair<std::string, int>>& buttons = {},
               std::function<std::unique_ptr<CTQMessageBox>(IToolbarMetrics*, HWND)> build = {});
    SFrameJuggle Juggle(HWND owner);
    void Restore(const SFrameJuggle& juggle);
    void Block(HWND window);
    void Unblock(HWND window);
    int RunDialog(SOpenDialog* record, IModalDialog& dialog, HWND owner);

    IModalHost& m_host;
    IMessageBoxKit* m_kit;
    std::thread::id m_uiThread;
    std::list<SStackRecord> m_stack;
    std::list<SOpenDialog*> m_open;
    int m_nesting = 0;
    bool m_boxShowing = false;
    static std::atomic<int> s_modalDepth;
};
