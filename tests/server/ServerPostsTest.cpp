// The viewer's own posts to the archive: the log upload (the files marked
// once the archive took them, refusals and lost sessions) and the activity
// signal (its body, the notices of its reply, which are outside input).

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "server/LogFilesPump.h"
#include "server/UploadTask.h"
#include "server/UserActivityPump.h"
#include "tests/server/FixtureSessionTest.h"

namespace {

// Takes the place of the code that builds the log upload and marks the files, and keeps what the
// pump reports so the test can look at it after the post.
class CLogUploadDouble final : public ILogFilesUpload {
public:
    std::string BuildBody(const std::vector<std::string>& files) override {
        std::string body;
        // One plain line for each file instead of real multipart text, so a test can compare the
        // whole body, including the order of the files.
        for (const std::string& file : files) body += "part:" + file + "\r\n";
        return body;
    }
    void MarkSent(const std::vector<std::string>& files) override {
        std::lock_guard lock(m_mutex);
        marked.insert(marked.end(), files.begin(), files.end());
    }
    // Stores the result first and signals second, so a test woken by the signal finds the entry.
    // The inner block frees the mutex before the signal, so the woken thread doesn't have to wait
    // for it in Sent().
    void LogFilesPosted(bool wasSent, bool, const std::vector<std::string>&) override {
        {
            std::lock_guard lock(m_mutex);
            sent.push_back(wasSent);
        }
        ended.Add();
    }
    // Hands out a copy made under the lock, so the test can go on comparing it while the double is
    // still in use.
    std::vector<std::string> Marked() {
        std::lock_guard lock(m_mutex);
        return marked;
    }
    std::vector<bool> Sent() {
        std::lock_guard lock(m_mutex);
        return sent;
    }
    CSignalCount ended;

private:
    std::mutex m_mutex;
    std::vector<std::string> marked;
    std::vector<bool> sent;
};

// Receives the outcome of an activity signal. The outcomes add up in a list, while the notices of
// a later reply replace those of the one before.
class CActivityRepliesDouble final : public IUserActivityReplies {
public:
    void ActivityPosted(bool wasAnswered, SActivityNotices notices) override {
        {
            std::lock_guard lock(m_mutex);
            answered.push_back(wasAnswered);
            last = std::move(notices);
        }
        ended.Add();
    }
    // Counted apart from ended, so a test can tell the end of the session from the end of the
    // post.
    void ServerEndedSession() override { sessionEnds.Add(); }
    std::vector<bool> Answered() {
        std::lock_guard lock(m_mutex);
        return answered;
    }
    SActivityNotices Last() {
        std::lock_guard lock(m_mutex);
        return last;
    }
    CSignalCount ended, sessionEnds;

private:
    std::mutex m_mutex;
    std::vector<bool> answered;
    SActivityNotices last;
};

// Builds pumps against the fixture server and runs them on the test's own thread; the two doubles
// collect what the pumps report. A test sets up the server's behaviour, posts, waits for the
// double's ended signal and only then checks the records.
class ServerPostsTest : public FixtureSessionTest {
protected:
    void SetUp() override {
        StartFixture();
    }
    // The body of a destructor runs before the members are destroyed, so the schedulers stop while
    // logs and activity still exist.
    ~ServerPostsTest() override { host.StopSchedulers(); }

