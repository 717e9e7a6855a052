#pragma once
// The websocket side of the fixture archive server ("/ws/" on its HTTP port,
// which its launch text names as "Jetty port"): each viewer connection is a
// control stream (hello "N<session>;V2;SP", study lists "QQ", requests
// "T<n>:...", acknowledgements "B...") and a data stream (hello "C<session>")
// that carries "R" record messages, each followed by one binary message with
// the blocks the records describe, and "D" when the requests are served.
// Switches let tests answer with a foreign session id, drop connections,
// send stale and out-of-order blocks and send slowly; every text received is
// kept so that tests can wait for it.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Poco::Net {
class HTTPServerRequest;
class HTTPServerResponse;
class WebSocket;
}  // namespace Poco::Net

struct SFixtureStreamItem {
    int slot = -1;
    int previous = -1;
    int study = -1;
    std::string name;   // "<object>_<frame>.<type>"
    int64_t first = -1;
    int64_t end = -1;
};

struct SFixtureStreamRequest {
    int number = 0;
    std::vector<SFixtureStreamItem> items;
};

// Parses a request text "T<n>:slot;prev;study;name;first;end:..."; false
// when it is none.
bool ParseFixtureStreamRequest(const std::string& text, SFixtureStreamRequest& request);

class CFixtureWebSocket {
public:
    // Finds the bytes of a streamed object by its name; false when unknown.
    using ObjectSource = std::function<bool(const std::string& name, std::string& bytes)>;
    // Whether a session id is one the server handed out.
    using SessionCheck = std::function<bool(const std::string& session)>;

    CFixtureWebSocket(ObjectSource objects, SessionCheck sessions);
    ~CFixtureWebSocket();

    // A websocket upgrade of "/ws/".
    static bool IsStreamRequest(Poco::Net::HTTPServerRequest& request);
    // Runs one stream until it ends (on the HTTP server's thread).
    void Serve(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response);
    // Closes every open stream.
    void CloseAll();
    // Closes every stream, refuses new ones and waits until no request is in
    // Serve any more (the HTTP server lets its handlers run on after it
    // stopped), so that the object can go.
    void Stop();

    // ---- switches
    // Hellos are answered with this session id instead of the client's.
    void SetForeignSession(const std::string& session) { Set(m_foreign, session); }
    // The control hello gets only "N" (preparing) and never "M".
    void SetHoldReady(bool on) { m_holdReady = on; }
    // Refuse the next `count` upgrades (the connection is dropped at once).
    void DropNextConnections(uint32_t count) { m_dropConnections = count; }
    // Drop the data stream after sending this many binary messages (0: never).
    void DropDataAfter(uint32_t messages) { m_dropAfter = messages; }
    // Blocks per object item; and the blocks of each item in reverse order.
    void SetBlockSize(uint32_t bytes) { m_blockSize = bytes; }
    void SetOutOfOrder(bool on) { m_outOfOrder = on; }
    // Each answer is also sent once with the previous request number first.
    void SetStaleBlocks(bool on) { m_stale = on; }
    // A pause between the messages sent for requests.
    void SetSendDelay(std::chrono::milliseconds delay) { m_delayMs = uint32_t(delay.count()); }
    // Answer requests at all (off: requests are only recorded).
    void SetServeRequests(bool on) { m_serve = on; }
    // The next answer's first binary message goes out as half a frame: its
    // header announces the whole message, half the payload follows, and the
    // stream then stays silent (nothing more is sent on it) while it is open.
    void SetStallInsideFrame(bool on) { m_stallInFrame = on; }
    // Half frames sent so far.
    uint32_t HalfFramesSent() const { return m_halfFrames.load(); }

    // ---- driving the viewer's side
    // A text frame on the control stream ("A..." to test the echo).
    bool SendControlText(const std::string& text);
    bool SendDataText(const std::string& text);
    // A record message and a binary message on the data stream, as given.
    bool SendData(const std::string& records, const std::string& binary);
    bool SendPing(bool data);

    // ---- what happened
    struct SReceived {
        bool control = false;
        std::string text;
        std::chrono::steady_clock::time_point when;
    };
    std::vector<SReceived> Received() const;
    std::vector<std::string> ReceivedTexts(char first) const;
    std::vector<SFixtureStreamRequest> Requests() const;
    uint32_t Pongs() const { return m_pongs.load(); }
    uint32_t Upgrades() const { return m_upgrades.load(); }
    uint32_t OpenStreams() const;
    // Waits until the predicate holds over what was received (true) or the
    // time is up (false).
    bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit);

private:
    struct SStream;
    void Set(std::string& field, const std::string& value);
    void OnText(const std::shared_ptr<SStream>& stream, const std::string& text);
    void Answer(const SFixtureStreamRequest& request);
    std::shared_ptr<SStream> DataStream();
    std::shared_ptr<SStream> ControlStream();
    bool Send(const std::shared_ptr<SStream>& stream, const void* data, size_t size, int flags);
    // Sends the head of a binary frame of `payload` and half of it, then
    // nothing more on that stream.
    void SendHalfFrame(const std::shared_ptr<SStream>& stream, const std::string& payload);
    void Pace();

    ObjectSource m_objects;
    SessionCheck m_sessions;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::shared_ptr<SStream>> m_streams;
    std::vector<SReceived> m_received;
    std::vector<SFixtureStreamRequest> m_requests;
    std::string m_foreign;
    std::atomic<bool> m_holdReady{false};
    std::atomic<uint32_t> m_dropConnections{0};
    std::atomic<uint32_t> m_dropAfter{0};
    std::atomic<uint32_t> m_binarySent{0};
    std::atomic<uint32_t> m_blockSize{65536};
    std::atomic<bool> m_outOfOrder{false};
    std::atomic<bool> m_stale{false};
    std::atomic<uint32_t> m_delayMs{0};
    std::atomic<bool> m_serve{true};
    std::atomic<bool> m_stallInFrame{false};
    std::atomic<uint32_t> m_halfFrames{0};
    std::atomic<uint32_t> m_pongs{0};
    std::atomic<uint32_t> m_upgrades{0};
    int m_serving = 0;       // requests inside Serve (under m_mutex)
    bool m_stopped = false;
    std::mutex m_answerLock;   // one request answered at a time
};
