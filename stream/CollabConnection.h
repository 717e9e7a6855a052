#pragma once
// The collaboration connection: outlet frames packed into link packets for
// the socket link, batched per user action, and received frames queued and
// filtered by the session's state, held back while an initial state loads,
// captured and played back; user messages of the session shown after the
// command that raised them.

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Types.h"
#include "settings/AppMessageRecord.h"
#include "stream/SocketConnect.h"

class CCollabOutlet;

// What the connection needs of the program: the hidden message window and
// the message box (implemented in app/program).
class ICollabHost {
public:
    virtual ~ICollabHost() = default;
    virtual HWND CollabMessageWindow() = 0;
    // A box with OK; parented to the main window unless `noParent`.
    virtual void ShowCollabMessage(const std::string& text, const std::string& caption, int style, bool noParent) = 0;
    // One log line; called from the link's threads too.
    virtual void LogCollabLine(const std::string& text) = 0;
};

// What the connection asks of the session's application side (the
// application, server, protocol and cursor outlets). Without one, the
// connection stands as in a viewer that is in no session.
class ICollabApplication {
public:
    virtual ~ICollabApplication() = default;
    virtual int SessionState() { return 0; }
    virtual int JoinState() { return 0; }
    virtual void SetJoinState(int) {}
    // The peer asked for the initial state.
    virtual int AwaitedPeer() { return -1; }
    virtual int OwnPeerId() { return 0; }
    // The id is one of the session's peers.
    virtual bool IsPeer(int) { return false; }
    // Tests on a raw outlet frame (id, length, body).
    virtual bool IsVersionFrame(const uint8_t*, uint32_t) { return false; }
    // An invited or passive viewer whose reader has not yet said OK to the
    // session: only the relay's frames and the set-up frames run.
    virtual bool AwaitingApproval() { return false; }
    // A frame of the set-up (version, invitation and its cancel, join
    // approval, activation) that may run before the approval.
    virtual bool IsSetupFrame(const uint8_t*, uint32_t) { return false; }
    virtual bool IsInitDataStart(const uint8_t*, uint32_t) { return false; }
    virtual bool HoldsControl() { return false; }
    virtual bool SendSwitch() { return false; }
    virtual bool LocalEcho() { return false; }
    // Sends bytes to one peer through the relay.
    virtual void RelayToPeer(int, const uint8_t*, uint32_t) {}
    virtual void OnConnected(int) {}
    virtual void OnDisconnected(int) {}
    virtual void CancelCall() {}
    virtual void DropSession(int) {}
    virtual void CursorTick() {}
    virtual void CursorTick2() {}
    virtual void ChangePlaybackCount(int) {}
};

// A growable byte buffer; a failed growth empties it and refuses appends
// until the error is cleared.
class CCollabByteBuffer {
public:
    bool Append(const uint8_t* bytes, uint32_t n);
    const uint8_t* Data() const { return m_length ? m_data.get() : nullptr; }
    uint32_t Length() const { return m_length; }
    bool Failed() const { return m_error; }
    void Empty();
    void ClearError() { m_error = false; }

private:
    std::unique_ptr<uint8_t[]> m_data;
    uint32_t m_capacity = 0;
    uint32_t m_length = 0;
    bool m_error = false;
};

// One queued event.
struct CCollabCommand {
    enum EType { kConnected = 0, kDisconnected = 1, kFrame = 2, kStateReset = 3, kCursorTick = 4, kCursorTick2 = 5,
                 kCancelCall = 7, kDropSession = 8 };
    int type = kFrame;
    std::vector<uint8_t> data;
    int length = 0;
    uint8_t outletId = 0;
    int peerId = 0;
    std::string text1, text2, text3;
};

struct CLastMessage {
    std::string text;
    int style = 0;
    int useNoParent = 1;
};

constexpr uint8_t kPeerMarkerId = 15;
// Bytes of frames that may wait for the reader's approval of a session.
constexpr size_t kApprovalHeldCap = 16u << 20;
constexpr uint8_t kServerOutletId = 255;
constexpr uint8_t kAppOutletId = 3;
constexpr uint8_t kProtocolOutletId = 6;
constexpr uint8_t kCursorOutletId = 5;
inline bool IsAlwaysAllowedOutlet(uint8_t id) {
    return id == kServerOutletId || id == kAppOutletId || id == kProtocolOutletId;
}

// A link held in memory in place of a socket (a relay or a partner inside
// one process): the connection's link frames go to it.
class ILinkTap {
public:
    virtual ~ILinkTap() = default;
    // One whole link frame (length word first, its echo bit clear) and
    // whether its sender asked for it back.
    virtual void SendLinkFrame(std::vector<uint8_t> frame, bool echo) = 0;
    // The connection let the link go.
    virtual void CloseTap() = 0;
};

class CQVConnection : public ILinkOwner, public IAppMessageHandler {
public:
    enum EState { kNotConnected = 0, kConnecting = 1, kConnected = 2 };
    explicit CQVConnection(ICollabHost& host) : m_host(host) {}
    ~CQVConnection() override;
    CQVConnection(const CQVConnection&) = delete;
    CQVConnection& operator=(const CQVConnection&) = delete;

    virtual void OnConnectionChanged(int) {}
    virtual void OnConnected(int) {}
    virtual void OnDisconnected(int) {}

