// The cache-state post: what a server's answer stores, and the post itself
// against the fixture archive (its path and body, a refusal, a lost session).

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "server/CacheStatePost.h"
#include "server/UploadTask.h"
#include "tests/server/FixtureSessionTest.h"

namespace {

using namespace std::chrono_literals;

// Checks the parser alone, with no server and no stored state: each row gives headers and a body
// and the five values that must come out.
TEST(CacheStateReply, HeadersAndBodySetTheServersValues) {
    struct SCase {
        const char* name;
        const char* headers;
        const char* body;
        int32_t version;
        bool updatesWanted;
        int32_t minRefresh, refresh, minPercent;
    };
    // A reply starts as version 0, updates wanted and all times 0, and a row changes only what it
    // names. Header names match in any case and a status line is passed over. With a version
    // present, a sendUpdates other than "true" refuses updates, so "yes" does too. "1; q" reads as
    // 1, but "2x" is no number and leaves the version at 0. The refusal for an unregistered device
    // comes in the body and needs no version.
    const SCase cases[] = {
        {"versioned", "HTTP/1.1 200 OK\r\nprotocolVersion: 2\r\nminRefreshTime: 30\r\nrefreshTime: 600\r\n"
                      "minRefreshPercent: 5\r\n",
         "", 2, true, 30, 600, 5},
        {"updates refused", "protocolVersion: 2\r\nsendUpdates: yes\r\n", "", 2, false, 0, 0, 0},
        {"updates asked for", "protocolversion: 3\r\nSendUpdates: true\r\n", "", 3, true, 0, 0, 0},
        // A zero version is no version: the protocol values are not read.
        {"version 0", "protocolVersion: 0\r\nrefreshTime: 600\r\nsendUpdates: no\r\n", "", 0, true, 0, 0, 0},
        {"no version", "Server: x\r\n", "OK", 0, true, 0, 0, 0},
        {"unregistered", "", "FAILED - no registered device: 10.0.0.7", 0, false, 0, 0, 0},
        {"unregistered cut short", "", "FAILED - no registered", 0, true, 0, 0, 0},
        // Outside input: zero, negative, past a day or not a number is not given.
        {"bounds", "protocolVersion: 2\r\nminRefreshTime: 0\r\nrefreshTime: 86401\r\nminRefreshPercent: -4\r\n", "", 2,
         true, 0, 0, 0},
        {"not numbers", "protocolVersion: 2x\r\n", "", 0, true, 0, 0, 0},
        {"a day", "protocolVersion: 1; q\r\nrefreshTime: 86400\r\n", "", 1, true, 0, 86400, 0},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        const SCacheStateReply reply = ParseCacheStateReply(c.headers, c.body);
        EXPECT_EQ(reply.protocolVersion, c.version);
        EXPECT_EQ(reply.updatesWanted, c.updatesWanted);
        EXPECT_EQ(reply.minRefreshTime, c.minRefresh);
        EXPECT_EQ(reply.refreshTime, c.refresh);
        EXPECT_EQ(reply.minRefreshPercent, c.minPercent);
    }
}

// Applies replies one after another to one record, since what a reply leaves alone depends on what
// is already stored there.
TEST(CacheStateReply, AnAnswerKeepsWhatItDoesNotName) {
    SCacheStateServer server;
    server.refreshTime = 60;
    server.minRefreshTime = 20;
    // The parser turns a zero time into "not given", the same 0 as for a missing header, so both
    // the 20 and the 60 set above must survive.
    ApplyCacheStateReply(ParseCacheStateReply("protocolVersion: 2\r\nminRefreshTime: 0\r\n", ""), server);
    EXPECT_EQ(server.protocolVersion.load(), 2);
    EXPECT_EQ(server.minRefreshTime.load(), 20) << "a zero time leaves the stored one";
    EXPECT_EQ(server.refreshTime.load(), 60);
    ApplyCacheStateReply(ParseCacheStateReply("protocolVersion: 2\r\nsendUpdates: false\r\n", ""), server);
    EXPECT_FALSE(server.updatesWanted.load());
    // Once refused, a later answer does not ask for updates again.
    ApplyCacheStateReply(ParseCacheStateReply("protocolVersion: 2\r\nsendUpdates: true\r\n", ""), server);
    EXPECT_FALSE(server.updatesWanted.load());
    // Only the version is taken from each answer as it comes. Going back to 0 matters to the next
    // post, which then sends its content whether or not the cache changed.
    ApplyCacheStateReply(ParseCacheStateReply("", "OK"), server);
    EXPECT_EQ(server.protocolVersion.load(), 0) << "an answer without a version resets it";
}

// Records the last outcome a pump reports and counts them all, so a test can wait for one and also
// see that no second one came.
class CCacheStateSinkDouble final : public ICacheStateSink {
public:
    void CacheStatePosted(int which, bool wasAnswered) override {
        this->which = which;
        answered = wasAnswered;
        // Counted last: a test that wakes from WaitFor() must find the two values above already
        // set.
        outcomes.Add();
    }
    // -1 is no index a test passes, so it shows that no outcome has come yet.
    std::atomic<int> which{-1};
    std::atomic<bool> answered{false};
    CSignalCount outcomes;
};

class CacheStatePostTest : public FixtureSessionTest {
protected:
    void SetUp() override { StartFixture(); }
    // The pumps refer to record and sink, which are destroyed after this body has run. Stopping
    // the schedulers here keeps a late task from reaching either once it is gone.
    ~CacheStatePostTest() override { host.StopSchedulers(); }

