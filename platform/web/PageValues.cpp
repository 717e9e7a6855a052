/*
 * Parses the JSON arrays a page posts into SPageValue lists, and writes single texts back as JSON
 * strings. ReadPageValueList drives one CReader over the text; its cursor only moves forward and
 * the first failure ends the whole read, so no step has to restore the cursor or a half-filled
 * output. ReadPageAnswer and ReadExternalCall build on that list and add demands on its length and
 * first entries. A well-formed number, null or text that SPageValue cannot carry becomes Other
 * instead of an error, so it does not cost the rest of the array.
 */
#include "platform/web/PageValues.h"

#include <cmath>
#include <cstdlib>

namespace web {

namespace {

// The cursor m_at never passes m_text.size(). Word and Hex4 rely on it: substr throws beyond the
// end, and the unsigned subtraction would wrap. The reader does not own the bytes, so the text
// must outlive it.
class CReader {
public:
    explicit CReader(std::string_view text) : m_text(text) {}

    bool AtEnd() {
        SkipSpace();
        return m_at == m_text.size();
    }
    bool Take(char c) {
        SkipSpace();
        if (m_at < m_text.size() && m_text[m_at] == c) {
            ++m_at;
            return true;
        }
        return false;
    }
    bool Peek(char c) {
        SkipSpace();
        return m_at < m_text.size() && m_text[m_at] == c;
    }

