// The collaboration connection between the link and the outlets: batches
// leave as one link frame, received packets are filtered and queued by the
// session's state, held frames wait for the initial state, captured streams
// play back, and messages raised by a command are shown after it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <stdexcept>
#include <memory>
#include <string>
#include <vector>

#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/StreamSocket.h>

#include "platform/MessageQueue.h"
#include "platform/Window.h"
#include "settings/AppMessages.h"
#include "stream/CollabConnection.h"
#include "stream/CollabOutlet.h"

namespace {

// Runs a CCollabConnection against doubles on both sides: the fixture is its host and owns its
// message window, CAppDouble gives the session's answers and logs the calls made to it, and
// recording outlets log the frames delivered. Bytes come in over a loopback socket, which needs
// messages pumped, or through Receive, which hands a packet over directly. A test sets the
// application's state first, sends or receives, and then compares the logs as text. The helpers at
// the top build the wire format, with numbers stored low byte first.
std::string U32(uint32_t v) {
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i) bytes[size_t(i)] = char((v >> (8 * i)) & 0xFF);
    return bytes;
}
// A frame is one id byte, four length bytes and the body, so the body starts at offset 5.
// OutletFrame(7, "a") gives the six bytes 07 01 00 00 00 61. The length leaves the five header
// bytes out.
std::string OutletFrame(uint8_t id, const std::string& body) { return std::string(1, char(id)) + U32(uint32_t(body.size())) + body; }
// A frame of id 15 whose body is exactly five bytes, a zero and the peer's number: Marker(9) is 0F
// 05 00 00 00 00 09 00 00 00. It tells who sent the frames after it, and is not passed to an
// outlet.
std::string Marker(int peer) { return OutletFrame(15, std::string(1, '\0') + U32(uint32_t(peer))); }
// Adds the closing zero byte that a sent text carries as part of its body.
std::string Text(const std::string& word) { return CCollabOutlet::FieldText(word) + std::string(1, '\0'); }

// The application side as the session would give it, with its answers set
// by the test.
struct CAppDouble : ICollabApplication {
    // With these defaults a received frame goes straight to its outlet, so a test sets only what
    // it wants to differ. -1 awaits no peer, and own is the number the link frames carry behind
    // their length.
    int session = 3, join = 4, awaited = -1, own = 7;
    bool control = true, sending = false, echo = false;
    int playbacks = 0;
    std::set<int> peers;
    std::vector<std::string> calls;
    // Matches a frame of outlet 3 whose body starts with the word's field, so further fields may
    // follow. Asking for more than five bytes first keeps the subtraction from wrapping and makes
    // sure that there is a body.
    static bool FirstField(const uint8_t* frame, uint32_t n, const std::string& word) {
        return n > 5 && frame[0] == 3 && std::string(reinterpret_cast<const char*>(frame) + 5, n - 5).rfind(CCollabOutlet::FieldText(word), 0) == 0;
    }
    int SessionState() override { return session; }
    int JoinState() override { return join; }
    // The connection writes this state as well as reading it: the start of the initial state moves
    // join from 2 to 3.
    void SetJoinState(int state) override { join = state; }
    int AwaitedPeer() override { return awaited; }
    int OwnPeerId() override { return own; }
    bool IsPeer(int id) override { return peers.count(id) != 0; }
    bool AwaitingApproval() override { return approval; }
    // The frames that run while an approval is awaited: the invitation on outlet 3, and whatever
    // has a body on outlet 6.
    bool IsSetupFrame(const uint8_t* f, uint32_t n) override {
        return FirstField(f, n, "invitingmessage") || (n > 5 && f[0] == 6);
    }
    bool approval = false;
    bool IsVersionFrame(const uint8_t* f, uint32_t n) override { return FirstField(f, n, "version"); }
    bool IsInitDataStart(const uint8_t* f, uint32_t n) override { return FirstField(f, n, "initdatastart"); }
    bool HoldsControl() override { return control; }
    bool SendSwitch() override { return sending; }
    bool LocalEcho() override { return echo; }
    // The bytes are taken by length, so zero bytes inside the frames survive into the log.
    void RelayToPeer(int peer, const uint8_t* bytes, uint32_t n) override {
        calls.push_back("relay " + std::to_string(peer) + " " + std::string(reinterpret_cast<const char*>(bytes), n));
    }
    void OnConnected(int peer) override { calls.push_back("up " + std::to_string(peer)); }
    void OnDisconnected(int reason) override { calls.push_back("down " + std::to_string(reason)); }
    // Keeps the running sum and the single steps: a sum of 0 alone would not show whether a stop
    // came twice or not at all.
    void ChangePlaybackCount(int delta) override {
        playbacks += delta;
        calls.push_back("playback " + std::to_string(delta));
    }
};

