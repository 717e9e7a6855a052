// The report lock's reply headers as the archive sends them, the changed
// flag, and the texts that tell the reader who holds a lock for how long.

#include <gtest/gtest.h>

#include <string>

#include "settings/CorvaneConnectApp.h"

namespace {

// Each header passed in must bring its own CRLF: the one added here is the blank line that ends
// the header block, so an empty argument gives a reply with no headers.
std::string Block(const std::string& lines) { return "HTTP/1.1 200 OK\r\n" + lines + "\r\n"; }

}  // namespace

TEST(ReportLockReply, StateWordsFollowTheLockAndReportHeaders) {
    struct SCase {
        const char* headers;
        bool found;
        const char* state;
        const char* id;
        int32_t age;
    };
    // A report header outranks the lock header: with MODIFIED the state is "modified" and the id
    // stays empty although a lock id was sent. The age is written only for a failed lock, where a
    // missing, malformed or negative value gives 0 and one too large for 32 bits gives the int32_t
    // maximum.
    const SCase cases[] = {
        {"BMLock: OK\r\nBMLockID: 4f2a\r\n", true, "locked", "4f2a", -1},
        {"BMLock: OK; expires=1\r\nBMLockID: 9\r\n", true, "locked", "9", -1},
        {"BMLock: UNEDITABLE\r\n", true, "uneditable", "", -1},
        {"BMLock: NORIGHT\r\n", true, "norights", "", -1},
        {"BMLock: INTERRUPTED\r\n", true, "interrupted", "", -1},
        {"BMLock: OK\r\nBMReport: MODIFIED\r\nBMLockID: 1\r\n", true, "modified", "", -1},
        // Another report value leaves the state as it was.
        {"BMLock: UNEDITABLE\r\nBMReport: SAVED\r\n", true, "start", "", -1},
        {"BMLock: HELD\r\nBMLockOwner: Doe^Jane\r\nBMLockAge: 90000\r\n", true, "failed Doe^Jane", "", 90000},
        {"BMLock: HELD\r\nBMLockAge: 12x\r\n", true, "failed ", "", 0},
        {"BMLock: HELD\r\nBMLockAge: -5\r\n", true, "failed ", "", 0},
        {"BMLock: HELD\r\nBMLockAge: 99999999999999999999999\r\n", true, "failed ", "", 2147483647},
        {"BMLock: held\r\n", true, "failed ", "", 0},  // the words compare exactly
        {"BMLockID: 4f2a\r\n", false, "start", "", -1},
        {"", false, "start", "", -1},
    };
    for (const SCase& c : cases) {
        // The starting values show what the parser writes. Without a lock header it still empties
        // the id, but leaves the state at "start" and the age at -1.
        std::string id = "old", state = "start";
        int32_t age = -1;
        EXPECT_EQ(CCorvaneConnectApp::ParseReportLockReply(Block(c.headers), id, state, age), c.found) << c.headers;
        EXPECT_EQ(state, c.state) << c.headers;
        EXPECT_EQ(id, c.id) << c.headers;
        EXPECT_EQ(age, c.age) << c.headers;
    }
}

TEST(ReportLockReply, ALongOwnerIsCappedAtAWholeCharacter) {
    // One byte short of the limit, so the two-byte é has its first byte inside the limit and its
    // second beyond it.
    std::string owner(CCorvaneConnectApp::kLockOwnerLimit - 1, 'a');
    owner += "\xc3\xa9tienne";  // the é straddles the cap
    std::string id, state;
    int32_t age = 0;
    ASSERT_TRUE(CCorvaneConnectApp::ParseReportLockReply(Block("BMLock: X\r\nBMLockOwner: " + owner + "\r\n"), id,
                                                         state, age));
    // The split character is dropped whole, leaving one byte less than the limit. The "failed "
    // prefix does not count towards it.
    EXPECT_EQ(state, "failed " + std::string(CCorvaneConnectApp::kLockOwnerLimit - 1, 'a'));
}

TEST(ReportLockReply, ChangedValuesInAnyCase) {
    struct SCase {
        const char* headers;
        bool found;
        int32_t changed;
    };
    const SCase cases[] = {
        {"BMChanged: TRUE\r\n", true, 1},   {"BMChanged: new\r\n", true, 1},   {"BMChanged: Changed\r\n", true, 1},
        {"BMChanged: false\r\n", true, 0},  {"BMChanged: none\r\n", true, 0},  {"BMChanged: maybe\r\n", true, 0},
        {"BMChanged:\r\n", true, 0},        {"BMLock: OK\r\n", false, 7},
    };
    for (const SCase& c : cases) {
        // 7 is a value the parser never writes here, so it survives only when the header is
        // absent. A header with an empty value counts as found and gives 0.
        int32_t changed = 7;
        EXPECT_EQ(CCorvaneConnectApp::ParseChangedReply(Block(c.headers), changed), c.found) << c.headers;
        EXPECT_EQ(changed, c.changed) << c.headers;
    }
}

TEST(LockedByText, AgesRoundToTheNearestMinuteAtLeastOne) {
    struct SCase {
        int32_t age;
        const char* text;
    };
    // Ages are milliseconds, rounded before they are split into units: 89999 + 30000 holds one
    // whole minute, 90000 + 30000 holds two. Rounding can therefore carry upwards, as 23 h 59 min
    // 30 s becomes 1 day, and units that come out as zero are left out.
    const SCase cases[] = {
        {0, ""},
        {-5, ""},
        {1, "for 1 min"},
        {89999, "for 1 min"},
        {90000, "for 2 mins"},
        {3600000, "for 1 hr"},
        {3600000 + 29999, "for 1 hr"},
        {2 * 3600000 + 59 * 60000 + 30000, "for 3 hrs"},
        {23 * 3600000 + 59 * 60000 + 30000, "for 1 day"},
        {86400000 * 2 + 3600000 + 60000, "for 2 days 1 hr 1 min"},
        {2147483647, "for 24 days 20 hrs 31 mins"},
    };
    CDisplayFormats formats;
    for (const SCase& c : cases) {
        std::string user, age;
        CCorvaneConnectApp::FormatLockedByText("failed X", c.age, formats, user, age);
        EXPECT_EQ(age, c.text) << c.age;
    }
}

TEST(LockedByText, TheOwnerIsAPersonNameWithBlanksBack) {
    CDisplayFormats given;
    given.nameFormat = BuildNameFormatList("$1\n\n$0\n");  // given name, then family name
    struct SCase {
        const char* state;
        const CDisplayFormats* formats;
        const char* user;
    };
    const CDisplayFormats none;
    // The caret separates family from given name, and underscores stand for blanks. A name that is
    // missing or only blanks falls back to "another user", as does a state shorter than the
    // "failed " prefix.
    const SCase cases[] = {
        {"failed Van_Dyke^Mary_Ann", &given, "Mary Ann Van Dyke"},
        {"failed    Doe^John", &given, "John Doe"},
        {"failed Doe^John", &none, "another user"},  // no name format configured
        {"failed ", &given, "another user"},
        {"failed ___", &given, "another user"},
        {"fail", &given, "another user"},
    };
    for (const SCase& c : cases) {
        // The age starts non-empty to prove that an age of 0 clears the old text.
        std::string user, age = "stale";
        CCorvaneConnectApp::FormatLockedByText(c.state, 0, *c.formats, user, age);
        EXPECT_EQ(user, c.user) << c.state;
        EXPECT_EQ(age, "") << c.state;
    }
}
