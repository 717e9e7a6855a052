// Launch texts into studies and pumps: the key table, study blocks, body
// forms, the refusals of malformed text and the messages of the results.
#include <gtest/gtest.h>

#include <memory>

#include "DocumentDoubles.h"
#include "dicom/DcvStudy.h"
#include "settings/CorvaneConnectApp.h"
#include "documents/DicomDoc.h"
#include "documents/LaunchText.h"
#include "documents/MultiDicomDocManager.h"

namespace {

// Holds the three keys a text cannot do without, FrameRequest, SessionID and Compression, plus a
// #Host address. Its lines end in CR LF while Block() uses LF, so the combined texts mix both line
// ends.
const std::string kHeader =
    "#FrameRequest: /frame\r\n#DocumentRequest: /doc\r\n#SessionID: S1\r\n#UserName: anna\r\n"
    "#Compression: lossless\r\n#Host: https://pacs.example:8443/srv\r\n";

// Writes one study block: Block("ST1", 2) names the study by the f parameter of its address and
// ends with "#PackedNo: 2". That line closes the block, so extra lines go in before it; after it
// they would belong to the next study.
std::string Block(const std::string& key, int part, const std::string& extra = "") {
    return "#StudyURL: https://pacs.example:8443/study?f=" + key + "\n" + extra + "#PackedNo: " +
           std::to_string(part) + "\n";
}

struct Fixture {
    CRecordingHost host;
    CRecordingTransfers transfers;
    CMultiDicomDocManager manager{host, transfers};
    // Runs as a member initializer, so `host`, `transfers` and `manager` must stay declared above
    // `doc`. The recorder gets its manager before the document is created.
    CDicomDoc* doc = [this] {
        transfers.manager = &manager;
        return manager.CreateDocument();
    }();

    // Goes to the evaluation directly, past OpenLaunchText(), so a test sees the bare result code
    // without the message and state changes of a failed open. In the cases here mode 0 opens
    // studies for viewing and mode 2 prefetches them.
    int Evaluate(const std::string& text, int mode = 0, bool append = false) {
        return EvaluateQVSFile(*doc, text, mode, append, manager.App(), host, transfers);
    }
    std::vector<std::string> RecordKeys() {
        std::vector<std::string> keys;
        doc->StudyList().Enumerate([&](SStudyListStudyData& r) { keys.push_back(r.key + "/" + r.secondKey); });
        return keys;
    }
};

struct SCase {
    const char* name;
    std::string text;
    int mode;
    int result;
    // Each pump: its study key, part number, priority, and '2' for a second pump.
    std::vector<std::string> pumps;
    size_t records;
};

// Turns a request into one comparable line, such as "ST1 part 2 prio 561", with " second of SRC"
// added for the pump that loads the partner of study SRC.
std::string Describe(const SStudyPumpRequest& r) {
    return r.studyKey + " part " + std::to_string(r.partNumber) + " prio " + std::to_string(r.priority) +
           (r.second ? " second of " + r.partnerKey : "");
}

}  // namespace

