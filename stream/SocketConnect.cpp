/*
 * Runs one framed connection on two threads that share a socket. The reader connects or takes over
 * a socket, feeds the received bytes to the frame assembler and hands complete frames to virtual
 * callbacks; the writer waits until the socket is up, then drains the queue that Send fills. Close
 * handles a failure found on either thread and reports it once, while Stop flushes briefly, joins
 * both threads and only then frees the socket. The derived class turns the callbacks into window
 * messages that carry the frame buffers.
 */
#include "stream/SocketConnect.h"

#include <sys/socket.h>

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include <Poco/Exception.h>
#include <Poco/Net/Context.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/SSLException.h>
#include <Poco/Net/SecureStreamSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/SocketImpl.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Timespan.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "platform/MessageQueue.h"
#include "settings/AppMessages.h"

namespace {

// 200 ms: the longest a poll waits before its loop looks at m_stop again.
const Poco::Timespan kPollPeriod(0, 200 * 1000);
const Poco::Timespan kConnectTimeout(10, 0);
const Poco::Timespan kIoTimeout(10, 0);
// One TLS record: a write of it never waits long on a socket that reported room.
constexpr uint32_t kSecureChunk = 16 * 1024;
constexpr size_t kReadChunk = 64 * 1024;

// One context per link, so the peer's expected name can live in it.
Poco::Net::Context::Ptr ClientContext(const std::string& caFile, const std::string& host) {
    using Poco::Net::Context;
    Context::Params params;
    params.caLocation = caFile;
    params.loadDefaultCAs = true;
    params.verificationMode = Context::VERIFY_RELAXED;
    params.verificationDepth = 9;
    params.cipherList = "HIGH:!aNULL:!eNULL:!MD5";
    Context::Ptr context;
    try {
        context = new Context(Context::TLS_CLIENT_USE, params);
    } catch (const Poco::Exception&) {
        // An unreadable site authority leaves the system's store alone in force.
        params.caLocation.clear();
        context = new Context(Context::TLS_CLIENT_USE, params);
    }
    // The TLS library checks the chain and the name (or address) itself; a
    // failure of either ends the handshake, with no one asked to accept it.
    context->enableExtendedCertificateVerification(false);
    // Replaces the verification mode set through the params above: a bad chain now fails the
    // handshake inside OpenSSL, with no callback to overrule it.
    SSL_CTX_set_verify(context->sslContext(), SSL_VERIFY_PEER, nullptr);
    X509_VERIFY_PARAM* check = SSL_CTX_get0_param(context->sslContext());
    X509_VERIFY_PARAM_set_hostflags(check, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    // The first call returns 1 only when the host text is a numeric address; otherwise the text is
    // checked as a DNS name. The length 0 tells OpenSSL to measure the string itself.
    if (X509_VERIFY_PARAM_set1_ip_asc(check, host.c_str()) != 1) X509_VERIFY_PARAM_set1_host(check, host.c_str(), 0);
    return context;
}

}  // namespace

// On failure host and port keep their old values, but tls has already been overwritten. caFile is
// left to the caller in either case.
bool ParseLinkAddress(const std::string& text, SLinkAddress& address) {
    std::string rest = text;
    address.tls = false;
    if (rest.rfind("tls://", 0) == 0) {
        address.tls = true;
        rest.erase(0, 6);
    } else if (rest.rfind("tcp://", 0) == 0) {
        rest.erase(0, 6);
    }
    const size_t colon = rest.rfind(':');
    // The host must not be empty and the port must have one to five digits. For "host:4200" the
    // colon is at 4 and the size is 9, so 4 + 6 < 9 is false and the text passes; a six-digit port
    // is refused here, which also keeps the sum below from overflowing.
    if (colon == std::string::npos || colon == 0 || colon + 1 >= rest.size() || colon + 6 < rest.size()) return false;
    unsigned long port = 0;
    for (size_t i = colon + 1; i < rest.size(); ++i) {
        if (rest[i] < '0' || rest[i] > '9') return false;
        port = port * 10 + unsigned(rest[i] - '0');
    }
    if (port == 0 || port > 65535) return false;
    address.host = rest.substr(0, colon);
    address.port = uint16_t(port);
    return true;
}

// Copies the bytes, so the caller may reuse its own buffer as soon as this returns. Gives null for
// a null pointer, a zero size or a failed data allocation.
std::unique_ptr<CSendBuffer> CSendBuffer::Create(const uint8_t* bytes, uint32_t size, int echo) {
    if (size == 0 || !bytes) return nullptr;
    auto buffer = std::make_unique<CSendBuffer>();
    buffer->data.reset(new (std::nothrow) uint8_t[size]);
    if (!buffer->data) return nullptr;
    std::memcpy(buffer->data.get(), bytes, size);
    buffer->size = size;
    buffer->echo = echo;
    return buffer;
}

void CSendBufferList::AddTail(std::unique_ptr<CSendBuffer> buffer) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // After Finish or Stop a new buffer is dropped without a word to the caller, as nothing
        // would be left to send it.
        if (m_stopped || m_finishing) return;
        m_list.push_back(std::move(buffer));
    }
    m_ready.notify_one();
}

