// The report window's operations over a host double: when the first study's
// report opens and which study it is, the window brought forward on its tab,
// the dictation target (the page window of the focused field) and which
// dictation calls reach the engines.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/frames/PanelFrames.h"
#include "app/frames/ReportPanels.h"
#include "app/shell/ReportWindow.h"
#include "dicom/DcvStudy.h"
#include "platform/Window.h"

namespace {

// Hands every message to the default handling, so the windows made in the dictation target test
// need no behavior of their own.
LRESULT Plain(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProc(h, m, w, l); }

// A panel whose study, window and focused field are fixed when it is built; only the page window
// can change afterwards. It keeps the interface's own refresh and flag methods, so tests that
// watch those use CFlagPanel instead.
class CPagePanel final : public IReportPanel {
public:
    CPagePanel(CDcvStudy* study, HWND window, std::string field) : m_study(study), m_window(window), m_field(std::move(field)) {}
    HWND Window() const override { return m_window; }
    CDcvStudy* Study() const override { return m_study; }
    void SetCurrent(bool) override {}
    std::string ConvertReportText(const std::string& text) override { return text; }
    std::string FocusedFieldName() override { return m_field; }
    HWND PageWindow() const override { return m_page; }
    HWND m_page = nullptr;  // the page window the panel names (null: none)

private:
    CDcvStudy* m_study;
    HWND m_window;
    std::string m_field;
};

// The scripted host: plain fields hold the answers a test wants, and calls logs the actions in the
// order they arrive. Tests compare the whole log, so an extra call or a changed order fails as
// surely as a missing one. Most queries answer without logging; FindPanel is a lookup that does
// log.
struct SHost final : IReportWindowHost {
    // Keeps the studies alive for as long as the host lives; the raw pointers in studies and in
    // the panels rely on it.
    std::vector<std::shared_ptr<CDcvStudy>> owned;
    std::vector<CDcvStudy*> studies;
    // Runs parallel to studies: states[i] belongs to studies[i].
    std::vector<int> states;
    // The defaults let an ordinary call through: a document is open, the collaboration check
    // passes and the choices are granted. A test then sets just the conditions it wants to differ.
    bool document = true, dictationOnly = false, transcription = false, collaboration = true, session = false;
    bool visible = false, choose = true, addendum = true, entries = false, saveWav = false, recorder = false;
    bool recording = false, dictationSwitch = true, wrapper = false, control = false;
    // The default engine of -1 stands for no usable engine: with it neither start nor stop reaches
    // anything, as the last row of the engine test expects.
    int busy = 0, engine = -1, target = 0;
    uint32_t rights = kRightDictate;
    std::string remembered;
    CDcvStudy* reportStudy = nullptr;
    // Made-up handles that the host only compares. They must differ from each other, since the log
    // tells the two frames apart by them.
    HWND report = reinterpret_cast<HWND>(0x10), transcribe = reinterpret_cast<HWND>(0x20);
    // Lookups try this panel first and then the list below; either counts only if its study is the
    // one asked for.
    IReportPanel* panel = nullptr;
    std::vector<IReportPanel*> panels;  // more panels, by study
    // Given for whichever frame is asked about. Nothing in the host updates it, not even
    // ActivatePanelTab, so a test that needs the tab to have moved must set it itself.
    CDcvStudy* tabStudy = nullptr;
    std::vector<std::string> calls;
    SDictationStart started;

