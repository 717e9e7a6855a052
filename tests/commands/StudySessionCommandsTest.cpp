/*
 * Runs the login, study, report link and viewer URL commands against a fake application that
 * records what it is handed, then the view-mode commands against a second fake. A viewer URL is
 * split into server and study parts and run through the open or append command, whose result comes
 * back to the caller. In both halves a test sets the fake's answers first, runs a command by name
 * and compares the recorded calls. Result codes matter in the first half, where a refusal shows as
 * 0, while the view-mode commands return 0 even when nothing could be done.
 */
#include <gtest/gtest.h>

#include <map>

#include "commands/StudySessionCommands.h"
#include "tests/commands/CommandTestSupport.h"

using namespace Corvane;

namespace {

// The application's side, recording what the commands hand it.
struct CFakeServices final : IStudySessionServices {
    bool LoginFromURL(const std::string& scheme, const std::string& name, int16_t port, const std::string& user,
                      const std::string& session, const std::string& password) override {
        // Joined in the order of the parameters, so two swapped values change the recorded text.
        calls.push_back("login " + scheme + " " + name + " " + std::to_string(port) + " " + user + " " + session + " " +
                        password);
        return accept;
    }
    bool OpenStudyFromURL(const StudyURLData& r) override { return Study("open", r); }
    bool AppendStudyFromURL(const StudyURLData& r) override { return Study("append", r); }
    bool HasCurrentDocument() override { return hasDocument; }
    CDcvStudy* FindLoadedStudyByUid(const std::string& uid) override {
        // Recorded before the lookup, so a study that isn't loaded leaves its trace as well.
        calls.push_back("find uid " + uid);
        auto it = loadedByUid.find(uid);
        return it == loadedByUid.end() ? nullptr : it->second;
    }
    CDcvStudy* FindLoadedStudyByAccession(const std::string& accession) override {
        calls.push_back("find accession " + accession);
        auto it = loadedByAccession.find(accession);
        return it == loadedByAccession.end() ? nullptr : it->second;
    }
    // Keeps the bare pointers for comparison only; the studies are never looked into.
    void CloseOneStudy(CDcvStudy* study) override { closed.push_back(study); }
    int PlaceReportLink(void* window, const std::string& text) override {
        calls.push_back("report " + text);
        lastWindow = window;
        return window ? 1 : 0;
    }
    bool Study(const char* what, const StudyURLData& r) {
        // The brackets make an empty field visible, so a value that ends up in the wrong field
        // can't go unnoticed.
        calls.push_back(std::string(what) + " " + r.scheme + " " + r.serverName + " " + std::to_string(r.serverPort) +
                        " [" + r.studyUids + "] [" + r.accessionNumber + "] [" + r.patientId + "] [" +
                        r.studyContextId + "] " + (r.showStudyOpenInfo ? "show" : "quiet"));
        return accept;
    }

