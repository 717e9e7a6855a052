/*
 * Checks the viewer's settings per modality: name lookup, loading from and storing to the property
 * tree, the values in force, and the prefetch switches kept in the registry store. Element 0 is
 * the Default entry, and a modality without a value of its own holds a sentinel that sends the
 * reader there. Value gives the stored element, while Effective resolves the sentinel. Changes to
 * the tree count only after Load, and changes to the elements reach the tree only through Store.
 */
#include "app/settings/ViewerSettings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "app/settings/ProfileAccess.h"
#include "dicom/ModalityTable.h"
#include "platform/Registry.h"
#include "settings/PropertyManager.h"

namespace {

class ViewerSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The modality containers hang below the "Settings" section.
        m_tree.Create("Settings", kPropSection);
        // Registered before a test loads, so keys the test leaves alone still have a value to
        // read.
        CViewerSettings::RegisterDefaults(m_tree);
    }
    CPropertyManager m_tree;
    CViewerSettings m_viewer;
};

TEST(ModalityNames, IdsCodesAndPrimaryModality) {
    struct {
        const char* text;
        int id;
    } ids[] = {{"ct\\pt", 8}, {"  MG ", 29}, {"Default", 0}, {"ZZ", 0}, {"\\CT", 0}, {"SC DI", 46}, {"", 0}};
    // Id 0 is the Default entry and also the answer for an unknown code, an empty text and a list
    // that starts with a separator. Case and surrounding blanks do not matter.
    for (const auto& c : ids) EXPECT_EQ(GetModalityId(c.text), c.id) << c.text;
    // The table has 55 entries, so 55 is the first index past its end; a negative index is handled
    // the same way.
    for (int index : {55, 1000, -1}) EXPECT_STREQ(ModalityName(index), "Default") << index;
    EXPECT_STREQ(ModalityName(46), "SC DI");
    // The path form replaces the blank with an underscore, as this text becomes part of a settings
    // path.
    EXPECT_STREQ(ModalityPathCode(46), "SC_DI");
    EXPECT_STREQ(ModalityPathCode(29), "MG");

    struct {
        const char* list;
        const char* primary;
    } lists[] = {{"CT\\PT", "PT"}, {"PT\\CT", "PT"}, {"SR\\CT", "CT"}, {"OT\\SC", "SC"}, {"SC\\OT", "OT"},
                 {"SC\\SC", "SC"}, {"\\\\\\", ""},    {"", ""},        {"MR", "MR"},   {"CT\\\\PTX", "PTX"},
                 {"CT\\MR", "CT"}};
    // PT wins over CT in either order, and SR gives way to CT. With CT and MR the first stays, but
    // of OT and SC the later one is taken. A list of separators alone gives an empty text.
    for (const auto& c : lists) EXPECT_EQ(SelectPrimaryModality(c.list), c.primary) << c.list;
}

TEST(ModalityNames, LegacyMaps) {
    EXPECT_EQ(BuildOverlayPositionMap(), (std::vector<int>{0, 1, 2, 3, -1, 8, 9}));
    const std::vector<int> modalities = BuildLegacyModalityMap();
    // Stops the test on a wrong size, because the loop below indexes all 34 elements.
    ASSERT_EQ(modalities.size(), 34u);
    for (int i = 0; i < 34; ++i) EXPECT_EQ(modalities[static_cast<size_t>(i)], i);
}

