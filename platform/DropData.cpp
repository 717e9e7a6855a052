/*
 * Turns the raw bytes of a drop into checked text or a reason for refusing them. Trailing zero
 * bytes go first, so they don't count towards the size; then length, inner zeros and UTF-8 form
 * are tested whatever the type is. The type is looked at after that, and just an address list is
 * taken apart and rebuilt.
 */
#include "platform/DropData.h"

namespace {

bool WellFormedUtf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t length = 0;
        unsigned code = 0;
        // C0 and C1 could only start overlong forms, so they are refused here and two-byte codes
        // need no range test below.
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
            code = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            code = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            code = c & 0x07;
        } else {
            return false;
        }
        // Tested before the loop reads ahead: a sequence cut off by the end of the text is
        // refused.
        if (i + length > text.size()) return false;
        for (size_t k = 1; k < length; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = (code << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and codes past U+10FFFF fail: E0 80 AF decodes to 0x2F, below
        // 0x800, and F4 90 80 80 to 0x110000.
        if ((length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
            (length == 4 && (code < 0x10000 || code > 0x10FFFF)))
            return false;
        i += length;
    }
    return true;
}

SDropText Refused(std::string why) { return {std::nullopt, std::move(why)}; }

}  // namespace

SDropText ReadDropText(std::string_view type, std::string_view data) {
    // Sources often end the text with a zero byte; one inside is not text.
    while (!data.empty() && data.back() == '\0') data.remove_suffix(1);
    if (data.size() > kMaxDropText) return Refused("the dropped text is longer than 8 KiB");
    if (data.find('\0') != std::string_view::npos) return Refused("the dropped text holds a zero byte");
    if (!WellFormedUtf8(data)) return Refused("the dropped text is not UTF-8");
    // An empty text passes here as an empty string, while a list without addresses is refused
    // below.
    if (type == "text/plain;charset=utf-8" || type == "UTF8_STRING") return {std::string(data), {}};
    if (type != "text/uri-list") return Refused("the drop offers no text");
    // The addresses, one a line (CR LF or LF), without the comment lines.
    std::string text;
    while (!data.empty()) {
        size_t end = data.find('\n');
        std::string_view line = data.substr(0, end);
        // The last line may lack its line feed; then the rest is consumed and the loop ends.
        data.remove_prefix(end == std::string_view::npos ? data.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        if (!text.empty()) text += '\n';
        text.append(line);
    }
    if (text.empty()) return Refused("the dropped address list is empty");
    return {text, {}};
}
