/*
 * Runs a relay that viewers connect to, or that connects to them, and that passes frames between
 * the members of a named session. Bytes from a socket go through the frame reader into the core,
 * which carries out the relay's own commands and forwards the rest; what the core sends lands in a
 * per-link queue that the link's thread writes out. The core has no thread or lock of its own, so
 * CCollabRelay calls it with coreMutex held, and the core calls back into SendTo, CloseLink and
 * ConnectViewer under that same lock. Stop ends the acceptor first, then closes the links and
 * waits until the count of detached threads is zero.
 */
#include "tools/CollabRelay.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <iostream>

#include <Poco/Exception.h>
#include <Poco/Net/Context.h>
#include <Poco/Net/IPAddress.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/SecureServerSocket.h>
#include <Poco/Net/SecureStreamSocket.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Timespan.h>

namespace qvrelay {

namespace {

// Frames queued for one viewer leave in writes of up to this many bytes.
constexpr size_t kWriteBatch = 256 * 1024;

// Little-endian whatever the machine: the bytes 04 01 00 00 read as 0x104, which is 260. The
// caller makes sure that four bytes are there.
uint32_t ReadU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void WriteU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// Takes the first octet from the top byte, the order in which Command and AcceptLoop put addresses
// together.
std::string AddressText(uint32_t a) {
    return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 0xFF) + "." + std::to_string((a >> 8) & 0xFF) +
           "." + std::to_string(a & 0xFF);
}

// The name of commands 6 and 7: up to its zero or the payload's end.
std::string NameOf(const uint8_t* cmd, size_t n) {
    // Skips the command byte. The ending zero may be missing, and a command of one byte gives an
    // empty name.
    const uint8_t* begin = cmd + 1;
    const uint8_t* end = std::find(begin, cmd + n, uint8_t(0));
    return std::string(begin, end);
}

std::vector<uint8_t> IntCommand(uint8_t command, int32_t value) {
    std::vector<uint8_t> cmd{command};
    AppendInt(cmd, value);
    return cmd;
}

}  // namespace

// Grows the buffer first and then writes into the new room, so appends can follow one another
// without any alignment between them.
void AppendInt(std::vector<uint8_t>& out, int32_t value) {
    const size_t at = out.size();
    out.resize(at + 4);
    WriteU32(out.data() + at, uint32_t(value));
}

