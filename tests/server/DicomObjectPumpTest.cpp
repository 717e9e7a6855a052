// The object pump against the fixture archive server: the sample study object
// by object gives the model of a direct import, a second open reads nothing,
// the import and the transfer share one count, and a foreground request for
// a running prefetch takes that pump over; a pump whose read is cancelled, or
// that is cancelled while its read runs on, leaves the pump list when the
// read ends.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include <dcmtk/config/osconfig.h>

#include "dicom/StudySet.h"
#include "server/DicomObjectPump.h"
#include "tests/server/FixtureSessionTest.h"
#include "tests/server/StudyModelSupport.h"

namespace {

using namespace std::chrono_literals;

class CTestObjectPump : public CDicomObjectPump {
public:
    CTestObjectPump(CPumpList& list, CServerConnection& connection, CQVCacheManager& cache, SArgs args, CSignalCount& end,
                    std::atomic<int>* destroyed = nullptr)
        : CDicomObjectPump(list, connection, cache, std::move(args)), m_end(end), m_destroyed(destroyed) {}
    ~CTestObjectPump() override {
        if (m_destroyed) ++*m_destroyed;
    }
    void DonePumping() override {
        const bool first = !Done();
        CDicomObjectPump::DonePumping();
        if (first) m_end.Add();
    }
    // Told once a read has handed over what it has (all, a part, or nothing).
    void OnDataComplete() override {
        CDicomObjectPump::OnDataComplete();
        m_completed.Add();
    }
    CSignalCount m_completed;

private:
    CSignalCount& m_end;
    std::atomic<int>* m_destroyed;
};

class DicomObjectPumpTest : public FixtureSessionTest {
protected:
    static void SetUpTestSuite() { PrepareDicomImport(); }
    DicomObjectPumpTest() { UseImportedPixels(); }
    CDicomObjectPump::SArgs Args(const std::string& name, int32_t flags = 0) const {
        CDicomObjectPump::SArgs args;
        args.flags = flags;
        args.address = fixture->BaseUrl() + "/cache/" + name;
        args.serverKey = ServerKey();
        args.studyKey = fixture->StudyUid();
        return args;
    }
    // Every object of the sample study through its own pump into the document.
    void OpenObjects(CStudySet& document) {
        CSignalCount end;
        const std::vector<std::string> names = fixture->Objects();
        for (const std::string& name : names) {
            CRefPtr<CTestObjectPump> pump(new CTestObjectPump(list, connection, *cache, Args(name), end));
            pump->document = &document;
            pump->Start();
        }
        ASSERT_TRUE(end.WaitFor(int(names.size())));
    }
    static size_t ImagesIn(CStudySet& document) {
        size_t images = 0;
        for (const auto& series : ImportedModelOf(document).series) images += series.size();
        return images;
    }

};

TEST_F(DicomObjectPumpTest, SampleStudyObjectByObjectGivesTheDirectModelAndASecondOpenReadsNothing) {
    const SStudyModel expected = DirectImportModel();
    ASSERT_GE(expected.series.size(), 4u);
    StartFixture();
    {
        CStudySet document;
        OpenObjects(document);
        EXPECT_EQ(ImportedModelOf(document), expected);
        EXPECT_EQ(fixture->Count(EFixtureKind::Object), fixture->Objects().size());
        document.Clear();
    }
    const uint64_t before = fixture->TotalRequests();
    CStudySet again;
    OpenObjects(again);
    EXPECT_EQ(fixture->TotalRequests(), before);
    EXPECT_EQ(ImportedModelOf(again), expected);
    again.Clear();
}

// The session ends mid-study: the pump signs in again, repeats its read and
// the object still reaches the document; "norights" ends it with its message.
TEST_F(DicomObjectPumpTest, LostSessionSignsInAgainAndNoRightsFails) {
    StartFixture();
    const std::vector<std::string> names = fixture->Objects();
    CSignalCount end;
    CStudySet document;
    fixture->ExpireSessions();
    SLoginDialogAnswer answer;
    answer.signOn = true;
    answer.userName = "reader";
    answer.password = "secret";
    app.loginAnswers.push_back(answer);
    CRefPtr<CTestObjectPump> pump(new CTestObjectPump(list, connection, *cache, Args(names[0]), end));
    pump->document = &document;
    pump->Start();
    ASSERT_TRUE(end.WaitFor(1));
    EXPECT_EQ(pump->State(), kPumpDone);
    EXPECT_EQ(fixture->Count(EFixtureKind::SignIn), 2u);
    const size_t images = ImagesIn(document);
    EXPECT_GE(images, 1u);

    fixture->SetNoRights(true);
    CRefPtr<CTestObjectPump> refused(new CTestObjectPump(list, connection, *cache, Args(names[1]), end));
    refused->document = &document;
    refused->Start();
    ASSERT_TRUE(end.WaitFor(2));
    EXPECT_EQ(refused->State(), kPumpFailed);
    ASSERT_FALSE(app.messages.empty());
    EXPECT_EQ(app.messages.back().second, "You have no rights to communicate with this server");
    EXPECT_EQ(ImagesIn(document), images);
    document.Clear();
}

// The import's references and the transfer's are one count: the pump goes
// once, when the last of either kind is released.
TEST_F(DicomObjectPumpTest, ImportAndTransferShareOneCount) {
    StartFixture();
    CSignalCount end;
    std::atomic<int> destroyed{0};
    auto* pump = new CTestObjectPump(list, connection, *cache, Args(fixture->Objects().front()), end, &destroyed);
    CRefPtr<CHttpPump> transfer(pump);
    EXPECT_EQ(transfer->GetKinds(), kPumpDicom | kPumpForeground);
    CDicomPump* import = pump;
    EXPECT_EQ(import->AddRef(), 2);
    EXPECT_EQ(pump->GetRefCount(), 2);
    {
        // An import owned by the pump holds a count of its own while it lives.
        const SStreamObject object = ReadStreamObjects(QV_BUILT_SAMPLES).front();
        CDicomObjectImport held(import, object.bytes.data(), uint32_t(object.bytes.size()), 0);
        EXPECT_EQ(pump->GetRefCount(), 3);
        transfer.Reset();
        EXPECT_EQ(import->Release(), 1);
        EXPECT_EQ(destroyed.load(), 0);
    }
    EXPECT_EQ(destroyed.load(), 1);
}

// A prefetch of the address is under way (its reply trickles): the
// foreground request hands it the document, raises it to the foreground
// priority and reads nothing itself.
TEST_F(DicomObjectPumpTest, ForegroundRequestTakesOverTheRunningPrefetch) {
    StartFixture();
    const std::string name = fixture->Objects().front();
    // Background reads go to the prefetch server: the fixture is that too.
    engine.OpenServer(1, "http", "127.0.0.1", fixture->Port(), connection.SessionId(), "reader");
    fixture->Trickle(512, 2000);
    CSignalCount end;
    CDicomObjectPump::SArgs args = Args(name, 2);
    args.document = 1;  // the prefetch document
    CRefPtr<CTestObjectPump> prefetch(new CTestObjectPump(list, connection, *cache, args, end));
    EXPECT_EQ(prefetch->GetKinds(), kPumpDicom | kPumpBackground);
    prefetch->Start();
    EXPECT_EQ(prefetch->GetPriority(), 390);
    ASSERT_TRUE(fixture->WaitForCount(EFixtureKind::Object, 1, 60s));

    CStudySet document;
    CRefPtr<CTestObjectPump> request(new CTestObjectPump(list, connection, *cache, Args(name), end));
    request->document = &document;
    request->Start();
    // The request has joined the prefetch (or not) within Start(): the rest
    // of the object may come at full speed.
    fixture->Trickle(0, 0);
    ASSERT_TRUE(end.WaitFor(2));
    EXPECT_EQ(request->State(), kPumpDone);
    EXPECT_EQ(prefetch->GetPriority(), 560);
    EXPECT_EQ(prefetch->GetKinds(), kPumpDicom | kPumpForeground);
    EXPECT_EQ(prefetch->document, &document);
    EXPECT_EQ(prefetch->State(), kPumpDone);
    EXPECT_TRUE(request->Key().empty());
    EXPECT_FALSE(request->m_cacheObject);
    EXPECT_EQ(prefetch->OwnerDocument(), 2);
    EXPECT_EQ(ImportedModelOf(document).series.size(), 1u);
    fixture->Trickle(0, 0);
    document.Clear();
}

// The pump's read has a part of the object when the document's transfers
// are cancelled: either the read itself (it stops at its next block) or only
// the pump, whose read then runs to its end. Either way what arrived is
// dropped and the pump leaves the list as the read ends: a pump left listed
// would hold every wait for its document, the exit's among them.
TEST_F(DicomObjectPumpTest, APumpCancelledWhileItsReadRunsLeavesTheListWhenTheReadEnds) {
    StartFixture();
    struct SCase {
        const char* what;
        bool cancelTheRead;
    };
    const SCase cases[] = {{"the read cancelled", true}, {"only the pump marked", false}};
    const std::vector<std::string> names = fixture->Objects();
    ASSERT_GE(names.size(), std::size(cases));
    uint64_t held = fixture->Count(EFixtureKind::Held);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const SCase& c = cases[i];
        SCOPED_TRACE(c.what);
        // An object of its own: what the case before read may be in the cache.
        const std::string& name = names[i];
        fixture->HoldRepliesPartway("/cache/", 50);
        CSignalCount end;
        CStudySet document;
        CRefPtr<CTestObjectPump> pump(new CTestObjectPump(list, connection, *cache, Args(name), end));
        pump->document = &document;
        pump->Start();
        ASSERT_TRUE(fixture->WaitForCount(EFixtureKind::Held, ++held, 60s));
        const int32_t owner = pump->OwnerDocument();
        if (c.cancelTheRead) host.study->CancelAll(kTaskMaskAll, owner);
        list.Cancel(kPumpForeground, owner);
        EXPECT_EQ(pump->State(), kPumpDone);
        fixture->ReleaseHeld();
        ASSERT_TRUE(pump->m_completed.WaitFor(1, 60s));
        int32_t listed = 0;
        {
            std::lock_guard<CCriticalSection> lock(list.Lock());
            list.CountKinds(owner, kPumpClassMask, listed);
        }
        EXPECT_EQ(listed, 0) << "the ended pump stayed in the pump list";
        EXPECT_TRUE(pump->Done());
        EXPECT_EQ(end.Count(), 1);
        EXPECT_EQ(ImagesIn(document), 0u) << "what a cancelled pump read reached the document";
        // A failing run leaves nothing listed for the next case.
        list.Wait(kPumpClassMask, false, owner);
        document.Clear();
    }
}

}  // namespace
