#pragma once
// A signed-in connection to the fixture archive server on loopback, with the
// pump list, a study cache and the application's real schedulers: what the
// pump and transfer tests start from. Tests wait on what the pumps report,
// never on time.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "imaging/DicomImagePixels.h"
#include "server/PumpList.h"
#include "server/RequestEngine.h"
#include "server/ServerConnection.h"
#include "server/StudyPump.h"
#include "stream/cache/QVCacheManager.h"
#include "tests/cache/CacheTestSupport.h"
#include "tests/server/ServerAppDouble.h"
#include "tests/server/TransferHostDouble.h"
#include "tools/FixtureServer.h"

// A count that tests wait on: pumps ended, messages seen.
class CSignalCount {
public:
    void Add() {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_count;
        m_changed.notify_all();
    }
    bool WaitFor(int count, std::chrono::seconds limit = std::chrono::seconds(120)) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, limit, [&] { return m_count >= count; });
    }
    int Count() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_count;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_count = 0;
};

class FixtureSessionTest : public ::testing::Test {
protected:
    // timeoutMs: the request engine's time-out. Generous by default: under a
    // sanitizer and a loaded machine a short one expires and the request is
    // retried, which only the time-out tests want.
    explicit FixtureSessionTest(uint32_t timeoutMs = 60000);
    ~FixtureSessionTest() override;

    // Keeps DCMTK's log quiet and knows the private block: for the suites
    // that import objects (call from SetUpTestSuite).
    static void PrepareDicomImport();
    // Imported objects decode their pixels as the viewer's do, until the
    // test ends.
    void UseImportedPixels();
    // Starts the fixture server on the sample study the build made and signs
    // the connection in. twoParts: the study streams in two parts, as the
    // fixture does unless told otherwise.
    void StartFixture(bool twoParts = true);
    // The same on another folder: a part of the sample study.
    void StartFixture(const std::string& folder, bool twoParts);
    // The sign-in the fixture server accepts.
    static SLoginDialogAnswer Answer();
    // The cache's server key of the running fixture: "http:127.0.0.1:PORT".
    std::string ServerKey() const;
    // Opens the fixture's study as the document does, a load task on the
    // study scheduler, and waits until its pump is done.
    CRefPtr<CStudyPump> OpenStudy(IStudyPieceHandler& handler,
                                  std::chrono::seconds limit = std::chrono::seconds(120));

    CServerAppDouble app;
    CRequestEngine engine;
    CServerConnection connection;
    CPumpList list;
    CTempFolder temp;
    CCacheHostDouble cacheHost;
    CImportedPixelsFactory factory;
    std::unique_ptr<CQVCacheManager> cache;
    std::unique_ptr<CFixtureServer> fixture;
    CTransferHostDouble host;  // last: its schedulers stop first

private:
    bool m_pixelsFactorySet = false;
};