TEST(LaunchText, CasesGiveTheirResultsPumpsAndRecords) {
    // Studies opened for viewing get priority 561 and a list record; prefetched ones get 391 and
    // no record. A refused text leaves neither pumps nor records, even if its study block is well
    // formed. With a second source, SRC takes the packed number 4 and MAIN starts at 1, both under
    // one record. SourceStudyPackedNo 9 wins over the 2 of block B. The literals with control
    // characters are split, as in "\x01" "1", because a hex escape takes in every hex digit that
    // follows it.
    const std::vector<SCase> cases = {
        {"one study", kHeader + Block("ST1", 2), 0, kLaunchOk, {"ST1 part 2 prio 561"}, 1},
        {"two studies", kHeader + Block("ST1", 1) + Block("ST2", 3), 0, kLaunchOk,
         {"ST1 part 1 prio 561", "ST2 part 3 prio 561"}, 2},
        {"prefetch priority", kHeader + Block("ST1", 1), 2, kLaunchOk, {"ST1 part 1 prio 391"}, 0},
        {"no FrameRequest", "#SessionID: S\n#Compression: x\n" + Block("ST1", 1), 0, kLaunchInvalid, {}, 0},
        {"no SessionID", "#FrameRequest: /f\n#Compression: x\n" + Block("ST1", 1), 0, kLaunchInvalid, {}, 0},
        {"no Compression", "#FrameRequest: /f\n#SessionID: S\n" + Block("ST1", 1), 0, kLaunchNoCompression, {}, 0},
        {"session id with a control character", "#FrameRequest: /f\n#SessionID: S\x01" "1\n#Compression: x\n" +
         Block("ST1", 1), 0, kLaunchInvalid, {}, 0},
        {"user name with a line break", "#FrameRequest: /f\n#SessionID: S\n#UserName: a\rX-Evil: 1\n#Compression: x\n" +
         Block("ST1", 1), 0, kLaunchOk, {"ST1 part 1 prio 561"}, 1},
        {"study key with a control character", kHeader + "#StudyURL: https://h/s?f=a\x7f" "b\n#PackedNo: 1\n", 0,
         kLaunchInvalid, {}, 0},
        {"part number out of range", kHeader + Block("ST1", 70000), 0, kLaunchInvalid, {}, 0},
        {"part number not a number", kHeader + "#StudyURL: https://h/s?f=A\n#PackedNo: 1x\n", 0, kLaunchInvalid, {}, 0},
        {"unknown scheme of a study", kHeader + "#StudyURL: ftp://h/s?f=A\n#PackedNo: 1\n", 0, kLaunchInvalid, {}, 0},
        {"port out of range", kHeader + "#StudyURL: http://h:99999/s?f=A\n#PackedNo: 1\n", 0, kLaunchInvalid, {}, 0},
        {"second source: the source loads, the study URL is the partner",
         kHeader + "#StudyURL: https://a/s?f=MAIN\n#SourceStudyURL: https://b/s?f=SRC\n#PackedNo: 4\n", 0, kLaunchOk,
         {"SRC part 4 prio 561", "MAIN part 1 prio 561 second of SRC"}, 1},
        {"a source URL after PackedNo belongs to the next block",
         kHeader + "#StudyURL: https://a/s?f=A\n#PackedNo: 1\n#SourceStudyPackedNo: 9\n" + Block("B", 2), 0, kLaunchOk,
         {"A part 1 prio 561", "B part 9 prio 561"}, 2},
        {"PREFETCHLITE first: nothing opens", kHeader + "#PREFETCHLITE: 1\n" + Block("ST1", 1), 0, kLaunchOk, {}, 0},
        {"PREFETCHLITE first: light prefetch", kHeader + "#PREFETCHLITE: 1\n" + Block("ST1", 1), 2, kLaunchOk,
         {"ST1 part 1 prio 391"}, 0},
        {"the same study twice opens once", kHeader + Block("ST1", 1) + Block("ST1", 1), 0, kLaunchOk,
         {"ST1 part 1 prio 561"}, 1},
        {"no study and no body", kHeader, 0, kLaunchInvalid, {}, 0},
        {"study manager page", kHeader + "#StudyManagerURL: https://h/m\n", 0, kLaunchOk, {}, 0},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture per case, since a study that is already listed would not be opened again.
        Fixture f;
        EXPECT_EQ(f.Evaluate(c.text, c.mode), c.result);
        std::vector<std::string> pumps;
        for (const auto& r : f.transfers.studyLoads) pumps.push_back(Describe(r));
        EXPECT_EQ(pumps, c.pumps);
        EXPECT_EQ(f.doc->StudyList().RecordCount(), c.records);
    }
}

