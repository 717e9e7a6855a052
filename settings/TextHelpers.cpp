/*
 * Helpers for scanning zero-terminated text, for space-ended number and length-prefixed text
 * fields, for URL, hexadecimal, 6-bit and XML coding, and for code pages, splitting, name
 * filtering, folder creation and the annotation font size. The line and token scanners return a
 * pointer to the next item, or null at the end, and accept null, so calls can be chained and
 * tested once. The field readers instead move a string_view cursor past what they consumed, so
 * fields must be read in the order they were written.
 */
#include "settings/TextHelpers.h"
#include "settings/DisplayPrecision.h"

#include <cstdarg>
#include <cstdio>

#include <cctype>
#include <sys/stat.h>
#include <sys/utsname.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <limits>

#include "platform/CodePage.h"
#include "platform/MessageFormat.h"
#include "settings/PropertyManager.h"

namespace {
// Line ends count as blanks here, so SkipBlanks crosses line breaks; code that must stay on one
// line tests for space and tab itself.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

const char* SkipBlanks(const char* p) {
    while (*p != '\0' && IsBlank(*p)) ++p;
    return p;
}
}  // namespace

// ---------------------------------------------------------------- scanning

const char* SkipToNextLine(const char* text) {
    if (text == nullptr) return nullptr;
    const char* p = text;
    while (*p != '\0' && !IsLineEnd(*p)) ++p;
    // Skips the break, any empty lines after it and the next line's indentation, so the result
    // points at a non-blank character.
    p = SkipBlanks(p);
    return *p == '\0' ? nullptr : p;
}

const char* SkipToNextToken(const char* text) {
    if (text == nullptr) return nullptr;
    const char* p = text;
    while (*p != '\0' && !IsBlank(*p)) ++p;
    p = SkipBlanks(p);
    return *p == '\0' ? nullptr : p;
}

const char* SkipToNextTokenOnLine(const char* text) {
    if (text == nullptr) return nullptr;
    const char* p = text;
    while (*p != '\0' && !IsBlank(*p)) ++p;
    while (*p == ' ' || *p == '\t') ++p;
    // Stopping on a line end means the line has no further token; SkipToNextToken would have gone
    // on to the next line.
    return (*p == '\0' || IsLineEnd(*p)) ? nullptr : p;
}

const char* SkipHashLines(const char* text) {
    if (text == nullptr) return nullptr;
    const char* p = SkipBlanks(text);
    while (*p == '#') {
        p = SkipToNextLine(p);
        if (p == nullptr) return nullptr;
    }
    return *p == '\0' ? nullptr : p;
}

// Finds the first line of the form "key: value" and returns its value up to the line end, trailing
// spaces included. The same line behind a leading # counts too, so "#  size: 12" answers 12 for
// the key size. An empty value is returned as an empty string, not as the default.
std::string FindKeyValue(const char* text, std::string_view key, std::string_view defaultValue, const char** nextLine) {
    // Cleared at once, so a caller that gets the default never sees a stale pointer; null after a
    // hit means no further non-blank line.
    if (nextLine != nullptr) *nextLine = nullptr;
    if (text == nullptr || key.empty()) return std::string(defaultValue);
    const char* line = SkipBlanks(text);
    while (line != nullptr && *line != '\0') {
        const char* p = line;
        if (*p == '#') {
            ++p;
            while (*p == ' ' || *p == '\t') ++p;
        }
        std::string_view rest(p);
        if (rest.substr(0, key.size()) == key && rest.size() > key.size() && rest[key.size()] == ':') {
            p += key.size() + 1;
            while (*p == ' ' || *p == '\t') ++p;
            const char* end = p;
            while (*end != '\0' && !IsLineEnd(*end)) ++end;
            if (nextLine != nullptr) *nextLine = SkipToNextLine(p);
            return std::string(p, end);
        }
        line = SkipToNextLine(line);
    }
    return std::string(defaultValue);
}

