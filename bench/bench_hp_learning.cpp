// Placing series by description and learning layouts. MatchSeries of a
// layout of 4 monitors x 16 cells, and of all 300 layouts of a large profile
// (16 cells each), against a 50-series study, beside analysing the
// descriptions alone (the floor). Learning from 1,000 opened studies
// (capture, observation with its trim, rules rebuilt, rules and clusters
// saved) beside capturing alone, over 40 kinds of studies and over 160,
// which grow the lattice to its 200-node limit so that every later step
// trims it. Goals: an opening's matching within 16 ms;
// no learning step above 50 ms at 200 nodes.
#include <benchmark/benchmark.h>
#include <dcmtk/oflog/oflog.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "Resources.h"
#include "dicom/ModalityTable.h"
#include "dicom/QVPrivateBlock.h"
#include "dicom/SeriesDescriptor.h"
#include "hanging/HangingProtocols.h"
#include "hanging/StudyPattern.h"
#include "settings/PropertyManager.h"
#include "tests/documents/DocumentDoubles.h"
#include "tests/documents/DocumentTestSupport.h"

namespace {

const char* const kWords[] = {"AX T1", "T2 SAG", "COR STIR", "DWI b1000", "ADC map", "scout", "AX T2 FLAIR",
                              "SAG T1 post", "COR T1 FS", "3D TOF", "SWI", "AX 5mm soft"};

std::string StudyText(int series) { return std::string(kWords[series % 12]) + " " + std::to_string(series / 12); }
// A cell's stored description: the same words another scanner would write.
std::string CellText(int layout, int cell) {
    const std::string w = kWords[(cell + layout) % 12];
    return (cell % 3 == 0 ? w : cell % 3 == 1 ? "t1 " + w : w + " " + std::to_string(layout % 7));
}

CSeriesDescriptor& Matcher() {
    static CSeriesDescriptor matcher(std::string(SeriesDescriptionKeywordsResource()), {}, {});
    return matcher;
}

NumberedTexts StudyTexts() {
    NumberedTexts texts;
    for (int s = 0; s < 50; ++s) texts[s] = StudyText(s);
    return texts;
}

NumberedTexts LayoutTexts(int layout, int cells) {
    NumberedTexts texts;
    for (int c = 0; c < cells; ++c) texts[c] = CellText(layout, c);
    return texts;
}

void BM_MatchSeries4x16Against50(benchmark::State& state) {
    const NumberedTexts study = StudyTexts(), layout = LayoutTexts(0, 64);
    std::set<SeriesMatch> result;
    Matcher().MatchSeries(layout, study, result, true);
    if (result.empty()) {
        state.SkipWithError("no cell found a series");
        return;
    }
    for (auto _ : state) {
        Matcher().MatchSeries(layout, study, result, true);
        benchmark::DoNotOptimize(result.size());
    }
}

void BM_MatchSeries300LayoutsAgainst50(benchmark::State& state) {
    const NumberedTexts study = StudyTexts();
    std::vector<NumberedTexts> layouts;
    for (int l = 0; l < 300; ++l) layouts.push_back(LayoutTexts(l, 16));
    std::set<SeriesMatch> result;
    for (auto _ : state)
        for (const NumberedTexts& layout : layouts) {
            Matcher().MatchSeries(layout, study, result, true);
            benchmark::DoNotOptimize(result.size());
        }
}

// The floor: the 50 study descriptions and 64 cell descriptions analysed once each.
void BM_AnalyseDescriptionsAlone(benchmark::State& state) {
    const NumberedTexts study = StudyTexts(), layout = LayoutTexts(0, 64);
    for (auto _ : state) {
        for (const auto& texts : {&study, &layout})
            for (const auto& [number, text] : *texts) {
                DescriptionWords words;
                Matcher().AnalyzeDescription(text, words);
                benchmark::DoNotOptimize(words);
            }
    }
}

// 160 kinds of opened documents (body part, description, institution,
// modality and series counts differ); learning walks 1,000 openings through
// the first 40 or all of them, each kept on its kind's one of three layouts
// (now and then on another).
struct SLearningWorld {
    TRecordingDocuments<> documents;
    std::vector<CDicomDoc*> opened;
    CDicomDoc* current = nullptr;
    std::unique_ptr<CHangingProtocols> protocols;
    bool ready = true;

    static constexpr int kKinds = 160;
    static constexpr const char* kModalities[] = {"CT", "MR", "CT", "MR"};

