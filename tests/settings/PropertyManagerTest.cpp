/*
 * Exercises a tree of settings addressed by path, in which a node can hold a default value and a
 * user value. The last argument of the Get and Set calls picks the layer: true for the default,
 * false for the user's. Sections, containers and overlays have to be registered with Create before
 * a profile is loaded, because an element without a registered container is read as a leaf.
 * SaveProfile writes user values, and LoadProfile puts them back under the registered sections.
 * The tests also cover how a missing value is looked for elsewhere in its section.
 */
#include <gtest/gtest.h>

#include "settings/PropertyManager.h"

namespace {

// Gives each test its own manager with the same registered tree. The order of the sections
// matters: Frame comes before Settings here, and the file order test relies on it.
class PropertyManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* section : {"Frame", "Frame/Warnings", "Settings", "Server", "Report"})
            ASSERT_TRUE(pm.Create(section, kPropSection));
        ASSERT_TRUE(pm.Create("Settings/Modality", kPropContainer));
        ASSERT_TRUE(pm.Create("Settings/Modality/CT", kPropOverlay));
    }
    CPropertyManager pm;
};

}  // namespace

TEST_F(PropertyManagerTest, WorkedExampleWritesExactlyThisLine) {
    pm.SetInt("Frame/Warnings/EnableRecordWarning", 1, true);
    pm.SetInt("Frame/Warnings/EnableRecordWarning", 0, false);
    const std::string saved = pm.SaveProfile();
    EXPECT_EQ(saved, "<user><Frame><Warnings><EnableRecordWarning><I>0</I></EnableRecordWarning></Warnings></Frame></user>");

    CPropertyManager fresh;
    // The containers are registered before loading; otherwise Frame would be read as a leaf and
    // the value below it would not be found.
    fresh.Create("Frame", kPropSection);
    fresh.Create("Frame/Warnings", kPropSection);
    fresh.SetInt("Frame/Warnings/EnableRecordWarning", 1, true);
    ASSERT_EQ(fresh.LoadProfile(saved), 0);
    // Starts at a value that neither layer holds, so the 0 below must come from GetInt.
    int32_t value = -7;
    ASSERT_TRUE(fresh.GetInt("Frame/Warnings/EnableRecordWarning", value, false));
    EXPECT_EQ(value, 0);
    // The default set before the load is still there: loading wrote to the user layer beside it.
    ASSERT_TRUE(fresh.GetInt("Frame/Warnings/EnableRecordWarning", value, true));
    EXPECT_EQ(value, 1);

    // Bare text instead of the I element is a string value: GetInt answers false.
    ASSERT_EQ(fresh.LoadProfile("<user><Frame><Warnings><EnableRecordWarning>0</EnableRecordWarning></Warnings></Frame></user>"), 0);
    std::string text;
    EXPECT_FALSE(fresh.GetInt("Frame/Warnings/EnableRecordWarning", value, false));
    ASSERT_TRUE(fresh.GetString("Frame/Warnings/EnableRecordWarning", text, false));
    EXPECT_EQ(text, "0");
}

