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
#include <optional>
#include <string>
#include <vector>

namespace web {

using WebViewId = uint32_t;  // 0: no view

enum class EWebEvent {
    Loaded,    // a document of the view finished loading
    Failed,    // the engine could not load the view's document
    Refused,   // a navigation away from the view's origin, a new window or a download was refused
};

struct SWebEvent {
    EWebEvent kind = EWebEvent::Loaded;
    WebViewId view = 0;
    std::string url;    // the document's (Failed, Refused: the one asked for)
    std::string error;  // Failed: the engine's words
};

struct SWebViewSetup {
    // "scheme://host:port" of the archive whose pages the view shows; other
    // origins are refused (about:blank is always allowed).
    std::string origin;
    // Called on the web thread, in the order things happen; keep it short.
    std::function<void(const SWebEvent&)> onEvent;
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

// Ends every view and the web thread (at the viewer's end); later calls
// make no views.
void EndWebViews();

// The origin ("scheme://host:port", the port always written) of an address;
// "" when it has none.
std::string OriginOf(const std::string& url);

}  // namespace web
