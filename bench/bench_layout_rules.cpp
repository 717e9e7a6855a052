// Choosing and resolving a layout when a study opens. FindLayout over 500
// rules (learned forms, hand forms with comma lists, '~' and '*'; the one
// that holds last) on a document of 3 studies x 50 series imported as a
// download files them, beside the floor: the eleven property values computed
// once and compared with 500 literal tuples. RebuildLayoutItemMap of a layout
// of 4 monitors x 16 cells against 3 studies of 50 series, beside
// tokenising its layout strings alone. Goal: each within 16 ms.
#include <benchmark/benchmark.h>
#include <dcmtk/oflog/oflog.h>

#include <array>
#include <string>
#include <vector>

#include "dicom/ModalityTable.h"
#include "dicom/QVPrivateBlock.h"
#include "hanging/HangingProtocols.h"
#include "hanging/LayoutRules.h"
#include "layout/GridCollection.h"
#include "layout/HangingProtocol.h"
#include "layout/LayoutDocument.h"
#include "layout/LayoutItemMap.h"
#include "tests/documents/DocumentDoubles.h"
#include "tests/documents/DocumentTestSupport.h"

namespace {

// The rule texts in Condition spell out $studynumber=3 and $seriesnumber=150 (3 x 50) as literals.
// They do not follow these constants, so a change here needs the same change there.
constexpr int kStudies = 3;
constexpr int kSeries = 50;
constexpr int kRules = 500;

// Description indexes this with series % 10, so the table must keep ten entries.
const char* const kDescriptions[] = {"AX T1", "AX T2 FLAIR", "SAG T1 post", "COR STIR", "DWI b1000", "ADC map",
                                     "scout", "AX 5mm soft", "AX 1.25 lung", "COR MPR"};

// The name comes from the units digit and the suffix from the tens, so the 50 series of a study
// get 50 different descriptions: series 13 gives entry 3 and suffix 1, "COR STIR 1".
std::string Description(int series) {
    return std::string(kDescriptions[series % 10]) + " " + std::to_string(series / 10);
}

// The opened document: every series one image, the first study the current one.
struct SDocumentWorld {
    // Declaration order matters from here down: properties is constructed from context and rules
    // from properties, so each has to come after what it is given.
    TRecordingDocuments<> documents;
    CDicomDoc* document = nullptr;
    SRuleContextHooks context;
    CPropertyRuleCollection properties{context};
    CCompRuleCollection rules{properties};
    // Gathers the outcome of every set-up step. The benchmarks test it before their loops and skip
    // with an error when it is false.
    bool ready = false;

