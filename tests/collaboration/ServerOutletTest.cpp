// The server outlet: the relay's notices change the peer list and the
// set-up as the table of commands says, short or unknown commands change
// nothing, the requests leave in the relay's form, and frames relayed from
// one peer reach the outlets with the sender the relay stamped.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "collaboration/CollabSession.h"
#include "collaboration/ServerOutlet.h"
#include "platform/Types.h"
#include "stream/CollabConnection.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Low byte first: 300 becomes 44, 1, 0, 0. The cast to unsigned keeps the shifts well defined for
// negative values.
void Int(Bytes& out, int32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(uint32_t(v) >> (8 * i)));
}
// Builds one command payload without the outlet frame around it: Ints(10, {3}) is the five bytes
// 10, 3, 0, 0, 0.
Bytes Ints(uint8_t command, std::vector<int32_t> values) {
    Bytes out{command};
    for (int32_t v : values) Int(out, v);
    return out;
}
// Adds no closing zero. A test that wants one passes a string built with an explicit length, since
// a plain literal would stop at the zero.
Bytes Text(uint8_t command, const std::string& text) {
    Bytes out{command};
    out.insert(out.end(), text.begin(), text.end());
    return out;
}

struct CApp : ICollabApplication {
    int SessionState() override { return 4; }
    int JoinState() override { return 4; }
};

// Stands in for both the connection's host and the server outlet's host. Callbacks that the tests
// check append a line to calls, so one comparison covers which were made, with what arguments and
// in what order.
struct CHost : ICollabHost, IServerOutletHost {
    HWND CollabMessageWindow() override { return nullptr; }
    void ShowCollabMessage(const std::string&, const std::string&, int, bool) override {}
    void LogCollabLine(const std::string&) override {}
    int SessionMode() override { return mode; }
    int MyPeerId() override { return myId; }
    // Stores the id and logs it in one expression, so later sends that ask MyPeerId see the new
    // value.
    void SetMyPeerId(int id) override { calls.push_back("id " + std::to_string(myId = id)); }
    void SetSessionName(const std::string& name) override { calls.push_back("name " + name); }
    void OnServerAccepted() override { calls.push_back("accepted"); }
    void OnInviteFailed(bool member) override { calls.push_back(member ? "already a member" : "unreachable"); }
    void OnNoSuchSession() override { calls.push_back("no session"); }
    void OnInvitedPeerJoined(int id) override { calls.push_back("invited " + std::to_string(id)); }
    void OnOwnIdIsZero() override { calls.push_back("opener 0"); }
    void OnPeerLeft(int id) override { calls.push_back("left " + std::to_string(id)); }
    int mode = 2;
    int myId = -1;
    std::vector<std::string> calls;
};

// A receiving outlet with id 7, the id that the relayed test frame carries.
struct CRecorder : CCollabOutlet {
    CRecorder(CCollabConnection& c, std::vector<std::string>& log) : CCollabOutlet(c), m_log(log) {}
    uint8_t GetOutletId() const override { return 7; }
    void OnReceive(const uint8_t* body, uint32_t n, int peer) override {
        // The body has a length and no closing zero, so the string is built from both: peer 300
        // with "abc" logs "300 abc".
        m_log.push_back(std::to_string(peer) + " " + std::string(reinterpret_cast<const char*>(body), n));
    }
    std::vector<std::string>& m_log;
};

