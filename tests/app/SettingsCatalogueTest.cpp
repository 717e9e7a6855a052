/*
 * Checks the registered setting defaults, the reading and limiting of the special section, and the
 * access layer between the settings tree and the registry store. Each test works on a store file
 * in a temporary folder of its own. Values read through the access layer are also mirrored into
 * the tree under "Local", where the tests look at the user's layer and the default layer
 * separately.
 */
#include "app/settings/SettingsCatalogue.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "app/settings/ProfileAccess.h"
#include "platform/Registry.h"
#include "settings/PropertyManager.h"
#include "widgets/ToolbarMetrics.h"

namespace {

// The members are destroyed in reverse order, so the access object goes before the store and the
// tree it was built on. Keep that order when adding members.
class CatalogueTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the folder's real name over the X's, so this must be a writable array and
        // not a pointer to a literal.
        char dir[] = "/tmp/qvcatalogueXXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_dir = dir;
        m_store = std::make_unique<CRegistryStore>(m_dir / "registry.ini");
        m_profile = std::make_unique<CProfileAccess>(*m_store, m_tree);
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }
    // Writes past the access object, directly into the store, so nothing is mirrored into the tree
    // until the code under test reads the value.
    void Special(const char* entry, uint32_t value) {
        m_store->WriteDword(m_profile->UserKey() + "\\Special", entry, value);
    }
    void SpecialText(const char* entry, const char* value) {
        m_store->WriteString(m_profile->UserKey() + "\\Special", entry, value);
    }

    std::filesystem::path m_dir;
    CPropertyManager m_tree;
    std::unique_ptr<CRegistryStore> m_store;
    std::unique_ptr<CProfileAccess> m_profile;
};

TEST_F(CatalogueTest, DefaultsAreRegisteredWithTheirTypes) {
    // The second argument comes back below as Frame/BaseIconSize, so 40 is used here to tell it
    // from the 32 of the other tests.
    RegisterSettingsDefaults(m_tree, 40, nullptr);
    int32_t i = 0;
    double d = 0;
    std::string s;
    std::u16string w;
    // The last argument picks the layer: true reads the default, false the user's value.
    EXPECT_TRUE(m_tree.GetInt("Frame/StandbyEnable", i, true));
    EXPECT_EQ(i, 1);
    EXPECT_TRUE(m_tree.GetInt("Frame/BaseIconSize", i, true));
    EXPECT_EQ(i, 40);
    EXPECT_TRUE(m_tree.GetInt("Settings/ShowMammoCADMarkers", i, true));
    EXPECT_EQ(i, 0x380);
    EXPECT_TRUE(m_tree.GetInt("Frame/Warnings/DelKIFromThumbnail", i, true));
    EXPECT_EQ(i, -1);
    EXPECT_TRUE(m_tree.GetFloat("Frame/PIPMaxSize", d, true));
    EXPECT_DOUBLE_EQ(d, 0.25);
    // The magnifier sizes end as doubles.
    EXPECT_TRUE(m_tree.GetFloat("Settings/MagicGlass/MagnifierWidthInUnits", d, true));
    EXPECT_DOUBLE_EQ(d, 20.0);
    EXPECT_TRUE(m_tree.GetString("Server/guiformat/dateformat", s, true));
    EXPECT_EQ(s, "M d, Y");
    EXPECT_TRUE(m_tree.GetString("Server/guiformat/nameformat/ListNameFormat", s, true));
    EXPECT_EQ(s, "$3\n.\n$1\n\n$2\n.\n$0\n\n$4\n.");
    EXPECT_TRUE(m_tree.GetStringW("Settings/PresentationState/PS_Name", w, true));
    EXPECT_EQ(w, u"P");
    EXPECT_TRUE(m_tree.GetInt("Local/SpeechRecog/ActiveEngine", i, true));
    EXPECT_EQ(i, -1);
    // Defaults only: nothing is saved as the user's.
    EXPECT_FALSE(m_tree.HasUserValues(""));
}

// Applying the thumbnail size nobody chose must leave the thumbnails at the
// size they start with: the setting's default gives the starting factor.
TEST_F(CatalogueTest, TheUnchosenThumbnailSizeIsTheStartingOne) {
    RegisterSettingsDefaults(m_tree, 32, nullptr);
    int32_t size = -1;
    ASSERT_TRUE(m_tree.GetInt("Frame/Thumbnail/ImageSize", size, true));
    // The default setting 2 must give the same factor, 3.0, as a freshly built SToolbarFactors. If
    // either changes alone, the thumbnails would jump in size when the settings are first applied.
    EXPECT_FLOAT_EQ(ThumbnailFactorFromSetting(size), SToolbarFactors{}.thumbnail);
    EXPECT_EQ(size, 2) << "Medium";
    EXPECT_FLOAT_EQ(SToolbarFactors{}.thumbnail, 3.0f) << "three units before the settings are read";
}

