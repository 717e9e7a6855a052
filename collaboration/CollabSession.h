#pragma once
// The session's record of the other viewers in it, and the session object
// that a viewer holds from start-up to its end: the collaboration
// connection with every outlet, the peer list, and what the rest of the
// program asks of a session (its state, control, leaving it).
//
// Each peer is known by the id the relay (or a direct host) gave it; the list
// is this viewer's view of who is in the session, confirmed ("listed") once
// the relay's peer list or the direct set-up named the peer.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/dialogs/Confirmations.h"
#include "stream/CollabConnection.h"
#include "stream/CollabOutlet.h"

// The eight cursor colours of a session, in their fixed order.
constexpr int kCursorColourCount = 8;
extern const std::array<const char*, kCursorColourCount> kCursorColourNames;

struct CCollabPeer {
    explicit CCollabPeer(int peerId) : id(peerId) {}
    int id;
    int listed = 0;
    // 1 when the peer was in the session before this viewer entered it.
    int presentBeforeMe = 0;
    // Only active peers take part in the agreements.
    int active = 0;
    int hasControl = 0;
    // The agreements' answers of this peer (see the protocol objects).
    int colourState = -1;
    int controlAnswer = -1;
    int monitorState = -1;
    int monitorCount = 0;
    int initState = -2;
    int initOrder = 0;
    // -1 unknown or not in the session, 1 compatible and in it, 2 incompatible.
    int versionState = -1;
    int activatedState = -1;
    int joinActiveState = -1;
    // The peer's pointer: its colour (an index of kCursorColourNames, -1
    // none yet), whether it shows, and whether it must be drawn again.
    int colour = -1;
    bool cursorVisible = false;
    bool cursorRedraw = false;
    // The reader's name where the set-up told it (invitation, join request).
    std::string name;
};

// Told of peers coming and going (the session: the agreements and the
// application outlet follow the list).
class IPeerListObserver {
public:
    virtual ~IPeerListObserver() = default;
    virtual void OnPeerAdded(CCollabPeer&) {}
    // Before the record goes.
    virtual void OnPeerRemoving(CCollabPeer&) {}
    virtual void OnPeerRemoved(int) {}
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
    // The first active peer of the id; none when absent.
    CCollabPeer* FindActivePeer(int id);
    int CountActivePeers() const;
    // hasControl = (id == holder) for every peer, redrawing where it changed.
    void SetControlHolder(int holder);
    void SetObserver(IPeerListObserver* observer) { m_observer = observer; }

private:
    std::vector<std::unique_ptr<CCollabPeer>> m_peers;
    IPeerListObserver* m_observer = nullptr;
};

// What a session needs of the program around it: the windows that
// accompany setting a session up, questions, the clock, the machine's
// settings. Every default does nothing, as in a viewer without them.
class ICollabSessionHost {
public:
    virtual ~ICollabSessionHost() = default;
    // A yes/no question captioned "Collaboration"; after `timeoutMs` (0:
    // never) it is answered No.
    virtual bool AskYesNo(const std::string& text, int timeoutMs) {
        (void)text;
        (void)timeoutMs;
        return false;
    }
    virtual int64_t NowMs() { return 0; }
    virtual int MonitorCount() { return 1; }
    // The reader turned on direct links ("Local/Collaboration/AllowDirect").
    virtual bool AllowDirect() { return false; }
    virtual void SaveSettingsAndUpload() {}
    // Opens the connection's link (a direct link, or the relay's).
    virtual bool ConnectLink(CCollabConnection& connection, const SLinkAddress& address) {
        return connection.Connect(address);
    }
    virtual bool CalibrationToolOpen() { return false; }
    virtual void CloseCalibrationTool() {}
    // The approval dialog: an invitation waits for the reader's OK.
    virtual void ShowApproval(const std::string& text) { (void)text; }
    virtual void HideApproval() {}
    // The calling window of an invitation under way.
    virtual void ShowCalling(const std::string& user) { (void)user; }
    virtual void HideCalling() {}
    virtual bool CallingShown() { return false; }
    // The waiting window of a join by name.
    virtual void ShowJoinWait() {}
    virtual void HideJoinWait() {}
    // A peer asks to join this viewer's session.
    virtual void ShowJoinRequest(const std::string& user, int asker) {
        (void)user;
        (void)asker;
    }
    virtual void CloseJoinRequest(int asker) { (void)asker; }
    virtual void CloseAllJoinRequests() {}
    // The session changed: the collaboration window refreshes.
    virtual void SessionChanged() {}
};

class CAppOutlet;
class CServerOutlet;
class CProtocolOutlet;
class CFeatureOutlet;
class CStudyOutlet;
class CCursorOutlet;
class CMonitorOutlet;
class CSettingObjectList;
class CMagnifierOutlet;
class CReportPanelOutlet;

