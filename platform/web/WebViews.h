#pragma once
// Web pages in views of the viewer's own. The web engine (WebKitGTK) runs on
// one thread of its own, which owns every view and runs GTK's main loop: GTK
// is single-threaded, and the viewer's threads then never touch it. A view
// is known by its number; navigation, page calls and cookies are requests to
// that thread, and what a view has to tell comes back through the holder's
// callback, called on the web thread (a holder posts it to its window).
//
// Views need an X display. Without one (the headless display) none can be
// made and WebViewsAvailable says why.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/web/PageValues.h"

namespace web {

using WebViewId = uint32_t;  // 0: no view

enum class EWebEvent {
    Loaded,    // a document of the view finished loading
    Failed,    // the engine could not load the view's document
    Refused,   // a navigation away from the view's origin, a new window or a download was refused
    Committed, // the engine began to show a document (after redirects): its address
    ContextMenu, // the page asked for its default context menu (a right click): at x, y on the screen
};

struct SWebEvent {
    EWebEvent kind = EWebEvent::Loaded;
    WebViewId view = 0;
    std::string url;    // the document's (Failed, Refused: the one asked for)
    std::string error;  // Failed: the engine's words
    int x = 0, y = 0;   // ContextMenu: the pointer on the screen
};

struct SWebViewSetup {
    // "scheme://host:port" of the archive whose pages the view shows; other
    // origins are refused (about:blank is always allowed).
    std::string origin;
    // Called on the web thread, in the order things happen; keep it short.
    std::function<void(const SWebEvent&)> onEvent;
    // A call of a window.external method by a top-level page of `origin`
    // (no other page has window.external). Called on the web thread; the
    // reply may be given later from any thread. Without it pages get no
    // window.external.
    std::function<void(SExternalCall, std::shared_ptr<class CExternalReply>)> onExternalCall;
    // The page's default context menu is the holder's (told as ContextMenu)
    // instead of the engine's own.
    bool holderContextMenu = false;
};

// The answer to one window.external call: the page's promise gets a text,
// nothing (undefined) or an error. Given once; a reply dropped unanswered
// answers nothing.
class CExternalReply {
public:
    virtual ~CExternalReply() = default;
    virtual void Answer(std::optional<std::string> text) = 0;
    virtual void Fail(const std::string& why) = 0;
};

// Whether views can be made here: a display and the web engine started.
bool WebViewsAvailable(std::string* why = nullptr);

// Puts a session cookie into the views' cookie store for `origin` alone
// (HttpOnly; Secure when the origin is https). Waits until the store has it,
// at most `timeoutMs`.
bool SetSessionCookie(const std::string& origin, const std::string& name, const std::string& value,
                      int timeoutMs = 2000);

// A view without a window on the screen (the size of nothing): the page
// loads and runs as in a shown view.
WebViewId CreateHiddenWebView(SWebViewSetup setup);
bool NavigateWebView(WebViewId view, const std::string& url);
void DestroyWebView(WebViewId view);

// The view's current address, as the engine has it ("" for none).
std::string WebViewAddress(WebViewId view);

// Calls the page's global function `function` with text arguments, passed as
// values (never pasted into script text). The answer as text; nothing when
// the view is gone, the page has no such function, the call threw or it did
// not answer within `timeoutMs`.
std::optional<std::string> CallPageFunction(WebViewId view, const std::string& function,
                                            const std::vector<std::string>& arguments, int timeoutMs = 2000);

// An argument of a page function: a text or a 32-bit number.
struct SPageArgument {
    bool isNumber = false;
    std::string text;
    int32_t number = 0;
    SPageArgument(std::string t) : text(std::move(t)) {}  // NOLINT: a text is the usual argument
    SPageArgument(const char* t) : text(t) {}              // NOLINT
    SPageArgument(int32_t n) : isNumber(true), number(n) {}  // NOLINT
};

// Calls the page's global function with its arguments as values and
// answers what it gave, by type: Missing when the view is gone, the page
// has no such function, the call threw or did not answer in `timeoutMs`;
// *failure then says which.
enum class EPageCallFailure { None, NoView, NoFunction, Threw, TimedOut };
SPageValue CallPageFunctionValue(WebViewId view, const std::string& function,
                                 const std::vector<SPageArgument>& arguments, int timeoutMs = 2000,
                                 EPageCallFailure* failure = nullptr);

// Shows the view inside a window of the display server's (an X window id:
// the viewer's top-level window), on the rectangle (x, y, width, height) of
// that window; called again, it follows a move or resize. The page keeps
// running meanwhile. False without the view, a window or a sane size.
bool ShowWebViewIn(WebViewId view, unsigned long nativeParent, int x, int y, int width, int height);
// Takes a shown view off its window (it goes on as a hidden view).
bool HideWebView(WebViewId view);
// The shown view's window holds the display server's keyboard (the reader
// clicked into the page and has not left it).
bool WebViewHasKeyboard(WebViewId view);

// The page's zoom (1.0 the page's own size).
bool SetWebViewZoom(WebViewId view, double zoom);
// The size of a hidden view's page area, in pixels.
bool SetWebViewSize(WebViewId view, int width, int height);
// Gives an empty page ("about:blank") the colour "#RRGGBB": the view's
// background and the document body's.
bool ColourBlankPage(WebViewId view, const std::string& colour);
// The colour (0xRRGGBB) of one pixel of the view's page as drawn now.
std::optional<uint32_t> WebViewPixel(WebViewId view, int x, int y, int timeoutMs = 5000);

// Printing a view's page through the desktop's print dialog, which lists
// the printing system's destinations and "Print to File". The dialog runs
// on the web thread; the call answers at once, and `done` is called on the
// web thread once: Cancelled when the reader closed the dialog, Printed when
// the document went to the chosen destination, Failed (with the engine's
// words) otherwise, NoView when the view is gone.
enum class EPrintEnd { Printed, Cancelled, Failed, NoView };
bool PrintWebView(WebViewId view, std::function<void(EPrintEnd, const std::string& why)> done);

// For tests and benchmarks that compare with the engine's own calls: runs
// `work` on the web thread with the engine's view (a WebKitWebView*) and
// waits for it. False without the view.
bool WithEngineView(WebViewId view, const std::function<void(void* engineView)>& work);

// Ends every view and the web thread (at the viewer's end); later calls
// make no views.
void EndWebViews();

// The origin ("scheme://host:port", the port always written) of an address;
// "" when it has none.
std::string OriginOf(const std::string& url);

}  // namespace web
