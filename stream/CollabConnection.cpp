/*
 * Turns link packets into commands, runs them one at a time, and sends the outlets' frames the
 * other way. Incoming packets pass from HandleAppMessage to ReceivePacket, which cuts them into
 * frames for m_queue; ProcessQueue then hands each to Execute and RouteFrame. Frames that may not
 * run yet wait in m_preSession, m_approvalHeld or m_held and return in their old order. Outgoing
 * bytes go through Send into the capture buffer, the open batch or SendPacket, which uses either a
 * socket or a tap, never both. Playback skips the queue and feeds RouteFrame straight from the
 * capture buffer.
 */
#include "stream/CollabConnection.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include <Poco/Net/StreamSocket.h>

#include "resources/StringTable.h"
#include "settings/AppMessages.h"
#include "stream/CollabOutlet.h"

namespace {

constexpr int kStrCollaboration = 40100;
constexpr int kStrFatalSendError = 40125;

// Lowest byte first, read bytewise so that p needs no alignment: 01 02 00 00 gives 513. Each byte
// is widened before the shift, because a shift by 24 could overflow a signed int.
uint32_t ReadU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
// The inverse of ReadU32: 513 is written as 01 02 00 00.
void WriteU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

}  // namespace

// ------------------------------------------------------------------ buffer

bool CCollabByteBuffer::Append(const uint8_t* bytes, uint32_t n) {
    // Adding nothing succeeds even after a failure. Otherwise a failed buffer refuses everything
    // until ClearError, so no later piece can follow a lost one.
    if (!bytes || n == 0) return true;
    if (m_error) return false;
    // Summed in 64 bits, because the 32-bit sum could wrap and look small enough. Growth takes
    // twice what is needed: 10 bytes held plus 6 new ones give a capacity of 32. A size beyond 32
    // bits counts as a failed allocation.
    if (uint64_t(m_length) + n > m_capacity) {
        const uint64_t wanted = 2 * (uint64_t(m_length) + n);
        uint8_t* grown = wanted <= 0xFFFFFFFFu ? new (std::nothrow) uint8_t[wanted] : nullptr;
        if (!grown) {
            // The earlier content goes too, so a half-built batch cannot be sent.
            Empty();
            m_error = true;
            return false;
        }
        if (m_length) std::memcpy(grown, m_data.get(), m_length);
        m_data.reset(grown);
        m_capacity = uint32_t(wanted);
    }
    std::memcpy(m_data.get() + m_length, bytes, n);
    m_length += n;
    return true;
}

// Gives the memory back, so Data() is null afterwards, which EndBatch relies on. The error mark
// stays until ClearError.
void CCollabByteBuffer::Empty() {
    m_data.reset();
    m_capacity = 0;
    m_length = 0;
}

// ------------------------------------------------------------------ link owner

CQVConnection::~CQVConnection() { m_socket.reset(); }

void CQVConnection::DeleteSocket() {
    m_socket.reset();
    if (ILinkTap* tap = m_tap) {
        // Cleared before the call, so that a LinkDownFromTap coming back out of CloseTap finds no
        // tap and reports no second disconnect.
        m_tap = nullptr;
        tap->CloseTap();
    }
}

// Takes a tap only while there is no other link. The tap is not owned: it is closed through
// CloseTap, never deleted here.
bool CQVConnection::AttachTap(ILinkTap* tap) {
    if (m_socket || m_tap || !tap) return false;
    m_tap = tap;
    return true;
}

bool CQVConnection::Connect(const SLinkAddress& address) {
    // One link at a time: the old one has to go through DeleteSocket first.
    if (m_socket || m_tap) return false;
    m_adoptedDirect = false;
    m_socket = CBMSocketConnect::Create(*this, address);
    return m_socket != nullptr;
}

bool CQVConnection::Adopt(std::unique_ptr<Poco::Net::StreamSocket> socket) {
    if (m_socket || m_tap || !socket) return false;
    // Marks the link as direct, where no relay stamps the sender; Connect and AdoptFromRelay clear
    // the mark.
    m_adoptedDirect = true;
    m_socket = CBMSocketConnect::Adopt(*this, std::move(socket));
    return m_socket != nullptr;
}

bool CQVConnection::AdoptFromRelay(std::unique_ptr<Poco::Net::StreamSocket> socket, const SLinkAddress& relay) {
    // A second inbound link while one stands is closed at once.
    if (m_socket || m_tap || !socket) return false;
    m_adoptedDirect = false;
    m_socket = CBMSocketConnect::AdoptFromRelay(*this, std::move(socket), relay);
    return m_socket != nullptr;
}

