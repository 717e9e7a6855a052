// Learning's pieces that need no study: grid classes, the keyword lists and
// files, and the rules the lattice's roots become.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "hanging/ClusterNodes.h"
#include "hanging/HangingProtocols.h"
#include "hanging/LayoutRules.h"
#include "hanging/StudyPattern.h"
#include "settings/PropertyManager.h"

namespace fs = std::filesystem;

namespace {

// Stands in for the viewer when a rule collection is built: no studies, one monitor, no monitor
// rectangle. That is enough here because the tests read back rule names, conditions and layouts
// and never ask which study a rule matches.
struct SNoStudies final : IRuleContext {
    std::vector<CDcvStudy*> GetStudies() const override { return {}; }
    int GetCurrentModalityIndex() const override { return 0; }
    int GetMonitorCount() const override { return 1; }
    bool GetFirstMonitorRect(RECT&) const override { return false; }
};

// Slots left out of the list stay unset, and an unset slot adds no clause to the learned rule, so
// each case names just the slots it wants to see. The caller owns the node and hands it over when
// it is used as an observation.
std::unique_ptr<CClusterNode> Node(const std::string& layout, std::vector<std::pair<int, std::string>> values) {
    auto node = std::make_unique<CClusterNode>(layout);
    for (auto& [slot, value] : values) node->SetValue(slot, value);
    return node;
}

}  // namespace

