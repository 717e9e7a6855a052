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

}  // namespace

BENCHMARK_MAIN();
