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
