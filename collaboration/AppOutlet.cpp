/*
 * Carries the set-up talk between viewers: creating, joining or being invited to a session,
 * checking versions, handing over the initial state and ending the link. Incoming text frames
 * start with a word that OnReceive maps to a handler, while the connection, the server outlet and
 * the reader's dialogs call the other methods. Progress is kept in state, which goes from
 * kChecking through kAgreed to kJoined, with mode as this viewer's role. Prepare must run before a
 * link opened here comes up, since OnConnected and OnServerAccepted branch on mode. Endings
 * started here go through DropSession, and OnDisconnected does the clearing up.
 */
#include "collaboration/AppOutlet.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "collaboration/CollabSession.h"
#include "collaboration/CollabUserList.h"
#include "collaboration/ProtocolOutlet.h"
#include "collaboration/SessionOutlets.h"
#include "collaboration/StudyOutlet.h"
#include "resources/StringTable.h"
#include "settings/TextHelpers.h"
#include "stream/CollabConnection.h"

namespace {

constexpr int kStrQuit = 41144;

// The table text must hold at most two %s places; an unused second value is ignored by snprintf.
// Results longer than 1023 bytes are cut.
std::string Format(int id, const std::string& a, const std::string& b = {}) {
    char text[1024];
    std::snprintf(text, sizeof text, std::string(LoadStringText(id)).c_str(), a.c_str(), b.c_str());
    return text;
}

// The first field of a raw outlet frame of outlet 3; empty when unreadable.
std::string FirstWord(const uint8_t* frame, uint32_t n) {
    // Byte 0 is the outlet number, bytes 1 to 4 the text length with the low byte first, and the
    // text starts at byte 5. A frame of 5 bytes or fewer has no text to read.
    if (!frame || n <= 5 || frame[0] != 3) return {};
    uint32_t length = uint32_t(frame[1]) | uint32_t(frame[2]) << 8 | uint32_t(frame[3]) << 16 |
                      uint32_t(frame[4]) << 24;
    // The stated length is held to the bytes really there: with n = 12 and a stated length of 100,
    // only 7 bytes are read.
    if (length > n - 5) length = n - 5;
    std::string_view cursor(reinterpret_cast<const char*>(frame + 5), length);
    std::string word;
    if (!ReadTextField(cursor, word)) return {};
    return word;
}

// "%lu " at the start of the text: the number, or false.
bool ReadNumber(std::string_view text, long& out) {
    // A leading minus is refused, so a peer id read here can't match the -1 that stands for no id.
    // On failure out keeps its old value.
    int32_t value = 0;
    if (text.empty() || text.front() == '-' || !ParseDecimalInt(text, value)) return false;
    out = value;
    return true;
}

}  // namespace

CAppOutlet::CAppOutlet(CCollabConnection& connection, CCollabSession& session)
    : CCollabOutlet(connection), m_session(session) {}

void CAppOutlet::Message(int id) { ShowMessageById(id); }
void CAppOutlet::MessageWith(int id, const std::string& value) {
    // The table's texts take at most two values; a second is empty.
    ShowMessageFormat(std::string(LoadStringText(id)).c_str(), value.c_str(), "");
}

// Only the word is packed as a field; rest goes out as given, so callers add their own separators,
// such as the space after a number. With echo 1 the frame also comes back to this viewer, which
// AskInitState relies on.
void CAppOutlet::SendWord(const std::string& word, const std::string& rest, const int* target, int echo) {
    SendText(FieldText(word) + rest, target, echo);
}

// The reset comes first and also clears direct, sessionForInvite and the invited user and address,
// so a caller that needs those must set them after this call.
void CAppOutlet::Prepare(int newMode, const std::string& name, const std::string& ownUser,
                         const std::string& serverHost) {
    ResetSessionFields();
    mode = newMode;
    requestedSessionName = name;
    ownUserName = ownUser;
    collabServerHost = serverHost;
}

