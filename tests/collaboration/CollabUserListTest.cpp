// The archive's user list: display texts from the caret fields, this
// viewer's own line kept apart, the relay's port, and lines that name no
// address skipped.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "collaboration/CollabUserList.h"

namespace {

std::vector<std::string> Displays(const SCollabUserList& list) {
    std::vector<std::string> out;
    for (const auto& user : list.users) out.push_back(user.display + " @" + user.AddressText());
    return out;
}

TEST(CollabUserListTest, EachLineBecomesAUserSortedByNameAndTheOwnLineStandsApart) {
    const std::string text =
        "127.0.0.3 Radiology^Bo^Berg^x^y\n"
        "serverport 7443\n"
        "127.0.0.2   ^ana^  \r\n"
        // A line that starts with a blank has no key.
        "  127.0.0.6 Lead\n"
        "127.0.0.9 ^^Zed\n"
        "127.0.0.7 Ward 5^^\n"
        "127.0.0.8 \n"
        "127.0.0.4 ^Bo^Berg\n"
        "not-an-address Eve\n"
        "300.0.0.1 Wrapped\n"
        "\n"
        "127.0.0.5 Me^Own^Line";
    const SCollabUserList list = ParseCollabUserList(text, {"127.0.0.5", "bogus"});
    // The empty name sorts first, and "ana" before "Bo" shows that case is ignored.
    // "Radiology^Bo^Berg^x^y" becomes "Radiology, Bo Berg": a comma follows the first field only
    // when more text comes after it, and fields past the third are dropped.
    EXPECT_EQ(Displays(list), (std::vector<std::string>{" @127.0.0.8", "ana @127.0.0.2", "Bo Berg @127.0.0.4",
                                                        "Radiology, Bo Berg @127.0.0.3", "Ward 5 @127.0.0.7",
                                                        "Zed @127.0.0.9"}));
    EXPECT_TRUE(list.hasOwn);
    EXPECT_EQ(list.own.display, "Me, Own Line");
    EXPECT_TRUE(list.hasServerPort);
    EXPECT_EQ(list.serverPort, 7443);
}

// A refused port must leave both the flag false and the port 0. 70000 is the case that catches a
// missing range check, since cut to 16 bits it would pass as 4464.
TEST(CollabUserListTest, APortLineNamesAPortOrNothing) {
    const struct {
        const char* line;
        bool has;
        uint16_t port;
    } cases[] = {
        {"serverport 1460", true, 1460}, {"serverport -1", false, 0},    {"serverport 70000", false, 0},
        {"serverport 12ab", false, 0},   {"serverport", false, 0},        {"serverport 0", false, 0},
    };
    for (const auto& c : cases) {
        const SCollabUserList list = ParseCollabUserList(c.line, {});
        EXPECT_EQ(list.hasServerPort, c.has) << c.line;
        EXPECT_EQ(list.serverPort, c.port) << c.line;
        EXPECT_TRUE(list.users.empty()) << c.line;
    }
}

// Blanks around the address are accepted, but "0001.2.3.4" is refused although its first part has
// the value 1, so the number of digits counts as well as the range.
TEST(CollabUserListTest, AnAddressIsFourPartsOfAByteAndNothingElse) {
    const struct {
        const char* text;
        bool ok;
    } cases[] = {{"127.0.0.1", true},  {" 10.1.2.3 ", true}, {"255.255.255.255", true}, {"256.0.0.1", false},
                 {"1.2.3", false},     {"1.2.3.4.5", false}, {"1..2.3", false},         {"0001.2.3.4", false},
                 {"1.2.3.4x", false},  {"", false}};
    for (const auto& c : cases) {
        uint8_t octets[4];
        EXPECT_EQ(ParseIPv4Address(c.text, octets), c.ok) << c.text;
    }
}

}  // namespace
