// The reader of panel state lines.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numeric>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "dicom/SeriesDescriptorMatcher.h"
#include "dicom/StudyModelServices.h"
#include "layout/ImageDocument.h"
#include "settings/LogWriter.h"
#include "viewport/TileImg.h"

namespace {

bool IsSeparator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Words separated by blanks, tabs and line ends; the separator that ends a
// word is taken with it, so that counted bytes start right after it.
class CWords {
public:
    explicit CWords(std::string_view text) : m_rest(text) {}
    // The word is a view into the caller's line, not a copy, so it stays usable after later calls
    // but no longer than the line's text. When only separators are left, the rest is emptied and
    // `word` keeps its old value.
    bool Next(std::string_view& word) {
        size_t i = 0;
        while (i < m_rest.size() && IsSeparator(m_rest[i])) ++i;
        size_t end = i;
        while (end < m_rest.size() && !IsSeparator(m_rest[end])) ++end;
        if (end == i) {
            m_rest = {};
            return false;
        }
        word = m_rest.substr(i, end - i);
        // Exactly one separator is dropped, never a run of them, because the following bytes may
        // be counted text that starts with a blank. In "3  a b" with two blanks after the 3, the
        // rest becomes " a b" and Bytes(3) yields " a ".
        m_rest = m_rest.substr(end < m_rest.size() ? end + 1 : end);
        return true;
    }
    // Reads on a copy of the cursor, so a look costs nothing. Callers decide on the peeked word
    // and then call Skip to consume it; a word they don't know stays for the next reader.
    bool Peek(std::string_view& word) const {
        CWords copy = *this;
        return copy.Next(word);
    }
    void Skip() {
        std::string_view ignored;
        Next(ignored);
    }
    // Takes raw bytes, separators included. On a negative count or one beyond the end it fails and
    // leaves the cursor where it was.
    bool Bytes(int64_t count, std::string_view& out) {
        if (count < 0 || static_cast<uint64_t>(count) > m_rest.size()) return false;
        out = m_rest.substr(0, static_cast<size_t>(count));
        m_rest = m_rest.substr(static_cast<size_t>(count));
        return true;
    }
    // Handed out by reference so that parsers of raw text, such as the tile loop in
    // ReadPanelStateLine, advance the same cursor that Next and Peek use.
    std::string_view& Rest() { return m_rest; }

private:
    std::string_view m_rest;
};

// Accepts an optional sign and decimal digits, nothing else. The limit of 20 characters just
// admits INT64_MIN (a sign and 19 digits) and keeps the 128-bit sum from overflowing, so the range
// can be checked once at the end. `out` is untouched on failure.
bool ToInt64(std::string_view word, int64_t& out) {
    if (word.empty() || word.size() > 20) return false;
    size_t i = word[0] == '-' || word[0] == '+' ? 1 : 0;
    if (i == word.size()) return false;
    __int128 value = 0;
    for (; i < word.size(); ++i) {
        if (word[i] < '0' || word[i] > '9') return false;
        value = value * 10 + (word[i] - '0');
    }
    if (word[0] == '-') value = -value;
    if (value > INT64_MAX || value < INT64_MIN) return false;
    out = static_cast<int64_t>(value);
    return true;
}

bool ToInt(std::string_view word, int& out) {
    int64_t v = 0;
    if (!ToInt64(word, v) || v > INT32_MAX || v < INT32_MIN) return false;
    out = static_cast<int>(v);
    return true;
}

// The word is copied because strtod needs a terminated string and a view has none. The whole word
// must be consumed, so "1.5x" fails, as do infinities and NaN. Unlike the integer readers, this
// one may write `out` even when it returns false.
bool ToDouble(std::string_view word, double& out) {
    if (word.empty() || word.size() > 64) return false;
    const std::string text(word);
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    return end == text.c_str() + text.size() && std::isfinite(out);
}

bool NextInt(CWords& words, int& out) {
    std::string_view w;
    return words.Next(w) && ToInt(w, out);
}

bool NextInt64(CWords& words, int64_t& out) {
    std::string_view w;
    return words.Next(w) && ToInt64(w, out);
}

bool EqualNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// A counted text: a length word, then exactly that many bytes.
bool NextCounted(CWords& words, std::string& out) {
    int64_t length = 0;
    std::string_view text;
    // A length of 0 is valid and gives an empty text. A length beyond the end of the line fails
    // rather than returning a shortened text.
    if (!NextInt64(words, length) || length < 0 || !words.Bytes(length, text)) return false;
    out.assign(text);
    return true;
}

void AddImages(IImageDocumentLookup& lookup, CDcvGroup& series, PanelFigureList& out) {
    for (CDcvImage* image : lookup.GetImagesOf(series)) {
        // Checked before each image, so a long series is cut off at the limit and the images
        // already gathered stay.
        if (out.size() >= kMaxStateTiles) return;
        out.push_back(SPanelFigure{image, nullptr, {}, false});
    }
}

// The images of a series that show one mammography view; every image when
// `view` is empty or none shows it.
void AddViewImages(IImageDocumentLookup& lookup, CDcvGroup& series, const std::string& view, PanelFigureList& out) {
    if (!view.empty()) {
        const size_t before = out.size();
        for (CDcvImage* image : lookup.GetImagesOf(series)) {
            if (out.size() >= kMaxStateTiles) return;
            if (image != nullptr && MammoPropertyText(*image) == view) out.push_back(SPanelFigure{image, nullptr, {}, false});
        }
        // Falls through to the whole series only when no image matched, so a view unknown to this
        // series still shows something.
        if (out.size() > before) return;
    }
    AddImages(lookup, series, out);
}

// The stack modes that gather series by description.
bool IsSameDescriptionMode(int mode) { return mode == 3 || mode == 4 || mode == 10 || mode == 25; }

}  // namespace

