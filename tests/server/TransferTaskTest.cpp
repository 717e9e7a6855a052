// Load, read and upload tasks with the temporary-reply and upload pumps, run
// on real schedulers against the fixture archive server on loopback.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "server/LoadTask.h"
#include "server/NetworkDump.h"
#include "server/ObjectPump.h"
#include "server/ReadTask.h"
#include "server/TempPump.h"
#include "server/UploadPump.h"
#include "server/UploadTask.h"
#include "tests/server/FixtureSessionTest.h"
#include "tests/server/SampleFiles.h"

namespace {

using namespace std::chrono_literals;

// What the pumps report, in order; tests wait on it instead of sleeping.
class CEvents {
public:
    // Called from scheduler workers as well as from the test's thread, hence the lock. Events are
    // never removed, which keeps their full order for All().
    void Add(std::string event) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(std::move(event));
        m_changed.notify_all();
    }
    bool WaitFor(const std::string& event) { return WaitForAny({event}); }
    // The first of `events` to come; the others are not waited for in turn.
    bool WaitForAny(const std::vector<std::string>& events) {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The predicate searches the whole history, so an event added before the wait began
        // satisfies it at once, and waiting twice for one event succeeds twice. After 60 seconds
        // without a match the result is false.
        return m_changed.wait_for(lock, 60s, [&] {
            return std::find_first_of(m_events.begin(), m_events.end(), events.begin(), events.end()) !=
                   m_events.end();
        });
    }
    std::vector<std::string> All() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_events;
};

// Keeps the reply and reports its stages as "reply", "result N" and "left". It belongs to document
// 2, the id the tests use for cancelling and for reading task counts.
class CTextPump : public CTempPump {
public:
    CTextPump(CPumpList& list, CServerConnection& connection, CQVCacheManager& cache, const std::string& address,
              CEvents& events)
        : CTempPump(list, connection, cache, 2, address, 300), m_events(events) {}
    // As the concrete pumps do: a foreground transfer the document can cancel.
    int32_t GetKinds() override { return kPumpTemp | kPumpForeground; }
    void OnReply() override {
        // The text is stored before the event is added; the lock inside CEvents then makes it
        // visible to a test thread that has waited for "reply".
        text = std::string(Reply().begin(), Reply().end());
        m_events.Add("reply");
    }
    void OnResult(int result) override { m_events.Add("result " + std::to_string(result)); }
    void DonePumping() override {
        // The base goes first, so a test that has seen "left" knows that the base's own part of
        // leaving has returned.
        CTempPump::DonePumping();
        m_events.Add("left");
    }
    std::string text;  // with the terminating zero

private:
    CEvents& m_events;
};

// Posts a fixed form body and turns the outcome into events. The tests either Start it and wait
// for "done", or run a CUploadTask over it on their own thread.
class CFormPump : public CUploadPump {
public:
    CFormPump(CPumpList& list, CServerConnection& connection, const SServerAddress& server, CEvents& events)
        : CUploadPump(list, connection, 2, 300, server.scheme, server.host, server.port, connection.SessionId(),
                      "dr who"),
          m_events(events) {}
    int32_t GetKinds() override { return kPumpUpload | kPumpForeground; }
    int FormatPostData() override {
        // A nonzero value tells the task there is nothing to post: with hasBody false it ends with
        // result 1 and the fixture counts no upload.
        if (!hasBody) return 1;
        m_body = "status=read&uid=1.2.3";
        return 0;
    }
    std::string GetObjectPath() override { return "/cases/putviewerinfo.jsp"; }
    void OnResult(int result) override { m_events.Add("result " + std::to_string(result)); }
    bool ProcessResponse(int status, const std::string&, const std::string& text) override {
        // The keyword comes last and may be empty, which leaves a trailing space, as in "response
        // 200 OK ". An empty text followed by a keyword gives two spaces in the middle.
        m_events.Add("response " + std::to_string(status) + " " + text + " " + m_replyKeyword);
        return false;
    }
    void DonePumping() override {
        CUploadPump::DonePumping();
        m_events.Add("done");
    }
    bool hasBody = true;

private:
    CEvents& m_events;
};

