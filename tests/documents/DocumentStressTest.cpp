// Loaders import objects into an open document on worker threads while the
// interface thread looks images, studies and registrations up, closes one
// study and at last the whole document. Built for scripts/tsan.sh as much as
// for the normal suite: every look-up result is checked, not only survival.
#include <gtest/gtest.h>

#include <dcmtk/oflog/oflog.h>

#include <atomic>
#include <latch>
#include <thread>

#include "DocumentDoubles.h"
#include "DocumentTestSupport.h"
#include "dicom/DcvImage.h"
#include "dicom/DcvStudy.h"
#include "dicom/DicomObjectInfo.h"
#include "dicom/QVPrivateBlock.h"
#include "documents/DicomDoc.h"
#include "documents/MultiDicomDocManager.h"
#include "documents/SpatialRegistration.h"

namespace {

constexpr int kStressLoaders = 4;
// Images of each loader before the interface counts everything, and at most
// as many more while the document closes.
constexpr int kStressRound = 30;
constexpr int kStressClosedImages = 12;
constexpr const char* kStressClass = "1.2.840.10008.5.1.4.1.1.2";
const std::string kStressRoot = "1.2.826.0.1.3680043.10.1217.77.";
const std::string kStressStudies[] = {kStressRoot + "1", kStressRoot + "2", kStressRoot + "3"};
const std::string kStressClosed = kStressRoot + "9";

std::string StressFrame(int study) { return kStressRoot + "50" + std::to_string(study); }
std::string StressName(int loader, int i) { return "T" + std::to_string(loader) + "N" + std::to_string(i); }
std::string StressUid(int loader, int i) {
    return kStressRoot + "1000." + std::to_string(loader) + "." + std::to_string(i);
}
std::string StressClosedName(int i) { return "C" + std::to_string(i); }
std::string StressClosedUid(int i) { return kStressRoot + "2000." + std::to_string(i); }

// The bytes of one image object of a study, made before the threads start:
// the loaders only import, as a download pump does with what it received.
std::vector<uint8_t> StressImageBytes(const std::string& study, int frameIndex, const std::string& uid) {
    auto file = MakeImageObject(study, study + ".1", uid, StressFrame(frameIndex));
    return ObjectBytes(*file);
}

bool StressImport(CDicomPump& pump, const std::vector<uint8_t>& bytes, const std::string& name) {
    CDicomObjectImport import(&pump, bytes.data(), uint32_t(bytes.size()), 0);
    import.objectName = name;
    return import.ImportDicomObject(1) == 0;
}

// A rigid registration of frame `from` into frame `to`, as the import reads
// it from a registration object, referring to one image in `from`.
DicomObjectInfo StressRegistration(const std::string& from, const std::string& to, const std::string& imageUid) {
    DicomObjectInfo record;
    record.frameOfReferenceUid = to;
    SpatialRegistrationInfo& item = record.registrations.emplace_back();
    item.kind = SpatialRegistrationInfo::kRigid;
    item.frameOfReferenceUid = from;
    ReferencedImagePair ref;
    ref.referencedSopClassUid = std::string(kStressClass);
    ref.referencedSopInstanceUid = imageUid;
    item.referencedImages.push_back(ref);
    MatrixRegistration matrix;
    matrix.matrixType = std::string("RIGID");
    matrix.matrix = {1, 0, 0, 5, 0, 1, 0, -3, 0, 0, 1, 2, 0, 0, 0, 1};
    item.matrixRegistrations.push_back(matrix);
    return record;
}

// The transfer layer as the close sees it: one study still loading, and the
// cancellation the loaders watch.
class CStressTransfers : public CRecordingTransfers {
public:
    bool IsStudyLoading(CDcvStudy* study) override {
        return study && study->studyInstanceUid == kStressClosed && !closedLoaderDone.load();
    }
    void CancelPumps(int kind, int id) override {
        if (id == documentId) cancelled = true;
        CRecordingTransfers::CancelPumps(kind, id);
    }
    std::atomic<bool> closedLoaderDone{false}, cancelled{false};
    int documentId = -1;
};

class DocumentStressTest : public ::testing::Test, protected TRecordingDocuments<CStressTransfers> {
protected:
    void SetUp() override {
        OFLog::configure(OFLogger::FATAL_LOG_LEVEL);
        RegisterQVPrivateDictionary();
    }
};

}  // namespace

