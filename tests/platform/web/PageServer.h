#pragma once
// A small page server on 127.0.0.1 for the web view tests: it keeps the
// Cookie header of every request by path, serves the archive's report page
// of tools/pages/ below "/cases/reportview.jsp", redirects
// "/redirect?to=<address>", answers "/missing.html" with 404, serves a tall
// page with two text fields at its top at "/field.html" and any other
// path with a page of small script functions. And what a view told, waited
// for.

#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/URI.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/web/WebViews.h"

namespace qvtest {

using namespace std::chrono_literals;

// The pages, and the Cookie header of every request by path.
class CPageServer {
public:
    CPageServer() : m_socket(Poco::Net::SocketAddress("127.0.0.1", 0)) {
        auto* params = new Poco::Net::HTTPServerParams;
        params->setMaxThreads(4);
        m_server = std::make_unique<Poco::Net::HTTPServer>(new CFactory(*this), m_socket, params);
        m_server->start();
    }
    // A view's request may still be in a handler when the test ends: the
    // server stops taking connections, then the handlers under way end
    // before what they write into goes.
    ~CPageServer() {
        m_server->stopAll(true);
        std::unique_lock<std::mutex> lock(m_lock);
        m_idle.wait_for(lock, 10s, [this] { return m_handling == 0; });
    }

    std::string Origin() const { return "http://127.0.0.1:" + std::to_string(m_socket.address().port()); }
    std::string CookieOf(const std::string& path) {
        std::lock_guard<std::mutex> lock(m_lock);
        auto it = m_cookies.find(path);
        return it == m_cookies.end() ? "<not asked>" : it->second;
    }

private:
    class CHandler : public Poco::Net::HTTPRequestHandler {
    public:
        explicit CHandler(CPageServer& server) : m_server(server) {}
        void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) override {
            struct SHandling {
                CPageServer& server;
                explicit SHandling(CPageServer& s) : server(s) {
                    std::lock_guard<std::mutex> lock(server.m_lock);
                    ++server.m_handling;
                }
                ~SHandling() {
                    std::lock_guard<std::mutex> lock(server.m_lock);
                    if (--server.m_handling == 0) server.m_idle.notify_all();
                }
            } handling(m_server);
            const std::string path = request.getURI();
            {
                std::lock_guard<std::mutex> lock(m_server.m_lock);
                m_server.m_cookies[path] = request.get("Cookie", "");
            }
            if (path.rfind("/redirect?to=", 0) == 0) {
                std::string to;
                Poco::URI::decode(path.substr(13, path.find('&') == std::string::npos ? std::string::npos
                                                                                      : path.find('&') - 13),
                                  to);
                response.redirect(to);
                return;
            }
            if (path.rfind("/cases/reportview.jsp", 0) == 0) {
                std::ifstream file(QV_SOURCE_DIR "/tools/pages/reportview.html", std::ios::binary);
                std::ostringstream page;
                page << file.rdbuf();
                response.setContentType("text/html; charset=utf-8");
                response.send() << page.str();
                return;
            }
            if (path == "/field.html") {
                // Each focusing and change of a field and each scroll is told through
                // window.external.sc_command, so that a test waits on it.
                response.setContentType("text/html; charset=utf-8");
                response.send() << "<html><head><script>"
                                   "function fieldText(id) { return document.getElementById(id).value; }"
                                   "function scrolled() { return window.scrollY; }"
                                   "function tell(what) { window.external.sc_command(what, 1); }"
                                   "</script></head><body style='margin:0;height:3000px;background:#20A040'"
                                   " onscroll=\"tell('scroll ' + window.scrollY)\">"
                                   "<input id='f' onfocus=\"tell('focus f')\" oninput=\"tell('f ' + this.value)\" style='position:absolute;left:0;"
                                   "top:0;width:100%;height:60px;font-size:30px;border:0;background:#FFFFFF'>"
                                   "<input id='g' oninput=\"tell('g ' + this.value)\" style='position:absolute;left:0;"
                                   "top:64px;width:50%;height:30px;font-size:20px;border:0;background:#FFFFFF'>"
                                   "</body></html>";
                return;
            }
            if (path == "/missing.html") {
                response.setStatus(Poco::Net::HTTPResponse::HTTP_NOT_FOUND);
                response.setContentType("text/html");
                response.send() << "<html><body>not here</body></html>";
                return;
            }
            response.setContentType("text/html; charset=utf-8");
            response.send() << "<html><head><title>page</title><script>"
                               "function join(a, b) { return a + '|' + b; }"
                               "function count() { return 7; }"
                               "function fails() { throw new Error('no'); }"
                               "function flag(on) { return on === 1; }"
                               "function half() { return 1.5; }"
                               "function huge() { return 2 ** 40; }"
                               "function object() { return {a: 1}; }"
                               "function nothing() {}"
                               "function typeOf(v) { return typeof v; }"
                               "function innerWidth_() { return window.innerWidth; }"
                               "function hasExternal() {"
                               "  return typeof (window.external && window.external.sc_command) === 'function'; }"
                               "function settle(p) {"
                               "  p.then(v => window.external.settled('ok', v === undefined ? '<undefined>' : v),"
                               "         e => window.external.settled('error', String(e && e.message))); }"
                               "function callExternal(name, a, b) { settle(window.external[name](a, b)); return 'called'; }"
                               "function callExternalWith(name, json) {"
                               "  settle(window.external[name].apply(null, JSON.parse(json))); return 'called'; }"
                               "function forge() {"
                               "  settle(window.webkit.messageHandlers.qvExternal.postMessage("
                               "    JSON.stringify(['guess', 'sc_command', 'masterfrm', 1])));"
                               "  return 'posted'; }"
                               "</script></head><body>"
                            << path << "</body></html>";
        }

    private:
        CPageServer& m_server;
    };
    class CFactory : public Poco::Net::HTTPRequestHandlerFactory {
    public:
        explicit CFactory(CPageServer& server) : m_server(server) {}
        Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest&) override {
            return new CHandler(m_server);
        }

    private:
        CPageServer& m_server;
    };

    Poco::Net::ServerSocket m_socket;
    std::mutex m_lock;
    std::condition_variable m_idle;
    int m_handling = 0;
    std::map<std::string, std::string> m_cookies;
    std::unique_ptr<Poco::Net::HTTPServer> m_server;
};

// What a view told, waited for by the test.
class CEvents {
public:
    std::function<void(const web::SWebEvent&)> Sink() {
        return [this](const web::SWebEvent& event) {
            std::lock_guard<std::mutex> lock(m_lock);
            m_events.push_back(event);
            m_changed.notify_all();
        };
    }
    // The first event of `kind` after the `from`th, within a generous bound.
    bool WaitFor(web::EWebEvent kind, web::SWebEvent& out, size_t& from) {
        std::unique_lock<std::mutex> lock(m_lock);
        const bool seen = m_changed.wait_for(lock, 60s, [&] {
            for (size_t i = from; i < m_events.size(); ++i)
                if (m_events[i].kind == kind) return true;
            return false;
        });
        if (!seen) return false;
        for (size_t i = from; i < m_events.size(); ++i)
            if (m_events[i].kind == kind) {
                out = m_events[i];
                from = i + 1;
                return true;
            }
        return false;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<web::SWebEvent> m_events;
};

}  // namespace qvtest