TEST_F(PropertyManagerTest, EveryTypeRoundTripsThroughTheProfile) {
    pm.SetInt("Settings/A", -3, false);
    // The values are picked at the edges of their types: 4000000000 is above the int32_t maximum
    // of 2147483647, and the uint64_t below is above the int64_t maximum, so reading either as
    // signed would not give it back.
    pm.SetUInt("Settings/B", 4000000000u, false);
    pm.SetHex("Settings/C", 0xDEADBEEFu, false);
    pm.SetInt64("Settings/D", -1234567890123ll, false);
    pm.SetUInt64("Settings/E", 12345678901234567890ull, false);
    pm.SetHex64("Settings/F", 0x0123456789ABCDEFull, false);
    pm.SetFloat("Settings/G", 3.25, false);
    // Holds a line break, markup characters and the lone byte E9, which is not valid UTF-8 by
    // itself; all must come back byte for byte.
    pm.SetString("Settings/H", "line\nbreak & <tag> \xE9", false);
    pm.SetStringW("Settings/I", u"\u00C5ngstr\u00F6m \u65E5\u672C", false);
    pm.SetXML("Settings/J", "<plugins><p>x</p></plugins>", false);
    const std::string saved = pm.SaveProfile();

    CPropertyManager back;
    back.Create("Settings", kPropSection);
    ASSERT_EQ(back.LoadProfile(saved), 0);
    // Left without initial values: each ASSERT_TRUE below ends the test before an unset variable
    // could be compared.
    int32_t a; uint32_t b, c; int64_t d; uint64_t e, f; double g; std::string h, j; std::u16string i;
    ASSERT_TRUE(back.GetInt("Settings/A", a, false));
    ASSERT_TRUE(back.GetUInt("Settings/B", b, false));
    ASSERT_TRUE(back.GetHex("Settings/C", c, false));
    ASSERT_TRUE(back.GetInt64("Settings/D", d, false));
    ASSERT_TRUE(back.GetUInt64("Settings/E", e, false));
    ASSERT_TRUE(back.GetHex64("Settings/F", f, false));
    ASSERT_TRUE(back.GetFloat("Settings/G", g, false));
    ASSERT_TRUE(back.GetString("Settings/H", h, false));
    ASSERT_TRUE(back.GetStringW("Settings/I", i, false));
    ASSERT_TRUE(back.GetXML("Settings/J", j, false));
    EXPECT_EQ(a, -3);
    EXPECT_EQ(b, 4000000000u);
    EXPECT_EQ(c, 0xDEADBEEFu);
    EXPECT_EQ(d, -1234567890123ll);
    EXPECT_EQ(e, 12345678901234567890ull);
    EXPECT_EQ(f, 0x0123456789ABCDEFull);
    // An exact comparison works because 3.25 has an exact binary form.
    EXPECT_EQ(g, 3.25);
    EXPECT_EQ(h, "line\nbreak & <tag> \xE9");
    EXPECT_EQ(i, u"\u00C5ngstr\u00F6m \u65E5\u672C");
    EXPECT_EQ(j, "<plugins><p>x</p></plugins>");
    // Saving what was loaded must give the same text, which also checks the order and the type
    // elements.
    EXPECT_EQ(back.SaveProfile(), saved);
}

TEST_F(PropertyManagerTest, SeparatorsMayBeBackslashesOrRuns) {
    pm.SetInt("Settings/Sub/Value", 5, false);
    int32_t v = 0;
    // All four name the same node: either separator, a run of them counts as one, and a leading
    // one is ignored.
    for (const char* path : {"Settings/Sub/Value", "Settings\\Sub\\Value", "Settings//Sub\\/Value", "/Settings/Sub/Value"}) {
        ASSERT_TRUE(pm.GetInt(path, v, false)) << path;
        EXPECT_EQ(v, 5);
    }
    EXPECT_FALSE(pm.GetInt("settings/Sub/Value", v, false));  // names are case-sensitive
}

TEST_F(PropertyManagerTest, OverlayFallsBackToTheSection) {
    int32_t v = 0;
    pm.SetInt("Settings/GridMode", 2, false);
    // The overlay CT has no GridMode of its own, so the path without "Modality/CT" is tried and
    // Settings/GridMode gives 2.
    ASSERT_TRUE(pm.GetInt("Settings/Modality/CT/GridMode", v, false));
    EXPECT_EQ(v, 2);
    pm.SetInt("Settings/Modality/CT/GridMode", 3, false);
    ASSERT_TRUE(pm.GetInt("Settings/Modality/CT/GridMode", v, false));
    EXPECT_EQ(v, 3);
    // Drops the overlay's own 3, so the next read falls back to the section's 2 again.
    pm.SetInherit("Settings/Modality/CT/GridMode");
    ASSERT_TRUE(pm.GetInt("Settings/Modality/CT/GridMode", v, false));
    EXPECT_EQ(v, 2);
    // A modality that has no overlay yet falls back the same way.
    ASSERT_TRUE(pm.GetInt("Settings/Modality/MR/GridMode", v, false));
    EXPECT_EQ(v, 2);
}

