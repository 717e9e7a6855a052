#pragma once
// The cache-state post: tells a server (the main or the prefetch server)
// which of its studies lie in the local cache, so that it can route
// prefetching and study lists. The server answers with the protocol
// parameters that decide how often the viewer reports again; while it speaks
// a protocol version, an unchanged cache is reported without content.

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "server/UploadPump.h"

class CQVCacheManager;

// What one server said of its reports. Written by pump threads, read by the
// status tick on the user-interface thread.
struct SCacheStateServer {
    std::atomic<int32_t> protocolVersion{0};
    std::atomic<bool> updatesWanted{true};
    std::atomic<int32_t> minRefreshTime{0};
    std::atomic<int32_t> refreshTime{0};
    std::atomic<int32_t> minRefreshPercent{0};
};

// A server's answer, read from its reply headers and body. The numbers are
// outside input: only positive values of at most a day (86,400) count.
struct SCacheStateReply {
    int32_t protocolVersion = 0;
    bool updatesWanted = true;
    int32_t minRefreshTime = 0;  // 0: not given
    int32_t refreshTime = 0;
    int32_t minRefreshPercent = 0;
};
SCacheStateReply ParseCacheStateReply(std::string_view headers, std::string_view body);
// Stores an answer: the version always, updates-wanted only ever cleared,
// the times only when given.
void ApplyCacheStateReply(const SCacheStateReply& reply, SCacheStateServer& server);

// Where a post's end goes: exactly once per pump, on a transfer thread.
class ICacheStateSink {
public:
    virtual ~ICacheStateSink() = default;
    // which: 0 main, 1 prefetch server; answered: the server took the post.
    virtual void CacheStatePosted(int which, bool answered) = 0;
};

class CSendCacheInfoPump final : public CUploadPump {
public:
    static constexpr int32_t kPriority = 350;

    // cache: the summary's source (null: an empty summary); server: the
    // record of that server, which outlives the pump.
    CSendCacheInfoPump(CPumpList& list, CServerConnection& connection, CQVCacheManager* cache, int which,
                       SCacheStateServer& server, ICacheStateSink& sink, std::string scheme, std::string host,
                       uint16_t port, std::string cookieSessionId, std::string userName);
    ~CSendCacheInfoPump() override;

    int32_t GetKinds() override { return kPumpCacheInfo; }
    int FormatPostData() override;
    std::string GetObjectPath() override;
    void OnResult(int result) override;
    bool ProcessResponse(int status, const std::string& headers, const std::string& text) override;

    bool SendsContent() const { return m_sendContent; }
    int Which() const { return m_which; }

private:
    void Report(bool answered);

    CQVCacheManager* m_cache;
    int m_which;
    SCacheStateServer& m_server;
    ICacheStateSink& m_sink;
    bool m_sendContent = true;
    std::atomic<bool> m_resultSet{false};
};