    // The address and the session are read when the pump is made, so the fixture must be started
    // and signed in by then. cacheManager may be null, which gives an empty summary.
    CRefPtr<CSendCacheInfoPump> Make(CQVCacheManager* cacheManager) {
        const SServerAddress server = connection.Connected();
        return CRefPtr<CSendCacheInfoPump>(new CSendCacheInfoPump(list, connection, cacheManager, 1, record, sink,
                                                                  server.scheme, server.host, server.port,
                                                                  connection.SessionId(), "reader"));
    }
    // Posts on this thread and waits for the one outcome.
    void Post(CRefPtr<CSendCacheInfoPump> pump) {
        // The pump has to be in the list before its task runs.
        ASSERT_TRUE(pump->JoinList());
        {
            CUploadTask task(CRefPtr<CUploadPump>(pump.Get()), connection);
            task.Run();
        }
        // The task and this reference are gone before the wait. A caller may still hold the pump,
        // as the first test does, so the outcome must not depend on the last release.
        pump = nullptr;
        ASSERT_TRUE(sink.outcomes.WaitFor(1));
    }
    SCacheStateServer record;
    CCacheStateSinkDouble sink;
};

TEST_F(CacheStatePostTest, TheSummaryGoesUpFormEncodedAndTheAnswerIsStored) {
    // Set before the post runs, as these headers are what its answer will carry.
    fixture->SetCacheStateReplyHeaders("protocolVersion: 2\r\nrefreshTime: 300\r\n");
    auto pump = Make(cache.get());
    EXPECT_TRUE(pump->SendsContent());
    EXPECT_EQ(pump->GetObjectPath(), "/cases/updatecachestate.jsp");
    EXPECT_EQ(pump->GetKinds(), 0x1200);
    Post(pump);
    EXPECT_TRUE(sink.answered.load());
    EXPECT_EQ(sink.which.load(), 1);
    EXPECT_EQ(sink.outcomes.Count(), 1);
    const SServerAddress server = connection.Connected();
    // Comparing with a summary written afresh for the same server shows that the form encoding
    // lost nothing on the way.
    EXPECT_EQ(fixture->LastCacheState(), cache->WriteCacheInfo(server.scheme, &server.host, server.port, {}, 0));
    EXPECT_NE(fixture->LastCacheState().find("Version TQS001\r\n"), std::string::npos);
    EXPECT_FALSE(fixture->LastCacheStateUnchanged());
    EXPECT_EQ(record.protocolVersion.load(), 2);
    EXPECT_EQ(record.refreshTime.load(), 300);
}

// With version 2 stored, an unchanged index turns the post into a bare notice: noChange in the
// path and no body. The pumps are only made here, never run.
TEST_F(CacheStatePostTest, UnderTheProtocolOnlyAChangedCacheSendsContent) {
    record.protocolVersion = 2;
    cache->m_indexChanged = false;
    auto unchanged = Make(cache.get());
    EXPECT_FALSE(unchanged->SendsContent());
    EXPECT_EQ(unchanged->GetObjectPath(), "/cases/updatecachestate.jsp?noChange=true");
    EXPECT_EQ(unchanged->FormatPostData(), 0);
    EXPECT_TRUE(unchanged->Body().empty());
    cache->m_indexChanged = true;
    auto changed = Make(cache.get());
    EXPECT_TRUE(changed->SendsContent());
    // The flag is cleared before anything is sent, so a change made from here on counts for the
    // next post.
    EXPECT_FALSE(cache->m_indexChanged.load()) << "the post took the change";
    // No cache: an empty summary, still sent.
    record.protocolVersion = 0;
    auto none = Make(nullptr);
    // The return value is 0 for the notice without a body and for this one alike; only Body()
    // tells them apart.
    EXPECT_EQ(none->FormatPostData(), 0);
    EXPECT_EQ(none->Body(), "CacheInfo=");
}

TEST_F(CacheStatePostTest, ARefusalIsToldAndCountsAsFailed) {
    fixture->SetNoRights(true);
    Post(Make(cache.get()));
    // The sink starts with false here, so it is the wait inside Post() that proves an outcome was
    // reported at all.
    EXPECT_FALSE(sink.answered.load());
    ASSERT_EQ(app.messages.size(), 1u);
    EXPECT_EQ(app.messages[0], std::make_pair(std::string("Error"),
                                              std::string("You have no rights to communicate with this server")));
}

TEST_F(CacheStatePostTest, ALostSessionSignsInAgainAndPostsOnceMore) {
    fixture->ExpireSessions();
    // One answer is enough for the single sign-in the repeat needs.
    app.loginAnswers.push_back(Answer());
    const uint64_t before = fixture->Count(EFixtureKind::CacheState);
    const SServerAddress server = connection.Connected();
    {
        // The pump is built with the session the fixture has just expired, so its first post is
        // bound to be turned away.
        CRefPtr<CSendCacheInfoPump> pump(new CSendCacheInfoPump(list, connection, cache.get(), 0, record, sink,
                                                                server.scheme, server.host, server.port,
                                                                connection.SessionId(), "reader"));
        ASSERT_TRUE(pump->JoinList());
        CUploadTask task(CRefPtr<CUploadPump>(pump.Get()), connection);
        task.Run();
    }
    // The refused post and the one after the new sign-in.
    ASSERT_TRUE(sink.outcomes.WaitFor(1));
    EXPECT_TRUE(sink.answered.load());
    EXPECT_EQ(fixture->Count(EFixtureKind::CacheState), before + 2);
    // Two requests went out but the sink hears once: the refused attempt is not an outcome of its
    // own.
    EXPECT_EQ(sink.outcomes.Count(), 1);
}

}  // namespace
