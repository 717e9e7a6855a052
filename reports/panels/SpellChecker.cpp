/*
 * Splits UTF-8 text into words and judges each one against auto-corrections, lexicon words and
 * Hunspell dictionaries. All text walking rests on Decode, which gives a length of at least one
 * byte even for bad input, so the loops always move forward. Load fills the checker from files
 * through the same AddWordList and AddAutoCorrections that callers may use directly. IsCorrect
 * remembers its verdicts in m_known, so whatever changes the words, corrections or dictionaries
 * must also bring that cache up to date.
 */
#include "reports/panels/SpellChecker.h"

#include <hunspell/hunspell.hxx>

#include <algorithm>
#include <fstream>
#include <iterator>

namespace spell {
namespace {

// When the cache reaches this size IsCorrect empties it whole and starts over, which bounds memory
// at the cost of asking the dictionaries again.
constexpr size_t kMaxKnownAnswers = 100000;

// One character at `at`: its code point and byte length; false for a byte
// that starts no valid UTF-8 sequence (its length is then 1).
bool Decode(std::string_view text, size_t at, char32_t& cp, size_t& length) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    // Set before any test, so every failing return leaves a length of 1 and the caller steps over
    // just the bad byte.
    length = 1;
    cp = lead;
    if (lead < 0x80) return true;
    size_t need = 0;
    char32_t min = 0;
    if ((lead & 0xE0) == 0xC0) need = 1, cp = lead & 0x1F, min = 0x80;
    else if ((lead & 0xF0) == 0xE0) need = 2, cp = lead & 0x0F, min = 0x800;
    else if ((lead & 0xF8) == 0xF0) need = 3, cp = lead & 0x07, min = 0x10000;
    else return false;
    // A sequence cut off by the end of the text is bad: a two-byte lead at offset 4 needs a text
    // of at least 6 bytes.
    if (at + need >= text.size()) return false;
    for (size_t i = 1; i <= need; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return false;
        cp = (cp << 6) | (byte(at + i) & 0x3F);
    }
    // Refuses overlong forms, surrogates and values past Unicode's end. C0 AF, for example,
    // decodes to 0x2F, which is below the 0x80 a two-byte form must reach.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    length = need + 1;
    return true;
}

bool IsApostrophe(char32_t cp) { return cp == U'\'' || cp == U'\u2019'; }

// Beyond ASCII this works by exclusion: a character outside the ranges below counts as a letter,
// so scripts need no tables of their own.
bool IsLetter(char32_t cp) {
    if (cp < 0x80) return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z');
    if (cp <= 0xBF || cp == 0xD7 || cp == 0xF7) return false;           // Latin-1 signs
    if (cp >= 0x2000 && cp <= 0x2BFF) return false;                     // punctuation, symbols, arrows
    if (cp >= 0x3000 && cp <= 0x303F) return false;                     // CJK punctuation
    if (cp >= 0xE000 && cp <= 0xF8FF) return false;                     // private use
    if (cp >= 0xFE30 && cp <= 0xFE4F) return false;
    if (cp >= 0x1F000 && cp <= 0x1FAFF) return false;                   // pictographs
    return cp != 0xFEFF;
}

bool IsDigit(char32_t cp) { return cp >= '0' && cp <= '9'; }

// Inner spaces and digits are allowed, so a correction may consist of several words.
bool IsCleanWord(std::string_view word) {
    if (word.empty()) return false;
    size_t chars = 0;
    for (size_t at = 0; at < word.size();) {
        char32_t cp;
        size_t length;
        if (!Decode(word, at, cp, length) || cp < 0x20 || cp == 0x7F) return false;
        at += length;
        if (++chars > kMaxWordChars) return false;
    }
    return true;
}

// Dropping "\r" as well lets lists with Windows line ends parse the same way.
std::string_view Trim(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

template <typename Each>
void ForEachLine(std::string_view text, Each each) {
    while (!text.empty()) {
        const size_t end = text.find('\n');
        each(Trim(text.substr(0, end)));
        // Needed to end the loop: npos + 1 wraps to 0, so remove_prefix would take nothing away
        // and the last line would repeat forever.
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
}

std::string ReadFile(const std::filesystem::path& path, uint64_t limit) {
    std::ifstream in(path, std::ios::binary);
    std::string text;
    if (!in) return text;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // An oversized file counts as empty instead of being cut, which could leave half a word at the
    // end.
    if (text.size() > limit) text.clear();
    return text;
}

// Changes ASCII capitals only; the bytes of longer UTF-8 characters are all 0x80 or above and pass
// through untouched.
std::string Lowered(std::string_view word) {
    std::string lower(word);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

}  // namespace

SWordSpan NextWord(std::string_view text, size_t from) {
    size_t at = from;
    while (at < text.size()) {
        // Skip to the start of a run of word characters.
        char32_t cp;
        size_t length;
        const bool valid = Decode(text, at, cp, length);
        if (!valid || !(IsLetter(cp) || IsDigit(cp))) {
            at += length;
            continue;
        }
        const size_t start = at;
        size_t end = at, chars = 0;
        bool digit = false;
        while (at < text.size()) {
            if (!Decode(text, at, cp, length)) break;
            if (IsLetter(cp) || IsDigit(cp)) {
                digit = digit || IsDigit(cp);
                at += length;
                end = at;
                ++chars;
                continue;
            }
            // An apostrophe joins the run only when a letter follows: "don't" is one word, while
            // "dogs' " ends after the s.
            if (IsApostrophe(cp) && at + length < text.size()) {
                char32_t next;
                size_t nextLength;
                if (Decode(text, at + length, next, nextLength) && IsLetter(next)) {
                    at += length;
                    ++chars;
                    continue;
                }
            }
            break;
        }
        // A run with a digit is dropped whole. In "don't 3rd" the first call gives {0, 5}; the
        // next skips "3rd" and returns {9, 0}.
        if (!digit && chars <= kMaxWordChars) return {start, end - start};
        at = std::max(end, start + 1);
    }
    return {text.size(), 0};
}

std::vector<SWordSpan> WordsOf(std::string_view text) {
    std::vector<SWordSpan> words;
    for (SWordSpan word = NextWord(text, 0); word.length; word = NextWord(text, word.offset + word.length))
        words.push_back(word);
    return words;
}

size_t Utf16Length(std::string_view text) {
    size_t units = 0;
    for (size_t at = 0; at < text.size();) {
        char32_t cp;
        size_t length;
        // Characters from U+10000 up take a surrogate pair in UTF-16: "a" followed by U+1F600 is 5
        // bytes but 3 units.
        units += Decode(text, at, cp, length) && cp >= 0x10000 ? 2 : 1;
        at += length;
    }
    return units;
}

size_t CharCount(std::string_view text) {
    size_t chars = 0;
    for (size_t at = 0; at < text.size(); ++chars) {
        char32_t cp;
        size_t length;
        Decode(text, at, cp, length);
        at += length;
    }
    return chars;
}

std::vector<std::string> ParseWordList(std::string_view text) {
    std::vector<std::string> words;
    ForEachLine(text, [&](std::string_view line) {
        if (words.size() >= kMaxListWords || line.empty() || line.front() == '#' || !IsCleanWord(line)) return;
        words.emplace_back(line);
    });
    return words;
}

std::vector<std::pair<std::string, std::string>> ParseAutoCorrections(std::string_view text) {
    std::vector<std::pair<std::string, std::string>> pairs;
    ForEachLine(text, [&](std::string_view line) {
        if (pairs.size() >= kMaxListWords || line.empty() || line.front() == '#') return;
        // A tab wins over a space, so with a tab the wrong half may itself hold spaces. Otherwise
        // the first space splits: "alot a lot" gives "alot" and "a lot".
        size_t split = line.find('\t');
        if (split == std::string_view::npos) split = line.find(' ');
        if (split == std::string_view::npos) return;
        const std::string_view wrong = Trim(line.substr(0, split)), right = Trim(line.substr(split + 1));
        // A pair that maps a word to itself would make IsCorrect reject the word and then offer it
        // as its own fix.
        if (!IsCleanWord(wrong) || !IsCleanWord(right) || wrong == right) return;
        pairs.emplace_back(wrong, right);
    });
    return pairs;
}

CSpellChecker::CSpellChecker() = default;
// Defined here, where Hunspell is a complete type; the header only declares it, and unique_ptr
// cannot delete an incomplete type.
CSpellChecker::~CSpellChecker() = default;

// Adds to what is already loaded. Paths under /proc/self/fd work only while their descriptors are
// open, so `files` must keep its held entries until this returns.
bool CSpellChecker::Load(const SModuleFiles& files) {
    for (const auto& [aff, dic] : files.dictionaries) {
        // Hunspell reads both files itself, by path: the checked bytes'
        // "/proc/self/fd/N" or the system's own files.
        auto dictionary = std::make_unique<Hunspell>(aff.path.c_str(), dic.path.c_str());
        if (dictionary->get_dict_encoding().empty()) continue;
        m_dictionaries.push_back(std::move(dictionary));
    }
    for (const SModuleFile& list : files.wordLists) AddWordList(ReadFile(list.path, kMaxListBytes));
    for (const SModuleFile& list : files.autoCorrections) AddAutoCorrections(ReadFile(list.path, kMaxListBytes));
    // The list functions clear the cache themselves, but a load that brought only dictionaries
    // changes verdicts too.
    m_known.clear();
    return HasDictionary();
}

void CSpellChecker::AddWordList(std::string_view text) {
    for (std::string& word : ParseWordList(text)) m_words.insert(std::move(word));
    m_known.clear();
}

void CSpellChecker::AddAutoCorrections(std::string_view text) {
    // When a wrong word comes twice, the first correction stays, as emplace does not overwrite.
    for (auto& [wrong, right] : ParseAutoCorrections(text)) m_corrections.emplace(std::move(wrong), std::move(right));
    m_known.clear();
}

void CSpellChecker::AddWord(const std::string& word) {
    if (!IsCleanWord(word)) return;
    m_words.insert(word);
    // Overwrites a "wrong" verdict stored earlier for this word, so the rest of the cache can
    // stay.
    m_known[word] = true;
}

bool CSpellChecker::IsCorrect(std::string_view word) {
    if (word.empty()) return true;
    if (const auto known = m_known.find(word); known != m_known.end()) return known->second;
    // A word with an auto-correction is wrong even when a lexicon lists it. The lowered lookup
    // works one way: the entry "house" also accepts "House", but the entry "Paris" does not accept
    // "paris".
    bool correct = m_corrections.find(word) == m_corrections.end() &&
                   (m_words.count(word) != 0 || m_words.count(Lowered(word)) != 0);
    if (!correct && m_corrections.find(word) == m_corrections.end() && IsCleanWord(word)) {
        const std::string text(word);
        // One accepting dictionary is enough, so text in mixed languages passes when each word is
        // known to any of them.
        for (const auto& dictionary : m_dictionaries)
            if (dictionary->spell(text)) {
                correct = true;
                break;
            }
    }
    if (m_known.size() >= kMaxKnownAnswers) m_known.clear();
    m_known.emplace(std::string(word), correct);
    return correct;
}

std::string CSpellChecker::AutoCorrection(std::string_view word) const {
    const auto found = m_corrections.find(word);
    return found == m_corrections.end() ? std::string() : found->second;
}

std::vector<std::string> CSpellChecker::Suggest(std::string_view word, size_t max) {
    std::vector<std::string> out;
    // Without the test for 0, the auto-correction would be added before the limit is looked at.
    if (!IsCleanWord(word) || max == 0) return out;
    if (std::string fix = AutoCorrection(word); !fix.empty()) out.push_back(std::move(fix));
    const std::string text(word);
    for (const auto& dictionary : m_dictionaries) {
        for (std::string& suggestion : dictionary->suggest(text)) {
            if (out.size() >= max) return out;
            // Dictionaries may agree with each other or with the auto-correction; a repeat is
            // dropped and uses up none of `max`.
            if (std::find(out.begin(), out.end(), suggestion) == out.end()) out.push_back(std::move(suggestion));
        }
    }
    return out;
}

}  // namespace spell