TEST_F(PropertyManagerTest, PlainContainersBelowAnOverlayAreFollowedFromTheSection) {
    int32_t v = 0;
    pm.SetInt("Settings/Tools/Zoom", 10, false);
    pm.Create("Settings/Modality/CT/Tools", kPropContainer);
    // Only the overlay part of the path is dropped and Tools is kept: the value comes from
    // Settings/Tools/Zoom.
    ASSERT_TRUE(pm.GetInt("Settings/Modality/CT/Tools/Zoom", v, false));
    EXPECT_EQ(v, 10);
    // Below plain containers only, the leaf is looked for directly in the section.
    pm.SetInt("Settings/Depth", 1, false);
    pm.Create("Settings/Plain/Deeper", kPropContainer);
    // Here both containers are dropped, so Settings/Depth answers.
    ASSERT_TRUE(pm.GetInt("Settings/Plain/Deeper/Depth", v, false));
    EXPECT_EQ(v, 1);
    // The fallback looks for Settings/Zoom, which does not exist. The Zoom under Settings/Tools is
    // not searched for.
    EXPECT_FALSE(pm.GetInt("Settings/Plain/Deeper/Zoom", v, false));
}

TEST_F(PropertyManagerTest, DefaultLayerQueryInsideASectionReadsTheUserLayerOfTheFallback) {
    int32_t v = 0;
    pm.SetInt("Settings/Level", 4, false);  // user layer only
    // No default was ever set, yet the query for the default layer succeeds with the user's 4. A
    // true answer is therefore no proof that a default exists.
    ASSERT_TRUE(pm.GetInt("Settings/Level", v, true));
    EXPECT_EQ(v, 4);
    v = 0;
    ASSERT_TRUE(pm.GetInt("Settings/Modality/CT/Level", v, true));
    EXPECT_EQ(v, 4);
}

TEST_F(PropertyManagerTest, SetIfDifferentCreatesNoUserValueForTheDefault) {
    pm.SetInt("Settings/Mode", 1, true);
    // Resets the flags left by setting the default, so that IsDirty below speaks for
    // SetIntIfDifferent alone.
    pm.ClearDirty("");
    // The user layer is empty here, so the 1 is compared with the default and nothing is stored.
    pm.SetIntIfDifferent("Settings/Mode", 1, false);
    EXPECT_FALSE(pm.HasUserValues("Settings/Mode"));
    EXPECT_FALSE(pm.IsDirty("Settings"));
    // Neither default values nor sections without user values are written.
    EXPECT_EQ(pm.SaveProfile(), "<user></user>");
    pm.SetIntIfDifferent("Settings/Mode", 2, false);
    EXPECT_TRUE(pm.HasUserValues("Settings/Mode"));
    EXPECT_TRUE(pm.IsDirty("Settings"));
    // A value of another class counts as different and is replaced.
    pm.SetString("Settings/Other", "1", false);
    pm.SetIntIfDifferent("Settings/Other", 1, false);
    int32_t v = 0;
    EXPECT_TRUE(pm.GetInt("Settings/Other", v, false));
}

TEST_F(PropertyManagerTest, GetOfAnotherTypeAnswersFalseAndLeavesOutAlone) {
    pm.SetInt("Settings/N", 5, false);
    double d = 9.5;
    // There is no conversion between number types: the stored 5 would fit a double or a uint32_t,
    // and still each Get but the matching one refuses and leaves its argument as it was.
    EXPECT_FALSE(pm.GetFloat("Settings/N", d, false));
    EXPECT_EQ(d, 9.5);
    uint32_t u = 7;
    EXPECT_FALSE(pm.GetUInt("Settings/N", u, false));
    EXPECT_FALSE(pm.GetHex("Settings/N", u, false));
    EXPECT_EQ(u, 7u);
}

