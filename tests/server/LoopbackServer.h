#pragma once
// A Poco HTTP(S) server on 127.0.0.1 for the engine tests: it records every
// request (line and headers in the order received) and answers through a
// handler the test gives.

#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/SecureServerSocket.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/StreamCopier.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

struct SSeenRequest {
    std::string method, uri, body;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string Header(const std::string& name) const {
        for (const auto& [n, v] : headers)
            if (Poco::icompare(n, name) == 0) return v;
        return {};
    }
    bool Has(const std::string& name) const {
        for (const auto& [n, v] : headers)
            if (Poco::icompare(n, name) == 0) return true;
        return false;
    }
};

using LoopbackHandler = std::function<void(const SSeenRequest&, Poco::Net::HTTPServerResponse&)>;

class CLoopbackServer {
public:
    // tls: a server context (certificate and key), or null for plain HTTP.
    explicit CLoopbackServer(LoopbackHandler handler, Poco::Net::Context::Ptr tls = nullptr, uint16_t port = 0,
                             const std::string& host = "127.0.0.1")
        : m_handler(std::move(handler)) {
        auto params = new Poco::Net::HTTPServerParams;
        params->setMaxThreads(4);
        params->setKeepAlive(true);
        params->setMaxKeepAliveRequests(1000);
        const Poco::Net::SocketAddress address(host, port);
        if (tls) {
            Poco::Net::SecureServerSocket socket(address, 64, tls);
            m_port = socket.address().port();
            m_server = std::make_unique<Poco::Net::HTTPServer>(new Factory(*this), socket, params);
        } else {
            Poco::Net::ServerSocket socket(address, 64);
            m_port = socket.address().port();
            m_server = std::make_unique<Poco::Net::HTTPServer>(new Factory(*this), socket, params);
        }
        m_server->start();
    }
    ~CLoopbackServer() { m_server->stopAll(true); }

    uint16_t Port() const { return m_port; }
    std::vector<SSeenRequest> Seen() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_seen;
    }
    size_t ConnectionsAccepted() const { return m_server->totalConnections(); }

private:
    class Handler : public Poco::Net::HTTPRequestHandler {
    public:
        explicit Handler(CLoopbackServer& owner) : m_owner(owner) {}
        void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) override {
            SSeenRequest seen;
            seen.method = request.getMethod();
            seen.uri = request.getURI();
            for (const auto& [name, value] : request) seen.headers.emplace_back(name, value);
            Poco::StreamCopier::copyToString(request.stream(), seen.body);
            {
                std::lock_guard<std::mutex> lock(m_owner.m_mutex);
                m_owner.m_seen.push_back(seen);
            }
            m_owner.m_handler(seen, response);
        }

    private:
        CLoopbackServer& m_owner;
    };
    class Factory : public Poco::Net::HTTPRequestHandlerFactory {
    public:
        explicit Factory(CLoopbackServer& owner) : m_owner(owner) {}
        Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest&) override {
            return new Handler(m_owner);
        }

    private:
        CLoopbackServer& m_owner;
    };

    LoopbackHandler m_handler;
    std::mutex m_mutex;
    std::vector<SSeenRequest> m_seen;
    uint16_t m_port = 0;
    std::unique_ptr<Poco::Net::HTTPServer> m_server;
};

inline void Answer(Poco::Net::HTTPServerResponse& response, int status, const std::string& body) {
    response.setStatus(Poco::Net::HTTPResponse::HTTPStatus(status));
    response.setContentLength64(Poco::Int64(body.size()));
    response.send() << body;
}
