/*
 * Serves the viewer's websocket connections, each on its own HTTP thread that loops in Serve and
 * hands text frames to OnText. The first letter of a text gives the stream its role or asks for a
 * reply; a "T" request is parsed, recorded and answered by Answer, normally on a different
 * connection, the data stream. m_mutex guards the stream list and the records, a stream's sendLock
 * guards its socket, and m_answerLock keeps answers one after another. Changes are signalled
 * through m_changed, on which WaitFor, CloseAll and Stop wait. The last function finds the bytes
 * for a streamed object name.
 */
#include "tools/FixtureWebSocket.h"

#include <sys/socket.h>

#include <algorithm>
#include <thread>

#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/WebSocket.h>
#include <Poco/Timespan.h>

namespace {
constexpr int kBufferSize = 1 << 20;
// A binary message stays well inside the viewer's 1 MiB receive buffer.
constexpr size_t kMaxMessageBytes = 512 * 1024;

// Leaves the position on the first character that is no digit. Missing digits give 0 and are no
// error in themselves; the callers notice bad text by the separator they expect next. "-1;" gives
// -1 and stops at the semicolon.
int64_t Number(const std::string& text, size_t& at) {
    bool negative = false;
    if (at < text.size() && text[at] == '-') {
        negative = true;
        ++at;
    }
    int64_t value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') value = value * 10 + (text[at++] - '0');
    return negative ? -value : value;
}

// Moves on only on a match, so a failed test consumes nothing and can serve as a loop condition.
bool Expect(const std::string& text, size_t& at, char c) {
    if (at >= text.size() || text[at] != c) return false;
    ++at;
    return true;
}
}   // namespace

// "T7:2;-1;0;a_0.raw;0;-1" gives number 7 and one item: slot 2, previous -1, study 0, name
// "a_0.raw", first 0, end -1. "T7" alone is valid and has no items. After false the request may be
// partly filled.
bool ParseFixtureStreamRequest(const std::string& text, SFixtureStreamRequest& request) {
    size_t at = 0;
    if (!Expect(text, at, 'T')) return false;
    request.number = static_cast<int>(Number(text, at));
    request.items.clear();
    while (Expect(text, at, ':')) {
        SFixtureStreamItem item;
        item.slot = static_cast<int>(Number(text, at));
        if (!Expect(text, at, ';')) return false;
        item.previous = static_cast<int>(Number(text, at));
        if (!Expect(text, at, ';')) return false;
        item.study = static_cast<int>(Number(text, at));
        if (!Expect(text, at, ';')) return false;
        // The name runs to the next semicolon, so it may hold colons but no semicolon.
        const size_t end = text.find(';', at);
        if (end == std::string::npos) return false;
        item.name = text.substr(at, end - at);
        at = end + 1;
        item.first = Number(text, at);
        if (!Expect(text, at, ';')) return false;
        item.end = Number(text, at);
        request.items.push_back(std::move(item));
    }
    // Text left over after the last item makes the whole request invalid.
    return at == text.size();
}

// State of one connection, shared by its serving thread and the threads that send on it. Senders
// may hold it longer than Serve runs, so the socket pointer is set to null under sendLock before
// the socket goes.
struct CFixtureWebSocket::SStream {
    Poco::Net::WebSocket* socket = nullptr;
    std::mutex sendLock;
    // Both roles stay false until the hello arrives; until then DataStream and ControlStream pass
    // over this connection.
    bool control = false;
    bool data = false;
    std::atomic<bool> closing{false};
    // Half a frame went out: anything more would be read as its rest.
    bool stalled = false;
    // Per slot: the object last sent and how far.
    std::map<int, std::pair<std::string, int64_t>> sent;
};

CFixtureWebSocket::CFixtureWebSocket(ObjectSource objects, SessionCheck sessions)
    : m_objects(std::move(objects)), m_sessions(std::move(sessions)) {}

CFixtureWebSocket::~CFixtureWebSocket() { Stop(); }

