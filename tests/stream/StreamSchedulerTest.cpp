// The websocket image stream against the fixture archive server: connection
// set-up and hellos, the server's messages, data records and their
// acknowledgement, pacing, retries, the 32-entry table, and the frames that
// arrive, compared with the same frames loaded by HTTP.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "stream/StreamScheduler.h"
#include "stream/cache/QVCacheManager.h"
#include "tests/cache/CacheTestSupport.h"
#include "tests/stream/StreamTestSupport.h"
#include "tools/FixtureServer.h"
#include "tools/FixtureWebSocket.h"

using namespace std::chrono_literals;

namespace {

// 131072 bytes, the total that the hand-written records below announce for their frame.
constexpr size_t kFrameBytes = 256 * 256 * 2;   // one CT slice

// Each test gets a fresh cache folder, a fixture server, a signed-in session and a scheduler with
// streaming on. Nothing is connected yet, so a test can set the server's behaviour first and then
// call Connect.
class StreamSchedulerTest : public ::testing::Test {
protected:
    void SetUp() override {
        cache = std::make_unique<CQVCacheManager>(cacheHost, temp.Root(), 8ull << 30);
        // Reports a fixed 100 GiB free, so that the cache behaves the same however full the disk
        // of the test machine is.
        cache->m_freeQuery = [](uint64_t& free) {
            free = 100ull << 30;
            return true;
        };
        SFixtureOptions options;
        options.folder = QV_BUILT_SAMPLES;
        fixture = std::make_unique<CFixtureServer>(options);
        std::string error;
        ASSERT_TRUE(fixture->Start(error)) << error;
        // The session goes into the hellos of both streams and into the cookie of the HTTP loads,
        // so it must be there before the scheduler starts any work.
        host.session = SignIn();
        ASSERT_FALSE(host.session.empty());
        scheduler = std::make_unique<CStreamScheduler>(host);
        scheduler->SetStreaming(true);
        // In milliseconds, and short, so that the keep-alive of a quiet stream shows up quickly in
        // a test.
        scheduler->SetReceiveTimeout(300);
    }
    void TearDown() override {
        // Tables left over go to HTTP as the connections end.
        scheduler.reset();
        // The HTTP loads started by the reset above still need the server, so they are drained
        // before it stops.
        host.DrainSchedulers();
        if (fixture) fixture->Stop();
    }

    // Logs in as the fixture's reader and returns the session id from the cookie, or an empty
    // string when the request fails or the cookie has no session.
    std::string SignIn() {
        CNetSession net;
        auto request = net.Open({"http", "127.0.0.1", fixture->Port()}, "POST", "/main/login.jsp");
        request->AddHeader("Content-Type", "application/x-www-form-urlencoded");
        const std::string form = "reg_user=reader&reg_passwd=secret";
        if (request->Send(form.data(), form.size()) != ENetError::None) return {};
        const std::string cookie = request->Header("BMSet-Cookie");
        const size_t at = cookie.find("sessionid=");
        if (at == std::string::npos) return {};
        // The ten characters of "sessionid=" are skipped. In "sessionid=ab12; Path=/" at is 0 and
        // the semicolon is at 14, so 14 - 0 - 10 leaves the four characters "ab12". Without a
        // semicolon the length is huge and substr stops at the end of the string.
        return cookie.substr(at + 10, cookie.find(';', at) - at - 10);
    }

    // Fetches the reference copy of a frame past the scheduler, with a network session of its own,
    // so it does not count in any image's httpRuns. The result is empty when the request or the
    // read fails.
    std::string FrameByHttp(const std::string& name) {
        CNetSession net;
        auto request = net.Open({"http", "127.0.0.1", fixture->Port()}, "GET", "/cases/frame.jsp?f=" + name);
        request->AddHeader("Cookie", "sessionid=" + host.session);
        std::string body;
        if (request->Send(nullptr, 0) != ENetError::None || !request->ReadAll(body)) return {};
        return body;
    }

    // A study is identified by an address alone; without an argument it is that of m_study, which
    // Connect and Image also use by default. Both ports are the fixture's, since one server
    // answers HTTP and the websocket.
    SStreamStudy Study(const void* which = nullptr) {
        SStreamStudy study;
        study.study = which ? which : &m_study;
        study.streamKey = "1.2.826.0.1.3680043.2";
        study.scheme = "http";
        study.host = "127.0.0.1";
        study.serverPort = fixture->Port();
        study.jettyPort = fixture->Port();
        return study;
    }

