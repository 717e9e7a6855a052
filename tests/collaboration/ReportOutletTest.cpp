// The report outlets between two joined viewers: the lock rule, the flag
// lists, the report frame's show texts, a peer's record reaching the
// study's report page in two steps (with the page, or after the wait ran
// out) while the connection holds, the page address with the study key and
// the session escaped, the dictation positions, and the print and dictation
// outlets that only take their words.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SessionNet.h"
#include "app/shell/AppRecords.h"
#include "collaboration/ReportOutlet.h"
#include "fuzz/FuzzReportOutlet.h"
#include "platform/MessageQueue.h"
#include "platform/Window.h"
#include "settings/AppMessages.h"
#include "settings/TextHelpers.h"

namespace report_outlet_test {

using namespace collab_test;

// Joins two viewers, Ann and Bea, in one process and checks what Ann's report commands do to Bea's
// document. A test either calls a send method of Ann's outlet or hands Bea's connection a text
// made by hand, then reads the result from the document doubles. Nothing arrives until the session
// net is pumped, and what travels as a window message or waits on the clock also needs the message
// queue emptied, so the order of those two pumps is part of several tests. The flag list test and
// the last test need no joined pair.
constexpr uint32_t kAnn = 0x7F000002, kBea = 0x7F000003;

// Takes messages until the queue is empty and then returns, where a GetMessage loop would block.
// It does not move the session's own traffic; that is net.Pump().
void PumpAll() {
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
}

std::string Field(const std::string& text) { return CCollabOutlet::FieldText(text); }

class ReportOutletTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The hosts are in place before the session starts, so a report command that arrives while
        // the viewers join already finds its document. Ann's peer id is read only after the
        // invitation, since the session gives it out; until then annId is -1.
        ann.S().Report().SetHost(&annDocument);
        bea.S().Report().SetHost(&beaDocument);
        ASSERT_NO_FATAL_FAILURE(net.CreateAndInvite(ann, bea));
        annId = ann.A().myPeerId;
    }
    // A failed ASSERT leaves the test body early but TearDown still runs, so the driven clock does
    // not stay on for the next test.
    void TearDown() override { SetDrivenClock(false); }
    // A frame of Ann's report outlet as Bea's connection takes it.
    void FromAnn(const std::string& text, uint8_t outlet = CReportPanelOutlet::kReportFrame) {
        // Builds the packet by hand instead of asking Ann's outlet, so her lock state cannot hold
        // the text back and a test can send texts that her outlet would not write.
        Bytes body(text.begin(), text.end());
        body.push_back(0);
        Bytes frames, packet;
        Frame(frames, outlet, body);
        // The length counts the four bytes of the peer id behind it but not itself: 50 bytes of
        // frames give 54.
        Int(packet, int32_t(frames.size() + 4));
        Int(packet, annId);
        packet.insert(packet.end(), frames.begin(), frames.end());
        CSessionNet::Deliver(bea.S(), packet);
    }
    std::string Key(int i) const { return Field(CReportOutletDouble::kKeys[i]); }
    // Bea's report 0's lock text as the last lock-state command left it.
    std::string BeaLock() { return beaDocument.Report(0).LockState() + "/" + beaDocument.Report(0).LockId(); }

    // Members are initialised in the order they are declared, and both viewers are made by the
    // net, so the net has to stay above them.
    CSessionNet net;
    CNetViewer& ann = net.AddViewer("Ann", kAnn);
    CNetViewer& bea = net.AddViewer("Bea", kBea);
    CReportOutletDouble annDocument, beaDocument;
    int annId = -1;
};

