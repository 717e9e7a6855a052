/*
 * Runs a CAppShell on two virtual monitors and checks start-up, closing, standby, session refresh,
 * system colours and the choice of frames. The shell asks its surroundings through hooks; the fake
 * ones answer from flags and write their steps into one string, so a test compares a whole flow,
 * order included, with a single text. Make builds the shell and empties that string, so a test has
 * to set its flags and read the steps after calling it.
 */
#include "app/shell/AppShell.h"

#include "AppShellTestSupport.h"
#include "app/window/QVWnd.h"
#include "platform/SysColors.h"
#include "platform/TrayIcon.h"

namespace {

// Plain questions answer from the flags without a trace. The hooks that act, and the exit
// question, add their name to steps.
struct CFlowHooks : IAppShellHooks {
    bool ConfirmExit() override { return log("confirm"), confirm; }
    int MouseToolMode() override { return mouseMode; }
    void LeaveMouseToolMode() override { log("leave tool mode"); }
    bool IsSessionEnding() override { return sessionEnding; }
    bool IsCloseBlocked() override { return blocked; }
    bool IsStandby() override { return standby; }
    void SaveWindowLayout() override { log("save layout"); }
    bool CloseDocument() override { return log("close document"), documentCloses; }
    void ResetSpeechEngine() override { log("reset speech"); }
    bool ClearCacheOnExit() override { return clearCache; }
    void ClearCacheAndTempFiles() override { log("clear cache"); }
    bool SetStandby(bool on) override {
        log(on ? "standby on" : "standby off");
        // The flag follows the call, so the next IsStandby sees the new state and a second toggle
        // goes the other way.
        standby = on;
        return true;
    }
    bool HasSessionBookmarks() override { return bookmarks; }
    void OfferSessionBookmarks() override { log("offer bookmarks"); }
    bool IsNestedPumpOrDdeRunning() override { return nested; }
    void SaveSessionBookmark() override { log("save bookmark"); }
    void RestoreNewestBookmark() override { log("restore bookmark"); }
    bool PostToMessageWindow(UINT msg, WPARAM w, LPARAM) override {
        posted.emplace_back(msg, w);
        return true;
    }
    void log(const char* what) { steps += std::string(steps.empty() ? "" : ", ") + what; }