TEST(LaunchText, HeaderKeysSetTheApplicationValues) {
    Fixture f;
    const std::string text = kHeader + "#ViewSessionID: V7\n#MultiPart: Yes\n#Jetty port: 8080\n#Jetty port secure: 70000\n"
                             "#UserRights: admin\n#ThisURL: t\n#NextURL: n\n#PrevURL: p\n" +
                             Block("ST1", 1, "#OrderNr: ACC1\n#PatientsName: Doe^Jane\n#PrimaryStatus: Current\n");
    ASSERT_EQ(f.Evaluate(text), kLaunchOk);
    const SLaunchAppState& app = f.manager.App();
    EXPECT_EQ(app.viewing.frameRequest, "/frame");
    EXPECT_EQ(app.viewing.sessionId, "S1");
    EXPECT_EQ(app.viewing.host, "pacs.example");
    EXPECT_EQ(app.viewing.hostPort, 8443);
    EXPECT_TRUE(app.viewing.multiPart);
    EXPECT_EQ(app.streamPort, 8080);
    EXPECT_EQ(app.streamPortSecure, 0) << "out of range gives 0";
    EXPECT_EQ(app.userRights, "admin");
    EXPECT_EQ(f.doc->viewSessionId, "V7");
    EXPECT_EQ(f.doc->server.host, "pacs.example");
    EXPECT_EQ(f.doc->server.sessionId, "S1");
    EXPECT_EQ(app.nextUrl, "n");
    SStudyListStudyData* record = f.doc->StudyList().FindByKey("ST1");
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->orderNumber, "ACC1");
    EXPECT_EQ(record->patientName, "Doe^Jane");
    EXPECT_EQ(record->kind, 1);
    // The server is read once for the text and named by scheme, host and port; the path /srv of
    // #Host is left out.
    EXPECT_EQ(f.transfers.serverReads, std::vector<std::string>{"https://pacs.example:8443"});

    // An append with an empty NextURL keeps the next-study text.
    EXPECT_EQ(f.Evaluate(kHeader + Block("ST2", 1), 0, true), kLaunchOk);
    EXPECT_EQ(f.manager.App().nextUrl, "n");
    // ThisURL has no such exception: absent from the appended text, it becomes empty.
    EXPECT_EQ(f.manager.App().thisUrl, "");
}

TEST(LaunchText, StudyOpenedOnAnotherNameIsListedInTheWarning) {
    Fixture f;
    ASSERT_EQ(f.Evaluate(kHeader + Block("ST1", 1)), kLaunchOk);
    // The key ST1 is already listed, so the block starts no second load and its name is compared
    // instead. The first text gave no name, and a name given now still counts as another one.
    ASSERT_EQ(f.Evaluate(kHeader + Block("ST1", 1, "#PatientsName: Other^Name\n"), 0, true), kLaunchOk);
    ASSERT_EQ(f.host.notifications.size(), 1u);
    EXPECT_EQ(f.host.notifications[0], "Warning: The following study is opened on another name:\nOther^Name");
    EXPECT_EQ(f.transfers.studyLoads.size(), 1u);
}

TEST(LaunchText, BodyFormsNameOneObjectPumpPerUrl) {
    struct SBody {
        const char* name;
        std::string body;
        int result;
        std::vector<std::string> urls;
    };
    // Versions 0.9 and 1.1 pass, while 1.2 and an empty version refuse the whole text.
    // Putreport-URL starts no pump. In the plain list a '#' begins a comment, blank lines are
    // passed over, and the ftp line is dropped without harm to the others, whereas an ftp
    // #StudyURL refuses the text.
    const std::vector<SBody> cases = {
        {"protocol 1.1", "Protocol-Version: 1.1\nDicom-URL: http://h/o1\nPutreport-URL: http://h/r\nDicom-URL: http://h:81/o2\n",
         kLaunchOk, {"http://h/o1", "http://h:81/o2"}},
        {"protocol 0.9", "Protocol-Version: 0.9\nDicom-URL: https://h/o\n", kLaunchOk, {"https://h/o"}},
        {"protocol 1.2 refused", "Protocol-Version: 1.2\nDicom-URL: http://h/o\n", kLaunchInvalid, {}},
        {"protocol without version", "Protocol-Version:\nDicom-URL: http://h/o\n", kLaunchInvalid, {}},
        {"URL list", "http://h/a  # first\n\n  https://h/b\n# comment only\nftp://h/c\n", kLaunchOk,
         {"http://h/a", "https://h/b"}},
    };
    for (const SBody& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        EXPECT_EQ(f.Evaluate(kHeader + c.body), c.result);
        std::vector<std::string> urls;
        for (const auto& r : f.transfers.objectLoads) urls.push_back(r.url);
        EXPECT_EQ(urls, c.urls);
    }
    Fixture f;
    ASSERT_EQ(f.Evaluate(kHeader + "Protocol-Version: 1.0\nDicom-URL: http://h:81/o\n"), kLaunchOk);
    ASSERT_EQ(f.transfers.objectLoads.size(), 1u);
    // The name is the scheme, host and port of the address run together without punctuation: http,
    // h and 81. The path is not part of it.
    EXPECT_EQ(f.transfers.objectLoads[0].name, "httph81");
    EXPECT_EQ(f.transfers.objectLoads[0].index, 1);
}