    // Appends to all three lists together so their indexes stay in step. The returned pointer
    // stays valid when the lists grow, because the shared pointer owns the study and only the
    // pointer moves.
    CDcvStudy* Add(const std::string& uid, int state) {
        owned.push_back(CDcvStudy::Create(nullptr));
        owned.back()->studyInstanceUid = uid;
        studies.push_back(owned.back().get());
        states.push_back(state);
        return owned.back().get();
    }
    // Fills the list even when it returns false, so a test can offer studies without a document
    // and show that the return value decides.
    bool CurrentStudies(std::vector<CDcvStudy*>& out) override {
        out = studies;
        return document;
    }
    // A study that was not added reads as 0, the same as one added with state 0, whose report has
    // not arrived.
    int ReportState(CDcvStudy* study) override {
        for (size_t i = 0; i < studies.size(); ++i)
            if (studies[i] == study) return states[i];
        return 0;
    }
    CDcvStudy* FindOpenStudy(const std::string& uid) override {
        for (CDcvStudy* s : studies)
            if (s->studyInstanceUid == uid) return s;
        return nullptr;
    }
    std::string RememberedReportStudyUid() override { return remembered; }
    int BusyCount() override { return busy; }
    CDcvStudy* ReportStudy() override { return reportStudy; }
    void SetReportStudy(CDcvStudy* study) override {
        reportStudy = study;
        // The explicit std::string gives both branches one type, so clearing the study is logged
        // as "report study none".
        calls.push_back("report study " + (study ? study->studyInstanceUid : std::string("none")));
    }
    // Every handle other than the report frame, null included, is logged as transcribe.
    // BringForward and ActivatePanelTab do the same, while FindPanel does the reverse and logs
    // everything but the transcribe frame as report.
    void ClearFrameStudies(HWND frame) override { calls.push_back(frame == report ? "clear report" : "clear transcribe"); }
    void ReportStudyCleared() override { calls.push_back("report commands"); }
    bool IsDictationOnly() override { return dictationOnly; }
    bool IsTranscriptionMode() override { return transcription; }
    int InputTarget() override { return target; }
    HWND ReportFrame() override { return report; }
    HWND TranscribeFrame() override { return transcribe; }
    void BringForward(HWND frame) override { calls.push_back(frame == report ? "forward report" : "forward transcribe"); }
    // Logs before the lookup, so a tab pick that finds no panel is still seen. The two bool
    // arguments are neither logged nor used, and the frame affects the log text but not which
    // panel is found.
    IReportPanel* ActivatePanelTab(HWND frame, CDcvStudy* study, bool, bool) override {
        calls.push_back(std::string("tab ") + (frame == report ? "report " : "transcribe ") +
                        (study ? study->studyInstanceUid : "none"));
        if (!study) return nullptr;
        if (panel && panel->Study() == study) return panel;
        for (IReportPanel* p : panels)
            if (p->Study() == study) return p;
        return nullptr;
    }
    bool OnReportTabSelected(CDcvStudy* study) override { return study != nullptr; }
    void RecalcTabLayout(HWND) override { calls.push_back("layout"); }
    IReportPanel* FindPanel(HWND frame, CDcvStudy* study) override {
        // Logged before the search, so a lookup that ends in null still leaves its entry.
        calls.push_back(std::string("find ") + (frame == transcribe ? "transcribe" : "report"));
        if (panel && panel->Study() == study) return panel;
        for (IReportPanel* p : panels)
            if (p->Study() == study) return p;
        return nullptr;
    }
    CDcvStudy* TabStudy(HWND) override { return tabStudy; }
    void ActivatePanel(IReportPanel*) override { calls.push_back("activate panel"); }
    bool IsVisible(HWND) override { return visible; }
    bool CheckCollaborationControl() override { return collaboration; }
    bool HasCollaborationSession() override { return session; }
    int SendPanelShow() override {
        calls.push_back("send show");
        // Differs from the 0 and 1 that ShowReportWindow gives otherwise, so a result of 7 shows
        // that this value was passed on.
        return 7;
    }
    uint32_t UserRights() override { return rights; }
    bool DictationSwitch() override { return dictationSwitch; }
    void ResetRecordingChoice() override { calls.push_back("forget choice"); }
    bool ChooseRecordingStudy() override { return choose; }
    bool CheckAddendumRecording() override { return addendum; }
    bool SaveWavWhenDictate() override { return saveWav; }
    int UsableSpeechEngine() override { return engine; }
    bool HasEngineControl() override { return control; }
    void SetEngineMicrophone(bool on) override { calls.push_back(on ? "mic on" : "mic off"); }
    bool WrapperReadyAndActive() override { return wrapper; }
    void StartWrapperDictation(const SDictationStart& start) override {
        // Keeps a copy of the arguments so a test can look at the target and field after the call.
        started = start;
        calls.push_back("wrapper start");
    }
    void StopWrapperDictation() override { calls.push_back("wrapper stop"); }
    bool HasDictationEntries() override { return entries; }
    bool HasAudioControl() override { return true; }
    bool HasRecorder() override { return recorder; }
    bool IsRecording() override { return recording; }
    // Neither this nor StopRecording changes the recording field; it stays as the test set it.
    void StartRecording() override { calls.push_back("record"); }
    void StopRecording() override { calls.push_back("stop record"); }
    void ToggleAudioDictationFlag() override { calls.push_back("flag"); }
};

using Calls = std::vector<std::string>;

// A report page as the tab selection sees it: its refreshes, its field
// exchanges and the report's two flag words, which its refresh changes.
class CFlagPanel final : public IReportPanel {
public:
    explicit CFlagPanel(CDcvStudy* study) : m_study(study) {}
    HWND Window() const override { return nullptr; }
    CDcvStudy* Study() const override { return m_study; }
    void SetCurrent(bool) override {}
    std::string ConvertReportText(const std::string& text) override { return text; }
    void Refresh(int word, bool reload, bool) override {
        // The third argument is dropped; tests can check only the word and the reload choice.
        refreshes.push_back({word, reload});
        // Spoils both flag words on purpose, so whether the caller saved and restored them around
        // the refresh can be seen afterwards.
        flags[0] = flags[1] = 0xDEAD;
    }
    void FillFromReport(uint32_t mask) override { filled.push_back(mask); }
    // The comma operator makes both assignments first and then yields true as the result.
    bool GetReportFlags(uint32_t& a, uint32_t& b) override { return a = flags[0], b = flags[1], true; }
    void SetReportFlags(uint32_t a, uint32_t b) override { flags[0] = a, flags[1] = b; }
    std::vector<std::pair<int, bool>> refreshes;
    std::vector<uint32_t> filled;
    // Two different nonzero values, so lost or swapped words would show.
    uint32_t flags[2] = {3, 0x40};

private:
    CDcvStudy* m_study;
};

// Picking a study's tab: another study takes over (the recording stops, the
// old page's fields go to its report, the new page refreshes and keeps its
// report's flags); the report study's own tab, the dictation-only mode and
// another frame do nothing.
TEST(ReportWindowTest, APickedTabMakesItsStudyTheReportStudyAndKeepsTheReportsFlags) {
    SHost host;
    CReportWindow window(&host);
    CDcvStudy* first = host.Add("1.1", kReportArrived);
    CDcvStudy* second = host.Add("1.2", kReportArrived);
    CFlagPanel firstPanel(first), secondPanel(second);
    host.panels = {&firstPanel, &secondPanel};
    host.reportStudy = first;
    // The frame still shows the first study's page; the later switch therefore counts as a change
    // of page and asks for a reload.
    host.tabStudy = first;
    host.recording = true;

    host.dictationOnly = true;
    EXPECT_EQ(window.OnReportTabSelected(host.report, second, 4), 0);
    host.dictationOnly = false;
    EXPECT_EQ(window.OnReportTabSelected(host.transcribe, second, 4), 0) << "not the report frame";
    // The study's own tab gives 1 although nothing is done, unlike the two refusals above, which
    // give 0.
    EXPECT_EQ(window.OnReportTabSelected(host.report, first, 4), 1);
    // The log was not cleared in between, so this covers all three attempts so far.
    EXPECT_TRUE(host.calls.empty()) << "the report study's own tab";
    EXPECT_TRUE(firstPanel.refreshes.empty());

    EXPECT_EQ(window.OnReportTabSelected(host.report, second, 4), 1);
    // The order matters: the old page is looked up before the report study changes, so its fields
    // still go to the first study's report.
    EXPECT_EQ(host.calls, (Calls{"stop record", "find report", "report study 1.2", "tab report 1.2"}));
    EXPECT_EQ(firstPanel.filled, std::vector<uint32_t>{CReportWindow::kAllReportFields});
    ASSERT_EQ(secondPanel.refreshes.size(), 1u);
    // The 4 passed to OnReportTabSelected arrives as the refresh word, and reload is true because
    // the tab showed the other study.
    EXPECT_EQ(secondPanel.refreshes[0], (std::pair<int, bool>{4, true}));
    // Refresh left 0xDEAD in both words, so finding 3 and 0x40 proves they were read before it and
    // written back after it.
    EXPECT_EQ(secondPanel.flags[0], 3u) << "the flags the refresh changed are given back";
    EXPECT_EQ(secondPanel.flags[1], 0x40u);

    // A refresh of the page that shows its study already: only when forced or reloaded.
    host.tabStudy = second;
    // With all three switches false and the tab already on this study, no refresh happens and the
    // count stays at 1.
    window.RefreshReportPanel(second, 1, false, false, false);
    EXPECT_EQ(secondPanel.refreshes.size(), 1u);
    window.RefreshReportPanel(second, 1, false, false, true);
    ASSERT_EQ(secondPanel.refreshes.size(), 2u);
    // The words were 3 and 0x40 before this refresh. Restoring them belongs to a change of study,
    // not to every refresh.
    EXPECT_EQ(secondPanel.flags[0], 0xDEADu) << "the same study's refresh keeps what it set";
}

// The document's studies go: the report study and the dictated study are
// let go of, both frames lose their studies, and the report commands follow;
// a reset with no report study clears the frames all the same.
TEST(ReportWindowTest, ResettingTheFramesForgetsTheReportStudyAndClearsBothFrames) {
    struct SCase {
        const char* name;
        bool withStudy;
        std::vector<std::string> calls;
    };
    // With a report study, "report study none" appears twice: once before the frames are cleared
    // and once after. Without one, only the later call remains.
    const SCase cases[] = {
        {"a report study", true,
         {"report study none", "clear transcribe", "clear report", "report study none", "report commands"}},
        {"none", false, {"clear transcribe", "clear report", "report study none", "report commands"}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        SHost host;
        CReportWindow window(&host);
        CDcvStudy* study = host.Add("1.1", kReportArrived);
        if (c.withStudy) host.reportStudy = study;
        // Set in both rows, so the dictated study must be dropped even when there is no report
        // study to let go of.
        window.SetDictatedStudy(study);
        window.ResetReportFrames();
        EXPECT_EQ(host.calls, c.calls);
        EXPECT_EQ(host.reportStudy, nullptr);
        EXPECT_EQ(window.DictatedStudy(), nullptr);
    }
}

TEST(ReportWindowTest, TheFirstReportOpensOnceWhenEveryReportArrived) {
    // One host and one window serve the whole test, because whether the first report was opened is
    // state the window carries from call to call.
    SHost host;
    CReportWindow window(&host);
    CDcvStudy* first = host.Add("1.1", kReportArrived);
    CDcvStudy* second = host.Add("1.2", 0);
    // The second study's panel was made last.
    CFlagPanel firstPanel(first), secondPanel(second);
    host.panels = {&firstPanel, &secondPanel};
    host.tabStudy = second;
    window.OpenFirstStudyReport();
    EXPECT_TRUE(host.calls.empty()) << "one report is still missing";
    // A call that had to wait does not use up the single opening; a later call can still do it.
    EXPECT_FALSE(window.FirstReportDone());
    host.states[1] = kReportArrived;
    host.busy = 1;
    window.OpenFirstStudyReport();
    EXPECT_TRUE(host.calls.empty()) << "the application is busy";
    host.busy = 0;
    // The remembered study matches none: the first study's report opens.
    host.remembered = "9.9";
    window.OpenFirstStudyReport();
    // Its tab is picked and its panel, which showed the other study,
    // refreshed with its own report.
    EXPECT_EQ(host.calls, (Calls{"report study 1.1", "tab report 1.1", "layout"}));
    // Reload is true because the tab still showed the second study when the first one's report
    // opened.
    EXPECT_EQ(firstPanel.refreshes, (std::vector<std::pair<int, bool>>{{0, true}}));
    EXPECT_TRUE(secondPanel.refreshes.empty());
    EXPECT_TRUE(window.FirstReportDone());
    host.calls.clear();
    window.OpenFirstStudyReport();
    EXPECT_TRUE(host.calls.empty()) << "once per load";
    // The studies loaded again; the remembered study is there now.
    window.ResetFirstReport();
    host.remembered = "1.2";
    window.OpenFirstStudyReport();
    EXPECT_EQ(host.calls, (Calls{"report study 1.2", "tab report 1.2", "layout"}));
    // The panel showed its study already: refreshed, its page not filled again.
    EXPECT_EQ(secondPanel.refreshes, (std::vector<std::pair<int, bool>>{{0, false}}));
}

// Without a document or without studies nothing is chosen and the opening stays pending. In the
// dictation-only and transcription modes the report study is set and the opening counts as done,
// with no tab pick or layout.
TEST(ReportWindowTest, TheFirstReportOnlyChoosesTheStudyInReportOnlyModesAndWaitsForADocument) {
    struct SCase {
        bool document, dictationOnly, transcription, studies;
        Calls calls;
        bool done;
    } cases[] = {
        {false, false, false, true, {}, false},
        {true, false, false, false, {}, false},
        {true, true, false, true, {"report study 1.1"}, true},
        {true, false, true, true, {"report study 1.1"}, true},
    };
    for (const SCase& c : cases) {
        SHost host;
        CReportWindow window(&host);
        host.document = c.document;
        host.dictationOnly = c.dictationOnly;
        host.transcription = c.transcription;
        if (c.studies) host.Add("1.1", kReportArrived);
        window.OpenFirstStudyReport();
        EXPECT_EQ(host.calls, c.calls);
        EXPECT_EQ(window.FirstReportDone(), c.done);
    }
}

// The check argument matters in two places. With no collaboration control, true gives 0 and no
// calls, while false shows the window anyway. With a running session, true also sends the show
// message and returns its 7, while false skips it and gives 1.
TEST(ReportWindowTest, ShowingTheReportWindowBringsItsFrameOnTheReportStudysTab) {
    struct SCase {
        bool collaboration, session, transcription, check;
        Calls calls;
        int result;
    } cases[] = {
        {true, false, false, true, {"forward report", "tab report 1.1", "forget choice"}, 1},
        {true, false, true, true, {"forward transcribe", "tab transcribe 1.1", "forget choice"}, 1},
        {false, false, false, true, {}, 0},
        {false, false, false, false, {"forward report", "tab report 1.1", "forget choice"}, 1},
        {true, true, false, true, {"forward report", "tab report 1.1", "forget choice", "send show"}, 7},
        {true, true, false, false, {"forward report", "tab report 1.1", "forget choice"}, 1},
    };
    for (const SCase& c : cases) {
        SHost host;
        CReportWindow window(&host);
        host.reportStudy = host.Add("1.1", 0);
        // The result is whether the frame has the study's panel.
        CPagePanel panel(host.reportStudy, nullptr, "");
        host.panel = &panel;
        host.collaboration = c.collaboration;
        host.session = c.session;
        host.transcription = c.transcription;
        EXPECT_EQ(window.ShowReportWindow(c.check), c.result);
        EXPECT_EQ(host.calls, c.calls);
    }
}

TEST(ReportWindowTest, ShowOrDictateBringsAVisibleFrameOrShowsTheWindowAndItsPanel) {
    SHost host;
    CReportWindow window(&host);
    host.reportStudy = host.Add("1.1", 0);
    CPagePanel panel(host.reportStudy, nullptr, "");
    host.panel = &panel;
    host.dictationOnly = true;
    window.ShowOrDictateReport();
    EXPECT_TRUE(host.calls.empty()) << "dictation-only mode";
    host.dictationOnly = false;
    host.visible = true;
    window.ShowOrDictateReport();
    // A visible frame is just brought forward; its tab and the recording choice are left alone.
    EXPECT_EQ(host.calls, (Calls{"forward report"}));
    host.calls.clear();
    host.visible = false;
    window.ShowOrDictateReport();
    // The first three entries are those of ShowReportWindow; the panel is then looked up and
    // activated.
    EXPECT_EQ(host.calls, (Calls{"forward report", "tab report 1.1", "forget choice", "find report", "activate panel"}));
    host.calls.clear();
    host.transcription = true;
    host.session = true;
    window.ShowOrDictateReport();
    // In transcription mode with a session, the frame comes forward and the show message goes out,
    // with no tab pick, forgotten choice or panel lookup.
    EXPECT_EQ(host.calls, (Calls{"forward transcribe", "send show"}));
}

TEST(ReportWindowTest, TheDictationTargetIsThePageWindowOfTheFocusedField) {
    // Two classes are needed because the page search goes by class name: panel and holder windows
    // must not be taken for pages.
    for (const char* name : {"ReportPanelTest", kReportPageWindowClass}) {
        WNDCLASS wc;
        wc.lpfnWndProc = Plain;
        wc.lpszClassName = name;
        RegisterClass(&wc);
    }
    HWND panelWindow = CreateWindowEx(0, "ReportPanelTest", "panel", WS_POPUP, 0, 0, 10, 10, nullptr, 0, nullptr);
    ASSERT_NE(panelWindow, nullptr);
    // A page deeper down comes after one among the direct children.
    HWND holder = CreateWindowEx(0, "ReportPanelTest", "", WS_CHILD, 0, 0, 5, 5, panelWindow, 1, nullptr);
    // Created before the direct child page and one level lower, so taking the first page met on
    // the way down would give the wrong window.
    HWND deep = CreateWindowEx(0, kReportPageWindowClass, "", WS_CHILD, 0, 0, 5, 5, holder, 2, nullptr);
    HWND page = CreateWindowEx(0, kReportPageWindowClass, "", WS_CHILD, 0, 0, 5, 5, panelWindow, 3, nullptr);
    ASSERT_TRUE(deep && page);
    SHost host;
    CReportWindow window(&host);
    CDcvStudy* first = host.Add("1.1", 0);
    CDcvStudy* second = host.Add("1.2", 0);
    host.reportStudy = first;
    // Belongs to the second study while the report study is the first, so the panel is found only
    // once the second becomes the dictated study.
    CPagePanel panel(second, panelWindow, "findings");
    host.panel = &panel;
    // A leftover value, so the check below shows that a failed lookup empties the field rather
    // than leaving it.
    std::string field = "old";
    EXPECT_EQ(window.GetDictationTarget(field), nullptr) << "the report study has no panel";
    EXPECT_TRUE(field.empty());
    // The dictated study wins over the report study; the page lies below a holder.
    window.SetDictatedStudy(second);
    EXPECT_EQ(window.GetDictationTarget(field), page);
    EXPECT_EQ(field, "findings");
    // The transcription target looks in the transcribe frame.
    host.target = kTranscriptionTarget;
    host.calls.clear();
    window.GetDictationTarget(field);
    EXPECT_EQ(host.calls, (Calls{"find transcribe"}));
    host.dictationOnly = true;
    EXPECT_EQ(window.GetDictationTarget(field), nullptr);
    host.dictationOnly = false;
    // No focused field: no window, an empty text; the wrapper starts without one.
    CPagePanel unfocused(second, panelWindow, "");
    host.panel = &unfocused;
    EXPECT_EQ(window.GetDictationTarget(field), nullptr);
    EXPECT_TRUE(field.empty());
    host.engine = kSpeechEngineWrapper;
    host.wrapper = true;
    // Preset to a real window, so the null below proves that StartDictation passed on an empty
    // target.
    host.started.target = page;
    window.StartDictation();
    EXPECT_EQ(host.started.target, nullptr);
    EXPECT_TRUE(host.started.field.empty());
    DestroyWindow(page);
    host.panel = &panel;
    EXPECT_EQ(window.GetDictationTarget(field), deep) << "without a direct child page, the first below";
    // A panel that names its page's window (the web view's area, of a class
    // of its own) gives that window, wherever it lies.
    HWND area = CreateWindowEx(0, "ReportPanelTest", "", WS_CHILD, 0, 0, 5, 5, holder, 4, nullptr);
    // The area has the holder's class, not the page class, so a search by class could not have
    // found it.
    panel.m_page = area;
    EXPECT_EQ(window.GetDictationTarget(field), area);
    unfocused.m_page = area;
    host.panel = &unfocused;
    EXPECT_EQ(window.GetDictationTarget(field), nullptr) << "still only with a focused field";
    host.panel = &panel;
    // Destroying the parent also destroys its remaining children: the holder, the deeper page and
    // the area.
    DestroyWindow(panelWindow);
}

// Each engine needs its own readiness, and the other's does not help: the control engine wants the
// control, the wrapper engine a ready wrapper. The wrapper's start looks up the target first and
// goes ahead though no panel exists here; its stop needs no lookup.
TEST(ReportWindowTest, DictationReachesOnlyTheUsableEngine) {
    struct SCase {
        int engine;
        bool control, wrapper;
        Calls start, stop;
    } cases[] = {
        {kSpeechEngineControl, true, false, {"mic on"}, {"mic off"}},
        {kSpeechEngineControl, false, true, {}, {}},
        {kSpeechEngineWrapper, true, true, {"find report", "wrapper start"}, {"wrapper stop"}},
        {kSpeechEngineWrapper, false, false, {}, {}},
        {-1, true, true, {}, {}},
    };
    for (const SCase& c : cases) {
        SHost host;
        CReportWindow window(&host);
        host.reportStudy = host.Add("1.1", 0);
        host.engine = c.engine;
        host.control = c.control;
        host.wrapper = c.wrapper;
        window.StartDictation();
        EXPECT_EQ(host.calls, c.start) << c.engine;
        host.calls.clear();
        window.StopDictation();
        EXPECT_EQ(host.calls, c.stop) << c.engine;
    }
}

// The first four rows each fail one condition, and the toggle is refused before any call. The rest
// pass: either dictation right is enough, and the microphone comes on first. Without a recorder
// nothing is recorded. Existing entries with WAV saving off toggle the flag and set the dictated
// study; with it on, recording starts as usual.
TEST(ReportWindowTest, ToggleNeedsTheSwitchARightAChosenStudyAndAnAllowedAddendum) {
    struct SCase {
        bool dictationSwitch;
        uint32_t rights;
        bool choose, addendum, entries, saveWav, recorder;
        bool taken;
        Calls calls;
        bool dictated;
    } cases[] = {
        {false, kRightDictate, true, true, false, false, true, false, {}, false},
        {true, 0x200, true, true, false, false, true, false, {}, false},
        {true, kRightDictateAddendum, false, true, false, false, true, false, {}, false},
        {true, kRightDictate, true, false, false, false, true, false, {}, false},
        {true, kRightDictateAddendum, true, true, false, false, true, true, {"mic on", "record"}, false},
        {true, kRightDictate, true, true, false, false, false, true, {"mic on"}, false},
        {true, kRightDictate, true, true, true, false, true, true, {"mic on", "flag"}, true},
        {true, kRightDictate, true, true, true, true, true, true, {"mic on", "record"}, false},
    };
    for (const SCase& c : cases) {
        SHost host;
        CReportWindow window(&host);
        host.reportStudy = host.Add("1.1", 0);
        host.engine = kSpeechEngineControl;
        host.control = true;
        host.dictationSwitch = c.dictationSwitch;
        host.rights = c.rights;
        host.choose = c.choose;
        host.addendum = c.addendum;
        host.entries = c.entries;
        host.saveWav = c.saveWav;
        host.recorder = c.recorder;
        EXPECT_EQ(window.ToggleDictation(), c.taken);
        EXPECT_EQ(host.calls, c.calls);
        // The report study is not null here, so false means the dictated study was left unset.
        EXPECT_EQ(window.DictatedStudy() == host.reportStudy, c.dictated);
    }
}

TEST(ReportWindowTest, StoppingEndsARunningRecordingAndRefreshWantsAVisibleFrame) {
    SHost host;
    CReportWindow window(&host);
    host.engine = kSpeechEngineControl;
    host.control = true;
    // No recording is running yet, so only the microphone is turned off.
    window.StopDictationAndRecording();
    EXPECT_EQ(host.calls, (Calls{"mic off"}));
    host.calls.clear();
    host.recording = host.recorder = true;
    window.StopDictationAndRecording();
    EXPECT_EQ(host.calls, (Calls{"mic off", "stop record"}));
    // A window without a host must still accept these calls: stopping does nothing, and the others
    // report 0 and false.
    CReportWindow lone;
    lone.StopDictationAndRecording();
    EXPECT_EQ(lone.ShowReportWindow(true), 0);
    EXPECT_FALSE(lone.ToggleDictation());
}

}  // namespace
