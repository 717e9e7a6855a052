#include "platform/LocalChannel.h"

#include "platform/Folders.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace {

constexpr char kMagic[4] = {'Q', 'V', 'C', 'H'};
// A client that stalls mid-frame is dropped after this long, so it cannot
// hold the channel.
constexpr int kClientTimeoutMs = 2000;

void PutU32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

uint32_t GetU32(const char* p) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(p[i]);
    return v;
}

bool KindTakesPayload(uint32_t kind) {
    return kind == kFrameCopyData || kind == kFrameDdeExecute || kind == kFrameReply;
}
bool KnownKind(uint32_t kind) { return kind >= kFrameShowViewer && kind <= kFrameReply; }
// The sender of an execute string waits for what became of it.
bool KindAwaitsAnswer(uint32_t kind) { return kind == kFrameDdeExecute; }

bool FillAddress(const std::filesystem::path& path, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    const std::string& text = path.native();
    if (text.empty() || text.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, text.c_str(), text.size() + 1);
    return true;
}

bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

std::string EncodeChannelFrame(const SChannelFrame& frame) {
    std::string out(kMagic, sizeof kMagic);
    PutU32(out, frame.kind);
    PutU32(out, frame.argument);
    PutU32(out, static_cast<uint32_t>(frame.payload.size()));
    out += frame.payload;
    return out;
}

std::filesystem::path DefaultChannelPath() { return folders::RuntimeFolder() / "viewer.sock"; }

bool ChannelPeerAllowed(uint32_t peerUid) { return peerUid == static_cast<uint32_t>(::getuid()); }

void CChannelFrameReader::Feed(const void* data, size_t size) {
    if (m_failed) return;
    // Drop what was consumed before the buffer grows.
    if (m_offset > 0 && m_offset == m_buffer.size()) {
        m_buffer.clear();
        m_offset = 0;
    }
    m_buffer.append(static_cast<const char*>(data), size);
}

CChannelFrameReader::EResult CChannelFrameReader::Fail(const char* why) {
    m_failed = true;
    m_error = why;
    m_buffer.clear();
    m_offset = 0;
    return kError;
}

CChannelFrameReader::EResult CChannelFrameReader::Next(SChannelFrame& frame) {
    if (m_failed) return kError;
    const size_t available = m_buffer.size() - m_offset;
    if (available < kChannelHeaderSize) {
        // A wrong magic is known as soon as its bytes are there.
        if (available > 0 && std::memcmp(m_buffer.data() + m_offset, kMagic, std::min(available, size_t{4})) != 0)
            return Fail("not a channel frame");
        return kNeedMore;
    }
    const char* p = m_buffer.data() + m_offset;
    if (std::memcmp(p, kMagic, 4) != 0) return Fail("not a channel frame");
    const uint32_t kind = GetU32(p + 4);
    const uint32_t argument = GetU32(p + 8);
    const uint32_t length = GetU32(p + 12);
    if (!KnownKind(kind)) return Fail("unknown request kind");
    if (length > m_maxPayload) return Fail("request too large");
    if (length > 0 && !KindTakesPayload(kind)) return Fail("unexpected payload");
    if (available - kChannelHeaderSize < length) return kNeedMore;
    frame.kind = kind;
    frame.argument = argument;
    frame.payload.assign(p + kChannelHeaderSize, length);
    m_offset += kChannelHeaderSize + length;
    return kFrame;
}

struct CLocalChannelServer::SConnection {
    int fd = -1;
    int number = 0;
    CChannelFrameReader reader;
    std::string pending;  // bytes still to be written
    bool partner = false;
    // Refused or dropped: nothing more is read, and the connection closes
    // once what is pending went out (or at the deadline).
    bool closing = false;
    std::chrono::steady_clock::time_point deadline;
};

namespace {

std::string RefusalBytes(const std::string& why) {
    SChannelFrame answer;
    answer.kind = kFrameReply;
    answer.argument = 0;
    answer.payload = "refused: " + why;
    return EncodeChannelFrame(answer);
}

// Writes what the socket takes now; false when the connection failed.
bool FlushSome(int fd, std::string& pending) {
    while (!pending.empty()) {
        const ssize_t n = ::send(fd, pending.data(), pending.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno == EAGAIN || errno == EWOULDBLOCK;
        }
        pending.erase(0, static_cast<size_t>(n));
    }
    return true;
}

}  // namespace

CLocalChannelServer::CLocalChannelServer() = default;
CLocalChannelServer::~CLocalChannelServer() { Stop(); }

