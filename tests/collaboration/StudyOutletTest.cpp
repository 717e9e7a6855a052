// The study outlet: the descriptor a launch text becomes, the launch text a
// member makes of it (addresses moved to the relay's host, only the archive
// the member is signed in to, always the member's own session), and opens,
// closes and "closesecurity" between viewers through the relay's core.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "SessionNet.h"
#include "collaboration/SessionBookmarks.h"
#include "collaboration/SessionOutlets.h"
#include "collaboration/StudyOutlet.h"
#include "platform/Registry.h"
#include "settings/TextHelpers.h"

namespace {

using namespace collab_test;

constexpr uint32_t kAnn = 0x7F000002, kBea = 0x7F000003, kCid = 0x7F000004;

// ------------------------------------------------------------ descriptors

struct SWriteCase {
    const char* name;
    std::string launch;
    std::string collabHost;
    std::string descriptor;
};

TEST(OpenDescriptor, TheLiveFormOfLaunchTexts) {
    // The input names a session and a user on purpose: their absence from the output is then a
    // result and not an accident of the data.
    const std::string head = "#Host: http://pacs:8080\r\n#FrameRequest: /f?\r\n#SessionID: S-ann\r\n#UserName: ann\r\n"
                             "#Compression: J2K\r\n#MultiPart: Yes\r\n";
    // Compression comes first here though it follows Host in head, so the writer sets its own
    // order of keys and does not copy that of the launch text.
    const std::string headOut = "# Compression: J2K\r\n# Host: http://pacs:8080\r\n# FrameRequest: /f?\r\n# MultiPart: Yes\r\n";
    // A PackedNo ends a study's block. In the third row the SourceStudyURL stands after PackedNo
    // 1, so it is kept for the block that PackedNo 2 ends, and is written there between StudyURL
    // and PackedNo. In the second row no PackedNo ends a block, and f=2 does not go at all. In the
    // marked row MainStudy is read after StudyURL but written before it.
    const std::vector<SWriteCase> cases = {
        {"two studies, each ending with its PackedNo, give two blocks",
         head + "#StudyURL: http://pacs:8080/s?f=1\r\n#PackedNo: 1\r\n#Modality: MR\r\n#StudyURL: http://pacs:8080/s?f=2\r\n#PackedNo: 2\r\n",
         "",
         headOut + "# Packed: http://pacs:8080/s?f=1\r\n# StudyURL: http://pacs:8080/s?f=1\r\n# PackedNo: 1\r\n"
                   "# Modality: MR\r\n# Packed: http://pacs:8080/s?f=2\r\n# StudyURL: http://pacs:8080/s?f=2\r\n# PackedNo: 2\r\n"},
        {"without PackedNo only the first study goes",
         head + "#StudyURL: http://pacs:8080/s?f=1\r\n#StudyURL: http://pacs:8080/s?f=2\r\n", "",
         headOut + "# Packed: http://pacs:8080/s?f=1\r\n# StudyURL: http://pacs:8080/s?f=1\r\n"},
        {"a SourceStudyURL after the PackedNo belongs to the next study",
         head + "#StudyURL: http://pacs:8080/s?f=1\r\n#PackedNo: 1\r\n#SourceStudyURL: http://pacs:8080/src\r\n"
                "#SourcePackedNo: 4\r\n#StudyURL: http://pacs:8080/s?f=2\r\n#PackedNo: 2\r\n",
         "",
         headOut + "# Packed: http://pacs:8080/s?f=1\r\n# StudyURL: http://pacs:8080/s?f=1\r\n# PackedNo: 1\r\n"
                   "# Packed: http://pacs:8080/s?f=2\r\n# StudyURL: http://pacs:8080/s?f=2\r\n"
                   "# SourceStudyURL: http://pacs:8080/src\r\n# SourcePackedNo: 4\r\n# PackedNo: 2\r\n"},
        {"Packed without StudyURL gives both lines the packed address",
         head + "#Packed: http://pacs:8080/p?f=9\r\n#PackedNo: 1\r\n", "",
         headOut + "# Packed: http://pacs:8080/p?f=9\r\n# StudyURL: http://pacs:8080/p?f=9\r\n# PackedNo: 1\r\n"},
        {"a study on the relay's host is marked",
         head + "#StudyURL: http://pacs:8080/s?f=1\r\n#MainStudy: 1\r\n#PackedNo: 1\r\n", "pacs",
         headOut + "# isCollabServer: true\r\n# Packed: http://pacs:8080/s?f=1\r\n# MainStudy: 1\r\n"
                   "# StudyURL: http://pacs:8080/s?f=1\r\n# PackedNo: 1\r\n"},
        {"no study address: no block", head, "", headOut},
    };
    for (const SWriteCase& c : cases) {
        const std::string descriptor = WriteOpenDescriptor(c.launch, false, c.collabHost);
        EXPECT_EQ(descriptor, c.descriptor) << c.name;
        // No expected text holds either word, so these two checks matter when a row is edited: an
        // expectation that lets a session or user line in still fails here.
        EXPECT_EQ(descriptor.find("SessionID"), std::string::npos) << c.name << ": no session travels";
        EXPECT_EQ(descriptor.find("UserName"), std::string::npos) << c.name;
    }
}

// The archive that the fake hosts below report too, so all three viewers are signed in to the same
// one. Port 80 is the default of http: an address without a port and one with :80 both belong to
// it.
const SStudyArchive kArchive{"http", "pacs", 80};

struct SReadCase {
    const char* name;
    std::string descriptor;
    // Given per row because one case needs an archive on https 8443; the others use kArchive.
    SStudyArchive archive;
    // The study line the member reads, or "" when the open is refused.
    std::string studyLine;
};

// A marked address is judged after its move. In the marked rows "inside" becomes "pacs" and only
// then is compared with the archive, while the same host without the mark is refused. The rows
// after these put a foreign host into one address key at a time, beside a good StudyURL, to show
// that a single foreign address refuses the whole open.
TEST(OpenDescriptor, AMemberMovesStudiesToTheRelaysHostAndOpensOnlyItsOwnArchive) {
    const std::string marked = "# isCollabServer: true\r\n";
    const std::vector<SReadCase> cases = {
        {"https on 443 with an archive on http 80: the archive's scheme, no port",
         marked + "# StudyURL: https://inside:443/s?f=1\r\n", kArchive, "# StudyURL: http://pacs/s?f=1\r\n"},
        {"https with its port implied", marked + "# StudyURL: https://inside/s?f=1\r\n", kArchive,
         "# StudyURL: http://pacs/s?f=1\r\n"},
        {"https on another port keeps scheme and port: not this viewer's archive",
         marked + "# StudyURL: https://inside:8443/s?f=1\r\n", kArchive, ""},
        {"https on another port, the archive there too: only the host moves",
         marked + "# StudyURL: https://inside:8443/s?f=1\r\n", SStudyArchive{"https", "pacs", 8443},
         "# StudyURL: https://pacs:8443/s?f=1\r\n"},
        {"the archive's own scheme keeps its port", marked + "# StudyURL: http://inside:80/s?f=1\r\n", kArchive,
         "# StudyURL: http://pacs:80/s?f=1\r\n"},
        {"without the mark nothing moves: another host is refused", "# StudyURL: http://inside/s?f=1\r\n", kArchive,
         ""},
        {"the archive itself", "# StudyURL: http://pacs/s?f=1\r\n", kArchive, "# StudyURL: http://pacs/s?f=1\r\n"},
        {"the archive on another port is another archive", "# StudyURL: http://pacs:81/s?f=1\r\n", kArchive, ""},
        {"a host named in another case is the same host", "# StudyURL: http://PACS/s?f=1\r\n", kArchive,
         "# StudyURL: http://PACS/s?f=1\r\n"},
        {"a file of this machine is no archive's", "# StudyURL: file:///etc/s\r\n", kArchive, ""},
        {"a source study elsewhere", "# StudyURL: http://pacs/s?f=1\r\n# SourceStudyURL: http://else/s\r\n", kArchive,
         ""},
        {"a host elsewhere", "# Host: http://else\r\n# StudyURL: http://pacs/s?f=1\r\n", kArchive, ""},
        {"a Host line without an address is dropped in collab-server mode",
         marked + "# Host: pacs\r\n# StudyURL: http://inside/s?f=1\r\n", kArchive, "# StudyURL: http://pacs/s?f=1\r\n"},
        {"a document path on the archive's host",
         "# DocumentRequest: /cache/\r\n# StudyURL: http://pacs/s?f=1\r\n", kArchive, "# StudyURL: http://pacs/s?f=1\r\n"},
        {"a document path naming another host", "# DocumentRequest: //else/cache/\r\n# StudyURL: http://pacs/s?f=1\r\n",
         kArchive, ""},
        {"an open-info address elsewhere", "# OpenInfoURL: https://else/i\r\n# StudyURL: http://pacs/s?f=1\r\n",
         kArchive, ""},
        {"this study's address elsewhere", "# ThisURL: http://else/t\r\n# StudyURL: http://pacs/s?f=1\r\n", kArchive,
         ""},
        {"a packed address elsewhere", "# Packed: http://else/p\r\n# StudyURL: http://pacs/s?f=1\r\n", kArchive, ""},
    };
    for (const SReadCase& c : cases) {
        // Fresh for each row, so that a launch text or refusal left by an earlier row cannot
        // satisfy this one.
        SOpenDescriptorRead read;
        std::string refusal;
        // The relay's host and the archive's host are both "pacs" here; that is why a moved
        // address can match the archive at all.
        const bool ok = ReadOpenDescriptor(c.descriptor, "pacs", c.archive, "S-bea", "bea", read, refusal);
        if (c.studyLine.empty()) {
            EXPECT_FALSE(ok) << c.name << "\n" << read.launchText;
            EXPECT_FALSE(refusal.empty()) << c.name;
            // The search below would find an empty studyLine in any text, so a refused row has to
            // end here.
            continue;
        }
        ASSERT_TRUE(ok) << c.name << ": " << refusal;
        EXPECT_NE(read.launchText.find(c.studyLine), std::string::npos) << c.name << "\n" << read.launchText;
    }
}

// The result is compared whole, which shows both what is dropped and where the member's own lines
// go: SessionID and UserName are added at the end, after the study's block. DictationURL names
// another host and the read still succeeds, because that key is left out of the launch text and
// does not count against the open.
TEST(OpenDescriptor, AMemberReadsWithItsOwnSessionAndTakesOnlyTheKeysOfAnOpen) {
    const std::string descriptor =
        "# SessionID: S-ann\r\n# UserName: ann\r\n# Compression: J2K\r\n# DictationURL: http://else/d\r\n"
        "# UserRights: 255\r\n# Local: TRUE\r\n# StudyURL: http://pacs/s?f=1\r\n# PackedNo: 1\r\n";
    SOpenDescriptorRead read;
    std::string refusal;
    ASSERT_TRUE(ReadOpenDescriptor(descriptor, "", kArchive, "S-bea", "bea", read, refusal)) << refusal;
    EXPECT_EQ(read.launchText, "# Compression: J2K\r\n# StudyURL: http://pacs/s?f=1\r\n# PackedNo: 1\r\n"
                               "# SessionID: S-bea\r\n# UserName: bea\r\n");
    // A bookmark's form names studies by UID: not a peer's to open.
    ASSERT_TRUE(ReadOpenDescriptor("# VXStudy: 1.2.3 a b\r\n# VXServer: http pacs 80 S-ann ann\r\n", "", kArchive,
                                   "S-bea", "bea", read, refusal));
    // The read returns true for this form as well, so success alone does not mean there is a study
    // to open: a caller has to look at this flag.
    EXPECT_TRUE(read.bookmarkForm);
}

// ------------------------------------------------------------ between viewers

// The program around a study outlet: the document it shows and what it was
// asked to open and close.
class CStudyHost final : public IStudyOutletHost {
public:
    // A negative mode means no document is shown, and text is then left as it was. A test that
    // wants a viewer to send its study therefore sets mode together with launch.
    bool CurrentLaunchText(std::string& text) override {
        if (mode < 0) return false;
        text = launch;
        return true;
    }
    std::string SessionId() override { return session; }
    std::string UserName() override { return user; }
    SStudyArchive Archive() override { return kArchive; }
    std::string TempFolder() override { return ::testing::TempDir(); }
    // The bytes are read at once because the launch file is gone by the time a test looks. Content
    // and path are recorded before the opens check, so a failed open can be examined too. Success
    // puts the document into loading (2) and clears fromPeer, as for a study of the viewer's own;
    // a peer's open is marked by a MarkOpenedFromPeer call that has to come after this one.
    bool OpenLaunchFile(const std::string& path) override {
        std::ifstream in(path, std::ios::binary);
        opened.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        openedPaths.push_back(path);
        if (!opens) return false;
        launch = opened.back();
        mode = 2;
        fromPeer = false;
        return true;
    }
    // Counts a call even when nothing is shown, so a test can see a close too many. launch keeps
    // its text, but mode -1 hides it from CurrentLaunchText.
    bool CloseDocument() override {
        ++closes;
        mode = -1;
        fromPeer = false;
        return true;
    }
    // Loading (2), finalizing (3) or open (4).
    bool DocumentShown() override { return mode >= 2 && mode <= 4; }
    void MarkOpenedFromPeer(bool peer) override { fromPeer = peer; }
    bool OpenedFromPeer() override { return fromPeer; }
    // Counted apart from closes, so that a close a peer caused can be told from the viewer's own.
    void MarkClosedByPeer() override { ++closedByPeer; }