class ServerOutletTest : public ::testing::Test {
protected:
    ServerOutletTest() {
        connection = CCollabConnection::Create(host);
        connection->SetApplication(&app);
        outlet = std::make_unique<CServerOutlet>(*connection, peers, host);
        recorder = std::make_unique<CRecorder>(*connection, received);
    }
    ~ServerOutletTest() override {
        // Both outlets hold a reference to the connection, so they go first. The recorder also
        // writes to received, which as the last member would otherwise be destroyed before it.
        recorder.reset();
        outlet.reset();
    }
    void Receive(const Bytes& cmd) { outlet->OnReceive(cmd.data(), uint32_t(cmd.size()), 42); }
    std::vector<int> Ids() {
        std::vector<int> ids;
        for (const auto& peer : peers.Peers()) ids.push_back(peer->id);
        return ids;
    }
    // What the outlet sent, as the outlet frames the connection captured.
    Bytes Sent() {
        // Copies the capture and then empties it, so each call returns just the bytes sent since
        // the one before.
        Bytes out(connection->CaptureBuffer().Data(),
                  connection->CaptureBuffer().Data() + connection->CaptureBuffer().Length());
        connection->CaptureBuffer().Empty();
        return out;
    }
    // The length counts the command byte too: Frame({12}) is 255, 1, 0, 0, 0, 12.
    static Bytes Frame(const Bytes& cmd) {
        Bytes out{255};
        Int(out, int32_t(cmd.size()));
        out.insert(out.end(), cmd.begin(), cmd.end());
        return out;
    }

    CApp app;
    // The host and peer list are declared ahead of the connection and outlets that refer to them,
    // so they are destroyed after them.
    CHost host;
    CCollabPeerList peers;
    std::unique_ptr<CCollabConnection> connection;
    std::unique_ptr<CServerOutlet> outlet;
    std::unique_ptr<CRecorder> recorder;
    std::vector<std::string> received;
};

TEST_F(ServerOutletTest, EachNoticeDoesWhatItsCommandSaysAndShortOrUnknownOnesNothing) {
    // Both expected lists are compared exactly and in order. The peer list row carries 9 operand
    // bytes, which hold two whole ids and a spare byte that must add no peer. Id 300 needs more
    // than its low byte, which alone would read as 44.
    const struct {
        const char* what;
        int mode;
        Bytes command;
        std::vector<std::string> calls;
        std::vector<int> peers;
    } cases[] = {
        {"could not reach", 1, {2}, {"unreachable"}, {}},
        {"already a member", 1, {5}, {"already a member"}, {}},
        {"no such session", 3, {8}, {"no session"}, {}},
        {"the invited user joined", 1, Ints(9, {4}), {"invited 4"}, {4}},
        {"own id", 2, Ints(10, {3}), {"id 3"}, {}},
        {"own id 0 also makes this viewer the opener", 2, Ints(10, {0}), {"id 0", "opener 0"}, {}},
        {"the name", 2, Text(11, std::string("reading\0junk", 12)), {"name reading"}, {}},
        {"a name without its zero ends with the payload", 3, Text(11, "reading"), {"name reading"}, {}},
        {"the creator keeps its own name", 1, Text(11, std::string("other\0", 6)), {}, {}},
        {"accepted", 3, {12}, {"accepted"}, {}},
        {"a peer joined", 2, Ints(33, {6}), {}, {6}},
        {"nine bytes of peer list add two peers", 2, [] { Bytes b = Ints(36, {1, 2}); b.push_back(9); return b; }(), {}, {1, 2}},
        {"a peer id above 127", 2, Ints(33, {300}), {}, {300}},
        {"a short id", 2, {10, 1, 0, 0}, {}, {}},
        {"a short join", 2, {33, 1}, {}, {}},
        {"command 4", 2, Ints(4, {1}), {}, {}},
        {"160 with exactly 8 operand bytes", 2, Ints(160, {7, 4}), {}, {}},
    };
    // Calls, mode and peers start afresh for each row, but myId carries over: the rows after "own
    // id 0" run with id 0 still set.
    for (const auto& c : cases) {
        host.calls.clear();
        host.mode = c.mode;
        peers.ClearPeers();
        Receive(c.command);
        EXPECT_EQ(host.calls, c.calls) << c.what;
        EXPECT_EQ(Ids(), c.peers) << c.what;
    }
    // The peer list confirms old and new peers alike; a peer that leaves goes.
    peers.ClearPeers();
    // A join alone leaves listed at 0. The list that follows names just peer 2, yet it must mark 5
    // as listed as well.
    Receive(Ints(33, {5}));
    EXPECT_EQ(peers.FindPeer(5)->listed, 0);
    Receive(Ints(36, {2}));
    EXPECT_EQ(peers.FindPeer(5)->listed, 1);
    EXPECT_EQ(peers.FindPeer(2)->listed, 1);
    host.calls.clear();
    // The second notice finds no peer 5 any more, so it must not report "left 5" again.
    Receive(Ints(35, {5}));
    Receive(Ints(35, {5}));
    EXPECT_EQ(Ids(), std::vector<int>{2});
    EXPECT_EQ(host.calls, std::vector<std::string>{"left 5"});
    // An empty payload is nothing.
    outlet->OnReceive(nullptr, 0, 1);
}