bool CLocalChannelServer::Bind(const std::filesystem::path& socketPath, std::string& error) {
    sockaddr_un addr;
    if (!FillAddress(socketPath, addr)) {
        error = "socket path too long";
        return false;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    // The caller holds the instance lock, so a socket file here is stale.
    ::unlink(socketPath.c_str());
    const mode_t old = ::umask(0077);
    const int bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::umask(old);
    if (bound != 0 || ::listen(fd, 16) != 0) {
        error = std::strerror(errno);
        ::close(fd);
        return false;
    }
    ::chmod(socketPath.c_str(), 0600);
    if (::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        error = std::strerror(errno);
        ::close(fd);
        ::unlink(socketPath.c_str());
        return false;
    }
    m_listen = fd;
    m_path = socketPath;
    return true;
}

void CLocalChannelServer::Start(FrameHandler handler) {
    if (m_listen < 0 || m_thread.joinable()) return;
    m_handler = std::move(handler);
    m_stopping = false;
    m_thread = std::thread([this] { Run(); });
}

void CLocalChannelServer::Wake() {
    const char byte = 0;
    (void)!::write(m_wake[1], &byte, 1);  // a full pipe wakes the thread as well
}

void CLocalChannelServer::Stop() {
    if (m_thread.joinable()) {
        m_stopping = true;
        Wake();
        m_thread.join();
    }
    {
        std::lock_guard lock(m_lock);
        for (auto& connection : m_connections)
            if (connection->fd >= 0) ::close(connection->fd);
        m_connections.clear();
    }
    if (m_listen >= 0) {
        ::close(m_listen);
        m_listen = -1;
        ::unlink(m_path.c_str());
    }
    for (int& fd : m_wake)
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
}

bool CLocalChannelServer::SendToPartner(int partner, const SChannelFrame& frame) {
    if (frame.payload.size() > kChannelMaxReplyPayload) return false;
    const std::string bytes = EncodeChannelFrame(frame);
    bool taken = false;
    {
        std::lock_guard lock(m_lock);
        for (auto& connection : m_connections) {
            if (!connection->partner || connection->closing) continue;
            if (partner != -1 && connection->number != partner) continue;
            if (connection->pending.size() + bytes.size() > kChannelMaxPending) {
                // A partner that does not read is cut off rather than let the viewer's memory grow.
                connection->pending.clear();
                connection->closing = true;
                connection->deadline = std::chrono::steady_clock::now();
                continue;
            }
            connection->pending += bytes;
            taken = true;
        }
    }
    Wake();
    return taken;
}

bool CLocalChannelServer::HasPartner() const {
    std::lock_guard lock(m_lock);
    for (const auto& connection : m_connections)
        if (connection->partner && !connection->closing) return true;
    return false;
}

void CLocalChannelServer::Accept() {
    const int client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return;
    ucred cred{};
    socklen_t len = sizeof cred;
    const bool known = ::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0;
    std::string why;
    if (!known || !ChannelPeerAllowed(cred.uid)) {
        ++m_refused;
        why = "the viewer talks to programs of its own user only";
    } else if (m_connections.size() >= kChannelMaxConnections) {
        why = "too many connections";
    }
    if (!why.empty()) {
        std::string bytes = RefusalBytes(why);
        FlushSome(client, bytes);
        ::close(client);
        return;
    }
    auto connection = std::make_unique<SConnection>();
    connection->fd = client;
    connection->number = m_nextNumber++;
    connection->deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kClientTimeoutMs);
    m_connections.push_back(std::move(connection));
}

bool CLocalChannelServer::Read(SConnection& connection,
                               std::vector<std::pair<SChannelFrame, std::shared_ptr<CChannelReply>>>& frames) {
    char buffer[4096];
    const ssize_t n = ::recv(connection.fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n == 0) return false;
    if (n < 0) return errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK;
    connection.reader.Feed(buffer, static_cast<size_t>(n));
    SChannelFrame frame;
    CChannelFrameReader::EResult result;
    while ((result = connection.reader.Next(frame)) == CChannelFrameReader::kFrame) {
        frame.connection = connection.number;
        if (KindAwaitsAnswer(frame.kind)) {
            // The sender now waits for the answer: the connection stays with
            // the reply, and nothing more is read from it.
            frames.emplace_back(std::move(frame), std::make_shared<CChannelReply>(connection.fd));
            connection.fd = -1;
            return false;
        }
        if (frame.kind == kFrameCopyData) connection.partner = true;
        frames.emplace_back(std::move(frame), nullptr);
    }
    if (result == CChannelFrameReader::kError) {
        connection.pending += RefusalBytes(connection.reader.Error());
        connection.closing = true;
    }
    connection.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kClientTimeoutMs);
    return true;
}

