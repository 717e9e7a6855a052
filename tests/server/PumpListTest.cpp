/*
 * Runs the pump list against pumps that join it but transfer nothing, so a test decides when a
 * pump ends. Start puts a pump under its document, sorted by key hash; Finish, TakeLocked, Wait or
 * the list's destructor takes it out again, and a document above 1 goes with its last pump. Cancel
 * marks pumps by class, and cancelling all classes also closes the document to newcomers until
 * EndClosing. The last two tests turn to the ranges, storage and request arguments of single
 * pumps.
 */
#include <gtest/gtest.h>

#include <thread>

#include "server/HttpPump.h"
#include "server/PumpList.h"
#include "server/RequestEngine.h"
#include "settings/MapCStringKey.h"
#include "stream/cache/QVCacheManager.h"
#include "tests/cache/CacheTestSupport.h"
#include "tests/server/ServerAppDouble.h"

namespace {

// Start only joins the list, so a started pump stays active until a test ends it.
class CTestPump : public CHttpPump {
public:
    CTestPump(CPumpList& list, IServerApp& app, int32_t document, const std::string& key, int32_t kinds,
              int32_t transient = 0)
        : CHttpPump(list, app, document, transient), m_kinds(kinds) {
        m_key = key;
        m_background = (kinds & kPumpBackground) ? 1 : 0;
    }
    int32_t GetKinds() override { return m_kinds; }
    void OnDataComplete() override {}
    void Start() override { started = JoinList(); }
    bool started = false;

private:
    int32_t m_kinds;
};

class PumpListTest : public ::testing::Test {
protected:
    CRefPtr<CTestPump> Pump(int32_t document, const std::string& key, int32_t kinds = kPumpDicom | kPumpForeground) {
        return CRefPtr<CTestPump>(new CTestPump(list, app, document, key, kinds));
    }
    // An emptied document and a missing one both give an empty result; HasDocument tells them
    // apart.
    std::vector<std::string> Listed(int32_t document) {
        std::vector<std::string> keys;
        list.ForEachDocument([&](int32_t id, const CPumpList::Entries& entries) {
            if (id == document)
                for (const auto& entry : entries) keys.push_back(entry.key);
        });
        return keys;
    }
    bool HasDocument(int32_t document) {
        return list.AnyDocument([&](int32_t id, const CPumpList::Entries&) { return id == document; });
    }