    // The one flag picks both the priority and the crash info argument, so the two agree. Address
    // and session id are read when the pump is made; after the fixture has expired its sessions,
    // the pump therefore starts with an id the server no longer accepts.
    CRefPtr<CSendLogFilesPump> MakeLogs(bool crashInfo) {
        const SServerAddress server = connection.Connected();
        return CRefPtr<CSendLogFilesPump>(new CSendLogFilesPump(
            list, connection, logs, {"/logs/log-1.txt", "/logs/crashinfo-2.txt"},
            crashInfo ? CSendLogFilesPump::kCrashInfoPriority : CSendLogFilesPump::kSessionLogPriority, crashInfo,
            server.scheme, server.host, server.port, connection.SessionId(), "reader"));
    }
    // The view session holds a space and an ampersand on purpose: they must arrive encoded, as
    // "view+7%26x", or they would break the form body.
    CRefPtr<CSendUserActivityPump> MakeActivity(const std::string& text) {
        const SServerAddress server = connection.Connected();
        return CRefPtr<CSendUserActivityPump>(new CSendUserActivityPump(list, connection, activity, text, "view 7&x", server.scheme,
                                                                        server.host, server.port,
                                                                        connection.SessionId(), "reader"));
    }
    // Posts on this thread; the pump goes once the post ended.
    template <class Pump>
    void Post(CRefPtr<Pump> pump) {
        // ASSERT_TRUE needs a function returning void, and a failure leaves only Post, not the
        // test that called it.
        ASSERT_TRUE(pump->JoinList());
        {
            // The task lives in its own block, so it is gone before Post returns and gives up its
            // parameter.
            CUploadTask task(CRefPtr<CUploadPump>(pump.Get()), connection);
            task.Run();
        }
    }
    CLogUploadDouble logs;
    CActivityRepliesDouble activity;
};

TEST_F(ServerPostsTest, TheLogFilesGoUpInOneMultipartPostAndAreMarkedOnceTaken) {
    // Taken before the post, so the check is on the difference and earlier uploads don't matter.
    const uint64_t before = fixture->Count(EFixtureKind::Upload);
    auto pump = MakeLogs(false);
    EXPECT_EQ(pump->GetObjectPath(), "/cases/putviewerinfo.jsp");
    EXPECT_EQ(pump->GetPriority(), CSendLogFilesPump::kSessionLogPriority);
    Post(pump);
    ASSERT_TRUE(pump->Multipart());
    // Drops the test's own reference, so nothing here keeps the pump alive while its end is
    // awaited.
    pump = nullptr;
    ASSERT_TRUE(logs.ended.WaitFor(1));
    EXPECT_EQ(fixture->Count(EFixtureKind::Upload), before + 1);
    EXPECT_EQ(fixture->LastUpload(), "part:/logs/log-1.txt\r\npart:/logs/crashinfo-2.txt\r\n");
    EXPECT_EQ(logs.Marked(), (std::vector<std::string>{"/logs/log-1.txt", "/logs/crashinfo-2.txt"}));
    // Comparing the whole list also catches a second report, which a check of the first entry
    // would miss.
    EXPECT_EQ(logs.Sent(), std::vector<bool>{true}) << "told once";
    EXPECT_TRUE(app.messages.empty());
}

// Both kinds of upload fail the same way for the double; they differ in whether the reader sees a
// message: one for session logs, none for crash info.
TEST_F(ServerPostsTest, ARefusedLogUploadMarksNothingAndOnlyTheReadersOwnIsTold) {
    struct SCase {
        bool crashInfo;
        size_t messages;
    };
    fixture->SetNoRights(true);
    for (const SCase c : {SCase{false, 1}, SCase{true, 0}}) {
        SCOPED_TRACE(c.crashInfo ? "crash info" : "session logs");
        app.messages.clear();
        // A new double for each case starts its count at zero, so WaitFor(1) can't be met by the
        // end of the case before. It is declared outside the pump's block and so outlives the
        // test's reference to the pump.
        CLogUploadDouble refused;
        const SServerAddress server = connection.Connected();
        {
            CRefPtr<CSendLogFilesPump> pump(new CSendLogFilesPump(list, connection, refused, {"/logs/log-1.txt"}, 302,
                                                                  c.crashInfo, server.scheme, server.host, server.port,
                                                                  connection.SessionId(), "reader"));
            Post(pump);
        }
        ASSERT_TRUE(refused.ended.WaitFor(1));
        EXPECT_EQ(refused.Sent(), std::vector<bool>{false});
        EXPECT_TRUE(refused.Marked().empty());
        // Fatal on a mismatch, so the first message is read only when there is one.
        ASSERT_EQ(app.messages.size(), c.messages);
        if (c.messages) {
            EXPECT_EQ(app.messages[0],
                      std::make_pair(std::string("Send log files"), std::string("You have no rights sending log files")));
        }
    }
    fixture->SetNoRights(false);
}

// A server failure is told apart from a refusal by its text: "Sending error" here, the missing
// rights there. In both, the files stay unmarked.
TEST_F(ServerPostsTest, ALogUploadThatNeverArrivesIsToldToTheReaderAsASendingError) {
    fixture->FailNext(500, 3, "/cases/putviewerinfo.jsp");
    Post(MakeLogs(false));
    ASSERT_TRUE(logs.ended.WaitFor(1));
    EXPECT_EQ(logs.Sent(), std::vector<bool>{false});
    EXPECT_TRUE(logs.Marked().empty());
    ASSERT_EQ(app.messages.size(), 1u);
    EXPECT_EQ(app.messages[0], std::make_pair(std::string("Send log files"), std::string("Sending error")));
    // Clears what is left of the scripted failures.
    fixture->FailNext(0, 0);
}

TEST_F(ServerPostsTest, ALostSessionSignsInAgainAndTheLogsGoOnce) {
    fixture->ExpireSessions();
    // Without this queued answer the application double would cancel the sign-in dialog.
    app.loginAnswers.push_back(Answer());
    const uint64_t before = fixture->Count(EFixtureKind::Upload);
    Post(MakeLogs(true));
    ASSERT_TRUE(logs.ended.WaitFor(1));
    // Two posts reach the server, yet the end is reported once, with the result of the second.
    EXPECT_EQ(logs.Sent(), std::vector<bool>{true});
    EXPECT_EQ(logs.Marked().size(), 2u);
    EXPECT_EQ(fixture->Count(EFixtureKind::Upload), before + 2) << "the refused post and the one after the sign-in";
}

TEST_F(ServerPostsTest, WhileTheCacheIsClearedALostSessionEndsTheLogUploadSilently) {
    fixture->ExpireSessions();
    host.clearCacheMode = 2;
    // Sign-ins made up to here are already in the record, so the test compares with this count and
    // not with zero.
    const size_t dialogs = app.dialogs.size();
    Post(MakeLogs(false));
    // Checked without waiting, since there is no signal to wait for: Post has already run the task
    // to its end on this thread.
    EXPECT_EQ(logs.ended.Count(), 0) << "nothing is told";
    EXPECT_TRUE(logs.Marked().empty());
    EXPECT_EQ(app.dialogs.size(), dialogs) << "no new sign-in";
    host.clearCacheMode = 0;
}

TEST(ActivityBody, TheSessionAndTextAreFormEncodedAndTheLocalTimeFollows) {
    std::tm local{};
    // std::tm counts years from 1900 and months from 0, so 126 and 0 mean January 2026. Day, hour,
    // minute and second are single digits to show the padding: 20260105 and 070309.
    local.tm_year = 2026 - 1900;
    local.tm_mon = 0;
    local.tm_mday = 5;
    local.tm_hour = 7;
    local.tm_min = 3;
    local.tm_sec = 9;
    // A space becomes a plus sign, and the ampersand and equals sign become %26 and %3d with
    // lower-case hex digits. The text is used as a field name with the value ON, and its
    // underscore is encoded too, as %5f.
    EXPECT_EQ(BuildActivityBody("v 1&x=2", "r_refresh", local),
              "ViewSessionID=v+1%26x%3d2&r%5frefresh=ON&cLocalDate=20260105&cLocalTime=070309");
    // An empty session still sends its field, with nothing after the equals sign.
    EXPECT_EQ(BuildActivityBody("", "r_no_refresh", local),
              "ViewSessionID=&r%5fno%5frefresh=ON&cLocalDate=20260105&cLocalTime=070309");
}

TEST(ActivityNotices, OnlyRepliesForThisSessionCountAndItsNoticesAreReadInOrder) {
    using namespace std::string_literals;
    // The body is a std::string because one case holds a NUL, at which a plain C string would end.
    // The expected locks are written as joined text to keep the table short.
    struct SCase {
        const char* name;
        const char* headers;
        std::string body;
        bool ours;
        const char* changed;
        std::vector<std::string> panels;
        std::vector<std::string> locks;  // "study|holder"
    };
    const SCase cases[] = {
        {"all notices", "HTTP/1.1 200 OK\r\nLostLock: 1.2.3:Dr Who\r\nLostLock:4.5: me\r\n",
         "#ViewSessionID: v7\r\nChanged:   1.2.840.9 rest\r\nRefreshPatientFolder: Worklist\nRefreshPatientFolder:Priors\r\n",
         true, "1.2.840.9", {"Worklist", "Priors"}, {"1.2.3|Dr Who", "4.5|me"}},
        {"another session", "LostLock: 1.2.3:x\r\n", "#ViewSessionID: v8\r\nChanged: 1.2\r\n", false, "", {}, {}},
        {"no session", "", "Changed: 1.2\r\n", false, "", {}, {}},
        {"nothing to tell", "", "#ViewSessionID: v7\r\n", true, "", {}, {}},
        {"empty notices", "LostLock: nocolon\r\nLostLock: :x\r\n",
         "#ViewSessionID: v7\r\nChanged:\r\nRefreshPatientFolder:\r\n", true, "", {}, {}},
        // A NUL ends the reply's text: what follows it is not read.
        {"nul", "", std::string("#ViewSessionID: v7\r\nChanged: 9.9\0RefreshPatientFolder: X"s), true,
         "9.9", {}, {}},
        {"control characters", "LostLock: 7.7:a\x01" "b\r\n",
         "#ViewSessionID: v7\r\nChanged: 1.\x02" "2\r\n", true, "1.", {}, {"7.7|ab"}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        SActivityNotices notices;
        // Where the reply isn't for this session, the expected notices are empty, even for a lock
        // in the headers: nothing of such a reply may be taken over.
        EXPECT_EQ(ParseActivityNotices(c.headers, c.body, "v7", notices), c.ours);
        EXPECT_EQ(notices.changedStudy, c.changed);
        EXPECT_EQ(notices.refreshPanels, c.panels);
        std::vector<std::string> locks;
        for (const SLostLockNotice& lost : notices.lostLocks) locks.push_back(lost.study + "|" + lost.holder);
        EXPECT_EQ(locks, c.locks);
    }
    SActivityNotices none;
    // An empty id in the reply must not match an empty id of the viewer, though the two are equal.
    EXPECT_FALSE(ParseActivityNotices("", "#ViewSessionID: \r\n", "", none)) << "a viewer without a view session";
}

// Sends more and longer notices than the parser keeps. It still accepts the reply, and cuts both
// the number of entries and the length of their texts.
TEST(ActivityNotices, AHostileReplyIsCutToItsLimits) {
    std::string body = "#ViewSessionID: v7\r\nChanged: " + std::string(5000, '1') + "\r\n";
    std::string headers;
    for (int i = 0; i < 500; ++i) {
        body += "RefreshPatientFolder: P" + std::to_string(i) + "\r\n";
        headers += "LostLock: S" + std::to_string(i) + ":" + std::string(1000, 'h') + "\r\n";
    }
    SActivityNotices notices;
    ASSERT_TRUE(ParseActivityNotices(headers, body, "v7", notices));
    EXPECT_EQ(notices.changedStudy, std::string(kActivityNoticeLength, '1'));
    ASSERT_EQ(notices.refreshPanels.size(), kActivityNoticeCount);
    EXPECT_EQ(notices.refreshPanels.front(), "P0");
    ASSERT_EQ(notices.lostLocks.size(), kActivityNoticeCount);
    // The entries are numbered from S0, so S63 at the end shows that the first 64 of the 500 are
    // kept and the later ones dropped.
    EXPECT_EQ(notices.lostLocks.back().study, "S63");
    EXPECT_EQ(notices.lostLocks.back().holder.size(), kActivityNoticeLength);
}

TEST_F(ServerPostsTest, TheActivitySignalReachesTheArchiveAndItsNoticesComeBack) {
    fixture->SetActivityReply("Changed: 1.2.3\r\nRefreshPatientFolder: Worklist\r\n", "LostLock: 1.2.3: other\r\n");
    auto pump = MakeActivity("r_refresh");
    EXPECT_EQ(pump->GetObjectPath(), "/cases/activitysign.jsp");
    EXPECT_EQ(pump->GetKinds(), kPumpUserActivity);
    Post(pump);
    pump = nullptr;
    ASSERT_TRUE(activity.ended.WaitFor(1));
    const std::string posted = fixture->LastActivity();
    // Finding the text at position 0 makes this a check of the beginning only; the date and time
    // that follow change with each run.
    EXPECT_EQ(posted.rfind("ViewSessionID=view+7%26x&r%5frefresh=ON&cLocalDate=", 0), 0u) << posted;
    EXPECT_EQ(activity.Answered(), std::vector<bool>{true});
    const SActivityNotices notices = activity.Last();
    EXPECT_EQ(notices.changedStudy, "1.2.3");
    EXPECT_EQ(notices.refreshPanels, std::vector<std::string>{"Worklist"});
    ASSERT_EQ(notices.lostLocks.size(), 1u);
    EXPECT_EQ(notices.lostLocks[0].study, "1.2.3");
    EXPECT_EQ(notices.lostLocks[0].holder, "other");

    // A reply for another view session is an answer without notices.
    fixture->SetActivityReply("Changed: 1.2.3\r\n", "", false);
    Post(MakeActivity("r_no_refresh"));
    // The signal count runs on from the first post, so the second end is the count of two.
    ASSERT_TRUE(activity.ended.WaitFor(2));
    EXPECT_EQ(activity.Answered(), (std::vector<bool>{true, true}));
    // The empty notices have replaced those of the first reply, so the study seen above is gone.
    EXPECT_TRUE(activity.Last().changedStudy.empty());
    fixture->SetActivityReply("", "");
}

// The filler alone is as long as the limit, so the Changed line after it lies beyond it wherever
// the reply's own text begins. The cut doesn't make the post fail: it counts as answered, and the
// notice before the filler is kept.
TEST_F(ServerPostsTest, AnOverlongActivityReplyIsReadOnlyToItsLimit) {
    // A notice past the limit is never buffered, so never seen.
    fixture->SetActivityReply("RefreshPatientFolder: Early\r\n" + std::string(kNoticeReplyLimit, '#') +
                                  "\r\nChanged: 1.2.3\r\n",
                              "");
    Post(MakeActivity("r_refresh"));
    ASSERT_TRUE(activity.ended.WaitFor(1));
    EXPECT_EQ(activity.Answered(), std::vector<bool>{true});
    EXPECT_EQ(activity.Last().refreshPanels, std::vector<std::string>{"Early"});
    EXPECT_TRUE(activity.Last().changedStudy.empty());
    fixture->SetActivityReply("", "");
}

// A refusal still ends the post, so ended is signalled, with a false result and one message to the
// reader.
TEST_F(ServerPostsTest, ARefusedActivitySignalIsToldAndFails) {
    fixture->SetNoRights(true);
    Post(MakeActivity("r_refresh"));
    ASSERT_TRUE(activity.ended.WaitFor(1));
    EXPECT_EQ(activity.Answered(), std::vector<bool>{false});
    ASSERT_EQ(app.messages.size(), 1u);
    EXPECT_EQ(app.messages[0].second, "You have no rights to communicate with this server");
    fixture->SetNoRights(false);
}

// Unlike the log upload in the same state, which reports nothing, the activity signal reports both
// the end of the session and an unanswered post. Neither asks the reader to sign in.
TEST_F(ServerPostsTest, WhileTheCacheIsClearedTheServersEndOfTheSessionEndsTheViewers) {
    fixture->ExpireSessions();
    host.clearCacheMode = 2;
    const size_t dialogs = app.dialogs.size();
    Post(MakeActivity("r_refresh"));
    ASSERT_TRUE(activity.ended.WaitFor(1));
    EXPECT_EQ(activity.sessionEnds.Count(), 1);
    EXPECT_EQ(activity.Answered(), std::vector<bool>{false});
    EXPECT_EQ(app.dialogs.size(), dialogs) << "no new sign-in";
    host.clearCacheMode = 0;
}

}  // namespace