std::string CopyLine(const char* text) {
    if (text == nullptr) return {};
    const char* end = text;
    while (*end != '\0' && !IsLineEnd(*end)) ++end;
    return std::string(text, end);
}

std::string CopyToken(const char* text) {
    if (text == nullptr) return {};
    const char* end = text;
    while (*end != '\0' && !IsBlank(*end)) ++end;
    return std::string(text, end);
}

std::string CopyLineUncommented(const char* text) {
    std::string line = CopyLine(text);
    // Cuts at the first # wherever it stands, then trims both ends: "  12 mm # width" becomes "12
    // mm". A line that starts with # gives an empty string.
    size_t hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    size_t begin = 0;
    while (begin < line.size() && IsBlank(line[begin])) ++begin;
    size_t end = line.size();
    while (end > begin && IsBlank(line[end - 1])) --end;
    return line.substr(begin, end - begin);
}

// ---------------------------------------------------------------- numbers

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

int64_t ParseHex64(const char* text) {
    if (text == nullptr) return 0;
    uint64_t value = 0;  // unsigned: long inputs wrap instead of overflowing
    // Ends at the first character that is not a hex digit, the terminating zero included, so "1F
    // 20" gives 0x1F. Beyond 16 digits the upper ones are shifted out and the last 16 remain.
    for (const char* p = text; HexDigitValue(*p) >= 0; ++p) value = value << 4 | static_cast<uint64_t>(HexDigitValue(*p));
    return static_cast<int64_t>(value);
}

int32_t ParseHex(const char* text) {
    if (text == nullptr) return 0;
    uint32_t value = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        // Unlike in ParseHex64, other characters are passed over instead of ending the number:
        // "12-34" gives 0x1234. Of more than eight digits the last eight remain.
        int digit = HexDigitValue(*p);
        if (digit >= 0) value = value << 4 | static_cast<uint32_t>(digit);
    }
    return static_cast<int32_t>(value);
}

// Reads a number and the single space that must end it. out is written on success alone, but on
// failure the cursor may already have moved past the sign and some digits, so a caller that wants
// to retry must keep its own copy.
bool ParseDecimalInt(std::string_view& cursor, int32_t& out) {
    bool negative = false;
    if (!cursor.empty() && cursor.front() == '-') {
        negative = true;
        cursor.remove_prefix(1);
    }
    int64_t value = 0;
    size_t digits = 0;
    while (!cursor.empty() && IsDigit(cursor.front())) {
        value = value * 10 + (cursor.front() - '0');
        cursor.remove_prefix(1);
        // One above the largest int32 is let through because -2147483648 needs that magnitude; the
        // check after the sign turns down a positive 2147483648. Testing at each digit also keeps
        // the 64-bit sum from overflowing.
        if (value > int64_t{std::numeric_limits<int32_t>::max()} + 1) return false;
        ++digits;
    }
    if (digits == 0 || cursor.empty() || cursor.front() != ' ') return false;
    if (negative) value = -value;
    if (value > std::numeric_limits<int32_t>::max()) return false;
    cursor.remove_prefix(1);
    out = static_cast<int32_t>(value);
    return true;
}

bool ParseDottedQuad(const char* text, VersionNumber& version) {
    if (text == nullptr) return false;
    const char* p = text;
    while (*p == ' ') ++p;
    std::array<uint8_t, 4> parts{};
    for (int i = 0; i < 4; ++i) {
        if (!IsDigit(*p)) return false;
        // Each part is reduced modulo 256 as it is read, so long digit runs cannot overflow and
        // 260 reads as 4.
        unsigned value = 0;
        while (IsDigit(*p)) value = (value * 10 + static_cast<unsigned>(*p++ - '0')) % 256;
        parts[static_cast<size_t>(i)] = static_cast<uint8_t>(value);
        if (i < 3) {
            if (*p != '.') return false;
            ++p;
        }
    }
    // Assigned only after four parts were found, so a failed parse leaves the caller's version as
    // it was; text behind the fourth part is ignored.
    version = VersionNumber{parts[0], parts[1], parts[2], parts[3]};
    return true;
}