// Returns whether the series matched, which is not the same as whether images were added: with a
// full list it returns true and `counter` stays as it is. With no matcher or an empty `wanted` the
// descriptions are compared without regard to case, so an empty `wanted` matches only series with
// no description. With a matcher, a series without a description never matches a non-empty
// `wanted`.
bool CountMatchingSeriesImages(IImageDocumentLookup& lookup, CDcvGroup& series, const std::string& wanted,
                               PanelFigureList& figures, int64_t& counter) {
    const std::string own = lookup.GetSeriesDescription(series);
    CSeriesDescriptorMatcher* matcher = StudyModelServices().SeriesMatcher();
    bool match = false;
    if (matcher == nullptr || wanted.empty()) {
        match = EqualNoCase(own, wanted);
    } else if (!own.empty()) {
        // As "Stack series" weighs a series against the selected one.
        std::set<int32_t> matching;
        // The one description goes in under number 0, so finding 0 in the result means that it
        // matched.
        matcher->MatchTextToSeries(NumberedTexts{{0, own}}, wanted, matching);
        match = matching.count(0) != 0;
    }
    if (!match) return false;
    const size_t before = figures.size();
    AddImages(lookup, series, figures);
    counter += static_cast<int64_t>(figures.size() - before);
    return true;
}

// The subclass overrides nothing, so the base class's own behaviour applies. The object is created
// on the first call and shared by all callers, so the reference can be kept for the run of the
// program.
ISeriesSelector& IdentitySeriesSelector() {
    class CIdentity final : public ISeriesSelector {};
    static CIdentity identity;
    return identity;
}

