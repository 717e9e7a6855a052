#include "platform/LocalChannel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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
    if (length > kChannelMaxPayload) return Fail("request too large");
    if (length > 0 && !KindTakesPayload(kind)) return Fail("unexpected payload");
    if (available - kChannelHeaderSize < length) return kNeedMore;
    frame.kind = kind;
    frame.argument = argument;
    frame.payload.assign(p + kChannelHeaderSize, length);
    m_offset += kChannelHeaderSize + length;
    return kFrame;
}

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
    if (::pipe2(m_wake, O_CLOEXEC) != 0) {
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
    m_thread = std::thread([this] { Run(); });
}

void CLocalChannelServer::Stop() {
    if (m_thread.joinable()) {
        const char byte = 0;
        (void)!::write(m_wake[1], &byte, 1);
        m_thread.join();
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

void CLocalChannelServer::Run() {
    for (;;) {
        pollfd fds[2] = {{m_listen, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents) return;
        if (!(fds[0].revents & POLLIN)) continue;
        const int client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        Serve(client);
    }
}

void CLocalChannelServer::Serve(int client) {
    // The socket closes when this ends, unless a reply holds it.
    auto connection = std::make_shared<CChannelReply>(client);
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || !ChannelPeerAllowed(cred.uid)) {
        ++m_refused;
        return;
    }
    CChannelFrameReader reader;
    char buffer[4096];
    for (;;) {
        pollfd fds[2] = {{client, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        const int ready = ::poll(fds, 2, kClientTimeoutMs);
        if (ready <= 0 || fds[1].revents) return;
        const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) return;
        reader.Feed(buffer, static_cast<size_t>(n));
        SChannelFrame frame;
        CChannelFrameReader::EResult result;
        while ((result = reader.Next(frame)) == CChannelFrameReader::kFrame) {
            if (KindAwaitsAnswer(frame.kind)) {
                // The sender now waits for the answer: the channel serves the
                // next client meanwhile, and the connection stays with the reply.
                if (m_handler) m_handler(frame, std::move(connection));
                return;
            }
            if (m_handler) m_handler(frame, nullptr);
        }
        if (result == CChannelFrameReader::kError) return;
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

EChannelRequestResult SendChannelRequest(const std::filesystem::path& socketPath, const SChannelFrame& frame,
                                         SChannelFrame& answer, int timeoutMs) {
    if (frame.payload.size() > kChannelMaxPayload) return kNoViewer;
    sockaddr_un addr;
    if (!FillAddress(socketPath, addr)) return kNoViewer;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return kNoViewer;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return kNoViewer;
    }
    const std::string bytes = EncodeChannelFrame(frame);
    if (!WriteAll(fd, bytes.data(), bytes.size())) {
        ::close(fd);
        return kNoViewer;
    }
    // The viewer is as untrusted as any peer: its answer goes through the reader.
    CChannelFrameReader reader;
    char buffer[4096];
    EChannelRequestResult result = kNoAnswer;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, timeoutMs);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        reader.Feed(buffer, static_cast<size_t>(n));
        const CChannelFrameReader::EResult next = reader.Next(answer);
        if (next == CChannelFrameReader::kError) break;
        if (next == CChannelFrameReader::kFrame) {
            if (answer.kind == kFrameReply) result = kAnswered;
            break;
        }
    }
    ::close(fd);
    return result;
}

bool SendChannelFrame(const std::filesystem::path& socketPath, const SChannelFrame& frame) {
    if (frame.payload.size() > kChannelMaxPayload) return false;
    sockaddr_un addr;
    if (!FillAddress(socketPath, addr)) return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    if (ok) {
        const std::string bytes = EncodeChannelFrame(frame);
        ok = WriteAll(fd, bytes.data(), bytes.size());
    }
    ::close(fd);
    return ok;
}
