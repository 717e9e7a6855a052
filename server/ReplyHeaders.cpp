#include "server/ReplyHeaders.h"

#include <Poco/Net/HTTPResponse.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>

namespace {

std::string Trim(const std::string& text) {
    size_t first = 0, last = text.size();
    while (first < last && (text[first] == ' ' || text[first] == '\t')) ++first;
    while (last > first && (text[last - 1] == ' ' || text[last - 1] == '\t')) --last;
    return text.substr(first, last - first);
}

}  // namespace

bool IsSessionToken(const std::string& id) {
    if (id.empty() || id.size() > 256) return false;
    return std::all_of(id.begin(), id.end(), [](char c) {
        return c > 0x20 && c < 0x7F && c != '"' && c != ',' && c != ';' && c != '\\';
    });
}

std::string SessionIdFromCookie(const std::string& value) {
    std::string text = Trim(value.substr(0, value.find_first_of("\r\n;")));
    if (text.compare(0, 10, "sessionid=") != 0) return {};
    text = Trim(text.substr(10));
    return IsSessionToken(text) ? text : std::string();
}

bool HasReplyHeader(const std::string& raw, const std::string& name) {
    size_t start = 0;
    while (start < raw.size()) {
        size_t end = raw.find('\n', start);
        if (end == std::string::npos) end = raw.size();
        const size_t colon = raw.find(':', start);
        if (colon != std::string::npos && colon < end && colon - start == name.size() &&
            std::equal(name.begin(), name.end(), raw.begin() + std::ptrdiff_t(start), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
            }))
            return true;
        start = end + 1;
    }
    return false;
}

int32_t ParseServerVersion(const std::string& text, int32_t previous) {
    if (text.empty()) return previous;
    if (text[0] == '7') return 7200000;
    static const int64_t kWeights[4] = {1000000, 100000, 1000, 1};
    int64_t parts[4] = {0, 0, 0, 0};
    size_t index = 0;
    for (char c : text) {
        if (c == '.') {
            if (++index == 4) break;
        } else if (c >= '0' && c <= '9') {
            parts[index] = std::min<int64_t>(parts[index] * 10 + (c - '0'), 100000);
        } else {
            break;
        }
    }
    int64_t value = 0;
    for (size_t i = 0; i < 4; ++i) value += parts[i] * kWeights[i];
    return int32_t(std::min<int64_t>(value, INT32_MAX));
}

namespace {

bool ParseCount(const std::string& text, uint64_t& value) {
    if (text.empty() || text.size() > 19) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + uint64_t(c - '0');
    }
    return true;
}

}  // namespace

bool ParseContentRange(const std::string& value, uint64_t& first, uint64_t& last, uint64_t& total) {
    constexpr uint64_t kObjectLimit = 0xFFFFFFFFull;
    if (value.compare(0, 6, "bytes ") != 0) return false;
    const std::string rest = value.substr(6);
    const size_t dash = rest.find('-'), slash = rest.find('/');
    if (dash == std::string::npos || slash == std::string::npos || slash < dash) return false;
    return ParseCount(rest.substr(0, dash), first) && ParseCount(rest.substr(dash + 1, slash - dash - 1), last) &&
           ParseCount(rest.substr(slash + 1), total) && first <= last && last < total && total <= kObjectLimit;
}

std::string DescribeArchiveStatus(int status, const std::string& when) {
    std::string text = "The archive answered " + std::to_string(status);
    if (status >= 100 && status < 600) {
        const std::string reason =
            Poco::Net::HTTPResponse::getReasonForStatus(Poco::Net::HTTPResponse::HTTPStatus(status));
        if (!reason.empty() && reason != "???") text += " " + reason;
    }
    return text + " at " + when;
}