TEST_F(ViewerSettingsTest, LoadGivesSentinelsAndModalityDefaults) {
    m_viewer.Load(m_tree, false);
    // -1 says that CT has no filter of its own, and Effective turns it into 95. CR and US carry
    // their own numbers, 75 and 100.
    EXPECT_EQ(m_viewer.Value(kVkWLFilter, kModalityCT), -1);
    EXPECT_EQ(m_viewer.Effective(kVkWLFilter, kModalityCT), 95);
    EXPECT_EQ(m_viewer.Value(kVkWLFilter, kModalityCR), 75);
    EXPECT_EQ(m_viewer.Value(kVkWLFilter, kModalityUS), 100);
    // Sentinels differ from key to key: 0 here, 4 for the axial ordering and 3 for the
    // compression. Comparing with -1 alone would take these for real values.
    EXPECT_EQ(m_viewer.Value(kVkGridMode, kModalityCT), 0);  // GridMode's sentinel
    EXPECT_EQ(m_viewer.Value(kVkAxialOrdering, kModalityCT), 4);
    EXPECT_EQ(m_viewer.Value(kVkCompression, kModalityCT), 3);
    EXPECT_EQ(m_viewer.Value(kVkOverrideWL, kModalityMR), 2);
    // Effective keys hold the value in force, the general one by default.
    EXPECT_EQ(m_viewer.Value(kVkUseVOILUT, kModalityCT), 1);
    EXPECT_EQ(m_viewer.Value(kVkStackRuler, kModalityMG), 14);
    // The leading "-" is a mark kept in memory only, and "*" stands for a modality without a name
    // of its own.
    EXPECT_EQ(m_viewer.TemplateName(0), u"-~ Smart Grid");
    EXPECT_EQ(m_viewer.TemplateName(kModalityCT), u"*");
    // MG current: zoom-fit 4097 with bit 0 inverted.
    m_viewer.MakeCurrent(kModalityMG);
    EXPECT_EQ(m_viewer.CurrentZoomFit(), 4096);
    EXPECT_EQ(m_viewer.Effective(kVkEnableBiRads, kModalityMG), 1);
    // 3 with bit 0 inverted is 2. The current modality stays MG across the second Load, and its
    // zoom-fit is worked out again without another MakeCurrent.
    m_tree.SetInt("Settings/Modality/MG/ZoomFit", 3, false);
    m_viewer.Load(m_tree, false);
    EXPECT_EQ(m_viewer.CurrentZoomFit(), 2);
}

TEST_F(ViewerSettingsTest, FilterPairChangesTogether) {
    m_tree.SetInt("Settings/WLFilter", 60, false);
    m_tree.SetInt("Settings/WLAggressiveFilter", 1, false);
    m_viewer.Load(m_tree, false);
    EXPECT_EQ(m_viewer.Value(kVkWLFilter, 0), 60);
    EXPECT_EQ(m_viewer.Value(kVkWLAggressiveFilter, 0), 1);
    // A pair of which one half cannot be read leaves both.
    m_tree.Remove("Settings/WLAggressiveFilter");
    // The new 70 is readable, but its partner is gone, so Load must keep the earlier 60 and 1
    // instead of mixing old and new.
    m_tree.SetInt("Settings/WLFilter", 70, false);
    m_viewer.Load(m_tree, false);
    EXPECT_EQ(m_viewer.Value(kVkWLFilter, 0), 60);
    EXPECT_EQ(m_viewer.Value(kVkWLAggressiveFilter, 0), 1);
}