// A pump that reads one address into a study cache object.
class CFilePump : public CHttpPump {
public:
    // The key is the address to read as well as the cache key. Start is empty because the tests
    // run a CReadTask over the pump on their own thread and check the results right after Run.
    CFilePump(CPumpList& list, IServerApp& app, const std::string& key, bool background, CEvents& events)
        : CHttpPump(list, app, 2, 0), m_events(events) {
        m_key = key;
        m_background = background ? 1 : 0;
    }
    int32_t GetKinds() override { return kPumpObject | (m_background ? kPumpBackground : kPumpForeground); }
    void OnDataComplete() override { m_events.Add("complete"); }
    void Start() override {}
    void Finish(uint32_t error, uint32_t code) override {
        CHttpPump::Finish(error, code);
        m_events.Add("finish " + std::to_string(error));
    }
    bool GetNextRange(uint32_t chunk, uint64_t& start, uint64_t& end, uint64_t& total) override {
        // The base is asked first, so total and the return value stay its own; a nonzero startAt
        // then replaces the range. With startAt 1048576 and a chunk of 65536 it becomes 1048576 to
        // 1114112.
        const bool known = CHttpPump::GetNextRange(chunk, start, end, total);
        if (startAt) {
            start = startAt;
            end = startAt + chunk;
        }
        return known;
    }
    uint64_t startAt = 0;

private:
    CEvents& m_events;
};

// Adds pumps and an event list to the signed-in fixture session. The schedulers are stopped in
// this class's destructor because its body runs before the member events is destroyed; the base's
// destructor would come too late.
class TransferTaskTest : public FixtureSessionTest {
protected:
    // The pumps report into events: it must outlive the running tasks.
    ~TransferTaskTest() override { host.StopSchedulers(); }
    void SetUp() override { StartFixture(); }
    CRefPtr<CTextPump> Text(const std::string& path) {
        return CRefPtr<CTextPump>(new CTextPump(list, connection, *cache, fixture->BaseUrl() + path, events));
    }
    // Opens the cache object here, since the test runs the read task directly. Objects are opened
    // by key, so a test adds a query such as ?t or ?h to get a fresh object for the same file.
    CRefPtr<CFilePump> File(const std::string& key, bool background = false) {
        CRefPtr<CFilePump> pump(new CFilePump(list, app, key, background, events));
        cache->OpenCacheObject("http:127.0.0.1/study", key, "DCM", pump->m_cacheObject);
        return pump;
    }
    static std::string Stored(CCacheObject& object) {
        // The bytes are copied before the view is released, and no more than ValidLength of them,
        // so a partly filled object yields its valid part.
        uint8_t* view = object.MapView();
        std::string bytes(reinterpret_cast<const char*>(view), object.ValidLength());
        object.ReleaseView();
        return bytes;
    }
    CRefPtr<CFormPump> Form() { return CRefPtr<CFormPump>(new CFormPump(list, connection, connection.Connected(), events)); }

    CEvents events;
};

// Queues the load task by hand on the study scheduler instead of calling Start. The terminating
// zero counts as part of the reply: a file of N bytes gives a length of N + 1.
TEST_F(TransferTaskTest, TemporaryReplyArrivesWithATerminatingZero) {
    auto pump = Text("/cache/DICOM/SR/SR0001");
    host.study->Add(new CLoadTask(pump, 560, &host));
    ASSERT_TRUE(events.WaitFor("left"));
    ASSERT_TRUE(events.WaitFor("reply"));
    const std::string file = SampleFileBytes("DICOM/SR/SR0001");
    EXPECT_EQ(pump->ReplyLength(), file.size() + 1);
    EXPECT_TRUE(pump->text == file + std::string(1, '\0'));
    EXPECT_TRUE(pump->Done());
    EXPECT_EQ(fixture->Count(EFixtureKind::Object), 1u);
}

// A whole-file pump whose first read stored part of the object asks for the
// rest in another read; the reply is handed over after it.
TEST_F(TransferTaskTest, WholeFileTakesAsManyReadsAsItNeeds) {
    // The host double returns this size when it lies within the limits the caller passes. A frame
    // of 131072 bytes, for example, then takes two reads.
    host.blockSize = 65536;
    auto pump = Text("/cases/frame.jsp?f=DICOM%2FCT%2FCT0001_0.raw");
    pump->SetWholeFile(true);
    pump->Start();
    ASSERT_TRUE(events.WaitFor("reply"));
    // The frame as the archive's package process extracted it.
    EXPECT_TRUE(pump->text == ArchiveFrame("DICOM/CT/CT0001", 0) + std::string(1, '\0'));
    EXPECT_EQ(fixture->Count(EFixtureKind::Frame), 2u);
    EXPECT_EQ(host.rates.size(), 2u);  // both blocks count for the block size
}