std::unique_ptr<CSendBuffer> CSendBufferList::RemoveHead() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_ready.wait(lock, [this] { return m_stopped || m_finishing || !m_list.empty(); });
    // The order of the two states matters: a stopped list gives null at once, while a finishing
    // list still hands out what it holds and gives null when it is empty.
    if (m_stopped || m_list.empty()) return nullptr;
    auto head = std::move(m_list.front());
    m_list.pop_front();
    return head;
}

bool CSendBufferList::IsEmpty() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_list.empty();
}

void CSendBufferList::RemoveAll() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_list.clear();
}

void CSendBufferList::Finish() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_finishing = true;
    }
    m_ready.notify_all();
}

void CSendBufferList::Stop() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopped = true;
        // Unlike Finish, this throws away the waiting frames, so the writer ends after at most the
        // one it already holds.
        m_list.clear();
    }
    m_ready.notify_all();
}

// ------------------------------------------------------------------ link

CBMSocketConnect0::~CBMSocketConnect0() { Stop(); }

// Both threads start together. The writer waits in WriteLoop until the reader has published a
// socket, so frames passed to Send before then stay queued and go out once the link is up.
void CBMSocketConnect0::Start(const SLinkAddress& address) {
    m_reader = std::thread([this, address] {
        if (!Connect(address)) return;
        ReadLoop();
    });
    m_writer = std::thread([this] { WriteLoop(); });
}

void CBMSocketConnect0::Start(std::unique_ptr<Poco::Net::StreamSocket> socket) {
    // No lock is needed here: neither thread exists yet, and starting them makes these values
    // visible to both.
    m_socket = std::move(socket);
    m_socket->setBlocking(false);
    m_up = true;
    m_reader = std::thread([this] {
        OnConnected();
        ReadLoop();
    });
    m_writer = std::thread([this] { WriteLoop(); });
}

void CBMSocketConnect0::StartFromRelay(std::unique_ptr<Poco::Net::StreamSocket> socket, const SLinkAddress& relay) {
    if (!relay.tls) {
        Start(std::move(socket));
        return;
    }
    // The lambda owns the accepted socket and is mutable so that it can move it on. The TLS
    // handshake thus runs on the reader thread and does not hold up the caller.
    m_reader = std::thread([this, accepted = std::move(socket), relay]() mutable {
        if (!SecureAccepted(std::move(accepted), relay)) return;
        ReadLoop();
    });
    m_writer = std::thread([this] { WriteLoop(); });
}

void CBMSocketConnect0::Publish(std::unique_ptr<Poco::Net::StreamSocket> socket) {
    {
        // m_up changes under the mutex that WriteLoop waits with, so the writer cannot miss the
        // change between its test and its sleep.
        std::lock_guard<std::mutex> lock(m_upMutex);
        m_socket = std::move(socket);
        m_up = true;
    }
    m_upChanged.notify_all();
}

bool CBMSocketConnect0::SecureAccepted(std::unique_ptr<Poco::Net::StreamSocket> socket, const SLinkAddress& relay) {
    try {
        // The handshake runs inside attach and needs a blocking socket; the two time-outs bound
        // each wait for a silent peer. Afterwards the receive time-out drops to the poll period,
        // because ReadLoop holds m_ioMutex while it receives.
        socket->setBlocking(true);
        socket->setReceiveTimeout(kIoTimeout);
        socket->setSendTimeout(kIoTimeout);
        // The relay opened this socket, but this viewer is the TLS client on
        // it: the handshake checks the relay's chain and name.
        auto secure = std::make_unique<Poco::Net::SecureStreamSocket>(
            Poco::Net::SecureStreamSocket::attach(*socket, relay.host, ClientContext(relay.caFile, relay.host)));
        secure->setNoDelay(true);
        secure->setReceiveTimeout(kPollPeriod);
        secure->setSendTimeout(kIoTimeout);
        m_secure = true;
        Publish(std::move(secure));
    } catch (const Poco::Exception& e) {
        Log("Collaboration link: an inbound link did not prove to be the relay " + relay.host + ": " +
            e.displayText());
        try {
            socket->close();
        } catch (const Poco::Exception&) {
        }
        // Each Poco failure on this path, a time-out included, is reported as kCertificate.
        Close(ELinkClosed::kCertificate);
        return false;
    }
    // Stop may have been called during the handshake; the link is then not announced.
    if (m_stop) return false;
    OnConnected();
    return true;
}

