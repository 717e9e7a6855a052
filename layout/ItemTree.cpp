/*
 * Turns bracketed text into a tree of shared items and turns texts back into bracketed form. The
 * CclTree constructor trims its text and runs SParser, where Sequence and Group call each other
 * once per bracket level and fill one item list. A group that holds just one run of characters
 * becomes a CclString spanning its brackets, other groups become a CclTree, and callers tell them
 * apart by dynamic_cast. The writing functions choose between bare, quoted and escaped text by
 * what CclScanParentheses reports about the brackets.
 */
#include "layout/ItemTree.h"

#include <limits>

namespace {

bool IsWhite(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool IsBracket(char c) { return c == '(' || c == ')'; }

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsWhite(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsWhite(text.back())) text.remove_suffix(1);
    return text;
}

// Cut at every single whitespace character: two neighbours give an empty word.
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

// One blank goes between two texts unless a blank or a bracket already parts them: "a" and "b"
// give "a b", "(a)" and "b" give "(a)b".
std::string JoinA(const CclItemList& items) {
    std::string out;
    for (const CclItemPtr& item : items) {
        const std::string text = item->GetText();
        if (text.empty()) continue;
        if (!out.empty()) {
            const char a = out.back(), b = text.front();
            if (!IsWhite(a) && !IsBracket(a) && !IsWhite(b) && !IsBracket(b)) out += ' ';
        }
        out += text;
    }
    return out;
}

// Builds the single word that a group counts as in GetWords. Items "(a)" and "(b)" give "(a)(b)",
// which already begins with a bracket and is returned as it is; "a" and "(b)" give "(a (b) )".
std::string JoinB(const CclItemList& items) {
    std::string out;
    for (const CclItemPtr& item : items) {
        std::string text = item->GetText();
        if (text.empty()) text = "()";
        if (text.front() == '(' && !out.empty() && out.back() != ')') out += ' ';
        out += text;
    }
    if (!out.empty() && out.front() == '(') return out;
    return "(" + out + " )";
}

// s refers to the string that source owns, and each run made here copies source, so a run stays
// readable after the parser and the tree are gone.
struct SParser {
    CclSource source;
    const std::string& s;

    void Append(CclItemList& items, size_t begin, size_t end) const {
        for (size_t i = begin; i < end; ++i)
            if (!IsWhite(s[i])) {
                items.push_back(std::make_shared<CclString>(source, begin, end));
                return;
            }
    }

    // One sequence of [start, end); false for an unclosed group or, at the
    // top level, a stray ")".
    bool Sequence(size_t start, size_t end, bool inside, int depth, CclItemList& items, size_t& after) const {
        size_t segment = start;
        bool escaped = false;
        for (size_t i = start; i < end; ++i) {
            const char c = s[i];
            // The character behind a backslash is passed over unread, so "a\(b" stays one run; the
            // backslash itself remains in the run's text.
            if (escaped) {
                escaped = false;
                continue;
            }
            if (c == '\\') {
                escaped = true;
            } else if (c == '(') {
                Append(items, segment, i);
                size_t groupEnd = 0;
                // A failed group fails this level too, but the items in front of it stay in the
                // list: "a (b" yields the run "a ".
                if (!Group(i, end, depth + 1, items, groupEnd)) {
                    after = end;
                    return false;
                }
                segment = groupEnd;
                i = groupEnd - 1;
            } else if (c == ')') {
                Append(items, segment, i);
                after = i + 1;
                // Inside a group this bracket is the expected end; at the top level it stops the
                // parse, so "a) b" keeps "a" and drops the rest.
                return inside;
            }
        }
        Append(items, segment, end);
        after = end;
        return !inside;
    }

    bool Group(size_t open, size_t end, int depth, CclItemList& items, size_t& after) const {
        // Deeper than the cap reads as a group that never closes.
        if (depth > kCclMaxDepth) return false;
        CclItemList inner;
        if (!Sequence(open + 1, end, true, depth, inner, after)) return false;
        // "(a b)" becomes one string with its brackets, and so does "((a b))", because its inner
        // group has collapsed first. "()" and "(a (b))" become trees.
        if (inner.size() == 1)
            if (dynamic_cast<const CclString*>(inner.front().get())) {
                items.push_back(std::make_shared<CclString>(source, open, after));
                return true;
            }
        items.push_back(std::make_shared<CclTree>(source, std::move(inner)));
        return true;
    }
};

}  // namespace

// ---- CclString

bool CclString::IsEmpty() const {
    for (char c : View())
        if (!IsWhite(c)) return false;
    return true;
}

