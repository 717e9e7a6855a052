#pragma once
// The server outlet (id 255): this viewer's side of the relay's command set.
// It asks the relay to create or join a named session, to invite a user and
// to pass frames to one peer, and takes the relay's notices: peers joining
// and leaving, this viewer's id, the session's name, refusals, and frames
// other peers sent to this viewer alone. A direct host sends its partner the
// same notices, so the partner runs this code unchanged.

#include <cstdint>
#include <string>

#include "stream/CollabOutlet.h"

class CCollabPeerList;

// What the notices change in the session's set-up (the application outlet).
class IServerOutletHost {
public:
    virtual ~IServerOutletHost() = default;
    // 1 creating the session, 2 invited or passive, 3 joining by name.
    virtual int SessionMode() = 0;
    virtual int MyPeerId() = 0;
    virtual void SetMyPeerId(int id) = 0;
    virtual void SetSessionName(const std::string& name) = 0;
    // The relay accepted the link (12); it says so again once a join by name
    // is in the session.
    virtual void OnServerAccepted() = 0;
    // 2 (could not reach the user) and 5 (already a member).
    virtual void OnInviteFailed(bool alreadyMember) = 0;
    // 8: no session of the requested name.
    virtual void OnNoSuchSession() = 0;
    // 9: the invited user joined as this peer (already added to the list).
    virtual void OnInvitedPeerJoined(int id) = 0;
    // 10 with id 0: this viewer opened the session's study.
    virtual void OnOwnIdIsZero() = 0;
    // 35: a peer left (already removed from the list).
    virtual void OnPeerLeft(int) {}
};

class CServerOutlet : public CCollabOutlet {
public:
    enum ECommand : uint8_t {
        kInvite = 0, kUnreachable = 2, kAlreadyMember = 5, kCreate = 6, kJoin = 7, kNoSession = 8,
        kInvitedJoined = 9, kYourId = 10, kSessionName = 11, kAccepted = 12, kPeerJoined = 33, kPeerLeft = 35,
        kPeerList = 36, kRelayTo = 160,
    };

    CServerOutlet(CCollabConnection& connection, CCollabPeerList& peers, IServerOutletHost& host)
        : CCollabOutlet(connection), m_peers(peers), m_host(host) {}

    uint8_t GetOutletId() const override { return 255; }
    void OnReceive(const uint8_t* body, uint32_t length, int peer) override;

    void CreateSession(const std::string& name) { SendName(kCreate, name); }
    void JoinSession(const std::string& name) { SendName(kJoin, name); }
    void SetSessionName(const std::string& name) { SendName(kSessionName, name); }
    // False (and nothing sent) when the text is not a dotted IPv4 address.
    bool InviteAddress(const std::string& address);
    // A direct host's notices to its partner: your id is 1, your peer is
    // this viewer (0), you are accepted.
    void SendPeerId();
    void SendPeerList();
    void SendAccepted();
    // The frames to one peer, through the relay (or to the direct partner).
    void RelayToPeer(const uint8_t* stream, uint32_t length, int target);

private:
    void SendName(uint8_t command, const std::string& name);
    void SendCommand(const uint8_t* bytes, uint32_t length);

    CCollabPeerList& m_peers;
    IServerOutletHost& m_host;
};
