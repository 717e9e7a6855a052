// Checking a 2,000-word report text: the report panel's checker (Hunspell
// with the system's US English dictionary, loaded, then the text walked
// word by word) beside the `hunspell -l` command on the same text and
// dictionary, which also loads the dictionary and lists the misspelt words.
// Both whole jobs, in one run. The checker's check alone follows, for scale
// (a loaded checker that remembers its answers, as a panel's does).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "reports/panels/SpellChecker.h"
#include "reports/panels/SpellModule.h"

namespace {

// A report text of 2,000 words: findings sentences with a misspelt word
// now and then, as dictated reports have them.
const std::string& ReportText() {
    static const std::string text = [] {
        const char* const words[] = {
            "The", "lesion", "in", "the", "left", "upper", "lobe", "measures", "twelve", "millimetres", "and",
            "is", "unchanged", "since", "the", "prior", "examination.", "No", "pleural", "effusion", "or",
            "pneumothorax", "is", "seen.", "Mild", "degenerative", "changes", "of", "the", "thoracic", "spine.",
            "Impression:", "stable", "nodule,", "lesoin", "follow", "up", "recomended", "in", "six", "months.",
            "Heart", "size", "is", "normal.", "Mediastinal", "contours", "are", "unremarkable", "withuot",
            "adenopathy.",
        };
        std::string out;
        for (size_t i = 0; i < 2000; ++i) {
            if (i) out += ' ';
            out += words[i % (sizeof words / sizeof *words)];
        }
        return out;
    }();
    return text;
}

std::string TextFile() {
    static const std::string path = [] {
        const std::string file = "/tmp/qv_bench_spelling_" + std::to_string(::getpid()) + ".txt";
        std::ofstream(file) << ReportText() << "\n";
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove("/tmp/qv_bench_spelling_" + std::to_string(::getpid()) + ".txt", ec);
        });
        return file;
    }();
    return path;
}

size_t Misspelt(spell::CSpellChecker& checker) {
    const std::string& text = ReportText();
    size_t wrong = 0;
    for (const spell::SWordSpan& word : spell::WordsOf(text))
        if (!checker.IsCorrect(std::string_view(text).substr(word.offset, word.length))) ++wrong;
    return wrong;
}

void BM_CheckerLoadAndCheck2000Words(benchmark::State& state) {
    size_t wrong = 0;
    for (auto _ : state) {
        spell::CSpellChecker checker;
        if (!checker.Load(spell::SystemDictionaries())) {
            state.SkipWithError("no en_US dictionary (hunspell-en-us)");
            return;
        }
        wrong = Misspelt(checker);
        benchmark::DoNotOptimize(wrong);
    }
    state.counters["misspelt"] = static_cast<double>(wrong);
}

void BM_HunspellListCommand2000Words(benchmark::State& state) {
    const std::string command = "hunspell -d /usr/share/hunspell/en_US -l < " + TextFile();
    size_t wrong = 0;
    for (auto _ : state) {
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe) {
            state.SkipWithError("hunspell cannot be started (package hunspell)");
            return;
        }
        wrong = 0;
        char line[256];
        while (std::fgets(line, sizeof line, pipe)) ++wrong;
        if (pclose(pipe) != 0) {
            state.SkipWithError("hunspell failed");
            return;
        }
    }
    state.counters["misspelt"] = static_cast<double>(wrong);
}

void BM_CheckerCheckOnly2000Words(benchmark::State& state) {
    spell::CSpellChecker checker;
    if (!checker.Load(spell::SystemDictionaries())) {
        state.SkipWithError("no en_US dictionary (hunspell-en-us)");
        return;
    }
    // The checker remembers its answers over a run, as a panel's does.
    for (auto _ : state) benchmark::DoNotOptimize(Misspelt(checker));
}

}  // namespace

BENCHMARK(BM_CheckerLoadAndCheck2000Words)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HunspellListCommand2000Words)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckerCheckOnly2000Words)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