TEST_F(ServerOutletTest, RequestsLeaveInTheRelaysForm) {
    connection->SetCapture(true);
    outlet->CreateSession("reading");
    // The explicit length 8 keeps the closing zero, making the payload 9 bytes with the command.
    EXPECT_EQ(Sent(), Frame(Text(6, std::string("reading\0", 8))));
    outlet->JoinSession("r");
    EXPECT_EQ(Sent(), Frame(Text(7, std::string("r\0", 2))));
    EXPECT_TRUE(outlet->InviteAddress("127.0.0.12"));
    // The four parts follow the command as single bytes in written order, not as a low-byte-first
    // integer.
    EXPECT_EQ(Sent(), Frame({0, 127, 0, 0, 12}));
    // Not a dotted quad, or a part that would wrap round to another host.
    for (const char* bad : {"127.0.0", "300.0.0.1", "1.2.3.4.5", "a.b.c.d", "", "1.2.3.4x"}) {
        // A refusal must both return false and send nothing. Part 300, for one, would become 44 if
        // cut to a byte.
        EXPECT_FALSE(outlet->InviteAddress(bad)) << bad;
        EXPECT_TRUE(Sent().empty()) << bad;
    }
    host.myId = 0;
    outlet->SendPeerId();
    outlet->SendPeerList();
    outlet->SendAccepted();
    // Three sends are captured before one Sent call, so their frames are expected end to end. With
    // own id 0 and no peers, the id sent is 1 and the list holds just 0.
    Bytes direct = Frame(Ints(10, {1}));
    for (const Bytes& f : {Frame(Ints(36, {0})), Frame({12})}) direct.insert(direct.end(), f.begin(), f.end());
    EXPECT_EQ(Sent(), direct);
    host.myId = 9;
    // Itself a whole outlet frame: outlet 7, length 1, then the one byte 'x', 6 bytes in all.
    const Bytes stream{7, 1, 0, 0, 0, 'x'};
    outlet->RelayToPeer(stream.data(), uint32_t(stream.size()), 300);
    // Target 300, then 10 for the 4 sender bytes plus the 6 stream bytes, then own id 9 as sender.
    Bytes relay = Ints(160, {300, 10, 9});
    relay.insert(relay.end(), stream.begin(), stream.end());
    EXPECT_EQ(Sent(), Frame(relay));
    // With no stream bytes, not even a relay header may go out.
    outlet->RelayToPeer(stream.data(), 0, 300);
    EXPECT_TRUE(Sent().empty());
}

TEST_F(ServerOutletTest, FramesRelayedFromOnePeerReachTheOutletsWithTheStampedSender) {
    // [160][target 9][n + 4][sender 300 as the relay stamped it][one frame of outlet 7]
    Bytes relay = Ints(160, {9, 4 + 8, 300});
    // The inner frame is 1 + 4 + 3 = 8 bytes, the 8 added to the sender's 4 in the count above.
    relay.push_back(7);
    Int(relay, 3);
    relay.insert(relay.end(), {'a', 'b', 'c'});
    Receive(relay);
    // Receive hands the outlet peer 42, so seeing 300 here shows that the sender came from the
    // relayed bytes.
    EXPECT_EQ(received, std::vector<std::string>{"300 abc"});
}

}  // namespace