void CFixtureWebSocket::Stop() {
    std::unique_lock guard(m_mutex);
    // Set under the lock with which Serve tests it, so a request is either refused or already
    // counted in m_serving when the wait begins.
    m_stopped = true;
    for (auto& stream : m_streams) stream->closing = true;
    m_changed.wait_for(guard, std::chrono::seconds(10), [this] { return m_serving == 0; });
}

bool CFixtureWebSocket::IsStreamRequest(Poco::Net::HTTPServerRequest& request) {
    const std::string& uri = request.getURI();
    // Searching backwards from position 0 is a prefix test: "/ws/a" matches, "/a/ws/" does not.
    return uri.rfind("/ws/", 0) == 0;
}

// A string cannot be an atomic like the other switches, so it is written under the mutex with
// which OnText copies it.
void CFixtureWebSocket::Set(std::string& field, const std::string& value) {
    std::lock_guard guard(m_mutex);
    field = value;
}

// Unlike Stop, this leaves m_stopped alone, so new connections are still accepted afterwards. It
// waits for the streams to leave the list, at most five seconds.
void CFixtureWebSocket::CloseAll() {
    std::unique_lock guard(m_mutex);
    for (auto& stream : m_streams) stream->closing = true;
    // The serving threads leave within one receive time-out.
    m_changed.wait_for(guard, std::chrono::seconds(5), [this] { return m_streams.empty(); });
}

uint32_t CFixtureWebSocket::OpenStreams() const {
    std::lock_guard guard(m_mutex);
    return static_cast<uint32_t>(m_streams.size());
}

void CFixtureWebSocket::Serve(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) {
    {
        std::lock_guard guard(m_mutex);
        if (m_stopped) {
            response.setStatusAndReason(Poco::Net::HTTPResponse::HTTP_SERVICE_UNAVAILABLE);
            response.setContentLength(0);
            response.send();
            return;
        }
        ++m_serving;
    }
    // The last thing a request does here: Stop may let the object go then.
    struct SLeave {
        // The guard is declared before the socket and the stream, so it is destroyed after them,
        // on whichever path Serve returns.
        CFixtureWebSocket& owner;
        ~SLeave() {
            std::lock_guard guard(owner.m_mutex);
            --owner.m_serving;
            // Signalled with the mutex still held: a thread waiting in Stop cannot go on, and
            // destroy the condition variable, until this call is over.
            owner.m_changed.notify_all();
        }
    } leave{*this};
    ++m_upgrades;
    // Takes one from the counter only while it is above zero; a failed exchange reloads the value
    // and tries again. With 2 set, two upgrades arriving together are both refused and the third
    // goes through. Refused upgrades are counted in m_upgrades too.
    uint32_t drop = m_dropConnections.load();
    while (drop > 0 && !m_dropConnections.compare_exchange_weak(drop, drop - 1)) {
    }
    if (drop > 0) {
        response.setStatusAndReason(Poco::Net::HTTPResponse::HTTP_SERVICE_UNAVAILABLE);
        response.setContentLength(0);
        response.send();
        return;
    }
    std::unique_ptr<Poco::Net::WebSocket> socket;
    try {
        socket = std::make_unique<Poco::Net::WebSocket>(request, response);
    } catch (const Poco::Exception&) {
        return;
    }
    auto stream = std::make_shared<SStream>();
    stream->socket = socket.get();
    {
        std::lock_guard guard(m_mutex);
        // A stream that came up while Stop ran ends at once as well.
        if (m_stopped) stream->closing = true;
        m_streams.push_back(stream);
    }
    // The receive and the poll below both give up after 100 ms, so the closing flag is looked at
    // again even when the viewer is silent.
    socket->setReceiveTimeout(Poco::Timespan(0, 100 * 1000));
    std::vector<char> buffer(kBufferSize);
    while (!stream->closing) {
        int flags = 0;
        int n = 0;
        try {
            // A TLS connection is one state for both directions, and answers
            // go out from other streams' threads: a frame is read under the
            // send lock, once the socket has something to read.
            bool readable = false;
            {
                // Bytes that TLS has already decrypted do not show on the descriptor, so polling
                // alone could wait with a frame at hand. The poll runs without the lock, so an
                // idle viewer does not hold up the senders.
                std::lock_guard guard(stream->sendLock);
                readable = socket->available() > 0;
            }
            if (!readable && !socket->poll(Poco::Timespan(0, 100 * 1000), Poco::Net::Socket::SELECT_READ |
                                                                              Poco::Net::Socket::SELECT_ERROR))
                continue;
            std::lock_guard guard(stream->sendLock);
            n = socket->receiveFrame(buffer.data(), kBufferSize, flags);
        } catch (const Poco::TimeoutException&) {
            continue;
        } catch (const Poco::Exception&) {
            break;
        }
        // Poco reports a connection closed by the peer as 0 bytes with flags 0. An empty but valid
        // final frame has its FIN bit set and does not end the loop.
        if (n == 0 && flags == 0) break;
        // The flags also carry the FIN bit: 0x81 masked gives 1, a text frame.
        const int opcode = flags & Poco::Net::WebSocket::FRAME_OP_BITMASK;
        if (opcode == Poco::Net::WebSocket::FRAME_OP_CLOSE) break;
        if (opcode == Poco::Net::WebSocket::FRAME_OP_PONG) {
            ++m_pongs;
            m_changed.notify_all();
            continue;
        }
        // Only text is handled further; binary frames and pings are read and dropped.
        if (opcode == Poco::Net::WebSocket::FRAME_OP_TEXT) OnText(stream, std::string(buffer.data(), size_t(n)));
    }
    {
        // Taking the send lock waits for a frame in progress. Once the pointer is null, later
        // senders get false instead of a socket that is about to be destroyed.
        std::lock_guard send(stream->sendLock);
        stream->closing = true;
        try {
            socket->shutdown();
        } catch (const Poco::Exception&) {
        }
        stream->socket = nullptr;
    }
    std::lock_guard guard(m_mutex);
    m_streams.erase(std::remove(m_streams.begin(), m_streams.end(), stream), m_streams.end());
    // Wakes CloseAll, which waits for the list to become empty.
    m_changed.notify_all();
}

