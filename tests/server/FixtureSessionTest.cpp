/*
 * Builds the session the pump tests start from and tears it down again. The constructor wires
 * engine, connection, pump list and a study cache in a temporary folder; StartFixture then starts
 * the server and signs in, and must come before OpenStudy and ServerKey, which read the running
 * server. OpenStudy queues a load task on the study scheduler and blocks until a signalling study
 * pump reports its end.
 */
#include "tests/server/FixtureSessionTest.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/oflog/oflog.h>

#include "dicom/QVPrivateBlock.h"
#include "server/LoadTask.h"

namespace {

SEngineConfig EngineConfigOf(uint32_t timeoutMs) {
    SEngineConfig config;
    config.timeoutMs = timeoutMs;
    return config;
}

// Tells the test when the study has been pumped.
class CEndSignallingStudyPump : public CStudyPump {
public:
    CEndSignallingStudyPump(CPumpList& list, CServerConnection& connection, CQVCacheManager& cache,
                            IStudyPieceHandler& handler, SArgs args, CSignalCount& end)
        : CStudyPump(list, connection, cache, handler, std::move(args)), m_end(end) {}
    // Done() is read before the base call, so a second call on a pump that is already done adds
    // nothing. The count rises only after the base has returned, so a woken test finds that work
    // finished.
    void DonePumping() override {
        const bool first = !Done();
        CStudyPump::DonePumping();
        if (first) m_end.Add();
    }

private:
    CSignalCount& m_end;
};

}  // namespace

FixtureSessionTest::FixtureSessionTest(uint32_t timeoutMs)
    : engine(app, EngineConfigOf(timeoutMs)), connection(engine, app), list(app) {
    cache = std::make_unique<CQVCacheManager>(cacheHost, temp.Root(), 8ull << 30);
    // A roomy disk, whatever the machine's is.
    cache->m_freeQuery = [](uint64_t& free) {
        // 100ull << 30 is 107,374,182,400 bytes, or 100 GiB.
        free = 100ull << 30;
        return true;
    };
    connection.SetTransferHost(&host);
}

FixtureSessionTest::~FixtureSessionTest() {
    // Queued tasks go and running ones end before the pumps' cache does.
    host.StopSchedulers();
    // The factory is a member of this fixture, so the global pointer to it must be cleared before
    // the members are destroyed.
    if (m_pixelsFactorySet) SetImagePixelsFactory(nullptr);
    cache.reset();
}

void FixtureSessionTest::PrepareDicomImport() {
    OFLog::configure(OFLogger::FATAL_LOG_LEVEL);
    RegisterQVPrivateDictionary();
    SetQVPrivateBlockTrace({});
}

void FixtureSessionTest::UseImportedPixels() {
    SetImagePixelsFactory(&factory);
    m_pixelsFactorySet = true;
}

void FixtureSessionTest::StartFixture(bool twoParts) { StartFixture(QV_BUILT_SAMPLES, twoParts); }

void FixtureSessionTest::StartFixture(const std::string& folder, bool twoParts) {
    SFixtureOptions options;
    options.folder = folder;
    options.twoParts = twoParts;
    fixture = std::make_unique<CFixtureServer>(options);
    std::string error;
    // A failed ASSERT returns from this function only; the calling test carries on unless it
    // checks for the failure.
    ASSERT_TRUE(fixture->Start(error)) << error;
    connection.SetServerUrl(fixture->BaseUrl() + "/cases/kesto.jsp");
    // The answer has to be queued before GetServerData, which signs in with it.
    app.loginAnswers.push_back(Answer());
    ASSERT_TRUE(connection.GetServerData(false));
}

SLoginDialogAnswer FixtureSessionTest::Answer() {
    SLoginDialogAnswer answer;
    answer.signOn = true;
    answer.userName = "reader";
    answer.password = "secret";
    return answer;
}

std::string FixtureSessionTest::ServerKey() const {
    return "http:127.0.0.1:" + std::to_string(fixture->Port());
}

CRefPtr<CStudyPump> FixtureSessionTest::OpenStudy(IStudyPieceHandler& handler, std::chrono::seconds limit) {
    CStudyPump::SArgs args;
    args.address = fixture->BaseUrl() + "/cases/kesto.jsp?f=" + fixture->StudyUid();
    args.serverKey = ServerKey();
    args.studyKey = fixture->StudyUid();
    args.expectedObjects = int32_t(fixture->Objects().size());
    CSignalCount end;
    CRefPtr<CStudyPump> pump(new CEndSignallingStudyPump(list, connection, *cache, handler, args, end));
    host.study->Add(new CLoadTask(pump, 561, &host));
    // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns
    // a value.
    EXPECT_TRUE(end.WaitFor(1, limit)) << "the study pump did not end";
    return pump;
}