    // Starts the link; false when one exists or the address is unreadable.
    // Link up and link down arrive later as 41011 and 41013.
    bool Connect(const SLinkAddress& address);
    // Takes a link on a socket accepted by this viewer.
    bool Adopt(std::unique_ptr<Poco::Net::StreamSocket> socket);
    // Takes a link the relay opened to this viewer (see CBMSocketConnect::AdoptFromRelay).
    bool AdoptFromRelay(std::unique_ptr<Poco::Net::StreamSocket> socket, const SLinkAddress& relay);
    // Sends one link packet: length, own peer id, bytes.
    bool SendPacket(const uint8_t* bytes, uint32_t length, int echo);
    bool HasSocket() const { return m_socket != nullptr || m_tap != nullptr; }
    // The link is a direct partner's (taken on this viewer's address, not
    // the relay's), or the session set it up as one: nobody stamps the
    // sender word there.
    bool IsDirectLink() { return m_adoptedDirect || m_app->LocalEcho(); }
    // Takes a link held in memory; false when a link exists. Its link up
    // and down come as those of a socket would (LinkUpFromTap, LinkDownFromTap).
    bool AttachTap(ILinkTap* tap);
    int State() const { return m_state; }
    void SetState(int state) { m_state = state; }
    void SetApplication(ICollabApplication* application) { m_app = application ? application : &m_noApplication; }
    ICollabApplication& App() { return *m_app; }

    // ILinkOwner
    HWND LinkMessageWindow() override { return m_host.CollabMessageWindow(); }
    bool LinkLocalEcho() override { return m_app->LocalEcho(); }
    void LogLinkLine(const std::string& text) override { m_host.LogCollabLine(text); }

protected:
    void DeleteSocket();

    ICollabHost& m_host;
    ICollabApplication* m_app = &m_noApplication;
    ICollabApplication m_noApplication;
    std::unique_ptr<CBMSocketConnect> m_socket;
    ILinkTap* m_tap = nullptr;
    bool m_adoptedDirect = false;
    // Whole packets leave one after another.
    std::mutex m_sendMutex;
    int m_state = kNotConnected;
};

class CCollabConnection : public CQVConnection {
public:
    static std::unique_ptr<CCollabConnection> Create(ICollabHost& host);
    ~CCollabConnection() override;

    // The link's messages (41010, 41011, 41013) from the hidden window.
    LRESULT HandleAppMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    // A link in memory came up (1: opened here) or went.
    void LinkUpFromTap(int initiatedHere);
    void LinkDownFromTap();

    bool Send(const uint8_t* bytes, uint32_t length, const int* peer, int echo);
    // Batches nest. A recording takes the frames one by one: a batch opened
    // and closed while recording neither counts nor sends.
    void BeginBatch() {
        if (!m_capture) ++m_batchDepth;
    }
    const int* EndBatch(const int* peer);
    int BatchDepth() const { return m_batchDepth; }
    // Takes over a received link payload (malloc'd; freed here).
    // `ownEcho`: this viewer's own packet, looped back where nobody returns
    // it (a direct link).
    void ReceivePacket(uint8_t* packet, uint32_t length, bool ownEcho = false);
    void RouteFrame(uint8_t outletId, uint32_t length, const uint8_t* body, int peer);
    void QueueCommand(std::unique_ptr<CCollabCommand> command);
    void QueueCursorTick();
    void QueueCursorTick2();
    void QueueCancelCall();
    void ProcessQueue();

    void SetHolding(bool holding) { m_holding = holding; }
    bool Holding() const { return m_holding; }
    void ReleaseHeld();
    void ForwardHeldFrames();
    void ClearHeld() { m_held.clear(); }
    void ClearPreSession() { m_preSession.clear(); }
    void ReleasePreSession();
    size_t HeldCount() const { return m_held.size(); }
    // Frames that came before the reader approved the session: on OK they
    // go through the receive path as they came (call once the approval is
    // recorded), on Cancel they are dropped.
    void ReleaseApprovalHeld();
    void DropApprovalHeld();
    size_t ApprovalHeldCount() const { return m_approvalHeld.size(); }
    size_t PreSessionCount() const { return m_preSession.size(); }
    void ResetLink();

    void SetCapture(bool capture) { m_capture = capture; }
    bool Capturing() const { return m_capture; }
    CCollabByteBuffer& CaptureBuffer() { return m_captureBuffer; }
    void StartStreamPlayback(const uint8_t* bytes, uint32_t length);
    void ContinueStreamPlayback();
    void StopPlayback();
    void PausePlayback() { m_paused = true; }
    bool Playing() const { return m_playing; }

    void ShowMessage(const std::string& text);
    void SetDeferMessages(bool defer) { m_deferMessages = defer; }
    void ShowDeferredMessages();

    void RegisterOutlet(CCollabOutlet* outlet) { m_outlets.push_back(outlet); }
    void UnregisterOutlet(CCollabOutlet* outlet);

    void OnConnected(int peer) override;
    void OnDisconnected(int reason) override;

private:
    explicit CCollabConnection(ICollabHost& host) : CQVConnection(host) {}
    void ApplyHolding();
    void Execute(CCollabCommand& command);

    std::vector<CCollabOutlet*> m_outlets;
    int m_batchDepth = 0;
    CCollabByteBuffer m_batch;
    bool m_holding = false;
    bool m_capture = false;
    CCollabByteBuffer m_captureBuffer;
    bool m_playing = false;
    bool m_paused = false;
    uint32_t m_playbackPosition = 0;
    using CCommandList = std::deque<std::unique_ptr<CCollabCommand>>;
    CCommandList m_queue, m_held, m_preSession;
    CCommandList m_approvalHeld;
    size_t m_approvalHeldBytes = 0;
    std::deque<CLastMessage> m_messages;
    bool m_deferMessages = false;
    bool m_showing = false;
    bool m_processing = false;
};
