#pragma once
// The collaboration relay: viewers link to it, create and join named
// sessions, invite users by address, and it forwards their link frames to
// the other members of their session. It stamps every forwarded frame with
// the id of the link it came on, so no viewer can speak for another.
//
// Three layers: the frame reader (bytes of one link into frames), the relay
// core (sessions, members and the server commands, no sockets: the fuzz
// target and the in-memory tests drive it) and `CCollabRelay` (a Poco TCP or
// TLS server on one address, with the links' threads).

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "stream/LinkFrames.h"

namespace qvrelay {

// The relay's own frames carry this sender id; no link ever gets it.
constexpr int32_t kRelaySender = -1;
constexpr uint8_t kServerOutlet = 255;

// Server commands (the first byte of an outlet-255 frame).
enum ECommand : uint8_t {
    kInvite = 0,
    kUnreachable = 2,
    kAlreadyMember = 5,
    kCreate = 6,
    kJoin = 7,
    kNoSession = 8,
    kInvitedJoined = 9,
    kYourId = 10,
    kSessionName = 11,
    kAccepted = 12,
    kPeerJoined = 33,
    kPeerLeft = 35,
    kPeerList = 36,
    kRelayTo = 160,
};

struct SRelayLimits {
    uint32_t frameCap = kLinkFrameCap;
    size_t sessions = 64;
    size_t members = 8;
    size_t links = 128;
    // A link that sends nothing this long is closed (the viewers' pointer
    // records go out every second while they are in a session).
    int idleSeconds = 600;
    // Bytes waiting for one link's writer; a peer that reads no more is closed.
    size_t queuedBytes = 64u << 20;
    // Longest session name.
    size_t nameLength = 256;
    // Bytes of frames still being read, over all links together (128 links
    // each half-way through a 16 MiB frame would hold 2 GiB); the link whose
    // bytes would go over it is closed.
    size_t partialBytes = 256u << 20;
};

// The bytes of partly read frames all links' readers hold, against one cap.
class CRelayReadBudget {
public:
    explicit CRelayReadBudget(size_t cap) : m_cap(cap) {}
    // False (nothing taken) when the bytes would go over the cap.
    bool Take(size_t n);
    void Give(size_t n) { m_held.fetch_sub(n); }
    size_t Held() const { return m_held.load(); }
    size_t Cap() const { return m_cap; }

private:
    std::atomic<size_t> m_held{0};
    size_t m_cap;
};

// Cuts one link's bytes into frames: a 32-bit little-endian length word
// whose top bit asks for the frame back too, then that many bytes.
class CRelayFrameReader {
public:
    struct SFrame {
        bool echo = false;
        std::vector<uint8_t> body;
    };
    // `budget`: shared with the other links' readers (none: no total cap).
    explicit CRelayFrameReader(uint32_t cap, CRelayReadBudget* budget = nullptr) : m_cap(cap), m_budget(budget) {}
    ~CRelayFrameReader();
    CRelayFrameReader(const CRelayFrameReader&) = delete;
    CRelayFrameReader& operator=(const CRelayFrameReader&) = delete;
    // Takes the bytes; false once a length word went over the cap (nothing
    // of that size is allocated) or the frame being read would take the
    // links over their total: the link must close.
    bool Feed(const uint8_t* bytes, size_t n, std::vector<SFrame>& frames);
    uint32_t RefusedLength() const { return m_refused; }
    bool OverBudget() const { return m_overBudget; }
    // The link reads no more: its part of a frame goes, and so does its share.
    void Drop();

private:
    uint32_t m_cap;
    CRelayReadBudget* m_budget;
    size_t m_taken = 0;  // of the budget, for the frame being read
    bool m_overBudget = false;
    uint8_t m_header[4] = {};
    size_t m_headerHave = 0;
    bool m_inBody = false;
    SFrame m_frame;
    uint32_t m_length = 0;
    uint32_t m_refused = 0;
    bool m_failed = false;
};

// What the core asks of the links around it. Called with the core's lock held.
class IRelayLinks {
public:
    virtual ~IRelayLinks() = default;
    // Queues one whole frame (length word included) for the link.
    virtual void SendTo(int link, std::vector<uint8_t> frame) = 0;
    // Closes the link; the core has already forgotten it.
    virtual void CloseLink(int link, const std::string& why) = 0;
    // Opens a link to a viewer at the IPv4 address (host order) for the
    // inviter; the answer comes back as InviteConnected or InviteFailed.
    virtual void ConnectViewer(int inviter, uint32_t address) = 0;
    virtual void Log(const std::string& text) = 0;
};

class CRelayCore {
public:
    CRelayCore(IRelayLinks& links, SRelayLimits limits) : m_links(links), m_limits(limits) {}