    // Makes an image with a cache object of its own name. The priority is given to the image and
    // again to the task, so a test that departs from 500 passes the same value to both.
    CRefPtr<CTestImage> Image(const std::string& name, int32_t priority = 500, const void* study = nullptr) {
        CRefPtr<CCacheObject> object;
        cache->OpenCacheObject("http:127.0.0.1/study", "http://127.0.0.1/frames/" + name, "raw", object);
        return CRefPtr<CTestImage>(new CTestImage(study ? study : &m_study, name, priority, object));
    }

    // Returns a bare pointer meant to be handed to scheduler->Add. Tests that ask about a task
    // later, as with IsRunning, keep the pointer only for comparison.
    CTestReadTask* Task(const CRefPtr<CTestImage>& image, int32_t priority = 500) {
        return new CTestReadTask(image, priority, fixture->BaseUrl(), host.session);
    }

    // Registers the default study and waits until both of its streams are ready. It returns a
    // value, which rules out the ASSERT macros here, so callers have to check the result for null
    // themselves.
    CStreamScheduler::SConnection* Connect() {
        EXPECT_TRUE(scheduler->RegisterStudy(Study()));
        CStreamScheduler::SConnection* connection = scheduler->ConnectionOfStudy(&m_study);
        EXPECT_NE(connection, nullptr);
        if (connection) {
            EXPECT_TRUE(connection->WaitConnected(10s));
            // The data stream logs its readiness after the connection has
            // asked its table again; a task added before that would be asked
            // for twice, the second time at once.
            EXPECT_TRUE(host.WaitLogged("Stream: websocket is ready", 10s, 2));
        }
        return connection;
    }

    CFixtureWebSocket& Ws() { return fixture->WebSocket(); }

    // Counts all messages received so far that begin with the letter, not only those after the
    // call, so count must include earlier ones. False means the limit passed.
    bool WaitText(char first, size_t count, std::chrono::milliseconds limit = 10s) {
        return Ws().WaitFor([&] { return Ws().ReceivedTexts(first).size() >= count; }, limit);
    }

    // The order of declaration matters: members are destroyed in reverse, so the folder and the
    // cache host outlive the cache, and the stream host and the fixture outlive the scheduler.
    CTempFolder temp;
    CCacheHostDouble cacheHost;
    std::unique_ptr<CQVCacheManager> cache;
    CStreamHostDouble host;
    std::unique_ptr<CFixtureServer> fixture;
    std::unique_ptr<CStreamScheduler> scheduler;
    // Only its address is used, as the identity of the study.
    int m_study = 0;
};

TEST_F(StreamSchedulerTest, StudyListThenTheFirstRequestThenFramesEqualToHttp) {
    auto* connection = Connect();
    ASSERT_NE(connection, nullptr);
    const std::vector<std::string> names = {"DICOM/CT/CT0001_0.raw", "DICOM/CT/CT0002_0.raw", "DICOM/MR/MR0003_0.raw"};
    std::vector<CRefPtr<CTestImage>> images;
    for (const std::string& name : names) {
        images.push_back(Image(name));
        scheduler->Add(Task(images.back()));
    }
    // All three are waited for before the traffic is examined, so the list of messages below
    // covers the whole exchange of hellos and requests.
    for (auto& image : images) ASSERT_TRUE(image->WaitComplete()) << image->StreamName();

    std::vector<std::string> control;   // keep-alives and acknowledgements left out
    // Keep-alives and acknowledgements come at times that vary from run to run; without them the
    // order of the remaining control messages is fixed and can be checked by position.
    for (const auto& received : Ws().Received())
        if (received.control && received.text[0] != 'A' && received.text[0] != 'B') control.push_back(received.text);
    ASSERT_GE(control.size(), 3u);
    EXPECT_EQ(control[0], "N" + host.session + ";V2;SP");
    EXPECT_EQ(control[1], "QQ1.2.826.0.1.3680043.2") << "the study list first, with two letters Q";
    EXPECT_EQ(control[2].rfind("T2:", 0), 0u) << control[2];
    // The data stream has a hello of its own, with the letter C and the same session.
    EXPECT_EQ(Ws().ReceivedTexts('C').front(), "C" + host.session);

    for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(images[i]->httpRuns.load(), 0) << "streamed, not loaded by HTTP";
        const std::string expected = FrameByHttp(names[i]);
        // The size is checked first, because a failed reference load gives an empty string and
        // would make the comparison below meaningless.
        ASSERT_EQ(expected.size(), kFrameBytes);
        EXPECT_TRUE(images[i]->Stored() == expected) << names[i];
        EXPECT_EQ(images[i]->received.load(), kFrameBytes);
    }
    EXPECT_TRUE(scheduler->ActiveSlots().empty());
    // Every binary message was acknowledged on the control stream.
    EXPECT_FALSE(Ws().ReceivedTexts('B').empty());
}

