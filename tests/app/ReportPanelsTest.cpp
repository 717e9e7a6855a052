// Report and transcribe panels on the frame side, with a panel factory that
// stands in for the reports subsystem.

#include "app/frames/ReportPanels.h"

#include "AppShellTestSupport.h"
#include "app/frames/PanelFrames.h"

namespace {

using qvshell::ShellTest;

// Containers and panels share this window class, so the tests tell them apart by control id, not
// by class.
constexpr const char* kStandInPanelClass = "QvStandInReportPanel";

// Owns its window and counts itself in a counter that belongs to whoever made it. The counter is
// held by reference and must outlive the panel.
class CStandInPanel final : public IReportPanel {
public:
    CStandInPanel(HWND window, CDcvStudy* study, int& alive, std::string prefix)
        : m_window(window), m_study(study), m_alive(alive), m_prefix(std::move(prefix)) {
        ++m_alive;
    }
    ~CStandInPanel() override {
        --m_alive;
        // Destroying a parent window also destroys its children, so the handle may already be dead
        // here if the frame went first.
        if (IsWindow(m_window)) DestroyWindow(m_window);
    }
    HWND Window() const override { return m_window; }
    CDcvStudy* Study() const override { return m_study; }
    void SetCurrent(bool current) override { m_current = current; }
    std::string ConvertReportText(const std::string& text) override { return m_prefix + text; }
    // Holds the last value passed to SetCurrent, so a test can see whether a panel was told that
    // it gained or lost its place.
    bool m_current = false;

private:
    HWND m_window;
    CDcvStudy* m_study;
    int& m_alive;
    std::string m_prefix;
};

class CStandInPanelFactory final : public IReportPanelFactory {
public:
    CStandInPanelFactory() {
        WNDCLASS existing;
        // Window classes last for the whole process while each test builds a new factory.
        // Registering the same name a second time would fail, so it is done only when the class is
        // not yet known.
        if (!GetClassInfo(kStandInPanelClass, &existing)) {
            WNDCLASS wc;
            wc.lpfnWndProc = DefWindowProc;
            wc.lpszClassName = kStandInPanelClass;
            RegisterClass(&wc);
        }
    }
    HWND CreateContainer(HWND frame) override {
        return CreateWindowEx(0, kStandInPanelClass, "container", WS_CHILD | WS_VISIBLE, 0, 0, 100, 100, frame,
                              kCardContainerId, nullptr);
    }
    std::unique_ptr<IReportPanel> CreatePanel(EReportPanelKind kind, HWND frame, HWND container,
                                              CDcvStudy* study) override {
        // Noted before the failure check, so a refused transcribe panel still appears in the list.
        made.push_back(kind);
        EXPECT_TRUE(container);
        if (failTranscribe && kind == EReportPanelKind::kTranscribe) return nullptr;
        const int id = kind == EReportPanelKind::kReport ? kReportPanelId : kTranscribePanelId;
        // The panel is a child of the frame, beside the container and not inside it. The tests
        // check this with GetParent.
        HWND h = CreateWindowEx(0, kStandInPanelClass, "panel", WS_CHILD | WS_VISIBLE | WS_BORDER, 0, 0, 100, 100,
                                frame, id, nullptr);
        // The prefix shows which kind of panel converted a text: "x" becomes "R:x" from a report
        // panel and "T:x" from a transcribe panel.
        return std::make_unique<CStandInPanel>(h, study, alive, kind == EReportPanelKind::kReport ? "R:" : "T:");
    }
    // Only records the call. The length of the list therefore tells whether a new panel had a
    // report read for it.
    void LoadReport(CDcvStudy* study, const std::string& lockName) override { loads.push_back({study, lockName}); }

