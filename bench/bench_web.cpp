// One page call through the page bridge (getInputFieldContent on the
// archive's report page: the bridge's checks, the request to the web
// thread, the engine's function call with its arguments as values, the
// typed answer read back) beside the least a page round trip costs: a bare
// evaluate of the same field's value on the same view, queued straight to
// the web thread's loop and waited for once. On an Xvfb server of its own, against a page
// server on 127.0.0.1.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "bench/WebPageBenchSupport.h"

namespace {

// The report page in a view, its impression filled.
struct SPage : web_bench::SReportPageView {
    bool ok = false;
    SPage() {
        if (!view) return;
        bridge.SetFieldValue("impression", "No acute findings.");
        ok = bridge.GetInputFieldContent("impression") == "No acute findings.";
        if (!ok) view.reset();
    }
};

SPage& Page() {
    static SPage page;
    return page;
}

const std::string kImpression = "document.querySelector('[data-field=impression]').value";

void BM_BridgeGetInputFieldContent(benchmark::State& state) {
    SPage& page = Page();
    if (!page.ok) return state.SkipWithError("no web view");
    for (auto _ : state) benchmark::DoNotOptimize(page.bridge.GetInputFieldContent("impression"));
}
BENCHMARK(BM_BridgeGetInputFieldContent)->Unit(benchmark::kMicrosecond);

void BM_BareEvaluateOfTheSameField(benchmark::State& state) {
    SPage& page = Page();
    if (!page.ok) return state.SkipWithError("no web view");
    WebKitWebView* engine = page.Engine();
    for (auto _ : state) benchmark::DoNotOptimize(web_bench::BareEvaluate(engine, kImpression));
    page.Release(engine);
}
BENCHMARK(BM_BareEvaluateOfTheSameField)->Unit(benchmark::kMicrosecond);

// The two in turn, each timed: the machine's load falls on both alike.
void BM_BridgeOverBareInTurn(benchmark::State& state) {
    SPage& page = Page();
    if (!page.ok) return state.SkipWithError("no web view");
    WebKitWebView* engine = page.Engine();
    using Clock = std::chrono::steady_clock;
    Clock::duration bridge{}, bare{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(page.bridge.GetInputFieldContent("impression"));
        const auto t1 = Clock::now();
        benchmark::DoNotOptimize(web_bench::BareEvaluate(engine, kImpression));
        bridge += t1 - t0;
        bare += Clock::now() - t1;
    }
    page.Release(engine);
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
                    const std::string text = web_bench::TakeText(value);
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
    WebKitWebView* engine = page.Engine();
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
        benchmark::DoNotOptimize(web_bench::BareEvaluate(engine, kImpression));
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
