/*
 * Checks how a server's text list, or the built-in table when that list is empty, becomes the
 * configured speech engines, and how names, ids, keys and the user's choice are then looked up
 * among them. Setting serverEngineList changes nothing by itself: ApplyServerEngineList must run
 * afterwards, and again after each change, before the lookups see it. The fixture fixes HOME,
 * because the expected default file paths are built from it.
 */
#include "settings/SpeechEngineSettings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

class SpeechEngineSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* home = std::getenv("HOME");
        // Copied into a string before setenv runs, since the pointer from getenv may not stay
        // valid once the variable changes.
        m_home = home ? home : "";
        setenv("HOME", "/home/reader", 1);
    }
    void TearDown() override { setenv("HOME", m_home.c_str(), 1); }

    std::string m_home;
};

// The return value tells whether a server list was used: false here, though six engines are
// configured. The order is part of the check, with id 1 last.
TEST_F(SpeechEngineSettingsTest, AnEmptyServerListConfiguresTheSixBuiltInEngines) {
    CSpeechEngineSettings settings;
    EXPECT_FALSE(settings.ApplyServerEngineList());
    ASSERT_EQ(settings.ConfiguredEngines().size(), 6u);
    const struct {
        int id;
        const char* name;
        const char* template0;
        const char* path;
        const char* kind;
    } rows[] = {{2, "Dragon NaturallySpeaking", "", "/home/reader/Dictaphone/Study.xml", "DRAGON"},
                {3, "SpeechMagic", "", "", "SPEECHMAGIC"},
                {4, "Fluency Direct", "", "", "FLUENCY"},
                {5, "MagView", "builtin", "/home/reader/XMLShare/Study.xml", "MagView"},
                {6, "Corvane Veskar", "builtin", "/home/reader/Dictaphone/Study.xml", "XMLDROP"},
                {1, "XML Interface Speech Recognition", "builtin", "/home/reader/Dictaphone/Study.xml", "XMLDROP"}};
    for (size_t i = 0; i < 6; ++i) {
        const SSpeechEngineEntry& e = settings.ConfiguredEngines()[i];
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(e.id, rows[i].id);
        EXPECT_EQ(e.name, rows[i].name);
        EXPECT_EQ(e.templateNames[0], rows[i].template0);
        EXPECT_EQ(e.filePath, rows[i].path);
        EXPECT_EQ(e.kind, rows[i].kind);
        EXPECT_EQ(e.enabled, 1);
    }
}

// The lines of the server's list, one case each: what engine they configure.
TEST_F(SpeechEngineSettingsTest, ServerListLinesConfigureTheirEngines) {
    // Fields in a line are the name, two templates, the switch and the path. "disabled" as fourth
    // field gives enabled 0 with four or five fields, but a sixth field leaves the engine enabled.
    // A plain template name gets "main/data/" in front; one that climbs up, is absolute or is a
    // URL becomes "disabled".
    struct SCase {
        const char* name;
        std::string list;
        const char* engine;
        int id;
        const char* kind;
        const char* template0;
        const char* template1;
        int enabled;
        const char* path;
    } cases[] = {
        {"comments and blank lines", "# engines\n\n  \r\nDragon Naturally Speaking\n", "Dragon NaturallySpeaking", 2,
         "DRAGON", "", "", 1, ""},
        {"server engine", "RIS one,,,disabled", "RIS one", 8, "XMLDROP", "builtin", "", 0,
         "/home/reader/Dictaphone/Study.xml"},
        {"six fields", "A,t0,t1,disabled,/x/x.xml,z", "A", 8, "XMLDROP", "main/data/t0", "main/data/t1", 1,
         "/x/x.xml"},
        {"five fields", "A,t0,t1,disabled,/x/x.xml", "A", 8, "XMLDROP", "main/data/t0", "main/data/t1", 0,
         "/x/x.xml"},
        {"escaping template", "B,../../etc/passwd,http://elsewhere/t", "B", 8, "XMLDROP", "disabled", "disabled", 1,
         "/home/reader/Dictaphone/Study.xml"},
        {"absolute template", "C,/etc/passwd", "C", 8, "XMLDROP", "disabled", "", 1,
         "/home/reader/Dictaphone/Study.xml"},
        {"magview not installed", "MagView", "", -1, "", "", "", 0, ""},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        CSpeechEngineSettings settings;
        settings.serverEngineList = c.list;
        EXPECT_TRUE(settings.ApplyServerEngineList());
        // An empty engine name marks a list that configures nothing; the case's other columns are
        // not read. The call still returns true, as a list was given.
        if (!*c.engine) {
            EXPECT_TRUE(settings.ConfiguredEngines().empty());
            continue;
        }
        const SSpeechEngineEntry* e = settings.FindEngine(c.engine);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->id, c.id);
        EXPECT_EQ(e->kind, c.kind);
        EXPECT_EQ(e->templateNames[0], c.template0);
        EXPECT_EQ(e->templateNames[1], c.template1);
        EXPECT_EQ(e->enabled, c.enabled);
        EXPECT_EQ(e->filePath, c.path);
    }
}