    std::vector<EReportPanelKind> made;
    std::vector<std::pair<CDcvStudy*, std::string>> loads;
    bool failTranscribe = false;
    int alive = 0;
};

// Hands back whatever the test last put in the fields, so mode, input target and current study can
// change between two calls without any window or message.
struct CStandInReportHooks : IReportPanelHooks {
    bool IsDictationMode() override { return dictation; }
    bool IsTranscriptionMode() override { return transcription; }
    int InputTarget() override { return target; }
    CDcvStudy* CurrentStudy() override { return current; }
    void Log(const std::string& text) override { log.push_back(text); }
    bool dictation = false, transcription = false;
    int target = 0;
    CDcvStudy* current = nullptr;
    std::vector<std::string> log;
};

// The factory and the hooks are handed over as plain pointers and each panel refers to the
// factory's counter. Both are declared before m_panels, so they are destroyed after it.
class ReportPanelsTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        CPanelFrames::RegisterPanelDefaults(m_tree);
    }
    void TearDown() override {
        // Null when a test never called Start. The frames go before the base class takes the shell
        // down.
        if (m_panels) m_panels->DestroyPanelFrames();
        m_panels.reset();
        ShellTest::TearDown();
    }
    // Factory and hooks must be set before CreatePanelFrames, because that call already makes the
    // containers and the first transcribe panel. For the same reason a test that wants the factory
    // to fail sets the flag before calling Start.
    CReportPanels& Start() {
        CMainFrames& frames = Init("1920x1080+0+0*");
        EXPECT_TRUE(frames.CreateMainFrames());
        m_panels = std::make_unique<CPanelFrames>(frames, m_tree);
        m_panels->ReportPanels().SetFactory(&m_panelFactory);
        m_panels->ReportPanels().SetHooks(&m_reportHooks);
        EXPECT_TRUE(m_panels->CreatePanelFrames());
        return m_panels->ReportPanels();
    }
    // Studies are only compared, never read.
    CDcvStudy* Study(int n) { return reinterpret_cast<CDcvStudy*>(&m_studies[n]); }

    CStandInPanelFactory m_panelFactory;
    CStandInReportHooks m_reportHooks;
    std::unique_ptr<CPanelFrames> m_panels;
    // Four elements give four distinct addresses to stand for studies, so Study takes 0 to 3.
    int m_studies[4] = {};
};

TEST_F(ReportPanelsTest, FramesGetContainersAndTheTranscribeFrameItsFirstPanel) {
    CReportPanels& panels = Start();
    ASSERT_TRUE(panels.ReportContainer());
    EXPECT_EQ(GetParent(panels.ReportContainer()), m_panels->Report().hwnd);
    EXPECT_EQ(GetDlgCtrlID(panels.ReportContainer()), kCardContainerId);
    ASSERT_TRUE(panels.TranscribeContainer());
    // The flag picks the side: false counts the report frame's panels, true the transcribe
    // frame's.
    EXPECT_EQ(panels.PanelCount(false), 0u);
    ASSERT_EQ(panels.PanelCount(true), 1u);
    IReportPanel* first = panels.CurrentPanel(true);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->Study(), nullptr);
    EXPECT_EQ(GetParent(first->Window()), m_panels->Transcribe().hwnd);
    EXPECT_EQ(GetDlgCtrlID(first->Window()), kTranscribePanelId);

    // Taking the frames down takes the panels first.
    m_panels->DestroyPanelFrames();
    EXPECT_EQ(m_panelFactory.alive, 0);
    // The reference is still good here: m_panels owns the object and is reset only in TearDown.
    EXPECT_EQ(panels.PanelCount(true), 0u);
    EXPECT_EQ(panels.TranscribeContainer(), nullptr);
}

TEST_F(ReportPanelsTest, ATranscribeFrameWhosePanelFailsKeepsNoContainer) {
    m_panelFactory.failTranscribe = true;
    CReportPanels& panels = Start();
    EXPECT_TRUE(panels.ReportContainer());
    EXPECT_EQ(panels.TranscribeContainer(), nullptr);
    EXPECT_EQ(panels.PanelCount(true), 0u);
    // Without a container no transcribe panel is made later either.
    m_reportHooks.transcription = true;
    EXPECT_EQ(panels.CreateReportPanelForStudy(Study(0)), nullptr);
}

