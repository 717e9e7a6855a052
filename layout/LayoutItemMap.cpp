/*
 * Collects the series descriptions that a layout string attaches to study references and works out
 * which studies and series of a document they stand for. ParseLayoutString reads container blocks,
 * image panels and multiseries cells and fills the map through AddDescription. Resolve must run
 * after that: it shifts the prior references to the studies at hand and stores one resolution per
 * key. GetMatchedSeries, GetMatchedView and GetItemDescription take the shifted references and
 * search those resolutions. A reference travels as one integer, with the letter above the low 16
 * bits that hold the number.
 */
#include "layout/LayoutItemMap.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <set>

#include "dicom/DescriptionParts.h"
#include "dicom/SeriesDescriptorMatcher.h"
#include "layout/GridIntervals.h"
#include "layout/LayoutDocument.h"
#include "settings/TextCase.h"

namespace {

bool IsWhite(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsWhite(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsWhite(text.back())) text.remove_suffix(1);
    return text;
}

// The whole token is an optional sign and decimal digits that fit 32 bits.
std::optional<int32_t> WholeInt(std::string_view token) {
    bool negative = false;
    if (!token.empty() && (token.front() == '-' || token.front() == '+')) {
        negative = token.front() == '-';
        token.remove_prefix(1);
    }
    if (token.empty()) return std::nullopt;
    int64_t value = 0;
    for (char c : token) {
        if (!IsDigit(c)) return std::nullopt;
        value = value * 10 + (c - '0');
        // The bound lets 2147483648 through for the moment, because with a minus sign it is the
        // lowest 32-bit value; without one the test after the loop refuses it.
        if (value > static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + 1) return std::nullopt;
    }
    value = negative ? -value : value;
    if (value > std::numeric_limits<int32_t>::max()) return std::nullopt;
    return static_cast<int32_t>(value);
}

}  // namespace

// Numbers that do not fit a key are refused, so that no reference aliases
// another ('c65536' would otherwise be 'd0').
bool ParseSeriesReference(std::string_view token, char& letter, int32_t& number) {
    if (token.empty()) {
        letter = 'c';
        number = 0;
        return true;
    }
    // A plain 0 gives 'c0' and a plain 3 gives 'p2'. The limit is 65536 because that becomes
    // 'p65535', the highest number a key can hold.
    if (IsDigit(token.front())) {
        const std::optional<int32_t> n = WholeInt(token);
        if (!n || *n > 65536) return false;
        letter = *n == 0 ? 'c' : 'p';
        number = *n == 0 ? 0 : *n - 1;
        return true;
    }
    const std::optional<int32_t> n = WholeInt(token.substr(1));
    if (!n || *n < 0 || *n > 65535) return false;
    letter = token.front();
    number = *n;
    return true;
}

namespace {

std::string DirectionWord(std::string_view side) {
    if (side == "r") return "right";
    if (side == "l") return "left";
    if (side == "u") return "up";
    if (side == "d") return "down";
    return {};
}

std::vector<std::string> CutAtEachWhite(std::string_view text) {
    std::vector<std::string> words;
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i)
        if (i == text.size() || IsWhite(text[i])) {
            words.emplace_back(text.substr(start, i - start));
            start = i + 1;
        }
    return words;
}

enum class EItem { None, Panel, Multi, Mammo };

EItem Classify(std::string_view token) {
    if (token.size() < 2) return EItem::None;
    if (token.front() == 'i' && std::all_of(token.begin() + 1, token.end(), IsDigit)) return EItem::Panel;
    if (token == "multiseries") return EItem::Multi;
    if (token == "mammoproperties") return EItem::Mammo;
    return EItem::None;
}

}  // namespace

// ---- the map

int32_t LayoutItemMap::Key(char letter, int32_t number) {
    if (number < 0 || number > 65535) return -1;
    // 'p' is 0x70, so 'p2' packs to 0x700002. Keys of one letter are consecutive, which lets
    // Resolve move a reference by plain subtraction.
    return static_cast<int32_t>((static_cast<uint32_t>(static_cast<unsigned char>(letter)) << 16) |
                                static_cast<uint32_t>(number));
}