TEST_F(ViewerSettingsTest, StoreRemovesSentinelsAndRoundTrips) {
    m_viewer.Load(m_tree, false);
    struct {
        EViewerKey key;
        int32_t value;
    } sentinels[] = {{kVkGridMode, 0}, {kVkAxialOrdering, 4}, {kVkCompression, 3}, {kVkWLFilter, -1}};
    for (const auto& c : sentinels) {
        const std::string path = std::string("Settings/Modality/CT/") + kViewerKeys[c.key].name;
        // A user value is planted first, so the check after Store proves that a sentinel removes
        // an existing entry and does not merely avoid writing one.
        m_tree.SetInt(path, 7, false);
        m_viewer.Value(c.key, kModalityCT) = c.value;
        // The general value stores normally, the sentinel included.
        m_viewer.Value(c.key, 0) = c.value;
    }
    m_viewer.Store(m_tree);
    for (const auto& c : sentinels) {
        const std::string name = kViewerKeys[c.key].name;
        EXPECT_FALSE(m_tree.HasUserValues("Settings/Modality/CT/" + name)) << name;
        // 99 is none of the expected values, so a read that left the variable untouched could not
        // pass by chance.
        int32_t general = 99;
        ASSERT_TRUE(m_tree.GetInt("Settings/" + name, general, false));
        EXPECT_EQ(general, c.value) << name;
    }
    // A value equal to what is in force adds nothing.
    m_viewer.Value(kVkFigureSize, kModalityMR) = -1;
    // 1 is what UseVOILUT already has by default, and -1 leaves FigureSize to the general value,
    // so neither is worth an entry for MR.
    m_viewer.Value(kVkUseVOILUT, kModalityMR) = 1;
    m_viewer.Store(m_tree);
    EXPECT_FALSE(m_tree.HasUserValues("Settings/Modality/MR/FigureSize"));
    EXPECT_FALSE(m_tree.HasUserValues("Settings/Modality/MR/UseVOILUT"));

    // Template names: the mark never reaches the tree.
    m_viewer.TemplateName(kModalityCT) = u"-Chest 2x2";
    m_viewer.TemplateName(0) = u"-Mine";
    m_viewer.Store(m_tree);
    std::u16string stored;
    ASSERT_TRUE(m_tree.GetStringW("Settings/Modality/CT/TemplateName", stored, false));
    EXPECT_EQ(stored, u"Chest 2x2");
    CViewerSettings again;
    again.Load(m_tree, false);
    EXPECT_EQ(again.TemplateName(kModalityCT), u"-Chest 2x2");
    EXPECT_EQ(again.TemplateName(0), u"-Mine");
    // The sentinel survives the trip too: its entry was removed, and a missing entry loads as -1
    // again.
    EXPECT_EQ(again.Value(kVkWLFilter, kModalityCT), -1);
    // "*" at the general element removes the user's name.
    again.TemplateName(0) = u"*";
    again.TemplateName(kModalityCT) = u"";  // an emptied name stores empty, never throws
    again.Store(m_tree);
    ASSERT_TRUE(m_tree.GetStringW("Settings/TemplateName", stored, false));
    EXPECT_EQ(stored, u"~ Smart Grid");
}

TEST_F(ViewerSettingsTest, InUseCompressionFollowsOnlyWithoutDocument) {
    m_tree.SetInt("Settings/Compression", 2, false);
    m_tree.SetInt("Settings/Modality/CT/ImgQuality", 70, false);
    // With true as the second argument the in-use figures keep their initial 128 and -1, although
    // the tree already says 2 and 70. The next Load, with false, lets them follow.
    m_viewer.Load(m_tree, true);
    EXPECT_EQ(m_viewer.InUseCompression(0), 128);
    EXPECT_EQ(m_viewer.InUseImgQuality(kModalityCT), -1);
    m_viewer.Load(m_tree, false);
    EXPECT_EQ(m_viewer.InUseCompression(0), 2);
    EXPECT_EQ(m_viewer.InUseImgQuality(kModalityCT), 70);
}

TEST_F(ViewerSettingsTest, SplitLengthOfTheCurrentModality) {
    m_viewer.Load(m_tree, false);
    // MakeCurrent returns the index whose split length applies: DR itself while it has its own 8,
    // and 0 once its value is -1 and the general 3 takes over.
    EXPECT_EQ(m_viewer.MakeCurrent(kModalityDR), kModalityDR);
    EXPECT_EQ(m_viewer.CurrentSplitLength(), 8);
    m_viewer.Value(kVkSplitLength, kModalityDR) = -1;
    m_viewer.Value(kVkSplitLength, 0) = 3;
    EXPECT_EQ(m_viewer.MakeCurrent(kModalityDR), 0);
    EXPECT_EQ(m_viewer.CurrentSplitLength(), 3);
    // Set on the general element only; CT has no value of its own and picks it up when made
    // current.
    m_viewer.Value(kVkAutoSplitGroups, 0) = 1;
    m_viewer.MakeCurrent(kModalityCT);
    EXPECT_TRUE(m_viewer.CurrentAutoSplit());
    EXPECT_EQ(m_viewer.CurrentStretch(), 2);
    // Indexes outside the table are the Default entry.
    EXPECT_EQ(m_viewer.MakeCurrent(999), 0);
    EXPECT_EQ(m_viewer.CurrentModality(), 0);
}

