// The profile's switches and the machine-local settings put in force at
// start-up, in the order the profile is applied, once.

#include "app/settings/StartupSwitches.h"

#include "AppShellTestSupport.h"
#include "app/shell/AppShell.h"
#include "app/settings/MachineSettings.h"
#include "app/settings/ViewerSettings.h"
#include "settings/LogWriter.h"

namespace {

using qvshell::ShellTest;

// Writes into the fixture's own call list by reference, so the batch marks line up with the
// entries of the option and display hooks and the order between them can be compared. The list
// must outlive this object.
struct CStartupLocalHooks : ILocalSettingsHooks {
    explicit CStartupLocalHooks(std::vector<std::string>& calls) : calls(calls) {}
    void BeginBatch() override { calls.push_back("local settings"); }
    void EndBatch() override { calls.push_back("local settings end"); }
    std::vector<std::string>& calls;
};

class StartupSwitchesTest : public ShellTest {
protected:
    void SetUp() override {
        // The base fixture goes first; the viewer defaults are then registered in the tree that
        // the tests read from.
        ShellTest::SetUp();
        CViewerSettings::RegisterDefaults(m_tree);
    }
    void TearDown() override {
        // The log writer is shared by the whole process, so the state found before the test is put
        // back for the tests that follow.
        TheLogWriter().SetEnabled(m_loggingWas);
        ShellTest::TearDown();
    }
    SOptionSwitchHooks OptionHooks() {
        SOptionSwitchHooks h;
        // Just the master frame is named here, so three frames still give a single "tool tips"
        // entry in the call list.
        h.toolTipFrames = [this] { return std::vector<HWND>{m_frames->MasterFrame()}; };
        h.setToolTips = [this](HWND, bool on) { calls.push_back(std::string("tool tips ") + (on ? "on" : "off")); };
        h.macroLogging = [this](bool on) { calls.push_back(std::string("logging ") + (on ? "on" : "off")); };
        h.refreshThumbnailPanels = [this] { calls.push_back("thumbnails"); };
        h.createDictationWindow = [this] { calls.push_back("dictation window"); };
        h.startDictationDevice = [this] { calls.push_back("dictation device"); };
        return h;
    }
    SModalitySwitchHooks DisplayHooks() {
        SModalitySwitchHooks h;
        h.refreshGridCells = [this] { calls.push_back("grid cells"); };
        return h;
    }