TEST_F(CatalogueTest, ServerValuesAreNeverSaved) {
    RegisterSettingsDefaults(m_tree, 32, nullptr);
    // Both values go into the user's layer, but only the one outside "Server" may reach the saved
    // text. The font size shows that saving took place at all.
    m_tree.SetString("Server/helpurl", "http://help", false);
    m_tree.SetInt("Settings/AnnotationFontSize", 13, false);
    const std::string saved = m_tree.SaveProfile();
    EXPECT_EQ(saved.find("helpurl"), std::string::npos) << saved;
    EXPECT_NE(saved.find("AnnotationFontSize"), std::string::npos) << saved;
}

// Each case writes some entries into an empty store, reads the section and checks the outcome.
// Split counts are held to 1 to 8: 0 gives 1 and 9 gives 8. With 3 across, 4 down would make 12,
// so the second number falls to 2.
TEST_F(CatalogueTest, SpecialSectionClamps) {
    struct SCase {
        const char* name;
        std::vector<std::pair<const char*, uint32_t>> values;
        std::function<void(const SSpecialSettings&)> check;
    } cases[] = {
        {"defaults", {}, [](const SSpecialSettings& s) {
             EXPECT_EQ(s.splitMonitors, 1);
             EXPECT_EQ(s.printerMemory, 2000);
             EXPECT_EQ(s.frameBaseSize, 32);
             EXPECT_EQ(s.httpBounds[3], 590);
             EXPECT_EQ(s.cpuBounds[3], 500);
             EXPECT_DOUBLE_EQ(s.bestCorrection, 0.6);
             EXPECT_FLOAT_EQ(s.forcedBigPixel, 2.5f);
             EXPECT_EQ(s.speechMikeType, 1);
         }},
        {"split 0", {{"SplitMonitors", 0}}, [](const SSpecialSettings& s) { EXPECT_EQ(s.splitMonitors, 1); }},
        {"split 9", {{"SplitMonitors", 9}}, [](const SSpecialSettings& s) { EXPECT_EQ(s.splitMonitors, 8); }},
        {"split 3x4", {{"SplitMonitors", 3}, {"SplitMonitorsV", 4}},
         [](const SSpecialSettings& s) { EXPECT_EQ(s.splitMonitorsV, 2); }},
        {"printed sizes", {{"PrintedMinSize", 1000}, {"PrintedMaxSize", 1000}}, [](const SSpecialSettings& s) {
             // 1000 is not kept for either size: the smaller becomes 512 and the larger 2048.
             EXPECT_EQ(s.printedMinSize, 512);
             EXPECT_EQ(s.printedMaxSize, 2048);
         }},
        {"printer memory", {{"PrinterMemory", 50}}, [](const SSpecialSettings& s) { EXPECT_EQ(s.printerMemory, 100); }},
        {"colour dome", {{"ColorDomeMode", 1}}, [](const SSpecialSettings& s) { EXPECT_EQ(s.forcedColorMonitors, 255u); }},
        {"grey dome", {{"DebugDomeMode", 5}}, [](const SSpecialSettings& s) { EXPECT_EQ(s.forcedGreyscaleMonitors, 5u); }},
    };
    for (const auto& c : cases) {
        // Only the folder, the store and the access object are renewed. The tree stays the same
        // for all cases, so its mirrored values are not a fresh start.
        TearDown();  // a fresh store for every case
        SetUp();
        for (const auto& [entry, value] : c.values) Special(entry, value);
        SSpecialSettings s;
        ReadSpecialSettings(*m_profile, s);
        SCOPED_TRACE(c.name);
        c.check(s);
    }
}

TEST_F(CatalogueTest, FrameBaseSizeAndTexts) {
    // The base size is held to 24 to 64: 10 is raised to 24, 100 is lowered to 64 and 40 passes
    // unchanged.
    for (auto [stored, expected] : {std::pair{10u, 24}, std::pair{100u, 64}, std::pair{40u, 40}}) {
        m_store->WriteDword(m_profile->UserKey() + "\\Frames", "FrameBaseSize", stored);
        SSpecialSettings s;
        ReadSpecialSettings(*m_profile, s);
        EXPECT_EQ(s.frameBaseSize, expected);
    }
    struct STextCase {
        const char* best;
        double bestExpected;
        const char* bigPixel;
        float bigExpected;
    } texts[] = {
        {"0.75", 0.75, "3.5", 3.5f},
        {"abc", 0.0, "abc", 2.5f},      // no digits: 0 / the previous value
        {"nan", 0.6, "inf", 2.5f},      // not finite: refused
        {"1e999", 0.6, "-nan", 2.5f},
    };
    for (const auto& t : texts) {
        SpecialText("BESTCorr", t.best);
        SpecialText("ForcedBigPixel", t.bigPixel);
        // A new struct in each round, so a refused text leaves the starting values 0.6 and 2.5 and
        // not those of the round before.
        SSpecialSettings s;
        ReadSpecialSettings(*m_profile, s);
        EXPECT_DOUBLE_EQ(s.bestCorrection, t.bestExpected) << t.best;
        EXPECT_FLOAT_EQ(s.forcedBigPixel, t.bigExpected) << t.bigPixel;
    }
    // Case does not matter. An empty or unknown text gives 1, the same type as push buttons, and
    // only "none" gives 0.
    for (auto [text, type] : {std::pair{"push BUTTONS", 1}, std::pair{"4-Position Switch", 2}, std::pair{"NONE", 0},
                              std::pair{"", 1}, std::pair{"foot pedal", 1}})
        EXPECT_EQ(SpeechMikeTypeFromText(text), type) << text;
}