std::string CclString::GetInnerText() const {
    const std::string_view text = View();
    if (m_end < m_source->size() && !text.empty() && text.front() == '(' && (*m_source)[m_end] == ')' &&
        text.size() >= 2)
        return std::string(text.substr(1, text.size() - 2));
    return std::string(text);
}

std::vector<std::string> CclString::GetWords() const {
    const std::string_view text = View();
    if (!text.empty() && text.front() == '(') return {std::string(text)};
    return CutAtEachWhite(Trim(text));
}

// A run answers with a copy of itself, so the constructor and CclGetItemChildren can descend
// without asking for the item's kind.
CclItemList CclString::GetChildren() const { return {std::make_shared<CclString>(*this)}; }

// Neither blanks nor a sign are skipped: " 5" and "-5" are absent, "12ab" gives 12.
std::optional<int32_t> CclString::ToInt() const {
    const std::string_view text = View();
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        value = value * 10 + (c - '0');
        if (value > std::numeric_limits<int32_t>::max()) return std::nullopt;
    }
    return static_cast<int32_t>(value);
}

// ---- CclTree

CclTree::CclTree(std::string_view text) : m_source(std::make_shared<const std::string>(text)) {
    const std::string& s = *m_source;
    size_t begin = 0, end = s.size();
    while (begin < end && IsWhite(s[begin])) ++begin;
    while (end > begin && IsWhite(s[end - 1])) --end;
    SParser parser{m_source, s};
    size_t after = 0;
    // The return value is not used: a text that breaks off keeps the items read up to that point.
    parser.Sequence(begin, end, false, 0, m_children, after);
    // A sole outer group is opened, so "((a)(b))" has the children "(a)" and "(b)" rather than one
    // tree holding both.
    if (m_children.size() == 1) m_children = m_children.front()->GetChildren();
}

std::string CclTree::GetText() const { return "(" + JoinA(m_children) + ")"; }
std::string CclTree::GetInnerText() const { return JoinA(m_children); }
std::vector<std::string> CclTree::GetWords() const { return {JoinB(m_children)}; }

// ---- writing side

SCclScan CclScanParentheses(std::string_view text) {
    SCclScan scan;
    int64_t depth = 0, groups = 0;
    bool escaped = false;
    for (char c : text) {
        if (escaped) {
            escaped = false;
            continue;
        }
        if (c == '\\') {
            escaped = true;
            scan.hasBackslash = true;
        } else if (c == '(') {
            ++depth;
            scan.hasBrackets = true;
        } else if (c == ')') {
            scan.hasBrackets = true;
            if (depth == 1) ++groups;
            if (--depth < 0) {
                scan.balanced = false;
                scan.severalGroups = false;
                return scan;
            }
        }
    }
    scan.balanced = depth == 0;
    scan.severalGroups = groups > 1;
    return scan;
}

std::string CclEscape(std::string_view text) {
    const SCclScan scan = CclScanParentheses(text);
    if (scan.balanced && !scan.hasBackslash) return std::string(text);
    std::string out;
    out.reserve(text.size() + 8);
    for (char c : text) {
        if (c == '\\' || (!scan.balanced && IsBracket(c))) out += '\\';
        out += c;
    }
    return out;
}

std::string CclQuote(std::string_view text) { return "(" + CclEscape(text) + ")"; }

bool CclIsSingleElement(std::string_view text) {
    if (text.empty()) return true;
    int64_t depth = 0;
    bool group = false, word = false, escaped = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (escaped) {
            escaped = false;
            continue;
        }
        if (c == '\\') {
            escaped = true;
            if (depth == 0) word = true;
            continue;
        }
        if (depth == 0) {
            if (IsWhite(c)) return false;
            if (c == '(') {
                if (i != 0) return false;
                group = true;
                ++depth;
            } else if (c == ')') {
                return false;
            } else {
                word = true;
            }
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            --depth;
        }
    }
    // An open group is refused here, and so is a word directly behind a closed one, as in "(a)b";
    // a top-level blank or a second group has already returned false above.
    return depth == 0 && !(group && word);
}

// The result is never empty, as CclJoinList needs when it reads the first character: blank text
// becomes "()", "a b" becomes "(a b)", and "abc" stays bare.
std::string CclQuoteElement(std::string_view text) {
    const std::string_view trimmed = Trim(text);
    if (!trimmed.empty() && CclIsSingleElement(trimmed)) {
        const SCclScan scan = CclScanParentheses(trimmed);
        if (scan.balanced && !scan.severalGroups) return std::string(trimmed);
    }
    return CclQuote(trimmed);
}

