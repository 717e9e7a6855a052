// Two viewers' own session code (connection, server outlet, peer list) meet
// through a real relay started by the test: one creates a session, the other
// joins it by name, frames to all and to one peer arrive with the sender the
// relay stamped, even from a viewer that writes another's id, and a viewer
// that goes is seen to go.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <Poco/Net/StreamSocket.h>

#include "collaboration/AppOutlet.h"
#include "collaboration/CollabListener.h"
#include "collaboration/CollabSession.h"
#include "collaboration/ServerOutlet.h"
#include "platform/MessageQueue.h"
#include "platform/Window.h"
#include "settings/AppMessages.h"
#include "stream/CollabConnection.h"
#include "stream/CollabOutlet.h"
#include "tools/CollabRelay.h"

namespace {

// One viewer: its hidden window, connection, peers and outlets; the
// application side answers as a viewer that is in the session once accepted.
class CViewer : public ICollabHost, public ICollabApplication, public IServerOutletHost {
public:
    // Both viewers register this outlet under the same number, so a text sent through one viewer's
    // feature arrives at the other's OnReceive.
    struct CFeature : CCollabOutlet {
        CFeature(CCollabConnection& c, std::vector<std::string>& log) : CCollabOutlet(c), m_log(log) {}
        uint8_t GetOutletId() const override { return 7; }
        // An entry is the peer number, a space and exactly n raw bytes, so a terminating zero in
        // the body stays in the log: "hi" sent with its terminator by peer 2 is logged as "2 hi"
        // plus a zero byte.
        void OnReceive(const uint8_t* body, uint32_t n, int peer) override {
            m_log.push_back(std::to_string(peer) + " " + std::string(reinterpret_cast<const char*>(body), n));
        }
        // Refers to the viewer's own received list, so the viewer must drop the feature before
        // that list goes; its destructor body does so.
        std::vector<std::string>& m_log;
    };

    explicit CViewer(int mode) : m_mode(mode) {
        WNDCLASS wc;
        // Window classes are registered per process. The second viewer finds the class already
        // there and must not register it again.
        if (!GetClassInfo("RelaySessionWnd", &wc)) {
            wc.lpfnWndProc = &CViewer::Proc;
            wc.lpszClassName = "RelaySessionWnd";
            RegisterClass(&wc);
        }
        m_hwnd = CreateWindowEx(0, "RelaySessionWnd", "", WS_POPUP, 0, 0, 0, 0, nullptr, 0, nullptr);
        // The window has to exist by now, because the connection asks its host for it through
        // CollabMessageWindow(), and Proc needs the window to find the connection.
        connection = CCollabConnection::Create(*this);
        SetWindowLongPtr(m_hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(connection.get()));
        connection->SetApplication(this);
        server = std::make_unique<CServerOutlet>(*connection, peers, *this);
        feature = std::make_unique<CFeature>(*connection, received);
    }
    ~CViewer() override {
        // The feature and the server outlet both hold a reference to the connection, so they go
        // first, in reverse order of creation.
        feature.reset();
        server.reset();
        connection.reset();
        MSG m;
        while (PeekMessage(&m, m_hwnd, 0, 0, PM_REMOVE)) DispatchMessage(&m);
        DestroyWindow(m_hwnd);
    }
    static LRESULT Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
        auto* target = reinterpret_cast<CCollabConnection*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
        // The slot is still empty while CreateWindowEx sends its first messages, and those fall
        // through to DefWindowProc. Only messages from WM_APP upward belong to the connection.
        if (target && msg >= WM_APP) return target->HandleAppMessage(msg, wParam, lParam);
        if (msg == appmsg::kCollabFrame) std::free(reinterpret_cast<void*>(wParam));
        return DefWindowProc(hwnd, msg, wParam, lParam);
    }

