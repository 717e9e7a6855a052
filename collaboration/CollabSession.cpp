#include "collaboration/CollabSession.h"

#include <algorithm>

CCollabPeer& CCollabPeerList::AddPeer(int id) {
    if (CCollabPeer* known = FindPeer(id)) return *known;
    m_peers.push_back(std::make_unique<CCollabPeer>(id));
    return *m_peers.back();
}

bool CCollabPeerList::RemovePeer(int id) {
    auto it = std::find_if(m_peers.begin(), m_peers.end(), [id](const auto& peer) { return peer->id == id; });
    if (it == m_peers.end()) return false;
    m_peers.erase(it);
    return true;
}

CCollabPeer* CCollabPeerList::FindPeer(int id) {
    for (auto& peer : m_peers)
        if (peer->id == id) return peer.get();
    return nullptr;
}

void CCollabPeerList::MarkAllListed() {
    for (auto& peer : m_peers) peer->listed = 1;
}
