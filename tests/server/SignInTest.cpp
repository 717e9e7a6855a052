#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>

#include "server/LoginTask.h"
#include "server/RequestEngine.h"
#include "server/ServerConnection.h"
#include "settings/Scheduler.h"
#include "tests/server/SampleFiles.h"
#include "tests/server/ServerAppDouble.h"
#include "tools/FixtureServer.h"

namespace {

using ETray = IServerApp::ETrayState;

// Only the confirmed answer needs a helper: a test that wants the user to cancel queues nothing,
// or clears the queue.
SLoginDialogAnswer SignOn(const std::string& user, const std::string& password) {
    SLoginDialogAnswer answer;
    answer.signOn = true;
    answer.userName = user;
    answer.password = password;
    return answer;
}

// A transfer's task that repeats its read when the sign-in hands it on.
class CReadAgain : public CSchedulableTask {
public:
    // The promise and the flag are held by reference and belong to the test, so they must outlive
    // the read, which may run on the scheduler after the login task has returned.
    CReadAgain(CRequestEngine& engine, std::string path, std::promise<std::string>& done, std::atomic<bool>& cancelled)
        : CSchedulableTask(250, 0), m_engine(engine), m_path(std::move(path)), m_done(done), m_cancelled(cancelled) {}
    // Folds every outcome into one string, so that a wrong one shows up in the comparison: the
    // bytes read, "code N" when no request came back, or "keyword ..." when the request came back
    // with an empty body. The promise takes one value; a second Run on the same promise would
    // throw.
    void Run() override {
        SRequestArgs args;
        args.path = m_path;
        SRequestResult result = m_engine.SendRequest(args);
        std::string body;
        if (result.request) result.request->ReadAll(body);
        else body = "code " + std::to_string(result.code);
        if (result.request && body.empty()) body = "keyword " + result.request->Header("BMAuthentication");
        m_done.set_value(body);
    }
    // Raises the flag for the test and leaves the promise unset, so waiting on the future of a
    // cancelled read ends only by its timeout.
    void Cancel() override {
        m_cancelled = true;
        CSchedulableTask::Cancel();
    }

private:
    CRequestEngine& m_engine;
    std::string m_path;
    std::promise<std::string>& m_done;
    std::atomic<bool>& m_cancelled;
};

// Gives each test its own server, engine and connection, so sessions, counters and recorded
// dialogs start from nothing every time.
class SignInTest : public ::testing::Test {
protected:
    // EngineConfig is static because it is called while the members are still being built, when no
    // finished object exists to call it on.
    SignInTest() : engine(app, EngineConfig()), connection(engine, app) {}
    static SEngineConfig EngineConfig() {
        SEngineConfig config;
        config.timeoutMs = 5000;
        return config;
    }
    // The server must be running before its address goes to the connection. A failed start is a
    // fatal failure, and GoogleTest then skips the test body, so no test runs without a server.
    // Objects() must not be empty, since front() has no answer for an empty list.
    void SetUp() override {
        SFixtureOptions options;
        options.folder = QV_BUILT_SAMPLES;
        // The blank and the underscore are there on purpose: both change in the form encoding,
        // which the first test checks on the server's side.
        options.password = "a b_c.1";
        fixture = std::make_unique<CFixtureServer>(options);
        std::string error;
        ASSERT_TRUE(fixture->Start(error)) << error;
        connection.SetServerUrl(fixture->BaseUrl() + "/cases/kesto.jsp");
        object = fixture->Objects().front();
    }
    // Signs in through the dialog and connects.
    void Connect() {
        // Queues exactly one answer, so the sign-in has to succeed with its first dialog. A failed
        // ASSERT in a helper leaves only the helper; the calling test goes on.
        app.loginAnswers.push_back(SignOn("reader", "a b_c.1"));
        ASSERT_TRUE(connection.GetServerData(false));
    }
    // Reads straight through the engine, without a login task, so a lost session shows as an empty
    // body and is not signed in again. An empty result also stands for no request at all; pass
    // keyword to tell them apart, as it is written only when a request came back.
    std::string Read(const std::string& path, std::string* keyword = nullptr) {
        SRequestArgs args;
        args.path = path;
        SRequestResult result = engine.SendRequest(args);
        std::string body;
        if (result.request) {
            if (keyword) *keyword = result.request->Header("BMAuthentication");
            result.request->ReadAll(body);
        }
        return body;
    }

