// The Spine page's rules: the start lists with and without L6 and the
// indexes the labelling reads, L5 and L6 trading places, the size kind of
// a start, and the set list: naming a new set, its first keyword, keyword
// conflicts, deleting, and the values every set shares.

#include <gtest/gtest.h>

#include "settingsui/PropSpine.h"

namespace {

using E = CSpineSetEditor;

// A row's position and its index are different numbers. The indexes keep a place for L6 at 24
// whether or not the list shows it, so without L6 the row at position 24 is S1 with index 25, and
// the last of the 29 rows is S5 with index 29. An interspace carries the index of its upper
// vertebra: "T12 - L1" stands at position 17 and has index 18, because that list begins at C2.
TEST(PropSpineRules, TheStartListsCountL6AndGiveTheIndexesTheLabellingReads) {
    struct Case {
        bool l6, interspace;
        size_t count;
        int position;
        const char* text;
        int index;
    } cases[] = {
        {false, false, 29, 23, "L5", 23}, {false, false, 29, 24, "S1", 25}, {true, false, 30, 24, "L6", 24},
        {true, false, 30, 25, "S1", 25},  {false, false, 29, 0, "C1", 0},   {false, false, 29, 28, "S5", 29},
        {false, true, 27, 0, "C2 - C3", 1}, {false, true, 27, 21, "L4 - L5", 22}, {false, true, 27, 22, "L5 - S1", 23},
        {false, true, 27, 23, "S1 - S2", 25}, {true, true, 28, 22, "L5 - L6", 23}, {true, true, 28, 23, "L6 - S1", 24},
        {true, true, 28, 27, "S4 - S5", 28}, {false, true, 27, 17, "T12 - L1", 18},
    };
    for (const Case& c : cases) {
        const auto items = c.interspace ? E::InterspaceItems(c.l6) : E::VertebraItems(c.l6);
        // The count is asserted first because the next two lines index the list by position, which
        // a shorter list would not allow.
        ASSERT_EQ(items.size(), c.count) << c.text;
        EXPECT_EQ(items[size_t(c.position)].text, c.text) << c.position;
        EXPECT_EQ(items[size_t(c.position)].index, c.index) << c.text;
    }
}

// Both functions take the start's index and the new state of the L6 switch. With L6 on, 23 (L5)
// becomes 24, and with it off 24 becomes 23. Neighbours such as 22 and 25 stay, as does a 23 when
// the switch goes off, so repeating the same state does no harm.
TEST(PropSpineRules, IncludingL6MovesAStartAtL5ToL6AndBack) {
    struct Case {
        int index;
        bool on;
        int vertebra, interspace;
    } cases[] = {{23, true, 24, 24}, {24, false, 23, 23}, {22, true, 22, 22}, {25, false, 25, 25}, {23, false, 23, 23}};
    for (const Case& c : cases) {
        EXPECT_EQ(E::VertebraAfterL6(c.index, c.on), c.vertebra) << c.index << " " << c.on;
        EXPECT_EQ(E::InterspaceAfterL6(c.index, c.on), c.interspace) << c.index << " " << c.on;
    }
    EXPECT_EQ(E::VertebraAfterL6(E::VertebraAfterL6(23, true), false), 23) << "L5 on, then off: L5 again";
}

// Type 0 goes by the vertebra index and type 1 by the interspace index; the other index is passed
// but must not matter. Vertebrae change kind at 7 (T1), 19 (L1) and 25 (S1), so L6 at 24 still has
// the lumbar kind 2. Interspaces have two kinds: index 6, which is C7 - T1, still gives 4, and
// from 7 on the kind is 5.
TEST(PropSpineRules, TheStartChoosesTheSizeKind) {
    struct Case {
        int type, vertebra, interspace, kind;
    } cases[] = {{0, 6, 1, 0}, {0, 7, 1, 1}, {0, 18, 1, 1}, {0, 24, 1, 2}, {0, 19, 1, 2}, {0, 25, 1, 3},
                 {1, 0, 6, 4}, {1, 0, 7, 5}, {1, 0, 1, 4}, {1, 0, 28, 5}};
    for (const Case& c : cases)
        EXPECT_EQ(E::SizeKindOf(c.type, c.vertebra, c.interspace), c.kind) << c.type << " " << c.vertebra << " "
                                                                          << c.interspace;
}

// The default set comes first and has no keywords. "l spine" is stored in its normalised form,
// which is what typed keywords are compared with.
SpineLabelSetList TwoSets() {
    SpineLabelSetList sets(2);
    sets[0].name = "Default";
    sets[1].name = "Lumbar";
    sets[1].keywords = {"lumbar", "l spine"};
    return sets;
}

// A keyword is the typed name in small letters with punctuation dropped or turned into a space:
// "Cervical Spine!" gives "cervical spine". When that form belongs to another set, the new set is
// still made, but starts without keywords.
TEST(PropSpineRules, ANewSetIsNamedTakesItsNameAsKeywordUnlessAnotherSetHasIt) {
    struct Case {
        const char* typed;
        size_t sets;
        int selected;
        std::vector<std::string> keywords;
    } cases[] = {
        {"Cervical Spine!", 3, 2, {"cervical spine"}},
        {"L-Spine", 3, 2, {}},            // "l spine" is the lumbar set's
        {"lum", 2, 1, {"lumbar", "l spine"}},  // an existing set's name begins so: that set
        {"  ", 2, -1, {}},                // nothing to name it by
    };
    for (const Case& c : cases) {
        E editor;
        editor.Reset(TwoSets(), "");
        // Beginning a new set adds nothing to the list by itself. The rows "lum" and "  " still
        // count two sets afterwards, so the set comes into being when NameNew accepts a name.
        editor.BeginNew(editor.Sets()[0]);
        EXPECT_EQ(editor.NameNew(c.typed), c.selected) << c.typed;
        EXPECT_EQ(editor.Sets().size(), c.sets) << c.typed;
        // A result of -1 means that no set was named, so there are no expected keywords to
        // compare.
        if (c.selected >= 0) {
            EXPECT_EQ(editor.Shown()->keywords, c.keywords) << c.typed;
        }
    }
}

TEST(PropSpineRules, AKeywordOfAnotherSetIsAddedOnlyWhenTheReaderSaysYes) {
    // Each answer gets a fresh editor, so a keyword added under one answer cannot count under the
    // other.
    for (bool yes : {false, true}) {
        E editor;
        SpineLabelSetList sets = TwoSets();
        sets.push_back(SSpineLabelSet{});
        sets[2].name = "Whole";
        editor.Reset(sets, "whole");
        ASSERT_EQ(editor.Current(), 2) << "the shown set found by its name's start, whatever the case";
        std::string asked;
        // The callback gets the name of the set that already owns the keyword and remembers it,
        // which proves both that the question was asked and whom it was about.
        const auto answer = [&](const std::string& owner) {
            asked = owner;
            return yes;
        };
        EXPECT_EQ(editor.AddKeyword("L Spine", answer), yes);
        EXPECT_EQ(asked, "Lumbar");
        // No other set has "whole body", so it is added even in the round where the answer is no.
        EXPECT_TRUE(editor.AddKeyword("Whole-Body", answer));
        EXPECT_FALSE(editor.AddKeyword("whole body", answer)) << "twice in one set";
        EXPECT_FALSE(editor.AddKeyword(" - ", answer)) << "empty once normalised";
        // With yes the set holds "l spine" and "whole body"; with no, just the second.
        EXPECT_EQ(editor.Shown()->keywords.size(), yes ? 2u : 1u);
        editor.Select(0);
        EXPECT_FALSE(editor.AddKeyword("anything", answer)) << "the first set has no keywords";
    }
}

TEST(PropSpineRules, TheDefaultSetWhereverItStandsIsNeverDeletedAndHasNoKeywords) {
    // As the profile lists them: the built-in sets, then the default one.
    SpineLabelSetList sets = TwoSets();
    // The swap puts "Lumbar" at 0 and "Default" at 1, so a rule that took position 0 for the
    // default set would fail here.
    std::swap(sets[0], sets[1]);
    E editor;
    editor.Reset(sets, "Default");
    EXPECT_EQ(editor.DefaultPosition(), 1);
    EXPECT_TRUE(editor.ShowsDefault());
    EXPECT_FALSE(editor.AddKeyword("anything", nullptr));
    EXPECT_FALSE(editor.Delete(1));
    // Position 2 is past the end of the two sets and is refused like the default one.
    EXPECT_FALSE(editor.Delete(2));
    editor.Select(0);
    EXPECT_TRUE(editor.AddKeyword("lumbosacral", nullptr)) << "the first set is not the default one";
    // Deleting position 0 moves the default set down from 1 to 0, and the shown position has to
    // point at it afterwards.
    EXPECT_TRUE(editor.Delete(0));
    ASSERT_EQ(editor.Sets().size(), 1u);
    EXPECT_EQ(editor.Sets()[0].name, "Default");
    EXPECT_EQ(editor.Current(), 0);
}

TEST(PropSpineRules, SharedValuesReachEverySetAndTheOwnOnesStay) {
    E editor;
    SpineLabelSetList sets = TwoSets();
    sets[1].reverse = true;
    sets[1].startIndex = 20;
    editor.Reset(sets, "");
    // A copy, so that the edits below reach the sets through Share and not directly. It also
    // carries the first set's own reverse and startIndex, which must not overwrite the true and 20
    // of the second set.
    SSpineLabelSet shared = editor.Sets()[0];
    shared.showLines = true;
    shared.prefixes[2] = "Lu";
    shared.sizes[5] = 61;
    editor.Share(shared);
    for (const SSpineLabelSet& set : editor.Sets()) {
        EXPECT_TRUE(set.showLines) << set.name;
        EXPECT_EQ(set.prefixes[2], "Lu") << set.name;
        EXPECT_EQ(set.sizes[5], 61.0f) << set.name;
    }
    EXPECT_TRUE(editor.Sets()[1].reverse);
    EXPECT_EQ(editor.Sets()[1].startIndex, 20);
    EXPECT_EQ(editor.Sets()[1].keywords.size(), 2u);
}

}  // namespace
