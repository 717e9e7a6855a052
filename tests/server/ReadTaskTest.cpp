/*
 * Runs CReadTask by hand on the test's own thread and checks the result code, the pump's state and
 * the bytes left in the cache object. The fixture tests sign a connection in to a local archive
 * server, build a pump whose key is the full URL to fetch, open its cache object and run one task
 * per read. The table tests instead answer from a small loopback server, so that single headers
 * can be made wrong. In both, the cache object has to be opened before the task runs, and the
 * application double records pauses and errors rather than waiting or showing them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "server/HttpPump.h"
#include "server/PumpList.h"
#include "server/ReadTask.h"
#include "server/RequestEngine.h"
#include "server/ServerConnection.h"
#include "stream/cache/MapList.h"
#include "stream/cache/QVCacheManager.h"
#include "tests/cache/CacheTestSupport.h"
#include "tests/server/LoopbackServer.h"
#include "tests/server/SampleFiles.h"
#include "tests/server/ServerAppDouble.h"
#include "tools/FixtureServer.h"

namespace {

// Stands in for a real pump: it schedules nothing and only counts completions, so a test decides
// when a read happens and sees its direct effect.
class CObjectPump : public CHttpPump {
public:
    CObjectPump(CPumpList& list, IServerApp& app, const std::string& key, bool ranges, bool background)
        : CHttpPump(list, app, 2, 0), m_ranges(ranges) {
        // The task fetches what the key names, so tests pass a whole URL here and not just a cache
        // name.
        m_key = key;
        m_background = background ? 1 : 0;
    }
    int32_t GetKinds() override { return kPumpObject | (m_background ? kPumpBackground : kPumpForeground); }
    void OnDataComplete() override { ++completed; }
    // Empty on purpose for these tests: the reads come from CReadTask::Run, and a started pump
    // would compete with them.
    void Start() override {}
    bool AcceptsRanges() override { return m_ranges; }
    std::atomic<int> completed{0};

private:
    bool m_ranges;
};

// Member order matters: the connection is built from the engine and the cache from the host and
// the temporary folder, so each is declared after what it uses and destroyed before it.
class ReadTaskTest : public ::testing::Test {
protected:
    ReadTaskTest() : engine(app, EngineConfig()), connection(engine, app), list(app) {
        cache = std::make_unique<CQVCacheManager>(host, temp.Root(), 8ull << 30);
        // Reports 100 GiB free whatever the disk holds, so the 8 GiB cache does not depend on the
        // machine running the test.
        cache->m_freeQuery = [](uint64_t& free) {
            free = 100ull << 30;
            return true;
        };
    }
    // Drops the cache first, while the fixture server and all other members still exist.
    ~ReadTaskTest() override { cache.reset(); }
    static SEngineConfig EngineConfig() {
        SEngineConfig config;
        config.timeoutMs = 5000;
        return config;
    }
    // A failed assertion here makes GoogleTest skip the test body, so the tests can rely on a
    // running server and a signed-in connection.
    void SetUp() override {
        SFixtureOptions options;
        options.folder = QV_BUILT_SAMPLES;
        fixture = std::make_unique<CFixtureServer>(options);
        std::string error;
        ASSERT_TRUE(fixture->Start(error)) << error;
        connection.SetServerUrl(fixture->BaseUrl() + "/cases/kesto.jsp");
        SLoginDialogAnswer answer;
        answer.signOn = true;
        answer.userName = "reader";
        answer.password = "secret";
        // Queued before GetServerData, since the sign-in takes its answer from this list and no
        // real dialog is there to wait for.
        app.loginAnswers.push_back(answer);
        ASSERT_TRUE(connection.GetServerData(false));
    }
    // Every object is opened under the same study; the key alone tells them apart.
    CRefPtr<CObjectPump> Pump(const std::string& key, bool ranges = false, bool background = false) {
        CRefPtr<CObjectPump> pump(new CObjectPump(list, app, key, ranges, background));
        cache->OpenCacheObject("http:127.0.0.1/study", key, "DCM", pump->m_cacheObject);
        return pump;
    }
    // Makes a new task for each call and runs it to its end, so the result and code are final on
    // return. The default block is 16 MiB; a ranged test passes a smaller one to need several
    // reads.
    int Read(const CRefPtr<CObjectPump>& pump, uint32_t* code = nullptr, uint32_t block = 16u << 20) {
        CReadTask task(pump, connection, 4096, block);
        task.Run();
        if (code) *code = task.LastCode();
        return task.Result();
    }
    static std::string Stored(CCacheObject& object) {
        uint8_t* view = object.MapView();
        // Copied by length, so zero bytes in pixel data do not end the string, and copied before
        // the view is released.
        std::string bytes(reinterpret_cast<const char*>(view), object.ValidLength());
        object.ReleaseView();
        return bytes;
    }

    CServerAppDouble app;
    CRequestEngine engine;
    CServerConnection connection;
    CPumpList list;
    CTempFolder temp;
    CCacheHostDouble host;
    std::unique_ptr<CQVCacheManager> cache;
    std::unique_ptr<CFixtureServer> fixture;
};

TEST_F(ReadTaskTest, WholeObjectLandsInTheCacheObject) {
    const std::string name = "DICOM/CT/CT0001";
    auto pump = Pump(fixture->BaseUrl() + "/cache/" + name);
    ASSERT_TRUE(pump->m_cacheObject);
    EXPECT_EQ(Read(pump), 0);
    EXPECT_EQ(pump->completed, 1);
    const std::string expected = SampleFileBytes(name);
    EXPECT_EQ(pump->m_cacheObject->ValidLength(), expected.size());
    // Compared inside EXPECT_TRUE so that a mismatch does not print the whole binary object.
    EXPECT_TRUE(Stored(*pump->m_cacheObject) == expected);
    EXPECT_EQ(fixture->Count(EFixtureKind::Object), 1u);
}

TEST_F(ReadTaskTest, RangedBlocksFillARawFrame) {
    auto pump = Pump(fixture->BaseUrl() + "/cases/frame.jsp?f=DICOM%2FCT%2FCT0001_0.raw", true);
    int runs = 0;
    // The size is 0 until the first reply has told the total, so that case must also go on
    // reading. The limit of 4 runs ends the loop if a read makes no progress.
    while (runs < 4 && (pump->m_cacheObject->Size() == 0 ||
                        pump->m_cacheObject->ValidLength() < pump->m_cacheObject->Size())) {
        ASSERT_EQ(Read(pump, nullptr, 65536), 0);
        ++runs;
    }
    // The frame has 131072 bytes, which is two blocks of 65536; each block counts as one
    // completion.
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(pump->completed, 2);
    const std::string frame = ArchiveFrame("DICOM/CT/CT0001", 0);
    EXPECT_EQ(pump->m_cacheObject->ValidLength(), 131072u);
    EXPECT_TRUE(Stored(*pump->m_cacheObject) == frame);
}

TEST_F(ReadTaskTest, BodyOneByteShortFailsAfterItsTries) {
    fixture->CutReplies(1);
    auto pump = Pump(fixture->BaseUrl() + "/cache/DICOM/CT/CT0002");
    uint32_t code = 0;
    EXPECT_EQ(Read(pump, &code), 1);
    EXPECT_EQ(code, kReadShort);
    EXPECT_EQ(pump->completed, 0);
    EXPECT_EQ(pump->State(), kPumpFailed);
    // Two pauses mean three tries: the first, one after 300 ms and one after 2000 ms. A short body
    // is retried like other failures, and the pump is marked failed only after the last.
    EXPECT_EQ(app.pauses, (std::vector<uint32_t>{300, 2000}));
    ASSERT_FALSE(app.errors.empty());
    EXPECT_NE(app.errors.back().find("Internet error [70007]"), std::string::npos);
}

TEST_F(ReadTaskTest, SessionKeywordReachesThePump) {
    fixture->ExpireSessions();
    auto pump = Pump(fixture->BaseUrl() + "/cache/DICOM/CT/CT0003");
    EXPECT_EQ(Read(pump), 4);
    EXPECT_EQ(pump->m_replyKeyword, "timeout");
    // A lost session still completes the pump, unlike a failed read, because the keyword has to be
    // acted on. Nothing of the reply is stored.
    EXPECT_EQ(pump->completed, 1);
    EXPECT_EQ(pump->m_cacheObject->ValidLength(), 0u);
}

TEST_F(ReadTaskTest, OtherServersOfflineAndErrorStatuses) {
    uint32_t code = 0;
    auto elsewhere = Pump("http://127.0.0.2:9/cache/DICOM/CT/CT0001", false, true);
    EXPECT_EQ(Read(elsewhere, &code), 1);
    EXPECT_EQ(code, kReadNotConnected);
    // Has to be checked before the foreground read below, which adds its own pauses to the same
    // list.
    EXPECT_TRUE(app.pauses.empty());  // a background read has one try

    // Ten failures are more than the three tries use up, so no try can succeed. The HTTP status is
    // added to kReadStatusBase, so the code still tells which one it was.
    fixture->FailNext(503, 10);
    auto failing = Pump(fixture->BaseUrl() + "/cache/DICOM/CT/CT0004");
    EXPECT_EQ(Read(failing, &code), 1);
    EXPECT_EQ(code, kReadStatusBase + 503);
    EXPECT_EQ(fixture->Count(EFixtureKind::Failed), 3u);
    // Clears the seven failures left over, which would otherwise hit later requests.
    fixture->FailNext(0, 0);

    connection.SetOffline(true);
    // The count is taken after going offline and must not change: the read is refused before
    // anything is sent.
    const uint64_t before = fixture->TotalRequests();
    auto offline = Pump(fixture->BaseUrl() + "/cache/DICOM/CT/CT0005");
    EXPECT_EQ(Read(offline, &code), 7);
    EXPECT_EQ(fixture->TotalRequests(), before);
    // Failed, not left waiting for a read that never comes.
    EXPECT_EQ(code, kReadNotConnected);
    EXPECT_NE(offline->State(), kPumpActive);
}

}  // namespace

namespace {

// Replies whose sizes contradict each other or the range asked for fail
// before anything is reserved.
TEST(ReadTaskReplies, ContradictorySizesAreRefused) {
    struct SCase {
        const char* contentRange;
        int64_t length;
        uint32_t code;
    };
    const SCase cases[] = {
        {"bytes 0-9/10", 10, 0},                     // sound
        {"bytes 0-10/10", 11, kReadBadSizes},        // last byte beyond the total
        {"bytes 5-2/100", 4, kReadBadSizes},         // backwards
        {"bytes 0-9/100", 20, kReadBadSizes},        // length disagrees with the range
        {"bytes 0-99999/99999999999", 100000, kReadBadSizes},  // above 4 GiB
        {"bytes 0-9/*", 10, kReadBadSizes},          // no total
        {"", 10, kReadBadSizes},                     // no range at all
        {"bytes 0-20000/30000", 20001, kReadBadSizes},  // more than asked for
    };
    // Everything is built anew for each case, so no cached size or connection state carries over
    // into the next one.
    for (const auto& c : cases) {
        CServerAppDouble app;
        CRequestEngine engine(app);
        CServerConnection connection(engine, app);
        CPumpList list(app);
        CTempFolder temp;
        CCacheHostDouble host;
        auto cache = std::make_unique<CQVCacheManager>(host, temp.Root(), 8ull << 30);
        cache->m_freeQuery = [](uint64_t& free) {
            free = 100ull << 30;
            return true;
        };
        CLoopbackServer server([&](const SSeenRequest&, Poco::Net::HTTPServerResponse& response) {
            response.setStatus(Poco::Net::HTTPResponse::HTTP_PARTIAL_CONTENT);
            // The empty entry sends a 206 with no Content-Range at all, not one with an empty
            // value.
            if (*c.contentRange) response.set("Content-Range", c.contentRange);
            response.setContentLength64(c.length);
            // The body is as long as the header claims, since the largest length in the table is
            // 100000 and stays below the cap. Only the sizes can therefore cause the refusal.
            response.send() << std::string(size_t(std::min<int64_t>(c.length, 200000)), 'x');
        });
        engine.OpenServer(0, "http", "127.0.0.1", server.Port(), "s1", "reader");
        const std::string key = "http://127.0.0.1:" + std::to_string(server.Port()) + "/cache/x";
        CRefPtr<CObjectPump> pump(new CObjectPump(list, app, key, true, false));
        cache->OpenCacheObject("http:127.0.0.1/study", key, "DCM", pump->m_cacheObject);
        CReadTask task(pump, connection, 4096, 16384);
        task.Run();
        EXPECT_EQ(task.LastCode(), c.code) << c.contentRange;
        if (c.code) {
            // A size still at 0 shows that the refusal came before the object was laid out.
            EXPECT_EQ(pump->m_cacheObject->Size(), 0u) << c.contentRange;
        }
        // The pump gives up its cache object before the cache that made it is destroyed.
        pump->m_cacheObject.Reset();
        cache.reset();
    }
}

}  // namespace

namespace {

// Redirects are followed without using a try, to http or https only and at
// most 20 times; the pump keeps where it was sent.
TEST(ReadTaskReplies, RedirectsAreBoundedAndOnlyToTheWeb) {
    struct SCase {
        std::string location;  // "" : answer the object itself
        uint32_t code;
    };
    const SCase cases[] = {
        {"/moved/x", 0},
        {"ftp://127.0.0.1/x", kReadBadLocation},
        {"file:///etc/passwd", kReadBadLocation},
        {"/cache/x", kReadRedirected},  // points at itself: 20 redirects, then the end
    };
    for (const auto& c : cases) {
        CServerAppDouble app;
        CRequestEngine engine(app);
        CServerConnection connection(engine, app);
        CPumpList list(app);
        CTempFolder temp;
        CCacheHostDouble host;
        auto cache = std::make_unique<CQVCacheManager>(host, temp.Root(), 8ull << 30);
        cache->m_freeQuery = [](uint64_t& free) {
            free = 100ull << 30;
            return true;
        };
        CLoopbackServer server([&](const SSeenRequest& seen, Poco::Net::HTTPServerResponse& response) {
            // The pump starts at /cache/x, so the first request of each case is redirected; only
            // /moved/x gives a body.
            if (seen.uri == "/moved/x") return Answer(response, 200, "moved body");
            response.set("Location", c.location);
            Answer(response, 302, "");
        });
        engine.OpenServer(0, "http", "127.0.0.1", server.Port(), "s1", "reader");
        const std::string key = "http://127.0.0.1:" + std::to_string(server.Port()) + "/cache/x";
        CRefPtr<CObjectPump> pump(new CObjectPump(list, app, key, false, false));
        cache->OpenCacheObject("http:127.0.0.1/study", key, "DCM", pump->m_cacheObject);
        CReadTask task(pump, connection, 4096, 16384);
        task.Run();
        EXPECT_EQ(task.LastCode(), c.code) << c.location;
        if (c.code == 0) {
            EXPECT_EQ(pump->m_redirectPath, "/moved/x");
            // "moved body" has 10 characters; the text of the redirect reply itself is not stored.
            EXPECT_EQ(pump->m_cacheObject->ValidLength(), 10u);
        }
        if (c.code == kReadRedirected) {
            // A self-pointing address is asked for 20 times, and the 20th redirect ends the read.
            EXPECT_EQ(server.Seen().size(), 20u);
        }
        // Neither following a redirect nor refusing one leads to a pause and another try.
        EXPECT_TRUE(app.pauses.empty()) << c.location;
        pump->m_cacheObject.Reset();
        cache.reset();
    }
}

}  // namespace
