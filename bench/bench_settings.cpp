// Cost of loading and saving a large settings tree, side by side with the
// general XML parsers (expat, and Poco's SAX parser on top of it) reading the
// same text, and with the binary tag stream copying the same tree.

#include <benchmark/benchmark.h>
#include <expat.h>

#include <Poco/SAX/Attributes.h>
#include <Poco/SAX/DefaultHandler.h>
#include <Poco/SAX/SAXParser.h>
#include <Poco/XML/XMLString.h>

#include <string>

#include "layout/BinDataReader.h"
#include "layout/BinDataWriter.h"
#include "settings/PropertyManager.h"

namespace {

// The load benchmarks compare UserValueCount() with the product of these two constants, so Fill
// has to write one distinct path for each pair of section and value index.
constexpr int kSections = 50;
constexpr int kPerSection = 1000;  // 50,000 values in all

// The containers are registered before reading, as the application does.
void Register(CPropertyManager& pm) {
    for (int s = 0; s < kSections; ++s) {
        pm.Create("Section" + std::to_string(s), kPropSection);
        // Fill builds the same path with the same s % 7, so the two must change together. Section
        // 9, for example, gets "Section9/Group2".
        pm.Create("Section" + std::to_string(s) + "/Group" + std::to_string(s % 7), kPropContainer);
    }
}

// Mixed value types, as a real profile holds them.
void Fill(CPropertyManager& pm) {
    for (int s = 0; s < kSections; ++s) {
        const std::string base = "Section" + std::to_string(s) + "/Group" + std::to_string(s % 7) + "/";
        for (int i = 0; i < kPerSection; ++i) {
            const std::string path = base + "Value" + std::to_string(i);
            // Each type takes every fifth index, which gives 200 values of each type per section
            // and 10,000 in the whole tree.
            switch (i % 5) {
                // The numbers run from -5000 at i = 0 to 31815 at i = 995, so both signs and
                // several digit counts occur.
                case 0: pm.SetInt(path, i * 37 - 5000, false); break;
                case 1: pm.SetFloat(path, i * 0.125, false); break;
                // The characters & and < cannot stand unescaped in XML text, so these values make
                // saving and loading pay for the escaping too.
                case 2: pm.SetString(path, "text & <" + std::to_string(i) + ">", false); break;
                // The XOR changes the low bits from value to value: i = 3 gives 0xFF00FC.
                case 3: pm.SetHex(path, 0xFF00FFu ^ static_cast<uint32_t>(i), false); break;
                default: pm.SetStringW(path, u"\u00E9t\u00E9 value", false); break;
            }
        }
    }
}

const std::string& ProfileText() {
    // Built on the first call and kept for the whole run, so the loaders and both XML parsers read
    // identical bytes. Callers fetch it outside their timed loops, which keeps the building out of
    // the figures.
    static const std::string text = [] {
        CPropertyManager pm;
        Register(pm);
        Fill(pm);
        return pm.SaveProfile();
    }();
    return text;
}

void BM_SettingsSave(benchmark::State& state) {
    CPropertyManager pm;
    Register(pm);
    Fill(pm);
    for (auto _ : state) {
        // The tree is filled before the loop. A pass therefore times the serialising and the
        // freeing of the returned string, nothing of Fill.
        std::string text = pm.SaveProfile();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(ProfileText().size()));
}
BENCHMARK(BM_SettingsSave)->Unit(benchmark::kMillisecond);

void BM_SettingsLoadIntoFreshTree(benchmark::State& state) {
    const std::string& text = ProfileText();
    for (auto _ : state) {
        // Construction, registration and destruction of the tree all fall inside the timed loop,
        // so the figure is for a whole load from nothing.
        CPropertyManager pm;
        Register(pm);
        // A zero return alone would not reveal values that were dropped on the way, so the count
        // is tested as well.
        if (pm.LoadProfile(text) != 0 || pm.Root().UserValueCount() != kSections * kPerSection)
            state.SkipWithError("load failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_SettingsLoadIntoFreshTree)->Unit(benchmark::kMillisecond);

void BM_SettingsReloadOverExistingTree(benchmark::State& state) {
    const std::string& text = ProfileText();
    CPropertyManager pm;
    Register(pm);
    // This untimed load puts the values in place, so that even the first timed pass meets a full
    // tree.
    pm.LoadProfile(text);
    for (auto _ : state) {
        // The count must still be 50,000 after any number of passes. A reload that added values
        // instead of replacing them would show 100,000 here.
        if (pm.LoadProfile(text) != 0 || pm.Root().UserValueCount() != kSections * kPerSection)
            state.SkipWithError("load failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_SettingsReloadOverExistingTree)->Unit(benchmark::kMillisecond);

// expat only tokenises and reports elements and text: no tree is built.
void BM_ExpatParseSameText(benchmark::State& state) {
    const std::string& text = ProfileText();
    for (auto _ : state) {
        // An expat parser handles one document, so each pass creates and frees its own.
        XML_Parser parser = XML_ParserCreate("UTF-8");
        size_t elements = 0;
        XML_SetUserData(parser, &elements);
        // The lambdas capture nothing and so convert to the plain function pointers expat takes.
        // The counter reaches them through the user data pointer instead.
        XML_SetElementHandler(
            parser, [](void* data, const XML_Char*, const XML_Char**) { ++*static_cast<size_t*>(data); },
            [](void*, const XML_Char*) {});
        XML_SetCharacterDataHandler(parser, [](void*, const XML_Char*, int) {});
        // The final 1 marks this buffer as the last one, so a document that breaks off early is
        // reported as an error. The length parameter is an int, hence the cast.
        if (XML_Parse(parser, text.data(), static_cast<int>(text.size()), 1) != XML_STATUS_OK)
            state.SkipWithError("expat failed");
        XML_ParserFree(parser);
        benchmark::DoNotOptimize(elements);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ExpatParseSameText)->Unit(benchmark::kMillisecond);

class CCountingHandler : public Poco::XML::DefaultHandler {
public:
    void startElement(const Poco::XML::XMLString&, const Poco::XML::XMLString&, const Poco::XML::XMLString&,
                      const Poco::XML::Attributes&) override {
        ++elements;
    }
    // A SAX parser may deliver one run of text in several pieces, so the lengths are added up.
    void characters(const Poco::XML::XMLChar[], int, int length) override { chars += static_cast<size_t>(length); }
    size_t elements = 0;
    size_t chars = 0;
};

void BM_PocoSaxParseSameText(benchmark::State& state) {
    const std::string& text = ProfileText();
    for (auto _ : state) {
        // Parser and handler are new in each pass, so the counts start from zero. Poco reports
        // malformed text by throwing, so there is no status to test.
        Poco::XML::SAXParser parser;
        CCountingHandler handler;
        parser.setContentHandler(&handler);
        parser.parseString(text);
        benchmark::DoNotOptimize(handler.elements);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_PocoSaxParseSameText)->Unit(benchmark::kMillisecond);

void BM_BinaryStreamCopyOfTheTree(benchmark::State& state) {
    CPropertyManager source;
    Register(source);
    Fill(source);
    CPropertyManager target;
    Register(target);
    target.LoadProfile(ProfileText());  // same nodes in the same order
    for (auto _ : state) {
        // The reader works on the writer's buffer and is given the address of layer. Both are
        // declared before it and so outlive it.
        CBinDataWriter writer;
        writer.WriteObject(source.Root());
        uint8_t layer = kUserLayer;
        CBinDataReader reader(writer.Data(), writer.Size());
        reader.PushContext(&layer);
        reader.ReadChildren(&target.Root());
        if (reader.GetError()) state.SkipWithError("binary read failed");
    }
}
BENCHMARK(BM_BinaryStreamCopyOfTheTree)->Unit(benchmark::kMillisecond);

}  // namespace

// The macro defines main, which has to be in the global namespace, so it stands after the closing
// brace.
BENCHMARK_MAIN();
