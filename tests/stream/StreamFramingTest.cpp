// A message the server sends in fragments, with a pause between them longer
// than the idle time-out, arrives whole: a pause inside a message is not
// idle, so no keep-alive goes out and nothing read so far is dropped.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <thread>
#include <mutex>
#include <memory>
#include <string>

#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Net/WebSocket.h>

#include "stream/StreamScheduler.h"
#include "tests/stream/StreamTestSupport.h"

using namespace std::chrono_literals;
using Poco::Net::WebSocket;

namespace {

// A stream server of its own: answers the hellos of session "s1", and once
// the data stream is ready sends one text message in two fragments, waiting
// between them for a keep-alive from the viewer (at most `pause`).
class CFragmentingServer {
public:
    // halfFrame: the data stream gets, instead of the fragments, the head of
    // a 100-byte text frame and 50 bytes of it, and then nothing until
    // Release (or until the viewer closes the stream).
    explicit CFragmentingServer(std::chrono::milliseconds pause, bool halfFrame = false)
        : m_pause(pause), m_halfFrame(halfFrame) {
        Poco::Net::ServerSocket socket(Poco::Net::SocketAddress("127.0.0.1", 0));
        m_port = socket.address().port();
        auto params = new Poco::Net::HTTPServerParams;
        params->setMaxThreads(4);
        m_server = std::make_unique<Poco::Net::HTTPServer>(new Factory(*this), socket, params);
        m_server->start();
    }
    ~CFragmentingServer() {
        Release();
        m_server->stopAll(true);
    }
    void Release() {
        std::lock_guard guard(m_lock);
        m_released = true;
        m_changed.notify_all();
    }
    // Waits until the half frame went out.
    bool WaitHalfSent(std::chrono::milliseconds limit) {
        std::unique_lock guard(m_lock);
        return m_changed.wait_for(guard, limit, [this] { return m_halfSent; });
    }
    uint16_t Port() const { return m_port; }
    // Keep-alives the data stream got between the two fragments.
    int KeepAlivesInside() const { return m_inside.load(); }

private:
    void Serve(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) {
        try {
            WebSocket ws(request, response);
            ws.setReceiveTimeout(Poco::Timespan(10, 0));
            char buffer[256];
            for (;;) {
                int flags = 0;
                const int n = ws.receiveFrame(buffer, int(sizeof buffer), flags);
                if (n <= 0 || (flags & WebSocket::FRAME_OP_BITMASK) == WebSocket::FRAME_OP_CLOSE) return;
                const std::string text(buffer, size_t(n));
                auto send = [&ws](const std::string& out, int frameFlags) {
                    ws.sendFrame(out.data(), int(out.size()), frameFlags);
                };
                if (text.rfind("Ns1", 0) == 0) {
                    send("Ns1;ok", WebSocket::FRAME_TEXT);
                    send("M1 Gbit/s", WebSocket::FRAME_TEXT);
                } else if (text == "Cs1" && m_halfFrame) {
                    send("Cs1", WebSocket::FRAME_TEXT);
                    // Below the framing: a frame's head that promises more
                    // than ever comes.
                    const std::string half = "\x81\x64" + std::string(50, 'h');
                    ::send(ws.impl()->sockfd(), half.data(), half.size(), MSG_NOSIGNAL);
                    std::unique_lock guard(m_lock);
                    m_halfSent = true;
                    m_changed.notify_all();
                    // Silent until released; a stream the viewer closed ends the wait.
                    while (!m_changed.wait_for(guard, 50ms, [this] { return m_released; })) {
                        guard.unlock();
                        const bool closed =
                            ws.poll(Poco::Timespan(0), Poco::Net::Socket::SELECT_READ) && ws.available() == 0;
                        guard.lock();
                        if (closed) break;
                    }
                    return;
                } else if (text == "Cs1") {
                    send("Cs1", WebSocket::FRAME_TEXT);
                    send("Efirst half ", WebSocket::FRAME_OP_TEXT);
                    if (ws.poll(Poco::Timespan(std::chrono::microseconds(m_pause).count()),
                                Poco::Net::Socket::SELECT_READ)) {
                        const int m = ws.receiveFrame(buffer, int(sizeof buffer), flags);
                        if (m > 0 && buffer[0] == 'A') ++m_inside;
                    }
                    send("second half", int(WebSocket::FRAME_FLAG_FIN) | int(WebSocket::FRAME_OP_CONT));
                }
            }
        } catch (const Poco::Exception&) {
        }
    }

    class Handler : public Poco::Net::HTTPRequestHandler {
    public:
        explicit Handler(CFragmentingServer& server) : m_server(server) {}
        void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) override {
            m_server.Serve(request, response);
        }

    private:
        CFragmentingServer& m_server;
    };
    class Factory : public Poco::Net::HTTPRequestHandlerFactory {
    public:
        explicit Factory(CFragmentingServer& server) : m_server(server) {}
        Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest&) override {
            return new Handler(m_server);
        }

    private:
        CFragmentingServer& m_server;
    };

    std::chrono::milliseconds m_pause;
    const bool m_halfFrame;
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_released = false, m_halfSent = false;
    uint16_t m_port = 0;
    std::atomic<int> m_inside{0};
    std::unique_ptr<Poco::Net::HTTPServer> m_server;
};

// A study of the server's, whose stream is on the same port.
SStreamStudy FramingStudy(const void* study, uint16_t port) {
    SStreamStudy record;
    record.study = study;
    record.streamKey = "1.2.3";
    record.scheme = "http";
    record.host = "127.0.0.1";
    record.serverPort = port;
    record.jettyPort = port;
    return record;
}

