// The page bridge and the web view on the archive's report page
// (tools/pages/reportview.html), on an Xvfb server of the test program's
// own: each page function's answer and failure value, the load state of a
// navigation, window.external's ids, and the content mirror between the
// report pages of one study.

#include "platform/web/PageBridge.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <regex>
#include <string>
#include <vector>

#include "platform/MessageQueue.h"
#include "platform/Window.h"
#include "tests/platform/web/PageServer.h"
#include "tests/platform/x11/XvfbServer.h"

namespace {

using namespace std::chrono_literals;
using web::CJavaPanel;
using web::CMyHtmlView;
using web::SPageValue;

// Runs this thread's messages until `done`, at most `limit`.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 30s) {
    // The steady clock keeps the limit right even when the system time is set meanwhile.
    const auto end = std::chrono::steady_clock::now() + limit;
    MSG msg;
    while (!done()) {
        // The condition is asked again after each message, so messages behind the one that
        // fulfilled it stay queued for the test. With a limit of 0 ms and a condition that never
        // holds, the function empties the queue once and returns false; the mirror test uses it
        // that way.
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessage(&msg);
            if (done()) return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        // Waits at most 100 ms at a time, because the condition may come true without a message to
        // wake this thread; the loop then asks it again.
        WaitMessageTimeout(unsigned(std::min<long long>(left.count(), 100)));
    }
    return true;
}

// A report panel as the bridge sees it.
class CHolder : public web::IJavaPanelHolder {
public:
    // The study is kept as a bare address and never read through, so a local int of the test is
    // enough to stand for one.
    explicit CHolder(const void* study, bool reportPanel = true) : m_study(study), m_reportPanel(reportPanel) {}
    bool IsReportPanel() const override { return m_reportPanel; }
    const void* ShownStudy() const override { return m_study; }
    void MarkReportPageLoading() override { ++loadingMarks; }
    std::string ViewSessionId() const override { return "VS42"; }
    HWND PanelWindow() const override { return panel; }
    // The whole name has to match, with at least one digit: "int12_note" gives 12, while
    // "impression" and "int_text" give 0.
    int FieldNumber(const std::string& field) const override {
        std::smatch match;
        return std::regex_match(field, match, std::regex("int(\\d+)_.*")) ? std::stoi(match[1]) : 0;
    }
    int loadingMarks = 0;
    // Set by the test once the view has its window; null until then.
    HWND panel = nullptr;

private:
    const void* m_study;
    bool m_reportPanel;
};

// The listener calls a view made.
class CCompletions : public web::IOnDocumentCompleteCallback {
public:
    // Keeps the calls in order and never drops one, so a test can tell a new completion by the
    // growing size and look at the latest with back().
    void OnDocumentComplete(const std::string& url, bool success) override { told.emplace_back(url, success); }
    std::vector<std::pair<std::string, bool>> told;
};

class PageBridgeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(qvtest::CXvfbServer::Get().Ok()) << qvtest::CXvfbServer::Get().Error(); }
    void SetUp() override {
        std::string why;
        ASSERT_TRUE(web::WebViewsAvailable(&why)) << why;
    }
    // The view's callback holds the pointer to `commands`, not a copy, so the vector has to
    // outlive the view; with null the commands are dropped. Existence is checked with EXPECT,
    // since a gtest ASSERT cannot be used in a function that returns a value.
    std::unique_ptr<CMyHtmlView> MakeView(std::vector<std::pair<std::string, int>>* commands = nullptr) {
        CMyHtmlView::SSetup setup;
        setup.origin = m_pages.Origin();
        setup.blankColour = RGB(0x33, 0x66, 0x99);
        setup.scriptCommand = [commands](const std::string& target, int command) {
            if (commands) commands->emplace_back(target, command);
        };
        auto view = std::make_unique<CMyHtmlView>(setup);
        EXPECT_TRUE(view->Exists());
        return view;
    }
    // Loads `relative` in the view and waits for its listeners' call.
    bool Load(CMyHtmlView& view, CCompletions& listener, const std::string& relative) {
        // Counted before navigating, so completions of earlier pages are not taken for this one. A
        // failed load ends the wait too: true means that the listeners were told, not that the
        // page is good.
        const size_t before = listener.told.size();
        view.NavigateTo(m_pages.Origin(), relative, "");
        return PumpUntil([&] { return listener.told.size() > before; });
    }
    // gtest builds the fixture anew for each test, so each has its own server and origin. Views
    // are locals of the test bodies and are gone before the server is.
    qvtest::CPageServer m_pages;
};