bool CQVConnection::SendPacket(const uint8_t* bytes, uint32_t length, int echo) {
    // An empty packet, one longer than kLinkFrameCap - 4, or one without a link is dropped, and
    // the result is true just as for a packet passed on.
    if (!bytes || length == 0 || (!m_socket && !m_tap) || length > kLinkFrameCap - 4) return true;
    // One sender at a time builds and hands over a frame, so concurrent calls cannot interleave.
    std::lock_guard<std::mutex> lock(m_sendMutex);
    if (!m_socket) {
        std::vector<uint8_t> frame(size_t(length) + 8);
        // Layout: length, own peer id, body. The length counts the id but not itself, so a body of
        // 10 bytes has 14 in the length field and makes a frame of 18 bytes.
        WriteU32(frame.data(), length + 4);
        WriteU32(frame.data() + 4, uint32_t(m_app->OwnPeerId()));
        std::memcpy(frame.data() + 8, bytes, length);
        m_tap->SendLinkFrame(std::move(frame), echo != 0);
        return true;
    }
    std::unique_ptr<uint8_t[]> frame(new (std::nothrow) uint8_t[size_t(length) + 8]);
    if (!frame) return true;
    WriteU32(frame.get(), length + 4);
    WriteU32(frame.get() + 4, uint32_t(m_app->OwnPeerId()));
    std::memcpy(frame.get() + 8, bytes, length);
    m_socket->Send(frame.get(), length + 8, echo);
    return true;
}

// ------------------------------------------------------------------ connection

std::unique_ptr<CCollabConnection> CCollabConnection::Create(ICollabHost& host) {
    return std::unique_ptr<CCollabConnection>(new (std::nothrow) CCollabConnection(host));
}

CCollabConnection::~CCollabConnection() {
    // Outlets outliving the connection must not reach it.
    for (CCollabOutlet* outlet : m_outlets) outlet->DetachConnection();
    // Dropped while this object is still whole; the base destructor then finds no socket left.
    m_socket.reset();
}

// An outlet that is not in the list changes nothing.
void CCollabConnection::UnregisterOutlet(CCollabOutlet* outlet) {
    m_outlets.erase(std::remove(m_outlets.begin(), m_outlets.end(), outlet), m_outlets.end());
}

LRESULT CCollabConnection::HandleAppMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == appmsg::kCollabFrame) {
        // wParam is the packet itself, which ReceivePacket takes over and frees. lParam carries
        // the length in its low 32 bits and the echo flag outside them.
        ReceivePacket(reinterpret_cast<uint8_t*>(wParam), uint32_t(uint64_t(lParam) & 0xffffffffu),
                      (uint64_t(lParam) & kOwnEchoFlag) != 0);
    } else if (msg == appmsg::kCollabLinkUp) {
        OnConnectionChanged(1);
        auto command = std::make_unique<CCollabCommand>();
        command->type = CCollabCommand::kConnected;
        // For commands that are not frames, length carries a plain number: here what OnConnected
        // gets, below the reason for OnDisconnected.
        command->length = int(wParam);
        QueueCommand(std::move(command));
    } else if (msg == appmsg::kCollabLinkDown) {
        // The down of a link already dropped here (and maybe replaced) says
        // nothing of the link that stands now.
        if (reinterpret_cast<CBMSocketConnect*>(lParam) != m_socket.get()) return 0;
        // The link ended itself; its threads are done posting.
        DeleteSocket();
        OnConnectionChanged(0);
        if (ELinkClosed(wParam) == ELinkClosed::kSendFailed)
            ShowMessage(std::string(LoadStringText(kStrFatalSendError)));
        auto command = std::make_unique<CCollabCommand>();
        command->type = CCollabCommand::kDisconnected;
        command->length = int(wParam);
        QueueCommand(std::move(command));
    }
    return 0;
}

// Capture comes first, then an open batch, then the link. In a batch, peer and echo are not
// recorded: EndBatch names the receiver for the whole batch.
bool CCollabConnection::Send(const uint8_t* bytes, uint32_t length, const int* peer, int echo) {
    if (m_capture) {
        if (m_captureBuffer.Failed()) return false;
        return m_captureBuffer.Append(bytes, length);
    }
    if (m_batchDepth <= 0) {
        if (peer)
            m_app->RelayToPeer(*peer, bytes, length);
        else
            SendPacket(bytes, length, echo);
        return true;
    }
    return m_batch.Append(bytes, length);
}

