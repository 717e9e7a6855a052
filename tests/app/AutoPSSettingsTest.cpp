// The automatic presentation-state settings over a property tree: the
// built-in defaults, a damaged profile's values, the Cobb angle following
// the angle, and a save that writes only what differs.

#include <gtest/gtest.h>

#include "app/settings/AutoPSSettings.h"
#include "settings/PropertyManager.h"

namespace {

// Spelled out here and not taken from the settings, so a changed path fails the test. The Cobb
// path has a single "b", like the tool's name.
constexpr const char* kRuler = "Settings/PresentationState/AnnToolRuler";
constexpr const char* kAngle = "Settings/PresentationState/AnnToolAngle";
constexpr const char* kCobb = "Settings/PresentationState/AnnToolCobAngle";
constexpr const char* kText = "Settings/PresentationState/AnnToolText";

TEST(AutoPSSettingsTest, ConstructionResetAndTheToolsByNumber) {
    SAutoPSSettings s;
    EXPECT_EQ(s.mode, 0);
    ASSERT_EQ(s.tools.size(), 8u);
    for (const auto& [number, tool] : s.tools) {
        // The map's key and the number inside the tool have to agree, since lookups go by the key.
        EXPECT_EQ(tool.tool, number);
        EXPECT_EQ(tool.flag, 0) << tool.name;
    }
    EXPECT_EQ(s.tools.at(2).name, "AnnToolRuler");
    EXPECT_EQ(s.tools.at(6).name, "AnnToolCobAngle");
    EXPECT_EQ(s.tools.at(11).name, "AnnToolText");
    EXPECT_FALSE(s.ToolOn(3)) << "not one of the eight";
    s.mode = 2;
    // Construction leaves each flag at 0, while a reset turns them all on and puts the mode back
    // to 0.
    s.Reset();
    EXPECT_EQ(s.mode, 0);
    for (const auto& [number, tool] : s.tools) EXPECT_EQ(tool.flag, 1) << tool.name;
    EXPECT_EQ(s.PathOf(2), kRuler);
    EXPECT_EQ(s.PathOf(5), "");
}

TEST(AutoPSSettingsTest, LoadClampsADamagedProfileAndTheCobbAngleFollowsTheAngle) {
    struct SCase {
        int mode, ruler, angle, cobb;
        int wantMode, wantRuler, wantAngle, wantCobb;
    } cases[] = {
        {5, 1, 1, 0, 0, 1, 1, 1},   // mode 5 is 0; the Cobb angle takes the angle's flag
        {2, 7, 0, 1, 2, 0, 0, 0},   // a flag of 7 is 0
        {-1, 0, 1, 1, 0, 0, 1, 1},
        {1, 1, 0, 1, 1, 1, 0, 0},
    };
    for (const SCase& c : cases) {
        CPropertyManager tree;
        SAutoPSSettings::WriteDefaults(tree);
        // The last argument picks the layer: false is the user's, true the defaults'. The four
        // values here cover the defaults written just before, while the text tool keeps its
        // default of 1.
        tree.SetInt(SAutoPSSettings::kModePath, c.mode, false);
        tree.SetInt(kRuler, c.ruler, false);
        tree.SetInt(kAngle, c.angle, false);
        tree.SetInt(kCobb, c.cobb, false);
        SAutoPSSettings s;
        s.Load(tree);
        EXPECT_EQ(s.mode, c.wantMode) << c.mode;
        EXPECT_EQ(s.tools.at(2).flag, c.wantRuler) << c.ruler;
        EXPECT_EQ(s.tools.at(4).flag, c.wantAngle);
        EXPECT_EQ(s.tools.at(6).flag, c.wantCobb);
        EXPECT_EQ(s.tools.at(11).flag, 1) << "the default layer's value";
    }
    // A tool missing from the tree keeps its flag.
    CPropertyManager empty;
    SAutoPSSettings s;
    s.tools[11].flag = 1;
    s.Load(empty);
    EXPECT_EQ(s.tools.at(11).flag, 1);
    EXPECT_EQ(s.tools.at(2).flag, 0);
}

TEST(AutoPSSettingsTest, SaveWritesWhatDiffersIntoTheUserLayer) {
    CPropertyManager tree;
    SAutoPSSettings::WriteDefaults(tree);
    SAutoPSSettings s;
    s.Load(tree);
    s.mode = 2;
    // Both are cleared together because a load copies the angle's flag to the Cobb angle. With
    // only one cleared, the reloaded settings would differ from s.
    s.tools[4].flag = s.tools[6].flag = 0;
    s.Save(tree);
    // Starts at a value no save here writes, so a read that leaves it alone shows up.
    int32_t value = -1;
    ASSERT_TRUE(tree.GetInt(SAutoPSSettings::kModePath, value, false));
    EXPECT_EQ(value, 2);
    ASSERT_TRUE(tree.GetInt(kAngle, value, false));
    EXPECT_EQ(value, 0);
    ASSERT_TRUE(tree.GetInt(kAngle, value, true));
    EXPECT_EQ(value, 1) << "the default layer keeps its value";
    SAutoPSSettings again;
    again.Load(tree);
    EXPECT_EQ(again, s);
    // Unchanged values are not written again.
    tree.ClearDirty(kText);
    // With the marks cleared, a mark found after the next save can only come from that save.
    tree.ClearDirty(kAngle);
    s.Save(tree);
    EXPECT_FALSE(tree.IsDirty(kText));
    EXPECT_FALSE(tree.IsDirty(kAngle));
    // The counterpart: one real difference has to set the mark, which proves that the clean result
    // above is no accident of a save that never marks.
    s.tools[11].flag = 0;
    s.Save(tree);
    EXPECT_TRUE(tree.IsDirty(kText));
}

}  // namespace