void LayoutItemMap::Clear() {
    m_descriptions.clear();
    m_resolutions.clear();
}

void LayoutItemMap::Reset() {
    Clear();
    applied = false;
    filterOn = false;
    modalityFilter.clear();
}

void LayoutItemMap::AddDescription(char letter, int32_t number, int32_t index, std::string_view text) {
    const int32_t key = Key(letter, number);
    // ParseLayoutString marks a cell without a usable reference by the letter '\0', so such a cell
    // is dropped here.
    if (key < 0 || letter == '\0') return;
    // emplace leaves an existing entry alone: the first text for a reference and index stays, even
    // when it is empty.
    m_descriptions.emplace(std::make_pair(key, index), std::string(Trim(text)));
}

bool LayoutItemMap::HasDescriptions() const {
    return std::any_of(m_descriptions.begin(), m_descriptions.end(), [](const auto& e) { return !e.second.empty(); });
}

std::map<int32_t, std::string> LayoutItemMap::GetDescriptionsOf(int32_t key) const {
    // The map is ordered by key and then index, so the entries of one key lie together from the
    // lowest possible index on.
    std::map<int32_t, std::string> out;
    for (auto it = m_descriptions.lower_bound({key, std::numeric_limits<int32_t>::min()});
         it != m_descriptions.end() && it->first.first == key; ++it)
        out.emplace(it->first.second, std::string(Trim(it->second)));
    return out;
}

void LayoutItemMap::Resolve(const ILayoutDocument& document, CSeriesDescriptorMatcher* matcher) {
    m_resolutions.clear();
    // With blank descriptions alone no resolution is made, and then GetMatchedSeries hands back
    // the index and ResolveReference leaves its arguments alone.
    if (!HasDescriptions()) return;
    std::set<int32_t> keys;
    for (const auto& entry : m_descriptions) keys.insert(entry.first.first);
    int32_t lowest = std::numeric_limits<int32_t>::max(), highest = -1;
    for (int32_t key : keys)
        if (LetterOf(key) == 'p') {
            lowest = std::min(lowest, NumberOf(key));
            highest = std::max(highest, NumberOf(key));
        }
    // A filter that is on but names no modality counts as no filter.
    const std::vector<std::string>* filter = filterOn && !modalityFilter.empty() ? &modalityFilter : nullptr;
    int32_t shift = 0;
    if (highest >= 0) {
        const int32_t count = document.CountPriorStudies(filter);
        // When the layout names priors beyond those present, the prior references move down
        // together and keep their distances. With 'p2' and 'p3' but two priors, 3 - 1 gives a
        // shift of 2, and they become 'p0' and 'p1'.
        if (highest > count - 1) shift = highest - (count - 1);
        // No more than the lowest number may go: a larger shift would borrow from the letter's
        // bits in key - shift. With no prior at all, 'p2' and 'p3' would ask for a shift of 4 and
        // get 2.
        shift = std::min(shift, lowest);
    }
    for (int32_t key : keys) {
        SResolution resolution;
        const char letter = LetterOf(key);
        resolution.resolved = letter == 'p' ? key - shift : key;
        std::vector<std::string> series;
        const bool found = document.GetNthStudySeriesDescriptions(KindOfLetter(letter), NumberOf(resolution.resolved),
                                                                 filter, series);
        if (found) {
            const std::map<int32_t, std::string> wanted = GetDescriptionsOf(key);
            if (matcher) {
                NumberedTexts study, described;
                for (size_t i = 0; i < series.size(); ++i) study.emplace(static_cast<int32_t>(i), series[i]);
                // A series of several mammography views also stands for each
                // of its views, numbered after the series: a cell that asks
                // for one view gets that view's images of it.
                std::vector<SLayoutSeriesView> views;
                document.GetNthStudySeriesViews(KindOfLetter(letter), NumberOf(resolution.resolved), filter, views);
                // With 4 series the views are numbered from 4 on, so a match on 5 means views[1]
                // and is turned back into that view's series position below.
                const auto firstView = static_cast<int32_t>(series.size());
                for (size_t i = 0; i < views.size(); ++i)
                    study.emplace(firstView + static_cast<int32_t>(i), views[i].description);
                // A cell without a stored description is no question for the
                // matcher: it keeps its layout index.
                for (const auto& w : wanted) {
                    if (Trim(w.second).empty()) resolution.assignment[w.first] = w.first;
                    else {
                        described.insert(w);
                        // -1 stands until the matcher names a series; a description without a
                        // match keeps it, and GetMatchedSeries returns it.
                        resolution.assignment[w.first] = -1;
                    }
                }
                std::set<SeriesMatch> matches;
                if (!described.empty()) matcher->MatchSeries(described, study, matches, true);
                for (const SeriesMatch& m : matches) {
                    if (!resolution.assignment.count(m.hpNumber)) continue;
                    const int32_t view = m.studyNumber - firstView;
                    if (m.studyNumber >= firstView && view < static_cast<int32_t>(views.size())) {
                        resolution.assignment[m.hpNumber] = views[static_cast<size_t>(view)].series;
                        resolution.views[m.hpNumber] = views[static_cast<size_t>(view)].properties;
                    } else {
                        resolution.assignment[m.hpNumber] = m.studyNumber;
                    }
                }
            } else {
                // No matcher: each layout index keeps its place.
                for (const auto& w : wanted) resolution.assignment[w.first] = w.first;
            }
        }
        // Stored even when the study was not found. Its assignment is then empty, so
        // GetMatchedSeries answers -1 instead of the unmatched index.
        m_resolutions.emplace(key, std::move(resolution));
    }
}

