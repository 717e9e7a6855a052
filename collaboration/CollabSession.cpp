#include "collaboration/CollabSession.h"

#include <algorithm>
#include <new>

#include "collaboration/AppOutlet.h"
#include "collaboration/CursorOutlet.h"
#include "collaboration/MagnifierOutlet.h"
#include "collaboration/MonitorOutlet.h"
#include "collaboration/ProtocolOutlet.h"
#include "collaboration/ReportOutlet.h"
#include "collaboration/ServerOutlet.h"
#include "collaboration/SessionOutlets.h"
#include "collaboration/SettingObjects.h"
#include "collaboration/StudyOutlet.h"

const std::array<const char*, kCursorColourCount> kCursorColourNames = {
    "green", "red", "yellow", "blue", "orange", "violet", "greenblue", "pink"};

// ------------------------------------------------------------------ peers

CCollabPeer& CCollabPeerList::AddPeer(int id) {
    if (CCollabPeer* known = FindPeer(id)) return *known;
    m_peers.push_back(std::make_unique<CCollabPeer>(id));
    CCollabPeer& peer = *m_peers.back();
    if (m_observer) m_observer->OnPeerAdded(peer);
    return peer;
}

bool CCollabPeerList::RemovePeer(int id) {
    auto it = std::find_if(m_peers.begin(), m_peers.end(), [id](const auto& peer) { return peer->id == id; });
    if (it == m_peers.end()) return false;
    if (m_observer) m_observer->OnPeerRemoving(**it);
    // The hooks may have changed the list; find the record again.
    it = std::find_if(m_peers.begin(), m_peers.end(), [id](const auto& peer) { return peer->id == id; });
    if (it == m_peers.end()) return false;
    m_peers.erase(it);
    if (m_observer) m_observer->OnPeerRemoved(id);
    return true;
}

CCollabPeer* CCollabPeerList::FindPeer(int id) {
    for (auto& peer : m_peers)
        if (peer->id == id) return peer.get();
    return nullptr;
}

CCollabPeer* CCollabPeerList::FindActivePeer(int id) {
    for (auto& peer : m_peers)
        if (peer->id == id && peer->active) return peer.get();
    return nullptr;
}

int CCollabPeerList::CountActivePeers() const {
    return int(std::count_if(m_peers.begin(), m_peers.end(), [](const auto& peer) { return peer->active != 0; }));
}

void CCollabPeerList::SetControlHolder(int holder) {
    for (auto& peer : m_peers) {
        const int holds = peer->id == holder ? 1 : 0;
        if (peer->hasControl != holds) peer->cursorRedraw = true;
        peer->hasControl = holds;
    }
}

void CCollabPeerList::MarkAllListed() {
    for (auto& peer : m_peers) peer->listed = 1;
}

// ------------------------------------------------------------------ session

std::unique_ptr<CCollabSession> CreateCollabSession(ICollabHost& host, ICollabSessionHost& sessionHost) {
    std::unique_ptr<CCollabSession> session(new (std::nothrow) CCollabSession(sessionHost));
    if (!session) return nullptr;
    session->m_connection = CCollabConnection::Create(host);
    if (!session->m_connection) return nullptr;
    CCollabConnection& connection = *session->m_connection;
    CCollabSession& s = *session;
    auto add = [&](std::unique_ptr<CCollabOutlet> outlet) {
        CCollabOutlet* raw = outlet.get();
        s.m_outlets.push_back(std::move(outlet));
        return raw;
    };
    // Their order is the order frames find them in.
    s.m_settings = static_cast<CSettingObjectList*>(add(std::make_unique<CSettingObjectList>(connection)));
    s.m_study = static_cast<CStudyOutlet*>(add(std::make_unique<CStudyOutlet>(connection, s)));
    s.m_app = static_cast<CAppOutlet*>(add(std::make_unique<CAppOutlet>(connection, s)));
    s.m_monitor = static_cast<CMonitorOutlet*>(add(std::make_unique<CMonitorOutlet>(connection, s)));
    s.m_cursor = static_cast<CCursorOutlet*>(add(std::make_unique<CCursorOutlet>(connection, s)));
    // Its hidden window carries the session's two timers.
    if (!s.m_cursor->CreateWindowForTimers()) return nullptr;
    s.m_server = static_cast<CServerOutlet*>(add(std::make_unique<CServerOutlet>(connection, s.m_peers, *s.m_app)));
    s.m_protocol = static_cast<CProtocolOutlet*>(add(std::make_unique<CProtocolOutlet>(connection, s)));
    s.m_feature = static_cast<CFeatureOutlet*>(add(std::make_unique<CFeatureOutlet>(connection, s)));
    add(std::make_unique<CMirrorOutlet>(connection, 8));
    for (uint8_t id : {CReportPanelOutlet::kReportFrame, CReportPanelOutlet::kTranscribeFrame,
                       CReportPanelOutlet::kTemplate})
        s.m_reports.push_back(
            static_cast<CReportPanelOutlet*>(add(std::make_unique<CReportPanelOutlet>(connection, s, id))));
    for (uint8_t id : {CPanelWordsOutlet::kDictation, CPanelWordsOutlet::kPrint})
        add(std::make_unique<CPanelWordsOutlet>(connection, id));
    s.m_magnifier = static_cast<CMagnifierOutlet*>(add(std::make_unique<CMagnifierOutlet>(connection)));
    s.m_peers.SetObserver(&s);
    connection.SetApplication(&s);
    return session;
}

