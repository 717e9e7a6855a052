// A study pump on the fixture's sample study, its pieces imported into a
// document: the model equals a direct import of the sample files, in one
// part or two, and a second open is replayed from the cache without a request.

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include <dcmtk/config/osconfig.h>

#include "dicom/DicomObjectImport.h"
#include "dicom/DicomPump.h"
#include "dicom/StudySet.h"
#include "imaging/DicomImagePixels.h"
#include "server/StudyImportHandler.h"
#include "server/StudyPump.h"
#include "tests/server/FixtureSessionTest.h"
#include "tests/server/StudyModelSupport.h"
#include "tools/FixtureStreamForms.h"

namespace {

using namespace std::chrono_literals;

// One open of the study: a document, its import pump and the handler.
struct SOpen {
    CStudySet document;
    CDicomPump* pump = new CDicomPump();
    std::unique_ptr<CStudyImportHandler> handler;
    std::vector<int> parts;
    SOpen(CScheduler& imageScheduler, CQVCacheManager& cache) {
        pump->document = &document;
        handler = std::make_unique<CStudyImportHandler>(pump, imageScheduler, cache, 2);
        handler->onFinalized = [this](CStudyPump&, int part) { parts.push_back(part); };
    }
    ~SOpen() {
        handler.reset();
        pump->Release();
        document.Clear();
    }
    SStudyModel Model() { return StudyModelOf(document, *pump); }
};

class StudyImportTest : public FixtureSessionTest {
protected:
    static void SetUpTestSuite() { PrepareDicomImport(); }
    StudyImportTest() { UseImportedPixels(); }
    // The pumps' read tasks may still hold objects of a cache the test has
    // moved on from: those caches go once the schedulers have stopped.
    ~StudyImportTest() override { host.StopSchedulers(); }
    CRefPtr<CStudyPump> Open(SOpen& open) { return OpenStudy(*open.handler); }
    SStudyModel DirectImport() {
        SOpen open(*host.image, *cache);
        for (const SStreamObject& object : ReadStreamObjects(QV_BUILT_SAMPLES)) {
            CDicomObjectImport import(open.pump, object.bytes.data(), uint32_t(object.bytes.size()), 0);
            import.objectName = object.name;
            EXPECT_EQ(import.ImportDicomObject(1), 0) << object.name;
        }
        return open.Model();
    }
    std::vector<std::unique_ptr<CQVCacheManager>> retiredCaches;
};

class StudyImportPartsTest : public StudyImportTest, public ::testing::WithParamInterface<bool> {};

TEST_P(StudyImportPartsTest, SampleStudyGivesTheModelOfADirectImportAndReplaysWithoutARequest) {
    const SStudyModel expected = DirectImport();
    ASSERT_GE(expected.series.size(), 4u);
    for (const auto& series : expected.series)
        for (const std::string& image : series) ASSERT_EQ(image.find("no pixels"), std::string::npos) << image;

    const bool twoParts = GetParam();
    StartFixture(twoParts);
    {
        SOpen open(*host.image, *cache);
        auto pump = Open(open);
        EXPECT_EQ(pump->State(), kPumpDone);
        EXPECT_EQ(open.Model(), expected);
        EXPECT_EQ(open.parts, twoParts ? (std::vector<int>{1, 3}) : std::vector<int>{0});
        EXPECT_EQ(open.handler->Importer().BusyCount(), 0);
        EXPECT_EQ(fixture->Count(EFixtureKind::Study), twoParts ? 2u : 1u);
    }
    const uint64_t before = fixture->TotalRequests();
    SOpen again(*host.image, *cache);
    auto replay = Open(again);
    EXPECT_EQ(replay->State(), kPumpDone);
    EXPECT_FALSE(replay->Downloaded());
    EXPECT_EQ(fixture->TotalRequests(), before);
    EXPECT_EQ(again.Model(), expected);
}

INSTANTIATE_TEST_SUITE_P(Parts, StudyImportPartsTest, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "TwoParts" : "OnePart"); });

// A reply cut short is resumed where it broke off: whatever the cut, the
// imported model is whole, and the pieces are imported once.
TEST_F(StudyImportTest, CutReplyIsResumedIntoTheWholeModel) {
    const SStudyModel expected = DirectImport();
    StartFixture(false);
    for (uint32_t cut : {1u, 4097u, 65536u, 1000000u}) {
        SCOPED_TRACE(cut);
        fixture->CutReplies(cut, 1);
        {
            SOpen open(*host.image, *cache);
            auto pump = Open(open);
            EXPECT_EQ(pump->State(), kPumpDone);
            EXPECT_EQ(open.Model(), expected);
        }
        fixture->CutReplies(0);
        // The next cut is tried on a download again.
        retiredCaches.push_back(std::move(cache));
        cache = std::make_unique<CQVCacheManager>(cacheHost, temp.Root("cache" + std::to_string(cut)), 8ull << 30);
        cache->m_freeQuery = [](uint64_t& free) {
            free = 100ull << 30;
            return true;
        };
    }
}

// Keeps the keys of the thumbnails the pump hands on.
class CThumbnailKeys : public CStudyImportHandler {
public:
    using CStudyImportHandler::CStudyImportHandler;
    bool OnThumbnail(CStudyPump& pump, const SThumbnailRecord& record, CStringPiece& data) override {
        {
            std::lock_guard guard(m_lock);
            keys.push_back(record.cacheKey);
        }
        return CStudyImportHandler::OnThumbnail(pump, record, data);
    }
    std::vector<std::string> keys;

private:
    std::mutex m_lock;
};

// The thumbnail section reaches the importer: every thumbnail the fixture
// sends is decoded into its cache object by the time the study is in.
TEST_F(StudyImportTest, ThumbnailsAreDecodedIntoTheirCacheObjects) {
    StartFixture(false);
    SOpen open(*host.image, *cache);
    auto* handler = new CThumbnailKeys(open.pump, *host.image, *cache, 2);
    open.handler.reset(handler);
    auto pump = Open(open);
    EXPECT_EQ(pump->State(), kPumpDone);
    EXPECT_EQ(handler->Importer().ThumbnailJobs(), 0);
    ASSERT_GT(handler->keys.size(), 60u);
    for (const std::string& key : handler->keys) {
        CRefPtr<CCacheObject> object;
        EXPECT_TRUE(cache->OpenCacheObject(pump->CacheStudyKey(), key, "thn", object)) << key;
        ASSERT_TRUE(object);
        EXPECT_GE(object->ValidLength(), 128u * 128u) << key;
    }
}

}  // namespace