// Only the outermost call sends. At depth 2 the first call lowers it to 1 and returns peer
// unchanged; the second reaches 0, sends and returns null.
const int* CCollabConnection::EndBatch(const int* peer) {
    if (m_capture) return peer;
    if (--m_batchDepth > 0) return peer;
    // A call without an open batch would leave -1, so the depth is set back to 0.
    m_batchDepth = 0;
    // A batch that ran out of memory has no data left, so nothing of it is sent. Clearing the
    // error below makes the buffer usable for the next batch.
    if (m_batch.Data()) {
        if (peer)
            m_app->RelayToPeer(*peer, m_batch.Data(), m_batch.Length());
        else
            SendPacket(m_batch.Data(), m_batch.Length(), 0);
    }
    m_batch.Empty();
    m_batch.ClearError();
    return nullptr;
}

void CCollabConnection::ReceivePacket(uint8_t* packet, uint32_t n, bool ownEcho) {
    // The packet comes from malloc and is owned from here on, so every return frees it.
    std::unique_ptr<uint8_t, decltype(&std::free)> owned(packet, &std::free);
    // The first 4 bytes are the sender. Requiring more than that guarantees that frames[0] below
    // exists.
    if (!packet || n <= 4) return;
    // The sender as the relay stamped it. On a direct link nobody stamps:
    // what arrives is the partner's whatever its sender word says (the
    // partner of the host, id 0, is 1), and only this viewer's own
    // loop-back is its own.
    int stamped = int(ReadU32(packet));
    if (IsDirectLink()) {
        const int own = m_app->OwnPeerId();
        stamped = ownEcho ? own : (own == 0 ? 1 : 0);
    }
    // Markers may change `peer` for the frames that follow them, while linkPeer stays the packet's
    // own sender.
    const int linkPeer = stamped;
    int peer = linkPeer;
    const uint8_t* frames = packet + 4;
    const uint32_t size = n - 4;

    // Until the session state is above 2, frames wait in m_preSession, except in a packet that
    // starts with a version frame or a server outlet frame. The first frame decides for the whole
    // packet.
    CCommandList* target = &m_queue;
    if (m_app->SessionState() <= 2 && !m_app->IsVersionFrame(frames, size) && frames[0] != kServerOutletId)
        target = &m_preSession;
    CCommandList local;
    // The awaited peer begins its initial state. Its frames are collected apart, so they can go
    // ahead of everything already queued. The join state becomes 3 before the loop, so this first
    // packet already passes the tests made for state 3.
    const bool initStart = m_app->IsInitDataStart(frames, size) && m_app->JoinState() == 2 && peer == m_app->AwaitedPeer();
    if (initStart) {
        m_app->SetJoinState(3);
        target = &local;
    }
    // Only the peer sending this viewer its initial state passes on frames
    // of others, marked with their senders; anywhere else a marker would let
    // a peer speak for another.
    const bool initBatch = m_app->JoinState() == 3 && linkPeer == m_app->AwaitedPeer();
    uint32_t at = 0;
    // A frame is an id byte, a 4-byte length and the body, so a body of 3 takes 8 bytes. `at`
    // never passes size, so the unsigned difference cannot wrap; more than 5 bytes left means at
    // least one byte of body.
    while (size - at > 5) {
        const uint8_t id = frames[at];
        const uint32_t length = ReadU32(frames + at + 1);
        // Compared with what is left rather than added to `at`, so a huge length cannot wrap. A
        // bad length ends the packet; the frames before it are kept.
        if (length == 0 || length > size - at - 5) break;
        const uint8_t* frame = frames + at;
        const uint8_t* body = frames + at + 5;
        at += 5 + length;
        if (id == kPeerMarkerId) {
            // A marker body is a zero byte and a peer id, and it applies to the frames after it in
            // this packet. A marker that fails a test is skipped and the sender stays as it was.
            if (length == 5 && body[0] == 0 && initBatch && m_app->IsPeer(int(ReadU32(body + 1))))
                peer = int(ReadU32(body + 1));
            continue;
        }
        if (m_app->AwaitingApproval() && id != kServerOutletId && !m_app->IsSetupFrame(frame, 5 + length)) {
            // Nothing of a session the reader has not accepted runs yet.
            if (m_approvalHeldBytes + length > kApprovalHeldCap) {
                m_host.LogCollabLine("Collaboration: more than " + std::to_string(kApprovalHeldCap) +
                                     " bytes before the approval; a frame of outlet " + std::to_string(id) +
                                     " is dropped");
                continue;
            }
            auto held = std::make_unique<CCollabCommand>();
            held->type = CCollabCommand::kFrame;
            held->outletId = id;
            held->peerId = peer;
            held->length = int(length);
            held->data.assign(body, body + length);
            m_approvalHeldBytes += length;
            m_approvalHeld.push_back(std::move(held));
            continue;
        }
        const int join = m_app->JoinState();
        // In join states 3 and 4 every frame passes. In state 2 the awaited peer's frames are
        // refused until its initial state starts, while those of other peers pass. In other states
        // only the always allowed outlets get through.
        bool accepted = IsAlwaysAllowedOutlet(id) || join == 3 || join == 4 ||
                        (join == 2 && (peer != m_app->AwaitedPeer() || initStart));
        // Replaces the decision above: cursor frames need join state 4 and no holding, whatever
        // the outlet list says.
        if (id == kCursorOutletId) accepted = !m_holding && join == 4;
        if (!accepted) continue;
        auto command = std::make_unique<CCollabCommand>();
        command->type = CCollabCommand::kFrame;
        command->outletId = id;
        command->peerId = peer;
        command->length = int(length);
        command->data.assign(body, body + length);
        target->push_back(std::move(command));
    }
    // The frames have been copied, so the packet is freed before the commands run.
    owned.reset();
    if (initStart) {
        // Both lists are moved from back to front, which keeps their order. With A, B in local, C
        // held and D queued, the queue ends up as A, B, C, D.
        if (m_holding) {
            while (!m_held.empty()) {
                m_queue.push_front(std::move(m_held.back()));
                m_held.pop_back();
            }
            m_holding = false;
        }
        while (!local.empty()) {
            m_queue.push_front(std::move(local.back()));
            local.pop_back();
        }
    }
    ProcessQueue();
}