// Every frame an outlet receives, as "id peer body".
struct CRecordingOutlet : CCollabOutlet {
    // Holds the log by reference, so the log has to outlive the outlet.
    CRecordingOutlet(CCollabConnection& connection, uint8_t id, std::vector<std::string>& log)
        : CCollabOutlet(connection), m_id(id), m_log(log) {}
    uint8_t GetOutletId() const override { return m_id; }
    void OnReceive(const uint8_t* body, uint32_t length, int peer) override {
        m_log.push_back(std::to_string(m_id) + " " + std::to_string(peer) + " " +
                        std::string(reinterpret_cast<const char*>(body), length));
        // Runs after the entry is written, so a hook finds its own frame already in the log and
        // acts while the connection is still delivering it.
        if (onReceive) onReceive();
    }
    std::function<void()> onReceive;
    uint8_t m_id;
    std::vector<std::string>& m_log;
};

class CollabConnectionTest : public ::testing::Test, public ICollabHost {
protected:
    CollabConnectionTest() {
        WNDCLASS wc;
        // A window class stays registered for the process, so the first test registers it and the
        // later ones find it.
        if (!GetClassInfo("CollabTestWnd", &wc)) {
            wc.lpfnWndProc = &CollabConnectionTest::Proc;
            wc.lpszClassName = "CollabTestWnd";
            RegisterClass(&wc);
        }
        // The window exists before the connection is made, so CollabMessageWindow has a real
        // handle to give from the start.
        m_hwnd = CreateWindowEx(0, "CollabTestWnd", "", WS_POPUP, 0, 0, 0, 0, nullptr, 0, nullptr);
        connection = CCollabConnection::Create(*this);
        // Proc finds the connection through this pointer; until it is set, messages go to the
        // default handling.
        SetWindowLongPtr(m_hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(connection.get()));
        connection->SetApplication(&app);
        // Ids 15 and 99 get no outlet on purpose: 15 is the marker's, and 99 serves as the unknown
        // outlet.
        for (uint8_t id : {2, 3, 5, 6, 7, 255}) outlets.push_back(std::make_unique<CRecordingOutlet>(*connection, id, received));
    }
    // The outlets were built on the connection, so they go before it. Frames still queued for the
    // window carry a malloc'ed buffer in wParam; they are taken out and freed here, not
    // dispatched, since the connection that would handle them is gone.
    ~CollabConnectionTest() override {
        outlets.clear();
        connection.reset();
        MSG m;
        while (PeekMessage(&m, m_hwnd, 0, 0, PM_REMOVE)) {
            if (m.message == appmsg::kCollabFrame) std::free(reinterpret_cast<void*>(m.wParam));
        }
        // The window still holds the old connection pointer, but Proc uses it for messages from
        // WM_APP up, and the ones sent by the destruction lie below that.
        DestroyWindow(m_hwnd);
    }
    // Throws for an id without an outlet, so a wrong number in a test fails there and gives no bad
    // reference.
    CRecordingOutlet& Outlet(uint8_t id) {
        for (auto& outlet : outlets)
            if (outlet->GetOutletId() == id) return *outlet;
        throw std::runtime_error("no outlet");
    }

    HWND CollabMessageWindow() override { return m_hwnd; }
    // Adds " (parented)" when the box would have a parent window; the expected texts lack it, so
    // they also check that the boxes come without one.
    void ShowCollabMessage(const std::string& text, const std::string& caption, int, bool noParent) override {
        boxes.push_back(caption + ": " + text + (noParent ? "" : " (parented)"));
    }
    void LogCollabLine(const std::string&) override {}

