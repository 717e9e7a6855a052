#pragma once
// A small HTTP proxy of the tests' own between the viewer and the fixture
// archive: it passes every exchange on unchanged, except the replies a rule
// names, whose bodies it spoils before it sends them, with a Content-Length
// that honestly announces what goes out. The damage is thus invisible at the
// HTTP level; only the study stream inside is short.

#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/StreamCopier.h>
#include <Poco/String.h>
#include <Poco/ThreadPool.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace test_proxy {

// Where a plain study reply may end: after its thumbnail section and after
// each piece record, in order (the last is the reply's length). Empty for a
// reply that is no plain study stream.
inline std::vector<size_t> StudyRecordEnds(const std::string& reply) {
    std::vector<size_t> ends;
    auto get32 = [&reply](size_t at, uint32_t& value) {
        if (at + 4 > reply.size()) return false;
        value = 0;
        for (int i = 3; i >= 0; --i) value = (value << 8) | uint8_t(reply[at + size_t(i)]);
        return true;
    };
    size_t at = 0;
    if (!reply.empty() && (reply[0] == 'T' || reply[0] == 't')) {
        at = 3;
        for (;;) {
            uint32_t length = 0;
            if (!get32(at, length)) return {};
            at += 4;
            if (length == 0) break;
            at += length;
            if (!get32(at, length)) return {};
            at += 4 + size_t(length);
        }
        if (at > reply.size()) return {};
        ends.push_back(at);
    }
    while (at < reply.size()) {
        uint32_t length = 0;
        if (!get32(at + 1, length)) return {};
        at += 5 + size_t(length);
        if (!get32(at, length)) return {};
        at += 4 + size_t(length);
        if (at > reply.size()) return {};
        ends.push_back(at);
    }
    return ends;
}

enum class EDamage : int {
    None,
    CutAt,      // only the first `at` bytes go out
    CutAtRecord,  // the reply ends after its `at`-th record end (StudyRecordEnds, from 0)
    Empty,      // a 200 with no body
    RewritePiece,  // each piece record of a plain study reply goes through `rewrite`
};

struct SDamageRule {
    std::string match;  // a text the request's path and query contain
    EDamage damage = EDamage::None;
    size_t at = 0;
    uint32_t count = UINT32_MAX;  // replies it spoils
    // RewritePiece: may change a piece's bytes (true when it did); the
    // record's length follows.
    std::function<bool(const std::string& name, std::string& bytes)> rewrite = nullptr;
};

// Hands each piece record of a plain study reply to `rewrite`, its length
// following what comes back; false when the reply is no plain study stream.
inline bool RewriteStudyPieces(std::string& reply,
                               const std::function<bool(const std::string& name, std::string& bytes)>& rewrite) {
    const std::vector<size_t> ends = StudyRecordEnds(reply);
    if (ends.empty()) return false;
    auto get32 = [](const std::string& text, size_t at) {
        uint32_t value = 0;
        for (int i = 3; i >= 0; --i) value = (value << 8) | uint8_t(text[at + size_t(i)]);
        return value;
    };
    auto put32 = [](std::string& out, uint32_t value) {
        for (int i = 0; i < 4; ++i) out += char(value >> (8 * i));
    };
    const bool thumbnails = reply[0] == 'T' || reply[0] == 't';
    std::string out = reply.substr(0, thumbnails ? ends[0] : 0);
    for (size_t at = out.size(); at < reply.size();) {
        const uint32_t nameLength = get32(reply, at + 1);
        const std::string name = reply.substr(at + 5, nameLength);
        const size_t dataAt = at + 5 + nameLength;
        const uint32_t dataLength = get32(reply, dataAt);
        std::string data = reply.substr(dataAt + 4, dataLength);
        rewrite(name, data);
        out.append(reply, at, 5 + nameLength);
        put32(out, uint32_t(data.size()));
        out += data;
        at = dataAt + 4 + dataLength;
    }
    reply = std::move(out);
    return true;
}

class CDamagingProxy {
public:
    CDamagingProxy(std::string upstreamHost, uint16_t upstreamPort)
        : m_host(std::move(upstreamHost)), m_upstreamPort(upstreamPort) {}
    ~CDamagingProxy() { Stop(); }
    CDamagingProxy(const CDamagingProxy&) = delete;
    CDamagingProxy& operator=(const CDamagingProxy&) = delete;

