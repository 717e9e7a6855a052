// The prefetch server record and the prefetch run against the fixture
// archive: the session page's answer, the form body of the pending list
// (expired entries dropped, values encoded), a second request when the
// evaluation ran out of time, and the failures that end a run.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "server/PrefetchRequest.h"
#include "tests/server/FixtureSessionTest.h"

namespace {

class CRunHostDouble final : public IPrefetchRunHost {
public:
    int32_t NextCycle() override { return ++cycle; }
    bool WaitIdle() override { return waits++ < idleAnswers; }
    std::vector<CIpcSession::SPrefetchEntry> TakePendingStudies() override { return pending; }
    void SetSpaceBudget() override { budgetsBeforeEvaluation.push_back(int(texts.size())); }
    int Evaluate(const std::string& launchText) override {
        if (onEvaluate) onEvaluate();
        texts.push_back(launchText);
        return texts.size() < evaluations.size() ? evaluations[texts.size() - 1] : evaluations.back();
    }
    void SaveCacheIndex() override { ++saves; }
    void Log(const std::string& line) override { logs.push_back(line); }

    int32_t cycle = 0;
    int waits = 0, idleAnswers = 100, saves = 0;
    std::vector<CIpcSession::SPrefetchEntry> pending;
    std::vector<int> evaluations{0};
    std::vector<std::string> texts, logs;
    std::function<void()> onEvaluate;
    // For each budget set, how many answers had been evaluated by then.
    std::vector<int> budgetsBeforeEvaluation;
};

class PrefetchRequestTest : public FixtureSessionTest {
protected:
    SPrefetchAddress Address() const { return {"http", "127.0.0.1", fixture->Port()}; }
};

}  // namespace

TEST(PrefetchRequestForms, TheSessionAnswerIsReadAsALaunchText) {
    struct SCase {
        const char* text;
        bool usable, hasSession;
        const char* session;
        bool hasUser;
        const char* user;
        bool local;
    } cases[] = {
        {"#SessionID: S1\r\n#UserName: reader\r\n#Local: true\r\n", true, true, "S1", true, "reader", true},
        {"#UserName: \r\n", true, false, "", true, "", false},
        {"", true, false, "", false, "", false},
        {"#SessionID: S1\r\n#Local: FALSE\r\n", true, true, "S1", false, "", false},
        // Into request headers: a control character would add a header.
        {"#SessionID: S1\x01x\r\n", false, false, "", false, "", false},
        {"#UserName: a\x7f\r\n", false, false, "", false, "", false},
    };
    for (const SCase& c : cases) {
        const SPrefetchSessionReply reply = ReadPrefetchSessionReply(c.text);
        EXPECT_EQ(reply.usable, c.usable) << c.text;
        EXPECT_EQ(reply.hasSessionId, c.hasSession) << c.text;
        EXPECT_EQ(reply.sessionId, c.session) << c.text;
        EXPECT_EQ(reply.hasUserName, c.hasUser) << c.text;
        EXPECT_EQ(reply.userName, c.user) << c.text;
        EXPECT_EQ(reply.local, c.local) << c.text;
    }
}

TEST(PrefetchRequestForms, ThePendingStudiesMakeAnEncodedBody) {
    using Entry = CIpcSession::SPrefetchEntry;
    struct SCase {
        std::vector<Entry> entries;
        const char* body;
    } cases[] = {
        {{}, ""},
        {{{"", "", "1.2.3", 0}}, "cPrefetch=true&addStudyUIDs=1.2.3%3b"},
        {{{"", "", "1.2", 0}, {"", "", "1.3", 0}}, "cPrefetch=true&addStudyUIDs=1.2%3b1.3%3b"},
        {{{"A1", "P1", "", 0}}, "cPrefetch=true&addStudyACCNOs=A1%3b&addStudyPIDs=P1%3b"},
        // A value with "&" or "=" never adds a field.
        {{{"A&B", "P=1", "1.2&x=y", 0}},
         "cPrefetch=true&addStudyUIDs=1.2%26x%3dy%3b&addStudyACCNOs=A%26B%3b&addStudyPIDs=P%3d1%3b"},
        {{{"", "P1", "", 0}}, "cPrefetch=true&addStudyACCNOs=%3b&addStudyPIDs=P1%3b"},
    };
    for (const SCase& c : cases) EXPECT_EQ(PrefetchRequestBody(CollectPrefetchStudies(c.entries)), c.body);
}

