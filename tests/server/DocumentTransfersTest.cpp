// The documents over the real pumps: a launch text of the fixture archive's
// sample study opens into a viewer document whose model equals a direct
// import of the sample files; closing it leaves no pump, and a second open
// replays the study from the cache without asking the archive for it.

#include <gtest/gtest.h>

#include <dcmtk/config/osconfig.h>

#include <filesystem>
#include <fstream>
#include <condition_variable>
#include <mutex>
#include <set>

#include "dicom/DicomPump.h"
#include "dicom/StudySet.h"
#include "documents/DicomDoc.h"
#include "documents/LaunchText.h"
#include "documents/MultiDicomDocManager.h"
#include "server/DocumentTransfers.h"
#include "tests/documents/DocumentDoubles.h"
#include "tests/server/FixtureSessionTest.h"
#include "tests/server/StudyModelSupport.h"

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

class DocumentTransfersTest : public FixtureSessionTest, public ::testing::WithParamInterface<bool> {
protected:
    static void SetUpTestSuite() { PrepareDicomImport(); }
    DocumentTransfersTest() {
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
    ~DocumentTransfersTest() override {
        manager.reset();
        host.StopSchedulers();
        transfers.reset();
    }
    // The launch file the fixture writes, as the web study list would.
    fs::path WriteLaunchFile(const std::string& name) {
        const fs::path path = fs::path(temp.Root()) / name;
        std::string error;
        EXPECT_TRUE(fixture->WriteLaunchText(path.string(), error)) << error;
        return path;
    }
    // Opens the launch file and waits until the document's study is in.
    CDicomDoc* Open(const std::string& name) {
        const fs::path launch = WriteLaunchFile(name);
        CDicomDoc* doc = manager->OpenDocumentFile(launch.string());
        if (!doc) return nullptr;
        EXPECT_FALSE(fs::exists(launch));
        const int id = doc->Id();
        {
            std::unique_lock lock(m_endedLock);
            EXPECT_TRUE(m_endedChanged.wait_for(lock, 120s, [&] { return m_ended.count(id) > 0; }));
        }
        manager->OnLoadingEnded(id);
        return doc;
    }
    // Closes the current document and waits until it is gone.
    void Close(CDicomDoc* doc) {
        const int id = doc->Id();
        EXPECT_TRUE(manager->CloseDicomDoc(false));
        EXPECT_TRUE(manager->WaitDocumentDestroyed(id, 60000));
        EXPECT_EQ(transfers->CountPumps(kPumpClassMask, id), 0);
        EXPECT_EQ(transfers->CountPumps(kPumpClassMask, -3), 0);
    }

    CRecordingHost documentHost;
    std::unique_ptr<CDocumentTransfers> transfers;
    std::unique_ptr<CMultiDicomDocManager> manager;

private:
    std::mutex m_endedLock;
    std::condition_variable m_endedChanged;
    std::set<int> m_ended;  // documents whose loading ended
};

TEST_P(DocumentTransfersTest, LaunchTextOpensTheSampleStudyAndASecondOpenReplaysIt) {
    const SStudyModel expected = DirectImportModel();
    ASSERT_GE(expected.series.size(), 4u);
    for (const auto& series : expected.series)
        for (const std::string& image : series) ASSERT_EQ(image.find("no pixels"), std::string::npos) << image;

    const bool twoParts = GetParam();
    StartFixture(twoParts);
    CDicomDoc* doc = Open("first.qvs");
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->State(), CDicomDoc::kFinalized);
    EXPECT_EQ(ImportedModelOf(*doc), expected);
    ASSERT_EQ(doc->StudyCount(), 1);
    SStudyListStudyData* record = doc->StudyList().FindByKey(fixture->StudyUid());
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->study, doc->GetStudyAt(0));
    EXPECT_EQ(fixture->Count(EFixtureKind::Study), twoParts ? 2u : 1u);
    Close(doc);

    const uint64_t studyRequests = fixture->Count(EFixtureKind::Study);
    const uint64_t requests = fixture->TotalRequests();
    CDicomDoc* again = Open("second.qvs");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(ImportedModelOf(*again), expected);
    EXPECT_EQ(fixture->Count(EFixtureKind::Study), studyRequests);
    EXPECT_EQ(fixture->TotalRequests(), requests);
    Close(again);
}

// Closing a document while its study still loads cancels the download: the
// document goes and leaves no pump, whatever the download had reached.
TEST_P(DocumentTransfersTest, ClosingWhileTheStudyLoadsLeavesNoPump) {
    StartFixture(GetParam());
    CDicomDoc* doc = manager->OpenDocumentFile(WriteLaunchFile("loading.qvs").string());
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->State(), CDicomDoc::kLoading);
    Close(doc);
    EXPECT_EQ(manager->CurrentDocument(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Parts, DocumentTransfersTest, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "TwoParts" : "OnePart"); });

}  // namespace