TEST(StudyPattern, SeriesPerMonitorGiveTheGridClass) {
    struct SCase {
        const char* series;
        const char* monitors;
        int grid;
    };
    // The expected grid is the series count divided by the monitors, rounded up, then raised to
    // the next class among 1, 2, 3, 4, 6, 9 and 12. So 3 on 2 monitors is 1.5 and gives 2, 7 on 1
    // gives 9, and 13 on 1 stays at the top class 12. Zero, negative, empty, non-numeric and
    // overflowing texts all give 0, meaning no class.
    const SCase cases[] = {
        {"5", "1", 6},  {"30", "2", 12}, {"3", "2", 2},  {"1", "1", 1},   {"4", "1", 4},  {"7", "1", 9},
        {"12", "1", 12}, {"13", "1", 12}, {"0", "1", 0}, {"3", "0", 0},   {"", "1", 0},   {"x", "1", 0},
        {"-3", "1", 0}, {"9", "3", 3},   {"10", "3", 4}, {"99999999999999999999", "1", 0},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(CStudyPattern::GridClass(c.series, c.monitors), c.grid) << c.series << "/" << c.monitors;
}

TEST(StudyPattern, TheBodyPartIsTheFirstWordOfTheListFound) {
    CStudyPattern pattern;
    // ASSERT rather than EXPECT, since front() and back() on an empty list would be undefined.
    ASSERT_EQ(pattern.Keywords(0).size(), 60u);
    EXPECT_EQ(pattern.Keywords(0).front(), "thorax");
    EXPECT_EQ(pattern.Keywords(0).back(), "ob");
    // While list 1 is empty there is no word to find, so DescriptionKeywordOf hands back the whole
    // description in every row of the table below.
    EXPECT_TRUE(pattern.Keywords(1).empty());
    struct SCase {
        const char* description;
        const char* bodyPart;
        const char* slot0;
        const char* slot10;
    };
    // The description is searched before the body part field: "brain" wins over "head". The field
    // counts only when the description holds no listed word, and "pelvis" then gives the list's
    // "pel". With no match in either, the description itself is the result.
    const SCase cases[] = {
        // The list's order decides, not the place in the description.
        {"ct chest abd/pel", "", "chest", "ct chest abd/pel"},
        {"mr brain w/o", "head", "brain", "mr brain w/o"},
        {"follow up", "knee", "knee", "follow up"},
        {"follow up", "", "follow up", "follow up"},
        {"", "pelvis", "pel", ""},
        {"", "breast", "breast", ""},
        {"", "", "", ""},
    };
    for (const SCase& c : cases) {
        EXPECT_EQ(pattern.BodyPartOf(c.description, c.bodyPart), c.slot0) << c.description << "|" << c.bodyPart;
        EXPECT_EQ(pattern.DescriptionKeywordOf(c.description), c.slot10) << c.description;
    }
    // The profile's words replace a list; the last word of the text is tried first.
    pattern.SetKeywords(1, SplitKeywordText("screening,\r\n Follow Up ,,ct"));
    // By the time the list is read back, the text has been cut at commas, trimmed, lower-cased,
    // stripped of its empty item and reversed.
    EXPECT_EQ(pattern.Keywords(1), (std::vector<std::string>{"ct", "follow up", "screening"}));
    EXPECT_EQ(pattern.DescriptionKeywordOf("ct follow up"), "ct");
    pattern.SetKeywords(1, {});
    pattern.SetKeywords(2, {"x"});
    EXPECT_EQ(pattern.Keywords(1).size(), 3u) << "an empty list or another index changes nothing";
    pattern.ResetKeywords();
    EXPECT_TRUE(pattern.Keywords(1).empty());
}

TEST(StudyPattern, KeywordFilesReplaceTheProfilesTextsOnlyWhenTheyReadWhole) {
    // The process id in the name keeps test runs going on at the same time out of each other's
    // files.
    const fs::path folder = fs::temp_directory_path() / ("qv-keywords-" + std::to_string(getpid()));
    fs::create_directories(folder);
    CStudyPattern pattern;
    // Both texts are passed as variables because the load can overwrite them: body holds the
    // file's content after the second call.
    std::string body = "lung, chest", words = "";
    LoadHPKeywordLists(pattern, body, words, folder);
    EXPECT_EQ(pattern.Keywords(0), (std::vector<std::string>{"chest", "lung"})) << "no files: the profile's text";
    EXPECT_TRUE(pattern.Keywords(1).empty());
    {
        // The explicit length 17 carries the zero byte and the text behind it into the string;
        // without it the literal would end at "foot". The unnamed stream is closed at the end of
        // its statement, so the bytes are on disk before the next load reads them.
        std::ofstream(folder / "bodyparts.txt", std::ios::binary) << std::string("hand,\nfoot\0,skull", 17);
        std::ofstream(folder / "studydesc.txt", std::ios::binary) << "trauma";
    }
    LoadHPKeywordLists(pattern, body, words, folder);
    EXPECT_EQ(body, "hand,\nfoot") << "up to the first zero byte";
    EXPECT_EQ(pattern.Keywords(0), (std::vector<std::string>{"foot", "hand"}));
    EXPECT_EQ(pattern.Keywords(1), (std::vector<std::string>{"trauma"}));
    // The checks above are all EXPECT, so a failed one still reaches this cleanup.
    fs::remove_all(folder);
}

// The Part's example root and the grid-class pieces at both ends of the table.
TEST(StudyPattern, RootsBecomeRulesInTheRuleLanguage) {
    SNoStudies context;
    CPropertyRuleCollection properties(context);
    CCompRuleCollection rules(properties);
    struct SCase {
        std::vector<std::pair<int, std::string>> values;
        const char* condition;  // null: no rule
    };
    // Class 4 covers quotients above 3 up to 4: with 2 monitors that is 7 or 8 series, the same
    // range GridClass maps to 4. Class 1 needs no lower bound and class 12 no upper one, as
    // GridClass puts everything above 9 there. A value that is no class, such as 5, adds no grid
    // clause. Counts go into the condition unquoted, which is why "1)" breaks its syntax, while
    // texts are quoted.
    const SCase cases[] = {
        {{{0, "chest"}, {1, "ct"}, {7, "4"}},
         "($bodypart~\"chest\" | $studydescription~\"chest\") & $mod=\"ct\" & ($seriesnumber<$monitornumber*4 | "
         "$seriesnumber=$monitornumber*4) & $seriesnumber>$monitornumber*3"},
        {{{7, "12"}}, "$seriesnumber>$monitornumber*9"},
        {{{7, "1"}}, "($seriesnumber<$monitornumber*1 | $seriesnumber=$monitornumber*1)"},
        {{{7, "5"}, {5, "2"}}, "$monitornumber=2"},
        {{{2, "2"}, {3, "4"}, {4, "010e1e"}, {6, "landscape"}, {8, "10e"}, {9, "north clinic"}, {10, "ct chest"}},
         "$studynumber=2 & $seriesnumber=4 & $studytype=\"010e1e\" & $monitortype=\"landscape\" & "
         "$presinttype=\"10e\" & $institutionname=\"north clinic\" & $studydescription~\"ct chest\""},
        {{}, "true"},
        // A count that is not a number does not pass the syntax check.
        {{{2, "1)"}}, nullptr},
    };
    for (const SCase& c : cases) {
        auto node = Node("CT 2x2", c.values);
        auto rule = BuildLearnedRule(rules, "2", *node);
        if (!c.condition) {
            EXPECT_EQ(rule, nullptr);
            continue;
        }
        ASSERT_NE(rule, nullptr) << c.condition;
        EXPECT_EQ(rule->name, "2");
        EXPECT_EQ(rule->condition, c.condition);
        EXPECT_EQ(rule->layout, "CT 2x2");
    }
}

// The first observation on an empty list is the one root and rule "1"; the
// rules are numbered by root, a refused one keeping its number.
TEST(StudyPattern, TheLearnedRulesReplaceTheCollection) {
    SNoStudies context;
    CPropertyRuleCollection properties(context);
    CCompRuleCollection rules(properties);
    rules.Append(std::make_unique<CComposedRule>(&rules, "mine", "$mod=\"mr\"", "MR"));
    CClusterNodeList clusters;
    bool changed = false, roots = false;
    clusters.AddObservation(Node("CT 2x2", {{0, "chest"}, {1, "ct"}, {7, "4"}}), changed, roots);
    EXPECT_TRUE(changed);
    EXPECT_TRUE(roots);
    RebuildLearnedRules(rules, clusters);
    ASSERT_EQ(rules.Rules().size(), 1u) << "the hand-written rule goes";
    EXPECT_EQ(rules.Rules()[0]->name, "1");
    EXPECT_EQ(rules.Rules()[0]->layout, "CT 2x2");

    // These nodes share no slot with the first one or with each other, and each becomes a root of
    // its own, numbered 2 and 3. Root 2 yields no rule because its count fails the syntax check.
    clusters.AddObservation(Node("Bad", {{2, "1)"}}), changed, roots);
    clusters.AddObservation(Node("MR", {{1, "mr"}}), changed, roots);
    // The second rebuild starts from the whole cluster list again, so rule "1" must appear once,
    // not twice.
    RebuildLearnedRules(rules, clusters);
    std::vector<std::string> names, layouts;
    for (const auto& rule : rules.Rules()) {
        names.push_back(rule->name);
        layouts.push_back(rule->layout);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"1", "3"}));
    EXPECT_EQ(layouts, (std::vector<std::string>{"CT 2x2", "MR"}));
}

