// The display switches' setters over the real command items: a value that
// changes refreshes every cell once, a repeat refreshes nothing but the
// orientation text (which also tells the plug-ins), the scale mode wraps
// (-1 becomes 9, 12 becomes 0), and hiding annotations while their tool is
// the mouse tool resets it. The mode lists the settings keep (localizer
// and hash-mark modes, the grid's fill mode) come from a profile, each
// value out of its range as the list's fallback, and go back with the
// settings.

#include "app/shell/DisplaySwitches.h"

#include <gtest/gtest.h>

#include "commands/CommandManager.h"
#include "commands/CommandsContainer.h"
#include "commands/ImageCommands.h"
#include "commands/LayoutCommands.h"
#include "commands/SystemItem.h"
#include "settings/PropertyManager.h"

namespace {

struct SCommands {
    SCommands() {
        SetCommands(&registry);
        registry.Initialize();
        manager.SetRegistry(&registry);
        manager.RegisterCommandItems();
    }
    ~SCommands() {
        manager.Clear();
        SetCommands(nullptr);
    }
    CommandsContainer registry;
    CCommandManager manager;
};

TEST(DisplaySwitches, ARepeatRefreshesNothingButTheOrientationText) {
    SCommands commands;
    CDisplaySwitches switches(&commands.manager);
    int refreshes = 0, pluginRefreshes = 0;
    switches.Hooks().refreshAllCells = [&] { ++refreshes; };
    switches.Hooks().pluginRefresh = [&] { ++pluginRefreshes; };
    struct SCase {
        int variable;
        std::function<bool(bool)> set;
    } cases[] = {
        {kSwitchShowImageInfo, [&](bool on) { return switches.SetShowImageInfo(on); }},
        {kSwitchShowOverlays, [&](bool on) { return switches.SetShowOverlays(on); }},
        {kSwitchOrientationCube, [&](bool on) { return switches.SetOrientationCube(on); }},
    };
    for (const SCase& c : cases) {
        const bool present = switches.Value(c.variable) != 0;
        refreshes = 0;
        EXPECT_FALSE(c.set(present)) << c.variable;
        EXPECT_EQ(refreshes, 0) << c.variable;
        EXPECT_TRUE(c.set(!present)) << c.variable;
        EXPECT_EQ(refreshes, 1) << c.variable;
        EXPECT_EQ(switches.Value(c.variable) != 0, !present);
    }
    refreshes = 0;
    const bool orientation = switches.Value(kSwitchOrientationInfo) != 0;
    switches.SetShowOrientationInfo(orientation);
    switches.SetShowOrientationInfo(orientation);
    EXPECT_EQ(refreshes, 2);
    EXPECT_EQ(pluginRefreshes, 2);
}

TEST(DisplaySwitches, TheScaleModeWrapsAndHiddenAnnotationsResetTheirTool) {
    SCommands commands;
    CDisplaySwitches switches(&commands.manager);
    struct SCase {
        int mode, stored;
    } cases[] = {{-1, 9}, {12, 0}, {10, 0}, {3, 3}, {9, 9}, {-40, 9}};
    for (const SCase& c : cases) {
        switches.SetShowScale(c.mode);
        EXPECT_EQ(switches.Value(kSwitchShowScaleList), c.stored) << c.mode;
    }
    bool toolOn = true;
    int resets = 0;
    switches.Hooks().annotationToolOn = [&] { return toolOn; };
    switches.Hooks().resetMouseTool = [&] { return ++resets, 5; };
    EXPECT_EQ(switches.SetShowAnnotation(true), 1);
    EXPECT_EQ(switches.SetShowAnnotation(false), 5);
    EXPECT_EQ(resets, 1);
    toolOn = false;
    EXPECT_EQ(switches.SetShowAnnotation(false), 0);
    EXPECT_EQ(resets, 1);
    // Without the command items nothing holds a value.
    CDisplaySwitches lone;
    EXPECT_FALSE(lone.SetShowImageInfo(true));
    EXPECT_EQ(lone.Value(kSwitchShowImageInfo), 0);
}

TEST(DisplaySwitches, TheKeptModeListsComeFromAProfileAndGoBackWithTheSettings) {
    SCommands commands;
    CDisplaySwitches switches(&commands.manager);
    int refreshes = 0;
    switches.Hooks().refreshAllCells = [&] { ++refreshes; };
    auto value = [&](int variable) { return commands.manager.GetVariable(variable)->GetValue(); };
    struct SCase {
        const char* setting;
        int variable, stored, shown;
    } cases[] = {
        {"Settings/GridFillMode", kGridFillModeList, 2, kGridFillReuse},
        {"Settings/GridFillMode", kGridFillModeList, 4, kGridFillAllStudies},
        {"Settings/GridFillMode", kGridFillModeList, 0, kGridFillEmpty},  // an old profile's "none"
        {"Settings/GridFillMode", kGridFillModeList, 9, kGridFillEmpty},
        {"Settings/ShowLocalizers", kAllLocalizerList, 2, 2},
        {"Settings/ShowLocalizers", kAllLocalizerList, -1, 1},
        {"Settings/ShowHashMarks", kAllHashmarkList, 1, 1},
        {"Settings/ShowHashMarks", kAllHashmarkList, 3, 0},
    };
    for (const SCase& c : cases) {
        CPropertyManager profile;
        profile.SetInt(c.setting, c.stored, false);
        switches.LoadFromSettings(profile);
        EXPECT_EQ(value(c.variable), c.shown) << c.setting << " " << c.stored;
    }
    EXPECT_EQ(refreshes, 0) << "the lists change no cell shown";
    // The user's choices go back with the settings.
    commands.manager.GetVariable(kGridFillModeList)->SetValue(kGridFillCurrentStudy);
    commands.manager.GetVariable(kAllHashmarkList)->SetValue(2);
    CPropertyManager saved;
    switches.StoreInSettings(saved);
    int32_t fill = 0, hash = 0;
    EXPECT_TRUE(saved.GetInt("Settings/GridFillMode", fill, false));
    EXPECT_TRUE(saved.GetInt("Settings/ShowHashMarks", hash, false));
    EXPECT_EQ(fill, kGridFillCurrentStudy);
    EXPECT_EQ(hash, 2);
}

}  // namespace

