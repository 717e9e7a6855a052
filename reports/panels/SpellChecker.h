#pragma once
// The report panel's spell checker over Hunspell: the dictionaries of the
// module (or the system's), the text lexicons whose words it takes as right,
// and the auto-correction list whose correction is offered first. Texts are
// UTF-8; a report text is walked word by word (WordsOf).
#include <cstddef>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "reports/panels/SpellModule.h"

class Hunspell;

namespace spell {

// Words longer than this (in characters) are never checked or taken.
inline constexpr size_t kMaxWordChars = 100;
// At most this many words of one list are taken.
inline constexpr size_t kMaxListWords = 200000;

// A word of a text: its byte offset and length.
struct SWordSpan {
    size_t offset = 0;
    size_t length = 0;
};
// The words of a text: runs of letters (any character beyond ASCII counts as
// one) with inner apostrophes. A run that holds a digit, or that is longer
// than kMaxWordChars characters, is no word to check. Text that is no part of
// UTF-8 ends a word.
std::vector<SWordSpan> WordsOf(std::string_view text);
// The next word at or after `from` (length 0: none).
SWordSpan NextWord(std::string_view text, size_t from);

// The length of a UTF-8 text in UTF-16 units, as page scripts count offsets
// (a byte that is no part of UTF-8 counts one).
size_t Utf16Length(std::string_view text);
// The characters of a UTF-8 text (a bad byte counts one).
size_t CharCount(std::string_view text);

// The words of a text lexicon: one a line, trimmed; empty lines, lines
// starting "#", words over kMaxWordChars, words with control characters or
// that are no UTF-8 are passed over.
std::vector<std::string> ParseWordList(std::string_view text);
// The pairs of the auto-correction list: "wrong<TAB>right" or "wrong right"
// a line, the same rules for each half.
std::vector<std::pair<std::string, std::string>> ParseAutoCorrections(std::string_view text);

class CSpellChecker {
public:
    CSpellChecker();
    ~CSpellChecker();
    CSpellChecker(const CSpellChecker&) = delete;
    CSpellChecker& operator=(const CSpellChecker&) = delete;

    // Takes the module's files; true when a dictionary could be made.
    bool Load(const SModuleFiles& files);
    bool HasDictionary() const { return !m_dictionaries.empty(); }

    void AddWordList(std::string_view text);
    void AddAutoCorrections(std::string_view text);
    // A word the reader added: right for the rest of the run.
    void AddWord(const std::string& word);

    bool IsCorrect(std::string_view word);
    // Suggestions: the auto-correction first, then the dictionaries'.
    std::vector<std::string> Suggest(std::string_view word, size_t max = 8);
    // The auto-correction of a word, empty when there is none.
    std::string AutoCorrection(std::string_view word) const;

private:
    std::vector<std::unique_ptr<Hunspell>> m_dictionaries;
    std::set<std::string, std::less<>> m_words;
    std::map<std::string, std::string, std::less<>> m_corrections;
    std::map<std::string, bool, std::less<>> m_known;  // answers already given this run
};

}  // namespace spell