TEST_F(PageBridgeTest, TheReportPagesFunctionsAnswerAndFailAsTheBridgeSays) {
    int study = 0;
    CHolder holder(&study);
    CJavaPanel bridge(&holder);
    EXPECT_EQ(bridge.IsPageLoaded(), -1) << "no view";
    auto view = MakeView();
    bridge.SetView(view.get());
    CCompletions listener;
    view->AddDocumentCompleteCallback(&listener);
    // Needed before the navigation: the load poll message is looked for below under this window.
    holder.panel = view->Window();

    // The address already has a query, so the session is joined with "&"; the last step of this
    // test covers the "?" case.
    bridge.NavigateWithSession(m_pages.Origin(), "/cases/reportview.jsp?cGr=1.2.3");
    EXPECT_EQ(holder.loadingMarks, 1);
    EXPECT_EQ(view->RelativeUrl(), "/cases/reportview.jsp?cGr=1.2.3&ViewSessionID=VS42");
    EXPECT_EQ(bridge.IsPageLoaded(), -1) << "before the document completes the page is not asked";
    MSG poll;
    // Lowest and highest message are the same, so this takes out the poll message alone and leaves
    // the rest queued for the pump below. Removed here, it is not dispatched either.
    ASSERT_TRUE(PeekMessage(&poll, holder.panel, web::kMsgReportPageLoadPoll, web::kMsgReportPageLoadPoll, PM_REMOVE));
    // The message carries a deadline 60 seconds ahead, in seconds cut to 32 bits. The tolerance of
    // 2 covers a second passing between the two readings of the time, and as doubles the
    // difference cannot wrap when the message's value is the smaller one.
    EXPECT_NEAR(double(uint32_t(poll.lParam)), double(uint32_t(std::time(nullptr) + 60)), 2.0);
    ASSERT_TRUE(PumpUntil([&] { return !listener.told.empty(); }));
    EXPECT_EQ(listener.told.back(), std::make_pair(m_pages.Origin() + view->RelativeUrl(), true));
    EXPECT_TRUE(view->PageLoaded());

    // Loaded, not yet filled by the holder: only isPageLoaded reaches the page.
    EXPECT_EQ(bridge.IsPageLoaded(), 1);
    // The page does have two tabs, as the same call shows once SetContentApplied has run; until
    // then the bridge gives its failure values.
    EXPECT_EQ(bridge.GetTabCount(), -1);
    EXPECT_EQ(bridge.GetReportPageContent(), "");
    view->SetContentApplied();

    EXPECT_EQ(bridge.GetTabCount(), 2);
    EXPECT_EQ(bridge.GetTabLabel(1), "Findings");
    // An index past the last tab gives an empty label, and below an unknown tab name gives -1;
    // neither is treated as a failed call by the test.
    EXPECT_EQ(bridge.GetTabLabel(7), "");
    EXPECT_EQ(bridge.GetTabNum("findings_rte"), 1);
    EXPECT_EQ(bridge.GetTabNum("nothing"), -1);
    EXPECT_EQ(bridge.GetInputFieldCount(), 6);
    EXPECT_EQ(bridge.GetInputFieldName(0), "impression");
    EXPECT_EQ(bridge.GetInputFieldName(99), "");
    EXPECT_EQ(bridge.GetFirstEditableField(), "impression");
    // The first editable field is "impression", yet the search passes it over for a field of a
    // numbered interpretation.
    EXPECT_EQ(web::FindInterpretationTextField(bridge), "int1_text");

    // Texts go as values: quotes and script stay text.
    const std::string text = "It's \"clear\"');alert(1);('";
    // Pasted into script source, this text would close its string and run alert(1); reading back
    // the same characters shows that it travelled as an argument.
    bridge.SetFieldValue("impression", text);
    EXPECT_EQ(bridge.GetInputFieldContent("impression"), text);
    EXPECT_EQ(bridge.GetInputFieldContent("critical"), "false") << "a boolean answer";
    // Checkboxes are written and read as the words "true" and "false", the page's boolean being
    // turned into text.
    bridge.SetFieldValue("critical", "true");
    EXPECT_EQ(bridge.GetInputFieldContent("critical"), "true");
    // The field kind has to be named for a status; it is read back through GetStatusValue rather
    // than as input content.
    bridge.SetFieldValue("int1_statid", "APPROVED", CJavaPanel::EField::Status);
    EXPECT_EQ(bridge.GetStatusValue("int1_statid"), "APPROVED");
    EXPECT_EQ(bridge.GetHtmlValue("findings_rte"), "<b>No</b> findings");
    // "impression=" is 11 characters long. Just this start is compared, as the rest changes with
    // the values set above.
    EXPECT_EQ(bridge.GetReportPageContent().substr(0, 11), "impression=");

    bridge.SetFieldValue("int1_text", "abcdef");
    // The start counts and the end does not: 1 to 3 in "abcdef" selects "bc", so replacing it with
    // "XY" gives "aXYdef".
    bridge.SetSelection("int1_text", 1, 3);
    EXPECT_EQ(bridge.GetSelectionStart("int1_text"), 1);
    EXPECT_EQ(bridge.GetSelectionEnd("int1_text"), 3);
    bridge.ReplaceSelection("int1_text", "XY");
    EXPECT_EQ(bridge.GetInputFieldContent("int1_text"), "aXYdef");
    // The focus decides where doPaste writes further down: its text turns up in int1_note, though
    // the call names no field.
    bridge.SetFocusedField("int1_note");
    EXPECT_EQ(bridge.GetFocusedFieldName(), "int1_note");
    // Filled beforehand, so that a call which succeeded without writing its answer would show.
    std::string out = "before";
    EXPECT_TRUE(bridge.CallScript("postProcessPaste", out));
    EXPECT_EQ(out, "pasted");
    EXPECT_TRUE(bridge.CallScriptWithText("doPaste", "pasted text"));
    EXPECT_EQ(bridge.GetInputFieldContent("int1_note"), "pasted text");
    // The page's own eval serves to return values of different types: a string comes back as it
    // is, the number 5 as "5", and an object makes the call fail.
    EXPECT_TRUE(bridge.CallScriptForValue("eval", "TYPES.critical", out));
    EXPECT_EQ(out, "checkbox");
    EXPECT_TRUE(bridge.CallScriptForValue("eval", "2 + 3", out));
    EXPECT_EQ(out, "5");
    EXPECT_FALSE(bridge.CallScriptForValue("eval", "TYPES", out)) << "an object is no value";
    // A failed call has to leave the caller's string as it was; the earlier answer is replaced so
    // that the check can tell.
    out = "kept";
    EXPECT_FALSE(bridge.CallScript("noSuchFunction", out));
    EXPECT_EQ(out, "kept");

    // selectTab repaints only when the page took the call; the page has no
    // dragonUpdateSelection, and its caller hears so.
    bridge.SelectTab(1);
    EXPECT_EQ(view->Invalidations(), 1);
    EXPECT_FALSE(bridge.DragonUpdateSelection("int1_text", 0, 1, "x", 0, 0));
    // Here the page's function ran and found no such field. When the function itself is missing,
    // as on the plain page below, the bridge answers -100, so callers can tell the two apart.
    EXPECT_EQ(bridge.GetSelectionStart("nofield"), -1) << "the page's own answer";

    // A page without the report's functions gives every failure value.
    ASSERT_TRUE(Load(*view, listener, "/plain.html"));
    // With the content marked as applied, the failure values below come from the missing functions
    // and not from the bridge holding the calls back.
    view->SetContentApplied();
    EXPECT_EQ(bridge.IsPageLoaded(), -1);
    EXPECT_EQ(bridge.GetTabCount(), -1);
    EXPECT_EQ(bridge.GetInputFieldCount(), -1);
    EXPECT_EQ(bridge.GetInputFieldName(0), "");
    EXPECT_EQ(bridge.GetSelectionStart("impression"), -100);
    EXPECT_EQ(bridge.GetSelectionEnd("impression"), -100);
    EXPECT_EQ(bridge.GetInputFieldContent("impression"), "");
    bridge.SelectTab(0);
    EXPECT_EQ(view->Invalidations(), 1) << "no repaint for a missing selectTab";
    EXPECT_FALSE(bridge.CallScriptWithText("doPaste", "x"));
    EXPECT_EQ(web::FindInterpretationTextField(bridge), "");

    // An address without a query part gets one for the view session.
    bridge.NavigateWithSession(m_pages.Origin(), "/cases/reportview.jsp");
    EXPECT_EQ(view->RelativeUrl(), "/cases/reportview.jsp?ViewSessionID=VS42");
}

