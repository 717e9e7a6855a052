/*
 * Cuts layout text into marker blocks and the plain stretches between them, and reads the entries
 * of a series list. The splitter goes from the end of one block to the next marker, while the
 * block itself works out where it ends from the length it reads. The series list takes another
 * path, through a parsed tree.
 */
#include "layout/GridIntervals.h"

#include <algorithm>
#include <limits>

#include "layout/ItemTree.h"

namespace {
bool IsWhite(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
}  // namespace

// With the marker "i", the text "i9 container57" gives the length 9; the blank after it is skipped
// and the content is "container".
CNamedGridStringInterval::CNamedGridStringInterval(const CStringInterval& parentRange, std::string_view marker,
                                                   const char* at)
    : CStringInterval(at, at), parent(parentRange), name(marker) {
    const char* p = std::min(at + marker.size(), parent.end);
    // Without digits, blanks and a sign that were passed over are given back, and the content is
    // empty.
    const char* digitsEnd = p;
    // A decimal length as strtol reads it: blanks, a sign, digits (held to 32 bits).
    const char* q = p;
    while (q < parent.end && IsWhite(*q)) ++q;
    bool negative = false;
    if (q < parent.end && (*q == '-' || *q == '+')) negative = *q++ == '-';
    int64_t value = 0;
    const char* digits = q;
    while (q < parent.end && *q >= '0' && *q <= '9') {
        // Holding the value at 2^31 keeps the next multiplication by ten within 64 bits, however
        // many digits follow.
        value = std::min<int64_t>(value * 10 + (*q - '0'), static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + 1);
        ++q;
    }
    if (q > digits) {
        m_lengthRead = true;
        m_length = negative ? -value : std::min<int64_t>(value, std::numeric_limits<int32_t>::max());
        digitsEnd = q;
    }
    contentBegin = digitsEnd;
    if (contentBegin < parent.end && *contentBegin == ' ') ++contentBegin;
    const int64_t room = parent.end - contentBegin;
    // A length larger than the remaining text stops at the parent's end.
    end = contentBegin + std::clamp<int64_t>(m_length, 0, room);
}

// The intervals follow each other without gaps, so joining their outer texts gives the whole range
// again.
void GridIntervalSplitter::Split() {
    intervals.clear();
    const char* position = range.begin;
    const std::string_view text(range.begin, static_cast<size_t>(range.end - range.begin));
    while (position < range.end) {
        const size_t from = static_cast<size_t>(position - range.begin);
        // An empty marker matches where the scan stands: "3 abc2 de" yields blocks with the
        // contents "abc" and "de".
        const size_t hit = marker.empty() ? from : text.find(marker, from);
        if (hit == std::string_view::npos) break;
        const char* at = range.begin + hit;
        auto named = std::make_shared<CNamedGridStringInterval>(range, marker, at);
        // An empty marker without a length would be found here again without
        // end, and a negative length would end before its marker: the rest
        // is then one plain interval.
        if (named->NegativeLength() || (marker.empty() && !named->HasLength())) {
            intervals.push_back(std::make_shared<CStringInterval>(position, range.end));
            return;
        }
        if (position < at) intervals.push_back(std::make_shared<CStringInterval>(position, at));
        // The search resumes behind the block, so a marker inside its content starts no block of
        // its own.
        position = named->end;
        intervals.push_back(std::move(named));
    }
    if (position < range.end) intervals.push_back(std::make_shared<CStringInterval>(position, range.end));
}

void ReadContainerSeriesList(
    std::string_view text, bool withDescriptions,
    const std::function<void(int32_t n, int32_t index, const std::optional<std::string>& description)>& entry) {
    const CclTree tree(text);
    const CclItemList& children = tree.Children();
    for (size_t i = 1; i < children.size(); ++i) {
        const CclItemList elements = children[i]->GetChildren();
        if (elements.empty()) continue;
        const std::string numbers = elements[0]->GetInnerText();
        std::vector<std::string> words;
        size_t start = 0;
        // The extra step past the last character closes a word that ends with the text: "12 3"
        // gives both 12 and 3.
        for (size_t k = 0; k <= numbers.size(); ++k)
            if (k == numbers.size() || IsWhite(numbers[k])) {
                if (k > start) words.push_back(numbers.substr(start, k - start));
                start = k + 1;
            }
        const std::optional<int32_t> n = CclGetListInt(words, 0), index = CclGetListInt(words, 1);
        if (!n || !index) continue;
        std::optional<std::string> description;
        if (withDescriptions) description = CclGetItemInnerText(elements, 1);
        entry(*n, *index, description);
    }
}
