/*
 * Parses layout texts into a map from study reference and layout index to a series description,
 * then resolves that map against a document of studies. ItemCell and ItemPage build the page
 * texts, SMatcher pairs descriptions by first word, and SDocument supplies the studies. Lookups of
 * matched series and shifted priors follow Resolve, which needs the descriptions to be in the map
 * first. The last tests feed the map from monitor records and read it through the selector that
 * layout cells use.
 */
#include <gtest/gtest.h>

#include "dicom/SeriesDescriptorMatcher.h"
#include "layout/HangingProtocol.h"
#include "layout/LayoutDocument.h"
#include "layout/LayoutItemMap.h"
#include "layout/LayoutSeriesSelector.h"

namespace {

// One image cell of a page text as the grid writes it: ID, four line IDs,
// "i5 image", the state's length and the state.
std::string ItemCell(int id, const std::string& reference, int index, const std::string& description,
                 const std::string& action = "smartlinkid 0") {
    // The whole state is built first because its length is written in front of it, directly after
    // "image". For reference "0", index 0, description "a" and the default action the state has 33
    // characters, so the cell reads "0 0 1 0 1 i5 image33 1 1 0 0 0 0 <<<a>>> smartlinkid 0".
    const std::string state = "1 1 0 0 " + reference + " " + std::to_string(index) + " <<<" + description + ">>> " + action;
    return std::to_string(id) + " 0 1 0 1 i5 image" + std::to_string(state.size()) + " " + state;
}

std::string ItemPage(const std::vector<std::string>& cells) {
    std::string text = "(0 (0 )(0 )(" + std::to_string(cells.size()) + " ";
    // Cells are joined without a separator, so the last digit of one action touches the next
    // cell's ID: "smartlinkid 0" and "1 0 1 0 1 i5" meet as "smartlinkid 01 0 1 0 1 i5".
    for (const std::string& c : cells) text += c;
    return text + ")0 )";
}

// Pairs descriptions whose first word is the same; expands "cc" and "right".
struct SMatcher final : CSeriesDescriptorMatcher {
    bool CheckMammoProperty(const std::string&) override { return false; }
    void MatchTextToSeries(const NumberedTexts&, const std::string&, std::set<int32_t>&) override {}
    void MatchTextToSeriesSets(const std::map<int32_t, NumberedTexts>&, const std::string&,
                               std::set<std::pair<int32_t, int32_t>>&) override {}
    void MatchSeries(const NumberedTexts& hp, const NumberedTexts& study, std::set<SeriesMatch>& result,
                     bool exclusive) override {
        result.clear();
        // Resolving has to ask for exclusive pairs, as this matcher knows no other way.
        EXPECT_TRUE(exclusive);
        // A study series goes to one layout series at most. Two layout texts "ct" against "ct
        // chest" and "ct abdomen" would take series 0 and 1, not 0 twice.
        std::set<int32_t> used;
        // A text without a blank counts as one word, since find then returns npos and substr takes
        // everything.
        for (const auto& [h, ht] : hp)
            for (const auto& [s, st] : study)
                if (!used.count(s) && ht.substr(0, ht.find(' ')) == st.substr(0, st.find(' '))) {
                    result.insert({h, s, 1.0f});
                    used.insert(s);
                    break;
                }
    }
    void Tokenize(const std::string&, std::vector<std::string>&, const std::string&) override {}
    void LoadKeywords(const std::string&) override {}
    void LoadKeywords(const char*) override {}
    bool ExpandSynonymsOnce(const std::vector<std::string>&, std::vector<std::string>&) override { return false; }
    // Each word is kept and its synonym put behind it, so "cc", "right" becomes "cc",
    // "craniocaudal", "right", "r". The mammography row expects these words in the map, so the
    // parser reads the result even though this returns false.
    bool ExpandSynonyms(const std::vector<std::string>& words, std::vector<std::string>& result) override {
        result.clear();
        for (const std::string& w : words) {
            if (w.empty()) continue;
            result.push_back(w);
            if (w == "cc") result.push_back("craniocaudal");
            if (w == "right") result.push_back("r");
        }
        return false;
    }
    bool ContainsWord(const std::string&, const std::string&) override { return false; }
    void AnalyzeDescription(const std::string&, DescriptionWords&) override {}
    bool MatchDescriptions(const DescriptionWords&, const DescriptionWords&, bool) override { return false; }
};

// A current study and a number of priors, each with its series descriptions.
struct SDocument final : ILayoutDocument {
    bool HasDocument() const override { return true; }
    void ClearCurrentProtocolName() override {}
    std::vector<std::string> GetSelectedLayoutModalities() const override { return {}; }
    std::vector<std::string> GetDocumentModalities() const override { return {}; }
    int CountPriorStudies(const std::vector<std::string>*) const override { return static_cast<int>(priors.size()); }
    bool GetNthStudySeriesDescriptions(int kind, int n, const std::vector<std::string>*,
                                       std::vector<std::string>& out) const override {
        // Kind 1 is the current study and kind 3 a prior. Any other kind reads the list the tests
        // leave empty, so such a study is missing.
        const auto& list = kind == 1 ? currents : kind == 3 ? priors : others;
        // A missing study answers false and leaves the output as it was.
        if (n < 0 || n >= static_cast<int>(list.size())) return false;
        out = list[static_cast<size_t>(n)];
        return true;
    }
    std::vector<CDcvStudy*> GetStudiesFromCurrent() const override { return {}; }
    bool IsExcluded(const CDcvStudy*) const override { return false; }
    std::vector<std::string> GetStudyModalities(const CDcvStudy*) const override { return {}; }
    int GetSeriesCount(const CDcvStudy*) const override { return 0; }
    CDcvGroup* GetSeries(const CDcvStudy*, int) const override { return nullptr; }
    std::string GetSeriesDescription(const CDcvStudy*, int) const override { return {}; }
    std::vector<int> MatchDescriptions(const std::vector<std::string>&, const std::vector<std::string>&) const override {
        return {};
    }
    bool RestrictsToModalities() const override { return false; }

