// The settings window over the shipped definition: built with its root page
// (the definition read into folders, pages and items, the tree filled, the
// window created and the root page's controls made), and one search
// keystroke over the whole catalogue (a letter typed into the empty field,
// then deleted: each a filter pass over every page and item, the tree
// rebuilt and the first page left shown). Beside them, the definition read
// alone and a Poco SAX parse of the same text (the floor: reading the XML
// without doing anything with it).
#include <benchmark/benchmark.h>

#include <Poco/SAX/DefaultHandler.h>
#include <Poco/SAX/InputSource.h>
#include <Poco/SAX/SAXParser.h>

#include <memory>
#include <sstream>
#include <string>

#include "app/settings/XmlsResources.h"
#include "Resources.h"
#include "platform/MessageQueue.h"
#include "settings/ColorSettings.h"
#include "settings/PropertyManager.h"
#include "settingsui/SettingsManagerWnd.h"
#include "widgets/IconManager.h"
#include "widgets/ToolbarMetrics.h"

namespace {

std::string Definition() {
    std::string text;
    LoadXmlsResource(kXmlsSettingsDefinition, text, false);
    return text;
}

void Pump() {
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
}

struct SWorld {
    SWorld() {
        LoadDefaultColors(colors);
        CreateIconManager(&colors);
        metrics = std::make_unique<CToolbarMetrics>(&colors, 32, 4, 0.75f, 0.48f);
        tree.Create("Settings", kPropSection);
    }
    ~SWorld() {
        metrics.reset();
        FreeIconManager();
    }
    ColorSet colors;
    std::unique_ptr<CToolbarMetrics> metrics;
    CPropertyManager tree;
};

void BM_SettingsWindowBuildWithRootPage(benchmark::State& state) {
    SWorld world;
    const std::string text = Definition();
    size_t pages = 0;
    for (auto _ : state) {
        CSettingsManagerWnd window(world.metrics.get(), world.tree, text, 8, {});
        window.Create(nullptr, POINT{400, 300});
        benchmark::DoNotOptimize(window.View());
        pages = window.Visible().Count();
        Pump();
    }
    state.counters["top rows"] = static_cast<double>(pages);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_SettingsWindowBuildWithRootPage)->Unit(benchmark::kMicrosecond);

void BM_SettingsWindowSearchKeystroke(benchmark::State& state) {
    SWorld world;
    const std::string text = Definition();
    CSettingsManagerWnd window(world.metrics.get(), world.tree, text, 8, {});
    window.Create(nullptr, POINT{400, 300});
    bool typed = false;
    for (auto _ : state) {
        // "l" typed into the empty field, then taken out again: a whole pass each.
        window.Search().Set(typed ? std::string() : std::string("l"));
        typed = !typed;
        Pump();
    }
}
BENCHMARK(BM_SettingsWindowSearchKeystroke)->Unit(benchmark::kMicrosecond);

// The definition read into its records alone (the part of Build the parse is the floor of).
void BM_SettingsDefinitionRead(benchmark::State& state) {
    const std::string text = Definition();
    for (auto _ : state) {
        auto root = ReadSettingsDefinition(text, 8);
        benchmark::DoNotOptimize(root.get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_SettingsDefinitionRead)->Unit(benchmark::kMicrosecond);

class CCounting final : public Poco::XML::DefaultHandler {
public:
    void startElement(const Poco::XML::XMLString&, const Poco::XML::XMLString&, const Poco::XML::XMLString&,
                      const Poco::XML::Attributes&) override {
        ++elements;
    }
    size_t elements = 0;
};

void BM_PocoSaxParseOfTheDefinition(benchmark::State& state) {
    const std::string text = Definition();
    size_t elements = 0;
    for (auto _ : state) {
        CCounting handler;
        Poco::XML::SAXParser parser;
        parser.setContentHandler(&handler);
        std::istringstream in(text);
        Poco::XML::InputSource source(in);
        parser.parse(&source);
        elements = handler.elements;
    }
    state.counters["elements"] = static_cast<double>(elements);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_PocoSaxParseOfTheDefinition)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