void CCollabConnection::LinkUpFromTap(int initiatedHere) {
    OnConnectionChanged(1);
    auto command = std::make_unique<CCollabCommand>();
    command->type = CCollabCommand::kConnected;
    command->length = initiatedHere;
    QueueCommand(std::move(command));
}

void CCollabConnection::LinkDownFromTap() {
    // No tap means the link was already dropped on this side, so there is nothing to report.
    if (!m_tap) return;
    m_tap = nullptr;
    OnConnectionChanged(0);
    auto command = std::make_unique<CCollabCommand>();
    command->type = CCollabCommand::kDisconnected;
    command->length = int(ELinkClosed::kByPeer);
    QueueCommand(std::move(command));
}

// The first outlet with the id gets the frame; a frame for an unknown id is dropped. Returning
// right after OnReceive matters: the outlet may unregister itself there, which changes the list
// being walked.
void CCollabConnection::RouteFrame(uint8_t outletId, uint32_t length, const uint8_t* body, int peer) {
    for (CCollabOutlet* outlet : m_outlets) {
        if (outlet->GetOutletId() == outletId) {
            outlet->OnReceive(body, length, peer);
            return;
        }
    }
}

// If a command is running, the new one only joins the queue and the outer ProcessQueue reaches it
// later; otherwise it runs before this returns.
void CCollabConnection::QueueCommand(std::unique_ptr<CCollabCommand> command) {
    if (command) m_queue.push_back(std::move(command));
    ProcessQueue();
}

// Ticks go through the queue, so they keep their place among the frames and never run in the
// middle of one.
void CCollabConnection::QueueCursorTick() {
    auto command = std::make_unique<CCollabCommand>();
    command->type = CCollabCommand::kCursorTick;
    QueueCommand(std::move(command));
}

void CCollabConnection::QueueCursorTick2() {
    auto command = std::make_unique<CCollabCommand>();
    command->type = CCollabCommand::kCursorTick2;
    QueueCommand(std::move(command));
}

void CCollabConnection::QueueCancelCall() {
    auto command = std::make_unique<CCollabCommand>();
    command->type = CCollabCommand::kCancelCall;
    QueueCommand(std::move(command));
}

// Moves the frames that must wait from the queue to m_held. Commands that are not frames, and
// frames of always allowed outlets, stay and may thus overtake held ones; cursor frames are thrown
// away, as ReceivePacket refuses them while holding.
void CCollabConnection::ApplyHolding() {
    if (!m_holding) return;
    CCommandList rest;
    for (auto& command : m_queue) {
        if (command->type == CCollabCommand::kFrame && command->outletId == kCursorOutletId) continue;
        if (command->type == CCollabCommand::kFrame && !IsAlwaysAllowedOutlet(command->outletId))
            m_held.push_back(std::move(command));
        else
            rest.push_back(std::move(command));
    }
    m_queue.swap(rest);
}

