// The collaboration link over real sockets on 127.0.0.1: frames cut from any
// split of the stream reach the message window whole and in order, sends
// leave in order without blocking the caller, a length word over the limit
// closes the link, and TLS links read only a peer whose certificate the
// trusted authority signed for that host.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <Poco/Net/Context.h>
#include <Poco/Net/SecureServerSocket.h>
#include <Poco/Net/SecureStreamSocket.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/StreamSocket.h>

#include "platform/MessageQueue.h"
#include "platform/Window.h"
#include "settings/AppMessages.h"
#include "stream/LinkFrames.h"
#include "stream/SocketConnect.h"
#include "tests/cache/CacheTestSupport.h"
#include "tests/common/TestCertificates.h"

namespace {

// One application message as Proc saw it, in order of arrival. For a frame, wParam still holds the
// address of a buffer that Proc has already freed, so tests compare body and never follow that
// pointer.
struct SPosted {
    UINT msg = 0;
    WPARAM wParam = 0;
    std::string body;  // of a frame
    bool ownEcho = false;  // this viewer's own, looped back
};

// Builds the wire form: four length bytes, lowest first, then the body. The length word is passed
// separately from the body so a test can announce a size it does not send: 17u << 20 is 0x01100000
// and goes out as 00 00 10 01.
std::string Frame(const std::string& body, uint32_t lengthWord) {
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i) bytes[size_t(i)] = char((lengthWord >> (8 * i)) & 0xFF);
    return bytes + body;
}
// The honest frame: the word counts the body alone, not its own four bytes, so "abc" becomes 03 00
// 00 00 followed by three letters, seven bytes in all.
std::string Frame(const std::string& body) { return Frame(body, uint32_t(body.size())); }