    bool confirm = true, sessionEnding = false, blocked = false, standby = false, documentCloses = true;
    bool clearCache = false, bookmarks = false, nested = false;
    int mouseMode = 0;
    std::string steps;
    std::vector<std::pair<UINT, WPARAM>> posted;
};

class AppShellTest : public qvshell::ShellTest {
protected:
    CAppShell& Make() {
        // The monitors have to exist before the frames are made for them. EXPECT is used because
        // ASSERT cannot stand in a function that returns a value.
        EXPECT_TRUE(SetVirtualMonitorsFromText("1920x1080+0+0*;2560x1440+1920+0@1.5"));
        m_shell = std::make_unique<CAppShell>(m_tree, *m_store, m_factory, &m_flow, &m_hooks);
        EXPECT_TRUE(m_shell->CreateMainFrames());
        m_flow.steps.clear();
        return *m_shell;
    }
    void TearDown() override {
        // The shell works on the fixture's tree, store and factory, so it has to go before the
        // base class takes those down.
        m_shell.reset();
        ShellTest::TearDown();
    }
    CFlowHooks m_flow;
    std::unique_ptr<CAppShell> m_shell;
};

TEST_F(AppShellTest, StartUpMakesFramesPanelsAndImagesOnce) {
    CAppShell& shell = Make();
    EXPECT_EQ(shell.Frames().Records().size(), 2u);
    EXPECT_TRUE(shell.Panels().Report().hwnd);
    EXPECT_TRUE(shell.Images().ToolBitmap(1));
    const size_t made = m_factory.made.size();
    EXPECT_TRUE(shell.CreateMainFrames());  // the master exists: nothing more
    EXPECT_EQ(m_factory.made.size(), made);
    shell.CloseAllFrames();
    EXPECT_EQ(shell.Frames().MasterFrame(), nullptr);
    for (HWND h : m_factory.made) EXPECT_FALSE(IsWindow(h));
}

// The exit question comes first, and a refusal ends the flow there. Mode 14 also stops it unless
// the session is ending, in which case the mode is left first. The layout is not saved in standby.
// The speech engine is reset even when closing is blocked or the document refuses, but the frames
// go only when the whole flow succeeds.
TEST_F(AppShellTest, CloseForExitFlows) {
    struct SCase {
        const char* name;
        std::function<void(CFlowHooks&)> set;
        bool result;
        const char* steps;
        bool framesGone;
    } const cases[] = {
        {"plain exit", [](CFlowHooks&) {}, true, "confirm, save layout, close document, reset speech", true},
        {"confirmation refused", [](CFlowHooks& h) { h.confirm = false; }, false, "confirm", false},
        {"calibrating", [](CFlowHooks& h) { h.mouseMode = 14; }, false, "confirm", false},
        {"calibrating while the session ends",
         [](CFlowHooks& h) {
             h.mouseMode = 14;
             h.sessionEnding = true;
         },
         true, "confirm, leave tool mode, save layout, close document, reset speech", true},
        {"document refuses", [](CFlowHooks& h) { h.documentCloses = false; }, false,
         "confirm, save layout, close document, reset speech", false},
        {"closing blocked", [](CFlowHooks& h) { h.blocked = true; }, false, "confirm, reset speech", false},
        {"in standby with the cache cleared",
         [](CFlowHooks& h) {
             h.standby = true;
             h.clearCache = true;
         },
         true, "confirm, close document, reset speech, clear cache", true},
    };
    for (const auto& c : cases) {
        // Assigning keeps the address the shell is given. The case's own flags are set only after
        // Make, so start-up runs with the defaults.
        m_flow = CFlowHooks();
        CAppShell& shell = Make();
        c.set(m_flow);
        shell.SetExitRequested();
        EXPECT_EQ(shell.CloseForExit(), c.result) << c.name;
        EXPECT_EQ(m_flow.steps, c.steps) << c.name;
        EXPECT_EQ(shell.Frames().MasterFrame() == nullptr, c.framesGone) << c.name;
        EXPECT_EQ(shell.IsClosing(), c.result) << c.name;
        // A document that refuses to close also withdraws the exit request.
        if (std::string(c.name) == "document refuses") {
            EXPECT_FALSE(shell.IsExitRequested());
        }
        m_shell.reset();
    }
}

TEST_F(AppShellTest, ToggleStandbyAndBookmarks) {
    CAppShell& shell = Make();
    m_flow.bookmarks = true;
    EXPECT_TRUE(shell.ToggleStandby());
    EXPECT_TRUE(shell.ToggleStandby());
    EXPECT_EQ(m_flow.steps, "standby on, standby off, offer bookmarks");
    // In mode 14 the toggle is refused.
    m_flow.mouseMode = 14;
    EXPECT_FALSE(shell.ToggleStandby());
}

// Deferred while a nested pump runs: as the command the message window routes back.
TEST_F(AppShellTest, RefreshSessionDefersAsACommand) {
    CAppShell& shell = Make();
    m_flow.nested = true;
    shell.RefreshSession();
    ASSERT_EQ(m_flow.posted.size(), 1u);
    EXPECT_EQ(m_flow.posted[0].first, 0x0111u);
    EXPECT_EQ(m_flow.posted[0].second, 32926u);
    EXPECT_EQ(m_flow.steps, "");
    m_flow.nested = false;
    // Leaving standby lies between saving and restoring the bookmark.
    m_flow.standby = true;
    shell.RefreshSession();
    EXPECT_EQ(m_flow.steps, "save bookmark, standby off, restore bookmark");
}

}  // namespace