    CServerAppDouble app;
    // Declared after app and so destroyed before it: the list's destructor still reports stopped
    // documents to app.
    CPumpList list{app};
};

TEST_F(PumpListTest, KeyHashAndOrder) {
    // Character i adds its value plus one to bytes i mod 4 and (i+1) mod 4.
    EXPECT_EQ(CPumpListData::Hash("A"), 0x00004242u);
    // The fifth character wraps round to bytes 0 and 1: byte 0 sums 0x42 from A, 0x45 from D and
    // 0x46 from E to 0xCD.
    EXPECT_EQ(CPumpListData::Hash("ABCDE"), SMapCStringKey::HashInput("ABCDE"));
    // Entries run by the hash read as a signed number: a negative one first.
    const std::string negative = "\x01\x01\x7F";  // byte 3 gets 0x80: a negative hash
    ASSERT_LT(int32_t(CPumpListData::Hash(negative)), 0);
    auto a = Pump(5, "b"), b = Pump(5, negative), c = Pump(5, "a");
    a->Start(), b->Start(), c->Start();
    // The hash of "a" is 0x6262 and that of "b" 0x6363, so a precedes b although b was started
    // first.
    EXPECT_EQ(Listed(5), (std::vector<std::string>{negative, "a", "b"}));
}

TEST_F(PumpListTest, SameKeyTwiceIsListedTwiceAndTakenOnce) {
    auto first = Pump(5, "http://pacs/x"), second = Pump(5, "http://pacs/x");
    first->Start();
    second->Start();
    EXPECT_TRUE(first->started && second->started);
    EXPECT_EQ(Listed(5).size(), 2u);
    second->Start();
    EXPECT_FALSE(second->started) << "the same pump twice";
    CRefPtr<CHttpPump> taken = list.TakeLocked("http://pacs/x", 5);
    EXPECT_TRUE(taken);
    EXPECT_EQ(Listed(5).size(), 1u);
    EXPECT_FALSE(list.TakeLocked("http://pacs/x", 6));
    // Document -1 matches a pump of any document. This takes the last entry, and document 5 goes
    // with it.
    EXPECT_TRUE(list.TakeLocked("http://pacs/x", -1));
    EXPECT_FALSE(HasDocument(5)) << "an emptied document above 1 is dropped";
}

TEST_F(PumpListTest, ClosingDocumentsRefuseNewPumps) {
    auto running = Pump(5, "run");
    running->Start();
    list.Cancel(kPumpClassMask, 5);
    EXPECT_EQ(running->State(), kPumpDone);
    auto late = Pump(5, "late");
    late->Start();
    EXPECT_FALSE(late->started);
    // A second cancel of all classes marks nothing.
    running->SetState(kPumpActive);
    list.Cancel(kPumpClassMask, 5);
    EXPECT_EQ(running->State(), kPumpActive);
    list.EndClosing(5);
    late->Start();
    EXPECT_TRUE(late->started);
}

// A document that goes while its clean-up still sends refuses only the
// classes it stopped: its own report unlocks and uploads still start, and
// the first cancel of every class later makes it refuse everything.
TEST_F(PumpListTest, AClosingDocumentRefusesOnlyTheKindsItStopped) {
    // The report read names no foreground flag and is still refused: its constant alone puts it in
    // that class.
    struct SCase {
        const char* name;
        int32_t kinds;
        bool whileForegroundRefused;  // closing for class 1 only
    } cases[] = {
        {"a foreground object", kPumpObject | kPumpForeground, false},
        {"a report read", kPumpStudyOpenInfo, false},
        {"a prefetch object", kPumpObject | kPumpBackground, true},
        {"a report unlock", kPumpUpload, true},
        {"a plug-in tool", kPumpPlugins, true},
    };
    auto running = Pump(5, "running", kPumpObject | kPumpForeground);
    running->Start();
    ASSERT_TRUE(running->started);
    list.AddClosingDocument(5, kPumpForeground);
    EXPECT_TRUE(list.IsClosingDocument(5));
    EXPECT_EQ(running->State(), kPumpActive) << "recording the closing cancels nothing";
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto pump = Pump(5, std::string("while ") + c.name, c.kinds);
        pump->Start();
        EXPECT_EQ(pump->started, c.whileForegroundRefused);
        auto other = Pump(6, std::string("other ") + c.name, c.kinds);
        other->Start();
        EXPECT_TRUE(other->started) << "another document";
    }
    // The first cancel of every class still marks the running pumps.
    list.Cancel(kPumpClassMask, 5);
    // The partial closing must not count as a full cancel, or this call would mark nothing, as a
    // repeated full cancel does.
    EXPECT_EQ(running->State(), kPumpDone);
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto pump = Pump(5, std::string("after ") + c.name, c.kinds);
        pump->Start();
        EXPECT_FALSE(pump->started) << "every kind once all classes were cancelled";
    }
    list.EndClosing(5);
    EXPECT_FALSE(list.IsClosingDocument(5));
    auto again = Pump(5, "again", kPumpObject | kPumpForeground);
    again->Start();
    EXPECT_TRUE(again->started);
}