std::string FormatVersion(const VersionNumber& version) {
    char text[32];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", version.major, version.minor, version.third, version.fourth);
    return text;
}

// ---------------------------------------------------------------- fields

void WriteIntField(std::string& text, int32_t n) {
    text += std::to_string(n);
    text += ' ';
}

void WriteDoubleField(std::string& text, double x) {
    char number[400];
    std::snprintf(number, sizeof number, "%f ", x);
    text += number;
}

void WriteTextField(std::string& text, std::string_view field) {
    // The byte count goes first, so the text may hold spaces or digits without escaping: "a b"
    // becomes "3 a b".
    WriteIntField(text, static_cast<int32_t>(field.size()));
    text.append(field);
}

bool WriteIntFieldAt(char*& cursor, char* end, int32_t n) {
    std::string field;
    WriteIntField(field, n);
    // The room is checked before the first byte is written, so on failure buffer and cursor stay
    // unchanged. No terminating zero is added.
    if (cursor == nullptr || end < cursor || static_cast<size_t>(end - cursor) < field.size()) return false;
    for (char c : field) *cursor++ = c;
    return true;
}

int IntFieldLength(int32_t n) { return static_cast<int>(std::to_string(n).size()) + 1; }

int TextFieldLength(std::string_view field) {
    return IntFieldLength(static_cast<int32_t>(field.size())) + static_cast<int>(field.size());
}

bool ReadTextField(std::string_view& cursor, std::string& out) {
    int32_t length = 0;
    if (!ParseDecimalInt(cursor, length) || length < 0) return false;
    if (static_cast<size_t>(length) > cursor.size()) return false;
    out.assign(cursor.substr(0, static_cast<size_t>(length)));
    cursor.remove_prefix(static_cast<size_t>(length));
    return true;
}

// ---------------------------------------------------------------- codecs

std::string UrlDecode(std::string_view text) {
    // A % without two hex digits behind it falls to the last branch and is copied as it stands, so
    // "50%" keeps its sign.
    std::string out;
    out.reserve(text.size());
    char lastDecodedBreak = 0;  // the CR or LF decoded just before, if any
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+') {
            out += ' ';
            lastDecodedBreak = 0;
        } else if (c == '%' && i + 2 < text.size() + 0 && HexDigitValue(text[i + 1]) >= 0 &&
                   HexDigitValue(text[i + 2]) >= 0) {
            char byte = static_cast<char>(HexDigitValue(text[i + 1]) * 16 + HexDigitValue(text[i + 2]));
            i += 2;
            if (byte == '\r' || byte == '\n') {
                // %0D%0A, %0A%0D, %0D and %0A each give one line break.
                if (lastDecodedBreak != 0 && lastDecodedBreak != byte) {
                    // The second half of a pair adds nothing, and forgetting the first half lets
                    // the next escape start a new break: %0D%0A%0D%0A gives two breaks, and so
                    // does %0A%0A, as equal codes do not pair.
                    lastDecodedBreak = 0;
                    continue;
                }
                out += "\r\n";
                lastDecodedBreak = byte;
                continue;
            }
            out += byte;
            lastDecodedBreak = 0;
        } else {
            // The run of plain characters up to the next escape at once.
            size_t end = i + 1;
            while (end < text.size() && text[end] != '+' && text[end] != '%') ++end;
            out.append(text.data() + i, end - i);
            i = end - 1;
            lastDecodedBreak = 0;
        }
    }
    return out;
}

std::string FormatId16Hex(const uint8_t (&bytes)[8]) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out(16, '0');
    for (int i = 0; i < 8; ++i) {
        out[2 * i] = kDigits[bytes[i] >> 4];
        out[2 * i + 1] = kDigits[bytes[i] & 15];
    }
    return out;
}