TEST_F(CatalogueTest, ReadsAreMirroredUnderLocal) {
    Special("SplitMonitors", 2);
    SSpecialSettings s;
    ReadSpecialSettings(*m_profile, s);
    int32_t user = 0, def = 0;
    EXPECT_TRUE(m_tree.GetInt("Local/Special/SplitMonitors", user, false));
    EXPECT_TRUE(m_tree.GetInt("Local/Special/SplitMonitors", def, true));
    // The stored 2 lands in the user's layer and the default 1 used for the read in the other, so
    // both stay available after one read.
    EXPECT_EQ(user, 2);
    EXPECT_EQ(def, 1);
    // A value missing from the store gets the default in both layers.
    EXPECT_EQ(m_profile->GetProfileInt("Monitor", "X", 5), 5u);
    EXPECT_TRUE(m_tree.GetInt("Local/Monitor/X", user, false));
    EXPECT_TRUE(m_tree.GetInt("Local/Monitor/X", def, true));
    EXPECT_EQ(user, 5);
    EXPECT_EQ(def, 5);
}

TEST_F(CatalogueTest, ProfileAccessRules) {
    // A section is local if it is a known name alone or followed by "\" or "-": "Prefetch\CT" and
    // "Monitor-1" count. Further letters do not ("Locals" is not "Loc"), nor does a separator in
    // front.
    struct SCase {
        const char* section;
        bool local;
    } sections[] = {{"Special", true},   {"MasterFrame", true}, {"Loc", true},        {"Prefetch\\CT", true},
                    {"Monitor-1", true}, {"Frames", false},     {"Locals", false},    {"", false},
                    {"\\Special", false}, {"-Special", false},  {"SlaveFrame9", false}};
    for (const auto& c : sections) EXPECT_EQ(CProfileAccess::IsMachineLocalSection(c.section), c.local) << c.section;

    m_store->WriteDword(m_profile->UserKey() + "\\Frames", "A", 7);
    m_store->WriteDword(m_profile->UserKey() + "\\MasterFrame", "A", 8);
    m_profile->SetServerProfileInForce(true);
    // With the server's profile in force, a section that is not local reads as 0, neither the
    // stored 7 nor the caller's default 3. The local MasterFrame still gives its stored 8.
    EXPECT_EQ(m_profile->GetProfileInt("Frames", "A", 3), 0u);
    EXPECT_EQ(m_profile->GetProfileInt("MasterFrame", "A", 3), 8u);
    m_profile->SetServerProfileInForce(false);
    EXPECT_EQ(m_profile->GetProfileInt("Frames", "A", 3), 7u);

    // An empty entry name is refused, even in a local section.
    EXPECT_FALSE(m_profile->WriteProfileInt("Special", "", 1));
    EXPECT_TRUE(m_profile->WriteProfileInt("Special", "B", 1));

    // A number kept as text reads as the decimal it spells, never as the
    // text's bytes; a text that is no number reads as the default.
    struct {
        const char* text;
        // -1 wraps to the largest 32-bit value. 4294967295 still fits, while 4294967296 is one too
        // many and gives the default 9. Spaces round a number are accepted, letters after it are
        // not.
        uint32_t expected;
    } texts[] = {{"ABC", 9}, {"4096", 4096}, {" 12 ", 12}, {"-1", 0xFFFFFFFFu}, {"4294967295", 0xFFFFFFFFu},
                 {"4294967296", 9}, {"12x", 9}, {"", 9}, {"-", 9}, {"99999999999", 9}};
    for (const auto& t : texts) {
        m_store->WriteString(m_profile->SetupKey() + "\\Special", "MapLimit", t.text);
        EXPECT_EQ(m_profile->ImportRegistryInt("Special", "MapLimit", 9), t.expected) << t.text;
    }
    EXPECT_EQ(m_profile->ImportRegistryInt("Special", "Missing", 9), 9u);
    EXPECT_TRUE(m_profile->WriteSetupString("Calib", "CalibX", "1.5"));
    EXPECT_EQ(m_profile->ImportRegistryString("Calib", "CalibX", ""), "1.5");
    // A null entry removes the whole section, so the read after it falls back to the caller's
    // default.
    EXPECT_TRUE(m_profile->WriteSetupString("Calib", nullptr, nullptr));
    EXPECT_EQ(m_profile->ImportRegistryString("Calib", "CalibX", "none"), "none");
}

}  // namespace
