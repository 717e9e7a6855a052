/*
 * Checks conditions written as XML, which switch on settings values. An XML reader feeds a
 * CDataConditionParser, which builds the condition and then evaluates it against a page that maps
 * setting paths and hands out the property manager. Operands are integers, and a result other than
 * 0 counts as true. The page counts its path look-ups, which lets the tests see which operands
 * were evaluated at all.
 */
#include <gtest/gtest.h>

#include "settings/DataCondition.h"
#include "settings/PropertyManager.h"
#include "settings/XMLDataReader.h"

namespace {

// An environment that maps every path to itself and counts the look-ups.
class CCountingPage final : public ISettingsPageTransformer {
public:
    // Keeps a reference, so the manager must outlive the page.
    explicit CCountingPage(CPropertyManager& settings) : m_settings(settings) {}
    std::string MapPath(const std::string& path) override {
        ++lookups;
        // With the prefix left empty the path comes back unchanged; a test sets it to move all
        // look-ups below another node.
        return prefix + path;
    }
    CPropertyManager& PropertyManager() override { return m_settings; }
    int lookups = 0;
    std::string prefix;

private:
    CPropertyManager& m_settings;
};

class DataConditionTest : public ::testing::Test {
protected:
    // Parsing and evaluating are separate steps: the settings are read in IsTrue, so the same XML
    // can give another answer after a setting changes.
    bool Eval(const std::string& xml) {
        CXMLDataReader reader(xml);
        CDataConditionParser parser;
        parser.Parse(reader);
        return parser.IsTrue(page);
    }
    CPropertyManager pm;
    // Declared after the manager it refers to, so it is built later and destroyed earlier.
    CCountingPage page{pm};
};

}  // namespace

// Anything that can't be read as a number counts as 0: "abc", an empty operand, a missing one and
// an unknown element. That makes <Not></Not> true, and an Equal with the single operand 0 true as
// well, since it compares 0 with 0. Negative numbers are true, as -3 is not 0.
TEST_F(DataConditionTest, OperatorsOverConstants) {
    struct Case {
        const char* xml;
        bool expected;
    } cases[] = {
        {"<Const>1</Const>", true},
        {"<Const>0</Const>", false},
        {"<Const>-3</Const>", true},
        {"<Const>abc</Const>", false},
        {"<Not><Const>0</Const></Not>", true},
        {"<Not><Const>5</Const></Not>", false},
        {"<Or><Const>0</Const><Const>2</Const></Or>", true},
        {"<Or><Const>0</Const><Const>0</Const></Or>", false},
        {"<And><Const>1</Const><Const>2</Const></And>", true},
        {"<And><Const>1</Const><Const>0</Const></And>", false},
        {"<Equal><Const>4</Const><Const>4</Const></Equal>", true},
        {"<Equal><Const>4</Const><Const>5</Const></Equal>", false},
        {"<Less><Const>-1</Const><Const>0</Const></Less>", true},
        {"<Less><Const>0</Const><Const>0</Const></Less>", false},
        {"<LessEqual><Const>0</Const><Const>0</Const></LessEqual>", true},
        {"<LessEqual><Const>1</Const><Const>0</Const></LessEqual>", false},
        {"<Unknown><Const>1</Const></Unknown>", false},
        {"text only", false},
        {"", false},
        {"<Not></Not>", true},                       // an empty operand is 0
        {"<Equal><Const>0</Const></Equal>", true},   // missing second operand is 0
        {"<And><Const>1</Const><Bogus/></And>", false},
    };
    for (const auto& c : cases) EXPECT_EQ(Eval(c.xml), c.expected) << c.xml;
}