// Reads the same leading words as ReadPanelStateLine but needs no lookup or selector, so the study
// stays as it is written in the line. On failure `out` may be partly filled; fields outside the
// head are not reset.
bool ReadPanelStateHead(std::string_view line, SPanelStateRead& out) {
    CWords words(line);
    std::string_view study;
    int64_t index = 0;
    if (!NextInt(words, out.columns) || !NextInt(words, out.rows) || !NextInt(words, out.restored) ||
        !NextInt64(words, out.stackIndex) || !words.Next(study) || !ParseStudyWord(study, out.kind, out.number) ||
        !NextInt64(words, index))
        return false;
    // Tile modes as the panel takes them.
    if (out.columns < 1 || out.rows < 1 || int64_t{out.columns} * out.rows > CImagePanel::kMaxViews) return false;
    out.restored = out.restored ? 1 : 0;
    out.seriesIndex = index;
    out.description.clear();
    // The result is not checked: a head without a description is still a valid head.
    ReadBracketedText(words.Rest(), out.description);
    return true;
}

// Adds the missing images of a series without changing the order of the figures already there. For
// series A B C D E and figures B D, A goes to the head, C after B and E after D. For series A B C
// D and figures C A, both B and D follow A, giving C A B D, since A is the last listed figure that
// precedes either. At most `limit` figures result, and images early in the series take the free
// room first.
void CompleteFigureListToSeries(PanelFigureList& figures, const std::vector<CDcvImage*>& series, size_t limit) {
    if (figures.empty() || series.empty() || figures.size() >= limit) return;
    constexpr size_t kElsewhere = SIZE_MAX;
    std::unordered_map<const CDcvImage*, size_t> place;
    place.reserve(series.size());
    // emplace keeps the first place of an image that occurs twice in the series.
    for (size_t i = 0; i < series.size(); ++i) place.emplace(series[i], i);
    // Each figure's place in the series (a figure of another series comes
    // before none of the added images).
    const size_t n = figures.size();
    std::vector<size_t> rank(n);
    std::unordered_set<const CDcvImage*> shown;
    shown.reserve(n + series.size());
    for (size_t i = 0; i < n; ++i) {
        auto it = place.find(figures[i].image);
        // The largest value sorts figures of other series to the end and is never below any place,
        // so they don't influence where an image goes.
        rank[i] = it != place.end() ? it->second : kElsewhere;
        shown.insert(figures[i].image);
    }
    // The figures by their place, and the last list position among the
    // first k of them: an image at place p goes after the last figure of
    // those whose place is below p.
    std::vector<size_t> byPlace(n);
    std::iota(byPlace.begin(), byPlace.end(), size_t{0});
    std::stable_sort(byPlace.begin(), byPlace.end(), [&](size_t a, size_t b) { return rank[a] < rank[b]; });
    std::vector<size_t> lastOfFirst(n);
    // A running maximum: for figures C A with places 2 and 0, `byPlace` is 1, 0 and `lastOfFirst`
    // is 1, 1. This lets each image find its gap without scanning the figures again.
    for (size_t k = 0; k < n; ++k) lastOfFirst[k] = std::max(byPlace[k], k > 0 ? lastOfFirst[k - 1] : 0);
    // Gap 0 is the head, gap i + 1 follows figure i; images join their gap
    // in the series' order.
    std::vector<std::vector<CDcvImage*>> gaps(n + 1);
    // Can't wrap around, as lists that already reach the limit were turned away at the top.
    size_t room = limit - n, added = 0;
    for (size_t p = 0; p < series.size() && added < room; ++p) {
        CDcvImage* image = series[p];
        // The insert does two jobs: it skips images already among the figures and keeps an image
        // repeated in the series from being added twice.
        if (image == nullptr || !shown.insert(image).second) continue;
        // Counts the figures placed before p by binary search, which relies on `byPlace` being
        // sorted by rank.
        const size_t before = static_cast<size_t>(
            std::partition_point(byPlace.begin(), byPlace.end(), [&](size_t i) { return rank[i] < p; }) -
            byPlace.begin());
        gaps[before == 0 ? 0 : lastOfFirst[before - 1] + 1].push_back(image);
        ++added;
    }
    if (added == 0) return;
    PanelFigureList complete;
    complete.reserve(n + added);
    auto fill = [&complete](const std::vector<CDcvImage*>& gap) {
        for (CDcvImage* image : gap) complete.push_back(SPanelFigure{image, nullptr, {}, false});
    };
    fill(gaps[0]);
    for (size_t i = 0; i < n; ++i) {
        // The existing figures are moved over whole, so what a tile carries besides its image is
        // kept.
        complete.push_back(std::move(figures[i]));
        fill(gaps[i + 1]);
    }
    figures = std::move(complete);
}