TEST_F(PageBridgeTest, TheLoadStateFollowsRedirectsFailuresAndTheEmptyPage) {
    auto view = MakeView();
    CCompletions listener;
    view->AddDocumentCompleteCallback(&listener);
    const std::string origin = m_pages.Origin();

    // A redirect that keeps the study's "cGr=" loads the page ...
    const std::string same = "/cases/reportview.jsp?cGr=7&moved=1";
    // The target is percent-encoded so that its own "?" and "&" do not split the outer query;
    // decoded it equals `same`. The "cGr=7" at the end belongs to the redirect's address, which
    // gives the view a value to compare with the target's.
    ASSERT_TRUE(Load(*view, listener, "/redirect?to=%2Fcases%2Freportview.jsp%3FcGr%3D7%26moved%3D1&cGr=7"));
    // The first address is the one the redirect led to, not the one asked for.
    EXPECT_EQ(view->FirstUrl(), origin + same);
    EXPECT_TRUE(view->PageLoaded());
    EXPECT_FALSE(view->NavigationCancelled());
    EXPECT_EQ(listener.told.back(), std::make_pair(origin + same, true));

    // ... one that lands on another study's page cancels the load, and the
    // listeners are still told.
    ASSERT_TRUE(Load(*view, listener, "/redirect?to=%2Fcases%2Freportview.jsp%3FcGr%3D8&cGr=7"));
    // The request carried "cGr=7" and the page that came has "cGr=8". The listeners still hear
    // true, because a document did arrive; whether the view accepted it has to be asked through
    // PageLoaded.
    EXPECT_FALSE(view->PageLoaded());
    EXPECT_TRUE(view->NavigationCancelled());
    EXPECT_EQ(listener.told.back(), std::make_pair(origin + "/cases/reportview.jsp?cGr=8", true));

    // An error for the first address tells the listeners 0.
    std::string dead;
    {
        // Port 0 lets the system pick a free port. The socket closes at the end of the block,
        // which leaves an address that no server of this test answers.
        Poco::Net::ServerSocket socket(Poco::Net::SocketAddress("127.0.0.1", 0));
        dead = "http://127.0.0.1:" + std::to_string(socket.address().port());
    }
    CMyHtmlView::SSetup setup;
    setup.origin = dead;
    CMyHtmlView unreachable(setup);
    CCompletions failed;
    unreachable.AddDocumentCompleteCallback(&failed);
    unreachable.NavigateTo(dead, "/cases/reportview.jsp", "");
    ASSERT_TRUE(PumpUntil([&] { return !failed.told.empty(); }));
    EXPECT_EQ(failed.told.front(), std::make_pair(dead + "/cases/reportview.jsp", false));
    EXPECT_TRUE(unreachable.NavigationFailed());
    // A later completion of that address is never told as a success.
    for (const auto& [url, success] : failed.told) EXPECT_FALSE(success) << url;

    // The empty page in the panel colour, told as loaded.
    view->SetSize(160, 90);
    // The size was set to 160 by 90 first, so the pixel read below, at 80 and 45, lies in the
    // middle of the page.
    const size_t before = listener.told.size();
    view->NavigateBlank();
    ASSERT_TRUE(PumpUntil([&] { return listener.told.size() > before; }));
    EXPECT_EQ(listener.told.back(), std::make_pair(std::string("about:blank"), true));
    // The colour was given as RGB(0x33, 0x66, 0x99), which a COLORREF stores with red lowest, as
    // 0x996633. The pixel is read as 0xRRGGBB, so swapped channels would fail here.
    EXPECT_EQ(web::WebViewPixel(view->View(), 80, 45), std::optional<uint32_t>(0x336699));
}

