// The per-modality window/level presets over a real settings tree: the
// user's preset of a default's name keeps the user's values, saving keeps
// only what differs from the defaults (and removes the user value when
// nothing does), a modality falls back to the Default list, and a list
// follows a profile loaded into the tree afterwards.
#include <gtest/gtest.h>

#include <string>

#include "app/settings/LightSettingStore.h"
#include "app/settings/SettingsCatalogue.h"
#include "dicom/LightSettingList.h"
#include "settings/PropertyManager.h"

namespace {

constexpr const char* kCT = "Settings/Light/CT";

std::string Shown(CLightSettingStore& store, int index) {
    std::string out;
    for (const CLightSettingStore::SEntry& e : store.List(index)) {
        char values[64];
        std::snprintf(values, sizeof values, " %g/%g", e.setting.width, e.setting.centre);
        out += (out.empty() ? "" : ", ") + e.setting.name + values;
    }
    return out;
}

class LightSettingStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterSettingsDefaults(m_tree, 32, nullptr);
        m_tree.SetXML(kCT,
                      "<LSs><LS><Name>Lung</Name><Window>1500</Window><Level>-600</Level></LS>"
                      "<LS><Name>Bone</Name><Window>2500</Window><Level>500</Level></LS></LSs>",
                      true);
        m_tree.SetXML("Settings/Light/Default", "<LSs><LS><Name>Soft</Name><Window>400</Window><Level>40</Level></LS></LSs>",
                      true);
    }
    CPropertyManager m_tree;
};

TEST_F(LightSettingStoreTest, UserPresetsReplaceDefaultsOfTheirNameAndSavingKeepsOnlyTheDifferences) {
    m_tree.SetXML(kCT, "<LSs><LS><Name>LUNG</Name><Window>1200</Window><Level>-500</Level></LS></LSs>", false);
    CLightSettingStore store(m_tree);
    EXPECT_EQ(Shown(store, kModalityCT), "LUNG 1200/-500, Bone 2500/500");

    struct Step {
        const char* name;
        double window, level;
        const char* stored;  // the user value after saving; "" none
    };
    const Step steps[] = {
        // Back to the default's values: nothing of the user's is left.
        {"Lung", 1500, -600, ""},
        {"Brain", 80, 40, "<LSs><LS><Name>Brain</Name><Window>80.000000</Window><Level>40.000000</Level></LS></LSs>"},
        {"bone", 2000, 500,
         "<LSs><LS><Name>bone</Name><Window>2000.000000</Window><Level>500.000000</Level></LS>"
         "<LS><Name>Brain</Name><Window>80.000000</Window><Level>40.000000</Level></LS></LSs>"},
    };
    for (const Step& step : steps) {
        store.AddOrReplace(kModalityCT, CLightSetting(step.name, step.window, step.level));
        store.Save(kModalityCT);
        std::string user;
        const bool has = m_tree.HasUserValues(kCT) && m_tree.GetXML(kCT, user, false);
        EXPECT_EQ(has ? user : std::string(), step.stored) << step.name;
    }
    // A fixed preset is never written.
    store.AddOrReplace(kModalityCT, CLightSetting("Mine", 10, 5), true);
    store.Save(kModalityCT);
    std::string user;
    m_tree.GetXML(kCT, user, false);
    EXPECT_EQ(user.find("Mine"), std::string::npos);
    EXPECT_TRUE(store.FindOwn(kModalityCT, "MINE")->fixed);
}

TEST_F(LightSettingStoreTest, AModalityFallsBackToTheDefaultListAndRemovingTakesTheFirstOfTheName) {
    CLightSettingStore store(m_tree);
    ASSERT_NE(store.Find(kModalityCT, "soft"), nullptr);
    EXPECT_EQ(store.Find(kModalityCT, "soft")->setting.width, 400);
    EXPECT_EQ(store.Find(kModalityDefault, "Lung"), nullptr) << "the Default list has no modality fallback";
    EXPECT_EQ(store.FindOwn(kModalityCT, "Soft"), nullptr);
    store.Remove(kModalityCT, "BONE");
    EXPECT_EQ(Shown(store, kModalityCT), "Lung 1500/-600");
    // Out-of-range indexes are the Default list.
    EXPECT_EQ(Shown(store, -3), "Soft 400/40");
    EXPECT_EQ(Shown(store, 99), "Soft 400/40");
}

TEST_F(LightSettingStoreTest, AListFollowsTheTreeWhenAProfileChangesItsTexts) {
    CLightSettingStore store(m_tree);
    EXPECT_EQ(Shown(store, kModalityCT), "Lung 1500/-600, Bone 2500/500");
    // As a profile load after sign-in puts them there.
    m_tree.SetXML(kCT, "<LSs><LS><Name>Liver</Name><Window>150</Window><Level>60</Level></LS></LSs>", false);
    EXPECT_EQ(Shown(store, kModalityCT), "Lung 1500/-600, Bone 2500/500, Liver 150/60");
    m_tree.ClearUserValues(kCT);
    EXPECT_EQ(Shown(store, kModalityCT), "Lung 1500/-600, Bone 2500/500");
}

TEST_F(LightSettingStoreTest, StoredListsFromOutsideAreHeldToTheirLimits) {
    std::string many = "<LSs>";
    for (int i = 0; i < 1200; ++i)
        many += "<LS><Name>P" + std::to_string(i) + "</Name><Window>10</Window><Level>1</Level></LS>";
    many += "<LS><Name>" + std::string(300, 'x') + "</Name><Window>10</Window><Level>1</Level></LS>";
    const std::string accented = "<LS><Name>" + std::string(127, 'a') + "\xC3\xA9" + "</Name><Window>5</Window></LS>";
    struct Case {
        std::string text;
        size_t count;
        size_t longestName;
    };
    const Case cases[] = {
        {many + "</LSs>", kMaxLightSettings, 4},
        {"<LSs>" + accented + "</LSs>", 1, 127},  // cut before the two-byte character
        {"<LSs><LS><Name>Inf</Name><Window>1e999</Window><Level>1</Level></LS>"
         "<LS><Name>NaN</Name><Window>nan</Window><Level>1</Level></LS>"
         "<LS><Name>Deep</Name><Window>10</Window><Level>-1e999</Level></LS></LSs>",
         1, 4},  // a level that is no number stays 0
    };
    for (const Case& c : cases) {
        const std::vector<CLightSetting> list = ReadLightSettingList(c.text);
        EXPECT_EQ(list.size(), c.count);
        size_t longest = 0;
        for (const CLightSetting& s : list) longest = std::max(longest, s.name.size());
        EXPECT_EQ(longest, c.longestName);
    }
}

}  // namespace
