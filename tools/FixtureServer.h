#pragma once
// A stand-in for the archive server on loopback, for the tests and for trying
// the viewer without a real archive: it signs users in and off with the
// server's "BM" reply headers, answers the connect probe, and serves the
// DICOM files of one folder as single objects ("/cache/<path>") and raw
// frames ("/cases/frame.jsp?f=<path>_<frame>.raw", byte ranges allowed).
// Nothing is read or encoded before a request asks for it, so it starts at
// once. Switches let a test expire sessions, fail requests with a status
// and refuse rights; every request is counted by kind.

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Poco::Net {
class HTTPServer;
class HTTPServerRequest;
class HTTPServerResponse;
}  // namespace Poco::Net

class CFixtureWebSocket;

enum class EFixtureKind : int { SignIn, SignOff, Connect, Object, Frame, Refused, Failed, Unknown, Count };

struct SFixtureOptions {
    std::string folder;  // the DICOM files served; empty serves nothing
    std::string host = "127.0.0.1";
    uint16_t port = 0;  // 0: any free port
    std::string user = "reader";
    std::string password = "secret";
    std::string rights = "view,report";
    // A session ends after this many requests that used it (0: never).
    uint32_t sessionRequests = 0;
};

class CFixtureServer {
public:
    explicit CFixtureServer(SFixtureOptions options);
    ~CFixtureServer();
    CFixtureServer(const CFixtureServer&) = delete;
    CFixtureServer& operator=(const CFixtureServer&) = delete;

    // Listens and serves; false with a reason when the socket cannot be had.
    bool Start(std::string& error);
    void Stop();
    uint16_t Port() const { return m_port; }
    std::string BaseUrl() const;

    // ---- switches
    // Forgets every session: the next request that names one meets "timeout".
    void ExpireSessions();
    // The next `count` requests are answered with `status` and no body.
    void FailNext(int status, uint32_t count);
    // Replies announce their whole length but end `bytes` short (0: whole).
    void CutReplies(uint32_t bytes) { m_cut = bytes; }
    // Signed-in users get "norights" on object and frame requests.
    void SetNoRights(bool on) { m_noRights = on; }

    // ---- what happened
    uint64_t Count(EFixtureKind kind) const { return m_counts[size_t(kind)].load(); }
    uint64_t TotalRequests() const;
    size_t SessionCount() const;
    // The password field of the last sign-in, as received (tests check the encoding).
    std::string LastPasswordField() const;

    // The objects served: paths relative to the folder, '/'-separated,
    // DICOMDIR left out. Reads the folder's listing only.
    std::vector<std::string> Objects() const;
    // The launch text of the folder's study on this server.
    std::string LaunchText() const;
    bool WriteLaunchText(const std::string& path, std::string& error) const;

    // The websocket image stream on "/ws/" of the same port.
    CFixtureWebSocket& WebSocket() { return *m_webSocket; }

    // Called by the request handler.
    void Handle(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response);

private:
    struct SFrameSource {
        std::string bytes;  // the pixel data of every frame
        uint64_t frameSize = 0;
        uint32_t frames = 0;
    };
    void Tally(EFixtureKind kind) { ++m_counts[size_t(kind)]; }
    // The session named by the request's cookie: empty when none was named,
    // "?" when it is unknown or expired.
    std::string SessionOf(Poco::Net::HTTPServerRequest& request);
    void SignIn(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response);
    void SignOff(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response);
    void ServeBytes(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response,
                    const std::string& bytes, const std::string& type);
    void Send(Poco::Net::HTTPServerResponse& response, const char* data, uint64_t length);
    // A file of the folder by its relative name; false for names that
    // leave the folder or name nothing.
    bool ReadObject(const std::string& name, std::string& bytes) const;
    std::shared_ptr<const SFrameSource> Frames(const std::string& name);
    std::string NewSessionId();
    // A streamed object by its stream name "<path>_<frame>.<type>": the
    // frame's pixel data for "raw", else the whole file.
    bool StreamObject(const std::string& name, std::string& bytes);

    SFixtureOptions m_options;
    std::unique_ptr<Poco::Net::HTTPServer> m_server;
    uint16_t m_port = 0;
    std::array<std::atomic<uint64_t>, size_t(EFixtureKind::Count)> m_counts{};
    std::atomic<int> m_failStatus{0};
    std::atomic<uint32_t> m_failCount{0};
    std::atomic<bool> m_noRights{false};
    std::atomic<uint32_t> m_cut{0};

    mutable std::mutex m_mutex;
    std::map<std::string, uint32_t> m_sessions;  // id -> requests made with it
    std::map<std::string, std::shared_ptr<const SFrameSource>> m_frames;
    std::string m_lastPassword;
    uint64_t m_sessionSerial = 0;
    std::unique_ptr<CFixtureWebSocket> m_webSocket;
};
