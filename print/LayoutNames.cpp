/*
 * Decides what OK does with a typed layout name and filters characters a name may not hold.
 * CheckLayoutName trims the name, then tests it in a fixed order: empty, the default's name, the
 * old name, the other layouts. The first match decides, except that in Save mode a confirmed
 * overwrite goes on through the list.
 */
#include "print/LayoutNames.h"

namespace {

// The result points into the caller's text, so it must be copied before that text goes.
std::string_view Trim(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// "Invalid Name.", "Only the default template may have the name Default…",
// "The name you specified is already used by another layout…".
constexpr int kInvalidName = 1592, kDefaultTaken = 42851, kNameUsed = 42726, kOverwriteQuestion = 42727;

}  // namespace

SLayoutNameCheck CheckLayoutName(ELayoutNameMode mode, std::string_view typed, std::string_view oldName,
                                 std::string_view defaultName, const std::vector<std::string>& layoutNames,
                                 const std::function<bool()>& askOverwrite) {
    SLayoutNameCheck check;
    check.name = std::string(Trim(typed));
    if (check.name.empty()) {
        check.messageId = kInvalidName;
        return check;
    }
    // Names compare exactly: "default" is not the default layout's.
    if (check.name == defaultName) {
        // Save mode may replace the default layout and does so without a question.
        if (mode == ELayoutNameMode::Edit) {
            check.messageId = kDefaultTaken;
            return check;
        }
        check.result = 1;
        return check;
    }
    // Must come before the loop, as layoutNames may hold the old name too and would report it as
    // taken.
    if (check.name == oldName) {
        check.result = 2;
        return check;
    }
    int result = 4;
    for (const std::string& other : layoutNames) {
        if (other != check.name) continue;
        if (mode == ELayoutNameMode::Edit) {
            check.messageId = kNameUsed;
            return check;
        }
        check.messageId = kOverwriteQuestion;
        // A missing callback counts as No. Result is still 0 here, so the window stays open.
        if (!askOverwrite || !askOverwrite()) return check;
        result = 3;
    }
    check.result = result;
    if (result == 4) check.messageId = 0;
    return check;
}

bool IsDroppedNameCharacter(char32_t c) {
    return c == U'#' || c == U'~' || c == U'<' || c == U'>' || c == U'*' || c == U'\t';
}

// Works byte by byte, yet keeps UTF-8 text whole: the dropped characters are ASCII, and bytes of
// longer sequences are 0x80 or above. "A*<b>" becomes "Ab".
std::string DropNameCharacters(std::string_view text) {
    std::string kept;
    for (char c : text)
        if (!IsDroppedNameCharacter(static_cast<unsigned char>(c))) kept += c;
    return kept;
}
