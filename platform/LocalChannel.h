#pragma once
// The local channel between viewer processes of one user: a Unix socket in
// the per-user runtime folder. A second start asks the running viewer to
// show itself, partner programs hand it command texts, a one-shot word asks
// it for a memory snapshot. Requests carry no pointers; every frame is
// size-bounded, and connections of other users are refused.
//
// A partner program stays connected: its messages (kFrameCopyData) go both
// ways on its connection, and the viewer's replies and notifications reach
// every partner still connected. A connection whose bytes are not frames
// hears why (kFrameReply, failure) before it is dropped.
//
// Frame: "QVCH", kind (u32), argument (u32), payload length (u32), payload;
// numbers little-endian.

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

enum EChannelFrameKind : uint32_t {
    kFrameShowViewer = 1,  // no payload
    kFrameCopyData = 2,    // argument: the partner's data kind; payload: its text (both ways)
    kFrameDdeExecute = 3,  // payload: the command text
    kFrameSnapshot = 4,    // no payload
    kFrameReply = 5,       // viewer to sender: argument 1 success, 0 failure; payload: what failed
};

struct SChannelFrame {
    uint32_t kind = 0;
    uint32_t argument = 0;
    std::string payload;
    // Not sent: the number the listening side gave the connection the frame
    // came on (its partner number), 0 elsewhere.
    int connection = 0;
};

constexpr size_t kChannelHeaderSize = 16;
constexpr size_t kChannelMaxPayload = 64 * 1024;
// What the viewer sends a partner may be larger (the cache's information
// document); a partner's reader takes up to this.
constexpr size_t kChannelMaxReplyPayload = 512 * 1024;
// What the viewer may hold unsent for one partner before it drops it as one
// that does not read.
constexpr size_t kChannelMaxPending = 1024 * 1024;
// Connections served at once; one more is refused.
constexpr size_t kChannelMaxConnections = 32;

std::string EncodeChannelFrame(const SChannelFrame& frame);

// Reads frames from a byte stream in pieces of any size. A wrong magic, an
// unknown kind, a payload on a kind that takes none or a length above the
// bound stops the reader for good (the connection is then dropped).
class CChannelFrameReader {
public:
    enum EResult { kNeedMore, kFrame, kError };

    explicit CChannelFrameReader(size_t maxPayload = kChannelMaxPayload) : m_maxPayload(maxPayload) {}

    void Feed(const void* data, size_t size);
    // Takes the next complete frame out of what was fed.
    EResult Next(SChannelFrame& frame);
    bool Failed() const { return m_failed; }
    const std::string& Error() const { return m_error; }
    // Whether part of a frame was fed and waits for the rest.
    bool Partial() const { return !m_failed && m_buffer.size() > m_offset; }

private:
    EResult Fail(const char* why);

    size_t m_maxPayload;
    std::string m_buffer;
    size_t m_offset = 0;
    bool m_failed = false;
    std::string m_error;
};

// The connection of a request that awaits an answer (an execute string),
// kept open until it is answered or the last holder lets it go; the sender
// then sees the connection end without an answer. Any thread may answer;
// only the first answer is sent.
class CChannelReply {
public:
    // Takes the socket.
    explicit CChannelReply(int fd) : m_fd(fd) {}
    ~CChannelReply();
    CChannelReply(const CChannelReply&) = delete;
    CChannelReply& operator=(const CChannelReply&) = delete;
    // False when the answer could not be written (or was already sent).
    bool Send(bool success, const std::string& text);

private:
    std::mutex m_lock;
    int m_fd;
    bool m_sent = false;
};

// The listening side. Frames arrive on the channel's own thread. An execute
// string comes with its reply and ends its connection's requests; other
// frames come with none. A connection that sends kFrameCopyData becomes a
// partner: it stays open while idle, and SendToPartner writes to it.
class CLocalChannelServer {
public:
    using FrameHandler = std::function<void(const SChannelFrame&, std::shared_ptr<CChannelReply>)>;

    CLocalChannelServer();
    ~CLocalChannelServer();
    CLocalChannelServer(const CLocalChannelServer&) = delete;
    CLocalChannelServer& operator=(const CLocalChannelServer&) = delete;

    // Binds the socket (mode 0600), replacing a stale one; false with the
    // cause in `error`. Clients may connect from now on; their frames wait
    // until Start.
    bool Bind(const std::filesystem::path& socketPath, std::string& error);
    void Start(FrameHandler handler);
    // Stops the thread and removes the socket.
    void Stop();

    // Queues a frame (payload up to kChannelMaxReplyPayload) for the partner
    // of that number, or for every partner (-1); any thread. False when no
    // partner took it.
    bool SendToPartner(int partner, const SChannelFrame& frame);
    bool HasPartner() const;

    // Connections refused because they came from another user (tests).
    int RefusedCount() const { return m_refused.load(); }

private:
    struct SConnection;
    void Run();
    void Accept();
    // Reads what arrived; false when the connection ends.
    bool Read(SConnection& connection, std::vector<std::pair<SChannelFrame, std::shared_ptr<CChannelReply>>>& frames);
    void Wake();

    int m_listen = -1;
    int m_wake[2] = {-1, -1};
    std::filesystem::path m_path;
    FrameHandler m_handler;
    std::thread m_thread;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_refused{0};
    mutable std::mutex m_lock;  // the connections and what waits to be written to them
    std::vector<std::unique_ptr<SConnection>> m_connections;
    int m_nextNumber = 1;
};

// The connecting side of a partner: one connection on which it sends frames
// and reads what the viewer sends back.
class CChannelClient {
public:
    CChannelClient() = default;
    ~CChannelClient();
    CChannelClient(const CChannelClient&) = delete;
    CChannelClient& operator=(const CChannelClient&) = delete;

    // False when no viewer listens there.
    bool Connect(const std::filesystem::path& socketPath);
    bool Send(const SChannelFrame& frame);
    enum EReceive { kReceived, kTimedOut, kClosed, kBadFrame };
    // Waits up to `timeoutMs` for the next frame; kBadFrame when the viewer's
    // bytes are not frames (the reader's error says why).
    EReceive Receive(SChannelFrame& frame, int timeoutMs);
    const std::string& Error() const { return m_reader.Error(); }
    void Close();

private:
    int m_fd = -1;
    CChannelFrameReader m_reader{kChannelMaxReplyPayload};
};

// Sends one frame to the viewer listening at `socketPath`; false when none
// listens or the frame could not be written.
bool SendChannelFrame(const std::filesystem::path& socketPath, const SChannelFrame& frame);

// Sends a request and waits up to `timeoutMs` for the viewer's answer.
enum EChannelRequestResult { kNoViewer, kNoAnswer, kAnswered };
EChannelRequestResult SendChannelRequest(const std::filesystem::path& socketPath, const SChannelFrame& frame,
                                         SChannelFrame& answer, int timeoutMs);

// The viewer's socket in the user's runtime folder.
std::filesystem::path DefaultChannelPath();

// Whether a peer's user id may talk to this process (the same user only).
bool ChannelPeerAllowed(uint32_t peerUid);
