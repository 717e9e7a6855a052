#pragma once
// The archive's report page in a web view of its own for the web
// benchmarks: the page server on 127.0.0.1, a bridge without a panel, the
// page loaded and waited for; and one page call made straight on the
// engine's view, queued to the web thread's loop and waited for (the least
// a round trip to the page costs).
#include <webkit2/webkit2.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "platform/MessageQueue.h"
#include "platform/web/PageBridge.h"
#include "tests/platform/web/PageServer.h"
#include "tests/platform/x11/XvfbServer.h"

namespace web_bench {

class CNoHolder : public web::IJavaPanelHolder {
public:
    explicit CNoHolder(std::function<int(const std::string&)> fieldNumber = nullptr)
        : m_fieldNumber(std::move(fieldNumber)) {}
    bool IsReportPanel() const override { return true; }
    const void* ShownStudy() const override { return nullptr; }
    void MarkReportPageLoading() override {}
    std::string ViewSessionId() const override { return "bench"; }
    HWND PanelWindow() const override { return nullptr; }
    int FieldNumber(const std::string& field) const override { return m_fieldNumber ? m_fieldNumber(field) : 0; }

private:
    std::function<int(const std::string&)> m_fieldNumber;
};

struct SCompleted : web::IOnDocumentCompleteCallback {
    void OnDocumentComplete(const std::string&, bool success) override { done = true, ok = success; }
    bool done = false, ok = false;
};

// The report page shown in a view over its bridge; `view` stays null when
// there is no display or the page did not load.
struct SReportPageView {
    qvtest::CPageServer server;
    CNoHolder holder;
    std::unique_ptr<web::CMyHtmlView> view;
    web::CJavaPanel bridge{&holder};

    explicit SReportPageView(std::function<int(const std::string&)> fieldNumber = nullptr)
        : holder(std::move(fieldNumber)) {
        if (!qvtest::CXvfbServer::Get().Ok() || !web::WebViewsAvailable()) return;
        web::CMyHtmlView::SSetup setup;
        setup.origin = server.Origin();
        view = std::make_unique<web::CMyHtmlView>(setup);
        SCompleted completed;
        view->AddDocumentCompleteCallback(&completed);
        bridge.SetView(view.get());
        view->NavigateTo(server.Origin(), "/cases/reportview.jsp?cGr=1", "");
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        MSG msg;
        while (!completed.done && std::chrono::steady_clock::now() < end) {
            while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
            if (!completed.done) WaitMessageTimeout(100);
        }
        view->SetContentApplied();
        // The view keeps its listeners: it must not outlive `completed`.
        if (!completed.ok) view.reset();
    }
    // The engine's view, held (null without one); Release gives it back.
    WebKitWebView* Engine() {
        WebKitWebView* engine = nullptr;
        if (view) web::WithEngineView(view->View(), [&](void* v) { engine = WEBKIT_WEB_VIEW(g_object_ref(v)); });
        return engine;
    }
    void Release(WebKitWebView* engine) {
        if (view) web::WithEngineView(view->View(), [&](void*) { g_object_unref(engine); });
    }
};

// A script value's text (empty for none); the value is released.
inline std::string TakeText(JSCValue* value) {
    std::string text;
    if (value) {
        gchar* s = jsc_value_to_string(value);
        text = s ? s : "";
        g_free(s);
        g_object_unref(value);
    }
    return text;
}

// Evaluates `script` on the view straight on the web thread's loop (GTK's
// default context), no other work on the way; answers its value as text.
inline std::string BareEvaluate(WebKitWebView* engine, const std::string& script) {
    struct SAsk {
        WebKitWebView* view;
        const std::string* script;
        std::promise<std::string> answer;
    } ask{engine, &script, {}};
    std::future<std::string> answer = ask.answer.get_future();
    g_idle_add(
        [](gpointer data) -> gboolean {
            auto* ask = static_cast<SAsk*>(data);
            webkit_web_view_evaluate_javascript(
                ask->view, ask->script->c_str(), -1, nullptr, nullptr, nullptr,
                [](GObject* source, GAsyncResult* result, gpointer user) {
                    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
                    static_cast<SAsk*>(user)->answer.set_value(TakeText(value));
                },
                ask);
            return G_SOURCE_REMOVE;
        },
        &ask);
    return answer.get();
}

}  // namespace web_bench