// One lock spans the whole frame, so frames from different threads cannot mix on the wire. A null,
// ended, closing or stalled stream gives false, as does a Poco exception; callers need not test
// the stream first.
bool CFixtureWebSocket::Send(const std::shared_ptr<SStream>& stream, const void* data, size_t size, int flags) {
    if (!stream) return false;
    std::lock_guard send(stream->sendLock);
    if (!stream->socket || stream->closing || stream->stalled) return false;
    try {
        return stream->socket->sendFrame(data, static_cast<int>(size), flags) >= 0;
    } catch (const Poco::Exception&) {
        return false;
    }
}

void CFixtureWebSocket::SendHalfFrame(const std::shared_ptr<SStream>& stream, const std::string& payload) {
    if (!stream) return;
    {
        std::lock_guard send(stream->sendLock);
        if (!stream->socket || stream->closing || stream->stalled) return;
        // A final binary frame, unmasked as a server's: 0x82, then the length.
        std::string head(1, '\x82');
        const uint64_t length = payload.size();
        // Three length forms: 100 is one byte, 200 becomes 126, 0x00, 0xC8, and from 65536 on 127
        // is followed by eight bytes, high byte first.
        if (length < 126) {
            head += char(length);
        } else if (length < 65536) {
            head += char(126);
            head += char(length >> 8);
            head += char(length & 0xFF);
        } else {
            head += char(127);
            for (int shift = 56; shift >= 0; shift -= 8) head += char((length >> shift) & 0xFF);
        }
        // The header still announces the full length: for a payload of 5 bytes it says 5 while 2
        // follow.
        const std::string half = head + payload.substr(0, payload.size() / 2);
        // Past Poco's framing: the raw bytes of the connection.
        (void)::send(stream->socket->impl()->sockfd(), half.data(), half.size(), MSG_NOSIGNAL);
        // Set before the send lock is released, so no other thread can add a frame behind the half
        // one.
        stream->stalled = true;
    }
    ++m_halfFrames;
    m_changed.notify_all();
}