// The orientation text's switch keeps its three states through the
// settings (0 off, 1 per modality, 2 on), a value out of range held to them;
// the other kept switches are on or off.
TEST(DisplaySwitches, TheOrientationSwitchKeepsItsThreeStatesThroughTheSettings) {
    SCommands commands;
    CDisplaySwitches switches(&commands.manager);
    struct SCase {
        int stored, shown;
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {7, 2}, {-3, 0}};
    for (const SCase& c : cases) {
        CPropertyManager profile;
        profile.SetInt("Settings/ShowOrientation", c.stored, false);
        profile.SetInt("Settings/ShowOverlays", c.stored, false);
        switches.LoadFromSettings(profile);
        EXPECT_EQ(switches.Value(kSwitchOrientationInfo), c.shown) << c.stored;
        EXPECT_EQ(switches.Value(kSwitchShowOverlays), c.stored != 0 ? 1 : 0) << c.stored;
        CPropertyManager written;
        switches.StoreInSettings(written);
        int32_t value = -1;
        EXPECT_TRUE(written.GetInt("Settings/ShowOrientation", value, false));
        EXPECT_EQ(value, c.shown) << c.stored;
    }
    // The state as set, held to 0-2; the letters follow the modality in state 1 only.
    for (const int state : {0, 1, 2}) {
        switches.SetShowOrientationInfo(state);
        EXPECT_EQ(switches.Value(kSwitchOrientationInfo), state);
    }
    switches.SetShowOrientationInfo(40);
    EXPECT_EQ(switches.Value(kSwitchOrientationInfo), 2);
    const struct {
        int state, entry;
        bool shown;
    } shown[] = {{0, 1, false}, {1, 1, true}, {1, 0, false}, {2, 0, true}, {5, 0, true}};
    for (const auto& c : shown) EXPECT_EQ(OrientationInfoShown(c.state, c.entry), c.shown) << c.state << " " << c.entry;
}