// OpenLaunchText() turns the result of the evaluation into one message, reports the same text to
// the host as the open result, and leaves the manager without a current document.
TEST(LaunchText, FailedOpenShowsItsMessageOnceAndLeavesNoCurrentDocument) {
    struct SOpen {
        const char* name;
        std::string text;
        std::string message;
        bool serverAnswer;
    };
    // The length 77 is needed because the literal holds a zero byte, at which a string made from
    // the pointer alone would end. It is the sum of the four lines, 22 + 15 + 17 + 23, and has to
    // follow a change of the text. The zero byte is in the third line, as the message says.
    const std::vector<SOpen> cases = {
        {"refused protocol", kHeader + "Protocol-Version: 2.0\n", "Invalid study file", true},
        {"no compression", "#FrameRequest: /f\n#SessionID: S\n" + Block("A", 1), "Compression mode not supported,\n"
                                                                                 "Please update the server program\n"
                                                                                 "or download the viewer\nfrom the server.",
         true},
        {"server down", kHeader + Block("A", 1), "Server connection failed", false},
        // The message says what is wrong with the text.
        {"zero byte in the user name",
         std::string("#FrameRequest: /frame\n#SessionID: S1\n#UserName: an\0na\n#Compression: lossless\n", 77) +
             Block("A", 1),
         "Invalid study file: line 3 holds a zero byte", true},
        {"port out of range", kHeader + "#StudyURL: https://pacs.example:99999/study?f=A\n#PackedNo: 1\n",
         "Invalid study file: the study address of \"#StudyURL\" (https://pacs.example:99999/study?f=A) has the port "
         "\"99999\", not one of 1 to 65535",
         true},
    };
    for (const SOpen& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.transfers.serverAnswer = c.serverAnswer;
        EXPECT_FALSE(f.doc->OpenLaunchText(c.text, false));
        EXPECT_EQ(f.host.messages, std::vector<std::string>{c.message});
        EXPECT_EQ(f.manager.CurrentDocument(), nullptr);
        EXPECT_EQ(f.manager.DocumentState(), 0);
        ASSERT_FALSE(f.host.openResults.empty());
        EXPECT_EQ(f.host.openResults.back(), "failed:" + c.message);
        EXPECT_EQ(f.doc->State(), CDicomDoc::kNoContent);
    }
}

// The question about the running collaboration is itself a message, so a single entry in the log
// means that no error message followed the answer. The failure still reaches the host through
// openResults.
TEST(LaunchText, DeclinedCollaborationQuestionFailsSilently) {
    Fixture f;
    f.host.collaboration = true;
    f.host.yesNoAnswer = IDocumentHost::IDNO;
    EXPECT_FALSE(f.doc->OpenLaunchText(kHeader + "#DictationURL: https://h/d?f=K\n", false));
    ASSERT_EQ(f.host.messages.size(), 1u) << "only the question";
    EXPECT_NE(f.host.messages[0].find("dictate"), std::string::npos);
    EXPECT_FALSE(f.host.collaborationDropped);
    EXPECT_EQ(f.host.openResults.back(), "failed:Invalid study file");
}