TEST(StreamFraming, APauseInsideAMessageIsNotIdleAndTheMessageArrivesWhole) {
    // The pause is twenty idle time-outs long.
    CFragmentingServer server(400ms);
    CStreamHostDouble host;
    host.session = "s1";
    {
        CStreamScheduler scheduler(host);
        scheduler.SetStreaming(true);
        scheduler.SetReceiveTimeout(20);
        int study = 0;
        ASSERT_TRUE(scheduler.RegisterStudy(FramingStudy(&study, server.Port())));
        EXPECT_TRUE(host.WaitLogged("Stream: Error \"first half second half\" (22 bytes)")) << "the message arrived whole";
        EXPECT_EQ(server.KeepAlivesInside(), 0) << "no keep-alive inside a message";
        EXPECT_FALSE(host.Logged("Stream: unexpected"));
        EXPECT_FALSE(host.Logged("Stream: a message stalled"));
    }
    host.DrainSchedulers();
}

// A message that stops half-way for longer than the stall limit breaks its
// stream, which starts again.
TEST(StreamFraming, AMessageStalledPastTheLimitStartsItsStreamAgain) {
    CFragmentingServer server(1500ms);
    CStreamHostDouble host;
    host.session = "s1";
    {
        CStreamScheduler scheduler(host);
        scheduler.SetStreaming(true);
        scheduler.SetReceiveTimeout(20);
        scheduler.SetStallTimeout(100);
        int study = 0;
        ASSERT_TRUE(scheduler.RegisterStudy(FramingStudy(&study, server.Port())));
        EXPECT_TRUE(host.WaitLogged("Stream: a message stalled"));
        EXPECT_TRUE(host.WaitLogged("Stream: Data stream shut down"));
        EXPECT_TRUE(host.WaitLogged("Stream: websocket is ready", 10s, 3)) << "the data stream came back";
        EXPECT_FALSE(host.Logged("Stream: Error \"first half")) << "no half message is handled";
    }
    host.DrainSchedulers();
}

// A stream that sent half a frame and went silent does not hold the exit:
// stopping the connections ends the read that waits inside the frame at
// once, not at the stall limit (here ten minutes).
TEST(StreamFraming, AStreamStalledInsideAFrameDoesNotHoldTheExit) {
    CFragmentingServer server(0ms, true);
    CStreamHostDouble host;
    host.session = "s1";
    {
        CStreamScheduler scheduler(host);
        scheduler.SetStreaming(true);
        scheduler.SetReceiveTimeout(20);
        scheduler.SetStallTimeout(600000);
        int study = 0;
        ASSERT_TRUE(scheduler.RegisterStudy(FramingStudy(&study, server.Port())));
        ASSERT_TRUE(server.WaitHalfSent(30s));
        // Both streams are up; the data stream reads on into the half frame.
        ASSERT_TRUE(host.WaitLogged("Stream: websocket is ready", 30s, 2));
        auto stopping = std::async(std::launch::async, [&scheduler] { scheduler.StopAllConnections(); });
        const bool ended = stopping.wait_for(30s) == std::future_status::ready;
        // A held exit is let go here, so that a failure does not wait the ten minutes.
        server.Release();
        stopping.wait();
        EXPECT_TRUE(ended) << "the exit waited for the stalled read";
        EXPECT_FALSE(host.Logged("Stream: a message stalled"));
    }
    host.DrainSchedulers();
}

// A server that takes the connection and never answers the handshake.
class CSilentServer {
public:
    CSilentServer() : m_socket(Poco::Net::SocketAddress("127.0.0.1", 0)) {
        m_thread = std::thread([this] {
            try {
                Poco::Net::StreamSocket accepted = m_socket.acceptConnection();
                std::unique_lock guard(m_lock);
                m_accepted = true;
                m_changed.notify_all();
                m_changed.wait(guard, [this] { return m_released; });
            } catch (const Poco::Exception&) {
            }
        });
    }
    ~CSilentServer() {
        Release();
        bool accepted;
        {
            std::lock_guard guard(m_lock);
            accepted = m_accepted;
        }
        // A wait for the first connection ends with one of our own.
        if (!accepted) {
            try {
                Poco::Net::StreamSocket poke;
                poke.connect(m_socket.address());
            } catch (const Poco::Exception&) {
            }
        }
        m_thread.join();
        m_socket.close();
    }
    uint16_t Port() const { return m_socket.address().port(); }
    bool WaitAccepted(std::chrono::milliseconds limit) {
        std::unique_lock guard(m_lock);
        return m_changed.wait_for(guard, limit, [this] { return m_accepted; });
    }
    void Release() {
        std::lock_guard guard(m_lock);
        m_released = true;
        m_changed.notify_all();
    }

private:
    Poco::Net::ServerSocket m_socket;
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_accepted = false, m_released = false;
    std::thread m_thread;
};

// Nor does a server that took the connection and never answers its
// handshake: the stop shuts the socket the handshake waits on.
TEST(StreamFraming, AServerThatNeverAnswersTheHandshakeDoesNotHoldTheExit) {
    CSilentServer server;
    CStreamHostDouble host;
    host.session = "s1";
    {
        CStreamScheduler scheduler(host);
        scheduler.SetStreaming(true);
        scheduler.SetReceiveTimeout(20);
        scheduler.SetStallTimeout(600000);
        int study = 0;
        ASSERT_TRUE(scheduler.RegisterStudy(FramingStudy(&study, server.Port())));
        ASSERT_TRUE(server.WaitAccepted(30s));
        auto stopping = std::async(std::launch::async, [&scheduler] { scheduler.StopAllConnections(); });
        const bool ended = stopping.wait_for(30s) == std::future_status::ready;
        server.Release();
        stopping.wait();
        EXPECT_TRUE(ended) << "the exit waited for the handshake";
    }
    host.DrainSchedulers();
}

}  // namespace
