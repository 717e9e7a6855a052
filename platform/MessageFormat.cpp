/*
 * Expands a template in one pass from left to right, appending literal text, escapes and inserts
 * to a new string. An insert's text is not scanned again, so a percent sign inside it stays as it
 * is. ApplyTextFormat handles the part between exclamation marks and leaves the output untouched
 * when it refuses, which lets the caller copy the placeholder literally.
 */
#include "platform/MessageFormat.h"

#include <cctype>
#include <cstdlib>

namespace {
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Applies a "[-][width][.precision]s" format to a text; false for anything else.
bool ApplyTextFormat(std::string_view conversion, const std::string& text, std::string& out) {
    size_t i = 0;
    bool left = false;
    // Of the flags only '-' has an effect; the others are accepted and skipped.
    while (i < conversion.size() && (conversion[i] == '-' || conversion[i] == ' ' || conversion[i] == '+' || conversion[i] == '#' || conversion[i] == '0')) {
        left = left || conversion[i] == '-';
        ++i;
    }
    // The bound stops the number at five digits. A sixth is left unread and fails the check for
    // the closing letter, so a template cannot ask for endless padding.
    size_t width = 0;
    while (i < conversion.size() && IsDigit(conversion[i]) && width < 10000) width = width * 10 + static_cast<size_t>(conversion[i++] - '0');
    size_t precision = std::string::npos;
    if (i < conversion.size() && conversion[i] == '.') {
        ++i;
        precision = 0;
        while (i < conversion.size() && IsDigit(conversion[i]) && precision < 10000)
            precision = precision * 10 + static_cast<size_t>(conversion[i++] - '0');
    }
    if (i + 1 != conversion.size() || (conversion[i] != 's' && conversion[i] != 'S')) return false;
    // With "-6.4s" the text "abcdef" is cut to "abcd" and padded on the right to six characters.
    std::string shown = text.substr(0, precision);
    if (shown.size() < width) {
        std::string pad(width - shown.size(), ' ');
        shown = left ? shown + pad : pad + shown;
    }
    out += shown;
    return true;
}
}  // namespace

std::string FormatMessageTemplate(std::string_view pattern, const std::vector<std::string>& inserts) {
    std::string out;
    size_t i = 0;
    while (i < pattern.size()) {
        char c = pattern[i];
        // A percent sign at the very end has nothing to escape and is copied.
        if (c != '%' || i + 1 >= pattern.size()) {
            out += c;
            ++i;
            continue;
        }
        char next = pattern[i + 1];
        if (IsDigit(next)) {
            size_t start = i;
            // At most two digits are read: "%123" is insert 12 followed by a literal "3".
            size_t j = i + 1;
            int number = 0;
            while (j < pattern.size() && IsDigit(pattern[j]) && j < i + 3) number = number * 10 + (pattern[j++] - '0');
            if (number == 0) return out;  // "%0" ends the text
            std::string_view conversion;
            if (j < pattern.size() && pattern[j] == '!') {
                // Without a closing mark the '!' is not part of the placeholder and is copied as
                // ordinary text.
                size_t close = pattern.find('!', j + 1);
                if (close != std::string_view::npos) {
                    conversion = pattern.substr(j + 1, close - j - 1);
                    j = close + 1;
                }
            }
            bool done = false;
            if (static_cast<size_t>(number) <= inserts.size()) {
                const std::string& text = inserts[static_cast<size_t>(number) - 1];
                if (conversion.empty()) {
                    out += text;
                    done = true;
                } else {
                    done = ApplyTextFormat(conversion, text, out);
                }
            }
            if (!done) out.append(pattern.substr(start, j - start));
            i = j;
            continue;
        }
        switch (next) {
            case 'n': out += "\r\n"; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case 'b': out += ' '; break;
            case '%': case '.': case '!': case ' ': out += next; break;
            default: out += '%'; out += next; break;
        }
        i += 2;
    }
    return out;
}