TEST_F(TransferTaskTest, LostSessionSignsInAgainAndRepeatsTheRead) {
    fixture->ExpireSessions();
    // Queued before the pump starts, because the sign-in dialog takes its answer from this list;
    // with the list empty the dialog counts as cancelled.
    app.loginAnswers.push_back(Answer());
    auto pump = Text("/cache/DICOM/CT/CT0007");
    pump->Start();
    ASSERT_TRUE(events.WaitFor("reply"));
    // The session set up for the test already used one dialog and one sign-in, so the renewed
    // sign-in is the second of each and its dialog has index 1.
    ASSERT_EQ(app.dialogs.size(), 2u);
    EXPECT_EQ(app.dialogs[1].message, "Password expired. Please relogin.");
    EXPECT_EQ(fixture->Count(EFixtureKind::SignIn), 2u);
    EXPECT_TRUE(pump->text == SampleFileBytes("DICOM/CT/CT0007") + std::string(1, '\0'));
}

TEST_F(TransferTaskTest, CancelledSignInEndsThePump) {
    fixture->ExpireSessions();  // and no answer: the dialog is cancelled
    auto pump = Text("/cache/DICOM/CT/CT0008");
    pump->Start();
    ASSERT_TRUE(events.WaitFor("result 0"));
    EXPECT_TRUE(pump->Reply().empty());
    EXPECT_EQ(fixture->Count(EFixtureKind::Object), 0u);
}

// A partner program owns the sign-in: a lost session shows no dialog, the
// partner learns of it, and the read ends.
TEST_F(TransferTaskTest, PartnerOwnedSignInShowsNoDialog) {
    // Setting this id makes the sign-in the partner's. After the loss it reads -2, and the
    // unchanged counts of one dialog and one sign-in show that no renewal was tried.
    connection.SetLoginSessionId(7);
    fixture->ExpireSessions();
    auto pump = Text("/cache/DICOM/CT/CT0015");
    pump->Start();
    ASSERT_TRUE(events.WaitFor("result 0"));
    EXPECT_EQ(app.dialogs.size(), 1u);  // the test's own sign-in only
    EXPECT_EQ(connection.LoginSessionId(), -2);
    EXPECT_TRUE(pump->Reply().empty());
    EXPECT_EQ(fixture->Count(EFixtureKind::SignIn), 1u);
}

// Lack of rights is told apart from a lost session: the pump gets result 3 instead of 0, one
// message is shown, and nobody is asked to sign in.
TEST_F(TransferTaskTest, NoRightsShowsItsMessageAndEnds) {
    fixture->SetNoRights(true);
    auto pump = Text("/cache/DICOM/CT/CT0009");
    pump->Start();
    ASSERT_TRUE(events.WaitFor("result 3"));
    ASSERT_EQ(app.messages.size(), 1u);
    EXPECT_EQ(app.messages[0], std::make_pair(std::string("Error"),
                                              std::string("You have no rights to communicate with this server")));
    EXPECT_TRUE(app.dialogs.size() == 1u);  // no new sign-in
}

// Clear-cache mode 2 starts no sign-in: the pump ends as failed instead of
// never ending.
TEST_F(TransferTaskTest, SessionLossInClearCacheModeTwoFailsThePump) {
    host.clearCacheMode = 2;
    fixture->ExpireSessions();
    auto pump = Text("/cache/DICOM/CT/CT0010");
    pump->Start();
    // Waiting for "left" instead of the result also proves that the failed pump leaves; front()
    // then checks that the result came first.
    ASSERT_TRUE(events.WaitFor("left"));
    EXPECT_EQ(events.All().front(), "result 0");
    EXPECT_EQ(pump->State(), kPumpFailed);
    EXPECT_EQ(app.dialogs.size(), 1u);
    ASSERT_FALSE(app.errors.empty());
    EXPECT_NE(app.errors.back().find("Internet error [40400]"), std::string::npos);
}

TEST_F(TransferTaskTest, LoadTaskDroppedBeforeItRanStillEndsThePump) {
    auto pump = Text("/cache/DICOM/CT/CT0011");
    // The task's destructor has to finish a pump whose Run never came, or anyone waiting for that
    // pump would wait on. It happens on the test's thread, so the events are complete without a
    // wait, and the document's load count must be back at 0.
    delete new CLoadTask(pump, 560, &host);
    EXPECT_EQ(pump->State(), kPumpDone);
    EXPECT_EQ(events.All(), (std::vector<std::string>{"result 0", "left"}));
    EXPECT_EQ(host.Count(2, ETransferCount::Load), 0);
    EXPECT_EQ(fixture->Count(EFixtureKind::Object), 0u);
}