// Layout: one outlet byte, a four-byte payload length, the payload. OnFrame walks the same layout,
// so both must change together.
void AppendOutletFrame(std::vector<uint8_t>& out, uint8_t outlet, const std::vector<uint8_t>& payload) {
    out.push_back(outlet);
    AppendInt(out, int32_t(payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
}

// The length word counts the sender's four bytes but not itself. One outlet frame with a payload
// of 1 byte is 6 bytes long, so the word says 10 and the whole link frame has 14 bytes.
std::vector<uint8_t> LinkFrame(int32_t sender, const std::vector<uint8_t>& outletFrames) {
    std::vector<uint8_t> frame;
    frame.reserve(outletFrames.size() + 8);
    AppendInt(frame, int32_t(outletFrames.size() + 4));
    AppendInt(frame, sender);
    frame.insert(frame.end(), outletFrames.begin(), outletFrames.end());
    return frame;
}

// ------------------------------------------------------------------ reader

bool CRelayReadBudget::Take(size_t n) {
    // Reserves without a lock. When another thread changes the total in between, the failed
    // exchange loads the new value into held and the cap is checked again, so two readers can't
    // both take the last room. Filling the cap exactly is allowed; a refusal leaves the total as
    // it was.
    size_t held = m_held.load();
    do {
        if (held + n > m_cap) return false;
    } while (!m_held.compare_exchange_weak(held, held + n));
    return true;
}

CRelayFrameReader::~CRelayFrameReader() { Drop(); }

// Gives back what the unfinished frame holds and leaves the reader failed, so a later Feed returns
// false. A second call, such as the destructor's after RunLink's, gives back 0 because m_taken is
// already cleared.
void CRelayFrameReader::Drop() {
    if (m_budget) m_budget->Give(m_taken);
    m_taken = 0;
    m_frame = SFrame{};
    m_inBody = false;
    m_failed = true;
}

// Cuts a byte stream into frames, keeping a half-read header or body between calls, so the pieces
// may be split anywhere. False means the stream can't go on; frames finished before the bad spot
// are still in the list, and RunLink hands them to the core before it closes the link.
bool CRelayFrameReader::Feed(const uint8_t* bytes, size_t n, std::vector<SFrame>& frames) {
    if (m_failed) return false;
    size_t at = 0;
    while (at < n) {
        if (!m_inBody) {
            // A header can arrive in pieces: with 3 bytes kept from the last call, this takes 1
            // and leaves the rest of the input for the body.
            const size_t take = std::min(n - at, 4 - m_headerHave);
            std::memcpy(m_header + m_headerHave, bytes + at, take);
            m_headerHave += take;
            at += take;
            if (m_headerHave < 4) break;
            m_headerHave = 0;
            const uint32_t word = ReadU32(m_header);
            // The echo bit shares the word with the length, so it has to be masked off before the
            // length is compared with the cap.
            m_length = word & ~kLinkEchoBit;
            if (m_length > m_cap) {
                m_refused = m_length;
                m_failed = true;
                return false;
            }
            m_frame.echo = (word & kLinkEchoBit) != 0;
            m_frame.body.clear();
            // Room grows with the bytes that come, not with what a length
            // word promises.
            m_frame.body.reserve(std::min<uint32_t>(m_length, 64u << 10));
            m_inBody = true;
        }
        // Takes no more than the current frame lacks, since the next header may follow in the same
        // input. With a length of 0 this is 0, and the frame completes below without touching the
        // budget.
        const size_t take = std::min<size_t>(n - at, m_length - m_frame.body.size());
        if (m_budget && take) {
            if (!m_budget->Take(take)) {
                m_overBudget = true;
                m_failed = true;
                return false;
            }
            m_taken += take;
        }
        m_frame.body.insert(m_frame.body.end(), bytes + at, bytes + at + take);
        at += take;
        if (m_frame.body.size() == m_length) {
            // A finished frame no longer counts against the budget, which covers just the frames
            // still being read.
            if (m_budget) m_budget->Give(m_taken);
            m_taken = 0;
            frames.push_back(std::move(m_frame));
            m_frame = SFrame{};
            m_inBody = false;
        }
    }
    // A frame of length 0 completes with its header alone.
    if (m_inBody && m_length == 0) {
        frames.push_back(std::move(m_frame));
        m_frame = SFrame{};
        m_inBody = false;
    }
    return true;
}

// ------------------------------------------------------------------ core

int CRelayCore::NewId() {
    // Counts upwards and starts again at 1 after INT_MAX, passing over ids still in use. Both
    // callers check the link limit beforehand. The ids are never negative, which leaves -1 free to
    // mean failure.
    for (;;) {
        const int id = m_nextId;
        m_nextId = m_nextId == INT_MAX ? 1 : m_nextId + 1;
        if (!m_members.count(id)) return id;
    }
}

void CRelayCore::SendCommand(int link, const std::vector<uint8_t>& cmd, int32_t sender) {
    std::vector<uint8_t> frames;
    AppendOutletFrame(frames, kServerOutlet, cmd);
    m_links.SendTo(link, LinkFrame(sender, frames));
}

// Returns -1 when the relay is full and sends nothing then. Otherwise the new link is told that it
// is accepted and what its id is; it belongs to no session until it creates or joins one, or its
// first frames would go nowhere.
int CRelayCore::AddLink(uint32_t address) {
    if (m_members.size() >= m_limits.links) return -1;
    const int id = NewId();
    m_members[id].address = address;
    SendCommand(id, {kAccepted});
    SendCommand(id, IntCommand(kYourId, id));
    return id;
}

// Finishes an invitation once the connection stands. Connecting ran without the core's lock, so
// the inviter may be gone or the session full by now, and everything Command checked is checked
// again. The session is the one the inviter is in at this moment. On -1 the caller lets go of the
// new socket.
int CRelayCore::InviteConnected(int inviter, uint32_t address) {
    auto who = m_members.find(inviter);
    if (who == m_members.end()) return -1;
    // Cleared before the checks, so the inviter can invite again whichever way this ends.
    who->second.inviting = false;
    const std::string name = who->second.session;
    auto session = m_sessions.find(name);
    if (name.empty() || session == m_sessions.end() || session->second.members.size() >= m_limits.members ||
        m_members.size() >= m_limits.links) {
        SendCommand(inviter, {kUnreachable});
        return -1;
    }
    const int id = NewId();
    m_members[id].address = address;
    // The invited viewer knows its id, its session and its peers before it
    // is accepted, as it would from a direct host.
    SendCommand(id, IntCommand(kYourId, id));
    Enter(id, name);
    SendCommand(id, {kAccepted});
    SendCommand(inviter, IntCommand(kInvitedJoined, id));
    m_links.Log("link " + std::to_string(id) + " to " + AddressText(address) + " invited by link " +
                std::to_string(inviter) + " into \"" + name + "\"");
    return id;
}

void CRelayCore::InviteFailed(int inviter) {
    auto who = m_members.find(inviter);
    if (who == m_members.end()) return;
    who->second.inviting = false;
    SendCommand(inviter, {kUnreachable});
}

std::string CRelayCore::SessionOf(int link) const {
    auto who = m_members.find(link);
    return who == m_members.end() ? std::string() : who->second.session;
}

// Expects a link that is in no session: the join command calls Leave first, and an invited link is
// new. If link 7 enters a session of 3 and 5, then 7 receives the name and the list 3, 5, while 3
// and 5 each hear that 7 joined.
void CRelayCore::Enter(int link, const std::string& name) {
    SSession& session = m_sessions[name];
    std::vector<uint8_t> list{kPeerList};
    for (int member : session.members) AppendInt(list, member);
    std::vector<uint8_t> named{kSessionName};
    named.insert(named.end(), name.begin(), name.end());
    named.push_back(0);
    SendCommand(link, named);
    SendCommand(link, list);
    for (int member : session.members) SendCommand(member, IntCommand(kPeerJoined, link));
    // Added last, so the newcomer is neither in its own peer list nor told of its own arrival.
    session.members.push_back(link);
    m_members[link].session = name;
}

// Does nothing for a link without a session. The link is taken out before the others are told, so
// it gets no notice of its own leaving.
void CRelayCore::Leave(int link) {
    auto who = m_members.find(link);
    if (who == m_members.end() || who->second.session.empty()) return;
    auto session = m_sessions.find(who->second.session);
    who->second.session.clear();
    if (session == m_sessions.end()) return;
    auto& members = session->second.members;
    members.erase(std::remove(members.begin(), members.end(), link), members.end());
    for (int member : members) SendCommand(member, IntCommand(kPeerLeft, link));
    // A session lives as long as it has members; erasing the empty one frees its name and its
    // place under the session limit.
    if (members.empty()) m_sessions.erase(session);
}

// May be called twice for one link: after Drop has removed the record, the link's thread calls it
// again on its way out and finds nothing to do.
void CRelayCore::RemoveLink(int link) {
    if (!m_members.count(link)) return;
    Leave(link);
    m_members.erase(link);
}

// Tells the peers and forgets the link at once, while CloseLink merely asks the link's thread to
// end. The link's record is gone afterwards, so a caller must not touch a reference to it.
void CRelayCore::Drop(int link, const std::string& why) {
    RemoveLink(link);
    m_links.CloseLink(link, why);
}

void CRelayCore::Forward(int link, bool echo, const std::vector<uint8_t>& frames) {
    ForwardBytes(link, echo, frames.data(), frames.size());
}

// Expects whole outlet frames without the leading sender. A link outside any session has nobody to
// reach, so its frames vanish without an answer.
void CRelayCore::ForwardBytes(int link, bool echo, const uint8_t* frames, size_t n) {
    auto who = m_members.find(link);
    if (who == m_members.end() || who->second.session.empty()) return;
    auto session = m_sessions.find(who->second.session);
    if (session == m_sessions.end()) return;
    // The sender is the link's own id, whatever the viewer wrote there.
    std::vector<uint8_t> frame;
    frame.reserve(n + 8);
    AppendInt(frame, int32_t(n + 4));
    AppendInt(frame, link);
    frame.insert(frame.end(), frames, frames + n);
    // The receivers are collected first so that the last one is known: it gets the buffer itself,
    // the others get copies. The sender is among them when it asked for an echo.
    std::vector<int> to;
    for (int member : session->second.members)
        if (member != link || echo) to.push_back(member);
    for (size_t i = 0; i < to.size(); ++i) m_links.SendTo(to[i], i + 1 == to.size() ? std::move(frame) : frame);
}

// Splits a link frame into commands for the relay and data for the peers. The first four bytes
// hold the sender as the viewer wrote it and are skipped. Forwarding happens after the walk, so
// the data goes to the session the link is in once its commands have run.
void CRelayCore::OnFrame(int link, bool echo, const uint8_t* body, size_t n) {
    if (!m_members.count(link) || n < 4) return;
    std::vector<uint8_t> forward;
    bool whole = true;  // no frame of the relay's own inside: forward it as it came
    size_t at = 4;
    // Outlet frames as the viewers read them: a frame of length 0 or one
    // running past the end ends the walk.
    while (n - at > 5) {
        const uint8_t id = body[at];
        const uint32_t length = ReadU32(body + at + 1);
        if (length == 0 || length > n - at - 5) break;
        const uint8_t* payload = body + at + 5;
        if (id == kServerOutlet) {
            // At the first command, what came before it is copied; later data frames are appended
            // one by one. For the frames A, command, B the peers receive A and B in one link
            // frame.
            if (whole) forward.assign(body + 4, body + at);
            whole = false;
            Command(link, payload, length);
            // A command may have dropped this link; its remaining frames are then ignored.
            if (!m_members.count(link)) return;
        } else if (!whole) {
            forward.insert(forward.end(), body + at, payload + length);
        }
        at += 5 + length;
    }
    if (whole) {
        // Sends as far as the walk got, so a broken tail isn't passed on.
        if (at > 4) ForwardBytes(link, echo, body + 4, at - 4);
    } else if (!forward.empty()) {
        Forward(link, echo, forward);
    }
}

// OnFrame vouches for a known link and for at least one byte, so cmd[0] can be read. self refers
// into m_members and is dead after a Drop, which is why each Drop is followed by a return.
void CRelayCore::Command(int link, const uint8_t* cmd, size_t n) {
    SLink& self = m_members[link];
    switch (cmd[0]) {
    case kInvite: {
        if (n < 5) return;
        // The address comes with its first octet first, unlike the little-endian integers
        // elsewhere: the bytes 1, 2, 3, 4 give 0x01020304.
        const uint32_t address = uint32_t(cmd[1]) << 24 | uint32_t(cmd[2]) << 16 | uint32_t(cmd[3]) << 8 | cmd[4];
        auto session = m_sessions.find(self.session);
        if (self.session.empty() || session == m_sessions.end() || self.inviting) {
            SendCommand(link, {kUnreachable});
            return;
        }
        // The inviter is a member too, so inviting its own address also gets kAlreadyMember.
        for (int member : session->second.members) {
            if (m_members[member].address == address) {
                SendCommand(link, {kAlreadyMember});
                return;
            }
        }
        if (session->second.members.size() >= m_limits.members) {
            SendCommand(link, {kUnreachable});
            return;
        }
        // Allows one invitation per link at a time. The flag stays up until the connecting thread
        // reports through InviteConnected or InviteFailed, which also send the inviter its answer.
        self.inviting = true;
        m_links.ConnectViewer(link, address);
        return;
    }
    case kCreate: {
        const std::string name = NameOf(cmd, n);
        if (name.empty() || name.size() > m_limits.nameLength) {
            Drop(link, "a session name of " + std::to_string(name.size()) + " bytes");
            return;
        }
        if (m_sessions.count(name)) {
            // Joining goes through command 7 and a member's approval.
            Drop(link, "session \"" + name + "\" exists already");
            return;
        }
        if (m_sessions.size() >= m_limits.sessions) {
            Drop(link, "no room for another session");
            return;
        }
        // The old session is left after all checks have passed. The creator gets no reply.
        Leave(link);
        m_sessions[name];
        m_members[link].session = name;
        m_sessions[name].members.push_back(link);
        m_links.Log("link " + std::to_string(link) + " created \"" + name + "\"");
        return;
    }
    case kJoin: {
        const std::string name = NameOf(cmd, n);
        auto session = m_sessions.find(name);
        // An unknown name, a full session and the session the link is already in all get the same
        // answer, and the link keeps its present session. Refusing the present one also means that
        // the Leave below can't erase the session about to be entered.
        if (session == m_sessions.end() || session->second.members.size() >= m_limits.members ||
            self.session == name) {
            SendCommand(link, {kNoSession});
            return;
        }
        Leave(link);
        Enter(link, name);
        SendCommand(link, {kAccepted});
        return;
    }
    case kRelayTo: {
        // [160][target][n + 4][sender][n bytes]
        if (n < 13 || ReadU32(cmd + 5) != n - 9) return;
        const int target = int(int32_t(ReadU32(cmd + 1)));
        auto to = m_members.find(target);
        if (self.session.empty() || to == m_members.end() || to->second.session != self.session) return;
        std::vector<uint8_t> stamped(cmd, cmd + n);
        // Offset 9 is the inner sender, after the command byte, the target and the length. It is
        // overwritten with the link's own id, as ForwardBytes does for ordinary frames.
        WriteU32(stamped.data() + 9, uint32_t(link));
        std::vector<uint8_t> frames;
        AppendOutletFrame(frames, kServerOutlet, stamped);
        m_links.SendTo(target, LinkFrame(link, frames));
        return;
    }
    default:
        // Commands only a direct host sends (10, 11, 12, 36) and unknown
        // bytes mean nothing to the relay.
        return;
    }
}

// ------------------------------------------------------------------ sockets

struct CCollabRelay::SLinkIo {
    Poco::Net::StreamSocket socket;
    int id = -1;
    uint32_t address = 0;
    bool handshake = false;  // an accepted TLS socket still owes it
    int wake = -1;            // eventfd: frames queued or a close asked
    std::mutex mutex;
    std::deque<std::vector<uint8_t>> queue;
    size_t queued = 0;
    bool closing = false;
    std::string why;
    ~SLinkIo() {
        if (wake >= 0) ::close(wake);
    }
    // The eventfd adds up writes until it is read, so several wakes merge into one, and a wake
    // sent before the thread polls isn't lost.
    void Wake() {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t r = ::write(wake, &one, sizeof one);
    }
    // Asks the link's thread to end. The first reason stays, later calls change nothing, and
    // frames still waiting are thrown away.
    void Close(const std::string& reason) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (closing) return;
            closing = true;
            why = reason;
            queue.clear();
        }
        Wake();
    }
};

