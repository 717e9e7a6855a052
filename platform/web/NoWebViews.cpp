// The build without the web engine's development packages: no view can be
// made, and every caller hears so.
#include "platform/web/WebViews.h"

namespace web {

// The false answer stands with or without `why`; the reason is written only when the caller passes
// a place for it.
bool WebViewsAvailable(std::string* why) {
    if (why) *why = "this build has no web engine";
    return false;
}
bool SetSessionCookie(const std::string&, const std::string&, const std::string&, int) { return false; }
// 0 is the id that CMyHtmlView::Exists() reads as no view, so a holder learns of the missing
// engine by its usual check. The setup is dropped unused.
WebViewId CreateHiddenWebView(SWebViewSetup) { return 0; }
bool NavigateWebView(WebViewId, const std::string&) { return false; }
void DestroyWebView(WebViewId) {}
std::string WebViewAddress(WebViewId) { return {}; }
std::optional<std::string> CallPageFunction(WebViewId, const std::string&, const std::vector<std::string>&, int) {
    return std::nullopt;
}
// The failure is set beside the empty answer, because a caller that passes the pointer decides by
// the kind of failure.
SPageValue CallPageFunctionValue(WebViewId, const std::string&, const std::vector<SPageArgument>&, int, EPageCallFailure* failure) {
    if (failure) *failure = EPageCallFailure::NoView;
    return {};
}
bool ShowWebViewIn(WebViewId, unsigned long, int, int, int, int) { return false; }
bool HideWebView(WebViewId) { return false; }
bool WebViewHasKeyboard(WebViewId) { return false; }
bool SetWebViewZoom(WebViewId, double) { return false; }
bool SetWebViewSize(WebViewId, int, int) { return false; }
bool ColourBlankPage(WebViewId, const std::string&) { return false; }
std::optional<uint32_t> WebViewPixel(WebViewId, int, int, int) { return std::nullopt; }
bool WithEngineView(WebViewId, const std::function<void(void*)>&) { return false; }
// The callback is never called here: a caller must act on the false answer and not wait for the
// end of the print.
bool PrintWebView(WebViewId, std::function<void(EPrintEnd, const std::string&)>) { return false; }
void EndWebViews() {}

}  // namespace web