// Searches from the newest connection back, so after a reconnect answers go to the new stream even
// if the old one has not left the list. Null when there is none, which Send accepts.
std::shared_ptr<CFixtureWebSocket::SStream> CFixtureWebSocket::DataStream() {
    std::lock_guard guard(m_mutex);
    for (auto it = m_streams.rbegin(); it != m_streams.rend(); ++it)
        if ((*it)->data && !(*it)->closing) return *it;
    return nullptr;
}

std::shared_ptr<CFixtureWebSocket::SStream> CFixtureWebSocket::ControlStream() {
    std::lock_guard guard(m_mutex);
    for (auto it = m_streams.rbegin(); it != m_streams.rend(); ++it)
        if ((*it)->control && !(*it)->closing) return *it;
    return nullptr;
}

bool CFixtureWebSocket::SendControlText(const std::string& text) {
    return Send(ControlStream(), text.data(), text.size(), Poco::Net::WebSocket::FRAME_TEXT);
}

bool CFixtureWebSocket::SendDataText(const std::string& text) {
    return Send(DataStream(), text.data(), text.size(), Poco::Net::WebSocket::FRAME_TEXT);
}

bool CFixtureWebSocket::SendData(const std::string& records, const std::string& binary) {
    // Looked up once, so both messages go to the same connection even if a newer one comes up in
    // between. The binary message is left out when its records could not be sent.
    auto data = DataStream();
    return Send(data, records.data(), records.size(), Poco::Net::WebSocket::FRAME_TEXT) &&
           Send(data, binary.data(), binary.size(), Poco::Net::WebSocket::FRAME_BINARY);
}

bool CFixtureWebSocket::SendPing(bool data) {
    // The opcode constant carries no FIN bit, unlike FRAME_TEXT and FRAME_BINARY, so it is added
    // here.
    return Send(data ? DataStream() : ControlStream(), "ping", 4,
                int(Poco::Net::WebSocket::FRAME_FLAG_FIN) | int(Poco::Net::WebSocket::FRAME_OP_PING));
}

void CFixtureWebSocket::OnText(const std::shared_ptr<SStream>& stream, const std::string& text) {
    if (text.empty()) return;
    const char letter = text[0];
    // The role is set before the text is recorded, so a control hello is itself stored as received
    // on the control stream.
    if (letter == 'N') stream->control = true;
    if (letter == 'C') stream->data = true;
    std::string foreign;
    {
        // The foreign id is copied so that the mutex can be released before replying. Answer and
        // the "T" case lock it again, and it is not recursive.
        std::lock_guard guard(m_mutex);
        m_received.push_back({stream->control, text, std::chrono::steady_clock::now()});
        foreign = m_foreign;
    }
    m_changed.notify_all();
    auto reply = [&](const std::string& answer) {
        Send(stream, answer.data(), answer.size(), Poco::Net::WebSocket::FRAME_TEXT);
    };
    switch (letter) {
    case 'N': {
        // "Nabc;V2;SP" has its first semicolon at 4, so 3 characters from position 1 give "abc".
        // Without a semicolon the rest of the text is the session.
        const std::string session = text.substr(1, text.find(';') - 1);
        // The session is checked only when no foreign id is set and a check was supplied.
        if (foreign.empty() && m_sessions && !m_sessions(session)) {
            reply("Eunknown session");
            return;
        }
        const std::string answer = foreign.empty() ? session : foreign;
        reply("N" + answer + ";preparing the study");
        if (!m_holdReady) reply("M" + std::string(foreign.empty() ? "fixture 1 Gbit/s" : ""));
        return;
    }
    case 'C': {
        // The data hello has no further fields: everything after the letter is the session.
        const std::string session = text.substr(1);
        if (foreign.empty() && m_sessions && !m_sessions(session)) {
            reply("Eunknown session");
            return;
        }
        reply("C" + (foreign.empty() ? session : foreign));
        return;
    }
    case 'A':
        reply("B" + text.substr(1));
        return;
    case 'T': {
        SFixtureStreamRequest request;
        if (!ParseFixtureStreamRequest(text, request)) {
            reply("Ebad request");
            return;
        }
        {
            std::lock_guard guard(m_mutex);
            // Recorded before it is answered, and also when answering is switched off, so a
            // waiting test sees the request in either case.
            m_requests.push_back(request);
        }
        m_changed.notify_all();
        // Runs on the thread that received the request, so this connection reads nothing more
        // until the answer is done.
        if (m_serve) Answer(request);
        return;
    }
    default:
        return;
    }
}