// coreMutex guards core, links and adopting; threadsMutex guards the thread count. Where locks
// nest, coreMutex is taken first and a link's mutex or threadsMutex inside it; the opposite order
// could deadlock.
struct CCollabRelay::SImpl {
    explicit SImpl(IRelayLinks& links, const SRelayLimits& limits)
        : core(links, limits), readBudget(limits.partialBytes) {}
    std::mutex coreMutex;
    CRelayCore core;
    CRelayReadBudget readBudget;
    std::map<int, std::shared_ptr<SLinkIo>> links;
    // The link being added: the core's first frames for it go here.
    std::shared_ptr<SLinkIo> adopting;
    Poco::Net::Context::Ptr context;
    std::unique_ptr<Poco::Net::ServerSocket> listener;
    std::atomic<bool> stop{false};
    std::thread acceptor;
    std::mutex threadsMutex;
    std::condition_variable threadsDone;
    int threads = 0;
};

CCollabRelay::CCollabRelay(SRelayOptions options) : m_options(std::move(options)) {
    m_impl = std::make_unique<SImpl>(static_cast<IRelayLinks&>(*this), m_options.limits);
}

CCollabRelay::~CCollabRelay() { Stop(); }

// Runs on several threads, at times with coreMutex held, so a log function given in the options
// must bear concurrent calls and must not call LinkCount or SessionCount, which would wait for
// that lock.
void CCollabRelay::Log(const std::string& text) {
    if (m_options.log)
        m_options.log(text);
    else
        std::cerr << "qv_collab_relay: " << text << std::endl;
}