    static LRESULT Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
        auto* target = reinterpret_cast<CCollabConnection*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
        // The connection's own messages start at WM_APP; the rest keeps the default handling.
        if (target && msg >= WM_APP) return target->HandleAppMessage(msg, wParam, lParam);
        return DefWindowProc(hwnd, msg, wParam, lParam);
    }
    // Pumps one message at a time and checks the condition before each, so it stops as soon as the
    // condition holds and leaves later messages queued. The ten seconds limit one wait for a
    // message, not the whole call; a quiet queue ends it with false.
    bool WaitUntil(const std::function<bool()>& done) {
        while (!done()) {
            MSG m;
            if (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
                DispatchMessage(&m);
                continue;
            }
            if (!WaitMessageTimeout(10000)) return false;
        }
        return true;
    }
    // Builds what the link would hand over, the sender's number and then the frames, without the
    // length in front. The buffer comes from malloc and is the connection's after the call, so it
    // is not freed here. Delivery needs no pumping: tests look at the log right after it.
    void Receive(int peer, const std::string& frames) {
        const std::string packet = U32(uint32_t(peer)) + frames;
        auto* buffer = static_cast<uint8_t*>(std::malloc(packet.size()));
        std::memcpy(buffer, packet.data(), packet.size());
        connection->ReceivePacket(buffer, uint32_t(packet.size()));
    }
    static std::string ReadExactly(Poco::Net::StreamSocket& socket, size_t n) {
        std::string bytes(n, '\0');
        size_t got = 0;
        while (got < n) {
            // A stream socket may give fewer bytes than asked for, hence the loop. If the other
            // side closes, the short string is returned and the comparison fails on it.
            const int r = socket.receiveBytes(bytes.data() + got, int(n - got));
            if (r <= 0) break;
            got += size_t(r);
        }
        bytes.resize(got);
        return bytes;
    }
    // A link to a listener of the test, up.
    Poco::Net::StreamSocket Link(Poco::Net::ServerSocket& server) {
        // Connecting is set by the caller before Connect; Connected follows once the link's
        // message has been pumped, which is why the wait below is needed.
        connection->SetState(CQVConnection::kConnecting);
        EXPECT_TRUE(connection->Connect({"127.0.0.1", server.address().port(), false, ""}));
        Poco::Net::StreamSocket peer = server.acceptConnection();
        EXPECT_TRUE(WaitUntil([&] { return connection->State() == CQVConnection::kConnected; }));
        // Compares the whole log, so Link has to come before anything else that makes the
        // application log a call.
        EXPECT_EQ(app.calls, std::vector<std::string>{"up 1"});
        return peer;
    }

    HWND m_hwnd = nullptr;
    CAppDouble app;
    std::unique_ptr<CCollabConnection> connection;
    std::vector<std::string> received;
    std::vector<std::string> boxes;
    // Declared after the connection and the log they refer to, so even the implicit order of
    // destruction would take them first.
    std::vector<std::unique_ptr<CRecordingOutlet>> outlets;
};

TEST_F(CollabConnectionTest, ABatchOfThreeSendsLeavesAsOneLinkFrame) {
    // Port 0 lets the system pick a free one; Link reads the real number from the server's
    // address.
    Poco::Net::ServerSocket server(Poco::Net::SocketAddress("127.0.0.1", 0));
    Poco::Net::StreamSocket peer = Link(server);
    connection->BeginBatch();
    // Opened twice: only the second EndBatch may let the bytes go.
    connection->BeginBatch();
    Outlet(2).SendText("one", nullptr, 0);
    Outlet(7).SendText("two", nullptr, 0);
    connection->EndBatch(nullptr);  // still nested: nothing leaves
    Outlet(3).SendText("three", nullptr, 0);
    EXPECT_EQ(connection->EndBatch(nullptr), nullptr);
    // Then one frame alone: nothing else came between.
    Outlet(6).SendText("after", nullptr, 0);
    // Length 4 for "one" takes in the literal's closing zero, which is sent with the text.
    const std::string batch = OutletFrame(2, std::string("one", 4)) + OutletFrame(7, std::string("two", 4)) +
                              OutletFrame(3, std::string("three", 6));
    const std::string single = OutletFrame(6, std::string("after", 6));
    // A link frame is a length, the own id 7 and the payload, and the length counts the id. The
    // batch has 9 + 9 + 11 = 29 bytes, so its length field says 33; the single frame has 11, so
    // 15. Three separate sends would show as three such headers.
    EXPECT_EQ(ReadExactly(peer, 8 + batch.size() + 8 + single.size()),
              U32(uint32_t(batch.size()) + 4) + U32(7) + batch + U32(uint32_t(single.size()) + 4) + U32(7) + single);
}

