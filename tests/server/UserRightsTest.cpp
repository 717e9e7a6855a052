// The rights text of the signed-in user as its two words.

#include <gtest/gtest.h>

#include <string>

#include "server/UserRights.h"

TEST(UserRights, LettersAndDigitsSetTheirBitsAndUnknownRightsAreTheReadersOwn) {
    struct SCase {
        const char* name;
        std::string text;
        int32_t version;
        SUserRights rights;
    } cases[] = {
        {"unknown", "?", 7200000, {0x10F80, 31}},
        {"unknown, old server", "?", 7000000, {0x10F80, 31}},
        {"empty", "", 7100000, {0, 0}},
        {"empty, old server", "", 7099999, {0, 31}},
        {"A, S and U anywhere", "xUyAzS", 7100000, {0x10003, 0}},
        {"F alone: 0x20 has no letter", "F", 7100000, {0x40, 0}},
        {"every letter", "ASBQDFORTGPH@JKU", 7100000, {0x1FFDF, 0}},
        {"digits 1 and 6", "16", 7100000, {0, 0x21}},
        {"digits on an old server", "16", 7000000, {0, 31}},
        {"digits out of range and lower case", "0789rtu", 7100000, {0, 0}},
        {"a question mark among others", "?R", 7100000, {0x100, 0}},
        {"only the first 256 characters count", std::string(256, 'x') + "U1", 7100000, {0, 0}},
    };
    for (const SCase& c : cases) EXPECT_EQ(DecodeUserRights(c.text, c.version), c.rights) << c.name;
}
