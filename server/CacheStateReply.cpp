// What a server answers to a cache-state post: outside input, read strictly.

#include <charconv>

#include "server/CacheStatePost.h"
#include "settings/CorvaneConnectApp.h"

namespace {

constexpr int32_t kLongestSeconds = 86400;

// A header's whole value as a number; 0 when absent or not a number.
int32_t HeaderNumber(std::string_view headers, std::string_view name) {
    std::string value;
    if (!CCorvaneConnectApp::FindReplyHeaderValue(headers, name, value)) return 0;
    int64_t number = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
    // Parsing stops at the first character that is no digit, so the end must also be the value's
    // end: "30" gives 30, but "30s" gives 0. An empty value or one too large for 64 bits sets the
    // error and gives 0 too.
    if (error != std::errc() || end != value.data() + value.size()) return 0;
    return number > 0 && number <= kLongestSeconds ? int32_t(number) : 0;
}

}  // namespace

SCacheStateReply ParseCacheStateReply(std::string_view headers, std::string_view body) {
    SCacheStateReply reply;
    reply.protocolVersion = HeaderNumber(headers, "protocolVersion:");
    // Version 0 also stands for a missing or refused header. The other headers are then not read,
    // and the body alone decides whether updates are wanted.
    if (reply.protocolVersion != 0) {
        std::string sendUpdates;
        if (CCorvaneConnectApp::FindReplyHeaderValue(headers, "sendUpdates:", sendUpdates))
            reply.updatesWanted = sendUpdates == "true";
        reply.minRefreshTime = HeaderNumber(headers, "minRefreshTime:");
        reply.refreshTime = HeaderNumber(headers, "refreshTime:");
        reply.minRefreshPercent = HeaderNumber(headers, "minRefreshPercent:");
    } else {
        static constexpr std::string_view kUnregistered = "FAILED - no registered device";
        // A body shorter than the text is compared as it is, so an empty one leaves updates
        // wanted.
        reply.updatesWanted = body.substr(0, kUnregistered.size()) != kUnregistered;
    }
    return reply;
}

void ApplyCacheStateReply(const SCacheStateReply& reply, SCacheStateServer& server) {
    if (!reply.updatesWanted) server.updatesWanted = false;
    if (reply.minRefreshTime > 0) server.minRefreshTime = reply.minRefreshTime;
    if (reply.refreshTime > 0) server.refreshTime = reply.refreshTime;
    if (reply.minRefreshPercent > 0) server.minRefreshPercent = reply.minRefreshPercent;
    // Stored last, so a thread that sees the new version also sees the values stored above.
    server.protocolVersion.store(reply.protocolVersion);
}

