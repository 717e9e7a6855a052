/*
 * Checks how options travel between SAppOptions and the property tree. One test pins the tables
 * that turn a scale into a size number. The other stores changed options with the two store calls,
 * looks at raw values in the tree, then loads the same tree into fresh options through
 * CProfileLoader. Tree and options are local to the test, so no state carries over.
 */
#include "app/settings/OptionKeys.h"

#include <gtest/gtest.h>

#include "app/settings/ProfileLoader.h"
#include "settings/PropertyManager.h"

namespace {

TEST(OptionKeys, ScaleMappings) {
    struct {
        double scale;
        int size;
    } thumbnails[] = {{0.5, 0}, {1.0, 0}, {1.5, 1}, {2.0, 1}, {3.0, 2}, {3.5, 3}, {4.0, 3}, {5.0, 4}};
    // Several scales share one size, for example 3.5 and 4.0 both give 3, so a size alone does not
    // tell the exact scale.
    for (const auto& c : thumbnails) EXPECT_EQ(ThumbnailSizeOfScale(c.scale), c.size) << c.scale;
    struct {
        double scale;
        int size;
    } icons[] = {{0.5, 0}, {0.75, 0}, {0.9, 1}, {1.0, 1}, {1.25, 2}};
    for (const auto& c : icons) EXPECT_EQ(OverlayIconSizeOfScale(c.scale), c.size) << c.scale;
}

TEST(OptionKeys, ChangedOptionsReachTheTreeAndLoadBack) {
    CPropertyManager tree;
    for (const char* s : {"Report", "Frame", "Settings", "Server", "Input", "HangingProtocol"}) tree.Create(s, kPropSection);
    SAppOptions defaults;
    // Unchanged options in force already add no user value.
    tree.SetInt("Frame/DragAreaSize", defaults.dragAreaSize, true);
    StoreOptionKeysBeforeViewer(defaults, tree);
    EXPECT_FALSE(tree.HasUserValues("Frame/DragAreaSize"));

    SAppOptions changed;
    changed.thumbnailScale = 4.0;
    changed.overlayIconScale = 1.25;
    // Stored as a float in whole units: 235 tenths become 23.5.
    changed.cineSpeedTenths = 235;
    changed.dragAreaSize = 60;
    changed.changePrompt[5] = true;
    changed.localizerCosine = 0.5;  // 60 degrees
    changed.psMode = 2;
    StoreOptionKeysBeforeViewer(changed, tree);
    StoreOptionKeysAfterViewer(changed, tree);
    int32_t value = 0;
    double speed = 0;
    ASSERT_TRUE(tree.GetFloat("Settings/CineDefaultSpeed", speed, false));
    EXPECT_DOUBLE_EQ(speed, 23.5);
    ASSERT_TRUE(tree.GetInt("Settings/LocalizerAngle", value, false));
    EXPECT_EQ(value, 60);

    // What the profile loader reads back is what was stored.
    SAppOptions back;
    CProfileLoader loader(tree, back);
    loader.Apply(true);
    EXPECT_DOUBLE_EQ(back.thumbnailScale, 4.0);
    EXPECT_DOUBLE_EQ(back.overlayIconScale, 1.25);
    EXPECT_EQ(back.cineSpeedTenths, 235);
    EXPECT_EQ(back.dragAreaSize, 60);
    EXPECT_TRUE(back.changePrompt[5]);
    // The angle is read from the tree as whole degrees, so the cosine is worked out again from 60
    // and may differ from 0.5 in its last bits.
    EXPECT_NEAR(back.localizerCosine, 0.5, 1e-9);
    EXPECT_EQ(back.psMode, 2);
}

}  // namespace