// There is no study block and no body; the report address alone carries the session. With no study
// to load, it is finalized without a call of OnLoadingEnded().
TEST(LaunchText, ReportOnlyTextCreatesItsStudy) {
    Fixture f;
    const std::string text = kHeader + "#EditReportURL: https://h:444/report?f=REP1\n#ProposedStudyIUID: 1.2.3\n"
                             "#PatientsName: Roe^Rick\n";
    ASSERT_TRUE(f.doc->OpenLaunchText(text, false));
    EXPECT_EQ(f.host.reportModes, std::vector<bool>{true});
    EXPECT_EQ(f.doc->State(), CDicomDoc::kFinalized) << "a report-only session is finalized at once";
    EXPECT_EQ(f.manager.DocumentState(), 4);
    ASSERT_EQ(f.doc->StudyCount(), 1);
    // The study goes by the f parameter of the report address, REP1, and not by the proposed UID
    // 1.2.3. The same address sets the server's port below: 444 takes the place of the 8443 from
    // #Host.
    EXPECT_EQ(f.doc->GetStudyAt(0)->studyInstanceUid, "REP1");
    EXPECT_EQ(f.doc->server.port, 444);
}

TEST(LaunchText, PrefetchSkipsCachedStudiesAndStopsWhenTheCacheIsFull) {
    Fixture f;
    // Under the key the study pump files the study by.
    f.transfers.cached[CCorvaneConnectApp::BuildServerPath({"https", "pacs.example", 8443}, "ST1")] = {
        100, "https://pacs.example:8443/study?f=ST1", -1};
    EXPECT_EQ(f.Evaluate(kHeader + Block("ST1", 1) + Block("ST2", 1), 2), kLaunchOk);
    ASSERT_EQ(f.transfers.studyLoads.size(), 1u);
    EXPECT_EQ(f.transfers.studyLoads[0].studyKey, "ST2");

    Fixture full;
    full.transfers.cacheRoom = false;
    EXPECT_EQ(full.Evaluate(kHeader + Block("ST1", 1), 2), kLaunchCacheFull);
    Fixture late;
    // The wait runs out after the first study was handed over; that pump stays and ST2 gets none.
    late.transfers.prefetchWait = 2;
    EXPECT_EQ(late.Evaluate(kHeader + Block("ST1", 1) + Block("ST2", 1), 2), kLaunchPrefetchTimeout);
    EXPECT_EQ(late.transfers.studyLoads.size(), 1u) << "after the time limit, studies are only checked";
}

TEST(LaunchTextHelpers, FileParameterUrlsAndCacheNames) {
    // The f parameter is found in the middle of the query too. Without one, the last parameter
    // comes back whole, name included, and without a query the address itself.
    EXPECT_EQ(GetFileParameter("http://h/s?b=1&f=x&c=2"), "x");
    EXPECT_EQ(GetFileParameter("http://h/s?b=1&c=2"), "c=2");
    EXPECT_EQ(GetFileParameter("http://h/s"), "http://h/s");
    EXPECT_EQ(GetFileParameter(""), "");
    SUrlParts u;
    EXPECT_TRUE(SplitUrl("HTTPS://host/p/q", u));
    EXPECT_EQ(u.scheme, "https");
    EXPECT_EQ(u.port, 443);
    // Refused are a scheme that is not known, user information before the host, and port 0.
    EXPECT_FALSE(SplitUrl("javascript://x", u));
    EXPECT_FALSE(SplitUrl("http://user@h/", u));
    EXPECT_FALSE(SplitUrl("http://h:0/", u));
    // A name made of a hostile path stays one folder name.
    ASSERT_TRUE(SplitUrl("file:///../../etc/passwd", u));
    const std::string name = MakeCacheName(u);
    EXPECT_EQ(name.find('/'), std::string::npos);
    EXPECT_NE(name, "..");
    SUrlParts dots;
    dots.scheme = "";
    EXPECT_NE(MakeCacheName(dots), "..");
}

