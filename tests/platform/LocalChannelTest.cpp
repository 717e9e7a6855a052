/*
 * Tests the framed message channel between the viewer and local client programs, and the lock file
 * beside it. The reader tests feed encoded bytes to a CChannelFrameReader; the server tests run a
 * CLocalChannelServer on a socket in a temporary directory and talk to it through clients or raw
 * bytes. The fixture's handler records the frames and pending replies under one mutex, and WaitFor
 * blocks the test until enough have come in. A server has to Bind before clients can connect and
 * Start before its handler is called.
 */
#include "platform/LocalChannel.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/LockFile.h"

namespace {

// Encodes a frame with an empty payload and then overwrites the four length bytes at offset 12,
// lowest byte first, so the header can promise a payload that is not there. A length of 10 is
// written as 0A 00 00 00.
std::string RequestHeader(uint32_t kind, uint32_t arg, uint32_t length) {
    SChannelFrame f;
    f.kind = kind;
    f.argument = arg;
    std::string bytes = EncodeChannelFrame(f);
    for (int i = 0; i < 4; ++i) bytes[12 + i] = static_cast<char>((length >> (8 * i)) & 0xFF);
    return bytes;
}

// Encodes three frames into one stream and cuts it at different sizes, since a stream socket keeps
// no message boundaries. The last frame carries the largest payload a request may have.
TEST(ChannelFrameReader, RoundTripInPiecesOfAnySize) {
    std::string stream;
    SChannelFrame show{kFrameShowViewer, 0, ""};
    // The explicit count of 10 keeps the zero byte inside the text; built from the literal alone,
    // the string would end after "open".
    SChannelFrame copy{kFrameCopyData, 7, std::string("open\0study", 10)};
    SChannelFrame dde{kFrameDdeExecute, 0, std::string(kChannelMaxPayload, 'x')};
    for (const auto& f : {show, copy, dde}) stream += EncodeChannelFrame(f);
    // Pieces of 1 and 3 bytes split the headers themselves, while the last size hands over all
    // three frames in a single Feed.
    for (size_t piece : {size_t{1}, size_t{3}, size_t{16}, size_t{4096}, stream.size()}) {
        CChannelFrameReader reader;
        std::vector<SChannelFrame> got;
        for (size_t at = 0; at < stream.size(); at += piece) {
            reader.Feed(stream.data() + at, std::min(piece, stream.size() - at));
            // Next is called until it has no more whole frames, because one piece may complete
            // several of them or none.
            SChannelFrame f;
            while (reader.Next(f) == CChannelFrameReader::kFrame) got.push_back(f);
        }
        ASSERT_EQ(got.size(), 3u) << piece;
        EXPECT_EQ(got[1].argument, 7u);
        EXPECT_EQ(got[1].payload, copy.payload);
        EXPECT_EQ(got[2].payload.size(), kChannelMaxPayload);
        EXPECT_FALSE(reader.Failed());
    }
}

// Each case has to fail on the header alone or even earlier: the single byte "X" is refused
// without waiting for a whole header, and the two oversized lengths are refused although none of
// their payload follows.
TEST(ChannelFrameReader, RefusesBadFrames) {
    struct SCase {
        const char* name;
        std::string bytes;
        const char* error;
    } cases[] = {
        {"wrong magic", "HTTP/1.1 200", "not a channel frame"},
        {"wrong magic early", "X", "not a channel frame"},
        {"unknown kind", RequestHeader(9, 0, 0), "unknown request kind"},
        {"kind 0", RequestHeader(0, 0, 0), "unknown request kind"},
        {"too large", RequestHeader(kFrameCopyData, 0, kChannelMaxPayload + 1), "request too large"},
        {"huge length", RequestHeader(kFrameDdeExecute, 0, 0xFFFFFFFFu), "request too large"},
        {"payload on show", RequestHeader(kFrameShowViewer, 0, 1) + "x", "unexpected payload"},
    };
    for (const auto& c : cases) {
        CChannelFrameReader reader;
        reader.Feed(c.bytes.data(), c.bytes.size());
        SChannelFrame f;
        EXPECT_EQ(reader.Next(f), CChannelFrameReader::kError) << c.name;
        EXPECT_EQ(reader.Error(), c.error) << c.name;
        // A failed reader stays failed: nothing after the fault is taken.
        const std::string good = EncodeChannelFrame({kFrameShowViewer, 0, ""});
        reader.Feed(good.data(), good.size());
        EXPECT_EQ(reader.Next(f), CChannelFrameReader::kError) << c.name;
    }
    // A header that promises 10 bytes with none behind it is incomplete, not wrong, so the reader
    // asks for more instead of failing.
    CChannelFrameReader partial;
    const std::string header = RequestHeader(kFrameCopyData, 0, 10);
    partial.Feed(header.data(), header.size());
    SChannelFrame f;
    EXPECT_EQ(partial.Next(f), CChannelFrameReader::kNeedMore);
}

// A connection that writes any bytes (the client writes good frames only)
// and reads what comes back until the viewer closes it.
std::vector<SChannelFrame> SendRawBytes(const std::filesystem::path& socket, const std::string& bytes) {
    // The list stays empty both when the connection or the write fails and when nothing comes
    // back, so callers check the number of frames first.
    std::vector<SChannelFrame> frames;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Copying at most one byte less than the field into the zeroed address keeps the path
    // terminated; a longer path would be cut.
    std::strncpy(addr.sun_path, socket.c_str(), sizeof addr.sun_path - 1);
    // MSG_NOSIGNAL turns a write to a closed connection into an error return, where SIGPIPE would
    // end the whole test program. A short write counts as a failure too.
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size())) {
        if (fd >= 0) ::close(fd);
        return frames;
    }
    CChannelFrameReader reader;
    char buffer[4096];
    ssize_t n;
    // The loop ends when the server closes the connection (0) or on an error (-1). There is no
    // timeout, so a caller relies on the server hanging up.
    while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) {
        reader.Feed(buffer, static_cast<size_t>(n));
        SChannelFrame frame;
        while (reader.Next(frame) == CChannelFrameReader::kFrame) frames.push_back(frame);
    }
    ::close(fd);
    return frames;
}