TEST_F(PropertyManagerTest, ClearingTheUserLayerSparesLocal) {
    pm.SetInt("Local/Monitor/Count", 2, false);
    pm.SetInt("Settings/X", 1, false);
    // The empty path stands for the root, so the whole tree is cleared except Local.
    pm.ClearUserValues("");
    int32_t v = 0;
    EXPECT_FALSE(pm.GetInt("Settings/X", v, false));
    ASSERT_TRUE(pm.GetInt("Local/Monitor/Count", v, false));
    EXPECT_EQ(v, 2);
    // ...and loading a profile does not clear it either, nor is it ever written.
    pm.LoadProfile("<user></user>");
    EXPECT_TRUE(pm.GetInt("Local/Monitor/Count", v, false));
    // Local still holds a user value, so its element appears, but empty: Count is left out.
    EXPECT_EQ(pm.SaveProfile(), "<user><Local></Local></user>");
}

TEST_F(PropertyManagerTest, UnregisteredContainerInAProfileBecomesALeaf) {
    // Unknown was not registered, so its whole content belongs to one leaf and Deeper becomes no
    // node. Reading goes on behind it, and Settings/K arrives.
    ASSERT_EQ(pm.LoadProfile("<user><Unknown><Deeper><I>3</I></Deeper></Unknown><Settings><K><I>1</I></K></Settings></user>"), 0);
    EXPECT_TRUE(pm.Exists("Unknown"));
    EXPECT_FALSE(pm.Exists("Unknown/Deeper"));
    int32_t v = 0;
    EXPECT_TRUE(pm.GetInt("Settings/K", v, false));
    EXPECT_EQ(v, 1);
}

TEST_F(PropertyManagerTest, QueriesOnMissingPaths) {
    EXPECT_TRUE(pm.IsMissing("No/Such/Path", false));
    EXPECT_FALSE(pm.IsDirty("No/Such/Path"));
    EXPECT_FALSE(pm.Exists("No/Such/Path"));
    EXPECT_FALSE(pm.HasValue("No/Such/Path"));
    pm.Remove("No/Such/Path");
    pm.Remove("");  // the root is never removed
    EXPECT_TRUE(pm.Exists("Settings"));
    // A path through a leaf: nothing is found, nothing is set.
    pm.SetInt("Settings/Leaf", 1, false);
    // SetInt has no result and does nothing here, since a leaf cannot have children; Create
    // reports the same case with false.
    pm.SetInt("Settings/Leaf/Below", 2, false);
    EXPECT_FALSE(pm.Exists("Settings/Leaf/Below"));
    EXPECT_FALSE(pm.Create("Settings/Leaf/Below", kPropInt));
}

TEST_F(PropertyManagerTest, CreateAndRemove) {
    ASSERT_TRUE(pm.Create("Report/Count", kPropInt));
    int32_t v = 0;
    ASSERT_TRUE(pm.GetInt("Report/Count", v, true));
    // A leaf made by Create starts with -1 in the default layer, so it has a value at once.
    EXPECT_EQ(v, -1);
    EXPECT_TRUE(pm.HasValue("Report/Count"));
    ASSERT_TRUE(pm.Create("Report/Count", kPropFloat));  // replaces the default with a double
    double d = 0;
    EXPECT_TRUE(pm.GetFloat("Report/Count", d, true));
    EXPECT_EQ(d, -1.0);
    // The user value is an int although the default is a double: setting one layer does not depend
    // on the type in the other.
    pm.SetInt("Report/Count", 3, false);
    EXPECT_TRUE(pm.HasUserValues("Report"));
    pm.Remove("Report/Count");
    EXPECT_FALSE(pm.Exists("Report/Count"));
    // HasUserValues of a section looks at the nodes below it, so removing the only one with a user
    // value turns the answer to false.
    EXPECT_FALSE(pm.HasUserValues("Report"));
    // Unlike Local, a section of this kind leaves no element at all in the saved text.
    ASSERT_TRUE(pm.Create("Hidden", kPropUnsavedSection));
    pm.SetInt("Hidden/Value", 1, false);
    EXPECT_EQ(pm.SaveProfile(), "<user></user>");
}

