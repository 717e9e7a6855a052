// The study pump and its read task against the fixture archive server: what
// reaches the piece handler equals what the server sent, in one part or two,
// after a cut, after a redirect and after a lost session, and a second open
// replays the study from the cache without a request.

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "server/LoadTask.h"
#include "server/ReadTask.h"
#include "server/StringPiece.h"
#include "server/StudyPieceHandler.h"
#include "server/StudyPump.h"
#include "server/StudyReadTask.h"
#include "tests/common/DamagingProxy.h"
#include "tests/server/FixtureSessionTest.h"
#include "tests/server/SampleFiles.h"

namespace {

using namespace std::chrono_literals;

// Records the pieces and thumbnails; tests wait for the pump's end on it.
class CRecordingHandler : public IStudyPieceHandler {
public:
    bool OnPiece(CStudyPump&, const std::string& name, CStringPiece& data, char kind) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        pieces.emplace_back(name, std::string(reinterpret_cast<const char*>(data.Data()), data.Size()));
        kinds += kind;
        data.Release();
        return true;
    }
    bool OnThumbnail(CStudyPump&, const SThumbnailRecord& record, CStringPiece& data) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        thumbnails.push_back(record.cacheKey);
        data.Release();
        return true;
    }
    void FinalizeStudy(CStudyPump&, int partState) override {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            finalized.push_back(partState);
        }
        if (onFinalize) onFinalize(partState);
    }
    std::function<void(int)> onFinalize;
    void Done() {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++done;
        m_changed.notify_all();
    }
    bool WaitDone(int count = 1) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, 120s, [&] { return done >= count; });
    }
    // Every object of the folder exactly once, byte for byte.
    void ExpectWholeStudy(const std::vector<std::string>& objects) {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::map<std::string, int> seen;
        for (const auto& [name, bytes] : pieces) {
            ++seen[name];
            EXPECT_TRUE(bytes == SampleFileBytes(name)) << name;
        }
        EXPECT_EQ(seen.size(), objects.size());
        for (const auto& name : objects) EXPECT_EQ(seen[name], 1) << name;
    }

    std::vector<std::pair<std::string, std::string>> pieces;
    std::string kinds;
    std::vector<std::string> thumbnails;
    std::vector<int> finalized;
    int done = 0;

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
};

class CTestStudyPump : public CStudyPump {
public:
    CTestStudyPump(CPumpList& list, CServerConnection& connection, CQVCacheManager& cache, CRecordingHandler& handler,
                   SArgs args)
        : CStudyPump(list, connection, cache, handler, std::move(args)), m_handler(handler) {}
    void DonePumping() override {
        const bool first = !Done();
        CStudyPump::DonePumping();
        if (first) m_handler.Done();
    }

private:
    CRecordingHandler& m_handler;
};

class StudyPumpTest : public FixtureSessionTest {
protected:
    void StartFixture(bool twoParts = true) {
        FixtureSessionTest::StartFixture(twoParts);
        if (fixture) objects = fixture->Objects();
    }
    CRefPtr<CTestStudyPump> Pump(CRecordingHandler& handler, const std::string& base = {}) {
        CStudyPump::SArgs args;
        const std::string server = base.empty() ? fixture->BaseUrl() : base;
        args.address = server + "/cases/kesto.jsp?f=" + fixture->StudyUid();
        args.serverKey = ServerKey();
        args.studyKey = fixture->StudyUid();
        args.expectedObjects = int32_t(objects.size());
        return CRefPtr<CTestStudyPump>(new CTestStudyPump(list, connection, *cache, handler, args));
    }
    // Loads the study as the document does: a load task on the study scheduler.
    void Load(const CRefPtr<CTestStudyPump>& pump, CRecordingHandler& handler) {
        host.study->Add(new CLoadTask(pump, 561, &host));
        ASSERT_TRUE(handler.WaitDone());
    }

    std::vector<std::string> objects;
};

