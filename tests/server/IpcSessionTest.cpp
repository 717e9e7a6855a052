// The partner programs' commands: each command as a table of the replies it
// brings (names, attributes, transaction ids), every refusal, the numbering
// of the login and view session ids, the prefetch list and its expiry.

#include "server/IpcSession.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

struct SSentIpc {
    int partner;
    std::string transaction, name;
    std::map<std::string, std::string> attributes;
    std::string text;  // of a broadcast element
};

class CIpcSenderDouble final : public IIPCParser {
public:
    bool HasPartner() override { return partner; }
    void Send(int to, const std::string& transaction, const std::string& name,
              const std::vector<SIPCAttributeData>& attributes) override {
        SSentIpc s{to, transaction, name, {}, {}};
        for (const SIPCAttributeData& a : attributes) s.attributes[a.name] = a.value;
        sent.push_back(std::move(s));
    }
    void Broadcast(int to, const std::string& transaction, const SIPCTagDataSubItem& element) override {
        SSentIpc s{to, transaction, element.name, {}, element.Text()};
        for (const SIPCAttributeData& a : element.attributes) s.attributes[a.name] = a.value;
        sent.push_back(std::move(s));
    }
    SSentIpc Last() const { return sent.empty() ? SSentIpc{} : sent.back(); }
    bool partner = true;
    std::vector<SSentIpc> sent;
};

class CIpcHostDouble final : public IIpcSessionHost {
public:
    SIpcServer CurrentServer() override { return server; }
    void StartPartnerLogin(const SPartnerLogin& login) override { logins.push_back(login); }
    void StartPartnerLogoff(const std::string& transaction, int id) override {
        logoffs.push_back(transaction + "/" + std::to_string(id));
    }
    bool OpenStudy(const SStudyRequest& request) override {
        opens.push_back(request);
        return accept;
    }
    bool AppendStudy(const SStudyRequest& request) override {
        appends.push_back(request);
        return accept;
    }
    bool CloseStudy(const SStudyRequest& request) override {
        closedStudies.push_back(request.studyUids);
        return true;
    }
    void CloseCurrentDocument() override { ++documentCloses; }
    void SetShowStudyInfo(bool show) override { showInfo = show; }
    bool SaveSessionBookmark(std::string& id) override {
        id = "BM7";
        return bookmarkSaves;
    }
    void OpenSessionBookmark(const std::string& id) override { reopened.push_back(id); }
    void SetStandby() override { ++standby; }
    bool WriteCacheInfo(const std::string& scheme, const std::string* host, uint32_t port, const std::string& filter,
                        std::string& document) override {
        if (!cache) return false;
        document = "<cache scheme='" + scheme + "' host='" + (host ? *host : "*") + "' port='" +
                   std::to_string(port) + "' filter='" + filter + "'/>";
        return true;
    }
    SIpcDocumentState DocumentState() override { return document; }
    void DisconnectServer() override { ++disconnects; }

    SIpcServer server{"https", "archive", 443, "S1", "reader"};
    bool accept = true, bookmarkSaves = true, cache = true, showInfo = false;
    std::vector<SPartnerLogin> logins;
    std::vector<std::string> logoffs, reopened, closedStudies;
    std::vector<SStudyRequest> opens, appends;
    int documentCloses = 0, standby = 0, disconnects = 0;
    SIpcDocumentState document;
};

using Attrs = std::vector<SIPCAttributeData>;

struct IpcSessionTest : ::testing::Test {
    CIpcSenderDouble sender;
    CIpcHostDouble host;
    uint64_t now = 10'000;
    uint32_t seed = 1000;
    CIpcSession session{sender, host, [this] { return seed; }, [this] { return now; }};