TEST(ReportFlagList, NamesTheSetBitsInOrderAndReadsOnlyKnownNames) {
    struct SCase {
        uint32_t bits;
        std::string list;
    };
    // Names come in the order of their bits: txt 1, imp 2, note 4, img 8, snd 16, sts 32. So 8 |
    // 32 gives img, then sts.
    const SCase written[] = {
        {0, ""},
        {8 | 32, "3 img3 sts"},
        {1 | 2 | 4 | 16, "3 txt3 imp4 note3 snd"},
        {64 | 1, "3 txt"},  // bits without a name do not travel
    };
    for (const SCase& c : written) {
        EXPECT_EQ(WriteChangeFlagList(c.bits), Field(c.list)) << c.bits;
        // The six named bits make up 63, so 64 | 1 comes back as 65 & 63 = 1.
        EXPECT_EQ(ReadChangeFlagList(WriteChangeFlagList(c.bits)), c.bits & 63u) << c.bits;
    }
    // Reading does not depend on the order of the names, but it does on their case: "TXT" counts
    // nothing. In "9 3 img" the outer field announces nine characters where five follow, so the
    // whole list reads as 0. In the last row only the second name is broken, and the 8 read before
    // it is kept.
    const SCase read[] = {
        {40, Field("3 img3 sts")},
        {40, Field("3 sts3 img")},
        {4, Field("4 note5 notes3 TXT")},  // unknown names count nothing
        {0, Field("")},
        {0, ""},
        {0, "9 3 img"},  // the list field runs past the text
        {8, Field("3 img9 ")},  // a broken name ends the list
    };
    for (const SCase& c : read) EXPECT_EQ(ReadChangeFlagList(c.list), c.bits) << c.list;
}

TEST_F(ReportOutletTest, TheLockRuleLetsTheReportCommandsGoOnlyFromTheLockHolder) {
    struct SCase {
        const char* what;
        const char* annLock;  // Ann's current report's lock state
        bool currentReport;   // Ann's report frame has a panel of the current study
        bool ruled;           // the lock-ruled commands reach Bea
    };
    // Only a report that is on show and not locked by Ann holds commands back. The third row has
    // the same "readonly" lock as the second, yet its commands go, because without a panel of the
    // current study there is no current report to rule on.
    const SCase cases[] = {
        {"holder", "locked", true, true},
        {"reader of a report locked elsewhere", "readonly", true, false},
        {"no current report", "readonly", false, true},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        CQVReport& annReport = annDocument.Report(0);
        annDocument.withPanels = c.currentReport;
        annReport.SetLockState(nullptr, c.annLock, 0);
        // Bea starts from a lock text that none of the rows sends, so an equal text afterwards can
        // only have come from Ann.
        beaDocument.Report(0).SetLockState(nullptr, "none", 0);
        beaDocument.reloaded.clear();
        beaDocument.shows.clear();
        beaDocument.completed.clear();
        beaDocument.visible = false;
        annDocument.visible = true;
        // Both sides need a dictation length that covers 1200, because a position past the length
        // is not taken. Passing true makes the interpretation if it is not there yet.
        annReport.FindInterpretation(0, true)->dictationLength = 5000;
        annReport.FindInterpretation(0, true)->dictationPosition = 1200;
        beaDocument.Report(0).FindInterpretation(0, true)->dictationLength = 5000;
        beaDocument.Report(0).FindInterpretation(0, true)->dictationPosition = 0;
        // The rounds share one session. The holder's round leaves 40 and 2 here, and without the
        // reset the next round, which expects 0, would fail though nothing was sent.
        beaDocument.Report(0).SetSentChangedBits(0);
        beaDocument.Report(0).SetSavedChangedBits(0);
        annReport.SetChangedBits(0, 0);
        annReport.SetChangedBits(8 | 32, 2);

        CReportPanelOutlet& outlet = ann.S().Report();
        outlet.SendLockedState(annReport);
        outlet.SendSentChangedStatus(&annReport);
        outlet.SendSavedChangedStatus(&annReport);
        outlet.SendReload(annReport);
        outlet.SendShow();
        outlet.SendAudioPosition(annReport);
        net.Pump();
        CQVReport& beaReport = beaDocument.Report(0);
        EXPECT_EQ(beaReport.LockState() == c.annLock, c.ruled) << beaReport.LockState();
        EXPECT_EQ(beaReport.SentChangedBits(), c.ruled ? 40u : 0u);
        EXPECT_EQ(beaReport.SavedChangedBits(), c.ruled ? 2u : 0u);
        EXPECT_EQ(beaDocument.reloaded, c.ruled ? std::vector<int>{0} : std::vector<int>{});
        // Without a lock rule: the frame's show and the dictation's place.
        EXPECT_EQ(beaDocument.shows, std::vector<int>{111});
        EXPECT_EQ(beaReport.FindInterpretation(0, false)->dictationPosition, 1200);
    }
    // While a recording captures the session nothing is held back.
    annDocument.withPanels = true;
    // This is the refused state of the second row again, so the capture alone makes the difference
    // between the two answers below.
    annDocument.Report(0).SetLockState(nullptr, "readonly", 0);
    ann.S().Connection().SetCapture(true);
    EXPECT_TRUE(ann.S().Report().LockAllows());
    ann.S().Connection().SetCapture(false);
    EXPECT_FALSE(ann.S().Report().LockAllows());
}