TEST_F(DocumentStressTest, LoadersFillTheDocumentWhileTheInterfaceLooksUpAndCloses) {
    CDicomDoc* doc = manager.CreateDocument();
    const int docId = doc->Id();
    transfers.documentId = docId;
    manager.SetCurrentDocument(doc);
    doc->SetState(CDicomDoc::kLoading);
    // The server's list: the document's studies follow its order.
    {
        std::unique_lock lock(doc->StudyList().Lock());
        for (const std::string& key : {kStressStudies[2], kStressClosed, kStressStudies[0], kStressStudies[1]}) {
            SStudyListStudyData r;
            r.key = key;
            doc->StudyList().AddRecord(r, "");
        }
    }

    // Loader t spreads its images over the three studies; round two names go on after round one.
    std::vector<std::vector<std::vector<uint8_t>>> objects(kStressLoaders);
    for (int t = 0; t < kStressLoaders; ++t)
        for (int i = 0; i < 2 * kStressRound; ++i)
            objects[t].push_back(StressImageBytes(kStressStudies[(t + i) % 3], (t + i) % 3, StressUid(t, i)));
    std::vector<std::vector<uint8_t>> closedObjects;
    for (int i = 0; i < kStressClosedImages; ++i)
        closedObjects.push_back(StressImageBytes(kStressClosed, 3, StressClosedUid(i)));

    // What each loader has imported so far (published after the import returned).
    std::array<std::atomic<int>, kStressLoaders> published{};
    std::atomic<int> closedPublished{0}, registrationsPublished{0};
    // Round one ends when the loaders, the registration loader and the interface arrived.
    std::latch roundOne(kStressLoaders + 2), goOn(1);
    std::atomic<int> roundOneArrived{0};
    std::array<int, kStressLoaders> secondRound{};

    // Each loader is counted as document work from before it starts, as the
    // pump that runs it is: the document's deletion waits for the count.
    const auto loader = [&](int t) {
        CDicomPump* pump = new CDicomPump();
        pump->document = doc;
        for (int i = 0; i < kStressRound; ++i) {
            if (!StressImport(*pump, objects[t][i], StressName(t, i))) ADD_FAILURE() << StressName(t, i);
            published[t].store(i + 1, std::memory_order_release);
        }
        ++roundOneArrived;
        roundOne.count_down();
        goOn.wait();
        for (int i = kStressRound; i < 2 * kStressRound && !transfers.cancelled.load(); ++i) {
            StressImport(*pump, objects[t][i], StressName(t, i));
            ++secondRound[t];
        }
        pump->Release();
        --doc->workCounters[0];  // the last touch of the document
    };
    // The study the interface closes while it may still be loading.
    const auto closedLoader = [&] {
        CDicomPump* pump = new CDicomPump();
        pump->document = doc;
        for (int i = 0; i < kStressClosedImages; ++i) {
            if (!StressImport(*pump, closedObjects[i], StressClosedName(i))) ADD_FAILURE() << StressClosedName(i);
            closedPublished.store(i + 1, std::memory_order_release);
        }
        pump->Release();
        --doc->workCounters[0];
        transfers.closedLoaderDone = true;
    };
    // Registrations chaining the three studies' frames, read as a registration object is.
    const auto registrationLoader = [&] {
        for (int j = 0; j < 2; ++j) {
            doc->AddRegistrations(StressRegistration(StressFrame(j), StressFrame(j + 1), StressUid(0, 0)));
            registrationsPublished.store(j + 1, std::memory_order_release);
        }
        roundOne.count_down();
        --doc->workCounters[0];
    };

    doc->workCounters[0] += kStressLoaders + 2;
    // The threads are let go and joined however the test ends.
    struct SJoin {
        std::latch& goOn;
        std::vector<std::thread> threads;
        bool released = false;
        void Release() {
            if (!released) goOn.count_down();
            released = true;
        }
        ~SJoin() {
            Release();
            for (std::thread& thread : threads)
                if (thread.joinable()) thread.join();
        }
    } join{goOn, {}};
    std::vector<std::thread>& threads = join.threads;
    for (int t = 0; t < kStressLoaders; ++t) threads.emplace_back(loader, t);
    threads.emplace_back(closedLoader);
    threads.emplace_back(registrationLoader);

    bool studyClosed = false;
    int passes = 0;
    // One pass of what the interface asks while the loaders run.
    const auto lookUp = [&] {
        ++passes;
        for (int t = 0; t < kStressLoaders; ++t) {
            const int n = published[t].load(std::memory_order_acquire);
            if (n == 0) continue;
            for (int i : {n - 1, (passes * 7 + t) % n}) {
                CDcvImage* byKey = doc->FindImageByKey(StressName(t, i) + "_1");
                ASSERT_NE(byKey, nullptr) << StressName(t, i);
                EXPECT_EQ(byKey->GetSopInstanceUid(), StressUid(t, i));
                EXPECT_EQ(doc->FindImageByUid(kStressClass, StressUid(t, i)), byKey);
                EXPECT_EQ(doc->FindImageByUid("1.2.3.4", StressUid(t, i)), nullptr) << "another class";
            }
            const std::string& study = kStressStudies[(t + n - 1) % 3];
            CDcvStudy* open = doc->FindOpenStudy(study);
            ASSERT_NE(open, nullptr) << study;
            std::shared_lock lock(doc->StudyList().Lock());
            const SStudyListStudyData* record = doc->StudyList().FindByKey(study);
            ASSERT_NE(record, nullptr);
            EXPECT_EQ(record->study, open);
        }
        const int closedN = closedPublished.load(std::memory_order_acquire);
        if (closedN > 0) {
            CDcvImage* image = doc->FindImageByKey(StressClosedName(closedN - 1) + "_1");
            EXPECT_EQ(image != nullptr, !studyClosed);
        }
        const std::vector<CDcvStudy*> studies = doc->Studies();
        EXPECT_LE(studies.size(), studyClosed ? 3u : 4u);
        for (size_t i = 0; i < studies.size(); ++i) {
            EXPECT_NE(doc->GetStudyAt(int(i)), nullptr);
            if (studyClosed) {
                EXPECT_NE(studies[i]->studyInstanceUid, kStressClosed);
            }
        }
        for (int j = 0; j < registrationsPublished.load(std::memory_order_acquire); ++j) {
            const CSpatialRegistration* reg = doc->FindSpatialRegistration(StressFrame(j), StressFrame(j + 1));
            ASSERT_NE(reg, nullptr) << j;
            EXPECT_TRUE(doc->HasSpatialRegistration(StressFrame(j), StressFrame(j + 1), false));
            EXPECT_TRUE(manager.HasSpatialRegistration(StressFrame(j), StressFrame(j + 1)));
        }
        (void)doc->RegistrationSets();
        (void)doc->GetDisplayTitle("qvstation");
    };
    // The close's own waits pump messages: the interface keeps asking then.
    host.onPump = lookUp;

    // Round one: look up until every loader arrived; the closed study's
    // images go once half of them are in (its loader may still be running:
    // the close waits for it).
    while (roundOneArrived.load() < kStressLoaders || !studyClosed) {
        lookUp();
        if (HasFatalFailure()) break;
        if (!studyClosed && closedPublished.load() >= kStressClosedImages / 2) {
            CDcvStudy* closing = doc->FindOpenStudy(kStressClosed);
            ASSERT_NE(closing, nullptr);
            ASSERT_TRUE(manager.CloseStudy(closing));
            studyClosed = true;
            EXPECT_TRUE(transfers.closedLoaderDone.load()) << "the close waited for the study's loader";
            for (int i = 0; i < kStressClosedImages; ++i) {
                EXPECT_EQ(doc->FindImageByKey(StressClosedName(i) + "_1"), nullptr) << i;
                EXPECT_EQ(doc->FindImageByUid(nullptr, StressClosedUid(i)), nullptr) << i;
            }
            EXPECT_EQ(doc->FindOpenStudy(kStressClosed), nullptr);
            std::shared_lock lock(doc->StudyList().Lock());
            EXPECT_EQ(doc->StudyList().FindByKey(kStressClosed), nullptr);
        }
    }
    if (HasFatalFailure()) return;
    roundOne.arrive_and_wait();

    // Everything of round one is in: the counts add up and the order is the server's.
    std::vector<std::string> order;
    for (CDcvStudy* s : doc->Studies()) order.push_back(s->studyInstanceUid);
    EXPECT_EQ(order, (std::vector<std::string>{kStressStudies[2], kStressStudies[0], kStressStudies[1]}));
    int images = 0;
    doc->ForEachImage([&](CDcvImage*) { ++images; });
    EXPECT_EQ(images, kStressLoaders * kStressRound);
    for (int t = 0; t < kStressLoaders; ++t)
        for (int i = 0; i < kStressRound; ++i) {
            CDcvImage* image = doc->FindImageByUid(nullptr, StressUid(t, i));
            ASSERT_NE(image, nullptr) << StressName(t, i);
            EXPECT_EQ(image->GetFrameOfReferenceUid(), StressFrame((t + i) % 3));
        }
    EXPECT_EQ(doc->RegistrationCount(), 2u);
    ASSERT_EQ(doc->RegistrationSets().size(), 1u) << "the registrations join the three frames";
    EXPECT_EQ(doc->RegistrationSets()[0].frames.size(), 3u);
    doc->ResolveSpatialRegistrations();
    EXPECT_TRUE(doc->HasSpatialRegistration(StressFrame(2), StressFrame(0), false)) << "closed under inverse and product";

    // Round two: the loaders go on while the interface closes the document.
    join.Release();
    for (int pass = 0; pass < 20; ++pass) lookUp();
    host.onPump = nullptr;  // the document goes away inside the close
    ASSERT_TRUE(manager.CloseDicomDoc(true));
    EXPECT_TRUE(transfers.cancelled.load());
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(manager.FindDocument(docId), nullptr) << "deleted once its loaders stopped";
    EXPECT_EQ(manager.CurrentDocument(), nullptr);
    for (int t = 0; t < kStressLoaders; ++t) EXPECT_LE(secondRound[t], kStressRound);
}