// On false, error holds the reason and no thread has been started.
bool CCollabRelay::Start(std::string& error) {
    try {
        const Poco::Net::SocketAddress where(m_options.host, m_options.port);
        m_secure = !m_options.certificateFile.empty() || !m_options.keyFile.empty();
        if (!m_secure && !where.host().isLoopback()) {
            // Nobody could vouch for a plain relay on the network.
            error = "a relay on " + m_options.host + " needs --certificate and --key";
            return false;
        }
        if (m_secure) {
            if (m_options.certificateFile.empty() || m_options.keyFile.empty()) {
                error = "--certificate and --key go together";
                return false;
            }
            m_impl->context = new Poco::Net::Context(Poco::Net::Context::TLS_SERVER_USE, m_options.keyFile,
                                                     m_options.certificateFile, "", Poco::Net::Context::VERIFY_NONE);
            m_impl->listener = std::make_unique<Poco::Net::SecureServerSocket>(where, 64, m_impl->context);
        } else {
            m_impl->listener = std::make_unique<Poco::Net::ServerSocket>(where, 64);
        }
        // Asked from the listener, because with port 0 the system picks the number.
        m_port = m_impl->listener->address().port();
    } catch (const Poco::Exception& e) {
        error = e.displayText();
        return false;
    }
    m_impl->acceptor = std::thread([this] { AcceptLoop(); });
    return true;
}