void CAppOutlet::OnReceive(const uint8_t* body, uint32_t length, int sender) {
    std::string_view cursor(reinterpret_cast<const char*>(body), length);
    // Texts end at their zero; a frame without one is read to its end.
    if (const void* zero = std::memchr(body, 0, length)) cursor = cursor.substr(0, size_t(static_cast<const uint8_t*>(zero) - body));
    std::string word;
    if (!ReadTextField(cursor, word)) return;
    const std::string rest(cursor);
    // The words are the wire format and must match the other viewer's byte for byte, spelling
    // included. An unknown word is ignored. Most handlers get a copy of what follows the word;
    // those that read more fields get the cursor itself.
    if (word == "askinitstate") OnAskInitState(rest, sender);
    else if (word == "readversionedpeers") SendVersion(&sender);
    else if (word == "version") OnVersion(rest, sender);
    else if (word == "versionfailed") OnVersionFailed(rest, sender);
    else if (word == "invitingmessage") OnInvitation(cursor, sender);
    else if (word == "invitingacceptence") OnInvitationAnswer(rest, sender);
    else if (word == "invitingcancel") {
        // Only the inviter can call its invitation off.
        if (state != kJoined && sender == inviterPeer) DropSession(0);
    } else if (word == "joinaskforapproval") OnJoinApprovalRequest(cursor, sender);
    else if (word == "joinapproved") OnJoinApproved(rest, sender);
    else if (word == "joinedanothersession") OnJoinedAnotherSession(sender);
}

// ------------------------------------------------------------------ link up

void CAppOutlet::OnConnected(bool initiatedHere) {
    m_awaitingApproval = false;
    if (!initiatedHere) {
        // Someone connected to this viewer: nothing of it runs until the
        // reader says OK.
        ResetSessionFields();
        // Set after the reset, which clears mode. For a link opened here, the mode set before it
        // came up is kept.
        mode = kInvited;
        m_awaitingApproval = true;
    }
    state = kChecking;
    sendingInitState = 0;
    m_session.Host().SaveSettingsAndUpload();
    playbackCount = 0;
    // The default for a link that goes down by itself: OnDisconnected then shows the quit text.
    // DropSession overwrites it with its own reason.
    dropReason = 1;
    for (const auto& object : m_session.Protocol().Objects()) object->Reset();
    m_session.Peers().ClearPeers();
    // Must follow ClearPeers, because it adds the partner to the peer list at once.
    if (mode == kCreate && direct) StartDirectHost();
    m_session.Host().SessionChanged();
}

// Not called when a link ends: the direct retry still needs mode, requestedSessionName,
// invitedUser and invitedAddress after the disconnect.
void CAppOutlet::ResetSessionFields() {
    state = kNone;
    mode = 0;
    requestedSessionName.clear();
    invitedUser.clear();
    invitedAddress.clear();
    ownUserName.clear();
    collabServerHost.clear();
    sessionForInvite = 0;
    inviting = 0;
    direct = 0;
    joinApproval = 0;
    directTried = 0;
    retryDirect = 0;
}

void CAppOutlet::OnServerAccepted() {
    if (state < kChecking) return;
    CServerOutlet& server = m_session.Server();
    if (mode == kCreate) {
        // The relay accepts a link once; a second 12 means nothing here.
        if (state == kJoined) return;
        server.CreateSession(requestedSessionName);
        sessionName = requestedSessionName;
        OnSessionEstablished();
        // InviteUser refuses unless the state is kJoined, so this comes after
        // OnSessionEstablished. A direct host is left out because StartDirectHost sends its own
        // invitation.
        if (sessionForInvite && !direct) InviteUser(invitedUser, invitedAddress);
    } else if (mode == kInvited) {
        state = kChecking;
        SendVersion(nullptr);
    } else if (mode == kJoinByName) {
        if (state > kAgreed) return;
        // A join by name passes here twice. The first time joinApproval is 0, so the session is
        // asked for by name and joinApproval becomes 1; the next acceptance finds it set and goes
        // on to the version check and the search for an approver.
        if (joinApproval != 0) {
            SendVersion(nullptr);
            m_session.Protocol().joinActive->StartJoinActive();
        } else {
            state = kChecking;
            joinApproval = 1;
            m_session.Host().ShowJoinWait();
            server.JoinSession(requestedSessionName);
        }
    }
    m_session.Host().SessionChanged();
}