TEST(StudyPattern, TheLearningSwitch) {
    struct SCase {
        bool set;
        int value;
        bool on, enabled;
    };
    // A missing setting behaves like 0. Only 1 switches learning on, while 2 leaves it off but
    // still enabled.
    const SCase cases[] = {{false, 0, false, false}, {true, 0, false, false}, {true, 1, true, true}, {true, 2, false, true}};
    for (const SCase& c : cases) {
        // A new tree for each case, so the first one really has no such setting.
        CPropertyManager tree;
        if (c.set) tree.SetInt("HangingProtocol/HangingProtocolLearning", c.value, false);
        EXPECT_EQ(IsHPLearningOn(tree), c.on) << c.value;
        EXPECT_EQ(IsHPLearningEnabled(tree), c.enabled) << c.value;
    }
}

// The profile's keyword texts reach the pattern at every load.
TEST(StudyPattern, AProfileLoadSetsTheKeywordLists) {
    CHangingProtocols hp;
    CPropertyManager settings;
    settings.SetString("Server/fieldValues/BodyParts", "wrist, hand", false);
    settings.SetString("Server/fieldValues/StudyDescKeywords", "trauma", false);
    hp.LoadLayouts(settings);
    EXPECT_EQ(hp.Pattern().Keywords(0), (std::vector<std::string>{"hand", "wrist"}));
    EXPECT_EQ(hp.Pattern().Keywords(1), (std::vector<std::string>{"trauma"}));
    // The same hp object is loaded again from settings without keyword texts, so words left over
    // from the first load would show up here.
    CPropertyManager plain;
    hp.LoadLayouts(plain);
    EXPECT_EQ(hp.Pattern().Keywords(0).size(), 60u) << "another profile starts from the built-in words";
    EXPECT_TRUE(hp.Pattern().Keywords(1).empty());
}
