// Case mapping of names shown to users: the letters of the scripts a
// profile's words come in, both ways, and bytes that are not UTF-8.
#include <gtest/gtest.h>

#include <string>

#include "settings/TextCase.h"

TEST(TextCase, UpperAndLowerCaseMapTheSameLettersBothWays) {
    const struct {
        const char* lower;
        const char* upper;
    } cases[] = {
        {"chest", "CHEST"},
        {"sch\xC3\xA4" "del", "SCH\xC3\x84" "DEL"},                              // Latin-1
        {"\xC5\x82\xC3\xB3\xC5\xBC" "ko", "\xC5\x81\xC3\x93\xC5\xBB" "KO"},       // Latin Extended-A, both runs
        {"\xCE\xBA\xCE\xB5\xCF\x86\xCE\xB1\xCE\xBB\xCE\xB7", "\xCE\x9A\xCE\x95\xCE\xA6\xCE\x91\xCE\x9B\xCE\x97"},  // Greek
        {"\xD0\xB3\xD1\x80\xD1\x83\xD0\xB4\xD1\x8C \xD1\x91", "\xD0\x93\xD0\xA0\xD0\xA3\xD0\x94\xD0\xAC \xD0\x81"},  // Cyrillic
        {"\xE9\xA0\xAD 1-2", "\xE9\xA0\xAD 1-2"},                                 // no case: kept
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.upper);
        EXPECT_EQ(UpperCaseUtf8(c.lower), c.upper);
        EXPECT_EQ(LowerCaseUtf8(c.upper), c.lower);
        EXPECT_EQ(UpperCaseUtf8(c.upper), c.upper);
    }
    // Greek final sigma has the capital of sigma.
    EXPECT_EQ(UpperCaseUtf8("\xCF\x82"), "\xCE\xA3");
    // Bytes that are not UTF-8 keep all but their ASCII letters.
    EXPECT_EQ(UpperCaseUtf8("ab\xFF" "c"), "AB\xFF" "C");
    EXPECT_EQ(LowerCaseUtf8("AB\xFF" "C"), "ab\xFF" "c");
}

// Comparing answers as the folded forms compare, whether the texts are ASCII
// all through, only up to a point, or not UTF-8 at all.
TEST(TextCase, ComparingOrdersAsTheFoldedFormsDo) {
    const char* texts[] = {"",         "ct",          "CT",       "Ct ",      "cta",         "MR",
                           "1.2.840",  "1.2.840.1",   "20261219", "2026121",  "sch\xC3\xA4",  "SCH\xC3\x84" "del",
                           "SCHA",     "sch\xC3\xA4z", "ab\xFF",   "AB\xFF" "c", "\xCE\x9A\xCE\x95", "\xCE\xBA"};
    const auto sign = [](int v) { return (v > 0) - (v < 0); };
    for (const char* a : texts)
        for (const char* b : texts) {
            SCOPED_TRACE(std::string(a) + " | " + b);
            EXPECT_EQ(sign(CompareNoCase(a, b)), sign(FoldCase(a).compare(FoldCase(b))));
            EXPECT_EQ(EqualNoCase(a, b), EqualNoCase(b, a));
        }
    EXPECT_TRUE(EqualNoCase("ChEsT", "chest"));
    EXPECT_LT(CompareNoCase("abc", "ABD"), 0);
    EXPECT_GT(CompareNoCase("abcd", "ABC"), 0);
}