void CCollabRelay::Stop() {
    // The exchange lets one call do the work, so the destructor does nothing after an explicit
    // Stop.
    if (!m_impl || m_impl->stop.exchange(true)) return;
    // Joined before the links are closed, so no newly accepted link can slip in behind the loop
    // below.
    if (m_impl->acceptor.joinable()) m_impl->acceptor.join();
    {
        std::lock_guard<std::mutex> lock(m_impl->coreMutex);
        for (auto& [id, io] : m_impl->links) io->Close("the relay stops");
    }
    std::unique_lock<std::mutex> lock(m_impl->threadsMutex);
    // Waits for link threads and connecting threads alike; a connection attempt under way can hold
    // this up for its timeout of 10 seconds.
    m_impl->threadsDone.wait(lock, [this] { return m_impl->threads == 0; });
    if (m_impl->listener) m_impl->listener->close();
}

size_t CCollabRelay::LinkCount() {
    std::lock_guard<std::mutex> lock(m_impl->coreMutex);
    return m_impl->core.LinkCount();
}

size_t CCollabRelay::SessionCount() {
    std::lock_guard<std::mutex> lock(m_impl->coreMutex);
    return m_impl->core.SessionCount();
}

// Called with coreMutex held. It queues the frame and never writes to the socket, so a slow viewer
// doesn't hold up the core.
void CCollabRelay::SendTo(int link, std::vector<uint8_t> frame) {
    std::shared_ptr<SLinkIo> io;
    auto found = m_impl->links.find(link);
    if (found != m_impl->links.end())
        io = found->second;
    else if (m_impl->adopting && (m_impl->adopting->id == link || m_impl->adopting->id < 0))
        io = m_impl->adopting, io->id = link;
    if (!io) return;
    bool tooMuch = false;
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(io->mutex);
        if (io->closing) return;
        io->queued += frame.size();
        tooMuch = io->queued > m_options.limits.queuedBytes;
        // The link's thread empties the whole queue once woken.
        wake = io->queue.empty();
        if (!tooMuch) io->queue.push_back(std::move(frame));
    }
    if (tooMuch) {
        // The core drops it when the link's thread ends.
        io->Close("its viewer reads no more (" + std::to_string(io->queued) + " bytes waiting)");
        return;
    }
    if (wake) io->Wake();
}