bool CBMSocketConnect0::Connect(const SLinkAddress& address) {
    try {
        Poco::Net::SocketAddress where(address.host, address.port);
        std::unique_ptr<Poco::Net::StreamSocket> socket;
        if (address.tls) {
            auto secure = std::make_unique<Poco::Net::SecureStreamSocket>(ClientContext(address.caFile, address.host));
            secure->setPeerHostName(address.host);
            secure->connect(where, kConnectTimeout);
            // The handshake checks the chain and the host name; a peer that
            // fails either is never read.
            secure->completeHandshake();
            socket = std::move(secure);
            m_secure = true;
        } else {
            socket = std::make_unique<Poco::Net::StreamSocket>();
            socket->connect(where, kConnectTimeout);
        }
        socket->setNoDelay(true);
        // m_secure is set before the socket is published, so the writer, which waits for m_up,
        // sees the right mode from its first frame.
        if (m_secure) {
            // The TLS layer keeps blocking calls; the threads call it only when
            // the socket is ready, and a read gives up its turn after a poll
            // period when a record brought no data.
            socket->setReceiveTimeout(kPollPeriod);
            socket->setSendTimeout(kIoTimeout);
        } else {
            socket->setBlocking(false);
        }
        {
            std::lock_guard<std::mutex> lock(m_upMutex);
            m_socket = std::move(socket);
            m_up = true;
        }
        m_upChanged.notify_all();
    } catch (const Poco::Net::SSLException& e) {
        // SSLException is itself a Poco::Exception, so this handler has to come first for a TLS
        // refusal to be told apart from a failed connection.
        Log("Collaboration link: " + address.host + ":" + std::to_string(address.port) +
            " refused, TLS: " + e.displayText());
        Close(ELinkClosed::kCertificate);
        return false;
    } catch (const Poco::Exception& e) {
        Log("Collaboration link: cannot connect to " + address.host + ":" + std::to_string(address.port) + ": " +
            e.displayText());
        Close(ELinkClosed::kConnectFailed);
        return false;
    }
    if (m_stop) return false;
    OnConnected();
    return true;
}

void CBMSocketConnect0::ReadLoop() {
    std::unique_ptr<uint8_t[]> chunk(new uint8_t[kReadChunk]);
    while (!m_stop) {
        int n = 0;
        try {
            // TLS may hold decrypted bytes that the socket no longer shows.
            bool ready = m_secure && m_socket->available() > 0;
            if (!ready) ready = m_socket->poll(kPollPeriod, Poco::Net::Socket::SELECT_READ | Poco::Net::Socket::SELECT_ERROR);
            // The poll ran without m_ioMutex, which leaves the writer free to send while the link
            // is idle. Going round again is what lets the loop notice m_stop.
            if (!ready || m_stop) continue;
            std::lock_guard<std::mutex> lock(m_ioMutex);
            n = m_socket->receiveBytes(chunk.get(), int(kReadChunk));
        } catch (const Poco::TimeoutException&) {
            // A TLS record that held no data (a session ticket) or is not
            // complete yet: the next turn goes on with it.
            continue;
        } catch (const Poco::Exception& e) {
            Log("Collaboration link: read failed: " + e.displayText());
            Close(ELinkClosed::kReadFailed);
            return;
        }
        if (n == 0) {
            Close(ELinkClosed::kByPeer);
            return;
        }
        if (n < 0) continue;  // the TLS layer wants more before it has data
        size_t offset = 0;
        // One chunk may hold several frames or a piece of one. Feed stops at a frame's end, so two
        // 10-byte frames in a 20-byte chunk move offset from 0 to 10 to 20, with a frame taken at
        // each step. An unfinished frame stays in the assembler for the next chunk.
        while (offset < size_t(n)) {
            size_t used = 0;
            const auto result = m_assembler.Feed(chunk.get() + offset, size_t(n) - offset, used);
            offset += used;
            if (result == CLinkFrameAssembler::EResult::kFrame) {
                uint32_t length = 0;
                uint8_t* frame = m_assembler.TakeFrame(length);
                // The callback now owns the buffer and has to free it or pass it on.
                OnFrameReceived(frame, length);
            } else if (result == CLinkFrameAssembler::EResult::kTooLarge) {
                Log("Collaboration link: a frame of " + std::to_string(m_assembler.RefusedLength()) +
                    " bytes is over the limit of " + std::to_string(kLinkFrameCap) + "; the link is closed");
                Close(ELinkClosed::kFrameTooLarge);
                return;
            } else if (result == CLinkFrameAssembler::EResult::kNoMemory) {
                Log("Collaboration link: no memory for a frame; the link is closed");
                Close(ELinkClosed::kReadFailed);
                return;
            }
        }
    }
}

