// The spine label sets in the settings tree: built-in sets from the default
// layer, the first set in the single-set keys, changed sets as records, and
// a load after a save giving the same list.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "settings/PropertyManager.h"
#include "settings/SpineLabelSets.h"

namespace {

std::vector<std::string> SpineNames(const SpineLabelSetList& list) {
    std::vector<std::string> names;
    for (const SSpineLabelSet& set : list) names.push_back(set.name);
    return names;
}

class SpineLabelSetsTest : public ::testing::Test {
protected:
    void SetUp() override { RegisterSpineLabelDefaults(tree); }
    SpineLabelSetList Load() {
        SpineLabelSetList list;
        LoadSpineLabelSets(tree, list, false, mask);
        return list;
    }
    CPropertyManager tree;
    int mask = 0;
};

TEST_F(SpineLabelSetsTest, FreshSettingsGiveTheBuiltInSetsThenDefault) {
    const SpineLabelSetList list = Load();
    ASSERT_EQ(SpineNames(list), (std::vector<std::string>{"Cervical", "Thoracic", "Lumbar", "Sacral", "Default"}));
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_TRUE(list[i].includeL6 && list[i].showLines && list[i].hideAuto && list[i].applied) << list[i].name;
        EXPECT_TRUE(list[i].axial && list[i].sagittal && list[i].coronal) << list[i].name;
        EXPECT_EQ(list[i].reverse, i == 2) << list[i].name;
    }
    EXPECT_EQ(list[0].startIndex, 1);
    EXPECT_EQ(list[2].startIndex, 24);
    EXPECT_EQ(list[3].keywords, (std::vector<std::string>{"sacral", "sacrum", "coccyx"}));
    EXPECT_EQ(list[1].keywords.back(), "thoracic lumbar");
    const SSpineLabelSet& def = list[4];
    EXPECT_FALSE(def.includeL6 || def.reverse || def.showLines || def.hideAuto || def.applied);
    EXPECT_TRUE(def.axial && def.sagittal && def.coronal);
    EXPECT_EQ(def.prefixes[2], "L");
    EXPECT_FLOAT_EQ(def.sizes[11], 24.0f);
    EXPECT_EQ(mask, 7);
}

// Saving the unchanged list writes Cervical into the single-set keys and
// Default as record 4; loading again gives the same five sets.
TEST_F(SpineLabelSetsTest, SavingTheUnchangedListKeepsItsOrderAndValues) {
    const SpineLabelSetList list = Load();
    SaveSpineLabelSets(tree, list, mask);
    int32_t start = 0;
    ASSERT_TRUE(tree.GetInt("Settings/SpnLabel/Vertebrae", start, false));
    EXPECT_EQ(start, 1);
    for (int n = 0; n < 4; ++n)
        EXPECT_FALSE(tree.HasUserValues("Settings/SpnLabel/Starts/Spn" + std::to_string(n))) << n;
    std::string record;
    ASSERT_TRUE(tree.GetString("Settings/SpnLabel/Starts/Spn4", record, false));
    EXPECT_EQ(record.rfind("Default %2a 0 0 0 0 0 0 0 C T L S 30.000000 15.000000 ", 0), 0u) << record;
    EXPECT_EQ(record.back(), ' ');
    const SpineLabelSetList again = Load();
    EXPECT_EQ(again, list);
    // A second save changes nothing.
    tree.ClearDirty("Settings");
    SaveSpineLabelSets(tree, again, mask);
    EXPECT_FALSE(tree.IsDirty("Settings"));
}

// Names and prefixes in any script, blanks and signs survive; a prefix
// longer than eight encoded characters as well; fewer sets remove the
// surplus records.
TEST_F(SpineLabelSetsTest, EditedSetsRoundTripAndSurplusRecordsGo) {
    SpineLabelSetList list = Load();
    list[1].name = "Th\xC3\xB6rax 50% + |x|";
    list[1].keywords = {"t spine", "\xE8\x83\xB8\xE6\xA4\x8E"};
    list[1].prefixes[0] = "\xCE\x91\xCE\xB2";
    list[1].sizes[3] = 33.5f;
    list[0].reverse = true;
    list.erase(list.begin() + 3);  // Sacral
    SaveSpineLabelSets(tree, list, mask);
    SpineLabelSetList again = Load();
    // The built-in sets the user renamed or deleted come back after the others.
    ASSERT_EQ(SpineNames(again), (std::vector<std::string>{"Cervical", list[1].name, "Lumbar", "Default", "Thoracic",
                                                           "Sacral"}));
    EXPECT_EQ(again[1], list[1]);
    EXPECT_EQ(again[0], list[0]);
    // Only two sets: records 2 and up are removed, both layers.
    list.resize(2);
    SaveSpineLabelSets(tree, list, mask);
    EXPECT_FALSE(tree.Exists("Settings/SpnLabel/Starts/Spn2"));
    EXPECT_FALSE(tree.Exists("Settings/SpnLabel/Starts/Spn4"));
    again = Load();
    EXPECT_EQ(again[0], list[0]);
    EXPECT_EQ(again[1], list[1]);
}