    // The answer of login, open and append; false plays an application that refuses.
    bool accept = true;
    bool hasDocument = true;
    std::map<std::string, CDcvStudy*> loadedByUid, loadedByAccession;
    std::vector<std::string> calls;
    std::vector<CDcvStudy*> closed;
    void* lastWindow = nullptr;
};

// Makes distinct non-null addresses, such as 0x10 for 1 and 0x20 for 2. No object lies there, so
// they may be compared but never dereferenced; 0 would give null, which means "not loaded".
CDcvStudy* FakeStudy(uintptr_t n) { return reinterpret_cast<CDcvStudy*>(n * 16); }

struct CSessionFixture : CRegistryFixture {
    CSessionFixture() { InstallStudySessionCommands(*registry, &services); }
    int Run(const char* name, ICommandData* data) { return registry->FindByName(name)->Run(data); }
    // Takes the URL through the whole command, so parsing, the inner command and the service call
    // are tested together.
    int RunURL(const std::string& url) {
        auto* data = new strCommandData();
        data->text = url;
        return Run("ParseCorvaneURLCommand", data);
    }
    CFakeServices services;
};

TEST(StudySessionCommands, ViewerURLsRunOpenOrAppendWithTheirServerAndStudies) {
    struct Case {
        const char* url;
        int result;
        const char* call;  // null: nothing run
    };
    // Scheme, verb and parameter names match in any case, several cStudy values are joined with
    // ";", and unknown or empty parameters are skipped. A scheme that isn't a viewer's still
    // opens, with an empty scheme and port -1. 65535 is accepted and shows as -1, its 16 bits read
    // as a signed number. An unknown verb or a missing host runs nothing.
    const Case cases[] = {
        {"corvanes://server1:8443/openStudy?cStudy=1.2.3&cStudy=4.5.6", 1,
         "open https server1 8443 [1.2.3;4.5.6] [] [] [] quiet"},
        {"CORVANE://server1/AppendStudy?CSTUDY=1.2", 1, "append http server1 80 [1.2] [] [] [] quiet"},
        {"ftp://server1/openStudy?cStudy=1", 1, "open  server1 -1 [1] [] [] [] quiet"},
        {"corvane://server1/openStudy?cStudy=1&&x=2&", 1, "open http server1 80 [1] [] [] [] quiet"},
        {"corvane://server1/openStudy?=5", 1, "open http server1 80 [] [] [] [] quiet"},
        {"corvane://server1/openStudy", 1, "open http server1 80 [] [] [] [] quiet"},
        {"corvane://h:65535/openStudy?cStudy=9", 1, "open http h -1 [9] [] [] [] quiet"},
        {"corvane://h:1/openStudy?cStudy=9", 1, "open http h 1 [9] [] [] [] quiet"},
        // A port that is no port, or a host with control characters, names no
        // server: nothing is run (rather than a wrapped port or a forged host).
        {"corvane://h:70000/openStudy?cStudy=9", 0, nullptr},
        {"corvane://h:0/openStudy?cStudy=9", 0, nullptr},
        {"corvane://h:80x/openStudy?cStudy=9", 0, nullptr},
        {"corvane://h:-80/openStudy?cStudy=9", 0, nullptr},
        {"corvane://h:99999999999999999999999/openStudy", 0, nullptr},
        {"corvane://h\r\nX-Injected: 1/openStudy?cStudy=9", 0, nullptr},
        {"corvane://h\x7F/openStudy?cStudy=9", 0, nullptr},
        {"corvane://server1/viewStudy?cStudy=1", 0, nullptr},
        {"corvane://", 0, nullptr},
        {"", 0, nullptr},
        {"corvane:///openStudy?cStudy=1", 0, nullptr},
    };
    for (const Case& c : cases) {
        // A new fixture for each URL, so the calls of one row can't satisfy the next.
        CSessionFixture f;
        EXPECT_EQ(f.RunURL(c.url), c.result) << c.url;
        if (c.call) {
            // Must stop the test on a mismatch, since the next line reads the first element.
            ASSERT_EQ(f.services.calls.size(), 1u) << c.url;
            EXPECT_EQ(f.services.calls[0], c.call) << c.url;
        } else {
            EXPECT_TRUE(f.services.calls.empty()) << c.url;
        }
    }
}

TEST(StudySessionCommands, RefusalsAndHeldCommandsComeBackFromTheURLCommand) {
    CSessionFixture f;
    // The command runs and is turned down by the application, which gives 0.
    f.services.accept = false;
    EXPECT_EQ(f.RunURL("corvane://other/openStudy?cStudy=1"), 0);
    f.services.accept = true;
    auto hold = f.registry->FindByName("AppendStudy")->GetDisableGroup().CreateItem();
    // Disabling AppendStudy itself also stops the URL that leads to it. The result is then -1
    // rather than 0, so a caller can tell a held command from a refusal.
    hold->Disable();
    EXPECT_EQ(f.RunURL("corvane://srv/appendStudy?cStudy=1"), -1);
    EXPECT_EQ(f.services.calls.size(), 1u);  // only the refused open reached the application
}

TEST(StudySessionCommands, CloseStudyClosesLoadedStudiesByUidThenAccession) {
    CSessionFixture f;
    f.services.loadedByUid = {{"1.2", FakeStudy(1)}, {"3.4", FakeStudy(2)}};
    f.services.loadedByAccession = {{"A7", FakeStudy(3)}};
    auto* data = new StudyListData();
    // The empty pieces between separators cause no lookup: three ids are looked up here, and 5.6
    // isn't loaded and is passed over without changing the result.
    data->studyUids = ";1.2;;5.6;3.4;";
    data->accessionNumbers = "A7;;B8";
    // Has no effect on the outcome: neither a lookup nor a closed study comes from it.
    data->patientId = "ignored";
    EXPECT_EQ(f.Run("CloseStudy", data), 1);
    EXPECT_EQ(f.services.closed, (std::vector<CDcvStudy*>{FakeStudy(1), FakeStudy(2), FakeStudy(3)}));
    EXPECT_EQ(f.services.calls, (std::vector<std::string>{"find uid 1.2", "find uid 5.6", "find uid 3.4",
                                                          "find accession A7", "find accession B8"}));

    // Without a document there is nothing to close, which counts as success: 1 is returned before
    // the argument is examined, even when it is null.
    f.services.hasDocument = false;
    f.services.calls.clear();
    EXPECT_EQ(f.Run("CloseStudy", new StudyListData()), 1);
    EXPECT_EQ(f.Run("CloseStudy", nullptr), 1);  // no document is checked before the argument
    EXPECT_TRUE(f.services.calls.empty());
    f.services.hasDocument = true;
    // With a document the kind of the record matters, and one that isn't a study list gives 0.
    EXPECT_EQ(f.Run("CloseStudy", new strCommandData()), 0);
}

TEST(StudySessionCommands, LoginAndReportLinkHandTheirValuesInOrder) {
    CSessionFixture f;
    // The cast relies on the command creating the record type that it expects back.
    auto* login = static_cast<LoginURLData*>(f.registry->FindByName("Login")->NewData());
    login->scheme = "https";
    login->serverName = "pacs";
    login->serverPort = 8443;
    login->userName = "ann";
    login->sessionId = "S1";
    login->password = "pw";
    EXPECT_EQ(f.Run("Login", login), 1);
    f.services.accept = false;
    // An empty record still reaches the service; the 0 comes from the refusal, not from a check of
    // the values.
    EXPECT_EQ(f.Run("Login", new LoginURLData()), 0);
    EXPECT_EQ(f.services.calls[0], "login https pacs 8443 ann S1 pw");

    // Only the address is used, as a window that can be recognised again.
    int panel = 0;
    auto* report = new WindowCommandData();
    report->window = &panel;
    report->text = "report:1";
    EXPECT_EQ(f.Run("PutReportIntoCell", report), 1);
    EXPECT_EQ(f.services.lastWindow, &panel);
    // The window is null here, for which the fake answers 0, and the command hands that result
    // back.
    EXPECT_EQ(f.Run("PutReportIntoCell", new WindowCommandData()), 0);
}

TEST(StudySessionCommands, WrongOrMissingArgumentsAndUninstalledServicesRunNothing) {
    CSessionFixture f;
    // CloseStudy is left out because its answer also depends on whether a document is open.
    for (const char* name : {"Login", "OpenStudy", "AppendStudy", "ParseCorvaneURLCommand", "PutReportIntoCell"}) {
        EXPECT_EQ(f.Run(name, nullptr), 0) << name;
        // A record of another kind must be recognised before its fields are read; casting it
        // blindly would read memory that isn't there.
        EXPECT_EQ(f.Run(name, new CCD_Data<int32_t>(3)), 0) << name;
    }
    EXPECT_TRUE(f.services.calls.empty());
    InstallStudySessionCommands(*f.registry, nullptr);
    EXPECT_EQ(f.RunURL("corvane://srv/openStudy?cStudy=1"), 0);
    // 0 here, although the same command returns 1 when services are installed but no document is
    // open.
    EXPECT_EQ(f.Run("CloseStudy", new StudyListData()), 0);
    EXPECT_TRUE(f.services.calls.empty());
}

TEST(StudySessionCommands, SecretsStayOutOfStepTextAndDescriptions) {
    CSessionFixture f;
    ICommand* login = f.registry->FindByName("Login");
    // This record is never run, so the local holder owns it until the end of the test.
    CommandDataPtr data(login->NewData());
    auto& record = static_cast<LoginURLData&>(*data);
    // -1 stands for a port that hasn't been set.
    EXPECT_EQ(record.serverPort, -1);
    record.scheme = "https";
    record.serverName = "pacs";
    record.serverPort = 443;
    record.userName = "ann";
    record.sessionId = "SESSION9";
    record.password = "hunter2";
    std::string step;
    // The converter appends to `step`, which has to outlive it. Of the values set above, only
    // scheme, server and user come out; the port is left out along with the session and the
    // password.
    SArgConverterData2Str converter(step);
    login->ConvertLabels(&converter, data.Get());
    EXPECT_EQ(step, " \"https\", \"pacs\", \"ann\"");
    const std::string text = record.Describe();
    // The description mentions that a password was given but not what it is, and the session isn't
    // mentioned at all.
    EXPECT_EQ(text, "login ann at https://pacs:443 (password given)");
    EXPECT_EQ(text.find("hunter2"), std::string::npos);
    EXPECT_EQ(text.find("SESSION9"), std::string::npos);
}

TEST(StudySessionCommands, StudyListsSplitAtRunsOfSeparators) {
    EXPECT_EQ(SplitStudyList("1.2;;3.4;"), (std::vector<std::string>{"1.2", "3.4"}));
    // Separators alone give an empty list, not a list of empty ids that would each be looked up.
    EXPECT_EQ(SplitStudyList(";;;"), std::vector<std::string>{});
    EXPECT_EQ(SplitStudyList(""), std::vector<std::string>{});
    EXPECT_EQ(SplitStudyList("x"), std::vector<std::string>{"x"});
}

// A dropped viewer URL against a server, by scheme, host and port; the
// position is where the path begins.
TEST(StudySessionCommands, DroppedViewerUrlsNameTheirServer) {
    struct SCase {
        const char* url;
        const char* scheme;
        const char* host;
        uint16_t port;
        bool accepted;
        const char* rest;  // the text from the position on
    };
    // Without a port the scheme supplies it, 80 for "corvane" and 443 for "corvanes", and only
    // then are the servers compared. The position is set for a well-formed URL even when it
    // belongs to another server. A bad port or host is refused also when no server is set, and a
    // null `rest` means that the position isn't checked.
    const SCase cases[] = {
        {"corvane://pacs/openStudy?cStudy=1", "http", "pacs", 80, true, "openStudy?cStudy=1"},
        {"CORVANES://pacs/x", "https", "pacs", 443, true, "x"},  // no port: 443
        {"corvanes://pacs/x", "https", "pacs", 8443, false, "x"},
        {"corvane://pacs:8080/x", "http", "pacs", 8080, true, "x"},
        {"corvane://pacs:8080/x", "http", "pacs", 80, false, "x"},
        {"corvane://pacs/x", "https", "pacs", 80, false, "x"},
        {"corvane://other/x", "http", "pacs", 80, false, "x"},
        {"corvane://anything:81/x", "", "", 0, true, "x"},  // no server set: any
        {"corvanes://pacs:0/x", "", "", 0, false, nullptr},
        {"corvanes://pacs:65536/x", "", "", 0, false, nullptr},
        {"corvanes://pa\x7F" "cs/x", "", "", 0, false, nullptr},
        {"http://pacs/x", "", "", 0, false, nullptr},
        {"corvane://", "", "", 0, false, nullptr},
    };
    for (const SCase& c : cases) {
        // Starts beyond every text, so a position that was never written fails the length check
        // instead of making substr throw.
        size_t position = std::string::npos;
        const std::string_view url(c.url);
        EXPECT_EQ(IsViewerUrlForServer(url, c.scheme, c.host, c.port, &position), c.accepted) << c.url;
        if (c.rest) {
            ASSERT_LE(position, url.size()) << c.url;
            EXPECT_EQ(url.substr(position), c.rest) << c.url;
        }
    }
}

}  // namespace