void CCollabConnection::ProcessQueue() {
    // A command may itself queue or receive more. The nested call returns here, and the loop
    // further out picks up what was added.
    if (m_processing) return;
    while (!m_queue.empty()) {
        // Applied before each command, because the one just run may have switched holding on. It
        // can empty the queue, hence the second test.
        ApplyHolding();
        if (m_queue.empty()) break;
        // Taken out of the queue before it runs, so a command that clears the queue does not
        // destroy itself.
        std::unique_ptr<CCollabCommand> command = std::move(m_queue.front());
        m_queue.pop_front();
        m_processing = true;
        Execute(*command);
        m_processing = false;
        // Messages raised during the command were put off; they are shown now that m_processing is
        // false.
        ShowDeferredMessages();
    }
}

void CCollabConnection::Execute(CCollabCommand& command) {
    switch (command.type) {
        case CCollabCommand::kConnected: OnConnected(command.length); break;
        case CCollabCommand::kDisconnected: OnDisconnected(command.length); break;
        case CCollabCommand::kFrame:
            RouteFrame(command.outletId, uint32_t(command.length), command.data.data(), command.peerId);
            break;
        case CCollabCommand::kStateReset: m_state = kNotConnected; break;
        case CCollabCommand::kCursorTick: m_app->CursorTick(); break;
        case CCollabCommand::kCursorTick2: m_app->CursorTick2(); break;
        case CCollabCommand::kCancelCall: m_app->CancelCall(); break;
        case CCollabCommand::kDropSession: m_app->DropSession(command.length); break;
        default: break;
    }
}

void CCollabConnection::OnConnected(int peer) {
    m_state = kConnected;
    m_app->OnConnected(peer);
}

// The app hears of it first; then all that waited on the ended link is dropped, so it cannot run
// in the next session. m_queue is not touched here.
void CCollabConnection::OnDisconnected(int reason) {
    m_state = kNotConnected;
    m_app->OnDisconnected(reason);
    ClearPreSession();
    DropApprovalHeld();
    m_holding = false;
    ClearHeld();
}

void CCollabConnection::ReleaseApprovalHeld() {
    CCommandList held;
    // Swapped out first, because ReceivePacket may hold a frame again and append to m_approvalHeld
    // during the loop.
    held.swap(m_approvalHeld);
    m_approvalHeldBytes = 0;
    for (const auto& command : held) {
        // Each frame again as its sender's own packet, through today's filters.
        const uint32_t n = uint32_t(command->data.size());
        // Rebuilds a packet of one frame: 4 bytes sender, 1 outlet, 4 length, then the body, so 3
        // bytes of body make 12. It must come from malloc, since ReceivePacket releases it with
        // free.
        auto* packet = static_cast<uint8_t*>(std::malloc(size_t(n) + 9));
        if (!packet) continue;
        WriteU32(packet, uint32_t(command->peerId));
        packet[4] = command->outletId;
        WriteU32(packet + 5, n);
        std::memcpy(packet + 9, command->data.data(), n);
        ReceivePacket(packet, n + 9);
    }
}

void CCollabConnection::DropApprovalHeld() {
    m_approvalHeld.clear();
    // The count goes with the list; left standing, it would use up the cap for the next approval.
    m_approvalHeldBytes = 0;
}

// During playback this only lifts the pause; ContinueStreamPlayback does the going on. Otherwise
// the held frames go back to the front of the queue in their old order, and they run with the next
// ProcessQueue or the loop already running.
void CCollabConnection::ReleaseHeld() {
    if (m_playing) {
        m_paused = false;
        return;
    }
    m_holding = false;
    while (!m_held.empty()) {
        m_queue.push_front(std::move(m_held.back()));
        m_held.pop_back();
    }
}

