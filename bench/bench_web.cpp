// One page call through the page bridge (getInputFieldContent on the
// archive's report page: the bridge's checks, the request to the web
// thread, the engine's function call with its arguments as values, the
// typed answer read back) beside the least a page round trip costs: a bare
// evaluate of the same field's value on the same view, queued straight to
// the web thread's loop and waited for once. On an Xvfb server of its own, against a page
// server on 127.0.0.1.
#include <benchmark/benchmark.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "platform/MessageQueue.h"
#include "platform/web/PageBridge.h"
#include "tests/platform/web/PageServer.h"
#include "tests/platform/x11/XvfbServer.h"

namespace {

class CNoHolder : public web::IJavaPanelHolder {
public:
    bool IsReportPanel() const override { return true; }
    const void* ShownStudy() const override { return nullptr; }
    void MarkReportPageLoading() override {}
    std::string ViewSessionId() const override { return "bench"; }
    HWND PanelWindow() const override { return nullptr; }
    int FieldNumber(const std::string&) const override { return 0; }
};

struct SCompleted : web::IOnDocumentCompleteCallback {
    void OnDocumentComplete(const std::string&, bool success) override { done = true, ok = success; }
    bool done = false, ok = false;
};

// The report page in a view, its impression filled.
struct SPage {
    qvtest::CPageServer server;
    CNoHolder holder;
    std::unique_ptr<web::CMyHtmlView> view;
    web::CJavaPanel bridge{&holder};
    bool ok = false;

