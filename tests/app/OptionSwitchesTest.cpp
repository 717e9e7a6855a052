/*
 * Drives COptionSwitches through hooks that append to one string, so both the effects and their
 * order can be compared. The variables standby and loads script what the hooks answer, and the
 * string is cleared between groups of checks. The switches object keeps its state throughout, so
 * later steps depend on the values set earlier.
 */
#include "app/settings/OptionSwitches.h"

#include <gtest/gtest.h>

#include <string>

#include "settings/LogWriter.h"

namespace {

TEST(OptionSwitches, EachSwitchActsWhereItBelongsAndOnlyOnAChange) {
    std::string steps;
    int loads = 2;
    // Made-up handles: the hooks only compare them and pass them to no window function.
    const HWND frameA = reinterpret_cast<HWND>(0x10), frameB = reinterpret_cast<HWND>(0x20);
    SOptionSwitchHooks hooks;
    hooks.macroLogging = [&](bool on) { steps += on ? "macro on; " : "macro off; "; };
    // The null between the two frames must be skipped; handed on, it would show up as an extra "B
    // off; ".
    hooks.toolTipFrames = [&] { return std::vector<HWND>{frameA, nullptr, frameB}; };
    hooks.setToolTips = [&](HWND h, bool on) { steps += (h == frameA ? "A " : "B ") + std::string(on ? "on; " : "off; "); };
    hooks.createDictationWindow = [&] { steps += "dictation window; "; };
    bool standby = true;
    hooks.isStandby = [&] { return standby; };
    hooks.startDictationDevice = [&] { steps += "device; "; };
    hooks.runningLoads = [&] { return loads; };
    hooks.refreshThumbnailPanels = [&] { steps += "thumbnails; "; };
    COptionSwitches switches(hooks);

    const bool wasEnabled = TheLogWriter().IsEnabled();
    switches.SetLogging(0);
    EXPECT_FALSE(TheLogWriter().IsEnabled());
    switches.SetLogging(1);
    EXPECT_TRUE(TheLogWriter().IsEnabled());
    // The log writer is shared beyond this test, so its earlier state is put back.
    TheLogWriter().SetEnabled(wasEnabled);
    EXPECT_EQ(steps, "macro off; macro on; ");

    steps.clear();
    switches.SetToolTips(1);  // unchanged (the default is on)
    switches.SetToolTips(0);
    EXPECT_EQ(steps, "A off; B off; ");

    steps.clear();
    switches.SetDictationActive(2);  // in standby: the window, not the device
    standby = false;
    switches.SetDictationActive(2);
    switches.SetDictationActive(0);
    EXPECT_EQ(steps, "dictation window; dictation window; device; ");
    EXPECT_EQ(switches.DictationType(), 0);

    steps.clear();
    switches.SetLoadVisibility(1, 0, 1, 0);  // loads run: the refresh waits
    EXPECT_TRUE(switches.LoadVisibilityPending());
    EXPECT_EQ(steps, "");
    // The count is still 2 here: the call itself releases the waiting refresh, not a new look at
    // runningLoads.
    switches.OnLoadsEnded();
    EXPECT_EQ(steps, "thumbnails; ");
    loads = 0;
    switches.SetLoadVisibility(1, 0, 1, 0);  // unchanged
    switches.SetLoadVisibility(1, 1, 1, 0);
    EXPECT_EQ(steps, "thumbnails; thumbnails; ");
    EXPECT_FALSE(switches.LoadVisibilityPending());
    EXPECT_EQ(switches.LoadVisibility()[1], 1);
    EXPECT_EQ(GetIgnoredEngineStates(false), std::set<int>{2});
    EXPECT_TRUE(GetIgnoredEngineStates(true).empty());
}

}  // namespace