TEST_F(CollabConnectionTest, AFrameToOnePeerGoesThroughTheRelayCommand) {
    const int peer = 300;
    connection->BeginBatch();
    // No link is opened here: a frame for one peer goes to the application's relay and not to the
    // socket.
    Outlet(2).SendText("a", &peer, 0);
    Outlet(2).SendText("b", &peer, 0);
    // Both frames arrive in one relay call, so the batch holds for this path too.
    connection->EndBatch(&peer);
    EXPECT_EQ(app.calls, std::vector<std::string>{"relay 300 " + OutletFrame(2, std::string("a", 2)) +
                                                  OutletFrame(2, std::string("b", 2))});
}

TEST_F(CollabConnectionTest, PacketsFromTheLinkReachTheirOutletsAndTheLinkDownIsSeen) {
    Poco::Net::ServerSocket server(Poco::Net::SocketAddress("127.0.0.1", 0));
    Poco::Net::StreamSocket peer = Link(server);
    // Peer 4 sends this viewer its initial state, with a frame of peer 9 it kept.
    app.join = 3;
    // Join state 3 with peer 4 awaited is the case in which a marker from peer 4 counts, and 9
    // must be in the peer list for it to be accepted.
    app.awaited = 4;
    app.peers = {4, 9};
    // The leading 4 is the sender. "feature" is credited to it, and after Marker(9) "study" is
    // credited to peer 9.
    const std::string body = U32(4) + OutletFrame(7, "feature") + Marker(9) + OutletFrame(2, "study");
    const std::string frame = U32(uint32_t(body.size())) + body;
    peer.sendBytes(frame.data(), int(frame.size()));
    // The bytes cross a real socket and the message window, so the test pumps until both frames
    // are in.
    ASSERT_TRUE(WaitUntil([&] { return received.size() == 2; }));
    EXPECT_EQ(received, (std::vector<std::string>{"7 4 feature", "2 9 study"}));
    // Frames still held go with the link.
    connection->SetHolding(true);
    Receive(4, OutletFrame(7, "held"));
    EXPECT_EQ(connection->HeldCount(), 1u);
    // Closing the far end is seen as a message, so the state changes during the wait below and not
    // here.
    peer.close();
    ASSERT_TRUE(WaitUntil([&] { return connection->State() == CQVConnection::kNotConnected; }));
    EXPECT_EQ(app.calls.back(), "down " + std::to_string(int(ELinkClosed::kByPeer)));
    EXPECT_FALSE(connection->HasSocket());
    EXPECT_FALSE(connection->Holding());
    // The frame held a moment ago must not survive into a later link.
    EXPECT_EQ(connection->HeldCount(), 0u);
}

TEST_F(CollabConnectionTest, TheDownOfALinkAlreadyReplacedLeavesTheNewOneUp) {
    Poco::Net::ServerSocket server(Poco::Net::SocketAddress("127.0.0.1", 0));
    Poco::Net::StreamSocket first = Link(server);
    first.close();
    // The first link's down is posted; before it is handled, the viewer drops
    // that link itself and opens another.
    MSG m;
    // Looks at the queue without removing or dispatching, so the first link's message stays
    // pending. WaitUntil would handle it and spoil the case.
    while (!PeekMessage(&m, m_hwnd, appmsg::kCollabLinkDown, appmsg::kCollabLinkDown, PM_NOREMOVE))
        ASSERT_TRUE(WaitMessageTimeout(10000));
    connection->ResetLink();
    connection->SetState(CQVConnection::kConnecting);
    ASSERT_TRUE(connection->Connect({"127.0.0.1", server.address().port(), false, ""}));
    Poco::Net::StreamSocket second = server.acceptConnection();
    // This wait pumps the old message and the new link's. A stale message taken for the new link
    // would add a second down and leave the state wrong.
    ASSERT_TRUE(WaitUntil([&] { return app.calls.size() == 3; }));
    EXPECT_EQ(app.calls, (std::vector<std::string>{"up 1", "down 1", "up 1"}));
    EXPECT_TRUE(connection->HasSocket());
    EXPECT_EQ(connection->State(), CQVConnection::kConnected);
    // Nothing else was pending.
    EXPECT_FALSE(PeekMessage(&m, m_hwnd, appmsg::kCollabLinkDown, appmsg::kCollabLinkDown, PM_NOREMOVE));
}

