/*
 * Lexes the text one token at a time and tracks nesting with a depth counter alone. ReadElement
 * takes a start tag and hands its id to the callback, which reads a value or loops over AtEnd and
 * nested ReadElement calls; what the callback leaves unread is drained afterwards. The stack of
 * entry depths tells AtEnd and the value readers where the innermost element ends. AtEnd may have
 * to lex a token to find out, and NextToken gives that token out later. Once an error is set,
 * ReadElement fails and AtEnd answers true.
 */
#include "settings/XMLDataReader.h"

#include <charconv>
#include <cstring>

#include "settings/TagLookUpTable.h"

namespace {
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }
}  // namespace

CXMLDataReader::CXMLDataReader(std::string_view text) : m_data(text.data()), m_length(text.size()) {
    m_token.reserve(128);
    // A settings file saved by another tool may open with a byte-order mark and
    // an XML declaration; skip them so that the elements after them are read.
    size_t i = 0;
    if (m_length >= 3 && std::memcmp(m_data, "\xEF\xBB\xBF", 3) == 0) i = 3;
    size_t j = i;
    while (j < m_length && IsBlank(m_data[j])) ++j;
    // The character after "<?xml" is checked so that a longer name such as "<?xml-stylesheet" is
    // not taken for the declaration. A declaration without "?>" uses up the whole text.
    if (m_length - j >= 5 && std::memcmp(m_data + j, "<?xml", 5) == 0 &&
        (m_length - j == 5 || IsBlank(m_data[j + 5]) || m_data[j + 5] == '?')) {
        std::string_view rest(m_data + j, m_length - j);
        size_t end = rest.find("?>");
        i = end == std::string_view::npos ? m_length : j + end + 2;
    }
    m_cur = m_position = i;
}

void CXMLDataReader::SkipComments() {
    // m_cur never passes m_length, so the unsigned subtraction cannot wrap. The loop takes
    // comments that follow each other directly.
    while (m_length - m_cur >= 4 && std::memcmp(m_data + m_cur, "<!--", 4) == 0) {
        std::string_view rest(m_data + m_cur + 4, m_length - m_cur - 4);
        size_t end = rest.find("-->");
        // Four for the opening mark and three for the closing one: "<!--x-->" has end == 1 and
        // moves m_cur by 8. An unclosed comment runs to the end of the data.
        m_cur = end == std::string_view::npos ? m_length : m_cur + 4 + end + 3;
    }
}

// Lexes one token at the current position into m_token / m_kind.
bool CXMLDataReader::LexToken(bool skipText) {
    SkipComments();
    if (skipText) {
        while (m_cur < m_length) {
            if (m_data[m_cur] == '<') {
                size_t before = m_cur;
                SkipComments();
                // No comment began at this '<', so it opens a tag and the skipping stops.
                if (m_cur == before) break;
            } else {
                ++m_cur;
            }
        }
    }
    if (m_cur >= m_length) {
        m_error = kDataErrorTruncated;
        m_token.clear();
        m_kind = Kind::None;
        return false;
    }
    const char* p = m_data + m_cur;
    const size_t rest = m_length - m_cur;
    if (*p == '<') {
        const void* close = std::memchr(p, '>', rest);
        if (!close) {
            // A tag cut off by the end of the data.
            m_cur = m_length;
            m_error = kDataErrorTruncated;
            m_token.clear();
            m_kind = Kind::None;
            return false;
        }
        const size_t len = static_cast<size_t>(static_cast<const char*>(close) - p) + 1;
        m_cur += len;
        m_selfClosing = false;
        // The name in an end tag is dropped, since the depth alone says which element it closes.
        if (len >= 2 && p[1] == '/') {
            m_kind = Kind::End;
            m_token.clear();
        } else {
            m_kind = Kind::Start;
            size_t nameLen = len - 2;
            // For "<a/>" len is 4, nameLen starts at 2 and becomes 1, which leaves "a". Everything
            // between the brackets counts as the name; attributes are not split off.
            if (nameLen > 0 && p[len - 2] == '/') {
                --nameLen;
                m_selfClosing = true;
            }
            m_token.assign(p + 1, nameLen);
        }
    } else {
        const void* open = std::memchr(p, '<', rest);
        // Text stops at any '<', also that of a comment, so "a<!--x-->b" comes out as two text
        // tokens.
        const size_t len = open ? static_cast<size_t>(static_cast<const char*>(open) - p) : rest;
        m_cur += len;
        m_kind = Kind::Text;
        m_token.assign(p, len);
    }
    return true;
}

