/*
 * Sends a server the cache summary, or only a note that nothing changed, and tells the sink how it
 * went. The constructor settles which of the two goes out, and GetObjectPath and FormatPostData
 * both follow that choice. ProcessResponse either acts on a reply keyword or stores the answer in
 * the server's record. Whatever ends the pump, only the first outcome passes through Report.
 */
#include "server/CacheStatePost.h"

#include "server/ServerApp.h"
#include "server/ServerConnection.h"
#include "server/SessionLoss.h"
#include "settings/LogWriter.h"
#include "settings/TextHelpers.h"
#include "stream/cache/QVCacheManager.h"

// The change flag is read and cleared in one step, so a change made just after it stays flagged
// for a later post. At protocol version 0 the flag is left alone and content is sent.
CSendCacheInfoPump::CSendCacheInfoPump(CPumpList& list, CServerConnection& connection, CQVCacheManager* cache,
                                       int which, SCacheStateServer& server, ICacheStateSink& sink,
                                       std::string scheme, std::string host, uint16_t port,
                                       std::string cookieSessionId, std::string userName)
    : CUploadPump(list, connection, 0, kPriority, std::move(scheme), std::move(host), port,
                  std::move(cookieSessionId), std::move(userName)),
      m_cache(cache),
      m_which(which),
      m_server(server),
      m_sink(sink) {
    // A server that speaks the protocol hears only of changes.
    if (m_server.protocolVersion.load() > 0) m_sendContent = m_cache && m_cache->m_indexChanged.exchange(false);
}

// A pump dropped without an outcome still reports, as not answered.
CSendCacheInfoPump::~CSendCacheInfoPump() { Report(false); }

void CSendCacheInfoPump::Report(bool answered) {
    if (m_resultSet.exchange(true)) return;
    m_sink.CacheStatePosted(m_which, answered);
}

std::string CSendCacheInfoPump::GetObjectPath() {
    return m_sendContent ? "/cases/updatecachestate.jsp" : "/cases/updatecachestate.jsp?noChange=true";
}

int CSendCacheInfoPump::FormatPostData() {
    m_body.clear();
    if (!m_sendContent) return 0;
    const std::string summary = m_cache ? m_cache->WriteCacheInfo(m_scheme, &m_host, m_port, {}, 0) : std::string();
    m_body = "CacheInfo=" + UrlEncode(summary);
    return 0;
}

void CSendCacheInfoPump::OnResult(int) { Report(false); }

bool CSendCacheInfoPump::ProcessResponse(int, const std::string& headers, const std::string& text) {
    const int32_t state = State();
    if (state == kPumpDone || state == kPumpFailed) {
        Report(false);
        return false;
    }
    if (!m_replyKeyword.empty()) {
        if (m_replyKeyword == "norights") {
            m_replyKeyword.clear();
            ShowNoRights(m_connection);
            Report(false);
            return false;
        }
        // This post signs in again also while the cache is being cleared.
        SignInAgainAndRepost("Sending cache info. Password required.");
        // Nothing is reported here, because the repeated post brings its own outcome.
        return false;
    }
    ApplyCacheStateReply(ParseCacheStateReply(headers, text), m_server);
    Report(true);
    return false;
}