void CCollabRelay::CloseLink(int link, const std::string& why) {
    auto found = m_impl->links.find(link);
    if (found != m_impl->links.end()) found->second->Close(why);
}

// Counted before the thread exists, so Stop can't see zero while a link is starting.
void CCollabRelay::StartLink(std::shared_ptr<SLinkIo> io) {
    {
        std::lock_guard<std::mutex> lock(m_impl->threadsMutex);
        ++m_impl->threads;
    }
    std::thread([this, io] {
        RunLink(io);
        std::unique_lock<std::mutex> lock(m_impl->threadsMutex);
        --m_impl->threads;
        // Signals when the thread has really ended, with the lock held until then, so Stop can't
        // return and let the members go while this thread still uses them.
        std::notify_all_at_thread_exit(m_impl->threadsDone, std::move(lock));
    }).detach();
}

// Called by the core under coreMutex, so connecting, which may take 10 seconds, is left to a
// thread of its own. That thread takes the lock when the outcome is known and reports it once, as
// failed or connected.
void CCollabRelay::ConnectViewer(int inviter, uint32_t address) {
    {
        std::lock_guard<std::mutex> lock(m_impl->threadsMutex);
        ++m_impl->threads;
    }
    std::thread([this, inviter, address] {
        auto io = std::make_shared<SLinkIo>();
        io->wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        io->address = address;
        bool up = false;
        try {
            Poco::Net::StreamSocket socket;
            socket.connect(Poco::Net::SocketAddress(AddressText(address), m_options.viewerPort),
                           Poco::Timespan(10, 0));
            socket.setReceiveTimeout(Poco::Timespan(10, 0));
            socket.setSendTimeout(Poco::Timespan(10, 0));
            socket.setNoDelay(true);
            // The viewer takes the TLS client's part on the socket it
            // accepted, so it can check that this is its relay.
            if (m_secure)
                io->socket = Poco::Net::SecureStreamSocket::attach(socket, m_impl->context);
            else
                io->socket = socket;
            up = io->wake >= 0 && !m_impl->stop;
        } catch (const Poco::Exception& e) {
            Log("could not reach the viewer at " + AddressText(address) + ": " + e.displayText());
        }
        {
            std::lock_guard<std::mutex> lock(m_impl->coreMutex);
            if (!up) {
                m_impl->core.InviteFailed(inviter);
            } else {
                // Lets SendTo find this link while InviteConnected queues its first frames. It is
                // put into links and its thread started under the same lock, so no other sender
                // meets it half added.
                m_impl->adopting = io;
                const int id = m_impl->core.InviteConnected(inviter, address);
                m_impl->adopting.reset();
                if (id >= 0) {
                    io->id = id;
                    m_impl->links[id] = io;
                    StartLink(io);
                }
            }
        }
        // This thread's own count is given up after StartLink has added the new link's, so the
        // total doesn't touch zero in between.
        std::unique_lock<std::mutex> lock(m_impl->threadsMutex);
        --m_impl->threads;
        std::notify_all_at_thread_exit(m_impl->threadsDone, std::move(lock));
    }).detach();
}

