// Conversions between UTF-8 and UTF-16: ASCII, other scripts, and input that
// is not valid in its encoding (refused with an empty result).
#include <gtest/gtest.h>

#include <string>

#include "platform/CodePage.h"

TEST(CodePage, Utf8AndUtf16ConvertBothWaysAndRefuseInvalidInput) {
    const struct {
        const char* utf8;
        std::u16string utf16;
    } valid[] = {
        {"", u""},
        {"CT 1.2.840", u"CT 1.2.840"},
        {"sch\xC3\xA4" "del", u"sch\u00E4del"},
        {"\xE5\xB1\xB1\xE7\x94\xB0^\xE5\xA4\xAA\xE9\x83\x8E", u"\u5C71\u7530^\u592A\u90CE"},  // Japanese
        {"\xCE\x9A\xCE\xB1", u"\u039A\u03B1"},                                             // Greek
        {"\xF0\x9F\x98\x80", u"\U0001F600"},                                               // a surrogate pair
    };
    for (const auto& c : valid) {
        SCOPED_TRACE(c.utf8);
        std::u16string wide;
        ASSERT_TRUE(Utf8ToUtf16(c.utf8, wide));
        EXPECT_EQ(wide, c.utf16);
        std::string narrow;
        ASSERT_TRUE(Utf16ToUtf8(c.utf16, narrow));
        EXPECT_EQ(narrow, c.utf8);
    }
    for (const char* bad : {"ab\xFF", "\xC3", "\xC0\xAF", "ok\xED\xA0\x80"}) {
        SCOPED_TRACE(bad);
        std::u16string wide = u"stale";
        EXPECT_FALSE(Utf8ToUtf16(bad, wide));
        EXPECT_TRUE(wide.empty());
    }
    std::string narrow = "stale";
    EXPECT_FALSE(Utf16ToUtf8(std::u16string(u"a") + char16_t(0xD800), narrow));
    EXPECT_TRUE(narrow.empty());
}