TEST_F(StreamSchedulerTest, KeepAliveFromTheServerIsEchoedWithB) {
    ASSERT_NE(Connect(), nullptr);
    ASSERT_TRUE(Ws().SendControlText("A;12;x y"));
    ASSERT_TRUE(Ws().WaitFor(
        [&] {
            // The echo keeps everything after the first letter. The list is searched rather than
            // its first entry compared, because acknowledgements begin with B too.
            const auto texts = Ws().ReceivedTexts('B');
            return std::find(texts.begin(), texts.end(), "B;12;x y") != texts.end();
        },
        10s));
}

TEST_F(StreamSchedulerTest, AForeignSessionIdEndsTheStreamAndTheFramesComeByHttp) {
    // The server now answers the hello with another session's id, here the right one with an "x"
    // added.
    Ws().SetForeignSession(host.session + "x");
    ASSERT_TRUE(scheduler->RegisterStudy(Study()));
    auto* connection = scheduler->ConnectionOfStudy(&m_study);
    ASSERT_TRUE(host.WaitLogged("Stream: error in authentication"));
    EXPECT_FALSE(host.Logged("Stream: websocket is preparing"));
    EXPECT_FALSE(connection->WaitConnected(50ms));
    // The result of the wait is ignored on purpose: the comparison after it fails with the actual
    // state in its message.
    Ws().WaitFor([&] { return connection->State() == CStreamScheduler::kFailed; }, 10s);
    EXPECT_EQ(connection->State(), CStreamScheduler::kFailed);

    auto image = Image("DICOM/CT/CT0005_0.raw");
    // The connection has already failed when this task is added, so it has to go to HTTP directly,
    // in exactly one run.
    scheduler->Add(Task(image));
    ASSERT_TRUE(image->WaitComplete());
    EXPECT_EQ(image->httpRuns.load(), 1);
    EXPECT_TRUE(image->Stored() == FrameByHttp("DICOM/CT/CT0005_0.raw"));
}

TEST_F(StreamSchedulerTest, WithStreamingOffFramesComeByHttp) {
    scheduler->SetStreaming(false);
    // With streaming off the study is refused and no connection is made, so the server must see no
    // upgrade request at all, even after a frame was loaded.
    EXPECT_FALSE(scheduler->RegisterStudy(Study()));
    EXPECT_EQ(scheduler->ConnectionCount(), 0u);
    auto image = Image("DICOM/CT/CT0006_0.raw");
    scheduler->Add(Task(image));
    ASSERT_TRUE(image->WaitComplete());
    EXPECT_EQ(image->httpRuns.load(), 1);
    EXPECT_EQ(Ws().Upgrades(), 0u);
}

