/*
 * Checks the colour table and the colour sets built from it, from the compiled defaults to a round
 * trip through the settings tree. A ColorSet is filled from the table, registered in a
 * CPropertyManager as defaults, loaded back with the user's changes and saved again. Loading also
 * writes the profile's defaults into the shared table, so the fixture resets that table around
 * each test.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "settings/ColorSettings.h"
#include "settings/PropertyManager.h"

namespace {

// Modality indices into the name table; index 0 is the Default modality, which the other ones fall
// back to.
constexpr int kCR = 6, kCT = 8, kMG = 29, kMR = 30;

// The table is process-wide: every test starts from the compiled values.
class ColorSettings : public testing::Test {
protected:
    void SetUp() override {
        ResetColorTableForTest();
        // An easily recognised value for the workspace colour, which colour 0 of a default set
        // takes over.
        SetSystemWorkspaceColor(0xABABAB);
    }
    void TearDown() override { ResetColorTableForTest(); }
};

TEST_F(ColorSettings, TableKeysModalitiesAndFlags) {
    const auto& table = ColorTable();
    EXPECT_STREQ(table[0].key, "FrameBgrCol");
    EXPECT_STREQ(table[14].key, "rientPenCol");
    EXPECT_STREQ(table[14].label, "Auto orientation info");
    EXPECT_STREQ(table[62].key, "StudyUnrelatedOverlayInfoCol");
    EXPECT_EQ(table[6].value, 0x0000FFu);  // red in the 0x00BBGGRR layout
    EXPECT_EQ(table[6].value, RGB(255, 0, 0));
    int perModality = 0;
    // Exactly one colour may differ by modality; the comparison, the fallback and the tree paths
    // below all build on that one being kImageToneColor.
    for (const SColorInfo& info : table) perModality += info.perModality ? 1 : 0;
    EXPECT_EQ(perModality, 1);
    EXPECT_TRUE(table[kImageToneColor].perModality);
    EXPECT_STREQ(ColorModalityName(0), "Default");
    EXPECT_STREQ(ColorModalityName(kMG), "MG");
    EXPECT_STREQ(ColorModalityName(54), "XC");
    EXPECT_STREQ(ColorModalityName(55), "");
    EXPECT_EQ(ColorModalityIndex("RTSTRUCT"), 44);
    EXPECT_EQ(ColorModalityIndex("??"), -1);
}

TEST_F(ColorSettings, DefaultsFallBackToTheDefaultModality) {
    // Set before loading, because the loaded set is expected to carry this value as colour 0.
    SetSystemWorkspaceColor(0x123456);
    ColorSet set;
    LoadDefaultColors(set);
    EXPECT_TRUE(set.loaded);
    EXPECT_EQ(GetModalityColor(set, 0, 0), 0x123456u);
    // The raw slot of CT holds the "no colour" mark, and the getter turns that into the Default
    // modality's 0x808080. CR and MG have their own 0xFFC080, so they don't fall back.
    EXPECT_EQ(set.At(kCT, kImageToneColor), kNoModalityColor);
    EXPECT_EQ(GetModalityColor(set, kCT, kImageToneColor), 0x808080u);
    EXPECT_EQ(GetModalityColor(set, kCR, kImageToneColor), 0xFFC080u);
    EXPECT_EQ(GetModalityColor(set, kMG, kImageToneColor), 0xFFC080u);
    EXPECT_EQ(GetModalityColor(set, kCR, 2), 0x555555u);
    EXPECT_EQ(GetModalityColor(set, 99, 2), 0x555555u);  // unknown modality: the Default value

    set.At(kCR, kImageToneColor) = 0x000001;
    ResetModalityColors(set, kCR);
    EXPECT_EQ(set.At(kCR, kImageToneColor), 0xFFC080);
}

TEST_F(ColorSettings, ComparisonLooksAtEveryModalityOnlyForThePerModalityColour) {
    ColorSet a;
    LoadDefaultColors(a);
    ColorSet b = a;
    b.At(kCR, kImageToneColor) = 0x010203;
    b.At(kCT, 5) = 0x010203;  // not a per-modality colour: not compared
    // The set b differs from a in two places, yet only kImageToneColor compares unequal: the
    // change to colour 5 sits in the CT slot, which is not looked at for a colour that is shared
    // by the modalities.
    for (int c = 0; c < kColorCount; ++c) EXPECT_EQ(ColorSettingsEqual(a, c, b), c != kImageToneColor) << c;
}

TEST_F(ColorSettings, RegisterLoadAndSaveThroughTheSettingsTree) {
    ColorSet set;
    LoadDefaultColors(set);
    CPropertyManager settings;
    RegisterColorDefaults(set, settings);
    uint32_t value = 0;
    // The last argument picks the layer: true for the defaults, false for the user's values.
    ASSERT_TRUE(settings.GetHex("Settings/Colors/SplitLineCol", value, true));
    EXPECT_EQ(value, 0x555555u);
    ASSERT_TRUE(settings.GetHex("Settings/Colors/CR/ImageToneCol", value, true));
    EXPECT_EQ(value, 0xFFC080u);
    EXPECT_FALSE(settings.Exists("Settings/Colors/CT"));

    // A profile: its defaults differ from the compiled ones, the user changed two colours.
    settings.SetHex("Settings/Colors/AnnotPenCol", 0xFFFF00, true);
    settings.SetHex("Settings/Colors/SplitLineCol", 0x111111, false);
    // CT had no colour of its own and so no container; it is created before a value is put below
    // it.
    settings.Create("Settings/Colors/CT", kPropContainer);
    settings.SetHex("Settings/Colors/CT/ImageToneCol", 0x222222, false);
    // A user value wins over a default, so SplitLineCol reads 0x111111, not 0x555555. MR has no
    // entry in the tree and keeps its "no colour" mark.
    LoadColors(set, settings);
    EXPECT_EQ(GetModalityColor(set, 0, 8), 0xFFFF00u);
    EXPECT_EQ(GetModalityColor(set, 0, 2), 0x111111u);
    EXPECT_EQ(GetModalityColor(set, kCT, kImageToneColor), 0x222222u);
    EXPECT_EQ(set.At(kMR, kImageToneColor), kNoModalityColor);
    EXPECT_EQ(GetModalityColor(set, kCR, kImageToneColor), 0xFFC080u);
    EXPECT_EQ(ColorTable()[8].value, 0xFFFF00u);  // a reset now brings back the profile's default
    set.At(0, 8) = 0;
    ResetModalityColors(set, 0);
    EXPECT_EQ(set.At(0, 8), 0xFFFF00);

    // Saving stores only what differs from what the tree already answers.
    SaveColors(set, settings);
    EXPECT_FALSE(settings.HasUserValues("Settings/Colors/PanelBgrCol"));
    EXPECT_FALSE(settings.HasUserValues("Settings/Colors/AnnotPenCol"));
    EXPECT_FALSE(settings.Exists("Settings/Colors/MR"));  // unset modality entries follow the Default value
    // Colour 1 is PanelBgrCol; now that it differs from the tree's answer, the next save gives it
    // a user value.
    set.At(0, 1) = 0x010101;
    SaveColors(set, settings);
    EXPECT_TRUE(settings.HasUserValues("Settings/Colors/PanelBgrCol"));
    ASSERT_TRUE(settings.GetHex("Settings/Colors/PanelBgrCol", value, false));
    EXPECT_EQ(value, 0x010101u);
}

}  // namespace
