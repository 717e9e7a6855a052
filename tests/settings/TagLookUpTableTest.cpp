/*
 * Checks a two-way table between small integer ids and tag names. AddTag feeds both directions:
 * GetTagName gives the one name an id is written with, FindTag leads from a name back to its id.
 * The directions are not symmetric, since an id is written with its latest name while its earlier
 * names stay readable, and a name belongs to the id that took it last. A miss is nullptr for an id
 * and -1 for a name.
 */
#include <gtest/gtest.h>

#include "settings/TagLookUpTable.h"

TEST(TagLookUpTable, AliasIsWrittenAndBothNamesAreRead) {
    SStringTagLookUpTable table;
    table.AddTag(2, "EnableRecordWarning");
    table.AddTag(2, "E");
    EXPECT_STREQ(table.GetTagName(2), "E");
    EXPECT_EQ(table.FindTag("EnableRecordWarning"), 2);
    EXPECT_EQ(table.FindTag("E"), 2);
}

TEST(TagLookUpTable, NameMapsToTheIdItWasAddedForLast) {
    SStringTagLookUpTable table;
    table.AddTag(2, "Mode");
    table.AddTag(5, "Mode");
    EXPECT_EQ(table.FindTag("Mode"), 5);
    EXPECT_STREQ(table.GetTagName(2), "Mode");  // id 2 still writes that name
    EXPECT_STREQ(table.GetTagName(5), "Mode");
}

TEST(TagLookUpTable, EmptyAndClearedTablesFindNothing) {
    SStringTagLookUpTable table;
    EXPECT_EQ(table.FindTag("x"), -1);
    // Zero is a valid id, which is why a miss has to be -1 and why callers cannot test the result
    // of FindTag for truth.
    table.AddTag(0, "x");
    EXPECT_EQ(table.FindTag("x"), 0);
    table.RemoveAll();
    EXPECT_EQ(table.FindTag("x"), -1);
    EXPECT_EQ(table.GetTagName(0), nullptr);
}

TEST(TagLookUpTable, LookUpIsExactAndCaseSensitive) {
    SStringTagLookUpTable table{{1, "Grid"}};
    EXPECT_EQ(table.FindTag("grid"), -1);
    EXPECT_EQ(table.FindTag("Grid "), -1);
    EXPECT_EQ(table.FindTag("Gri"), -1);
}

TEST(TagLookUpTable, AddTagsFromCopiesOnlyWrittenNames) {
    SStringTagLookUpTable source;
    source.AddTag(1, "LongName");
    source.AddTag(1, "L");
    source.AddTag(3, "Other");
    SStringTagLookUpTable target;
    target.AddTagsFrom(source);
    EXPECT_EQ(target.FindTag("L"), 1);
    EXPECT_EQ(target.FindTag("Other"), 3);
    EXPECT_EQ(target.FindTag("LongName"), -1);  // displaced alias of the source
}

TEST(TagLookUpTable, GapsBelowAnIdHaveNoNames) {
    SStringTagLookUpTable table;
    table.AddTag(7, "Seven");
    for (int id = 0; id < 7; ++id) EXPECT_EQ(table.GetTagName(id), nullptr) << id;
    EXPECT_STREQ(table.GetTagName(7), "Seven");
    EXPECT_EQ(table.GetTagName(8), nullptr);  // past the end: no name, no crash
    EXPECT_EQ(table.GetTagName(-1), nullptr);
}

TEST(TagLookUpTable, DisplacedNamesStayFindableAfterManyRenames) {
    SStringTagLookUpTable table;
    // Each name is a temporary that is gone after its statement, so the table has to keep copies
    // for the second loop to find them.
    for (int i = 0; i < 100; ++i) table.AddTag(1, "name" + std::to_string(i));
    for (int i = 0; i < 100; ++i) EXPECT_EQ(table.FindTag("name" + std::to_string(i)), 1);
    EXPECT_STREQ(table.GetTagName(1), "name99");
}

TEST(TagLookUpTable, RemoveTagForgetsOnlyThatId) {
    SStringTagLookUpTable table{{0, "A"}, {1, "B"}};
    table.RemoveTag(0);
    EXPECT_EQ(table.GetTagName(0), nullptr);
    EXPECT_EQ(table.FindTag("A"), -1);
    EXPECT_EQ(table.FindTag("B"), 1);
}
