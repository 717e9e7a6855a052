// Which viewer of a shared session is its host: the one that created it,
// never one that was invited or joined it by name.
#include <gtest/gtest.h>

#include "SessionNet.h"

namespace {

using namespace collab_test;

TEST(SessionHostTest, OnlyTheViewerThatCreatedTheSessionIsItsHost) {
    CSessionNet net;
    CNetViewer& ann = net.AddViewer("Ann", 0x7F000002);
    CNetViewer& bea = net.AddViewer("Bea", 0x7F000003);
    CNetViewer& cid = net.AddViewer("Cid", 0x7F000004);
    net.Create(ann, "Reading");
    net.Pump();
    ann.A().InviteUser("Bea", bea.AddressText());
    net.Pump();
    ASSERT_TRUE(bea.approvalShown);
    bea.A().ApprovalOk();
    net.Pump();
    net.Join(cid, "Reading");
    net.Pump();
    ann.A().AnswerJoinApproval(true, cid.link);
    net.Pump();
    ASSERT_EQ(bea.A().state, CAppOutlet::kJoined);
    ASSERT_EQ(cid.A().state, CAppOutlet::kJoined);
    EXPECT_TRUE(ann.S().IsSessionHost());
    EXPECT_FALSE(bea.S().IsSessionHost()) << "invited";
    EXPECT_FALSE(cid.S().IsSessionHost()) << "joined by name";
    EXPECT_TRUE(bea.S().HasPeers());
    EXPECT_TRUE(cid.S().HasPeers());
}

}  // namespace
