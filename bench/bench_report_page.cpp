// The report frame's page read back into the report: ReadPageIntoReport with
// the upload's mask 0x9FF on the archive's report page with four
// interpretations (0-3, each with its UID, status, author, dates, text and
// note fields), beside the very same page calls made directly with
// webkit_web_view_evaluate_javascript on the same view, each waited for as
// the exchange waits for its own (the least those round trips cost); and
// the two in turn, each timed, for their ratio.
// Then the key-image strip's painting with 40 key images on two bands:
// laid out again and painted (a resize, a key image added) beside a repaint
// of the placement it has (an expose).
// On an Xvfb server of its own, against a page server on 127.0.0.1.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/WebPageBenchSupport.h"
#include "dicom/QVReport.h"
#include "platform/Gdi.h"
#include "platform/OffscreenBitmap.h"
#include "reports/panels/KeyImageStrip.h"
#include "reports/panels/PageFields.h"

namespace {

// A JavaScript string literal of a text.
std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') out += '\\', out += char(c);
        else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else out += char(c);
    }
    return out + "\"";
}

// The page calls the exchange makes, forwarded to the bridge and written
// down as the script of the same call.
class CRecordingCalls final : public IReportPageCalls {
public:
    explicit CRecordingCalls(IReportPageCalls& inner) : m_inner(inner) {}
    std::vector<std::string> scripts;
    int GetInputFieldCount() override {
        scripts.push_back("getInputFieldCount()");
        return m_inner.GetInputFieldCount();
    }
    std::string GetInputFieldName(int index) override {
        scripts.push_back("getInputFieldName(" + std::to_string(index) + ")");
        return m_inner.GetInputFieldName(index);
    }
    std::string GetInputFieldContent(const std::string& field) override {
        scripts.push_back("getInputFieldContent(" + Quoted(field) + ")");
        return m_inner.GetInputFieldContent(field);
    }
    std::string GetHtmlValue(const std::string& field) override {
        scripts.push_back("getHTMLValue_rte(" + Quoted(field) + ")");
        return m_inner.GetHtmlValue(field);
    }
    void SetInputFieldContent(const std::string& field, const std::string& value) override {
        scripts.push_back("setInputFieldContent(" + Quoted(field) + "," + Quoted(value) + ")");
        m_inner.SetInputFieldContent(field, value);
    }
    std::string GetAllContent() override {
        scripts.push_back("getAllContent()");
        return m_inner.GetAllContent();
    }
    void SetInputValues(const std::string& values) override {
        scripts.push_back("setInputValues(" + Quoted(values) + ")");
        m_inner.SetInputValues(values);
    }

private:
    IReportPageCalls& m_inner;
};

constexpr const char* kUids[] = {"1.2.826.0.1.3680043.8.1.100", "1.2.826.0.1.3680043.8.1.101",
                                 "1.2.826.0.1.3680043.8.1.102", "1.2.826.0.1.3680043.8.1.103"};

// The fields the archive's page has for each interpretation, added to the
// sample page for interpretations 0-3 (it has a few of 1's).
const char* const kSuffixes[] = {"sopiuid", "statid",    "statid_ow", "author", "tscriber", "recdate", "rectime",
                                 "normality", "normality_ow", "text",   "text_ow", "note",     "note_ow"};

// The report page in a view with four interpretations, and a report of
// the same four.
struct SPage : web_bench::SReportPageView {
    std::unique_ptr<CBridgePageCalls> calls;
    CQVReport report{nullptr};
    std::vector<std::string> scripts;  // the page calls of one read, as scripts
    int fields = 0;
    bool ok = false;

    SPage() : SReportPageView([](const std::string& field) { return ::FieldNumber(field); }) {
        if (!view) return;
        // The other interpretations' fields, as the archive writes them.
        std::string add = "(function(){var tab=document.querySelector('.tab');";
        for (int n = 0; n < 4; ++n)
            for (const char* suffix : kSuffixes) {
                const std::string name = "int" + std::to_string(n) + "_" + suffix;
                add += "if(!field('" + name + "')){var f=document.createElement('textarea');f.dataset.field='" + name +
                       "';tab.appendChild(f);}";
            }
        add += "})()";
        view->CallFunction("eval", {web::SPageArgument(add)});
        fields = bridge.GetInputFieldCount();
        for (int n = 0; n < 4; ++n) {
            bridge.SetFieldValue("int" + std::to_string(n) + "_sopiuid", kUids[n]);
            bridge.SetFieldValue("int" + std::to_string(n) + "_text", "Findings of part " + std::to_string(n) + ".");
            bridge.SetFieldValue("int" + std::to_string(n) + "_note", "Note " + std::to_string(n));
            bridge.SetFieldValue("int" + std::to_string(n) + "_author", "Dr Reader");
        }
        bridge.SetFieldValue("impression", "No acute findings.");
        report.AddDefaultInterpretation();
        for (int n = 0; n < 4; ++n) {
            CReportInterpretation* item = report.FindInterpretation(n, true);
            item->sopInstanceUid = kUids[n];
            if (item->state.empty()) item->state = "CREATED";
        }
        calls = std::make_unique<CBridgePageCalls>(bridge);
        CRecordingCalls recording(*calls);
        const int looked = ReadPageIntoReport(recording, report, 0x9FF, true);
        scripts = std::move(recording.scripts);
        ok = looked > 0 && report.FindInterpretation(3, false) &&
             report.FindInterpretation(3, false)->text.find("part 3") != std::string::npos;
    }
};