TEST(PrefetchRequestForms, TheSpaceBudgetIsTheCachesFreeRoomUnlessItIsUnderAHundredth) {
    constexpr uint64_t kGiB = uint64_t{1} << 30;
    struct SCase {
        uint64_t maximum, used, budget;
    } cases[] = {
        {10 * kGiB, 0, 10 * kGiB},
        {10 * kGiB, 4 * kGiB, 6 * kGiB},
        {10 * kGiB, 10 * kGiB - 10 * kGiB / 100, 10 * kGiB / 100},  // just a hundredth: kept
        {10 * kGiB, 10 * kGiB - 10 * kGiB / 100 + 1, 0},            // less than a hundredth
        {10 * kGiB, 10 * kGiB, 0},
        {10 * kGiB, 11 * kGiB, 0},  // over the maximum (forced reservations)
        {0, 0, 0},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(PrefetchSpaceBudget(c.maximum, c.used), c.budget) << c.maximum << " " << c.used;
}

TEST_F(PrefetchRequestTest, ASessionIsOpenedOnceAndTheListIsEvaluated) {
    StartFixture();
    fixture->SetPrefetchStudies({fixture->StudyUid()});
    CPrefetchServer server(connection);
    std::vector<std::string> connected;
    server.onConnected = [&](const SPrefetchAddress& address) { connected.push_back(address.host); };
    server.SetConfigured(Address());
    EXPECT_EQ(server.State(), 0);
    ASSERT_TRUE(server.Connect(false));
    EXPECT_EQ(server.State(), 1);
    EXPECT_EQ(fixture->Count(EFixtureKind::PrefetchSession), 1u);
    EXPECT_TRUE(engine.GetServerRecord(1).open);
    EXPECT_EQ(engine.GetServerSessionId(1), fixture->WebSession());
    EXPECT_EQ(engine.GetServerRecord(1).userName, "reader");
    // Connected to the configured server: no second session.
    ASSERT_TRUE(server.Connect());
    EXPECT_EQ(fixture->Count(EFixtureKind::PrefetchSession), 1u);
    EXPECT_EQ(connected, std::vector<std::string>{"127.0.0.1"});

    CRunHostDouble host;
    host.pending = {{"", "", "9.9", 0}};
    EXPECT_EQ(RunPrefetchRequest(connection, host), 0);
    EXPECT_EQ(host.cycle, 1);
    ASSERT_EQ(host.texts.size(), 1u);
    EXPECT_EQ(host.texts[0], fixture->PrefetchListText());
    EXPECT_EQ(host.saves, 1);
    EXPECT_EQ(fixture->LastPrefetchBody(), "cPrefetch=true&addStudyUIDs=9.9%3b");

    // The cycle's time ran out (4): the run asks again once the transfers are idle.
    CRunHostDouble again;
    again.evaluations = {4, 0};
    const uint64_t lists = fixture->Count(EFixtureKind::Prefetch);
    EXPECT_EQ(RunPrefetchRequest(connection, again), 0);
    EXPECT_EQ(again.texts.size(), 2u);
    EXPECT_EQ(again.waits, 2);
    // Each answer is evaluated within a budget taken after it arrived.
    EXPECT_EQ(again.budgetsBeforeEvaluation, (std::vector<int>{0, 1}));
    EXPECT_EQ(fixture->Count(EFixtureKind::Prefetch), lists + 2);
    EXPECT_EQ(fixture->LastPrefetchBody(), "") << "no pending study: no body";

    // Told to stop while waiting: nothing is asked, the run ends normally.
    CRunHostDouble stopped;
    stopped.idleAnswers = 0;
    EXPECT_EQ(RunPrefetchRequest(connection, stopped), 0);
    EXPECT_TRUE(stopped.texts.empty());
    EXPECT_EQ(fixture->Count(EFixtureKind::Prefetch), lists + 2);

    server.Disconnect();
    EXPECT_FALSE(engine.GetServerRecord(1).open);
    EXPECT_EQ(server.Connected().host, "");
}

// The prefetch session holds itself once connected; a transfer through it
// adds a hold of its own. A disconnect drops the session's hold, and the
// transfer that ends last closes the record again (a reconnect meanwhile
// keeps its session).
TEST_F(PrefetchRequestTest, ThePrefetchSessionIsHeldByItselfAndByItsTransfers) {
    StartFixture();
    CPrefetchServer server(connection);
    server.SetConfigured(Address());
    EXPECT_EQ(connection.Holds(1), 0);
    const int32_t mainHolds = connection.Holds(0);
    ASSERT_TRUE(server.Connect(false));
    EXPECT_EQ(connection.Holds(1), 1);
    connection.AddSessionUse(1);
    EXPECT_EQ(connection.Holds(1), 2);
    EXPECT_EQ(connection.Holds(0), mainHolds) << "the main session is not the prefetch's";
    connection.ReleaseSessionUse(1);
    EXPECT_TRUE(engine.GetServerRecord(1).open);
    // A transfer still running when the record disconnects.
    connection.AddSessionUse(1);
    server.Disconnect();
    EXPECT_FALSE(engine.GetServerRecord(1).open);
    EXPECT_EQ(connection.Holds(1), 1);
    // Reconnected before the transfer ends: its end keeps the new session.
    ASSERT_TRUE(server.Connect(false));
    EXPECT_EQ(connection.Holds(1), 2);
    connection.ReleaseSessionUse(1);
    EXPECT_TRUE(engine.GetServerRecord(1).open);
    EXPECT_EQ(server.State(), 1);
    // Disconnected while a transfer runs, which then ends last.
    connection.AddSessionUse(1);
    server.Disconnect();
    connection.ReleaseSessionUse(1);
    EXPECT_EQ(connection.Holds(1), 0);
    EXPECT_EQ(connection.SessionUsers(1), 0);
    EXPECT_FALSE(engine.GetServerRecord(1).open);
    EXPECT_EQ(server.Connected().host, "");
}

TEST_F(PrefetchRequestTest, AFailedListEndsTheRunAndNoSessionMeansNoRun) {
    StartFixture();
    CRunHostDouble before;
    EXPECT_EQ(RunPrefetchRequest(connection, before), 1) << "no prefetch session yet";
    EXPECT_TRUE(before.texts.empty());

    CPrefetchServer server(connection);
    // A server that does not answer the session page as one.
    server.SetConfigured({"http", "127.0.0.1", 1});
    EXPECT_FALSE(server.Connect(false));
    EXPECT_EQ(server.State(), 0);
    server.SetConfigured(Address());
    ASSERT_TRUE(server.Connect(false));

    fixture->FailNext(500, 3, "/cases/index.jsp");
    CRunHostDouble host;
    EXPECT_EQ(RunPrefetchRequest(connection, host), 1);
    EXPECT_TRUE(host.texts.empty());
    EXPECT_EQ(host.saves, 0);
    fixture->FailNext(0, 0);
    // Neither failure kept a hold: the session holds only itself.
    EXPECT_EQ(connection.Holds(1), 1);
    EXPECT_EQ(connection.SessionUsers(1), 0);
    EXPECT_TRUE(engine.GetServerRecord(1).open);
}

// The list request holds the prefetch session while it waits for its
// answer and gives the hold back before the answer is evaluated; after a
// disconnect while it waits, its end leaves no hold behind and the record
// closed.
TEST_F(PrefetchRequestTest, TheListRequestHoldsThePrefetchSessionUntilItsAnswerIsRead) {
    StartFixture();
    CPrefetchServer server(connection);
    server.SetConfigured(Address());
    ASSERT_TRUE(server.Connect(false));
    ASSERT_EQ(connection.Holds(1), 1);

    struct SCase {
        bool disconnectMeanwhile;
        int32_t holdsAfter;
        bool openAfter;
    } cases[] = {{false, 1, true}, {true, 0, false}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.disconnectMeanwhile ? "disconnected meanwhile" : "connected throughout");
        if (c.disconnectMeanwhile) {
            ASSERT_TRUE(server.Connect(false));
        }
        const uint64_t held = fixture->Count(EFixtureKind::Held);
        fixture->HoldReplies("/cases/index.jsp");
        CRunHostDouble host;
        int32_t holdsAtEvaluation = -1, usersAtEvaluation = -1;
        host.onEvaluate = [&] {
            holdsAtEvaluation = connection.Holds(1);
            usersAtEvaluation = connection.SessionUsers(1);
        };
        int result = -1;
        std::thread run([&] { result = RunPrefetchRequest(connection, host); });
        const bool arrived = fixture->WaitForCount(EFixtureKind::Held, held + 1, std::chrono::seconds(30));
        const int32_t holdsWaiting = connection.Holds(1), usersWaiting = connection.SessionUsers(1);
        if (c.disconnectMeanwhile) server.Disconnect();
        fixture->ReleaseHeld();
        run.join();
        ASSERT_TRUE(arrived);
        EXPECT_EQ(holdsWaiting, 2) << "the session's own and the request's";
        EXPECT_EQ(usersWaiting, 1);
        EXPECT_EQ(connection.Holds(1), c.holdsAfter);
        EXPECT_EQ(connection.SessionUsers(1), 0);
        EXPECT_EQ(engine.GetServerRecord(1).open, c.openAfter);
        if (c.disconnectMeanwhile) continue;
        EXPECT_EQ(result, 0);
        EXPECT_EQ(holdsAtEvaluation, 1) << "the answer is evaluated after the request let go";
        EXPECT_EQ(usersAtEvaluation, 0);
    }
}
