// The server's answers to the viewer's periodic posts: the cache-state reply's
// headers and body set how often the viewer reports, and the activity reply
// carries notices (a changed study, panels to refresh, lost locks). Any reply
// reads without harm, and what it yields stays in the bounds its users rely on.

#include <cstdint>
#include <string_view>

#include "server/CacheStatePost.h"
#include "server/UserActivityPump.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // The headers, an empty line, the body.
    const size_t split = input.find("\r\n\r\n");
    const std::string_view headers = input.substr(0, split);
    const std::string_view body = split == std::string_view::npos ? std::string_view() : input.substr(split + 4);
    const SCacheStateReply reply = ParseCacheStateReply(headers, body);
    for (int32_t value : {reply.protocolVersion, reply.minRefreshTime, reply.refreshTime, reply.minRefreshPercent})
        if (value < 0 || value > 86400) __builtin_trap();
    // Without a version the protocol values are not read.
    if (reply.protocolVersion == 0 && (reply.minRefreshTime || reply.refreshTime || reply.minRefreshPercent))
        __builtin_trap();
    SCacheStateServer server;
    server.refreshTime = 10;
    ApplyCacheStateReply(reply, server);
    if (server.refreshTime.load() <= 0 || server.protocolVersion.load() != reply.protocolVersion) __builtin_trap();
    if (!reply.updatesWanted && server.updatesWanted.load()) __builtin_trap();

    SActivityNotices notices;
    if (!ParseActivityNotices(headers, body, "v7", notices)) {
        if (!notices.changedStudy.empty() || !notices.refreshPanels.empty() || !notices.lostLocks.empty())
            __builtin_trap();
        return 0;
    }
    auto bounded = [](const std::string& text, bool mayBeEmpty) {
        if (text.size() > kActivityNoticeLength || (!mayBeEmpty && text.empty())) return false;
        for (const char c : text)
            if (static_cast<unsigned char>(c) < 0x20 || c == ' ') return false;
        return true;
    };
    if (!bounded(notices.changedStudy, true)) __builtin_trap();
    if (notices.refreshPanels.size() > kActivityNoticeCount || notices.lostLocks.size() > kActivityNoticeCount)
        __builtin_trap();
    for (const std::string& panel : notices.refreshPanels)
        if (!bounded(panel, false)) __builtin_trap();
    for (const SLostLockNotice& lost : notices.lostLocks) {
        if (lost.study.empty() || lost.study.size() > kActivityNoticeLength || lost.holder.size() > kActivityNoticeLength)
            __builtin_trap();
        for (const std::string* text : {&lost.study, &lost.holder})
            for (const char c : *text)
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) __builtin_trap();
    }
    return 0;
}