TEST(LaunchTextHelpers, LinesKeysAndBlocks) {
    // CR LF, a lone CR and a lone LF each end a line here. Blanks before '#', after it and before
    // the value are dropped, but trailing ones stay part of the value.
    const CLaunchText text("  \r\n\t# Key one:\t value with trailing  \r#Other:x\n\nbody line\n#Late: y\n");
    EXPECT_EQ(text.Value("Key one"), "value with trailing  ");
    EXPECT_EQ(text.Value("Other"), "x");
    EXPECT_EQ(text.Value("Late"), "y");
    EXPECT_EQ(text.Value("Missing"), "");
    // The body begins at the first line that is neither blank nor a key, yet a key after it,
    // "Late", is still found.
    ASSERT_NE(text.BodyStart(), CLaunchText::kNone);
    EXPECT_EQ(std::string(text.Lines()[text.BodyStart()].raw), "body line");
    EXPECT_EQ(text.Find("Other", 2), CLaunchText::kNone);
}

TEST(LaunchTextHelpers, ManyBlocksEvaluateInLinearTime) {
    // 20,000 blocks each missing most keys: bounded look-ups keep this fast.
    std::string text = kHeader;
    // The keys K0 to K19999 differ, so no study is dropped as a repeat. No time is checked: a
    // look-up running past its block to the end of these 40,000 lines would pass some 400 million
    // lines for one missing key, and the test would visibly stall.
    for (int i = 0; i < 20000; ++i) text += "#StudyURL: https://h/s?f=K" + std::to_string(i) + "\n#PackedNo: 1\n";
    Fixture f;
    EXPECT_EQ(f.Evaluate(text, 2), kLaunchOk);
    EXPECT_EQ(f.transfers.studyLoads.size(), 20000u);
}

TEST(LaunchTextHelpers, SessionKeys) {
    std::string session = "abc", user = "x";
    bool local = false;
    ReadSessionKeys("#SessionID: ABC\n#UserName: bob\n#Local: true\n", session, user, local);
    EXPECT_EQ(session, "abc") << "the same id in another case is kept";
    EXPECT_EQ(user, "bob");
    EXPECT_TRUE(local);
    // Absent keys do not act alike: a missing user name or local flag resets its variable, while a
    // missing session id leaves it as it was.
    ReadSessionKeys("#SessionID: new\n", session, user, local);
    EXPECT_EQ(session, "new");
    EXPECT_EQ(user, "");
    EXPECT_FALSE(local);
    ReadSessionKeys("#UserName: u\n", session, user, local);
    EXPECT_EQ(session, "new") << "an absent id leaves the given one";
}

TEST(LaunchText, CollaborationServerTakesTheLocalFlagOfTheConnection) {
    struct SLocal {
        const char* keys;
        bool connectionLocal;
        bool expectLocal;
    };
    // With isCollabServer true the connection's flag decides and #Local is ignored, as in the
    // third and fourth rows, where the two disagree. Otherwise the text decides and the connection
    // has no say. Both "TRUE" and "true" count.
    const SLocal cases[] = {
        {"#Local: TRUE\n", false, true},
        {"#Local: no\n", true, false},
        {"#isCollabServer: TRUE\n#Local: TRUE\n", false, false},
        {"#isCollabServer: true\n#Local: no\n", true, true},
        {"#isCollabServer: no\n#Local: TRUE\n", false, true},
    };
    for (const SLocal& c : cases) {
        SCOPED_TRACE(c.keys);
        Fixture f;
        f.host.connectionLocal = c.connectionLocal;
        ASSERT_EQ(f.Evaluate(c.keys + kHeader + Block("ST1", 1)), kLaunchOk);
        ASSERT_EQ(f.transfers.serverReads.size(), 1u);
        EXPECT_EQ(f.transfers.serverReads[0].ends_with(" local"), c.expectLocal);
        ASSERT_EQ(f.transfers.studyLoads.size(), 1u);
        EXPECT_EQ(f.transfers.studyLoads[0].local, c.expectLocal);
    }
}