SPage& Page() {
    static SPage page;
    return page;
}

void BM_ReadPageIntoReport(benchmark::State& state) {
    SPage& page = Page();
    if (!page.ok) return state.SkipWithError("no web view");
    for (auto _ : state) benchmark::DoNotOptimize(ReadPageIntoReport(*page.calls, page.report, 0x9FF, true));
    state.counters["page_calls"] = double(page.scripts.size());
    state.counters["fields"] = double(page.fields);
}
BENCHMARK(BM_ReadPageIntoReport)->Unit(benchmark::kMillisecond);

void BM_SamePageCallsBare(benchmark::State& state) {
    SPage& page = Page();
    if (!page.ok) return state.SkipWithError("no web view");
    WebKitWebView* engine = page.Engine();
    for (auto _ : state)
        for (const std::string& script : page.scripts) benchmark::DoNotOptimize(web_bench::BareEvaluate(engine, script));
    page.Release(engine);
    state.counters["page_calls"] = double(page.scripts.size());
}
BENCHMARK(BM_SamePageCallsBare)->Unit(benchmark::kMillisecond);

// The two in turn, each timed: the machine's load falls on both alike.
void BM_ReadOverBareInTurn(benchmark::State& state) {
    SPage& page = Page();
    if (!page.ok) return state.SkipWithError("no web view");
    WebKitWebView* engine = page.Engine();
    using Clock = std::chrono::steady_clock;
    Clock::duration read{}, bare{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(ReadPageIntoReport(*page.calls, page.report, 0x9FF, true));
        const auto t1 = Clock::now();
        for (const std::string& script : page.scripts) benchmark::DoNotOptimize(web_bench::BareEvaluate(engine, script));
        read += t1 - t0;
        bare += Clock::now() - t1;
    }
    page.Release(engine);
    const double n = double(state.iterations());
    state.counters["read_ms"] = std::chrono::duration<double, std::milli>(read).count() / n;
    state.counters["bare_ms"] = std::chrono::duration<double, std::milli>(bare).count() / n;
    state.counters["ratio"] = double(read.count()) / double(bare.count());
}
BENCHMARK(BM_ReadOverBareInTurn)->Unit(benchmark::kMillisecond);

// The strip of 40 key images, 20 on each of two bands, in a strip as wide
// as a report frame's (1500 x 400), painted into a 32-bit offscreen bitmap.
struct SStrip {
    std::vector<SKeyImageSlot> slots;
    SKeyImageMetrics metrics = KeyImageMetrics(128, 0);
    SKeyImagePaint paint;
    SOffscreenBitmap bitmap;
    SKeyImagePlacement placement;
    SStrip() {
        for (int i = 0; i < 40; ++i) slots.push_back(SKeyImageSlot{i < 20 ? 0 : 1, true});
        paint.client = RECT{0, 0, 1500, 400};
        paint.margin = metrics.margin;
        paint.activeSlot = 7;
        bitmap.Create(paint.client, false);
        placement = PlaceKeyImages(1500, 400, metrics, slots);
    }
};

void BM_PaintKeyImagesWithRelayout(benchmark::State& state) {
    SStrip strip;
    for (auto _ : state) {
        strip.placement = PlaceKeyImages(1500, 400, strip.metrics, strip.slots);
        HDC dc = strip.bitmap.BeginPaint();
        PaintKeyImageStrip(dc, strip.placement, strip.paint);
        strip.bitmap.EndPaint(dc);
        benchmark::DoNotOptimize(strip.placement.extent);
    }
    state.counters["bands"] = double(strip.placement.bands.size());
}
BENCHMARK(BM_PaintKeyImagesWithRelayout)->Unit(benchmark::kMicrosecond);

void BM_PaintKeyImagesRepaintOnly(benchmark::State& state) {
    SStrip strip;
    for (auto _ : state) {
        HDC dc = strip.bitmap.BeginPaint();
        PaintKeyImageStrip(dc, strip.placement, strip.paint);
        strip.bitmap.EndPaint(dc);
        benchmark::ClobberMemory();
    }
    state.counters["bands"] = double(strip.placement.bands.size());
}
BENCHMARK(BM_PaintKeyImagesRepaintOnly)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