void CLocalChannelServer::Run() {
    std::vector<pollfd> fds;
    std::vector<SConnection*> polled;
    std::vector<std::pair<SChannelFrame, std::shared_ptr<CChannelReply>>> frames;
    while (!m_stopping) {
        fds.assign({{m_listen, POLLIN, 0}, {m_wake[0], POLLIN, 0}});
        polled.clear();
        int timeout = -1;
        {
            std::lock_guard lock(m_lock);
            const auto now = std::chrono::steady_clock::now();
            for (auto& connection : m_connections) {
                short events = connection->closing ? 0 : POLLIN;
                if (!connection->pending.empty()) events |= POLLOUT;
                fds.push_back({connection->fd, events, 0});
                polled.push_back(connection.get());
                // An idle partner may stay; anyone else must keep sending.
                if (connection->partner && !connection->closing && !connection->reader.Partial()) continue;
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(connection->deadline - now);
                const int ms = static_cast<int>(std::max<int64_t>(0, left.count()) + 1);
                timeout = timeout < 0 ? ms : std::min(timeout, ms);
            }
        }
        if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) return;
        if (fds[1].revents) {
            char drain[64];
            while (::read(m_wake[0], drain, sizeof drain) > 0) {
            }
        }
        if (m_stopping) return;
        frames.clear();
        {
            std::lock_guard lock(m_lock);
            const auto now = std::chrono::steady_clock::now();
            for (size_t i = 0; i < polled.size(); ++i) {
                SConnection& connection = *polled[i];
                const short revents = fds[i + 2].revents;
                bool alive = true;
                if ((revents & (POLLIN | POLLHUP | POLLERR)) && !connection.closing) alive = Read(connection, frames);
                if (alive && !connection.pending.empty()) alive = FlushSome(connection.fd, connection.pending);
                if (alive && connection.closing && connection.pending.empty()) alive = false;
                const bool waited = !connection.partner || connection.closing || connection.reader.Partial();
                if (alive && waited && now >= connection.deadline) alive = false;
                if (!alive && connection.fd >= 0) {
                    ::close(connection.fd);
                    connection.fd = -1;
                }
            }
            m_connections.erase(std::remove_if(m_connections.begin(), m_connections.end(),
                                               [](const auto& connection) { return connection->fd < 0; }),
                                m_connections.end());
            // New connections after what the known ones sent, so frames keep
            // the order in which their senders connected.
            if (fds[0].revents & POLLIN) Accept();
        }
        for (auto& [frame, reply] : frames)
            if (m_handler) m_handler(frame, std::move(reply));
    }
}

CChannelReply::~CChannelReply() {
    if (m_fd >= 0) ::close(m_fd);
}

bool CChannelReply::Send(bool success, const std::string& text) {
    std::lock_guard lock(m_lock);
    if (m_sent || m_fd < 0) return false;
    m_sent = true;
    SChannelFrame answer;
    answer.kind = kFrameReply;
    answer.argument = success ? 1 : 0;
    answer.payload = text.substr(0, kChannelMaxPayload);
    const std::string bytes = EncodeChannelFrame(answer);
    const bool ok = WriteAll(m_fd, bytes.data(), bytes.size());
    // Nothing more goes over this connection.
    ::shutdown(m_fd, SHUT_RDWR);
    return ok;
}

CChannelClient::~CChannelClient() { Close(); }

void CChannelClient::Close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

bool CChannelClient::Connect(const std::filesystem::path& socketPath) {
    Close();
    m_reader = CChannelFrameReader(kChannelMaxReplyPayload);
    sockaddr_un addr;
    if (!FillAddress(socketPath, addr)) return false;
    m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0) return false;
    if (::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        Close();
        return false;
    }
    return true;
}

bool CChannelClient::Send(const SChannelFrame& frame) {
    if (m_fd < 0 || frame.payload.size() > kChannelMaxPayload) return false;
    const std::string bytes = EncodeChannelFrame(frame);
    return WriteAll(m_fd, bytes.data(), bytes.size());
}

CChannelClient::EReceive CChannelClient::Receive(SChannelFrame& frame, int timeoutMs) {
    if (m_fd < 0) return kClosed;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    char buffer[4096];
    for (;;) {
        // The viewer is as untrusted as any peer: what it sends goes through the reader.
        const CChannelFrameReader::EResult next = m_reader.Next(frame);
        if (next == CChannelFrameReader::kFrame) return kReceived;
        if (next == CChannelFrameReader::kError) return kBadFrame;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return kTimedOut;
        pollfd p{m_fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return kClosed;
        if (ready == 0) return kTimedOut;
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return kClosed;
        m_reader.Feed(buffer, static_cast<size_t>(n));
    }
}

EChannelRequestResult SendChannelRequest(const std::filesystem::path& socketPath, const SChannelFrame& frame,
                                         SChannelFrame& answer, int timeoutMs) {
    CChannelClient client;
    if (!client.Connect(socketPath) || !client.Send(frame)) return kNoViewer;
    if (client.Receive(answer, timeoutMs) == CChannelClient::kReceived && answer.kind == kFrameReply) return kAnswered;
    return kNoAnswer;
}

bool SendChannelFrame(const std::filesystem::path& socketPath, const SChannelFrame& frame) {
    CChannelClient client;
    return client.Connect(socketPath) && client.Send(frame);
}