void CCollabRelay::AcceptLoop() {
    while (!m_impl->stop) {
        try {
            // Returns after at most 200 ms, which is how long Stop may wait for the loop to notice
            // the flag.
            if (!m_impl->listener->poll(Poco::Timespan(0, 200 * 1000), Poco::Net::Socket::SELECT_READ)) continue;
            Poco::Net::SocketAddress from;
            Poco::Net::StreamSocket socket = m_impl->listener->acceptConnection(from);
            // The two timeouts act differently in RunLink: a read that times out is tried again, a
            // write that times out ends the link.
            socket.setReceiveTimeout(Poco::Timespan(10, 0));
            socket.setSendTimeout(Poco::Timespan(10, 0));
            socket.setNoDelay(true);
            auto io = std::make_shared<SLinkIo>();
            io->socket = socket;
            // The handshake is left to the link's thread, so a slow client delays itself and not
            // the accepting of others.
            io->handshake = m_secure;
            io->wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
            uint32_t address = 0;
            // Links that came over another family keep the address 0.
            if (from.family() == Poco::Net::AddressFamily::IPv4) {
                const Poco::Net::IPAddress host = from.host();
                const auto* raw = static_cast<const uint8_t*>(host.addr());
                address = uint32_t(raw[0]) << 24 | uint32_t(raw[1]) << 16 | uint32_t(raw[2]) << 8 | raw[3];
            }
            io->address = address;
            if (io->wake < 0) continue;
            std::lock_guard<std::mutex> lock(m_impl->coreMutex);
            m_impl->adopting = io;
            const int id = m_impl->core.AddLink(address);
            m_impl->adopting.reset();
            if (id < 0) {
                Log("refused a link from " + from.toString() + ": the relay is full");
                continue;
            }
            io->id = id;
            m_impl->links[id] = io;
            StartLink(io);
        } catch (const Poco::Exception& e) {
            Log("accept: " + e.displayText());
        }
    }
}

