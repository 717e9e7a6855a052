// The spelling module's word lists and auto-correction list come from
// outside, and a report field's text from the page. Input: a word list, the
// auto-correction list and a field text, split at the first two NUL bytes;
// the bytes after a third NUL pick the reader's answers. The lists go into a
// checker over a small dictionary of the target's own, then the field is
// walked word by word through the check (at most 24 stops: each stop asks
// Hunspell for suggestions, its slowest call), every answer editing it. The page
// checks that every selection stays inside the field.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "FuzzBytes.h"
#include "reports/panels/SpellCheck.h"
#include "reports/panels/SpellChecker.h"

namespace {

class CFuzzPage final : public spell::ISpellPage {
public:
    std::string text;
    int start = 0, end = 0;

    int GetInputFieldCount() override { return 2; }
    std::string GetInputFieldName(int index) override { return index == 0 ? "report_title" : "impression"; }
    std::string GetInputFieldContent(const std::string& field) override {
        return field == "impression" ? text : std::string("x");
    }
    void ScrollToField(const std::string&) override {}
    void SetSelection(const std::string& field, int from, int to) override {
        fuzz::Check(field == "impression");
        const int length = static_cast<int>(spell::Utf16Length(text));
        fuzz::Check(0 <= from && from <= to && to <= length);
        start = from;
        end = to;
    }
    void ReplaceSelection(const std::string& field, const std::string& with) override {
        fuzz::Check(field == "impression");
        // The selection in units is matched to bytes the simple way: the
        // fuzz page holds ASCII only where it matters, so walk by units.
        size_t at = 0, from = std::string::npos, to = std::string::npos;
        for (int unit = 0;; ++unit) {
            if (unit == start) from = at;
            if (unit == end) to = at;
            if (at >= text.size()) break;
            const unsigned char lead = static_cast<unsigned char>(text[at]);
            size_t length = 1;
            if (lead >= 0xF0 && lead < 0xF8) length = 4, ++unit;
            else if (lead >= 0xE0 && lead < 0xF0) length = 3;
            else if (lead >= 0xC0 && lead < 0xE0) length = 2;
            at = std::min(text.size(), at + length);
        }
        if (from == std::string::npos || to == std::string::npos || to < from) return;
        text.replace(from, to - from, with);
    }
};

const spell::SModuleFiles& Dictionary() {
    static spell::SModuleFiles files = [] {
        const std::string folder = "/tmp/qv_spell_fuzz_" + std::to_string(::getpid());
        std::filesystem::create_directories(folder);
        std::ofstream(folder + "/fz.aff") << "SET UTF-8\nTRY esianrtolcdugmphbyfvkwzxjq\nSFX S Y 1\nSFX S 0 s .\n";
        std::ofstream(folder + "/fz.dic") << "5\nlesion/S\nstable\nthe\nno\nchange\n";
        static const std::string kept = folder;
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(kept, ec);
        });
        spell::SModuleFiles made;
        made.dictionaries.push_back({{"fz.aff", folder + "/fz.aff"}, {"fz.dic", folder + "/fz.dic"}});
        return made;
    }();
    return files;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t first = input.find('\0');
    const size_t second = first == std::string_view::npos ? first : input.find('\0', first + 1);
    const size_t third = second == std::string_view::npos ? second : input.find('\0', second + 1);
    const std::string_view words = input.substr(0, first);
    const std::string_view corrections =
        first == std::string_view::npos ? std::string_view() : input.substr(first + 1, second - first - 1);
    const std::string_view field =
        second == std::string_view::npos ? std::string_view() : input.substr(second + 1, third - second - 1);
    const std::string_view answers = third == std::string_view::npos ? std::string_view() : input.substr(third + 1);

    for (const std::string& word : spell::ParseWordList(words)) fuzz::Check(!word.empty());
    for (const auto& [wrong, right] : spell::ParseAutoCorrections(corrections))
        fuzz::Check(!wrong.empty() && !right.empty());

    spell::CSpellChecker checker;
    fuzz::Check(checker.Load(Dictionary()));
    checker.AddWordList(words);
    checker.AddAutoCorrections(corrections);

    CFuzzPage page;
    page.text = std::string(field);
    spell::CPageSpellCheck check(page, checker);
    check.Start();
    size_t answer = 0;
    for (int steps = 0; check.Running() && steps < 24; ++steps) {
        const spell::SSpellProblem& problem = check.Current();
        fuzz::Check(problem.field == "impression" && !problem.word.empty());
        fuzz::Check(problem.sentenceOffset + problem.word.size() <= problem.sentence.size());
        const uint8_t pick = answer < answers.size() ? static_cast<uint8_t>(answers[answer++]) : 0;
        switch (pick % 7) {
            case 0: check.Change(problem.suggestions.empty() ? std::string("no") : problem.suggestions.front()); break;
            case 1: check.ChangeAll(std::string(answers.substr(answer, pick % 5))); break;
            case 2: check.Ignore(); break;
            case 3: check.IgnoreAll(); break;
            case 4: check.Add(); break;
            case 5: check.Delete(); check.Ignore(); break;
            default: check.Cancel(); break;
        }
    }
    return 0;
}