TEST_F(StudyPumpTest, TwoPartsArriveWholeAndASecondOpenAsksForNothing) {
    StartFixture();
    CRecordingHandler handler;
    auto pump = Pump(handler);
    float total = 0, stored = 0;
    pump->GetProgress(total, stored);
    EXPECT_EQ(total, -1.0f) << "nothing announced before the thumbnail section";
    Load(pump, handler);
    EXPECT_EQ(pump->State(), kPumpDone);
    handler.ExpectWholeStudy(objects);
    EXPECT_EQ(handler.finalized, (std::vector<int>{1, 3}));
    EXPECT_GT(handler.thumbnails.size(), 60u);
    // The progress counts the objects received of the thumbnails announced.
    pump->GetProgress(total, stored);
    EXPECT_EQ(total, float(handler.thumbnails.size()));
    EXPECT_EQ(stored, std::min(float(objects.size()), total));
    EXPECT_EQ(fixture->Count(EFixtureKind::Study), 2u);
    ASSERT_TRUE(pump->m_cacheObject);
    EXPECT_EQ(dynamic_cast<CQVCacheObject&>(*pump->m_cacheObject).m_value.load(), uint32_t(kStreamRemote));

    const uint64_t before = fixture->TotalRequests();
    CRecordingHandler again;
    auto second = Pump(again);
    Load(second, again);
    EXPECT_EQ(fixture->TotalRequests(), before);
    again.ExpectWholeStudy(objects);
    EXPECT_EQ(again.finalized, std::vector<int>{0});
    EXPECT_FALSE(second->Downloaded());
}

TEST_F(StudyPumpTest, OnePartStudyAndItsReplay) {
    StartFixture(false);
    CRecordingHandler handler;
    auto pump = Pump(handler);
    Load(pump, handler);
    handler.ExpectWholeStudy(objects);
    EXPECT_EQ(handler.finalized, std::vector<int>{0});
    EXPECT_EQ(fixture->Count(EFixtureKind::Study), 1u);

    CRecordingHandler again;
    Load(Pump(again), again);
    EXPECT_EQ(fixture->Count(EFixtureKind::Study), 1u);
    again.ExpectWholeStudy(objects);
}

// A first part cached without its second is replayed, and only the second
// part is asked for.
TEST_F(StudyPumpTest, MissingSecondPartIsTheOnlyRequest) {
    StartFixture();
    CRecordingHandler handler;
    // The viewer loses the server between the parts.
    handler.onFinalize = [&](int part) {
        if (part == 1) fixture->SetNoRights(true);
    };
    auto pump = Pump(handler);
    Load(pump, handler);
    EXPECT_EQ(pump->State(), kPumpFailed);
    EXPECT_EQ(handler.finalized, std::vector<int>{1});
    EXPECT_EQ(fixture->Count(EFixtureKind::Study), 1u);
    fixture->SetNoRights(false);

    CRecordingHandler again;
    auto next = Pump(again);
    Load(next, again);
    EXPECT_EQ(fixture->Count(EFixtureKind::Study), 2u);  // the second part only
    again.ExpectWholeStudy(objects);
    EXPECT_EQ(again.finalized, (std::vector<int>{1, 3}));

    // Now the cache holds both parts.
    CRecordingHandler third;
    Load(Pump(third), third);
    EXPECT_EQ(fixture->Count(EFixtureKind::Study), 2u);
    third.ExpectWholeStudy(objects);
}

TEST_F(StudyPumpTest, CutReplyIsResumedWithoutRepeatingPieces) {
    StartFixture();
    fixture->CutReplies(5000, 1);
    CRecordingHandler handler;
    auto pump = Pump(handler);
    Load(pump, handler);
    EXPECT_EQ(pump->State(), kPumpDone);
    handler.ExpectWholeStudy(objects);
    EXPECT_EQ(fixture->Count(EFixtureKind::Study), 3u);
    EXPECT_EQ(app.pauses, std::vector<uint32_t>{300});
}