// Drives the data stream by hand: the fixture only records requests.
class StreamRecordsByHandTest : public StreamSchedulerTest {
protected:
    // Serving is switched off before the connection is made, so the request for the image is
    // recorded but no block is sent except those a test sends itself.
    void SetUp() override {
        StreamSchedulerTest::SetUp();
        Ws().SetServeRequests(false);
        connection = Connect();
        ASSERT_NE(connection, nullptr);
        image = Image("DICOM/CT/CT0010_0.raw");
        scheduler->Add(Task(image));
        // The scheduler chooses the request number and the slot, so the records can be built only
        // after its request has arrived.
        ASSERT_TRUE(Ws().WaitFor([&] { return !Ws().Requests().empty(); }, 10s));
        const SFixtureStreamRequest request = Ws().Requests().back();
        ASSERT_EQ(request.items.size(), 1u);
        number = request.number;
        slot = request.items[0].slot;
        frame = FrameByHttp("DICOM/CT/CT0010_0.raw");
        ASSERT_EQ(frame.size(), kFrameBytes);
    }
    // Builds one record: request, slot, total, offset, length and ack, each closed by a semicolon.
    // With number 2 and slot 0, Record(100, 100, "b2") gives "R2;0;131072;100;100;b2;". A negative
    // request stands for the one recorded in SetUp.
    std::string Record(uint64_t offset, uint32_t length, const std::string& ack, int request = -1) {
        return "R" + std::to_string(request < 0 ? number : request) + ";" + std::to_string(slot) + ";" +
               std::to_string(kFrameBytes) + ";" + std::to_string(offset) + ";" + std::to_string(length) + ";" + ack + ";";
    }
    // Waits for exactly this many bytes: storing too much makes the wait fail just as storing too
    // little does.
    bool WaitValid(uint32_t length) {
        return Ws().WaitFor([&] { return image->received.load() == length; }, 10s);
    }

    CStreamScheduler::SConnection* connection = nullptr;
    CRefPtr<CTestImage> image;
    int number = 0, slot = -1;
    std::string frame;
};

TEST_F(StreamRecordsByHandTest, ThreeRecordsAndOneBinaryMessageGiveOneAcknowledgement) {
    // The three lengths add up to the 300 bytes sent. The single answer carries that sum and the
    // three acks joined in record order.
    const std::string records = Record(0, 100, "a1") + Record(100, 100, "b2") + Record(200, 100, "c3");
    ASSERT_TRUE(Ws().SendData(records, frame.substr(0, 300)));
    ASSERT_TRUE(WaitValid(300));
    ASSERT_TRUE(WaitText('B', 1));
    const auto acks = Ws().ReceivedTexts('B');
    ASSERT_EQ(acks.size(), 1u);
    EXPECT_EQ(acks[0], "B" + std::to_string(slot) + ";300;a1b2c3");
    EXPECT_TRUE(image->Stored() == frame.substr(0, 300));
}

TEST_F(StreamRecordsByHandTest, ASecondRecordMessageDiscardsTheFirst) {
    // No binary message follows this record. Were it kept, the lengths would come to 250 against
    // the 50 bytes sent next, and nothing would be stored.
    ASSERT_TRUE(Ws().SendDataText(Record(0, 200, "first")));
    ASSERT_TRUE(Ws().SendData(Record(0, 50, "second"), frame.substr(0, 50)));
    ASSERT_TRUE(WaitValid(50));
    ASSERT_TRUE(WaitText('B', 1));
    EXPECT_EQ(Ws().ReceivedTexts('B').front(), "B" + std::to_string(slot) + ";50;second");
}

TEST_F(StreamRecordsByHandTest, BadRecordsAndMismatchedBinaryMessagesStoreNothing) {
    // Each record breaks one rule and would be harmless otherwise. In the second, for example,
    // 131070 + 10 is 131080, eight bytes past the total of 131072.
    const std::string bad[] = {
        "R" + std::to_string(number) + ";128;131072;0;10;x;",                      // slot outside the table
        "R" + std::to_string(number) + ";" + std::to_string(slot) + ";131072;131070;10;x;",   // past the total
        "R" + std::to_string(number) + ";" + std::to_string(slot) + ";5000000000;0;10;x;",    // beyond 4 GiB
        "R" + std::to_string(number) + ";" + std::to_string(slot) + ";131072;-1;10;x;",       // negative
        "R" + std::to_string(number) + ";" + std::to_string(slot) + ";100;0;200;x;",          // longer than the total
    };
    for (const std::string& records : bad) ASSERT_TRUE(Ws().SendData(records, frame.substr(0, 10)));
    // The lengths must add up to the binary message exactly.
    ASSERT_TRUE(Ws().SendData(Record(0, 20, "y"), frame.substr(0, 10)));
    // The pair before and here miss in both directions: 20 announced bytes against 10 sent, then
    // against 30.
    ASSERT_TRUE(Ws().SendData(Record(0, 20, "z"), frame.substr(0, 30)));
    // A binary message with no records before it is ignored.
    ASSERT_TRUE(Ws().SendData("", frame.substr(0, 10)));
    // A total that differs from the one announced first.
    ASSERT_TRUE(Ws().SendData(Record(0, 10, "ok"), frame.substr(0, 10)));
    // Messages on one stream are handled in order, so once these ten bytes are in, the bad ones
    // before them have been dealt with and stored nothing.
    ASSERT_TRUE(WaitValid(10));
    // This record is sound in itself and its length matches, so it is acknowledged; only the
    // total, 99999 against 131072, keeps its bytes from being stored.
    ASSERT_TRUE(Ws().SendData("R" + std::to_string(number) + ";" + std::to_string(slot) + ";99999;10;10;w;",
                              frame.substr(10, 10)));
    ASSERT_TRUE(host.WaitLogged("Stream: AddData size mismatch"));
    EXPECT_EQ(image->received.load(), 10u);
    ASSERT_TRUE(WaitText('B', 2));
    // One for "ok" and one for "w". The messages dropped earlier must not add a third.
    EXPECT_EQ(Ws().ReceivedTexts('B').size(), 2u) << "only messages whose records all parse and add up";
    EXPECT_TRUE(host.Logged("Stream: data records do not match the binary message"));
}