TEST_F(TransferTaskTest, UploadPostsItsBodyAndHandsOverTheReply) {
    auto pump = Form();
    // The space in the name given to the constructor is replaced: "dr who" becomes "dr_who".
    EXPECT_EQ(pump->UserName(), "dr_who");
    pump->Start();
    ASSERT_TRUE(events.WaitFor("done"));
    EXPECT_EQ(events.All(), (std::vector<std::string>{"response 200 OK ", "done"}));
    EXPECT_EQ(fixture->LastUpload(), "status=read&uid=1.2.3");
    host.StopSchedulers();  // the task is deleted after its run
    // Read after the scheduler is gone, because "done" is reported while the task still exists and
    // the count may not have dropped yet.
    EXPECT_EQ(host.Count(2, ETransferCount::Upload), 0);
    EXPECT_EQ(connection.Holds(), 1);
}

TEST_F(TransferTaskTest, UploadSessionKeywordReachesProcessResponse) {
    fixture->ExpireSessions();
    auto pump = Form();
    pump->Start();
    ASSERT_TRUE(events.WaitFor("done"));
    EXPECT_EQ(events.All()[0], "response 200  timeout");
    // SessionLossMessage uses up the keyword: the first call finds one, answers with the expired
    // text and clears m_replyKeyword, so the second call gives back the message passed in.
    EXPECT_EQ(pump->SessionLossMessage(kMessagePasswordRequired), kMessagePasswordExpired);
    EXPECT_TRUE(pump->m_replyKeyword.empty());
    EXPECT_EQ(pump->SessionLossMessage(kMessagePasswordRequired), kMessagePasswordRequired);
}