// Runs once per session, since kJoined ends a second call. The creator has the state already and
// takes control; anyone else has to query a peer for the initial state.
void CAppOutlet::OnSessionEstablished() {
    if (state == kJoined) return;
    state = kJoined;
    CProtocolOutlet& protocol = m_session.Protocol();
    if (mode == kCreate) {
        initState = 4;
        protocol.control->hasControl = 1;
    } else {
        protocol.init->StartInitQuery(5);
    }
    protocol.colour->StartColourExchange();
    protocol.monitor->StartMonitorExchange();
    m_session.Host().SessionChanged();
    // An invited viewer gets neither message, nor does a creator whose session was made just for
    // an invitation.
    if (mode == kCreate && !sessionForInvite) MessageWith(41264, sessionName);
    else if (mode == kJoinByName) MessageWith(41265, sessionName);
}

// ------------------------------------------------------------------ versions

void CAppOutlet::SendVersion(const int* target) {
    // The text is y or n, the number and a space, so version 4 goes out as "y4 " from a viewer
    // that has agreed or joined, and as "n4 " from one still checking.
    SendWord("version", std::string(state >= kAgreed ? "y" : "n") + std::to_string(kProtocolVersion) + " ", target);
}

void CAppOutlet::OnVersion(const std::string& rest, int sender) {
    if (state != kChecking) return;
    CCollabPeer* peer = m_session.Peers().FindPeer(sender);
    if (!peer) return;
    long number = 0;
    // Only a y counts, so a newcomer is let in by a viewer that has itself agreed, not by another
    // newcomer. versionState becomes 1 for the same version, 2 for a different one and -1 for an n
    // or an unreadable number.
    if (!rest.empty() && rest[0] == 'y' && ReadNumber(std::string_view(rest).substr(1), number)) {
        peerVersion = int(number);
        peer->versionState = number == long(kProtocolVersion) ? 1 : 2;
    } else {
        peer->versionState = -1;
    }
    EvaluateVersions();
}

// The first peer in list order with versionState 1 or 2 decides; others are passed over. With
// states -1 and 1 the second peer settles it; with -1 alone the session is dropped.
void CAppOutlet::EvaluateVersions() {
    if (state != kChecking) return;
    CCollabPeerList& peers = m_session.Peers();
    if (peers.Count() == 0) {
        DropSession(1);
        return;
    }
    for (const auto& peer : peers.Peers()) {
        if (peer->versionState == 1) {
            // Raised before the version is sent, so that the frame says y and peers still checking
            // can agree on the strength of it.
            state = kAgreed;
            SendVersion(nullptr);
            m_session.Connection().ReleasePreSession();
            m_session.Host().SessionChanged();
            return;
        }
        if (peer->versionState == 2) {
            if (mode == kInvited) {
                // Tells the inviter which text to show about its own version: y from 4 upwards, n
                // below. It has to go out before the drop takes the link away.
                SendWord("versionfailed", peerVersion >= 4 ? "y" : "n", nullptr);
                DropSession(1);
            } else if (mode == kJoinByName) {
                MessageWith(41155, std::string(LoadStringText(peerVersion < 4 ? 41070 : 41069)));
                DropSession(0);
            }
            // DropSession clears the peer list this loop walks, so the loop must end here. A
            // creator only stops looking and drops nothing.
            return;
        }
    }
    DropSession(1);
}

// Counts only from the peer whose invitation is out. The reason is shown here, so EndInvitation is
// told not to add its own failure text.
void CAppOutlet::OnVersionFailed(const std::string& rest, int sender) {
    if (!inviting || !invitationSent || sender != invitedPeer) return;
    ShowMessageFormat(std::string(LoadStringText(41156)).c_str(), invitedUser.c_str(),
                      std::string(LoadStringText(rest == "y" ? 41069 : 41070)).c_str());
    EndInvitation(false);
}

bool CAppOutlet::IsVersionFrame(const uint8_t* frame, uint32_t n) {
    const std::string word = FirstWord(frame, n);
    return word == "version" || word == "readversionedpeers";
}