// Reads a line in three stages: the head, then the images (listed tiles, a stack mode or named
// series), then the settings words. True means that at least one figure was found and that no
// setting lacked a required value. On false `out` may hold whatever was read up to that point, so
// callers should not take it for a complete state.
bool ReadPanelStateLine(std::string_view line, IImageDocumentLookup& lookup, ISeriesSelector& selector,
                        const SourceList* given, SPanelStateRead& out) {
    out = SPanelStateRead{};
    CWords words(line);
    {
        std::string_view study;
        if (!NextInt(words, out.columns) || !NextInt(words, out.rows) || !NextInt(words, out.restored) ||
            !NextInt64(words, out.stackIndex) || !words.Next(study) || !ParseStudyWord(study, out.kind, out.number) ||
            !NextInt64(words, out.seriesIndex))
            return false;
        if (out.columns < 1 || out.rows < 1 || int64_t{out.columns} * out.rows > CImagePanel::kMaxViews) return false;
        out.restored = out.restored ? 1 : 0;
        selector.MapStudy(out.kind, out.number);
        ReadBracketedText(words.Rest(), out.description);
    }
    std::string_view keyword;
    const bool hasKeyword = words.Peek(keyword);
    int mode = hasKeyword ? FindStackMode(keyword) : -1;
    // The "ps" forms of the stack words.
    bool ps = false;
    // Tried only when the whole word is no stack word itself. The length check keeps a bare "ps"
    // from being looked up as an empty word, and only the listed modes accept the suffix.
    if (hasKeyword && mode < 0 && keyword.size() > 2 && keyword.substr(keyword.size() - 2) == "ps") {
        const int base = FindStackMode(keyword.substr(0, keyword.size() - 2));
        if (base == 1 || base == 2 || base == 3 || base == 4 || base == 10 || base == 11 || base == 25) {
            mode = base;
            ps = true;
        }
    }
    // Stays true for a line with no keyword, for an unknown word and for the modes that name their
    // series. A tile list clears it, and so do the gathering modes other than 19 to 24.
    bool seriesForm = true;
    if (hasKeyword && keyword == "detailed") {
        words.Skip();
        out.detailed = true;
        if (!NextInt(words, out.cineLink) || !NextInt(words, out.cineSpeed) || !NextInt(words, out.cineMode) ||
            !NextInt(words, out.cineStep))
            return false;
        if (out.cineSpeed <= 0) out.cineSpeed = 0;
        if (out.cineStep != -1) out.cineStep = 1;
        // A reference, so cutting tiles off the front also moves the word cursor, and the Peek
        // after the loop sees what follows the last tile.
        std::string_view& rest = words.Rest();
        for (;;) {
            size_t i = 0;
            while (i < rest.size() && IsSeparator(rest[i])) ++i;
            if (i >= rest.size() || rest[i] != '[') break;
            const size_t close = rest.find(']', i);
            if (close == std::string_view::npos) {
                rest = {};
                break;
            }
            // "[[ ... ]]" holds escaped fields; an older "[ ... ]" holds them
            // as they were (with no bar or bracket in them).
            const bool escaped = close > i + 1 && rest[i + 1] == '[';
            // For "[[a|b|c|d]]" the first closing bracket is at 9, so `inside` is the 7 characters
            // from 2, "a|b|c|d", and both closing brackets are then dropped. Because the search
            // stops at the first closing bracket, a field must not contain a raw one.
            const std::string_view inside = rest.substr(i + (escaped ? 2 : 1), close - i - (escaped ? 2 : 1));
            rest = rest.substr(close + (escaped && close + 1 < rest.size() && rest[close + 1] == ']' ? 2 : 1));
            const size_t a = inside.find('|');
            const size_t b = a == std::string_view::npos ? a : inside.find('|', a + 1);
            const size_t c = b == std::string_view::npos ? b : inside.find('|', b + 1);
            // A tile with fewer than three bars is passed over and the line goes on. Bars after
            // the third belong to the last field.
            if (c == std::string_view::npos) continue;
            // Goes on instead of stopping, so that surplus tiles are still consumed and the
            // settings words after them can be reached.
            if (out.figures.size() >= kMaxStateTiles) continue;
            auto field = [escaped](std::string_view text) {
                return escaped ? UnescapeTileField(text) : std::string(text);
            };
            CDcvImage* image = lookup.FindImageByUids(field(inside.substr(0, a)), field(inside.substr(a + 1, b - a - 1)),
                                                      field(inside.substr(b + 1, c - b - 1)));
            if (image == nullptr) continue;
            out.figures.push_back(SPanelFigure{image, nullptr, field(inside.substr(c + 1)), true});
        }
        std::string_view next;
        if (words.Peek(next) && next == "fullgroup") {
            words.Skip();
            // The rest of the first figure's series, in the series' order.
            if (!out.figures.empty())
                CompleteFigureListToSeries(out.figures, lookup.GetSeriesImages(*out.figures.front().image));
        }
        seriesForm = false;
    } else if (mode == 0 || mode == 5 || (mode >= 12 && mode <= 18)) {
        // Modes that name their series one by one.
        words.Skip();
        out.stackMode = mode;
        out.stackModeRead = true;
    } else if (mode > 0) {
        words.Skip();
        out.stackMode = mode;
        out.stackModeRead = true;
        out.stackWithPS = ps;
        // The study word after the stack word, when there is one.
        CDcvStudy* study = nullptr;
        std::string_view next;
        // Start as the head's study, which therefore applies when no study word follows. A word
        // that begins with a digit is not tried as one.
        int kind = out.kind, number = out.number;
        if ((mode == 2 || mode == 3 || mode == 8) && words.Peek(next) && !next.empty() &&
            !(next[0] >= '0' && next[0] <= '9') && ParseStudyWord(next, kind, number)) {
            words.Skip();
            selector.MapStudy(kind, number);
        }
        if (mode == 2 || mode == 3 || mode == 8 || mode == 25) study = lookup.FindStudy(kind, number);
        const char* display = StackModeDisplayName(mode);
        std::vector<CDcvStudy*> studies;
        if (mode == 2 || mode == 3) {
            if (study) studies.push_back(study);
        } else if (mode == 25) {
            // The head's study's group: every main study when it is a main
            // study, else that study alone.
            int givenKind = 0, givenNumber = 0;
            if (study && lookup.GetStudyReference(*study, givenKind, givenNumber) && givenKind == 1) {
                for (CDcvStudy* s : lookup.GetStudies()) {
                    // Kind 1 marks a main study here, and kind 3 further down a prior.
                    int k = 0, n = 0;
                    if (s && lookup.GetStudyReference(*s, k, n) && k == 1) studies.push_back(s);
                }
            } else if (study) {
                studies.push_back(study);
            }
        } else if (mode == 1 || mode == 4) {
            studies = lookup.GetStudies();
        } else if (mode == 10 || mode == 11) {
            for (CDcvStudy* s : lookup.GetStudies()) {
                int k = 0, n = 0;
                if (s && lookup.GetStudyReference(*s, k, n) && k == 3) studies.push_back(s);
            }
        }
        if (mode == 1 || mode == 2 || mode == 11) {
            for (CDcvStudy* s : studies)
                for (CDcvGroup* g : lookup.GetSeriesOf(*s)) AddImages(lookup, *g, out.figures);
            out.note += "[" + std::string(mode == 1 ? "Stack: all studies" : "Stack: study series") + ": " +
                        (ps ? "(incl PS)" : "(excl PS)") + "]";
        } else if (IsSameDescriptionMode(mode)) {
            int64_t counted = 0;
            for (CDcvStudy* s : studies)
                for (CDcvGroup* g : lookup.GetSeriesOf(*s))
                    if (g != nullptr) CountMatchingSeriesImages(lookup, *g, out.description, out.figures, counted);
            out.note += "[" + std::string(display) + ": " + out.description + "]";
        } else {
            // The remaining modes are left to the lookup. Of these, only mode 8 passes a study,
            // and that one is null when it was not found.
            lookup.CollectStackFigures(mode, study, out.description, out.figures);
            out.note += "[" + std::string(display) + "]";
        }
        // These modes go on to add the head's and the multiseries groups' images to what the stack
        // gathered.
        seriesForm = mode >= 19 && mode <= 24;
        // Older lines: cine link or smart link id right after the stack word.
        if (words.Peek(next) && (next == "cinelink" || next == "smartlinkid")) {
            words.Skip();
            int64_t value = 0;
            if (!NextInt64(words, value)) return false;
            // `next` may still be compared after the Skip, since it points into the line and not
            // into the cursor.
            if (next == "cinelink") out.cineLink = static_cast<int>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
            else out.smartLinkId = value;
        }
    }
    if (seriesForm) {
        // The head's series, then every multiseries group.
        auto collect = [&](int kind, int number, int64_t index, const std::string& description) {
            SSourceEntry ref;
            ref.kind = kind;
            ref.number = number;
            ref.description = description;
            CDcvStudy* study = lookup.FindStudy(kind, number);
            // The upper bound leaves room for the 10000 added below, so that the sum fits an int.
            int series = static_cast<int>(std::clamp<int64_t>(index, -1, INT32_MAX - 10000));
            const std::string view = study != nullptr ? selector.MapSeriesView(kind, number, series) : std::string();
            const bool mapped = study != nullptr && selector.MapSeries(kind, number, series, ref.description);
            CDcvGroup* group = nullptr;
            if (mapped && series >= 0) {
                std::vector<CDcvGroup*> all = lookup.GetSeriesOf(*study);
                if (static_cast<size_t>(series) < all.size()) group = all[static_cast<size_t>(series)];
            }
            // An offset of 10000 marks an unresolved series: index 2 is recorded as 10002. A
            // resolved one keeps its position in the study's list.
            ref.index = group ? series : static_cast<int>(std::clamp<int64_t>(index, -1, INT32_MAX - 10000)) + 10000;
            ref.series = group;
            ref.study = study;
            int priors = 0;
            for (CDcvStudy* s : lookup.GetStudies()) {
                int k = 0, n = 0;
                if (s && lookup.GetStudyReference(*s, k, n) && k == 3) ++priors;
            }
            // How many more priors would be needed. `number` counts from 0, so the third prior (2)
            // with one prior present gives 2 - 1 + 1 = 2; with three present it gives 0.
            ref.shortfall = std::max(0, kind == 3 ? number - priors + 1 : 0);
            if (group) AddViewImages(lookup, *group, view, out.figures);
            out.note += std::string(1, StudyKindLetter(kind)) + std::to_string(int64_t{number} + 1) + " - s" +
                        std::to_string(ref.index) + " desc: \"" + ref.description + "\"";
            // Moved last, as the note above still reads the reference.
            out.references.push_back(std::move(ref));
        };
        if (!out.detailed) collect(out.kind, out.number, out.seriesIndex, out.description);
        std::string_view next;
        while (words.Peek(next) && next == "multiseries") {
            words.Skip();
            std::string description;
            std::string_view studyWord;
            int kind = 0, number = 0;
            int64_t index = 0;
            // Here a missing description, study or index fails the whole line, whereas the head
            // may go without its description.
            if (!ReadBracketedText(words.Rest(), description) || !words.Next(studyWord) ||
                !ParseStudyWord(studyWord, kind, number) || !NextInt64(words, index))
                return false;
            selector.MapStudy(kind, number);
            collect(kind, number, index, description);
        }
        if (given) {
            // The caller's references replace the line's; when none of them
            // names a series (a rolled prior not bound yet) the line's stay.
            PanelFigureList figures;
            for (const SSourceEntry& ref : *given)
                if (ref.series) AddImages(lookup, *ref.series, figures);
            out.references = *given;
            if (!figures.empty()) out.figures = std::move(figures);
        }
    }
    // Stops before the settings, which then keep their defaults; the references and the note
    // gathered so far remain in `out`.
    if (out.figures.empty()) return false;

    // The settings words, each at most once, in this order; a word out of
    // its place ends the reading (what was read stays).
    static constexpr std::string_view kOrder[] = {
        "zoom",        "ipe",          "light",           "invert",          "greyscale",         "ovlmirror",
        "mammoskinline", "invertmammoroi", "viewprogression", "stackruler",   "presname",          "mammocadmarkers",
        "lastmammocadsr", "showpsoverlays", "showallpsoverlays", "smartlinkid", "unifywl",           "pipd",
        "pip"};
    size_t place = 0;
    std::string_view word;
    while (words.Peek(word)) {
        // The search starts behind the last word found, which enforces both the order and the
        // single use. After "invert" (3) `place` is 4, so a later "zoom" (0) is not found and the
        // reading ends there, still with success.
        size_t k = place;
        while (k < std::size(kOrder) && kOrder[k] != word) ++k;
        if (k == std::size(kOrder)) break;
        words.Skip();
        place = k + 1;
        if (word == "zoom") {
            // Filled apart from `out`, so a rejected zoom leaves no half-set values. Missing words
            // fail the line; values that are present but unusable cost only the zoom.
            SInitialView z;
            std::string_view v[4];
            if (!NextInt(words, z.orientation) || !NextInt(words, z.zoomMode)) return false;
            for (auto& each : v)
                if (!words.Next(each)) return false;
            // The lowest bit is stored inverted: 0 is read as 1 and 5 as 4. The check below
            // applies to the flipped value.
            z.zoomMode ^= 1;
            const bool known = z.zoomMode == CTileImg::kZoomMammoDefault || (z.zoomMode & ~0x7FF) == 0;
            const bool numbers = ToDouble(v[0], z.zoomX) && ToDouble(v[1], z.zoomY) && ToDouble(v[2], z.positionX) &&
                                 ToDouble(v[3], z.positionY);
            const bool scaled = numbers && z.zoomX >= CTileImg::kMinScale && z.zoomX <= CTileImg::kMaxScale &&
                                z.zoomY >= CTileImg::kMinScale && z.zoomY <= CTileImg::kMaxScale;
            if (z.orientation >= 0 && z.orientation <= 7 && known && scaled) {
                // Unlike the scales, positions outside the range are pulled to its edge and don't
                // reject the zoom.
                z.positionX = std::clamp(z.positionX, 0.0, 1.0);
                z.positionY = std::clamp(z.positionY, 0.0, 1.0);
                z.valid = true;
                out.zoom = z;
            } else {
                LogPerfEvent("Panel state line: zoom values out of range, not applied", kNoLogValue, false);
            }
        } else if (word == "ipe") {
            if (!NextCounted(words, out.processingXml)) return false;
        } else if (word == "light") {
            std::string text;
            if (!NextCounted(words, text)) return false;
            out.light = ReadLightName(text);
        } else if (word == "invert") {
            out.invert = true;
        } else if (word == "greyscale") {
            out.greyscale = true;
        } else if (word == "ovlmirror") {
            out.overlayMirror = true;
        } else if (word == "mammoskinline") {
            out.carried.skinLine = true;
        } else if (word == "invertmammoroi") {
            out.carried.invertedRegions = true;
        } else if (word == "viewprogression") {
            out.carried.viewProgression = true;
        } else if (word == "stackruler") {
            // A missing value reads as 0.
            std::string_view v;
            int mode2 = 0;
            // The value is peeked at, so that in "stackruler presname" the second word is left to
            // be read as a setting of its own.
            if (words.Peek(v) && ToInt(v, mode2)) words.Skip();
            else mode2 = 0;
            out.carried.stackRuler = mode2;
        } else if (word == "presname") {
            std::string name;
            if (!NextCounted(words, name)) return false;
            while (!name.empty() && IsSeparator(name.back())) name.pop_back();
            out.carried.presentationName = name;
        } else if (word == "mammocadmarkers") {
            if (!NextInt(words, out.carried.cadMarkers)) return false;
        } else if (word == "lastmammocadsr") {
            if (!NextInt(words, out.carried.cadFlag) || !NextInt(words, out.carried.cadNumber)) return false;
        } else if (word == "showpsoverlays") {
            int v = 0;
            if (!NextInt(words, v)) return false;
            out.carried.showPSOverlays = v ? 1 : 0;
        } else if (word == "showallpsoverlays") {
            int v = 0;
            if (!NextInt(words, v)) return false;
            out.carried.showAllPSOverlays = v ? 1 : 0;
        } else if (word == "smartlinkid") {
            std::string_view v;
            if (!words.Next(v)) return false;
            char mark = ' ';
            if (!v.empty() && (v.back() == 'm' || v.back() == 'n')) {
                // The mark is cut off before the number is read: "12m" gives 12 and 'm', while
                // "12" leaves the mark a blank.
                mark = v.back();
                v.remove_suffix(1);
            }
            if (!ToInt64(v, out.smartLinkId)) return false;
            // A number outside the accepted range becomes -1 and the reading goes on, while a word
            // that is no number fails the line.
            if (out.smartLinkId > INT32_MAX || out.smartLinkId < -1) out.smartLinkId = -1;
            out.mark = mark;
        } else if (word == "unifywl") {
            int v = 0;
            if (!NextInt(words, v)) return false;
            out.unify = v ? 1 : 0;
        } else if (word == "pipd" || word == "pip") {
            std::string_view v;
            if (!words.Next(v)) return false;
            std::vector<std::string_view> parts;
            // Splits at the bars and keeps empty parts: "1|0.25|x" gives corner 1, size 0.25 and
            // the image field "x".
            size_t from = 0;
            for (size_t bar = v.find('|'); bar != std::string_view::npos; bar = v.find('|', from)) {
                parts.push_back(v.substr(from, bar - from));
                from = bar + 1;
            }
            parts.push_back(v.substr(from));
            int corner = 0;
            double size = 0;
            // The inset as the panel takes it: a corner 0-3 and a finite size.
            if (parts.size() < 3 || !ToInt(parts[0], corner) || corner < 0 || corner > 3 || !ToDouble(parts[1], size))
                continue;
            if (word == "pipd") {
                out.pipImageId = UnescapeTileField(parts[2]);
            } else {
                int study = 0, series = 0, number = 0;
                if (parts.size() != 5 || !ToInt(parts[2], study) || !ToInt(parts[3], series) ||
                    !ToInt(parts[4], number))
                    continue;
                CDcvImage* image = lookup.FindImageAt(study, series, number);
                if (image == nullptr) continue;
                out.pipImageId = image->GetImageId();
            }
            // Corner and size are set only once an image id is known. As "pip" comes after "pipd"
            // in the order, a usable "pip" replaces the inset read from "pipd".
            if (out.pipImageId.empty()) continue;
            out.pipCorner = corner;
            // A size such as 0.8 is reduced to 0.5 instead of being refused.
            out.pipSize = static_cast<float>(std::clamp(size, 0.05, 0.5));
        }
    }
    return true;
}
