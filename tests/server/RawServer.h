#pragma once
// A server on 127.0.0.1 that reads each request head and then either closes
// the connection without an answer, answers bytes that are no HTTP
// response (the failures of the request engine), or answers a given reply
// as it is and closes. Optionally over TLS.

#include <Poco/Net/Context.h>
#include <Poco/Net/SecureServerSocket.h>
#include <Poco/Net/SecureStreamSocket.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/StreamSocket.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CRawServer {
public:
    enum class EMode { Close, Garbage, Reply };
    CRawServer(EMode mode, Poco::Net::Context::Ptr tls = nullptr, std::string reply = {})
        : m_mode(mode), m_reply(std::move(reply)) {
        const Poco::Net::SocketAddress address("127.0.0.1", 0);
        if (tls) m_socket = std::make_unique<Poco::Net::SecureServerSocket>(address, 16, tls);
        else m_socket = std::make_unique<Poco::Net::ServerSocket>(address, 16);
        m_port = m_socket->address().port();
        m_thread = std::thread([this] { Run(); });
    }
    ~CRawServer() {
        m_stop = true;
        m_thread.join();
    }
    uint16_t Port() const { return m_port; }
    std::vector<std::string> Heads() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_heads;
    }

private:
    void Run() {
        // Bounded: at most 50 connections, polling 20 ms at a time until stopped.
        for (int served = 0; served < 50 && !m_stop;) {
            if (!m_socket->poll(Poco::Timespan(0, 20000), Poco::Net::Socket::SELECT_READ)) continue;
            try {
                Poco::Net::StreamSocket peer = m_socket->acceptConnection();
                ++served;
                peer.setReceiveTimeout(Poco::Timespan(2, 0));
                std::string head;
                char buffer[1024];
                while (head.find("\r\n\r\n") == std::string::npos) {
                    int got = peer.receiveBytes(buffer, sizeof buffer);
                    if (got <= 0) break;
                    head.append(buffer, size_t(got));
                }
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_heads.push_back(head);
                }
                if (m_mode == EMode::Garbage) {
                    const std::string junk = "NOT-HTTP garbage\r\n\r\n";
                    peer.sendBytes(junk.data(), int(junk.size()));
                } else if (m_mode == EMode::Reply) {
                    peer.sendBytes(m_reply.data(), int(m_reply.size()));
                }
                peer.close();
            } catch (const Poco::Exception&) {
                // a failed handshake or a peer that left: next connection
            }
        }
    }

    EMode m_mode;
    std::string m_reply;
    std::unique_ptr<Poco::Net::ServerSocket> m_socket;
    uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::vector<std::string> m_heads;
    std::thread m_thread;
};
