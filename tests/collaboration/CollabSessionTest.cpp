// Whole sessions between viewers through the relay's own core: creating,
// inviting with the reader's approval, joining by name with a member's
// approval, the initial state, control handed over only by its holder's
// reader, the agreements on monitors and colours, leaving; the direct
// two-member link; and one viewer's answers to crafted frames of its peers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SessionNet.h"
#include "collaboration/SessionOutlets.h"
#include "settings/TextHelpers.h"

namespace {

using namespace collab_test;

constexpr uint32_t kAnn = 0x7F000002, kBea = 0x7F000003, kCid = 0x7F000004;

std::string HandOver(const std::string& who) { return who + " asks for control. Hand it over?"; }

class CollabSessionTest : public ::testing::Test {
protected:
    // Must stay ahead of the viewers: members are initialised in the order they are declared, and
    // the references below come from this net.
    CSessionNet net;
    CNetViewer& ann = net.AddViewer("Ann", kAnn);
    CNetViewer& bea = net.AddViewer("Bea", kBea);
    CNetViewer& cid = net.AddViewer("Cid", kCid);

    // Ann creates "Reading" and invites Bea, who says OK.
    void AnnInvitesBea() {
        net.Create(ann, "Reading");
        net.Pump();
        ann.A().InviteUser("Bea", bea.AddressText());
        net.Pump();
        // A failed ASSERT leaves only this helper and not the test that called it, so a test that
        // depends on Bea being in checks her state again.
        ASSERT_TRUE(bea.approvalShown);
        bea.A().ApprovalOk();
        net.Pump();
    }
};

TEST_F(CollabSessionTest, AnInvitedReaderApprovesEntersWithTheInitialStateAndLeaves) {
    net.Create(ann, "Reading");
    net.Pump();
    EXPECT_EQ(ann.A().state, CAppOutlet::kJoined);
    EXPECT_TRUE(ann.HasMessage("You created collaboration session \"Reading\"."));
    EXPECT_TRUE(ann.S().HoldsControl());

    ann.A().InviteUser("Bea", bea.AddressText());
    net.Pump();
    // The calling window stays up while Bea's reader has not answered; her approval below takes it
    // down and sets inviting back to 0.
    EXPECT_TRUE(ann.callingShown);
    EXPECT_EQ(ann.callingUser, "Bea");
    // Bea's reader is asked; nothing of the session stands on her side yet.
    ASSERT_TRUE(bea.approvalShown);
    EXPECT_EQ(bea.approvalText, "User Ann has invited you to a collaboration session.");
    EXPECT_EQ(bea.A().mode, CAppOutlet::kInvited);
    EXPECT_NE(bea.A().state, CAppOutlet::kJoined);
    EXPECT_TRUE(bea.A().AwaitingApproval());

    bea.A().ApprovalOk();
    net.Pump();
    EXPECT_EQ(bea.A().state, CAppOutlet::kJoined);
    EXPECT_EQ(bea.A().initState, 4) << "the initial state came from Ann and ended";
    EXPECT_EQ(bea.A().initSourcePeer, ann.link);
    EXPECT_TRUE(ann.HasMessage("User Bea joined the collaboration."));
    EXPECT_FALSE(ann.callingShown);
    EXPECT_EQ(ann.A().inviting, 0);
    EXPECT_TRUE(ann.S().HoldsControl());
    EXPECT_FALSE(bea.S().HoldsControl());
    ASSERT_NE(bea.S().Peers().FindActivePeer(ann.link), nullptr);
    ASSERT_NE(ann.S().Peers().FindActivePeer(bea.link), nullptr);
    // The flag is seen from each side: Ann was in before Bea, so Bea notes 1 for Ann and Ann notes
    // 0 for Bea.
    EXPECT_EQ(bea.S().Peers().FindPeer(ann.link)->presentBeforeMe, 1);
    EXPECT_EQ(ann.S().Peers().FindPeer(bea.link)->presentBeforeMe, 0);
    // Colours: the first in takes the first entry, the next the least used.
    EXPECT_EQ(ann.P().colour->myColour, 0);
    EXPECT_EQ(bea.P().colour->myColour, 1);
    EXPECT_EQ(ann.S().Peers().FindPeer(bea.link)->colour, 1);
    EXPECT_EQ(bea.S().Peers().FindPeer(ann.link)->colour, 0);
    EXPECT_FALSE(bea.S().Connection().Holding());

    bea.S().DropSession();
    net.Pump();
    EXPECT_EQ(bea.A().state, CAppOutlet::kNone);
    EXPECT_TRUE(bea.HasMessage("You have quit the collaboration."));
    // A member that leaves is removed from the others' lists altogether, while their own session
    // goes on, even with one member left.
    EXPECT_EQ(ann.S().Peers().FindPeer(bea.link), nullptr);
    EXPECT_EQ(ann.A().state, CAppOutlet::kJoined);
}

TEST_F(CollabSessionTest, CancellingTheApprovalLeavesWithoutAWordAndTellsTheInviter) {
    net.Create(ann, "Reading");
    net.Pump();
    ann.A().InviteUser("Bea", bea.AddressText());
    net.Pump();
    ASSERT_TRUE(bea.approvalShown);
    bea.A().ApprovalCancel();
    net.Pump();
    EXPECT_EQ(bea.A().state, CAppOutlet::kNone);
    // Bea never entered the session, so there is nothing she could have quit and no message is due
    // on her side.
    EXPECT_TRUE(bea.messages.empty());
    EXPECT_TRUE(ann.HasMessage("User Bea refused your invitation."));
    EXPECT_EQ(ann.A().inviting, 0);
    EXPECT_EQ(ann.S().Peers().Count(), 0u);
}

TEST_F(CollabSessionTest, ControlMovesOnlyWhenItsHolderAgrees) {
    AnnInvitesBea();
    ASSERT_EQ(bea.A().state, CAppOutlet::kJoined);

    // Ann's reader says no: control stays with her.
    ann.answer = [](const std::string&) { return false; };
    bea.S().RequestControl();
    // Asking only starts the wait. Either answer ends it, but a refusal leaves control where it
    // was.
    EXPECT_TRUE(bea.S().IsControlRequestPending());
    net.Pump();
    ASSERT_EQ(ann.questions.size(), 1u);
    EXPECT_EQ(ann.questions[0], HandOver("Bea"));
    EXPECT_EQ(ann.questionTimeouts[0], 30000) << "the question answers itself No after 30 s";
    EXPECT_FALSE(bea.S().IsControlRequestPending());
    EXPECT_FALSE(bea.S().HoldsControl());
    EXPECT_TRUE(ann.S().HoldsControl());

    // Yes: Bea holds it, and Ann sees her as the holder.
    ann.answer = [](const std::string&) { return true; };
    bea.S().RequestControl();
    net.Pump();
    EXPECT_TRUE(bea.S().HoldsControl());
    EXPECT_FALSE(ann.S().HoldsControl());
    // Each viewer keeps its own picture of who holds control, so a handover has to be checked on
    // both sides: Ann's entry for Bea is 1 and Bea's entry for Ann is 0.
    EXPECT_EQ(ann.S().Peers().FindPeer(bea.link)->hasControl, 1);
    EXPECT_EQ(bea.S().Peers().FindPeer(ann.link)->hasControl, 0);
}

TEST_F(CollabSessionTest, AWaitForControlEndsAfterThirtyFiveSeconds) {
    AnnInvitesBea();
    bea.S().RequestControl();
    // Ann's answer has not come (nothing pumped).
    bea.now = 34999;
    EXPECT_TRUE(bea.S().IsControlRequestPending());
    bea.now = 35000;
    EXPECT_FALSE(bea.S().IsControlRequestPending());
    EXPECT_FALSE(bea.S().HoldsControl());
}

TEST_F(CollabSessionTest, AControlAnnouncementNobodyGrantedDoesNotTakeItFromTheHolder) {
    AnnInvitesBea();
    // Bea says she holds control without having asked.
    Bytes frames;
    // The record's arguments are the object, whether it asks, whether the object is known, the
    // exchange's counter and the value. This one claims control, object 0, with no request behind
    // it.
    Frame(frames, 6, Record(0, false, true, 0, {4}));
    Bytes packet;
    Int(packet, int32_t(frames.size() + 4));
    Int(packet, bea.link);
    packet.insert(packet.end(), frames.begin(), frames.end());
    // Handed straight to Ann, past Bea's own viewer, which would not have sent it in this state.
    CSessionNet::Deliver(ann, packet);
    net.Pump();
    EXPECT_TRUE(ann.S().HoldsControl());
    EXPECT_EQ(ann.S().Peers().FindPeer(bea.link)->hasControl, 0);
}

TEST_F(CollabSessionTest, AThirdReaderJoinsByNameWithAMembersApproval) {
    AnnInvitesBea();
    net.Join(cid, "Reading");
    net.Pump();
    EXPECT_TRUE(cid.joinWaitShown);
    // Ann (the first active member) is asked.
    ASSERT_EQ(ann.joinRequests.count(cid.link), 1u);
    EXPECT_EQ(ann.joinRequests[cid.link], "Cid");
    // Just one member is asked about a joiner; Bea must not see a second request for the same
    // decision.
    EXPECT_TRUE(bea.joinRequests.empty());
    ann.A().AnswerJoinApproval(true, cid.link);
    net.Pump();
    EXPECT_FALSE(cid.joinWaitShown);
    EXPECT_EQ(cid.A().state, CAppOutlet::kJoined);
    EXPECT_EQ(cid.A().initState, 4);
    EXPECT_TRUE(cid.HasMessage("You joined collaboration session \"Reading\"."));
    EXPECT_NE(bea.S().Peers().FindActivePeer(cid.link), nullptr);
    EXPECT_NE(ann.S().Peers().FindActivePeer(cid.link), nullptr);
    // The third takes the colour neither of the others has.
    EXPECT_EQ(cid.P().colour->myColour, 2);
}

TEST_F(CollabSessionTest, ARefusedJoinSeesWhyAndNoQuitMessage) {
    AnnInvitesBea();
    net.Join(cid, "Reading");
    net.Pump();
    ASSERT_EQ(ann.joinRequests.count(cid.link), 1u);
    ann.A().AnswerJoinApproval(false, cid.link);
    net.Pump();
    EXPECT_TRUE(cid.HasMessage("You are not allowed to join this collaboration session."));
    // The refused viewer goes through leaving too, but it is told the reason alone and not also
    // that it quit.
    EXPECT_FALSE(cid.HasMessage("You have quit the collaboration."));
    EXPECT_EQ(cid.A().state, CAppOutlet::kNone);
    EXPECT_FALSE(cid.joinWaitShown);
    EXPECT_EQ(ann.S().Peers().FindPeer(cid.link), nullptr);
}

TEST_F(CollabSessionTest, JoiningASessionThatDoesNotExistSaysSo) {
    net.Join(cid, "Nowhere");
    net.Pump();
    EXPECT_TRUE(cid.HasMessage("There is no session called \"Nowhere\" on this server."));
    EXPECT_EQ(cid.A().state, CAppOutlet::kNone);
}

TEST_F(CollabSessionTest, OfTwoRequestsAtOnceTheHigherPeerIdWins) {
    AnnInvitesBea();
    net.Join(cid, "Reading");
    net.Pump();
    ann.A().AnswerJoinApproval(true, cid.link);
    net.Pump();
    ASSERT_EQ(cid.A().state, CAppOutlet::kJoined);
    ASSERT_LT(bea.link, cid.link);
    ann.answer = [](const std::string&) { return true; };
    // Both requests are made before anything is pumped, so neither viewer knows of the other's
    // when it asks. The ids decide, which lets all three viewers reach the same result without a
    // further round.
    bea.S().RequestControl();
    cid.S().RequestControl();
    net.Pump();
    EXPECT_TRUE(cid.S().HoldsControl());
    EXPECT_FALSE(bea.S().HoldsControl());
    EXPECT_FALSE(ann.S().HoldsControl());
    EXPECT_FALSE(bea.S().IsControlRequestPending());
    // Ann and Bea must both name Cid as the holder; if one of them did not, two viewers could act
    // on different holders.
    for (CNetViewer* viewer : {&ann, &bea})
        EXPECT_EQ(viewer->S().Peers().FindPeer(cid.link)->hasControl, 1) << viewer->name;
}

TEST_F(CollabSessionTest, TheSessionSharesTheSmallestMonitorCount) {
    ann.monitors = 2;
    bea.monitors = 3;
    cid.monitors = 1;
    AnnInvitesBea();
    // The smaller of 2 and 3. When Cid enters with a single monitor the count is agreed anew, and
    // those already in go down to 1 with it.
    EXPECT_EQ(bea.P().monitor->sharedMonitorCount, 2);
    EXPECT_EQ(ann.P().monitor->sharedMonitorCount, 2);
    net.Join(cid, "Reading");
    net.Pump();
    ann.A().AnswerJoinApproval(true, cid.link);
    net.Pump();
    for (CNetViewer* viewer : {&ann, &bea, &cid}) EXPECT_EQ(viewer->P().monitor->sharedMonitorCount, 1) << viewer->name;
}

TEST_F(CollabSessionTest, InvitationsRefusedByTheStateTheViewerIsIn) {
    // Before the session stands.
    ann.A().InviteUser("Bea", bea.AddressText());
    EXPECT_TRUE(ann.HasMessage("You only can invite others when you completed building the connection."));
    EXPECT_EQ(ann.A().inviting, 0);

    // While an invitation is under way; the first goes on untouched.
    net.Create(ann, "Reading");
    net.Pump();
    bea.reachableByRelay = true;
    ann.A().InviteUser("Bea", bea.AddressText());
    // Sent before any Pump, so Bea's invitation is still open. The refusal must leave invitedUser
    // and the exchange with Bea as they were.
    ann.A().InviteUser("Cid", cid.AddressText());
    EXPECT_TRUE(ann.HasMessage("You already started to invite another user, cannot invite a new user until the "
                               "current invitation terminates."));
    EXPECT_EQ(ann.A().invitedUser, "Bea");
    net.Pump();
    EXPECT_TRUE(bea.approvalShown);
    EXPECT_FALSE(cid.approvalShown);

    // An address that is no host ends the invitation at once.
    bea.A().ApprovalOk();
    net.Pump();
    // 300 does not fit into one part of an IPv4 address, so the invitation fails inside the call,
    // with no Pump, and inviting is 0 again for the next one.
    ann.A().InviteUser("Dee", "300.0.0.1");
    EXPECT_TRUE(ann.HasMessage("Could not invite user Dee."));
    EXPECT_EQ(ann.A().inviting, 0);
}

TEST_F(CollabSessionTest, AnUnreachableUserWithoutDirectLinksEndsTheInvitation) {
    bea.reachableByRelay = false;
    // Set before Create, so the session is made for this invitation. That is why its failure also
    // ends the session, unlike a refused invitation in a session that already stood.
    ann.inviteUser = "Bea";
    ann.inviteAddress = bea.AddressText();
    net.Create(ann, "Reading");
    net.Pump();
    // Nobody turned direct links on: the question is not asked.
    EXPECT_TRUE(ann.questions.empty());
    EXPECT_EQ(ann.A().inviting, 0);
    EXPECT_EQ(ann.A().state, CAppOutlet::kNone) << "a session made only for the invitation ends with it";
}

TEST_F(CollabSessionTest, ADirectPairIsZeroAndOneAndRefusesAThirdInvitation) {
    bea.reachableByRelay = false;
    // A direct link takes three things: the setting on both machines and a yes from Ann's reader
    // to the question checked below.
    ann.allowDirect = bea.allowDirect = true;
    ann.answer = [](const std::string&) { return true; };
    ann.inviteUser = "Bea";
    ann.inviteAddress = bea.AddressText();
    net.Create(ann, "Reading");
    net.Pump();
    ASSERT_EQ(ann.questions.size(), 1u);
    EXPECT_EQ(ann.questions[0],
              "Could not create collaboration, because the server could not establish connection with user Bea.\n"
              "Try connecting directly? (for a two-member collaboration)");
    ASSERT_TRUE(bea.approvalShown);
    EXPECT_EQ(ann.A().direct, 1);
    EXPECT_EQ(bea.A().direct, 1);
    bea.A().ApprovalOk();
    net.Pump();
    // The inviter is 0 and the partner 1, with no relay between them to give out ids.
    EXPECT_EQ(ann.A().myPeerId, 0);
    EXPECT_EQ(bea.A().myPeerId, 1);
    EXPECT_EQ(ann.A().state, CAppOutlet::kJoined);
    EXPECT_EQ(bea.A().state, CAppOutlet::kJoined);
    EXPECT_EQ(bea.A().initState, 4);
    EXPECT_TRUE(ann.HasMessage("User Bea joined the collaboration."));

    // Refused within the call, so no Pump is needed and Cid never sees a window.
    ann.A().InviteUser("Cid", cid.AddressText());
    EXPECT_TRUE(ann.HasMessage("This is a two-member collaboration, you cannot invite other users."));
    EXPECT_FALSE(cid.approvalShown);
}

TEST_F(CollabSessionTest, ADirectLinkNeedsThePartnersConsentToo) {
    bea.reachableByRelay = false;
    ann.allowDirect = true;  // Bea's reader did not turn direct links on
    ann.answer = [](const std::string&) { return true; };
    ann.inviteUser = "Bea";
    ann.inviteAddress = bea.AddressText();
    net.Create(ann, "Reading");
    net.Pump();
    // Ann's reader agreed, but Bea's setting is off, so the attempt fails before Bea's reader is
    // shown anything.
    EXPECT_TRUE(ann.HasMessage("Could not connect directly either."));
    EXPECT_EQ(ann.A().state, CAppOutlet::kNone);
    EXPECT_FALSE(bea.approvalShown);
}

}  // namespace

