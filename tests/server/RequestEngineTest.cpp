/*
 * Runs the request engine against servers on loopback sockets and checks both what reaches the
 * wire and which code comes back. A test opens a record, 0 for the main server or 1 for the
 * prefetch server, sends a request and compares the result with what the server saw. The
 * application double supplies settings and queued answers and notes each question, so it is set up
 * before the request that needs it. The proxy and TLS fixtures build further engines on the same
 * double, which is how a restart is played. The chunked body test goes below the engine and uses a
 * network session directly.
 */
#include <gtest/gtest.h>

#include <Poco/Base64Encoder.h>
#include <Poco/Net/HTTPServerResponse.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dicom/MultipartBody.h"
#include "server/RequestEngine.h"
#include "tests/server/LoopbackServer.h"
#include "tests/server/RawServer.h"
#include "tests/server/ServerAppDouble.h"
#include "tests/common/TestCertificates.h"
#include "tools/FixtureServer.h"

namespace {

// The fixed identity behind the expected strings below. A changed field here has to be changed in
// kClient, kAgent and the tests that spell out the version.
SIdentity TestIdentity() {
    SIdentity id;
    id.userName = "reader";
    id.computerName = "WS1";
    id.ipv4 = "10.0.0.1";
    id.machineId = "m-1";
    id.programFolder = "/opt/qv/";
    id.version[0] = 1, id.version[1] = 2, id.version[2] = 3, id.version[3] = 4;
    return id;
}

// Machine id, computer name and address of TestIdentity, joined the way the engine is expected to
// write them in the cookie.
const char kClient[] = "m-1@WS1[10.0.0.1]";
// Program folder and version of TestIdentity. The parts stand unpadded here, whereas the
// ViewerVersion header writes the same version as 01.02.03.04.
const char kAgent[] = "/opt/qv/[1.2.3.4]";

void AnswerHello(const SSeenRequest&, Poco::Net::HTTPServerResponse& response) { Answer(response, 200, "hello"); }

SRequestArgs PathOnly(const std::string& path) {
    SRequestArgs args;
    args.path = path;
    return args;
}

// Reads the rest of the answer. A failed exchange has no request, which gives an empty string, so
// a comparison with the expected text fails cleanly instead of reaching through a null pointer.
std::string Body(SRequestResult& result) {
    std::string body;
    if (result.request) result.request->ReadAll(body);
    return body;
}

class RequestEngineTest : public ::testing::Test {
protected:
    RequestEngineTest() : engine(app, Config()) { engine.SetIdentity(TestIdentity()); }
    // Static because the constructor calls it while engine is still being built. The derived
    // fixtures start from the same values and change only what they need.
    static SEngineConfig Config() {
        SEngineConfig config;
        config.timeoutMs = 5000;
        return config;
    }
    // The retries are the attempts allowed after the first one, and their parity also decides
    // whether the connection is kept, so the default of 0 asks for one attempt on a reusable
    // connection.
    SRequestResult Get(const std::string& path, int retries = 0, const std::string& headers = {}) {
        SRequestArgs args;
        args.path = path;
        args.retries = retries;
        args.headers = headers;
        return engine.SendRequest(args);
    }
    // Declared before the engine because members are built in this order and destroyed in reverse:
    // the engine is given app in its constructor and is gone before app is.
    CServerAppDouble app;
    CRequestEngine engine;
};

TEST_F(RequestEngineTest, HeaderBlockKeepsItsOrderAndOneCookieLine) {
    CLoopbackServer server(AnswerHello);
    engine.OpenServer(0, "http", "127.0.0.1", server.Port(), "S1");
    SRequestResult result = Get("/ok", 0, engine.BuildRequestHeaders("V1", "S1", "77", false));
    ASSERT_EQ(result.code, 0u);
    EXPECT_EQ(result.status, 200);
    EXPECT_EQ(Body(result), "hello");
    auto seen = server.Seen();
    ASSERT_EQ(seen.size(), 1u);
    std::vector<std::string> order;
    int cookies = 0;
    for (const auto& [name, value] : seen[0].headers) {
        order.push_back(name);
        if (name == "Cookie") ++cookies;
    }
    const std::vector<std::string> expected = {"Content-type", "Pragma",        "Cache-Control", "ViewerClient",
                                               "ViewerAgent",  "ViewerVersion", "RequestID",     "ViewSessionID",
                                               "Cookie"};
    // Walks the received names and moves on only when the awaited one turns up. Other lines, such
    // as Host, may stand in between, but two swapped names leave the index short of the end. The
    // size check comes first so that expected is not read past its last entry.
    size_t at = 0;
    for (const std::string& name : order)
        if (at < expected.size() && name == expected[at]) ++at;
    EXPECT_EQ(at, expected.size()) << "header lines out of order";
    EXPECT_EQ(cookies, 1);
    // The whole line is compared, so the order of the three parts, the quotes and the missing
    // spaces after the semicolons all count.
    EXPECT_EQ(seen[0].Header("Cookie"),
              std::string("viewerclient=\"") + kClient + "\";vieweragent=\"" + kAgent + "\";sessionid=\"S1\"");
    EXPECT_EQ(seen[0].Header("ViewerVersion"), "01.02.03.04");
    EXPECT_EQ(seen[0].Header("ViewSessionID"), "V1");
}

TEST_F(RequestEngineTest, TheProgramsVersionNamesTheViewerInEveryRequest) {
    const struct {
        const char* dotted;
        const char* header;  // ViewerVersion
        const char* agent;   // the agent's bracket
    } cases[] = {
        {"0.1.0", "00.01.00.00", "[0.1.0.0]"},
        {"7.2.13.4", "07.02.13.04", "[7.2.13.4]"},
        {"12.3.4.5.6", "12.03.04.05", "[12.3.4.5]"},  // a fifth part is not read
        {"3.x.1", "03.00.00.00", "[3.0.0.0]"},        // reading stops at the first non-digit
        {"", "00.00.00.00", "[0.0.0.0]"},
        {"99999999999.1", "99999.01.00.00", "[99999.1.0.0]"},  // capped, no overflow
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dotted);
        // Replaces the version that came with TestIdentity; the rest of the identity stays, so the
        // agent still begins with the program folder.
        engine.SetProgramVersion(c.dotted);
        EXPECT_EQ(engine.GetViewerVersion(), c.header);
        const std::string agent = engine.GetViewerAgent();
        // The bracket is looked for from the end because the program folder stands in front of it
        // and could hold a bracket too.
        EXPECT_EQ(agent.substr(agent.rfind('[')), c.agent);
        EXPECT_NE(engine.BuildRequestHeaders("", "", "1", false).find(std::string("ViewerVersion: ") + c.header + "\r\n"),
                  std::string::npos);
    }
}