    void Command(const std::string& name, Attrs attributes, const std::string& transaction = "T1", int partner = 4) {
        session.HandleIpcSessionCommand(partner, transaction, name, attributes);
    }
    // Signs in as the current server: answered at once.
    int SignIn() {
        Command("login", {{"serverhttp", "https"}, {"servername", "archive"}, {"serverport", "443"},
                          {"username", "reader"}, {"sessionid", "S1"}, {"password", "pw"}},
                "TL");
        return session.LoginSessionId();
    }
    std::string Id(int id) { return std::to_string(id); }
};

// The archive's address in a "login" comes from the partner: one the
// engine cannot reach is refused at once and no sign-in starts.
TEST_F(IpcSessionTest, LoginToAnAddressThatIsNoArchiveIsRefused) {
    struct SCase {
        const char* name;
        Attrs attributes;
        const char* message;
    } cases[] = {
        {"ftp", {{"serverhttp", "ftp"}, {"servername", "archive"}, {"serverport", "21"}},
         "Only http and https archives are supported!"},
        {"file", {{"serverhttp", "file"}, {"servername", "archive"}}, "Only http and https archives are supported!"},
        {"upper case", {{"serverhttp", "HTTP"}, {"servername", "archive"}}, "Only http and https archives are supported!"},
        {"no host", {{"serverhttp", "https"}, {"serverport", "443"}}, "No server name!"},
        {"port text", {{"servername", "archive"}, {"serverport", "eighty"}}, "Invalid server port!"},
        {"port too large", {{"servername", "archive"}, {"serverport", "70000"}}, "Invalid server port!"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        Command("login", c.attributes, "TX");
        EXPECT_TRUE(host.logins.empty());
        EXPECT_EQ(sender.Last().name, "login");
        EXPECT_EQ(sender.Last().transaction, "TX");
        EXPECT_EQ(sender.Last().attributes, (std::map<std::string, std::string>{
                                                {"logged", "0"}, {"success", "0"}, {"message", c.message}}));
        EXPECT_EQ(session.LoginSessionId(), -1);
    }
    Command("getcacheinfo", {{"serverhttp", "gopher"}}, "TC");
    EXPECT_EQ(sender.Last().name, "getcacheinfo");
    EXPECT_EQ(sender.Last().attributes.at("success"), "0");
}

TEST_F(IpcSessionTest, LoginIdsAreOddIncreasingAndASecondIdenticalLoginIsAnsweredAtOnce) {
    const int first = SignIn();
    EXPECT_TRUE(host.logins.empty());  // same server, session and user: no sign-in
    ASSERT_EQ(sender.sent.size(), 1u);
    EXPECT_EQ(sender.Last().name, "login");
    EXPECT_EQ(sender.Last().transaction, "TL");
    EXPECT_EQ(sender.Last().partner, IIPCParser::kAllPartners);
    EXPECT_EQ(sender.Last().attributes, (std::map<std::string, std::string>{{"loginsessionid", Id(first)},
                                                                           {"logged", "1"}}));
    EXPECT_EQ(first, int((1000 & 0xFFFFFE) + 1) | 1);
    const int second = SignIn();
    EXPECT_GT(second, first);
    EXPECT_EQ(second % 2, 1);
    EXPECT_TRUE(host.logins.empty());

    // Another user signs in through the command; the notice follows its end.
    Command("login", {{"servername", "other"}, {"username", "u2"}, {"password", "secret"}, {"serverversion", "5.1.2.30"},
                      {"showerrors", "0"}},
            "TL2");
    ASSERT_EQ(host.logins.size(), 1u);
    EXPECT_EQ(host.logins[0].scheme, "http");  // the defaults
    EXPECT_EQ(host.logins[0].port, 80);
    EXPECT_EQ(host.logins[0].password, "secret");
    EXPECT_EQ(session.ServerVersion(), 5 * 1000000 + 1 * 100000 + 2 * 1000 + 30);
    session.NotifyLoginState(false, 12030);
    EXPECT_EQ(sender.Last().transaction, "TL2");
    EXPECT_EQ(sender.Last().attributes.at("logged"), "0");
    EXPECT_EQ(sender.Last().attributes.at("error"), "12030");
    EXPECT_GT(std::stoi(sender.Last().attributes.at("loginsessionid")), second);
}

TEST_F(IpcSessionTest, IdsStartFromTheGeneratorMaskedAndOdd) {
    const uint32_t seeds[] = {0, 1, 0xFFFFFFFF, 0x12345679};
    for (uint32_t s : seeds) {
        CIpcSenderDouble out;
        uint32_t value = s;
        CIpcSession fresh(out, host, [&] { return value; });
        fresh.NotifyLoginState(true, 0);
        EXPECT_EQ(fresh.LoginSessionId(), int(((s & 0xFFFFFE) + 1) | 1)) << s;
        fresh.NotifyIpcViewOpening("X");
        EXPECT_EQ(fresh.ViewSessionId(), int(((s & 0xFFFFFE) + 1) | 1)) << s;
    }
    // Without a test generator the start is not a fixed number.
    CIpcSenderDouble out;
    CIpcSession a(out, host), b(out, host), c(out, host);
    a.NotifyLoginState(true, 0);
    b.NotifyLoginState(true, 0);
    c.NotifyLoginState(true, 0);
    EXPECT_FALSE(a.LoginSessionId() == b.LoginSessionId() && b.LoginSessionId() == c.LoginSessionId());
    EXPECT_EQ(a.LoginSessionId() % 2, 1);
}

TEST_F(IpcSessionTest, LogoffEchoesAStaleIdAndAdvancesAfterSuccess) {
    const int id = SignIn();
    Command("logoff", {{"loginsessionid", "77"}}, "TO");
    EXPECT_EQ(sender.Last().name, "logoff");
    EXPECT_EQ(sender.Last().attributes, (std::map<std::string, std::string>{
                                            {"loginsessionid", "77"},
                                            {"success", "0"},
                                            {"message", "Session ID no longer available."}}));
    EXPECT_TRUE(host.logoffs.empty());
    Command("logoff", {{"loginsessionid", Id(id)}}, "TO2");
    EXPECT_EQ(host.logoffs, (std::vector<std::string>{"TO2/" + Id(id)}));
    session.ReplyIpcLogoff("TO2", -1, true);
    EXPECT_EQ(sender.Last().attributes.at("loginsessionid"), Id(id));
    EXPECT_EQ(sender.Last().transaction, "TO2");
    EXPECT_EQ(session.LoginSessionId(), id + 1);  // odd becomes even: stale for partners
}

TEST_F(IpcSessionTest, RefusalsAnswerAtOnceWithTheirText) {
    const int login = SignIn();
    struct SCase {
        const char* command;
        Attrs attributes;
        int viewState;
        const char* name;
        const char* message;
    };
    const SCase cases[] = {
        {"open", {{"loginsessionid", "5"}}, 0, "open", "Invalid login session id!"},
        {"open", {{"loginsessionid", Id(login) + "x"}}, 0, "open", "Invalid login session id!"},
        {"close", {{"viewsessionid", "9"}}, 0, "close", "Invalid view session id!"},
        {"append", {{"loginsessionid", Id(login)}, {"viewsessionid", "-1"}}, 1, "append", "Another request is in process!"},
        {"modify", {{"loginsessionid", Id(login)}, {"viewsessionid", "3"}}, 0, "append",
         "Invalid login or view session id!"},
        {"prefetch", {{"loginsessionid", "2"}}, 0, "close", "Invalid login session!"},
        {"closestudy", {{"loginsessionid", Id(login)}, {"viewsessionid", "-1"}}, 2, "close",
         "Viewer is closing the view!"},
        {"closestudy", {{"loginsessionid", "1"}, {"viewsessionid", "-1"}}, 0, "close",
         "Invalid login or view session id!"},
    };
    for (const SCase& c : cases) {
        session.SetViewState(c.viewState);
        const size_t before = sender.sent.size();
        Command(c.command, c.attributes, "TR");
        ASSERT_EQ(sender.sent.size(), before + 1) << c.command;
        EXPECT_EQ(sender.Last().name, c.name) << c.command;
        EXPECT_EQ(sender.Last().transaction, "TR");
        EXPECT_EQ(sender.Last().attributes.at("success"), "0");
        EXPECT_EQ(sender.Last().attributes.at("message"), c.message) << c.command;
    }
    session.SetViewState(0);
    EXPECT_TRUE(host.opens.empty());
    EXPECT_TRUE(host.appends.empty());
    EXPECT_EQ(host.documentCloses, 0);
    // The command refused the append: the viewer is busy.
    host.accept = false;
    Command("append", {{"loginsessionid", Id(login)}, {"viewsessionid", "-1"}}, "TB");
    EXPECT_EQ(sender.Last().attributes.at("message"), "Viewer is busy!");
    EXPECT_EQ(session.StoredTransaction(), "TL");  // not taken over by a refused append
    // Without a cache.
    host.cache = false;
    Command("getcacheinfo", {}, "TC");
    EXPECT_EQ(sender.Last().name, "getcacheinfo");
    EXPECT_EQ(sender.Last().attributes.at("message"), "Unknown Error!");
    // Unknown names and "closesavedstudy" are not answered.
    const size_t before = sender.sent.size();
    Command("closesavedstudy", {});
    Command("format", {});
    EXPECT_EQ(sender.sent.size(), before);
}

TEST_F(IpcSessionTest, OpenRunsTheCommandAndTheViewLifecycleRepliesWithTheStoredId) {
    const int login = SignIn();
    Command("open", {{"loginsessionid", Id(login)}, {"studyuids", "1.2;1.3"}, {"accessionnbs", "A1"},
                     {"patientid", "P1"}, {"studycontextId", "C9"}, {"studyinfo", "1"}, {"showstudyinfo", "1"}},
            "TOPEN");
    ASSERT_EQ(host.opens.size(), 1u);
    const SStudyRequest& r = host.opens[0];
    EXPECT_EQ(r.scheme + "://" + r.host + ":" + std::to_string(r.port), "https://archive:443");
    EXPECT_EQ(r.studyUids, "1.2;1.3");
    EXPECT_EQ(r.accessionNumbers, "A1");
    EXPECT_EQ(r.patientId, "P1");
    EXPECT_EQ(r.studyContextId, "C9");
    EXPECT_TRUE(r.showStudyInfo);
    EXPECT_TRUE(host.showInfo);
    EXPECT_EQ(session.StoredTransaction(), "TOPEN");

    // The open command sets the view state; the document reports.
    session.SetViewState(CIpcSession::kOpening);
    session.NotifyIpcViewOpening(CIpcSession::kOwnTransaction);
    EXPECT_EQ(sender.Last().name, "opening");
    EXPECT_EQ(sender.Last().transaction, "TOPEN");
    const int view = session.ViewSessionId();
    EXPECT_EQ(view % 2, 1);
    session.NotifyIpcOpenProgress(CIpcSession::kOwnTransaction, 40);
    EXPECT_EQ(sender.Last().name, "openingprogression");
    EXPECT_EQ(sender.Last().attributes.at(" progression"), "40");
    host.document = {true, {"1.2", "1.3"}, {"A1", ""}, 4, 100, false};
    session.ReplyIpcOpen(CIpcSession::kOwnTransaction, true, "");
    EXPECT_EQ(sender.Last().name, "open");
    EXPECT_EQ(sender.Last().transaction, "TOPEN");
    EXPECT_EQ(sender.Last().attributes, (std::map<std::string, std::string>{{"viewsessionid", Id(view)},
                                                                           {"success", "1"},
                                                                           {"openedstudyuids", "1.2;1.3"},
                                                                           {"openedaccessionnbs", "A1;"}}));
    EXPECT_EQ(session.ViewState(), CIpcSession::kIdle);
    EXPECT_EQ(session.StoredTransaction(), "");
    // A later failure answer outside a request goes out with its own id.
    session.ReplyIpcOpen(CIpcSession::kOwnTransaction, false, "Unknown server error!");
    EXPECT_EQ(sender.Last().transaction, CIpcSession::kOwnTransaction);
    EXPECT_EQ(sender.Last().attributes.at("message"), "Unknown server error!");

    // Append with both ids: "appending", then "append" with the appended lists.
    Command("append", {{"loginsessionid", Id(login)}, {"viewsessionid", Id(view)}, {"studyuids", "1.4"}}, "TAPP");
    ASSERT_EQ(host.appends.size(), 1u);
    EXPECT_EQ(session.StoredTransaction(), "TAPP");
    session.SetViewState(CIpcSession::kAppending);
    session.NotifyIpcViewOpening(CIpcSession::kOwnTransaction);
    EXPECT_EQ(sender.Last().name, "appending");
    const int appendView = session.ViewSessionId();
    EXPECT_GT(appendView, view);
    session.ReplyIpcOpen(CIpcSession::kOwnTransaction, true, "");
    EXPECT_EQ(sender.Last().name, "append");
    EXPECT_EQ(sender.Last().transaction, "TAPP");
    EXPECT_EQ(sender.Last().attributes.at("appendedstudyuids"), "1.2;1.3");

    // Close: the document's notices become "closing", "viewclosed", "close".
    Command("close", {{"loginsessionid", Id(login)}, {"viewsessionid", Id(appendView)}}, "TCL");
    EXPECT_EQ(host.documentCloses, 1);
    EXPECT_EQ(session.ViewState(), CIpcSession::kClosing);
    session.OnDocumentNotice("closing", "");
    session.OnDocumentNotice("viewclosed", "");
    session.OnDocumentNotice("close", "");
    session.OnDocumentNotice("close", "");  // the document tells it twice
    const size_t n = sender.sent.size();
    EXPECT_EQ(sender.sent[n - 3].name, "closing");
    EXPECT_EQ(sender.sent[n - 2].name, "viewclosed");
    EXPECT_EQ(sender.sent[n - 1].name, "close");
    for (size_t i = n - 3; i < n; ++i) EXPECT_EQ(sender.sent[i].transaction, "TCL");
    EXPECT_EQ(session.ViewSessionId(), appendView + 1);
    EXPECT_EQ(session.ViewState(), CIpcSession::kIdle);
    // A refused close answers the failure once; the next close is answered again.
    session.OnDocumentNotice("closing", "");
    session.OnDocumentNotice("close", "0");
    EXPECT_EQ(sender.Last().attributes.at("success"), "0");
    session.OnDocumentNotice("closing", "");
    session.OnDocumentNotice("close", "");
    EXPECT_EQ(sender.Last().name, "close");
    EXPECT_EQ(sender.Last().attributes.count("success"), 0u);
    EXPECT_EQ(session.ViewSessionId(), appendView + 2);
}

TEST_F(IpcSessionTest, ClosingAfterALostSessionEndsBothIdsAndTheConnection) {
    SignIn();
    session.SetViewState(CIpcSession::kOpening);
    session.NotifyIpcViewOpening("T");
    session.MarkSessionLost();
    session.SetViewState(CIpcSession::kClosing);
    session.ReplyIpcClosed("T");
    EXPECT_EQ(session.LoginSessionId(), -1);
    EXPECT_EQ(session.ViewSessionId(), -1);
    EXPECT_EQ(host.disconnects, 1);
    // A failed close keeps the ids and says so.
    session.SetViewState(CIpcSession::kClosing);
    session.ReplyIpcCloseFailed("T");
    EXPECT_EQ(sender.Last().attributes.at("success"), "0");
    EXPECT_EQ(session.ViewState(), CIpcSession::kIdle);
}

TEST_F(IpcSessionTest, KeepViewSessionHoldsTheViewId) {
    session.SetViewState(CIpcSession::kOpening);
    session.NotifyIpcViewOpening("T");
    const int view = session.ViewSessionId();
    session.SetKeepViewSession(true);
    session.NotifyIpcViewOpening("T");
    EXPECT_EQ(session.ViewSessionId(), view);
    session.SetViewState(CIpcSession::kClosing);
    session.ReplyIpcClosed("T");
    EXPECT_EQ(session.ViewSessionId(), view);
}

TEST_F(IpcSessionTest, SaveOldStudyRepliesToTheRequesterAndGoesToStandbyWhenNothingOpens) {
    const int login = SignIn();
    Command("open", {{"loginsessionid", Id(login)}, {"saveoldstudy", "1"}}, "TS", 6);
    ASSERT_GE(sender.sent.size(), 2u);
    EXPECT_EQ(sender.Last().name, "savedstudy");
    EXPECT_EQ(sender.Last().partner, 6);  // only to the requesting partner
    EXPECT_EQ(sender.Last().attributes.at("savedstudyuid"), "BM7");
    EXPECT_EQ(host.standby, 1);
    EXPECT_TRUE(host.opens.empty());
    EXPECT_EQ(session.ViewState(), CIpcSession::kIdle);
    // A failed save, then a bookmark to reopen.
    host.bookmarkSaves = false;
    Command("open", {{"loginsessionid", Id(login)}, {"saveoldstudy", "1"}, {"savedstudyuid", "BM1"}}, "TS2", 6);
    EXPECT_EQ(sender.Last().attributes.at("message"), "Saving current study error!");
    EXPECT_EQ(host.reopened, (std::vector<std::string>{"BM1"}));
    EXPECT_EQ(session.ViewState(), CIpcSession::kOpening);
    EXPECT_EQ(host.standby, 1);
}

TEST_F(IpcSessionTest, PrefetchListReplacedWholeAndExpires) {
    const int login = SignIn();
    Command("prefetch", {{"loginsessionid", Id(login)}, {"studyuids", "1.1;;1.2"}, {"accessionnbs", "A1;A2"},
                         {"patientids", "P1"}});
    EXPECT_EQ(sender.Last().name, "prefetch");
    EXPECT_EQ(sender.Last().attributes.at("success"), "1");
    auto entries = session.PrefetchEntries();
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].studyUid, "1.1");
    EXPECT_EQ(entries[1].studyUid, "1.2");
    EXPECT_EQ(entries[2].accession + "/" + entries[2].patientId, "A1/P1");
    EXPECT_EQ(entries[3].accession + "/" + entries[3].patientId, "A2/");  // no patient at that position
    EXPECT_EQ(entries[0].expiry, now + 3600 * 1000);
    now += 3600 * 1000;
    EXPECT_TRUE(session.PrefetchEntries().empty());
    // A second request replaces the list; expire in seconds, strictly read.
    struct SCase {
        const char* expire;
        uint64_t seconds;
    };
    const SCase cases[] = {{"60", 60}, {"0", 3600}, {"-5", 3600}, {"12abc", 3600}, {"99999999999999999999", 3600},
                           {"100000000", 100000000}, {"4000000000", 3600}};
    for (const SCase& c : cases) {
        Command("prefetch", {{"loginsessionid", Id(login)}, {"studyuids", "9.9"}, {"expire", c.expire}});
        entries = session.PrefetchEntries();
        ASSERT_EQ(entries.size(), 1u) << c.expire;
        EXPECT_EQ(entries[0].expiry, now + c.seconds * 1000) << c.expire;
    }
    // Lists are bounded.
    std::string many;
    for (int i = 0; i < 10000; ++i) many += "1.2.3;";
    Command("prefetch", {{"loginsessionid", Id(login)}, {"studyuids", many}});
    EXPECT_EQ(session.PrefetchEntries().size(), CIpcSession::kMaxListItems);
}