    std::vector<std::vector<std::string>> currents, priors, others;
};

// Starts from an empty map on each call. The first text stored under a key wins, so a shared map
// would carry one row's texts into the next.
std::map<std::pair<int32_t, int32_t>, std::string> Read(const std::string& layout, CSeriesDescriptorMatcher* m = nullptr) {
    LayoutItemMap map;
    ParseLayoutString(layout, map, m);
    return map.Descriptions();
}

// A key of the description map: the packed study reference, then the series index within the
// layout.
std::pair<int32_t, int32_t> At(char letter, int number, int index) { return {LayoutItemMap::Key(letter, number), index}; }

}  // namespace

TEST(LayoutItemMap, LayoutStringsStoreTheirSeriesItems) {
    SMatcher matcher;
    using Map = std::map<std::pair<int32_t, int32_t>, std::string>;
    struct SCase {
        const char* name;
        std::string layout;
        Map want;
    };
    // In the mammography row "CC R" expands to four words, of which c@cc and c@right are in the
    // description already, so only c@craniocaudal and c@r are appended. In the container row each
    // text follows its length: "3 abc", "5 fghij", then 23 characters of list, whose "1 0" means
    // the first prior and index 0. An unclosed description still leaves its key in the map, with
    // an empty text.
    const SCase cases[] = {
        {"mammography cell of a built-in",
         "4 0 0 2 0 2 i5 image50 1 1 0 0  1 0 <<<c@right c@cc  c@forpresentation>>> 1 2 1 0 2 i5 ...",
         {{At('p', 0, 0), "c@right c@cc c@forpresentation"}}},
        {"stack cell", ItemPage({ItemCell(0, "1", 0, "R CC c@right c@cc c@FORPRESENTATION", "stackpriorseries_samedesc smartlinkid 0")}), {}},
        {"mammography properties",
         ItemPage({ItemCell(0, "0", 0, "R CC c@right c@cc c@FORPRESENTATION") + " MammoProperties CC R"}),
         {{At('c', 0, 0), "r cc c@right c@cc c@forpresentation c@craniocaudal c@r"}}},
        {"references", ItemPage({ItemCell(0, "u3", 1, "a"), ItemCell(1, "0", 2, "b"), ItemCell(2, "2", 3, "c")}),
         {{At('u', 3, 1), "a"}, {At('c', 0, 2), "b"}, {At('p', 1, 3), "c"}}},
        {"first text wins", ItemPage({ItemCell(0, "0", 0, "first"), ItemCell(1, "0", 0, "second")}), {{At('c', 0, 0), "first"}}},
        {"out of range refused", ItemPage({ItemCell(0, "c65536", 0, "x"), ItemCell(1, "65537", 0, "y"), ItemCell(2, "u-1", 0, "z")}), {}},
        {"multiseries", "a b c multiseries <<<Mixed  Words>>> u2 4 z", {{At('u', 2, 4), "mixed words"}}},
        {"container series list",
         "x i9 container45 3 abc5 fghij23 (EXST (1 0 (right cc)))5 tail", {{At('p', 0, 0), "right cc"}}},
        {"unclosed description dropped", ItemPage({ItemCell(0, "0", 0, "x")}) + " 9 0 1 0 1 i5 image9 1 1 0 0 0 1 <<<open",
         {{At('c', 0, 0), "x"}, {At('c', 0, 1), ""}}},
    };
    for (const SCase& c : cases) EXPECT_EQ(Read(c.layout, &matcher), c.want) << c.name;

    // Without a matcher the mammography words are taken as they stand.
    EXPECT_EQ(Read(ItemPage({ItemCell(0, "0", 0, "") + " mammoproperties mlo l"})),
              (Map{{At('c', 0, 0), "c@mlo c@left"}}));
}