// Gives each test its own directory and socket path, and collects what the server hands to the
// handler. m_mutex guards m_frames and m_replies while the server may still deliver; the tests
// read m_frames without it only once the frames they expect are in.
class LocalChannelServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char dir[] = "/tmp/qvchannelXXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_dir = dir;
        m_socket = m_dir / "viewer.sock";
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    // Waits until `count` frames have arrived.
    void WaitFor(size_t count) {
        // The count covers the whole test, not the time since the last call, because m_frames is
        // never cleared. Frames that came in before the call count as well, so no wake-up can be
        // missed.
        std::unique_lock lock(m_mutex);
        m_cv.wait(lock, [&] { return m_frames.size() >= count; });
    }
    // The handler captures the fixture, so a server must be gone before the fixture is; each test
    // keeps its server local to its body for that.
    CLocalChannelServer::FrameHandler Handler() {
        return [this](const SChannelFrame& f, std::shared_ptr<CChannelReply> reply) {
            std::lock_guard lock(m_mutex);
            m_frames.push_back(f);
            // Only execute requests bring a reply object. Holding it here keeps the request open
            // until a test answers it or lets go of it.
            if (reply) m_replies.push_back(std::move(reply));
            m_cv.notify_all();
        };
    }

    std::filesystem::path m_dir, m_socket;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<SChannelFrame> m_frames;
    std::vector<std::shared_ptr<CChannelReply>> m_replies;
};