// The fixture is itself the link's owner: it supplies the window the link posts to, the local echo
// setting and the log. What the link posts waits in the message queue until a test pumps it
// through WaitPosted, which runs Proc on the test's own thread.
class SocketConnectTest : public ::testing::Test, public ILinkOwner {
protected:
    SocketConnectTest() {
        WNDCLASS wc;
        // A window class is registered once per process, so the first test registers it and later
        // ones find it here.
        if (!GetClassInfo("LinkTestWnd", &wc)) {
            wc.lpfnWndProc = &SocketConnectTest::Proc;
            wc.lpszClassName = "LinkTestWnd";
            RegisterClass(&wc);
        }
        // Messages that arrive during creation meet a window without user data yet; Proc sees a
        // null self and leaves them to DefWindowProc.
        m_hwnd = CreateWindowEx(0, "LinkTestWnd", "", WS_POPUP, 0, 0, 0, 0, nullptr, 0, nullptr);
        SetWindowLongPtr(m_hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    ~SocketConnectTest() override {
        // The link goes first, while the window it posts to still exists. The frames still queued
        // are then dispatched because Proc is what frees their buffers; destroying the window
        // before that would leak them.
        link.reset();
        MSG m;
        while (PeekMessage(&m, m_hwnd, 0, 0, PM_REMOVE)) DispatchMessage(&m);
        DestroyWindow(m_hwnd);
    }

    HWND LinkMessageWindow() override { return m_hwnd; }
    bool LinkLocalEcho() override { return localEcho; }
    void LogLinkLine(const std::string& text) override {
        // The link may log from another thread than the one that reads the lines, so both sides
        // take the lock and Logs returns a copy.
        std::lock_guard<std::mutex> lock(m_logMutex);
        logs.push_back(text);
    }
    std::vector<std::string> Logs() {
        std::lock_guard<std::mutex> lock(m_logMutex);
        return logs;
    }

    static LRESULT Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
        auto* self = reinterpret_cast<SocketConnectTest*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
        // Messages below WM_APP belong to the window system and are not recorded, which keeps the
        // counts given to WaitPosted exact.
        if (!self || msg < WM_APP) return DefWindowProc(hwnd, msg, wParam, lParam);
        SPosted posted{msg, wParam, {}};
        if (msg == appmsg::kCollabFrame) {
            // A frame message carries a malloc'ed buffer in wParam, and ownership passes to the
            // receiver. The low 32 bits of lParam are the body's length and the echo flag lies
            // above them, so the length has to be masked before use.
            auto* buffer = reinterpret_cast<char*>(wParam);
            EXPECT_NE(buffer, nullptr);
            if (buffer) posted.body.assign(buffer, size_t(uint64_t(lParam) & 0xffffffffu));
            posted.ownEcho = (uint64_t(lParam) & kOwnEchoFlag) != 0;
            std::free(buffer);
        }
        self->posted.push_back(posted);
        return 0;
    }

    // Handles the window's messages until `count` have arrived (or ten seconds
    // without any went by).
    bool WaitPosted(size_t count) {
        // The count is a total since posted was last cleared, not a number of further messages.
        // The loop stops as soon as it is reached, so later messages can still be sitting in the
        // queue when this returns true.
        while (posted.size() < count) {
            MSG m;
            if (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
                DispatchMessage(&m);
                continue;
            }
            if (!WaitMessageTimeout(10000)) return false;
        }
        return true;
    }
    // The link up, then a link accepted on `server`.
    Poco::Net::StreamSocket Open(Poco::Net::ServerSocket& server, SLinkAddress address = {}) {
        // The servers bind to port 0 and let the system pick a free port, so the real number has
        // to be asked of the socket here.
        if (address.host.empty()) address = {"127.0.0.1", server.address().port(), false, ""};
        link = CBMSocketConnect::Create(*this, address);
        Poco::Net::StreamSocket peer = server.acceptConnection();
        // Expects posted to be empty on entry: the link-up message must be the very first, so a
        // test that opens several links clears the list before each one. wParam is 1 for a link
        // this side dialled; an adopted inbound link reports 0.
        EXPECT_TRUE(WaitPosted(1));
        EXPECT_EQ(posted.at(0).msg, appmsg::kCollabLinkUp);
        EXPECT_EQ(posted.at(0).wParam, 1u);
        return peer;
    }
    static std::string ReadExactly(Poco::Net::StreamSocket& socket, size_t n) {
        std::string bytes(n, '\0');
        size_t got = 0;
        while (got < n) {
            // A stream socket may hand over fewer bytes than asked for, so reading goes on from
            // where it stopped. A close ends the loop early and the result is cut to what came,
            // which is why callers compare sizes too.
            const int r = socket.receiveBytes(bytes.data() + got, int(n - got));
            if (r <= 0) break;
            got += size_t(r);
        }
        bytes.resize(got);
        return bytes;
    }

    HWND m_hwnd = nullptr;
    bool localEcho = false;
    std::mutex m_logMutex;
    std::vector<std::string> logs;
    // Needs no lock: Proc fills it from DispatchMessage, on the same thread that reads it.
    std::vector<SPosted> posted;
    std::unique_ptr<CBMSocketConnect> link;
};

TEST_F(SocketConnectTest, FramesArriveWholeAndInOrderHoweverTheStreamIsSplit) {
    // The frames take 7, 4, 70004 and 9 bytes, 70024 together. The empty one checks that a length
    // of zero still yields a message, the large one that a body spread over many reads is joined.
    const std::string stream = Frame("abc") + Frame("") + Frame(std::string(70000, 'z')) + Frame("hello");
    // Chunks of these sizes, one write each, the last size repeating.
    const std::vector<std::vector<size_t>> splits = {{stream.size()}, {1}, {2, 3, 1}, {5, 65536}, {7}};
    // The sizes place cuts in different spots. {2, 3, 1} breaks the first length word in half,
    // then ends one byte into the body. {7} ends exactly on the first frame, and its second write
    // holds the empty frame plus three bytes of the next length word.
    for (const auto& split : splits) {
        posted.clear();
        Poco::Net::ServerSocket server(Poco::Net::SocketAddress("127.0.0.1", 0));
        Poco::Net::StreamSocket peer = Open(server);
        // Without this the system could hold back small writes and merge them, and the splits
        // would reach the link less often as they were cut.
        peer.setNoDelay(true);
        size_t at = 0;
        for (size_t i = 0; at < stream.size(); ++i) {
            const size_t n = std::min(split[std::min(i, split.size() - 1)], stream.size() - at);
            peer.sendBytes(stream.data() + at, int(n));
            at += n;
        }
        // Five messages are the link-up and four frames, so frame i is found at posted[i + 1].
        ASSERT_TRUE(WaitPosted(5)) << split[0];
        const std::vector<std::string> bodies = {"abc", "", std::string(70000, 'z'), "hello"};
        for (size_t i = 0; i < bodies.size(); ++i) {
            EXPECT_EQ(posted[i + 1].msg, appmsg::kCollabFrame);
            EXPECT_EQ(posted[i + 1].body, bodies[i]) << "frame " << i << " of split " << split[0];
        }
        // The peer goes: the link says so once.
        peer.close();
        ASSERT_TRUE(WaitPosted(6));
        EXPECT_EQ(posted[5].msg, appmsg::kCollabLinkDown);
        EXPECT_EQ(posted[5].wParam, WPARAM(ELinkClosed::kByPeer));
        // Ends this round's link before the next round clears posted, so nothing of the old link
        // is counted for the new one.
        link.reset();
    }
}

TEST_F(SocketConnectTest, SendsLeaveOneAtATimeInOrder) {
    Poco::Net::ServerSocket server(Poco::Net::SocketAddress("127.0.0.1", 0));
    Poco::Net::StreamSocket peer = Open(server);
    // More than the socket buffers hold: the caller queues and goes on.
    std::string expected;
    for (int i = 0; i < 40; ++i) {
        // Bodies grow from 1 to 351001 bytes, each with a letter unlike its neighbours', so a
        // swapped, lost or interleaved frame changes the result. The whole is about 7 MB.
        const std::string frame = Frame(std::string(size_t(i) * 9000 + 1, char('a' + i % 26)));
        link->Send(reinterpret_cast<const uint8_t*>(frame.data()), uint32_t(frame.size()), 0);
        expected += frame;
    }
    // The peer starts reading only after the last Send has returned; if Send waited for the
    // socket, the loop above would never finish.
    const std::string got = ReadExactly(peer, expected.size());
    EXPECT_EQ(got.size(), expected.size());
    // Compared inside EXPECT_TRUE so that a failure does not print megabytes of text.
    EXPECT_TRUE(got == expected);
    EXPECT_EQ(Logs(), std::vector<std::string>{});
}

TEST_F(SocketConnectTest, WhatWasSentBeforeTheLinkIsLetGoStillLeaves) {
    Poco::Net::ServerSocket server(Poco::Net::SocketAddress("127.0.0.1", 0));
    Poco::Net::StreamSocket peer = Open(server);
    // Answers given just before leaving (a refused invitation), more than
    // the socket buffers hold, read by the peer meanwhile.
    std::string expected;
    for (int i = 0; i < 64; ++i) {
        const std::string frame = Frame(std::string(size_t(i) * 2000 + 60000, char('a' + i % 26)));
        link->Send(reinterpret_cast<const uint8_t*>(frame.data()), uint32_t(frame.size()), 0);
        expected += frame;
    }
    std::string got;
    // Asks for one byte more than was sent, so the read can end only when the link closes. A size
    // equal to expected then proves both that nothing was lost and that the close came after the
    // last byte.
    std::thread reader([&] { got = ReadExactly(peer, expected.size() + 1); });
    // The reader has to be running by now: the queue is larger than the socket buffers, and it can
    // drain only while somebody empties them at the other end.
    link.reset();
    reader.join();
    EXPECT_EQ(got.size(), expected.size()) << "everything queued, then the close";
    EXPECT_TRUE(got == expected);
}

TEST_F(SocketConnectTest, AnEchoRequestSetsTheTopBitOrComesBackAtOnce) {
    Poco::Net::ServerSocket server(Poco::Net::SocketAddress("127.0.0.1", 0));
    Poco::Net::StreamSocket peer = Open(server);
    const std::string frame = Frame("\x01\x00\x00\x00payload");
    // Local echo off: the relay is asked to return it; nothing is posted here.
    link->Send(reinterpret_cast<const uint8_t*>(frame.data()), uint32_t(frame.size()), 1);
    std::string marked = frame;
    // The length word is sent lowest byte first, so its top bit is in byte 3, which turns from
    // 0x00 into 0x80. Allowed lengths are far below 2^31, so the bit is free to serve as a mark.
    marked[3] = char(uint8_t(marked[3]) | 0x80);
    EXPECT_EQ(ReadExactly(peer, frame.size()), marked);
    // Local echo on: this viewer takes it now, without its length word, and
    // the frame leaves unchanged.
    localEcho = true;
    link->Send(reinterpret_cast<const uint8_t*>(frame.data()), uint32_t(frame.size()), 1);
    ASSERT_TRUE(WaitPosted(2));
    EXPECT_EQ(posted[1].msg, appmsg::kCollabFrame);
    EXPECT_EQ(posted[1].body, frame.substr(4));
    EXPECT_TRUE(posted[1].ownEcho) << "marked as this viewer's own";
    // The top bit stays clear this time: the viewer already has its copy and the relay is not
    // asked for another.
    EXPECT_EQ(ReadExactly(peer, frame.size()), frame);
    EXPECT_EQ(posted.size(), 2u);
}

TEST_F(SocketConnectTest, ALengthWordOverTheLimitClosesTheLinkUnread) {
    Poco::Net::StreamSocket peer;
    Poco::Net::ServerSocket server(Poco::Net::SocketAddress("127.0.0.1", 0));
    peer = Open(server);
    // A frame first, then a 17 MiB length word with a little of its body.
    const std::string bytes = Frame("ok") + Frame(std::string(100, 'x'), 17u << 20);
    peer.sendBytes(bytes.data(), int(bytes.size()));
    // The link-up, the good frame, then the close: a bad length word does not take back the frame
    // that came before it in the same write.
    ASSERT_TRUE(WaitPosted(3));
    EXPECT_EQ(posted[1].body, "ok");
    EXPECT_EQ(posted[2].msg, appmsg::kCollabLinkDown);
    EXPECT_EQ(posted[2].wParam, WPARAM(ELinkClosed::kFrameTooLarge));
    const auto lines = Logs();
    ASSERT_EQ(lines.size(), 1u);
    // The log line has to name the refused length in decimal, here 17825792.
    EXPECT_NE(lines[0].find(std::to_string(17u << 20)), std::string::npos) << lines[0];
    // The link is gone on the wire too.
    char c;
    // A receive of 0 bytes means the other end closed the connection.
    EXPECT_EQ(peer.receiveBytes(&c, 1), 0);
}

TEST_F(SocketConnectTest, NobodyListeningIsAFailedConnection) {
    uint16_t port = 0;
    {
        // Binding and closing again yields a port number that was free a moment ago and has no
        // listener now.
        Poco::Net::ServerSocket gone(Poco::Net::SocketAddress("127.0.0.1", 0));
        port = gone.address().port();
    }
    link = CBMSocketConnect::Create(*this, {"127.0.0.1", port, false, ""});
    ASSERT_TRUE(WaitPosted(1));
    // The failure is the first message, so no link-up is announced for a connection that was never
    // made.
    EXPECT_EQ(posted[0].msg, appmsg::kCollabLinkDown);
    EXPECT_EQ(posted[0].wParam, WPARAM(ELinkClosed::kConnectFailed));
}

// Adds a certificate authority made for each test. Its certificate is written to ca.pem, and
// Address hands that path to the link as the authority to trust.
class SocketConnectTlsTest : public SocketConnectTest {
protected:
    SocketConnectTlsTest() : ca(MakeCertificate("Test CA", nullptr, true, -1, 30, "", 1)) {
        WritePem(ca, temp.path / "ca.pem");
    }
    // Each call overwrites the same two leaf files, which works because the context loads them
    // while it is being constructed. VERIFY_NONE means the relay asks the viewer for no
    // certificate, so the link's own check of the relay is what decides these tests.
    Poco::Net::Context::Ptr ServerContext(const STestKeyPair& leaf) {
        WritePem(leaf, temp.path / "leaf.pem", temp.path / "leaf.key");
        return new Poco::Net::Context(Poco::Net::Context::TLS_SERVER_USE, (temp.path / "leaf.key").string(),
                                      (temp.path / "leaf.pem").string(), "", Poco::Net::Context::VERIFY_NONE);
    }
    SLinkAddress Address(uint16_t port) { return {"127.0.0.1", port, true, (temp.path / "ca.pem").string()}; }