TEST_F(CollabConnectionTest, ReceivedFramesAreFilteredByTheSessionState) {
    // Each case gives the state, one packet with its sender, the log expected as "id peer body",
    // and how many frames wait in the two stores.
    const struct {
        const char* name;
        // In the first case (3, 3, 4) peer 4 is awaited and its initial state is running, so "b"
        // after Marker(12) is logged as "7 12 b". With join 4, or with 9 awaited, the same bytes
        // give "7 4 b".
        int session, join, awaited;
        bool holding;
        std::string frames;
        int peer;
        std::vector<std::string> delivered;
        // Two separate stores: held fills while holding is on, preSession before the session has
        // started. A dropped frame counts in neither.
        size_t held, preSession;
    } cases[] = {
        {"inside the initial state of the awaited peer a marker names the sender of what follows", 3, 3, 4, false,
         OutletFrame(7, "a") + Marker(12) + OutletFrame(7, "b"), 4, {"7 4 a", "7 12 b"}, 0, 0},
        {"outside the initial state a marker names nobody", 3, 4, -1, false,
         OutletFrame(7, "a") + Marker(12) + OutletFrame(7, "b"), 4, {"7 4 a", "7 4 b"}, 0, 0},
        {"a marker from a peer other than the awaited one names nobody", 3, 3, 9, false,
         OutletFrame(7, "a") + Marker(12) + OutletFrame(7, "b"), 4, {"7 4 a", "7 4 b"}, 0, 0},
        {"a marker naming an id outside the peer list names nobody", 3, 3, 4, false,
         OutletFrame(7, "a") + Marker(13) + OutletFrame(7, "b"), 4, {"7 4 a", "7 4 b"}, 0, 0},
        {"a marker of another length is no marker", 3, 4, -1, false,
         OutletFrame(15, std::string(1, '\0') + U32(12) + "x") + OutletFrame(7, "b"), 4, {"7 4 b"}, 0, 0},
        {"before the session, frames wait", 2, 4, -1, false, OutletFrame(7, "early"), 4, {}, 0, 1},
        {"before the session, the server's frames run", 2, 4, -1, false,
         OutletFrame(255, "srv") + OutletFrame(7, "x"), 4, {"255 4 srv", "7 4 x"}, 0, 0},
        {"before the session, a version hand-shake runs", 1, 0, -1, false,
         OutletFrame(3, Text("version")) + OutletFrame(7, "x"), 4, {"3 4 " + Text("version")}, 0, 0},
        {"holding: the feature frame waits, the cursor is dropped, the application runs", 3, 4, -1, true,
         OutletFrame(7, "f") + OutletFrame(5, "c") + OutletFrame(3, "app"), 4, {"3 4 app"}, 1, 0},
        {"cursors only once the initial state is in", 3, 3, -1, false,
         OutletFrame(5, "c") + OutletFrame(2, "s"), 4, {"2 4 s"}, 0, 0},
        {"no session: only the set-up outlets", 3, 0, -1, false,
         OutletFrame(2, "s") + OutletFrame(6, "p"), 4, {"6 4 p"}, 0, 0},
        {"waiting: the awaited peer's frames outside its initial state are dropped", 3, 2, 9, false,
         OutletFrame(2, "s"), 9, {}, 0, 0},
        {"waiting: other peers' frames are taken", 3, 2, 9, false, OutletFrame(2, "s"), 4, {"2 4 s"}, 0, 0},
        {"a zero length ends the packet, keeping what came before", 3, 4, -1, false,
         OutletFrame(7, "a") + OutletFrame(7, "") + OutletFrame(7, "c"), 4, {"7 4 a"}, 0, 0},
        {"a length past the end ends the packet", 3, 4, -1, false,
         OutletFrame(7, "a") + std::string(1, '\7') + U32(1000) + "zz", 4, {"7 4 a"}, 0, 0},
        {"an unknown outlet is dropped", 3, 4, -1, false, OutletFrame(99, "?") + OutletFrame(2, "s"), 4, {"2 4 s"}, 0, 0},
    };
    // 13 is missing on purpose, for the case with a marker outside the list.
    app.peers = {4, 9, 12};
    for (const auto& c : cases) {
        received.clear();
        // The cases share one connection; a frame left waiting by one would be counted in the
        // next.
        connection->ClearHeld();
        connection->ClearPreSession();
        app.session = c.session;
        app.join = c.join;
        app.awaited = c.awaited;
        connection->SetHolding(c.holding);
        Receive(c.peer, c.frames);
        // EXPECT lets the loop go on after a failure, so the name is needed to tell the cases
        // apart.
        EXPECT_EQ(received, c.delivered) << c.name;
        EXPECT_EQ(connection->HeldCount(), c.held) << c.name;
        EXPECT_EQ(connection->PreSessionCount(), c.preSession) << c.name;
    }
}