TEST_F(RequestEngineTest, MultipartBlockNamesTheOneBoundary) {
    const std::string block = engine.BuildRequestHeaders("", "", "1", true);
    EXPECT_EQ(block.rfind("Content-Transfer-Encoding: binary\r\nContent-Type: multipart/form-data; boundary=", 0), 0u);
    EXPECT_EQ(std::string(kUploadBoundary).size(), 56u);
    // The boundary the header declares is the one the bodies are built with:
    // a body the viewer uploads reads back part by part with it.
    const size_t at = block.find("boundary=") + 9;
    const std::string declared = block.substr(at, block.find("\r\n", at) - at);
    const std::string body = BuildDicomUploadBody("1.2.3", "PR", "1.2.3.4", "1.2.3.4.dcm", "DICM bytes", nullptr);
    ASSERT_FALSE(body.empty());
    std::vector<std::string> names;
    // Each part is folded into name=content, so one comparison covers the names, the contents and
    // the order of the parts.
    for (const auto& [name, content] : ReadFormParts(body, declared)) names.push_back(name + "=" + content);
    EXPECT_EQ(names, (std::vector<std::string>{"cStudy=1.2.3", "cModality=PR", "cSOP=1.2.3.4", "cFile=DICM bytes"}));
    // The block was built with an empty view id and an empty session id. The first leaves out its
    // whole header line, the second only its part of the cookie.
    EXPECT_EQ(block.find("ViewSessionID"), std::string::npos);
    EXPECT_NE(block.find(std::string("Cookie: viewerclient=\"") + kClient + "\";vieweragent=\"" + kAgent + "\"\r\n"),
              std::string::npos);
}

