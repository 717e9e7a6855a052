// The users' values of the reporting engines in the profile: the text form
// of a line, the XML value, and sealed passwords.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "settings/ExternalEngineData.h"
#include "settings/PropertyManager.h"

namespace {

class ExternalEngineDataTest : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/qvengineXXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        folder = dir;
        keyFile = folder / "secret.key";
        tree.SetXML(kExternalEnginePath, "", true);
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    std::filesystem::path folder, keyFile;
    CPropertyManager tree;
};

TEST(SpeechEngineLineTest, LinesEscapeAndSkipDefaults) {
    CSpeechEngineValues::Keys keys{{"UN", "dr|who"}, {"OF", "/tmp/a*b.xml"}, {"TR", "N"}, {"AC", ""}};
    EXPECT_EQ(CSpeechEngineValues::FormatLine("Mag|View", keys), "Mag*|View|OF|/tmp/a**b.xml|UN|dr*|who");
    std::string engine;
    CSpeechEngineValues::Keys read;
    CSpeechEngineValues::ParseLine("Mag*|View|OF|/tmp/a**b.xml|UN|dr*|who", engine, read);
    EXPECT_EQ(engine, "Mag|View");
    EXPECT_EQ(read, (CSpeechEngineValues::Keys{{"OF", "/tmp/a*b.xml"}, {"UN", "dr|who"}}));
    // Unknown keys, a last key without value and a trailing "*" are dropped.
    CSpeechEngineValues::ParseLine("X|ZZ|1|TR|O|UN", engine, read);
    EXPECT_EQ(read, (CSpeechEngineValues::Keys{{"TR", "O"}}));
    CSpeechEngineValues::ParseLine("Y|OF|a*", engine, read);
    EXPECT_EQ(read.at("OF"), "a");
    CSpeechEngineValues::ParseLine("Z|OF|", engine, read);
    EXPECT_EQ(read.at("OF"), "");
}

// Two engines go out in name order and come back equal; the password is
// sealed in the tree and opened again.
TEST_F(ExternalEngineDataTest, ValuesRoundTripWithSealedPasswords) {
    CSpeechEngineValues values;
    values.Set("XML Interface Speech Recognition", "OF", "/srv/drop|1/Study.xml");
    values.Set("XML Interface Speech Recognition", "TR", "O");
    values.Set("Fluency Direct", "UN", "\xE5\x8C\xBB\xE5\xB8\xAB");
    values.Set("Fluency Direct", "PW", "s3cret");
    SaveExternalEngineData(tree, values, keyFile);
    std::string xml;
    ASSERT_TRUE(tree.GetXML(kExternalEnginePath, xml, false));
    EXPECT_EQ(xml.find("s3cret"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<external><action><data>Fluency Direct|PW|qvsealed1:"), std::string::npos) << xml;
    EXPECT_LT(xml.find("Fluency Direct"), xml.find("XML Interface"));

    CSpeechEngineValues loaded;
    LoadExternalEngineData(tree, loaded, keyFile);
    EXPECT_EQ(loaded.Values(), values.Values());

    // Without the key the sealed password does not open: it is dropped.
    std::filesystem::remove(keyFile);
    CSpeechEngineValues other;
    LoadExternalEngineData(tree, other, keyFile);
    EXPECT_EQ(other.Get("Fluency Direct", "PW"), "");
    EXPECT_EQ(other.Get("Fluency Direct", "UN"), values.Get("Fluency Direct", "UN"));
}

TEST_F(ExternalEngineDataTest, EmptyOrForeignValuesChangeNothing) {
    CSpeechEngineValues values;
    values.Set("MagView", "OF", "/x.xml");
    for (const char* xml : {"", "<external/>", "<external></external>", "<other><action/></other>", "<external><"}) {
        tree.SetXML(kExternalEnginePath, xml, false);
        LoadExternalEngineData(tree, values, keyFile);
        EXPECT_EQ(values.Get("MagView", "OF"), "/x.xml") << xml;
    }
    // A plain password (not yet sealed) is taken as it is; defaults fill in.
    tree.SetXML(kExternalEnginePath, "<external><action><data>MagView|PW|plain</data></action><action/></external>",
                false);
    values.defaultUser = "reader";
    LoadExternalEngineData(tree, values, keyFile);
    EXPECT_EQ(values.Get("MagView", "PW"), "plain");
    EXPECT_EQ(values.Get("MagView", "UN"), "reader");
    EXPECT_EQ(values.Get("MagView", "OF"), "") << "a non-empty list replaces the values";
    // Nothing held and nothing stored: the save adds no value.
    CPropertyManager fresh;
    fresh.SetXML(kExternalEnginePath, "", true);
    SaveExternalEngineData(fresh, CSpeechEngineValues{}, keyFile);
    EXPECT_FALSE(fresh.HasUserValues(kExternalEnginePath));
}

}  // namespace