bool CAppOutlet::IsInitDataStart(const uint8_t* frame, uint32_t n) { return FirstWord(frame, n) == "initdatastart"; }

// These are the words OnReceive handles, apart from askinitstate. A set-up word added there
// belongs in this list too if it is to be recognised in a raw frame.
bool CAppOutlet::IsSetupFrame(const uint8_t* frame, uint32_t n) {
    static const char* const kSetup[] = {"version",        "readversionedpeers", "versionfailed",
                                         "invitingmessage", "invitingacceptence", "invitingcancel",
                                         "joinaskforapproval", "joinapproved", "joinedanothersession"};
    const std::string word = FirstWord(frame, n);
    for (const char* setup : kSetup)
        if (word == setup) return true;
    return false;
}

// ------------------------------------------------------------------ initial state

void CAppOutlet::AskInitState(int peer) {
    // 1 means asked, and 2 that the request has come back to this viewer. OnPeerRemoved starts the
    // query again if the asked peer leaves in either stage.
    initState = 1;
    initSourcePeer = peer;
    SendWord("askinitstate", std::to_string(peer) + " ", nullptr, 1);
}

void CAppOutlet::SendInitDataStart() { SendWord("initdatastart", "", nullptr); }

void CAppOutlet::OnAskInitState(const std::string& rest, int sender) {
    long number = 0;
    if (!ReadNumber(rest, number)) return;
    CCollabConnection& connection = m_session.Connection();
    if (sender == myPeerId) {
        // This viewer's own request came back: hold what arrives until the
        // asked peer's initial state is in.
        if (initState != 1) return;
        initState = 2;
        connection.ClearHeld();
        if (connection.Playing())
            connection.PausePlayback();
        else
            connection.SetHolding(true);
        return;
    }
    // The request names one peer, and only that one answers: "7 " is passed over by everyone but
    // peer 7. The asker must also be in the peer list.
    if (number != myPeerId || state != kJoined || !m_session.Peers().FindPeer(sender)) return;
    if (!connection.Capturing()) connection.BeginBatch();
    sendingInitState = 1;
    // The order matters to the receiver: start mark, full state, the frames held meanwhile, then
    // the end mark. They are gathered in a batch that EndBatch addresses to the asker alone.
    SendInitDataStart();
    m_session.Feature().SendFullState();
    connection.ForwardHeldFrames();
    m_session.Feature().SendAppInitEnd();
    sendingInitState = 0;
    connection.EndBatch(&sender);
}

// ------------------------------------------------------------------ invitations

void CAppOutlet::InviteUser(const std::string& user, const std::string& address) {
    // Tested before the kJoined check because a direct host is joined as well and would pass it.
    if (state != kNone && direct) {
        Message(41266);
        return;
    }
    if (state != kJoined) {
        Message(41267);
        return;
    }
    if (inviting) {
        Message(41268);
        return;
    }
    inviting = 1;
    invitedUser = user;
    invitedAddress = address;
    // Answers are matched against invitedPeer and invitationSent, so clearing both keeps a late
    // answer to an earlier invitation from counting for this one.
    invitedPeer = -1;
    invitationSent = 0;
    ICollabSessionHost& host = m_session.Host();
    if (!host.CallingShown()) host.ShowCalling(user);
    // An address that is no host ends the invitation at once rather than
    // leaving it waiting for an answer that never comes.
    if (!m_session.Server().InviteAddress(address)) EndInvitation(true);
}

void CAppOutlet::OnInvitedPeerJoined(int id) {
    if (!inviting) return;
    invitationSent = 1;
    invitedPeer = id;
    if (CCollabPeer* peer = m_session.Peers().FindPeer(id)) peer->name = invitedUser;
    SendInvitation(id);
}

// The y or n flag stands between two fields as a bare character, so OnInvitation has to take it
// off by hand before reading the invited user.
void CAppOutlet::SendInvitation(int peer) {
    SendWord("invitingmessage",
             FieldText(ownUserName) + FieldText(sessionName) + (direct ? "y" : "n") + FieldText(invitedUser), &peer);
}

