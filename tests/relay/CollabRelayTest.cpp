// The collaboration relay: its core over recorded links (sessions, joining,
// invitations, forwarding with the sender stamped), and the relay itself over
// real sockets, started by each test: two viewers' links meeting in a
// session, TLS both ways with a test authority, and the caps.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <Poco/Net/Context.h>
#include <Poco/Net/SecureStreamSocket.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/StreamSocket.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "platform/MessageQueue.h"
#include "platform/Window.h"
#include "settings/AppMessages.h"
#include "stream/SocketConnect.h"
#include "tests/common/TestCertificates.h"
#include "tools/CollabRelay.h"

using namespace qvrelay;

namespace {

using Bytes = std::vector<uint8_t>;

uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

Bytes Cmd(std::initializer_list<uint8_t> head, const std::string& name = {}, bool zero = true) {
    Bytes cmd(head);
    cmd.insert(cmd.end(), name.begin(), name.end());
    if (zero && !name.empty()) cmd.push_back(0);
    return cmd;
}
Bytes IntCmd(uint8_t command, std::vector<int32_t> values) {
    Bytes cmd{command};
    for (int32_t v : values) AppendInt(cmd, v);
    return cmd;
}
// A viewer's link frame body (no length word): its declared sender, then
// outlet frames.
Bytes Body(int32_t declaredSender, const std::vector<std::pair<uint8_t, Bytes>>& frames) {
    Bytes out;
    AppendInt(out, declaredSender);
    for (const auto& [outlet, payload] : frames) AppendOutletFrame(out, outlet, payload);
    return out;
}
Bytes Server(const Bytes& cmd) { return Body(999, {{kServerOutlet, cmd}}); }

// One frame as the relay wrote it: the sender and its outlet frames.
struct SGot {
    int32_t sender = 0;
    std::vector<std::pair<uint8_t, Bytes>> frames;
    // The server command of the first outlet-255 frame; empty when none.
    Bytes Command() const {
        for (const auto& [outlet, payload] : frames)
            if (outlet == kServerOutlet) return payload;
        return {};
    }
};
SGot Parse(const Bytes& frame) {
    SGot got;
    EXPECT_GE(frame.size(), 8u);
    if (frame.size() < 8) return got;
    EXPECT_EQ(U32(frame.data()), frame.size() - 4);
    got.sender = int32_t(U32(frame.data() + 4));
    size_t at = 8;
    while (frame.size() - at >= 5) {
        const uint32_t n = U32(frame.data() + at + 1);
        if (n > frame.size() - at - 5) break;
        got.frames.push_back({frame[at], Bytes(frame.begin() + long(at) + 5, frame.begin() + long(at + 5 + n))});
        at += 5 + n;
    }
    EXPECT_EQ(at, frame.size());
    return got;
}

class CRecordedLinks : public IRelayLinks {
public:
    void SendTo(int link, Bytes frame) override { sent[link].push_back(Parse(frame)); }
    void CloseLink(int link, const std::string& why) override { closed[link] = why; }
    void ConnectViewer(int inviter, uint32_t address) override { connects.push_back({inviter, address}); }
    void Log(const std::string&) override {}
    // The commands sent to a link since the last call.
    std::vector<Bytes> Commands(int link) {
        std::vector<Bytes> out;
        for (const auto& got : sent[link]) {
            EXPECT_EQ(got.sender, kRelaySender);
            out.push_back(got.Command());
        }
        sent[link].clear();
        return out;
    }
    std::map<int, std::vector<SGot>> sent;
    std::map<int, std::string> closed;
    std::vector<std::pair<int, uint32_t>> connects;
};

void Feed(CRelayCore& core, int link, const Bytes& body, bool echo = false) {
    core.OnFrame(link, echo, body.data(), body.size());
}

constexpr uint32_t kAddressA = 0x7F000002, kAddressB = 0x7F000003, kAddressC = 0x7F000004;

TEST(RelayCoreTest, ALinkIsAcceptedAndToldItsIdThenCreatesAndOthersJoinByName) {
    CRecordedLinks links;
    CRelayCore core(links, SRelayLimits{});
    const int a = core.AddLink(kAddressA);
    const int b = core.AddLink(kAddressB);
    EXPECT_NE(a, b);
    EXPECT_EQ(links.Commands(a), (std::vector<Bytes>{{kAccepted}, IntCmd(kYourId, {a})}));
    links.Commands(b);

    Feed(core, a, Server(Cmd({kCreate}, "reading")));
    EXPECT_EQ(core.SessionOf(a), "reading");
    EXPECT_EQ(links.Commands(a), std::vector<Bytes>{});
    // Joining names the session and its peers, tells the members, then accepts.
    Feed(core, b, Server(Cmd({kJoin}, "reading")));
    EXPECT_EQ(links.Commands(b),
              (std::vector<Bytes>{Cmd({kSessionName}, "reading"), IntCmd(kPeerList, {a}), {kAccepted}}));
    EXPECT_EQ(links.Commands(a), std::vector<Bytes>{IntCmd(kPeerJoined, {b})});

    const struct {
        const char* what;
        Bytes command;
        Bytes answer;
    } refusals[] = {
        {"no such session", Cmd({kJoin}, "other"), {kNoSession}},
        {"a name without its zero", Cmd({kJoin}, "readin", false), {kNoSession}},
        {"its own session again", Cmd({kJoin}, "reading"), {kNoSession}},
    };
    for (const auto& r : refusals) {
        Feed(core, b, Server(r.command));
        EXPECT_EQ(links.Commands(b), std::vector<Bytes>{r.answer}) << r.what;
        EXPECT_EQ(core.SessionOf(b), "reading") << r.what;
    }
    // A second session of a name in use is refused by closing the link.
    const int c = core.AddLink(kAddressC);
    links.Commands(c);
    Feed(core, c, Server(Cmd({kCreate}, "reading")));
    EXPECT_EQ(links.closed.count(c), 1u);
    EXPECT_EQ(core.LinkCount(), 2u);

    // Leaving tells the others; the last one out ends the session.
    core.RemoveLink(a);
    EXPECT_EQ(links.Commands(b), std::vector<Bytes>{IntCmd(kPeerLeft, {a})});
    core.RemoveLink(b);
    EXPECT_EQ(core.SessionCount(), 0u);
}

TEST(RelayCoreTest, ForwardedFramesCarryTheLinksOwnIdAndComeBackOnlyWhenAsked) {
    CRecordedLinks links;
    CRelayCore core(links, SRelayLimits{});
    const int a = core.AddLink(kAddressA), b = core.AddLink(kAddressB), c = core.AddLink(kAddressC);
    Feed(core, a, Server(Cmd({kCreate}, "s")));
    Feed(core, b, Server(Cmd({kJoin}, "s")));
    Feed(core, c, Server(Cmd({kJoin}, "s")));
    links.sent.clear();

    // A declares the sender 0 (another member's id would be as false); the
    // outlet-255 frame inside goes to the relay, the others on.
    Feed(core, a, Body(0, {{3, {'h', 'i'}}, {kServerOutlet, {99}}, {7, {1, 2, 3}}}));
    for (int to : {b, c}) {
        ASSERT_EQ(links.sent[to].size(), 1u) << to;
        EXPECT_EQ(links.sent[to][0].sender, a);
        EXPECT_EQ(links.sent[to][0].frames,
                  (std::vector<std::pair<uint8_t, Bytes>>{{3, {'h', 'i'}}, {7, {1, 2, 3}}}));
    }
    EXPECT_EQ(links.sent[a].size(), 0u);
    links.sent.clear();
    // The echo bit returns it to its sender too.
    Feed(core, b, Body(b, {{4, {9}}}), true);
    for (int to : {a, b, c}) {
        ASSERT_EQ(links.sent[to].size(), 1u) << to;
        EXPECT_EQ(links.sent[to][0].sender, b);
    }
    links.sent.clear();
    // Command 160 goes to its target alone, with the sender inside stamped too.
    Bytes relay{kRelayTo};
    AppendInt(relay, c);
    AppendInt(relay, 4 + 6);
    AppendInt(relay, 12345);
    AppendOutletFrame(relay, 3, {'x'});
    Feed(core, a, Server(relay));
    ASSERT_EQ(links.sent[c].size(), 1u);
    EXPECT_TRUE(links.sent[b].empty());
    Bytes stamped = relay;
    std::memcpy(stamped.data() + 9, &a, 4);
    EXPECT_EQ(links.sent[c][0].Command(), stamped);
    EXPECT_EQ(links.sent[c][0].sender, a);
    links.sent.clear();
    // A 160 whose length disagrees, or to a link outside the session, goes nowhere.
    const int d = core.AddLink(0x7F000009);
    links.sent.clear();
    Bytes badLength = relay;
    badLength[5] = 11;
    Bytes outside = relay;
    std::memcpy(outside.data() + 1, &d, 4);
    for (const Bytes& bad : {badLength, outside}) Feed(core, a, Server(bad));
    EXPECT_TRUE(links.sent.empty() || (links.sent[c].empty() && links.sent[d].empty()));
    // Frames of a link in no session go nowhere.
    Feed(core, d, Body(d, {{3, {'z'}}}));
    for (int to : {a, b, c}) EXPECT_TRUE(links.sent[to].empty());
}

TEST(RelayCoreTest, AnInvitationConnectsTheViewerOrSaysWhyNot) {
    CRecordedLinks links;
    SRelayLimits limits;
    limits.members = 3;
    CRelayCore core(links, limits);
    const int a = core.AddLink(kAddressA), b = core.AddLink(kAddressB);
    Feed(core, a, Server(Cmd({kCreate}, "s")));
    Feed(core, b, Server(Cmd({kJoin}, "s")));
    links.sent.clear();
    const Bytes inviteB{kInvite, 127, 0, 0, 3}, inviteC{kInvite, 127, 0, 0, 4};
    // An address already in the session.
    Feed(core, a, Server(inviteB));
    EXPECT_EQ(links.Commands(a), std::vector<Bytes>{{kAlreadyMember}});
    // Unreachable.
    Feed(core, a, Server(inviteC));
    ASSERT_EQ(links.connects.size(), 1u);
    EXPECT_EQ(links.connects[0], (std::pair<int, uint32_t>{a, kAddressC}));
    core.InviteFailed(a);
    EXPECT_EQ(links.Commands(a), std::vector<Bytes>{{kUnreachable}});
    // Reached: the new link knows its id, session and peers before it is
    // accepted; the inviter hears 9, the other member 33.
    Feed(core, a, Server(inviteC));
    // A second one while it runs is refused.
    Feed(core, a, Server(inviteC));
    EXPECT_EQ(links.Commands(a), std::vector<Bytes>{{kUnreachable}});
    const int c = core.InviteConnected(a, kAddressC);
    ASSERT_GE(c, 0);
    EXPECT_EQ(links.Commands(c), (std::vector<Bytes>{IntCmd(kYourId, {c}), Cmd({kSessionName}, "s"),
                                                     IntCmd(kPeerList, {a, b}), {kAccepted}}));
    EXPECT_EQ(links.Commands(a), (std::vector<Bytes>{IntCmd(kPeerJoined, {c}), IntCmd(kInvitedJoined, {c})}));
    EXPECT_EQ(links.Commands(b), std::vector<Bytes>{IntCmd(kPeerJoined, {c})});
    // The session is full now; and a viewer outside any session invites nobody.
    Feed(core, a, Server({kInvite, 127, 0, 0, 8}));
    EXPECT_EQ(links.Commands(a), std::vector<Bytes>{{kUnreachable}});
    const int e = core.AddLink(0x7F00000A);
    links.Commands(e);
    Feed(core, e, Server({kInvite, 127, 0, 0, 8}));
    EXPECT_EQ(links.Commands(e), std::vector<Bytes>{{kUnreachable}});
    EXPECT_EQ(links.connects.size(), 2u);
}

TEST(RelayFrameReaderTest, FramesComeWholeWithTheirEchoBitAndALengthOverTheCapStops) {
    Bytes stream;
    for (uint32_t word : {3u, 0u, 0x80000002u}) {
        Bytes w;
        AppendInt(w, int32_t(word));
        stream.insert(stream.end(), w.begin(), w.end());
        for (uint32_t i = 0; i < (word & 0xFFFF); ++i) stream.push_back(uint8_t('a' + i));
    }
    for (size_t chunk : {size_t(1), size_t(2), size_t(5), stream.size()}) {
        CRelayFrameReader reader(16);
        std::vector<CRelayFrameReader::SFrame> frames;
        for (size_t at = 0; at < stream.size(); at += chunk)
            ASSERT_TRUE(reader.Feed(stream.data() + at, std::min(chunk, stream.size() - at), frames));
        ASSERT_EQ(frames.size(), 3u) << chunk;
        EXPECT_EQ(frames[0].body, (Bytes{'a', 'b', 'c'}));
        EXPECT_FALSE(frames[0].echo);
        EXPECT_TRUE(frames[1].body.empty());
        EXPECT_TRUE(frames[2].echo);
        EXPECT_EQ(frames[2].body, (Bytes{'a', 'b'}));
    }
    CRelayFrameReader reader(16);
    std::vector<CRelayFrameReader::SFrame> frames;
    const Bytes over{17, 0, 0, 0x80};
    EXPECT_FALSE(reader.Feed(over.data(), over.size(), frames));
    EXPECT_EQ(reader.RefusedLength(), 17u);
    EXPECT_FALSE(reader.Feed(over.data(), 1, frames));
}

TEST(RelayFrameReaderTest, PartlyReadFramesOfAllLinksShareOneCap) {
    CRelayReadBudget budget(100);
    auto head = [](uint32_t length) {
        Bytes w;
        AppendInt(w, int32_t(length));
        return w;
    };
    const Bytes sixty(60, 'x'), fifty(50, 'y');
    std::vector<CRelayFrameReader::SFrame> frames;
    auto a = std::make_unique<CRelayFrameReader>(1000, &budget);
    CRelayFrameReader b(1000, &budget);
    ASSERT_TRUE(a->Feed(head(80).data(), 4, frames));
    ASSERT_TRUE(a->Feed(sixty.data(), sixty.size(), frames));
    ASSERT_TRUE(b.Feed(head(80).data(), 4, frames));
    EXPECT_EQ(budget.Held(), 60u);
    // Fifty more would hold 110 bytes: this link stops.
    EXPECT_FALSE(b.Feed(fifty.data(), fifty.size(), frames));
    EXPECT_TRUE(b.OverBudget());
    EXPECT_EQ(budget.Held(), 60u);
    // A frame read whole gives its bytes back; a reader that goes gives its part back.
    ASSERT_TRUE(a->Feed(fifty.data(), 20, frames));
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(budget.Held(), 0u);
    ASSERT_TRUE(a->Feed(head(80).data(), 4, frames));
    ASSERT_TRUE(a->Feed(sixty.data(), 30, frames));
    EXPECT_EQ(budget.Held(), 30u);
    a.reset();
    EXPECT_EQ(budget.Held(), 0u);
}

// ------------------------------------------------------------------ sockets

// A viewer's side spoken by hand, to see every byte the relay writes.
class CRawViewer {
public:
    explicit CRawViewer(Poco::Net::StreamSocket socket) : m_socket(std::move(socket)) {
        m_socket.setReceiveTimeout(Poco::Timespan(10, 0));
    }
    CRawViewer(uint16_t port) : CRawViewer(Poco::Net::StreamSocket(Poco::Net::SocketAddress("127.0.0.1", port))) {}
    void Send(const Bytes& body, uint32_t lengthWord) {
        Bytes frame;
        AppendInt(frame, int32_t(lengthWord));
        frame.insert(frame.end(), body.begin(), body.end());
        m_socket.sendBytes(frame.data(), int(frame.size()));
    }
    void Send(const Bytes& body) { Send(body, uint32_t(body.size())); }
    // One frame; an empty sender list (and sender 0) when the relay closed.
    bool Read(SGot& got) {
        Bytes word(4);
        if (!Exactly(word.data(), 4)) return false;
        Bytes frame = word;
        frame.resize(4 + U32(word.data()));
        if (!Exactly(frame.data() + 4, frame.size() - 4)) return false;
        got = Parse(frame);
        return true;
    }
    Bytes ReadCommand() {
        SGot got;
        return Read(got) ? got.Command() : Bytes{};
    }
    // True when the relay closed the link (nothing more came).
    bool Closed() {
        uint8_t byte;
        try {
            return m_socket.receiveBytes(&byte, 1) == 0;
        } catch (const Poco::Exception&) {
            return true;
        }
    }
    Poco::Net::StreamSocket& Socket() { return m_socket; }

private:
    bool Exactly(uint8_t* at, size_t n) {
        size_t got = 0;
        while (got < n) {
            const int r = m_socket.receiveBytes(at + got, int(n - got));
            if (r <= 0) return false;
            got += size_t(r);
        }
        return true;
    }
    Poco::Net::StreamSocket m_socket;
};

int IdOf(const Bytes& yourId) { return yourId.size() == 5 ? int(U32(yourId.data() + 1)) : -100; }

class CollabRelaySocketTest : public ::testing::Test {
protected:
    void StartRelay(SRelayOptions options = {}) {
        options.log = [this](const std::string& line) {
            {
                std::lock_guard<std::mutex> lock(m_logMutex);
                logs.push_back(line);
            }
            m_logged.notify_all();
        };
        relay = std::make_unique<CCollabRelay>(options);
        std::string error;
        ASSERT_TRUE(relay->Start(error)) << error;
    }
    std::vector<std::string> Logs() {
        std::lock_guard<std::mutex> lock(m_logMutex);
        return logs;
    }
    // The first log line holding the text, once it is logged (empty after
    // ten seconds without it).
    std::string WaitForLog(const std::string& text) {
        std::unique_lock<std::mutex> lock(m_logMutex);
        std::string found;
        m_logged.wait_for(lock, std::chrono::seconds(10), [&] {
            for (const auto& line : logs)
                if (line.find(text) != std::string::npos) return !(found = line).empty();
            return false;
        });
        return found;
    }
    // A raw viewer accepted and told its id.
    std::unique_ptr<CRawViewer> Join(int& id) {
        auto viewer = std::make_unique<CRawViewer>(relay->Port());
        EXPECT_EQ(viewer->ReadCommand(), Bytes{kAccepted});
        id = IdOf(viewer->ReadCommand());
        return viewer;
    }