namespace {

using namespace collab_test;

struct SSent {
    int target;  // -1: to all
    uint8_t outlet;
    Bytes body;
};

// One viewer whose peers are the test: what it sends is read back, what
// its peers say is handed to it as the relay would.
class LoneViewerTest : public ::testing::Test {
protected:
    CSessionNet net;
    CNetViewer& me = net.AddViewer("Lone", 0x7F000009);

    // Brings the viewer into a session in the order it expects: prepared, connecting, tap
    // attached, link up, then its own id. A joining viewer gets its peers in one list (36)
    // followed by a second 12, while a creator hears of each one as it enters (33).
    void Start(int mode, int myId, std::vector<int32_t> peers) {
        me.A().Prepare(mode, "Reading", "Lone", "relay");
        me.S().Connection().SetState(CQVConnection::kConnecting);
        ASSERT_TRUE(me.S().Connection().AttachTap(&me));
        me.S().Connection().LinkUpFromTap(1);
        Server({12});
        Bytes id{10};
        Int(id, myId);
        Server(id);
        if (mode == CAppOutlet::kJoinByName) {
            Bytes list{36};
            for (int32_t peer : peers) Int(list, peer);
            Server(list);
            Server({12});
        } else {
            for (int32_t peer : peers) {
                Bytes joined{33};
                Int(joined, peer);
                Server(joined);
            }
        }
    }
    void Server(const Bytes& command) { From(qvrelay::kRelaySender, 255, command); }
    // The sender id is whatever the test passes, so it can speak for the relay, for a peer or even
    // under the viewer's own id.
    void From(int32_t sender, uint8_t outlet, const Bytes& body) {
        Bytes frames;
        Frame(frames, outlet, body);
        Bytes packet;
        Int(packet, int32_t(frames.size() + 4));
        Int(packet, sender);
        packet.insert(packet.end(), frames.begin(), frames.end());
        CSessionNet::Deliver(me, packet);
    }
    // What left since the last call, frames relayed to one peer unwrapped.
    std::vector<SSent> Sent() {
        std::vector<SSent> out;
        for (const Bytes& frame : me.sent) Walk(frame.data() + 8, frame.size() - 8, -1, out);
        // Emptied on each call, so a test can call Sent() just to drop the frames of its set-up
        // and then count what one packet brings.
        me.sent.clear();
        return out;
    }
    static void Walk(const uint8_t* p, size_t n, int target, std::vector<SSent>& out) {
        size_t at = 0;
        // A frame is one byte of outlet, four of length and the body. Five bytes or fewer left
        // cannot hold a header and a body, so the walk ends there.
        while (n - at > 5) {
            const uint8_t id = p[at];
            const uint32_t length = uint32_t(ReadInt(p + at + 1));
            const uint8_t* body = p + at + 5;
            at += 5 + length;
            // Command 160 wraps frames for one peer: the command byte, the target's id in the next
            // four, and the inner frames from byte 13. An outer length of 33 thus holds 20 bytes
            // of them, which are walked again with that target.
            if (id == 255 && length > 13 && body[0] == 160)
                Walk(body + 13, length - 13, ReadInt(body + 1), out);
            else
                out.push_back({target, id, Bytes(body, body + length)});
        }
    }
    static std::string Word(const Bytes& body) {
        std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
        std::string word;
        return ReadTextField(text, word) ? word : std::string();
    }
};

TEST_F(LoneViewerTest, AJoiningViewerTakesTheVersionItIsToldOrLeaves) {
    struct SCase {
        std::string announced;
        int mode;
        int state;
        std::string message;  // empty: none
    };
    // The viewer's own version is 3: y3 matches, y4 means the others are newer and y2 that they
    // are older. The same y4 gives a message to a joiner and none to an invited viewer.
    const SCase cases[] = {
        {"y3 ", CAppOutlet::kJoinByName, CAppOutlet::kAgreed, ""},
        {"y4 ", CAppOutlet::kJoinByName, CAppOutlet::kNone,
         "You cannot join this collaboration session, because your\nCorvane PACS Viewer is incompatible (of a less "
         "version) with that of the other members."},
        {"y2 ", CAppOutlet::kJoinByName, CAppOutlet::kNone,
         "You cannot join this collaboration session, because your\nCorvane PACS Viewer is incompatible (of a bigger "
         "version) with that of the other members."},
        {"n", CAppOutlet::kJoinByName, CAppOutlet::kNone, "You have quit the collaboration."},
        {"y3 ", CAppOutlet::kInvited, CAppOutlet::kAgreed, ""},
        // The session of an invited viewer never stood: it leaves in silence.
        {"y4 ", CAppOutlet::kInvited, CAppOutlet::kNone, ""},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.announced + " mode " + std::to_string(c.mode));
        // A net of its own for each case, because a case that ends in kNone or kAgreed would leave
        // its state and messages to the next.
        CSessionNet local;
        CNetViewer& viewer = local.AddViewer("Lone", 0x7F000009);
        ASSERT_TRUE(viewer.S().Connection().AttachTap(&viewer));
        if (c.mode == CAppOutlet::kJoinByName) viewer.A().Prepare(c.mode, "Reading", "Lone", "relay");
        viewer.S().Connection().LinkUpFromTap(c.mode == CAppOutlet::kInvited ? 0 : 1);
        auto server = [&](const Bytes& command) {
            Bytes frames;
            Frame(frames, 255, command);
            Bytes packet;
            Int(packet, int32_t(frames.size() + 4));
            Int(packet, -1);
            packet.insert(packet.end(), frames.begin(), frames.end());
            CSessionNet::Deliver(viewer, packet);
        };
        Bytes list{36};
        // Peer 7 is listed so that there is a version to wait for; the viewer stays in kChecking
        // until it arrives.
        Int(list, 7);
        server(list);
        server({12});
        if (c.mode == CAppOutlet::kJoinByName) server({12});
        ASSERT_EQ(viewer.A().state, CAppOutlet::kChecking);
        // A frame of another outlet waits for the versions.
        Bytes packet, frames;
        Frame(frames, 3, Command("version", c.announced));
        Int(packet, int32_t(frames.size() + 4));
        Int(packet, 7);
        packet.insert(packet.end(), frames.begin(), frames.end());
        CSessionNet::Deliver(viewer, packet);
        EXPECT_EQ(viewer.A().state, c.state);
        if (c.message.empty())
            EXPECT_TRUE(viewer.messages.empty()) << viewer.messages.front();
        else
            EXPECT_TRUE(viewer.HasMessage(c.message));
    }
}

