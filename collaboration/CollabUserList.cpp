/*
 * Turns the archive's text list into sorted entries for the collaboration window, setting the
 * viewer's own line and the relay's port apart from the other users. ParseCollabUserList walks the
 * text line by line, lets ParseIPv4Address decide whether a line names a user, and has DisplayText
 * build the shown name. A line that fits neither form is skipped, so bad input shortens the result
 * and reports no error. The functions share no state.
 */
#include "collaboration/CollabUserList.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

namespace {

std::string Trim(const std::string& text) {
    const char* blanks = " \t\r\n";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::string Lower(const std::string& text) {
    std::string out = text;
    // std::tolower is defined for unsigned char values and EOF; a negative char passed straight in
    // would be undefined behaviour, hence the cast.
    for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// "<f2> <f3>" (either alone when the other is missing), preceded by
// "<f1>, " when f1 is there.
std::string DisplayText(const std::string& value) {
    std::vector<std::string> fields;
    size_t at = 0;
    while (fields.size() < 5) {
        const size_t caret = value.find('^', at);
        // The fifth field takes the rest of the value, carets included: "a^b^c^d^e^f" ends in
        // "e^f".
        if (caret == std::string::npos || fields.size() == 4) {
            fields.push_back(Trim(value.substr(at)));
            break;
        }
        fields.push_back(Trim(value.substr(at, caret - at)));
        at = caret + 1;
    }
    auto field = [&](size_t i) { return i < fields.size() ? fields[i] : std::string(); };
    std::string text = field(1);
    if (!field(1).empty() && !field(2).empty()) text += " " + field(2);
    else if (field(1).empty()) text = field(2);
    // "a^b^c" gives "a, b c", "a^^c" gives "a, c" and "a" gives "a", with no stray comma.
    if (!field(0).empty()) text = text.empty() ? field(0) : field(0) + ", " + text;
    return Trim(text);
}

}  // namespace

bool ParseIPv4Address(const std::string& text, uint8_t octets[4]) {
    size_t at = 0;
    while (at < text.size() && text[at] == ' ') ++at;
    for (int i = 0; i < 4; ++i) {
        unsigned value = 0;
        size_t digits = 0;
        // Up to four digits are read so that "1234" fails the digit count below; the value stays
        // under 10000 and cannot overflow.
        while (at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 4) {
            value = value * 10 + unsigned(text[at++] - '0');
            ++digits;
        }
        if (digits == 0 || digits > 3 || value > 255) return false;
        // Parts are stored as they are read, so after a false result the array may hold the start
        // of a refused address.
        octets[i] = uint8_t(value);
        if (i < 3) {
            if (at >= text.size() || text[at] != '.') return false;
            ++at;
        }
    }
    while (at < text.size() && text[at] == ' ') ++at;
    return at == text.size();
}

std::string SCollabUser::AddressText() const {
    return std::to_string(address[0]) + "." + std::to_string(address[1]) + "." + std::to_string(address[2]) + "." +
           std::to_string(address[3]);
}

SCollabUserList ParseCollabUserList(const std::string& text, const std::vector<std::string>& ownAddresses) {
    SCollabUserList list;
    std::vector<std::array<uint8_t, 4>> own;
    for (const auto& address : ownAddresses) {
        std::array<uint8_t, 4> octets{};
        if (ParseIPv4Address(address, octets.data())) own.push_back(octets);
    }
    size_t at = 0;
    // A last line without a newline ends at text.size(); at then becomes size + 1, which stops the
    // loop.
    while (at <= text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        const size_t blank = line.find(' ');
        const std::string key = Trim(line.substr(0, blank));
        const std::string value = blank == std::string::npos ? std::string() : Trim(line.substr(blank + 1));
        if (key.empty()) continue;
        if (key == "serverport") {
            // Digits only, and a port: a sign or a number past 65535 names no port.
            if (value.empty() || value.size() > 5 || value.find_first_not_of("0123456789") != std::string::npos) continue;
            // At most five digits get here, so stoul cannot throw; the largest value, 99999, falls
            // to the range test.
            const unsigned long port = std::stoul(value);
            if (port == 0 || port > 65535) continue;
            list.hasServerPort = true;
            list.serverPort = uint16_t(port);
            continue;
        }
        SCollabUser user;
        if (!ParseIPv4Address(key, user.address)) continue;
        user.display = DisplayText(value);
        const bool mine = std::any_of(own.begin(), own.end(), [&](const auto& octets) {
            return std::memcmp(octets.data(), user.address, 4) == 0;
        });
        if (mine) {
            list.hasOwn = true;
            list.own = user;
        } else {
            list.users.push_back(user);
        }
    }
    std::stable_sort(list.users.begin(), list.users.end(),
                     [](const SCollabUser& a, const SCollabUser& b) { return Lower(a.display) < Lower(b.display); });
    return list;
}