std::string FormatId16Hex(uint64_t value) {
    uint8_t bytes[8];
    // Low byte first whatever the machine's byte order, so 0x0102 prints as 0201000000000000.
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    return FormatId16Hex(bytes);
}

std::string FormatText(const char* format, ...) {
    char buffer[512];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n < 0) return {};
    if (static_cast<size_t>(n) < sizeof buffer) return std::string(buffer, static_cast<size_t>(n));
    std::string out(static_cast<size_t>(n) + 1, '\0');
    // The first pass consumed the argument list, so it has to be started again for the second.
    va_start(args, format);
    std::vsnprintf(out.data(), out.size(), format, args);
    va_end(args);
    out.resize(static_cast<size_t>(n));
    return out;
}

std::string UrlEncode(std::string_view text) {
    static const char* const kHex = "0123456789abcdef";
    std::string out;
    out.reserve(text.size() * 3);
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || IsDigit(c) || c == '.') {
            out += c;
        } else if (c == ' ') {
            out += '+';
        } else {
            // Works on bytes, so a UTF-8 letter becomes one escape per byte; a plain + is escaped
            // too, as UrlDecode reads it as a space.
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        }
    }
    return out;
}

// Packs three bytes, lowest first, into four characters from 0x40 to 0x7F, then appends a digit
// telling how many bytes of the last group are padding. The bytes of "abc" make the group 0x636261
// and give "aIvX0"; a single byte gives four characters and the digit 2, empty input the digit 3
// alone.
std::string EncodeText6Bit(const uint8_t* bytes, size_t length, uint32_t* orOfGroups) {
    if (bytes == nullptr) length = 0;
    // Written in place: a dictation of minutes is hundreds of kilobytes.
    std::string out((length + 2) / 3 * 4 + 1, '\0');
    char* at = out.data();
    uint32_t all = 0;
    size_t i = 0;
    size_t last = 0;
    while (i < length) {
        uint32_t group;
        size_t n;
        if (length - i >= 3) {
            group = uint32_t(bytes[i]) | uint32_t(bytes[i + 1]) << 8 | uint32_t(bytes[i + 2]) << 16;
            n = 3;
        } else {
            n = length - i;
            group = 0;
            for (size_t k = 0; k < n; ++k) group |= static_cast<uint32_t>(bytes[i + k]) << (8 * k);
        }
        all |= group;
        at[0] = static_cast<char>(0x40 + (group & 63));
        at[1] = static_cast<char>(0x40 + ((group >> 6) & 63));
        at[2] = static_cast<char>(0x40 + ((group >> 12) & 63));
        at[3] = static_cast<char>(0x40 + ((group >> 18) & 63));
        at += 4;
        i += n;
        last = n;
    }
    *at = static_cast<char>('0' + (3 - last));
    // The OR is zero exactly when no input byte had a bit set, so a caller can detect silent data
    // without a second pass.
    if (orOfGroups != nullptr) *orOfGroups = all;
    return out;
}

std::vector<uint8_t> DecodeText6Bit(std::string_view text) {
    size_t groups = text.size() / 4;
    std::vector<uint8_t> out(groups * 3);
    const char* in = text.data();
    uint8_t* at = out.data();
    for (size_t g = 0; g < groups; ++g, in += 4, at += 3) {
        const uint32_t value = static_cast<uint32_t>(in[0] & 63) | static_cast<uint32_t>(in[1] & 63) << 6 |
                               static_cast<uint32_t>(in[2] & 63) << 12 | static_cast<uint32_t>(in[3] & 63) << 18;
        at[0] = static_cast<uint8_t>(value);
        at[1] = static_cast<uint8_t>(value >> 8);
        at[2] = static_cast<uint8_t>(value >> 16);
    }
    // One character beyond full groups is the padding digit; its low two bits hold the count,
    // since '0' is 0x30. A lone "3" has no group to shorten, so the count is limited to the output
    // size.
    if (text.size() % 4 == 1) {
        size_t missing = std::min(static_cast<size_t>(text.back() & 3), out.size());
        out.erase(out.end() - static_cast<std::ptrdiff_t>(missing), out.end());
    }
    return out;
}