TEST_F(LoneViewerTest, TheMemberAskedForApprovalIsTheOpenerItWasToldOfWhateverItsId) {
    struct SCase {
        Bytes value;
        int opener;
        int approver;
    };
    // 300 & 0x7F is 44, so the first byte is 0xAC and the four bytes of 300 follow. An id up to
    // 127 needs the first byte alone: 0x85 is 5.
    Bytes whole{uint8_t(0x80 | (300 & 0x7F))};
    Int(whole, 300);
    // All seven low bits set announce an id that follows in full, here -1 for nobody.
    Bytes unknown{0xFF};
    Int(unknown, -1);
    const SCase cases[] = {
        {{0x85}, 5, 7},      // one byte: the low seven bits; 5 is no peer here
        {whole, 300, 300},   // above 127: the whole id follows
        {unknown, -1, 7},    // nobody opened a study: the member that answered
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.opener);
        CSessionNet local;
        CNetViewer& viewer = local.AddViewer("Lone", 0x7F000009);
        ASSERT_TRUE(viewer.S().Connection().AttachTap(&viewer));
        viewer.A().Prepare(CAppOutlet::kJoinByName, "Reading", "Lone", "relay");
        viewer.S().Connection().LinkUpFromTap(1);
        auto from = [&](int32_t sender, uint8_t outlet, const Bytes& body) {
            Bytes frames, packet;
            Frame(frames, outlet, body);
            Int(packet, int32_t(frames.size() + 4));
            Int(packet, sender);
            packet.insert(packet.end(), frames.begin(), frames.end());
            CSessionNet::Deliver(viewer, packet);
        };
        Bytes list{36};
        Int(list, 7);
        Int(list, 300);
        from(-1, 255, list);
        from(-1, 255, {12});
        from(-1, 255, {12});
        // The viewer's question to the members must be out already, since its counter is needed
        // for the answer below.
        ASSERT_EQ(viewer.P().joinActive->asking, 1);
        // The members' versions come first; until then nothing else runs.
        from(7, 3, Command("version", "y3 "));
        ASSERT_EQ(viewer.A().state, CAppOutlet::kAgreed);
        viewer.sent.clear();
        // The answer carries the counter of the question now open, which ties it to this exchange.
        // Peer 7 sends it, so 7 is the one to fall back on when the opener is not a peer.
        from(7, 6, Record(5, false, true, viewer.P().joinActive->counter, c.value));
        EXPECT_EQ(viewer.A().openerPeerId, c.opener);
        EXPECT_EQ(viewer.A().joinApproval, 2);
        EXPECT_EQ(viewer.A().joinApprover, c.approver);
        std::vector<SSent> sent;
        for (const Bytes& frame : viewer.sent) Walk(frame.data() + 8, frame.size() - 8, -1, sent);
        // One request goes out, to the approver alone; asking several members could bring answers
        // that differ.
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].target, c.approver);
        EXPECT_EQ(Word(sent[0].body), "joinaskforapproval");
    }
}