// A small study, in one part or two, whose reply ends exactly between two
// records with an honest Content-Length, or comes empty: the pump hands on
// what came, fails as a broken-off download, files nothing, and the next open
// asks the archive again and gets the whole study. A reply cut once is
// resumed and whole.
TEST_F(StudyPumpTest, AReplyShortOfWhatTheThumbnailsNamedIsNeverFiledAsWhole) {
    const std::vector<std::string> names = {"DICOM/CT/CT0001", "DICOM/CT/CT0002", "DICOM/CT/CT0003",
                                            "DICOM/MR/MR0001", "DICOM/MR/MR0002"};
    namespace fs = std::filesystem;
    const fs::path root = fs::path(temp.Root("small"));
    for (const std::string& name : names) {
        fs::create_directories((root / name).parent_path());
        fs::copy_file(fs::path(QV_BUILT_SAMPLES) / name, root / name, fs::copy_options::overwrite_existing);
    }
    struct SCase {
        const char* name;
        bool twoParts;
        const char* match;  // the part the damage meets
        test_proxy::EDamage damage;
        size_t at;          // record ends kept (CutAtRecord)
        uint32_t count;     // replies spoiled
        size_t pieces;      // pieces the handler gets
        bool whole;
    };
    using test_proxy::EDamage;
    // One part: the thumbnails, then the five pieces. Two parts: the
    // thumbnails and the first image of each series, then the other three.
    const SCase cases[] = {
        {"one part, after the thumbnails", false, "kesto", EDamage::CutAtRecord, 0, UINT32_MAX, 0, false},
        {"one part, after 1 piece", false, "kesto", EDamage::CutAtRecord, 1, UINT32_MAX, 1, false},
        {"one part, after 2 pieces", false, "kesto", EDamage::CutAtRecord, 2, UINT32_MAX, 2, false},
        {"one part, after 3 pieces", false, "kesto", EDamage::CutAtRecord, 3, UINT32_MAX, 3, false},
        {"one part, after 4 pieces", false, "kesto", EDamage::CutAtRecord, 4, UINT32_MAX, 4, false},
        {"one part, empty", false, "kesto", EDamage::Empty, 0, UINT32_MAX, 0, false},
        {"one part, cut once", false, "kesto", EDamage::CutAtRecord, 2, 1, 5, true},
        {"first part, after the thumbnails", true, "nPartMode=1", EDamage::CutAtRecord, 0, UINT32_MAX, 3, false},
        {"first part, after 1 piece", true, "nPartMode=1", EDamage::CutAtRecord, 1, UINT32_MAX, 4, false},
        {"first part, empty", true, "nPartMode=1", EDamage::Empty, 0, UINT32_MAX, 0, false},
        {"second part, after 1 piece", true, "nPartMode=2", EDamage::CutAtRecord, 0, UINT32_MAX, 3, false},
        {"second part, after 2 pieces", true, "nPartMode=2", EDamage::CutAtRecord, 1, UINT32_MAX, 4, false},
        {"second part, empty", true, "nPartMode=2", EDamage::Empty, 0, UINT32_MAX, 2, false},
        {"second part, cut once", true, "nPartMode=2", EDamage::CutAtRecord, 0, 1, 5, true},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        SFixtureOptions options;
        options.folder = root.string();
        options.twoParts = c.twoParts;
        fixture = std::make_unique<CFixtureServer>(options);
        std::string error;
        ASSERT_TRUE(fixture->Start(error)) << error;
        objects = fixture->Objects();
        ASSERT_EQ(objects.size(), names.size());
        // The viewer's whole road to the archive goes through the proxy.
        test_proxy::CDamagingProxy proxy("127.0.0.1", fixture->Port());
        ASSERT_TRUE(proxy.Start(error)) << error;
        connection.SetServerUrl(proxy.BaseUrl() + "/cases/kesto.jsp");
        app.loginAnswers.push_back(Answer());
        ASSERT_TRUE(connection.GetServerData(false));
        proxy.Damage({c.match, c.damage, c.at, c.count});
        CRecordingHandler handler;
        auto pump = Pump(handler, proxy.BaseUrl());
        Load(pump, handler);
        EXPECT_GT(proxy.Damaged(), 0u);
        EXPECT_EQ(handler.pieces.size(), c.pieces);
        if (c.whole) {
            EXPECT_EQ(pump->State(), kPumpDone);
            handler.ExpectWholeStudy(objects);
        } else {
            EXPECT_EQ(pump->State(), kPumpFailed);
            EXPECT_EQ(pump->Failure(), uint32_t(kStudyStreamCut));
            EXPECT_FALSE(handler.finalized.empty()) << "what came is shown";
        }
        proxy.Clear();
        const uint64_t studies = fixture->Count(EFixtureKind::Study);
        CRecordingHandler again;
        auto next = Pump(again, proxy.BaseUrl());
        Load(next, again);
        EXPECT_EQ(next->State(), kPumpDone);
        again.ExpectWholeStudy(objects);
        if (c.whole) {
            EXPECT_EQ(fixture->Count(EFixtureKind::Study), studies) << "the whole study is cached";
        } else {
            EXPECT_GT(fixture->Count(EFixtureKind::Study), studies) << "the short stream was filed as whole";
        }
        next.Reset();
        pump.Reset();
        proxy.Stop();
        fixture.reset();
    }
}