TEST_F(ReportPanelsTest, StudiesGetPanelsByModeAndAreFoundByStudy) {
    CReportPanels& panels = Start();
    // Start has already made a transcribe panel. Clearing the list lets the later comparison name
    // just the panels made in this test.
    m_panelFactory.made.clear();

    IReportPanel* a = panels.CreateReportPanelForStudy(Study(0));
    ASSERT_TRUE(a);
    EXPECT_EQ(GetParent(a->Window()), m_panels->Report().hwnd);
    EXPECT_EQ(GetDlgCtrlID(a->Window()), kReportPanelId);
    ASSERT_EQ(m_panelFactory.loads.size(), 1u);
    EXPECT_EQ(m_panelFactory.loads[0].first, Study(0));
    EXPECT_EQ(m_panelFactory.loads[0].second, "Lock");
    EXPECT_EQ(m_reportHooks.log, std::vector<std::string>({"CreateReportPanel begin", "CreateReportPanel end"}));

    IReportPanel* b = panels.CreateReportPanelForStudy(Study(1));
    ASSERT_TRUE(b);
    EXPECT_FALSE(static_cast<CStandInPanel*>(a)->m_current);  // told it is no longer current
    EXPECT_TRUE(static_cast<CStandInPanel*>(b)->m_current);
    EXPECT_EQ(panels.CurrentPanel(false), b);
    EXPECT_EQ(panels.FindReportPanel(Study(0)), a);
    EXPECT_EQ(panels.FindReportPanel(Study(2)), nullptr);
    // With a study picked, a panel made for another study stays hidden
    // behind the picked one's; one made for the picked study shows.
    {
        const struct {
            int picked;
            bool shows;
        } cases[] = {{1, false}, {3, true}};
        // Study 1 is b's. With it picked, the panel for study 3 is made but b stays current; with
        // study 3 picked, the new panel takes over and b is told so.
        for (const auto& c : cases) {
            SCOPED_TRACE(c.picked);
            m_reportHooks.current = Study(c.picked);
            IReportPanel* made = panels.CreateReportPanelForStudy(Study(3));
            ASSERT_TRUE(made);
            EXPECT_EQ(static_cast<CStandInPanel*>(made)->m_current, c.shows);
            EXPECT_EQ(static_cast<CStandInPanel*>(b)->m_current, !c.shows);
            EXPECT_EQ(panels.CurrentPanel(false), c.shows ? made : b);
        }
        // Puts things back as they were before the cases: study 3 has no panel, b is shown, and
        // both records are cut to their first two entries, those of a and b. The exact counts
        // further down depend on this.
        panels.CloseStudyPanels(Study(3));
        panels.ShowPanel(false, b);
        m_reportHooks.current = nullptr;
        m_panelFactory.made.resize(2);
        m_panelFactory.loads.resize(2);
    }

    // Dictation mode: no panel for a new study.
    m_reportHooks.dictation = true;
    EXPECT_EQ(panels.CreateReportPanelForStudy(Study(2)), nullptr);
    m_reportHooks.dictation = false;

    // Transcription mode: the transcribe frame, without reading a report.
    m_reportHooks.transcription = true;
    IReportPanel* t = panels.CreateReportPanelForStudy(Study(2));
    ASSERT_TRUE(t);
    EXPECT_EQ(GetParent(t->Window()), m_panels->Transcribe().hwnd);
    // Still the two loads for a and b, so the transcribe panel added none.
    EXPECT_EQ(m_panelFactory.loads.size(), 2u);
    EXPECT_EQ(m_panelFactory.made, std::vector<EReportPanelKind>({EReportPanelKind::kReport, EReportPanelKind::kReport,
                                                                 EReportPanelKind::kTranscribe}));
    // The study's panel is looked for where the input goes.
    EXPECT_EQ(panels.FindReportPanel(Study(2)), nullptr);
    m_reportHooks.target = kTranscriptionTarget;
    // The input target decides which frame is searched. With the transcription target study 2 is
    // found, while study 0, whose panel is in the report frame, is not.
    EXPECT_EQ(panels.FindReportPanel(Study(2)), t);
    EXPECT_EQ(panels.FindReportPanel(Study(0)), nullptr);

    // The current study's panels and the report text conversion.
    m_reportHooks.current = Study(2);
    EXPECT_EQ(panels.FindCurrentTranscribePanel(), t);
    EXPECT_EQ(panels.FindCurrentReportPanel(), nullptr);
    EXPECT_EQ(panels.ConvertReportText("x"), "T:x");
    m_reportHooks.target = 0;
    m_reportHooks.current = Study(1);
    EXPECT_EQ(panels.FindCurrentReportPanel(), b);
    EXPECT_EQ(panels.ConvertReportText("x"), "R:x");
    m_reportHooks.current = Study(3);
    EXPECT_EQ(panels.ConvertReportText("x"), "x");  // no panel: unchanged

    // One study closes: its panels close in both frames, the others stay.
    {
        // Study 3 is still the current study from the step above, so its new report panel shows at
        // once. Switching the transcription flag between the two calls gives the study one panel
        // in each frame.
        m_reportHooks.target = 0;
        m_reportHooks.transcription = false;
        IReportPanel* c = panels.CreateReportPanelForStudy(Study(3));
        m_reportHooks.transcription = true;
        IReportPanel* ct = panels.CreateReportPanelForStudy(Study(3));
        m_reportHooks.transcription = false;
        ASSERT_TRUE(c && ct);
        // The handles are taken now because c and ct are destroyed by the close and must not be
        // used after it.
        const HWND cWindow = c->Window(), ctWindow = ct->Window();
        const size_t reports = panels.PanelCount(false), transcribed = panels.PanelCount(true);
        EXPECT_EQ(panels.CurrentPanel(false), c);
        panels.CloseStudyPanels(Study(3));
        EXPECT_EQ(panels.PanelCount(false), reports - 1);
        EXPECT_EQ(panels.PanelCount(true), transcribed - 1);
        EXPECT_FALSE(IsWindow(cWindow));
        EXPECT_FALSE(IsWindow(ctWindow));
        // No other panel moves up in its place, although a and b are still there.
        EXPECT_EQ(panels.CurrentPanel(false), nullptr) << "the closed panel is current no more";
        EXPECT_EQ(panels.FindReportPanel(Study(3)), nullptr);
        EXPECT_EQ(panels.FindReportPanel(Study(0)), a);
        panels.CloseStudyPanels(nullptr);
        EXPECT_EQ(panels.PanelCount(false), reports - 1);
        m_reportHooks.transcription = true;
    }

    // The document's studies go: every panel of a study closes, in both frames.
    const HWND aWindow = a->Window(), tWindow = t->Window();
    panels.ClearStudyPanels(false);
    EXPECT_EQ(panels.PanelCount(false), 0u);
    EXPECT_EQ(panels.CurrentPanel(false), nullptr);
    EXPECT_FALSE(IsWindow(aWindow));
    EXPECT_TRUE(IsWindow(tWindow)) << "the other frame's panels stay";
    // Two panels at this point, t and the one made with the frame; clearing takes t and leaves
    // one.
    const size_t transcribed = panels.PanelCount(true);
    panels.ClearStudyPanels(true);
    EXPECT_EQ(panels.PanelCount(true), transcribed - 1) << "the first panel, of no study, stays";
    EXPECT_FALSE(IsWindow(tWindow));
    // Without this target the search would go to the report frame, which is empty by now, and
    // would prove nothing about t.
    m_reportHooks.target = kTranscriptionTarget;
    EXPECT_EQ(panels.FindReportPanel(Study(2)), nullptr);
}