TEST_F(StreamRecordsByHandTest, GapsAskAgainAndStaleBlocksAreDropped) {
    // A block that starts after the held bytes is a gap: nothing stored, and
    // the next request asks from the held count.
    ASSERT_TRUE(Ws().SendData(Record(0, 100, "a"), frame.substr(0, 100)));
    ASSERT_TRUE(WaitValid(100));
    // Taken before the gap is made, so that the wait below sees a new request and not the one from
    // SetUp.
    const size_t before = Ws().Requests().size();
    ASSERT_TRUE(Ws().SendData(Record(500, 100, "b"), frame.substr(500, 100)));
    ASSERT_TRUE(Ws().WaitFor([&] { return Ws().Requests().size() > before; }, 10s));
    const SFixtureStreamRequest again = Ws().Requests().back();
    ASSERT_EQ(again.items.size(), 1u);
    EXPECT_EQ(again.items[0].slot, slot);
    EXPECT_EQ(again.items[0].previous, -1);
    // The held bytes are 0 to 99, so the new request starts at 100; the block at 500 left no
    // trace.
    EXPECT_EQ(again.items[0].first, 100);
    EXPECT_EQ(image->received.load(), 100u);

    // A block for the slot named only by the newest request is accepted; one
    // answering a request before the slot was first named is dropped.
    ASSERT_TRUE(Ws().SendData(Record(100, 100, "c", 1), frame.substr(100, 100)));
    // A dropped block leaves the byte count as it was, so the log line is the only sign that it
    // has been handled. Request 1 is older than the one that first named this slot.
    ASSERT_TRUE(host.WaitLogged("Stream: AddData nFirstTableRequestId > nRequestId"));
    EXPECT_EQ(image->received.load(), 100u);
    ASSERT_TRUE(Ws().SendData(Record(100, 100, "e", again.number), frame.substr(100, 100)));
    ASSERT_TRUE(WaitValid(200));
    EXPECT_TRUE(image->Stored() == frame.substr(0, 200));
}

TEST_F(StreamRecordsByHandTest, APingIsLoggedAndNotAnswered) {
    ASSERT_TRUE(Ws().SendPing(true));
    // 137 is 0x89, the final-frame bit 0x80 together with the ping opcode 9. Waiting for the line
    // makes sure the ping was read before the pongs are counted.
    ASSERT_TRUE(host.WaitLogged("Stream: unexpected single frame: 137"));
    EXPECT_EQ(Ws().Pongs(), 0u);
}

TEST_F(StreamRecordsByHandTest, QuietStreamsSendTheirOwnKeepAlive) {
    // The receive time-out is 300 ms here: both streams send "A" when quiet.
    ASSERT_TRUE(WaitText('A', 2));
    bool control = false, data = false;
    for (const auto& received : Ws().Received()) {
        // Compares the whole text, since a keep-alive the viewer sends by itself is the bare
        // letter.
        if (received.text != "A") continue;
        (received.control ? control : data) = true;
    }
    EXPECT_TRUE(control);
    EXPECT_TRUE(data);
    // Silence from the server is answered with keep-alives and does not count as a broken
    // connection.
    EXPECT_EQ(connection->State(), CStreamScheduler::kConnected);
}