TEST_F(ReportOutletTest, ReceivedFlagsReplaceOrAddAndAReceivedCommandIsNotSentBack) {
    CQVReport& report = beaDocument.Report(0);
    // With the lock in Bea's hands her outlet is free to send. Otherwise the check that nothing
    // comes back to Ann would pass merely because the lock rule kept it in.
    report.SetLockState(nullptr, "locked", 0);
    report.FindInterpretation(0, true);
    report.FindInterpretation(1, true);
    // Setting the bits on the report reaches its interpretations as well, which the next line
    // makes sure of. The first row below can then show that an empty list clears both.
    report.SetSentChangedBits(511);
    ASSERT_EQ(report.FindInterpretation(1, false)->sentBits, 511u);
    struct SCase {
        std::string list;
        uint32_t report, interpretation;
    };
    // The rows build on each other and must keep their order: 511 is cleared to 0, img makes 8,
    // sts adds 32 for 40, and a missing list clears again. Bits that arrive in a list stay with
    // the report; the interpretation remains at 0.
    const SCase cases[] = {
        {Field(""), 0, 0},  // an empty list clears the report and every interpretation
        {Field("3 img"), 8, 0},
        {Field("3 sts"), 40, 0},  // other values are added
        {"", 0, 0},
    };
    for (const SCase& c : cases) {
        FromAnn(Field("reportpanelsentchangedstatus") + Key(0) + c.list);
        net.Pump();
        EXPECT_EQ(report.SentChangedBits(), c.report) << c.list;
        EXPECT_EQ(report.FindInterpretation(1, false)->sentBits, c.interpretation) << c.list;
    }
    // The report tells its outlet of every change of its bits, as the
    // program's hooks do. Bea holds the lock here, yet what she took from
    // Ann goes nowhere, while her own change reaches Ann.
    // Both viewers live in this process: each report tells its own viewer's outlet.
    struct CHooks final : IReportHooks {
        void ChangedBitsChanged(CQVReport& changed, bool sent) override {
            // The changed report is found by its address, not by its study, because both documents
            // hold a report for the same study and a match by study would make both outlets send.
            // Changes of the saved bits are passed over.
            for (auto& [document, outlet] : viewers)
                if (sent && document->ReportOf(changed.Study()) == &changed) outlet->SendSentChangedStatus(&changed);
        }
        std::vector<std::pair<CReportOutletDouble*, CReportPanelOutlet*>> viewers;
    } hooks;
    hooks.viewers = {{&annDocument, &ann.S().Report()}, {&beaDocument, &bea.S().Report()}};
    SetReportHooks(&hooks);
    annDocument.Report(0).SetSentChangedBits(0);
    FromAnn(Field("reportpanelsentchangedstatus") + Key(0) + Field("4 note"));
    net.Pump();
    EXPECT_EQ(report.SentChangedBits(), 4u);
    EXPECT_EQ(annDocument.Report(0).SentChangedBits(), 0u) << "the peer's command came back";
    // The 16 joins the 4 that came from Ann, and the text carries all of Bea's bits, so Ann goes
    // from 0 to 20 and not to 16.
    report.SetSentChangedBits(16);
    net.Pump();
    EXPECT_EQ(annDocument.Report(0).SentChangedBits(), 20u) << "Bea's own change";
    // The hooks are set for the whole process while this object lives only as long as the test, so
    // they are taken off before it ends.
    SetReportHooks(nullptr);
}

TEST_F(ReportOutletTest, TheShowTextShowsOrHidesTheReportFrame) {
    struct SCase {
        std::string rest;
        std::vector<int> shows;
    };
    // A text that starts with "n" hides the frame even when its later letters are missing. An
    // empty text, or four "n" followed by a "y", leaves the frame as it is.
    const SCase cases[] = {
        {"ynnnn", {111}}, {"nnnnn", {110}}, {"nnn", {110}}, {"n", {110}}, {"nnnny", {}}, {"", {}},
    };
    for (const SCase& c : cases) {
        beaDocument.shows.clear();
        FromAnn(Field("reportpanelshow") + c.rest);
        net.Pump();
        EXPECT_EQ(beaDocument.shows, c.shows) << c.rest;
    }
    // The template outlet has no frame.
    beaDocument.shows.clear();
    FromAnn(Field("reportpanelshow") + "y", CReportPanelOutlet::kTemplate);
    net.Pump();
    EXPECT_TRUE(beaDocument.shows.empty());
}