CCollabSession::~CCollabSession() {
    m_peers.SetObserver(nullptr);
    if (m_connection) {
        m_connection->SetApplication(nullptr);
        m_connection->ResetLink();
    }
    // The outlets unregister themselves from the connection, which goes last.
    m_outlets.clear();
    m_connection.reset();
}

int CCollabSession::SessionState() { return m_app->state; }
int CCollabSession::JoinState() { return m_app->initState; }
void CCollabSession::SetJoinState(int state) { m_app->initState = state; }
int CCollabSession::AwaitedPeer() { return m_app->initSourcePeer; }
int CCollabSession::OwnPeerId() { return m_app->myPeerId; }
bool CCollabSession::IsVersionFrame(const uint8_t* frame, uint32_t n) { return CAppOutlet::IsVersionFrame(frame, n); }
bool CCollabSession::AwaitingApproval() { return m_app->AwaitingApproval(); }

bool CCollabSession::IsSetupFrame(const uint8_t* frame, uint32_t n) {
    if (n < 6) return false;
    if (frame[0] == 3) return CAppOutlet::IsSetupFrame(frame, n);
    // The activation record of a newcomer (protocol object 4).
    return frame[0] == 6 && frame[5] == 4;
}

bool CCollabSession::IsInitDataStart(const uint8_t* frame, uint32_t n) { return CAppOutlet::IsInitDataStart(frame, n); }
bool CCollabSession::IsSessionHost() { return m_app->mode == CAppOutlet::kCreate; }
bool CCollabSession::HoldsControl() { return m_protocol->control->hasControl != 0; }
bool CCollabSession::SendSwitch() { return m_app->sendingInitState != 0; }
// Nobody returns a direct partner's frames: a loop-back is posted here.
bool CCollabSession::LocalEcho() { return m_app->direct != 0; }
void CCollabSession::RelayToPeer(int target, const uint8_t* bytes, uint32_t n) { m_server->RelayToPeer(bytes, n, target); }
void CCollabSession::OnConnected(int initiatedHere) {
    m_monitor->ResetSharedMonitorCount();
    m_magnifier->OnSessionStart();
    // The reader's own display settings come back when the session ends.
    m_settings->BeginSession();
    m_app->OnConnected(initiatedHere != 0);
    m_cursor->StartTimers();
}
void CCollabSession::OnDisconnected(int) {
    m_app->OnDisconnected();
    m_cursor->StopTimers();
    m_magnifier->OnSessionEnd();
    m_settings->EndSessionRestore();
}
void CCollabSession::CursorTick() { m_cursor->StepPeerCursors(); }
void CCollabSession::CursorTick2() { m_cursor->SendQueued(); }
void CCollabSession::CancelCall() { m_app->CancelInvitation(); }
void CCollabSession::DropSession(int reason) { m_app->DropSession(reason); }
void CCollabSession::ChangePlaybackCount(int delta) { m_app->playbackCount = std::max(0, m_app->playbackCount + delta); }

void CCollabSession::RequestControl() {
    m_controlAskedAt = m_host.NowMs();
    m_protocol->control->RequestControl();
}

bool CCollabSession::IsControlRequestPending() {
    CProtocolControl& control = *m_protocol->control;
    if (!control.requesting) return false;
    // A holder that never answers does not keep this viewer waiting.
    if (m_host.NowMs() - m_controlAskedAt >= 35000) {
        control.requesting = 0;
        return false;
    }
    return true;
}

void CCollabSession::OnPeerAdded(CCollabPeer& peer) {
    for (const auto& object : m_protocol->Objects()) object->OnPeerJoined(peer);
    if (m_app->state > CAppOutlet::kChecking) {
        const int target = peer.id;
        m_app->SendVersion(&target);
    }
}

void CCollabSession::OnPeerRemoving(CCollabPeer& peer) {
    for (const auto& object : m_protocol->Objects()) object->OnPeerRemoved(peer);
}

void CCollabSession::OnPeerRemoved(int id) {
    for (const auto& object : m_protocol->Objects()) object->AfterPeerRemoved();
    m_app->OnPeerRemoved(id);
}