void CFixtureWebSocket::Pace() {
    if (const uint32_t delay = m_delayMs.load()) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
}

void CFixtureWebSocket::Answer(const SFixtureStreamRequest& request) {
    // Also guards the streams' "sent" maps, which are used in this function only.
    std::lock_guard answering(m_answerLock);
    auto data = DataStream();
    // Without an open data stream the blocks go out on the control stream.
    if (!data) data = ControlStream();
    if (!data) return;
    // At least 1, as a block size of 0 would never advance the offset below.
    const size_t blockSize = std::max<uint32_t>(m_blockSize.load(), 1);
    for (const SFixtureStreamItem& item : request.items) {
        std::string bytes;
        // An unknown object is skipped; the other items are still served and the closing "D" is
        // still sent.
        if (!m_objects || !m_objects(item.name, bytes)) continue;
        const int64_t total = static_cast<int64_t>(bytes.size());
        int64_t first = item.first;
        // A negative start means "go on where this slot stopped". If slot 2 last got "a_0.raw" up
        // to 65536, the same name goes on at 65536, while another name in that slot starts at 0.
        if (first < 0) {
            auto found = data->sent.find(item.slot);
            first = found != data->sent.end() && found->second.first == item.name ? found->second.second : 0;
        }
        // A negative end asks for the whole object, and an end past the object is cut to its size.
        const int64_t end = item.end < 0 ? total : std::min(item.end, total);
        // The item's blocks, grouped into record messages with one binary
        // message each.
        struct SMessage {
            std::string records, binary;
        };
        std::vector<SMessage> messages;
        // With 150000 bytes and blocks of 65536, the offsets are 0, 65536 and 131072 with lengths
        // 65536, 65536 and 18928, all in one message. Up to 8 such blocks fill the 512 KiB limit;
        // a single block above the limit gets a message of its own.
        for (int64_t offset = first; offset < end;) {
            // Out of order: one block a message, so that the messages can be swapped.
            if (messages.empty() || messages.back().binary.size() + blockSize > kMaxMessageBytes || m_outOfOrder)
                messages.emplace_back();
            const int64_t length = std::min<int64_t>(int64_t(blockSize), end - offset);
            SMessage& message = messages.back();
            message.records += "R" + std::to_string(request.number) + ";" + std::to_string(item.slot) + ";" +
                               std::to_string(total) + ";" + std::to_string(offset) + ";" + std::to_string(length) +
                               ";k" + std::to_string(item.slot) + "." + std::to_string(offset) + ";";
            message.binary.append(bytes, size_t(offset), size_t(length));
            offset += length;
        }
        // Kept with the connection, so nothing is resumed after a reconnect: a negative start then
        // begins at 0.
        data->sent[item.slot] = {item.name, end};
        if (m_outOfOrder && messages.size() > 1) std::reverse(messages.begin(), messages.end());
        if (m_stale && !messages.empty()) {
            // The first message again, as an answer to an earlier request.
            std::string stale = messages.front().records;
            // The semicolon belongs to the search text, so "R1;" does not match inside "R12;". For
            // request 10, each "R10;" in the message becomes "R9;".
            const std::string number = "R" + std::to_string(request.number) + ";";
            const std::string earlier = "R" + std::to_string(request.number - 1) + ";";
            for (size_t at = 0; (at = stale.find(number, at)) != std::string::npos; at += earlier.size())
                stale.replace(at, number.size(), earlier);
            Send(data, stale.data(), stale.size(), Poco::Net::WebSocket::FRAME_TEXT);
            Send(data, messages.front().binary.data(), messages.front().binary.size(),
                 Poco::Net::WebSocket::FRAME_BINARY);
        }
        for (const SMessage& message : messages) {
            Pace();
            // Read and cleared in one step, so one message stalls per switch-on. The answer ends
            // there, without "D".
            if (m_stallInFrame.exchange(false)) {
                if (Send(data, message.records.data(), message.records.size(), Poco::Net::WebSocket::FRAME_TEXT))
                    SendHalfFrame(data, message.binary);
                return;
            }
            if (!Send(data, message.records.data(), message.records.size(), Poco::Net::WebSocket::FRAME_TEXT) ||
                !Send(data, message.binary.data(), message.binary.size(), Poco::Net::WebSocket::FRAME_BINARY)) {
                return;
            }
            const uint32_t dropAfter = m_dropAfter.load();
            // Messages are counted only while a limit is set. Clearing the limit keeps the next
            // data stream from being dropped as well.
            if (dropAfter > 0 && ++m_binarySent >= dropAfter) {
                m_dropAfter = 0;
                data->closing = true;   // its serving thread shuts it down
                return;
            }
        }
    }
    // Reached only when no send failed and neither the stall nor the drop switch cut the answer
    // short.
    Send(data, "D", 1, Poco::Net::WebSocket::FRAME_TEXT);
}