namespace {

// The view-mode side: a shown image, the zoom asked for and the virtual
// protocols' pages.
struct CFakeViewModes final : IViewModeServices {
    bool GetShownImage(SShownImage& out) override {
        // Filled even when there is no image, so the command has to go by the returned bool.
        out = shown;
        return hasImage;
    }
    void SetZoomFlags(int flags, double fx, double fy) override {
        // std::to_string writes a double with six decimals, which is why a factor of 1 is expected
        // as "1.000000".
        calls.push_back("zoom " + std::to_string(flags) + " " + std::to_string(fx) + " " + std::to_string(fy));
    }
    int GetActiveVirtualHP() override { return activeHP; }
    void SetActiveVirtualHP(int index) override { calls.push_back("hp " + std::to_string(index)); }
    bool GetVirtualMonitor(int& first, int& count) override {
        first = firstPage;
        count = pages;
        return hasProtocol;
    }
    void ShowVirtualMonitor(int first) override { calls.push_back("page " + std::to_string(first)); }
    bool GetCineReverse(bool& on) override {
        on = reverse;
        return hasImage;
    }
    void SetCineReverse(bool on) override {
        // The new state is kept, so a series of commands works on the result of the one before, as
        // in the cine test.
        reverse = on;
        calls.push_back(on ? "reverse" : "round");
    }