TEST_F(ViewerSettingsTest, OptionTables) {
    // These two values drive the table below. MR, holding 128, gives 0 with fallback and the
    // general 2 without; CT behaves the same way once bypass is set. The index -5 is treated as
    // the Default entry.
    m_viewer.Value(kVkCompression, 0) = 2;
    m_viewer.Value(kVkCompression, kModalityMR) = 128;
    m_viewer.CopyCompressionToEffective();
    struct {
        int modality;
        bool bypass, fallback;
        int expected;
    } options[] = {{kModalityCT, false, false, 2}, {kModalityMR, false, true, 0}, {kModalityMR, false, false, 2},
                   {kModalityCT, true, true, 0},   {kModalityCT, true, false, 2}, {-5, false, false, 2}};
    for (const auto& c : options)
        EXPECT_EQ(m_viewer.ModalityOption(c.modality, c.bypass, c.fallback), c.expected) << c.modality;

    // Study table for selector 0; the prefetch table where the modality does
    // not use the study settings; -1 falls back to the Default entry.
    m_viewer.Value(kVkDicomCompress, kModalityCT) = 1;
    // The arguments after the modality are UseStudySettings, PrefetchDicomCompress,
    // UseImageSettings, PrefetchCompression and PrefetchImgQuality. CT therefore answers 1 from
    // the study table for selector 0 and its own prefetch value 0 for selector 1.
    m_viewer.SetPrefetchSwitches(kModalityCT, 0, 0, 1, 3, -1);
    m_viewer.SetPrefetchSwitches(kModalityMR, 0, -1, 1, 3, -1);
    EXPECT_EQ(m_viewer.ModalitySwitch(kModalityCT, 0), 1);
    EXPECT_EQ(m_viewer.ModalitySwitch(kModalityCT, 1), 0);
    EXPECT_EQ(m_viewer.ModalitySwitch(kModalityMR, 1), 2);  // Default: uses the study settings, 2
    EXPECT_EQ(m_viewer.ModalitySwitch(kModalityMR, 0), 2);

    m_viewer.SetPrefetchSwitches(kModalityUS, 1, -1, 0, 3, 40);
    // US does not use the image settings, so with true the answer is the prefetch quality 40 just
    // set; with false that number plays no part.
    EXPECT_EQ(m_viewer.ModalityLayoutOption(kModalityUS, true), 40);
    EXPECT_EQ(m_viewer.ModalityLayoutOption(kModalityUS, false), 1);
}

class PrefetchSwitchesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the generated name over the X characters, so this must be a writable
        // array and not a pointer to a literal. Each test gets a directory of its own.
        char dir[] = "/tmp/qvpfXXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_dir = dir;
        m_store = std::make_unique<CRegistryStore>(m_dir / "registry.ini");
        m_profile = std::make_unique<CProfileAccess>(*m_store, m_tree);
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }
    // Has to build the same key that the settings class uses, so the code passed in is the path
    // form, "SC_DI" and not "SC DI".
    std::string Section(const char* code) { return m_profile->UserKey() + "\\Prefetch\\Modality\\" + code; }

    std::filesystem::path m_dir;
    CPropertyManager m_tree;
    std::unique_ptr<CRegistryStore> m_store;
    // Declared last because it is constructed from the store and the tree; it is destroyed before
    // both.
    std::unique_ptr<CProfileAccess> m_profile;
};