TEST_F(PropertyManagerTest, ProfileLayersAndTopLevelElements) {
    std::string pluginText;
    // The reader is called during LoadProfile with the text of the plugins element, so it has to
    // be set before.
    pm.SetPluginListReader([&](const std::string& text) { pluginText = text; });
    const std::string profile =
        "<config>"
        "<userdefault><user><Settings><Def><I>1</I></Def></Settings></user></userdefault>"
        "<user><Settings><Usr><I>2</I></Usr></Settings></user>"
        "<server><Host><S>archive</S></Host></server>"
        "<plugins>PluginPath: x</plugins>"
        "<other><Settings><Ignored><I>3</I></Ignored></Settings></other>"
        "</config>";
    ASSERT_EQ(pm.LoadProfile(profile), 0);
    int32_t v = 0;
    EXPECT_TRUE(pm.GetInt("Settings/Def", v, true));
    // What stands inside userdefault goes to the default layer, though it is wrapped in a user
    // element of its own.
    EXPECT_FALSE(pm.HasUserValues("Settings/Def"));
    EXPECT_TRUE(pm.GetInt("Settings/Usr", v, false));
    EXPECT_TRUE(pm.HasUserValues("Settings/Usr"));
    std::string host;
    EXPECT_TRUE(pm.GetString("Server/Host", host, false));
    EXPECT_EQ(host, "archive");
    EXPECT_EQ(pluginText, "PluginPath: x");
    // An element of an unknown name at the top level is skipped with everything in it, even where
    // it names a registered section.
    EXPECT_FALSE(pm.Exists("Settings/Ignored"));
}

TEST_F(PropertyManagerTest, DefaultsResourceAndServerProfile) {
    // Takes the same user element as a profile does, but fills the default layer.
    ASSERT_EQ(pm.LoadDefaults("<user><Settings><GridMode><I>4</I></GridMode></Settings></user>"), 0);
    int32_t v = 0;
    ASSERT_TRUE(pm.GetInt("Settings/GridMode", v, true));
    EXPECT_EQ(v, 4);
    EXPECT_FALSE(pm.HasUserValues("Settings"));
    // Line breaks and blanks before the first element must not stop the reading.
    ASSERT_EQ(pm.LoadServerProfile("\r\n \t\n<user><Settings><GridMode><I>5</I></GridMode></Settings></user>"), 0);
    ASSERT_TRUE(pm.GetInt("Settings/GridMode", v, false));
    EXPECT_EQ(v, 5);
}

TEST_F(PropertyManagerTest, ProfileWithAnXmlDeclarationIsRead) {
    ASSERT_EQ(pm.LoadProfile("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<user><Settings><Z><I>8</I></Z></Settings></user>"), 0);
    int32_t v = 0;
    ASSERT_TRUE(pm.GetInt("Settings/Z", v, false));
    EXPECT_EQ(v, 8);
}

TEST_F(PropertyManagerTest, DamagedProfileKeepsWhatWasReadBeforeTheError) {
    // The text breaks off inside C, after A and B were closed. The error is returned, but there is
    // no roll-back: A and B keep their values.
    const int32_t err = pm.LoadProfile("<user><Settings><A><I>1</I></A><B><I>2</I></B><C><I>3");
    EXPECT_EQ(err, kDataErrorTruncated);
    int32_t v = 0;
    EXPECT_TRUE(pm.GetInt("Settings/A", v, false));
    EXPECT_TRUE(pm.GetInt("Settings/B", v, false));
    EXPECT_EQ(v, 2);
    // The tree stays usable.
    pm.SetInt("Settings/D", 4, false);
    // Looks for D alone instead of comparing the whole text, so the test leaves open what became
    // of the half-read C.
    EXPECT_NE(pm.SaveProfile().find("<D><I>4</I></D>"), std::string::npos);
}

TEST_F(PropertyManagerTest, FileOrderFollowsTheOrderNodesWereAdded) {
    pm.SetInt("Settings/Second", 2, false);
    pm.SetInt("Frame/First", 1, false);
    // Frame comes first although Settings/Second was set earlier: the sections were added in
    // SetUp, Frame before Settings, and setting a value does not move them.
    EXPECT_EQ(pm.SaveProfile(),
              "<user><Frame><First><I>1</I></First></Frame><Settings><Second><I>2</I></Second></Settings></user>");
}