    SShownImage shown;
    bool hasImage = true, hasProtocol = true, reverse = false;
    // Protocol 2 is active and page 0 of 3 is shown, unless a test says otherwise.
    int activeHP = 2, firstPage = 0, pages = 3;
    std::vector<std::string> calls;
};

struct CViewModeFixture : CRegistryFixture {
    CViewModeFixture() { InstallViewModeCommands(*registry, &modes); }
    int Run(const char* name, int32_t value) { return registry->FindByName(name)->Run(new CCD_Data<int32_t>(value)); }
    CFakeViewModes modes;
};

}  // namespace

TEST(ViewModeCommands, SmartFitAlignsAMammogramToItsChestWallAsTheTileIsTurned) {
    struct Case {
        int modality, laterality, tile, image, flags;
    };
    // 308: fit region 2, aligned, position 6 (left centre); 276: position 2.
    const Case cases[] = {
        {29, 0, 0, 0, 308}, {29, 1, 0, 0, 276},
        // The tile mirrored in x (state 4): the chest wall changes sides.
        {29, 0, 4, 0, 276}, {29, 1, 4, 0, 308},
        // A mirrored tile of an image stored mirrored shows it as stored.
        {29, 0, 4, 4, 308},
        // Other lateralities and modalities: plain fit.
        {29, -1, 0, 0, 0}, {1, 0, 0, 0, 0}, {1, 0, 5, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.modality << " " << c.laterality << " " << c.tile << " " << c.image);
        // Filled by position: modality, laterality, tile state, image state.
        IViewModeServices::SShownImage shown{c.modality, c.laterality, c.tile, c.image};
        EXPECT_EQ(SmartFitFlags(shown), c.flags);
    }
    CViewModeFixture f;
    f.modes.shown = {29, 1, 0, 0};
    EXPECT_EQ(f.registry->FindByName("SmartFit")->Run(nullptr), 0);
    // The second run must add no zoom but still return 0, so the list compared below keeps its one
    // entry.
    f.modes.hasImage = false;
    EXPECT_EQ(f.registry->FindByName("SmartFit")->Run(nullptr), 0);
    EXPECT_EQ(f.modes.calls, std::vector<std::string>{"zoom 276 1.000000 1.000000"});
}