void CAppOutlet::OnInvitation(std::string_view rest, int sender) {
    // Only a viewer that was connected to, and is not yet in the session,
    // answers an invitation.
    if (mode != kInvited || state < kChecking || state == kJoined) return;
    std::string inviter, name, invited;
    if (!ReadTextField(rest, inviter) || !ReadTextField(rest, name) || rest.empty() ||
        (rest.front() != 'y' && rest.front() != 'n')) {
        DropSession(0);
        return;
    }
    const bool directFlag = rest.front() == 'y';
    rest.remove_prefix(1);
    if (!ReadTextField(rest, invited)) {
        DropSession(0);
        return;
    }
    inviterPeer = sender;
    direct = directFlag ? 1 : 0;
    // The viewer takes the name it was invited under as its own.
    ownUserName = invited;
    if (CCollabPeer* peer = m_session.Peers().FindPeer(sender)) peer->name = inviter;
    std::string text;
    if (!inviter.empty()) text = Format(41066, inviter);
    else if (!sessionName.empty()) text = Format(41067, sessionName);
    else text = std::string(LoadStringText(41068));
    ICollabSessionHost& host = m_session.Host();
    if (host.CalibrationToolOpen()) host.CloseCalibrationTool();
    host.ShowApproval(text);
}

void CAppOutlet::SendInvitationAnswer(bool accept) {
    const int target = inviterPeer;
    SendWord("invitingacceptence", accept ? "y" : "n", &target);
}

// The dialog closes in any case, but only the first OK on a live link counts. The acceptance goes
// out before the held frames run, so their effects can't get ahead of it.
void CAppOutlet::ApprovalOk() {
    m_session.Host().HideApproval();
    if (!m_awaitingApproval || state < kChecking) return;
    m_awaitingApproval = false;
    SendInvitationAnswer(true);
    m_session.Protocol().activated->Announce();
    // What came meanwhile runs now, in its order.
    m_session.Connection().ReleaseApprovalHeld();
}

void CAppOutlet::ApprovalCancel() {
    m_session.Host().HideApproval();
    if (!m_awaitingApproval || state < kChecking) return;
    // The held frames are thrown away unrun, and the refusal is sent while there is still a link
    // to carry it.
    m_session.Connection().DropApprovalHeld();
    SendInvitationAnswer(false);
    DropSession(0);
}

void CAppOutlet::OnInvitationAnswer(const std::string& rest, int sender) {
    if (!inviting || !invitationSent || sender != invitedPeer) return;
    if (rest == "y") {
        // Cleared by hand rather than through EndInvitation, which would drop a session made for
        // this invitation just as it succeeds.
        inviting = 0;
        sessionForInvite = 0;
        MessageWith(41272, invitedUser);
        m_session.Host().HideCalling();
        m_session.Host().SessionChanged();
    } else {
        MessageWith(41273, invitedUser);
        EndInvitation(false);
    }
}

void CAppOutlet::OnJoinedAnotherSession(int sender) {
    if (!inviting || !invitationSent || sender != invitedPeer) return;
    // The text depends on sessionForInvite, which EndInvitation clears, so it is chosen first.
    MessageWith(sessionForInvite ? 41083 : 41084, invitedUser);
    EndInvitation(false);
}

void CAppOutlet::OnInviteFailed(bool alreadyMember) {
    if (!inviting) return;
    if (alreadyMember) {
        MessageWith(41270, invitedUser);
        EndInvitation(false);
    } else if (m_session.Peers().Count() > 0) {
        MessageWith(41271, invitedUser);
        EndInvitation(false);
    } else if (AskTryDirect()) {
        // Must be set before the drop: OnDisconnected runs inside DropSession and reads it to
        // choose between a retry and a plain end.
        retryDirect = 1;
        DropSession(0);
    } else {
        EndInvitation(false);
    }
}