TEST_F(StreamSchedulerTest, OutOfOrderStaleAndSlowBlocksStillGiveTheWholeFrame) {
    // Small blocks give the reordering something to work on: a frame of 131072 bytes would be cut
    // into 16 of them. All settings are made before the connection, so they hold from the first
    // request.
    Ws().SetBlockSize(8192);
    Ws().SetOutOfOrder(true);
    Ws().SetStaleBlocks(true);
    Ws().SetSendDelay(2ms);
    ASSERT_NE(Connect(), nullptr);
    auto image = Image("DICOM/MR/MR0007_0.raw");
    scheduler->Add(Task(image));
    ASSERT_TRUE(image->WaitComplete(60s));
    EXPECT_EQ(image->httpRuns.load(), 0);
    EXPECT_TRUE(image->Stored() == FrameByHttp("DICOM/MR/MR0007_0.raw"));
    // A block that arrives ahead of its turn is not stored, so a reordered frame cannot be
    // completed by a single request.
    EXPECT_GT(Ws().Requests().size(), 1u) << "the gaps were asked for again";
}

TEST_F(StreamSchedulerTest, ADroppedDataStreamIsRestartedAndTheFrameCompletes) {
    // The slice takes eight blocks of this size, so a stream dropped after the first leaves the
    // frame unfinished and the restart has to fetch the rest.
    Ws().SetBlockSize(16384);
    Ws().DropDataAfter(1);
    ASSERT_NE(Connect(), nullptr);
    auto image = Image("DICOM/CT/CT0011_0.raw");
    scheduler->Add(Task(image));
    ASSERT_TRUE(host.WaitLogged("Stream: retrying to connect receiving stream"));
    ASSERT_TRUE(image->WaitComplete(60s));
    EXPECT_TRUE(image->Stored() == FrameByHttp("DICOM/CT/CT0011_0.raw"));
}

TEST_F(StreamSchedulerTest, ImagesOfAConnectionThatFailsForGoodComeByHttp) {
    Ws().SetServeRequests(false);
    ASSERT_NE(Connect(), nullptr);
    auto image = Image("DICOM/CT/CT0012_0.raw");
    scheduler->Add(Task(image));
    ASSERT_TRUE(Ws().WaitFor([&] { return !Ws().Requests().empty(); }, 10s));
    // The image holds a slot of the table, so the failure below has to take it out of there and
    // not merely out of the queue.
    EXPECT_EQ(scheduler->ActiveSlots().size(), 1u);
    // The server drops the streams and refuses every new one.
    Ws().DropNextConnections(100);
    // New connections are refused before the open ones are closed; the other way round, a quick
    // restart could still get through.
    Ws().CloseAll();
    ASSERT_TRUE(image->WaitComplete(30s));
    EXPECT_EQ(image->httpRuns.load(), 1);
    EXPECT_TRUE(image->Stored() == FrameByHttp("DICOM/CT/CT0012_0.raw"));
    EXPECT_TRUE(scheduler->ActiveSlots().empty());
    // The image may come by HTTP while the connection still tries its
    // remaining starts; it ends failed once they are refused too.
    auto* connection = scheduler->ConnectionOfStudy(&m_study);
    EXPECT_TRUE(Ws().WaitFor([&] { return connection->State() == CStreamScheduler::kFailed; }, 30s))
        << "the connection's state is " << connection->State();
}

TEST_F(StreamSchedulerTest, TheSixthFailedStartLeavesTheConnectionFailed) {
    Ws().DropNextConnections(100);
    ASSERT_TRUE(scheduler->RegisterStudy(Study()));
    auto* connection = scheduler->ConnectionOfStudy(&m_study);
    // The state alone is not enough: it can read failed while the control thread is still ending.
    // Both are read under the connection's lock, so they belong to the same moment.
    auto failedAndIdle = [&] {
        std::lock_guard guard(connection->lock);
        return connection->state == CStreamScheduler::kFailed && !connection->controlThread;
    };
    ASSERT_TRUE(Ws().WaitFor(failedAndIdle, 10s));
    for (int attempt = 1; attempt <= 5; ++attempt) {
        connection->Reconnect(true);
        // The attempt number in the text keeps the rounds apart; without it the line of an earlier
        // round would satisfy the wait.
        ASSERT_TRUE(host.WaitLogged("Stream: retrying to connect sending stream (" + std::to_string(attempt) + ")"));
        ASSERT_TRUE(Ws().WaitFor(failedAndIdle, 10s));
    }
    EXPECT_FALSE(host.Logged("Stream: stop retrying to connect sending stream"));
    const uint32_t upgrades = Ws().Upgrades();
    // The five attempts are used up, so this call gives up at once. Its log line is checked
    // without waiting.
    connection->Reconnect(true);
    EXPECT_TRUE(host.Logged("Stream: stop retrying to connect sending stream"));
    EXPECT_EQ(connection->State(), CStreamScheduler::kFailed);
    EXPECT_EQ(Ws().Upgrades(), upgrades) << "no sixth attempt";
    // The first start and five retries.
    EXPECT_EQ(upgrades, 6u);
}