// ---------------------------------------------------------------- code pages

bool Utf8ToAnsi(std::string_view text, std::string& out) {
    out.clear();
    if (text.empty()) return true;
    std::u16string wide;
    return Utf8ToUtf16(text, wide) && Utf16ToCodePage(wide, kAnsiCodePage, out);
}

bool AnsiToUtf8(std::string_view text, std::string& out) {
    out.clear();
    if (text.empty()) return true;
    std::u16string wide;
    return CodePageToUtf16(text, kAnsiCodePage, wide) && Utf16ToUtf8(wide, out);
}

bool Utf8ToWide(std::string_view text, std::u16string& out) { return Utf8ToUtf16(text, out); }

bool WideToUtf8(std::u16string_view text, std::string& out) {
    out.clear();
    // Empty text reports false here, while Utf8ToAnsi and AnsiToUtf8 report success for it.
    if (text.empty()) return false;
    return Utf16ToUtf8(text, out);
}

namespace {

// Writes one code point as one to four UTF-8 bytes. Surrogate values are not turned away, so a
// lone one comes out in three bytes, the form ThreeByteSurrogate recognises.
void AppendUtf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// A surrogate coded alone in three bytes at `at` (ED A0..BF xx); 0 if none.
uint32_t ThreeByteSurrogate(std::string_view text, size_t at) {
    if (at + 3 > text.size()) return 0;
    const auto b0 = static_cast<uint8_t>(text[at]), b1 = static_cast<uint8_t>(text[at + 1]),
               b2 = static_cast<uint8_t>(text[at + 2]);
    if (b0 != 0xED || b1 < 0xA0 || b1 > 0xBF || (b2 & 0xC0) != 0x80) return 0;
    return 0xD000u | ((b1 & 0x3Fu) << 6) | (b2 & 0x3Fu);
}

}  // namespace

std::string WideToXmlUtf8(std::u16string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        // A pair is joined into one character first, as coding the halves apart would not be valid
        // UTF-8: D83D DE00 becomes U+1F600.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        switch (c) {
            // Tab and line feed go out as references because an XML parser turns the raw
            // characters into spaces inside attribute values.
            case '\t': out += "&#9;"; break;
            case '\n': out += "&#10;"; break;
            case '"': out += "&quot;"; break;
            case '&': out += "&amp;"; break;
            case '\'': out += "&apos;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default: AppendUtf8(out, c); break;
        }
    }
    return out;
}

std::string XmlUtf8ToText(std::string_view text) {
    static const std::pair<std::string_view, char> kEntities[] = {
        {"&quot;", '"'}, {"&amp;", '&'}, {"&apos;", '\''}, {"&lt;", '<'}, {"&gt;", '>'}};
    std::string out;
    for (size_t i = 0; i < text.size();) {
        // Joins a pair whose halves were coded in three bytes each into one four-byte character; a
        // half without its partner is copied byte by byte below.
        if (const uint32_t high = ThreeByteSurrogate(text, i); high >= 0xD800 && high <= 0xDBFF) {
            const uint32_t low = ThreeByteSurrogate(text, i + 3);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                AppendUtf8(out, 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00));
                i += 6;
                continue;
            }
        }
        if (text[i] != '&') {
            out += text[i++];
            continue;
        }
        bool done = false;
        // Decoded output is not scanned again, so "&amp;lt;" yields "&lt;" and not "<".
        for (const auto& [name, c] : kEntities)
            if (text.substr(i, name.size()) == name) {
                out += c;
                i += name.size();
                done = true;
                break;
            }
        if (done) continue;
        // Numeric references: "&#N;" or "&#xN;", one character of at most U+10FFFF.
        if (i + 2 < text.size() && text[i + 1] == '#') {
            const bool hex = text[i + 2] == 'x' || text[i + 2] == 'X';
            size_t j = i + (hex ? 3 : 2);
            uint32_t value = 0;
            size_t digits = 0;
            // Eight digits are enough for U+10FFFF in both bases and keep the 32-bit value from
            // overflowing; a ninth digit stands where the semicolon is expected, so such a
            // reference is not decoded.
            for (; j < text.size() && digits < 8; ++j, ++digits) {
                const char d = text[j];
                int v = -1;
                if (d >= '0' && d <= '9') v = d - '0';
                else if (hex && d >= 'a' && d <= 'f') v = d - 'a' + 10;
                else if (hex && d >= 'A' && d <= 'F') v = d - 'A' + 10;
                if (v < 0) break;
                value = value * (hex ? 16 : 10) + static_cast<uint32_t>(v);
            }
            // Zero, surrogates and values beyond U+10FFFF are turned down, and the & is then
            // copied as plain text.
            if (digits > 0 && j < text.size() && text[j] == ';' && value > 0 && value <= 0x10FFFF &&
                (value < 0xD800 || value > 0xDFFF)) {
                AppendUtf8(out, value);
                i = j + 1;
                continue;
            }
        }
        out += text[i++];
    }
    return out;
}