bool CAppOutlet::AskTryDirect() {
    ICollabSessionHost& host = m_session.Host();
    // Nobody vouches for either side of a direct link: it is offered only
    // to a reader who turned it on.
    if (!host.AllowDirect()) return false;
    // Only ResetSessionFields clears directTried, so it outlasts the drop and a direct link is
    // offered once per set-up.
    if (directTried) {
        MessageWith(41260, invitedUser);
        return false;
    }
    return host.AskYesNo(Format(41262, invitedUser), 0);
}

// A session made only for this invitation ends with it; otherwise the session goes on. The cancel
// notice goes out before any drop, and only if an invitation was sent.
void CAppOutlet::CancelInvitation() {
    if (!inviting) return;
    if (invitationSent) SendInvitationCancel();
    if (sessionForInvite) {
        DropSession(0);
    } else {
        m_session.Host().HideCalling();
        inviting = 0;
    }
}

// Sent without a target. That does no harm to members, as the receiver acts on it only when it has
// not joined and the sender is its inviter.
void CAppOutlet::SendInvitationCancel() { SendWord("invitingcancel", "", nullptr); }

void CAppOutlet::EndInvitation(bool showFailure) {
    if (!inviting) return;
    m_session.Host().HideCalling();
    // The name and the drop decision are saved and the flags cleared before DropSession, so a call
    // that arrives during the drop finds no invitation and returns at the top.
    const std::string user = invitedUser;
    const bool drop = sessionForInvite != 0;
    inviting = 0;
    sessionForInvite = 0;
    if (drop) DropSession(0);
    if (showFailure) MessageWith(41269, user);
    m_session.Host().SessionChanged();
}

// ------------------------------------------------------------------ joining by name

void CAppOutlet::OnNoSuchSession() {
    if (mode != kJoinByName || joinApproval == 0) return;
    EndJoinWait(false, Format(41071, requestedSessionName));
}

void CAppOutlet::AskJoinApproval(int approver) {
    // joinApproval is 0 when nothing is pending, 1 while the session or an approver is being
    // sought and 2 once a given member has been asked.
    joinApproval = 2;
    joinApprover = approver;
    SendWord("joinaskforapproval", FieldText(ownUserName), &approver);
}

void CAppOutlet::OnJoinApprovalRequest(std::string_view rest, int sender) {
    // Only a member can let another in.
    if (state != kJoined || !m_session.Peers().FindPeer(sender)) return;
    std::string user;
    // An unreadable name does not refuse the request; the reader is asked with an empty one.
    if (!ReadTextField(rest, user)) user.clear();
    if (CCollabPeer* peer = m_session.Peers().FindPeer(sender)) peer->name = user;
    m_session.Host().ShowJoinRequest(user, sender);
}

void CAppOutlet::AnswerJoinApproval(bool allow, int asker) {
    m_session.Host().CloseJoinRequest(asker);
    SendWord("joinapproved", allow ? "y" : "n", &asker);
}

void CAppOutlet::OnJoinApproved(const std::string& rest, int sender) {
    // Only the member that was asked can answer, and only once, since EndJoinWait sets
    // joinApproval back to 0. Anything but an exact y is a refusal.
    if (joinApproval != 2 || sender != joinApprover) return;
    m_session.Host().HideJoinWait();
    const bool approved = rest == "y";
    if (!approved) Message(41143);
    EndJoinWait(approved, {});
}

// Approval only announces this viewer; it does not change state here. Without approval the session
// is dropped with reason 0, so no quit text follows the one shown.
void CAppOutlet::EndJoinWait(bool approved, const std::string& text) {
    if (!text.empty()) ShowMessage(text);
    joinApproval = 0;
    m_session.Host().HideJoinWait();
    if (approved)
        m_session.Protocol().activated->Announce();
    else
        DropSession(0);
}

// ------------------------------------------------------------------ direct links

bool CAppOutlet::StartDirectHost() {
    if (mode != kCreate || !direct) return false;
    // On a direct link this viewer plays the server's part too: it is peer 0, the partner is
    // always peer 1, and it sends the id, peer list, session name and acceptance itself.
    myPeerId = 0;
    openerPeerId = 0;
    OnServerAccepted();
    inviting = 1;
    invitedPeer = -1;
    invitationSent = 0;
    m_session.Host().ShowCalling(invitedUser);
    CServerOutlet& server = m_session.Server();
    server.SendPeerId();
    server.SendPeerList();
    server.SetSessionName(sessionName);
    server.SendAccepted();
    CCollabPeer& partner = m_session.Peers().AddPeer(1);
    partner.listed = 1;
    partner.name = invitedUser;
    invitationSent = 1;
    invitedPeer = 1;
    SendInvitation(1);
    return true;
}