// The session id goes to the record's own server only.
TEST_F(RequestEngineTest, CookieVariants) {
    CLoopbackServer main(AnswerHello);
    // Listens on the IPv6 loopback address so that its host differs from that of the main server
    // although both run on one machine.
    CLoopbackServer other(AnswerHello, nullptr, 0, "::1");
    // The session id may go out only if the target has the scheme and host of the record. In the
    // last row the host matches but the scheme drops from https to http, so the id has to stay
    // behind.
    struct Case {
        const char* name;
        std::string recordScheme, sessionId;
        bool redirect;
        std::string redirectScheme, redirectHost;
        uint16_t redirectPort;
        CLoopbackServer* server;
        bool expectSession;
    } cases[] = {
        {"no session id", "http", "", false, "", "", 0, &main, false},
        {"own server", "http", "S2", false, "", "", 0, &main, true},
        {"redirect to another host", "http", "S2", true, "http", "::1", other.Port(), &other, false},
        {"redirect, same host and scheme", "http", "S2", true, "http", "127.0.0.1", main.Port(), &main, true},
        {"https record, redirect down to http", "https", "S2", true, "http", "127.0.0.1", main.Port(), &main, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine.OpenServer(0, c.recordScheme, "127.0.0.1", main.Port(), c.sessionId);
        // The servers live through all the cases and keep what they saw, so a case counts from
        // here instead of from zero.
        const size_t before = c.server->Seen().size();
        SRequestArgs args;
        args.path = "/c";
        // Only a request with a pump is given a redirect target here; in the other rows the
        // redirect fields stay empty and the record decides where the request goes.
        args.hasPump = c.redirect;
        args.redirectScheme = c.redirectScheme;
        args.redirectHost = c.redirectHost;
        args.redirectPort = c.redirectPort;
        // The caller's block carries a cookie too; the engine's line replaces it.
        args.headers = engine.BuildRequestHeaders("", c.sessionId, "1", false);
        SRequestResult result = engine.SendRequest(args);
        ASSERT_EQ(result.code, 0u);
        auto seen = c.server->Seen();
        ASSERT_EQ(seen.size(), before + 1);
        const std::string cookie = seen.back().Header("Cookie");
        int cookies = 0;
        // The comparison adds 1 for each cookie line. Had the engine appended its own line to the
        // one in the caller's block, this would give 2.
        for (const auto& [name, value] : seen.back().headers) cookies += name == "Cookie";
        EXPECT_EQ(cookies, 1);
        if (c.expectSession) {
            EXPECT_NE(cookie.find(";sessionid=\"S2\""), std::string::npos) << cookie;
        } else {
            // Compared as a whole and not searched, so a session part in any form, even an empty
            // one, would fail here.
            EXPECT_EQ(cookie, std::string("viewerclient=\"") + kClient + "\";vieweragent=\"" + kAgent + "\"");
        }
    }
}

TEST_F(RequestEngineTest, PumpRedirectHostWinsOverTheRecord) {
    CLoopbackServer server(AnswerHello);
    engine.OpenServer(0, "http", "127.0.0.1", 1, "S");  // port 1: nothing there
    SRequestArgs args;
    args.path = "/moved";
    args.hasPump = true;
    args.redirectScheme = "http";
    args.redirectHost = "127.0.0.1";
    args.redirectPort = server.Port();
    // The record points at a port where nothing answers, so a code of 0 can only come from the
    // redirect target.
    SRequestResult result = engine.SendRequest(args);
    EXPECT_EQ(result.code, 0u);
    EXPECT_EQ(Body(result), "hello");
    ASSERT_EQ(server.Seen().size(), 1u);
    EXPECT_EQ(server.Seen()[0].uri, "/moved");
}

TEST_F(RequestEngineTest, BackgroundTransfersUseThePrefetchServer) {
    CLoopbackServer mainServer(AnswerHello);
    CLoopbackServer prefetch(AnswerHello);
    engine.OpenServer(0, "http", "127.0.0.1", mainServer.Port(), "S");
    engine.OpenServer(1, "http", "127.0.0.1", prefetch.Port(), "P");
    SRequestArgs args;
    args.path = "/p";
    args.hasPump = true;
    // The record for prefetching is chosen by this flag on a request that has a pump. Both records
    // are open, so a request that went to the main server would show up there.
    args.background = true;
    EXPECT_EQ(engine.SendRequest(args).code, 0u);
    EXPECT_EQ(mainServer.Seen().size(), 0u);
    ASSERT_EQ(prefetch.Seen().size(), 1u);
    // The session id has to change along with the server: P belongs to the prefetch record, S to
    // the main one.
    EXPECT_NE(prefetch.Seen()[0].Header("Cookie").find("sessionid=\"P\""), std::string::npos);
}

// Odd budgets close the connection: with the read task's budget of 2 the
// first retry carries "Connection: Close", the first attempt and the second
// retry do not.
TEST_F(RequestEngineTest, ConnectionCloseOnOddBudgets) {
    // In this mode the server takes the request head and hangs up without an answer, so each
    // attempt fails and the whole budget is used.
    CRawServer raw(CRawServer::EMode::Close);
    engine.OpenServer(0, "http", "127.0.0.1", raw.Port(), "");
    SRequestResult result = Get("/x", 2);
    EXPECT_EQ(result.code, kPlainSendFailed);
    EXPECT_FALSE(result.request);
    auto heads = raw.Heads();
    // A budget of 2 is the first attempt plus two retries, sent with 2, 1 and 0 left. Only the
    // middle one is odd.
    ASSERT_EQ(heads.size(), 3u);
    EXPECT_EQ(heads[0].find("Connection: Close"), std::string::npos);
    EXPECT_NE(heads[1].find("Connection: Close"), std::string::npos);
    EXPECT_EQ(heads[2].find("Connection: Close"), std::string::npos);
}

TEST_F(RequestEngineTest, KeepAliveConnectionsArePooled) {
    CLoopbackServer server(AnswerHello);
    engine.OpenServer(0, "http", "127.0.0.1", server.Port(), "");
    for (int i = 0; i < 3; ++i) {
        SRequestResult result = Get("/k");
        ASSERT_EQ(result.code, 0u);
        // Reading the body to its end matters for the count below: a connection with unread bytes
        // on it cannot carry the next request.
        EXPECT_EQ(Body(result), "hello");
    }
    EXPECT_EQ(server.ConnectionsAccepted(), 1u);
    // An odd budget asks for a connection of its own, which is not pooled.
    SRequestResult closing = Get("/k", 1);
    EXPECT_EQ(Body(closing), "hello");
    // The first letter is left out so that both spellings, Close and close, match.
    EXPECT_NE(server.Seen().back().Header("Connection").find("lose"), std::string::npos);
}

TEST_F(RequestEngineTest, FailureCodes) {
    // Nothing listens on a port that was just released.
    uint16_t freePort;
    {
        // Port 0 lets the system pick a free port. The probe gives it up at the end of the block,
        // so a connection to it is refused afterwards.
        Poco::Net::ServerSocket probe(Poco::Net::SocketAddress("127.0.0.1", 0));
        freePort = probe.address().port();
    }
    CRawServer garbage(CRawServer::EMode::Garbage);
    {
        SCOPED_TRACE("not connected");
        // Has to be the first section: no record is open yet, and every later section opens record
        // 0.
        EXPECT_EQ(Get("/a").code, kNotConnected);
    }
    {
        SCOPED_TRACE("no host");
        engine.OpenServer(0, "http", "", 0, "");
        // The record is open but names no host. This gives a code of its own, different from the
        // one without a record.
        EXPECT_EQ(Get("/a").code, kConnectFailed);
    }
    {
        SCOPED_TRACE("refused, plain");
        engine.OpenServer(0, "http", "127.0.0.1", freePort, "");
        SRequestResult r = Get("/a", 1);
        // The retry fails like the first attempt and the last failure is reported. The status
        // stays 0 because no answer ever came.
        EXPECT_EQ(r.code, kPlainSendFailed);
        EXPECT_EQ(r.status, 0);
    }
    {
        SCOPED_TRACE("refused, secure");
        engine.OpenServer(0, "https", "127.0.0.1", freePort, "");
        EXPECT_EQ(Get("/a").code, kSecureSendFailed);
    }
    {
        SCOPED_TRACE("no HTTP answer, plain");
        engine.OpenServer(0, "http", "127.0.0.1", garbage.Port(), "");
        // Here the connection works and bytes come back, but they are no HTTP answer, which is
        // told apart from a failed send.
        EXPECT_EQ(Get("/a").code, kPlainInvalidResponse);
    }
}

// A chunked body is whole only with its last (empty) chunk: a connection
// that ends inside a chunk or between chunks is a failed read, never the
// body's end.
TEST(NetChunkedBodyTest, OnlyTheLastChunkEndsTheBody) {
    // The sizes in the bodies below are hexadecimal: b is 11, the length of "hello world", and 10
    // announces 16 bytes of which only 11 arrive. The server closes after each reply, so a missing
    // rest shows as the end of the connection.
    const std::string head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
    struct SCase {
        const char* what;
        std::string body;
        bool whole;
    };
    const SCase cases[] = {
        {"whole", "5\r\nhello\r\n6;ext=1\r\n world\r\n0\r\n\r\n", true},
        {"whole with a trailer", "b\r\nhello world\r\n0\r\nX-Sum: 1\r\n\r\n", true},
        {"last chunk without its empty line", "b\r\nhello world\r\n0\r\n", true},
        {"cut inside a chunk", "10\r\nhello world", false},
        {"cut between chunks", "b\r\nhello world\r\n", false},
        {"cut inside a size line", "b\r\nhello world\r\n1", false},
        {"size line of junk", "zz\r\nhello world", false},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        CRawServer server(CRawServer::EMode::Reply, nullptr, head + c.body);
        CNetSession session;
        auto request = session.Open({"http", "127.0.0.1", server.Port()}, "GET", "/study");
        ASSERT_EQ(request->Send(nullptr, 0), ENetError::None);
        // The head is intact in every row, so the status is 200 even for a broken body. Only the
        // result of ReadAll tells the two apart.
        EXPECT_EQ(request->Status(), 200);
        std::string body;
        // A caller has to look at this return value: in the rows that were cut between chunks, all
        // the text has arrived and the body still does not count as whole.
        EXPECT_EQ(request->ReadAll(body), c.whole) << request->ErrorText();
        if (c.whole) {
            EXPECT_EQ(body, "hello world");
        } else {
            EXPECT_FALSE(request->ErrorText().empty());
        }
    }
}

TEST_F(RequestEngineTest, PlainRequestOfAFinishedPumpIsNotRetried) {
    CRawServer raw(CRawServer::EMode::Close);
    engine.OpenServer(0, "http", "127.0.0.1", raw.Port(), "");
    SRequestArgs args;
    args.path = "/late";
    args.retries = 2;
    args.hasPump = true;
    // With this pump state the budget of 2 is not used. The same server gets three requests in the
    // test on odd budgets, here it gets one.
    args.pumpState = 6;
    EXPECT_EQ(engine.SendRequest(args).code, kPlainSendFailed);
    EXPECT_EQ(raw.Heads().size(), 1u);
}

// A cancelled token breaks off an exchange that waits for the server's
// reply, no further attempt is made, and a request that carries the token
// afterwards is not sent at all.
TEST_F(RequestEngineTest, ACancelledExchangeBreaksOffAtOnceAndIsNotTriedAgain) {
    // These four are declared before the server because its handler uses them by reference; the
    // server is destroyed first and so cannot reach variables that are gone.
    std::mutex mutex;
    std::condition_variable changed;
    int arrived = 0;
    bool release = false;
    CLoopbackServer server([&](const SSeenRequest&, Poco::Net::HTTPServerResponse& response) {
        std::unique_lock lock(mutex);
        ++arrived;
        changed.notify_all();
        // Waiting gives the mutex up, so the test can read the counter while the handler holds the
        // reply back. The 60 seconds only bound a run that goes wrong.
        changed.wait_for(lock, std::chrono::seconds(60), [&] { return release; });
        Answer(response, 200, "late");
    });
    engine.OpenServer(0, "http", "127.0.0.1", server.Port(), "");
    auto cancel = std::make_shared<CNetCancel>();
    SRequestArgs args = PathOnly("/held");
    args.retries = 2;
    args.cancel = cancel;
    SRequestResult result;
    // The thread writes result, so the test must not read it before the join.
    std::thread sender([&] { result = engine.SendRequest(args); });
    {
        std::unique_lock lock(mutex);
        // Cancelling waits until the handler has the request, so that a running exchange is broken
        // off and not one still to be sent. This is an EXPECT because leaving the test here with
        // the thread not yet joined would end the whole process.
        EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(60), [&] { return arrived == 1; }));
    }
    cancel->Cancel();
    sender.join();
    EXPECT_NE(result.code, 0u);
    EXPECT_FALSE(result.request);
    {
        std::lock_guard lock(mutex);
        // Each attempt would otherwise have waited out the timeout and come again.
        EXPECT_EQ(arrived, 1) << "tried again after the cancel";
        // Lets the held handler return, so that the server need not sit out the long wait when it
        // shuts down.
        release = true;
    }
    changed.notify_all();

    // The arguments still carry the cancelled token, and the retry budget is unchanged. The
    // counter staying at 1 shows that no attempt reached the server.
    result = engine.SendRequest(args);
    EXPECT_NE(result.code, 0u);
    std::lock_guard lock(mutex);
    EXPECT_EQ(arrived, 1) << "a request carrying the cancelled token was sent";
}