    // Imports the 150 one-image series, fills the hooks the properties are read through, then
    // parses the rules. A failure does not throw; it only leaves ready false.
    SDocumentWorld() {
        // This setting holds for the whole process, so the imports below do not write DCMTK's
        // lesser messages among the benchmark results.
        OFLog::configure(OFLogger::FATAL_LOG_LEVEL);
        RegisterQVPrivateDictionary();
        document = documents.manager.CreateDocument();
        auto* pump = new CDicomPump();
        pump->document = document;
        ready = true;
        for (int s = 0; s < kStudies; ++s) {
            const std::string study = "1.2.826.0.1.3680043.9.7100." + std::to_string(s + 1);
            for (int g = 0; g < kSeries; ++g) {
                const std::string series = study + "." + std::to_string(g + 1);
                // The UIDs nest, so none repeats: study 2, series 7 ends in 7100.2.7 and its only
                // image in 7100.2.7.1.
                auto file = MakeImageObject(study, series, series + ".1", "");
                DcmDataset* d = file->getDataset();
                d->putAndInsertString(DCM_Modality, "MR");
                // Series numbers count from 1 but descriptions from 0: series number 14 carries
                // Description(13), "COR STIR 1".
                d->putAndInsertString(DCM_SeriesNumber, std::to_string(g + 1).c_str());
                d->putAndInsertString(DCM_SeriesDescription, Description(g).c_str());
                d->putAndInsertString(DCM_BodyPartExamined, "HEAD");
                d->putAndInsertString(DCM_StudyDescription, "MR BRAIN W/WO");
                d->putAndInsertString(DCM_InstitutionName, "North Clinic");
                // The && stops at the first failure: once ready is false, the remaining objects
                // are still built but no longer imported.
                ready = ready && ImportObject(*pump, *file, series) == 0;
            }
        }
        pump->Release();
        ready = ready && document->Studies().size() == kStudies;
        // The lambda captures this, so the world has to stay at one address; DocumentWorld keeps
        // it as a function-local static.
        context.studies = [this] { return document->Studies(); };
        // The fixed answers here and below fit the literals in Condition: modality MR, four
        // monitors, and a first monitor wider than it is tall for "landscape".
        context.modality = [] { return GetModalityId("MR"); };
        context.monitors = [] { return 4; };
        context.firstMonitor = [](RECT& r) {
            r = RECT{0, 0, 2560, 1440};
            return true;
        };
        std::string text;
        // Rules are named from 1 but their layouts are numbered from 0, so the last record is rule
        // "500" with "layout 499", the name BM_FindLayoutOver500Rules expects.
        for (int i = 0; i < kRules; ++i)
            text += CComposedRule(nullptr, std::to_string(i + 1), Condition(i), "layout " + std::to_string(i)).FormatRecord();
        // The count is compared as well as the parse result, so a text that reads into fewer than
        // 500 rules also leaves the world not ready.
        ready = ready && rules.ParseRules(text) && rules.Rules().size() == kRules;
    }