TEST_F(IpcSessionTest, StateAndCacheInfoReplies) {
    const int login = SignIn();
    Command("getstate", {}, "TG");
    EXPECT_EQ(sender.Last().name, "state");
    EXPECT_EQ(sender.Last().attributes, (std::map<std::string, std::string>{{"loginsessionid", Id(login)},
                                                                           {"viewsessionid", "-1"},
                                                                           {"studyuids", ""},
                                                                           {"accessionnbs", ""}}));
    struct SCase {
        int viewState;
        const char* text;
        bool percent;
    };
    const SCase cases[] = {{0, "closedView", false}, {1, "processingView", true}, {2, "loadingView", true},
                           {3, "loadingView", true}, {4, "openedView", false},   {5, "closingView", false},
                           {9, nullptr, false}};
    for (const SCase& c : cases) {
        host.document = {true, {"1.2"}, {"A"}, c.viewState, 37, c.viewState == 4};
        Command("getstate", {}, "TG");
        const auto& a = sender.Last().attributes;
        EXPECT_EQ(a.count("viewstate") ? a.at("viewstate") : std::string("-"), c.text ? c.text : "-");
        EXPECT_EQ(a.count("viewstatepercent") == 1, c.percent) << c.viewState;
        if (c.percent) {
            EXPECT_EQ(a.at("viewstatepercent"), "37");
        }
        EXPECT_EQ(a.count("modaldialog") == 1, c.viewState == 4);
        EXPECT_EQ(a.at("studyuids"), "1.2");
    }
    Command("getcacheinfo", {{"serverhttp", "https"}, {"serverport", ""}, {"studyuidsfilter", "1.2"}}, "TCI");
    EXPECT_EQ(sender.Last().name, "getcacheinfo");
    EXPECT_EQ(sender.Last().transaction, "TCI");
    EXPECT_EQ(sender.Last().attributes.at("success"), "1");
    EXPECT_EQ(sender.Last().text, "<cache scheme='https' host='*' port='80' filter='1.2'/>");
}