bool CAppOutlet::ConnectDirect(const std::string& address) {
    CCollabConnection& connection = m_session.Connection();
    if (connection.State() != CQVConnection::kNotConnected) {
        Message(41252);
        return false;
    }
    uint8_t octets[4];
    // Only a numeric IPv4 address is taken; a host name ends in the message.
    if (!ParseIPv4Address(address, octets)) {
        Message(40115);
        return false;
    }
    connection.SetState(CQVConnection::kConnecting);
    SLinkAddress link;
    link.host = address;
    link.port = kDirectPort;
    if (!m_session.Host().ConnectLink(connection, link)) {
        // Puts back the state set above; left at kConnecting, the check at the top would refuse
        // every later attempt.
        connection.SetState(CQVConnection::kNotConnected);
        return false;
    }
    direct = 1;
    directTried = 1;
    return true;
}

// ------------------------------------------------------------------ end

void CAppOutlet::ShowControlHolder() {
    m_session.Peers().SetControlHolder(myPeerId);
    m_session.Host().SessionChanged();
}

// Whatever waited on this peer is restarted or ended: the state query begins anew, the invitation
// fails, and a join request returns to stage 1 to look for another approver. If it was the last
// peer during the version check, EvaluateVersions drops the session.
void CAppOutlet::OnPeerRemoved(int id) {
    CProtocolOutlet& protocol = m_session.Protocol();
    if (initState == 1 || initState == 2) {
        if (id == initSourcePeer) {
            initState = 0;
            protocol.init->StartInitQuery(5);
        }
    }
    if (inviting && invitationSent && id == invitedPeer) EndInvitation(true);
    if (joinApproval == 2 && id == joinApprover) {
        joinApproval = 1;
        protocol.joinActive->StartJoinActive();
    }
    m_session.Host().CloseJoinRequest(id);
    EvaluateVersions();
    m_session.Host().SessionChanged();
}

void CAppOutlet::DropSession(int reason) {
    if (state < kChecking) return;
    dropReason = reason;
    // The members close what this viewer's open brought them.
    m_session.Study().SendCloseSecurity();
    // ResetLink may or may not run OnDisconnected before it returns. If the count goes from 3 to 4
    // the clearing up is done; if it stays 3, it is called here, so it runs in both cases.
    const int downs = m_linkDowns;
    m_session.Connection().ResetLink();
    // Without a link left to close, the set-up ends here all the same.
    if (m_linkDowns == downs) OnDisconnected();
    myPeerId = -1;
    openerPeerId = -1;
}

void CAppOutlet::OnDisconnected() {
    ++m_linkDowns;
    ICollabSessionHost& host = m_session.Host();
    m_awaitingApproval = false;
    host.HideApproval();
    host.HideCalling();
    host.HideJoinWait();
    host.CloseAllJoinRequests();
    // An invited viewer that never got into the session is not told that it ended.
    if (mode == kInvited && state != kJoined) dropReason = 0;
    m_session.Peers().ClearPeers();
    m_session.Protocol().colour->Reset();
    initState = 0;
    if (retryDirect) {
        // Cleared first, so one failure leads to one direct attempt. The early return below keeps
        // kDirectRetry and leaves out the quit text while the new link is being made.
        retryDirect = 0;
        state = kDirectRetry;
        host.ShowCalling(invitedUser);
        if (!ConnectDirect(invitedAddress)) {
            host.HideCalling();
            Message(41263);
            state = kNone;
        }
        host.SessionChanged();
        return;
    }
    state = kNone;
    // DropSession(0) ends silently; reason 1, also the default for a lost link, shows the text.
    if (dropReason) Message(kStrQuit);
    host.SessionChanged();
}