    CTempFolder temp;
    STestKeyPair ca;
};

TEST_F(SocketConnectTlsTest, ARelayOfTheTrustedAuthorityCarriesFramesBothWays) {
    STestKeyPair leaf = MakeCertificate("relay", &ca, false, -1, 10, "IP:127.0.0.1", 10);
    Poco::Net::SecureServerSocket server(Poco::Net::SocketAddress("127.0.0.1", 0), 8, ServerContext(leaf));
    link = CBMSocketConnect::Create(*this, Address(server.address().port()));
    Poco::Net::SecureStreamSocket peer(server.acceptConnection());
    // The link announces itself only once the TLS handshake is through, and that needs this end's
    // half; waiting for the message first would run into the timeout.
    peer.completeHandshake();
    ASSERT_TRUE(WaitPosted(1));
    ASSERT_EQ(posted[0].msg, appmsg::kCollabLinkUp);
    // At 40011 bytes this is more than one TLS record can carry (16384 bytes), so the first frame
    // has to be put together from several records.
    const std::string in = Frame(std::string(40000, 'q')) + Frame("end");
    try {
        peer.sendBytes(in.data(), int(in.size()));
    } catch (const Poco::Exception& e) {
        FAIL() << e.displayText() << ::testing::PrintToString(Logs());
    }
    const std::string out = Frame(std::string(30000, 'r'));
    link->Send(reinterpret_cast<const uint8_t*>(out.data()), uint32_t(out.size()), 0);
    EXPECT_TRUE(ReadExactly(peer, out.size()) == out);
    ASSERT_TRUE(WaitPosted(3)) << ::testing::PrintToString(Logs());
    EXPECT_EQ(posted[1].body, std::string(40000, 'q'));
    EXPECT_EQ(posted[2].body, "end");
}

// Each case is wrong in one respect only: the first certificate names the right host but has a
// foreign signer, the second has the trusted signer but names another host. A link that checked
// just one of the two would fail here.
TEST_F(SocketConnectTlsTest, AnotherAuthorityOrAnotherHostIsNeverRead) {
    STestKeyPair otherCa = MakeCertificate("Other CA", nullptr, true, -1, 30, "", 2);
    const struct {
        const char* name;
        STestKeyPair leaf;
    } cases[] = {
        {"another authority", MakeCertificate("relay", &otherCa, false, -1, 10, "IP:127.0.0.1", 11)},
        {"another host", MakeCertificate("relay", &ca, false, -1, 10, "DNS:relay.example", 12)},
    };
    for (const auto& c : cases) {
        posted.clear();
        Poco::Net::SecureServerSocket server(Poco::Net::SocketAddress("127.0.0.1", 0), 8, ServerContext(c.leaf));
        link = CBMSocketConnect::Create(*this, Address(server.address().port()));
        Poco::Net::SecureStreamSocket peer(server.acceptConnection());
        // The handshake may throw at this end when the link refuses the certificate. Either way
        // the verdict is taken from what the link posts.
        try {
            peer.completeHandshake();
        } catch (const Poco::Exception&) {
        }
        ASSERT_TRUE(WaitPosted(1)) << c.name;
        // Link-down must be the first message; a link-up before it would mean the peer was
        // accepted before its certificate was checked.
        EXPECT_EQ(posted[0].msg, appmsg::kCollabLinkDown) << c.name;
        EXPECT_EQ(posted[0].wParam, WPARAM(ELinkClosed::kCertificate)) << c.name;
        link.reset();
    }
}

// The relay opens a link to this viewer's listener; over TLS the viewer is
// the client on the socket it accepted and reads only its own relay.
TEST_F(SocketConnectTlsTest, AnInboundLinkIsReadOnlyWhenItsPeerProvesToBeTheRelay) {
    STestKeyPair otherCa = MakeCertificate("Other CA", nullptr, true, -1, 30, "", 3);
    const struct {
        const char* name;
        const STestKeyPair* issuer;
        const char* altNames;
        bool tls;
        bool read;
    } cases[] = {
        {"the relay", &ca, "IP:127.0.0.1", true, true},
        {"another authority", &otherCa, "IP:127.0.0.1", true, false},
        {"a relay of another name", &ca, "DNS:relay.example", true, false},
        {"a peer without TLS", &ca, "IP:127.0.0.1", false, false},
    };
    long serial = 20;
    for (const auto& c : cases) {
        posted.clear();
        STestKeyPair leaf = MakeCertificate("relay", c.issuer, false, -1, 10, c.altNames, serial++);
        Poco::Net::ServerSocket listener(Poco::Net::SocketAddress("127.0.0.1", 0));
        // The system completes the connection from the listener's backlog, so one thread can
        // connect first and accept afterwards.
        Poco::Net::StreamSocket relaySide(listener.address());
        // Keeps the relay's side of a handshake from waiting forever on a link that has stopped
        // answering.
        relaySide.setReceiveTimeout(Poco::Timespan(10, 0));
        auto accepted = std::make_unique<Poco::Net::StreamSocket>(listener.acceptConnection());
        // The accepted socket now belongs to the link. Nothing listens on 1460 in this test; the
        // address matters for its host, which the certificate must name, and for the authority's
        // file.
        link = CBMSocketConnect::AdoptFromRelay(*this, std::move(accepted), Address(1460));
        const std::string frame = Frame("from the relay");
        try {
            if (c.tls) {
                // The TLS roles run against the direction of the connection: relaySide dialled,
                // yet its server-use context makes attach take the server's part of the handshake.
                Poco::Net::SecureStreamSocket secure = Poco::Net::SecureStreamSocket::attach(relaySide, ServerContext(leaf));
                secure.sendBytes(frame.data(), int(frame.size()));
            } else {
                // Plain bytes where a TLS handshake is due prove nothing about the peer, so the
                // case must end with the same kCertificate reason as a bad certificate.
                relaySide.sendBytes(frame.data(), int(frame.size()));
            }
        } catch (const Poco::Exception&) {
            // A refused relay may see its handshake or send fail; for the accepted one an
            // exception is a test failure.
            EXPECT_FALSE(c.read) << c.name;
        }
        ASSERT_TRUE(WaitPosted(c.read ? 2 : 1)) << c.name;
        if (c.read) {
            EXPECT_EQ(posted[0].msg, appmsg::kCollabLinkUp) << c.name;
            EXPECT_EQ(posted[0].wParam, 0u) << c.name;
            EXPECT_EQ(posted[1].body, "from the relay") << c.name;
        } else {
            EXPECT_EQ(posted[0].msg, appmsg::kCollabLinkDown) << c.name;
            EXPECT_EQ(posted[0].wParam, WPARAM(ELinkClosed::kCertificate)) << c.name;
            EXPECT_EQ(posted.size(), 1u) << c.name;
        }
        link.reset();
        // What the link posted before it went (its peer closing) is not the next case's.
        MSG m;
        while (PeekMessage(&m, m_hwnd, 0, 0, PM_REMOVE)) DispatchMessage(&m);
    }
}

TEST(LinkAddressTest, TheAddressNamesTheTransport) {
    const struct {
        const char* text;
        bool ok;
        const char* host;
        uint16_t port;
        bool tls;
    } cases[] = {
        {"tls://relay.example:7443", true, "relay.example", 7443, true},
        {"127.0.0.1:1460", true, "127.0.0.1", 1460, false},
        {"tcp://127.0.0.2:9", true, "127.0.0.2", 9, false},
        {"tls://relay.example", false, "", 0, false},
        {"host:0", false, "", 0, false},
        {"host:65536", false, "", 0, false},
        {"host:12x", false, "", 0, false},
        {":80", false, "", 0, false},
    };
    for (const auto& c : cases) {
        SLinkAddress address;
        ASSERT_EQ(ParseLinkAddress(c.text, address), c.ok) << c.text;
        // A refused text promises nothing about the address, so the host and port in those rows
        // are fillers that are not compared.
        if (!c.ok) continue;
        EXPECT_EQ(address.host, c.host);
        EXPECT_EQ(address.port, c.port);
        EXPECT_EQ(address.tls, c.tls);
    }
}

// The stream is 7 + 4 + 10 = 21 bytes, which gives 22 cuts. At 0 and 21 one chunk is empty and the
// inner loop passes over it, so Feed is never called with zero bytes.
TEST(LinkFrameAssemblerTest, EveryCutOfTheStreamGivesTheSameFrames) {
    const std::string stream = Frame("one") + Frame("") + Frame("three!");
    // Every position of one cut, header and body alike.
    for (size_t cut = 0; cut <= stream.size(); ++cut) {
        CLinkFrameAssembler assembler;
        std::vector<std::string> frames;
        for (const auto& chunk : {stream.substr(0, cut), stream.substr(cut)}) {
            size_t at = 0;
            while (at < chunk.size()) {
                // Feed can stop before the end of the chunk when a frame is complete, and reports
                // in used how far it got. The caller must take the frame and then feed the rest
                // from there, or the following frames in the chunk would be lost.
                size_t used = 0;
                auto result = assembler.Feed(reinterpret_cast<const uint8_t*>(chunk.data()) + at, chunk.size() - at, used);
                at += used;
                if (result == CLinkFrameAssembler::EResult::kFrame) {
                    uint32_t length = 0;
                    // The caller owns the buffer from here and releases it with std::free, as the
                    // window procedure does. The empty frame gets a non-null buffer too, so null
                    // cannot be read as length zero.
                    uint8_t* frame = assembler.TakeFrame(length);
                    ASSERT_NE(frame, nullptr);
                    frames.emplace_back(reinterpret_cast<char*>(frame), length);
                    std::free(frame);
                }
            }
        }
        EXPECT_EQ(frames, (std::vector<std::string>{"one", "", "three!"})) << cut;
    }
}

// The limit itself passes and one byte more does not. The header alone settles it, so no body of
// that size has to be built.
TEST(LinkFrameAssemblerTest, TheLimitIsAllowedAndOneMoreIsNot) {
    const struct {
        uint32_t length;
        CLinkFrameAssembler::EResult result;
    } cases[] = {{kLinkFrameCap + 1, CLinkFrameAssembler::EResult::kTooLarge},
                 {0xFFFFFFFFu, CLinkFrameAssembler::EResult::kTooLarge},
                 {kLinkFrameCap, CLinkFrameAssembler::EResult::kMore}};
    for (const auto& c : cases) {
        CLinkFrameAssembler assembler;
        const std::string header = Frame("", c.length);
        size_t used = 0;
        EXPECT_EQ(assembler.Feed(reinterpret_cast<const uint8_t*>(header.data()), 4, used), c.result) << c.length;
        EXPECT_EQ(used, 4u);
        if (c.result == CLinkFrameAssembler::EResult::kMore) {
            // With the header consumed and no body yet, the whole announced length is still due.
            EXPECT_EQ(assembler.Remaining(), c.length);
        }
    }
}

}  // namespace