TEST_F(PageBridgeTest, TheScriptObjectKeepsItsIdsAndRunsOnlyWellFormedCalls) {
    // The table itself.
    std::vector<std::string> ran;
    // One built-in function stands behind both names, "sc_command" and "testme", so they share id
    // 1.
    CMyHtmlView::JSObject script([&](const std::vector<SPageValue>&, std::optional<std::string>*) {
        ran.push_back("built-in");
    });
    EXPECT_EQ(script.GetIDsOfNames("sc_command"), 1);
    EXPECT_EQ(script.GetIDsOfNames("testme"), 1);
    EXPECT_EQ(script.GetIDsOfNames("Sc_Command"), -1) << "names are case-sensitive";
    // AddMethod returns a number one lower than the id that Invoke takes, since id 1 is the
    // built-in's: the first "copyme" returns 1 and has id 2. The second "copyme" returns 3 and
    // gets id 4, but the name still leads to id 2, so the later function can be reached by number
    // alone.
    EXPECT_EQ(script.AddMethod("copyme", [&](auto&, auto*) { ran.push_back("copyme"); }), 1);
    EXPECT_EQ(script.AddMethod("getGSUserName", [&](auto&, std::optional<std::string>* r) { *r = "gs"; }), 2);
    EXPECT_EQ(script.AddMethod("copyme", [&](auto&, auto*) { ran.push_back("second"); }), 3);
    EXPECT_EQ(script.GetIDsOfNames("copyme"), 2) << "an existing name keeps its id";
    EXPECT_EQ(script.GetIDsOfNames("getGSUserName"), 3);
    std::optional<std::string> result;
    using EInvoke = CMyHtmlView::JSObject::EInvoke;
    EXPECT_EQ(script.Invoke(3, true, {}, &result), EInvoke::Ok);
    EXPECT_EQ(result, std::optional<std::string>("gs"));
    // Valid ids are 1 to 4 here, so 0 and 5 lie just outside at either end.
    EXPECT_EQ(script.Invoke(0, true, {}, nullptr), EInvoke::MemberNotFound);
    EXPECT_EQ(script.Invoke(5, true, {}, nullptr), EInvoke::MemberNotFound);
    // The second argument says whether the member is called as a method; without it an existing id
    // is refused and its function does not run.
    EXPECT_EQ(script.Invoke(2, false, {}, nullptr), EInvoke::NotAMethod);
    EXPECT_EQ(script.Invoke(4, true, {}, nullptr), EInvoke::Ok);
    // Just the call of id 4 left a trace: the refused calls ran nothing, and getGSUserName writes
    // its result without touching the list.
    EXPECT_EQ(ran, std::vector<std::string>({"second"}));

    // From the page: testme is sc_command; wrong counts or types do nothing.
    std::vector<std::pair<std::string, int>> commands;
    auto view = MakeView(&commands);
    view->Script().AddMethod("getGSUserName", [](auto&, std::optional<std::string>* r) { *r = "dr.who"; });
    CCompletions listener;
    view->AddDocumentCompleteCallback(&listener);
    ASSERT_TRUE(Load(*view, listener, "/calls.html"));
    // Malformed calls settle exactly like good ones, with "ok" and no value, so the page cannot
    // see the difference; just the list of commands checked at the end shows it. An unknown name
    // is the one case that settles as an error.
    const struct {
        const char* name;
        const char* arguments;  // JSON
        const char* settled;
    } calls[] = {
        {"sc_command", R"(["masterfrm", 32771])", "ok;<undefined>;"},
        {"testme", R"(["reportfrm", 5])", "ok;<undefined>;"},
        {"sc_command", R"(["masterfrm"])", "ok;<undefined>;"},
        {"sc_command", R"(["masterfrm", 1, 2])", "ok;<undefined>;"},
        {"sc_command", R"([7, 1])", "ok;<undefined>;"},
        {"sc_command", R"(["masterfrm", "1"])", "ok;<undefined>;"},
        {"sc_command", R"(["masterfrm", 1.5])", "ok;<undefined>;"},
        {"getGSUserName", "[]", "ok;dr.who;"},
        {"noSuchMethod", "[]", "error;unknown name;"},
    };
    std::string settled;
    // The page reports each outcome through this further method. Every argument is followed by a
    // semicolon, so "ok" and "dr.who" become "ok;dr.who;", and a string that is no longer empty
    // means the call has settled.
    view->Script().AddMethod("settled", [&](const std::vector<SPageValue>& arguments, auto*) {
        for (const auto& argument : arguments) settled += argument.text + ";";
    });
    for (const auto& c : calls) {
        settled.clear();
        // "called" says merely that the page started the call. Its outcome arrives later through
        // messages, hence the pump before comparing.
        ASSERT_EQ(view->CallFunction("callExternalWith", {c.name, c.arguments}), SPageValue::Text("called"));
        ASSERT_TRUE(PumpUntil([&] { return !settled.empty(); })) << c.name << c.arguments;
        EXPECT_EQ(settled, c.settled) << c.name << c.arguments;
    }
    // Of the seven calls to sc_command and testme, two have exactly a text and a whole number. The
    // text "1" and the fraction 1.5 are not converted.
    EXPECT_EQ(commands, (std::vector<std::pair<std::string, int>>{{"masterfrm", 32771}, {"reportfrm", 5}}));
}

