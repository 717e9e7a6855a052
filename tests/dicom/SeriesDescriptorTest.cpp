// The series-description matcher on the built-in keyword model and on small
// keyword files: the scores of the worked pairs, the greedy assignment, the
// keyword file's reading and its failures.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "Resources.h"
#include "dicom/SeriesDescriptor.h"
#include "tests/dicom/DicomTestSupport.h"

namespace {

std::string BuiltIn() { return std::string(SeriesDescriptionKeywordsResource()); }

DescriptionWords Analyzed(CSeriesDescriptor& m, const std::string& text, int32_t position) {
    DescriptionWords d;
    d.position = position;
    m.AnalyzeDescription(text, d);
    return d;
}

std::string Keywords(const char* category, const char* words, const char* version = "1.0.0", const char* extra = "") {
    return std::string("<SeriesDescriptionMatcher><Version>") + version +
           "</Version><Defaults><WordWeight>1</WordWeight></Defaults><KeywordCategories><Category><Name>" + category +
           "</Name><Words>" + words + "</Words>" + extra + "</Category></KeywordCategories></SeriesDescriptionMatcher>";
}

struct SMatcher {
    TempDir dir;
    CSeriesDescriptor matcher{BuiltIn(), dir.Path("series_description_keywords.xml"), dir.Path("DescriptionMatchingLog.txt")};
    SMatcher() { matcher.LoadKeywords(std::string()); }
    std::string Log() const {
        std::ifstream in(dir.Path("DescriptionMatchingLog.txt"));
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

}  // namespace

TEST(SeriesDescriptor, ScoresOfTheWorkedPairs) {
    SMatcher f;
    CSeriesDescriptor& m = f.matcher;
    struct SCase {
        const char* hp;
        const char* study;
        bool samePosition;
        float score;
    };
    const SCase cases[] = {
        {"T1 AX", "T2 AX", false, 0.28f},
        {"T1 AX", "T1 AX", false, 3.3f},
        {"T1 AX", "T1 AX", true, 5.3f},
        {"T1 AX", "T1 AX FOO", false, 1.29f},
        {"t1ax", "AX T1", false, 1.3f},  // the synonym of "t1 ax" splits into its head's words
    };
    for (const SCase& c : cases) {
        const DescriptionWords hp = Analyzed(m, c.hp, 0), study = Analyzed(m, c.study, c.samePosition ? 0 : 1);
        EXPECT_NEAR(m.CompareDescriptions(hp, study, {}), c.score, 1e-5) << c.hp << " / " << c.study;
        EXPECT_TRUE(m.IsMatch(hp, study, {})) << c.hp << " / " << c.study;
    }
    // The last word keeps its trailing punctuation; one before another loses it.
    EXPECT_EQ(Analyzed(m, "T1 AX,", 0).words.count("ax,"), 1u);
    EXPECT_EQ(Analyzed(m, "T1 AX,", 0).words.at("ax,").category, "sys_nonkeywords");
    EXPECT_EQ(Analyzed(m, "AX, T1", 0).words.count("axial"), 1u);
    EXPECT_EQ(Analyzed(m, "t2+c", 0).words.count("post"), 1u);
    EXPECT_TRUE(m.ContainsWord("AX T1 post", "AXIAL"));
    EXPECT_TRUE(m.ContainsWord("Sag T1", "sag"));
    EXPECT_FALSE(m.ContainsWord("Sag T1", "coronal"));
    EXPECT_TRUE(m.CheckMammoProperty("c@r c@cc"));
    EXPECT_FALSE(m.CheckMammoProperty("c@r cc"));
    EXPECT_TRUE(m.CheckMammoProperty(""));
    std::vector<std::string> expanded;
    // Passes until nothing changes: the answer tells whether the last one did.
    EXPECT_FALSE(m.ExpandSynonyms({"r", "cc", "t1ax"}, expanded));
    EXPECT_EQ(expanded, (std::vector<std::string>{"right", "cc", "t1", "axial"}));
    expanded.clear();
    EXPECT_TRUE(m.ExpandSynonymsOnce({"r", "cc", "t1ax"}, expanded));
    EXPECT_EQ(expanded, (std::vector<std::string>{"right", "cc", "t1", "ax"}));
}

TEST(SeriesDescriptor, AssignmentIsGreedyByScore) {
    SMatcher f;
    CSeriesDescriptor& m = f.matcher;
    auto match = [&](const NumberedTexts& hp, const NumberedTexts& study, bool exclusive) {
        std::set<SeriesMatch> result;
        m.MatchSeries(hp, study, result, exclusive);
        std::map<int32_t, int32_t> out;
        for (const SeriesMatch& r : result) out[r.hpNumber] = r.studyNumber;
        return out;
    };
    // Each layout cell finds its series however the scanner words it.
    EXPECT_EQ(match({{0, "T1 AX"}, {1, "T2 SAG"}, {2, "COR STIR"}}, {{0, "sag t2"}, {1, "Cor FS"}, {2, "AX T1"}}, true),
              (std::map<int32_t, int32_t>{{0, 2}, {1, 0}, {2, 1}}));
    // Ties: the lower layout number first, then the lower series number.
    EXPECT_EQ(match({{0, "T1 AX"}, {1, "T1 AX"}}, {{5, "T1 AX"}, {6, "T1 AX"}}, true),
              (std::map<int32_t, int32_t>{{0, 5}, {1, 6}}));
    // Without exclusive assignment one series may serve several cells.
    EXPECT_EQ(match({{0, "T1 AX"}, {1, "T1 AX"}}, {{5, "T1 AX"}, {6, "T2 SAG"}}, false),
              (std::map<int32_t, int32_t>{{0, 5}, {1, 5}}));
    EXPECT_EQ(match({{0, "T1 AX"}, {1, "T1 AX"}}, {{5, "T1 AX"}}, true), (std::map<int32_t, int32_t>{{0, 5}, {1, -1}}));
    // A conflict in the orientation costs more than any agreement gains.
    EXPECT_EQ(match({{0, "T1 AX"}}, {{0, "T1 SAG"}}, true), (std::map<int32_t, int32_t>{{0, -1}}));
    // No study texts: every cell answered with none; no cells: nothing.
    EXPECT_EQ(match({{0, "T1 AX"}, {3, "T2"}}, {}, true), (std::map<int32_t, int32_t>{{0, -1}, {3, -1}}));
    EXPECT_TRUE(match({}, {{0, "T1 AX"}}, true).empty());
    std::set<int32_t> cells;
    m.MatchTextToSeries({{0, "T1 AX"}, {1, "T2 SAG"}, {2, "ax t1 post"}}, "AX T1", cells);
    EXPECT_EQ(cells, (std::set<int32_t>{0}));
}

TEST(SeriesDescriptor, RepeatedAttemptsMatchOnlyTheLast) {
    CSeriesDescriptor m(BuiltIn(), "", "");
    const std::string text = "<m><Version>1.0.0</Version><Defaults><WordWeight>1</WordWeight></Defaults>"
                             "<Category><Name>attempt</Name><Words>repeat</Words></Category>"
                             "<Category><Name>orientation</Name><Words>[axial=ax]</Words><WordConflict>200</WordConflict></Category></m>";
    m.LoadKeywords(text);
    ASSERT_EQ(m.Model()->attempts, (std::vector<std::string>{"repeat"}));
    std::set<SeriesMatch> result;
    // Of the two identical repetitions only the last keeps its words.
    m.MatchSeries({{0, "ax repeat"}}, {{0, "ax"}, {1, "ax repeat"}, {2, "ax repeat"}}, result, true);
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(result.begin()->studyNumber, 2) << "the last repetition";
    m.MatchSeries({{0, "ax repeat"}, {1, "ax repeat"}}, {{0, "ax"}, {1, "ax repeat"}, {2, "ax repeat"}}, result, true);
    std::vector<std::pair<int32_t, int32_t>> pairs;
    for (const SeriesMatch& r : result) pairs.emplace_back(r.hpNumber, r.studyNumber);
    // The layout's own repetitions collapse the same way: its first one matches nothing.
    EXPECT_EQ(pairs, (std::vector<std::pair<int32_t, int32_t>>{{0, -1}, {1, 2}}));
    // A list whose first description repeats is handled like any other.
    m.MatchSeries({{0, "ax repeat"}}, {{0, "ax repeat"}, {1, "ax repeat"}}, result, true);
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(result.begin()->studyNumber, 1);
}

TEST(SeriesDescriptor, KeywordTextsNormaliseAndParse) {
    struct SCase {
        const char* text;
        const char* normalized;
    };
    const SCase cases[] = {
        {"[t1=t1w], [t2=t2w], nac, ac, [pd=pd2]", "[t1=t1w[t2=t2w]nac,ac[pd=pd2]"},
        {"[diffusion ADC = dadc,Apparent Diffusion, DIFFUSION AXIAL_ADC]",
         "[diffusion adc=dadc,apparent diffusion,diffusion axial_adc]"},
        {"[[a]]", ""},
        {"[]", ""},
        {"a]]", ""},
        {"Right,Left", "right,left"},
    };
    for (const SCase& c : cases) EXPECT_EQ(NormalizeDefinitionText(c.text), c.normalized) << c.text;
    struct SWords {
        const char* text;
        std::vector<std::string> keywords;
        std::vector<std::pair<std::string, std::string>> synonyms;
    };
    const SWords words[] = {
        {"right,left", {"right", "left"}, {}},
        {"[a=b,c]d", {"a", "d"}, {{"b", "a"}, {"c", "a"}}},
        {"a=b", {"a", "b"}, {}},
        {"[a][b]", {"a", "b"}, {}},
        {"[x=y][z=y]", {"x", "z"}, {{"y", "x"}}},
    };
    for (const SWords& w : words) {
        std::vector<std::string> keywords;
        std::vector<std::pair<std::string, std::string>> synonyms;
        ParseWords(NormalizeDefinitionText(w.text), keywords, synonyms);
        EXPECT_EQ(keywords, w.keywords) << w.text;
        EXPECT_EQ(synonyms, w.synonyms) << w.text;
    }
    EXPECT_EQ(ParseWordWeightList(NormalizeDefinitionText("[t1,1][t2,0.5] [t1, 3] odd")),
              (std::map<std::string, float>{{"t1", 1.0f}, {"t2", 0.5f}}));
    EXPECT_EQ(VersionValue("1.0.0"), 10000);
    EXPECT_EQ(VersionValue("0.9"), 900);
    EXPECT_EQ(VersionValue("2..3"), 20300);
    EXPECT_EQ(VersionValue("1.200.7"), 19907);
    EXPECT_EQ(VersionValue(""), 0);
}

TEST(SeriesDescriptor, KeywordFilesAndTheirFailures) {
    SMatcher f;
    CSeriesDescriptor& m = f.matcher;
    const size_t builtinKeywords = m.Model()->keywords.size();
    ASSERT_GT(builtinKeywords, 100u);
    EXPECT_EQ(m.Model()->version, "1.0.0");
    EXPECT_EQ(f.Log(), "") << "the built-in text has no duplicated keyword";
    EXPECT_FLOAT_EQ(m.Model()->categories.at("usr_localizer").wordWeight, 1.0f) << "WordWeight 0 takes the default";
    EXPECT_FLOAT_EQ(m.Model()->categories.at("sys_nonkeywords").wordUnpaired, 0.01f);

    // The outline example of a small file, element names in any case.
    m.LoadKeywords(Keywords("orientation", "[Axial=Ax, axials] [Coronal=Cor]", "1.0.0",
                            "<WORDWEIGHT>0.3</WORDWEIGHT><wordConflict>200</wordConflict>"));
    const auto small = m.Model();
    EXPECT_EQ(small->keywords.size(), 2u);
    EXPECT_FLOAT_EQ(small->keywords.at("axial").weight, 0.3f);
    EXPECT_EQ(small->synonyms, (std::map<std::string, std::string>{{"ax", "axial"}, {"axials", "axial"}, {"cor", "coronal"}}));
    EXPECT_EQ(small->categories.size(), 4u);
    EXPECT_FLOAT_EQ(small->categories.at("usr_orientation").wordConflict, 200.0f);

    // Too old a version, or none: the built-in model.
    for (const char* version : {"0.9", ""}) {
        m.LoadKeywords(Keywords("orientation", "[Axial=Ax]", version));
        EXPECT_EQ(m.Model()->keywords.size(), builtinKeywords) << version;
    }
    // Error 110: the category reads no words, the log says why.
    m.LoadKeywords(Keywords("a", "[[a]]", "1.0.0", "</Category><Category><Name>b</Name><Words>x, Inf</Words>"
                                                   "<WordWeight>nan</WordWeight>"));
    EXPECT_EQ(m.Model()->keywords.size(), 2u);
    EXPECT_FLOAT_EQ(m.Model()->keywords.at("x").weight, 1.0f) << "a weight that is not finite reads 0";
    EXPECT_NE(f.Log().find("Error(110) Invalid input: [[a]]"), std::string::npos) << f.Log();
    // A duplicate keyword stays with the category whose name sorts first.
    m.LoadKeywords(Keywords("b", "dup, mine", "1.0.0", "</Category><Category><Name>a</Name><Words>dup</Words>"));
    EXPECT_EQ(m.Model()->keywords.at("dup").category, "usr_a");
    EXPECT_NE(f.Log().find("Error(120) Duplicated keyword: dup"), std::string::npos);
    // Texts that do not read: the built-in model, never an empty one.
    for (const std::string& bad : {std::string("<a><b>"), std::string("<!DOCTYPE a [<!ENTITY x \"y\">]><a>&x;</a>"),
                                  Keywords("x", "")}) {
        m.LoadKeywords(bad);
        EXPECT_EQ(m.Model()->keywords.size(), builtinKeywords) << bad;
    }
}

TEST(SeriesDescriptor, TheSitesFileReplacesTheTextsHandedOver) {
    SMatcher f;
    const std::string file = f.dir.Path("series_description_keywords.xml");
    // Lines are joined without breaks: 'a,' 'b' gives two keywords, 'c' 'd' one.
    std::ofstream(file) << Keywords("x", "a,\nb, c\nd");
    f.matcher.LoadKeywords("<ignored/>");
    EXPECT_EQ(f.matcher.Model()->keywords.size(), 3u);
    EXPECT_EQ(f.matcher.Model()->keywords.count("cd"), 1u);
    // The first match loads again when the file exists.
    CSeriesDescriptor fresh(BuiltIn(), file, "");
    std::set<SeriesMatch> result;
    fresh.MatchSeries({{0, "a"}}, {{0, "a"}}, result, true);
    EXPECT_EQ(fresh.Model()->keywords.count("cd"), 1u);
    // An empty file reads nothing: the built-in model, logged once.
    std::ofstream(file, std::ios::trunc).flush();
    f.matcher.LoadKeywords(std::string());
    const size_t builtin = f.matcher.Model()->keywords.size();
    EXPECT_GT(builtin, 100u);
    f.matcher.LoadKeywords("<x/>");
    EXPECT_EQ(f.matcher.Model()->keywords.size(), builtin);
    const std::string log = f.Log();
    EXPECT_EQ(log.find("No keywords"), log.rfind("No keywords")) << log;
    EXPECT_NE(log.find("No keywords"), std::string::npos) << log;
}

// Import threads match while a profile load replaces the model: each match
// sees one whole model (the built-in one places 'T1 AX' on its own series,
// the small one knows no 't1' and takes the first), and the error records
// that loads write from two threads arrive whole.
TEST(SeriesDescriptor, LoadsWhileSeriesAreMatchedSwapWholeModels) {
    SMatcher f;
    const std::string small = Keywords("a", "[[a]]", "1.0.0", "</Category><Category><Name>b</Name><Words>zz</Words>");
    constexpr int kLoads = 40;
    std::atomic<bool> loading{true};
    std::atomic<int> odd{0}, matches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kLoads; ++i) f.matcher.LoadKeywords(i % 2 ? small : std::string());
        });
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&] {
            while (loading) {
                std::set<SeriesMatch> result;
                f.matcher.MatchSeries({{0, "T1 AX"}}, {{0, "T2 SAG"}, {1, "T1 AX"}}, result, true);
                const int32_t study = result.empty() ? -2 : result.begin()->studyNumber;
                if (result.size() != 1 || (study != 1 && study != -1 && study != 0)) ++odd;
                const size_t keywords = f.matcher.Model()->keywords.size();
                if (keywords != 1 && keywords < 100) ++odd;
                ++matches;
            }
        });
    threads[0].join();
    threads[1].join();
    loading = false;
    threads[2].join();
    threads[3].join();
    EXPECT_EQ(odd, 0);
    EXPECT_GT(matches, 0);
    const std::string log = f.Log();
    size_t records = 0;
    for (size_t at = log.find("\nError(110) Invalid input: [[a]]\n"); at != std::string::npos;
         at = log.find("\nError(110) Invalid input: [[a]]\n", at + 1))
        ++records;
    EXPECT_EQ(records, static_cast<size_t>(kLoads)) << "one whole record per load of the faulty text";
    EXPECT_EQ(log.size(), records * std::string("\nError(110) Invalid input: [[a]]\n").size()) << log;
}