TEST(ViewModeCommands, VirtualMonitorsStopAtBothEndsAndProtocolsStepFromTheActiveOne) {
    struct Case {
        int argument;
        bool step;
        int first, count, page;
    };
    // A step adds to the first page and stops at the ends: 2 + 1 with 3 pages stays at 2, and 0 -
    // 1 stays at 0. Without a step the argument is the page itself, with 5 cut to 2 and -1 giving
    // the last page, 2. No pages give 0. INT32_MAX added to 2 doesn't fit in 32 bits, and the
    // result must still be the last page.
    const Case cases[] = {
        {-1, true, 0, 3, 0}, {1, true, 2, 3, 2}, {1, true, 0, 3, 1}, {5, false, 0, 3, 2},
        {-1, false, 1, 3, 2}, {1, false, 2, 3, 1}, {4, false, 0, 0, 0}, {INT32_MAX, true, 2, 3, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VirtualMonitorPage(c.argument, c.step, c.first, c.count), c.page)
            << c.argument << " " << c.step << " " << c.first << " " << c.count;

    CViewModeFixture f;
    // Already on the last page, so the step asks for page 2 again; the command doesn't suppress a
    // call that changes nothing.
    f.modes.firstPage = 2;
    EXPECT_EQ(f.Run("StepVisibleVirtualMonitor", 1), 0);
    EXPECT_EQ(f.Run("SetVisibleVirtualMonitor", 0), 0);
    // Steps from the active protocol 2 to 3, whereas the set command below hands its -1 on
    // unchanged.
    EXPECT_EQ(f.Run("StepVisibleVirtualHP", 1), 0);
    EXPECT_EQ(f.Run("SetVisibleVirtualHP", -1), 0);
    // Returns 0 and leaves no call in the list compared below.
    EXPECT_EQ(f.Run("SetPermanentRecordSel", 1), 0);
    // Without a protocol there are no pages, so the next step makes no call.
    f.modes.hasProtocol = false;
    EXPECT_EQ(f.Run("StepVisibleVirtualMonitor", 1), 0);
    EXPECT_EQ(f.modes.calls, (std::vector<std::string>{"page 2", "page 0", "hp 3", "hp -1"}));

    InstallViewModeCommands(*f.registry, nullptr);
    f.modes.calls.clear();
    EXPECT_EQ(f.Run("SetVisibleVirtualHP", 1), 0);
    EXPECT_TRUE(f.modes.calls.empty());
}

TEST(ViewModeCommands, CineReverseFollowsTheSwitchRuleOnTheActivePanel) {
    CViewModeFixture f;
    for (int32_t argument : {1, 1, 2, 0, 0, -1}) EXPECT_EQ(f.Run("SetCineReverse", argument), 0);
    // 1 turns it on, 1 again changes nothing, 2 turns it off, 0 changes
    // nothing, -1 turns it on.
    EXPECT_EQ(f.modes.calls, (std::vector<std::string>{"reverse", "round", "reverse"}));
    // Reverse is still on after the -1, so a 0 would normally turn it off; that no fourth call
    // appears is due to the missing panel alone.
    f.modes.hasImage = false;
    EXPECT_EQ(f.Run("SetCineReverse", 0), 0);
    EXPECT_EQ(f.modes.calls.size(), 3u) << "nothing without an active panel";
}
