// wss streams are verified as the HTTPS requests are: a certificate of the
// trusted authority for the host connects; another authority's does not,
// unless the user accepted exactly that problem for exactly that certificate.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/SecureServerSocket.h>

#include "stream/StreamScheduler.h"
#include "stream/cache/QVCacheManager.h"
#include "tests/cache/CacheTestSupport.h"
#include "tests/common/TestCertificates.h"
#include "tests/stream/StreamTestSupport.h"
#include "tools/FixtureWebSocket.h"

using namespace std::chrono_literals;

namespace {

// The one payload the fixture serves, whatever frame is asked for; the first test compares the
// stored image with it.
const std::string kFrame(5000, 'w');

// The fixture's websocket side behind TLS.
class CSecureStreamServer {
public:
    // Port 0 lets the system pick a free port, read back from the bound socket. Only the session
    // "s1" is accepted, so the test fixture gives its host the same one.
    explicit CSecureStreamServer(Poco::Net::Context::Ptr tls)
        : m_ws([](const std::string&, std::string& bytes) {
                   bytes = kFrame;
                   return true;
               },
               [](const std::string& session) { return session == "s1"; }) {
        Poco::Net::SecureServerSocket socket(Poco::Net::SocketAddress("127.0.0.1", 0), 16, tls);
        m_port = socket.address().port();
        auto params = new Poco::Net::HTTPServerParams;
        params->setMaxThreads(4);
        // The HTTP server takes over the factory and the counted params. Its handlers hold
        // references to m_ws, which is therefore declared before m_server and destroyed after it.
        m_server = std::make_unique<Poco::Net::HTTPServer>(new Factory(m_ws), socket, params);
        m_server->start();
    }
    // No new connection is taken (a client would come back at once), then the
    // streams end, each shutting its TLS connection under its send lock: the
    // server's abort would otherwise write the closing alert from this thread
    // into a connection that a stream thread is writing.
    ~CSecureStreamServer() {
        m_server->stop();
        m_ws.Stop();
        m_server->stopAll(true);
    }
    uint16_t Port() const { return m_port; }
    CFixtureWebSocket& Ws() { return m_ws; }

private:
    class Handler : public Poco::Net::HTTPRequestHandler {
    public:
        explicit Handler(CFixtureWebSocket& ws) : m_ws(ws) {}
        void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) override {
            m_ws.Serve(request, response);
        }

    private:
        CFixtureWebSocket& m_ws;
    };
    class Factory : public Poco::Net::HTTPRequestHandlerFactory {
    public:
        explicit Factory(CFixtureWebSocket& ws) : m_ws(ws) {}
        Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest&) override {
            return new Handler(m_ws);
        }

    private:
        CFixtureWebSocket& m_ws;
    };

    CFixtureWebSocket m_ws;
    uint16_t m_port = 0;
    std::unique_ptr<Poco::Net::HTTPServer> m_server;
};

// SHA-256 as upper-case hex pairs joined by colons: 32 bytes give 64 digits and 31 colons, 95
// characters, and the byte 0x3A becomes "3A". The last test hands this text to the host double as
// the accepted fingerprint.
std::string Fingerprint(X509* cert) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    X509_digest(cert, EVP_sha256(), md, &length);
    static const char hex[] = "0123456789ABCDEF";
    std::string text;
    for (unsigned i = 0; i < length; ++i) {
        if (i) text += ':';
        text += hex[md[i] >> 4];
        text += hex[md[i] & 15];
    }
    return text;
}

class StreamTlsTest : public ::testing::Test {
protected:
    // Makes two authorities but writes only ca to ca.pem, the file Register gives the client. A
    // certificate issued by otherCa is thus properly signed, but by an issuer the client does not
    // know.
    StreamTlsTest()
        : ca(MakeCertificate("Test CA", nullptr, true, -1, 30, "", 1)),
          otherCa(MakeCertificate("Other CA", nullptr, true, -1, 30, "", 2)) {
        folder = temp.path;
        WritePem(ca, folder / "ca.pem");
        cache = std::make_unique<CQVCacheManager>(cacheHost, (folder / "cache").string(), 8ull << 30);
        // A fixed answer well above the 8 << 30 given to the cache, so the result does not hang on
        // the real disk.
        cache->m_freeQuery = [](uint64_t& free) {
            free = 100ull << 30;
            return true;
        };
        host.session = "s1";
    }
    ~StreamTlsTest() override {
        scheduler.reset();
        host.DrainSchedulers();
    }

    Poco::Net::Context::Ptr ServerContext(const STestKeyPair& leaf) {
        // Each call overwrites both files. The context loads them while it is constructed, so a
        // server already running keeps its certificate. VERIFY_NONE means this server asks the
        // client for no certificate; the client's check of the server is not affected.
        WritePem(leaf, folder / "leaf.pem", folder / "leaf.key");
        return new Poco::Net::Context(Poco::Net::Context::TLS_SERVER_USE, (folder / "leaf.key").string(),
                                      (folder / "leaf.pem").string(), "", Poco::Net::Context::VERIFY_NONE);
    }