// Takes the next token: a look-ahead, a pending end, or a freshly lexed one.
bool CXMLDataReader::NextToken(bool skipText) {
    // The look-ahead token is still in m_token and m_kind; only its depth and position were held
    // back.
    if (m_lookAhead) {
        m_lookAhead = false;
        m_depth = m_lookAheadDepth;
        m_position = m_lookAheadPosition;
        // The pending end is set only now, when the tag is really taken. Set during the
        // look-ahead, it would make IsEmptyElement answer for the enclosing element.
        if (m_kind == Kind::Start && m_selfClosing) m_pendingEnd = true;
        return true;
    }
    // "<a/>" gives a start and then this made-up end, so callers see the same two tokens as for
    // "<a></a>".
    if (m_pendingEnd) {
        m_pendingEnd = false;
        --m_depth;
        m_kind = Kind::End;
        m_token.clear();
        return true;
    }
    if (!LexToken(skipText)) return false;
    if (m_kind == Kind::Start) {
        ++m_depth;
        if (m_selfClosing) m_pendingEnd = true;
    } else if (m_kind == Kind::End) {
        --m_depth;
    }
    m_position = m_cur;
    return true;
}

// A null callback skips the element with all its content. The table is looked up before any token
// is taken, so an object without one leaves the position unchanged. In "<a>5</a>" read from depth
// 0, the start tag raises the depth to 1, the callback takes "5", and the drain loop takes the end
// tag back to 0.
bool CXMLDataReader::ReadElement(IDataReaderCallback* callback) {
    ITagLookUpTable* table = nullptr;
    if (callback) {
        table = TableOf(*callback);
        if (!table) {
            m_error = kDataErrorNoTable;
            return false;
        }
    }
    if (m_error) return false;
    // Callbacks call back into this method for child elements, so this limit also bounds the
    // recursion.
    if (m_entryDepths.size() >= kMaxDataNesting) {
        m_error = kDataErrorTooDeep;
        return false;
    }
    const int entry = m_depth;
    m_entryDepths.push_back(entry);
    // Pops the entry depth on every way out, including an exception from the callback.
    struct Pop {
        std::vector<int>& v;
        ~Pop() { v.pop_back(); }
    } pop{m_entryDepths};

    if (!NextToken(true) || m_error) return false;
    if (callback) {
        // The value -2 stands for a token that is no start tag, such as text that AtEnd had
        // already looked ahead to.
        const int32_t tag = m_kind == Kind::Start ? table->FindTag(m_token) : -2;
        callback->OnElement(*this, tag);
    }
    if (m_error) return false;
    if (m_lookAhead) NextToken(false);
    // Unread children and text are passed over here. If the callback ignores "<a><b/></a>", the
    // depth goes 1, 2, 1, 0.
    while (m_depth != entry) {
        if (!NextToken(false) || m_error) return false;
    }
    return true;
}

// Finds the depth that the next token would lead to and compares it with the depth at which the
// innermost ReadElement began. If they are equal the element is over and the token is consumed;
// otherwise it stays for NextToken. Repeated calls after the end keep answering true.
bool CXMLDataReader::AtEnd() {
    if (m_error) return true;
    if (m_entryDepths.empty()) return true;
    const int inner = m_entryDepths.back();
    int next;
    if (m_lookAhead) {
        next = m_lookAheadDepth;
    } else if (m_pendingEnd) {
        next = m_depth - 1;
    } else if (m_depth != inner) {
        const int before = m_depth;
        // Data that breaks off also answers true, so a loop over AtEnd stops; the error is set by
        // then.
        if (!LexToken(false)) return true;
        next = before + (m_kind == Kind::Start ? 1 : m_kind == Kind::End ? -1 : 0);
        m_lookAhead = true;
        // Kept apart because m_depth must go on describing the last token taken.
        m_lookAheadDepth = next;
        m_lookAheadPosition = m_cur;
    } else {
        next = m_depth;
    }
    if (next != inner) return false;
    // Commit: the token ends the element being read. The position stays where
    // it was, so that the bytes of an element's content can be copied out.
    if (m_lookAhead) {
        m_lookAhead = false;
        if (m_kind == Kind::Start && m_selfClosing) m_pendingEnd = true;
    } else if (m_pendingEnd) {
        m_pendingEnd = false;
    }
    m_depth = next;
    return true;
}