// A piece that carries no object is not imported (no message for each),
// is logged once, and leaves the stream not whole; a piece past the largest
// object the setting allows refuses the stream with one line.
TEST_F(StudyPumpTest, EmptyAndOversizedPiecesCostOneLineAndNeverMakeAWholeStream) {
    StartFixture(false);
    auto record = [](const std::string& name, const std::string& data, uint32_t declared) {
        auto put32 = [](std::string& out, uint32_t v) {
            for (int i = 0; i < 4; ++i) out += char(v >> (8 * i));
        };
        std::string out = "F";
        put32(out, uint32_t(name.size()));
        out += name;
        put32(out, declared);
        return out + data;
    };
    std::string stream = record("1.2.3.good", "an object", 9);
    for (int i = 0; i < 1000; ++i) stream += record("1.2.3.empty" + std::to_string(i), "", 0);
    CRecordingHandler handler;
    auto pump = Pump(handler);
    EXPECT_TRUE(pump->OnChunk(reinterpret_cast<const uint8_t*>(stream.data()), stream.size()));
    EXPECT_EQ(handler.pieces.size(), 1u);
    EXPECT_FALSE(pump->StreamWhole());
    EXPECT_EQ(app.CountEvents("A piece holds no object"), 1u);

    app.settings["Local/Cache/LargestObject"] = "1";
    CRecordingHandler small;
    auto limited = Pump(small);
    EXPECT_EQ(limited->LargestObject(), uint64_t(1) << 20);
    const std::string over = record("1.2.3.at", std::string(1 << 20, 'x'), 1 << 20) +
                             record("1.2.3.over", "", (1 << 20) + 1);
    EXPECT_FALSE(limited->OnChunk(reinterpret_cast<const uint8_t*>(over.data()), over.size()));
    EXPECT_EQ(small.pieces.size(), 1u);
    EXPECT_EQ(app.CountEvents("larger than the largest object the cache accepts"), 1u);
    app.settings.erase("Local/Cache/LargestObject");
}

TEST_F(StudyPumpTest, BrokenLastAttemptLeavesNoStreamInTheCache) {
    StartFixture(false);
    fixture->CutReplies(5000);
    CRecordingHandler handler;
    auto pump = Pump(handler);
    Load(pump, handler);
    EXPECT_EQ(pump->State(), kPumpFailed);
    EXPECT_EQ(app.pauses, (std::vector<uint32_t>{300, 2000}));
    ASSERT_FALSE(app.errors.empty());
    EXPECT_NE(app.errors.back().find("Internet error [70007]"), std::string::npos);
    fixture->CutReplies(0);

    // Nothing broken was kept: the next open reads the study again.
    CRecordingHandler again;
    Load(Pump(again), again);
    again.ExpectWholeStudy(objects);
    EXPECT_EQ(fixture->Count(EFixtureKind::Study), 4u);
}