TEST_F(LoneViewerTest, AMemberTellsAJoinerTheWholeOpenerId) {
    Start(CAppOutlet::kCreate, 4, {7});
    me.A().openerPeerId = 300;
    // Drops what the viewer sent while it was set up, so that the two frames counted below are its
    // reply.
    Sent();
    From(7, 6, Record(5, true, true, 11, {0}));
    const auto sent = Sent();
    // The question gets two records under its counter 11: first the opener's id, then the closing
    // value 1. For 300 the first must hold the whole id and not just its low seven bits, 44.
    ASSERT_EQ(sent.size(), 2u);
    Bytes expected{uint8_t(0x80 | (300 & 0x7F))};
    Int(expected, 300);
    EXPECT_EQ(sent[0].target, 7);
    EXPECT_EQ(sent[0].body, Record(5, false, true, 11, expected));
    EXPECT_EQ(sent[1].body, Record(5, false, true, 11, {1}));
}

TEST_F(LoneViewerTest, RecordsOfUnknownObjectsAndShortRecords) {
    Start(CAppOutlet::kCreate, 4, {7});
    Sent();
    From(7, 6, Record(9, true, true, 42, {0}));
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].target, 7);
    // The reply repeats the object and the counter, so the asker can tell which of its questions
    // will get no real answer.
    EXPECT_EQ(sent[0].body, Record(9, false, false, 42, {}));
    // An answer about an unknown object gets no reply. If it did, two viewers could go on
    // answering each other without end.
    From(7, 6, Record(9, false, true, 42, {0}));
    EXPECT_TRUE(Sent().empty());
    // 2 to 6 bytes for a known object: nothing is read past them.
    for (size_t n = 2; n <= 6; ++n) {
        Bytes record = Record(0, true, true, 3, {0});
        record.resize(n);
        From(7, 6, record);
    }
    EXPECT_TRUE(Sent().empty());
    EXPECT_TRUE(me.questions.empty());
}