// A registration refers to images; when their study is closed it must let go
// of them: a later walk over the registrations would read freed images.
TEST_F(DocumentStressTest, AClosedStudysImagesLeaveTheRegistrations) {
    CDicomDoc* doc = manager.CreateDocument();
    manager.SetCurrentDocument(doc);
    CDicomPump* pump = new CDicomPump();
    pump->document = doc;
    for (int s = 0; s < 2; ++s)
        ASSERT_TRUE(StressImport(*pump, StressImageBytes(kStressStudies[s], s, StressUid(s, 0)), StressName(s, 0)));
    pump->Release();
    doc->AddRegistrations(StressRegistration(StressFrame(0), StressFrame(1), StressUid(0, 0)));
    const CSpatialRegistration* reg = doc->FindSpatialRegistration(StressFrame(0), StressFrame(1));
    ASSERT_NE(reg, nullptr);
    ASSERT_EQ(reg->referencedImages.size(), 1u);
    doc->ResolveSpatialRegistrations();
    ASSERT_EQ(doc->RegistrationCount(), 2u) << "with its inverse";

    ASSERT_TRUE(manager.CloseStudy(doc->FindOpenStudy(kStressStudies[0])));
    EXPECT_EQ(doc->FindImageByUid(nullptr, StressUid(0, 0)), nullptr);
    reg = doc->FindSpatialRegistration(StressFrame(0), StressFrame(1));
    ASSERT_NE(reg, nullptr) << "the frames stay registered";
    EXPECT_TRUE(reg->referencedImages.empty());
    // Rebuilding the sets walks every registration's images.
    host.okCancelAnswer = IDocumentHost::IDOK;
    ASSERT_TRUE(doc->ResetUserRegistrations());
    ASSERT_EQ(doc->RegistrationSets().size(), 1u);
    EXPECT_EQ(doc->RegistrationSets()[0].frames.size(), 2u);
    EXPECT_TRUE(doc->HasSpatialRegistration(StressFrame(1), StressFrame(0), false));
}