class ProxyTest : public RequestEngineTest {
protected:
    // The variables belong to the process and not to one engine, so each test points them at the
    // port of its own proxy.
    void UseProxy(uint16_t port) {
        setenv("http_proxy", ("http://127.0.0.1:" + std::to_string(port)).c_str(), 1);
        unsetenv("HTTP_PROXY");
        unsetenv("no_proxy");
        unsetenv("NO_PROXY");
    }
    // An engine whose requests to 127.0.0.1:8080 go through the proxy.
    std::unique_ptr<CRequestEngine> ProxiedEngine(uint16_t port) {
        UseProxy(port);
        SEngineConfig config = Config();
        config.useProxy = true;
        auto proxied = std::make_unique<CRequestEngine>(app, config);
        proxied->SetIdentity(TestIdentity());
        proxied->OpenServer(0, "http", "127.0.0.1", 8080, "S");
        return proxied;
    }
    // A proxy that answers 407 to what it does not accept, else "via proxy".
    static LoopbackHandler Asks407Unless(std::function<bool(const SSeenRequest&)> accepted) {
        // The test for acceptance is captured by value because the handler is called long after
        // this function has returned.
        return [accepted](const SSeenRequest& seen, Poco::Net::HTTPServerResponse& response) {
            if (!accepted(seen)) {
                // Names the scheme the client has to use; a 407 must carry this header for the
                // user's pair to be of use.
                response.set("Proxy-Authenticate", "Basic realm=\"test\"");
                Answer(response, 407, "who are you");
            } else {
                Answer(response, 200, "via proxy");
            }
        };
    }
};

TEST_F(ProxyTest, Status407AnsweredAndCancelled) {
    // Any credentials will do for this proxy, so the test sees only whether they were sent and,
    // further down, how they are encoded.
    CLoopbackServer proxy(Asks407Unless([](const SSeenRequest& seen) { return seen.Has("Proxy-Authorization"); }));
    // This local hides the fixture's member of the same name on purpose: the requests below must
    // go through the engine that knows the proxy.
    const auto engine = ProxiedEngine(proxy.Port());
    CRequestEngine& proxied = *engine;
    SRequestArgs args;
    args.path = "/behind";
    {
        SCOPED_TRACE("cancelled");
        // No answer is queued, which the double treats as Cancel. The 407 is then handed to the
        // caller as an ordinary answer, with code 0 and a request that can be read.
        SRequestResult result = proxied.SendRequest(args);
        EXPECT_EQ(result.code, 0u);
        EXPECT_EQ(result.status, 407);
        EXPECT_TRUE(result.request);
        EXPECT_EQ(app.proxyAsked, 1);
    }
    {
        SCOPED_TRACE("answered");
        app.proxyAnswers.emplace_back("user", "secret");
        SRequestResult result = proxied.SendRequest(args);
        EXPECT_EQ(result.code, 0u);
        EXPECT_EQ(result.status, 200);
        EXPECT_EQ(Body(result), "via proxy");
        auto seen = proxy.Seen();
        // A request through a proxy names the full address, not just the path, as the proxy has to
        // know where to pass it on.
        EXPECT_EQ(seen.back().uri, "http://127.0.0.1:8080/behind");
        std::ostringstream expected;
        Poco::Base64Encoder encoder(expected);
        encoder << "user:secret";
        // Base64 works in groups of three bytes. The 11 bytes of "user:secret" leave two over, and
        // these are written only on closing, so the string would lack its end without this.
        encoder.close();
        EXPECT_EQ(seen.back().Header("Proxy-Authorization"), "Basic " + expected.str());
    }
}