    // Rule i, false for the document but the last: learned forms (every
    // slot, the grid class pieces), and hand-written ones with lists, '~' and '*'.
    static std::string Condition(int i) {
        // This one has to hold for the imported document. Body part HEAD satisfies the bracket,
        // since MR BRAIN W/WO has no "head" in it, and the series number has to exceed 4 * 12 =
        // 48. The lower-case literals stand against HEAD and North Clinic, so the match has to
        // ignore case.
        if (i == kRules - 1)
            return "($bodypart~\"head\" | $studydescription~\"head\") & $mod=\"mr\" & $studynumber=3 & "
                   "$seriesnumber>$monitornumber*12 & $monitortype=\"landscape\" & $institutionname=\"north clinic\"";
        // The rule's own number goes into its literals, so rules of the same form still differ:
        // rule 4 asks for "knee4" and rule 8 for "knee8".
        const std::string n = std::to_string(i);
        switch (i % 4) {
            case 0:
                // The first bracket makes this false, as neither HEAD nor MR BRAIN W/WO contains
                // "knee0". Several later terms are written to fit the document, such as the
                // modality and the study count.
                return "($bodypart~\"knee" + n + "\" | $studydescription~\"knee" + n + "\") & $mod=\"mr\" & $studynumber=3 & "
                       "$seriesnumber=150 & $studytype=\"" + std::string(50, '1') + "e\" & $monitornumber=4 & "
                       "$monitortype=\"landscape\" & ($seriesnumber<$monitornumber*16 | $seriesnumber=$monitornumber*16) & "
                       "$seriesnumber>$monitornumber*12 & $presinttype=\"0e\" & $institutionname=\"clinic " + n + "\"";
            case 1:
                // False by modality: the objects are MR, which is not in the list.
                return "$mod=\"ct\", \"cr\", \"us\", \"xa\", \"mg\" & $seriesnumber[1]=4, 5, 6, " + n;
            case 2:
                // All three alternatives have to fail, because any one of them would make the rule
                // hold.
                return "$studydescription~\"spine" + n + "\" | $bodypart~\"l-spine\" | $institutionname~\"east " + n + "\"";
            default:
                // Here n is 3, 7, 11 and so on, never a multiple of four, so an image number times
                // the 4 monitors cannot equal it. The other side fails on $studynumber>4, as there
                // are three studies.
                return "$imagenumber[1]*$monitornumber=" + n + " | ($seriesnumber[2]<$monitornumber*2 & $studynumber>4)";
        }
    }
};

// Built on the first call and shared by both benchmarks that use it. They call it ahead of their
// timed loops, so the imports and the parse are not measured.
SDocumentWorld& DocumentWorld() {
    static SDocumentWorld world;
    return world;
}

void BM_FindLayoutOver500Rules(benchmark::State& state) {
    SDocumentWorld& w = DocumentWorld();
    if (!w.ready) {
        state.SkipWithError("the document or the rules could not be made");
        return;
    }
    std::string layout;
    // One untimed search proves the set-up: any answer but "layout 499" means that another rule
    // held or none did, and the loop would then time a different search.
    if (!w.rules.FindLayout(layout) || layout != "layout " + std::to_string(kRules - 1)) {
        state.SkipWithError(("the last rule did not hold: " + layout).c_str());
        return;
    }
    for (auto _ : state) {
        // Each pass starts with an empty name, so no result is carried over from the pass before.
        layout.clear();
        benchmark::DoNotOptimize(w.rules.FindLayout(layout));
    }
}

// The floor: the eleven values once, then 500 literal tuples compared.
void BM_ElevenValuesAgainst500Tuples(benchmark::State& state) {
    SDocumentWorld& w = DocumentWorld();
    if (!w.ready) {
        state.SkipWithError("the document could not be made");
        return;
    }
    using Tuple = std::array<std::string, 11>;
    // Built ahead of the loop. The entries read like "value 12.3", which no property of the
    // document is meant to equal, so found stays -1 and all 500 tuples are compared. Array
    // equality stops at the first string that differs.
    std::vector<Tuple> tuples(kRules);
    for (int i = 0; i < kRules; ++i)
        for (size_t p = 0; p < 11; ++p) tuples[static_cast<size_t>(i)][p] = "value " + std::to_string(i) + "." + std::to_string(p);
    for (auto _ : state) {
        Tuple values;
        // The values are read anew in every pass, as they are part of the floor. The index takes
        // the first eleven properties, so the collection must hold at least that many.
        for (size_t p = 0; p < 11; ++p) w.properties.Properties()[p]->GetValue(values[p], {});
        int found = -1;
        for (int i = 0; i < kRules && found < 0; ++i)
            if (tuples[static_cast<size_t>(i)] == values) found = i;
        benchmark::DoNotOptimize(found);
    }
}

// ---- the item map

// Three studies (current, two priors) of 50 described series each.
struct SLayoutDocument final : ILayoutDocument {
    bool HasDocument() const override { return true; }
    void ClearCurrentProtocolName() override {}
    std::vector<std::string> GetSelectedLayoutModalities() const override { return {}; }
    std::vector<std::string> GetDocumentModalities() const override { return {"MR"}; }
    // Has to agree with GetNthStudySeriesDescriptions, which answers for priors 0 and 1.
    int CountPriorStudies(const std::vector<std::string>*) const override { return 2; }
    bool GetNthStudySeriesDescriptions(int kind, int n, const std::vector<std::string>*,
                                       std::vector<std::string>& out) const override {
        // Kind 1 is the current study and kind 3 a prior, counted from 0. Asking for kind 3,
        // number 2 returns false and leaves out untouched, which is how the layout's "p2" finds no
        // study of its own.
        if (!((kind == 1 && n == 0) || (kind == 3 && (n == 0 || n == 1)))) return false;
        out.clear();
        for (int g = 0; g < kSeries; ++g) out.push_back(Description(g));
        return true;
    }
    std::vector<CDcvStudy*> GetStudiesFromCurrent() const override { return {}; }
    bool IsExcluded(const CDcvStudy*) const override { return false; }
    std::vector<std::string> GetStudyModalities(const CDcvStudy*) const override { return {}; }
    int GetSeriesCount(const CDcvStudy*) const override { return 0; }
    CDcvGroup* GetSeries(const CDcvStudy*, int) const override { return nullptr; }
    std::string GetSeriesDescription(const CDcvStudy*, int) const override { return {}; }
    std::vector<int> MatchDescriptions(const std::vector<std::string>& wanted, const std::vector<std::string>&) const override {
        // One -1 for each wanted description, so the result is always as long as the list asked
        // about.
        return std::vector<int>(wanted.size(), -1);
    }
    bool RestrictsToModalities() const override { return false; }
};

// Writes one cell with its column (id % 4) and row (id / 4). Cell(5, 5, "c0") gives "5 1 1 0 1 i5
// image42 1 1 0 0 c0 5 <<<ADC map 0>>> smartlinkid 1".
std::string Cell(int id, int series, const std::string& reference) {
    const std::string state = "1 1 0 0 " + reference + " " + std::to_string(series) + " <<<" + Description(series) +
                              ">>> smartlinkid 1";
    // The number after "image" is the length of the state text that follows it, so state has to be
    // complete before this line is put together.
    return std::to_string(id) + " " + std::to_string(id % 4) + " " + std::to_string(id / 4) + " 0 1 i5 image" +
           std::to_string(state.size()) + " " + state;
}

// Four monitors of 4 x 4 cells: the current study on the first two, the
// second and third prior (shifted onto the two there are) on the others.
std::string Layout() {
    const char* const references[] = {"c0", "c0", "p1", "p2"};
    std::string screens;
    for (int m = 0; m < 4; ++m) {
        std::string cells;
        // There are 64 cells but 50 series, so the index wraps on the last monitor: its cells show
        // series 48, 49, then 0 to 13.
        for (int c = 0; c < 16; ++c) cells += Cell(c, (m * 16 + c) % kSeries, references[m]);
        screens += "(Row 0 Col " + std::to_string(m) + " 0 1 0 (0 (0 )(1 2 5000 )(2 " + cells + ")0 ))";
    }
    return "(5 (layoutname (MR 4x16)) (Detailed 0) (modality[ MR ]) () (" + screens + "))";
}

struct SMapWorld {
    // The collection is given a pointer to this document, so the document is declared first and
    // destroyed after it.
    SLayoutDocument document;
    CGridCollection collection;
    hpElements::CHangingProtocol protocol;
    LayoutItemMap map;
    bool ready = false;

