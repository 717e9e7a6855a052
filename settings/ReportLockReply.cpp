// The report lock's reply headers and the texts that name a lock's holder.
// The headers are outside input: the owner is capped and the age read
// without overflow.

#include <algorithm>
#include <cstdio>
#include <limits>

#include "resources/StringTable.h"
#include "settings/CorvaneConnectApp.h"

namespace {

// At most `limit` bytes of UTF-8 text, cut before a character's continuation bytes.
std::string CapUtf8(std::string_view text, size_t limit) {
    if (text.size() <= limit) return std::string(text);
    // The size test above keeps text[end] inside the text. With a limit of 4 and "abc" followed by
    // a two-byte character, text[4] is a continuation byte, so the cut moves back to 3 and the
    // result is "abc".
    size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return std::string(text.substr(0, end));
}

// A plain decimal number of milliseconds, saturated at the 32-bit limit; 0
// for anything else.
int32_t ReadAge(std::string_view text) {
    if (text.empty()) return 0;
    int64_t value = 0;
    for (const char c : text) {
        // One foreign character, be it a sign, a space or a letter, voids the whole number: "12a"
        // reads as 0, not 12.
        if (c < '0' || c > '9') return 0;
        value = value * 10 + (c - '0');
        // Clamping after each digit keeps the next multiplication far inside 64 bits, however long
        // the header is.
        if (value > std::numeric_limits<int32_t>::max()) value = std::numeric_limits<int32_t>::max();
    }
    return static_cast<int32_t>(value);
}

// Folds only A to Z, so the result does not depend on the locale and bytes of other characters
// must match exactly.
bool SameNoCaseAscii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// String `id` with its "%d" filled (the texts hold at most one).
std::string Piece(int id, uint32_t value) {
    std::string text(LoadStringText(id));
    if (const size_t at = text.find("%d"); at != std::string::npos) text.replace(at, 2, std::to_string(value));
    return text;
}

// A zero part gives an empty string, which makes its placeholder vanish from the age text.
std::string PartPiece(uint32_t value, int oneId, int manyId) {
    if (value == 0) return {};
    return value == 1 ? std::string(LoadStringText(oneId)) : Piece(manyId, value);
}

}  // namespace

// False means the lock header is absent; lockId is then already cleared, while state and ageMs
// keep the caller's values.
bool CCorvaneConnectApp::ParseReportLockReply(std::string_view headers, std::string& lockId, std::string& state,
                                              int32_t& ageMs) {
    lockId.clear();
    std::string lock;
    if (!FindReplyHeaderValue(headers, "BMLock:", lock)) return false;
    std::string report;
    if (FindReplyHeaderValue(headers, "BMReport:", report)) {
        // A report header overrides the lock value. Anything but MODIFIED leaves state as the
        // caller set it, yet the reply still counts as read.
        if (report == "MODIFIED") state = "modified";
        return true;
    }
    if (lock == "OK") {
        FindReplyHeaderValue(headers, "BMLockID:", lockId);
        state = "locked";
    } else if (lock == "UNEDITABLE") {
        state = "uneditable";
    } else if (lock == "NORIGHT") {
        state = "norights";
    } else if (lock == "INTERRUPTED") {
        state = "interrupted";
    } else {
        // Any other lock value is a refusal. The owner follows the seven characters of "failed ",
        // which FormatLockedByText strips again, and only this branch sets ageMs.
        std::string owner, age;
        FindReplyHeaderValue(headers, "BMLockOwner:", owner);
        state = "failed " + CapUtf8(owner, kLockOwnerLimit);
        FindReplyHeaderValue(headers, "BMLockAge:", age);
        ageMs = ReadAge(age);
    }
    return true;
}

// With the header present, changed becomes 1 or 0; without it, changed is left alone.
bool CCorvaneConnectApp::ParseChangedReply(std::string_view headers, int32_t& changed) {
    std::string value;
    if (!FindReplyHeaderValue(headers, "BMChanged:", value)) return false;
    changed = SameNoCaseAscii(value, "true") || SameNoCaseAscii(value, "new") || SameNoCaseAscii(value, "changed");
    return true;
}

void CCorvaneConnectApp::FormatLockedByText(std::string_view state, int32_t ageMs, const CDisplayFormats& formats,
                                            std::string& user, std::string& ageText) {
    std::string_view owner = state.size() > 7 ? state.substr(7) : std::string_view();
    while (!owner.empty() && (owner.front() == ' ' || owner.front() == '\t')) owner.remove_prefix(1);
    user = CapUtf8(formats.FormatPersonName(owner).value_or(std::string()), kLockOwnerLimit);
    for (char& c : user)
        if (c == '_') c = ' ';
    // Tested after underscores became spaces, so a name made only of underscores also gets the
    // substitute text.
    if (user.find_first_not_of(' ') == std::string::npos) user = std::string(LoadStringText(42596));

    ageText.clear();
    if (ageMs <= 0) return;
    // At least a minute; all in unsigned 32 bits, which a positive age fits.
    const uint32_t t = std::max<uint32_t>(static_cast<uint32_t>(ageMs), 60000u);
    uint32_t days = t / 86400000u;
    uint32_t hours = t % 86400000u / 3600000u;
    // Minutes are rounded to the nearest, so they can reach 60 and must carry. 7190000 ms is 1
    // hour and 3590000 ms, which rounds to 60 minutes and ends as 2 hours.
    uint32_t minutes = (t % 86400000u % 3600000u + 30000u) / 60000u;
    if (minutes >= 60) {
        minutes = 0;
        ++hours;
    }
    // The carry may fill the day too: 86399000 ms goes from 23 hours and 60 minutes to 1 day.
    if (hours >= 24) {
        hours = 0;
        ++days;
    }
    std::string text(LoadStringText(40450));
    const std::string pieces[3] = {PartPiece(days, 40451, 40452), PartPiece(hours, 40453, 40454),
                                   PartPiece(minutes, 40455, 40456)};
    size_t from = 0;
    for (const std::string& piece : pieces) {
        const size_t at = text.find("%s", from);
        if (at == std::string::npos) break;
        text.replace(at, 2, piece);
        // Continuing behind the inserted piece keeps a "%s" within it from being filled by the
        // next one.
        from = at + piece.size();
    }
    ageText = text;
}