// Copies the held frames into the open batch; they also stay in m_held for this viewer. A marker
// is written whenever the sender changes: frames from 3, 3, 5 become marker 3, two frames, marker
// 5, one frame. ReceivePacket reads these markers.
void CCollabConnection::ForwardHeldFrames() {
    if (!m_holding || m_batchDepth <= 0 || m_held.empty()) return;
    bool first = true;
    int peer = 0;
    for (const auto& command : m_held) {
        if (command->type != CCollabCommand::kFrame) continue;
        if (first || command->peerId != peer) {
            peer = command->peerId;
            uint8_t marker[10] = {kPeerMarkerId};
            // The 5 counts the marker's body, a zero byte and the 4-byte peer id; with the 5-byte
            // head that makes the 10 bytes.
            WriteU32(marker + 1, 5);
            marker[5] = 0;
            WriteU32(marker + 6, uint32_t(peer));
            m_batch.Append(marker, sizeof marker);
            first = false;
        }
        uint8_t head[5] = {command->outletId};
        WriteU32(head + 1, uint32_t(command->length));
        m_batch.Append(head, sizeof head);
        m_batch.Append(command->data.data(), uint32_t(command->data.size()));
    }
}

// Puts the early frames ahead of what is queued, in their old order, and runs them.
void CCollabConnection::ReleasePreSession() {
    while (!m_preSession.empty()) {
        m_queue.push_front(std::move(m_preSession.back()));
        m_preSession.pop_back();
    }
    ProcessQueue();
}

void CCollabConnection::ResetLink() {
    if (m_state != kNotConnected && (m_socket || m_tap)) {
        // With the socket gone, a link-down message it had already posted no longer matches
        // m_socket and is ignored. The disconnect is therefore reported directly, and not through
        // the queue, which is cleared next.
        DeleteSocket();
        OnDisconnected(1);
    }
    m_queue.clear();
    m_held.clear();
    DropApprovalHeld();
}

void CCollabConnection::StartStreamPlayback(const uint8_t* bytes, uint32_t length) {
    if (m_playing) StopPlayback();
    // Playback reads from the capture buffer: the bytes go in behind what it already holds, and
    // playing starts at position 0. On failure the error is cleared, so that later captures are
    // not refused.
    if (!m_captureBuffer.Append(bytes, length)) {
        m_captureBuffer.Empty();
        m_captureBuffer.ClearError();
        return;
    }
    m_playing = true;
    m_paused = false;
    m_playbackPosition = 0;
    // Raised once here and lowered once in StopPlayback, whose test of m_playing keeps the two in
    // balance.
    m_app->ChangePlaybackCount(+1);
    ContinueStreamPlayback();
}

void CCollabConnection::ContinueStreamPlayback() {
    while (m_playing && !m_paused && m_captureBuffer.Length() - m_playbackPosition >= 5) {
        const uint8_t* at = m_captureBuffer.Data() + m_playbackPosition;
        const uint8_t id = at[0];
        const uint32_t length = ReadU32(at + 1);
        // A frame that claims more than is left ends the playback: the position jumps to the end
        // and the test below stops it.
        if (length > m_captureBuffer.Length() - m_playbackPosition - 5) {
            m_playbackPosition = m_captureBuffer.Length();
            break;
        }
        // Moved on before the outlet runs, so that after a pause playing resumes with the next
        // frame.
        m_playbackPosition += 5 + length;
        // The body stays in the buffer while the outlet runs: it may pause,
        // never start another playback of its own from inside.
        RouteFrame(id, length, at + 5, 0);
    }
    // Fewer than 5 bytes cannot hold another frame head. If the last frame paused, playback stays
    // open until it is continued.
    if (m_playing && !m_paused && m_captureBuffer.Length() - m_playbackPosition < 5) StopPlayback();
}

void CCollabConnection::StopPlayback() {
    if (!m_playing) return;
    m_playing = false;
    m_captureBuffer.Empty();
    m_playbackPosition = 0;
    m_paused = false;
    m_app->ChangePlaybackCount(-1);
}

void CCollabConnection::ShowMessage(const std::string& text) {
    CLastMessage message{text, 0, 1};
    // While a command runs or another message is up, the text is queued for ShowDeferredMessages,
    // so messages do not nest.
    if (m_deferMessages || m_processing || m_showing) {
        m_messages.push_back(std::move(message));
        return;
    }
    m_showing = true;
    m_host.ShowCollabMessage(message.text, std::string(LoadStringText(kStrCollaboration)), message.style,
                             message.useNoParent != 0);
    m_showing = false;
}

void CCollabConnection::ShowDeferredMessages() {
    if (m_showing || m_deferMessages) return;
    // Messages that arrive while one is showing join the list, and this same loop shows them.
    m_showing = true;
    while (!m_messages.empty()) {
        CLastMessage message = std::move(m_messages.front());
        m_messages.pop_front();
        m_host.ShowCollabMessage(message.text, std::string(LoadStringText(kStrCollaboration)), message.style,
                                 message.useNoParent != 0);
    }
    m_showing = false;
}