    // A viewer linked in: its id, or -1 when the relay is full (the caller
    // closes the socket). The viewer is told 12 and its id.
    int AddLink(uint32_t address);
    // A link the relay opened for an invitation came up: it becomes a member
    // of the inviter's session. Its id, or -1 (the caller closes it).
    int InviteConnected(int inviter, uint32_t address);
    void InviteFailed(int inviter);
    // One frame of a link, without its length word.
    void OnFrame(int link, bool echo, const uint8_t* body, size_t n);
    // The link went (closed by its viewer, failed, idle): its session is told.
    void RemoveLink(int link);

    size_t LinkCount() const { return m_members.size(); }
    size_t SessionCount() const { return m_sessions.size(); }
    // The session a link is in; empty when none.
    std::string SessionOf(int link) const;

private:
    struct SLink {
        uint32_t address = 0;
        std::string session;
        bool inviting = false;
    };
    struct SSession {
        std::vector<int> members;
    };
    void Command(int link, const uint8_t* cmd, size_t n);
    void SendCommand(int link, const std::vector<uint8_t>& cmd, int32_t sender = kRelaySender);
    void Enter(int link, const std::string& name);
    void Leave(int link);
    void Forward(int link, bool echo, const std::vector<uint8_t>& frames);
    void ForwardBytes(int link, bool echo, const uint8_t* frames, size_t n);
    void Drop(int link, const std::string& why);
    int NewId();

    IRelayLinks& m_links;
    SRelayLimits m_limits;
    std::map<int, SLink> m_members;
    std::map<std::string, SSession> m_sessions;
    int m_nextId = 1;
};

// Builds frames as the relay writes them (tests use these too).
std::vector<uint8_t> LinkFrame(int32_t sender, const std::vector<uint8_t>& outletFrames);
void AppendOutletFrame(std::vector<uint8_t>& out, uint8_t outlet, const std::vector<uint8_t>& payload);
void AppendInt(std::vector<uint8_t>& out, int32_t value);

struct SRelayOptions {
    std::string host = "127.0.0.1";
    uint16_t port = 0;  // 0: any free port (Port() says which)
    // Both given: the relay speaks only TLS, also on the links it opens to
    // invited viewers, where it takes the TLS server's part.
    std::string certificateFile;
    std::string keyFile;
    uint16_t viewerPort = 1460;
    SRelayLimits limits;
    // Log lines; none: standard error.
    std::function<void(const std::string&)> log;
};

class CCollabRelay : private IRelayLinks {
public:
    explicit CCollabRelay(SRelayOptions options);
    ~CCollabRelay() override;
    CCollabRelay(const CCollabRelay&) = delete;
    CCollabRelay& operator=(const CCollabRelay&) = delete;

    // Binds and starts accepting; false with the reason.
    bool Start(std::string& error);
    void Stop();
    uint16_t Port() const { return m_port; }
    bool Secure() const { return m_secure; }
    size_t LinkCount();
    size_t SessionCount();

private:
    struct SLinkIo;
    void SendTo(int link, std::vector<uint8_t> frame) override;
    void CloseLink(int link, const std::string& why) override;
    void ConnectViewer(int inviter, uint32_t address) override;
    void Log(const std::string& text) override;
    void AcceptLoop();
    void RunLink(std::shared_ptr<SLinkIo> io);
    void StartLink(std::shared_ptr<SLinkIo> io);

    SRelayOptions m_options;
    struct SImpl;
    std::unique_ptr<SImpl> m_impl;
    uint16_t m_port = 0;
    bool m_secure = false;
};

}  // namespace qvrelay