TEST_F(CollabConnectionTest, BeforeTheApprovalOnlyTheSetUpRunsAndTheRestWaitsForOkOrGoesOnCancel) {
    app.approval = true;
    // Six frames, three of each kind. The invitation and outlet 6 are set-up, and 255 runs as
    // well; outlets 2 and 7 and the other text of outlet 3 wait. So outlet 3 is judged by its
    // content and not by its id.
    Receive(4, OutletFrame(2, "open a study") + OutletFrame(3, Text("invitingmessage")) + OutletFrame(7, "feature") +
                   OutletFrame(6, "protocol") + OutletFrame(3, Text("other")) + OutletFrame(255, "relay"));
    EXPECT_EQ(received, (std::vector<std::string>{"3 4 " + Text("invitingmessage"), "6 4 protocol", "255 4 relay"}));
    EXPECT_EQ(connection->ApprovalHeldCount(), 3u);
    // OK: they run as they came.
    app.approval = false;
    connection->ReleaseApprovalHeld();
    // The released frames follow in the order they came, and those that ran before are not run
    // again.
    EXPECT_EQ(received, (std::vector<std::string>{"3 4 " + Text("invitingmessage"), "6 4 protocol", "255 4 relay",
                                                  "2 4 open a study", "7 4 feature", "3 4 " + Text("other")}));
    EXPECT_EQ(connection->ApprovalHeldCount(), 0u);
    // Cancel: they never run.
    received.clear();
    app.approval = true;
    Receive(5, OutletFrame(2, "open another") + OutletFrame(7, "f"));
    connection->DropApprovalHeld();
    app.approval = false;
    // A release after the drop shows that the frames were thrown away and not merely left waiting.
    connection->ReleaseApprovalHeld();
    EXPECT_TRUE(received.empty());
}

TEST_F(CollabConnectionTest, FramesKeptBeforeTheSessionRunInOrderWhenReleased) {
    app.session = 2;
    Receive(4, OutletFrame(7, "one"));
    // Another outlet than the first, so the order checked below is that of arrival across outlets.
    Receive(4, OutletFrame(2, "two"));
    EXPECT_TRUE(received.empty());
    app.session = 3;
    connection->ReleasePreSession();
    EXPECT_EQ(received, (std::vector<std::string>{"7 4 one", "2 4 two"}));
}

TEST_F(CollabConnectionTest, TheInitialStateRunsFirstThenTheHeldFramesThenTheRest) {
    // Waiting for peer 9: a feature frame of peer 4 is held until 9's initial state has come.
    app.join = 2;
    app.awaited = 9;
    connection->SetHolding(true);
    Receive(4, OutletFrame(7, "held"));
    ASSERT_EQ(connection->HeldCount(), 1u);
    // A command queued behind: the initial state and the held frame go before it.
    Outlet(7).onReceive = [&] {
        // Cleared at once, so the extra packet is put in a single time.
        Outlet(7).onReceive = nullptr;
        // Arrives while the held frame is being delivered, in the middle of the outer Receive. It
        // has to queue behind and not overtake.
        Receive(5, OutletFrame(2, "rest"));
    };
    Receive(9, OutletFrame(3, Text("initdatastart")) + OutletFrame(2, "state"));
    // The connection itself moved the state on and ended the holding when it met "initdatastart".
    EXPECT_EQ(app.join, 3);
    EXPECT_FALSE(connection->Holding());
    EXPECT_EQ(received, (std::vector<std::string>{"3 9 " + Text("initdatastart"), "2 9 state", "7 4 held", "2 5 rest"}));
}