TEST_F(StreamSchedulerTest, RequestsArePacedEvery250MsUnlessUrgent) {
    // Time comes from the host's own clock here, so the intervals are compared in its milliseconds
    // and do not depend on the speed of the machine.
    host.drivenClock = true;
    Ws().SetServeRequests(false);
    ASSERT_NE(Connect(), nullptr);
    std::vector<CRefPtr<CTestImage>> images;
    // Normal priority: each table change wakes the sender, which waits out
    // 250 ms after its last request.
    for (int i = 1; i <= 6; ++i) {
        images.push_back(Image("DICOM/CT/CT00" + std::string(i < 10 ? "0" : "") + std::to_string(i) + "_0.raw", 500));
        scheduler->Add(Task(images.back(), 500));
        const size_t want = size_t(i);
        // Each request is awaited before the next task is added; tasks added together could share
        // one request and leave fewer intervals to measure.
        ASSERT_TRUE(Ws().WaitFor([&] { return Ws().Requests().size() >= want; }, 10s));
    }
    std::vector<uint64_t> calls = host.GateCalls();
    ASSERT_GE(calls.size(), 6u);
    for (size_t i = 1; i < calls.size(); ++i) EXPECT_GE(calls[i] - calls[i - 1], 250u) << i;

    // Urgent work (priority 530 and above) goes out without waiting.
    const size_t before = host.GateCalls().size();
    // Read before the task is added, so the difference below covers the whole time from adding to
    // sending.
    const uint64_t start = host.clock.load();
    images.push_back(Image("DICOM/CT/CT0020_0.raw", 600));
    scheduler->Add(Task(images.back(), 600));
    ASSERT_TRUE(Ws().WaitFor([&] { return host.GateCalls().size() > before; }, 10s));
    EXPECT_LT(host.GateCalls()[before] - start, 250u);
}

TEST_F(StreamSchedulerTest, ATableOf32DisplacesItsLowestEntryForAHigherTask) {
    Ws().SetServeRequests(false);
    ASSERT_NE(Connect(), nullptr);
    std::vector<CRefPtr<CTestImage>> images;
    std::vector<CTestReadTask*> tasks;
    // Priorities run from 300 to 331 and fill the table exactly, with tasks[0] as the lowest
    // entry. No request is served, so no slot becomes free by itself.
    for (int i = 0; i < 32; ++i) {
        images.push_back(Image("DICOM/CT/CT00" + std::to_string(10 + i) + "_0.raw", 300 + i));
        tasks.push_back(Task(images.back(), 300 + i));
        scheduler->Add(tasks.back());
    }
    EXPECT_EQ(scheduler->ActiveSlots().size(), 32u);
    // Equal to the lowest: waits in the queue.
    images.push_back(Image("DICOM/MR/MR0001_0.raw", 300));
    CTestReadTask* equal = Task(images.back(), 300);
    scheduler->Add(equal);
    // A task has to be higher than the lowest entry to displace it; 300 against 300 is not enough.
    EXPECT_FALSE(scheduler->IsRunning(equal));
    EXPECT_TRUE(scheduler->IsRunning(tasks[0]));
    // Higher: takes the lowest entry's place, which goes back to the queue.
    images.push_back(Image("DICOM/MR/MR0002_0.raw", 400));
    CTestReadTask* higher = Task(images.back(), 400);
    scheduler->Add(higher);
    EXPECT_TRUE(scheduler->IsRunning(higher));
    EXPECT_FALSE(scheduler->IsRunning(tasks[0]));
    // The displaced image is told that the stream no longer serves it, although its task stays
    // with the scheduler.
    EXPECT_FALSE(images[0]->streamServed.load());
    EXPECT_EQ(scheduler->ActiveSlots().size(), 32u);
    // 32 in the table and two in the queue: the task of equal priority and the displaced one.
    EXPECT_EQ(scheduler->Count(kTaskMaskAll, 0), 34);
    // Active entries are ordered by priority, highest first.
    const auto slots = scheduler->ActiveSlots();
    // 400 is above the highest of the first 32, which is 331, so the newcomer leads the list
    // although it came last.
    EXPECT_EQ(scheduler->Entry(slots.front()).task, higher);
    for (auto& image : images) EXPECT_EQ(image->httpRuns.load(), 0);

    // Cancelling everything clears the table; nothing goes to HTTP.
    scheduler->CancelAll(kTaskMaskAll, 0);
    // Being cancelled differs from losing the connection: the entries are not passed on to HTTP,
    // and the queued tasks go as well.
    EXPECT_TRUE(scheduler->ActiveSlots().empty());
    EXPECT_EQ(scheduler->Count(kTaskMaskAll, 0), 0);
}

