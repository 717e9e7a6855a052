// The block the "Customize" options pages edit: its three copied groups and
// what it owns.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app/shell/CustomizableData.h"

namespace {

// Checks which parts of a customize block are copies, which are taken over and which remain the
// caller's memory. Spine label sets and speech texts are copied, the automatic state map is moved
// out of the caller's map, and the modality tables are reached by address. Two helpers build a
// label set from a name and reduce a list to its names, so one comparison covers content and
// order. Each test works on a block of its own.
SSpineLabelSet Set(const std::string& name) {
    SSpineLabelSet set;
    set.name = name;
    set.SetKeywordText("spine|" + name);
    return set;
}

std::vector<std::string> Names(const SpineLabelSetList& list) {
    std::vector<std::string> names;
    for (const SSpineLabelSet& set : list) names.push_back(set.name);
    return names;
}

TEST(CustomizableData, SpineLabelSetsAreCopiesOfTheLastListWithoutItsEmptyEntries) {
    CCustomizableData block;
    EXPECT_EQ(block.SpineLabelSets(), nullptr) << "no list before the first call";
    SSpineLabelSet lumbar = Set("Lumbar"), cervical = Set("Cervical"), thoracic = Set("Thoracic");
    block.SetSpineLabelSets({&lumbar, nullptr, &cervical});
    ASSERT_NE(block.SpineLabelSets(), nullptr);
    EXPECT_EQ(Names(*block.SpineLabelSets()), (std::vector<std::string>{"Lumbar", "Cervical"}));
    // Copies: the pages change the block's sets, never the application's.
    lumbar.name = "changed";
    EXPECT_EQ(block.SpineLabelSets()->front().name, "Lumbar");
    EXPECT_EQ(block.SpineLabelSets()->front().keywords, Set("Lumbar").keywords);

    block.SetSpineLabelSets({nullptr, &thoracic});
    EXPECT_EQ(Names(*block.SpineLabelSets()), (std::vector<std::string>{"Thoracic"})) << "only the second list";
    block.SetSpineLabelSets({});
    ASSERT_NE(block.SpineLabelSets(), nullptr);
    EXPECT_TRUE(block.SpineLabelSets()->empty());

    // The block's own sets given back keep what they were.
    block.SetSpineLabelSets({&cervical, &thoracic});
    // This is a copy, so own[1] stays valid, but the other pointer aims into the block's present
    // list. The setter has to build the new list before it lets go of the old one, otherwise that
    // pointer would dangle. Second, then first gives Thoracic, Cervical.
    const SpineLabelSetList own = *block.SpineLabelSets();
    block.SetSpineLabelSets({&own[1], &(*block.SpineLabelSets())[0]});
    EXPECT_EQ(Names(*block.SpineLabelSets()), (std::vector<std::string>{"Thoracic", "Cervical"}));
}

TEST(CustomizableData, TheAutomaticStateMapIsTakenFromTheCaller) {
    CCustomizableData block;
    std::map<int, int> modes{{3, 1}, {7, 2}};
    const int values[5] = {1, 0, 2, 0, 5};
    block.SetAutoPresentationState(modes, values);
    EXPECT_EQ(block.autoStateModes, (std::map<int, int>{{3, 1}, {7, 2}}));
    EXPECT_TRUE(modes.empty()) << "the caller's map is consumed";
    EXPECT_EQ(block.autoStateInts[4], 5);
    EXPECT_EQ(block.autoStateInts[2], 2);

    // The block's own map given back stays whole.
    const int again[5] = {9, 9, 9, 9, 9};
    // Source and target are the same map here; emptying the source after taking it would lose both
    // entries.
    block.SetAutoPresentationState(block.autoStateModes, again);
    EXPECT_EQ(block.autoStateModes, (std::map<int, int>{{3, 1}, {7, 2}}));
    EXPECT_EQ(block.autoStateInts[0], 9);
}

TEST(CustomizableData, SpeechRecognitionCopiesTheTextsAndAddressesTheTables) {
    CCustomizableData block;
    EXPECT_EQ(block.speechEngine.kind, 0);
    for (const std::string& text : block.speechEngine.texts) EXPECT_TRUE(text.empty());
    EXPECT_TRUE(block.speechEngine.values.empty());

    int32_t tables[5][kCustomizeModalityEntries] = {};
    std::string user = "reader", command = "next";
    // 0x8123 is 33059, beyond a signed 16-bit value, and has to come back unchanged. The row
    // pointers are kept as they are, so the tables must live as long as the block uses them.
    block.SetSpeechRecognition(1, 2, 3, user, command, 0x8123,
                               {tables[0], tables[1], tables[2], tables[3], tables[4]}, 4);
    user = "other";
    EXPECT_EQ(block.speechTexts[0], "reader") << "a copy";
    EXPECT_EQ(block.speechTexts[1], "next");
    EXPECT_EQ(block.speechValue, 0x8123);
    EXPECT_EQ(block.speechInts[2], 3);
    EXPECT_EQ(block.speechLast, 4);
    // The tables are the application's: a page's change lands there.
    block.speechModalityTables[2][kCustomizeModalityEntries - 1] = 7;
    EXPECT_EQ(tables[2][kCustomizeModalityEntries - 1], 7);
}

TEST(CustomizableData, EnginesWithTheSameFirstFourTextsNeedNoRestart) {
    SSpeechEngineSettingsRecord a, b;
    for (int i = 0; i < 6; ++i) a.texts[i] = b.texts[i] = "t" + std::to_string(i);
    // Texts 4 and 5, the kind and the values may differ; texts 0 to 3 decide.
    b.texts[4] = "other";
    b.texts[5] = "";
    b.kind = 3;
    b.values["TR"] = "O";
    EXPECT_TRUE(a.SameEngine(b));
    // Differs from "t3" in its capital only, which already makes it another engine.
    b.texts[3] = "T3";
    EXPECT_FALSE(a.SameEngine(b)) << "compared exactly";
    const SSpeechEngineSettingsRecord copy = b;
    EXPECT_EQ(copy.kind, 3);
    EXPECT_EQ(copy.values.at("TR"), "O");
    EXPECT_EQ(copy.texts[3], "T3");
}

}  // namespace