TEST_F(SpeechEngineSettingsTest, MagViewCountsOnceInstalledAndASecondLineReplacesAllButDragon) {
    CSpeechEngineSettings settings;
    // The second RIS line replaces the first, so template b wins, while the engine with two
    // spellings keeps x from its first line. New names are numbered from 8, and the repeated line
    // uses up no number: RIS is 8 and Next is 9.
    settings.serverEngineList = "MagView\nRIS,a\nRIS,b\nDragon NaturallySpeaking,x\nDragon Naturally Speaking,y\nNext";
    settings.ApplyServerEngineList();
    EXPECT_EQ(settings.FindEngine("MagView"), nullptr);
    EXPECT_EQ(settings.FindEngine("RIS")->templateNames[0], "main/data/b");
    EXPECT_EQ(settings.FindEngine("Dragon NaturallySpeaking")->templateNames[0], "main/data/x");
    EXPECT_EQ(settings.FindEngineIdByName("RIS"), 8);
    EXPECT_EQ(settings.FindEngineIdByName("Next"), 9);
    settings.AddInstalledEngine("MagView");
    settings.ApplyServerEngineList();
    ASSERT_NE(settings.FindEngine("MagView"), nullptr);
    EXPECT_EQ(settings.FindEngine("MagView")->filePath, "/home/reader/XMLShare/Study.xml");
    // The unused second template slot is left out of the result, not returned as an empty text.
    EXPECT_EQ(settings.GetEngineTemplateNames(8), (std::vector<std::string>{"main/data/b"}));
    EXPECT_EQ(settings.GetEngineKey("RIS"), "RIS");
    EXPECT_EQ(settings.GetEngineKey("Dragon NaturallySpeaking"), "Dragon");
}

TEST_F(SpeechEngineSettingsTest, TheListIsBoundedInEnginesAndLineLength) {
    CSpeechEngineSettings settings;
    std::string list;
    for (int i = 0; i < 300; ++i) list += "E" + std::to_string(i) + "\n";
    // This line comes after the limit is reached, so the 44 surplus engines and this line together
    // leave a single refused entry.
    list += std::string(5000, 'L') + "\n";
    settings.serverEngineList = list;
    settings.ApplyServerEngineList();
    EXPECT_EQ(settings.ConfiguredEngines().size(), kMaxSpeechEngines);
    EXPECT_EQ(settings.refusedLines.size(), 1u);  // the engines after the 256th
    // Below the limit the overlong line is skipped and reading goes on. The size of 1 also shows
    // that applying a list drops the engines of the one before.
    settings.serverEngineList = std::string(5000, 'L') + "\nShort";
    settings.ApplyServerEngineList();
    ASSERT_EQ(settings.ConfiguredEngines().size(), 1u);
    EXPECT_EQ(settings.ConfiguredEngines()[0].name, "Short");
}

TEST_F(SpeechEngineSettingsTest, NamesIdsKeysAndTheChoice) {
    CSpeechEngineSettings settings;
    settings.serverEngineList = "My RIS\nFluency Direct";
    settings.ApplyServerEngineList();
    EXPECT_EQ(settings.GetEngineKey("My RIS"), "MyRIS");
    EXPECT_EQ(settings.FindEngineIdByName("My RIS"), 8);
    EXPECT_EQ(settings.GetEngineKey("Fluency Direct"), "Fluency");
    EXPECT_EQ(CSpeechEngineSettings::GetCanonicalEngineName("Corvane Veskar"), "XML Interface Speech Recognition");
    EXPECT_EQ(CSpeechEngineSettings::GetEngineVendorLabel(3), "Belux Globalspeech");

    // Values are stored under the engine's full name, not its key "MyRIS". Of the two, "O" makes
    // an engine count as triggered and "N" does not.
    settings.values.Set("My RIS", "TR", "O");
    settings.values.Set("Fluency Direct", "TR", "N");
    EXPECT_EQ(settings.GetTriggeredEngineIds(), (std::vector<int>{8}));

    SSpeechEngineChoice choice;
    choice.settings = &settings;
    // The name is turned into its canonical spelling even though this list does not configure the
    // engine, which is why Validate fails once pluginListRead is set.
    choice.SetByName("Dragon Naturally Speaking");
    EXPECT_EQ(choice.name, "Dragon NaturallySpeaking");
    int warnings = 0;
    const auto warn = [&](const std::string&) { ++warnings; };
    EXPECT_TRUE(choice.Validate(warn)) << "the plug-in list is not read yet";
    settings.pluginListRead = true;
    EXPECT_FALSE(choice.Validate(warn));
    EXPECT_FALSE(choice.Validate(warn));
    EXPECT_EQ(warnings, 1) << "told once per choice";
    EXPECT_EQ(choice.id, -1);
    // Choosing a configured id fills in the name from the list and makes the choice valid again
    // after the failure set its id to -1.
    choice.SetById(8);
    EXPECT_EQ(choice.name, "My RIS");
    EXPECT_TRUE(choice.Validate(warn));
}

}  // namespace

// Matching ignores case and finds a key anywhere in the name, as in "engine.XML". When two keys
// occur, "none" wins: "dragon none" gives "none", not "dns". An empty or unknown name gives
// "undefined".
TEST(SpeechEngineSettings, EngineKindsAreTheShortKeysOfTheirNames) {
    struct {
        const char* name;
        const char* kind;
    } cases[] = {{"DRAGON Medical", "dns"}, {"Fluency Direct", "fd"}, {"Philips SpeechMagic 7", "sm7"},
                 {"", "undefined"},         {"None", "none"},       {"dragon none", "none"},
                 {"PowerScribe 360", "powerscribe"}, {"engine.XML", "xml"}, {"VR2 engine", "vr2"},
                 {"dns", "dns"},            {"Other", "undefined"}};
    for (const auto& c : cases) EXPECT_EQ(GetSpeechEngineKind(c.name), c.kind) << c.name;
}