// Every way an upload fails reaches the pump as OnResult(1000) before it
// finishes, never as a bare finish that looks like success.
TEST_F(TransferTaskTest, FailedUploadsReportTheFailure) {
    // The expected events are the full sequence, pauses are the waits between tries in order, and
    // result is the task's own code, which differs from the number the pump reports.
    struct SCase {
        const char* name;
        std::function<void()> arrange;
        std::vector<std::string> events;
        std::vector<uint32_t> pauses;
        int result;
    };
    std::unique_ptr<CFixtureServer> down;
    // Order matters: the unreachable case stops the fixture, so it must stay last. In the 5xx case
    // three failures meet three tries with two pauses between them, 300 and 2000, which leaves no
    // failure over for the next case. The other cases expect no pause, so they are not retried.
    const SCase cases[] = {
        {"offline", [&] { connection.SetOffline(true); }, {"result 1000", "result 0", "done"}, {}, 7},
        {"headerless", [&] { fixture->HeaderlessNext(1); }, {"result 1000", "result 0", "done"}, {}, 5},
        {"5xx", [&] { fixture->FailNext(503, 3); }, {"result 1000", "done"}, {300, 2000}, 2},
        {"unreachable",
         [&] {
             fixture->Stop();
         },
         {"result 1000", "result 0", "done"},
         {},
         4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a list of its own, because events are never removed and the comparison
        // is exact. Declared before the pump and the task, it is destroyed after them.
        CEvents seen;
        app.pauses.clear();
        c.arrange();
        CRefPtr<CFormPump> pump(new CFormPump(list, connection, connection.Connected(), seen));
        CUploadTask task(pump, connection);
        task.Run();
        EXPECT_EQ(task.Result(), c.result);
        EXPECT_EQ(seen.All(), c.events);
        EXPECT_EQ(app.pauses, c.pauses);
        // Undoes the offline case, since the following cases share the connection.
        connection.SetOffline(false);
    }
}

TEST_F(TransferTaskTest, UploadWithoutABodySendsNothing) {
    auto pump = Form();
    pump->hasBody = false;
    CUploadTask task(pump, connection);
    task.Run();
    // Having nothing to send is not reported as a failure: the pump gets result 0 without the 1000
    // that comes first for failed uploads.
    EXPECT_EQ(task.Result(), 1);
    EXPECT_EQ(events.All(), (std::vector<std::string>{"result 0", "done"}));
    EXPECT_EQ(fixture->Count(EFixtureKind::Upload), 0u);
}

// A redirect to another host carries no session cookie there: a host that
// wants a session answers with the session keyword, one that does not
// serves the object.
TEST_F(TransferTaskTest, RedirectToAnotherHostSendsNoSessionThere) {
    for (const bool wantsSession : {true, false}) {
        SCOPED_TRACE(wantsSession);
        SFixtureOptions options;
        options.folder = QV_BUILT_SAMPLES;
        // Another loopback address makes the second server a different host on the same machine;
        // with the same address and another port, cookies would not tell the two apart.
        options.host = "127.0.0.2";
        options.requireSession = wantsSession;
        CFixtureServer second(options);
        std::string error;
        ASSERT_TRUE(second.Start(error)) << error;
        fixture->RedirectTo(second.BaseUrl(), 1);
        // The query ends in 1 or 0, so the two rounds have different cache keys and the second
        // cannot find the first one's bytes.
        auto pump = File(fixture->BaseUrl() + "/cache/DICOM/MR/MR0001?" + std::to_string(wantsSession));
        CReadTask task(pump, connection, 4096, 16u << 20);
        task.Run();
        EXPECT_EQ(pump->m_redirectHost, "127.0.0.2");
        // The sum accepts either kind of answer but demands a single request at the second host,
        // so a refusal there must not be followed by another try.
        EXPECT_EQ(second.Count(EFixtureKind::Object) + second.Count(EFixtureKind::Refused), 1u);
        if (wantsSession) {
            EXPECT_EQ(task.Result(), 4);
            EXPECT_EQ(pump->m_replyKeyword, "signedoff");
        } else {
            EXPECT_EQ(task.Result(), 0);
            EXPECT_TRUE(Stored(*pump->m_cacheObject) == SampleFileBytes("DICOM/MR/MR0001"));
        }
        EXPECT_TRUE(app.pauses.empty());
        pump->m_cacheObject.Reset();
    }
}

// The fixture keeps redirecting, so it is the reader's own limit that ends the chase. Reaching it
// fails the pump for good: another try would show as a pause and as more than 20 redirects.
TEST_F(TransferTaskTest, RedirectLoopEndsAfterTwentyRedirects) {
    fixture->RedirectLoop(true);
    auto pump = File(fixture->BaseUrl() + "/cache/DICOM/MR/MR0002");
    CReadTask task(pump, connection, 4096, 16u << 20);
    task.Run();
    EXPECT_EQ(task.LastCode(), kReadRedirected);
    EXPECT_EQ(fixture->Count(EFixtureKind::Redirected), 20u);
    EXPECT_EQ(pump->State(), kPumpFailed);
    EXPECT_TRUE(app.pauses.empty());
}

// Replies that run on, trickle in or come without headers.
TEST_F(TransferTaskTest, BrokenRepliesAreCutRetriedOrRefused) {
    const std::string name = "DICOM/MR/MR0003";
    const std::string file = SampleFileBytes(name);
    {
        fixture->OverlongReplies(4096);
        auto pump = File(fixture->BaseUrl() + "/cache/" + name);
        CReadTask task(pump, connection, 4096, 16u << 20);
        task.Run();
        EXPECT_EQ(task.Result(), 0);
        EXPECT_TRUE(Stored(*pump->m_cacheObject) == file);  // the surplus is cut
        fixture->OverlongReplies(0);
    }
    {
        fixture->Trickle(1000, 100);
        // The query keeps this read away from the object the block before has already stored, so
        // the slow reply really has to be collected.
        auto pump = File(fixture->BaseUrl() + "/cache/" + name + "?t");
        CReadTask task(pump, connection, 4096, 16u << 20);
        task.Run();
        EXPECT_EQ(task.Result(), 0);
        EXPECT_TRUE(Stored(*pump->m_cacheObject) == file);
        fixture->Trickle(0, 0);
    }
    {
        // Each try asks once with a range and once without.
        fixture->HeaderlessNext(6);
        auto pump = File(fixture->BaseUrl() + "/cache/" + name + "?h");
        CReadTask task(pump, connection, 4096, 16u << 20);
        task.Run();
        // Six headerless replies make three tries of two requests. The result is 5, as for a
        // headerless upload, and the last code carries 666 in the place of an HTTP status.
        EXPECT_EQ(task.Result(), 5);
        EXPECT_EQ(task.LastCode(), kReadStatusBase + 666);
        EXPECT_EQ(pump->m_cacheObject->ValidLength(), 0u);
        EXPECT_EQ(fixture->Count(EFixtureKind::Headerless), 6u);
    }
}

// A range past the end is answered 416; the try goes on once without a
// range, and bytes before the start that never come end the read at once.
TEST_F(TransferTaskTest, UnsatisfiableRangeIsAskedAgainWithoutARange) {
    auto pump = File(fixture->BaseUrl() + "/cases/frame.jsp?f=DICOM%2FCT%2FCT0002_0.raw");
    // 1048576 lies past the frame's 131072 bytes, so the ranged request gets the 416. The second
    // request brings the frame from its beginning, which ends before the wanted start, hence
    // kReadSkipFailed after two requests.
    pump->startAt = 1u << 20;
    CReadTask task(pump, connection, 4096, 65536);
    task.Run();
    EXPECT_EQ(task.LastCode(), kReadSkipFailed);
    EXPECT_EQ(fixture->Count(EFixtureKind::Frame), 2u);
    EXPECT_TRUE(app.pauses.empty());
    const auto dumps = host.Dumps();
    // Two requests leave one dump, the one for the 416 reply. A GET has no body to record, so a
    // fixed text stands in its place.
    ASSERT_EQ(dumps.size(), 1u);
    EXPECT_NE(dumps[0].replyHeaders.find("Content-Range: bytes */131072"), std::string::npos);
    EXPECT_EQ(dumps[0].body, "GET query, not applicable");
}

TEST_F(TransferTaskTest, BackgroundReadsAreThrottledAndTriedOnce) {
    host.intensity = 3;
    host.blockSize = 65536;
    auto pump = File(fixture->BaseUrl() + "/cache/DICOM/CT/CT0012", true);
    engine.OpenServer(1, "http", "127.0.0.1", fixture->Port(), connection.SessionId(), "reader");
    CReadTask task(pump, connection, 4096, 65536);
    task.Run();
    EXPECT_EQ(task.Result(), 0);
    // Asserted first, because the loop below would pass on an empty list without checking
    // anything. At intensity 3 the pauses are all 200.
    ASSERT_FALSE(app.pauses.empty());
    for (uint32_t pause : app.pauses) EXPECT_EQ(pause, 200u);

    // Two failures are just enough for one try. A second try would find them used up and succeed,
    // so a last code of 500 proves that there was none.
    fixture->FailNext(500, 2);  // with a range and without
    auto failing = File(fixture->BaseUrl() + "/cache/DICOM/CT/CT0013", true);
    CReadTask once(failing, connection, 4096, 65536);
    once.Run();
    EXPECT_EQ(once.LastCode(), kReadStatusBase + 500);
    EXPECT_EQ(fixture->Count(EFixtureKind::Failed), 2u);
}

// Cancelling the document's transfers while a reply trickles in leaves no
// pump in the list, no task in the scheduler and no count in the document.
TEST_F(TransferTaskTest, CancelMidTransferLeavesNothingBehind) {
    fixture->Trickle(512, 2000);
    auto pump = Text("/cache/DICOM/CT/CT0014");
    pump->Start();
    // The cancel has to hit a transfer under way, not a queued task: the wait proves the request
    // reached the server, and the slow trickle keeps the reply running.
    ASSERT_TRUE(fixture->WaitForCount(EFixtureKind::Object, 1, 30s));
    // The scheduler's tasks for document 2 are cancelled first, then its pumps in the list; Wait
    // gives those pumps time to leave before the result is checked.
    host.http->CancelAll(kTaskMaskAll, 2);
    list.Cancel(kPumpClassMask, 2);
    list.Wait(kPumpClassMask, true, 2);
    // Either result is accepted, as the cancel can reach the pump at different points of the
    // transfer.
    ASSERT_TRUE(events.WaitForAny({"result 1", "result 0"}));
    host.StopSchedulers();
    EXPECT_TRUE(pump->Reply().empty());
    int left = 0;
    list.CountKinds(2, kPumpClassMask | kPumpTemp, left);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(host.Count(2, ETransferCount::Read), 0);
    fixture->Trickle(0, 0);
}

// A non-image object lands in the cache; the next open and a prefetch of an
// object already on its way fetch nothing.
TEST_F(TransferTaskTest, ObjectPumpFillsTheCacheOnce) {
    const std::string address = fixture->BaseUrl() + "/cache/DICOM/PR/PR0001";
    const std::string study = "http:127.0.0.1:" + std::to_string(fixture->Port()) + "/study";
    CRefPtr<CObjectPump> pump(new CObjectPump(list, connection, *cache, 2, false, address, study));
    pump->Start();
    host.StopSchedulers();  // waits for the read
    EXPECT_EQ(pump->State(), kPumpDone);
    ASSERT_TRUE(pump->m_cacheObject);
    EXPECT_TRUE(Stored(*pump->m_cacheObject) == SampleFileBytes("DICOM/PR/PR0001"));
    EXPECT_EQ(fixture->Count(EFixtureKind::Object), 1u);

    CRefPtr<CObjectPump> again(new CObjectPump(list, connection, *cache, 2, false, address, study));
    again->Start();  // no scheduler now: a read would run here
    // Done with the object count still at 1 means that the pump was served from the cache.
    EXPECT_EQ(again->State(), kPumpDone);
    EXPECT_EQ(fixture->Count(EFixtureKind::Object), 1u);

    // A prefetch of an address another pump is loading starts nothing.
    CRefPtr<CObjectPump> loading(new CObjectPump(list, connection, *cache, 3, false, address + "?b", study));
    // Listed but not started, this pump plays a load under way. The ?b gives a key that is not
    // cached yet, so the prefetch cannot end early on a cache hit instead.
    ASSERT_TRUE(loading->JoinList());
    CRefPtr<CObjectPump> prefetch(new CObjectPump(list, connection, *cache, 1, true, address + "?b", study));
    prefetch->Start();
    // An empty key and no cache object show that the prefetch gave way to the other pump.
    EXPECT_TRUE(prefetch->Key().empty());
    EXPECT_FALSE(prefetch->m_cacheObject);
    int listed = 0;
    list.CountKinds(3, kPumpClassMask, listed);
    EXPECT_EQ(listed, 1);  // the loading pump stays listed
    list.Wait(kPumpClassMask, false, 3);
}

// Covers a quoted session id in a cookie header, an unquoted one in a set-cookie header, and a
// form password with a percent escape.
TEST(NetworkDump, SessionIdsAndPasswordsNeverReachTheFile) {
    const std::string text =
        "Cookie: viewerclient=\"c\";sessionid=\"abc123\"\r\nBMSet-Cookie: sessionid=XYZ; Path=/\r\n"
        "reg_user=reader&reg_passwd=s%40cret&x=1";
    const std::string masked = CNetworkDump::Mask(text);
    EXPECT_EQ(masked.find("abc123"), std::string::npos);
    EXPECT_EQ(masked.find("XYZ"), std::string::npos);
    EXPECT_EQ(masked.find("s%40cret"), std::string::npos);
    // The form password is emptied, while the quoted cookie value becomes eight asterisks. Names
    // and neighbouring fields stay, so the dump can still be read.
    EXPECT_NE(masked.find("reg_user=reader&reg_passwd=&x=1"), std::string::npos);
    EXPECT_NE(masked.find("sessionid=\"********\""), std::string::npos);

    CTempFolder folder;
    CNetworkDump dump(folder.path);
    const std::time_t when = 1766192400;  // one second, two failures
    // The unmasked text is passed in on purpose: Write has to mask headers and bodies itself
    // instead of relying on its caller.
    ASSERT_TRUE(dump.Write({"127.0.0.1:80/cases/x", text, "reg_passwd=hunter2", text, "reply", "127.0.0.1", 80}, when));
    std::ifstream in(dump.FileFor(when));
    std::ostringstream out;
    out << in.rdbuf();
    EXPECT_EQ(out.str().find("abc123"), std::string::npos);
    EXPECT_EQ(out.str().find("hunter2"), std::string::npos);
    EXPECT_NE(out.str().find("reply"), std::string::npos);
}

// The file's layout: every part in its place, or named as not available;
// a second failure in the same second gets a file of its own.
TEST(NetworkDump, EachPartHasItsPlaceAndAFailureInTheSameSecondIsKept) {
    const std::string rule(77, '=');
    const std::string nothing = CNetworkDump::Format({});
    EXPECT_EQ(nothing, "network crash file test\nHOST: (host not available)\nPORT: 0\nURL: (URL not available)\n" +
                           rule + "\nREQUEST:\n\n(request headers not available)\n\n(request body not available)\n" +
                           rule + "\nRESPONSE:\n\n(response headers not available)\n\n(response body not available)\n\n");
    // The fields are positional: address, request headers, request body, reply headers, reply
    // text, host, port. The URL line prints the address as given, while HOST and PORT come from
    // the last two fields.
    SNetDumpEntry upload{"archive:8443/cases/put.jsp", "POST /cases/put.jsp HTTP/1.1", "a=1", "HTTP/1.1 500 Boom", "oops",
                         "archive", 8443};
    EXPECT_EQ(CNetworkDump::Format(upload),
              "network crash file test\nHOST: archive\nPORT: 8443\nURL: archive:8443/cases/put.jsp\n" + rule +
                  "\nREQUEST:\n\nPOST /cases/put.jsp HTTP/1.1\n\na=1\n" + rule +
                  "\nRESPONSE:\n\nHTTP/1.1 500 Boom\n\noops\n");

    CTempFolder folder;
    CNetworkDump dump(folder.path);
    const std::time_t when = 1766192400;
    const std::string name = dump.FileFor(when).filename().string();
    EXPECT_EQ(name.rfind("netDump-", 0), 0u) << name;
    // The sample name serves as a ruler of 31 characters; the digits of the time stamp are not
    // compared.
    EXPECT_EQ(name.size(), std::string("netDump-2026_12_20_01_00_00.txt").size()) << name;
    ASSERT_TRUE(dump.Write(upload, when));
    upload.replyText = "second";
    ASSERT_TRUE(dump.Write(upload, when));
    upload.replyText = "third";
    ASSERT_TRUE(dump.Write(upload, when));
    auto text = [](const std::filesystem::path& path) {
        std::ifstream in(path);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    };
    const std::string first = text(dump.FileFor(when));
    EXPECT_NE(first.find("oops"), std::string::npos) << "the first failure is kept";
    EXPECT_EQ(first.find("second"), std::string::npos) << "alone in its file";
    EXPECT_EQ(first.rfind("network crash file test\n", 0), 0u);
    // Dropping the four characters of .txt and adding .2.txt puts the number before the extension.
    // The first dump of a second has no number, so the next one is 2.
    EXPECT_EQ(dump.FileFor(when, 2).filename().string(), name.substr(0, name.size() - 4) + ".2.txt");
    EXPECT_NE(text(dump.FileFor(when, 2)).find("second"), std::string::npos);
    EXPECT_EQ(text(dump.FileFor(when, 2)).rfind("network crash file test\n", 0), 0u) << "a whole dump of its own";
    EXPECT_NE(text(dump.FileFor(when, 3)).find("third"), std::string::npos);
    // Three writes must leave exactly three files: nothing overwritten and no helper file left
    // behind.
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path)) files += entry.is_regular_file();
    EXPECT_EQ(files, 3u);
    EXPECT_FALSE(CNetworkDump(folder.path / "missing" / "deeper").Write(upload, when)) << "no folder: a failure";
}

