// Sign-in and a transfer over TLS against the fixture server, with
// certificates the test makes: a good one passes without a question; an
// expired one, one for another name and one from an unknown authority are
// asked about, refused when the user cancels and used once accepted.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "server/PumpList.h"
#include "server/ReadTask.h"
#include "server/RequestEngine.h"
#include "server/ServerConnection.h"
#include "stream/cache/QVCacheManager.h"
#include "tests/cache/CacheTestSupport.h"
#include "tests/server/SampleFiles.h"
#include "tests/server/ServerAppDouble.h"
#include "tests/common/TestCertificates.h"
#include "tools/FixtureServer.h"

namespace {

// The least pump a CReadTask can work for: it carries the key and the cache object to fill. Start
// and OnDataComplete do nothing because the test opens the cache object and runs the read itself.
class CObjectReadPump : public CHttpPump {
public:
    CObjectReadPump(CPumpList& list, IServerApp& app, const std::string& key) : CHttpPump(list, app, 2, 0) {
        m_key = key;
    }
    int32_t GetKinds() override { return kPumpObject | kPumpForeground; }
    void OnDataComplete() override {}
    void Start() override {}
};

// Each round makes a fresh leaf certificate, server, connection and cache, so no answer given in
// one round can carry over to the next. Cancelled rounds stop after the sign-in; accepted ones go
// on to read an object and compare its bytes.
TEST(FixtureTls, CertificateFaultsAreAskedAboutAndTransfersFollowTheAnswer) {
    CTempFolder temp;
    const STestKeyPair ca = MakeCertificate("Test CA", nullptr, true, -1, 30, "", 1);
    // This authority is never written to ca.pem, so a leaf it signs has no issuer the client
    // knows.
    const STestKeyPair otherCa = MakeCertificate("Other CA", nullptr, true, -1, 30, "", 2);
    WritePem(ca, temp.path / "ca.pem");
    struct SCase {
        const char* name;
        const STestKeyPair* issuer;
        // Start and end of validity relative to now: -10 to -1 has already ended, while -1 to 10
        // covers the present.
        long from, to;
        const char* altNames;
        uint32_t error;  // 0: no question
    };
    const SCase cases[] = {
        {"good", &ca, -1, 10, "IP:127.0.0.1", 0},
        {"expired", &ca, -10, -1, "IP:127.0.0.1", kErrorCertDateInvalid},
        {"wrong name", &ca, -1, 10, "DNS:other.example", kErrorCertCnInvalid},
        {"unknown authority", &otherCa, -1, 10, "IP:127.0.0.1", kErrorInvalidCa},
    };
    // Incremented before use, so the first leaf gets 11, clear of the authorities' 1 and 2, and
    // each round has its own number.
    long serial = 10;
    for (const auto& c : cases) {
        for (const bool accept : {false, true}) {
            // A good certificate raises no question, so there is nothing to cancel: four cases
            // give seven rounds, not eight.
            if (c.error == 0 && !accept) continue;
            SCOPED_TRACE(std::string(c.name) + (accept ? ", accepted" : ", cancelled"));
            const STestKeyPair leaf = MakeCertificate("server", c.issuer, false, c.from, c.to, c.altNames, ++serial);
            // The same two files are rewritten each round; the previous round's server has gone
            // out of scope by then.
            WritePem(leaf, temp.path / "leaf.pem", temp.path / "leaf.key");
            SFixtureOptions options;
            options.folder = QV_BUILT_SAMPLES;
            options.certificateFile = (temp.path / "leaf.pem").string();
            options.keyFile = (temp.path / "leaf.key").string();
            CFixtureServer fixture(options);
            std::string error;
            ASSERT_TRUE(fixture.Start(error)) << error;
            ASSERT_EQ(fixture.BaseUrl().compare(0, 8, "https://"), 0);

            CServerAppDouble app;
            SEngineConfig config;
            config.caFile = (temp.path / "ca.pem").string();
            config.timeoutMs = 5000;
            CRequestEngine engine(app, config);
            SNetOptions net;
            // The connection's own options repeat the engine's authority file and time-out, so
            // both work from the same settings.
            net.caFile = config.caFile;
            net.timeoutMs = config.timeoutMs;
            CServerConnection connection(engine, app, net);
            CPumpList list(app);
            connection.SetServerUrl(fixture.BaseUrl() + "/cases/kesto.jsp");
            SLoginDialogAnswer answer;
            answer.signOn = true;
            answer.userName = "reader";
            answer.password = "secret";
            app.loginAnswers.push_back(answer);
            // Accepted with "Don't show this error message again": the
            // sign-in, the connect and the reads go on without asking.
            if (accept) app.answers.push_back({true, true});
            // In a cancelled round no certificate answer has been queued, and the test counts on
            // that being taken as a refusal.
            const bool connected = connection.GetServerData(false);
            if (!accept) {
                EXPECT_FALSE(connected);
                EXPECT_EQ(fixture.Count(EFixtureKind::SignIn), 0u) << "nothing is sent over a refused certificate";
                ASSERT_EQ(app.asked.size(), 1u) << "a refused certificate is asked about once";
                EXPECT_EQ(app.asked[0].error, c.error);
                continue;
            }
            ASSERT_TRUE(connected);
            if (c.error) {
                // Fatal, because the next line indexes the first question. How many were asked is
                // not checked here.
                ASSERT_FALSE(app.asked.empty());
                EXPECT_EQ(app.asked[0].error, c.error);
            } else {
                EXPECT_TRUE(app.asked.empty());
            }
            CCacheHostDouble host;
            auto cache = std::make_unique<CQVCacheManager>(host, temp.Root(), 8ull << 30);
            cache->m_freeQuery = [](uint64_t& free) {
                free = 100ull << 30;
                return true;
            };
            const std::string key = fixture.BaseUrl() + "/cache/DICOM/CR/CR0001";
            CRefPtr<CObjectReadPump> pump(new CObjectReadPump(list, app, key));
            // The temporary folder outlives the rounds, so the serial in the study key (study11 in
            // the first) keeps a round from finding an object an earlier one stored. The pump's
            // cache object must be open before the read task runs.
            cache->OpenCacheObject("https:127.0.0.1/study" + std::to_string(serial), key, "DCM", pump->m_cacheObject);
            CReadTask task(pump, connection, 4096, 16u << 20);
            // Run is called directly on the test's thread, with no scheduler, so the result can be
            // checked on the next line.
            task.Run();
            EXPECT_EQ(task.Result(), 0) << task.LastCode();
            uint8_t* view = pump->m_cacheObject->MapView();
            ASSERT_TRUE(view);
            // The string is as long as the object's valid length, so a short transfer fails as
            // well as a wrong byte. EXPECT_TRUE keeps a mismatch from printing the whole binary
            // object.
            EXPECT_TRUE(std::string(reinterpret_cast<const char*>(view), pump->m_cacheObject->ValidLength()) ==
                        SampleFileBytes("DICOM/CR/CR0001"));
            pump->m_cacheObject->ReleaseView();
            // The pump outlives the explicit cache reset below, so its reference is dropped first;
            // otherwise it would still hold the object once the cache is gone.
            pump->m_cacheObject.Reset();
            cache.reset();
        }
    }
}

}  // namespace