    // One plain value; false for a form that is not one.
    bool Value(SPageValue& out) {
        SkipSpace();
        if (m_at >= m_text.size()) return false;
        const char c = m_text[m_at];
        if (c == '"') {
            std::string text;
            bool tooLong = false;
            if (!String(text, tooLong)) return false;
            out = tooLong ? SPageValue::Other() : SPageValue::Text(std::move(text));
            return true;
        }
        // Word compares a prefix only, so truex passes here; the list reader then finds neither a
        // comma nor a bracket and refuses the array.
        if (Word("true")) return out = SPageValue::Bool(true), true;
        if (Word("false")) return out = SPageValue::Bool(false), true;
        if (Word("null")) return out = SPageValue::Other(), true;
        if (c == '-' || (c >= '0' && c <= '9')) return Number(out);
        return false;
    }

private:
    void SkipSpace() {
        while (m_at < m_text.size() &&
               (m_text[m_at] == ' ' || m_text[m_at] == '\t' || m_text[m_at] == '\n' || m_text[m_at] == '\r'))
            ++m_at;
    }
    bool Word(std::string_view word) {
        if (m_text.substr(m_at, word.size()) != word) return false;
        m_at += word.size();
        return true;
    }
    // JSON's number grammar; a whole number within 32 bits is Int, any
    // other number Other.
    bool Number(SPageValue& out) {
        const size_t start = m_at;
        if (m_text[m_at] == '-') ++m_at;
        if (m_at >= m_text.size()) return false;
        // A leading zero stands alone: in 01 the number ends after 0, and the leftover 1 makes the
        // list reader fail.
        if (m_text[m_at] == '0') {
            ++m_at;
        } else if (m_text[m_at] >= '1' && m_text[m_at] <= '9') {
            while (m_at < m_text.size() && m_text[m_at] >= '0' && m_text[m_at] <= '9') ++m_at;
        } else {
            return false;
        }
        bool whole = true;
        if (m_at < m_text.size() && m_text[m_at] == '.') {
            ++m_at;
            if (!Digits()) return false;
            whole = false;
        }
        if (m_at < m_text.size() && (m_text[m_at] == 'e' || m_text[m_at] == 'E')) {
            ++m_at;
            if (m_at < m_text.size() && (m_text[m_at] == '+' || m_text[m_at] == '-')) ++m_at;
            if (!Digits()) return false;
            whole = false;
        }
        const std::string_view digits = m_text.substr(start, m_at - start);
        // Eleven characters are enough for the longest number that fits, -2147483648, and keep
        // strtoll far from overflow. The written form decides, so 1.0 and 1e2 are Other although
        // their values are whole.
        if (!whole || digits.size() > 11) {
            out = SPageValue::Other();
            return true;
        }
        // The view has no terminating zero of its own, so strtoll gets a copy.
        const long long value = std::strtoll(std::string(digits).c_str(), nullptr, 10);
        if (value < INT32_MIN || value > INT32_MAX)
            out = SPageValue::Other();
        else
            out = SPageValue::Int(int32_t(value));
        return true;
    }
    bool Digits() {
        const size_t start = m_at;
        while (m_at < m_text.size() && m_text[m_at] >= '0' && m_text[m_at] <= '9') ++m_at;
        return m_at > start;
    }
    bool Hex4(unsigned& out) {
        if (m_text.size() - m_at < 4) return false;
        out = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = m_text[m_at++];
            out <<= 4;
            if (c >= '0' && c <= '9')
                out |= unsigned(c - '0');
            else if (c >= 'a' && c <= 'f')
                out |= unsigned(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                out |= unsigned(c - 'A' + 10);
            else
                return false;
        }
        return true;
    }
    // Expects a code up to 0x10FFFF that is no surrogate; String settles both before it calls. For
    // example 0xE9 takes two bytes, 0xC0 | 3 and 0x80 | 0x29, which is C3 A9.
    static void PutUtf8(std::string& to, unsigned code) {
        if (code < 0x80) {
            to += char(code);
        } else if (code < 0x800) {
            to += char(0xC0 | (code >> 6));
            to += char(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            to += char(0xE0 | (code >> 12));
            to += char(0x80 | ((code >> 6) & 0x3F));
            to += char(0x80 | (code & 0x3F));
        } else {
            to += char(0xF0 | (code >> 18));
            to += char(0x80 | ((code >> 12) & 0x3F));
            to += char(0x80 | ((code >> 6) & 0x3F));
            to += char(0x80 | (code & 0x3F));
        }
    }
    // The length of a well-formed UTF-8 sequence at m_at, 0 for none.
    size_t Utf8Length() const {
        const auto byte = [&](size_t i) { return static_cast<unsigned char>(m_text[m_at + i]); };
        const size_t left = m_text.size() - m_at;
        const unsigned first = byte(0);
        size_t length;
        unsigned code;
        // C0 and C1 could start only overlong forms of ASCII, and F5 upwards only codes past
        // 0x10FFFF, so none of them counts as a first byte.
        if (first >= 0xC2 && first <= 0xDF) {
            length = 2;
            code = first & 0x1F;
        } else if (first >= 0xE0 && first <= 0xEF) {
            length = 3;
            code = first & 0x0F;
        } else if (first >= 0xF0 && first <= 0xF4) {
            length = 4;
            code = first & 0x07;
        } else {
            return 0;
        }
        if (left < length) return 0;
        for (size_t i = 1; i < length; ++i) {
            if ((byte(i) & 0xC0) != 0x80) return 0;
            code = (code << 6) | (byte(i) & 0x3F);
        }
        // The first byte alone does not rule out every bad form: E0 80 80 decodes to 0, which is
        // overlong, and ED A0 80 to 0xD800, a surrogate.
        if ((length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
            (length == 4 && (code < 0x10000 || code > 0x10FFFF)))
            return 0;
        return length;
    }
    // Starts on the opening quote and, on success, ends just past the closing one. A text over the
    // limit is still parsed to its end, so that the values after it can be read and a bad escape
    // inside it still fails the array.
    bool String(std::string& out, bool& tooLong) {
        ++m_at;  // the opening quote
        while (m_at < m_text.size()) {
            const unsigned char c = static_cast<unsigned char>(m_text[m_at]);
            if (c == '"') {
                ++m_at;
                if (out.size() > kMaxPageText) tooLong = true;
                if (tooLong) out.clear();
                return true;
            }
            if (c < 0x20) return false;
            // Dropping the bytes each time they pass the limit bounds the memory, while tooLong
            // remembers that it happened. The test runs before each character, so out goes over by
            // four bytes at most; a text of exactly kMaxPageText bytes is kept.
            if (out.size() > kMaxPageText) {
                tooLong = true;
                out.clear();
            }
            if (c == '\\') {
                if (++m_at >= m_text.size()) return false;
                const char e = m_text[m_at++];
                switch (e) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    unsigned code = 0;
                    if (!Hex4(code)) return false;
                    // Half a surrogate pair has no UTF-8 form: a low half may not come first, and
                    // a high half needs its partner right behind it.
                    if (code >= 0xDC00 && code <= 0xDFFF) return false;
                    if (code >= 0xD800 && code <= 0xDBFF) {
                        unsigned low = 0;
                        if (m_text.substr(m_at, 2) != "\\u") return false;
                        m_at += 2;
                        if (!Hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
                        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                    }
                    PutUtf8(out, code);
                    break;
                }
                default: return false;
                }
                continue;
            }
            if (c < 0x80) {
                out += char(c);
                ++m_at;
                continue;
            }
            const size_t length = Utf8Length();
            if (length == 0) return false;
            out.append(m_text.substr(m_at, length));
            m_at += length;
        }
        return false;
    }

    std::string_view m_text;
    size_t m_at = 0;
};

}  // namespace

std::optional<std::vector<SPageValue>> ReadPageValueList(std::string_view json, size_t maxValues) {
    CReader reader(json);
    if (!reader.Take('[')) return std::nullopt;
    std::vector<SPageValue> values;
    if (!reader.Take(']')) {
        for (;;) {
            // Tested before the next value is read: with a limit of 1, [1,2] fails at the second
            // value, while [] passes under any limit.
            if (values.size() >= maxValues) return std::nullopt;
            SPageValue value;
            if (!reader.Value(value)) return std::nullopt;
            values.push_back(std::move(value));
            // A comma obliges another value to follow, so in [1,] Value meets the bracket and
            // fails.
            if (reader.Take(',')) continue;
            if (reader.Take(']')) break;
            return std::nullopt;
        }
    }
    if (!reader.AtEnd()) return std::nullopt;
    return values;
}

SPageValue ReadPageAnswer(std::string_view json) {
    auto values = ReadPageValueList(json, 1);
    // An empty array is a valid list, hence the size test. [null] gives Other, not Missing, so a
    // caller can tell that the page did answer.
    if (!values || values->size() != 1) return {};
    return std::move(values->front());
}

std::optional<SExternalCall> ReadExternalCall(std::string_view json, std::string_view token) {
    auto values = ReadPageValueList(json);
    if (!values || values->size() < 2) return std::nullopt;
    const SPageValue& sender = (*values)[0];
    // The kind is tested too, since an overlong first text arrives as Other with an empty text.
    if (sender.kind != SPageValue::EKind::Text || sender.text != token) return std::nullopt;
    SPageValue& name = (*values)[1];
    if (name.kind != SPageValue::EKind::Text || name.text.empty() || name.text.size() > kMaxExternalName)
        return std::nullopt;
    // Space is refused along with the control characters. Bytes from 0x80 up fail whether char is
    // signed (below 0x21) or unsigned (above 0x7E).
    for (char c : name.text)
        if (c < 0x21 || c > 0x7E) return std::nullopt;
    SExternalCall call;
    call.name = std::move(name.text);
    // The list's limit counts the token and the name as well, so at most 4094 arguments arrive
    // here.
    call.arguments.assign(std::make_move_iterator(values->begin() + 2), std::make_move_iterator(values->end()));
    return call;
}

std::string Describe(const SPageValue& value) {
    switch (value.kind) {
    case SPageValue::EKind::Missing: return "Missing";
    // Counted in bytes: 80 print whole, 81 print as the first 80 and three dots.
    case SPageValue::EKind::Text: return "Text(" + value.text.substr(0, 80) + (value.text.size() > 80 ? "...)" : ")");
    case SPageValue::EKind::Int: return "Int(" + std::to_string(value.number) + ")";
    case SPageValue::EKind::Bool: return value.flag ? "Bool(true)" : "Bool(false)";
    case SPageValue::EKind::Other: return "Other";
    }
    return "?";
}

std::string JsonText(std::string_view text) {
    static const char kHex[] = "0123456789abcdef";
    std::string out = "\"";
    for (const char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20) {
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

}  // namespace web