TEST_F(CollabConnectionTest, HeldFramesAreForwardedWithTheirSenders) {
    // Frames held during the initial state of peer 4, which passes on one of peer 8.
    app.join = 3;
    app.awaited = 4;
    app.peers = {4, 8};
    connection->SetHolding(true);
    // Three frames and a marker: the marker is used up to credit "c" to peer 8, so three frames
    // are held and not four.
    Receive(4, OutletFrame(7, "a") + OutletFrame(2, "b") + Marker(8) + OutletFrame(7, "c"));
    connection->BeginBatch();
    // Writes into the open batch, so the batch is opened before and closed towards the peer after.
    // A marker is written when the sender changes: 4 before "a", none before "b", 8 before "c".
    connection->ForwardHeldFrames();
    const int peer = 20;
    connection->EndBatch(&peer);
    EXPECT_EQ(app.calls, std::vector<std::string>{"relay 20 " + Marker(4) + OutletFrame(7, "a") + OutletFrame(2, "b") +
                                                  Marker(8) + OutletFrame(7, "c")});
    EXPECT_EQ(connection->HeldCount(), 3u);  // kept
    // Forwarding took nothing away, so the same frames can still run here. No packet comes in to
    // set the queue going, so it is run by hand.
    connection->ReleaseHeld();
    connection->ProcessQueue();
    EXPECT_EQ(received, (std::vector<std::string>{"7 4 a", "2 4 b", "7 8 c"}));
}

TEST_F(CollabConnectionTest, ACapturedStreamPlaysBackWithPeerZeroAndStopsOnce) {
    app.session = 0;  // no session: only the capture lets outlets send
    connection->SetCapture(true);
    Outlet(2).SendText("open", nullptr, 0);
    Outlet(7).SendText("cine", nullptr, 0);
    connection->SetCapture(false);
    // The capture holds the bare outlet frames, without the link's length and own id, which is the
    // form playback reads.
    const std::string captured(reinterpret_cast<const char*>(connection->CaptureBuffer().Data()),
                               connection->CaptureBuffer().Length());
    // The text's zero byte is part of the body.
    EXPECT_EQ(captured, OutletFrame(2, std::string("open", 5)) + OutletFrame(7, std::string("cine", 5)));
    connection->CaptureBuffer().Empty();
    connection->StartStreamPlayback(reinterpret_cast<const uint8_t*>(captured.data()), uint32_t(captured.size()));
    // The sender is 0, since a recorded frame comes from no peer.
    EXPECT_EQ(received, (std::vector<std::string>{"2 0 " + std::string("open", 5), "7 0 " + std::string("cine", 5)}));
    EXPECT_FALSE(connection->Playing());
    EXPECT_EQ(app.calls, (std::vector<std::string>{"playback 1", "playback -1"}));
    EXPECT_EQ(app.playbacks, 0);
}

TEST_F(CollabConnectionTest, ABatchOpenedAndClosedWhileRecordingLeavesTheLinkFreeAfterwards) {
    Poco::Net::ServerSocket server(Poco::Net::SocketAddress("127.0.0.1", 0));
    Poco::Net::StreamSocket peer = Link(server);
    connection->SetCapture(true);
    // Opened while recording on a live link: the depth has to come back to 0 although nothing is
    // sent.
    connection->BeginBatch();
    Outlet(2).SendText("recorded", nullptr, 0);
    connection->EndBatch(nullptr);
    connection->SetCapture(false);
    EXPECT_EQ(connection->BatchDepth(), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(connection->CaptureBuffer().Data()),
                          connection->CaptureBuffer().Length()),
              OutletFrame(2, std::string("recorded", 9)));
    connection->CaptureBuffer().Empty();
    // The next frame leaves at once, not into a batch nobody closes.
    Outlet(6).SendText("live", nullptr, 0);
    const std::string single = OutletFrame(6, std::string("live", 5));
    // If the frame were stuck in a batch, the read would block for good; with the limit it ends
    // after ten seconds and the test fails.
    peer.setReceiveTimeout(Poco::Timespan(10, 0));
    // "live" and its zero make a frame of 10 bytes, so the length field is 14 and 18 bytes are
    // read. The recorded frame would show up here first if it had gone out.
    EXPECT_EQ(ReadExactly(peer, 8 + single.size()), U32(uint32_t(single.size()) + 4) + U32(7) + single);
}