// Bind alone already lets clients connect and write; Start then delivers what was waiting ahead of
// anything sent later.
TEST_F(LocalChannelServerTest, FramesSentBeforeStartArriveInOrder) {
    CLocalChannelServer server;
    std::string error;
    ASSERT_TRUE(server.Bind(m_socket, error)) << error;
    struct stat st {};
    ASSERT_EQ(stat(m_socket.c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Clients connected before the server runs wait in the backlog.
    ASSERT_TRUE(SendChannelFrame(m_socket, {kFrameCopyData, 1, "first"}));
    ASSERT_TRUE(SendChannelFrame(m_socket, {kFrameShowViewer, 0, ""}));
    server.Start(Handler());
    ASSERT_TRUE(SendChannelFrame(m_socket, {kFrameDdeExecute, 0, "[open(\"x\")]"}));
    WaitFor(3);
    EXPECT_EQ(m_frames[0].payload, "first");
    EXPECT_EQ(m_frames[1].kind, static_cast<uint32_t>(kFrameShowViewer));
    EXPECT_EQ(m_frames[2].payload, "[open(\"x\")]");
    // One byte over the request limit makes the send fail while the server is still running.
    EXPECT_FALSE(SendChannelFrame(m_socket, {kFrameCopyData, 0, std::string(kChannelMaxPayload + 1, 'a')}));
    server.Stop();
    // Stop removes the socket file, so the next client has nothing to connect to.
    EXPECT_FALSE(std::filesystem::exists(m_socket));
    EXPECT_FALSE(SendChannelFrame(m_socket, {kFrameShowViewer, 0, ""}));
}

// The user check is tested directly with the own id and the next one, then end to end with a
// forked child that changes its user. The second part needs root.
TEST_F(LocalChannelServerTest, OtherUsersAreRefused) {
    EXPECT_TRUE(ChannelPeerAllowed(static_cast<uint32_t>(getuid())));
    EXPECT_FALSE(ChannelPeerAllowed(static_cast<uint32_t>(getuid()) + 1));
    if (getuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
    CLocalChannelServer server;
    std::string error;
    ASSERT_TRUE(server.Bind(m_socket, error)) << error;
    server.Start(Handler());
    // Opened up only for this test, so the other user can reach the socket at all.
    chmod(m_dir.c_str(), 0777);
    chmod(m_socket.c_str(), 0777);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit on each path, so it never returns into the test framework or
    // runs TearDown, which would delete the directory the parent still uses.
    if (child == 0) {
        // The group has to change first: once the process has given up root, setgid would no
        // longer be allowed.
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
        // The write may fail or not, depending on how soon the refusal closed
        // the connection; the refusal itself is there to read.
        CChannelClient client;
        if (!client.Connect(m_socket)) _exit(3);
        client.Send({kFrameCopyData, 0, "from another user"});
        SChannelFrame answer;
        if (client.Receive(answer, 10000) != CChannelClient::kReceived) _exit(4);
        // A refusal has the form of a failed answer: a reply frame with argument 0 and the reason
        // as its payload.
        const bool refused = answer.kind == kFrameReply && answer.argument == 0 &&
                             answer.payload == "refused: the viewer talks to programs of its own user only";
        _exit(refused ? 0 : 5);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "2 setuid, 3 connect, 4 no answer, 5 not the refusal";
    // Connections are served in order: once ours arrived, the other was handled.
    ASSERT_TRUE(SendChannelFrame(m_socket, {kFrameShowViewer, 0, ""}));
    WaitFor(1);
    // Exactly one frame means that the other user's request never reached the handler; it shows up
    // only in the refused count.
    ASSERT_EQ(m_frames.size(), 1u);
    EXPECT_EQ(m_frames[0].kind, static_cast<uint32_t>(kFrameShowViewer));
    EXPECT_EQ(server.RefusedCount(), 1);
}

// For each case a second thread plays the viewer and answers, while this thread blocks in
// SendChannelRequest until the answer or its absence is known.
TEST_F(LocalChannelServerTest, ExecuteStringsGetTheirAnswer) {
    CLocalChannelServer server;
    std::string error;
    ASSERT_TRUE(server.Bind(m_socket, error)) << error;
    server.Start(Handler());
    struct SAnswerCase {
        const char* name;
        // How the viewer answers: 1 success, 0 failure, -1 lets go of the reply unanswered.
        int answer;
        std::string text;
        EChannelRequestResult expected;
    };
    const SAnswerCase cases[] = {
        {"success", 1, "", kAnswered},
        {"failure with its text", 0, "Invalid study file", kAnswered},
        {"dropped unanswered", -1, "", kNoAnswer},
    };
    // Counts the finished requests, so that WaitFor(seen + 1) waits for the frame of the current
    // case and is not satisfied by earlier ones.
    size_t seen = 0;
    for (const SAnswerCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The viewer's side answers from another thread once the request arrived.
        std::thread viewer([&] {
            WaitFor(seen + 1);
            std::shared_ptr<CChannelReply> reply;
            {
                std::lock_guard lock(m_mutex);
                // The handler stores frame and reply under the same lock, so the reply is present
                // once the frame has been counted. Earlier cases took theirs out, which leaves
                // this one as the last.
                reply = std::move(m_replies.back());
                m_replies.pop_back();
            }
            // With -1 nothing is sent, and the last reference to the reply ends with this thread's
            // function; the requester then gets kNoAnswer.
            if (c.answer >= 0) {
                EXPECT_TRUE(reply->Send(c.answer == 1, c.text));
                EXPECT_FALSE(reply->Send(true, "")) << "only the first answer is sent";
            }
        });
        SChannelFrame answer;
        EXPECT_EQ(SendChannelRequest(m_socket, {kFrameDdeExecute, 0, "[open(\"x\")]"}, answer, 60000), c.expected);
        // The thread reads seen and the case by reference, so it must have ended before seen
        // changes.
        viewer.join();
        ++seen;
        if (c.expected != kAnswered) continue;
        EXPECT_EQ(answer.argument, c.answer == 1 ? 1u : 0u);
        EXPECT_EQ(answer.payload, c.text);
    }
    // Other frames carry no reply, and a request whose viewer is gone finds none.
    ASSERT_TRUE(SendChannelFrame(m_socket, {kFrameShowViewer, 0, ""}));
    WaitFor(seen + 1);
    // The show frame is the fourth frame and added no reply; the three earlier replies were each
    // taken out by their case.
    EXPECT_TRUE(m_replies.empty());
    server.Stop();
    SChannelFrame answer;
    EXPECT_EQ(SendChannelRequest(m_socket, {kFrameDdeExecute, 0, "x"}, answer, 1000), kNoViewer);
}

// A partner stays connected: what the viewer sends reaches it (by number or
// as one of all partners), never a connection that only asked to be shown.
TEST_F(LocalChannelServerTest, PartnersStayConnectedAndHearTheViewer) {
    CLocalChannelServer server;
    std::string error;
    ASSERT_TRUE(server.Bind(m_socket, error)) << error;
    server.Start(Handler());
    EXPECT_FALSE(server.HasPartner());
    CChannelClient first, second, shower;
    ASSERT_TRUE(first.Connect(m_socket));
    ASSERT_TRUE(first.Send({kFrameCopyData, 1, "<first/>"}));
    // Waiting before the next client connects fixes the order: m_frames[0] belongs to first and
    // m_frames[1] to second.
    WaitFor(1);
    ASSERT_TRUE(second.Connect(m_socket));
    ASSERT_TRUE(second.Send({kFrameCopyData, 1, "<second/>"}));
    WaitFor(2);
    ASSERT_TRUE(shower.Connect(m_socket));
    ASSERT_TRUE(shower.Send({kFrameShowViewer, 0, ""}));
    WaitFor(3);
    // The server's number for the connection comes with each frame, and it is the address
    // SendToPartner expects.
    const int firstNumber = m_frames[0].connection;
    EXPECT_NE(firstNumber, m_frames[1].connection);
    EXPECT_TRUE(server.HasPartner());

    ASSERT_TRUE(server.SendToPartner(firstNumber, {kFrameCopyData, 1, "to the first"}));
    // -1 addresses all partners. Four times the request limit still passes, because what the
    // viewer sends is bounded by kChannelMaxReplyPayload instead.
    ASSERT_TRUE(server.SendToPartner(-1, {kFrameCopyData, 1, std::string(kChannelMaxPayload * 4, 'a')}));
    SChannelFrame got;
    ASSERT_EQ(first.Receive(got, 10000), CChannelClient::kReceived);
    EXPECT_EQ(got.payload, "to the first");
    ASSERT_EQ(first.Receive(got, 10000), CChannelClient::kReceived);
    EXPECT_EQ(got.payload.size(), kChannelMaxPayload * 4) << "replies may be larger than requests";
    ASSERT_EQ(second.Receive(got, 10000), CChannelClient::kReceived);
    EXPECT_EQ(got.payload.size(), kChannelMaxPayload * 4) << "the first's own message went to it alone";
    // The show request's connection is no partner: it hears nothing and is let go.
    EXPECT_EQ(shower.Receive(got, 10000), CChannelClient::kClosed);
    // No connection has the number 99, so there is nobody to send to. The next call fails on size,
    // one byte over the limit for outgoing payloads.
    EXPECT_FALSE(server.SendToPartner(99, {kFrameCopyData, 1, "nobody"}));
    EXPECT_FALSE(server.SendToPartner(-1, {kFrameCopyData, 1, std::string(kChannelMaxReplyPayload + 1, 'a')}));
}

// Bytes that are not frames, and a partner that never reads what it is sent,
// end their connection; the first hears why.
TEST_F(LocalChannelServerTest, BadFramesAreRefusedAndDeafPartnersDropped) {
    CLocalChannelServer server;
    std::string error;
    ASSERT_TRUE(server.Bind(m_socket, error)) << error;
    server.Start(Handler());
    struct SCase {
        const char* name;
        std::string bytes;
        const char* refusal;
    } cases[] = {
        {"not a frame", "GET / HTTP/1.1\r\n\r\n", "refused: not a channel frame"},
        {"too large", RequestHeader(kFrameCopyData, 0, kChannelMaxPayload + 1), "refused: request too large"},
        {"unknown kind", RequestHeader(77, 0, 0), "refused: unknown request kind"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        // SendRawBytes returns once the server has closed the connection, so a single entry shows
        // both that the refusal came and that nothing followed it. Its text is the reader's error
        // behind "refused: ".
        const std::vector<SChannelFrame> answers = SendRawBytes(m_socket, c.bytes);
        ASSERT_EQ(answers.size(), 1u) << "one refusal, then the connection ends";
        EXPECT_EQ(answers[0].kind, static_cast<uint32_t>(kFrameReply));
        EXPECT_EQ(answers[0].argument, 0u);
        EXPECT_EQ(answers[0].payload, c.refusal);
    }
    EXPECT_TRUE(m_frames.empty());

    // Sending one data frame makes this client a partner; it then never calls Receive, so the
    // messages for it pile up.
    CChannelClient deaf;
    ASSERT_TRUE(deaf.Connect(m_socket));
    ASSERT_TRUE(deaf.Send({kFrameCopyData, 1, "<getstate/>"}));
    WaitFor(1);
    const SChannelFrame big{kFrameCopyData, 1, std::string(kChannelMaxReplyPayload, 'x')};
    int taken = 0;
    while (taken < 64 && server.SendToPartner(-1, big)) ++taken;
    EXPECT_LT(taken, 64) << "the viewer stops holding messages for a partner that does not read";
    // It refuses only once one more frame would pass what it may hold; how much the
    // socket has taken off the queue by then varies, so more may have been taken.
    EXPECT_GE(taken, 1);
    // At most the taken frames were still held when the next was refused, so taken + 1 of them
    // must exceed the limit. With frames of 10 and a limit of 35, the fourth would make 40, so at
    // least 3 were taken and 4 * 10 > 35.
    EXPECT_GT(static_cast<size_t>(taken + 1) * EncodeChannelFrame(big).size(), kChannelMaxPending);
}

// A partner that stops reading fills only its own queue: another partner
// still hears the viewer at once, and the viewer's stop (its exit) does not
// wait for the deaf one.
TEST_F(LocalChannelServerTest, ADeafPartnerHoldsUpNeitherTheOthersNorTheStop) {
    // Held by pointer so that the destructor can run inside the measured time below.
    auto server = std::make_unique<CLocalChannelServer>();
    std::string error;
    ASSERT_TRUE(server->Bind(m_socket, error)) << error;
    server->Start(Handler());
    CChannelClient deaf, listener;
    ASSERT_TRUE(deaf.Connect(m_socket));
    ASSERT_TRUE(deaf.Send({kFrameCopyData, 1, "<deaf/>"}));
    WaitFor(1);
    ASSERT_TRUE(listener.Connect(m_socket));
    ASSERT_TRUE(listener.Send({kFrameCopyData, 1, "<listener/>"}));
    WaitFor(2);
    const int deafNumber = m_frames[0].connection, listenerNumber = m_frames[1].connection;
    const SChannelFrame big{kFrameCopyData, 1, std::string(kChannelMaxReplyPayload, 'x')};
    int taken = 0;
    while (taken < 64 && server->SendToPartner(deafNumber, big)) ++taken;
    EXPECT_LT(taken, 64) << "the deaf partner's queue is bounded";
    // The deaf partner's queue is full during all three rounds, so a server that blocked on it
    // would miss the deadline of the first Receive.
    for (int round = 0; round < 3; ++round) {
        const std::string text = "heard " + std::to_string(round);
        ASSERT_TRUE(server->SendToPartner(listenerNumber, {kFrameCopyData, 1, text}));
        SChannelFrame got;
        ASSERT_EQ(listener.Receive(got, 5000), CChannelClient::kReceived) << round;
        EXPECT_EQ(got.payload, text);
    }
    // Times Stop and the destructor together while the deaf partner is still connected with unread
    // messages.
    const auto stopping = std::chrono::steady_clock::now();
    server->Stop();
    server.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, std::chrono::seconds(2)) << "the stop never waits on it";
}

// Two lock objects in the same process exclude each other just as two programs would, and Release
// makes the file free at once.
TEST_F(LocalChannelServerTest, LockFileIsExclusiveUntilReleased) {
    const auto path = m_dir / "viewer.lock";
    CLockFile first, second;
    EXPECT_EQ(first.TryTake(path), CLockFile::kTaken);
    EXPECT_EQ(second.TryTake(path), CLockFile::kHeldElsewhere);
    first.Release();
    EXPECT_EQ(second.TryTake(path), CLockFile::kTaken);
    // A lock file that cannot be created, here for want of its directory, is reported apart from
    // one that is held by somebody else.
    EXPECT_EQ(first.TryTake(m_dir / "missing" / "viewer.lock"), CLockFile::kFailed);
}

}  // namespace