    // Registers a study of an https server whose stream is on `port`, and
    // waits until its connection is up or has failed.
    CStreamScheduler::SConnection* Register(uint16_t port) {
        scheduler = std::make_unique<CStreamScheduler>(host);
        SNetOptions options;
        options.caFile = (folder / "ca.pem").string();
        scheduler->SetNetOptions(options);
        scheduler->SetStreaming(true);
        scheduler->SetReceiveTimeout(300);
        SStreamStudy study;
        study.study = &m_study;
        study.streamKey = "1.2.3";
        study.scheme = "https";
        study.host = "127.0.0.1";
        // The stream does not use this port: it goes to jettyPortSecure, as the address expected
        // in askedCertificate shows.
        study.serverPort = 1;
        study.jettyPortSecure = port;
        EXPECT_TRUE(scheduler->RegisterStudy(study));
        auto* connection = scheduler->ConnectionOfStudy(&m_study);
        std::unique_lock guard(connection->lock);
        // The predicate runs under the connection's lock. A failure counts only once controlThread
        // is cleared too, so the tests do not look at an attempt that is still ending. The result
        // of the wait is dropped: after 10 seconds the connection is returned in whatever state it
        // has, and the caller's check of State() reports it.
        connection->connectedChanged.wait_for(guard, 10s, [&] {
            return connection->state == CStreamScheduler::kConnected ||
                   (connection->state == CStreamScheduler::kFailed && !connection->controlThread);
        });
        return connection;
    }

    CTempFolder temp;
    std::filesystem::path folder;
    STestKeyPair ca, otherCa;
    CCacheHostDouble cacheHost;
    std::unique_ptr<CQVCacheManager> cache;
    CStreamHostDouble host;
    std::unique_ptr<CStreamScheduler> scheduler;
    int m_study = 0;
};

TEST_F(StreamTlsTest, ACertificateOfTheTrustedAuthorityStreams) {
    STestKeyPair leaf = MakeCertificate("server", &ca, false, -1, 10, "IP:127.0.0.1", 10);
    CSecureStreamServer server(ServerContext(leaf));
    auto* connection = Register(server.Port());
    ASSERT_EQ(connection->State(), CStreamScheduler::kConnected);
    CRefPtr<CCacheObject> object;
    cache->OpenCacheObject("https:127.0.0.1/study", "https://127.0.0.1/frames/x/y_0.raw", "raw", object);
    CRefPtr<CTestImage> image(new CTestImage(&m_study, "x/y_0.raw", 500, object));
    // The HTTP address given here is not the fixture's, and httpRuns must stay 0 below: the bytes
    // have to arrive over the stream.
    scheduler->Add(new CTestReadTask(image, 500, "http://127.0.0.1:1", "s1"));
    ASSERT_TRUE(image->WaitComplete());
    EXPECT_EQ(image->Stored(), kFrame);
    EXPECT_EQ(image->httpRuns.load(), 0);
}

TEST_F(StreamTlsTest, AnotherAuthorityOrAnotherHostFailsTheConnection) {
    // Each case breaks one thing only: the first has the right address but an unknown issuer, the
    // second the known issuer but another name.
    struct Case {
        const char* name;
        const STestKeyPair* issuer;
        const char* altNames;
    } cases[] = {{"unknown authority", &otherCa, "IP:127.0.0.1"}, {"wrong name", &ca, "DNS:other.example"}};
    long serial = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        STestKeyPair leaf = MakeCertificate("server", c.issuer, false, -1, 10, c.altNames, ++serial);
        CSecureStreamServer server(ServerContext(leaf));
        auto* connection = Register(server.Port());
        EXPECT_EQ(connection->State(), CStreamScheduler::kFailed);
        EXPECT_TRUE(host.Logged("Stream: connection error"));
        EXPECT_TRUE(server.Ws().Received().empty()) << "no hello before the certificate passed";
        // Ends the client before this pass's server is destroyed and before Register builds the
        // next scheduler.
        scheduler.reset();
    }
}

TEST_F(StreamTlsTest, AnAcceptedProblemPassesOnlyForThatCertificate) {
    STestKeyPair leaf = MakeCertificate("server", &otherCa, false, -1, 10, "IP:127.0.0.1", 30);
    // Same issuer, subject and address as leaf, but another serial, so the fingerprint differs
    // while the problem stays the same.
    STestKeyPair another = MakeCertificate("server", &otherCa, false, -1, 10, "IP:127.0.0.1", 31);
    host.acceptedProblems = kCertUnknownCa;
    host.acceptedFingerprint = Fingerprint(another.cert);
    {
        CSecureStreamServer server(ServerContext(leaf));
        EXPECT_EQ(Register(server.Port())->State(), CStreamScheduler::kFailed);
        EXPECT_EQ(host.askedCertificate, "127.0.0.1:" + std::to_string(server.Port()));
        scheduler.reset();
    }
    // Now the accepted fingerprint is the served certificate's own. Nothing else changes from the
    // failing attempt, so the fingerprint alone decides.
    host.acceptedFingerprint = Fingerprint(leaf.cert);
    CSecureStreamServer server(ServerContext(leaf));
    EXPECT_EQ(Register(server.Port())->State(), CStreamScheduler::kConnected);
}

}   // namespace
