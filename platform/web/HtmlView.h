#pragma once
// The viewer's web view as its holders see it: a view of the web engine
// that lives on the holder's user-interface thread. It keeps the state of
// the page it was asked to load (loaded, cancelled by a page of another
// study, failed), tells its listeners when that page completes, paints the
// empty page in the panel colour, and keeps the table of window.external
// methods that the page may call. The engine's events come from the web
// thread; the view queues them and handles them on its own thread when that
// thread's message loop runs.

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/DragTab.h"
#include "platform/Types.h"
#include "platform/Window.h"
#include "platform/web/WebViews.h"

namespace web {

// Told when the requested page has completed (success) or failed.
class IOnDocumentCompleteCallback {
public:
    virtual ~IOnDocumentCompleteCallback() = default;
    virtual void OnDocumentComplete(const std::string& url, bool success) = 0;
};

// Messages of the view's own window.
constexpr UINT kMsgDocumentComplete = 41040;  // the view's next queued SDocumentComplete is due
constexpr UINT kMsgWebViewEvents = 41041;     // the engine queued events for the view

struct SDocumentComplete {
    std::string url;
    bool success = false;
};

// Report links dropped on a view go to the holder's drop registry (the
// program's drop-target collector), which binds each kind of registration
// to its command, the command's text argument and the text check.
enum class EReportDrop { Copy, Link, Move };
class IReportDropRegistry {
public:
    virtual ~IReportDropRegistry() = default;
    // Registers `window` for dropped text with the key state (MK_ flags) and
    // the drop effect of the kind; answers the handle to unregister with.
    virtual void* RegisterReportDrop(HWND window, EReportDrop kind, int keyState, int effect) = 0;
    virtual void UnregisterReportDrop(HWND window, void* handle) = 0;
};

// The view's text drags (a report page moved or copied to another cell)
// come from its drag mixin; its holder in a grid cell sets the cell.
class CMyHtmlView : public CDragTab {
public:
    // window.external. Ids as page script sees them: "sc_command" and
    // "testme" are 1, methods the holders add 2, 3 ... in the order added.
    class JSObject {
    public:
        // A method: its arguments, and where its text answer goes.
        using Handler = std::function<void(const std::vector<SPageValue>& arguments, std::optional<std::string>* result)>;
        enum class EInvoke { Ok, NotAMethod, MemberNotFound };

        explicit JSObject(Handler builtIn);
        // Appends a handler; its index n is the number of handlers before;
        // the name maps to n + 1 unless it is mapped already. Answers n.
        int AddMethod(const std::string& name, Handler handler);
        // The id of a name, -1 when unknown (names are case-sensitive).
        int GetIDsOfNames(const std::string& name) const;
        EInvoke Invoke(int id, bool asMethod, const std::vector<SPageValue>& arguments,
                       std::optional<std::string>* result) const;
        int MethodCount() const { return int(m_handlers.size()); }

    private:
        std::map<std::string, int> m_ids;
        std::vector<Handler> m_handlers;
    };

    struct SSetup {
        // "scheme://host:port" of the archive.
        std::string origin;
        // The application's script command: a target and a command number
        // (window.external.sc_command(target, command)).
        std::function<void(const std::string& target, int command)> scriptCommand;
        // The panel colour of the empty page (a COLORREF, red in the low byte).
        COLORREF blankColour = RGB(0, 0, 0);
        // Where the view says what went wrong (a page call's time-out).
        std::function<void(const std::string&)> log;
        // The page's default context menu, at the pointer on the screen
        // (null: the engine's own menu).
        std::function<void(POINT screen)> contextMenu;
    };

    explicit CMyHtmlView(SSetup setup);
    ~CMyHtmlView();
    CMyHtmlView(const CMyHtmlView&) = delete;
    CMyHtmlView& operator=(const CMyHtmlView&) = delete;

    // False when no engine view could be made (no display): the holder says so.
    bool Exists() const { return m_view != 0; }
    WebViewId View() const { return m_view; }
    HWND Window() const { return m_hwnd; }

