// The two short forms of stored layout texts, and the hand-over of a
// record's layout strings to the layout-item map. Stored texts come from
// profiles and the server: screen and monitor indexes are held to the
// record's bounds (AddMonitorData), numbers that do not read are skipped.
#include <algorithm>

#include "layout/HangingProtocol.h"
#include "layout/ItemTree.h"
#include "layout/LayoutItemMap.h"

namespace hpElements {

namespace {

// A fixed set of characters, independent of the locale, that takes any char value, including
// negative ones.
bool IsWhite(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::string Trim(std::string_view text) {
    while (!text.empty() && IsWhite(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsWhite(text.back())) text.remove_suffix(1);
    return std::string(text);
}

// A screen entry's fields: the words of its text items and, for a group,
// its text as written, so that a layout string keeps its exact characters.
std::vector<std::string> EntryFields(const CclItemList& items) {
    std::vector<std::string> fields;
    for (const CclItemPtr& item : items) {
        // A group counts as one field however many blanks it contains. The fields after it
        // therefore keep their positions, which ParseTreeForm reads by number.
        if (dynamic_cast<const CclTree*>(item.get())) {
            fields.push_back(item->GetText());
            continue;
        }
        for (std::string& word : item->GetWords()) fields.push_back(std::move(word));
    }
    return fields;
}

// Reads the header items up to the first empty one, then takes the item after that as the list of
// screen entries. The record is cleared first, so a text refused later leaves it without screens.
void ParseTreeForm(CHangingProtocol& record, const CclItemList& all) {
    record.Clear();
    const std::optional<CclItemList> items = CclDropBlankItems(all);
    const std::optional<int32_t> first = CclGetLeadingInt(*items);
    if (!first || *first < 1 || *first > 5) return;
    // Item 0 is the level number, so the header starts at 1. With the level, a modality item, an
    // empty item and the entries at 0 to 3, the loop stops at 2 and leaves b at 3. If no empty
    // item comes, b ends behind the last item and no entries are read.
    size_t b = 1;
    for (;; ++b) {
        const std::optional<CclItemList> children = CclGetItemChildren(items, b);
        if (!children) break;
        std::vector<std::string> words = CclCollectWords(*children);
        // A header that arrives as one bracketed word is split here, so that its keyword becomes
        // words[0] as in the other case.
        if (words.size() == 1 && words[0].size() >= 2 && words[0].front() == '(' && words[0].back() == ')')
            words = SplitBracketedWords(words[0]);
        if (words.empty() || (words.size() == 1 && words[0].empty())) {
            ++b;
            break;
        }
        const std::string& w0 = words[0];
        const size_t n = words.size();
        if (w0 == "modality[") {
            // The last word is taken as the closing bracket and left out: "modality[", "CT", "MR",
            // "]" gives "CT MR". With two words or fewer there is no name between, and Modality
            // becomes empty.
            std::string joined;
            for (size_t i = 1; i + 1 < n; ++i) joined += (i > 1 ? " " : "") + words[i];
            record.Modality = n <= 2 ? std::string() : joined;
        } else if (w0 == "Detailed" && n >= 2) {
            record.Detailed = words[1] == "1" ? 1 : 0;
        } else if (w0 == "OpenAllStudies") {
            record.OpenAllStudies = 1;
        } else if (w0 == "OpenAllStudiesPS") {
            record.OpenAllStudies = 2;
        } else if (w0 == "OpenAllStudiesLinked") {
            record.OpenAllStudies = 3;
        } else if (w0 == "OpenAllStudiesPSLinked") {
            record.OpenAllStudies = 4;
        }
    }
    const std::optional<CclItemList> entries = CclGetItemChildren(items, b);
    if (!entries) return;
    for (const CclItemPtr& entry : *entries) {
        const std::vector<std::string> w = EntryFields(entry->GetChildren());
        // Fields are read by position: 1 screen, 3 monitor, 5 localizer flag, 6 hashmark flag, 7
        // layout. An entry with one of these missing or unreadable is skipped whole, and the
        // following entries are still read.
        const std::optional<int32_t> screen = CclGetListInt(w, 1), monitor = CclGetListInt(w, 3),
                                     localizer = CclGetListInt(w, 5), hashmark = CclGetListInt(w, 6);
        const std::optional<std::string> layout = CclGetListString(w, 7);
        if (!screen || !monitor || !localizer || !hashmark || !layout) continue;
        record.AddMonitorData(*screen, *monitor, *layout);
        // Screen-wide values come from the entry of monitor 0 alone; entries for other monitors
        // add just their layout.
        if (*monitor != 0) continue;
        // GetScreen rather than ScreenAt, since AddMonitorData may have refused the index and
        // ScreenAt would create the screen regardless.
        CVirtualHPData* data = record.GetScreen(*screen);
        if (!data) continue;  // outside the record's bounds
        data->ShowAllLocalizer = *localizer;
        data->ShowAllHasmark = *hashmark;
        // The two link fields are optional; without them the screen keeps the links it has.
        if (w.size() > 8) data->SmartLink = CclStripParentheses(w[8]);
        if (w.size() > 9) data->ScreenLink = CclStripParentheses(w[9]);
    }
}

}  // namespace

std::vector<std::string> SplitBracketedWords(std::string_view text) {
    // Takes off one outer pair, and only when both brackets are there: "((a b))" gives "(a" and
    // "b)".
    if (text.size() >= 2 && text.front() == '(' && text.back() == ')') text = text.substr(1, text.size() - 2);
    std::vector<std::string> words;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && IsWhite(text[i])) ++i;
        const size_t start = i;
        while (i < text.size() && !IsWhite(text[i])) ++i;
        if (i > start) words.emplace_back(text.substr(start, i - start));
    }
    return words;
}

void ParseShortForm(CHangingProtocol& record, std::string_view text) {
    if (text.empty()) {
        ParseLegacyForm(record, text);
        return;
    }
    const CclTree tree(text);
    const std::optional<int32_t> level = CclGetLeadingInt(tree.Children());
    // A level outside 1 to 5 leaves the record as it was. Level 5 clears the record before filling
    // it, while the legacy form writes over the fields in place.
    if (!level || *level < 1 || *level > 5) return;
    if (*level == 5) ParseTreeForm(record, tree.Children());
    else ParseLegacyForm(record, text);
}

// Walks one cursor over the tokens: numbers, modality, layouts, then the link tail. Everything
// goes to screen 0, as this form names no screen.
void ParseLegacyForm(CHangingProtocol& record, std::string_view text) {
    SCclScan scan;
    const std::vector<std::string> tokens = CclSplitElements(text, &scan);
    if (tokens.empty()) return;
    const std::optional<int32_t> level = CclGetListInt(tokens, 0);
    if (!level || *level < 1 || *level > 4) return;
    record.level = *level;
    // At level 4 the kind follows the level number; at levels 1 to 3 the first number serves as
    // both. So "3 0 1 0" has kind 3, localizer 0 and hashmark 1, and the cursor then moves to
    // token 4.
    size_t cursor = *level == 4 ? 1 : 0;
    auto number = [&](size_t at) { return CclGetListInt(tokens, at).value_or(0); };
    const int32_t kind = number(cursor);
    // The reference stays valid while AddMonitorData works below, because the list holds screens
    // by pointer.
    CVirtualHPData& screen = record.ScreenAt(0);
    screen.ShowAllLocalizer = number(cursor + 1) == 1 ? 1 : 0;
    screen.ShowAllHasmark = number(cursor + 2) == 1 ? 1 : 0;
    cursor += 4;
    record.Detailed = 0;
    // Skips up to and including the first blank token. Without one the cursor reaches the end and
    // no layouts are read.
    if (*level == 4)
        while (cursor < tokens.size())
            if (CclIsBlankText(tokens[cursor++])) break;
    if (kind >= 3) {
        ++cursor;
        std::string joined;
        for (; cursor < tokens.size(); ++cursor) {
            joined += (joined.empty() ? "" : " ") + tokens[cursor];
            if (!tokens[cursor].empty() && tokens[cursor].back() == ']') {
                ++cursor;
                break;
            }
        }
        // "modality[" has 9 characters and "]" has 1, so "modality[CT MR]", 15 long, yields 5
        // characters from position 9: "CT MR". Below 10 characters the subtraction would wrap,
        // hence the test.
        const std::string trimmed = Trim(joined);
        // The names between "modality[" and "]", as the tree form gives them.
        record.Modality = trimmed.size() >= 10 ? Trim(std::string_view(trimmed).substr(9, trimmed.size() - 10)) : std::string();
    }
    // Only bracketed tokens count as monitors. Tokens that begin and end with "*" are passed over
    // without using up an index, so "(A)", "*x*", "(B)" fill monitors 0 and 1. Any other token
    // starts the tail.
    int32_t monitor = 0;
    for (; cursor < tokens.size(); ++cursor) {
        const std::string& token = tokens[cursor];
        if (token.empty()) break;
        if (token.front() == '(') {
            record.AddMonitorData(0, monitor++, token);
        } else if (!(token.front() == '*' && token.back() == '*')) {
            break;
        }
    }
    if (cursor >= tokens.size()) return;
    // The tail: "n smart-link-text screen-link-text", the first n characters
    // after the first blank being the smart link.
    std::string joined;
    for (size_t i = cursor; i < tokens.size(); ++i) {
        std::string token = tokens[i];
        if (i == cursor) token.erase(0, token.find_first_not_of('*') == std::string::npos ? token.size()
                                                                                         : token.find_first_not_of('*'));
        joined += (i == cursor ? "" : " ") + token;
    }
    // A negative or unreadable count is taken as 0, which gives an empty smart link.
    const int32_t length = std::max(0, CclGetListInt({joined}, 0).value_or(0));
    size_t start = joined.find(' ');
    if (start == std::string::npos) return;
    while (start < joined.size() && IsWhite(joined[start])) ++start;
    // Capped at the characters left. For "5 ab cd 7 x" with a count of 5, the smart link is "ab
    // cd", and the screen link starts at the next digit: "7 x".
    const size_t take = std::min(static_cast<size_t>(length), joined.size() - start);
    screen.SmartLink = joined.substr(start, take);
    const size_t digit = joined.find_first_of("0123456789", start + take);
    if (digit != std::string::npos) screen.ScreenLink = Trim(joined.substr(digit));
}

void CHangingProtocol::ParseMonitorData(LayoutItemMap& map, int32_t screen, CSeriesDescriptorMatcher* matcher) const {
    // A negative screen covers the whole list. An index behind the end gives an empty range: 5
    // with two screens runs from 5 to 2, so nothing is parsed.
    const size_t from = screen < 0 ? 0 : static_cast<size_t>(screen);
    const size_t to = screen < 0 ? screens.size() : std::min(screens.size(), from + 1);
    for (size_t i = from; i < to; ++i) {
        if (!screens[i]) continue;
        for (const auto& monitor : screens[i]->monitors)
            if (monitor) ParseLayoutString(monitor->layout, map, matcher);
    }
}

}  // namespace hpElements