    SLearningWorld() {
        OFLog::configure(OFLogger::FATAL_LOG_LEVEL);
        RegisterQVPrivateDictionary();
        const char* const parts[] = {"CHEST", "HEAD", "ABDOMEN", "KNEE", "SPINE", "PELVIS", "SHOULDER"};
        const char* const descriptions[] = {"CT CHEST W/O", "MR BRAIN", "CT ABD/PEL", "MR KNEE LEFT", "MR L-SPINE",
                                            "CT HEAD W/O", "MR SHOULDER RIGHT"};
        const char* const institutions[] = {"North Clinic", "South Clinic", "East Clinic", "West Hospital", "City Imaging"};
        for (int k = 0; k < kKinds; ++k) {
            CDicomDoc* document = documents.manager.CreateDocument();
            auto* pump = new CDicomPump();
            pump->document = document;
            const std::string study = "1.2.826.0.1.3680043.9.7200." + std::to_string(k + 1);
            for (int g = 0; g < 2 + k % 9; ++g) {
                const std::string series = study + "." + std::to_string(g + 1);
                auto file = MakeImageObject(study, series, series + ".1", "");
                DcmDataset* d = file->getDataset();
                d->putAndInsertString(DCM_Modality, kModalities[k % 4]);
                d->putAndInsertString(DCM_SeriesNumber, std::to_string(g + 1).c_str());
                d->putAndInsertString(DCM_SeriesDescription, StudyText(g).c_str());
                // The first 40 kinds as they always were; the others vary
                // every slot on cycles of their own.
                const bool first = k < 40;
                d->putAndInsertString(DCM_BodyPartExamined, parts[first ? k % 5 : k % 7]);
                d->putAndInsertString(DCM_StudyDescription,
                                      (std::string(descriptions[first ? (k / 5) % 5 : (k / 7) % 7]) + (k % 3 ? "" : " FOLLOW UP")).c_str());
                d->putAndInsertString(DCM_InstitutionName,
                                      first ? (k % 4 == 0 ? institutions[0] : k % 4 == 1 ? institutions[1] : institutions[2])
                                            : institutions[(k / 3) % 5]);
                ready = ready && ImportObject(*pump, *file, series) == 0;
            }
            pump->Release();
            opened.push_back(document);
        }
        Reset();
    }

    void Reset() {
        protocols = std::make_unique<CHangingProtocols>();
        SRuleContextHooks& context = protocols->Context();
        context.studies = [this] { return current ? current->Studies() : std::vector<CDcvStudy*>{}; };
        context.modality = [this] { return GetModalityId(kModalities[Index() % 4]); };
        context.monitors = [this] { return 1 + Index() % 2; };
        context.firstMonitor = [](RECT& r) {
            r = RECT{0, 0, 2560, 1440};
            return true;
        };
    }
    int Index() const {
        for (size_t i = 0; i < opened.size(); ++i)
            if (opened[i] == current) return static_cast<int>(i);
        return 0;
    }
};

SLearningWorld& LearningWorld() {
    static SLearningWorld world;
    return world;
}

void BM_Learn1000OpenedStudies(benchmark::State& state) {
    SLearningWorld& w = LearningWorld();
    if (!w.ready) {
        state.SkipWithError("the documents could not be made");
        return;
    }
    const int kinds = static_cast<int>(state.range(0));
    double slowest = 0, slowestFull = 0;
    size_t nodes = 0, most = 0;
    for (auto _ : state) {
        w.Reset();
        CPropertyManager settings;
        for (int i = 0; i < 1000; ++i) {
            const int kind = (i * 7) % kinds;
            w.current = w.opened[static_cast<size_t>(kind)];
            // Mostly the kind's own layout; now and then the reader picks another.
            const int layout = i % 97 == 0 ? (kind + 1) % 3 : kind % 3;
            const auto start = std::chrono::steady_clock::now();
            const bool full = w.protocols->Clusters().Nodes().size() >= CClusterNodeList::kMaxNodes;
            w.protocols->LearnLayout("layout " + std::to_string(layout), settings);
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            slowest = std::max(slowest, ms);
            if (full) slowestFull = std::max(slowestFull, ms);
            most = std::max(most, w.protocols->Clusters().Nodes().size());
        }
        nodes = w.protocols->Clusters().Nodes().size();
    }
    state.counters["slowest_step_ms"] = slowest;
    // The slowest of the steps taken with the lattice at its limit (0: never there).
    state.counters["slowest_at_200_ms"] = slowestFull;
    state.counters["nodes"] = static_cast<double>(nodes);
    state.counters["most_nodes"] = static_cast<double>(most);
}

// The floor: the 1,000 captures alone.
void BM_Capture1000OpenedStudies(benchmark::State& state) {
    SLearningWorld& w = LearningWorld();
    if (!w.ready) {
        state.SkipWithError("the documents could not be made");
        return;
    }
    const int kinds = static_cast<int>(state.range(0));
    CStudyPattern pattern;
    for (auto _ : state)
        for (int i = 0; i < 1000; ++i) {
            w.current = w.opened[static_cast<size_t>((i * 7) % kinds)];
            benchmark::DoNotOptimize(pattern.CreateCurrentNode(w.protocols->Properties(), "layout", ""));
        }
}

BENCHMARK(BM_MatchSeries4x16Against50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MatchSeries300LayoutsAgainst50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnalyseDescriptionsAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Learn1000OpenedStudies)->Unit(benchmark::kMillisecond)->Iterations(3)->Arg(40)->Arg(160);
BENCHMARK(BM_Capture1000OpenedStudies)->Unit(benchmark::kMillisecond)->Arg(40)->Arg(160);

}  // namespace

BENCHMARK_MAIN();
