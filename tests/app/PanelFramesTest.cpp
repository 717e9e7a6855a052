/*
 * Runs CPanelFrames on top of real main frames and virtual monitors, and checks how the card
 * frames are made, shown, stacked and saved. The panels are attached to the main frames first, and
 * CreateMainFrames then brings the card frames up with them. Settings come from the property tree,
 * so tests that need other values write them before start-up. The hook structs take the place of
 * the application: they script its answers and record what the panels ask of it.
 */
#include "app/frames/PanelFrames.h"

#include <stdexcept>

#include "AppShellTestSupport.h"

namespace {

using qvshell::ShellTest;

// Hooks for the card frame tests. Set busy to act as if a message box were running; the containers
// keep calls in the order they came.
struct CCardHooks : IPanelFrameHooks {
    bool IsMessageBoxBusy() override { return busy; }
    void FocusKey(char letter) override { keys += letter; }
    void FatalError(const std::string& text) override { fatal.push_back(text); }
    std::function<void(std::function<void(HWND)>)> PatientFolderThread() override { return folderThread; }
    void SelectInputTargetFromPanel(HWND frame) override { inputTargets.push_back(frame); }
    bool busy = false;
    std::vector<HWND> inputTargets;
    std::string keys;
    std::vector<std::string> fatal;
    // Empty by default, and a patient folder frame is then still made, as the fresh profile test
    // shows. When set, the function has to hand its window to the callback it receives.
    std::function<void(std::function<void(HWND)>)> folderThread;
};

class PanelFramesTest : public ShellTest {
protected:
    void TearDown() override {
        // The panels were built on the main frames and go first, before the base class takes down
        // its part.
        m_panels.reset();
        ShellTest::TearDown();
    }
    // Brings up main frames and card frames in the order they need. Values a test wrote to the
    // tree before this call stay in force, because registering the defaults does not replace them.
    // The default text describes a 1920x1080 master monitor and, to its right, a 2560x1440 one at
    // scale 1.5.
    CPanelFrames& Start(const std::string& monitors = "1920x1080+0+0*;2560x1440+1920+0@1.5") {
        CPanelFrames::RegisterPanelDefaults(m_tree);
        CMainFrames& frames = Init(monitors);
        m_panels = std::make_unique<CPanelFrames>(frames, m_tree, &m_cardHooks);
        // Must come before CreateMainFrames, which reaches the card frames through this pointer.
        frames.SetPanelFrames(m_panels.get());
        m_panels->LoadPanelSettings();
        EXPECT_TRUE(frames.CreateMainFrames());
        // The first load ran before any window existed. This one finds the windows in place, so
        // on-top and auto-open have something to act on.
        m_panels->LoadPanelSettings();
        return *m_panels;
    }
    // Asks the window itself rather than a stored setting, so it also sees changes made directly
    // with SetWindowPos.
    static bool TopMost(HWND h) { return (GetWindowLongPtr(h, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0; }

    CCardHooks m_cardHooks;
    std::unique_ptr<CPanelFrames> m_panels;
};

TEST_F(PanelFramesTest, FreshProfileMakesFourHiddenCardFramesOnTheMasterMonitor) {
    CPanelFrames& panels = Start();
    int32_t v = -1;
    const std::pair<const char*, int> defaults[] = {
        {kInfoPanelOnTopKey, 0},      {kReportPanelOnTopKey, 0},    {kPrintPanelOnTopKey, 1},
        {kPatientFolderFrameOnTopKey, 0}, {kReportPanelAutoOpenKey, 0}, {kPatientFolderFrameAutoOpenKey, 0}};
    for (const auto& [key, value] : defaults) {
        ASSERT_TRUE(m_tree.GetInt(key, v, false)) << key;
        EXPECT_EQ(v, value) << key;
    }
    struct SExpected {
        SCardFrame* frame;
        EFrameKind kind;
        char letter;
        int tabFrame;
    } const expected[] = {{&panels.Info(), EFrameKind::kInfoFrame, 'I', 0},
                          {&panels.Report(), EFrameKind::kReportFrame, 'R', 1},
                          {&panels.PatientFolder(), EFrameKind::kPatientFolderFrame, 'F', 1},
                          {&panels.Transcribe(), EFrameKind::kTranscribeFrame, 'T', 1}};
    for (const auto& e : expected) {
        ASSERT_TRUE(e.frame->hwnd) << e.letter;
        EXPECT_FALSE(IsWindowVisible(e.frame->hwnd)) << e.letter;  // no frame opens by itself
        EXPECT_FALSE(TopMost(e.frame->hwnd)) << e.letter;
        EXPECT_EQ(e.frame->letter, e.letter);
        EXPECT_EQ(e.frame->tabFrame, e.tabFrame);
        EXPECT_FALSE(e.frame->open);
        // Made on the master's monitor, at its DPI.
        EXPECT_TRUE((RECT{0, 0, 1920, 1080}).Contains(POINT{WindowRect(e.frame->hwnd).left, WindowRect(e.frame->hwnd).top}));
    }
    EXPECT_EQ(panels.Fourth().hwnd, nullptr);
    // The lookup on the main frames answers for card frames as well.
    EXPECT_EQ(m_frames->FindFrameByHwnd(panels.Report().hwnd), panels.Report().hwnd);
    EXPECT_EQ(m_frames->FindFrameByHwnd(panels.Info().hwnd), panels.Info().hwnd);
}

TEST_F(PanelFramesTest, OnTopSettingsApplyAndAreSavedBack) {
    m_tree.SetInt(kReportPanelOnTopKey, 1, false);
    CPanelFrames& panels = Start();
    EXPECT_TRUE(TopMost(panels.Report().hwnd));
    EXPECT_FALSE(TopMost(panels.Info().hwnd));
    // Both windows are flipped behind the panels' back, Info to on-top and Report to normal.
    // Saving must therefore read the windows: writing back the loaded settings would give 0 and 1
    // instead of 1 and 0.
    SetWindowPos(panels.Info().hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    SetWindowPos(panels.Report().hwnd, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    panels.SavePanelSettings();
    // Starts at -1 so that a key that could not be read is not taken for a stored 0.
    int32_t v = -1;
    m_tree.GetInt(kInfoPanelOnTopKey, v, false);
    EXPECT_EQ(v, 1);
    m_tree.GetInt(kReportPanelOnTopKey, v, false);
    EXPECT_EQ(v, 0);
}

TEST_F(PanelFramesTest, ShowToggleAndNoTopMostFrameWhileABoxRuns) {
    m_tree.SetInt(kInfoPanelOnTopKey, 1, false);
    CPanelFrames& panels = Start();
    m_cardHooks.busy = true;
    panels.ShowFrame(panels.Info(), true);
    EXPECT_FALSE(IsWindowVisible(panels.Info().hwnd));  // top-most: refused while the box runs
    panels.ShowFrame(panels.Report(), true);
    EXPECT_TRUE(IsWindowVisible(panels.Report().hwnd));  // not top-most: shown
    m_cardHooks.busy = false;

    // The refused show above left the frame hidden, so this first toggle opens it.
    panels.ToggleInfoFrame();
    EXPECT_TRUE(IsWindowVisible(panels.Info().hwnd));
    EXPECT_TRUE(panels.Info().open);
    EXPECT_EQ(GetForegroundWindow(), panels.Info().hwnd);
    panels.ToggleInfoFrame();
    EXPECT_FALSE(IsWindowVisible(panels.Info().hwnd));
    // The letter is reported when a frame is hidden, not when it is shown: one opening and one
    // closing toggle give a single I.
    EXPECT_EQ(m_cardHooks.keys, "I");
    panels.ToggleInfoFrame();
    EXPECT_TRUE(IsWindowVisible(panels.Info().hwnd));

    panels.HideReportAndFolderFrames();
    EXPECT_FALSE(IsWindowVisible(panels.Info().hwnd));
    EXPECT_FALSE(IsWindowVisible(panels.Report().hwnd));
    EXPECT_EQ(m_cardHooks.keys, "IIR");
}

TEST_F(PanelFramesTest, AutoOpenShowsTheReportFrameOnlyWithTheMasterVisible) {
    m_tree.SetInt(kReportPanelAutoOpenKey, 1, false);
    CPanelFrames& panels = Start();
    EXPECT_TRUE(IsWindowVisible(panels.Report().hwnd));
    // Hidden by hand so that the reload below would have a frame to open. The setting is still 1;
    // only the master's visibility has changed.
    ShowWindow(panels.Report().hwnd, SW_HIDE);
    ShowWindow(m_frames->MasterFrame(), SW_HIDE);  // standby
    panels.LoadPanelSettings();
    EXPECT_FALSE(IsWindowVisible(panels.Report().hwnd));
}

// After a launch request the report frame and the patient folder that are
// set to open by themselves stand above the main frames: a hidden report
// frame takes the activation and the input, the folder never takes the
// activation, and frames not set to open stay hidden.
TEST_F(PanelFramesTest, ALaunchRequestBringsTheAutoOpenFramesAboveTheMainFrames) {
    CPanelFrames& panels = Start();
    HWND master = m_frames->MasterFrame(), report = panels.Report().hwnd, folder = panels.PatientFolder().hwnd;
    // Walks the z-order from the top down, so whichever of the two windows is met first is the
    // higher one. Gives false if neither is found.
    const auto above = [](HWND a, HWND b) {
        for (HWND h = GetWindow(a, GW_HWNDFIRST); h; h = GetWindow(h, GW_HWNDNEXT)) {
            if (h == a) return true;
            if (h == b) return false;
        }
        return false;
    };
    // Puts the master on top with the activation, as the starting point for each request. Without
    // it the card frames could already be above, and the checks would prove nothing.
    const auto raiseMaster = [&] {
        SetWindowPos(master, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        SetForegroundWindow(master);
    };
    // Both auto-open settings are still 0, so the request must show nothing.
    panels.BringForwardAfterRequest();
    EXPECT_FALSE(IsWindowVisible(report));
    EXPECT_FALSE(IsWindowVisible(folder));

    // Set on the object rather than through the tree and a reload, so that the request itself is
    // what opens the frames.
    panels.reportAutoOpen = panels.folderAutoOpen = 1;
    raiseMaster();
    panels.BringForwardAfterRequest();
    EXPECT_TRUE(IsWindowVisible(report));
    EXPECT_TRUE(panels.Report().open);
    EXPECT_TRUE(IsWindowVisible(folder));
    EXPECT_EQ(GetForegroundWindow(), report) << "the folder came up after it without the activation";
    // The folder is shown by the same request but must not appear here.
    EXPECT_EQ(m_cardHooks.inputTargets, std::vector<HWND>{report});
    EXPECT_TRUE(above(report, master));
    EXPECT_TRUE(above(folder, master));

    // Already shown: raised again, without taking the activation or the input.
    raiseMaster();
    ASSERT_TRUE(above(master, report));
    panels.BringForwardAfterRequest();
    EXPECT_EQ(GetForegroundWindow(), master);
    // Still the single entry from the first request.
    EXPECT_EQ(m_cardHooks.inputTargets.size(), 1u);
    EXPECT_TRUE(above(report, master));
    EXPECT_TRUE(above(folder, master));

    // A hidden top-most report frame while a box runs is shown without
    // the activation and without becoming the input target.
    ShowWindow(report, SW_HIDE);
    SetWindowPos(report, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    raiseMaster();
    // ShowFrame refuses a top-most frame in this state. A launch request still shows it, but
    // leaves the activation with the master.
    m_cardHooks.busy = true;
    panels.BringForwardAfterRequest();
    EXPECT_TRUE(IsWindowVisible(report));
    EXPECT_EQ(GetForegroundWindow(), master);
    EXPECT_EQ(m_cardHooks.inputTargets.size(), 1u);
}

TEST_F(PanelFramesTest, MagnifierIsAQuarterOfTheLargerSideAtLeast800) {
    // A quarter of 3840 is 960. For 1920 it would be 480, so the minimum of 800 applies. In the
    // last case the height is the larger side, and 4000 gives 1000.
    EXPECT_EQ(CPanelFrames::MagnifierSize(RECT{0, 0, 3840, 2160}), 960);
    EXPECT_EQ(CPanelFrames::MagnifierSize(RECT{0, 0, 1920, 1080}), 800);
    EXPECT_EQ(CPanelFrames::MagnifierSize(RECT{0, 0, 1080, 4000}), 1000);
}

TEST_F(PanelFramesTest, APatientFolderThreadThatFailsEndsStartUpInsteadOfHangingIt) {
    // Three ways to fail: the callback is never called, the body throws, or the callback gets a
    // null window. Start-up waits for an answer, so each must end that wait, make CreateMainFrames
    // return false and report exactly one fatal error.
    struct SCase {
        const char* name;
        std::function<void(std::function<void(HWND)>)> body;
    } const cases[] = {
        {"returns without a frame", [](std::function<void(HWND)>) {}},
        {"throws", [](std::function<void(HWND)>) { throw std::runtime_error("no browser"); }},
        {"says it failed", [](std::function<void(HWND)> ready) { ready(nullptr); }},
    };
    for (const auto& c : cases) {
        m_cardHooks.fatal.clear();
        m_cardHooks.folderThread = c.body;
        CMainFrames& frames = Init("1920x1080+0+0*");
        m_panels = std::make_unique<CPanelFrames>(frames, m_tree, &m_cardHooks);
        frames.SetPanelFrames(m_panels.get());
        EXPECT_FALSE(frames.CreateMainFrames()) << c.name;
        ASSERT_EQ(m_cardHooks.fatal.size(), 1u) << c.name;
        // Searching backwards from position 0 can only match at the start, so this tests the
        // prefix and leaves the line number open.
        EXPECT_EQ(m_cardHooks.fatal[0].rfind("Low resources in file PanelFrames.cpp at line ", 0), 0u) << c.name;
        // Panels before main frames, as in TearDown, so that the next case starts from nothing.
        m_panels.reset();
        m_frames.reset();
    }
    // A thread that makes its frame hands it over.
    HWND folder = CreateWindowEx(0, "QVPlainFrame", "folder", WS_OVERLAPPEDWINDOW, 0, 0, 300, 300, nullptr, 0, nullptr);
    m_cardHooks.fatal.clear();
    m_cardHooks.folderThread = [folder](std::function<void(HWND)> ready) { ready(folder); };
    CMainFrames& frames = Init("1920x1080+0+0*");
    m_panels = std::make_unique<CPanelFrames>(frames, m_tree, &m_cardHooks);
    frames.SetPanelFrames(m_panels.get());
    EXPECT_TRUE(frames.CreateMainFrames());
    // The very window the thread handed over is kept; no second one is made in its place.
    EXPECT_EQ(m_panels->PatientFolder().hwnd, folder);
    EXPECT_TRUE(m_cardHooks.fatal.empty());
}

TEST_F(PanelFramesTest, ThePanelUnderAPointInTheReportFrame) {
    CPanelFrames& panels = Start();
    panels.ShowFrame(panels.Report(), true);
    HWND report = panels.Report().hwnd;
    HWND panel = CreateWindowEx(0, "QVPlainFrame", "report panel", WS_CHILD | WS_VISIBLE, 0, 0, 200, 200, report, 1,
                                nullptr);
    // Given in the frame's client area and turned into screen coordinates, which both lookups
    // take. The panel covers 0 to 200, so 10 hits it and the 300 used below lies past its right
    // edge.
    POINT inside{10, 10};
    ClientToScreen(report, &inside);
    // The report frame stands on the master's monitor, above the master frame.
    EXPECT_EQ(m_frames->FindFrameAtPoint(inside), report);
    EXPECT_EQ(m_factory.PanelAtPoint(report, inside), panel);
    POINT outside{300, 10};
    ClientToScreen(report, &outside);
    EXPECT_EQ(m_factory.PanelAtPoint(report, outside), nullptr);
}

// System colours reach every card frame but the transcribe frame.
TEST_F(PanelFramesTest, SystemColoursReachTheCardFrames) {
    CPanelFrames& panels = Start();
    panels.ApplySystemColours();
    // Exactly 1: a single call must not reach the same frame twice.
    EXPECT_EQ(m_factory.ColourChanges(panels.Info().hwnd), 1);
    EXPECT_EQ(m_factory.ColourChanges(panels.Report().hwnd), 1);
    EXPECT_EQ(m_factory.ColourChanges(panels.PatientFolder().hwnd), 1);
    EXPECT_EQ(m_factory.ColourChanges(panels.Transcribe().hwnd), 0);
}

}  // namespace

namespace {

// Writes every recorded call into one string, so the order between different hooks can be checked
// as well. The input target is remembered, so a later InputTarget returns what was last set.
struct CTranscribeHooks : IPanelFrameHooks {
    int InputTarget() override { return target; }
    void SetInputTarget(int t, bool show) override {
        target = t;
        steps += "target " + std::to_string(t) + (show ? " shown; " : "; ");
    }
    void SetDictationModes(bool dictation, bool transcription) override {
        steps += std::string("modes ") + (dictation ? "1" : "0") + (transcription ? "1" : "0") + "; ";
    }
    void SaveWindowLayout() override { steps += "layout; "; }
    void FocusKey(char letter) override { steps += std::string("key ") + letter + "; "; }
    int target = 0;
    std::string steps;
};

TEST_F(PanelFramesTest, TranscribeModeLeavesOnlyTheTranscribeFrame) {
    CTranscribeHooks hooks;
    CPanelFrames::RegisterPanelDefaults(m_tree);
    CMainFrames& frames = Init("1920x1080+0+0*;1920x1080+1920+0");
    CPanelFrames panels(frames, m_tree, &hooks);
    frames.SetPanelFrames(&panels);
    ASSERT_TRUE(frames.CreateMainFrames());
    panels.ShowFrame(panels.Report(), true);
    // Drops whatever start-up and showing the report frame recorded.
    hooks.steps.clear();
    EXPECT_TRUE(panels.EnterTranscribeMode());
    // Transcription goes on and dictation off, then the layout is saved while the report frame is
    // still open. Its key R, sent on hiding, comes last; saving after that would record the layout
    // with the frame already hidden.
    EXPECT_EQ(hooks.steps, "modes 01; layout; target 6 shown; key R; ");
    EXPECT_FALSE(IsWindowVisible(frames.MasterFrame()));
    EXPECT_FALSE(IsWindowVisible(frames.Records()[1]->frame));
    EXPECT_FALSE(IsWindowVisible(panels.Report().hwnd));
    // Already transcribing: only the modes.
    hooks.steps.clear();
    EXPECT_TRUE(panels.EnterTranscribeMode());
    EXPECT_EQ(hooks.steps, "modes 01; ");
    // With the card frames gone there is no transcribe frame to switch to, so entering the mode
    // must fail.
    panels.DestroyPanelFrames();
    EXPECT_FALSE(panels.EnterTranscribeMode());
}

TEST_F(PanelFramesTest, CollaborationDialogKeepsOnTopWithoutTakingTheFocusUnlessAsked) {
    CPanelFrames& panels = Start();
    HWND dialog = CreateWindowEx(0, "QVPlainFrame", "collaboration", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 300,
                                 200, nullptr, 0, nullptr);
    SetForegroundWindow(m_frames->MasterFrame());
    panels.SetCollaborationDialogOnTop(true, false);  // no dialog yet: nothing
    panels.SetCollaborationDialog(dialog);
    // The first argument sets on-top, the second asks for the activation. With false the master
    // must keep the foreground even though the dialog rises.
    panels.SetCollaborationDialogOnTop(true, false);
    EXPECT_TRUE(TopMost(dialog));
    EXPECT_EQ(GetForegroundWindow(), m_frames->MasterFrame());
    panels.SetCollaborationDialogOnTop(false, false);
    EXPECT_FALSE(TopMost(dialog));
    panels.SetCollaborationDialogOnTop(true, true);
    EXPECT_TRUE(TopMost(dialog));
    EXPECT_EQ(GetForegroundWindow(), dialog);
    // The panels were only told about the dialog; the test made it and destroys it.
    DestroyWindow(dialog);
}

}  // namespace