TEST_F(ReportPanelsTest, APanelShowsAndHidesItsCardFrame) {
    CReportPanels& panels = Start();
    IReportPanel* a = panels.CreateReportPanelForStudy(Study(0));
    ASSERT_TRUE(a);
    HWND frame = m_panels->Report().hwnd;
    // Making a panel does not open its frame; that takes the call below.
    EXPECT_FALSE(IsWindowVisible(frame));
    EXPECT_TRUE(panels.ShowCardFrameOfPanel(a, true));
    EXPECT_TRUE(IsWindowVisible(frame));
    EXPECT_TRUE(m_panels->Report().open);
    EXPECT_TRUE(panels.ShowCardFrameOfPanel(a, false));
    EXPECT_FALSE(IsWindowVisible(frame));
    // A panel whose parent is no card frame: nothing happens.
    int alive = 0;
    HWND loose = CreateWindowEx(0, kStandInPanelClass, "loose", WS_CHILD, 0, 0, 10, 10, m_frames->MasterFrame(), 1,
                                nullptr);
    // Counts in a local counter, so the factory's is untouched, and destroys the loose window when
    // the test ends.
    CStandInPanel elsewhere(loose, Study(1), alive, "");
    EXPECT_FALSE(panels.ShowCardFrameOfPanel(&elsewhere, true));
    EXPECT_FALSE(panels.ShowCardFrameOfPanel(nullptr, true));
}

}  // namespace