std::string CclJoinList(const std::vector<std::string>& entries) {
    std::string joined;
    bool first = true;
    for (const std::string& entry : entries) {
        const std::string quoted = CclQuoteElement(entry);
        // No blank is needed between ")" and "(": the entries "a b", "c d" and "e" give "((a b)(c
        // d) e)".
        if (!first && !(quoted.front() == '(' && !joined.empty() && joined.back() == ')')) joined += ' ';
        joined += quoted;
        first = false;
    }
    return CclQuote(joined);
}

std::vector<std::string> CclSplitElements(std::string_view text, SCclScan* scanOut) {
    std::vector<std::string> elements;
    if (text.empty()) {
        if (scanOut) *scanOut = SCclScan{true, false, false, false};
        return elements;
    }
    const SCclScan scan = CclScanParentheses(text);
    if (scanOut) *scanOut = scan;
    // The depth at which the elements lie: 1 when one pair of brackets encloses the whole text,
    // else 0. Both "((a b) c)" and "(a b) c" therefore split into "(a b)" and "c".
    const int64_t base = scan.balanced && !scan.severalGroups && text.front() == '(' && text.back() == ')' ? 1 : 0;
    bool collect = base == 0 && !IsWhite(text.front());
    std::string current;
    int64_t depth = 0;
    auto flush = [&] {
        if (!current.empty()) elements.push_back(std::move(current));
        current.clear();
    };
    for (char c : text) {
        const bool starts =
            (depth == base && (!collect || c == '(') && c != ' ' && c != ')') || (collect && current.empty());
        // In "ab(c)" the bracket ends "ab" and starts the next element at once, which is why a
        // start during collection also counts as an end and collect then takes the value of
        // starts.
        const bool ends = (depth == base && collect && (c == ' ' || c == ')')) || (starts && collect);
        if (ends) {
            flush();
            collect = starts;
        } else if (starts) {
            collect = true;
        }
        if (collect) current += c;
        if (c == '(') {
            ++depth;
        } else if (c == ')') {
            --depth;
            if (depth == base && collect) {
                flush();
                collect = starts;
            }
        }
    }
    flush();
    return elements;
}

// Brackets count as blank here, so "()" is blank text, although a CclTree made from it answers
// false to IsBlank.
bool CclIsBlankText(std::string_view text) {
    for (char c : text)
        if (!IsWhite(c) && !IsBracket(c)) return false;
    return true;
}

std::string CclStripParentheses(std::string_view text) {
    if (text.size() >= 2 && text.front() == '(' && text.back() == ')') return std::string(text.substr(1, text.size() - 2));
    return std::string(text);
}

// ---- reading side

std::optional<int32_t> CclGetListInt(const std::vector<std::string>& list, size_t index) {
    if (index >= list.size()) return std::nullopt;
    std::string_view text = list[index];
    while (!text.empty() && IsWhite(text.front())) text.remove_prefix(1);
    // Unlike ToInt, this reader accepts leading blanks and a sign; what follows the digits is
    // ignored, so " -12px" gives -12.
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        value = value * 10 + (c - '0');
        // The negative side reaches one further, so "-2147483648" is read while "2147483648" is
        // absent.
        if (value > static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + (negative ? 1 : 0)) return std::nullopt;
    }
    return static_cast<int32_t>(negative ? -value : value);
}

std::optional<std::string> CclGetListString(const std::vector<std::string>& list, size_t index) {
    if (index >= list.size()) return std::nullopt;
    return list[index];
}

std::optional<int32_t> CclGetLeadingInt(const CclItemList& items) {
    if (items.empty()) return std::nullopt;
    const auto* text = dynamic_cast<const CclString*>(items.front().get());
    return text ? text->ToInt() : std::nullopt;
}

std::optional<std::string> CclGetItemInnerText(const CclItemList& items, size_t index) {
    if (index >= items.size()) return std::nullopt;
    return items[index]->GetInnerText();
}

// Taking an optional list lets lookups be nested: once one level is absent, so are all below it.
std::optional<CclItemList> CclGetItemChildren(const std::optional<CclItemList>& items, size_t index) {
    if (!items || index >= items->size()) return std::nullopt;
    return (*items)[index]->GetChildren();
}

// Kept items close up, so their indexes can change. A list of blank runs gives an empty list,
// which differs from an absent one.
std::optional<CclItemList> CclDropBlankItems(const std::optional<CclItemList>& items) {
    if (!items) return std::nullopt;
    CclItemList kept;
    for (const CclItemPtr& item : *items)
        if (!item->IsBlank()) kept.push_back(item);
    return kept;
}

// A run can give several words and a tree gives one, so positions in the result do not follow
// positions in items.
std::vector<std::string> CclCollectWords(const CclItemList& items) {
    std::vector<std::string> words;
    for (const CclItemPtr& item : items) {
        std::vector<std::string> more = item->GetWords();
        words.insert(words.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    }
    return words;
}