    // ICollabHost
    HWND CollabMessageWindow() override { return m_hwnd; }
    void ShowCollabMessage(const std::string&, const std::string&, int, bool) override {}
    void LogCollabLine(const std::string&) override {}
    // ICollabApplication
    int SessionState() override { return 4; }
    int JoinState() override { return 4; }
    bool HoldsControl() override { return true; }
    // A claimed id of 0 or more replaces the real one in what the connection is told, while
    // MyPeerId() goes on giving the true one. The default of -1 means no false claim.
    int OwnPeerId() override { return claimedId >= 0 ? claimedId : myId; }
    bool IsPeer(int id) override { return peers.FindPeer(id) != nullptr; }
    // The order of arguments differs: the peer comes first here and last in the server outlet.
    void RelayToPeer(int peer, const uint8_t* bytes, uint32_t n) override { server->RelayToPeer(bytes, n, peer); }
    // IServerOutletHost
    int SessionMode() override { return m_mode; }
    int MyPeerId() override { return myId; }
    void SetMyPeerId(int id) override { myId = id; }
    void SetSessionName(const std::string& name) override { sessionName = name; }
    void OnServerAccepted() override {
        ++accepted;
        // The count is raised before the test, so the callback runs at the first acceptance only.
        // When B's join brings a second one, accepted is 2 and no second join is sent.
        if (accepted == 1 && onFirstAccept) onFirstAccept();
    }
    void OnInviteFailed(bool) override {}
    void OnNoSuchSession() override { ++noSession; }
    void OnInvitedPeerJoined(int) override {}
    void OnOwnIdIsZero() override {}
    void OnPeerLeft(int id) override { left.push_back(id); }

    int m_mode;
    HWND m_hwnd = nullptr;
    std::unique_ptr<CCollabConnection> connection;
    CCollabPeerList peers;
    std::unique_ptr<CServerOutlet> server;
    std::unique_ptr<CFeature> feature;
    std::vector<std::string> received;
    std::vector<int> left;
    std::function<void()> onFirstAccept;
    std::string sessionName;
    // -1 stands for no id yet; the tests wait until the id is above 0 before they use it.
    int myId = -1, claimedId = -1, accepted = 0, noSession = 0;
};

// Runs the test thread's message loop until the condition holds. The null window takes messages
// for every window of the thread, so both viewers make progress inside a single call. The
// condition is tested again after each dispatched message and after each wake from waiting.
bool WaitUntil(const std::function<bool()>& done) {
    while (!done()) {
        MSG m;
        if (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessage(&m);
            continue;
        }
        // The limit covers one quiet spell, not the whole call: it starts afresh after every
        // message, so steady traffic can keep the loop going for longer than 10000 in total.
        if (!WaitMessageTimeout(10000)) return false;
    }
    return true;
}

TEST(RelaySessionTest, TwoViewersMeetByNameAndEveryFrameCarriesItsSendersStamp) {
    qvrelay::SRelayOptions options;
    options.log = [](const std::string&) {};
    qvrelay::CCollabRelay relay(options);
    std::string error;
    ASSERT_TRUE(relay.Start(error)) << error;
    // The port is read from the running relay, so this has to follow Start.
    const SLinkAddress where{"127.0.0.1", relay.Port(), false, ""};

    CViewer a(1), b(3);
    // The callbacks are set before either viewer connects, since the first acceptance fires them
    // and is not repeated.
    a.onFirstAccept = [&] {
        a.server->CreateSession("reading");
        // A join of its own session is refused: the relay has read the create.
        a.server->JoinSession("reading");
    };
    b.onFirstAccept = [&] { b.server->JoinSession("reading"); };
    ASSERT_TRUE(a.connection->Connect(where));
    // B dials only after this. Without the refusal as proof that the relay has handled the create,
    // B's join could arrive before the name exists.
    ASSERT_TRUE(WaitUntil([&] { return a.noSession == 1 && a.myId > 0; }));
    ASSERT_TRUE(b.connection->Connect(where));
    // B is in once the relay accepts it a second time, knowing A and the name.
    ASSERT_TRUE(WaitUntil([&] { return b.accepted == 2 && a.peers.Count() == 1; }));
    EXPECT_EQ(b.sessionName, "reading");
    ASSERT_NE(b.peers.FindPeer(a.myId), nullptr);
    EXPECT_EQ(b.peers.FindPeer(a.myId)->listed, 1);
    ASSERT_NE(a.peers.FindPeer(b.myId), nullptr);

    // To everyone: B writes A's id as its own; A sees B's.
    b.claimedId = a.myId;
    b.feature->SendText("from b", nullptr, 0);
    // To one peer, through command 160.
    const int toB = b.myId;
    a.feature->SendText("to b alone", &toB, 0);
    ASSERT_TRUE(WaitUntil([&] { return a.received.size() == 1 && b.received.size() == 1; }));
    // The explicit length keeps the terminating zero: "from b" is six letters plus one, "to b
    // alone" ten plus one. Had the relay passed on the sender B wrote, this entry would begin with
    // A's own id.
    EXPECT_EQ(a.received[0], std::to_string(b.myId) + " " + std::string("from b\0", 7));
    EXPECT_EQ(b.received[0], std::to_string(a.myId) + " " + std::string("to b alone\0", 11));

    // B goes; A's list loses it.
    const int bId = b.myId;
    b.connection->ResetLink();
    ASSERT_TRUE(WaitUntil([&] { return !a.left.empty(); }));
    EXPECT_EQ(a.left, std::vector<int>{bId});
    EXPECT_EQ(a.peers.Count(), 0u);
}