TEST(SpineLabelRecordTest, RecordsParseByTheirFieldCount) {
    SSpineLabelSet set;
    set.name = "My set";
    set.keywords = {"a b", "c"};
    set.startIndex = 3;
    set.applied = true;
    const std::string record = FormatSpineLabelSetRecord(set);
    EXPECT_EQ(record.substr(0, 14), "My+set a+b%7cc");
    SpineLabelSetList none;
    SSpineLabelSet out;
    ASSERT_TRUE(ParseSpineLabelSetRecord(record, none, 0, out));
    EXPECT_EQ(out, set);
    // Without the plane flags the mask gives them.
    std::string shortened = record;
    for (int i = 0; i < 4; ++i) shortened.erase(shortened.find_last_of(' ', shortened.size() - 2) + 1);
    ASSERT_TRUE(ParseSpineLabelSetRecord(shortened, none, 0b0101, out));
    EXPECT_TRUE(out.axial && !out.sagittal && out.coronal && !out.applied);
    // A short record names a reference set, exactly.
    SpineLabelSetList references(2);
    references[0].name = "Lumbar";
    references[1].name = "lumbar";
    references[1].startIndex = 9;
    ASSERT_TRUE(ParseSpineLabelSetRecord("lumbar 1 2", references, 0, out));
    EXPECT_EQ(out.startIndex, 9);
    ASSERT_EQ(references.size(), 1u);
    EXPECT_FALSE(ParseSpineLabelSetRecord("Thoracic", references, 0, out));
    EXPECT_FALSE(ParseSpineLabelSetRecord("   ", references, 0, out));
    // A full record replaces the same-named reference.
    SSpineLabelSet lumbar;
    lumbar.name = "Lumbar";
    ASSERT_TRUE(ParseSpineLabelSetRecord(FormatSpineLabelSetRecord(lumbar), references, 0, out));
    EXPECT_TRUE(references.empty());
    // A record equal to a reference text is not written.
    const std::vector<std::string> texts{record};
    EXPECT_EQ(FormatSpineLabelSetRecord(set, &texts), "");
}

// The user-interface toolkit sets the C library's number format from the
// user's locale: a German one writes "%f" with a comma. The record keeps its
// points and reads back whole under such a locale. The locale is built for
// the test (the machine may have none but C).
TEST(SpineLabelRecordTest, SizesKeepTheirPointUnderACommaLocale) {
    char folder[] = "/tmp/qvlocaleXXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string built = std::string(folder) + "/de_DE.UTF-8";
    const std::string command = "localedef -i de_DE -f UTF-8 " + built + " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0 && !std::filesystem::exists(built)) {
        std::filesystem::remove_all(folder);
        GTEST_SKIP() << "no German locale could be built (package locales)";
    }
    ::setenv("LOCPATH", folder, 1);
    const std::string before = std::setlocale(LC_NUMERIC, nullptr);
    ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr);
    char comma[16];
    std::snprintf(comma, sizeof comma, "%.1f", 1.5);
    EXPECT_STREQ(comma, "1,5") << "the locale writes a comma";
    SSpineLabelSet set;
    set.name = "Sizes";
    set.sizes[0] = 12.5f;
    set.sizes[11] = 0.25f;
    const std::string record = FormatSpineLabelSetRecord(set);
    SpineLabelSetList none;
    SSpineLabelSet out;
    const bool parsed = ParseSpineLabelSetRecord(record, none, 0, out);
    std::setlocale(LC_NUMERIC, before.c_str());
    ::unsetenv("LOCPATH");
    std::filesystem::remove_all(folder);
    EXPECT_NE(record.find(" 12.500000 "), std::string::npos) << record;
    EXPECT_EQ(record.find(','), std::string::npos) << record;
    ASSERT_TRUE(parsed) << record;
    EXPECT_EQ(out, set) << record;
}

TEST(SpineLabelRecordTest, PercentCodingKeepsEveryByte) {
    const std::string all = "a.Z9 %+|*\xFF\x01";
    EXPECT_EQ(EncodeSpineLabelText(all), "a.Z9+%25%2b%7c%2a%ff%01");
    EXPECT_EQ(DecodeSpineLabelText(EncodeSpineLabelText(all)), all);
    EXPECT_EQ(DecodeSpineLabelText("50%zz%4"), "50%zz%4");
    // NUL bytes are never part of a text; "%00" marks an empty field.
    EXPECT_EQ(DecodeSpineLabelText(std::string("a\0b%00c", 7)), "abc");
    SSpineLabelSet blank;
    blank.prefixes[1].clear();
    SpineLabelSetList none;
    SSpineLabelSet out;
    ASSERT_TRUE(ParseSpineLabelSetRecord(FormatSpineLabelSetRecord(blank), none, 0, out));
    EXPECT_EQ(out, blank);
}

}  // namespace

// ---- the keyword text, the tagged element form and what outside input may carry