TEST_F(ReportOutletTest, APeersRecordReachesThePageInTwoStepsWhileTheConnectionHolds) {
    // The driven clock moves only when the test advances it, so the end of the page wait can be
    // checked to the millisecond without waiting.
    SetDrivenClock(true);
    struct SCase {
        const char* what;
        bool pageLoads;
    };
    for (const SCase c : {SCase{"the page loads", true}, SCase{"the page never loads", false}}) {
        SCOPED_TRACE(c.what);
        CQVReport& annReport = annDocument.Report(0);
        annReport.SetLockState(nullptr, "locked", 0);
        annReport.SetStatusFromText("50");
        // What Ann typed, with characters a script text would break on.
        annReport.pageContent = "  impression: no \"mass\"');alert(1);//  ";
        CPageDouble& page = beaDocument.Panel(0);
        page.addresses.clear();
        page.applied.clear();
        // Both rounds use the same page double. Clearing the callback makes sure that the one
        // called below was left by this round's load.
        page.loaded = nullptr;
        beaDocument.completed.clear();
        bea.log.clear();
        beaDocument.Report(0).SetLockState(nullptr, "none", 0);

        ann.S().Report().SendReportData(&annReport);
        EXPECT_EQ(annDocument.Panel(0).copiedMasks.back(), CReportPanelOutlet::kSentPageFields)
            << "the sender's page fields go into its report first";
        // A command after the record waits with the queue.
        annReport.SetLockState(nullptr, "locked", 7);
        // The value 7 marks this command: finding it on Bea's report at the end shows that the
        // command was held and then run, not dropped.
        ann.S().Report().SendLockedState(annReport);
        net.Pump();
        PumpAll();

        ASSERT_EQ(page.addresses.size(), 1u);
        // The "&" and "=" inside the session arrive as %26 and %3d, so the session stays the value
        // of one parameter and cannot begin another.
        EXPECT_EQ(page.addresses[0], "https://archive.test:8443/cases/reportview.jsp?cGr=1.2.840.10008.1"
                                     "&cIntegrated=true&cOp=Edit&sessionid=S3CR3T%26x%3d1&speechEngine=none");
        EXPECT_TRUE(bea.S().Connection().Holding());
        EXPECT_TRUE(bea.S().Report().WaitingForPage());
        EXPECT_TRUE(beaDocument.completed.empty()) << "the report read waits for the page";
        EXPECT_EQ(BeaLock(), "none/") << "the lock state behind the record is held";

        if (c.pageLoads) {
            ASSERT_TRUE(page.loaded);
            page.loaded();
        } else {
            // One millisecond short of the wait nothing may happen; the next one ends it.
            // Advancing the clock is not enough by itself, as the queue has to be pumped for the
            // outlet to notice.
            AdvanceDrivenClock(CReportPanelOutlet::kPageWaitMs - 1);
            PumpAll();
            EXPECT_TRUE(bea.S().Report().WaitingForPage()) << "not before its time";
            AdvanceDrivenClock(1);
            PumpAll();
        }
        // The end of the wait releases the connection, and this pump lets the commands held behind
        // the record through.
        net.Pump();
        EXPECT_FALSE(bea.S().Report().WaitingForPage());
        EXPECT_FALSE(bea.S().Connection().Holding());
        EXPECT_EQ(beaDocument.completed, std::vector<int>{0});
        CQVReport& beaReport = beaDocument.Report(0);
        EXPECT_EQ(beaReport.Status(), 50) << "the record went into the report";
        // The report keeps the content exactly as Ann typed it, outer blanks included; only the
        // copy handed to the page is trimmed. This holds in both rounds, so a page that never
        // loads loses nothing from the record.
        EXPECT_EQ(beaReport.pageContent, annReport.pageContent);
        if (c.pageLoads) {
            // The content reaches the page as the argument's value, trimmed.
            EXPECT_EQ(page.applied, std::vector<std::string>{"impression: no \"mass\"');alert(1);//"});
            EXPECT_EQ(beaReport.baselineContent, "page of the archive");
        } else {
            EXPECT_TRUE(page.applied.empty());
            bool logged = false;
            for (const std::string& line : bea.log) logged |= line.find("did not load in time") != std::string::npos;
            EXPECT_TRUE(logged);
        }
        EXPECT_EQ(BeaLock(), "locked/") << "the held lock state ran after the record";
        EXPECT_EQ(beaReport.LockValue(), 7);
        // No line of Bea's log may contain the session text, including the line written when the
        // page did not load in time.
        for (const std::string& line : bea.log) EXPECT_EQ(line.find("S3CR3T"), std::string::npos) << line;
    }
}