TEST(LayoutItemMap, TokensAndReferences) {
    using Texts = std::vector<std::string>;
    // Letters and digits split into separate tokens, and a description becomes one token that
    // keeps its opening mark but loses the closing one. A separator at the very end leaves an
    // empty last token.
    EXPECT_EQ(TokenizeLayoutText("A v2 (x)<<<Q  R>>>"), (Texts{"a", "v", "2", "(", "x", ")", "<<< q r", ""}));
    EXPECT_EQ(TokenizeLayoutText(" lv12 "), (Texts{"", "lv", "12", ""}));
    EXPECT_EQ(TokenizeLayoutText(">>> ÄB"), (Texts{"", "", "äb"}));  // a stray ">>>" stands for an empty description
    struct SCase {
        const char* token;
        bool ok;
        char letter;
        int number;
    };
    // A bare number counts the current study as 0 and priors from 1, so "2" is p1. An empty token
    // also means the current study, and 65535 is the highest number taken.
    const SCase cases[] = {{"u3", true, 'u', 3}, {"0", true, 'c', 0},      {"2", true, 'p', 1},
                           {"", true, 'c', 0},   {"c65535", true, 'c', 65535}, {"c65536", false, 0, 0},
                           {"x", false, 0, 0},   {"3a", false, 0, 0}};
    for (const SCase& c : cases) {
        char letter = 0;
        int32_t number = -7;
        EXPECT_EQ(ParseSeriesReference(c.token, letter, number), c.ok) << c.token;
        // The letter and number of refused rows are fillers; outputs are compared only after a
        // successful parse.
        if (c.ok) {
            EXPECT_EQ(LayoutItemMap::Key(letter, number), LayoutItemMap::Key(c.letter, c.number)) << c.token;
        }
    }
}

TEST(LayoutItemMap, ResolvingShiftsPriorsAndMatchesSeries) {
    SMatcher matcher;
    SDocument document;
    document.currents = {{"ct chest", "ct abdomen"}};
    document.priors = {{"mr head"}, {"ct old", "x"}};
    struct SCase {
        std::vector<int> priors;
        std::vector<int> resolvedTo;
    };
    // With two priors present the last is number 1. Asking for 3 and 4 overshoots by 4 - 1 = 3, so
    // both move down to 0 and 1, and a lone 5 moves by 4 to 1. In {0, 4} the same shift would take
    // 0 to -3, and nothing moves.
    const SCase cases[] = {{{3, 4}, {0, 1}}, {{0, 4}, {0, 4}}, {{1}, {1}}, {{5}, {1}}};
    for (const SCase& c : cases) {
        LayoutItemMap map;
        for (int p : c.priors) map.AddDescription('p', p, 0, "ct");
        map.Resolve(document, &matcher);
        for (size_t i = 0; i < c.priors.size(); ++i) {
            int kind = 3, number = c.priors[i];
            // Both arguments are changed in place, which is why they are set anew for each prior.
            map.ResolveReference(kind, number);
            EXPECT_EQ(kind, 3);
            EXPECT_EQ(number, c.resolvedTo[i]) << "p" << c.priors[i];
        }
    }

    LayoutItemMap map;
    map.AddDescription('c', 0, 0, "ct");
    map.AddDescription('c', 0, 1, "pet");
    // The outer blanks must go before matching. SMatcher would otherwise take the empty text
    // before the first blank as the first word and find no "ct" series.
    map.AddDescription('p', 3, 2, " ct ");
    map.Resolve(document, &matcher);
    EXPECT_EQ(map.GetMatchedSeries(LayoutItemMap::Key('c', 0), 0), 0);
    EXPECT_EQ(map.GetMatchedSeries(LayoutItemMap::Key('c', 0), 1), -1);  // no series fits
    // The only prior asked for is the last of the two present.
    EXPECT_EQ(map.GetResolvedReference(LayoutItemMap::Key('p', 3)), LayoutItemMap::Key('p', 1));
    // The lookup takes the resolved reference p1 but still the layout's own index 2; the answer 0
    // is the series "ct old" in that study.
    EXPECT_EQ(map.GetMatchedSeries(LayoutItemMap::Key('p', 1), 2), 0);
    EXPECT_EQ(map.GetMatchedSeries(LayoutItemMap::Key('u', 9), 7), 7);  // not resolved: the index itself
    EXPECT_EQ(map.GetItemDescription('p', 1, 2), "ct");  // asked by the resolved reference
    // A reference the map does not hold resolves to 0, not to itself.
    EXPECT_EQ(map.GetResolvedReference(LayoutItemMap::Key('u', 9)), 0);
    EXPECT_EQ(map.GetItemDescriptionByKind(1, 0, 1), "pet");
    EXPECT_EQ(map.GetItemDescription('c', 0, 5), "");

    // No matcher: each layout index keeps its place; a missing study matches nothing.
    LayoutItemMap plain;
    plain.AddDescription('c', 0, 1, "ct");
    plain.AddDescription('u', 0, 0, "ct");
    plain.Resolve(document, nullptr);
    EXPECT_EQ(plain.GetMatchedSeries(LayoutItemMap::Key('c', 0), 1), 1);
    EXPECT_EQ(plain.GetMatchedSeries(LayoutItemMap::Key('u', 0), 0), -1);

    // Without any non-empty description nothing resolves.
    LayoutItemMap empty;
    empty.AddDescription('p', 4, 0, "");
    empty.Resolve(document, &matcher);
    int kind = 3, number = 4;
    empty.ResolveReference(kind, number);
    // Had the map resolved, prior 4 would have moved to 1, the last of the two present.
    EXPECT_EQ(number, 4);
}

