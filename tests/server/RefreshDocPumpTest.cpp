// The launch-text pumps against the fixture archive server: the paths they
// ask for, the error replies, and the way every request ends with exactly
// one outcome (the text handed over or one failure answer to the partner),
// also when the session was lost on the way.

#include <gtest/gtest.h>

#include "server/RefreshDocPump.h"
#include "tests/server/IfaceTestSupport.h"

namespace {

// Records what the pumps deliver instead of opening documents. Calls can come from the host's
// scheduler threads while the test waits, so the lists are guarded by the mutex and the test is
// woken through the outcome count.
class CLaunchTextSinkDouble : public ILaunchTextSink {
public:
    struct SReply {
        std::string transaction;
        bool success;
        std::string message;
    };
    std::string NextListStudy() override { return next; }
    std::string PreviousListStudy() override { return previous; }
    std::string CurrentListStudy() override { return current; }
    // The text is recorded even when accept is false, so a refused hand-over also counts as an
    // outcome. The failure answer that follows it is then the second one.
    bool PostLaunchText(int32_t request, std::string text) override {
        Record([&] { posted.emplace_back(request, std::move(text)); });
        return accept;
    }
    bool AppendLaunchText(const std::string& text) override {
        Record([&] { appended.push_back(text); });
        return accept;
    }
    void ReplyIpcOpen(const std::string& transaction, bool success, const std::string& message) override {
        Record([&] { replies.push_back({transaction, success, message}); });
    }
    // Does not go through Record: a notice to the reader comes in addition to the outcome and must
    // not raise the count that the tests hold at one. A test that checks notices has to stop the
    // schedulers first, as nothing signals their arrival.
    void TellReader(const std::string& title, const std::string& text) override {
        std::lock_guard<std::mutex> lock(mutex);
        told.push_back(title + "|" + text);
    }
    template <class F>
    void Record(F add) {
        {
            // The entry is added under the lock and signalled after it is released. Signalling
            // first could wake a test that then finds the list still empty.
            std::lock_guard<std::mutex> lock(mutex);
            add();
        }
        outcomes.Add();
    }

