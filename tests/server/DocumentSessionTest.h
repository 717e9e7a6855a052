#pragma once
// A signed-in fixture session with the documents on top: the real document
// transfers, a document manager on a recording host and the schedulers the
// documents use. Opening a launch file waits until its loading has ended.
// `THost` is the recording host or a test's own kind of it.

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "documents/DicomDoc.h"
#include "documents/MultiDicomDocManager.h"
#include "server/DocumentTransfers.h"
#include "tests/documents/DocumentDoubles.h"
#include "tests/server/FixtureSessionTest.h"

template <class THost = CRecordingHost>
class TDocumentSessionTest : public FixtureSessionTest {
protected:
    static void SetUpTestSuite() { PrepareDicomImport(); }
    TDocumentSessionTest() {
        UseImportedPixels();
        transfers = std::make_unique<CDocumentTransfers>(list, connection, *cache);
        documentHost.schedulers[12] = host.image.get();
        documentHost.schedulers[13] = host.http.get();
        documentHost.schedulers[14] = host.study.get();
        manager = std::make_unique<CMultiDicomDocManager>(documentHost, *transfers);
        transfers->SetManager(manager.get());
        transfers->onLoadingEnded = [this](int id) {
            std::lock_guard lock(m_endedLock);
            m_ended.insert(id);
            m_endedChanged.notify_all();
        };
    }
    ~TDocumentSessionTest() override {
        manager.reset();
        host.StopSchedulers();
        transfers.reset();
    }
    // The launch file the fixture writes, as the web study list would.
    std::filesystem::path WriteLaunchFile(const std::string& name) {
        const std::filesystem::path path = std::filesystem::path(temp.Root()) / name;
        std::string error;
        EXPECT_TRUE(fixture->WriteLaunchText(path.string(), error)) << error;
        return path;
    }
    // Opens a launch file and waits until the document's study is in.
    CDicomDoc* OpenLaunchFile(const std::filesystem::path& launch) {
        CDicomDoc* doc = manager->OpenDocumentFile(launch.string());
        if (!doc) return nullptr;
        const int id = doc->Id();
        EXPECT_TRUE(WaitLoadingEnded(id));
        manager->OnLoadingEnded(id);
        return doc;
    }
    // Until the document's last study pump of a launch has ended.
    bool WaitLoadingEnded(int id, std::chrono::seconds limit = std::chrono::seconds(120)) {
        std::unique_lock lock(m_endedLock);
        return m_endedChanged.wait_for(lock, limit, [&] { return m_ended.count(id) > 0; });
    }
    void ForgetLoadingEnded(int id) {
        std::lock_guard lock(m_endedLock);
        m_ended.erase(id);
    }
    // Closes the current document and waits until it is gone.
    void CloseAndWait(CDicomDoc* doc) {
        const int id = doc->Id();
        EXPECT_TRUE(manager->CloseDicomDoc(false));
        EXPECT_TRUE(manager->WaitDocumentDestroyed(id, 60000));
    }

    // True once the document's loading has ended.
    bool LoadingEnded(int id) {
        std::lock_guard lock(m_endedLock);
        return m_ended.count(id) > 0;
    }

    THost documentHost;
    std::unique_ptr<CDocumentTransfers> transfers;
    std::unique_ptr<CMultiDicomDocManager> manager;

private:
    std::mutex m_endedLock;
    std::condition_variable m_endedChanged;
    std::set<int> m_ended;  // documents whose loading ended
};

using DocumentSessionTest = TDocumentSessionTest<>;
