/*
 * Checks the modality table in both directions, index to name and name to index, and then the list
 * functions built on it. Look-up ignores case and surrounding blanks, and an unknown name or index
 * ends at "Default", id 0. The list functions keep the order of arrival and add no duplicates.
 */
#include <gtest/gtest.h>

#include "settings/ModalityTable.h"

TEST(ModalityTable, NamesAndLookUpCoverTheWholeTable) {
    EXPECT_STREQ(ModalityName(0), "Default");
    EXPECT_STREQ(ModalityName(46), "SC DI");
    EXPECT_STREQ(ModalityName(54), "XC");
    EXPECT_STREQ(ModalityName(55), "Default");
    EXPECT_STREQ(ModalityName(-1), "Default");
    // The round trip can hold only if no two indices share a name.
    for (int i = 0; i < kModalityCount; ++i) EXPECT_EQ(FindModalityId(ModalityName(i)), i) << i;
    EXPECT_EQ(FindModalityId("  rtstruct\t"), 44);
    EXPECT_EQ(FindModalityId("sc di"), kModalitySC_DI);
    EXPECT_EQ(FindModalityId("XX"), kModalityDefault);
    EXPECT_EQ(FindModalityId(""), kModalityDefault);
}

TEST(ModalityTable, ParsingAppendsNewNamesOnlyAndSkipsDefault) {
    CModalityList list;
    // Splits into " ct ", "MR" and "xx"; the first two are added, the unknown one is dropped. The
    // result tells whether the list grew, so the same text answers false next time.
    EXPECT_TRUE(ParseModalityList(list, " ct ,MR;xx", ",;"));
    EXPECT_EQ(list, (CModalityList{kModalityCT, kModalityMR}));
    EXPECT_FALSE(ParseModalityList(list, " ct ,MR;xx", ",;"));
    EXPECT_FALSE(ParseModalityList(list, "Default,,;", ",;"));
    EXPECT_EQ(list.size(), 2u);
}

TEST(ModalityTable, ListOperations) {
    CModalityList list{kModalityMR, kModalityCT};
    EXPECT_EQ(FormatModalityList(list, "\\"), "MR\\CT");
    EXPECT_EQ(FormatModalityList({}, ","), "");
    CModalityList other{kModalityCT, kModalityUS};
    EXPECT_TRUE(MergeModalityLists(list, other));
    EXPECT_FALSE(MergeModalityLists(list, other));
    EXPECT_EQ(FormatModalityList(list, ","), "MR,CT,US");
    RemoveModality(list, kModalityCT);
    EXPECT_FALSE(AddModality(list, kModalityMR));
    CModalityList copy{kModalityDR};
    CopyModalityList(copy, list);
    EXPECT_EQ(copy, (CModalityList{kModalityMR, kModalityUS}));
    int sum = 0;
    ForEachModality(copy, [&](eModalityID id) { sum += id; });
    EXPECT_EQ(sum, kModalityMR + kModalityUS);
}