TEST_F(PumpListTest, CancelMasks) {
    auto fore = Pump(5, "f", kPumpDicom | kPumpForeground);
    auto back = Pump(5, "b", kPumpDicom | kPumpBackground);
    auto tool = Pump(5, "t", kPumpPlugins);
    fore->Start(), back->Start(), tool->Start();
    list.Cancel(kPumpBackground, 5);
    EXPECT_EQ(fore->State(), kPumpActive);
    EXPECT_EQ(back->State(), kPumpDone);
    EXPECT_EQ(tool->State(), kPumpActive);
    // Cancelling a single class stops what runs but does not close the document, so the pump "m"
    // can still join.
    EXPECT_FALSE(list.IsClosingDocument(5));
    auto more = Pump(5, "m");
    more->Start();
    EXPECT_TRUE(more->started);
    int32_t count = 0;
    {
        std::lock_guard<CCriticalSection> lock(list.Lock());
        // Called with the list lock held. One matching kind is enough to be counted: "f", "t" and
        // "m" match, while "b" has neither kind.
        list.CountKinds(5, kPumpForeground | kPumpPlugins, count);
    }
    EXPECT_EQ(count, 3);
}

// Document 0 exists although no pump was started in it, and document 1 outlives its last pump;
// document 5 goes with its only one.
TEST_F(PumpListTest, DocumentsZeroAndOneStay) {
    auto prefetch = Pump(1, "p");
    auto other = Pump(5, "o");
    prefetch->Start(), other->Start();
    prefetch->Finish(0, 0);
    other->Finish(0, 0);
    EXPECT_TRUE(HasDocument(1));
    EXPECT_TRUE(HasDocument(0));
    EXPECT_FALSE(HasDocument(5));
}

TEST_F(PumpListTest, FinishLogsFailuresAndLeavesTheList) {
    auto pump = Pump(5, "f");
    pump->Start();
    // Nonzero codes make the pump failed and log one entry, with 12029 as the error code and 60008
    // in the brackets. Finish also takes the pump off the list.
    pump->Finish(12029, 60008);
    EXPECT_EQ(pump->State(), kPumpFailed);
    EXPECT_TRUE(pump->Done());
    ASSERT_EQ(app.errors.size(), 1u);
    EXPECT_EQ(app.errors[0], "Error: Internet error\nError code : 12029 (Internet error [60008])");
    pump->DonePumping();  // a second time finds nothing to remove
    EXPECT_TRUE(Listed(5).empty());
    auto ok = Pump(5, "ok");
    ok->Start();
    ok->Finish(0, 0);
    EXPECT_EQ(ok->State(), kPumpDone);
    EXPECT_EQ(app.errors.size(), 1u);
}

// Either thread may finish w0, w2 and w4, but w1 and w3 are left to Wait, so it has to end pumps
// itself and not just wait for them.
TEST_F(PumpListTest, WaitFinishesEveryPumpOfTheDocument) {
    std::vector<CRefPtr<CTestPump>> pumps;
    for (int i = 0; i < 5; ++i) {
        pumps.push_back(Pump(7, "w" + std::to_string(i)));
        pumps.back()->Start();
    }
    // Another thread finishing pumps meanwhile: pump lock, then list lock.
    std::thread finisher([&] {
        for (int i = 0; i < 5; i += 2) pumps[size_t(i)]->Finish(0, 0);
    });
    // Finish on the other thread holds a pump lock while it asks for the list lock; taking the two
    // in the opposite order here could deadlock.
    list.Wait(kPumpClassMask, true, 7);
    finisher.join();
    for (auto& pump : pumps) {
        EXPECT_EQ(pump->State(), kPumpDone);
        EXPECT_TRUE(pump->Done());
    }
    EXPECT_FALSE(HasDocument(7));
}

TEST_F(PumpListTest, ShutdownFinishesAndStopsEveryDocument) {
    // This pump only fills the variable and never starts. The reference assigned below keeps the
    // listed pump alive after its list is gone.
    auto pump = Pump(9, "s");
    {
        CPumpList own(app);
        CRefPtr<CTestPump> listed(new CTestPump(own, app, 9, "s", kPumpDicom | kPumpForeground));
        listed->Start();
        ASSERT_TRUE(listed->started);
        pump = listed;
    }
    EXPECT_EQ(pump->State(), kPumpDone);
    // One entry only: document 0, which holds no pump, is not reported.
    ASSERT_EQ(app.stopped.size(), 1u);
    EXPECT_EQ(app.stopped[0], std::make_pair(true, 9));
}