// ---------------------------------------------------------------- other

void SplitCommaList(std::string_view text, std::vector<std::string>& list) {
    list.clear();
    size_t start = 0;
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string_view::npos) comma = text.size();
        // Empty items are dropped and spaces kept: "a,, b" gives "a" and " b".
        if (comma > start) list.emplace_back(text.substr(start, comma - start));
        start = comma + 1;
    }
}

std::vector<DelimitedToken> SplitAtDelimitersKeepingPrefix(std::string_view text, std::string_view delimiters) {
    std::vector<DelimitedToken> tokens;
    if (text.empty()) return tokens;
    if (delimiters.empty()) return {DelimitedToken{std::string(text), '\0'}};
    size_t start = text.find_first_not_of(delimiters);
    while (start != std::string_view::npos) {
        size_t stop = text.find_first_of(delimiters, start);
        if (stop == std::string_view::npos) stop = text.size();
        // The second member is the delimiter directly before the token, or zero at the start of
        // the text: "a,;b" splits into a with zero and b with the semicolon.
        tokens.push_back(DelimitedToken{std::string(text.substr(start, stop - start)), start > 0 ? text[start - 1] : '\0'});
        start = stop < text.size() ? text.find_first_not_of(delimiters, stop) : std::string_view::npos;
    }
    return tokens;
}

std::vector<std::string> SplitAtDelimiters(std::string_view text, std::string_view delimiters) {
    std::vector<std::string> out;
    for (DelimitedToken& token : SplitAtDelimitersKeepingPrefix(text, delimiters)) out.push_back(std::move(token.text));
    return out;
}

std::optional<std::string> FormatMessageText(const char* pattern, const std::vector<std::string>& inserts) {
    if (pattern == nullptr) return std::nullopt;
    return FormatMessageTemplate(pattern, inserts);
}

bool CreateDirectoryPath(std::string_view path) {
    if (path.empty()) return false;
    auto isSeparator = [](char c) { return c == '/' || c == '\\'; };
    if (path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1])) return false;  // network share
    std::string normal(path);
    for (char& c : normal)
        if (c == '\\') c = '/';
    auto make = [](const std::string& folder) {
        if (folder.empty() || folder == "/") return true;
        // An existing entry will do only if it is a folder, which stat then decides, as mkdir
        // reports EEXIST for a plain file too.
        if (mkdir(folder.c_str(), 0777) == 0 || errno == EEXIST) {
            struct stat info {};
            return stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
        }
        return false;
    };
    // Makes the parents from the top down, since mkdir creates one level at a time: "/a/b/c" makes
    // /a and /a/b here and /a/b/c below. Starting at 1 passes over the root slash. Folders made
    // before a failure stay.
    for (size_t at = normal.find('/', 1); at != std::string::npos; at = normal.find('/', at + 1))
        if (!make(normal.substr(0, at))) return false;
    if (normal.back() != '/') return make(normal);
    return true;
}