// A viewer with its whole session code on a real link.
class CSessionViewer : public ICollabHost, public ICollabSessionHost {
public:
    CSessionViewer() {
        WNDCLASS wc;
        // A window class is bound to one window procedure, so this viewer needs a class name of
        // its own to get its own Proc.
        if (!GetClassInfo("RelaySessionWnd2", &wc)) {
            wc.lpfnWndProc = &CSessionViewer::Proc;
            wc.lpszClassName = "RelaySessionWnd2";
            RegisterClass(&wc);
        }
        m_hwnd = CreateWindowEx(0, "RelaySessionWnd2", "", WS_POPUP, 0, 0, 0, 0, nullptr, 0, nullptr);
        session = CreateCollabSession(*this, *this);
        // The session owns the connection, so this raw pointer is good only as long as the session
        // lives.
        SetWindowLongPtr(m_hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&session->Connection()));
    }
    ~CSessionViewer() override {
        // Emptied before the session is destroyed, so that messages still queued for the window
        // find no target and cannot reach a deleted connection. The loop below then drains them
        // through Proc.
        SetWindowLongPtr(m_hwnd, GWLP_USERDATA, 0);
        session.reset();
        MSG m;
        while (PeekMessage(&m, m_hwnd, 0, 0, PM_REMOVE)) DispatchMessage(&m);
        DestroyWindow(m_hwnd);
    }
    static LRESULT Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
        auto* target = reinterpret_cast<CCollabConnection*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
        if (target && msg >= WM_APP) return target->HandleAppMessage(msg, wParam, lParam);
        // A frame message carries a heap buffer in wParam. With no connection left to take it, the
        // buffer is released here, or it would leak.
        if (msg == appmsg::kCollabFrame) std::free(reinterpret_cast<void*>(wParam));
        return DefWindowProc(hwnd, msg, wParam, lParam);
    }
    // Mode, names and state are set before the dial, so they are in place when the first answer
    // arrives. A failed assertion here returns from Open only; the calling test runs on to its
    // next wait.
    void Open(int mode, const std::string& name, const std::string& user, const SLinkAddress& where) {
        session->App().Prepare(mode, name, user, where.host);
        session->Connection().SetState(CQVConnection::kConnecting);
        ASSERT_TRUE(session->Connection().Connect(where));
    }
    CAppOutlet& A() { return session->App(); }

    HWND CollabMessageWindow() override { return m_hwnd; }
    void ShowCollabMessage(const std::string& text, const std::string&, int, bool) override { messages.push_back(text); }
    void LogCollabLine(const std::string&) override {}
    // Agrees at once, so a request for control goes through without anyone to click; the text is
    // kept for the test to check.
    bool AskYesNo(const std::string& text, int) override {
        questions.push_back(text);
        return true;
    }
    // Only notes who asks, with the id first and the name second. Nothing is answered here, so the
    // joiner stays outside until the test calls AnswerJoinApproval.
    void ShowJoinRequest(const std::string& user, int asker) override { requests.emplace_back(asker, user); }
    // Empty means that no approval has been shown yet, which is what the tests wait on.
    void ShowApproval(const std::string& text) override { approval = text; }
    bool AllowDirect() override { return allowDirect; }

    HWND m_hwnd = nullptr;
    std::unique_ptr<CCollabSession> session;
    std::vector<std::string> messages, questions;
    std::vector<std::pair<int, std::string>> requests;
    std::string approval;
    bool allowDirect = false;
};