// A dump is its owner's only, whatever umask the viewer runs under; each
// body is kept up to the limit and the file says how much more there was.
TEST(NetworkDump, TheFileIsOwnerOnlyUnderAnyUmaskAndEachBodyIsCapped) {
    for (const mode_t mask : {mode_t(0), mode_t(002), mode_t(022), mode_t(077)}) {
        SCOPED_TRACE("umask " + std::to_string(mask));
        CTempFolder folder;
        CNetworkDump dump(folder.path);
        // The umask belongs to the whole process, so it is put back right after Write, before an
        // assertion can leave the test. With mask 0 nothing is taken away, so Write has to ask for
        // 0600 itself.
        const mode_t before = ::umask(mask);
        const bool written = dump.Write({"a:1/x", "GET /x", "q", "HTTP/1.1 500", "r", "a", 1}, 1766192400);
        ::umask(before);
        ASSERT_TRUE(written);
        struct stat st {};
        ASSERT_EQ(::stat(dump.FileFor(1766192400).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode_t(0600));
    }
    struct Case {
        const char* name;
        size_t request, reply;
    } cases[] = {
        {"small bodies stay whole", 10, 20},
        {"a body at the limit stays whole", CNetworkDump::kBodyLimit, 1},
        {"a long reply is cut", 5, CNetworkDump::kBodyLimit + 1000},
        {"both long", 3 * CNetworkDump::kBodyLimit, 2 * CNetworkDump::kBodyLimit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each body is a run of one letter, so searching for runs measures how much was kept. The
        // parentheses matter: braces would be read as a list of characters.
        const std::string request(c.request, 'q'), reply(c.reply, 'r');
        const std::string text = CNetworkDump::Format({"a:1/x", "GET /x", request, "HTTP/1.1 500", reply, "a", 1});
        for (const auto& [size, letter] : {std::pair{c.request, 'q'}, std::pair{c.reply, 'r'}}) {
            // For a reply of kBodyLimit + 1000 bytes, kept is kBodyLimit and the note says 1000
            // more bytes.
            const size_t kept = std::min(size, CNetworkDump::kBodyLimit);
            EXPECT_NE(text.find(std::string(kept, letter)), std::string::npos);
            // With a one-byte reply this searches for "rr", so the fixed texts of the layout must
            // not contain a double r.
            EXPECT_EQ(text.find(std::string(kept + 1, letter)), std::string::npos) << "no more than the limit";
            const std::string note = "(" + std::to_string(size - kept) + " more bytes not kept)";
            // The note has to follow the body on the next line exactly when something was cut; a
            // body right at the limit has 0 bytes over and gets none.
            EXPECT_EQ(text.find(std::string(1, letter) + "\n" + note) != std::string::npos, size > kept) << note;
        }
        // Beyond the two capped bodies, 1000 characters are the room for the layout, the headers
        // and the notes.
        EXPECT_LT(text.size(), 2 * CNetworkDump::kBodyLimit + 1000);
    }
}

}  // namespace