    SMapWorld() {
        collection.SetDocument(&document);
        protocol.LoadFromText("MR 4x16", Layout());
        collection.RebuildLayoutItemMap(protocol, map);
        // ResolveReference changes both arguments in place. Prior number 2 does not exist, and
        // with "p1" and "p2" shifted onto priors 0 and 1 it has to come back as number 1, still of
        // kind 3.
        int kind = 3, number = 2;
        map.ResolveReference(kind, number);
        // 64 is 4 monitors x 16 cells; a cell lost in reading makes the count fall short.
        ready = map.Descriptions().size() == 64 && kind == 3 && number == 1;
    }
};

SMapWorld& MapWorld() {
    static SMapWorld world;
    return world;
}

void BM_RebuildLayoutItemMap4x16(benchmark::State& state) {
    SMapWorld& w = MapWorld();
    if (!w.ready) {
        state.SkipWithError("the layout did not read into 64 items");
        return;
    }
    for (auto _ : state) {
        // Every pass rebuilds into the same map, already filled by the set-up, so the time
        // includes replacing the old contents.
        w.collection.RebuildLayoutItemMap(w.protocol, w.map);
        benchmark::DoNotOptimize(w.map.Descriptions().size());
    }
}

// The floor: the layout strings tokenised alone.
void BM_TokeniseLayoutStrings4x16(benchmark::State& state) {
    SMapWorld& w = MapWorld();
    std::vector<std::string> strings;
    // The strings are fetched before the loop, so only the tokenising is timed; one pass covers
    // all four monitors.
    for (int m = 0; m < 4; ++m) strings.push_back(w.protocol.GetMonitorData(0, m));
    for (auto _ : state)
        for (const std::string& text : strings) benchmark::DoNotOptimize(TokenizeLayoutText(text).size());
}

// Milliseconds, to be read directly against the 16 ms goal.
BENCHMARK(BM_FindLayoutOver500Rules)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ElevenValuesAgainst500Tuples)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RebuildLayoutItemMap4x16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TokeniseLayoutStrings4x16)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