TEST_F(ReportOutletTest, ARecordWithoutServerOrPanelCompletesAtOnceAndAKeyOutsideTheDocumentNamesNothing) {
    struct SCase {
        const char* what;
        std::string key;
        std::string server;
        bool panels;
        std::vector<int> completed;
    };
    // Without a server or a panel there is no page to wait for, so the record completes within one
    // pump and the connection is not held. A key has to name a study of the document before
    // anything is done with it.
    const SCase cases[] = {
        {"no server", CReportOutletDouble::kKeys[1], "", true, {1}},
        {"no panel", CReportOutletDouble::kKeys[1], "https://archive.test/", false, {1}},
        {"a key of no study", "1.2.3&sessionid=x", "https://archive.test/", true, {}},
        {"an empty key", "", "https://archive.test/", true, {}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        beaDocument.server = c.server;
        beaDocument.withPanels = c.panels;
        beaDocument.completed.clear();
        beaDocument.Panel(1).addresses.clear();
        FromAnn(Field("reportpanelreportdata") + Field(c.key) + Field("status=80\n"));
        net.Pump();
        EXPECT_EQ(beaDocument.completed, c.completed);
        EXPECT_TRUE(beaDocument.Panel(1).addresses.empty());
        EXPECT_FALSE(bea.S().Connection().Holding());
    }
    EXPECT_EQ(beaDocument.Report(1).Status(), 80);
    EXPECT_EQ(beaDocument.Report(0).Status(), 0) << "no other report took the record";
}

TEST_F(ReportOutletTest, TheReportsStateGivesARecordForAReportReadHereAndAReloadForOneNot) {
    // Ann read study 0's report (with its lock) and not yet study 1's; her
    // frame shows study 1's tab on its third sub page.
    CQVReport& read = annDocument.Report(0);
    read.SetLockState(nullptr, "locked", 0);
    read.SetStatusFromText("80");
    read.SetChangedBits(0, 0);
    read.SetChangedBits(8, 4);
    annDocument.arrived[0] = true;
    annDocument.arrived[1] = false;
    annDocument.tab = 1;
    annDocument.Panel(1).subPage = 2;
    // With no server the record completes at once instead of waiting for a page, so a single pump
    // brings the whole state across.
    beaDocument.server.clear();
    beaDocument.Report(0).SetChangedBits(0, 0);
    ann.S().Report().SendReportsState();
    net.Pump();
    EXPECT_EQ(beaDocument.completed, std::vector<int>{0}) << "the record of the report read";
    EXPECT_EQ(beaDocument.Report(0).Status(), 80);
    EXPECT_EQ(beaDocument.Report(0).SentChangedBits(), 8u);
    EXPECT_EQ(beaDocument.Report(0).SavedChangedBits(), 4u);
    EXPECT_EQ(beaDocument.reloaded, std::vector<int>{1}) << "the member reads the other report itself";
    EXPECT_EQ(beaDocument.tab, 1);
    EXPECT_EQ(beaDocument.Panel(1).subPage, 2);
}

TEST_F(ReportOutletTest, DictationPositionsMoveThePlayerOrTheInterpretationWithinItsLength) {
    CQVReport& report = beaDocument.Report(0);
    for (int32_t number : {0, 2}) {
        report.FindInterpretation(number, true)->dictationLength = 1000;
        report.FindInterpretation(number, true)->dictationPosition = 0;
    }
    beaDocument.playerOn = 2;
    // The text is a row of pairs, interpretation and position. Interpretation 0 takes 400, 1 does
    // not exist and is skipped, and 2 is on the player, so the player moves to 900 while the
    // stored position stays 0.
    FromAnn(Field("reportpanelaudioposition") + Key(0) + "0 400 1 300 2 900 ");
    net.Pump();
    EXPECT_EQ(report.FindInterpretation(0, false)->dictationPosition, 400);
    EXPECT_EQ(report.FindInterpretation(1, false), nullptr) << "an unknown interpretation is not made";
    EXPECT_EQ(beaDocument.playerAt, 900) << "the player on interpretation 2 moves";
    EXPECT_EQ(report.FindInterpretation(2, false)->dictationPosition, 0);
    // 1001 is one past the length of 1000, and "x5" is not a number, so the 400 from before stays.
    FromAnn(Field("reportpanelaudioposition") + Key(0) + "0 1001 0 x5 ");
    net.Pump();
    EXPECT_EQ(report.FindInterpretation(0, false)->dictationPosition, 400) << "past the dictation's end";
}

TEST_F(ReportOutletTest, AnUploadReplyGoesThroughTheMessageWindowToTheMembersCurrentReport) {
    CWindowObject::EnsureClass("QvReportOutletTestWindow");
    struct CCatcher final : CWindowObject {
        explicit CCatcher(CReportPanelOutlet& outlet) : outlet(outlet) {}
        LRESULT WindowProc(UINT msg, WPARAM w, LPARAM l) override {
            // Completes the path of the reply: PostUpdateData posts to the document's message
            // window, the window hands the message to the outlet on the thread that pumps it, and
            // only then does the outlet send to the session.
            if (msg == appmsg::kCollabReport) return outlet.HandleAppMessage(msg, w, l);
            return CWindowObject::WindowProc(msg, w, l);
        }
        CReportPanelOutlet& outlet;
    } catcher(ann.S().Report());
    ASSERT_TRUE(catcher.CreateEx(0, "QvReportOutletTestWindow", "", WS_POPUP, RECT{0, 0, 10, 10}, nullptr));
    annDocument.messageWindow = catcher.GetSafeHwnd();
    annDocument.Report(0).SetLockState(nullptr, "locked", 0);
    CQVReport& beaReport = beaDocument.Report(0);
    beaReport.FindInterpretation(0, true);
    ann.S().Report().PostUpdateData(annDocument.Report(0), "int0_sopiuid=1.2.3.4\nint0_birads=2\n");
    EXPECT_TRUE(beaDocument.refreshed.empty()) << "posted, not sent from the caller's thread";
    // The queue goes first: until the posted message is dispatched, the net has nothing to
    // deliver.
    PumpAll();
    net.Pump();
    EXPECT_EQ(beaDocument.refreshed, std::vector<int>{0});
    EXPECT_EQ(beaReport.FindInterpretation(0, false)->sopInstanceUid, "1.2.3.4");
    EXPECT_EQ(beaReport.FindInterpretation(0, false)->birads, "2");
    catcher.DestroyWindow();
}

TEST(PanelWordsOutlet, ThePrintAndDictationOutletsOnlyTakeTheirWords) {
    CSessionNet net;
    CNetViewer& ann = net.AddViewer("Ann", kAnn);
    struct SCase {
        uint8_t outlet;
        std::string text;
        int taken, known;
    };
    // A text counts as taken when its first field can be read, and as known when that word also
    // belongs to this outlet, so a print word sent to the dictation outlet is taken but not known.
    // "99 short" announces more characters than it has and counts as neither.
    const SCase cases[] = {
        {CPanelWordsOutlet::kPrint, Field("printpanelimage") + "1 2 ", 1, 1},
        {CPanelWordsOutlet::kPrint, Field("printpaneldprsettings"), 1, 1},
        {CPanelWordsOutlet::kPrint, Field("printpanelnondprsettings") + Field("x"), 1, 1},
        {CPanelWordsOutlet::kPrint, Field("cardpanelnodraw"), 1, 0},
        {CPanelWordsOutlet::kDictation, Field("printpanelimage"), 1, 0},
        {CPanelWordsOutlet::kPrint, "99 short", 0, 0},
    };
    for (const SCase& c : cases) {
        // A new outlet for each row starts both counters at zero.
        CPanelWordsOutlet outlet(ann.S().Connection(), c.outlet);
        // The size includes the zero that c_str() puts behind the text, as in the bodies built by
        // FromAnn.
        outlet.OnReceive(reinterpret_cast<const uint8_t*>(c.text.c_str()), uint32_t(c.text.size() + 1), 1);
        EXPECT_EQ(outlet.taken, c.taken) << c.text;
        EXPECT_EQ(outlet.known, c.known) << c.text;
    }
}

}  // namespace report_outlet_test