// The pair the user gave goes with the next requests unasked; a pair the
// proxy refuses is asked for again, with the name given before.
TEST_F(ProxyTest, OneAnswerServesTheRunAndARefusedPairIsAskedAgain) {
    std::ostringstream good;
    {
        // The encoder ends with this block, which writes out what it still holds before the string
        // is read below.
        Poco::Base64Encoder encoder(good);
        encoder << "reader:right";
    }
    const std::string wanted = "Basic " + good.str();
    CLoopbackServer proxy(
        Asks407Unless([wanted](const SSeenRequest& seen) { return seen.Header("Proxy-Authorization") == wanted; }));
    const auto engine = ProxiedEngine(proxy.Port());
    CRequestEngine& proxied = *engine;
    SRequestArgs args;
    args.path = "/behind";
    // The answers are used in this order: the first pair is refused, the second accepted, both
    // within the one request that follows.
    app.proxyAnswers.emplace_back("reader", "wrong");
    app.proxyAnswers.emplace_back("reader", "right");
    EXPECT_EQ(proxied.SendRequest(args).status, 200);
    EXPECT_EQ(app.proxyAsked, 2) << "the refused pair was asked for again";
    // No answers are left in the queue, so another question would be cancelled and the status
    // would be 407.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(proxied.SendRequest(args).status, 200) << i;
    EXPECT_EQ(app.proxyAsked, 2) << "the next requests carry the pair unasked";
    const auto seen = proxy.Seen();
    EXPECT_EQ(seen.back().Header("Proxy-Authorization"), wanted);
}