// The archive moves the study to another server: the study is read there,
// its cache key follows, and the old key leads to the new one.
TEST_F(StudyPumpTest, RedirectedStudyMovesItsCacheKey) {
    StartFixture();
    SFixtureOptions options;
    options.folder = QV_BUILT_SAMPLES;
    options.host = "127.0.0.2";
    options.requireSession = false;
    CFixtureServer second(options);
    std::string error;
    ASSERT_TRUE(second.Start(error)) << error;
    fixture->RedirectTo(second.BaseUrl(), 1);

    CRecordingHandler handler;
    auto pump = Pump(handler);
    Load(pump, handler);
    EXPECT_EQ(pump->State(), kPumpDone);
    handler.ExpectWholeStudy(objects);
    EXPECT_EQ(fixture->Count(EFixtureKind::Redirected), 1u);
    EXPECT_EQ(second.Count(EFixtureKind::Study), 2u);
    const std::string oldKey = "http:127.0.0.1:" + std::to_string(fixture->Port()) + "/" + fixture->StudyUid();
    const std::string newKey = "http:127.0.0.2:" + std::to_string(second.Port()) + "/" + fixture->StudyUid();
    EXPECT_EQ(pump->CacheStudyKey(), newKey);
    ASSERT_TRUE(cache->StudyOf(oldKey));
    EXPECT_EQ(cache->StudyOf(oldKey)->Redirect(), newKey);

    // The next open under the new address finds the stream without a request.
    const uint64_t before = fixture->TotalRequests() + second.TotalRequests();
    CRecordingHandler again;
    auto next = Pump(again);
    fixture->RedirectTo(second.BaseUrl(), 1);
    Load(next, again);
    again.ExpectWholeStudy(objects);
    EXPECT_EQ(second.TotalRequests() + fixture->TotalRequests(), before + 1);  // the redirect only
}

TEST_F(StudyPumpTest, LostSessionSignsInAndReadsThePartAgain) {
    StartFixture();
    fixture->ExpireSessions();
    app.loginAnswers.push_back(Answer());
    CRecordingHandler handler;
    auto pump = Pump(handler);
    Load(pump, handler);
    EXPECT_EQ(pump->State(), kPumpDone);
    handler.ExpectWholeStudy(objects);
    EXPECT_EQ(fixture->Count(EFixtureKind::SignIn), 2u);
    ASSERT_EQ(app.dialogs.size(), 2u);
    EXPECT_EQ(app.dialogs[1].message, "Password expired. Please relogin.");
}

TEST_F(StudyPumpTest, NoRightsEndsWithItsMessage) {
    StartFixture();
    fixture->SetNoRights(true);
    CRecordingHandler handler;
    auto pump = Pump(handler);
    Load(pump, handler);
    EXPECT_EQ(pump->State(), kPumpFailed);
    ASSERT_EQ(app.messages.size(), 1u);
    EXPECT_EQ(app.messages[0].second, "You have no rights to communicate with this server");
    EXPECT_TRUE(handler.pieces.empty());
}

// Offline nothing is asked of the archive, and the pump fails at once: a
// document waiting on it is told, and can close.
TEST_F(StudyPumpTest, OfflineAsksNothingAndFailsThePump) {
    StartFixture(false);
    connection.SetOffline(true);
    const uint64_t before = fixture->TotalRequests();
    CRecordingHandler handler;
    auto pump = Pump(handler);
    Load(pump, handler);
    EXPECT_EQ(fixture->TotalRequests(), before);
    EXPECT_EQ(pump->State(), kPumpFailed);
    EXPECT_EQ(pump->Failure(), kReadNotConnected);
    EXPECT_TRUE(handler.pieces.empty());
    host.StopSchedulers();
    EXPECT_EQ(host.Count(2, ETransferCount::Read), 0);
    EXPECT_EQ(host.Count(2, ETransferCount::Load), 0);
    connection.SetOffline(false);
}

TEST_F(StudyPumpTest, CancelMidTransferLeavesNoPumpOrTask) {
    StartFixture(false);
    fixture->Trickle(4096, 2000);
    CRecordingHandler handler;
    auto pump = Pump(handler);
    host.study->Add(new CLoadTask(pump, 561, &host));
    ASSERT_TRUE(fixture->WaitForCount(EFixtureKind::Study, 1, 60s));
    host.study->CancelAll(kTaskMaskAll, 2);
    list.Cancel(kPumpClassMask, 2);
    list.Wait(kPumpClassMask, true, 2);
    ASSERT_TRUE(handler.WaitDone());
    host.StopSchedulers();
    int left = 0;
    list.CountKinds(2, kPumpClassMask | kPumpStudy, left);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(host.Count(2, ETransferCount::Read), 0);
    EXPECT_EQ(host.Count(2, ETransferCount::Load), 0);
    fixture->Trickle(0, 0);
}

}  // namespace