TEST_F(PrefetchSwitchesTest, SavedWhereTheyAreReadAndHeldInRange) {
    CViewerSettings viewer;
    viewer.SetPrefetchSwitches(kModalityCT, 0, 1, 0, 4, 55);
    // 7 is no plain flag value; the check below finds it stored as 1.
    viewer.SetPrefetchSwitches(kModalitySC_DI, 7, 0, 0, 128, 3);
    viewer.SavePrefetchSwitches(*m_profile);
    // 5 values in each of the 55 sections, "Default" included.
    int written = 0;
    for (int m = 0; m < kModalityCount; ++m)
        for (const char* entry : {"UseStudySettings", "PrefetchDicomCompress", "UseImageSettings",
                                  "PrefetchCompression", "PrefetchImgQuality"}) {
            uint32_t value = 0;
            written += m_store->ReadDword(Section(ModalityPathCode(m)), entry, value) ? 1 : 0;
        }
    // 55 sections of 5 entries make 275, so modalities that were never touched are written as
    // well.
    EXPECT_EQ(written, 275);
    uint32_t flag = 0;
    ASSERT_TRUE(m_store->ReadDword(Section("SC_DI"), "UseStudySettings", flag));
    EXPECT_EQ(flag, 1u);

    // A fresh object, so the numbers below can only have come from the store.
    CViewerSettings loaded;
    loaded.LoadPrefetchSwitches(*m_profile);
    EXPECT_EQ(loaded.UseStudySettings(kModalityCT), 0);
    EXPECT_EQ(loaded.PrefetchDicomCompress(kModalityCT), 1);
    EXPECT_EQ(loaded.PrefetchCompression(kModalityCT), 4);
    EXPECT_EQ(loaded.PrefetchImgQuality(kModalityCT), 55);
    EXPECT_EQ(loaded.PrefetchCompression(kModalitySC_DI), 128);
    // MR was saved with its sentinel. Stored as an unsigned 32-bit number, -1 has to come back as
    // -1 and not be rejected as out of range.
    EXPECT_EQ(loaded.PrefetchDicomCompress(kModalityMR), -1);

    // Values from outside: each held where it would index or size something.
    struct {
        const char* code;
        const char* entry;
        uint32_t value;
        // A pointer to the getter lets one loop check different switches.
        int32_t (CViewerSettings::*get)(int) const;
        int modality;
        int32_t expected;
    } cases[] = {
        {"Default", "PrefetchDicomCompress", 7, &CViewerSettings::PrefetchDicomCompress, 0, 2},
        {"MR", "PrefetchDicomCompress", 3, &CViewerSettings::PrefetchDicomCompress, kModalityMR, -1},
        {"Default", "PrefetchCompression", 9, &CViewerSettings::PrefetchCompression, 0, 128},
        {"MR", "PrefetchCompression", 77, &CViewerSettings::PrefetchCompression, kModalityMR, 3},
        {"MR", "PrefetchCompression", 0xFFFFFFFEu, &CViewerSettings::PrefetchCompression, kModalityMR, 3},
        {"Default", "PrefetchImgQuality", 0, &CViewerSettings::PrefetchImgQuality, 0, 1},
        {"MR", "PrefetchImgQuality", 0, &CViewerSettings::PrefetchImgQuality, kModalityMR, -1},
        {"MR", "UseImageSettings", 5, &CViewerSettings::UseImageSettings, kModalityMR, 1},
    };
    // The store is not reset between cases, so later ones run with the earlier bad values still
    // present. A bad value on Default becomes a usable number, such as 7 to 2 or 9 to 128, whereas
    // on MR it becomes the sentinel, -1 or 3, and defers to Default. 0xFFFFFFFE is -2 when read as
    // signed, which tests the lower bound.
    for (const auto& c : cases) {
        m_store->WriteDword(Section(c.code), c.entry, c.value);
        CViewerSettings v;
        v.LoadPrefetchSwitches(*m_profile);
        EXPECT_EQ((v.*c.get)(c.modality), c.expected) << c.code << " " << c.entry;
    }
    // Compression 1 becomes 2 with quality 1.
    m_store->WriteDword(Section("US"), "PrefetchCompression", 1);
    // A perfectly usable 80, written to show that the conversion overrides the stored quality.
    m_store->WriteDword(Section("US"), "PrefetchImgQuality", 80);
    CViewerSettings v;
    v.LoadPrefetchSwitches(*m_profile);
    EXPECT_EQ(v.PrefetchCompression(kModalityUS), 2);
    EXPECT_EQ(v.PrefetchImgQuality(kModalityUS), 1);
    // UseStudySettings follows UseImageSettings when absent.
    m_store->WriteDword(Section("XA"), "UseImageSettings", 0);
    // The save at the top wrote this entry for every section, so it must be deleted before the
    // absent case can be tested. The 0 then comes from UseImageSettings.
    m_store->DeleteValue(Section("XA"), "UseStudySettings");
    v.LoadPrefetchSwitches(*m_profile);
    EXPECT_EQ(v.UseStudySettings(53), 0);
}

}  // namespace