    // Read while the fixture is constructed, before SetUp or a test body can switch logging.
    bool m_loggingWas = TheLogWriter().IsEnabled();
    CViewerSettings m_viewer;
    std::vector<std::string> calls;
};

TEST_F(StartupSwitchesTest, SwitchesComeIntoForceInProfileOrderThenTheLocalSettings) {
    CMainFrames& frames = Init("1920x1080+0+0*;1920x1080+1920+0;1920x1080+3840+0");
    ASSERT_TRUE(frames.CreateMainFrames());
    CStartupLocalHooks localHooks(calls);
    CMachineSettings machine(frames, m_tree, *m_profile, &localHooks);
    // Starts from a clean tree, so the IsDirty check near the end speaks only of what happens from
    // here on.
    m_tree.ClearDirty("");
    // The profile read: tool tips off, logging on, localizer mode out of
    // range, hash marks shown, push-button microphone, frame 2 disabled.
    m_tree.SetInt("Frame/ToolTips", 0, false);
    m_tree.SetInt("Frame/Maintain/EnableLogging", 1, false);
    m_tree.SetInt("Settings/ShowLocalizers", 5, false);
    m_tree.SetInt("Settings/ShowHashMarks", 2, false);
    m_tree.SetInt("Settings/Audio/SpeechMikeType", 1, false);
    m_tree.SetInt("Local/Frames/Frame2/Enabled", 0, false);
    // Kept now because the record's frame is null after Install, and the handle is still needed to
    // show that the window itself is gone.
    HWND second = frames.Records()[1]->frame;
    ASSERT_TRUE(second);

    CStartupSwitches switches(m_tree, m_viewer, machine, OptionHooks(), {}, DisplayHooks());
    switches.Install();
    // The grid cells are refreshed twice, and the test with an empty profile expects the same two.
    // The dictation entries appear here because the microphone type is 1; with type 0 both are
    // absent.
    const std::vector<std::string> expected = {"tool tips off",    "thumbnails",      "logging on",
                                               "grid cells",       "grid cells",      "dictation window",
                                               "dictation device", "local settings", "local settings end"};
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(switches.Options().ToolTips(), 0u);
    EXPECT_EQ(switches.Options().Logging(), 1);
    EXPECT_TRUE(TheLogWriter().IsEnabled());
    EXPECT_EQ(switches.Options().DictationType(), 1);
    const int* load = switches.Options().LoadVisibility();
    // LoadVisibility hands out a pointer to an array, of which the first four elements are copied
    // for the comparison.
    EXPECT_EQ(std::vector<int>(load, load + 4), std::vector<int>({0, 1, 1, 1}));
    // An out-of-range mode ends as 0, which differs from a missing value: the empty profile below
    // gives 1.
    EXPECT_EQ(switches.Display().AllLocalizerMode(), 0);  // 5 is no mode
    EXPECT_EQ(switches.Display().AllHashmarkMode(), 2);
    // The mode also has to reach the viewer settings, as the value in force for the current
    // modality.
    EXPECT_EQ(m_viewer.Effective(kVkAllHashMarks, m_viewer.CurrentModality()), 2);
    // The local settings took the disabled frame away and renumbered the third.
    EXPECT_EQ(frames.Records()[1]->frame, nullptr);
    EXPECT_FALSE(IsWindow(second));
    // Records keep their index while numbers close the gap: the third record stays at index 2 but
    // its number becomes 1.
    EXPECT_EQ(frames.Records()[2]->number, 1);
    EXPECT_FALSE(m_tree.IsDirty("Local/Frames/Frame2/Enabled"));

    calls.clear();
    // The list was emptied first, so one repeated hook call would show.
    switches.Install();  // once only
    EXPECT_TRUE(calls.empty());
}

TEST_F(StartupSwitchesTest, WithoutProfileValuesTheDefaultsHoldAndLoggingIsLeftAlone) {
    CMainFrames& frames = Init("1920x1080+0+0*");
    ASSERT_TRUE(frames.CreateMainFrames());
    CStartupLocalHooks localHooks(calls);
    CMachineSettings machine(frames, m_tree, *m_profile, &localHooks);
    // The switches read this empty tree, while the machine settings keep working on the fixture's
    // tree.
    CPropertyManager empty;
    // Set to off beforehand, so a default that turned logging on would be seen in the state as
    // well as in the call list.
    TheLogWriter().SetEnabled(false);
    CStartupSwitches switches(empty, m_viewer, machine, OptionHooks(), {}, DisplayHooks());
    switches.Install();
    // Tool tips stay on (no change, nothing told), no dictation device.
    const std::vector<std::string> expected = {"thumbnails", "grid cells", "grid cells", "local settings",
                                               "local settings end"};
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(switches.Options().ToolTips(), 1u);
    EXPECT_EQ(switches.Display().AllLocalizerMode(), 1);
    EXPECT_EQ(switches.Display().AllHashmarkMode(), 0);
    EXPECT_FALSE(TheLogWriter().IsEnabled());
    EXPECT_EQ(switches.Options().DictationType(), 0);
}

TEST_F(StartupSwitchesTest, TheShellGivesToolTipsToItsFramesButTheTranscribeFrame) {
    EXPECT_TRUE(SetVirtualMonitorsFromText("1920x1080+0+0*;1920x1080+1920+0"));
    CAppShell shell(m_tree, *m_store, m_factory);
    ASSERT_TRUE(shell.CreateMainFrames());
    m_tree.SetInt("Frame/ToolTips", 0, false);
    std::vector<HWND> told;
    SOptionSwitchHooks hooks;
    // Only this hook is filled in. The frames to tell are not named by the test, so the shell has
    // to supply them, and Install has to cope with the other hooks being empty.
    hooks.setToolTips = [&](HWND frame, bool on) {
        EXPECT_FALSE(on);
        told.push_back(frame);
    };
    shell.InstallStartupSwitches(m_viewer, hooks);
    ASSERT_TRUE(shell.Switches());
    std::vector<HWND> expected;
    // Order counts in the comparison: the frame records first, then the info panel, then the
    // report panel. Two monitors give two records, and with the two panels that makes four
    // windows.
    for (const auto& record : shell.Frames().Records()) expected.push_back(record->frame);
    expected.push_back(shell.Panels().Info().hwnd);
    expected.push_back(shell.Panels().Report().hwnd);
    EXPECT_EQ(told, expected);
    EXPECT_EQ(expected.size(), 4u);
    // The shell drew its cursors for the master monitor.
    EXPECT_TRUE(shell.Images().Cursor(48));
    shell.CloseAllFrames();
}

}  // namespace