TEST_F(RequestEngineTest, SplitUrlCases) {
    struct Case {
        const char* address;
        bool ok;
        const char *scheme, *host;
        uint16_t port;
        const char* base;
    } cases[] = {
        {"https://pacs.example/cases/kes.cgi?x=1", true, "https", "pacs.example", 443, "/cases/"},
        {"http://pacs.example:8080/cache/abc/def", true, "http", "pacs.example", 8080, "/cases"},
        {"http://pacs.example/a/b/kesto.jsp", true, "http", "pacs.example", 80, "(unchanged)"},
        {"file:///tmp/study/file.dcm", true, "file", "", 0, "/tmp/study/file.dcm"},
        {"ftp://pacs.example/x", false, "(unchanged)", "(unchanged)", 7, "(unchanged)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        // The marker strings and port 7 show which outputs SplitUrl leaves alone. The refused ftp
        // address touches none of them, and the kesto.jsp address sets all but the base path.
        std::string scheme = "(unchanged)", host = "(unchanged)", base = "(unchanged)";
        uint16_t port = 7;
        // The store flag is off here, so the cases do not fill the configured address that the
        // last part of the test looks at.
        EXPECT_EQ(engine.SplitUrl(c.address, 0, false, scheme, host, port, base), c.ok);
        EXPECT_EQ(scheme, c.scheme);
        EXPECT_EQ(host, c.host);
        // A file address has no port, so nothing is claimed about that output.
        if (std::string(c.scheme) != "file") {
            EXPECT_EQ(port, c.port);
        }
        EXPECT_EQ(base, c.base);
    }
    // The store flag fills the configured address once.
    std::string s, h, b;
    uint16_t p = 0;
    engine.SplitUrl("https://one.example/cases/kes.cgi", 0, true, s, h, p, b);
    // The second address is split as well, but the record keeps the host of the first.
    engine.SplitUrl("https://two.example/cases/kes.cgi", 0, true, s, h, p, b);
    EXPECT_EQ(engine.GetServerRecord(0).configuredHost, "one.example");
    EXPECT_EQ(engine.GetServerRecord(0).basePath, "/cases/");
}

TEST_F(RequestEngineTest, ConnectionReportAndIdentityCheck) {
    EXPECT_EQ(engine.BuildConnectionReport({}),
              "Connected server: NONE\nPrefetch server: NONE\nOpened studies: NONE\n");
    engine.OpenServer(0, "https", "pacs.example", 443, "S", "dr");
    EXPECT_EQ(engine.BuildConnectionReport({"k1", "k2"}),
              "Connected server: https://pacs.example:443 as 'dr'\nPrefetch server: NONE\nOpened studies:\nk1\nk2\n");
    // Scheme and host are compared without regard to case; the port must be equal.
    EXPECT_TRUE(engine.IsConnectedTo("HTTPS", "PACS.example", 443, 0));
    EXPECT_FALSE(engine.IsConnectedTo("https", "pacs.example", 8443, 0));
    // The address belongs to record 0, and a match there does not count for the prefetch record.
    EXPECT_FALSE(engine.IsConnectedTo("https", "pacs.example", 443, 1));
}

TEST_F(RequestEngineTest, PrefetchServerProbe) {
    CLoopbackServer answers404([](const SSeenRequest&, Poco::Net::HTTPServerResponse& response) {
        Answer(response, 404, "");
    });
    CLoopbackServer answers401([](const SSeenRequest&, Poco::Net::HTTPServerResponse& response) {
        Answer(response, 401, "");
    });
    const uint16_t target404 = answers404.Port();
    CLoopbackServer redirects([target404](const SSeenRequest&, Poco::Net::HTTPServerResponse& response) {
        response.set("Location", "http://127.0.0.1:" + std::to_string(target404) + "/cases/checkprefetch.jsp");
        Answer(response, 302, "");
    });
    uint16_t freePort;
    {
        Poco::Net::ServerSocket probe(Poco::Net::SocketAddress("127.0.0.1", 0));
        freePort = probe.address().port();
    }
    // A 404 still proves that a server is there, so the probe counts it as found. A 401 does not
    // pass and comes back as 806000 plus the status, that is 806401.
    EXPECT_EQ(engine.ProbePrefetchServer("http", "127.0.0.1", answers404.Port()), 0u);
    ASSERT_EQ(answers404.Seen().size(), 1u);
    EXPECT_EQ(answers404.Seen()[0].method, "HEAD");
    EXPECT_EQ(answers404.Seen()[0].uri, "/cases/checkprefetch.jsp");
    EXPECT_EQ(engine.ProbePrefetchServer("http", "127.0.0.1", answers401.Port()), 806000u + 401);
    EXPECT_EQ(engine.ProbePrefetchServer("http", "127.0.0.1", freePort), 12029u);
    EXPECT_EQ(engine.ProbePrefetchServer("http", "", 80), 802000u);
    // The redirect is followed to the server that answers 404, which then has seen two requests:
    // the direct probe and this one.
    EXPECT_EQ(engine.ProbePrefetchServer("http", "127.0.0.1", redirects.Port()), 0u);
    EXPECT_EQ(answers404.Seen().size(), 2u);
    // A record open on the same server answers at once.
    engine.OpenServer(1, "http", "127.0.0.1", freePort, "P");
    // Nothing listens on this port, and the same probe failed with 12029 above. The 0 can
    // therefore only come from the open record.
    EXPECT_EQ(engine.ProbePrefetchServer("HTTP", "127.0.0.1", freePort), 0u);
    // A probe only looks at the records: it never connects the prefetch one
    // (nor would a prefetch session elsewhere answer for this server).
    app.reconnectSucceeds = true;
    EXPECT_EQ(engine.ProbePrefetchServer("http", "127.0.0.1", answers401.Port()), 806000u + 401);
    EXPECT_EQ(app.reconnects, 0);
}

TEST_F(RequestEngineTest, PrefetchRecordIsConnectedAgainWhenItPointsElsewhere) {
    engine.OpenServer(1, "http", "other.example", 80, "P");
    EXPECT_FALSE(engine.IsConnectedTo("http", "pacs.example", 80, 1));
    // The double refuses to reconnect by default, so the three attempts are all used up before the
    // answer is no.
    EXPECT_EQ(app.reconnects, 3);
    app.reconnectSucceeds = true;
    EXPECT_TRUE(engine.IsConnectedTo("http", "pacs.example", 80, 1));
    // One more attempt is enough now that reconnecting succeeds, which makes 3 + 1.
    EXPECT_EQ(app.reconnects, 4);
    EXPECT_FALSE(engine.IsConnectedTo("http", "pacs.example", 80, 0)) << "the main record is only compared";
    EXPECT_EQ(app.reconnects, 4);
}

TEST_F(RequestEngineTest, PrefetchServerCheckWarnsOncePerWindow) {
    CLoopbackServer good([](const SSeenRequest&, Poco::Net::HTTPServerResponse& response) {
        Answer(response, 200, "");
    });
    CLoopbackServer bad([](const SSeenRequest&, Poco::Net::HTTPServerResponse& response) {
        Answer(response, 401, "");
    });
    EXPECT_EQ(engine.CheckPrefetchServer(), 0u) << "prefetching off";
    app.settings["Local/Prefetch/Enable"] = "1";
    app.settings["Local/Prefetch/StandBy"] = "1";
    // Prefetching on stand-by needs the application's permission as well. Without it the check
    // returns 0 before it looks at the server name, which is still empty here.
    EXPECT_EQ(engine.CheckPrefetchServer(), 0u) << "stand-by without the application's flag";
    app.checkAllowed = true;
    // Now the check goes ahead and finds no server name. This has a code of its own and shows the
    // first balloon.
    EXPECT_EQ(engine.CheckPrefetchServer(), 888888u);
    ASSERT_EQ(app.balloons.size(), 1u);
    EXPECT_EQ(app.balloons[0], std::make_pair(std::string("Empty server name"), std::string("Prefetch server not found")));
    const std::string badServer = "http://127.0.0.1:" + std::to_string(bad.Port());
    app.settings["Local/Prefetch/Server"] = badServer;
    // The clock is the double's and moves only by hand. 1000 later the error is still returned,
    // but its balloon is held back, even though the kind of error has changed.
    app.tick += 1000;
    EXPECT_EQ(engine.CheckPrefetchServer(), 806000u + 401);
    EXPECT_EQ(app.balloons.size(), 1u) << "one warning within 3660 ms";
    // This brings the clock to 3601000 after the first balloon, beyond the window, so the same
    // error is shown again.
    app.tick += 3600 * 1000;
    EXPECT_EQ(engine.CheckPrefetchServer(), 806000u + 401);
    ASSERT_EQ(app.balloons.size(), 2u);
    EXPECT_EQ(app.balloons[1].first, "Prefetch server error");
    EXPECT_EQ(app.balloons[1].second, badServer + " server not found");
    app.settings["Local/Prefetch/Server"] = "http://127.0.0.1:" + std::to_string(good.Port());
    EXPECT_EQ(engine.CheckPrefetchServer(), 0u);
    app.settings["Local/Prefetch/Server"] = badServer;
    // Only 10 have passed since the last failure, far inside the window. The balloon appears
    // because the successful check in between cleared the warning time.
    app.tick += 10;
    engine.CheckPrefetchServer();
    EXPECT_EQ(app.balloons.size(), 3u) << "a success clears the warning time";
}

TEST_F(RequestEngineTest, HandleCounts) {
    CLoopbackServer server(AnswerHello);
    EXPECT_EQ(engine.GetInternetHandleCounts().sessions, 0u);
    engine.OpenServer(0, "http", "127.0.0.1", server.Port(), "");
    SRequestResult result = Get("/h");
    // The result is still held, so its request and connection count as open.
    auto counts = engine.GetInternetHandleCounts();
    EXPECT_EQ(counts.sessions, 1u);
    EXPECT_EQ(counts.requests, 1u);
    EXPECT_GE(counts.connections, 1u);
    EXPECT_EQ(Body(result), "hello");
    // Dropping the request takes it off the count. Its body was read before, so the connection can
    // stay in the pool and is still counted.
    result.request.reset();
    counts = engine.GetInternetHandleCounts();
    EXPECT_EQ(counts.requests, 0u);
    EXPECT_EQ(counts.connections, 1u) << "the pooled connection";
}

// ---------------------------------------------------------------- TLS

class TlsTest : public RequestEngineTest {
protected:
    TlsTest()
        : ca(MakeCertificate("Test CA", nullptr, true, -1, 30, "", 1)),
          otherCa(MakeCertificate("Other CA", nullptr, true, -1, 30, "", 2)) {
        // The process id and the test's name go into the path, so tests that run at the same time
        // do not overwrite each other's files.
        folder = std::filesystem::temp_directory_path() /
                 ("qv-tls-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder);
        WritePem(ca, folder / "ca.pem");
    }
    ~TlsTest() override { std::filesystem::remove_all(folder); }

    // Writes the certificate and its key under the given name and builds a server context from
    // them. A test that uses two certificates needs two names. The server asks the client for no
    // certificate of its own.
    Poco::Net::Context::Ptr ServerContext(const STestKeyPair& leaf, const std::string& name) {
        WritePem(leaf, folder / (name + ".pem"), folder / (name + ".key"));
        return new Poco::Net::Context(Poco::Net::Context::TLS_SERVER_USE, (folder / (name + ".key")).string(),
                                      (folder / (name + ".pem")).string(), "", Poco::Net::Context::VERIFY_NONE);
    }
    // Builds a fresh engine on the shared double. It knows nothing a former engine accepted for
    // its run, but finds what was remembered in the double's profile, and so behaves like the
    // program after a restart.
    std::unique_ptr<CRequestEngine> SecureEngine() {
        SEngineConfig config = Config();
        config.caFile = (folder / "ca.pem").string();
        auto e = std::make_unique<CRequestEngine>(app, config);
        e->SetIdentity(TestIdentity());
        return e;
    }

    STestKeyPair ca, otherCa;
    std::filesystem::path folder;
};

TEST_F(TlsTest, CertificateProblemsAreAskedAboutOneKindAtATime) {
    // The two numbers are offsets from now: -1 to 10 is valid at present, -10 to -1 already over.
    // Each bad row breaks exactly one thing, so that a single question is due.
    struct Case {
        const char* name;
        const STestKeyPair* issuer;
        long from, to;
        const char* altNames;
        uint32_t error;  // 0: no question
    } cases[] = {
        {"good", &ca, -1, 10, "IP:127.0.0.1", 0},
        {"expired", &ca, -10, -1, "IP:127.0.0.1", kErrorCertDateInvalid},
        {"wrong name", &ca, -1, 10, "DNS:other.example", kErrorCertCnInvalid},
        {"unknown authority", &otherCa, -1, 10, "IP:127.0.0.1", kErrorInvalidCa},
    };
    // Counts up so that no two certificates share a number; 1 and 2 went to the two authorities.
    long serial = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        STestKeyPair leaf = MakeCertificate("server", c.issuer, false, c.from, c.to, c.altNames, ++serial);
        CLoopbackServer server(AnswerHello, ServerContext(leaf, "leaf"));
        auto secure = SecureEngine();
        secure->OpenServer(0, "https", "127.0.0.1", server.Port(), "S");
        app.asked.clear();
        SRequestArgs args;
        args.path = "/secure";
        SRequestResult refused = secure->SendRequest(args);  // the question answered with Cancel
        if (c.error == 0) {
            EXPECT_EQ(refused.code, 0u);
            EXPECT_EQ(Body(refused), "hello");
            EXPECT_TRUE(app.asked.empty());
            // The good certificate has raised no question, so there is no refusal to check and
            // nothing to accept.
            continue;
        }
        EXPECT_EQ(refused.code, kSecureSendFailed);
        ASSERT_EQ(app.asked.size(), 1u);
        EXPECT_EQ(app.asked[0].error, c.error);
        EXPECT_EQ(app.asked[0].key, "127.0.0.1:" + std::to_string(server.Port()));
        EXPECT_NE(app.asked[0].certificate.subject.find("CN=server"), std::string::npos);
        // 32 pairs are 64 digits, and the 31 separators between them make 95.
        EXPECT_EQ(app.asked[0].certificate.fingerprint.size(), 95u);  // 32 hex pairs
        EXPECT_TRUE(server.Seen().empty()) << "nothing is sent before the certificate passed";
        // The first value accepts the certificate, the second would have it remembered. The
        // refused attempt left nothing behind, so the next request asks again and uses this
        // answer.
        app.answers.push_back({true, false});
        SRequestResult accepted = secure->SendRequest(args);
        EXPECT_EQ(accepted.code, 0u);
        EXPECT_EQ(Body(accepted), "hello");
        EXPECT_TRUE(app.profile.empty()) << "not remembered without the check box";
    }
}

// Engines share what they read of an authority file, but a file written
// anew at the same path is read again: a site that installs another
// authority is trusted by the next engine, and one it removed no longer is.
TEST_F(TlsTest, AnAuthorityFileWrittenAnewIsReadAgain) {
    STestKeyPair leaf = MakeCertificate("server", &ca, false, -1, 10, "IP:127.0.0.1", 30);
    CLoopbackServer server(AnswerHello, ServerContext(leaf, "leaf"));
    SRequestArgs args;
    args.path = "/again";
    struct Step {
        const STestKeyPair* authority;
        uint32_t error;  // 0: no question
    } steps[] = {{&ca, 0}, {&otherCa, kErrorInvalidCa}, {&ca, 0}};
    for (const Step& step : steps) {
        // Has to come before the engine is built, because the engine is to meet the new content at
        // the old path.
        WritePem(*step.authority, folder / "ca.pem");
        auto secure = SecureEngine();
        secure->OpenServer(0, "https", "127.0.0.1", server.Port(), "S");
        app.asked.clear();
        const SRequestResult result = secure->SendRequest(args);  // a question is answered with Cancel
        if (step.error == 0) {
            EXPECT_EQ(result.code, 0u);
            EXPECT_TRUE(app.asked.empty());
        } else {
            EXPECT_EQ(result.code, kSecureSendFailed);
            ASSERT_EQ(app.asked.size(), 1u);
            EXPECT_EQ(app.asked[0].error, step.error);
        }
    }
}

TEST_F(TlsTest, SelfSignedForAnotherNameNeedsTwoAcceptances) {
    STestKeyPair leaf = MakeCertificate("self", nullptr, false, -1, 10, "DNS:other.example", 40);
    CLoopbackServer server(AnswerHello, ServerContext(leaf, "self"));
    auto secure = SecureEngine();
    secure->OpenServer(0, "https", "127.0.0.1", server.Port(), "S");
    // Two answers for one request: a yes to the wrong name does not cover the unknown authority.
    // With only one queued, the second question would be cancelled.
    app.answers = {{true, false}, {true, false}};
    SRequestArgs args;
    args.path = "/two";
    SRequestResult result = secure->SendRequest(args);
    EXPECT_EQ(result.code, 0u);
    ASSERT_EQ(app.asked.size(), 2u);
    EXPECT_EQ(app.asked[0].error, kErrorCertCnInvalid);
    EXPECT_EQ(app.asked[1].error, kErrorInvalidCa);
}

TEST_F(TlsTest, RememberedCertificatePassesAnotherAsks) {
    // Both certificates come from the authority that is not in the file, so each would raise a
    // question unless it is remembered.
    STestKeyPair first = MakeCertificate("first", &otherCa, false, -1, 10, "IP:127.0.0.1", 50);
    STestKeyPair second = MakeCertificate("second", &otherCa, false, -1, 10, "IP:127.0.0.1", 51);
    uint16_t port;
    SRequestArgs args;
    args.path = "/r";
    {
        CLoopbackServer server(AnswerHello, ServerContext(first, "first"));
        // Kept outside the block because the later server has to listen on the same port.
        port = server.Port();
        auto secure = SecureEngine();
        secure->OpenServer(0, "https", "127.0.0.1", port, "S");
        app.answers.push_back({true, true});
        EXPECT_EQ(secure->SendRequest(args).code, 0u);
        ASSERT_EQ(app.asked.size(), 1u);
        const std::string listed = app.GetProfileString("Local", "DisableError12045");
        // The remembered entry begins with host and port, so it is tied to this server and not to
        // the certificate alone.
        EXPECT_NE(listed.find("[127.0.0.1:" + std::to_string(port) + "/"), std::string::npos) << listed;
        // A new engine (a restart) trusts the remembered certificate without asking.
        auto again = SecureEngine();
        again->OpenServer(0, "https", "127.0.0.1", port, "S");
        EXPECT_EQ(again->SendRequest(args).code, 0u);
        EXPECT_EQ(app.asked.size(), 1u);
    }
    // The same host and port now present another certificate: asked again.
    CLoopbackServer replaced(AnswerHello, ServerContext(second, "second"), port);
    auto secure = SecureEngine();
    secure->OpenServer(0, "https", "127.0.0.1", port, "S");
    // No answer is queued any more, so the question is cancelled and the request fails.
    EXPECT_EQ(secure->SendRequest(args).code, kSecureSendFailed);
    ASSERT_EQ(app.asked.size(), 2u);
    EXPECT_NE(app.asked[1].certificate.subject.find("CN=second"), std::string::npos);
}

// "Ignore" without the box lets that certificate through for the rest of the
// run only: the next request is not asked about, a restart asks again.
TEST_F(TlsTest, AnIgnoredCertificateHoldsForTheRunOnly) {
    STestKeyPair leaf = MakeCertificate("leaf", &otherCa, false, -1, 10, "IP:127.0.0.1", 52);
    // Each reply closes its connection, so every request meets the certificate.
    CLoopbackServer server(
        [](const SSeenRequest&, Poco::Net::HTTPServerResponse& response) {
            response.setKeepAlive(false);
            Answer(response, 200, "hello");
        },
        ServerContext(leaf, "leaf"));
    SRequestArgs args;
    args.path = "/r";
    auto secure = SecureEngine();
    secure->OpenServer(0, "https", "127.0.0.1", server.Port(), "S");
    app.answers.push_back({true, false});
    // One answer is queued for three requests. A second question would be cancelled and would show
    // here as a failed code.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(secure->SendRequest(args).code, 0u) << i;
    EXPECT_GE(server.ConnectionsAccepted(), 3u) << "a connection of its own for each request";
    EXPECT_EQ(app.asked.size(), 1u);
    EXPECT_EQ(app.GetProfileString("Local", "DisableError12045"), "") << "nothing kept past the run";
    auto restarted = SecureEngine();
    restarted->OpenServer(0, "https", "127.0.0.1", server.Port(), "S");
    EXPECT_EQ(restarted->SendRequest(args).code, kSecureSendFailed) << "asked again and refused (no answer left)";
    EXPECT_EQ(app.asked.size(), 2u);
}

TEST_F(TlsTest, SecureFailureCodes) {
    STestKeyPair good = MakeCertificate("server", &ca, false, -1, 10, "IP:127.0.0.1", 60);
    STestKeyPair expired = MakeCertificate("server", &ca, false, -10, -1, "IP:127.0.0.1", 61);
    // One engine serves both sections; opening record 0 again points it at the next server.
    auto secure = SecureEngine();
    {
        SCOPED_TRACE("no HTTP answer, secure");
        // The certificate is in order, so the secure connection is set up and the failure lies in
        // the answer alone.
        CRawServer raw(CRawServer::EMode::Garbage, ServerContext(good, "good"));
        secure->OpenServer(0, "https", "127.0.0.1", raw.Port(), "");
        EXPECT_EQ(secure->SendRequest(PathOnly("/g")).code, kSecureInvalidResponse);
    }
    {
        SCOPED_TRACE("failure after an accepted certificate");
        // The expired certificate raises a question, and the server hangs up after it was
        // accepted. That gets a code of its own, different from the one for a refused certificate.
        CRawServer raw(CRawServer::EMode::Close, ServerContext(expired, "expired"));
        secure->OpenServer(0, "https", "127.0.0.1", raw.Port(), "");
        app.answers.push_back({true, false});
        EXPECT_EQ(secure->SendRequest(PathOnly("/c")).code, kSecureFailedAfterCertificate);
    }
}

}  // namespace