    bool Start(std::string& error) {
        try {
            Poco::Net::ServerSocket socket(Poco::Net::SocketAddress("127.0.0.1", 0), 64);
            m_port = socket.address().port();
            auto params = new Poco::Net::HTTPServerParams;
            params->setMaxThreads(16);
            params->setKeepAlive(true);
            params->setMaxKeepAliveRequests(10000);
            m_pool = std::make_unique<Poco::ThreadPool>(2, 32);
            m_server = std::make_unique<Poco::Net::HTTPServer>(new CFactory(*this), *m_pool, socket, params);
            m_server->start();
        } catch (const Poco::Exception& e) {
            error = e.displayText();
            m_server.reset();
            m_pool.reset();
            return false;
        }
        return true;
    }
    void Stop() {
        if (m_server) m_server->stopAll(true);
        m_server.reset();
        if (m_pool) m_pool->joinAll();
        m_pool.reset();
    }
    uint16_t Port() const { return m_port; }
    std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    // A launch text of the archive made to go through the proxy.
    std::string Route(std::string text, const std::string& upstreamBase) const {
        const std::string base = BaseUrl();
        for (size_t at = text.find(upstreamBase); at != std::string::npos; at = text.find(upstreamBase, at)) {
            text.replace(at, upstreamBase.size(), base);
            at += base.size();
        }
        return text;
    }

    void Damage(SDamageRule rule) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_rules.push_back(std::move(rule));
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(m_lock);
        m_rules.clear();
    }
    // Replies spoiled so far.
    uint32_t Damaged() const { return m_damaged.load(); }

private:
    class CHandler : public Poco::Net::HTTPRequestHandler {
    public:
        explicit CHandler(CDamagingProxy& proxy) : m_proxy(proxy) {}
        void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) override {
            m_proxy.Pass(request, response);
        }

    private:
        CDamagingProxy& m_proxy;
    };
    class CFactory : public Poco::Net::HTTPRequestHandlerFactory {
    public:
        explicit CFactory(CDamagingProxy& proxy) : m_proxy(proxy) {}
        Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest&) override {
            return new CHandler(m_proxy);
        }

    private:
        CDamagingProxy& m_proxy;
    };

    static bool Hop(const std::string& name) {
        static const char* const hop[] = {"Connection", "Keep-Alive", "Transfer-Encoding", "Content-Length", "Host"};
        for (const char* h : hop)
            if (Poco::icompare(name, h) == 0) return true;
        return false;
    }

    void Pass(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) {
        std::string body;
        Poco::StreamCopier::copyToString(request.stream(), body);
        std::string reply;
        Poco::Net::HTTPResponse upstream;
        try {
            Poco::Net::HTTPClientSession session(m_host, m_upstreamPort);
            Poco::Net::HTTPRequest out(request.getMethod(), request.getURI(), Poco::Net::HTTPMessage::HTTP_1_1);
            for (const auto& [name, value] : request)
                if (!Hop(name)) out.add(name, value);
            out.setHost(m_host, m_upstreamPort);
            if (!body.empty() || request.getMethod() == Poco::Net::HTTPRequest::HTTP_POST)
                out.setContentLength64(Poco::Int64(body.size()));
            session.sendRequest(out) << body;
            std::istream& in = session.receiveResponse(upstream);
            Poco::StreamCopier::copyToString(in, reply);
        } catch (const Poco::Exception&) {
            response.setStatusAndReason(Poco::Net::HTTPResponse::HTTP_BAD_GATEWAY);
            response.setContentLength64(0);
            response.send();
            return;
        }
        if (upstream.getStatus() == Poco::Net::HTTPResponse::HTTP_OK) Spoil(request.getURI(), reply);
        response.setStatusAndReason(upstream.getStatus(), upstream.getReason());
        for (const auto& [name, value] : upstream)
            if (!Hop(name)) response.add(name, value);
        response.setContentLength64(Poco::Int64(reply.size()));
        response.send() << reply;
    }

    void Spoil(const std::string& uri, std::string& reply) {
        std::lock_guard<std::mutex> lock(m_lock);
        for (SDamageRule& rule : m_rules) {
            if (rule.count == 0 || rule.damage == EDamage::None || uri.find(rule.match) == std::string::npos) continue;
            --rule.count;
            ++m_damaged;
            switch (rule.damage) {
            case EDamage::CutAt:
                reply.resize(std::min(reply.size(), rule.at));
                break;
            case EDamage::CutAtRecord: {
                const std::vector<size_t> ends = StudyRecordEnds(reply);
                if (rule.at < ends.size()) reply.resize(ends[rule.at]);
                break;
            }
            case EDamage::Empty:
                reply.clear();
                break;
            case EDamage::RewritePiece:
                if (rule.rewrite) RewriteStudyPieces(reply, rule.rewrite);
                break;
            case EDamage::None:
                break;
            }
            return;
        }
    }

    const std::string m_host;
    const uint16_t m_upstreamPort;
    uint16_t m_port = 0;
    std::unique_ptr<Poco::ThreadPool> m_pool;
    std::unique_ptr<Poco::Net::HTTPServer> m_server;
    std::mutex m_lock;
    std::vector<SDamageRule> m_rules;
    std::atomic<uint32_t> m_damaged{0};
};

}  // namespace test_proxy