TEST(RelaySessionTest, WholeSessionsMeetThroughTheRelayJoinWithApprovalAndHandOverControl) {
    qvrelay::SRelayOptions options;
    options.log = [](const std::string&) {};
    qvrelay::CCollabRelay relay(options);
    std::string error;
    ASSERT_TRUE(relay.Start(error)) << error;
    const SLinkAddress where{"127.0.0.1", relay.Port(), false, ""};

    CSessionViewer ann, cid;
    ann.Open(CAppOutlet::kCreate, "reading", "Ann", where);
    ASSERT_TRUE(WaitUntil([&] { return ann.A().state == CAppOutlet::kJoined && ann.A().myPeerId > 0; }));
    EXPECT_TRUE(ann.session->HoldsControl());
    cid.Open(CAppOutlet::kJoinByName, "reading", "Cid", where);
    ASSERT_TRUE(WaitUntil([&] { return !ann.requests.empty(); }));
    EXPECT_EQ(ann.requests[0].second, "Cid");
    // The joiner already has its peer id while it waits for approval, and the answer is addressed
    // by that id.
    EXPECT_EQ(ann.requests[0].first, cid.A().myPeerId);
    ann.A().AnswerJoinApproval(true, ann.requests[0].first);
    ASSERT_TRUE(WaitUntil([&] { return cid.A().state == CAppOutlet::kJoined && cid.A().initState == 4; }));
    EXPECT_EQ(cid.messages, std::vector<std::string>{"You joined collaboration session \"reading\"."});

    cid.session->RequestControl();
    // Ann's yes is given inside this wait, when her AskYesNo is called from the message loop.
    ASSERT_TRUE(WaitUntil([&] { return cid.session->HoldsControl(); }));
    EXPECT_EQ(ann.questions, std::vector<std::string>{"Cid asks for control. Hand it over?"});
    EXPECT_FALSE(ann.session->HoldsControl());

    // Taken before the session is dropped, for the lookup in Ann's list afterwards.
    const int cidId = cid.A().myPeerId;
    cid.session->DropSession();
    EXPECT_EQ(cid.messages.back(), "You have quit the collaboration.");
    ASSERT_TRUE(WaitUntil([&] { return ann.session->Peers().FindPeer(cidId) == nullptr; }));
    // Cid held control when he left, and Ann's session still stands.
    EXPECT_EQ(ann.A().state, CAppOutlet::kJoined);
}

TEST(RelaySessionTest, AnInvitationReachesTheViewersListenerAndItsReaderSaysOk) {
    CSessionViewer ann, bea;
    // Declared after the viewers, so it is destroyed before the session it refers to.
    CCollabListener listener(*bea.session);
    std::string error;
    // Bea's collaboration address is her own, not the relay's.
    ASSERT_TRUE(listener.Start("127.0.0.2", 0, error)) << error;
    qvrelay::SRelayOptions options;
    options.log = [](const std::string&) {};
    // The listener was started on port 0, which lets the system choose, so the real number is
    // known only now. It must be in the options before the relay is built from them.
    options.viewerPort = listener.Port();
    qvrelay::CCollabRelay relay(options);
    ASSERT_TRUE(relay.Start(error)) << error;
    const SLinkAddress where{"127.0.0.1", relay.Port(), false, ""};
    listener.SetRelay(where);

    ann.Open(CAppOutlet::kCreate, "reading", "Ann", where);
    ASSERT_TRUE(WaitUntil([&] { return ann.A().state == CAppOutlet::kJoined && ann.A().myPeerId > 0; }));
    ann.A().InviteUser("Bea", "127.0.0.2");
    ASSERT_TRUE(WaitUntil([&] { return !bea.approval.empty(); }))
        << listener.Taken() << " taken, " << listener.Refused() << " refused; Ann: "
        << ::testing::PrintToString(ann.messages) << "; Bea mode " << bea.A().mode << " state " << bea.A().state;
    EXPECT_EQ(bea.approval, "User Ann has invited you to a collaboration session.");
    EXPECT_EQ(listener.Taken(), 1);
    // The invitation has been shown but not answered; Bea joins only after ApprovalOk.
    EXPECT_NE(bea.A().state, CAppOutlet::kJoined);
    bea.A().ApprovalOk();
    ASSERT_TRUE(WaitUntil([&] { return bea.A().state == CAppOutlet::kJoined && bea.A().initState == 4; }));
    // Ann learns of the join through her own link, perhaps later than Bea does, so her side is
    // waited for separately before her last message is read.
    ASSERT_TRUE(WaitUntil([&] { return ann.A().inviting == 0; }));
    EXPECT_EQ(ann.messages.back(), "User Bea joined the collaboration.");

    // Another link while one stands, and a link from elsewhere with direct
    // links off, are closed at once.
    Poco::Net::StreamSocket second(Poco::Net::SocketAddress("127.0.0.2", listener.Port()));
    ASSERT_TRUE(WaitUntil([&] { return listener.Refused() == 1; }));
    listener.SetRelay({"127.0.0.9", relay.Port(), false, ""});
    // Dropped first, so that the next link is refused for where it comes from and not because
    // another link still stands.
    bea.session->DropSession();
    Poco::Net::StreamSocket stranger(Poco::Net::SocketAddress("127.0.0.2", listener.Port()));
    ASSERT_TRUE(WaitUntil([&] { return listener.Refused() == 2; }));
    EXPECT_FALSE(bea.session->Connection().HasSocket());
}