TEST_F(LoneViewerTest, TheHolderRefusesControlWhilePlayingBackAndCountsUnknownAsRefusal) {
    Start(CAppOutlet::kCreate, 4, {7});
    // Set by hand because the test skips the peer's activation.
    me.S().Peers().FindPeer(7)->active = 1;
    ASSERT_TRUE(me.S().HoldsControl());
    // During playback the holder refuses with value 2 at once, without putting a question to the
    // reader.
    me.A().playbackCount = 1;
    Sent();
    From(7, 6, Record(0, true, true, 5, {0}));
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].body, Record(0, false, true, 5, {2}));
    EXPECT_TRUE(me.questions.empty());
    EXPECT_TRUE(me.S().HoldsControl());

    // A viewer asking a peer without the object: the "unknown" is no grant.
    me.A().playbackCount = 0;
    me.P().control->hasControl = 0;
    me.S().RequestControl();
    // Read after RequestControl, so that it is the number of the request now open; the unknown
    // reply and the late grant both carry it.
    const int counter = me.P().control->counter;
    From(7, 6, Record(0, false, false, counter, {}));
    EXPECT_FALSE(me.S().HoldsControl());
    EXPECT_FALSE(me.S().IsControlRequestPending());
    // A grant of an old request changes nothing either.
    From(7, 6, Record(0, false, true, counter, {1}));
    EXPECT_FALSE(me.S().HoldsControl());
}