void CXMLDataReader::TakeValueToken() {
    // An element that has already ended gives no more tokens, so a value read cannot eat into the
    // element after it.
    if (m_entryDepths.empty() || m_depth == m_entryDepths.back()) return;
    if (!NextToken(false)) m_kind = Kind::None;
}

// In "<a>xy</a>" the position is 3 after the start tag and 5 after the text. AtEnd leaves it at 5
// although m_cur is already 9, so LengthFrom(3) is 2 and the end tag is not counted.
size_t CXMLDataReader::LengthFrom(size_t position) const {
    return position <= m_position ? m_position - position : 0;
}

void CXMLDataReader::CopyFrom(std::string& dest, size_t position) const {
    if (position > m_position) {
        dest.clear();
        return;
    }
    dest.assign(m_data + position, m_position - position);
}

// The result refers to a member that the next call overwrites. An empty element gives an empty
// string.
const std::string& CXMLDataReader::ReadTextToken() {
    TakeValueToken();
    if (m_kind == Kind::Text)
        DecodeNarrow(m_token, m_narrow);
    else
        m_narrow = m_token;  // a start tag gives its name; an end tag nothing
    return m_narrow;
}

const std::u16string& CXMLDataReader::ReadWideTextToken() {
    TakeValueToken();
    if (m_kind == Kind::Text) {
        DecodeWide(m_token, m_wide);
    } else {
        m_wide.clear();
        for (char c : m_token) m_wide.push_back(static_cast<unsigned char>(c));
    }
    return m_wide;
}

double CXMLDataReader::ReadDouble() {
    TakeValueToken();
    const char* p = m_token.data();
    const char* end = p + m_token.size();
    while (p < end && IsBlank(*p)) ++p;
    // std::from_chars accepts neither leading blanks nor a plus sign, so both are stepped over
    // first. Text that is no number, or is out of range, gives 0.0.
    if (p < end && *p == '+') ++p;
    double value = 0.0;
    auto res = std::from_chars(p, end, value);
    return res.ec == std::errc() ? value : 0.0;
}

// Optional blanks and sign, then decimal digits; the value wraps, so the low
// bits of anything written with %d, %u, %lld or %llu come back unchanged.
uint64_t CXMLDataReader::ParseDecimal() const {
    // Reading stops at the first non-digit: "12ab" gives 12 and an empty token gives 0. "-5" wraps
    // to 18446744073709551611, whose low 32 bits are those of the int32_t value -5.
    const char* p = m_token.data();
    const char* end = p + m_token.size();
    while (p < end && IsBlank(*p)) ++p;
    bool negative = false;
    if (p < end && (*p == '-' || *p == '+')) negative = *p++ == '-';
    uint64_t value = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) value = value * 10 + static_cast<uint64_t>(*p - '0');
    return negative ? 0 - value : value;
}

uint32_t CXMLDataReader::ReadUInt32() {
    TakeValueToken();
    return static_cast<uint32_t>(ParseDecimal());
}

uint64_t CXMLDataReader::ReadUInt64() {
    TakeValueToken();
    return ParseDecimal();
}