TEST_F(StreamSchedulerTest, AWholeCachedObjectCompletesWithoutARequest) {
    // With no request served, the stream cannot be what completes the image.
    Ws().SetServeRequests(false);
    ASSERT_NE(Connect(), nullptr);
    auto image = Image("DICOM/CT/CT0030_0.raw");
    CCacheObject* object = image->StreamCacheObject();
    // The object is given a total of 16 bytes and then extended to all 16, which makes it whole.
    // The bytes themselves do not matter, as only completion is checked.
    ASSERT_TRUE(object->AllocateMapping(16, true));
    uint8_t* view = object->MapView();
    ASSERT_NE(view, nullptr);
    object->Extend(16);
    object->ReleaseView();
    scheduler->Add(Task(image));
    ASSERT_TRUE(image->WaitComplete());
    EXPECT_TRUE(scheduler->ActiveSlots().empty());
    EXPECT_TRUE(Ws().Requests().empty());
}

}   // namespace

namespace {

// A server's stream opened before any study: it comes up without a study,
// the study that registers later joins it without a second connect, and an
// image task of that study is streamed at once. With streaming off nothing
// is opened.
TEST_F(StreamSchedulerTest, APreparedServerStreamIsUpBeforeItsFirstStudy) {
    // -1 means that there is no connection for this server, as opposed to one in some state.
    EXPECT_EQ(scheduler->ServerState(Study()), -1);
    ASSERT_TRUE(scheduler->PrepareServer(Study()));
    // The state is asked for by server, because no study leads to the connection yet.
    ASSERT_TRUE(Ws().WaitFor([&] { return scheduler->ServerState(Study()) == CStreamScheduler::kConnected; }, 10s));
    EXPECT_EQ(scheduler->ConnectionCount(), 1u);
    EXPECT_EQ(scheduler->ConnectionOfStudy(&m_study), nullptr) << "no study joined yet";
    const uint32_t upgrades = Ws().Upgrades();

    ASSERT_TRUE(scheduler->RegisterStudy(Study()));
    EXPECT_EQ(scheduler->ConnectionCount(), 1u);
    // An unchanged number of upgrades shows that registering opened neither a new control stream
    // nor a new data stream.
    EXPECT_EQ(Ws().Upgrades(), upgrades) << "the study joined the open stream";
    auto image = Image("DICOM/CT/CT0005_0.raw");
    scheduler->Add(Task(image));
    ASSERT_TRUE(image->WaitComplete());
    EXPECT_EQ(image->httpRuns.load(), 0);
    EXPECT_TRUE(image->Stored() == FrameByHttp("DICOM/CT/CT0005_0.raw"));

    scheduler->SetStreaming(false);
    SStreamStudy other = Study();
    // Another port makes this a different server, so the stream that is already open cannot answer
    // for it and -1 shows that nothing was opened.
    other.jettyPort = 1;
    EXPECT_FALSE(scheduler->PrepareServer(other));
    EXPECT_EQ(scheduler->ServerState(other), -1);
}

}  // namespace