SBuildInfo GetWindowsBuildInfo() {
    SBuildInfo info;
    utsname name{};
    if (uname(&name) != 0) return info;
    std::string_view machine(name.machine);
    info.amd64 = machine == "x86_64";
    info.x86 = machine.size() == 4 && machine[0] == 'i' && machine.substr(2) == "86";
    return info;
}

namespace {
constexpr std::string_view kAnnotationFontSize = "Settings/AnnotationFontSize";
}

int GetAnnotationFontSize(IPropertyManager& settings) {
    int32_t size = 0;
    if (!settings.GetInt(kAnnotationFontSize, size, false)) return 9;
    return size;
}

void SetAnnotationFontSize(IPropertyManager& settings, int size) { settings.SetInt(kAnnotationFontSize, size, false); }

void ChangeAnnotationFontSize(IPropertyManager& settings, int size, IAnnotationFontSizeListener* listener) {
    int before = GetAnnotationFontSize(settings);
    SetAnnotationFontSize(settings, size);
    // Read back rather than taken from size, so the listener hears the value the settings now
    // hold, and nothing when it did not change.
    int after = GetAnnotationFontSize(settings);
    if (after == before || listener == nullptr) return;
    listener->RefreshAllPages();
    listener->SendAnnotationFontSize(after);
}

char TypeLetter(int type) {
    if (type == 1) return 'c';
    if (type == 3) return 'p';
    return 'u';
}

bool CNameCheck::IsAllowed(unsigned char c) const {
    // Bytes from 0x80 up pass so that UTF-8 letters stay whole; c is unsigned because isalnum is
    // undefined for negative values other than EOF.
    return c >= 0x80 || std::isalnum(c) || c == '_' || c == ' ' || c == '#' || c == '-' || c == '.';
}

const CNameCheck& NameCheck() {
    static const CNameCheck check;
    return check;
}

std::string NormalizeNameText(std::string_view text) {
    // Reduces a name to lower-case words with single spaces: " Smith^John. " becomes "smith john".
    // A separator is written only after a word has begun, so leading ones vanish and a run gives
    // one space. Non-ASCII bytes are copied without lower-casing.
    std::string out;
    for (char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u >= 0x80 || std::isalnum(u))
            out += u < 0x80 ? static_cast<char>(std::tolower(u)) : c;
        else if (!out.empty() && out.back() != ' ')
            out += ' ';
    }
    if (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

bool FilterName(std::string& text) {
    const size_t before = text.size();
    const CNameCheck& check = NameCheck();
    // Stricter than IsAllowed: space, #, - and . may appear inside a name but not begin it, so
    // "../a*b" becomes "ab".
    auto leading = [](unsigned char c) { return c >= 0x80 || std::isalnum(c) || c == '_'; };
    size_t first = 0;
    while (first < text.size() && !leading(static_cast<unsigned char>(text[first]))) ++first;
    std::string out;
    out.reserve(text.size() - first);
    for (size_t i = first; i < text.size(); ++i)
        if (check.IsAllowed(static_cast<unsigned char>(text[i]))) out.push_back(text[i]);
    text = std::move(out);
    // Characters are only removed, so an equal length proves the text is unchanged; true means the
    // name needed no filtering.
    return text.size() == before;
}

int GetDisplayPrecision(double step) {
    // Tested from large to small, so the first bound reached decides: 0.05 fails at 0.1 and
    // returns 5. Zero, negative and NaN steps fail each test and get 7.
    if (step >= 100) return 0;
    if (step >= 10) return 2;
    if (step >= 1) return 3;
    if (step >= 0.1) return 4;
    if (step >= 0.01) return 5;
    if (step >= 0.001) return 6;
    return 7;
}