    std::mutex m_logMutex;
    std::condition_variable m_logged;
    std::vector<std::string> logs;
    std::unique_ptr<CCollabRelay> relay;
};

TEST_F(CollabRelaySocketTest, TwoViewersMeetAndEachFrameCarriesItsSendersOwnId) {
    StartRelay();
    int a = 0, b = 0;
    auto viewerA = Join(a);
    auto viewerB = Join(b);
    viewerA->Send(Server(Cmd({kCreate}, "reading")));
    // Create has no answer; a join of its own session (refused) says the
    // relay has read it, before B asks for it on another socket.
    viewerA->Send(Server(Cmd({kJoin}, "reading")));
    EXPECT_EQ(viewerA->ReadCommand(), Bytes{kNoSession});
    viewerB->Send(Server(Cmd({kJoin}, "reading")));
    EXPECT_EQ(viewerB->ReadCommand(), Cmd({kSessionName}, "reading"));
    EXPECT_EQ(viewerB->ReadCommand(), IntCmd(kPeerList, {a}));
    EXPECT_EQ(viewerB->ReadCommand(), Bytes{kAccepted});
    EXPECT_EQ(viewerA->ReadCommand(), IntCmd(kPeerJoined, {b}));
    // B says it is A: the relay says who it is.
    viewerB->Send(Body(a, {{3, {'y'}}}));
    SGot got;
    ASSERT_TRUE(viewerA->Read(got));
    EXPECT_EQ(got.sender, b);
    EXPECT_EQ(got.frames, (std::vector<std::pair<uint8_t, Bytes>>{{3, {'y'}}}));
    // B goes; A hears it.
    viewerB.reset();
    EXPECT_EQ(viewerA->ReadCommand(), IntCmd(kPeerLeft, {b}));
}

TEST_F(CollabRelaySocketTest, ALengthWordOverSixteenMebibytesClosesTheLinkAndSoDoesSilence) {
    SRelayOptions options;
    options.limits.idleSeconds = 1;
    StartRelay(options);
    int a = 0;
    auto viewer = Join(a);
    viewer->Send({1, 2, 3, 4}, 17u << 20);
    EXPECT_TRUE(viewer->Closed());
    // A viewer that says nothing is closed once the idle time is over.
    int quiet = 0;
    auto silent = Join(quiet);
    EXPECT_TRUE(silent->Closed());
    bool capLogged = false, idleLogged = false;
    for (const auto& line : Logs()) {
        capLogged |= line.find("a length word of 17825792 bytes") != std::string::npos;
        idleLogged |= line.find("idle for 1 s") != std::string::npos;
    }
    EXPECT_TRUE(capLogged && idleLogged) << ::testing::PrintToString(Logs());
}

TEST_F(CollabRelaySocketTest, FramesHalfReadOnManyLinksCannotHoldMoreThanTheTotalCap) {
    SRelayOptions options;
    options.limits.partialBytes = 1u << 20;
    StartRelay(options);
    int a = 0, b = 0;
    auto first = Join(a);
    auto second = Join(b);
    // Each promises 16 MiB and sends 600 KiB of it: together over the megabyte.
    const Bytes part(600u << 10, 'p');
    first->Send(part, 16u << 20);
    second->Send(part, 16u << 20);
    const std::string line = WaitForLog("would hold more than 1048576 bytes");
    ASSERT_FALSE(line.empty()) << ::testing::PrintToString(Logs());
    // The link whose bytes went over is closed (both may be, when each
    // read its part before either went).
    const int closed = line.find("link " + std::to_string(a) + " ") == 0 ? a : b;
    EXPECT_EQ(line.find("link " + std::to_string(closed) + " closed"), 0u) << line;
    EXPECT_TRUE((closed == a ? first : second)->Closed());
    EXPECT_LE(relay->LinkCount(), 1u);
}

TEST_F(CollabRelaySocketTest, APlainRelayStaysOnLoopback) {
    SRelayOptions options;
    options.host = "0.0.0.0";
    CCollabRelay open(options);
    std::string error;
    EXPECT_FALSE(open.Start(error));
    EXPECT_NE(error.find("needs --certificate"), std::string::npos) << error;
}

// The viewer's side of TLS against the relay, through the real link.
class CollabRelayTlsTest : public CollabRelaySocketTest, public ILinkOwner {
protected:
    CollabRelayTlsTest() : ca(MakeCertificate("Test CA", nullptr, true, -1, 30, "", 1)) {
        folder = std::filesystem::temp_directory_path() / ("qv-relay-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        WritePem(ca, folder / "ca.pem");
        WNDCLASS wc;
        if (!GetClassInfo("RelayTestWnd", &wc)) {
            wc.lpfnWndProc = &CollabRelayTlsTest::Proc;
            wc.lpszClassName = "RelayTestWnd";
            RegisterClass(&wc);
        }
        m_hwnd = CreateWindowEx(0, "RelayTestWnd", "", WS_POPUP, 0, 0, 0, 0, nullptr, 0, nullptr);
        SetWindowLongPtr(m_hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    ~CollabRelayTlsTest() override {
        link.reset();
        relay.reset();
        MSG m;
        while (PeekMessage(&m, m_hwnd, 0, 0, PM_REMOVE)) DispatchMessage(&m);
        DestroyWindow(m_hwnd);
        std::filesystem::remove_all(folder);
    }
    void StartTlsRelay(const std::string& altNames, uint16_t viewerPort = 1460) {
        STestKeyPair leaf = MakeCertificate("relay", &ca, false, -1, 10, altNames, 7);
        WritePem(leaf, folder / "relay.pem", folder / "relay.key");
        SRelayOptions options;
        options.certificateFile = (folder / "relay.pem").string();
        options.keyFile = (folder / "relay.key").string();
        options.viewerPort = viewerPort;
        StartRelay(options);
    }
    HWND LinkMessageWindow() override { return m_hwnd; }
    bool LinkLocalEcho() override { return false; }
    void LogLinkLine(const std::string&) override {}
    static LRESULT Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
        auto* self = reinterpret_cast<CollabRelayTlsTest*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
        if (!self || msg < WM_APP) return DefWindowProc(hwnd, msg, wParam, lParam);
        if (msg == appmsg::kCollabFrame) {
            auto* buffer = reinterpret_cast<uint8_t*>(wParam);
            Bytes frame;
            AppendInt(frame, int32_t(lParam));
            frame.insert(frame.end(), buffer, buffer + lParam);
            std::free(buffer);
            self->frames.push_back(Parse(frame));
        } else {
            self->events.push_back({msg, wParam});
        }
        return 0;
    }
    bool WaitFor(size_t frameCount, size_t eventCount) {
        while (frames.size() < frameCount || events.size() < eventCount) {
            MSG m;
            if (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
                DispatchMessage(&m);
                continue;
            }
            if (!WaitMessageTimeout(10000)) return false;
        }
        return true;
    }
    // The viewer's TLS client on a socket it accepted: its relay must prove
    // to be the host it knows.
    Poco::Net::Context::Ptr ViewerContext(const std::string& relayHost) {
        Poco::Net::Context::Params params;
        params.caLocation = (folder / "ca.pem").string();
        params.verificationMode = Poco::Net::Context::VERIFY_RELAXED;
        Poco::Net::Context::Ptr context = new Poco::Net::Context(Poco::Net::Context::TLS_CLIENT_USE, params);
        context->enableExtendedCertificateVerification(false);
        X509_VERIFY_PARAM* check = SSL_CTX_get0_param(context->sslContext());
        if (X509_VERIFY_PARAM_set1_ip_asc(check, relayHost.c_str()) != 1)
            X509_VERIFY_PARAM_set1_host(check, relayHost.c_str(), 0);
        return context;
    }

    std::filesystem::path folder;
    STestKeyPair ca;
    HWND m_hwnd = nullptr;
    std::vector<SGot> frames;
    std::vector<std::pair<UINT, WPARAM>> events;
    std::unique_ptr<CBMSocketConnect> link;
};

TEST_F(CollabRelayTlsTest, TheViewersLinkSpeaksTlsToItsRelayAndAPlainLinkIsNeverServed) {
    StartTlsRelay("IP:127.0.0.1");
    EXPECT_TRUE(relay->Secure());
    link = CBMSocketConnect::Create(*this, {"127.0.0.1", relay->Port(), true, (folder / "ca.pem").string()});
    ASSERT_TRUE(WaitFor(2, 1));
    EXPECT_EQ(events[0].first, appmsg::kCollabLinkUp);
    EXPECT_EQ(frames[0].Command(), Bytes{kAccepted});
    const int id = IdOf(frames[1].Command());
    EXPECT_GT(id, 0);
    // The link's own frames reach the relay: a join of nothing is answered.
    Bytes frame;
    const Bytes body = Server(Cmd({kJoin}, "nothing"));
    AppendInt(frame, int32_t(body.size()));
    frame.insert(frame.end(), body.begin(), body.end());
    link->Send(frame.data(), uint32_t(frame.size()), 0);
    ASSERT_TRUE(WaitFor(3, 1));
    EXPECT_EQ(frames[2].Command(), Bytes{kNoSession});
    // A plain viewer gets nothing: not one frame in the clear.
    CRawViewer plain(relay->Port());
    plain.Send(Server(Cmd({kJoin}, "nothing")));
    EXPECT_TRUE(plain.Closed());
}

TEST_F(CollabRelayTlsTest, ARelayOfAnotherNameIsRefused) {
    StartTlsRelay("DNS:relay.example");
    link = CBMSocketConnect::Create(*this, {"127.0.0.1", relay->Port(), true, (folder / "ca.pem").string()});
    ASSERT_TRUE(WaitFor(0, 1));
    EXPECT_EQ(events[0].first, appmsg::kCollabLinkDown);
    EXPECT_EQ(events[0].second, WPARAM(ELinkClosed::kCertificate));
    EXPECT_TRUE(frames.empty());
}

TEST_F(CollabRelayTlsTest, AnInvitedViewerTakesTheTlsClientsPartAndHearsItsSessionFirst) {
    // The invited viewer's listener on its own address (the inviter links
    // in from 127.0.0.1, which the relay would take for a member already).
    Poco::Net::ServerSocket listener(Poco::Net::SocketAddress("127.0.0.5", 0));
    StartTlsRelay("IP:127.0.0.1", listener.address().port());
    link = CBMSocketConnect::Create(*this, {"127.0.0.1", relay->Port(), true, (folder / "ca.pem").string()});
    ASSERT_TRUE(WaitFor(2, 1));
    Bytes frame;
    const Bytes create = Server(Cmd({kCreate}, "s"));
    const Bytes invite = Server({kInvite, 127, 0, 0, 5});
    for (const Bytes* body : {&create, &invite}) {
        AppendInt(frame, int32_t(body->size()));
        frame.insert(frame.end(), body->begin(), body->end());
    }
    link->Send(frame.data(), uint32_t(frame.size()), 0);
    ASSERT_TRUE(listener.poll(Poco::Timespan(10, 0), Poco::Net::Socket::SELECT_READ)) << ::testing::PrintToString(Logs());
    Poco::Net::StreamSocket accepted = listener.acceptConnection();
    accepted.setReceiveTimeout(Poco::Timespan(10, 0));
    Poco::Net::SecureStreamSocket secure = Poco::Net::SecureStreamSocket::attach(accepted, ViewerContext("127.0.0.1"));
    CRawViewer invited(secure);
    const int creator = IdOf(frames[1].Command());
    const Bytes yourId = invited.ReadCommand();
    const int id = IdOf(yourId);
    EXPECT_EQ(yourId, IntCmd(kYourId, {id}));
    EXPECT_EQ(invited.ReadCommand(), Cmd({kSessionName}, "s"));
    EXPECT_EQ(invited.ReadCommand(), IntCmd(kPeerList, {creator}));
    EXPECT_EQ(invited.ReadCommand(), Bytes{kAccepted});
    ASSERT_TRUE(WaitFor(4, 1));
    EXPECT_EQ(frames[2].Command(), IntCmd(kPeerJoined, {id}));
    EXPECT_EQ(frames[3].Command(), IntCmd(kInvitedJoined, {id}));

}

}  // namespace