TEST_F(IpcSessionTest, StudyOpenInfoGoesToThePartnerOnlyWhileAnIdIsKept) {
    SIPCTagDataSubItem element("studyopeninfo");
    element.AddAttribute("success", "1");
    session.ForwardStudyOpenInfo(element, "TX");
    EXPECT_TRUE(sender.sent.empty());
    session.KeepIpcTransactionId("TK");
    sender.partner = false;
    session.ForwardStudyOpenInfo(element, "TX");
    EXPECT_TRUE(sender.sent.empty());
    sender.partner = true;
    session.ForwardStudyOpenInfo(element, "TX");
    ASSERT_EQ(sender.sent.size(), 1u);
    EXPECT_EQ(sender.Last().name, "studyopeninfo");
    EXPECT_EQ(sender.Last().transaction, "TX");
    EXPECT_EQ(session.KeptTransaction(), "");
}

TEST(IpcSessionParsing, NumbersAndListsFromPartners) {
    struct SCase {
        const char* text;
        bool ok;
        int64_t value;
    };
    const SCase cases[] = {{"0", true, 0},      {"-17", true, -17}, {"42", true, 42},  {"", false, 0},
                           {" 4", false, 0},    {"4 ", false, 0},   {"0x10", false, 0}, {"+3", false, 0},
                           {"9223372036854775808", false, 0}};
    for (const SCase& c : cases) {
        int64_t v = 0;
        EXPECT_EQ(ParsePartnerNumber(c.text, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value);
        }
    }
    EXPECT_EQ(SplitPartnerList("a;;b;", 10), (std::vector<std::string>{"a", "", "b", ""}));
    EXPECT_EQ(SplitPartnerList("a;b;c", 2), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(SplitPartnerList("", 5).empty());
}

}  // namespace