    // The order of these members matters: the engine is built from app, and the connection from
    // both, so each must be declared after what it uses. They are destroyed in reverse, which
    // keeps app alive until the others are gone.
    CServerAppDouble app;
    CRequestEngine engine;
    CServerConnection connection;
    std::unique_ptr<CFixtureServer> fixture;
    // Name of one sample object: appended to "/cache/" it is the path to read, and SampleFileBytes
    // gives the bytes expected for it.
    std::string object;
};

TEST_F(SignInTest, GoodSignInConnectsAndServesWithTheSession) {
    Connect();
    // Fatal, because the next lines index the first dialog and would read past the end of an empty
    // list.
    ASSERT_EQ(app.dialogs.size(), 1u);
    EXPECT_EQ(app.dialogs[0].message, "Password required.");
    EXPECT_EQ(app.dialogs[0].hostLine, "127.0.0.1:" + std::to_string(fixture->Port()));
    EXPECT_TRUE(app.dialogs[0].userEditable);
    EXPECT_EQ(connection.LoginState(), kLoginSignedIn);
    EXPECT_FALSE(connection.NotSignedIn());
    EXPECT_EQ(connection.UserName(), "reader");
    EXPECT_EQ(connection.Rights(), "view,report");
    EXPECT_EQ(connection.ServerState(), 1);
    EXPECT_EQ(fixture->SessionCount(), 1u);
    EXPECT_EQ(fixture->Count(EFixtureKind::SignIn), 1u);
    // The password went as the form encodes it: blank "+", underscore "%5f".
    EXPECT_EQ(fixture->LastPasswordField(), "a+b%5fc.1");
    // The engine keeps its own copy of the session for its requests, so a sign-in that updated
    // only the connection would leave the reads without one.
    EXPECT_EQ(engine.GetServerSessionId(0), connection.SessionId());
    // Compared inside EXPECT_TRUE so that a mismatch does not print the whole object into the test
    // log.
    EXPECT_TRUE(Read("/cache/" + object) == SampleFileBytes(object));
    // Nothing of the password reached a log line or a message.
    for (const auto& line : app.errors) EXPECT_EQ(line.find("b_c"), std::string::npos) << line;
    for (const auto& [caption, text] : app.messages) EXPECT_EQ(text.find("b_c"), std::string::npos) << text;

    // The same server, session and user again: no request at all.
    const uint64_t before = fixture->TotalRequests();
    // No answer is left in the queue here, so a dialog would count as cancelled and turn this
    // result false.
    EXPECT_TRUE(connection.GetServerData(false));
    EXPECT_EQ(fixture->TotalRequests(), before);
    EXPECT_TRUE(app.balloons.size() == 1 && app.balloons[0].second.find("Connecting to") == 0);
    // The tray icon went from "connecting" to "connected", once.
    EXPECT_EQ(app.trayStates, (std::vector<ETray>{ETray::Connecting, ETray::Connected}));
}

// The answers are used up in order, one per dialog, and the third is right. The empty pause list
// sets a refusal apart from an unreachable server, where 300 and 2000 are recorded between the
// attempts.
TEST_F(SignInTest, RefusedCredentialsBringTheDialogBackWithoutUsingAnAttempt) {
    app.loginAnswers = {SignOn("reader", "wrong"), SignOn("reader", "also wrong"), SignOn("reader", "a b_c.1")};
    ASSERT_TRUE(connection.GetServerData(false));
    ASSERT_EQ(app.dialogs.size(), 3u);
    EXPECT_EQ(app.dialogs[1].message, "Login failed! Please try again.");
    EXPECT_EQ(app.dialogs[1].userName, "reader");
    EXPECT_TRUE(app.pauses.empty());
    EXPECT_EQ(connection.LoginState(), kLoginSignedIn);
}

// With no answer queued the one dialog is cancelled. The sign-in count of 0 shows that nothing was
// posted, and the tray has to leave "connecting" again even though no connection came about.
TEST_F(SignInTest, CancelledDialogLeavesTheViewerSignedOut) {
    ASSERT_FALSE(connection.GetServerData(false));
    EXPECT_EQ(app.dialogs.size(), 1u);
    EXPECT_TRUE(connection.NotSignedIn());
    EXPECT_EQ(connection.LoginState(), kLoginNotSignedIn);
    EXPECT_EQ(connection.ServerState(), 0);
    EXPECT_EQ(fixture->Count(EFixtureKind::SignIn), 0u);
    EXPECT_FALSE(engine.GetServerRecord(0).open);
    EXPECT_EQ(app.trayStates, (std::vector<ETray>{ETray::Connecting, ETray::NotConnected}));
}

// Walks the whole recovery: the server forgets its sessions, a plain read fails with a keyword,
// and a login task signs in and passes the waiting read to the scheduler.
TEST_F(SignInTest, LostSessionSignsInAgainAndRepeatsTheRead) {
    Connect();
    const std::string oldSession = connection.SessionId();
    fixture->ExpireSessions();
    std::string keyword;
    // A lost session is no transport error: the request comes back, its body is empty and the
    // BMAuthentication header carries the reason.
    EXPECT_TRUE(Read("/cache/" + object, &keyword).empty());
    EXPECT_EQ(keyword, "timeout");

    CScheduler scheduler(13, 1, 1, 0, false);
    std::promise<std::string> done;
    std::atomic<bool> cancelled{false};
    app.loginAnswers.push_back(SignOn("reader", "a b_c.1"));
    const SServerAddress at = connection.Connected();
    // The user name given here fixes the account: the dialog shows it with userEditable false,
    // while the first sign-in in Connect let the user type one.
    CLoginTask task(connection, "Password expired. Please relogin.",
                    new CReadAgain(engine, "/cache/" + object, done, cancelled), &scheduler, at.scheme, at.host,
                    at.port, "reader", false);
    task.Run();
    EXPECT_EQ(engine.GetServerSessionId(0), connection.SessionId());
    EXPECT_TRUE(task.Succeeded());
    EXPECT_EQ(fixture->Count(EFixtureKind::SignIn), 2u);
    EXPECT_EQ(app.messages.size(), 0u);
    auto result = done.get_future();
    // The read may finish on another thread, so the wait is bounded. It is fatal because get() on
    // a future that never becomes ready would block the test for good.
    ASSERT_EQ(result.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    const std::string body = result.get();
    // The sizes are compared first because they print as numbers on a failure, which the
    // comparison of the bytes does not.
    EXPECT_EQ(body.size(), SampleFileBytes(object).size());
    EXPECT_TRUE(body == SampleFileBytes(object));
    EXPECT_FALSE(cancelled);
    EXPECT_NE(connection.SessionId(), oldSession);
    ASSERT_EQ(app.dialogs.size(), 2u);
    EXPECT_FALSE(app.dialogs[1].userEditable);
    EXPECT_EQ(app.dialogs[1].message, "Password expired. Please relogin.");
}

// Several reads lose one session at once: the first sign-in asks, and the
// others share its answer without a dialog of their own. A read that lost a
// session the user declined asks no more, until another session is given.
TEST_F(SignInTest, ReadsThatLostTheSessionBeforeAnAnswerShareIt) {
    Connect();
    CScheduler scheduler(13, 1, 1, 0, false);
    const SServerAddress at = connection.Connected();
    // One promise and flag per read: 0 and 1 share a good answer, 2 and 3 a cancelled one, 4 comes
    // after the cancel, and 5 waits for an open dialog.
    std::promise<std::string> done[6];
    std::atomic<bool> cancelled[6]{false, false, false, false, false, false};
    auto task = [&](int i) {
        return std::make_unique<CLoginTask>(connection, "Password expired. Please relogin.",
                                            new CReadAgain(engine, "/cache/" + object, done[i], cancelled[i]),
                                            &scheduler, at.scheme, at.host, at.port, "reader", false);
    };
    // Works once per read, since a promise gives out its future a single time and a second call
    // throws. "none" marks a read that was not repeated within 20 seconds.
    auto readBack = [&](int i) {
        auto result = done[i].get_future();
        if (result.wait_for(std::chrono::seconds(20)) != std::future_status::ready) return std::string("none");
        return result.get();
    };
    const auto dialogs = [&] { return app.dialogs.size(); };

    // Signed on: both reads come back with the new session, one dialog.
    fixture->ExpireSessions();
    size_t before = dialogs();
    {
        // Both tasks exist before either runs. Only one answer is queued, so if the second asked
        // for itself its dialog would be cancelled and Succeeded would be false.
        std::unique_ptr<CLoginTask> first = task(0), second = task(1);
        app.loginAnswers = {SignOn("reader", "a b_c.1")};
        first->Run();
        second->Run();
        EXPECT_TRUE(first->Succeeded());
        EXPECT_TRUE(second->Succeeded());
    }
    EXPECT_EQ(dialogs(), before + 1);
    EXPECT_TRUE(readBack(0) == SampleFileBytes(object));
    EXPECT_TRUE(readBack(1) == SampleFileBytes(object)) << "the second read repeated with the new session";

    // Cancelled: both reads end, one dialog; a later loss of that session asks nothing.
    fixture->ExpireSessions();
    before = dialogs();
    {
        std::unique_ptr<CLoginTask> first = task(2), second = task(3);
        // The empty queue makes the first task's dialog a cancelled one; the second takes over
        // that refusal.
        app.loginAnswers.clear();
        first->Run();
        second->Run();
        EXPECT_FALSE(first->Succeeded());
        EXPECT_FALSE(second->Succeeded());
        // Built only after the user declined, yet it shows no dialog either: the refusal stays
        // with the lost session, not with the tasks that were waiting.
        std::unique_ptr<CLoginTask> late = task(4);
        late->Run();
    }
    EXPECT_EQ(dialogs(), before + 1);
    EXPECT_TRUE(connection.NotSignedIn());
    for (int i : {2, 3, 4}) EXPECT_TRUE(cancelled[i]) << "read " << i << " ends";

    // Another session: a lost one asks again.
    connection.SetSessionId("another");
    // No transfer and no scheduler: the task only signs in. The queue is still empty, so this
    // dialog is cancelled too, but it is shown, which takes the count from before + 1 to before +
    // 2.
    CLoginTask again(connection, "Password expired. Please relogin.", nullptr, nullptr, at.scheme, at.host, at.port,
                     "reader", false);
    again.Run();
    EXPECT_EQ(dialogs(), before + 2);

    // While a dialog is open, a read that lost the session waits for its answer.
    connection.SetSessionId("a-third");
    // Takes the part of the task that is asking, without showing a dialog. A new session id had to
    // be set first, because the previous session has just been declined.
    ASSERT_TRUE(connection.BeginAsking(nullptr, nullptr));
    {
        // The task is destroyed at the end of the block while its read is still pending, so the
        // waiting read has to outlive the login task that brought it.
        std::unique_ptr<CLoginTask> waiting = task(5);
        waiting->Run();
    }
    EXPECT_EQ(dialogs(), before + 2);
    EXPECT_FALSE(cancelled[5]) << "still waiting";
    // Ends the asking without a successful sign-in, and the read left waiting is cancelled during
    // this very call, so the flag can be checked at once.
    connection.EndAsking(true, false);
    EXPECT_TRUE(cancelled[5]) << "the answer ended it";
}

TEST_F(SignInTest, PartnerOwnedSignInShowsNoDialogAndCancelsTheTransfer) {
    // A login session id of 4 marks the sign-in as belonging to the partner application. The task
    // then neither asks nor sends: it cancels the read and leaves the id at -2. The read's path
    // and the missing scheduler do not matter, as the read never runs.
    connection.SetLoginSessionId(4);
    std::promise<std::string> done;
    std::atomic<bool> cancelled{false};
    CLoginTask task(connection, "Password required.", new CReadAgain(engine, "/x", done, cancelled), nullptr, "http",
                    "127.0.0.1", fixture->Port(), "reader", false);
    task.Run();
    EXPECT_TRUE(app.dialogs.empty());
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(connection.LoginSessionId(), -2);
    EXPECT_EQ(fixture->TotalRequests(), 0u);
}

// Checks both ends: the server has dropped its session, and the connection has forgotten the user.
// Signed off is a login state of its own, though NotSignedIn() is true for it as well.
TEST_F(SignInTest, SignOffEndsTheSessionOnTheServer) {
    Connect();
    {
        CLogoutTask logout(connection);
        logout.Run();
        EXPECT_TRUE(logout.Succeeded());
    }
    EXPECT_EQ(connection.LoginState(), kLoginSignedOff);
    EXPECT_TRUE(connection.UserName().empty());
    EXPECT_TRUE(connection.NotSignedIn());
    EXPECT_EQ(fixture->Count(EFixtureKind::SignOff), 1u);
    EXPECT_EQ(fixture->SessionCount(), 0u);
    EXPECT_TRUE(app.messages.empty());
}

// An unreachable server is retried with the same two pauses as a sign-in. The state then says that
// the sign-off failed, and the user gets one message rather than one per attempt.
TEST_F(SignInTest, SignOffThatCannotReachTheServerFails) {
    Connect();
    fixture->Stop();
    {
        CLogoutTask logout(connection);
        logout.Run();
    }
    EXPECT_EQ(connection.LoginState(), kLoginSignOffFailed);
    EXPECT_EQ(app.pauses, (std::vector<uint32_t>{300, 2000}));
    ASSERT_EQ(app.messages.size(), 1u);
    EXPECT_EQ(app.messages[0].first, "Sign Off");
}

TEST_F(SignInTest, ServerDownEndsAfterThreeAttemptsWithOneMessage) {
    // Configured() is used because nothing has connected yet, so Connected() has no address to
    // offer.
    const SServerAddress at = connection.Configured();
    fixture->Stop();
    // Each attempt opens a dialog of its own, so three answers are needed; with fewer, a cancelled
    // dialog would end the task early. Three attempts leave room for two pauses, 300 and then
    // 2000.
    for (int i = 0; i < 3; ++i) app.loginAnswers.push_back(SignOn("reader", "a b_c.1"));
    CLoginTask task(connection, "Password required.", nullptr, nullptr, at.scheme, at.host, at.port, {}, false);
    task.Run();
    EXPECT_FALSE(task.Succeeded());
    EXPECT_EQ(app.dialogs.size(), 3u);
    EXPECT_EQ(app.pauses, (std::vector<uint32_t>{300, 2000}));
    ASSERT_EQ(app.messages.size(), 1u);
    EXPECT_EQ(app.messages[0].second, "Could not connect to server \"127.0.0.1\".");
    EXPECT_EQ(connection.LoginState(), kLoginNotSignedIn);
}

// Offline is decided before the dialog: the user is not asked for a password that could not be
// sent.
TEST_F(SignInTest, OfflineSignInSendsNothingAndFails) {
    connection.SetOffline(true);
    CLoginTask task(connection, "Password required.", nullptr, nullptr, "http", "127.0.0.1", fixture->Port(), {},
                    false);
    task.Run();
    EXPECT_FALSE(task.Succeeded());
    EXPECT_TRUE(app.dialogs.empty());
    EXPECT_EQ(fixture->TotalRequests(), 0u);
    EXPECT_EQ(connection.LoginState(), kLoginNotSignedIn);
}

// Port 80 is the HTTP default and is left out of the host line. The user name is encoded by the
// same rule as the password, so "dr_who" becomes "dr%5fwho". Building the form empties the
// caller's password string, so it can't be used a second time.
TEST(SignInTexts, HostLineAndFormEncoding) {
    EXPECT_EQ(LoginHostLine("pacs", 80), "pacs");
    EXPECT_EQ(LoginHostLine("pacs", 8080), "pacs:8080");
    std::string password = "a b_c.1";
    EXPECT_EQ(BuildLoginForm("dr_who", password), "reg_user=dr%5fwho&reg_passwd=a+b%5fc.1");
    EXPECT_TRUE(password.empty());
}

TEST(SignInTexts, SessionCookieValuesArePrintableTokensOnly) {
    // Blanks after the equals sign are skipped and the value ends at a semicolon. A quote, a
    // backslash, a control character, an inner blank, a byte above ASCII or a length of 300 makes
    // the whole value empty instead of shortening it. The literal with \x01 is split in two
    // because "b" would otherwise be read as another hex digit.
    const std::pair<std::string, std::string> cases[] = {
        {"sessionid=  abc123", "abc123"},
        {"sessionid=abc123; Path=/; HttpOnly", "abc123"},
        {"other=abc123", ""},
        {"sessionid=", ""},
        {"sessionid=a\"b", ""},
        {"sessionid=a\\b", ""},
        {"sessionid=a\x01" "b", ""},
        {"sessionid=a b", ""},
        {"sessionid=" + std::string(300, 'x'), ""},
        {"sessionid=caf\xc3\xa9", ""},
    };
    for (const auto& [value, id] : cases) EXPECT_EQ(SessionIdFromCookie(value), id) << value;
}

TEST(SignInTexts, ServerVersionNumbers) {
    const std::tuple<std::string, int32_t, int32_t> cases[] = {
        {"7", 0, 7200000},       {"7.5.1.0", 0, 7200000}, {"", 8102003, 8102003},
        {"8.1.2.3", 0, 8102003}, {"8.1", 0, 8100000},     {"99999999999.9", 0, INT32_MAX},
    };
    for (const auto& [text, previous, number] : cases) EXPECT_EQ(ParseServerVersion(text, previous), number) << text;
}

}  // namespace

namespace {

// Reuses the server and connection of the base fixture for sign-ins whose user and password come
// in a record instead of a dialog.
class PartnerSignInTest : public SignInTest {
protected:
    SLoginRecord Record(const std::string& password) {
        SLoginRecord record;
        record.scheme = "http";
        record.host = "127.0.0.1";
        record.port = fixture->Port();
        record.userName = "reader";
        record.password = password;
        return record;
    }
};

// The outcome reaches the application as a record carrying the new session and rights. The
// password must be gone from both the task's record and the reported one. The server counts one
// session, just as after a dialog.
TEST_F(PartnerSignInTest, SignsInWithoutADialogAndReportsTheRecord) {
    {
        CLoginNewTask task(connection, Record("a b_c.1"));
        task.Run();
        EXPECT_TRUE(task.Record().password.empty());
    }
    EXPECT_TRUE(app.dialogs.empty());
    ASSERT_EQ(app.partnerSignIns.size(), 1u);
    const SLoginRecord& record = app.partnerSignIns[0];
    EXPECT_EQ(record.success, 1);
    EXPECT_EQ(record.status, 200);
    EXPECT_FALSE(record.sessionId.empty());
    EXPECT_TRUE(record.password.empty());
    EXPECT_EQ(record.rights, "view,report");
    EXPECT_EQ(connection.LoginState(), kLoginSignedIn);
    EXPECT_EQ(fixture->SessionCount(), 1u);
}

// Success can't be read from the status alone: a wrong password is answered with 200 and success
// 0. The pauses cover all three sign-ins together, so a single 300 and 2000 means that only the
// unreachable server was retried.
TEST_F(PartnerSignInTest, RefusedForbiddenAndUnreachableSignInsFail) {
    {
        CLoginNewTask task(connection, Record("wrong"));
        task.Run();
        EXPECT_EQ(task.Message(), "Login failed. Please try again.");
    }
    // Set for a single request, which the next sign-in uses up.
    fixture->FailNext(403, 1);
    {
        CLoginNewTask task(connection, Record("a b_c.1"));
        task.Run();
        EXPECT_EQ(task.Message(), "Login request forbidden.");
    }
    fixture->Stop();
    {
        CLoginNewTask task(connection, Record("a b_c.1"));
        task.Run();
    }
    ASSERT_EQ(app.partnerSignIns.size(), 3u);
    EXPECT_EQ(app.partnerSignIns[0].success, 0);
    EXPECT_EQ(app.partnerSignIns[0].status, 200);
    EXPECT_EQ(app.partnerSignIns[1].status, 403);
    EXPECT_EQ(app.partnerSignIns[2].status, 12029);
    for (const auto& record : app.partnerSignIns) EXPECT_EQ(record.success, 0);
    EXPECT_EQ(app.pauses, (std::vector<uint32_t>{300, 2000}));
    EXPECT_EQ(connection.LoginState(), kLoginNotSignedIn);
}

}  // namespace

namespace {

// The connection counts its own hold, so Connect alone gives 1. A transfer raises it to 2 and its
// end brings it back to 1 with the server still open; the next release reaches 0 and closes record
// 0. Closing is no sign-off, so NotSignedIn() stays false.
TEST_F(SignInTest, TheLastHoldDisconnectsTheServer) {
    Connect();
    EXPECT_EQ(connection.Holds(), 1);
    connection.AddSessionUse();
    connection.ReleaseSessionUse();
    EXPECT_TRUE(engine.GetServerRecord(0).open);
    connection.ReleaseSessionUse();
    EXPECT_FALSE(engine.GetServerRecord(0).open);
    EXPECT_TRUE(connection.Connected().host.empty());
    EXPECT_FALSE(connection.NotSignedIn());
    // Nothing is left to release.
    connection.ReleaseSessionUse();
    EXPECT_EQ(connection.Holds(), 0);
    EXPECT_EQ(connection.SessionUsers(), 0);
}

// The requests using the session are counted apart from the holds: a
// disconnect drops the holds, not the count, which the viewer's end waits on.
TEST_F(SignInTest, TheSessionsUsersOutlastADisconnect) {
    Connect();
    connection.AddSessionUse();
    connection.AddSessionUse();
    EXPECT_EQ(connection.SessionUsers(), 2);
    // Before this call there are three holds: the connection's own and one for each transfer.
    connection.DisconnectServer();
    // The disconnect drops the connection's own hold; the transfers keep theirs.
    EXPECT_EQ(connection.Holds(), 2);
    EXPECT_EQ(connection.SessionUsers(), 2);
    connection.ReleaseSessionUse();
    EXPECT_EQ(connection.SessionUsers(), 1);
    connection.ReleaseSessionUse();
    EXPECT_EQ(connection.SessionUsers(), 0);
    connection.ReleaseSessionUse();
    EXPECT_EQ(connection.SessionUsers(), 0) << "never below none";
}

// A transfer that began before the connect (or before a reconnect) keeps
// its hold across it: its end leaves the new session connected.
TEST_F(SignInTest, ATransfersHoldSpansAConnectAndItsEndKeepsTheNewSession) {
    // Taken while nothing is connected. The count goes from 1 to 2 when Connect adds the
    // connection's own hold, and back to 1 when the transfer ends.
    connection.AddSessionUse();
    Connect();
    EXPECT_EQ(connection.Holds(), 2);
    connection.ReleaseSessionUse();
    EXPECT_TRUE(engine.GetServerRecord(0).open);
    EXPECT_FALSE(connection.Connected().host.empty());
    EXPECT_EQ(connection.Holds(), 1);
    // A second connect of the same record takes no second own hold.
    connection.TakeOwnHold(0);
    EXPECT_EQ(connection.Holds(), 1);
    // True is returned only when dropping the own hold leaves none, which tells the caller to
    // disconnect. The second call finds no own hold and changes nothing.
    EXPECT_TRUE(connection.DropOwnHold(0)) << "the last hold";
    EXPECT_FALSE(connection.DropOwnHold(0)) << "dropped once";
}

// The prefetch session's transfers hold the prefetch session, never the
// main one: their ends never disconnect the reader's archive.
TEST_F(SignInTest, PrefetchHoldsAreCountedOnThePrefetchSession) {
    Connect();
    // Argument 1 selects the prefetch session; the calls without an argument mean session 0. The
    // prefetch session has no hold of its own here, so this transfer's hold is its first and its
    // last.
    connection.AddSessionUse(1);
    EXPECT_EQ(connection.Holds(0), 1);
    EXPECT_EQ(connection.Holds(1), 1);
    EXPECT_EQ(connection.SessionUsers(1), 1);
    EXPECT_EQ(connection.SessionUsers(0), 0);
    int lastHolds = 0;
    connection.onLastPrefetchHold = [&] { ++lastHolds; };
    connection.ReleaseSessionUse(1);
    EXPECT_EQ(lastHolds, 1) << "nothing held the prefetch session any more";
    EXPECT_TRUE(engine.GetServerRecord(0).open);
    EXPECT_EQ(connection.Holds(0), 1);
    // The callback refers to a local counter, and the connection outlives the test body, so it has
    // to be removed before the counter goes away.
    connection.onLastPrefetchHold = nullptr;
}

TEST_F(SignInTest, FileAndEmptyAddressesConnectNothing) {
    Connect();
    connection.SetServerUrl("file:///studies/");
    // A file address needs no server, so the call succeeds, and it also closes the connection left
    // from before.
    EXPECT_TRUE(connection.GetServerData(false));
    EXPECT_FALSE(engine.GetServerRecord(0).open);
    EXPECT_TRUE(connection.Connected().host.empty());

    // An empty text forgets the host only: with the scheme "http" left, nothing can connect.
    connection.SetServerUrl(fixture->BaseUrl() + "/cases/kesto.jsp");
    // The http address set just before matters: it replaces the "file" scheme, with which the call
    // below would succeed without a host.
    connection.SetServerUrl("");
    EXPECT_FALSE(connection.GetServerData(false));
    EXPECT_EQ(connection.ServerState(), 0);
    // Neither connected: the tray icon says "not connected" after each.
    EXPECT_EQ(app.trayStates, (std::vector<ETray>{ETray::Connecting, ETray::Connected, ETray::Connecting,
                                                  ETray::NotConnected, ETray::Connecting, ETray::NotConnected}));
    // An address of another scheme changes nothing.
    connection.SetServerUrl("ftp://elsewhere/");
    // The host is still the empty one from the previous address, not "elsewhere".
    EXPECT_TRUE(connection.Configured().host.empty());
}

}  // namespace