TEST(LayoutItemMap, RecordsHandTheirScreensLayoutStrings) {
    hpElements::CHangingProtocol hp;
    // The two records use different layout indexes, so the size of the map tells how many of them
    // were read.
    hp.AddMonitorData(0, 1, ItemPage({ItemCell(0, "0", 0, "a")}));
    hp.AddMonitorData(2, 0, ItemPage({ItemCell(0, "0", 1, "b")}));
    LayoutItemMap map;
    hp.ParseMonitorData(map, 2);
    EXPECT_EQ(map.Descriptions().size(), 1u);
    hp.ParseMonitorData(map, 9);
    EXPECT_EQ(map.Descriptions().size(), 1u);
    // -1 reads the records of every screen. The one read before adds nothing, as its key is
    // already there.
    hp.ParseMonitorData(map, -1);
    EXPECT_EQ(map.Descriptions().size(), 2u);
    map.Clear();
    EXPECT_FALSE(map.HasDescriptions());
}

// The selector the cells of a named layout read their series through: the
// map's prior shift and matches, the line's own reference where the map
// has none, and no series where the map found none.
TEST(LayoutItemMap, TheLayoutSelectorGivesCellsTheMapsStudiesAndSeries) {
    SMatcher matcher;
    SDocument document;
    document.currents = {{"ct chest", "pet body"}};
    document.priors = {{"mr head", "ct old"}};
    LayoutItemMap map;
    // "pet" fits series 1 of the current study and "us" fits none. Prior 2 moves to 0, the only
    // prior, where "ct" fits series 1.
    map.AddDescription('c', 0, 0, "pet");
    map.AddDescription('c', 0, 1, "us");
    map.AddDescription('p', 2, 0, "ct");
    map.Resolve(document, &matcher);
    CLayoutMapSelector selector([&] { return &map; });

    int kind = 3, number = 2;
    selector.MapStudy(kind, number);
    EXPECT_EQ(std::make_pair(kind, number), std::make_pair(3, 0));  // the one prior there is
    int series = 0;
    std::string description = "from the line";
    // The reference passed here is the one MapStudy has already shifted. The series goes in as a
    // layout index and comes out as the study's series, so it is set again before each further
    // call.
    EXPECT_TRUE(selector.MapSeries(kind, number, series, description));
    EXPECT_EQ(series, 1);
    EXPECT_EQ(description, "ct");
    series = 0;
    EXPECT_TRUE(selector.MapSeries(1, 0, series, description));
    EXPECT_EQ(series, 1);  // "pet" is the current study's second series
    series = 1;
    // False tells the cell to show no series, as opposed to true with the series left alone for an
    // index the map does not know.
    EXPECT_FALSE(selector.MapSeries(1, 0, series, description));  // no "us" series
    // References the map does not hold, and another study's kind 0, stay.
    kind = 2, number = 5;
    selector.MapStudy(kind, number);
    EXPECT_EQ(std::make_pair(kind, number), std::make_pair(2, 5));
    series = 4;
    description = "kept";
    EXPECT_TRUE(selector.MapSeries(0, 0, series, description));
    EXPECT_EQ(series, 4);
    EXPECT_EQ(description, "kept");
    // Without a map it is the identity.
    CLayoutMapSelector none([] { return static_cast<const LayoutItemMap*>(nullptr); });
    kind = 3, number = 2;
    none.MapStudy(kind, number);
    EXPECT_EQ(number, 2);
}