TEST_F(DataConditionTest, LessThanASettingIsTrueForZeroOrMoreAndForMissing) {
    const std::string xml = "<Less><Const>-1</Const><Int>Settings/Value</Int></Less>";
    EXPECT_TRUE(Eval(xml));  // missing reads as 0
    pm.SetInt("Settings/Value", 3, false);
    EXPECT_TRUE(Eval(xml));
    // -1 < -1 is false, so the condition tells a stored -1 from every value of 0 or more.
    pm.SetInt("Settings/Value", -1, false);
    EXPECT_FALSE(Eval(xml));
    pm.SetFloat("Settings/Value", 7.0, false);  // another type reads as 0
    EXPECT_TRUE(Eval(xml));
}

TEST_F(DataConditionTest, NotEqualIsTrueWhenTheSettingIsMissing) {
    const std::string xml = "<Not><Equal><Int>Frame/Switch</Int><Const>1</Const></Equal></Not>";
    EXPECT_TRUE(Eval(xml));
    pm.SetInt("Frame/Switch", 1, false);
    EXPECT_FALSE(Eval(xml));
}

TEST_F(DataConditionTest, OrAndAndDoNotEvaluateTheSecondOperandNeedlessly) {
    page.lookups = 0;
    EXPECT_TRUE(Eval("<Or><Const>1</Const><Int>A/B</Int></Or>"));
    EXPECT_EQ(page.lookups, 0);
    // Valid finds no resolution and costs the one look-up; And is then already false, so the Frame
    // setting is never asked for.
    EXPECT_FALSE(Eval("<And><Valid>Local/Monitor1/Resolution</Valid><Equal><Int>Local/Monitor1/Frame</Int><Const>1</Const></Equal></And>"));
    EXPECT_EQ(page.lookups, 1);
}

TEST_F(DataConditionTest, MonitorVisibilityExample) {
    const std::string xml =
        "<And><Valid>Local/Monitor1/Resolution</Valid>"
        "<Equal><Int>Local/Monitor1/Frame</Int><Const>1</Const></Equal></And>";
    EXPECT_FALSE(Eval(xml));
    // Stored as a default, not as a user value, and Valid accepts it all the same. The condition
    // stays false because the missing Frame reads as 0, not 1.
    pm.SetString("Local/Monitor1/Resolution", "1920x1080", true);
    EXPECT_FALSE(Eval(xml));
    pm.SetInt("Local/Monitor1/Frame", 1, false);
    EXPECT_TRUE(Eval(xml));
}

TEST_F(DataConditionTest, ValidDoesNotUseTheFallbackButIntDoes) {
    pm.Create("Settings", kPropSection);
    // CT is an overlay inside the Settings section: a name it lacks is looked for in the section,
    // so Int finds Settings/Grid and reads 1. Valid asks about the exact path and finds nothing
    // there.
    pm.Create("Settings/Modality/CT", kPropOverlay);
    pm.SetInt("Settings/Grid", 1, false);
    EXPECT_FALSE(Eval("<Valid>Settings/Modality/CT/Grid</Valid>"));
    EXPECT_TRUE(Eval("<Int>Settings/Modality/CT/Grid</Int>"));
}

TEST_F(DataConditionTest, PathsAreMappedByTheEnvironment) {
    // The value lies below Page7, while the condition names the path without it; the mapping joins
    // the two.
    pm.SetInt("Page7/Local/Enabled", 1, false);
    page.prefix = "Page7/";
    EXPECT_TRUE(Eval("<Int>Local/Enabled</Int>"));
}

TEST_F(DataConditionTest, DeeplyNestedConditionIsRefusedSafely) {
    std::string xml;
    for (int i = 0; i < 50000; ++i) xml += "<Not>";
    xml += "<Const>1</Const>";
    for (int i = 0; i < 50000; ++i) xml += "</Not>";
    CXMLDataReader reader(xml);
    CDataConditionParser parser;
    parser.Parse(reader);
    // The depth limit is reported by the reader, not by the parser, so a caller that needs to know
    // must ask the reader.
    EXPECT_EQ(reader.GetError(), kDataErrorTooDeep);
    // The result is left unchecked, as the point is that evaluating after the refusal returns.
    parser.IsTrue(page);  // whatever was built evaluates without trouble
}