namespace {

struct SKeywordCase {
    const char* text;
    std::vector<std::string> keywords;
    const char* back;  // GetKeywordText afterwards
};

TEST(SpineLabelSetKeywords, TextCutsAtBarsAndNormalisesEachWord) {
    const SKeywordCase cases[] = {
        {"*", {}, "*"},
        {"", {}, "*"},
        {"a||b|", {"a", "b"}, "a|b"},
        {"|||C-Spine  W/O|", {"c spine w o"}, "c spine w o"},
        {"Lumbar|lsp", {"lumbar", "lsp"}, "lumbar|lsp"},
        {"--|  |", {}, "*"},
    };
    for (const SKeywordCase& c : cases) {
        SSpineLabelSet set;
        set.keywords = {"old"};
        set.SetKeywordText(c.text);
        EXPECT_EQ(set.keywords, c.keywords) << c.text;
        EXPECT_EQ(set.GetKeywordText(), c.back) << c.text;
    }
    SSpineLabelSet many;
    std::string text;
    for (int i = 0; i < 500; ++i) text += "w" + std::to_string(i) + "|";
    many.SetKeywordText(text);
    EXPECT_EQ(many.keywords.size(), kMaxSpineKeywords);
}

TEST(SpineLabelSetElements, EveryFieldComesBackInItsOwnSlot) {
    SSpineLabelSet set;
    set.name = "Mine \xc3\xa9";
    set.keywords = {"neck", "c spine"};
    set.labelType = 1;
    set.startIndex = 17;
    set.includeL6 = set.showLines = set.applied = true;
    set.axial = false;
    set.prefixes[0] = "Cx";
    set.prefixes[3] = "";
    for (int i = 0; i < 12; ++i) set.sizes[i] = 10.0f + static_cast<float>(i);
    const std::string text = WriteSpineLabelSetElements({set});
    EXPECT_NE(text.find("<OtherInterV>21"), std::string::npos) << text;
    SpineLabelSetList list;
    ASSERT_TRUE(ReadSpineLabelSetElements(text, list));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], set);
}

// A deletion marker takes the built-in set of its name away (it used to
// read back as an empty user set of that name); a user set replaces the
// built-in of its name in place.
TEST(SpineLabelSetElements, DeletionMarkerRemovesTheBuiltInSet) {
    SpineLabelSetList list(3);
    list[0].name = "Cervical";
    list[1].name = "Lumbar";
    list[2].name = "Default";
    SSpineLabelSet mine;
    mine.name = "Lumbar";
    mine.startIndex = 20;
    ASSERT_TRUE(ReadSpineLabelSetElements(WriteSpineLabelSetElements({mine}, {"Cervical"}), list));
    ASSERT_EQ(SpineNames(list), (std::vector<std::string>{"Lumbar", "Default"}));
    EXPECT_EQ(list[0].startIndex, 20);
}

TEST(SpineLabelSetElements, OutOfRangeValuesTakeTheirDefaults) {
    struct SCase {
        const char* inner;
        int type, start;
        float firstSize;
    };
    const SCase cases[] = {
        {"<Type>2</Type>", 0, 0, 30},
        {"<Type>-1</Type><Vertebra>30</Vertebra>", 0, 0, 30},
        {"<Type>1</Type><Vertebra>29</Vertebra>", 1, 29, 30},
        {"<Vertebra>-5</Vertebra><Sizes><CervicalH>nan</CervicalH></Sizes>", 0, 0, 30},
        {"<Sizes><CervicalH>0</CervicalH></Sizes>", 0, 0, 30},
        {"<Sizes><CervicalH>-4</CervicalH></Sizes>", 0, 0, 30},
        {"<Sizes><CervicalH>1e400</CervicalH></Sizes>", 0, 0, 30},
        {"<Sizes><CervicalH>12.5</CervicalH></Sizes>", 0, 0, 12.5f},
    };
    for (const SCase& c : cases) {
        SpineLabelSetList list;
        const std::string text = std::string("<Specials><Set><Name>X</Name>") + c.inner + "</Set></Specials>";
        ReadSpineLabelSetElements(text, list);
        ASSERT_EQ(list.size(), 1u) << c.inner;
        EXPECT_EQ(list[0].labelType, c.type) << c.inner;
        EXPECT_EQ(list[0].startIndex, c.start) << c.inner;
        EXPECT_FLOAT_EQ(list[0].sizes[0], c.firstSize) << c.inner;
    }
    // The same holds for the one-line records.
    SSpineLabelSet set;
    set.labelType = 7;
    set.startIndex = 99;
    set.sizes[4] = -1;
    SpineLabelSetList none;
    SSpineLabelSet back;
    ASSERT_TRUE(ParseSpineLabelSetRecord(FormatSpineLabelSetRecord(set), none, 7, back));
    EXPECT_EQ(back.labelType, 0);
    EXPECT_EQ(back.startIndex, 0);
    EXPECT_FLOAT_EQ(back.sizes[4], 60.0f);
}

}  // namespace
