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
#include "tests/server/DocumentSessionTest.h"
#include "tests/server/StudyModelSupport.h"

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

class DocumentTransfersTest : public DocumentSessionTest, public ::testing::WithParamInterface<bool> {
protected:
    // Opens the launch file and waits until the document's study is in; the
    // launch file is read once and removed.
    CDicomDoc* Open(const std::string& name) {
        const fs::path launch = WriteLaunchFile(name);
        CDicomDoc* doc = OpenLaunchFile(launch);
        if (doc) {
            EXPECT_FALSE(fs::exists(launch));
        }
        return doc;
    }
    // Closes the current document and waits until it is gone with its pumps.
    void Close(CDicomDoc* doc) {
        const int id = doc->Id();
        CloseAndWait(doc);
        EXPECT_EQ(transfers->CountPumps(kPumpClassMask, id), 0);
        EXPECT_EQ(transfers->CountPumps(kPumpClassMask, -3), 0);
    }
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
