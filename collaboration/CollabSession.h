#pragma once
// The session's record of the other viewers in it. Each peer is known by the
// id the relay (or a direct host) gave it; the list is this viewer's view of
// who is in the session, confirmed ("listed") once the relay's peer list or
// the direct set-up named the peer.

#include <memory>
#include <vector>

struct CCollabPeer {
    explicit CCollabPeer(int peerId) : id(peerId) {}
    int id;
    int listed = 0;
    int presentBeforeMe = 0;
    int active = 0;
    int hasControl = 0;
    // -1 unknown or not in the session, 1 compatible and in it, 2 incompatible.
    int versionState = -1;
};

class CCollabPeerList {
public:
    // The peer of this id, made when it is new.
    CCollabPeer& AddPeer(int id);
    // False when no peer has the id.
    bool RemovePeer(int id);
    void ClearPeers() { m_peers.clear(); }
    CCollabPeer* FindPeer(int id);
    void MarkAllListed();
    size_t Count() const { return m_peers.size(); }
    const std::vector<std::unique_ptr<CCollabPeer>>& Peers() const { return m_peers; }

private:
    std::vector<std::unique_ptr<CCollabPeer>> m_peers;
};