namespace {

// A system colour change reaches the shell through the message window.
struct CColourHost final : IMessageWindowHost {
    void ApplySystemColours() override { ++changes; }
    int changes = 0;
};

TEST_F(AppShellTest, ASystemColourChangeReachesTheShellThroughTheMessageWindow) {
    CAppShell& shell = Make();
    CColourHost host;
    CHeadlessTrayIcon tray;
    CQVWnd wnd(host, tray);
    ASSERT_TRUE(wnd.Create());
    const int index = COLOR_BTNFACE;
    const COLORREF colour = RGB(12, 34, 56);
    ASSERT_TRUE(SetSysColors(1, &index, &colour));
    // Lets the message window handle the colour change before the count is read.
    qvshell::DrainMessages();
    EXPECT_EQ(host.changes, 1);
    // The fake host only counts, so the shell has to be told directly here.
    shell.ApplySystemColours();
    const gfx::Color c = shell.Images().ToolBitmap(1)->Normal().OnButtonFace()->GetPixel(0, 0);
    EXPECT_EQ(RGB(c.R(), c.G(), c.B()), colour);
    EXPECT_EQ(m_factory.ColourChanges(shell.Panels().Info().hwnd), 1);
    // The changed colour would otherwise stay in force for later tests.
    ResetSysColors();
}

}  // namespace

TEST_F(AppShellTest, TheFrameThatOwnsDialogsAndWhoRecordsItsPlacement) {
    CAppShell& shell = Make();
    HWND master = shell.Frames().MasterFrame();
    HWND slave = shell.Frames().GetMainFrameAt(1);
    ASSERT_TRUE(master && slave);
    EXPECT_EQ(shell.MainFrameWindows(), (std::vector<HWND>{master, slave}));
    EXPECT_EQ(shell.MasterFrameWindow(), master);
    // Boxes take the metrics of their owner's monitor; without an owner, of
    // the monitor at the origin.
    ASSERT_TRUE(shell.MetricsFor(slave));
    // The second monitor was set to 1.5 in Make: 32 * 1.5 = 48.
    EXPECT_EQ(shell.MetricsFor(slave)->Scale(1.0f), 48);
    EXPECT_EQ(shell.MetricsFor(nullptr)->Scale(1.0f), 32);

    shell.Frames().SetActiveFrame(slave);
    EXPECT_EQ(shell.ActiveFrameWindow(), slave);
    HWND report = shell.Panels().Report().hwnd;
    // Shown without being activated: being visible is enough for the report frame to come before
    // the active slave frame.
    ShowWindow(report, SW_SHOWNOACTIVATE);
    EXPECT_EQ(shell.ActiveFrameWindow(), report);
    ShowWindow(report, SW_HIDE);
    // The info frame counts only while it is the active window.
    HWND info = shell.Panels().Info().hwnd;
    ASSERT_TRUE(info);
    ShowWindow(info, SW_SHOW);
    SetActiveWindow(info);
    EXPECT_EQ(shell.ActiveFrameWindow(), info);
    ShowWindow(info, SW_HIDE);

    struct SCase {
        int inputTarget;
        bool reportShown;
        std::vector<HWND> saved;
    };
    HWND folder = shell.Panels().PatientFolder().hwnd, fourth = shell.Panels().Fourth().hwnd;
    // The folder and fourth frames may not exist and are then left out. Order counts in the
    // comparison: the report stands before both.
    std::vector<HWND> always{master, slave};
    for (HWND h : {folder, fourth})
        if (h) always.push_back(h);
    std::vector<HWND> withReport{master, slave, report};
    for (HWND h : {folder, fourth})
        if (h) withReport.push_back(h);
    // Targets 6 and 7 save nothing here, even with the report shown; target 0 adds the report only
    // while it is visible.
    const SCase cases[] = {
        {0, false, always},
        {0, true, withReport},
        {7, true, {}},
        {6, true, {}},  // the transcription frame is not shown
    };
    for (const SCase& c : cases) {
        ShowWindow(report, c.reportShown ? SW_SHOWNOACTIVATE : SW_HIDE);
        m_factory.saved.clear();
        shell.SaveWindowLayout(c.inputTarget);
        EXPECT_EQ(m_factory.saved, c.saved) << "target " << c.inputTarget << " report " << c.reportShown;
    }
}