    void NavigateTo(const std::string& base, const std::string& relative, const std::string& note);
    void NavigateBlank() { NavigateTo("", "about:blank", ""); }
    // scale 1.0 = 100 %.
    void SetZoom(float scale);
    void SetSize(int width, int height);
    // Shows the page on the client area of `panel`, a window of the viewer
    // (called again after the panel moved or changed size); Hide takes it
    // off. Headless there is nothing to show it on: false, and the page
    // goes on unshown.
    bool ShowIn(HWND panel);
    void Hide();
    // The shown page holds the display server's keyboard: the reader types
    // into it (the viewer's own focus stays on the window around it).
    bool HasKeyboard() const;
    // The report-link drops onto the view, on the window it is shown in
    // (made when it is first shown, moved with it to another window): copy
    // with the left button and Ctrl, link and move with the left button
    // alone. Each takes the view's earlier registration of its kind away
    // first; the view's end takes all of them away.
    void RegisterReportCopyDrop(IReportDropRegistry* registry) { RegisterReportDrop(EReportDrop::Copy, registry); }
    void RegisterReportLinkDrop(IReportDropRegistry* registry) { RegisterReportDrop(EReportDrop::Link, registry); }
    void RegisterReportMoveDrop(IReportDropRegistry* registry) { RegisterReportDrop(EReportDrop::Move, registry); }
    void RegisterReportDrop(EReportDrop kind, IReportDropRegistry* registry);
    // The window the view was last shown in (null before).
    HWND ShownIn() const { return m_panel; }
    // Never removed by the view.
    void AddDocumentCompleteCallback(IOnDocumentCompleteCallback* listener) { m_listeners.push_back(listener); }
    JSObject& Script() { return m_script; }

    // One page function, bounded by 2 s; a call that does not answer in
    // time is logged once per function.
    SPageValue CallFunction(const std::string& function, const std::vector<SPageArgument>& arguments,
                            EPageCallFailure* failure = nullptr);

    bool PageLoaded() const { return m_pageLoaded; }
    bool NavigationCancelled() const { return m_navigationCancelled; }
    bool NavigationFailed() const { return m_navigationFailed; }
    bool ContentApplied() const { return m_contentApplied; }
    void SetContentApplied() { m_contentApplied = true; }
    bool AwaitingFirstNavigation() const { return m_awaitingFirstNavigation; }
    const std::string& FirstUrl() const { return m_firstUrl; }
    const std::string& FullUrl() const { return m_fullUrl; }
    const std::string& RelativeUrl() const { return m_relativeUrl; }
    const std::string& Note() const { return m_note; }
    // How often the holder asked for a repaint of the page.
    int Invalidations() const { return m_invalidations; }
    void Invalidate() { ++m_invalidations; }

    // The engine's events, on the view's thread (the view's window calls
    // these; tests may too).
    void OnEngineEvent(const SWebEvent& event);
    void OnExternalCall(const SExternalCall& call, const std::shared_ptr<CExternalReply>& reply);

    // The view whose window is `hwnd`, or null.
    static CMyHtmlView* FromWindow(HWND hwnd);

private:
    struct SQueue;
    static LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    void TakeQueuedEvents();
    void TellListeners(const std::string& url, bool success);
    // Completions wait in the view, one posted message each, so that those a
    // closing view never handles go with it.
    void PostCompletion(const std::string& url, bool success);

    struct SReportDrop {
        IReportDropRegistry* registry = nullptr;
        HWND window = nullptr;
        void* handle = nullptr;
    };
    void PlaceReportDrops();
    void TakeReportDrop(SReportDrop& drop);

    SSetup m_setup;
    HWND m_hwnd = nullptr;
    HWND m_panel = nullptr;
    SReportDrop m_drops[3];
    WebViewId m_view = 0;
    std::shared_ptr<SQueue> m_queue;
    JSObject m_script;
    std::vector<IOnDocumentCompleteCallback*> m_listeners;
    std::map<std::string, bool> m_timeoutLogged;
    std::string m_baseUrl, m_relativeUrl, m_fullUrl, m_note, m_firstUrl;
    std::deque<SDocumentComplete> m_completions;
    bool m_pageLoaded = false, m_navigationCancelled = false, m_navigationFailed = false;
    bool m_awaitingFirstNavigation = true, m_contentApplied = false;
    int m_invalidations = 0;
};

// The part of an address from "cGr=" to the next "&" (or its end); empty
// without one.
std::string StudyGroupPart(const std::string& url);

}  // namespace web