TEST_F(CollabConnectionTest, APausedPlaybackGoesOnWhenReleased) {
    const std::string stream = OutletFrame(2, "a") + OutletFrame(2, "b");
    // Pauses from inside the first frame, which is already logged by then; the second must wait.
    Outlet(2).onReceive = [&] { connection->PausePlayback(); };
    connection->StartStreamPlayback(reinterpret_cast<const uint8_t*>(stream.data()), uint32_t(stream.size()));
    EXPECT_EQ(received, std::vector<std::string>{"2 0 a"});
    // A paused playback still counts as playing; that ends when the last frame has run.
    EXPECT_TRUE(connection->Playing());
    // Without this the second frame would pause the playback again.
    Outlet(2).onReceive = nullptr;
    connection->ReleaseHeld();
    connection->ContinueStreamPlayback();
    EXPECT_EQ(received, (std::vector<std::string>{"2 0 a", "2 0 b"}));
    EXPECT_FALSE(connection->Playing());
}

TEST_F(CollabConnectionTest, MessagesRaisedByACommandAreShownAfterIt) {
    // Starts at a number that is not the expected one, so the check for 0 also shows that the hook
    // ran.
    size_t boxesDuring = 99;
    Outlet(7).onReceive = [&] {
        Outlet(7).ShowMessage("first");
        Outlet(7).ShowMessageFormat("%s asks for control", "B");
        boxesDuring = boxes.size();
    };
    Receive(4, OutletFrame(7, "x"));
    EXPECT_EQ(boxesDuring, 0u);
    // Both come after the command has returned, in the order in which they were raised.
    EXPECT_EQ(boxes, (std::vector<std::string>{"Collaboration: first", "Collaboration: B asks for control"}));
    // Outside a command it shows at once.
    Outlet(7).ShowMessageById(40126);
    EXPECT_EQ(boxes.back(), "Collaboration: A fatal socket error occurred.");
}

TEST_F(CollabConnectionTest, AnOutletSendsOnlyWhenTheSessionLetsIt) {
    // The flags are 0 when the outlet may not send and 2 when it may. In session state 2, outlets
    // 3 and 255 send without a join or control, while outlet 7 needs join 3 and either control or
    // the send switch. Capture alone is enough even at 0 and 0.
    const struct {
        int session, join;
        bool control, sending, capture;
        uint8_t id;
        int flags;
    } cases[] = {
        {1, 4, true, false, false, 3, 0},  {2, 0, false, false, false, 3, 2}, {2, 0, false, false, false, 255, 2},
        {2, 2, true, false, false, 7, 0},  {2, 3, true, false, false, 7, 2},  {2, 3, false, false, false, 7, 0},
        {2, 3, false, true, false, 7, 2},  {0, 0, false, false, true, 7, 2},  {3, 4, false, false, true, 2, 2},
    };
    for (const auto& c : cases) {
        app.session = c.session;
        app.join = c.join;
        app.control = c.control;
        app.sending = c.sending;
        // Set for each case, off as well as on, so a capture does not carry over to the next.
        connection->SetCapture(c.capture);
        // The id is printed as an int because a uint8_t would come out as a character.
        EXPECT_EQ(Outlet(c.id).GetSendFlags(), c.flags)
            << c.session << " " << c.join << " " << c.control << c.sending << c.capture << " " << int(c.id);
    }
}

TEST_F(CollabConnectionTest, AFailedBufferRefusesAppendsUntilCleared) {
    CCollabByteBuffer buffer;
    EXPECT_TRUE(buffer.Append(nullptr, 0));
    // Adding nothing succeeds and leaves the buffer without memory, so Data() may be null in a
    // buffer that has not failed.
    EXPECT_EQ(buffer.Data(), nullptr);
    EXPECT_TRUE(buffer.Append(reinterpret_cast<const uint8_t*>("abc"), 3));
    EXPECT_EQ(buffer.Length(), 3u);
    // No 8 GiB: the growth fails, the buffer empties and says so.
    std::vector<uint8_t> dummy(1);
    // 0xFFFFFFF0 plus the 3 bytes already there is 0xFFFFFFF3, which still fits 32 bits, so it is
    // the size that is refused and not a wrapped sum. The source has one byte, so the call must
    // give up before it copies.
    EXPECT_FALSE(buffer.Append(dummy.data(), 0xFFFFFFF0u));
    EXPECT_TRUE(buffer.Failed());
    EXPECT_EQ(buffer.Length(), 0u);
    // One byte would fit, but the failure sticks: a stream with a gap in it must not go on
    // growing.
    EXPECT_FALSE(buffer.Append(reinterpret_cast<const uint8_t*>("d"), 1));
    buffer.ClearError();
    EXPECT_TRUE(buffer.Append(reinterpret_cast<const uint8_t*>("d"), 1));
}

}  // namespace