TEST_F(PumpListTest, RangesAndStorage) {
    auto pump = Pump(5, "http://pacs/r");
    uint64_t start = 9, end = 9, total = 9;
    // Without a cache object the length is unknown, so the first 4096 bytes, 0 to 4095, are
    // proposed with a total of 0 and the result is false. The presets of 9 show that all three
    // values are written.
    EXPECT_FALSE(pump->GetNextRange(4096, start, end, total));
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(end, 4095u);
    EXPECT_EQ(total, 0u);
    float all = 0, stored = 0;
    pump->GetProgress(all, stored);
    EXPECT_EQ(all, -1.0f);

    CTempFolder temp;
    CCacheHostDouble host;
    CQVCacheManager cache(host, temp.Root(), 1ull << 30);
    // Free space is fixed at 100 GiB, so the results depend on the cache maximum of 1 GiB and not
    // on the machine's disk.
    cache.m_freeQuery = [](uint64_t& free) {
        free = 100ull << 30;
        return true;
    };
    const std::string key = "http:pacs:80/1";
    // A foreground pump passes the cache's maximum; a background one does not.
    ASSERT_FALSE(cache.OpenCacheObject(key, "http://pacs/r", "DCM", pump->m_cacheObject));
    EXPECT_TRUE(pump->PrepareStorage(2u << 30));
    pump->m_cacheObject->SetValidLength(0);
    auto background = Pump(5, "http://pacs/b", kPumpDicom | kPumpBackground);
    cache.OpenCacheObject(key, "http://pacs/b", "DCM", background->m_cacheObject);
    EXPECT_FALSE(background->PrepareStorage(2u << 30));
    // A transient pump's data must not stay: disposal 3.
    CRefPtr<CTestPump> transient(new CTestPump(list, app, 5, "http://pacs/t", kPumpDicom | kPumpForeground, 1));
    cache.OpenCacheObject(key, "http://pacs/t", "DCM", transient->m_cacheObject);
    ASSERT_TRUE(transient->PrepareStorage(100));
    EXPECT_EQ(transient->m_cacheObject->Disposal(), 3);
    transient->m_cacheObject->Append("0123456789", 10);
    // Ten of 100 bytes are stored, so the next range starts at 10, and asking for 50 gives an end
    // of 10 + 50 = 60.
    EXPECT_TRUE(transient->GetNextRange(50, start, end, total));
    EXPECT_EQ(start, 10u);
    EXPECT_EQ(end, 60u);
    EXPECT_EQ(total, 100u);
    const std::string path = transient->m_cacheObject->FilePath();
    transient->m_cacheObject.Reset();
    EXPECT_FALSE(std::filesystem::exists(path));
    // This pump was created before the cache and is destroyed after it, so its object is let go
    // while the cache still exists.
    pump->m_cacheObject.Reset();
    background->m_cacheObject.Reset();
}

TEST_F(PumpListTest, PumpRouteReachesTheRequest) {
    auto pump = Pump(5, "http://pacs/x", kPumpStudy | kPumpBackground);
    pump->m_redirectScheme = "https";
    pump->m_redirectHost = "mirror.example";
    pump->m_redirectPort = 8443;
    pump->SetState(kPumpFailed);
    SRequestArgs args;
    // The pump has not joined the list: the arguments come from its own fields, and even a failed
    // state is passed on as it is.
    pump->FillRequestArgs(args);
    EXPECT_TRUE(args.hasPump);
    EXPECT_TRUE(args.background);
    EXPECT_EQ(args.pumpState, kPumpFailed);
    EXPECT_EQ(args.redirectHost, "mirror.example");
    EXPECT_EQ(args.redirectPort, 8443);
}

}  // namespace