int32_t LayoutItemMap::GetResolvedReference(int32_t key) const {
    const auto it = m_resolutions.find(key);
    return it == m_resolutions.end() ? 0 : it->second.resolved;
}

void LayoutItemMap::ResolveReference(int& kind, int& number) const {
    const int32_t key = Key(LetterOfKind(kind), number);
    const auto it = key < 0 ? m_resolutions.end() : m_resolutions.find(key);
    if (it == m_resolutions.end() || LetterOf(it->second.resolved) == '\0') return;
    kind = KindOfLetter(LetterOf(it->second.resolved));
    number = NumberOf(it->second.resolved);
}

// Takes the reference after the shift, whereas the resolutions are sorted by the layout's own key,
// hence the search through them. One shift applies to every 'p' key, so at most one entry fits.
// Without a fitting entry nothing was matched for the reference, and index is its own answer.
int32_t LayoutItemMap::GetMatchedSeries(int32_t resolvedKey, int32_t index) const {
    for (const auto& entry : m_resolutions)
        if (entry.second.resolved == resolvedKey) {
            const auto it = entry.second.assignment.find(index);
            return it == entry.second.assignment.end() ? -1 : it->second;
        }
    return index;
}

std::string LayoutItemMap::GetMatchedView(int32_t resolvedKey, int32_t index) const {
    for (const auto& entry : m_resolutions)
        if (entry.second.resolved == resolvedKey) {
            const auto it = entry.second.views.find(index);
            return it == entry.second.views.end() ? std::string() : it->second;
        }
    return {};
}

// The texts are stored under the layout's own reference, so a shifted one is translated back
// first: after 'p2' became 'p0', asking for 'p0' gives the text of 'p2'. A reference that is no
// resolution's target is looked up as it is.
std::string LayoutItemMap::GetItemDescription(char letter, int32_t number, int32_t index) const {
    int32_t key = Key(letter, number);
    if (key < 0) return {};
    for (const auto& entry : m_resolutions)
        if (entry.second.resolved == key) {
            key = entry.first;
            break;
        }
    const auto it = m_descriptions.find({key, index});
    return it == m_descriptions.end() ? std::string() : it->second;
}

std::string LayoutItemMap::GetItemDescriptionByKind(int kind, int32_t number, int32_t index) const {
    return GetItemDescription(LetterOfKind(kind), number, index);
}

// ---- reading layout strings