// A direct partner writes what sender word it likes: the viewer takes every
// frame on a direct link as the partner's (peer 0 of a host), never as the
// one it names.
TEST(RelaySessionTest, OnADirectLinkEveryFrameIsThePartnersWhateverSenderItWrites) {
    CSessionViewer bea;
    bea.allowDirect = true;
    CCollabListener listener(*bea.session);
    std::string error;
    ASSERT_TRUE(listener.Start("127.0.0.2", 0, error)) << error;
    // The relay is elsewhere: this link is a direct one.
    listener.SetRelay({"127.0.0.9", 1, false, ""});
    Poco::Net::StreamSocket partner(Poco::Net::SocketAddress("127.0.0.2", listener.Port()));
    // Nothing is written until the viewer has taken the link and reached kChecking.
    ASSERT_TRUE(WaitUntil([&] { return listener.Taken() == 1 && bea.A().state == CAppOutlet::kChecking; }));
    // Writes the low byte first: 260 becomes the bytes 4, 1, 0, 0.
    auto put32 = [](std::string& out, uint32_t v) {
        for (int i = 0; i < 4; ++i) out += char((v >> (8 * i)) & 255);
    };
    // A frame is the outlet byte, the body length in four bytes, then the body. The length leaves
    // out these five leading bytes: a body of "ab" for outlet 3 gives 3, 2, 0, 0, 0, then the two
    // letters.
    auto frame = [&](uint8_t outlet, const std::string& body) {
        std::string out(1, char(outlet));
        put32(out, uint32_t(body.size()));
        return out + body;
    };
    // A decimal length, a space, then the text, so "Ann" becomes "3 Ann". Fields follow each other
    // with no separator, since the length tells where each one ends.
    auto field = [](const std::string& text) { return std::to_string(text.size()) + " " + text; };
    // Everything claims to come from peer 7.
    auto send = [&](const std::string& frames) {
        std::string packet;
        // The length counts the sender word but not itself, hence the 4: ten bytes of frames give
        // a length of 14 and a packet of 18 bytes.
        put32(packet, uint32_t(frames.size() + 4));
        put32(packet, 7);
        packet += frames;
        partner.sendBytes(packet.data(), int(packet.size()));
    };
    std::string yourId(1, char(10)), peers(1, char(36));
    put32(yourId, 1);
    put32(peers, 0);
    // Three frames share one packet, and so one length and one sender word.
    send(frame(255, yourId) + frame(255, peers) + frame(255, std::string(1, char(12))));
    // The zero byte is added as a string of its own, because a zero inside a literal would end the
    // text there.
    send(frame(3, field("version") + "y3 " + std::string(1, '\0')));
    // The body reads "15 invitingmessage3 Ann7 Readingy3 Bea" and a closing zero; the bare "y" is
    // a flag without a length.
    send(frame(3, field("invitingmessage") + field("Ann") + field("Reading") + "y" + field("Bea") +
                      std::string(1, '\0')));
    ASSERT_TRUE(WaitUntil([&] { return !bea.approval.empty(); }));
    EXPECT_EQ(bea.approval, "User Ann has invited you to a collaboration session.");
    EXPECT_EQ(bea.A().inviterPeer, 0) << "the partner, not the peer it named";
    const CCollabPeer* host = bea.session->Peers().FindPeer(0);
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->name, "Ann");
    // The number written in every packet has not produced a peer either.
    EXPECT_EQ(bea.session->Peers().FindPeer(7), nullptr);
    bea.session->DropSession();
}

}  // namespace
