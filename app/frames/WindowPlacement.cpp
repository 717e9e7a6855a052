/*
 * Turns a window placement into one line of text and back, and brings a rectangle onto a work
 * area. ReadWindowPlacement fetches the text and ParseWindowPlacement cuts it into numbers with
 * ten calls of TakeNumber, each of which shortens the text by what it used. The result is assigned
 * only after the last check, so a refused text changes nothing for the caller.
 */
#include "app/frames/WindowPlacement.h"

#include <charconv>
#include <cstdio>

#include "app/settings/ProfileAccess.h"
#include "platform/Window.h"

namespace {

// One decimal number (blanks before it), and the comma after it unless it is
// the last.
bool TakeNumber(std::string_view& text, long long& value, bool last) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    text.remove_prefix(i);
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    // std::from_chars accepts a minus sign but no plus sign, so a plus is stepped over by hand. A
    // number too large for long long is refused through ec.
    if (begin != end && *begin == '+') ++begin;
    const auto [ptr, ec] = std::from_chars(begin, end, value);
    if (ec != std::errc() || ptr == begin) return false;
    text.remove_prefix(static_cast<size_t>(ptr - text.data()));
    i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    text.remove_prefix(i);
    // Blanks and line ends may follow the last number; anything else, as in "12x", refuses the
    // text.
    if (last) return text.empty() || text.find_first_not_of(" \t\r\n") == std::string_view::npos;
    if (text.empty() || text.front() != ',') return false;
    text.remove_prefix(1);
    return true;
}

bool InRange(long long v) { return v >= -kMaxWindowPos && v <= kMaxWindowPos; }

}  // namespace

std::string FormatWindowPlacement(const WINDOWPLACEMENT& p) {
    // Large enough for the longest text: two unsigned numbers of 10 digits, eight signed ones of
    // 11 characters and nine separators of 2 make 126, plus the terminator.
    char buffer[160];
    std::snprintf(buffer, sizeof buffer, "%u, %u, %d, %d, %d, %d, %d, %d, %d, %d", p.flags, p.showCmd,
                  p.ptMinPosition.x, p.ptMinPosition.y, p.ptMaxPosition.x, p.ptMaxPosition.y, p.rcNormalPosition.left,
                  p.rcNormalPosition.top, p.rcNormalPosition.right, p.rcNormalPosition.bottom);
    return buffer;
}

bool ParseWindowPlacement(std::string_view text, WINDOWPLACEMENT& out) {
    // Wider than the fields they end up in, so that the range checks see the real value before it
    // is narrowed.
    long long v[10];
    for (int i = 0; i < 10; ++i)
        if (!TakeNumber(text, v[i], i == 9)) return false;
    if (v[0] < 0 || v[0] > 0xFFFFFFFFLL) return false;
    // -1 is what an unset placement held; written unsigned it reads 4294967295.
    if (v[1] == 0xFFFFFFFFLL) v[1] = -1;
    if (v[1] < -1 || v[1] > SW_FORCEMINIMIZE) return false;
    for (int i = 2; i < 10; ++i)
        if (!InRange(v[i])) return false;
    // Equal edges pass, so an empty rectangle is accepted.
    if (v[6] > v[8] || v[7] > v[9]) return false;
    WINDOWPLACEMENT p;
    p.length = sizeof(WINDOWPLACEMENT);
    p.flags = static_cast<UINT>(v[0]);
    // By way of int, -1 becomes 0xFFFFFFFF again, which FormatWindowPlacement writes as
    // 4294967295.
    p.showCmd = static_cast<UINT>(static_cast<int>(v[1]));
    p.ptMinPosition = {static_cast<int32_t>(v[2]), static_cast<int32_t>(v[3])};
    p.ptMaxPosition = {static_cast<int32_t>(v[4]), static_cast<int32_t>(v[5])};
    p.rcNormalPosition = RECT{static_cast<int32_t>(v[6]), static_cast<int32_t>(v[7]), static_cast<int32_t>(v[8]),
                              static_cast<int32_t>(v[9])};
    out = p;
    return true;
}

bool ReadWindowPlacement(CProfileAccess& profile, std::string_view section, WINDOWPLACEMENT& out) {
    const std::string text = profile.GetProfileString(section, kWindowPosEntry, "");
    return !text.empty() && ParseWindowPlacement(text, out);
}

bool WriteWindowPlacement(CProfileAccess& profile, std::string_view section, const WINDOWPLACEMENT& placement) {
    return profile.WriteProfileString(section, kWindowPosEntry, FormatWindowPlacement(placement));
}

RECT KeepRectOnWorkArea(const RECT& rect, const RECT& work) {
    RECT area = work;
    // Without this a tall rectangle would be centred with its top edge above the work area. With a
    // work area from 0 to 1000 and a height of 1200, the area grows to 1200 and the top lands at
    // 600 - 600 = 0.
    if (area.Height() < rect.Height()) area.bottom = area.top + rect.Height();
    // Added in 64 bits, because the sum of two int coordinates can overflow.
    const long long cx = (static_cast<long long>(rect.left) + rect.right) / 2;
    const long long cy = (static_cast<long long>(rect.top) + rect.bottom) / 2;
    // Only the centre counts: a rectangle that hangs over an edge stays where it is. The right and
    // bottom edges are outside the area.
    if (cx >= area.left && cx < area.right && cy >= area.top && cy < area.bottom) return rect;
    const int w = rect.Width(), h = rect.Height();
    const int left = static_cast<int>((static_cast<long long>(area.left) + area.right) / 2 - w / 2);
    const int top = static_cast<int>((static_cast<long long>(area.top) + area.bottom) / 2 - h / 2);
    return RECT{left, top, left + w, top + h};
}