TEST_F(LoneViewerTest, AnActivationInThisViewersOwnNameThatItNeverSentLetsNobodyIn) {
    // Invited over a direct link: nobody stamps the partner's frames.
    me.S().Connection().SetState(CQVConnection::kConnecting);
    ASSERT_TRUE(me.S().Connection().AttachTap(&me));
    me.S().Connection().LinkUpFromTap(0);
    Bytes id{10}, list{36};
    // This viewer is 1 and its partner 0, as on a direct link; the sender id 1 used below is
    // therefore its own.
    Int(id, 1);
    Int(list, 0);
    Server(id);
    Server(list);
    Server({12});
    From(0, 3, Command("version", "y3 "));
    From(0, 3, Command("invitingmessage", "3 Ann7 Readingy3 Bea"));
    ASSERT_TRUE(me.A().AwaitingApproval());
    // The partner writes this viewer's id on "its own" final announcement.
    for (int counter : {0, 1, me.P().activated->counter})
        From(1, 6, Record(4, false, true, counter, {1}));
    EXPECT_NE(me.A().state, CAppOutlet::kJoined);
    EXPECT_TRUE(me.A().AwaitingApproval());
}

TEST_F(LoneViewerTest, ColoursAndMonitorsOfAnswersThatDoNotCount) {
    Start(CAppOutlet::kCreate, 4, {7, 8});
    for (int id : {7, 8}) me.S().Peers().FindPeer(id)->active = 1;
    me.monitors = 2;
    // From here an answer is awaited from both active peers; negotiating stays 1 until each has
    // given one that counts.
    me.P().monitor->StartMonitorExchange();
    const int counter = me.P().monitor->counter;
    Bytes zero{1}, three{1};
    Int(zero, 0);
    Int(three, 3);
    From(7, 6, Record(1, false, true, counter, zero));   // no monitors: not counted
    EXPECT_EQ(me.P().monitor->negotiating, 1);
    // The counter is one behind, so this 3 belongs to an earlier exchange and must not stand for
    // peer 8's answer.
    From(8, 6, Record(1, false, true, counter - 1, three));  // an old exchange's answer
    EXPECT_EQ(me.P().monitor->negotiating, 1);
    From(8, 6, Record(1, false, true, counter, three));
    EXPECT_EQ(me.P().monitor->negotiating, 0);
    // The smaller of this viewer's 2 and peer 8's 3. Had peer 7's 0 been taken into the minimum,
    // the result would be 0.
    EXPECT_EQ(me.P().monitor->sharedMonitorCount, 2);

    // Without a colour of its own the viewer blocks no entry: entry 0 is free at first, and once
    // peer 7 has it entry 1 is the least used.
    me.P().colour->myColour = -1;
    EXPECT_EQ(me.P().colour->LeastUsedColour(), 0);
    me.S().Peers().FindPeer(7)->colour = 0;
    EXPECT_EQ(me.P().colour->LeastUsedColour(), 1);
    EXPECT_EQ(CProtocolColor::FindColourByName("greenblue"), 6);
    // A name that matches no entry as written gives -1, which cannot be mistaken for an index, as
    // 0 is a valid colour.
    EXPECT_EQ(CProtocolColor::FindColourByName("Green"), -1);
}

}  // namespace