    std::string launch, session, user;
    // -1 is no document, 2 loading, 3 finalizing, 4 open. Nothing in this fake moves it from 2 to
    // 4; a test that needs a loaded study sets it.
    int mode = -1;
    // With opens false, OpenLaunchFile records the file and then fails, leaving launch, mode and
    // fromPeer unchanged.
    bool fromPeer = false, opens = true;
    int closes = 0, closedByPeer = 0;
    std::vector<std::string> opened, openedPaths;
};

// Host and StudyURL lie on kArchive's host, so members take this study without any address being
// moved. It carries S-ann so that a test can look for Ann's session in what a member opens.
const std::string kAnnsLaunch = "#Host: http://pacs\r\n#SessionID: S-ann\r\n#UserName: ann\r\n#Compression: J2K\r\n"
                                "#FrameRequest: /f?\r\n#StudyURL: http://pacs/s?f=1.2.3\r\n#PackedNo: 1\r\n";

// Three viewers on one net, each with a fake program of its own and its own session id, so a
// launch text shows whose session it was made with.
class StudyOutletTest : public ::testing::Test {
protected:
    void SetUp() override {
        annHost.session = "S-ann";
        annHost.user = "ann";
        beaHost.session = "S-bea";
        beaHost.user = "bea";
        cidHost.session = "S-cid";
        cidHost.user = "cid";
        ann.S().Study().SetHost(&annHost);
        bea.S().Study().SetHost(&beaHost);
        cid.S().Study().SetHost(&cidHost);
    }
    // The invitation needs two pumps: one brings it to the other viewer, which shows its approval,
    // the second carries the answer and the initial state back and forth. A failed ASSERT leaves
    // only this helper, not the test that called it.
    void AnnInvites(CNetViewer& other) {
        ann.A().InviteUser(other.name, other.AddressText());
        net.Pump();
        ASSERT_TRUE(other.approvalShown);
        other.A().ApprovalOk();
        net.Pump();
    }
    // Declared before the three references, since members are initialised in this order and
    // AddViewer is called on it.
    CSessionNet net;
    CNetViewer& ann = net.AddViewer("Ann", kAnn);
    CNetViewer& bea = net.AddViewer("Bea", kBea);
    CNetViewer& cid = net.AddViewer("Cid", kCid);
    CStudyHost annHost, beaHost, cidHost;
};

TEST_F(StudyOutletTest, AStudyTheHolderOpensOpensOnTheMembersWithTheirOwnSession) {
    net.Create(ann, "Reading");
    net.Pump();
    AnnInvites(bea);
    ASSERT_EQ(bea.A().initState, 4);
    ASSERT_TRUE(beaHost.opened.empty()) << "Ann showed nothing when Bea came";

    // Both are set before SendOpen, which gets the study through CurrentLaunchText.
    annHost.launch = kAnnsLaunch;
    annHost.mode = 2;
    ann.S().Study().SendOpen(true);
    net.Pump();
    ASSERT_EQ(beaHost.opened.size(), 1u);
    const std::string& text = beaHost.opened[0];
    EXPECT_NE(text.find("# StudyURL: http://pacs/s?f=1.2.3\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("# SessionID: S-bea\r\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("S-ann"), std::string::npos) << "Ann's session stays Ann's";
    EXPECT_TRUE(beaHost.fromPeer);
    // Both sides name Ann as the opener, each in its own terms: Bea by the link to Ann, Ann by her
    // own peer id.
    EXPECT_EQ(bea.A().openerPeerId, ann.link);
    EXPECT_EQ(ann.A().openerPeerId, ann.A().myPeerId);
    // The launch file was this viewer's own, 0600, and is gone.
    EXPECT_EQ(beaHost.openedPaths[0].rfind(::testing::TempDir() + "qvs", 0), 0u) << beaHost.openedPaths[0];
    EXPECT_FALSE(std::ifstream(beaHost.openedPaths[0]).good());

    // What Ann sends after the open waits on Bea's side until the study is there.
    EXPECT_TRUE(bea.S().Connection().Holding());
    // Serves as the message that has to wait: it reaches Bea's connection but is held there,
    // giving a count of 1.
    ann.S().Feature().SendAppInitEnd();
    net.Pump();
    EXPECT_EQ(bea.S().Connection().HeldCount(), 1u);
    // The held message is released inside this call; no pump is needed before the count is back at
    // 0.
    bea.S().Study().DocumentFinished();
    EXPECT_FALSE(bea.S().Connection().Holding());
    EXPECT_EQ(bea.S().Connection().HeldCount(), 0u);

    // Bea holds no control: her own opens and closes stay hers.
    const size_t annOpens = annHost.opened.size();
    // Bea has something to send: her fake took over the launch text and is in mode 2 since Ann's
    // open. What keeps Ann's counts unchanged is therefore the missing control, not an empty
    // viewer.
    bea.S().Study().SendOpen(true);
    bea.S().Study().SendClose();
    net.Pump();
    EXPECT_EQ(annHost.opened.size(), annOpens);
    EXPECT_EQ(annHost.closes, 0);

    // Ann closes: so does Bea.
    const int beaCloses = beaHost.closes;
    // Bea's fake is still in mode 2, as DocumentFinished does not change it, so this close meets a
    // document that DocumentShown reports only because loading counts.
    ann.S().Study().SendClose();
    net.Pump();
    EXPECT_EQ(beaHost.closes, beaCloses + 1);
    EXPECT_EQ(beaHost.closedByPeer, 1) << "a study still loading counts as shown";
}

TEST_F(StudyOutletTest, AStudyOfAnotherArchiveIsRefusedWithAMessageAndNothingOpens) {
    net.Create(ann, "Reading");
    net.Pump();
    AnnInvites(bea);
    // Only StudyURL leaves the archive; Host stays on pacs, so the refusal comes from the study's
    // address alone.
    annHost.launch = "#Host: http://pacs\r\n#Compression: J2K\r\n#StudyURL: http://elsewhere:8080/s?f=1\r\n#PackedNo: 1\r\n";
    annHost.mode = 4;
    ann.S().Study().SendOpen(true);
    net.Pump();
    EXPECT_TRUE(beaHost.opened.empty());
    // A hold ends when the study has finished loading. A refused study never loads, so a hold
    // begun for it would keep back what Ann sends later.
    EXPECT_FALSE(bea.S().Connection().Holding());
    // Has to stop the test here, since back() on an empty vector is undefined.
    ASSERT_FALSE(bea.messages.empty());
    EXPECT_NE(bea.messages.back().find("\"http://elsewhere:8080/s?f=1\""), std::string::npos)
        << bea.messages.back();
}

// Ann shows her study before the session exists, so Cid gets it as part of the initial state and
// not from a SendOpen. Cid's own study is closed although no peer opened it, unlike at a peer's
// leaving, where such a study stays.
TEST_F(StudyOutletTest, ALateJoinerClosesWhatItShowsAndOpensWhatTheHolderShows) {
    annHost.launch = kAnnsLaunch;
    annHost.mode = 4;
    cidHost.launch = "#Host: http://pacs\r\n#StudyURL: http://pacs/s?f=9\r\n";
    cidHost.mode = 4;
    net.Create(ann, "Reading");
    net.Pump();
    AnnInvites(cid);
    EXPECT_EQ(cidHost.closes, 1) << "the initial state closes what Cid showed";
    ASSERT_EQ(cidHost.opened.size(), 1u);
    EXPECT_NE(cidHost.opened[0].find("# StudyURL: http://pacs/s?f=1.2.3\r\n"), std::string::npos);
    // The rest of the initial state waits for the study; then Cid is in.
    EXPECT_EQ(cid.A().initState, 3);
    // Joining goes on only from here: initState stays 3 while the study loads and reaches 4 after
    // this call and another pump.
    cid.S().Study().DocumentFinished();
    net.Pump();
    EXPECT_EQ(cid.A().initState, 4);
}

// Two leavings are compared on Cid's side. Bea's finds fromPeer false and closes nothing; Ann's
// finds it true and closes once.
TEST_F(StudyOutletTest, LeavingClosesOnTheMembersOnlyWhatAPeersOpenBrought) {
    net.Create(ann, "Reading");
    net.Pump();
    AnnInvites(bea);
    AnnInvites(cid);
    annHost.launch = kAnnsLaunch;
    annHost.mode = 2;
    ann.S().Study().SendOpen(true);
    net.Pump();
    bea.S().Study().DocumentFinished();
    cid.S().Study().DocumentFinished();
    net.Pump();
    beaHost.mode = 4;
    // Cid opened a study of his own meanwhile (not from a peer).
    cidHost.mode = 4;
    cidHost.fromPeer = false;
    // Counts are compared with this one, so closes from the joining do not disturb the result.
    const int cidCloses = cidHost.closes;

    // Bea, without control, leaves: "closesecurity" goes all the same.
    bea.S().DropSession();
    net.Pump();
    EXPECT_EQ(cidHost.closes, cidCloses) << "Cid's own study stays";
    // Ann's fromPeer was never set, since she opened the study herself; Bea's leaving must not
    // take it from her.
    EXPECT_EQ(annHost.closes, 0) << "Ann's own study stays";
    EXPECT_EQ(ann.A().state, CAppOutlet::kJoined);

    // Ann leaves: what her open brought Cid would close, had it been hers.
    cidHost.fromPeer = true;
    // Ann created the session, and her leaving ends it for Cid as well, whereas after Bea's
    // leaving Ann was still joined.
    ann.S().DropSession();
    net.Pump();
    EXPECT_EQ(cidHost.closes, cidCloses + 1);
    EXPECT_EQ(cidHost.closedByPeer, 1);
    EXPECT_EQ(cid.A().state, CAppOutlet::kNone) << "the member left the session too";
}

// The failure comes after the launch file was written and handed over, so the file must be removed
// on this path too. No hold may stay either, as no finished load will follow to end it.
TEST_F(StudyOutletTest, AnOpenThatFailsHoldsNothing) {
    net.Create(ann, "Reading");
    net.Pump();
    AnnInvites(bea);
    beaHost.opens = false;
    annHost.launch = kAnnsLaunch;
    annHost.mode = 4;
    ann.S().Study().SendOpen(true);
    net.Pump();
    EXPECT_EQ(beaHost.opened.size(), 1u);
    EXPECT_FALSE(bea.S().Connection().Holding());
    EXPECT_FALSE(std::ifstream(beaHost.openedPaths[0]).good()) << "no launch file is left behind";
}


// ------------------------------------------------------------ bookmarks

TEST(BookmarkTexts, TagTextsReadInTheFormsTheyComeIn) {
    // Each half is lower-case hexadecimal, padded with blanks to four places: 0x0010 gives two
    // blanks and "10".
    EXPECT_EQ(FormatTagText(0x0010, 0x0010), "(  10,   10)");
    EXPECT_EQ(FormatTagText(0xF215, 0x1001), "(f215, 1001)");
    // The halves read as hexadecimal with or without 0x, so "60" is 0x0060 and not sixty. Text
    // before the bracket is skipped and the cursor stops right after the closing one, which lets
    // "(8,60)(10,20)" be read tag by tag. Five digits do not fit a 16-bit half, and an empty half
    // or a missing bracket does not read.
    const struct {
        const char* text;
        bool reads;
        uint16_t group, element;
        const char* rest;
    } cases[] = {
        {"(  10,   10)x", true, 0x0010, 0x0010, "x"},
        {"junk (0x0008, 0x0020)", true, 0x0008, 0x0020, ""},
        {"(8,60)(10,20)", true, 0x0008, 0x0060, "(10,20)"},
        {"(10, 10", false, 0, 0, ""},
        {"no tag", false, 0, 0, ""},
        {"(12345, 10)", false, 0, 0, ""},
        {"(, 10)", false, 0, 0, ""},
    };
    for (const auto& c : cases) {
        std::string_view cursor = c.text;
        uint16_t group = 0, element = 0;
        EXPECT_EQ(ParseTagText(cursor, group, element), c.reads) << c.text;
        // What a failed read leaves in cursor, group and element is not fixed by this test.
        if (!c.reads) continue;
        EXPECT_EQ(group, c.group) << c.text;
        EXPECT_EQ(element, c.element) << c.text;
        EXPECT_EQ(cursor, c.rest) << c.text;
    }
    // The display property: padded tags, values of any bytes, read back whole.
    const std::vector<SBookmarkTag> tags = {{0x0010, 0x0010, "Doe^Jane"}, {0x0008, 0x0060, ""}, {0x0008, 0x0020, "(1, 2)"}};
    const std::vector<SBookmarkTag> back = ReadDisplayText(WriteDisplayText(tags));
    // Guards the indexing below: a shorter list would be read past its end.
    ASSERT_EQ(back.size(), tags.size());
    for (size_t i = 0; i < tags.size(); ++i) {
        EXPECT_EQ(back[i].group, tags[i].group);
        EXPECT_EQ(back[i].element, tags[i].element);
        EXPECT_EQ(back[i].value, tags[i].value);
    }
    BookmarkProperties properties;
    ASSERT_TRUE(ReadPropertyText(WritePropertyText({{"version", "0"}, {"Display", "x"}}), properties));
    EXPECT_EQ(PropertyValue(properties, "DISPLAY"), "x") << "names compare without case";
}

// The program around the bookmarks: the study host's document, the answers
// of the reader, standby.
class CBookmarkHost final : public ISessionBookmarkHost {
public:
    // Both fakes share one document: a close asked for by the bookmarks shows in the study host's
    // closes and sets its mode to -1.
    explicit CBookmarkHost(CStudyHost& study) : m_study(study) {}
    // Stricter than DocumentShown, which also takes loading and finalizing: a bookmark needs a
    // study that is fully open.
    bool HasLoadedStudy() override { return m_study.mode == 4; }
    bool StudyOfPeer() override { return m_study.fromPeer; }
    // The key packs the group into the high 16 bits and the element into the low ones, so
    // 0x00100010 is tag (0010,0010). Other tags come back empty, which is why the test leaves the
    // study date's cell unchecked.
    std::string FirstImageTag(uint32_t key) override { return key == 0x00100010 ? "Doe^Jane" : key == 0x00080060 ? "CT" : ""; }
    bool AskYesNo(const std::string& text, const std::string&, bool) override {
        questions.push_back(text);
        return yes;
    }
    void Message(int id) override { messages.push_back(id); }
    void StopDocumentWork() override { ++stops; }
    void CloseDocument() override { m_study.CloseDocument(); }
    bool IsStandby() override { return standby; }
    void SetStandby(bool on) override { standby = on; }
    // Together with UserName this decides where the names are kept: it is the last part of kKey,
    // and the user is the value's name. Changing either here means changing kKey or Listed as
    // well.
    std::string ServerKey() override { return "pacs:80"; }
    std::string UserName() override { return "ann"; }
    std::filesystem::path ChooseBookmark(CSessionBookmarkList&) override { return chosen; }
    std::string FormatDateTime(const std::string& date, const std::string& time) override { return date + " " + time; }

    bool yes = true, standby = false;
    int stops = 0;
    std::vector<std::string> questions;
    std::vector<int> messages;
    std::filesystem::path chosen;

private:
    CStudyHost& m_study;
};

class BookmarkTest : public StudyOutletTest {
protected:
    // folder is declared before store, so it is ready when the store's path is made from it. The
    // process id keeps test processes that run side by side out of each other's files.
    BookmarkTest()
        : folder(std::filesystem::path(::testing::TempDir()) / ("bookmarks-" + std::to_string(getpid()))),
          store(folder / "registry.ini") {}
    // The base's SetUp has to run as well, as it connects the study hosts to the viewers. Mode 4
    // gives each test a loaded study to bookmark.
    void SetUp() override {
        StudyOutletTest::SetUp();
        std::filesystem::remove_all(folder);
        annHost.launch = kAnnsLaunch;
        annHost.mode = 4;
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
    // The names as the registry keeps them, each as length, blank and name with nothing between
    // two entries: "7 strgone7 strkept" holds two names of seven letters.
    std::string Listed() {
        std::string text;
        store.ReadString(kKey, "ann", text);
        return text;
    }
    static constexpr const char* kKey = "HKCU\\Viewer\\BookmarkFiles\\pacs:80";
    std::filesystem::path folder;
    CRegistryStore store;
    CBookmarkHost host{annHost};
    // Declared last because it is built from the host, the store and the folder above.
    CSessionBookmarkList list{ann.S(), host, store, "HKCU\\Viewer", folder / "SaveRestore"};
};

// The saved file goes through three states: written and listed, still there while its study loads,
// and deleted together with its name once playback has ended.
TEST_F(BookmarkTest, TheStudyIsRecordedClosedAndPlayedBackOnThisViewersSessionOnceItsStudyHasLoaded) {
    const std::string name = list.SaveSessionBookmark(false, true);
    ASSERT_FALSE(name.empty());
    EXPECT_EQ(host.questions, std::vector<std::string>{"Do you want to save the current study's state and close it?"});
    EXPECT_EQ(host.stops, 1);
    EXPECT_EQ(annHost.closes, 1) << "the bookmarked study closed";
    EXPECT_TRUE(host.standby);
    const std::filesystem::path path = folder / "SaveRestore" / name;
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The mask drops the file type bits; what remains must be reading and writing for the owner
    // alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(name.rfind("str", 0), 0u);
    EXPECT_EQ(Listed(), std::to_string(name.size()) + " " + name);
    const CSessionBookmarkList::SRows rows = list.BuildBookmarkRows();
    ASSERT_EQ(rows.cells.size(), 1u);
    EXPECT_EQ(rows.headers, (std::vector<std::string>{"Patients name", "Modality", "Study date", "Bookmarked"}));
    EXPECT_EQ(rows.cells[0][0], "Doe^Jane");
    EXPECT_EQ(rows.cells[0][1], "CT");
    EXPECT_FALSE(rows.cells[0][3].empty()) << "the file's time";

    // Restore: the one bookmark plays at once, standby ends, the study
    // opens with this viewer's own session; the rest waits for its load.
    annHost.session = "S-ann-2";
    list.RestoreSessionBookmark();
    EXPECT_FALSE(host.standby);
    ASSERT_EQ(annHost.opened.size(), 1u);
    EXPECT_NE(annHost.opened[0].find("# StudyURL: http://pacs/s?f=1.2.3\r\n"), std::string::npos) << annHost.opened[0];
    EXPECT_NE(annHost.opened[0].find("# SessionID: S-ann-2\r\n"), std::string::npos) << annHost.opened[0];
    EXPECT_FALSE(annHost.fromPeer) << "a bookmark's study is this viewer's own";
    EXPECT_TRUE(ann.S().Connection().Playing());
    EXPECT_TRUE(std::filesystem::exists(path));
    // The open left the fake in mode 2, so the test itself makes the study loaded before it
    // reports the end of the load, which lets the rest of the bookmark play.
    annHost.mode = 4;
    ann.S().Study().DocumentFinished();
    EXPECT_FALSE(ann.S().Connection().Playing());
    EXPECT_FALSE(std::filesystem::exists(path)) << "the played bookmark is used up";
    EXPECT_EQ(Listed(), "");
    EXPECT_FALSE(list.HasBookmarks());
}

// The first two refusals each give a message id, in the order they happen, and neither asks the
// reader anything; the single question counted later comes from the third attempt.
TEST_F(BookmarkTest, NothingToSaveOrAPeersStudyIsRefusedAndUnreadableFilesAreNeitherPlayedNorDeleted) {
    annHost.mode = -1;
    EXPECT_EQ(list.SaveSessionBookmark(false, true), "");
    annHost.mode = 4;
    annHost.fromPeer = true;
    EXPECT_EQ(list.SaveSessionBookmark(false, true), "");
    EXPECT_EQ(host.messages, (std::vector<int>{41215, 41216}));
    annHost.fromPeer = false;
    host.yes = false;
    EXPECT_EQ(list.SaveSessionBookmark(false, true), "") << "the reader said No";
    // yes is still false here and a name comes back all the same, so a quiet save does not depend
    // on the reader's answer.
    EXPECT_EQ(list.SaveSessionBookmark(true, false).empty(), false) << "quietly it asks nothing";
    EXPECT_EQ(host.questions.size(), 1u);
    EXPECT_FALSE(host.standby) << "quietly it stays out of standby";

    std::filesystem::create_directories(folder / "SaveRestore");
    const struct {
        const char* what;
        // Built with explicit lengths, since the literals contain zero bytes at which a plain
        // conversion would stop. Read low byte first, the second row's length word is 64, with
        // only nine bytes behind it; the first row has two bytes where four are needed.
        std::string bytes;
    } cases[] = {
        {"shorter than its length word", std::string("\x03\x00", 2)},
        {"a length past the file", std::string("\x40\x00\x00\x00", 4) + "12 1 a1 b", },
        {"a length of nothing", std::string(4, '\0') + "abc"},
    };
    for (const auto& c : cases) {
        const std::filesystem::path path = folder / "SaveRestore" / "strcase";
        // The stream is a temporary that closes at the end of this statement, so the bytes are in
        // the file before it is played. Opening it again truncates what the previous row wrote.
        std::ofstream(path, std::ios::binary) << c.bytes;
        EXPECT_FALSE(list.PlayBookmarkFile(path)) << c.what;
        EXPECT_TRUE(std::filesystem::exists(path)) << c.what;
        EXPECT_FALSE(ann.S().Connection().Playing()) << c.what;
    }
    EXPECT_EQ(annHost.opened.size(), 0u);

    // The registry names a file deleted outside the viewer: the list drops
    // it; deleting a row whose file is gone still takes its name.
    std::ofstream(folder / "SaveRestore" / "strkept") << "x";
    // Replaces the whole value, including the name of the quiet save above; that is why only
    // strkept is expected after loading.
    ASSERT_TRUE(store.WriteString(kKey, "ann", "7 strgone7 strkept"));
    list.LoadBookmarkNames();
    EXPECT_EQ(list.Names(), std::vector<std::string>{"strkept"});
    std::filesystem::remove(folder / "SaveRestore" / "strkept");
    list.DeleteBookmark(folder / "SaveRestore" / "strkept");
    EXPECT_TRUE(list.Names().empty());
    EXPECT_EQ(Listed(), "");
}

}  // namespace