// The life of one link on its own thread: handshake, then writing and reading by turns until why
// is filled or the relay stops, then cleaning up. A failed handshake fills why, so the loop is
// skipped and the cleanup still runs.
void CCollabRelay::RunLink(std::shared_ptr<SLinkIo> io) {
    std::string why;
    try {
        if (io->handshake) Poco::Net::SecureStreamSocket(io->socket).completeHandshake();
    } catch (const Poco::Exception& e) {
        why = "no TLS handshake: " + e.displayText();
    }
    CRelayFrameReader reader(m_options.limits.frameCap, &m_impl->readBudget);
    std::vector<uint8_t> buffer(64 * 1024);
    auto lastHeard = std::chrono::steady_clock::now();
    const auto idle = std::chrono::seconds(m_options.limits.idleSeconds);
    const int fd = io->socket.impl()->sockfd();
    while (why.empty()) {
        // Write what is queued, in order; small frames leave together.
        for (;;) {
            std::vector<uint8_t> frame;
            {
                std::lock_guard<std::mutex> lock(io->mutex);
                if (io->closing) {
                    why = io->why;
                    break;
                }
                if (io->queue.empty()) break;
                frame = std::move(io->queue.front());
                io->queue.pop_front();
                io->queued -= frame.size();
                // Joins frames as long as the batch stays within 256 KiB: 200 and 40 KiB leave
                // together, and 30 KiB more would make 270 and waits for the next write. A single
                // larger frame goes out alone.
                while (!io->queue.empty() && frame.size() + io->queue.front().size() <= kWriteBatch) {
                    const auto& next = io->queue.front();
                    frame.insert(frame.end(), next.begin(), next.end());
                    io->queued -= next.size();
                    io->queue.pop_front();
                }
            }
            try {
                size_t at = 0;
                while (at < frame.size()) {
                    // A send may take part of the buffer, so it repeats from where the last one
                    // ended. The link's mutex isn't held here, and senders can go on queueing.
                    const int sent = io->socket.sendBytes(frame.data() + at, int(frame.size() - at));
                    if (sent <= 0) throw Poco::Net::NetException("nothing written");
                    at += size_t(sent);
                }
            } catch (const Poco::Exception& e) {
                why = "a write failed: " + e.displayText();
                break;
            }
        }
        if (!why.empty() || m_impl->stop) break;
        // Wait for bytes from the viewer, frames to write or a close.
        bool readable = false;
        try {
            // Bytes the TLS layer has already decrypted don't show up in poll on the descriptor;
            // without this question they could lie there until the viewer sends more.
            readable = io->socket.available() > 0;
        } catch (const Poco::Exception&) {
        }
        if (!readable) {
            pollfd fds[2] = {{fd, POLLIN, 0}, {io->wake, POLLIN, 0}};
            // Idle time runs from the last bytes received; writing doesn't extend it. With a limit
            // of 60 s and 59.5 s gone, poll waits 500 ms. The ceiling of 1000 ms lets the loop
            // look at the stop flag even if nobody wakes it.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                idle - (std::chrono::steady_clock::now() - lastHeard));
            if (left.count() <= 0) {
                why = "idle for " + std::to_string(m_options.limits.idleSeconds) + " s";
                break;
            }
            const int r = ::poll(fds, 2, int(std::min<long long>(left.count(), 1000)));
            if (fds[1].revents & POLLIN) {
                uint64_t count;
                // Sets the counter back to zero before the queue is looked at again. A frame
                // queued after this read raises it anew, so the next poll returns at once.
                [[maybe_unused]] ssize_t n = ::read(io->wake, &count, sizeof count);
            }
            // Hang-ups and errors go on to the read, which reports them as the reason for closing.
            if (r <= 0 || !(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        }
        int got = 0;
        try {
            got = io->socket.receiveBytes(buffer.data(), int(buffer.size()));
        } catch (const Poco::TimeoutException&) {
            continue;  // a TLS record still on its way
        } catch (const Poco::Exception& e) {
            why = "a read failed: " + e.displayText();
            break;
        }
        if (got <= 0) {
            why = "closed by its viewer";
            break;
        }
        lastHeard = std::chrono::steady_clock::now();
        std::vector<CRelayFrameReader::SFrame> frames;
        const bool ok = reader.Feed(buffer.data(), size_t(got), frames);
        std::lock_guard<std::mutex> lock(m_impl->coreMutex);
        // Frames completed before a failure still count. If one of them gets the link dropped,
        // OnFrame ignores the rest.
        for (const auto& frame : frames) m_impl->core.OnFrame(io->id, frame.echo, frame.body.data(), frame.body.size());
        if (!ok && reader.OverBudget())
            why = "the frames being read on all links would hold more than " +
                  std::to_string(m_impl->readBudget.Cap()) + " bytes";
        else if (!ok)
            why = "a length word of " + std::to_string(reader.RefusedLength()) + " bytes";
    }
    // What this link had half read is the other links' room again.
    reader.Drop();
    {
        std::lock_guard<std::mutex> lock(m_impl->coreMutex);
        // Tells the remaining members through SendTo and removes the id from the core and from
        // links under one lock, so the two agree for whoever locks next.
        m_impl->core.RemoveLink(io->id);
        m_impl->links.erase(io->id);
    }
    // Keeps an earlier reason if there is one, and makes a sender that still holds this object
    // give up.
    io->Close(why);
    Log("link " + std::to_string(io->id) + " closed: " + why);
    try {
        io->socket.shutdown();
    } catch (const Poco::Exception&) {
    }
    try {
        io->socket.close();
    } catch (const Poco::Exception&) {
    }
}

}  // namespace qvrelay