TEST_F(PageBridgeTest, TheMirrorCopiesTheFocusedPageToTheOtherPagesOfItsStudy) {
    // Time for the mirror's timer is moved by AdvanceDrivenClock, so the ticks do not depend on
    // how fast the test runs.
    SetDrivenClock(true);
    // Both ints hold 0, so their addresses alone tell the studies apart.
    int studyA = 0, studyB = 0;
    CHolder holderA1(&studyA), holderA2(&studyA), holderB(&studyB);
    CJavaPanel first(&holderA1), second(&holderA2), other(&holderB);
    std::vector<std::unique_ptr<CMyHtmlView>> views;
    CCompletions listeners[3];  // views keep their listeners
    for (CJavaPanel* bridge : {&first, &second, &other}) {
        views.push_back(MakeView());
        bridge->SetView(views.back().get());
        // The view was just added, so its index is the size less one: each view gets the listener
        // of the same number.
        CCompletions& listener = listeners[views.size() - 1];
        views.back()->AddDocumentCompleteCallback(&listener);
        ASSERT_TRUE(Load(*views.back(), listener, "/cases/reportview.jsp?cGr=1"));
        // Without this mark the bridge would read the page's content as empty, and the mirror
        // would have nothing to send.
        views.back()->SetContentApplied();
        bridge->AttachContentMirror();
    }
    // List and timer are asked of the class, not of one bridge: the panels share them.
    EXPECT_EQ(CJavaPanel::MirrorList().size(), 3u);
    EXPECT_TRUE(CJavaPanel::MirrorTimerRuns());

    // The focus chooses the source: the mirror copies from the page whose window has it.
    SetFocus(views[0]->Window());
    ASSERT_EQ(GetFocus(), views[0]->Window());
    first.SetFieldValue("impression", "typed in the first page");
    // Within 0.6 s of the clock the second page has it, the other study's not.
    AdvanceDrivenClock(600);
    // The 5 seconds are real time, a limit for handling the messages; the driven clock does not
    // count towards them.
    ASSERT_TRUE(PumpUntil([&] { return !first.Mirror()->LastContent().empty(); }, 5s));
    EXPECT_EQ(second.GetInputFieldContent("impression"), "typed in the first page");
    EXPECT_EQ(other.GetInputFieldContent("impression"), "");
    // The page counts the calls that set its values. 0 shows that the other study's page was not
    // even asked, which an unchanged field alone would not prove, and 1 shows that the second page
    // was written once.
    EXPECT_EQ(views[2]->CallFunction("getSetInputValuesCalls", {}), SPageValue::Int(0));
    EXPECT_EQ(views[1]->CallFunction("getSetInputValuesCalls", {}), SPageValue::Int(1));

    // Nothing changed: nothing sent on the next ticks.
    for (int tick = 0; tick < 3; ++tick) {
        // Each step moves the clock by 500 ms, and the pump with no time limit then handles what
        // the timer posted. Without it the ticks would stay queued and the count below would prove
        // nothing.
        AdvanceDrivenClock(500);
        PumpUntil([] { return false; }, 0ms);
    }
    EXPECT_EQ(views[1]->CallFunction("getSetInputValuesCalls", {}), SPageValue::Int(1));
    // window.external.copyme() copies at once, without the timer.
    first.SetFieldValue("int1_note", "noted");
    CMyHtmlView::JSObject& script = views[0]->Script();
    // The id is looked up by name, because it depends on what was registered before. No clock step
    // and no pump follow, so the checks below hold only if the copy is done when Invoke returns.
    ASSERT_EQ(script.Invoke(script.GetIDsOfNames("copyme"), true, {}, nullptr), CMyHtmlView::JSObject::EInvoke::Ok);
    EXPECT_EQ(second.GetInputFieldContent("int1_note"), "noted");
    EXPECT_EQ(other.GetInputFieldContent("int1_note"), "");

    // The focused page whose content cannot be read (here: another page
    // now) sends nothing: an empty content would wipe the others.
    ASSERT_TRUE(Load(*views[0], listeners[0], "/plain.html"));
    // Marked as applied, so that the content is unreadable because the page lacks the function,
    // which is the case meant here.
    views[0]->SetContentApplied();
    // If the load had moved the focus, the ticks would send nothing for another reason and the
    // test would pass wrongly.
    ASSERT_EQ(GetFocus(), views[0]->Window());
    for (int tick = 0; tick < 2; ++tick) {
        AdvanceDrivenClock(500);
        PumpUntil([] { return false; }, 0ms);
    }
    // The two calls are the timer's first copy and the one by copyme; the ticks on the plain page
    // added none.
    EXPECT_EQ(views[1]->CallFunction("getSetInputValuesCalls", {}), SPageValue::Int(2));
    EXPECT_EQ(second.GetInputFieldContent("impression"), "typed in the first page");
    // Gives the clock back, so that tests run later in this process have their usual timers.
    SetDrivenClock(false);
}

}  // namespace

