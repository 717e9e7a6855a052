#pragma once
// The application outlet (id 3) runs a session's set-up: the link coming up,
// the relay's acceptance, the version check, the invitation and the join by
// name with a member's approval, the request for the initial state, the
// direct two-member link, and the end of a session.
//
// Its commands are zero-terminated texts of length-prefixed fields, the first
// being the command word; "y" and "n" follow a field directly.

#include <cstdint>
#include <string>

#include "collaboration/ServerOutlet.h"
#include "stream/CollabOutlet.h"

class CCollabSession;

class CAppOutlet final : public CCollabOutlet, public IServerOutletHost {
public:
    enum EState { kNone = 0, kDirectRetry = 1, kChecking = 2, kAgreed = 3, kJoined = 4 };
    enum EMode { kCreate = 1, kInvited = 2, kJoinByName = 3 };
    // The protocol version this viewer speaks.
    static constexpr unsigned long kProtocolVersion = 3;
    // Direct links meet on this port.
    static constexpr uint16_t kDirectPort = 1460;

    CAppOutlet(CCollabConnection& connection, CCollabSession& session);

    uint8_t GetOutletId() const override { return 3; }
    void OnReceive(const uint8_t* body, uint32_t length, int sender) override;

    // What the collaboration window sets before it opens the link.
    void Prepare(int mode, const std::string& sessionName, const std::string& ownUser, const std::string& serverHost);
    void PrepareInvite(const std::string& user, const std::string& address) {
        invitedUser = user;
        invitedAddress = address;
        sessionForInvite = 1;
    }

    void OnConnected(bool initiatedHere);
    void OnSessionEstablished();

    void InviteUser(const std::string& user, const std::string& address);
    void SendInvitation(int peer);
    void SendInvitationAnswer(bool accept);
    void CancelInvitation();
    void SendInvitationCancel();
    void EndInvitation(bool showFailure);

    void AskJoinApproval(int approver);
    void AnswerJoinApproval(bool allow, int asker);
    void EndJoinWait(bool approved, const std::string& text);
    // The waiting window's Cancel.
    void CancelJoinWait() { DropSession(0); }

    // The approval dialog's buttons.
    void ApprovalOk();
    void ApprovalCancel();
    // An invited or passive viewer whose reader has not said OK yet.
    bool AwaitingApproval() const { return m_awaitingApproval; }

    void SendVersion(const int* target);
    void EvaluateVersions();
    static bool IsVersionFrame(const uint8_t* frame, uint32_t n);
    static bool IsInitDataStart(const uint8_t* frame, uint32_t n);
    // The set-up words that may run before the reader's approval.
    static bool IsSetupFrame(const uint8_t* frame, uint32_t n);

    void AskInitState(int peer);
    void SendInitDataStart();

    bool StartDirectHost();
    bool ConnectDirect(const std::string& address);
    bool AskTryDirect();

    void ShowControlHolder();
    void OnPeerRemoved(int id);
    void OnDisconnected();
    void DropSession(int reason);
    void ResetSessionFields();
    std::string GetCollabServerHost() const { return collabServerHost; }

    // IServerOutletHost: the relay's notices.
    int SessionMode() override { return mode; }
    int MyPeerId() override { return myPeerId; }
    void SetMyPeerId(int id) override { myPeerId = id; }
    void SetSessionName(const std::string& name) override { sessionName = name; }
    void OnServerAccepted() override;
    void OnInviteFailed(bool alreadyMember) override;
    void OnNoSuchSession() override;
    void OnInvitedPeerJoined(int id) override;
    void OnOwnIdIsZero() override { openerPeerId = 0; }

    int playbackCount = 0;
    int dropReason = 0;
    int sendingInitState = 0;
    std::string ownUserName;
    int myPeerId = -1;
    int bookmarkSaved = 0;
    int initState = 0;
    int initSourcePeer = -1;
    int peerVersion = 0;
    int state = kNone;
    std::string sessionName;
    int mode = 0;
    int sessionForInvite = 0;
    std::string requestedSessionName;
    std::string collabServerHost;
    int inviting = 0;
    std::string invitedUser, invitedAddress;
    int invitationSent = 0;
    int invitedPeer = -1;
    int inviterPeer = -1;
    int direct = 0;
    int directTried = 0;
    int retryDirect = 0;
    int joinApproval = 0;
    int joinApprover = -1;
    // The peer whose open the shown study came from (the study outlet's,
    // kept here until that outlet arrives); -1 unknown.
    int openerPeerId = -1;

private:
    void OnVersion(const std::string& rest, int sender);
    void OnVersionFailed(const std::string& rest, int sender);
    void OnAskInitState(const std::string& rest, int sender);
    void OnInvitation(std::string_view rest, int sender);
    void OnInvitationAnswer(const std::string& rest, int sender);
    void OnJoinApprovalRequest(std::string_view rest, int sender);
    void OnJoinApproved(const std::string& rest, int sender);
    void OnJoinedAnotherSession(int sender);
    void SendWord(const std::string& word, const std::string& rest, const int* target, int echo = 0);
    void Message(int id);
    void MessageWith(int id, const std::string& value);

    CCollabSession& m_session;
    bool m_awaitingApproval = false;
    int m_linkDowns = 0;
};