namespace {

// Decodes one reference starting at raw[i] == '&'; returns the unit (or -1 for
// none) and moves i past the reference's ";" (or to the end).
int32_t DecodeReference(std::string_view raw, size_t& i) {
    const size_t n = raw.size();
    // Gives the index just past the next ';' at or after from, or the end of the text if there is
    // none.
    auto endFrom = [&](size_t from) {
        if (from >= n) return n;
        size_t semi = raw.find(';', from);
        return semi == std::string_view::npos ? n : semi + 1;
    };
    // Reads past the end as a zero character, so that a reference cut short needs no bounds checks
    // below.
    auto at = [&](size_t k) { return k < n ? raw[k] : '\0'; };
    int32_t unit;
    size_t next;
    const char c1 = at(i + 1);
    if (c1 == '#') {
        uint32_t value = 0;
        size_t k = i + 2;
        for (; k < n && raw[k] != ';'; ++k) value = value * 10 + static_cast<uint32_t>(raw[k] - 48);
        unit = static_cast<int32_t>(value & 0xFFFF);
        next = k < n ? k + 1 : n;
    } else if (c1 == 'a' && at(i + 2) == 'm') {
        unit = '&';
        next = endFrom(i + 4);
    } else if (c1 == 'a' && at(i + 2) == 'p') {
        unit = '\'';
        next = endFrom(i + 4);
    } else if (c1 == 'a') {
        unit = -1;
        next = endFrom(i + 1);
    } else if (c1 == 'g') {
        unit = '>';
        next = endFrom(i + 3);
    } else if (c1 == 'l') {
        unit = '<';
        next = endFrom(i + 3);
    } else if (c1 == 'q') {
        unit = '"';
        next = endFrom(i + 5);
    } else {
        unit = ' ';
        next = endFrom(i + 1);
    }
    i = next;
    return unit;
}

// Decodes one character at raw[i]; returns the unit, -1 for a reference that
// gives nothing, or -2 when an incomplete sequence ends the text.
template <typename Sink>
void DecodeText(std::string_view raw, Sink&& sink) {
    // The whole text is decoded here: each unit goes to sink with a flag saying whether it came
    // from a reference, and a reference that gives nothing makes no call. C3 A9 becomes (3 << 6) |
    // 0x29, which is 0xE9.
    const size_t n = raw.size();
    size_t i = 0;
    while (i < n) {
        const auto b = static_cast<unsigned char>(raw[i]);
        if (b == '&') {
            int32_t unit = DecodeReference(raw, i);
            if (unit >= 0) sink(static_cast<uint32_t>(unit), true);
            continue;
        }
        auto f = [&](size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(raw[i + k])) & 0x3F; };
        if (b < 0x80) {
            sink(b, false);
            ++i;
        } else if ((b & 0xE0) == 0xC0) {
            // A sequence cut off by the end of the text is dropped and decoding ends.
            if (i + 1 >= n) return;
            sink(((b & 0x1Fu) << 6) | f(1), false);
            i += 2;
        } else if ((b & 0xF0) == 0xE0) {
            if (i + 2 >= n) return;
            sink(((b & 0x0Fu) << 12) | (f(1) << 6) | f(2), false);
            i += 3;
        } else if ((b & 0xF8) == 0xF0) {
            if (i + 3 >= n) return;
            // Text is held in 16-bit units: only the low 16 bits are kept.
            sink(((f(1) & 0x0F) << 12) | (f(2) << 6) | f(3), false);
            i += 4;
        } else {
            sink(b, false);  // a stray byte stands for U+0080 to U+00FF
            ++i;
        }
    }
}

}  // namespace

void CXMLDataReader::DecodeNarrow(std::string_view raw, std::string& out) {
    out.clear();
    out.reserve(raw.size());
    DecodeText(raw, [&](uint32_t unit, bool reference) {
        // A reference keeps its low byte, while a directly encoded character above 0xFF becomes
        // '?'. So "&#8364;" (0x20AC) gives the byte 0xAC, but the same character as UTF-8 gives
        // '?'.
        if (reference) unit &= 0xFF;
        out.push_back(unit <= 0xFF ? static_cast<char>(unit) : '?');
    });
}

void CXMLDataReader::DecodeWide(std::string_view raw, std::u16string& out) {
    out.clear();
    out.reserve(raw.size());
    DecodeText(raw, [&](uint32_t unit, bool) { out.push_back(static_cast<char16_t>(unit)); });
}
