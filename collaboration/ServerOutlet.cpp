/*
 * Builds the server outlet's binary commands and acts on the ones that come in. The first byte
 * names the command; what follows depends on it, such as little-endian 32-bit numbers, a
 * zero-terminated name or raw frames. Everything outgoing passes through SendCommand. OnReceive
 * updates the peer list and tells the host, which keeps this viewer's own id; RelayToPeer asks for
 * that id to mark its frames.
 */
#include "collaboration/ServerOutlet.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "collaboration/CollabSession.h"
#include "collaboration/CollabUserList.h"
#include "stream/CollabConnection.h"

namespace {

// Built byte by byte, so neither alignment nor the machine's byte order matters: 44, 1, 0, 0 gives
// 300. Four bytes must be readable at p.
int32_t ReadInt(const uint8_t* p) {
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}
void AppendInt(std::vector<uint8_t>& out, int32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(uint32_t(value) >> (8 * i)));
}

}  // namespace

// With no send flags the command is dropped, and callers are not told.
void CServerOutlet::SendCommand(const uint8_t* bytes, uint32_t length) {
    if (const int flags = GetSendFlags()) SendFrame(flags, bytes, int(length), nullptr, 0);
}

void CServerOutlet::SendName(uint8_t command, const std::string& name) {
    std::vector<uint8_t> cmd{command};
    cmd.insert(cmd.end(), name.begin(), name.end());
    cmd.push_back(0);
    SendCommand(cmd.data(), uint32_t(cmd.size()));
}

bool CServerOutlet::InviteAddress(const std::string& address) {
    uint8_t cmd[5] = {kInvite};
    if (!ParseIPv4Address(address, cmd + 1)) return false;
    SendCommand(cmd, 5);
    return true;
}

void CServerOutlet::SendPeerId() {
    std::vector<uint8_t> cmd{kYourId};
    AppendInt(cmd, 1);
    SendCommand(cmd.data(), uint32_t(cmd.size()));
}

void CServerOutlet::SendPeerList() {
    std::vector<uint8_t> cmd{kPeerList};
    AppendInt(cmd, m_host.MyPeerId());
    SendCommand(cmd.data(), uint32_t(cmd.size()));
}

void CServerOutlet::SendAccepted() {
    const uint8_t cmd = kAccepted;
    SendCommand(&cmd, 1);
}

void CServerOutlet::RelayToPeer(const uint8_t* stream, uint32_t length, int target) {
    if (!stream || length == 0 || length > kLinkFrameCap - 32) return;
    std::vector<uint8_t> cmd{kRelayTo};
    cmd.reserve(length + 13);
    AppendInt(cmd, target);
    // The count covers the sender id as well: 100 bytes of frames give a count of 104 and a
    // command of 113 bytes.
    AppendInt(cmd, int32_t(length + 4));
    AppendInt(cmd, m_host.MyPeerId());
    cmd.insert(cmd.end(), stream, stream + length);
    SendCommand(cmd.data(), uint32_t(cmd.size()));
}

void CServerOutlet::OnReceive(const uint8_t* body, uint32_t length, int) {
    if (!body || length == 0) return;
    const uint8_t command = body[0];
    const bool hasInt = length >= 5;
    // 0 is also a real peer id, so the cases that use value must test hasInt first.
    const int value = hasInt ? ReadInt(body + 1) : 0;
    switch (command) {
    case kUnreachable: m_host.OnInviteFailed(false); break;
    case kAlreadyMember: m_host.OnInviteFailed(true); break;
    case kNoSession: m_host.OnNoSuchSession(); break;
    case kInvitedJoined:
        if (!hasInt) return;
        m_peers.AddPeer(value);
        m_host.OnInvitedPeerJoined(value);
        break;
    case kYourId:
        if (!hasInt) return;
        m_host.SetMyPeerId(value);
        if (value == 0) m_host.OnOwnIdIsZero();
        break;
    case kSessionName: {
        // Up to its zero, or the payload's end when the zero is missing.
        const uint8_t* begin = body + 1;
        const uint8_t* end = static_cast<const uint8_t*>(std::memchr(begin, 0, length - 1));
        // A viewer that is creating the session (mode 1) keeps the name it has.
        if (m_host.SessionMode() != 1)
            m_host.SetSessionName(std::string(begin, end ? end : body + length));
        break;
    }
    case kAccepted: m_host.OnServerAccepted(); break;
    case kPeerJoined:
        if (hasInt) m_peers.AddPeer(value);
        break;
    case kPeerLeft:
        if (!hasInt) return;
        // A notice about a peer that RemovePeer does not report as removed stops here.
        if (m_peers.RemovePeer(value)) m_host.OnPeerLeft(value);
        break;
    case kPeerList:
        // at never passes length, so the unsigned difference cannot wrap; a length of 10 yields
        // ids at 1 and 5 and ignores the last byte.
        for (uint32_t at = 1; length - at >= 4; at += 4) m_peers.AddPeer(ReadInt(body + at));
        m_peers.MarkAllListed();
        break;
    case kRelayTo: {
        // [160][target][n + 4][sender][n bytes]: the sender and the frames
        // are a link packet as that peer's own would arrive. The relay
        // stamped the sender with the link the frames came on.
        if (length <= 9 || !Connection()) return;
        const uint32_t n = length - 9;
        auto* packet = static_cast<uint8_t*>(std::malloc(n));
        if (!packet) return;
        std::memcpy(packet, body + 9, n);
        // The buffer is handed over to ReceivePacket and is neither used nor freed here
        // afterwards.
        Connection()->ReceivePacket(packet, n);
        break;
    }
    default:
        break;
    }
}