    std::string next, previous, current;
    bool accept = true;
    std::mutex mutex;
    std::vector<std::pair<int32_t, std::string>> posted;
    std::vector<std::string> appended;
    std::vector<SReply> replies;
    std::vector<std::string> told;  // the reader's notices, "title|text"
    CSignalCount outcomes;  // every hand-over and every answer
};

class RefreshDocPumpTest : public IfaceServerTest {
protected:
    SServerAddress Server() { return connection.Connected(); }
    // Builds the pumps that are made from a study. CRefreshDocPump itself takes a request number
    // in that place, so its tests construct it directly.
    template <class Pump>
    CRefPtr<Pump> Make(SLaunchStudy study) {
        // Read at the time of the call, so the pump gets the address and session id the connection
        // has now. Settings that the pump needs, such as the view session id, are set before it
        // runs.
        const SServerAddress server = Server();
        return CRefPtr<Pump>(new Pump(list, connection, sink, 3, std::move(study), server.scheme, server.host,
                                      server.port, connection.SessionId(), "reader"));
    }
    CRefPtr<CDownloadDocPump> Download(SLaunchStudy study) { return Make<CDownloadDocPump>(std::move(study)); }
    static SLaunchStudy ByUid(std::string uid) {
        SLaunchStudy study;
        study.studyUid = std::move(uid);
        return study;
    }
    // Starts the pump and waits for its one outcome; then lets the tasks end.
    void Run(CRefPtr<CRefreshDocPump> pump) {
        pump->Start();
        // A failed ASSERT leaves only this helper and not the calling test, which is why the tests
        // assert the list size themselves before they index into it.
        ASSERT_TRUE(sink.outcomes.WaitFor(1));
        // Stopped before the second count, so that a task still running can finish and a surplus
        // second outcome would be seen.
        host.StopSchedulers();
        EXPECT_EQ(sink.outcomes.Count(), 1);
    }
    CLaunchTextSinkDouble sink;
};

TEST(RefreshDocPumpPaths, DownloadQueryIsFormEncoded) {
    struct SCase {
        SLaunchStudy study;
        std::string path;
    };
    // The study fields are, in order, the study uid, accession number, patient id, the VCID value
    // and the cOpenMan flag. In the fourth case "P 1" becomes PAID=P+1, and the order in the query
    // differs from that in the struct. A flag without uid or accession number gives no path at
    // all.
    const SCase cases[] = {
        {{"1.2.840.10008.1", "", "", "", false}, "/iface/getqvs.jsp?SYUI=1.2.840.10008.1"},
        // Only an accession number: no "&" in front of "ACCN=".
        {{"", "A7", "", "", false}, "/iface/getqvs.jsp?ACCN=A7&cMultipleMode=open"},
        {{"", "A7", "", "", true}, "/iface/getqvs.jsp?ACCN=A7&cMultipleMode=open&cOpenMan=true"},
        {{"1.2", "A7", "P 1", "v9", true},
         "/iface/getqvs.jsp?SYUI=1.2&VCID=v9&ACCN=A7&cMultipleMode=open&PAID=P+1&cOpenMan=true"},
        // The patient id counts only with an accession number.
        {{"1.2", "", "P1", "", false}, "/iface/getqvs.jsp?SYUI=1.2"},
        // An injected "&" stays inside its value.
        {{"1.2&cAppend=true", "", "", "", false}, "/iface/getqvs.jsp?SYUI=1.2%26cAppend%3dtrue"},
        {{"", "", "", "", true}, ""},
    };
    CServerAppDouble app;
    SEngineConfig config;
    CRequestEngine engine(app, config);
    CServerConnection connection(engine, app);
    CPumpList list(app);
    CLaunchTextSinkDouble sink;
    // Set once for all cases; only the append pump puts it into its path, as the download paths in
    // the table show.
    connection.SetViewSessionId("4711");
    for (const SCase& test : cases) {
        CRefPtr<CDownloadDocPump> pump(
            new CDownloadDocPump(list, connection, sink, 3, test.study, "http", "h", 80, "", "reader"));
        // No pump is started here, so the host "h" is never contacted and the test needs no
        // server.
        EXPECT_EQ(pump->GetObjectPath(), test.path) << test.study.studyUid << test.study.accession;
        EXPECT_EQ(pump->Request(), 1);
        CRefPtr<CDownloadAppendDocPump> append(
            new CDownloadAppendDocPump(list, connection, sink, 3, test.study, "http", "h", 80, "", "reader"));
        // An empty path stays empty: adding the append parameters to it would make a request out
        // of a study that names nothing.
        EXPECT_EQ(append->GetObjectPath(),
                  test.path.empty() ? "" : test.path + "&cAppend=true&cViewSessionID=4711");
    }
}

TEST(RefreshDocPumpPaths, ListAddressFallsBackToTheCurrentStudy) {
    struct SCase {
        int32_t request;
        const char* next;
        const char* previous;
        const char* current;
        const char* path;
    };
    // The sign of the request picks the address: above 0 the next study, below 0 the previous one,
    // 0 the current one, and 5 acts like 1. If the picked address is empty the current one is
    // used. With all three empty the path stays empty and cDontCheckLock is not added.
    const SCase cases[] = {
        {1, "/n?a=1", "/p?a=1", "/t?a=1", "/n?a=1&cDontCheckLock=true"},
        {5, "/n?a=1", "", "/t?a=1", "/n?a=1&cDontCheckLock=true"},
        {-1, "/n?a=1", "/p?a=1", "/t?a=1", "/p?a=1&cDontCheckLock=true"},
        {0, "/n?a=1", "/p?a=1", "/t?a=1", "/t?a=1&cDontCheckLock=true"},
        {1, "", "/p?a=1", "/t?a=1", "/t?a=1&cDontCheckLock=true"},
        {-1, "/n?a=1", "", "/t?a=1", "/t?a=1&cDontCheckLock=true"},
        {1, "", "", "", ""},
    };
    CServerAppDouble app;
    SEngineConfig config;
    CRequestEngine engine(app, config);
    CServerConnection connection(engine, app);
    CPumpList list(app);
    for (const SCase& test : cases) {
        // One sink per case, declared before the pump because the pump is given a reference to it
        // and must go first.
        CLaunchTextSinkDouble sink;
        sink.next = test.next;
        sink.previous = test.previous;
        sink.current = test.current;
        CRefPtr<CRefreshDocPump> pump(
            new CRefreshDocPump(list, connection, sink, 3, test.request, "http", "h", 80, "", "reader"));
        EXPECT_EQ(pump->GetObjectPath(), test.path) << test.request << " " << test.next << test.previous;
        EXPECT_EQ(pump->GetKinds(), 0x200);
        EXPECT_EQ(pump->GetPriority(), 590);
        // These pumps send no body; what they ask for is entirely in the path.
        EXPECT_EQ(pump->FormatPostData(), 0);
        EXPECT_TRUE(pump->Body().empty());
    }
}

TEST_F(RefreshDocPumpTest, DownloadHandsTheLaunchTextOver) {
    Run(Download(ByUid(fixture->StudyUid())));
    ASSERT_EQ(sink.posted.size(), 1u);
    // The first value is the request number, which is 1 for a download, as for "next study".
    EXPECT_EQ(sink.posted[0], std::make_pair(1, fixture->LaunchText()));
    EXPECT_TRUE(sink.replies.empty());
    EXPECT_EQ(fixture->LastIfaceQuery(), "SYUI=" + fixture->StudyUid());
}

// The server's answers: error replies give the partner what follows their
// prefix (nothing when nothing does); anything else is a launch text.
TEST_F(RefreshDocPumpTest, ErrorRepliesReachThePartner) {
    struct SCase {
        const char* reply;  // null: the fixture's own answer
        SLaunchStudy study;
        bool handedOver;
        const char* message;
    };
    // The prefix is matched in upper or lower case, with or without "#" and with or without the
    // colon. "error: late" thus gives "late", and "#ERROR:" gives an empty message. An empty reply
    // or a lone "# Server" line is no error and is handed over as it came.
    const SCase cases[] = {
        {nullptr, ByUid("1.2.3.4"), false, "Study not found"},
        {nullptr, {"", "QVS0001", "", "", false}, true, ""},
        // The "&" of a partner's value does not reach the server as a parameter.
        {nullptr, {"", "QVS0001&SYUI=1", "", "", false}, false, "Study not found"},
        {"ERROR: Archive offline", ByUid("1"), false, "Archive offline"},
        {"ERROR", ByUid("1"), false, ""},
        {"ERROR:", ByUid("1"), false, ""},
        {"error: late", ByUid("1"), false, "late"},
        {"#ERROR: No study given", ByUid("1"), false, "No study given"},
        {"#error: lower case", ByUid("1"), false, "lower case"},
        {"#ERROR", ByUid("1"), false, ""},
        {"#ERROR:", ByUid("1"), false, ""},
        {"", ByUid("1"), true, ""},
        {"# Server: x\r\n", ByUid("1"), true, ""},
    };
    for (const SCase& test : cases) {
        SCOPED_TRACE(test.reply ? test.reply : test.study.studyUid + test.study.accession);
        CLaunchTextSinkDouble caseSink;
        // A host for each case lets its schedulers be stopped and waited out without ending those
        // of the fixture's host, which the connection gets back at the end of the loop.
        CTransferHostDouble caseHost;
        connection.SetTransferHost(&caseHost);
        // Null and "" differ: null leaves the fixture to answer by itself, while "" makes it send
        // an empty reply.
        if (test.reply) fixture->SetIfaceReply(test.reply, 1);
        const SServerAddress server = Server();
        CRefPtr<CDownloadDocPump> pump(new CDownloadDocPump(list, connection, caseSink, 3, test.study, server.scheme,
                                                            server.host, server.port, connection.SessionId(),
                                                            "reader"));
        pump->Start();
        ASSERT_TRUE(caseSink.outcomes.WaitFor(1));
        // After this no task of the case is running, so the sink's lists can be read without its
        // mutex.
        caseHost.StopSchedulers();
        EXPECT_EQ(caseSink.outcomes.Count(), 1);
        EXPECT_EQ(pump->ResultState(), test.handedOver ? CRefreshDocPump::kResultHandedOver
                                                       : CRefreshDocPump::kResultFailed);
        if (test.handedOver) {
            ASSERT_EQ(caseSink.posted.size(), 1u);
            // For the fixture's own answer only the hand-over is checked here; the text itself is
            // compared in the download test.
            if (test.reply) {
                EXPECT_EQ(caseSink.posted[0].second, test.reply);
            }
        } else {
            ASSERT_EQ(caseSink.replies.size(), 1u);
            EXPECT_EQ(caseSink.replies[0].transaction, "Corvane Viewer");
            EXPECT_FALSE(caseSink.replies[0].success);
            EXPECT_EQ(caseSink.replies[0].message, test.message);
        }
        // Done before caseHost goes out of scope, since the connection was given its address.
        connection.SetTransferHost(&host);
    }
    // The query of the last case in the table, so appending a case with another study changes this
    // value.
    EXPECT_EQ(fixture->LastIfaceQuery(), "SYUI=1");
}

TEST_F(RefreshDocPumpTest, LostSessionSignsInAgainAndRepeatsTheRequest) {
    // The session is lost after the connection has signed in, so the pump starts with an id that
    // the server no longer accepts.
    fixture->ExpireSessions();
    app.loginAnswers.push_back(Answer());
    auto pump = Download(ByUid(fixture->StudyUid()));
    Run(pump);
    ASSERT_EQ(sink.posted.size(), 1u);
    EXPECT_EQ(sink.posted[0].second, fixture->LaunchText());
    EXPECT_TRUE(sink.replies.empty());
    // Index 1 is the dialog raised by the lost session; its answer was queued above, so the
    // sign-in succeeds.
    ASSERT_EQ(app.dialogs.size(), 2u);
    EXPECT_EQ(app.dialogs[1].message, "Password expired. Please relogin.");
    EXPECT_EQ(fixture->Count(EFixtureKind::SignIn), 2u);
    // One request was refused for the session and one repeated after the sign-in. The partner sees
    // only the final hand-over, with no failure answer in between.
    EXPECT_EQ(fixture->Count(EFixtureKind::Iface), 2u);
}

// Ways a request fails: each gives the partner one failure answer.
TEST_F(RefreshDocPumpTest, FailuresAnswerThePartnerOnce) {
    // signIns counts the dialogs shown, not the sign-ins that reach the server; the latter must
    // stay unchanged in every case.
    struct SCase {
        const char* name;
        std::function<void(CFixtureServer&, CTransferHostDouble&)> arrange;
        const char* message;
        size_t signIns;
    };
    // In this order: the later cases leave the session expired.
    const SCase cases[] = {
        {"no rights", [](CFixtureServer& f, CTransferHostDouble&) { f.SetNoRights(true); },
         "Authentication problem!", 0},
        {"server failure", [](CFixtureServer& f, CTransferHostDouble&) { f.FailNext(500, 1000); },
         "Unknown server error!", 0},
        {"cache-clearing mode 2",
         [](CFixtureServer& f, CTransferHostDouble& h) {
             // The session is expired as in the last case, but with this mode the pump fails at
             // once without showing a dialog.
             f.ExpireSessions();
             h.clearCacheMode = 2;
         },
         "Authentication problem!", 0},
        // The sign-in dialog is cancelled: no repeated request.
        {"cancelled sign-in", [](CFixtureServer& f, CTransferHostDouble&) { f.ExpireSessions(); },
         "Authentication problem!", 1},
    };
    for (const SCase& test : cases) {
        SCOPED_TRACE(test.name);
        CLaunchTextSinkDouble caseSink;
        CTransferHostDouble caseHost;
        connection.SetTransferHost(&caseHost);
        // Applied after the host has been set and before the pump starts, because a case may
        // change either the server or the host.
        test.arrange(*fixture, caseHost);
        // Dialogs and sign-ins add up over the whole test, so each case compares against the
        // counts taken just before it.
        const size_t dialogsBefore = app.dialogs.size();
        const uint64_t signInsBefore = fixture->Count(EFixtureKind::SignIn);
        const SServerAddress server = Server();
        {
            // The inner block releases the pump before the checks, so its destruction is also
            // covered: it must not send a second answer.
            CRefPtr<CDownloadDocPump> pump(new CDownloadDocPump(list, connection, caseSink, 3,
                                                                ByUid(fixture->StudyUid()), server.scheme,
                                                                server.host, server.port, connection.SessionId(),
                                                                "reader"));
            pump->Start();
            ASSERT_TRUE(caseSink.outcomes.WaitFor(1));
            caseHost.StopSchedulers();
        }
        EXPECT_EQ(caseSink.outcomes.Count(), 1);
        // Cancelling the dialog, lacking rights and a server failure all end the same way for the
        // partner, with a single unsuccessful reply. Only the message tells them apart.
        ASSERT_EQ(caseSink.replies.size(), 1u);
        EXPECT_FALSE(caseSink.replies[0].success);
        EXPECT_EQ(caseSink.replies[0].message, test.message);
        EXPECT_TRUE(caseSink.posted.empty());
        EXPECT_EQ(app.dialogs.size() - dialogsBefore, test.signIns);
        EXPECT_EQ(fixture->Count(EFixtureKind::SignIn), signInsBefore);  // cancelled: never sent
        // Both settings are undone after each case, whichever it used. Of the 1000 failures
        // ordered for the second case, most would otherwise still be waiting for the next ones.
        fixture->SetNoRights(false);
        fixture->FailNext(0, 0);
        connection.SetTransferHost(&host);
    }
    // The user is told the full reason in a message of the application, while the partner gets
    // only the short text from the table.
    ASSERT_FALSE(app.messages.empty());
    EXPECT_EQ(app.messages.back().second, "You have no rights to communicate with this server");
}

// A session keyword other than "timeout" and "signedoff" asks with the
// pump's own prompt; the repeated request hands the text over.
TEST_F(RefreshDocPumpTest, OtherSessionKeywordPromptsToRefreshTheStudy) {
    // The answer has to be in place before ProcessResponse, since that call sets off the sign-in.
    app.loginAnswers.push_back(Answer());
    auto pump = Download(ByUid(fixture->StudyUid()));
    pump->m_replyKeyword = "nosession";  // what the first reply carried
    // The reply is fed in directly, so the first request never goes over the network. False means
    // that it gave no launch text.
    EXPECT_FALSE(pump->ProcessResponse(200, "", ""));
    EXPECT_EQ(pump->ResultState(), CRefreshDocPump::kResultSignIn);
    // The keyword is used up once it has led to the sign-in; left in place, it would still mark
    // the reply to the repeated request as a lost session.
    EXPECT_TRUE(pump->m_replyKeyword.empty());
    ASSERT_TRUE(sink.outcomes.WaitFor(1));
    host.StopSchedulers();
    ASSERT_EQ(app.dialogs.size(), 2u);
    EXPECT_EQ(app.dialogs[1].message, "Refresh study. Password required.");
    ASSERT_EQ(sink.posted.size(), 1u);
    EXPECT_EQ(sink.posted[0].second, fixture->LaunchText());
    // The same pump object carries the repeated request, so its state moves on from kResultSignIn
    // to the final result.
    EXPECT_EQ(pump->ResultState(), CRefreshDocPump::kResultHandedOver);
    EXPECT_TRUE(sink.replies.empty());
}

TEST_F(RefreshDocPumpTest, AppendGoesToTheCurrentDocument) {
    connection.SetViewSessionId("12345");
    Run(Make<CDownloadAppendDocPump>(ByUid(fixture->StudyUid())));
    ASSERT_EQ(sink.appended.size(), 1u);
    EXPECT_EQ(sink.appended[0], fixture->LaunchText());
    // An append arrives through AppendLaunchText alone; a post as well would open the study a
    // second time.
    EXPECT_TRUE(sink.posted.empty());
    EXPECT_EQ(fixture->LastIfaceQuery(), "SYUI=" + fixture->StudyUid() + "&cAppend=true&cViewSessionID=12345");
}

// An append the archive refuses is told to the reader with the archive's
// reason; an open (the partner's) and a good append are not.
TEST_F(RefreshDocPumpTest, AppendFailuresAreToldToTheReader) {
    // told holds the complete list of expected notices, so an empty one demands that the reader is
    // told nothing.
    struct SCase {
        const char* name;
        bool append;
        const char* reply;  // null: the fixture's own answer
        std::string uid;
        std::vector<std::string> told;
    };
    const std::string notFound =
        "Append study|The study was not added: the archive did not give it.\nThe archive says: Study not found";
    // In the third case the carriage return, the line feed and the escape character each turn into
    // one space, which gives the three spaces after "down". The printable rest of the sequence,
    // "[2J", stays. Without a reason the whole second line is left out, not just its text.
    const SCase cases[] = {
        {"an unknown study", true, nullptr, "1.2.3.4", {notFound}},
        {"an error without reason", true, "#ERROR", "1", {"Append study|The study was not added: the archive did not give it."}},
        {"control characters in the reason", true, "ERROR: down\r\n\x1b[2Jnow", "1",
         {"Append study|The study was not added: the archive did not give it.\nThe archive says: down   [2Jnow"}},
        {"a good append", true, nullptr, fixture->StudyUid(), {}},
        {"a partner's open", false, nullptr, "1.2.3.4", {}},
    };
    for (const SCase& test : cases) {
        SCOPED_TRACE(test.name);
        CLaunchTextSinkDouble caseSink;
        CTransferHostDouble caseHost;
        connection.SetTransferHost(&caseHost);
        if (test.reply) fixture->SetIfaceReply(test.reply, 1);
        const SServerAddress server = Server();
        // Held by the base type, so both kinds of pump go through the same steps and differ only
        // in which one is created.
        CRefPtr<CRefreshDocPump> pump;
        if (test.append)
            pump = new CDownloadAppendDocPump(list, connection, caseSink, 3, ByUid(test.uid), server.scheme, server.host,
                                              server.port, connection.SessionId(), "reader");
        else
            pump = new CDownloadDocPump(list, connection, caseSink, 3, ByUid(test.uid), server.scheme, server.host,
                                        server.port, connection.SessionId(), "reader");
        pump->Start();
        ASSERT_TRUE(caseSink.outcomes.WaitFor(1));
        // The outcome may be signalled before the notice is recorded, so the list is compared only
        // after the tasks have ended.
        caseHost.StopSchedulers();
        pump = nullptr;
        std::lock_guard<std::mutex> lock(caseSink.mutex);
        EXPECT_EQ(caseSink.told, test.told);
        connection.SetTransferHost(&host);
    }
}

TEST(RefreshDocPumpNotices, TheReasonIsCappedWithinItsCharacters) {
    const std::string head = "The study was not added: the archive did not give it.\nThe archive says: ";
    EXPECT_EQ(AppendFailureNotice("  spaced  "), head + "spaced");
    // The limit is 300 bytes of reason, not counting the lead text or the dots; the dots appear
    // only when something was cut, as the short reason above shows.
    EXPECT_EQ(AppendFailureNotice(std::string(400, 'x')), head + std::string(300, 'x') + "...");
    // "\xC3\xA9" (é) across the cut: the whole character goes.
    const std::string cut = std::string(299, 'x') + "\xC3\xA9" + "tail";
    // The two bytes of the character are numbers 300 and 301. A cut at 300 would keep its first
    // half and leave invalid UTF-8, so the text ends at 299.
    EXPECT_EQ(AppendFailureNotice(cut), head + std::string(299, 'x') + "...");
}

// A refused hand-over is a failure the partner hears of.
TEST_F(RefreshDocPumpTest, RefusedHandOverAnswersTheFailure) {
    sink.accept = false;
    auto pump = Download(ByUid(fixture->StudyUid()));
    pump->Start();
    // Waiting for one outcome would return at the refused post, before the answer to the partner
    // exists.
    ASSERT_TRUE(sink.outcomes.WaitFor(2));  // the refused post, then the answer
    host.StopSchedulers();
    EXPECT_EQ(sink.posted.size(), 1u);
    EXPECT_EQ(pump->ResultState(), CRefreshDocPump::kResultFailed);
    ASSERT_EQ(sink.replies.size(), 1u);
    // The message is empty because the archive gave no error; the refusal came from the receiving
    // side.
    EXPECT_EQ(sink.replies[0].message, "");
}

TEST_F(RefreshDocPumpTest, BlockingVariantKeepsTheTextForTheCaller) {
    auto pump = Make<CDownloadBlockingDocPump>(ByUid(fixture->StudyUid()));
    // No host is stopped and nothing is waited for: the result is complete when RunHere returns,
    // and the caller then fetches the text itself instead of having it posted.
    EXPECT_TRUE(pump->RunHere());
    int32_t request = 0;
    std::string text;
    ASSERT_TRUE(pump->TakeLaunchText(request, text));
    EXPECT_EQ(request, 1);
    EXPECT_EQ(text, fixture->LaunchText());
    EXPECT_TRUE(sink.posted.empty());
    EXPECT_TRUE(sink.replies.empty());

    auto failing = Make<CDownloadBlockingDocPump>(ByUid("9.9"));
    EXPECT_FALSE(failing->RunHere());
    // After a failure there is nothing to take, but the partner still gets its one answer, just as
    // with the pump that does not block.
    EXPECT_FALSE(failing->TakeLaunchText(request, text));
    ASSERT_EQ(sink.replies.size(), 1u);
    EXPECT_EQ(sink.replies[0].message, "Study not found");
}

TEST_F(RefreshDocPumpTest, NextStudyRequestsTheListAddress) {
    const std::string uid = fixture->StudyUid();
    // sink.next is left empty, so request 1 falls back to this address. It already has a query,
    // and the extra parameter is joined to it with "&".
    sink.current = "/iface/getqvs.jsp?SYUI=" + uid;
    const SServerAddress server = Server();
    CRefPtr<CRefreshDocPump> pump(new CRefreshDocPump(list, connection, sink, 3, 1, server.scheme, server.host,
                                                      server.port, connection.SessionId(), "reader"));
    Run(pump);
    ASSERT_EQ(sink.posted.size(), 1u);
    // The request number stays 1 even though the current study's address was used, so the receiver
    // sees what was asked for and not which address served it.
    EXPECT_EQ(sink.posted[0].first, 1);
    EXPECT_EQ(fixture->LastIfaceQuery(), "SYUI=" + uid + "&cDontCheckLock=true");
}

}  // namespace