std::vector<std::string> TokenizeLayoutText(std::string_view input) {
    const std::string lower = LowerCaseUtf8(input);
    // Character scans in place of pattern replacement: long strings stay linear.
    std::string spaced;
    spaced.reserve(lower.size() + lower.size() / 4);
    for (size_t i = 0; i < lower.size(); ++i) {
        const std::string_view rest = std::string_view(lower).substr(i);
        // Markers and brackets get blanks around them so that they become tokens of their own even
        // when written against a word.
        if (StartsWith(rest, "<<<") || StartsWith(rest, ">>>")) {
            spaced += ' ';
            spaced.append(rest.substr(0, 3));
            spaced += ' ';
            i += 2;
        } else if (lower[i] == '(' || lower[i] == ')') {
            spaced += ' ';
            spaced += lower[i];
            // Parts a "v" from its number: "v2" gives the tokens "v" and "2".
            spaced += ' ';
        } else if (lower[i] == 'v' && i + 1 < lower.size() && IsDigit(lower[i + 1])) {
            spaced += "v ";
        } else {
            spaced += lower[i];
        }
    }
    std::vector<std::string> raw;
    size_t start = 0;
    bool inWord = !spaced.empty() && !IsWhite(spaced.front());
    // Blank space at the start or end yields an empty token, so "(a)" gives "", "(", "a", ")" and
    // "". ParseLayoutString counts positions and tests them against the token count, so these
    // empty tokens matter.
    if (!inWord && !spaced.empty()) raw.emplace_back();
    for (size_t i = 0; i < spaced.size(); ++i) {
        if (IsWhite(spaced[i])) {
            if (inWord) raw.push_back(spaced.substr(start, i - start));
            inWord = false;
        } else if (!inWord) {
            inWord = true;
            start = i;
        }
    }
    if (inWord) raw.push_back(spaced.substr(start));
    else if (!spaced.empty()) raw.emplace_back();

    std::vector<std::string> tokens;
    std::optional<std::string> open;
    for (std::string& token : raw) {
        if (token == "<<<") {
            open = "<<<";
        } else if (token == ">>>") {
            // A text between the markers becomes one token that still begins with "<<<", such as
            // "<<< ct chest". A ">>>" without an opening gives an empty token, and a "<<<" that
            // never closes drops what it gathered.
            tokens.push_back(open ? std::move(*open) : std::string());
            open.reset();
        } else if (open) {
            *open += ' ';
            *open += token;
        } else {
            tokens.push_back(std::move(token));
        }
    }
    return tokens;
}

std::string BuildItemDescription(std::string_view description, std::string_view mammography,
                                 CSeriesDescriptorMatcher* matcher) {
    const std::vector<std::string> words = CutAtEachWhite(description);
    std::string first;
    std::vector<std::string> seen;
    for (const std::string& word : words) {
        if (std::find(seen.begin(), seen.end(), word) != seen.end()) continue;
        seen.push_back(word);
        if (!first.empty() || seen.size() > 1) first += ' ';
        first += word;
    }
    DescriptionParts parts;
    parts.SetPart(0, Trim(first));
    if (!mammography.empty()) {
        std::vector<std::string> mammo = CutAtEachWhite(mammography), expanded;
        if (matcher) {
            matcher->ExpandSynonyms(mammo, expanded);
        } else {
            for (std::string& w : mammo)
                if (!w.empty()) expanded.push_back(std::move(w));
        }
        std::string second;
        for (const std::string& w : expanded) {
            const std::string calculated = "c@" + w;
            // Compared with the words of the description itself: with "c@mlo" there and no
            // matcher, the view words "mlo left" add just "c@left".
            if (std::find(words.begin(), words.end(), calculated) != words.end()) continue;
            if (!second.empty()) second += ' ';
            second += calculated;
        }
        parts.SetPart(1, second);
    }
    return parts.Join();
}