void CBMSocketConnect0::WriteLoop() {
    // Sets m_writerDone on each way out of the function, early returns included. Stop waits for
    // that flag and would otherwise sit out its full second.
    struct SDone {
        CBMSocketConnect0& link;
        ~SDone() {
            {
                std::lock_guard<std::mutex> lock(link.m_upMutex);
                link.m_writerDone = true;
            }
            link.m_upChanged.notify_all();
        }
    } done{*this};
    {
        std::unique_lock<std::mutex> lock(m_upMutex);
        m_upChanged.wait(lock, [this] { return m_up || m_stop || m_closed; });
        // Woken by a stop or a failed connection: there is no socket, so the queue is not touched.
        if (!m_up) return;
    }
    while (auto buffer = m_sendQueue.RemoveHead()) {
        if (!WriteAll(buffer->data.get(), buffer->size)) {
            // A frame lost in the middle of a session leaves the members
            // apart, whatever its size: the link goes down.
            Log("Collaboration link: a frame of " + std::to_string(buffer->size) +
                " bytes could not be sent; the link is closed");
            Close(ELinkClosed::kSendFailed);
            return;
        }
    }
}

// Sends the whole range or returns false; a partial send goes round again from where it ended.
// False also means that the link was stopped midway, when part of the frame may already be out.
bool CBMSocketConnect0::WriteAll(const uint8_t* bytes, uint32_t length) {
    uint32_t sent = 0;
    while (sent < length) {
        if (m_stop) return false;
        int n = 0;
        try {
            // Waits for room before taking m_ioMutex, so that a full send buffer does not keep the
            // reader from its turn.
            if (m_secure && !m_socket->poll(kPollPeriod, Poco::Net::Socket::SELECT_WRITE)) continue;
            {
                std::lock_guard<std::mutex> lock(m_ioMutex);
                if (m_secure) {
                    n = m_socket->sendBytes(bytes + sent, int(std::min(length - sent, kSecureChunk)));
                } else {
                    // The plain socket's own send throws on a full buffer.
                    const ssize_t r = ::send(m_socket->impl()->sockfd(), bytes + sent, length - sent, MSG_NOSIGNAL);
                    // A full buffer or an interrupted call is not a failure: n becomes -1, nothing
                    // is counted as sent, and the poll below waits before the next try.
                    if (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
                    n = r < 0 ? -1 : int(r);
                }
            }
            if (n < 0)
                m_socket->poll(kPollPeriod, Poco::Net::Socket::SELECT_WRITE | Poco::Net::Socket::SELECT_READ |
                                                Poco::Net::Socket::SELECT_ERROR);
        } catch (const Poco::Exception&) {
            return false;
        }
        if (n > 0) sent += uint32_t(n);
        if (n == 0) return false;
    }
    return true;
}

void CBMSocketConnect0::Send(const uint8_t* bytes, uint32_t length, int echo) {
    auto buffer = CSendBuffer::Create(bytes, length, echo);
    if (!buffer) return;
    if (echo && length > 3) {
        if (!LocalEcho()) {
            // The length word is little-endian, so its top byte is data[3] and the echo bit
            // becomes 0x80 there: 10 00 00 00 turns into 10 00 00 80 (hex). The change is made in
            // the queued copy, and the caller's bytes stay as they were.
            buffer->data[3] |= uint8_t(kLinkEchoBit >> 24);
        } else if (length > 4) {
            // This viewer takes its own frame at once, as a received one.
            auto* copy = static_cast<uint8_t*>(std::malloc(length - 4));
            if (copy) {
                // The four bytes of the length word are left out, because received frames are also
                // handed on as the bare body.
                std::memcpy(copy, bytes + 4, length - 4);
                OnOwnFrameEchoed(copy, length - 4);
            }
        }
    }
    m_sendQueue.AddTail(std::move(buffer));
}

void CBMSocketConnect0::Close(ELinkClosed why) {
    // Reader and writer may both find the link broken; the exchange lets the first one through, so
    // OnClosed runs once. Stop sets the same flag, which silences a failure caused by stopping.
    if (m_closed.exchange(true)) return;
    m_sendQueue.Stop();
    m_upChanged.notify_all();
    Shutdown();
    OnClosed(why);
}

void CBMSocketConnect0::Shutdown() {
    std::lock_guard<std::mutex> up(m_upMutex);
    if (!m_socket) return;
    try {
        // Shuts the connection down but keeps the object, since the other thread may be inside a
        // call on it. Stop frees it after both joins.
        m_socket->shutdown();
    } catch (const Poco::Exception&) {
    }
}

void CBMSocketConnect0::Stop() {
    if (m_up && !m_closed && m_writer.joinable()) {
        // What was said before the link is let go still leaves (a refusal,
        // a cancelled invitation), for a second at most.
        m_sendQueue.Finish();
        std::unique_lock<std::mutex> lock(m_upMutex);
        m_upChanged.wait_for(lock, std::chrono::seconds(1), [this] { return m_writerDone; });
    }
    // Both flags are set before the joins: m_stop ends the loops, and m_closed turns a late Close
    // into a no-op, so a link stopped on purpose posts no link-down message.
    m_stop = true;
    m_closed = true;
    m_sendQueue.Stop();
    m_upChanged.notify_all();
    if (m_reader.joinable()) m_reader.join();
    if (m_writer.joinable()) m_writer.join();
    // Both threads use m_socket without a lock on the pointer, so it may go only after they have
    // been joined. A second Stop finds nothing to join and no socket, and does no harm.
    if (m_socket) {
        try {
            m_socket->close();
        } catch (const Poco::Exception&) {
        }
        m_socket.reset();
    }
    m_assembler.Reset();
}

// ------------------------------------------------------------------ posting

std::unique_ptr<CBMSocketConnect> CBMSocketConnect::Create(ILinkOwner& owner, const SLinkAddress& address) {
    if (address.host.empty() || address.port == 0) return nullptr;
    std::unique_ptr<CBMSocketConnect> link(new CBMSocketConnect(owner, true));
    link->Start(address);
    return link;
}

std::unique_ptr<CBMSocketConnect> CBMSocketConnect::Adopt(ILinkOwner& owner,
                                                          std::unique_ptr<Poco::Net::StreamSocket> socket) {
    if (!socket) return nullptr;
    std::unique_ptr<CBMSocketConnect> link(new CBMSocketConnect(owner, false));
    link->Start(std::move(socket));
    return link;
}

std::unique_ptr<CBMSocketConnect> CBMSocketConnect::AdoptFromRelay(ILinkOwner& owner,
                                                                   std::unique_ptr<Poco::Net::StreamSocket> socket,
                                                                   const SLinkAddress& relay) {
    if (!socket) return nullptr;
    std::unique_ptr<CBMSocketConnect> link(new CBMSocketConnect(owner, false));
    link->StartFromRelay(std::move(socket), relay);
    return link;
}

// Must stop here and not leave it to the base destructor: the threads call the overrides of this
// class and use m_owner, which are gone by the time the base is destroyed.
CBMSocketConnect::~CBMSocketConnect() { Stop(); }

void CBMSocketConnect::OnConnected() {
    PostMessage(m_owner.LinkMessageWindow(), appmsg::kCollabLinkUp, m_initiatedHere ? 1 : 0, 0);
}

void CBMSocketConnect::OnOwnFrameEchoed(uint8_t* buffer, uint32_t length) {
    // A posted message carries the buffer away with it; if posting fails, the buffer is freed
    // here. The length fits in 32 bits, so the flag in bit 32 cannot collide with it: 12 bytes
    // give 0x10000000C.
    if (!PostMessage(m_owner.LinkMessageWindow(), appmsg::kCollabFrame, reinterpret_cast<WPARAM>(buffer),
                     LPARAM(uint64_t(length) | kOwnEchoFlag)))
        std::free(buffer);
}

void CBMSocketConnect::OnFrameReceived(uint8_t* buffer, uint32_t length) {
    if (!PostMessage(m_owner.LinkMessageWindow(), appmsg::kCollabFrame, reinterpret_cast<WPARAM>(buffer),
                     LPARAM(length)))
        std::free(buffer);
}

void CBMSocketConnect::OnClosed(ELinkClosed why) {
    PostMessage(m_owner.LinkMessageWindow(), appmsg::kCollabLinkDown, WPARAM(why), reinterpret_cast<LPARAM>(this));
}
