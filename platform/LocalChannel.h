#pragma once
// The local channel between viewer processes of one user: a Unix socket in
// the per-user runtime folder. A second start asks the running viewer to
// show itself, partner programs hand it command texts, a one-shot word asks
// it for a memory snapshot. Requests carry no pointers; every frame is
// size-bounded, and connections of other users are refused.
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
    kFrameCopyData = 2,    // argument: the partner's data kind; payload: its text
    kFrameDdeExecute = 3,  // payload: the command text
    kFrameSnapshot = 4,    // no payload
    kFrameReply = 5,       // viewer to sender: argument 1 success, 0 failure; payload: what failed
};

struct SChannelFrame {
    uint32_t kind = 0;
    uint32_t argument = 0;
    std::string payload;
};

constexpr size_t kChannelHeaderSize = 16;
constexpr size_t kChannelMaxPayload = 64 * 1024;

std::string EncodeChannelFrame(const SChannelFrame& frame);

// Reads frames from a byte stream in pieces of any size. A wrong magic, an
// unknown kind, a payload on a kind that takes none or a length above the
// bound stops the reader for good (the connection is then dropped).
class CChannelFrameReader {
public:
    enum EResult { kNeedMore, kFrame, kError };

    void Feed(const void* data, size_t size);
    // Takes the next complete frame out of what was fed.
    EResult Next(SChannelFrame& frame);
    bool Failed() const { return m_failed; }
    const std::string& Error() const { return m_error; }

private:
    EResult Fail(const char* why);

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
// frames come with none.
class CLocalChannelServer {
public:
    using FrameHandler = std::function<void(const SChannelFrame&, std::shared_ptr<CChannelReply>)>;

    CLocalChannelServer() = default;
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

    // Connections refused because they came from another user (tests).
    int RefusedCount() const { return m_refused.load(); }

private:
    void Run();
    void Serve(int client);

    int m_listen = -1;
    int m_wake[2] = {-1, -1};
    std::filesystem::path m_path;
    FrameHandler m_handler;
    std::thread m_thread;
    std::atomic<int> m_refused{0};
};

// Sends one frame to the viewer listening at `socketPath`; false when none
// listens or the frame could not be written.
bool SendChannelFrame(const std::filesystem::path& socketPath, const SChannelFrame& frame);

// Sends a request and waits up to `timeoutMs` for the viewer's answer.
enum EChannelRequestResult { kNoViewer, kNoAnswer, kAnswered };
EChannelRequestResult SendChannelRequest(const std::filesystem::path& socketPath, const SChannelFrame& frame,
                                         SChannelFrame& answer, int timeoutMs);

// Whether a peer's user id may talk to this process (the same user only).
bool ChannelPeerAllowed(uint32_t peerUid);