std::vector<CFixtureWebSocket::SReceived> CFixtureWebSocket::Received() const {
    std::lock_guard guard(m_mutex);
    return m_received;
}

std::vector<std::string> CFixtureWebSocket::ReceivedTexts(char first) const {
    std::lock_guard guard(m_mutex);
    std::vector<std::string> texts;
    for (const SReceived& r : m_received)
        if (!r.text.empty() && r.text[0] == first) texts.push_back(r.text);
    return texts;
}

std::vector<SFixtureStreamRequest> CFixtureWebSocket::Requests() const {
    std::lock_guard guard(m_mutex);
    return m_requests;
}

bool CFixtureWebSocket::WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    std::unique_lock guard(m_mutex);
    while (true) {
        // The predicate runs without the mutex, because it may call Received, Requests or
        // OpenStreams, which lock it themselves.
        guard.unlock();
        const bool ok = done();
        guard.lock();
        if (ok) return true;
        // Re-checked at least every 10 ms: some conditions are the viewer's.
        if (m_changed.wait_until(guard, std::min(until, std::chrono::steady_clock::now() + std::chrono::milliseconds(10))) ==
                std::cv_status::timeout &&
            std::chrono::steady_clock::now() >= until) {
            guard.unlock();
            // One last look at the deadline, so a condition that came true during the final wait
            // still counts.
            return done();
        }
    }
}

// ---------------------------------------------------------------- the server's objects

#include "tools/FixtureServer.h"

// The type follows the last dot and the frame number the last underscore, so the object name may
// hold both characters: "1.2_3_4.raw" is object "1.2_3", frame 4, type "raw".
bool CFixtureServer::StreamObject(const std::string& name, std::string& bytes) {
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    const std::string stem = name.substr(0, dot);
    const std::string type = name.substr(dot + 1);
    const size_t underscore = stem.rfind('_');
    if (underscore == std::string::npos || underscore == 0 || underscore + 1 == stem.size()) return false;
    const std::string object = stem.substr(0, underscore);
    uint64_t frame = 0;
    for (char c : stem.substr(underscore + 1)) {
        // Tested before each multiplication, so the number ends at 167772159 at most and cannot
        // overflow.
        if (c < '0' || c > '9' || frame > 0xFFFFFF) return false;
        frame = frame * 10 + uint64_t(c - '0');
    }
    if (type == m_options.compression) {
        // A wavelet-coded frame, as its HTTP request gets it.
        auto stream = WaveletFrame(object, uint32_t(std::min<uint64_t>(frame, 0xFFFFFFFF)));
        if (!stream) return false;
        bytes = *stream;
        return true;
    }
    // For other types the whole object is returned; the frame number must be well formed but is
    // not used.
    if (type != "raw") return ReadObject(object, bytes);
    try {
        auto frames = Frames(object);
        if (!frames || frame >= frames->frames) return false;
        // Frames lie one after another at a fixed size: with 100 bytes each, frame 2 is bytes 200
        // to 299.
        bytes = frames->bytes.substr(size_t(frame * frames->frameSize), size_t(frames->frameSize));
        return true;
    } catch (const std::exception&) {
        // An exception while getting the frames counts as an unknown name.
        return false;
    }
}