    SPage() {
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
        bridge.SetFieldValue("impression", "No acute findings.");
        ok = completed.ok && bridge.GetInputFieldContent("impression") == "No acute findings.";
        // The view keeps its listeners: it must not outlive `completed`.
        if (!ok) view.reset();
    }
};

SPage& Page() {
    static SPage page;
    return page;
}

void BM_BridgeGetInputFieldContent(benchmark::State& state) {
    SPage& page = Page();
    if (!page.ok) return state.SkipWithError("no web view");
    for (auto _ : state) benchmark::DoNotOptimize(page.bridge.GetInputFieldContent("impression"));
}
BENCHMARK(BM_BridgeGetInputFieldContent)->Unit(benchmark::kMicrosecond);

struct SBareAsk {
    WebKitWebView* view;
    std::promise<std::string> answer;
};

// Queued straight to the web thread's loop (GTK's default context), no
// other work on the way: the least one round trip to the page costs.
// A script value's text (empty for none); the value is released.
std::string TakeText(JSCValue* value) {
    std::string text;
    if (value) {
        gchar* s = jsc_value_to_string(value);
        text = s ? s : "";
        g_free(s);
        g_object_unref(value);
    }
    return text;
}

std::string BareRoundTrip(WebKitWebView* engine) {
    SBareAsk ask{engine, {}};
    std::future<std::string> answer = ask.answer.get_future();
    g_idle_add(
        [](gpointer data) -> gboolean {
            auto* ask = static_cast<SBareAsk*>(data);
            webkit_web_view_evaluate_javascript(
                ask->view, "document.querySelector('[data-field=impression]').value", -1, nullptr, nullptr, nullptr,
                [](GObject* source, GAsyncResult* result, gpointer user) {
                    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
                    const std::string text = TakeText(value);
                    static_cast<SBareAsk*>(user)->answer.set_value(text);
                },
                ask);
            return G_SOURCE_REMOVE;
        },
        &ask);
    return answer.get();
}

WebKitWebView* EngineOf(SPage& page) {
    WebKitWebView* engine = nullptr;
    web::WithEngineView(page.view->View(), [&](void* view) { engine = WEBKIT_WEB_VIEW(g_object_ref(view)); });
    return engine;
}

void BM_BareEvaluateOfTheSameField(benchmark::State& state) {
    SPage& page = Page();
    if (!page.ok) return state.SkipWithError("no web view");
    WebKitWebView* engine = EngineOf(page);
    for (auto _ : state) benchmark::DoNotOptimize(BareRoundTrip(engine));
    web::WithEngineView(page.view->View(), [&](void*) { g_object_unref(engine); });
}
BENCHMARK(BM_BareEvaluateOfTheSameField)->Unit(benchmark::kMicrosecond);

// The two in turn, each timed: the machine's load falls on both alike.
void BM_BridgeOverBareInTurn(benchmark::State& state) {
    SPage& page = Page();
    if (!page.ok) return state.SkipWithError("no web view");
    WebKitWebView* engine = EngineOf(page);
    using Clock = std::chrono::steady_clock;
    Clock::duration bridge{}, bare{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(page.bridge.GetInputFieldContent("impression"));
        const auto t1 = Clock::now();
        benchmark::DoNotOptimize(BareRoundTrip(engine));
        bridge += t1 - t0;
        bare += Clock::now() - t1;
    }
    web::WithEngineView(page.view->View(), [&](void*) { g_object_unref(engine); });
    const double n = double(state.iterations());
    state.counters["bridge_us"] = std::chrono::duration<double, std::micro>(bridge).count() / n;
    state.counters["bare_us"] = std::chrono::duration<double, std::micro>(bare).count() / n;
    state.counters["ratio"] = double(bridge.count()) / double(bare.count());
}
BENCHMARK(BM_BridgeOverBareInTurn)->Unit(benchmark::kMicrosecond);

// The engine's own least for a page call with an argument value: the page's
// function called through webkit_web_view_call_async_javascript_function
// with the field's name as the value qvA0, queued straight to the web
// thread's loop as the bare evaluate is, without the bridge's checks or its
// typed answer. In turn with the bare evaluate, each timed.
std::string EngineFunctionCall(WebKitWebView* engine, GVariant* arguments) {
    struct SAsk {
        WebKitWebView* view;
        GVariant* arguments;
        std::promise<std::string> answer;
    };
    SAsk ask{engine, arguments, {}};
    std::future<std::string> answer = ask.answer.get_future();
    g_idle_add(
        [](gpointer data) -> gboolean {
            auto* ask = static_cast<SAsk*>(data);
            webkit_web_view_call_async_javascript_function(
                ask->view, "return window.getInputFieldContent(qvA0)", -1, ask->arguments, nullptr, nullptr, nullptr,
                [](GObject* source, GAsyncResult* result, gpointer user) {
                    JSCValue* value =
                        webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
                    const std::string text = TakeText(value);
                    static_cast<SAsk*>(user)->answer.set_value(text);
                },
                ask);
            return G_SOURCE_REMOVE;
        },
        &ask);
    return answer.get();
}

void BM_EngineCallOverBareInTurn(benchmark::State& state) {
    SPage& page = Page();
    if (!page.ok) return state.SkipWithError("no web view");
    WebKitWebView* engine = EngineOf(page);
    GVariantBuilder named;
    g_variant_builder_init(&named, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&named, "{sv}", "qvA0", g_variant_new_string("impression"));
    GVariant* arguments = g_variant_ref_sink(g_variant_builder_end(&named));
    if (EngineFunctionCall(engine, arguments) != "No acute findings.") state.SkipWithError("the page's answer differs");
    using Clock = std::chrono::steady_clock;
    Clock::duration call{}, bare{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(EngineFunctionCall(engine, arguments));
        const auto t1 = Clock::now();
        benchmark::DoNotOptimize(BareRoundTrip(engine));
        call += t1 - t0;
        bare += Clock::now() - t1;
    }
    web::WithEngineView(page.view->View(), [&](void*) {
        g_variant_unref(arguments);
        g_object_unref(engine);
    });
    const double n = double(state.iterations());
    state.counters["call_us"] = std::chrono::duration<double, std::micro>(call).count() / n;
    state.counters["bare_us"] = std::chrono::duration<double, std::micro>(bare).count() / n;
    state.counters["ratio"] = double(call.count()) / double(bare.count());
}
BENCHMARK(BM_EngineCallOverBareInTurn)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