namespace {

// A text field is "impression" itself, or "int", any number of digits, an underscore and "text" or
// "note". No digits are needed ("int_text"), but other characters there, anything before or after,
// or another case rule the name out.
TEST(PageBridgeNamesTest, ReportTextFieldsAndPageKinds) {
    const struct {
        const char* field;
        bool text;
    } fields[] = {
        {"impression", true}, {"int1_text", true},  {"int12_note", true}, {"int_text", true},
        {"intx_y_text", false}, {"int1_text2", false}, {"int1_status", false}, {"Impression", false},
        {"int", false},        {"int1text", false},   {"Int1_text", false},  {"xint1_text", false},
    };
    for (const auto& f : fields) EXPECT_EQ(web::IsReportTextField(f.field), f.text) << f.field;

    web::CJPanelType type;
    const struct {
        int state;
        bool report, grid, print;
    } kinds[] = {{0, true, false, false}, {1, true, true, false}, {2, true, true, true},
                 {3, false, false, false}, {-1, false, false, false}};
    // One object goes through all the states, so each call has to replace the earlier answer:
    // after 2, where all three hold, 3 must clear them. From 0 to 2 each state adds one kind to
    // those before it; numbers outside that range are no report page.
    for (const auto& k : kinds) {
        type.SetPageType(k.state);
        EXPECT_EQ(type.IsReportPage(), k.report) << k.state;
        EXPECT_EQ(type.IsGridReportPage(), k.grid) << k.state;
        EXPECT_EQ(type.IsPrintPage(), k.print) << k.state;
    }
}

}  // namespace
