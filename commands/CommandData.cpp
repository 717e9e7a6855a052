/*
 * Turns command arguments into text and back, one label at a time. For macro steps,
 * SArgConverterData2Str writes the values and SArgConverterStr2Data cuts them out again with
 * NextToken; the two must agree on types, separators and escapes, or a written step does not read
 * back. FormatLogValue is a one-way form for log lines that covers more types and leaves text
 * unescaped. All three reach a value through SDataLabel::Locate, and a null from it means there is
 * nothing to read or write.
 */
#include "commands/CommandData.h"

#include <cerrno>
#include <cfloat>
#include <climits>
#include <cstdio>
#include <cstdlib>

namespace Corvane {
namespace {

// Nothing is checked here, so the caller must pass a valid code point. U+20AC takes the three-byte
// branch and gives E2 82 AC.
void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

constexpr uint32_t kReplacement = 0xFFFD;

// Zero and the surrogate range are refused, so a numeric reference to either decodes to U+FFFD.
bool IsCharacter(uint32_t cp) { return cp != 0 && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF); }

// One UTF-8 sequence at text[i]; advances i. Invalid bytes give U+FFFD each.
uint32_t ReadUtf8(std::string_view text, size_t& i) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int length;
    uint32_t cp;
    // C0, C1 and F5 upwards can never start a valid sequence, and 80 to BF only continue one; they
    // all fall through to the replacement.
    if (b0 >= 0xC2 && b0 <= 0xDF) length = 2, cp = b0 & 0x1F;
    else if (b0 >= 0xE0 && b0 <= 0xEF) length = 3, cp = b0 & 0x0F;
    else if (b0 >= 0xF0 && b0 <= 0xF4) length = 4, cp = b0 & 0x07;
    else {
        ++i;
        return kReplacement;
    }
    if (i + static_cast<size_t>(length) > text.size()) {
        ++i;
        return kReplacement;
    }
    for (int k = 1; k < length; ++k) {
        const auto b = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
        if ((b & 0xC0) != 0x80) {
            // Only the lead byte is given up, so the bytes after it are read again on their own:
            // E2 82 41 gives U+FFFD, U+FFFD and then "A".
            ++i;
            return kReplacement;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    // Rejects overlong forms, where a small code point is spread over too many bytes: E0 80 80
    // decodes to 0, below the 0x800 that three bytes must reach.
    const uint32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    if (cp < least || !IsCharacter(cp)) {
        ++i;
        return kReplacement;
    }
    i += static_cast<size_t>(length);
    return cp;
}

// Integer text as the C library's atoi reads it, kept within int32.
int32_t ReadInt(const std::string& token) {
    errno = 0;
    // strtoll stops at the first non-digit, gives 0 when there is no number and saturates on
    // overflow, so the two limits below also catch digit strings of any length. "12ab" reads as
    // 12, "4000000000" as 2147483647.
    const long long v = std::strtoll(token.c_str(), nullptr, 10);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

double ReadDouble(const std::string& token) { return std::strtod(token.c_str(), nullptr); }

std::string Format(const char* format, double value) {
    // Large enough for "%f" of any double: the largest has 309 digits before the point, plus a
    // sign, the point and six decimals.
    char buf[512];
    std::snprintf(buf, sizeof buf, format, value);
    return buf;
}

std::string FormatInt(long long value) { return std::to_string(value); }

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

std::string_view NextToken(std::string_view text, std::string_view delimiters, int64_t& pos, char* delimiter) {
    if (delimiter) *delimiter = 0;
    if (pos < 0 || static_cast<uint64_t>(pos) >= text.size()) {
        pos = -1;
        return {};
    }
    size_t start = text.find_first_not_of(delimiters, static_cast<size_t>(pos));
    if (start == std::string_view::npos) {
        pos = -1;
        return {};
    }
    size_t end = text.find_first_of(delimiters, start);
    if (end == std::string_view::npos) end = text.size();
    else if (delimiter) *delimiter = text[end];
    // A token that ends with the text leaves pos at size + 1, one that ends at a final delimiter
    // leaves it at size; in both cases the next call returns -1.
    pos = static_cast<int64_t>(end) + 1;
    return text.substr(start, end - start);
}

std::string EncodeStepText(std::string_view value) {
    std::string out;
    out.reserve(value.size() + 2);
    out += '"';
    for (char c : value) {
        // The ampersand must be escaped too, or a value that already contains "&#44;" would come
        // back as a comma. Inner quotation marks stay as they are, because the reader strips just
        // the first and last character.
        if (c == '&') out += "&amp;";
        else if (c == ',') out += "&#44;";
        else if (c == ')') out += "&#41;";
        else out += c;
    }
    out += '"';
    return out;
}

std::string DecodeStepText(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    size_t i = 0;
    while (i < raw.size()) {
        if (raw[i] == '&') {
            const size_t semi = raw.find(';', i + 1);
            // A semicolon more than 12 characters away does not close a reference; the ampersand
            // is then kept as plain text and decoding goes on with the next character.
            if (semi != std::string_view::npos && semi - i <= 12) {
                const std::string_view name = raw.substr(i + 1, semi - i - 1);
                i = semi + 1;
                if (!name.empty() && name[0] == '#') {
                    uint32_t cp = 0;
                    bool ok = name.size() > 1;
                    const bool hex = ok && (name[1] == 'x' || name[1] == 'X');
                    for (size_t k = hex ? 2 : 1; ok && k < name.size(); ++k) {
                        const char c = name[k];
                        int digit = -1;
                        if (c >= '0' && c <= '9') digit = c - '0';
                        else if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
                        else if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
                        if (digit < 0) ok = false;
                        else cp = cp * (hex ? 16 : 10) + static_cast<uint32_t>(digit);
                        // Stopping here keeps cp from overflowing, since 0x10FFFF * 16 + 15 still
                        // fits in 32 bits.
                        if (cp > 0x10FFFF) ok = false;
                    }
                    // "&#x;" has no digits, so the loop never ran and ok is still true.
                    if (hex && name.size() == 2) ok = false;
                    AppendUtf8(out, ok && IsCharacter(cp) ? cp : kReplacement);
                } else if (name == "amp") out += '&';
                else if (name == "apos") out += '\'';
                else if (name == "gt") out += '>';
                else if (name == "lt") out += '<';
                else if (name == "quot") out += '"';
                else out += ' ';
                continue;
            }
            out += '&';
            ++i;
            continue;
        }
        AppendUtf8(out, ReadUtf8(raw, i));
    }
    return out;
}

// Shared by Convert and Parse so that both skip the same labels. A type added here needs a case in
// both switches; without one, Convert would write a separator with no value after it.
bool IsStepTextType(int32_t type) {
    switch (type) {
    case kLabelText:
    case kLabelWideText:
    case kLabelDouble:
    case kLabelFloat:
    case kLabelInt32:
    case kLabelUInt32:
    case kLabelInt64:
    case kLabelUInt64:
    case kLabelBool: return true;
    default: return false;
    }
}

void SArgConverterData2Str::Convert(const SDataLabel& label, ICommandData* data) {
    if (!IsStepTextType(label.type)) return;
    void* field = label.Locate(data);
    if (!field) return;
    // Reached only when a value follows, so skipped labels leave no stray comma: int32 5, a secret
    // and bool true give " 5, true".
    m_out += m_first ? " " : ", ";
    m_first = false;
    switch (label.type) {
    case kLabelText:
    case kLabelWideText: m_out += EncodeStepText(*static_cast<std::string*>(field)); break;
    case kLabelDouble: m_out += Format("%f", *static_cast<double*>(field)); break;
    case kLabelFloat: m_out += Format("%f", *static_cast<float*>(field)); break;
    case kLabelInt32: m_out += FormatInt(*static_cast<int32_t*>(field)); break;
    // Written as signed: 4294967295 becomes -1, which Parse reads as -1 and casts back to
    // 4294967295.
    case kLabelUInt32: m_out += FormatInt(static_cast<int32_t>(*static_cast<uint32_t*>(field))); break;
    case kLabelInt64: m_out += FormatInt(static_cast<int32_t>(static_cast<uint32_t>(*static_cast<int64_t*>(field)))); break;
    case kLabelUInt64: m_out += FormatInt(static_cast<int32_t>(static_cast<uint32_t>(*static_cast<uint64_t*>(field)))); break;
    case kLabelBool: m_out += *static_cast<bool*>(field) ? "true" : "false"; break;
    default: break;
    }
}

void SArgConverterStr2Data::Parse(const SDataLabel& label, ICommandData* data) {
    if (m_ended || !IsStepTextType(label.type)) return;
    char delimiter = 0;
    std::string_view token = NextToken(m_text, ",)", m_pos, &delimiter);
    // An argument must be closed by a comma or bracket. Text that runs out first is an error, and
    // m_ended makes the calls for later labels return at once.
    if (m_pos < 0 || static_cast<uint64_t>(m_pos) > m_text.size() || delimiter == 0) {
        m_ended = m_error = true;
        return;
    }
    // The step's closing bracket ends its arguments: the labels after it keep
    // their defaults and nothing of the next step is read.
    if (delimiter == ')' || (static_cast<uint64_t>(m_pos) < m_text.size() && m_text[static_cast<size_t>(m_pos)] == ')'))
        m_ended = true;
    while (!token.empty() && IsBlank(token.front())) token.remove_prefix(1);
    while (!token.empty() && IsBlank(token.back())) token.remove_suffix(1);
    if (token.empty()) {
        m_ended = m_error = true;
        return;
    }
    void* field = label.Locate(data);
    // The token is already used up here, so the next label reads the one after it.
    if (!field) return;
    const std::string value(token);
    switch (label.type) {
    case kLabelText:
    case kLabelWideText:
        // The quotes go whatever they are; a one-character value has nothing inside.
        *static_cast<std::string*>(field) = value.size() < 2 ? std::string() : DecodeStepText(token.substr(1, token.size() - 2));
        break;
    case kLabelDouble: *static_cast<double*>(field) = ReadDouble(value); break;
    case kLabelFloat: {
        // Read as a double and limited first, because casting a double beyond float's range is
        // undefined: 1e300 gives FLT_MAX. A NaN fails both comparisons and is cast as it is.
        const double v = ReadDouble(value);
        *static_cast<float*>(field) = v > FLT_MAX ? FLT_MAX : v < -FLT_MAX ? -FLT_MAX : static_cast<float>(v);
        break;
    }
    case kLabelInt32: *static_cast<int32_t*>(field) = ReadInt(value); break;
    case kLabelUInt32: *static_cast<uint32_t*>(field) = static_cast<uint32_t>(ReadInt(value)); break;
    case kLabelInt64: *static_cast<int64_t*>(field) = ReadInt(value); break;
    case kLabelUInt64: *static_cast<uint64_t*>(field) = static_cast<uint64_t>(static_cast<int64_t>(ReadInt(value))); break;
    // Only lower-case "true" counts; anything else, "1" included, stores false.
    case kLabelBool: *static_cast<bool*>(field) = value == "true"; break;
    default: break;
    }
}

std::string FormatLogValue(const SDataLabel& label, ICommandData* data, bool* written) {
    *written = false;
    void* field = label.Locate(data);
    // With written left false, the caller can tell an omitted value from a shown one.
    if (!field || label.type == kLabelPointer) return {};
    *written = true;
    switch (label.type) {
    case kLabelText:
    case kLabelWideText: return '"' + *static_cast<std::string*>(field) + '"';
    // The same mask whatever the content, so not even the length of a secret shows.
    case kLabelSecret: return "\"*\"";
    case kLabelDouble: return Format("%f", *static_cast<double*>(field));
    case kLabelFloat: return Format("%f", *static_cast<float*>(field));
    case kLabelInt8: return FormatInt(*static_cast<int8_t*>(field));
    case kLabelUInt8: return FormatInt(*static_cast<uint8_t*>(field));
    case kLabelInt16: return FormatInt(*static_cast<int16_t*>(field));
    case kLabelUInt16: return FormatInt(*static_cast<uint16_t*>(field));
    case kLabelInt32: return FormatInt(*static_cast<int32_t*>(field));
    case kLabelUInt32: return FormatInt(static_cast<int32_t>(*static_cast<uint32_t*>(field)));
    case kLabelInt64: return FormatInt(static_cast<int32_t>(static_cast<uint32_t>(*static_cast<int64_t*>(field))));
    case kLabelUInt64: return FormatInt(static_cast<int32_t>(static_cast<uint32_t>(*static_cast<uint64_t*>(field))));
    case kLabelBool: return *static_cast<bool*>(field) ? "true" : "false";
    default: *written = false; return {};
    }
}

}  // namespace Corvane