void ParseLayoutString(std::string_view layout, LayoutItemMap& map, CSeriesDescriptorMatcher* matcher) {
    // Containers first: their blocks leave the text, their series lists are read apart.
    GridIntervalSplitter containers(CStringInterval(layout.data(), layout.data() + layout.size()), "i9 container");
    containers.Split();
    std::string text;
    std::vector<std::string> seriesLists;
    for (const auto& interval : containers.intervals) {
        if (auto* block = dynamic_cast<CNamedGridStringInterval*>(interval.get())) {
            GridIntervalSplitter fields(block->GetContentInterval(), "");
            fields.Split();
            // The third field of a container block is set aside as its series list, and one blank
            // takes the block's place so that the texts on either side do not grow together.
            if (fields.intervals.size() >= 3) seriesLists.push_back(fields.intervals[2]->GetContentText());
            text += ' ';
            continue;
        }
        // An image panel's state text ends at its declared length: a blank
        // after it keeps its last word apart from what follows.
        GridIntervalSplitter images(*interval, "image");
        images.Split();
        for (const auto& piece : images.intervals) {
            text += piece->GetOuterText();
            if (dynamic_cast<CNamedGridStringInterval*>(piece.get())) text += ' ';
        }
    }

    const std::vector<std::string> tokens = TokenizeLayoutText(text);
    const auto n = static_cast<int64_t>(tokens.size());
    std::vector<int64_t> items;
    for (int64_t p = 0; p < n; ++p) {
        if (Classify(tokens[static_cast<size_t>(p)]) == EItem::None) continue;
        if (p + 1 < n && StartsWith(tokens[static_cast<size_t>(p + 1)], "container")) continue;
        items.push_back(p);
    }
    auto at = [&](int64_t i) -> const std::string& { return tokens[static_cast<size_t>(i)]; };
    char letter = '\0';
    int32_t number = -1, index = -1;
    // at() tests no bounds, so callers make sure that both positions lie inside the tokens. On
    // failure the letter becomes '\0', which AddDescription refuses.
    auto read = [&](int64_t refAt, int64_t indexAt, bool extraOk) {
        char l = '\0';
        int32_t num = -1;
        const std::optional<int32_t> i = WholeInt(at(indexAt));
        if (extraOk && ParseSeriesReference(at(refAt), l, num) && i) {
            letter = l;
            number = num;
            index = *i;
        } else {
            letter = '\0';
            number = -1;
            index = -1;
        }
    };
    for (size_t k = 0; k < items.size(); ++k) {
        const int64_t p = items[k];
        const EItem kind = Classify(at(p));
        std::string description, mammography;
        bool stack = false;
        if (kind == EItem::Panel) {
            // A panel has its reference six tokens on and its index seven on, and both are
            // accepted only if the token five before it is a whole number. With p = 10, tokens 5,
            // 16 and 17 are read.
            if (p > 5 && p < n - 7) read(p + 6, p + 7, WholeInt(at(p - 5)).has_value());
            if (p + 8 < n - 1 && StartsWith(at(p + 8), "<<<")) description = at(p + 8).substr(3);
            if (p + 9 < n - 1 && StartsWith(at(p + 9), "stack")) stack = true;
            if (k + 1 < items.size() && Classify(at(items[k + 1])) == EItem::Mammo) {
                // The next item is used up here, so the loop does not meet it again. The tokens
                // "mammoproperties", "mlo" and "l" give the view words "mlo left".
                const int64_t q = items[++k];
                if (q < n - 2) mammography = at(q + 1) + " " + DirectionWord(at(q + 2));
            }
        } else if (kind == EItem::Multi) {
            int64_t o = 0;
            // The description is optional and moves the reference on by one: in "multiseries <<<
            // ct >>> 0 2" the reference is "0", giving 'c0', and the index is 2.
            if (p < n - 1 && StartsWith(at(p + 1), "<<<")) {
                description = at(p + 1).substr(3);
                o = 1;
            }
            if (p + 2 + o < n) read(p + 1 + o, p + 2 + o, true);
        } else {
            continue;  // mammography properties of no panel
        }
        if (!stack) map.AddDescription(letter, number, index, BuildItemDescription(description, mammography, matcher));
    }

    // Read last, so a panel or multiseries text for the same reference and index takes precedence.
    // An entry without a description is stored as empty text, which lets Resolve keep its index.
    for (const std::string& list : seriesLists)
        ReadContainerSeriesList(list, true, [&](int32_t n, int32_t i, const std::optional<std::string>& d) {
            if (n < 0 || n > 65536) return;
            map.AddDescription(n == 0 ? 'c' : 'p', n == 0 ? 0 : n - 1, i, d ? *d : std::string());
        });
}