// The session object: made once at start-up with its connection and all
// outlets, in the order below (received frames reach the first outlet of
// their id). `CreateCollabSession` makes it; nothing of it exists when any
// part cannot be made.
class CCollabSession final : public ICollabApplication, public ICollaborationSession, public IPeerListObserver {
public:
    ~CCollabSession() override;
    CCollabSession(const CCollabSession&) = delete;
    CCollabSession& operator=(const CCollabSession&) = delete;

    CCollabConnection& Connection() { return *m_connection; }
    CCollabPeerList& Peers() { return m_peers; }
    CAppOutlet& App() { return *m_app; }
    CServerOutlet& Server() { return *m_server; }
    CProtocolOutlet& Protocol() { return *m_protocol; }
    CFeatureOutlet& Feature() { return *m_feature; }
    CStudyOutlet& Study() { return *m_study; }
    CCursorOutlet& Cursor() { return *m_cursor; }
    CMonitorOutlet& Monitor() { return *m_monitor; }
    CMagnifierOutlet& Magnifier() { return *m_magnifier; }
    // The report frame's (11), the transcription frame's (19) and the
    // template outlet (20).
    CReportPanelOutlet& Report() { return *m_reports[0]; }
    CReportPanelOutlet& Transcribe() { return *m_reports[1]; }
    const std::vector<CReportPanelOutlet*>& ReportOutlets() const { return m_reports; }
    CSettingObjectList& Settings() { return *m_settings; }
    ICollabSessionHost& Host() { return m_host; }

    // ICollabApplication: what the connection asks.
    int SessionState() override;
    int JoinState() override;
    void SetJoinState(int state) override;
    int AwaitedPeer() override;
    int OwnPeerId() override;
    bool IsPeer(int id) override { return m_peers.FindPeer(id) != nullptr; }
    bool IsVersionFrame(const uint8_t* frame, uint32_t n) override;
    bool AwaitingApproval() override;
    bool IsSetupFrame(const uint8_t* frame, uint32_t n) override;
    bool IsInitDataStart(const uint8_t* frame, uint32_t n) override;
    bool HoldsControl() override;
    bool SendSwitch() override;
    bool LocalEcho() override;
    void RelayToPeer(int target, const uint8_t* bytes, uint32_t n) override;
    void OnConnected(int initiatedHere) override;
    void OnDisconnected(int reason) override;
    void CancelCall() override;
    void DropSession(int reason) override;
    void ChangePlaybackCount(int delta) override;
    // The cursor outlet's step (command 4) and send (command 5).
    void CursorTick() override;
    void CursorTick2() override;

    // ICollaborationSession: what the guard of the program's commands asks.
    int State() override { return SessionState(); }
    bool HasPeers() override { return m_peers.Count() > 0; }
    void RequestControl() override;
    // A request is answered, refused, or 35 s old.
    bool IsControlRequestPending() override;
    // The reader leaves the session.
    void DropSession() override { DropSession(1); }
    // Created here, not invited or joined by name.
    bool IsSessionHost() override;

    // IPeerListObserver
    void OnPeerAdded(CCollabPeer& peer) override;
    void OnPeerRemoving(CCollabPeer& peer) override;
    void OnPeerRemoved(int id) override;

private:
    friend std::unique_ptr<CCollabSession> CreateCollabSession(ICollabHost&, ICollabSessionHost&);
    explicit CCollabSession(ICollabSessionHost& host) : m_host(host) {}

    ICollabSessionHost& m_host;
    std::unique_ptr<CCollabConnection> m_connection;
    CCollabPeerList m_peers;
    // The outlets in their order; the application, server, protocol and
    // feature outlets are also kept by their kind.
    std::vector<std::unique_ptr<CCollabOutlet>> m_outlets;
    CAppOutlet* m_app = nullptr;
    CServerOutlet* m_server = nullptr;
    CProtocolOutlet* m_protocol = nullptr;
    CFeatureOutlet* m_feature = nullptr;
    CStudyOutlet* m_study = nullptr;
    CCursorOutlet* m_cursor = nullptr;
    CMonitorOutlet* m_monitor = nullptr;
    CMagnifierOutlet* m_magnifier = nullptr;
    std::vector<CReportPanelOutlet*> m_reports;
    CSettingObjectList* m_settings = nullptr;
    int64_t m_controlAskedAt = 0;
};

// Null when any part cannot be made (collaboration is then unavailable).
std::unique_ptr<CCollabSession> CreateCollabSession(ICollabHost& host, ICollabSessionHost& sessionHost);
